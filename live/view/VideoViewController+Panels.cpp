// The live view's side of its panels: the drop menu and the information panel it toggles, the
// LED and audio panels it makes through the panel factory, their host, and the lines it fills
// in them.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>

#include "app/MultiItem.h"
#include "compat/Clock.h"
#include "compat/Log.h"
#include "decode/view/TileTouchRules.h"
#include "decode/view/VideoView.h"
#include "live/view/MyPadVideoView.h"
#include "kit/AlertController.h"
#include "kit/Bars.h"
#include "kit/Animation.h"
#include "kit/Localized.h"
#include "kit/RunLoop.h"
#include "kit/Timer.h"
#include "live/controls/AudioPanelView.h"
#include "live/controls/DropMenuView.h"
#include "live/controls/InformationPanelView.h"
#include "live/controls/LedPanelView.h"
#include "live/controls/PlaybackPanelView.h"
#include "live/view/LivePanelViewForPad.h"
#include "live/view/MyPadVideoView.h"
#include "live/view/PadBarRules.h"
#include "live/view/ReloginSeam.h"
#include "live/view/StatusRules.h"
#include "live/view/SubScreenRules.h"
#include "live/view/VideoViewController.h"

using namespace livecontrols;

// Works out the relay time text for the information panel's row 1. A null sub item stands for the
// single device. The text is kept in nattInfoText even with no panel open, and the row is written
// just when there is one.
void VideoViewController::updateNATTInfo(const std::shared_ptr<MultiSubItem>& subItem) {
    // A multi-device view's sub item holds its own relay time; the single device's is the
    // application's cloud record.
    // Only the sub item the panel speaks of: the one shown alone.
    if (subItem && subItem != singleSubItem()) return;
    // The sub item refers to its device weakly, so the locked pointer is kept for the rest of the
    // method. If the device is gone, the method leaves the old text in place.
    const std::shared_ptr<AddrItem> entry = subItem ? subItem->childItem.lock() : liveCurAddrItem();
    if (!entry) return;
    livecontrols::InfoEntry kind;
    kind.deviceKind = entry->deviceKind;
    kind.connectMethod = entry->connectMethod;
    kind.nattUsingMethod = entry->nattUsingMethod;
    kind.shareTime = static_cast<int>(entry->shareTime);
    // Read once into a local, so the sentinel test and the conversion below work on the same
    // value. UINT64_MAX becomes -1, while 90 stays 90.
    const uint64_t current = subItem ? subItem->currentRemainingTime.load() : host_->currentRemainingTime();
    // The holder's "no relay time" is 0 or -1 as the library writes it into the unsigned field.
    const int64_t reported = current == UINT64_MAX ? -1 : static_cast<int64_t>(current);
    const uint64_t shown = subItem ? subItem->displayRemainingTime.load() : host_->displayRemainingTime();
    const auto text = livecontrols::infoRemainingText(kind, reported, shown);
    // No text for this kind of connection leaves both nattInfoText and the row as they were;
    // nothing is blanked.
    if (!text) return;
    nattInfoText = *text;
    if (infoPanel) infoPanel->setRowValue(1, nattInfoText);
}

// ---------------------------------------------------------------------------- the panels' host

// What the drop menu, the information, LED and audio panels ask of the live view: the view,
// held weakly (the view owns its panels).
class VideoViewController::PanelLink final : public livecontrols::LedPanelHost,
                                             public livecontrols::PlaybackPanelHost,
                                             public livecontrols::AudioPanelHost,
                                             public livecontrols::DropMenuHost,
                                             public livecontrols::InformationPanelHost,
                                             public AudioChannelPanelLink {
public:
    explicit PanelLink(std::weak_ptr<VideoViewController> view) : view_(std::move(view)) {}

    // --- the LED panel and its segmented control
    livecontrols::LedPanelFacts ledFacts() const override {
        // The lock keeps the view alive until the call returns. After the view is gone a panel
        // still gets an answer: default facts here, and false, 0 or -1 from similar getters.
        auto v = view_.lock();
        return v ? v->ledPanelFacts() : livecontrols::LedPanelFacts{};
    }
    bool bProcessCmd() const override {
        auto v = view_.lock();
        return v && v->bProcessCmd;
    }
    bool phone() const override {
        auto v = view_.lock();
        // With the view gone the answer is true, so a panel that outlives it for a moment is
        // treated as being on a phone.
        return !v || !v->host_->isPad();
    }
    void sendDeviceCommand(int action, int param) override {
        if (auto v = view_.lock()) v->sendDeviceCommand(action, param, 0, true, false, false);
    }
    void setPresetSet(bool on) override {
        if (auto v = view_.lock()) v->bPresetSet = on;
    }
    void setPushNotifyCmd(bool on) override {
        if (auto v = view_.lock()) v->setBPushNotifyCmd(on);
    }
    void updateLiveCamInfo2() override {
        // singleSubItem() is null for a single device, which is fine here: updateLiveCamInfo2
        // looks at the device's entry first and turns to the sub item when there is no entry.
        if (auto v = view_.lock()) v->updateLiveCamInfo2(v->singleSubItem());
    }
    void setLedLevel(int level) override {
        // Changes the capability row held in the live record, the same row ledPanelFacts reads
        // back, so a panel that asks for its facts again sees the new level. Nothing is sent to
        // the device here.
        withRow([level](ZKV::_tagZKV_CapabilityCH& row) { row.ledLevel = uint8_t(level); });
    }
    void setShutterLevel(int level) override {
        withRow([level](ZKV::_tagZKV_CapabilityCH& row) { row.shutterLevel = uint8_t(level); });
    }
    // Stores the chosen stream path where ledPanelFacts will look for it. In a multi-device view
    // that is the sub item shown alone, with no database update; for a single device it is the
    // entry, followed by updateAudioDB.
    void storeStreamPath(int value) override {
        auto v = view_.lock();
        if (!v) return;
        if (auto sub = v->singleSubItem()) {
            sub->singleStreamPath = value;
            auto device = sub->childItem.lock();
            // A shared login carries every channel of the device on one stream path.
            if (device && device->isLoginMode == 2)
                for (const auto& other : v->curMultiItem()->subItems)
                    if (other != sub && other->childItem.lock() == device) other->singleStreamPath = value;
            return;
        }
        if (auto item = v->getCurrentAddrItem()) {
            item->streamPath = uint8_t(value);
            v->sessionHost().updateAudioDB(item, 6);
        }
    }
    // The argument is ignored, since the switch works out its own target. The pad has its own
    // route; on the phone the switch is refused while records_[0].record is 1, and the database is
    // updated after the switch has succeeded.
    bool switchLiteStream(int) override {
        auto v = view_.lock();
        if (v && v->host_->isPad()) return v->padSwitchLiteStream();
        if (!v || v->records_[0].record == 1) return false;
        if (!v->switchKorvelLiteResolution()) return false;
        if (auto item = v->liveCurAddrItem()) v->sessionHost().updateAudioDB(item, 6);
        return true;
    }
    void storeAlarmOutDuration(int seconds) override {
        auto v = view_.lock();
        auto item = v ? v->getCurrentAddrItem() : nullptr;
        if (!item) return;
        // The entry holds the duration in eight bits, so seconds has to lie in 0 to 255. Unlike
        // the stream path, it goes to the device's entry in a multi-device view too, which is
        // where ledPanelFacts reads it; just the database update is left out there.
        item->alarmOutDuration = uint8_t(seconds);
        if (!v->curMultiItem()) v->sessionHost().updateAudioDB(item, 5);
    }
    // Follows the same split as storeStreamPath: the sub item shown alone takes the index without
    // a database update, otherwise the entry takes it and the database is told.
    void storeProfileIndex(int index) override {
        auto v = view_.lock();
        if (!v) return;
        if (auto sub = v->singleSubItem()) {
            sub->profileIndex = uint8_t(index);
        } else if (auto item = v->getCurrentAddrItem()) {
            item->profileIndex = uint8_t(index);
            v->sessionHost().updateAudioDB(item, 7);
        }
    }
    void storeResolution(int code) override {
        auto v = view_.lock();
        if (!v) return;
        if (auto sub = v->singleSubItem()) {
            sub->singleResolution = code;
        } else if (auto item = v->getCurrentAddrItem()) {
            item->resolution = uint8_t(code);
            v->sessionHost().updateAudioDB(item, 8);
        }
    }
    // Asks the user before a high infrared setting and reports the choice through answer: true for
    // OK, false for Cancel. If the view is already gone no alert is made and answer is not called,
    // so the caller must not depend on a reply.
    void presentIRAlert(std::function<void(bool ok)> answer) override {
        auto v = view_.lock();
        if (!v) return;
        auto alert = std::make_shared<kit::AlertController>(
            "", kit::localized("It may reduce the life cycle of IR LED when 'High Intensity' is selected."));
        // Both buttons need the same callback, so it is moved into one shared holder. The lambdas
        // own it and keep it alive for as long as the alert's actions exist.
        auto reply = std::make_shared<std::function<void(bool)>>(std::move(answer));
        alert->addAction(kit::AlertAction::create(kit::localized("strOK"), kit::AlertAction::Style::Default,
                                                  [reply](kit::AlertAction&) { (*reply)(true); }));
        alert->addAction(kit::AlertAction::create(kit::localized("Cancel"), kit::AlertAction::Style::Cancel,
                                                  [reply](kit::AlertAction&) { (*reply)(false); }));
        // isViewLoaded() is tested first, so window() is not asked of a view that has not been
        // loaded. A view that is not in a window leaves the alert to the host.
        if (v->isViewLoaded() && v->window()) v->present(alert, true);
        else v->host_->presentAlert(alert);
    }

    // --- the audio panel
    livecontrols::AudioPanelFacts audioPanelFacts() const override {
        auto v = view_.lock();
        return v ? v->audioPanelFacts() : livecontrols::AudioPanelFacts{};
    }
    bool isAnimating() const override {
        auto v = view_.lock();
        // Counts the menu and information panel animations as well as the view's own, so a panel
        // that asks gets one answer for both.
        return v && (v->bAnimation() || v->menuAnimating_);
    }
    bool bAudioOn() const override {
        auto v = view_.lock();
        // The pad keeps its own listening state on the tile wall, so the controller's bAudioOn
        // flag is used on the phone alone.
        if (v && v->host_->isPad()) return v->padListening();
        return v && v->bAudioOn;
    }
    void padListenSwitch(bool on) override {
        if (auto v = view_.lock()) v->padListenSwitch(on);
    }
    void setTileAudioCHStatus(int index, bool on) override {
        auto v = view_.lock();
        if (auto tile = v ? v->padSingleView() : nullptr) tile->setAudioCHStatus(index, on);
    }
    void setBAudioOn(bool on) override {
        auto v = view_.lock();
        if (!v) return;
        v->bAudioOn = on;
        // A device that can mute remembers the choice in its entry.
        auto item = v->liveCurAddrItem();
        if (!item || item->supportAudioMute != 1) return;
        // Only values 1 and 3 trade places: switching on turns 1 into 3, switching off turns 3
        // back into 1. Another value, such as 2, stays as it is. The update flag below is set in
        // either case.
        if (on && item->avOption == 1) item->avOption = 3;
        else if (!on && item->avOption == 3) item->avOption = 1;
        item->bLoginUpdateDB = 1;
    }
    void audioSwitch() override {
        if (auto v = view_.lock()) v->audioSwitch();
    }
    void audioCHCommand(int channel, bool lockFlag) override {
        if (auto v = view_.lock()) v->audioCHCommand(channel, lockFlag);
    }
    void speakerCommand() override {
        if (auto v = view_.lock()) v->speakerCommand();
    }
    // Gives the channel being heard as a number from 1, with 0 for none. In a multi-device view
    // the tile's position counts: if the third sub item has bCurrentAudio set, the loop stops at i
    // = 2 and returns 3. A single device reports its own stored channel.
    int activeAudioChannel() const override {
        auto v = view_.lock();
        if (!v) return 0;
        if (v->host_->isPad()) return v->padActiveAudioChannel();
        if (auto multi = v->curMultiItem(); multi && !v->liveCurAddrItem()) {
            for (size_t i = 0; i < multi->subItems.size(); ++i)
                if (multi->subItems[i]->bCurrentAudio) return int(i) + 1;
            return 0;
        }
        auto item = v->liveCurAddrItem();
        return item ? item->audioActiveCH.load() : 0;
    }
    // Gathers the facts for channel n, counted from 1. The returned list points into audioList_,
    // which the next call hands over again, so a result should be used before asking about another
    // channel.
    livecontrols::AudioChannelFacts audioChannelFacts(int n) const override {
        livecontrols::AudioChannelFacts f;
        auto v = view_.lock();
        if (v && v->host_->isPad()) return v->padAudioChannelFacts(n, audioList_);
        auto item = v ? v->liveCurAddrItem() : nullptr;
        // n is checked before it is used as n - 1 in records_. Channel 0, or one above
        // kVideoChannelCount, gets default facts.
        if (!item || n < 1 || n > decode::kVideoChannelCount) return f;
        // The locked record is a local of this method, so the pointer passed below stays valid for
        // the whole call. A missing record is passed on as null.
        auto record = v->liveInfo_.lockRecord(0);
        return VideoViewController::audioChannelFacts(*item, n, uint8_t(v->records_[n - 1].osdStatus), record ? &*record : nullptr,
                                 audioList_);
    }
    // AudioChannelPanelLink: the capability asked again reaches the open panel.
    void updateNVRAudioButtonStatus() override {
        auto v = view_.lock();
        if (auto panel = v ? v->audioPanel() : nullptr) panel->updateNVRAudioButtonStatus();
    }

    // --- the drop menu
    void closeRecSelect(bool apply) override {
        if (auto v = view_.lock()) v->closeRecSelect(apply);
    }
    void switchToPlayback() override {
        if (auto v = view_.lock()) v->switchToPlayback(true);
    }
    bool openIVSView() override {
        auto v = view_.lock();
        return v && v->openIVSView();
    }
    bool openFace(bool lprMode) override {
        auto v = view_.lock();
        return v && v->openFace(lprMode);
    }
    void toggleInfoPanel(bool) override {
        // The panel's argument is ignored. Passing false means the drop menu stays as it is once
        // the information panel has finished fading.
        if (auto v = view_.lock()) v->toggleInfoPanel(false);
    }
    void closeDropView(bool animated) override {
        if (auto v = view_.lock()) v->closeDropView(animated);
    }
    bool openAdvanceView() override {
        auto v = view_.lock();
        return v && v->openAdvanceView();
    }
    bool openScenario() override {
        auto v = view_.lock();
        return v && v->openScenario();
    }

    // --- the information panel
    int currentUserLevel() const override {
        auto v = view_.lock();
        auto item = v ? v->getCurrentAddrItem() : nullptr;
        // -1 stands for no device, which keeps it apart from a real level of 0.
        return item ? item->userLevelID.load() : -1;
    }
    void openSystemLog() override {
        if (auto v = view_.lock()) v->openSystemLog();
    }
    void openPushCH() override {
        if (auto v = view_.lock()) v->openPushCH();
    }

private:
    // Runs fn on the capability row of the channel now shown. getCurrentCHInfo supplies the record
    // and writes the row number into index; fn is skipped unless there is a record and the index
    // is within 0 to 63. The record reference stays in scope while fn runs, so fn should be short
    // and must not keep the row.
    void withRow(const std::function<void(ZKV::_tagZKV_CapabilityCH&)>& fn) {
        auto v = view_.lock();
        if (!v) return;
        int index = -1;
        if (app::LiveCHRef record = v->getCurrentCHInfo(&index); record && index >= 0 && index < 64)
            fn(record->capability.ch[index]);
    }
    std::weak_ptr<VideoViewController> view_;
    mutable std::string audioList_;  // what audioChannelFacts' list points into
};

// Finds the sub item of the tile shown alone. It returns null when there is no multi-device view
// or curSingleIndex lies outside the list, so callers use a null result to mean the single device
// or no selected tile.
std::shared_ptr<MultiSubItem> VideoViewController::singleSubItem() const {
    auto multi = curMultiItem();
    if (!multi) return nullptr;
    const int index = curSingleIndex;
    if (index < 0 || index >= int(multi->subItems.size())) return nullptr;
    return multi->subItems[size_t(index)];
}

// Gives the panel factory one maker per panel kind; panels are built when they are asked for. The
// link is made once and shared, and the makers hold it weakly, so panelLink_ is what keeps it
// alive. The LED and playback makers also use this directly, so they must not outlive the
// controller.
void VideoViewController::registerControlPanels() {
    if (!panelLink_) panelLink_ = std::make_shared<PanelLink>(weakSelf());
    std::weak_ptr<PanelLink> link = panelLink_;
    livePanels_.registerPanel(kPanelLed, [this, link](const PanelRequest& r) -> std::shared_ptr<kit::View> {
        auto panel = kit::make<LedPanelView>(r.frame);
        // The host is set before the init calls, so that it is already there for a panel that asks
        // it for facts while setting itself up.
        panel->setParentView(link);
        panel->initStatus(host_->isPad());
        panel->initMode(kLedLevel);
        return panel;
    });
    livePanels_.registerPanel(kPanelPlayback, [this, link](const PanelRequest& r) -> std::shared_ptr<kit::View> {
        auto panel = kit::make<PlaybackPanelView>(r.frame);
        panel->setParentView(link);
        panel->initLayout(r.portrait, host_->videoEnvironment().wWindow);
        return panel;
    });
    livePanels_.registerPanel(kPanelAudio, [link](const PanelRequest& r) -> std::shared_ptr<kit::View> {
        auto panel = kit::make<AudioPanelView>(r.frame);
        panel->setParentView(link);
        panel->initLayout(r.portrait);
        return panel;
    });
    registerRelayPanels();
    registerZirkPanel();
    registerDoorPanel();
}

// Null when the LED panel is not open, because casting an empty pointer gives an empty pointer.
// Callers test the result instead of keeping a separate open flag.
std::shared_ptr<LedPanelView> VideoViewController::ledPanel() const {
    return std::dynamic_pointer_cast<LedPanelView>(toolbar(kPanelLed));
}

std::shared_ptr<AudioPanelView> VideoViewController::audioPanel() const {
    return std::dynamic_pointer_cast<AudioPanelView>(toolbar(kPanelAudio));
}

// Hands out the link only while an audio panel exists. The link looks the panel up again on each
// update, so a caller that keeps the pointer after the panel closes does no harm.
std::shared_ptr<AudioChannelPanelLink> VideoViewController::audioChannelPanel() const {
    return audioPanel() ? panelLink_ : nullptr;
}

void VideoViewController::switchLedMode(int mode) {
    if (auto panel = ledPanel()) {
        // The mode is chosen first, then the control is given its value, so the value belongs to
        // the new mode. With no LED panel open nothing happens, and the mode is not remembered for
        // later.
        panel->initMode(mode);
        panel->setCompoValue();
    }
}

// Builds the LED panel's picture of the device in two steps: first the entry and the user's stored
// choices, then the live capability row. With no device the facts come back with hasEntry unset;
// with no record, or an index outside 0 to 63, hasChannel stays unset and the levels keep their
// defaults.
LedPanelFacts VideoViewController::ledPanelFacts() {
    LedPanelFacts f;
    auto item = getCurrentAddrItem();
    if (!item) return f;
    f.hasEntry = true;
    f.device.webServerID = item->webServerID;
    f.device.supportStreamPath = item->supportStreamPath;
    f.device.hybridLikeNVRStreamPath = item->hybridLikeNVRStreamPath;
    f.device.resList = item->resList();
    auto sub = singleSubItem();
    f.subItem = sub != nullptr;
    // These three choices come from the sub item when one is shown alone, matching where
    // storeStreamPath, storeProfileIndex and storeResolution put them. Changing the source on one
    // side alone would make the panel show a stale choice.
    f.streamPath = sub ? sub->singleStreamPath.load() : item->streamPath.load();
    f.profileIndex = sub ? sub->profileIndex.load() : item->profileIndex.load();
    f.resolution = sub ? sub->singleResolution.load() : item->resolution.load();
    f.alarmOutDuration = item->alarmOutDuration;
    // Decides how the alarm outputs are read below. With 16 channels, index 4 tests bit 4 of the
    // mask; with 32 channels, the same index looks for the number 5 in the list. The index < 32
    // test bounds the shift, and strnlen stops at the end of the array if the list has no
    // terminator.
    const int channels = item->videoSupportCH;
    int index = -1;
    if (app::LiveCHRef record = getCurrentCHInfo(&index)) {
        f.profileCount = record->capability.profile.iCount;
        if (index >= 0 && index < 64) {
            const ZKV::_tagZKV_CapabilityCH& row = record->capability.ch[index];
            f.hasChannel = true;
            f.ledAuto = row.bLEDAuto;
            f.ledLevel = row.ledLevel;
            f.shutterLevel = row.shutterLevel;
            f.irOff = row.irMode;
            f.irIntensity = row.irIntensity;
            f.irEnhance = row.irEnhance;
            // Up to 16 channels the outputs are bits (bit 0 channel 1); beyond, a list of numbers.
            f.alarmOutOn = channels <= 16
                               ? (index < 32 && (record->alarmOutMask >> index & 1u) != 0)
                               : decode::channelListHas(std::string_view(record->alarmOutList,
                                                                         strnlen(record->alarmOutList, sizeof record->alarmOutList)),
                                                        index + 1);
        }
    }
    return f;
}

// Collects what decides the talk button, filling in as it goes and returning early with what it
// has. The validity flag and the audio outputs belong to the whole device, while the function list
// is that of the shown channel. hasDevice and hasChannelRecord tell the caller how far it got.
AudioButtonInput VideoViewController::talkButtonInput(bool enabled) {
    AudioButtonInput in;
    in.enabled = enabled;
    in.bAudioOn = bAudioOn;
    auto item = getCurrentAddrItem();
    if (!item) return in;
    in.hasDevice = true;
    in.recorder = item->isDVRServer == 1;
    in.webServerID = item->webServerID;
    in.userLevelID = item->userLevelID;
    int index = -1;
    if (app::LiveCHRef record = getCurrentCHInfo(&index)) {
        in.hasChannelRecord = true;
        const ZKV::_tagZKV_Capability& cap = record->capability;
        in.capValid = cap.bValid == 1;
        in.capAudioOut = cap.audioOutputs;
        if (index >= 0 && index < 64) {
            const ZKV::_tagZKV_CapabilityCH& row = cap.ch[index];
            in.functionListValid = row.bMobileIcon != 0;
            // A null list pointer leaves functionList at its default, though functionListValid may
            // already be set from bMobileIcon.
            if (row.pMobileIcon) in.functionList = row.pMobileIcon;
        }
    }
    return in;
}

// Fills one of four shapes of facts, tested in this order: the pad's, a multi-device view with
// several tiles, a phone device that is not a recorder, and a recorder. Each shape returns on its
// own, so fields of the others stay at their defaults, and the panel can tell them apart by
// multiView, talkEntry and hasEntry.
AudioPanelFacts VideoViewController::audioPanelFacts() {
    AudioPanelFacts f;
    if (host_->isPad()) {
        padAudioPanelFacts(f);
        return f;
    }
    auto entry = liveCurAddrItem();
    auto multi = curMultiItem();
    if (!entry && multi && currentDisplayMode() != 1) {
        f.multiView = true;
        f.subItemCount = int(multi->subItems.size());
        // Tiles are numbered from 1 but the list starts at 0, so subAudio[0] is the status of tile
        // 1.
        for (int i = 1; i <= f.subItemCount; ++i) f.subAudio.push_back(multi->getMultiLoginAudioStatus(i));
        return f;
    }
    // A multi-device view showing one tile has no single-device entry and falls through to here,
    // where the current device's entry takes its place.
    auto item = entry ? entry : getCurrentAddrItem();
    if (!item) return f;
    if (!host_->isPad() && item->isDVRServer != 1) {
        // The talk test is the bottom bar's.
        const AudioButtonInput in = talkButtonInput(true);
        f.talkEntry = true;
        f.webServerID = item->webServerID;
        f.avOption = item->avOption;
        f.cgiAction = item->cgiAction;
        f.userLevelID = item->userLevelID;
        f.capValid = in.capValid;
        f.functionListValid = in.functionListValid;
        f.functionList = in.functionList;
        f.capAudioOut = in.capAudioOut;
        return f;
    }
    f.hasEntry = true;
    f.webServerID = item->webServerID;
    f.hybridDVR = item->bHybridDVR == 1;
    f.videoSupportCH = item->videoSupportCH;
    f.audioSupportCH = item->audioSupportCH;
    return f;
}

// ---------------------------------------------------------------------------- drop menu

namespace {

// Row 6: the device time of a live record.
std::string recordServerTime(const app::_tagZKV_LiveCH& record) {
    // The validity flag goes along with the date and time fields, so the formatter can tell an
    // unset device clock from a real one.
    return infoServerTimeText({record.bTimeValid == 1, record.timeYear, record.timeMonth, record.timeDay,
                               record.timeHour, record.timeMinute, record.timeSecond});
}

// The queries only enable entries; nothing here disables one.
void applyDropLoginEnables(DropMenuView& menu, const DropLoginEnables& e) {
    if (e.playback) menu.updatePlaybackEnable(true);
    if (e.setting) menu.updateSettingEnable(true);
    if (e.ivs) menu.updateIVSEnable(true);
    if (e.scenario) menu.updateScenarioEnable(true);
    if (e.face) menu.updateFaceEnable(true);
    if (e.lpr) menu.updateIVStoLPR();
}

}  // namespace

// Gives the menu's place for both ends of its slide. Shown, it sits under the navigation bar: y is
// 64, or the status bar height plus 44 on a notched phone, so a height of 47 gives 91. Hidden, y
// is minus its own height, which puts it just above the top edge.
kit::Rect VideoViewController::dropMenuFrame(bool shown) {
    const decode::VideoEnvironment env = host_->videoEnvironment();
    const double navBottom = env.notchedPhone ? env.fStatusHeight + 44 : 64;
    return {0, shown ? navBottom : -DropMenuView::kHeight, env.wWindow, DropMenuView::kHeight};
}

// Opens or closes the drop menu from its button. A tap during an animation is ignored, as is one
// on a phone whose single device has loginState 0. The other panels are closed first. If the
// information panel and the menu are both up, the panel fades out and its completion then closes
// the menu.
void VideoViewController::toggleDropView() {
    if (bAnimation() || menuAnimating_) {
        vm_log("toggleDropView: ignored during an animation");
        return;
    }
    if (!host_->isPad())
        if (auto item = liveCurAddrItem(); item && item->loginState == 0) return;
    closeRecSelect(false);
    closeAudioOut();
    toggleSecondPanel(kPanelNone, true);
    if (bInfoPanelShow() && bDropViewShow_) {
        toggleInfoPanel(true);
        return;
    }
    // Both being up was handled above. What is left: menu hidden gives true and opens it; menu up
    // without the information panel gives false and closes it.
    showDropMenu(bInfoPanelShow() || !bDropViewShow_, true);
}

// Slides the menu in or out, making it on first use. The same object is kept between openings and
// just leaves the view hierarchy when hidden, so its buttons have to be set afresh at each
// opening.
void VideoViewController::showDropMenu(bool show, bool animated) {
    if (!dropView) {
        if (!panelLink_) registerControlPanels();
        dropView = kit::make<DropMenuView>(dropMenuFrame(false));
        dropView->setParentView(panelLink_);
        dropView->initTitle();
    }
    if (show) {
        // Order matters. The mask sets the base state, then the remembered query results turn
        // entries on, so applying the mask last could undo them. dropPlayback comes last because,
        // when set, it settles the playback entry either way.
        dropView->initButtonStatus(liveBar.dropMask);
        if (dropLoginEnables_) applyDropLoginEnables(*dropView, *dropLoginEnables_);
        if (liveBar.dropPlayback) dropView->updatePlaybackEnable(*liveBar.dropPlayback);
        if (!dropView->superview()) view()->addSubview(dropView);
    }
    // Shared by the animated and the immediate path. bDropViewShow_ changes here, at the end, so
    // during a slide it still tells the old state and menuAnimating_ is what holds off another
    // tap. The weak pointer lets the controller go away in mid-slide.
    auto done = [weak = weakSelf(), show](bool) {
        auto self = weak.lock();
        if (!self) return;
        self->menuAnimating_ = false;
        self->bDropViewShow_ = show;
        if (!show && self->dropView) self->dropView->removeFromSuperview();
    };
    const kit::Rect target = dropMenuFrame(show);
    if (!animated) {
        dropView->setFrame(target);
        done(true);
        return;
    }
    menuAnimating_ = true;
    // Navigation touches are off for the length of the slide and come back in its completion,
    // whether or not the animation ran to its end. The immediate path does not touch them.
    setNavigationTouches(false);
    kit::animate(fAniDuration, [menu = dropView, target] { menu->setFrame(target); },
                 [weak = weakSelf(), done](bool finished) {
                     done(finished);
                     if (auto self = weak.lock()) self->setNavigationTouches(true);
                 });
}

// Closes the menu and the information panel. Animated, it works in turns: with both up it fades
// the panel, whose completion calls back here to slide the menu away. Without animation it tears
// both down at once and resets their flags itself, since no completion will do it.
void VideoViewController::closeDropView(bool animated) {
    if (animated) {
        if (bInfoPanelShow() && bDropViewShow_) toggleInfoPanel(true);
        else if (bDropViewShow_) showDropMenu(false, true);
        return;
    }
    if (infoPanel) infoPanel->removeFromSuperview();
    infoPanel.reset();
    if (auto bar = padBottomBar()) bar->selectButton(liveview::kPadInfo, false);
    // Tested before the flag is cleared below, because it tells whether the panel had hidden the
    // tiles' titles. If so they are shown again, and the live info label is brought up to date.
    if (bInfoPanelShow_ && !host_->isPad()) {
        if (myView) myView->hideDVRTitle(false);
        updateLiveCamInfo();
    }
    bInfoPanelShow_ = false;
    if (dropView) {
        dropView->removeFromSuperview();
        // Parks the kept menu above the top edge, so the next opening slides down from there.
        dropView->setFrame(dropMenuFrame(false));
    }
    bDropViewShow_ = false;
}

// Works out which menu entries a single device's answers allow, and applies them to the menu if it
// has been made. The result is also kept in dropLoginEnables_, so a menu made or opened later gets
// it in showDropMenu. Without a live record the facts taken from it keep their defaults.
void VideoViewController::enableDropEntriesAfterQueries() {
    auto item = liveCurAddrItem();
    if (!item) return;
    DropLoginFacts facts;
    facts.userLevelID = item->userLevelID;
    facts.recorder = item->isDVRServer == 1;
    facts.ivs = item->ivsSupport == 1 || item->webServerID == liveview::kNvrServerId;
    facts.scenario = item->supportScenario == 1;
    facts.oem = item->bOEMDevice;
    if (auto record = liveInfo_.lockRecord(0)) {
        facts.downloadMethod = record->downloadMethod;
        facts.advance = record->capability.bMobileAdvance == 1;
        facts.faceFlag = record->capability.ch[0].bVAFR == 1;
        facts.lprFlag = record->capability.ch[0].bLPR == 1;
    }
    dropLoginEnables_ = dropLoginEnables(facts);
    if (dropView) applyDropLoginEnables(*dropView, *dropLoginEnables_);
}

// ---------------------------------------------------------------------------- information panel

void VideoViewController::toggleInfoPanel(bool closeDropAfter) {
    // The flag is shared with the drop menu, so a panel fade cannot start while either is moving.
    // A call refused here is dropped, not queued.
    if (menuAnimating_) return;
    const bool show = !bInfoPanelShow();
    if (show) {
        if (!panelLink_) registerControlPanels();
        const decode::VideoEnvironment env = host_->videoEnvironment();
        const bool multi = !liveCurAddrItem() && curMultiItem();
        // Width left over beside the panel, or 0 when the window is no wider than the panel. Half
        // of it becomes the left margin, so 100 spare points put the panel at x = 50.
        const double plus = env.wWindow > InformationPanelView::kWidth ? env.wWindow - InformationPanelView::kWidth : 0;
        // A view up to 480 points high gets 310. A taller one gets 320 for a multi-device view and
        // 350 for a single device.
        const double height = view()->bounds().height() <= 480 ? 310 : multi ? 320 : 350;
        // Starts 55 points below the navigation bar's lower edge as dropMenuFrame computes it: 64
        // + 55 = 119 without a notch.
        const double top = env.notchedPhone ? env.fStatusHeight + 44 + 55 : 119;
        const kit::Rect frame = host_->isPad() ? padInfoPanelFrame({InformationPanelView::kWidth, 350})
                                               : kit::Rect{plus / 2, top, InformationPanelView::kWidth, height};
        // Each opening makes a new panel. It must be in infoPanel before fillInfoPanel runs,
        // because that method and those it calls write to the member.
        infoPanel = kit::make<InformationPanelView>(frame);
        infoPanel->setParentView(panelLink_);
        infoPanel->setTag(2);
        infoPanel->setClipsToBounds(true);
        infoPanel->setContentSize(infoPanel->bounds().size);
        infoPanel->initTitle();
        infoPanel->showSystemLogButton(!multi);
        // Devices that push video offer their per-channel push switches.
        auto shown = host_->isPad() ? padSingleTile(nullptr) : liveCurAddrItem();
        infoPanel->showPushCHButton(!multi && shown && shown->pushNotify != 0);
        // The rows are filled while the panel is still outside the hierarchy, so it fades in with
        // its text in place.
        fillInfoPanel();
        infoPanel->setAlpha(0);
        view()->addSubview(infoPanel);
        if (auto bar = padBottomBar()) bar->selectButton(liveview::kPadInfo, true);
    }
    // The local copy keeps the panel alive through the fade even if closeDropView resets the
    // member in the meantime.
    auto panel = infoPanel;
    if (!panel) return;
    menuAnimating_ = true;
    kit::animate(0.5, [panel, show] { panel->setAlpha(show ? 1 : 0); },
                 [weak = weakSelf(), panel, show, closeDropAfter](bool) {
                     auto self = weak.lock();
                     if (!self) return;
                     self->menuAnimating_ = false;
                     // The flag follows the end of the fade, in both directions, so code that
                     // reads it in the meantime sees the state before the toggle.
                     self->bInfoPanelShow_ = show;
                     // The tiles' titles would show through the panel.
                     if (self->myView && !self->host_->isPad()) self->myView->hideDVRTitle(show);
                     if (!show) {
                         panel->removeFromSuperview();
                         // The member is cleared only if it still holds the panel that faded out;
                         // a newer panel put there during the fade is kept.
                         if (self->infoPanel == panel) self->infoPanel.reset();
                         if (auto bar = self->padBottomBar()) bar->selectButton(liveview::kPadInfo, false);
                     }
                     // Comes last, once the animation flag is down and a faded-out panel has been
                     // let go, so closeDropView can go on to the menu.
                     if (closeDropAfter) self->closeDropView(true);
                 });
}

// Fills a newly opened panel by one of three routes: the pad's tile, a tile of a multi-device
// view, or the single device. For the single device the titles are laid out first, then the rows
// are filled through refreshOpenPanels, the same code that keeps them current later.
void VideoViewController::fillInfoPanel() {
    auto panel = infoPanel;
    if (!panel) return;
    if (host_->isPad()) {
        fillInfoPanelForPadTile(*panel);
        // The tile's picture size may come with its next frames.
        kit::RunLoop::main().postDelayed(std::chrono::milliseconds(500), [weak = weakSelf()] {
            if (auto self = weak.lock()) self->refreshOpenPanels(liveview::kRefreshLiveResolution);
        });
        return;
    }
    auto item = liveCurAddrItem();
    if (!item) {
        fillInfoPanelForTile(*panel);
        return;
    }
    retitleInfoPanel();
    panel->setName(item->name());
    panel->setRowValue(4, bAudioOn ? "ON" : "OFF");
    refreshOpenPanels(liveview::kRefreshLiveSubChannel | liveview::kRefreshLiveResolution |
                      liveview::kRefreshLiveQuality | liveview::kRefreshLiveServerTime |
                      liveview::kRefreshLiveOnlineUser);
    showInfoFrameRate();
    // Row 1 has two writers, split by deviceKind: for kind 0 refreshOpenPanels puts the sub
    // channel text there, for other kinds this call puts the relay time.
    if (item->deviceKind != 0) updateNATTInfo(nullptr);
}

// Lays out the row titles again from the single device's connection facts and firmware text. It
// does nothing without an open panel or in a multi-device view, so it can be called whenever those
// facts change.
void VideoViewController::retitleInfoPanel() {
    auto panel = infoPanel;
    auto item = liveCurAddrItem();
    if (!panel || !item) return;
    InfoEntry kind;
    kind.deviceKind = item->deviceKind;
    kind.connectMethod = item->connectMethod;
    kind.nattUsingMethod = item->nattUsingMethod;
    kind.shareTime = item->shareTime;
    std::string firmware;
    // The text is copied while the record is locked, and the lock ends with this statement, before
    // the panel is touched. strnlen bounds the copy if the array has no terminator.
    if (auto record = liveInfo_.lockRecord(0))
        firmware.assign(record->firmwareVersion, strnlen(record->firmwareVersion, sizeof record->firmwareVersion));
    panel->initItemTitle(kind, host_->displayRemainingTime(), firmware);
    panel->updateItemPos(kind);
}

// A multi-device view's panel speaks of the tile shown alone: its device, its channel, the
// picture its slot decodes, its own frame rate and relay time; nothing while it is not logged in.
void VideoViewController::fillInfoPanelForTile(InformationPanelView& panel) {
    auto sub = singleSubItem();
    auto device = sub ? sub->childItem.lock() : nullptr;
    // A tile whose device is gone or not logged in clears the panel, so facts of the tile shown
    // before do not linger.
    if (!device || !sub->bLogined) {
        panel.resetInfo();
        return;
    }
    InfoEntry kind;
    kind.deviceKind = device->deviceKind;
    kind.connectMethod = device->connectMethod;
    kind.nattUsingMethod = device->nattUsingMethod;
    kind.shareTime = device->shareTime;
    std::string firmware;
    // refCH counts from 1 and the records from 0: a tile with refCH 3 reads record 2.
    if (auto record = liveInfo_.lockRecord(sub->refCH - 1))
        firmware.assign(record->firmwareVersion, strnlen(record->firmwareVersion, sizeof record->firmwareVersion));
    // When initItemTitle returns true, the tile's displayed relay time is set to the share time
    // and stamped with the current wall clock in whole seconds. The two are set together so the
    // stamp belongs to the new value.
    if (panel.initItemTitle(kind, sub->displayRemainingTime, firmware)) {
        sub->displayRemainingTime = uint64_t(kind.shareTime);
        sub->lastUpdateTime = int32_t(std::chrono::duration_cast<std::chrono::seconds>(
                                          compat::clock().wallNow().time_since_epoch())
                                          .count());
    }
    panel.updateItemPos(kind);
    panel.setName(device->name());
    // Kind 0 shows the address and sub channel in row 1; other kinds get the relay time there from
    // updateNATTInfo below. That is why the sub channel bit is left out of the refresh that
    // follows.
    if (kind.deviceKind == 0) panel.setRowValue(1, infoAddressText(device->ipAddress(), sub->subCH));
    panel.setRowValue(4, sub->bAudioOn ? "ON" : "OFF");
    refreshOpenPanels(liveview::kRefreshLiveResolution | liveview::kRefreshLiveQuality | liveview::kRefreshLiveServerTime |
                      liveview::kRefreshLiveOnlineUser);
    showInfoFrameRate();
    if (kind.deviceKind != 0) updateNATTInfo(sub);
}

void VideoViewController::showInfoFrameRate() {
    if (!infoPanel) return;
    int rate = iDispFrameRate_;
    if (!liveCurAddrItem())
        if (auto sub = singleSubItem()) rate = sub->iDispFrameRate;
    // A negative rate is shown as 0, so -1 reads "0".
    infoPanel->setRowValue(5, std::to_string(std::max(0, rate)));
}

// Rewrites the rows named by the bits in posts, from the single device's record, the tile shown
// alone, or the pad's single tile, in that order of choice. Rows whose bit is not set keep their
// text.
void VideoViewController::refreshOpenPanels(uint32_t posts) {
    using namespace liveview;
    if (auto panel = infoPanel; panel && (posts & (kRefreshLiveSubChannel | kRefreshLiveResolution | kRefreshLiveQuality |
                                                    kRefreshLiveServerTime | kRefreshLiveOnlineUser))) {
        if (auto item = liveCurAddrItem()) {
            const bool one = currentDisplayMode() == 1;
            // Family 98, and hybrid recorders reached by address, show no stream facts here.
            const bool noFacts = item->webServerID == kNvrServerId;
            const bool noResolution = noFacts || (item->bHybridDVR == 1 && item->deviceKind == 0);
            // Texts are built while the record is locked and written to the panel after the lock
            // has ended. One that stays empty, such as when there is no record, leaves its row
            // alone.
            std::optional<std::string> sub, resolution, quality, time, users;
            if (auto record = liveInfo_.lockRecord(0)) {
                // Other kinds use row 1 for the relay time, so no sub channel text is made for
                // them and the row is not overwritten.
                if (item->deviceKind == 0) {
                    SubChannelInput in;
                    in.address = item->ipAddress();
                    in.oneChannelShown = one;
                    in.curChannel = record->curChannel;
                    in.listMode = record->listMode;
                    in.firstSplitChannel = record->splitChannels[0];
                    in.channelList.assign(record->channelList, strnlen(record->channelList, sizeof record->channelList));
                    sub = infoSubChannelText(in).text;
                }
                // The size is shown as "--" for devices ruled out above, and also for login mode 2
                // while more than one tile is shown. With one tile shown, login mode 2 gives the
                // record's width and height like the others.
                if (noResolution) resolution = "--";
                else if (item->isLoginMode != 2 || one) resolution = infoResolutionText(record->videoWidth, record->videoHeight);
                else resolution = "--";
                quality = noFacts ? std::optional<std::string>("--") : infoQualityText(record->quality);
                time = recordServerTime(*record);
                users = std::to_string(record->onlineUsers);
            }
            if (sub && (posts & kRefreshLiveSubChannel)) panel->setRowValue(1, *sub);
            if (resolution && panel->bShowResolution && (posts & kRefreshLiveResolution)) panel->setRowValue(2, *resolution);
            if (quality && (posts & kRefreshLiveQuality)) panel->setRowValue(3, *quality);
            if (time && (posts & kRefreshLiveServerTime)) panel->setRowValue(6, *time);
            if (users && (posts & kRefreshLiveOnlineUser)) panel->setRowValue(7, *users);
        } else if (auto sub = singleSubItem(); sub && sub->bLogined) {
            refreshTileRows(*panel, *sub, posts);
        } else if (liveview::PadWallLink* w = host_->isPad() ? wall() : nullptr; w && w->getCurrLevel() == 1) {
            // Reached on the pad when there is neither a single-device entry nor a logged-in sub
            // item, and then just with the wall at level 1, where one tile is shown.
            if (auto tile = w->getSingleView()) refreshPadTileRows(*panel, *tile, posts);
        }
    }
    // The LED, channel and audio panels follow the status through its refreshers
    // (VideoViewController+Status.cpp).
    if (chPanel() && (posts & kRefreshLiveSubChannel)) markShownChannel();
}

// The rows the status of the tile shown alone keeps current: its decoded picture size, and its
// device record's quality, time and online users.
void VideoViewController::refreshTileRows(InformationPanelView& panel, const MultiSubItem& sub, uint32_t posts) {
    using namespace liveview;
    auto device = sub.childItem.lock();
    if (!device) return;
    const int slot = curSingleIndex;
    // The picture size comes from the decoder slot at curSingleIndex, while the other rows use the
    // device record at refCH - 1; the two indexes need not match. It is written before the record
    // is locked, so a missing record does not hold it back.
    if ((posts & kRefreshLiveResolution) && panel.bShowResolution && device->deviceKind == 0 && slot >= 0 &&
        slot < decode::kVideoChannelCount)
        panel.setRowValue(2, infoTileResolutionText(records_[slot].decImageWidth, records_[slot].decImageHeight));
    auto record = liveInfo_.lockRecord(sub.refCH - 1);
    if (!record) return;
    if (posts & kRefreshLiveQuality)
        if (auto quality = infoQualityText(record->quality)) panel.setRowValue(3, *quality);
    if (posts & kRefreshLiveServerTime) panel.setRowValue(6, recordServerTime(*record));
    if (posts & kRefreshLiveOnlineUser) panel.setRowValue(7, std::to_string(record->onlineUsers));
}

// ------------------------------------------------------------------------- the live info label

void VideoViewController::updateLiveCamInfo() {
    // This label text belongs to the single device, so a multi-device view leaves here without
    // touching the label.
    if (!bReadyShow() || !liveCurAddrItem() || !liveInfo) return;
    std::string text;
    bool shown = false;
    // Both the flag and the text are copied under the lock. Without a record shown stays false and
    // the label is hidden.
    if (auto record = liveInfo_.lockRecord(0)) {
        shown = record->bInfoLabel != 0;
        text.assign(record->liveText, strnlen(record->liveText, sizeof record->liveText));
    }
    if (!shown) {
        liveInfo->setHidden(true);
        return;
    }
    // The device's own text stays: a profile tip's timer no longer hides it.
    invalidateTimer(hideTipTimer, bHideTipTimerRun);
    liveInfo->setText(text);
    // The label is placed after its text is set and before it is revealed, so it does not appear
    // at the old text's position.
    viewUpdateInfoPos();
    liveInfo->setHidden(false);
}

// Shows a short tip describing the active stream profile. A single device uses its own profile
// index and record 0; otherwise the given sub item supplies both. With neither, or with no record,
// the label keeps what it shows.
void VideoViewController::updateLiveCamInfo2(const std::shared_ptr<MultiSubItem>& sub) {
    if (!bReadyShow() || !liveInfo) return;
    int profile = 0, recordIndex = 0;
    if (auto item = liveCurAddrItem()) {
        profile = item->profileIndex;
    } else if (sub) {
        profile = sub->profileIndex;
        recordIndex = sub->refCH - 1;
    } else {
        return;
    }
    // Profiles count from 1 and the table's rows from 0, so profile 3 reads row 2. An index
    // outside 1 to 8, including 0 for none, shows no tip.
    if (profile < 1 || profile > 8) return;
    std::string format, quality, resolution;
    {
        auto record = liveInfo_.lockRecord(recordIndex);
        if (!record) return;
        const auto& row = record->capability.profile.row[profile - 1];
        format.assign(row.chFormat, strnlen(row.chFormat, sizeof row.chFormat));
        quality.assign(row.chQuality, strnlen(row.chQuality, sizeof row.chQuality));
        resolution.assign(row.chResolution, strnlen(row.chResolution, sizeof row.chResolution));
    }
    // The quality word is put in capitals because it serves as the key for the localized text:
    // "high" is looked up as "HIGH". Taking each character as unsigned keeps toupper defined for
    // bytes above 127.
    std::transform(quality.begin(), quality.end(), quality.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    liveInfo->setText(format + " : " + resolution + " : " + kit::localized(quality));
    viewUpdateInfoPos();
    liveInfo->setHidden(false);
    // Shown for 5 s; then the label goes back to the device's own text, or hides.
    invalidateTimer(hideTipTimer, bHideTipTimerRun);
    // The earlier timer was stopped just above, so a second tip gets its full time instead of
    // being ended by the first one's timer.
    bHideTipTimerRun = true;
    hideTipTimer = kit::Timer::scheduled(std::chrono::seconds(5), false, [weak = weakSelf()](kit::Timer&) {
        if (auto self = weak.lock()) {
            // Cleared before updateLiveCamInfo, which passes the same flag to invalidateTimer, so
            // the timer that has just fired is no longer marked as running.
            self->bHideTipTimerRun = false;
            self->updateLiveCamInfo();
        }
    });
}
