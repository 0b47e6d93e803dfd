// SevenSwitch: the on/off switch of the device list and of the notification and LED panels. A
// rounded 48 x 29 track with a 27 x 27 knob that slides, stretches while pressed and carries a
// picture telling what the switch controls (its mode). It also carries the table row it
// belongs to and three flags the owning table keeps with it.
//
// It sends the value-changed event only when a touch changes its value, exactly once per
// change; setting the value in code sends nothing. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "kit/Control.h"

namespace kit {

class SevenSwitch : public kit::Control {
public:
    static constexpr double kTrackWidth = 48, kTrackHeight = 29;
    static constexpr double kKnobSize = 27, kKnobPressedWidth = 32;
    static constexpr double kAnimationDuration = 0.3;

    SevenSwitch();
    // An empty rectangle becomes (0, 0, 50, 30).
    explicit SevenSwitch(const kit::Rect& frame);
    ~SevenSwitch() override;

    bool isOn() const { return on_; }
    bool on() const { return on_; }
    void setOn(bool on) { setOn(on, false); }
    void setOn(bool on, bool animated);

    int32_t mode = 0;  // pictures: 0 push video, 1 push status, other LED
    int32_t cellRow = 0;
    bool isPushOn = false, isMsgOn = false, isArmOn = false;

    // Colours and pictures; each applies at once where it is visible now.
    kit::Color inactiveColor() const { return inactiveColor_; }
    void setInactiveColor(kit::Color c);
    kit::Color onTintColor() const { return onTintColor_; }
    void setOnTintColor(kit::Color c);
    kit::Color borderColor() const { return borderColor_; }
    void setBorderColor(kit::Color c);
    kit::Color thumbTintColor() const { return thumbTintColor_; }
    void setThumbTintColor(kit::Color c);
    kit::Color onThumbTintColor() const { return onThumbTintColor_; }
    void setOnThumbTintColor(kit::Color c);
    kit::Color shadowColor() const { return shadowColor_; }
    void setShadowColor(kit::Color c);
    void setThumbImage(kit::Image image);
    void setOnImage(kit::Image image);
    void setOffImage(kit::Image image);
    bool isRounded() const { return isRounded_; }
    void setIsRounded(bool rounded);

    // The parts, for drawing and tests.
    kit::View& background() { return *background_; }
    kit::View& knob() { return *knob_; }
    kit::ImageView& thumbImageView() { return *thumbImageView_; }
    bool currentVisualValue() const { return currentVisualValue_; }
    bool isAnimating() const { return isAnimating_; }

    void layoutSubviews() override;

protected:
    bool beginTracking(const kit::Touch& touch, const kit::Event& event) override;
    bool continueTracking(const kit::Touch& touch, const kit::Event& event) override;
    void endTracking(const kit::Touch* touch, const kit::Event* event) override;
    void cancelTracking(const kit::Event* event) override;

private:
    void setup();
    void showOn(bool animated);
    void showOff(bool animated);
    void showSide(bool on, bool animated);
    void setKnobPicture(bool on);

    std::shared_ptr<kit::View> background_, knob_;
    std::shared_ptr<kit::ImageView> thumbImageView_;
    bool on_ = false;
    bool currentVisualValue_ = false;
    bool startTrackingValue_ = false;
    bool didChangeWhileTracking_ = false;
    bool isAnimating_ = false;
    bool isTrackingTouch_ = false;
    bool isRounded_ = true;
    kit::Color inactiveColor_, onTintColor_, borderColor_, thumbTintColor_, onThumbTintColor_, shadowColor_;
    bool userDidSpecifyOnThumbTintColor_ = false;
    kit::Image thumbImage_, onImage_, offImage_;
    uint64_t animationGeneration_ = 0;
};

// The knob picture of a mode for a value.
std::string sevenSwitchPicture(int32_t mode, bool on);

}  // namespace kit
