/*
 * Makes a finite content area scroll as if endless by rotating three views of one scroller length
 * each. In the long layout, two boundaries lie half a length either side of the middle view's
 * offset; crossing one during motion moves the view left behind to the other end, and the end of
 * motion pulls everything back to the centre. In the paging layout there are just three pages, and
 * the order rotates once a page has been reached. order_ maps list positions to view ids, so views
 * change places without being remade.
 */
#include "playback/widgets/InfiniteScrollModel.h"

#include <cmath>

#include "playback/widgets/WidgetHost.h"

InfiniteScrollModel::InfiniteScrollModel(int scrollStyle, InfiniteScrollPort& port) : style_(scrollStyle), port_(port) {}

// Only the flags change here; content size, frames and boundaries keep the old layout until
// layoutContentViews runs.
void InfiniteScrollModel::setPageStyle(int pageStyle) {
    if (pageStyle < 0 || pageStyle > 2) return;
    paging_ = pageStyle == 1;
    decelerationPaging_ = pageStyle == 2;
}

double InfiniteScrollModel::length() const {
    kit::Size s = port_.scrollerSize();
    return horizontal() ? s.width : s.height;
}

void InfiniteScrollModel::placeCentreAt(int id, double centreOnAxis) {
    kit::Rect& f = frames_[id];
    if (horizontal()) f.origin.x = centreOnAxis - f.size.width / 2;
    else f.origin.y = centreOnAxis - f.size.height / 2;
    port_.setContentViewFrame(id, f);
}

void InfiniteScrollModel::layoutContentViews() {
    if (!hasViews_) return;
    const kit::Size s = port_.scrollerSize();
    const double L = length();
    // The middle view starts exactly at the resting offset. Horizontally with a length of 1024,
    // the views start at 286720, 287744 and 288768; when paging, at 0, 1024 and 2048.
    const double first = paging_ ? 0 : centre() - L;
    for (int position = 0; position < 3; ++position) {
        const double at = first + position * L;
        const int id = order_[position];
        frames_[id] = horizontal() ? kit::Rect{at, 0, s.width, s.height} : kit::Rect{0, at, s.width, s.height};
        port_.setContentViewFrame(id, frames_[id]);
    }
    if (paging_) {
        port_.setContentSize(horizontal() ? kit::Size{3 * L, s.height} : kit::Size{s.width, 3 * L});
        port_.setContentOffset(onAxis(L));
        return;
    }
    // With a length of 1024 the boundaries are 287232 and 288256. They are set before the offset,
    // so a scroll event raised by that change compares against the new values.
    prev_ = float(centre() - L / 2);
    next_ = float(centre() + L / 2);
    port_.setContentSize(horizontal() ? kit::Size{kLengthH, s.height} : kit::Size{s.width, kLengthV});
    port_.setContentOffset(onAxis(centre()));
}

bool InfiniteScrollModel::swapContentViews() {
    if (!hasViews_) return false;
    const double L = length();
    if (L <= 0) return false;
    const double o = axis(port_.contentOffset());
    if (paging_) {
        // Offsets from L up to but not including 2L keep the order. With a length of 320, 640
        // makes the next view the middle one and 0 the previous one.
        if (std::trunc(o / L) == 1) return false;
        if (o == 0) order_ = {order_[2], order_[0], order_[1]};
        else order_ = {order_[1], order_[2], order_[0]};
        // Laying out again also returns the offset to the middle page, where the view just reached
        // now lies.
        layoutContentViews();
        return true;
    }
    auto centreOf = [this](int id) { return axis(frames_[id].center()); };
    // The offset is not touched, so a running motion goes on. With a length of 1024 and an offset
    // of 287000, the last view moves to start at 285696 and the boundaries become 286208 and
    // 287232. An offset exactly on a boundary rotates nothing.
    if (o < prev_) {
        order_ = {order_[2], order_[0], order_[1]};
        placeCentreAt(order_[0], centreOf(order_[1]) - L);
        next_ = prev_;
        prev_ = float(double(prev_) - L);
        return true;
    }
    if (o > next_) {
        order_ = {order_[1], order_[2], order_[0]};
        placeCentreAt(order_[2], centreOf(order_[1]) + L);
        prev_ = next_;
        next_ = float(double(next_) + L);
        return true;
    }
    return false;
}

void InfiniteScrollModel::swapAndTell() {
    if (swapContentViews() && listener_) listener_->contentViewsSwapped();
}

void InfiniteScrollModel::exceedOneBoundaryRangeProc() {
    if (paging_ || !hasViews_ || length() <= 0) return;
    // Catches up after a jump of several lengths, telling the listener of each rotation. With a
    // length of 1024 and an offset of 291000, two rotations bring the next boundary from 288256 to
    // 290304; the remaining step is left to swapAndTell in scrollViewDidScroll.
    for (;;) {
        const double o = axis(port_.contentOffset());
        const double span = double(next_) - prev_;
        if (!(o - next_ > span || prev_ - o > span)) return;
        if (!swapContentViews()) return;
        if (listener_) listener_->contentViewsSwapped();
    }
}

void InfiniteScrollModel::resetContentViews() {
    if (paging_ || !hasViews_) return;
    // Taken before the layout overwrites prev_. With a length of 1024, offset 289000 and previous
    // boundary 288256, the distance 744 leads to 287976, which shows the same point of the same
    // view.
    const double d = axis(port_.contentOffset()) - prev_;
    layoutContentViews();
    port_.setContentOffset(onAxis(prev_ + d));
}

kit::Point InfiniteScrollModel::nearbyCenterItemContentOffset(kit::Point velocity, kit::Point target) const {
    const double L = length();
    if (!decelerationPaging_ || L <= 0) return {};
    // Whole lengths from the centre, not limited to one. With a length of 1024, a target of 288100
    // rounds to 0, so a positive velocity still moves on to 288768.
    double n = std::round((axis(target) - centre()) / L);  // halves away from zero
    if (n == 0) {
        const double v = axis(velocity);
        n = v > 0 ? 1 : v < 0 ? -1 : 0;
    }
    return onAxis(centre() + n * L);
}

double InfiniteScrollModel::getContentOffsetBetweenBoundaries() const {
    return paging_ ? 0 : axis(port_.contentOffset()) - prev_;
}

double InfiniteScrollModel::getDiffBetweenBoundariesWithContentOffset(kit::Point p) const {
    return paging_ ? 0 : axis(p) - prev_;
}

kit::Point InfiniteScrollModel::getContentOffsetBetweenBoundariesWithDiff(double d) const {
    return paging_ ? kit::Point{} : onAxis(prev_ + d);
}

void InfiniteScrollModel::setContentOffsetFromPrevBoundary(double d, bool animated) {
    if (paging_) return;
    const kit::Point p = onAxis(prev_ + d);
    animated ? port_.setContentOffsetAnimated(p) : port_.setContentOffset(p);
}

void InfiniteScrollModel::setContentOffsetFromBeginDragging(kit::Point p, bool animated) {
    if (paging_) return;
    // The point is a displacement from where the drag began, not an absolute offset.
    const kit::Point to = onAxis(axis(beginDragging_) + axis(p));
    animated ? port_.setContentOffsetAnimated(to) : port_.setContentOffset(to);
}

kit::Point InfiniteScrollModel::getBeginDraggingContentOffset() const { return paging_ ? kit::Point{} : beginDragging_; }

bool InfiniteScrollModel::gateOpen() const { return playbackScrollGateOpen(port_.zoomScale(), port_.isZooming()); }

void InfiniteScrollModel::scrollViewWillBeginDragging() {
    if (!gateOpen()) return;
    if (!paging_) {
        beginDragging_ = port_.contentOffset();
        scrolling_ = true;
    }
    dragging_ = true;
    if (listener_) listener_->willBeginDragging();
}

void InfiniteScrollModel::scrollViewDidScroll() {
    if (!gateOpen()) return;
    // Read once, so a listener that changes the flags during the rotations does not alter how this
    // step is handled.
    const bool moving = scrolling_ || scrollingProc_;
    if (!paging_ && moving) exceedOneBoundaryRangeProc();
    if (offsetWithoutAnimated_) {
        // Good for one scroll step, which may rotate the views but sends no didScroll. Cleared
        // first, because a paging rotation sets the offset again.
        offsetWithoutAnimated_ = false;
        swapAndTell();
        return;
    }
    if (paging_ || !moving) return;
    swapAndTell();
    if (listener_) listener_->didScroll();
}

void InfiniteScrollModel::scrollViewWillEndDragging(kit::Point velocity, kit::Point* target) {
    if (!gateOpen()) return;
    // Snapped before the listener is told, so it sees the final target and can still change it.
    if (decelerationPaging_ && target) *target = nearbyCenterItemContentOffset(velocity, *target);
    if (listener_) listener_->willEndDragging(velocity, target);
}

void InfiniteScrollModel::motionEnded() {
    if (!paging_) {
        // Cleared before re-centring, so the offset changes made there do not by themselves count
        // as motion.
        scrolling_ = false;
        resetContentViews();
    } else {
        swapAndTell();
    }
    dragging_ = false;
}

void InfiniteScrollModel::scrollViewDidEndDragging(bool decelerate) {
    if (!gateOpen()) return;
    // When deceleration follows, the motion is finished in scrollViewDidEndDecelerating instead.
    if (!decelerate) motionEnded();
    if (listener_) listener_->didEndDragging(decelerate);
}

void InfiniteScrollModel::scrollViewWillBeginDecelerating() {
    if (!gateOpen()) return;
    // Marks which drag this deceleration belongs to, for the comparison when it ends.
    if (!paging_) decelerateDragging_ = beginDragging_;
    if (listener_) listener_->willBeginDecelerating();
}

void InfiniteScrollModel::scrollViewDidEndDecelerating() {
    if (!gateOpen()) return;
    // A newer drag began during the deceleration: its own end will re-centre.
    if (!paging_ && beginDragging_ != decelerateDragging_) return;
    // The listener is told before re-centring, so it still sees the offset where motion stopped;
    // scrollViewDidEndDragging does it the other way round.
    if (listener_) listener_->didEndDecelerating();
    motionEnded();
}

void InfiniteScrollModel::scrollViewDidEndScrollingAnimation() {
    if (!gateOpen()) return;
    // The long layout is not re-centred after an animation; its rotations happen during the scroll
    // steps.
    if (paging_) swapAndTell();
    if (listener_) listener_->didEndScrollingAnimation();
}
