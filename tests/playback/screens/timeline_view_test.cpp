// The timeline strips as models: masks to bars, positions to times and back, style changes, the
// minute view and the seconds strip of the clip editor (including ranges across midnight), and
// the calendar conversions under different local time zones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "kit/RunLoop.h"
#include "playback/engine/objects/UtilityPB.h"
#include "playback/screens/TimeLineView.h"
#include "tests/playback/screens/LocalZone.h"

namespace {

using kit::Rect;

// Bit 31 is the first minute and bit 2 the thirtieth, so minute m sits at bit 31 - m. The two
// lowest bits stand for no minute.
constexpr uint32_t kAll = 0xFFFFFFFCu;  // the 30 minutes of a half hour
// The 1 is made unsigned before the shift, since bit 31 does not fit a signed int.
constexpr uint32_t bit(int b) { return uint32_t(1) << b; }

// An undated time: day, days, month and year stay 0, in that order after the seconds.
_TimeLineInfos hm(int hour, int min, int sec = 0) { return {hour, min, sec, 0, 0, 0, 0}; }

// 2024-01-02 at the given wall-clock time, counted at GMT.
double jan2(int hour, int min, int sec) { return 1704153600.0 + hour * 3600 + min * 60 + sec; }

struct Bar {
    double x0, x1;
};

std::vector<Bar> bars(const TimeLineView& v) {
    std::vector<Bar> out;
    for (const Rect& r : v.barRects()) out.push_back({r.minX(), r.maxX()});
    return out;
}

struct MaskCase {
    const char* name;
    std::vector<uint32_t> masks;
    std::vector<Bar> expected;  // in hours (I = 30 points an hour)
};

class MaskToBars : public ::testing::TestWithParam<MaskCase> {};

// The strip is 720 points wide for 24 hours, which gives the factor of 30 between the expected
// hours and the positions.
TEST_P(MaskToBars, RunsBecomeBars) {
    auto view = kit::make<TimeLineView>(Rect{0, 0, 720, 130});
    view->setBarRectsWithTimes(GetParam().masks);
    const auto got = bars(*view);
    // Stops the test on a different count, so the loop below cannot index past the shorter list.
    ASSERT_EQ(got.size(), GetParam().expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_FLOAT_EQ(got[i].x0, GetParam().expected[i].x0 * 30) << i;
        EXPECT_FLOAT_EQ(got[i].x1, GetParam().expected[i].x1 * 30) << i;
    }
    for (const Rect& r : view->barRects()) {
        EXPECT_EQ(r.minY(), 0);  // a bar ratio of 1 covers the whole height
        EXPECT_EQ(r.height(), 130);
    }
}

// A day is 48 masks, one for each half hour.
std::vector<uint32_t> every(uint32_t m) { return std::vector<uint32_t>(48, m); }
// Sets element k alone; a smaller or larger n gives an array that does not match the day.
std::vector<uint32_t> only(size_t k, uint32_t m, size_t n = 48) {
    std::vector<uint32_t> v(n, 0);
    v[k] = m;
    return v;
}

// Element k begins at k / 2 hours. In TwoRunsInOneElement, element 20 begins at 10:00; bits 31 and
// 30 are its first two minutes, and bit 20 is minute 31 - 20 = 11, so the bars are 10:00 to 10:02
// and 10:11 to 10:12. A run goes on across elements, and one still open when the array ends is
// drawn to midnight: with three elements, bit 2 of element 2 gives a bar from 1:29 to 24:00.
INSTANTIATE_TEST_SUITE_P(
    Cases, MaskToBars,
    ::testing::Values(
        MaskCase{"FullHalfHourThenBit31", [] { auto v = only(0, kAll); v[1] = bit(31); return v; }(), {{0, 31.0 / 60}}},
        MaskCase{"EveryMinute", every(kAll), {{0, 24}}},
        MaskCase{"UnusedLowBitsIgnored", every(0x3), {}},
        MaskCase{"TwoRunsInOneElement", only(20, bit(31) | bit(30) | bit(20)), {{10, 10 + 2.0 / 60}, {10 + 11.0 / 60, 10 + 12.0 / 60}}},
        MaskCase{"OddElementIsSecondHalf", only(21, bit(31)), {{10.5, 10.5 + 1.0 / 60}}},
        MaskCase{"OpenRunAt2359", only(47, bit(2)), {{23 + 59.0 / 60, 24}}},
        MaskCase{"ShortArrayOnlyItsHours", only(2, bit(31), 3), {{1, 1 + 1.0 / 60}}},
        MaskCase{"ShortArrayOpenRunClosesAtMidnight", only(2, bit(2), 3), {{1 + 29.0 / 60, 24}}},
        MaskCase{"ExtraElementsBeyondTheDayIgnored", [] { auto v = only(47, 0, 60); v[50] = kAll; return v; }(), {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TimeLineViewModel, EmptyMasksChangeNothingAndEventsFollowTheRunRule) {
    auto view = kit::make<TimeLineView>(Rect{0, 0, 720, 130});
    view->setBarRectsWithTimes(only(20, kAll));
    // An empty array is not taken as a day without recordings: the bar from the call before stays.
    view->setBarRectsWithTimes({});
    EXPECT_EQ(view->barRects().size(), 1u);

    // Events come as text with one character for each minute of the day, and '1' marks an event.
    std::string events(1440, '0');
    // Minutes 61 and 62 at half a point each give a mark from 30.5 to 31.5.
    events.replace(61, 2, "11");
    events.back() = '1';
    view->setBarRectsWithTimes(only(20, kAll), events);
    EXPECT_TRUE(view->barRectsForEvent().empty()) << "event marks stay off unless the owner asks";
    // The switch alone builds no marks, so the times have to be set again after it.
    view->setBDrawEventBars(true);
    view->setBarRectsWithTimes(only(20, kAll), events);
    ASSERT_EQ(view->barRectsForEvent().size(), 2u);
    EXPECT_FLOAT_EQ(view->barRectsForEvent()[0].minX(), 30.5);
    EXPECT_FLOAT_EQ(view->barRectsForEvent()[0].maxX(), 31.5);
    // Event marks keep 2 points clear at the top and bottom of the 130-point strip, unlike the
    // record bars.
    EXPECT_FLOAT_EQ(view->barRectsForEvent()[0].minY(), 2);
    EXPECT_FLOAT_EQ(view->barRectsForEvent()[0].height(), 126);
    EXPECT_FLOAT_EQ(view->barRectsForEvent()[1].maxX(), 720);
    view->setEventBarRectsWithTimes(std::string(5000, '1'));  // longer than a day
    // Characters after the 1440th are dropped, so the mark ends at the strip's right edge.
    ASSERT_EQ(view->barRectsForEvent().size(), 1u);
    EXPECT_FLOAT_EQ(view->barRectsForEvent()[0].width(), 720);

    view->clearBarRects();
    EXPECT_TRUE(view->barRects().empty());
    EXPECT_TRUE(view->barRectsForEvent().empty());
    view->setEventBarRectsWithTimes("111");
    const int renders = view->renderCount();
    view->clearBarRects();  // no record bars: nothing happens, marks stay
    EXPECT_EQ(view->renderCount(), renders);
    EXPECT_EQ(view->barRectsForEvent().size(), 1u);
}

TEST(TimeLineViewModel, PositionsAndTimes) {
    auto view = kit::make<TimeLineView>(Rect{0, 0, 720, 130});
    // The strip's own date is what timeForPos later puts into its results, since a position holds
    // only the time of day.
    view->setCurrTimeLineInfos({0, 0, 0, 2, 31, 1, 2024});
    EXPECT_FLOAT_EQ(view->getIntervalCalibration(), 30);
    EXPECT_FLOAT_EQ(view->getHourWidth(), 30);
    EXPECT_FLOAT_EQ(view->getTotalCalibrations(), 720);

    // An hour is 30 points, a minute 0.5 and a second 1/120, so 10:30:30 lies at 300 + 15 + 0.25.
    // A negative hour or minute makes the whole time invalid and gives -1, while a negative second
    // is merely left out.
    struct {
        _TimeLineInfos t;
        double x;
    } positions[] = {
        {hm(10, 0, 60), 300.5},   // sec 60 adds a whole minute
        {hm(10, 0, 61), 300},     // other seconds add nothing
        {hm(10, 0, -5), 300},
        {hm(10, 30, 30), 315.25},
        {hm(24, 0, 0), 720},
        {hm(10, -1, 0), -1},
        {hm(-1, 0, 0), -1},
    };
    for (const auto& c : positions) EXPECT_FLOAT_EQ(view->posForTime(c.t).x, c.x) << c.t.hour << ":" << c.t.min << ":" << c.t.sec;
    EXPECT_EQ(view->posForTime(hm(10, 0)).y, -1);
    // With the strip's day set, the argument's day does not move the position.
    EXPECT_FLOAT_EQ(view->posForTime({1, 0, 0, 9, 0, 0, 0}).x, 30);

    // The right edge reads as 24:00 of the same day, not as 0:00 of the next, so the end of a bar
    // keeps its date.
    const _TimeLineInfos end = view->timeForPos({720, 0});
    EXPECT_EQ(end.hour, 24);
    EXPECT_EQ(end.min, 0);
    EXPECT_EQ(end.sec, 0);
    EXPECT_EQ(end.day, 2);
    EXPECT_EQ(end.month, 1);
    EXPECT_EQ(end.year, 2024);
    const _TimeLineInfos t = view->timeForPos({315.25, 7});
    EXPECT_EQ(t.hour, 10);
    EXPECT_EQ(t.min, 30);
    // The seconds come from a fraction of a point, so they may be off by one after rounding.
    EXPECT_NEAR(t.sec, 30, 1);
    // A position left of the strip is not clamped to midnight; the negative hour lets a caller
    // recognise it.
    EXPECT_LT(view->timeForPos({-45, 0}).hour, 0);

    // One unusable end is enough to give the invalid rectangle, whichever end it is.
    EXPECT_EQ(view->rectForStartTime(hm(1, -1), hm(2, 0)), (Rect{-1, -1, 0, 0}));
    EXPECT_EQ(view->rectForStartTime(hm(1, 0), hm(2, -1)), (Rect{-1, -1, 0, 0}));

    // The bar covers 10:00 to 10:02, which is x from 300 to 301.
    view->setBarRectsWithTimes(only(20, bit(31) | bit(30)));
    EXPECT_TRUE(view->checkBarRectsContainsPoint({300.5, 5000}));  // far below: only x counts
    EXPECT_FALSE(view->checkBarRectsContainsPoint({302, 60}));
    EXPECT_TRUE(view->getValidRecordTime());
}

TEST(TimeLineViewModel, InfosHelpers) {
    _TimeLineInfos t{1, 2, 3, 4, 5, 6, 7};
    TimeLineView::resetTimeLineInfos(&t);
    // A field without a value holds -1, because 0 is a valid hour, minute or second.
    EXPECT_EQ(t, (_TimeLineInfos{-1, -1, -1, -1, -1, -1, -1}));
    // A null pointer has to be accepted and ignored.
    TimeLineView::resetTimeLineInfos(nullptr);
    // A negative interval converts to infos with -1 in every field, the same as after a reset.
    EXPECT_EQ(TimeLineView::timeLineInfosFromTimeInterval(-1), t);
    EXPECT_EQ(TimeLineView::timeIntervalFromTimeLineInfos({1, 0, 0, 2, 0, 1, -1}), -1.0);
    // Month 13 carries over into January of the next year.
    EXPECT_EQ(TimeLineView::timeIntervalFromTimeLineInfos({1, 0, 0, 2, 0, 13, 2023}),
              TimeLineView::timeIntervalFromTimeLineInfos({1, 0, 0, 2, 0, 1, 2024}));

    auto view = kit::make<TimeLineView>(Rect{0, 0, 720, 130});
    view->setCurrTimeLineInfos({10, 5, 7, 2, 31, 1, 2024});
    EXPECT_TRUE(view->isSameTimeLineInfos({10, 5, 7, 2, 0, 1, 2024}));  // days not compared
    EXPECT_FALSE(view->isSameTimeLineInfos({10, 5, 8, 2, 31, 1, 2024}));
}

class LocalZone : public screenstest::LocalZoneTest {};

// The step does not divide a day evenly, so successive samples fall at shifting times of day. The
// quarter second makes most samples fractional, and the expected result drops that fraction.
TEST_P(LocalZone, ConversionsAreGmtAndRoundTripOverAYear) {
    // 2024 (a leap year, with both European clock changes), in steps of 3 h 7 min 13.25 s.
    for (double s = 1704067200.0; s < 1735689600.0; s += 11233.25) {
        const _TimeLineInfos t = TimeLineView::timeLineInfosFromTimeInterval(s);
        const time_t whole = time_t(s);
        std::tm g{};
        // gmtime_r serves as the reference because it ignores the local zone; a conversion that
        // used local time would differ from it in the Berlin run.
        gmtime_r(&whole, &g);
        ASSERT_EQ(t.year, g.tm_year + 1900) << s;
        ASSERT_EQ(t.month, g.tm_mon + 1) << s;
        ASSERT_EQ(t.day, g.tm_mday) << s;
        ASSERT_EQ(t.hour, g.tm_hour) << s;
        ASSERT_EQ(t.min, g.tm_min) << s;
        ASSERT_EQ(t.sec, g.tm_sec) << s;
        ASSERT_EQ(t.days, 0);
        ASSERT_EQ(TimeLineView::timeIntervalFromTimeLineInfos(t), double(whole)) << s;
    }
}

// Berlin changes its clocks twice in the year, while UTC never does and shows errors that have
// nothing to do with the zone.
INSTANTIATE_TEST_SUITE_P(Zones, LocalZone, ::testing::Values("UTC", "Europe/Berlin"),
                         screenstest::zoneTestName);

TEST(TimeLineViewModel, StyleChanges) {
    auto view = kit::make<TimeLineView>(Rect{0, 0, 720, 130});
    view->setBarRectsWithTimes(only(20, bit(31)));
    view->changeLayoutStyle(1);
    EXPECT_EQ(view->layoutStyle(), 1);
    // Style 1 is ten times wider: 300 points an hour, or 7200 for the day.
    EXPECT_FLOAT_EQ(view->getIntervalCalibration(), 300);
    EXPECT_EQ(view->frame().width(), 7200);
    EXPECT_EQ(view->drawMethod(), 7);
    const int renders = view->renderCount();
    // Style 1 is already set and the others are not accepted by the day strip, so none of them may
    // cause a render.
    for (int ignored : {1, 2, 5, -3}) view->changeLayoutStyle(ignored);
    EXPECT_EQ(view->renderCount(), renders);
    EXPECT_EQ(view->frame().width(), 7200);
    // A layout no longer undoes the zoom.
    view->layoutSubviews();
    EXPECT_FLOAT_EQ(view->getIntervalCalibration(), 300);
    view->toggleLayoutStyle();
    EXPECT_EQ(view->layoutStyle(), 0);
    EXPECT_EQ(view->frame().width(), 720);
    EXPECT_FLOAT_EQ(view->getIntervalCalibration(), 30);

    view->reloadTimeLine();
    // A reload adds 64 to the 7 from before, and it stays there until the reset below.
    EXPECT_EQ(view->drawMethod(), 71);
    view->resetDrawMethod();
    EXPECT_EQ(view->drawMethod(), 7);
}

struct CountingDelegate : TimeLineDelegate {
    int reloads = 0, resizes = 0;
    void didReloadTimeLineFromView(TimeLineView*) override { ++reloads; }
    void timeLineViewDidResizeWithFrame(TimeLineView*, const Rect&) override { ++resizes; }
};

TEST(TimeLineViewModel, ReloadNotices) {
    // The strips get only the delegate's address, so it is declared ahead of them and outlives
    // them.
    CountingDelegate delegate;
    auto day = kit::make<TimeLineView>(Rect{0, 0, 720, 130});
    day->setDelegate(&delegate);
    day->reloadTimeLine();
    EXPECT_EQ(delegate.reloads, 1);  // sent at once by the day strip
    day->layoutSubviews();           // a layout renders with the same layers, notice included
    EXPECT_EQ(delegate.reloads, 2);
    EXPECT_EQ(delegate.resizes, 1);
    // Once the draw method is reset, a layout renders without sending the notice again.
    day->resetDrawMethod();
    day->layoutSubviews();
    EXPECT_EQ(delegate.reloads, 2);

    // The same delegate is used on purpose, so its count goes on from 2.
    auto plus = kit::make<TimeLinePlusView>(Rect{0, 0, 720, 130});
    plus->setDelegate(&delegate);
    plus->reloadTimeLine();
    EXPECT_EQ(delegate.reloads, 2);  // handed to the main loop
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(delegate.reloads, 3);
    plus->reloadTimeLine();
    // Drops the only owner while the notice is still queued; the queued work must not reach the
    // destroyed view.
    plus.reset();  // gone before the main loop runs: nothing is sent
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(delegate.reloads, 3);
}

// ---- the minute view ----

struct MinuteView : ::testing::Test {
    std::shared_ptr<TimeLinePlusView> view = kit::make<TimeLinePlusView>(Rect{0, 0, 720, 60});
    void SetUp() override {
        // The width has to be set before the style changes, because style 2 takes it over at that
        // moment: 1020 points for 60 seconds is 17 a second.
        pbLibraryValues().layoutWidth = 1020;
        view->setCurrTimeLineInfos({10, 31, 0, 2, 31, 1, 2024});
        view->changeLayoutStyle(2);
    }
    // These values are shared by all the tests in the process, so the changed width must not be
    // left behind.
    void TearDown() override { pbLibraryValues().layoutWidth = 1024; }
};

TEST_F(MinuteView, StyleTwoSpansTheLayoutWidth) {
    EXPECT_EQ(view->layoutStyle(), 2);
    EXPECT_FLOAT_EQ(view->getIntervalCalibration(), 17);
    EXPECT_EQ(view->frame().width(), 1020);
    EXPECT_EQ(view->drawMethod(), 38);
    pbLibraryValues().layoutWidth = 600;
    view->changeLayoutStyle(2);  // a second time keeps the first width
    // Style 4 is not accepted and leaves the width alone as well.
    view->changeLayoutStyle(4);
    EXPECT_EQ(view->frame().width(), 1020);
    view->changeLayoutStyle(0);
    EXPECT_EQ(view->layoutStyle(), 0);
}

TEST_F(MinuteView, PositionsAreSecondsOfTheMinute) {
    // 30 seconds at 17 points each.
    EXPECT_FLOAT_EQ(view->posForTime(hm(10, 31, 30)).x, 510);
    // The strip shows minute 31, so minute 32 begins 60 seconds, or 1020 points, to the right.
    EXPECT_FLOAT_EQ(view->posForTime(hm(3, 32, 0)).x, 1020);  // the hour is not considered
    EXPECT_EQ(view->posForTime(hm(10, 31, -1)).x, -1);
    const _TimeLineInfos t = view->timeForPos({510, 0});
    // The date comes from the strip, but days comes back as 0 although 31 was set.
    EXPECT_EQ(t, (_TimeLineInfos{10, 31, 30, 2, 0, 1, 2024}));
    EXPECT_EQ(view->rectForStartTime(hm(10, 31, -1), hm(10, 31, 5)), (Rect{-1, -1, 0, 0}));
}

TEST_F(MinuteView, MasksGiveTheMinutesBar) {
    std::vector<uint32_t> masks(48, 0);
    // Element 21 begins at 10:30 and bit 30 is its second minute.
    masks[21] = bit(30);  // 10:31
    const int before = view->renderCount();
    view->setBarRectsWithTimes(masks);
    ASSERT_EQ(view->barRects().size(), 1u);
    // A recorded minute fills the whole strip, because one mask bit says nothing about single
    // seconds.
    EXPECT_EQ(view->barRects()[0], (Rect{0, 0, 1020, 60}));
    EXPECT_EQ(view->renderCount(), before + 1);
    EXPECT_TRUE(view->checkBarRectsContainsPoint({1019.5, -40}));

    view->setCurrTimeLineInfos({21, 10, 0, 2, 31, 1, 2024});  // index 42 is past a 40-element array
    // Hour 21 needs element 21 * 2 = 42. An array too short for it is ignored: the old bar stays
    // and nothing is rendered.
    view->setBarRectsWithTimes(std::vector<uint32_t>(40, kAll));
    EXPECT_EQ(view->barRects().size(), 1u);
    EXPECT_EQ(view->renderCount(), before + 1);

    view->clearBarRects();
    EXPECT_TRUE(view->barRects().empty());
    EXPECT_EQ(view->drawMethod(), 36);
    view->reloadTimeLine();
    EXPECT_EQ(view->drawMethod(), 102);
}

TEST(TimeLinePlusModel, RecordDaysFallOntoOneAxis) {
    auto view = kit::make<TimeLinePlusView>(Rect{0, 0, 720, 130});
    view->setCurrTimeLineInfos({0, 0, 0, 1, 31, 1, 2024});
    // Day 9 has no masks and adds nothing. Days 3 and 7 are drawn on the same 24 hours, the first
    // from 1:00 at x 30, the second up to midnight at x 720.
    view->setBarRectsWithMultiTimes({3, 7, 9}, {{"day_3", only(2, bit(31))}, {"day_7", only(47, bit(2))}});
    ASSERT_EQ(view->barRects().size(), 2u);
    EXPECT_FLOAT_EQ(view->barRects()[0].minX(), 30);
    EXPECT_FLOAT_EQ(view->barRects()[1].maxX(), 720);
    // The list of days decides what is read; with an empty list the masks for day 3 are not used
    // and the old bars stay.
    view->setBarRectsWithMultiTimes({}, {{"day_3", only(2, bit(31))}});
    EXPECT_EQ(view->barRects().size(), 2u);
}

// ---- the seconds strip ----

struct EditStrip : ::testing::Test {
    std::shared_ptr<TimeLineEditView> view = kit::make<TimeLineEditView>(Rect{0, 0, 600, 60});
    // Restores the shared window length that one of the tests below changes.
    void TearDown() override { pbLibraryValues().playbackWindowSeconds = 180; }
};

TEST_F(EditStrip, WorkedRange) {
    EXPECT_EQ(view->layoutStyle(), 2);
    EXPECT_EQ(view->drawMethod(), 4096);
    // Until a range is set there is no time axis, and both values and the converted times say so
    // with -1.
    EXPECT_EQ(view->startTimeCalibrations(), -1);
    EXPECT_EQ(view->timeRangeCalibrations(), -1);
    EXPECT_EQ(view->timeForPos({10, 0}).hour, -1);

    view->setTimeRangeFromStart(jan2(10, 0, 20), jan2(10, 3, 5));
    EXPECT_EQ(view->rangeMinutes(), 3);
    // The strip is 3 + 5 = 8 minutes long at 5 points a second: 480 * 5 = 2400.
    EXPECT_EQ(view->frame().width(), 2400);
    // The axis begins two whole minutes before the minute of the start, which leaves room to move
    // the start handle left.
    EXPECT_EQ(view->baseTimeLineInfos(), (_TimeLineInfos{9, 58, 0, 2, 0, 1, 2024}));
    // From 9:58:00 to 10:00:20 is 140 seconds, or 700 points; the range itself is 165 seconds, or
    // 825, so its end lies at 1525.
    EXPECT_EQ(view->startTimeCalibrations(), 700);
    EXPECT_EQ(view->timeRangeCalibrations(), 825);
    EXPECT_EQ(view->drawMethod(), 4160);
    EXPECT_FLOAT_EQ(view->posForTime(TimeLineView::timeLineInfosFromTimeInterval(jan2(10, 3, 5))).x, 1525);
    EXPECT_FLOAT_EQ(view->posForTime(hm(10, 0, 20)).x, 700);  // undated: counted by hour and minute
    EXPECT_EQ(view->timeForPos({1525, 0}), TimeLineView::timeLineInfosFromTimeInterval(jan2(10, 3, 5)));
    EXPECT_EQ(view->timeForPos({-1, 0}).year, -1);

    EXPECT_EQ(TimeLineEditView::unitsFromCalibrations(120), 2);
    // A begun unit counts as a whole one: 121 is just over two units of 60.
    EXPECT_EQ(TimeLineEditView::unitsFromCalibrations(121), 3);
    EXPECT_EQ(TimeLineEditView::calibrationsFromUnits(8), 480);
}

TEST_F(EditStrip, RangeAcrossMidnight) {
    // jan2(24, 1, 10) is 00:01:10 on 3 January.
    view->setTimeRangeFromStart(jan2(23, 59, 30), jan2(24, 1, 10));
    EXPECT_EQ(view->rangeMinutes(), 2);
    EXPECT_EQ(view->frame().width(), 2100);
    EXPECT_EQ(view->baseTimeLineInfos(), (_TimeLineInfos{23, 57, 0, 2, 0, 1, 2024}));
    EXPECT_EQ(view->startTimeCalibrations(), 750);
    EXPECT_EQ(view->timeRangeCalibrations(), 500);
    const _TimeLineInfos end = TimeLineView::timeLineInfosFromTimeInterval(jan2(24, 1, 10));
    EXPECT_EQ(end.day, 3);
    // The end is placed by its date as well: 250 seconds after 23:57:00 gives 1250, where its hour
    // and minute alone would put it before the start.
    EXPECT_FLOAT_EQ(view->posForTime(end).x, 1250);
    EXPECT_EQ(view->timeForPos({1250, 0}), end);

    // The head is cut to the start of the range at 750. The tail, 210 seconds after the base, lies
    // at 1050.
    view->addBarRectWithHeadTime(jan2(23, 0, 0), jan2(24, 0, 30));  // head before the start
    ASSERT_EQ(view->barRects().size(), 1u);
    EXPECT_FLOAT_EQ(view->barRects()[0].minX(), 750);
    EXPECT_FLOAT_EQ(view->barRects()[0].maxX(), 1050);
    // A negative head is refused and adds no second bar.
    view->addBarRectWithHeadTime(-1, jan2(24, 0, 30));
    EXPECT_EQ(view->barRects().size(), 1u);
}

// Two minutes are taken from the start's minute and its seconds are dropped, so 00:00:20 on 2
// January gives 23:58:00 on 1 January: the date has to go back together with the hour.
TEST_F(EditStrip, FirstMinuteLabelWrapsTheHour) {
    struct {
        double start;
        _TimeLineInfos base;
    } cases[] = {
        {jan2(0, 0, 20), {23, 58, 0, 1, 0, 1, 2024}},
        {jan2(0, 1, 0), {23, 59, 0, 1, 0, 1, 2024}},
        {jan2(14, 0, 59), {13, 58, 0, 2, 0, 1, 2024}},
        {jan2(14, 2, 0), {14, 0, 0, 2, 0, 1, 2024}},
    };
    for (const auto& c : cases) {
        view->setTimeRangeFromStart(c.start, c.start + 30);
        EXPECT_EQ(view->baseTimeLineInfos(), c.base) << c.start;
    }
}

TEST_F(EditStrip, RefusedRangesAndLongWindows) {
    view->setTimeRangeFromStart(jan2(10, 0, 0), jan2(10, 1, 0));
    const double width = view->frame().width();
    const int renders = view->renderCount();
    // Each of the three refused ranges must leave both the width and the render count of the valid
    // range before them.
    view->setTimeRangeFromStart(jan2(10, 5, 0), jan2(10, 4, 0));    // end before start
    view->setTimeRangeFromStart(-5, jan2(10, 4, 0));
    view->setTimeRangeFromStart(jan2(10, 0, 0), jan2(12, 0, 0) + 86400);  // longer than a day
    EXPECT_EQ(view->frame().width(), width);
    EXPECT_EQ(view->renderCount(), renders);

    pbLibraryValues().playbackWindowSeconds = 7200;
    view->setTimeRangeFromStart(jan2(10, 0, 0), jan2(10, 10, 0));
    // 10 + 5 = 15 minutes at 300 points each.
    EXPECT_EQ(view->frame().width(), 4500);  // resized, not redrawn
    EXPECT_EQ(view->renderCount(), renders);
    view->setTimeRangeFromStart(jan2(10, 0, 0), jan2(11, 59, 30));  // covers the window
    EXPECT_EQ(view->renderCount(), renders + 1);
}

TEST_F(EditStrip, NothingChangesAfterPreRelease) {
    view->setTimeRangeFromStart(jan2(10, 0, 20), jan2(10, 3, 5));
    view->addBarRectWithHeadTime(jan2(10, 1, 0), jan2(10, 2, 0));
    view->reloadTimeLine();
    EXPECT_EQ(view->drawMethod(), 4098);
    EXPECT_FALSE(view->cacheBarsImage().isNull());
    // From here on the strip is frozen: the calls below neither render nor change its bars or
    // width.
    view->preRelease();
    const int renders = view->renderCount();
    view->reloadTimeLine();
    view->clearBarRects();
    view->setTimeRangeFromStart(jan2(11, 0, 0), jan2(11, 1, 0));
    EXPECT_EQ(view->renderCount(), renders);
    EXPECT_EQ(view->barRects().size(), 1u);
    EXPECT_EQ(view->frame().width(), 2400);
}

TEST_F(EditStrip, ClearKeepsTheCachedBarsUntilReset) {
    view->setTimeRangeFromStart(jan2(10, 0, 20), jan2(10, 3, 5));
    view->addBarRectWithHeadTime(jan2(10, 1, 0), jan2(10, 2, 0));
    view->reloadTimeLine();
    view->clearBarRects();
    EXPECT_EQ(view->drawMethod(), 4096);
    // Clearing removes the bars but not the picture drawn from them; only the reset below drops it
    // together with the time range.
    EXPECT_FALSE(view->cacheBarsImage().isNull());
    view->resetDefaultTimeParams();
    EXPECT_TRUE(view->cacheBarsImage().isNull());
    EXPECT_EQ(view->startTimeCalibrations(), -1);
}

}  // namespace
