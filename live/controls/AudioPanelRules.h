// The audio panel's rules that need no view: which buttons it gets for the device shown, which
// channels of a recorder with per-channel audio may be heard, and how listening off keeps and
// listening on restores the channel buttons. The panel applies them; tests check them as tables.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <cstdint>

namespace livecontrols {

enum : int { kAudioListenTag = 201, kAudioTalkTag = 202, kAudioMaxChannels = 64 };

// The device shown, as the panel's build reads it.
struct AudioPanelFacts {
    bool tablet = false;  // the entry is the tile shown full size; listening is that tile's
    bool multiView = false;
    int subItemCount = 0;
    std::vector<bool> subAudio;  // multi-device view: sub-entry i gives audio
    // The entry that decides the talk button: the phone's current entry when it is not a
    // recorder, or the tile of a multi-device view showing one tile.
    bool talkEntry = false;
    int webServerID = 0;
    int avOption = 0;
    int cgiAction = 0;
    int userLevelID = 0;
    // The camera's talk test of the bottom bar.
    bool capValid = false, functionListValid = false;
    std::string functionList;
    int capAudioOut = 0;
    // Channel buttons of a recorder or tablet entry.
    bool hasEntry = false;
    bool hybridDVR = false;
    int videoSupportCH = 0;
    int audioSupportCH = 0;
};

struct AudioPanelButtons {
    bool talk = false;
    int chCount = 0;
    std::vector<bool> enabled;  // per channel button, as first built
    bool perChannelAudio = false;  // a recorder whose buttons follow updateNVRAudioButtonStatus
    bool operator==(const AudioPanelButtons&) const = default;
};
AudioPanelButtons audioPanelButtons(const AudioPanelFacts& facts);

// What the live state record says of channel n of a recorder with per-channel audio.
struct AudioChannelFacts {
    bool lost = false, denied = false, covert = false;  // by the lists or masks of the record
    bool covertUnlock = false;
    uint8_t osdStatus = 0;           // bit 4: picture too large
    std::string_view perChannelList;  // the capability's "capability.audio.input.channellist"
    bool hybridDVR = false;
    int audioSupportCH = 0;
};
// Whether channel button n (1-based) may be used: not lost, not denied, picture not too large,
// covert only when unlocked, and listed with 1 at position n - 1 of the per-channel list (items
// split at "," or ";"), else among the first audioSupportCH channels of a hybrid recorder.
bool nvrAudioChannelEnabled(const AudioChannelFacts& facts, int n);
// The capability's "capability.audio.input.channellist" is one flag per channel in order
// ("1,0,1,1", items separated by "," or ";"): channel n (1-based) has an audio input when item
// n - 1 reads 1. The audio panel and the tiles' audio marks both read it so.
bool audioInputListHas(std::string_view list, int n);

// Multi-device audio reports name sub-entries 1..16; others are ignored.
inline bool multiAudioIndexAccepted(int index) { return index >= 1 && index <= 16; }

// Tablet listen-on for an entry without an active audio channel: the lowest of the first 16 bits
// of the mask (1-based), 1 when none; with a zero mask the first item of the channel string, 1
// when it is empty.
int tabletAudioChannel(uint32_t audioCHMask, std::string_view audioCHStr);

// The channel buttons' enabled and highlighted states across listening off and on.
class AudioChannelStates {
public:
    explicit AudioChannelStates(std::vector<bool> enabled) : enabled_(std::move(enabled)), saved_(enabled_) {}
    int count() const { return static_cast<int>(enabled_.size()); }
    bool enabled(int channel) const { return channel >= 1 && channel <= count() && enabled_[channel - 1]; }
    void setEnabled(int channel, bool on) {
        if (channel >= 1 && channel <= count()) enabled_[channel - 1] = on;
    }
    int curIndex() const { return curIndex_; }
    // Listening off keeps each button's state and disables it; on gives the kept states back and
    // highlights `activeChannel`.
    void listenOff();
    void listenOn(int activeChannel, bool multiSubAudioOn = false);
    // Highlights a channel when it is enabled (or its sub-entry has audio on); outside 1..64 only
    // clears the highlight.
    void select(int channel, bool multiSubAudioOn = false);

private:
    std::vector<bool> enabled_, saved_;
    int curIndex_ = 0;
    bool off_ = false;
};

}  // namespace livecontrols
