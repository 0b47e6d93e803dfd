// The live view's panels and bottom bar: the bar made with the screen and fed from liveBar,
// second- and third-level panels opened and closed through the panel state, made by id through
// the panel factory (a stand-in where no panel is registered), the video area moved out of
// their way, and the login's panel updates routed to the bar and the channel panel.
#include <cstdlib>
#include <cstring>

#include "app/AddrItem.h"
#include "app/MultiItem.h"
#include "compat/Log.h"
#include "decode/view/VideoView.h"
#include "kit/Animation.h"
#include "kit/Bars.h"
#include "kit/NavigationController.h"
#include "live/view/PadPanelRules.h"
#include "live/view/VideoViewController.h"
#include "live/controls/AudioPanelView.h"
#include "live/controls/PTZPanelView.h"
#include "live/controls/YEQLiveDoorView.h"
#include "live/view/SubScreenRules.h"

using namespace livecontrols;

namespace {

// Height of a strip that has no case of its own in toolbarFrame. The preset panel starts two of
// these above the bar, so its 60-point strip ends where a default strip begins.
constexpr int kPanelHeight = 60;
// The streamFmt value that recordContext reports as H.265 for the slot being recorded.
constexpr uint8_t kRecordFmtH265 = 4;

}  // namespace

// The bottom bar's host. The view keeps both this link and the bar, so a strong pointer here would
// form a cycle and neither would be freed. Once the view is gone, actions do nothing and queries
// answer false or a default value.
class VideoViewController::BarLink final : public LivePanelHost {
public:
    explicit BarLink(std::weak_ptr<VideoViewController> view) : view_(std::move(view)) {}
    bool bAnimation() const override {
        auto v = view_.lock();
        return v && v->bAnimation();
    }
    void toggleSecondPanel(int id, bool animated) override {
        if (auto v = view_.lock()) v->toggleSecondPanel(id, animated);
    }
    void closeDropView(bool animated) override {
        if (auto v = view_.lock()) v->closeDropView(animated);
    }
    void snapshotAction() override {
        if (auto v = view_.lock()) v->snapshotAction();
    }
    void speakerCommand() override {
        if (auto v = view_.lock()) v->speakerCommand();
    }
    void closeAudioOut() override {
        if (auto v = view_.lock()) v->closeAudioOut();
    }
    // Flips the flag before audioSwitch runs, then reads it again for the answer, so the bar gets
    // the state as audioSwitch left it.
    bool toggleListening() override {
        auto v = view_.lock();
        if (!v) return false;
        v->bAudioOn = !v->bAudioOn;
        v->audioSwitch();
        return v->bAudioOn;
    }
    void switchLandScapeRatio() override {
        if (auto v = view_.lock(); v && v->myView) v->myView->switchLandScapeRatio();
    }
    bool landscapeRatio() const override {
        auto v = view_.lock();
        return v && v->myView && v->myView->bLandScapeRatio;
    }
    void toggleLivePanel() override {
        if (auto v = view_.lock()) v->toggleLivePanel();
    }
    RecordContext recordContext() const override {
        auto v = view_.lock();
        return v ? v->recordContext() : RecordContext{};
    }
    void runRecordSteps(const std::vector<RecordStep>& steps) override {
        if (auto v = view_.lock()) v->runRecordSteps(steps);
    }
    // With the view gone, the caller's enabled flag is still carried over and the other fields
    // keep their defaults.
    AudioButtonInput audioButtonInput(bool enabled) const override {
        if (auto v = view_.lock()) return v->talkButtonInput(enabled);
        AudioButtonInput in;
        in.enabled = enabled;
        return in;
    }

private:
    std::weak_ptr<VideoViewController> view_;
};

// The split panel's host: the view, held weakly (the view owns its panels).
class VideoViewController::CutLink final : public CutPanelHost {
public:
    explicit CutLink(std::weak_ptr<VideoViewController> view) : view_(std::move(view)) {}
    bool bAnimation() const override {
        auto v = view_.lock();
        return v && v->bAnimation();
    }
    void startSequence(bool single) override {
        if (auto v = view_.lock()) v->startSequence(single);
    }
    void setPushNotifyCmd(bool on) override {
        if (auto v = view_.lock()) v->setBPushNotifyCmd(on);
    }
    // Sends the same command 2 as the channel panel's sendChannel; the two calls differ in nothing
    // but params.
    void sendSplit(int params) override {
        if (auto v = view_.lock()) v->sendDeviceCommand(2, params, 0, true, false, false);
    }
    // True on a phone with a single entry open whose bWiFiNVR is 1 and which has exactly two
    // channels. A multi-entry view has no current entry here and gives false.
    bool phoneWiFiNVRTwoChannels() const override {
        auto v = view_.lock();
        auto item = v ? v->liveCurAddrItem() : nullptr;
        return item && !v->host_->isPad() && item->bWiFiNVR == 1 && item->videoSupportCH == 2;
    }

private:
    std::weak_ptr<VideoViewController> view_;
};

// The channel panel's host: the view, held weakly (the view owns its panels).
class VideoViewController::ChLink final : public CHPanelHost {
public:
    explicit ChLink(std::weak_ptr<VideoViewController> view) : view_(std::move(view)) {}
    bool bAnimation() const override {
        auto v = view_.lock();
        return v && v->bAnimation();
    }
    ChannelPanelFacts chPanelFacts() const override {
        auto v = view_.lock();
        return v ? v->chPanelFacts() : ChannelPanelFacts{};
    }
    bool chButtonAvailable(int n) const override {
        auto v = view_.lock();
        return v && v->chButtonAvailable(n);
    }
    void speakerCommand() override {
        if (auto v = view_.lock()) v->speakerCommand();
    }
    void setPushNotifyCmd(bool on) override {
        if (auto v = view_.lock()) v->setBPushNotifyCmd(on);
    }
    void sendChannel(int params) override {
        if (auto v = view_.lock()) v->sendDeviceCommand(2, params, 0, true, false, false);
    }
    // Gives the tile's index when a multi-entry view shows one tile, and -1 in other cases,
    // including when an ordinary single entry is open.
    int singleTileIndex() const override {
        auto v = view_.lock();
        if (!v || v->liveCurAddrItem() || !v->curMultiItem() || v->currentDisplayMode() != 1) return -1;
        return v->curSingleIndex;
    }

private:
    std::weak_ptr<VideoViewController> view_;
};

// Collects what the channel panel needs for its layout. Window width, tile count and talk mode are
// common to both devices; a tablet then fills in the rest its own way, while a phone reads either
// the single entry or the multi-entry view.
ChannelPanelFacts VideoViewController::chPanelFacts() {
    ChannelPanelFacts f;
    f.windowWidth = host_->videoEnvironment().wWindow;
    f.oneTile = currentDisplayMode() == 1;
    f.talkMode = livePanel && livePanel->getCHMode() == 1;
    if (host_->isPad()) {
        padChannelPanelFacts(f);
        return f;
    }
    if (auto item = liveCurAddrItem()) {
        f.chCount = item->videoSupportCH;
        // If the record cannot be locked, the channel count is still set, while the current
        // channel and the talk list keep their defaults.
        if (auto record = liveInfo_.lockRecord(0)) {
            f.curChannel = record->curChannel;
            const char* list = record->capability.chAudioOutList;
            // The list is a fixed-size array that may be filled to its end without a terminator,
            // so the length is bounded by the array size.
            f.talkList.assign(list, strnlen(list, sizeof record->capability.chAudioOutList));
        }
    } else if (auto multi = curMultiItem()) {
        f.multiView = true;
        f.chCount = int(multi->subItems.size());
    }
    return f;
}

// Tells whether channel n, counted from 1, can be chosen. This is more than a query: for a
// sub-entry on a DVR server it also updates that entry's audio mark, so calling it can change the
// audio panel or the multi-entry item.
bool VideoViewController::chButtonAvailable(int n) {
    if (n < 1 || n > decode::kVideoChannelCount) return false;
    if (host_->isPad()) return padChannelAvailable(n);
    // Channels count from 1 and records_ from 0, so channel 5 reads records_[4]. The range check
    // above keeps this index valid.
    const uint8_t marks = records_[n - 1].osdStatus;
    if (liveCurAddrItem()) {
        auto record = liveInfo_.lockRecord(0);
        return record && liveview::channelValid(*record, n, marks);
    }
    auto multi = curMultiItem();
    if (!multi || n > int(multi->subItems.size())) return false;
    const auto& sub = multi->subItems[size_t(n - 1)];
    if (!sub->bLogined) return false;
    auto device = sub->childItem.lock();
    // A sub-entry that is not a DVR server has no channel list to check, so the too-large mark
    // alone decides.
    if (!device || device->isDVRServer != 1) return (marks & liveview::kMarkTooLarge) == 0;
    bool valid = false;
    // refCH counts from 1 while records count from 0: refCH 3 locks record 2, and both 0 and 1
    // lock record 0. If the lock fails, valid stays false and the audio mark is switched off.
    if (auto record = liveInfo_.lockRecord(std::max(0, sub->refCH - 1)))
        valid = liveview::channelValid(*record, sub->subCH, marks);
    // The sub-entry's audio mark follows: on when it may give audio, off when it cannot be shown.
    if (!valid) updateMultiLoginAudioStatus(n, false);
    else if (sub->bAudioOn || device->supportAudioMute == 1) updateMultiLoginAudioStatus(n, true);
    // A valid channel whose audio is off and whose device cannot mute leaves the audio mark as it
    // was.
    return valid;
}

// Goes to the audio panel if one is open, otherwise straight to the multi-entry item, not to both
// from here.
void VideoViewController::updateMultiLoginAudioStatus(int index, bool flag) {
    if (auto panel = audioPanel()) panel->updateMultiLoginAudioStatus(index, flag);
    else if (auto multi = curMultiItem()) multi->updateMultiLoginAudioStatus(index, flag);
}

std::shared_ptr<CHPanelView> VideoViewController::chPanel() const {
    return std::dynamic_pointer_cast<CHPanelView>(toolbar(kPanelChannel));
}

// The channel the information panel names (one channel shown), marked on an open channel panel.
void VideoViewController::markShownChannel() {
    auto panel = chPanel();
    auto item = liveCurAddrItem();
    if (!panel || !item) return;
    // Zero is passed on when several tiles are shown, when the record cannot be locked, or when no
    // source below names a channel.
    int channel = 0;
    if (auto record = liveInfo_.lockRecord(0); record && currentDisplayMode() == 1) {
        // A current channel from 1 to 64 wins. Otherwise listMode 1 takes the first split channel,
        // and listMode 2 takes the leading number of the text list: "5,6" would give 5, and text
        // without a leading number gives 0.
        if (record->curChannel >= 1 && record->curChannel <= 64) channel = record->curChannel;
        else if (record->listMode == 1) channel = record->splitChannels[0];
        else if (record->listMode == 2) channel = std::atoi(record->channelList);
    }
    panel->selectCHButton(channel);
}

// Gathers the facts from which the split panel picks its layouts. registerOwnPanels calls it while
// making the panel, so the panel starts from the state at that moment.
SplitInput VideoViewController::splitInput() {
    SplitInput in;
    in.phone = !host_->isPad();
    in.portrait = !isLandscapeNow();
    if (host_->isPad()) {
        padSplitInput(in);
        return in;
    }
    if (auto item = liveCurAddrItem()) {
        in.hasCurrentEntry = true;
        in.currentVideoSupportCH = item->videoSupportCH;
        in.currentLoginMode = item->isLoginMode;
        in.currentWiFiNVR = item->bWiFiNVR == 1;
        // Stays 0 when the record cannot be locked, and switchWay then decides on the entry alone.
        int viewFlag = 0;
        if (auto record = liveInfo_.lockRecord(0)) viewFlag = record->viewFlag;
        // Asks how a switch to the 12-tile layout would be made: if that way does not use the
        // session, the layouts are marked as switched by key.
        in.layoutsByKey = !liveview::switchUsesSession(switchWay(*item, viewFlag, liveview::kLayout12));
    } else if (auto multi = curMultiItem()) {
        in.multiView = true;
        in.subItemCount = int(multi->subItems.size());
        in.bScrollBack = bScrollBack_;
        in.groupCount = myView ? myView->groupCount() : 0;
    }
    return in;
}

// Registers the makers of the split and channel panels, then the control panels. The makers
// capture the view weakly, so storing them does not keep it alive, and they return null once it is
// gone.
void VideoViewController::registerOwnPanels() {
    cutLink_ = std::make_shared<CutLink>(weakSelf());
    livePanels_.registerPanel(kPanelSplit, [weak = weakSelf()](const PanelRequest& r) -> std::shared_ptr<kit::View> {
        auto self = weak.lock();
        if (!self) return nullptr;
        auto panel = std::make_shared<CutPanelView>(r.frame, self->cutLink_);
        panel->initLayout(self->splitInput());
        return panel;
    });
    chLink_ = std::make_shared<ChLink>(weakSelf());
    livePanels_.registerPanel(kPanelChannel, [weak = weakSelf()](const PanelRequest& r) -> std::shared_ptr<kit::View> {
        auto self = weak.lock();
        if (!self) return nullptr;
        auto panel = kit::make<CHPanelView>(r.frame, self->chLink_);
        panel->initLayout(r.portrait);
        return panel;
    });
    registerControlPanels();
}

// Makes the phone's bottom bar once; a tablet or a second call returns at once. The panel makers
// are registered first, so they are in place before the bar can ask for a panel.
void VideoViewController::installLivePanel(const decode::VideoEnvironment& env) {
    if (host_->isPad() || livePanel) return;
    registerOwnPanels();
    const double top = barTop(env);
    barLink_ = std::make_shared<BarLink>(weakSelf());
    livePanel = std::make_shared<LivePanelView>(
        kit::Rect{0, top, env.wWindow, view()->bounds().height() - top}, barLink_);
    // Passes the width beyond 320 points: a 375-point window gives 55, and one of 320 or less
    // gives 0.
    livePanel->OnOrientationChange(true, env.wWindow > 320 ? env.wWindow - 320 : 0);
    view()->addSubview(livePanel);
    // Button states set before the bar existed were kept in liveBar, and this brings the new bar
    // up to date with them.
    applyLiveBar();
}

// Copies the stored state to the bar's buttons. Without a bar it does nothing, and the state waits
// in liveBar until installLivePanel calls this again.
void VideoViewController::applyLiveBar() {
    if (!livePanel) return;
    const LiveBarState& bar = liveBar;
    livePanel->updateButtonEnable(kBarSnapshot, bar.snapshot);
    livePanel->updateButtonEnable(kBarRecord, bar.record);
    livePanel->recordEnable = bar.recordEnable;
    livePanel->updateButtonEnable(kBarSplit, bar.split);
    livePanel->updateButtonEnable(kBarChannel, bar.channel);
    livePanel->updateButtonEnable(kBarPTZ, bar.ptz);
    // The mode is compared first, so a bar already in the right mode is not updated again.
    if (livePanel->getCHMode() != bar.channelButtonMode) livePanel->updateCHButtonMode(bar.channelButtonMode);
    livePanel->updateButtonEnable(kBarAudio, bar.audio);
    // The audio button's image and selection are left as they are unless the single-image flag is
    // set.
    if (bar.audioSingleImage) {
        livePanel->updateButtonImage(kBarAudio, true);
        livePanel->selectButton(kBarAudio, bar.audioSelected);
    }
}

// Stores the state before touching the bar, so a change made while there is no bar is kept for
// applyLiveBar. A button outside the switch is passed to the bar but not remembered.
void VideoViewController::updateLivePanelButtonEnable(int button, bool enable) {
    switch (button) {
    case kBarSnapshot: liveBar.snapshot = enable; break;
    case kBarRecord: liveBar.record = enable; break;
    case kBarSplit: liveBar.split = enable; break;
    case kBarChannel: liveBar.channel = enable; break;
    case kBarAudio: liveBar.audio = enable; break;
    case kBarPTZ: liveBar.ptz = enable; break;
    default: break;
    }
    if (livePanel) livePanel->updateButtonEnable(button, enable);
}

void VideoViewController::updateCHPanelButtonEnable(int index, bool enable) {
    if (index < 1 || index > 64) return;
    // Indexed by channel number from 1 to 64 without subtracting one, so the array needs 65
    // places. The value is stored even with the channel panel closed, and chPanelButtonEnabled
    // reads it back.
    chPanelEnabled_[index] = enable;
    if (auto panel = chPanel()) panel->updateButtonEnable(index, enable);
}

bool VideoViewController::chPanelButtonEnabled(int index) const {
    return index >= 1 && index <= 64 && chPanelEnabled_[index];
}

bool VideoViewController::isPTZScrolling() const {
    auto bar = featureBar();
    return bar && bar->isScrollingView;
}

// ---------------------------------------------------------------------------- panels

bool VideoViewController::secondLevel(int tag) {
    // The PTZ panel is not listed, since showPanelState places and fades ptzPanel separately from
    // the panels in toolbars_.
    return tag == kPanelPlayback || tag == kPanelSplit || tag == kPanelChannel || tag == kPanelAudio;
}

kit::Rect VideoViewController::videoAreaFrame() {
    // In landscape the video fills the view and the panel offset is not applied, because the
    // second-level panels slide in over it.
    if (isLandscapeNow()) return {{0, 0}, view()->bounds().size};
    const decode::VideoEnvironment env = host_->videoEnvironment();
    kit::Rect area = liveview::phoneVideoArea(env, view()->bounds().height());
    // Moves the area up by the offset the panel state holds, so an offset of 60 puts its top 60
    // points higher without changing its size.
    area.origin.y -= panelState_.videoOffset();
    return area;
}

// Where the bottom bar begins: panels and the feature bar sit above it.
double VideoViewController::barTop(const decode::VideoEnvironment& env) {
    // On a notched phone half the bottom padding is kept free below the bar's own height: a
    // padding of 34 raises the top by 17.
    return view()->bounds().height() - LivePanelView::kHeight - (env.notchedPhone ? env.bottomPadding / 2 : 0);
}

// Gives the frame a panel is created with. Side panels get their closed position, so that
// showPanelState can slide them in from there.
kit::Rect VideoViewController::toolbarFrame(int tag) {
    if (host_->isPad() && secondLevel(tag)) return sidePanelFrame(false);
    if (isLandscapeNow() && secondLevel(tag)) return sidePanelFrame(false);
    const decode::VideoEnvironment env = host_->videoEnvironment();
    const double width = env.wWindow;
    const double bottom = barTop(env);
    // A tablet's relay and door panels are narrower than its window.
    const double narrow = host_->isPad() ? liveview::padpanels::thirdPanelWidth(tag, width) : width;
    // Offsets are measured up from the bar's top. With that at 700, a default strip spans 640 to
    // 700, and the relay panel 574 to 640, leaving room for a second-level strip beneath it.
    switch (tag) {
    case kPanelLed: return {0, bottom - 112, width, 60};
    case kPanelZirk: return {0, bottom - 120, width, 60};
    case kPanelRelay: return {0, bottom - 126, narrow, 66};
    case kPanelDoor: return {0, bottom - 220, narrow, 160};
    case kPanelPreset: return {0, bottom - 2 * kPanelHeight, width, 60};
    default: return {0, bottom - kPanelHeight, width, kPanelHeight};
    }
}

// The feature bar, made when first opened in place of the empty stand-in the view was laid out
// with: above the bottom bar, hidden until shown.
void VideoViewController::installPTZPanel() {
    auto bar = featureBar();
    if (!bar || !view()) return;
    if (ptzPanel) ptzPanel->removeFromSuperview();
    const decode::VideoEnvironment env = host_->videoEnvironment();
    const double bottom = barTop(env);
    // The tablet's bar is a column beside the tile shown full size (initForPad).
    auto panel = livecontrols::PTZPanelView::makePanel(bar, !host_->isPad());
    panel->setFrame(host_->isPad() ? sidePanelFrame(false)
                                   : livecontrols::PTZPanelView::frameIn({0, 0, env.wWindow, bottom}, true, false));
    // Starts transparent; showPanelState raises the alpha once the panel state names PTZ as the
    // second panel.
    panel->setAlpha(0);
    view()->addSubview(panel);
    ptzPanel = panel;
}

std::shared_ptr<kit::View> VideoViewController::toolbar(int tag) const {
    auto it = toolbars_.find(tag);
    return it == toolbars_.end() ? nullptr : it->second;
}

void VideoViewController::loadToolbar(int tag) {
    vm_log("loadToolbar: bartag=%d", tag);
    // A panel already open is kept with its state, so a repeated load neither makes a second one
    // nor resets the first.
    if (toolbar(tag)) return;
    if (host_->isPad()) registerPadPanelsOnce();
    auto panel = livePanels_.make({tag, toolbarFrame(tag), !isLandscapeNow()});
    // When the factory gives nothing, the tag stays out of toolbars_ and later lookups return
    // null.
    if (!panel) return;
    // Added transparent, so that the changes in showPanelState have a fade to run from 0.
    panel->setAlpha(0);
    toolbars_[tag] = panel;
    view()->addSubview(panel);
    // The bottom bar stays above the panels that slide in over it.
    if (livePanel) view()->bringSubviewToFront(livePanel.get());
}

void VideoViewController::removeToolbar(int tag) {
    vm_log("removeToolbar: bartag=%d", tag);
    auto it = toolbars_.find(tag);
    if (it == toolbars_.end()) return;
    // The closing calls run while the panel is still in toolbars_, so a lookup by tag still finds
    // it. They must not erase this entry themselves, because the iterator is used again below.
    if (tag == kPanelAudio) closeAudioOut();
    if (tag == kPanelDoor)
        if (auto door = doorPanel()) door->closeView();
    if (tag == kPanelRelay || tag == kPanelPreset) closeRelayPanel(tag);
    it->second->removeFromSuperview();
    toolbars_.erase(it);
}

// Carries out, in order, the work the panel state has queued. showPanelState runs it before the
// screen changes and again after an animation, so a panel that must stay visible while fading can
// be destroyed at the end.
void VideoViewController::runPanelOps() {
    for (const PanelOp& op : panelState_.takeOps()) {
        switch (op.kind) {
        case PanelOp::Load: loadToolbar(op.tag); break;
        case PanelOp::Destroy: removeToolbar(op.tag); break;
        // The PTZ panel is hidden, not destroyed, so it can be shown again without being rebuilt.
        // Its scrolling flag is cleared with it.
        case PanelOp::Park:
            if (ptzPanel) ptzPanel->setAlpha(0);
            if (auto bar = featureBar()) bar->isScrollingView = false;
            break;
        // A mode change goes to the open LED or Zirk panel; for another tag it is just logged.
        case PanelOp::SwitchMode:
            vm_log("panel %d: mode %d", op.tag, op.mode);
            if (op.tag == kPanelLed) switchLedMode(op.mode);
            else if (op.tag == kPanelZirk) switchZirkMode(op.mode);
            break;
        }
    }
}

// Brings the screen to what the panel state says: buttons selected, open panels shown, closed
// ones faded, the video area moved; animated when the state runs an animation.
void VideoViewController::showPanelState(bool animated, int closing) {
    // Runs first, so that newly loaded panels exist before their alpha and frames are set below.
    runPanelOps();
    shownThirdPanel_ = panelState_.getThirdPanel();
    shownThirdMode_ = panelState_.thirdMode();
    shownLedPanel_ = ledPanel() != nullptr;
    if (livePanel)
        for (int button : {kBarSplit, kBarChannel, kBarAudio, kBarPTZ, kBarPlayback})
            livePanel->selectButton(button, panelState_.selectedBarButtons().count(button) != 0);
    if (auto bar = ptzBar()) bar->setPtzButtonStatus();
    if (auto drawn = std::dynamic_pointer_cast<livecontrols::PTZPanelView>(ptzPanel))
        drawn->selectPanelButtons(panelState_.selectedPtzButtons());
    const int second = panelState_.getSecondPanel();
    const int third = panelState_.getThirdPanel();
    std::weak_ptr<VideoViewController> weak = weakSelf();
    const bool landscape = isLandscapeNow();
    // One set of changes serves both paths: called directly for an instant update, or handed to
    // the animation. Values are read beforehand, so both work from the same panel state.
    auto changes = [this, second, third, closing, landscape] {
        if (backView) backView->setFrame(videoAreaFrame());
        if (ptzPanel) ptzPanel->setAlpha(second == kPanelPTZ ? 1 : 0);
        for (auto& [tag, panel] : toolbars_) panel->setAlpha(tag == second || tag == third ? 1 : 0);
        if (closing == kPanelPTZ && ptzPanel) ptzPanel->setAlpha(0);
        // A phone in portrait is finished here, since its panels keep their strip frames and just
        // fade.
        if (!landscape && !host_->isPad()) return;
        // Landscape: second-level panels slide in at the right edge, see-through.
        if (ptzPanel) {
            ptzPanel->setFrame(sidePanelFrame(second == kPanelPTZ));
            if (second == kPanelPTZ) ptzPanel->setAlpha(0.8);
        }
        for (auto& [tag, panel] : toolbars_) {
            if (!secondLevel(tag)) continue;
            panel->setFrame(sidePanelFrame(tag == second));
            if (tag == second) panel->setAlpha(0.8);
        }
    };
    // An animation needs both the caller's wish and the panel state's; if either is missing, the
    // end state is set at once and the door panel is told straight away.
    if (!animated || !panelState_.bAnimation()) {
        changes();
        doorPanelSlidIn();
        return;
    }
    // The closing panel is named as the animated one if there is one, otherwise the panel being
    // opened. The value returns to 0 at the end.
    curAnimationView_ = closing != kPanelNone ? closing : second;
    // Navigation touches stay off until the completion turns them on again, so the screen is not
    // left halfway through the slide.
    setNavigationTouches(false);
    if (host_->isPad()) setPadPanelAnimation(true);
    kit::animate(panelState_.fAniDuration(), changes, [weak](bool) {
        auto self = weak.lock();
        if (!self) return;
        // The state must learn that the animation ended before the operations run, so that any
        // work it queues at that point is picked up by the next line.
        self->panelState_.animationDidStop();
        self->runPanelOps();
        self->curAnimationView_ = 0;
        self->setNavigationTouches(true);
        if (self->host_->isPad()) self->setPadPanelAnimation(false);
        if (self->myView) self->myView->setNeedsLayout();
        self->doorPanelSlidIn();
    });
}

void VideoViewController::toggleSecondPanel(int panel, bool animated) {
    // A second toggle during an animation is dropped, not queued; a caller that needs it must ask
    // again.
    if (panelState_.bAnimation()) {
        vm_log("toggleSecondPanel: %d ignored during a panel animation", panel);
        return;
    }
    if (panel != kPanelNone) closeDropView(false);
    // Read before the state changes, because the old panel decides what must be shut down here and
    // which panel is reported as closing.
    const int current = panelState_.getSecondPanel();
    if (current == kPanelPTZ && bScrollBack_ && bPTZSwipeOn()) setBPTZSwipeOn(false);
    if (current == kPanelAudio) closeAudioOut();
    panelState_.setPortrait(!isLandscapeNow());
    // On a view at most 480 points high in display mode 6, the video may not be moved out of the
    // panel's way.
    panelState_.setVideoMoveAllowed(!(view()->bounds().height() <= 480 && currentDisplayMode() == 6));
    // Orientation and the move permission are set just before this call, so the state has current
    // values when it works out the offsets read back below.
    panelState_.toggleSecondPanel(panel, animated);
    bViewOffset = panelState_.getViewOffset();
    bViewOffset2 = panelState_.getViewOffset2();
    if (panel == kPanelPTZ && panel != current) {
        if (auto bar = ptzBar()) bar->UpdateButtonPosition();
        if (!std::dynamic_pointer_cast<livecontrols::PTZPanelView>(ptzPanel)) installPTZPanel();
    }
    showPanelState(animated, current != panel ? current : kPanelNone);
}

void VideoViewController::toggleThirdPanel(int panel, int mode) {
    const int current = panelState_.getThirdPanel();
    // A refused toggle leaves the offsets and the screen untouched. Just the Zirk panel has its
    // mode checked beforehand; for the others the check is skipped.
    if (!panelState_.toggleThirdPanel(panel, mode, panel != kPanelZirk || zirkModeAccepted(mode))) return;
    bViewOffset2 = panelState_.getViewOffset2();
    // Set when the door panel newly opens, not when an open one changes mode or closes. It is set
    // before showPanelState, which calls doorPanelSlidIn once the panel is in place.
    doorSlidingIn_ = panel == kPanelDoor && current != kPanelDoor;
    showPanelState(true, current != panel ? current : kPanelNone);
}

void VideoViewController::removeSecondPanel(bool animated) {
    closeHAView();
    // The tablet's PTZ bar takes the lightweight camera's page with it.
    if (host_->isPad() && panelState_.getSecondPanel() == kPanelPTZ) closePtzWeb();
    panelState_.removeSecondPanel(animated);
    bViewOffset = false;
    bViewOffset2 = panelState_.getViewOffset2();
    // The screen is updated at once whatever the argument says; animated reaches the panel state
    // alone.
    showPanelState(false, kPanelNone);
}

void VideoViewController::removeThirdPanel(bool closeHAView) {
    panelState_.removeThirdPanel();
    bViewOffset2 = panelState_.getViewOffset2();
    showPanelState(false, kPanelNone);
    // The parameter hides the method of the same name, so this-> is needed to call it.
    if (closeHAView) this->closeHAView();
}

// ---------------------------------------------------------------------------- record selection

void VideoViewController::closeRecSelect(bool apply) {
    if (livePanel) livePanel->closeRecSelect(apply);
}

// Tells the video view about the change in both directions. Switching off removes the panel;
// switching on makes it once and needs the bottom bar, which gives the position and serves as the
// panel's host.
void VideoViewController::toggleRecordPanel(bool on) {
    if (myView) myView->updateRecSelectStatus(on);
    if (!on) {
        if (recordPanel) recordPanel->removeFromSuperview();
        recordPanel.reset();
        return;
    }
    if (recordPanel || !livePanel) return;
    const kit::Rect bar = livePanel->frame();
    // Sits directly on top of the bar, with the same width and one bar height tall.
    recordPanel = std::make_shared<RecordPanelView>(kit::Rect{0, bar.y() - LivePanelView::kHeight, bar.width(), LivePanelView::kHeight},
                                                    livePanel);
    view()->addSubview(recordPanel);
}

// Takes a snapshot of what the bar needs to decide on recording. The bar gets it through BarLink
// and sends its decisions back as steps to runRecordSteps.
RecordContext VideoViewController::recordContext() const {
    RecordContext c;
    c.recordMode = liveBar.recordMode;
    c.displayMode = currentDisplayMode();
    c.currentTileIndex = getGroupCurrentIndex();
    // Record mode 2 looks at the current tile and other modes at slot 0: with tile 3 current, mode
    // 2 reads records_[3]. An index out of range leaves both slot flags at their defaults.
    const int slot = c.recordMode == 2 ? c.currentTileIndex : 0;
    if (slot >= 0 && slot < decode::kVideoChannelCount) {
        c.slotRecording = records_[slot].record == 1;
        c.slotH265 = records_[slot].streamFmt == kRecordFmtH265;
    }
    c.isSupportH265HWDecode = host_->videoEnvironment().isSupportH265HWDecode;
    c.isPhotoAlbumDenied = host_->isPhotoAlbumDenied();
    c.portrait = !isLandscapeNow();
    c.landscapeRatio = myView && myView->bLandScapeRatio;
    if (auto item = getCurrentAddrItem()) c.videoSupportCH = item->videoSupportCH;
    c.recordStatusValidFor36CH = recordStatusValidFor36CH();
    c.recordCHMask = recordCHMask_;
    c.displayCHMask = displayCHMask_;
    c.bAnimation = bAnimation();
    return c;
}

// Runs the steps in the order given, so whoever builds the list decides, for example, whether a
// panel closes before recording starts.
void VideoViewController::runRecordSteps(const std::vector<RecordStep>& steps) {
    for (const RecordStep& s : steps) {
        switch (s.kind) {
        // Toggling to kPanelNone asks for whatever second panel is open to close. During a panel
        // animation toggleSecondPanel ignores this, and the remaining steps still run.
        case RecordStep::CloseSecondPanel: toggleSecondPanel(kPanelNone, true); break;
        case RecordStep::CloseDropView: closeDropView(false); break;
        case RecordStep::StartRecord: startRecord(s.value); break;
        case RecordStep::StopRecord: stopRecord(s.value); break;
        case RecordStep::ShowAlbumDenied: host_->DisplayDeviceSettingDenied(0); break;
        case RecordStep::ApplyRecSelect:
            if (myView) myView->applyRecSelect();
            break;
        case RecordStep::SwitchLandScapeRatio:
            if (myView) myView->switchLandScapeRatio();
            // Refreshed after the switch, so that the button's image can follow the new ratio.
            if (livePanel) livePanel->updateButtonImage(kBarAspectRatio, false);
            break;
        case RecordStep::ToggleRecordPanel: toggleRecordPanel(s.value != 0); break;
        case RecordStep::CloseAudioOut: closeAudioOut(); break;
        }
    }
}
