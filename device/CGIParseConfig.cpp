// Config.cgi replies: the recorder's device table and host id, camera titles and system data,
// time server, mail addresses, detection switches, motion mask, NVR recording and daylight
// block, screen channel lists, the account permission test, thermal guard and camera vendor.
#include <cstring>

#include "device/CGICommand.h"
#include "device/CGIScan.h"

using namespace ZKV;
using namespace device;

// Copies configuration values from key/value reply lines into the records their callers supply.
// Numbered keys carry a channel counted from 1, which is checked against the table's range and
// lowered by one to index it; lines with other keys or channels are skipped. Most handlers work on
// one line alone, but the device table and the account test depend on line order, because earlier
// lines set the state that later ones are judged by. The account test keeps that state in the
// command's own parameters, so it must be reset before a new request.
void CGICommand::ParseConfigCGI_DVR(const char* key, const char* value, void* record) {
    if (!record || !key || !value) return;
    const std::string_view k(key), v(value);
    const int action = cmdInfo.iCGIActionID;
    if (action == 8) {
        if (k == "notification.guard") {
            // This action's record is a plain 32-bit integer, not the device table, and is written
            // bytewise. Any value but "on" gives 0.
            int32_t on = v == "on" ? 1 : 0;
            std::memcpy(record, &on, sizeof on);
        }
        return;
    }
    if (action != 3) return;
    auto* dvr = static_cast<_tagZKV_DVRDATA*>(record);
    if (k == "dvr.misc.interface.hostid") {
        dvr->misc.hostID = atoi32(v);
        return;
    }
    int32_t n = 0;
    // The range test guards the table index: channels 1 to 64 map to rows 0 to 63.
    if (!contains(k, "dvr.device.ch") || !scanInt(k, "dvr.device.ch%d", n) || n < 1 || n > 64) return;
    auto& row = dvr->device.row[n - 1];
    // In this order: a key holding "id" never reaches the protocol test, and the protocol is
    // kept only on a row the device type already made a PTZ.
    if (contains(k, "devicetype")) {
        if (v == "camera") row.deviceCode = 0;
        else if (v == "ptz") row.deviceCode = 11;
    } else if (contains(k, "id")) {
        row.deviceID = atoi32(v);
    } else if (contains(k, "protocol")) {
        // A row at 0 is a camera or has had no device type yet. "ptz" first sets 11 and a
        // following "s-e" makes it 31; with the lines swapped, "s-e" is dropped and the row ends
        // at 11.
        if (row.deviceCode == 0) return;
        if (v == "p-d") row.deviceCode = 18;
        else if (v == "p-p") row.deviceCode = 29;
        else if (v == "krvptz") row.deviceCode = 28;
        else if (v == "s-e") row.deviceCode = 31;
        else if (v == "s-t") row.deviceCode = 32;
    } else if (contains(k, "rate")) {
        row.baudRate = atoi32(v);
    }
}

void CGICommand::ParseConfigCGI_DVRCAMERA(const char* key, const char* value, _tagDVRCamera* record) {
    if (!record || !key || !value) return;
    const std::string_view k(key);
    int32_t n = 0;
    if (!contains(k, "DVR.Camera.CH") || !contains(k, "Title")) return;
    // Titles for channels outside 1 to 64 are dropped before the row is indexed.
    if (!scanInt(k, "DVR.Camera.CH%d", n) || n < 1 || n > 64) return;
    storeText(record->row[n - 1].chTitle, value);
}

void CGICommand::ParseConfigCGI_DVRDETECTION(const char* key, const char* value, uint8_t* switches64) {
    if (!switches64 || !key || !value) return;
    const std::string_view k(key);
    int32_t n = 0;
    bool read = false;
    if (contains(k, "nvr.detection.ch")) read = scanInt(k, "nvr.detection.ch%d", n);
    else if (contains(k, "dvr.detection.ch")) read = scanInt(k, "dvr.detection.ch%d", n);
    // A key that matches neither prefix leaves read false and stops here.
    // "nvr.detection.ch5.guardenable" with "on" sets switches64[4] to 1; any other value sets it
    // to 0.
    if (!read || !contains(k, "guardenable") || n < 1 || n > 64) return;
    switches64[n - 1] = std::strcmp(value, "on") == 0 ? 1 : 0;
}

void CGICommand::ParseConfigCGI_CAMERA(const char* key, const char* value, _tagZKV_CameraSystem* record) {
    // Only action 6 fills this record; under any other action the line is ignored.
    if (!record || !key || !value || cmdInfo.iCGIActionID != 6) return;
    const std::string_view k(key);
    if (k == "camera.system.id") record->iID = atoi32(value);
    else if (k == "camera.system.title") storeText(record->chTitle, value);
}

void CGICommand::ParseConfigCGI_SNTP(const char* key, const char* value, _tagSNTP* record) {
    if (!record || !key || !value) return;
    const std::string_view k(key);
    if (k == "network.sntp.gmt") {
        // The configured and the current value both start from the reply, so they agree until
        // something else changes one of them.
        record->gmt = record->gmtCurrent = static_cast<uint32_t>(atoi32(value));
    } else if (k == "network.sntp.gmtoffset") {
        record->gmtOffset = record->gmtOffsetCurrent = atoi32(value);
    }
}

_tagZKV_StringLinkList* CGICommand::ParseConfigCGI_EmailAddr(const char* key, const char* value,
                                                             _tagZKV_StringLinkList* head) {
    // A null answer has two meanings: there was no value, or the node was linked behind an
    // existing head.
    if (!value) return nullptr;
    auto* node = new _tagZKV_StringLinkList{};
    node->pText = heapCopy(value);
    // With no list yet, the new node is the head, and the caller has to keep it or the address is
    // lost.
    if (!head) return node;
    const void* owner = head;
    appendChain(replyScratch_, owner, head, node);
    return nullptr;
}

void CGICommand::ParseConfigCGI_CAMERADETECTION(const char* key, const char* value, char** mask) {
    if (!mask || !key || !value) return;
    // The caller frees any earlier mask before the request; a second key in one reply
    // replaces the first without leaking it.
    if (std::strcmp(key, "camera.detection.maskarea") == 0) replaceHeapText(*mask, value);
}

bool CGICommand::ParseConfigCGI_NVRRecord(const char* key, const char* value, _tagZKV_WIFINVRMisc* record) {
    if (!record || !key || !value) return false;
    const std::string_view k(key), v(value);
    int32_t n = 0;
    if (k == "nvr.record.ch1.audio") {
        // "on" only raises this mark, whereas the daylight switch below is written both ways.
        if (v == "on") record->isRecordAudio = 1;
    } else if (contains(k, "nvr.camera.ch")) {
        // Only the first 36 channels carry the motion-area mark.
        if (scanInts(k, "nvr.camera.ch%d.vendor", &n, 1) == 1 && n >= 1 && n <= 36 && v == "korvel")
            record->ch[n - 1].bMotionAreaEnable = 1;
    } else if (k == "dvr.misc.daylightsaving.enable") {
        record->isDaylightEnable = v == "on" ? 1 : 0;
    } else if (k == "dvr.misc.daylightsaving.daylightstart") {
        storeText(record->daylightStart, v);
    } else if (k == "dvr.misc.daylightsaving.daylightend") {
        storeText(record->daylightEnd, v);
    } else if (k == "dvr.misc.daylightsaving.adjusttime") {
        storeText(record->adjustTime, v);
    }
    // Every path answers false, whether or not the key was known.
    return false;
}

void CGICommand::ParserConfigCGI_Screen(const char* key, const char* value, char** channels) {
    if (!channels || !key || !value) return;
    const std::string_view k(key);
    if (k == "screen.id0.live.channels" || k == "screen.id0.playback.channels") replaceHeapText(*channels, value);
}

// Finds out whether one account group is denied the "ConfigSetup" permit. The permit's number and
// the group's name must be seen before the group's own permit line, since a line that comes too
// early isn't kept. True means the deciding line was found; false asks for more lines.
bool CGICommand::ParserConfigCGI_Account(const char* key, const char* value) {
    if (!key || !value) return false;
    auto& state = cmdInfo.parameter.cmd;  // commandIndex group, turbo found, value permit, autoMoveOn denied
    const std::string_view k(key), v(value);
    int32_t n[2] = {0, 0};
    if (contains(k, "Account.Permission.Define.Permit") && v == "ConfigSetup") {
        if (scanInt(k, "Account.Permission.Define.Permit%d", n[0]) && n[0] >= 1) state.value = n[0];
        return false;
    }
    if (contains(k, "Name") && !contains(k, "Permit") && scanInt(k, "Account.Permission.Group%d.Name", n[0])) {
        state.commandIndex = n[0];
        const char* group = cmdInfo.parameter.DDNS.hostname;
        // The length is bounded by the array, so a name that fills it without a closing NUL is
        // still compared within its bounds.
        if (n[0] >= 1 && v == std::string_view(group, strnlen(group, sizeof cmdInfo.parameter.DDNS.hostname)))
            state.turbo = 1;
        return false;
    }
    // If Define.Permit3 is "ConfigSetup" and Group2 has the wanted name, value is 3 and
    // commandIndex is 2. Only Group2.Permit3 then matches both numbers and settles the question.
    if (state.turbo && contains(k, "Account.Permission.Group") && contains(k, "Permit") &&
        scanInts(k, "Account.Permission.Group%d.Permit%d", n, 2) == 2 && n[0] == state.commandIndex &&
        n[1] == state.value) {
        // Only "NO" marks the denial; any other value still ends the search with true.
        if (v == "NO") state.autoMoveOn = 1;
        return true;
    }
    return false;
}

bool CGICommand::ParserConfigCGI_ThermalGuardTemperature(const char* key, const char* value, int32_t* temperature) {
    if (!key || !value || std::strcmp(key, "VideoAnalytics.ThermalImager.Guard.MaxTemperature") != 0) return false;
    // The output is optional: a matching key answers true even when there is nowhere to store the
    // number.
    if (temperature) *temperature = atoi32(value);
    return true;
}

bool CGICommand::ParserConfigCGI_Vendor(const char* key, const char* value, char* vendor) {
    if (!key || !value) return false;
    const std::string_view k(key), v(value);
    if (!contains(k, "NVR.Camera.CH") || !contains(k, "Vendor")) return false;
    // The size must stay below the buffer's so the closing NUL fits. An empty or too long name
    // leaves the buffer as it was, yet the answer is still true because the key matched.
    if (vendor && !v.empty() && v.size() < kCameraVendorSize) {
        std::memcpy(vendor, v.data(), v.size());
        vendor[v.size()] = '\0';
    }
    return true;
}
