/*
 * Draws and drives a switch made of a track view, a knob view and a picture inside the knob. The
 * value on_ and the side being shown are kept apart: a touch moves only the shown side through
 * showSide(), and endTracking() then settles the value with setOn() and reports a change. Each
 * animation takes a new number from animationGeneration_, so the end of an overtaken one does not
 * clear isAnimating_ while a later one runs. While that flag is set, layoutSubviews() leaves the
 * frames alone.
 */
#include "kit/SevenSwitch.h"

#include "kit/Animation.h"

namespace kit {

namespace {

const kit::Color kOnTint{0.07, 0.81, 0.88, 1};
const kit::Color kBorder{0.89, 0.89, 0.91, 1};

// The origin is replaced along with the size, so an empty frame at (10, 20) still becomes (0, 0,
// 50, 30).
kit::Rect normalizedFrame(const kit::Rect& frame) {
    return frame.isEmpty() ? kit::Rect{0, 0, 50, 30} : frame;
}

kit::AnimationOptions moveOptions() {
    kit::AnimationOptions o;
    o.curve = kit::AnimationCurve::EaseOut;
    o.beginFromCurrentState = true;
    return o;
}

}  // namespace

// Any mode other than 0 or 1 gets the LED pair, so a new mode needs its own test ahead of the last
// line.
std::string sevenSwitchPicture(int32_t mode, bool on) {
    if (mode == 0) return on ? "pushvideo_on" : "pushvideo_off";
    if (mode == 1) return on ? "pushstatus_on" : "pushstatus_off";
    return on ? "led_manual" : "led_auto";
}

SevenSwitch::SevenSwitch() : SevenSwitch(kit::Rect{}) {}

SevenSwitch::SevenSwitch(const kit::Rect& frame) : kit::Control(normalizedFrame(frame)) { setup(); }

SevenSwitch::~SevenSwitch() = default;

void SevenSwitch::setup() {
    inactiveColor_ = kit::Color::clear();
    onTintColor_ = kOnTint;
    borderColor_ = kBorder;
    thumbTintColor_ = kit::Color::white();
    onThumbTintColor_ = kit::Color::white();
    shadowColor_ = kit::Color::gray(0.5);

    background_ = kit::make<kit::View>();
    background_->setBorder(1, borderColor_);
    background_->setBackgroundColor(inactiveColor_);
    background_->setClipsToBounds(true);
    background_->setUserInteractionEnabled(false);
    addSubview(background_);

    knob_ = kit::make<kit::View>();
    knob_->setBackgroundColor(thumbTintColor_);
    knob_->setShadow({shadowColor_, 0.5, 2, {0, 3}});
    knob_->setUserInteractionEnabled(false);
    addSubview(knob_);

    thumbImageView_ = kit::make<kit::ImageView>();
    thumbImageView_->setContentMode(kit::ContentMode::ScaleAspectFill);
    thumbImageView_->setAutoresizingMask(kit::FlexibleSize);
    knob_->addSubview(thumbImageView_);

    layoutSubviews();
}

void SevenSwitch::layoutSubviews() {
    if (isAnimating_) return;
    const kit::Rect b = bounds();
    // Centred whatever the control's size: in 50 x 30 bounds the track starts at (1, 0.5).
    const kit::Rect track{b.midX() - kTrackWidth / 2, b.midY() - kTrackHeight / 2, kTrackWidth, kTrackHeight};
    background_->setFrame(track);
    background_->setCornerRadius(isRounded_ ? 14.5 : 2);
    // Both ends leave one point beside the knob: 48 - 27 - 1 = 20. showSide() computes the same
    // places for an unpressed knob, so change the two together.
    const double x = on_ ? track.x() + 20 : track.x() + 1;
    knob_->setFrame({x, track.y() + 1, kKnobSize, kKnobSize});
    knob_->setCornerRadius(isRounded_ ? 13.5 : 2);
    thumbImageView_->setFrame(knob_->bounds());
}

void SevenSwitch::setOn(bool on, bool animated) {
    on_ = on;
    showSide(on, animated);
}

void SevenSwitch::showOn(bool animated) { showSide(true, animated); }
void SevenSwitch::showOff(bool animated) { showSide(false, animated); }

void SevenSwitch::showSide(bool on, bool animated) {
    const kit::Rect track = background_->frame();
    // The width decides the on position too: a pressed knob of 32 starts at 48 - 33 = 15 and an
    // unpressed one of 27 at 20, so the right edge stays put.
    const double w = isTrackingTouch_ ? kKnobPressedWidth : kKnobSize;
    auto changes = [this, on, track, w] {
        kit::Rect k = knob_->frame();
        k.origin.x = on ? track.x() + kTrackWidth - (w + 1) : track.x() + 1;
        k.size.width = w;
        knob_->setFrame(k);
        thumbImageView_->setFrame(knob_->bounds());
        // A pressed switch shows the on tint for either side; the border and knob colours still
        // follow the side.
        if (on || isTrackingTouch_)
            background_->setBackgroundColor(onTintColor_);
        else
            background_->setBackgroundColor(inactiveColor_);
        background_->setBorderColor(on ? onTintColor_ : borderColor_);
        knob_->setBackgroundColor(on ? onThumbTintColor_ : thumbTintColor_);
    };
    currentVisualValue_ = on;
    if (!animated) {
        // Overtakes a running animation, whose completion then finds another number and leaves the
        // flag as set here.
        ++animationGeneration_;
        isAnimating_ = false;
        kit::performWithoutAnimation(changes);
        setKnobPicture(on);
        return;
    }
    isAnimating_ = true;
    const uint64_t generation = ++animationGeneration_;
    // The completion can run after the switch is gone, so it holds no owning reference and looks
    // the switch up first.
    std::weak_ptr<kit::View> weak = weak_from_this();
    kit::animate(kAnimationDuration, changes, [weak, generation](bool) {
        auto self = std::static_pointer_cast<SevenSwitch>(weak.lock());
        if (!self) return;
        // The value is what counts at the end, not the side a later touch may be showing.
        self->setKnobPicture(self->on_);
        if (generation == self->animationGeneration_) self->isAnimating_ = false;
    }, moveOptions());
}

void SevenSwitch::setKnobPicture(bool on) { thumbImageView_->setImage(kit::Image::named(sevenSwitchPicture(mode, on))); }

bool SevenSwitch::beginTracking(const kit::Touch&, const kit::Event&) {
    // The touch does not change on_ before it ends, which lets cancelTracking() return to it.
    startTrackingValue_ = on_;
    didChangeWhileTracking_ = false;
    isTrackingTouch_ = true;
    isAnimating_ = true;
    const uint64_t generation = ++animationGeneration_;
    const kit::Rect track = background_->frame();
    const bool on = on_;
    std::weak_ptr<kit::View> weak = weak_from_this();
    kit::animate(kAnimationDuration, [this, track, on] {
        kit::Rect k = knob_->frame();
        if (on) k.origin.x = track.x() + 15;
        k.size.width = kKnobPressedWidth;
        knob_->setFrame(k);
        thumbImageView_->setFrame(knob_->bounds());
        background_->setBackgroundColor(onTintColor_);
        knob_->setBackgroundColor(on ? onThumbTintColor_ : thumbTintColor_);
    }, [weak, generation](bool) {
        auto self = std::static_pointer_cast<SevenSwitch>(weak.lock());
        if (self && generation == self->animationGeneration_) self->isAnimating_ = false;
    }, moveOptions());
    return true;
}

bool SevenSwitch::continueTracking(const kit::Touch& touch, const kit::Event&) {
    const bool right = touch.location(this).x > bounds().midX();
    showSide(right, true);
    // Stays set once the finger has crossed over, even if it comes back.
    if (right != startTrackingValue_) didChangeWhileTracking_ = true;
    return true;
}

void SevenSwitch::endTracking(const kit::Touch*, const kit::Event*) {
    // Cleared first, because showSide() reads it for the knob's width and the track's colour.
    isTrackingTouch_ = false;
    const bool old = on_;
    // A touch that never left the starting side counts as a tap and flips the value; otherwise the
    // side last shown wins. Dragging an off switch right and back left gives off, which equals the
    // old value and sends nothing.
    const bool value = didChangeWhileTracking_ ? currentVisualValue_ : !on_;
    setOn(value, true);
    if (value != old) sendActions(kit::ValueChanged);
}

void SevenSwitch::cancelTracking(const kit::Event*) {
    isTrackingTouch_ = false;
    showSide(on_, true);
}

// ---- Colours and pictures ----

void SevenSwitch::setInactiveColor(kit::Color c) {
    inactiveColor_ = c;
    // During a touch the track shows the on tint, so the new colour waits for a later showSide().
    if (!on_ && !isTrackingTouch_) background_->setBackgroundColor(c);
}

void SevenSwitch::setOnTintColor(kit::Color c) {
    onTintColor_ = c;
    if (on_ && !isTrackingTouch_) {
        background_->setBackgroundColor(c);
        background_->setBorderColor(c);
    }
}

void SevenSwitch::setBorderColor(kit::Color c) {
    borderColor_ = c;
    if (!on_) background_->setBorderColor(c);
}

void SevenSwitch::setThumbTintColor(kit::Color c) {
    thumbTintColor_ = c;
    // Until an on colour is given, the knob has one colour for both sides, so it is also repainted
    // when the switch is on.
    if (!userDidSpecifyOnThumbTintColor_) onThumbTintColor_ = c;
    if (!isTrackingTouch_ && (!userDidSpecifyOnThumbTintColor_ || !on_)) knob_->setBackgroundColor(c);
}

void SevenSwitch::setOnThumbTintColor(kit::Color c) {
    onThumbTintColor_ = c;
    userDidSpecifyOnThumbTintColor_ = true;
    if (on_ && !isTrackingTouch_) knob_->setBackgroundColor(c);
}

void SevenSwitch::setShadowColor(kit::Color c) {
    shadowColor_ = c;
    kit::View::Shadow s = knob_->shadow();
    s.color = c;
    knob_->setShadow(s);
}

void SevenSwitch::setThumbImage(kit::Image image) {
    thumbImage_ = image;
    thumbImageView_->setImage(std::move(image));
}

void SevenSwitch::setOnImage(kit::Image image) {
    onImage_ = image;
    if (on_) thumbImageView_->setImage(std::move(image));
}

void SevenSwitch::setOffImage(kit::Image image) {
    offImage_ = image;
    if (!on_) thumbImageView_->setImage(std::move(image));
}

void SevenSwitch::setIsRounded(bool rounded) {
    isRounded_ = rounded;
    background_->setCornerRadius(rounded ? 14.5 : 2);
    knob_->setCornerRadius(rounded ? 13.5 : 2);
}

}  // namespace kit
