/*
 * Tracks the open second-level and third-level panels as plain state and turns each change into a
 * list of operations the view drains with takeOps. A toggle first clears the old panel's button,
 * then records the new panel, its button and the video offset. In an animated toggle a closing
 * panel usually waits in closing_, and further toggles are refused until animationDidStop records
 * its removal. The remove methods skip that wait and record the removal at once.
 */
#include "live/controls/PanelState.h"

#include <utility>

namespace livecontrols {

namespace {

// Panels that get a Destroy when they close. The PTZ bar is left out, so it gets neither Load nor
// Destroy here.
bool createdOnOpen(int id) {
    switch (id) {
    case kPanelPlayback:
    case kPanelSplit:
    case kPanelChannel:
    case kPanelAudio:
    case kPanelLed:
    case kPanelZirk:
    case kPanelRelay:
    case kPanelDoor:
    case kPanelPreset:
        return true;
    default:
        return false;
    }
}

}  // namespace

int secondPanelButton(int panel, bool tablet) {
    switch (panel) {
    case kPanelPTZ: return tablet ? 116 : 11;
    case kPanelPlayback: return tablet ? 117 : 13;
    case kPanelSplit: return tablet ? 113 : 5;
    case kPanelChannel: return tablet ? 114 : 7;
    case kPanelAudio: return tablet ? 115 : 9;
    default: return 0;
    }
}

// The button depends on the mode as well as the panel: image settings in mode 1 light 1023, in
// mode 4 light 1019. A mode outside the table gives 0.
int thirdPanelButton(int panel, int mode) {
    switch (panel) {
    case kPanelLed: {
        static constexpr int kByMode[] = {1003, 316, 302, 1017, 1000, 313, 1017, 1017};
        return mode >= 0 && mode < 8 ? kByMode[mode] : 0;
    }
    case kPanelZirk: {
        static constexpr int kByMode[] = {1020, 1023, 1022, 1024, 1019, 1021};
        return mode >= 0 && mode < 6 ? kByMode[mode] : 0;
    }
    case kPanelRelay: return 1027;
    case kPanelDoor: return 1028;
    case kPanelPreset: return 1000;
    default: return 0;
    }
}

std::vector<PanelOp> PanelState::takeOps() { return std::exchange(ops_, {}); }

// kPanelNone matches neither branch and records nothing, so callers may pass it unchecked.
void PanelState::dropPanel(int id) {
    if (createdOnOpen(id)) {
        ops_.push_back({PanelOp::Destroy, id});
    } else if (id == kPanelPTZ) {
        ops_.push_back({PanelOp::Park, id});  // lives as long as the view; only its page resets
    }
}

void PanelState::startAnimation(int closing) {
    bAnimation_ = true;
    if (closing != kPanelNone) closing_.push_back(closing);
}

// Closing the third-level panel at once; the door panel gives back its 80 points.
void PanelState::closeThird() {
    if (thirdPanel_ == kPanelNone) return;
    if (thirdPanel_ == kPanelDoor) bViewOffset2_ = false;
    // Must run before thirdMode_ is reset: an LED panel in mode 1 lit button 316, and looking it
    // up with mode 0 would erase 1003 and leave 316 selected.
    ptzSelected_.erase(thirdPanelButton(thirdPanel_, thirdMode_));
    dropPanel(thirdPanel_);
    thirdPanel_ = kPanelNone;
    thirdMode_ = 0;
}

bool PanelState::toggleSecondPanel(int id, bool animated, int* closed) {
    if (closed) *closed = kPanelNone;
    if (bAnimation_) return false;
    const int current = secondPanel_;
    int closedId = kPanelNone;
    if (current != kPanelNone) {
        barSelected_.erase(secondPanelButton(current, tablet_));
        // Third-level panels don't outlive the PTZ or playback panel, so they close with it,
        // without animation.
        if (current == kPanelPTZ || current == kPanelPlayback) closeThird();
        secondPanel_ = kPanelNone;
        closedId = current;
    }
    // Asking for the panel that is already open only closes it.
    const bool opening = id != kPanelNone && id != current;
    if (opening) {
        if (int button = secondPanelButton(id, tablet_)) barSelected_.insert(button);
        if (createdOnOpen(id)) ops_.push_back({PanelOp::Load, id});
        secondPanel_ = id;
    }
    // Swapping one panel for another matches neither branch, so the video stays 30 points up. Only
    // opening the first panel or closing the last one moves it.
    if (portrait_ && videoMoveAllowed_) {
        if (opening && closedId == kPanelNone && !bViewOffset_) {
            bViewOffset_ = true;
        } else if (!opening && closedId != kPanelNone && bViewOffset_) {
            bViewOffset_ = bViewOffset2_ = false;
        }
    }
    if (closedId == kPanelNone && !opening) return true;
    if (!animated) {
        if (closed) *closed = closedId;
        else dropPanel(closedId);
        return true;
    }
    // Landscape removes the closed panel at once when another slides in; otherwise it goes
    // when the animation ends.
    if (!portrait_ && opening && closedId != kPanelNone) {
        dropPanel(closedId);
        // Cleared so that startAnimation doesn't queue the panel a second time and have it
        // destroyed twice.
        closedId = kPanelNone;
    }
    startAnimation(closedId);
    return true;
}

bool PanelState::toggleThirdPanel(int id, int mode, bool modeAccepted) {
    if (bAnimation_) return false;
    const int current = thirdPanel_;
    int closedId = kPanelNone;
    bool switchedInPlace = false;
    if (current != kPanelNone) {
        ptzSelected_.erase(thirdPanelButton(current, thirdMode_));
        // The same panel in a new mode stays open; in its current mode it falls to the else branch
        // and closes. A refused mode leaves thirdMode_ as it was, so the old button is selected
        // again below.
        if ((current == kPanelLed || current == kPanelZirk) && id == current && mode != thirdMode_) {
            switchedInPlace = true;
            if (modeAccepted) {
                ops_.push_back({PanelOp::SwitchMode, current, mode});
                thirdMode_ = mode;
            }
        } else {
            if (current == kPanelDoor) bViewOffset2_ = false;
            closedId = current;
            thirdPanel_ = kPanelNone;
            thirdMode_ = 0;
        }
    }
    bool opened = false;
    if (!switchedInPlace && id != kPanelNone && id != current) {
        ops_.push_back({PanelOp::Load, id});
        if (id == kPanelZirk && !modeAccepted) {
            ops_.push_back({PanelOp::Destroy, id});  // the menu refused the mode: it stays closed
        } else {
            if (id == kPanelLed || id == kPanelZirk) ops_.push_back({PanelOp::SwitchMode, id, mode});
            thirdPanel_ = id;
            thirdMode_ = mode;
            opened = true;
            // The door's 80 points only come on top of the second panel's 30, giving 110 in all.
            if (id == kPanelDoor && portrait_ && bViewOffset_) bViewOffset2_ = true;
        }
    }
    if (thirdPanel_ != kPanelNone) ptzSelected_.insert(thirdPanelButton(thirdPanel_, thirdMode_));
    // Nothing was open and nothing opened, so input must not be held for an animation.
    if (closedId == kPanelNone && !opened && !switchedInPlace) return true;
    startAnimation(closedId);
    return true;
}

void PanelState::removeThirdPanel() { closeThird(); }

void PanelState::removeSecondPanel(bool /*animated*/) {
    closeThird();
    if (secondPanel_ != kPanelNone) {
        barSelected_.erase(secondPanelButton(secondPanel_, tablet_));
        dropPanel(secondPanel_);
    }
    // The video comes back with the animation (portrait) or with the next layout.
    secondPanel_ = kPanelNone;
    bViewOffset_ = false;
}

bool PanelState::moveVideo(bool up) {
    if (secondPanel_ == kPanelNone || bViewOffset_ == up) return false;
    bViewOffset_ = up;
    return true;
}

void PanelState::animationDidStop() {
    if (!bAnimation_) return;
    bAnimation_ = false;
    // The list is emptied as it is read, so a later animation can't drop the same panels again.
    for (int id : std::exchange(closing_, {})) dropPanel(id);
    fAniDuration_ = 0.3f;
}

}  // namespace livecontrols
