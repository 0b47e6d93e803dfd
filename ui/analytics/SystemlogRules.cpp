/*
 * Turns a log record into a row item, and the item into the two texts a cell shows. systemLogItem
 * copies the record's fields; systemLogText and systemLogTimeText then work from that copy alone,
 * with status entries of known parts worded by partState. Page count and row height build on the
 * push log's functions. Nothing here keeps state between calls.
 */
#include "ui/analytics/SystemlogRules.h"

#include <cstdio>
#include <cstring>

#include "device/CGIReplyRecords.h"
#include "kit/Localized.h"
#include "ui/analytics/EntryText.h"

namespace analytics {

namespace {

// "Hard Disk-1 No HDD": the part, its index (bits 6-7) and its state (bits 0-1) in words.
std::string partState(uint32_t chID, uint32_t retID) {
    // A disk entry with retID 67 (binary 1000011) gives index 1 and state 3, hence "Hard Disk-1 No
    // HDD". The mask limits state to 0 to 3, which keeps the lookup in the four disk states in
    // range.
    const uint32_t index = retID >> 6 & 3, state = retID & 3;
    std::string part, stateText;
    if (chID == kStatusDisk) {
        static const char* const kDiskStates[] = {"OK", "Rebuild", "Fail", "No HDD"};
        part = "Hard Disk";
        stateText = kit::localized(kDiskStates[state]);
    } else {
        part = chID == kStatusPower ? "Power" : "Fan";
        // Power and fans have words for states 0 and 1 only; 2 and 3 appear as the bare number.
        stateText = state == 0 ? kit::localized("OK") : state == 1 ? kit::localized("Fail") : std::to_string(state);
    }
    return kit::localized(part) + "-" + std::to_string(index) + " " + stateText;
}

}  // namespace

SystemLogItem systemLogItem(const ZKV::_tagZKV_EventLogEntry& record) {
    SystemLogItem item;
    item.event = fieldText(record.chText, sizeof record.chText);
    item.comment = fieldText(record.chDetail, sizeof record.chDetail);
    item.year = record.year;
    item.month = record.month;
    item.day = record.day;
    item.hour = record.hour;
    item.minute = record.minute;
    item.second = record.second;
    item.channel = record.channel;
    item.eventID = static_cast<uint32_t>(record.iCode);
    item.chID = static_cast<uint32_t>(record.iSub);
    item.retID = static_cast<uint32_t>(record.iValue);
    return item;
}

std::string systemLogText(const SystemLogItem& item) {
    if (item.event.empty()) return kit::localized("Unknown");
    const std::string event = kit::localized(item.event);
    auto withDetail = [&](const std::string& detail) { return event + "(" + detail + ")"; };
    if (item.eventID == kStatusLogType) {
        if (item.chID == kStatusDisk || item.chID == kStatusPower || item.chID == kStatusFan)
            return withDetail(partState(item.chID, item.retID));
        return withDetail(std::to_string(item.retID));
    }
    if (!item.comment.empty() && item.comment != item.event) return withDetail(kit::localized(item.comment));
    return event;
}

std::string systemLogTimeText(const SystemLogItem& item) {
    // The widest values the fields can hold, a five-digit year and three digits for each other
    // part, take 25 characters.
    char text[48];
    std::snprintf(text, sizeof text, "%d/%02d/%02d %02d:%02d:%02d", item.year, item.month, item.day, item.hour,
                  item.minute, item.second);
    return text;
}

// The push log's sizes, except that tablets always show 14 rows.
int systemLogPageCount(const PushLogScreenShape& s) { return s.tablet ? 14 : pushLogPageCount(s); }

double systemLogRowHeight(const PushLogScreenShape& s) { return pushLogRowHeight(s, systemLogPageCount(s)); }

}  // namespace analytics
