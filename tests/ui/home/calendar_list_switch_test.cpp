// The calendar screen's Calendar/List switch as the home screen's playback host runs it, with a
// test event list standing in for the event-list screen: the switch as the calendar's title view,
// what each segment does to the calendar, the event list and the activity view, the calendar's
// appearance notices, and the host's answers that read the switch and the event list.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/Bars.h"
#include "kit/Inputs.h"
#include "kit/RunLoop.h"
#include "playback/engine/objects/UtilityBase.h"
#include "playback/screens/PBCalendarController.h"
#include "playback/screens/PBCalendarViewController.h"
#include "playback/screens/PBTimelineSearchViewController.h"
#include "tests/playback/engine/objects/PBTestHost.h"
#include "tests/ui/home/TestEventList.h"
#include "ui/home/PlaybackHost.h"

namespace {

using hometest::TestEventList;
using screens::PBCalendarViewController;

class SwitchEnv : public PlaybackHostEnv {
public:
    bool pad = false, busy = false, activityUp = false;
    int type = kPlayNone;
    std::shared_ptr<kit::ViewController> timelineScreen;
    std::vector<std::string> activity;

    int playType() const override { return type; }
    bool isPad() const override { return pad; }
    bool isNetworkBusy() const override { return busy; }
    void setPlayType(int t) override { type = t; }
    void setTimelineScreen(std::shared_ptr<kit::ViewController> s) override { timelineScreen = std::move(s); }
    bool activityViewUp() const override { return activityUp; }
    void reShowActivityViewForEventList() override { activity.push_back("reshow"); }
    void hideActivityViewForTempForEventList() override { activity.push_back("hide"); }
};

class CalendarListSwitchTest : public ::testing::Test {
protected:
    void SetUp() override {
        kit::RunLoop::main().runUntilIdle();
        UtilityBase::globalInit();
        pbHost.port = 9;  // a port is required; the calendar never appears, so nothing connects
        calendar = PBCalendarViewController::create(&pbHost, &notices, nullptr, false);
        ASSERT_TRUE(calendar);
        list = std::make_shared<TestEventList>();
        host.calendarList().eventList = list;
    }
    void TearDown() override {
        calendar.reset();
        for (int i = 0; i < 50; ++i) kit::RunLoop::main().runUntilIdle();
        UtilityPB::shared().withCalendarFlag = false;
    }
    CalendarListSwitch& sw() { return host.calendarList(); }
    // The user picks a segment.
    void press(int segment) {
        kit::SegmentedControl& control = *sw().segmentedForPlay();
        control.setSelectedSegmentIndex(segment);
        control.sendActions(kit::ValueChanged);
    }

    RecorderTestHost pbHost;  // the calendar's own datasource: nothing is asked of the device here
    PBTimelineSearchDelegate notices;
    SwitchEnv env;
    PlaybackHost host{env};
    std::shared_ptr<PBCalendarViewController> calendar;
    std::shared_ptr<TestEventList> list;
};

TEST_F(CalendarListSwitchTest, TheSwitchIsTheCalendarsTitleView) {
    EXPECT_EQ(host.getSpecifiedFlagForPB(5), false) << "no switch yet";
    calendar->navigationItem().setTitle("Recorder");
    sw().calendarUpdateNavigation(calendar);
    const auto& control = sw().segmentedForPlay();
    ASSERT_TRUE(control);
    EXPECT_EQ(calendar->navigationItem().titleView(), control);
    EXPECT_EQ(calendar->navigationItem().title(), "");
    ASSERT_EQ(control->numberOfSegments(), 2u);
    EXPECT_EQ(control->titleForSegment(0), "Calendar");
    EXPECT_EQ(control->titleForSegment(1), "List");
    EXPECT_EQ(control->selectedSegmentIndex(), 0);
    EXPECT_FALSE(control->momentary);
    EXPECT_EQ(control->tintColor(), kit::Color::white());
    for (size_t i : {0u, 1u}) EXPECT_DOUBLE_EQ(control->segmentRect(i).width(), 50) << i;
    EXPECT_EQ(host.getSpecifiedFlagForPB(5), true) << "the calendar segment shows";

    // Once the calendar has gone, the switch no longer counts.
    calendar.reset();
    EXPECT_EQ(sw().selectedSegment(), std::nullopt);
    EXPECT_EQ(host.getSpecifiedFlagForPB(5), false);
}

// A user going back and forth: each press tells the calendar, and moves the event list and the
// activity view over it.
TEST_F(CalendarListSwitchTest, EachSegmentMovesTheEventListAndTheActivityView) {
    sw().calendarUpdateNavigation(calendar);
    struct Step {
        const char* name;
        int segment;
        bool activityUp;
        bool skipFlag;            // the calendar skips its page's appearance steps
        bool listHidden;
        bool listSkipDisappear;
        std::vector<std::string> listCalls;
        std::vector<std::string> activity;
    } const steps[] = {
        {"list, not built yet", 1, true, true, false, false, {}, {}},
        {"calendar, activity up", 0, true, false, true, true, {}, {"hide"}},
        {"list again, activity up", 1, true, true, false, false, {"navButtons 0"}, {"reshow"}},
        {"calendar, activity down", 0, false, false, true, true, {}, {}},
        {"list again, activity down", 1, false, true, false, false, {"navButtons 0"}, {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        list->calls.clear();
        env.activity.clear();
        env.activityUp = s.activityUp;
        press(s.segment);
        EXPECT_EQ(calendar->appearSkipFlag, s.skipFlag);
        ASSERT_TRUE(list->isInitView());
        EXPECT_TRUE(list->calendarMode);
        EXPECT_EQ(list->view()->superview(), calendar->view().get()) << "on top of the calendar";
        EXPECT_EQ(calendar->view()->subviews().back(), list->view());
        EXPECT_EQ(list->view()->isHidden(), s.listHidden);
        EXPECT_EQ(list->skipDisappear, s.listSkipDisappear);
        EXPECT_EQ(list->calls, s.listCalls);
        EXPECT_EQ(env.activity, s.activity);
        EXPECT_EQ(host.getSpecifiedFlagForPB(5), s.segment == 0);
    }
    // Without an event list the calendar segment only tells the calendar.
    host.calendarList().eventList.reset();
    env.activityUp = true;
    env.activity.clear();
    press(0);
    EXPECT_FALSE(calendar->appearSkipFlag);
    EXPECT_TRUE(env.activity.empty());
}

// The calendar's appearance notices reach the event list only while it shows under the List
// segment; the calendar's appearance always makes the play type the timeline's, but only for the
// calendar carrying the switch (the download roads open a calendar of their own).
TEST_F(CalendarListSwitchTest, AppearanceNoticesReachTheEventListThatShows) {
    struct Case {
        const char* name;
        int segment;
        bool built;
        int state;
        int action;
        bool pad;
        std::vector<std::string> calls;  // willAppear, didAppear, willDisappear in turn
        bool timelineScreen;             // the calendar's timeline screen becomes the host's
    } const cases[] = {
        {"calendar segment", 0, true, 5, 5, true, {"willDisappear"}, false},
        {"list not built", 1, false, 0, 5, false, {}, false},
        {"list", 1, true, 0, 0, false, {"willAppear"}, false},
        {"list playing a clip, last action 5", 1, true, 5, 5, false, {"willAppear", "didAppear"}, true},
        {"pad, list playing a clip", 1, true, 5, 0, true, {"willAppear", "willDisappear"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list = std::make_shared<TestEventList>();
        host.calendarList().eventList = list;
        sw().calendarUpdateNavigation(calendar);
        if (c.built) list->view();
        sw().segmentedForPlay()->setSelectedSegmentIndex(c.segment);
        list->state = c.state;
        list->action = c.action;
        env.pad = c.pad;
        env.type = kPlayEventList;
        env.timelineScreen.reset();
        EXPECT_TRUE(host.calendarViewWillAppear());
        EXPECT_TRUE(host.calendarViewDidAppear());
        EXPECT_TRUE(host.calendarViewWillDisappear());
        EXPECT_TRUE(host.calendarViewDidDisappear());
        EXPECT_EQ(list->calls, c.calls);
        EXPECT_EQ(env.timelineScreen.get(),
                  c.timelineScreen ? static_cast<kit::ViewController*>(calendar->container().get()) : nullptr);
        EXPECT_EQ(env.type, kPlayTimeline);
    }

    // Once the calendar carrying the switch has gone, another road's calendar keeps its play type.
    calendar.reset();
    env.type = kPlayPush;
    host.calendarViewWillAppear();
    EXPECT_EQ(env.type, kPlayPush);
}

TEST_F(CalendarListSwitchTest, TheEventListIsBusyWhileActiveAndTheNetworkBusy) {
    struct Case {
        bool list, active, busy, playback;
    } const cases[] = {
        {true, true, true, true}, {true, true, false, false}, {true, false, true, false}, {false, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.list << c.active << c.busy);
        list->active = c.active;
        list->playback = c.playback;
        env.busy = c.busy;
        host.calendarList().eventList = c.list ? list : nullptr;
        EXPECT_EQ(host.checkPlaybackViewIsUnderProcessing(nullptr), c.list && c.active && c.busy);
        // The pad's channel button hides while a clip of the list plays.
        EXPECT_EQ(host.getSpecifiedFlagForPB(4), c.list && c.playback);
    }
}

}  // namespace
