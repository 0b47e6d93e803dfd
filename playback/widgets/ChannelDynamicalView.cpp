#include "playback/widgets/ChannelDynamicalView.h"

#include "compat/Log.h"
#include "playback/widgets/WidgetHost.h"

// The grid's own paging: it notes when the user drags or the pages glide, and lays the cells out
// for the page it comes to rest on.
class ChannelDynamicalView::PageScroll : public kit::ScrollViewDelegate {
public:
    explicit PageScroll(ChannelDynamicalView* grid) : grid_(grid) {}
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
    if (!delegate || chSwitchType < 1 || chSwitchType > 9) return nullptr;
    auto grid = kit::make<ChannelDynamicalView>(frame, delegate, videoCHCount, chSwitchType);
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
    if (delegate_) supportAudioChStrVal_ = delegate_->supportAudioChStrValForChannelDynamicalView(*this);
    scrollEnabled = false;
    pagingEnabled = true;
    initChannelStateViews();
}

ChannelDynamicalView::~ChannelDynamicalView() {
    vm_log("ChannelDynamicalView -- dealloc");
    setDelegate({});
}

bool ChannelDynamicalView::cut16() const {
    PlaybackWidgetHost* host = playbackWidgetHost();
    return host && host->is16CutMode();
}

void ChannelDynamicalView::initChannelStateViews() {
    const int count = channelGridCellCount(cut16(), channelSwitchType_, deviceCHCount_);
    for (int i = 0; i < count; ++i) {
        setBounds({0, 0, kCellMakeWidth, kCellMakeHeight});
        auto cell = ChannelStateView::create(bounds(), this, i < deviceCHCount_);
        cell->channelDynamicalView = this;
        cell->setTag(kCellTagBase + i);
        cells_.push_back(cell);
        addSubview(cell);
    }
    layoutChannelStateViews();
}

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
    if (&cell == singleChannelStateView_) {
        cell.setFrame(bounds());
        bringSubviewToFront(&cell);
        cell.changeTapEnable(false);
        cell.changeDoubleTapEnable(true);
        return;
    }
    cell.setFrame(rect);
    cell.switchContentsGravity(kit::ContentMode::ScaleToFill);
    cell.changeTapEnable(true);
    cell.changeDoubleTapEnable(false);
}

void ChannelDynamicalView::layoutChannelStateViews() {
    const std::vector<kit::Rect> rects = chSwitchFrameRects();
    if (!cut16()) {
        for (size_t k = 0; k < rects.size(); ++k)
            if (ChannelStateView* cell = cellAt(int(k))) placeCell(*cell, rects[k]);
        return;
    }
    for (auto& cell : cells_) cell->setHidden(true);
    const CutPaging paging = cutPaging(curSwitchType_, deviceCHCount_);
    scrollEnabled = paging.scrolling && !(channelSwitchState_ == 1 && attachedChannelStateViews_.size() <= 1);
    const double W = bounds().width();
    setContentSize({paging.pages * W, bounds().height()});
    setContentOffset({switchPageIndex_ * W, 0});
    const int perPage = cutCellsPerPage(curSwitchType_) ? cutCellsPerPage(curSwitchType_) : int(rects.size());
    for (int p = 0; p < paging.pages; ++p)
        for (size_t k = 0; k < rects.size(); ++k) {
            ChannelStateView* cell = cellAt(p * perPage + int(k));
            if (!cell) continue;
            cell->setHidden(false);
            placeCell(*cell, rects[k].offsetBy(p * W, 0));
        }
}

void ChannelDynamicalView::layoutSubviews() {
    kit::ScrollView::layoutSubviews();
    if (switchAnimated_ || (cut16() && cutScrolling_)) return;
    layoutChannelStateViews();
}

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

void ChannelDynamicalView::setSwitchType(int type, bool initialFlag, int page) {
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
    switchPageIndex_ = switchPageIndex_ + 1 >= pages ? 0 : switchPageIndex_ + 1;
}

void ChannelDynamicalView::handleRotate(bool after) {
    if (channelSwitchState_ == 1 && singleChannelStateView_) singleChannelStateView_->handleRotate(after);
}

void ChannelDynamicalView::didEndPaging() {
    cutScrolling_ = false;
    if (bounds().width() > 0) switchPageIndex_ = int(contentOffset().x / bounds().width());
    layoutChannelStateViews();
}

std::optional<std::string> ChannelDynamicalView::chStringFromChNum(int ch) {
    if (ch < 1 || ch > int(chTitles.size()) || chTitles[size_t(ch - 1)].empty()) return std::nullopt;
    return chTitles[size_t(ch - 1)];
}

void ChannelDynamicalView::setAudioSelection(bool audioCmd, ChannelAudioSelectView* button) {
    audioCmd_ = audioCmd;
    selectedAudioSelectView_ = button;
}
