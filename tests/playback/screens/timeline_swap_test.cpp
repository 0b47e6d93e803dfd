// The timeline's day views rotated by the user's scroll: the selected day moves by one across
// month and year ends and the leap day, by calendar days on the daylight-saving days; the view
// that came in on the far side shows the neighbouring day.
#include <gtest/gtest.h>

#include <tuple>

#include "playback/engine/objects/DeviceInfo.h"
#include "playback/engine/objects/UtilityPB.h"
#include "playback/screens/PBTimeLineController.h"
#include "playback/screens/TimeLineView.h"
#include "tests/playback/engine/objects/PBTestHost.h"
#include "tests/playback/screens/LocalZone.h"
#include "tests/playback/screens/ScrollGate.h"
#include "tests/playback/screens/TimelineRig.h"
#include "tests/support/DevSim.h"

namespace {

// A recorder without recordings: the searches are answered, empty.
const char* kScenario = R"({"listeners": [{"name": "http", "protocol": "recorder", "port": 0}],
  "http": {"user": "admin", "password": "admin123", "download_method": 1,
           "login_extra": ["User-Level=SUPERVISOR"], "channels": {}}})";

// Answers the controller without opening a stream: starting reports success at once and the rest
// does nothing, so the test depends on the timeline alone.
class NoPlayer : public PBMultiCHPlayer {
public:
    bool initPlayBackMultiCH(const std::string&, std::time_t, std::time_t, int) override { return true; }
    void deallocPlayBack() override {}
    int errCode() const override { return 1; }
    int switchChannel(const std::string&, int) override { return 0; }
    void switchAudioChannel(int) override {}
};

class TimelineSwap : public screenstest::LocalZoneTest {
protected:
    // The base class is set up first and torn down last, so the rig lives entirely inside what it
    // prepares.
    void SetUp() override {
        LocalZoneTest::SetUp();
        // A failed assertion here skips the test body, but TearDown still runs, so rig.tearDown()
        // is also reached when no controller was made.
        ASSERT_TRUE(sim.ok()) << sim.error();
        pbHost.port = sim.port();
        pointAtFourChannelRecorder(device, sim.port());
        device.pbTimelineSearchCHStrVal = "1";
    }
    void TearDown() override {
        rig.tearDown();
        LocalZoneTest::TearDown();
    }

    // Members are destroyed in reverse order, so the simulator outlives the device, the player and
    // the rig that are declared after it.
    testsupport::DevSim sim{kScenario};
    PBTestHost pbHost;
    DeviceInfo device;
    NoPlayer player;
    TimelineRig rig;
    timelinetest::ScopedOpenScrollGate gate;
};

// Seconds are left out, so the comparison is exact only to the minute.
std::tuple<int, int, int, int, int> fields(std::time_t when) {
    const PBCivil c = pbCivil(when);
    return {c.year, c.month, c.day, c.hour, c.minute};
}

// One controller serves all the cases, so the three day views keep rotating from case to case and
// the centre has to be looked up afresh each time. In Berlin, noon on 27 October back to noon on
// 26 October is 25 hours; stepping back 24 would give 13:00.
TEST_P(TimelineSwap, UserScrollPastADayMovesTheSelectedDay) {
    struct Case {
        PBCivil from;
        bool forwards;
        PBCivil to;
    } const cases[] = {
        {{2023, 12, 31, 23, 10, 30}, true, {2024, 1, 1, 23, 10, 0}},
        {{2024, 3, 1, 12, 0, 59}, false, {2024, 2, 29, 12, 0, 0}},
        {{2024, 3, 31, 12, 0, 0}, true, {2024, 4, 1, 12, 0, 0}},     // spring day (23 hours in Berlin)
        {{2024, 10, 27, 12, 0, 0}, false, {2024, 10, 26, 12, 0, 0}}, // autumn day (25 hours)
    };
    auto c = rig.make(device, player);
    ASSERT_TRUE(c);
    c->active = true;
    for (const Case& k : cases) {
        c->setSelectedDate(pbMoment(k.from));
        // Selecting a date can start a search; it has to finish before the drag begins, so that
        // its answer does not arrive in the middle.
        ASSERT_TRUE(runMainUntil([&] { return !c->cgiTreadRunning(); }));
        InfiniteScrollView* scroller = c->timelineInfiniteScrollView();
        TimeLinePlusView* oldCentre = c->currTimeLinePlusView();
        InfiniteScrollModel& model = scroller->model();
        // The drag is announced before the offset moves, in the order a real one sends its
        // messages.
        model.scrollViewWillBeginDragging();
        const kit::Point o = scroller->mainScrollView().contentOffset();
        // Ten points beyond the boundary makes the crossing clear, where landing exactly on it
        // would test the edge rule instead.
        const double x = k.forwards ? model.nextBoundary() + 10 : model.prevBoundary() - 10;
        // The checks below follow without running the main loop, so the rotation has to happen
        // within this call.
        scroller->mainScrollView().setContentOffset({x, o.y});
        const std::string name = std::to_string(k.from.month) + "/" + std::to_string(k.from.day);
        EXPECT_EQ(fields(c->selectedTime()), fields(pbMoment(k.to))) << name;
        EXPECT_NE(c->currTimeLinePlusView(), oldCentre) << name;
        // Going forwards, the old centre must now be the left view; going backwards it must not
        // be. One comparison covers both directions.
        EXPECT_EQ(c->recordViews().leftTimeLinePlusView == oldCentre, k.forwards) << name;
        EXPECT_EQ(c->currTimeLinePlusView()->getCurrTimeLineInfos().day, k.to.day) << name;
        // Ends the drag without deceleration, so the next case starts from rest.
        model.scrollViewDidEndDragging(false);
    }
}

INSTANTIATE_TEST_SUITE_P(Zones, TimelineSwap, ::testing::Values("UTC", "Europe/Berlin"), screenstest::zoneTestName);

}  // namespace
