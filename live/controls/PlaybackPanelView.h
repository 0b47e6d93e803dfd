// The transport bar of the live screen while it plays a recording over the live session
// (second-level panel 8): rewind, pause, play, stop and fast forward. It only names the button:
// the live view's dispatcher gets action 2 with the button's tag and, in playback mode, turns it
// into playback control. Main thread.
#pragma once

#include <array>
#include <memory>

#include "kit/Control.h"

namespace livecontrols {

class PlaybackPanelHost {
public:
    virtual ~PlaybackPanelHost() = default;
    virtual void setPushNotifyCmd(bool on) {}
    virtual void sendDeviceCommand(int action, int param) {}
};

class PlaybackPanelView : public kit::View {
public:
    static constexpr int kPanelId = 8;
    static constexpr double kButton = 44, kPitch = 60;
    // Tags in the bar's order.
    static constexpr std::array<int, 5> kTags{49, 51, 53, 47, 50};

    explicit PlaybackPanelView(const kit::Rect& frame = {0, 0, 320, 60});

    void setParentView(std::weak_ptr<PlaybackPanelHost> host) { parentView_ = std::move(host); }
    // `windowWidth`: the shorter side of the window, which sets where the buttons start.
    void initLayout(bool portrait, double windowWidth);
    void OnOrientationChange(bool portrait);
    void initStatus();
    void ButtonClicked(int tag);

    static double startOffset(double windowWidth);
    kit::Button* button(int tag);
    bool bTimePickerShow = false;

private:
    std::weak_ptr<PlaybackPanelHost> parentView_;
    std::array<std::shared_ptr<kit::Button>, 5> buttons_;
    double start_ = 18;
};

}  // namespace livecontrols
