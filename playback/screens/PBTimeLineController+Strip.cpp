// The timeline screen's buttons as the view tree creates them: the bottom strip's scale,
// transport and edit buttons, the control button over the strip and the control toolbar's
// buttons, the toolbar row's places, and their showing while the timeline is dragged.
#include <initializer_list>
#include <optional>

#include "kit/Control.h"
#include "playback/engine/objects/DeviceInfo.h"
#include "playback/engine/objects/UtilityBase.h"
#include "playback/engine/objects/UtilityPB.h"
#include "playback/screens/PBPlayViewBase.h"
#include "playback/screens/PBTimeLineController.h"
#include "playback/widgets/Customized.h"

namespace screens {

namespace {

// Host picture ids of the buttons.
enum : int {
    // The ids go to pbHostImage unchanged, so they must match the host's numbering and cannot be
    // renumbered here alone.
    kSplit2x2Image = 1, kSplit2x3PhoneImage = 2, kSplit2x3PadImage = 3, kSplit3x3Image = 4, kSplit4x4Image = 5,
    kGravityImage = 6, kResolutionImage = 21, kScaleSelectedImage = 25, kScaleImage = 26, kCutImage = 27,
    kEditImage = 28, kDeleteImage = 33, kPlayImage = 35, kRewindImage = 37, kForwardImage = 38, kCloseImage = 59,
    kCtrlImage = 62, kSettingPanelImage = 64,
};

// An empty action is passed on as an empty kit action and not wrapped in the lambda, because
// calling an empty std::function throws std::bad_function_call.
std::shared_ptr<kit::Button> toolButton(int image, int toolbarHeight, std::function<void()> action = {}) {
    auto button = UtilityBase::createBtnWithImage(pbHostImage(image), toolbarHeight,
                                                  action ? kit::Control::Action([action](kit::Control&) { action(); })
                                                         : kit::Control::Action());
    button->setExclusiveTouch(true);
    return button;
}

// Puts `button` at `x` in `holder`, centred in the band [top, top + height).
void place(kit::View& holder, const std::shared_ptr<kit::Button>& button, double x, double top, double height) {
    // The button keeps its size and only its origin changes: one 30 high in a band of 38 from 0
    // lands at y 4.
    const kit::Rect f = button->frame();
    button->setFrame({x, top + (height - f.height()) / 2, f.width(), f.height()});
    holder.addSubview(button);
}

// Measures from the button's present frame, so a row has to be placed from left to right.
double rightOf(const std::shared_ptr<kit::Button>& button, double gap) { return button->frame().maxX() + gap; }

}  // namespace

// Needs timelineBKView_ at its final height, because the places are measured from it. `reserve` is
// the space at the bottom that this height already includes.
void PBTimeLineController::buildStripButtons(double reserve) {
    EditTimeLineBKView& strip = *timelineBKView_;
    const double width = strip.frame().width(), height = strip.frame().height();
    auto& b = buttons;

    b.calibrationBtn = kit::make<kit::Button>(kit::Button::Type::Custom);
    // Tied to the right edge: on a strip 375 wide it covers x 333 to 365 and leaves 10 points
    // free.
    b.calibrationBtn->setFrame({width - 42, 4, 32, 32});
    b.calibrationBtn->showsTouchWhenHighlighted = true;
    b.calibrationBtn->setExclusiveTouch(true);
    b.calibrationBtn->setImage(pbHostImage(kScaleImage), kit::StateNormal);
    b.calibrationBtn->setImage(pbHostImage(kScaleImage), kit::StateHighlighted);
    b.calibrationBtn->setImage(pbHostImage(kScaleSelectedImage), kit::StateSelected);
    b.calibrationBtn->addAction(kit::TouchUpInside, [this](kit::Control&) { timeScrollBarUnitCalibration(); });
    strip.addSubview(b.calibrationBtn);

    // The transport sits in the band above the timeline (and the reserve), from the left.
    const double band = height - 40 - reserve;
    // The strip is 78 points plus the reserve high, so the band above comes to 38 points whatever
    // the reserve is.
    b.rewindBtn = toolButton(kRewindImage, 44, [this] { btnRewind(); });
    place(strip, b.rewindBtn, 12, 0, band);
    // The sender tells btnPlayPause where the call comes from: the button here, None from
    // enableEditMode and Controller from playAtNeedle.
    b.playpauseBtn = toolButton(kPlayImage, 44, [this] { btnPlayPause(PBPlaySender::Button); });
    place(strip, b.playpauseBtn, rightOf(b.rewindBtn, 16), 0, band);
    b.forwardBtn = toolButton(kForwardImage, 44, [this] { btnForward(); });
    place(strip, b.forwardBtn, rightOf(b.playpauseBtn, 16), 0, band);
    b.editBtn = toolButton(kEditImage, 40, [this] { btnEdit(); });
    place(strip, b.editBtn, rightOf(b.forwardBtn, 16), 0, band);
    // Edit and cut are hidden from the start but already have their places, so showing them later
    // only flips the hidden flag.
    b.editBtn->setHidden(true);
    b.cutBtn = toolButton(kCutImage, 40, [this] { btnCut(); });
    place(strip, b.cutBtn, rightOf(b.editBtn, 12), 0, band);
    b.cutBtn->setHidden(true);
}

// Runs after the strip is framed, since the control button is measured from the strip's top. The
// toolbar's buttons are made only when a play view with a toolbar exists.
void PBTimeLineController::buildControlButtons() {
    auto& b = buttons;
    const double stripTop = timelineBKView_->frame().y();
    b.ctrlBtn = kit::make<kit::Button>(kit::Button::Type::Custom);
    // With the strip's top at 589 the button covers y 553 to 571, which leaves 18 points between
    // it and the strip.
    b.ctrlBtn->setFrame({(bkView_->frame().width() - 32) / 2, stripTop - 18 - 18, 32, 18});
    b.ctrlBtn->setImage(pbHostImage(kCtrlImage), kit::StateNormal);
    b.ctrlBtn->setImage(pbHostImage(kCtrlImage), kit::StateHighlighted);
    b.ctrlBtn->setExclusiveTouch(true);
    b.ctrlBtn->setBorder(0.75, kit::Color::white());
    b.ctrlBtn->setCornerRadius(3);
    b.ctrlBtn->setBackgroundColor(kit::Color{0.25, 0.25, 0.25, 0.5});
    // Held weakly: the button lives in the controller's own tree.
    b.ctrlBtn->addAction(kit::TouchUpInside, [weak = std::weak_ptr<PBTimeLineController>(self_)](kit::Control&) {
        if (auto self = weak.lock()) self->btnCtrl();
    });
    bkView_->addSubview(b.ctrlBtn);

    if (!playView_ || !playView_->ctrlToolbar) return;
    // The control toolbar lies right under the time label.
    kit::View& bar = *playView_->ctrlToolbar;
    const kit::Rect f = bar.frame();
    // The 20 equals the height buildViewTree gives the time label, so the two must change
    // together.
    bar.setFrame({f.x(), 20, f.width(), f.height()});
    const double h = f.height();
    // Without a UtilityPB both flags are false, which gives the phone layout with the 2x2 split
    // alone.
    const bool pad = UtilityPB::exists() && UtilityPB::shared().isPad;
    const bool cut16 = UtilityPB::exists() && UtilityPB::shared().is16CutMode.load();

    b.closeBtn = toolButton(kCloseImage, 40);
    place(bar, b.closeBtn, 6, 0, h);
    // On phones the close and panel buttons are created but hidden, and the next button then
    // starts at x 6, so they leave no gap.
    b.closeBtn->setHidden(!pad);
    b.settingPanelBtn = toolButton(kSettingPanelImage, 40);
    place(bar, b.settingPanelBtn, rightOf(b.closeBtn, 8), 0, h);
    b.settingPanelBtn->setHidden(!pad);
    b.deleteBtn = toolButton(kDeleteImage, 40);
    place(bar, b.deleteBtn, b.settingPanelBtn->isHidden() ? 6 : rightOf(b.settingPanelBtn, 7), 0, h);
    b.deleteBtn->setHidden(!isDvr());
    b.gravityBtn = toolButton(kGravityImage, 40);
    place(bar, b.gravityBtn, b.deleteBtn->isHidden() ? 6 : rightOf(b.deleteBtn, 6), 0, h);
    std::shared_ptr<kit::Button> last = b.gravityBtn;
    // A split button is hidden at first but still takes its place. The lambda moves `last` on, so
    // the order of the calls below is the order on the toolbar.
    auto split = [&](int image) {
        auto button = toolButton(image, 40);
        button->setTintColor(kit::Color::white());
        place(bar, button, rightOf(last, 6), 0, h);
        button->setHidden(true);
        last = button;
        return button;
    };
    b.split2x2Btn = split(kSplit2x2Image);
    // From here on the larger splits and the resolution button stay null, so code that uses them
    // must test for that, as layoutToolbarRow does.
    if (!cut16) return;
    b.split2x3Btn = split(pad ? kSplit2x3PadImage : kSplit2x3PhoneImage);
    b.split3x3Btn = split(kSplit3x3Image);
    b.split4x4Btn = split(kSplit4x4Image);
    b.resolutionBtnYEQ = toolButton(kResolutionImage, 40);
    place(bar, b.resolutionBtnYEQ, rightOf(last, 6), 0, h);
}

// Packs the row again from the left after buttons were shown or hidden. Gravity is placed first,
// the splits follow the lead button, and resolution and audio come last, so each step relies on
// frames set by the one before.
void PBTimeLineController::layoutToolbarRow() {
    auto& b = buttons;
    // A null gravity button means buildControlButtons did not get as far as the toolbar, so there
    // is no row to lay out.
    if (!playView_ || !playView_->ctrlToolbar || !b.gravityBtn) return;
    kit::View& bar = *playView_->ctrlToolbar;
    const double start = edgeInsets().left + 6, height = bar.frame().height();
    const bool cut16 = UtilityPB::exists() && UtilityPB::shared().is16CutMode.load();
    auto shown = [](const std::shared_ptr<kit::Button>& button) { return button && !button->isHidden(); };
    auto firstShown = [&](std::initializer_list<const std::shared_ptr<kit::Button>*> row) -> kit::Button* {
        for (const auto* button : row)
            if (shown(*button)) return button->get();
        return nullptr;
    };
    // Without a y the button keeps its own height on the toolbar, as gravity and audio do.
    auto moveTo = [](kit::Button& button, double x, std::optional<double> y) {
        const kit::Rect f = button.frame();
        button.setFrame({x, y.value_or(f.y()), f.width(), f.height()});
    };
    // Centred on the toolbar, `lower` points down.
    auto centred = [&](const kit::Button& button, double lower) { return (height - button.frame().height()) / 2 + lower; };

    // Listed from right to left, so the first shown one is gravity's nearest neighbour on the
    // left.
    kit::Button* before = firstShown({&b.deleteBtn, &b.settingPanelBtn});
    moveTo(*b.gravityBtn, before ? before->frame().maxX() + 6 : start, std::nullopt);
    kit::Button* lead = firstShown({&b.gravityBtn, &b.deleteBtn, &b.closeBtn});
    double x = lead ? lead->frame().maxX() + 6 : start;
    kit::Button* lastSplit = nullptr;
    for (auto* split : {&b.split2x2Btn, &b.split2x3Btn, &b.split3x3Btn, &b.split4x4Btn}) {
        // The null test comes first because the larger splits may not have been made.
        if (!*split || (!cut16 && split != &b.split2x2Btn)) continue;
        moveTo(**split, x, centred(**split, 1));
        // A hidden split still takes its place and moves x on, but only a shown one becomes the
        // end from which the next button is measured.
        x = (*split)->frame().maxX() + 6;
        if (shown(*split)) lastSplit = split->get();
    }
    // The splits count only while 2x2 is shown. Without them the next button follows the lead with
    // a gap of 8 instead of 6, and with no lead it goes to the start.
    const double next = shown(b.split2x2Btn) && lastSplit ? lastSplit->frame().maxX() + 6
                        : lead                            ? lead->frame().maxX() + 8
                                                          : start;
    kit::Button* audio = playView_->audioBtn.get();
    if (audio && audio->superview() != &bar) audio = nullptr;  // the play view keeps it elsewhere
    if (cut16 && shown(b.resolutionBtnYEQ)) {
        moveTo(*b.resolutionBtnYEQ, next, centred(*b.resolutionBtnYEQ, 2));
        if (audio) moveTo(*audio, b.resolutionBtnYEQ->frame().maxX(), std::nullopt);
    } else if (audio) {
        moveTo(*audio, next, std::nullopt);
    }
}

// A drag calls it with true and timelineSettled with false. Showing does not simply reveal edit
// and cut: they follow the same rule as in updateEditBtns.
void PBTimeLineController::hideButtons(bool hide) {
    auto& b = buttons;
    if (!b.rewindBtn || !b.playpauseBtn || !b.forwardBtn || !b.editBtn || !b.cutBtn) return;
    for (auto* button : {&b.rewindBtn, &b.playpauseBtn, &b.forwardBtn}) (*button)->setHidden(hide);
    if (hide) {
        b.editBtn->setHidden(true);
        b.cutBtn->setHidden(true);
        return;
    }
    const bool oneShown = (channelDynamicalView_ && channelDynamicalView_->channelSwitchState() == 1) || getCHCnt() == 1;
    b.editBtn->setHidden(!(supportEditAndDump && oneShown));
    // Reads the edit button's new state, so it must come after the line above; cut is then not
    // shown without edit.
    b.cutBtn->setHidden(b.editBtn->isHidden() || !isEditMode_);
}

}  // namespace screens
