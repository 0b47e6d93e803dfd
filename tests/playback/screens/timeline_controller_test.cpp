// The timeline screen's controller against devsim's recorder: built on a parent view with its
// channels and cells, the day's bars from the record search, playback started under the needle
// with the played channels, and the release that frees the controller once, on the main thread,
// after the search and the playback jobs have ended.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "kit/PopTipView.h"
#include "kit/RunLoop.h"
#include "kit/Window.h"
#include "tests/playback/screens/ScrollGate.h"
#include "tests/playback/screens/MainLoopWait.h"
#include "tests/playback/screens/TimelineRig.h"
#include "kit/TestClock.h"
#include "kit/View.h"
#include "playback/engine/objects/DeviceInfo.h"
#include "playback/engine/objects/QueueThread.h"
#include "playback/engine/objects/UtilityPB.h"
#include "playback/screens/PBTimeLineController.h"
#include "playback/screens/TimeLineView.h"
#include "tests/playback/engine/objects/PBTestHost.h"
#include "tests/support/DevSim.h"

namespace {

using namespace std::chrono_literals;
using screens::PBTimeLineController;

// Channel 1 records on 3 March 2024 from 10:00 to 10:30, channel 3 from 23:00 to midnight.
const char* kScenario = R"({"listeners": [{"name": "http", "protocol": "recorder", "port": 0}],
  "http": {"user": "admin", "password": "admin123", "download_method": 1,
           "login_extra": ["User-Level=SUPERVISOR"],
           "channels": {
             "1": {"ranges": [["2024/03/03 10:00:00", "2024/03/03 10:30:00"]]},
             "3": {"ranges": [["2024/03/03 23:00:00", "2024/03/04 00:00:00"]]}}}})";

class TimelineController : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.ok()) << sim.error();
        startOnRecorder(clock, pbHost, device, sim.port());
        device.pbTimelineSearchCHStrVal = "1,3";
    }
    void TearDown() override { rig.tearDown(); }
    std::shared_ptr<PBTimeLineController> make() { return rig.make(device, player); }

    testsupport::DevSim sim{kScenario};
    std::optional<kit::TestClock> clock;
    PBTestHost pbHost;
    DeviceInfo device;
    RecordingPlayer player;
    TimelineRig rig;
    std::shared_ptr<kit::View>& parent = rig.parent;
    std::shared_ptr<PBTimeLineController>& strong = rig.strong;
    std::weak_ptr<PBTimeLineController>& controller = rig.controller;
};

TEST_F(TimelineController, BuildsItsViewsChannelsAndCells) {
    EXPECT_EQ(PBTimeLineController::create(nullptr, parent.get(), parent->bounds(), nullptr), nullptr);
    EXPECT_EQ(PBTimeLineController::create(&device, nullptr, parent->bounds(), nullptr), nullptr);
    auto c = make();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->view()->superview(), parent.get());
    EXPECT_EQ(c->chStrVal(), std::optional<std::string>("1,3"));
    EXPECT_EQ(c->chNums(), (std::vector<int>{1, 3, 0, 0}));
    EXPECT_TRUE(c->hasTimelineViews());
    ASSERT_TRUE(c->channelDynamicalView());
    EXPECT_EQ(c->channelDynamicalView()->attachCHStrVal(), std::optional<std::string>("1,3"));
    c->addChannel("x");  // refused: nothing changes
    c->addChannel("65");
    EXPECT_EQ(c->chStrVal(), std::optional<std::string>("1,3"));
    c->addChannel("2");
    EXPECT_EQ(c->chStrVal(), std::optional<std::string>("1,3,2"));
    EXPECT_EQ(c->getCHNum(2), 2);
    EXPECT_EQ(c->getCHNum(3), 0);
    EXPECT_EQ(c->getCHNum(64), 0);
}

TEST_F(TimelineController, SingleChannelDevicePlaysChannelOne) {
    device.videoChCount = 1;
    device.isDvr = false;
    device.pbTimelineSearchCHStrVal.clear();
    auto c = make();
    EXPECT_TRUE(c->isSingleCH());
    EXPECT_EQ(c->chStrVal(), std::optional<std::string>("1"));
    EXPECT_EQ(c->chNums(), (std::vector<int>{1}));
}

TEST_F(TimelineController, BarsOfTheDayThenPlaybackUnderTheNeedle) {
    auto c = make();
    c->active = true;
    c->initSemaphore();
    c->setSelectedDate(pbMoment({2024, 3, 3, 10, 15, 0}));
    ASSERT_TRUE(runMainUntil([&] { return !c->recordViews().mins.empty() && !c->cgiTreadRunning(); })) << sim.log();
    EXPECT_TRUE(c->recordUnderCursor());
    EXPECT_EQ(c->startPBMultiCHResult(), 1);
    ASSERT_TRUE(runMainUntil([&] {
        std::lock_guard lock(player.m);
        return !player.opened.empty() && c->playbackControl().idle();
    }));
    {
        std::lock_guard lock(player.m);
        EXPECT_EQ(player.opened.front(), "1,3");
        EXPECT_EQ(player.starts.front(), pbMoment({2024, 3, 3, 10, 15, 0}));
    }
    // 10:45 lies outside the bars: nothing to play.
    c->setSelectedDate(pbMoment({2024, 3, 3, 10, 45, 0}));
    ASSERT_TRUE(runMainUntil([&] { return !c->cgiTreadRunning(); }));
    EXPECT_FALSE(c->recordUnderCursor());
    EXPECT_EQ(c->startPBMultiCHResult(), 0);
}

TEST_F(TimelineController, ReleaseWaitsForTheSearchAndFreesOnceOnTheMainThread) {
    auto c = make();
    c->active = true;
    c->setSelectedDate(pbMoment({2024, 3, 3, 10, 15, 0}));
    c->preRelease();  // the search is still running
    c->preRelease();
    EXPECT_EQ(c->view()->superview(), nullptr);
    c.reset();
    strong.reset();
    EXPECT_FALSE(controller.expired());  // kept until the jobs have ended
    ASSERT_TRUE(runMainUntil([&] { return controller.expired(); }));
}

}  // namespace

namespace {

// The strip's buttons as the view tree places them: the scale button at the right, the transport
// from the left 16 points apart, edit and cut after them; the control button 18 above the strip.
TEST_F(TimelineController, StripButtonsWhereTheViewTreePutsThem) {
    auto c = make();
    ASSERT_TRUE(c);
    const auto& b = c->buttons;
    kit::View* strip = b.calibrationBtn ? b.calibrationBtn->superview() : nullptr;
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip->frame().maxY(), parent->bounds().height());
    EXPECT_EQ(b.calibrationBtn->frame(), (kit::Rect{640 - 42, 4, 32, 32}));
    const std::shared_ptr<kit::Button> row[] = {b.rewindBtn, b.playpauseBtn, b.forwardBtn, b.editBtn, b.cutBtn};
    const double gaps[] = {16, 16, 16, 12};
    double x = 12;
    for (size_t i = 0; i < std::size(row); ++i) {
        ASSERT_TRUE(row[i]) << i;
        EXPECT_EQ(row[i]->superview(), strip) << i;
        EXPECT_EQ(row[i]->frame().x(), x) << i;
        // Centred in the band above the 40-point timeline.
        EXPECT_EQ(row[i]->frame().midY(), (strip->frame().height() - 40) / 2) << i;
        if (i < 4) x = row[i]->frame().maxX() + gaps[i];
    }
    ASSERT_TRUE(b.ctrlBtn);
    EXPECT_EQ(b.ctrlBtn->superview(), c->bkView());
    EXPECT_EQ(b.ctrlBtn->frame(), (kit::Rect{(640 - 32) / 2, strip->frame().y() - 36, 32, 18}));
}

// Hidden while dragging (and at first); shown again, the edit button only where a clip can be cut
// from one channel, the cut button only in edit mode.
TEST_F(TimelineController, TransportGivesWayWhileDragging) {
    auto c = make();
    auto shown = [&] {
        const auto& b = c->buttons;
        return std::vector<bool>{!b.rewindBtn->isHidden(), !b.playpauseBtn->isHidden(), !b.forwardBtn->isHidden(),
                                 !b.editBtn->isHidden(), !b.cutBtn->isHidden()};
    };
    EXPECT_EQ(shown(), (std::vector<bool>{false, false, false, false, false}));
    c->hideButtons(false);
    EXPECT_EQ(shown(), (std::vector<bool>{true, true, true, false, false})) << "two channels played";
    c->supportEditAndDump = true;
    c->hideButtons(false);
    EXPECT_EQ(shown(), (std::vector<bool>{true, true, true, false, false})) << "still two channels";
    device.pbTimelineSearchCHStrVal = "3";
    rig.release();
    c = make();
    c->supportEditAndDump = true;
    c->hideButtons(false);
    EXPECT_EQ(shown(), (std::vector<bool>{true, true, true, true, false})) << "one channel";
    c->hideButtons(true);
    EXPECT_EQ(shown(), (std::vector<bool>{false, false, false, false, false}));
}

// A scale change gives the day views their new width and the scroller follows, so that the needle
// still stands on the selected time and the bars are drawn at the new scale.
TEST_F(TimelineController, ScaleChangeFitsTheScrollerToTheDay) {
    auto c = make();
    c->active = true;
    c->setSelectedDate(pbMoment({2024, 3, 3, 10, 15, 0}));
    ASSERT_TRUE(runMainUntil([&] { return !c->recordViews().mins.empty() && !c->cgiTreadRunning(); }));
    for (int style : {1, 0, 1}) {
        c->updateTimelineCalibration(style);
        TimeLinePlusView* day = c->currTimeLinePlusView();
        InfiniteScrollView* scroller = c->timelineInfiniteScrollView();
        ASSERT_TRUE(day && scroller);
        EXPECT_EQ(scroller->frame().width(), day->frame().width()) << style;
        EXPECT_EQ(scroller->frame().midX(), scroller->superview()->bounds().midX()) << style;
        EXPECT_TRUE(c->recordUnderCursor()) << "10:15 lies in the 10:00-10:30 bar at scale " << style;
    }
    EXPECT_GT(c->currTimeLinePlusView()->frame().width(), 5 * parent->bounds().width()) << "scale 1 is ten times 0";
}

// At the minute scale each view shows its own minute, also after the played time has moved on
// into the next one: the views follow and are drawn again with their hour and minute.
TEST_F(TimelineController, TheMinuteScaleFollowsThePlayedTimeIntoTheNextMinute) {
    auto c = make();
    c->active = true;
    c->setSelectedDate(pbMoment({2024, 3, 3, 2, 11, 50}));
    ASSERT_TRUE(runMainUntil([&] { return !c->recordViews().mins.empty() && !c->cgiTreadRunning(); }));
    c->updateTimelineCalibration(2);
    c->updateTimeLinePos("2024/3/3 2:12:05");
    const PBTimelineRecordViews& v = c->recordViews();
    int minute = 11;
    for (TimeLinePlusView* view : {v.leftTimeLinePlusView, v.currTimeLinePlusView, v.rightTimeLinePlusView}) {
        EXPECT_EQ(view->getCurrTimeLineInfos().hour, 2);
        EXPECT_EQ(view->getCurrTimeLineInfos().min, minute++);
        EXPECT_TRUE(showsItsOwnMinute(*view, v.mins)) << view->getCurrTimeLineInfos().min;
    }
}

}  // namespace

namespace {

// Dragging the timeline shows the time tip over the needle with the time under it, blue over a
// recording and grey elsewhere; letting go fades it out.
TEST_F(TimelineController, TipShowsTheNeedlesTimeWhileDraggingAndFadesOnRelease) {
    timelinetest::ScopedOpenScrollGate gate;
    kit::Window window(parent->bounds());
    window.makeKeyAndVisible();
    window.addSubview(parent);
    auto c = rig.make(device, player, {}, true);
    c->active = true;
    c->setSelectedDate(pbMoment({2024, 3, 3, 10, 15, 0}));
    ASSERT_TRUE(runMainUntil([&] { return !c->recordViews().mins.empty() && !c->cgiTreadRunning(); })) << sim.log();
    kit::PopTipView* tip = c->timeTipView();
    ASSERT_TRUE(tip && c->pbIndicator());
    EXPECT_FALSE(tip->isPresented());

    InfiniteScrollView* scroller = c->timelineInfiniteScrollView();
    scroller->model().scrollViewWillBeginDragging();
    EXPECT_TRUE(tip->isPresented());
    ASSERT_EQ(tip->superview(), c->timelineBKView());
    const kit::Rect needle = c->pbIndicator()->frame();
    EXPECT_EQ(tip->pointDirection(), kit::PopTipView::Direction::Down);
    EXPECT_EQ(tip->frame().maxY(), needle.minY());
    EXPECT_DOUBLE_EQ(tip->frame().minX() + tip->arrowTip().x, needle.midX());
    EXPECT_TRUE(c->buttons.playpauseBtn->isHidden());

    // A point of the day strip is more than a minute: the tip's time is the needle's to that.
    struct Step {
        PBCivil at;
        kit::Color colour;
    } const steps[] = {
        {{2024, 3, 3, 10, 45, 0}, kPBTipOffBar},
        {{2024, 3, 3, 10, 20, 0}, kPBTipOnBar},
        {{2024, 3, 3, 9, 55, 0}, kPBTipOffBar},
    };
    for (const Step& s : steps) {
        TimeLinePlusView* centre = c->currTimeLinePlusView();
        const double x = centre->posForTime(pbTimeLineInfosOf(pbMoment(s.at))).x - centre->getReservedWidth();
        scroller->setContentOffsetFromPrevBoundary(x, false);
        PBCivil shown{};
        ASSERT_EQ(std::sscanf(tip->message().c_str(), "%d/%d/%d %d:%d:%d", &shown.year, &shown.month, &shown.day,
                              &shown.hour, &shown.minute, &shown.second),
                  6)
            << tip->message();
        EXPECT_NEAR(double(pbMoment(shown)), double(pbMoment(s.at)), 120) << tip->message();
        EXPECT_EQ(tip->message().size(), 20u) << "a trailing blank";
        EXPECT_EQ(tip->textColor(), s.colour) << tip->message();
    }

    scroller->model().scrollViewDidEndDragging(false);
    EXPECT_FALSE(tip->isPresented());
    EXPECT_EQ(tip->superview(), c->timelineBKView()) << "fading";
    EXPECT_FALSE(c->buttons.playpauseBtn->isHidden());
    clock->advance(400ms);
    EXPECT_EQ(tip->superview(), nullptr);
}

// The screen fades in when made and out when left; the release follows the fade-out.
TEST_F(TimelineController, FadesInAndOutAndReleasesAfterTheFadeOut) {
    kit::Window window(parent->bounds());
    window.makeKeyAndVisible();
    window.addSubview(parent);
    auto c = make();
    kit::View* root = c->view().get();
    EXPECT_TRUE(c->isAnimatedTimeLineController());
    EXPECT_TRUE(c->isShowTimeLineController());
    EXPECT_FALSE(root->isUserInteractionEnabled());
    clock->advance(250ms);
    EXPECT_GT(root->presentedAlpha(), 0.0);
    EXPECT_LT(root->presentedAlpha(), 1.0);
    c->backwardTimeLineController();  // during the fade-in: nothing
    clock->advance(300ms);
    EXPECT_FALSE(c->isAnimatedTimeLineController());
    EXPECT_TRUE(c->isShowTimeLineController());
    EXPECT_TRUE(root->isUserInteractionEnabled());

    c->backwardTimeLineController();
    EXPECT_FALSE(c->isShowTimeLineController());
    EXPECT_EQ(root->superview(), parent.get()) << "released only after the fade";
    clock->advance(550ms);
    EXPECT_EQ(root->superview(), nullptr);
    EXPECT_EQ(root->presentedAlpha(), 0.0);
}

}  // namespace
