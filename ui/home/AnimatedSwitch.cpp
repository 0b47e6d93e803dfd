/*
 * Keeps the state and appearance settings of an on/off control and chooses a picture name for a
 * mode and state. The setters only store their argument in a member; none of them calls another
 * method.
 */
#include "ui/home/AnimatedSwitch.h"

SevenSwitch::SevenSwitch() : SevenSwitch(kit::Rect{}) {}
// The test sits in the initialiser because the base is built before the constructor body runs. One
// non-positive dimension replaces the whole frame, origin included: a frame at 10, 20 with width 0
// becomes 50 by 30 at 0, 0.
SevenSwitch::SevenSwitch(const kit::Rect& frame)
    : kit::Control(frame.size.width <= 0 || frame.size.height <= 0 ? kit::Rect{0, 0, 50, 30} : frame) {}
SevenSwitch::~SevenSwitch() = default;
void SevenSwitch::setOn(bool on, bool) { on_ = on; }
void SevenSwitch::setInactiveColor(kit::Color c) { inactiveColor_ = c; }
void SevenSwitch::setOnTintColor(kit::Color c) { onTintColor_ = c; }
void SevenSwitch::setBorderColor(kit::Color c) { borderColor_ = c; }
void SevenSwitch::setThumbTintColor(kit::Color c) { thumbTintColor_ = c; }
void SevenSwitch::setOnThumbTintColor(kit::Color c) { onThumbTintColor_ = c; }
void SevenSwitch::setShadowColor(kit::Color c) { shadowColor_ = c; }
void SevenSwitch::setThumbImage(kit::Image image) { thumbImage_ = std::move(image); }
void SevenSwitch::setOnImage(kit::Image image) { onImage_ = std::move(image); }
void SevenSwitch::setOffImage(kit::Image image) { offImage_ = std::move(image); }
void SevenSwitch::setIsRounded(bool rounded) { isRounded_ = rounded; }
void SevenSwitch::layoutSubviews() {}
bool SevenSwitch::beginTracking(const kit::Touch&, const kit::Event&) { return true; }
bool SevenSwitch::continueTracking(const kit::Touch&, const kit::Event&) { return true; }
void SevenSwitch::endTracking(const kit::Touch*, const kit::Event*) {}
void SevenSwitch::cancelTracking(const kit::Event*) {}
std::string sevenSwitchPicture(int32_t mode, bool on) {
    if (mode == 0) return on ? "pushvideo_on" : "pushvideo_off";
    if (mode == 1) return on ? "pushstatus_on" : "pushstatus_off";
    // Every mode other than 0 and 1 ends here, negative ones included.
    return on ? "led_manual" : "led_auto";
}
