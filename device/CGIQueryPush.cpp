// Push registration: the phone's token, tone and name handed to a device (categories 5, 6,
// 11, 12 and 24), directly or through the device's relay program SMSServer.cgi.
#include <ctime>

#include "compat/Log.h"
#include "compat/helpers.h"
#include "device/CGIQueries.h"
#include "device/CGIQueryUtil.h"
#include "device/CGIRequest.h"

namespace device {
namespace {

using namespace query;
using ZKV::_tagZKV_CGIInfo;

// Refusal code, against 1 for a query to send. Go by it and not by the texts: path can already be
// filled in when a builder refuses.
constexpr int kNoRequest = -5;
// Both limits count the inner text before Base64. A relayed text of 511 characters therefore
// travels as 684 characters after "data=".
constexpr size_t kNotifyInnerLimit = 511;
constexpr size_t kConnectInnerLimit = 255;

const char* levelFolder(uint8_t userLevelID) {
    return userLevelID == 2 ? "user" : userLevelID == 1 ? "power" : "supervisor";
}

// The relay carries the whole inner request in standard Base64.
int finishInner(const _tagZKV_CGIInfo& info, const std::string& inner, size_t limit, std::string& q) {
    if (inner.size() > limit) {
        // Cut short it would lose its application and time parts: send nothing.
        vm_log_warning("??? push registration of %zu characters is longer than %zu", inner.size(), limit);
        return kNoRequest;
    }
    // A nonzero method sends the inner text as the device's own query. Method 0 wraps it, and the
    // builders have then put the target program's path in front of it.
    if (info.parameter.notify_info.method != 0) {
        q = inner;
        return 1;
    }
    std::string encoded = base64Encode(inner);
    if (encoded.empty()) return kNoRequest;
    q = "action=redirect&data=" + encoded;
    return 1;
}

// Category 5: notifications on or off, or the badge reset.
int notifySwitch(const _tagZKV_CGIInfo& info, const QueryEnvironment& env, std::string& path, std::string& q) {
    const auto& n = info.parameter.notify_info;
    const bool relay = n.method == 0;
    path = fmt("/cgi-bin/%s/%s.cgi?", levelFolder(n.userLevelID), relay ? "SMSServer" : "Notify");
    // The outer path names SMSServer.cgi for a relay, so the real target has to travel inside the
    // encoded text. Directly, path already ends in "?" and inner starts at its first parameter.
    std::string inner = relay ? "/cgi-bin/Notify.cgi?" : "";
    if (info.iCGIActionID == 10) {
        inner += n.actionSwitch ? "action=ON&TokenID=" : "action=OFF&TokenID=";
        inner += tokenText(n.tokenID);
        if (n.actionSwitch) inner += "&Sound=" + (n.sndSwitch ? escapeQueryValue(env.pushAudioFile) : std::string("OFF"));
        const std::string_view name = field(n.name);
        if (!relay) {
            inner += "&MachineName=" + escapeQueryValue(name);
        } else {
            // On the relay the name gets a Base64 layer of its own, inside the one finishInner
            // adds. When the helper does not return 1, MachineName is left out and the
            // registration still goes ahead.
            char encoded[256];
            if (safe_base64_encode(reinterpret_cast<const unsigned char*>(name.data()), static_cast<int>(name.size()),
                                   encoded, sizeof encoded) == 1)
                inner += std::string("&MachineName=") + encoded;
        }
        inner += "&MultiLanguage=ON";
        if (n.alertMessage) inner += "&SystemAlert=1";
    } else if (info.iCGIActionID == 11) {
        inner += "TokenID=" + tokenText(n.tokenID) + "&Badge=Reset";
    } else {
        return kNoRequest;
    }
    inner += std::string("&AppID=") + kPushAppID + fmt("&LockTime=%lu", localLockTime(env.now));
    return finishInner(info, inner, kNotifyInnerLimit, q);
}

// Category 6: registration with a channel list.
int connectPhone(const _tagZKV_CGIInfo& info, std::string& path, std::string& q) {
    const auto& n = info.parameter.notify_info;
    const bool relay = n.method == 0;
    path = fmt("/cgi-bin/%s/%s.cgi?", levelFolder(n.userLevelID), relay ? "SMSServer" : "IphoneConnect");
    std::string inner = relay ? "/cgi-bin/IphoneConnect.cgi?" : "";
    inner += "TokenID=" + tokenText(n.tokenID);
    std::string channels;
    for (int ch = 1; ch <= 16; ++ch) {
        // Bit ch-1 selects channel ch, so 0x5 gives "1,3"; bits above the sixteenth are ignored
        // and an empty mask omits Channel. With all sixteen set, the longest relayed text is 190
        // characters, within kConnectInnerLimit.
        if (!((static_cast<uint32_t>(n.channel) >> (ch - 1)) & 1)) continue;
        if (!channels.empty()) channels += ',';
        channels += std::to_string(ch);
    }
    if (!channels.empty()) inner += "&Channel=" + channels;
    // A cleared actionSwitch wins over resetBadgeNum, so START is sent only while switching on.
    inner += !n.actionSwitch ? "&Status=OFF" : n.resetBadgeNum == 1 ? "&Status=START" : "&Status=ON";
    return finishInner(info, inner, kConnectInnerLimit, q);
}

}  // namespace

// Two hex digits a byte with commas between: 0x0a, 0xff becomes "0a,ff". The 32 bytes give 64
// digits and 31 commas, hence the 95 reserved.
std::string tokenText(const uint8_t (&token)[32]) {
    std::string out;
    out.reserve(95);
    for (uint8_t b : token) {
        if (!out.empty()) out += ',';
        out += fmt("%02x", b);
    }
    return out;
}

// Adds the phone's zone offset to the UTC seconds: at UTC+8, 1700000000 becomes 1700028800. If the
// conversion fails, the time goes out unshifted.
unsigned long localLockTime(time_t now) {
    struct tm local {};
    if (!localtime_r(&now, &local)) return static_cast<unsigned long>(now);
    return static_cast<unsigned long>(now + local.tm_gmtoff);
}

// Clears q first, so an unknown category returns kNoRequest with q empty and path untouched.
int pushQuery(const _tagZKV_CGIInfo& info, const QueryEnvironment& env, std::string& path, std::string& q) {
    q.clear();
    const auto& n = info.parameter.notify_info;
    switch (info.iCGICatagoryID) {
    case 5: return notifySwitch(info, env, path, q);
    case 6: return connectPhone(info, path, q);
    case 11:
        path = n.removeNotifyDevice == 1 ? "/cgi-bin/RemoveNotifyDevice.cgi?" : "/cgi-bin/PushNotifyDBRemove.cgi?";
        q = "SessionID=" + escapeQueryValue(field(n.session)) + "&MAC=" + escapeQueryValue(field(n.name)) +
            "&TokenID=" + tokenText(n.tokenID);
        return 1;
    case 12:
        path = "/cgi-bin/GetKey.cgi?";
        // The same name field holds either a key or a MAC here; keyKind decides which parameter it
        // is sent as.
        q = (n.keyKind == 1 ? "KEY=" : "MAC=") + escapeQueryValue(field(n.name));
        return 1;
    case 24:
        path = "/cgi-bin/PushSetSound.cgi?";
        q = "SessionID=" + escapeQueryValue(field(n.session)) + "&DeviceType=Iphone&TokenID=" + tokenText(n.tokenID) +
            "&SoundName=" + escapeQueryValue(env.pushAudioFile);
        return 1;
    default: return kNoRequest;
    }
}

}  // namespace device
