// The login outcome of the live view and the relogin: what the view does when a session comes
// up, when its first picture is shown, when it drops (the relogin worker restarts it, one
// Live_Login at a time) and when a relogin succeeds or fails, including after the view started
// closing, when only clean-up is left (logout, tunnel close, login state 0).
//
// The worker (ReloginObj) runs reloginOne on a thread of its own. It reads the view's state
// through its getters and the live state's lock, calls Live_Login under the session's
// lockLiveLogin only, and posts its results to the main thread without waiting.
#include <algorithm>
#include <cstring>
#include <vector>

#include "app/AddrItem.h"
#include "app/DeviceLogin.h"
#include "app/MultiItem.h"
#include "compat/Clock.h"
#include "compat/Log.h"
#include "compat/helpers.h"
#include "decode/view/VideoView.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/Timer.h"
#include "live/view/ReloginObj.h"
#include "live/view/ReloginRules.h"
#include "live/view/ReloginSeam.h"
#include "live/view/VideoViewController.h"

namespace {

// The entry's loginState values.
using app::login::KORVEL_STATE_CONNECTED;
using app::login::KORVEL_STATE_NONE;
using app::login::KORVEL_STATE_PLAYING;
using app::login::KORVEL_STATE_RELOGIN;

// The live client reports a handshake within its own time-out (20 s): a report that has not
// come by these bounds was lost.
constexpr auto kHandshakeLimit = std::chrono::seconds(30);
constexpr auto kStoppedHandshakeLimit = std::chrono::seconds(10);
// A lightweight camera's logout ends within the live client's time-out too.
constexpr auto kLogoutWaitLimit = std::chrono::seconds(30);

void copyText(char* to, size_t size, const std::string& text) {
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(to, text.data(), n);
    to[n] = '\0';
}

}  // namespace

void liveview::sendParameters(const LiveClientCalls& calls, int channel,
                              const std::vector<std::pair<std::string, std::string>>& kv) {
    char keys[4][32] = {};
    char values[4][256] = {};
    const int n = int(std::min<size_t>(kv.size(), 4));
    for (int i = 0; i < n; ++i) {
        copyText(keys[i], sizeof keys[i], kv[i].first);
        copyText(values[i], sizeof values[i], kv[i].second);
    }
    calls.setParameter(channel, keys, values, n);
}

// The worker's view of the live view: held weakly, so a worker that outlives the view's last
// owner finds no view instead of a dangling one.
class VideoViewController::ReloginLink final : public ReloginControl, public liveview::ReloginWorkerHost {
public:
    explicit ReloginLink(std::weak_ptr<VideoViewController> view) : view_(std::move(view)), relogin(this) {}
    void stopRelogin() override { relogin.stopRelogin(); }
    bool bReloginThreadRun() const override { return relogin.bReloginThreadRun; }
    int multiLoginThreadCount() const override {
        auto view = view_.lock();
        const int count = view ? view->multiLoginThreadCount() : 0;
        releaseOnMain(std::move(view));
        return count;
    }
    void reloginOne(const std::shared_ptr<MultiSubItem>& target, const std::atomic<bool>& stop) override {
        auto view = view_.lock();
        if (!view) return;
        view->reloginOne(target, stop);
        releaseOnMain(std::move(view));
    }
    void reloginPadOne(const std::weak_ptr<MyPadVideoView>& tile, const std::atomic<bool>& stop) override {
        auto view = view_.lock();
        if (!view) return;
        view->reloginPadOne(tile, stop);
        releaseOnMain(std::move(view));
    }
    void reloginNotRun() override {
        auto view = view_.lock();
        if (!view) return;
        view->postToMain([](VideoViewController& self) { self.handleReloginNotRun(); });
        releaseOnMain(std::move(view));
    }

private:
    // The worker's reference may turn out to be the view's last at any moment (the main thread
    // drops its own whenever it likes), and a view ended on this worker would end the worker's
    // own object under it. So the reference is always let go on the main thread, whose
    // destruction of the view joins this worker.
    static void releaseOnMain(std::shared_ptr<VideoViewController> view) {
        if (view) kit::RunLoop::main().post([view = std::move(view)] {});
    }

    std::weak_ptr<VideoViewController> view_;

public:
    ReloginObj relogin;
};

ReloginObj& VideoViewController::reloginWorker() {
    std::call_once(reloginOnce_, [this] {
        auto self = std::static_pointer_cast<VideoViewController>(weak_from_this().lock());
        reloginLink_ = std::make_shared<ReloginLink>(self);
        setReloginObj(reloginLink_);
    });
    return reloginLink_->relogin;
}

void VideoViewController::reloginForSingleMode(bool single) { reloginWorker().bSingleLoginMode = single; }

// ---------------------------------------------------------------------------------- helpers

std::vector<int> VideoViewController::tilesOfTarget(const std::shared_ptr<MultiSubItem>& target) const {
    std::vector<int> tiles;
    auto multi = curMultiItem();
    auto device = target ? target->childItem.lock() : nullptr;
    if (!multi || !device) return tiles;
    for (size_t i = 0; i < multi->subItems.size(); ++i) {
        const auto& sub = multi->subItems[i];
        if (sub == target || (device->isLoginMode == 2 && sub->childItem.lock() == device)) tiles.push_back(int(i));
    }
    return tiles;
}

uint64_t VideoViewController::recordedChannels() const {
    uint64_t mask = 0;
    for (int i = 0; i < decode::kVideoChannelCount; ++i)
        if (records_[i].record == 1) mask |= 1ull << i;
    return mask;
}

std::string VideoViewController::composeReloginCutModeCH() const {
    return liveview::composeCutModeChannels(cutModeToString(displayCHMask()), recordedChannels());
}

std::string VideoViewController::composeReloginSingleModeCH(int subCH) const {
    return liveview::composeSingleModeChannels(recordedChannels(), subCH);
}

void VideoViewController::multiLoginAddLoginDisplayCH(const std::shared_ptr<AddrItem>& item, int channel) {
    if (item) item->setMultiLoginCHStr(liveview::addLoginDisplayChannel(item->multiLoginCHStr(), channel));
}

void VideoViewController::stopViewTimer() { invalidateTimer(viewTimer, bTimerRun); }

// The audio channel a multi-device tile's device plays after its session (re)started: for a
// shared login the first channel of the device that is the current audio channel, else the
// first with audio on; for a per-channel login the tile itself when its audio is on.
std::shared_ptr<MultiSubItem> VideoViewController::audioChannelOf(const std::shared_ptr<MultiSubItem>& target,
                                                                   bool currentOnly) const {
    auto multi = curMultiItem();
    auto device = target ? target->childItem.lock() : nullptr;
    if (!multi || !device) return nullptr;
    if (device->isLoginMode == 2) {
        for (const auto& sub : multi->subItems)
            if (sub->childItem.lock() == device && sub->bCurrentAudio) return sub;
        if (currentOnly) return nullptr;
        for (const auto& sub : multi->subItems)
            if (sub->childItem.lock() == device && sub->bAudioOn) return sub;
        return nullptr;
    }
    if (device->isLoginMode == 1 && target->bAudioOn) return target;
    return nullptr;
}

void VideoViewController::restoreAudioChannel(const std::shared_ptr<MultiSubItem>& target, bool currentOnly) {
    auto device = target ? target->childItem.lock() : nullptr;
    if (!device) return;
    if (auto audio = audioChannelOf(target, currentOnly)) {
        liveview::sendParameters(calls_, target->loginCH, {{"audio_ch", std::to_string(audio->subCH)}});
        device->dvrAudioCH = audio->subCH.load();
    } else if (currentOnly && device->supportAudioMute == 1) {
        liveview::sendParameters(calls_, target->loginCH, {{"audio_ch", "0"}});
    }
}

// ---------------------------------------------------------------------------------- relogin

void VideoViewController::ReloginAction(const std::shared_ptr<MultiSubItem>& target, bool full) {
    std::shared_ptr<AddrItem> item = target ? target->childItem.lock() : liveCurAddrItem();
    if (!item) return;
    const int recordIndex = target ? target->loginCH - 1 : 0;
    if (target) {
        // The PTZ bar of the channel on screen goes with its session.
        const std::vector<int> tiles = tilesOfTarget(target);
        if (currentDisplayMode() == 1 && getSecondPanel() == livecontrols::kPanelPTZ &&
            std::find(tiles.begin(), tiles.end(), curSingleIndex.load()) != tiles.end())
            removeSecondPanel(true);
        target->currentRemainingTime = 0;
        for (int tile : tiles) updateMultiSubItemStatus(tile, 2);
    } else {
        sessionHost().showActivityView();
        if (myView) myView->bShowLoading = true;
        item->loginState = KORVEL_STATE_RELOGIN;
        vm_log("ReloginAction:%s KORVEL_STATE_RELOGIN", item->name().c_str());
        if (!(item->webServerID == liveview::kLiteServerId && bReloginForResolution)) removeSecondPanel(true);
    }
    bReloginForResolution = false;
    if (auto record = liveInfo_.lockRecord(recordIndex)) record->bInfoLabel = 0;
    item->iNetworkRet = 1;

    if (item == liveCurAddrItem() || target) {
        if (myView) myView->ResetContext(false, true);
        bGetFirstImage_ = false;
        bLoginFailed = false;
        if (!bTimerRun) createTimer(0);
        if (liveInfo) liveInfo->setHidden(true);
        invalidateTimer(hideTipTimer, bHideTipTimerRun);
    }
    if (server_is_jpeg_stream(item->webServerID)) return;

    if (auto record = liveInfo_.lockRecord(recordIndex)) record->bPendingLogin = true;
    if (!target) sessionHost().clearCurrentRemainingTime();

    if (full) {
        sessionHost().startLoginThread(item, target);
    } else if (!item->bCGIThreadRun) {
        // A tile's relogin is queued; the single device's is one pass of the worker.
        if (target || !curMultiItem()) reloginWorker().bSingleLoginMode = !target;
        reloginWorker().startRelogin(target);
    }
}

void VideoViewController::reloginOne(const std::shared_ptr<MultiSubItem>& target, const std::atomic<bool>& stop) {
    std::shared_ptr<AddrItem> item = target ? target->childItem.lock() : liveCurAddrItem();
    if (!item) return;
    const int channelKey = target ? target->loginCH.load() : 1;
    const int recordIndex = target ? target->refCH - 1 : 0;
    std::shared_ptr<live_login_info> info = item->pLoginStruct();
    if (!info) return;
    info->channel = 1;
    info->input_socket = -1;

    if (!target) {
        info->audio_code = liveview::reloginAudioCode(item->avOption == 3, item->supportAudioMute == 1);
        const int shownChannel = currentDisplayMode() == 1 ? std::max(1, getGroupCurrentIndex() + 1) : 1;
        const liveview::StreamPathEntry pathEntry{item->webServerID, item->supportProfile == 1, item->profileIndex,
                                                  item->resIndependent == 1, item->resolution, item->audioActiveCH};
        copyText(info->login_path, sizeof info->login_path,
                 liveview::reloginStreamPath(pathEntry, bFaceDetectMode(), info->audio_code, shownChannel,
                                             info->login_path));
        if (item->isLoginMode == 2 && item->videoSupportCH > 1) {
            const int tiles = currentDisplayMode();
            const uint64_t recorded = recordedChannels();
            if (tiles == 2 || tiles == 4 || tiles == 6 || tiles == 9 || tiles == 12 || tiles == 16) {
                if (item->videoSupportCH <= 16)
                    info->channel_mask = liveview::splitChannelMask(tiles, item->videoSupportCH, displayCHMask(),
                                                                    uint32_t(recorded));
                else
                    copyText(info->video_ch_text, sizeof info->video_ch_text, composeReloginCutModeCH());
            } else {
                int current = 0;
                if (auto record = liveInfo_.lockRecord(recordIndex)) current = record->curChannel;
                info->channel = item->webServerID == liveview::kNvrServerId ? 0 : current;
                if (item->videoSupportCH > 16)
                    copyText(info->video_ch_text, sizeof info->video_ch_text, composeReloginSingleModeCH(current));
                else if (recorded)
                    info->channel_mask = liveview::singleChannelMask(uint32_t(recorded), info->channel);
            }
        }
        sessionHost().closeNATTDirect(item);
        if (item->connectMethod == 3) {
            compat::sleepMs(500);
            sessionHost().setRelayStatusDeviceID(item->uuid());
        }
    } else {
        info->channel_key = uint16_t(channelKey);
        bool audioWanted = target->bAudioOn;
        if (item->isLoginMode == 2) {
            audioWanted = false;
            if (auto multi = curMultiItem())
                for (const auto& sub : multi->subItems)
                    if (sub->childItem.lock() == item && sub->bAudioOn) audioWanted = true;
        }
        info->audio_code = liveview::reloginAudioCode(audioWanted, item->supportAudioMute == 1);
        if (item->isLoginMode == 1 && item->videoSupportCH > 1) {
            info->channel = target->subCH;
            info->channel_mask = target->subCH >= 1 && target->subCH <= 16 ? uint16_t(1u << (target->subCH - 1)) : 0;
        }
        item->dvrAudioCH = 1;
    }

    const bool success = reloginLogin(item, *info, channelKey, recordIndex,
                                      !target && item->webServerID == liveview::kLiteServerId, stop);
    if (success) {
        if (target && item->isLoginMode == 1) item->indepLoginRefCount = uint8_t(item->indepLoginRefCount + 1);
        if (stop) postToMain([target](VideoViewController& self) { self.handleOkReloginMessage(target); });
        return;
    }
    if (!target && bFaceDetectMode()) {
        // The capture screen leaves on its own; its close logs the channel out.
        postToMain([](VideoViewController& self) { self.handleFaceLoginFail(); });
        return;
    }
    item->loginState = KORVEL_STATE_NONE;
    postToMain([target](VideoViewController& self) { self.handleFailReloginMessage(target); });
}

bool VideoViewController::reloginLogin(const std::shared_ptr<AddrItem>& item, live_login_info& info, int channelKey,
                                       int recordIndex, bool liteWait, const std::atomic<bool>& stop) {
    bool paced = server_has_timestamp(item->webServerID) != 0;
    if (auto record = liveInfo_.lockRecord(recordIndex)) paced = paced || record->capability.bTimestamp;
    live_callbacks callbacks = liveCallbacks(paced);

    bool socketsReady = true;
    if (item->connectMethod == 3) {
        int first = -1, second = -1;
        socketsReady = sessionHost().connectToNATTAction(item, &first);
        if (socketsReady && item->rtspProtocol != 2) socketsReady = sessionHost().connectToNATTAction(item, &second);
        info.input_socket = first;
        info.output_socket = second;
        if (!socketsReady) item->nattMethod = 3;
    }

    bool success = false;
    if (!stop && socketsReady && item->deleteFlag != 1) {
        vm_log("reloginThread ch=%d, url=%s", channelKey, info.login_path);
        if (liteWait) {
            // The camera's last logout should have ended; one whose end never came is not
            // waited for longer than its time-out.
            const compat::Nanos deadline = compat::now() + kLogoutWaitLimit;
            while (!records_[0].logoutEnd && !stop) {
                if (compat::now() >= deadline) {
                    vm_log_warning("???reloginThread(ch=%d) Logout End not reported", channelKey);
                    break;
                }
                vm_log("reloginThread(ch=%d) wait Logout End", channelKey);
                compat::sleepMs(200);
            }
        }
        item->rtspHandShakeRet = 0;
        const bool tunnelAnswered = item->postTunnelRet == -1;
        int result;
        {
            std::lock_guard login(host_->lockLiveLogin());
            result = calls_.login(&info, &callbacks);
        }
        if (result != 0) {
            // The live client ends every handshake, with success or a failure event (or the
            // answer that only a full login's retry over the tunnel would follow); a report
            // that never comes fails the attempt at the time-out, and a stopped worker waits
            // at most kStoppedHandshakeLimit more, so the view's end never waits longer. The
            // single device waits too: a refused stream sends no success, and nothing else
            // would end its relogin.
            auto open = [&] { return item->rtspHandShakeRet == 0 && (tunnelAnswered || item->postTunnelRet != -1); };
            compat::Nanos deadline = compat::now() + kHandshakeLimit;
            bool stopNoticed = false;
            while (open()) {
                const compat::Nanos now = compat::now();
                if (stop && !stopNoticed) {
                    stopNoticed = true;
                    deadline = std::min(deadline, now + kStoppedHandshakeLimit);
                }
                if (now >= deadline) {
                    vm_log_warning("???reloginThread ch=%d reported no handshake; session ended", channelKey);
                    logoutChannel(channelKey);
                    item->iNetworkRet = -1;
                    break;
                }
                compat::sleepMs(500);
            }
            // A single device's success goes on through handleSuccessLoginMessage.
            success = item->rtspHandShakeRet == 1;
        }
    }

    return success;
}

// ---------------------------------------------------------------------------------- outcomes

void VideoViewController::handleSuccessLoginMessage(const std::shared_ptr<MultiSubItem>& sub) {
    if (sub) {
        if (bCloseView() || !sub->bLogined) return;
        auto device = sub->childItem.lock();
        if (!device) return;
        setBReadyShow(true);
        bool pending = false;
        if (auto record = liveInfo_.lockRecord(sub->loginCH - 1)) {
            pending = record->bPendingLogin;
            record->bPendingLogin = false;
        }
        if (pending && device->isLoginMode == 2) {
            std::string channels;
            if (device->videoSupportCH <= 16) {
                const uint16_t mask = device->pLoginStruct() ? device->pLoginStruct()->channel_mask : 0;
                for (int n = 1; n <= 16; ++n)
                    if (mask >> (n - 1) & 1) channels += (channels.empty() ? "" : " ") + std::to_string(n);
            } else {
                channels = device->multiLoginCHStr();
            }
            liveview::sendParameters(calls_, sub->loginCH, {{"video_ch", channels}});
        }
        // A shared device is watched for its share time; the relay counts its own time.
        const bool relay = device->connectMethod == 3 && device->nattUsingMethod == 1;
        if (device->deviceKind == 2 && device->shareTime != 0 && !relay) {
            const int share = int(device->shareTime);
            if (sub->displayRemainingTime == 0) {
                sub->displayRemainingTime = uint64_t(share);
                sub->lastUpdateTime = int32_t(
                    std::chrono::duration_cast<std::chrono::seconds>(compat::clock().wallNow().time_since_epoch()).count());
            }
            if (auto record = liveInfo_.lockRecord(sub->loginCH - 1)) record->lifeTime = record->remainTime = share;
            createMultiViewTimer();
        }
        // A device that can mute stays silent unless one of its tiles is the one heard.
        if (device->supportAudioMute == 1) {
            bool heard = false;
            if (auto multi = curMultiItem())
                for (const auto& other : multi->subItems)
                    if (other->childItem.lock() == device && other->bCurrentAudio) heard = true;
            if (!heard) liveview::sendParameters(calls_, sub->loginCH, {{"audio_ch", "0"}});
        }
        return;
    }

    auto item = liveCurAddrItem();
    if (!item) return;
    bool pending = false;
    if (auto record = liveInfo_.lockRecord(0)) {
        pending = record->bPendingLogin;
        record->bPendingLogin = false;
    }
    const bool playback = item->pLoginStruct() && item->pLoginStruct()->playback == 1;
    const bool muteOff = item->supportAudioMute == 1 && !bAudioOn;
    if (!pending) {
        if (!bCloseView() && !bReadyShow()) {
            bGetFirstImage_ = false;
            setBReadyShow(true);
        }
        if (playback) return;
        // A notification's channel still to come keeps the activity view up.
        if (host_->livePushChannel() == 0) host_->hideActivityView();
        if (item->avOption == 1 && muteOff) liveview::sendParameters(calls_, 1, {{"audio_ch", "0"}});
        return;
    }
    host_->hideActivityView();
    if (bCloseView()) return;
    stopViewTimer();
    item->loginState = KORVEL_STATE_CONNECTED;
    setBReadyShow(true);
    if (playback) return;
    chooseSingleStream(item, muteOff);
    // The face-detect stream runs: the capture screen starts the device's capture.
    if (bFaceDetectMode())
        if (auto face = faceLiveScreen_.lock()) face->handleLoginOK();
}

void VideoViewController::handleFaceLoginFail() {
    if (auto record = liveInfo_.lockRecord(0)) record->bPendingLogin = false;
    host_->hideActivityView();
    // The device is not left marked as relogging; the live view's return starts it again.
    if (auto item = liveCurAddrItem(); item && item->loginState == KORVEL_STATE_RELOGIN) {
        item->loginState = KORVEL_STATE_NONE;
        host_->closeNATTConnection(item);
    }
    if (!bFaceDetectMode()) return;
    if (auto face = faceLiveScreen_.lock()) face->handleLoginFail();
}

void VideoViewController::chooseSingleStream(const std::shared_ptr<AddrItem>& item, bool muteOff) {
    if (muteOff) liveview::sendParameters(calls_, 1, {{"audio_ch", "0"}});
    if (item->connectMethod == 3 && bInfoPanelShow()) retitleInfoPanel();
    int channel = 0;
    if (auto record = liveInfo_.lockRecord(0)) channel = record->curChannel;
    if (item->cgiAction == 0 && item->supportStreamPath && currentDisplayMode() == 1 && channel >= 1 &&
        channel <= item->videoSupportCH) {
        // The channels being recorded stay in the stream.
        std::string list = std::to_string(channel);
        handleRecordCH(list);
        std::vector<std::pair<std::string, std::string>> lines{{"video_ch", list}};
        const bool exempt = item->serverSpecialType == 1 || item->serverSpecialType == 2 || getRecordStatus();
        if (!exempt) {
            static const char* const kSources[] = {"MOBILE", "PC", "RECORD"};
            if (item->streamPath > 2) return;
            lines.emplace_back("video_source", kSources[item->streamPath]);
        }
        liveview::sendParameters(calls_, 1, lines);
    }
}

void VideoViewController::GetFirstFrameHandle(const std::shared_ptr<MultiSubItem>& sub) {
    vm_log("GetFirstFrameHandle");
    if (sub) {
        maybeStartCGIThread(sub);
        restoreAudioChannel(sub, false);
        return;
    }
    auto item = liveCurAddrItem();
    if (!item) return;
    if (bTimerRun) stopViewTimer();
    if (bRTSPPlaybackMode()) {
        startRTSPPlayback();
        item->loginState = KORVEL_STATE_PLAYING;
        if (!(rtspPlaybackHost_ && rtspPlaybackHost_->showsPBLoading())) host_->hideActivityView();
        return;
    }
    item->loginState = KORVEL_STATE_PLAYING;
    bPermitRotate = true;
    kit::RunLoop::main().postDelayed(std::chrono::milliseconds(200), [weak = weakSelf()] {
        if (auto self = weak.lock()) self->initialRotate();
    });
    if (isLandscapeNow())
        if (auto* nav = navigationController()) nav->setNavigationBarHidden(true, false);
    maybeStartCGIThread(nullptr);
    if (item->connectMethod == 3) startPushTimer();
    const int pushed = host_->livePushChannel();
    if (pushed == 0) {
        host_->hideActivityView();
    } else {
        kit::RunLoop::main().postDelayed(std::chrono::milliseconds(500), [weak = weakSelf()] {
            if (auto self = weak.lock()) self->PerformHideActivity();
        });
    }
    if (item->avOption == 1) {
        // Video only: the audio button serves the device's mute when it has one.
        liveBar.audio = item->supportAudioMute == 1;
        applyLiveBar();
    }
    if (item->isDVRServer == 1) {
        // A recorder opened from a notification goes to its channel, then its tiles show again.
        if (pushed >= 1 && pushed <= item->videoSupportCH)
            kit::RunLoop::main().postDelayed(std::chrono::milliseconds(100), [weak = weakSelf()] {
                if (auto self = weak.lock()) self->PerformPushLiveSwitchCH();
            });
        kit::RunLoop::main().postDelayed(std::chrono::seconds(1), [weak = weakSelf()] {
            if (auto self = weak.lock()) self->PerformPushLiveRelayout();
        });
    } else if (item->supportProfile != 1 && !item->resList().empty() && item->userLevelID != 3 &&
               records_[0].decImageWidth > 0) {
        // The camera streams at the size it decodes to; a changed size is its resolution now.
        const int code = resolution_code_from_size(records_[0].decImageWidth, records_[0].decImageHeight);
        const int before = item->resolution;
        if (code != before) {
            item->resolution = uint8_t(code);
            if (before == 0) sessionHost().updateAudioDB(item, 8);
            else if (item->resIndependent != 1) updateResolution(item);
        }
    }
}

void VideoViewController::handleRecordCH(std::string& list) const {
    liveview::handleRecordCH(list, recordCHMask_.load(), recordedChannels());
}

void VideoViewController::handleReLoginMessage(const std::shared_ptr<MultiSubItem>& sub) {
    closeAudioOut();
    if (bSeqTimerRun) invalidateTimer(seqTimer, bSeqTimerRun);
    closeRecSelect(false);
    if (sub) {
        auto device = sub->childItem.lock();
        if (!device) return;
        const int firstIndex = sub->loginCH - 1;
        std::vector<std::shared_ptr<MultiSubItem>> affected{sub};
        if (auto multi = curMultiItem(); multi && device->isLoginMode == 2)
            for (const auto& other : multi->subItems)
                if (other != sub && other->childItem.lock() == device) affected.push_back(other);
        for (const auto& a : affected) {
            a->bLogined = false;
            a->lSeconds = 0;
            a->iFrameRate = 0;
        }
        if (auto record = liveInfo_.lockRecord(firstIndex)) record->bFirstFrame = false;
        bool fullyOut = true;
        if (device->isLoginMode == 1) {
            uint8_t count = device->indepLoginRefCount;
            if (count) device->indepLoginRefCount = --count;
            vm_log("handleReloginMessage: indepLoginRefCount=%d", count);
            fullyOut = count == 0;
        }
        if (device->webServerID == liveview::kLiteServerId) {
            // A lightweight camera is not relogged: its first tile shows the failure.
            auto tiles = tilesOfTarget(sub);
            if (!tiles.empty()) updateMultiSubItemStatus(tiles.front(), 1);
            device->loginState = KORVEL_STATE_NONE;
        }
        if (device->loginState == KORVEL_STATE_NONE && sub->loginCH >= 1 &&
            sub->loginCH <= decode::kVideoChannelCount) {
            std::lock_guard login(host_->lockLiveLogin());
            records_[sub->loginCH - 1].logoutEnd = 1;
        }
        if (!bCloseView()) {
            // The recordings end with their files saved; the next session starts new ones.
            stopAllRecord(false);
            if (device->loginState != KORVEL_STATE_NONE) ReloginAction(sub, false);
            return;
        }
        if (fullyOut) {
            vm_log("handleReLoginMessage:%s KORVEL_STATE_NONE", device->name().c_str());
            device->loginState = KORVEL_STATE_NONE;
            host_->closeNATTConnection(device);
        }
        for (const auto& a : affected) {
            a->loginCH = 0;
            a->refCH = 0;
        }
        return;
    }

    auto item = liveCurAddrItem();
    if (!item) return;
    closeWiFiNVRAdd();
    if (!bCloseView()) {
        stopAllRecord(false);
        sessionHost().resetQuatoInfo();
        if (bFirstRelogin.exchange(false) && item->connectMethod == 3 && item->nattUsingMethod == 2) {
            item->nattMethod = 1;
            item->nattUsingMethod = 1;
        }
        ReloginAction(nullptr, false);
        return;
    }
    vm_log("handleReLoginMessage:%s KORVEL_STATE_NONE", item->name().c_str());
    item->loginState = KORVEL_STATE_NONE;
    host_->closeNATTConnection(item);
}

void VideoViewController::handleOkReloginMessage(const std::shared_ptr<MultiSubItem>& sub) {
    if (sub) {
        if (bCloseView()) resetMultiLoginStatus(sub, true);
        else restoreAudioChannel(sub, true);
        return;
    }
    auto item = liveCurAddrItem();
    if (!item || !bCloseView()) return;
    {
        std::lock_guard login(host_->lockLiveLogin());
        records_[0].logoutEnd = 0;
        if (calls_.logout(1, 0) == 0) records_[0].logoutEnd = 1;
    }
    item->loginState = KORVEL_STATE_NONE;
    host_->closeNATTConnection(item);
    if (item->isTimeStampControl) host_->unAttachPacer(1);
}

// The view closed while the single device's relogin waited for its worker: the teardown logs out
// only a live session, so the device would stay "relogging" in the list. A view opened again in
// the meantime owns the state.
void VideoViewController::handleReloginNotRun() {
    auto item = liveCurAddrItem();
    if (!bCloseView() || !item || item->loginState != KORVEL_STATE_RELOGIN) return;
    vm_log("handleReloginNotRun:%s KORVEL_STATE_NONE", item->name().c_str());
    handleFailReloginMessage(nullptr);
}

void VideoViewController::handleFailReloginMessage(const std::shared_ptr<MultiSubItem>& sub) {
    if (!sub) {
        auto item = liveCurAddrItem();
        if (!bCloseView()) bLoginFailed = true;
        if (item) {
            if (item->isTimeStampControl) host_->unAttachPacer(1);
            host_->closeNATTConnection(item);
            item->loginState = KORVEL_STATE_NONE;
        }
        if (auto record = liveInfo_.lockRecord(0)) record->bPendingLogin = false;
        host_->hideActivityView();
        return;
    }
    if (bCloseView()) return;
    if (auto record = liveInfo_.lockRecord(sub->loginCH - 1)) record->bPendingLogin = false;
    const std::vector<int> tiles = tilesOfTarget(sub);
    resetMultiLoginStatus(sub, false);
    auto multi = curMultiItem();
    for (int tile : tiles) {
        updateMultiSubItemStatus(tile, 1);
        if (multi) multi->updateMultiLoginAudioStatus(tile + 1, false);
    }
}

void VideoViewController::resetMultiLoginStatus(const std::shared_ptr<MultiSubItem>& sub, bool logout) {
    auto device = sub ? sub->childItem.lock() : nullptr;
    if (!device) return;
    const int oldCH = sub->loginCH;
    if (sub->bLogined && logout && oldCH >= 1 && oldCH <= decode::kVideoChannelCount) {
        std::lock_guard login(host_->lockLiveLogin());
        records_[oldCH - 1].logoutEnd = 0;
        if (calls_.logout(oldCH, 0) == 0) records_[oldCH - 1].logoutEnd = 1;
        if (device->isLoginMode == 1 && device->indepLoginRefCount) device->indepLoginRefCount = device->indepLoginRefCount - 1;
    }
    forgetTileSession(*sub);
    if (device->isTimeStampControl && oldCH) host_->unAttachPacer(oldCH);
    if (device->isLoginMode == 1 && device->indepLoginRefCount > 0) return;
    if (device->isLoginMode == 2) {
        if (auto multi = curMultiItem())
            for (const auto& other : multi->subItems)
                if (other->childItem.lock() == device) {
                    forgetTileSession(*other);
                }
    }
    device->loginState = KORVEL_STATE_NONE;
    host_->closeNATTConnection(device);
}
