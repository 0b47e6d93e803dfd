// The tablet's screens and panels of the live view: which container panel each screen opened
// over the live view becomes (a table), then the real live view and its wall in the real root
// container on a 1366 x 1024 tablet: screens opened from the tile shown alone lay over the
// zones and close again (by themselves or by the live view), the information panel speaks of
// that tile, and the container knows while a side panel moves.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/Screen.h"
#include "kit/TestClock.h"
#include "kit/Window.h"
#include "live/controls/InformationPanelView.h"
#include "live/controls/PanelState.h"
#include "live/view/BKController.h"
#include "live/view/LivePanelViewForPad.h"
#include "live/view/MyPadVideoView.h"
#include "live/view/PadBarRules.h"
#include "live/view/PadLiveWall.h"
#include "live/view/PadPanelRules.h"
#include "live/view/PadSessionRules.h"
#include "live/view/ReloginSeam.h"
#include "live_view_support.h"
#include "pad_root_support.h"

using namespace liveviewtest;
using namespace std::chrono_literals;
namespace padroot = liveview::padroot;
namespace padpanels = liveview::padpanels;
using liveview::SubScreen;

namespace {

TEST(PadPanelRules, EachScreenIsAPanelOfTheContainer) {
    struct Row {
        SubScreen kind;
        padpanels::HostedPanel panel;
        int button, lprButton;
    };
    using R = padroot::PanelRect;
    const Row rows[] = {
        {SubScreen::Advance, {padroot::kPanelWebPage, R::WebAdvance}, liveview::kPadSetting, liveview::kPadSetting},
        {SubScreen::MoreInfo, {padroot::kPanelWebPage, R::WebAdvance}, liveview::kPadSetting, liveview::kPadSetting},
        {SubScreen::WiFiNVRAdd, {padroot::kPanelWebPage, R::WebAdvance}, 0, 0},
        {SubScreen::PeopleCounting, {padroot::kPanelPeopleCounting, R::IVS}, liveview::kPadIVS, liveview::kPadIVS},
        {SubScreen::Scenario, {padroot::kPanelScenario, R::IVS}, liveview::kPadScenario, liveview::kPadScenario},
        {SubScreen::SystemLog, {padroot::kPanelSystemLog, R::IVS}, 0, 0},
        {SubScreen::Face, {padroot::kPanelFaceList, R::IVS}, liveview::kPadFace, liveview::kPadPlate},
        {SubScreen::PushChannels, {padroot::kPanelPushChannels, R::OemCommon}, 0, 0},
        // The system-information screen has no panel of its own.
        {SubScreen::SystemInfo, {padroot::kPanelNone, R::Screen}, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(int(r.kind));
        EXPECT_EQ(padpanels::hostedPanel(r.kind), r.panel);
        EXPECT_EQ(padpanels::barButton(r.kind, false), r.button);
        EXPECT_EQ(padpanels::barButton(r.kind, true), r.lprButton);
    }
}

TEST(PadPanelRules, FramesOfTheLiveViewsPanels) {
    // The right zone of a 1366 x 1024 tablet: 1046 x 1000; the short side 1024 less 24 + 44.
    const kit::Rect live{0, 0, 1046, 1000};
    EXPECT_EQ(padpanels::sidePanelFrame(live, 1024, 68, false), (kit::Rect{1046, 0, 52, 956}));
    EXPECT_EQ(padpanels::sidePanelFrame(live, 1024, 68, true), (kit::Rect{994, 0, 52, 956}));
    EXPECT_EQ(padpanels::thirdPanelWidth(livecontrols::kPanelRelay, 1024), 414);
    EXPECT_EQ(padpanels::thirdPanelWidth(livecontrols::kPanelDoor, 1024), 375);
    EXPECT_EQ(padpanels::thirdPanelWidth(livecontrols::kPanelLed, 1024), 1024);
    // Centred, then raised by the bottom bar: 44 points, or 64 over a bottom safe area.
    EXPECT_EQ(padpanels::infoPanelFrame(live, 0, {320, 350}), (kit::Rect{363, 281, 320, 350}));
    EXPECT_EQ(padpanels::infoPanelFrame(live, 20, {320, 350}), (kit::Rect{363, 261, 320, 350}));
}

// ---------------------------------------------------------------------------- in the container

// A screen of another subsystem: what it was handed, and its close action (the live view's
// return path for its kind).
class Screen : public kit::ViewController {
public:
    Screen(liveview::SubScreenRequest request, std::weak_ptr<VideoViewController> parent)
        : request(std::move(request)), parent(std::move(parent)) {}
    void close() {
        auto live = parent.lock();
        if (!live) return;
        switch (request.kind) {
        case SubScreen::Advance:
        case SubScreen::MoreInfo: live->handleAdvanceClose(); break;
        case SubScreen::Scenario: live->handleScenarioClose(); break;
        case SubScreen::SystemLog: live->handleSystemLogClose(); break;
        case SubScreen::Face: live->handleFaceClose(request.lprMode); break;
        case SubScreen::PeopleCounting: live->handleIVSClose(); break;
        default: break;
        }
    }
    liveview::SubScreenRequest request;
    std::weak_ptr<VideoViewController> parent;
};

class Screens : public liveview::SubScreenHost {
public:
    std::shared_ptr<kit::ViewController> makeSubScreen(const liveview::SubScreenRequest& request,
                                                       std::weak_ptr<VideoViewController> parent) override {
        if (!built) return nullptr;
        last = std::make_shared<Screen>(request, std::move(parent));
        return last;
    }
    // The counting request answers on the main thread, as the address book's worker does.
    bool countingCGIRequest(const std::shared_ptr<AddrItem>& entry, std::weak_ptr<VideoViewController> parent,
                            std::function<void(std::shared_ptr<kit::ViewController>,
                                               std::shared_ptr<kit::ViewController>, std::string)>
                                done) override {
        kit::RunLoop::main().post([this, entry, parent, done] {
            last = std::make_shared<Screen>(liveview::SubScreenRequest{SubScreen::PeopleCounting, entry}, parent);
            above = std::make_shared<Screen>(liveview::SubScreenRequest{SubScreen::PeopleCounting, entry}, parent);
            done(last, above, "");
        });
        return true;
    }
    std::shared_ptr<Screen> last, above;  // above: the counting screen shown over `last`
    bool built = true;
};

class TabletHost : public RecordingHost, public liveview::LiveSessionHost {
public:
    bool tabletShell() const override { return true; }
    std::shared_ptr<TabletRootLink> tabletRoot() const override { return root.lock(); }
    void startPadLoginThread(const std::shared_ptr<LoginTileLink>&) override {}
    void clearCurProcessItem() override { note("clearCurProcessItem"); }
    std::weak_ptr<TabletRootLink> root;
};

class RootHost : public PadRootTestHost<TabletHost> {
public:
    using PadRootTestHost::PadRootTestHost;
    double statusHeight() const override { return 24; }
};

struct PadPanels : ::testing::Test {
    kit::TestClock clock;
    kit::ScreenFacts saved = kit::Screen::main().facts();
    DecodeTable table;
    std::shared_ptr<TabletHost> liveHost = std::make_shared<TabletHost>();
    std::shared_ptr<RootHost> host = std::make_shared<RootHost>(liveHost, table.records.get());
    std::shared_ptr<BKController> root = std::make_shared<BKController>(host);
    std::shared_ptr<kit::Window> window = kit::make<kit::Window>();
    std::shared_ptr<Screens> screens = std::make_shared<Screens>();
    PadLiveWall* wall = nullptr;
    std::shared_ptr<MyPadVideoView> tile;
    std::shared_ptr<AddrItem> device = makeDevice("Cam", 1);

    PadPanels() {
        liveHost->pad = true;
        liveHost->root = root;
        showTabletRoot(*window, root);
        settle();
        wall = host->video ? host->video->padLiveWall() : nullptr;
        live().setSubScreenHost(screens);
    }
    ~PadPanels() override {
        closeTabletRoot(*window, host->video.get(), saved);
    }
    void settle() { clock.advance(1s); }
    VideoViewController& live() { return *host->video; }
    LivePanelViewForPad& bar() { return *live().padBottomBar(); }
    // A recorder logged into the first tile, live and shown alone.
    void showTileAlone() {
        ASSERT_NE(wall, nullptr);
        device->setIpAddress("10.0.0.9");
        tile = wall->getValidViewForLive();
        ASSERT_TRUE(wall->padLoginAction(device, 0));
        tile->setIViewStatus(liveview::pad::kLive);
        ASSERT_TRUE(wall->switchToLevel1(tile));
        settle();
        settle();
    }
    // What the container shows: its panel value, the screen in its slot, the frame it was laid at.
    void expectPanel(int status, const std::shared_ptr<kit::ViewController>& screen, kit::Rect frame) {
        EXPECT_EQ(root->padDisplayStatus(), status);
        EXPECT_EQ(root->panelSlot(status), screen);
        ASSERT_NE(screen->navigationController(), nullptr);
        EXPECT_EQ(screen->navigationController()->view()->frame(), frame);
        EXPECT_EQ(root->view()->subviews().back().get(), screen->navigationController()->view().get());
        EXPECT_EQ(root->padAnimation() & padroot::kPanelOpen, padroot::kPanelOpen);
        EXPECT_DOUBLE_EQ(live().view()->alpha(), 0.3);
    }
    void expectNoPanel() {
        EXPECT_EQ(root->padDisplayStatus(), padroot::kPanelNone);
        EXPECT_EQ(root->padAnimation() & padroot::kPanelOpen, 0);
        EXPECT_DOUBLE_EQ(live().view()->alpha(), 1.0);
        EXPECT_FALSE(live().anySubScreenOpen());
    }
};

// Every screen of the tile shown alone opens as its container panel, with its bar button
// selected, and its own close action returns to the live view: panel gone, button off.
TEST_F(PadPanels, EachScreenOpensAsItsPanelAndItsCloseReturns) {
    showTileAlone();
    struct Row {
        const char* what;
        std::function<bool(VideoViewController&)> open;
        int status;
        kit::Rect frame;
        int button;  // selected by the bar while open, 0 none
        std::function<bool(VideoViewController&)> flag;
    };
    const kit::Rect ivs = root->getIVSRect();
    const Row rows[] = {
        {"advanced settings", [](VideoViewController& v) { return v.openAdvanceView(); }, padroot::kPanelWebPage,
         root->getWebAdvanceRect(), liveview::kPadSetting, [](VideoViewController& v) { return v.bOpenAdvance(); }},
        {"rules", [](VideoViewController& v) { return v.openScenario(); }, padroot::kPanelScenario, ivs,
         liveview::kPadScenario, [](VideoViewController& v) { return v.bOpenScenario(); }},
        {"system log",
         [](VideoViewController& v) {
             v.openSystemLog();
             return v.bOpenSystemLog();
         },
         padroot::kPanelSystemLog, ivs, 0, [](VideoViewController& v) { return v.bOpenSystemLog(); }},
        {"faces", [](VideoViewController& v) { return v.openFace(false); }, padroot::kPanelFaceList, ivs,
         liveview::kPadFace, [](VideoViewController& v) { return v.bOpenFace(); }},
        {"licence plates", [](VideoViewController& v) { return v.openFace(true); }, padroot::kPanelFaceList, ivs,
         liveview::kPadPlate, [](VideoViewController& v) { return v.bOpenFace(); }},
        {"people counting", [](VideoViewController& v) { return v.openIVSView(); }, padroot::kPanelPeopleCounting,
         ivs, liveview::kPadIVS, [](VideoViewController& v) { return v.bOpenIVS(); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        screens->last.reset();
        tile->channelRecords()[0].skipPFrame = 0;
        if (r.button) bar().selectButton(r.button, true);  // as the bar's tap does on success
        ASSERT_TRUE(r.open(live()));
        kit::RunLoop::main().runUntilIdle();  // the counting request answers
        ASSERT_TRUE(screens->last);
        EXPECT_EQ(screens->last->request.entry, device) << "the tile's device";
        EXPECT_TRUE(r.flag(live()));
        expectPanel(r.status, screens->last, r.frame);
        if (r.status == padroot::kPanelPeopleCounting) {
            EXPECT_EQ(screens->last->navigationController()->topViewController(), screens->above.get())
                << "the month screen over the year screen";
        }
        EXPECT_EQ(tile->iViewStatus(), liveview::pad::kLive) << "the tile keeps streaming";
        EXPECT_EQ(tile->channelRecords()[0].skipPFrame, 1) << "its decoding restarts at a key frame";
        const auto shown = screens->last->navigationController()->view();
        settle();

        screens->last->close();
        EXPECT_FALSE(r.flag(live()));
        if (r.button) {
            EXPECT_FALSE(bar().getButtonSelectStatus(r.button));
        }
        settle();
        expectNoPanel();
        EXPECT_EQ(shown->superview(), nullptr);
    }
    EXPECT_FALSE(liveHost->taken().empty());
    EXPECT_EQ(liveHost->taken().back(), "clearCurProcessItem");
}

// dropConnect: of the tile closes the screen covering it, the first one open in the live view's
// order; a screen opened while the closed one still fades out keeps its panel.
TEST_F(PadPanels, TheLiveViewClosesTheCoveringScreen) {
    showTileAlone();
    live().openSystemLog();
    ASSERT_TRUE(screens->last);
    const auto logShown = screens->last->navigationController()->view();
    settle();
    live().closeCoveringSubScreen();
    EXPECT_FALSE(live().bOpenSystemLog());
    ASSERT_TRUE(live().openScenario()) << "during the log's fade-out";
    auto rules = screens->last;
    settle();
    expectPanel(padroot::kPanelScenario, rules, root->getIVSRect());
    EXPECT_EQ(logShown->superview(), nullptr);

    // A screen the live view did not open but tracks (push channels) closes from the slot.
    live().closeScenario();
    settle();
    expectNoPanel();
    auto push = std::make_shared<kit::ViewController>();
    ASSERT_TRUE(root->openPanel(push, padroot::kPanelPushChannels));
    const auto pushShown = push->navigationController()->view();
    live().setSubScreenFlag(3, true);  // bOpenPushCH
    live().setSubScreenFlag(4, true);  // bOpenSystemInfo: later in the order, stays
    live().closeCoveringSubScreen();
    EXPECT_FALSE(live().bOpenPushCH());
    EXPECT_TRUE(live().bOpenSystemInfo());
    settle();
    EXPECT_EQ(root->padDisplayStatus(), padroot::kPanelNone);
    EXPECT_EQ(pushShown->superview(), nullptr);
    live().closeCoveringSubScreen();
    EXPECT_FALSE(live().anySubScreenOpen());
}

// The openers refuse, changing nothing, when the container cannot take the screen or the screen
// is not built; and without a tile shown alone.
TEST_F(PadPanels, AScreenThatCannotShowChangesNothing) {
    EXPECT_FALSE(live().openScenario()) << "no tile shown alone";
    showTileAlone();
    auto settings = std::make_shared<kit::ViewController>();
    ASSERT_TRUE(root->openPanel(settings, padroot::kPanelAppSettings));
    EXPECT_FALSE(live().openAdvanceView());
    EXPECT_FALSE(live().openIVSView());
    live().openSystemLog();
    EXPECT_FALSE(live().anySubScreenOpen());
    EXPECT_EQ(root->padDisplayStatus(), padroot::kPanelAppSettings);
    EXPECT_EQ(screens->last, nullptr);
    root->closePanel(settings);
    settle();

    // The people counting's report comes after the home screen laid its own panel over: the
    // report does not show and the live view is free again.
    ASSERT_TRUE(live().openIVSView());
    ASSERT_TRUE(root->openPanel(settings, padroot::kPanelAppSettings));
    kit::RunLoop::main().runUntilIdle();
    ASSERT_TRUE(screens->last);
    EXPECT_FALSE(live().bOpenIVS());
    EXPECT_EQ(root->padDisplayStatus(), padroot::kPanelAppSettings);
    EXPECT_EQ(root->panelSlot(padroot::kPanelAppSettings), settings);
    root->closePanel(settings);
    settle();

    screens->built = false;
    EXPECT_FALSE(live().openFace(false));
    EXPECT_FALSE(live().anySubScreenOpen());
    expectNoPanel();
}

TEST_F(PadPanels, TheInformationPanelSpeaksOfTheTileShownAlone) {
    showTileAlone();
    if (auto record = live().liveRecord(device->loginCH)) {
        record->curChannel = 3;
        record->quality = 1;
        record->onlineUsers = 4;
        strcpy(record->firmwareVersion, "2.1.7");
    }
    tile->iDispFrameRate = 25;
    live().toggleInfoPanel(false);
    settle();
    ASSERT_TRUE(live().bInfoPanelShow());
    auto panel = live().infoPanel;
    ASSERT_TRUE(panel);
    const kit::Rect bounds = live().view()->bounds();
    EXPECT_EQ(panel->frame(), padpanels::infoPanelFrame(bounds, 0, {320, 350}));
    EXPECT_TRUE(bar().getButtonSelectStatus(liveview::kPadInfo));
    struct Row {
        int row;
        std::string text;
    };
    const Row rows[] = {{1, "10.0.0.9(CH3)"}, {3, "HIGH"}, {4, "OFF"}, {5, "25"}, {7, "4"}, {8, "2.1.7"}};
    for (const Row& r : rows) EXPECT_EQ(panel->rowValue(r.row), r.text) << r.row;
    EXPECT_EQ(panel->lbName().text(), "Cam");

    // Its system-log button opens the log as a container panel, for a supervisor only.
    device->userLevelID = 1;
    panel->ButtonClicked();
    EXPECT_FALSE(live().bOpenSystemLog());
    device->userLevelID = 0;
    panel->ButtonClicked();
    EXPECT_TRUE(live().bOpenSystemLog());
    ASSERT_TRUE(screens->last);
    expectPanel(padroot::kPanelSystemLog, screens->last, root->getIVSRect());
    settle();
    screens->last->close();
    settle();
    expectNoPanel();

    live().toggleInfoPanel(false);
    settle();
    EXPECT_FALSE(live().bInfoPanelShow());
    EXPECT_FALSE(bar().getButtonSelectStatus(liveview::kPadInfo));
}

// A tile that asked to close once its settings page is done logs out half a second after the
// page closed.
TEST_F(PadPanels, ATileThatAskedToCloseLogsOutAfterItsSettingsPage) {
    showTileAlone();
    tile->isAutoClose = true;
    ASSERT_TRUE(live().openAdvanceView());
    settle();
    screens->last->close();
    clock.advance(400ms);
    EXPECT_EQ(tile->pCurItem(), device);
    settle();
    EXPECT_NE(tile->iViewStatus(), liveview::pad::kLive);
}

// A side panel slides in at the live view's right edge, and the container keeps the live view
// untouchable (bit 64) only while it moves.
TEST_F(PadPanels, ASidePanelMovesWithTheContainersBit) {
    showTileAlone();
    live().toggleSecondPanel(livecontrols::kPanelSplit, true);
    EXPECT_EQ(root->padAnimation() & padroot::kLivePanel, padroot::kLivePanel);
    EXPECT_FALSE(live().view()->isUserInteractionEnabled());
    settle();
    EXPECT_EQ(root->padAnimation() & padroot::kLivePanel, 0);
    EXPECT_TRUE(live().view()->isUserInteractionEnabled());
    auto split = live().toolbar(livecontrols::kPanelSplit);
    ASSERT_TRUE(split);
    const decode::VideoEnvironment env = liveHost->videoEnvironment();
    EXPECT_EQ(split->frame(),
              padpanels::sidePanelFrame(live().view()->bounds(), env.wWindow, env.padRightHeightReduce, true));

    // The relay and door panels are narrower than the window on a tablet.
    for (const auto& [tag, width] : {std::pair{livecontrols::kPanelRelay, 414.0}, std::pair{livecontrols::kPanelDoor, 375.0}}) {
        live().loadToolbar(tag);
        ASSERT_TRUE(live().toolbar(tag)) << tag;
        EXPECT_EQ(live().toolbar(tag)->frame().width(), width) << tag;
        live().removeToolbar(tag);
    }
}

}  // namespace
