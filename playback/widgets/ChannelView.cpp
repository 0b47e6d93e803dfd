/*
 * Shows one channel's picture with its caption, video-loss layer and zoom scroller, and lays out a
 * set of subviews as pages of a split grid. In the tile, setContents records the picture's pixel
 * size and derives a rectangle from it; the zoom methods size the scroller's content from that
 * rectangle, so it has to be current before they run. The split container places its subviews from
 * the split type and page index, while a touch enlarges one of them by setting frames and alphas
 * directly, under a flag that holds off layout until the animation ends.
 */
#include "playback/widgets/ChannelView.h"

#include <chrono>

#include "kit/Animation.h"
#include "kit/Screen.h"
#include "kit/Text.h"
#include "playback/widgets/ChannelStateView.h"
#include "playback/widgets/WidgetHost.h"

namespace {
constexpr unsigned kFlexibleAll = kit::FlexibleSize | kit::FlexibleMargins;
constexpr float kCaptionMaxFontSize = 15;
const char* const kCaptionFont = "Arial-BoldMT";
}  // namespace

// The zoom scroller's delegate: the tile itself, which owns both.
class ChannelView::ZoomDelegate : public kit::ScrollViewDelegate {
public:
    explicit ZoomDelegate(ChannelView* tile) : tile_(tile) {}
    kit::View* viewForZooming(kit::ScrollView&) override { return tile_->zoomContentView_.get(); }
    void scrollViewDidEndZooming(kit::ScrollView&, kit::View* view, double scale) override {
        // Centred first, so the delegate is told once the content has its final frame.
        tile_->centerZoomContentView();
        if (tile_->delegate) tile_->delegate->channelViewDidEndZooming(*tile_, view, scale);
    }

private:
    ChannelView* tile_;
};

ChannelView::ChannelView(const kit::Rect& frame) : kit::View(frame) {
    vlossLayer_ = kit::make<kit::View>(getVLossOsdLayerFrame());
    // Without this the layer, which layoutSubviews keeps in front, would catch touches meant for
    // the tile or the scroller.
    vlossLayer_->setUserInteractionEnabled(false);
    addSubview(vlossLayer_);
    chOsdLayer_ = kit::make<kit::Label>();
    chOsdLayer_->setTextAlignment(kit::TextAlignment::Left);
    addSubview(chOsdLayer_);
    setBorder(1, kit::Color::lightGray());
    setClipsToBounds(true);
    setContentsGravity(kit::ContentMode::ScaleToFill);
    setBackgroundColor(kit::Color::black().withAlpha(0.5));
    setAutoresizingMask(kFlexibleAll);

    const kit::Rect inside{{}, bounds().size};
    zoomView_ = kit::make<kit::ScrollView>(inside);
    zoomView_->setHidden(true);
    zoomDelegate_ = std::make_shared<ZoomDelegate>(this);
    zoomView_->setDelegate(zoomDelegate_);
    // Only a starting value: startZoomView puts in the size of the picture's rectangle before it
    // unhides the scroller.
    zoomView_->setContentSize({1024, 768});
    zoomView_->showsHorizontalScrollIndicator = zoomView_->showsVerticalScrollIndicator = false;
    zoomView_->setAutoresizingMask(kit::FlexibleSize);
    zoomView_->setBorder(0.5, kit::Color::lightGray());
    zoomView_->setBackgroundColor(kit::Color::black());
    zoomContentView_ = kit::make<kit::View>(inside);
    zoomContentView_->setAutoresizingMask(kit::FlexibleSize);
    zoomContentView_->setClipsToBounds(true);
    zoomContentView_->setContentsGravity(kit::ContentMode::ScaleToFill);
    zoomContentView_->setBackgroundColor(kit::Color::black());
    zoomView_->addSubview(zoomContentView_);
    addSubview(zoomView_);
    // Added last but sent to the back, so the caption and the loss layer stay above the zoomed
    // picture.
    sendSubviewToBack(zoomView_.get());
}

// The zoom delegate holds a raw pointer to this tile, so the scroller must let go of it before the
// tile is gone.
ChannelView::~ChannelView() { zoomView_->setDelegate({}); }

void ChannelView::setContents(kit::Image picture) {
    const int w = picture.pixelWidth(), h = picture.pixelHeight();
    // Pictures of an unchanged pixel size skip the geometry work. switchContentsGravity zeroes the
    // stored size to force this branch.
    if (w != layerContentWidth_ || h != layerContentHeight_) {
        layerContentWidth_ = w;
        layerContentHeight_ = h;
        layerContentRect_ = getContentsRectFrame();
        // startZoomView returns at once while mediaType_ is 1, so it is cleared first; the restart
        // then takes the new rectangle and maximum scale.
        if (mediaType_ == 1) {
            mediaType_ = 0;
            startZoomView();
        }
    }
    // While zoomed, the scroller and the tile both get the picture, so the tile is up to date when
    // stopZoomView hides the scroller. This has to come before the move below.
    if (mediaType_ == 1) setZoomContents(picture);
    // The qualified call reaches the base class; an unqualified one would call this method again.
    kit::View::setContents(std::move(picture));
}

void ChannelView::setZoomContents(const kit::Image& picture) {
    // The content view is framed to the picture's rectangle, so the picture has to fill it; Center
    // would draw it at its own size.
    if (zoomContentView_->contentsGravity() == kit::ContentMode::Center)
        zoomContentView_->setContentsGravity(kit::ContentMode::ScaleToFill);
    zoomContentView_->setContents(picture);
    // A null picture hides the content view and leaves the scroller's black background.
    zoomContentView_->setHidden(picture.isNull());
}

kit::Rect ChannelView::getContentsRectFrame() const {
    return channelContentsRect(contentsGravity(), bounds().size, layerContentWidth_, layerContentHeight_);
}

void ChannelView::switchContentsGravity(kit::ContentMode gravity) {
    if (contentsGravity() == gravity) return;
    // A size of zero matches no real picture, so the next setContents recomputes the rectangle
    // under the new gravity.
    layerContentWidth_ = layerContentHeight_ = 0;
    setContentsGravity(gravity);
}

void ChannelView::startZoomView() {
    // A repeated call changes nothing. Code that needs fresh geometry sets mediaType_ to 0 before
    // calling.
    if (mediaType_ == 1) return;
    const kit::Size rect = layerContentRect_.size;
    zoomView_->maximumZoomScale = zoomMaximumScale(layerContentWidth_, layerContentHeight_, rect);
    zoomView_->setContentSize(rect);
    const kit::Rect b = zoomView_->bounds();
    // Centres the rectangle in the scroller: with bounds of 400x300 and a rectangle of 400x225,
    // the origin is (0, 37.5).
    zoomContentView_->setFrame({(b.width() - rect.width) / 2, (b.height() - rect.height) / 2, rect.width, rect.height});
    zoomView_->setHidden(false);
    mediaType_ = 1;
}

void ChannelView::stopZoomView() {
    if (mediaType_ != 1) return;
    // The scale goes back to 1 before the frame is set, so that no zoom is left over in the
    // geometry.
    zoomView_->setZoomScale(1);
    zoomContentView_->setFrame(zoomView_->bounds());
    zoomContentView_->setContents({});
    zoomView_->setHidden(true);
    mediaType_ = 0;
}

void ChannelView::centerZoomContentView() {
    kit::Size size = zoomContentView_->frame().size;
    const double scale = zoomView_->zoomScale();
    // At these two scales the size comes from the picture's rectangle, not from the frame the
    // zooming left behind.
    if (scale == 1 || scale == double(kNoMagnifyZoomScale)) size = layerContentRect_.size;
    const kit::Size b = zoomView_->bounds().size;
    // Each axis is handled alone: content of 600x200 in bounds of 400x300 goes to (0, 50). An axis
    // larger than the scroller starts at 0, since a negative origin would put part of it out of
    // scrolling reach.
    zoomContentView_->setFrame({size.width < b.width ? (b.width - size.width) / 2 : 0,
                                size.height < b.height ? (b.height - size.height) / 2 : 0, size.width, size.height});
    if (zoomView_->maximumZoomScale == double(kNoMagnifyZoomScale)) zoomView_->setContentSize(layerContentRect_.size);
}

// Works as a pair around a rotation or fill-mode change: the first call keeps the zoomed picture,
// the second feeds it back through setContents. If switchContentsGravity ran in between, the
// stored size is zero and that call rebuilds the zoom geometry without waiting for a new picture.
void ChannelView::handleRotate(bool after) {
    if (mediaType_ != 1) return;
    if (!after) {
        myImage_ = zoomContentView_->contents();
        return;
    }
    if (myImage_) setContents(std::move(myImage_));
    myImage_ = {};
}

void ChannelView::resetVlossLayer() {
    if (vlossLayer_->contents()) vlossLayer_->setContents({});
}

void ChannelView::copyContentsFromChannelView(const ChannelView* other) {
    if (!other || other == this) return;
    vlossLayer_->setContents(other->vlossLayer_->contents());
    // Goes past this class's own setContents, so the tile's recorded pixel size, rectangle and
    // zoom state stay as they were.
    kit::View::setContents(other->contents());
}

bool ChannelView::checkResized() const {
    // prevBound_ holds the bounds of the last caption layout. Only the size counts, so a tile that
    // merely moved keeps its caption as it is.
    return bounds().width() != prevBound_.width() || bounds().height() != prevBound_.height();
}

void ChannelView::setCHOsdString(const std::string& text) {
    CaptionPlace place;
    PlaybackWidgetHost* host = playbackWidgetHost();
    // No host, or a host without an answer, counts as no notch layout.
    place.notchLayout = host && host->iPhoneXLayout().value_or(false);
    const kit::Screen& screen = kit::Screen::main();
    place.idiom = screen.idiom();
    place.orientation = screen.orientation();
    place.inCell = channelStateView != nullptr;
    if (place.inCell) place.cellFrame = channelStateView->frame();
    place.tileSize = bounds().size;
    place.screenSize = screen.bounds().size;
    const kit::Rect frame = captionFrame(bounds(), captionLeftMargin(place));
    chOsdLayer_->setFrame(frame);
    // The size is measured on "++" and not on the caption, so it follows from the frame and does
    // not change with the text. The search starts from the previous size, and its direction comes
    // from comparing prevBound_ with the current bounds. A result of 22 is cut to 15, while 11
    // stays 11.
    const double size = std::min<double>(
        maxFontSizeThatFits("++", frame, kit::Font::named(kCaptionFont, 17), prevCHOsdFontSize_, getFontSearchDir()),
        kCaptionMaxFontSize);
    kit::TextAttributes look;
    look.font = kit::Font::named(kCaptionFont, size);
    look.color = kit::Color::white();
    look.strokeWidth = -1.5;
    look.strokeColor = kit::Color::black();
    chOsdLayer_->setAttributedText(kit::AttributedText(text, look));
    // layoutSubviews passes chOsdString_ itself, in which case there is nothing to copy.
    if (&text != &chOsdString_) chOsdString_ = text;
    // Updated only after the font search, which needs the old bounds and the old size.
    prevBound_ = bounds();
    prevCHOsdFontSize_ = size;
}

void ChannelView::layoutSubviews() {
    if (!chOsdString_.empty() && checkResized()) setCHOsdString(chOsdString_);
    vlossLayer_->setFrame(getVLossOsdLayerFrame());
    bringSubviewToFront(vlossLayer_.get());
    // Must precede the zoom restart below, which reads this rectangle.
    layerContentRect_ = getContentsRectFrame();
    zoomView_->setFrame({{}, bounds().size});
    zoomContentView_->setFrame(zoomView_->bounds());
    // The lines above stretched the content view over the whole scroller; while zoomed, the
    // restart frames it to the picture again. Clearing mediaType_ gets past the early return in
    // startZoomView.
    if (mediaType_ == 1) {
        mediaType_ = 0;
        startZoomView();
    }
}

// ---- MultiSplitView ----

MultiSplitView::MultiSplitView(const kit::Rect& frame, int count) : kit::View(frame) {
    internalInit();
    subviewCount_ = count;
    // Both types are set before the first view is added, because addSubviewAt computes a frame
    // from them at once.
    multiSplitType_ = displaySplitType_ = multiSplitTypeForCount(count);
    for (int i = 0; i < splitShape(multiSplitType_).cells; ++i) {
        auto v = kit::make<kit::View>();
        v->setBackgroundColor(kit::Color::clear());
        v->setAutoresizingMask(kit::AutoresizeNone);
        addSubviewAt(std::move(v));
    }
}

MultiSplitView::MultiSplitView(const kit::Rect& frame, MultiSplitViewDataSource* source) : kit::View(frame) {
    internalInit();
    dataSource = source;
    // Without a source, or without an answer from it, the count is 0 and the container stays
    // empty.
    subviewCount_ = source ? source->numberOfSubviewsInMultiSplitView(*this).value_or(0) : 0;
    multiSplitType_ = displaySplitType_ = multiSplitTypeForCount(subviewCount_);
    // A null view takes no slot in subviewsArray_, so the views after it are stored one index
    // lower.
    for (int i = 0; source && i < splitShape(multiSplitType_).cells; ++i)
        if (auto v = source->multiSplitViewViewAtIndex(*this, i)) addSubviewAt(std::move(v));
}

// The timer repeats until it is invalidated, so it is stopped with the view.
MultiSplitView::~MultiSplitView() { stopDWELL(); }

void MultiSplitView::internalInit() { setBackgroundColor(kit::Color::clear()); }

void MultiSplitView::addSubviewAt(std::shared_ptr<kit::View> view) {
    subviewsArray_.push_back(view);
    // The view has to be in the array already, since it is looked up by index; it gets its frame
    // and alpha before it joins the hierarchy.
    reloadSubviewWithIndex(int(subviewsArray_.size()) - 1);
    addSubview(std::move(view));
}

kit::Rect MultiSplitView::layoutSubviewWithIndex(int index) const {
    return multiSplitSubviewFrame(index, subviewCount_, multiSplitType_, displaySplitType_, displayPageIndex_, spacing,
                                  bounds().size);
}

void MultiSplitView::reloadSubviewWithIndex(int index) {
    if (index < 0 || index >= splitShape(multiSplitType_).cells || index >= int(subviewsArray_.size())) return;
    const int n = splitShape(displaySplitType_).cells;
    const int first = multiSplitFirstIndex(subviewCount_, displaySplitType_, displayPageIndex_);
    kit::View& v = *subviewsArray_[size_t(index)];
    v.setFrame(layoutSubviewWithIndex(index));
    // Views off the current page keep a frame but become transparent: with first 4 and n 4,
    // indices 4 to 7 show and index 8 does not.
    v.setAlpha(index >= first && index < first + n ? 1 : 0);
}

void MultiSplitView::reloadSubviews() {
    for (int i = 0; i < splitShape(multiSplitType_).cells; ++i) reloadSubviewWithIndex(i);
    // All views are back in their grid places, so none counts as enlarged any more.
    switchSingleViewNum_ = 0;
}

kit::View* MultiSplitView::getSubviewWithIndex(int index) const {
    // Also bounded by the count, so a filler view in a spare cell is not handed out.
    if (index < 0 || index >= subviewCount_ || index >= int(subviewsArray_.size())) return nullptr;
    return subviewsArray_[size_t(index)].get();
}

std::optional<kit::Rect> MultiSplitView::getSubviewFrame() const {
    if (subviewsArray_.empty()) return std::nullopt;
    return subviewsArray_.front()->frame();
}

void MultiSplitView::setDisplaySplitType(int type) {
    // A split larger than the one the views were created for is refused. Unlike
    // switchMultiSplitType, this method tells the data source nothing.
    if (type < 1 || type > 6 || type > multiSplitType_) return;
    displaySplitType_ = type;
    displayPageIndex_ = 0;
    reloadSubviews();
}

void MultiSplitView::animateChanges(const std::function<void()>& changes, bool touchAnimation) {
    // The old setting is remembered, so a view whose interaction was already off stays that way
    // after the animation.
    const bool interaction = isUserInteractionEnabled();
    if (interaction) setUserInteractionEnabled(false);
    // The completion may run after the view is gone; the weak pointer then turns it into a no-op.
    std::weak_ptr<kit::View> weak = weak_from_this();
    kit::animate(switchDuration, changes, [weak, touchAnimation, interaction](bool) {
        auto self = std::static_pointer_cast<MultiSplitView>(weak.lock());
        if (!self) return;
        // The data source hears of the end before touches are accepted again.
        self->animationDidStop(touchAnimation);
        if (interaction) self->setUserInteractionEnabled(true);
    });
}

void MultiSplitView::animationDidStop(bool touchAnimation) {
    if (touchAnimation) {
        isSwitchSingleViewAnimated_ = false;
        // switchSingleViewNum_ is the index plus one, with 0 for none: the third view is stored as
        // 3 and reported as 2. After shrinking back it is 0 and nothing is reported.
        if (switchSingleViewNum_ != 0 && dataSource)
            dataSource->multiSplitViewDidSwitchToSingleChIdx(*this, switchSingleViewNum_ - 1);
    } else if (displaySplitType_ == 1 && dataSource) {
        dataSource->multiSplitViewDidSwitchToSingleChIdx(*this, displayPageIndex_);
    }
}

void MultiSplitView::switchMultiSplitType(int type, bool animated) {
    if (type < 1 || type > multiSplitType_) return;
    // Asking for the type already shown turns the page and wraps at the end: 10 views in 4 cells
    // make (10 + 3) / 4 = 3 pages, so page 2 is followed by page 0.
    if (type == displaySplitType_) {
        const int n = splitShape(type).cells;
        const int pages = (subviewCount_ + n - 1) / n;
        displayPageIndex_ = displayPageIndex_ + 1 >= pages ? 0 : displayPageIndex_ + 1;
    } else {
        // Sent before the type changes, and only on leaving the single view.
        if (type != 1 && displaySplitType_ == 1 && dataSource) dataSource->willSwitchToMultiChFormultiSplitView(*this);
        displaySplitType_ = type;
        displayPageIndex_ = 0;
    }
    // In the animated case animationDidStop makes the single-view report, so the one below is not
    // reached.
    if (animated) return animateChanges([this] { reloadSubviews(); }, false);
    reloadSubviews();
    if (displaySplitType_ == 1 && dataSource) dataSource->multiSplitViewDidSwitchToSingleChIdx(*this, displayPageIndex_);
}

void MultiSplitView::clearSubviewsBackground() {
    for (auto& v : subviewsArray_) v->kit::View::setContents({});
}

void MultiSplitView::startDWELL() {
    if (dwellTimer_) return;
    std::weak_ptr<kit::View> weak = weak_from_this();
    // The interval is read here only; a changed dwellInterval takes effect after a stop and a new
    // start.
    dwellTimer_ = kit::Timer::scheduled(
        std::chrono::duration_cast<compat::Nanos>(std::chrono::duration<double>(dwellInterval)), true,
        [weak](kit::Timer&) {
            if (auto self = std::static_pointer_cast<MultiSplitView>(weak.lock())) self->dwell();
        });
}

void MultiSplitView::stopDWELL() {
    if (dwellTimer_) dwellTimer_->invalidate();
    dwellTimer_.reset();
}

// Passing the current type makes switchMultiSplitType advance one page.
void MultiSplitView::dwell() { switchMultiSplitType(displaySplitType_, false); }

void MultiSplitView::touchesEnded(const kit::TouchSet& touches, const kit::Event& event) {
    if (subviewsArray_.size() < 2 || isSwitchSingleViewAnimated_ || !isTouchedToSwitchSingleView || touches.empty()) return;
    if (switchSingleViewNum_ != 0) {
        const int zoomed = switchSingleViewNum_ - 1;
        // Cleared before the animation, so animationDidStop does not report a single view; the
        // index is kept in `zoomed` for the closure.
        switchSingleViewNum_ = 0;
        if (dataSource) dataSource->willSwitchToMultiChFormultiSplitView(*this);
        // Set before the changes run, so that a layout pass cannot reset the grid during the
        // animation.
        isSwitchSingleViewAnimated_ = true;
        animateChanges([this, zoomed] {
            for (auto& v : subviewsArray_) v->setAlpha(1);
            subviewsArray_[size_t(zoomed)]->setFrame(layoutSubviewWithIndex(zoomed));
        }, true);
        unsigned mask = 0;
        // One bit per view: three views give 7. The remainder keeps the shift below 32, so views
        // 32 apart share a bit.
        for (size_t i = 0; i < subviewsArray_.size(); ++i) mask |= 1u << (i % 32);
        if (dataSource) dataSource->multiSplitViewBackwardTouchViewVal(*this, mask);
        return;
    }
    const kit::Point p = touches.front()->location(this);
    for (size_t i = 0; i < subviewsArray_.size(); ++i) {
        kit::View& v = *subviewsArray_[i];
        // The point is tested in each view's own coordinates, and the first view that contains it
        // is enlarged.
        if (!v.bounds().contains(v.convertPointFrom(p, this))) continue;
        switchSingleViewNum_ = int(i) + 1;
        // Raised before it grows, or later siblings would cover it.
        bringSubviewToFront(&v);
        isSwitchSingleViewAnimated_ = true;
        animateChanges([this, i] {
            for (size_t k = 0; k < subviewsArray_.size(); ++k) subviewsArray_[k]->setAlpha(k == i ? 1 : 0);
            subviewsArray_[i]->setFrame({{}, bounds().size});
        }, true);
        if (dataSource) dataSource->multiSplitViewForwardTouchViewVal(*this, 1u << (i % 32));
        return;
    }
}

void MultiSplitView::layoutSubviews() {
    // During a touch animation reloadSubviews would put the frames back into the grid and clear
    // switchSingleViewNum_.
    if (!isSwitchSingleViewAnimated_) reloadSubviews();
}
