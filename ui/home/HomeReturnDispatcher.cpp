// The return dispatcher: what the home screen does when it is shown again after another screen
// (viewWillAppearManual), the start-up checks of its first appearance, the follow-up of a
// tapped notification, and the deferred work once it is on view (viewDidAppearManual).
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "app/FileUtilities.h"
#include "app/VistamoorAppDelegate.h"
#include "compat/Log.h"
#include "compat/helpers.h"
#include "decode/decoder_lib.h"
#include "decode/view/VideoChannels.h"
#include "device/CGIReplyRecords.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "live/view/BKController.h"
#include "live/view/PadSeams.h"
#include "live/view/VideoViewController.h"
#include "ui/home/AddressbookViewController.h"
#include "ui/home/HomeBars.h"

namespace {

std::string textOf(const std::optional<std::string>& s) { return s.value_or(std::string()); }

}  // namespace

// The entry a screen of `state` worked on.
std::shared_ptr<AddrItem> AddressbookViewController::returnedEntry(int32_t state) const {
    // The event list works on its own entry, curProcessItem, while live view, clip playback and
    // the push log work on the current login entry. Other states have no entry, so callers get
    // null and must test it before using the result.
    switch (state) {
    case home::kStateEventList:
        return curProcessItem;
    case home::kStateLive:
    case home::kStateClipPlayback:
    case home::kStatePlaybackFromLive:
    case home::kStateDownloadOptions:
    case home::kStatePushLog:
        return curLoginItem();
    default:
        return nullptr;
    }
}

// Copies the current state into a ReturnInput, lets home::returnStep decide, and has
// runReturnEffects carry the decision out. Start-up checks and a waiting notification login
// follow, in that order, unless an earlier stage ends the appearance. Work that must wait until
// the screen is on view is not done here: it is left in iViewDidAction, with its entry in
// viewDidItem or as the current login entry, and viewDidAppearManual performs it.
void AddressbookViewController::viewWillAppearManual() {
    if (bOpenMail) return;
    curPlayItem.reset();
    vm_log("AddressbookViewController viewWillAppear, iViewState=%d, iViewNextState=%d, isPushNotifyOpen=%d",
           iViewState(), iViewNextState.load(), int(delegate_.isPushNotifyOpen.load()));
    if (auto* nav = navigationController()) {
        nav->setNavigationBarHidden(false, false);
        // The screen that was on top may have left the bar in its own look.
        homebars::applyTopBarLook(nav->navigationBar(), delegate_.appCustom ? *delegate_.appCustom : AppCustomInfo{});
    }
    // Cleared before anything is decided, so an action from an earlier appearance cannot run
    // again. The steps below may set a new one.
    iViewDidAction = home::kDidNone;

    // State and entry are taken before the effects run, because runReturnEffects resets
    // curProcessItem. The local shared pointer keeps the entry alive even if an effect removes it
    // from the list, and pendingNotificationLogin still compares against it at the end.
    const int32_t state = iViewState();
    const std::shared_ptr<AddrItem> entry = returnedEntry(state);
    home::ReturnInput in;
    in.viewState = state;
    in.nextState = iViewNextState;
    // A state without an entry counts as not deleted.
    in.entryDeleted = entry && entry->deleteFlag == 1;
    in.startedByOther = delegate_.isLaunchFromOther;
    in.privacyPolicyShown = delegate_.appSettings && delegate_.appSettings->privatepolicyShowed;
    in.multiView = state == home::kStateLive && liveMultiView_;
    in.pushContinue = bPushContinue;
    const home::ReturnStep step = home::returnStep(in);
    runReturnEffects(step, state, entry);
    // An action named by the step replaces one that an effect may have set. With kDidNone in the
    // step, the effect's choice stands.
    if (step.didAction != home::kDidNone) {
        iViewDidAction = step.didAction;
        if (!viewDidItem.lock()) viewDidItem = entry;
    }
    // An early return takes its state from the step and skips the start-up checks, the
    // notification login and the closing resets, so bPushContinue keeps its value. iViewNextState
    // and isPushNotifyProcess are reset here only on the way back to the launching application.
    if (step.returnEarly) {
        setIViewState(step.stateAfter);
        if (step.effects & home::kFxBackToLauncher) {
            iViewNextState = home::kNextNone;
            delegate_.isPushNotifyProcess = false;
            vm_log("AddressbookViewController: back to the launching application");
        }
        return;
    }
    // Only an appearance that was already in the list state runs the start-up checks. When they
    // answer true, the resets below are skipped as well.
    if (state == home::kStateList && startupChecks()) return;

    // Cleared only now, since returnStep had to see the old value through in.pushContinue.
    bPushContinue = false;
    if (pendingNotificationLogin(state, entry)) return;

    setIViewState(home::kStateList);
    iViewNextState = home::kNextNone;
    delegate_.isPushNotifyProcess = false;
}

void AddressbookViewController::closeChannelDecoders() {
    for (int i = 0; i < decode::kVideoChannelCount; ++i) {
        decode::_tagVIDEOCHANNELS& r = decode::g_video_ctl[i];
        // The exchange reads the slot and marks the channel as empty in one step, so a slot is
        // released once. If a channel holds slot 3, the first caller gets 3 and a second one gets
        // -1 and moves on.
        const int32_t slot = r.decSlot.exchange(-1);
        if (slot < 0) continue;
        // The decoder is shut down before its slot goes back to the pool. In the other order the
        // pool could hand out a slot whose decoder is still open.
        Decoder_UnInit(slot);
        slotPools.freeSlot(true, slot);
        decode::freeRawBuffers(r);
        // The sizes and flags go back to zero with the raw buffers, so the channel no longer
        // describes a picture whose memory was released.
        r.imageWidth = r.imageHeight = r.decImageWidth = r.decImageHeight = 0;
        r.bufferReady = 0;
        r.bufferReset = r.status = 0;
    }
}

// Each bit of step.effects switches on one block, and the blocks run in the order written here,
// whatever the step was. That order matters: data is saved before the object holding it is
// released, and an entry's database write and tunnel closing come before its removal. Blocks that
// need an entry test it, because many states have none.
void AddressbookViewController::runReturnEffects(const home::ReturnStep& step, int32_t state,
                                                 const std::shared_ptr<AddrItem>& entry) {
    const uint32_t fx = step.effects;
    using namespace home;
    if (fx & kFxCloseDecoders) closeChannelDecoders();
    if (fx & kFxHideBusy) removeActivityView();
    // Must stay ahead of the live branch below, which resets liveMultiItem_. The row is written
    // only if the channel list changed and the database is open, and bUpdateDB is cleared only
    // after the write was issued.
    if (fx & kFxSaveMultiChannels) {
        if (auto view = liveMultiItem_; view && view->bUpdateDB && delegate_.isDBOpened()) {
            delegate_.execSQL("UPDATE ADDRESSMULTI SET FIELD_ITEMID=? WHERE FIELD_UUID=?",
                              {app::multiChannelList(*view), view->uuid}, true);
            view->bUpdateDB = false;
        }
    }
    if (state == kStateLive) {
        // The live view itself stays: the login made it once and opens every later visit in it.
        std::lock_guard guard(liveLock_);
        liveMultiItem_.reset();
        liveMultiView_ = false;
    }
    if ((fx & kFxCloseLiveTunnel) && entry) {
        // An entry whose isUpgradeFW is 1 keeps its tunnel. Its loginCH is reset either way.
        if (entry->isUpgradeFW != 1) session_->closeNATTConnection(entry);
        entry->loginCH = 0;
    }
    if ((fx & kFxSaveLoginEntry) && entry && !delegate_.isLaunchFromOther && bLoginUpdateDB &&
        entry->deleteFlag != 1 && delegate_.isDBOpened()) {
        // The time is stamped before the write so that the stored row carries it. A deleted entry,
        // or a login started by another application, does not get here.
        entry->modifyTime = uint32_t(current_utc_time());
        store_->writeAddrItremDB(*entry, 4);
        // What the login learnt of an account entry goes to the account too.
        if (entry->deviceKind != 0 && entry->deviceKind != 3) syncUpdateToServer(0, 0);
    }
    // Back from a playback screen: the tablet's live view takes its zone again.
    if (state == kStateEventList || state == kStateClipPlayback || state == kStatePlaybackFromLive ||
        state == kStatePushLog || state == kStateDownloadOptions)
        leavePadPlayMode();
    if (fx & kFxReleaseEditor) editController.reset();
    if (fx & kFxEditFinish) handleEditAddrItemFinish();
    // This bit spares an entry that has cloudPBTConnecting set; the kFxCloseTunnelAlways bit below
    // closes the tunnel regardless.
    if ((fx & kFxCloseTunnel) && entry && entry->cloudPBTConnecting == 0) session_->closeNATTConnection(entry);
    if ((fx & kFxCloseTunnelAlways) && entry) session_->closeNATTConnection(entry);
    if (fx & (kFxReleasePlayFile)) store_->releasePlayFileItem();
    if (fx & kFxRemoveTempBackup) removeFilesAtPath(delegate_.appBackupTempPath, false);
    if (fx & kFxClearSelection) deselectSelectedRow();
    if (fx & kFxResetViewStatus) ResetViewStatus(false);
    // The two removal bits differ only in the last argument. The caller's shared pointer keeps the
    // entry valid for the tests that follow.
    if ((fx & kFxRemoveDeleted) && entry) removeAddrItem(entry, true, true);
    if ((fx & kFxRemoveDeletedQuiet) && entry) removeAddrItem(entry, true, false);
    if ((fx & kFxUnsupportedFormatAlert) && entry && entry->webServerID == 0xFFFD && iNetworkRet == -103) {
        // Overwriting the -103 keeps the same failure from raising the alert again on the next
        // return.
        iNetworkRet = 1;
        showSimpleAlert("", kit::localized("It does not support this format"));
    }
    if ((fx & kFxReloadIfPending) && bNeedReloadTable) {
        reloadTable();
        bNeedReloadTable = false;
    }
    if (fx & kFxReloadTable) reloadTable();
    if (fx & kFxEmptyExportList) exportList_.clear();
    if (state == kStateEventList || state == kStateClipPlayback || state == kStatePlaybackFromLive ||
        state == kStatePushLog || state == kStateDownloadOptions || state == kStateTimeline)
        bDLPlayback = false;
    if (state == kStateEventList) {
        curProcessItem.reset();
        eventListController.reset();
    }
    if (state == kStatePushLog) pushLogController.reset();
    if (fx & kFxCancelExport) cancelExport();
    if (fx & kFxPlayAction) playAction();
    if (fx & kFxApplySettings) {
        applySettingsPage();
        // The alert sound changed on the page: the devices' push registrations follow it.
        if (bUpdateAllPushNotify && delegate_.tokenLen > 0) {
            // Cleared only when a push token exists. Without one the flag stays set, and a later
            // return that applies the settings tries again.
            bUpdateAllPushNotify = false;
            updateServerPushNotify();
        }
    }
    // viewDidItem is a weak reference and does not keep the entry alive. When this state has no
    // entry, the earlier value is left alone.
    if (step.didAction != kDidNone && entry) viewDidItem = entry;
}

// Answers true when the appearance ends here (an entry named by the notification was found).
bool AddressbookViewController::startupChecks() {
    home::StartupInput in;
    AppSettingContent* settings = delegate_.appSettings.get();
    in.firstAppear = bFirstAppear;
    in.padHandlePrivacy = bIPadHandlePrivacy;
    in.launchForOpenFile = delegate_.isLaunchForOpenFile;
    in.launchFromOther = delegate_.isLaunchFromOther;
    // Missing settings count as both texts already shown, with start-up action 0 and no automatic
    // login.
    in.agreementShowed = !settings || settings->agreementShowed;
    in.privacyPolicyShowed = !settings || settings->privatepolicyShowed;
    in.startupAction = settings ? settings->startupAction : 0;
    in.openedFromNotification = delegate_.appNotification && delegate_.isPushNotifyOpen;
    in.isPad = isPad();
    in.autoLogin = settings && settings->autoLogin;
    const home::StartupStep step = home::startupStep(in);
    if (step.kind == home::StartupStep::Skip) return false;
    // Set before the switch so that it also holds when notificationStartup ends the appearance. A
    // Skip has already returned and leaves the flag as it was.
    bFirstAppear = true;
    if (step.clearPadPrivacy) bIPadHandlePrivacy = false;
    switch (step.kind) {
    case home::StartupStep::LaunchFromOther:
        // The login entry is built from the launch data and is not added to store_->list here;
        // launchLoginItem and the current login refer to it. Without launch data no follow-up
        // action is set.
        if (delegate_.launchInfo) {
            auto item = std::make_shared<AddrItem>();
            item->setUuid(GetUUID());
            item->setIpAddress(delegate_.launchInfo->ipAddr);
            item->setPort(std::to_string(delegate_.launchInfo->port));
            item->setUserName(delegate_.launchInfo->userName);
            item->setPassword(delegate_.launchInfo->password);
            item->avOption = 3;
            launchLoginItem = item;
            setCurLoginItem(item);
            iViewDidAction = step.didAction;
        }
        break;
    case home::StartupStep::DidAction:
        iViewDidAction = step.didAction;
        if (step.resetStates) delegate_.isPushNotifyProcess = false;
        break;
    case home::StartupStep::NotificationScan:
        return notificationStartup();
    default:
        break;
    }
    return false;
}

// The order must match store_->list, because notificationScan answers with positions that its
// callers use as indexes into that list.
std::vector<home::ScanEntry> AddressbookViewController::scanEntries() const {
    std::vector<home::ScanEntry> entries;
    for (const auto& e : store_->list)
        entries.push_back({e->macAddress(), e->deviceKind.load(), e->pushNotify.load(), e->systemNotify.load()});
    return entries;
}

// Matches the notification's MAC address against the list and turns the result into a follow-up
// action. It needs delegate_.appNotification to be set, which is part of the
// openedFromNotification test in startupChecks. True means an entry was taken and the appearance
// ends; false lets viewWillAppearManual go on to its closing resets, which leave iViewDidAction
// alone.
bool AddressbookViewController::notificationStartup() {
    const AppPushNotify& n = *delegate_.appNotification;
    const std::string mac = textOf(n.macAddr);
    if (mac.empty()) return false;
    const home::ScanResult r = home::notificationScan(scanEntries(), mac, n.action, n.forceShow);
    // Both results are list positions, and a negative one means no entry. pushItem and taken are
    // handled separately, so either can be present without the other.
    if (r.pushItem >= 0) {
        curPushItem = store_->list[size_t(r.pushItem)];
        bCurrentPushOn = false;
        bPushMsgProcess = r.pushMsgProcess;
    }
    if (r.taken >= 0) {
        auto item = store_->list[size_t(r.taken)];
        if (n.action == 3) {
            auto record = std::shared_ptr<ZKV::_tagZKV_UpGradeFW>(new ZKV::_tagZKV_UpGradeFW{});
            // The version is cut to one byte less than the field, leaving room for the closing
            // zero: a 16-byte field would take at most 15 characters.
            const std::string version = textOf(n.fwVersion).substr(0, sizeof record->chTargetVersion - 1);
            std::memcpy(record->chTargetVersion, version.data(), version.size());
            item->setPUpGradeFW(record);
            bLoginUpgradeFWAlert = false;
            iViewDidAction = home::kDidUpgradeAlert;
            viewDidItem = item;
            delegate_.isPushNotifyOpen = false;
            return true;
        }
        // Action 2 ends here without a follow-up, so iViewDidAction stays as it was.
        if (n.action == 2) {
            delegate_.isPushNotifyOpen = false;
            return true;
        }
        delegate_.isPushNotifyLogin = true;
        setCurLoginItem(item);
        iViewDidAction = home::kDidPushFollowUp;
        return true;
    }
    delegate_.isPushNotifyOpen = false;
    // With no entry taken, a noted one has its push switched off once the screen is on view;
    // otherwise the device is removed from the push server.
    iViewDidAction = r.noted ? home::kDidPushSwitch : home::kDidRemovePush;
    return false;
}

// The login a notification asked for while another screen was up. Answers true when it
// returned before the epilogue.
bool AddressbookViewController::pendingNotificationLogin(int32_t returnedState,
                                                         const std::shared_ptr<AddrItem>& returned) {
    // Does nothing unless a notification login is waiting. Logins started by another application
    // are left out.
    if (!delegate_.isPushNotifyLogin || delegate_.isLaunchFromOther) return false;
    const AppPushNotify* n = delegate_.appNotification.get();
    const std::string mac = n ? textOf(n->macAddr) : std::string();
    if (n && !mac.empty() && n->action != 2) {
        // Action 3 is scanned as action 0, so an upgrade notice is matched here like a plain one.
        const home::ScanResult r = home::notificationScan(scanEntries(), mac, n->action == 3 ? 0 : n->action, false);
        if (r.pushItem >= 0) {
            curPushItem = store_->list[size_t(r.pushItem)];
            bCurrentPushOn = false;
            bPushMsgProcess = false;
        }
        if (r.taken >= 0) {
            auto item = store_->list[size_t(r.taken)];
            if (returnedState == home::kStateEditMode || returnedState == home::kStateEventList) {
                ResetViewStatus(false);
                setIViewState(home::kStateList);
            }
            // No new login is made for the entry the user has just come back from, nor for a
            // deleted one. The request is dropped and the list state restored, as the caller's
            // closing resets will not run.
            if (item == returned || item->deleteFlag == 1) {
                delegate_.isPushNotifyLogin = false;
                setIViewState(home::kStateList);
                delegate_.isPushNotifyProcess = false;
            } else {
                setCurLoginItem(item);
                iViewDidAction = home::kDidPushFollowUp;
                // The same test as in the kDidPushFollowUp case of viewDidAppearManual: an action
                // other than 0 with a server time leads to the download, the rest to live view.
                if (n->action != 0 && n->lServerTime != 0)
                    bDownloadSleep = true;
                else if (isPad())
                    setIViewState(home::kStateList);
            }
            // Returning true skips the caller's closing resets, so the next state has to be
            // cleared here.
            iViewNextState = home::kNextNone;
            return true;
        }
        iViewDidAction = r.noted ? home::kDidPushSwitch : home::kDidRemovePush;
    }
    // Reached when no entry was taken: the waiting login is dropped, and false lets the caller
    // finish its resets.
    delegate_.isPushNotifyLogin = false;
    return false;
}

// Performs the one action that viewWillAppearManual left in iViewDidAction, then clears it. The
// block at the top runs only at the first appearance of this controller.
void AddressbookViewController::viewDidAppearManual() {
    if (!bViewFirstAppear) {
        showRecoveryNotice();
        // A tone changed in an earlier run still has to reach the devices.
        if (AppSettingContent* s = delegate_.appSettings.get(); s && !s->audioCommit && isNetworkReachable()) {
            s->audioCommitThreadRun = true;
            s->needUpdateDB = false;
            updatePushAudioThread();
        }
        // The account logs in or synchronises once the push token had its chance to come.
        // The engine is held weakly: the delegate may be gone by then.
        if (const auto& engine = delegate_.services().cloudEngine)
            kit::RunLoop::main().postDelayed(std::chrono::milliseconds(500),
                                             [alive = alive_, weak = std::weak_ptr<CloudAccountEngine>(engine)] {
                                                 // Tested when the timer fires, half a second later:
                                                 // both the flag and the engine must still be there,
                                                 // otherwise nothing happens.
                                                 if (!*alive) return;
                                                 if (auto e = weak.lock()) e->openCloudTimer();
                                             });
    }
    bViewFirstAppear = true;
    bReturnRoot = false;
    // Null if the entry was destroyed since it was noted, so the cases that use it test it first.
    const auto item = viewDidItem.lock();
    switch (iViewDidAction) {
    case home::kDidDLLogin:
        screens_->doDLLogin();
        break;
    case home::kDidStartupPrompt:
        DisplayStartupPrompt();
        break;
    case home::kDidPushFollowUp: {
        const AppPushNotify* n = delegate_.appNotification.get();
        if (n && n->action != 0 && n->lServerTime != 0) {
            doPushNotifyDL();
            break;
        }
        // A missing notification or channel 0 falls back to channel 1; channel 4 stays 4.
        const int32_t channel = n && n->channel != 0 ? n->channel : 1;
        if (auto root = tabletRoot()) {
            // On a tablet the live view is offered the entry first. Only if it declines, and the
            // wall has a valid channel, does the wall log in. The ordinary login below is not used
            // in either case.
            if (auto live = root->videoViewCtrl(); live && !live->handlePushLive(curLoginItem()))
                if (liveview::PadWallLink* wall = live->wall(); wall && wall->checkValidChannelNo())
                    wall->padLoginAction(curLoginItem(), channel);
            break;
        }
        // Set before doLoginAction starts, so the channel is in place when the login runs.
        livePushChannel = channel;
        doLoginAction(true, false);
        break;
    }
    case home::kDidUpgrade:
        if (item) startAutoUpgradeFW(item);
        break;
    case home::kDidPlayback:
        bLiveToPlayback = true;
        if (item) PlayButtonClicked(item);
        break;
    case home::kDidLaunchLogin:
        // The launching application asked for its time range (action 1) or for live view.
        if (delegate_.launchInfo && delegate_.launchInfo->action != 0)
            doPushNotifyDL();
        else
            doLoginAction(false, false);
        break;
    case home::kDidUpgradeAlert:
        if (item) DisplayUpgradeAlert(item);
        break;
    case home::kDidRemovePush:
        removeNotifiedDeviceFromPushServer();
        break;
    case home::kDidPushSwitch:
        if (curPushItem) switchPushOffWithoutControl(curPushItem, bPushMsgProcess);
        break;
    case home::kDidExportSheet:
        displayExportSheet();
        break;
    case home::kDidWizard:
        addWizardNew();
        break;
    case home::kDidAgreement:
        loadAgreementAction();
        break;
    case home::kDidPrivacyPolicy:
        loadPrivatePolicyAction();
        break;
    case home::kDidAutoLogin: {
        const std::string uuid = delegate_.appSettings ? delegate_.appSettings->loginUUID.value_or("") : "";
        for (const auto& e : store_->list) {
            if (e->uuid() == uuid) {
                setCurLoginItem(e);
                doLoginAction(true, false);
                // This path returns before the common end of the method, so it repeats the two
                // resets itself. If no entry has the stored uuid, the case falls out to that
                // common end.
                iViewDidAction = home::kDidNone;
                iPBMode = 0;
                return;
            }
        }
        break;
    }
    default:
        break;
    }
    if (!store_->list.empty()) refreshPullManagerDisplay(nullptr);
    // Cleared after the switch so that the action runs once. A value written by one of the calls
    // above is overwritten too.
    iViewDidAction = home::kDidNone;
    iPBMode = 0;
}
