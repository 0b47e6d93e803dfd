/*
 * Turns the host's start text into a playback range in UTC seconds. The text is split into six
 * numbers, the month is carried into the year, and the remaining fields are added as plain
 * seconds. A failure at any step gives the default range of -1, which valid() reports as false.
 */
#include "playback/screens/PlayRange.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>

#include "playback/screens/TimeLineView.h"

namespace {

// One "%d": optional white space, an optional sign, at least one digit.
bool readNumber(std::string_view text, size_t& pos, int& out) {
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    int64_t value = 0;
    size_t digits = 0;
    for (; pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])); ++pos, ++digits) {
        value = value * 10 + (text[pos] - '0');
        // Stops long before 64 bits could overflow. The one extra value allowed, 2147483648, is
        // needed for the lowest negative number; the check after the sign settles the rest.
        if (value > int64_t(std::numeric_limits<int>::max()) + 1) return false;
    }
    if (digits == 0) return false;
    value = negative ? -value : value;
    if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min()) return false;
    out = int(value);
    return true;
}

}  // namespace

std::optional<DeviceTimeFields> parseDeviceTimeText(std::string_view text) {
    DeviceTimeFields f{};
    int* fields[6] = {&f.year, &f.month, &f.day, &f.hour, &f.minute, &f.second};
    // The separator before each field after the first; ' ' matches any run of white space.
    constexpr char kSeparators[6] = {0, '/', '/', ' ', ':', ':'};
    size_t pos = 0;
    for (int i = 0; i < 6; ++i) {
        if (kSeparators[i] == ' ') {
            while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
        } else if (kSeparators[i] != 0) {
            if (pos >= text.size() || text[pos] != kSeparators[i]) return std::nullopt;
            ++pos;
        }
        if (!readNumber(text, pos, *fields[i])) return std::nullopt;
    }
    return f;
}

PlayRange playRangeFromStartText(std::optional<std::string_view> text, int windowSeconds) {
    if (!text) return {};
    const auto f = parseDeviceTimeText(*text);
    if (!f) return {};
    // Carry months into years first so that the remaining fields may be anything the text holds.
    int64_t month0 = int64_t(f->month) - 1;
    // Month 14 of 2023 gives month0 13, so year 2024 and month0 1, February. Month 0 gives -1,
    // which becomes December of the year before.
    const int64_t year = int64_t(f->year) + (month0 >= 0 ? month0 / 12 : (month0 - 11) / 12);
    month0 = ((month0 % 12) + 12) % 12;
    if (year < 1970 || year > 100000) return {};
    // Only the first of the month is converted here, since the converter rejects negative fields;
    // day and time are added after it and may be negative.
    const double firstOfMonth = TimeLineView::timeIntervalFromTimeLineInfos({0, 0, 0, 1, 0, int(month0 + 1), int(year)});
    const double start = firstOfMonth + (double(f->day) - 1) * 86400 + double(f->hour) * 3600 +
                         double(f->minute) * 60 + double(f->second);
    // Written as a negation so that NaN fails too.
    if (!(start >= 0)) return {};
    return {start, start + windowSeconds};
}
