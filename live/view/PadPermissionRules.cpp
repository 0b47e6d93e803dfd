/*
 * Derives a tile's permission flags and a recorder's audio channels from the facts passed in,
 * keeping no state. padPermissions starts with every flag off and switches on what user level,
 * capabilities and device kind allow. Flags of the branch not taken stay false: a recorder never
 * gets ha, other devices never get channel or cut.
 */
#include "live/view/PadPermissionRules.h"

#include <algorithm>

#include "compat/helpers.h"
#include "decode/view/VideoSeams.h"

namespace liveview {

namespace {

constexpr uint16_t kDVRFamily98 = 98, kRecorderWithoutSplit = 31;

bool iconHas(const PadDeviceFacts& f, const char* word) {
    return f.mobileIconReported && f.mobileIcon.find(word) != std::string::npos;
}

// The first test that applies decides: the lightweight camera passes even at level 3, and the
// server table counts only without valid capabilities.
bool ptzFunction(const PadDeviceFacts& f) {
    if (f.webServerID == decode::kLightweightCameraServerId) return true;
    if (f.recorder || f.userLevel == 3) return false;
    if (f.capValid) {
        if (f.capVideoServer) return f.ch1VideoServer || !f.mobileIcon.empty();
        return f.ptzProtocol == 26;
    }
    return server_camera_ptz(f.webServerID) && (f.ptzProtocol == 26 || f.ptzProtocol == 8);
}

bool speaker(const PadDeviceFacts& f) {
    if (f.webServerID == decode::kLightweightCameraServerId) return true;
    if (f.recorder || f.userLevel != 0) return false;
    if (!f.capValid) return server_has_talk(f.webServerID) != 0;
    // A device listing its mobile icons says outright whether it talks back.
    return f.mobileIconReported ? iconHas(f, "audioout") : f.capAudioOut;
}

}  // namespace

PadPermissions padPermissions(const PadDeviceFacts& f) {
    PadPermissions p;
    const int level = f.userLevel;
    p.setting = level == 0 && f.capValid && f.mobileAdvance;
    p.lrp = level == 0 && f.lpr;
    // A recorder at level 1 with playbackRight 2 gets no playback, while other devices are not
    // asked for that right.
    p.playback = f.webServerID != decode::kLightweightCameraServerId && (level == 0 || level == 1) &&
                 (!f.recorder || f.playbackRight == 1 || f.playbackRight == 3);
    p.ivs = (level == 0 || level == 1) && (f.ivsSupport || f.webServerID == kDVRFamily98) && !f.oemDevice;
    p.scenario = level == 0 && f.supportScenario && !f.oemDevice;
    p.ptzOther = (level != 3 && f.otherPTZRight == 1) || (level == 0 && f.doorList);
    if (f.recorder) {
        // Login mode 1 gives channel without cut; other modes give both, except for id 31, which
        // then gets neither.
        p.channel = f.loginMode == 1 || f.webServerID != kRecorderWithoutSplit;
        p.cut = f.loginMode != 1 && f.webServerID != kRecorderWithoutSplit;
        p.streamPath = f.supportStreamPath;
    } else {
        p.streamPath = f.supportProfile || (f.resIndependent && !f.resListEmpty);
        p.ha = level != 3 && f.capValid && iconHas(f, "ha") && f.haPageExists;
    }
    p.ptzFunction = ptzFunction(f);
    p.speaker = speaker(f);
    return p;
}

PadAudioChannels padRecorderAudioChannels(uint16_t webServerID, bool hybrid, int videoChannels, int audioChannels) {
    PadAudioChannels out;
    // Shifting a 32-bit value by 32 is undefined, so counts from 32 up give all ones; 4 gives 0xF,
    // a negative count 0.
    auto lowBits = [](int n) { return n >= 32 ? ~0u : (1u << std::max(n, 0)) - 1; };
    if (webServerID == kDVRFamily98 || hybrid) {
        if (videoChannels <= 16) {
            out.mask = lowBits(videoChannels);
        } else {
            // 17 channels give a list from 1 to 17 and leave the mask 0, so a caller has to look
            // at both fields.
            for (int n = 1; n <= videoChannels; ++n) out.list += (n > 1 ? "," : "") + std::to_string(n);
        }
    } else {
        out.mask = lowBits(audioChannels);
    }
    return out;
}

}  // namespace liveview
