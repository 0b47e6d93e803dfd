// The login's completion on the main thread: saves what the login learned, turns the entry's
// login state into logged-in or back to idle, tells the live view, the tile or the multi-device
// view how it went, shows the failure, starts tracking a busy device and closes an unused
// tunnel; the last login of a multi-device view writes the view's channels back.
#include <cstring>

#include "app/AddrItem.h"
#include "app/DeviceLogin.h"
#include "app/DeviceLoginView.h"
#include "app/DeviceSession.h"
#include "app/ErrorTexts.h"
#include "app/FirmwareUpgrade.h"
#include "app/LoginReplies.h"
#include "app/LiveViewSeam.h"
#include "app/MultiItem.h"
#include "compat/Log.h"
#include "compat/helpers.h"
#include "decode/view/VideoChannels.h"
#include "device/CGIReplyRecords.h"
#include "live/client/time_stream_controller.h"

using namespace app::login;

namespace {

// Gates the steps meant for a recorder's channels: the channel command after a login and the
// tablet's push live view. userLevelID 3 is shut out even on a recorder.
bool isRecorderAboveGuest(const AddrItem& e) { return e.isDVRServer == 1 && e.userLevelID != 3; }

// loginState 1 or 7 (a relogin, here KORVEL_STATE_RELOGIN) back to idle.
void leaveLoggingIn(AddrItem& e) {
    // Only the two in-progress states are reset. An entry that is connected or playing keeps its
    // state, so a failed extra login does not mark a running one as idle.
    const uint8_t state = e.loginState;
    if (state == KORVEL_STATE_LOGIN || state == KORVEL_STATE_RELOGIN) e.loginState = KORVEL_STATE_NONE;
}

}  // namespace

// Clears the busy marks, saves what changed, then branches on iNetworkRet, where 1 is success and
// any other value a failure. A SubItem login reaches finishMultiCount exactly once on every path,
// with or without an entry; a path that skipped it would keep the count above zero and the view's
// channels unwritten.
void DeviceLogin::finishLoginThread(const LoginArg& arg) {
    host_->setIsNetworkBusy(false);
    AddrItemPtr entry = entryOf(arg);
    if (arg.kind == LoginArg::Kind::Single) bLoginThreadRun = false;
    if (!entry) {
        if (arg.kind == LoginArg::Kind::SubItem) finishMultiCount();
        return;
    }
    AddrItem& e = *entry;
    if (arg.kind == LoginArg::Kind::SubItem) e.bLoginThreadRun = false;
    // Must stay above the save: it moves streamPath from 3 to 2 after a successful tile or
    // playback login and sets bLoginUpdateDB, so the block below stores the new path in the same
    // pass.
    if ((arg.kind == LoginArg::Kind::Tile || arg.kind == LoginArg::Kind::RTSPPlayback) &&
        e.webServerID == kWebServerIdLite && e.iNetworkRet == 1 && e.streamPath == 3) {
        e.streamPath = 2;
        e.bLoginUpdateDB = 1;
    }
    // When isLaunchFromOther is true the flag stays set, so a later finish of the same entry can
    // still save.
    if (e.bLoginUpdateDB && !host_->isLaunchFromOther()) {
        e.bLoginUpdateDB = 0;
        host_->saveLoginCGIDB(entry);
    }
    // exchange returns the old value, so only the finish that finds the flag false asks for the
    // album. Failed logins count too.
    if (!bCreateAlbum.exchange(true)) host_->createAlbum("Vistamoor");
    // Taken before either finisher runs, because both change loginState first and still need to
    // know whether this was a first login or a relogin.
    const int startState = e.loginState;

    if (e.iNetworkRet == 1) finishSuccess(arg, entry, startState);
    else finishFailure(arg, entry, startState);
}

void DeviceLogin::finishSuccess(const LoginArg& arg, const AddrItemPtr& entry, int startState) {
    AddrItem& e = *entry;
    auto view = liveView();
    vm_log("finishLoginThread OK: name=%s", e.name().c_str());
    if (arg.kind == LoginArg::Kind::SubItem) {
        // The view can close while the login is still running. The login then has to be undone
        // instead of shown.
        if (view->bCloseView()) finishSubItemClosed(arg, entry);
        else finishSubItemOpen(arg, entry);
        host_->setIsPushNotifyLogin(false);
        finishMultiCount();
        return;
    }
    const bool playback = arg.kind == LoginArg::Kind::RTSPPlayback;
    if (!playback && !host_->isLaunchFromOther()) {
        auto stored = host_->loginUUID();
        if (!stored || *stored != e.uuid()) host_->setLoginUUID(e.uuid());
    }
    if (!view->bCloseView()) {
        // On a tablet outside playback mode, a login that ends in root play mode or for a deleted
        // entry is dropped: the tile logs out and the entry is not moved to connected.
        if (host_->isPadModel() && !view->bRTSPPlaybackMode() &&
            (host_->rootPlayMode() || e.deleteFlag == 1)) {
            if (arg.tile) arg.tile->doLogoutAction();
            host_->setIsPushNotifyLogin(false);
            return;
        }
        // Idle, relogin and playing are kept, and any other state becomes connected. A relogin is
        // therefore still marked as such when handleOkReloginMessage is called below.
        const uint8_t state = e.loginState;
        if (state != KORVEL_STATE_NONE && state != KORVEL_STATE_RELOGIN && state != KORVEL_STATE_PLAYING) e.loginState = KORVEL_STATE_CONNECTED;
        // The refresh needs the flag to be set already; otherwise this success only sets it.
        // finishFailure clears it again after reloading the table.
        if (!playback) {
            if (bNeedReloadTable) host_->refreshPullManagerDisplay(0);
            bNeedReloadTable = true;
        }
        if (startState == KORVEL_STATE_LOGIN) {
            if (view->curAddrItem() && !playback) {
                view->createTimer(1);
                if (isRecorderAboveGuest(e)) {
                    // Channels count from 1 here and 0 means none. A push channel wins over a
                    // launch channel, and the command takes a zero-based number: push channel 5 is
                    // sent as 4.
                    int channel = 0;
                    if (host_->isPushNotifyLogin() && host_->pushNotifyChannel() > 0) channel = host_->pushNotifyChannel();
                    else if (host_->isLaunchFromOther() && host_->launchChannel() >= 1) channel = host_->launchChannel();
                    if (channel > 0) view->sendDeviceCommand(2, channel - 1, 0, false, false, false);
                }
            } else if (!view->curAddrItem() && arg.tile && server_is_jpeg_stream(e.webServerID)) {
                arg.tile->handleLoginOK();
            }
        } else if (startState == KORVEL_STATE_RELOGIN) {
            view->handleOkReloginMessage(nullptr);
        } else if (host_->isPadModel() && arg.tile) {
            // pushCH works once: it is reset even when the user level does not allow the push live
            // view, so a later login does not act on it again.
            if (arg.tile->pushCH()) {
                if (isRecorderAboveGuest(e)) host_->handlePushLive(entry);
                arg.tile->setPushCH(0);
            }
            if (arg.tile->bRecoverVideoViewAlpha()) {
                // The lambda keeps its own copy of the tile because it runs 1.5 seconds later,
                // when arg may be gone.
                auto tile = arg.tile;
                host_->runAfter(std::chrono::milliseconds(1500), [tile] { tile->recoverAlpha(); });
            }
        }
        e.bLoginActionEnd = true;
    }
    // Cleared only here on this path, because the channel choice above still reads it.
    host_->setIsPushNotifyLogin(false);
}

// Logs one channel of a closed multi view out (the caller detaches it from the pacer).
void DeviceLogin::logoutSubItem(MultiSubItem& sub) {
    // loginCH counts from 1, so channel 1 uses slot 0. A channel outside the table has no slot but
    // is still logged out. logoutEnd stays 0 unless Live_Logout answers 0, while bLogined is
    // cleared either way. loginCH is left for the caller, which still needs it.
    const int channel = sub.loginCH;
    {
        std::lock_guard guard(lockLiveLogin);
        auto* slot = channel >= 1 && channel <= decode::kVideoChannelCount ? &decode::g_video_ctl[channel - 1] : nullptr;
        if (slot) slot->logoutEnd = 0;
        if (Live_Logout(channel, 0) == 0 && slot) slot->logoutEnd = 1;
    }
    sub.bLogined = false;
}

// Undoes a login that succeeded after the multi view closed. In isLoginMode 2 one logout serves
// all items of the entry; in mode 1 items hold separate logins, counted in indepLoginRefCount, and
// the entry goes idle only when that count is 0.
void DeviceLogin::finishSubItemClosed(const LoginArg& arg, const AddrItemPtr& entry) {
    AddrItem& e = *entry;
    auto& sub = *arg.subItem;
    if (!sub.bLogined) return;
    auto view = liveView();
    auto* pacer = host_->pTimeStampCtrl();
    auto detach = [&](MultiSubItem& s) {
        // The pacer is told the channel, so this must come before loginCH is zeroed.
        if (pacer && e.isTimeStampControl) pacer->unAttach(s.loginCH);
        s.loginCH = 0;
        s.refCH = 0;
        s.bLogined = false;
    };
    logoutSubItem(sub);
    auto multi = view->curMultiItem();
    if (e.isLoginMode == 2) {
        if (multi) {
            for (const auto& other : multi->subItems) {
                if (other->childItem.lock() != entry) continue;
                other->loginCH = 0;
                other->refCH = 0;
                other->bLogined = false;
            }
        }
    } else if (e.isLoginMode == 1) {
        if (e.indepLoginRefCount > 0) --e.indepLoginRefCount;
        if (multi) {
            for (const auto& other : multi->subItems) {
                if (other.get() == &sub || other->childItem.lock() != entry) continue;
                // Skips items without a login and those on the channel just logged out. The
                // comparison needs sub.loginCH, which is why sub itself is detached only after the
                // loop.
                if (!other->bLogined || other->loginCH == sub.loginCH) continue;
                logoutSubItem(*other);
                detach(*other);
                if (e.indepLoginRefCount > 0) --e.indepLoginRefCount;
            }
        }
    }
    detach(sub);
    // With a count of 3 and two other items on their own channels, the count runs 2, 1, 0 and the
    // tunnel closes. With a count of 4 one login remains, so state and tunnel are kept.
    if (e.isLoginMode == 1 && e.indepLoginRefCount != 0) return;
    e.loginState = KORVEL_STATE_NONE;
    session_.closeNATTAlwaysThread(entry);
}

void DeviceLogin::finishSubItemOpen(const LoginArg& arg, const AddrItemPtr& entry) {
    AddrItem& e = *entry;
    auto& sub = *arg.subItem;
    auto view = liveView();
    const uint8_t state = e.loginState;
    if (state != KORVEL_STATE_NONE && state != KORVEL_STATE_RELOGIN && state != KORVEL_STATE_PLAYING) e.loginState = KORVEL_STATE_CONNECTED;
    auto multi = view->curMultiItem();
    if (!multi) return;
    const auto titles = e.pDVRCamera();
    for (size_t i = 0; i < multi->subItems.size(); ++i) {
        const auto& shown = multi->subItems[i];
        // One entry may fill several positions, so every item showing it is updated, not just the
        // one that logged in.
        if (shown->childItem.lock() != entry) continue;
        const int position = static_cast<int>(i);
        // Status positions count from 0 and panel buttons from 1: the item at index 2 has status 2
        // and button 3. Status 1 is also what a failed login sets.
        if (e.isLoginMode == 1 && shown->refCH == 0) view->updateMultiSubItemStatus(position, 1);
        else view->updateCHPanelButtonEnable(position + 1, true);
        if (multi->bTitle == 1) {
            const int channel = shown->subCH;
            std::string title;
            if (e.isDVRServer == 1) {
                std::string channelTitle;
                // Channel 1 is row 0, and the range check keeps the index inside the table.
                // strnlen bounds the read in case a title fills its array without a terminator.
                if (e.userLevelID != 3 && titles && channel >= 1 && channel <= app::kDVRCameraRows)
                    channelTitle = std::string((*titles)[channel - 1].title,
                                               strnlen((*titles)[channel - 1].title, sizeof((*titles)[0].title)));
                // For an entry named Shop, channel 3 gives Shop-CH3 without a stored title and
                // Shop-Door when the title is Door.
                title = channelTitle.empty() ? e.name() + "-CH" + std::to_string(channel) : e.name() + "-" + channelTitle;
            } else {
                title = e.name();
            }
            view->updateMultiSubItemTitle(position, title);
        }
    }
    if (multi->subItems.size() == 1) {
        view->updateSingleModeStatus();
        if (e.webServerID == kWebServerIdLite && !e.bPermitRecord) view->disableKorvelLiteRecord();
    } else if (multi->bAllSameDevice) {
        auto first = multi->subItems.front()->childItem.lock();
        if (first && first->bFrameCtrlFlag == 1) {
            view->updatePTZButtonPosition();
            view->updateLivePanelButtonEnable(11, true);
        }
    }
    // In isLoginMode 2 the items share the entry's login, so audio switched on in any of them
    // enables the button. This step never disables it.
    bool audio = sub.bAudioOn || e.supportAudioMute == 1;
    if (!audio && e.isLoginMode == 2) {
        for (const auto& other : multi->subItems)
            if (other->childItem.lock() == entry && other->bAudioOn) audio = true;
    }
    if (audio) view->updateLivePanelButtonEnable(9, true);
    e.bLoginActionEnd = true;
}

// Playback ends quietly, a SubItem only marks its positions, and a failed single relogin is left
// to the view. The remaining cases go on to the reaction chosen from the code.
void DeviceLogin::finishFailure(const LoginArg& arg, const AddrItemPtr& entry, int startState) {
    AddrItem& e = *entry;
    auto view = liveView();
    const int code = e.iNetworkRet;
    if (arg.kind == LoginArg::Kind::RTSPPlayback) {
        leaveLoggingIn(e);
        e.cgiAction = 0;
        e.setPLoginStruct(nullptr);
        return;
    }
    vm_log_error("finishLoginThread Fail: name=%s", e.name().c_str());
    const bool single = arg.kind == LoginArg::Kind::Single;
    if (single) {
        setLiveUUID({});
        if (!view->bCloseView()) {
            // A view that has not appeared yet is not popped; it is marked to close by itself
            // instead.
            if (view->bViewAppear()) host_->popLiveView();
            else view->setBAutoClose(true);
        }
        e.loginCH = 0;
    }
    // Read now because connectMethod may be reset to 0 further down. It is turned off again where
    // upgrade tracking takes the entry over, so that the tunnel stays open.
    bool closeTunnel = e.connectMethod == 3;
    leaveLoggingIn(e);
    e.cgiAction = 0;
    e.setPLoginStruct(nullptr);
    if (code == -64) host_->resetItemPushValue(entry);

    if (arg.kind == LoginArg::Kind::SubItem) {
        auto multi = view->curMultiItem();
        if (!view->bCloseView() && multi) {
            for (size_t i = 0; i < multi->subItems.size(); ++i)
                if (multi->subItems[i]->childItem.lock() == entry)
                    view->updateMultiSubItemStatus(static_cast<int>(i), 1);
        }
        if (closeTunnel) session_.closeNATTAlwaysThread(entry);
        finishMultiCount();
        return;
    }

    if (single) host_->hideActivityView();
    if (startState == KORVEL_STATE_RELOGIN) {
        if (single) {
            view->handleFailReloginMessage(nullptr);
            if (closeTunnel) session_.closeNATTAlwaysThread(entry);
            return;
        }
    }
    host_->deselectSelectedRow();
    host_->setIsPushNotifyLogin(false);
    if (bNeedReloadTable) {
        host_->reloadTable();
        bNeedReloadTable = false;
        host_->refreshPullManagerDisplay(0);
    }
    if (resetsConnectMethod(code)) e.connectMethod = 0;

    const auto record = e.pUpGradeFW();
    switch (failureReaction(code, e.bCancelLogin, host_->isLaunchFromOther(), record != nullptr)) {
    case FailureReaction::StartUpgrade:
        if (e.deleteFlag != 1) {
            // record is used without a check, so failureReaction must choose StartUpgrade only
            // when told that a record exists.
            e.isUpgradeFW = 1;
            record->iUpgradeMode = e.fwUpgrding ? 31 : 30;
            if (firmware_) firmware_->startAutoUpgradeFWThread(entry);
            view->closeLiveView(false);
            closeTunnel = false;
        }
        break;
    case FailureReaction::MemoryWarning: host_->handleMemoryWarning(); break;
    case FailureReaction::Silent: break;
    case FailureReaction::UnsupportedAlert:
        bAlertShow = true;
        host_->presentAlert(e.name(), app::errTOString(code, &e),
                            {{host_->strView(), false, [this] { host_->handleAlertClick(100, false); }},
                             {host_->strCancel(), true, [this] { host_->handleAlertClick(100, true); }}});
        break;
    case FailureReaction::Alert: {
        if (e.deleteFlag != 1) {
            auto tracked = record;
            auto mode = trackingModeForFailure(code, tracked && tracked->pHDDInfo);
            // A missing record is created for every tracked code except -61. With -61 and no
            // record, the memory warning runs and nothing is tracked.
            if (mode && code != -61 && !tracked) tracked = app::newUpGradeFWRecord();
            if (mode && tracked) {
                tracked->iUpgradeMode = *mode;
                e.setPUpGradeFW(tracked);
                e.isUpgradeFW = 1;
                if (firmware_) firmware_->startAutoUpgradeFWThread(entry);
                closeTunnel = false;
            } else if (mode && !tracked) {
                host_->handleMemoryWarning();
            }
        }
        // Both values are fixed when the alert is shown, while isLiveViewTop is asked when the
        // button is pressed, as the top screen may have changed by then.
        const bool pad = host_->isPadModel();
        const bool permitted = e.permissionStatus == 0;
        host_->presentAlert(e.name(), app::errTOString(code, &e),
                            {{host_->strOK(), false, [this, pad, permitted] {
                                  if (!pad && permitted && host_->isLiveViewTop()) host_->popLiveView();
                              }}});
        break;
    }
    }
    if (arg.kind == LoginArg::Kind::Tile && arg.tile) {
        arg.tile->handleLoginFail();
        if (!closeTunnel) return;
    }
    if (closeTunnel) session_.closeNATTAlwaysThread(entry);
}

// Step 12: the last login thread of a multi view writes its channels and audio choice back.
void DeviceLogin::finishMultiCount() {
    auto view = liveView();
    // Each finished login takes one off: of three, the first two leave 2 and 1 and return here,
    // and the third reaches 0 and may write.
    if (liveview::addMultiLoginThreadCount(view.get(), -1) != 0) return;
    auto multi = view->curMultiItem();
    if (!multi || !multi->bUpdateDB) return;
    if (multi->subItems.empty())
        host_->execSQL("UPDATE ADDRESSMULTI SET FIELD_ITEMID='' WHERE FIELD_UUID=?", {multi->uuid}, true);
    else
        host_->execSQL("UPDATE ADDRESSMULTI SET FIELD_ITEMID=? WHERE FIELD_UUID=?", {multiItemIDText(*multi), multi->uuid},
                       true);
    multi->bUpdateDB = false;
}
