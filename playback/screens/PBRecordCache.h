// The timeline's record cache: the recorded days of a month and the recorded minutes of a day,
// per channel, as the device answered them. Every channel's masks are kept; the channel filter
// is applied when reading, so a change of the played channels needs no clearing. The search
// thread writes while the main thread reads during scrolling: one lock of its own serialises
// every operation.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// A question to the cache and, filled by the device query, an answer to store.
struct PBRecordRequest {
    std::optional<std::time_t> selected_date;  // the day (or the month, for day masks)
    std::optional<std::string> ch_str_val;     // channels of interest: "1,3"
    int record_type = 1;                       // 0: day masks of a month; 1: minute masks of a day
    std::optional<std::vector<int32_t>> days;  // the month's 64 per-channel day masks
    // For each hour, 64 masks of minutes 0-29, then 64 of minutes 30-59: 48 lists.
    std::optional<std::vector<std::vector<uint32_t>>> mins;
    std::optional<std::string> mins_event;  // the day's event string
};

// Year, month, day, hour, minute, second of a moment in the system time zone.
struct PBCivil {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
PBCivil pbCivil(std::time_t t);
// The moment of the fields in the system time zone; fields out of range roll over.
std::time_t pbMoment(const PBCivil& c);
bool pbSameDay(std::time_t a, std::time_t b);
// Seconds since 1970 now, on the program clock's calendar time.
double pbWallSeconds();
int pbDaysInMonth(int year, int month);

// The channels of a comma list as the cache reads them: each item's leading decimal number
// (0 for text that is not a number); items outside 1..64 are passed over.
std::vector<int> pbCacheChannels(std::string_view list);

class PBRecordCache {
public:
    // Record type 1: 48 numbers, element 2h the OR of the requested channels' masks of minutes
    // 0-29 of hour h, element 2h+1 of minutes 30-59. Nil without date or channels, for a miss,
    // for a stored list that is not 48 lists of 64, and for today's entry more than 60 s after
    // the last store for today (when `checkRefresh`; the entry is then dropped).
    std::optional<std::vector<uint32_t>> getMinuteRecords(const PBRecordRequest& r, bool checkRefresh = true);
    // Record type 0: 00:00 of every day of the month whose bit is set for a requested channel,
    // ascending, a day once per requested channel that recorded on it. Nil as above, for a
    // stored list that is not 64 numbers, and when no requested channel recorded.
    std::optional<std::vector<std::time_t>> getDayRecords(const PBRecordRequest& r, bool checkRefresh = true);

    // Stores the request's "mins" (under the day) or "days" (under the month's total) unless
    // that key already holds an entry; "mins_event" replaces the day's event string. A request
    // for today moves `latestTimeInterval` to now.
    void updateRecordsWithDictionary(const PBRecordRequest& r);
    std::optional<std::string> getEventRecordsWithDictionary(const PBRecordRequest& r);
    // Forgets one day's minutes and event string.
    void removeRecordsDate(std::time_t date);
    void removeAllRecordDictionary();
    bool isEmpty();
    // Seconds since 1970 of the last store for today; 0 before any.
    double latestTimeInterval();

    // The cache's keys, as the device model names its entries.
    static std::string yearKey(int year) { return "year_" + std::to_string(year); }
    static std::string monthKey(int month) { return "month_" + std::to_string(month); }
    static std::string dayKey(int day) { return "day_" + std::to_string(day); }
    static std::string totalKey() { return "day_total"; }
    static std::string eventKey(int year, int month, int day);

private:
    using Entry = std::variant<std::vector<int32_t>, std::vector<std::vector<uint32_t>>>;
    using Month = std::map<std::string, Entry>;
    // The entry of `key` in the date's month, or null; drops today's stale entry when asked.
    const Entry* findLocked(const PBRecordRequest& r, const std::string& key, bool checkRefresh);

    std::mutex mutex_;
    std::map<std::string, std::map<std::string, Month>> years_;
    std::map<std::string, std::string> events_;
    double latestTimeInterval_ = 0;
};
