// How the live view reads two of its login-time replies, as pure functions over plain values:
// the free-channel list of a Wi-Fi recorder after a camera is removed, and the preset kind of a
// channel. (The login reply's firmware news, broken-disk text and capability bits are read by
// the login's own rules in app/DeviceLogin.h and app/LoginReplies.h.)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/DeviceSession.h"

namespace liveview {

// The free channels ("CH2,CH9") with channel `channel` inserted before the first larger item,
// or appended; an empty list becomes that one item. An item already there stays once.
std::string insertFreeChannel(std::string_view list, int channel);

// The preset kind (presetSetType) of a channel by its capability row: the channel's type, its
// secondary protocol, and whether the entry is an NVR or hybrid recorder whose row has flag 1
// and a function list; kPresetUnchanged when the rule leaves it as it is.
inline constexpr int kPresetUnchanged = -1;
int presetSetTypeFor(int type, int secondProtocol, bool nvrWithFunctions);

// What decides PTZ on the channel whose camera type was just asked (getDeviceTypeThread:).
struct ChannelPTZFacts {
    bool guest = false, recorder = false, nvr = false;
    bool videoLoss = false, covered = false, covertUnlock = false;
    int cameraState = 0;  // flag 39 of the channel's row (3 blocks PTZ on an NVR)
    bool capValid = false;
    int type = 0, secondProtocol = 0;  // flags 2 and 4 of the row
    bool nvrWithFunctions = false;     // an NVR or hybrid recorder whose row has flag 1 and a function list
    int dvrPTZType = 0;                // the recorder's device table, without a valid capability
};
struct ChannelPTZDecision {
    bool refused = false;              // no PTZ: permission cleared, commands disabled
    int presetSetType = kPresetUnchanged;
    bool unsupportedType = false;      // the device table's type has no frames: commands disabled
};
ChannelPTZDecision channelPTZDecision(const ChannelPTZFacts& facts);

// The camera vendor's reply to the row marks: ONVIF (flag 55) and another maker (flag 57).
struct VendorMarks {
    bool onvif = false, otherMaker = false;
};
VendorMarks vendorMarks(std::string_view vendor);

// The login-time query bits of an entry (cgiAction) this view answers.
enum QueryBit : uint16_t {
    kQueryLogin = 0x001, kQueryRecorderData = 0x002, kQueryVideoSetting = 0x004, kQueryStatus = 0x008,
    kQueryTitles = 0x010, kQueryDoor = 0x040, kQueryWiFiChannels = 0x080, kQueryNotification = 0x200,
};

// What the video-setting request (Config.cgi action 4) is built from.
struct VideoSettingFacts {
    bool nvr = false, hybrid = false, guest = false, profile = false;
    bool resolutionList = false;  // the device reports resolutions to choose from
    bool independent = false;     // the entry's resolution is independent of the recorder's
    bool likeNVRStream = false;   // hybridLikeNVRStreamPath
    bool sharedMultiLogin = false;
    int resolution = 0, quality = 0;
    uint8_t streamFormat = 0, videoMode = 0;
};
// The request record of the video setting, in the order of its bytes (resolution code,
// quality, stream format, video mode, use-resolution, independent, hybrid); false when nothing
// is sent.
bool videoSettingRequest(const VideoSettingFacts& facts, app::ResolutionRequest& request);

}  // namespace liveview
