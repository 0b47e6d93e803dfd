// The time seek over a group index with gaps and repeated seconds.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "playback/engine/ZKVSeek.h"
#include "stream/readers/ZkvRecord.h"

namespace {

// The day is always 2 and fields not named here stay zero, so two dates built with the defaults
// differ only in hour, minute and second.
SYSTEMTIMERec at(int hour, int minute, int second, int year = 2024, int month = 1) {
    SYSTEMTIMERec t{};
    t.wYear = int16_t(year);
    t.wMonth = int16_t(month);
    t.wDay = 2;
    t.wHour = int16_t(hour);
    t.wMinute = int16_t(minute);
    t.wSecond = int16_t(second);
    return t;
}

// A ".grp" in memory: the head the writer puts there, then one record per date.
FILE* groupFile(const std::vector<SYSTEMTIMERec>& dates, size_t* base) {
    FILE* f = std::tmpfile();
    // Record count, the number 1, then the length of the version text without its terminating
    // zero; head[2] also says how many bytes of that text follow.
    const uint32_t head[3] = {uint32_t(dates.size()), 1, uint32_t(sizeof ZKV::kZkvGroupVersion - 1)};
    std::fwrite(head, sizeof head, 1, f);
    std::fwrite(ZKV::kZkvGroupVersion, 1, head[2], f);
    for (size_t i = 0; i < dates.size(); ++i) {
        ZKV::ZkvIndexRecord r;
        r.number = uint32_t(i + 1);
        r.offset = uint32_t(100 * i);
        // Records 1, 5 and 9 get 0x1001 and the rest 0x1002, so the expected hits below fall on
        // both kinds: record 1 on the first, records 6, 7, 8 and 10 on the second.
        r.typeCode = i % 4 == 0 ? 0x1001 : 0x1002;
        r.date = dates[i];
        uint8_t bytes[ZKV::kZkvIndexRecordSize];
        ZKV::encodeZkvIndexRecord(r, bytes);
        std::fwrite(bytes, 1, sizeof bytes, f);
    }
    std::fflush(f);
    // A stream just written must be flushed or repositioned before it is read, and the head reader
    // has to start at byte 0.
    std::rewind(f);
    // The base of the records comes from the real head reader, not from a sum made here. EXPECT is
    // used because ASSERT cannot return from a function with a result.
    const auto headRead = ZKV::LoadGRPHead1(f);
    EXPECT_TRUE(headRead.has_value());
    *base = headRead ? headRead->recordsOffset : 0;
    return f;
}

}  // namespace

TEST(TimeSeek, Table) {
    // Seconds 10, 10, 10, 11, 11, 15 (a gap), 16, 20, 20, 21 of 03:00.
    std::vector<SYSTEMTIMERec> dates;
    // Record numbers count from 1: second 10 is records 1 to 3, 11 is 4 and 5, 15 is 6, 16 is 7,
    // 20 is 8 and 9, 21 is 10.
    for (int s : {10, 10, 10, 11, 11, 15, 16, 20, 20, 21}) dates.push_back(at(3, 0, s));
    size_t base = 0;
    FILE* grp = groupFile(dates, &base);
    ASSERT_TRUE(grp);
    struct Case {
        const char* what;
        SYSTEMTIMERec target;
        // Number of the last record the seek may use, inclusive: with 7, second 16 (record 7) is
        // found and second 20 (record 8) is not.
        uint32_t endIndex;
        int result;
        uint32_t index;  // 77: left as it was
    };
    SYSTEMTIMERec noMonth = at(3, 0, 10);
    noMonth.wMonth = 0;
    const std::vector<Case> cases = {
        {"exact second, repeated: the first of them", at(3, 0, 10), 10, ZKVPB::kSeekFound, 1},
        {"exact second later in the run", at(3, 0, 20), 10, ZKVPB::kSeekFound, 8},
        {"exact second with one record", at(3, 0, 16), 10, ZKVPB::kSeekFound, 7},
        {"in a gap: the record after it", at(3, 0, 13), 10, ZKVPB::kSeekFound, 6},
        {"between two seconds", at(3, 0, 17), 10, ZKVPB::kSeekFound, 8},
        {"before the first record", at(2, 59, 0), 10, ZKVPB::kSeekFound, 1},
        {"the last record", at(3, 0, 21), 10, ZKVPB::kSeekFound, 10},
        {"after the last record", at(3, 0, 22), 10, ZKVPB::kSeekNoRecord, 77},
        {"only what is indexed counts", at(3, 0, 20), 7, ZKVPB::kSeekNoRecord, 77},
        {"within the indexed part", at(3, 0, 16), 7, ZKVPB::kSeekFound, 7},
        {"year before 1900", at(3, 0, 10, 1899), 10, ZKVPB::kSeekBadDate, 77},
        {"month 0", noMonth, 10, ZKVPB::kSeekBadDate, 77},
        {"nothing indexed yet", at(3, 0, 10), 0, ZKVPB::kSeekNotIndexed, 77},
        {"one record, its time", at(3, 0, 10), 1, ZKVPB::kSeekFound, 1},
        {"one record, another time", at(2, 0, 0), 1, ZKVPB::kSeekNoRecord, 77},
        {"more indexed than written: short read", at(3, 0, 21), 40, ZKVPB::kSeekReadError, 77},
    };
    for (const Case& c : cases) {
        // Set again for each case, so a failed seek that still wrote an index would show as
        // something other than 77.
        uint32_t index = 77;
        EXPECT_EQ(ZKVPB::seekGroupByTime(grp, base, c.endIndex, c.target, &index), c.result) << c.what;
        EXPECT_EQ(index, c.index) << c.what;
    }
    std::fclose(grp);
}
