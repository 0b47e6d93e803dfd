/*
 * Shows a device's channels as a grid of cells, pages through them in 16-cut mode, and enlarges
 * one cell to fill the view. Cells are made once and reused; attaching a channel records its cell
 * in attachedChannelStateViews_, which lookups, audio and the swiper all read. A tap leads through
 * switchChannelStateView to enterSingle, which starts a swiper over the attached cells when there
 * are at least two; a double tap leads back through switchFullCutFromChannelStateView. Layout
 * depends on singleChannelStateView_, channelSwitchState_ and switchPageIndex_, so these must be
 * updated in step with the animations.
 */
#include "playback/widgets/ChannelDynamicalView.h"

#include <algorithm>

#include "compat/Log.h"
#include "kit/Animation.h"
#include "playback/widgets/WidgetHost.h"

namespace {

// {1, 3, 12} gives "1,3,12". An empty list gives "", so callers test for that first and return
// nullopt instead.
std::string joinChannels(const std::vector<int>& channels) {
    std::string text;
    for (int ch : channels) text += (text.empty() ? "" : ",") + std::to_string(ch);
    return text;
}

ChannelAudioSelectView& speakerOf(ChannelStateView& cell) {
    return cell.channelFrontStateView().channelAudioView().channelAudioSelectView();
}

}  // namespace

// The single-channel swiper's partner: one page view per attached cell, and the end of a swipe.
class ChannelDynamicalView::Swiper : public FiniteScrollDataSource, public FiniteScrollDelegate {
public:
    explicit Swiper(ChannelDynamicalView* grid) : grid_(grid) {}
    std::optional<int> numberOfViewsInFiniteScrollView(FiniteScrollView&) override {
        return grid_->attachedChannelStateViewCnt();
    }
    std::optional<bool> centeredBoundaryItemsInFiniteScrollView(FiniteScrollView&) override { return true; }
    // With one or two pages the swiper has ends; startFiniteScrollView treats the two-page case
    // separately for that reason.
    std::optional<bool> wrapItemsInFiniteScrollView(FiniteScrollView&) override {
        return grid_->attachedChannelStateViewCnt() > 2;
    }
    // A page 50 points wider than the grid, its contents shifted so that pages lie 50 apart.
    std::shared_ptr<kit::View> viewAtIndex(FiniteScrollView&, int, const kit::Rect& bounds) override {
        auto page = kit::make<kit::View>(kit::Rect{-25, 0, bounds.width() + 50, bounds.height()});
        page->setBackgroundColor(kit::Color::clear());
        page->setBounds({{-50, 0}, page->bounds().size});
        // Pages are collected in the order they are requested, and startFiniteScrollView later
        // fills them by that index.
        grid_->pages_.push_back(page);
        return page;
    }
    void finiteScrollViewlayoutSubViews(FiniteScrollView&) override {
        for (auto& page : grid_->pages_) {
            kit::View* container = page->superview();
            // A page that has not been put into a container yet has no size to follow.
            if (!container) continue;
            const kit::Size s = container->bounds().size;
            page->setFrame({-25, 0, s.width + 50, s.height});
            page->setBounds({{-50, 0}, page->bounds().size});
            // The cell takes the grid's size, not the page's, which leaves the extra 50 points as
            // the gap between neighbours.
            if (!page->subviews().empty()) page->subviews().front()->setFrame({{}, grid_->bounds().size});
        }
    }
    void finiteScrollViewDidEndDragging(FiniteScrollView&, bool decelerate) override {
        // If the pages still glide, the swipe is finished by the deceleration callback instead, so
        // one swipe is not handled twice.
        if (!decelerate) grid_->didEndSwipe();
    }
    void finiteScrollViewDidEndDecelerating(FiniteScrollView&) override { grid_->didEndSwipe(); }

private:
    ChannelDynamicalView* grid_;
};

// The grid's own paging: it notes when the user drags or the pages glide, and lays the cells out
// for the page it comes to rest on.
class ChannelDynamicalView::PageScroll : public kit::ScrollViewDelegate {
public:
    explicit PageScroll(ChannelDynamicalView* grid) : grid_(grid) {}
    // While cutScrolling_ is set, layoutSubviews leaves a 16-cut grid alone; otherwise layout
    // would put the content offset back to the old page under the user's finger.
    void scrollViewWillBeginDragging(kit::ScrollView&) override { grid_->cutScrolling_ = true; }
    void scrollViewWillBeginDecelerating(kit::ScrollView&) override { grid_->cutScrolling_ = true; }
    void scrollViewDidEndDragging(kit::ScrollView&, bool) override { grid_->cutScrolling_ = false; }
    void scrollViewDidEndDecelerating(kit::ScrollView&) override { grid_->didEndPaging(); }

private:
    ChannelDynamicalView* grid_;
};

std::shared_ptr<ChannelDynamicalView> ChannelDynamicalView::create(const kit::Rect& frame,
                                                                   ChannelDynamicalViewDelegate* delegate,
                                                                   int videoCHCount, int chSwitchType) {
    // Callers must expect nullptr when there is no delegate or the type lies outside 1 to 9.
    if (!delegate || chSwitchType < 1 || chSwitchType > 9) return nullptr;
    auto grid = kit::make<ChannelDynamicalView>(frame, delegate, videoCHCount, chSwitchType);
    // The grid owns this object, which points back with a plain pointer, so it must not be used
    // after the grid is gone; the destructor unhooks it.
    grid->pageScroll_ = std::make_shared<PageScroll>(grid.get());
    grid->setDelegate(grid->pageScroll_);
    return grid;
}

ChannelDynamicalView::ChannelDynamicalView(const kit::Rect& frame, ChannelDynamicalViewDelegate* delegate,
                                           int videoCHCount, int chSwitchType)
    : kit::ScrollView(frame),
      delegate_(delegate),
      channelSwitchType_(chSwitchType),
      curSwitchType_(initialCurSwitchType(cut16(), chSwitchType, videoCHCount)),
      deviceCHCount_(videoCHCount) {
    // The delegate is called while the grid is still being constructed and has no cells, so it
    // must not ask for channels or cells here.
    if (delegate_) supportAudioChStrVal_ = delegate_->supportAudioChStrValForChannelDynamicalView(*this);
    scrollEnabled = false;
    pagingEnabled = true;
    // Comes last because it lays the cells out from the fields set above, and in 16-cut mode that
    // layout decides scrollEnabled anew.
    initChannelStateViews();
}

ChannelDynamicalView::~ChannelDynamicalView() {
    vm_log("ChannelDynamicalView -- dealloc");
    // The scroll view base outlives this class's members, so the delegate is dropped before
    // pageScroll_ is destroyed.
    setDelegate({});
}

// Asked afresh on each call instead of being stored, so a change of the host's mode takes effect
// from the next layout or lookup. Without a host the answer is false.
bool ChannelDynamicalView::cut16() const {
    PlaybackWidgetHost* host = playbackWidgetHost();
    return host && host->is16CutMode();
}

void ChannelDynamicalView::initChannelStateViews() {
    const int count = channelGridCellCount(cut16(), channelSwitchType_, deviceCHCount_);
    for (int i = 0; i < count; ++i) {
        // This changes the grid's own bounds, so the layout after the loop also divides the making
        // size, not the frame given to the constructor.
        setBounds({0, 0, kCellMakeWidth, kCellMakeHeight});
        auto cell = ChannelStateView::create(bounds(), this, i < deviceCHCount_);
        cell->channelDynamicalView = this;
        // The tag encodes the cell's position. switchFullCutFromChannelStateView derives the page
        // from it, and attachedSortedByTag uses it to restore grid order.
        cell->setTag(kCellTagBase + i);
        cells_.push_back(cell);
        addSubview(cell);
    }
    layoutChannelStateViews();
}

// Returns nullptr for a position outside the list, which lets the layout loops run over more
// rectangles than there are cells.
ChannelStateView* ChannelDynamicalView::cellAt(int position) const {
    if (position < 0 || position >= int(cells_.size())) return nullptr;
    return cells_[size_t(position)].get();
}

GridShape ChannelDynamicalView::pageShape() const {
    const kit::Screen& screen = kit::Screen::main();
    return gridPageShape(cut16(), channelSwitchType_, curSwitchType_, screen.idiom(), screen.orientation());
}

std::vector<kit::Rect> ChannelDynamicalView::chSwitchFrameRects() const {
    return gridCellRects(pageShape(), arrangeRatio_, bounds().size);
}

void ChannelDynamicalView::placeCell(ChannelStateView& cell, const kit::Rect& rect) {
    // The enlarged cell ignores its rectangle, so a layout during single view does not shrink it
    // back. Its gestures are the reverse of a grid cell's: double tap to leave, no single tap.
    if (&cell == singleChannelStateView_) {
        cell.setFrame(bounds());
        bringSubviewToFront(&cell);
        cell.changeTapEnable(false);
        cell.changeDoubleTapEnable(true);
        return;
    }
    cell.setFrame(rect);
    cell.switchContentsGravity(cellGravity());
    cell.changeTapEnable(true);
    cell.changeDoubleTapEnable(false);
}

kit::ContentMode ChannelDynamicalView::cellGravity() const {
    // A picture keeps its shape (bars where it does not fill its cell) unless the user chose to fill.
    return arrangeRatio_ == 1 ? kit::ContentMode::ScaleToFill : kit::ContentMode::ScaleAspectFit;
}

// Outside 16-cut mode, cell k simply takes rectangle k. In 16-cut mode the cells are laid side by
// side over several pages, and the scroll range and offset are rebuilt from switchPageIndex_,
// which must therefore be current before the call.
void ChannelDynamicalView::layoutChannelStateViews() {
    const std::vector<kit::Rect> rects = chSwitchFrameRects();
    if (!cut16()) {
        for (size_t k = 0; k < rects.size(); ++k)
            if (ChannelStateView* cell = cellAt(int(k))) placeCell(*cell, rects[k]);
        return;
    }
    // Everything is hidden first and only cells that receive a place are shown again, so cells
    // from a larger earlier arrangement do not linger.
    for (auto& cell : cells_) cell->setHidden(true);
    const CutPaging paging = cutPaging(curSwitchType_, deviceCHCount_);
    // With one enlarged cell and nothing else attached there is nowhere to scroll to.
    scrollEnabled = paging.scrolling && !(channelSwitchState_ == 1 && attachedChannelStateViews_.size() <= 1);
    const double W = bounds().width();
    setContentSize({paging.pages * W, bounds().height()});
    setContentOffset({switchPageIndex_ * W, 0});
    // A type without a per-page count uses the number of rectangles.
    const int perPage = cutCellsPerPage(curSwitchType_) ? cutCellsPerPage(curSwitchType_) : int(rects.size());
    for (int p = 0; p < paging.pages; ++p)
        for (size_t k = 0; k < rects.size(); ++k) {
            // With 4 cells per page, page 1 and k = 2 give position 6, drawn one view width to the
            // right.
            ChannelStateView* cell = cellAt(p * perPage + int(k));
            if (!cell) continue;
            cell->setHidden(false);
            placeCell(*cell, rects[k].offsetBy(p * W, 0));
        }
}

void ChannelDynamicalView::layoutSubviews() {
    kit::ScrollView::layoutSubviews();
    // A layout pass now would fight the running animation, pull cells about under the swiper, or
    // reset the offset of a moving page. The code that ends an animation, a swipe view or a page
    // scroll updates the state itself.
    if (switchAnimated_ || swiper_ || (cut16() && cutScrolling_)) return;
    layoutChannelStateViews();
}

// In the grid the ratio also affects the cell rectangles, so a full layout is needed. In single
// view just the picture scaling changes, and the enlarged cell is then taken through both halves
// of a rotation. Values other than 0 and 1 are ignored.
void ChannelDynamicalView::switchToArrangeRatio(int ratio) {
    if (ratio != 0 && ratio != 1) return;
    arrangeRatio_ = ratio;
    if (channelSwitchState_ != 1) return layoutChannelStateViews();
    for (auto& [channel, cell] : attachedChannelStateViews_)
        cell->switchContentsGravity(ratio == 1 ? kit::ContentMode::ScaleToFill : kit::ContentMode::ScaleAspectFit);
    if (singleChannelStateView_) {
        singleChannelStateView_->handleRotate(false);
        singleChannelStateView_->handleRotate(true);
    }
}

// Sets the arrangement without laying it out; the new type or page shows at the next layout. A new
// type starts at page 0 unless an initial page is given, while repeating the current type steps to
// the next page.
void ChannelDynamicalView::setSwitchType(int type, bool initialFlag, int page) {
    // Here `page` is a channel number, not a page: the cell showing that channel is tapped.
    if (type == 1 && initialFlag) {
        for (auto& [channel, cell] : attachedChannelStateViews_)
            if (cell->chNum() == page) cell->tapChannelStateView();
        return;
    }
    if (type != curSwitchType_) {
        curSwitchType_ = type;
        switchPageIndex_ = initialFlag && page >= 0 ? page : 0;
        return;
    }
    if (cutCellsPerPage(type) == 0) return;
    if (initialFlag) {
        switchPageIndex_ = page < 0 ? 0 : page;
        return;
    }
    if (channelSwitchState_ != 0) return;
    const int pages = cutPaging(type, deviceCHCount_).pages;
    // With 4 pages, page 2 moves to 3, and 3 wraps to 0.
    switchPageIndex_ = switchPageIndex_ + 1 >= pages ? 0 : switchPageIndex_ + 1;
}

void ChannelDynamicalView::handleRotate(bool after) {
    if (channelSwitchState_ == 1 && singleChannelStateView_) singleChannelStateView_->handleRotate(after);
}

void ChannelDynamicalView::didEndPaging() {
    cutScrolling_ = false;
    // A width of 320 and an offset of 640 give page 2. The index must be stored before the layout,
    // which sets the offset from it, and before displayCHStrVal, which lists that page. The width
    // test avoids a division by zero.
    if (bounds().width() > 0) switchPageIndex_ = int(contentOffset().x / bounds().width());
    layoutChannelStateViews();
    PlaybackWidgetHost* host = playbackWidgetHost();
    if (!delegate_ || !host || !host->isRTSPPlayback()) return;
    if (auto channels = displayCHStrVal(nullptr)) delegate_->channelDynamicalViewDidSwitchChStrVal(*this, *channels);
}

// Channels count from 1 and chTitles from 0. A channel outside the list and one with an empty
// title both give nullopt.
std::optional<std::string> ChannelDynamicalView::chStringFromChNum(int ch) {
    if (ch < 1 || ch > int(chTitles.size()) || chTitles[size_t(ch - 1)].empty()) return std::nullopt;
    return chTitles[size_t(ch - 1)];
}

void ChannelDynamicalView::setAudioSelection(bool audioCmd, ChannelAudioSelectView* button) {
    // Must be set before the selection, which reads the flag to compute the value it reports.
    audioCmd_ = audioCmd;
    setSelectedChannelAudioSelectView(button);
}

// ---- channels ----

std::vector<ChannelStateView*> ChannelDynamicalView::gridCells() const {
    const int n = cut16() ? deviceCHCount_ : switchTypeShape(channelSwitchType_).cells();
    std::vector<ChannelStateView*> cells;
    for (int i = 0; i < n; ++i)
        if (ChannelStateView* cell = cellAt(i)) cells.push_back(cell);
    return cells;
}

bool ChannelDynamicalView::isAttached(const ChannelStateView* cell) const {
    for (const auto& [channel, attached] : attachedChannelStateViews_)
        if (attached == cell) return true;
    return false;
}

// Compares whole parts, so channel 1 is not found in "11,12", nor in "01". A missing list contains
// nothing, and empty parts are skipped.
bool ChannelDynamicalView::channelInStr(const std::optional<std::string>& text, int ch) {
    if (!text) return false;
    size_t start = 0;
    while (start <= text->size()) {
        // The last part has no comma; clamping to the text's size makes the next start exceed it
        // and ends the loop.
        const size_t comma = std::min(text->find(',', start), text->size());
        const std::string part = text->substr(start, comma - start);
        if (!part.empty() && std::to_string(ch) == part) return true;
        start = comma + 1;
    }
    return false;
}

void ChannelDynamicalView::addCHNum(int ch, ChannelStateView* cell, bool animated) {
    if (ch < 1 || !cell) return;
    // In a type-1 grid the cell is numbered 1 whatever the channel, while the map below keeps the
    // real number as its key. Lookups by channel must therefore go through the map.
    cell->attachCHNum(channelSwitchType_ == 1 ? 1 : ch, animated);
    if (channelSwitchType_ == 1 || channelSwitchState_ == 1) {
        cell->startZoomView();
        if (channelSwitchState_ == 1 && arrangeRatio_ == 0) cell->switchContentsGravity(kit::ContentMode::ScaleAspectFit);
    } else {
        cell->switchContentsGravity(cellGravity());
    }
    attachedChannelStateViews_[std::to_string(ch)] = cell;
    if (swiper_) swiper_->scrollEnabled(true);
}

void ChannelDynamicalView::addCHNums(const std::vector<int>& channels, bool animated) {
    const std::vector<ChannelStateView*> free = availableChannelStateViews();
    // All or nothing: with fewer free cells than channels, none is added. A channel of 0 or less
    // is skipped, though its free cell is then left empty.
    if (free.size() < channels.size()) return;
    for (size_t i = 0; i < channels.size(); ++i)
        if (channels[i] > 0) addCHNum(channels[i], free[i], animated);
}

void ChannelDynamicalView::removeCHInChannelStateView(ChannelStateView* cell, bool animated) {
    if (!cell || cell->chNum() == 0) return;
    // By the cell, not by its number: a type-1 grid stores the real channel but shows it as 1.
    std::erase_if(attachedChannelStateViews_, [cell](const auto& entry) { return entry.second == cell; });
    cell->detachCHAnimated(animated);
}

void ChannelDynamicalView::removeCHInChannelStateViews(const std::vector<ChannelStateView*>& cells, bool animated) {
    for (ChannelStateView* cell : cells) removeCHInChannelStateView(cell, animated);
}

void ChannelDynamicalView::removeAllCHNumsAnimated(bool animated) { removeCHInChannelStateViews(gridCells(), animated); }

std::vector<int> ChannelDynamicalView::removeDeleteSelectedCHs() {
    std::vector<int> removed;
    // gridCells() returns its own list, so removing entries from the map inside the loop does not
    // disturb the iteration.
    for (ChannelStateView* cell : gridCells())
        if (isAttached(cell) && cell->channelFrontStateView().channelSubView().selected()) {
            // The number is read while the cell still holds its channel.
            removed.push_back(cell->chNum());
            removeCHInChannelStateView(cell, true);
        }
    return removed;
}

// A channel number of 0 marks a free cell; the result keeps grid order, so channels fill the grid
// from the front.
std::vector<ChannelStateView*> ChannelDynamicalView::availableChannelStateViews() const {
    std::vector<ChannelStateView*> free;
    for (ChannelStateView* cell : gridCells())
        if (cell->chNum() == 0) free.push_back(cell);
    return free;
}

ChannelStateView* ChannelDynamicalView::channelStateViewFromChNum(int ch) const {
    if (ch <= 0) return nullptr;
    auto it = attachedChannelStateViews_.find(std::to_string(ch));
    return it == attachedChannelStateViews_.end() ? nullptr : it->second;
}

int ChannelDynamicalView::indexOfChannelStateView(const ChannelStateView* cell) const {
    const std::vector<ChannelStateView*> cells = gridCells();
    auto it = std::find(cells.begin(), cells.end(), cell);
    return it == cells.end() ? -1 : int(it - cells.begin());
}

void ChannelDynamicalView::setContents(kit::Image picture, int ch) {
    if (picture.isNull() || ch < 1) return;
    if (ChannelStateView* cell = channelStateViewFromChNum(ch)) cell->setContents(std::move(picture));
}

void ChannelDynamicalView::clearAllContents() {
    // Goes to the cells directly, because the grid's own setContents ignores a null picture.
    for (auto& [channel, cell] : attachedChannelStateViews_) cell->setContents({});
}

std::optional<std::string> ChannelDynamicalView::attachCHStrVal() const {
    std::vector<int> channels;
    const bool cut = cut16();
    for (const auto& [channel, cell] : attachedChannelStateViews_)
        if (!cut || !cell->isHidden()) channels.push_back(cell->chNum());
    if (channels.empty()) return std::nullopt;
    // The map's keys are text, where "10" sorts before "2", so the numbers are sorted as integers.
    std::sort(channels.begin(), channels.end());
    return joinChannels(channels);
}

std::optional<std::string> ChannelDynamicalView::displayCHStrVal(const ChannelStateView* excluded) const {
    const int per = cutCellsPerPage(curSwitchType_);
    // With 4 cells per page, page 2 covers positions 8 to 11. A type without a per-page count
    // covers the first 16 positions. Channels are listed by position, not by number.
    const int first = per ? switchPageIndex_ * per : 0, count = per ? per : 16;
    std::vector<int> channels;
    for (int position = first; position < first + count; ++position) {
        const ChannelStateView* cell = cellAt(position);
        if (!cell || cell == excluded || cell->chNum() < 1 || cell->chNum() > 64) continue;
        channels.push_back(cell->chNum());
    }
    if (channels.empty()) return std::nullopt;
    return joinChannels(channels);
}

// ---- single view and modes ----

void ChannelDynamicalView::tapChannelStateView(ChannelStateView& cell) {
    if (channelSwitchState_ == 0 && channelSwitchType_ != 1) switchChannelStateView(&cell, true);
}

void ChannelDynamicalView::doubleTapChannelStateView(ChannelStateView& cell) {
    if (channelSwitchState_ != 1) return;
    // The delegate hears of the mode before the grid starts to change back.
    if (cut16() && delegate_) delegate_->channelDynamicalViewDidSwitchCutMode(*this, curSwitchType_);
    switchFullCutFromChannelStateView(&cell, true);
}

// Moves the sound selection to the cell now in single view. If its channel has no audio, the
// remembered button is cleared, so a later turnAudio does nothing.
void ChannelDynamicalView::audioFollow(ChannelStateView* cell) {
    if (channelInStr(supportAudioChStrVal_, cell->chNum())) {
        ChannelAudioSelectView& speaker = speakerOf(*cell);
        speaker.setSelected(true);
        speaker.setValueFrontToBack(false);
    } else {
        selectedAudioSelectView_ = nullptr;
    }
}

void ChannelDynamicalView::enterSingle(ChannelStateView* cell) {
    // State and cell must be set before startFiniteScrollView, which returns without an enlarged
    // cell and ends in switchToArrangeRatio, where state 1 selects the single-view branch.
    channelSwitchState_ = 1;
    singleChannelStateView_ = cell;
    cell->changeTapEnable(false);
    cell->changeDoubleTapEnable(true);
    audioFollow(cell);
    cell->startZoomView();
    if (attachedChannelStateViewCnt() < 2)
        cell->switchContentsGravity(arrangeRatio_ == 1 ? kit::ContentMode::ScaleToFill : kit::ContentMode::ScaleAspectFit);
    else
        startFiniteScrollView();
}

void ChannelDynamicalView::switchChannelStateView(ChannelStateView* cell, bool animated) {
    if (!cell) return;
    const int per = cutCellsPerPage(curSwitchType_);
    if (animated && cut16()) {
        scrollEnabled = false;
        // The enlargement plays at offset 0. When it starts from another page, the cells of page 0
        // are hidden so they do not appear behind the growing cell.
        if (switchPageIndex_ != 0 && per)
            for (int position = 0; position < per; ++position)
                if (ChannelStateView* pageZero = cellAt(position)) pageZero->setHidden(true);
        switchPageIndex_ = 0;
        setContentOffset({0, 0});
    }
    auto toFront = [this, cell] {
        bringSubviewToFront(cell);
        cell->setFrame(bounds());
    };
    const std::string channel = std::to_string(cell->chNum());
    if (!animated) {
        toFront();
        enterSingle(cell);
        if (delegate_) delegate_->channelDynamicalViewDidSwitchChStrVal(*this, channel);
        return;
    }
    // Keeps layoutSubviews from putting the cell back in its grid place while it grows, since
    // singleChannelStateView_ is not set until the animation ends.
    switchAnimated_ = true;
    std::weak_ptr<kit::View> weak = weak_from_this();
    kit::animate(kSwitchDuration, toFront, [this, weak, cell, channel](bool) {
        // The grid may be gone when the animation ends, so this test has to come before any member
        // is touched. `cell` is owned by the grid and lives as long as it does.
        if (!weak.lock()) return;
        // Single view is entered before the flag is cleared, so the next layout already treats
        // this cell as the enlarged one.
        enterSingle(cell);
        switchAnimated_ = false;
        if (delegate_) delegate_->channelDynamicalViewDidSwitchChStrVal(*this, channel);
    });
}

// During RTSP playback the current page's channels are reported; otherwise, or if that page has
// none, the attached ones. With no channels at all the delegate is not called.
void ChannelDynamicalView::reportDisplayedChannels() {
    if (!delegate_) return;
    PlaybackWidgetHost* host = playbackWidgetHost();
    std::optional<std::string> channels;
    if (host && host->isRTSPPlayback()) channels = displayCHStrVal(nullptr);
    if (!channels) channels = attachCHStrVal();
    if (channels) delegate_->channelDynamicalViewDidSwitchChStrVal(*this, *channels);
}

void ChannelDynamicalView::switchFullCutFromChannelStateView(ChannelStateView* cell, bool animated) {
    if (cut16() && cell) {
        const int per = cutCellsPerPage(curSwitchType_);
        // Returns to the page that holds the cell: position 6 with 4 cells per page is page 1.
        switchPageIndex_ = per ? (cell->tag() - kCellTagBase) / per : 0;
    }
    if (!animated) {
        forceLayoutChannelStateViews();
        if (cell) cell->stopZoomView();
        return reportDisplayedChannels();
    }
    switchAnimated_ = true;
    // Must precede the reset of singleChannelStateView_, without which stopFiniteScrollView
    // returns at once. Its layout still gives the cell the full bounds, so the animation below
    // shrinks it from there into its grid place.
    stopFiniteScrollView();
    if (cell) cell->stopZoomView();
    singleChannelStateView_ = nullptr;
    std::weak_ptr<kit::View> weak = weak_from_this();
    kit::animate(kSwitchDuration, [this] { layoutChannelStateViews(); }, [this, weak](bool) {
        if (!weak.lock()) return;
        // The state stays 1 until the animation ends, so tapChannelStateView ignores taps in the
        // meantime.
        channelSwitchState_ = 0;
        switchAnimated_ = false;
        reportDisplayedChannels();
    });
}

void ChannelDynamicalView::switchFullCut() {
    // In 16-cut mode this runs even without an enlarged cell, and then lays out the grid again and
    // reports its channels.
    if (cut16() || singleChannelStateView_) switchFullCutFromChannelStateView(singleChannelStateView_, true);
}

// The immediate way back to the grid. The swiper is stopped while the enlarged cell is still
// known; only then is the cell forgotten, so that the layout gives it an ordinary place.
void ChannelDynamicalView::forceLayoutChannelStateViews() {
    stopFiniteScrollView();
    if (singleChannelStateView_) singleChannelStateView_->stopZoomView();
    singleChannelStateView_ = nullptr;
    layoutChannelStateViews();
    channelSwitchState_ = 0;
}

std::vector<ChannelStateView*> ChannelDynamicalView::attachedSortedByTag() const {
    std::vector<ChannelStateView*> cells;
    for (const auto& [channel, cell] : attachedChannelStateViews_) cells.push_back(cell);
    std::sort(cells.begin(), cells.end(), [](auto* a, auto* b) { return a->tag() < b->tag(); });
    return cells;
}

// Puts the attached cells on swiper pages in grid order, beginning with the enlarged one. Does
// nothing if a swiper already runs or no cell is enlarged.
void ChannelDynamicalView::startFiniteScrollView() {
    if (swiper_ || !singleChannelStateView_) return;
    // viewAtIndex appends to pages_ while the swiper asks for its views, so the list must start
    // empty.
    pages_.clear();
    if (!swiperPartner_) swiperPartner_ = std::make_unique<Swiper>(this);
    swiper_ = FiniteScrollView::create(bounds(), 1, true, swiperPartner_.get(), swiperPartner_.get(), 0, true);
    swiper_->setBackgroundColor(kit::Color::black());
    swiper_->setAutoresizingMask(kit::FlexibleSize);
    addSubview(swiper_);
    const std::vector<ChannelStateView*> cells = attachedSortedByTag();
    const int n = int(cells.size());
    // Cells are moved only if the swiper has made exactly one page per cell; otherwise they stay
    // in the grid.
    if (n > 0 && n == int(pages_.size())) {
        auto at = std::find(cells.begin(), cells.end(), singleChannelStateView_);
        if (at != cells.end()) {
            const int h = int(at - cells.begin());
            // With 4 cells and the enlarged one at index 2, pages 0 to 3 receive cells 2, 3, 0, 1.
            // Two pages do not wrap, so they keep grid order and the swiper scrolls to page 1 if
            // the second cell is enlarged.
            int offset = h;
            if (n == 2 && h >= 1) {
                swiper_->scrollToItemIndex(h, false);
                offset = 0;
            }
            for (int i = 0; i < n; ++i) {
                ChannelStateView* cell = cells[size_t((offset + i) % n)];
                // switchChannelStateView may have hidden this cell when it cleared page 0.
                cell->setHidden(false);
                pages_[size_t(i)]->addSubview(std::static_pointer_cast<ChannelStateView>(cell->shared_from_this()));
                cell->setFrame({{}, bounds().size});
                cell->startZoomView();
            }
        }
    }
    switchToArrangeRatio(arrangeRatio_);
}

void ChannelDynamicalView::stopFiniteScrollView() {
    if (!swiper_ || !singleChannelStateView_) return;
    // Cells go back to the grid before the swiper is removed; left on its pages they would vanish
    // with it. The enlarged cell keeps its zoom here, and callers stop that themselves.
    for (auto& [channel, cell] : attachedChannelStateViews_) {
        if (cell != singleChannelStateView_) cell->stopZoomView();
        if (cell->superview() != this) addSubview(std::static_pointer_cast<ChannelStateView>(cell->shared_from_this()));
    }
    if (singleChannelStateView_->superview() != this)
        addSubview(std::static_pointer_cast<ChannelStateView>(singleChannelStateView_->shared_from_this()));
    // Called directly because layoutSubviews skips its work while swiper_ exists. The grid is thus
    // in place before the swiper disappears.
    layoutChannelStateViews();
    swiper_->removeFromSuperview();
    swiper_.reset();
    pages_.clear();
}

void ChannelDynamicalView::didEndSwipe() {
    if (!swiper_) return;
    kit::View* page = swiper_->currItemView();
    if (!page || page->subviews().empty()) return;
    auto* cell = dynamic_cast<ChannelStateView*>(page->subviews().front().get());
    // A swipe that settles back on the same cell changes nothing and is not reported.
    if (!cell || cell == singleChannelStateView_) return;
    singleChannelStateView_ = cell;
    cell->changeTapEnable(false);
    cell->changeDoubleTapEnable(true);
    audioFollow(cell);
    if (delegate_) delegate_->channelDynamicalViewDidSwitchChStrVal(*this, std::to_string(cell->chNum()));
}

// Puts the grid in one of the modes 0 to 5 and stops swiping until
// disableAttachedChannelStateViewsMode. Cells without a channel get state 5 whatever the mode;
// mode 3 becomes 4 for channels without audio.
void ChannelDynamicalView::enableAttachedChannelStateViewsMode(int mode) {
    if (mode < 0 || mode > 5) return;
    for (ChannelStateView* cell : gridCells()) {
        if (!isAttached(cell))
            cell->updateCHState(5);
        else if (mode == 3)
            cell->updateCHState(channelInStr(supportAudioChStrVal_, cell->chNum()) ? 3 : 4);
        else
            cell->updateCHState(mode);
    }
    if (swiper_) swiper_->scrollEnabled(false);
}

// The mode argument is ignored: attached cells return to state 1 and empty ones to 0. Swiping
// resumes only if the enlarged cell really ended up in state 1.
void ChannelDynamicalView::disableAttachedChannelStateViewsMode(int) {
    for (ChannelStateView* cell : gridCells()) cell->updateCHState(isAttached(cell) ? 1 : 0);
    if (swiper_) swiper_->scrollEnabled(singleChannelStateView_ && singleChannelStateView_->chState() == 1);
}

void ChannelDynamicalView::showAllAudioViews(bool show) {
    for (auto& [channel, cell] : attachedChannelStateViews_) show ? cell->showAudioView() : cell->hideAudioView();
}

void ChannelDynamicalView::channelStateViewDidClickChannelAddView(ChannelStateView& cell, kit::View& button) {
    if (delegate_) delegate_->channelDynamicalViewDidClickChannelAddView(*this, cell, button);
}

void ChannelDynamicalView::channelStateViewDidClickChannelDeleteView(ChannelStateView& cell, kit::View& button) {
    if (delegate_) delegate_->channelDynamicalViewDidClickChannelDeleteView(*this, cell, button);
}

// ---- audio ----

void ChannelDynamicalView::setSelectedChannelAudioSelectView(ChannelAudioSelectView* button) {
    if (!button || attachedChannelStateViews_.empty()) return;
    selectedAudioSelectView_ = button;
    for (auto& [channel, cell] : attachedChannelStateViews_) {
        if (!channelInStr(supportAudioChStrVal_, cell->chNum())) continue;
        ChannelAudioSelectView& speaker = speakerOf(*cell);
        if (&speaker != button) {
            speaker.setSelected(false);
            cell->resetAudioView();
            continue;
        }
        button->selected() ? cell->setAudioView() : cell->resetAudioView();
        if (!delegate_) continue;
        PlaybackWidgetHost* host = playbackWidgetHost();
        // For channel 3, RTSP playback with audioCmd_ false reports 259, other cases 3, and a
        // deselected button 0. The flag is set again right after use, so a false passed to
        // setAudioSelection affects one report.
        int value = host && host->isRTSPPlayback() && !audioCmd_ ? 256 : 0;
        audioCmd_ = true;
        value = button->selected() ? value + cell->chNum() : 0;
        delegate_->channelDynamicalViewDidSwitchAudioChNum(*this, value);
    }
}

// Switches the remembered button without calling the delegate from here. The audio view is updated
// just for an enlarged cell; in the grid only the button changes.
void ChannelDynamicalView::turnAudio(bool on) {
    if (!selectedAudioSelectView_) return;
    selectedAudioSelectView_->setSelected(on);
    selectedAudioSelectView_->setValueFrontToBack(true);
    if (singleChannelStateView_) on ? singleChannelStateView_->setAudioView() : singleChannelStateView_->resetAudioView();
}
