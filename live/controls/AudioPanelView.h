// The audio panel (second-level panel 1900): a listen switch, a talk button when the device can
// take the user's voice, and for recorders and multi-device views one button per channel that
// chooses whose audio is heard. It handles no audio itself: it asks the live view through
// AudioPanelHost and follows its state. Main thread.
#pragma once

#include <memory>
#include <vector>

#include "kit/Control.h"
#include "kit/ScrollView.h"
#include "live/controls/AudioPanelRules.h"

namespace livecontrols {

class AudioPanelHost {
public:
    virtual ~AudioPanelHost() = default;
    virtual AudioPanelFacts audioPanelFacts() const = 0;
    virtual bool isAnimating() const { return false; }
    virtual bool bAudioOn() const { return false; }
    virtual void setBAudioOn(bool on) {}
    virtual void audioSwitch() {}
    virtual void audioCHCommand(int channel, bool lockFlag) {}
    virtual void speakerCommand() {}
    // The entry's active audio channel (1-based, 0 none); in a multi-device view the first sub
    // item with the current-audio mark.
    virtual int activeAudioChannel() const { return 0; }
    // A recorder with per-channel audio: what its live state record says of channel n.
    virtual AudioChannelFacts audioChannelFacts(int n) const { return {}; }
    // Tablet: listening is the tile shown full size being the audio tile; the switch makes it
    // so (choosing a channel when its device has none) or clears the audio tile.
    virtual void padListenSwitch(bool on) {}
    // Tablet: the tile shown full size learns whether channel index `index` (0-based) gives audio.
    virtual void setTileAudioCHStatus(int index, bool on) {}
};

class AudioPanelView : public kit::ScrollView {
public:
    static constexpr int kPanelId = 1900;
    static constexpr double kButton = 44, kHeight = 60;

    explicit AudioPanelView(const kit::Rect& frame = {0, 0, 320, kHeight});
    ~AudioPanelView() override;

    void setParentView(std::weak_ptr<AudioPanelHost> host) { parentView_ = std::move(host); }
    void initLayout(bool portrait = true);
    void OnOrientationChange(bool portrait);
    void ButtonClicked(int tag);
    void onAudioSwitchClick();
    void selectAudioButton(int channel);
    void updateAudioButtonWithSpeakerStatus(bool talking);
    void updateNVRAudioButtonStatus();
    void updateMultiLoginAudioStatus(int index, bool flag);

    int chCount() const { return static_cast<int>(channels_.size()); }
    int btnCount() const { return 1 + (speakerSupport ? 1 : 0) + chCount(); }
    int curIndex() const { return states_.curIndex(); }
    bool speakerSupport = false;
    kit::Button* button(int tag);
    // Buttons a page holds: 16 on a tablet in landscape (17 for a 16-channel device), else 6.
    int perPage() const;
    int totalLevel() const { return totalLevel_; }

private:
    void applyStates();
    std::weak_ptr<AudioPanelHost> parentView_;
    std::shared_ptr<kit::Button> listen_, talk_;
    std::shared_ptr<kit::View> line_;
    std::vector<std::shared_ptr<kit::Button>> channels_;
    AudioChannelStates states_{{}};
    bool perChannelAudio_ = false;
    bool multiView_ = false;
    bool tablet_ = false;
    bool portrait_ = true;
    int totalLevel_ = 1;
};

}  // namespace livecontrols
