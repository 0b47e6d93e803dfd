// The endless scroller's geometry and event rules, apart from any view: three content views on a
// very long content area, rotated as boundaries are passed and pulled back to the middle when
// motion ends. `InfiniteScrollView` runs it over a kit::ScrollView; tests run it over a plain
// scroller so every rule is checked headless.
#pragma once

#include <array>

#include "kit/Geometry.h"
#include "playback/widgets/ScrollerPort.h"

// What the model drives: the inner scroller and the three content views (ids 0..2, as made).
class InfiniteScrollPort : public ScrollerPort {
public:
    virtual void setContentViewFrame(int id, const kit::Rect& frame) = 0;
    virtual double zoomScale() const { return 1; }
    virtual bool isZooming() const { return false; }
};

// The scroller's delegate messages, sent in the order the rules give (all optional).
class InfiniteScrollListener {
public:
    virtual ~InfiniteScrollListener() = default;
    virtual void contentViewsSwapped() {}
    virtual void didScroll() {}
    virtual void willBeginDragging() {}
    virtual void willEndDragging(kit::Point velocity, kit::Point* target) {}
    virtual void didEndDragging(bool decelerate) {}
    virtual void willBeginDecelerating() {}
    virtual void didEndDecelerating() {}
    virtual void didEndScrollingAnimation() {}
};

class InfiniteScrollModel {
public:
    // Centre offset and content length of the endless layout (281 and 563 screen lengths).
    static constexpr double kCentreH = 287744, kLengthH = 576512;
    static constexpr double kCentreV = 215808, kLengthV = 432384;

    // `scrollStyle` 0 vertical, 1 horizontal. The port must outlive the model.
    InfiniteScrollModel(int scrollStyle, InfiniteScrollPort& port);

    int scrollStyle() const { return style_; }
    // 0 endless, 1 paging, 2 snapping; other values are ignored.
    void setPageStyle(int pageStyle);
    bool pagingEnabled() const { return paging_; }
    bool decelerationPagingEnabled() const { return decelerationPaging_; }
    void setListener(InfiniteScrollListener* listener) { listener_ = listener; }
    // The rules that move views need all three content views.
    void setHasContentViews(bool has) { hasViews_ = has; }
    bool hasContentViews() const { return hasViews_; }

    void layoutContentViews();
    // Answers whether the views rotated.
    bool swapContentViews();
    void exceedOneBoundaryRangeProc();
    void resetContentViews();
    kit::Point nearbyCenterItemContentOffset(kit::Point velocity, kit::Point target) const;

    // The content view (id) at list position 0 (left or top), 1 (centre) or 2.
    int contentViewAt(int position) const { return order_[position]; }
    const kit::Rect& contentViewFrame(int id) const { return frames_[id]; }

    float prevBoundary() const { return prev_; }
    float nextBoundary() const { return next_; }
    double getContentLengthBetweenBoundaries() const { return double(next_) - prev_; }
    double getContentOffsetBetweenBoundaries() const;
    double getDiffBetweenBoundariesWithContentOffset(kit::Point p) const;
    kit::Point getContentOffsetBetweenBoundariesWithDiff(double d) const;
    void setContentOffsetFromPrevBoundary(double d, bool animated);
    void setContentOffsetFromBeginDragging(kit::Point p, bool animated);
    kit::Point getBeginDraggingContentOffset() const;
    void enterScrollingProc() { scrollingProc_ = true; }
    void leaveScrollingProc() { scrollingProc_ = false; }

    bool scrolling() const { return scrolling_; }
    bool dragging() const { return dragging_; }
    bool isScrollingProc() const { return scrollingProc_; }
    bool isOffsetWithoutAnimated() const { return offsetWithoutAnimated_; }
    void setIsOffsetWithoutAnimated(bool on) { offsetWithoutAnimated_ = on; }

    // The inner scroller's events; each is ignored while the gate is closed.
    void scrollViewWillBeginDragging();
    void scrollViewDidScroll();
    void scrollViewWillEndDragging(kit::Point velocity, kit::Point* target);
    void scrollViewDidEndDragging(bool decelerate);
    void scrollViewWillBeginDecelerating();
    void scrollViewDidEndDecelerating();
    void scrollViewDidEndScrollingAnimation();

private:
    bool horizontal() const { return style_ == 1; }
    double axis(kit::Point p) const { return horizontal() ? p.x : p.y; }
    kit::Point onAxis(double v) const { return horizontal() ? kit::Point{v, 0} : kit::Point{0, v}; }
    double length() const;  // L: the scroller's length along the axis
    double centre() const { return horizontal() ? kCentreH : kCentreV; }
    void placeCentreAt(int id, double centreOnAxis);
    bool gateOpen() const;
    void swapAndTell();
    // Idle again: the endless layout re-centres, the paging layout rotates.
    void motionEnded();

    int style_;
    InfiniteScrollPort& port_;
    InfiniteScrollListener* listener_ = nullptr;
    bool paging_ = false, decelerationPaging_ = false, hasViews_ = true;
    std::array<int, 3> order_{0, 1, 2};
    std::array<kit::Rect, 3> frames_{};
    float prev_ = 0, next_ = 0;
    kit::Point beginDragging_, decelerateDragging_;
    bool scrolling_ = false, scrollingProc_ = false, dragging_ = false, offsetWithoutAnimated_ = false;
};
