// The timeline screen's strip and controls as the play view drives them through its port: the
// RTSP session covered by another view dims the strip, takes its touches and its resolution and
// audio buttons; the play view's full screen hides the strip and its return brings it back; the
// control views fade over 0.5 s, one fade at a time and without touches meanwhile; the landscape
// controls slide away over 0.3 s. Always the real controller, in a window on the test clock.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "kit/Control.h"
#include "kit/RunLoop.h"
#include "kit/Screen.h"
#include "kit/TestClock.h"
#include "kit/Window.h"
#include "playback/engine/objects/DeviceInfo.h"
#include "playback/engine/objects/UtilityPB.h"
#include "playback/screens/PBPlayControllers.h"
#include "playback/screens/PBTimeLineController.h"
#include "playback/widgets/ChannelStateView.h"
#include "tests/playback/engine/objects/PBTestHost.h"
#include "tests/playback/screens/TimelineRig.h"

namespace {

using namespace std::chrono_literals;
using screens::PBTimeLineController;

class TimelineCover : public ::testing::Test {
protected:
    void SetUp() override {
        saved = kit::Screen::main().facts();
        kit::Screen::main().configure(kit::phoneScreen());
        pointAtFourChannelRecorder(device, 0);
        device.pbTimelineSearchCHStrVal = "1,2";
    }
    void TearDown() override {
        c.reset();
        rig.tearDown();
        window.reset();
        UtilityPB::shared().isRTSPPlayback = false;
        UtilityPB::shared().is16CutMode = false;
        kit::Screen::main().configure(saved);
        pbLibraryValues().layoutWidth = 1024;
        pbLibraryValues().layoutHeight = 768;
    }
    // The screen in a window of the main screen's size, faded in and laid out.
    void make(kit::Orientation orientation = kit::Orientation::Portrait) {
        window = kit::make<kit::Window>(kit::Screen::main().bounds());
        rig.parent = window;
        c = rig.make(device, player, {}, true);
        ASSERT_TRUE(c);
        window->makeKeyAndVisible();
        rotate(orientation);
    }
    void rotate(kit::Orientation orientation) {
        kit::Screen::main().setOrientation(orientation);
        window->setFrame(kit::Screen::main().bounds());
        c->updateLayoutSubviews();
        settle();
    }
    // Past every fade and slide.
    void settle() {
        clock.advance(600ms);
        kit::RunLoop::main().runUntilIdle();
    }
    PBTimeLinePlayView& play() { return *c->pbTimeLinePlayView(); }
    EditTimeLineBKView& strip() { return *c->timelineBKView(); }

    kit::TestClock clock;
    kit::ScreenFacts saved;
    PBTestHost host;
    DeviceInfo device;
    RecordingPlayer player;
    TimelineRig rig;
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<PBTimeLineController> c;
};

TEST_F(TimelineCover, ACoveredSessionDimsTheStripAndTakesItsTouchesAndButtons) {
    UtilityPB::shared().isRTSPPlayback = true;
    UtilityPB::shared().is16CutMode = true;
    struct Case {
        kit::Orientation orientation;
        double uncovered;  // the strip's alpha once the cover has gone
    } const cases[] = {{kit::Orientation::Portrait, 1}, {kit::Orientation::LandscapeLeft, 0.7}};
    ASSERT_NO_FATAL_FAILURE(make());
    for (const Case& k : cases) {
        SCOPED_TRACE(static_cast<int>(k.orientation));
        rotate(k.orientation);
        ChannelDynamicalView& grid = *c->channelDynamicalView();
        grid.switchChannelStateView(grid.channelStateViewFromChNum(2), false);
        ASSERT_EQ(grid.channelSwitchState(), 1);
        kit::Button& resolution = *c->buttons.resolutionBtnYEQ;
        ASSERT_FALSE(resolution.isHidden()) << "one channel in 16-cut mode shows the resolution button";
        kit::Button& audio = *play().audioBtn;
        audio.setHidden(false);

        // The play view hands the session's flag over only through its port.
        PBTimeLineControllerPort& port = *c;
        port.setBCoverFlag(true);
        port.updateUIForCover();
        EXPECT_TRUE(port.bCoverFlag());
        EXPECT_DOUBLE_EQ(strip().alpha(), 0.3);
        EXPECT_FALSE(strip().isUserInteractionEnabled());
        EXPECT_TRUE(resolution.isHidden());
        EXPECT_TRUE(audio.isHidden());
        // Every way of showing the strip keeps it dimmed while covered.
        c->showTimelineCtrlViews(false);
        EXPECT_DOUBLE_EQ(strip().alpha(), 0.3) << "shown with the controls";
        port.hideTimelineBKView();
        port.showTimelineBKView();
        EXPECT_DOUBLE_EQ(strip().alpha(), 0.3) << "back from full screen";
        if (k.orientation != kit::Orientation::Portrait) {
            c->forwardAllCtrlViewsLandscape(false);
            EXPECT_DOUBLE_EQ(strip().alpha(), 0.3) << "the landscape controls in";
            c->forwardBottomCtrlViewsLandscape(false);
            EXPECT_DOUBLE_EQ(strip().alpha(), 0.3) << "the landscape strip in";
        }

        port.setBCoverFlag(false);
        port.updateUIForCover();
        EXPECT_DOUBLE_EQ(strip().alpha(), k.uncovered);
        EXPECT_TRUE(strip().isUserInteractionEnabled());
        EXPECT_FALSE(resolution.isHidden()) << "the enlarged channel has its resolution button back";
        EXPECT_FALSE(audio.isHidden());
        // The whole grid again: the cover's end brings no resolution button.
        grid.switchFullCutFromChannelStateView(grid.channelStateViewFromChNum(2), false);
        ASSERT_EQ(grid.channelSwitchState(), 0);
        port.setBCoverFlag(true);
        port.updateUIForCover();
        port.setBCoverFlag(false);
        port.updateUIForCover();
        EXPECT_TRUE(resolution.isHidden());
    }
}

TEST_F(TimelineCover, FullScreenHidesTheStripAndItsReturnShowsIt) {
    ASSERT_NO_FATAL_FAILURE(make());
    ASSERT_DOUBLE_EQ(strip().alpha(), 1);
    play().forwardFullscreen();
    EXPECT_DOUBLE_EQ(strip().alpha(), 0);
    settle();
    play().backwardFullscreen();
    EXPECT_DOUBLE_EQ(strip().alpha(), 1);
    settle();
    // Covered meanwhile: the strip returns dimmed.
    c->setBCoverFlag(true);
    play().forwardFullscreen();
    settle();
    play().backwardFullscreen();
    EXPECT_DOUBLE_EQ(strip().alpha(), 0.3);
}

TEST_F(TimelineCover, ControlViewsFadeOneAtATimeWithoutTouches) {
    ASSERT_NO_FATAL_FAILURE(make());
    kit::View& root = *c->view();
    kit::View& toolbar = *play().ctrlToolbar;
    ASSERT_FALSE(c->isTimelineCtrlViewsAnimated());
    ASSERT_TRUE(root.isUserInteractionEnabled());

    c->hideTimelineCtrlViews(true);
    EXPECT_TRUE(c->isHideTimelineCtrlViews());
    EXPECT_TRUE(c->isTimelineCtrlViewsAnimated());
    EXPECT_FALSE(root.isUserInteractionEnabled()) << "no touches while the controls fade";
    EXPECT_DOUBLE_EQ(strip().alpha(), 0);
    EXPECT_DOUBLE_EQ(toolbar.alpha(), 0);
    // A show asked during the fade changes nothing.
    c->showTimelineCtrlViews(true);
    EXPECT_TRUE(c->isHideTimelineCtrlViews());
    EXPECT_DOUBLE_EQ(strip().alpha(), 0);
    clock.advance(400ms);
    kit::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(c->isTimelineCtrlViewsAnimated()) << "0.5 s";
    clock.advance(150ms);
    kit::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(c->isTimelineCtrlViewsAnimated());
    EXPECT_TRUE(root.isUserInteractionEnabled());

    c->showTimelineCtrlViews(true);
    EXPECT_FALSE(c->isHideTimelineCtrlViews());
    EXPECT_DOUBLE_EQ(strip().alpha(), 1);
    EXPECT_DOUBLE_EQ(toolbar.alpha(), 1);
    EXPECT_DOUBLE_EQ(play().stateImageView->alpha(), 1);
    settle();
    EXPECT_TRUE(root.isUserInteractionEnabled());
    // Not animated: at once, whatever runs.
    c->hideTimelineCtrlViews(true);
    c->showTimelineCtrlViews(false);
    EXPECT_FALSE(c->isHideTimelineCtrlViews());
    EXPECT_DOUBLE_EQ(strip().alpha(), 1);
    settle();
}

TEST_F(TimelineCover, LandscapeControlsSlideAwayAndTheirFlagsChangeAtTheEnd) {
    ASSERT_NO_FATAL_FAILURE(make(kit::Orientation::LandscapeLeft));
    ASSERT_TRUE(c->isForwardAllCtrlViewsLandscape());
    const double height = c->bkView()->frame().height();
    c->btnCtrl();  // all in: slide all away
    EXPECT_DOUBLE_EQ(strip().frame().y(), height) << "the frames take their end values at once";
    EXPECT_TRUE(c->isForwardAllCtrlViewsLandscape()) << "until the slide ends";
    clock.advance(350ms);
    kit::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(c->isForwardAllCtrlViewsLandscape());
    EXPECT_FALSE(c->isForwardBottomCtrlViewsLandscape());
    c->btnCtrl();  // all away: all back
    clock.advance(350ms);
    kit::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(c->isForwardAllCtrlViewsLandscape());
    EXPECT_TRUE(c->isForwardBottomCtrlViewsLandscape());
    EXPECT_DOUBLE_EQ(strip().alpha(), 0.7);
}

}  // namespace
