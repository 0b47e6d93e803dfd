// The tablet live view's bottom bar. On the wall (level 0) it offers the address-book switch,
// the 4/9/16-tile buttons and the wall's audio and logout choices; with one tile full size
// (level 1) it is that tile's tool row. It keeps the switch, audio and record states and turns
// each tap into a call on the wall, the live view or the full-size tile. Main thread.
#pragma once

#include <map>
#include <memory>

#include "kit/View.h"
#include "live/view/PadBarRules.h"
#include "live/view/PadSeams.h"

class MyPadVideoView;
class VideoViewController;
namespace kit {
class Button;
}

class LivePanelViewForPad : public kit::View, public liveview::PadPanelLink {
public:
    static constexpr double kButtonSize = 44;
    static constexpr double kPitch = 59;

    LivePanelViewForPad(const kit::Rect& frame, std::weak_ptr<VideoViewController> parent);

    // Shows, hides, enables and places the buttons for the wall's level and its full-size tile.
    void relayoutButtons() override;
    // The tap handler of every button.
    void ButtonClicked(int tag);
    // The tap again after talk was stopped for it; dropped if talk is still on, so a talk that
    // stops slowly is not toggled back on.
    void RecallButtonClick(int tag);
    void doSwitchButtonClick() override { ButtonClicked(liveview::kPadSwitch); }
    void closeCurrentView() { ButtonClicked(liveview::kPadLogout); }
    // After the level-1 animation: the address book hidden and the switch button "back".
    void updateForLevelChanged() override;
    // The end of the address-book slide.
    void animationDidStop(bool finished);

    // liveview::PadPanelLink
    void selectButton(int tag, bool on) override;
    void enableButton(int tag, bool on) override;
    bool getButtonHideStatus(int tag) const override;
    // True while the address book is not shown.
    bool getSwitchStatus() const override { return switchBtnStatus_ != 0; }
    void setAudioButtonImage(int status) override;
    void updateRecButtonMode(int mode) override;
    bool recSelectMode() const override { return bDisplayRecSelect_; }
    void closeRecSelect() override;
    bool isHideFlag() const override { return isHideFlag_; }

    bool getButtonEnableStatus(int tag) const override;
    bool getButtonSelectStatus(int tag) const;
    // Button 105 back to its off image.
    void resetButtonImage(int tag) override;
    void setSwitchButtonImage(int status);
    int switchBtnStatus() const override { return switchBtnStatus_; }
    // The whole bar takes touches or not.
    void enableBar(bool on) override { setUserInteractionEnabled(on); }
    int audioStatus() const { return audioBtnStatus_; }
    int recMode() const { return recMode_; }
    bool getRatioStatus() const { return bRatioShow_; }
    // While talking 115 is disabled and 121 selected.
    void updateAudioButtonWithSpeakerStatus(bool talking);
    void toggleRecSelect();
    kit::Button* button(int tag) const;

private:
    void addButton(int tag, const char* normal, const char* selected, bool tinted = false);
    void setImages(int tag, const char* normal, const char* selected);
    void place(int tag, double x, double y);
    // One tap past the guards and the ending of other modes.
    void act(int tag);
    void closePanels();
    void switchTap();
    void audioTap(const std::shared_ptr<MyPadVideoView>& tile);
    void recordTap(const std::shared_ptr<MyPadVideoView>& tile);
    void layoutTools(VideoViewController& view, const std::shared_ptr<MyPadVideoView>& tile);
    liveview::PadRecordInput recordInput(const MyPadVideoView& tile) const;
    liveview::PadWallLink* wall() const;
    liveview::PadShellLink* shell() const;
    template <class F> void later(double seconds, F&& fn);

    std::weak_ptr<VideoViewController> parentViewCtrl_;
    std::map<int, std::shared_ptr<kit::Button>> buttons_;
    int switchBtnStatus_ = 0;
    int audioBtnStatus_ = 0;
    int recMode_ = 0;
    bool bDisplayRecSelect_ = false;
    bool bShoudCheckAni_ = false;
    bool bRatioShow_ = false;
    bool isHideFlag_ = false;
    bool recalled_ = false;
};
