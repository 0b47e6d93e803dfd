// The decisions of the live view's relogin, as plain functions over plain values: the RTSP path
// a relogin asks for, the channels a shared session of a device streams (a bit mask up to 16
// channels, a list of channel numbers separated by blanks above), and the audio code.
#pragma once

#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "compat/helpers.h"
#include "decode/view/DisplayMask.h"
#include "live/view/FrameRules.h"

namespace liveview {

// The facts of a device entry the stream path depends on.
struct StreamPathEntry {
    int webServerID = 0;
    bool supportProfile = false;
    int profileIndex = 1;
    bool resIndependent = false;
    int resolution = 0;  // resolution code
    int audioActiveCH = 0;
};

// The path of a relogin: a profile device asks for its profile (profile 3 while the view
// detects faces), an NVR for the channel on screen (`videoCH`) with or without audio, its
// "/mobile" stream unless resolution 7 is chosen. An entry of independent resolution then
// replaces the last component of the path by the name of its resolution. Others keep
// `currentPath`.
inline std::string reloginStreamPath(const StreamPathEntry& e, bool faceDetectMode, int audioCode, int videoCH,
                                     const std::string& currentPath) {
    char path[128];
    std::string result = currentPath;
    if (e.supportProfile) {
        if (faceDetectMode) std::snprintf(path, sizeof path, "video/profile3");
        else std::snprintf(path, sizeof path, audioCode == 3 ? "video_audio/profile%d" : "video/profile%d", e.profileIndex);
        result = path;
    } else if (e.webServerID == kNvrServerId) {
        const bool full = e.resolution == 7;
        if (audioCode == 3) {
            int audioCH = e.audioActiveCH != 0 ? e.audioActiveCH : videoCH;
            std::snprintf(path, sizeof path, full ? "video_audio/ch%d_ch%d" : "video_audio/ch%d_ch%d/mobile", videoCH,
                          audioCH);
        } else {
            std::snprintf(path, sizeof path, full ? "video/ch%d" : "video/ch%d/mobile", videoCH);
        }
        result = path;
    }
    if (e.resIndependent) {
        const char* name = resolution_name_lower(e.resolution);
        size_t slash = result.rfind('/');
        if (name && slash != std::string::npos && result.compare(slash + 1, std::string::npos, name) != 0)
            result = result.substr(0, slash + 1) + name;
    }
    return result;
}

// The recorded channels (bit n-1 of `recorded` for channel n, 1..64) in ascending order
// separated by blanks, then `channel` unless it is among them.
inline std::string composeSingleModeChannels(uint64_t recorded, int channel) {
    std::string list;
    bool listed = false;
    for (int n = 1; n <= 64; ++n) {
        if (!(recorded >> (n - 1) & 1)) continue;
        if (!list.empty()) list += ' ';
        list += std::to_string(n);
        listed = listed || n == channel;
    }
    if (!listed) {
        if (!list.empty()) list += ' ';
        list += std::to_string(channel);
    }
    return list;
}

// The split's channel text ("1,2,3", commas become blanks), then a blank and each recorded
// channel that is not already in it.
inline std::string composeCutModeChannels(const std::string& splitText, uint64_t recorded) {
    std::string list = splitText;
    for (char& c : list)
        if (c == ',') c = ' ';
    auto listedIn = [&](int n) {
        std::string token = std::to_string(n);
        size_t at = 0;
        while ((at = list.find(token, at)) != std::string::npos) {
            bool startOk = at == 0 || list[at - 1] == ' ';
            bool endOk = at + token.size() == list.size() || list[at + token.size()] == ' ';
            if (startOk && endOk) return true;
            at += token.size();
        }
        return false;
    };
    for (int n = 1; n <= 64; ++n)
        if ((recorded >> (n - 1) & 1) && !listedIn(n)) list += " " + std::to_string(n);
    return list;
}

// The channel mask of a shared session of a device of at most 16 channels in a phone split:
// a 9-tile split of an 8-channel device streams all 8, else the channels shown and recorded.
constexpr uint16_t splitChannelMask(int tiles, int videoChannels, uint32_t displayMask, uint32_t recordMask) {
    if (tiles == 9 && videoChannels == 8) return 255;
    return uint16_t(displayMask | recordMask);
}

// The same for a tablet tile: a 4-tile split of a 2-channel device streams both channels.
constexpr uint16_t tileSplitChannelMask(int tiles, int videoChannels, uint32_t displayMask, uint32_t recordMask) {
    if (tiles == 4 && videoChannels == 2) return 3;
    return splitChannelMask(tiles, videoChannels, displayMask, recordMask);
}

// The channel mask of a single view on `channel` while channels are recorded (0: no bit).
constexpr uint16_t singleChannelMask(uint32_t recordMask, int channel) {
    uint32_t mask = recordMask;
    if (channel >= 1 && channel <= 16) mask |= 1u << (channel - 1);
    return uint16_t(mask);
}

// The audio code of a relogin: 3 (video and audio) when audio is wanted or the device can mute
// per view, else 1 (video only).
constexpr uint8_t reloginAudioCode(bool audioWanted, bool supportAudioMute) {
    return audioWanted || supportAudioMute ? 3 : 1;
}

// handleRecordCH: a "video_ch" list (channel numbers separated by blanks) that keeps the
// recording channels in the stream. With `recordCHMask` (bit n - 1 for channel n, up to 16)
// the list becomes the ascending channels that record or are listed, unless it names exactly
// the recording ones; without, every recording tile's channel (`recordingChannels`) missing
// from the list is appended.
inline void handleRecordCH(std::string& list, uint32_t recordCHMask, uint64_t recordingChannels) {
    if (recordCHMask == 0) {
        decode::handleRecordFor36CH(list, recordingChannels);
        return;
    }
    uint32_t listed = 0;
    for (size_t pos = 0; pos < list.size();) {
        const size_t end = std::min(list.find(' ', pos), list.size());
        const int n = std::atoi(list.substr(pos, end - pos).c_str());
        if (n >= 1 && n <= 32) listed |= 1u << (n - 1);
        pos = end + 1;
    }
    if (listed == recordCHMask) return;
    std::string rewritten;
    for (int n = 1; n <= 16; ++n) {
        if (!((recordCHMask | listed) >> (n - 1) & 1)) continue;
        if (!rewritten.empty()) rewritten += ' ';
        rewritten += std::to_string(n);
    }
    list = rewritten;
}

// `channels` with channel `channel` added: "n" when empty, else a blank and n appended.
inline std::string addLoginDisplayChannel(const std::string& channels, int channel) {
    return channels.empty() ? std::to_string(channel) : channels + " " + std::to_string(channel);
}

}  // namespace liveview
