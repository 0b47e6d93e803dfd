// The small controls: switch, slider, segmented control, stepper, page control, progress bar
// and the spinning activity indicator.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/Animation.h"
#include "kit/Control.h"

namespace kit {

// The forward declaration is enough here because std::shared_ptr may point to an incomplete type.
// Code that creates a Timer or calls into it needs the full definition.
class Timer;

class Switch : public Control {
public:
    // The one size a switch has: sizeThatFits returns it whatever it is offered, and the second
    // constructor asks for an origin alone.
    static constexpr double kWidth = 51, kHeight = 31;
    Switch();
    explicit Switch(Point origin);

    bool isOn() const { return on_; }
    void setOn(bool on, bool animated = false);
    Color onTintColor = Color::systemGreen();
    Color offTintColor = Color::gray(0.9);
    Color thumbTintColor = Color::white();
    // Where the knob is drawn: 0 off, 1 on (between while it slides).
    double knobPosition() const { return knob_; }

    Size sizeThatFits(Size) const override { return {kWidth, kHeight}; }
    void draw(Canvas& canvas, const Rect& rect) override;

protected:
    // Touch and event arrive as pointers here, where beginTracking takes references, so by its
    // signature either may be null and must be tested before use.
    void endTracking(const Touch* touch, const Event* event) override;

private:
    // on_ is the state that isOn() reports and knob_ the position that knobPosition() reports.
    // They are separate fields, so mid-slide the two need not agree.
    bool on_ = false;
    double knob_ = 0;
    Animator::Id slide_ = 0;
};

class Slider : public Control {
public:
    Slider();
    explicit Slider(const Rect& frame);

    double value() const { return value_; }
    void setValue(double v, bool animated = false);
    // Plain fields, so assigning one runs no code: value_ stays as it was and the assignment
    // itself requests no redraw.
    double minimumValue = 0, maximumValue = 1;
    // Value-changed while dragging (true) or only when the finger lifts.
    bool continuous = true;
    Color minimumTrackTintColor = Color::systemBlue();
    Color maximumTrackTintColor = Color::gray(0.72);
    Color thumbTintColor = Color::white();
    // The comma operator runs left to right, so the new image is in place before the redraw is
    // requested. The two track setters work the same way.
    void setThumbImage(Image image) { thumb_ = std::move(image), setNeedsDisplay(); }
    void setMinimumTrackImage(Image image) { minTrack_ = std::move(image), setNeedsDisplay(); }
    void setMaximumTrackImage(Image image) { maxTrack_ = std::move(image), setNeedsDisplay(); }
    Rect thumbRect() const;

    // A positive offered width is taken, otherwise the current width is kept; the height is fixed.
    // An offer of 200 by 80 gives 200 by 31, and an offer of 0 by 0 on a slider 118 wide gives 118
    // by 31.
    Size sizeThatFits(Size s) const override { return {s.width > 0 ? s.width : bounds().width(), 31}; }
    void draw(Canvas& canvas, const Rect& rect) override;

protected:
    bool beginTracking(const Touch& touch, const Event& event) override;
    bool continueTracking(const Touch& touch, const Event& event) override;
    void endTracking(const Touch* touch, const Event* event) override;

private:
    double valueAt(double x) const;
    double value_ = 0;
    double grab_ = 0;
    Image thumb_, minTrack_, maxTrack_;
};

class SegmentedControl : public Control {
public:
    // Lies outside the range of real indexes. Test for it before passing a selection to the
    // methods that take size_t, where -1 would turn into the largest possible index.
    static constexpr int kNoSegment = -1;
    // Room kept free on each side of a segment's title.
    static constexpr double kTitleInset = 4;
    SegmentedControl();
    explicit SegmentedControl(std::vector<std::string> titles);

    size_t numberOfSegments() const { return segments_.size(); }
    void insertSegment(std::string title, size_t index, bool animated = false);
    void insertSegment(Image image, size_t index, bool animated = false);
    void removeSegment(size_t index, bool animated = false);
    void removeAllSegments();
    void setTitle(std::string title, size_t index);
    std::string titleForSegment(size_t index) const;
    void setImage(Image image, size_t index);
    // 0: share the width evenly with the others.
    void setWidth(double width, size_t index);
    // Declaring this overload hides the setEnabled inherited from Control. The using-declaration
    // below makes the inherited one callable again beside it.
    void setEnabled(bool enabled, size_t index);
    bool isEnabledForSegment(size_t index) const;
    using Control::setEnabled;

    int selectedSegmentIndex() const { return selected_; }
    // Selecting by code sends no value-changed, as on the platform.
    void setSelectedSegmentIndex(int index);
    // Momentary segments light up while touched and stay unselected.
    bool momentary = false;
    // Empty until a caller picks a colour, which keeps "not set" distinct from any real colour,
    // clear included.
    std::optional<Color> selectedSegmentTintColor;
    // Title colour and font per state (normal, selected).
    void setTitleTextAttributes(Color color, std::optional<Font> font, unsigned state);
    // The colour a title is drawn in, in that state (normal: the tint unless set).
    Color titleColor(unsigned state) const;
    Rect segmentRect(size_t index) const;

    Size sizeThatFits(Size) const override;
    void draw(Canvas& canvas, const Rect& rect) override;

protected:
    bool beginTracking(const Touch& touch, const Event& event) override;
    bool continueTracking(const Touch& touch, const Event& event) override;
    void endTracking(const Touch* touch, const Event* event) override;
    void cancelTracking(const Event* event) override;

private:
    // What is kept for one segment. A new one is enabled and has width 0, the value that makes it
    // share the control's width evenly.
    struct Segment {
        std::string title;
        Image image;
        double width = 0;
        bool enabled = true;
    };
    int segmentAt(Point p) const;
    std::vector<Segment> segments_;
    // The int type leaves room for kNoSegment, which both indexes start at. pressed_ is kept apart
    // from selected_, so a touch can be followed without altering the selection.
    int selected_ = kNoSegment;
    int pressed_ = kNoSegment;
    Color normalTitle_ = Color::clear(), selectedTitle_ = Color::white();
    // These flags record whether a caller has set a title colour. The colour alone could not tell,
    // since clear, the starting value of normalTitle_, is also a colour a caller may choose.
    bool normalTitleSet_ = false, selectedTitleSet_ = false;
    Font normalFont_ = Font::system(13), selectedFont_ = Font::system(13);
};

class Stepper : public Control {
public:
    Stepper();
    double value() const { return value_; }
    void setValue(double v);
    double minimumValue = 0, maximumValue = 100, stepValue = 1;
    bool wraps = false;
    Size sizeThatFits(Size) const override { return {94, 29}; }
    void draw(Canvas& canvas, const Rect& rect) override;

protected:
    void endTracking(const Touch* touch, const Event* event) override;

private:
    double value_ = 0;
};

class PageControl : public Control {
public:
    PageControl();
    explicit PageControl(const Rect& frame);
    int numberOfPages() const { return pages_; }
    void setNumberOfPages(int n);
    int currentPage() const { return current_; }
    void setCurrentPage(int page);
    bool hidesForSinglePage = false;
    Color pageIndicatorTintColor = Color::gray(1, 0.35);
    Color currentPageIndicatorTintColor = Color::white();
    Size sizeForNumberOfPages(int n) const;
    // The offer is ignored and the current page count decides, so a size measured before
    // setNumberOfPages may not match the one returned after it.
    Size sizeThatFits(Size) const override { return sizeForNumberOfPages(pages_); }
    void draw(Canvas& canvas, const Rect& rect) override;

protected:
    void endTracking(const Touch* touch, const Event* event) override;

private:
    // Both start at 0, so until there are pages current_ names one that does not exist. Compare it
    // with pages_ before using it as an index.
    int pages_ = 0, current_ = 0;
};

// Derives from View and not from Control, as ActivityIndicator does: both show a state and declare
// no touch tracking.
class ProgressView : public View {
public:
    ProgressView();
    explicit ProgressView(const Rect& frame);
    double progress() const { return progress_; }
    void setProgress(double p, bool animated = false);
    Color progressTintColor = Color::systemBlue();
    Color trackTintColor = Color::gray(0.72);
    Size sizeThatFits(Size s) const override { return {s.width > 0 ? s.width : bounds().width(), 2}; }
    void draw(Canvas& canvas, const Rect& rect) override;

private:
    // progress() returns progress_ alone; shown_ is a second value with no accessor, so callers
    // cannot observe it.
    double progress_ = 0, shown_ = 0;
    Animator::Id anim_ = 0;
};

class ActivityIndicator : public View {
public:
    enum class Style { WhiteLarge, White, Gray, Medium, Large };
    explicit ActivityIndicator(Style style = Style::White);
    ~ActivityIndicator() override;

    Style style() const { return style_; }
    void setStyle(Style s);
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    // Hidden whenever it is not spinning (the default).
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool on);
    Color color() const { return color_; }
    void setColor(Color c);
    int phase() const { return phase_; }

    Size sizeThatFits(Size) const override;
    void draw(Canvas& canvas, const Rect& rect) override;
    void didMoveToWindow() override;

private:
    void updateTimer();
    // Has no initialiser here, so the constructor must set it; an enum member left alone would
    // hold an indeterminate value.
    Style style_;
    Color color_;
    // isAnimating() returns animating_ and does not look at timer_, so it does not tell whether a
    // timer currently exists.
    bool animating_ = false, hidesWhenStopped_ = true;
    int phase_ = 0;
    std::shared_ptr<Timer> timer_;
};

}  // namespace kit
