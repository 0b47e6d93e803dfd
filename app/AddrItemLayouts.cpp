/*
 * Converts groups of entry fields to and from single 32-bit words, and the text settings to and
 * from one delimited string. The word functions share two helpers, one that masks and places a
 * value and one that takes it back out, so positions and widths in a pack function and its unpack
 * partner must change together. Several unpack functions are not plain inverses: a zero word or a
 * zero sub-field can mean that nothing was stored, and the entry's current value then stays.
 */
#include "app/AddrItemLayouts.h"

#include <strings.h>

#include "app/AddrItem.h"
#include "app/AppSettings.h"  // decimalValue
#include "compat/helpers.h"

namespace app {

namespace {

// `value` masked to `bits` bits, shifted to `first`.
constexpr uint32_t field(uint32_t value, int first, int bits) {
    // Shifting a 32-bit value by 32 is undefined, so the full width gets its own mask. For
    // example, field(0x1F, 4, 4) keeps the low four bits, 0xF, and returns 0xF0.
    const uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1);
    return (value & mask) << first;
}
constexpr uint32_t bitsOf(uint32_t value, int first, int bits) {
    // Reverses field: bitsOf(0xF0, 4, 4) shifts down to 0xF and masks off anything above the four
    // bits.
    const uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1);
    return (value >> first) & mask;
}

// The lengths are compared first, so a key that merely begins with `b` does not match. That also
// keeps strncasecmp within `a`, which is a slice of a longer text and has no terminator of its
// own.
bool equalsIgnoringCase(std::string_view a, const char* b) {
    const size_t n = std::char_traits<char>::length(b);
    return a.size() == n && strncasecmp(a.data(), b, n) == 0;
}

}  // namespace

// --- Layout A

uint32_t packAudio(const AddrItem& item) {
    // avOption shrinks to a flag, so a value other than 3 comes back as 1. With audioActiveCH 2,
    // avOption 3, supportAudioMute 0 and audioSupportCH 4, the word is 0x40102.
    return field(item.audioActiveCH, 0, 8) | field(item.avOption == 3 ? 1 : 0, 8, 4) |
           field(item.supportAudioMute, 12, 4) | field(item.audioSupportCH, 16, 8);
}

void unpackAudio(uint32_t value, AddrItem& item) {
    if (value == 0) return;
    item.audioActiveCH = static_cast<uint8_t>(bitsOf(value, 0, 8));
    item.avOption = bitsOf(value, 8, 4) ? 3 : 1;
    // The mute flag is only ever raised here; zero bits leave the entry's value alone.
    if (bitsOf(value, 12, 4)) item.supportAudioMute = 1;
    item.audioSupportCH = static_cast<uint8_t>(bitsOf(value, 16, 8));
}

// --- Layout R

uint32_t packResolution(const AddrItem& item) {
    // Bits 0, 1 and 31 are not used. A one-bit field keeps just the lowest bit of its value, so
    // these flags must hold 0 or 1; a 2 would be stored as 0. After resetAddrItem only streamPath
    // 3 and profileIndex 3 contribute, giving 0xC0 + 0x600 = 0x6C0.
    return field(item.profileMode, 2, 2) | field(item.supportStreamPath, 4, 2) | field(item.streamPath, 6, 2) |
           field(item.supportProfile, 8, 1) | field(item.profileIndex, 9, 3) | field(item.dlResolution, 12, 4) |
           field(item.resolution, 16, 8) | field(item.resIndependent, 24, 1) | field(item.supportArm, 25, 1) |
           field(item.hybridLikeNVRStreamPath, 26, 1) | field(item.supportRTSPPB, 27, 1) |
           field(item.bWiFiNVR, 28, 1) | field(item.fwMark, 29, 1) | field(item.fwSkip, 30, 1);
}

// There is no test for a zero word here, unlike in unpackAudio: a value of 0 sets all of these
// fields to 0.
void unpackResolution(uint32_t value, AddrItem& item) {
    item.profileMode = static_cast<uint8_t>(bitsOf(value, 2, 2));
    item.supportStreamPath = static_cast<uint8_t>(bitsOf(value, 4, 2));
    item.streamPath = static_cast<uint8_t>(bitsOf(value, 6, 2));
    item.supportProfile = static_cast<uint8_t>(bitsOf(value, 8, 1));
    item.profileIndex = static_cast<uint8_t>(bitsOf(value, 9, 3));
    item.dlResolution = static_cast<uint8_t>(bitsOf(value, 12, 4));
    item.resolution = static_cast<uint8_t>(bitsOf(value, 16, 8));
    item.resIndependent = static_cast<uint8_t>(bitsOf(value, 24, 1));
    item.supportArm = static_cast<uint8_t>(bitsOf(value, 25, 1));
    item.hybridLikeNVRStreamPath = static_cast<uint8_t>(bitsOf(value, 26, 1));
    item.supportRTSPPB = static_cast<uint8_t>(bitsOf(value, 27, 1));
    item.bWiFiNVR = static_cast<uint8_t>(bitsOf(value, 28, 1));
    item.fwMark = static_cast<uint8_t>(bitsOf(value, 29, 1));
    item.fwSkip = static_cast<uint8_t>(bitsOf(value, 30, 1));
}

// --- Layout Q

uint32_t packQuality(const AddrItem& item) {
    // The mask is read once so that both of its stored bits come from the same value. Only its two
    // lowest bits are kept in the word.
    const uint8_t mask = item.pbOptionMask;
    return field(item.quality, 0, 4) | field(item.ivsSupport, 4, 1) | field(item.isDVRServer, 5, 1) |
           field(item.bSupportMultiLogin, 6, 2) | field(item.alarmOutDuration, 8, 8) |
           field(item.videoSupportCH, 16, 8) | field(item.bFrameCtrlFlag, 24, 1) | field(item.bFrameCtrlOff, 25, 1) |
           field(item.bRTSPPath, 26, 2) | field(mask & 1, 28, 1) | field((mask >> 1) & 1, 29, 1);
}

void unpackQuality(uint32_t value, AddrItem& item) {
    item.quality = static_cast<uint8_t>(bitsOf(value, 0, 4));
    item.ivsSupport = static_cast<uint8_t>(bitsOf(value, 4, 1));
    item.isDVRServer = static_cast<uint8_t>(bitsOf(value, 5, 1));
    item.bSupportMultiLogin = static_cast<uint8_t>(bitsOf(value, 6, 2));
    // A stored duration of 0 counts as absent, so the entry keeps its present one, for example the
    // 3 set by resetAddrItem.
    if (const uint32_t duration = bitsOf(value, 8, 8)) item.alarmOutDuration = static_cast<uint8_t>(duration);
    item.videoSupportCH = static_cast<uint8_t>(bitsOf(value, 16, 8));
    item.bFrameCtrlFlag = static_cast<uint8_t>(bitsOf(value, 24, 1));
    item.bFrameCtrlOff = static_cast<uint8_t>(bitsOf(value, 25, 1));
    item.bRTSPPath = static_cast<uint8_t>(bitsOf(value, 26, 2));
    // Bits already set in the entry survive. If bit 29 alone is set, the word yields 2, and an
    // entry holding 1 ends with 3; clearing a bit has to happen elsewhere.
    item.pbOptionMask |= static_cast<uint8_t>(bitsOf(value, 28, 1) | (bitsOf(value, 29, 1) << 1));
}

// --- Layout S

uint32_t packServerID(const AddrItem& item) {
    // Bits 0 to 30 are all taken, which leaves only bit 31 for a new flag. serverSpecialType has
    // three bits and so ranges from 0 to 7.
    return field(item.webServerID, 0, 16) | field(item.supportIndepLogin, 16, 1) | field(item.indepLogin, 17, 1) |
           field(item.accountRemind, 18, 1) | field(item.bSkipCGILogin, 19, 1) | field(item.bHybridDVR, 20, 1) |
           field(item.serverSpecialType, 21, 3) | field(item.bNotSupport, 24, 1) | field(item.bVornKind, 25, 1) |
           field(item.bMobileRes, 26, 1) | field(item.bVideoTimestamp, 27, 1) | field(item.bCapValid, 28, 1) |
           field(item.bNeedCompose2Field, 29, 1) | field(item.bShowTitle, 30, 1);
}

void unpackServerID(uint32_t value, AddrItem& item) {
    item.webServerID = static_cast<uint16_t>(bitsOf(value, 0, 16));
    item.supportIndepLogin = static_cast<uint8_t>(bitsOf(value, 16, 1));
    item.indepLogin = static_cast<uint8_t>(bitsOf(value, 17, 1));
    item.accountRemind = static_cast<uint8_t>(bitsOf(value, 18, 1));
    item.bSkipCGILogin = static_cast<uint8_t>(bitsOf(value, 19, 1));
    item.bHybridDVR = static_cast<uint8_t>(bitsOf(value, 20, 1));
    item.serverSpecialType = static_cast<uint8_t>(bitsOf(value, 21, 3));
    item.bNotSupport = static_cast<uint8_t>(bitsOf(value, 24, 1));
    item.bVornKind = static_cast<uint8_t>(bitsOf(value, 25, 1));
    item.bMobileRes = static_cast<uint8_t>(bitsOf(value, 26, 1));
    item.bVideoTimestamp = static_cast<uint8_t>(bitsOf(value, 27, 1));
    item.bCapValid = static_cast<uint8_t>(bitsOf(value, 28, 1));
    item.bNeedCompose2Field = static_cast<uint8_t>(bitsOf(value, 29, 1));
    item.bShowTitle = static_cast<uint8_t>(bitsOf(value, 30, 1));
}

// --- Layout P

uint32_t packPushNotify(const AddrItem& item) {
    const uint8_t format = item.videoFMT;
    // 255 must be turned into 0 before packing: masked to two bits it would become 3, which is a
    // format of its own. Of wProductShortName only the low eight bits are stored.
    return field(static_cast<uint32_t>(item.pushNotify.load()), 0, 4) | field(item.videoMode, 4, 4) |
           field(item.wProductShortName, 8, 8) | field(format == 255 ? 0 : format, 16, 2) |
           field(item.layoutSyncDevice, 18, 1);
}

void unpackPushNotify(uint32_t value, AddrItem& item) {
    item.pushNotify = static_cast<int32_t>(bitsOf(value, 0, 4));
    // Only the value 2 touches pushMethod; with other values it stays as it was.
    if (item.pushNotify == 2) item.pushMethod = 1;
    item.videoMode = static_cast<uint8_t>(bitsOf(value, 4, 4));
    item.wProductShortName = static_cast<uint16_t>(bitsOf(value, 8, 8));
    // Format 0 means none was stored and leaves videoFMT alone, while 1 and 2 are taken as they
    // are. A 3 is kept if the entry's current webServerID is a JPEG-stream one and otherwise
    // becomes 255.
    if (const uint32_t format = bitsOf(value, 16, 2)) {
        item.videoFMT = format == 3 && !server_is_jpeg_stream(item.webServerID) ? 255 : static_cast<uint8_t>(format);
    }
    item.layoutSyncDevice = static_cast<uint8_t>(bitsOf(value, 18, 1));
}

// --- Layout T

uint32_t packStatus(const AddrItem& item) {
    // Bits 3 and 12 to 15 stay 0. shareNumber is cut to 16 bits and is read back without a sign,
    // so it returns as 0 to 65535.
    return field(item.isOnline, 0, 1) | field(item.isShareOn, 1, 1) | field(item.isShareBuddyOn, 2, 1) |
           field(item.userCloudLevel, 4, 4) | field(item.cloudModel, 8, 4) |
           field(static_cast<uint32_t>(item.shareNumber.load()), 16, 16);
}

void unpackStatus(uint32_t value, AddrItem& item) {
    item.isOnline = static_cast<uint8_t>(bitsOf(value, 0, 1));
    item.isShareOn = static_cast<uint8_t>(bitsOf(value, 1, 1));
    item.isShareBuddyOn = static_cast<uint8_t>(bitsOf(value, 2, 1));
    item.userCloudLevel = static_cast<uint8_t>(bitsOf(value, 4, 4));
    item.cloudModel = static_cast<uint8_t>(bitsOf(value, 8, 4));
    item.shareNumber = static_cast<int32_t>(bitsOf(value, 16, 16));
}

// --- FIELD_FUNCEVENT, FIELD_PUSHMESSAGE, FIELD_SORTINDEX

uint32_t packFuncEvent(const AddrItem& item) { return field(item.isInitEvent, 0, 8) | field(item.eventCH, 16, 16); }

void unpackFuncEvent(uint32_t value, AddrItem& item) {
    // Decoding a 0 would overwrite eventCH with 0. A reset entry packs to 0xFFFF0000, because its
    // eventCH is 0xFFFF, and is therefore decoded normally.
    if (value == 0) return;
    item.isInitEvent = static_cast<uint8_t>(bitsOf(value, 0, 8));
    item.eventCH = bitsOf(value, 16, 16);
}

uint32_t packPushMessage(const AddrItem& item) {
    return field(item.systemNotify, 0, 8) | field(item.isSupportSystemNotify, 8, 8);
}

void unpackPushMessage(uint32_t value, AddrItem& item) {
    // Two fields that were both 0 also pack to 0, so reading them back leaves whatever the entry
    // already held.
    if (value == 0) return;
    item.systemNotify = static_cast<uint8_t>(bitsOf(value, 0, 8));
    item.isSupportSystemNotify = static_cast<uint8_t>(bitsOf(value, 8, 8));
}

uint32_t packSortIndex(const AddrItem& item) { return field(item.sortIndex, 0, 16) | field(item.groupIndex, 16, 16); }

void unpackSortIndex(uint32_t value, AddrItem& item, bool updatedDBV1035) {
    item.sortIndex = bitsOf(value, 0, 16);
    item.groupIndex = bitsOf(value, 16, 16);
    // With updatedDBV1035 false, a word of 5 gives sortIndex 5 and groupIndex 0, and groupIndex
    // then becomes 5. With it true, groupIndex stays 0.
    if (!updatedDBV1035 && item.groupIndex == 0) item.groupIndex = item.sortIndex.load();
}

// --- FIELD_PARAM

std::string packParam(const AddrItem& item) {
    std::string text;
    if (const std::string staticType = item.staticType(); !staticType.empty()) text = "static_type=" + staticType;
    // Each part after the first brings its own leading ";". Without a static type the text
    // therefore starts with ";", and unpackParam skips the empty part this creates.
    if (const std::string serverIP = item.serverIP(); !serverIP.empty()) text += ";serverip=" + serverIP;
    text += ";sharetime=" + std::to_string(item.shareTime.load());
    if (const std::string resList = item.resList(); !resList.empty()) text += ";reslist=" + resList;
    // The two encrypted texts are written as a pair or not at all. Local copies make sure that the
    // texts tested are the ones written.
    const std::string userEncrypt = item.userEncrypt(), passwordEncrypt = item.passwordEncrypt();
    if (!userEncrypt.empty() && !passwordEncrypt.empty()) text += ";useren=" + userEncrypt + ";pwden=" + passwordEncrypt;
    // These four keys are written even when empty, so reading the text back also empties them in
    // the entry. A missing serverip or reslist part leaves the entry's value unchanged.
    text += ";vfmt=" + item.chVideoFormat() + ";mfmt=" + item.chMobileFormat() + ";afmt=" + item.chAudioFormat() +
            ";mres=" + item.chMobileRes();
    return text;
}

// Takes one part at a time off the front of the text. From ";sharetime=5;vfmt=" it skips the empty
// first part, sets shareTime to 5 and empties the video format. Keys may come in any order,
// unknown ones are ignored, and the last of a repeated key wins.
void unpackParam(std::string_view text, AddrItem& item) {
    bool staticTypeSeen = false;
    while (!text.empty()) {
        const size_t end = text.find(';');
        const std::string_view part = text.substr(0, end);
        // When the last part has no ";" after it, the remaining text becomes empty and the loop
        // ends. A trailing ";" is fine too, since substr accepts a start equal to the length.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        const size_t equals = part.find('=');
        if (part.empty() || equals == std::string_view::npos) continue;
        const std::string_view key = part.substr(0, equals);
        const std::string value(part.substr(equals + 1));
        if (equalsIgnoringCase(key, "static_type")) {
            item.setStaticType(value);
            staticTypeSeen = true;
        } else if (equalsIgnoringCase(key, "serverip")) {
            item.setServerIP(value);
        } else if (equalsIgnoringCase(key, "sharetime")) {
            item.shareTime = decimalValue(value);
        } else if (equalsIgnoringCase(key, "reslist")) {
            item.setResList(value);
        } else if (equalsIgnoringCase(key, "vfmt")) {
            item.setChVideoFormat(value);
        } else if (equalsIgnoringCase(key, "mfmt")) {
            item.setChMobileFormat(value);
        } else if (equalsIgnoringCase(key, "afmt")) {
            item.setChAudioFormat(value);
        } else if (equalsIgnoringCase(key, "mres")) {
            item.setChMobileRes(value);
        } else if (equalsIgnoringCase(key, "useren")) {
            item.setUserEncrypt(value);
        } else if (equalsIgnoringCase(key, "pwden")) {
            item.setPasswordEncrypt(value);
        }
    }
    // Unlike the other keys, a missing static_type clears the entry's value, matching packParam,
    // which leaves the key out when the type is empty. An empty text gets here without entering
    // the loop and clears it as well.
    if (!staticTypeSeen) item.setStaticType("");
}

}  // namespace app
