// Scroll views: a window onto content larger than themselves. The content offset is the
// bounds' origin. Dragging moves it (with rubber-banding at the edges when bounces is on),
// releasing with speed lets it glide to a stop or snap to a page, and pinching zooms the view
// the delegate names. Every move reports scrollViewDidScroll.
#pragma once

#include <memory>

#include "kit/Animation.h"
#include "kit/Gesture.h"
#include "kit/View.h"

namespace kit {

class ScrollView;

class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView& scrollView) {}
    virtual void scrollViewWillBeginDragging(ScrollView& scrollView) {}
    // `velocity` in points per millisecond, as the platform gives it; `target` may be changed.
    virtual void scrollViewWillEndDragging(ScrollView& scrollView, Point velocity, Point* target) {}
    virtual void scrollViewDidEndDragging(ScrollView& scrollView, bool willDecelerate) {}
    virtual void scrollViewWillBeginDecelerating(ScrollView& scrollView) {}
    virtual void scrollViewDidEndDecelerating(ScrollView& scrollView) {}
    virtual void scrollViewDidEndScrollingAnimation(ScrollView& scrollView) {}
    virtual View* viewForZooming(ScrollView& scrollView) { return nullptr; }
    virtual void scrollViewWillBeginZooming(ScrollView& scrollView, View* view) {}
    virtual void scrollViewDidZoom(ScrollView& scrollView) {}
    virtual void scrollViewDidEndZooming(ScrollView& scrollView, View* view, double scale) {}
};

class ScrollView : public View {
public:
    static constexpr double kDecelerationNormal = 0.998, kDecelerationFast = 0.99;
    static constexpr double kAnimationDuration = 0.3;

    ScrollView();
    explicit ScrollView(const Rect& frame);
    ~ScrollView() override;

    Size contentSize() const { return contentSize_; }
    void setContentSize(Size s);
    Point contentOffset() const { return bounds().origin; }
    void setContentOffset(Point p);
    // Animated over `kAnimationDuration` (or `duration`), ending with didEndScrollingAnimation.
    void setContentOffset(Point p, bool animated);
    void setContentOffset(Point p, double duration);
    EdgeInsets contentInset() const { return inset_; }
    void setContentInset(EdgeInsets e);
    // The room a translucent bar over the view takes (set by the navigation controller that
    // shows this view under its bar): the content can rest below the bar and scroll under it.
    EdgeInsets barContentInset() const { return barInset_; }
    void setBarContentInset(EdgeInsets e);
    // What scrolling honours: contentInset plus barContentInset.
    EdgeInsets adjustedContentInset() const;
    EdgeInsets scrollIndicatorInsets;
    // Scrolls the least that shows `rect` (content coordinates) clear of the insets.
    void scrollRectToVisible(const Rect& rect, bool animated);
    // The part of the bounds not covered by the adjusted insets (content coordinates).
    Rect unobscuredBounds() const;
    Point minContentOffset() const;
    Point maxContentOffset() const;

    bool pagingEnabled = false;
    bool scrollEnabled = true;
    bool bounces = true;
    bool alwaysBounceVertical = false, alwaysBounceHorizontal = false;
    bool showsHorizontalScrollIndicator = true, showsVerticalScrollIndicator = true;
    bool directionalLockEnabled = false;
    bool delaysContentTouches = true, canCancelContentTouches = true;
    bool scrollsToTop = true;
    double decelerationRate = kDecelerationNormal;

    double minimumZoomScale = 1, maximumZoomScale = 1;
    bool bouncesZoom = true;
    double zoomScale() const { return zoomScale_; }
    void setZoomScale(double scale, bool animated = false);
    // Zooms so that `rect` (in the zoomed view's coordinates) fills the scroll view.
    void zoomToRect(const Rect& rect, bool animated);

    bool isTracking() const { return tracking_; }
    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return decelerating_; }
    bool isZooming() const { return zooming_; }

    void setDelegate(std::weak_ptr<ScrollViewDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<ScrollViewDelegate> delegate() const { return delegate_.lock(); }

    const std::shared_ptr<PanGestureRecognizer>& panGestureRecognizer() const { return pan_; }
    const std::shared_ptr<PinchGestureRecognizer>& pinchGestureRecognizer() const { return pinch_; }

    bool canScrollHorizontally() const;
    bool canScrollVertically() const;
    // Stops a glide or an animated scroll where it is.
    void stopScrolling();

protected:
    // Whether a drag moving by `delta` (window points) may start scrolling; subclasses refuse
    // drags they handle themselves.
    virtual bool shouldBeginScrolling(Point delta);
    // After every change of the content offset.
    virtual void didScroll();

private:
    struct Rules;
    void init();
    void onPan(PanGestureRecognizer& pan);
    void onPinch(PinchGestureRecognizer& pinch);
    void applyZoom(double scale, Point anchorInZoomView, Point anchorInVisible);
    void glideTo(Point target, double duration, bool deceleration);
    Point clamp(Point p) const;
    View* zoomView();

    Size contentSize_;
    EdgeInsets inset_, barInset_;
    std::weak_ptr<ScrollViewDelegate> delegate_;
    std::shared_ptr<PanGestureRecognizer> pan_;
    std::shared_ptr<PinchGestureRecognizer> pinch_;
    std::unique_ptr<Rules> rules_;
    bool tracking_ = false, dragging_ = false, decelerating_ = false, zooming_ = false;
    Point dragStart_;
    int lockedAxis_ = 0;  // directional lock: 1 horizontal, 2 vertical
    Animator::Id glide_ = 0;
    double zoomScale_ = 1, zoomStart_ = 1;
    Point zoomAnchor_;
};

}  // namespace kit
