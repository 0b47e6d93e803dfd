/*
 * Works out where the items of a scroller lie, which one is current and where a drag comes to
 * rest, and applies the results through a port. Plain mode lays the items in a row and keeps one
 * resting offset per item. Wrapped mode lays them as a ring around a fixed centre and moves
 * containers from one end to the other as prev_ and next_, the bounds of the current item, are
 * crossed. Scroll callbacks update index_ first, then the ring, then the listener; when motion
 * ends, settle brings the ring back to the centre.
 */
#include "playback/widgets/FiniteScrollModel.h"

#include <algorithm>

#include "compat/Log.h"

FiniteScrollModel::FiniteScrollModel(const FiniteScrollOptions& options, std::vector<kit::Size> itemSizes,
                                     FiniteScrollPort& port)
    : options_(options), port_(port) {
    stored_ = port_.scrollerSize();
    for (const kit::Size& s : itemSizes) frames_.push_back({{}, s});
    // The difference between the last item's length and the scroller's, such as 280 - 320 = -40. A
    // later resize without an effect keeps it.
    if (!itemSizes.empty()) contentDistance_ = axis(itemSizes.back()) - axis(stored_);
    layoutContentViews(stored_);
}

void FiniteScrollModel::moveContainer(int item, double by) {
    // The stored frame and the container change together, since later moves start from the stored
    // one.
    kit::Rect& f = frames_[size_t(item)];
    f = f.offsetBy(horizontal() ? by : 0, horizontal() ? 0 : by);
    port_.setContainerFrame(item, f);
}

void FiniteScrollModel::layoutContentViews(kit::Size size) {
    if (frames_.empty()) return;
    if (size != stored_) {
        if (options_.scrollEffect != 0) {
            const double rw = stored_.width / size.width, rh = stored_.height / size.height;
            if (rw > 1 && rh > 1)
                for (kit::Rect& f : frames_) f = {{}, {f.width() * rw, f.height() * rh}};
        } else {
            // Items follow the new size and keep their difference along the axis: with -40, a
            // scroller 400 long gives items 360 long.
            const kit::Size s = horizontal() ? kit::Size{size.width + contentDistance_, size.height}
                                             : kit::Size{size.width, size.height + contentDistance_};
            for (kit::Rect& f : frames_) f.size = s;
        }
        stored_ = size;
    }
    if (wrapped())
        layoutWrapped();
    else
        layoutPlain();
}

void FiniteScrollModel::layoutWrapped() {
    // Places n / 2 items before the current one and the rest from it onwards. With 5 items and
    // index 0 the order is 3, 4, 0, 1, 2, with item 0 at the centre.
    const int n = scrollItemCount();
    const double l = firstLength();
    baseIndex_ = index_;
    const double inset = options_.centeredBoundaryItems ? (axis(stored_) - l) / 2 : 0;
    double pos = centre() - (n / 2) * l;
    for (int k = 0; k < n; ++k) {
        const int item = (index_ + n - n / 2 + k) % n;
        kit::Rect& f = frames_[size_t(item)];
        f.origin = horizontal() ? kit::Point{inset + pos, 0} : kit::Point{0, inset + pos};
        port_.setContainerFrame(item, f);
        pos += axis(f.size);
    }
    // Half an item to either side of the centre: with the centre at 1000 and a length of 100, the
    // current item holds from 950 to 1050.
    prev_ = float(centre() - l / 2);
    next_ = float(centre() + l / 2);
    contentSize_ = horizontal() ? kit::Size{kLengthH, stored_.height} : kit::Size{stored_.width, kLengthV};
    port_.setContentSize(contentSize_);
    port_.setContentOffset(onAxis(centre()));
    // Comes last because the scale is computed from the offset and bounds set above.
    if (options_.scrollEffect == 1) effectCenterScale();
}

void FiniteScrollModel::layoutPlain() {
    offsets_.clear();
    const double L = axis(stored_);
    const double lead = options_.centeredBoundaryItems ? (L - firstLength()) / 2 : 0;
    const double trail = options_.centeredBoundaryItems ? (L - axis(frames_.back().size)) / 2 : 0;
    double pos = lead;
    for (int item = 0; item < scrollItemCount(); ++item) {
        kit::Rect& f = frames_[size_t(item)];
        f.origin = onAxis(pos);
        port_.setContainerFrame(item, f);
        const double len = axis(f.size);
        // The offset that puts the item's middle at the scroller's middle, but not below 0. With a
        // 320 scroller and centred 200 long items, lead is 60 and the offsets are 0, 200 and 400.
        offsets_.push_back(onAxis(std::max(0.0, pos + len / 2 - L / 2)));
        pos += len;
    }
    contentSize_ = horizontal() ? kit::Size{pos + trail, 0} : kit::Size{0, pos + trail};
    maxOffset_ = offsets_.back();
    port_.setContentSize(contentSize_);
    port_.setContentOffset(contentOffsetFromIndex(index_));
}

// Brings the ring back to the middle of its finite content without a visible jump. The offset
// keeps its distance from prev_: at 1100 with prev_ 1050 it is 50 in, so with prev_ back at 950 it
// becomes 1000.
void FiniteScrollModel::resetContentViews() {
    if (!wrapped() || frames_.empty()) return;
    const double d = axis(port_.contentOffset()) - prev_;
    layoutContentViews(stored_);
    port_.setContentOffset(onAxis(prev_ + d));
}

// Moves one container by the ring's full length and shifts the bounds by one item. index_ must
// already name the new current item, as the container to move is found from it: going from 0 to 1
// in 3, 4, 0, 1, 2 picks item 3 and puts it after 2. The arithmetic relies on items of equal
// length.
bool FiniteScrollModel::swapContentViews() {
    const int n = scrollItemCount();
    if (!wrapped() || n == 0) return false;
    const double o = axis(port_.contentOffset()), l = firstLength();
    if (o < prev_) {
        moveContainer((index_ + (n + 1) / 2) % n, -n * l);
        next_ = prev_;
        prev_ = float(prev_ - l);
        return true;
    }
    if (o > next_) {
        moveContainer(((index_ - n / 2 - 1) % n + n) % n, n * l);
        prev_ = next_;
        next_ = float(next_ + l);
        return true;
    }
    return false;
}

// Catches up when one scroll step crosses several items, leaving at most one span for the ordinary
// swap. With bounds 950 to 1050 and offset 1260, two rounds move them to 1150 and 1250. index_
// advances before each swap because the swap reads it.
void FiniteScrollModel::exceedOneBoundaryRangeProc() {
    const int n = scrollItemCount();
    if (!wrapped() || n == 0) return;
    const double o = axis(port_.contentOffset());
    const double span = double(next_) - prev_;
    // With a zero span the bounds would never move and the loops below would not end.
    if (span <= 0) return;
    while (o - next_ > span) {
        index_ = (index_ + 1) % n;
        if (!swapContentViews()) break;
        if (listener_) listener_->contentViewsSwapped();
    }
    while (prev_ - o > span) {
        index_ = (index_ - 1 + n) % n;
        if (!swapContentViews()) break;
        if (listener_) listener_->contentViewsSwapped();
    }
}

kit::Point FiniteScrollModel::contentOffsetFromIndex(int index) const {
    // The zero point stands for a ring or an index out of range, but it can also be a real item's
    // offset.
    if (wrapped() || index < 0 || index >= int(offsets_.size())) return {};
    return offsets_[size_t(index)];
}

int FiniteScrollModel::indexFromContentOffset(kit::Point p) const {
    if (p.x < 0 || p.y < 0) return 0;
    const int n = scrollItemCount();
    const double a = axis(p);
    if (wrapped()) {
        if (n == 0) return 0;
        const double w = firstLength(), c = centre(), span = double(next_) - prev_;
        // During a scroll the ring has not been re-centred, so distance from the centre counts
        // from the item that was there when the scroll began.
        const int base = scrolling_ ? baseIndex_ : index_;
        int k;
        if (a > c) {
            // Rounds to the nearest item: with centre 1000 and length 100, 1049 gives 0 and 1060
            // gives 1. An offset exactly on a bound, such as 1050, is taken back by one to agree
            // with the strict comparisons in swapContentViews and exceedOneBoundaryRangeProc.
            k = int((a - c + w / 2) / w);
            if (a == double(next_) || a - next_ == span) --k;
        } else {
            k = int((a - c - w / 2) / w);
            if (a == double(prev_) || a - prev_ == -span) ++k;
        }
        // k % n keeps the sign of k, so n is added first: base 1, n 5 and k -7 give (1 + 5 - 2) %
        // 5 = 4.
        return (base + n + (k % n)) % n;
    }
    if (a > axis(contentSize_)) return n - 1;
    // The counts differ after removeItem until the next layout; the answer is then -1.
    if (int(offsets_.size()) != n || n == 0) return -1;
    double prev = 0;
    for (int i = 0; i < n; ++i) {
        const double f = axis(offsets_[size_t(i)]);
        if (prev <= a && a < f) {
            // A tie goes to the later item horizontally and to the earlier one vertically: between
            // offsets 0 and 200, 100 gives item 1 or item 0.
            const bool nearerPrev = horizontal() ? a - prev < f - a : a - prev <= f - a;
            return nearerPrev ? i - 1 : i;
        }
        prev = f;
    }
    return n - 1;
}

void FiniteScrollModel::scrollToItemIndex(int index, bool animated) {
    // Has no effect on a ring. index_ is not set here; scrollViewDidScroll derives it from the
    // offset.
    if (wrapped() || index < 0 || index >= int(offsets_.size())) return;
    if (animated)
        port_.setContentOffsetAnimated(offsets_[size_t(index)]);
    else
        port_.setContentOffset(offsets_[size_t(index)]);
}

double FiniteScrollModel::itemViewDistance() const { return firstLength(); }

double FiniteScrollModel::wrapItemsBaseContentOffsetVal() const { return wrapped() ? centre() : 0; }

double FiniteScrollModel::centeredBoundaryItemOffset() const {
    return options_.centeredBoundaryItems && !frames_.empty() ? (axis(stored_) - firstLength()) / 2 : 0;
}

std::vector<int> FiniteScrollModel::centeredWrapItemIndexesFromLeftToRight() const {
    const int n = scrollItemCount();
    if (!options_.centeredBoundaryItems || !wrapped() || n == 0) return {};
    std::vector<int> indexes;
    // The same order in which layoutWrapped places the containers.
    for (int k = 0; k < n; ++k) indexes.push_back((n + index_ - n / 2 + k) % n);
    return indexes;
}

void FiniteScrollModel::effectCenterScale() {
    const int n = scrollItemCount();
    if (!wrapped() || n == 0 || index_ < 0 || index_ >= n) return;
    const double offset = axis(port_.contentOffset());
    const double o = offset - prev_, t = next_ - offset;
    const float u = float((double(next_) - prev_) / 2);
    // Grows from 1 at either bound to 2 midway. With bounds 950 and 1050 and offset 1020, the
    // nearer bound is 30 away and v is 1 + 30 / 50 = 1.6. The offset must lie within the bounds,
    // so scrollViewDidScroll swaps first.
    const double v = o < t ? 1 + o / u : o > t ? 1 + t / u : 2;
    const kit::Rect& current = frames_[size_t(index_)];
    port_.setItemEffect(index_, v, {0, -(v - 1) * current.height() / 2});
    // The neighbours are pushed away from the enlarged item: at 1.6 and a width of 100, by 20 to
    // each side.
    const double shift = (v - 1) * current.width() / 3;
    const double c = axis(current.center());
    for (int item = 0; item < n; ++item) {
        if (item == index_) continue;
        const bool before = axis(frames_[size_t(item)].center()) < c;
        port_.setItemEffect(item, 1, onAxis(before ? -shift : shift));
    }
}

// Drops the frame without placing the others again; positions and offsets_ stay as they were until
// the next layout.
bool FiniteScrollModel::removeItem(int index) {
    if (index < 0 || index >= scrollItemCount()) return false;
    frames_.erase(frames_.begin() + index);
    // Keep the current item a valid one when the last was removed.
    if (index_ >= scrollItemCount()) index_ = std::max(0, scrollItemCount() - 1);
    if (listener_) listener_->didRemoveItemIndex(index);
    return true;
}

void FiniteScrollModel::scrollViewDidScroll() {
    if (port_.containerRotating()) {
        vm_log("FiniteScrollView: scroll step ignored while the container rotates");
        return;
    }
    // Large jumps are caught up before the index is read, and the last swap follows it because it
    // needs the new index_. Outside a scroll the ring's containers stay where they are.
    if (wrapped() && scrolling_) exceedOneBoundaryRangeProc();
    index_ = indexFromContentOffset(port_.contentOffset());
    // Linked content gets the progress as a fraction, such as 200 of 400 as 0.5. A zero maximum,
    // as with a single item that fits, would divide by zero.
    if (options_.linked && !offsets_.empty() && axis(maxOffset_) != 0)
        port_.moveLinked(axis(port_.contentOffset()) / axis(maxOffset_));
    if (wrapped() && scrolling_) {
        if (swapContentViews() && listener_) listener_->contentViewsSwapped();
        if (options_.scrollEffect == 1) effectCenterScale();
    }
    if (listener_) listener_->didScroll();
}

void FiniteScrollModel::scrollViewWillBeginDragging() {
    // A drag that catches a ring still in motion keeps the old base, because the ring has not been
    // re-centred since.
    if (!scrolling_ && wrapped()) baseIndex_ = index_;
    if (options_.decelerationPaging) port_.setTakesTouches(false);
    scrolling_ = true;
    if (listener_) listener_->willBeginDragging();
}

void FiniteScrollModel::scrollViewWillEndDragging(kit::Point velocity, kit::Point* target) {
    if (!options_.decelerationPaging || !target || frames_.empty()) return;
    const kit::Point current = port_.contentOffset();
    const double o = axis(current), v = axis(velocity), l = firstLength();
    double s;
    bool stop;
    if (wrapped() && horizontal()) {
        // A horizontal ring moves one item per drag, to the side of the centre on which the target
        // lies.
        s = target->x > kCentreH ? kCentreH + l : kCentreH - l;
        stop = options_.scrollVelocity && v != 0 && v * (s - o) <= 0;
    } else if (wrapped()) {
        const double t = target->y - kCentreV;
        // A vertical ring may pass several items: with length 100 and no length difference, a
        // target 160 past the centre rounds to 2 items.
        const int k = target->y > kCentreV ? int((t + contentDistance_ + l / 2) / l) : int((t - contentDistance_ - l / 2) / l);
        s = kCentreV + k * l;
        stop = v != 0 && v * (s - o) < 0;
    } else {
        const int index = indexFromContentOffset(*target);
        if (index < 0 || index >= int(offsets_.size())) return;
        s = axis(offsets_[size_t(index)]);
        // True when the resting place lies against the direction of motion, as when moving forward
        // from 80 with 0 as the nearest offset. The scroll is then stopped where it is, and the
        // snap is animated once the drag or deceleration ends.
        stop = v != 0 && v * (s - o) < 0;
    }
    const kit::Point snap = horizontal() ? kit::Point{s, target->y} : kit::Point{target->x, s};
    if (stop) {
        *target = current;
        pageOffset_ = snap;
        isPageOffset_ = true;
    } else {
        *target = snap;
    }
}

// Ends a scroll: the ring is re-centred on index_, touches come back and scrolling_ is cleared. A
// baseIndex_ of -1 is not read while scrolling_ is false, and the next drag sets it again.
void FiniteScrollModel::settle(bool recentre) {
    if (wrapped() && recentre) {
        resetContentViews();
        baseIndex_ = -1;
    }
    if (options_.decelerationPaging) port_.setTakesTouches(true);
    scrolling_ = false;
}

void FiniteScrollModel::scrollViewDidEndDragging(bool decelerate) {
    if (!decelerate) {
        // The pending snap is started and settling is left to scrollViewDidEndScrollingAnimation,
        // so scrolling_ stays true and the ring keeps swapping during the animation.
        if (isPageOffset_) {
            isPageOffset_ = false;
            port_.setContentOffsetAnimated(pageOffset_);
            return;
        }
        settle(true);
    }
    if (listener_) listener_->didEndDragging(decelerate);
}

void FiniteScrollModel::scrollViewWillBeginDecelerating() {
    if (listener_) listener_->willBeginDecelerating();
}

void FiniteScrollModel::scrollViewDidEndDecelerating() {
    if (isPageOffset_) {
        isPageOffset_ = false;
        // Motion goes on until the animation ends, so the index keeps counting from the drag.
        port_.setContentOffsetAnimated(pageOffset_);
    } else {
        settle(true);
    }
    if (listener_) listener_->didEndDecelerating();
}

void FiniteScrollModel::scrollViewDidEndScrollingAnimation() {
    // The ring re-centres here too: after an animated snap the next drag counts from the centre.
    settle(true);
    if (listener_) listener_->didEndScrollingAnimation();
}
