// Commands that change the running stream outside the general dispatch: the digital zoom of a
// channel and the live audio channel on the session, and the Lite camera's switch between its two
// streams by a relogin on another path. Main thread (the zoom also from a command worker).
#include <cstring>

#include "app/AddrItem.h"
#include "app/MultiItem.h"
#include "compat/Log.h"
#include "kit/RunLoop.h"
#include "live/controls/AudioPanelView.h"
#include "live/view/ReloginSeam.h"
#include "live/view/StreamControlRules.h"
#include "live/view/VideoViewController.h"

using namespace std::chrono_literals;

// Without a current device the selected entry of the multi view is the target, and it supplies
// both addresses: its loginCH is the live channel for sending and refCH - 1 the index of its
// record. A single device keeps live channel 1 and record 0.
void VideoViewController::handleEPTZCommand(int channelIndex, bool fromThread) {
    if (channelIndex < 0 || channelIndex >= app::kLiveImageInfoChannels) return;
    if (host_->isPad()) return padEPTZCommand(channelIndex, fromThread);
    std::shared_ptr<AddrItem> item = liveCurAddrItem();
    std::shared_ptr<MultiSubItem> sub;
    int liveCH = 1, recordIndex = 0;
    if (!item) {
        auto multi = curMultiItem();
        const int index = curSingleIndex;
        if (!multi || index < 0 || size_t(index) >= multi->subItems.size()) return;
        sub = multi->subItems[size_t(index)];
        item = sub->childItem.lock();
        liveCH = sub->loginCH;
        recordIndex = sub->refCH - 1;
    }
    if (!item) return;
    const bool nvr = item->webServerID == 98;
    std::optional<liveview::ParameterLines> lines;
    {
        auto record = liveInfo_.lockRecord(recordIndex);
        if (!record) return;
        // The rule works on the locked record and hands back the lines to send, so the record is
        // released before sendParameters runs; no lines means nothing to send. Minus one stands
        // for a device that is not part of a multi view.
        lines = liveview::switchEptz(*record, channelIndex, nvr, sub ? int(sub->subCH.load()) : -1);
        if (!lines) return;
    }
    if (nvr) {
        bSkipEPTZStatus = true;
        // The weak pointer keeps this timer from prolonging the controller's life, and a view
        // already gone needs no reset.
        kit::RunLoop::main().postDelayed(3s, [weak = weakSelf()] {
            if (auto self = weak.lock()) self->bSkipEPTZStatus = false;
        });
    }
    liveview::sendParameters(calls_, liveCH, *lines);
    // From a worker the command's finishing shows the button.
    if (!fromThread) showEPTZButton();
}

void VideoViewController::updateNVRAudioSelect(const std::shared_ptr<AddrItem>& item) {
    sessionHost().updateAudioDB(item, 10);
    if (auto panel = audioPanel()) panel->selectAudioButton(item->audioActiveCH);
}

void VideoViewController::holdAudioCHStatus() {
    bSkipAudioCHStatus = true;
    kit::RunLoop::main().postDelayed(10s, [weak = weakSelf()] {
        if (auto self = weak.lock()) self->bSkipAudioCHStatus = false;
    });
}

// For a single device `channel` is one of its channel numbers; in a multi view it is a position
// counted from 1, so 3 picks subItems[2]. Pass lockFlag as false when lockThreadSync is already
// held, since a std::mutex must not be locked twice by one thread.
void VideoViewController::audioCHCommand(int channel, bool lockFlag) {
    if (host_->isPad()) return padSingleAudioCHCommand(channel);
    if (auto item = liveCurAddrItem()) {
        if (channel == item->audioActiveCH) return;
        if (item->webServerID == 98 || item->bHybridDVR) holdAudioCHStatus();
        liveview::sendParameters(calls_, 1, {{"audio_ch", std::to_string(channel)}});
        item->audioActiveCH = uint8_t(channel);
        sessionHost().updateAudioDB(item, 10);
        return;
    }
    auto multi = curMultiItem();
    if (!multi || multi->subItems.empty() || channel < 1 || size_t(channel) > multi->subItems.size()) return;
    const auto& chosen = multi->subItems[size_t(channel - 1)];
    if (chosen->bCurrentAudio) return;
    std::shared_ptr<MultiSubItem> previous;
    for (const auto& sub : multi->subItems)
        if (sub->bCurrentAudio) {
            previous = sub;
            break;
        }
    auto device = chosen->childItem.lock();
    // A device with audio mute follows the view's own audio switch, while others go by the entry's
    // bLoginWithAudio.
    const bool wanted = device && device->supportAudioMute == 1 ? bAudioOn.load() : chosen->bLoginWithAudio.load();
    for (const auto& sub : multi->subItems) {
        if (sub != chosen) {
            sub->bCurrentAudio = false;
            continue;
        }
        if (sub->bAudioOn || (device && device->supportAudioMute == 1)) {
            sub->bCurrentAudio = true;
            if (wanted && device && device->isLoginMode == 2) {
                liveview::sendParameters(calls_, sub->loginCH, {{"audio_ch", std::to_string(sub->subCH)}});
                device->dvrAudioCH = sub->subCH.load();
            }
        } else {
            sub->bCurrentAudio = false;
        }
    }
    // Closing the output and zeroing the packet size drops what belonged to the previous source;
    // entries with the same refCH keep the output open.
    if (previous && previous->refCH != chosen->refCH) {
        std::unique_lock<std::mutex> sync(lockThreadSync, std::defer_lock);
        if (lockFlag) sync.lock();
        closeAudioOutput();
        audioPacketSize = 0;
    }
}

bool VideoViewController::switchKorvelLiteResolution() {
    auto item = liveCurAddrItem();
    if (!item || (item->loginState != 2 && item->loginState != 5)) return false;
    auto login = item->pLoginStruct();
    if (!login) return false;
    // login_path is a fixed array, so strnlen bounds the read even when no terminator is in it.
    const std::string path(login->login_path, strnlen(login->login_path, sizeof login->login_path));
    const auto next = liveview::liteStreamSwitch(path, item->streamPath);
    if (!next) return false;
    std::snprintf(login->login_path, sizeof login->login_path, "%s", next->path.c_str());
    item->streamPath = uint8_t(next->streamPath);
    vm_log("switchKorvelLiteResolution start: %s", login->login_path);
    {
        std::lock_guard guard(host_->lockLiveLogin());
        // logoutEnd is cleared before the call so that an end reported during it is not wiped out
        // afterwards; a zero result sets it at once.
        records_[0].logoutEnd = 0;
        if (calls_.logout(1, 0) == 0) records_[0].logoutEnd = 1;
    }
    item->loginState = 0;
    // handleKorvelLiteRelogin logs in again only while this flag is set, and by then the login
    // structure already holds the new path.
    bReloginForResolution = true;
    sessionHost().showActivityView();
    return true;
}

void VideoViewController::handleKorvelLiteRelogin() {
    if (bReloginForResolution) ReloginAction(nullptr, false);
}
