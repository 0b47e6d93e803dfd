// The rules of the download pages that the home screen opens for playback: the time page's
// range check, its range and size-query texts and the free-space decision, and the option
// page's check and download window. Pure functions, so each rule is tested as a table; the
// pages call them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One time of day with its date, as the pages and the device exchange it.
struct DLTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    friend bool operator==(const DLTime&, const DLTime&) = default;
};

// The host's download window (_tagDLParam): a 1-based channel (0: none given), end valid, and
// the start and end fields.
struct DLParam {
    uint8_t channel = 0;
    uint8_t endValid = 0;
    uint8_t reserved[2] = {};
    int32_t start[6] = {};
    int32_t end[6] = {};
};

namespace dlrules {

// "1,2,...,n" (empty for n < 1), and the parts of a comma-separated text.
std::string numberList(int n);
std::vector<std::string> splitCommas(const std::string& text);

constexpr int64_t kMaxDownloadSeconds = 1800;
constexpr int64_t kLockedEndSeconds = 180;
constexpr int64_t kReserveBytes = 209715200;  // 200 MiB beyond three times the estimate

// Seconds since the epoch of `t` read as a UTC calendar time (the pages compare differences
// only, so the zone does not matter).
int64_t secondsOf(const DLTime& t);
DLTime timeOf(int64_t seconds);
// The same in the local time zone (the pages' dates are local).
int64_t localSecondsOf(const DLTime& t);
DLTime localTimeOf(int64_t seconds);

// The time page's Apply: the localised-key of the refusal, or none when the range is taken.
// The end must be later than the start and at most 30 minutes after it.
std::optional<std::string> rangeRefusal(const DLTime& start, const DLTime& end);

// The range text "%4d/%02d/%02d %02d:%02d:%02d\n|\n..." and its reading ("%d/%d/%d %d:%d:%d"
// per half); none for a text that is not two such halves.
std::string rangeText(const DLTime& start, const DLTime& end);
std::optional<std::pair<DLTime, DLTime>> parseRangeText(const std::string& text);

// The plate entry's effective end time "%02d-%02d-%02d %02d:%02d:%02d" (read with
// "%d-%d-%d %d:%d:%d") and daily period "%02d:%02d:%02d-%02d:%02d:%02d" of the hours, minutes
// and seconds of two times; none for a text whose numbers are missing or out of their range.
std::string plateValidTimeText(const DLTime& t);
std::optional<DLTime> parsePlateValidTime(const std::string& text);
std::string platePeriodText(const DLTime& start, const DLTime& end);
std::optional<std::pair<DLTime, DLTime>> parsePlatePeriod(const std::string& text);

// The download information "<channel list>:<resolution flag>" split; a missing flag is 0.
std::pair<std::string, int> splitDownloadInfo(const std::string& info);

// The size query's request text (action=calculate_size) for the range and information.
std::string calculateSizeRequest(const DLTime& start, const DLTime& end, const std::string& info);

// Whether a download of `size` bytes fits: free space must be larger than three times the size
// plus 200 MiB. A negative size (a device reply that is no number) never fits.
bool downloadFits(int64_t size, uint64_t freeBytes);

// The option page's Play: "Time range error!" when the start is not earlier than the end.
std::optional<std::string> optionRefusal(int64_t startSeconds, int64_t endSeconds);
// The download window of the option page: channel 0 below two channels, end valid, start and
// end to the minute, seconds 0.
DLParam optionWindow(int channel, int deviceChannels, const DLTime& start, const DLTime& end);

// The log searches' filters: a face log's name (letters, digits and ":/-.") and a plate log's
// plate (letters and digits).
enum class LogFilter { Name, Plate };
constexpr size_t kNameTypingMax = 31;
// The log query formats the name with its key into a 32-byte field: longer names do not fit.
constexpr size_t kNameSearchMax = 21;
constexpr size_t kPlateMin = 4, kPlateMax = 7;
// While typing: whether `replacement` may replace the `length` bytes at `location` of `text`.
// Return ("\n") always may, and so may an insertion at the start that replaces nothing; else
// the text after it must be empty or match the filter's pattern within its length.
bool logFilterChangeAllowed(LogFilter filter, const std::string& text, size_t location, size_t length,
                            const std::string& replacement);
// At Search: an empty filter, or a name of 1 to 21 or a plate of 4 to 7 characters matching
// its pattern.
bool logFilterValid(LogFilter filter, const std::string& value);

}  // namespace dlrules
