// People counting data: the counts of one channel for one period (a year by month, a month by
// day, a day by hour), fetched from the device as an inflow and an outflow series, and the
// class-wide cache the counting screens share until the year screen goes.
//
// Threads: `requestData` runs on a worker; the cache is touched on the main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "device/CGIInfo.h"
#include "device/CGIReplyRecords.h"

class AddrItem;

namespace analytics {

// Levels of a period.
enum : uint8_t { kIVSLevelYear = 0, kIVSLevelMonth = 1, kIVSLevelDay = 2 };

// Days of a month; 30 for month values outside 1-12.
int daysOfMonth(int year, int month);
// Entries of a period: 12, the days of the month, or 24.
int entryCountOf(int level, int year, int month);

// The result of one period.
struct _tagZKV_PEOPLESTATIC {
    int32_t max = 0;  // largest in or out entry; 0 when none is above 0
    int32_t in[31] = {};
    int32_t out[31] = {};
};

// One cached result.
class IVSDataObj {
public:
    IVSDataObj() = default;
    // A period to fetch: year in 16 bits, level, month and day in 8.
    IVSDataObj(int level, int channel, int year, int month, int day)
        : ivsLevel(uint8_t(level)), year(uint16_t(year)), month(uint8_t(month)), day(uint8_t(day)),
          channel(uint32_t(channel)) {}
    uint8_t ivsLevel = 0;
    uint16_t year = 0;
    uint8_t month = 0;
    uint8_t day = 0;
    uint32_t channel = 0;
    // Absent until a fetch succeeded.
    std::unique_ptr<_tagZKV_PEOPLESTATIC> ivsData;
    // The outflow query answered too. A result without it is shown (outflow all zero) but not
    // cached, so the period is asked for again on the next visit.
    bool outflowLoaded = false;
};

// The request record of a period (zeroed, then filled): level, year, month (levels 1 and 2),
// day (level 2), the channel's decimal text and the item ("INFLOW" or "OUTFLOW").
ZKV::_tagZKV_REQ_EventCounting countingRequest(const IVSDataObj& obj, const char* item);

// Adds the reply's rows 0..N-1 of each entry into `series` (N = videoSupportCH when 1..16,
// else 16) and raises `max` to each sum. Only the first 16 rows are ever summed, whatever
// channel was asked for, so a channel above 16 counts nothing; this is kept as the counting has
// always behaved. A sum beyond the int32 range is held at its bound; `entries` is clamped to 0..31.
void reducePeopleCount(const ZKV::_tagZKV_RecordMap& reply, int videoSupportCH, int entries, int32_t* series,
                       int32_t& max);

// The request dispatcher as the fetch sees it.
using CountingRequest = std::function<int(int category, int action, void* in, void* ret)>;

// requestData: the inflow and outflow queries of the object's period for `item`; attaches the
// result and answers true when the inflow query succeeded. `outflowLoaded` tells whether the
// outflow query did too.
bool requestData(const CountingRequest& request, const AddrItem* item, IVSDataObj& obj);

// The people-counting cache, shared by every counting screen: insertion order, no expiry.
// Used from the main thread; reads from other threads are safe too.
class IVSCache {
public:
    // cachedDataFor:withYear:withMonth:withDay: for a screen of `level`: the first entry of that
    // level, channel and year, and by level month (1) or month and day (2).
    static std::shared_ptr<IVSDataObj> cachedDataFor(int level, int channel, int year, int month, int day);
    // Keeps a complete result (both series loaded); false, keeping nothing, for any other.
    static bool append(std::shared_ptr<IVSDataObj> obj);
    // freeCache: empties and drops the cache.
    static void freeCache();
    static size_t size();
};

}  // namespace analytics
