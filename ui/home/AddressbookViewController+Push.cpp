// Incoming notifications on the home screen: the road each kind takes by the screen in front
// (online marks, cloud sync, status messages, firmware notices, event alerts), the push alert
// itself, and "View", which logs in to the notified channel or plays the recording around the
// notified moment. The decisions are the pure functions of IncomingPush.h.
#include <algorithm>
#include <cstring>

#include "app/AddrItemLayouts.h"
#include "app/AppCloudInfo.h"
#include "app/FirmwareUpgrade.h"
#include "app/PushAwareScreen.h"
#include "app/SnapshotLoop.h"
#include "app/VistamoorAppDelegate.h"
#include "compat/Log.h"
#include "device/CGIParseUtil.h"
#include "device/CGIReplyRecords.h"
#include "kit/Banner.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/Screen.h"
#include "kit/Timer.h"
#include "kit/Window.h"
#include "live/view/BKController.h"
#include "live/view/PadSeams.h"
#include "live/view/VideoViewController.h"
#include "playback/screens/PBTimelineSearchViewController.h"
#include "ui/home/AddressbookViewController.h"
#include "ui/home/IncomingPush.h"
#include "ui/home/TSAssetsViewController.h"

namespace {

using namespace std::chrono_literals;

// The delegate's text wins; the localized key is looked up only when that text is empty.
std::string orDefault(const std::string& text, const char* key) { return text.empty() ? kit::localized(key) : text; }

std::shared_ptr<kit::AlertAction> pushAction(const std::string& title, bool cancel, std::function<void()> fn) {
    return kit::AlertAction::create(title, cancel ? kit::AlertAction::Style::Cancel : kit::AlertAction::Style::Default,
                                    [fn = std::move(fn)](kit::AlertAction&) { fn(); });
}

}  // namespace

// --- Screens that answer for notifications

PushAwareScreen* AddressbookViewController::pushAwareScreen(const std::shared_ptr<kit::ViewController>& screen) const {
    // A null screen gives null, so callers can pass a controller that may not exist. The returned
    // pointer is owned by the screen and is good only as long as that screen lives.
    if (!screen) return nullptr;
    if (auto* aware = dynamic_cast<PushAwareScreen*>(screen.get())) return aware;
    // A screen shown in a navigation of its own (the editor, the tablet's pages).
    if (auto* nav = dynamic_cast<kit::NavigationController*>(screen.get()))
        for (const auto& inner : nav->viewControllers())
            if (auto* aware = dynamic_cast<PushAwareScreen*>(inner.get())) return aware;
    return nullptr;
}

// Null covers several cases: no navigation, an empty stack, the home screen itself on top, or a
// top screen that takes no part in notifications. Callers have to decide what null means for them.
PushAwareScreen* AddressbookViewController::frontPushAwareScreen() const {
    auto* nav = navigationController();
    if (!nav || nav->viewControllers().empty()) return nullptr;
    const auto& top = nav->viewControllers().back();
    if (top.get() == this) return nullptr;
    return pushAwareScreen(top);
}

// --- pushNotification

void AddressbookViewController::pushNotification() {
    const int32_t state = iViewState();
    const AppPushNotify* n = delegate_.appNotification.get();
    vm_log("pushNotification: iViewState=%d, action=%d", state, n ? n->action : -1);
    // With nothing to process the flag is still released; each path through this method has to end
    // with isPushNotifyProcess cleared, here or in the method it hands over to.
    if (!n) {
        delegate_.isPushNotifyProcess = false;
        return;
    }
    // The gate is a plain snapshot of the state, so pushRoute can choose the road without touching
    // the screen.
    home::PushGate gate;
    gate.action = n->action;
    gate.state = state;
    gate.isPad = isPad();
    gate.alertShown = bAlertShow;
    gate.mailOpen = bOpenMail || mailComposer != nullptr;
    gate.docImport = bDocImportAction;
    // pushOnlineStatus and pushFirmwareNotice dereference macAddr without a check, so they depend
    // on being routed to only when this is true.
    gate.hasMac = n->macAddr && !n->macAddr->empty();
    switch (home::pushRoute(gate)) {
    case home::PushRoute::Ignore:
        break;
    case home::PushRoute::OnlineStatus:
        pushOnlineStatus(*n);
        break;
    case home::PushRoute::CloudSync:
        pushCloudSync(state);
        break;
    case home::PushRoute::StatusMessage:
        pushStatusMessage(*n);
        // Returns instead of breaking because the flag is not free yet: the status and event roads
        // clear it themselves, either at once or when the alert rebuilt by the timer is presented.
        return;
    case home::PushRoute::Firmware:
        pushFirmwareNotice(*n);
        break;
    case home::PushRoute::Event:
        pushEventNotice(*n);
        return;
    }
    delegate_.isPushNotifyProcess = false;
}

void AddressbookViewController::pushOnlineStatus(const AppPushNotify& n) {
    auto item = lookForItemWithMac(*n.macAddr);
    if (!item) return;
    // On a phone turned away from portrait with live video on top, the banner is suppressed; the
    // online mark below is still updated.
    const bool liveInFront = !isPad() && navigationController() && liveViewController &&
                             navigationController()->topViewController() == liveViewController.get() &&
                             kit::Screen::main().orientation() != kit::Orientation::Portrait;
    if (!isActivityShown() && !liveInFront && n.alertMsg && isViewLoaded()) {
        if (kit::Window* window = view()->window()) {
            // One banner is created on first use and shown again for later notices.
            if (!pushBanner) pushBanner = kit::make<kit::Banner>();
            pushBanner->show(*window, *n.alertMsg);
        }
    }
    // Only a real change is stored: action 5 turns 1 into 0 and action 4 turns 0 into 1. A device
    // already at 1 that gets action 4 returns here, with no database write.
    const uint8_t online = item->isOnline;
    if (online == 1 && n.action == 5)
        item->isOnline = 0;
    else if (online == 0 && n.action == 4)
        item->isOnline = 1;
    else
        return;
    store_->updateItemStatusDB(*item, true, false);
}

void AddressbookViewController::pushCloudSync(int32_t state) {
    // The wizard page gets its result before the checks below, so it is told even when no cloud
    // account is linked or the cloud is unavailable.
    if (state == home::kStateWizardPage)
        if (auto page = delegate_.shownWebPage()) page->wifiCloudSyncResult();
    // No sync is started while a folder is being picked.
    if (state == home::kStateAddToFolderPick) return;
    AppCloudInfo* cloud = delegate_.myCloud.get();
    const auto& network = delegate_.services().network;
    if (!cloud || !cloud->linked || !network || !network->isCloudAvailable()) return;
    // An idle engine is started at once. If a sync is already running, only the wizard state tries
    // again, one second later; in other states the notice has no further effect.
    if (!cloud->syncProcess) {
        if (const auto& engine = delegate_.services().cloudEngine) engine->doCloudAction(3, false);
    } else if (state == home::kStateWizardPage) {
        // The timer can outlive this controller, and the raw this in its callback does not keep it
        // alive. The weak token is checked first, so a late tick does nothing.
        std::weak_ptr<std::atomic<bool>> alive = alive_;
        cloudSyncTimer_ = kit::Timer::scheduled(1s, false, [this, alive](kit::Timer&) {
            if (auto a = alive.lock(); a && *a) syncCloudAction();
        });
    }
}

void AddressbookViewController::pushStatusMessage(const AppPushNotify& n) {
    // A message without an address skips the device handling but still reaches the alert at the
    // end.
    const std::string mac = n.macAddr.value_or(std::string());
    if (!mac.empty()) {
        auto item = lookForItemWithMac(mac);
        if (!item) {
            // A device unknown to this phone still pushes to it.
            removeNotifiedDeviceFromPushServer();
            delegate_.isPushNotifyProcess = false;
            return;
        }
        // For a device that supports arming and a message with text, the push settings are left
        // alone; the arm value is read again only if the text is an arm state message.
        if (item->supportArm == 1 && n.alertMsg && !n.alertMsg->empty()) {
            if (home::armStateMessage(*n.alertMsg)) getAarmValueThread(item);
        } else if (!n.forceShow && item->systemNotify == 0) {
            // The same device can be listed more than once. If one entry has systemNotify 0 but
            // another with the same address has it set, push stays on; it is switched off only
            // when no entry wants it.
            const bool wanted = std::any_of(store_->list.begin(), store_->list.end(), [&](const auto& e) {
                return e->systemNotify != 0 && device::equalsNoCase(e->macAddress(), mac);
            });
            if (!wanted) switchPushOffWithoutControl(item, true);
        }
    }
    if (n.forceOff) switchOffPushNotification();
    closeMessageAlertView();
    // An alert already up is replaced rather than edited. The rebuild reads the notification again
    // from the delegate, so nothing from n has to be kept until the timer fires.
    if (bPushAlertShow && pushAlert) {
        closePushAlertView();
        schedulePushAlertRebuild();
        return;
    }
    closeOtherAlert();
    presentPushAlert(true);
}

void AddressbookViewController::pushFirmwareNotice(const AppPushNotify& n) {
    auto item = lookForItemWithMac(*n.macAddr);
    if (!item) return;
    closeMessageAlertView();
    // Done before the upgrade and delete checks, so an older push alert goes away even when no
    // firmware alert follows.
    closePushAlertView();
    if (item->isUpgradeFW == 1 || item->deleteFlag == 1) return;
    auto record = item->pUpGradeFW();
    // An existing record is reused and then wiped, so nothing from an earlier notice survives if
    // this one carries no version.
    if (!record) record = std::make_shared<ZKV::_tagZKV_UpGradeFW>();
    *record = ZKV::_tagZKV_UpGradeFW{};
    if (n.fwVersion) {
        // The version is cut to one character less than the array. As the record has just been
        // zeroed, the last byte stays 0 and the text is terminated even at full length.
        const std::string version = n.fwVersion->substr(0, sizeof record->chTargetVersion - 1);
        std::memcpy(record->chTargetVersion, version.data(), version.size());
    }
    // Attached before DisplayUpgradeAlert, which is given only the item and has to find the record
    // through it.
    item->setPUpGradeFW(record);
    bLoginUpgradeFWAlert = false;
    closeOtherAlert();
    DisplayUpgradeAlert(item);
}

void AddressbookViewController::pushEventNotice(const AppPushNotify& n) {
    home::EventAlertInput in;
    in.state = iViewState();
    in.isPad = isPad();
    in.pushAlertShown = bPushAlertShow;
    auto* nav = navigationController();
    // Without a navigation controller the home screen counts as visible.
    in.homeVisible = !nav || nav->visibleViewController() == this;
    in.pushNotifyLogin = delegate_.isPushNotifyLogin;
    const auto live = videoController();
    in.hasLiveView = live != nullptr;
    PushAwareScreen* editor = pushAwareScreen(editController);
    in.hasEditor = editor != nullptr;
    in.hasProcessItem = curProcessItem != nullptr;
    in.activityShown = isActivityShown();
    // eventAlertPlan decides from the values gathered above; the rest of this method carries the
    // plan out, first the clean-up and then the question to the screen in front.
    const home::EventAlertPlan plan = home::eventAlertPlan(in);

    // An event alert stays open here, so that pushEventAlertPath can change its text in place.
    if (plan.closeStatusAlert && bPushNotifyMessage) closePushAlertView();
    if (plan.closeMessageAlert) closeMessageAlertView();
    if (plan.leaveEditMode || plan.resetToList) {
        ResetViewStatus(false);
        setIViewState(home::kStateList);
    }
    // The view state is already back to the list at this point, so the table leaves editing and
    // reloads under the new state.
    if (plan.leaveEditMode) {
        if (table) table->setEditing(false, false);
        reloadTable();
        manageMultiItemAfterSort();
    }
    // The container is held weakly; if the playback screen is gone, the cast gives null and
    // nothing is paused.
    if (plan.beginExternalAlert)
        if (auto screen = std::dynamic_pointer_cast<screens::PBTimelineSearchViewController>(pbTimelineContainer.lock()))
            screen->beginExternalAlertView();

    bool show = false;
    switch (plan.ask) {
    case home::EventAsk::None: break;
    case home::EventAsk::Show: show = true; break;
    // Without a live view there is nobody to agree, so no alert is shown. The settings, push log
    // and gallery cases below do the opposite and take a missing screen as consent.
    case home::EventAsk::LiveView: show = live && live->canHandlePushNotification(); break;
    case home::EventAsk::Editor:
        // editor is used without a check: the plan may choose this case only when hasEditor was
        // passed as true.
        editor->closeAlertView();
        show = editor->canHandlePushNotification();
        break;
    case home::EventAsk::Settings: {
        PushAwareScreen* settings = pushAwareScreen(appSettingController);
        show = !settings || settings->canHandlePushNotification();
        break;
    }
    case home::EventAsk::PushLog: {
        PushAwareScreen* log = frontPushAwareScreen();
        show = !log || log->canHandlePushNotification();
        break;
    }
    case home::EventAsk::Gallery: {
        auto* gallery = nav ? dynamic_cast<TSAssetsViewController*>(nav->topViewController()) : nullptr;
        show = !gallery || gallery->canHandlePushNotification();
        break;
    }
    }
    // A refusal drops the alert for this notification; it is not queued for later.
    if (!show) {
        delegate_.isPushNotifyProcess = false;
        return;
    }
    pushEventAlertPath(n);
}

void AddressbookViewController::pushEventAlertPath(const AppPushNotify& n) {
    closeMessageAlertView();
    if (bPushAlertShow && pushAlert) {
        // A status alert has only a Close button, while an event needs View as well, so changing
        // the text would not be enough and the alert is rebuilt.
        if (bPushNotifyMessage) {
            closePushAlertView();
            schedulePushAlertRebuild();
            return;
        }
        // A further event while an event alert is up only replaces the text. View will act on the
        // newest notification, because handlePushNotification reads the delegate's current one.
        pushAlert->setMessage(n.alertMsg.value_or(std::string()));
        delegate_.isPushNotifyProcess = false;
        return;
    }
    presentPushAlert(false);
}

void AddressbookViewController::schedulePushAlertRebuild() {
    std::weak_ptr<std::atomic<bool>> alive = alive_;
    // Restarting the timer merges bursts: if a second request comes 60 ms after the first, one
    // alert appears, 160 ms after the first, showing the latest notification.
    if (pushAlertTimer_) pushAlertTimer_->invalidate();
    pushAlertTimer_ = kit::Timer::scheduled(100ms, false, [this, alive](kit::Timer&) {
        if (auto a = alive.lock(); a && *a) openPushNotifyAlert();
    });
}

// --- The push alert

void AddressbookViewController::presentPushAlert(bool statusMessage) {
    const AppPushNotify* n = delegate_.appNotification.get();
    auto alert = std::make_shared<kit::AlertController>(orDefault(delegate_.strBundleName, "Vistamoor"),
                                                        n ? n->alertMsg.value_or(std::string()) : std::string());
    const std::string close = orDefault(delegate_.strClose, "Close");
    // The number and the bool given to handleAlertClick tell the buttons apart: 103 is the status
    // alert, 101 the event alert, with false for View and true for Close.
    if (statusMessage) {
        alert->addAction(pushAction(close, false, [this] {
            // The pointer is dropped before the click is handled. The checks for an open alert
            // test it along with bPushAlertShow, so the flag alone does not make a tapped alert
            // count as open.
            pushAlert.reset();
            handleAlertClick(103, false);
        }));
        bPushNotifyMessage = true;
    } else {
        alert->addAction(pushAction(orDefault(delegate_.strView, "View"), false, [this] {
            pushAlert.reset();
            handleAlertClick(101, false);
        }));
        alert->addAction(pushAction(close, true, [this] {
            pushAlert.reset();
            handleAlertClick(101, true);
        }));
    }
    pushAlert = alert;
    showAlert(alert);
    bPushAlertShow = true;
    // Presenting ends the processing, also for the delayed rebuild, which kept the flag set while
    // it waited.
    delegate_.isPushNotifyProcess = false;
}

void AddressbookViewController::openPushNotifyAlert() {
    const int32_t state = iViewState();
    // Playback is paused again here because the state may have changed during the timer's delay.
    if (home::pushAlertPausesPlayback(state, iPlayType))
        if (auto screen = std::dynamic_pointer_cast<screens::PBTimelineSearchViewController>(pbTimelineContainer.lock()))
            screen->beginExternalAlertView();
    if (state == home::kStatePushLog)
        if (PushAwareScreen* log = frontPushAwareScreen()) log->closeAlertView();
    const AppPushNotify* n = delegate_.appNotification.get();
    // The kind of alert follows the notification present now, which may be newer than the one that
    // started the timer; action 2 is a status message.
    presentPushAlert(n && n->action == 2);
}

void AddressbookViewController::closePushAlertView() {
    vm_log("closePushAlertView: shown=%d, message=%d", int(bPushAlertShow), int(bPushNotifyMessage));
    if (!bPushAlertShow && !bPushNotifyMessage) return;
    if (!pushAlert) return;
    // Flags and pointer are cleared before the dismissal, so a call that comes back in while the
    // alert closes finds nothing left to close.
    bPushAlertShow = bPushNotifyMessage = false;
    auto alert = std::move(pushAlert);
    if (lastAlert_ == alert) lastAlert_.reset();
    // An alert that is not being presented is simply released.
    if (alert->presentingViewController()) alert->dismiss(false);
}

void AddressbookViewController::closeOtherAlert() {
    const int32_t state = iViewState();
    // Only the phone asks the screen in front to close its alert; the playback check further down
    // applies to tablets too.
    if (!isPad()) {
        if (state == home::kStatePushLog) {
            if (PushAwareScreen* log = frontPushAwareScreen()) log->closeAlertView();
        } else if (state == home::kStateEditorNew || state == home::kStateEditMode) {
            if (PushAwareScreen* editor = pushAwareScreen(editController)) editor->closeAlertView();
        } else if (state != home::kStateLive) {
            // The channel preview and the other pages close their own alert.
            if (PushAwareScreen* front = frontPushAwareScreen()) front->closeAlertView();
        }
    }
    if (home::pushAlertPausesPlayback(state, iPlayType))
        if (auto screen = std::dynamic_pointer_cast<screens::PBTimelineSearchViewController>(pbTimelineContainer.lock()))
            screen->beginExternalAlertView();
}

// --- Push off for the notified device

void AddressbookViewController::clearEntryPush(AddrItem& entry) {
    // Both flags go to 0 before the update, so the update works from the cleared entry.
    entry.pushNotify = 0;
    entry.systemNotify = 0;
    updateItemPushStatus(entry);
}

void AddressbookViewController::switchOffPushNotification() {
    const AppPushNotify* n = delegate_.appNotification.get();
    if (!n || !n->macAddr || n->macAddr->empty()) return;
    bool changed = false;
    // Every entry with the notified address is cleared, since one device can be listed several
    // times. Entries with both flags already 0 are skipped, which saves their update and, if
    // nothing changed, the table reload.
    for (auto it = store_->list.rbegin(); it != store_->list.rend(); ++it) {
        AddrItem& e = **it;
        if ((e.pushNotify == 0 && e.systemNotify == 0) || !device::equalsNoCase(e.macAddress(), *n->macAddr)) continue;
        clearEntryPush(e);
        changed = true;
    }
    if (changed) reloadTable();
}

void AddressbookViewController::switchPushOffWithoutControl(const std::shared_ptr<AddrItem>& entry, bool statusPush) {
    // pushSwitched takes no arguments and works from these members, so all three have to be set
    // before the call.
    curPushItem = entry;
    bCurrentPushOn = false;
    bPushMsgProcess = statusPush;
    pushSwitched();
}

void AddressbookViewController::removeNotifiedDeviceFromPushServer() {
    if (!delegate_.appNotification || !delegate_.appNotification->macAddr || !delegate_.services().push) return;
    showActivityView(2);
    // Set before the removal starts, so that it is already in place when the work runs.
    delegate_.isPushNotifyRemove = true;
    removePushNotifyDBThread();
}

// --- "View"

void AddressbookViewController::handlePushNotification(bool fromClosedScreen) {
    // Keeps the device that was in use before setCurLoginItem below replaces it with the notified
    // one.
    if (fromClosedScreen) curPlayVideoItem = curLoginItem();
    const AppPushNotify* n = delegate_.appNotification.get();
    // A status message has nothing to view, and without an address no device can be found.
    if (!n || !n->macAddr || n->macAddr->empty() || n->action == 2) {
        delegate_.isPushNotifyProcess = false;
        return;
    }
    // The entries are built in list order with none left out, so the indexes in the returned
    // choice can be used directly on store_->list.
    std::vector<home::PushViewEntry> entries;
    entries.reserve(store_->list.size());
    for (const auto& e : store_->list)
        entries.push_back({e->macAddress(), e->deviceKind, e->pushNotify, e->isUpgradeFW == 1 || e->deleteFlag == 1});
    const home::PushViewChoice choice = home::pushViewChoice(entries, *n->macAddr);
    if (choice.stop) {
        delegate_.isPushNotifyProcess = false;
        curPlayVideoItem.reset();
        return;
    }
    // No entry can be opened. If one at least matched the address, its push is switched off first;
    // the server is asked to forget the device in both cases.
    if (choice.chosen < 0) {
        if (choice.lowestMatch >= 0) switchPushOffWithoutControl(store_->list[size_t(choice.lowestMatch)], false);
        removeNotifiedDeviceFromPushServer();
        curPlayVideoItem.reset();
        delegate_.isPushNotifyProcess = false;
        return;
    }
    auto item = store_->list[size_t(choice.chosen)];
    setCurLoginItem(item);
    if (item->permissionStatus == 0) {
        // The account may no longer use the device: its push goes and the server forgets it.
        if (const auto& push = delegate_.services().push; push && (item->pushNotify || item->systemNotify))
            push->unRegServerPush(item);
        // Has to follow the unregistering: once both flags are 0, the condition above would be
        // false and the server call would be skipped.
        clearEntryPush(*item);
        removeNotifiedDeviceFromPushServer();
        curPlayVideoItem.reset();
        delegate_.isPushNotifyProcess = false;
        return;
    }
    if (!fromClosedScreen) resetLeftBar(true);
    // Marks the login as coming from a notification; it is taken back below when the device is
    // being deleted or upgraded and no login follows.
    delegate_.isPushNotifyLogin = true;
    // An empty password matters only for device kinds 0 and 3; other kinds go on without one.
    const bool noPassword = (item->deviceKind == 0 || item->deviceKind == 3) && item->password().empty();
    const bool unusable = item->deleteFlag == 1 || item->isUpgradeFW == 1;
    // Channel 0 is treated as the first channel for live view. The playback road passes on
    // n->channel unchanged.
    const int32_t channel = n->channel == 0 ? 1 : n->channel;
    // Playback needs both a non-zero action and a server time. An event with action 1 and time 0,
    // for example, opens live view instead.
    if (n->action != 0 && n->lServerTime != 0) {
        if (noPassword) {
            // Recorded before the password is asked for, because handleEmptyPassword receives only
            // the item and not where to go afterwards.
            iViewNextState = home::kNextPushDownload;
            handleEmptyPassword(item);
        } else if (unusable) {
            delegate_.isPushNotifyLogin = false;
        } else {
            bDownloadSleep = true;
            if (fromClosedScreen) bPushContinue = true;
            doPushNotifyDL();
        }
    } else if (noPassword) {
        iViewNextState = home::kNextLive;
        handleEmptyPassword(item);
    } else if (unusable) {
        delegate_.isPushNotifyLogin = false;
    } else if (auto root = tabletRoot()) {
        // In play mode the tablet only closes a running clip playback and leaves the rest to
        // bPushContinue; otherwise the live view is used directly.
        if (root->playMode()) {
            if (iViewState() == home::kStateClipPlayback && iPlayType == 1) {
                bPushContinue = true;
                playbackHost().clickedCloseButtonForPBTimelineSearch(nullptr);
            }
        } else if (auto live = root->videoViewCtrl()) {
            // The live view gets the first chance to handle the device. Only if it declines, and
            // the wall has a valid channel number, does the wall log in.
            if (!live->handlePushLive(item))
                if (liveview::PadWallLink* wall = live->wall(); wall && wall->checkValidChannelNo())
                    wall->padLoginAction(item, channel);
        }
    } else if (fromClosedScreen) {
        // Set before the pop, so the flag is already there when the home screen comes back into
        // view.
        bPushContinue = true;
        if (auto* nav = navigationController()) nav->popViewController(true);
    } else {
        // doLoginAction has no channel parameter, so the channel is left in this member before the
        // login starts.
        livePushChannel = channel;
        doLoginAction(true, false);
    }
    delegate_.isPushNotifyProcess = false;
}

void AddressbookViewController::doPushNotifyDL() {
    delegate_.isPushNotifyProcess = false;
    enterPadPlayMode();
    const AppPushNotify* n = delegate_.appNotification.get();
    // A launch from another app takes precedence: its own start and end times are used even if a
    // notification is present.
    if (delegate_.isLaunchFromOther && delegate_.launchInfo) {
        const AppLaunchInfo& l = *delegate_.launchInfo;
        DLParam w;
        w.channel = uint8_t(l.channel);
        // Both arrays run from year down to second, and the window filled by the copies below uses
        // the same order.
        const int32_t start[6] = {l.st_year, l.st_month, l.st_day, l.st_hour, l.st_minute, l.st_second};
        const int32_t end[6] = {l.et_year, l.et_month, l.et_day, l.et_hour, l.et_minute, l.et_second};
        std::copy(std::begin(start), std::end(start), w.start);
        std::copy(std::begin(end), std::end(end), w.end);
        downloadParam = w;
    } else if (n) {
        downloadParam = home::pushPlaybackWindow(n->lServerTime, n->channel);
    } else {
        // There is no window to play, so the sleep flag set by handlePushNotification is taken
        // back.
        bDownloadSleep = false;
        return;
    }
    // handlePushNotification looks for this value together with the clip playback state to
    // recognise a playback that it must close first.
    iPlayType = 1;
    downloadPlayAction(1, nullptr);
}
