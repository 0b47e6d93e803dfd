/*
 * Places a band after a scroll view's content and starts a load when the user drags far enough
 * past the end. Scrolling during a drag sets or clears armed_, and lifting the finger uses it up.
 * loading_ then blocks further triggers until loadingFinished() is called.
 */
#include "kit/LoadMoreControl.h"

#include <algorithm>

namespace kit {

LoadMoreControl::LoadMoreControl() : PullBand(Rect{0, 0, 320, kHeight}, kHeight, Edge::Bottom) {
    setAutoresizingMask(FlexibleWidth);
}

LoadMoreControl::~LoadMoreControl() = default;

void LoadMoreControl::attachTo(ScrollView& scrollView) {
    scrollView_ = scrollView.weak_from_this();
    // shared_from_this requires that a shared_ptr already owns this control; otherwise it throws.
    scrollView.addSubview(std::static_pointer_cast<View>(shared_from_this()));
    placeUnderContent();
}

void LoadMoreControl::placeUnderContent() {
    ScrollView* s = scrollView();
    if (!s) return;
    const EdgeInsets inset = s->adjustedContentInset();
    const double extra = bandInsetAdded() ? kHeight : 0;
    // The band's own inset is taken out, so its position does not depend on loading. With height
    // 600 and other insets of 64 and 49, visible is 487, and shorter content still puts the band
    // there.
    const double visible = s->bounds().height() - inset.top - (inset.bottom - extra);
    setFrame({0, std::max(s->contentSize().height, visible), s->bounds().width(), kHeight});
}

double LoadMoreControl::bottomOffset(const ScrollView& scrollView) const {
    const EdgeInsets inset = scrollView.adjustedContentInset();
    // With those numbers the offset is 487 + 49 - 600 = -64, exactly the resting position at the
    // top.
    return std::max(frame().y() + inset.bottom - (bandInsetAdded() ? kHeight : 0) - scrollView.bounds().height(), -inset.top);
}

void LoadMoreControl::beginLoading() {
    if (loading_) return;
    loading_ = true;
    indicator_->startAnimating();
    addBandInset();
}

void LoadMoreControl::loadingFinished() {
    loading_ = false;
    armed_ = false;
    indicator_->stopAnimating();
    removeBandInset();
    placeUnderContent();
}

void LoadMoreControl::scrollViewDidScroll(ScrollView& scrollView) {
    if (loading_ || isHidden() || !scrollView.isDragging()) return;
    armed_ = scrollView.contentOffset().y >= bottomOffset(scrollView) + kTriggerDistance;
}

void LoadMoreControl::scrollViewWillEndDragging(ScrollView& scrollView, Point* target) {
    const bool trigger = armed_ && !loading_ && !isHidden() && isEnabled();
    armed_ = false;
    if (!trigger) return;
    beginLoading();
    // Resting with the band shown under the last row.
    if (target) target->y = std::max(target->y, bottomOffset(scrollView) + kHeight);
    sendActions(ValueChanged);
    if (onTriggered) onTriggered(*this);
}

void LoadMoreControl::layoutSubviews() {
    const double w = bounds().width();
    const bool titled = !title_->text().empty();
    indicator_->setFrame({titled ? 20.0 : (w - 20) / 2, (kHeight - 20) / 2, 20, 20});
    title_->setFrame({0, (kHeight - 18) / 2, w, 18});
    title_->setHidden(!titled);
}

}  // namespace kit
