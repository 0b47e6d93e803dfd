// The live view's web pages with the real web engine under a private X server: the
// home-automation strip (placement, what the page is handed, its close request, its folder), the
// font page feeding the door panel (answers, a silent or missing page), and the lightweight
// camera's PTZ page carrying verbs and presets to the simulated camera. Test pages stand in for
// the device's page and for the font page's answers (VISTAMOOR_RESOURCES points at their folder).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BuildPaths.h"
#include "app/AddrItem.h"
#include "kit/RunLoop.h"
#include "kit/Window.h"
#include "live/client/live_client.h"
#include "live/controls/YEQLiveDoorView.h"
#include "live/view/ReloginSeam.h"
#include "live/view/StatusRules.h"
#include "live/view/WebViewRules.h"
#include "live_view_support.h"
#include "tests/decode/view/ViewTestSupport.h"
#include "tests/support/DevSim.h"
#include "tests/support/Xvfb.h"

using namespace liveviewtest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

struct PageHost : RecordingHost, liveview::LiveSessionHost {
    void showActivityView() override { note("showActivityView"); }
    int ptzSpeedStep() const override { return 7; }
};

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_TRUE(f) << path;
    std::fputs(text.c_str(), f);
    std::fclose(f);
}

// A device's home-automation page of the given size, which records what it is handed.
std::string haPage(const std::string& width, const std::string& height) {
    return "<script>var CamURI = null, CamUserName = null, CamPassword = null;"
           "var inits = 0, statusCalls = 0, closeAnswer = '';"
           "function Init() { inits++; }"
           "function GetClose() { return closeAnswer; }"
           "function GetHAStatus() { statusCalls++; }"
           "function GetWindowWidth() { return '" + width + "'; }"
           "function GetWindowHeight() { return '" + height + "'; }"
           "function readFile(u) { try { var x = new XMLHttpRequest(); x.open('GET', u, false); x.send();"
           " return x.responseText || 'nothing'; } catch (e) { return 'nothing'; } }</script>";
}

class LiveWebViews : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Live_Init(nullptr); }
    void SetUp() override {
        ASSERT_TRUE(testsupport::sharedXvfb().ok());
        fs::create_directories(home);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        if (view) {
            view->stopRelogin();
            view->closeWebViews();
            view->view()->removeFromSuperview();
            std::weak_ptr<VideoViewController> gone = view;
            view.reset();
            EXPECT_TRUE(view_test::runMainUntil([&] { return gone.expired(); }, 20));
        }
        kit::RunLoop::main().runUntilIdle();
        unsetenv("VISTAMOOR_RESOURCES");
        std::error_code ignored;
        fs::remove_all(home, ignored);
    }
    void open(std::shared_ptr<AddrItem> entry) {
        item = std::move(entry);
        view = makeCapturingView(host, table);
        view->setCurAddrItem(item);
        view->externInit();
        window->addSubview(view->view());
        view->viewLiveInitDisplay();
        window->layoutIfNeeded();
    }
    // A camera whose home-automation page of this size landed in its folder.
    std::shared_ptr<AddrItem> haCamera(const std::string& width, const std::string& height) {
        auto camera = makeDevice("Hall");
        camera->setIpAddress("cam.example");
        camera->setPort("80");
        camera->loginState = 2;
        const fs::path page = home / "ha" / camera->uuid() / "v1" / "ha" / "index.htm";
        writeFile(page, haPage(width, height));
        camera->setHaWebPath(page.string());
        return camera;
    }
    std::optional<std::string> ask(const std::string& script) { return view->haWebView->evaluateJavaScriptSync(script); }
    void waitForStrip() {
        ASSERT_TRUE(view_test::runMainUntil([&] { return view->getHALoadStatus(); }, 40)) << "the page loaded";
    }
    // The door panel open, as the rename's font page expects it.
    std::shared_ptr<livecontrols::YEQLiveDoorView> openDoorPanel() {
        view->livePanels().registerPanel(livecontrols::kPanelDoor, [](const livecontrols::PanelRequest& r) {
            return kit::make<livecontrols::YEQLiveDoorView>(r.frame);
        });
        view->toggleThirdPanel(livecontrols::kPanelDoor, 0);
        view_test::runMainUntil([&] { return view->doorPanel() != nullptr && !view->bAnimation(); }, 5);
        return view->doorPanel();
    }

    fs::path home = fs::temp_directory_path() / ("vm-webviews-" + std::to_string(getpid()));
    std::shared_ptr<kit::Window> window = kit::make<kit::Window>(kit::Rect{0, 0, 320, 568});
    std::shared_ptr<PageHost> host = std::make_shared<PageHost>();
    DecodeTable table;
    std::shared_ptr<VideoViewController> view;
    std::shared_ptr<AddrItem> item;
};

// The strip goes where its page's size fits (a silent size gives 320 x 60) and the page gets
// the camera's address and account exactly, quotes, backslash and line break included.
TEST_F(LiveWebViews, TheStripIsPlacedAndItsPageHandedTheCameraExactly) {
    const struct {
        const char* what;
        const char* width;
        const char* height;
        int connectMethod;
        const char* camURI;
        kit::Size size;
    } cases[] = {
        {"a page of its own size over the LAN", "200", "50", 2, "192.168.7.7:8081", {200, 50}},
        {"a page without a size, connected directly", "", "x", 1, "cam.example:80", {320, 60}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto camera = haCamera(c.width, c.height);
        camera->connectMethod = c.connectMethod;
        camera->isGetIPValid = true;
        camera->setLoginIpAddress("192.168.7.7");
        camera->loginPort = 8081;
        camera->setUserName("ad'm\"in");
        camera->setPassword("p\\w\nx");
        open(camera);
        view->initHAView();
        ASSERT_TRUE(view->haWebView);
        EXPECT_TRUE(view->bHAViewCtrl);
        EXPECT_FALSE(view->getHALoadStatus());
        waitForStrip();
        EXPECT_EQ(ask("CamURI"), c.camURI);
        EXPECT_EQ(ask("CamUserName"), "ad'm\"in");
        EXPECT_EQ(ask("CamPassword"), "p\\w\nx");
        const double barTop = view->ptzPanel->frame().y();
        const kit::Rect frame = view->haWebView->frame();
        EXPECT_EQ(frame.size, c.size);
        EXPECT_EQ(frame.x(), c.size.width < 320 ? (320 - c.size.width) / 2 : 0);
        EXPECT_EQ(frame.y(), barTop - c.size.height);
        EXPECT_TRUE(view->bHaPoolingTimerRun) << "the page is polled after its load";
        EXPECT_FALSE(view->bHAViewShow);
        TearDown();
        SetUp();
    }
}

// A reload that reports the same size leaves the strip where it is; a new size places it again.
TEST_F(LiveWebViews, AReloadedPageIsPlacedAgainOnlyForANewSize) {
    auto camera = haCamera("200", "50");
    open(camera);
    view->initHAView();
    waitForStrip();
    const double barTop = view->ptzPanel->frame().y();
    view->haWebView->setFrame({5, 5, 200, 50});  // moved meanwhile
    const struct {
        const char* width;
        kit::Rect want;
    } cases[] = {
        {"200", {5, 5, 200, 50}},
        {"100", {110, barTop - 50, 100, 50}},
    };
    int version = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        const std::string mark = std::to_string(++version);
        writeFile(camera->haWebPath(), haPage(c.width, "50") + "<script>var version = " + mark + ";</script>");
        view->haWebView->reload();
        // The reloaded page has its camera once the view took its load.
        ASSERT_TRUE(view_test::runMainUntil(
            [&] { return ask("version") == mark && ask("CamURI") != std::nullopt; }, 40));
        EXPECT_EQ(view->haWebView->frame(), c.want);
    }
}

// At the end of the login-time queries a camera with PTZ opens its strip only when it offers
// the page to a non-guest and the page landed.
TEST_F(LiveWebViews, TheQueriesOpenTheStripOnlyForAnOfferedLandedPage) {
    const struct {
        const char* what;
        const char* icons;
        int userLevel;
        bool recorderCap, pageLanded, permit;
        bool opens;
    } cases[] = {
        {"offered and landed", "z+,ha", 0, false, true, true, true},
        {"a guest", "z+,ha", 3, false, true, true, false},
        {"not offered", "z+,led", 0, false, true, true, false},
        {"a recorder's capability", "z+,ha", 0, true, true, true, false},
        {"the page did not land", "z+,ha", 0, false, false, true, false},
        {"no PTZ", "z+,ha", 0, false, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto camera = haCamera("320", "60");
        camera->userLevelID = uint8_t(c.userLevel);
        if (!c.pageLanded) fs::remove(camera->haWebPath());
        open(camera);
        {
            auto record = view->liveInfoRecord(1);
            record->capability.bValid = 1;
            record->capability.bRecorder = c.recorderCap ? 1 : 0;
            record->capability.ch[0].bMobileIcon = 1;
            delete[] record->capability.ch[0].pMobileIcon;
            record->capability.ch[0].pMobileIcon = new char[std::strlen(c.icons) + 1];
            std::strcpy(record->capability.ch[0].pMobileIcon, c.icons);
        }
        view->setBPTZFunctionPermit(c.permit);
        view->finishQueriesForHA();
        EXPECT_EQ(view->haWebView != nullptr, c.opens);
        EXPECT_EQ(view->bHAViewCtrl, c.opens);
        TearDown();
        SetUp();
    }
}

// Shown, the page is initialised and polled: an answer other than "true" in any case keeps the
// strip, "TRUE" hides it and ends the polling. The device's change asks the page's status.
TEST_F(LiveWebViews, ThePageClosesTheStripOnlyWithTrue) {
    open(haCamera("300", "60"));
    view->initHAView();
    waitForStrip();
    view->toggleHAView();
    EXPECT_TRUE(view->bHAViewShow);
    EXPECT_TRUE(view->haWebView->superview());
    ASSERT_TRUE(view_test::runMainUntil([&] { return ask("inits") == "1"; }, 10));

    for (const char* answer : {"", "false", "truex"}) {
        ask(std::string("closeAnswer = '") + answer + "'");
        view_test::runMainUntil([] { return false; }, 1.6);  // at least one poll
        EXPECT_TRUE(view->bHAViewShow) << "'" << answer << "'";
    }
    view->applyStatusRefreshes(liveview::kRefreshHAStatus, item, nullptr);
    EXPECT_TRUE(view_test::runMainUntil([&] { return ask("statusCalls") == "1"; }, 5));

    ask("closeAnswer = 'TRUE'");
    ASSERT_TRUE(view_test::runMainUntil([&] { return !view->bHAViewShow; }, 5));
    EXPECT_FALSE(view->bHaPoolingTimerRun);
    EXPECT_TRUE(view_test::runMainUntil([&] { return view->haWebView->superview() == nullptr; }, 5));

    // Shown again, a panel's removal with the strip closes it at once.
    view->toggleHAView();
    ASSERT_TRUE(view->bHAViewShow);
    view->removeThirdPanel(true);
    EXPECT_FALSE(view->bHAViewShow);
    EXPECT_FALSE(view->bHaPoolingTimerRun);
    EXPECT_EQ(view->haWebView->superview(), nullptr);
}

// The phone's strip reads the files of its own folder and none outside it.
TEST_F(LiveWebViews, ThePhonesPageReadsOnlyItsOwnFolder) {
    auto camera = haCamera("300", "60");
    const fs::path folder = fs::path(camera->haWebPath()).parent_path();
    writeFile(folder / "data.txt", "own");
    writeFile(home / "secret.txt", "secret");
    writeFile(home / "ha" / camera->uuid() / "v1" / "ha-other" / "near.txt", "near");
    open(camera);
    view->initHAView();
    waitForStrip();
    EXPECT_EQ(ask("readFile('data.txt')"), "own");
    EXPECT_EQ(ask("readFile('../../../../secret.txt')"), "nothing");
    EXPECT_EQ(ask("readFile('../ha-other/near.txt')"), "nothing");
    EXPECT_EQ(ask("readFile('file://" + (home / "secret.txt").string() + "')"), "nothing");
}

// The font page's answer lands in the door panel (kept to bytes); a page that answers no list,
// stays silent past its bound or is missing ends the conversion with the one error alert.
TEST_F(LiveWebViews, TheFontPageFeedsTheDoorPanelOrFailsWithinItsBound) {
    const struct {
        const char* what;
        const char* pages;  // the test pages' folder
        size_t bytes;       // handed to the panel; 0 on failure
        std::chrono::milliseconds limit;  // room for a loaded machine where the page answers
    } cases[] = {
        {"an answering page", "font-answer", 3, 30s},
        {"a page answering no byte list", "font-bad", 0, 30s},
        {"a silent page", "font-silent", 0, 1500ms},
        {"a missing page", "none", 0, 30s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setenv("VISTAMOOR_RESOURCES", (std::string(VM_SOURCE_DIR "/tests/live/view/pages/") + c.pages).c_str(), 1);
        auto camera = makeDevice("Gate", 1);
        camera->loginState = 2;
        open(camera);
        auto panel = openDoorPanel();
        ASSERT_TRUE(panel);
        view->fontPageLimit = c.limit;
        host->clear();
        view->fontWebViewInit();
        ASSERT_TRUE(view->fontWebView);
        view->fontWebViewInit();  // one conversion at a time
        ASSERT_TRUE(view_test::runMainUntil([&] { return !view->fontWebView; }, 40));
        EXPECT_EQ(panel->fontBufferLen(), c.bytes);
        EXPECT_FALSE(view->bFontPoolingTimerRun);
        EXPECT_EQ(host->taken(), (std::vector<std::string>{"showActivityView", "hideActivityView"}));
        EXPECT_EQ(view->bBaseAlertShow, c.bytes == 0);
        TearDown();
        SetUp();
    }
}

// The program's font page renders the title it is handed exactly, in its documented form:
// "VF", version 1, 16 rows, one glyph (character, width, rows) per character.
TEST_F(LiveWebViews, TheFontPageRendersItsTitleInTheDocumentedForm) {
    struct Recorder : kit::WebViewDelegate {
        bool done = false;
        void didFinishNavigation(kit::WebView&) override { done = true; }
    } rec;
    kit::WebViewSettings settings;
    settings.allowFileAccessFromFileURLs = true;
    auto page = std::make_shared<kit::WebView>(settings);
    page->setNavigationDelegate(&rec);
    kit::WebRequest r;
    r.url = "file://" VM_SOURCE_DIR "/resources/ZKVS/font/index2.htm";
    page->load(r);
    ASSERT_TRUE(view_test::runMainUntil([&] { return rec.done; }, 40));
    EXPECT_EQ(page->evaluateJavaScriptSync("VistamoorGetUploadFontFileContent()"), "") << "nothing before the title";
    const std::u16string title = u"A'\"\\\n\u00e9";
    page->evaluateJavaScript(liveview::fontTitleStatement("A'\"\\\n\xc3\xa9"));
    const auto font = liveview::parseFontAnswer(page->evaluateJavaScriptSync("VistamoorGetUploadFontFileContent()"));
    page->setNavigationDelegate(nullptr);
    ASSERT_EQ(font.kind, liveview::FontAnswer::Bytes);
    const std::vector<uint8_t>& b = font.bytes;
    ASSERT_GE(b.size(), 5u);
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 5), (std::vector<uint8_t>{'V', 'F', 1, 16, 6}));
    size_t at = 5;
    bool ink = false;
    for (char16_t ch : title) {
        ASSERT_LE(at + 3, b.size());
        EXPECT_EQ(char16_t(b[at] << 8 | b[at + 1]), ch);
        const int width = b[at + 2];
        EXPECT_TRUE(width >= 1 && width <= 16);
        const size_t rows = 16 * size_t((width + 7) / 8);
        ASSERT_LE(at + 3 + rows, b.size());
        for (size_t i = 0; i < rows; ++i) ink |= b[at + 3 + i] != 0;
        at += 3 + rows;
    }
    EXPECT_EQ(at, b.size());
    EXPECT_TRUE(ink) << "the letters leave pixels";
}

// The lightweight camera's page carries each verb and preset to the camera as its SOAP command,
// with the account exactly as stored (the simulated camera refuses any other).
TEST_F(LiveWebViews, LiteVerbsAndPresetsReachTheCamera) {
    testsupport::DevSim sim(R"({"listeners": [{"name": "http", "protocol": "litecam", "port": 0}],
        "http": {"user": "admin", "password": "x", "user_encrypt": "u'1\"&<", "password_encrypt": "p\\2"}})");
    ASSERT_TRUE(sim.ok()) << sim.error();
    auto camera = makeDevice("Lite");
    camera->webServerID = 0xFFFD;
    camera->setIpAddress("127.0.0.1");
    camera->setPort(std::to_string(sim.port()));
    camera->setUserEncrypt("u'1\"&<");
    camera->setPasswordEncrypt("p\\2");
    camera->loginState = 2;
    open(camera);
    view->ptzWebViewInit();
    ASSERT_TRUE(view->ptzWebView);
    // The page's variables are set in order after its load; the speed step comes late among them.
    ASSERT_TRUE(view_test::runMainUntil([&] { return view->ptzWebView->evaluateJavaScriptSync("turbo") == "7"; }, 40));
    EXPECT_EQ(view->ptzWebView->evaluateJavaScriptSync("ip + ':' + port"), "127.0.0.1:" + std::to_string(sim.port()));

    const struct {
        std::string sent;   // through the view, or a preset through the feature bar
        bool preset;
        const char* body;   // the command in the envelope
    } cases[] = {
        {"up", false, "<xml><cmd>up</cmd><speed>7</speed></xml>"},
        {"zoomwide", false, "<xml><cmd>zoomwide</cmd><speed>7</speed></xml>"},
        {"FocusFarAutoOff", false, "<xml><cmd>FocusFarAutoOff</cmd><speed>7</speed></xml>"},
        {"stop", false, "<xml><cmd>stop</cmd><speed>7</speed></xml>"},
        {"setpreset&007", true, "<xml><cmd>setpreset</cmd><preset>007</preset><flag>1</flag></xml>"},
        {"callpreset&7", true, "<xml><cmd>callpreset</cmd><preset>7</preset></xml>"},
        {"clearpreset&7", true, "<xml><cmd>clearpreset</cmd><preset>7</preset></xml>"},
    };
    size_t count = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        if (c.preset) view->featureBar()->presetCmd(c.sent);
        else view->sendKorvelLitePtzCmd(c.sent);
        ASSERT_TRUE(sim.waitForCaptured(++count, 10s)) << sim.log();
        const std::string request = sim.captured().back();
        EXPECT_EQ(request.rfind("POST /setPTZCmd?random=", 0), 0u) << request;
        EXPECT_NE(request.find("<soap:Body>" + std::string(c.body) + "</soap:Body>"), std::string::npos) << request;
        EXPECT_NE(request.find("<userid>u&apos;1&quot;&amp;&lt;</userid><passwd>p\\2</passwd>"), std::string::npos)
            << request;
    }
    // A verb that is none, or text that would break out of the command, sends nothing.
    view->sendKorvelLitePtzCmd("spin");
    view->sendKorvelLitePtzCmd("up</cmd><cmd>down");
    view->sendKorvelLitePtzCmd("up');window.x=1;('");
    view->sendKorvelLitePtzCmd("left");
    ASSERT_TRUE(sim.waitForCaptured(++count, 10s));
    EXPECT_NE(sim.captured().back().find("<cmd>left</cmd>"), std::string::npos);
    EXPECT_EQ(view->ptzWebView->evaluateJavaScriptSync("typeof window.x"), "undefined");
    EXPECT_TRUE(sim.log().find("-> 401") == std::string::npos) << "the account was taken: " << sim.log();

    view->closePtzWeb();
    EXPECT_FALSE(view->ptzWebView);
    EXPECT_FALSE(view->bPtzWebLoad);
}

}  // namespace
