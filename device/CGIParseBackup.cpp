// Recording-search replies of the backup interface (NetworkBk.cgi): recording maps, event
// types, disks, span sizes and the days or minutes a channel recorded.
#include <cstring>

#include "device/CGICommand.h"
#include "device/CGIScan.h"

using namespace ZKV;
using namespace device;

namespace {

// Fills the caller's records from recording-search replies, one key/value pair at a time. The
// running action number decides whether a pair belongs to a recording map or to the event type
// list; disks, total size and recorded days or minutes have handlers of their own. Positions in a
// list carry the meaning: an item's index gives its column in the map or its hour in the minute
// flags. Day numbers go into a member array of the command, minute marks into the caller's buffer,
// and both are only ever raised here, so they must be cleared before a new search.
bool parseRecordMap(std::string_view k, std::string_view v, _tagZKV_RecordMap* map) {
    if (k != "month" && k != "day" && k != "hour") return true;
    map->bValid = 1;
    std::string_view list = v;
    int row = 0;
    // The skip of 9 is the length of "&channel=". For "1;0;1&channel=3" the list is "1;0;1" and
    // the row is 2; without a channel part, row 0 is used.
    if (size_t at = v.find("&channel="); at != std::string_view::npos) {
        list = beforeFirst(v, '&');
        const int32_t channel = atoi32(v.substr(at + 9));
        // A channel above 64 is the one case answered with false; one below 1 is passed over with
        // true. The map was already marked valid in both.
        if (channel > 64) return false;
        if (channel < 1) return true;
        row = channel - 1;
    }
    int i = 0;
    for (auto item : tokens(list, ";")) {
        // A row takes 31 values at most; further items are ignored.
        if (i >= 31) break;
        map->value[row][i++] = atoi32(item);
    }
    return true;
}

void parseEventTypes(std::string_view k, std::string_view v, _tagZKV_EventTypeList* list) {
    if (k != "list_type_set") return;
    for (auto token : tokens(v, ",")) {
        if (list->count < 0 || list->count >= 32) return;
        // A token must be shorter than 32 characters so that its closing NUL still fits.
        if (token.size() >= 32 || token == "all") continue;
        char* entry = list->entry[list->count++];
        if (token == "pir") {
            std::strcpy(entry, "PIR");
            continue;
        }
        // First letter and every letter after a blank turn upper case.
        bool up = true;
        size_t n = 0;
        for (char c : token) {
            entry[n++] = up && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
            up = c == ' ';
        }
        entry[n] = '\0';
    }
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // Any other character counts as 0 and so marks no minute.
    return 0;
}

}  // namespace

bool CGICommand::ParseNetworkBKCGI_Normal(const char* key, const char* value, void* record) {
    if (!record || !key || !value) return false;
    if (cmdInfo.iCGIActionID == 15) return parseRecordMap(key, value, static_cast<_tagZKV_RecordMap*>(record));
    if (cmdInfo.iCGIActionID == 16) parseEventTypes(key, value, static_cast<_tagZKV_EventTypeList*>(record));
    return true;
}

bool CGICommand::ParseNetworkBKCGI_HDD(const char* key, const char* value, _tagZKV_HDDList* record) {
    if (!record || !key || !value) return false;
    const std::string_view k(key);
    if (k == "active") {
        record->active = atoi32(value);
    } else if (k == "hdd" && record->count >= 0 && record->count < 255) {
        record->hdd[record->count++] = atoi32(value);
    }
    return true;
}

void CGICommand::ParseNetworkBKCGI_FileSize(const char* key, const char* value, char** size) {
    if (!size || !key || !value) return;
    if (std::strcmp(key, "total_size") == 0) replaceHeapText(*size, value);
}

void CGICommand::ParseNetworkBKCGI_RecordLog(const char* key, const char* value, char* flags) {
    if (!key || !value) return;
    const std::string_view k(key);
    const auto items = splitAll(beforeFirst(value, '&'), ';');
    if (k == "month" || k == "day") {
        for (auto item : items) {
            const int32_t d = atoi32(item);
            // Day 1 goes to index 0, the layout appendRecordDays expects.
            if (d >= 1 && d <= 31) chTempData[d - 1] = 1;
        }
        return;
    }
    if (!flags) return;
    // Each item covers the 60 minutes of one hour: 15 hexadecimal digits, lowest bit first.
    // A month or day query hands its day text instead; flags never go past either buffer.
    const size_t limit = cmdInfo.parameter.eventCount_info.timeType <= 1 ? kRecordDayTextSize - 1 : kRecordMinuteSlots;
    for (size_t i = 0; i < items.size() && 60 * i < limit; ++i) {
        // An empty item still uses up its index, so later hours keep their place.
        if (items[i].empty()) continue;
        for (size_t j = 0; j < 15; ++j) {
            const int digit = j < items[i].size() ? hexDigit(items[i][j]) : 0;
            for (size_t bit = 0; bit < 4; ++bit) {
                // Item 1 starting with "8" has only bit 3 set, which gives slot 60 + 0 + 3 = 63,
                // the fourth minute of the second hour.
                const size_t slot = 60 * i + 4 * j + bit;
                if (digit >> bit & 1 && slot < limit) flags[slot] = '1';
            }
        }
    }
}
