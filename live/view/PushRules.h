// The rules of a notification that reaches an open live view: whether it is about the device
// shown, whether the view already shows its channel alone, and the channel command that
// switches to it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace liveview {

// The notification is about the entry shown: the entry has notifications on and its MAC is the
// notification's, letter case ignored. An empty MAC matches nothing.
bool isPushSameDevice(int32_t pushNotify, std::string_view macAddress, const std::optional<std::string>& notifyMac);

// The view shows the event channel (1-based) and nothing else: up to 16 channels the
// device-composed picture's mask has that channel's bit alone; above 16 the channel list holds
// that one channel.
bool showsEventChannelAlone(int deviceChannels, uint32_t displayMask, std::string_view channelList, int eventChannel);

// The parameter of the channel command (action 2) for a notification: channel - 1, or 47 while
// the device reports view flag 1.
int pushSwitchParam(int viewFlag, int eventChannel);

}  // namespace liveview
