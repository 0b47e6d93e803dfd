// vistamoor: the client program. Parses its options, sets up the screen facts and the data
// folder, and runs the application with its delegate. Without a window backend it runs
// headless: the launch sequence, whatever work is ready, then a clean termination.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/AppOptions.h"
#include "app/AppPaths.h"
#include "app/AppPushNotify.h"
#include "app/StandardServices.h"
#include "app/VistamoorAppDelegate.h"
#include "compat/Log.h"
#include "kit/Application.h"
#include "kit/Screen.h"

int main(int argc, char** argv) {
    std::string error;
    const auto options = app::parseAppOptions(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        std::fprintf(stderr, "vistamoor: %s\n%s", error.c_str(), app::appUsage());
        return 2;
    }
    if (options->help) {
        std::fputs(app::appUsage(), stdout);
        return 0;
    }
    if (options->screen) kit::Screen::main().configure(*options->screen);

    kit::LaunchOptions launch;
    launch.url = options->url;
    launch.sourceApplication = options->sourceApplication;
    if (options->notificationFile) {
        launch.remoteNotification = app::readPayloadFile(*options->notificationFile, app::kMaxPayloadBytes, error);
        if (!launch.remoteNotification) {
            std::fprintf(stderr, "vistamoor: %s\n", error.c_str());
            return 2;
        }
    }

    VistamoorAppDelegate::Config config;
    config.paths = app::AppPaths::under(app::resolveHome(options->home));
    // kit's facilities (the photo library) find the data folder through the environment.
    setenv("VISTAMOOR_HOME", config.paths.home.c_str(), 1);
    VistamoorAppDelegate delegate(std::move(config), standardServices());

    // Only the headless backend exists so far; --headless asks for it explicitly.
    vm_log("vistamoor: running headless; data folder %s", delegate.paths().home.c_str());
    kit::Application application(delegate, std::make_unique<kit::HeadlessBackend>());
    return application.run(launch);
}
