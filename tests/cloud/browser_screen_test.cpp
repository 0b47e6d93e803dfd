// The web-page screen as the program runs it: the page each type loads (address, TLS decision,
// time-out), what is logged of it, the agreement and privacy pages' buttons, the page-driven
// toolbar and, with the web engine, the variables put into a loaded page, the TLS check of the
// account pages and the sharing page's word at closing.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/AddrItem.h"
#include "app/AppCloudInfo.h"
#include "app/AppSettings.h"
#include "cloud/BrowserHost.h"
#include "cloud/BrowserViewController.h"
#include "compat/Log.h"
#include "kit/AlertController.h"
#include "kit/Application.h"
#include "kit/Bars.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/TextField.h"
#include "kit/WebView.h"
#include "kit/Window.h"
#include "tests/app/app_test_support.h"
#include "tests/support/DevSim.h"
#include "tests/support/TestPki.h"
#include "tests/support/Xvfb.h"

using cloud::BrowserViewController;
using namespace std::chrono_literals;

namespace {

// Replaces what the screen asks of the running program, so these tests need no launched
// application delegate for it. Overlay and synchronisation calls share one journal, which keeps
// their order; settings and addresses are plain fields that a test sets before it opens a screen.
class RecordingHost final : public cloud::BrowserHost {
public:
    AppSettingContent* appSettings() override { return &settings; }
    bool writeAppSettings() override {
        ++settingsWrites;
        return true;
    }
    AppCloudInfo* cloudInfo() override { return &cloud; }
    void showActivityView(int kind) override { journal.push_back("show " + std::to_string(kind)); }
    void hideActivityView() override { journal.push_back("hide"); }
    void syncUpdateToServer(int, int) override { journal.push_back("sync"); }
    WebSites webSites() override { return sites; }
    int tunnelLocalPort(const AddrItem&) override { return tunnelPort; }

    AppSettingContent settings;
    AppCloudInfo cloud;
    WebSites sites;
    // With -1 there is no local tunnel port, and a device reached through the tunnel gets no page.
    int tunnelPort = -1;
    int settingsWrites = 0;
    std::vector<std::string> journal;
};

// Stands in for the form that opened the sharing page and keeps each share status it is told, so
// both the value and the number of calls can be checked.
class RecordingForm final : public cloud::BrowserDetailLink {
public:
    void refreshShareStatus(int on) override { shares.push_back(on); }
    void closeView(bool) override {}
    std::vector<int> shares;
};

// The screen with its calls from the bridge in reach.
class TestBrowser : public BrowserViewController {
public:
    using BrowserViewController::BrowserViewController;
    using BrowserViewController::updateBarButtonItem;
};

// Stops at the first character outside the alphabet, which includes the "=" padding. "YW5u"
// decodes to "ann".
std::string base64Decode(const std::string& text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    int bits = 0, value = 0;
    for (char c : text) {
        const size_t at = alphabet.find(c);
        if (at == std::string::npos) break;
        value = (value << 6) | int(at);
        // bits counts the bits not yet given out. After "YW" it is 12, so it drops to 4 and the
        // value 1558 shifted right by 4 gives 97, the letter "a"; the 4 bits left over begin the
        // next byte.
        if ((bits += 6) >= 8) out.push_back(char((value >> (bits -= 8)) & 0xff));
    }
    return out;
}

// The id is fixed because the sharing tests look for it in the page's parameter and in the
// simulated account's items. In the cases below, method 2 goes with a LAN address found by MAC,
// method 3 with the tunnel, and kind 1 with a cloud entry.
std::shared_ptr<AddrItem> device(const std::string& address, const std::string& port, int method = 0, int kind = 0) {
    auto e = std::make_shared<AddrItem>();
    e->setUuid("U1000000-0000-4000-8000-000000000001");
    e->setName("Gate");
    e->setIpAddress(address);
    e->setPort(port);
    e->connectMethod = uint8_t(method);
    e->deviceKind = uint8_t(kind);
    e->setUserName("admin");
    e->setPassword("pw");
    return e;
}

class BrowserScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The engine binds to one display for the process: before any web view exists.
        ASSERT_TRUE(testsupport::sharedXvfb().ok());
        host = std::make_shared<RecordingHost>();
        host->cloud.account = "ann";
        // The characters "&", "#", "+" and "%" all have a meaning in an address, so a password
        // sent without encoding would arrive changed.
        host->cloud.password = "a&#+%";
        host->sites.accountHost = "account.example:8443";
        host->sites.cloudCAFile = "/etc/vistamoor/cloud-ca.pem";
        host->sites.informationURL = "http://127.0.0.1:9/info.htm";
        // The root gives each screen something to be popped back to, which is how the tests close
        // a pushed screen.
        root = std::make_shared<kit::ViewController>();
        navigation = std::make_shared<kit::NavigationController>(root);
        window = kit::make<kit::Window>();
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        // The window is missing when SetUp stopped at its display check, because TearDown runs
        // even then.
        if (window) window->setRootViewController(nullptr);
        // Lets work queued by the closing screens run while the host and the navigation still
        // exist.
        kit::RunLoop::main().runUntilIdle();
    }
    // A screen of `type`, made as its openers make it, with `prepare` between initStatus and
    // the push.
    std::shared_ptr<TestBrowser> open(int type, const std::function<void(TestBrowser&)>& prepare = {}) {
        // The type goes in before initStatus(), and the push comes last, so the screen's view
        // first appears with all its values set. The run loop pass then lets queued work finish,
        // and callers can look at the request at once.
        auto screen = std::make_shared<TestBrowser>(host);
        screen->viewType = type;
        screen->initStatus();
        // Calling an empty std::function throws, so the default has to be tested for.
        if (prepare) prepare(*screen);
        navigation->pushViewController(screen, false);
        kit::RunLoop::main().runUntilIdle();
        return screen;
    }
    // The toolbar's items without the spaces.
    static std::vector<std::shared_ptr<kit::BarButtonItem>> items(const BrowserViewController& screen) {
        std::vector<std::shared_ptr<kit::BarButtonItem>> out;
        // Spaces are left out so that an index counts buttons only: 0 is the first one the user
        // can press.
        for (const auto& item : screen.toolbar()->items())
            if (!item->isSpace()) out.push_back(item);
        return out;
    }

    std::shared_ptr<RecordingHost> host;
    std::shared_ptr<kit::ViewController> root;
    std::shared_ptr<kit::NavigationController> navigation;
    std::shared_ptr<kit::Window> window;
};

// Only the request the screen has built is examined, so none of the addresses in the table has to
// answer.
TEST_F(BrowserScreenTest, EachTypeLoadsItsPageWithItsTlsDecision) {
    struct Case {
        const char* name;
        int type;
        std::function<void(TestBrowser&)> prepare;
        int tunnelPort;
        std::string urlHead;       // the address up to its random part
        std::string parameter;     // account pages: the decoded parameter up to its random number
        kit::TlsPolicy tls;
        std::chrono::seconds timeout;
    } cases[] = {
        {"device on port 80", 1, [](TestBrowser& s) { s.myAddrItem = device("10.1.2.3", "80"); }, -1,
         "http://10.1.2.3/nobody/mlogin.htm?spinner=no&random=", "", kit::TlsPolicy::AnyCertificate, 10s},
        {"device on another port", 1, [](TestBrowser& s) { s.myAddrItem = device("10.1.2.3", "8080"); }, -1,
         "http://10.1.2.3:8080/nobody/mlogin.htm?spinner=no&random=", "", kit::TlsPolicy::AnyCertificate, 10s},
        {"device on the LAN by MAC",
         1,
         [](TestBrowser& s) {
             s.myAddrItem = device("dvr.example", "80", 2);
             s.myAddrItem->setLoginIpAddress("192.168.1.5");
             s.myAddrItem->isGetIPValid = true;
             s.myAddrItem->loginPort = 81;
         },
         -1, "http://192.168.1.5:81/nobody/mlogin.htm?spinner=no&random=", "", kit::TlsPolicy::AnyCertificate, 10s},
        {"device through the tunnel", 1, [](TestBrowser& s) { s.myAddrItem = device("VM-123456", "80", 3, 3); },
         40123, "http://127.0.0.1:40123/nobody/mlogin.htm?spinner=no&random=", "", kit::TlsPolicy::AnyCertificate,
         10s},
        {"found device's Wi-Fi login",
         2,
         [](TestBrowser& s) {
             // Unlike the device page, the Wi-Fi login keeps ":80" in its address.
             s.wifiSetIP = "192.168.1.9";
             s.wifiSetPort = 80;
         },
         -1, "http://192.168.1.9:80/nobody/wifilogin.htm", "", kit::TlsPolicy::AnyCertificate, 10s},
        {"information page", 0, {}, -1, "http://127.0.0.1:9/info.htm", "", kit::TlsPolicy::System, 10s},
        {"account centre", 6, {}, -1, "https://account.example:8443/web/payment/indexAccCenter.htm?random=",
         "ann&a&#+%&en&", kit::TlsPolicy::TrustedCA, 10s},
        {"buddy list", 8, {}, -1, "https://account.example:8443/web/buddy/index.htm?random=", "ann&a&#+%&en&",
         kit::TlsPolicy::TrustedCA, 10s},
        {"sharing a cloud entry, switch on",
         9,
         [](TestBrowser& s) {
             // Kind 1 makes the entry letter "c", and the switch adds the field "1" after the id.
             s.myAddrItem = device("10.1.2.3", "80", 0, 1);
             s.bCloudAddBuddy = true;
         },
         -1, "https://account.example:8443/web/buddy/index.htm?random=",
         "ann&a&#+%&en&c&U1000000-0000-4000-8000-000000000001&1&", kit::TlsPolicy::TrustedCA, 10s},
        {"sharing a cloud entry", 9, [](TestBrowser& s) { s.myAddrItem = device("10.1.2.3", "80", 0, 1); }, -1,
         "https://account.example:8443/web/buddy/index.htm?random=",
         "ann&a&#+%&en&c&U1000000-0000-4000-8000-000000000001&", kit::TlsPolicy::TrustedCA, 10s},
        {"sharing another entry",
         9,
         [](TestBrowser& s) {
             // Kind 2 makes the letter "b". The switch is on here too, yet no "1" may follow the
             // id.
             s.myAddrItem = device("10.1.2.3", "80", 0, 2);
             s.bCloudAddBuddy = true;
         },
         -1, "https://account.example:8443/web/buddy/index.htm?random=",
         "ann&a&#+%&en&b&U1000000-0000-4000-8000-000000000001&", kit::TlsPolicy::TrustedCA, 10s},
        {"cloud login", 3, {}, -1, "file://", "", kit::TlsPolicy::System, 60s},
        {"local configuration page", 1,
         [](TestBrowser& s) {
             // With this flag the same type loads a page from a file, and both the TLS decision
             // and the time-out change with it: System and 60 seconds instead of AnyCertificate
             // and 10.
             s.myAddrItem = device("10.1.2.3", "80");
             s.bLocalConfig = true;
         },
         -1, "file://", "", kit::TlsPolicy::System, 60s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the screen opens, because the address is already built when open() returns.
        host->tunnelPort = c.tunnelPort;
        auto screen = open(c.type, c.prepare);
        // Has to be an ASSERT, since the next line dereferences the request.
        ASSERT_TRUE(screen->lastRequest());
        const kit::WebRequest& r = *screen->lastRequest();
        // Compares only the known head, because a random number may follow it. The whole address
        // is printed on failure.
        EXPECT_EQ(r.url.substr(0, c.urlHead.size()), c.urlHead) << r.url;
        EXPECT_EQ(r.tls, c.tls);
        EXPECT_EQ(r.timeout, c.timeout);
        EXPECT_TRUE(r.ignoreCache);
        if (c.tls == kit::TlsPolicy::TrustedCA) {
            EXPECT_EQ(r.tlsCAFile, "/etc/vistamoor/cloud-ca.pem");
        }
        if (!c.parameter.empty()) {
            // What follows "random=" is the Base64 text itself, so it can be decoded straight from
            // the end of the head.
            const std::string decoded = base64Decode(r.url.substr(c.urlHead.size()));
            EXPECT_EQ(decoded.substr(0, c.parameter.size()), c.parameter);
            const std::string random = decoded.substr(c.parameter.size());
            EXPECT_FALSE(random.empty());
            // Digits only, which also tells the two cloud sharing cases apart: with the switch
            // off, a stray "1&" would still match the expected beginning, but it would leave an
            // "&" in this rest.
            EXPECT_EQ(random.find_first_not_of("0123456789"), std::string::npos) << decoded;
        }
        // The folder in front of a local page depends on where the program's resources lie, so
        // only the end of the address is compared.
        if (c.urlHead == "file://") {
            const std::string page = c.type == 1 ? "ipcamadvance/mIndex.htm" : "ZKVS/cloud/Nuzo.htm";
            EXPECT_EQ(r.url.substr(r.url.size() - page.size()), page);
        }
        // Closes this case's screen before the next one opens, so the cases do not pile up on the
        // navigation.
        navigation->popToRootViewController(false);
        kit::RunLoop::main().runUntilIdle();
    }
}

// A tunnelled device without a local port has no address to load. The screen then makes no request
// and leaves the overlay up, and closing the screen has to take it down.
TEST_F(BrowserScreenTest, TunnelWithoutLocalPortLoadsNothingAndKeepsTheOverlay) {
    host->tunnelPort = -1;
    auto screen = open(1, [](TestBrowser& s) { s.myAddrItem = device("VM-123456", "80", 3, 3); });
    EXPECT_FALSE(screen->lastRequest());
    EXPECT_EQ(host->journal, (std::vector<std::string>{"show 0"}));
    // Asking again while the port is still missing loads nothing either and returns 0.
    EXPECT_EQ(screen->loadWebPage(), 0);
    // Leaving releases the page, and the overlay with it.
    navigation->popToRootViewController(false);
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(host->journal.back(), "hide");
    // The test's own pointer keeps the popped screen alive, so its state can still be read here.
    EXPECT_TRUE(screen->isResourceClosed());
}

TEST_F(BrowserScreenTest, AccountAddressIsLoggedWithoutItsParameter) {
    // A distinctive password, so that a match in a log line cannot be a coincidence.
    host->cloud.password = "Secr3t-pw";
    // The capture has to exist before the screen opens, since the address is logged while the page
    // is being requested.
    compat::LogCapture log;
    auto screen = open(6);
    ASSERT_TRUE(screen->lastRequest());
    const std::string& url = screen->lastRequest()->url;
    // The 7 is the length of "random=", so this is the encoded parameter alone.
    const std::string parameter = url.substr(url.find("random=") + 7);
    EXPECT_TRUE(log.contains("url=https://account.example:8443/web/payment/indexAccCenter.htm"));
    // Both forms are searched for: the encoded parameter would give the password away just as the
    // plain text would, since Base64 is no encryption.
    for (const std::string& line : log.lines()) {
        EXPECT_EQ(line.find("Secr3t-pw"), std::string::npos) << line;
        EXPECT_EQ(line.find(parameter), std::string::npos) << line;
    }
}

TEST_F(BrowserScreenTest, AgreementCancelEndsTheProgramWithZero) {
    // The delegate is empty because the application is here only to receive the exit status
    // through its handler.
    class Quiet final : public kit::ApplicationDelegate {
    } delegate;
    kit::Application app(delegate);
    // Starts at -1, so that the expected 0 can only come from the handler.
    int status = -1;
    app.setExitHandler([&](int s) { status = s; });
    auto screen = open(BrowserViewController::kAgreement);
    const auto buttons = items(*screen);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0]->title(), "Cancel");
    buttons[0]->press();
    EXPECT_EQ(status, 0);
    // Cancelling must leave the agreement unrecorded.
    EXPECT_FALSE(host->settings.agreementShowed);
}

TEST_F(BrowserScreenTest, AcceptingRecordsTheAgreementAndThePrivacyPolicy) {
    for (int type : {BrowserViewController::kAgreement, BrowserViewController::kPrivacyPolicy}) {
        SCOPED_TRACE(type);
        host->settingsWrites = 0;
        // Made by hand instead of with open(), because this screen is presented rather than
        // pushed, and accepting has to dismiss it.
        auto screen = std::make_shared<TestBrowser>(host);
        screen->viewType = type;
        screen->initStatus();
        root->present(screen, false);
        kit::RunLoop::main().runUntilIdle();
        ASSERT_TRUE(screen->toolbar());
        const auto buttons = items(*screen);
        ASSERT_EQ(buttons.size(), 2u);
        // The privacy policy's OK waits for the page's check box.
        EXPECT_EQ(buttons[1]->isEnabled(), type == BrowserViewController::kAgreement);
        // The test does not tick the page's check box, so it enables OK itself; for the agreement
        // this changes nothing.
        buttons[1]->setEnabled(true);
        buttons[1]->press();
        // The counter is set back to 0 for each type, so one press must mean exactly one write.
        EXPECT_EQ(host->settingsWrites, 1);
        // The presentation is looked up on the navigation although the root asked for it. It must
        // be gone before the next type is presented.
        EXPECT_TRUE(apptest::pumpUntil([&] { return !navigation->presentedViewController(); }));
    }
    EXPECT_TRUE(host->settings.agreementShowed);
    EXPECT_TRUE(host->settings.privatepolicyShowed);
}

// A definition is the titles joined by "&", a tab, and the commands joined by "&". "Save&Back"
// followed by a tab and "save&back" gives two items of 160 points each, while a width of 0 leaves
// an item at its natural size.
TEST_F(BrowserScreenTest, PageToolbarDefinitions) {
    struct Case {
        const char* name;
        std::string definition;
        std::vector<std::string> titles;
        double width;
    } cases[] = {
        {"two buttons", "Save&Back\tsave&back", {"Save", "Back"}, 160},
        {"three characters or fewer hide the bar", "A\tb", {}, 0},
        {"no command part is ignored", "Save&Back", {}, 0},
        {"six buttons keep their natural width", "1&2&3&4&5&6\ta&b&c&d&e&f", {"1", "2", "3", "4", "5", "6"}, 0},
    };
    // One screen serves all the cases, so each definition replaces the one before it; the six
    // buttons also show that a hidden bar comes back.
    auto screen = open(BrowserViewController::kCloudLogin);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        screen->updateBarButtonItem(c.definition);
        const auto buttons = items(*screen);
        std::vector<std::string> titles;
        for (const auto& b : buttons) {
            titles.push_back(b->title());
            EXPECT_EQ(b->width, c.width);
        }
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(screen->toolbar()->isHidden(), c.titles.empty());
        if (c.titles.empty()) {
            // The page fills the view below the navigation bar.
            const kit::Rect page = screen->webView()->frame(), bounds = screen->view()->bounds();
            // The bar's lower edge is moved into the view's own coordinates: with the bar ending
            // at 64, the page starts at 64 when the view begins at 0, and at 0 when the view
            // begins at 64.
            EXPECT_EQ(page.minY(), navigation->navigationBar().frame().maxY() - screen->view()->frame().minY());
            EXPECT_EQ(page.maxY(), bounds.maxY());
            EXPECT_EQ(page.width(), bounds.width());
        }
    }
    // A tap turns every item off until the page had its time.
    screen->updateBarButtonItem("Save&Back\tsave&back");
    items(*screen)[0]->press();
    // The items are fetched again after the press, and the pressed one must be off as well.
    for (const auto& b : items(*screen)) EXPECT_FALSE(b->isEnabled());
    // Called directly, so the test need not wait for the screen to do it.
    screen->enableButton();
    for (const auto& b : items(*screen)) EXPECT_TRUE(b->isEnabled());
}

// ---- With the web engine.

class BrowserEngineTest : public BrowserScreenTest {
protected:
    // A skip during SetUp keeps the test body from running, while TearDown still puts away the
    // window made by the base class.
    void SetUp() override {
        BrowserScreenTest::SetUp();
        if (!kit::WebView::available()) GTEST_SKIP() << "no web engine";
    }
    // The screen puts its variables into a page only after the load, so a first recorded script
    // marks a page as loaded.
    static bool loaded(const TestBrowser& screen) { return !screen.injectedScripts().empty(); }
    static std::string pageText(TestBrowser& screen, const std::string& script) {
        return screen.webView()->evaluateJavaScriptSync(script).value_or("<none>");
    }
};

TEST_F(BrowserEngineTest, DevicePageGetsItsAccountIntactAfterTheLoad) {
    testsupport::DevSim sim(R"({"listeners": [{"name": "http", "protocol": "http"}],
                                "http": {"device_pages": {"name": "Gate", "model": "NVR-8"}}})");
    ASSERT_TRUE(sim.ok()) << sim.error();
    // Both quote marks, a backslash and a line break would each end or change a JavaScript string
    // if they were put in unescaped.
    const std::string user = "ad'min\"", password = "p\\a\nss'";
    auto screen = open(1, [&](TestBrowser& s) {
        s.myAddrItem = device("127.0.0.1", std::to_string(sim.port()));
        s.myAddrItem->setUserName(user);
        s.myAddrItem->setPassword(password);
    });
    ASSERT_TRUE(apptest::pumpUntil([&] { return loaded(*screen); }));
    const std::vector<std::string>& set = screen->injectedScripts();
    // An ASSERT, because the four entries below are read by index.
    ASSERT_GE(set.size(), 4u);
    EXPECT_EQ(set[0], "Lang='en';");
    // Only the variable's name is compared here, as the escaping may take more than one form; the
    // value is checked by asking the page for it.
    EXPECT_EQ(set[1].rfind("mobileUserName=", 0), 0u);
    EXPECT_EQ(set[2].rfind("mobilePassword=", 0), 0u);
    EXPECT_EQ(set[3], "newImportJsFlag='true';");
    EXPECT_EQ(pageText(*screen, "mobileUserName"), user);
    EXPECT_EQ(pageText(*screen, "mobilePassword"), password);
    // The page shows the user name through its own script, which may run later than the injection,
    // so the text is polled.
    ASSERT_TRUE(apptest::pumpUntil([&] { return pageText(*screen, "document.getElementById('user').textContent") == user; }));
}

TEST_F(BrowserEngineTest, WiFiLoginPromptAnswersThePageAndTheLoadEndsTheWizardState) {
    testsupport::DevSim sim(R"({"listeners": [{"name": "http", "protocol": "http"}],
                                "http": {"device_pages": {"name": "Cam"}}})");
    ASSERT_TRUE(sim.ok()) << sim.error();
    host->settings.startupAction = 2;
    auto screen = open(2, [&](TestBrowser& s) {
        s.wifiSetIP = "127.0.0.1";
        s.wifiSetPort = sim.port();
        s.wifiSetUser = "admin";
        s.wifiSetPwd = "pw";
    });
    ASSERT_TRUE(apptest::pumpUntil([&] { return loaded(*screen); }));
    // A wizard state serves one page load.
    EXPECT_EQ(host->settings.startupAction, 0);
    EXPECT_EQ(host->settingsWrites, 1);

    // The screen presents over its navigation's context.
    const auto alertShown = [&] { return dynamic_cast<kit::AlertController*>(navigation->presentedViewController()); };
    for (const bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        // The prompt is put off with setTimeout so that this script can end before the prompt
        // holds the page up. Setting told back to null makes the second round wait for its own
        // answer.
        screen->webView()->evaluateJavaScript(
            "window.told = null; function VistamoorWifiPromptPassword(t) { told = t; }"
            "setTimeout(function () { window.typed = prompt('Wi-Fi password', 'old'); }, 0);");
        ASSERT_TRUE(apptest::pumpUntil(alertShown));
        kit::AlertController* alert = alertShown();
        EXPECT_EQ(alert->alertTitle(), "Wi-Fi password");
        ASSERT_EQ(alert->textFields().size(), 1u);
        // The page's default text must already be in the field.
        EXPECT_EQ(alert->textFields()[0]->text(), "old");
        // The apostrophe and the backslash check that the answer is escaped on its way back into
        // the page.
        alert->textFields()[0]->setText("it's \\ new");
        EXPECT_TRUE(alert->chooseAction(ok ? "OK" : "Cancel"));
        ASSERT_TRUE(apptest::pumpUntil([&] { return pageText(*screen, "told") != "<none>"; }));
        // The page's function gets a code, a tab and the text: "0" with the typed text for OK,
        // "-1" with nothing after the tab for Cancel.
        EXPECT_EQ(pageText(*screen, "told"), ok ? "0\tit's \\ new" : "-1\t");
        EXPECT_EQ(pageText(*screen, "typed"), ok ? "it's \\ new" : "");
        // The old alert has to be gone, or the next round would take it for its own.
        apptest::pumpUntil([&] { return !navigation->presentedViewController(); });
    }
}

TEST_F(BrowserEngineTest, DevicePageOnTheDevicesOwnCertificateLoads) {
    // The device sends its page on to its https port, whose certificate no trusted authority signed.
    const std::string pki = testsupport::testPki();
    ASSERT_FALSE(pki.empty());
    // Started before the plain simulator, because its port goes into the redirect's Location
    // header.
    testsupport::DevSim secure(R"({"listeners": [{"name": "https", "protocol": "https", "cert": ")" + pki +
                               R"(/server.pem", "key": ")" + pki + R"(/server.key"}],
                                   "https": {"device_pages": {"name": "Gate"}}})");
    ASSERT_TRUE(secure.ok()) << secure.error();
    testsupport::DevSim plain(R"({"listeners": [{"name": "http", "protocol": "http"}], "http": {"routes": [
        {"path": "/nobody/mlogin.htm", "status": 302, "headers": {"Location": "https://127.0.0.1:)" +
                              std::to_string(secure.port("https")) + R"(/nobody/mlogin.htm"}}]}})");
    ASSERT_TRUE(plain.ok()) << plain.error();
    auto screen = open(1, [&](TestBrowser& s) { s.myAddrItem = device("127.0.0.1", std::to_string(plain.port())); });
    // An overlay taken down without a load also ends the wait, so a refused certificate shows in
    // the next check instead of after a time-out.
    ASSERT_TRUE(apptest::pumpUntil([&] { return loaded(*screen) || (!host->journal.empty() && host->journal.back() == "hide"); }));
    EXPECT_TRUE(loaded(*screen));
    // Shows that the redirect was followed and that the loaded page is not the one on the plain
    // port.
    EXPECT_EQ(screen->webView()->url().rfind("https://127.0.0.1:", 0), 0u) << screen->webView()->url();
}

TEST_F(BrowserEngineTest, AccountPageLoadsOnlyWithTheAccountServiceCA) {
    const std::string pki = testsupport::testPki();
    ASSERT_FALSE(pki.empty());
    testsupport::DevSim sim(R"({"listeners": [{"name": "cloud", "protocol": "https", "cert": ")" + pki +
                            R"(/server.pem", "key": ")" + pki + R"(/server.key"}],
        "cloud": {"account": {"accounts": [{"account": "ann", "password": "a#+%", "nickname": "Ann"}]}}})");
    ASSERT_TRUE(sim.ok()) << sim.error();
    host->sites.accountHost = "127.0.0.1:" + std::to_string(sim.port("cloud"));
    // Another authority, made the same way: its chain does not reach the server's certificate.
    const std::string other = (std::filesystem::temp_directory_path() / ("vm-other-pki-" + std::to_string(getpid()))).string();
    ASSERT_EQ(std::system((std::string(VM_SOURCE_DIR) + "/tools/natsim/make_test_pki.sh '" + other + "'").c_str()), 0);

    // The parameter's fields are joined by "&": a password holding one cannot be told apart.
    host->cloud.password = "a#+%";
    // Refused first, under an address no other test uses: the engine keeps a certificate it
    // once accepted for a host.
    host->sites.accountHost = "localhost:" + std::to_string(sim.port("cloud"));
    host->sites.cloudCAFile = other + "/ca.pem";
    auto refused = open(6);
    // The overlay is taken down when a load fails, so a "hide" without any injected script means
    // that the page was refused.
    const auto failed = [&] { return std::count(host->journal.begin(), host->journal.end(), "hide") > 0; };
    ASSERT_TRUE(apptest::pumpUntil([&] { return loaded(*refused) || failed(); }));
    EXPECT_FALSE(loaded(*refused));
    EXPECT_TRUE(failed());
    navigation->popToRootViewController(false);
    kit::RunLoop::main().runUntilIdle();

    // The host name and the port stay as they were, so the CA file alone decides between the
    // refusal and this load.
    host->sites.cloudCAFile = pki + "/ca.pem";
    auto good = open(6);
    ASSERT_TRUE(apptest::pumpUntil([&] { return loaded(*good); }));
    // The account name in the page shows that the server could read the parameter, and not just
    // that the connection was made.
    EXPECT_EQ(pageText(*good, "document.getElementById('account').textContent"), "ann");
    std::filesystem::remove_all(other);
}

// Closing the sharing page has two effects: the form is told that sharing is off, and the entries
// are synchronised with the server.
TEST_F(BrowserEngineTest, SharingPageTurnsTheShareSwitchOffAndSyncsAtClosing) {
    const std::string pki = testsupport::testPki();
    testsupport::DevSim sim(R"({"listeners": [{"name": "cloud", "protocol": "https", "cert": ")" + pki +
                            R"(/server.pem", "key": ")" + pki + R"(/server.key"}],
        "cloud": {"account": {"accounts": [{"account": "ann", "password": "a#+%", "nickname": "Ann",
                  "items": {"U1000000-0000-4000-8000-000000000001": "c&Gate&admin&pw&10.0.0.9&80&"}}]}}})");
    ASSERT_TRUE(sim.ok()) << sim.error();
    host->sites.accountHost = "127.0.0.1:" + std::to_string(sim.port("cloud"));
    host->sites.cloudCAFile = pki + "/ca.pem";
    host->cloud.password = "a#+%";
    auto form = std::make_shared<RecordingForm>();
    auto screen = open(9, [&](TestBrowser& s) {
        // The entry's id matches the one item of the simulated account, which is how the page
        // comes to show "Gate".
        s.myAddrItem = device("10.0.0.9", "80", 0, 1);
        s.detailController = form;
    });
    ASSERT_TRUE(apptest::pumpUntil([&] { return loaded(*screen); }));
    EXPECT_EQ(pageText(*screen, "document.getElementById('device').textContent"), "Gate");
    // Popping the screen is the closing; the run loop pass lets the work it queues reach the form
    // and the host.
    navigation->popToRootViewController(false);
    kit::RunLoop::main().runUntilIdle();
    // Comparing the whole list checks two things: the status is 0, and it was sent only once.
    EXPECT_EQ(form->shares, (std::vector<int>{0}));
    // Counted rather than compared as a list, because the journal also holds the overlay's calls.
    EXPECT_EQ(std::count(host->journal.begin(), host->journal.end(), "sync"), 1);
}

}  // namespace
