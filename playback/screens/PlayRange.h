// The range a range playback opens: the host's start text "year/month/day hour:minute:second"
// read as a UTC moment, and the playback window after it.
#pragma once

#include <optional>
#include <string_view>

struct PlayRange {
    double start = -1, end = -1;  // seconds since 1970; -1 when there is no range
    bool valid() const { return start >= 0 && end >= 0; }
};

// The six numbers of a device time text in the form "%d/%d/%d %d:%d:%d" (spaces allowed before
// each number); none unless all six are there and each fits in 32 bits.
struct DeviceTimeFields {
    int year, month, day, hour, minute, second;
};
std::optional<DeviceTimeFields> parseDeviceTimeText(std::string_view text);

// Start at the text's moment in UTC (fields out of range carry over as the calendar does),
// end `windowSeconds` later; no range for a missing or short text or a moment before 1970.
PlayRange playRangeFromStartText(std::optional<std::string_view> text, int windowSeconds);
