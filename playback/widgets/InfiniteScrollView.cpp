/*
 * Joins an inner scroller, three content views and a model that decides where they go. Scroller
 * events enter the model through Events, the model moves the offset and the content views through
 * Port, and its own messages leave through Events to the delegate. Both helpers keep a plain
 * pointer to the view and look up its members at each call, so construction order matters: the
 * model takes the port, and the port needs the scroller and content views by the first layout.
 */
#include "playback/widgets/InfiniteScrollView.h"

#include "playback/widgets/ScrollEvents.h"

// The model's scroller: the inner kit::ScrollView and the three content views.
// Its plain offset change leaves a glide under way alone: the model only moves the offset when
// motion has ended.
class InfiniteScrollView::Port : public KitScrollerPort<InfiniteScrollPort> {
public:
    explicit Port(InfiniteScrollView* view) : view_(view) {}
    // The bounds origin holds the shift set in the constructor, for example (-20, 0). It is read
    // first and put back with the new size, so moving or resizing a content view does not lose it.
    void setContentViewFrame(int id, const kit::Rect& frame) override {
        kit::View& content = *view_->contentViews_[size_t(id)];
        const kit::Point origin = content.bounds().origin;
        content.setFrame(frame);
        content.setBounds({origin, frame.size});
    }
    double zoomScale() const override { return view_->mainScrollView_->zoomScale(); }
    bool isZooming() const override { return view_->mainScrollView_->isZooming(); }

private:
    kit::ScrollView& scroller() const override { return *view_->mainScrollView_; }
    InfiniteScrollView* view_;
};

// The inner scroller's events into the model, and the model's messages out to the delegate.
class InfiniteScrollView::Events : public ModelScrollEvents<InfiniteScrollModel>, public InfiniteScrollListener {
public:
    explicit Events(InfiniteScrollView* view) : view_(view) {}


    void contentViewsSwapped() override { delegate().infiniteScrollViewContentViewsSwapped(*view_); }
    void didScroll() override { delegate().infiniteScrollViewDidScroll(*view_); }
    void willBeginDragging() override { delegate().infiniteScrollViewWillBeginDragging(*view_); }
    void willEndDragging(kit::Point velocity, kit::Point* target) override {
        delegate().infiniteScrollViewWillEndDragging(*view_, velocity, target);
    }
    void didEndDragging(bool decelerate) override { delegate().infiniteScrollViewDidEndDragging(*view_, decelerate); }
    void willBeginDecelerating() override { delegate().infiniteScrollViewWillBeginDecelerating(*view_); }
    void didEndDecelerating() override { delegate().infiniteScrollViewDidEndDecelerating(*view_); }
    void didEndScrollingAnimation() override { delegate().infiniteScrollViewDidEndScrollingAnimation(*view_); }

private:
    InfiniteScrollModel& eventModel() override { return *view_->model_; }
    InfiniteScrollDelegate& delegate() { return *view_->delegate_; }
    InfiniteScrollView* view_;
};

std::shared_ptr<InfiniteScrollView> InfiniteScrollView::create(const kit::Rect& frame, int style, int pageStyle,
                                                               InfiniteScrollDataSource* dataSource,
                                                               InfiniteScrollDelegate* delegate, int tag) {
    if (style < 0 || style > 1 || !dataSource || !delegate) return nullptr;
    return kit::make<InfiniteScrollView>(frame, style, pageStyle, dataSource, delegate, tag);
}

InfiniteScrollView::InfiniteScrollView(const kit::Rect& frame, int style, int pageStyle,
                                       InfiniteScrollDataSource* dataSource, InfiniteScrollDelegate* delegate, int tag)
    : kit::View(frame), dataSource_(dataSource), delegate_(delegate) {
    port_ = std::make_unique<Port>(this);
    model_ = std::make_unique<InfiniteScrollModel>(style, *port_);
    events_ = std::make_shared<Events>(this);
    setTag(tag);
    model_->setPageStyle(pageStyle);
    model_->setListener(events_.get());
    setBackgroundColor(kit::Color::clear());
    // The data source is called here while the view is still being built: scrollStyle() already
    // works, but mainScrollView() has no scroller to return yet. No answer counts as 0, meaning no
    // extension.
    halfContentDistance_ = dataSource_->halfContentDistanceForInfiniteScrollView(*this).value_or(0);

    mainScrollView_ = kit::make<kit::ScrollView>(innerFrame());
    mainScrollView_->bounces = false;
    mainScrollView_->showsHorizontalScrollIndicator = mainScrollView_->showsVerticalScrollIndicator = false;
    mainScrollView_->setBackgroundColor(kit::Color::clear());
    mainScrollView_->setAutoresizingMask(kit::FlexibleSize);
    mainScrollView_->pagingEnabled = model_->pagingEnabled();
    if (!model_->pagingEnabled()) mainScrollView_->decelerationRate = kit::ScrollView::kDecelerationFast;
    scrollViewSize_ = mainScrollView_->bounds().size;

    const kit::Rect layerBounds{0, 0, bounds().width(), bounds().height()};
    // The inner scroller starts h before the view, so the content bounds start at -h to cancel
    // that. In a horizontal view 300 wide with h = 20, the content is 340 wide and a layer view at
    // x 0 sits 20 inside it, level with the outer view's edge when the content view is aligned.
    const kit::Point extension = style == 1 ? kit::Point{-halfContentDistance_, 0} : kit::Point{0, -halfContentDistance_};
    for (int position = 0; position < 3; ++position) {
        auto content = kit::make<kit::View>(kit::Rect{{}, scrollViewSize_});
        content->setBounds({extension, scrollViewSize_});
        for (int type = 0; type < 2; ++type)
            if (auto layer = dataSource_->layerViewAtPos(*this, position, layerBounds, type)) content->addSubview(layer);
        mainScrollView_->addSubview(content);
        contentViews_[size_t(position)] = std::move(content);
    }
    bkImages_ = dataSource_->bkImgsForInfiniteScrollView(*this);
    addSubview(mainScrollView_);
    // Connected once all three content views exist but before the first layout, so an offset
    // change made by that layout already reaches the model.
    mainScrollView_->setDelegate(events_);
    model_->layoutContentViews();
}

// The scroller is shared and may outlive this view, while Events points back to the view without
// owning it, so the link is cut first.
InfiniteScrollView::~InfiniteScrollView() { mainScrollView_->setDelegate({}); }

kit::Rect InfiniteScrollView::innerFrame() const {
    const double h = halfContentDistance_;
    const kit::Size s = bounds().size;
    // Bounds of 300 x 200 with h = 20 give {-20, 0, 340, 200} for style 1 and {0, -20, 300, 240}
    // otherwise.
    return scrollStyle() == 1 ? kit::Rect{-h, 0, s.width + 2 * h, s.height} : kit::Rect{0, -h, s.width, s.height + 2 * h};
}

void InfiniteScrollView::setPageStyle(int pageStyle) {
    model_->setPageStyle(pageStyle);
    mainScrollView_->pagingEnabled = model_->pagingEnabled();
}

kit::View* InfiniteScrollView::layerViewAtIndex(int position, int contentType) const {
    if (position < 0 || position > 2 || contentType < 0 || contentType > 1) return nullptr;
    // The model translates the position into a slot of contentViews_; the array itself is not
    // reordered here. The returned view stays owned by its content view.
    const auto& subviews = contentViews_[size_t(model_->contentViewAt(position))]->subviews();
    return size_t(contentType) < subviews.size() ? subviews[size_t(contentType)].get() : nullptr;
}

void InfiniteScrollView::layoutSubviews() {
    if (halfContentDistance_ != 0) mainScrollView_->setFrame(innerFrame());
    // Compared with the last size handled, so a layout pass that leaves the scroller's size alone
    // does not lay the content views out again.
    if (mainScrollView_->bounds().size != scrollViewSize_) {
        model_->layoutContentViews();
        scrollViewSize_ = mainScrollView_->bounds().size;
    }
    if (!bkImages_.empty() && bounds().size != drawnSize_) {
        drawnSize_ = bounds().size;
        drawThreadRect(*this, bounds());
    }
    delegate_->infiniteScrollViewlayoutSubViews(*this);
}

void InfiniteScrollView::drawInternalRect(kit::Canvas& canvas, const kit::Rect&) {
    for (const kit::Image& picture : bkImages_) canvas.drawImage(picture, {{}, bounds().size});
}
