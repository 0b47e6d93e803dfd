/*
 * Shows gallery items as pages of a horizontally paging scroll view, with zoom, bars that hide
 * after a while and video playback. The pager functions are plain arithmetic on rectangles and
 * indices; the view classes feed them their bounds and apply the results. Scrolling, appearing,
 * reloading and rotating lead to tilePagesWithMaxImageType, which finds the visible pages,
 * recycles distant ones and asks the near ones for a picture kind. A page moves through the kinds
 * step by step, and an arriving picture triggers the next step. playBackStarted must be set before
 * the player is presented, because the appear and disappear handlers branch on it.
 */
#include "ui/home/GalleryViewController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "compat/Log.h"
#include "kit/Animation.h"
#include "kit/Bars.h"
#include "kit/Localized.h"
#include "kit/MediaPlayer.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/Screen.h"

namespace pager {

// Pages are as wide as the bounds. The 1 taken off the right edge keeps a page that merely touches
// it from counting: with width 340 and offset 340 the range is 1 to floor(679 / 340) = 1, and at
// offset 341 page 2 joins. Clamping absorbs the bounce past either end.
PageRange visiblePages(const kit::Rect& b, size_t count) {
    if (count == 0 || b.width() <= 0) return {};
    long first = long(std::floor(float(b.minX() / b.width())));
    long last = long(std::floor(float((b.maxX() - 1) / b.width())));
    first = std::max(first, 0L);
    last = std::min(last, long(count) - 1);
    return {first, last};
}

// Reaches two pages further than the preload distance, so a page just preloaded isn't recycled by
// a small scroll back. With page 5 visible, p = 1 and 20 items, pages 2 to 8 are kept.
PageRange keptPages(PageRange v, size_t p, size_t count) {
    return {std::max(v.first - long(p) - 2, 0L), std::min(v.last + long(p) + 2, long(count) - 1)};
}

// Lists the visible pages first, then neighbours by growing distance, so the nearest loads start
// earliest. Visible page 3 of 10 with kind 2, fullPreload 1 and previewPreload 2 gives (3,2),
// (2,2), (4,2), (1,1), (5,1). previewPreload bounds the loop, so a larger fullPreload adds no
// pages.
std::vector<std::pair<long, int>> preloadPlan(PageRange v, size_t count, int kind, size_t fullPreload,
                                              size_t previewPreload) {
    std::vector<std::pair<long, int>> plan;
    for (long i = v.first; i <= v.last; ++i) plan.emplace_back(i, kind);
    if (v.first > v.last) return plan;
    for (size_t i = 1; i <= previewPreload; ++i) {
        const int k = i <= fullPreload ? kind : gallery::kImagePreview;
        if (v.first - long(i) >= 0) plan.emplace_back(v.first - long(i), k);
        if (v.last + long(i) < long(count)) plan.emplace_back(v.last + long(i), k);
    }
    return plan;
}

// Widens the scroll view by kGap on both sides, and frameForPageAtIndex takes the same amount off
// each page. A page is thus as wide as the screen area, and neighbours are 2 * kGap apart while
// scrolling. In landscape, w and h are swapped.
kit::Rect frameForPagingScrollView(const kit::Rect& s, bool landscape, double w, double h) {
    if (landscape) return {s.origin.x - kGap, s.origin.y, h + 2 * kGap, w};
    return {s.origin.x - kGap, s.origin.y, s.width() + 2 * kGap, s.height()};
}

kit::Rect frameForPageAtIndex(const kit::Rect& b, size_t i) {
    return {b.width() * double(i) + kGap, b.origin.y, b.width() - 2 * kGap, b.height()};
}

kit::Size contentSizeForPagingScrollView(const kit::Rect& b, size_t count) { return {b.width() * double(count), b.height()}; }

// Moves one step from the current kind towards the wanted one and says what to load. An empty page
// starts with the full-screen picture even when a preview is wanted: wanted 1, current 0 loads
// kind 2, and on its arrival the step down to 1 loads nothing and keeps the picture. Wanted 3 from
// 0 loads 2 first, then 3. Leaving kind 3 loads kind 2 again, and stepping down from 1 to 0 clears
// the picture.
LadderStep kindLadder(int wanted, int current) {
    const unsigned w = unsigned(wanted), c = unsigned(current);
    if (w > c) {
        const int next = c == 0 ? gallery::kImageFullScreen : current + 1;
        return {next, next, false};
    }
    if (w < c) {
        const int lower = current - 1;
        if (current == gallery::kImageFullScreen) return {lower, 0, false};
        if (current == gallery::kImagePreview) return {lower, 0, true};
        return {lower, gallery::kImageFullScreen, false};  // from full resolution
    }
    return {current, 0, false};
}

ZoomScales zoomScales(kit::Size bounds, kit::Size image, bool video) {
    if (image.width <= 0 || image.height <= 0) return {};
    const double xs = bounds.width / image.width, ys = bounds.height / image.height;
    const double minimum = std::min(xs, ys);
    return {minimum, video ? std::max(xs, ys) : minimum * kZoomFactor};
}

// The part of the picture that fills the frame at this scale: a 320 x 480 frame at scale 2 around
// (100, 100) gives 160 x 240 at (20, -20). The rectangle may reach outside the picture.
kit::Rect zoomRectForScale(kit::Size frame, float scale, kit::Point center) {
    const double w = frame.width / scale, h = frame.height / scale;
    return {center.x - w / 2, center.y - h / 2, w, h};
}

// Returns 0 for a view resting at its minimum, with a tolerance of 2^-23 for rounding.
// restoreCenterPoint clamps that 0 up to the minimum of the new bounds, so a fitted picture is
// fitted again after a rotation instead of keeping the old scale.
double scaleToRestoreAfterRotation(double zoom, double minimum) {
    return zoom <= minimum + 1.0 / 8388608.0 ? 0 : zoom;
}

// Puts the point in the middle of the bounds as far as the content allows. For x = 500, bounds 320
// and content 640 the wish is 340, cut to 320. The upper limits are at least 0, which std::clamp
// needs when the content is smaller than the bounds.
kit::Point restoredOffset(kit::Point point, kit::Size bounds, kit::Size content) {
    const double maxX = std::max(content.width - bounds.width, 0.0), maxY = std::max(content.height - bounds.height, 0.0);
    return {std::clamp(point.x - bounds.width / 2, 0.0, maxX), std::clamp(point.y - bounds.height / 2, 0.0, maxY)};
}

// Splits the offset into a page index and a fraction of a page, which stay valid when the page
// width changes. Offset 850 at width 340 gives page 2 and 0.5. An offset left of the first page
// keeps index 0 and a negative fraction.
std::pair<long, double> pagePositionBeforeRotation(double x, double w) {
    if (w <= 0) return {0, 0};
    if (x < 0) return {0, x / w};
    const long index = long(std::floor(float(x / w)));
    return {index, (x - double(index) * w) / w};
}

}  // namespace pager

// ---- ASImageScrollView

ASImageScrollView::ASImageScrollView(const kit::Rect& frame) : kit::ScrollView(frame) {
    showsHorizontalScrollIndicator = showsVerticalScrollIndicator = false;
    bouncesZoom = true;
    decelerationRate = kDecelerationFast;
    setAutoresizingMask(kit::FlexibleWidth | kit::FlexibleHeight);
}

// Separate from the constructor because shared_from_this works only once a shared_ptr owns the
// view. Call it right after making the view.
void ASImageScrollView::attach() {
    setDelegate(std::static_pointer_cast<ASImageScrollView>(shared_from_this()));
}

// When a picture view exists, only its picture is swapped, so a sharper kind arriving later leaves
// zoom and offset alone. A null picture blanks an existing view and is ignored when there is none.
void ASImageScrollView::setImage(kit::Image image) {
    if (!image || imageView) {
        if (imageView) imageView->setImage(std::move(image));
        return;
    }
    // The first picture sets the frame; later ones of another size are fitted into it.
    imageView = kit::make<kit::ImageView>(image);
    imageView->setContentMode(kit::ContentMode::ScaleAspectFit);
    imageSize = image.size();
    imageView->setFrame({0, 0, imageSize.width, imageSize.height});
    addSubview(imageView);
    setContentSize(image.size());
    // The scales must be computed from the new imageSize before the zoom is set to their minimum.
    setMaxMinZoomScalesForCurrentBounds();
    setZoomScale(minimumZoomScale);
}

kit::Image ASImageScrollView::image() const { return imageView ? imageView->image() : kit::Image(); }

// Drops the picture view itself, not just its picture, so the next setImage takes the
// first-picture path and measures the new item's size.
void ASImageScrollView::prepareForReuse() {
    if (!imageView) return;
    imageView->setImage({});
    imageView->removeFromSuperview();
    imageView.reset();
}

void ASImageScrollView::resetToDefaults() { setZoomScale(minimumZoomScale); }

void ASImageScrollView::setMaxMinZoomScalesForCurrentBounds() {
    if (!imageView) return;
    // The picture's own size: the zoom may have resized the image view itself.
    const auto scales = pager::zoomScales(bounds().size, imageSize, isVideo);
    minimumZoomScale = scales.minimum;
    maximumZoomScale = scales.maximum;
}

void ASImageScrollView::layoutSubviews() {
    kit::ScrollView::layoutSubviews();
    if (!imageView) return;
    // Moved by its centre: setting the frame of a zoomed (transformed) view would resize it.
    const kit::Rect f = imageView->frame();
    const kit::Size b = bounds().size;
    // Centres the picture on an axis where it is smaller than the bounds; otherwise it starts at 0
    // and can be scrolled. A picture 240 high in bounds 480 high gets y = 120 and its centre at
    // 240.
    const double x = f.width() < b.width ? (b.width - f.width()) / 2 : 0;
    const double y = f.height() < b.height ? (b.height - f.height()) / 2 : 0;
    imageView->setCenter({x + f.width() / 2, y + f.height() / 2});
}

// The middle of what is shown, divided by the zoom to give a point of the unzoomed picture. Such a
// point survives a change of bounds and scale. A zoom of 0 is read as 1 to keep the division
// valid.
kit::Point ASImageScrollView::pointToCenterAfterRotation() const {
    const kit::Rect b = bounds();
    const double z = zoomScale() > 0 ? zoomScale() : 1;
    return {b.midX() / z, b.midY() / z};
}

double ASImageScrollView::scaleToRestoreAfterRotation() const {
    return pager::scaleToRestoreAfterRotation(zoomScale(), minimumZoomScale);
}

// The zoom comes first, since the content size and the point's scaled position depend on it. The
// scale is read back from the view, so the offset matches the zoom really in force. The inner max
// keeps the clamp's limits in order.
void ASImageScrollView::restoreCenterPoint(kit::Point point, double scale) {
    setZoomScale(std::clamp(scale, minimumZoomScale, std::max(minimumZoomScale, maximumZoomScale)));
    const double z = zoomScale();
    setContentOffset(pager::restoredOffset({point.x * z, point.y * z}, bounds().size, contentSize()));
}

kit::Rect ASImageScrollView::zoomRectForScale(float scale, kit::Point center) const {
    return pager::zoomRectForScale(frame().size, scale, center);
}

void ASImageScrollView::scrollViewDidEndZooming(kit::ScrollView&, kit::View*, double scale) {
    if (zoomDelegate) zoomDelegate(scale);
}

// ---- ASGalleryPage

ASGalleryPage::ASGalleryPage(const kit::Rect& frame) : kit::View(frame) { setBackgroundColor(kit::Color::black()); }

void ASGalleryPage::attach() {
    imageScrollView = kit::make<ASImageScrollView>(bounds());
    imageScrollView->attach();
    // The page owns the scroll view, which owns this callback, so a strong pointer here would form
    // a cycle and keep both alive.
    auto weak = std::weak_ptr<ASGalleryPage>(std::static_pointer_cast<ASGalleryPage>(shared_from_this()));
    imageScrollView->zoomDelegate = [weak](double scale) {
        if (auto page = weak.lock()) page->imageViewDidEndZoomingAtScale(scale);
    };
    addSubview(imageScrollView);
}

// Needs prepareForReuse first on a page that has been used, because that takes away the previous
// item's play button. isVideo has to be set before a picture arrives, since the first picture
// computes its zoom limits from it.
void ASGalleryPage::setAsset(std::shared_ptr<ASGalleryAssetBase> asset) {
    asset_ = std::move(asset);
    imageScrollView->isVideo = asset_ && asset_->isVideo();
    if (!imageScrollView->isVideo) return;
    const kit::Image icon = kit::Image::named("media_play");
    const kit::Size s = icon.size();
    const kit::Size page = bounds().size;
    playButton = kit::make<kit::Button>(kit::Rect{std::floor(float((page.width - s.width) / 2)),
                                                  std::floor(float((page.height - s.height) / 2)), s.width, s.height});
    playButton->setImage(icon);
    playButton->setAutoresizingMask(45);
    playButton->addAction(kit::TouchUpInside, [this](kit::Control&) { play(); });
    addSubview(playButton);
}

// Records the wanted kind and starts moving towards it. Asking for the same kind again does
// nothing, so tiling may repeat its request on every scroll step.
void ASGalleryPage::setImageType(int kind) {
    if (kind == imageType_) return;
    imageType_ = kind;
    loadImageIfNeeded();
}

// Where a loaded picture arrives. Once it is shown, loadImageIfNeeded takes the next step, and the
// chain ends when the wanted kind is reached.
void ASGalleryPage::setImage(kit::Image image) {
    imageScrollView->setImage(std::move(image));
    loadImageIfNeeded();
}

void ASGalleryPage::loadImageIfNeeded() {
    const pager::LadderStep step = pager::kindLadder(imageType_, currentLoadingImageType_);
    if (step.current == currentLoadingImageType_) return;
    // Must be stored before the load: a cached picture comes back through setImage at once, inside
    // the loadImage call, and the nested step has to start from the new kind.
    currentLoadingImageType_ = step.current;
    if (step.clearPicture) imageScrollView->setImage({});
    if (step.load && asset_)
        asset_->loadImage(std::static_pointer_cast<ASGalleryPage>(shared_from_this()), step.load);
}

void ASGalleryPage::prepareForReuse() {
    resetStatus(false);
    // Both are zeroed directly, not through setImageType, so no step is taken for the old item and
    // the next request for any kind above 0 counts as a change.
    imageType_ = currentLoadingImageType_ = 0;
    imageScrollView->prepareForReuse();
}

// Used on a page the user has swiped away from: it returns to the full-screen kind and the fitted
// scale.
void ASGalleryPage::resetToDefaults() {
    setImageType(gallery::kImageFullScreen);
    imageScrollView->resetToDefaults();
}

// A partial reset removes the play button. A full one also detaches the scroll view; bFreeSource
// makes that happen once and turns later double taps away.
void ASGalleryPage::resetStatus(bool full) {
    if (playButton) {
        playButton->removeFromSuperview();
        playButton.reset();
    }
    if (full && !bFreeSource) {
        imageScrollView->removeFromSuperview();
        bFreeSource = true;
    }
}

void ASGalleryPage::updateFrame(const kit::Rect& frame) {
    // Centre and scale are read before the frames change, as they depend on the old bounds and
    // minimum. The new zoom limits must then be in place before restoreCenterPoint clamps to them.
    const kit::Point center = imageScrollView->pointToCenterAfterRotation();
    const double scale = imageScrollView->scaleToRestoreAfterRotation();
    setFrame(frame);
    imageScrollView->setFrame(bounds());
    imageScrollView->setMaxMinZoomScalesForCurrentBounds();
    imageScrollView->restoreCenterPoint(center, scale);
}

// `location` in the picture's own coordinates.
void ASGalleryPage::doubleTap(kit::Point location) {
    ASImageScrollView& view = *imageScrollView;
    if (bFreeSource || !view.imageView) return;
    // Any scale above the minimum counts as zoomed, so a double tap after a slight pinch zooms
    // out.
    const bool zoomed = view.zoomScale() > view.minimumZoomScale;
    if (view.isVideo) {
        view.setZoomScale(zoomed ? view.minimumZoomScale : view.maximumZoomScale, true);
        return;
    }
    // Zooming in also asks for the full-resolution picture and zooming out gives it up again. A
    // video, handled above, just switches between fitting and filling.
    setImageType(zoomed ? gallery::kImageFullScreen : gallery::kImageFullResolution);
    const double target = zoomed ? view.minimumZoomScale : view.maximumZoomScale;
    view.zoomToRect(view.zoomRectForScale(float(target), location), true);
}

// A pinch that ends above the fitted scale raises the kind to full resolution. Pinching back
// doesn't lower it; a double tap or resetToDefaults does.
void ASGalleryPage::imageViewDidEndZoomingAtScale(double scale) {
    if (imageType_ != gallery::kImageFullResolution && scale > imageScrollView->minimumZoomScale)
        setImageType(gallery::kImageFullResolution);
}

void ASGalleryPage::play() {
    if (parentViewCtrl) parentViewCtrl->playButtonPressed(this);
}

// ---- ASGalleryViewController

ASGalleryViewController::ASGalleryViewController() = default;

// The flag behind alive_ goes false first. Timer, animation and delayed callbacks that hold their
// own copy of it can outlive the controller, and they read it before touching any member. Freeing
// the caches empties them for the whole process.
ASGalleryViewController::~ASGalleryViewController() {
    *alive_ = false;
    if (hideBarsTimer_) hideBarsTimer_->invalidate();
    for (const auto& page : recycledPages) page->resetStatus(true);
    recycledPages.clear();
    for (const auto& page : visiblePages) {
        page->removeFromSuperview();
        page->resetStatus(true);
    }
    visiblePages.clear();
    if (pagingScrollView) pagingScrollView->removeFromSuperview();
    ASGalleryAssetBase::freeCache();
    vm_log("GalleryViewController dealloc");
}

// Uses the root view's bounds once it is loaded and the main screen's before that. Landscape is
// passed as false because the width and height read here already describe the current orientation.
kit::Rect ASGalleryViewController::frameForPagingScrollView() const {
    const auto& screen = kit::Screen::main();
    const kit::Rect root =
        isViewLoaded() ? const_cast<ASGalleryViewController*>(this)->view()->bounds() : screen.bounds();
    return pager::frameForPagingScrollView({0, 0, root.width(), root.height()}, false, root.width(), root.height());
}

kit::Rect ASGalleryViewController::frameForPageAtIndex(size_t index) const {
    return pager::frameForPageAtIndex(pagingScrollView->bounds(), index);
}

void ASGalleryViewController::loadView() {
    auto root = kit::make<kit::View>(kit::Screen::main().bounds());
    root->setBackgroundColor(kit::Color::black());
    setView(root);
    pagingScrollView = kit::make<kit::ScrollView>(frameForPagingScrollView());
    pagingScrollView->pagingEnabled = true;
    pagingScrollView->setBackgroundColor(kit::Color::black());
    pagingScrollView->showsHorizontalScrollIndicator = pagingScrollView->showsVerticalScrollIndicator = false;
    pagingScrollView->setAutoresizingMask(kit::FlexibleWidth | kit::FlexibleHeight);
    pagingScrollView->setContentSize(pager::contentSizeForPagingScrollView(pagingScrollView->bounds(), numberOfAssets()));
    root->addSubview(pagingScrollView);
}

void ASGalleryViewController::viewDidLoad() {
    automaticallyAdjustsScrollViewInsets = false;
    pagingScrollView->setDelegate(std::static_pointer_cast<ASGalleryViewController>(shared_from_this()));
    std::weak_ptr<bool> alive = alive_;
    gestureDoubleTap_ = std::make_shared<kit::TapGestureRecognizer>([this, alive](kit::GestureRecognizer& g) {
        if (alive.lock() && g.state() == kit::GestureRecognizer::Recognized) doubleTap(g.location(view().get()));
    });
    gestureDoubleTap_->numberOfTapsRequired = 2;
    gestureSingleTap_ = std::make_shared<kit::TapGestureRecognizer>([this, alive](kit::GestureRecognizer& g) {
        if (alive.lock() && g.state() == kit::GestureRecognizer::Recognized) singleTap();
    });
    // Without this the first tap of a double tap would already toggle the bars.
    gestureSingleTap_->requireToFail(gestureDoubleTap_);
    view()->addGestureRecognizer(gestureDoubleTap_);
    view()->addGestureRecognizer(gestureSingleTap_);
}

void ASGalleryViewController::viewWillAppear(bool) {
    vm_log("ASGalleryViewController viewWillAppear");
    // Still set when the view comes back from the player, so position and pages are left as they
    // are. If cancelPlayVideo asked for it, the gallery closes after 300 ms.
    if (playBackStarted) {
        if (bClose)
            kit::RunLoop::main().postDelayed(std::chrono::milliseconds(300), [this, alive = alive_] {
                if (*alive) closeSelf();
            });
        return;
    }
    // Makes the tiling below report the starting page through selectedIndexDidChange even though
    // selectedIndex already has that value.
    callDidChangedFirstly = true;
    pagingScrollView->setFrame(frameForPagingScrollView());
    pagingScrollView->setContentSize(pager::contentSizeForPagingScrollView(pagingScrollView->bounds(), numberOfAssets()));
    // The offset has to be set before tiling, which works out the pages from the bounds. Index 3
    // at width 340 scrolls to 1020.
    pagingScrollView->setContentOffset({pagingScrollView->frame().width() * double(selectedIndex), 0});
    tilePagesWithMaxImageType(gallery::kImageFullScreen, false);
    resetTimeout();
    viewVisibleNow = true;
}

void ASGalleryViewController::viewDidAppear(bool) {
    vm_log("ASGalleryViewController viewDidAppear: playBackStarted=%d", playBackStarted ? 1 : 0);
    // Either this or the player's finish callback ends the playback state, whichever runs first.
    if (playBackStarted) playbackFinished();
}

void ASGalleryViewController::viewWillDisappear(bool) {
    // Presenting the player also makes this view disappear; bars and timer are then left alone. On
    // a real departure the bars are brought back.
    if (playBackStarted) return;
    viewVisibleNow = false;
    if (hideBarsTimer_) hideBarsTimer_->invalidate();
    showBars();
}

void ASGalleryViewController::reloadData() {
    pagingScrollView->setContentSize(pager::contentSizeForPagingScrollView(pagingScrollView->bounds(), numberOfAssets()));
    tilePagesWithMaxImageType(gallery::kImageFullScreen, true);
}

void ASGalleryViewController::tilePagesWithMaxImageType(int kind, bool reload) {
    // During a rotation, frame, content size and offset change one after another, and tiling in
    // between would select a wrong page.
    if (processingRotationNow || !pagingScrollView) return;
    const size_t n = numberOfAssets();
    const pager::PageRange v = pager::visiblePages(pagingScrollView->bounds(), n);
    // The selection moves only when exactly one page is in view. With two pages half shown the old
    // index stays, so the title doesn't flicker during a drag.
    if (v.first == v.last && (size_t(v.first) != selectedIndex || callDidChangedFirstly)) {
        selectedIndex = size_t(v.first);
        callDidChangedFirstly = false;
        selectedIndexDidChange();
    }
    // Pages outside the kept range go to recycledPages before new ones are needed, so the loop
    // below can reuse them instead of building more.
    const pager::PageRange kept = pager::keptPages(v, previewImagesToPreload, n);
    for (auto it = visiblePages.begin(); it != visiblePages.end();) {
        const long tag = (*it)->tag();
        if (tag < kept.first || tag > kept.last) {
            (*it)->removeFromSuperview();
            recycledPages.insert(*it);
            it = visiblePages.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& [index, k] : pager::preloadPlan(v, n, kind, fullScreenImagesToPreload, previewImagesToPreload))
        preloadPageWithIndex(index, k, reload);
}

// Makes sure a page exists for the index and wants the given kind. An existing page keeps its item
// unless reload is set, in which case it is emptied and given the item now at that index.
void ASGalleryViewController::preloadPageWithIndex(long index, int kind, bool reload) {
    if (index < 0) {
        vm_log_warning("???ASGalleryViewController: index >=0");
        std::abort();
    }
    ASGalleryPage* page = visiblePageForIndex(size_t(index));
    if (!page) {
        std::shared_ptr<ASGalleryPage> fresh;
        if (!recycledPages.empty()) {
            fresh = *recycledPages.begin();
            recycledPages.erase(recycledPages.begin());
        } else {
            fresh = kit::make<ASGalleryPage>(frameForPageAtIndex(size_t(index)));
            fresh->attach();
            fresh->parentViewCtrl = this;
        }
        fresh->setTag(int(index));
        // A recycled page still has its old place and size. Both frames are set before the kind,
        // since a cached picture may arrive at once and computes its zoom limits from these
        // bounds.
        fresh->setFrame(frameForPageAtIndex(size_t(index)));
        fresh->imageScrollView->setFrame(fresh->bounds());
        pagingScrollView->addSubview(fresh);
        visiblePages.insert(fresh);
        // The order matters: prepareForReuse clears what the old item left, setAsset sets the new
        // one, and setImageType starts loading from it.
        fresh->prepareForReuse();
        fresh->setAsset(assetAtIndex(size_t(index)));
        fresh->setImageType(kind);
        return;
    }
    if (reload) {
        page->prepareForReuse();
        page->setAsset(assetAtIndex(size_t(index)));
    }
    page->setImageType(kind);
}

// Finds preloaded neighbours too, as visiblePages holds every page in the kept range. The pointer
// isn't owning; the page belongs to the set. Null means no page has been made for the index.
ASGalleryPage* ASGalleryViewController::visiblePageForIndex(size_t index) const {
    for (const auto& page : visiblePages)
        if (size_t(page->tag()) == index) return page.get();
    return nullptr;
}

// Restarts the countdown: the previous timer is cancelled first, so an earlier deadline can't hide
// the bars too soon.
void ASGalleryViewController::resetTimeout() {
    if (hideBarsTimer_) hideBarsTimer_->invalidate();
    hideBarsTimer_ = kit::Timer::scheduled(std::chrono::milliseconds(int(pager::kHideBarsAfter * 1000)), false,
                                           [this, alive = alive_](kit::Timer&) {
                                               if (*alive) hideBars();
                                           });
}

void ASGalleryViewController::hideBars() {
    if (!viewVisibleNow) return;
    if (hideBarsTimer_) hideBarsTimer_->invalidate();
    if (hideControls) return;
    // Set before the fade begins, so another call during the animation returns above.
    hideControls = true;
    auto* nav = navigationController();
    if (!nav) return;
    kit::animate(
        pager::kBarsAnimation, [nav] { nav->navigationBar().setAlpha(0); },
        [this, alive = alive_](bool) {
            if (!*alive) return;
            setNeedsStatusBarAppearanceUpdate();
            if (auto* n = navigationController()) n->setNavigationBarHidden(true, false);
            // Recomputed after the bar is gone, because hiding it may change the root view's size.
            pagingScrollView->setFrame(frameForPagingScrollView());
        });
}

void ASGalleryViewController::showBars() {
    if (!hideControls) return;
    hideControls = false;
    setNeedsStatusBarAppearanceUpdate();
    auto* nav = navigationController();
    if (!nav) return;
    // The bar returns first and is then faded in, the reverse of hideBars. It ends at 0.7, so the
    // picture shows through.
    nav->setNavigationBarHidden(false, false);
    pagingScrollView->setFrame(frameForPagingScrollView());
    kit::animate(pager::kBarsAnimation, [nav] { nav->navigationBar().setAlpha(0.7); });
}

void ASGalleryViewController::singleTap() {
    if (playBackStarted) return;
    if (!hideControls) {
        hideBars();
    } else {
        showBars();
        resetTimeout();
    }
}

void ASGalleryViewController::doubleTap(kit::Point locationInRoot) {
    ASGalleryPage* page = visiblePageForIndex(selectedIndex);
    if (!page || !page->imageScrollView || !page->imageScrollView->imageView) return;
    // The tap comes in root coordinates, while the page builds its zoom rectangle in those of the
    // picture view.
    page->doubleTap(view()->convertPointTo(locationInRoot, page->imageScrollView->imageView.get()));
}

void ASGalleryViewController::playButtonPressed(ASGalleryPage* page) {
    playGalleryPage = page;
    pagingScrollView->scrollEnabled = false;
    // Set before presenting, so viewWillDisappear and viewWillAppear treat the change as playback
    // and not as leaving the gallery.
    playBackStarted = true;
    hideBars();
    if (!makeVideoScreen || !page || !page->asset()) return;
    std::weak_ptr<bool> alive = alive_;
    player_ = makeVideoScreen(page->asset(), [this, alive] {
        if (!alive.lock()) return;
        player_.reset();
        // The pager hears the end itself, whoever presented the player (phone or tablet).
        if (playBackStarted) playbackFinished();
    });
    if (player_) present(player_, true);
}

// The bars hidden at the start of playback stay hidden; the next single tap shows them.
void ASGalleryViewController::playbackFinished() {
    pagingScrollView->scrollEnabled = true;
    playBackStarted = false;
    setNeedsStatusBarAppearanceUpdate();
}

// Returns false when nothing is playing. Otherwise bClose is noted for viewWillAppear, which
// closes the gallery when the view returns.
bool ASGalleryViewController::cancelPlayVideo() {
    if (!playBackStarted) return false;
    bClose = true;
    if (player_) {
        // The finish callback resets player_, so a local copy keeps the player alive until dismiss
        // has returned.
        auto player = player_;
        player->dismiss(false);
    }
    return true;
}

void ASGalleryViewController::closeSelf() {
    vm_log("ASGalleryViewController closeSelf");
    if (auto* nav = navigationController()) nav->popToRootViewController(false);
}

// While moving, pages are asked for the preview kind: one with a full-screen picture keeps showing
// it, and an empty one loads its first picture. scrollViewDidEndDecelerating raises the kind
// again.
void ASGalleryViewController::scrollViewDidScroll(kit::ScrollView&) { tilePagesWithMaxImageType(gallery::kImagePreview, false); }

void ASGalleryViewController::scrollViewWillBeginDragging(kit::ScrollView&) {
    if (!viewVisibleNow) return;
    if (doNotHideBarsOnScrollBegin)
        resetTimeout();
    else
        hideBars();
}

void ASGalleryViewController::scrollViewDidEndDragging(kit::ScrollView&, bool willDecelerate) {
    // Remembers the page in view as the finger lifts, so its zoom can be reset if the scroll
    // settles on another. Without deceleration the end handler is called directly, as the scroll
    // is already over.
    indexForResetZoom_ = selectedIndex;
    if (!willDecelerate) scrollViewDidEndDecelerating(*pagingScrollView);
}

void ASGalleryViewController::scrollViewDidEndDecelerating(kit::ScrollView&) {
    if (selectedIndex != indexForResetZoom_)
        if (ASGalleryPage* page = visiblePageForIndex(indexForResetZoom_)) page->resetToDefaults();
    tilePagesWithMaxImageType(gallery::kImageFullScreen, false);
}

void ASGalleryViewController::viewWillTransitionToSize(kit::Size size, kit::TransitionCoordinator& coordinator) {
    // Stops tiling until the new layout is complete. Page and fraction are saved now, while the
    // old width still applies; 2 and 0.5 become 2.5 times the new width below.
    processingRotationNow = true;
    const auto [index, fraction] =
        pager::pagePositionBeforeRotation(pagingScrollView->contentOffset().x, pagingScrollView->bounds().width());
    firstVisiblePageIndexBeforeRotation_ = index;
    percentScrolledIntoFirstVisiblePage_ = fraction;
    coordinator.animateAlongside([this, alive = alive_] {
        if (!*alive) return;
        pagingScrollView->setFrame(frameForPagingScrollView());
        pagingScrollView->setContentSize(
            pager::contentSizeForPagingScrollView(pagingScrollView->bounds(), numberOfAssets()));
        const double w = pagingScrollView->bounds().width();
        pagingScrollView->setContentOffset(
            {(double(firstVisiblePageIndexBeforeRotation_) + percentScrolledIntoFirstVisiblePage_) * w, 0});
        for (const auto& page : visiblePages) page->updateFrame(frameForPageAtIndex(size_t(page->tag())));
        // Must be cleared before tiling, which would otherwise return at once.
        processingRotationNow = false;
        tilePagesWithMaxImageType(gallery::kImageFullScreen, false);
    });
}

// ---- GalleryViewController

std::shared_ptr<GalleryViewController> GalleryViewController::make(GalleryDay assets, size_t selectedIndex) {
    auto pager = std::make_shared<GalleryViewController>();
    pager->assets = std::move(assets);
    pager->selectedIndex = selectedIndex;
    pager->makeVideoScreen = [](const std::shared_ptr<ASGalleryAssetBase>& item,
                                std::function<void()> finished) -> std::shared_ptr<kit::ViewController> {
        // The cast gives null for an item of another type; such items and pictures get no video
        // screen. The player is given the asset's path in the library.
        auto video = std::dynamic_pointer_cast<ALAssetAdapter>(item);
        if (!video || !video->isVideo()) return nullptr;
        return std::make_shared<kit::MediaPlayerViewController>(video->library().pathOf(video->asset()),
                                                               std::move(finished));
    };
    return pager;
}

void GalleryViewController::viewWillAppear(bool animated) {
    ASGalleryViewController::viewWillAppear(animated);
    // Runs after the base class, whose tiling may have settled selectedIndex.
    updateTitle();
}

void GalleryViewController::updateTitle() {
    char text[64];
    // The index counts from 0 and the title from 1, so index 2 of 10 items reads "3 of 10". A
    // translated format must keep two %lu in this order; text over 63 characters is cut.
    std::snprintf(text, sizeof text, kit::localized("%lu of %lu").c_str(), static_cast<unsigned long>(selectedIndex + 1),
                  static_cast<unsigned long>(assets.size()));
    navigationItem().setTitle(text);
}
