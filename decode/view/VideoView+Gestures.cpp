// What fingers do on the area: the zoom mode of the single picture, the sideways swipe and the
// double tap of single mode, and the finger paging of the strip. Every command goes to the live
// view's dispatcher as action 2.
#include "decode/view/TileTouchRules.h"
#include "decode/view/VideoLayoutRules.h"
#include "decode/view/VideoView.h"
#include "kit/Control.h"
#include "kit/Inputs.h"
#include "kit/Label.h"

namespace decode {

void VideoView::createRecognizers() {
    // Made while the area is being built; the area owns its recognisers, so their actions never
    // outlive it.
    VideoView* self = this;
    // Building the recognisers attaches nothing. Each stays idle until enablePanGesture,
    // enableTapGesture or enableTapDouble adds it to the area.
    pan_ = std::make_shared<kit::PanGestureRecognizer>(
        [self](kit::GestureRecognizer& r) { self->panGestureAction(static_cast<kit::PanGestureRecognizer&>(r)); });
    pan_->minimumNumberOfTouches = 1;
    pan_->maximumNumberOfTouches = 1;
    pan_->cancelsTouchesInView = false;
    pan_->delegate = this;  // the area owns its recognisers
    tapDouble_ = std::make_shared<kit::TapGestureRecognizer>([self](kit::GestureRecognizer&) { self->doubleTapView(); });
    tapDouble_->numberOfTapsRequired = 2;
    // The tablet gets no tap_, so enableTapGesture returns at once there. The action is empty on
    // purpose of the code path: no command comes from it.
    if (!env_.isPad) tap_ = std::make_shared<kit::TapGestureRecognizer>([](kit::GestureRecognizer&) {});
}

// bEnableGesture mirrors whether pan_ is attached, so a repeated call with the same value does
// nothing. On a live paged strip the call is dropped for off as well as for on, and without
// env_.ptzGesture nothing is ever attached here.
void VideoView::enablePanGesture(bool on) {
    auto live = live_.lock();
    if (myVideoScrollView_ && live && live->bScrollBack()) return;  // the strip pages instead
    if (!env_.ptzGesture || on == bEnableGesture) return;
    if (on) addGestureRecognizer(pan_);
    else removeGestureRecognizer(pan_.get());
    bEnableGesture = on;
}

void VideoView::enableTapGesture(bool on) {
    if (!tap_ || on == bEnableTapGesture) return;
    if (on) addGestureRecognizer(tap_);
    else removeGestureRecognizer(tap_.get());
    bEnableTapGesture = on;
}

void VideoView::enableTapDouble(bool on) {
    if (!tapDouble_ || on == bEnableDoubleTap) return;
    if (on) addGestureRecognizer(tapDouble_);
    else removeGestureRecognizer(tapDouble_.get());
    bEnableDoubleTap = on;
}

// Asks whether the double tap may still be switched on, so it answers false once bEnableDoubleTap
// is set. A tablet also needs a live view that is showing a single view.
bool VideoView::canTapDouble() const {
    if (!tapDouble_ || bEnableDoubleTap) return false;
    auto live = live_.lock();
    int third = live ? live->getThirdPanel() : 0;
    if (third == 2300 || third == 2700) return false;
    if (env_.isPad) return live && live->getSingleView() != nullptr;
    return true;
}

// Decides from the current channel whether zoom mode should be on, then toggles only if the flag
// disagrees. Because switchScaleMode(true) flips the state, calling it without checking
// bScaleModeOpen would close a mode that is already open.
void VideoView::openScaleMode() {
    enableScrollView(true);
    auto live = live_.lock();
    if (displayMode == 1 && live && live->currentAddrEntry()) {
        int c = live->getGroupCurrentIndex();
        // A negative index passes without asking channelValid.
        bool allowed = c < 0;
        if (!allowed) {
            if (env_.isPad || live->curAddrItem()) allowed = live->channelValid(nullptr, c);
            else allowed = c >= live->multiSubItemCount() || live->channelValid(live->multiSubItem(c), c);
        }
        if (allowed) {
            // An active PTZ swipe keeps zoom mode from opening, but the double tap below is still
            // enabled when there are two or more tiles.
            if (!bScaleModeOpen && !live->bPTZSwipeOn()) switchScaleMode(true);
            if (groupCount_ >= 2) enableTapDouble(true);
            return;
        }
    }
    // Reached when the channel doesn't qualify or the area isn't in single mode: a zoom mode left
    // open is closed.
    if (bScaleModeOpen) switchScaleMode(true);
}

void VideoView::closeScaleMode() {
    if (bScaleModeOpen) switchScaleMode(true);
    enableTapDouble(false);
    enableScrollView(true);
}

// With toggle true the mode flips and the gestures follow it. With false the mode and gestures
// stay as they are and just the zoom views are taken down, which is what a channel change or a
// rotation needs.
void VideoView::switchScaleMode(bool toggle) {
    enableScrollView(true);
    auto live = live_.lock();
    if (toggle) {
        bScaleModeOpen = !bScaleModeOpen;
        auto pad = padTile();
        auto device = shownDevice();
        if (!bScaleModeOpen) {
            enableTapGesture(false);
            enablePanGesture(false);
            if (!pad && device && device->isDVRServer == 0)
                setContentsGravity(pictureGravity(bPortraitOrientation, bLandScapeRatio));
            if (currentRecordMode() == 2) imgRecStatus_->setHidden(true);
        } else if (live) {
            const LiveState* state = nullptr;
            // The tablet tile reads the state of its own channel, counted from 0, so loginCH 3
            // reads state 2. Otherwise state 0 is used.
            if (device) state = live->liveState(pad ? device->loginCH - 1 : 0);
            if (device && state && state->switchFlag && state->chMapKind != 0) enablePanGesture(true);
            if (!device && live->hasCurMultiItem()) {
                const LiveState* current = live->getCurrentCHInfo();
                if (zoomPanAllowed(current, live->multiSubItemCount())) enablePanGesture(true);
            }
        }
    }
    // Runs for both values of toggle. Once bLoadScrollView is false, the pan can't begin and
    // changeScrollViewContentInset returns early, so neither works on views that have been
    // removed.
    if (bLoadScrollView) {
        if (scaleView_) scaleView_->removeFromSuperview();
        if (ScaleImageView* scroll = imgScrollView()) scroll->removeFromSuperview();
        bLoadScrollView = false;
    }
    // The zoom view's title goes with it.
    if (lbSingleTitle_) lbSingleTitle_->removeFromSuperview();
    bShowCHTitle = false;
}

// A pan starts only while the zoom view is loaded and no selection is open, and only if its
// velocity passes the angle test.
bool VideoView::gestureRecognizerShouldBegin(kit::GestureRecognizer& r) {
    if (!bLoadScrollView || bShowSelectMode || &r != pan_.get()) return false;
    return panWithinSwipeAngle(pan_->velocity(this));
}

// Acts once, when the finger lifts. While the talk button is shown, the lift point may cancel
// talking; if it doesn't, the drag goes on to be judged as a channel swipe.
void VideoView::panGestureAction(kit::PanGestureRecognizer& pan) {
    if (pan.state() != kit::GestureRecognizer::State::Ended) return;
    auto live = live_.lock();
    if (!live) return;
    if (isTalkButtonShown()) {
        kit::Point p = pan.location(this);
        if (bPortraitOrientation) {
            // The accepted area runs from the top of the view to the bottom of the picture, so the
            // gap above the picture counts as inside. With y 100 and height 200, a lift at y 50
            // passes and one at y 320 cancels.
            kit::Rect picture{rectImage.x(), 0, rectImage.width(), rectImage.y() + rectImage.height()};
            if (!picture.contains(p)) {
                cancelAudioOut();
                return;
            }
        } else {
            // The button may sit on the strip, so its frame is converted to the area's coordinates
            // before it is compared with the point.
            kit::Rect f = cmdAudioOut_->superview()->convertRectTo(cmdAudioOut_->frame(), this);
            // Negative insets grow the frame by three quarters of its size on each side: a 100 by
            // 100 button is tested as 250 by 250. In landscape a lift inside this zone cancels.
            if (f.insetBy(-f.width() * 0.75, -f.height() * 0.75).contains(p)) {
                cancelAudioOut();
                return;
            }
        }
    }
    if (displayMode != 1) return;
    live->setBPushNotifyCmd(false);
    int step = swipeStep(pan.velocity(this).x);
    // Stored before the gate is asked, so it holds the last step swiped even if no command is
    // sent.
    iPtzCmdIndex = step;
    auto pad = padTile();
    auto device = shownDevice();
    SwipeGateInput gate;
    gate.multiView = live->hasCurMultiItem();
    gate.device = device.get();
    gate.state = device ? live->liveState(pad ? device->loginCH - 1 : 0) : nullptr;
    if (!swipeAllowed(gate, step)) return;
    if (pad) {
        live->removeSecondPanel(false);
        live->closeDropView(false);
    }
    live->sendDeviceCommand(2, step, 1, true, false, false);
}

// Goes from single mode to a split. The split code comes from the page mask in multi-view or login
// mode 2, and otherwise from the device's channel count, which is why a device is required in that
// case. Code 0 means there is nothing to send.
void VideoView::doubleTapView() {
    if (displayMode != 1 || groupCount_ < 2) return;
    auto live = live_.lock();
    if (!live) return;
    live->setBPushNotifyCmd(false);
    auto device = shownDevice();
    bool fromMask = live->hasCurMultiItem() || (device && device->isLoginMode == 2);
    if (!fromMask && !device) return;
    int code = doubleTapSplitCode(fromMask, pageMask(), device ? device->videoSupportCH : 0);
    if (code == 0) return;
    live->sendDeviceCommand(2, code, 1, true, false, false);
}

void VideoView::enableScrollView(bool on) {
    auto live = live_.lock();
    if (!myVideoScrollView_ || !live || !live->bScrollBack()) return;
    // Passing true is only a request: scrolling stays off while the talk button is visible or a
    // PTZ swipe is on.
    myVideoScrollView_->scrollEnabled = cmdAudioOut_ && cmdAudioOut_->isHidden() && !live->bPTZSwipeOn() && on;
}

void VideoView::enableScrollAction(kit::Point p) {
    if (!myVideoScrollView_) return;
    if (!isTalkButtonShown()) {
        myVideoScrollView_->scrollEnabled = true;
        return;
    }
    if (!bPortraitOrientation) return;
    // While talking in portrait, the strip scrolls only for touches that aren't below the picture.
    // In landscape the setting is left alone.
    myVideoScrollView_->scrollEnabled = !(p.y > rectImage.y() + rectImage.height());
}

// Moves the strip to the page named by live state 0. If displayPage already equals that page,
// nothing moves and no animation starts.
void VideoView::setScrollViewOffset(bool animated) {
    auto live = live_.lock();
    const LiveState* state = live ? live->liveState(0) : nullptr;
    if (!myVideoScrollView_ || !state) return;
    int page = state->pageToShow;
    if (page == displayPage) return;
    displayPage = page;
    // Pages are the area's width plus a gap of 20 apart: at width 375, page 2 starts at 790.
    kit::Point offset{(bounds().width() + 20) * page, 0};
    if (animated) myVideoScrollView_->setContentOffset(offset, 0.6);
    else myVideoScrollView_->setContentOffset(offset);
}

void VideoView::scrollViewWillBeginDragging(kit::ScrollView& scrollView) {
    if (&scrollView != myVideoScrollView_.get()) return;
    // Cleared for each new drag, so a drag that settles on the page it started from sends no
    // command in scrollViewDidEndDecelerating.
    iScrollCmd = 0;
    if (auto live = live_.lock()) live->closeRecSelect(false);
    cancelAudioOut();
}

void VideoView::scrollViewWillEndDragging(kit::ScrollView& scrollView, kit::Point velocity, kit::Point* target) {
    if (&scrollView != myVideoScrollView_.get()) return;
    int page = stripPageAfterDrag(scrollView.contentOffset().x, velocity.x, bounds().width(), iScrollPages);
    // displayPage changes here, before the strip has come to rest. The command waits for the end
    // of the deceleration and uses the page and direction stored now.
    if (page != displayPage) {
        iScrollCmd = page > displayPage ? 1 : -1;
        displayPage = page;
        removeSingleTitle();
    }
    // Built-in paging is off, so the resting point is overwritten to land exactly on a page start.
    if (target) target->x = page * (double(float(bounds().width())) + 20);
}

void VideoView::scrollViewDidEndDecelerating(kit::ScrollView& scrollView) {
    if (&scrollView != myVideoScrollView_.get() || iScrollCmd == 0) return;
    auto live = live_.lock();
    if (!live) return;
    // Single mode sends the page reached, which is also the tile's index; a split sends only the
    // direction.
    if (displayMode == 1) live->sendDeviceCommand(2, displayPage, 1, true, false, false);
    else live->sendDeviceCommand(2, iScrollCmd > 0 ? 201 : 202, 0, true, false, false);
}

kit::View* VideoView::viewForZooming(kit::ScrollView& scrollView) {
    return &scrollView == imgScrollView() ? scaleView_.get() : nullptr;
}

void VideoView::scrollViewDidEndZooming(kit::ScrollView& scrollView, kit::View*, double scale) {
    changeScrollViewContentInset(scrollView, scale);
}

void VideoView::changeScrollViewContentInset(kit::ScrollView& v, double s) {
    if (!bLoadScrollView || &v != imgScrollView() || !scaleView_) return;
    // A minimum of 1 or more leaves nothing to zoom out to, so the scale is forced to 1 and the
    // code below takes the not-zoomed path.
    if (v.minimumZoomScale >= 1) {
        v.setZoomScale(1);
        s = 1;
    }
    kit::Rect F = v.frame();
    if (iScaleMode == 3) {
        kit::Size picture{double(iVideoWidth), double(iVideoHeight)};
        if (s > v.minimumZoomScale) {
            if (scaleView_->frame().size != picture) {
                kit::Size content = v.contentSize();
                kit::Point offset = v.contentOffset();
                // Keeps the same part of the picture in view when the content is resized. An
                // offset of 100 in a content width of 400 gives 0.25, which becomes 480 in a
                // picture 1920 wide. An empty content size gives 0 instead of a division by zero.
                double fx = content.width > 0 ? offset.x / content.width : 0;
                double fy = content.height > 0 ? offset.y / content.height : 0;
                scaleView_->setFrame({0, 0, picture.width, picture.height});
                v.setContentSize(picture);
                v.setContentOffset({fx * picture.width, fy * picture.height});
            }
        } else {
            // Back at the smallest scale, the picture fills the frame again and the offset returns
            // to the origin.
            scaleView_->setFrame({0, 0, F.width(), F.height()});
            v.setContentSize(F.size);
            bZoomReset = true;
            v.setContentOffset({0, 0});
        }
    }
    ZoomInsetInput in;
    in.scaleMode = iScaleMode;
    in.frame = F.size;
    in.scale = s;
    in.vw = iVideoWidth;
    in.vh = iVideoHeight;
    // Read after the resizing above, so the inset is worked out for the new size.
    in.picture = scaleView_->frame().size;
    in.portrait = bPortraitOrientation;
    v.setContentInset(zoomContentInset(in));
    // While zoomed in, a drag has to move the picture, so both the channel swipe and the strip are
    // switched off. They come back below once the scale is at its minimum.
    if (s > v.minimumZoomScale) {
        enablePanGesture(false);
        if (myVideoScrollView_) myVideoScrollView_->scrollEnabled = false;
        return;
    }
    auto live = live_.lock();
    const LiveState* current = live ? live->getCurrentCHInfo() : nullptr;
    if (!current) return;
    bool multi = live->hasCurMultiItem() && live->multiSubItemCount() > 1;
    // Swiping returns only where there is something to swipe to: more than one sub item, or a
    // switchable channel with a channel map.
    if (multi || (current->switchFlag && current->chMapKind != 0)) {
        enablePanGesture(true);
        enableScrollView(true);
    }
}

}  // namespace decode
