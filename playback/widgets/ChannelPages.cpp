/*
 * Shows a device's channels as pages of tiles and lets the user swipe through them in a ring. Each
 * page keeps a switch type and a page index, which channelPageStart brings into range before the
 * tiles are placed, and then reports to its delegate. The scroller holds three such pages: a swap,
 * or a switch on the centre page, first sets the neighbours to the index before and after and then
 * tells the outer delegate. Reports from the neighbours are ignored, which ends the recursion.
 */
#include "playback/widgets/ChannelPages.h"

#include <algorithm>
#include <cstdlib>

#include "compat/Log.h"
#include "kit/Animation.h"
#include "playback/widgets/ChannelGridLayout.h"

// Picks the smallest grid that holds the count, except that 2 channels get 2x2, not 2x1. Above 64
// the answer is 0, for which switchTypeShape has no cells.
int evaluateChSwitchTypeWithChCnt(int count) {
    if (count == 1) return 1;
    if (count <= 4) return 3;
    if (count <= 6) return 4;
    if (count <= 9) return 5;
    if (count <= 12) return 6;
    if (count <= 16) return 7;
    if (count <= 36) return 8;
    if (count <= 64) return 9;
    return 0;
}

// The start is a channel number from 1, the index a page from 0. With 10 channels at 4 a page,
// index 1 starts at 5; index 2 would need 9 to 12, so it moves back to 7 and shows 7 to 10; index
// 3 lies past the end and wraps to channel 1, index 0.
PageStart channelPageStart(int index, int perPage, int channels) {
    const int p = perPage, n = channels;
    if (p < 1 || n < 1 || p > n) return {1, 0};
    const int s0 = index * p;
    if (s0 + p <= n) {
        if (index >= 0) return {s0 + 1, index};
        // Index -1 wraps to the last page: 10 channels at 4 a page give start 10 - 4 + 1 = 7 and
        // index (10 + 3) / 4 - 1 = 2, the same answer as for index 2.
        return {n + s0 + 1, (n + p - 1) / p - 1};
    }
    if (n % p == 0 || s0 + p - n >= p) return {1, 0};
    return {n - p + 1, index};
}

// ---- one page ----

std::shared_ptr<ChannelSwitchView> ChannelSwitchView::create(const kit::Rect& frame, int channelCount,
                                                             ChannelSwitchViewDelegate* delegate) {
    if (channelCount < 1) return nullptr;
    return kit::make<ChannelSwitchView>(frame, channelCount, delegate);
}

ChannelSwitchView::ChannelSwitchView(const kit::Rect& frame, int channelCount, ChannelSwitchViewDelegate* delegate)
    : kit::View(frame),
      channelMaxCnt_(std::max(1, channelCount)),
      channelSwitchType_(evaluateChSwitchTypeWithChCnt(channelMaxCnt_)),
      delegate_(delegate) {
    vm_log("ChannelSwitchView initWithFrame");
    initCHSwitchViews();
}

ChannelSwitchView::~ChannelSwitchView() {
    vm_log("ChannelSwitchView dealloc");
    for (auto& t : tiles_) t->delegate = nullptr;
}

int ChannelSwitchView::channelsPerPage() const { return switchTypeShape(channelSwitchType_).cells(); }

std::vector<kit::Rect> ChannelSwitchView::chSwitchFrameRects() const {
    const GridShape shape = switchTypeShape(channelSwitchType_);
    if (shape.cells() == 0) return {};
    const double w = bounds().width() / shape.columns, h = bounds().height() / shape.rows;
    std::vector<kit::Rect> rects;
    for (int row = 0; row < shape.rows; ++row)
        for (int column = 0; column < shape.columns; ++column)
            rects.push_back({double(int(column * w)), double(int(row * h)), w, h});
    return rects;
}

void ChannelSwitchView::initCHSwitchViews() {
    // Titles live in the scroller, which a page knows only as its delegate. With another delegate
    // the cast gives null and the default captions apply.
    auto* scroller = dynamic_cast<ChannelInfiniteScrollView*>(delegate_);
    const std::vector<kit::Rect> rects = chSwitchFrameRects();
    for (size_t k = 0; k < rects.size(); ++k) {
        auto t = kit::make<ChannelView>(rects[k]);
        // The tag is the channel number, which tile, changeSingleChannel and channelStrValue rely
        // on. There can be more tiles than channels: 5 channels make 6 tiles, and laying out the
        // page leaves the sixth hidden.
        t->setTag(int(k) + 1);
        std::optional<std::string> caption;
        if (scroller) caption = scroller->chStringFromChIndex(int(k));
        if (!caption) {
            if (channelMaxCnt_ >= 2)
                caption = "CH" + std::to_string(k + 1);
            else if (scroller)
                caption = scroller->singleChString();
        }
        t->setCHOsdString(caption.value_or(""));
        t->delegate = this;
        t->setAutoresizingMask(0);
        addSubview(t);
        tiles_.push_back(std::move(t));
    }
}

ChannelView* ChannelSwitchView::tile(int tag) const {
    if (tag < 1 || tag > int(tiles_.size())) return nullptr;
    return tiles_[size_t(tag - 1)].get();
}

// Writes the corrected index back, so even a query such as visibleViews can change
// channelSwitchIndex_. The next and prev variants rely on this to wrap.
int ChannelSwitchView::currSwitchStartIndex() {
    const PageStart page = channelPageStart(channelSwitchIndex_, channelsPerPage(), channelMaxCnt_);
    channelSwitchIndex_ = page.index;
    return page.start;
}

int ChannelSwitchView::nextSwitchStartIndex() {
    ++channelSwitchIndex_;
    return currSwitchStartIndex();
}

int ChannelSwitchView::prevSwitchStartIndex() {
    --channelSwitchIndex_;
    return currSwitchStartIndex();
}

void ChannelSwitchView::updateCHSwitchFrameRectsWithStartIndex(int start) {
    const int p = channelsPerPage(), n = channelMaxCnt_;
    // A start whose full page would run past the last channel is refused before a tile is touched,
    // so the current layout stays. A page with more cells than there are channels is exempt.
    if (start < 1 || (p <= n && start + p > n + 1)) return;
    for (auto& t : tiles_) t->setAlpha(0);
    const std::vector<kit::Rect> rects = chSwitchFrameRects();
    if (int(rects.size()) != p) return;
    // A page type larger than the device shows its channels from the first cell on.
    const int shown = std::min(p, n - start + 1);
    for (int k = 0; k < shown; ++k)
        if (ChannelView* t = tile(start + k)) {
            t->setAlpha(1);
            t->setFrame(rects[size_t(k)]);
        }
}

void ChannelSwitchView::tellDelegate() {
    if (delegate_) delegate_->didSwitchChannelForChannelSwitchView(*this);
}

void ChannelSwitchView::relayout(int start, bool animated) {
    if (!animated) {
        updateCHSwitchFrameRectsWithStartIndex(start);
        return tellDelegate();
    }
    // The page may be gone when the animation ends, so the completion checks a weak reference
    // before using this. In the animated case the delegate hears of the change only then.
    std::weak_ptr<kit::View> weak = weak_from_this();
    kit::animate(kAnimationDuration, [this, start] { updateCHSwitchFrameRectsWithStartIndex(start); },
                 [this, weak](bool) {
                     if (weak.lock()) tellDelegate();
                 });
}

void ChannelSwitchView::chSwitchTypeProc(bool next, bool animated) {
    const int p = channelsPerPage();
    // There is nothing to step to when one page holds exactly all channels, and 8 channels on the
    // 3x3 page are treated the same way. The delegate is not told either.
    if (next && (p == channelMaxCnt_ || (channelSwitchType_ == 5 && channelMaxCnt_ == 8))) return;
    relayout(next ? nextSwitchStartIndex() : currSwitchStartIndex(), animated);
}

void ChannelSwitchView::changeCHSwitchType(int type, bool animated) {
    if (type < 1 || type > 9) return;
    // Choosing the type already shown steps to the next page. A new type keeps the index but
    // counts it in its own page size: with 16 channels, index 2 means 9 to 12 at 2x2 but channel 3
    // at 1x1.
    const bool next = type == channelSwitchType_;
    channelSwitchType_ = type;
    chSwitchTypeProc(next, animated);
}

void ChannelSwitchView::changeCHSwitchIndex(int index, bool animated) {
    channelSwitchIndex_ = index;
    relayout(currSwitchStartIndex(), animated);
}

// Unlike the overload without an index, this one goes straight to the given page and does not step
// when the type is unchanged.
void ChannelSwitchView::changeCHSwitchType(int type, int index, bool animated) {
    if (type < 1 || type > 9) return;
    channelSwitchType_ = type;
    channelSwitchIndex_ = index;
    relayout(currSwitchStartIndex(), animated);
}

std::vector<ChannelView*> ChannelSwitchView::visibleViews() {
    const int start = currSwitchStartIndex(), n = channelMaxCnt_;
    std::vector<ChannelView*> views;
    if (start < 1 || start > n) return views;
    const int shown = std::min(channelsPerPage(), n - start + 1);
    for (int k = 0; k < shown; ++k)
        if (ChannelView* t = tile(start + k)) views.push_back(t);
    return views;
}

std::optional<std::string> ChannelSwitchView::channelStrValue() {
    std::string text;
    for (ChannelView* t : visibleViews()) text += (text.empty() ? "" : ",") + std::to_string(t->tag());
    if (text.empty()) return std::nullopt;
    return text;
}

// Only the count and the lowest number decide the page. "5,6,7,8" gives count 4 and low 5, so type
// 3 and index (5 - 1) / 4 = 1, which shows 5 to 8.
void ChannelSwitchView::switchToChannelStrValue(const std::string& channels, bool animated) {
    int count = 0, low = 0;
    size_t start = 0;
    while (start <= channels.size()) {
        const size_t comma = std::min(channels.find(',', start), channels.size());
        const int value = std::atoi(channels.substr(start, comma - start).c_str());
        low = count == 0 ? value : std::min(low, value);
        ++count;
        start = comma + 1;
    }
    // atoi gives 0 for text that is not a number, and an empty string or a trailing comma yields
    // such an entry. A lowest number of 0 switches nothing.
    if (count == 0 || low == 0) return;
    changeCHSwitchType(evaluateChSwitchTypeWithChCnt(count), (low - 1) / count, animated);
}

void ChannelSwitchView::changeSingleChannel(int channel) {
    if (channel < 1 || channel > channelMaxCnt_) return;
    const std::vector<ChannelView*> visible = visibleViews();
    ChannelView* chosen = tile(channel);
    if (!chosen || std::find(visible.begin(), visible.end(), chosen) == visible.end())
        return changeCHSwitchType(1, channel - 1, true);
    std::weak_ptr<kit::View> weak = weak_from_this();
    // Keeps layoutSubviews from putting the tiles back into the grid while the chosen one grows
    // over the page. The completion clears it before the real change to type 1, which then needs
    // no second animation.
    changeSingleAnimation_ = true;
    kit::animate(
        kAnimationDuration,
        [this, chosen, visible] {
            bringSubviewToFront(chosen);
            chosen->setFrame(bounds());
            chosen->setAlpha(1);
            for (ChannelView* other : visible)
                if (other != chosen) other->setAlpha(0);
        },
        [this, weak, channel](bool) {
            if (!weak.lock()) return;
            changeSingleAnimation_ = false;
            changeCHSwitchType(1, channel - 1, false);
        });
}

void ChannelSwitchView::startZommViews() {
    for (auto& t : tiles_) t->startZoomView();
}

void ChannelSwitchView::stopZommViews() {
    for (auto& t : tiles_) t->stopZoomView();
}

void ChannelSwitchView::switchContentsGravity(kit::ContentMode gravity) {
    for (auto& t : tiles_) t->switchContentsGravity(gravity);
}

void ChannelSwitchView::channelViewDidEndZooming(ChannelView& t, kit::View*, double scale) {
    if (t.superview() != this || !channelInfiniteScrollView) return;
    // Swiping and tapping only while the picture is not magnified.
    channelInfiniteScrollView->channelSwitchEnabled(scale == 1 || scale == double(kNoMagnifyZoomScale));
}

void ChannelSwitchView::layoutSubviews() {
    // Places the tiles directly instead of through relayout, so a new size moves them without a
    // report to the delegate.
    if (!changeSingleAnimation_) updateCHSwitchFrameRectsWithStartIndex(currSwitchStartIndex());
}

// ---- three pages on the endless scroller ----

class ChannelInfiniteScrollView::Partner : public InfiniteScrollDataSource, public InfiniteScrollDelegate {
public:
    explicit Partner(ChannelInfiniteScrollView* view) : view_(view) {}
    std::shared_ptr<kit::View> layerViewAtPos(InfiniteScrollView& scroller, int position, const kit::Rect& bounds,
                                              int contentType) override {
        if (contentType != 0 || scroller.tag() != 0) return nullptr;
        auto page = ChannelSwitchView::create(bounds, view_->channelTotalCnt_, view_);
        if (!page) return nullptr;
        page->setAutoresizingMask(kit::FlexibleSize);
        page->channelInfiniteScrollView = view_;
        // Positions 0, 1 and 2 get indexes -1, 0 and 1, so the centre starts on the first page and
        // the left one wraps to the last.
        page->changeCHSwitchType(view_->channelMaxSwitchType_, position - 1, false);
        return page;
    }
    std::optional<double> halfContentDistanceForInfiniteScrollView(InfiniteScrollView&) override {
        return view_->halfContentDistance_;
    }
    void infiniteScrollViewContentViewsSwapped(InfiniteScrollView&) override { view_->contentViewsSwapped(); }
    void infiniteScrollViewlayoutSubViews(InfiniteScrollView& scroller) override {
        for (int position = 0; position < 3; ++position)
            if (ChannelSwitchView* page = view_->page(position)) page->setFrame(scroller.bounds());
    }

private:
    ChannelInfiniteScrollView* view_;
};

std::shared_ptr<ChannelInfiniteScrollView> ChannelInfiniteScrollView::create(const kit::Rect& frame,
                                                                             ChannelInfiniteScrollDelegate* delegate,
                                                                             ChannelInfiniteScrollDataSource* dataSource) {
    if (!delegate || !dataSource) return nullptr;
    auto view = kit::make<ChannelInfiniteScrollView>(frame, delegate, dataSource, 0);
    // Without a channel count the constructor stops before making the scroller, so a missing
    // scroller marks a failed set-up.
    return view->scroller_ ? view : nullptr;
}

ChannelInfiniteScrollView::ChannelInfiniteScrollView(const kit::Rect& frame, ChannelInfiniteScrollDelegate* delegate,
                                                     ChannelInfiniteScrollDataSource* dataSource, int)
    : kit::View(frame), delegate_(delegate), dataSource_(dataSource), channelTotalCnt_(0) {
    std::optional<int> count = dataSource_->channelCountForChannelInfiniteScrollView(*this);
    if (!count) return;
    channelTotalCnt_ = *count;
    channelMaxSwitchType_ = dataSource_->channelMaxSwitchTypeForChannelInfiniteScrollView(*this).value_or(
        evaluateChSwitchTypeWithChCnt(channelTotalCnt_));
    halfContentDistance_ = dataSource_->pageDistanceForChannelInfiniteScrollView(*this).value_or(0);
    if (auto titles = dataSource_->chTitlesForChannelInfiniteScrollView(*this)) chTitles = *titles;
    if (auto single = dataSource_->singleChNumForChannelInfiniteScrollView(*this)) singleChNum = *single == 0 ? 1 : *single;
    isDVRModel = dataSource_->deviceModelForChannelInfiniteScrollView(*this).value_or(0);

    // The type, titles, single channel and model are read before this point because pages built
    // for the scroller use them in their tiles. The partner must exist first too, as the scroller
    // is given raw pointers to it.
    partner_ = std::make_unique<Partner>(this);
    scroller_ = InfiniteScrollView::create({{}, bounds().size}, 1, 1, partner_.get(), partner_.get(), 0);
    const int perPage = switchTypeShape(channelMaxSwitchType_).cells();
    scroller_->scrollEnabled(channelTotalCnt_ > 1 && channelTotalCnt_ > perPage);
    scroller_->setAutoresizingMask(kit::FlexibleSize);
    addSubview(scroller_);
    tap_ = std::make_shared<kit::TapGestureRecognizer>([this](kit::GestureRecognizer& r) { chInfiniteScrollViewTap(r); });
    addGestureRecognizer(tap_);
}

ChannelInfiniteScrollView::~ChannelInfiniteScrollView() {
    if (tap_) removeGestureRecognizer(tap_.get());
    for (int position = 0; position < 3; ++position)
        if (ChannelSwitchView* p = page(position)) p->channelInfiniteScrollView = nullptr;
}

ChannelSwitchView* ChannelInfiniteScrollView::page(int position) const {
    if (!scroller_) return nullptr;
    return dynamic_cast<ChannelSwitchView*>(scroller_->layerViewAtIndex(position, 0));
}

void ChannelInfiniteScrollView::setCenterContents(kit::Image picture, int channel, bool setNilImage) {
    // A null picture is dropped, which keeps the last one on the tile, unless setNilImage asks for
    // it to be cleared.
    if (channel < 1 || channel > channelTotalCnt_ || (picture.isNull() && !setNilImage)) return;
    if (ChannelSwitchView* centre = page(1))
        if (ChannelView* t = centre->tile(channel)) t->setContents(std::move(picture));
}

void ChannelInfiniteScrollView::clearAllContents() {
    for (int position = 0; position < 3; ++position)
        if (ChannelSwitchView* p = page(position))
            for (int channel = 1; channel <= channelTotalCnt_; ++channel)
                if (ChannelView* t = p->tile(channel)) t->setContents({});
}

void ChannelInfiniteScrollView::switchContentsGravity(kit::ContentMode gravity) {
    for (int position = 0; position < 3; ++position)
        if (ChannelSwitchView* p = page(position))
            for (int channel = 1; channel <= channelTotalCnt_; ++channel)
                if (ChannelView* t = p->tile(channel)) t->switchContentsGravity(gravity);
    handleRotate(false);
    handleRotate(true);
}

void ChannelInfiniteScrollView::handleRotate(bool after) {
    if (ChannelSwitchView* centre = page(1))
        if (ChannelView* t = centre->tile(singleChNum)) t->handleRotate(after);
}

void ChannelInfiniteScrollView::switchToChannelStrValue(const std::string& channels, bool animated) {
    if (ChannelSwitchView* centre = page(1)) centre->switchToChannelStrValue(channels, animated);
}

void ChannelInfiniteScrollView::channelScrollEnabled(bool on) {
    ChannelSwitchView* centre = page(1);
    // When one page already shows all channels the request is ignored, so the end of a zoom cannot
    // switch on scrolling.
    if (channelTotalCnt_ > 1 && centre && centre->channelsPerPage() < channelTotalCnt_) scroller_->scrollEnabled(on);
}

void ChannelInfiniteScrollView::channelSwitchEnabled(bool on) {
    channelScrollEnabled(on);
    tap_->setEnabled(on);
}

std::optional<std::string> ChannelInfiniteScrollView::chStringFromChIndex(int index) const {
    if (index < 0 || index >= int(chTitles.size())) return std::nullopt;
    return chTitles[size_t(index)];
}

std::string ChannelInfiniteScrollView::singleChString() const {
    return singleChNum > 0 && isDVRModel == 1 ? "CH" + std::to_string(singleChNum) : "";
}

void ChannelInfiniteScrollView::contentViewsSwapped() {
    ChannelSwitchView *left = page(0), *centre = page(1), *right = page(2);
    if (!centre) return;
    // With 10 channels at 4 a page and the centre on index 2, the right page is asked for 3 and
    // wraps to 0, which closes the ring.
    if (left) left->changeCHSwitchIndex(centre->channelSwitchIndex() - 1, false);
    if (right) right->changeCHSwitchIndex(centre->channelSwitchIndex() + 1, false);
    delegate_->channelInfiniteScrollViewDidScrollChannelStrValue(*this, centre->channelStrValue());
}

void ChannelInfiniteScrollView::didSwitchChannelForChannelSwitchView(ChannelSwitchView& switched) {
    ChannelSwitchView *left = page(0), *centre = page(1), *right = page(2);
    // Changing the neighbours below reports back here for each of them, and this check stops the
    // recursion. It also ignores a page that reports while scroller_ is still unset, as centre is
    // then null.
    if (&switched != centre) return;
    const int type = centre->channelSwitchType(), index = centre->channelSwitchIndex();
    if (left) left->changeCHSwitchType(type, index - 1, false);
    if (right) right->changeCHSwitchType(type, index + 1, false);
    // Zooming is stopped on all three pages and started again only for type 1, so tiles sharing a
    // page are left without it.
    for (ChannelSwitchView* p : {left, centre, right})
        if (p) p->stopZommViews();
    if (type == 1)
        for (ChannelSwitchView* p : {left, centre, right})
            if (p) p->startZommViews();
    scroller_->scrollEnabled(channelTotalCnt_ >= 2 && centre->channelsPerPage() < channelTotalCnt_);
    delegate_->channelInfiniteScrollViewDidSwitchChannelStrValue(*this, centre->channelStrValue());
}

void ChannelInfiniteScrollView::chInfiniteScrollViewTap(kit::GestureRecognizer& recognizer) {
    if (recognizer.state() != kit::GestureRecognizer::State::Ended) return;
    if (ChannelSwitchView* centre = page(1)) {
        const std::vector<ChannelView*> visible = centre->visibleViews();
        if (visible.size() > 1) {
            // Tile frames are in the centre page's coordinates, so the tap is located there and
            // not in this view.
            const kit::Point p = recognizer.location(centre);
            for (ChannelView* t : visible)
                if (t->frame().contains(p)) {
                    centre->changeSingleChannel(t->tag());
                    break;
                }
        }
    }
    // Sent for each finished tap, even one that has just started to enlarge a tile.
    delegate_->tapForInfiniteScrollView(*this);
}

void ChannelInfiniteScrollView::layoutSubviews() {
    if (scroller_) scroller_->setFrame({{}, bounds().size});
}
