// Device audio switches and two-way talk of the live view: the audio channel on the running
// session, the listen switch, talk mode with the microphone permission, push-to-talk, and the
// talk sender's reports. Main thread unless a comment says otherwise.
#include <cstring>
#include <string>

#include "app/AddrItem.h"
#include "app/MultiItem.h"
#include "compat/Log.h"
#include "decode/view/VideoView.h"
#include "kit/Audio.h"
#include "kit/Label.h"
#include "kit/Localized.h"
#include "kit/RunLoop.h"
#include "live/controls/CHPanelView.h"
#include "live/controls/InformationPanelView.h"
#include "live/controls/SpeakController.h"
#include "decode/view/TileTouchRules.h"
#include "live/view/DeviceAudioOutput.h"
#include "live/view/LivePanelViewForPad.h"
#include "live/view/TalkRules.h"
#include "live/view/TileAudioRules.h"
#include "live/controls/AudioPanelRules.h"
#include "live/view/MyPadVideoView.h"
#include "live/view/VideoViewController.h"

namespace liveview {

livecontrols::TalkTarget talkTargetOf(const AddrItem& item, int channel, const std::string& cloudAccount) {
    livecontrols::TalkTarget t;
    // The address and port found at login are used as a pair; otherwise both come from the entry,
    // except that the lite server id talks on port 888 whatever port the entry has.
    if (item.isGetIPValid) {
        t.address = item.loginIpAddress();
        t.port = std::to_string(item.loginPort.load());
    } else {
        t.address = item.ipAddress();
        t.port = item.webServerID == livecontrols::SpeakController::kLiteServerID ? "888" : item.port();
    }
    t.userName = item.userName();
    t.password = item.password();
    t.uuid = item.uuid();
    t.cloudAccount = cloudAccount;
    t.webServerID = item.webServerID;
    t.connectMethod = item.connectMethod;
    t.nattMethod = item.nattMethod;
    t.deviceKind = item.deviceKind;
    t.hybridDVR = item.bHybridDVR;
    // The target holds the channel in one byte, so only 0 to 255 arrive unchanged; 0 stands for
    // the device itself rather than a numbered channel.
    t.channel = uint8_t(channel);
    return t;
}

}  // namespace liveview

// What talk reaches of the view; the view owns it and outlives its sender.
class VideoViewController::TalkLink : public livecontrols::TalkHost {
public:
    explicit TalkLink(VideoViewController* view) : view_(view) {}
    void postToMain(std::function<void()> fn) override {
        view_->postToMain([fn = std::move(fn)](VideoViewController&) { fn(); });
    }
    void showTalkAlert(const std::string& message) override { view_->showBaseAlert(message, nullptr); }
    void speakerCommand() override { view_->speakerCommand(); }
    void updateAudioButtonWithSpeakerStatus(bool on) override { view_->updateAudioButtonWithSpeakerStatus(on); }
    void showActivityView(bool show) override {
        // Only the end of an activity is passed on; a request to show one has no effect here.
        if (!show) view_->host().hideActivityView();
    }

private:
    VideoViewController* view_;
};

// Sends the audio channel over the session of liveCH; an audioCH of 0 silences the device, which
// is how audioSwitch turns sound off.
void VideoViewController::muteAudio(int liveCH, int audioCH) {
    liveview::sendParameters(calls_, liveCH, {{"audio_ch", std::to_string(audioCH)}});
}

// Carries out the state already in bAudioOn, so callers set that flag first. It finds the session
// that owns the sound, then sends that session its audio channel or 0; switching off also closes
// the local output.
void VideoViewController::audioSwitch() {
    updateInfoAudioRow();
    auto single = getCurrentAddrItem();
    auto multi = curMultiItem();
    // The tablet's sound is the audio tile's, on that tile's own session.
    int singleCH = 1;
    if (host_->isPad()) {
        // If the audio view is not a tablet tile or has no device, both targets stay null and no
        // command goes out, though switching off still closes the output.
        auto tile = std::dynamic_pointer_cast<MyPadVideoView>(getAudioView());
        single = tile ? tile->pCurItem() : nullptr;
        multi = nullptr;
        if (single) singleCH = single->loginCH;
    }
    if (bAudioOn) {
        if (single) {
            // Channel 0 would mean mute on the wire, so switching on replaces it with channel 1
            // and keeps that for later.
            if (single->audioActiveCH == 0) single->audioActiveCH = 1;
            if (single->supportAudioMute == 1) muteAudio(singleCH, single->audioActiveCH);
        } else if (multi) {
            std::shared_ptr<MultiSubItem> chosen;
            for (const auto& sub : multi->subItems)
                if (sub->bLogined && sub->bCurrentAudio) chosen = sub;
            if (chosen) {
                auto child = chosen->childItem.lock();
                // A current tile that has audio off and a device that cannot be muted has nothing
                // to switch on, so no command is sent and no other tile is tried.
                if (!child || (!chosen->bAudioOn && child->supportAudioMute != 1)) return;
            } else {
                // With no logged-in current tile, the first logged-in one whose device supports
                // muting takes over. The mark is cleared on all tiles first, so only one is
                // current.
                for (const auto& sub : multi->subItems) {
                    auto child = sub->childItem.lock();
                    if (!sub->bLogined || !child || child->supportAudioMute != 1) continue;
                    for (const auto& other : multi->subItems) other->bCurrentAudio = false;
                    sub->bCurrentAudio = true;
                    chosen = sub;
                    break;
                }
            }
            if (chosen) {
                auto child = chosen->childItem.lock();
                // The two numbers differ in role: refCH picks the session and subCH the channel on
                // the device.
                if (child && child->supportAudioMute == 1) muteAudio(chosen->refCH, chosen->subCH);
            }
        }
    } else {
        std::shared_ptr<AddrItem> target = single;
        int liveCH = singleCH;
        if (!target && multi) {
            // The current mark is only read here, not cleared, so switching on again returns to
            // the same tile while it stays logged in.
            for (const auto& sub : multi->subItems)
                if (sub->bCurrentAudio) {
                    target = sub->childItem.lock();
                    liveCH = sub->refCH;
                }
        }
        if (target && target->supportAudioMute == 1) muteAudio(liveCH, 0);
        // The lock covers only the closing of the output; the mute command has gone out before it
        // is taken.
        std::lock_guard sync(lockThreadSync);
        closeAudioOutput();
    }
}

// Toggles talk mode. Leaving is immediate, while entering waits for the microphone permission and
// changes bAudioOutMode only once it is granted.
void VideoViewController::speakerCommand() {
    if (bAudioOutMode) {
        bAudioOutMode = false;
        if (auto* area = controlArea()) area->switchAudioOut(false);
        return;
    }
    // Marks the permission request as open for the view and the host. The host's mark is cleared
    // by any answer that still finds the view, the view's own by every answer except a denial.
    bRequestAccessMedia = true;
    host_->setIsRequestCameraAccess(true);
    std::weak_ptr<VideoViewController> weak = std::static_pointer_cast<VideoViewController>(weak_from_this().lock());
    kit::AudioSession::shared().requestRecordPermission([weak](kit::AudioSession::Permission permission) {
        // Answered on another thread: the view acts on the main thread.
        kit::RunLoop::main().post([weak, permission] {
            auto self = weak.lock();
            if (!self) return;
            self->host_->setIsRequestCameraAccess(false);
            using P = kit::AudioSession::Permission;
            switch (permission) {
            case P::Undetermined:
            case P::Restricted:
                // Without a decision talk mode stays off, but the request counts as finished and
                // the user can press again.
                vm_log_warning("speakerCommand: microphone access not determined or restricted");
                break;
            case P::Denied:
                vm_log_warning("speakerCommand: microphone access denied");
                self->host_->DisplayDeviceSettingDenied(3);
                return;  // bRequestAccessMedia stays set
            case P::Granted:
                self->bAudioOutMode = true;
                if (auto* area = self->controlArea()) area->switchAudioOut(true);
                break;
            }
            self->bRequestAccessMedia = false;
        });
    });
}

void VideoViewController::closeAudioOut() {
    if (!bAudioOutMode) return;
    // The panel is told first, while talk mode is still on. speakerCommand then finds
    // bAudioOutMode set and takes its leaving branch, so no permission is requested.
    if (auto* area = controlArea()) area->cancelAudioOut();
    speakerCommand();
}

// Built on first use, so a view that never talks has no sender. The link is made first because the
// controller receives it as a raw pointer; talkLink_ must therefore live as long as the
// controller.
std::shared_ptr<livecontrols::SpeakController> VideoViewController::speakController() {
    if (!audioOutController_) {
        talkLink_ = std::make_shared<TalkLink>(this);
        audioOutController_ = std::make_shared<livecontrols::SpeakController>(talkLink_.get(), talkConnector_);
    }
    return audioOutController_;
}

// Starts or ends a talk session. Switching on gathers target, channel and buffer size and hands
// them to the sender; switching off stops a running recording and gives the device its sound back.
void VideoViewController::audioOutSwitch(bool on) {
    if (on) {
        auto talk = speakController();
        int channelIndex = 0;
        app::LiveCHRef live = getCurrentCHInfo(&channelIndex);
        auto item = getCurrentAddrItem();
        // Without a live record or a device nothing starts, and the buttons keep their state
        // because the update at the end is skipped.
        if (!live || !item) return;
        const ZKV::_tagZKV_Capability& cap = live->capability;
        const bool normalSize = liveview::talkNormalBufferSize(item->webServerID, cap.bValid == 1, cap.bShortAudioOutput != 0);
        // A recorder talks to the channel picked on the channel panel in its talk mode.
        int channel = 0;
        if (item->isDVRServer == 1)
            if (auto panel = chPanel()) channel = panel->getAudioOutCH();
        if (liveInfo) {
            std::string title;
            // Channel numbers start at 1 and table rows at 0. Channel 0 or one past the table
            // leaves the title empty, so talkChannelName falls back to the talk list or to "CH"
            // and the number.
            if (auto table = item->pDVRCamera(); table && channel >= 1 && size_t(channel) <= table->size()) {
                const auto& row = (*table)[size_t(channel - 1)];
                // The title is a fixed-size array that may be filled to its last byte, so its
                // length is bounded instead of trusting a closing zero; the talk list below is
                // read the same way.
                title.assign(row.title, strnlen(row.title, sizeof row.title));
            }
            const std::string_view talkList(cap.chAudioOutList, strnlen(cap.chAudioOutList, sizeof cap.chAudioOutList));
            liveInfo->setText(kit::localized("Microphone") + ": " +
                              liveview::talkChannelName(channel, item->bShowTitle == 1, title, talkList));
            liveInfo->setTextAlignment(kit::TextAlignment::Center);
            liveInfo->setHidden(false);
        }
        talk->record(liveview::talkTargetOf(*item, channel, host_->cloudAccountName()), normalSize);
    } else {
        if (audioOutController_ && audioOutController_->isRecording()) audioOutController_->stopRecord();
        restoreDeviceAudio();
        if (liveInfo) liveInfo->setHidden(true);
    }
    updateAudioButtonWithSpeakerStatus(on);
}

// Turns listening back on after talk, unless it is on already.
void VideoViewController::restoreDeviceAudio() {
    if (bAudioOn) return;
    auto single = getCurrentAddrItem();
    // On a phone, a single device that can be muted and was not opened with avOption 3 stays
    // silent. A multi-device view and the tablet skip this test and do switch on.
    if (single && single->avOption != 3 && single->supportAudioMute == 1 && !host_->isPad()) return;
    bAudioOn = true;
    audioSwitch();
}

// Push-to-talk within a running talk session: speaking and listening alternate.
void VideoViewController::audioOutActionSwitch(bool on) {
    auto talk = speakController();
    if (on) {
        // Listening is switched off before the sender resumes; on release the order is reversed,
        // with the sender paused before the device sound returns.
        if (bAudioOn) {
            bAudioOn = false;
            audioSwitch();
        }
        talk->playRecord();
    } else {
        talk->pauseRecord();
        restoreDeviceAudio();
    }
    updateAudioButtonWithSpeakerStatus(on);
}

void VideoViewController::updateAudioButtonWithSpeakerStatus(bool on) {
    if (padBottomBar_) padBottomBar_->updateAudioButtonWithSpeakerStatus(on);
    liveBar.audioTalkImage = on;
    // On a phone the recorder's channel button changes to mode 2 while talking and back to 1
    // afterwards; audioOutSwitch reads the talk channel from the channel panel.
    if (getCurrentAddrItem() && getCurrentAddrItem()->isDVRServer == 1 && !host_->isPad())
        liveBar.channelButtonMode = on ? 2 : 1;
    applyLiveBar();
}

void VideoViewController::stopTalk() {
    // Uses the member directly, since speakController() would build a sender just to stop it.
    if (audioOutController_) audioOutController_->stopRecord();
}

void VideoViewController::setTalkConnector(livecontrols::TalkConnector connector) {
    // An empty connector selects the default one, so talkConnector_ is never left empty by this
    // call.
    talkConnector_ = connector ? std::move(connector) : livecontrols::TalkConnector(&livecontrols::connectWithRequestEngine);
}

// Applies the audio outcome of a login. A null subItem means the single device and settles the
// view's own switch and button; otherwise the tiles of the reporting device are settled through
// tileAudioMarks.
void VideoViewController::handleAvOptionMessage(const std::shared_ptr<MultiSubItem>& subItem) {
    if (bCloseView_) return;
    if (!subItem) {
        // While a login is still pending on the first record the report is ignored and the switch
        // keeps its state.
        if (auto record = liveInfo_.lockRecord(0); record && record->bPendingLogin) return;
        auto item = getCurrentAddrItem();
        if (!item) return;
        bAudioOn = item->avOption == 3;
        updateInfoAudioRow();
        // The button is offered for a device that starts silent too, as long as it can be muted
        // and so switched on later.
        liveBar.audio = item->avOption == 3 || item->supportAudioMute == 1;
        applyLiveBar();
        return;
    }
    auto device = subItem->childItem.lock();
    auto multi = curMultiItem();
    if (!device || !multi) return;
    const bool shared = device->isLoginMode == 2;
    bool nvrList = false;
    std::string audioInputs;
    if (shared) {
        // The input list is copied out so the record is released before the loop, which locks
        // records again, possibly this same one.
        if (auto record = liveInfo_.lockRecord(subItem->loginCH - 1)) {
            nvrList = device->webServerID == 98 && record->capability.bValid == 1;
            audioInputs.assign(record->capability.chAudioInList,
                               strnlen(record->capability.chAudioInList, sizeof record->capability.chAudioInList));
        }
    }
    // A shared login settles every channel of the device; any other only the one reported.
    for (size_t i = 0; i < multi->subItems.size(); ++i) {
        const auto& sub = multi->subItems[i];
        if (shared ? sub->childItem.lock() != device : sub != subItem) continue;
        liveview::TileAudioFacts f;
        f.sharedLogin = shared;
        // Taken from the sub-item that reported, not from the tile being settled: in a shared
        // login its session speaks for all the device's channels.
        f.sessionAudio = subItem->bLoginWithAudio;
        f.audioOn = sub->bAudioOn;
        f.current = sub->bCurrentAudio;
        f.canMute = device->supportAudioMute == 1;
        const bool beyondChannels = sub->subCH > device->audioSupportCH;
        // A shared recorder of id 98 with a valid capability is judged by its input list, any
        // other device by count: with audioSupportCH 4, channel 4 has audio and channel 5 has
        // none.
        f.hasAudio = shared && nvrList ? livecontrols::audioInputListHas(audioInputs, sub->subCH) : !beyondChannels;
        if (shared) {
            if (auto record = liveInfo_.lockRecord(sub->loginCH - 1)) {
                const int ch = sub->subCH;
                const bool lists = record->listMode == 2;
                // Channel 3 gives bit 0x4. The masks cover channels 1 to 16, and any other channel
                // gets 0, so a mask never marks it lost or blocked.
                const uint32_t bit = ch >= 1 && ch <= 16 ? 1u << (ch - 1) : 0;
                f.videoLoss = lists ? decode::channelListHas(record->vlossList, ch) : (record->vlossMask & bit) != 0;
                const bool blocked =
                    lists ? decode::channelListHas(record->blockedList, ch) : (record->blockedMask & bit) != 0;
                // A tile beyond the frame slots has no display status and counts as neither
                // oversized nor covered.
                const uint8_t osd = i < size_t(decode::kVideoChannelCount) ? records_[i].osdStatus.load() : 0;
                f.barred = blocked || (osd & decode::kOsdVideoOver) ||
                           ((osd & decode::kOsdCovered) && !record->bCovertUnlock);
            }
        }
        const liveview::TileAudioMarks m = liveview::tileAudioMarks(f);
        sub->bAudioOn = m.audioOn;
        sub->bCurrentAudio = m.current;
        // Only ever set here, so one changed tile is enough to have the whole view saved.
        if (m.save) multi->bUpdateDB = true;
        // The tile's audio mark; the audio panel's selection waits for that panel.
        if (m.mark >= 0) multi->updateMultiLoginAudioStatus(int(i) + 1, m.mark == 1);
        // The view's switch is raised when a tile is both on and current, but never lowered here,
        // so settling a silent tile cannot turn off the sound of another.
        if (m.audioOn && m.current) bAudioOn = true;
    }
}

void VideoViewController::updateInfoAudioRow() {
    // Does nothing while the panel is hidden, so the row is refreshed only when it can be seen.
    if (bInfoPanelShow() && infoPanel) infoPanel->setRowValue(4, kit::localized(bAudioOn ? "ON" : "OFF"));
}
