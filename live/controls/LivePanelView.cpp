/*
 * Runs the live screen's button bar and the two-button bar that confirms a record-channel
 * selection. A tap arrives in ButtonClicked, which drops it while the host animates, passes Record
 * through recordSelect_ and hands the resulting steps to the host; another button first cancels a
 * running selection and then calls the host. Buttons are found by tag in buttons_, so the
 * constructor creates them before initStatus and OnOrientationChange, which use several of them
 * without a null check. The host is held weakly, and taps do nothing once it is gone.
 */
#include "live/controls/LivePanelView.h"

#include <initializer_list>

#include "compat/Log.h"
#include "kit/Control.h"
#include "kit/Image.h"
#include "kit/Localized.h"
#include "live/controls/PanelState.h"

namespace livecontrols {

namespace {

// Row (portrait) or column (landscape) order; PTZ and playback control share a place.
constexpr int kOrder[] = {kBarSnapshot, kBarRecord, kBarSplit, kBarChannel, kBarAudio, kBarPTZ, kBarAspectRatio};
constexpr double kButtonSize = 44;
constexpr int kSeparators = 6;  // tags 2, 4 ... 12

}  // namespace

LivePanelView::LivePanelView(const kit::Rect& frame, std::weak_ptr<LivePanelHost> host)
    : kit::View(frame), host_(std::move(host)) {
    setTag(16);
    setBackgroundColor(kit::Color::black());
    for (int i = 1; i <= kSeparators; ++i) {
        auto line = kit::make<kit::View>(kit::Rect{0, 0, 2, 25});
        line->setTag(2 * i);
        line->setBackgroundColor(kit::Color::gray(0.35));
        line->setUserInteractionEnabled(false);
        addSubview(line);
        separators_.push_back(line);
    }
    for (int tag : std::initializer_list<int>{kBarSnapshot, kBarRecord, kBarSplit, kBarChannel, kBarAudio, kBarPTZ, kBarPlayback, kBarAspectRatio,
                    kBarHide})
        addButton(tag);
    // Record, channel and aspect ratio are missing here because their pictures depend on state;
    // initStatus sets them.
    setImages(kBarSnapshot, "live_snapshot", "live_snapshot");
    setImages(kBarSplit, "live_cut", "live_cut_g");
    setImages(kBarPTZ, "live_ptz", "live_ptz_g");
    setImages(kBarPlayback, "live_playback", "live_playback_g");
    setImages(kBarHide, "live_hide", "live_hide");
    initStatus(true);
    OnOrientationChange(true);
}

void LivePanelView::addButton(int tag) {
    auto b = kit::make<kit::Button>(kit::Rect{0, 0, kButtonSize, kButtonSize});
    b->setTag(tag);
    // The action keeps a bare this: the view owns the button, so an owning pointer would make a
    // cycle.
    b->addAction(kit::TouchUpInside, [this, tag](kit::Control&) { ButtonClicked(tag); });
    addSubview(b);
    buttons_[tag] = b;
}

kit::Button* LivePanelView::button(int tag) const {
    auto it = buttons_.find(tag);
    return it == buttons_.end() ? nullptr : it->second.get();
}

// A null normal name leaves the present images alone, and a null selected name uses the normal
// image for both states.
void LivePanelView::setImages(int tag, const char* normal, const char* selected) {
    kit::Button* b = button(tag);
    if (!b || !normal) return;
    b->setImage(kit::Image::named(normal), kit::StateNormal);
    b->setImage(kit::Image::named(selected ? selected : normal), kit::StateSelected);
}

// Resets the selection, the selected marks and the state-dependent images, but not the enabled
// states, bSingleAudioMode_ or the layout; a turned screen still needs OnOrientationChange.
// Replacing recordSelect_ drops a running selection without sending the host any steps.
void LivePanelView::initStatus(bool portrait) {
    recordSelect_ = RecordSelect{};
    bPortraitOrient_ = portrait;
    button(kBarPlayback)->setHidden(true);
    button(kBarPlayback)->setSelected(false);
    button(kBarHide)->setImageEdgeInsets({23, 0, 23, 10});
    updateRecButtonMode(0);
    button(kBarRecord)->setSelected(false);
    for (int tag : {kBarSplit, kBarChannel, kBarAudio, kBarPTZ}) button(tag)->setSelected(false);
    button(kBarPTZ)->setHidden(false);
    updateCHButtonMode(0);
    updateButtonImage(kBarAspectRatio, false);
    setBackgroundColor(kit::Color::black());
}

// Places button k at s + k * pitch + extra along the bar. Portrait with w = 0 gives centres 27,
// 80, 133 and separators at 53, 106; with w = 42 the pitch is 60 and the extra 7, so the centres
// start at 20 + 7 = 27 and then 87. Landscape with w = 0 gives 24, 69, 114 down the column.
void LivePanelView::OnOrientationChange(bool portrait, double w) {
    bPortraitOrient_ = portrait;
    const double s = w > 0 ? 20 : (portrait ? 27 : 24);
    const double pitch = portrait ? 53 + w / 6 : 45 + w / 7;
    const double extra = portrait ? w / 6 : w / 7;
    for (size_t k = 0; k < std::size(kOrder); ++k) {
        const double along = s + double(k) * pitch + extra;
        const kit::Point c = portrait ? kit::Point{along, 27} : kit::Point{35, along};
        // PTZ and playback get the same centre, so swapping them takes only their hidden flags.
        // The 0 stands for no second button, and the null check skips it.
        for (int tag : {kOrder[k], kOrder[k] == kBarPTZ ? kBarPlayback : 0})
            if (kit::Button* b = button(tag)) b->setCenter(c);
    }
    for (size_t j = 0; j < separators_.size(); ++j) {
        const double at = double(j + 1) * pitch;
        separators_[j]->setFrame(portrait ? kit::Rect{at, 15, 2, 25} : kit::Rect{22, at, 26, 2});
    }
    // The sixth separator lies between the sixth place and the aspect-ratio button, so it is
    // hidden together with that button in portrait.
    separators_.back()->setHidden(portrait);
    button(kBarAspectRatio)->setHidden(portrait);
    button(kBarHide)->setHidden(portrait);
    if (!portrait && w > 0) button(kBarHide)->setCenter({11, bounds().height() / 2});
}

// For Audio the enabled state also feeds the choice of style, so images, inset, selected mark and
// bSingleAudioMode_ are set again together. If the host is gone or the style does not apply, only
// the enabled state changes.
void LivePanelView::updateButtonEnable(int tag, bool enable) {
    kit::Button* b = button(tag);
    if (!b) return;
    b->setEnabled(enable);
    if (tag != kBarAudio) return;
    auto host = host_.lock();
    if (!host) return;
    const AudioButtonStyle style = audioButtonStyle(host->audioButtonInput(enable));
    if (!style.applies) return;
    bSingleAudioMode_ = style.single;
    setImages(kBarAudio, style.images.normal, style.images.selected);
    const double i = style.imageInset;
    b->setImageEdgeInsets({i, i, i, i});
    b->setSelected(style.selected);
}

// For Audio, status picks the single style. For the aspect ratio it is ignored: the host's current
// ratio picks the picture, and "ptz_scale" is used without a host. Other tags do nothing.
void LivePanelView::updateButtonImage(int tag, bool status) {
    if (tag == kBarAudio) {
        bSingleAudioMode_ = status;
        setImages(kBarAudio, status ? "live_audio2" : "live_audio", status ? "live_audio2_g" : "live_audio_g");
        const double i = status ? -2 : 0;
        button(kBarAudio)->setImageEdgeInsets({i, i, i, i});
    } else if (tag == kBarAspectRatio) {
        auto host = host_.lock();
        const char* name = host && host->landscapeRatio() ? "ptz_full" : "ptz_scale";
        setImages(kBarAspectRatio, name, name);
    }
}

void LivePanelView::updateRecButtonMode(int mode) {
    recMode_ = mode;
    // A mode without a picture is still stored in recMode_, and the button keeps its last image.
    if (const char* image = recordImage(mode)) setImages(kBarRecord, image, image);
}

void LivePanelView::updateCHButtonMode(int mode) {
    chMode_ = mode;
    const ButtonImages images = channelImages(mode);
    setImages(kBarChannel, images.normal, images.selected);
    // A mode change ends the selected mark, so a caller that wants the button selected must call
    // selectButton afterwards.
    button(kBarChannel)->setSelected(false);
}

void LivePanelView::selectButton(int tag, bool flag) {
    if (kit::Button* b = button(tag)) b->setSelected(flag);
}

bool LivePanelView::isButtonEnabled(int tag) const {
    kit::Button* b = button(tag);
    return b && b->isEnabled();
}

bool LivePanelView::isButtonSelected(int tag) const {
    kit::Button* b = button(tag);
    return b && b->isSelected();
}

bool LivePanelView::isButtonHidden(int tag) const {
    kit::Button* b = button(tag);
    return !b || b->isHidden();
}

void LivePanelView::updateRemotePlayMode(bool on) {
    kit::Button* audio = button(kBarAudio);
    if (on) {
        // Read before the disable below: this is what lets the later call with off bring Audio
        // back only if it was enabled before.
        bLiveAudio_ = audio->isEnabled();
        updateButtonEnable(kBarAudio, false);
    } else if (bLiveAudio_) {
        updateButtonEnable(kBarAudio, true);
    }
    button(kBarPTZ)->setHidden(true);
    button(kBarPlayback)->setHidden(false);
    if (auto host = host_.lock()) host->toggleSecondPanel(kPanelNone, true);
}

void LivePanelView::runRecord(const std::vector<RecordStep>& steps) {
    // The button takes the new mode before the host runs the steps, so a step that asks recMode()
    // gets the mode after the change.
    updateRecButtonMode(recordSelect_.recMode());
    if (auto host = host_.lock()) host->runRecordSteps(steps);
}

void LivePanelView::toggleRecSelect() {
    auto host = host_.lock();
    if (!host) return;
    runRecord(recordSelect_.toggleRecSelect(host->recordContext()));
}

void LivePanelView::closeRecSelect(bool apply) {
    auto host = host_.lock();
    // Without a running selection this does nothing, which lets ButtonClicked call it ahead of
    // each button other than Record.
    if (!host || !recordSelect_.recSelectMode()) return;
    runRecord(recordSelect_.closeRecSelect(host->recordContext(), apply));
}

void LivePanelView::recordPanelTapped(int tag) { closeRecSelect(tag != 1); }

void LivePanelView::ButtonClicked(int tag) {
    auto host = host_.lock();
    if (!host) return;
    if (host->bAnimation()) {
        vm_log("LivePanelView: tap %d ignored during a panel animation", tag);
        return;
    }
    if (tag == kBarRecord) {
        // The model asks for the second panel's close and the end of talk itself.
        const int before = recordSelect_.recMode();
        // recordTapped can change the mode, so the old one is kept above and the image is set
        // again only on a difference. This branch returns before closeRecSelect and closeAudioOut,
        // leaving both matters to the steps.
        std::vector<RecordStep> steps = recordSelect_.recordTapped(host->recordContext());
        if (recordSelect_.recMode() != before) updateRecButtonMode(recordSelect_.recMode());
        host->runRecordSteps(steps);
        return;
    }
    // Another button cancels a pending selection without applying it, before its own action
    // reaches the host.
    closeRecSelect(false);
    switch (tag) {
    case kBarSnapshot:
        host->toggleSecondPanel(kPanelNone, true);
        host->closeDropView(false);
        host->snapshotAction();
        break;
    case kBarSplit: host->toggleSecondPanel(kPanelSplit, true); break;
    case kBarChannel:
        if (chMode_ == 2) {
            // Talk to a recorder channel runs: the tap stops it and talk stays closed here.
            host->speakerCommand();
            // With the mode at 1 the next tap opens the channel panel instead of stopping talk
            // again.
            updateCHButtonMode(1);
            return;
        }
        host->toggleSecondPanel(kPanelChannel, true);
        break;
    case kBarAudio:
        // In the single style the button itself shows whether listening is on, so it takes the
        // host's answer; in the other style the tap goes to the audio panel. The flag is set along
        // with the images, which keeps look and behaviour in step.
        if (bSingleAudioMode_) button(kBarAudio)->setSelected(host->toggleListening());
        else host->toggleSecondPanel(kPanelAudio, true);
        break;
    case kBarPTZ: host->toggleSecondPanel(kPanelPTZ, true); break;
    case kBarPlayback: host->toggleSecondPanel(kPanelPlayback, true); break;
    case kBarAspectRatio:
        // The ratio must change first, because updateButtonImage reads the new one back from the
        // host.
        host->switchLandScapeRatio();
        updateButtonImage(kBarAspectRatio, false);
        break;
    case kBarHide: host->toggleLivePanel(); break;
    default: break;
    }
    // Reached by the cases that break; Record and the tap that stops talk return earlier.
    host->closeAudioOut();
}

// Tags 1 and 2 serve as index into titles (tag - 1) and as the answer given to recordPanelTapped.
// They must be set before initStatus and OnOrientationChange, which look the buttons up by tag and
// use the result unchecked.
RecordPanelView::RecordPanelView(const kit::Rect& frame, std::weak_ptr<LivePanelView> bar)
    : kit::View(frame), bar_(std::move(bar)) {
    setBackgroundColor(kit::Color::black());
    const char* titles[] = {"Cancel", "OK"};
    for (int tag = 1; tag <= 2; ++tag) {
        auto b = kit::make<kit::Button>(kit::Rect{0, 0, 120, 35});
        b->setTag(tag);
        b->setTitle(kit::localized(titles[tag - 1]));
        b->setTitleColor(kit::Color::white());
        b->addAction(kit::TouchUpInside, [this, tag](kit::Control&) { ButtonClicked(tag); });
        addSubview(b);
    }
    initStatus();
    OnOrientationChange(true);
}

void RecordPanelView::initStatus() {
    for (int tag = 1; tag <= 2; ++tag) {
        kit::View* b = viewWithTag(tag);
        b->setBorder(1, kit::Color::gray(0.6));
        b->setCornerRadius(5);
    }
}

// Only the height of the row changes. The 120-wide buttons span 25 to 145 and 175 to 295; in
// portrait 27.5 is the middle of a 55-high bar, so a 35-high button runs from 10 to 45.
void RecordPanelView::OnOrientationChange(bool portrait) {
    const double y = portrait ? 27.5 : 19.5;
    viewWithTag(1)->setCenter({85, y});
    viewWithTag(2)->setCenter({235, y});
}

void RecordPanelView::ButtonClicked(int tag) {
    // The bar is held weakly, so a tap after it is gone does nothing.
    if (auto bar = bar_.lock()) bar->recordPanelTapped(tag);
}

}  // namespace livecontrols
