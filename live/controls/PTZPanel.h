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
    std::shared_ptr<PTZPanelHost> host_;
    PTZBarLayout layout_;
    bool zirkExpanded_ = false;
    size_t zirkCount_ = 0;  // buttons the row appended
};

}  // namespace livecontrols
