// Schedules: the 18-byte day strings of ten-minute slots, a day's ranges and their merging,
// and the schedule records' copies, look-ups and renames.
#include <algorithm>
#include <cstdio>

#include "ui/analytics/ScenarioModel.h"

namespace analytics {

namespace {

// Converts a day between comma-separated hexadecimal bytes and half-open slot ranges, and looks
// up, copies and renames timer records. Bit j of byte k stands for slot 8 * k + j, so 18 bytes
// hold 144 slots of ten minutes. insertTimeSegment expects and keeps the sorted, gap-separated
// ranges that composeTimeSegment yields, and composeTimeString writes them back.
constexpr int kDayBytes = 18;

// One byte of a day string: lower- or upper-case hexadecimal; anything else reads as no slots.
int hexByte(std::string_view text) {
    // At most two digits pass, so the result stays within 0 to 255: "3f" gives 3 * 16 + 15 = 63.
    int v = 0;
    if (text.empty() || text.size() > 2) return 0;
    for (char c : text) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return 0;
        v = v * 16 + d;
    }
    return v;
}

}  // namespace

DayRanges composeTimeSegment(std::string_view dayString) {
    DayRanges ranges;
    size_t from = 0;
    for (int k = 0; k < kDayBytes && from <= dayString.size(); ++k) {
        const size_t comma = dayString.find(',', from);
        const int byte =
            hexByte(dayString.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from));
        // One past the size ends the loop after the last byte; bytes missing from a short text
        // leave their slots unset.
        from = comma == std::string_view::npos ? dayString.size() + 1 : comma + 1;
        for (int j = 0; j < 8 && byte > 0; ++j) {
            if (!(byte & (1 << j))) continue;
            const int slot = 8 * k + j;
            // Adjacent slots join even across bytes: "80,1" sets slots 7 and 8 and gives the one
            // range 7 to 9.
            if (!ranges.empty() && ranges.back().toSlot == slot) ++ranges.back().toSlot;
            else ranges.push_back({slot, slot + 1});
        }
    }
    return ranges;
}

std::string composeTimeString(const DayRanges& ranges) {
    int bytes[kDayBytes] = {};
    for (const TimeSegment& r : ranges) {
        // Clamping keeps s / 8 inside the array.
        for (int s = std::max(r.fromSlot, 0); s < std::min(r.toSlot, kSlotsPerDay); ++s) bytes[s / 8] |= 1 << (s % 8);
    }
    std::string out;
    char hex[4];
    for (int k = 0; k < kDayBytes; ++k) {
        std::snprintf(hex, sizeof hex, "%x", bytes[k]);
        if (k) out += ',';
        out += hex;
    }
    return out;
}

void insertTimeSegment(DayRanges& day, TimeSegment range) {
    if (range.fromSlot >= range.toSlot) return;
    for (size_t i = 0; i < day.size(); ++i) {
        // Strictly less, so a touching range goes on to the merge: 2-4 added before 4-6 becomes
        // 2-6.
        if (range.toSlot < day[i].fromSlot) {
            day.insert(day.begin() + long(i), range);
            return;
        }
        if (day[i].toSlot >= range.fromSlot) {
            // Overlapping or touching: this range takes in the new one and every later one it reaches.
            TimeSegment merged{std::min(day[i].fromSlot, range.fromSlot), std::max(day[i].toSlot, range.toSlot)};
            size_t j = i + 1;
            // Day 0-3, 5-8, 10-12 with 2-6 added: the first range grows to 0-6, then takes in 5-8
            // and ends at 8; 10-12 stays.
            for (; j < day.size() && day[j].fromSlot <= range.toSlot; ++j) merged.toSlot = std::max(merged.toSlot, day[j].toSlot);
            day.erase(day.begin() + long(i) + 1, day.begin() + long(j));
            day[i] = merged;
            return;
        }
    }
    day.push_back(range);
}

int slotOfTime(int hour, int minute, bool isTo) {
    // Midnight as an end is the end of the day; as a start it is slot 0. Other minutes round down:
    // 7:35 is 42 + 3 = 45.
    if (isTo && hour == 0 && minute == 0) return kSlotsPerDay;
    return hour * 6 + minute / 10;
}

std::string segmentText(const TimeSegment& range) {
    char out[32];
    std::snprintf(out, sizeof out, "%02d:%02d - %02d:%02d", range.fromSlot / 6, range.fromSlot % 6 * 10,
                  range.toSlot / 6, range.toSlot % 6 * 10);
    return out;
}

// Texts are duplicated so that the copy can outlive its source; pNext is not carried over, so the
// copy stands outside the source's list.
TimerItem copyTimerItem(const _tagZKV_RuleTimer& source) {
    TimerItem timer(new _tagZKV_RuleTimer{});
    timer->index = source.index;
    timer->bEnable = source.bEnable;
    timer->bSpare2 = source.bSpare2;
    timer->bDeletable = source.bDeletable;
    timer->pName = dupText(source.pName);
    timer->pStyle = dupText(source.pStyle);
    for (int d = 0; d < 7; ++d) timer->day[d].pDay = dupText(source.day[d].pDay);
    return timer;
}

const _tagZKV_RuleTimer* findTimer(const _tagZKV_RuleTimer* list, std::string_view name) {
    for (; list; list = list->pNext) {
        if (list->pName && text(list->pName) == name) return list;
    }
    return nullptr;
}

// The result covers the key/value lines alone: a rename found just among the schedule items
// returns false. Both names must lie outside the rules' own strings, because matching ones are
// freed during the walk.
bool renameSchedule(_tagZKV_RuleItem* rules, std::string_view oldName, std::string_view newName) {
    bool summaryChanged = false;
    for (auto* r = rules; r; r = r->pNext) {
        for (auto* line = r->pKeyValue; line; line = line->pNext) {
            const std::string_view key = text(line->pKey);
            if (key.empty() || (key[0] != 'T' && key[0] != 't') || !line->pValue || text(line->pValue) != oldName) continue;
            delete[] line->pValue;
            line->pValue = dupText(newName);
            summaryChanged = true;
        }
        for (auto* m = r->pMiscItem; m; m = m->pNext) {
            if (m->itemKind != kItemSchedule || !m->pName || text(m->pName) != oldName) continue;
            delete[] m->pName;
            m->pName = dupText(newName);
        }
    }
    return summaryChanged;
}

int nextTimerIdx(const _tagZKV_RuleTimer* list) {
    const _tagZKV_RuleTimer* last = list;
    while (last && last->pNext) last = last->pNext;
    // Follows the last node, not the highest index; an empty list starts at 0.
    return last ? last->index + 1 : 0;
}

}  // namespace analytics
