// A bubble with a one-line message and an arrow pointing at a view (time tips over timelines).
// It sizes itself to its message, lies inside the view it is shown in, pops in and fades out.
#pragma once

#include <string>

#include "kit/Color.h"
#include "kit/Font.h"
#include "kit/View.h"

namespace kit {

class PopTipView : public View {
public:
    // Where the arrow points: down means the bubble sits above the view it points at.
    enum class Direction { Any = 0, Up = 1, Down = 2 };

    static constexpr double kPadding = 8, kArrowHeight = 8, kArrowWidth = 14, kCornerRadius = 6, kMargin = 2;
    static constexpr double kPopDuration = 0.2, kFadeDuration = 0.3;

    explicit PopTipView(std::string message);

    void setMessage(std::string message);
    const std::string& message() const { return message_; }
    void setTextColor(Color c);
    Color textColor() const { return textColor_; }
    void setFont(const Font& font);
    const Font& font() const { return font_; }
    void setBubbleColor(Color c);
    void setBorderColor(Color c);
    void setPreferredDirection(Direction d) { preferred_ = d; }
    // Whether presenting pops the bubble in (a short bounce of its scale).
    void setPopAnimation(bool on) { pop_ = on; }

    // Main thread. Shows the tip inside `container` with its arrow on the edge of `target` (which
    // lies in `container`'s tree), on the preferred side when there is room for it there; shown
    // again it moves to the new place, and a running fade-out is called off.
    void presentPointingAtView(View& target, View& container, bool animated);
    // Main thread. Leaves its container: faded out when animated, at once otherwise.
    void dismissAnimated(bool animated);
    // Shown and not on its way out.
    bool isPresented() const { return superview() && !dismissing_; }
    // The side the arrow points to after the last presenting (Down or Up).
    Direction pointDirection() const { return direction_; }
    // The arrow's tip in the tip's own coordinates.
    Point arrowTip() const { return arrowTip_; }

    Size sizeThatFits(Size size) const override;
    void draw(Canvas& canvas, const Rect& rect) override;

private:
    std::string message_;
    Font font_ = Font::system(15);
    Color textColor_ = Color::black();
    Color bubbleColor_ = Color::gray(1, 0.9);
    Color borderColor_ = Color::clear();
    Direction preferred_ = Direction::Down;
    Direction direction_ = Direction::Down;
    Point arrowTip_;
    bool pop_ = true;
    bool dismissing_ = false;
};

}  // namespace kit
