// The application delegate end to end: launches against a real data folder, lifecycle events
// on the test clock, the background countdown, fetches and notifications, with recording
// stand-ins for the neighbouring subsystems.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "app/AddrItem.h"
#include "app/AddressBookStore.h"
#include "app/LaunchRules.h"
#include "app/VistamoorAppDelegate.h"
#include "app_test_support.h"
#include "compat/Json.h"
#include "compat/Log.h"
#include "kit/Application.h"
#include "kit/Screen.h"
#include "kit/TestClock.h"

namespace {

using namespace std::chrono_literals;
using apptest::sqlite;
using apptest::TempDir;
namespace fs = std::filesystem;

class DelegateTest : public testing::Test {
protected:
    // The screen is shared by the whole process, so a phone is set here rather than assumed. The
    // tone file has to exist because the launch checks the chosen tone against the tone folder.
    // One cloud object serves as both engine and record storage, so a test sees both in one place.
    DelegateTest() {
        kit::Screen::main().configure(kit::phoneScreen());
        apptest::writeFile(dir / "sounds/pva1_1.wav", "RIFF");
        services.tunnel = tunnel;
        services.http = http;
        services.cloudEngine = cloud;
        services.cloudRecords = cloud;
        services.sound = sound;
        services.network = network;
        home->live = live;
    }
    // Left to member order, the application would be destroyed before the delegate; the explicit
    // resets do it the other way round. Draining the run loop afterwards keeps blocks queued by
    // this test from running inside the next one, and the screen goes back to a phone for tests
    // that switched to a tablet.
    ~DelegateTest() override {
        delegate.reset();
        app.reset();
        kit::RunLoop::main().runUntilIdle();
        kit::Screen::main().configure(kit::phoneScreen());
    }

    // Paths lie under the temporary folder, and language, device name and ping address are fixed,
    // so expected values such as "en" or device=Test%20phone do not depend on the machine running
    // the test.
    VistamoorAppDelegate::Config config() {
        VistamoorAppDelegate::Config c;
        c.paths = app::AppPaths::under(dir.path());
        c.preferredLanguages = std::vector<std::string>{"en-US"};
        c.deviceName = "Test phone";
        c.pingServiceBase = "https://ping.test";
        c.toneFolder = dir / "sounds";
        return c;
    }

    // A new delegate and application, as at a fresh start of the program.
    void start(const kit::LaunchOptions& options = {}, bool withHome = true) {
        // The previous pair is dropped before the new delegate is built, so two delegates are not
        // open on the same data folder. A start() without a stop() before it therefore also works,
        // but leaves out termination.
        delegate.reset();
        app.reset();
        delegate = std::make_unique<VistamoorAppDelegate>(config(), services);
        app = std::make_unique<kit::Application>(*delegate);
        // The exit request is only recorded, so the test process lives on and can check the
        // status.
        app->setExitHandler([this](int status) { exitStatus = status; });
        // This has to come between construction and launch: the launch itself asks for
        // notification authorisation, so the answer must already be set.
        if (prepareApp) prepareApp(*app);
        // The home screen is attached before the launch so that calls made during it are recorded.
        // With withHome false the delegate runs with nobody to pass notifications to.
        if (withHome) delegate->setAddrView(home);
        app->launch(options);
        kit::RunLoop::main().runUntilIdle();  // what the launch queued, as the backend would
    }
    // Ends the run as the program does: termination.
    void stop() {
        // Termination writes the settings and closes the database through the delegate, so it has
        // to run while both objects still exist.
        app->terminate();
        delegate.reset();
        app.reset();
    }
    std::string database() const { return dir / "Documents/data.sqlite3"; }
    // Takes a path relative to the Documents folder, with subfolders allowed, as in
    // "Inbox/book.avz".
    std::string document(const std::string& name) const { return dir / ("Documents/" + name); }

    // Declared first and so destroyed last: the folder outlives the delegate, the application and
    // the services that may still have files open in it.
    TempDir dir;
    // One capture spans all launches of a test, so lines of an earlier run are still there after a
    // later start().
    compat::LogCapture log;
    std::shared_ptr<apptest::RecordingTunnel> tunnel = std::make_shared<apptest::RecordingTunnel>();
    std::shared_ptr<apptest::ScriptedHttp> http = std::make_shared<apptest::ScriptedHttp>();
    std::shared_ptr<apptest::RecordingCloud> cloud = std::make_shared<apptest::RecordingCloud>();
    std::shared_ptr<apptest::RecordingSound> sound = std::make_shared<apptest::RecordingSound>();
    std::shared_ptr<apptest::FixedNetwork> network = std::make_shared<apptest::FixedNetwork>();
    std::shared_ptr<apptest::RecordingHomeScreen> home = std::make_shared<apptest::RecordingHomeScreen>();
    std::shared_ptr<apptest::RecordingLiveView> live = std::make_shared<apptest::RecordingLiveView>();
    AppServices services;
    // The value -1 means that no exit was requested, which keeps it apart from the status 0 that
    // an orderly exit passes.
    std::atomic<int> exitStatus{-1};
    std::function<void(kit::Application&)> prepareApp;  // runs before each launch
    std::unique_ptr<VistamoorAppDelegate> delegate;
    std::unique_ptr<kit::Application> app;
};

// --- Launch

TEST_F(DelegateTest, FirstAndSecondLaunchOfANewInstallation) {
    // Two runs on one folder. The first creates the database at version 4 and reports 4 as both
    // old and new version; only the second, finding a 4 in the file, moves it on to 5. Likewise
    // firstSync is false while APPCONFIG is being created and true once the row was already there.
    start();
    EXPECT_EQ(appDelegate(), delegate.get());
    EXPECT_TRUE(delegate->isDBOpened());
    EXPECT_EQ(delegate->dbOldVersion(), 4);
    EXPECT_EQ(delegate->dbVersion(), 4);
    ASSERT_TRUE(delegate->appSettings);
    ASSERT_TRUE(delegate->myCloud);
    EXPECT_FALSE(delegate->myCloud->firstSync) << "APPCONFIG had to be created";
    stop();
    EXPECT_EQ(sqlite(database(), "SELECT FIELD_VERSION FROM VERSION;"), "4");
    // The helper joins columns with a bar, so this is a row of type 1 followed by its text.
    // Account and password have no key here because neither was set yet; compare the row in the
    // test on quotes and spaces.
    EXPECT_EQ(sqlite(database(), "SELECT FIELD_TYPE, FIELD_TEXT FROM APPCONFIG;"),
              "1|firstprompt=no&needlink=no&linked=no&firstSyncPrompt=no&syncPassword=no&lastsynctime=0");
    for (const char* table : {"APPSETTINGS", "APPCONFIG", "BACKUP2", "BACKUPLOG", "APPLOG2", "LOGINLOG", "VERSION"})
        EXPECT_EQ(sqlite(database(), std::string("SELECT count(*) FROM sqlite_master WHERE name='") + table + "';"), "1")
            << table;
    // Termination wrote the settings with the backup flag.
    EXPECT_TRUE(apptest::sameBytes(database(), document("data2.sqlite3")));

    start();
    EXPECT_EQ(delegate->dbOldVersion(), 4);
    EXPECT_EQ(delegate->dbVersion(), 5);
    EXPECT_TRUE(delegate->myCloud->firstSync);
    stop();
    EXPECT_EQ(sqlite(database(), "SELECT FIELD_VERSION FROM VERSION;"), "5");
    // Two launches and two terminations still leave one row: writing the settings replaces the row
    // instead of adding another.
    EXPECT_EQ(sqlite(database(), "SELECT count(*) FROM APPSETTINGS;"), "1");
}

TEST_F(DelegateTest, LaunchSequenceStepsAndFacts) {
    class AskingPhotoLibrary : public PhotoLibraryAccess {
    public:
        // Sets the flag through the reference it receives. Had the launch passed a copy, the
        // delegate's own photoAccess would stay false and the first check below would fail.
        void requestAuth(PhotoAccessFlags& flags) override { flags.isRequestPhotoAccess = true; }
    };
    services.photoLibrary = std::make_shared<AskingPhotoLibrary>();
    start();
    EXPECT_TRUE(delegate->photoAccess.isRequestPhotoAccess) << "asked with the delegate's own flags";
    EXPECT_EQ(tunnel->inits, 1);
    EXPECT_EQ(tunnel->user, delegate.get());
    EXPECT_EQ(tunnel->resolverMode, 1);
    EXPECT_TRUE(delegate->isNATTInit);
    EXPECT_TRUE(app->isRegisteredForRemoteNotifications());
    EXPECT_EQ(app->requestedAuthorizationOptions(), 7u);
    EXPECT_TRUE(app->isIdleTimerDisabled());
    EXPECT_EQ(app->minimumBackgroundFetchInterval(), kit::Application::kMinimumFetchInterval);
    EXPECT_TRUE(delegate->isICloudValid) << "the record storage answered";
    EXPECT_EQ(network->inits, 1);
    EXPECT_EQ(delegate->preferLang, "en");
    EXPECT_TRUE(delegate->isAccountModifyLang);
    EXPECT_TRUE(delegate->appSettings->deviceSortDisplay) << "the edition offers sorting in English";
    EXPECT_EQ(delegate->strOK, "OK");
    EXPECT_EQ(delegate->arrMonth.size(), 12u);
    EXPECT_EQ(delegate->arrMonthShort.back(), "Dec.");
    EXPECT_EQ(delegate->strBundleName, "Vistamoor");
    EXPECT_FLOAT_EQ(delegate->fOSVersion, 16.4f);
    EXPECT_EQ(delegate->wWindow, 390);
    EXPECT_EQ(delegate->hWindow, 844);
    EXPECT_EQ(delegate->plusWidthIncrease, 70);
    EXPECT_TRUE(delegate->isIphoneX);
    EXPECT_FLOAT_EQ(delegate->fMediaScale, 1.16f);
    EXPECT_EQ(delegate->bottomPadding, 34);
    EXPECT_EQ(delegate->fStatusHeight, 47);
    EXPECT_EQ(delegate->cpuCount, 1);
    const auto lines = log.lines();
    auto at = [&](const std::string& text) {
        // Gives the index of the first log line that begins with the text. A line that is absent
        // gets lines.size(), which is less than nothing in the list, so a missing step fails the
        // comparison in which it stands on the left.
        return std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) == 0; }) - lines.begin();
    };
    EXPECT_LT(at("didFinishLaunchingWithOptions"), at("initNATTLib"));
    EXPECT_LT(at("initNATTLib"), at("window.bounds(w=390.000000, h=844.000000, fMediaScale=1.160000)"));
    EXPECT_LT(at("window.bounds("), at("applicationDidBecomeActive"));
    EXPECT_EQ(network->changesCleared, 2) << "at launch and on becoming active";
}

// The error text decides, not the grant: a user who refuses, with no error reported, still gets
// the application registered for remote notifications. Only a non-empty error prevents it.
TEST_F(DelegateTest, RemoteNotificationRegistrationOnlyAfterAnAuthorisationWithoutError) {
    struct Case {
        bool granted;
        const char* error;
        bool registered;
    } cases[] = {{true, "", true}, {false, "", true}, {false, "no notification service", false}};
    for (const auto& c : cases) {
        // The lambda refers to the loop's current case, so it is assigned anew in each pass before
        // start() runs it.
        prepareApp = [&](kit::Application& a) { a.setNotificationAuthorizationAnswer(c.granted, c.error); };
        start();
        EXPECT_EQ(app->isRegisteredForRemoteNotifications(), c.registered) << c.granted << c.error;
        stop();
    }
}

// The setting travels through the file: stop() writes autoLock at termination and the second
// launch reads it back. With it on, the idle timer stays enabled, whereas a launch with default
// settings disables it.
TEST_F(DelegateTest, AutoLockSettingKeepsTheIdleTimer) {
    start();
    delegate->appSettings->autoLock = true;
    stop();
    start();
    EXPECT_TRUE(delegate->appSettings->autoLock);
    EXPECT_FALSE(app->isIdleTimerDisabled());
}

// Four outcomes are told apart: working folders are created if missing, temporary ones are emptied
// but kept, Thumbnail and Transcode are removed altogether, and media, logo and face files
// survive. A folder put into the wrong group at launch would either lose user files or let old
// ones pile up.
TEST_F(DelegateTest, DocumentFoldersAfterLaunch) {
    for (const char* leftover : {"Cloud/a", "EmailBk/b/c", "TempBk/d", "FaceLog/e", "Thumbnail/f", "Transcode/g",
                                 "korvelmedia/keep.jpg", "LOGO/keep.png", "FACE/keep.jpg", "Inbox/h"})
        apptest::writeFile(document(leftover), "x");
    apptest::writeFile(dir / "tmp/scratch", "x");
    start();
    for (const char* folder : {"Backup", "HA", "Cloud", "EmailBk", "TempBk", "PreviewBk", "PreviewBk/preview",
                               "korvelmedia", "DevTestBk", "LOGO", "FACE", "FaceLog"})
        EXPECT_TRUE(fs::is_directory(document(folder))) << folder;
    for (const char* emptied : {"Cloud", "EmailBk", "TempBk", "FaceLog", "Inbox"})
        EXPECT_TRUE(fs::is_empty(document(emptied))) << emptied;
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));
    EXPECT_FALSE(fs::exists(document("Thumbnail")));
    EXPECT_FALSE(fs::exists(document("Transcode")));
    for (const char* kept : {"korvelmedia/keep.jpg", "LOGO/keep.png", "FACE/keep.jpg"})
        EXPECT_TRUE(fs::exists(document(kept))) << kept;
    EXPECT_EQ(delegate->appMediaPath, document("korvelmedia"));
    EXPECT_EQ(delegate->appPreviewTempPath, document("PreviewBk"));
}

TEST_F(DelegateTest, DataFolderAndFilesWithSecretsAreTheOwnersAlone) {
    // With umask 022 a file created in the ordinary way gets 0644 and a folder 0755, so the strict
    // modes below can only come from the program's own doing. The umask belongs to the whole
    // process, hence the old value is put back right after start().
    const mode_t previous = ::umask(022);
    fs::create_directories(dir / "Documents");
    // The folders exist beforehand with 0755, which shows that the launch narrows folders it finds
    // and not only those it creates.
    for (const std::string& folder : {dir.path(), dir / "Documents"})
        fs::permissions(folder, fs::perms(0755), fs::perm_options::replace);
    start();
    ::umask(previous);
    ASSERT_TRUE(delegate->execSQL("CREATE TABLE ADDRESSBOOK2 (FIELD_UUID TEXT)", true));  // makes the backup
    // The channel title file exists only once a title has been written, so one is stored here;
    // otherwise there would be no avdevicech.json whose mode could be read.
    auto table = app::newDVRCameraTable();
    std::strcpy((*table)[0].title, "Gate");
    auto titled = std::make_shared<AddrItem>();
    titled->setUuid("0123abcd-0000-4000-8000-00000000000a");
    titled->videoSupportCH = 4;
    titled->setPDVRCamera(table);
    delegate->writeDeviceChannelTitle(*titled);
    auto mode = [](const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        // The mask drops the file type bits of st_mode and leaves the nine permission bits.
        return st.st_mode & 0777;
    };
    EXPECT_EQ(mode(dir.path()), 0700u);
    EXPECT_EQ(mode(dir / "Documents"), 0700u);
    for (const char* file : {"data.sqlite3", "data2.sqlite3", "avdevicech.json"})
        EXPECT_EQ(mode(document(file)), 0600u) << file;
    stop();
}

// A file in the Inbox may be the very one the launch is asked to open, so the folder is emptied
// only when the launch carries no options. A notification alone is enough to keep it, even though
// it names no file.
TEST_F(DelegateTest, InboxIsEmptiedOnlyWithoutLaunchOptions) {
    struct Case {
        const char* name;
        // The three members are, in order, the URL to open, the identifier of the calling
        // application and the notification payload as JSON text. Each may be missing.
        kit::LaunchOptions options;
        bool emptied;
    } cases[] = {
        {"no options", {}, true},
        {"a notification only", {std::nullopt, std::nullopt, std::string(R"({"PLAY":"Live"})")}, false},
        {"a URL only", {std::string("file:///x.zip"), std::nullopt, std::nullopt}, false},
    };
    for (const auto& c : cases) {
        apptest::writeFile(document("Inbox/book.avz"), "x");
        start(c.options);
        EXPECT_EQ(!fs::exists(document("Inbox/book.avz")), c.emptied) << c.name;
        stop();
    }
}

// What the launch makes of its options. An exchange file, recognised whatever the case of its
// extension, is taken first and leaves no launchInfo. Otherwise a caller gives one, named after
// the part behind the last dot: "com.caller.Viewer" becomes "Viewer", while "viewer" is used
// whole. The address is filled only when the request parses, so "nothing&IP=1" leaves it empty. A
// notification counts only if no request was recognised.
TEST_F(DelegateTest, LaunchRequests) {
    struct Case {
        const char* name;
        kit::LaunchOptions options;
        bool openFile, fromOther, pushOpen;
        // Null means that no launchInfo is expected at all; ip is then not looked at. An empty ip,
        // by contrast, expects a launchInfo without an address.
        const char* launchName;
        const char* ip;
    } cases[] = {
        {"exchange file", {std::string("file:///Inbox/book.XML"), std::string("com.mail.app"), std::nullopt}, true,
         false, false, nullptr, nullptr},
        {"zip is no exchange file", {std::string("file:///Inbox/book.zip"), std::string("com.mail.app"), std::nullopt},
         false, false, false, "app", ""},
        {"caller without a dot", {std::nullopt, std::string("viewer"), std::nullopt}, false, false, false, "viewer", ""},
        {"launch request", {std::string("x://?BrowserUrl=back&IP=10.1.1.1"), std::string("com.caller.Viewer"), std::nullopt},
         false, true, false, "Viewer", "10.1.1.1"},
        {"request wins over a notification",
         {std::string("BrowserUrl=back&IP=1"), std::string("com.c.v"), std::string(R"({"PLAY":"Live"})")}, false, true,
         false, "v", "1"},
        {"unparsable request lets the notification count",
         {std::string("nothing&IP=1"), std::string("com.c.v"), std::string(R"({"PLAY":"Live"})")}, false, false, true,
         "v", ""},
        {"message notification without a device", {std::nullopt, std::nullopt, std::string(R"({"PLAY":"Message"})")},
         false, false, false, nullptr, nullptr},
        {"message notification naming a device",
         {std::nullopt, std::nullopt, std::string(R"({"PLAY":"Message","MAC":"00:01"})")}, false, false, true, nullptr,
         nullptr},
        {"broken notification", {std::nullopt, std::nullopt, std::string("{not json")}, false, false, false, nullptr,
         nullptr},
    };
    for (const auto& c : cases) {
        start(c.options);
        EXPECT_EQ(delegate->isLaunchForOpenFile, c.openFile) << c.name;
        EXPECT_EQ(delegate->isLaunchFromOther.load(), c.fromOther) << c.name;
        EXPECT_EQ(delegate->isPushNotifyOpen.load(), c.pushOpen) << c.name;
        if (c.launchName) {
            ASSERT_TRUE(delegate->launchInfo) << c.name;
            EXPECT_EQ(delegate->launchInfo->launchName, c.launchName) << c.name;
            EXPECT_EQ(delegate->launchInfo->ipAddr, c.ip) << c.name;
        } else {
            EXPECT_FALSE(delegate->launchInfo) << c.name;
        }
        stop();
    }
}

TEST_F(DelegateTest, BackToTheLaunchingApplication) {
    struct Case {
        const char* name;
        kit::LaunchOptions options;
        const char* address;  // null: nothing opened
    } cases[] = {
        {"another application", {std::string("x://?BrowserUrl=back&IP=10.1.1.1"), std::string("com.caller.Viewer"), {}},
         "Viewer://"},
        {"the web browser, any case",
         {std::string("x://?BrowserUrl=https://portal.test/cams&IP=1"), std::string("com.browser.MobileSafari"), {}},
         "https://portal.test/cams?mode=back"},
        {"not launched by another application", {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> opened;
        prepareApp = [&](kit::Application& a) {
            // The opener stands in for the system: it notes the address and reports success. It
            // writes into the list of the current pass, so it must not be called after that pass.
            a.setURLOpener([&](const std::string& url) {
                opened.push_back(url);
                return true;
            });
        };
        start(c.options);
        delegate->BacktoLaunch();
        if (c.address) {
            EXPECT_EQ(opened, std::vector<std::string>{c.address});
            EXPECT_EQ(app->openedURLs(), opened);
            EXPECT_FALSE(delegate->launchInfo);
            EXPECT_EQ(home->count("clearLaunchLoginItem"), 1);
        } else {
            EXPECT_TRUE(opened.empty());
            EXPECT_EQ(home->count("clearLaunchLoginItem"), 0);
        }
        stop();
        // Calls are counted per home screen, so each case needs a fresh one. It is replaced only
        // after stop(), and the next start() attaches it.
        home = std::make_shared<apptest::RecordingHomeScreen>();
    }
    // The last lambda still refers to a list that went out of scope with the loop, so it is
    // removed.
    prepareApp = nullptr;
}

// A stored turbo of 5 is read as 261, which is 256 more, and the row in the file changes during
// the launch although the test asks for no write. The other stored key, seqtime, has to come
// through the rewrite unchanged.
TEST_F(DelegateTest, TurboMigrationRewritesTheRowAtOnce) {
    // SQLite creates a missing file but not a missing folder, so Documents is made by hand before
    // the database is prepared.
    fs::create_directories(dir / "Documents");
    sqlite(database(), "CREATE TABLE APPSETTINGS (FIELD_TEXT TEXT); INSERT INTO APPSETTINGS VALUES ('turbo=5;seqtime=7');");
    start();
    EXPECT_EQ(delegate->appSettings->turboStep, 261);
    const std::string row = sqlite(database(), "SELECT FIELD_TEXT FROM APPSETTINGS;");
    // The semicolons on both sides make the search match a whole entry: neither a longer key
    // ending in "turbo" nor a longer number starting with 261 would pass.
    EXPECT_NE(row.find(";turbo=261;"), std::string::npos) << row;
    EXPECT_NE(row.find(";seqtime=7;"), std::string::npos) << row;
    EXPECT_EQ(sqlite(database(), "SELECT count(*) FROM APPSETTINGS;"), "1");
}

// A table without a row is not filled at launch. The defaults live in memory only, and the first
// explicit write inserts the row.
TEST_F(DelegateTest, EmptySettingsTableKeepsTheDefaultsUntilTheNextWrite) {
    fs::create_directories(dir / "Documents");
    sqlite(database(), "CREATE TABLE APPSETTINGS (FIELD_TEXT TEXT);");
    start();
    EXPECT_EQ(sqlite(database(), "SELECT count(*) FROM APPSETTINGS;"), "0");
    EXPECT_EQ(delegate->appSettings->cacheSize, 200);
    ASSERT_TRUE(delegate->writeAppSettings(false));
    EXPECT_EQ(sqlite(database(), "SELECT count(*) FROM APPSETTINGS;"), "1");
}

// The stored "yes" is overridden in memory on a tablet, so the next write replaces it with "no". A
// data folder used on a tablet therefore loses the setting for good.
TEST_F(DelegateTest, TabletIgnoresAutoLoginAndWritesItBack) {
    kit::Screen::main().configure(kit::tabletScreen());
    fs::create_directories(dir / "Documents");
    sqlite(database(), "CREATE TABLE APPSETTINGS (FIELD_TEXT TEXT); INSERT INTO APPSETTINGS VALUES ('autologin=yes');");
    start();
    EXPECT_TRUE(delegate->isPadModel);
    EXPECT_FALSE(delegate->appSettings->autoLogin);
    EXPECT_EQ(delegate->plusWidthIncrease, 0);
    ASSERT_TRUE(delegate->writeAppSettings(false));
    // The text "autologin=no;" is exactly 13 characters long, so this also pins it down as the
    // first entry of the row.
    EXPECT_EQ(sqlite(database(), "SELECT FIELD_TEXT FROM APPSETTINGS;").substr(0, 13), "autologin=no;");
}

// A single quote would end an SQL string literal, and the ampersand is the separator of the
// configuration row. Both occur in the password, which is stored unescaped, so reading it back
// must not stop at the first ampersand. The values are checked in the file and again after a
// restart.
TEST_F(DelegateTest, SettingsAndConfigurationKeepQuotesAndSpacesIntact) {
    start();
    delegate->appSettings->loginUUID = "it's";
    delegate->myCloud->account = "o'brien@example.com";
    delegate->myCloud->password = "p'a ss&word";
    ASSERT_TRUE(delegate->writeAppSettings(true));
    // The first argument is the FIELD_TYPE of the row, the second asks for a copy to the backup
    // file; that copy is what the byte comparison below relies on.
    ASSERT_TRUE(delegate->writeAppConfig(1, true));
    EXPECT_NE(sqlite(database(), "SELECT FIELD_TEXT FROM APPSETTINGS;").find(";loginuuid=it's"), std::string::npos);
    EXPECT_EQ(sqlite(database(), "SELECT FIELD_TEXT FROM APPCONFIG WHERE FIELD_TYPE=1;"),
              "firstprompt=no&account=o'brien@example.com&password=p'a ss&word&needlink=no&linked=no&"
              "firstSyncPrompt=no&syncPassword=no&lastsynctime=0");
    EXPECT_TRUE(apptest::sameBytes(database(), document("data2.sqlite3")));
    stop();
    start();
    EXPECT_EQ(delegate->myCloud->account, "o'brien@example.com");
    EXPECT_EQ(delegate->myCloud->password, "p'a ss&word");
    EXPECT_STREQ(delegate->myCloud->pchAccount(), "o'brien@example.com");
    EXPECT_EQ(delegate->appSettings->loginUUID, "it's");
    // Searching for a piece of the password rather than the whole also catches a line that logs it
    // cut off or quoted differently. The log covers both launches here.
    for (const auto& line : log.lines()) EXPECT_EQ(line.find("ss&word"), std::string::npos) << line;
}

// The old row must outlive a failed replacement. Removing it and then inserting the new one is
// only acceptable if a failing insert brings the old row back.
TEST_F(DelegateTest, AFailedInsertKeepsTheOldRows) {
    start();
    // The rows are first written with a value that differs from a new installation, so that a row
    // rebuilt from defaults would not pass for the kept one.
    delegate->myCloud->linked = true;
    ASSERT_TRUE(delegate->writeAppConfig(1, false));
    ASSERT_TRUE(delegate->writeAppSettings(false));
    const std::string settings = sqlite(database(), "SELECT FIELD_TEXT FROM APPSETTINGS;");
    const std::string config = sqlite(database(), "SELECT FIELD_TEXT FROM APPCONFIG;");
    // Every insert into the two tables now fails.
    sqlite(database(),
           "CREATE TRIGGER nosettings BEFORE INSERT ON APPSETTINGS BEGIN SELECT RAISE(ABORT, 'disk full'); END;"
           "CREATE TRIGGER noconfig BEFORE INSERT ON APPCONFIG BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
    // New values are set before the failing writes; if either write got through even partly, the
    // stored text would differ from the saved copy.
    delegate->appSettings->cacheSize = 500;
    delegate->myCloud->linked = false;
    EXPECT_FALSE(delegate->writeAppSettings(false));
    EXPECT_FALSE(delegate->writeAppConfig(1, false));
    EXPECT_EQ(sqlite(database(), "SELECT FIELD_TEXT FROM APPSETTINGS;"), settings);
    EXPECT_EQ(sqlite(database(), "SELECT FIELD_TEXT FROM APPCONFIG;"), config);
}

TEST_F(DelegateTest, TheConfigurationRowNeverPassesItsSize) {
    start();
    delegate->myCloud->linked = true;
    ASSERT_TRUE(delegate->writeAppConfig(1, false));
    const std::string config = sqlite(database(), "SELECT FIELD_TEXT FROM APPCONFIG;");
    // A password that fills the row to its last byte is written; one byte more is refused and
    // the stored row stays.
    delegate->myCloud->password = "";
    // The empty password was set, so its key is already part of the measured row and each further
    // character adds exactly one byte. If the row were 40 bytes short of the limit, a password of
    // 40 characters would fill it and one of 41 would be refused.
    const size_t rest = app::kAppConfigRowMax - app::composeAppConfigRow(*delegate->myCloud).size();
    delegate->myCloud->password = std::string(rest, 'p');
    ASSERT_EQ(app::composeAppConfigRow(*delegate->myCloud).size(), app::kAppConfigRowMax);
    ASSERT_TRUE(delegate->writeAppConfig(1, false));
    EXPECT_EQ(sqlite(database(), "SELECT length(FIELD_TEXT) FROM APPCONFIG;"), std::to_string(app::kAppConfigRowMax));
    const std::string full = sqlite(database(), "SELECT FIELD_TEXT FROM APPCONFIG;");
    EXPECT_NE(full, config);
    delegate->myCloud->password = std::string(rest + 1, 'p');
    EXPECT_FALSE(delegate->writeAppConfig(1, false));
    // The password is still one byte too long here, and the long account goes far beyond the
    // limit. The refusal also holds when a backup is asked for, and the full row from before stays
    // in place.
    delegate->myCloud->account = std::string(5000, 'a');
    EXPECT_FALSE(delegate->writeAppConfig(1, true));
    EXPECT_EQ(sqlite(database(), "SELECT FIELD_TEXT FROM APPCONFIG;"), full);
}

// The row of type 2 is inserted first, so a launch that simply took the first row would read the
// account "other". Writing type 1 replaces that row alone, which leaves the count at two.
TEST_F(DelegateTest, ConfigurationRowsOfOtherTypesAreLeftAlone) {
    fs::create_directories(dir / "Documents");
    sqlite(database(),
           "CREATE TABLE APPCONFIG (FIELD_TYPE INTEGER, FIELD_TEXT TEXT);"
           "INSERT INTO APPCONFIG VALUES (2, 'linked=yes&account=other');"
           "INSERT INTO APPCONFIG VALUES (1, 'firstprompt=yes&account=me&linked=yes');");
    start();
    EXPECT_EQ(delegate->myCloud->account, "me");
    EXPECT_TRUE(delegate->myCloud->linked);
    EXPECT_TRUE(delegate->myCloud->firstSync);
    ASSERT_TRUE(delegate->writeAppConfig(1, false));
    EXPECT_EQ(sqlite(database(), "SELECT FIELD_TYPE, FIELD_TEXT FROM APPCONFIG WHERE FIELD_TYPE=2;"),
              "2|linked=yes&account=other");
    EXPECT_EQ(sqlite(database(), "SELECT count(*) FROM APPCONFIG;"), "2");
}

TEST_F(DelegateTest, WithoutADatabaseNothingIsCreatedAndWritesFail) {
    // A link into a folder that does not exist: nothing can be opened or created there. (A
    // folder in the file's place is damage, kept aside and replaced: see the home screen's
    // recovery tests.)
    fs::create_directories(dir / "Documents");
    // The link itself exists but points into a folder that does not, so SQLite can neither open
    // the file nor create it.
    fs::create_symlink(dir / "missing/data.sqlite3", document("data.sqlite3"));
    start();
    EXPECT_TRUE(log.contains("???Failed to open database"));
    EXPECT_FALSE(delegate->isDBOpened());
    // Without a database these two pointers stay null through the whole run, so code using them
    // must allow for that. The write below reports failure instead of touching the missing
    // settings.
    EXPECT_FALSE(delegate->appSettings);
    EXPECT_FALSE(delegate->myCloud);
    EXPECT_FALSE(delegate->execSQL("CREATE TABLE T (A)", false));
    EXPECT_FALSE(delegate->writeAppSettings(true));
    EXPECT_TRUE(fs::is_directory(document("LOGO"))) << "the launch goes on";
    stop();
}

// The value 9 reaches the backup file through the writes with the backup flag. The settings table
// is then dropped from the main file only, so a launch that still reads 9 can have it from nowhere
// but the backup.
TEST_F(DelegateTest, RestoresFromTheBackupAtLaunch) {
    start();
    delegate->appSettings->seqTime = 9;
    ASSERT_TRUE(delegate->execSQL("CREATE TABLE ADDRESSBOOK2 (FIELD_UUID TEXT)", false));
    ASSERT_TRUE(delegate->writeAppSettings(true));
    stop();
    sqlite(database(), "DROP TABLE APPSETTINGS;");
    start();
    EXPECT_EQ(delegate->appSettings->seqTime, 9);
}

// The stored tone is not a file of the tone folder. The launch then resets name, duration and
// index together, since the latter two belong to the missing tone, and writes the row at once, as
// the check on the file shows.
TEST_F(DelegateTest, ToneFileCheckResetsAMissingTone) {
    fs::create_directories(dir / "Documents");
    sqlite(database(),
           "CREATE TABLE APPSETTINGS (FIELD_TEXT TEXT); "
           "INSERT INTO APPSETTINGS VALUES ('pushaudio=../../etc/passwd;sndduration=9;sndidx=4');");
    start();
    EXPECT_EQ(delegate->appSettings->pushAudioFile, "pva1_1.wav");
    EXPECT_EQ(delegate->appSettings->soundDuration, 1);
    EXPECT_EQ(delegate->appSettings->soundIndex, 0);
    const std::string row = sqlite(database(), "SELECT FIELD_TEXT FROM APPSETTINGS;");
    EXPECT_NE(row.find(";sndduration=1;"), std::string::npos) << row;
    EXPECT_NE(row.find(";sndidx=0;pushaudio=pva1_1.wav;"), std::string::npos) << row;
}

// --- Address-book migrations

// The conversion as the home screen runs it: the store reads the old table and serves the
// delegate's conversion through AddrItemConversion.
TEST_F(DelegateTest, ConversionToUUIDKeysMovesClipRowsOnce) {
    // Entries used to be numbered and recordings pointed at those numbers. The data covers the
    // cases: entry 1 owns clips 10 and 11, entry 2 owns clip 12, entry 3 owns none, quotes occur
    // in a password and a file name, and BACKUP2 already holds a row 99 that must not survive.
    start();
    ASSERT_TRUE(delegate->execSQL(
        "CREATE TABLE ADDRESSBOOK (FIELD_ID INTEGER PRIMARY KEY, FIELD_NAME TEXT, FIELD_IP TEXT, FIELD_PORT TEXT, "
        "FIELD_USERNAME TEXT, FIELD_PASSWORD TEXT, FIELD_PROTOCOL INTEGER, FIELD_FORMAT INTEGER, FIELD_CH INTEGER, "
        "FIELD_AV INTEGER, FIELD_RESOLUTION INTEGER, FIELD_QUALITY INTEGER, FIELD_SERVERID INTEGER, "
        "FIELD_VFMTSUPPORT INTEGER, FIELD_MAC TEXT, FIELD_PUSHNOTIFY INTEGER, FIELD_PARAM TEXT);"
        "INSERT INTO ADDRESSBOOK VALUES (1, 'front door', '10.0.0.1', '80', 'admin', 'pa''ss=1', 0, 0, 0, 1 + (1 << 8), "
        "0, 2, 0, 0, 'AA', 0, 'static_type=MOTION');"
        "INSERT INTO ADDRESSBOOK VALUES (2, 'yard', '10.0.0.2', '81', 'u', 'p', 0, 0, 0, 1 + (2 << 8), 0, 2, 0, 0, '', 0, '');"
        "INSERT INTO ADDRESSBOOK VALUES (3, 'garage', '10.0.0.3', '82', 'u', 'p', 0, 0, 0, 1 + (3 << 8), 0, 2, 0, 0, '', 0, '');"
        "CREATE TABLE BACKUP (FIELD_ID INTEGER, FIELD_ADDRID INTEGER, FIELD_CH INTEGER, FIELD_TIME TEXT, FIELD_FILE TEXT);"
        "INSERT INTO BACKUP VALUES (10, 1, 2, '2024-01-01', 'a.zkv');"
        "INSERT INTO BACKUP VALUES (11, 1, 3, '2024-01-02', 'b''s.zkv');"
        "INSERT INTO BACKUP VALUES (12, 2, 1, '2024-01-03', 'c.zkv');"
        "INSERT INTO BACKUP2 (FIELD_ID) VALUES (99);",
        false));
    AddressBookStoreHost screen;
    AddressBookStore store(delegate->database(), screen, delegate->appBackupPath, delegate->appBackupTempPath);
    AddrItemList old;
    ASSERT_TRUE(store.loadAddressbookTable(old, nullptr));
    ASSERT_EQ(old.size(), 3u);
    const std::string kept = "0123abcd-0000-4000-8000-000000000002";
    // One entry already has a uuid before the conversion. It has to be kept, since replacing it
    // would cut the entry off from whatever refers to it; only entries without one are given a new
    // one.
    old[1]->setUuid(kept);
    AddrItemConversion list(store, old);
    delegate->changeAddrIDToUUID(list);

    EXPECT_TRUE(delegate->appSettings->updatedDBV1027);
    // The text form of a UUID has 32 hexadecimal digits and 4 hyphens, 36 characters in all.
    EXPECT_EQ(old[0]->uuid().size(), 36u);
    EXPECT_EQ(old[1]->uuid(), kept);
    EXPECT_NE(old[0]->uuid(), old[2]->uuid());
    EXPECT_GT(old[2]->modifyTime, 0u);
    EXPECT_EQ(old[2]->sortTime, old[2]->modifyTime);
    EXPECT_EQ(sqlite(database(), "SELECT count(*) FROM ADDRESSBOOK2;"), "3");
    // Row 99 is gone and the three old clips keep their own numbers, channels, times and names.
    // Only the owner changes from number to uuid.
    EXPECT_EQ(sqlite(database(), "SELECT FIELD_ID, FIELD_CH, FIELD_TIME, FIELD_FILE FROM BACKUP2 ORDER BY FIELD_ID;"),
              "10|2|2024-01-01|a.zkv\n11|3|2024-01-02|b's.zkv\n12|1|2024-01-03|c.zkv");
    // Clip 12 belonged to entry 2 and so carries the uuid that was kept; clips 10 and 11 belonged
    // to entry 1 and share its new one. DISTINCT yields a single line only if both agree.
    EXPECT_EQ(sqlite(database(), "SELECT DISTINCT FIELD_ADDRID FROM BACKUP2 WHERE FIELD_ID=12;"), kept);
    EXPECT_EQ(sqlite(database(), "SELECT DISTINCT FIELD_ADDRID FROM BACKUP2 WHERE FIELD_ID<12;"), old[0]->uuid());
    EXPECT_EQ(sqlite(database(), "SELECT FIELD_UUID, FIELD_NAME, FILELD_ORDER FROM ADDRESSGROUP;"),
              "aaaaaaaa-aaaa-aaaa-aaaa-aaaaaaaaaaaa|Undefined|0");
    EXPECT_EQ(home->count("loadAddressbookGroupTable"), 1);
    EXPECT_NE(sqlite(database(), "SELECT FIELD_TEXT FROM APPSETTINGS;").find("updateddbv1027=yes"), std::string::npos);

    // The converted rows load as the entries they were.
    AddrItemList converted;
    ASSERT_TRUE(store.loadAddressbook2Table(converted));
    ASSERT_EQ(converted.size(), 3u);
    EXPECT_EQ(converted[0]->uuid(), old[0]->uuid());
    EXPECT_EQ(converted[0]->name(), "front door");
    EXPECT_EQ(converted[0]->ipAddress(), "10.0.0.1");
    EXPECT_EQ(converted[0]->password(), "pa'ss=1");
    EXPECT_EQ(converted[0]->staticType(), "MOTION");
    EXPECT_EQ(converted[1]->uuid(), kept);
    EXPECT_EQ(converted[2]->port(), "82");

    // A second call does nothing.
    old.push_back(std::make_shared<AddrItem>());
    // The list now has a fourth entry, yet the table stays at three rows: updatedDBV1027, set by
    // the first call, makes the second return without converting.
    delegate->changeAddrIDToUUID(list);
    EXPECT_EQ(sqlite(database(), "SELECT count(*) FROM ADDRESSBOOK2;"), "3");
}

// The rebuild discards the old table with its row 'x' and creates the new one with three fixed
// folders. Cloud and Buddy lie inside Undefined, whose uuid is their FIELD_GROUPID, and their high
// order numbers 65534 and 65535 sort them behind folders with lower ones.
TEST_F(DelegateTest, FolderTableRebuild) {
    start();
    ASSERT_TRUE(delegate->execSQL("CREATE TABLE ADDRESSGROUP (FIELD_UUID TEXT); INSERT INTO ADDRESSGROUP VALUES ('x');",
                                  false));
    delegate->updateGroupDBStructure();
    // The root folder has no parent, and the helper's output would show NULL as an empty column;
    // ifnull makes it visible as a hyphen.
    EXPECT_EQ(sqlite(database(),
                     "SELECT FIELD_UUID, FIELD_NAME, ifnull(FIELD_GROUPID, '-'), FILELD_ORDER, FIELD_DELETE FROM "
                     "ADDRESSGROUP ORDER BY FILELD_ORDER;"),
              "aaaaaaaa-aaaa-aaaa-aaaa-aaaaaaaaaaaa|Undefined|-|0|0\n"
              "cccccccc-cccc-cccc-cccc-cccccccccccc|Cloud|aaaaaaaa-aaaa-aaaa-aaaa-aaaaaaaaaaaa|65534|0\n"
              "bbbbbbbb-bbbb-bbbb-bbbb-bbbbbbbbbbbb|Buddy|aaaaaaaa-aaaa-aaaa-aaaa-aaaaaaaaaaaa|65535|0");
    EXPECT_FALSE(delegate->appSettings->updatedDBV1035) << "the home screen sets it";
}

// --- Channel titles

TEST_F(DelegateTest, ChannelTitlesGoThroughTheStoreTheLaunchCreates) {
    const std::string door = "0123abcd-0000-4000-8000-00000000000a", porch = "0123abcd-0000-4000-8000-00000000000b";
    // Makes an entry with four channels, which limits how many titles of its table are stored.
    auto entry = [](const std::string& uuid) {
        auto e = std::make_shared<AddrItem>();
        e->setUuid(uuid);
        e->videoSupportCH = 4;
        return e;
    };
    auto titled = entry(door);
    auto table = app::newDVRCameraTable();
    std::strcpy((*table)[0].title, "Gate");
    std::strcpy((*table)[3].title, "Hall");
    // Index 4 is channel 5, beyond the four the entry supports, so this title must not appear in
    // the file.
    std::strcpy((*table)[4].title, "beyond the device's channels");
    titled->setPDVRCamera(table);
    // Channels count from 1 and the table from 0. A missing table gives its own text, so it cannot
    // be mistaken for an empty title.
    auto titleOf = [](const AddrItem& e, int channel) {
        auto t = e.pDVRCamera();
        return t ? std::string((*t)[channel - 1].title) : std::string("<no table>");
    };

    // Before the launch there is no store: the three do nothing.
    delegate = std::make_unique<VistamoorAppDelegate>(config(), services);
    // This delegate was built without an application and has not launched, so jsonFile is still
    // null and each of the three title calls has to cope with that.
    EXPECT_FALSE(delegate->jsonFile);
    delegate->writeDeviceChannelTitle(*titled);
    delegate->removeDeviceChannelTitle(*titled);
    auto untouched = entry(door);
    delegate->readDeviceChannelTitle({untouched});
    EXPECT_FALSE(untouched->pDVRCamera());
    EXPECT_FALSE(fs::exists(document("avdevicech.json")));

    // The launch opens the file an earlier run left.
    apptest::writeFile(document("avdevicech.json"), "{\"item_" + porch + "\": {\"ch2\": \"Porch\"}}");
    start();
    ASSERT_TRUE(delegate->jsonFile);
    EXPECT_TRUE(delegate->jsonFile->bDataValid());
    EXPECT_EQ(delegate->jsonFile->path(), document("avdevicech.json"));
    auto first = entry(porch), second = entry(porch), other = entry(door);
    // The entry "other" comes first but has no member in the file and stays without a table. Both
    // following entries share one uuid, and only the earlier of them is given titles.
    delegate->readDeviceChannelTitle({other, first, second});
    EXPECT_EQ(titleOf(*first, 2), "Porch");
    EXPECT_FALSE(second->pDVRCamera()) << "only the first entry of a uuid";
    EXPECT_FALSE(other->pDVRCamera());

    delegate->writeDeviceChannelTitle(*titled);
    // The file is compared as parsed JSON, so spacing does not matter. The new member must stand
    // beside the one from the earlier run, with index 0 stored as "ch1" and index 3 as "ch4".
    auto file = compat::parseJson(apptest::readFile(document("avdevicech.json")));
    ASSERT_TRUE(file);
    const compat::JsonValue expected(compat::JsonObject{
        {"item_" + door, compat::JsonValue(compat::JsonObject{{"ch1", "Gate"}, {"ch4", "Hall"}})},
        {"item_" + porch, compat::JsonValue(compat::JsonObject{{"ch2", "Porch"}})}});
    EXPECT_EQ(*file, expected);

    // Removal goes by the uuid of the entry. The first call leaves the other member in the file;
    // the second takes the last one, and the file with it.
    delegate->removeDeviceChannelTitle(*first);
    EXPECT_EQ(apptest::readFile(document("avdevicech.json")).find(porch), std::string::npos);
    delegate->removeDeviceChannelTitle(*titled);
    EXPECT_FALSE(fs::exists(document("avdevicech.json"))) << "the last member gone, the file goes";

    // A file that does not parse is deleted at launch.
    apptest::writeFile(document("avdevicech.json"), "{\"item_" + door + "\": ");
    start();
    ASSERT_TRUE(delegate->jsonFile);
    EXPECT_FALSE(delegate->jsonFile->bDataValid());
    EXPECT_FALSE(fs::exists(document("avdevicech.json")));
}

// --- Lifecycle

TEST_F(DelegateTest, ResignAndBecomeActiveNotices) {
    start();
    // The launch has already made calls of its own, so they are dropped before the two notices are
    // checked.
    home->calls.clear();
    app->resignActive();
    EXPECT_TRUE(delegate->isWillResignActive);
    app->becomeActive();
    EXPECT_FALSE(delegate->isWillResignActive);
    EXPECT_EQ(home->seen(), (std::vector<std::string>{"handleAppResginActive", "stopNetworkTimer"}));
    EXPECT_TRUE(log.contains("applicationWillResignActive"));
}

// Adds a clock the test moves by hand, so that background countdowns of many seconds run without
// waiting. The countdown works on its own thread: a test enters the background, moves the clock
// with runCountdownTo(), which waits for the thread to catch up, and finally waits for the end
// with taskEnded().
class LifecycleTest : public DelegateTest {
protected:
    // The countdown's thread waits on the test clock: it must end before the clock does.
    ~LifecycleTest() override {
        // The clock is a member of this class and is gone by the time the base destructor runs, so
        // its resets would come too late for a thread still waiting on the clock.
        delegate.reset();
        app.reset();
    }

    // Moves the program clock to `t` after entering the background and lets the countdown's
    // thread catch up with every tick up to it.
    void runCountdownTo(compat::Nanos sinceBackground) {
        // The time is given from the start of the background, not from now. After a run to 7.75 s,
        // a run to 10 s moves the clock by only 2.25 s.
        clock.advance(backgroundAt + sinceBackground - clock.now());
        // A tick is 250 ms, so 7750 ms makes 31 ticks and 13500 ms makes 54. The comparison is
        // capped at ticks because a countdown that has run out counts no further, and waiting for
        // more would time out.
        const int expected = static_cast<int>(sinceBackground / app::kCountdownTick);
        ASSERT_TRUE(apptest::pumpUntil([&] { return delegate->countdownTicksDone() >= std::min(expected, ticks); }))
            << "ticks done: " << delegate->countdownTicksDone();
    }
    void enterBackground() {
        // Noted before the call, so that the tick times are measured from the moment the countdown
        // starts.
        backgroundAt = clock.now();
        app->enterBackground();
        ticks = app::countdownTicks(delegate->isPadModel);
    }
    // The background task is ended and the countdown has said so once more than before.
    bool taskEnded() {
        const bool ended = apptest::pumpUntil([&] {
            // Both conditions are needed. The list of open tasks may be empty while the thread is
            // still finishing, and an earlier countdown of the same test has left its own line in
            // the log, so the count must exceed the last one seen.
            return app->openBackgroundTasks().empty() && finishLines() > finishesSeen;
        });
        finishesSeen = finishLines();
        return ended;
    }
    int finishLines() const {
        int n = 0;
        // The comparison gives 1 for a line that contains the text and 0 for any other.
        for (const auto& line : log.lines()) n += line.find("bgTask finish") != std::string::npos;
        return n;
    }


    kit::TestClock clock;
    compat::Nanos backgroundAt{};
    // Length of the current countdown in ticks: 16 s or 64 ticks on a phone, 8.5 s or 34 on a
    // tablet.
    int ticks = 0;
    int finishesSeen = 0;
};

TEST_F(LifecycleTest, PhoneReturningAfterTenSecondsCancelsTheCountdown) {
    start();
    enterBackground();
    EXPECT_TRUE(delegate->isResignActive);
    EXPECT_TRUE(delegate->isHandleStatusWithBk);
    EXPECT_EQ(app->openBackgroundTasks(), (std::vector<std::string>{"MyTask"}));
    EXPECT_EQ(home->count("handleResignActive"), 1);
    // This is tick 31, the last one before the limit at tick 32, which is 8 s.
    runCountdownTo(7750ms);
    EXPECT_FALSE(home->cancelUpgrade) << "not before 8 s";
    runCountdownTo(10s);
    EXPECT_TRUE(home->cancelUpgrade) << "a running firmware upgrade stops from 8 s";
    EXPECT_EQ(home->cancelDownloads, 0) << "downloads are cancelled only from 13.5 s";
    // Returning only asks the countdown to stop. Its thread has to notice, which is why the end of
    // the task is waited for and not checked at once.
    app->becomeActive();
    EXPECT_TRUE(taskEnded());
    EXPECT_TRUE(log.contains("bgTask calc time cancel"));
    EXPECT_EQ(delegate->bgTask, kit::Application::kInvalidBackgroundTask);
    EXPECT_FALSE(home->lastLongAbsence);
    EXPECT_EQ(tunnel->closeAlls, 0);
    EXPECT_EQ(live->inBackground, 0);
    // The SSID is updated 0.2 s after the return.
    clock.advance(250ms);
    EXPECT_EQ(network->ssidUpdates, 1);
}

TEST_F(LifecycleTest, PhoneCountdownRunningOutClosesTheConnections) {
    start();
    home->viewState = 14;
    enterBackground();
    runCountdownTo(13250ms);
    EXPECT_EQ(home->cancelDownloads, 0);
    runCountdownTo(13500ms);
    EXPECT_EQ(home->cancelDownloads, 1) << "from tick 54, once a tick";
    runCountdownTo(16s);
    EXPECT_TRUE(taskEnded());
    // One call per tick from 54 to 64 inclusive, 64 being the last at 16 s, gives 11.
    EXPECT_EQ(home->cancelDownloads, 11);
    // Only when the countdown has run its full length are the connections closed and the live view
    // and the home screen told about the background. A return after ten seconds, as in the test
    // before, does none of this.
    EXPECT_EQ(tunnel->closeAlls, 1);
    EXPECT_TRUE(log.contains("CloseAllNATTConnect"));
    EXPECT_EQ(live->inBackground, 1);
    EXPECT_EQ(home->count("handleWebInBackGround"), 1);
    EXPECT_EQ(home->count("handleAppInBackGround"), 1);
    EXPECT_FALSE(delegate->isHandleStatusWithBk);
    EXPECT_EQ(exitStatus, -1) << "a phone does not end the process";
}

// A tablet has 34 ticks. At 8.25 s, tick 33, the process is still running; the next tick goes
// through termination, which closes the database, and then asks for exit with status 0. The
// connections are not closed separately on this way.
TEST_F(LifecycleTest, TabletEndsTheProcessAfterEightAndAHalfSeconds) {
    kit::Screen::main().configure(kit::tabletScreen());
    start();
    enterBackground();
    EXPECT_FALSE(delegate->isHandleStatusWithBk) << "phones only";
    runCountdownTo(8250ms);
    EXPECT_EQ(exitStatus, -1);
    EXPECT_TRUE(home->cancelUpgrade) << "from 4.25 s on a tablet";
    runCountdownTo(8500ms);
    EXPECT_TRUE(taskEnded());
    EXPECT_EQ(exitStatus, 0);
    EXPECT_TRUE(log.contains("sleep...timeout...exit application"));
    EXPECT_TRUE(log.contains("applicationWillTerminate Enter")) << "the database is closed before the end";
    EXPECT_FALSE(delegate->isDBOpened());
    EXPECT_EQ(tunnel->closeAlls, 0);
}

// The limit is inclusive: 599.999 s still counts as short and exactly 600 s as long. The clock
// jumps in one step, so the countdown has run out or is cancelled by the return; taskEnded() waits
// for either.
TEST_F(LifecycleTest, LongAbsenceAtSixHundredSeconds) {
    struct Case {
        compat::Nanos away;
        bool longAbsence;
    } cases[] = {{599s, false}, {599999ms, false}, {600s, true}};
    for (const auto& c : cases) {
        start();
        enterBackground();
        clock.advance(c.away);
        app->becomeActive();
        EXPECT_EQ(home->lastLongAbsence, c.longAbsence) << c.away.count();
        EXPECT_TRUE(taskEnded());
        stop();
    }
}

// A system permission dialog can send the application to the background without the user leaving.
// Any one of the three flags makes the delegate ignore the event: no state change, no background
// task, no countdown. The fixture's enterBackground() is not needed because there are no ticks to
// follow.
TEST_F(LifecycleTest, APendingPermissionDialogKeepsTheApplicationAsItIs) {
    const std::function<void(VistamoorAppDelegate&)> pending[] = {
        [](VistamoorAppDelegate& d) { d.photoAccess.isRequestPhotoAccess = true; },
        [](VistamoorAppDelegate& d) { d.isRequestCameraAccess = true; },
        [](VistamoorAppDelegate& d) { d.isRequestLocationAccess = true; },
    };
    for (const auto& set : pending) {
        start();
        set(*delegate);
        app->enterBackground();
        EXPECT_FALSE(delegate->isResignActive);
        EXPECT_TRUE(app->openBackgroundTasks().empty());
        app->becomeActive();
        EXPECT_TRUE(home->lastLongAbsence) << "not in the background: counts as a long absence";
        stop();
    }
}

// With the flag set there is no countdown and no background task; the exit request with status 0
// comes before enterBackground() returns.
TEST_F(LifecycleTest, MustExitEndsTheProcessOnEnteringTheBackground) {
    start();
    delegate->isAppMustExit = true;
    app->enterBackground();
    EXPECT_EQ(exitStatus, 0);
    EXPECT_TRUE(log.contains("must exit application"));
    EXPECT_TRUE(app->openBackgroundTasks().empty());
}

TEST_F(LifecycleTest, BackgroundCancelsTheShownScannerAndStopsTheSnapshotLoop) {
    start();
    auto scanner = std::make_shared<apptest::RecordingScanner>();
    delegate->setScanViewCtrl(scanner);
    delegate->isQRCodeScanUse = true;
    delegate->isSnapshotThreadRun = true;
    network->cellularAlertShown = true;
    // The current brightness differs from the remembered screenLight, so the check shows that
    // entering the background puts back 0.3. It is compared with a tolerance because 0.3 as a
    // float is not the same number as 0.3 as a double.
    kit::Screen::main().setBrightness(0.9);
    delegate->screenLight = 0.3f;
    enterBackground();
    EXPECT_EQ(scanner->cancels, 1);
    EXPECT_TRUE(delegate->isStopSnapshot);
    EXPECT_TRUE(network->cellularAlertCancelled);
    EXPECT_NEAR(kit::Screen::main().brightness(), 0.3, 1e-6);
    app->becomeActive();
    EXPECT_TRUE(taskEnded());
}

TEST_F(LifecycleTest, ExpiryEndsTheTaskAndTheCountdownLeavesTheNewOneAlone) {
    start();
    enterBackground();
    // Expiry ends the first task while its countdown thread still waits on the clock. By the time
    // that thread notices, bgTask already holds the second task, so it may end only the task it
    // was started for.
    app->expireBackgroundTasks();
    EXPECT_EQ(delegate->bgTask, kit::Application::kInvalidBackgroundTask);
    // Back and away again before the first countdown noticed: the second task survives the
    // first countdown's end.
    app->becomeActive();
    enterBackground();
    EXPECT_EQ(app->openBackgroundTasks(), (std::vector<std::string>{"MyTask"}));
    // Four ticks give the first countdown the chance to wake up and finish while the second is
    // running; the second task must still be open afterwards.
    runCountdownTo(1s);
    EXPECT_EQ(app->openBackgroundTasks(), (std::vector<std::string>{"MyTask"}));
    EXPECT_NE(delegate->bgTask, kit::Application::kInvalidBackgroundTask);
    app->becomeActive();
    EXPECT_TRUE(taskEnded());
}

TEST_F(LifecycleTest, ForegroundHidesTheLoadingIndicatorAndEmptiesTheTemporaryFolder) {
    class CountingActivity : public ActivityIndicator {
    public:
        int hides = 0;
        void hideActivityView() override { ++hides; }
    };
    auto activity = std::make_shared<CountingActivity>();
    services.activity = activity;
    start();
    delegate->isShouldHideLoading = true;
    enterBackground();
    // Written after entering the background, so only the return to the foreground can have removed
    // it and not the cleaning at launch.
    apptest::writeFile(dir / "tmp/x", "x");
    app->becomeActive();
    EXPECT_EQ(activity->hides, 1);
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));
    EXPECT_FALSE(delegate->isShouldHideLoading) << "cleared when active";
    EXPECT_TRUE(taskEnded());
}

TEST_F(LifecycleTest, TerminationWritesTheSettingsAndClosesTheDatabase) {
    start();
    delegate->appSettings->recordDuration = 45;
    apptest::writeFile(document("Inbox/x"), "x");
    app->terminate();
    EXPECT_FALSE(delegate->isDBOpened());
    EXPECT_EQ(home->count("releasePlayFileItem"), 1);
    EXPECT_FALSE(fs::exists(document("Inbox/x")));
    EXPECT_NE(sqlite(database(), "SELECT FIELD_TEXT FROM APPSETTINGS;").find(";record=45;"), std::string::npos);
    EXPECT_TRUE(apptest::sameBytes(database(), document("data2.sqlite3")));
    EXPECT_TRUE(log.contains("ApplicationWillTerminate Exit"));
}

// --- Background fetch

TEST_F(DelegateTest, BackgroundFetchStartsASynchronisationWhenThePingAsks) {
    // A synchronisation needs all conditions at once: status 200, an answer of enough lines
    // beginning with -200, a linked account, no synchronisation under way and a reachable cloud.
    // The first case meets them all and each other case breaks one. Six lines are enough, two are
    // not.
    struct Case {
        const char* name;
        int status;
        const char* body;
        bool linked, syncing, cloudUp;
        bool sync;
    } cases[] = {
        {"ping asks", 200, "-200\na\nb\nc\nd\ne", true, false, true, true},
        {"not linked", 200, "-200\na\nb\nc\nd\ne", false, false, true, false},
        {"already synchronising", 200, "-200\na\nb\nc\nd\ne", true, true, true, false},
        {"cloud unreachable", 200, "-200\na\nb\nc\nd\ne", true, false, false, false},
        {"another status", 500, "-200\na\nb\nc\nd\ne", true, false, true, false},
        {"too few lines", 200, "-200\na", true, false, true, false},
    };
    for (const auto& c : cases) {
        start();
        // Whatever the launch itself asked of the cloud or the network is dropped, so that only
        // the fetch is counted.
        cloud->actions.clear();
        http->urls.clear();
        http->reply = {true, "", c.status, c.body};
        delegate->myCloud->linked = c.linked;
        delegate->myCloud->syncProcess = c.syncing;
        network->cloudAvailable = c.cloudUp;
        std::vector<kit::BackgroundFetchResult> results;
        app->performBackgroundFetch([&](kit::BackgroundFetchResult r) { results.push_back(r); });
        kit::RunLoop::main().runUntilIdle();
        // The completion is called exactly once and with NewData in each case, even for an answer
        // that is rejected.
        EXPECT_EQ(results, (std::vector<kit::BackgroundFetchResult>{kit::BackgroundFetchResult::NewData})) << c.name;
        EXPECT_EQ(http->urls, (std::vector<std::string>{"https://ping.test/cgi-bin/Ping.cgi?device=Test%20phone"})) << c.name;
        EXPECT_EQ(!cloud->actions.empty(), c.sync) << c.name;
        if (c.sync) {
            EXPECT_EQ(cloud->actions.front(), std::make_pair(3, false)) << c.name;
        }
        EXPECT_EQ(delegate->iFetchCount, 1) << c.name;
        stop();
    }
}

// The reply consists of success flag, error text, status and body. The fetch is also made without
// a completion callback here, so the delegate has to get along without a result being collected.
TEST_F(DelegateTest, BackgroundFetchFailureIsLoggedAndChangesNothing) {
    start();
    http->reply = {false, "timed out", 0, ""};
    app->performBackgroundFetch();
    kit::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(log.contains("performFetchWithCompletionHandler result = timed out"));
    EXPECT_TRUE(cloud->actions.empty());
}

// --- Notifications while running

class NotifyTest : public LifecycleTest {
protected:
    // Completion is expected before the delivery returns, as the run loop is not turned in
    // between. It must also come for payloads that are dropped, so the helper checks it for each
    // one.
    void deliver(const std::string& payload) {
        bool completed = false;
        app->deliverRemoteNotification(payload, [&](kit::BackgroundFetchResult r) {
            EXPECT_EQ(r, kit::BackgroundFetchResult::NewData);
            completed = true;
        });
        EXPECT_TRUE(completed) << payload;
    }
    int pushes() { return home->count("pushNotification"); }
    void handled() { delegate->isPushNotifyProcess = false; }  // the home screen is done with it
};

TEST_F(NotifyTest, DuplicatesAndTheRateRule) {
    // Accepted notifications must be 2.5 s apart. After "b" is taken, "c" comes 2.4 s later and is
    // dropped, while "d" at 2.5 s passes; a dropped one therefore does not restart the interval.
    // The repeated "a" is dropped even after 10 s, because the parsed content is compared and not
    // the text. Each accepted one needs handled(), or the next would be refused as busy.
    start();
    deliver(R"({"PLAY":"Live","MAC":"a"})");
    EXPECT_EQ(pushes(), 1);
    handled();
    clock.advance(10s);
    deliver(R"({"MAC":"a","PLAY":"Live"})");  // the same payload, keys in another order
    EXPECT_EQ(pushes(), 1);
    EXPECT_TRUE(log.contains("??? didReceiveRemoteNotification receive same with last push info"));
    deliver(R"({"PLAY":"Live","MAC":"b"})");
    EXPECT_EQ(pushes(), 2);
    handled();
    clock.advance(2400ms);
    deliver(R"({"PLAY":"Live","MAC":"c"})");
    EXPECT_EQ(pushes(), 2);
    EXPECT_TRUE(log.contains("???didReceiveRemoteNotification cancel:"));
    clock.advance(100ms);
    deliver(R"({"PLAY":"Live","MAC":"d"})");
    EXPECT_EQ(pushes(), 3);
    handled();
    // Messages pass the rate rule.
    clock.advance(100ms);
    deliver(R"({"PLAY":"Message","MAC":"e"})");
    handled();
    clock.advance(100ms);
    // The word is matched without regard to case, and a gap of 0.1 s is no obstacle for a message.
    deliver(R"({"PLAY":"message","MAC":"f"})");
    EXPECT_EQ(pushes(), 5);
}

TEST_F(NotifyTest, BusyStatesDropTheNotification) {
    struct Case {
        const char* name;
        std::function<void(VistamoorAppDelegate&, apptest::RecordingHomeScreen&)> set;
    } cases[] = {
        {"being handled", [](VistamoorAppDelegate& d, apptest::RecordingHomeScreen&) { d.isPushNotifyProcess = true; }},
        {"registration removal", [](VistamoorAppDelegate& d, apptest::RecordingHomeScreen&) { d.isPushNotifyRemove = true; }},
        {"network busy", [](VistamoorAppDelegate& d, apptest::RecordingHomeScreen&) { d.isNetworkBusy = true; }},
        {"launch request pending", [](VistamoorAppDelegate& d, apptest::RecordingHomeScreen&) { d.isLaunchFromOther = true; }},
        {"media gallery shown", [](VistamoorAppDelegate&, apptest::RecordingHomeScreen& h) { h.viewState = 29; }},
        {"document sheet open", [](VistamoorAppDelegate&, apptest::RecordingHomeScreen& h) { h.docInteraction = true; }},
    };
    for (const auto& c : cases) {
        // A new home screen per case sets the call count back to zero and undoes the viewState or
        // docInteraction that the previous case changed.
        home = std::make_shared<apptest::RecordingHomeScreen>();
        start();
        c.set(*delegate, *home);
        deliver(R"({"PLAY":"Live"})");
        EXPECT_EQ(pushes(), 0) << c.name;
        stop();
    }
    // Without a home screen there is nobody to reset the busy flag later, so it must not stay set,
    // or each further notification would be refused. Empty and unparsable payloads still have to
    // complete.
    start({}, /*withHome=*/false);
    deliver(R"({"PLAY":"Live"})");
    EXPECT_FALSE(delegate->isPushNotifyProcess) << "nobody to take it";
    deliver("{}");
    deliver("[not an object");
}

TEST_F(NotifyTest, TabletWhileItsRootAnimatesTakesOnlyCloudSynchronisation) {
    class AnimatingRoot : public TabletRootLink {
    public:
        int padAnimation() const override { return 2; }
    };
    kit::Screen::main().configure(kit::tabletScreen());
    auto root = std::make_shared<AnimatingRoot>();
    start();
    delegate->setBkController(root);
    home->viewState = 14;
    deliver(R"({"PLAY":"Live"})");
    EXPECT_EQ(pushes(), 0);
    // The step of 3 s is longer than the interval of 2.5 s, so the rate rule plays no part in the
    // result. The cloud request is recognised in mixed case.
    clock.advance(3s);
    deliver(R"({"PLAY":"Cloud-SYNC"})");
    EXPECT_EQ(pushes(), 1);
}

TEST_F(NotifyTest, MessagePlaysTheToneOnce) {
    start();
    deliver(R"({"PLAY":"Message","aps":{"alert":{"loc-key":"Motion %n%s%@","loc-args":["%s"]}}})");
    EXPECT_EQ(sound->vibrations, 1);
    EXPECT_EQ(sound->played, (std::vector<std::string>{"pva1_1.wav"}));
    EXPECT_TRUE(delegate->isSndPlaying);
    ASSERT_TRUE(delegate->appNotification);
    // Only %@ is replaced, and the argument "%s" goes in as plain text. The %n and %s of the key
    // stay as they are: text from a notification is not used as a format string.
    EXPECT_EQ(delegate->appNotification->alertMsg, "Motion %n%s%s");
    handled();
    deliver(R"({"PLAY":"Message","x":1})");
    EXPECT_EQ(sound->played.size(), 1u) << "not while the tone plays";
    sound->finished();
    // The end of the tone is handled on the main run loop, so isSndPlaying is checked only after
    // the loop has been drained.
    kit::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(delegate->isSndPlaying);
    handled();
    // When the tone cannot be played, the playing flag has to stay off; otherwise it would silence
    // later messages with no end of a tone to clear it. The three messages all reach the home
    // screen but give only two vibrations.
    sound->canPlay = false;
    deliver(R"({"PLAY":"Message","x":2})");
    EXPECT_TRUE(log.contains("Error occurred assigning system sound!"));
    EXPECT_FALSE(delegate->isSndPlaying);
    EXPECT_EQ(sound->vibrations, 2);
    EXPECT_EQ(pushes(), 3);
}

// The clock moves only 0.1 s between the two notifications, far below the 2.5 s of the rate rule.
// The second is still taken because the application was in the background in between.
TEST_F(NotifyTest, FirstNotificationAfterTheBackgroundSkipsTheRateRule) {
    start();
    deliver(R"({"PLAY":"Live","n":1})");
    handled();
    app->enterBackground();
    app->becomeActive();
    EXPECT_TRUE(taskEnded());
    clock.advance(100ms);
    deliver(R"({"PLAY":"Live","n":2})");
    EXPECT_EQ(pushes(), 2);
}

TEST_F(DelegateTest, PushTokenKeepsTheFirstAndIsNeverLogged) {
    // The push registration gets the token the delegate keeps, once.
    struct TokenPush final : PushRegistration {
        void unRegServerPush(const std::shared_ptr<AddrItem>&) override {}
        void removePushNotifyDB(const std::string&) override {}
        void deliverDeviceToken(const std::vector<uint8_t>& token) override { tokens.push_back(token); }
        std::vector<std::vector<uint8_t>> tokens;
    };
    auto push = std::make_shared<TokenPush>();
    services.push = push;
    start();
    std::vector<uint8_t> token(32, 0xA5);
    app->deliverDeviceToken(token);
    ASSERT_TRUE(delegate->tokenIDStr);
    // Two hexadecimal digits for each of the 32 bytes and 31 separators between them make 64 + 31
    // = 95 characters.
    EXPECT_EQ(delegate->tokenIDStr->size(), 95u);
    EXPECT_EQ(delegate->tokenLen, 32);
    // A later token, even of another length, changes neither the kept bytes nor the length and is
    // not passed to the push registration.
    app->deliverDeviceToken({1, 2, 3});
    EXPECT_EQ(delegate->tokenLen, 32);
    EXPECT_EQ(delegate->tokenID, token);
    EXPECT_EQ(push->tokens, std::vector<std::vector<uint8_t>>{token});
    // The text form separates the bytes with commas, so two neighbouring bytes are enough to
    // detect a logged token.
    for (const auto& line : log.lines()) EXPECT_EQ(line.find("a5,a5"), std::string::npos) << line;
    app->deliverRegistrationError("no push service");
    EXPECT_TRUE(log.contains("Error in registration. Error:no push service"));
    EXPECT_EQ(home->count("failToRegisterForRemoteNotification"), 1);
}

TEST_F(DelegateTest, DateHelpersRoundTripInTheLocalZone) {
    start();
    // Year and month are given as people write them, 2024 and 2 for February, not in the offsets
    // of struct tm. Only the way there and back is compared, not the time value itself, so the
    // result does not depend on the zone of the machine. The leap day would turn into 1 March if
    // the calendar were off.
    const std::time_t t = delegate->ComposeDate(2024, 2, 29, 13, 45, 7);
    int y, mo, d, h, mi, s;
    delegate->ParseDate(t, y, mo, d, h, mi, s);
    EXPECT_EQ((std::vector<int>{y, mo, d, h, mi, s}), (std::vector<int>{2024, 2, 29, 13, 45, 7}));
}

}  // namespace
