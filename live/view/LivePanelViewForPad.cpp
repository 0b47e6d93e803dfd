/*
 * Builds and runs the button bar under the iPad live view. Taps enter through ButtonClicked, which
 * drops them during animations, first leaves modes that conflict with the button, and then hands
 * over to act. The wall's level decides the layout: level 1 shows one tile with its tool buttons,
 * other levels show the layout buttons centred. Button images and the status numbers kept beside
 * them change together, and the next tap is interpreted by those numbers. The controller is held
 * weakly and can be gone, and delayed work is tied to the bar's own lifetime in the same way.
 */
#include "live/view/LivePanelViewForPad.h"

#include <chrono>
#include <initializer_list>

#include "app/AddrItem.h"
#include "compat/Log.h"
#include "compat/helpers.h"
#include "kit/Control.h"
#include "kit/Image.h"
#include "kit/RunLoop.h"
#include "live/controls/BarRules.h"
#include "live/controls/PTZPanel.h"
#include "live/view/LiveAudioOutput.h"
#include "live/view/MyPadVideoView.h"
#include "live/view/ReloginSeam.h"
#include "live/view/VideoViewController.h"

using namespace liveview;

namespace {

// relayoutButtons hides and disables these before laying out a row. A new tool button has to be
// listed here, or it stays visible when its tile does not offer it.
constexpr int kToolTags[] = {kPadPlayback, kPadSnapshot, kPadRecord, kPadSplit, kPadChannel, kPadAudio, kPadPTZ,
                             kPadSetting,  kPadInfo,     kPadRatio,  kPadTalk,  kPadIVS,     kPadScenario, kPadFace,
                             kPadPlate};
// Panel numbers shared with the controller's toggleSecondPanel and getSecondPanel.
constexpr int kSecondSplit = 17, kSecondChannel = 1800, kSecondAudio = 1900, kSecondPTZ = 4;
// The bit in the shell's animation status that stands for the address book sliding.
constexpr int kSlideBit = 2;
constexpr int kTileLive = 2;
constexpr uint8_t kRecordStreamH265 = 4;
const kit::Color kFaceSelected = kit::Color::rgb255(30, 184, 166);

}  // namespace

// The buttons must exist before relayoutButtons runs, since it uses the tool buttons without a
// null check.
LivePanelViewForPad::LivePanelViewForPad(const kit::Rect& frame, std::weak_ptr<VideoViewController> parent)
    : kit::View(frame), parentViewCtrl_(std::move(parent)) {
    setBackgroundColor(kit::Color::gray(49.0 / 255));
    setAutoresizingMask(kit::FlexibleSize);
    addButton(kPadSwitch, "pad_bottom_switch", nullptr);
    addButton(kPadCut4, "4ch", nullptr, true);
    addButton(kPadCut9, "9ch", nullptr, true);
    addButton(kPadCut16, "16ch", nullptr, true);
    addButton(kPadWallAudio, "live_audio", "live_audio_g");
    addButton(kPadLogout, "pad_bottom_trashcan_off", "pad_bottom_trashcan_on");
    addButton(kPadPlayback, "live_playback_w", "live_playback_g");
    addButton(kPadSnapshot, "live_snapshot", "live_snapshot_r");
    addButton(kPadRecord, "live_record", nullptr);
    addButton(kPadSplit, "live_cut", "live_cut_g");
    addButton(kPadChannel, "live_ch", "live_ch_g");
    addButton(kPadAudio, "live_audio_off", nullptr);
    addButton(kPadPTZ, "live_ptz", "live_ptz_g");
    addButton(kPadSetting, "live_setting_w", "live_setting_g");
    addButton(kPadInfo, "live_info_w", "live_info_g");
    addButton(kPadRatio, "ptz_scale", "ptz_full");
    addButton(kPadTalk, "speaker_w", "speaker_b");
    addButton(kPadIVS, "live_ivs_w", "live_ivs_g");
    addButton(kPadScenario, "live_scenario_w", "live_scenario_g");
    addButton(kPadFace, "live_face", nullptr, true);
    addButton(kPadPlate, "live_lpr", nullptr, true);
    // Their enabled flag also decides whether they are shown: relayoutButtons hides them on the
    // wall while they are disabled.
    button(kPadWallAudio)->setEnabled(false);
    button(kPadLogout)->setEnabled(false);
    onHiddenChanged = [this](bool, bool hidden) { isHideFlag_ = hidden; };
    relayoutButtons();
}

// The button goes into the map before setImages, which finds it there by its tag.
void LivePanelViewForPad::addButton(int tag, const char* normal, const char* selected, bool tinted) {
    auto b = kit::make<kit::Button>(kit::Rect{0, 0, kButtonSize, kButtonSize});
    b->setTag(tag);
    b->addAction(kit::TouchUpInside, [this, tag](kit::Control&) { ButtonClicked(tag); });
    addSubview(b);
    buttons_[tag] = b;
    if (tinted) b->setTintColor(kit::Color::white());
    setImages(tag, normal, selected);
}

void LivePanelViewForPad::setImages(int tag, const char* normal, const char* selected) {
    kit::Button* b = button(tag);
    if (!b || !normal) return;
    // Must name the same tags that the constructor adds as tinted. Template rendering draws these
    // images in the button's tint colour, so without it the colour set by selectButton would not
    // show.
    const bool tinted = tag == kPadCut4 || tag == kPadCut9 || tag == kPadCut16 || tag == kPadFace || tag == kPadPlate;
    auto image = [tinted](const char* name) {
        kit::Image i = kit::Image::named(name);
        return tinted ? i.withRenderingMode(kit::Image::RenderingMode::Template) : i;
    };
    b->setImage(image(normal), kit::StateNormal);
    // Without a selected image the normal one serves both states, so selecting such a button does
    // not change its picture.
    b->setImage(image(selected ? selected : normal), kit::StateSelected);
}

kit::Button* LivePanelViewForPad::button(int tag) const {
    auto it = buttons_.find(tag);
    return it == buttons_.end() ? nullptr : it->second.get();
}

// Null when the controller is gone, so callers have to test the result unless they have just done
// so.
PadWallLink* LivePanelViewForPad::wall() const {
    auto v = parentViewCtrl_.lock();
    return v ? v->wall() : nullptr;
}

PadShellLink* LivePanelViewForPad::shell() const {
    PadWallLink* w = wall();
    return w ? w->shell() : nullptr;
}

// The posted call holds only a weak reference: if the bar is destroyed during the delay, the work
// is dropped. Functions receive the bar as an argument and should not capture this.
template <class F> void LivePanelViewForPad::later(double seconds, F&& fn) {
    std::weak_ptr<kit::View> weak = weak_from_this();
    const auto delay = std::chrono::duration_cast<compat::Nanos>(std::chrono::duration<double>(seconds));
    kit::RunLoop::main().postDelayed(delay, [weak, fn = std::forward<F>(fn)] {
        if (auto self = weak.lock()) fn(static_cast<LivePanelViewForPad&>(*self));
    });
}

void LivePanelViewForPad::place(int tag, double x, double y) {
    if (kit::Button* b = button(tag)) b->setFrame({x, y, kButtonSize, kButtonSize});
}

// ---------------------------------------------------------------------------- states

void LivePanelViewForPad::selectButton(int tag, bool on) {
    kit::Button* b = button(tag);
    if (!b) return;
    b->setSelected(on);
    // Face and plate have a single image, so their selection is shown by colour.
    if (tag == kPadFace || tag == kPadPlate) b->setTintColor(on ? kFaceSelected : kit::Color::white());
}

void LivePanelViewForPad::enableButton(int tag, bool on) {
    if (kit::Button* b = button(tag)) b->setEnabled(on);
}

// An unknown tag counts as hidden here, and as disabled and not selected in the two queries below.
bool LivePanelViewForPad::getButtonHideStatus(int tag) const {
    kit::Button* b = button(tag);
    return !b || b->isHidden();
}

bool LivePanelViewForPad::getButtonEnableStatus(int tag) const {
    kit::Button* b = button(tag);
    return b && b->isEnabled();
}

bool LivePanelViewForPad::getButtonSelectStatus(int tag) const {
    kit::Button* b = button(tag);
    return b && b->isSelected();
}

void LivePanelViewForPad::resetButtonImage(int tag) {
    // Only the logout button has a state to reset; other tags are ignored.
    if (tag == kPadLogout) selectButton(kPadLogout, false);
}

// The status steers the next tap in switchTap: 0 hides the address book, 1 shows it, 2 returns
// from the single tile to the wall. A status without an image changes nothing.
void LivePanelViewForPad::setSwitchButtonImage(int status) {
    const char* image = padSwitchImage(status);
    if (!image) return;
    switchBtnStatus_ = status;
    setImages(kPadSwitch, image, nullptr);
}

// audioTap reads the stored status to decide what a tap does, so image, status and insets are
// changed in one place. A status without an image leaves all three alone.
void LivePanelViewForPad::setAudioButtonImage(int status) {
    const char* image = padAudioImage(status);
    if (!image) return;
    audioBtnStatus_ = status;
    setImages(kPadAudio, image, nullptr);
    button(kPadAudio)->setImageEdgeInsets(padAudioInsets(status));
}

// While talking, the audio button is disabled and the talk button selected; both revert together.
void LivePanelViewForPad::updateAudioButtonWithSpeakerStatus(bool talking) {
    enableButton(kPadAudio, !talking);
    selectButton(kPadTalk, talking);
}

void LivePanelViewForPad::updateRecButtonMode(int mode) {
    // The mode is stored even when it has no image of its own.
    recMode_ = mode;
    if (const char* image = livecontrols::recordImage(mode)) setImages(kPadRecord, image, nullptr);
}

// ---------------------------------------------------------------------------- layout

void LivePanelViewForPad::relayoutButtons() {
    auto view = parentViewCtrl_.lock();
    PadWallLink* w = view ? view->wall() : nullptr;
    PadShellLink* sh = w ? w->shell() : nullptr;
    // Laying out during the slide would use a width that is still changing, so it is put off by
    // half a second. Clearing the flag lets the next call through whatever the animation status
    // is, so the layout cannot be postponed again and again.
    if (bShoudCheckAni_ && sh && (sh->padAnimation() & kSlideBit)) {
        bShoudCheckAni_ = false;
        later(0.5, [](LivePanelViewForPad& bar) { bar.relayoutButtons(); });
        return;
    }
    bShoudCheckAni_ = true;
    // Start from nothing shown; layoutTools brings back the buttons the tile offers.
    for (int tag : kToolTags) {
        button(tag)->setHidden(true);
        button(tag)->setEnabled(false);
    }
    const double width = bounds().width();
    // Every button sits in one row, the bar's top 44 points, as the logout and tool buttons do:
    // a bar of 64 only adds the screen's bottom padding under that row.
    const double y = 0;
    place(kPadSwitch, 10, y);
    if (w && w->getCurrLevel() == 1) {
        // Relies on the three layout tags being consecutive numbers. They stand to the right of
        // the switch button here.
        for (int k = 0; k < 3; ++k) place(kPadCut4 + k, 10 + kPitch * (k + 1), y);
        place(kPadLogout, width - 54, 0);
        button(kPadLogout)->setHidden(false);
        button(kPadWallAudio)->setHidden(true);
        // A wall pointer is obtained only through a live controller, so view can be dereferenced
        // here.
        if (auto tile = w->getSingleView()) layoutTools(*view, tile);
        return;
    }
    // Centres a group 162 points wide: in a bar of 1024 the first button starts at 431.
    for (int k = 0; k < 3; ++k) place(kPadCut4 + k, (width - 162) / 2 + kPitch * k, y);
    // On the wall the enabled flag, set through enableButton, decides whether logout is shown, and
    // the audio button appears only alongside it. Without logout the session host's quota
    // information is reset too.
    if (getButtonEnableStatus(kPadLogout)) {
        place(kPadLogout, width - 54, 0);
        button(kPadLogout)->setHidden(false);
        selectButton(kPadLogout, false);
        place(kPadWallAudio, width - 108, 2);
        button(kPadWallAudio)->setHidden(!getButtonEnableStatus(kPadWallAudio));
    } else {
        button(kPadLogout)->setHidden(true);
        button(kPadWallAudio)->setHidden(true);
        if (view) view->sessionHost().resetQuatoInfo();
    }
    // Leaving the single tile ends the ratio mode, so the button, the flag and the wall are all
    // switched off together.
    selectButton(kPadRatio, false);
    bRatioShow_ = false;
    if (auto* w = view ? view->wall() : nullptr) w->setRatioStatus(false);
}

PadRecordInput LivePanelViewForPad::recordInput(const MyPadVideoView& tile) const {
    PadRecordInput in;
    in.recordMode = tile.recordMode;
    in.severalShown = tile.displayMode != 1;
    in.sub0Records = tile.getSubRecordStatus(0);
    // The current channel is 1-based and the record status is asked by 0-based index.
    in.shownRecords = tile.getSubRecordStatus(tile.liveCurrentChannel() - 1);
    in.recordingShown = tile.recordCHisDisplay();
    return in;
}

// Gathers the tile's state, lets padAudioButton and padToolRow decide, and applies the answer. The
// rules themselves are outside this method; here only positions and button states are set.
void LivePanelViewForPad::layoutTools(VideoViewController& view, const std::shared_ptr<MyPadVideoView>& tile) {
    auto item = tile->pCurItem();
    // Without a device the ID is 0, and the recorder and frame flags below are false as well.
    const int webServerID = item ? int(item->webServerID.load()) : 0;
    PadAudioInput audio;
    audio.newMode = tile->isAudioNewMode;
    audio.severalShown = tile->displayMode != 1;
    audio.recorder = item && item->isDVRServer == 1;
    audio.hasAudioChannels = tile->getAudioCHMask() != 0 || !tile->getAudioCHStr().empty();
    audio.newModeValid = tile->audioCHValidForNewMode();
    // Compares the tile objects: the button is on only if the wall's audio comes from this very
    // tile.
    audio.isAudioTile = wall() && wall()->getAudioView() == tile;
    audio.currentChannelOn = tile->currentAudioCHForNewMode();

    PadToolInput in;
    in.scenario = tile->isScenarioEnable;
    in.face = tile->isFaceEnable;
    in.plate = tile->isLRPEnable;
    in.setting = tile->isSettingEnable;
    in.webServerID = webServerID;
    in.infoPanelShown = view.bInfoPanelShow();
    in.ivs = tile->isIVSEnable;
    in.playback = tile->isPlaybackEnable;
    in.frameCtrl = item && item->bFrameCtrlFlag == 1;
    in.oneShown = tile->displayMode == 1;
    in.streamPath = tile->isSupportStreamPath;
    in.ptzPermit = tile->isPTZFunctionPermit || tile->isPTZOtherPermit;
    in.audio = tile->isAudioEnable;
    in.speaker = tile->isSpeakerEnable;
    in.audioButton = padAudioButton(audio);
    in.channel = tile->isChannelEnable;
    in.channelPanelOpen = view.getSecondPanel() == kSecondChannel;
    in.split = tile->isCutEnable;
    in.splitPanelOpen = view.getSecondPanel() == kSecondSplit;
    in.jpegStream = server_is_jpeg_stream(uint16_t(webServerID)) != 0;
    in.recordEnable = tile->isRecordEnable;

    if (in.audio) {
        setAudioButtonImage(in.audioButton.status);
        if (in.audioButton.closeAudio) {
            // The output is closed and the packet size cleared under one lock, so another holder
            // of that lock does not see one without the other.
            std::lock_guard guard(view.lockThreadSync);
            if (auto output = view.audioOutput()) output->close();
            view.audioPacketSize = 0;
        }
    }
    // Logout sits at width - 54 and the row grows to the left from it, so the first tool in the
    // list is the rightmost.
    double x = bounds().width() - 54 - kPitch;
    for (const PadTool& tool : padToolRow(in)) {
        // The HA view is prepared when the PTZ button is offered, before any tap on it.
        if (tool.tag == kPadPTZ && tile->isHAEnable) view.initHAView();
        kit::Button* b = button(tool.tag);
        place(tool.tag, x, 0);
        b->setHidden(false);
        b->setEnabled(tool.enabled);
        // Only these three mirror a panel's state on each layout. The others keep the selection
        // their last tap gave them.
        if (tool.tag == kPadInfo || tool.tag == kPadChannel || tool.tag == kPadSplit) selectButton(tool.tag, tool.selected);
        x -= kPitch;
    }
    // Has to follow the loop, which decides whether the record button is shown and enabled.
    if (!getButtonHideStatus(kPadRecord) && getButtonEnableStatus(kPadRecord))
        updateRecButtonMode(padRecordMode(recordInput(*tile)));
}

// ---------------------------------------------------------------------------- taps

void LivePanelViewForPad::ButtonClicked(int tag) {
    auto view = parentViewCtrl_.lock();
    PadWallLink* w = view ? view->wall() : nullptr;
    if (!w) return;
    PadShellLink* sh = w->shell();
    // A tap during an animation is dropped, not queued.
    if ((sh && sh->padAnimation() != 0) || view->bAnimation()) return;
    const int level = w->getCurrLevel();
    auto tile = w->getSingleView();
    // In single view the tags above 109 need a tile that is live, so a tap while it is still
    // connecting does nothing.
    if (level == 1 && tag > 109 && !(tile && tile->iViewStatus() == kTileLive)) return;
    // The modes are read once before the loop, because the steps themselves change them.
    PadModes modes;
    modes.level = level;
    modes.logoutChoice = w->getLogoutSelectMode();
    modes.audioChoice = w->getAudioSelectMode();
    modes.tileAudioChoice = tile && tile->getAudioSelectMode();
    modes.talking = view->bAudioOutMode;
    modes.recordSelect = bDisplayRecSelect_;
    for (PadLeave step : padLeaveSteps(tag, modes)) {
        switch (step) {
            case PadLeave::LogoutChoice: act(kPadLogout); break;
            case PadLeave::AudioChoice: act(kPadWallAudio); break;
            case PadLeave::TileAudioChoice:
                // Status 2 means the button stands for the channel choice, so the normal tap also
                // closes the panels around it. In other states the tile is told directly.
                if (audioBtnStatus_ == 2) act(kPadAudio);
                else tile->switchAudioSelectMode();
                break;
            case PadLeave::RecordSelect: closeRecSelect(); break;
            case PadLeave::Talk:
                // On the replayed tap talk should have ended. If it has not, the tap is dropped;
                // replaying it again could go on without end.
                if (recalled_) {
                    vm_log("bottom bar: talk still on, tap %d dropped", tag);
                    return;
                }
                view->closeAudioOut();
                selectButton(kPadTalk, false);
                // Closing talk is animated, so the whole tap is replayed shortly after the
                // animation. The return keeps the action from running now as well.
                later(view->fAniDuration + 0.1, [tag](LivePanelViewForPad& bar) { bar.RecallButtonClick(tag); });
                return;
        }
    }
    act(tag);
}

void LivePanelViewForPad::RecallButtonClick(int tag) {
    // Set only around this one call, so ordinary taps are not mistaken for a replay.
    recalled_ = true;
    ButtonClicked(tag);
    recalled_ = false;
}

void LivePanelViewForPad::closePanels() {
    if (auto view = parentViewCtrl_.lock()) {
        view->removeSecondPanel(true);
        view->closeDropView(true);
    }
}

// Carries out the button's action without the animation and mode checks, which lets ButtonClicked
// also use it to leave a mode.
void LivePanelViewForPad::act(int tag) {
    auto view = parentViewCtrl_.lock();
    PadWallLink* w = view ? view->wall() : nullptr;
    if (!w) return;
    const int level = w->getCurrLevel();
    auto tile = w->getSingleView();
    switch (tag) {
        case kPadSwitch: switchTap(); break;
        case kPadCut4:
        case kPadCut9:
        case kPadCut16:
            closePanels();
            // Status 2 belongs to the single tile. Choosing a layout leaves that view, so the
            // switch button goes back to 1.
            if (switchBtnStatus_ == 2) setSwitchButtonImage(1);
            if (tag == kPadCut4) w->handle4CutButtonClick();
            else if (tag == kPadCut9) w->handle9CutButtonClick();
            else w->handle16CutButtonClick();
            // level was read before the wall handled the tap, so this relayout follows any tap
            // that started in single view.
            if (level == 1) relayoutButtons();
            break;
        case kPadWallAudio:
            if (level == 0) w->switchAudioMode();
            break;
        case kPadLogout:
            if (level == 0) {
                // The wall answers whether logout mode is now on, and the button shows that answer
                // instead of flipping by itself.
                selectButton(kPadLogout, w->switchLogoutMode());
            } else {
                closePanels();
                w->singleLogout();
            }
            break;
        default:
            break;
    }
    // The tool tags start at kPadPlayback, and those below it are done. What follows needs a tile.
    if (tag < kPadPlayback || !tile) return;
    switch (tag) {
        case kPadPlayback: {
            PadShellLink* sh = w->shell();
            if (sh) sh->setPlayMode(true);
            view->switchToPlayback(false);
            // The device is taken from the tile before the wall closes its connections, and handed
            // to playback afterwards.
            auto item = tile->pCurItem();
            w->closeAllConnect();
            if (sh) sh->openPlaybackFromLive(item);
            break;
        }
        case kPadSnapshot:
            closePanels();
            view->snapshotAction();
            break;
        case kPadRecord:
            closePanels();
            recordTap(tile);
            break;
        case kPadSplit: view->toggleSecondPanel(kSecondSplit, true); break;
        case kPadChannel: view->toggleSecondPanel(kSecondChannel, true); break;
        case kPadAudio: audioTap(tile); break;
        case kPadPTZ:
            // The preparation is needed only when the tap opens the panel; when PTZ is already
            // open the tap closes it.
            if (view->getSecondPanel() != kSecondPTZ) {
                if (auto bar = view->featureBar()) bar->UpdateButtonPosition();
                // A lightweight camera's PTZ verbs go through its page, loaded with the bar.
                if (auto item = tile->pCurItem(); item && item->webServerID == decode::kLightweightCameraServerId)
                    view->ptzWebViewInit();
            }
            view->toggleSecondPanel(kSecondPTZ, true);
            break;
        case kPadSetting:
            closePanels();
            // The button follows what the controller returns, so it is not left selected when the
            // view did not open. The same pattern is used for IVS, scenario, face and plate below.
            selectButton(kPadSetting, view->openAdvanceView());
            break;
        case kPadInfo: view->toggleInfoPanel(false); break;
        case kPadRatio: {
            // The new state is the opposite of the button's present one, and the flag and the wall
            // receive the same value. The record mark is hidden and the scale mode left, whichever
            // way the tap goes.
            const bool on = !getButtonSelectStatus(kPadRatio);
            selectButton(kPadRatio, on);
            bRatioShow_ = on;
            if (auto* w = view->wall()) w->setRatioStatus(on);
            if (kit::ImageView* mark = tile->recordMark()) mark->setHidden(true);
            tile->setLayerGravity(false);
            if (tile->scaleView()) tile->switchScaleMode(false);
            break;
        }
        case kPadTalk:
            view->closeDropView(true);
            view->speakerCommand();
            break;
        case kPadIVS: selectButton(kPadIVS, view->openIVSView()); break;
        case kPadScenario: selectButton(kPadScenario, view->openScenario()); break;
        case kPadFace:
        case kPadPlate: selectButton(tag, view->openFace(tag == kPadPlate)); break;
        default: break;
    }
}

void LivePanelViewForPad::switchTap() {
    closePanels();
    // Used without a null check: act and updateForLevelChanged, the callers, have both found the
    // wall first.
    PadWallLink* w = wall();
    if (switchBtnStatus_ == 2) {
        setSwitchButtonImage(1);
        w->switchToCutView();
    } else {
        // Status 0 means the address book is shown, so the tap hides it and the status becomes 1;
        // from 1 it goes back to 0.
        const bool hide = switchBtnStatus_ == 0;
        PadShellLink* sh = w->shell();
        // Set before the slide starts, so that ButtonClicked ignores taps and relayoutButtons
        // waits until it has ended.
        if (sh) sh->setAppAnimationStatus(kSlideBit, true);
        setSwitchButtonImage(hide ? 1 : 0);
        if (sh) sh->slideAddressBook(hide);
        w->addressbookShowAni(true);
        // The end of the slide is timed, not reported. animationDidStop must run, since it clears
        // the bit that blocks further taps.
        later(0.5, [](LivePanelViewForPad& bar) { bar.animationDidStop(true); });
    }
    relayoutButtons();
}

void LivePanelViewForPad::animationDidStop(bool) {
    PadWallLink* w = wall();
    if (!w) return;
    if (PadShellLink* sh = w->shell()) sh->setAppAnimationStatus(kSlideBit, false);
    w->addressbookShowAni(false);
}

void LivePanelViewForPad::updateForLevelChanged() {
    PadWallLink* w = wall();
    if (!w || w->getCurrLevel() != 1) return;
    // An open address book is slid away first. switchTap leaves the status at 1, so status 2 has
    // to be set after it.
    if (switchBtnStatus_ == 0) switchTap();
    setSwitchButtonImage(2);
    relayoutButtons();
}

// Status 0 turns sound on, 1 turns it off, and 2 opens the choice of channel. In the new mode
// sound belongs to a channel of the tile, otherwise to the tile as a whole.
void LivePanelViewForPad::audioTap(const std::shared_ptr<MyPadVideoView>& tile) {
    auto view = parentViewCtrl_.lock();
    PadWallLink* w = wall();
    switch (audioBtnStatus_) {
        case 0:
            if (tile->isAudioNewMode) {
                // The wall is told only when the sound moves to another tile; the channel command
                // is sent either way.
                if (w->getAudioView() != tile) w->setAudioView(tile);
                const int channel = tile->liveCurrentChannel();
                view->padAudioCHCommand(*tile, channel, true);
                // The tile keeps its own copy of the entry's channel; its audio mark reads it.
                tile->setAudioActiveCH(channel);
                tile->relayGroupAudioPos();
            } else {
                w->setAudioView(tile);
            }
            setAudioButtonImage(1);
            // Talk is enabled along with sound, but only when its button is on the bar.
            if (!getButtonHideStatus(kPadTalk)) enableButton(kPadTalk, true);
            break;
        case 1:
            // The channel is cleared in both the device entry and the tile, since each keeps its
            // own copy.
            if (tile->isAudioNewMode) {
                if (auto item = tile->pCurItem()) item->audioActiveCH = 0;
                tile->setAudioActiveCH(0);
            }
            w->setAudioView(nullptr);
            setAudioButtonImage(0);
            enableButton(kPadTalk, false);
            break;
        case 2:
            if (!tile->isAudioNewMode) {
                view->toggleSecondPanel(kSecondAudio, true);
            } else {
                // The call toggles, so it is made only when the panel is open; otherwise it would
                // open it.
                if (view->bInfoPanelShow()) view->toggleInfoPanel(false);
                view->removeSecondPanel(true);
                tile->switchAudioSelectMode();
            }
            break;
        default: break;
    }
}

void LivePanelViewForPad::recordTap(const std::shared_ptr<MyPadVideoView>& tile) {
    auto view = parentViewCtrl_.lock();
    PadRecordTapInput in;
    in.tile = recordInput(*tile);
    in.shownIndex = tile->liveCurrentChannel() - 1;
    // liveCurrentChannel can be 0 and give -1, so the index is checked before the array is read.
    // Outside the range h265 keeps its default.
    if (in.shownIndex >= 0 && in.shownIndex < decode::kVideoChannelCount)
        in.h265 = tile->channelRecords()[in.shownIndex].streamFmt == kRecordStreamH265;
    in.h265Hardware = view->host().videoEnvironment().isSupportH265HWDecode;
    const PadRecordTap tap = padRecordTap(in);
    switch (tap.kind) {
        case PadRecordTap::Start: tile->startRecord(tap.index); break;
        case PadRecordTap::Stop: tile->stopRecord(tap.index); break;
        case PadRecordTap::ToggleSelect: toggleRecSelect(); break;
        case PadRecordTap::Nothing: break;
    }
}

void LivePanelViewForPad::toggleRecSelect() {
    auto view = parentViewCtrl_.lock();
    PadWallLink* w = view ? view->wall() : nullptr;
    auto tile = w && w->getCurrLevel() == 1 ? w->getSingleView() : nullptr;
    if (!tile) return;
    // Asked before anything changes: if access to the photo album is denied, the user is told and
    // the selection mode stays as it was.
    if (view->host().isPhotoAlbumDenied()) {
        view->host().DisplayDeviceSettingDenied(0);
        return;
    }
    // Flipped first, because the button image and the record panel both follow the new value. On
    // leaving, the image is worked out from what the tile is recording now.
    bDisplayRecSelect_ = !bDisplayRecSelect_;
    updateRecButtonMode(bDisplayRecSelect_ ? 2 : padRecordModeAfterSelect(tile->getRecordStatus(), recordInput(*tile)));
    view->toggleRecordPanel(bDisplayRecSelect_);
}

void LivePanelViewForPad::closeRecSelect() {
    // The guard makes this close only; toggling while the selection is closed would open it.
    if (bDisplayRecSelect_) toggleRecSelect();
}
