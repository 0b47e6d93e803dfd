/*
 * Shows camera pictures in one area, as a single picture or as a set of tiles, with recording
 * marks, titles and a zoom view over them. ImageInfo and GroupImageInfo take in a new picture
 * size, prepare the raw buffers and raise reset flags. postDraw queues a drawing on the main
 * thread, where UpdateView (single picture) or UpdateViewLayer (one tile) acts on those flags
 * before it takes the next picture. The drawing methods hold lockSync_ while they read the flags
 * and pop a picture, and the size callbacks hold it while they replace raw buffers. Rectangles and
 * child views belong to the main thread.
 */
#include "decode/view/VideoView.h"

#include <cmath>

#include "compat/Clock.h"
#include "compat/Log.h"
#include "decode/view/TileTouchRules.h"
#include "kit/Canvas.h"
#include "kit/Control.h"
#include "kit/Inputs.h"
#include "kit/Label.h"
#include "kit/LatencyProbe.h"
#include "kit/Timer.h"
#include "kit/RunLoop.h"
#include "kit/ScrollView.h"

namespace decode {

namespace {

// Seconds since the clock's epoch with a fraction; UpdateView compares it with the last snapshot
// time and cuts it to whole seconds for the save.
double wallSeconds() {
    return std::chrono::duration<double>(compat::clock().wallNow().time_since_epoch()).count();
}

}  // namespace

// The result lies in a screen hWindow wide and wWindow high, so the two names are swapped against
// the axes. With 400 by 800 and a 1920x1080 picture, the width at full height is 711, giving
// {44.4, 0, 711, 400}. A 2560x1080 picture would need 948, more than 800, so it takes the full
// width at height 337.5 with y = 31.25. Height must not be zero; ImageInfo turns such sizes away
// first.
kit::Rect landscapeRatioRect(double wWindow, double hWindow, int width, int height) {
    double fitted = wWindow * width / height;
    if (fitted > hWindow) {
        double h = hWindow * height / width;
        return {0, (wWindow - h) / 2, hWindow, h};
    }
    return {(hWindow - fitted) / 2, 0, fitted, wWindow};
}

// The channel records are borrowed and must outlive the area, since even the destructor writes to
// them.
VideoView::VideoView(const kit::Rect& frame, _tagVIDEOCHANNELS* records, VideoEnvironment env)
    : kit::View(frame), records_(records), env_(std::move(env)) {
    setBackgroundColor(kit::Color::black());
    rectImageLandscape_full = {0, 0, env_.hWindow, env_.wWindow};
    hwDecoder_ = std::make_unique<HardwareDecode>();
    // The decoder gets a plain pointer to this area, so it must not outlive it; the destructor
    // drops it before the tiles.
    hwDecoder_->initResource(this, false);
    spinner_ = kit::make<kit::ActivityIndicator>(kit::ActivityIndicator::Style::White);
    addSubview(spinner_);
    imgRecStatus_ = kit::make<kit::ImageView>(kit::Image::named("rec"));
    imgRecStatus_->setFrame({0, 0, 12, 12});
    imgRecStatus_->setHidden(true);
    addSubview(imgRecStatus_);
    imgPtzCmd = kit::make<kit::ImageView>(overlayIcon("hotpoint"));
    imgPtzCmd->setFrame({0, 0, 24, 24});
    imgPtzCmd->setTintColor(kit::Color::white());
    setContentsGravity(kit::ContentMode::ScaleAspectFit);
    bPortraitOrientation = !env_.isPad;
    // Pictures keep their shape in landscape until the user chooses to fill the screen.
    bLandScapeRatio = !env_.isPad;
    setMultipleTouchEnabled(true);  // pinches and three-finger taps on the picture
    createRecognizers();
    if (!env_.isPad) createButtons();
    // Gives the sizes, display mode and ready flag their starting values, the same ones a full
    // reset restores.
    ResetServerInfo(false);
}

VideoView::~VideoView() {
    vm_log("VideoView dealloc");
    // The timers are invalidated before the members they work on are torn down.
    stopShowRecTimer();
    ResetPtzDraw();
    if (cmdAudioOutTimer_) cmdAudioOutTimer_->invalidate();
    // The status icons live in the channel records, which outlive the area.
    for (int i = 0; i < kVideoChannelCount; ++i) records_[i].iconView.reset();
    hwDecoder_.reset();
    std::lock_guard guard(lockSync_);
    for (auto& tile : groupView_) tile.reset();
}

void VideoView::setPadTile(std::weak_ptr<PadTileLink> pad) {
    hwDecoder_->padView = pad;
    padTile_ = std::move(pad);
}

// The link goes to the area, its own decoder and the tiles that exist at this moment.
void VideoView::setLiveView(std::weak_ptr<VideoViewControllerLink> live) {
    live_ = live;
    hwDecoder_->videoViewController = live;
    hwDecoder_->channel = 1;
    std::lock_guard guard(lockSync_);
    for (auto& tile : groupView_)
        if (tile) tile->setParentViewForDecoder(live);
}

// This and the next two getters take lockSync_ because the values they read are changed by the
// drawing and size methods under that lock.
bool VideoView::resetHandlePending() const {
    std::lock_guard guard(lockSync_);
    return bResetHandle_;
}
int VideoView::resetSkipCount() const {
    std::lock_guard guard(lockSync_);
    return iResetSkipCount_;
}
bool VideoView::resetScaleViewPending() const {
    std::lock_guard guard(lockSync_);
    return bResetScaleView_;
}

// Called from the size callbacks while they hold lockSync_, so the handler is posted rather than
// run inside the lock. The weak link lets the address book go away before the post runs.
void VideoView::memoryWarning() {
    std::weak_ptr<AddressbookLink> book = addressbook_;
    kit::RunLoop::main().post([book] {
        if (auto b = book.lock()) b->handleMemoryWarning();
    });
}

// Works on every channel, not just the one that changed. The bufferReset mark is cleared whatever
// the arguments; skip sets skipPFrame, and reset moves both buffer indexes back to 0.
void VideoView::ResetBufferStatusLocked(bool skip, bool reset) {
    for (int i = 0; i < kVideoChannelCount; ++i) {
        records_[i].bufferReset = 0;
        if (skip) records_[i].skipPFrame = 1;
        if (reset) {
            records_[i].pushBufferIndex = 0;
            records_[i].popBufferIndex = 0;
        }
    }
}

void VideoView::ResetBufferStatus(bool skip, bool reset) { ResetBufferStatusLocked(skip, reset); }

// Works in two stages. A changed size updates the records and posts the new rectangles; then, if
// decIndex is not negative, that channel's raw buffers are prepared even when the size stayed the
// same. A zero width or height is ignored.
void VideoView::ImageInfo(int width, int height, int decIndex) {
    if (width == 0 || height == 0) return;
    auto live = live_.lock();
    auto entry = live ? live->curAddrItem() : nullptr;
    bool lightweight = entry && entry->webServerId == kLightweightCameraServerId;
    if (width != iVideoWidth || height != iVideoHeight) {
        // False for the first size after a full reset. In that case the indexes are still zeroed
        // below, but skipPFrame is left as it was.
        bool known = iVideoWidth != 0 && iVideoHeight != 0;
        iVideoWidth = width;
        iVideoHeight = height;
        records_[0].imageWidth = int16_t(width);
        records_[0].imageHeight = int16_t(height);
        {
            // The lock is held just for the flag and released before posting; the zoom view itself
            // is re-fitted by the next showInZoomView.
            std::lock_guard guard(lockSync_);
            bResetScaleView_ = true;
        }
        // The rectangles are the main thread's; it computes them from the view's bounds.
        std::weak_ptr<kit::View> weak = weak_from_this();
        kit::RunLoop::main().post([weak, width, height] {
            auto self = std::static_pointer_cast<VideoView>(weak.lock());
            if (!self) return;
            self->rectImageLandscape_ratio = landscapeRatioRect(self->env_.wWindow, self->env_.hWindow, width, height);
            if (self->bPortraitOrientation) {
                kit::Rect b = self->bounds();
                // Full width, height by the picture's shape, centred vertically: bounds 400 wide
                // and a 1920x1080 picture give a height of 225.
                double h = b.width() * height / width;
                self->rectImagePortrait = {b.x(), b.y() + (b.height() - h) / 2, b.width(), h};
                self->rectImage = self->rectImagePortrait;
                if (!self->bPlayback)
                    if (auto l = self->live_.lock()) l->viewUpdateInfoPos();
            } else {
                self->rectImage = self->bLandScapeRatio ? self->rectImageLandscape_ratio : self->rectImageLandscape_full;
            }
            // On the main thread, from the rectangle just set (the stream thread must not read it).
            if (!self->bPlayback) self->CalcCutSize();
        });
        std::lock_guard guard(lockSync_);
        bResetBmpContext_ = true;
        // Software pictures are held back from here on: UpdateView returns early without a
        // hardware context while this is 0, and so does UpdateViewLayer for tiles that decode in
        // software.
        bBufferReady = 0;
        if (!bPlayback && !lightweight) ResetBufferStatusLocked(known, true);
    }
    if (decIndex < 0) return;
    _tagVIDEOCHANNELS& rec = records_[decIndex];
    std::lock_guard guard(lockSync_);
    // Hardware decoding does not use the raw buffers, so they are freed; otherwise they are remade
    // at the decoder's own size, which is kept apart from the displayed size.
    if (bHwDecode) {
        freeRawBuffers(rec);
        if (!lightweight) ResetBufferStatusLocked(true, true);
    } else if (!reallocRawBuffers(rec, rec.decImageWidth, rec.decImageHeight, false)) {
        // The buffers could not be had: the address book is told, and the indexes and flags below
        // stay untouched.
        memoryWarning();
        return;
    }
    rec.pushBufferIndex = 0;
    rec.popBufferIndex = 0;
    bResetBmpContext_ = true;
    bBufferReady = 0;
}

// The tile counterpart of ImageInfo. subCH counts from 1 and picks the record that gets the size;
// decIndex counts from 0 and picks the record whose buffers are remade.
void VideoView::GroupImageInfo(int width, int height, int subCH, int decIndex) {
    if (subCH < 1 || subCH > kVideoChannelCount) return;
    _tagVIDEOCHANNELS& sub = records_[subCH - 1];
    if (width != sub.imageWidth || height != sub.imageHeight) {
        sub.imageWidth = int16_t(width);
        sub.imageHeight = int16_t(height);
        std::lock_guard guard(lockSync_);
        if (displayMode == 1) bResetScaleView_ = true;
        // These hold the size last reported by whichever channel changed, so showInZoomView reads
        // the size again from the tile's own record.
        iVideoWidth = width;
        iVideoHeight = height;
        bResetBmpContext_ = true;
    }
    if (decIndex >= 0 && decIndex < kVideoChannelCount) {
        _tagVIDEOCHANNELS& rec = records_[decIndex];
        std::lock_guard guard(lockSync_);
        VideoDisplayView* tile = decIndex < kVideoTileCount ? groupView_[decIndex].get() : nullptr;
        bool freed = rec.rawBuffer[0] || rec.rawBuffer[1];  // read under lockSync, which every release holds
        bool ok = true;
        if (tile && tile->bHwDecode) freeRawBuffers(rec);
        else ok = reallocRawBuffers(rec, rec.decImageWidth, rec.decImageHeight, true);
        if (!ok) {
            memoryWarning();
            return;
        }
        // Buffers existed before, so this is a change in a running stream: UpdateViewLayer lets
        // two drawings of this tile pass and the indexes start over. A channel getting its first
        // buffers skips nothing.
        if (freed) {
            if (tile) tile->skipCount = 2;
            rec.pushBufferIndex = 0;
            rec.popBufferIndex = 0;
        }
        bResetBmpContext_ = true;
        bBufferReady = 0;
    }
    if (displayMode == 1) {
        std::lock_guard guard(lockSync_);
        // In single view, moving to another channel re-fits the zoom view even when both channels
        // have the same picture size.
        if (subCH != iCurSubChannel_) {
            iCurSubChannel_ = subCH;
            bResetScaleView_ = true;
        }
    }
}

// Asks for a drawing on the main thread; null means the single picture. The exchange folds
// requests together: ten calls before the main thread gets round to it leave one queued drawing.
void VideoView::postDraw(VideoDisplayView* tile) {
    std::atomic<bool>& queued = tile ? tile->drawQueued : singleDrawQueued_;
    if (queued.exchange(true)) return;
    std::weak_ptr<kit::View> weak = weak_from_this();
    // The tiles go when the live view closes (clearGroupResource): a drawing still queued for
    // one finds it gone, or no longer among the area's tiles.
    std::weak_ptr<kit::View> weakTile = tile ? tile->weak_from_this() : std::weak_ptr<kit::View>();
    kit::RunLoop::main().post([weak, weakTile, single = tile == nullptr] {
        auto self = std::static_pointer_cast<VideoView>(weak.lock());
        if (!self) return;
        if (single) {
            // Cleared before drawing, so that a picture arriving while UpdateView runs can queue
            // another drawing instead of being lost.
            self->singleDrawQueued_ = false;
            self->UpdateView(nullptr);
            return;
        }
        auto held = std::static_pointer_cast<VideoDisplayView>(weakTile.lock());
        if (!held) return;
        held->drawQueued = false;
        // The tile may still be alive yet already replaced at its index, so it must be the very
        // one the area now holds. The lookup releases lockSync_ before UpdateViewLayer takes it.
        if (self->getDVRIndepView(held->grpIndex) == held.get()) self->UpdateViewLayer(held.get());
    });
}

bool VideoView::gatesOpen(const VideoViewControllerLink& live) const {
    return live.bReadyShow() && !live.bCloseView() && !live.bOpenPushCH() && !live.bOpenSystemInfo();
}

// Draws the single picture. With a hardware context the picture is already in it and is used as it
// stands; with null the next software picture is popped from record 0. The checks before the lock
// need only the live view's state.
void VideoView::UpdateView(kit::BitmapContext* hardwareContext) {
    auto live = live_.lock();
    if (!live || !gatesOpen(*live)) return;
    auto entry = live->curAddrItem();
    if (!entry) return;
    const LiveState* state = live->liveState(entry->loginCH - 1);
    if (state && state->hold) return;

    std::lock_guard guard(lockSync_);
    // After resetViewLayerContent some calls are let pass. With a count of 3, three calls return,
    // and the fourth clears the flag, sets the count back to 3 and goes on. This comes before the
    // ready check, so calls without a ready buffer are counted too.
    if (bResetHandle_) {
        if (iResetSkipCount_ >= 1) {
            --iResetSkipCount_;
            return;
        }
        bResetHandle_ = false;
        iResetSkipCount_ = 3;
    }
    if (!hardwareContext && bBufferReady == 0) return;
    if (bShowLoading) {
        spinner_->stopAnimating();
        spinner_->setHidden(true);
        bShowLoading = false;
    }
    // A size change only raises the flag; the contexts are dropped here, under the lock, before
    // the next picture asks for one of the new size.
    if (bResetBmpContext_) {
        bResetBmpContext_ = false;
        contexts_.release();
    }
    _tagVIDEOCHANNELS& rec = records_[0];
    // Stands in when the device has no live state, so the drawing code below needs no null checks.
    LiveState none;
    const LiveState& ls = state ? *state : none;

    // `buffer`: the picture buffer the context draws into, shown as it is; null for the
    // hardware decoder's context, whose picture is copied.
    auto drawInto = [&](kit::BitmapContext& context, PictureBuffer* buffer) {
        int W = context.width(), H = context.height();
        kit::Canvas& canvas = context.canvas();
        if (!bPlayback) {
            // Lines between channels are drawn for the current mode only when the device asks for
            // them; otherwise mode 1 is passed.
            drawSplitLines(canvas, entry->isLoginMode == 0 && entry->isNeedDrawBoardline == 1 ? int(displayMode) : 1,
                           iVideoWidth, iVideoHeight);
            drawStatusPictures(canvas, statusPlacements(displayMode, W, H, iVideoWidth, iVideoHeight, *entry, ls, records_));
        }
        if (!bScaleModeOpen) {
            int channel = entry->isDVRServer == 1 ? ls.currentChannel : 1;
            // currentChannel counts from 1 and focusZones from 0; the range check keeps the index
            // within 0 to 63.
            if (channel >= 1 && channel <= 64)
                if (auto zone = focusZoneFrame(ls.focusZones[channel - 1], W, H, false)) drawFocusFrame(canvas, *zone);
        }
        // Must come before the image is made: a shared picture shows the buffer itself, so pending
        // drawing has to be in it by then.
        context.flush();
        kit::Image image = buffer ? sharePicture(*buffer) : context.makeImage();
        if (entry->isDVRServer != 1) {
            double now = wallSeconds();
            // The request flag is cleared only once a picture has been saved, so a request that is
            // not yet due waits for a later picture.
            if (snapshotDue(rec.snapshotFlag != 0, rec.lastSnapshot, now)) {
                snapshots_.save(image, env_.appPreviewTempPath, entry->uuid, (long long)now, 0,
                                env_.manageChannelPreviewFile);
                rec.snapshotFlag = 0;
                rec.lastSnapshot = now;
            }
        }
        if (bScaleModeOpen && !live->bFaceDetectMode()) {
            // The area's own picture is emptied, leaving the zoom view alone to show it.
            setContents({});
            showInZoomView(image, nullptr);
        } else if (!live->bInfoPanelShow() && entry->isDVRServer == 1 && entry->bShowTitle == 1 && ls.chMapKind != 0) {
            // The titles go onto a fresh context holding a copy, so the picture buffer, which the
            // image may share, is not written to again.
            kit::BitmapContext titled(image.size(), 1);
            titled.canvas().drawImage(image, {0, 0, image.size().width, image.size().height});
            drawDVRChannelTitle(titled.canvas(), image.size());
            setContents(titled.makeImage());
        } else if (live->bFaceDetectMode()) {
            if (auto face = live->faceLiveView()) face->updateLiveImage(image);
        } else {
            setContents(image);
        }
    };

    if (hardwareContext) {
        drawInto(*hardwareContext, nullptr);
        return;
    }
    kit::probe::CpuScope cpu(kit::probe::addDraw);
    // The callback runs under lockSync_, so the buffer cannot be freed by a size callback while it
    // is being drawn.
    bool reached = popPicture(rec, [&](PictureBuffer& buffer, int p) {
        kit::BitmapContext* context = contexts_.contextFor(p, buffer);
        if (!context) return;  // size not known yet: nothing drawn, the index still advances
        kit::probe::pictureDrawn(0, buffer.sentUs);
        setContentsGravity(pictureGravity(bPortraitOrientation, bLandScapeRatio || bPlayback));
        setBackgroundColor(kit::Color::black());
        drawInto(*context, &buffer);
    });
    if (!reached) vm_log("UpdateView cancel");
}

// Decides whether a tile is worth drawing: it must be shown, its channel must have status 1, and
// the current display must include it.
bool VideoView::tileVisible(VideoDisplayView& tile, const VideoViewControllerLink& live) {
    if (tile.isHidden()) return false;
    int index = tile.grpIndex;
    if (index >= kVideoChannelCount || records_[index].status != 1) return false;
    // In single view just the live view's current channel passes, whatever the display mask says.
    if (displayMode == 1) return live.getGroupCurrentIndex() == index;
    auto entry = live.curAddrItem();
    // Devices with more than 16 channels are checked against a text list of channel numbers from
    // 1; the others use the mask, where 5 (binary 101) shows tiles 0 and 2.
    if (entry && entry->videoSupportCH > 16) return channelListHas(live.cutModeToString(live.displayCHMask()), index + 1);
    return index < 32 && (live.displayCHMask() >> index) & 1;
}

// Draws one tile. If the tile hands back an image, that image goes on to the zoom view.
void VideoView::UpdateViewLayer(VideoDisplayView* tile) {
    if (!tile) return;
    auto live = live_.lock();
    if (!live || !gatesOpen(*live) || live->curAnimationView() == 13) return;
    std::lock_guard guard(lockSync_);
    // A tile decoding in hardware does not wait for this flag, because its pictures do not come
    // from the raw buffers.
    if (bBufferReady == 0 && !tile->bHwDecode) {
        vm_log("subView=%d, bBufferReady = NO", tile->grpIndex);
        return;
    }
    if (bResetBmpContext_) {
        bResetBmpContext_ = false;
        // One flag serves all tiles, so every tile drops its contexts now, not only the one being
        // drawn; the others would otherwise keep contexts of the old size.
        for (auto& t : groupView_)
            if (t) t->ReleaseBmpContext();
    }
    if (!tileVisible(*tile, *live)) return;
    // Stands after the visibility check, so a tile out of sight keeps its remaining skips until it
    // is seen again.
    if (tile->skipCount >= 1) {
        --tile->skipCount;
        return;
    }
    std::optional<kit::Image> zoomImage;
    if (tile->bHwDecode) {
        // Index -1 with no buffer tells the tile to use its hardware picture.
        zoomImage = tile->UpdateView(-1, nullptr);
    } else {
        kit::probe::CpuScope cpu(kit::probe::addDraw);
        popPicture(records_[tile->grpIndex], [&](PictureBuffer& buffer, int p) {
            zoomImage = tile->UpdateView(p, &buffer);
            kit::probe::pictureDrawn(tile->grpIndex, buffer.sentUs);
        });
    }
    if (zoomImage) showInZoomView(*zoomImage, tile);
}

// Called with lockSync_ held, which the bResetScaleView_ flag needs. A null tile means the single
// picture. The first call builds the scroll view and fits the picture; later ones merely swap the
// image until bResizeScaleView asks for a new fit.
void VideoView::showInZoomView(const kit::Image& image, VideoDisplayView* tile) {
    if (bResetScaleView_) {
        // Folds the old zoom view, fitted to the former size or channel, before this picture is
        // shown.
        switchScaleMode(false);
        bResetScaleView_ = false;
    }
    auto live = live_.lock();
    // A tile in record select only refreshes a built zoom view; it never builds or re-fits it.
    bool selecting = tile && bShowSelectMode;
    if ((bLoadScrollView && !bResizeScaleView) || selecting) {
        if (!scaleView_) return;
        scaleView_->setImage(image);
        if (tile) setScaleViewAlpha();
        return;
    }
    bool portrait = bPortraitOrientation;
    kit::Rect frame = zoomScrollFrame(env_, portrait, live && live->getViewOffset(), tile && live && live->getViewOffset2());
    // In paged mode each page is the area's width plus a gap of 20: with bounds 400 wide, page 2
    // starts at x = 840.
    if (tile && live && live->bScrollBack()) frame.origin.x = displayPage * (bounds().width() + 20);
    // May return the live view's scroll view, in which case no own one is made.
    ScaleImageView* scroll = imgScrollView();
    if (!scroll) {
        imgScrollView_ = kit::make<ScaleImageView>(frame);
        imgScrollView_->setDelegate(std::static_pointer_cast<VideoView>(shared_from_this()));
        scroll = imgScrollView_.get();
    }
    scroll->setFrame(frame);
    if (!scaleView_) scaleView_ = kit::make<kit::ImageView>(image);
    // The scroll view can change between calls, so the image view is moved whenever its parent is
    // not the current one.
    if (scaleView_->superview() != scroll) scroll->addSubview(scaleView_);
    scaleView_->setImage(image);
    if (tile) {
        iVideoWidth = tile->grpIndex < kVideoChannelCount ? records_[tile->grpIndex].imageWidth.load() : 0;
        iVideoHeight = tile->grpIndex < kVideoChannelCount ? records_[tile->grpIndex].imageHeight.load() : 0;
    }
    ZoomFitInput in;
    in.portrait = portrait;
    in.landscapeRatio = bLandScapeRatio;
    in.scrollWidth = frame.width();
    in.scrollHeight = frame.height();
    in.vw = iVideoWidth;
    in.vh = iVideoHeight;
    in.wWindow = env_.wWindow;
    in.imageSize = image.size();
    ZoomFit fit = fitZoomView(in);
    iScaleMode = fit.scaleMode;
    kit::Size view = fit.viewSize;
    if (fit.clipToScrollView) view = {frame.width(), frame.height()};
    applyZoomFit(*scroll, fit, view);
    if (!fit.zoom && tile) vm_log("UpdateViewLayer: fScale=%f, curScale=%f", fit.minimumZoom, scroll->zoomScale());
    // The tile path and the single path each keep their own mark that the zoom was reset.
    if (fit.zoomReset) (tile ? bFirstScale : bZoomReset) = true;
    // Placing, ordering and titling happen only when the view is first built; a mere re-fit leaves
    // them alone.
    if (!bLoadScrollView) {
        if (tile && live && live->bScrollBack()) scroll->setHidden(false);
        // On the strip in paged mode: its x is the page's.
        auto scrollShared = std::static_pointer_cast<kit::View>(scroll->shared_from_this());
        if (myVideoScrollView_) myVideoScrollView_->addSubview(scrollShared);
        else addSubview(scrollShared);
        // The landscape menu, talk button and REC mark stay over the zoom view.
        talkButtonToFront();
        bringSubviewToFront(imgRecStatus_.get());
        if (tile && live && live->recordMode() == 2) {
            bDisplayRecIcon = tile->record().record != 0;
            imgRecStatus_->setHidden(!bDisplayRecIcon);
        }
        showZoomTitle(tile, live.get());
        const LiveState* current = live ? live->getCurrentCHInfo() : nullptr;
        if (zoomPanAllowed(current, live ? live->multiSubItemCount() : 0)) enablePanGesture(true);
    }
    bLoadScrollView = true;
    bResizeScaleView = false;
}

// The zoom scale is set last, once content size, limits and insets are in place. A fit without a
// zoom value keeps the user's current scale.
void VideoView::applyZoomFit(ScaleImageView& scroll, const ZoomFit& fit, kit::Size view) {
    scaleView_->setFrame({0, 0, view.width, view.height});
    scroll.setContentSize(view);
    scroll.maximumZoomScale = fit.maximumZoom;
    scroll.minimumZoomScale = fit.minimumZoom;
    scroll.setContentInset(fit.insets);
    if (fit.zoom) scroll.setZoomScale(*fit.zoom);
}

// The title comes from the tile, or for the single picture from the device and its live state. An
// empty title returns early and leaves an existing label as it was.
void VideoView::showZoomTitle(VideoDisplayView* tile, const VideoViewControllerLink* live) {
    std::string title;
    if (tile) {
        title = tile->getTitle().value_or("");
    } else if (live) {
        auto entry = live->curAddrItem();
        const LiveState* state = entry ? live->liveState(entry->loginCH - 1) : nullptr;
        if (entry && state) title = singleZoomTitle(*entry, *state);
    }
    if (title.empty()) return;
    if (!lbSingleTitle_) {
        lbSingleTitle_ = kit::make<kit::Label>(kit::Rect{0, 0, 0, 20});
        lbSingleTitle_->setTextColor(kit::Color::gray(0.8));
    }
    lbSingleTitle_->setText(title);
    kit::Rect frame = zoomTitleFrame(rectImage, env_.notchedPhone, !bPortraitOrientation, env_.fStatusHeight);
    // Paged: on the strip, over the zoom view's page.
    View* holder = this;
    if (myVideoScrollView_) {
        if (ScaleImageView* scroll = imgScrollView()) frame.origin.x += scroll->frame().x();
        holder = myVideoScrollView_.get();
    }
    lbSingleTitle_->setFrame(frame);
    // The label is added again when its parent is no longer the right one, for example after the
    // paged strip has appeared or gone.
    if (!bShowCHTitle || lbSingleTitle_->superview() != holder) {
        holder->addSubview(lbSingleTitle_);
        bShowCHTitle = true;
    }
    holder->bringSubviewToFront(lbSingleTitle_.get());
}

// Opening only sets the flag, and the next UpdateView builds the zoom view; closing folds it at
// once.
void VideoView::setScaleModeOpen(bool open) {
    bScaleModeOpen = open;
    if (!open) switchScaleMode(false);
}

ScaleImageView* VideoView::imgScrollView() const {
    if (auto live = live_.lock())
        if (auto view = live->imgScrollView()) return view.get();  // the live view keeps it
    return imgScrollView_.get();
}

// The device comes from the tablet tile when there is one, but the channel state comes from the
// live view either way, so without a live view nothing is drawn.
void VideoView::drawDVRChannelTitle(kit::Canvas& canvas, kit::Size size) {
    auto live = live_.lock();
    auto pad = padTile();  // on the tablet, the tablet tile's device
    auto shown = !pad && live ? live->curAddrItem() : nullptr;
    const DeviceEntry* entry = pad ? pad->padEntry() : shown.get();
    const LiveState* state = entry && live ? live->liveState(entry->loginCH - 1) : nullptr;
    if (!entry || !state) return;
    drawChannelTitles(canvas, channelTitleLayout(displayMode, size, bPortraitOrientation, env_.isPad, *entry, *state));
}

// A relogin only forgets that a first picture came; sizes, display mode and channel states are
// kept for the returning stream.
void VideoView::ResetServerInfo(bool relogin) {
    bGetFirstImage = false;
    if (relogin) return;
    iVideoWidth = iVideoHeight = 0;
    iFrameRate = iDispFrameRate = 0;
    lSeconds = 0;
    displayMode = 1;
    bBufferReady = 1;
    for (int i = 0; i < kVideoChannelCount; ++i) records_[i].osdStatus = 0;
    bFirstViewModeHandle = true;
}

// A full reset closes zoom, drops hardware decoding and puts sizes and rectangles back to
// defaults. A relogin keeps those, and for one kind of device it returns before the recording
// timer is stopped.
void VideoView::ResetContext(bool playback, bool relogin) {
    if (!relogin) {
        setScaleModeOpen(false);
        if (lbSingleTitle_) lbSingleTitle_->setHidden(false);
        bHwDecode = false;
        hwDecoder_->releaseResource();
        hwDecoder_->decodeFail = false;
    }
    bPlayback = playback;
    {
        std::lock_guard guard(lockSync_);
        bResetBmpContext_ = true;
    }
    ResetServerInfo(relogin);
    ResetPtzDraw();
    if (!relogin) ResetBufferStatus(false, true);
    if (relogin) {
        auto live = live_.lock();
        auto entry = live ? live->curAddrItem() : nullptr;
        if (entry && entry->webServerId == kLightweightCameraServerId) return;  // its recording goes on
    }
    stopShowRecTimer();
    imgRecStatus_->setHidden(true);
    if (relogin) return;  // sizes, rectangles, buffers and indexes stay for the picture to come back
    kit::Rect b = bounds();
    // A 4:3 shape holds the place until ImageInfo learns the real one: a width of 400 gives a
    // height of 300.
    double h = env_.wWindow / (4.0 / 3.0);
    rectImagePortrait = {0, b.y() + (b.height() - h) / 2, env_.wWindow, h};
    rectImage = rectImagePortrait;
    // Must follow the assignment of rectImage, from which the cut sizes are worked out.
    CalcCutSize();
    // The landscape default is 2:1. With wWindow 400 the full-height width is 800: a screen 700
    // long gets {0, 25, 700, 350}, one 900 long gets {50, 0, 800, 400}.
    double f = env_.wWindow * 2;
    if (env_.hWindow < f)
        rectImageLandscape_ratio = {0, (env_.wWindow - env_.hWindow / 2) / 2, env_.hWindow, env_.hWindow / 2};
    else
        rectImageLandscape_ratio = {(env_.hWindow - f) / 2, 0, f, env_.wWindow};
}

// A lighter reset that stops the mark and hardware decoding but leaves sizes, rectangles and
// buffer indexes alone.
void VideoView::ResetContextForPad() {
    stopShowRecTimer();
    imgRecStatus_->setHidden(true);
    bHwDecode = false;
    hwDecoder_->releaseResource();
    hwDecoder_->decodeFail = false;
}

void VideoView::CalcCutSize() {
    CutSizes c = cutSizesFor(rectImage.size, bPortraitOrientation);
    size2Cut = c.size2Cut;
    size4Cut = c.size4Cut;
    size6Cut = c.size6Cut;
    size9Cut = c.size9Cut;
    size12Cut = c.size12Cut;
    size16Cut = c.size16Cut;
}

// May be called at any time, with or without running timers. The overlay picture is taken off the
// area but kept for the next command.
void VideoView::ResetPtzDraw() {
    for (auto* timer : {&cmdShowTimer, &cmdSwitchTimer})
        if (*timer) {
            (*timer)->invalidate();
            timer->reset();
        }
    bCmdShowTimerRun = bCmdSwitchTimerRun = false;
    cmdImageIndex = 0;
    bDrawHotPtMark = false;
    bSnapshotIndex = false;
    if (imgPtzCmd) imgPtzCmd->removeFromSuperview();
}

// Calling it again while the timer runs does nothing. The weak capture keeps the timer from
// holding the area alive.
void VideoView::startShowRecTimer() {
    if (showRecTimer_) return;
    std::weak_ptr<kit::View> weak = weak_from_this();
    showRecTimer_ = kit::Timer::scheduledWithFirstFire(std::chrono::milliseconds(500), std::chrono::milliseconds(500),
                                                       [weak](kit::Timer&) {
                                                           if (auto self = std::static_pointer_cast<VideoView>(weak.lock()))
                                                               self->switchStatusTimer();
                                                       });
    bShowRecTimerRun = true;
}

void VideoView::stopShowRecTimer() {
    if (showRecTimer_) showRecTimer_->invalidate();
    showRecTimer_.reset();
    bShowRecTimerRun = false;
}

// Runs every half second and takes 0.5 off the time left, so the step must match the timer's
// period: 10 seconds left means 20 ticks until stopRecord. Modes 0 and 1 count for the whole area,
// mode 2 for each tile.
void VideoView::switchStatusTimer() {
    auto live = live_.lock();
    auto pad = padTile();
    uint8_t mode = pad ? pad->getRecordMode() : live ? live->recordMode() : 0;
    auto stopRecord = [&](int index) {
        if (pad) pad->stopRecord(index);
        else if (live) live->stopRecord(index);
    };
    auto placeMark = [&] {
        // The mark is 12 wide, so a centre 14 from the corner leaves a gap of 8. A picture at {0,
        // 100, 400, 225} puts it at (386, 311).
        kit::Point c{rectImage.x() + rectImage.width() - 14, rectImage.y() + rectImage.height() - 14};
        if (pad && !(live && live->getCurrLevel() == 1)) c = {bounds().width() - 14, bounds().height() - 14};
        imgRecStatus_->setCenter(c);
        imgRecStatus_->setHidden(false);
        bringSubviewToFront(imgRecStatus_.get());
    };
    if (mode <= 1) {
        placeMark();
        iRecLeftTime -= 0.5f;
        if (iRecLeftTime <= 0) stopRecord(0);
        return;
    }
    if (mode != 2) return;
    // Flipped on each tick, so a tile's icon is on for half a second and off for the next.
    bShowGroupRecStatus = !bShowGroupRecStatus;
    if (bDisplayRecIcon && !bViewAnimation) placeMark();
    bool markShown = !imgRecStatus_->isHidden();
    // The flag flipped above is the blink; the tiles keep still under the mark, while the view
    // moves, with the zoom view open and in record select.
    bool blink = bShowGroupRecStatus && !markShown && !bViewAnimation && !bScaleModeOpen && !bShowSelectMode;
    for (int i = 0; i < groupCount_ && i < kVideoChannelCount; ++i) {
        VideoDisplayView* tile = getDVRIndepView(i);
        if (!tile || !tile->record().record) continue;
        // A hidden tile does not blink, but its recording time still runs down below.
        if (!tile->isHidden()) tile->switchRecImageOnTimer(blink);
        tile->iRecLeftTime -= 0.5f;
        if (tile->iRecLeftTime <= 0) stopRecord(i);
    }
}

// The alpha is compared first, so calling this for each picture changes the view only when the
// wanted state differs.
void VideoView::setScaleViewAlpha() {
    if (!bLoadScrollView || !scaleView_) return;
    if (bTransparentForRemove && scaleView_->alpha() > 0.5) scaleView_->setAlpha(0.2);
    else if (!bTransparentForRemove && scaleView_->alpha() < 1) scaleView_->setAlpha(1);
}

// Works once per request: the flag is cleared at the end, and calls without it do nothing.
void VideoView::recoverAlpha() {
    if (!bRecoverVideoViewAlpha) return;
    vm_log("recoverAlpha");
    for (int i = 0; i < groupCount_; ++i)
        if (VideoDisplayView* t = getDVRIndepView(i)) t->setAlpha(1);
    bRecoverVideoViewAlpha = false;
    setContents({});
}

// Blanks the single picture. The contexts, indexes and raw buffers of the old stream go, and
// bResetHandle_ makes UpdateView pass over its next calls.
void VideoView::resetViewLayerContent() {
    vm_log("resetViewLayerContent");
    {
        std::lock_guard guard(lockSync_);
        bResetBmpContext_ = true;
        bBufferReady = 0;
    }
    ResetBufferStatus(true, true);
    {
        std::lock_guard guard(lockSync_);
        freeRawBuffers(records_[0]);
        bResetHandle_ = true;
    }
    setBackgroundColor(kit::Color::black());
    setContents({});
    setNeedsDisplay();
    if (bScaleModeOpen) switchScaleMode(false);
}

void VideoView::resetViewLayer() {
    if (bShowLoading) {
        spinner_->stopAnimating();
        spinner_->setHidden(true);
        bShowLoading = false;
    }
    setContents({});
    setBackgroundColor(kit::Color::black());
}

// Existing tiles are emptied in any mode, but tiles are built only when there are none yet, and
// not in single view with a device present.
void VideoView::UpdateSubLayer(const DeviceEntry* entry) {
    for (int i = 0; i < groupCount_; ++i)
        if (auto* t = tileAt(i)) t->setContents({});
    auto live = live_.lock();
    bool device = live && live->curAddrItem();
    if (displayMode == 1 && device) return;
    if (groupCount_ == 0) {
        initGroupView(entry);
        calcGroupLayerSize(false, entry || !device);
        // groupCount_ is read afresh, since it was 0 before initGroupView ran.
        for (int i = 0; i < groupCount_; ++i)
            if (auto* t = tileAt(i)) t->showTitle();
    }
}

// Returns null for an index outside 0 to groupCount_ - 1 or for an empty slot. The lock covers
// only the lookup and the pointer carries no ownership, so do not keep it beyond the current step.
VideoDisplayView* VideoView::getDVRIndepView(int index) const {
    if (index < 0 || index >= groupCount_) return nullptr;
    std::lock_guard guard(lockSync_);
    return groupView_[index].get();
}

void VideoView::ShowJpegView(const std::string* path) {
    if (!path) return;
    kit::Image image = kit::Image::load(*path);
    // A missing or unreadable picture leaves what is on screen in place.
    if (image.isNull()) return;
    setContentsGravity(env_.isPad ? kit::ContentMode::ScaleToFill : kit::ContentMode::ScaleAspectFit);
    setContents(image);
}

// tileNumber counts from 1, so tile 1 is index 0; a number out of range finds no tile and does
// nothing.
void VideoView::updateNVRViewImage(int tileNumber, const std::string& path) {
    auto live = live_.lock();
    if (!live || !live->bReadyShow() || live->bCloseView()) return;
    if (VideoDisplayView* t = getDVRIndepView(tileNumber - 1)) t->UpdateJpegView(&path);
}

// Adds the area's own decoder to those of the tiles, so the sum holds in single view and with
// tiles alike.
int VideoView::getHWDecodeFrames() const {
    int n = hwDecoder_->decodeFrames;
    for (int i = 0; i < groupCount_; ++i)
        if (VideoDisplayView* t = getDVRIndepView(i)) n += t->getHWDecodeFrames();
    return n;
}

// Having no decoder counts as a failure.
bool VideoView::getHWDecodeFailStatus() const { return hwDecoder_ ? hwDecoder_->decodeFail.load() : true; }

void VideoView::resetHWDecodeResource() { hwDecoder_->releaseResource(); }

}  // namespace decode
