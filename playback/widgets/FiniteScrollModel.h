// The item scroller's geometry and event rules, apart from any view: a fixed number of items one
// after the other along one axis, either laid once (plain, each item with the offset that shows
// it) or as a ring around a fixed centre offset (wrapped, the item that falls behind moved to the
// front). `FiniteScrollView` runs it over a kit::ScrollView; tests run it over a plain scroller.
#pragma once

#include <vector>

#include "kit/Geometry.h"
#include "playback/widgets/ScrollerPort.h"

// What the model drives: the inner scroller and one container per item (ids are positions in
// item order, renumbered on removal).
class FiniteScrollPort : public ScrollerPort {
public:
    virtual void setContainerFrame(int item, const kit::Rect& frame) = 0;
    // The inner scroller takes touches or not (off from a drag with snapping to the end of motion).
    virtual void setTakesTouches(bool on) {}
    // The centre-scale effect on an item view: scaled about its centre, then shifted.
    virtual void setItemEffect(int item, double scale, kit::Point shift) {}
    // True while the playback container rotates: scroll steps are then ignored.
    virtual bool containerRotating() const { return false; }
    // The linked scroller follows to this offset, not animated.
    virtual void moveLinked(double fraction) {}
};

// The scroller's delegate messages, in the order the rules give (all optional).
class FiniteScrollListener {
public:
    virtual ~FiniteScrollListener() = default;
    virtual void didScroll() {}
    virtual void willBeginDragging() {}
    virtual void didEndDragging(bool decelerate) {}
    virtual void willBeginDecelerating() {}
    virtual void didEndDecelerating() {}
    virtual void didEndScrollingAnimation() {}
    virtual void contentViewsSwapped() {}
    virtual void didRemoveItemIndex(int index) {}
};

struct FiniteScrollOptions {
    int scrollStyle = 1;  // 0 vertical, 1 horizontal
    bool decelerationPaging = false;
    bool scrollVelocity = false;  // release against the snap: stop, then animate to it
    bool centeredBoundaryItems = false;
    bool wrapItems = false;
    int scrollEffect = 0;  // 1: centre-scale
    bool linked = false;
};

class FiniteScrollModel {
public:
    // Centre offset and content length of the wrapped layout.
    static constexpr double kCentreH = 287744, kLengthH = 576512;
    static constexpr double kCentreV = 215808, kLengthV = 432384;

    // `itemSizes`: each container's size (its item view's). The port must outlive the model.
    FiniteScrollModel(const FiniteScrollOptions& options, std::vector<kit::Size> itemSizes, FiniteScrollPort& port);

    void setListener(FiniteScrollListener* listener) { listener_ = listener; }
    const FiniteScrollOptions& options() const { return options_; }

    int scrollItemCount() const { return int(frames_.size()); }
    int scrollItemIndex() const { return index_; }
    int scrollingBaseItemIndex() const { return baseIndex_; }
    bool scrolling() const { return scrolling_; }
    double contentDistance() const { return contentDistance_; }
    const kit::Rect& containerFrame(int item) const { return frames_[size_t(item)]; }
    kit::Size scrollContentSize() const { return contentSize_; }
    kit::Point maxContentOffset() const { return maxOffset_; }
    const std::vector<kit::Point>& scrollContentOffsets() const { return offsets_; }
    float prevBoundary() const { return prev_; }
    float nextBoundary() const { return next_; }
    bool isPageContentOffset() const { return isPageOffset_; }
    kit::Point pageContentOffset() const { return pageOffset_; }

    // Lays out for `size`, resizing the containers when it differs from the stored inner size,
    // which then takes it.
    void layoutContentViews(kit::Size size);
    void layoutContentViews() { layoutContentViews(port_.scrollerSize()); }
    void resetContentViews();
    bool swapContentViews();
    void exceedOneBoundaryRangeProc();
    kit::Point contentOffsetFromIndex(int index) const;
    int indexFromContentOffset(kit::Point p) const;
    void scrollToItemIndex(int index, bool animated);
    double itemViewDistance() const;
    double wrapItemsBaseContentOffsetVal() const;
    double centeredBoundaryItemOffset() const;
    // Centred wrapped layout: the items of the band from its start; none otherwise.
    std::vector<int> centeredWrapItemIndexesFromLeftToRight() const;
    void effectCenterScale();
    // Drops container `index` (the caller removes its view) and lays out; answers whether it did.
    bool removeItem(int index);

    // The inner scroller's events.
    void scrollViewDidScroll();
    void scrollViewWillBeginDragging();
    void scrollViewWillEndDragging(kit::Point velocity, kit::Point* target);
    void scrollViewDidEndDragging(bool decelerate);
    void scrollViewWillBeginDecelerating();
    void scrollViewDidEndDecelerating();
    void scrollViewDidEndScrollingAnimation();

private:
    bool horizontal() const { return options_.scrollStyle == 1; }
    bool wrapped() const { return options_.wrapItems; }
    double axis(kit::Point p) const { return horizontal() ? p.x : p.y; }
    double axis(kit::Size s) const { return horizontal() ? s.width : s.height; }
    kit::Point onAxis(double v) const { return horizontal() ? kit::Point{v, 0} : kit::Point{0, v}; }
    double centre() const { return horizontal() ? kCentreH : kCentreV; }
    double firstLength() const { return frames_.empty() ? 0 : axis(frames_.front().size); }
    void moveContainer(int item, double by);
    void layoutWrapped();
    void layoutPlain();
    // Motion has ended: the ring re-centres and touches come back.
    void settle(bool recentre);

    FiniteScrollOptions options_;
    FiniteScrollPort& port_;
    FiniteScrollListener* listener_ = nullptr;
    std::vector<kit::Rect> frames_;
    std::vector<kit::Point> offsets_;
    kit::Size stored_, contentSize_;
    kit::Point maxOffset_, pageOffset_;
    double contentDistance_ = 0;
    float prev_ = 0, next_ = 0;
    int index_ = 0, baseIndex_ = -1;
    bool scrolling_ = false, isPageOffset_ = false;
};
