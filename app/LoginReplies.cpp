/*
 * Fetches a device's login, capability and machine replies through session_ and maps each reply
 * record onto the fields of its address book entry. The read methods send the request, sort out
 * failures and hand the filled record to the matching parse method, which returns whether a value
 * worth saving changed; the store() helper raises that mark. The parsers share the entry as their
 * state: webServerID, isDVRServer and supportStreamPath left by the login steer how the capability
 * and machine replies are read. Small text helpers turn hexadecimal lists, product names and
 * format names into bits and codes.
 */
#include "app/LoginReplies.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "app/AddrItem.h"
#include "app/AddressBookStore.h"
#include "app/DeviceSession.h"
#include "compat/Clock.h"
#include "compat/Log.h"
#include "compat/helpers.h"
#include "device/CGIParseUtil.h"
#include "device/CGIQueryUtil.h"

using namespace ZKV;

namespace {

constexpr auto kPoll = std::chrono::seconds(1);
// Polls of the waits on other parts of the program (timeline searches, cloud synchronisation).
// A flag that never clears fails the login after this many seconds instead of hanging it.
constexpr int kWaitPolls = 60;

// Guards gDownloadEvent, which the login writes and which may be read from another thread at the
// same time.
std::mutex gDownloadEventLock;
std::string gDownloadEvent;

using device::query::field;

// The test for an empty word matters: find() reports an empty word at position 0, so an unfilled
// entry of the name lists would otherwise match each device.
bool contains(std::string_view text, std::string_view word) { return !word.empty() && text.find(word) != text.npos; }

// Writes `value` when it differs and raises the change mark.
template <class T, class V>
void store(std::atomic<T>& field, V value, bool& changed) {
    // The value is narrowed to the field's type before the comparison. Compared in its wider form,
    // 256 for an 8-bit field would differ from the stored 0 at each login and ask for a save again
    // and again.
    const T v = static_cast<T>(value);
    if (field.load() != v) {
        field = v;
        changed = true;
    }
}

// Numbers of a comma-separated hexadecimal list ("0x12,ff,0,3"); a piece that is not a number
// ends the list.
std::vector<uint32_t> hexNumbers(std::string_view text) {
    // An empty piece also ends the list, so "12,,3" gives only 0x12. Callers must check or pad the
    // size before they index the result.
    std::vector<uint32_t> out;
    for (std::string_view piece : device::splitAll(text, ',')) {
        std::string token(piece);
        token.erase(std::remove_if(token.begin(), token.end(), [](unsigned char c) { return std::isspace(c); }),
                    token.end());
        char* stop = nullptr;
        // Base 16 accepts a piece with or without the "0x" prefix: "0x12" and "12" both give 18.
        const unsigned long v = std::strtoul(token.c_str(), &stop, 16);
        if (token.empty() || !stop || *stop != '\0') break;
        out.push_back(static_cast<uint32_t>(v));
    }
    return out;
}

// Null gives an empty list, and empty pieces are dropped rather than ending the list as in
// hexNumbers: "a,,b" gives "a" and "b".
std::vector<std::string> commaWords(const char* text) {
    std::vector<std::string> words;
    for (std::string_view piece : device::splitAll(text ? text : "", ','))
        if (!piece.empty()) words.emplace_back(piece);
    return words;
}

void resetLoginRecord(_tagZKV_LOGINCGI& r) {
    // The heap texts go first, because assigning a blank record would lose the pointers to them.
    freeLoginRecord(&r);
    r = _tagZKV_LOGINCGI{};
    // 3 stands for "no default named"; 0 cannot, since 0 and 1 are real stream choices that
    // parseLoginCGIData adopts.
    r.defaultMultiStream = 3;
    r.defaultSingleStream = 3;
}

}  // namespace

// Returns a copy made under the lock, so the caller's text does not change when a later login
// stores another.
std::string mobileDownloadEvent() {
    std::lock_guard guard(gDownloadEventLock);
    return gDownloadEvent;
}

void setMobileDownloadEvent(const std::string& text) {
    std::lock_guard guard(gDownloadEventLock);
    // Keeps at most the first 127 characters.
    gDownloadEvent = text.substr(0, 127);
}

namespace app {

const LoginNameLists& loginNameLists() {
    // Customer and model names are catalogue data the device interface does not publish: fill
    // them here as they become known. Until then no device is marked or refused by name.
    static const LoginNameLists lists;
    return lists;
}

// Joins the low bytes of the first four numbers into one 32-bit value, first number on top, and
// tests one bit. "0,4,80,0" gives 0x00048000, so bits 15 and 18 are set. Null, a bit outside 0 to
// 31, or fewer than four numbers reads as not set.
bool newCapabilityBit(const char* newCapabilities, int bit) {
    if (!newCapabilities || bit < 0 || bit > 31) return false;
    const std::vector<uint32_t> n = hexNumbers(newCapabilities);
    if (n.size() < 4) return false;
    const uint32_t v = (n[0] & 0xFF) << 24 | (n[1] & 0xFF) << 16 | (n[2] & 0xFF) << 8 | (n[3] & 0xFF);
    return (v >> bit) & 1u;
}

// Returns 1 for a customer name, -64 for a refused one and 0 otherwise. The customer suffixes are
// tested first, so a name that matches both a customer and a refused suffix is accepted. At most
// 64 characters are looked at, which also bounds the read when the field has no terminator.
int checkOEMName(const char* oemName, const LoginNameLists& lists) {
    if (!oemName || !*oemName) return 0;
    const std::string_view name(oemName, strnlen(oemName, 64));
    for (const auto& suffix : lists.customerSuffixes)
        if (contains(name, suffix)) return 1;
    if (contains(name, lists.refusedSuffix)) return -64;
    if (contains(name, lists.refusedSuffix2)) {
        bool exempt = false;
        // An exempt model lifts only the second refused suffix; the first one refuses whatever the
        // model.
        for (const auto& model : lists.exemptModels) exempt = exempt || contains(name, model);
        if (!exempt) return -64;
    }
    return 0;
}

// Packs the words found in the short name into flags. Bit 64 counts only together with
// "v_dep_osd": "v_dep_osd v_only_vloss v_multistream" gives 4 + 64 + 32 = 100, while
// "v_only_vloss" alone gives 0.
uint16_t productShortNameBits(const char* shortName, const LoginNameLists& lists) {
    if (!shortName) return 0;
    const std::string_view s(shortName, strnlen(shortName, 128));
    uint16_t bits = 0;
    if (contains(s, "v_indep")) bits |= 1;
    if (contains(s, "v_full_indep")) bits |= 2;
    if (contains(s, "v_dep_osd")) {
        bits |= 4;
        if (contains(s, "v_only_vloss")) bits |= 64;
    }
    if (contains(s, "v_dep_no_osd")) bits |= 8;
    if (contains(s, lists.singleStreamWord)) bits |= 16;
    if (contains(s, "v_multistream")) bits |= 32;
    if (contains(s, "v_no_boardline")) bits |= 128;
    return bits;
}

// Gives 1 for H.264, 2 for MPEG-4 and 3 for JPEG, the codes videoFMT holds. An unknown or empty
// text counts as H.264.
uint8_t videoFormatFromText(const std::string& format) {
    const std::string_view f(format);
    if (device::equalsNoCase(f, "h.264") || device::equalsNoCase(f, "h264")) return 1;
    if (device::equalsNoCase(f, "jpeg") || device::equalsNoCase(f, "mjpg") || device::equalsNoCase(f, "mjpeg")) return 3;
    if (device::equalsNoCase(f, "mpeg4") || device::equalsNoCase(f, "m.peg4")) return 2;
    return 1;
}

}  // namespace app

// --- Login

int LoginReplies::readLoginCGI(const AddrItemPtr& item, bool waitPlayEnd, bool* saveFlag, _tagZKV_LOGINCGI* retData) {
    // Returns 1 on success, -21 when the login worked but the device is not supported, -10 without
    // an entry, and other negative codes for failures. On 1 and on -21 a caller that passed
    // retData owns the record's heap texts; on a failure only bNotFoundPage is written to it.
    if (!item) return -10;
    AddrItem& e = *item;
    if (waitPlayEnd && e.deviceKind != 0 && e.connectMethod == 3 && e.cloudPBTConnecting == 1) {
        e.noCloseNATTofPBT = 1;
        int polls = 0;
        while (host_.timelineSearchRefCnt() > 0) {
            // Sixty one-second sleeps are allowed; the 61st look that still finds a search running
            // gives up with -1, before a request is sent.
            if (++polls > kWaitPolls) {
                vm_log_warning("??? readLoginCGI: timeline searches still hold the tunnel; login given up");
                return -1;
            }
            compat::sleepFor(kPoll);
        }
    }

    _tagZKV_LOGINCGI r{};
    resetLoginRecord(r);
    auto takeCallerFlags = [&] {
        // Carries over only the two connection flags, with bNattMethodOne winning when both are
        // set. It is a lambda because each reset of the record wipes them, so it must run again
        // before the second request.
        if (!retData) return;
        if (retData->bNattMethodOne == 1) r.bNattMethodOne = 1;
        else if (retData->bDirectLogin == 1) r.bDirectLogin = 1;
    };
    takeCallerFlags();
    int result = session_.normalCGIRequest(0, 0, item, nullptr, &r);
    if (retData) retData->bNotFoundPage = r.bNotFoundPage;

    if (result == -2) {
        // Kinds 0 and 3 end here with -2; for the others the cloud service is asked and the login
        // may be tried once more.
        if (e.deviceKind == 0 || e.deviceKind == 3) {
            freeLoginRecord(&r);
            return -2;
        }
        // A cloud entry: the cloud service says whether the device is still the account's.
        auto waitSync = [&] {
            for (int polls = 0; host_.cloudSyncProcess(); ++polls) {
                if (polls >= kWaitPolls) return false;
                compat::sleepFor(kPoll);
            }
            return true;
        };
        // The first wait lets a synchronisation already under way finish, so that the verdict read
        // below belongs to the question asked here. If either wait runs out, the verdict counts as
        // -2.
        bool settled = waitSync();
        if (settled) {
            host_.askCloudAboutEntry(item);
            settled = waitSync();
        }
        const int verdict = settled ? host_.cloudCgiRetValue() : -2;
        // Only a verdict of 0 leads to the retry. -15 becomes -38, -16 becomes -39 for kind 2
        // alone, and the rest ends as -2.
        if (verdict != 0) {
            freeLoginRecord(&r);
            if (verdict == -15) return -38;
            if (verdict == -16 && e.deviceKind == 2) return -39;
            return -2;
        }
        // The first attempt may have left texts in the record; they are freed before the record is
        // filled again.
        resetLoginRecord(r);
        takeCallerFlags();
        result = session_.normalCGIRequest(0, 0, item, nullptr, &r);
        if (retData) retData->bNotFoundPage = r.bNotFoundPage;
    }
    if (result == -64) {
        e.permissionStatus = 0;
        freeLoginRecord(&r);
        return -64;
    }
    if (result != 1) {
        freeLoginRecord(&r);
        return result;
    }
    e.permissionStatus = 1;

    // Must run before parseLoginCGIData, which reads bOEMDevice to decide on analytics and
    // scenario support. A refused name takes back the permissionStatus granted just above,
    // although the device itself accepted the login.
    switch (app::checkOEMName(r.chOEMName, nameLists)) {
    case 1: e.bOEMDevice = true; break;
    case -64:
        e.permissionStatus = 0;
        freeLoginRecord(&r);
        return -64;
    default: break;
    }

    const bool changed = parseLoginCGIData(item, &r, saveFlag);
    const bool notSupported = server_not_supported(e.webServerID) || r.bMobileNotSupport == 1;
    if (retData) {
        *retData = r;  // the caller now owns the heap texts
    } else {
        // Without a caller's record these values would be lost when the record is freed, so they
        // are copied to the entry first.
        e.pushMethod = r.bPushVideoDirect;
        e.bRecordStreamSupport = r.bRecordStreamSupport;
        if (r.chDownloadEvent[0]) setMobileDownloadEvent(std::string(field(r.chDownloadEvent)));
        e.bDownloadMethod = r.downloadMethod;
        freeLoginRecord(&r);
    }
    if (saveFlag) {
        // saveFlag works both ways. Passed in as false, it comes back telling the caller whether
        // to save; passed in as true, it stays true and a change is posted for saving here.
        if (!*saveFlag) *saveFlag = changed;
        else if (changed) host_.postSaveLoginCGIDB(item);
    }
    return notSupported ? -21 : 1;
}

// Applies the numbered steps in order, and later steps rely on earlier ones: the family id and the
// device class decide channels, stream paths and support flags. Returns true when a stored value
// changed. Fields assigned directly instead of through store(), such as userLevelID, do not count
// as a change. *saveFlag is only read.
bool LoginReplies::parseLoginCGIData(const AddrItemPtr& item, _tagZKV_LOGINCGI* retData, bool* saveFlag) {
    if (!item || !retData) return false;
    AddrItem& e = *item;
    _tagZKV_LOGINCGI& R = *retData;
    bool changed = false;

    // 1. Level and family.
    e.userLevelID = static_cast<uint8_t>(R.wUserLevel & 0xFF);
    bool idChanged = false;
    if (R.wWebServerID != 0 && R.wWebServerID != e.webServerID) {
        e.webServerID = R.wWebServerID;
        changed = idChanged = true;
    }
    const uint16_t id = e.webServerID;

    // 2. MAC address and the skip-login candidate.
    bool candidate = false;
    const std::string mac(field(R.chMacAddress).substr(0, 31));
    if (!mac.empty()) {
        const std::string stored = e.macAddress();
        // Both sides are cut to 31 characters, so a longer stored address does not look new at
        // each login. An unchanged address makes the entry a candidate; a new one does so only if
        // the caller did not pass *saveFlag as true.
        if (mac != stored.substr(0, 31)) {
            e.setMacAddress(mac);
            changed = true;
            candidate = !(saveFlag && *saveFlag);
        } else {
            candidate = true;
        }
    } else {
        if (!e.macAddress().empty()) {
            e.setMacAddress("");
            changed = true;
        }
        candidate = false;
    }

    // 3.-6. Hybrid, OEM-specific types, product family.
    store(e.bHybridDVR, R.bHybridDVR, changed);
    const std::string_view oem = field(R.chOEMName);
    uint8_t special = 0;
    if (!oem.empty() && oem == nameLists.specialType1) special = 1;
    else if (!oem.empty() && oem == nameLists.specialType2) special = 2;
    store(e.serverSpecialType, special, changed);
    bool forbidden = R.bForbidden8MHQ == 1;
    for (const auto& name : nameLists.forbidden8MHQNames) forbidden = forbidden || (!oem.empty() && oem == name);
    // The mark is only set here; a later reply without it does not clear it.
    if (forbidden) e.setForbidden8MHQ(true);
    const std::string_view productID = field(R.chProductID);
    store(e.bVornKind, !productID.empty() && productID == nameLists.vornProductID ? 1 : 0, changed);

    // 7. Multi-login class.
    const std::string_view shortName = field(R.chProductShortName);
    // 1 goes to JPEG and unsupported devices, 2 to devices that are not recorders and to recorders
    // matched by family or short name. 0 remains for the other recorders.
    uint8_t cls = 0;
    if (server_is_jpeg_stream(id) || server_not_supported(id) || R.bMobileNotSupport) {
        cls = 1;
        candidate = false;
    } else {
        // A device with its own logo path gives up the skip-login candidacy, even when its address
        // is unchanged.
        if (R.chLogoPath[0]) candidate = false;
        if (e.isDVRServer == 1) {
            if (id == 98 || server_multi_login(id) || server_login_mode2(id) || server_family(id) == 4) cls = 2;
            else if (id >= 83 && (contains(shortName, "v_indep") || contains(shortName, "v_full_indep"))) cls = 2;
        } else {
            cls = 2;
        }
    }
    store(e.bSupportMultiLogin, cls, changed);

    // 8. Device class.
    if (server_is_jpeg_stream(id)) {
        store(e.isDVRServer, server_is_jpeg_dvr(id), changed);
        store(e.videoFMT, 3, changed);
        store(e.avOption, 1, changed);
        store(e.isAudioSupport, 0, changed);
        e.userLevelID = 0;
        store(e.wProductShortName, 0, changed);
    } else {
        // Families from 83 up are classed by the reply's own recorder flag, older ones by the
        // family table. This has to come before the short name bits, which are kept for recorders
        // only.
        store(e.isDVRServer, id >= 83 ? R.bRecorder : server_is_dvr(id), changed);
        if (R.videoFmt >= 1 && R.videoFmt <= 3) store(e.videoFMT, R.videoFmt, changed);
        const uint16_t bits =
            e.isDVRServer == 1 && !shortName.empty() ? app::productShortNameBits(R.chProductShortName, nameLists) : 0;
        store(e.wProductShortName, bits, changed);
    }

    // 9. Video channels.
    if (R.wVideoInputs != 0) store(e.videoSupportCH, R.wVideoInputs & 0xFF, changed);
    else if (e.isDVRServer == 1 && e.videoSupportCH <= 1) store(e.videoSupportCH, server_video_channels(id), changed);

    // 10. Audio channels.
    // A recorder reporting no audio inputs has its family's count; comparing with that count
    // keeps a repeated login of such a recorder from asking for a save every time.
    uint8_t audioInputs = static_cast<uint8_t>(R.wAudioInputs & 0xFF);
    if (audioInputs == 0 && e.isDVRServer == 1) audioInputs = static_cast<uint8_t>(server_audio_channels(id));
    if (audioInputs != e.audioSupportCH) {
        // A camera that had no audio channel and now reports one moves from avOption 1 to 3. Here
        // audioInputs cannot be 0, since it differs from the stored 0.
        if (e.audioSupportCH == 0 && e.isDVRServer != 1 && e.avOption == 1) e.avOption = 3;
        e.audioSupportCH = audioInputs;
        changed = true;
    }
    if (e.audioSupportCH > 0) {
        // An active channel beyond the new count falls back to the first: with channel 3 active
        // and only 2 left, it becomes 1.
        if (e.audioActiveCH > e.audioSupportCH) store(e.audioActiveCH, 1, changed);
    } else {
        // This reply only switches audio off; the capability and machine replies can switch it on.
        store(e.isAudioSupport, 0, changed);
    }

    // 11.
    store(e.supportAudioMute, R.bAudioMute, changed);
    e.bPushNotifyMaxCH = R.pushNotifyMaxCH;

    // 12. Stream paths.
    bool skipIdItem = false;
    // supportStreamPath ends as 2 when the reply reports record path support, as 1 for family 98
    // without it, and as 0 for the rest. A streamPath of 3 means that no path is chosen, so it is
    // replaced once paths are supported.
    if (R.bRecordPathSupport == 1) {
        if (e.supportStreamPath != 2) {
            e.supportStreamPath = 2;
            changed = true;
            if (id == 98) {
                store(e.resolution, 7, changed);
                store(e.streamPath, 1, changed);
            }
        }
        if (id == 98) {
            if (idChanged) {
                store(e.streamPath, 1, changed);
                store(e.resolution, 7, changed);
            } else {
                // With an unchanged family, a stored choice that is still valid survives the
                // login; only path 3 and resolutions other than 4 and 7 are replaced.
                if (e.streamPath == 3) store(e.streamPath, 1, changed);
                if (e.resolution != 7 && e.resolution != 4) store(e.resolution, 7, changed);
                skipIdItem = true;
            }
        } else if (R.bMultiStreamKnown == 1) {
            if (e.streamPath == 3) store(e.streamPath, R.defaultSingleStream == 3 ? 0 : R.defaultSingleStream, changed);
        } else if (e.streamPath == 3 || e.streamPath == 1) {
            store(e.streamPath, 0, changed);
        }
    } else if (id == 98) {
        store(e.supportStreamPath, 1, changed);
        if (e.streamPath == 3 || e.streamPath == 1) store(e.streamPath, 0, changed);
        if (e.resolution != 4 && e.resolution != 7) store(e.resolution, 4, changed);
    } else if (e.supportStreamPath != 0) {
        store(e.supportStreamPath, 0, changed);
        store(e.streamPath, 3, changed);
    }
    // The device's own defaults are adopted only when the family id changed, so a repeated login
    // does not overwrite the stored choice. They come after the block above and override it: a
    // default single stream of 0 replaces the path 1 just set for family 98.
    if (idChanged && !skipIdItem) {
        if (R.bMultiStreamKnown == 1) {
            store(e.hybridLikeNVRStreamPath, 1, changed);
            if (R.defaultMultiStream == 0) store(e.resolution, 4, changed);
            else if (R.defaultMultiStream == 1) store(e.resolution, 7, changed);
            if (R.defaultSingleStream != 3) store(e.streamPath, R.defaultSingleStream, changed);
        } else {
            store(e.hybridLikeNVRStreamPath, 0, changed);
        }
    }

    // 13. Hybrid recorders.
    if (e.bHybridDVR == 1) {
        // Acts only when the reply and the stored hybridLikeNVRStreamPath disagree, so the stream
        // path is reset once at the switch and not at each login.
        if (R.bMultiStreamKnown == 1 && e.hybridLikeNVRStreamPath == 0) {
            store(e.hybridLikeNVRStreamPath, 1, changed);
            store(e.streamPath, R.defaultSingleStream, changed);
        } else if (R.bMultiStreamKnown == 0 && e.hybridLikeNVRStreamPath == 1) {
            store(e.hybridLikeNVRStreamPath, 0, changed);
            if (e.streamPath == 1) store(e.streamPath, 0, changed);
        }
    }

    // 14. Level text.
    const std::string level(field(R.chUserLevel));
    if (!level.empty()) {
        // A new level text is stored without raising the change mark, so it does not ask for a
        // save by itself.
        if (level != e.userLevelStr()) e.setUserLevelStr(level);
    } else {
        e.setUserLevelStr("");
    }

    // 15. Channel-by-channel login.
    const bool multistream = contains(shortName, "v_multistream");
    if (server_multi_login(id) ||
        (multistream && (contains(shortName, "v_dep_osd") || contains(shortName, "v_dep_no_osd")))) {
        // indepLogin is switched on only at the moment support appears; later logins leave its
        // stored value alone.
        if (e.supportIndepLogin == 0) {
            store(e.supportIndepLogin, 1, changed);
            if (multistream) store(e.indepLogin, 1, changed);
        }
    } else if (e.supportIndepLogin == 1) {
        store(e.supportIndepLogin, 0, changed);
        store(e.indepLogin, 0, changed);
    }

    // 16.
    const std::string_view properties = field(R.chPropertiesOption);
    store(e.resIndependent, contains(properties, "resolution_independent") ? 1 : 0, changed);

    // 17. Capability bits.
    bool push = false, statusPush = false, analytics = false;
    const std::string_view capability = field(R.chCapability);
    if (!capability.empty()) {
        std::vector<uint32_t> n = hexNumbers(capability);
        // A short or broken list is padded with zeros, so the missing numbers read as "not
        // supported". "0,0,0,a0" sets bits 7 and 5 of the last number: push and, unless the device
        // is an OEM one, analytics.
        n.resize(4, 0);
        push = n[3] & (1u << 7);
        statusPush = (n[1] & (1u << 7)) || (n[2] & (1u << 15)) || (n[3] & (1u << 23));
        analytics = (n[3] & (1u << 5)) && !e.bOEMDevice;
    } else if (!properties.empty()) {
        // The property words count only when the capability list is empty; a list full of zeros
        // still overrules them.
        push = contains(properties, "push_notify");
        statusPush = contains(properties, "alert_msg");
        analytics = contains(properties, "ivs") && !e.bOEMDevice;
    }

    // 18. Scenario and arm support.
    e.supportScenario = app::newCapabilityBit(R.pNewCapabilities, 15) && !e.bOEMDevice ? 1 : 0;
    const bool arm = app::newCapabilityBit(R.pNewCapabilities, 18);

    // 19.-20. Push and status notices, analytics.
    R.bSpare16 = push ? 1 : 0;
    // Losing push support turns settings 1 and 2 off, but gaining it does not turn notices on.
    if (!push && (e.pushNotify == 1 || e.pushNotify == 2)) store(e.pushNotify, 0, changed);
    if (e.isSupportSystemNotify == 1 && !statusPush) store(e.isSupportSystemNotify, 0, changed);
    else if (e.isSupportSystemNotify == 0 && statusPush) store(e.isSupportSystemNotify, 1, changed);
    if (e.ivsSupport == 1 && !analytics) store(e.ivsSupport, 0, changed);
    else if (e.ivsSupport == 0 && analytics) store(e.ivsSupport, 1, changed);

    // 21. Arm.
    const bool armAllowed = arm && e.userLevelID == 0;
    // Arm needs both the capability bit and user level 0, so a login with another level withdraws
    // it. The table reload is asked for only when the support flips.
    if (e.supportArm == 1 && !armAllowed) {
        store(e.supportArm, 0, changed);
        host_.setBNeedReloadTable();
    } else if (e.supportArm == 0 && armAllowed) {
        store(e.supportArm, 1, changed);
        host_.setBNeedReloadTable();
        const int32_t viewState = host_.iViewState();
        // In view states 2 and 3 the arm value is not fetched; the support flag is stored all the
        // same.
        if (viewState != 2 && viewState != 3) host_.getAarmValueThread(item);
    }

    // 22.-27.
    store(e.bNotSupport, server_not_supported(id) || R.bMobileNotSupport ? 1 : 0, changed);
    store(e.bFrameCtrlFlag, R.bRateControlChange, changed);
    e.ipcamNoSDCard = R.bNoSDCard;
    // The stored value is the reply's plus one: 1 gives 2 and 0 gives 1. Another reply value
    // leaves the field as it was.
    if (R.bRTSPPath == 1) store(e.bRTSPPath, 2, changed);
    else if (R.bRTSPPath == 0) store(e.bRTSPPath, 1, changed);
    // Stored this late because the address, the class and the logo path can each veto the
    // candidacy.
    store(e.bSkipCGILogin, candidate ? 1 : 0, changed);
    store(e.supportRTSPPB, R.bRTSPPlayback, changed);
    store(e.bWiFiNVR, R.bWiFiNVR, changed);
    store(e.profileMode, R.appProfileMode, changed);
    e.downloadSizeValid = R.bBuild20190919;
    e.ptzCGIValid = R.bBuild20190101;
    e.bRuleTextHandle = R.bBuild20190101b;
    e.bEncryptAuth = R.bEncryptAuth;
    e.supportAIFunc = R.bAISupport;

    // 28. Event types of the analytics.
    e.setEventTypeArr({});
    // The list was emptied just above, so a device without AI support, or one that names no types,
    // ends with none.
    if (e.supportAIFunc == 1 && R.pEventTypes) e.setEventTypeArr(commaWords(R.pEventTypes));
    return changed;
}

// --- Capability

int LoginReplies::readCapabilityCGI(const AddrItemPtr& item, _tagZKV_Capability* cap, bool* saveFlag) {
    // Fetches the capability record and applies it if it is valid. Otherwise the capability fields
    // are wiped and a save is asked for, and the request's result is still returned, so a 1 does
    // not prove that the record was usable.
    if (!item || !cap) return -10;
    AddrItem& e = *item;
    // Family 98 and hybrid devices are asked with a count of 0 instead of the stored channel
    // count.
    int32_t channels = e.webServerID == 98 || e.bHybridDVR == 1 ? 0 : e.videoSupportCH.load();
    const int result = session_.normalCGIRequest(10, 0, item, &channels, cap);
    if (result == 1 && cap->bValid == 1) {
        const bool changed = parseCapabilityCGI(e, *cap);
        if (saveFlag) *saveFlag = changed;
        return result;
    }
    e.bCapValid = 0;
    e.supportProfile = 0;
    e.profileMode = 0;
    e.profileIndex = 3;
    e.resolution = 0;
    e.bVideoTimestamp = 0;
    e.setChVideoFormat("");
    e.setChMobileFormat("");
    e.setChAudioFormat("");
    e.setChMobileRes("");
    if (!e.deviceName().empty()) e.setDeviceName("");
    if (saveFlag) *saveFlag = true;
    return result;
}

// Applies a valid capability record and returns whether a stored value changed. The family id is
// settled first, since the resolution and the channel count depend on it, and supportStreamPath
// must already hold what the login found.
bool parseCapabilityCGI(AddrItem& e, const _tagZKV_Capability& C) {
    bool changed = false;
    store(e.bCapValid, 1, changed);

    const std::string name(field(C.chDeviceName));
    const std::string stored = e.deviceName();
    if (!name.empty()) {
        // Names that differ only in case count as equal, so "Cam1" against "CAM1" causes neither a
        // write nor a save.
        if (!device::equalsNoCase(name, stored)) {
            e.setDeviceName(name);
            changed = true;
        }
    } else if (!stored.empty()) {
        e.setDeviceName("");
        changed = true;
    }

    // A product the reply leaves out (0) or the catalogue cannot place (65534) does not take
    // family 98 away from a recorder whose login named it; the login reply's own minor id
    // follows the same rule.
    if (!(e.webServerID == 98 && (C.wProductID == 0 || C.wProductID == 65534)))
        store(e.webServerID, C.wProductID, changed);
    const uint16_t id = e.webServerID;
    if (id == 98 && e.supportStreamPath == 0) store(e.supportStreamPath, 1, changed);
    if (C.resolutionClass != 0) store(e.videoMode, C.resolutionClass, changed);

    // Profiles.
    auto resetProfileIndex = [&] { store(e.profileIndex, e.profileMode == 1 ? 1 : 3, changed); };
    // When profile support flips, the index starts again at 1 in profileMode 1 and at 3 otherwise.
    // The same happens to an index outside the reported profiles: index 3 with 2 profiles becomes
    // 1 in profileMode 1.
    if (e.supportProfile != C.bProfile) {
        e.supportProfile = C.bProfile;
        resetProfileIndex();
    } else if (e.supportProfile == 1 && (e.profileIndex == 0 || e.profileIndex > C.profile.iCount)) {
        resetProfileIndex();
    }

    store(e.isDVRServer, C.bRecorder, changed);

    // Resolution.
    const bool recorder = e.isDVRServer == 1;
    // A resolution list is kept only for devices that are neither recorders nor profile devices,
    // so one left from an earlier class is cleared.
    if (recorder || e.supportProfile == 1) {
        if (!e.resList().empty()) {
            e.setResList("");
            changed = true;
        }
    }
    const std::string list(field(C.chResolutionList));
    if (recorder) {
        if (C.bMobileResolution == 1 || id == 98) {
            // Fills in a resolution only where none is set. Family 98 gets 7 with record path
            // support and 4 without; other recorders get 7.
            if (e.resolution == 0) store(e.resolution, id == 98 ? (e.supportStreamPath == 2 ? 7 : 4) : 7, changed);
        } else if (e.resolution != 0) {
            store(e.resolution, 0, changed);
        }
    } else if (e.supportProfile != 1 && !list.empty()) {
        if (list != e.resList()) {
            e.setResList(list);
            changed = true;
        }
        // A stored resolution that the new list lacks drops to 0, and the next step picks a
        // replacement: 7 if the list has VGA, else 9 if it has D1, else it stays 0.
        if (!resolution_list_contains(e.resolution, list.c_str())) store(e.resolution, 0, changed);
        if (e.resolution == 0) {
            if (device::containsNoCase(list, "vga")) store(e.resolution, 7, changed);
            else if (device::containsNoCase(list, "d1")) store(e.resolution, 9, changed);
        }
    }

    // Channels and audio.
    if (C.videoInputs != 0) store(e.videoSupportCH, C.videoInputs, changed);
    // A recorder that still shows fewer than two channels takes the count of its family.
    if (recorder && e.videoSupportCH < 2) store(e.videoSupportCH, server_video_channels(id), changed);
    if (C.audioInputs != 0) store(e.audioSupportCH, C.audioInputs, changed);
    if (e.audioSupportCH == 0) {
        store(e.isAudioSupport, 0, changed);
        store(e.avOption, 1, changed);
    } else if (e.isAudioSupport == 0) {
        store(e.isAudioSupport, 1, changed);
    }

    // Formats.
    auto text = [&](std::string current, std::string_view value, auto setter) {
        // An empty value counts as a difference too, so a format the reply leaves out is cleared
        // on the entry.
        if (current != value) {
            (e.*setter)(value);
            changed = true;
        }
    };
    text(e.chVideoFormat(), field(C.chVideoFormat), &AddrItem::setChVideoFormat);
    text(e.chMobileFormat(), field(C.chMobileFormat), &AddrItem::setChMobileFormat);
    text(e.chAudioFormat(), field(C.chAudioFormat), &AddrItem::setChAudioFormat);
    text(e.chMobileRes(), field(C.chMobileRes), &AddrItem::setChMobileRes);
    const std::string mobile = e.chMobileFormat();
    // An empty mobile format must not reach videoFormatFromText, which would answer H.264 and
    // overwrite the known format.
    if (!mobile.empty()) store(e.videoFMT, app::videoFormatFromText(mobile), changed);

    store(e.bMobileRes, C.bMobileResolution, changed);
    store(e.bVideoTimestamp, C.bTimestamp, changed);
    return changed;
}

// --- Machine

int LoginReplies::readMachineCGI(const AddrItemPtr& item, bool* saveFlag, const AddrItemPtr& secondObj,
                                 bool* secondFlag) {
    if (!item) return -10;
    _tagZKV_MACHINECGI m{};
    const int result = session_.normalCGIRequest(1, 13, item, nullptr, &m);
    // Parsed even after a failed request, because the audio and compose flags are then still
    // derived from what the entry and its family say.
    const bool changed = parseMachineCGI(*item, result, &m);
    if (saveFlag) *saveFlag = changed;
    if (secondObj) {
        // One request serves both entries; each gets its own change mark.
        const bool secondChanged = parseMachineCGI(*secondObj, result, &m);
        if (secondFlag) *secondFlag = secondChanged;
    }
    return result;
}

// getFlag is the request's result, and only 1 lets the reply's counts and formats through. The
// record is not const because bDefaultMatch is corrected in it before it is stored as
// bNeedCompose2Field.
bool parseMachineCGI(AddrItem& e, int getFlag, _tagZKV_MACHINECGI* M) {
    if (!M) return false;
    bool changed = false;
    const uint16_t id = e.webServerID;
    if (getFlag == 1) {
        if (M->defaultFormat == 1 && M->bDefaultMatch == 1 && e.isDVRServer == 1) M->bDefaultMatch = 0;
        // A reply without an input count keeps the known count: a device has at least one channel.
        if (M->videoInputs != 0) store(e.videoSupportCH, M->videoInputs, changed);
        if (M->defaultFormat >= 1 && M->defaultFormat <= 3) store(e.videoFMT, M->defaultFormat, changed);
        // 255 means that the format is still unknown. The lowest set bit of the mask then decides:
        // a mask of 6 (bits 2 and 4) gives format 2.
        if (e.videoFMT == 255 && M->videoFormats != 0) {
            const uint8_t fmt = (M->videoFormats & 1) ? 1 : (M->videoFormats & 2) ? 2 : (M->videoFormats & 4) ? 3 : 255;
            if (fmt != 255) store(e.videoFMT, fmt, changed);
        }
        // Unlike the video count, an audio count of 0 is taken as it is, since a device may have
        // no audio.
        store(e.audioSupportCH, M->audioInputs, changed);
        if (id > 82) store(e.videoMode, M->resolutionClass, changed);
    } else if (id == 35 && e.videoFMT == 2) {
        M->bDefaultMatch = 1;
    }
    // One sign of audio is enough: the family table, the stored count or the reply. Only when all
    // three are missing is audio switched off and avOption 3 taken back to 1.
    if (server_has_audio(id) || e.audioSupportCH != 0 || M->audioInputs != 0) {
        store(e.isAudioSupport, 1, changed);
    } else {
        store(e.isAudioSupport, 0, changed);
        if (e.avOption == 3) store(e.avOption, 1, changed);
    }
    store(e.bNeedCompose2Field, M->bDefaultMatch, changed);
    return changed;
}

// The parameter named store hides the store() helper inside this body.
void saveLoginCGIDB(AddressBookStore& store, AddrItem& item) { store.writeAddrItremDB(item, 0); }
