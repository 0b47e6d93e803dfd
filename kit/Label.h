// Labels: read-only text, one style or attributed runs, wrapped or on one line, truncated or
// shrunk to fit, centred vertically in the label as the platform does.
#pragma once

#include <string>

#include "kit/Text.h"
#include "kit/View.h"

namespace kit {

class Label : public View {
public:
    Label() { setUserInteractionEnabled(false); }
    explicit Label(const Rect& frame) : View(frame) { setUserInteractionEnabled(false); }
    Label(const Rect& frame, std::string text) : Label(frame) { setText(std::move(text)); }

    const std::string& text() const { return text_; }
    void setText(std::string text);
    // Runs replace the single style until setText is called.
    const AttributedText& attributedText() const { return attributed_; }
    void setAttributedText(AttributedText text);

    const Font& font() const { return font_; }
    void setFont(const Font& font);
    Color textColor() const { return color_; }
    void setTextColor(Color c);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a);
    // 1 by default; 0 for as many as it takes.
    int numberOfLines() const { return lines_; }
    void setNumberOfLines(int n);
    LineBreakMode lineBreakMode() const { return lineBreak_; }
    void setLineBreakMode(LineBreakMode m);
    bool adjustsFontSizeToFitWidth() const { return adjusts_; }
    void setAdjustsFontSizeToFitWidth(bool on);
    double minimumScaleFactor() const { return minScale_; }
    void setMinimumScaleFactor(double f);
    Color shadowColor() const { return shadowColor_; }
    Point shadowOffset() const { return shadowOffset_; }
    void setShadow(Color color, Point offset);
    Color highlightedTextColor() const { return highlightedColor_; }
    void setHighlightedTextColor(Color c) { highlightedColor_ = c, hasHighlightedColor_ = true; }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool on);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool on);

    // What is drawn for the current bounds: lines, truncation, the shrink factor.
    const TextLayout& layout() const;
    Size sizeThatFits(Size size) const override;
    Size intrinsicContentSize() const override { return sizeThatFits({0, 0}); }
    void draw(Canvas& canvas, const Rect& rect) override;

private:
    AttributedText effectiveText() const;
    void invalidate();

    std::string text_;
    AttributedText attributed_;
    bool useAttributed_ = false;
    Font font_ = Font::system(17);
    Color color_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Natural;
    int lines_ = 1;
    LineBreakMode lineBreak_ = LineBreakMode::TruncateTail;
    bool adjusts_ = false;
    double minScale_ = 0;
    Color shadowColor_ = Color::clear();
    Point shadowOffset_{0, -1};
    Color highlightedColor_ = Color::white();
    bool hasHighlightedColor_ = false;
    bool highlighted_ = false;
    bool enabled_ = true;

    mutable TextLayout layout_;
    mutable bool layoutValid_ = false;
    mutable double layoutWidth_ = -1;
};

}  // namespace kit
