// How the live view reads two of its login-time replies, as pure functions over plain values:
// the free-channel list of a Wi-Fi recorder after a camera is removed, and the preset kind of a
// channel. (The login reply's firmware news, broken-disk text and capability bits are read by
// the login's own rules in app/DeviceLogin.h and app/LoginReplies.h.)
#pragma once

#include <string>
#include <string_view>

namespace liveview {

// The free channels ("CH2,CH9") with channel `channel` inserted before the first larger item,
// or appended; an empty list becomes that one item. An item already there stays once.
std::string insertFreeChannel(std::string_view list, int channel);

// The preset kind (presetSetType) of a channel by its capability row: the channel's type, its
// secondary protocol, and whether the entry is an NVR or hybrid recorder whose row has flag 1
// and a function list; kPresetUnchanged when the rule leaves it as it is.
inline constexpr int kPresetUnchanged = -1;
int presetSetTypeFor(int type, int secondProtocol, bool nvrWithFunctions);

}  // namespace liveview
