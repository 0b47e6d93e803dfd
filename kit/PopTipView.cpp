/*
 * Shows a one-line message in a bubble whose arrow points at another view. Presenting measures the
 * bubble, chooses the side of the target it goes on, and stores the arrow's direction and tip,
 * which draw() later reads to shape the outline. `dismissing_` ties showing and hiding together:
 * it is set while the tip fades out, and presenting again clears it so that the fade's completion
 * leaves the tip in place.
 */
#include "kit/PopTipView.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "kit/Animation.h"
#include "kit/Canvas.h"

namespace kit {

PopTipView::PopTipView(std::string message) : View(Rect{}), message_(std::move(message)) {
    setBackgroundColor(Color::clear());
    setUserInteractionEnabled(false);
    setFrame({{0, 0}, sizeThatFits({})});
}

void PopTipView::setMessage(std::string message) {
    if (message == message_) return;
    message_ = std::move(message);
    setNeedsDisplay();
}

void PopTipView::setTextColor(Color c) {
    textColor_ = c;
    setNeedsDisplay();
}

void PopTipView::setFont(const Font& font) {
    font_ = font;
    setNeedsDisplay();
}

void PopTipView::setBubbleColor(Color c) {
    bubbleColor_ = c;
    setNeedsDisplay();
}

void PopTipView::setBorderColor(Color c) {
    borderColor_ = c;
    setNeedsDisplay();
}

// Ignores the offered size, as the text is never wrapped. The minimum width leaves room for the
// arrow between the two rounded corners, and it also keeps the range of the arrow clamp in
// presentPointingAtView from turning inside out.
Size PopTipView::sizeThatFits(Size) const {
    const double width = std::ceil(textWidth(message_, font_)) + 2 * kPadding;
    const double height = std::ceil(metrics(font_).lineHeight) + 2 * kPadding + kArrowHeight;
    return {std::max(width, kArrowWidth + 2 * kCornerRadius), height};
}

void PopTipView::presentPointingAtView(View& target, View& container, bool animated) {
    // Everything below is worked out in the container's coordinates, so the target may sit at any
    // depth inside it.
    const Rect at = target.convertRectTo(target.bounds(), &container);
    const Size size = sizeThatFits({});
    const Size room = container.bounds().size;
    const bool fitsAbove = at.minY() >= size.height;
    const bool fitsBelow = room.height - at.maxY() >= size.height;
    bool down = true;
    // `down` means the arrow points down and the bubble sits above the target. Down and Any go
    // below only when just that side fits; Up goes above only when just that side fits. When
    // neither fits, the preference stands, with Any counting as Down.
    switch (preferred_) {
        case Direction::Down: down = fitsAbove || !fitsBelow; break;
        case Direction::Up: down = !fitsBelow && fitsAbove; break;
        case Direction::Any: down = fitsAbove || !fitsBelow; break;
    }
    direction_ = down ? Direction::Down : Direction::Up;
    // The bubble stays inside the container; the arrow keeps pointing at the target's middle.
    const double x = std::clamp(at.midX() - size.width / 2, kMargin, std::max(kMargin, room.width - size.width - kMargin));
    const double y = down ? at.minY() - size.height : at.maxY();
    const double half = kArrowWidth / 2;
    // The tip is in the tip view's own coordinates, hence the subtraction of x. The clamp keeps
    // the arrow's base on the straight part of the edge when the target is near the container's
    // side.
    arrowTip_ = {std::clamp(at.midX() - x, kCornerRadius + half, size.width - kCornerRadius - half),
                 down ? size.height : 0};

    // Must be read before the next line clears the flag. A tip that was fading out counts as not
    // shown, so it pops again, while one merely moved does not.
    const bool wasShown = superview() == &container && !dismissing_;
    if (std::exchange(dismissing_, false)) removeAllAnimations(*this);  // its completion sees the tip kept
    // Alpha is reset because an interrupted fade may have left it below 1.
    performWithoutAnimation([&] {
        setFrame({{x, y}, size});
        setAlpha(1);
    });
    // shared_from_this() requires the tip to be owned by a shared_ptr already.
    if (superview() != &container) container.addSubview(std::static_pointer_cast<View>(shared_from_this()));
    setNeedsDisplay();
    if (animated && pop_ && !wasShown) animateKeyframes(*this, KeyframeProperty::Scale, {0.6, 1.08, 1}, kPopDuration);
}

void PopTipView::dismissAnimated(bool animated) {
    // A second call during the fade is ignored, so only one completion removes the tip.
    if (!superview() || dismissing_) return;
    if (!animated) {
        removeAllAnimations(*this);
        removeFromSuperview();
        return;
    }
    dismissing_ = true;
    std::weak_ptr<View> weak = weak_from_this();
    animate(
        kFadeDuration, [this] { setAlpha(0); },
        [weak](bool) {
            // The strong reference keeps the tip alive past removeFromSuperview(), which may drop
            // the container's hold on it, so the alpha can still be reset for the next showing.
            auto self = std::static_pointer_cast<PopTipView>(weak.lock());
            // Shown again while it faded: it stays.
            if (!self || !self->dismissing_) return;
            self->dismissing_ = false;
            self->removeFromSuperview();
            self->setAlpha(1);
        },
        {0, AnimationCurve::EaseOut});
}

void PopTipView::draw(Canvas& canvas, const Rect&) {
    const Size size = bounds().size;
    const bool down = direction_ == Direction::Down;
    // The bubble leaves a strip of the arrow's height free, at the bottom when the arrow points
    // down and at the top otherwise.
    const Rect bubble{{0, down ? 0 : kArrowHeight}, {size.width, size.height - kArrowHeight}};
    const double half = kArrowWidth / 2;
    const double base = down ? bubble.maxY() : bubble.minY();
    canvas.beginPath();
    canvas.addRoundedRect(bubble, kCornerRadius);
    canvas.fillPath(bubbleColor_, FillRule::NonZero, true);
    if (borderColor_.a > 0) canvas.strokePath(borderColor_, 1);
    // The arrow is a path of its own, filled after the border is stroked, so the border runs
    // around the bubble and not along the arrow's sides.
    canvas.beginPath();
    canvas.moveTo({arrowTip_.x - half, base});
    canvas.lineTo(arrowTip_);
    canvas.lineTo({arrowTip_.x + half, base});
    canvas.closePath();
    canvas.fillPath(bubbleColor_);
    const Rect text{{bubble.minX() + kPadding, bubble.minY() + kPadding},
                    {bubble.width() - 2 * kPadding, bubble.height() - 2 * kPadding}};
    canvas.drawText(message_, text, font_, textColor_, TextAlignment::Center);
}

}  // namespace kit
