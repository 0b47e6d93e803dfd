// People counting data without a device: the calendar rule, the request record, the reduction of
// a reply into one result and the shared cache's lookup.
#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ui/analytics/PeopleCounting.h"

using namespace analytics;

namespace {

// The years cover the Gregorian exceptions: 2000 divides by 400 and is a leap year, while 1900
// divides by 100 only and is not. Months 0 and 13 expect 30, so a month outside 1 to 12 still
// gives a usable count.
TEST(CountingCalendar, DaysAndEntriesOfAPeriod) {
    struct Case {
        int year, month, days;
    } const cases[] = {
        {2000, 2, 29}, {2024, 2, 29}, {1900, 2, 28}, {2023, 2, 28}, {2024, 1, 31}, {2024, 4, 30},
        {2024, 7, 31}, {2024, 8, 31}, {2024, 11, 30}, {2024, 12, 31}, {2024, 0, 30}, {2024, 13, 30},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(daysOfMonth(c.year, c.month), c.days) << c.year << "/" << c.month;
        EXPECT_EQ(entryCountOf(kIVSLevelMonth, c.year, c.month), c.days) << c.year << "/" << c.month;
    }
    EXPECT_EQ(entryCountOf(kIVSLevelYear, 2024, 2), 12);
    EXPECT_EQ(entryCountOf(kIVSLevelDay, 2024, 2), 24);
    // A level that is none of the three is counted like the day level, so it gets 24 entries.
    EXPECT_EQ(entryCountOf(7, 2024, 2), 24);
}

// Each object has month 3 and day 9 set, so a zero in the record shows that countingRequest left
// that part out: level 0 drops both, level 1 drops the day. Level 5 expects the same record as
// level 2.
TEST(CountingRequestRecord, CarriesOnlyTheFieldsOfItsLevel) {
    struct Case {
        int level, timeType, month, day;
    } const cases[] = {{0, 0, 0, 0}, {1, 1, 3, 0}, {2, 2, 3, 9}, {5, 2, 3, 9}};
    for (const Case& c : cases) {
        IVSDataObj obj;
        obj.ivsLevel = uint8_t(c.level);
        obj.year = 2024;
        obj.month = 3;
        obj.day = 9;
        obj.channel = 12;
        const ZKV::_tagZKV_REQ_EventCounting req = countingRequest(obj, "OUTFLOW");
        EXPECT_EQ(req.timeType, c.timeType) << "level " << c.level;
        EXPECT_EQ(req.year, 2024);
        EXPECT_EQ(req.month, c.month) << "level " << c.level;
        EXPECT_EQ(req.day, c.day) << "level " << c.level;
        EXPECT_STREQ(req.chStr, "12");
        EXPECT_STREQ(req.chEventList, "OUTFLOW");
    }
}

// Row r, entry e holds (r + 1) * 100 + e, so a sum tells which rows went in.
std::unique_ptr<ZKV::_tagZKV_RecordMap> numberedRows() {
    auto map = std::make_unique<ZKV::_tagZKV_RecordMap>();
    map->bValid = 1;
    // All 64 rows are filled although at most 16 may count. One row too many is then visible in
    // the sum: the row at index 16 alone would add 1700 + e.
    for (int r = 0; r < 64; ++r)
        for (int e = 0; e < 31; ++e) map->value[r][e] = (r + 1) * 100 + e;
    return map;
}

// A channel count from 1 to 16 is used as it is; zero, a negative number or more than 16 falls
// back to 16 rows. With 4 channels, entry 2 is 102 + 202 + 302 + 402 = 1008, which the formula
// gives as 1000 + 8.
TEST(CountingReduction, SumsTheFirstRowsOnlyUpToSixteen) {
    const auto map = numberedRows();
    // Sum over rows 0..n-1 of entry e: 100 * n(n+1)/2 + n * e.
    auto expected = [](int n, int e) { return 100 * n * (n + 1) / 2 + n * e; };
    struct Case {
        int videoSupportCH, rows;
    } const cases[] = {{0, 16}, {17, 16}, {64, 16}, {-3, 16}, {4, 4}, {1, 1}, {16, 16}};
    for (const Case& c : cases) {
        int32_t series[31] = {};
        int32_t max = 0;
        reducePeopleCount(*map, c.videoSupportCH, 24, series, max);
        for (int e = 0; e < 24; ++e) EXPECT_EQ(series[e], expected(c.rows, e)) << c.videoSupportCH << " entry " << e;
        for (int e = 24; e < 31; ++e) EXPECT_EQ(series[e], 0) << "entries beyond the period stay untouched";
        // The sums grow with the entry, so the largest is the last one counted, entry 23. For 16
        // rows that is 13600 + 368 = 13968.
        EXPECT_EQ(max, expected(c.rows, 23)) << c.videoSupportCH;
    }
}

// The maximum is passed in and out: it starts at 9 and is replaced only by a larger sum, which
// lets several reductions share one maximum.
TEST(CountingReduction, MaxOnlyRisesAndSumsHoldAtTheirBounds) {
    ZKV::_tagZKV_RecordMap map{};
    map.value[0][0] = -5;
    map.value[0][1] = 7;
    // Two rows of INT_MAX, and below two of INT_MIN, do not fit in 32 bits when added. The
    // expected sums stay at the limit instead of wrapping to the other sign.
    map.value[0][2] = INT_MAX;
    map.value[1][2] = INT_MAX;
    map.value[0][3] = INT_MIN;
    map.value[1][3] = INT_MIN;
    int32_t series[31] = {};
    int32_t max = 9;
    // Two entries only, so the huge value in entry 2 must not reach the maximum yet.
    reducePeopleCount(map, 2, 2, series, max);
    EXPECT_EQ(series[0], -5);
    EXPECT_EQ(series[1], 7);
    EXPECT_EQ(max, 9) << "an earlier larger value stays";
    reducePeopleCount(map, 2, 4, series, max);
    EXPECT_EQ(series[2], INT_MAX);
    EXPECT_EQ(series[3], INT_MIN);
    EXPECT_EQ(max, INT_MAX);
    // Out-of-range entry counts read nothing beyond the record.
    int32_t none[31] = {};
    int32_t noMax = 0;
    // The arrays hold 31 entries. A count of 99 has to be cut down before the loop, or it would
    // write past the end of the series.
    reducePeopleCount(map, 2, -4, none, noMax);
    reducePeopleCount(map, 2, 99, none, noMax);
    EXPECT_EQ(none[30], 0);
}

// Builds a result that the cache accepts: it has data and its outflow is loaded. The mark goes
// into max, so that a lookup shows which of several similar objects it returned.
std::shared_ptr<IVSDataObj> result(int level, int channel, int year, int month, int day, int32_t mark,
                                   bool outflow = true) {
    auto obj = std::make_shared<IVSDataObj>(level, channel, year, month, day);
    obj->ivsData = std::make_unique<_tagZKV_PEOPLESTATIC>();
    obj->ivsData->max = mark;
    obj->outflowLoaded = outflow;
    return obj;
}

// A miss reads as -1, which no test uses as a mark.
int32_t markOf(const std::shared_ptr<IVSDataObj>& obj) { return obj ? obj->ivsData->max : -1; }

TEST(CountingCache, LooksUpByLevelChannelAndThePeriodPartsOfTheLevel) {
    // The cache is static and outlives a test, so it is emptied before the first lookup.
    IVSCache::freeCache();
    EXPECT_EQ(IVSCache::cachedDataFor(0, 1, 2024, 1, 1), nullptr) << "no cache yet";
    EXPECT_TRUE(IVSCache::append(result(0, 1, 2024, 5, 5, 10)));
    EXPECT_TRUE(IVSCache::append(result(0, 1, 2024, 6, 6, 11)));  // a later twin is never found
    EXPECT_TRUE(IVSCache::append(result(1, 1, 2024, 2, 3, 20)));
    EXPECT_TRUE(IVSCache::append(result(2, 1, 2024, 2, 3, 30)));
    EXPECT_TRUE(IVSCache::append(result(2, 2, 2024, 2, 3, 40)));
    // The twin is counted too: append does not replace or refuse a result whose period is already
    // there.
    EXPECT_EQ(IVSCache::size(), 5u);

    // The stored month result has day 3, yet 2024/2/28 finds mark 20 on level 1, because that
    // level compares year and month only. On level 2 the day counts, so 2024/2/4 misses.
    struct Case {
        int level, channel, year, month, day, mark;
    } const cases[] = {
        {0, 1, 2024, 12, 31, 10},  // the year level ignores month and day; the first match wins
        {0, 1, 2023, 5, 5, -1},    {0, 2, 2024, 5, 5, -1},    {1, 1, 2024, 2, 28, 20},
        {1, 1, 2024, 3, 3, -1},    {2, 1, 2024, 2, 3, 30},    {2, 1, 2024, 2, 4, -1},
        {2, 1, 2024, 3, 3, -1},    {2, 2, 2024, 2, 3, 40},    {1, 2, 2024, 2, 3, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(markOf(IVSCache::cachedDataFor(c.level, c.channel, c.year, c.month, c.day)), c.mark)
            << c.level << " " << c.channel << " " << c.year << "/" << c.month << "/" << c.day;

    IVSCache::freeCache();
    EXPECT_EQ(IVSCache::size(), 0u);
    EXPECT_EQ(IVSCache::cachedDataFor(0, 1, 2024, 1, 1), nullptr);
}

TEST(CountingCache, KeepsOnlyCompleteResults) {
    IVSCache::freeCache();
    EXPECT_FALSE(IVSCache::append(nullptr));
    EXPECT_FALSE(IVSCache::append(result(1, 1, 2024, 2, 1, 5, false))) << "outflow failed: asked again next time";
    // The outflow flag is true here, so only the missing data can cause the refusal.
    auto noData = result(1, 1, 2024, 3, 1, 5);
    noData->ivsData.reset();
    EXPECT_FALSE(IVSCache::append(noData)) << "a failed fetch";
    EXPECT_EQ(IVSCache::size(), 0u);
    EXPECT_EQ(IVSCache::cachedDataFor(1, 1, 2024, 2, 1), nullptr);
    IVSCache::freeCache();
}

}  // namespace
