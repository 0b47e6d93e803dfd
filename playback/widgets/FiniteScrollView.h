// The item scroller: a fixed number of item views along one axis on an inner kit::ScrollView,
// settling on one item at a time, laid once or as an endless ring (the clip-edit snapshot strip,
// the channel grid's single-channel swiper). The rules live in FiniteScrollModel.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "kit/ScrollView.h"
#include "playback/widgets/FiniteScrollModel.h"

class FiniteScrollView;

// All optional. Not owned by the scroller; must outlive it.
class FiniteScrollDataSource {
public:
    virtual ~FiniteScrollDataSource() = default;
    virtual std::optional<int> numberOfViewsInFiniteScrollView(FiniteScrollView& scroller) { return std::nullopt; }
    // The item view of `index`, made for `bounds` (the inner scroller's).
    virtual std::shared_ptr<kit::View> viewAtIndex(FiniteScrollView& scroller, int index, const kit::Rect& bounds) {
        return nullptr;
    }
    virtual std::optional<bool> centeredBoundaryItemsInFiniteScrollView(FiniteScrollView& scroller) { return std::nullopt; }
    virtual std::optional<bool> wrapItemsInFiniteScrollView(FiniteScrollView& scroller) { return std::nullopt; }
    virtual FiniteScrollView* linkedScrollViewInFiniteScrollView(FiniteScrollView& scroller) { return nullptr; }
    virtual std::optional<int> scrollEffectInFiniteScrollView(FiniteScrollView& scroller) { return std::nullopt; }
};

// All optional. Not owned by the scroller; must outlive it.
class FiniteScrollDelegate {
public:
    virtual ~FiniteScrollDelegate() = default;
    virtual void finiteScrollViewDidScroll(FiniteScrollView& scroller) {}
    virtual void finiteScrollViewWillBeginDragging(FiniteScrollView& scroller) {}
    virtual void finiteScrollViewDidEndDragging(FiniteScrollView& scroller, bool decelerate) {}
    virtual void finiteScrollViewWillBeginDecelerating(FiniteScrollView& scroller) {}
    virtual void finiteScrollViewDidEndDecelerating(FiniteScrollView& scroller) {}
    virtual void finiteScrollViewDidEndScrollingAnimation(FiniteScrollView& scroller) {}
    virtual void finiteScrollViewContentViewsSwapped(FiniteScrollView& scroller) {}
    virtual void finiteScrollViewlayoutSubViews(FiniteScrollView& scroller) {}
    virtual void didRemoveItemIndex(FiniteScrollView& scroller, int index) {}
};

class FiniteScrollView : public kit::View {
public:
    static constexpr double kRemoveDuration = 0.3;

    // None for a style above 1 or without a data source or delegate. `usageFlag` set turns the
    // velocity check of the wrapped horizontal layout off.
    static std::shared_ptr<FiniteScrollView> create(const kit::Rect& frame, int style, bool decelerationPaging,
                                                    FiniteScrollDataSource* dataSource,
                                                    FiniteScrollDelegate* delegate, int tag, bool usageFlag);
    FiniteScrollView(const kit::Rect& frame, int style, bool decelerationPaging, FiniteScrollDataSource* dataSource,
                     FiniteScrollDelegate* delegate, int tag, bool usageFlag);
    ~FiniteScrollView() override;

    FiniteScrollModel& model() { return *model_; }
    const FiniteScrollModel& model() const { return *model_; }
    kit::ScrollView& mainScrollView() const { return *mainScrollView_; }
    int scrollItemCount() const { return model_->scrollItemCount(); }
    int scrollItemIndex() const { return model_->scrollItemIndex(); }
    kit::Size scrollContentSize() const { return model_->scrollContentSize(); }
    kit::Point maxContentOffset() const { return model_->maxContentOffset(); }

    kit::Point contentOffsetFromIndex(int index) const { return model_->contentOffsetFromIndex(index); }
    int indexFromContentOffset(kit::Point p) const { return model_->indexFromContentOffset(p); }
    void scrollToItemIndex(int index, bool animated) { model_->scrollToItemIndex(index, animated); }
    void scrollToItemView(const kit::View* view, bool animated);
    void scrollContentOffset(kit::Point p, bool animated) { mainScrollView_->setContentOffset(p, animated); }
    void scrollEnabled(bool on) { mainScrollView_->scrollEnabled = on; }
    kit::View* itemViewFromIndex(int index) const;
    kit::View* currItemView() const { return itemViewFromIndex(scrollItemIndex()); }
    double itemViewDistance() const { return model_->itemViewDistance(); }
    double wrapItemsBaseContentOffsetVal() const { return model_->wrapItemsBaseContentOffsetVal(); }
    double centeredBoundaryItemOffset() const { return model_->centeredBoundaryItemOffset(); }
    std::vector<int> centeredWrapItemIndexesFromLeftToRight() const {
        return model_->centeredWrapItemIndexesFromLeftToRight();
    }
    std::vector<kit::View*> centeredWrapItemViewsFromLeftToRight() const;
    // Refused while an animated removal runs.
    void removeItemViewFromIndex(int index, bool animated);
    bool isRemoveItemAnimated() const { return removeAnimated_; }

    void layoutSubviews() override;

private:
    class Port;
    class Events;

    FiniteScrollDataSource* dataSource_;
    FiniteScrollDelegate* delegate_;
    FiniteScrollView* linked_ = nullptr;
    std::shared_ptr<kit::ScrollView> mainScrollView_;
    std::vector<std::shared_ptr<kit::View>> contentViews_;
    kit::Size scrollViewSize_;
    bool removeAnimated_ = false;
    std::unique_ptr<Port> port_;
    std::unique_ptr<FiniteScrollModel> model_;
    std::shared_ptr<Events> events_;
};
