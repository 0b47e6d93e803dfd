/*
 * Keeps a label's text and style and turns them into a text layout only when one is needed.
 * Setters that affect the layout mark the cached one stale, and layout() rebuilds it if it is
 * stale or the width has changed. draw() paints that cached layout, while sizeThatFits() measures
 * with a separate one and leaves the cache alone.
 */
#include "kit/Label.h"

#include <cmath>

#include "kit/Canvas.h"

namespace kit {

void Label::invalidate() {
    layoutValid_ = false;
    setNeedsDisplay();
}

void Label::setText(std::string text) {
    // While runs are in use, text_ holds their plain text, so an equal string must still go
    // through to drop the runs.
    if (!useAttributed_ && text == text_) return;
    text_ = std::move(text);
    useAttributed_ = false;
    invalidate();
}

void Label::setAttributedText(AttributedText text) {
    attributed_ = std::move(text);
    text_ = attributed_.plainText();
    useAttributed_ = true;
    invalidate();
}

void Label::setFont(const Font& font) {
    font_ = font;
    invalidate();
}

void Label::setTextColor(Color c) {
    color_ = c;
    invalidate();
}

void Label::setTextAlignment(TextAlignment a) {
    // Alignment is not part of the layout options; draw() passes it on, so a redraw is enough.
    alignment_ = a;
    setNeedsDisplay();
}

void Label::setNumberOfLines(int n) {
    lines_ = n < 0 ? 0 : n;
    invalidate();
}

void Label::setLineBreakMode(LineBreakMode m) {
    lineBreak_ = m;
    invalidate();
}

void Label::setAdjustsFontSizeToFitWidth(bool on) {
    adjusts_ = on;
    invalidate();
}

void Label::setMinimumScaleFactor(double f) {
    minScale_ = f;
    invalidate();
}

void Label::setShadow(Color color, Point offset) {
    shadowColor_ = color;
    shadowOffset_ = offset;
    setNeedsDisplay();
}

void Label::setHighlighted(bool on) {
    if (on == highlighted_) return;
    highlighted_ = on;
    invalidate();
}

void Label::setEnabled(bool on) {
    if (on == enabled_) return;
    enabled_ = on;
    invalidate();
}

AttributedText Label::effectiveText() const {
    Color c = highlighted_ && hasHighlightedColor_ ? highlightedColor_ : color_;
    if (!enabled_) c = c.withAlpha(c.a * 0.45);
    if (useAttributed_) return attributed_;
    return AttributedText(text_, TextAttributes{font_, c});
}

const TextLayout& Label::layout() const {
    double width = bounds().width();
    if (layoutValid_ && width == layoutWidth_) return layout_;
    TextLayoutOptions o;
    o.width = width;
    o.maxLines = lines_;
    o.lineBreak = lineBreak_;
    // With shrinking on, an unset factor becomes 0.01, which stays distinct from the 0 passed when
    // shrinking is off.
    o.minimumScaleFactor = adjusts_ ? (minScale_ > 0 ? minScale_ : 0.01) : 0;
    layout_.layout(effectiveText(), o);
    layoutValid_ = true;
    layoutWidth_ = width;
    return layout_;
}

Size Label::sizeThatFits(Size size) const {
    TextLayout probe;
    TextLayoutOptions o;
    // A one-line label passes 0 whatever width is offered, so the offer cannot alter its measured
    // size.
    o.width = size.width > 0 && lines_ != 1 ? size.width : 0;
    o.maxLines = lines_;
    o.lineBreak = lines_ == 1 ? LineBreakMode::Clip : LineBreakMode::WordWrap;
    probe.layout(effectiveText(), o);
    Size s = probe.size();
    return {std::ceil(s.width), std::ceil(s.height)};
}

void Label::draw(Canvas& canvas, const Rect& rect) {
    const TextLayout& l = layout();
    if (l.lineCount() == 0) return;
    Rect b = bounds();
    // Text taller than the label overflows equally at both ends: 30 high in 20 starts 5 above the
    // top.
    double y = b.y() + (b.height() - l.size().height) / 2;
    TextAlignment a = alignment_;
    if (a == TextAlignment::Natural || a == TextAlignment::Justified)
        a = isRightToLeft() ? TextAlignment::Right : TextAlignment::Left;
    // Half a unit is tolerated: in a width of 100, text 100.4 wide is not clipped but 100.6 is.
    bool spills = l.size().width > b.width() + 0.5 || l.size().height > b.height() + 0.5;
    if (spills) {
        canvas.save();
        canvas.clipToRect(b);
    }
    canvas.drawText(l, {b.x(), y}, b.width(), a, shadowColor_, shadowOffset_);
    if (spills) canvas.restore();
}

}  // namespace kit
