// Fingers on a tablet tile. On the grid a tile follows the finger, takes the place of any tile
// it is dragged onto and flies back to its (possibly new) place when released; a tap opens a
// streaming tile alone or logs a tile waiting for a new login in again. In the shell's logout
// and audio select modes a tap logs the tile out or makes it the audio tile. The shell counts
// the fingers on tiles (shared by all of them): a tap is a release that leaves none.
#include <algorithm>

#include "app/AddrItem.h"
#include "compat/Log.h"
#include "kit/Animation.h"
#include "live/controls/AudioPanelRules.h"
#include "live/view/MyPadVideoView.h"

namespace {

// Shell animations during which tiles ignore touches.
constexpr int kShellBlocksTouches = 2 | 4;
// The shell's animation bit held while a tile is dragged.
constexpr int kTileDragBit = 1;

// A null touch is never found, so once touchID is cleared no further event can match it.
bool holds(const kit::TouchSet& touches, const kit::Touch* touch) {
    return touch && std::find(touches.begin(), touches.end(), touch) != touches.end();
}

kit::AnimationOptions easeOut() {
    kit::AnimationOptions options;
    options.curve = kit::AnimationCurve::EaseOut;
    return options;
}

void countTouch(liveview::PadShellLink* shell) {
    if (shell) shell->setVideoTouchCount(shell->videoTouchCount() + 1);
}

}  // namespace

void MyPadVideoView::setTouchedHighlight(bool on) {
    setBorder(on ? 2 : 0.5, on ? kit::Color::white() : kit::Color::lightGray());
}

void MyPadVideoView::touchesBegan(const kit::TouchSet& touches, const kit::Event& event) {
    auto* w = wall();
    auto* shell = w ? w->shell() : nullptr;
    // The mask is 6, so a shell value of 1, a tile being dragged, passes (1 & 6 is 0) and another
    // tile can be touched meanwhile. A value of 4 gives 4 & 6 = 4, and the touch is ignored.
    if ((shell && (shell->padAnimation() & kShellBlocksTouches)) || touches.empty()) return;
    if (!w) return decode::VideoView::touchesBegan(touches, event);
    const kit::Touch* touch = touches.front();
    if (w->getCurrLevel() == 1) {
        if (w->getSingleView().get() != this) return;
        // A tile shown alone keeps the touch for itself only in status 6, where a tap starts a new
        // login. Noting the current centre lets endTouch recognise the tap, since the tile does
        // not move at this level.
        if (iViewStatus() != 6) return decode::VideoView::touchesBegan(touches, event);
        countTouch(shell);
        isCurrViewSelected = true;
        standbyCenter = center();
    } else {
        // The two select modes act as soon as the finger goes down and return before the finger is
        // counted or the tile selected, so the release triggers nothing more.
        if (w->getLogoutSelectMode()) {
            if (logoutValid()) {
                kit::animate(0.3, [this] { switchLogoutMode(false); }, {}, easeOut());
                doLogoutAction();
            }
            return;
        }
        if (w->getAudioSelectMode()) {
            if (isAudioEnable) {
                auto self = std::static_pointer_cast<MyPadVideoView>(weak_from_this().lock());
                // Touching the current audio tile clears the choice. Otherwise a recorder with no
                // active audio channel is first given one, derived from its channel mask and
                // names, and then becomes the audio tile.
                if (w->getAudioView().get() == this) {
                    w->setAudioView(nullptr);
                } else {
                    auto item = pCurItem();
                    if (item && item->isDVRServer == 1 && item->audioActiveCH == 0)
                        if (auto live = padLive())
                            live->padAudioCHCommand(*this, livecontrols::tabletAudioChannel(audioCHMask, getAudioCHStr()), true);
                    w->setAudioView(self);
                }
            }
            w->switchAudioMode();
            return;
        }
        // A tile already held or still flying back ignores a further finger. It must not be
        // counted either, as its release would not match touchID and the count would stay too
        // high.
        if (isCurrViewSelected || isCurrViewAnimated) {
            vm_log("???MyPadVideoView(%d) Touch Begin isCurrViewAnimated=%d, isCurrViewSelected=%d, touch=%p", splitIndex,
                   int(isCurrViewAnimated), int(isCurrViewSelected), static_cast<const void*>(touch));
            return;
        }
        countTouch(shell);
        if (shell) shell->setAppAnimationStatus(kTileDragBit, true);
        setTouchedHighlight(true);
        isCurrViewSelected = true;
        // The point is taken in the parent's coordinates, because the tile's own move with it
        // during the drag.
        prevPoint = touch->location(superview());
        standbyCenter = center();
        if (superview()) superview()->bringSubviewToFront(this);
    }
    touchID = touch;
    isMoveHideSubView = false;
}

void MyPadVideoView::touchesMoved(const kit::TouchSet& touches, const kit::Event& event) {
    auto* w = wall();
    // The tile shown full size passes its fingers on to the live view's gestures.
    if (w && w->getCurrLevel() == 1 && !isCurrViewSelected && w->getSingleView().get() == this)
        return decode::VideoView::touchesMoved(touches, event);
    if (!holds(touches, touchID) || !w || w->getCurrLevel() != 0) return;
    // Dragging a tile in this status frees it at once instead of leaving that to timer 1, which is
    // closed so that it cannot reset the tile again later.
    if (iViewStatus() == 4) {
        resetStatus();
        closeTimer(1);
    }
    if (!isCurrViewSelected || isCurrViewAnimated) return;
    // The overlays are hidden once per drag, at the first real move. The flag also tells
    // endSelection that they have to be laid out again.
    if (!isMoveHideSubView) {
        hideSubViewsForAnimation(false);
        isMoveHideSubView = true;
    }
    const kit::Point q = touchID->location(superview());
    // The tile moves by the finger's step, not to the finger, so it does not jump to centre
    // itself. From (100, 100) to (130, 90), a centre of (200, 200) becomes (230, 190).
    setCenter(center() + (q - prevPoint));
    if (auto other = w->CheckTouchOtherViewBoundary(*this, q)) {
        other->hideSubViewsForAnimation(false);
        std::weak_ptr<MyPadVideoView> dragged = std::static_pointer_cast<MyPadVideoView>(weak_from_this().lock());
        std::weak_ptr<MyPadVideoView> pushed = other;
        kit::animate(
            0.3,
            [&] {
                std::swap(splitIndex, other->splitIndex);
                w->exChangeViewPos(other->splitIndex, splitIndex);
                const kit::Rect mine = bounds();
                setBounds(other->bounds());
                other->setBounds(mine);
                const kit::Point otherCenter = other->center();
                // The pushed tile goes to the dragged tile's old home, and the dragged tile takes
                // over the other's centre as its new home while staying under the finger. With
                // homes at x = 100 and x = 300, the pushed tile moves to 100 and a release now
                // flies to 300.
                other->setCenter(standbyCenter);
                standbyCenter = otherCenter;
            },
            [dragged, pushed](bool finished) {
                if (auto tile = pushed.lock()) tile->animationFinished(kExchangeAnimation, finished, dragged.lock());
            },
            easeOut());
    }
    prevPoint = q;
}

void MyPadVideoView::touchesEnded(const kit::TouchSet& touches, const kit::Event& event) {
    if (!isCurrViewSelected) return decode::VideoView::touchesEnded(touches, event);
    endTouch(&touches, false);
}

void MyPadVideoView::touchesCancelled(const kit::TouchSet& touches, const kit::Event& event) {
    if (!isCurrViewSelected) return decode::VideoView::touchesCancelled(touches, event);
    touchEndedByHand(&touches);
}

void MyPadVideoView::touchEndedByHand(const kit::TouchSet* touches) {
    if (isCurrViewSelected) endTouch(touches, true);
}

void MyPadVideoView::endTouch(const kit::TouchSet* touches, bool byHand) {
    // A call without a touch set ends the touch whichever finger holds it; with one, only the
    // finger that began the touch counts.
    if (touches && !holds(*touches, touchID)) return;
    touchID = nullptr;
    auto* w = wall();
    auto* shell = w ? w->shell() : nullptr;
    int fingers = shell ? shell->videoTouchCount() : 0;
    // The count never goes below zero. Without a shell it is taken as 0, so each release counts as
    // the last one.
    if (fingers > 0) shell->setVideoTouchCount(--fingers);
    if (isCurrViewAnimated) return endSelection();

    // A tap needs the centre to be exactly at home: any remaining offset makes the release the end
    // of a drag.
    if (fingers == 0 && center() == standbyCenter) {
        auto self = std::static_pointer_cast<MyPadVideoView>(weak_from_this().lock());
        const int status = iViewStatus();
        if (status == 2) {
            endSelection();
            if (w) w->switchToLevel1(self);
            rectImage = w && w->getRatioStatus() ? rectImageLandscape_ratio : rectImageLandscape_full;
            CalcCutSize();
            auto item = pCurItem();
            if (!byHand && item && item->isDVRServer == 1 && item->isLoginMode == 2)
                for (int i = 0; i < groupCount(); ++i)
                    if (decode::VideoDisplayView* tile = tileAt(i)) tile->setIconViewSize(true);
            return;
        }
        if (status == 6) {
            endSelection();
            // The dimming stays while the spinner runs; only the icon goes.
            resetIconView(true);
            showMyActivityIndicator(true);
            currentRemainingTime = 0;
            auto live = padLive();
            if (!live) return;
            {
                // The lock covers just the status change and is released before reloginForPad is
                // called.
                std::lock_guard sync(live->padLockThreadSync());
                setIViewStatus(7);
            }
            live->reloginForPad(self);
            return;
        }
    }
    // A tap in any other status ends here too: the flight covers no distance, but its end is what
    // clears the selection.
    flyBack();
}

void MyPadVideoView::endSelection() {
    isCurrViewSelected = false;
    setTouchedHighlight(false);
    if (auto* w = wall())
        if (auto* shell = w->shell()) shell->setAppAnimationStatus(kTileDragBit, false);
    if (isMoveHideSubView) reLayoutSubViews();
}

void MyPadVideoView::flyBack() {
    // The tile stays selected during the flight, and both flags make touchesBegan refuse new
    // fingers until animationDidStop clears them.
    isCurrViewAnimated = true;
    std::weak_ptr<MyPadVideoView> weak = std::static_pointer_cast<MyPadVideoView>(weak_from_this().lock());
    kit::animate(
        0.5, [this] { setCenter(standbyCenter); },
        [weak](bool finished) {
            if (auto self = weak.lock()) self->animationDidStop(finished);
        },
        easeOut());
}

void MyPadVideoView::animationDidStop(bool) {
    // Whether the flight finished or was cut short is not asked, since otherwise an interrupted
    // one would leave the tile deaf to touches and the shell's drag bit set.
    if (!isCurrViewAnimated) return;
    setTouchedHighlight(false);
    isCurrViewAnimated = false;
    isCurrViewSelected = false;
    if (auto* w = wall())
        if (auto* shell = w->shell()) shell->setAppAnimationStatus(kTileDragBit, false);
    reLayoutSubViews();
}

void MyPadVideoView::animationFinished(const std::string& name, bool finished,
                                       const std::shared_ptr<MyPadVideoView>& dragged) {
    if (name != kExchangeAnimation || !finished) return;
    reLayoutSubViews();
    // A tile still under the finger keeps its overlays hidden; they return when its own drag ends.
    if (dragged && !dragged->isCurrViewSelected) dragged->reLayoutSubViews();
}
