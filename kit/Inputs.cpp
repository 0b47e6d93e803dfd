/*
 * Implements the small input and status controls: switch, slider, segmented control, stepper, page
 * dots, progress bar and spinner. Where a control takes touches, its tracking methods store the
 * new value before sending ValueChanged, so a handler reads the current state. Setters called from
 * code ask for a redraw but send no action. The switch and the progress bar keep the drawn
 * position apart from the logical value, so that an animation can move the one toward the other.
 * Animation and timer callbacks hold their view weakly and look it up on each call, so they do not
 * keep it alive.
 */
#include "kit/Inputs.h"

#include <algorithm>
#include <cmath>

#include "kit/Canvas.h"
#include "kit/Timer.h"

namespace kit {

// ---- switch ----

Switch::Switch() : Switch(Point{0, 0}) {}

Switch::Switch(Point origin) : Control(Rect{origin.x, origin.y, kWidth, kHeight}) {}

// `on_` changes at once, even when animated; only `knob_`, the drawn position from 0 (off) to 1
// (on), takes time to follow.
void Switch::setOn(bool on, bool animated) {
    on_ = on;
    // A slide still running would go on writing `knob_` toward the old target.
    if (slide_) Animator::cancel(slide_), slide_ = 0;
    double target = on ? 1 : 0;
    if (!animated || !window()) {
        knob_ = target;
        setNeedsDisplay();
        return;
    }
    // Starting from the present position, not from 0 or 1, lets a switch turned back in mid-slide
    // reverse without a jump.
    double from = knob_;
    std::weak_ptr<View> weak = weak_from_this();
    slide_ = Animator::run(0.25, AnimationCurve::EaseOut, [weak, from, target](double t) {
        if (auto self = std::static_pointer_cast<Switch>(weak.lock())) {
            self->knob_ = from + (target - from) * t;
            self->setNeedsDisplay();
        }
    }, [weak](bool) {
        // Clearing the id when the slide ends keeps the next setOn() from cancelling an animation
        // that is already over.
        if (auto self = std::static_pointer_cast<Switch>(weak.lock())) self->slide_ = 0;
    });
}

// The switch flips only when the finger lifts, and only within kTouchSlop of the bounds; a null
// touch leaves it as it was.
void Switch::endTracking(const Touch* touch, const Event*) {
    if (!touch || !bounds().insetBy(-kTouchSlop, -kTouchSlop).contains(touch->location(this))) return;
    setOn(!on_, true);
    sendActions(ValueChanged);
}

void Switch::draw(Canvas& canvas, const Rect&) {
    Rect b{0, 0, kWidth, kHeight};
    Color track{offTintColor.r + (onTintColor.r - offTintColor.r) * knob_, offTintColor.g + (onTintColor.g - offTintColor.g) * knob_,
                offTintColor.b + (onTintColor.b - offTintColor.b) * knob_, 1};
    canvas.fillRoundedRect(b, kHeight / 2, track);
    double d = kHeight - 4;
    // The knob keeps a margin of 2 at both ends: at 0 its left edge is at 2, at 1 its right edge
    // is at kWidth - 2.
    Rect knob{2 + (kWidth - kHeight) * knob_, 2, d, d};
    canvas.drawShadow(knob.offsetBy(0, 1), d / 2, Color::gray(0, 0.2), 2);
    canvas.fillEllipse(knob, thumbTintColor);
    if (!isEnabled()) canvas.fillRoundedRect(b, kHeight / 2, Color::white().withAlpha(0.5));
}

// ---- slider ----

Slider::Slider() : Slider(Rect{0, 0, 120, 31}) {}
Slider::Slider(const Rect& frame) : Control(frame) {}

void Slider::setValue(double v, bool) {
    // std::clamp needs ordered bounds; the inner max supplies them when the maximum is below the
    // minimum, and the value is then the minimum.
    value_ = std::clamp(v, minimumValue, std::max(minimumValue, maximumValue));
    setNeedsDisplay();
}

// The thumb's whole width stays inside the control, so its travel is the bounds' width less its
// own. With width 120, a 28-point thumb and value 0.5 in 0 to 1, x is 0.5 * 92 = 46 and the centre
// is at 60. An empty range puts the thumb at the left end.
Rect Slider::thumbRect() const {
    Size ts = thumb_.isNull() ? Size{28, 28} : thumb_.size();
    double span = maximumValue - minimumValue;
    double f = span > 0 ? (value_ - minimumValue) / span : 0;
    double x = f * (bounds().width() - ts.width);
    return {x, (bounds().height() - ts.height) / 2, ts.width, ts.height};
}

// The inverse of thumbRect(), taking the x of the thumb's centre: in the same 120-point slider, 60
// gives (60 - 14) / 92 = 0.5. Positions past either end are clamped to the range, and a control no
// wider than its thumb gives the minimum.
double Slider::valueAt(double x) const {
    Size ts = thumbRect().size;
    double travel = bounds().width() - ts.width;
    double f = travel > 0 ? std::clamp((x - ts.width / 2) / travel, 0.0, 1.0) : 0;
    return minimumValue + f * (maximumValue - minimumValue);
}

bool Slider::beginTracking(const Touch& touch, const Event&) {
    Point p = touch.location(this);
    Rect t = thumbRect();
    if (!t.insetBy(-10, -10).contains(p)) return false;  // only the thumb is dragged
    // Remembers how far from the thumb's centre it was taken. continueTracking() subtracts this,
    // so the thumb does not jump to centre itself under the finger.
    grab_ = p.x - t.midX();
    return true;
}

bool Slider::continueTracking(const Touch& touch, const Event&) {
    double v = valueAt(touch.location(this).x - grab_);
    // Moves that leave the value alone, such as dragging on past an end, send no action.
    if (v != value_) {
        setValue(v);
        if (continuous) sendActions(ValueChanged);
    }
    return true;
}

void Slider::endTracking(const Touch*, const Event*) {
    // With `continuous` off the drag was silent, so the result is announced here once.
    if (!continuous) sendActions(ValueChanged);
}

void Slider::draw(Canvas& canvas, const Rect&) {
    Rect t = thumbRect();
    double y = bounds().height() / 2;
    // The two tracks meet at the thumb's centre, and the thumb is drawn last, over the join.
    Rect minTrack{0, y - 1, t.midX(), 2}, maxTrack{t.midX(), y - 1, bounds().width() - t.midX(), 2};
    if (minTrack_.isNull()) canvas.fillRoundedRect(minTrack, 1, minimumTrackTintColor);
    else canvas.drawImage(minTrack_, {0, y - minTrack_.size().height / 2, t.midX(), minTrack_.size().height});
    if (maxTrack_.isNull()) canvas.fillRoundedRect(maxTrack, 1, maximumTrackTintColor);
    else canvas.drawImage(maxTrack_, {t.midX(), y - maxTrack_.size().height / 2, maxTrack.width(), maxTrack_.size().height});
    if (!thumb_.isNull()) {
        canvas.drawImage(thumb_, t);
    } else {
        canvas.drawShadow(t.offsetBy(0, 1), t.width() / 2, Color::gray(0, 0.25), 3);
        canvas.fillEllipse(t, thumbTintColor);
    }
}

// ---- segmented control ----

SegmentedControl::SegmentedControl() : Control(Rect{0, 0, 120, 29}) {}

SegmentedControl::SegmentedControl(std::vector<std::string> titles) : SegmentedControl() {
    for (auto& t : titles) {
        Segment seg;
        seg.title = std::move(t);
        segments_.push_back(std::move(seg));
    }
    // The segments must be in place before they are measured. The frame then fits the titles at
    // the fixed height of 29.
    setFrame({0, 0, sizeThatFits({}).width, 29});
}

// An index past the end appends. Inserting at or before the selected segment moves the selection
// up by one, so the same segment stays selected: with 1 selected, inserting at 0 makes it 2.
void SegmentedControl::insertSegment(std::string title, size_t index, bool) {
    Segment seg;
    seg.title = std::move(title);
    segments_.insert(segments_.begin() + long(std::min(index, segments_.size())), std::move(seg));
    if (selected_ >= int(index)) ++selected_;
    setNeedsDisplay();
}

void SegmentedControl::insertSegment(Image image, size_t index, bool) {
    Segment s;
    s.image = std::move(image);
    segments_.insert(segments_.begin() + long(std::min(index, segments_.size())), std::move(s));
    if (selected_ >= int(index)) ++selected_;
    setNeedsDisplay();
}

void SegmentedControl::removeSegment(size_t index, bool) {
    if (index >= segments_.size()) return;
    segments_.erase(segments_.begin() + long(index));
    // Removing the selected segment leaves none selected; removing one before it shifts the index
    // down so that it still names the same segment.
    if (selected_ == int(index)) selected_ = kNoSegment;
    else if (selected_ > int(index)) --selected_;
    setNeedsDisplay();
}

void SegmentedControl::removeAllSegments() {
    segments_.clear();
    selected_ = kNoSegment;
    setNeedsDisplay();
}

void SegmentedControl::setTitle(std::string title, size_t index) {
    // A segment's picture is drawn in preference to its title, so the picture is dropped for the
    // new title to show.
    if (index < segments_.size()) segments_[index].title = std::move(title), segments_[index].image = {};
    setNeedsDisplay();
}

std::string SegmentedControl::titleForSegment(size_t index) const {
    return index < segments_.size() ? segments_[index].title : std::string();
}

void SegmentedControl::setImage(Image image, size_t index) {
    if (index < segments_.size()) segments_[index].image = std::move(image);
    setNeedsDisplay();
}

void SegmentedControl::setWidth(double width, size_t index) {
    if (index < segments_.size()) segments_[index].width = width;
    setNeedsDisplay();
}

void SegmentedControl::setEnabled(bool enabled, size_t index) {
    if (index < segments_.size()) segments_[index].enabled = enabled;
    setNeedsDisplay();
}

bool SegmentedControl::isEnabledForSegment(size_t index) const { return index < segments_.size() && segments_[index].enabled; }

void SegmentedControl::setSelectedSegmentIndex(int index) {
    // An index outside the segments clears the selection instead of being clamped to a neighbour.
    selected_ = index >= 0 && index < int(segments_.size()) ? index : kNoSegment;
    setNeedsDisplay();
}

void SegmentedControl::setTitleTextAttributes(Color color, std::optional<Font> font, unsigned state) {
    // Any state without the selected bit sets the normal look. Leaving out the font keeps the one
    // already set.
    if (state & StateSelected) {
        selectedTitle_ = color, selectedTitleSet_ = true;
        if (font) selectedFont_ = *font;
    } else {
        normalTitle_ = color, normalTitleSet_ = true;
        if (font) normalFont_ = *font;
    }
    setNeedsDisplay();
}

// The segments always share the control's whole width: flexible ones split what the fixed ones
// leave; when every width is fixed, they are scaled together to the control's width.
Rect SegmentedControl::segmentRect(size_t index) const {
    if (index >= segments_.size()) return {};
    double fixed = 0;
    int flexible = 0;
    // A width above 0 is fixed; zero or less marks the segment as flexible.
    for (auto& s : segments_) s.width > 0 ? void(fixed += s.width) : void(++flexible);
    const double total = bounds().width();
    // In a 200-point control with widths 100, 0 and 0, the flexible segments get (200 - 100) / 2 =
    // 50 each. With only fixed widths 50 and 100 in 300 points, the scale is 2 and they become 100
    // and 200.
    double share = flexible ? std::max(0.0, (total - fixed) / flexible) : 0;
    double scale = !flexible && fixed > 0 ? total / fixed : 1;
    // Fixed widths that overflow the control are shrunk to fill it, leaving flexible segments no
    // width: 150 fixed in 120 points gives a scale of 0.8.
    if (flexible && fixed > total) scale = total / fixed, share = 0;
    auto widthOf = [&](const Segment& s) { return s.width > 0 ? s.width * scale : share; };
    double x = 0;
    for (size_t i = 0; i < index; ++i) x += widthOf(segments_[i]);
    return {x, 0, widthOf(segments_[index]), bounds().height()};
}

int SegmentedControl::segmentAt(Point p) const {
    // The height is clamped into the control, so only x decides: a finger that drifts above or
    // below still counts as on its segment, while one past the left or right end is on none.
    for (size_t i = 0; i < segments_.size(); ++i)
        if (segmentRect(i).contains({p.x, std::clamp(p.y, 0.0, bounds().height() - 0.01)})) return int(i);
    return kNoSegment;
}

// Every flexible segment gets the width of the widest content plus 24, so they come out equal:
// contents 30 and 41.5 wide ask for 65.5 each, 131 in all. Fixed segments' contents count toward
// the widest too.
Size SegmentedControl::sizeThatFits(Size) const {
    double widest = 0;
    for (auto& s : segments_)
        widest = std::max(widest, s.image.isNull() ? textWidth(s.title, normalFont_) : s.image.size().width);
    double width = 0;
    for (auto& s : segments_) width += s.width > 0 ? s.width : widest + 24;
    return {std::ceil(width), 29};
}

bool SegmentedControl::beginTracking(const Touch& touch, const Event&) {
    pressed_ = segmentAt(touch.location(this));
    // A disabled segment is treated as no press, so it neither lights up nor sends anything on
    // release.
    if (pressed_ != kNoSegment && !segments_[size_t(pressed_)].enabled) pressed_ = kNoSegment;
    setNeedsDisplay();
    return true;
}

bool SegmentedControl::continueTracking(const Touch& touch, const Event&) {
    int now = segmentAt(touch.location(this));
    // Leaving the pressed segment drops the press for good; sliding back does not restore it.
    if (now != pressed_) pressed_ = kNoSegment, setNeedsDisplay();
    return true;
}

// The press is copied and cleared first, so the highlight goes away on every path. An action needs
// the finger to lift on the segment where it went down.
void SegmentedControl::endTracking(const Touch* touch, const Event*) {
    int seg = pressed_;
    pressed_ = kNoSegment;
    setNeedsDisplay();
    if (!touch || seg == kNoSegment || segmentAt(touch->location(this)) != seg) return;
    // Momentary segments act as buttons: the action is sent on each tap and `selected_` is not
    // changed.
    if (momentary) {
        sendActions(ValueChanged);
        return;
    }
    // Touching the segment that is already selected sends no action.
    if (seg == selected_) return;
    selected_ = seg;
    sendActions(ValueChanged);
}

void SegmentedControl::cancelTracking(const Event*) {
    pressed_ = kNoSegment;
    setNeedsDisplay();
}

Color SegmentedControl::titleColor(unsigned state) const {
    if (state & StateSelected) return selectedTitle_;
    // Until a normal colour is set, titles follow the current tint.
    return normalTitleSet_ ? normalTitle_ : tintColor();
}

void SegmentedControl::draw(Canvas& canvas, const Rect&) {
    Color tint = tintColor();
    Color fill = selectedSegmentTintColor.value_or(tint);
    Rect b = bounds().insetBy(0.5, 0.5);
    canvas.save();
    // The clip gives the end segments' fills the control's rounded corners. It is lifted before
    // the outline is stroked, so the outline is not cut and lies over the fills.
    canvas.clipToRoundedRect(bounds(), 4);
    for (size_t i = 0; i < segments_.size(); ++i) {
        Rect r = segmentRect(i);
        bool sel = int(i) == selected_ && !momentary;
        bool lit = int(i) == pressed_;
        if (sel) canvas.fillRect(r, fill);
        else if (lit) canvas.fillRect(r, tint.withAlpha(0.2));
        Color text = titleColor(sel ? StateSelected : StateNormal);
        if (!segments_[i].enabled || !isEnabled()) text = text.withAlpha(text.a * 0.4);
        if (!segments_[i].image.isNull()) {
            Size s = segments_[i].image.size();
            canvas.drawImage(segments_[i].image, {r.midX() - s.width / 2, r.midY() - s.height / 2, s.width, s.height}, 1,
                             Filter::Good, text);
        } else {
            // A title wider than its segment's inset area is drawn smaller, never over the edges.
            const Rect area = r.insetBy(kTitleInset, 0);
            Font font = sel ? selectedFont_ : normalFont_;
            const double width = textWidth(segments_[i].title, font);
            // A 100-point title at size 15 in an 80-point area is drawn at size 12. An area with
            // no width leaves the font alone.
            if (width > area.width() && area.width() > 0) font = font.withSize(font.size * area.width() / width);
            canvas.drawText(segments_[i].title, area, font, text, TextAlignment::Center);
        }
        // The divider is centred on the edge shared with the segment before, so the first has
        // none.
        if (i > 0) canvas.fillRect({r.minX() - 0.5, 0, 1, r.height()}, tint);
    }
    canvas.restore();
    canvas.strokeRoundedRect(b, 4, tint, 1);
}

// ---- stepper ----

Stepper::Stepper() : Control(Rect{0, 0, 94, 29}) {}

void Stepper::setValue(double v) {
    value_ = std::clamp(v, minimumValue, maximumValue);
    setNeedsDisplay();
}

// The half of the control where the finger lifts decides the direction; lifting outside changes
// nothing.
void Stepper::endTracking(const Touch* touch, const Event*) {
    if (!touch || !bounds().contains(touch->location(this))) return;
    bool up = touch->location(this).x >= bounds().width() / 2;
    double v = value_ + (up ? stepValue : -stepValue);
    // With a range of 0 to 10 and a step of 3, going up from 9 gives 12, which wraps to 0; without
    // `wraps` it stops at 10.
    if (wraps) {
        if (v > maximumValue) v = minimumValue;
        if (v < minimumValue) v = maximumValue;
    }
    v = std::clamp(v, minimumValue, maximumValue);
    // At an end of the range, a further step the same way sends no action.
    if (v == value_) return;
    value_ = v;
    setNeedsDisplay();
    sendActions(ValueChanged);
}

void Stepper::draw(Canvas& canvas, const Rect&) {
    Color tint = tintColor();
    Rect b = bounds();
    canvas.strokeRoundedRect(b.insetBy(0.5, 0.5), 4, tint, 1);
    canvas.fillRect({b.midX() - 0.5, 0, 1, b.height()}, tint);
    double cy = b.midY(), qx = b.width() / 4;
    // Each sign is dimmed when the value is at its end of the range, minus at the minimum and plus
    // at the maximum.
    canvas.drawLine({qx - 7, cy}, {qx + 7, cy}, value_ > minimumValue ? tint : tint.withAlpha(0.3), 1.5);
    Color plus = value_ < maximumValue ? tint : tint.withAlpha(0.3);
    canvas.drawLine({3 * qx - 7, cy}, {3 * qx + 7, cy}, plus, 1.5);
    canvas.drawLine({3 * qx, cy - 7}, {3 * qx, cy + 7}, plus, 1.5);
}

// ---- page control ----

PageControl::PageControl() : PageControl(Rect{0, 0, 100, 37}) {}
PageControl::PageControl(const Rect& frame) : Control(frame) {}

void PageControl::setNumberOfPages(int n) {
    pages_ = std::max(0, n);
    // Going from 5 pages to 3 while on page 4 moves to page 2; with no pages the current page is
    // 0.
    current_ = std::clamp(current_, 0, std::max(0, pages_ - 1));
    setNeedsDisplay();
}

void PageControl::setCurrentPage(int page) {
    current_ = std::clamp(page, 0, std::max(0, pages_ - 1));
    setNeedsDisplay();
}

Size PageControl::sizeForNumberOfPages(int n) const { return {std::max(0, n) * 16.0, 37}; }

// A touch left of the middle goes back one page and any other goes forward, wherever the dots are.
// There is no wrapping at the ends.
void PageControl::endTracking(const Touch* touch, const Event*) {
    if (!touch || pages_ <= 1 || !bounds().contains(touch->location(this))) return;
    int next = current_ + (touch->location(this).x < bounds().midX() ? -1 : 1);
    if (next < 0 || next >= pages_) return;
    current_ = next;
    setNeedsDisplay();
    sendActions(ValueChanged);
}

void PageControl::draw(Canvas& canvas, const Rect&) {
    if (pages_ <= 0 || (hidesForSinglePage && pages_ == 1)) return;
    double total = pages_ * 16.0;
    // Each dot is 7 wide in a slot of 16, hence the 4.5 before it. Three pages in 100 points start
    // at 26 + 4.5 = 30.5, which puts the middle dot's centre at 50.
    double x = (bounds().width() - total) / 2 + 4.5;
    for (int i = 0; i < pages_; ++i, x += 16)
        canvas.fillEllipse({x, bounds().midY() - 3.5, 7, 7}, i == current_ ? currentPageIndicatorTintColor : pageIndicatorTintColor);
}

// ---- progress ----

ProgressView::ProgressView() : ProgressView(Rect{0, 0, 150, 2}) {}
ProgressView::ProgressView(const Rect& frame) : View(frame) { setUserInteractionEnabled(false); }

// `progress_` takes the clamped value at once; `shown_` is what draw() uses, and it catches up
// over the animation.
void ProgressView::setProgress(double p, bool animated) {
    progress_ = std::clamp(p, 0.0, 1.0);
    if (anim_) Animator::cancel(anim_), anim_ = 0;
    if (!animated || !window()) {
        shown_ = progress_;
        setNeedsDisplay();
        return;
    }
    // Starting from the drawn width lets a new value arriving in mid-animation carry on from where
    // the bar is.
    double from = shown_, to = progress_;
    std::weak_ptr<View> weak = weak_from_this();
    anim_ = Animator::run(0.25, AnimationCurve::EaseOut, [weak, from, to](double t) {
        if (auto self = std::static_pointer_cast<ProgressView>(weak.lock())) {
            self->shown_ = from + (to - from) * t;
            self->setNeedsDisplay();
        }
    });
}

void ProgressView::draw(Canvas& canvas, const Rect&) {
    Rect b = bounds();
    canvas.fillRect(b, trackTintColor);
    canvas.fillRect({0, 0, b.width() * shown_, b.height()}, progressTintColor);
}

// ---- activity indicator ----

ActivityIndicator::ActivityIndicator(Style style) : style_(style) {
    setUserInteractionEnabled(false);
    color_ = style == Style::Gray || style == Style::Medium || style == Style::Large ? Color::gray(0.4) : Color::white();
    Size s = sizeThatFits({});
    setFrame({0, 0, s.width, s.height});
    // The spinner is made hidden; startAnimating() shows it.
    setHidden(true);
}

ActivityIndicator::~ActivityIndicator() {
    if (timer_) timer_->invalidate();
}

void ActivityIndicator::setStyle(Style s) {
    style_ = s;
    setNeedsDisplay();
}

Size ActivityIndicator::sizeThatFits(Size) const {
    return style_ == Style::WhiteLarge || style_ == Style::Large ? Size{37, 37} : Size{20, 20};
}

// A second call does nothing: starts are not counted, so one stopAnimating() ends them all.
void ActivityIndicator::startAnimating() {
    if (animating_) return;
    animating_ = true;
    setHidden(false);
    updateTimer();
}

void ActivityIndicator::stopAnimating() {
    if (!animating_) return;
    animating_ = false;
    if (hidesWhenStopped_) setHidden(true);
    updateTimer();
}

void ActivityIndicator::setHidesWhenStopped(bool on) {
    hidesWhenStopped_ = on;
    // While it is turning, the setting waits for stopAnimating(); when stopped it applies at once,
    // showing the spinner if `on` is false.
    if (!animating_) setHidden(on);
}

void ActivityIndicator::setColor(Color c) {
    color_ = c;
    setNeedsDisplay();
}

void ActivityIndicator::didMoveToWindow() { updateTimer(); }

// Brings the timer in line with the state, so it must be called after any change to `animating_`
// or the window. Repeated calls neither add a second timer nor stop one twice.
void ActivityIndicator::updateTimer() {
    // It turns only while someone can see it.
    bool run = animating_ && window();
    if (run && !timer_) {
        std::weak_ptr<View> weak = weak_from_this();
        // Twelve ticks of 83 ms make a turn in about a second. If the view has gone, the timer
        // ends itself.
        timer_ = Timer::scheduled(std::chrono::milliseconds(83), true, [weak](Timer& t) {
            auto self = std::static_pointer_cast<ActivityIndicator>(weak.lock());
            if (!self) return t.invalidate();
            self->phase_ = (self->phase_ + 1) % 12;
            self->setNeedsDisplay();
        });
    } else if (!run && timer_) {
        timer_->invalidate();
        timer_.reset();
    }
}

void ActivityIndicator::draw(Canvas& canvas, const Rect&) {
    Rect b = bounds();
    double r = std::min(b.width(), b.height()) / 2;
    Point c{b.midX(), b.midY()};
    double w = r * 0.2;
    for (int i = 0; i < 12; ++i) {
        // Spokes are 30 degrees apart, and taking off 3 puts spoke 0 at -90 degrees, toward
        // smaller y.
        double a = (i - 3) * M_PI / 6;
        // Counts how many ticks ago the spoke was the brightest; adding 12 keeps the remainder
        // from being negative. At phase 0, spoke 0 has age 0 and full alpha, spoke 11 has age 1
        // and about 0.92, and spoke 1 has age 11 and about 0.15, which makes the fading tail.
        int age = (phase_ - i + 12) % 12;
        double alpha = 1.0 - age / 13.0;
        canvas.drawLine({c.x + std::cos(a) * r * 0.5, c.y + std::sin(a) * r * 0.5},
                        {c.x + std::cos(a) * (r - w / 2), c.y + std::sin(a) * (r - w / 2)},
                        color_.withAlpha(color_.a * alpha), w, LineCap::Round);
    }
}

}  // namespace kit
