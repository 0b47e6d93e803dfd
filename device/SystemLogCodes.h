// The system log's event codes and the English texts they stand for. A system-log line carries
// a code, a sub-value and a value; the first row of a table whose code and conditions match
// gives the entry's text (kSystemLogTexts) and its second line (kSystemLogDetails).
#pragma once

#include <cstdint>
#include <span>

namespace device {

enum class LogMatch : uint8_t {
    Any,     // whatever the number
    Is,      // the number equals the row's
    LowIs,   // the low four bits equal the row's (disk events carry the disk in the high bits)
};

// Where a row's text comes from.
enum class LogSource : uint8_t {
    Text,          // the row's own text
    Nothing,       // no text (and no later row is tried)
    Sub,           // the sub-value token as the device wrote it
    Message,       // the line's message token
    SubDashValue,  // sub-value token, "-", value token
    HddDashValue,  // "HDD-" and the value token
    DiskName,      // the display name of the disk the event names
};

struct SystemLogRow {
    int16_t code;
    LogMatch subMatch;
    int16_t sub;
    LogMatch valueMatch;
    int16_t value;
    LogSource source;
    const char* text;  // for LogSource::Text only
};

// Both tables are ordered by code; within a code the first matching row wins.
extern const std::span<const SystemLogRow> kSystemLogTexts;
extern const std::span<const SystemLogRow> kSystemLogDetails;

// The first row of `table` for `code` whose conditions hold for `sub` and `value`, or null.
const SystemLogRow* findSystemLogRow(std::span<const SystemLogRow> table, int code, int sub, int value);

}  // namespace device
