// The set-up pages' tunnels, device requests and camera Wi-Fi set-up with the real web engine:
// tunnels through the tunnel library against tools/natsim, device requests against
// tools/devsim, the QR picture read back by zbarimg, and the Wi-Fi connect to a simulated camera
// that is the client's gateway in a pair of network namespaces.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "NATT-Lib/NATT.h"
#include "app/AddrItem.h"
#include "app/AppCloudInfo.h"
#include "app/DeviceSession.h"
#include "app/NATTLibrary.h"
#include "cloud/BrowserHost.h"
#include "cloud/BrowserViewController.h"
#include "cloud/WebTunnelRequests.h"
#include "compat/Base64.h"
#include "device/CGICommand.h"
#include "device/CGIParseUtil.h"
#include "kit/Keychain.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/WebView.h"
#include "kit/Window.h"
#include "lan_namespaces.h"
#include "tests/app/app_test_support.h"
#include "tests/app/session_support.h"
#include "tests/support/DevSim.h"
#include "tests/support/Xvfb.h"
#include "tools/natsim/NatSim.h"

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// ---- Pure rules

TEST(WebTunnelRules, TunnelRequestsAndTheirFailureCodes) {
    // Each row is the text as the page raises it, then the three values expected. Names match in
    // either case, the MAC value gains the prefix "MAC", and a name without a value stays nullopt
    // instead of becoming empty. The last row's captcha of 20 digits comes back as its first 15.
    struct Case {
        const char* text;
        std::optional<std::string> host, key, captcha;
    } cases[] = {
        {"p&MAC=0011AABB&Key=k1&Captcha=c1", "MAC0011AABB", "k1", "c1"},
        {"p&mac=0011&KEY=k=2", "MAC0011", "k=2", std::nullopt},  // a value keeps later "="
        {"MAC=0011", std::nullopt, std::nullopt, std::nullopt},  // field 0 is the page's
        {"p&Captcha=12345678901234567890", std::nullopt, std::nullopt, "123456789012345"},
    };
    for (const Case& c : cases) {
        const cloud::TunnelRequest r = cloud::parseTunnelRequest(c.text);
        EXPECT_EQ(r.host, c.host) << c.text;
        EXPECT_EQ(r.key, c.key) << c.text;
        EXPECT_EQ(r.captcha, c.captcha) << c.text;
    }
    // 200 letters are more than the host field holds, and the added "MAC" counts towards the limit
    // too, so the result is exactly one below the field size.
    const auto longHost = cloud::parseTunnelRequest("p&MAC=" + std::string(200, 'A')).host;
    ASSERT_TRUE(longHost);
    EXPECT_EQ(longHost->size(), cloud::kNATTHostSize - 1) << "cut to the field";

    // Left is the tunnel library's status, right the code given to the page. 38 and -1 show that
    // different statuses can share the plain -1.
    const std::pair<int, int> codes[] = {{51, -6}, {17, -11}, {15, -5}, {38, -1}, {-1, -1}};
    for (auto [status, code] : codes) EXPECT_EQ(cloud::tunnelFailureCode(status), code) << status;
}

TEST(WebTunnelRules, DeviceRequestsSetUpDataAndPorts) {
    // Counted from 0, the fields are the command 7, the Base64 target, one that the test does not
    // look at, the callback name and the entry's uuid.
    const auto ok = cloud::parseDeviceCGIRequest("7&" + compat::base64Encode("/cgi-bin/a.cgi?x=1") + "&z&cb&uuid-1");
    EXPECT_TRUE(ok.isRequest);
    EXPECT_EQ(ok.request, "/cgi-bin/a.cgi?x=1");
    EXPECT_EQ(ok.callback, "cb");
    EXPECT_EQ(ok.uuid, "uuid-1");
    // Each of these leaves the request unset: text that is not Base64, an empty field, a missing
    // field, and "AA==", which decodes to a single zero byte.
    for (const char* bad : {"7&not base64!&z&cb&u", "7&&z&cb&u", "7", "7&AA==&z&cb&u" /* a NUL */})
        EXPECT_FALSE(cloud::parseDeviceCGIRequest(bad).request) << bad;
    // The other fields are well formed here, so it is the command 6 alone that makes this no
    // device request.
    EXPECT_FALSE(cloud::parseDeviceCGIRequest("6&" + compat::base64Encode("x") + "&z&cb&u").isRequest);

    // The key is the value of the K field, with its name in either case. For "K:a:b;K:c" the
    // answer is "c", neither "a" nor "a:b". Data without such a field gives nullopt, not an empty
    // key.
    const std::pair<const char*, std::optional<std::string>> keys[] = {
        {"S:Home;K:abc;P:x", "abc"}, {"k:ABC", "ABC"}, {"K:a:b;K:c", "c"}, {"S:Home", std::nullopt}, {"", std::nullopt}};
    for (const auto& [data, key] : keys) EXPECT_EQ(cloud::setupConfirmKey(data), key) << data;

    // Port 88 needs the third field to be absent or exactly "IP". Whatever else stands there gives
    // 80, even the lower-case "ip" and an empty field after a trailing "&".
    const std::pair<const char*, const char*> ports[] = {
        {"20&data&IP", "88"}, {"20&data", "88"}, {"20&data&ip", "80"}, {"20&data&X", "80"}, {"20&data&", "80"}};
    for (const auto& [text, port] : ports) EXPECT_EQ(cloud::wifiConnectPort(text), port) << text;
}

// ---- The screen with the real web engine

struct TunnelHost final : cloud::BrowserHost {
    AppCloudInfo cloud;
    // Not owned: it points at the fixture's session, and null is allowed because
    // droppedWebNATTID() then answers an empty string.
    DeviceSession* session = nullptr;
    std::vector<std::shared_ptr<AddrItem>> entries;
    bool noGateway = false;  // else the real one of the calling thread's namespace
    bool liveViewUp = false;
    std::string tempFolder;
    // These vectors record what the screen asks of its host, in order, so that a test can compare
    // whole sequences and notice a call too many.
    std::vector<int> overlays, cloudActions;
    std::vector<bool> busy;
    std::vector<double> brightness;
    CurrentNotification notification;

    AppCloudInfo* cloudInfo() override { return &cloud; }
    bool isCloudAvailable() override { return true; }
    bool isPad() override { return false; }
    void showActivityView(int kind) override { overlays.push_back(kind); }
    void setIsNetworkBusy(bool b) override { busy.push_back(b); }
    void doCloudAction(int action) override { cloudActions.push_back(action); }
    void setScreenBrightness(double level) override { brightness.push_back(level); }
    // Differs from the full level 1.0, so the brightness test can tell a restored level from a
    // raised one.
    double screenLight() override { return 0.25; }
    std::string backupTempPath() override { return tempFolder; }
    std::string droppedWebNATTID() override { return session ? session->droppedWebNATTID() : std::string(); }
    DeviceSession* deviceSession() override { return session; }
    // The first entry with the uuid wins. An unknown uuid gives null, which the page sees as a -1
    // answer.
    std::shared_ptr<AddrItem> addrItemFromUUID(const std::string& uuid) override {
        for (const auto& e : entries)
            if (e->uuid() == uuid) return e;
        return nullptr;
    }
    std::optional<std::array<uint8_t, 4>> wifiGateway() override {
        return noGateway ? std::nullopt : BrowserHost::wifiGateway();
    }
    // False makes the access-point query (162) end at once with -999. True leaves it open until
    // finishGetSSIDCGIThread() brings the result.
    bool askLiveViewForAccessPoint() override { return liveViewUp; }
    CurrentNotification currentNotification() override { return notification; }
};

// The real screen with its page replaced: openPage() supplies the web view, and the fixture calls
// htmlPoolingTimer() itself, so a test decides when a raised request is picked up.
class TestBrowser final : public cloud::BrowserViewController {
public:
    using BrowserViewController::BrowserViewController;
    using BrowserViewController::stopPoolingTimer;
    // Left empty so that the base class does not build its own view here. openPage() creates the
    // web view instead.
    void viewDidLoad() override {}
    // Puts a new web view on the screen and returns true once the script `ready` evaluates to
    // true. It returns false when that does not happen within pumpUntil's wait.
    bool openPage(const std::string& file = "pages/bridge.html", const std::string& ready = "typeof requests == 'object'") {
        kit::WebViewSettings settings;
        settings.allowFileAccessFromFileURLs = true;
        myWebView = std::make_shared<kit::WebView>(settings);
        view()->addSubview(myWebView);
        kit::WebRequest request;
        request.url = "file://" + fs::absolute(file).string();
        myWebView->load(request);
        // Loading runs asynchronously, so the loop is pumped until the page's own script has
        // defined what the tests use.
        if (!testsupport::pumpUntil([&] { return js(ready) == "true"; })) return false;
        // The answers of this part that the shared test page does not keep.
        if (file != "pages/bridge.html") return true;
        // Adds recorders for two more functions, which log through the page's note() like the
        // others. The trailing 1 gives the script a plain value to return.
        js("['WebComObject_GetParameter', 'QRCodeWiFiAddOk'].forEach(function (n) {"
           "  window[n] = function () { note(n, arguments); }; }); 1");
        return true;
    }
    std::string js(const std::string& script) { return myWebView->evaluateJavaScriptSync(script).value_or("<none>"); }
};

// Runs the screen against a test page. raise() leaves a request in the page's `requests`, a tick
// of htmlPoolingTimer() lets the screen take it up, and the screen answers by calling page
// functions, which the page records in `calls`. ask() does the whole round and returns the
// recorded answer as text.
class WebTunnelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testsupport::sharedXvfb().ok());
        // A skip here leaves the window and the screen null, which is why the destructor tests
        // both.
        if (!kit::WebView::available()) GTEST_SKIP() << "this build has no web engine";
        // The keychain lives inside the test's own temporary folder, so a stored password starts
        // out absent and the search for its plain text also covers the keychain's file.
        kit::Keychain::setSharedFolder(dir / "keychain");
        fs::create_directories(dir / "temp");
        host->tempFolder = dir / "temp";
        host->session = &session;
        // Both hosts get the same account. The quote in the password shows up any place that would
        // need escaping.
        host->cloud.account = "dora@example.org";
        host->cloud.password = "pa'ss";
        sessionHost->account = "dora@example.org";
        sessionHost->password = "pa'ss";
        root = std::make_shared<kit::ViewController>();
        navigation = std::make_shared<kit::NavigationController>(root);
        window = kit::make<kit::Window>();
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        screen = std::make_shared<TestBrowser>(host);
        screen->viewType = cloud::BrowserViewController::kWizard;
        screen->initStatus();
        navigation->pushViewController(screen, false);
        ASSERT_TRUE(screen->openPage());
    }
    // Takes things down while the members still exist: polling stops first, the window lets go of
    // its controllers, the screen is released, and the main loop runs what is already queued. The
    // last step waits for the session's workers, since the session and its hosts are destroyed
    // right after this body. The screen may already be null when a derived TearDown() has released
    // it.
    ~WebTunnelTest() override {
        if (screen) {
            screen->stopPoolingTimer();
            screen->clearResource();
        }
        if (window) window->setRootViewController(nullptr);
        screen.reset();
        kit::RunLoop::main().runUntilIdle();
        while (session.runningWorkers() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // The text travels as Base64 and is decoded by atob() in the page, so quotes, backslashes and
    // line feeds need no escaping in the script. The name is pasted in as it is and must not
    // contain a quote.
    void raise(const std::string& name, const std::string& text) {
        screen->js("requests['" + name + "'] = atob('" + compat::base64Encode(text) + "'); 1");
    }
    // Returns the page's recorded calls in order, without the entries that start with "get ". They
    // are joined with the character U+0001, because the arguments themselves contain tabs and line
    // feeds.
    Strings calls() {
        const std::string all = screen->js("calls.filter(function (c) { return c.indexOf('get ') != 0; }).join('\\u0001')");
        Strings out;
        // An empty join means no calls. Without this return the split below would report one empty
        // call.
        if (all.empty()) return out;
        size_t from = 0;
        // Cuts at each separator: for "a", U+0001, "b" the loop adds "a" and moves on to index 2,
        // and the line after it adds the rest, "b".
        for (size_t at; (at = all.find('\x01', from)) != std::string::npos; from = at + 1)
            out.push_back(all.substr(from, at - from));
        out.push_back(all.substr(from));
        return out;
    }
    // Ticks until the page received a call starting with `prefix`; answers it.
    std::string answer(const std::string& prefix) {
        // Bounded in real time: a device that stays silent is given up on by the request engine
        // after its own retry.
        std::string found;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (found.empty() && std::chrono::steady_clock::now() < deadline) {
            kit::RunLoop::main().runUntilIdle();
            // The loop was emptied first, so results handed back by workers are delivered before
            // this tick takes up the next request.
            screen->htmlPoolingTimer();
            // The scan does not stop at the first match, so the latest matching call is the one
            // returned.
            for (const std::string& c : calls())
                if (c.rfind(prefix, 0) == 0) found = c;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Empty when the deadline passed without a match, which makes the caller's comparison
        // fail.
        return found;
    }
    // One request raised and answered; the page's record starts afresh.
    std::string ask(const std::string& name, const std::string& text, const std::string& prefix) {
        // Without this, answer() would at once find the call that an earlier request with the same
        // prefix left behind.
        screen->js("calls = []; 1");
        raise(name, text);
        return answer(prefix);
    }
    // The form in which the page records a call: the function's name, then its argument in
    // parentheses. The fields inside are separated by tabs.
    static std::string connectStatus(const std::string& fields) { return "VistamoorSetInternetDeviceConnectStatus(" + fields + ")"; }
    static std::string settingResult(const std::string& fields) { return "VistamoorSetSearchDeviceSettingResult(" + fields + ")"; }

    // Declared first and therefore destroyed last, after everything that may still use files in
    // it.
    apptest::TempDir dir;
    std::shared_ptr<TunnelHost> host = std::make_shared<TunnelHost>();
    std::shared_ptr<testsupport::TestHost> sessionHost = std::make_shared<testsupport::TestHost>();
    std::shared_ptr<NATTLibrary> tunnel = std::make_shared<NATTLibrary>();
    // Must stay below sessionHost and tunnel: members are initialised in the order of declaration,
    // and the session is built from both.
    DeviceSession session{sessionHost, tunnel};
    std::shared_ptr<kit::ViewController> root;
    std::shared_ptr<kit::NavigationController> navigation;
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<TestBrowser> screen;
};

// ---- Tunnels against the simulated cloud, relay and device

class WebTunnelNatTest : public WebTunnelTest {
protected:
    void SetUp() override {
        WebTunnelTest::SetUp();
        // GTEST_SKIP in the base SetUp() only returns from that function, so the skip has to be
        // checked again before the library is set up.
        if (IsSkipped()) return;
        ASSERT_TRUE(sim.ready());
        // The simulator's test authority becomes the library's trust anchor, and cloud address and
        // ports are pointed at the simulator, all before initLib().
        const std::string anchor = natsim::readFile(natsim::testPki() + "/ca.pem");
        ASSERT_EQ(NATT_SetTrustAnchor(anchor.c_str()), 1);
        const std::string cloud = sim.address();
        const char* hosts[] = {cloud.c_str()};
        NATT_SetCloudHosts(hosts, 1);
        NATT_SetServicePorts(443, sim.udpPort);
        ASSERT_EQ(tunnel->initLib(0, nullptr), 1);
        tunnel->setResolverMode(1);
    }
    // The page's tunnel is closed and the screen released while the library is still up. The
    // library is shut down last.
    void TearDown() override {
        if (screen) screen->closeNATTConnect();
        screen.reset();
        NATT_DeInitLib();
    }
    natsim::NatSim sim;
};

TEST_F(WebTunnelNatTest, ANewDeviceIsReachedByRelayAndItsDropTellsThePage) {
    // The device's RTSP port is the simulator's own service.
    sim.device("MAC00112233AABB", "{\"ports\": {\"554\": " + std::to_string(sim.httpPort) + "}}");
    const std::string ok = ask("InternetDeviceMac", "page&MAC=00112233AABB&Key=k-1&Captcha=c-1",
                               "VistamoorSetInternetDeviceConnectStatus");
    // The port is read from the library itself, so the answer is checked against the tunnel that
    // really exists. The page must be told "2", 0 and that port.
    const int port = NATT_GetLocalPort("MAC00112233AABB");
    ASSERT_GT(port, 0);
    EXPECT_EQ(ok, connectStatus("2\t0\t" + std::to_string(port) + "\t"));
    EXPECT_EQ(screen->getValidNATTHost(), "MAC00112233AABB");
    EXPECT_TRUE(sim.waitFor(natsim::named("challenge", {{"path", "relay"}, {"ok", "1"}})));
    // Exactly one change to busy and one back, so the indicator is not left on.
    EXPECT_EQ(host->busy, (std::vector<bool>{true, false}));
    const int fd = testsupport::connectLoopback(port);
    EXPECT_NE(testsupport::converse(fd, "GET /fresh HTTP/1.0\r\n\r\n").find("hello /fresh"), std::string::npos)
        << "the local port reaches the device";
    ::close(fd);

    // A drop of another tunnel changes nothing; the page's own is closed and the page told.
    screen->js("calls = []; 1");
    session.setDroppedWebNATTID("MACother");
    screen->onNATTDroped();
    EXPECT_TRUE(calls().empty());
    session.setDroppedWebNATTID("MAC00112233AABB");
    screen->onNATTDroped();
    EXPECT_EQ(calls(), Strings{"WebComObject_GetParameter(3\t0\t)"});
    EXPECT_FALSE(screen->getValidNATTHost());
    // The library answers -1 for a host without a tunnel. The test pumps for it because closing
    // need not be finished when onNATTDroped() returns.
    EXPECT_TRUE(testsupport::pumpUntil([] { return NATT_GetLocalPort("MAC00112233AABB") == -1; }));

    // A refused registration code: the page's code -11, no tunnel kept; the code of the request
    // before is reused when the page sends none.
    sim.device("MACBADCODE", "{\"lookup\": \"captcha\"}");
    // -11 is the code that tunnelFailureCode() gives for status 17.
    EXPECT_EQ(ask("InternetDeviceMac", "page&MAC=BADCODE", "VistamoorSetInternetDeviceConnectStatus"),
              connectStatus("2\t-11\t"));
    EXPECT_EQ(screen->chCaptcha, "c-1");
    EXPECT_EQ(screen->chKey, "k-1");
    EXPECT_FALSE(screen->getValidNATTHost());
}

TEST_F(WebTunnelNatTest, AnEntryReachedByTunnelAnswersItsLocalPort) {
    auto item = testsupport::makeEntry(1, "127.0.0.2", sim.httpPort);
    item->setUuid("dev-web-uuid");
    item->setServerIP(sim.address());
    item->connectMethod = 3;
    sessionHost->cachedMethod = NATT_METHOD_RELAY;
    host->entries.push_back(item);
    const std::string answer = ask("DeviceUUID", "6&dev-web-uuid", "VistamoorSetInternetDeviceConnectStatus");
    const int port = NATT_GetLocalPort("dev-web-uuid");
    ASSERT_GT(port, 0);
    EXPECT_EQ(answer, connectStatus("6\t0\t127.0.0.1\t" + std::to_string(port)));
    EXPECT_EQ(screen->connectAddrItem, item);
    // Closing also lets go of the entry the screen was connected to.
    screen->closeNATTConnect();
    EXPECT_FALSE(screen->connectAddrItem);
}

// ---- Device requests and addresses against the simulated device

TEST_F(WebTunnelTest, AddressesOfEntriesAndDeviceRequestsWithTheCloudAccount) {
    const std::string reply = "say \"hi\" it's\nline2\tend\\";
    // The body in the middle is an ordinary literal with doubled escapes, because JSON must see
    // \n, \t and \" as escapes and decode them to the characters of `reply`.
    testsupport::DevSim dev(R"({"http": {"routes": [
        {"path": "/cgi-bin/user/Page.cgi", "body": )" + std::string("\"say \\\"hi\\\" it's\\nline2\\tend\\\\\"") + R"(},
        {"path": "/cgi-bin/user/Slow.cgi", "delay_ms": 1500, "body": "late"},
        {"path": "/cgi-bin/user/Gone.cgi", "close": "before_reply"}]}})");
    ASSERT_TRUE(dev.ok()) << dev.error();
    auto direct = testsupport::makeEntry(1, "127.0.0.1", dev.port());
    direct->setUuid("u-direct");
    direct->connectMethod = 1;
    auto lan = testsupport::makeEntry(0, "192.0.2.1", 80);
    lan->setUuid("u-lan");
    lan->connectMethod = 2;
    lan->isGetIPValid = true;
    lan->setLoginIpAddress("10.1.2.3");
    lan->loginPort = 8080;
    // Same connect method, but no login address is ever set for this one.
    auto lanUnknown = testsupport::makeEntry(0, "192.0.2.2", 80);
    lanUnknown->setUuid("u-lan-none");
    lanUnknown->connectMethod = 2;
    host->entries = {direct, lan, lanUnknown};

    struct Case {
        const char* text;
        std::string expected;
    } cases[] = {
        {"6&u-direct", connectStatus("6\t0\t127.0.0.1\t" + std::to_string(dev.port()))},
        {"6&u-lan", connectStatus("6\t0\t10.1.2.3\t8080")},
        {"6&nobody", connectStatus("6\t-1\t")},
        {"5&u-direct", connectStatus("6\t-1\t")},
    };
    for (const Case& c : cases) EXPECT_EQ(ask("DeviceUUID", c.text, "VistamoorSetInternetDeviceConnectStatus"), c.expected) << c.text;
    screen->js("calls = []; 1");
    raise("DeviceUUID", "6&u-lan-none");
    // ask() is no use here, since it would wait out its full minute for an answer that does not
    // come. Three ticks give the screen its chance instead.
    for (int i = 0; i < 3; ++i) screen->htmlPoolingTimer();
    EXPECT_TRUE(calls().empty() || calls() == Strings{"VistamoorSetDeviceUUID()"}) << "no usable LAN address: no answer";

    // The reply arrives whole: quotes, a line feed, a TAB and a backslash.
    auto request = [](const std::string& target, const std::string& callback, const std::string& uuid) {
        return "7&" + compat::base64Encode(target) + "&x&" + callback + "&" + uuid;
    };
    // Drops requests captured earlier, so that front() below is the one sent by this call.
    dev.clearCaptured();
    EXPECT_EQ(ask("DeviceCGI", request("/cgi-bin/user/Page.cgi?a=1", "cb'1", "u-direct"), "VistamoorSetInternetDeviceConnectStatus"),
              connectStatus("7\t0\t" + reply + "\tcb'1"));
    ASSERT_TRUE(dev.waitForCaptured(1));
    const std::string sent = dev.captured().front();
    EXPECT_EQ(sent.rfind("GET /cgi-bin/user/Page.cgi?a=1 HTTP/1.1\r\n", 0), 0u) << sent;
    EXPECT_NE(sent.find("Authorization: Basic " + compat::base64Encode("dora@example.org:pa'ss")), std::string::npos)
        << "cloud devices take the cloud account";
    EXPECT_EQ(screen->connectAddrItem, direct);

    // Failures answer -1 with the callback: no entry, not Base64, no reply.
    EXPECT_EQ(ask("DeviceCGI", request("/x", "cb2", "nobody"), "VistamoorSetInternetDeviceConnectStatus"),
              connectStatus("7\t-1\t\tcb2"));
    EXPECT_FALSE(screen->connectAddrItem);
    // The uuid is known here, so the failure comes from the Base64 field alone, and the callback
    // behind it is still read.
    EXPECT_EQ(ask("DeviceCGI", "7&%%%&x&cb3&u-direct", "VistamoorSetInternetDeviceConnectStatus"),
              connectStatus("7\t-1\t\tcb3"));
    EXPECT_EQ(ask("DeviceCGI", request("/cgi-bin/user/Gone.cgi", "cb4", "u-direct"), "VistamoorSetInternetDeviceConnectStatus"),
              connectStatus("7\t-1\t\tcb4"));

    // A request while one runs is refused at once; the first still answers.
    screen->js("calls = []; 1");
    raise("DeviceCGI", request("/cgi-bin/user/Slow.cgi", "slow", "u-direct"));
    // One tick starts the slow request and returns while the device holds its reply for 1500 ms.
    // It must come before the next raise(), which writes to the same slot in the page.
    screen->htmlPoolingTimer();
    ASSERT_TRUE(screen->networkRunPending());
    raise("DeviceCGI", request("/cgi-bin/user/Page.cgi", "second", "u-direct"));
    // The status is part of the prefix, so the refusal and the late reply are told apart whichever
    // is recorded first.
    EXPECT_EQ(answer("VistamoorSetInternetDeviceConnectStatus(7\t-1"), connectStatus("7\t-1\t\tsecond"));
    EXPECT_EQ(answer("VistamoorSetInternetDeviceConnectStatus(7\t0"), connectStatus("7\t0\tlate\tslow"));
}

// Our own set-up page: its device request's reply is read back intact by the page.
TEST_F(WebTunnelTest, OurSetUpPageReadsADeviceReplyIntact) {
    const std::string reply = "a \"quoted\" it's\nsecond\tline </script>\\";
    // The body is given as Base64, so the reply needs no JSON escaping.
    testsupport::DevSim dev(R"({"http": {"routes": [{"path": "/cgi-bin/user/Page.cgi", "body_b64": ")" +
                            compat::base64Encode(reply) + R"("}]}})");
    ASSERT_TRUE(dev.ok()) << dev.error();
    auto item = testsupport::makeEntry(1, "127.0.0.1", dev.port());
    item->setUuid("u-page");
    item->connectMethod = 1;
    host->entries = {item};
    // Replaces the test page with the set-up page itself, so answers are read from that page's own
    // state and not from `calls`.
    ASSERT_TRUE(screen->openPage(kit::resourcePath("ZKVS/cloud/Nuzo.htm"), "typeof pending == 'object'"));
    screen->js("loginWithWizard = 'yes'; follow(); deviceRequest('u-page', '/cgi-bin/user/Page.cgi?q=1', 'x'); 1");
    // The reply stays undefined until the answer arrives. The tick sits inside the condition
    // because the request has to be picked up and its result delivered while waiting.
    EXPECT_TRUE(testsupport::pumpUntil([&] {
        screen->htmlPoolingTimer();
        return screen->js("tunnelState.reply === undefined") == "false";
    }));
    EXPECT_EQ(screen->js("tunnelState.reply"), reply);
    EXPECT_EQ(screen->js("document.getElementById('tunnelStatus').textContent"), "request: answered");
}

// ---- The camera Wi-Fi set-up commands

TEST_F(WebTunnelTest, QRCodeOfTheSetUpDataReadsBackAndTheKeyIsKept) {
    const std::string data = "S:Home \"net\";P:pa'ss\\x;K:conf-7";
    EXPECT_EQ(ask("SearchDeviceSetting", "14&" + data, "VistamoorSetSearchDeviceSettingResult"), settingResult("14\t0\t"));
    // The picture is written to the folder that the host's backupTempPath() names.
    const fs::path file = dir / "temp/qrcode.png";
    ASSERT_TRUE(fs::exists(file));
    std::string decoded;
    // --raw prints the decoded content without the symbol type in front. If the program does not
    // run, `decoded` stays empty and the comparison below fails.
    if (FILE* p = popen(("zbarimg -q --raw -Sbinary '" + file.string() + "' 2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) decoded.append(buffer, n);
        pclose(p);
    }
    while (!decoded.empty() && decoded.back() == '\n') decoded.pop_back();
    EXPECT_EQ(decoded, data);
    // The value of the K field is kept, because wifiCloudSyncResult() later compares it with the
    // notification's MAC.
    EXPECT_EQ(screen->confirmStr, "conf-7");

    // The picture reaches the page in chunks, the last one marked.
    std::string picture;
    bool ended = false;
    for (const std::string& c : calls()) {
        if (c.rfind("VistamoorBase64Image(", 0) != 0) continue;
        // The prefix with its opening parenthesis is 21 characters long, and 22 also takes off the
        // closing one.
        std::string chunk = c.substr(21, c.size() - 22);
        ASSERT_FALSE(ended);
        // "$" is not in the Base64 alphabet, so it cannot be mistaken for picture data. No chunk
        // may follow the marked one.
        if (!chunk.empty() && chunk.back() == '$') {
            chunk.pop_back();
            ended = true;
        }
        picture += chunk;
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(picture, "data:image/png;base64," + compat::base64Encode(testsupport::readFile(file.string())));
}

TEST_F(WebTunnelTest, PasswordInTheKeychainBrightnessAndTheAccessPointQuery) {
    // Nothing is stored yet, so command 18 answers -1 with an empty password.
    EXPECT_EQ(ask("SearchDeviceSetting", "18", "VistamoorSetSearchDeviceSettingResult"), settingResult("18\t-1\t\t"));
    // Each "19&" is taken out, not just the one in front: "19&pa'ss\wd&19&tail" is stored as
    // "pa'ss\wd&tail".
    raise("SearchDeviceSetting", "19&pa'ss\\wd&19&tail");
    screen->htmlPoolingTimer();
    EXPECT_EQ(kit::Keychain::shared().get("wifissidpassword"), "pa'ss\\wd&tail");
    EXPECT_EQ(ask("SearchDeviceSetting", "18", "VistamoorSetSearchDeviceSettingResult"),
              settingResult("18\t0\tpa'ss\\wd&tail\t"));
    // Nothing of it outside the keychain's sealed file.
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
        if (entry.is_regular_file())
            EXPECT_EQ(testsupport::readFile(entry.path().string()).find("pa'ss"), std::string::npos) << entry.path();

    raise("SearchDeviceSetting", "15");
    screen->htmlPoolingTimer();
    EXPECT_TRUE(screen->bScreenMaxBright);
    raise("SearchDeviceSetting", "16");
    screen->htmlPoolingTimer();
    EXPECT_FALSE(screen->bScreenMaxBright);
    // Command 15 asks for the full level and 16 goes back to the host's screenLight(), 0.25.
    EXPECT_EQ(host->brightness, (std::vector<double>{1.0, 0.25}));

    // No live view is up: no device answers the access-point query.
    EXPECT_EQ(ask("SearchDeviceSetting", "162", "VistamoorSetSearchDeviceSettingResult"), settingResult("162\t-999\t"));
    EXPECT_EQ(host->overlays.back(), 0);
    EXPECT_EQ(host->busy, (std::vector<bool>{true, false}));
    host->liveViewUp = true;
    // The prefix ends with the parenthesis, because the name without it is also the start of
    // VistamoorSetSearchDeviceSettingResult.
    EXPECT_EQ(ask("SearchDeviceSetting", "162", "VistamoorSetSearchDeviceSetting("), "VistamoorSetSearchDeviceSetting()");
    // Called directly in place of a device's reply. The quotes and the tab in the values must
    // reach the page unchanged.
    screen->finishGetSSIDCGIThread(std::make_pair(std::string("Cam 'AP'"), std::string("p\tw")));
    EXPECT_EQ(calls().back(), settingResult("162\t0\tCam 'AP'\tp\tw\t"));
}

TEST_F(WebTunnelTest, TheCameraReachingTheAccountEndsThePageOnce) {
    // Upper case here and lower case in the matching call below, so the comparison has to ignore
    // case.
    screen->wifiMacAddress = "00:11:22:AA:BB:CC";
    screen->js("calls = []; 1");
    screen->wifiEndWithMac("00:11:22:00:00:00");
    EXPECT_TRUE(calls().empty());
    screen->wifiEndWithMac("00:11:22:aa:bb:cc");
    // The second call must add nothing, so the list below holds one entry.
    screen->wifiEndWithMac("00:11:22:aa:bb:cc");
    EXPECT_EQ(calls(), Strings{"QRCodeWiFiAddOk()"});

    // By notification: the confirmation key, or a "Device Add" message.
    struct Case {
        std::string mac, message;
        std::optional<std::string> key;
        bool ends;
    } cases[] = {
        {"conf-1", "", "conf-1", true},
        {"conf-2", "Device Add", "conf-1", false},  // a MAC that is not the key: nothing
        {"", "New device add: Cam", std::nullopt, true},
        {"", "Device removed", std::nullopt, false},
    };
    for (const Case& c : cases) {
        // This flag holds back repeated endings, so it is cleared for each row to be judged by
        // itself.
        screen->bFinishWebPage = false;
        screen->confirmStr = c.key;
        host->notification = {c.mac, c.message};
        screen->js("calls = []; 1");
        screen->wifiCloudSyncResult();
        EXPECT_EQ(calls(), c.ends ? Strings{"QRCodeWiFiAddOk()"} : Strings{}) << c.mac << " " << c.message;
        EXPECT_EQ(screen->bFinishWebPage, c.ends);
    }
}

// The simulated camera is the client's gateway (its own access point), in namespaces.
TEST_F(WebTunnelTest, WiFiConnectReachesTheGatewayCamera) {
    // Namespaces cannot be set up on every machine, and the test is then skipped with the reason.
    peers::LanNamespaces net;
    if (!net.ok()) GTEST_SKIP() << net.reason();
    // With its default route through the camera's side, the client finds the camera's address when
    // it looks up its gateway.
    ASSERT_TRUE(net.routeDefaultVia(peers::LanNamespaces::kLanAddress));
    ASSERT_TRUE(net.enterLan());
    // Created while this thread is in the LAN namespace, because a socket belongs to the namespace
    // in which it was opened. It listens on all addresses there, on both ports the command can
    // choose.
    testsupport::DevSim camera(R"({"listeners": [{"name": "p88", "protocol": "http", "port": 88, "section": "http"},
                                                  {"name": "p80", "protocol": "http", "port": 80, "section": "http"}],
        "http": {"auth": {"user": "admin", "password": "admin"}, "routes": [
          {"path": "/cgi-bin/supervisor/WIFI.cgi", "action": "connect",
           "body_lines": ["0", "OK", "mac-address=00:11:22:AA:BB:CC"]}]}})",
                               {}, "0.0.0.0");
    // Done before the assertion, which would otherwise return with the thread still in the LAN
    // namespace.
    net.leave();
    ASSERT_TRUE(camera.ok()) << camera.error();
    host->cloud.linked = true;

    auto connect = [&](const std::string& text) {
        screen->js("calls = []; 1");
        raise("SearchDeviceSetting", text);
        // The worker starts in the client's namespace and reads the gateway there.
        net.enterClient();
        // This one tick takes up the request and starts the worker. On Linux a new thread inherits
        // its creator's network namespace, so the worker stays in the client's after this thread
        // has left it.
        screen->htmlPoolingTimer();
        net.leave();
        return answer("VistamoorSetSearchDeviceSettingResult");
    };
    struct Case {
        const char* text;
        const char* listener;
    } cases[] = {{"20&S:Home;K:k-20&IP", "p88"}, {"20&S:Home;K:k-20", "p88"}, {"20&S:Home;K:k-20&X", "p80"}};
    for (const Case& c : cases) {
        camera.clearCaptured();
        EXPECT_EQ(connect(c.text), settingResult("20\t0\tOK")) << c.text;
        // Waiting on the named listener proves which port was used, since both serve the same
        // route.
        ASSERT_TRUE(camera.waitForCaptured(1, std::chrono::seconds(5), c.listener)) << c.text;
        const std::string sent = camera.captured(c.listener).front();
        // The camera gets only the set-up data. The third field, which chose the port, is not sent
        // on.
        EXPECT_EQ(sent.rfind("GET /cgi-bin/supervisor/WIFI.cgi?action=connect&data=S:Home;K:k-20 HTTP/1.1", 0), 0u) << sent;
    }
    // Taken from the "mac-address=" line of the camera's reply.
    EXPECT_TRUE(device::equalsNoCase(screen->wifiMacAddress, "00:11:22:AA:BB:CC")) << screen->wifiMacAddress;
    EXPECT_EQ(screen->confirmStr, "k-20");
    EXPECT_TRUE(screen->bSyncCloudTimerRun);
    EXPECT_TRUE(testsupport::pumpUntil([&] { return !host->cloudActions.empty(); })) << "the polling synchronises";

    // Once the camera is in the account the page is told, the polling stops, and a late connect
    // answer is not sent.
    screen->js("calls = []; 1");
    screen->wifiEndWithMac("00:11:22:aa:bb:cc");
    EXPECT_EQ(calls(), Strings{"QRCodeWiFiAddOk()"});
    EXPECT_FALSE(screen->bSyncCloudTimerRun);
    raise("SearchDeviceSetting", "20&S:Home");
    net.enterClient();
    screen->htmlPoolingTimer();
    net.leave();
    // Waits for the worker to end. Checked any earlier, the list would lack the answer simply
    // because it was not ready.
    testsupport::pumpUntil([&] { return !screen->networkRunPending(); });
    for (const std::string& c : calls()) EXPECT_EQ(c.find("SettingResult"), std::string::npos) << c;

    // Without a gateway no request goes out.
    host->noGateway = true;
    // The ending above set this flag, and while it is set a connect answer is held back, so it is
    // cleared before asking again.
    screen->bFinishWebPage = false;
    EXPECT_EQ(ask("SearchDeviceSetting", "20&S:Home", "VistamoorSetSearchDeviceSettingResult"),
              settingResult("20\t-1\t"));
}

}  // namespace
