// The timeline screen's layout on phones and tablets in both orientations: the play area, the
// channel grid, the timeline strip and its parts, and the landscape controls that slide away.
#include <algorithm>

#include "kit/Control.h"
#include "kit/Label.h"
#include "kit/Screen.h"
#include "playback/engine/objects/HostProtocol.h"
#include "playback/engine/objects/UtilityPB.h"
#include "playback/screens/PBPlayControllers.h"
#include "playback/screens/PBTimeLineController.h"
#include "playback/widgets/Customized.h"

namespace screens {

namespace {

// Without the bottom reserve, the 78 points divide into a 38 point band for the transport row and
// 40 points for the time strip below it.
constexpr double kStripHeight = 78;
constexpr double kNavigationBarHeight = 44;
constexpr double kCtrlBtnWidth = 32, kCtrlBtnHeight = 18;

// Null when there is no UtilityPB or it has no delegate, so callers test the result.
PBTimelineSearchDelegate* delegate() { return UtilityPB::exists() ? UtilityPB::shared().delegate : nullptr; }

bool statusBarLandscape() { return kit::isLandscape(kit::Screen::main().orientation()); }

}  // namespace

// Counts as 0 when there is no delegate or it gives no value.
double PBTimeLineController::bottomReserve() const {
    PBTimelineSearchDelegate* d = delegate();
    return d ? d->iPhoneXBottomReserve(bkView_.get()).value_or(0) : 0;
}

// The strip grows by the reserve instead of moving up: a reserve of 21 makes it 99 high, and its
// contents subtract the reserve again to stay above it.
double PBTimeLineController::timelineAreaHeight() const { return kStripHeight + bottomReserve(); }

// The insets the edge-to-edge phones keep free beside the notch.
PBTimeLineController::Insets PBTimeLineController::edgeInsets() const {
    // Other phones, and portrait on the edge-to-edge ones, get the default insets.
    PBTimelineSearchDelegate* d = delegate();
    if (!d || !d->iPhoneXLayout(bkView_.get()).value_or(false)) return {};
    switch (kit::Screen::main().orientation()) {
    case kit::Orientation::LandscapeLeft:
        return {10, 30};
    case kit::Orientation::LandscapeRight:
        return {30, 0};
    default:
        return {};
    }
}

// The channel area stands in when there is no play view; the result can still be null.
kit::View* PBTimeLineController::playArea() const {
    return playView_ ? static_cast<kit::View*>(playView_) : channelArea_.get();
}

kit::View* PBTimeLineController::controlToolbar() const {
    return playView_ && playView_->ctrlToolbar ? playView_->ctrlToolbar.get() : nullptr;
}

// Works from the outside in: the root frame first, then the play area and strip, then whatever is
// measured from them. It does nothing during the fullscreen animation, so the frames being
// animated are not overwritten.
void PBTimeLineController::updateLayoutSubviews() {
    if (!bkView_ || (playView_ && playView_->isFullscreenAnimated)) return;
    const kit::Screen& screen = kit::Screen::main();
    const bool pad = screen.isTablet();
    const bool land = statusBarLandscape();
    // The container's view is the area the screen has; alone, the screen less its bars.
    kit::Rect area = screen.bounds();
    if (const kit::View* parent = bkView_->superview()) {
        area = parent->bounds();
    } else if (pad || !land) {
        // Example: a screen 812 high with a 44 point status bar leaves 812 - 44 - 44 = 724. A
        // phone in landscape keeps the full height.
        area.size.height -= screen.statusBarHeight() + kNavigationBarHeight;
    }
    bkView_->setFrame({{0, 0}, area.size});
    const double width = area.size.width, height = area.size.height;
    // The larger side counts as the width in landscape even if the area still has its portrait
    // shape: 375 by 812 is stored as 812 by 375.
    pbLibraryValues().layoutWidth = land ? std::max(width, height) : std::min(width, height);
    pbLibraryValues().layoutHeight = land ? std::min(width, height) : std::max(width, height);

    const double strip = timelineAreaHeight(), reserve = bottomReserve();
    const Insets insets = edgeInsets();
    kit::View* play = playArea();
    // In portrait the play area reaches 44 points under the strip: at height 724 and strip 78 it
    // ends at 690, while the strip starts at 646. In landscape it fills the height and the strip
    // lies over it.
    if (play) play->setFrame({{0, 0}, {width, land ? height : height - strip + 44}});
    const kit::Rect playFrame = play ? play->frame() : kit::Rect{{0, 0}, {width, height}};
    if (timeLabel_) timeLabel_->setFrame({{0, 0}, {width, 20}});
    kit::View* toolbar = controlToolbar();
    if (toolbar) {
        kit::Rect f = toolbar->frame();
        // The 20 points in portrait clear the time label, which is hidden in landscape.
        f.origin.y = land ? 0 : 20;
        toolbar->setFrame(f);
    }
    if (channelDynamicalView_) {
        kit::Rect grid;
        if (!land) {
            // 108 is the 64 above the grid plus the 44 the play area runs under the strip, so the
            // grid ends where the strip begins: 64 + (690 - 108) = 646.
            grid = {{0, 64}, {playFrame.size.width, playFrame.size.height - 108}};
        } else if (pad && !settingPanelBtnState && toolbar) {
            // Here the toolbar and strip stay visible, so the grid takes only the room between
            // them; the other landscape cases use the whole area.
            const double top = toolbar->frame().origin.y + toolbar->frame().size.height;
            grid = {{0, top}, {width, height - strip - top}};
        } else {
            grid = {{0, 0}, {width, height}};
        }
        channelDynamicalView_->setFrame(grid);
        channelDynamicalView_->setBounds({{0, 0}, grid.size});
        channelDynamicalView_->switchToArrangeRatio(land ? landscapeArrangeRatio : 0);
    }
    if (timelineBKView_) {
        timelineBKView_->setFrame({{0, height - strip}, {width, strip}});
        // k is the total side margin, half on each side: in portrait a width of 375 gives x 1 and
        // width 373.
        const double k = land ? 3 : 2;
        if (timelineBackgroundView_)
            timelineBackgroundView_->setFrame({{k / 2, strip - 40 - reserve - 0.5}, {width - k, 39.5}});
        if (timelineInfiniteScrollView_ && timelineBackgroundView_) {
            kit::Rect f = timelineInfiniteScrollView_->frame();
            const TimeLinePlusView* centre = recordViews_.currTimeLinePlusView;
            f.size.width = layoutStyle_ == 0 || !centre ? 1920 : centre->frame().size.width;
            // Centres the wider scroll view on the background by giving it a negative x: 1920 over
            // 373 starts at -773.5, with equal surplus on both sides.
            f.origin.x = -(f.size.width - timelineBackgroundView_->frame().size.width) / 2;
            timelineInfiniteScrollView_->setFrame(f);
            timelineInfiniteScrollView_->setClipsToBounds(!land);
        }
        // The indicator's middle is the strip's middle, and its foot stands on the top of the
        // bottom reserve.
        if (pbIndicator_) pbIndicator_->setFrame({{(width - 5) / 2, strip - reserve - 44}, {5, 44}});
    }
    if (buttons.calibrationBtn) {
        kit::Rect f = buttons.calibrationBtn->frame();
        buttons.calibrationBtn->setFrame({{width - 42 - insets.right, 4}, f.size});
    }
    if (timeLabel_) timeLabel_->setHidden(land);
    if (playView_ && playView_->serverTimeLabel) playView_->serverTimeLabel->setHidden(!land);
    if (land) {
        showPBTimeAndStateOSD(0.7);
        // Delete and audio mode keep the toolbar but not the timeline: everything is brought in
        // first, then the bottom part is faded out again.
        if (isDeleteMode_ || isAudioMode_) {
            forwardAllCtrlViewsLandscape(false);
            backwardBottomCtrlViewsLandscape(false);
        } else {
            // Despite the call, this usually brings the controls in: without animation,
            // backwardAllCtrlViewsLandscape hands over to the forward move except on a tablet
            // before hadLaunchedTimeLineView is set.
            backwardAllCtrlViewsLandscape(false);
        }
        // Must follow the moves above, which set the see-through values 0.7 and 0.8 that this
        // replaces.
        if (pad && !settingPanelBtnState) {
            showPBTimeAndStateOSD(1);
            if (toolbar) toolbar->setAlpha(1);
            if (timelineBKView_) timelineBKView_->setAlpha(bCoverFlag_ ? 0.3 : 1);
        }
    } else {
        showPBTimeAndStateOSD(1);
        layoutAllCtrlViewsPortrait();
        showTimelineCtrlViews(true);
    }
    if (isEditMode_) updateEditViews();
    // Runs after the general layout because it reads the frames of the strip and toolbar set
    // above.
    if (delegate() && delegate()->iPhoneXLayout(bkView_.get()).value_or(false)) layoutEdgeInsetRows(insets, reserve);
    layoutToolbarRow();
}

// Edge-to-edge phones: the transport row starts clear of the notch, centred in the band above
// the timeline and the bottom reserve; the delete button starts the toolbar's row.
void PBTimeLineController::layoutEdgeInsetRows(const Insets& insets, double reserve) {
    auto& b = buttons;
    if (timelineBKView_) {
        // The reserve cancels out, as the strip's height includes it: the band is 78 - 40 = 38,
        // and a button 24 high gets y 7.
        const double band = timelineBKView_->frame().height() - 40 - reserve;
        const struct {
            kit::Button* button;
            double gapAfter;
        } row[] = {{b.rewindBtn.get(), 16}, {b.playpauseBtn.get(), 16}, {b.forwardBtn.get(), 16},
                   {b.editBtn.get(), 12}, {b.cutBtn.get(), 0}};
        double x = insets.left + 12;
        for (const auto& [button, gapAfter] : row) {
            // A missing button leaves no gap, while a hidden one still takes its place. With a
            // left inset of 0 and a first button 40 wide, the next starts at 12 + 40 + 16 = 68.
            if (!button) continue;
            const kit::Rect f = button->frame();
            button->setFrame({{x, (band - f.height()) / 2}, f.size});
            x += f.size.width + gapAfter;
        }
    }
    kit::View* toolbar = controlToolbar();
    if (!b.deleteBtn || !toolbar) return;
    const kit::Rect f = b.deleteBtn->frame();
    // A visible close button comes first in the row; otherwise the delete button takes the place
    // at the left inset.
    const double x = b.closeBtn && !b.closeBtn->isHidden() ? b.closeBtn->frame().maxX() + 6 : insets.left + 6;
    b.deleteBtn->setFrame({{x, (toolbar->frame().height() - f.height()) / 2 - 1}, f.size});
}

// Needs bkView_, which callers test beforehand.
kit::Rect PBTimeLineController::timelineFrame() const {
    const double height = bkView_->frame().size.height;
    return {{0, height - timelineAreaHeight()}, {bkView_->frame().size.width, timelineAreaHeight()}};
}

// Creates the button on first use, so buttons.ctrlBtn is set once this returns.
void PBTimeLineController::placeCtrlBtn(double alpha) {
    if (!buttons.ctrlBtn) {
        buttons.ctrlBtn = std::make_shared<kit::Button>();
        // The controller holds the button, so a strong pointer in its action would keep both alive
        // for good.
        std::weak_ptr<PBTimeLineController> weak = self_;
        buttons.ctrlBtn->addAction(kit::TouchUpInside, [weak](kit::Control&) {
            if (auto self = weak.lock()) self->btnCtrl();
        });
        bkView_->addSubview(buttons.ctrlBtn);
    }
    const kit::Rect t = timelineFrame();
    // The button sits directly on the strip's top edge: with the strip at 646 it starts at 628.
    buttons.ctrlBtn->setFrame({{(t.size.width - kCtrlBtnWidth) / 2, t.origin.y - kCtrlBtnHeight},
                               {kCtrlBtnWidth, kCtrlBtnHeight}});
    buttons.ctrlBtn->setAlpha(alpha);
}

void PBTimeLineController::layoutAllCtrlViewsPortrait() {
    if (!bkView_ || !timelineBKView_) return;
    if (kit::View* toolbar = controlToolbar()) {
        const double w = playArea() ? playArea()->frame().size.width : bkView_->frame().size.width;
        toolbar->setFrame({{0, timeLabel_ ? timeLabel_->frame().size.height : 20}, {w, toolbar->frame().size.height}});
    }
    timelineBKView_->setFrame(timelineFrame());
    timelineBKView_->setNeedsDisplay();
    // Invisible in portrait, where btnCtrl does nothing anyway.
    placeCtrlBtn(0);
    isForwardAllCtrlViewsLandscape_ = isForwardBottomCtrlViewsLandscape_ = false;
}

void PBTimeLineController::forwardAllCtrlViewsLandscape(bool animated) {
    if (!bkView_ || !timelineBKView_) return;
    // The first function sets the final frames and alphas, the second records the state that
    // btnCtrl reads to choose its next move.
    moveLandscapeCtrlViews(
        animated,
        [this] {
            if (kit::View* toolbar = controlToolbar()) {
                const double w = playArea() ? playArea()->frame().size.width : bkView_->frame().size.width;
                toolbar->setFrame({{0, 0}, {w, toolbar->frame().size.height}});
                toolbar->setAlpha(0.8);
            }
            timelineBKView_->setFrame(timelineFrame());
            timelineBKView_->setAlpha(bCoverFlag_ ? 0.3 : 0.7);
            showPBTimeAndStateOSD(0.7);
            const bool padOpen = kit::Screen::main().isTablet() && !settingPanelBtnState;
            placeCtrlBtn(padOpen ? 0 : 0.7);
        },
        [](PBTimeLineController& c) { c.isForwardAllCtrlViewsLandscape_ = c.isForwardBottomCtrlViewsLandscape_ = true; });
}

void PBTimeLineController::backwardAllCtrlViewsLandscape(bool animated) {
    if (!bkView_ || !timelineBKView_) return;
    const bool pad = kit::Screen::main().isTablet();
    // A layout pass calls this without animation and must not hide the controls, except on a
    // tablet before hadLaunchedTimeLineView is set.
    if (!animated && !(pad && !hadLaunchedTimeLineView)) {
        forwardAllCtrlViewsLandscape(false);
        return;
    }
    moveLandscapeCtrlViews(
        animated,
        [this, pad] {
            const double height = bkView_->frame().size.height;
            if (kit::View* toolbar = controlToolbar()) {
                kit::Rect f = toolbar->frame();
                f.origin.y = -f.size.height;
                toolbar->setFrame(f);
                toolbar->setAlpha(0);
            }
            kit::Rect t = timelineFrame();
            // The strip goes just below the bottom edge and the toolbar its own height above the
            // top.
            t.origin.y = height;
            timelineBKView_->setFrame(t);
            timelineBKView_->setAlpha(0);
            placeCtrlBtn(pad && !settingPanelBtnState ? 0 : 0.7);
            // placeCtrlBtn has put the button above the shown strip; only y changes here, leaving
            // it at the screen's foot to call the controls back. At height 375 and reserve 21, y
            // is 336.
            kit::Rect c = buttons.ctrlBtn->frame();
            c.origin.y = height - kCtrlBtnHeight - bottomReserve();
            buttons.ctrlBtn->setFrame(c);
        },
        [](PBTimeLineController& c) { c.isForwardAllCtrlViewsLandscape_ = c.isForwardBottomCtrlViewsLandscape_ = false; });
}

// Restores the strip, the state display and the button but leaves the toolbar and its flag alone.
void PBTimeLineController::forwardBottomCtrlViewsLandscape(bool animated) {
    moveLandscapeCtrlViews(
        animated,
        [this] {
            if (!timelineBKView_ || !bkView_) return;
            timelineBKView_->setFrame(timelineFrame());
            timelineBKView_->setAlpha(bCoverFlag_ ? 0.3 : 0.7);
            showPBTimeAndStateOSD(0.7);
            placeCtrlBtn(kit::Screen::main().isTablet() && !settingPanelBtnState ? 0 : 0.7);
        },
        [](PBTimeLineController& c) { c.isForwardBottomCtrlViewsLandscape_ = true; });
}

// Only fades and moves no frame. The button fades too, unlike in backwardAllCtrlViewsLandscape,
// where it stays on phones.
void PBTimeLineController::backwardBottomCtrlViewsLandscape(bool animated) {
    moveLandscapeCtrlViews(
        animated,
        [this] {
            if (timelineBKView_) timelineBKView_->setAlpha(0);
            showPBTimeAndStateOSD(0);
            if (buttons.ctrlBtn) buttons.ctrlBtn->setAlpha(0);
        },
        [](PBTimeLineController& c) { c.isForwardBottomCtrlViewsLandscape_ = false; });
}

// The two flags choose the move: both set hides everything, only the first brings the bottom part
// back, only the second fades it, and neither brings everything in.
void PBTimeLineController::btnCtrl() {
    if (!statusBarLandscape()) return;
    if (isForwardAllCtrlViewsLandscape_ && isForwardBottomCtrlViewsLandscape_) {
        backwardAllCtrlViewsLandscape(true);
    } else if (isForwardAllCtrlViewsLandscape_) {
        forwardBottomCtrlViewsLandscape(true);
    } else if (isForwardBottomCtrlViewsLandscape_) {
        backwardBottomCtrlViewsLandscape(true);
    } else {
        forwardAllCtrlViewsLandscape(true);
        // The same full opacity as in the landscape layout, set after the forward move because
        // that asks for 0.7 and 0.8.
        if (kit::Screen::main().isTablet() && !settingPanelBtnState) {
            showPBTimeAndStateOSD(1);
            if (kit::View* toolbar = controlToolbar()) toolbar->setAlpha(1);
            if (timelineBKView_) timelineBKView_->setAlpha(bCoverFlag_ ? 0.3 : 1);
        }
    }
}

// Changes alpha only. The layout hides serverTimeLabel separately in portrait, so an alpha of 1
// does not show it there.
void PBTimeLineController::showPBTimeAndStateOSD(double alpha) {
    if (!playView_ || !timelineBKView_) return;
    if (playView_->stateImageView) playView_->stateImageView->setAlpha(alpha);
    if (playView_->serverTimeLabel) playView_->serverTimeLabel->setAlpha(alpha);
}

}  // namespace screens
