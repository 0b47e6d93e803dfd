// vistamoor: the client program. Parses its options, sets up the screen facts and the data
// folder, and runs the application with its delegate in a window when a display is there.
// Headless (asked for, or no display) it runs the launch sequence and whatever work is ready,
// writes a screenshot of the root screen into the data folder and terminates cleanly. A window
// run ends on closing the window, SIGTERM or SIGINT, each through the application's terminate.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/AddrItemLayouts.h"
#include "app/AppOptions.h"
#include "app/AppPaths.h"
#include "app/AppPushNotify.h"
#include "app/FileUtilities.h"
#include "app/MainInterface.h"
#include "app/StandardServices.h"
#include "app/VersionCheck.h"
#include "app/VistamoorAppDelegate.h"
#include "cloud/CloudAccount.h"
#include "cloud/CloudKitManager.h"
#include "cloud/PushRegistrar.h"
#include "compat/Log.h"
#include "kit/Application.h"
#include "kit/Display.h"
#include "kit/Keychain.h"
#include "kit/PushCenter.h"
#include "kit/RunLoop.h"
#include "kit/Screen.h"
#include "discovery/TRCRecordRegisterViewController.h"
#include "live/view/BKController.h"
#include "playback/screens/PBTimeLinePlayView.h"
#include "ui/home/AddressbookViewController.h"

namespace {

// Test hook: VISTAMOOR_TEST_SAVE_ENTRIES=N keeps a headless run going until it is ended (SIGTERM,
// SIGINT) and saves N new entries meanwhile, one per turn of the main loop, writing "saved entry
// K" to standard output after each commit, so that a test can end the program amid its writes.
int entriesToSave() {
    const char* n = std::getenv("VISTAMOOR_TEST_SAVE_ENTRIES");
    return n ? std::max(0, std::atoi(n)) : 0;
}

void saveEntries(kit::Application& app, AddressbookViewController& home, int next, int last) {
    if (next > last || app.state() == kit::ApplicationState::Terminated) return;
    AddrItem entry;
    entry.setUuid(GetUUID());
    entry.setName("Saved entry " + std::to_string(next));
    entry.setIpAddress("127.0.0.1");
    entry.setPort("80");
    entry.sortIndex = uint32_t(next);
    if (AddressBookStore* store = home.addressBookStore(); store && store->insertRow(entry, app::packParam(entry))) {
        std::printf("saved entry %d\n", next);
        std::fflush(stdout);
    }
    kit::RunLoop::main().post([&app, &home, next, last] { saveEntries(app, home, next + 1, last); });
}

}  // namespace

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
    // The maker's cloud services are settings of the installation; unset, nothing is asked of them.
    for (auto [name, into] : {std::pair{"VISTAMOOR_DEVICE_STATUS_HOST", &config.deviceStatusHost},
                              std::pair{"VISTAMOOR_PUSH_SERVER_HOST", &config.pushServerHost},
                              std::pair{"VISTAMOOR_PUSH_LOG_HOST", &config.pushLogHost},
                              std::pair{"VISTAMOOR_STORE_LOOKUP_URL", &config.storeLookupURL},
                              std::pair{"VISTAMOOR_STORE_ID", &config.storeID},
                              std::pair{"VISTAMOOR_CLOUD_CA_FILE", &config.cloudCAFile}})
        if (const char* value = std::getenv(name)) *into = value;
    // kit's facilities (the photo library) find the data folder through the environment.
    setenv("VISTAMOOR_HOME", config.paths.home.c_str(), 1);
    // The timeline screen keeps its downloads and cuts in the data folder's documents.
    PBTimeLinePlayView::setDocumentsDirectory(config.paths.documents);
    AppServices services = standardServices();
    // The device records of the cloud list, in the data folder's record store.
    services.cloudRecords = std::make_shared<CloudRecordService>(CloudKitManager::privateDefaultCloudDatabase());
    {
        app::CheckVersion::Settings store;
        store.lookupURL = config.storeLookupURL;
        store.storeID = config.storeID;
        store.caFile = config.cloudCAFile;
        services.versionCheck = std::make_shared<app::CheckVersion>(
            store,
            []() -> std::optional<std::string> {
                VistamoorAppDelegate* d = appDelegate();
                if (!d || !d->appSettings) return std::nullopt;
                return d->appSettings->skipUpdateVersion;
            },
            [](const std::string& version, const std::string& notes) {
                if (VistamoorAppDelegate* d = appDelegate())
                    if (auto home = d->addrView()) home->newVersionUpdate(version, notes);
            });
    }
    {
        cloud::PushRegistrar::Config push;
        push.pushServer = config.pushServerHost;
        push.soundOn = [] {
            VistamoorAppDelegate* d = appDelegate();
            return !d || !d->appSettings || d->appSettings->notifySnd;
        };
        push.cloudAccount = []() -> std::string {
            VistamoorAppDelegate* d = appDelegate();
            return d && d->myCloud ? d->myCloud->pchAccount() : "";
        };
        services.push = std::make_shared<cloud::PushRegistrar>(std::move(push));
    }
    {
        // The account and password-reset services; unset, their requests fail with a logged reason.
        cloud::CloudAccount::Config account;
        if (const char* host = std::getenv("VISTAMOOR_CLOUD_ACCOUNT_HOST")) account.accountHost = host;
        if (const char* host = std::getenv("VISTAMOOR_PASSWORD_RESET_HOST")) account.passwordResetHost = host;
        account.caFile = config.cloudCAFile;
        services.cloudEngine = std::make_shared<cloud::CloudAccount>(std::move(account));
    }
    auto activity = std::make_shared<HomeActivityIndicator>();
    services.activity = activity;
    VistamoorAppDelegate delegate(std::move(config), services);

    std::unique_ptr<kit::Display> display;
    if (!options->headless && kit::displayAvailable()) {
        display = kit::openWindowDisplay(&error);
        if (!display) vm_log_warning("???vistamoor: no window (%s)", error.c_str());
    }
    std::unique_ptr<kit::DisplayBackend> backend;
    const int savedEntries = entriesToSave();
    if (!display && savedEntries > 0) {
        backend = std::make_unique<kit::DisplayBackend>(kit::openHeadlessDisplay(),
                                                        kit::DisplayBackend::Mode::UntilClosed);
    } else if (display) {
        vm_log_info("vistamoor: data folder %s", delegate.paths().home.c_str());
        backend = std::make_unique<kit::DisplayBackend>(std::move(display), kit::DisplayBackend::Mode::UntilClosed);
    } else {
        const std::string screenshot = delegate.paths().home + "/root-screen.png";
        vm_log_info("vistamoor: running headless; data folder %s; the root screen goes to %s",
                    delegate.paths().home.c_str(), screenshot.c_str());
        backend = std::make_unique<kit::DisplayBackend>(kit::openHeadlessDisplay(),
                                                        kit::DisplayBackend::Mode::DrainThenExit, screenshot);
    }

    // The main interface exists before the launch; the launch ends by showing its window.
    MainInterface interface;
    interface.setDelegate(&delegate);
    kit::Application application(delegate, std::move(backend));
    // The local push service answers the launch's registration with the kept device token.
    kit::PushCenter push(application, delegate.paths().home);
    push.install();
    // Secrets the pages hand over (a camera's Wi-Fi set-up) are sealed in the data folder.
    kit::Keychain::setSharedFolder(std::filesystem::path(delegate.paths().home) / "Keychain");
    application.launch(launch);
    // The home screen loads the address book, so it comes after the launch opened the database.
    delegate.qrScannerFactory = TRCRecordRegisterViewController::make;
    auto home = kit::make<AddressbookViewController>(delegate);
    activity->setHomeScreen(home);
    interface.setHomeScreen(home);
    // On a tablet the root container shows the navigation beside the live view.
    std::shared_ptr<BKController> tabletRoot;
    if (kit::Screen::main().isTablet()) {
        tabletRoot = std::make_shared<BKController>(home->makePadRootHost(interface.navigationController().shared_from_this()));
        delegate.setBkController(tabletRoot);
        interface.setTabletShell(tabletRoot);
    }
    interface.show();
    // Notifications dropped into the inbox reach the program once its screens exist.
    push.startWatchingInbox();
    if (savedEntries > 0)
        kit::RunLoop::main().post([&application, &home = *home, savedEntries] {
            saveEntries(application, home, 1, savedEntries);
        });
    return application.run(launch);
}
