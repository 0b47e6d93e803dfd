// What a tablet tile offers for the device it shows, decided from plain facts: the permission
// flags behind the live panel's buttons and a recorder's audio channels. The tile gathers the
// facts from its entry and its live record; tests check the rules as tables.
#pragma once

#include <cstdint>
#include <string>

namespace liveview {

// The entry's and the live record's facts the permission flags read.
struct PadDeviceFacts {
    // The entry.
    int userLevel = 0;  // 0 full rights .. 3 fewest
    uint16_t webServerID = 0;
    bool recorder = false;  // isDVRServer
    int loginMode = 0;      // isLoginMode
    bool ivsSupport = false, oemDevice = false, supportScenario = false;
    bool supportStreamPath = false, supportProfile = false, resIndependent = false, resListEmpty = true;
    bool haPageExists = false;  // the file at haWebPath
    // The live record of the entry's login channel.
    int ptzProtocol = 0;
    uint8_t playbackRight = 0, otherPTZRight = 0;  // kept from the login reply
    bool capValid = false;
    bool capVideoServer = false;  // the device kind "video server"
    bool ch1VideoServer = false;  // channel 1's video-server mark
    bool capAudioOut = false;
    bool mobileAdvance = false;  // "capability.mobile.advance" was "yes"
    bool lpr = false;            // "capability.function" listed "lpr"
    bool doorList = false;
    bool mobileIconReported = false;  // "capability.mobile.icon" came, perhaps empty
    std::string mobileIcon;
};

struct PadPermissions {
    bool setting = false, lrp = false, playback = false, ivs = false, scenario = false, ptzOther = false,
         cut = false, channel = false, streamPath = false, ptzFunction = false, speaker = false, ha = false;
};

PadPermissions padPermissions(const PadDeviceFacts& facts);

// A recorder's audio channels: a mask of up to 32 channels, or a comma list when the mask
// cannot hold them.
struct PadAudioChannels {
    uint32_t mask = 0;
    std::string list;
};
// Family 98 and hybrid recorders hear every video channel (a list beyond 16); other recorders
// their `audioChannels` first channels.
PadAudioChannels padRecorderAudioChannels(uint16_t webServerID, bool hybrid, int videoChannels, int audioChannels);

}  // namespace liveview
