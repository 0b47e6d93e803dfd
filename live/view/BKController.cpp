/*
 * Splits the tablet's screen into an address-book zone and a live-view zone and lays one panel at
 * a time over them. The layout is computed into `zones_`, and the slide and panel frames are taken
 * from that copy, so it has to be built before they mean anything. Opening and closing a panel,
 * running animations and the live view's choice mode each change their own piece of state, and
 * `applyTouches` then derives from all of it which zones react. The panel value must be set before
 * the zones are dimmed and still be set when they are restored.
 */
#include "live/view/BKController.h"

#include "compat/Log.h"
#include "kit/Animation.h"
#include "kit/Control.h"
#include "kit/NavigationController.h"
#include "kit/View.h"
#include "live/view/VideoViewController.h"

namespace padroot = liveview::padroot;

namespace {

constexpr double kPanelFadeIn = 0.5, kPanelFadeOut = 0.3;
constexpr double kDimmedAlpha = 0.3;
const kit::Color kLineColor = kit::Color::gray(0.7, 0.75);

}  // namespace

BKController::BKController(std::shared_ptr<PadRootHost> host) : host_(std::move(host)) {}

void BKController::viewDidLoad() {
    padAnimation_ = 0;
    padDisplayStatus_ = 0;
    playMode_ = false;
    bMediaPlay_ = false;
}

// With `bMediaPlay_` set, the existing layout is kept for this one appearance. The flag is only
// read here; `viewDidAppear` clears it, so the next appearance lays out again.
void BKController::viewWillAppear(bool animated) {
    kit::ZonedContainer::viewWillAppear(animated);
    if (bMediaPlay_) return;
    buildZones();
}

void BKController::viewDidAppear(bool animated) {
    if (bMediaPlay_) {
        bMediaPlay_ = false;
        return;
    }
    host_->initialTimeController();
}

void BKController::viewWillTransitionToSize(kit::Size size, kit::TransitionCoordinator& coordinator) {
    kit::ZonedContainer::viewWillTransitionToSize(size, coordinator);
    std::weak_ptr<kit::ViewController> weak = shared_from_this();
    // Both closures hold a weak reference, as the container may be gone before the turn ends. Off
    // screen the layout is left out, because `viewWillAppear` builds it from the size current at
    // that time.
    coordinator.animateAlongside([weak] {
        auto self = std::static_pointer_cast<BKController>(weak.lock());
        if (self && self->isOnScreen() && !self->bMediaPlay_) self->buildZones();
    }, [weak] {
        if (auto self = std::static_pointer_cast<BKController>(weak.lock())) self->host_->rotateQRScanner();
    });
}

// The zone views are made once and laid out again on every appearance; the live view too is
// made once, so that every appearance shows the app's one live view.
void BKController::buildZones() {
    const kit::Size size = view()->bounds().size;
    zones_ = padroot::padZones(size, host_->statusHeight(), host_->bottomPadding());
    // The second value is a sum: a status height of 20 and a bottom bar of 50 reach the host as 20
    // and 70.
    host_->setStatusHeights(zones_.statusHeight, zones_.statusHeight + zones_.bottomBar);

    // The strip stands for the whole group: the lines, the left zone, the audio button and the
    // images are created together with it, so this one test covers them all.
    if (!statusBarBKView_) {
        statusBarBKView_ = kit::make<kit::View>(zones_.statusStrip);
        statusBarBKView_->setBackgroundColor(kit::Color::gray(0.78));
        statusBarBKView_->setAutoresizingMask(kit::FlexibleWidth);
        statusLine_ = kit::make<kit::View>(zones_.statusLine);
        statusLine_->setBackgroundColor(kLineColor);
        statusLine_->setAutoresizingMask(kit::FlexibleWidth);
        leftZoneView_ = kit::make<kit::View>(zones_.left);
        leftZoneView_->setBackgroundColor(kit::Color::lightGray());
        leftZoneView_->setClipsToBounds(false);
        leftZoneView_->setMultipleTouchEnabled(true);
        // The line takes the zone's last point, and the address book is hosted one point narrower
        // so as not to cover it. In a zone 320 wide the line sits at x 319 and the book ends
        // there.
        leftZoneLine_ = kit::make<kit::View>(kit::Rect{zones_.left.width() - 1, 0, 1, zones_.left.height()});
        leftZoneLine_->setBackgroundColor(kLineColor);
        leftZoneLine_->setAutoresizingMask(kit::FlexibleLeftMargin | kit::FlexibleHeight);
        leftZoneView_->addSubview(leftZoneLine_);
        view()->addSubview(statusBarBKView_);
        view()->addSubview(statusLine_);
        view()->addSubview(leftZoneView_);

        audioBtn_ = kit::make<kit::Button>(kit::Rect{0, 0, 44, 44});
        audioBtn_->setImage(kit::Image::named("pad_audio_off"), kit::StateNormal);
        audioBtn_->setImage(kit::Image::named("pad_audio_on"), kit::StateSelected);
        audioBtn_->setImageEdgeInsets({10, 10, -5, -5});
        // The badge only shows which tile plays audio; a tap on it does nothing.
        audioBtn_->addAction(kit::TouchUpInside, [](kit::Control&) {});
        vlossImage_ = kit::Image::named("video_loss");
        coverImage_ = kit::Image::named("video_cover");
        szOverImage_ = kit::Image::named("video_over");
        audioImage_ = kit::Image::named("audio_on");
    }
    statusBarBKView_->setFrame(zones_.statusStrip);
    statusLine_->setFrame(zones_.statusLine);
    leftZoneView_->setFrame(zones_.left);
    // The frames above put the address book back in its open place, so a hidden state from an
    // earlier slide has to be dropped with them.
    addrHide_ = false;
    videoTouchCount_ = 0;

    if (auto book = host_->addressBook())
        hostInZone(book, *leftZoneView_, {0, 0, zones_.left.width() - 1, zones_.left.height()});
    if (!videoViewCtrl_) videoViewCtrl_ = host_->liveView();
    if (videoViewCtrl_) hostInZone(videoViewCtrl_, *view(), zones_.right);
    // Panels stay over the zones.
    if (panelShown_ && panelShown_->isViewLoaded()) view()->bringSubviewToFront(panelShown_->view().get());
    // Comes last because the live view may have been hosted just now and has not yet received the
    // current touch state.
    applyTouches();
}

// The shift is worked out on a copy of `zones_.left`, so sliding back restores the exact frame. A
// zone at x 0 with width 320 goes to x -320. Before the view is loaded only the flag is kept.
void BKController::slideAddressBook(bool hide) {
    addrHide_ = hide;
    if (!isViewLoaded()) return;
    kit::Rect left = zones_.left;
    if (hide) left.origin.x -= left.width();
    leftZoneView_->setFrame(left);
    if (videoViewCtrl_ && videoViewCtrl_->isViewLoaded())
        videoViewCtrl_->view()->setFrame(hide ? zones_.full : zones_.right);
}

void BKController::openPlaybackFromLive(const std::shared_ptr<AddrItem>& item) { host_->openPlaybackFromLive(item); }

// The bounds are read at the time of the call once the view is loaded; before that the stored
// zones answer. The cast is there because `view()` is not const.
kit::Rect BKController::getScreenRect() const {
    return isViewLoaded() ? const_cast<BKController*>(this)->view()->bounds() : zones_.screen;
}

kit::Rect BKController::panelRect(padroot::PanelRect which) const {
    if (which == padroot::PanelRect::Screen) return getScreenRect();
    return padroot::panelRect(which, zones_);
}

// The touch count goes into the new bit set along with the requested bit. Reading and storing the
// bits are two separate steps, so calls have to stay on the main thread.
void BKController::setAppAnimationStatus(int bit, bool on) {
    padAnimation_ = padroot::nextAnimationBits(padAnimation_, bit, on, videoTouchCount_);
    applyTouches();
}

// Combines animation bits, panel dimming and choice mode in one place, so ending one of them does
// not release a zone that another still blocks. The null checks let it run before the zones exist.
void BKController::applyTouches() {
    const padroot::ZoneTouches t = padroot::zoneTouches(padAnimation_, panelDimmed_, choiceMode_);
    if (leftZoneView_) leftZoneView_->setUserInteractionEnabled(t.leftZone);
    if (videoViewCtrl_ && videoViewCtrl_->isViewLoaded()) videoViewCtrl_->view()->setUserInteractionEnabled(t.liveView);
    if (liveview::PadWallLink* wall = videoViewCtrl_ ? videoViewCtrl_->wall() : nullptr) wall->enablePadBottomBar(t.bottomBar);
}

// Does nothing unless the current panel value is one that dims the zones. That is why `openPanel`
// stores the value before calling this and `closePanel` calls it before the value is cleared.
void BKController::setAppEnableStatus(bool enable) {
    if (!padroot::panelDimsZones(padDisplayStatus_)) return;
    panelDimmed_ = !enable;
    const double alpha = enable ? 1.0 : kDimmedAlpha;
    if (leftZoneView_) leftZoneView_->setAlpha(alpha);
    if (videoViewCtrl_ && videoViewCtrl_->isViewLoaded()) videoViewCtrl_->view()->setAlpha(alpha);
    applyTouches();
}

void BKController::setAddressbookAlphaForLiveMode(bool on) {
    choiceMode_ = on;
    if (leftZoneView_) leftZoneView_->setAlpha(on ? kDimmedAlpha : 1.0);
    applyTouches();
}

// The strip's hidden flag is itself the stored state: `prefersStatusBarHidden` reads it, so the
// update request has to follow the change. Until the strip exists, the status bar counts as
// visible.
void BKController::displayStatusView(bool show) {
    if (statusBarBKView_) statusBarBKView_->setHidden(!show);
    setNeedsStatusBarAppearanceUpdate();
}

bool BKController::prefersStatusBarHidden() const { return statusBarBKView_ && statusBarBKView_->isHidden(); }

// All refusals come before the first change of state, so a false result leaves the container as it
// was.
bool BKController::openPanel(std::shared_ptr<kit::ViewController> panel, int displayStatus,
                             std::optional<padroot::PanelRect> rect, bool wrap) {
    if (!panel) {
        vm_log_warning("BKController: panel %d has no screen yet; nothing opens", displayStatus);
        return false;
    }
    if (displayStatus <= padroot::kPanelNone || displayStatus >= padroot::kPanelCount) {
        vm_log_warning("BKController: no panel has the value %d", displayStatus);
        return false;
    }
    if (panelShown_) {
        // One hosted panel at a time: the state of an open one would be lost.
        vm_log_warning("BKController: panel %d is open; panel %d waits", padDisplayStatus_.load(), displayStatus);
        return false;
    }
    std::shared_ptr<kit::ViewController> shown =
        wrap ? std::static_pointer_cast<kit::ViewController>(std::make_shared<kit::NavigationController>(panel)) : panel;
    // The slot holds the bare controller while `panelShown_` holds what is on screen, possibly its
    // navigation wrapper. `closePanel` compares against the slot, so callers close with the same
    // pointer they opened with.
    padDisplayStatus_ = displayStatus;
    slots_[size_t(displayStatus)] = panel;
    panelShown_ = shown;
    showPanel(shown, panelRect(rect.value_or(padroot::panelRectFor(displayStatus))), kPanelFadeIn);
    setAppAnimationStatus(padroot::kPanelOpen, true);
    setAppEnableStatus(false);
    return true;
}

// The value is copied at the start because another panel may replace `padDisplayStatus_` during
// the fade, and the completion must still empty the slot of the panel that was closed.
bool BKController::closePanel(const std::shared_ptr<kit::ViewController>& panel, std::function<void()> closed) {
    const int status = padDisplayStatus_;
    if (!panel || !panelShown_ || status <= 0 || status >= padroot::kPanelCount || slots_[size_t(status)] != panel)
        return false;
    setAppEnableStatus(true);
    // Moving the pointer out ends the open state at once: a second close of the same panel returns
    // false, and a new panel may open during the fade.
    auto shown = std::move(panelShown_);
    std::weak_ptr<kit::ViewController> weak = shared_from_this();
    hidePanel(shown, kPanelFadeOut, [weak, status, panel, closed = std::move(closed)] {
        // Runs before the container is looked up, so the caller hears of the close even when the
        // container is gone. The panel value is not yet cleared at this point.
        if (closed) closed();
        auto self = std::static_pointer_cast<BKController>(weak.lock());
        if (!self) return;
        // The comparison protects a different controller that was opened under the same value
        // during the fade.
        if (self->slots_[size_t(status)] == panel) self->slots_[size_t(status)].reset();
        // A panel opened while this one faded out keeps its state.
        if (self->panelShown_) return;
        self->setAppAnimationStatus(padroot::kPanelOpen, false);
        self->padDisplayStatus_ = padroot::kPanelNone;
        self->host_->resetHomeViewState();
    });
    return true;
}

// A panel that is fading out is still returned, since its slot is emptied when the fade completes.
// Values outside the panel range give null instead of indexing the array.
std::shared_ptr<kit::ViewController> BKController::panelSlot(int displayStatus) const {
    if (displayStatus <= 0 || displayStatus >= padroot::kPanelCount) return nullptr;
    return slots_[size_t(displayStatus)];
}
