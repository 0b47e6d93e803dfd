// The channel table (texts refused, cells filled) and the timeline position's rules: the
// scroll step past 24:00, day swaps over month, year and leap-day ends and daylight-saving
// days, the delayed playback start and the reload guard, on the test clock.
#include <gtest/gtest.h>

#include <chrono>

#include "kit/RunLoop.h"
#include "kit/TestClock.h"
#include "playback/screens/PBChannelTable.h"
#include "playback/screens/PBRTSPDrag.h"
#include "playback/screens/PBRecordCache.h"
#include "playback/screens/PBTimelinePosition.h"
#include "tests/playback/screens/LocalZone.h"

namespace {

using namespace std::chrono_literals;

// The expected cells show the rules: one cell for a count of 1, sixteen when cut16 is set, and
// four for the other counts here. Valid channels fill the cells from the left in list order and 0
// marks an empty cell. Dropped items leave no hole, so "3,65,0,5" gives 3, 5, 0, 0, and channels
// beyond the last cell are cut off.
TEST(ChannelTable, CellsFromTheChannelList) {
    struct Case {
        const char* list;
        int videoChCount;
        bool cut16;
        std::vector<int> slots;
    } const cases[] = {
        {"3,5", 16, false, {3, 5, 0, 0}},
        {"3,5", 16, true, {3, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"1", 1, false, {1}},
        {"2,3", 1, false, {2}},
        {"1,2,3,4,5", 8, false, {1, 2, 3, 4}},
        {"3,x,5", 16, false, {3, 5, 0, 0}},   // a bad item hides nothing after it
        {"3,65,0,5", 16, false, {3, 5, 0, 0}},
        {"3,3,5", 16, false, {3, 5, 0, 0}},
        {"", 4, false, {0, 0, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pbChannelSlots(pbPlayedChannels(std::string(c.list)), c.videoChCount, c.cut16), c.slots) << c.list;
    // A list that is absent altogether gives the same four empty cells as an empty text.
    EXPECT_EQ(pbChannelSlots(pbPlayedChannels(std::nullopt), 16, false), (std::vector<int>{0, 0, 0, 0}));
}

// An empty result means the text was refused, which differs from adding a channel already in the
// list: that hands back the list unchanged. The accepted range ends at 64, and the whole text must
// be the number, so "3a" and " 3" fail although they contain a digit.
TEST(ChannelTable, AddingRefusesTextsThatAreNoChannel) {
    struct Case {
        std::optional<std::string> before;
        const char* text;
        std::optional<std::string> after;
    } const cases[] = {
        {"1,2", "5", "1,2,5"},
        {"1,2", "2", "1,2"},
        {std::nullopt, "4", "4"},
        {"", "64", "64"},
        {"1", "abc", std::nullopt},
        {"1", "3a", std::nullopt},
        {"1", "0", std::nullopt},
        {"1", "65", std::nullopt},
        {"1", "-3", std::nullopt},
        {"1", "", std::nullopt},
        {"1", " 3", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(pbChStrValAdding(c.before, c.text), c.after) << c.text;
}

class TimelinePosition : public screenstest::LocalZoneTest {};

// Expected times pass through the same conversion as the inputs, so both sides of a comparison are
// moments in the zone under test.
std::time_t local(int y, int mo, int d, int h, int mi, int s) { return pbMoment({y, mo, d, h, mi, s}); }

TEST_P(TimelinePosition, ScrollStepTakesTheNeedlesTime) {
    const std::time_t selected = local(2024, 3, 3, 10, 20, 30);
    // The needle lists hour, minute and second first, then the day, a field left at 0 here, the
    // month and the year: 14:05:09 on 3 March 2024.
    _TimeLineInfos needle{14, 5, 9, 3, 0, 3, 2024};
    EXPECT_EQ(pbScrolledDate(selected, needle, 0), local(2024, 3, 3, 14, 5, 9));
    EXPECT_EQ(pbScrolledDate(selected, needle, 1), local(2024, 3, 3, 14, 5, 9));
    // At scale 2 the hour and minute stay at the selected 10:20 and only the needle's 9 replaces
    // the 30 seconds.
    EXPECT_EQ(pbScrolledDate(selected, needle, 2), local(2024, 3, 3, 10, 20, 9)) << "scale 2: the second only";
    needle.hour = 24;
    needle.min = 0;
    needle.sec = 0;
    // Hour 24 would roll over into 4 March if it were converted as it stands. The result is held
    // at the last second of the selected day, and 24:30 below ends at the same second.
    EXPECT_EQ(pbScrolledDate(selected, needle, 0), local(2024, 3, 3, 23, 59, 59)) << "past 24:00 until the swap";
    needle.min = 30;
    EXPECT_EQ(pbScrolledDate(selected, needle, 1), local(2024, 3, 3, 23, 59, 59));
}

// A swap keeps the hour and minute but sets the second to 0, so 23:10:30 becomes 23:10:00 on the
// next day. The leap-year rows differ from the 2023 row only through the calendar: a step back
// from 1 March gives the 29th in 2024 and the 28th in 2023.
TEST_P(TimelinePosition, SwapsCrossMonthYearAndLeapDay) {
    struct Case {
        PBCivil from;
        bool forwards;
        PBCivil to;
    } const cases[] = {
        {{2023, 12, 31, 23, 10, 30}, true, {2024, 1, 1, 23, 10, 0}},
        {{2024, 1, 1, 0, 5, 0}, false, {2023, 12, 31, 0, 5, 0}},
        {{2024, 3, 1, 12, 0, 59}, false, {2024, 2, 29, 12, 0, 0}},
        {{2023, 3, 1, 12, 0, 0}, false, {2023, 2, 28, 12, 0, 0}},
        {{2024, 2, 28, 8, 0, 0}, true, {2024, 2, 29, 8, 0, 0}},
        {{2024, 2, 29, 8, 0, 0}, true, {2024, 3, 1, 8, 0, 0}},
        // Daylight-saving days in Berlin: the day moves by one whatever the day's length.
        {{2024, 3, 30, 12, 0, 0}, true, {2024, 3, 31, 12, 0, 0}},
        {{2024, 3, 31, 12, 0, 0}, true, {2024, 4, 1, 12, 0, 0}},
        {{2024, 10, 27, 12, 0, 0}, false, {2024, 10, 26, 12, 0, 0}},
        {{2024, 10, 27, 0, 30, 0}, true, {2024, 10, 28, 0, 30, 0}},
    };
    for (const Case& c : cases) {
        // The comparison is made on calendar fields because a fixed step of 86400 seconds would
        // fail in Berlin: from noon on 30 March 2024 to noon on 31 March only 23 hours pass.
        const PBCivil got = pbCivil(pbSwappedDate(pbMoment(c.from), c.forwards));
        EXPECT_EQ(std::tie(got.year, got.month, got.day, got.hour, got.minute, got.second),
                  std::tie(c.to.year, c.to.month, c.to.day, c.to.hour, c.to.minute, c.to.second))
            << c.from.year << "/" << c.from.month << "/" << c.from.day << (c.forwards ? " +" : " -");
    }
    // Through the hour that does not exist on the spring day: still the next day.
    const PBCivil gap = pbCivil(pbSwappedDate(pbMoment({2024, 3, 30, 2, 30, 0}), true));
    // Berlin clocks jump from 02:00 to 03:00 on 31 March 2024, so 02:30 has no exact answer there.
    // Only the month and day are checked, which leaves open how the missing time is resolved.
    EXPECT_EQ(std::tie(gap.month, gap.day), std::make_tuple(3, 31));
    // The scroll step past 24:00 on both daylight-saving days.
    for (const PBCivil day : {PBCivil{2024, 3, 31, 1, 0, 0}, PBCivil{2024, 10, 27, 1, 0, 0}}) {
        // These days last 23 and 25 hours in Berlin, so counting 24 hours from midnight would miss
        // the end of the day. The expected end is 23:59:59 on the clock in both cases.
        const PBCivil end = pbCivil(pbScrolledDate(pbMoment(day), {24, 0, 0, day.day, 0, day.month, 2024}, 0));
        EXPECT_EQ(std::tie(end.day, end.hour, end.minute, end.second), std::make_tuple(day.day, 23, 59, 59));
    }
}

// UTC has no clock changes and shows the plain calendar rules; Berlin runs the same cases with a
// 23-hour and a 25-hour day.
INSTANTIATE_TEST_SUITE_P(Zones, TimelinePosition, ::testing::Values("UTC", "Europe/Berlin"), screenstest::zoneTestName);

// The pause is 0.8 s. The releases come at 0 and 0.5 s, so the first alone would fire at 0.8 s.
// Nothing has started at 1.2 s, which shows that the second release replaced it, and the one start
// comes at 1.3 s.
TEST(DelayedStart, TwoReleasesWithinThePauseStartOnce) {
    kit::TestClock clock;
    PBDelayedStart start;
    int started = 0;
    start.activate([&] { ++started; });
    clock.advance(500ms);
    EXPECT_EQ(started, 0);
    start.activate([&] { ++started; });  // the second release, 0.5 s later
    clock.advance(700ms);
    EXPECT_EQ(started, 0) << "the pause runs from the second release";
    clock.advance(100ms);
    EXPECT_EQ(started, 1);
    EXPECT_FALSE(start.pending());
    clock.advance(2s);
    EXPECT_EQ(started, 1);
    start.activate([&] { ++started; });
    // Releasing drops the waiting start, so its callback does not run even after the pause has
    // passed.
    start.release();
    clock.advance(1s);
    EXPECT_EQ(started, 1) << "released before it fired";
}

// The first pass succeeds without any wait. A refused pass does not renew the interval: after the
// refusal at exactly kInterval, one more nanosecond is enough to pass.
TEST(ReloadGuard, OneStartPerInterval) {
    kit::TestClock clock;
    PBReloadGuard guard;
    EXPECT_TRUE(guard.pass());
    EXPECT_FALSE(guard.pass());
    clock.advance(PBReloadGuard::kInterval);
    EXPECT_FALSE(guard.pass()) << "strictly more than the interval";
    clock.advance(1ns);
    EXPECT_TRUE(guard.pass());
}

TEST(RTSPDrag, HeldStillSeeksEveryHalfSecondWithTheSameTime) {
    kit::TestClock clock;
    std::vector<RTSPPBInfo> sent;
    PBRTSPDrag drag([&](const RTSPPBInfo& info) { sent.push_back(info); });
    // Without a begin the needle's time is dropped, and the year 0 shows that the drag time is
    // still unset.
    drag.follow({1, 2, 3, 4, 0, 5, 2024});
    EXPECT_EQ(drag.dragTime().year, 0) << "not dragging: nothing followed";
    drag.begin();
    EXPECT_TRUE(drag.bTimebarDragging());
    drag.follow({9, 5, 7, 3, 0, 3, 2024});
    clock.advance(2s);
    // The timer fires every 0.5 s, so 2 s give four seeks from a single follow: the last time is
    // sent again while the needle rests.
    ASSERT_EQ(sent.size(), 4u);
    for (const RTSPPBInfo& info : sent) {
        EXPECT_EQ(info.actionID, RTSPPBInfo::kSeek);
        // The recorder's time text carries no leading zeros, unlike the clip range text with its
        // two-digit fields.
        EXPECT_EQ(info.playtime, "2024/3/3 9:5:7");
    }
    // Moving the needle sends nothing at once in this test's count: the new time goes out with the
    // next tick, as the fifth message.
    drag.follow({23, 59, 59, 31, 0, 12, 2023});
    clock.advance(500ms);
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent.back().playtime, "2023/12/31 23:59:59");
    EXPECT_EQ(drag.dragSeekTime(), drag.dragTime());
    // The result tells the caller whether this call ended a drag, so work tied to the end of a
    // drag can be done once.
    EXPECT_TRUE(drag.settle());
    EXPECT_FALSE(drag.settle()) << "a second settle finds no drag";
    clock.advance(2s);
    EXPECT_EQ(sent.size(), 5u) << "the timer stops at the settle";
}

TEST(RTSPDrag, ChannelCommandsByHostState) {
    const RTSPPBInfo idle = PBRTSPDrag::channelInfo(0, "1,3");
    EXPECT_EQ(idle.actionID, RTSPPBInfo::kVideoChannels);
    // The number is checked beside the constant, so changing the constant's value fails here. Host
    // state 0 gives action 8, while states 1 and 2 both give 10.
    EXPECT_EQ(idle.actionID, 8);
    EXPECT_EQ(idle.videoCH, "1,3");
    EXPECT_EQ(PBRTSPDrag::channelInfo(1, "2").actionID, 10);
    EXPECT_EQ(PBRTSPDrag::channelInfo(2, "2").actionID, 10);
}

}  // namespace
