// The channel panel (second-level panel 1800): one button per channel of the device shown (or
// per tile of a multi-device view), greyed while the channel cannot be shown; a tap switches the
// live video to it. With the bottom bar's Channel button in its talk mode the panel lists the
// recorder's talk channels instead and a tap starts talk to the one chosen. Paged when the
// buttons do not fit the window's width. Rebuilt on every opening. Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kit/Control.h"
#include "kit/ScrollView.h"

namespace livecontrols {

// What the panel's build reads of the device shown.
struct ChannelPanelFacts {
    int chCount = 0;          // the entry's videoSupportCH, or a multi-device view's sub-entries
    bool multiView = false;   // a multi-device view (its buttons start disabled)
    bool talkMode = false;    // the bar's Channel button is in its talk mode (1)
    std::string talkList;     // the recorder's talk-channel list ("local,1,3")
    bool oneTile = false;     // the video area shows one tile (displayMode 1)
    int curChannel = 0;       // the live record's current channel
    double windowWidth = 320;  // the window's shorter side
    // The tablet: 16 buttons a page in landscape, pages as long as `pageLength` (the window less
    // the right-hand reduction), and greyed buttons drawn see-through when enabled by hand too.
    bool tablet = false;
    double pageLength = 0;  // 0: the window's width
};

class CHPanelHost {
public:
    virtual ~CHPanelHost() = default;
    virtual bool bAnimation() const = 0;
    virtual ChannelPanelFacts chPanelFacts() const = 0;
    // Whether channel button n (1-based; a talk channel in talk mode) may be used now. In a
    // multi-device view the host also tells the sub-entry's audio state on.
    virtual bool chButtonAvailable(int n) const = 0;
    virtual void speakerCommand() {}
    virtual void setPushNotifyCmd(bool on) {}
    // The dispatcher: action 2 with `params`, from NO, vibration YES, sequence NO, auto-move NO.
    virtual void sendChannel(int params) = 0;
    // A multi-device view showing one tile: that tile's index (curSingleIndex), else -1.
    virtual int singleTileIndex() const { return -1; }
};

class CHPanelView : public kit::ScrollView {
public:
    static constexpr int kPanelId = 1800;
    static constexpr int kRecorderTag = 0;  // the talk-mode button of the recorder's own output
    static constexpr double kButton = 44, kArrow = 10;

    CHPanelView(const kit::Rect& frame, std::weak_ptr<CHPanelHost> host);
    ~CHPanelView() override;

    void initLayout(bool portrait);
    void OnOrientationChange(bool portrait);
    void UpdateStatusWithVloss();
    void resetViewPos();
    void updateArrowButtonPos(bool force);
    void updateButtonEnable(int tag, bool enable);
    void updateAudioOutButtonEnable(bool enable);
    void selectCHButton(int channel);
    int getAudioOutCH() const { return audioOutCH; }
    void ButtonClicked(int tag);
    int level() const { return level_; }
    void setLevel(int level);

    int chCount = 0;
    bool bAudioOutMode = false;
    int audioOutCH = 0;
    int totalLevel = 1;
    // Channel (or talk-channel) buttons in order, the recorder's talk button first when there is one.
    std::vector<std::shared_ptr<kit::Button>> buttons() const;
    kit::Button* button(int tag) const;
    // The channel marked by selectCHButton (0 none).
    int selectedChannel() const { return selected_; }
    const std::shared_ptr<kit::ImageView>& imgLast() const { return imgLast_; }
    const std::shared_ptr<kit::ImageView>& imgNext() const { return imgNext_; }

private:
    class Delegate;
    std::shared_ptr<kit::Button> makeButton(int tag, const std::string& image);
    void applyTint();
    void scrollEnded();
    std::weak_ptr<CHPanelHost> host_;
    std::shared_ptr<Delegate> delegate_;
    std::shared_ptr<kit::ImageView> imgLast_, imgNext_;
    std::shared_ptr<kit::Button> btnDVR_;
    std::vector<std::shared_ptr<kit::Button>> channels_;  // arrAudioOut in talk mode
    bool portrait_ = true;
    double pageLength_ = 320;
    double windowWidth_ = 320;
    bool tablet_ = false;
    int level_ = 0;
    int selected_ = 0;
};

}  // namespace livecontrols
