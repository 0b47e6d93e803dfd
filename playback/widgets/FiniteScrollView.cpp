/*
 * Builds a row of item views supplied by a data source, each inside its own container on an inner
 * scroll view, and leaves placement and snapping to a separate geometry model. Scroll events go
 * through Events into the model; the model answers through Port, which moves containers and
 * offsets, and through listener messages that Events passes to the delegate. A container's
 * position in contentViews_ is also its item number in the model, so a removal has to shorten both
 * lists.
 */
#include "playback/widgets/FiniteScrollView.h"

#include "playback/widgets/ScrollEvents.h"

#include "kit/Animation.h"
#include "playback/widgets/WidgetHost.h"

// The model's scroller: the inner kit::ScrollView and the item containers.
class FiniteScrollView::Port : public KitScrollerPort<FiniteScrollPort> {
public:
    explicit Port(FiniteScrollView* view) : view_(view) {}
    void setContainerFrame(int item, const kit::Rect& frame) override {
        // Item numbers outside the list are ignored. During a removal the view's list is shortened
        // before the model's, so the two counts differ for a moment.
        if (item >= 0 && item < int(view_->contentViews_.size())) view_->contentViews_[size_t(item)]->setFrame(frame);
    }
    void setTakesTouches(bool on) override { view_->mainScrollView_->setUserInteractionEnabled(on); }
    void setItemEffect(int item, double scale, kit::Point shift) override {
        // The transform goes on the item view rather than its container, so the container frames
        // set by the model are left as they are.
        if (kit::View* itemView = view_->itemViewFromIndex(item))
            itemView->setTransform(kit::AffineTransform::scale(scale, scale).concat(
                kit::AffineTransform::translation(shift.x, shift.y)));
    }
    bool containerRotating() const override {
        // Without a host or a container the answer is false, so scroll steps are handled as usual.
        PlaybackWidgetHost* host = playbackWidgetHost();
        PBTimelineSearchViewController* container = host ? host->pbTimelineSearchViewController() : nullptr;
        return container && container->isDeviceRotating();
    }
    void moveLinked(double fraction) override {
        FiniteScrollView* linked = view_->linked_;
        if (!linked) return;
        // The fraction is applied to the linked scroller's own range and axis: 0.5 with a maximum
        // x of 900 gives 450, whatever the length or direction of this scroller.
        const kit::Point max = linked->maxContentOffset();
        const bool h = linked->model().options().scrollStyle == 1;
        linked->mainScrollView().setContentOffset(h ? kit::Point{fraction * max.x, 0} : kit::Point{0, fraction * max.y});
    }

private:
    kit::ScrollView& scroller() const override { return *view_->mainScrollView_; }
    FiniteScrollView* view_;
};

// The inner scroller's events into the model, and the model's messages out to the delegate.
class FiniteScrollView::Events : public ModelScrollEvents<FiniteScrollModel>, public FiniteScrollListener {
public:
    explicit Events(FiniteScrollView* view) : view_(view) {}


    void didScroll() override { delegate().finiteScrollViewDidScroll(*view_); }
    void willBeginDragging() override { delegate().finiteScrollViewWillBeginDragging(*view_); }
    void didEndDragging(bool decelerate) override { delegate().finiteScrollViewDidEndDragging(*view_, decelerate); }
    void willBeginDecelerating() override { delegate().finiteScrollViewWillBeginDecelerating(*view_); }
    void didEndDecelerating() override { delegate().finiteScrollViewDidEndDecelerating(*view_); }
    void didEndScrollingAnimation() override { delegate().finiteScrollViewDidEndScrollingAnimation(*view_); }
    void contentViewsSwapped() override { delegate().finiteScrollViewContentViewsSwapped(*view_); }
    void didRemoveItemIndex(int index) override { delegate().didRemoveItemIndex(*view_, index); }

private:
    // Looked up on each event because the events object is made before the model.
    FiniteScrollModel& eventModel() override { return *view_->model_; }
    FiniteScrollDelegate& delegate() { return *view_->delegate_; }
    FiniteScrollView* view_;
};

std::shared_ptr<FiniteScrollView> FiniteScrollView::create(const kit::Rect& frame, int style, bool decelerationPaging,
                                                           FiniteScrollDataSource* dataSource,
                                                           FiniteScrollDelegate* delegate, int tag, bool usageFlag) {
    // The constructor dereferences the data source without a check, and Events does the same with
    // the delegate, so both are required here. A style other than 0 or 1 is refused too.
    if (style < 0 || style > 1 || !dataSource || !delegate) return nullptr;
    return kit::make<FiniteScrollView>(frame, style, decelerationPaging, dataSource, delegate, tag, usageFlag);
}

FiniteScrollView::FiniteScrollView(const kit::Rect& frame, int style, bool decelerationPaging,
                                   FiniteScrollDataSource* dataSource, FiniteScrollDelegate* delegate, int tag,
                                   bool usageFlag)
    : kit::View(frame), dataSource_(dataSource), delegate_(delegate) {
    setTag(tag);
    setBackgroundColor(kit::Color::clear());
    mainScrollView_ = kit::make<kit::ScrollView>(bounds());
    mainScrollView_->showsHorizontalScrollIndicator = mainScrollView_->showsVerticalScrollIndicator = false;
    mainScrollView_->setBackgroundColor(kit::Color::clear());
    mainScrollView_->setAutoresizingMask(kit::FlexibleSize);
    if (decelerationPaging) mainScrollView_->decelerationRate = kit::ScrollView::kDecelerationFast;
    // Recorded now so that layoutSubviews lays out again only once the inner size really changes.
    scrollViewSize_ = mainScrollView_->bounds().size;

    FiniteScrollOptions options;
    options.scrollStyle = style;
    options.decelerationPaging = decelerationPaging;
    options.scrollVelocity = !usageFlag;
    // The data source is asked while model_ is still null, so its callbacks must not use scroller
    // methods that forward to the model. A missing answer counts as no items, or as the option
    // switched off.
    const int count = dataSource_->numberOfViewsInFiniteScrollView(*this).value_or(0);
    options.centeredBoundaryItems = dataSource_->centeredBoundaryItemsInFiniteScrollView(*this).value_or(false);
    options.wrapItems = dataSource_->wrapItemsInFiniteScrollView(*this).value_or(false);
    linked_ = dataSource_->linkedScrollViewInFiniteScrollView(*this);
    options.linked = linked_ != nullptr;
    options.scrollEffect = dataSource_->scrollEffectInFiniteScrollView(*this).value_or(0);

    std::vector<kit::Size> sizes;
    for (int index = 0; index < count; ++index) {
        auto item = dataSource_->viewAtIndex(*this, index, mainScrollView_->bounds());
        // A blank view of full size stands in for a missing item, which keeps item numbers equal
        // to the data source's indexes.
        if (!item) item = kit::make<kit::View>(mainScrollView_->bounds());
        const kit::Size size = item->frame().size;
        // The container takes the item's length along the axis and the scroller's size across it:
        // a 100 by 50 item in a horizontal 320 by 200 scroller gets a 100 by 200 container.
        auto container = kit::make<kit::View>(kit::Rect{{}, style == 1 ? kit::Size{size.width, scrollViewSize_.height}
                                                                        : kit::Size{scrollViewSize_.width, size.height}});
        // The item keeps its size but moves to the container's origin, since position along the
        // axis belongs to the container.
        kit::Rect placed = item->frame();
        placed.origin = {};
        item->setFrame(placed);
        // The item must stay the container's first subview; itemViewFromIndex and scrollToItemView
        // find it there.
        container->addSubview(item);
        mainScrollView_->addSubview(container);
        sizes.push_back(container->frame().size);
        contentViews_.push_back(std::move(container));
    }
    addSubview(mainScrollView_);
    // The model holds the port by reference, so the port comes first; the member order in the
    // class also destroys the model before it. The scroll view gets its delegate last, when the
    // model can take events.
    port_ = std::make_unique<Port>(this);
    events_ = std::make_shared<Events>(this);
    model_ = std::make_unique<FiniteScrollModel>(options, std::move(sizes), *port_);
    model_->setListener(events_.get());
    mainScrollView_->setDelegate(events_);
}

FiniteScrollView::~FiniteScrollView() {
    // Events holds a raw pointer to this view, so it is detached before the members go.
    mainScrollView_->setDelegate({});
    mainScrollView_->removeFromSuperview();
}

// Compares addresses with each container's first subview; a view that is not an item here leaves
// the scroller where it is.
void FiniteScrollView::scrollToItemView(const kit::View* view, bool animated) {
    for (size_t i = 0; i < contentViews_.size(); ++i)
        if (!contentViews_[i]->subviews().empty() && contentViews_[i]->subviews().front().get() == view)
            return scrollToItemIndex(int(i), animated);
}

kit::View* FiniteScrollView::itemViewFromIndex(int index) const {
    if (index < 0 || index >= int(contentViews_.size())) return nullptr;
    const auto& subviews = contentViews_[size_t(index)]->subviews();
    return subviews.empty() ? nullptr : subviews.front().get();
}

std::vector<kit::View*> FiniteScrollView::centeredWrapItemViewsFromLeftToRight() const {
    std::vector<kit::View*> views;
    for (int index : centeredWrapItemIndexesFromLeftToRight()) views.push_back(itemViewFromIndex(index));
    return views;
}

// Only a second animated removal is turned away while one runs; a plain removal still goes
// through.
void FiniteScrollView::removeItemViewFromIndex(int index, bool animated) {
    if (index < 0 || index >= int(contentViews_.size()) || (animated && removeAnimated_)) return;
    // The container leaves the list before the model renumbers, so the layout that follows reaches
    // the right views: after removing item 1 of three, the former item 2 is addressed as 1.
    contentViews_[size_t(index)]->removeFromSuperview();
    contentViews_.erase(contentViews_.begin() + index);
    model_->removeItem(index);
    if (!animated) return model_->layoutContentViews();
    removeAnimated_ = true;
    // The completion may run after the view is gone, so it touches the flag only if this weak
    // reference still locks. The view must therefore be owned by a shared pointer.
    std::weak_ptr<kit::View> self = shared_from_this();
    kit::AnimationOptions options;
    options.curve = kit::AnimationCurve::EaseOut;
    kit::animate(
        kRemoveDuration, [this] { model_->layoutContentViews(); },
        [self, this](bool) {
            if (self.lock()) removeAnimated_ = false;
        },
        options);
}

void FiniteScrollView::layoutSubviews() {
    // The model lays out only on a size change, while the delegate hears of each layout pass,
    // after the containers are in place.
    if (mainScrollView_->bounds().size != scrollViewSize_) {
        model_->layoutContentViews(mainScrollView_->bounds().size);
        scrollViewSize_ = mainScrollView_->bounds().size;
    }
    delegate_->finiteScrollViewlayoutSubViews(*this);
}
