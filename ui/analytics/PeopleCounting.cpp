/*
 * Turns two device queries, inflow then outflow, into one result of totals per entry, and keeps
 * finished results in a process-wide list. requestData builds each request with countingRequest,
 * sums the reply with reducePeopleCount and hangs the result on the object it was given; append
 * then files that object and cachedDataFor finds it again. The number of entries follows from
 * level, year and month alone, so entryCountOf also gives callers their row count. The list is
 * touched under cacheMutex.
 */
#include "ui/analytics/PeopleCounting.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>

#include "app/AddrItem.h"
#include "compat/Log.h"

namespace analytics {

int daysOfMonth(int year, int month) {
    switch (month) {
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12: return 31;
    // 2024 is a leap year by the 4 rule, 1900 is not because of the 100 rule, and 2000 is again
    // through the 400 rule.
    case 2: return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 29 : 28;
    default: return 30;
    }
}

int entryCountOf(int level, int year, int month) {
    if (level == kIVSLevelYear) return 12;
    if (level == kIVSLevelMonth) return daysOfMonth(year, month);
    return 24;
}

ZKV::_tagZKV_REQ_EventCounting countingRequest(const IVSDataObj& obj, const char* item) {
    ZKV::_tagZKV_REQ_EventCounting req{};
    // A level above 2 is sent as a day query, matching the 24 entries entryCountOf gives for it.
    const int level = obj.ivsLevel <= kIVSLevelMonth ? int(obj.ivsLevel) : int(kIVSLevelDay);
    req.timeType = level;
    req.year = obj.year;
    if (level != kIVSLevelYear) req.month = obj.month;
    if (level == kIVSLevelDay) req.day = obj.day;
    std::snprintf(req.chStr, sizeof req.chStr, "%u", unsigned(obj.channel));
    std::snprintf(req.chEventList, sizeof req.chEventList, "%s", item ? item : "");
    return req;
}

void reducePeopleCount(const ZKV::_tagZKV_RecordMap& reply, int videoSupportCH, int entries, int32_t* series,
                       int32_t& max) {
    // Only the first 16 rows are summed, whatever channel was asked for.
    const int rows = videoSupportCH >= 1 && videoSupportCH <= 16 ? videoSupportCH : 16;
    entries = std::clamp(entries, 0, 31);
    for (int e = 0; e < entries; ++e) {
        int64_t sum = 0;
        for (int r = 0; r < rows; ++r) sum += reply.value[r][e];
        // Clamped before narrowing: a plain cast would turn a total of 2147483648 into a negative
        // count.
        series[e] = int32_t(std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(),
                                                std::numeric_limits<int32_t>::max()));
        // max is carried from call to call, so an inflow peak of 40 and an outflow peak of 55
        // leave 55.
        max = std::max(max, series[e]);
    }
}

bool requestData(const CountingRequest& request, const AddrItem* item, IVSDataObj& obj) {
    if (!item || !request) return false;
    auto reply = std::make_unique<ZKV::_tagZKV_RecordMap>();
    const int entries = entryCountOf(obj.ivsLevel, obj.year, obj.month);
    const int channels = item->videoSupportCH;

    ZKV::_tagZKV_REQ_EventCounting req = countingRequest(obj, "INFLOW");
    // Without a valid inflow answer the object's ivsData is left as it was.
    if (request(8, 15, &req, reply.get()) != 1 || !reply->bValid) return false;
    auto result = std::make_unique<_tagZKV_PEOPLESTATIC>();
    reducePeopleCount(*reply, channels, entries, result->in, result->max);

    // A fresh reply record: rows or entries the outflow reply lacks must read zero, not the
    // inflow numbers.
    *reply = {};
    req = countingRequest(obj, "OUTFLOW");
    obj.outflowLoaded = request(8, 15, &req, reply.get()) == 1 && reply->bValid;
    if (obj.outflowLoaded) reducePeopleCount(*reply, channels, entries, result->out, result->max);
    obj.ivsData = std::move(result);
    return true;
}

namespace {

std::mutex cacheMutex;
// Created at the first insertion, dropped by freeCache.
std::optional<std::vector<std::shared_ptr<IVSDataObj>>> cacheList;

}  // namespace

std::shared_ptr<IVSDataObj> IVSCache::cachedDataFor(int level, int channel, int year, int month, int day) {
    std::lock_guard lock(cacheMutex);
    if (!cacheList) return nullptr;
    for (const auto& obj : *cacheList) {
        // Widening the stored unsigned channel makes a negative channel match nothing.
        if (obj->ivsLevel != level || int64_t(obj->channel) != channel || obj->year != year) continue;
        if (level == kIVSLevelMonth && obj->month != month) continue;
        if (level == kIVSLevelDay && (obj->month != month || obj->day != day)) continue;
        // The caller shares ownership, so a screen's current object outlives freeCache.
        return obj;
    }
    return nullptr;
}

bool IVSCache::append(std::shared_ptr<IVSDataObj> obj) {
    if (!obj || !obj->ivsData || !obj->outflowLoaded) return false;
    std::lock_guard lock(cacheMutex);
    if (!cacheList) cacheList.emplace();
    // Duplicates are not filtered; a later result for the same period sits behind the first, where
    // the lookup stops.
    cacheList->push_back(std::move(obj));
    return true;
}

void IVSCache::freeCache() {
    vm_log("freeCache");
    std::lock_guard lock(cacheMutex);
    cacheList.reset();
}

size_t IVSCache::size() {
    std::lock_guard lock(cacheMutex);
    return cacheList ? cacheList->size() : 0;
}

}  // namespace analytics
