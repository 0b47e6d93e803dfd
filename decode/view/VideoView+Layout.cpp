// The area's tile group: building it, laying it out by the page mask (in place or on the paged
// strip), switching between single and split layouts, changing the channel of single mode,
// following rotations, the landscape button and the clean-up.
#include <cmath>

#include "compat/Log.h"
#include "decode/view/DisplayMask.h"
#include "decode/view/TileTouchRules.h"
#include "decode/view/VideoLayoutRules.h"
#include "decode/view/VideoView.h"
#include "kit/Animation.h"
#include "kit/Canvas.h"
#include "kit/Control.h"
#include "kit/Inputs.h"
#include "kit/Label.h"
#include "kit/RunLoop.h"

namespace decode {

namespace {

kit::Rect movedRight(kit::Rect r, double dx) {
    r.origin.x += dx;
    return r;
}

}  // namespace

// Returns null for any index outside the group, including the -1 that stands for no current
// channel, so callers can pass such an index and test the result.
VideoDisplayView* VideoView::tileAt(int index) const {
    // groupView_ changes on the main thread only (under lockSync for the stream thread's reads).
    if (index < 0 || index >= groupCount_) return nullptr;
    return groupView_[index].get();
}

std::shared_ptr<const DeviceEntry> VideoView::shownDevice() const {
    // This shared pointer points at the entry but shares ownership of the tile, so the entry's
    // holder stays alive as long as the result does. If the tile has no entry, the result tests as
    // false.
    if (auto pad = padTile()) return {pad, pad->padEntry()};  // the tablet tile holds its entry
    auto live = live_.lock();
    return live ? live->curAddrItem() : nullptr;
}

uint32_t VideoView::pageMask() const {
    if (auto pad = padTile()) return pad->getDisplayCHMask();
    auto live = live_.lock();
    return live ? live->displayCHMask() : 0;
}

// Index counts from 0. Up to 16 channels the mask is read bit by bit: 0x5 holds indexes 0 and 2.
// Above 16 the mask is first turned into a channel list, whose numbers start at 1, hence index +
// 1.
bool VideoView::channelInPage(int index, uint32_t mask, const DeviceEntry* device) const {
    if (index < 0) return false;
    if (device && device->videoSupportCH > 16) {
        auto live = live_.lock();
        return live && channelListHas(live->cutModeToString(mask), index + 1);
    }
    // The bound comes first because shifting a 32-bit value by 32 or more is undefined.
    return index < 32 && ((mask >> index) & 1);
}

// True when the picture is made of tiles. OnOrientationChange uses it to choose between laying out
// the tiles and refitting the area's own picture.
bool VideoView::groupWayOfWorking() const {
    auto live = live_.lock();
    if (!live) return false;
    if (live->hasCurMultiItem()) return true;
    auto device = shownDevice();
    return device && device->isLoginMode == 2;
}

// Runs a method without parameters on the main loop after a delay. Only a weak pointer is kept, so
// a view destroyed in the meantime is skipped. Calls aren't merged or cancelled: each one fires,
// and fn must cope with whatever state it finds by then.
void VideoView::later(double seconds, void (VideoView::*fn)()) {
    std::weak_ptr<kit::View> weak = weak_from_this();
    kit::RunLoop::main().postDelayed(std::chrono::duration_cast<compat::Nanos>(std::chrono::duration<double>(seconds)),
                                     [weak, fn] {
                                         if (auto self = std::static_pointer_cast<VideoView>(weak.lock()))
                                             ((*self).*fn)();
                                     });
}

uint8_t VideoView::currentRecordMode() const {
    if (auto pad = padTile()) return pad->getRecordMode();
    auto live = live_.lock();
    return live ? live->recordMode() : 0;
}

// Hides the area's record image and stops the blinking of the tiles for the length of an
// animation. bViewAnimation stays set until the timer calls resetAnimationFlag.
void VideoView::pauseRecordBlink(bool visibleTilesOnly, double seconds) {
    imgRecStatus_->setHidden(true);
    for (int i = 0; i < groupCount_; ++i)
        if (VideoDisplayView* t = tileAt(i); !visibleTilesOnly || !t->isHidden()) t->switchRecImageOnTimer(false);
    bViewAnimation = true;
    later(seconds, &VideoView::resetAnimationFlag);
}

// The result depends on the orientation, ratio and bounds at the moment of the call, so
// bPortraitOrientation must be updated before asking for a rectangle after a rotation.
kit::Rect VideoView::getCurrentRect(int layout) const {
    LayoutRectInput in;
    in.wWindow = env_.wWindow;
    in.hWindow = env_.hWindow;
    in.bounds = bounds();
    in.portrait = bPortraitOrientation;
    in.landscapeRatio = bLandScapeRatio;
    return layoutRect(layout, in);
}

void VideoView::removeSingleTitle() {
    if (bShowCHTitle && lbSingleTitle_) lbSingleTitle_->removeFromSuperview();
    bShowCHTitle = false;
}

// The superview is part of the test because panGestureAction and talkButtonToFront use it without
// checking again.
bool VideoView::isTalkButtonShown() const { return cmdAudioOut_ && !cmdAudioOut_->isHidden() && cmdAudioOut_->superview(); }

// The landscape button is raised first, so the talk button ends up above it when both lie directly
// on the area. On the strip the talk button can only be raised among the strip's own children.
void VideoView::talkButtonToFront() {
    if (cmdLandscapeMenu_) bringSubviewToFront(cmdLandscapeMenu_.get());
    if (!isTalkButtonShown()) return;
    if (myVideoScrollView_ && cmdAudioOut_->superview() == myVideoScrollView_.get())
        myVideoScrollView_->bringSubviewToFront(cmdAudioOut_.get());
    else bringSubviewToFront(cmdAudioOut_.get());
}

// Builds the tiles for the given item, or for the live view's current device when item is null.
// The strip is made on the first paged call and kept until ResetCALayers. Tiles are created with
// empty frames; calcGroupLayerSize gives them their places.
void VideoView::initGroupView(const DeviceEntry* item) {
    auto live = live_.lock();
    bool paged = live && live->bScrollBack();
    if (paged && !myVideoScrollView_) {
        myVideoScrollView_ = kit::make<ScrollBackView>(bounds());
        myVideoScrollView_->pagingEnabled = false;  // paged by hand on release
        myVideoScrollView_->parentView = this;
        myVideoScrollView_->setDelegate(std::static_pointer_cast<VideoView>(shared_from_this()));
        addSubview(myVideoScrollView_);
    }
    displayPage = 0;
    auto device = item || !live ? nullptr : live->curAddrItem();
    bool multi = live && live->hasCurMultiItem();
    GroupCountInput count;
    count.paged = paged;
    count.multiView = multi;
    count.subItems = live ? live->multiSubItemCount() : 0;
    count.item = item;
    count.device = device.get();
    count.displayMode = displayMode;
    int n = groupTileCount(count);
    const DeviceEntry* titled = item ? item : device.get();
    // Zero unless titles are switched on, so the title step in the loop is skipped for every tile.
    int titles = titled && titled->bShowTitle == 1 ? titled->videoSupportCH : 0;
    bool names = titled && titled->userLevelID != 3 && !titled->cameraNames.empty();
    auto book = addressbook_.lock();
    int pushCH = padTile() ? 0 : book ? book->livePushChannel() : 0;
    vm_log("groupCount = %d", n);

    // The tiles are prepared in a local array and handed over in one step, so the lock is held
    // only for the assignment and the stream thread never sees a half-built group.
    std::array<std::shared_ptr<VideoDisplayView>, kVideoTileCount> made;
    for (int i = 0; i < n; ++i) {
        auto tile = std::make_shared<VideoDisplayView>(kit::Rect{0, 0, 0, 0}, this, i);
        tile->setParentViewForDecoder(live_);
        if (padTile() && i < kVideoChannelCount) tile->setSubCHInfo(&records_[i]);
        // Without the strip, tiles beyond the split start hidden: in mode 4 with 16 tiles, 0 to 3
        // are shown. On the strip they stay visible because they lie on other pages.
        if (!paged && i >= displayMode) tile->setHidden(true);
        std::string preview;
        if (multi) {
            const MultiSubEntry* sub = live->multiSubItem(i);
            if (sub && sub->device && env_.validImageFile) preview = env_.validImageFile(sub->device->uuid, sub->subCH);
        } else if (titled && i < titled->videoSupportCH && env_.validImageFile) {
            preview = env_.validImageFile(titled->uuid, i + 1);
            // Channel numbers start at 1 and tiles at 0, so pushCH 3 matches tile 2. Its saved
            // picture is also shown by the area itself, since the tiles are made transparent
            // below.
            if (!preview.empty() && pushCH >= 1 && i + 1 == pushCH) ShowJpegView(&preview);
        }
        if (!preview.empty()) tile->ShowJpegView(preview);
        if (pushCH >= 1 && !multi) tile->setAlpha(0);
        if (i < titles) {
            // The name list may be shorter than the channel count or hold empty names. Both cases
            // fall back to the number, so tile 4 becomes "CH5".
            const std::string* name = names && size_t(i) < titled->cameraNames.size() ? &titled->cameraNames[i] : nullptr;
            tile->setTitle2(name && !name->empty() ? *name : "CH" + std::to_string(i + 1));
        }
        if (paged) myVideoScrollView_->addSubview(tile);
        else addSubview(tile);
        made[i] = tile;
    }
    if (pushCH >= 1 && !multi) bRecoverVideoViewAlpha = true;
    {
        std::lock_guard guard(lockSync_);
        groupView_ = made;
        groupCount_ = n;
        iCurSubChannel_ = 0;
    }
    bInitGroupView = true;
    // The tile added last lies in front, so it is recorded as the top one. Later code compares
    // with this index to avoid raising a tile that is already on top.
    iTopSubViewIndex = n - 1;
    if (item && live && live->getTitleShowFlag())
        for (int i = 0; i < n; ++i) tileAt(i)->showTitle();
    // The new tiles were added over the landscape button and would cover it.
    if (!item && cmdLandscapeMenu_) bringSubviewToFront(cmdLandscapeMenu_.get());
}

// Gives each tile its frame from the page mask and sets rectImage to the whole picture. With full
// set, all tiles are laid out, otherwise only as many as the layout has cells. It needs
// displayMode, displayPage and the orientation to be up to date.
void VideoView::calcGroupLayerSize(bool animate, bool full) {
    if (!bInitGroupView) return;
    auto live = live_.lock();
    uint32_t mask = pageMask();
    auto device = shownDevice();
    int c = live ? live->getGroupCurrentIndex() : -1;
    bool inPage = channelInPage(c, mask, device.get());
    int T = maskLayout(mask);
    // A tablet in single mode shows one tile, whatever the mask says.
    if (padTile() && displayMode == 1) T = 1;
    kit::Rect R = getCurrentRect(T);
    rectImage = R;
    CalcCutSize();
    bool paged = live && live->bScrollBack();
    if (T == 1) {
        // The tablet keeps one tile per channel and places the current one; otherwise a one-cell
        // layout uses tile 0. This path returns before the strip is laid out.
        if (VideoDisplayView* tile = tileAt(padTile() ? c : 0)) {
            tile->rcFrame = R;
            tile->setFrame(R);
            tile->resetActivityPos();
        }
        return;
    }
    int n = full ? groupCount_ : T;
    for (int i = 0; i < n; ++i) {
        kit::Rect F = layoutCell(R, T, bPortraitOrientation, cellOfTile(mask, i, T, paged, n));
        // In single mode with the current channel on this page, tiles get the full picture instead
        // of their cell. Layout 6 asks for the rectangle of layout 1, as R was computed for the
        // six-cell split.
        if (displayMode == 1 && inPage) F = T == 6 ? getCurrentRect(1) : R;
        VideoDisplayView* tile = tileAt(i);
        if (!tile) continue;
        tile->rcFrame = F;
        // Tiles move with an animation only when the current channel is on the page: all of them
        // if animate is set, otherwise just the one at iAnimationIndex.
        if ((animate && inPage) || (inPage && i == iAnimationIndex)) {
            if (i == iAnimationIndex) {
                kit::Rect f = tile->frame();
                // The marked tile starts from the left edge, so its slide begins there and not at
                // its old position.
                f.origin.x = 0;
                tile->setFrame(f);
            }
            tile->animationViewPos3(F);
        } else {
            tile->setFrame(F);
            tile->resetActivityPos();
            if (env_.notchedPhone) tile->hideTitle();
            if (device && device->bWiFiNVR == 1) tile->updateIconViewPos();
        }
    }
    // Must come after the loop, because the later pages copy the frames just given to the first
    // one.
    if (paged) layoutOnScrollView(displayMode);
}

// Spreads the tiles over the strip, one page being W + 20 wide, then restores the offset of
// displayPage. Tiles past the channel count or the last page are hidden.
void VideoView::layoutOnScrollView(int mode) {
    if (!myVideoScrollView_) return;
    const double W = bounds().width(), H = bounds().height();
    myVideoScrollView_->setFrame(bounds());
    auto live = live_.lock();
    bool multi = live && live->hasCurMultiItem();
    auto device = shownDevice();
    int n = multi ? live->multiSubItemCount() : device ? device->videoSupportCH : 0;
    if (mode == 1) {
        if (!multi && !device) return;
        StripLayout strip = stripLayout(1, n, W, H);
        myVideoScrollView_->setContentSize(strip.contentSize);
        iScrollPages = strip.pages;
        for (int i = 0; i < groupCount_; ++i) {
            VideoDisplayView* tile = tileAt(i);
            // In single mode every tile has its own page: at W 375, tile 2 lies 790 to the right
            // of rectImage.
            kit::Rect r = movedRight(rectImage, i * (W + 20));
            tile->setFrame(r);
            tile->rectFrame = r;
            if (i >= n) tile->setHidden(true);
        }
    } else {
        StripLayout strip = stripLayout(mode, n, W, H);
        myVideoScrollView_->setContentSize(strip.contentSize);
        iScrollPages = strip.pages;
        // The first page is already placed, so the loop starts at tile number mode. In mode 4,
        // tile 6 takes the frame of tile 2 and moves one page to the right.
        for (int i = mode; i < groupCount_; ++i) {
            VideoDisplayView* tile = tileAt(i);
            kit::Rect r = movedRight(tileAt(i % mode)->frame(), (i / mode) * (W + 20));
            tile->setFrame(r);
            tile->rectFrame = r;
            if (i / mode >= strip.pages) tile->setHidden(true);
        }
    }
    myVideoScrollView_->setContentOffset({(W + 20) * displayPage, 0});
}

void VideoView::resetScrollViewPos() {
    if (myVideoScrollView_) myVideoScrollView_->setContentOffset({0, 0});
    displayPage = 0;
}

// Returns true when the mode changed, and also when there is no device to judge by. The mode is
// switched under the lock at once; the zoom work follows later on the main thread, so it may not
// be done when this returns.
bool VideoView::cutModeChange(int n) {
    auto live = live_.lock();
    auto pad = padTile();
    if (!(pad ? pad->padEntry() != nullptr : live && live->curAddrItem())) return true;
    int m = cutModeForChannelCount(n);
    bool changed = false;
    {
        std::lock_guard guard(lockSync_);
        if (m == displayMode) {
            // The exchange reads and clears the flag in one step. The first call still queues the
            // work below even if the mode is the same, yet returns false; later calls with the
            // same mode stop here.
            if (!bFirstViewModeHandle.exchange(false)) return false;
        } else {
            displayMode = m;
            bBufferReady = 0;
            bFirstViewModeHandle = false;
            changed = true;
        }
    }
    // Zoom is the main thread's: queued, not waited for.
    std::weak_ptr<kit::View> weak = weak_from_this();
    kit::RunLoop::main().post([weak, m] {
        auto self = std::static_pointer_cast<VideoView>(weak.lock());
        if (!self) return;
        self->setNeedsDisplay();  // the split grid follows the mode
        if (m == 1) {
            self->bScaleModeEnable = true;
            auto pad = self->padTile();
            auto live = self->liveView();
            // A tablet tile opens zoom only while the live view is at level 1 and shows this very
            // tile as its single view.
            if (!pad || (live && live->getCurrLevel() == 1 && live->getSingleView() == pad)) self->openScaleMode();
        } else {
            // Closing comes before the enable flag is cleared, and in single mode the flag is set
            // before opening.
            self->closeScaleMode();
            self->bScaleModeEnable = false;
        }
    });
    return changed;
}

// Switches between single and split layout with animation. Titles are changed for the move and put
// back after 1.2 seconds, and blinking record images pause for 0.3 or 0.1 seconds. Single mode
// enlarges the current tile and hides the others; a split lays the group out again.
void VideoView::updateGroupMode(int m) {
    auto live = live_.lock();
    auto pad = padTile();
    const double W = bounds().width();
    if (currentRecordMode() == 2) pauseRecordBlink(true, m == 1 ? 0.3 : 0.1);
    for (int i = 0; i < groupCount_; ++i) tileAt(i)->animateSwitchTitle(true);
    later(1.2, &VideoView::resetTitle);
    removeSingleTitle();
    if (m != 1) {
        iCurSubChannel_ = 0;
        closeScaleMode();
    }
    if (isTalkButtonShown() && live) live->closeAudioOut();
    uint32_t mask = pageMask();
    auto device = shownDevice();
    bool paged = myVideoScrollView_ != nullptr;

    if (m == 1) {
        if (displayMode != 1) {
            displayMode = 1;
            int c = live ? live->getGroupCurrentIndex() : -1;
            // With no current channel there is no tile to enlarge, so the method ends here with
            // displayMode already set to 1.
            if (c < 0) return;
            updateGroupIcon(false);
            bool inPage = channelInPage(c, mask, device.get());
            for (int i = 0; i < kVideoChannelCount; ++i)
                if (i != c) records_[i].skipPFrame = 1;
            VideoDisplayView* tile = tileAt(c);
            if (tile) {
                // The strip isn't scrolled here, so the tile grows over the page still on screen
                // while displayPage already names its own page. Going from page 0 to channel 3,
                // displayPage becomes 3 but the animation ends on page 0.
                int p = displayPage;
                if (paged) displayPage = c;
                tile->setHidden(false);
                tile->setBorderWidth(0);
                if (!inPage) tile->showActivityIndicator(true);
                if (c != iTopSubViewIndex) {
                    if (tile->superview()) tile->superview()->bringSubviewToFront(tile);
                    iTopSubViewIndex = c;
                }
                kit::Rect R = getCurrentRect(1);
                const _tagVIDEOCHANNELS& rec = records_[c];
                // The tile takes the shape of the decoded picture, and rectImage is set to the
                // same rectangle before CalcCutSize runs.
                R = aspectFitRect(R, rec.decImageWidth, rec.decImageHeight, bPortraitOrientation, bLandScapeRatio,
                                  env_.hWindow);
                tile->animationViewPos3(paged ? movedRight(R, p * (W + 20)) : R);
                tile->setLayerGravity();
                rectImage = R;
                CalcCutSize();
            }
            for (int i = 0; i < groupCount_; ++i)
                if (i != c) tileAt(i)->setHidden(true);
            // The icons switched off above come back after the animation has had its time.
            later(0.5, &VideoView::updateGroupIconAfterMode);
        }
    } else {
        bool placed = false;
        if (!pad && paged) {
            // Coming from a split of another size, the old page number no longer fits the new
            // pages, so the strip returns to its start first.
            if (displayMode != 1 && displayMode != m) resetScrollViewPos();
            // On the strip an unchanged split needs no new layout. It only scrolls to the live
            // state's page, and placed skips the layout below.
            if (displayMode == m) {
                setScrollViewOffset(true);
                ResetPtzDraw();
                placed = true;
            } else if (const LiveState* state = live ? live->liveState(0) : nullptr) {
                // Must be set before calcGroupLayerSize, which ends by moving the strip to
                // displayPage.
                displayPage = state->pageToShow;
            }
        }
        if (!placed) {
            // Assigned first because the layout call below reads it.
            displayMode = m;
            ResetPtzDraw();
            calcGroupLayerSize(!paged, true);
        }
        updateGroupIcon(true);
        udpateGroupIconPos();
        bool wide = device && device->videoSupportCH > 16;
        for (int i = 0; i < groupCount_; ++i) {
            VideoDisplayView* tile = tileAt(i);
            if (channelInPage(i, mask, device.get())) {
                tile->setHidden(false);
                if (tile->needShowLoading) tile->showActivityIndicator(true);
                tile->setLayerGravity();
                if (wide) tile->setBorder(0.7, kit::Color::gray(0.3));
            } else if (!paged) {
                tile->setHidden(true);
            }
        }
    }
    if (!pad) {
        // The flag is shared with the stream thread, so it is set under the lock.
        std::lock_guard guard(lockSync_);
        bResetBmpContext_ = true;
    }
    if (!pad) talkButtonToFront();
}

// Replaces tile a by tile b while the area stays in single mode. swipe shows the new tile directly
// where a flip would run otherwise, and gesture tells that the finger has already moved the strip.
void VideoView::exchangeSingleMode(int a, int b, bool swipe, bool gesture) {
    auto live = live_.lock();
    auto pad = padTile();
    const double W = bounds().width();
    if (currentRecordMode() == 2) pauseRecordBlink(false, 0.5);
    removeSingleTitle();
    if (bLoadScrollView) switchScaleMode(false);
    bool paged = myVideoScrollView_ != nullptr;
    VideoDisplayView* leaving = tileAt(a);
    VideoDisplayView* coming = tileAt(b);
    kit::Rect F0;
    if (leaving) {
        // Taken before the tile is sent back to its cell, since on the tablet the coming tile
        // inherits this frame.
        F0 = leaving->frame();
        if (!paged) {
            ExchangeLayout home = exchangeLayoutForMask(pageMask(), bPortraitOrientation);
            leaving->setHidden(true);
            if (pad) leaving->bResetContext = true;
            // The hidden tile goes back to its cell in the split layout instead of keeping the
            // full-size frame.
            leaving->setFrame(exchangeHomeCell(getCurrentRect(home.layout), home, a));
        }
    }
    if (!coming) return;
    // Stays -1 if the tile can't be matched to a channel. No state is read then and no spinner is
    // shown.
    int k = pad ? (pad->padEntry() ? pad->padEntry()->loginCH - 1 : -1) : live ? live->getCHIndexFromViewIndex(b) : -1;
    uint8_t s = coming->record().osdStatus;
    const LiveState* state = k >= 0 && live ? live->liveState(k) : nullptr;
    // A covered channel doesn't count as covered if either suppress flag is set.
    bool covered = (s & kOsdCovered) && !(state && (state->coverSuppress[0] || state->coverSuppress[1]));
    // The spinner promises a picture, so it is left out when the channel is unknown, lost, over
    // its limit, failed to connect or covered.
    bool spinner = !(k < 0 || (s & (kOsdVideoLoss | kOsdVideoOver | kOsdConnectFailed)) || covered);
    if (!paged && b != iTopSubViewIndex) {
        if (swipe) {
            coming->setHidden(false);
            coming->setBorderWidth(0);
            if (coming->superview()) coming->superview()->bringSubviewToFront(coming);
        } else {
            swap(a, b);
        }
        iTopSubViewIndex = b;
    }
    // A saved picture already fills the tile, so no spinner is laid over it.
    if (!coming->bShowJpeg && spinner) coming->showActivityIndicator(true);
    kit::Rect R = getCurrentRect(displayMode);
    if (pad) {
        coming->setFrame(F0);
        coming->setLayerGravity();
        openScaleMode();
    } else {
        const _tagVIDEOCHANNELS& rec = coming->record();
        R = aspectFitRect(R, rec.decImageWidth, rec.decImageHeight, bPortraitOrientation, bLandScapeRatio,
                          env_.hWindow);
        if (paged) {
            // The coming tile is shown on its page (single mode hid every other tile).
            coming->setHidden(false);
            coming->setFrame(movedRight(R, b * (W + 20)));
            // After a drag, scrollViewWillEndDragging has set displayPage and the strip is already
            // moving to the page. Only other callers need the jump: at W 375, tile 2 goes to
            // offset 790.
            if (!gesture) {
                displayPage = b;
                myVideoScrollView_->setContentOffset({(W + 20) * b, 0});
            }
            if (b != iTopSubViewIndex) {
                myVideoScrollView_->bringSubviewToFront(coming);
                iTopSubViewIndex = b;
            }
        } else {
            coming->setFrame(R);
        }
        coming->setLayerGravity();
        rectImage = R;
        CalcCutSize();
        {
            std::lock_guard guard(lockSync_);
            bResetBmpContext_ = true;
        }
        talkButtonToFront();
    }
    coming->animateSwitchTitle(false);
    updateGroupIcon(true);
}

// Flips to tile b. The changes sit inside the transition block so that they are part of the flip.
// The tile is raised above its siblings there, so the talk button is brought forward again
// afterwards.
void VideoView::swap(int a, int b) {
    VideoDisplayView* coming = tileAt(b);
    if (!coming) return;
    kit::transition(*this, kit::TransitionKind::FlipFromLeft, 1.0, [coming] {
        coming->setBorderWidth(0);
        coming->setHidden(false);
        if (coming->superview()) coming->superview()->bringSubviewToFront(coming);
    });
    talkButtonToFront();
}

// Relays everything that depends on the orientation. The flag is set first because getCurrentRect
// and the layout read it. During playback the method stops after the strip frame, the landscape
// button and the zoom handling.
void VideoView::OnOrientationChange(bool portrait, bool byDevice) {
    const double S = env_.wWindow, L = env_.hWindow, W = bounds().width();
    bPortraitOrientation = portrait;
    if (myVideoScrollView_) myVideoScrollView_->setFrame(bounds());
    if (byDevice) {
        if (portrait) {
            if (cmdLandscapeMenu_) cmdLandscapeMenu_->setHidden(true);
        } else if (cmdLandscapeMenu_ && cmdAudioOut_ && cmdAudioOut_->isHidden()) {
            double e = env_.notchedPhone ? env_.fStatusHeight - 10 : 0;
            // Centred along the short side: with S 375 the button's top is at 165.5. On notched
            // phones it moves in by the status height less 10.
            cmdLandscapeMenu_->setFrame({e, (S - 44) / 2, 44, 44});
            cmdLandscapeMenu_->setHidden(false);
        }
        if (bScaleModeOpen) switchScaleMode(false);  // rebuilt for the new orientation; zoom stays on
    } else if (bScaleModeOpen) {
        std::lock_guard guard(lockSync_);
        // Outside a device rotation the zoom views aren't taken down here; the request is left in
        // a flag under the lock.
        bResetScaleView_ = true;
    }
    if (bPlayback) return;
    if (cmdAudioOut_) {
        kit::Point c = portrait ? kit::Point{frame().width() / 2, frame().height() - talkButtonOffset(L, S, displayMode)}
                                : kit::Point{bounds().width() / 2, bounds().height() / 2};
        // The centre was computed for the first page, so it is moved to the page on screen.
        if (myVideoScrollView_) c.x += displayPage * (W + 20);
        cmdAudioOut_->setCenter(c);
    }
    if (groupWayOfWorking()) {
        auto live = live_.lock();
        // Single mode has one visible tile. Its buffer indexes restart at 0 and the search ends
        // there.
        if (displayMode == 1) {
            for (int i = 0; i < groupCount_; ++i) {
                VideoDisplayView* t = tileAt(i);
                if (t->isHidden()) continue;
                t->skipCount = 2;
                t->record().pushBufferIndex = 0;
                t->record().popBufferIndex = 0;
                t->setLayerGravity();
                break;
            }
        }
        // Must run before the refit below, because it sets rectImage to the plain layout rectangle
        // and would overwrite the fitted one.
        calcGroupLayerSize(false, true);
        int c = live ? live->getGroupCurrentIndex() : -1;
        if (displayMode == 1 && c >= 0) {
            if (VideoDisplayView* tile = tileAt(c)) {
                const _tagVIDEOCHANNELS& rec = tile->record();
                // The decoded picture's shape is fitted into the new rectangle, and the result is
                // rounded to even values.
                kit::Rect R = roundedEvenRect(aspectFitRect(getCurrentRect(1), rec.decImageWidth, rec.decImageHeight,
                                                            portrait, bLandScapeRatio, L));
                if (myVideoScrollView_) {
                    tile->setFrame(movedRight(R, displayPage * (W + 20)));
                    myVideoScrollView_->bringSubviewToFront(tile);
                } else {
                    tile->setFrame(R);
                }
                // Title, spinner and "rec" image follow the refitted frame.
                tile->resetActivityPos();
                rectImage = R;
                CalcCutSize();
                if (tile->bShowJpeg) tile->UpdateJpegView(nullptr);
            }
        }
        {
            std::lock_guard guard(lockSync_);
            bResetBmpContext_ = true;
            bBufferReady = 0;
        }
        ResetPtzDraw();
        udpateGroupIconPos();
    } else {
        resetActivityPos();
        setNeedsDisplay();
        setContentsGravity(pictureGravity(portrait, bLandScapeRatio));
        // Without a known video size there is no picture rectangle to pick, and the drawing
        // buffers are left as they are.
        if (iVideoWidth > 0 && iVideoHeight > 0) {
            rectImage = portrait ? rectImagePortrait : bLandScapeRatio ? rectImageLandscape_ratio : rectImageLandscape_full;
            ResetPtzDraw();
            CalcCutSize();
            std::lock_guard guard(lockSync_);
            bResetBmpContext_ = true;
            bBufferReady = 0;
        }
    }
    if (!imgRecStatus_->isHidden()) {
        // Keeps the record image's centre 14 in from the picture's lower right corner. A picture
        // at 0, 100 with size 320 by 180 puts it at 306, 266.
        imgRecStatus_->setCenter({rectImage.x() + rectImage.width() - 14, rectImage.y() + rectImage.height() - 14});
        bringSubviewToFront(imgRecStatus_.get());
    }
}

void VideoView::showLandscapeCmdButton(bool show) {
    if (!cmdLandscapeMenu_) return;
    if (show) {
        double e = env_.notchedPhone ? env_.fStatusHeight : 0;
        cmdLandscapeMenu_->setFrame({e, (env_.wWindow - 44) / 2, 44, 44});
    }
    cmdLandscapeMenu_->setHidden(!show);
}

// The button has two roles. In playback it switches the picture ratio and sits 9 from the lower
// right corner: with L 812 and S 375 its origin is 759, 322. Otherwise it is the landscape switch,
// centred on the left edge.
void VideoView::updateLandscapeCmdImage() {
    if (!cmdLandscapeMenu_) return;
    const double S = env_.wWindow, L = env_.hWindow;
    auto book = addressbook_.lock();
    if (book && book->bDLPlayback()) {
        cmdLandscapeMenu_->setImage(overlayIcon(bLandScapeRatio ? "scale_full" : "scale_ratio"));
        cmdLandscapeMenu_->setFrame({L - 53, S - 53, 44, 44});
        cmdLandscapeMenu_->setImageEdgeInsets({});
        return;
    }
    kit::Image image = overlayIcon("landscape_switch");
    cmdLandscapeMenu_->setImage(image);
    cmdLandscapeMenu_->setFrame({0, (S - 44) / 2, 44, 44});
    // Centres the icon in the 44 by 44 button. Rounding down keeps whole values, so an icon 25
    // wide gets insets of 9.
    double dx = std::floor((44 - image.size().width) / 2), dy = std::floor((44 - image.size().height) / 2);
    cmdLandscapeMenu_->setImageEdgeInsets({dy, dx, dy, dx});
}

void VideoView::switchLandScapeRatio() {
    bLandScapeRatio = !bLandScapeRatio;
    setContentsGravity(pictureGravity(bPortraitOrientation, bLandScapeRatio));
    auto book = addressbook_.lock();
    // The icon shows the mode the next press leads to, not the current one: while the ratio is
    // kept, it offers the full picture.
    if (book && book->bDLPlayback() && cmdLandscapeMenu_)
        cmdLandscapeMenu_->setImage(overlayIcon(bLandScapeRatio ? "scale_full" : "scale_ratio"));
    if (auto live = live_.lock()) live->landscapeScaleChange();
}

// Draws the split lines for a composed picture, where one image holds all channels. Once the
// layout is ready and the tiles exist, it draws nothing.
void VideoView::draw(kit::Canvas& canvas, const kit::Rect&) {
    if (env_.isPad) return;
    auto live = live_.lock();
    if (!live || (live->bLayoutReady() && bInitGroupView)) return;
    auto device = live->curAddrItem();
    if (!drawsComposedSplitGrid(device.get(), displayMode)) return;
    const kit::Color grey{0.3, 0.3, 0.3, 1};
    canvas.strokeRect(rectImage, grey, 2);
    for (const Line& line : composedSplitGrid(displayMode, rectImage, bPortraitOrientation))
        canvas.drawLine(line.a, line.b, grey, 2);
}

// Takes the tile group and the strip down. It may be called without a group, in which case only
// the area's own contents are cleared.
void VideoView::ResetCALayers() {
    if (bInitGroupView) {
        vm_log("ResetCALayers Enter: self.groupCount = %d", groupCount_);
        std::array<std::shared_ptr<VideoDisplayView>, kVideoTileCount> gone;
        {
            // The group is emptied under the lock, so the stream thread finds no tiles from here
            // on. The views are then removed outside the lock, so it isn't held during view work.
            std::lock_guard guard(lockSync_);
            gone.swap(groupView_);
            groupCount_ = 0;
        }
        for (auto& tile : gone)
            if (tile) {
                tile->showActivityIndicator(false);
                tile->removeFromSuperview();
            }
        // Called while the strip still exists, as it resets the strip's offset along with
        // displayPage.
        resetScrollViewPos();
        if (myVideoScrollView_) {
            myVideoScrollView_->removeFromSuperview();
            myVideoScrollView_.reset();
        }
        bInitGroupView = false;
        bRecoverVideoViewAlpha = false;
    }
    if (!contents().isNull()) setContents({});
}

// The icons are switched off while the tiles are still there; after ResetCALayers the group is
// empty. The mode ends at 1, the single layout.
void VideoView::clearGroupResource() {
    updateGroupIcon(false);
    ResetCALayers();
    displayMode = 1;
}

// Fired by the timer from updateGroupMode. It loops over the group as it is by then, so after a
// clean-up the count is 0 and nothing is touched.
void VideoView::resetTitle() {
    for (int i = 0; i < groupCount_; ++i) tileAt(i)->animateSwitchTitle(false);
}

void VideoView::resetAnimationFlag() { bViewAnimation = false; }

// Exists because later takes only methods without parameters.
void VideoView::updateGroupIconAfterMode() { updateGroupIcon(true); }

}  // namespace decode
