// The timeline screen's channels: the played list and the grid's cells kept together, the
// channel pages, cells added through the host's channel page and removed from the grid, the
// grid's enlarge and return, and the sound of the chosen cell; the toolbar's delete, audio, split
// and gravity buttons.
#include <algorithm>

#include "compat/Log.h"
#include "kit/Control.h"
#include "playback/engine/objects/DeviceInfo.h"
#include "playback/engine/objects/HostProtocol.h"
#include "playback/engine/objects/UtilityPB.h"
#include "playback/screens/PBChannelTable.h"
#include "playback/screens/PBPlayViewBase.h"
#include "playback/screens/PBTimeLineController.h"
#include "playback/screens/TimeLineView.h"

namespace screens {

namespace {

// Picture numbers for pbHostImage. The delete button swaps 33 and 34 with delete mode. The audio
// button has two pairs: 18 and 19 for the sound of an enlarged cell, 57 and 58 for the audio mode
// of a grid with several cells.
enum : int {
    kAudioOffImage = 18, kAudioOnImage = 19, kEditImage = 28, kDeleteImage = 33, kDeleteOnImage = 34,
    kGravityFitImage = 6, kGravityFillImage = 7, kAudioModeOffImage = 57, kAudioModeOnImage = 58,
    kHighResolutionImage = 20, kLowResolutionImage = 21,
};

// The recording resolutions the toggle moves between (indexes of the library's size table).
constexpr int kHighResolution = 0, kLowResolution = 6;

constexpr double kPageDistance = 25;
// Time between the grid's return to several cells and resuming the original channel's sound.
constexpr auto kAudioResumeDelay = std::chrono::milliseconds(50);
constexpr auto kHighStreamDelay = std::chrono::milliseconds(600);

// Accepts a missing button, so callers can pass buttons that a layout does not have.
void setImage(const std::shared_ptr<kit::Button>& button, int image) {
    if (button) button->setImage(pbHostImage(image), kit::StateNormal);
}

void setHidden(const std::shared_ptr<kit::Button>& button, bool hidden) {
    if (button) button->setHidden(hidden);
}

// The channels of a text from the host's channel page; none when any item is not a channel.
std::optional<std::vector<int>> channelsOfText(std::string_view text) {
    std::vector<int> out;
    size_t pos = 0;
    // The loop also runs when pos equals the size, so a trailing comma hands an empty item to
    // pbChannelFromText. For "1,3" the items are "1" and then "3"; pos becomes 4, past the size of
    // 3, and the loop ends.
    while (pos <= text.size()) {
        const size_t comma = std::min(text.find(',', pos), text.size());
        const std::optional<int> ch = pbChannelFromText(text.substr(pos, comma - pos));
        if (!ch) return std::nullopt;
        // Repeats are dropped and the first order is kept: "3,1,3" gives 3, 1.
        if (std::find(out.begin(), out.end(), *ch) == out.end()) out.push_back(*ch);
        pos = comma + 1;
    }
    return out;
}

}  // namespace

// The instance is checked first, so asking for the mode does not reach shared() when there is
// none.
bool PBTimeLineController::cut16() const { return UtilityPB::exists() && UtilityPB::shared().is16CutMode.load(); }

// Counts commas rather than parsing: "1,3" gives 2, and no list gives 0.
int PBTimeLineController::getCHCnt() const {
    if (!chStrValOpt_) return 0;
    return int(std::count(chStrVal_.begin(), chStrVal_.end(), ',')) + 1;
}

// The index is a position in the played list, not a grid slot; slots are kept in chNums_. 0 means
// no channel there, which callers use to test for an empty list.
int PBTimeLineController::getCHNum(unsigned i) const {
    const std::vector<int> channels = pbPlayedChannels(chStrValOpt_);
    return i < 64 && i < channels.size() ? channels[i] : 0;
}

// Outside 16-cut mode an enlarged cell narrows the answer to what the grid shows. In 16-cut mode
// the whole played list is returned even while a cell is enlarged.
std::optional<std::string> PBTimeLineController::attachCHStrVal() const {
    if (channelDynamicalView_ && !cut16() && channelDynamicalView_->channelSwitchState() == 1)
        return channelDynamicalView_->attachCHStrVal();
    return chStrValOpt_;
}

// Rebuilds the grid from the played list. With no channel played the cells are emptied and chNums_
// is left as it was.
void PBTimeLineController::reloadChannelStates() {
    if (!channelDynamicalView_) return;
    if (getCHNum(0) == 0) {
        channelDynamicalView_->removeAllCHNumsAnimated(false);
        return;
    }
    chNums_ = pbChannelSlots(pbPlayedChannels(chStrValOpt_), videoChCount(), cut16());
    channelDynamicalView_->removeAllCHNumsAnimated(false);
    std::vector<int> attach;
    // Slots holding 0 are free cells and are not passed to the grid.
    for (int ch : chNums_)
        if (ch > 0) attach.push_back(ch);
    channelDynamicalView_->addCHNums(attach, false);
}

void PBTimeLineController::updateChannelState() {
    // While the channel scroll toolbar is up, a page change just becomes the new baseline:
    // playback goes on and no records are asked.
    if (isShowCHScrollToolbar) {
        bkChStrVal_ = chStrValOpt_;
        return;
    }
    // Needs an old and a new list that differ; a first list or an unchanged one restarts nothing.
    if (!bkChStrVal_ || !chStrValOpt_ || *bkChStrVal_ == *chStrValOpt_) return;
    if (!recordViews_.currTimeLinePlusView) return;
    // Another page plays other channels: the old page's playback and bars go, its records are
    // asked again.
    stopPBMultiCH();
    // Emptied before the search starts, because the search answers from the cache first and goes
    // to the device on a miss.
    search_->cache().removeAllRecordDictionary();
    resetPBTimeLineInfos();
    for (TimeLinePlusView* v : {recordViews_.leftTimeLinePlusView, recordViews_.currTimeLinePlusView,
                                recordViews_.rightTimeLinePlusView})
        if (v) v->clearBarRects();
    search_->startEventRecordMinsProc(false, selectedDate_, chStrVal_);
}

// Takes the text returned by the host's channel page, extends the played list, gives the new
// channels cells, and restarts playback. The text is checked as a whole before anything changes,
// so one bad item refuses all of it.
void PBTimeLineController::addChannel(const std::string& text) {
    if (attachCHStrVal() == text) {
        // The page gave back what plays: the add's pause ends.
        btnPlayPause(PBPlaySender::None);
        return;
    }
    const std::optional<std::vector<int>> added = channelsOfText(text);
    if (!added) {
        vm_log_warning("PBTimeLineController: channel \"%s\" refused\n", text.c_str());
        return;
    }
    // 1 means one cell is enlarged; a missing grid is treated as 0. In other states the played
    // list stays as it is.
    const int state = channelDynamicalView_ ? channelDynamicalView_->channelSwitchState() : 0;
    std::optional<std::string> list = chStrValOpt_;
    // An enlarged cell changes the starting list. Outside 16-cut mode, with "1,2,3" played and 2
    // enlarged, the new channels are added to "2"; in 16-cut mode they are added to the full list.
    if (state == 1) list = attachCHStrVal();
    if (state == 0 || state == 1) {
        for (int ch : *added) list = pbChStrValAdding(list, std::to_string(ch));
        setChStrVal(list);
    }
    if (state == 0) {
        if (!cut16()) setHidden(buttons.split2x2Btn, true);
    } else if (state == 1 && deviceInfo_) {
        const bool noCGI = !deviceInfo_->isSupportCGIDownloadPB.load() || deviceInfo_->testNotSupportCGIDownloadPB;
        const bool dvr = deviceInfo_->isDvr;
        setHidden(buttons.split2x2Btn, noCGI || !dvr);
        if (cut16()) {
            const int count = deviceInfo_->videoChCount;
            setHidden(buttons.split2x3Btn, !dvr || count < 6 || noCGI);
            setHidden(buttons.split3x3Btn, !dvr || count < 8 || noCGI);
            setHidden(buttons.split4x4Btn, !dvr || count < 16 || noCGI);
        }
    }
    updateLayoutSubviews();
    if (channelDynamicalView_) {
        // An empty table is given its free slots first, otherwise the slot writes below would have
        // nowhere to go.
        if (chNums_.empty()) chNums_ = pbChannelSlots({}, videoChCount(), cut16());
        ChannelStateView* cell = clickedChannelStateView_;
        for (int ch : *added) {
            // A channel that already has a cell is not placed twice.
            if (channelDynamicalView_->channelStateViewFromChNum(ch)) continue;
            // The pressed cell takes the first channel, free cells the rest; channels without a
            // cell still play.
            if (!cell || cell->chNum() != 0) {
                // After the first channel is placed its cell is no longer free, so the next round
                // lands here and takes the first free one.
                const std::vector<ChannelStateView*> free = channelDynamicalView_->availableChannelStateViews();
                cell = free.empty() ? nullptr : free.front();
            }
            if (!cell) break;
            channelDynamicalView_->addCHNum(ch, cell, true);
            // A cell's tag is the base plus its slot index, so base + 2 writes chNums_[2]. Tags
            // outside the table are ignored.
            const int slot = cell->tag() - ChannelDynamicalView::kCellTagBase;
            if (slot >= 0 && size_t(slot) < chNums_.size()) chNums_[size_t(slot)] = ch;
        }
    }
    // Forgotten once used, so a later add does not aim at this cell again.
    clickedChannelStateView_ = nullptr;
    // The cached records were asked for the old channel list, so they go before the restart.
    search_->cache().removeAllRecordDictionary();
    restartOperations(true);
}

// ---- the grid ----

void PBTimeLineController::channelDynamicalViewDidSwitchChStrVal(ChannelDynamicalView& grid,
                                                                 const std::string& channels) {
    // Runs when the grid enlarges a cell or returns to several. It first sets the buttons, edit
    // mode and audio type for the new state, then switches playback to the channels shown, and
    // last restores the sound or the stream that the change allows.
    vm_log("PBTimeLineController: the grid shows channels %s%s\n", channels.c_str(),
           grid.channelSwitchState() == 1 ? ", enlarged" : "");
    updateEditBtns();
    const bool noCGI = noCGIDownloadPB();
    const bool single = grid.channelSwitchState() == 1;
    if (!single) {
        // Editing works on one channel, so returning to several cells ends it and resets the edit
        // button's picture.
        disableEditMode(false);
        switchAudioType(0);
        // With several cells the 2x2 button stays only in 16-cut mode with more than 4 channels,
        // where there is another split to go to.
        if (!cut16() || videoChCount() <= 4) setHidden(buttons.split2x2Btn, true);
        setImage(buttons.editBtn, kEditImage);
    } else {
        switchAudioType(1);
        applySplitButtons(noCGI || !isDvr(), noCGI);
    }
    updateLayoutSubviews();
    switchPBMultiCH(channels);
    if (!single) {
        afterDelay(audioResumeTimer_, kAudioResumeDelay, [](PBTimeLineController& c) { c.control_->resumeOriginalChAudio(); });
    } else if (cut16()) {
        setHidden(buttons.resolutionBtnYEQ, false);
    }
    const int mode = transport_ ? transport_->playMode() : 0;
    // One channel in mode 1 or 2 no longer needs the low stream that fast play took. If the
    // resolution button is still disabled from that, it is enabled again, and the high stream
    // follows after 600 ms when the chosen value is 0.
    if (pbPlayedChannels(channels).size() == 1 && isRTSPPlayback() && (mode == 1 || mode == 2) &&
        resolutionButtonShown() && !resolutionButtonEnabled()) {
        buttons.resolutionBtnYEQ->setEnabled(true);
        if (pbRecordResolutionVal_ == 0)
            afterDelay(resRecoverTimer_, kHighStreamDelay, [](PBTimeLineController& c) { c.RecoverResForPlay(); });
    }
}

// True when the device lacks CGI download or the test switch turns it off. With no device it is
// false.
bool PBTimeLineController::noCGIDownloadPB() const {
    return deviceInfo_ && (!deviceInfo_->isSupportCGIDownloadPB.load() || deviceInfo_->testNotSupportCGIDownloadPB);
}

// Without a value for hide2x2 that button keeps its present state. The larger splits are touched
// in 16-cut mode only.
void PBTimeLineController::applySplitButtons(std::optional<bool> hide2x2, bool noCGI) {
    if (hide2x2) setHidden(buttons.split2x2Btn, *hide2x2);
    if (!cut16()) return;
    // The larger splits only where the recorder has the channels for them.
    const bool dvr = isDvr();
    const int count = videoChCount();
    // A DVR with 8 channels and CGI download shows 2x3 and 3x3 but not 4x4; with 16 channels all
    // three show, and with 4 none does.
    setHidden(buttons.split2x3Btn, !dvr || count < 6 || noCGI);
    setHidden(buttons.split3x3Btn, !dvr || count < 8 || noCGI);
    setHidden(buttons.split4x4Btn, !dvr || count < 16 || noCGI);
}

// Up to 4 channels hide the 2x2 button. From 5 on a DVR with CGI download shows it, and in the
// remaining cases it is left as it is.
void PBTimeLineController::showRestoredSplitButtons() {
    const bool noCGI = noCGIDownloadPB();
    std::optional<bool> hide2x2;
    if (videoChCount() < 5) {
        hide2x2 = true;
    } else if (isDvr() && !noCGI) {
        hide2x2 = false;
    }
    applySplitButtons(hide2x2, noCGI);
}

void PBTimeLineController::channelDynamicalViewDidSwitchAudioChNum(ChannelDynamicalView&, int value) {
    switchAudioCH(value);
    // The control takes the low byte alone, so 0x0103 sets index 3, while switchAudioCH gets the
    // full value.
    control_->setAudioChIndex(value & 0xff);
    // Choosing a cell's sound completes the audio mode, so it is closed here.
    disableAudioMode(true);
}

void PBTimeLineController::channelDynamicalViewDidSwitchCutMode(ChannelDynamicalView&, int) {
    // The resolution button belongs to an enlarged cell; channelDynamicalViewDidSwitchChStrVal
    // shows it again when one is enlarged.
    setHidden(buttons.resolutionBtnYEQ, true);
}

void PBTimeLineController::channelDynamicalViewDidClickChannelAddView(ChannelDynamicalView&, ChannelStateView& cell,
                                                                      kit::View&) {
    // One channel page at a time: further presses are ignored while the flag is set.
    if (isExternalCHLayout) return;
    // Pauses playback while the page is open. The first toggle may just bring fast play back to
    // normal play, so a second one follows if it is still playing.
    if (transport_ && transport_->isPlaying() && transport_->playMode()) {
        btnPlayPause(PBPlaySender::None);
        if (transport_->isPlaying() && transport_->playMode()) btnPlayPause(PBPlaySender::None);
    }
    if (!UtilityPB::exists() || !UtilityPB::shared().delegate) return;
    UtilityPB& pb = UtilityPB::shared();
    // Remembered for addChannel, which puts the first new channel into the pressed cell.
    clickedChannelStateView_ = &cell;
    isExternalCHLayout = true;
    if (pb.isPad) pbChannelChangedFromPlaybackView = true;
    if (!pb.delegate->pushExternalCHLayoutWithCHStrVal(pb.pbTimelineSearch, attachCHStrVal().value_or(""), 2)) {
        // Nobody opened a page: nothing will come back.
        isExternalCHLayout = false;
        clickedChannelStateView_ = nullptr;
    }
}

// Takes the cell's channel out of the played list and the slot table, then adjusts playback by
// what is left, and finally empties the cell. A cell without a channel goes straight to the last
// step.
void PBTimeLineController::channelDynamicalViewDidClickChannelDeleteView(ChannelDynamicalView& grid,
                                                                         ChannelStateView& cell, kit::View&) {
    // Cleared on each delete, and set again below only when the channel being removed is the one
    // with sound; its audio index then falls back to 0.
    control_->setMuteAudioWithDelAction(false);
    const int ch = cell.chNum();
    if (ch != 0) {
        std::vector<int> rest = pbPlayedChannels(chStrValOpt_);
        if (auto at = std::find(rest.begin(), rest.end(), ch); at != rest.end()) rest.erase(at);
        if (control_->audioChIndex() == ch) {
            control_->setAudioChIndex(0);
            control_->setMuteAudioWithDelAction(true);
        }
        std::string joined;
        for (int c : rest) joined += (joined.empty() ? "" : ",") + std::to_string(c);
        // An empty list is stored as no list rather than as an empty text, because getCHCnt and
        // updateChannelState test for presence. What remains is joined again, for example 1 and 3
        // as "1,3".
        setChStrVal(rest.empty() ? std::nullopt : std::optional<std::string>(joined));
        if (UtilityPB::exists() && UtilityPB::shared().isPad) pbChannelChangedFromPlaybackView = true;
        const int slot = cell.tag() - ChannelDynamicalView::kCellTagBase;
        if (slot >= 0 && size_t(slot) < chNums_.size()) chNums_[size_t(slot)] = 0;

        const bool rtsp = isRTSPPlayback();
        // The cell is still attached at this point, as it is removed at the very end. A count
        // below 2 therefore means the last channel is going.
        if (grid.attachedChannelStateViewCnt() < 2) {
            if (rtsp) {
                // Nothing is left to play: the screen closes.
                if (finishLeaving) {
                    finishLeaving(PBLeaveSender::PlayView);
                } else {
                    popPlaybackContainer();
                }
            } else {
                if (recordViews_.currTimeLinePlusView) {
                    stopPBMultiCH();
                    resetPBTimeLineInfos();
                    for (TimeLinePlusView* v : {recordViews_.leftTimeLinePlusView, recordViews_.currTimeLinePlusView,
                                                recordViews_.rightTimeLinePlusView})
                        if (v) v->clearBarRects();
                }
                // Nothing is left to edit, so edit mode ends and its buttons disappear.
                disableEditMode(false);
                setHidden(buttons.editBtn, true);
                setHidden(buttons.cutBtn, true);
                setImage(buttons.editBtn, kEditImage);
                // btnDelete is a toggle, so it is called only while delete mode is on; otherwise
                // it would switch the mode on.
                if (isDeleteMode_) btnDelete();
            }
        } else if (!rtsp) {
            // Outside RTSP the switch is made without a channel text, whatever the grid shows.
            switchPBMultiCH(std::nullopt);
        } else if (grid.channelSwitchState() == 1) {
            // Over RTSP an enlarged cell is first returned to the grid, since its own channel is
            // the one going.
            grid.doubleTapChannelStateView(cell);
            if (isDeleteMode_) btnDelete();
        } else if (auto shown = grid.displayCHStrVal(&cell)) {
            switchPBMultiCH(*shown);
        } else if (getCHNum(0) > 0) {
            // Last resort when the grid reports no channels to show: the first one of the list,
            // which no longer holds the deleted channel.
            switchPBMultiCH(std::to_string(getCHNum(0)));
        }
    }
    // Kept last because the branches above still need the cell and count it as attached.
    grid.removeCHInChannelStateView(&cell, true);
}

// ---- the toolbar ----

void PBTimeLineController::btnDelete() {
    // Delete mode and audio mode exclude each other, so audio mode is closed first; audioPressed
    // does the reverse. With one cell enlarged the picture shows sound on or off instead, and is
    // left alone.
    if (audioType_ == 0 && playView_) setImage(playView_->audioBtn, kAudioModeOffImage);
    disableAudioMode(true);
    if (isDeleteMode_) {
        setImage(buttons.deleteBtn, kDeleteImage);
        disableDeleteMode(true);
    } else {
        setImage(buttons.deleteBtn, kDeleteOnImage);
        enableDeleteMode(true);
    }
}

void PBTimeLineController::btnAudio(bool bySelf) { audioPressed(bySelf ? AudioSender::Controller : AudioSender::None); }

// With one cell enlarged a press flips its sound; with several cells it opens or closes the audio
// mode. The sender None flips nothing: it applies the present state to the grid again.
void PBTimeLineController::audioPressed(AudioSender sender) {
    if (sender == AudioSender::Button && !cmdValid()) return;
    setImage(buttons.deleteBtn, kDeleteImage);
    disableDeleteMode(true);
    ChannelDynamicalView* grid = channelDynamicalView_.get();
    if (!grid) return;
    std::shared_ptr<kit::Button> audioButton = playView_ ? playView_->audioBtn : nullptr;
    if (audioType_ == 1) {
        grid->showAllAudioViews(false);
        ChannelAudioSelectView* speaker = grid->selectedChannelAudioSelectView();
        if (!speaker) return;
        // With the speaker on, a press from the button gives off and picture 18, whereas None
        // keeps it on and sets picture 19.
        const bool on = sender == AudioSender::None ? speaker->selected() : !speaker->selected();
        if (sender != AudioSender::None || on) setImage(audioButton, on ? kAudioOnImage : kAudioOffImage);
        grid->turnAudio(on);
        return;
    }
    if (sender != AudioSender::None) {
        if (isAudioMode_) {
            setImage(audioButton, kAudioModeOffImage);
            disableAudioMode(true);
        } else {
            setImage(audioButton, kAudioModeOnImage);
            enableAudioMode(true);
        }
        return;
    }
    // While the user is choosing a cell's sound, a refresh must not change the speaker views.
    if (isAudioMode_) return;
    const bool on = grid->selectedChannelAudioSelectView() && grid->selectedChannelAudioSelectView()->selected();
    grid->showAllAudioViews(on);
    grid->turnAudio(on);
}

// Outside 16-cut mode type 3 is the only one accepted and the grid just switches its full view. In
// 16-cut mode the type is set first, so that the switch uses the new split.
void PBTimeLineController::btnSplit(int switchType) {
    ChannelDynamicalView* grid = channelDynamicalView_.get();
    if (!grid || (switchType != 3 && !cut16())) return;
    if (cut16()) {
        setHidden(buttons.resolutionBtnYEQ, true);
        grid->setSwitchType(switchType, false, -1);
    }
    grid->switchFullCut();
}

void PBTimeLineController::btnGravity() {
    if (!channelDynamicalView_) return;
    landscapeArrangeRatio = landscapeArrangeRatio == 0 ? 1 : 0;
    // The picture follows the new value: 1 shows picture 6, and 0 shows picture 7.
    setImage(buttons.gravityBtn, landscapeArrangeRatio == 1 ? kGravityFitImage : kGravityFillImage);
    channelDynamicalView_->switchToArrangeRatio(landscapeArrangeRatio);
}

void PBTimeLineController::switchResolution() {
    if (!cut16()) return;
    // Any value other than 6 becomes 6, and 6 becomes 0. The result is also what wind() and the
    // recovery timers read as the user's choice.
    const int value = pbRecordResolutionVal_ == kLowResolution ? kHighResolution : kLowResolution;
    pbRecordResolutionVal_ = value;
    if (const auto& b = buttons.resolutionBtnYEQ) {
        const kit::Image image = pbHostImage(value == kLowResolution ? kLowResolutionImage : kHighResolutionImage);
        b->setImage(image, kit::StateNormal);
        b->setImage(image, kit::StateHighlighted);
    }
    // Over RTSP the host is asked for another stream, path 1 for high and 0 for low. Otherwise the
    // play view is given the size that belongs to the value.
    if (isRTSPPlayback()) {
        sendRecordPath(value == kHighResolution ? 1 : 0);
    } else if (playView_) {
        const kit::Size size = UtilityCommon::pbResolutionSizeFromValue(value);
        playView_->btnResolution(int(size.width), int(size.height));
    }
}

// Has to run after the buttons are built: one that is missing at this moment is skipped and gets
// no action.
void PBTimeLineController::wireChannelButtons() {
    auto& b = buttons;
    std::weak_ptr<PBTimeLineController> weak = self_;
    auto wire = [&](const std::shared_ptr<kit::Button>& button, std::function<void(PBTimeLineController&)> action) {
        if (!button) return;
        // Held weakly: the buttons live in the controller's own tree.
        button->addAction(kit::TouchUpInside, [weak, action](kit::Control&) {
            if (auto self = weak.lock()) action(*self);
        });
    };
    wire(b.closeBtn, [](PBTimeLineController& c) { c.btnCloseCGIPlayback(true); });
    wire(b.settingPanelBtn, [](PBTimeLineController& c) { c.btnSettingPanel(); });
    wire(b.deleteBtn, [](PBTimeLineController& c) { c.btnDelete(); });
    wire(b.gravityBtn, [](PBTimeLineController& c) { c.btnGravity(); });
    // The numbers are the grid's switch types; 3 is the one that btnSplit also accepts outside
    // 16-cut mode.
    wire(b.split2x2Btn, [](PBTimeLineController& c) { c.btnSplit(3); });
    wire(b.split2x3Btn, [](PBTimeLineController& c) { c.btnSplit(4); });
    wire(b.split3x3Btn, [](PBTimeLineController& c) { c.btnSplit(5); });
    wire(b.split4x4Btn, [](PBTimeLineController& c) { c.btnSplit(7); });
    wire(b.resolutionBtnYEQ, [](PBTimeLineController& c) { c.switchResolution(); });
}

// ---- the channel pages ----

void PBTimeLineController::buildChannelPages(kit::View& holder, const kit::Rect& frame) {
    channelInfiniteScrollView_ = ChannelInfiniteScrollView::create(frame, this, this);
    if (!channelInfiniteScrollView_) return;
    channelInfiniteScrollView_->setHidden(true);
    holder.insertSubview(channelInfiniteScrollView_, 0);
    if (playView_) playView_->channelInfiniteScrollView = channelInfiniteScrollView_.get();
    // The page holding the played channels; its report is not a page turn (it would put the
    // whole page, "1,2,3,4", in place of the chosen "1,3").
    settingUpPages_ = true;
    // Skipped for a single channel or when no list is set, as there is no page to choose.
    if (videoChCount() > 1 && chStrValOpt_) channelInfiniteScrollView_->switchToChannelStrValue(*chStrValOpt_, false);
    settingUpPages_ = false;
}

std::optional<int> PBTimeLineController::channelCountForChannelInfiniteScrollView(ChannelInfiniteScrollView&) {
    return videoChCount();
}

std::optional<int> PBTimeLineController::channelMaxSwitchTypeForChannelInfiniteScrollView(ChannelInfiniteScrollView&) {
    // The largest split a page may use matches the split buttons: 7 is the 4x4 type, 3 the 2x2
    // type.
    return cut16() ? 7 : 3;
}

std::optional<double> PBTimeLineController::pageDistanceForChannelInfiniteScrollView(ChannelInfiniteScrollView&) {
    return kPageDistance;
}

void PBTimeLineController::channelInfiniteScrollViewDidScrollChannelStrValue(ChannelInfiniteScrollView&,
                                                                            const std::optional<std::string>& channels) {
    channelPageMoved(channels, false);
}

void PBTimeLineController::channelInfiniteScrollViewDidSwitchChannelStrValue(ChannelInfiniteScrollView&,
                                                                            const std::optional<std::string>& channels) {
    channelPageMoved(channels, true);
}

// Shared by scrolling and by a finished switch. It stores the old list, sets the new one and lets
// updateChannelState decide whether playback restarts, so going from "1,2,3,4" to "5,6,7,8" does
// while the same page again does not.
void PBTimeLineController::channelPageMoved(const std::optional<std::string>& channels, bool switched) {
    if (settingUpPages_) return;
    if (channelInfiniteScrollView_) channelInfiniteScrollView_->clearAllContents();
    if (!channels) return;
    // Must come before setChStrVal, or the old and new lists would be equal and no page change
    // would be seen.
    bkChStrVal_ = chStrValOpt_;
    setChStrVal(channels);
    // The edit buttons are refreshed once the switch is complete and has really changed the
    // channels, not while scrolling.
    if (switched && bkChStrVal_ != chStrValOpt_) updateEditBtns();
    updateChannelState();
}

}  // namespace screens
