/*
 * Works out from plain facts which buttons the audio panel gets, and keeps the channel buttons'
 * state while listening is switched. A recorder with per-channel audio leaves audioPanelButtons
 * with every channel disabled, and nvrAudioChannelEnabled then decides them one by one.
 * AudioChannelStates holds the flags and the highlight, with a saved copy that spans a period of
 * listening off.
 */
#include "live/controls/AudioPanelRules.h"

#include <cstdlib>

#include "live/controls/BarRules.h"

namespace livecontrols {

namespace {

constexpr int kLiteCamera = 0xFFFD;
constexpr int kNVRFamily = 98;

bool cameraCanTalk(const AudioPanelFacts& f) {
    if (f.webServerID == kLiteCamera) return f.avOption == 3;
    if (f.cgiAction != 0 || f.userLevelID != 0) return false;
    // The bottom bar's talk test: a camera whose Audio button is in panel style can talk.
    AudioButtonInput in;
    in.hasDevice = true;
    in.webServerID = f.webServerID;
    in.hasChannelRecord = true;
    in.capValid = f.capValid;
    in.functionListValid = f.functionListValid;
    in.functionList = f.functionList;
    in.capAudioOut = f.capAudioOut;
    return !audioButtonStyle(in).single;
}

// The n-th item (0-based) of a list split at "," or ";".
std::string_view listItem(std::string_view list, int index) {
    // With "1,0;1" and index 2, start moves through 0, 2 and 4, and the item is "1". After a
    // trailing separator start equals the list's size, which substr accepts, giving an empty item.
    size_t start = 0;
    for (int i = 0; start <= list.size(); ++i) {
        const size_t end = list.find_first_of(",;", start);
        const std::string_view item = list.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (i == index) return item;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return {};
}

int leadingInt(std::string_view s) {
    // strtol needs a terminated string, which a view into a list does not promise, hence the copy;
    // text without a leading number reads as 0.
    const std::string text(s);
    return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

}  // namespace

AudioPanelButtons audioPanelButtons(const AudioPanelFacts& f) {
    AudioPanelButtons b;
    if (f.talkEntry) {
        b.talk = cameraCanTalk(f);
        return b;
    }
    if (f.multiView) {
        b.chCount = f.subItemCount;
        for (int i = 0; i < f.subItemCount; ++i) b.enabled.push_back(i < int(f.subAudio.size()) && f.subAudio[i]);
        return b;
    }
    if (!f.hasEntry) return b;
    b.perChannelAudio = f.webServerID == kNVRFamily || f.hybridDVR;
    b.chCount = b.perChannelAudio ? f.videoSupportCH : f.audioSupportCH;
    if (b.chCount > kAudioMaxChannels) b.chCount = kAudioMaxChannels;
    // A negative count would become a huge size in assign below.
    if (b.chCount < 0) b.chCount = 0;
    b.enabled.assign(b.chCount, !b.perChannelAudio);
    return b;
}

bool audioInputListHas(std::string_view list, int n) {
    if (n < 1) return false;
    const std::string_view item = listItem(list, n - 1);
    return !item.empty() && leadingInt(item) == 1;
}

bool nvrAudioChannelEnabled(const AudioChannelFacts& f, int n) {
    if (n < 1 || n > kAudioMaxChannels || f.lost) return false;
    const bool tooLarge = (f.osdStatus & 4) != 0;
    if (f.denied || tooLarge || (f.covert && !f.covertUnlock)) return false;
    if (audioInputListHas(f.perChannelList, n)) return true;
    // A 0 in the list does not rule a channel out: with "1,0" and audioSupportCH 4, channel 2 of a
    // hybrid recorder is still enabled.
    return f.hybridDVR && f.audioSupportCH != 0 && n <= f.audioSupportCH;
}

int tabletAudioChannel(uint32_t mask, std::string_view str) {
    if (mask != 0) {
        // Mask 0x0C gives bit 2, so channel 3; a mask with only bits above the first 16 ends at 1.
        for (int bit = 0; bit < 16; ++bit)
            if (mask & (1u << bit)) return bit + 1;
        return 1;
    }
    const std::string_view first = str.substr(0, str.find(','));
    return first.empty() ? 1 : leadingInt(first);
}

void AudioChannelStates::listenOff() {
    // Only the first of several calls in a row saves, since a later one would replace the kept
    // states with all-false ones.
    if (!off_) saved_ = enabled_;
    off_ = true;
    enabled_.assign(enabled_.size(), false);
}

void AudioChannelStates::listenOn(int activeChannel, bool multiSubAudioOn) {
    if (off_) enabled_ = saved_;
    off_ = false;
    select(activeChannel, multiSubAudioOn);
}

void AudioChannelStates::select(int channel, bool multiSubAudioOn) {
    if (channel < 1 || channel > kAudioMaxChannels) {
        curIndex_ = 0;
        return;
    }
    // A channel that passes neither test clears the highlight instead of leaving the old one.
    curIndex_ = enabled(channel) || (multiSubAudioOn && channel <= count()) ? channel : 0;
}

}  // namespace livecontrols
