// Relay-output, door, Wi-Fi, device-search, arm-state, clock and badge replies. The list
// parsers answer a new node, which the dispatcher links behind its tail, or null when the line
// only added to the current node.
#include <cstring>
#include <string>

#include "device/CGICommand.h"
#include "device/CGIScan.h"

using namespace ZKV;
using namespace device;

namespace {

// The numbering shared by the Wi-Fi scan and the device search: keys of the item numbered
// like the current one go to it, any other number starts a new item. `slot` chooses the
// field; null drops the value (a new item is still made).
_tagZKV_ScanItem* numberedItem(std::string_view number, int* index, _tagZKV_ScanItem* tail, std::string_view value,
                               char* _tagZKV_ScanItem::*field) {
    // Without a number or a place to remember it, no item can be told from another, so the line is
    // dropped.
    if (number.empty() || !index) return nullptr;
    const int n = atoi32(number);
    _tagZKV_ScanItem* item = nullptr;
    _tagZKV_ScanItem* made = nullptr;
    // The tail is checked too, so the first key makes an item even if its number happens to equal
    // the starting index.
    if (tail && n == *index) {
        item = tail;
    } else {
        *index = n;
        // Only made is returned, so a new node is reported once. The keys "1.SSID",
        // "1.EncrypType", "2.SSID" answer a node, null, and a second node.
        item = made = new _tagZKV_ScanItem{};
    }
    // The value is stored before the node is returned, so the item already holds its first text
    // when it is linked.
    if (field) replaceHeapText(item->*field, value);
    return made;
}

}  // namespace

_tagZKV_AlarmItem* CGICommand::ParseIOCGI_Alarmout(const char* key, const char* value) {
    if (!key || !value) return nullptr;
    const auto parts = splitAll(key, '.');
    // Everything is checked before anything is allocated, so a refused line leaves nothing to
    // free. Interface names over 15 characters and channel names over 7 are refused, not cut. The
    // first part of the key isn't examined, and parts after the fourth don't matter.
    if (parts.size() < 4 || parts[1].size() > 15 || parts[2].size() > 7 || !equalsNoCase(parts[3], "Name"))
        return nullptr;
    auto* item = new _tagZKV_AlarmItem{};
    storeText(item->chInterface, parts[1]);
    storeText(item->chChannel, parts[2]);
    item->pName = heapCopy(value);
    return item;
}

_tagZKV_DoorItem* CGICommand::ParseDoorCGI_List(const char* key, const char* value, _tagZKV_DoorItem* tail) {
    if (!key || !value) return nullptr;
    const std::string_view k(key), v(value);
    int32_t n = 0;
    // The name line is what opens a door, so it has to come before that door's other keys.
    if (contains(k, ".Name") && scanInt(k, "OverheadDoor.I%d.Name", n)) {
        auto* door = new _tagZKV_DoorItem{};
        door->doorIndex = static_cast<uint8_t>(n);
        door->pName = heapCopy(v);
        return door;
    }
    // Keys that come before any door name have nowhere to go and are dropped.
    if (!tail) return nullptr;
    // The prefix is rebuilt from the current door's index, so only that door's keys are accepted.
    // For door 1, "OverheadDoor.I12.ID" also starts with the prefix, but leaves "2.ID", which
    // matches no suffix in the tables.
    const std::string base = "OverheadDoor.I" + std::to_string(tail->doorIndex);
    if (!startsWith(k, base)) return nullptr;
    const std::string_view suffix = k.substr(base.size());
    // Each row ties a key suffix to the heap text it fills; a further text key needs only another
    // row.
    struct Text {
        const char* suffix;
        char* _tagZKV_DoorItem::*field;
    };
    static constexpr Text kTexts[] = {
        {".ID", &_tagZKV_DoorItem::pID},
        {".Up.Title", &_tagZKV_DoorItem::pUpTitle},
        {".Down.Title", &_tagZKV_DoorItem::pDownTitle},
        {".Stop.Title", &_tagZKV_DoorItem::pStopTitle},
        {".Open.Title", &_tagZKV_DoorItem::pOpenTitle},
    };
    // Kept apart from the texts because these members are single bytes and have a different
    // pointer type.
    struct Number {
        const char* suffix;
        uint8_t _tagZKV_DoorItem::*field;
    };
    static constexpr Number kNumbers[] = {
        {".VideoChannel", &_tagZKV_DoorItem::videoChannel},
        {".Up.PictureIDX", &_tagZKV_DoorItem::upPicture},
        {".Down.PictureIDX", &_tagZKV_DoorItem::downPicture},
        {".Stop.PictureIDX", &_tagZKV_DoorItem::stopPicture},
        {".Open.PictureIDX", &_tagZKV_DoorItem::openPicture},
    };
    // The whole suffix is compared, so the order of the rows doesn't matter. A match returns null
    // because the value went into the current door and there is no new node to link.
    for (const auto& t : kTexts) {
        if (suffix == t.suffix) {
            replaceHeapText(tail->*t.field, v);
            return nullptr;
        }
    }
    for (const auto& f : kNumbers) {
        if (suffix == f.suffix) {
            // Stored in one byte, so values from 0 to 255 are kept as sent.
            tail->*f.field = static_cast<uint8_t>(atoi32(v));
            return nullptr;
        }
    }
    return nullptr;
}

_tagZKV_ScanItem* CGICommand::ParseWiFiCGI_GetScan(const char* key, const char* value, int* index,
                                                   _tagZKV_ScanItem* tail) {
    if (!key || !value) return nullptr;
    const std::string_view k(key);
    const size_t dot = k.find('.');
    // The item number is the text before the first dot, so a key without a dot belongs to no item.
    if (dot == std::string_view::npos) return nullptr;
    char* _tagZKV_ScanItem::*field = nullptr;
    // The scan borrows the device-search item: pType holds the encryption type and pVendor the
    // signal percentage. Code reading the list must know which request filled it.
    if (contains(k, ".SSID")) field = &_tagZKV_ScanItem::pName;
    else if (contains(k, ".EncrypType")) field = &_tagZKV_ScanItem::pType;
    else if (contains(k, ".RSSIPercentage")) field = &_tagZKV_ScanItem::pVendor;
    // An unrecognised key passes a null field, yet still opens a new item if its number differs
    // from the current one.
    return numberedItem(k.substr(0, dot), index, tail, value, field);
}

_tagZKV_ScanItem* CGICommand::ParseSearchCGI(const char* key, const char* value, int* index, _tagZKV_ScanItem* tail) {
    if (!key || !value) return nullptr;
    const std::string_view k(key);
    const size_t dot = k.find('.');
    // The prefix guarantees six characters before the dot, which the number cut at the end relies
    // on.
    if (!startsWith(k, "Device") || dot == std::string_view::npos) return nullptr;
    char* _tagZKV_ScanItem::*field = nullptr;
    // Keys are matched by content, so the shorter names exclude a following dot. Without that,
    // "Discovery.Device" would claim every key of the group as a name, and "Discovery.Device.IP"
    // would take "Discovery.Device.IP.Type" before its own test further down.
    if (contains(k, "Discovery.Device") && !contains(k, "Discovery.Device.")) field = &_tagZKV_ScanItem::pName;
    else if (contains(k, "Discovery.Device.Type")) field = &_tagZKV_ScanItem::pType;
    else if (contains(k, "Discovery.Device.Vendor")) field = &_tagZKV_ScanItem::pVendor;
    else if (contains(k, "Discovery.Device.IP") && !contains(k, "Discovery.Device.IP.")) field = &_tagZKV_ScanItem::pIP;
    else if (contains(k, "Discovery.Device.Port")) field = &_tagZKV_ScanItem::pPort;
    else if (contains(k, "Discovery.Device.IP.Type")) field = &_tagZKV_ScanItem::pIPType;
    else if (contains(k, "Discovery.Device.Mac")) field = &_tagZKV_ScanItem::pMac;
    else if (contains(k, "Discovery.Device.Netmask")) field = &_tagZKV_ScanItem::pNetmask;
    else if (contains(k, "Discovery.Device.Gateway")) field = &_tagZKV_ScanItem::pGateway;
    else if (contains(k, "Discovery.Device.Dns")) field = &_tagZKV_ScanItem::pDns;
    // Skips the six letters of "Device". In "Device12.Discovery.Device.Port" the dot is at 8, so
    // two characters are taken, giving "12". A key starting with "Device." gives an empty number,
    // and no item is made.
    return numberedItem(k.substr(6, dot < 6 ? 0 : dot - 6), index, tail, value, field);
}

void CGICommand::ParseWiFiCGI_GetWiFi(const char* key, const char* value, _tagZKV_WiFiSSIDInfo* record) {
    if (!record || !key || !value) return;
    const std::string_view k(key);
    // Access point and station settings go to separate fields, so one record can hold both sets at
    // once.
    if (k == "Network.WIFI.OPMode") replaceHeapText(record->pMode, value);
    else if (k == "Network.WIFI.AP.SSID") replaceHeapText(record->pSSID, value);
    else if (k == "Network.WIFI.AP.Password") replaceHeapText(record->pPWD, value);
    else if (k == "Network.WIFI.ST.SSID") replaceHeapText(record->pStSSID, value);
    else if (k == "Network.WIFI.ST.Password") replaceHeapText(record->pStPWD, value);
}

void CGICommand::ParseWiFiCGI_GetSSID(const char* key, const char* value, _tagZKV_WiFiSSIDInfo* record) {
    if (!record || !key || !value) return;
    const std::string_view k(key);
    // Fills the same record type as the full query but only its access point name and password;
    // the other fields keep what they held.
    if (k == "Network.WIFI.AP.SSID") replaceHeapText(record->pSSID, value);
    else if (k == "Network.WIFI.AP.Password") replaceHeapText(record->pPWD, value);
}

void CGICommand::ParseWiFiCGI_Connect(const char* key, const char* value, _tagZKV_CGIRet* record) {
    if (!record || !key || !value) return;
    if (std::strcmp(key, "mac-address") == 0) replaceHeapText(record->pMacAddr, value);
}

void CGICommand::ParseAlarmSystemCGI(const char* key, const char* value, int32_t* armed) {
    if (!armed || !key || !value) return;
    // Read from the reply's last line: any line after the "arm" line leaves "unknown".
    *armed = -1;
    // The result has three states: 1 for "on", 0 for "off", and -1 when the key or the value is
    // something else.
    if (std::strcmp(key, "arm") != 0) return;
    if (std::strcmp(value, "on") == 0) *armed = 1;
    else if (std::strcmp(value, "off") == 0) *armed = 0;
}

void CGICommand::ParseTimeCGI_Get(std::string_view line, char** time) {
    if (!time) return;
    // There is no test for an empty line, so each line handed in replaces the earlier text and the
    // last one decides.
    replaceHeapText(*time, line);
}

bool CGICommand::ParseNotifyCGI_BADGE(const char* key, const char* value) {
    // Lines with another key, or without a key or value, answer true, so they don't count as a
    // failure. False comes only from a "notification" line whose value isn't exactly "1".
    if (!key || !value || std::strcmp(key, "notification") != 0) return true;
    return std::strcmp(value, "1") == 0;
}
