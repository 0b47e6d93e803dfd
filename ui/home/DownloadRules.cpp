/*
 * Converts between calendar fields, epoch seconds and the texts of the download pages, and judges
 * time ranges, download sizes and log filters. The readers undo what the matching writers print
 * and return none when a text does not fit. The refusal checks work the other way round: none
 * means accepted, and a value is the message to show. The functions keep no state apart from two
 * patterns that are compiled once, so calls need no order.
 */
#include "ui/home/DownloadRules.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <regex>

#include "ui/settings/EntryRules.h"

namespace dlrules {

std::string numberList(int n) {
    std::string list;
    for (int i = 1; i <= n; ++i) list += (i > 1 ? "," : "") + std::to_string(i);
    return list;
}

std::vector<std::string> splitCommas(const std::string& text) {
    std::vector<std::string> parts;
    size_t from = 0;
    // The bound is inclusive so that the part after a last comma is kept: "1," gives "1" and "",
    // and an empty text gives one empty part. After the final part, from is size + 1 and the loop
    // ends.
    while (from <= text.size()) {
        const size_t comma = std::min(text.find(',', from), text.size());
        parts.push_back(text.substr(from, comma - from));
        from = comma + 1;
    }
    return parts;
}

namespace {
struct tm partsOf(const DLTime& t) {
    struct tm parts{};
    parts.tm_year = t.year - 1900;
    parts.tm_mon = t.month - 1;
    parts.tm_mday = t.day;
    parts.tm_hour = t.hour;
    parts.tm_min = t.minute;
    parts.tm_sec = t.second;
    // -1 lets mktime work out whether daylight saving applies on that date; a fixed 0 would shift
    // summer times by the saving. timegm takes the fields as UTC.
    parts.tm_isdst = -1;
    return parts;
}
DLTime timeOfParts(const struct tm& p) {
    return {p.tm_year + 1900, p.tm_mon + 1, p.tm_mday, p.tm_hour, p.tm_min, p.tm_sec};
}
}  // namespace

int64_t secondsOf(const DLTime& t) {
    struct tm parts = partsOf(t);
    return int64_t(timegm(&parts));
}

DLTime timeOf(int64_t seconds) {
    const time_t t = time_t(seconds);
    struct tm parts{};
    gmtime_r(&t, &parts);
    return timeOfParts(parts);
}

int64_t localSecondsOf(const DLTime& t) {
    struct tm parts = partsOf(t);
    return int64_t(mktime(&parts));
}

DLTime localTimeOf(int64_t seconds) {
    const time_t t = time_t(seconds);
    struct tm parts{};
    localtime_r(&t, &parts);
    return timeOfParts(parts);
}

std::optional<std::string> rangeRefusal(const DLTime& start, const DLTime& end) {
    // Both ends are read as UTC, so a clock change between them cannot stretch or shrink the span.
    // 10:00:00 to 10:30:00 is 1800 seconds and passes; 10:30:01 is refused.
    const int64_t span = secondsOf(end) - secondsOf(start);
    if (span <= 0) return std::string("End Time must be greater than Start Time!");
    if (span > kMaxDownloadSeconds) return std::string("Download time cannot exceed 30 minutes!");
    return std::nullopt;
}

std::string rangeText(const DLTime& s, const DLTime& e) {
    char text[128];
    std::snprintf(text, sizeof text, "%4d/%02d/%02d %02d:%02d:%02d\n|\n%4d/%02d/%02d %02d:%02d:%02d", s.year,
                  s.month, s.day, s.hour, s.minute, s.second, e.year, e.month, e.day, e.hour, e.minute, e.second);
    return text;
}

namespace {
std::optional<DLTime> parseHalf(const std::string& half) {
    DLTime t;
    char tail = 0;
    // The seventh conversion is there to fail: if it reads a character, something follows the
    // seconds, the count is 7 and the half is rejected. Only the shape is checked here, not the
    // range of the numbers.
    if (std::sscanf(half.c_str(), "%d/%d/%d %d:%d:%d%c", &t.year, &t.month, &t.day, &t.hour, &t.minute, &t.second,
                    &tail) != 6)
        return std::nullopt;
    return t;
}
}  // namespace

std::optional<std::pair<DLTime, DLTime>> parseRangeText(const std::string& text) {
    const size_t bar = text.find("\n|\n");
    if (bar == std::string::npos) return std::nullopt;
    const auto start = parseHalf(text.substr(0, bar));
    // The separator is three characters long, so the second half starts at bar + 3.
    const auto end = parseHalf(text.substr(bar + 3));
    if (!start || !end) return std::nullopt;
    return std::pair{*start, *end};
}

namespace {

bool timeOfDayValid(const DLTime& t) {
    return t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 && t.second <= 59;
}

}  // namespace

std::string plateValidTimeText(const DLTime& t) {
    char text[80];
    std::snprintf(text, sizeof text, "%02d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return text;
}

std::optional<DLTime> parsePlateValidTime(const std::string& text) {
    DLTime t;
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &t.year, &t.month, &t.day, &t.hour, &t.minute, &t.second) != 6)
        return std::nullopt;
    if (t.year < 1 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || !timeOfDayValid(t)) return std::nullopt;
    return t;
}

std::string platePeriodText(const DLTime& start, const DLTime& end) {
    char text[80];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d-%02d:%02d:%02d", start.hour, start.minute, start.second, end.hour,
                  end.minute, end.second);
    return text;
}

std::optional<std::pair<DLTime, DLTime>> parsePlatePeriod(const std::string& text) {
    // Only the hours, minutes and seconds are filled; the date fields of both results stay 0. The
    // order of the two times is not checked, so "22:00:00-06:00:00" is returned as it stands.
    DLTime start, end;
    if (std::sscanf(text.c_str(), "%d:%d:%d-%d:%d:%d", &start.hour, &start.minute, &start.second, &end.hour,
                    &end.minute, &end.second) != 6 ||
        !timeOfDayValid(start) || !timeOfDayValid(end))
        return std::nullopt;
    return std::pair{start, end};
}

std::pair<std::string, int> splitDownloadInfo(const std::string& info) {
    // The last colon separates the flag, so "1,2:1" gives "1,2" and 1. A flag that is not a number
    // counts as 0, the same as a missing one.
    const size_t colon = info.rfind(':');
    if (colon == std::string::npos) return {info, 0};
    int flag = 0;
    if (std::sscanf(info.c_str() + colon + 1, "%d", &flag) != 1) flag = 0;
    return {info.substr(0, colon), flag};
}

std::string calculateSizeRequest(const DLTime& s, const DLTime& e, const std::string& info) {
    const auto [channels, lowResolution] = splitDownloadInfo(info);
    char text[512];
    std::snprintf(text, sizeof text,
                  "action=calculate_size&start_time=%d %d %d %d %d %d&end_time=%d %d %d %d %d %d&num=255&ch=%s",
                  s.year, s.month, s.day, s.hour, s.minute, s.second, e.year, e.month, e.day, e.hour, e.minute,
                  e.second, channels.c_str());
    // The limits are appended outside the fixed buffer. Information "1,2:1" asks for channels 1,2
    // within 800 by 600; "1,2" or "1,2:0" asks for 2592 by 1944.
    return std::string(text) + (lowResolution != 0 ? "&MaxResolution-X=800&MaxResolution-Y=600"
                                                   : "&MaxResolution-X=2592&MaxResolution-Y=1944");
}

bool downloadFits(int64_t size, uint64_t freeBytes) {
    // The upper bound keeps 3 * size + kReserveBytes within int64_t; without it a huge reply could
    // overflow before the comparison below.
    if (size < 0 || size > (INT64_MAX - kReserveBytes) / 3) return false;
    // A size of 100000000 needs more than 509715200 free bytes; exactly that many is still too
    // few.
    return freeBytes > uint64_t(3 * size + kReserveBytes);
}

std::optional<std::string> optionRefusal(int64_t startSeconds, int64_t endSeconds) {
    if (startSeconds >= endSeconds) return std::string("Time range error!");
    return std::nullopt;
}

DLParam optionWindow(int channel, int deviceChannels, const DLTime& s, const DLTime& e) {
    DLParam p;
    p.channel = uint8_t(deviceChannels < 2 ? 0 : channel);
    p.endValid = 1;
    const int32_t start[6] = {s.year, s.month, s.day, s.hour, s.minute, 0};
    const int32_t end[6] = {e.year, e.month, e.day, e.hour, e.minute, 0};
    std::copy(std::begin(start), std::end(start), p.start);
    std::copy(std::begin(end), std::end(end), p.end);
    return p;
}

namespace {

// The patterns the pages compile: the name's backslashes escape colon, slash, hyphen and dot.
const std::regex& patternOf(LogFilter filter) {
    static const std::regex name("^[a-zA-Z0-9\\:\\/\\-\\.]+$");
    static const std::regex plate("^[a-zA-Z0-9]+$");
    return filter == LogFilter::Plate ? plate : name;
}

bool matches(LogFilter filter, const std::string& value, size_t maxLength) {
    // The length is tested first, so the pattern never runs over an overlong text.
    return value.size() <= maxLength && std::regex_match(value, patternOf(filter));
}

}  // namespace

bool logFilterChangeAllowed(LogFilter filter, const std::string& text, size_t location, size_t length,
                            const std::string& replacement) {
    if (replacement == "\n") return true;
    if (location == 0 && length == 0) return true;
    // The whole text as it would stand after the edit is judged, not just the typed part: adding
    // "45" to the plate "ABC123" makes 8 characters and is refused. An empty outcome is allowed so
    // that the field can be cleared.
    const std::string after = settings::replacedText(text, {location, length}, replacement);
    return after.empty() || matches(filter, after, filter == LogFilter::Plate ? kPlateMax : kNameTypingMax);
}

bool logFilterValid(LogFilter filter, const std::string& value) {
    if (value.empty()) return true;
    // The minimum applies only here, because a plate being typed has to pass through one to three
    // characters first.
    if (filter == LogFilter::Plate) return value.size() >= kPlateMin && matches(filter, value, kPlateMax);
    // The limit is tighter than while typing: a name of 25 characters can be entered but is
    // refused here.
    return matches(filter, value, kNameSearchMax);
}

}  // namespace dlrules
