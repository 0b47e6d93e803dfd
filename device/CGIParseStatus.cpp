// Status, key, home-automation, firmware-progress, last-firmware, user-list, disk-table and
// disk-clean replies.
#include <cstring>

#include "device/CGICommand.h"
#include "device/CGIScan.h"

using namespace ZKV;
using namespace device;

namespace {

// Exact comparison: "ON" or "1" counts as off.
uint8_t onFlag(std::string_view v) { return v == "on" ? 1 : 0; }
uint8_t lowByte(std::string_view v) { return static_cast<uint8_t>(atoi32(v)); }

// Copies what fits of `value` into a fixed field, cut to the field's size.
template <size_t N> void storeTextCut(char (&dest)[N], std::string_view value) {
    // One character less than the field leaves room for the terminating zero.
    storeText(dest, value.substr(0, N - 1));
}

// Reads "name=value" the way "%[^=]=%[^\n]" does: both parts non-empty.
bool nameValue(std::string_view token, std::string_view& name, std::string_view& value) {
    // The first "=" separates, so "a=b=c" gives name "a" and value "b=c". Both results are views
    // into token and last no longer than its text.
    const size_t eq = token.find('=');
    if (eq == 0 || eq == std::string_view::npos) return false;
    name = token.substr(0, eq);
    value = beforeFirst(token.substr(eq + 1), '\n');
    return !value.empty();
}

}  // namespace

// Returns false just for a missing argument; an unknown key or an unusable channel still gives
// true. The result therefore does not tell whether anything was stored.
bool CGICommand::ParseStatusCGI(const char* key, const char* value, _tagZKV_Capability* cap) {
    if (!cap || !key || !value) return false;
    const std::string_view k(key), v(value);
    const bool recorder = cmdInfo.wWebServerID == 98 || cmdInfo.bHybridDVR == 1;
    const int sub = cmdInfo.parameter.cmd.subChannel;
    // Sub-channels count from 1 and the array from 0, so sub-channel 3 on a recorder selects
    // ch[2]. Sub-channel 0 and devices that are not recorders use ch[0].
    const int c = recorder && sub >= 1 ? sub - 1 : 0;
    auto channel = [&](long long index) -> _tagZKV_CapabilityCH* {
        return index >= 0 && index < 64 ? &cap->ch[index] : nullptr;
    };
    // Channel of a key with an optional "<base>.ch<N>" form.
    auto suffixed = [&](std::string_view base) {
        int32_t n = 0;
        const std::string format = std::string(base) + ".ch%d";
        // A channel named in the key overrides the selected one: "ircontrol.ch4" goes to ch[3].
        // Subtracting 1LL does the arithmetic in 64 bits, so even the smallest int32 value cannot
        // overflow before the range check.
        if (contains(k, std::string(base) + ".ch") && scanInt(k, format, n)) return channel(n - 1LL);
        return channel(c);
    };

    if (contains(k, "ircontrol")) {
        if (auto* ch = suffixed("ircontrol")) ch->irMode = v == "auto" ? 0 : 2;
        return true;
    }
    if (contains(k, "smartzoom")) {
        if (auto* ch = suffixed("smartzoom")) ch->bSmartZoom = onFlag(v);
        return true;
    }
    // Every further rule works on the selected channel, except the whole-device upgrade flag.
    // A selected channel outside the record leaves the channel rules without effect.
    _tagZKV_CapabilityCH* ch = channel(c);
    if (contains(k, "facedetect")) {
        if (ch) ch->bFaceDetect = onFlag(v);
    } else if (k == "dptz") {
        // On a recorder channel with bIDPTZ set, this general key is ignored, because the
        // "digitalptz" branch below sets bDPTZOn from the selected index.
        if (ch && !(recorder && ch->bIDPTZ == 1)) ch->bDPTZOn = onFlag(v);
    } else if (contains(k, "digitalptz")) {
        int32_t n = 0;
        if (!ch || !scanInt(k, "digitalptz_%d", n) || n < 1 || n > 8) return true;
        // "digitalptz_3" is kept in dptzState[2]. The state is stored for unselected indexes too,
        // but bDPTZOn follows just the one equal to dptzIndex, which must be set beforehand.
        ch->dptzState[n - 1] = onFlag(v);
        // On a recorder channel with an indexed digital PTZ, the selected index decides.
        if (recorder && ch->bIDPTZ == 1 && n == ch->dptzIndex) ch->bDPTZOn = ch->dptzState[n - 1];
    } else if (contains(k, "streamformat")) {
        if (!ch) return true;
        // These codes differ from videoFmt in ParseLoginCGI: H.264 is 2 here and 1 there, so the
        // two must not be mixed.
        if (v == "mpeg4") ch->streamFormat = 0;
        else if (v == "mjpg") ch->streamFormat = 1;
        else if (v == "h264") ch->streamFormat = 2;
        else if (v == "multi") ch->streamFormat = 3;
    } else if (contains(k, "ledauto")) {
        if (ch) ch->bLEDAuto = onFlag(v);
    } else if (contains(k, "ledlevel")) {
        if (ch) ch->ledLevel = lowByte(v);
    } else if (contains(k, "alarmout")) {
        if (ch) ch->bAlarmOutOn = onFlag(v);
    } else if (contains(k, "manualrecord")) {
        if (ch) ch->bManualRecordOn = onFlag(v);
    } else if (contains(k, "upgradefw")) {
        cap->bUpgradingFW = onFlag(v);
    } else if (contains(k, "shutterlevel")) {
        if (ch) ch->shutterLevel = lowByte(v);
    } else if (contains(k, "irintensity")) {
        if (ch) ch->irIntensity = lowByte(v);
    } else if (k == "focuszone") {
        if (ch) ch->focusZone.location = lowByte(v);
    } else if (k == "fr_enable") {
        if (ch) ch->bFaceDetect = onFlag(v);
    }
    return true;
}

// True means that a buffer was given, not that a key was found. For other lines the buffer stays
// untouched, so the caller has to prepare it before the first call.
bool CGICommand::ParseGetKeyCGI(const char* key, const char* value, char* buffer) {
    if (!buffer) return false;
    if (key && value && std::strcmp(key, "key") == 0) {
        // The caller's buffer holds kGetKeySize bytes; a longer key is cut to fit.
        const size_t n = strnlen(value, kGetKeySize - 1);
        std::memcpy(buffer, value, n);
        buffer[n] = '\0';
    }
    return true;
}

// Unknown keys are ignored and still return true; false is kept for a missing record.
bool CGICommand::ParseHACGI(const char* key, const char* value, _tagZKV_HomeCtrl* record) {
    if (!record) return false;
    if (!key || !value) return true;
    const std::string_view k(key), v(value);
    if (k == "ha.version") storeText(record->chVersion, v);
    else if (k == "ha.mainhtml.alignment") storeText(record->chAlignment, v);
    else if (k == "ha.mainhtml.downloadpath") storeText(record->chDownloadPath, v);
    else if (k == "ha.mainhtml.width") record->iWidth = atoi32(v);
    else if (k == "ha.mainhtml.height") record->iHeight = atoi32(v);
    return true;
}

bool CGICommand::ParseFirmwareCGI(const char* key, const char* value, _tagZKV_UpGradeFW* record) {
    if (!record) return false;
    if (!key || !value) return true;
    const std::string_view k(key);
    const int32_t n = atoi32(value);
    if (k == "percent") {
        record->iPercent = n;
        // The device's percentage fills the first half of iProgress, so 80 gives 40, and
        // "finished" with 1 jumps to 100. A percentage of 0 leaves iProgress where it was.
        if (n > 0) record->iProgress = n / 2;
    } else if (k == "finished") {
        if (n == 1) record->iProgress = 100;
    } else if (k == "total") {
        record->iTotal = n;
    } else if (k == "index") {
        record->iIndex = n;
    } else {
        // Any other key is taken as an item's name with its number. There is one slot, so the
        // latest item replaces the one before.
        storeText(record->chItemName, k);
        record->iItemValue = n;
    }
    return true;
}

void CGICommand::ParseLastFirmwareCGI(const char* key, const char* value, _tagZKV_LastFirmware* record) {
    if (!record || !key || !value) return;
    const std::string_view k(key), v(value);
    if (k == "Status") {
        storeHeapTextReusing(record->pStatus, v);
    } else if (k == "Version") {
        storeHeapTextReusing(record->pVersion, v);
    } else if (k == "Time") {
        // Must run before the store below, which replaces the old time. A first time, with nothing
        // stored yet, does not count as a change, and the flag is not lowered here.
        if (record->bCheckTime == 1 && record->pTime && v != record->pTime) record->bTimeChanged = 1;
        storeHeapTextReusing(record->pTime, v);
    }
}

// Handles "user.Level=group", which opens a row, and "user.Lifetime=text", which completes it.
// iIndex stays on the row filled last, so a lifetime has to follow the level line of the same
// user.
void CGICommand::ParsePwdGrpCGI(std::string_view line, _tagZKV_Account* record) {
    if (!record) return;
    // Searching from the end lets a user name contain ".Level=" itself. The 7 added below is the
    // length of that marker, as the 10 further down is the length of ".Lifetime=".
    if (size_t at = line.rfind(".Level="); at != std::string_view::npos) {
        if (at == 0) return;
        const std::string_view user = line.substr(0, at), group = line.substr(at + 7);
        if (user.size() > 31) return;
        // The record holds kAccountRows users; later ones are left out.
        if (record->iCount < 0 || record->iCount >= kAccountRows || record->iIndex < 0 ||
            record->iIndex >= kAccountRows)
            return;
        // From 0 and 0 the first user stays on row 0 and iCount becomes 1; the second finds 0 < 1
        // and moves to row 1. As iCount is below kAccountRows here, the raised index stays within
        // the array.
        if (record->iIndex < record->iCount) ++record->iIndex;
        auto& row = record->row[record->iIndex];
        storeText(row.chUser, user);
        if (equalsNoCase(group, "SUPERVISOR")) row.iLevel = 0;
        else if (equalsNoCase(group, "POWER USER")) row.iLevel = 1;
        else if (equalsNoCase(group, "USER")) row.iLevel = 2;
        else if (equalsNoCase(group, "GUEST")) row.iLevel = 3;
        // The group text is stored even when it matches none of the four names, in which case
        // iLevel keeps its earlier value.
        storeText(row.chGroup, group);
        ++record->iCount;
        return;
    }
    const size_t at = line.rfind(".Lifetime=");
    if (at == std::string_view::npos || at == 0) return;
    if (record->iIndex < 0 || record->iIndex >= kAccountRows) return;
    auto& row = record->row[record->iIndex];
    // A lifetime for a user whose level line was left out is dropped here, because the name
    // differs from the current row. strnlen keeps the read within the field even if it has no
    // terminating zero.
    if (line.substr(0, at) != std::string_view(row.chUser, strnlen(row.chUser, sizeof row.chUser))) return;
    storeText(row.chLifetime, line.substr(at + 10));
}

// Adds at most one row per call. ParseLOGCGI_Log later finds a disk's display name in this table
// through chID.
void CGICommand::ParseNVRCGI(const char* key, const char* value, _tagZKV_NVRHDDInfo* record) {
    if (!record || !key || !value || std::strcmp(key, "hdd_extra_info") != 0) return;
    std::string_view text(value);
    bool remap = false;
    if (startsWith(text, "remap") && contains(text, ",")) {
        remap = true;
        // Keeps what lies between the first and second comma: "remap,Int1=ABC,x" leaves
        // "Int1=ABC", which is stored as name "Internal 1" with identifier "ABC".
        text = beforeFirst(text.substr(text.find(',') + 1), ',');
    }
    for (auto token : tokens(text, "&")) {
        std::string_view name, id;
        if (!nameValue(token, name, id)) continue;
        // The first disk of the text decides; the record holds 20.
        if (name.size() > 31 || id.size() > 31 || record->iCount < 0 || record->iCount >= 20) return;
        auto& row = record->row[record->iCount++];
        storeText(row.chID, id);
        // The longer word adds six characters, so a name of 31 can grow to 37; hence the cutting
        // store. The minimum length of 4 ensures that something follows the prefix.
        if (remap && name.size() >= 4 && startsWith(name, "Int")) storeTextCut(row.chName, "Internal " + std::string(name.substr(3)));
        else if (remap && name.size() >= 4 && startsWith(name, "Ext")) storeTextCut(row.chName, "External " + std::string(name.substr(3)));
        else storeText(row.chName, name);
        return;
    }
}

void CGICommand::ParseNVRCGI2(std::string_view line, _tagZKV_HDDPHYInfo* record) {
    if (!record) return;
    bool first = true;
    for (auto token : tokens(line, "&")) {
        std::string_view key, value;
        if (!nameValue(token, key, value)) continue;
        if (first) {
            first = false;
            const int32_t total = atoi32(value);
            // The first usable pair must be "total_num" with at most 20, or the record stays
            // unchanged. The total then limits which disk numbers are accepted below.
            if (key != "total_num" || total > 20) return;
            record->iTotalNum = total;
            continue;
        }
        int32_t n = -1;
        // The number is read from the front of the key, so "hdd2" and "hdd2_size" both reach row
        // 2.
        if (!scanInt(key, "hdd%d", n) || n < 0 || n >= record->iTotalNum || n >= 20) continue;
        auto& row = record->row[n];
        if (!contains(key, "_")) {
            // The bare key, such as "hdd2", becomes the row's name, and diskEventDetail compares
            // exactly this form to find a disk.
            storeText(row.chName, key);
            storeText(row.chID, value);
        } else if (contains(key, "_index")) {
            row.iIndex = atoi32(value);
        } else if (contains(key, "_type")) {
            storeText(row.chType, value);
        } else if (contains(key, "_status")) {
            storeText(row.chStatus, value);
        } else if (contains(key, "_size")) {
            storeText(row.chSize, value);
        } else if (contains(key, "_free")) {
            storeText(row.chFree, value);
        }
    }
}

void CGICommand::ParseFactoryCGI_Get(const char*, const char*, void*) {}

void CGICommand::ParseHDDCGI_GetCleanInfo(const char* key, const char* value, char** status) {
    if (!status || !key || !value) return;
    // The comparison is case-sensitive, so the "hdd-status" key of the login reply does not match.
    // status refers to the caller's own pointer, through which the caller gets the new text.
    if (std::strcmp(key, "Hdd-Status") == 0) replaceHeapText(*status, value);
}
