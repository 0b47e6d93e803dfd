// The screen turning with the phone: portrait keeps the bottom bar and the panels under the
// video; landscape gives the whole view to the video, with the bottom bar as a side bar on the
// left that the user slides in and out and the second-level panels on the right. Commands are
// refused from viewWillRotate to the end of didRotate (bRotating); didRotate re-lays out under
// lockThreadSync so the stream thread does not draw into views being moved (no waits inside).
#include "app/AddrItem.h"
#include "compat/Log.h"
#include "decode/view/VideoView.h"
#include "kit/Animation.h"
#include "kit/NavigationController.h"
#include "kit/Screen.h"
#include "live/controls/PTZPanelView.h"
#include "live/view/PadPanelRules.h"
#include "live/view/VideoViewController.h"

using namespace livecontrols;

namespace {

// Width of the bar before sideBarFrame adds its notch allowance.
constexpr double kSideBarWidth = 66;
constexpr double kSidePanelWidth = 52;
constexpr double kPanelHeight = 60;
// toggleLivePanel holds this in curAnimationView_ while the bar slides and puts 0 back when the
// slide completes.
constexpr int kBarTag = 16;  // the bottom bar's, as the animation's view

}  // namespace

bool VideoViewController::isLandscapeNow() const { return kit::isLandscape(kit::Screen::main().orientation()); }

// The mask is constant: bPermitRotate is not consulted here but reported separately by
// permitsRotation.
unsigned VideoViewController::supportedInterfaceOrientations() const { return kit::Orientations::All; }

bool VideoViewController::prefersStatusBarHidden() const { return isLandscapeNow(); }

void VideoViewController::viewWillTransitionToSize(kit::Size size, kit::TransitionCoordinator& coordinator) {
    kit::ViewController::viewWillTransitionToSize(size, coordinator);
    // On a pad, or before the view is loaded, none of the three rotation steps below run, so
    // bRotating is not raised on this path.
    if (host_->isPad() || !isViewLoaded()) return;
    viewWillRotate(size);
    // The callbacks run later in the transition, so they hold only a weak reference and do nothing
    // if the controller has gone by then.
    std::weak_ptr<VideoViewController> weak = weakSelf();
    coordinator.animateAlongside(
        [weak] {
            if (auto self = weak.lock()) self->viewWillAnimateRotate();
        },
        [weak] {
            if (auto self = weak.lock()) self->didRotate();
        });
}

void VideoViewController::viewWillRotate(kit::Size size) {
    // The direction comes from the coming size, as the turn has not happened yet; didRotate asks
    // the screen instead. The test is strict, so a square size counts as landscape.
    const bool toPortrait = size.width < size.height;
    auto* nav = navigationController();
    // With bOpenIVS_ set only the navigation bar is touched. This leaves before the video is
    // hidden and bRotating is raised, matching the early return in didRotate, which would
    // otherwise undo both.
    if (bOpenIVS_) {
        if (!toPortrait && nav) nav->setNavigationBarHidden(true, false);
        return;
    }
    if (liveInfo) liveInfo->setHidden(true);
    invalidateTimer(hideTipTimer, bHideTipTimerRun);
    if (myView && wifiNVRShown(nullptr, nullptr)) myView->handleRotateForWiFiNVR(false);
    closeRecSelect(false);
    // An audio panel open in bAudioOutMode survives the turn and only changes its alpha; any other
    // second panel is removed without animation.
    const bool talkPanel = getSecondPanel() == kPanelAudio && bAudioOutMode;
    if (toPortrait) {
        if (nav) nav->setNavigationBarHidden(false, false);
        if (talkPanel) {
            if (auto audio = toolbar(kPanelAudio)) audio->setAlpha(1);
        } else {
            removeSecondPanel(false);
        }
        // Clears the shown state so that it agrees with the off-screen frame didRotate gives the
        // bar on the next turn to landscape.
        bLivePanelShow = false;
        if (myView) myView->showLandscapeCmdButton(false);
    } else if (!bCloseView_) {
        if (nav) nav->setNavigationBarHidden(true, false);
        closeDropView(false);
        if (talkPanel) {
            if (auto audio = toolbar(kPanelAudio)) audio->setAlpha(0.8);
        } else {
            removeSecondPanel(false);
        }
        bViewOffset = bViewOffset2 = false;
    } else if (nav) {
        // While the view is closing, a turn to landscape keeps the navigation bar visible and
        // leaves the panels alone.
        nav->setNavigationBarHidden(false, false);
    }
    // The picture stays hidden through the turn; both branches of didRotate show it again once its
    // frame is set.
    if (myView) myView->setHidden(true);
    bRotating = true;
}

void VideoViewController::viewWillAnimateRotate() {
    // The application's activity view stays hidden while the screen turns.
    host_->hideActivityView();
}

void VideoViewController::didRotate() {
    setNeedsStatusBarAppearanceUpdate();
    if (bOpenIVS_) return;
    const bool landscape = isLandscapeNow();
    const decode::VideoEnvironment env = host_->videoEnvironment();
    panelState_.setPortrait(!landscape);
    {
        // The lock covers the layout only: the block ends before the WiFi NVR call and the
        // clearing of bRotating.
        std::lock_guard guard(lockThreadSync);
        const kit::Rect bounds = view()->bounds();
        if (landscape) {
            layVideoOut({0, 0, bounds.width(), bounds.height()});
            if (myView) {
                myView->OnOrientationChange(false, true);
                myView->setHidden(false);
                myView->showLandscapeCmdButton(true);
            }
            if (livePanel) {
                // Parks the bar just beyond the left edge, in front of the video, ready for
                // toggleLivePanel to slide it in.
                livePanel->setFrame(sideBarFrame(false));
                livePanel->setAlpha(0.8);
                livePanel->OnOrientationChange(false);
                view()->bringSubviewToFront(livePanel.get());
            }
            if (ptzPanel) {
                ptzPanel->setFrame(sidePanelFrame(false));
                if (auto* bar = dynamic_cast<PTZPanelView*>(ptzPanel.get())) bar->OnOrientationChange(false);
            }
            // Unlike the PTZ panel, which is parked off-screen, the audio panel is placed in its
            // shown position.
            if (auto audio = toolbar(kPanelAudio)) audio->setFrame(sidePanelFrame(true));
        } else {
            layVideoOut(videoAreaFrame());
            const double top = barTop(env);
            if (livePanel) {
                livePanel->setFrame({0, top, bounds.width(), bounds.height() - top});
                if (!livePanel->superview()) view()->addSubview(livePanel);
                livePanel->setHidden(false);
                livePanel->setAlpha(1);
                // The last argument is the window width beyond 320: a width of 375 gives 55, while
                // 320 or less gives 0.
                livePanel->OnOrientationChange(true, env.wWindow > 320 ? env.wWindow - 320 : 0);
            }
            if (ptzPanel) {
                if (auto* bar = dynamic_cast<PTZPanelView*>(ptzPanel.get())) {
                    // A PTZPanelView is laid out within the area above the bar, hence the height
                    // of top. Any other panel is parked just below the bottom edge.
                    bar->setFrame(PTZPanelView::frameIn({0, 0, bounds.width(), top}, true, false));
                    bar->OnOrientationChange(true);
                } else {
                    ptzPanel->setFrame({0, bounds.height(), bounds.width(), kPanelHeight});
                }
            }
            if (auto audio = toolbar(kPanelAudio)) audio->setFrame(toolbarFrame(kPanelAudio));
            if (myView) {
                myView->OnOrientationChange(true, true);
                myView->setHidden(false);
            }
            if (liveInfo) {
                // Without a record the tip counts as absent and the label is hidden.
                bool tip = false;
                if (auto record = liveInfo_.lockRecord(0)) tip = record->bInfoLabel != 0;
                liveInfo->setHidden(!tip);
            }
        }
        updateLiveCamInfo();
        if (liveInfo) {
            auto item = liveCurAddrItem();
            // Must follow the portrait branch, because it overrides a hide made there when
            // bAudioOutMode is on for a DVR server item.
            if (item && item->isDVRServer == 1 && bAudioOutMode) liveInfo->setHidden(false);
            if (!liveInfo->isHidden()) viewUpdateInfoPos();
        }
    }
    if (myView && wifiNVRShown(nullptr, nullptr)) myView->handleRotateForWiFiNVR(true);
    bRotating = false;
}

// The video area, the picture inside it and the swap view behind it take `area`.
void VideoViewController::layVideoOut(const kit::Rect& area) {
    if (backView) backView->setFrame(area);
    // The origin is dropped for the inner views: an area of {0, 100, 375, 210} goes to backView as
    // it is, and the others get {0, 0, 375, 210}.
    const kit::Rect inside{0, 0, area.width(), area.height()};
    if (myView) myView->setFrame(inside);
    if (animationView) animationView->setFrame(inside);
}

kit::Rect VideoViewController::sideBarFrame(bool shown) {
    const decode::VideoEnvironment env = host_->videoEnvironment();
    // Only LandscapeRight widens the bar. With a status height of 44 the width is 110, and the
    // hidden x is -110, so the wider bar still clears the edge.
    const bool notchLeft = env.notchedPhone && kit::Screen::main().orientation() == kit::Orientation::LandscapeRight;
    const double width = kSideBarWidth + (notchLeft ? env.fStatusHeight : 0);
    return {shown ? 0 : -width, 0, width, view()->bounds().height()};
}

kit::Rect VideoViewController::sidePanelFrame(bool shown) {
    const decode::VideoEnvironment env = host_->videoEnvironment();
    const kit::Rect bounds = view()->bounds();
    if (host_->isPad())
        return liveview::padpanels::sidePanelFrame(bounds, env.wWindow, env.padRightHeightReduce, shown);
    // Half the status height is added in either landscape direction. With 44 the width is 74, so
    // in bounds 812 wide the panel sits at x 738 when shown and 812 when hidden.
    const double width = kSidePanelWidth + (env.notchedPhone ? env.fStatusHeight / 2 : 0);
    return {shown ? bounds.width() - width : bounds.width(), 0, width, bounds.height()};
}

void VideoViewController::toggleLivePanel() {
    if (!isLandscapeNow() || !livePanel || bAnimation()) return;
    // Open panels are closed before the bar moves either way, the third level ahead of the second.
    if (getSecondPanel() != kPanelNone) {
        removeThirdPanel(true);
        toggleSecondPanel(kPanelNone, true);
    }
    // The target is fixed here, but bLivePanelShow changes only on completion, so during the slide
    // it still tells the old state.
    const bool show = !bLivePanelShow;
    curAnimationView_ = kBarTag;
    setNavigationTouches(false);
    std::weak_ptr<VideoViewController> weak = weakSelf();
    kit::animate(
        panelState_.fAniDuration(), [this, show] { livePanel->setFrame(sideBarFrame(show)); },
        [weak, show](bool) {
            auto self = weak.lock();
            if (!self) return;
            self->bLivePanelShow = show;
            // The landscape button returns once the bar is hidden, unless the bar is in record
            // selection mode.
            if (!show && self->myView && !(self->livePanel && self->livePanel->recSelectMode()))
                self->myView->showLandscapeCmdButton(true);
            if (show && self->livePanel) self->view()->bringSubviewToFront(self->livePanel.get());
            if (self->liveInfo && !self->liveInfo->isHidden()) self->viewUpdateInfoPos();
            self->curAnimationView_ = 0;
            self->setNavigationTouches(true);
        });
}

bool VideoViewController::permitsRotation() const { return bPermitRotate; }

bool VideoViewController::isAnimating() const { return bAnimation(); }
