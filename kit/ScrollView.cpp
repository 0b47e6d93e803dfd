/*
 * Scrolls content by moving the origin of the view's bounds, and zooms it by scaling a view the
 * delegate names. A drag passes the Rules checks and reaches onPan, which follows the finger and
 * on release picks a resting offset for glideTo to animate to. Drags, glides and zooms all end in
 * setContentOffset(Point), which tells the delegate but does not clamp, so a caller that wants a
 * limit applies it first. glide_ holds the one running scroll animation, which stopScrolling()
 * ends before another takes over.
 */
#include "kit/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "kit/RunLoop.h"
#include "kit/Window.h"

namespace kit {

// The scroll view's rules for its own recognisers.
struct ScrollView::Rules : GestureRecognizerDelegate {
    explicit Rules(ScrollView* s) : scroll(s) {}
    bool gestureRecognizerShouldBegin(GestureRecognizer& g) override {
        if (!scroll->scrollEnabled) return false;
        if (&g == scroll->pinch_.get()) return scroll->maximumZoomScale > scroll->minimumZoomScale && scroll->zoomView();
        auto& pan = static_cast<PanGestureRecognizer&>(g);
        return scroll->shouldBeginScrolling(pan.translation(nullptr));
    }
    bool shouldReceiveTouch(GestureRecognizer& g, const Touch&) override {
        // A finger landing stops a glide, as on the platform.
        if (&g == scroll->pan_.get() && scroll->decelerating_) scroll->stopScrolling();
        return true;
    }
    bool shouldRecognizeSimultaneously(GestureRecognizer& a, GestureRecognizer& b) override {
        return (&a == scroll->pan_.get() && &b == scroll->pinch_.get()) ||
               (&a == scroll->pinch_.get() && &b == scroll->pan_.get());
    }
    ScrollView* scroll;
};

ScrollView::ScrollView() { init(); }
ScrollView::ScrollView(const Rect& frame) : View(frame) { init(); }

ScrollView::~ScrollView() {
    if (glide_) Animator::cancel(glide_);
}

void ScrollView::init() {
    setClipsToBounds(true);
    rules_ = std::make_unique<Rules>(this);
    // This runs inside a constructor, where weak_from_this() is still empty, so the callbacks
    // capture the view itself and rely on it being alive when they fire.
    pan_ = std::make_shared<PanGestureRecognizer>([this](GestureRecognizer& g) { onPan(static_cast<PanGestureRecognizer&>(g)); });
    pan_->delegate = rules_.get();
    pinch_ = std::make_shared<PinchGestureRecognizer>([this](GestureRecognizer& g) { onPinch(static_cast<PinchGestureRecognizer&>(g)); });
    pinch_->delegate = rules_.get();
    addGestureRecognizer(pan_);
    addGestureRecognizer(pinch_);
}

void ScrollView::setContentSize(Size s) {
    if (s == contentSize_) return;
    contentSize_ = s;
    setNeedsLayout();
}

void ScrollView::setContentInset(EdgeInsets e) {
    inset_ = e;
    setNeedsLayout();
}

void ScrollView::setBarContentInset(EdgeInsets e) {
    if (e == barInset_) return;
    // Content resting at its start stays at its start, now clear of the bar (a screen shows
    // its first row below the bar); content scrolled elsewhere keeps its place.
    Point before = minContentOffset(), o = contentOffset();
    // The old minimum has to be read before this assignment, since minContentOffset() includes the
    // bar. With the bar's top inset going from 0 to 88, an offset of 0 becomes -88, while one of
    // 200 stays.
    barInset_ = e;
    Point after = minContentOffset();
    if (o.x == before.x) o.x = after.x;
    if (o.y == before.y) o.y = after.y;
    setContentOffset(o);
    setNeedsLayout();
}

EdgeInsets ScrollView::adjustedContentInset() const {
    return {inset_.top + barInset_.top, inset_.left + barInset_.left, inset_.bottom + barInset_.bottom,
            inset_.right + barInset_.right};
}

Rect ScrollView::unobscuredBounds() const {
    EdgeInsets a = adjustedContentInset();
    Rect b = bounds();
    return {b.x() + a.left, b.y() + a.top, std::max(0.0, b.width() - a.left - a.right),
            std::max(0.0, b.height() - a.top - a.bottom)};
}

Point ScrollView::minContentOffset() const {
    EdgeInsets a = adjustedContentInset();
    return {-a.left, -a.top};
}

// Content 1000 high in a view 800 high with a bottom inset of 34 can scroll to 234. Content that
// fits gets the minimum instead, so the maximum is never below it, which std::clamp in clamp()
// requires.
Point ScrollView::maxContentOffset() const {
    Point lo = minContentOffset();
    EdgeInsets a = adjustedContentInset();
    return {std::max(lo.x, contentSize_.width + a.right - bounds().width()),
            std::max(lo.y, contentSize_.height + a.bottom - bounds().height())};
}

Point ScrollView::clamp(Point p) const {
    Point lo = minContentOffset(), hi = maxContentOffset();
    return {std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y)};
}

bool ScrollView::canScrollHorizontally() const {
    EdgeInsets a = adjustedContentInset();
    return scrollEnabled && (alwaysBounceHorizontal || contentSize_.width + a.left + a.right > bounds().width());
}

bool ScrollView::canScrollVertically() const {
    EdgeInsets a = adjustedContentInset();
    return scrollEnabled && (alwaysBounceVertical || contentSize_.height + a.top + a.bottom > bounds().height());
}

bool ScrollView::shouldBeginScrolling(Point delta) {
    // A drag across the only way this view scrolls is left to views around it.
    bool horizontal = std::abs(delta.x) > std::abs(delta.y);
    return horizontal ? canScrollHorizontally() : canScrollVertically();
}

void ScrollView::didScroll() {
    if (auto d = delegate_.lock()) d->scrollViewDidScroll(*this);
}

// The early return also keeps a delegate that sets the same offset again from scrollViewDidScroll
// from recursing. Offsets past the limits are accepted, as the bounce in onPan needs them.
void ScrollView::setContentOffset(Point p) {
    if (p == contentOffset()) return;
    setBounds({p, bounds().size});
    setNeedsLayout();
    didScroll();
}

void ScrollView::stopScrolling() {
    if (glide_) {
        Animator::Id id = glide_;
        glide_ = 0;
        Animator::cancel(id);
    }
    decelerating_ = false;
}

// Moves to `target` over `duration`, replacing any glide in progress. `deceleration` marks the
// glide after a drag; it selects the curve and which end call the delegate gets.
void ScrollView::glideTo(Point target, double duration, bool deceleration) {
    stopScrolling();
    std::weak_ptr<View> weak = weak_from_this();
    auto finish = [weak, deceleration](bool finished) {
        auto self = std::static_pointer_cast<ScrollView>(weak.lock());
        // An interrupted glide ends silently. For a finished one the state is reset before the
        // delegate is told, so a new scroll started from that call keeps its own glide_.
        if (!self || !finished) return;
        self->glide_ = 0;
        auto d = self->delegate_.lock();
        if (deceleration) {
            self->decelerating_ = false;
            if (d) d->scrollViewDidEndDecelerating(*self);
        } else if (d) {
            d->scrollViewDidEndScrollingAnimation(*self);
        }
    };
    if (!window() || !animationsEnabled() || duration <= 0) {
        setContentOffset(target);
        if (deceleration) decelerating_ = true;
        // The jump is immediate, but its end is reported from the run loop, so the delegate gets
        // the end call after this function has returned.
        RunLoop::main().post([finish] { finish(true); });
        return;
    }
    Point from = contentOffset();
    if (deceleration) decelerating_ = true;
    glide_ = Animator::run(duration, deceleration ? AnimationCurve::EaseOut : AnimationCurve::EaseInOut,
                           [weak, from, target](double t) {
                               auto self = std::static_pointer_cast<ScrollView>(weak.lock());
                               if (self) self->setContentOffset(from + (target - from) * t);
                           },
                           finish);
}

void ScrollView::setContentOffset(Point p, bool animated) {
    if (!animated) {
        stopScrolling();
        return setContentOffset(p);
    }
    setContentOffset(p, kAnimationDuration);
}

void ScrollView::setContentOffset(Point p, double duration) { glideTo(p, duration, false); }

// Moves just far enough to show `r` clear of the insets: with 100 to 500 visible, a rectangle from
// 450 to 560 moves the offset by 60. If `r` sticks out on both sides, its left or top edge wins.
void ScrollView::scrollRectToVisible(const Rect& r, bool animated) {
    Rect visible = unobscuredBounds();
    Point o = contentOffset();
    if (r.minX() < visible.minX()) o.x += r.minX() - visible.minX();
    else if (r.maxX() > visible.maxX()) o.x += r.maxX() - visible.maxX();
    if (r.minY() < visible.minY()) o.y += r.minY() - visible.minY();
    else if (r.maxY() > visible.maxY()) o.y += r.maxY() - visible.maxY();
    setContentOffset(clamp(o), animated);
}

void ScrollView::onPan(PanGestureRecognizer& pan) {
    // Delegate calls below may drop the last other owner of this view; this reference keeps it
    // alive until the function ends.
    auto keep = shared_from_this();
    auto d = delegate_.lock();
    bool canH = canScrollHorizontally(), canV = canScrollVertically();
    switch (pan.state()) {
        case GestureRecognizer::State::Began: {
            stopScrolling();
            tracking_ = dragging_ = true;
            // Taken after the glide has stopped, as each later step of the drag is measured from
            // this offset.
            dragStart_ = contentOffset();
            Point t = pan.translation(nullptr);
            // 1 locks the drag to horizontal, 2 to vertical, 0 leaves both free; the choice holds
            // for the whole drag.
            lockedAxis_ = directionalLockEnabled ? (std::abs(t.x) > std::abs(t.y) ? 1 : 2) : 0;
            if (d) d->scrollViewWillBeginDragging(*this);
            [[fallthrough]];
        }
        case GestureRecognizer::State::Changed: {
            Point t = pan.translation(this);
            // Starting from dragStart_ each time, not from the current offset, keeps the
            // resistance below from compounding. A finger 40 points down from an offset of 100
            // asks for 60.
            Point want = dragStart_;
            if (canH && lockedAxis_ != 2) want.x -= t.x;
            if (canV && lockedAxis_ != 1) want.y -= t.y;
            Point lo = minContentOffset(), hi = maxContentOffset();
            // Past a limit the content follows at half speed: with a minimum of 0, a wanted -60
            // shows as -30. Without bouncing it stops at the limit.
            auto band = [this](double v, double lo, double hi) {
                if (v < lo) return bounces ? lo - (lo - v) / 2 : lo;
                if (v > hi) return bounces ? hi + (v - hi) / 2 : hi;
                return v;
            };
            setContentOffset({band(want.x, lo.x, hi.x), band(want.y, lo.y, hi.y)});
            break;
        }
        case GestureRecognizer::State::Ended:
        case GestureRecognizer::State::Cancelled: {
            Point v = pan.velocity(this) * -1;  // the content moves against the finger
            if (!canH || lockedAxis_ == 2) v.x = 0;
            if (!canV || lockedAxis_ == 1) v.y = 0;
            Point o = contentOffset(), lo = minContentOffset(), hi = maxContentOffset();
            Point target;
            if (pagingEnabled) {
                // A release faster than 200 goes on to the next page in its direction, a slower
                // one to the nearest. With pages 390 wide, an offset of 500 is page 1.28: velocity
                // 300 leads to 780, and -300 or a slow release to 390.
                auto page = [](double offset, double velocity, double lo, double hi, double size) {
                    if (size <= 0) return lo;
                    double idx = (offset - lo) / size;
                    double p = velocity > 200 ? std::ceil(idx) : velocity < -200 ? std::floor(idx) : std::round(idx);
                    double maxPage = std::ceil((hi - lo) / size - 1e-9);
                    return std::min(hi, lo + std::clamp(p, 0.0, std::max(0.0, maxPage)) * size);
                };
                target = {page(o.x, v.x, lo.x, hi.x, bounds().width()), page(o.y, v.y, lo.y, hi.y, bounds().height())};
            } else {
                // Sums a speed that shrinks by decelerationRate each millisecond, so the rate must
                // stay below 1. At 0.998 the factor is 0.499, and a release at 1000 points per
                // second travels 499 points.
                double factor = decelerationRate / (1 - decelerationRate) / 1000;  // seconds of glide
                target = clamp(o + v * factor);
            }
            // The delegate gets the velocity per millisecond and may change the target, hence the
            // second clamp.
            if (d) d->scrollViewWillEndDragging(*this, v * (1.0 / 1000), &target);
            target = clamp(target);
            // An offset pulled past a limit differs from its clamped target, so springing back
            // also runs as a deceleration, even with no velocity.
            bool decelerate = target != o;
            tracking_ = dragging_ = false;
            if (d) d->scrollViewDidEndDragging(*this, decelerate);
            if (decelerate) {
                if (d) d->scrollViewWillBeginDecelerating(*this);
                double speed = std::hypot(v.x, v.y), dist = distance(o, target);
                double duration = pagingEnabled ? kAnimationDuration
                                                : std::clamp(speed > 0 ? 2.5 * dist / speed : 0.3, 0.25, 1.5);
                glideTo(target, duration, true);
            }
            break;
        }
        default: break;
    }
}

View* ScrollView::zoomView() {
    auto d = delegate_.lock();
    return d ? d->viewForZooming(*this) : nullptr;
}

// Shows the content point `anchor`, in unzoomed coordinates, at `anchorInVisible` from the view's
// top left corner, as far as the limits allow. At scale 2, an anchor x of 200 held at 50 gives an
// offset of 350.
void ScrollView::applyZoom(double scale, Point anchor, Point anchorInVisible) {
    View* v = zoomView();
    if (!v) return;
    zoomScale_ = scale;
    Size base = v->bounds().size;
    v->setTransform(AffineTransform::scale(scale, scale));
    v->setCenter({base.width * scale / 2, base.height * scale / 2});
    // Set before the offset, because clamp() works out its limits from the content size.
    contentSize_ = {base.width * scale, base.height * scale};
    setContentOffset(clamp(Point{anchor.x * scale, anchor.y * scale} - anchorInVisible));
    setNeedsLayout();
    if (auto d = delegate_.lock()) d->scrollViewDidZoom(*this);
}

void ScrollView::setZoomScale(double scale, bool animated) {
    View* v = zoomView();
    scale = std::clamp(scale, minimumZoomScale, maximumZoomScale);
    if (!v) {
        zoomScale_ = scale;
        return;
    }
    // Keep the middle of what is shown in the middle.
    Point mid{bounds().width() / 2, bounds().height() / 2};
    Point anchor{(contentOffset().x + mid.x) / zoomScale_, (contentOffset().y + mid.y) / zoomScale_};
    if (!animated || !window()) return applyZoom(scale, anchor, mid);
    double from = zoomScale_;
    std::weak_ptr<View> weak = weak_from_this();
    Animator::run(kAnimationDuration, AnimationCurve::EaseInOut, [weak, from, scale, anchor, mid](double t) {
        if (auto self = std::static_pointer_cast<ScrollView>(weak.lock())) self->applyZoom(from + (scale - from) * t, anchor, mid);
    }, [weak](bool) {
        auto self = std::static_pointer_cast<ScrollView>(weak.lock());
        if (!self) return;
        if (auto d = self->delegate_.lock()) d->scrollViewDidEndZooming(*self, self->zoomView(), self->zoomScale_);
    });
}

void ScrollView::zoomToRect(const Rect& rect, bool animated) {
    if (rect.isEmpty() || !zoomView()) return;
    // The smaller ratio fits the whole rectangle: 100 x 100 in a 390 x 800 view gives 3.9, before
    // the scale limits.
    double scale = std::clamp(std::min(bounds().width() / rect.width(), bounds().height() / rect.height()),
                              minimumZoomScale, maximumZoomScale);
    Point mid{bounds().width() / 2, bounds().height() / 2};
    Point anchor{rect.midX(), rect.midY()};
    if (!animated || !window()) return applyZoom(scale, anchor, mid);
    double from = zoomScale_;
    Point fromAnchor{(contentOffset().x + mid.x) / zoomScale_, (contentOffset().y + mid.y) / zoomScale_};
    std::weak_ptr<View> weak = weak_from_this();
    Animator::run(kAnimationDuration, AnimationCurve::EaseInOut,
                  [weak, from, scale, anchor, fromAnchor, mid](double t) {
                      if (auto self = std::static_pointer_cast<ScrollView>(weak.lock()))
                          self->applyZoom(from + (scale - from) * t, fromAnchor + (anchor - fromAnchor) * t, mid);
                  },
                  [weak](bool) {
                      auto self = std::static_pointer_cast<ScrollView>(weak.lock());
                      if (!self) return;
                      if (auto d = self->delegate_.lock()) d->scrollViewDidEndZooming(*self, self->zoomView(), self->zoomScale_);
                  });
}

void ScrollView::onPinch(PinchGestureRecognizer& pinch) {
    auto keep = shared_from_this();
    View* v = zoomView();
    auto d = delegate_.lock();
    if (!v) return;
    Point inVisible = pinch.location(this) - contentOffset();
    switch (pinch.state()) {
        case GestureRecognizer::State::Began:
            zooming_ = true;
            zoomStart_ = zoomScale_;
            // The content point under the fingers is fixed here once; later steps place it at the
            // fingers' new position, so moving them also scrolls.
            zoomAnchor_ = {(contentOffset().x + inVisible.x) / zoomScale_, (contentOffset().y + inVisible.y) / zoomScale_};
            if (d) d->scrollViewWillBeginZooming(*this, v);
            [[fallthrough]];
        case GestureRecognizer::State::Changed:
            // pinch.scale() is relative to the start of the pinch: from a zoom of 1.5, spreading
            // to 2 asks for 3. The zoom stops at its limits without a bounce.
            applyZoom(std::clamp(zoomStart_ * pinch.scale(), minimumZoomScale, maximumZoomScale), zoomAnchor_, inVisible);
            break;
        case GestureRecognizer::State::Ended:
        case GestureRecognizer::State::Cancelled:
            zooming_ = false;
            if (d) d->scrollViewDidEndZooming(*this, v, zoomScale_);
            break;
        default: break;
    }
}

}  // namespace kit
