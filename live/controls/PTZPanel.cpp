/*
 * Keeps the PTZ bar as a list of button values in layout_ and turns touches on it into host calls.
 * UpdateButtonPosition rebuilds the list from the host's facts, and later calls change marks in it
 * or append and remove the image-settings row. A click goes through ButtonClicked, which closes
 * panels that do not fit, asks ptzClick what the tag means and carries out the answer; held
 * buttons use the touch methods instead, with bTouchDown marking a move that still needs its stop.
 * The panel must be owned by a shared_ptr, because its delayed stops and alert answers go through
 * weak_from_this.
 */
#include "live/controls/PTZPanel.h"

#include <algorithm>
#include <chrono>
#include <cstddef>

#include "compat/Log.h"
#include "kit/RunLoop.h"

using namespace std::chrono_literals;

namespace livecontrols {

namespace {

bool isLite(const PTZBarFacts& f) { return f.webServerID == kLiteServerId; }

// Gives null for a tag outside these six; ButtonTouchDown passes the result on unchecked, so a tag
// added to its ranges needs a verb here.
const char* liteVerb(int tag) {
    switch (tag) {
    case kTagZoomIn: return "zoomtele";
    case kTagZoomOut: return "zoomwide";
    case kTagFocusNear: return "FocusNearAutoOff";
    case kTagFocusFar: return "FocusFarAutoOff";
    case kTagShutterPlus: return "IrisCloseAutoOff";
    case kTagShutterMinus: return "IrisOpenAutoOff";
    default: return nullptr;
    }
}

}  // namespace

PTZPanel::PTZPanel(std::shared_ptr<PTZPanelHost> host) : host_(std::move(host)) {}

bool PTZPanel::UpdateButtonPosition() {
    PTZBarFacts f = host_->ptzBarFacts();
    const int open = host_->thirdPanel();
    f.doorPanelOpen = open == 2700;
    // Any third panel other than 2700 is closed before the new layout is made; an open 2700 stays
    // and is passed to ptzBarLayout as a fact.
    if (!f.doorPanelOpen) host_->removeThirdPanel(true);
    vm_log("UpdateButtonPosition: curItem.ptzCGIValid=%d", int(f.ptzCGIValid));
    // The new list replaces the old one with its appended row, so the row's marks are cleared too.
    // A leftover count would make hideZirk erase ordinary buttons from the end.
    zirkExpanded_ = false;
    zirkCount_ = 0;
    layout_ = ptzBarLayout(f);
    // Keep leaves the picture's present zoom mode alone; the other values open or close it.
    if (layout_.scale != ScaleMode::Keep) host_->setScaleModeOpen(layout_.scale == ScaleMode::Open);
    if (layout_.liteCGIValid) host_->setLitePTZCGIValid();
    if (layout_.swipeCleared) host_->setPTZSwipeOn(false);
    if (f.tablet && !layout_.buttons.empty()) host_->setPtzButtonStatus();
    if (onRebuilt) onRebuilt();
    return !layout_.buttons.empty();
}

void PTZPanel::enableButton(int tag, bool enable) {
    for (PTZButton& b : layout_.buttons) {
        // A button already in the wanted state is skipped, so onRebuilt runs only on a real
        // change.
        if (b.tag != tag || b.enabled == enable) continue;
        b.enabled = enable;
        if (onRebuilt) onRebuilt();
    }
}

// A tag has one of two marks: IR, alarm out and LED carry their state in status, the tags under
// selects in selected. Other tags are ignored.
void PTZPanel::updateButtonStatus(int tag, bool status) {
    const bool inPicture = tag == kTagIR || tag == kTagAlarmOut || tag == kTagLED;
    const bool selects = tag == kTagRecord || tag == kTagDPTZ || tag == kTagFace || tag == kTagEPTZ ||
                         tag == kTagHome || tag == kTagFocusZone || tag == kTagSwipe || tag == kTagFrameCtrl ||
                         (tag >= kTagColor && tag <= kTagOptical) || tag == kTagSecurity || tag == kTagZirk;
    if (!inPicture && !selects) return;
    for (PTZButton& b : layout_.buttons) {
        if (b.tag != tag) continue;
        if (inPicture) b.status = status;
        else b.selected = status;
        if (onRebuilt) onRebuilt();
    }
}

std::vector<int> PTZPanel::tags() const {
    std::vector<int> out;
    for (const auto& b : layout_.buttons) out.push_back(b.tag);
    return out;
}

bool PTZPanel::holdsOnPress(int tag) const {
    const PTZBarFacts f = host_->ptzBarFacts();
    return pressAndHold(tag, f.hasEntry, f.ptzCGIValid, isLite(f));
}

void PTZPanel::ButtonClicked(int tag) {
    if (isScrollingView || host_->isAnimating()) return;
    const PTZBarFacts f = host_->ptzBarFacts();
    // Without an entry, a click goes on only in a multi-view whose channels all belong to one
    // device.
    if (!f.hasEntry && !(f.multiView && f.allSameDevice)) return;
    vm_log("PTZ Button Click: tag=%d", tag);
    // When the layout's commands are valid, a click needs an entry, a record and a channel index
    // of 0 or more; frame control is exempt.
    if (tag != kTagFrameCtrl && layout_.commandValid && (!f.hasEntry || !f.hasRecord || f.channelIndex < 0)) return;
    // Home leaves the HA view alone because the HomePage case below toggles it: closing it first
    // would make the toggle open it again.
    if (tag == kTagHome) {
        host_->removeThirdPanel(false);
    } else {
        host_->closeHAView();
        if (!keepsThirdPanel(tag, host_->thirdPanel())) host_->removeThirdPanel(false);
    }
    // Tags from kTagColor to kTagZirkReset leave the image-settings row open; a click on another
    // tag folds it before its own action.
    if (tag < kTagColor || tag > kTagZirkReset) hideZirk();
    host_->setPushNotifyCmd(false);

    // f was read before the panels above were closed, so the click is judged by the state it was
    // made in.
    const PTZClick c = ptzClick(tag, f, layout_.irIntensity);
    if (c.closeThirdFirst) host_->removeThirdPanel(true);
    switch (c.kind) {
    case PTZClick::Command: host_->sendDeviceCommand(c.action, c.param); break;
    case PTZClick::Panel: host_->toggleThirdPanel(c.panel, c.mode); break;
    case PTZClick::HomePage: host_->toggleHAView(); break;
    case PTZClick::ZirkToggle:
        if (zirkExpanded_) hideZirk();
        else showZirk();
        break;
    case PTZClick::Swipe: {
        // The swipe look follows the view's mark; the picture leaves zoom mode while it is on.
        const bool on = !f.swipeOn;
        host_->setPTZSwipeOn(on);
        host_->setScaleModeOpen(!on);
        for (auto& b : layout_.buttons)
            if (b.tag == kTagSwipe) b.status = on;
        swipeSwitched(f, on);
        break;
    }
    case PTZClick::FocusZone: focusZoneClicked(f); break;
    case PTZClick::ZirkReset: {
        bAlertShow = true;
        std::weak_ptr<PTZPanel> weak = weak_from_this();
        // The alert may outlive the panel, so it holds only a weak pointer. Yes becomes index 0,
        // the one handleAlertClick acts on.
        host_->presentZirkResetAlert([weak](bool yes) {
            if (auto self = weak.lock()) self->handleAlertClick(yes ? 0 : 1);
        });
        break;
    }
    case PTZClick::None: break;
    }
}

// Auto move rides on swipe: it goes on with swipe where the channel has it, and swipe off
// also ends focus zone.
void PTZPanel::swipeSwitched(const PTZBarFacts& f, bool on) {
    // The row's values are read only after this check, here and in the methods below; without a
    // record and channel nothing further is switched.
    if (!f.hasRecord || f.channelIndex < 0) return;
    const bool autoMoveOn = f.row[kRowAutoMoveOn] != 0;
    if (on) {
        if (f.row[kRowAutoMove] && !autoMoveOn) {
            host_->setAutoMoveOn(true);
            host_->updateLiveAutoMove();
        }
        return;
    }
    // Focus zone ends first, which makes the digital PTZ button usable again, and auto move ends
    // after it.
    if (f.focusZoneOn) {
        enableButton(kTagDPTZ, true);
        host_->setFocusZoneOn(false);
        host_->updateLiveFocusZone();
    }
    if (autoMoveOn) {
        host_->setAutoMoveOn(false);
        host_->updateLiveAutoMove();
    }
}

// Focus zone and digital PTZ exclude each other; swipe picks the zone while it is on.
void PTZPanel::focusZoneClicked(const PTZBarFacts& f) {
    if (!f.hasRecord || f.channelIndex < 0) return;
    if (f.focusZoneOn) {
        enableButton(kTagDPTZ, true);
        host_->setFocusZoneOn(false);
        // Comes after the zone's mark is cleared. The swipe button goes off only if no other
        // function of the channel still needs it.
        disableSwipeButton();
        host_->updateLiveFocusZone();
        return;
    }
    host_->setFocusZoneOn(true);
    // f still holds the state from before the click, so a digital PTZ that was running gets
    // command 22 before its button is disabled.
    if (f.row[kRowDPTZOn]) host_->sendDeviceCommand(22, kTagFocusZone);
    enableButton(kTagDPTZ, false);
    switchOnSwipeButton();
    if (f.row[kRowAutoMoveOn]) {
        host_->setAutoMoveOn(false);
        host_->updateLiveAutoMove();
    }
    host_->updateLiveFocusZone();
}

void PTZPanel::updateFaceStatus(bool enable) { enableButton(kTagFace, enable); }

void PTZPanel::updateDPTZRelateStatus2() {
    const PTZBarFacts f = host_->ptzBarFacts();
    if (!f.hasRecord || f.channelIndex < 0) return;
    const bool on = f.row[kRowDPTZOn] != 0;
    updateButtonStatus(kTagDPTZ, on);
    if (on) host_->showNVRDPTZAlert();
    // Without a function list the digital PTZ button stays enabled, and the zoom buttons follow
    // digital PTZ only if the channel has no zoom of its own; otherwise they are left as they are.
    // With a list, zoom is enabled when either is present, and focus zone is enabled only while
    // digital PTZ is off.
    if (!f.row[kRowFunctionList]) {
        enableButton(kTagDPTZ, true);
        if (!f.row[kRowZoom]) {
            enableButton(kTagZoomIn, on);
            enableButton(kTagZoomOut, on);
        }
        return;
    }
    const bool zoom = on || f.row[kRowZoom] != 0;
    enableButton(kTagZoomIn, zoom);
    enableButton(kTagZoomOut, zoom);
    if (f.focusZoneSupported) enableButton(kTagFocusZone, !on);
}

// Updates the digital PTZ and zoom buttons first, then makes swipe follow: on with digital PTZ,
// otherwise handed to disableSwipeButton if it is enabled. A bar without a swipe button stops
// after the first part.
void PTZPanel::updateDPTZRelateStatus() {
    updateDPTZRelateStatus2();
    const PTZButton* swipe = layout_.find(kTagSwipe);
    if (!swipe) return;
    const PTZBarFacts f = host_->ptzBarFacts();
    if (f.hasRecord && f.channelIndex >= 0 && f.row[kRowDPTZOn]) switchOnSwipeButton();
    else if (swipe->enabled) disableSwipeButton();
}

// The host's swipe mark is set only if the bar has a swipe button. The zoom mode closes with it,
// as the two are kept opposite here and in disableSwipeButton.
void PTZPanel::switchOnSwipeButton() {
    const PTZBarFacts f = host_->ptzBarFacts();
    if (f.swipeOn) return;
    for (PTZButton& b : layout_.buttons) {
        if (b.tag != kTagSwipe) continue;
        b.enabled = true;
        b.status = true;
        host_->setPTZSwipeOn(true);
        host_->setScaleModeOpen(false);
        if (onRebuilt) onRebuilt();
        return;
    }
}

void PTZPanel::disableSwipeButton() {
    const PTZBarFacts f = host_->ptzBarFacts();
    // Any one of these functions is enough to keep swipe as it is; a channel with only zoom, for
    // example, returns here. Without a record the button is switched off.
    if (f.hasRecord && f.channelIndex >= 0 &&
        (f.row[kRowPTZ] || f.row[kRowZoom] || f.row[kRowDPTZOn] || f.row[kRowAutoMove] || f.row[kRowEPTZ]))
        return;
    for (PTZButton& b : layout_.buttons) {
        if (b.tag != kTagSwipe) continue;
        b.enabled = false;
        b.status = false;
        host_->setPTZSwipeOn(false);
        host_->setScaleModeOpen(true);
        if (onRebuilt) onRebuilt();
        return;
    }
}

void PTZPanel::showStreamSourcePanel() {
    const PTZButton* stream = layout_.find(kTagStream);
    if (!stream || !stream->enabled) return;
    // Shortens the animation and then goes the way of a normal click, so the checks in
    // ButtonClicked still apply.
    host_->setPanelAnimationTime(0.1f);
    ButtonClicked(kTagStream);
}

void PTZPanel::ButtonTouchDown(int tag) {
    const PTZBarFacts f = host_->ptzBarFacts();
    if (!f.hasEntry || !f.ptzCGIValid) return;
    const bool lite = isLite(f);
    if (tag >= kTagZoomIn && tag <= kTagFocusFar) {
        // One move at a time: a second button pressed while the first is held sends nothing, so a
        // single stop ends the move.
        if (bTouchDown) return;
        bTouchDown = true;
        if (lite) host_->sendKorvelLitePtzCmd(liteVerb(tag));
        else host_->sendDeviceCommand(7, tag);
    } else if ((tag == kTagShutterPlus || tag == kTagShutterMinus) && lite) {
        if (bTouchDown) return;
        host_->sendKorvelLitePtzCmd(liteVerb(tag));
        bTouchDown = true;
    }
}

// The stop waits 100 ms, so even a very short tap moves the camera for a moment. Leaving the
// button or a cancelled touch stops at once.
void PTZPanel::ButtonTouchUp(int) {
    std::weak_ptr<PTZPanel> weak = weak_from_this();
    kit::RunLoop::main().postDelayed(100ms, [weak] {
        if (auto self = weak.lock()) self->stopPTZCgiCommand();
    });
}

void PTZPanel::ButtonTouchUpOut(int) { stopPTZCgiCommand(); }

void PTZPanel::ButtonTouchCancel(int) { stopPTZCgiCommand(); }

void PTZPanel::stopPTZCgiCommand() {
    // Cleared on the first stop, so a delayed one arriving later sends nothing. Lite entries get
    // one stop; others get a second 100 ms after the first.
    if (!bTouchDown) return;
    bTouchDown = false;
    if (isLite(host_->ptzBarFacts())) {
        host_->sendKorvelLitePtzCmd("stop");
        return;
    }
    host_->sendDeviceCommand(7, kTagStop);
    std::weak_ptr<PTZPanel> weak = weak_from_this();
    kit::RunLoop::main().postDelayed(100ms, [weak] {
        if (auto self = weak.lock()) self->host_->sendDeviceCommand(7, kTagStop);
    });
}

void PTZPanel::showZirk() {
    if (zirkExpanded_) return;
    const std::vector<PTZButton> row = imageSettingsRow(host_->ptzBarFacts());
    layout_.buttons.insert(layout_.buttons.end(), row.begin(), row.end());
    // hideZirk removes this many buttons from the end, so nothing else may be appended to the list
    // while the row is open.
    zirkCount_ = row.size();
    zirkExpanded_ = true;
    for (auto& b : layout_.buttons)
        if (b.tag == kTagZirk) b.selected = true;
}

void PTZPanel::hideZirk() {
    if (!zirkExpanded_) return;
    auto& buttons = layout_.buttons;
    // With 12 buttons and a row of 5 the first 7 remain. The min keeps the erase from starting
    // before the list does.
    buttons.erase(buttons.end() - std::ptrdiff_t(std::min(zirkCount_, buttons.size())), buttons.end());
    zirkCount_ = 0;
    zirkExpanded_ = false;
    for (auto& b : buttons)
        if (b.tag == kTagZirk) b.selected = false;
}

void PTZPanel::handleAlertClick(int index) {
    bAlertShow = false;
    if (index != 0) return;
    bool changed = false;
    ZirkItem* tree = host_->zirkTree(&changed);
    // An unchanged tree sends nothing, and neither does one that gives an empty data string.
    if (!changed) return;
    const std::string data = zirkResetDataString(tree);
    if (!data.empty()) host_->sendZirkReset(data);
}

// Sends the lite form without looking at the facts, so it is meant for lite entries alone.
void PTZPanel::presetCmd(std::string_view commandAndNumber) { host_->sendKorvelLitePtzCmd(litePresetText(commandAndNumber)); }

}  // namespace livecontrols
