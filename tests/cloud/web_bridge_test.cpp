// The script bridge of the web-page screen with the real web engine, on a page of our own that
// raises requests behind its getters and keeps every call the program makes: the getters each
// page type reads and their order, the set-up requests answered as failures, the web actions,
// a login that switches accounts, the page's alerts, snapshot pictures from the simulated camera
// and texts with quotes, backslashes and line feeds that reach the page intact.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/AppCloudInfo.h"
#include "app/AppSettings.h"
#include "app/SearchDeviceRecord.h"
#include "app/SnapshotLoop.h"
#include "cloud/BrowserHost.h"
#include "cloud/BrowserViewController.h"
#include "compat/Base64.h"
#include "compat/Log.h"
#include "device/CGICommand.h"
#include "kit/AlertController.h"
#include "kit/Application.h"
#include "kit/Keychain.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/WebView.h"
#include "kit/Window.h"
#include "tests/app/app_test_support.h"
#include "tests/app/session_support.h"
#include "tests/support/DevSim.h"
#include "tests/support/Xvfb.h"

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// The program as the bridge sees it, recorded.
struct RecordingHost final : cloud::BrowserHost {
    // Tests set startupAction here by hand before a tick and read back what the bridge stored,
    // since appSettings() hands out this very object.
    AppSettingContent settings = AppSettingContent::defaults(16);
    AppCloudInfo cloud;
    bool cloudAvailable = true;
    int settingsWrites = 0, cloudWrites = 0, overlayHides = 0, syncs = 0, scannerOpens = 0;
    // Both lists keep call order, so back() is the latest overlay kind and a whole list can be
    // compared at once.
    std::vector<int> overlays, cloudActions;
    std::vector<bool> accountSwitches;
    std::vector<SearchDeviceRecord> devices;
    std::string folder;
    std::unique_ptr<app::SnapshotLoop> loop;

    AppSettingContent* appSettings() override { return &settings; }
    // The raised count converts to bool, so a write counts itself and reports success in one step:
    // the first gives 1, which is true.
    bool writeAppSettings() override { return ++settingsWrites; }
    AppCloudInfo* cloudInfo() override { return &cloud; }
    bool writeCloudConfig() override { return ++cloudWrites; }
    bool isCloudAvailable() override { return cloudAvailable; }
    bool isPad() override { return false; }
    void showActivityView(int kind) override { overlays.push_back(kind); }
    void hideActivityView() override { ++overlayHides; }
    void syncWithNewAccount(bool withActivity) override { accountSwitches.push_back(withActivity); }
    void syncUpdateToServer(int, int) override { ++syncs; }
    void continueWithSetupDevice(const SearchDeviceRecord& record) override { devices.push_back(record); }
    void doCloudAction(int action) override { cloudActions.push_back(action); }
    void openQRCodeScanner(const std::shared_ptr<kit::ViewController>&) override { ++scannerOpens; }
    // Runs the real snapshot loop instead of recording the call. The page is held weakly, so a
    // running loop does not keep a closed screen alive, and a report for a screen that is gone is
    // dropped.
    void startSnapshot(std::weak_ptr<app::WebPageSnapshotLink> page, const std::string& description) override {
        app::SnapshotLoop::Reports reports;
        // An empty name stands for the picture in the loop's own snapshot file; a name is passed
        // on as a recorder picture, from which the screen takes the channel.
        reports.picture = [page](const std::string& name) {
            if (auto p = page.lock()) {
                if (name.empty())
                    p->updateSnapshotImage();
                else
                    p->updateSnapshotImageDVR(name);
            }
        };
        // The loop is joined before the page hears of the end, so isSnapshotRunning() and the page
        // agree by the time finishSnapshotThread() runs. Capturing this is sound because the host
        // owns the loop.
        reports.finished = [this, page] {
            loop->join();
            if (auto p = page.lock()) p->finishSnapshotThread();
        };
        // Replacing the pointer destroys the loop of an earlier start, so the host holds at most
        // one at a time.
        loop = std::make_unique<app::SnapshotLoop>(
            [](ZKV::_tagZKV_CGIInfo& block, FILE*) {
                // A new command object serves each request, so no state of one camera request
                // carries over into the next.
                CGICommand command;
                return command.Socket_Request(&block, nullptr, nullptr);
            },
            std::move(reports));
        loop->start(description, folder);
    }
    // Before the first start there is no loop and nothing happens. Stopping keeps the loop object,
    // so isSnapshotRunning() and snapshotFile() can still ask it afterwards.
    void stopSnapshot() override {
        if (loop) loop->stop();
    }
    bool isSnapshotRunning() override { return loop && loop->running(); }
    std::string snapshotFile() override { return loop ? loop->snapshotFile() : std::string(); }
    std::string snapshotFolder() override { return folder; }
};

// The detail form of a sharing page.
struct RecordingDetail final : cloud::BrowserDetailLink {
    std::vector<int> shares;
    std::vector<bool> closes;
    void refreshShareStatus(int on) override { shares.push_back(on); }
    void closeView(bool animated) override { closes.push_back(animated); }
};

// The screen with a web view of the test's page in place of the page the type would load.
class TestBrowser final : public cloud::BrowserViewController {
public:
    using BrowserViewController::BrowserViewController;
    using BrowserViewController::loadFirstPage;
    using BrowserViewController::spinnerShow;
    using BrowserViewController::startPoolingTimer;
    using BrowserViewController::stopPoolingTimer;

    // The page type's own page and chrome stay out: the test's page is the one shown.
    void viewDidLoad() override {}

    // Ready once the page's request store exists.
    std::string ready;
    // Returns true once readyCheck evaluates to true in the page, and false if that takes longer
    // than 20 seconds. Loading goes on while the run loop turns, so the wait has to pump it rather
    // than sleep.
    bool openPage(const std::string& file, const std::string& readyCheck = "typeof requests == 'object'") {
        kit::WebViewSettings settings;
        settings.allowFileAccessFromFileURLs = true;
        myWebView = std::make_shared<kit::WebView>(settings);
        view()->addSubview(myWebView);
        kit::WebRequest request;
        request.url = "file://" + fs::absolute(file).string();
        ready = readyCheck;
        myWebView->load(request);
        return testsupport::pumpUntil([&] { return js(ready) == "true"; }, std::chrono::seconds(20));
    }
    std::string js(const std::string& script) {
        return myWebView->evaluateJavaScriptSync(script).value_or("<none>");
    }
};

class WebBridgeTest : public ::testing::Test {
protected:
    // The display comes first because the window and the web engine draw on it. A skip leaves
    // window and screen null, which is why the destructor checks both.
    void SetUp() override {
        ASSERT_TRUE(testsupport::sharedXvfb().ok());
        if (!kit::WebView::available()) GTEST_SKIP() << "this build has no web engine";
        // Keychain entries go beneath the test's own folder, so a stored Wi-Fi text cannot leak
        // from one test into another.
        kit::Keychain::setSharedFolder(dir / "keychain");
        host->folder = dir.path();
        root = std::make_shared<kit::ViewController>();
        navigation = std::make_shared<kit::NavigationController>(root);
        window = kit::make<kit::Window>();
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
    }
    // Pushes a new screen of the given type and makes it the one the helpers talk to. An earlier
    // screen stays on the navigation stack unless the test pops it. The timer is not started, so
    // ticks come when a test asks for them.
    void open(int type, bool local = false, const std::string& page = "pages/bridge.html",
              const std::string& ready = "typeof requests == 'object'") {
        screen = std::make_shared<TestBrowser>(host);
        screen->viewType = type;
        screen->initStatus();
        screen->bLocalConfig = local;
        navigation->pushViewController(screen, false);
        ASSERT_TRUE(screen->openPage(page, ready));
        // The calls array belongs to the test's page; the program's own pages are examined through
        // their pending object instead. Clearing here drops whatever loading recorded.
        if (page == "pages/bridge.html") clearCalls();
    }
    // The timer stops and the window lets go of its controllers first, then the run loop is
    // drained, so work still queued runs while the host and the folder exist. Members are
    // destroyed after this body.
    ~WebBridgeTest() override {
        if (screen) screen->stopPoolingTimer();
        if (window) window->setRootViewController(nullptr);
        kit::RunLoop::main().runUntilIdle();
    }

    // The request stays in the page's store until a tick takes it or another raise replaces it.
    // The text is escaped but the name is not, so names must be plain. The closing 1 gives the
    // evaluation a simple value to return.
    void raise(const std::string& name, const std::string& text) {
        screen->js("requests['" + name + "'] = " + quoted(text) + "; 1");
    }
    // Makes a single-quoted JavaScript literal: it's becomes 'it\'s' and a\b becomes 'a\\b'.
    // Double quotes and tabs may stand unescaped inside single quotes and pass through.
    static std::string quoted(const std::string& text) {
        std::string out = "'";
        for (char c : text) {
            if (c == '\\' || c == '\'') out += '\\';
            // A raw line feed would end the literal with a syntax error, so it is written as a
            // backslash and an n, and the character itself is skipped.
            if (c == '\n') {
                out += "\\n";
                continue;
            }
            out += c;
        }
        return out + "'";
    }
    void clearCalls() { screen->js("calls = []; 1"); }
    // The page's record since the last clear (calls made by evaluation are in order, so a
    // synchronous read sees every earlier one).
    Strings calls() {
        // The calls carry tabs, line feeds, quotes and ampersands as data, so they are joined with
        // the control character 1, which the test texts do not contain. The doubled backslash
        // leaves the escape for JavaScript to read.
        const std::string all = screen->js("calls.join('\\u0001')");
        Strings out;
        // Without this an empty record would come back as one empty entry instead of none.
        if (all.empty()) return out;
        size_t from = 0;
        for (size_t at; (at = all.find('\x01', from)) != std::string::npos; from = at + 1)
            out.push_back(all.substr(from, at - from));
        // The last entry has no separator after it and is added outside the loop.
        out.push_back(all.substr(from));
        return out;
    }
    // Runs one polling pass directly and returns what the page saw during it, both getter reads
    // and answers. Answers that depend on the network worker can arrive later and need a pumped
    // wait on calls().
    Strings tick() {
        clearCalls();
        screen->htmlPoolingTimer();
        return calls();
    }
    // The page records a read as "get " and the getter's name; cutting four characters turns "get
    // Exit" into "Exit". Other calls are left out and the order is kept.
    static Strings getters(const Strings& record) {
        Strings out;
        for (const std::string& c : record)
            if (c.rfind("get ", 0) == 0) out.push_back(c.substr(4));
        return out;
    }
    // Compares the whole text, arguments and parentheses included, so a call with other arguments
    // does not match.
    static bool has(const Strings& record, const std::string& call) {
        return std::find(record.begin(), record.end(), call) != record.end();
    }
    // Null when nothing is presented or when the presented controller is no alert. The pointer
    // does not own the alert, so it is asked for again after the run loop has turned.
    kit::AlertController* alert() const { return dynamic_cast<kit::AlertController*>(navigation->presentedViewController()); }

    // Declared first and therefore destroyed last, after the host whose snapshot loop writes
    // pictures into this folder.
    apptest::TempDir dir;
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    std::shared_ptr<kit::ViewController> root;
    std::shared_ptr<kit::NavigationController> navigation;
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<TestBrowser> screen;
};

// The reads of a tick that finds no request. CloseNATT is listed twice because it is read in the
// main run and again in the device block, which begins at DeviceUUID. A served request shortens
// this list.
const Strings kCloudChain = {"DisplaySpinner",     "DisplayAlert",       "ButtonStatus",       "SearchDeviceStatus",
                             "SearchDeviceSetting", "InternetDeviceMac", "CloudRegisterStatus", "CloudLoginStatus",
                             "SettingStatus",       "WaitingLoginStatus", "FinishStatus",       "Snapshot",
                             "CloseNATT",           "DeviceUUID",         "DeviceCGI",          "CloseNATT",
                             "WebAction"};

// With nothing raised, a tick runs through its whole chain, which makes the full order visible.
// Later steps raise several requests together to show where the chain breaks off.
TEST_F(WebBridgeTest, EachPageTypeReadsItsGettersInOrder) {
    struct Case {
        int type;
        bool local;
        Strings getters;
    } cases[] = {
        {0, false, {"Exit"}},
        {11, false, {"CheckAgree"}},
        {1, false, {"LoadFile", "DisplaySpinner"}},
        {1, true, {"LoadFile", "DisplaySpinner", "AdvancedExit", "AdvancedTitle", "MobileSystemTime"}},
        {3, false, kCloudChain},
        {5, false, kCloudChain},
        {6, false, kCloudChain},
        {8, false, kCloudChain},
        {9, false, kCloudChain},
        {12, false, kCloudChain},
        {2, false, {}},
        {10, false, {}},
    };
    for (const Case& c : cases) {
        open(c.type, c.local);
        EXPECT_EQ(getters(tick()), c.getters) << "type " << c.type << (c.local ? " local" : "");
        // The screen is popped so the next type again starts from the root controller.
        navigation->popViewController(false);
    }

    // The first tick hides the overlay of the page load once.
    open(3);
    // Earlier screens may already have hidden an overlay, so the check counts from here and not
    // from zero.
    const int hides = host->overlayHides;
    // The empty viewDidLoad() leaves out the page load that would set these flags, so the test
    // puts the screen into that state itself.
    screen->loadFirstPage = screen->spinnerShow = true;
    tick();
    EXPECT_FALSE(screen->loadFirstPage);
    EXPECT_FALSE(screen->spinnerShow);
    EXPECT_EQ(host->overlayHides, hides + 1);
    tick();
    EXPECT_EQ(host->overlayHides, hides + 1);

    // A spinner goes straight to the device block; several requests are served over several ticks.
    raise("DisplaySpinner", "yes&Scanning");
    raise("ButtonStatus", "Save\tsave");
    raise("CloudRegisterStatus", "yes");
    Strings record = tick();
    // The spinner request skips from DisplaySpinner to DeviceUUID, so ButtonStatus and
    // CloudRegisterStatus are not even read and wait for later ticks.
    EXPECT_EQ(getters(record), (Strings{"DisplaySpinner", "DeviceUUID", "DeviceCGI", "CloseNATT", "WebAction"}));
    EXPECT_TRUE(has(record, "VistamoorSetDisplaySpinner()"));
    EXPECT_EQ(host->overlays.back(), 7);
    EXPECT_TRUE(screen->spinnerShow);
    record = tick();
    // A served button request jumps straight to WebAction, without the device block that follows a
    // spinner.
    EXPECT_EQ(getters(record), (Strings{"DisplaySpinner", "DisplayAlert", "ButtonStatus", "WebAction"}));
    EXPECT_TRUE(has(record, "VistamoorSetButtonStatus()"));
    record = tick();
    EXPECT_TRUE(has(record, "VistamoorSetCloudRegisterStatus()"));
    // CloudRegisterStatus is the seventh getter of the chain, and WebAction is still read after
    // it, which makes eight.
    EXPECT_EQ(getters(record).size(), 8u) << "the chain stops at the request served";
    raise("DisplaySpinner", "no");
    tick();
    EXPECT_FALSE(screen->spinnerShow);
}

// For each request the page should get an acknowledgement first and then, where there is one, the
// failure result. A request that was served must also be empty again.
TEST_F(WebBridgeTest, SetUpRequestsAreAnsweredAsFailures) {
    open(5);
    struct Case {
        const char* name;
        std::string text;
        Strings expected;
    } cases[] = {
        {"SearchDeviceStatus", "SearchDevice=yes",
         {"VistamoorSetSearchDeviceStatus()", "VistamoorSetSearchDeviceResult()"}},
        {"SearchDeviceStatus", "SearchDevice=no", {"VistamoorSetSearchDeviceStatus()"}},
        {"SearchDeviceSetting", "7&C&1.2.3.4", {"VistamoorSetSearchDeviceSetting()", "VistamoorSetSearchDeviceSettingResult(7\t-999\t)"}},
        {"InternetDeviceMac", "x&MAC=0011&Key=k", {"VistamoorSetInternetDeviceMac()", "VistamoorSetInternetDeviceConnectStatus(2\t-1\t)"}},
        {"DeviceUUID", "6&uuid-1", {"VistamoorSetDeviceUUID()", "VistamoorSetInternetDeviceConnectStatus(6\t-1\t)"}},
        {"DeviceCGI", "7&AAAA&x&it's\\cb&uuid", {"VistamoorSetDeviceCGI()", "VistamoorSetInternetDeviceConnectStatus(7\t-1\t\tit's\\cb)"}},
        {"CloseNATT", "yes", {"VistamoorSetCloseNATT()"}},
    };
    for (const Case& c : cases) {
        raise(c.name, c.text);
        tick();
        // A request that runs the network worker is answered after the tick.
        Strings answers;
        // The answers are rebuilt from the whole record on each round, so the last round leaves
        // the list that is compared. Waiting for the worker as well as for the count lets a
        // surplus answer show up as a difference.
        testsupport::pumpUntil([&] {
            answers.clear();
            for (const std::string& call : calls())
                if (call.rfind("get ", 0) != 0) answers.push_back(call);
            return answers.size() >= c.expected.size() && !screen->networkRunPending();
        });
        EXPECT_EQ(answers, c.expected) << c.name << " " << c.text;
        EXPECT_EQ(screen->js("requests['" + std::string(c.name) + "']"), "") << c.name;
    }
}

TEST_F(WebBridgeTest, WebActions) {
    // CloseApp ends the program, so an application with its own exit handler records the status
    // and the test goes on.
    struct RecordingApp final : kit::ApplicationDelegate {};
    RecordingApp appDelegate;
    kit::Application application(appDelegate);
    std::vector<int> exits;
    application.setExitHandler([&](int status) { exits.push_back(status); });

    open(5);
    raise("WebAction", "action=CloseApp&SwitchAdHoc");
    tick();
    // SwitchAdHoc is stored as start-up action 1 before the exit, so that the next start can find
    // it.
    EXPECT_EQ(host->settings.startupAction, 1);
    EXPECT_EQ(host->settingsWrites, 1);
    EXPECT_EQ(exits, (std::vector<int>{0}));
    EXPECT_EQ(screen->js("requests.WebAction"), "");

    host->settings.startupAction = 3;
    raise("WebAction", "action=CloseApp");
    tick();
    EXPECT_EQ(exits.size(), 1u) << "a pending Wi-Fi set-up keeps the program running";

    // The text behind the action name is kept whole, ampersand, quotes and backslash included, and
    // is not split into fields.
    raise("WebAction", "action=DirectToNuzoWizard&ssid=it's \"home\"&pw=a\\b");
    tick();
    EXPECT_EQ(host->settings.startupAction, 3);
    EXPECT_EQ(kit::Keychain::shared().get("wifisetupqrcode"), "ssid=it's \"home\"&pw=a\\b");
    // handleWizard3() is called directly and not through tick(), so the record has to be cleared
    // by hand.
    clearCalls();
    screen->handleWizard3();
    EXPECT_EQ(screen->js("IpcamWiFiData"), "ssid=it's \"home\"&pw=a\\b");
    EXPECT_EQ(screen->js("SetConnIpcamWiFiFlag"), "true");
    EXPECT_TRUE(has(calls(), "iOSContinueSetConnIpcamWiFi()"));
    // The stored text is removed once the page has it, so it is handed over a single time.
    EXPECT_FALSE(kit::Keychain::shared().get("wifisetupqrcode"));

    raise("WebAction", "action=DirectToNuzoWizard&data");
    tick();
    // This name begins with the name of the storing action, so the bridge must tell the two apart;
    // Off clears both the start-up action and the stored text.
    raise("WebAction", "action=DirectToNuzoWizardOff");
    tick();
    EXPECT_EQ(host->settings.startupAction, 0);
    EXPECT_FALSE(kit::Keychain::shared().get("wifisetupqrcode"));

    // One action carries three settings: SwitchInternet gives start-up action 2, the address goes
    // to wizardMac, and UseWireless gives mode 2.
    raise("WebAction", "action=SaveWifiStatus&SwitchInternet&00:11:22:33:44:55&UseWireless");
    tick();
    EXPECT_EQ(host->settings.startupAction, 2);
    EXPECT_EQ(host->settings.wizardMac, "00:11:22:33:44:55");
    EXPECT_EQ(host->settings.wizardMode, 2);

    host->cloud.password = "old";
    // A password equal to the stored one must not cause a write, so the count is taken before both
    // attempts.
    const int writes = host->cloudWrites;
    raise("WebAction", "action=ChangeCloudPwd&old");
    tick();
    EXPECT_EQ(host->cloudWrites, writes);
    raise("WebAction", "action=ChangeCloudPwd&new");
    tick();
    EXPECT_EQ(host->cloud.password, "new");
    EXPECT_EQ(host->cloudWrites, writes + 1);

    raise("WebAction", "action=OpenQRCodeScan");
    tick();
    EXPECT_EQ(host->scannerOpens, 1);

    // Sync with Back closes the settings form only on a sharing page.
    auto detail = std::make_shared<RecordingDetail>();
    // Both screens share one detail form, so two syncs against a single entry in closes show that
    // one of the two types left it open.
    for (int type : {5, 9}) {
        open(type);
        screen->detailController = detail;
        raise("WebAction", "action=Sync&Back");
        tick();
    }
    EXPECT_EQ(host->syncs, 2);
    EXPECT_EQ(detail->closes, (std::vector<bool>{true}));
}

TEST_F(WebBridgeTest, ALoginSwitchesTheAccountWithoutLoggingItsPassword) {
    // Capturing starts before the account is set and the screen opens, so log lines from the whole
    // login are covered.
    compat::LogCapture log;
    host->cloud.account = "ann";
    host->cloud.password = "pw-ann";
    host->cloud.linked = host->cloud.logined = true;
    open(3);
    // The timer has to be running here, or the later check that the login stopped it would prove
    // nothing.
    screen->startPoolingTimer();
    raise("CloudLoginStatus", "Status=yes&UserName=bob&Password=s3cr'et\"&NickName=Bob");
    screen->htmlPoolingTimer();
    EXPECT_EQ(host->cloud.curAccount, "bob");
    EXPECT_EQ(host->cloud.curPassword, "s3cr'et\"");
    EXPECT_EQ(host->cloud.nickName, "Bob");
    EXPECT_EQ(host->cloudWrites, 1);
    EXPECT_EQ(host->accountSwitches, (std::vector<bool>{true}));
    EXPECT_FALSE(screen->bPoolingTimerRun) << "the login page is done";
    // The part before the apostrophe is searched for, so the password would be found even if it
    // had been logged in an escaped form.
    EXPECT_FALSE(log.contains("s3cr"));

    // The wizard takes a login only while logged out, and switches without the overlay.
    open(5);
    raise("CloudLoginStatus", "Status=yes&UserName=carl");
    tick();
    // The account is still logged in, so the count stays at the one switch made by the login page.
    EXPECT_EQ(host->accountSwitches.size(), 1u);
    host->cloud.logined = host->cloud.linked = false;
    host->cloud.account.reset();
    raise("CloudLoginStatus", "Status=yes&UserName=carl");
    tick();
    EXPECT_EQ(host->cloud.account, "carl");
    EXPECT_EQ(host->accountSwitches, (std::vector<bool>{true, false}));
}

TEST_F(WebBridgeTest, AlertsOfOneToFourButtonsCallThePageBack) {
    open(3);
    // For two buttons the request reads Question?, a tab, B0&B1, a tab, cb'0&cb'1. Titles and
    // callback names are matched by position, and the apostrophe checks the escaping on the way
    // back.
    for (int count = 1; count <= 4; ++count) {
        std::string titles, names;
        for (int i = 0; i < count; ++i) {
            titles += (i ? "&" : "") + std::string("B") + std::to_string(i);
            names += (i ? "&" : "") + std::string("cb'") + std::to_string(i);
        }
        raise("DisplayAlert", "Question?\t" + titles + "\t" + names);
        EXPECT_TRUE(has(tick(), "VistamoorSetDisplayAlert()"));
        ASSERT_TRUE(alert()) << count;
        ASSERT_EQ(alert()->actions().size(), size_t(count));
        EXPECT_EQ(alert()->message(), "Question?");
        // The last button gets the cancel style, even when it is the only one.
        EXPECT_EQ(alert()->actions().back()->style(), kit::AlertAction::Style::Cancel);
        EXPECT_TRUE(screen->bWebAlertShow);
        const int pressed = count - 1;
        // Drops the acknowledgement, so the record compared below holds nothing but the button's
        // callback.
        clearCalls();
        ASSERT_TRUE(alert()->chooseAction("B" + std::to_string(pressed)));
        // The dismissal finishes on the run loop, so the alert is still presented right after the
        // choice.
        ASSERT_TRUE(testsupport::pumpUntil([&] { return !alert(); }));
        EXPECT_EQ(calls(), (Strings{"VistamoorAlertButton(cb'" + std::to_string(pressed) + ")"})) << count;
        EXPECT_FALSE(screen->bWebAlertShow);
    }

    // Five buttons: nothing shows and the request stays.
    raise("DisplayAlert", "Q\tA&B&C&D&E\ta&b&c&d&e");
    tick();
    EXPECT_FALSE(alert());
    EXPECT_NE(screen->js("requests.DisplayAlert"), "");

    // A new alert while one shows: dismissed in one tick, the new one in the next.
    raise("DisplayAlert", "First");
    tick();
    ASSERT_TRUE(alert());
    // A request without tabs is a bare message and still gets one button, so the user can close
    // it.
    EXPECT_EQ(alert()->actions().size(), 1u);
    raise("DisplayAlert", "Second\tOK\tok");
    // This tick dismisses the first alert and leaves the second request in the page's store, where
    // the tick after the dismissal finds it.
    tick();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !alert(); }));
    EXPECT_FALSE(screen->bWebAlertShow);
    tick();
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->message(), "Second");
}

TEST_F(WebBridgeTest, SnapshotPicturesFromTheCameraReachThePageInChunks) {
    apptest::TempDir pictures;
    const std::string picture = pictures / "picture.jpg";
    // Produces one real JPEG frame of 160 by 120 pixels, so the test needs ffmpeg on the path.
    ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -f lavfi -i testsrc=s=160x120 -frames:v 1 '" + picture + "'").c_str()), 0);
    const std::string jpeg = apptest::readFile(picture);
    testsupport::DevSim sim(R"({"http": {"routes": [{"path": "/cgi-bin/guest/Video.cgi", "content_type": "image/jpeg",
                                                     "body_file": "picture.jpg"}]}})",
                            {{"picture.jpg", jpeg}});
    ASSERT_TRUE(sim.ok()) << sim.error();

    open(5);
    raise("Snapshot", "yes&127.0.0.1&" + std::to_string(sim.port()) + "&admin&it's");
    EXPECT_TRUE(has(tick(), "VistamoorSetSnapshot()"));
    // The dollar sign ends the last chunk and is no Base64 character, so "$)" means that one
    // picture has arrived completely.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return screen->js("calls.join('').indexOf('$)') >= 0") == "true"; }))
        << sim.log();
    const Strings record = calls();
    std::string text, refreshed;
    size_t chunks = 0;
    for (const std::string& c : record) {
        if (c.rfind("VistamoorRefreshSnapshot(", 0) == 0 && refreshed.empty()) refreshed = c;
        // The loop may already have sent further pictures, so collecting ends at the first dollar
        // sign and other calls are passed over.
        if (c.rfind("VistamoorBase64Image(", 0) != 0 || text.find('$') != std::string::npos) continue;
        // "VistamoorBase64Image(" has 21 characters; with the closing parenthesis, 22 are not part
        // of the chunk.
        const std::string chunk = c.substr(21, c.size() - 22);
        if (chunk.back() != '$') {
            EXPECT_EQ(chunk.size(), 256u);
        }
        text += chunk;
        ++chunks;
    }
    const std::string file = host->snapshotFile();
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(refreshed, "VistamoorRefreshSnapshot(" + (fs::path(host->folder) / file).string() + ")");
    const std::string expected = "data:image/jpeg;base64," + compat::base64Encode(jpeg) + "$";
    EXPECT_EQ(text, expected);
    // The dollar sign is not counted, and the rest is divided by 256 and rounded up: 600
    // characters make 3 chunks, and 512 make 2, the second then being 257 long with its end mark.
    EXPECT_EQ(chunks, (expected.size() - 1 + 255) / 256);

    clearCalls();
    raise("Snapshot", "no");
    tick();
    // The request only asks the loop to stop; the page is told after the loop has ended and been
    // joined, so the call arrives after the tick.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return has(calls(), "VistamoorSnapshotStop()"); }));
    EXPECT_FALSE(host->isSnapshotRunning());
    raise("Snapshot", "no");
    EXPECT_TRUE(has(tick(), "VistamoorSnapshotStop()")) << "no loop: the page is told at once";

    // A recorder picture names its channel; a picture that cannot be read ends empty.
    clearCalls();
    // The channel 3 is taken from the file name and put before the path. Even with no file to
    // read, the page gets the data prefix and the end mark, so its picture is closed off.
    screen->updateSnapshotImageDVR("snapshot_3-missing.jpg");
    EXPECT_EQ(calls(), (Strings{"VistamoorRefreshSnapshotDVR(3|" + host->folder + "/snapshot_3-missing.jpg)",
                                "VistamoorBase64Image(data:image/jpeg;base64,$)"}));
}

TEST_F(WebBridgeTest, TextsWithQuotesBackslashesAndLineFeedsArriveIntact) {
    open(12);
    const std::string text = "it's \"odd\" \\ path\nnext line";
    clearCalls();
    screen->writeScanResult(text);
    screen->writeScanResult("id=1&MAC=" + text);
    screen->writeScanResult("id=1&name=x");
    // Three writes give two calls: a plain text is sent whole, a text with MAC= sends just what
    // follows it, and fields without a MAC send nothing.
    EXPECT_EQ(calls(), (Strings{"VistamoorSetQRCodeVal(" + text + ")", "VistamoorSetQRCodeVal(" + text + ")"}));
    EXPECT_TRUE(screen->onQRCodeReturn("plain"));
    EXPECT_EQ(calls().back(), "VistamoorSetQRCodeVal(plain)");
}

TEST_F(WebBridgeTest, SynchronousReadsLetThePageRunAndATickNeverNests) {
    open(3);
    // The page counts its own timer in pageTicks, which grows only if the engine lets the page run
    // between the program's reads.
    const int before = std::stoi(screen->js("pageTicks"));
    for (int i = 0; i < 10; ++i) tick();
    // A getter that keeps the page busy while the program's timer fires meanwhile.
    screen->js("VistamoorGetDisplaySpinner = function () { calls.push('get DisplaySpinner');"
               " var end = Date.now() + 400; while (Date.now() < end) {} return ''; }; 1");
    // The replaced getter blocks for 400 ms and returns an empty text, so no request is found and
    // the full chain is still expected.
    clearCalls();
    screen->startPoolingTimer();
    screen->htmlPoolingTimer();
    // The timer stops before the record is read, because that read also lets the run loop turn and
    // a further tick would add its getters.
    screen->stopPoolingTimer();
    EXPECT_EQ(getters(calls()), kCloudChain) << "the timer's ticks during the tick's own reads did nothing";
    EXPECT_GT(std::stoi(screen->js("pageTicks")), before) << "the page's own timer ran meanwhile";
}

TEST_F(WebBridgeTest, DeviceConfigurationPage) {
    open(1, true);
    // One file that exists, one that is missing and one without an extension; the last two must
    // not keep the first from being sent.
    raise("LoadFile", "mIndex.js&missing.css&noext");
    Strings record = tick();
    const std::string script = apptest::readFile(kit::resourcePath("ipcamadvance/mIndex.js"));
    ASSERT_FALSE(script.empty());
    size_t files = 0;
    for (const std::string& c : record) files += c.rfind("setJsStr(", 0) == 0 || c.rfind("setCssStr(", 0) == 0;
    EXPECT_EQ(files, 1u) << "a missing file is skipped";
    const std::string sent = screen->js("calls.filter(function (c) { return c.indexOf('setJsStr(') == 0; })[0]");
    // "setJsStr(" has 9 characters and the closing parenthesis is one more, which leaves the
    // encoded script.
    std::string base64 = sent.substr(9, sent.size() - 10);
    // The script is sent as Base64 broken into lines, so the line ends are removed before it is
    // compared with an unbroken encoding.
    EXPECT_NE(base64.find("\r\n"), std::string::npos);
    std::erase(base64, '\r');
    std::erase(base64, '\n');
    EXPECT_EQ(base64, compat::base64Encode(script));
    EXPECT_TRUE(has(record, "VistamoorSetLoadFile()"));

    raise("AdvancedExit", "no");
    tick();
    EXPECT_EQ(screen->js("requests.AdvancedExit"), "no") << "only yes is taken";
    raise("AdvancedExit", "");
    // The title is what follows the line feed. A text without one, as in the next request, is
    // acknowledged but leaves the title as it was.
    raise("AdvancedTitle", "1\nNetwork");
    EXPECT_TRUE(has(tick(), "VistamoorSetAdvancedTitle()"));
    EXPECT_EQ(screen->navigationItem().title(), "Network");
    raise("AdvancedTitle", "single");
    EXPECT_TRUE(has(tick(), "VistamoorSetAdvancedTitle()"));
    EXPECT_EQ(screen->navigationItem().title(), "Network");
    raise("MobileSystemTime", "yes");
    record = tick();
    EXPECT_EQ(std::count_if(record.begin(), record.end(),
                            [](const std::string& c) {
                                // The time changes from run to run, so the length is checked
                                // instead: the prefix has 34 characters, which leaves 20, the
                                // closing parenthesis included.
                                return c.rfind("VistamoorSetMobileSystemTime(date=", 0) == 0 && c.size() == 54;
                            }),
              1);
    EXPECT_EQ(screen->js("requests.MobileSystemTime"), "yes") << "the time request is not reset";
}

TEST_F(WebBridgeTest, SetUpResultsAndTheSynchronisationWait) {
    host->cloud.linked = true;
    open(5);
    raise("SettingStatus", "C&x&OK");
    EXPECT_TRUE(has(tick(), "VistamoorSetSettingStatus()"));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !host->cloudActions.empty(); }));
    EXPECT_EQ(host->cloudActions, (std::vector<int>{3}));

    // The timer is started so that the check below can see the request stop it.
    screen->startPoolingTimer();
    raise("SettingStatus", "N&x&OK&DHCP&2&7&10.0.0.9&80&admin&pw&00:11:22:33:44:55");
    tick();
    ASSERT_EQ(host->devices.size(), 1u);
    EXPECT_STREQ(host->devices[0].ip, "10.0.0.9");
    EXPECT_FALSE(screen->bPoolingTimerRun);

    EXPECT_EQ(screen->js("requests.SettingStatus"), "N&x&OK&DHCP&2&7&10.0.0.9&80&admin&pw&00:11:22:33:44:55")
        << "the page closes with it: no reset";
    // The request was not reset and SettingStatus is read before WaitingLoginStatus, so the next
    // tick would serve it again and never reach the wait.
    raise("SettingStatus", "");

    host->cloud.syncProcess = true;
    raise("WaitingLoginStatus", "yes");
    tick();
    ASSERT_FALSE(host->overlays.empty());
    EXPECT_EQ(host->overlays.back(), 13);
    EXPECT_TRUE(screen->spinnerShow);
    const int hides = host->overlayHides;
    // No tick is made from here on; the screen has to notice the end of the synchronisation by
    // itself while the run loop turns.
    host->cloud.syncProcess = false;
    ASSERT_TRUE(testsupport::pumpUntil([&] { return host->overlayHides > hides; }));
    EXPECT_FALSE(screen->spinnerShow);
    EXPECT_EQ(screen->js("cloudStatus"), "unknownerror");
    EXPECT_TRUE(has(calls(), "VistamoorRefreshCloudStatus()"));
}

TEST_F(WebBridgeTest, OurPagesTalkThroughTheBridge) {
    // The device configuration page takes its script and style from the program, titles itself,
    // and asks to leave from its back button.
    open(1, true, kit::resourcePath("ipcamadvance/mIndex.htm"), "typeof pending == 'object'");
    screen->js("URI = '10.0.0.9:8080'; ProjectModel = 'dvr'; 1");
    // One tick does not serve everything the page asks for, so several are made by hand for the
    // files and the title.
    for (int i = 0; i < 3; ++i) screen->htmlPoolingTimer();
    EXPECT_EQ(screen->js("document.getElementById('info') != null"), "true") << "the script from the resources ran";
    EXPECT_EQ(screen->navigationItem().title(), "Configuration");
    screen->js("document.getElementById('info').click(); 1");
    screen->htmlPoolingTimer();
    EXPECT_EQ(screen->navigationItem().title(), "Device information");
    EXPECT_NE(screen->js("document.body.textContent").find("10.0.0.9:8080"), std::string::npos);
    // Two steps back from the information view are needed before the page asks to leave.
    screen->js("VistamoorSetAdvancedBack(); VistamoorSetAdvancedBack(); 1");
    EXPECT_EQ(screen->js("pending.AdvancedExit"), "yes");
    screen->htmlPoolingTimer();
    EXPECT_EQ(screen->js("pending.AdvancedExit"), "") << "taken, and the screen leaves";

    // The cloud page signs in through the account the program keeps, and shows its state.
    open(3, false, kit::resourcePath("ZKVS/cloud/Nuzo.htm"), "typeof pending == 'object'");
    // The backslash is escaped twice, for C++ and for JavaScript, so the field holds pa'ss\word
    // with a single one.
    screen->js("document.getElementById('user').value = 'dora@example.org';"
               "document.getElementById('password').value = \"pa'ss\\\\word\"; signIn(); 1");
    screen->htmlPoolingTimer();
    EXPECT_EQ(host->cloud.account, "dora@example.org");
    EXPECT_EQ(host->cloud.password, "pa'ss\\word");
    EXPECT_EQ(host->cloud.nickName, "dora");
    EXPECT_EQ(host->accountSwitches, (std::vector<bool>{true}));

    // The wizard: a LAN search with its spinner, the failure answer, an alert and the toolbar.
    open(5, false, kit::resourcePath("ZKVS/cloud/Nuzo.htm"), "typeof pending == 'object'");
    screen->js("loginWithWizard = 'yes'; follow(); document.getElementById('search').click(); 1");
    for (int i = 0; i < 4; ++i) screen->htmlPoolingTimer();
    // The whole list is searched because other overlays may have been shown before or after the
    // scan.
    EXPECT_NE(std::find(host->overlays.begin(), host->overlays.end(), 7), host->overlays.end())
        << "the search shows the scanning overlay";
    // The failure comes from the worker, the page then raises its alert, and another tick has to
    // show it, so ticks and short waits alternate. With 100 rounds of at most 20 ms, the waits add
    // up to about two seconds.
    for (int i = 0; i < 100 && !alert(); ++i) {
        screen->htmlPoolingTimer();
        testsupport::pumpUntil([&] { return alert() != nullptr; }, std::chrono::milliseconds(20));
    }
    EXPECT_EQ(screen->js("document.getElementById('step2').style.display"), "block");
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->message(), "No device was found on this network.");
    EXPECT_FALSE(screen->spinnerShow);
}

}  // namespace
