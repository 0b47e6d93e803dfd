// The record cache: keys, the channel filter, incomplete answers, today's freshness on the
// program clock, and the day list of a month.
#include <gtest/gtest.h>

#include <chrono>

#include "kit/TestClock.h"
#include "playback/screens/PBRecordCache.h"

namespace {

using namespace std::chrono_literals;

// 48 lists in which channel c's mask is bit c-1 of every element.
std::vector<std::vector<uint32_t>> minuteLists(size_t lists = 48, size_t channels = 64) {
    std::vector<std::vector<uint32_t>> out(lists);
    // Inner index c belongs to channel c + 1. Shifting a 32-bit one by 32 or more is undefined, so
    // the channels from 33 up share bit 31 with channel 32; that is why channel 64 is expected to
    // read 0x80000000 below.
    for (auto& l : out)
        for (size_t c = 0; c < channels; ++c) l.push_back(c < 32 ? 1u << c : 0x80000000u);
    return out;
}

std::time_t local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) { return pbMoment({y, mo, d, h, mi, s}); }

// The third field is 1 in minute requests and 0 in the month requests further down. The empty
// braces leave the answer part unset, so the same shape serves as a lookup and, once mins is
// filled in, as a store.
PBRecordRequest minutes(std::time_t date, const char* channels) { return {date, channels, 1, {}, {}, {}}; }

class RecordCache : public ::testing::Test {
protected:
    // Noon on 3 March 2024 makes that day "today" for the cache; the January, February and 1 and 2
    // March dates used below are past days.
    void SetUp() override { clock.clock().setWall(std::chrono::system_clock::from_time_t(local(2024, 3, 3, 12))); }
    kit::TestClock clock;
    PBRecordCache cache;
};

TEST_F(RecordCache, KeysAndEventStrings) {
    EXPECT_EQ(PBRecordCache::eventKey(2024, 3, 3), "ymd_event_2024_03_03");
    EXPECT_EQ(PBRecordCache::yearKey(2024) + ">" + PBRecordCache::monthKey(3) + ">" + PBRecordCache::dayKey(3),
              "year_2024>month_3>day_3");
    PBRecordRequest r = minutes(local(2024, 3, 3, 9), "1");
    r.mins = minuteLists();
    r.mins_event = "ev1";
    cache.updateRecordsWithDictionary(r);
    // Stored at 09:00 for channel 1 and found at 23:00 for channel 2: neither the time of day nor
    // the channel list is part of what finds an event string.
    EXPECT_EQ(cache.getEventRecordsWithDictionary(minutes(local(2024, 3, 3, 23), "2")), "ev1");
    r.mins_event = "ev2";
    cache.updateRecordsWithDictionary(r);
    EXPECT_EQ(cache.getEventRecordsWithDictionary(r), "ev2") << "a new event string replaces the old";
    // Any moment of the day names it, here 01:00, and the removal takes the event string and the
    // minute lists together.
    cache.removeRecordsDate(local(2024, 3, 3, 1));
    EXPECT_FALSE(cache.getEventRecordsWithDictionary(r));
    EXPECT_FALSE(cache.getMinuteRecords(r));
}

TEST_F(RecordCache, ChannelListReadsOnlyItsChannels) {
    PBRecordRequest r = minutes(local(2024, 3, 2, 9), "1");
    r.mins = minuteLists();
    cache.updateRecordsWithDictionary(r);
    struct Case {
        const char* list;
        uint32_t element;
    } const cases[] = {
        {"1,3", 0b101},      {"3", 0b100},       {"1,3,65", 0b101}, {"0,-2,x,2", 0b10},
        {" 4 ,5abc", 0b11000}, {"64", 0x80000000u}, {"", 0},
    };
    // Items that are not channels 1 to 64 are skipped and the rest still count: "0,-2,x,2" leaves
    // channel 2, bit 1. Spaces and trailing letters are tolerated, so " 4 ,5abc" gives bits 3 and
    // 4. An empty list is still a hit with zero masks, unlike the absent list below, which misses.
    for (const Case& c : cases) {
        auto got = cache.getMinuteRecords(minutes(local(2024, 3, 2), c.list));
        ASSERT_TRUE(got) << c.list;
        ASSERT_EQ(got->size(), 48u);
        for (uint32_t e : *got) EXPECT_EQ(e, c.element) << c.list;
    }
    EXPECT_FALSE(cache.getMinuteRecords({local(2024, 3, 2), std::nullopt, 1, {}, {}, {}})) << "no channels";
    EXPECT_FALSE(cache.getMinuteRecords({std::nullopt, "1", 1, {}, {}, {}})) << "no date";
    EXPECT_FALSE(cache.getMinuteRecords(minutes(local(2024, 3, 1), "1"))) << "another day";
}

TEST_F(RecordCache, IncompleteAnswersMissAndMayBeReplaced) {
    struct Case {
        const char* name;
        std::vector<std::vector<uint32_t>> lists;
    } const cases[] = {
        {"47 lists", minuteLists(47)}, {"63 masks", minuteLists(48, 63)}, {"nothing", {}}, {"49 lists", minuteLists(49)},
    };
    int day = 1;
    for (const Case& c : cases) {
        // Each case gets its own January day, so an answer kept for one case cannot satisfy the
        // next.
        PBRecordRequest r = minutes(local(2024, 1, day++), "1");
        r.mins = c.lists;
        cache.updateRecordsWithDictionary(r);
        EXPECT_FALSE(cache.getMinuteRecords(r)) << c.name;
        r.mins = minuteLists();
        cache.updateRecordsWithDictionary(r);
        EXPECT_TRUE(cache.getMinuteRecords(r)) << c.name << ": the full answer asked again is kept";
    }
    // One mask short of the 64 a month answer needs, so the day lookup has to miss just as the
    // minute lookup does.
    PBRecordRequest month{local(2024, 1, 1), "1", 0, std::vector<int32_t>(63, 1), {}, {}};
    cache.updateRecordsWithDictionary(month);
    EXPECT_FALSE(cache.getDayRecords(month)) << "63 day masks";
}

TEST_F(RecordCache, CompleteEntriesAreNeverOverwritten) {
    PBRecordRequest r = minutes(local(2024, 2, 1), "1");
    r.mins = minuteLists();
    cache.updateRecordsWithDictionary(r);
    // The second answer is complete too, but all zeros: had it replaced the first, element 0 would
    // read 0 instead of channel 1's bit.
    r.mins = std::vector<std::vector<uint32_t>>(48, std::vector<uint32_t>(64, 0));
    cache.updateRecordsWithDictionary(r);
    EXPECT_EQ((*cache.getMinuteRecords(r))[0], 1u);
}

TEST_F(RecordCache, TodayGoesStaleAfterSixtySeconds) {
    PBRecordRequest today = minutes(local(2024, 3, 3, 8), "1");
    today.mins = minuteLists();
    PBRecordRequest past = minutes(local(2024, 3, 2, 8), "1");
    past.mins = minuteLists();
    cache.updateRecordsWithDictionary(today);
    cache.updateRecordsWithDictionary(past);
    // The interval is the program clock's time at the store, noon, not the 08:00 carried by the
    // request.
    EXPECT_DOUBLE_EQ(cache.latestTimeInterval(), double(local(2024, 3, 3, 12)));
    clock.advance(60s);
    EXPECT_TRUE(cache.getMinuteRecords(today)) << "60 s exactly is still fresh";
    EXPECT_TRUE(cache.getMinuteRecords(today, false));
    clock.advance(1s);
    // This lookup has to come before the next one: passing false returns the stale entry and
    // leaves it in place, while the default call drops it.
    EXPECT_TRUE(cache.getMinuteRecords(today, false)) << "without the refresh question";
    EXPECT_FALSE(cache.getMinuteRecords(today)) << "stale: dropped";
    EXPECT_FALSE(cache.getMinuteRecords(today, false)) << "and gone";
    EXPECT_TRUE(cache.getMinuteRecords(past)) << "a past day never goes stale";
    cache.updateRecordsWithDictionary(today);
    EXPECT_TRUE(cache.getMinuteRecords(today)) << "stored again: fresh";
}

TEST_F(RecordCache, DaysOfAMonth) {
    std::vector<int32_t> masks(64, 0);
    masks[0] = 1 << 4;                       // channel 1: day 5
    masks[1] = (1 << 4) | (1 << 28);         // channel 2: days 5 and 29
    masks[2] = int32_t(0x40000000u | 1u);    // channel 3: day 1, and bit 30 (no 31 Feb)
    PBRecordRequest feb{local(2024, 2, 10), "1,2,3", 0, masks, {}, {}};
    cache.updateRecordsWithDictionary(feb);
    auto got = cache.getDayRecords(feb);
    ASSERT_TRUE(got);
    // Each channel adds its own entry, so day 5 appears twice, and the result is sorted by date
    // rather than by channel: channel 3's day 1 comes first. Day 29 stays because 2024 is a leap
    // year.
    EXPECT_EQ(*got, (std::vector<std::time_t>{local(2024, 2, 1), local(2024, 2, 5), local(2024, 2, 5),
                                              local(2024, 2, 29)}));
    // Channel 4's mask is zero. The month is stored, yet the answer is a miss and not an empty
    // list, so a caller will ask the device again.
    EXPECT_FALSE(cache.getDayRecords({local(2024, 2, 1), "4", 0, {}, {}, {}})) << "no requested channel recorded";
    EXPECT_FALSE(cache.getDayRecords({local(2024, 3, 1), "1", 0, {}, {}, {}})) << "another month";
}

}  // namespace
