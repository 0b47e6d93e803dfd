// The set-up page's LAN flows through the real web-page screen and web engine, against devices
// simulated in a network namespace: the search and its device lines, the query of one device,
// legacy sets with their port-mapping wait (on a test clock), framed commands, and requests
// refused while a run is pending. What the page received is read back by evaluation.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/BrowserHost.h"
#include "cloud/BrowserViewController.h"
#include "compat/Clock.h"
#include "device/CGIParseUtil.h"
#include "kit/Keychain.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/WebView.h"
#include "kit/Window.h"
#include "tests/app/app_test_support.h"
#include "tests/app/session_support.h"
#include "tests/discovery/lan_fixture.h"
#include "tests/support/ClockSteps.h"
#include "tests/support/Xvfb.h"

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using namespace std::chrono_literals;
using namespace std::string_literals;

constexpr const char* kFramedMac = "00:11:22:00:00:0a";
constexpr const char* kLegacyMac = "00:11:22:00:00:0b";
// What a hostile host could put in a title: quotes, a backslash, a line feed and a script end.
const std::string kHostileTitle = "it's \"odd\" \\ x\n</script><b>";

// Records what the screen asks of its host, so a test can check the order of calls afterwards. The
// fixture keeps one instance for the whole test, so the lists grow across the cases of a loop.
struct SetupHost final : cloud::BrowserHost {
    std::vector<int> overlays;
    std::vector<bool> busy;
    int hides = 0;
    void showActivityView(int kind) override { overlays.push_back(kind); }
    void hideActivityView() override { ++hides; }
    void setIsNetworkBusy(bool on) override { busy.push_back(on); }
};

class SetupBrowser final : public cloud::BrowserViewController {
public:
    using BrowserViewController::BrowserViewController;
    // Left empty so that the base class's own loading does not run; `myWebView` is the view that
    // `openPage` makes, at the moment the fixture picks.
    void viewDidLoad() override {}
    // Loads the page from disk and pumps the run loop until the page's script has created its
    // `pending` object, or gives false after 20 s. `typeof` on a name not yet defined yields
    // 'undefined' instead of throwing, so asking before the page has loaded does no harm.
    bool openPage() {
        kit::WebViewSettings settings;
        settings.allowFileAccessFromFileURLs = true;
        myWebView = std::make_shared<kit::WebView>(settings);
        view()->addSubview(myWebView);
        kit::WebRequest request;
        request.url = "file://" + fs::absolute(kit::resourcePath("ZKVS/cloud/Nuzo.htm")).string();
        myWebView->load(request);
        return testsupport::pumpUntil([&] { return js("typeof pending == 'object'") == "true"; }, 20s);
    }
    std::string js(const std::string& script) { return myWebView->evaluateJavaScriptSync(script).value_or("<none>"); }
};

// Runs its function when the scope ends, also when a failed ASSERT returns early. Locals are
// destroyed in reverse order, so whatever the function needs must be declared before it. `run`
// must not be empty: calling an empty function throws, and a throw from a destructor ends the
// process.
struct OnExit {
    std::function<void()> run;
    ~OnExit() { run(); }
};

// A text as a '...' script literal.
std::string literal(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        // A backslash or quote gets a backslash in front and is then copied by the next line; a
        // line feed becomes the two characters \n, since a raw one would break a '...' literal.
        // For example, it's becomes 'it\'s'.
        if (c == '\\' || c == '\'') out += '\\';
        out += c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    return out + "'";
}

// A device of devsim's discovery list.
std::string device(const std::string& form, const std::string& mac, const std::string& ip, const std::string& extra = "") {
    // The JSON is joined as plain text with nothing escaped, so `extra` must already be valid JSON
    // members, with inner quotes escaped and no leading comma.
    return R"({"form": ")" + form + R"(", "mac": ")" + mac + R"(", "ip": ")" + ip + R"(", "port": 8080)" +
           (extra.empty() ? "" : ", " + extra) + "}";
}

// Each test first starts its devices, then calls `openWizard`, then drives the page by script and
// waits with `answered`. The screen must be gone before the window, the navigation and the
// simulated network it works with are taken down, which is why both `TearDown` and the clock tests
// go through `closeScreen`.
class LanSetup : public discovery_test::LanTest {
protected:
    void SetUp() override {
        LanTest::SetUp();
        // A skip inside the base `SetUp` only returns from that function, so it has to be checked
        // here before going on.
        if (IsSkipped()) return;
        ASSERT_TRUE(testsupport::sharedXvfb().ok());
        if (!kit::WebView::available()) GTEST_SKIP() << "this build has no web engine";
        kit::Keychain::setSharedFolder(dir / "keychain");
        navigation = std::make_shared<kit::NavigationController>(std::make_shared<kit::ViewController>());
        window = kit::make<kit::Window>();
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
    }
    // Runs also after a skipped or failed `SetUp`, when the window and navigation may still be
    // null. The run loop is drained after they are released and before the base class removes the
    // network.
    void TearDown() override {
        closeScreen();
        if (window) window->setRootViewController(nullptr);
        navigation.reset();
        kit::RunLoop::main().runUntilIdle();
        LanTest::TearDown();
    }

    // The wizard page with every answer of the LAN set-up kept in `got`, as the page got it.
    void openWizard() {
        // The web engine's processes start where the display is reachable: outside the client's
        // namespace. The screen's worker starts in it, from the ticks that follow.
        net->leave();
        screen = std::make_shared<SetupBrowser>(host);
        screen->viewType = cloud::BrowserViewController::kWizard;
        screen->initStatus();
        navigation->pushViewController(screen, false);
        // The result is kept and asserted only after `enterClient`: an ASSERT returns at once, and
        // would otherwise leave the test outside the client's namespace.
        const bool opened = screen->openPage();
        net->enterClient();
        ASSERT_TRUE(opened);
        // Each of the three page functions is replaced by a wrapper that notes the text and then
        // calls the original, so the page still reacts as usual. The shared prefix is 24
        // characters long, so `slice(24)` leaves Result, SettingResult or Title as the tag. `got`
        // is a global of the page, which lets later scripts empty it.
        screen->js("loginWithWizard = 'yes'; follow(); var got = [];"
                   "['VistamoorSetSearchDeviceResult', 'VistamoorSetSearchDeviceSettingResult',"
                   " 'VistamoorSetSearchDeviceTitle'].forEach(function (name) {"
                   "  var page = window[name];"
                   "  window[name] = function (text) { got.push(name.slice(24) + ':' + text); return page(text); };"
                   "}); 1");
    }
    Strings got() {
        Strings out;
        // Answers contain TABs and ampersands themselves, so they are joined with the control
        // character 1. The pieces are views into `all` and are copied into strings before it goes.
        const std::string all = screen->js("got.join('\\u0001')");
        if (all.empty()) return out;
        for (std::string_view call : device::splitAll(all, '\x01')) out.emplace_back(call);
        return out;
    }
    // Ticks the bridge (as its timer would) until the page holds `count` answers.
    bool answered(size_t count) {
        // Up to 400 ticks with at most 50 ms of pumping after each, so about 20 s before giving
        // up. `count` is a minimum, so tests compare the whole list afterwards to notice extra
        // answers.
        for (int i = 0; i < 400; ++i) {
            screen->htmlPoolingTimer();
            if (testsupport::pumpUntil([&] { return got().size() >= count; }, 50ms)) return true;
        }
        return false;
    }
    // The screen goes (its worker stopped and joined).
    void closeScreen() {
        // Both holders let go of the screen, first the navigation stack and then the fixture, as
        // either one would keep it alive. Calling this again with no screen open is harmless.
        if (navigation) navigation->popToRootViewController(false);
        screen.reset();
        kit::RunLoop::main().runUntilIdle();
    }
    std::string status() { return screen->js("document.getElementById('lanStatus').textContent"); }
    // The legacy requests of `code` the devices received.
    size_t legacyRequests(int code) {
        size_t n = 0;
        // Counts datagrams of exactly 204 bytes whose byte 16 is the code. The count covers
        // everything the current simulator has received, so it starts over when a test replaces
        // `sim`.
        for (const std::string& d : sim->captured("discovery")) n += d.size() == 204 && uint8_t(d[16]) == code;
        return n;
    }

    apptest::TempDir dir;
    std::shared_ptr<SetupHost> host = std::make_shared<SetupHost>();
    std::shared_ptr<kit::NavigationController> navigation;
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<SetupBrowser> screen;
};

TEST_F(LanSetup, SearchAnswersOneLinePerDeviceWithItsTextsIntact) {
    // A raw string, so the backslashes reach the JSON as they stand; once parsed, the title equals
    // `kHostileTitle`.
    const std::string title = R"("title": "it's \"odd\" \\ x\n</script><b>")";
    devices("[" + device("framed", kFramedMac, "10.215.0.10", title + R"(, "device_type": "NVR", "ddns": "a\"b")") +
            "," + device("legacy", kLegacyMac, "10.215.0.9", R"("type_id": 17, "network_type": "STATIC", "option": 1)") +
            "]");
    openWizard();
    screen->js("searchLan(); 1");
    // The search runs: a second one and a set-up command are refused meanwhile.
    for (int i = 0; i < 50 && !screen->networkRunPending(); ++i) screen->htmlPoolingTimer();
    ASSERT_TRUE(screen->networkRunPending());
    // Two requests are made during the run, but only the set-up command gets an answer of its own.
    // The second search is dropped, so the next answer to arrive is the result of the first one.
    screen->js("ask('SearchDeviceStatus', 'SearchDevice=yes'); ask('SearchDeviceSetting', '12&Wait=1&MAC=" +
               std::string(kFramedMac) + "&x'); 1");
    ASSERT_TRUE(answered(1));
    EXPECT_EQ(got()[0], "SettingResult:12\t-999\t") << "the set-up command refused at once";
    // Both entries are empty again, so the refused requests were taken off the page too and will
    // not be sent once the run ends.
    EXPECT_EQ(screen->js("pending.SearchDeviceStatus + '|' + pending.SearchDeviceSetting"), "|");
    ASSERT_TRUE(answered(2));
    EXPECT_EQ(sim->captured("discovery").size(), 1u) << "one search went out";

    const std::string answer = got()[1];
    ASSERT_EQ(answer.rfind("Result:", 0), 0u) << answer;
    // Drops the tag "Result:", 7 characters.
    const std::string lines = answer.substr(7);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), '\t') << "every line ends with a TAB";
    const auto parts = device::splitAll(lines, '\t');
    // Two lines, each closed by a TAB, split into three parts, the last one empty.
    ASSERT_EQ(parts.size(), 3u);
    std::vector<std::vector<std::string_view>> fields;
    for (size_t i = 0; i < 2; ++i) fields.push_back(device::splitAll(parts[i], '&'));
    for (const auto& f : fields) EXPECT_EQ(f.size(), 18u);
    // Sorted by address as text: 10.215.0.10 before 10.215.0.9.
    EXPECT_EQ(fields[0][0], "C");
    EXPECT_EQ(fields[0][13], kHostileTitle);
    EXPECT_EQ(fields[0][12], "a\"b");
    EXPECT_EQ(fields[0][5], kFramedMac);
    EXPECT_EQ(fields[1][0], "N");
    EXPECT_EQ(fields[1][4], "IPCAM (PTZ DOME)");
    EXPECT_EQ(fields[1][2], "8080");
    EXPECT_EQ(fields[1][16], "1") << "a legacy device that accepts an empty PPPoE account";
    EXPECT_NE(screen->js("document.getElementById('devices').textContent").find(kHostileTitle), std::string::npos);
    // The title contains a b tag. Inserted as HTML it would create an element and vanish from the
    // text, so this check and the one above belong together.
    EXPECT_EQ(screen->js("document.getElementById('devices').getElementsByTagName('b').length"), "0") << "nothing became markup";

    EXPECT_EQ(host->overlays.back(), 0);
    // Exactly one pair: the requests refused during the search did not touch the busy indicator.
    EXPECT_EQ(host->busy, (std::vector<bool>{true, false}));
    EXPECT_FALSE(screen->networkRunPending());
    EXPECT_EQ(screen->networkThreadAction, 0);
}

TEST_F(LanSetup, QueryOfOneDevice) {
    devices("[" + device("framed", kFramedMac, "10.215.0.2", R"("title": "Hall", "extra_pairs": "Wireless-Device=1")") +
            "," + device("framed", "00:11:22:00:00:0c", "10.215.0.3", R"("silent": true)") + "]");
    openWizard();
    // The 18 fields of a found device, as a search would deliver them. The title, field 13, is
    // empty and the Wi-Fi flag, field 17, is 0, while the device itself reports Hall and
    // Wireless-Device=1; the checks below tell which side each value came from.
    const std::string line = "C&10.215.0.2&8080&0&NVR&" + std::string(kFramedMac) + "&&&&&&DHCP&&&0&0&0&0";
    // The page's own flow: a found device's row reads the device again.
    screen->js("foundLines = ['" + line + "']; lanOpen(0); 1");
    ASSERT_TRUE(answered(2));
    const Strings answers = got();
    ASSERT_EQ(answers[0].rfind("SettingResult:7\t0\tC&10.215.0.2&8080&", 0), 0u) << answers[0];
    // Skips "SettingResult:7", a TAB, "0" and a TAB: 15 + 1 + 1 + 1 = 18 characters.
    const std::string line0 = answers[0].substr(18);
    const auto fields = device::splitAll(line0, '&');
    ASSERT_EQ(fields.size(), 18u);
    EXPECT_EQ(fields[13], "Hall");
    EXPECT_EQ(fields[17], "0") << "the page's Wi-Fi flag, not the device's";
    EXPECT_EQ(answers[1], "Title:Hall");
    EXPECT_EQ(screen->js("document.getElementById('lanTitle').value"), "Hall");
    EXPECT_EQ(screen->js("document.getElementById('lanDevice').style.display"), "block");

    struct Case {
        const char* name;
        std::string request;
        const char* answer;
    } cases[] = {
        {"a silent device", "7&C&10.215.0.3&8080&0&NVR&00:11:22:00:00:0c&&&&&&DHCP&&&0&0&0&1", "SettingResult:7\t-999\t"},
        {"a legacy query sends nothing", "7&N&10.215.0.2&8080&0&NVR&" + std::string(kFramedMac), "SettingResult:7\t-999\t"},
    };
    for (const Case& c : cases) {
        // Emptying `got` first makes `answered(1)` wait for this request's answer and not be
        // satisfied by an earlier one.
        screen->js("got = []; ask('SearchDeviceSetting', '" + c.request + "'); 1");
        ASSERT_TRUE(answered(1)) << c.name;
        EXPECT_EQ(got(), (Strings{c.answer})) << c.name;
    }
    EXPECT_EQ(legacyRequests(2), 0u);
}

// Legacy sets on the test clock: the early answer, then the port-mapping wait asked every 3 s.
TEST_F(LanSetup, LegacySetsAndThePortMappingWait) {
    // The request counts follow from the wait. Two pending answers and then success make 3
    // requests. With no success, 180 s in steps of 3 s give 60 steps, and the request before the
    // first step makes 61. PPPoE and failed sets never start the wait, hence 0.
    struct Case {
        const char* name;
        std::string device;
        const char* type;            // chosen on the page
        Strings answers;             // after the early one, when there is one
        int mappingRequests;         // code-27 requests the device got
        const char* status;
    } cases[] = {
        {"static: mapped after two -84 answers",
         R"("network_type": "STATIC", "port_mapping": {"pending": 2})", "STATIC",
         {"SettingResult:2\t0\t", "SettingResult:2\t0\t0"}, 3, "Applied. The port mapping is done."},
        {"DHCP: never mapped within 180 s",
         R"("network_type": "DHCP", "port_mapping": {"pending": -1})", "DHCP",
         {"SettingResult:2\t0\t", "SettingResult:2\t0\t1"}, 61, "Applied. The device did not report its port mapping."},
        {"PPPoE answers once", R"("network_type": "PPPoE")", "PPPOE", {"SettingResult:2\t0\t"}, 0, "Applied."},
        {"a wrong account", R"("network_type": "STATIC", "legacy": {"26": [{"result": -35}]})", "STATIC",
         {"SettingResult:2\t-35\t"}, 0, "The account is wrong."},
        {"no network type: code 2, refused", R"("legacy": {"2": [{"result": 0}]})", "", {"SettingResult:2\t-999\t"}, 0,
         "The device did not answer."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        closeScreen();
        // The old simulator goes before the next one starts with the same device address, and its
        // captured requests go with it, so each case counts from zero.
        sim.reset();
        devices("[" + device("legacy", kLegacyMac, "10.215.0.2", c.device) + "]");
        compat::ManualClock clock;
        // Installed before the screen opens, so that the screen's worker runs on the test clock
        // from its start.
        compat::ScopedClock scoped(clock);
        // The screen and its worker go before the clock.
        const OnExit closing{[this] { closeScreen(); }};
        openWizard();
        const std::string line = std::string("N&10.215.0.2&8080&17&IPCAM&") + kLegacyMac +
                                 "&255.255.255.0&10.215.0.254&&&&" + c.type + "&&&0&0&0&0";
        screen->js("foundLines = ['" + line + "']; lanOpen(0);"
                   "document.getElementById('lanAddress').value = '10.215.0.9';"
                   "document.getElementById('lanDns').value = '8.8.8.8';"
                   "document.getElementById('lanUser').value = 'admin';"
                   "document.getElementById('lanPassword').value = 's3cret';"
                   "document.getElementById('lanPPPoEUser').value = 'isp';"
                   "lanApply(); 1");
        ASSERT_TRUE(answered(1));
        EXPECT_EQ(got()[0], c.answers[0]) << "at once, before the clock moved";
        // Cases with a single answer skip this loop. The limit of 70 steps lies above the 60 that
        // the longest wait needs, so a wait that never ends fails the test instead of hanging it.
        for (int step = 0; got().size() < c.answers.size() && step < 70; ++step) {
            testsupport::stepClock(clock, cloud::BrowserViewController::kPortMappingStep);
            // The condition is never true, so this simply runs the loop for 5 ms between steps.
            testsupport::pumpUntil([] { return false; }, 5ms);
        }
        ASSERT_TRUE(answered(c.answers.size()));
        EXPECT_EQ(got(), c.answers);
        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(legacyRequests(27), size_t(c.mappingRequests));

        // The set itself: the page's values, the account in clear as the protocol carries it.
        const int code = *c.type ? 26 : 2;
        const std::string name = *c.type ? c.type : "AV_SET_IP";
        std::string set;
        for (const std::string& d : sim->captured("discovery"))
            if (d.size() == 204 && uint8_t(d[16]) == code) set = d;
        // If no request matched, `set` is still empty and the test stops here, before the fixed
        // offsets below are read.
        ASSERT_EQ(set.size(), 204u);
        EXPECT_EQ(std::string(set.c_str()), name);
        // The `s` suffix keeps the zero byte in the literal, so the comparison covers the
        // terminator as well as the text.
        EXPECT_EQ(set.substr(24, 6), "admin\0"s);
        EXPECT_EQ(set.substr(40, 7), "s3cret\0"s);
        EXPECT_EQ(set.substr(56, 4), "\x0a\xd7\x00\x09"s) << "10.215.0.9";
        // The port is stored low byte first: 8080 is 0x1F90, so byte 72 holds 0x90 and byte 73
        // holds 0x1F. The address above has its bytes in written order.
        EXPECT_EQ(uint8_t(set[72]) | uint8_t(set[73]) << 8, 8080);
        if (std::string(c.type) == "PPPOE") {
            EXPECT_EQ(set.substr(76, 35), "PPPoE_UserName=isp&PPPoE_Password=\0"s);
        }
        EXPECT_EQ(host->busy.back(), false);
    }

    // A screen that goes during the wait stops its worker at once.
    closeScreen();
    sim.reset();
    devices("[" + device("legacy", kLegacyMac, "10.215.0.2", R"("network_type": "STATIC", "port_mapping": {"pending": -1})") + "]");
    compat::ManualClock clock;
    compat::ScopedClock scoped(clock);
    const OnExit closing{[this] { closeScreen(); }};
    openWizard();
    screen->js("foundLines = ['N&10.215.0.2&8080&17&IPCAM&" + std::string(kLegacyMac) +
               "&255.255.255.0&10.215.0.254&8.8.8.8&&&STATIC&&&0&0&0&0']; lanOpen(0); lanApply(); 1");
    ASSERT_TRUE(answered(1));
    testsupport::stepClock(clock, cloud::BrowserViewController::kPortMappingStep);
    ASSERT_TRUE(screen->networkRunPending());
    // The clock is not moved again, so a worker that could only wake by the clock would keep this
    // call from returning. The waiter count then shows that nothing still waits on the clock when
    // it is destroyed.
    closeScreen();
    EXPECT_EQ(clock.waiterCount(), 0u);
}

TEST_F(LanSetup, FramedCommands) {
    // The doubled backslashes leave \r\n as JSON escapes, matching the raw strings it is joined
    // with; the JSON parser turns them into real line ends.
    const std::string header = "HTTP/1.0 200 OK\\r\\nContent-Type: text/plain\\r\\n\\r\\n";
    devices("[" + device("framed", kFramedMac, "10.215.0.2",
                         R"("framed": {"12": [{"body": ")" + header + R"(line 1\nit's \"2\"\n"}],
                                       "10": [{"body": "PPPOE_Username=ann&PPPOE_Password=pw'1"}],
                                       "9": [{"body": "ResultCode=0&Reason=OK"}],
                                       "11": [{"body": "Status=1"}]})") +
            "," + device("framed", "00:11:22:00:00:0c", "10.215.0.3", R"("silent": true)") + "]");
    openWizard();
    const std::string mac = kFramedMac;
    struct Case {
        // The replies are scripted by command number above. A reply that lacks the expected pairs
        // (command 11) gives the same -999 as a device that stays silent.
        const char* name;
        std::string request;
        const char* answer;
    } cases[] = {
        {"12 with a header part: the content, line feeds as &", "12&Wait=2&MAC=" + mac + "&GET /status",
         "SettingResult:12\t0\tline 1&it's \"2\"&"},
        {"10: the PPPoE account", "10&MAC=" + mac + "&Username=admin&Password=x", "SettingResult:10\t0\tann\tpw'1\t"},
        {"9: ResultCode and Reason", "9&MAC=" + mac + "&Username=admin&Password=x", "SettingResult:9\t0\tOK"},
        {"11 without the pairs", "11&MAC=" + mac + "&Username=a&Password=b", "SettingResult:11\t-999\t"},
        {"a silent device", "3&MAC=00:11:22:00:00:0c&x=1", "SettingResult:3\t-999\t"},
    };
    for (const Case& c : cases) {
        screen->js("got = []; ask('SearchDeviceSetting', " + literal(c.request) + "); 1");
        ASSERT_TRUE(answered(1)) << c.name;
        EXPECT_EQ(got(), (Strings{c.answer})) << c.name;
    }

    // The page's set of a framed device: command 2 with its PPPoE pairs and title.
    screen->js("got = []; lanFill('C&10.215.0.2&8080&0&NVR&" + mac + "&&&&&&PPPOE&&Hall&1&0&0&0'.split('&'));"
               "document.getElementById('lanDns').value = '8.8.8.8';"
               "document.getElementById('lanUser').value = 'me@example.org';"
               "document.getElementById('lanPassword').value = 'pw';"
               "document.getElementById('lanPPPoEUser').value = 'isp';"
               "document.getElementById('lanPPPoEPassword').value = 'ispw';"
               "lanApply(); 1");
    ASSERT_TRUE(answered(1));
    EXPECT_EQ(got(), (Strings{"SettingResult:2\t0\tOperation Success"}));
    EXPECT_EQ(status(), "Operation Success");
    const Strings sent = sim->captured("discovery");
    ASSERT_FALSE(sent.empty());
    // The earlier cases were captured as well; the set is the most recent request.
    const std::string& request = sent.back();
    // Guards the reads below: the command number is at byte 24 and the text begins at byte 36.
    ASSERT_GT(request.size(), 36u);
    EXPECT_EQ(uint8_t(request[24]), 2);
    // Compared as a whole, so the order of the pairs counts, and the @ of the user name must
    // arrive unescaped.
    EXPECT_EQ(request.substr(36), "Username=me@example.org&Password=pw&NetworkType=PPPOE&PPPoE_UserName=isp&"
                                  "PPPoE_Password=ispw&DNS=8.8.8.8&Port=8080&Device_Title=Hall");
}

}  // namespace
