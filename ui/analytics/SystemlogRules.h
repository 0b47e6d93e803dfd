// The system log's pure rules: a log record as a row, the row's texts (status entries of disks,
// power and fans in words), and the page size and row height by the screen's size.
#pragma once

#include <cstdint>
#include <string>

#include "cloud/PushlogViewController.h"

namespace ZKV {
struct _tagZKV_EventLogEntry;
}

namespace analytics {

// One row of the system log: the event list's row fields, all of them filled.
struct SystemLogItem {
    uint16_t year = 0;
    uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0, channel = 0;
    uint32_t eventID = 0;  // the log type; 29 for status entries
    uint32_t chID = 0;     // status entries: 5 disk, 6 power, 7 fan
    uint32_t retID = 0;    // status entries: bits 6-7 the part's index, bits 0-1 its state
    std::string event;     // the log text
    std::string comment;   // its second text, or empty
};

constexpr uint32_t kStatusLogType = 29;
constexpr uint32_t kStatusDisk = 5, kStatusPower = 6, kStatusFan = 7;

SystemLogItem systemLogItem(const ZKV::_tagZKV_EventLogEntry& record);

// The row's text: status entries name the part and its state in words after the log text; a
// second text is added in parentheses unless it repeats the first. Every word is localised.
std::string systemLogText(const SystemLogItem& item);
// "2026/12/17 09:05:00".
std::string systemLogTimeText(const SystemLogItem& item);

// Rows that fill the screen (also the page size asked for), and the row height.
int systemLogPageCount(const PushLogScreenShape& shape);
double systemLogRowHeight(const PushLogScreenShape& shape);

}  // namespace analytics
