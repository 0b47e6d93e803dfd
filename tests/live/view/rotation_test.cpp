// The live screen turning with the window: landscape gives the whole view to the video with the
// bottom bar as a side bar off the left edge that slides in and out, and second-level panels at
// the right edge; portrait puts the bar and the panels back under the video.
#include <gtest/gtest.h>

#include "decode/view/VideoView.h"
#include "kit/Render.h"
#include "kit/RunLoop.h"
#include "kit/Screen.h"
#include "kit/TestClock.h"
#include "kit/Window.h"
#include "live/view/StatusRules.h"
#include "live_view_support.h"
#include "tests/ui/home/render_compare.h"

using namespace liveviewtest;
using namespace livecontrols;

namespace kit {
void PrintTo(const Rect& r, std::ostream* os) { *os << "{" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << "}"; }
}  // namespace kit

namespace {

struct Rotation : ::testing::Test {
    kit::ScreenFacts saved = kit::Screen::main().facts();
    bool configured = (kit::Screen::main().configure(smallPhone()), true);
    kit::TestClock clock;
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    DecodeTable table;
    std::shared_ptr<VideoViewController> view;
    std::shared_ptr<kit::Window> window = kit::make<kit::Window>(kit::Rect{0, 0, 320, 480});

    void SetUp() override {
        view = std::make_shared<VideoViewController>(host, table.records.get());
        view->setCurAddrItem(makeDevice("Yard", 1));
        view->externInit();
        window->setRootViewController(view);
        window->makeKeyAndVisible();
        settle();
        ASSERT_TRUE(view->livePanel);
    }
    void TearDown() override {
        if (kit::Screen::main().orientation() != kit::Orientation::Portrait) {
            window->deviceDidRotate(kit::Orientation::Portrait);
            settle();
        }
        window->setRootViewController(nullptr);
        view->stopRelogin();
        kit::RunLoop::main().runUntilIdle();
        kit::Screen::main().configure(saved);
    }
    void settle() {
        clock.advance(std::chrono::seconds(1));
        kit::RunLoop::main().runUntilIdle();
    }
};

TEST_F(Rotation, LandscapeGivesTheVideoTheScreenAndASideBar) {
    EXPECT_EQ(view->backView->frame(), (kit::Rect{0, 64, 320, 361}));
    ASSERT_TRUE(window->deviceDidRotate(kit::Orientation::LandscapeLeft));
    EXPECT_TRUE(view->bRotating) << "commands are refused until the turn ends";
    settle();
    EXPECT_FALSE(view->bRotating);
    EXPECT_TRUE(view->prefersStatusBarHidden());
    EXPECT_EQ(view->view()->bounds().size, (kit::Size{480, 320}));
    EXPECT_EQ(view->backView->frame(), (kit::Rect{0, 0, 480, 320}));
    EXPECT_EQ(view->myView->frame(), (kit::Rect{0, 0, 480, 320}));
    EXPECT_FALSE(view->myView->bPortraitOrientation);
    EXPECT_FALSE(view->myView->isHidden());
    // The side bar waits just off the left edge.
    EXPECT_EQ(view->livePanel->frame(), (kit::Rect{-66, 0, 66, 320}));
    EXPECT_DOUBLE_EQ(view->livePanel->alpha(), 0.8);
    EXPECT_FALSE(view->bLivePanelShow);

    view->toggleLivePanel();
    settle();
    EXPECT_TRUE(view->bLivePanelShow);
    EXPECT_EQ(view->livePanel->frame(), (kit::Rect{0, 0, 66, 320}));

    // A bar panel slides in at the right edge; the video stays where it is.
    view->toggleSecondPanel(kPanelSplit, true);
    settle();
    auto split = view->toolbar(kPanelSplit);
    ASSERT_TRUE(split);
    EXPECT_EQ(split->frame(), (kit::Rect{428, 0, 52, 320}));
    EXPECT_DOUBLE_EQ(split->alpha(), 0.8);
    EXPECT_EQ(view->backView->frame(), (kit::Rect{0, 0, 480, 320}));

    // Hiding the side bar closes the panel too.
    view->toggleLivePanel();
    settle();
    EXPECT_FALSE(view->bLivePanelShow);
    EXPECT_EQ(view->livePanel->frame(), (kit::Rect{-66, 0, 66, 320}));
    EXPECT_EQ(view->getSecondPanel(), kPanelNone);
    EXPECT_FALSE(view->toolbar(kPanelSplit));
}

TEST_F(Rotation, PortraitAgainPutsTheBarAndPanelsUnderTheVideo) {
    window->deviceDidRotate(kit::Orientation::LandscapeRight);
    settle();
    view->toggleLivePanel();
    settle();
    view->toggleSecondPanel(kPanelSplit, true);
    settle();
    ASSERT_EQ(view->getSecondPanel(), kPanelSplit);

    window->deviceDidRotate(kit::Orientation::Portrait);
    settle();
    EXPECT_FALSE(view->bRotating);
    EXPECT_FALSE(view->prefersStatusBarHidden());
    EXPECT_EQ(view->getSecondPanel(), kPanelNone) << "the panel does not follow the turn";
    EXPECT_FALSE(view->toolbar(kPanelSplit));
    EXPECT_EQ(view->backView->frame(), (kit::Rect{0, 64, 320, 361}));
    EXPECT_EQ(view->livePanel->frame(), (kit::Rect{0, 425, 320, 55}));
    EXPECT_DOUBLE_EQ(view->livePanel->alpha(), 1);
    EXPECT_TRUE(view->myView->bPortraitOrientation);

    // The bar's panels open above it again, moving the video up.
    view->toggleSecondPanel(kPanelSplit, true);
    settle();
    ASSERT_TRUE(view->toolbar(kPanelSplit));
    EXPECT_EQ(view->toolbar(kPanelSplit)->frame(), (kit::Rect{0, 365, 320, 60}));
    EXPECT_EQ(view->backView->frame().y(), 34);
    // In portrait the side-bar toggle does nothing.
    view->toggleLivePanel();
    settle();
    EXPECT_EQ(view->livePanel->frame(), (kit::Rect{0, 425, 320, 55}));
}

TEST_F(Rotation, TheFirstPictureLetsTheScreenTurn) {
    EXPECT_FALSE(view->permitsRotation());
    view->initialRotate();
    EXPECT_TRUE(view->permitsRotation());
    view->externInit();
    EXPECT_FALSE(view->permitsRotation());
}

// Headless pictures against reviewed ones (VM_UPDATE_FIXTURES=1 rewrites them for review).
TEST_F(Rotation, PortraitWithThePTZBarAndADoorPanelWithoutDoorsMatchesItsReviewedPicture) {
    view->toggleSecondPanel(kPanelPTZ, true);
    settle();
    view->toggleThirdPanel(kPanelDoor, 0);
    settle();
    ASSERT_TRUE(view->toolbar(kPanelDoor));
    hometest::expectMatchesFixture(kit::renderToImage(*window, 1), "live-portrait-ptz-door.png", "tests/live/view/fixtures");
}

TEST_F(Rotation, LandscapeWithTheSideBarAndASplitPanelMatchesItsReviewedPicture) {
    window->deviceDidRotate(kit::Orientation::LandscapeLeft);
    settle();
    view->toggleLivePanel();
    settle();
    view->toggleSecondPanel(kPanelSplit, true);
    settle();
    hometest::expectMatchesFixture(kit::renderToImage(*window, 1), "live-landscape-sidebar-split.png",
                                   "tests/live/view/fixtures");
}

// An 8-channel recorder shown on its channel 2 alone, channel 3 lost: the channel panel above the
// bar, its first page of six with channel 2 marked, channel 3 greyed, the next-page arrow shown.
TEST_F(Rotation, PortraitChannelPanelMatchesItsReviewedPicture) {
    auto item = view->liveCurAddrItem();
    item->videoSupportCH = 8;
    if (auto record = view->liveInfoRecord(1)) {
        record->curChannel = 2;
        record->vlossMask = 1u << 2;
    }
    view->toggleSecondPanel(kPanelChannel, true);
    settle();
    auto panel = view->chPanel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->frame(), (kit::Rect{0, 365, 320, 60}));
    EXPECT_EQ(panel->selectedChannel(), 2);
    EXPECT_FALSE(panel->button(3)->isEnabled());
    EXPECT_EQ(panel->totalLevel, 2);
    hometest::expectMatchesFixture(kit::renderToImage(*window, 1), "live-portrait-channels.png", "tests/live/view/fixtures");
    // The loss ends: the status refresh enables the button again.
    if (auto record = view->liveInfoRecord(1)) record->vlossMask = 0;
    view->updateDVRCHStatus();
    EXPECT_TRUE(panel->button(3)->isEnabled());
}

}  // namespace
