// The endless scroller: three content views side by side on an inner kit::ScrollView, recycled
// as the user scrolls past half a view (the playback timeline's three day views), or paged
// around three pages. The rules live in InfiniteScrollModel; this view gives them a scroller.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "kit/ScrollView.h"
#include "playback/widgets/Customized.h"
#include "playback/widgets/InfiniteScrollModel.h"

class InfiniteScrollView;

// All optional. Not owned by the scroller; must outlive it.
class InfiniteScrollDataSource {
public:
    virtual ~InfiniteScrollDataSource() = default;
    // A view for content view `position` (0..2) and content type 0 or 1, laid in `bounds`; or none.
    virtual std::shared_ptr<kit::View> layerViewAtPos(InfiniteScrollView& scroller, int position, const kit::Rect& bounds,
                                                      int contentType) {
        return nullptr;
    }
    // The inner scroller's extension beyond each end of the view along the axis.
    virtual std::optional<double> halfContentDistanceForInfiniteScrollView(InfiniteScrollView& scroller) {
        return std::nullopt;
    }
    virtual std::vector<kit::Image> bkImgsForInfiniteScrollView(InfiniteScrollView& scroller) { return {}; }
};

// All optional. Not owned by the scroller; must outlive it.
class InfiniteScrollDelegate {
public:
    virtual ~InfiniteScrollDelegate() = default;
    virtual void infiniteScrollViewContentViewsSwapped(InfiniteScrollView& scroller) {}
    virtual void infiniteScrollViewDidScroll(InfiniteScrollView& scroller) {}
    virtual void infiniteScrollViewWillBeginDragging(InfiniteScrollView& scroller) {}
    virtual void infiniteScrollViewWillEndDragging(InfiniteScrollView& scroller, kit::Point velocity, kit::Point* target) {}
    virtual void infiniteScrollViewDidEndDragging(InfiniteScrollView& scroller, bool decelerate) {}
    virtual void infiniteScrollViewWillBeginDecelerating(InfiniteScrollView& scroller) {}
    virtual void infiniteScrollViewDidEndDecelerating(InfiniteScrollView& scroller) {}
    virtual void infiniteScrollViewDidEndScrollingAnimation(InfiniteScrollView& scroller) {}
    virtual void infiniteScrollViewlayoutSubViews(InfiniteScrollView& scroller) {}
};

class InfiniteScrollView : public kit::View, public DeferredDrawing {
public:
    // None for a style above 1 or without a data source or delegate. `style` 0 vertical, 1
    // horizontal; `pageStyle` 0 endless, 1 paging, 2 snapping.
    static std::shared_ptr<InfiniteScrollView> create(const kit::Rect& frame, int style, int pageStyle,
                                                      InfiniteScrollDataSource* dataSource,
                                                      InfiniteScrollDelegate* delegate, int tag);
    InfiniteScrollView(const kit::Rect& frame, int style, int pageStyle, InfiniteScrollDataSource* dataSource,
                       InfiniteScrollDelegate* delegate, int tag);
    ~InfiniteScrollView() override;

    InfiniteScrollModel& model() { return *model_; }
    const InfiniteScrollModel& model() const { return *model_; }
    kit::ScrollView& mainScrollView() const { return *mainScrollView_; }
    int scrollStyle() const { return model_->scrollStyle(); }
    void setPageStyle(int pageStyle);
    double halfContentDistance() const { return halfContentDistance_; }

    // The type-th layer view of content view `position`, or none.
    kit::View* layerViewAtIndex(int position, int contentType) const;
    void setContentOffsetFromPrevBoundary(double d, bool animated) { model_->setContentOffsetFromPrevBoundary(d, animated); }
    double getContentOffsetBetweenBoundaries() const { return model_->getContentOffsetBetweenBoundaries(); }
    void enterScrollingProc() { model_->enterScrollingProc(); }
    void leaveScrollingProc() { model_->leaveScrollingProc(); }
    void scrollEnabled(bool on) { mainScrollView_->scrollEnabled = on; }
    void clipsToBoundsEnabled(bool on) { mainScrollView_->setClipsToBounds(on); }
    void setScrollviewClipsToBounds(bool on) { mainScrollView_->setClipsToBounds(on); }

    void layoutSubviews() override;
    void drawInternalRect(kit::Canvas& canvas, const kit::Rect& rect) override;

private:
    class Port;
    class Events;
    kit::Rect innerFrame() const;

    InfiniteScrollDataSource* dataSource_;
    InfiniteScrollDelegate* delegate_;
    double halfContentDistance_ = 0;
    std::shared_ptr<kit::ScrollView> mainScrollView_;
    std::array<std::shared_ptr<kit::View>, 3> contentViews_;
    std::vector<kit::Image> bkImages_;
    kit::Size scrollViewSize_, drawnSize_;
    std::unique_ptr<Port> port_;
    std::unique_ptr<InfiniteScrollModel> model_;
    std::shared_ptr<Events> events_;
};
