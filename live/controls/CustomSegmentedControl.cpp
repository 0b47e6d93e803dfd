/*
 * Adds two touch behaviours to a segmented control, chosen by mode, and sends the resulting
 * commands to a weakly held host. In preset mode beginTracking notes the touched segment and
 * starts a timer; either the timer or the release sends the command, and bSendPresetCmd keeps the
 * release from sending a second one. In duration mode the selection from before the touch is
 * compared with the one after it.
 */
#include "live/controls/CustomSegmentedControl.h"

#include "kit/Timer.h"
#include "live/controls/LedPanelRules.h"

namespace livecontrols {

namespace {
constexpr int kActionPreset = 7, kActionAlarmOut = 24;
}

CustomSegmentedControl::CustomSegmentedControl() = default;
CustomSegmentedControl::~CustomSegmentedControl() { stopHoldTimer(); }

// Can be called with no timer running, as on a release after the hold has fired.
void CustomSegmentedControl::stopHoldTimer() {
    if (touchDownTimer_) touchDownTimer_->invalidate();
    touchDownTimer_.reset();
    bTouchDownTimerRun = false;
}

bool CustomSegmentedControl::beginTracking(const kit::Touch& touch, const kit::Event& event) {
    // Read before the base class handles the touch, since that may change the selection.
    if (mode == kLedAlarmOutDuration) selectedIndexBeforeTouches = selectedSegmentIndex();
    const bool tracking = kit::SegmentedControl::beginTracking(touch, event);
    if (mode == kLedPresets) {
        // A momentary control shows no selection: the segment under the finger is the preset.
        const kit::Point p = touch.location(this);
        // Stays kNoSegment if the finger is on no segment; then no timer starts and the release
        // sends nothing. Sliding later does not change the preset.
        selectedIndex = kNoSegment;
        for (size_t i = 0; i < numberOfSegments(); ++i)
            if (segmentRect(i).contains(p)) selectedIndex = static_cast<int>(i);
        bSendPresetCmd = false;
        if (!bTouchDownTimerRun && selectedIndex != kNoSegment) {
            bTouchDownTimerRun = true;
            // Weak, so a pending timer does not keep the control alive. The control must be owned
            // by a shared_ptr for shared_from_this to work.
            std::weak_ptr<CustomSegmentedControl> weak = std::static_pointer_cast<CustomSegmentedControl>(shared_from_this());
            touchDownTimer_ = kit::Timer::scheduled(
                std::chrono::duration_cast<compat::Nanos>(std::chrono::duration<double>(kPresetHoldSeconds)), false, [weak](kit::Timer& t) {
                    if (auto self = weak.lock()) self->myTouchDownTimer(t.shared_from_this());
                });
        }
    }
    return tracking;
}

void CustomSegmentedControl::myTouchDownTimer(const std::shared_ptr<kit::Timer>& timer) {
    // Ignores a timer that has since been stopped or replaced.
    if (timer != touchDownTimer_) return;
    bSendPresetCmd = true;
    bTouchDownTimerRun = false;
    touchDownTimer_.reset();
    if (auto host = parentView_.lock()) {
        // Storing and recalling send the same action and index; this flag, set before the command,
        // is what tells them apart.
        host->setPresetSet(true);
        host->setPushNotifyCmd(false);
        host->sendDeviceCommand(kActionPreset, selectedIndex);
    }
}

void CustomSegmentedControl::endTracking(const kit::Touch* touch, const kit::Event* event) {
    // The base goes first so that selectedSegmentIndex below is the selection after the touch.
    kit::SegmentedControl::endTracking(touch, event);
    if (mode == kLedPresets) {
        stopHoldTimer();
        if (!bSendPresetCmd && selectedIndex != kNoSegment)
            if (auto host = parentView_.lock()) {
                host->setPresetSet(false);
                host->setPushNotifyCmd(false);
                host->sendDeviceCommand(kActionPreset, selectedIndex);
            }
        bSendPresetCmd = false;
    } else if (mode == kLedAlarmOutDuration) {
        const int before = selectedIndexBeforeTouches, now = selectedSegmentIndex();
        if (now == before && now != kNoSegment) {
            // The selected duration tapped again: the output goes off.
            if (const char* plain = alarmOutImage(now, false)) setImage(kit::Image::named(plain), size_t(now));
            setSelectedSegmentIndex(kNoSegment);
            if (auto host = parentView_.lock()) host->sendDeviceCommand(kActionAlarmOut, 0);
        } else if (before >= 0 && before < int(numberOfSegments())) {
            if (const char* plain = alarmOutImage(before, false)) setImage(kit::Image::named(plain), size_t(before));
        }
    }
}

}  // namespace livecontrols
