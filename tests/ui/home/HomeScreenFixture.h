// A launched application delegate over a temporary data folder (its database made with the
// sqlite3 tool from a fixture), a home screen in a window under a navigation controller, and
// recording stand-ins for the screens the home screen opens.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "BuildPaths.h"
#include "app/AppServices.h"
#include "tests/app/app_test_support.h"
#include "app/VistamoorAppDelegate.h"
#include "compat/Clock.h"
#include "compat/Log.h"
#include "kit/Application.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/TestClock.h"
#include "kit/Window.h"
#include "ui/home/AddressbookViewController.h"

namespace hometest {

// Three minutes of channel 2 (2024/03/07 09:00 to 09:03), as the push log asks for.
inline DLParam pushLogWindow() {
    DLParam w;
    w.channel = 2;
    w.endValid = 1;
    const int32_t start[6] = {2024, 3, 7, 9, 0, 0}, end[6] = {2024, 3, 7, 9, 3, 0};
    std::copy(std::begin(start), std::end(start), w.start);
    std::copy(std::begin(end), std::end(end), w.end);
    return w;
}

namespace fs = std::filesystem;
using apptest::sqlite;
using apptest::TempDir;

// The entry of that name in the list, or null.
inline std::shared_ptr<AddrItem> findByName(const AddrItemList& list, const std::string& name) {
    for (const auto& e : list)
        if (e->name() == name) return e;
    return nullptr;
}

// The device and folder tables as the home screen's first load creates them, for rows a test
// writes before the screen exists.
inline constexpr const char* kDeviceTableSql =
    "CREATE TABLE IF NOT EXISTS ADDRESSBOOK2 (FIELD_UUID TEXT PRIMARY KEY, FIELD_GROUPID TEXT, "
    "FILELD_MODIFYTIME INTEGER, FILELD_SORTTIME INTEGER, FIELD_DELETE INTEGER, FIELD_KIND INTEGER, "
    "FIELD_NAME TEXT, FIELD_IP TEXT, FIELD_PORT INTEGER, FIELD_USERNAME TEXT, FIELD_PASSWORD TEXT, "
    "FIELD_AUDIO INTEGER, FIELD_STATIC INTEGER, FIELD_RESOLUTION INTEGER, FIELD_QUALITY INTEGER, "
    "FIELD_SERVERID INTEGER, FIELD_FUNCEVENT INTEGER, FIELD_MAC TEXT, FIELD_PUSHNOTIFY INTEGER, "
    "FIELD_PUSHMESSAGE INTEGER, FIELD_SORTINDEX INTEGER, FILED_DEVNAME TEXT, FIELD_PARAM TEXT, "
    "FIELD_STATUS INTEGER);\n"
    "CREATE TABLE IF NOT EXISTS ADDRESSGROUP (FIELD_UUID TEXT PRIMARY KEY, FIELD_NAME TEXT, FIELD_GROUPID TEXT, "
    "FILELD_ORDER INTEGER, FILELD_MODIFYTIME INTEGER, FIELD_DELETE INTEGER);\n";

// Settings of an installation past the address-book conversions, whose device table is read
// as it stands.
inline void convertedBook(AppSettingContent& s) {
    s.updatedDBV1027 = true;
    s.updatedDBV1035 = true;
}

// Real time, for tests whose simulated devices and time-outs run in real time (the fixture
// below puts a manual clock in force).
class RealTime final : public compat::Clock {
public:
    compat::Nanos now() const override { return std::chrono::steady_clock::now().time_since_epoch(); }
    compat::WallTime wallNow() const override { return std::chrono::system_clock::now(); }
    std::cv_status waitUntil(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock,
                             compat::Nanos deadline) override {
        return cv.wait_until(lock, std::chrono::steady_clock::time_point(deadline));
    }
};

class RecordingScreens : public AddressbookScreens {
public:
    std::shared_ptr<kit::ViewController> makeLiveView(const std::shared_ptr<AddrItem>& item) override {
        liveFor = item;
        if (!offerLiveView) return nullptr;
        lastLiveView = std::make_shared<kit::ViewController>();
        return lastLiveView;
    }
    bool doLoginAction(bool, bool) override {
        ++logins;
        return loginHandles;
    }
    void doMultiLogin(const std::shared_ptr<MultiItem>& view) override { multiLogins.push_back(view); }
    void autoUpgradeFWThread(const std::shared_ptr<AddrItem>&) override { ++upgrades; }
    void downloadPlayThread() override { ++playbacks; }

    bool offerLiveView = true;
    bool loginHandles = false;  // false: the home screen pushes the live view itself
    int logins = 0;
    std::shared_ptr<AddrItem> liveFor;
    std::shared_ptr<kit::ViewController> lastLiveView;
    std::vector<std::shared_ptr<MultiItem>> multiLogins;
    std::atomic<int> upgrades{0}, playbacks{0};
};

// The cloud engine's actions as the home screen starts them (main thread).
class RecordingCloudEngine : public CloudAccountEngine {
public:
    void doCloudAction(int action, bool withActivity) override { actions.push_back(action); }
    std::vector<int> actions;
};

// The push registration's removals as the address book asks for them (main thread).
class RecordingPush : public PushRegistration {
public:
    void unRegServerPush(const std::shared_ptr<AddrItem>& entry) override { unregistered.push_back(entry->name()); }
    void removePushNotifyDB(const std::string& mac) override { removedMacs.push_back(mac); }
    // The tone registration answers `toneResult` at once, as a worker would.
    void updatePushAudio(std::function<void(int)> done) override {
        ++toneRegistrations;
        if (done) done(toneResult);
    }
    std::vector<std::string> unregistered, removedMacs;
    int toneResult = 1;
    int toneRegistrations = 0;
};

class HomeScreenTest : public ::testing::Test {
protected:
    HomeScreenTest() {
        fs::create_directories(documents());
        clock.clock().setWall(compat::WallTime(std::chrono::seconds(1'800'000'000)));
    }
    ~HomeScreenTest() override {
        closeScreen();
        delegate.reset();
        app.reset();
        kit::RunLoop::main().runUntilIdle();
    }

    std::string documents() const { return dir.path() + "/Documents"; }
    std::string database() const { return documents() + "/data.sqlite3"; }
    std::string fixture(const std::string& name) const { return std::string(VM_SOURCE_DIR "/tests/ui/home/fixtures/") + name; }
    void loadFixture(const std::string& name) {
        std::ifstream in(fixture(name));
        const std::string sql((std::istreambuf_iterator<char>(in)), {});
        ASSERT_FALSE(sql.empty()) << name;
        ASSERT_EQ(sqlite(database(), sql), "") << name;
    }

    // Launches the delegate; `settings` adjusts the settings before the screen exists.
    void launch(const std::function<void(AppSettingContent&)>& settings = {}) {
        VistamoorAppDelegate::Config config;
        config.paths = app::AppPaths::under(dir.path());
        config.preferredLanguages = std::vector<std::string>{"en-US"};
        config.deviceName = "Test phone";
        config.toneFolder = dir.path() + "/sounds";
        if (configure) configure(config);
        delegate = std::make_unique<VistamoorAppDelegate>(config, services);
        app = std::make_unique<kit::Application>(*delegate);
        app->launch({});
        kit::RunLoop::main().runUntilIdle();
        ASSERT_TRUE(delegate->isDBOpened());
        ASSERT_TRUE(delegate->appSettings);
        // Past the first start's agreement and privacy pages, unless a test of them asks.
        if (pastFirstStartPages)
            delegate->appSettings->agreementShowed = delegate->appSettings->privatepolicyShowed = true;
        if (settings) settings(*delegate->appSettings);
    }

    // Creates the home screen and shows it as the root of a window.
    void openScreen() {
        home = kit::make<AddressbookViewController>(*delegate, screens);
        navigation = std::make_shared<kit::NavigationController>(home);
        window = kit::make<kit::Window>();
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        kit::RunLoop::main().runUntilIdle();
    }
    void closeScreen() {
        if (window) window->setRootViewController(nullptr);
        navigation.reset();
        window.reset();
        home.reset();
        kit::RunLoop::main().runUntilIdle();
    }

    // A return to the home screen after another screen, as the navigation does it.
    void returnToHome() {
        home->viewWillAppearManual();
        home->viewDidAppearManual();
        kit::RunLoop::main().runUntilIdle();
    }

    // The launch marks the agreement and the privacy policy accepted.
    bool pastFirstStartPages = true;
    // The services the delegate is launched with; a test replaces some before the launch.
    AppServices services = AppServices::nullServices();
    // Adjusts the delegate's configuration before the launch (cloud services, say).
    std::function<void(VistamoorAppDelegate::Config&)> configure;
    TempDir dir;
    compat::LogCapture log;
    kit::TestClock clock;
    std::shared_ptr<RecordingScreens> screens = std::make_shared<RecordingScreens>();
    std::unique_ptr<VistamoorAppDelegate> delegate;
    std::unique_ptr<kit::Application> app;
    std::shared_ptr<AddressbookViewController> home;
    std::shared_ptr<kit::NavigationController> navigation;
    std::shared_ptr<kit::Window> window;
};

}  // namespace hometest
