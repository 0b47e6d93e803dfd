/*
 * Runs pull-to-refresh as a small state machine driven by forwarded scroll events. Dragging far
 * enough arms the control, and releasing it while armed starts the refresh, widens the scroll
 * view's inset so the band stays in view, and then tells the listeners. endRefreshing() takes the
 * inset back and scrolls the content home.
 */
#include "kit/RefreshControl.h"

#include <algorithm>

namespace kit {

PullBand::PullBand(Rect frame, double height, Edge edge) : Control(frame), height_(height), edge_(edge) {
    setBackgroundColor(Color::clear());
    indicator_ = make<ActivityIndicator>(ActivityIndicator::Style::Gray);
    indicator_->setHidesWhenStopped(true);
    addSubview(indicator_);
    title_ = make<Label>();
    title_->setTextAlignment(TextAlignment::Center);
    title_->setFont(Font::system(12));
    title_->setTextColor(Color::gray(0.5));
    addSubview(title_);
}

// The temporary strong reference ends here, so the pointer does not keep the scroll view alive.
ScrollView* PullBand::scrollView() const { return dynamic_cast<ScrollView*>(scrollView_.lock().get()); }

void PullBand::addBandInset() {
    ScrollView* s = scrollView();
    // insetAdded_ keeps the height from being added twice. Without an attached scroll view nothing
    // is added, and the flag stays false.
    if (!s || insetAdded_) return;
    EdgeInsets inset = s->contentInset();
    (edge_ == Edge::Top ? inset.top : inset.bottom) += height_;
    s->setContentInset(inset);
    insetAdded_ = true;
}

void PullBand::removeBandInset() {
    if (ScrollView* s = scrollView(); s && insetAdded_) {
        EdgeInsets inset = s->contentInset();
        (edge_ == Edge::Top ? inset.top : inset.bottom) -= height_;
        s->setContentInset(inset);
    }
    insetAdded_ = false;
}

RefreshControl::RefreshControl(double height) : PullBand(Rect{0, -height, 320, height}, height, Edge::Top) {
    setAutoresizingMask(FlexibleWidth | FlexibleBottomMargin);
}

RefreshControl::~RefreshControl() = default;

void RefreshControl::attachTo(ScrollView& scrollView) {
    scrollView_ = scrollView.weak_from_this();
    setFrame({0, -height_, scrollView.bounds().width(), height_});
    // shared_from_this() requires the control to be owned by a shared_ptr already. Index 0 puts it
    // behind the other subviews.
    scrollView.insertSubview(std::static_pointer_cast<View>(shared_from_this()), 0);
}

double RefreshControl::restingOffset(const ScrollView& scrollView) const {
    return -scrollView.adjustedContentInset().top;
}

void RefreshControl::beginRefreshing() {
    if (refreshing_) return;
    refreshing_ = true;
    indicator_->startAnimating();
    addBandInset();
}

void RefreshControl::endRefreshing() {
    if (!refreshing_) return;
    refreshing_ = false;
    armed_ = false;
    indicator_->stopAnimating();
    // Read before removeBandInset() clears it.
    const bool shown = bandInsetAdded();
    removeBandInset();
    if (ScrollView* s = scrollView(); s && shown && !s->isDragging() && s->contentOffset().y < restingOffset(*s))
        s->setContentOffset({s->contentOffset().x, restingOffset(*s)}, true);
}

void RefreshControl::setAttributedTitle(AttributedText title) {
    title_->setAttributedText(std::move(title));
    setNeedsLayout();
}

void RefreshControl::setTintColor(Color color) {
    View::setTintColor(color);
    indicator_->setColor(color);
    title_->setTextColor(color);
}

void RefreshControl::scrollViewDidScroll(ScrollView& scrollView) {
    if (refreshing_ || !scrollView.isDragging()) return;
    // With a resting offset of 0, the control arms at -80 and disarms if the user drags back
    // before letting go.
    armed_ = scrollView.contentOffset().y <= restingOffset(scrollView) - kTriggerDistance;
}

void RefreshControl::scrollViewWillEndDragging(ScrollView& scrollView, Point* target) {
    const bool trigger = armed_ && !refreshing_ && isEnabled();
    armed_ = false;
    if (!trigger) return;
    // Has to come before the retargeting, because it moves the resting offset. With a height of 60
    // and no other inset that goes from 0 to -60, so a glide towards 0 ends at -60.
    beginRefreshing();
    // Heading back to the old top: rest on the band instead.
    if (target && target->y <= restingOffset(scrollView) + height_) target->y = restingOffset(scrollView);
    sendActions(ValueChanged);
    if (onTriggered) onTriggered(*this);
}

void RefreshControl::layoutSubviews() {
    const double w = bounds().width();
    const bool titled = !title_->attributedText().empty();
    // For a height of 60 this is 20: the spinner sits at 20 alone, or at 10 with the title at 36.
    const double top = std::max(0.0, (height_ - 20) / 2);
    indicator_->setFrame({(w - 20) / 2, titled ? top / 2 : top, 20, 20});
    title_->setFrame({0, height_ * 0.6, w, 18});
    title_->setHidden(!titled);
}

}  // namespace kit
