// The live screen's feature bar as the live view drives it: it rebuilds its buttons for the
// channel on screen (UpdateButtonPosition), turns clicks into dispatcher commands, panels and
// local modes, and runs press-and-hold (zoom; focus and iris on lightweight cameras) with its
// stops on the main loop. It reaches the live view only through PTZPanelHost. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "live/controls/PTZPanelRules.h"
#include "live/controls/ZirkRules.h"

namespace livecontrols {

class PTZPanelHost {
public:
    virtual ~PTZPanelHost() = default;
    // What the rebuild and the clicks read, gathered from the view, entry and live state record.
    virtual PTZBarFacts ptzBarFacts() const = 0;
    // The dispatcher: (action, parameter, from NO, vibration YES, sequence NO, auto-move NO).
    virtual void sendDeviceCommand(int action, int param) = 0;
    // A lightweight camera's PTZ verb or preset text.
    virtual void sendKorvelLitePtzCmd(const std::string& text) = 0;
    virtual int thirdPanel() const { return 0; }
    virtual void removeThirdPanel(bool withHomePage) {}
    virtual void toggleThirdPanel(int id, int mode) {}
    virtual void closeHAView() {}
    virtual void toggleHAView() {}
    virtual bool isAnimating() const { return false; }
    virtual void setPTZSwipeOn(bool on) {}
    virtual void setPushNotifyCmd(bool on) {}
    // The video view's picture zoom (open) or none.
    virtual void setScaleModeOpen(bool open) {}
    // The lightweight camera's login data now makes it a PTZ-CGI device.
    virtual void setLitePTZCGIValid() {}
    // Tablet: the bar was rebuilt with at least one button; the host refreshes its states.
    virtual void setPtzButtonStatus() {}
    // The shown channel's focus zone and auto move, kept in its row of the live state record,
    // and the host's buttons that show them.
    virtual void setFocusZoneOn(bool on) {}
    virtual void setAutoMoveOn(bool on) {}
    virtual void updateLiveFocusZone() {}
    virtual void updateLiveAutoMove() {}
    // Digital PTZ went on: the host may tell the user what it does on a recorder.
    virtual void showNVRDPTZAlert() {}
    // The next panel animation runs this long.
    virtual void setPanelAnimationTime(float seconds) {}
    // The image-settings reset (1026): the shown channel's tree with its changed mark, the
    // confirmation on the live view (`answer` YES for Yes) and the reset text to send.
    virtual ZKV::_tagZKV_ZirkItem* zirkTree(bool* changed) { return nullptr; }
    virtual void presentZirkResetAlert(std::function<void(bool yes)> answer) {}
    virtual void sendZirkReset(const std::string& data) {}
};

class PTZPanel : public std::enable_shared_from_this<PTZPanel> {
public:
    explicit PTZPanel(std::shared_ptr<PTZPanelHost> host);

    // Rebuilds the bar; false when it has no button.
    bool UpdateButtonPosition();
    const std::vector<PTZButton>& buttons() const { return layout_.buttons; }
    const PTZBarLayout& layout() const { return layout_; }
    // Tags in screen order.
    std::vector<int> tags() const;
    // Enables or disables one button of the bar as laid out (no rebuild); a tag the bar does not
    // show is ignored.
    void enableButton(int tag, bool enable);
    // A device status on one button (updateButtonStatus:withStatus:): IR, alarm out and LED show
    // it in their pictures, the image-settings switch and the mode buttons as their selection;
    // other tags and buttons the bar does not show are ignored.
    void updateButtonStatus(int tag, bool status);

    void ButtonClicked(int tag);
    void ButtonTouchDown(int tag);
    void ButtonTouchUp(int tag);
    void ButtonTouchUpOut(int tag);
    void ButtonTouchCancel(int tag);
    void stopPTZCgiCommand();
    // How a button takes touches: press-and-hold (touch down/up) or a click on release.
    bool holdsOnPress(int tag) const;
    // A lightweight camera's preset command, "command&number".
    void presetCmd(std::string_view commandAndNumber);
    // The face button enabled or not (the stream format allows face detection).
    void updateFaceStatus(bool enable);
    // The buttons that follow digital PTZ: the digital PTZ button itself, zoom and focus zone;
    // the first form also switches swipe on with digital PTZ, or off when nothing else uses it.
    void updateDPTZRelateStatus();
    void updateDPTZRelateStatus2();
    // Swipe on (button shown, enabled and selected, picture zoom off), or off when the channel
    // has nothing to steer by swipe (no PTZ, zoom, digital PTZ on, auto move or EPTZ).
    void switchOnSwipeButton();
    void disableSwipeButton();
    // The stream button, when enabled, opens its panel with a short animation.
    void showStreamSourcePanel();
    // The reset confirmation's answer: 0 Yes sends the changed items' defaults, 1 No nothing.
    void handleAlertClick(int index);
    bool bAlertShow = false;
    // The image-settings row: appended after the bar's buttons (the switch 1025 selected) or
    // taken off again. A rebuild and a click outside the row (1019-1026) collapse it.
    void showZirk();
    void hideZirk();
    bool bZirkExpand() const { return zirkExpanded_; }

    // Called after each rebuild (the drawn bar takes the new buttons).
    std::function<void()> onRebuilt;
    bool isScrollingView = false;  // the user drags the bar: clicks are ignored
    bool bTouchDown = false;

private:
    void swipeSwitched(const PTZBarFacts& f, bool on);
    void focusZoneClicked(const PTZBarFacts& f);

    std::shared_ptr<PTZPanelHost> host_;
    PTZBarLayout layout_;
    bool zirkExpanded_ = false;
    size_t zirkCount_ = 0;  // buttons the row appended
};

}  // namespace livecontrols
