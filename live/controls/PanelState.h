// Which panels of the live screen are open, how far the video area is moved up for them and
// which bar buttons show as selected: the bookkeeping behind the live view's panel toggles,
// kept apart from the views so that it can be driven and checked without drawing. The view
// executes the recorded operations (create, destroy, park, switch mode) and reports the end of
// each animation. Main thread.
#pragma once

#include <set>
#include <vector>

namespace livecontrols {

// Second-level panels (their ids are also the views' tags).
enum : int {
    kPanelNone = 0,
    kPanelPTZ = 4,
    kPanelPlayback = 8,
    kPanelSplit = 17,
    kPanelChannel = 1800,
    kPanelAudio = 1900,
};
// Third-level panels, opened from the PTZ bar.
enum : int {
    kPanelLed = 900,
    kPanelZirk = 2100,
    kPanelRelay = 2600,
    kPanelDoor = 2700,
    kPanelPreset = 3000,
};

// Bottom-bar button that shows a second-level panel as open; 0 for an id without one.
int secondPanelButton(int panel, bool tablet);
// PTZ-bar button that shows a third-level panel in `mode` as open; 0 for none.
int thirdPanelButton(int panel, int mode);

struct PanelOp {
    enum Kind { Load, Destroy, Park, SwitchMode };
    Kind kind;
    int tag;
    int mode = 0;
    bool operator==(const PanelOp&) const = default;
};

class PanelState {
public:
    static constexpr int kSecondOffset = 30;  // video moved up for a second-level panel (portrait)
    static constexpr int kDoorOffset = 80;    // and further for the door panel

    explicit PanelState(bool tablet = false) : tablet_(tablet) {}

    // Orientation and whether the video may move (phones 480 points tall or less that show six
    // tiles keep it in place).
    void setPortrait(bool portrait) { portrait_ = portrait; }
    void setVideoMoveAllowed(bool allowed) { videoMoveAllowed_ = allowed; }

    // Opens `id` (closing the open one) or, with 0, closes the open one. Ignored (false) while
    // an animation runs. Without animation the closed panel is handed back in `closed` for the
    // caller to remove; with animation it goes at `animationDidStop`.
    bool toggleSecondPanel(int id, bool animated, int* closed = nullptr);
    // Opens third-level panel `id` in `mode`; the same LED or image-settings panel in another
    // mode switches in place. `modeAccepted` is the image-settings menu's answer to the mode.
    bool toggleThirdPanel(int id, int mode, bool modeAccepted = true);
    // Closes without toggling (rotation, side bar, PTZ bar scrolling).
    void removeSecondPanel(bool animated);
    void removeThirdPanel();
    // The running panel animation ended: destroys what it closed and lets input in again.
    void animationDidStop();
    // An animation of the view's own (the channel swap) holds input as a panel's does.
    void setBAnimation(bool on) { bAnimation_ = on; }
    // animmationMoveView: while a second-level panel is open, the video goes up for it (or back
    // down for a layout that needs the height). True when it moved.
    bool moveVideo(bool up);

    int getSecondPanel() const { return secondPanel_; }
    int getThirdPanel() const { return thirdPanel_; }
    int thirdMode() const { return thirdMode_; }
    bool getViewOffset() const { return bViewOffset_; }
    bool getViewOffset2() const { return bViewOffset2_; }
    // Points the video area is moved up.
    int videoOffset() const { return (bViewOffset_ ? kSecondOffset : 0) + (bViewOffset2_ ? kDoorOffset : 0); }
    bool bAnimation() const { return bAnimation_; }
    float fAniDuration() const { return fAniDuration_; }
    // The next animation only (the end of an animation restores the usual time).
    void setFAniDuration(float seconds) { fAniDuration_ = seconds; }
    const std::set<int>& selectedBarButtons() const { return barSelected_; }
    const std::set<int>& selectedPtzButtons() const { return ptzSelected_; }
    // Operations for the view, oldest first; `takeOps` empties the list.
    const std::vector<PanelOp>& ops() const { return ops_; }
    std::vector<PanelOp> takeOps();

private:
    void closeThird();
    void dropPanel(int id);
    void startAnimation(int closing);

    bool tablet_;
    bool portrait_ = true;
    bool videoMoveAllowed_ = true;
    int secondPanel_ = kPanelNone;
    int thirdPanel_ = kPanelNone;
    int thirdMode_ = 0;
    bool bViewOffset_ = false;
    bool bViewOffset2_ = false;
    bool bAnimation_ = false;
    float fAniDuration_ = 0.3f;
    std::vector<int> closing_;  // destroyed when the running animation ends
    std::set<int> barSelected_;
    std::set<int> ptzSelected_;
    std::vector<PanelOp> ops_;
};

}  // namespace livecontrols
