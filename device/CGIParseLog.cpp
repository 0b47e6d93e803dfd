// Event-search lines (NetworkBk.cgi action 17) and system-log lines (Log.cgi) into a page of
// at most 20 entries; system events are turned into English texts by the code table.
#include <cstring>
#include <string>

#include "device/CGICommand.h"
#include "device/CGIScan.h"
#include "device/SystemLogCodes.h"

using namespace ZKV;
using namespace device;

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// "_" become blanks; with `capitalise` the first character and each one after a replaced "_"
// turn upper case.
std::string prettified(std::string_view text, bool capitalise) {
    std::string out(text);
    bool upNext = capitalise;
    for (char& c : out) {
        if (c == '_') {
            c = ' ';
            upNext = capitalise;
        } else if (upNext) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            upNext = false;
        }
    }
    return out;
}

// The rows of a disk-name table that a reply filled.
int rowCount(int32_t count) { return count < 0 ? 0 : count > 20 ? 20 : count; }

// Display name of the disk whose identifier is `id`, from the recorder's disk-name table.
const char* diskDisplayName(const _tagZKV_NVRHDDInfo* names, std::string_view id) {
    if (!names) return nullptr;
    for (int i = 0; i < rowCount(names->iCount); ++i) {
        const auto& row = names->row[i];
        if (std::string_view(row.chID, strnlen(row.chID, sizeof row.chID)) == id) return row.chName;
    }
    return nullptr;
}

// Detail of a disk event (code 26): the display name of the disk the sub-value names in its
// high bits; for a clean event a second look by the disk number; for a temperature alert the
// value itself.
void diskEventDetail(const _tagZKV_EventLogList& page, int sub, int value, std::string_view valueToken,
                     _tagZKV_EventLogEntry& entry) {
    const _tagZKV_HDDPHYInfo* phy = page.pHDDPhy;
    if (!phy) return;
    const std::string disk = "hdd" + std::to_string(sub >> 4 & 15);
    for (const auto& row : phy->row) {
        if (std::string_view(row.chName, strnlen(row.chName, sizeof row.chName)) != disk) continue;
        if (const char* name = diskDisplayName(page.pHDDName, std::string_view(row.chID, strnlen(row.chID, sizeof row.chID))))
            storeText(entry.chDetail, std::string_view(name, strnlen(name, 32)));
        break;
    }
    if ((sub & 15) == 0) {
        for (const auto& row : phy->row) {
            if (row.iIndex != value) continue;
            const auto parts = splitAll(std::string_view(row.chID, strnlen(row.chID, sizeof row.chID)), '-');
            if (parts.size() >= 3) {
                const std::string id = std::string(parts[0]) + "-" + std::string(parts[1]);
                if (const char* name = diskDisplayName(page.pHDDName, id))
                    storeText(entry.chDetail, std::string_view(name, strnlen(name, 32)));
            }
            break;
        }
    } else if ((sub & 15) == 1) {
        storeText(entry.chDetail, valueToken);
    }
}

}  // namespace

bool CGICommand::ParseNetworkBKCGI_Log(std::string_view line, _tagZKV_EventLogList* page) {
    if (!page) return false;
    if (contains(line, "event_id=")) {
        int32_t id = 0;
        if (scanInt(line, "event_id=%d", id)) page->eventID = id;
        return true;
    }
    size_t i = 0;
    while (i < line.size() && isBlank(line[i])) ++i;
    size_t start = i;
    while (i < line.size() && !isBlank(line[i])) ++i;
    const std::string_view name = line.substr(start, i - start);
    int32_t n[7];
    if (name.empty() || name.size() > 63 || scanInts(line.substr(i), " %d %d/%d/%d %d:%d:%d", n, 7) != 7) return true;
    if (page->count < 0 || page->count >= kEventLogPageSize) return true;
    auto& e = page->entry[page->count];
    e = _tagZKV_EventLogEntry{};
    // Analytics event names are shown as the device wrote them.
    const bool ai = cmdInfo.parameter.eventLog_info.aiFlag == 1;
    storeText(e.chText, ai ? std::string(name) : prettified(name, true));
    e.channel = static_cast<uint8_t>(n[0]);
    e.year = static_cast<uint16_t>(n[1]);
    e.month = static_cast<uint8_t>(n[2]);
    e.day = static_cast<uint8_t>(n[3]);
    e.hour = static_cast<uint8_t>(n[4]);
    e.minute = static_cast<uint8_t>(n[5]);
    e.second = static_cast<uint8_t>(n[6]);
    ++page->count;
    return true;
}

bool CGICommand::ParseLOGCGI_Log(std::string_view line, _tagZKV_EventLogList* page) {
    if (!page || line.empty()) return false;
    if (page->count < 0 || page->count >= kEventLogPageSize) return false;
    std::string_view t[6];
    size_t found = 0;
    for (size_t i = 0; i < line.size() && found < 6;) {
        while (i < line.size() && isBlank(line[i])) ++i;
        size_t start = i;
        while (i < line.size() && !isBlank(line[i])) ++i;
        if (i > start) t[found++] = line.substr(start, i - start);
    }
    for (int k : {0, 1, 4, 5})
        if (t[k].size() > 31) return true;
    auto& e = page->entry[page->count];
    int32_t date[3], time[3];
    if (scanInts(t[2], "%d/%d/%d", date, 3) != 3) return true;
    e.year = static_cast<uint16_t>(date[0]);
    e.month = static_cast<uint8_t>(date[1]);
    e.day = static_cast<uint8_t>(date[2]);
    if (scanInts(t[3], "%d:%d:%d", time, 3) != 3) return true;
    e.hour = static_cast<uint8_t>(time[0]);
    e.minute = static_cast<uint8_t>(time[1]);
    e.second = static_cast<uint8_t>(time[2]);
    e.chText[0] = e.chDetail[0] = '\0';
    e.channel = 0;
    e.iCode = e.iSub = e.iValue = 0;

    if (!t[5].empty() && contains(t[5], ";")) {
        // The line carries its own message: text and second line.
        const auto parts = splitAll(t[5], ';');
        if (parts[0].empty()) {
            storeText(e.chText, prettified(parts[1], false));
        } else {
            storeText(e.chText, prettified(parts[0], false));
            storeText(e.chDetail, prettified(parts[1], false));
        }
        ++page->count;
        return true;
    }

    const int code = atoi32(t[0]), sub = atoi32(t[1]), value = atoi32(t[4]);
    if (const auto* row = findSystemLogRow(kSystemLogTexts, code, sub, value); row && row->text)
        storeText(e.chText, row->text);
    if (const auto* row = findSystemLogRow(kSystemLogDetails, code, sub, value)) {
        switch (row->source) {
        case LogSource::Text: storeText(e.chDetail, row->text ? row->text : ""); break;
        case LogSource::Nothing: break;
        case LogSource::Sub: storeText(e.chDetail, t[1]); break;
        case LogSource::Message: storeText(e.chDetail, t[5]); break;
        case LogSource::SubDashValue: storeText(e.chDetail, std::string(t[1]) + "-" + std::string(t[4])); break;
        case LogSource::HddDashValue: storeText(e.chDetail, "HDD-" + std::string(t[4])); break;
        case LogSource::DiskName: diskEventDetail(*page, sub, value, t[4], e); break;
        }
    }
    if (code == 29) {
        e.iCode = 29;
        e.iSub = sub;
        e.iValue = value;
    }
    ++page->count;
    return true;
}
