/*
 * Stores device answers in nested maps, by year, then month, then day or month total, with the
 * keys taken from the local calendar date. Event strings lie in a flat map of their own. Stores
 * keep the masks of all 64 channels, and reads pick out the requested ones and judge whether
 * today's entry is still fresh. One mutex guards both maps and the time of the last store for
 * today. The free functions convert between moments and calendar fields for the cache and its
 * users.
 */
#include "playback/screens/PBRecordCache.h"

#include <chrono>
#include <cstdio>

#include "compat/CivilTime.h"
#include "compat/Clock.h"

namespace {

double wallSeconds() { return pbWallSeconds(); }

std::time_t wallNowSeconds() { return std::time_t(pbWallSeconds()); }

// The 48 lists of 64 masks a complete minute answer has.
bool completeMinutes(const std::vector<std::vector<uint32_t>>& lists) {
    if (lists.size() != 48) return false;
    for (const auto& l : lists)
        if (l.size() != 64) return false;
    return true;
}

bool complete(const std::variant<std::vector<int32_t>, std::vector<std::vector<uint32_t>>>& entry) {
    // Only the size counts: 64 zero masks are a complete answer that says nothing was recorded.
    if (const auto* days = std::get_if<std::vector<int32_t>>(&entry)) return days->size() == 64;
    return completeMinutes(std::get<std::vector<std::vector<uint32_t>>>(entry));
}

}  // namespace

double pbWallSeconds() {
    using namespace std::chrono;
    return duration<double>(compat::clock().wallNow().time_since_epoch()).count();
}

PBCivil pbCivil(std::time_t t) {
    std::tm tm{};
    // The reentrant form matters because the search thread and the main thread both convert times.
    // The tm fields count years from 1900 and months from 0, hence the corrections below.
    localtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::time_t pbMoment(const PBCivil& c) {
    return compat::composeTime(c.year, c.month, c.day, c.hour, c.minute, c.second, false);
}

bool pbSameDay(std::time_t a, std::time_t b) {
    // Calendar fields are compared, not a difference in seconds, so days of 23 or 25 hours at a
    // clock change are judged correctly.
    const PBCivil x = pbCivil(a), y = pbCivil(b);
    return x.year == y.year && x.month == y.month && x.day == y.day;
}

int pbDaysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The 0 keeps the table index in range and makes a loop over the month's days do nothing.
    if (month < 1 || month > 12) return 0;
    // By this rule 2000 and 2024 are leap years and 1900 is not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

std::vector<int> pbCacheChannels(std::string_view list) {
    std::vector<int> out;
    size_t pos = 0;
    // The bound includes the end, so an empty list or a trailing comma yields one last empty item,
    // which reads as 0 and is dropped. The loop then ends because pos moves past the size.
    while (pos <= list.size()) {
        size_t comma = list.find(',', pos);
        if (comma == std::string_view::npos) comma = list.size();
        std::string_view item = list.substr(pos, comma - pos);
        size_t i = 0;
        while (i < item.size() && (item[i] == ' ' || item[i] == '\t')) ++i;
        bool negative = false;
        if (i < item.size() && (item[i] == '-' || item[i] == '+')) negative = item[i++] == '-';
        long value = 0;
        // Reading stops once the value passes 64, so it never exceeds 649 and a long run of digits
        // cannot overflow. "1,x,70,3" gives 1 and 3.
        for (; i < item.size() && item[i] >= '0' && item[i] <= '9' && value <= 64; ++i) value = value * 10 + (item[i] - '0');
        if (!negative && value >= 1 && value <= 64) out.push_back(int(value));
        pos = comma + 1;
    }
    return out;
}

std::string PBRecordCache::eventKey(int year, int month, int day) {
    char text[64];
    // The whole date is in the key because the event map has no year or month levels: 5 March 2024
    // gives "ymd_event_2024_03_05".
    std::snprintf(text, sizeof text, "ymd_event_%d_%02d_%02d", year, month, day);
    return text;
}

// The caller must hold the mutex and have checked that selected_date is set. The pointer leads
// into the map, so it may be used only under that lock and until the entry is erased.
const PBRecordCache::Entry* PBRecordCache::findLocked(const PBRecordRequest& r, const std::string& key,
                                                      bool checkRefresh) {
    const PBCivil c = pbCivil(*r.selected_date);
    auto year = years_.find(yearKey(c.year));
    if (year == years_.end()) return nullptr;
    auto month = year->second.find(monthKey(c.month));
    if (month == year->second.end()) return nullptr;
    auto entry = month->second.find(key);
    if (entry == month->second.end()) return nullptr;
    // One store time serves all of today's entries, minutes and month total alike. With a last
    // store at second 1000, a read at 1060 still hits and one at 1061 drops the entry. Requests
    // whose selected date is another day never expire here.
    if (checkRefresh && pbSameDay(*r.selected_date, wallNowSeconds()) && wallSeconds() - latestTimeInterval_ > 60.0) {
        month->second.erase(entry);
        return nullptr;
    }
    return &entry->second;
}

std::optional<std::vector<uint32_t>> PBRecordCache::getMinuteRecords(const PBRecordRequest& r, bool checkRefresh) {
    if (!r.selected_date || !r.ch_str_val) return std::nullopt;
    const std::vector<int> channels = pbCacheChannels(*r.ch_str_val);
    std::lock_guard lock(mutex_);
    const Entry* entry = findLocked(r, dayKey(pbCivil(*r.selected_date).day), false);
    const auto* lists = entry ? std::get_if<std::vector<std::vector<uint32_t>>>(entry) : nullptr;
    // This check is what makes the indexing below valid: 48 lists, and ch - 1 between 0 and 63.
    if (!lists || !completeMinutes(*lists)) return std::nullopt;
    std::vector<uint32_t> out(48, 0);
    // For channels 1 and 3, out[19] is the OR of masks 0 and 2 of list 19, which covers 09:30 to
    // 09:59. An empty channel list gives 48 zeros, not a miss.
    for (size_t i = 0; i < 48; ++i)
        for (int ch : channels) out[i] |= (*lists)[i][size_t(ch - 1)];
    // Freshness is judged once a result exists, as a miss asks the device anyway.
    if (checkRefresh && !findLocked(r, dayKey(pbCivil(*r.selected_date).day), true)) return std::nullopt;
    return out;
}

std::optional<std::vector<std::time_t>> PBRecordCache::getDayRecords(const PBRecordRequest& r, bool checkRefresh) {
    if (!r.selected_date || !r.ch_str_val) return std::nullopt;
    const std::vector<int> channels = pbCacheChannels(*r.ch_str_val);
    std::lock_guard lock(mutex_);
    const Entry* entry = findLocked(r, totalKey(), false);
    const auto* masks = entry ? std::get_if<std::vector<int32_t>>(entry) : nullptr;
    if (!masks || masks->size() != 64) return std::nullopt;
    const PBCivil month = pbCivil(*r.selected_date);
    // Bits past the month's last day would name days of the next month: not read.
    const int last = pbDaysInMonth(month.year, month.month);
    std::vector<std::time_t> out;
    for (int d = 1; d <= last; ++d)
        for (int ch = 1; ch <= 64; ++ch) {
            // The flag makes a channel named twice in the request count once.
            bool asked = false;
            for (int c : channels) asked = asked || c == ch;
            // Bit d - 1 stands for day d, so a mask of 5 names days 1 and 3.
            if (asked && (uint32_t((*masks)[size_t(ch - 1)]) >> (d - 1) & 1u))
                out.push_back(pbMoment({month.year, month.month, d, 0, 0, 0}));
        }
    // A month without recordings for these channels reads as a miss, so the caller asks the device
    // again.
    if (out.empty()) return std::nullopt;
    if (checkRefresh && !findLocked(r, totalKey(), true)) return std::nullopt;
    return out;
}

void PBRecordCache::updateRecordsWithDictionary(const PBRecordRequest& r) {
    if (!r.selected_date || (!r.mins && !r.days)) return;
    const PBCivil c = pbCivil(*r.selected_date);
    std::lock_guard lock(mutex_);
    Month& month = years_[yearKey(c.year)][monthKey(c.month)];
    std::string key;
    Entry entry;
    // The filled field decides what is stored, not record_type; minutes win when both are present.
    if (r.mins) {
        key = dayKey(c.day);
        entry = *r.mins;
        if (r.mins_event) events_[eventKey(c.year, c.month, c.day)] = *r.mins_event;
    } else {
        key = totalKey();
        entry = *r.days;
    }
    if (pbSameDay(*r.selected_date, wallNowSeconds())) latestTimeInterval_ = wallSeconds();
    // A stored entry stays; an incomplete one (a failed query's) gives way to the answer asked
    // again, or the day would miss on every read for good.
    auto [at, added] = month.try_emplace(key, entry);
    // try_emplace was given a copy, so entry is still whole here and can be moved.
    if (!added && !complete(at->second)) at->second = std::move(entry);
}

std::optional<std::string> PBRecordCache::getEventRecordsWithDictionary(const PBRecordRequest& r) {
    if (!r.selected_date) return std::nullopt;
    const PBCivil c = pbCivil(*r.selected_date);
    std::lock_guard lock(mutex_);
    auto found = events_.find(eventKey(c.year, c.month, c.day));
    if (found == events_.end()) return std::nullopt;
    return found->second;
}

void PBRecordCache::removeRecordsDate(std::time_t date) {
    const PBCivil c = pbCivil(date);
    std::lock_guard lock(mutex_);
    auto year = years_.find(yearKey(c.year));
    if (year != years_.end()) {
        auto month = year->second.find(monthKey(c.month));
        if (month != year->second.end()) month->second.erase(dayKey(c.day));
    }
    // Event strings sit outside the year tree, so this runs even when no minutes were stored for
    // the day.
    events_.erase(eventKey(c.year, c.month, c.day));
}

void PBRecordCache::removeAllRecordDictionary() {
    std::lock_guard lock(mutex_);
    years_.clear();
    events_.clear();
}

bool PBRecordCache::isEmpty() {
    std::lock_guard lock(mutex_);
    return years_.empty() && events_.empty();
}

double PBRecordCache::latestTimeInterval() {
    std::lock_guard lock(mutex_);
    return latestTimeInterval_;
}
