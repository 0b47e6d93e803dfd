// The device data read at login applied to the tile: the permission flags behind the live
// panel's buttons, a recorder's titles, record mode and audio channels, a Wi-Fi recorder's
// add-camera icon and the session's lifetime timer.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "app/AddrItem.h"
#include "compat/Clock.h"
#include "compat/Log.h"
#include "compat/helpers.h"
#include "live/view/MyPadVideoView.h"
#include "live/view/PadPermissionRules.h"
#include "live/view/ReloginSeam.h"
#include "live/view/SubScreenRules.h"

namespace {

constexpr uint16_t kRecorderWithoutSplit = 31;

// strnlen stops at size, so a field filled to its end without a terminator is not read past.
std::string textOf(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// The live record's part of the facts, read under its lock.
void readRecord(const app::_tagZKV_LiveCH& record, liveview::PadDeviceFacts& f) {
    const ZKV::_tagZKV_Capability& cap = record.capability;
    // The per-channel facts come from the first channel's row alone.
    const ZKV::_tagZKV_CapabilityCH& row = cap.ch[0];
    f.ptzProtocol = record.ptzProtocol;
    f.playbackRight = record.liveBytes[0];
    f.otherPTZRight = record.liveBytes[1];
    f.capValid = cap.bValid == 1;
    f.capVideoServer = cap.bVideoServer == 1;
    f.ch1VideoServer = row.bVideoServer == 1;
    f.capAudioOut = cap.audioOutputs != 0;
    f.mobileAdvance = cap.bMobileAdvance == 1;
    f.lpr = row.bLPR == 1;
    f.doorList = cap.pDoorItem != nullptr;
    f.mobileIconReported = row.bMobileIcon == 1;
    // A null pointer is read as empty text.
    f.mobileIcon = row.pMobileIcon ? row.pMobileIcon : "";
}

}  // namespace

// Works in two stages. The share time and the basic flags are applied on each call; the
// permissions, titles and audio channels wait until cgiAction is 0. It can run more than once for
// a login, so the steps have to bear repeating.
void MyPadVideoView::updateInfoFromCGIData() {
    auto item = pCurItem();
    auto live = padLive();
    if (!item || !live) return;
    auto* session = live->padSessionHost();
    // Tests and clears in one step, so two calls can't both save the same update.
    if (item->bLoginUpdateDB.exchange(0) && session) session->saveLoginCGIDB(item);

    const uint16_t server = item->webServerID;
    const bool recorder = item->isDVRServer == 1;
    if (!server_is_jpeg_stream(server)) {
        if (server == 98 || item->bHybridDVR == 1) isRecordEnable = true;
        if (!recorder) bScaleModeEnable = true;
        isAudioOn = item->avOption != 1;
        const bool relay = item->connectMethod == 3 && item->nattUsingMethod == 1;
        // The remaining time and the moment it was taken are stored together, in whole seconds
        // since the epoch. A relayed connection, or a share time of 0, leaves both as they were.
        if (item->deviceKind == 2 && item->shareTime != 0 && !relay) {
            displayRemainingTime = uint64_t(uint32_t(item->shareTime.load()));
            lastUpdateTime = int32_t(std::chrono::duration_cast<std::chrono::seconds>(
                                         compat::clock().wallNow().time_since_epoch())
                                         .count());
        }
    }
    // The live view's query thread is still at work; it calls again when it finishes.
    if (item->cgiAction != 0) return;

    // The facts are gathered in a plain struct first, so padPermissions can decide without the
    // item or the live record at hand.
    liveview::PadDeviceFacts f;
    f.userLevel = item->userLevelID;
    f.webServerID = server;
    f.recorder = recorder;
    f.loginMode = item->isLoginMode;
    f.ivsSupport = item->ivsSupport == 1;
    f.oemDevice = item->bOEMDevice;
    f.supportScenario = item->supportScenario == 1;
    f.supportStreamPath = item->supportStreamPath != 0;
    f.supportProfile = item->supportProfile == 1;
    f.resIndependent = item->resIndependent == 1;
    f.resListEmpty = item->resList().empty();
    int curChannel = 0;
    {
        // The record is held for this block only. What is needed later, such as curChannel, is
        // copied out, so the file check and the calls to the live view below run without it.
        auto record = live->liveRecord(item->loginCH);
        if (!record) {
            vm_log("MyPadVideoView(%d) updateInfoFromCGIData: no live record for login channel %d", splitIndex,
                   int(item->loginCH));
            return;
        }
        readRecord(*record, f);
        curChannel = record->curChannel;
        // The live record's pan-gesture flag, and a profile device's digital PTZ state.
        if (recorder && server != kRecorderWithoutSplit) record->bDVRLayout = true;
        ZKV::_tagZKV_CapabilityCH& row = record->capability.ch[0];
        const int profile = item->profileIndex;
        // Profiles count from 1: profile 2 reads dptzState[1]. An index outside the table leaves
        // bDPTZOn as it was.
        if (!recorder && f.supportProfile && row.bIDPTZ == 1 && profile >= 1 && profile <= int(sizeof row.dptzState))
            row.bDPTZOn = row.dptzState[profile - 1];
    }
    if (!recorder && f.capValid && f.mobileIconReported) {
        const std::string page = item->haWebPath();
        std::error_code error;
        // The overload with an error code returns false on a failing path where the other would
        // throw.
        f.haPageExists = !page.empty() && std::filesystem::is_regular_file(page, error);
    }

    // The flags are only raised here. A permission that comes out false leaves its flag untouched,
    // so a repeated call doesn't withdraw what an earlier one granted.
    const liveview::PadPermissions p = liveview::padPermissions(f);
    if (p.setting) isSettingEnable = true;
    if (p.lrp) isLRPEnable = true;
    if (p.playback) isPlaybackEnable = true;
    if (p.ivs) isIVSEnable = true;
    if (p.scenario) isScenarioEnable = true;
    if (p.ptzOther) isPTZOtherPermit = true;
    if (p.cut) isCutEnable = true;
    if (p.channel) isChannelEnable = true;
    if (p.streamPath) isSupportStreamPath = true;
    if (p.ptzFunction) {
        isPTZFunctionPermit = true;
        presetSetType = 2;
    }
    if (p.speaker) isSpeakerEnable = true;
    if (p.ha) isHAEnable = true;

    // Called once the flags above are set, so a reader of them sees the new values.
    live->padDeviceDataApplied(*this);

    // A recorder's channel titles: shown again and stored when any changed.
    const int rows = std::min<int>(item->videoSupportCH, app::kDVRCameraRows);
    // A shared, read-only table: it stays the same for this call even if another one is set on the
    // item meanwhile.
    std::shared_ptr<const app::DVRCameraTable> titles = item->pDVRCamera();
    const bool titlesChanged =
        titles && std::any_of(titles->begin(), titles->begin() + rows, [](const app::_tagDVRCamera& row) {
            return row.changed != 0;
        });
    if (item->bShowTitle == 1 && f.userLevel != 3 && titlesChanged) {
        // Login mode 2 renews all titles at once. Otherwise only a single picture's title is
        // renewed, with the channel turned into an index: channel 1 is title 0.
        if (item->isLoginMode == 2) updateDVRTitle();
        else if (displayMode == 1 && curChannel >= 1) updateDVRTitle2(curChannel - 1);
        if (session) session->writeDeviceChannelTitle(item);
        // The table is shared as const, so the marks are cleared in a copy that then replaces it;
        // other holders keep an unaltered table. This follows the write, which is handed the item
        // while its marks are still set. Afterwards the next call finds nothing changed and
        // doesn't store again.
        auto cleared = std::make_shared<app::DVRCameraTable>(*titles);
        for (auto& row : *cleared) row.changed = 0;
        item->setPDVRCamera(std::move(cleared));
    }

    if (recorder) {
        if (item->isLoginMode == 2) recordMode = 2;
        const liveview::PadAudioChannels audio = liveview::padRecorderAudioChannels(
            server, item->bHybridDVR == 1, item->videoSupportCH, item->audioSupportCH);
        // The mask is replaced each time, while an empty list leaves the earlier channel string in
        // place.
        audioCHMask = audio.mask;
        if (!audio.list.empty()) setAudioCHStr(audio.list);
    }
    handleWiFiNVRIcon();

    createTimer(2);
    auto* w = wall();
    // Only the tile shown alone owns the bottom bar, and the bar is renewed after the flags it may
    // show have been settled.
    if (w && w->getCurrLevel() == 1 && w->getSingleView().get() == this) {
        w->updateBottombar();
        if (bScaleModeEnable) openScaleMode();
    }
}

// Applies to user level 0 on a Wi-Fi recorder. The channel is worked out from two lists, the
// recorder's Wi-Fi channels and those without video; if either is empty there is nothing to offer.
void MyPadVideoView::handleWiFiNVRIcon() {
    auto item = pCurItem();
    auto live = padLive();
    if (!item || !live || item->userLevelID != 0 || item->bWiFiNVR != 1) return;
    std::string lost, channels;
    {
        // Both lists are copied while the record is held, so the view work below runs without it.
        auto record = live->liveRecord(item->loginCH);
        if (!record) return;
        lost = textOf(record->vlossList, sizeof record->vlossList);
        if (const char* list = record->capability.pWiFiChannel) channels = list;
    }
    if (lost.empty() || channels.empty()) return;
    const int channel = liveview::wifiNVRAddChannel(channels, lost);
    // Channels count from 1, so 0 or less means none was found; channel 3 takes the tile with
    // index 2.
    if (channel <= 0) return;
    decode::VideoDisplayView* tile = getDVRIndepView(channel - 1);
    if (!tile) return;
    tile->setIconView(decode::kIconAddChannel);
    resetOtherAddView(tile);
}
