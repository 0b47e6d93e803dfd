// The phone live screen's bottom bar (view tag 16): snapshot, record, split, channel, audio and
// PTZ (or playback control), and in landscape the aspect-ratio and hide-bar buttons. It keeps
// its buttons' images, enabled and selected states and the record-channel selection, and hands
// every tap to the live view through LivePanelHost. Main thread.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "kit/View.h"
#include "live/controls/BarRules.h"
#include "live/controls/RecordSelect.h"

namespace kit {
class Button;
}

namespace livecontrols {

enum : int {
    kBarAspectRatio = 15,
    kBarHide = 20,
};

class LivePanelHost {
public:
    virtual ~LivePanelHost() = default;
    virtual bool bAnimation() const = 0;
    virtual void toggleSecondPanel(int id, bool animated) = 0;
    virtual void closeDropView(bool animated) {}
    virtual void snapshotAction() {}
    virtual void speakerCommand() {}
    virtual void closeAudioOut() {}
    // The single-style Audio tap: flips listening; answers whether it is now on.
    virtual bool toggleListening() { return false; }
    virtual void switchLandScapeRatio() {}
    virtual bool landscapeRatio() const { return false; }
    virtual void toggleLivePanel() {}
    // What the Record tap and the selection read, and the steps they ask for.
    virtual RecordContext recordContext() const = 0;
    virtual void runRecordSteps(const std::vector<RecordStep>& steps) = 0;
    // What decides the Audio button's style, with the button's enabled state.
    virtual AudioButtonInput audioButtonInput(bool enabled) const = 0;
};

class LivePanelView : public kit::View {
public:
    static constexpr double kHeight = 55;

    LivePanelView(const kit::Rect& frame, std::weak_ptr<LivePanelHost> host);

    void initStatus(bool portrait);
    // Lays the buttons out in a row (portrait) or a column (landscape); `plusWidthIncrease` is
    // the extra width of wider phones.
    void OnOrientationChange(bool portrait, double plusWidthIncrease = 0);
    void updateButtonEnable(int tag, bool enable);
    void updateButtonImage(int tag, bool status);
    void updateRecButtonMode(int mode);
    void updateCHButtonMode(int mode);
    int getCHMode() const { return chMode_; }
    int recMode() const { return recMode_; }
    bool singleAudioMode() const { return bSingleAudioMode_; }
    void selectButton(int tag, bool flag);
    bool isButtonEnabled(int tag) const;
    bool isButtonSelected(int tag) const;
    bool isButtonHidden(int tag) const;
    bool isCutEnable() const { return isButtonEnabled(kBarSplit); }
    bool isChEnable() const { return isButtonEnabled(kBarChannel); }
    bool isAudioEnable() const { return isButtonEnabled(kBarAudio); }
    bool isPTZEnable() const { return isButtonEnabled(kBarPTZ); }
    void updateRemotePlayMode(bool on);

    // Record-channel selection.
    void toggleRecSelect();
    void closeRecSelect(bool apply);
    bool recSelectMode() const { return recordSelect_.recSelectMode(); }
    // The confirm bar's buttons: tag 1 drops the selection, any other applies it.
    void recordPanelTapped(int tag);

    // The tap handler of every button.
    void ButtonClicked(int tag);
    kit::Button* button(int tag) const;
    bool recordEnable = true;

private:
    void addButton(int tag);
    void setImages(int tag, const char* normal, const char* selected);
    void runRecord(const std::vector<RecordStep>& steps);

    std::weak_ptr<LivePanelHost> host_;
    std::map<int, std::shared_ptr<kit::Button>> buttons_;
    std::vector<std::shared_ptr<kit::View>> separators_;  // tags 2, 4 ... 12
    RecordSelect recordSelect_;
    bool bPortraitOrient_ = true;
    bool bSingleAudioMode_ = false;
    bool bLiveAudio_ = false;
    int recMode_ = 0;
    int chMode_ = 0;
};

// The confirm bar of the record-channel selection, shown while the selection is on: tag 1
// drops the selection, tag 2 applies it (the bar's recordPanelTapped).
class RecordPanelView : public kit::View {
public:
    RecordPanelView(const kit::Rect& frame, std::weak_ptr<LivePanelView> bar);
    void initStatus();
    void OnOrientationChange(bool portrait);
    void ButtonClicked(int tag);

private:
    std::weak_ptr<LivePanelView> bar_;
};

}  // namespace livecontrols
