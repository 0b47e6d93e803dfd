// The tablet live view's side of its tiles: the tile registry by login channel, the tablet
// answers of the video area's questions, the tiles' login and relogin.
#include <algorithm>
#include <cstring>

#include "app/AddrItem.h"
#include "app/DeviceLogin.h"
#include "compat/Clock.h"
#include "kit/AlertController.h"
#include "kit/Localized.h"
#include "kit/RunLoop.h"
#include "live/view/MyPadVideoView.h"
#include "live/view/PadLiveWall.h"
#include "live/view/ReloginObj.h"
#include "live/view/ReloginRules.h"
#include "live/view/ReloginSeam.h"
#include "live/view/VideoViewController.h"

// Runs the tablet side of the live view: it builds the wall of tiles, answers questions from that
// wall, and drives login, relogin and logout for single tiles. Session events find their tile
// through its entry's login channel, which counts from 1, while the record arrays count from 0. A
// relogin rewrites the entry's login record, logs in and posts the outcome to the main thread,
// where the tile acts on it only if it still shows the same entry. Without a wall the queries
// return fixed defaults.
void VideoViewController::initPadView() {
    if (!padLiveWall_) padLiveWall_ = std::make_unique<PadLiveWall>(*this);
    if (padLiveWall_->isBuilt()) return;
    padLiveWall_->initPadView();
    // Published last, because padLiveWall() hands out the wall only once this pointer is set.
    // Storing it earlier would let a caller reach a wall whose initPadView() is still running.
    ownWall_.store(padLiveWall_.get());
}

// ownWall_ serves only as the ready sign here. The view keeps ownership, so callers must not
// delete the pointer.
PadLiveWall* VideoViewController::padLiveWall() const {
    return ownWall_.load() ? padLiveWall_.get() : nullptr;
}

void VideoViewController::viewDidLayoutSubviews() {
    if (PadLiveWall* w = padLiveWall()) w->viewDidLayoutSubviews();
}

// Accepts 1 up to and including kLiveInfoRecords. Anything else gives an empty reference, which
// callers have to test before use.
app::LiveCHRef VideoViewController::liveRecord(int loginCH) {
    if (loginCH < 1 || loginCH > app::kLiveInfoRecords) return {};
    return liveInfoRecord(loginCH);
}

bool VideoViewController::getTitleShowFlag() const {
    auto* w = wall();
    // Titles count as shown when there is no wall, unlike the other queries here, which fall back
    // to zero, false or null.
    return w ? w->getTitleShowFlag() : true;
}

int VideoViewController::getCurrLevel() const {
    auto* w = wall();
    return w ? w->getCurrLevel() : 0;
}

std::shared_ptr<decode::PadTileLink> VideoViewController::getSingleView() const {
    auto* w = wall();
    return w ? w->getSingleView() : nullptr;
}

bool VideoViewController::getRatioStatus() const {
    auto* w = wall();
    return w && w->getRatioStatus();
}

std::shared_ptr<decode::PadTileLink> VideoViewController::getAudioView() const {
    auto* w = wall();
    return w ? w->getAudioView() : nullptr;
}

void VideoViewController::setAudioView(std::shared_ptr<decode::PadTileLink> tile) {
    // A tile that is not a MyPadVideoView becomes null in the cast and reaches the wall as null.
    if (auto* w = wall()) w->setAudioView(std::dynamic_pointer_cast<MyPadVideoView>(tile));
}

// ---------------------------------------------------------------------------------- tile sessions

std::shared_ptr<MyPadVideoView> VideoViewController::getPadLoginView(int loginCH) const {
    auto* w = wall();
    if (!w || loginCH < 1) return nullptr;
    // The first tile whose entry has this login channel wins; empty slots and tiles without an
    // entry are passed over.
    for (const auto& tile : w->tiles()) {
        if (!tile) continue;
        auto item = tile->pCurItem();
        if (item && item->loginCH == loginCH) return tile;
    }
    return nullptr;
}

// False means the event was not taken here: the device is not a tablet, or the view is in RTSP
// playback mode. Otherwise the result is true even when no tile has the channel, and the event
// then goes no further than the logout mark.
bool VideoViewController::handOffPadEvent(int channel, int event, void* data) {
    if (!host_->isPad() || bRTSPPlaybackMode_) return false;
    // A waiting login learns that the channel's old session is gone, as on the phone.
    if (event == ZKV_CALLBACK_LOGIN_FAIL || event == ZKV_CALLBACK_LOGOUT) setLogoutEnd(channel - 1);
    if (auto tile = getPadLoginView(channel)) {
        tile->updateLiveStatus(event, data);
        // The tile's last reference is let go on the main thread.
        kit::RunLoop::main().post([tile = std::move(tile)] {});
    }
    return true;
}

void VideoViewController::startPadLoginThread(const std::shared_ptr<MyPadVideoView>& tile) {
    auto item = tile ? tile->pCurItem() : nullptr;
    if (!item) return;
    // The login reports success by leaving the result at 1.
    item->loginState = app::login::KORVEL_STATE_LOGIN;
    item->iNetworkRet = 1;
    // Started last, because setting the two fields after the start could overwrite a failure the
    // login had already reported.
    sessionHost().startPadLoginThread(tile);
}

void VideoViewController::reloginForPad(const std::shared_ptr<MyPadVideoView>& tile) {
    if (!tile) return;
    ReloginObj& relogin = reloginWorker();
    // Cleared before the start so that this relogin does not run with a value left from an earlier
    // use of the worker.
    relogin.bSingleLoginMode = false;
    relogin.startRelogin(tile);
}

int VideoViewController::liveLogout(int loginCH, int manualFree) {
    if (loginCH < 1 || loginCH > decode::kVideoChannelCount) return 0;
    std::lock_guard guard(host_->lockLiveLogin());
    // Cleared before the logout call: clearing it afterwards could wipe out an end that
    // handOffPadEvent() had already marked. Login channel 1 uses record 0, hence the range check
    // above.
    records_[loginCH - 1].logoutEnd = 0;
    return calls_.logout(loginCH, manualFree);
}

void VideoViewController::setLiveParameter(int loginCH, const std::vector<std::pair<std::string, std::string>>& kv) {
    liveview::sendParameters(calls_, loginCH, kv);
}

// Returns the delay that goes with the screens found open: 500 if analytics was open, whatever
// else was, 400 for any of the others, 0 for none. The flags are read before anything is closed.
// Without all, open analytics is closed alone, so with analytics and the system log both open,
// only analytics goes.
int VideoViewController::closePadTileScreens(bool all) {
    const bool others = bOpenAdvance_ || bOpenScenario_ || bOpenSystemLog_ || bOpenWiFiNVRAdd_;
    const int delay = bOpenIVS_ ? 500 : others ? 400 : 0;
    if (all) {
        if (bDropViewShow_) showDropMenu(false, false);
        removeSecondPanel(false);
    }
    // The analytics screen goes first; the others with it only when all are asked for.
    const bool analytics = bOpenIVS_;
    closeIVS();
    if (all || !analytics) {
        closeAdvance();
        closeScenario();
        closeSystemLog();
        closeWiFiNVRAdd();
    }
    return delay;
}

void VideoViewController::presentPadAlert(const std::string& title, const std::string& message) {
    auto alert = std::make_shared<kit::AlertController>(title, message);
    alert->addAction(kit::AlertAction::create(kit::localized("strOK"), kit::AlertAction::Style::Default,
                                              [](kit::AlertAction&) {}));
    host_->presentAlert(alert);
}

void VideoViewController::writePadEntry(const std::shared_ptr<AddrItem>& item, int mode) {
    sessionHost().writeAddrItremDB(item, mode);
}

void VideoViewController::removeDeletedPadEntry(const std::shared_ptr<AddrItem>& item) {
    sessionHost().removeDeletedEntry(item);
}

// The relogin of a tile: its entry's record rebuilt for the tile's layout (its channels, or the
// live view's cut-mode list above 16 channels), then the common Live_Login and handshake wait.
// The outcome goes to the tile on the main thread.
void VideoViewController::reloginPadOne(const std::weak_ptr<MyPadVideoView>& weakTile, const std::atomic<bool>& stop) {
    auto tile = weakTile.lock();
    if (!tile) return;
    // Declared after tile, so its destructor runs while tile still exists and moves the reference
    // into the post. This covers the early return below as well as the normal end.
    struct ReleaseOnMain {
        std::shared_ptr<MyPadVideoView>& tile;
        ~ReleaseOnMain() { kit::RunLoop::main().post([t = std::move(tile)] {}); }
    } release{tile};
    auto item = tile->pCurItem();
    std::shared_ptr<live_login_info> info = item ? item->pLoginStruct() : nullptr;
    if (!info) return;
    const int channelKey = item->loginCH;
    info->channel = 1;
    info->input_socket = -1;
    info->audio_code = liveview::reloginAudioCode(item->avOption == 3, item->supportAudioMute == 1);

    // Stays 0 when there is no record for the channel; the stream path is then composed with 1
    // instead.
    int current = 0;
    if (auto record = liveRecord(channelKey)) current = record->curChannel;
    const liveview::StreamPathEntry pathEntry{item->webServerID, item->supportProfile == 1, item->profileIndex,
                                              item->resIndependent == 1, item->resolution, item->audioActiveCH};
    const std::string path =
        liveview::reloginStreamPath(pathEntry, false, info->audio_code, std::max(1, current), info->login_path);
    // The path is a string of its own, so login_path can be overwritten although it was an input.
    // One byte is kept for the terminator, and a longer path is cut.
    const size_t n = std::min(path.size(), sizeof info->login_path - 1);
    std::memcpy(info->login_path, path.data(), n);
    info->login_path[n] = '\0';

    if (item->isLoginMode == 2 && item->videoSupportCH > 1) {
        // One bit per recording slot: slots 0 and 3 give 1 + 8 = 9. The 64-bit one is needed for
        // slots beyond 31.
        uint64_t recorded = 0;
        const decode::_tagVIDEOCHANNELS* records = tile->channelRecords();
        for (int i = 0; i < decode::kVideoChannelCount; ++i)
            if (records[i].record == 1) recorded |= 1ull << i;
        const int tiles = tile->displayMode;
        auto setList = [&](const std::string& list) {
            const size_t len = std::min(list.size(), sizeof info->video_ch_text - 1);
            std::memcpy(info->video_ch_text, list.data(), len);
            info->video_ch_text[len] = '\0';
        };
        // In a split layout up to 16 channels travel as a bit mask and more as a text list; both
        // are composed from the recording channels as well as the shown ones.
        if (tiles == 2 || tiles == 4 || tiles == 6 || tiles == 9 || tiles == 12 || tiles == 16) {
            if (item->videoSupportCH <= 16)
                info->channel_mask = liveview::tileSplitChannelMask(tiles, item->videoSupportCH,
                                                                    tile->getDisplayCHMask(), tile->recordCHMask);
            else
                setList(liveview::composeCutModeChannels(cutModeToString(displayCHMask()), recorded));
        } else {
            // Replaces the channel 1 set at the start. The list below still takes current, not
            // this value, which is 0 for the NVR server id.
            info->channel = item->webServerID == liveview::kNvrServerId ? 0 : current;
            if (item->videoSupportCH > 16) setList(liveview::composeSingleModeChannels(recorded, current));
            else if (recorded) info->channel_mask = liveview::singleChannelMask(uint32_t(recorded), info->channel);
        }
    }
    sessionHost().closeNATTDirect(item);
    // The pause falls between closing the direct connection and the new login, and only for
    // connect method 3.
    if (item->connectMethod == 3) compat::sleepMs(500);

    // The channel is passed both ways, as the login number and as the index from 0: 5 goes with 4.
    const bool success = reloginLogin(item, *info, channelKey, channelKey - 1, false, stop);
    std::weak_ptr<MyPadVideoView> target = tile;
    std::weak_ptr<AddrItem> entry = item;
    kit::RunLoop::main().post([target, entry, success] {
        // The pCurItem() null test matters: an emptied tile and an expired entry would both be
        // null and compare equal.
        auto t = target.lock();
        // A tile that has taken another entry since is not this relogin's any more.
        if (!t || !t->pCurItem() || t->pCurItem() != entry.lock()) return;
        if (success) t->handleOkRelogin();
        else t->handleReloginFail();
    });
}
