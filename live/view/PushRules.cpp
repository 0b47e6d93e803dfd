/*
 * Decides how an open live view reacts to a notification, using only the values passed in. The
 * device match, the check for a channel already shown alone and the command parameter are
 * independent rules that the caller combines.
 */
#include "live/view/PushRules.h"

#include <cctype>

namespace liveview {

namespace {

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// A whole decimal number in 1..9999, else 0.
int channelNumber(std::string_view s) {
    s = trimmed(s);
    // Four digits at most keep the sum far from overflow, and 0 can stand for a bad number because
    // valid event channels start at 1.
    if (s.empty() || s.size() > 4) return 0;
    int n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    return n;
}

}  // namespace

bool isPushSameDevice(int32_t pushNotify, std::string_view macAddress, const std::optional<std::string>& notifyMac) {
    if (pushNotify == 0 || !notifyMac || macAddress.empty()) return false;
    const std::string_view other = *notifyMac;
    // Equal lengths let the loop index both strings with one counter.
    if (other.size() != macAddress.size()) return false;
    for (size_t i = 0; i < other.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(other[i])) != std::tolower(static_cast<unsigned char>(macAddress[i])))
            return false;
    return true;
}

bool showsEventChannelAlone(int deviceChannels, uint32_t displayMask, std::string_view channelList, int eventChannel) {
    if (eventChannel < 1) return false;
    // The limits on eventChannel keep the shift within the mask. Channel 3 needs a mask of exactly
    // 0x4; 0x5 shows channel 1 as well.
    if (deviceChannels <= 16) return eventChannel <= 16 && displayMask == (1u << (eventChannel - 1));
    if (channelList.find(',') != std::string_view::npos) return false;
    return channelNumber(channelList) == eventChannel;
}

// Channel numbers are 1-based but the command counts from 0, so channel 5 gives 4.
int pushSwitchParam(int viewFlag, int eventChannel) { return viewFlag == 1 ? 47 : eventChannel - 1; }

}  // namespace liveview
