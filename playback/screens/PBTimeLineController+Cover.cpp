// The timeline screen under another view (cover mode), the strip leaving for the play view's full
// screen, the control views fading in and out, and the tablet's close of the playback.
#include "kit/Animation.h"
#include "kit/Control.h"
#include "kit/Screen.h"
#include "playback/engine/objects/HostProtocol.h"
#include "playback/engine/objects/UtilityPB.h"
#include "playback/screens/PBPlayControllers.h"
#include "playback/screens/PBPlayViewBase.h"
#include "playback/screens/PBTimeLineController.h"
#include "playback/screens/PBTimelineSearchViewController.h"

namespace screens {

namespace {

constexpr double kCoveredAlpha = 0.3;
constexpr double kCtrlViewsFade = 0.5;
constexpr double kLandscapeSlide = 0.3;
constexpr double kSettingPanelMove = 0.35;
// The host's pictures of the settings panel button: the panel open, closed.
constexpr int kSettingPanelOpenImage = 63, kSettingPanelClosedImage = 64;

bool landscapeNow() { return kit::isLandscape(kit::Screen::main().orientation()); }

}  // namespace

// ---- cover mode ----

void PBTimeLineController::updateUIForCover() {
    kit::Button* audio = playView_ ? playView_->audioBtn.get() : nullptr;
    if (bCoverFlag_) {
        showResolutionBtn(false);
        if (audio) audio->setHidden(true);
        if (timelineBKView_) {
            timelineBKView_->setUserInteractionEnabled(false);
            timelineBKView_->setAlpha(kCoveredAlpha);
        }
        return;
    }
    if (channelDynamicalView_ && channelDynamicalView_->channelSwitchState() == 1) showResolutionBtn(true);
    // CGI playback keeps its audio button hidden; only the RTSP session's comes back.
    if (audio && isRTSPPlayback()) audio->setHidden(false);
    if (timelineBKView_) {
        timelineBKView_->setUserInteractionEnabled(true);
        timelineBKView_->setAlpha(shownStripAlpha());
    }
}

void PBTimeLineController::showResolutionBtn(bool show) {
    kit::Button* button = buttons.resolutionBtnYEQ.get();
    if (!button || !cut16()) return;
    button->setHidden(!show);
    if (!show) return;
    updateLayoutSubviews();
    if (isRTSPPlayback()) {
        const int mode = transport_ ? transport_->playMode() : 0;
        button->setEnabled(mode == 1 || mode == 2);
    }
}

void PBTimeLineController::enableResButton() {
    if (buttons.resolutionBtnYEQ && !buttons.resolutionBtnYEQ->isEnabled()) buttons.resolutionBtnYEQ->setEnabled(true);
}

// ---- the strip and the control views ----

double PBTimeLineController::shownStripAlpha() const {
    if (bCoverFlag_) return kCoveredAlpha;
    return landscapeNow() ? 0.7 : 1;
}

void PBTimeLineController::showTimelineBKView() {
    if (timelineBKView_) timelineBKView_->setAlpha(shownStripAlpha());
}

void PBTimeLineController::hideTimelineBKView() {
    if (timelineBKView_) timelineBKView_->setAlpha(0);
}

void PBTimeLineController::showTimelineCtrlViews(bool animated) {
    fadeTimelineCtrlViews(animated, [this] {
        isHideTimelineCtrlViews_ = false;
        const bool land = landscapeNow();
        showTimelineBKView();
        if (kit::View* toolbar = controlToolbar()) toolbar->setAlpha(land ? 0.8 : 1);
        showPBTimeAndStateOSD(land ? 0.7 : 1);
    });
}

void PBTimeLineController::hideTimelineCtrlViews(bool animated) {
    fadeTimelineCtrlViews(animated, [this] {
        isHideTimelineCtrlViews_ = true;
        hideTimelineBKView();
        if (kit::View* toolbar = controlToolbar()) toolbar->setAlpha(0);
        hidePBTimeAndStateOSD();
    });
}

// One fade at a time: a show or hide asked meanwhile is dropped, and the screen takes no touches
// until the fade has ended.
void PBTimeLineController::fadeTimelineCtrlViews(bool animated, const std::function<void()>& change) {
    if (!animated) {
        change();
        return;
    }
    if (isTimelineCtrlViewsAnimated_) return;
    isTimelineCtrlViewsAnimated_ = true;
    if (bkView_) bkView_->setUserInteractionEnabled(false);
    std::weak_ptr<PBTimeLineController> weak = self_;
    kit::animate(
        kCtrlViewsFade, change,
        [weak](bool) {
            if (auto self = weak.lock()) self->animationTimelineCtrlViewsDidStop();
        },
        {0, kit::AnimationCurve::EaseOut});
}

void PBTimeLineController::animationTimelineCtrlViewsDidStop() {
    isTimelineCtrlViewsAnimated_ = false;
    if (bkView_) bkView_->setUserInteractionEnabled(true);
}

void PBTimeLineController::moveLandscapeCtrlViews(bool animated, const std::function<void()>& change,
                                                  std::function<void(PBTimeLineController&)> done) {
    if (!animated) {
        change();
        done(*this);
        return;
    }
    std::weak_ptr<PBTimeLineController> weak = self_;
    kit::animate(kLandscapeSlide, change, [weak, done = std::move(done)](bool) {
        if (auto self = weak.lock()) done(*self);
    });
}

// ---- leaving on a tablet ----

void PBTimeLineController::btnCloseCGIPlayback(bool withSender) {
    if (!kit::Screen::main().isTablet()) return;
    // The panel closes before the host hears of the close: a host that shows its address book
    // again on a close would otherwise see it turned away once more by the panel's toggle.
    if (settingPanelBtnState) btnSettingPanel();
    if (UtilityPB::exists())
        if (PBTimelineSearchDelegate* host = UtilityPB::shared().delegate)
            host->clickedCloseButtonForPBTimelineSearch(UtilityPB::shared().pbTimelineSearch);
    auto container = pbOpenContainer();
    if (container && container->timeLineController() == this) container->removeFromPlayArea();
    if (withSender && calendar_) calendar_->viewDidAppearManual(false);
}

void PBTimeLineController::btnSettingPanel() {
    const bool wasEditing = isEditMode_;
    if (wasEditing) btnEdit();
    settingPanelBtnState = !settingPanelBtnState;
    if (buttons.settingPanelBtn)
        buttons.settingPanelBtn->setImage(pbHostImage(settingPanelBtnState ? kSettingPanelOpenImage : kSettingPanelClosedImage),
                                          kit::StateNormal);
    if (!UtilityPB::exists()) return;
    UtilityPB& pb = UtilityPB::shared();
    PBTimelineSearchDataSource* host = pb.datasource;
    const auto frame = host ? host->clickedSettingPanelButtonForPBTimelineSearch(pb.pbTimelineSearch) : std::nullopt;
    auto container = pbOpenContainer();
    if (!frame || !container || container->timeLineController() != this) return;
    std::weak_ptr<PBTimeLineController> weak = self_;
    kit::animate(kSettingPanelMove, [&] {
        container->view()->setFrame(*frame);
        container->view()->layoutIfNeeded();
    }, [weak, wasEditing](bool) {
        auto self = weak.lock();
        if (!self) return;
        self->updateLayoutSubviews();
        if (wasEditing && !self->isEditMode_) self->btnEdit();
    });
}

}  // namespace screens
