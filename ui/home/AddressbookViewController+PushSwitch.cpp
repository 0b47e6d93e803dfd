// The push and arm switches of the device cells, the arm reads, the stored push columns and the
// list's pull-to-refresh header. A switch runs from its control (main thread) through one
// session worker to its completion back on the main thread; the delegate's isNetworkBusy is set
// for its whole length. The workers are the session's, which the screen joins when it goes.

#include <strings.h>

#include "app/AddrItemLayouts.h"
#include "app/AppCloudInfo.h"
#include "app/AppPushNotify.h"
#include "app/ConSocket.h"
#include "app/ErrorTexts.h"
#include "app/LoginReplies.h"
#include "app/NetworkStatus.h"
#include "app/PushSeam.h"
#include "app/VistamoorAppDelegate.h"
#include "cloud/PushCHTableViewController.h"
#include "compat/Clock.h"
#include "compat/Log.h"
#include "device/CGICommand.h"
#include "device/CGIRecords.h"
#include "kit/Application.h"
#include "kit/Localized.h"
#include "kit/RefreshControl.h"
#include "kit/RunLoop.h"
#include "kit/SevenSwitch.h"
#include "live/view/VideoViewController.h"
#include "playback/engine/objects/PBTimelineSearch.h"
#include "ui/home/AddressbookViewController.h"
#include "ui/home/HomeScreenHost.h"
#include "ui/home/PushSwitchRules.h"

namespace {

constexpr int kStatePushStatusPick = 28;  // the push-status selection mode
// Stored in webServerID when the lightweight probe succeeds. Being other than 0, it also keeps
// switchPushNotfiyThread from probing the same entry again.
constexpr uint16_t kLiteWebServer = 0xFFFD;
// First argument of pushNotifyRelateCGI: it picks whether the video push or the status messages
// are switched.
constexpr int kPushVideoKind = 1, kPushStatusKind = 4;
// The refresh header over the device list.
constexpr double kPullRefreshHeight = 46;

// Two empty addresses don't match, so entries without a known MAC are never taken for one device.
// Letter case is ignored: "0a1B" matches "0A1b".
bool sameMac(const std::string& a, const std::string& b) {
    return !a.empty() && a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

}  // namespace

// The list's pull-to-refresh: the kit's refresh band over the home table, fed the table's scroll
// events by the list; a triggered refresh is the list's.
class AddressbookViewController::HomePullToRefresh final : public PullToRefreshControl {
public:
    HomePullToRefresh(kit::TableView& table, std::function<void()> triggered)
        : control_(kit::make<kit::RefreshControl>(kPullRefreshHeight)) {
        control_->attachTo(table);
        control_->onTriggered = [triggered = std::move(triggered)](kit::RefreshControl&) {
            if (triggered) triggered();
        };
    }
    // The band was attached to a table that this object doesn't own, so it is taken off here
    // rather than left behind in the table.
    ~HomePullToRefresh() override { control_->removeFromSuperview(); }

    void tableViewScrolled() override {
        // A hidden band is fed no scroll or release events, so pulling the list can't start a
        // refresh through a header nobody sees.
        if (kit::ScrollView* s = control_->scrollView(); s && !control_->isHidden()) control_->scrollViewDidScroll(*s);
    }
    void tableViewReleased() override {
        if (kit::ScrollView* s = control_->scrollView(); s && !control_->isHidden()) control_->scrollViewWillEndDragging(*s, nullptr);
    }
    bool isRefreshLoading() const override { return control_->isRefreshing(); }
    // The animation flag has no effect here; the interface asks for it.
    void tableViewReloadFinishedAnimated(bool) override { control_->endRefreshing(); }
    void setShown(bool shown) {
        control_->setHidden(!shown);
        control_->setEnabled(shown);
    }
    bool isShown() const { return !control_->isHidden(); }
    kit::RefreshControl& control() const { return *control_; }

private:
    std::shared_ptr<kit::RefreshControl> control_;
};

// --- Pull-to-refresh header

PullToRefreshControl* AddressbookViewController::pullToRefreshManager() { return pullRefresh_.get(); }

// The pointer is borrowed from pullRefresh_ and is null until the header has been created, so
// callers must test it and not keep it.
kit::RefreshControl* AddressbookViewController::pullRefreshControl() const {
    return pullRefresh_ ? &pullRefresh_->control() : nullptr;
}

// The header is created on the first showing, and only if the table exists; without a table a call
// with true does nothing and has to be repeated later. Hiding keeps the object for reuse, but ends
// a running refresh first so that the band doesn't come back still spinning.
void AddressbookViewController::showPullRefresh(bool show) {
    if (show) {
        if (!pullRefresh_ && table)
            pullRefresh_ = std::make_shared<HomePullToRefresh>(*table, [this] { pullRefreshTriggered(); });
        if (pullRefresh_) pullRefresh_->setShown(true);
    } else if (pullRefresh_) {
        pullRefresh_->tableViewReloadFinishedAnimated(true);
        pullRefresh_->setShown(false);
    }
}

// The header is shown when the cloud is available and linked, or else when an entry has supportArm
// 1 or deviceKind 3. `except` lets the caller judge the list as if that entry were not in it: if
// it is the only arm-capable one and there is no linked cloud, the header is hidden.
void AddressbookViewController::refreshPullManagerDisplay(const std::shared_ptr<AddrItem>& except) {
    const AppCloudInfo* cloud = delegate_.myCloud.get();
    const auto& network = delegate_.services().network;
    bool shown = network && network->isCloudAvailable() && cloud && cloud->linked;
    for (const auto& e : store_->list) {
        if (shown) break;
        if (e != except && (e->supportArm == 1 || e->deviceKind == 3)) shown = true;
    }
    showPullRefresh(shown);
}

// A pull refreshes what the list shows; the header is there for arm-capable entries too, so their
// arm states are read again (unless a cloud synchronisation runs, which reads them when it
// ends). A pull that started nothing ends at once instead of spinning for good.
void AddressbookViewController::pullRefreshTriggered() {
    if (deviceList) deviceList->pullToRefreshTriggered();
    if (cloudState().syncProcess) return;
    syncAllArmStatus();
    // The pull is left spinning if arm reads were started, a UUID status sync runs or the online
    // check hasn't ended. With arm reads, the last finishGetArmValueThread ends it.
    if (armSyncThreadCount_ > 0 || bSyncUUIDStatus || !checkSyncOnlineActionEnd(0)) return;
    // Posted instead of called, so the band gets through its own trigger before it is told to end.
    // The copied `alive` pointer keeps the flag readable even if the screen goes first, and
    // members are touched only after that test.
    kit::RunLoop::main().post([this, alive = alive_] {
        if (*alive && deviceList) deviceList->finishPullToRefresh();
    });
}

bool AddressbookViewController::isPullRefreshShown() const { return pullRefresh_ && pullRefresh_->isShown(); }

void AddressbookViewController::closeWarningClicked() {
    if (delegate_.myCloud) delegate_.myCloud->bDisplayWarningTitle = false;
    reloadTable();
}

// --- Push switches

void AddressbookViewController::pushSwitched(kit::SevenSwitch& sender) {
    // One handler serves both switches: the view state decides whether the tap means status
    // messages or video push, and bPushMsgProcess records the choice for the later steps. A video
    // tap also takes the list out of its current mode. An upgrading device, a missing password and
    // a state already reached are then sorted out in that order before startPushSwitch runs.
    bool oldOn = false;
    if (iViewState() == kStatePushStatusPick) {
        bPushMsgProcess = true;
        oldOn = sender.isMsgOn;
    } else {
        resetLeftBar(true);
        ResetViewStatus(false);
        setIViewState(0);
        bPushMsgProcess = false;
        oldOn = sender.isPushOn;
    }
    const int32_t mode = listMode();
    // The row number is used only when the list is filtered or in mode 0 or 1; in other modes the
    // tap is dropped.
    if (!bIsFiltered && mode != 0 && mode != 1) return;
    auto item = entryAtRow(sender.cellRow);
    if (!item) return;
    if (item->isUpgradeFW) {
        deselectSelectedRow();
        reloadTable();
        openAutoUpgradeStatusAlert(item);
        return;
    }
    // The switch is put off until a password is there: the wanted state is kept in bCurrentPushOn,
    // and iViewNextState records that a push switch is to follow. The overload without arguments
    // starts from that kept value.
    if ((item->deviceKind == 0 || item->deviceKind == 3) && item->password().empty()) {
        bCurrentPushOn = !oldOn;
        iViewNextState = home::kNextPushSwitch;
        handleEmptyPassword(item);
        return;
    }
    const bool wanted = !oldOn;
    // Video push counts as on with 1 or 2, because the completion stores either. With pushNotify 2
    // and on wanted, nothing is sent and the list is just redrawn; with 0 and on wanted, the
    // switch goes ahead.
    const bool already = bPushMsgProcess ? (item->systemNotify != 0) == wanted
                                         : wanted ? item->pushNotify == 1 || item->pushNotify == 2 : item->pushNotify == 0;
    if (already) {
        deselectSelectedRow();
        reloadTable();
        return;
    }
    startPushSwitch(item, wanted);
}

// Starts the put-off switch for curPushItem without repeating the checks of the first tap. It
// relies on bPushMsgProcess still telling which of the two switches was meant.
void AddressbookViewController::pushSwitched() {
    auto item = curPushItem;
    if (!item) return;
    startPushSwitch(item, bCurrentPushOn);
}

// Refuses early if the app isn't registered for notifications, has no push token or has no
// network. Each refusal reloads the table, so the tapped control goes back to what the entry
// holds. Past these checks the busy state is set, and finishSwitchPushNotifyThread has to clear it
// again.
void AddressbookViewController::startPushSwitch(const std::shared_ptr<AddrItem>& item, bool wanted) {
    if (auto* application = kit::Application::shared(); application && !application->isRegisteredForRemoteNotifications()) {
        DisplayDeviceSettingDenied(1);
        reloadTable();
        return;
    }
    if (delegate_.tokenLen == 0) {
        showSimpleAlert("", kit::localized(isPad() ? "Communication with Apple Push Notification server failed! Please "
                                                     "check your iPad's notification setting."
                                                   : "Communication with Apple Push Notification server failed! Please "
                                                     "check your iPhone's notification setting."));
        reloadTable();
        return;
    }
    const auto& network = delegate_.services().network;
    // A missing network service counts as available. Otherwise "connection required" is reported
    // as -25 and any other failure as -24.
    if (const int available = network ? network->isNetworkAvailable() : kNetworkAvailable; available != kNetworkAvailable) {
        showSimpleAlert("", app::errTOString(available == kNetworkConnectionRequired ? -25 : -24, item.get()));
        reloadTable();
        return;
    }
    bPushNotifyOn = wanted;
    iNetworkRet = 0;
    bLoginUpdateDB = false;
    showActivityView(0);
    delegate_.isNetworkBusy = true;
    if (delegate_.myCloud) delegate_.myCloud->resetQuatoInfo();
    session_->setCurrentNATTID(item->uuid().substr(0, 128));
    setCurLoginItem(item);
    item->bLoginUpdateDB = 0;
    // Copied on the main thread before the worker starts, since another tap may change
    // bPushMsgProcess while the exchange runs; the worker and its completion both go by this copy.
    const bool status = bPushMsgProcess;
    session_->startTask([this, &session = *session_, item, status, wanted] {
        switchPushNotfiyThread(session, item, status, wanted);
    });
}

// Makes the login function that the push service calls for an entry. `pushSupported` is written on
// failure too, as false, and only a result of 1 with bSpare16 set makes it true. The reply is
// freed after that field is read, whatever the result. The function holds a plain `this`, so it
// must not be kept beyond the screen's life.
PushLoginRead AddressbookViewController::pushLoginRead() {
    return [this](const std::shared_ptr<AddrItem>& entry, bool waitPlayEnd, bool save, bool* pushSupported) {
        ZKV::_tagZKV_LOGINCGI reply{};
        bool saveFlag = true;
        const int ret = loginReplies().readLoginCGI(entry, waitPlayEnd, save ? &saveFlag : nullptr, &reply);
        if (pushSupported) *pushSupported = ret == 1 && reply.bSpare16 != 0;
        ZKV::freeLoginRecord(&reply);
        return ret;
    };
}

// A lightweight camera has no push: probing one answers -62 (after saving what it told); -2 and
// 0 end the switch too; any other answer lets the switch go on (nullopt).
std::optional<int> AddressbookViewController::probeLiteForPush(DeviceSession& session,
                                                               const std::shared_ptr<AddrItem>& item) {
    const auto entry = session.cgiEntry(item);
    const int probe = item->userEncrypt().empty() ? CGICommand::httpRequestForKorvelLiteBlock(entry.get(), 42, {})
                                                  : CGICommand::httpRequestForKorvelLiteBlock(entry.get(), 0, "");
    if (probe == 0) return 0;
    // Both 1 and -2 mark the entry online and save its row, but only 1 identifies a lightweight
    // camera and sets webServerID, which is done before the row is written.
    if (probe != 1 && probe != -2) return std::nullopt;
    if (probe == 1) item->webServerID = kLiteWebServer;
    item->isOnline = 1;
    // The row write takes the entry's and the database's own locks: safe on this worker.
    writeAddrItremDB(*item, 0);
    if (probe == 1 && item->streamPath == 3) item->streamPath = 2;
    item->iNetworkRet = probe == 1 ? -62 : -2;
    return item->iNetworkRet.load();
}

// `session` is the screen's: its workers reach it through this reference, since the screen's
// pointer to it is already cleared while its destruction waits for them.
void AddressbookViewController::switchPushNotfiyThread(DeviceSession& session, const std::shared_ptr<AddrItem>& item,
                                                       bool status, bool wanted) {
    // The cloud account's exchange may rewrite the entry: wait for it to end.
    while (*alive_ && delegate_.myCloud && delegate_.myCloud->syncProcess) compat::sleepMs(1000);
    bSMSMessageFlag = false;
    if (item->deviceKind != 0 && item->connectMethod == 3 && item->cloudPBTConnecting == 1) {
        // Raised before the wait, so it already stands while the timeline searches run out. Both
        // waits in this method poll once a second and also watch the alive flag; without that, a
        // screen joining its workers could wait on a condition that never comes.
        item->noCloseNATTofPBT = 1;
        while (*alive_ && PBTimelineSearchRefCnt::timelineSearchRefCnt() > 0) compat::sleepMs(1000);
    }
    const auto push = delegate_.services().push;
    // Without a probe result and without a push service this stays 0, which the completion treats
    // as a failure, since only 1 is success.
    int ret = 0;
    std::optional<int> lite;
    // Only entries of kind 0 whose webServerID is still 0 are probed. An optional holding 0 still
    // counts as an answer, so a probe result of 0 ends the switch instead of falling through to
    // the push service.
    if (item->webServerID == 0 && item->deviceKind == 0) lite = probeLiteForPush(session, item);
    if (lite) {
        ret = *lite;
    } else if (push) {
        // The start value -30 stands for "no verdict given". For a status switch, a support result
        // of 1 with the verdict still -30 becomes -8, verdict 1 sends the setting, and another
        // verdict, say 0, gives 0. A video switch passes no verdict pointer and goes by the
        // support result alone.
        int verdict = -30;
        ret = push->getPushNotifySupportFromServer(item, status ? &verdict : nullptr, wanted, pushLoginRead());
        if (ret == 1) {
            bSMSActionFlag = true;
            if (!status)
                ret = push->pushNotifyRelateCGI(kPushVideoKind, item.get(), wanted);
            else if (verdict == -30)
                ret = -8;
            else if (verdict == 1)
                ret = push->pushNotifyRelateCGI(kPushStatusKind, item.get(), wanted);
            else
                ret = 0;
            bSMSActionFlag = false;
        }
    }
    iNetworkRet = ret;
    vm_log("switchPushNotfiyThread: %s %s %s -> %d", item->name().c_str(), status ? "status" : "video",
           wanted ? "on" : "off", ret);
    // Everything the completion needs is captured by value, so it doesn't depend on members that
    // the main thread may have changed meanwhile.
    onMain([this, item, status, wanted, ret] { finishSwitchPushNotifyThread(item, status, wanted, ret); });
}

// The relay-only mark the support check left on the connect state: the entry's tunnel methods
// go back to "not known".
void AddressbookViewController::clearRelayOnlyMark(AddrItem& item) {
    app::_tagConSocket* cs = item.pConnectInfo();
    // Does nothing when there is no connect state or no mark, so a result that left none keeps its
    // known tunnel methods.
    if (!cs || !cs->bForceRelay) return;
    item.nattMethod = 3;
    item.nattUsingMethod = 3;
    cs->bForceRelay = 0;
}

void AddressbookViewController::finishSwitchPushNotifyThread(const std::shared_ptr<AddrItem>& item, bool status,
                                                             bool wanted, int ret) {
    // The activity view, the busy flag and the tunnel are released before the result is looked at,
    // so the early return for -10 can't leave the screen blocked.
    removeActivityView();
    delegate_.isNetworkBusy = false;
    session_->closeNATTAlwaysThread(item);
    // On -64 both push settings of the entry are dropped, on the server as well; the code then
    // goes on to the failure message like other failures.
    if (ret == -64) resetItemPushValue(item);
    if (bNeedReloadTable) refreshPullManagerDisplay(nullptr);
    clearRelayOnlyMark(*item);
    if (ret == -10) {
        didReceiveMemoryWarning();
        return;
    }
    if (home::pushSwitchResetsConnect(ret)) item->connectMethod = 0;
    if (ret == 1) {
        if (status) {
            item->systemNotify = wanted ? 1 : 0;
            updateItemPushStatus(*item);
        } else if (wanted && item->pushNotify == 0) {
            // 2 is stored for an entry with a pushMethod, 1 for one without. An entry that is
            // already on keeps its value and causes no database write.
            item->pushNotify = item->pushMethod != 0 ? 2 : 1;
            updateItemPushStatus(*item);
        } else if (!wanted && item->pushNotify != 0) {
            item->pushNotify = 0;
            updateItemPushStatus(*item);
        }
        // The same device listed twice: its other rows show the same push state.
        if (!wanted) {
            // Only switching off is carried over to other rows with the same MAC, and only for the
            // setting that was switched. If two such rows hold pushNotify 1 and 2, turning one off
            // sets both to 0 and writes both; a row already at 0 is skipped.
            const std::string mac = item->macAddress();
            for (const auto& other : store_->list) {
                if (other == item || !sameMac(other->macAddress(), mac)) continue;
                if (status && other->systemNotify != 0) {
                    other->systemNotify = 0;
                    updateItemPushStatus(*other);
                } else if (!status && other->pushNotify != 0) {
                    other->pushNotify = 0;
                    updateItemPushStatus(*other);
                }
            }
        }
    } else {
        showPushFailure(ret, status, *item);
    }
    reloadTable();
    bNeedReloadTable = false;
    bSMSMessageFlag = false;
    bPushMsgProcess = false;
}

// home::pushSwitchFailure decides what a result code means for the user, and this method only
// shows it: ErrorText builds the message from the code itself, Text and NotSupported from the key.
// New codes therefore belong in the rules, not here.
void AddressbookViewController::showPushFailure(int ret, bool status, const AddrItem& item) {
    const home::PushFailureMessage m = home::pushSwitchFailure(ret, status);
    switch (m.show) {
    case home::PushFailureShow::Nothing: return;
    case home::PushFailureShow::ErrorText: showSimpleAlert("", app::errTOString(ret, &item)); return;
    case home::PushFailureShow::Text: showSimpleAlert("", kit::localized(m.key)); return;
    case home::PushFailureShow::NotSupported: {
        auto alert = std::make_shared<kit::AlertController>("", kit::localized(m.key));
        const std::string view = delegate_.strView.empty() ? "View" : delegate_.strView;
        // Both buttons report to handleAlertClick as alert 100; the flag tells cancel (true) from
        // view (false).
        alert->addAction(kit::AlertAction::create(view, kit::AlertAction::Style::Default,
                                                  [this](kit::AlertAction&) { handleAlertClick(100, false); }));
        alert->addAction(kit::AlertAction::create(strCancel(), kit::AlertAction::Style::Cancel,
                                                  [this](kit::AlertAction&) { handleAlertClick(100, true); }));
        bAlertShow = true;
        showAlert(alert);
        return;
    }
    }
}

// The two push columns, bound; FIELD_PUSHNOTIFY carries the entry's other packed fields too.
void AddressbookViewController::updateItemPushStatus(const AddrItem& item) {
    // The values are packed from the entry as it stands, so its fields must be changed before the
    // call. The row is found by UUID, which keeps rows that share a MAC apart; each has to be
    // written by its own call.
    delegate_.execSQL("UPDATE ADDRESSBOOK2 SET FIELD_PUSHNOTIFY=?, FIELD_PUSHMESSAGE=? WHERE FIELD_UUID=?",
                      {int64_t(app::packPushNotify(item)), int64_t(app::packPushMessage(item)), item.uuid()}, true);
}

// An entry with both settings off is left alone, sparing a server call and a write. The server is
// told first, while the entry still shows which settings were on; the fields are cleared and
// stored after that.
void AddressbookViewController::resetItemPushValue(const std::shared_ptr<AddrItem>& item) {
    if (!item || (item->pushNotify == 0 && item->systemNotify == 0)) return;
    if (const auto& push = delegate_.services().push) push->unRegServerPush(item);
    item->pushNotify = 0;
    item->systemNotify = 0;
    updateItemPushStatus(*item);
}

void AddressbookViewController::failToRegisterForRemoteNotification() {
    showSimpleAlert("", kit::localized("Failed to register for remote notification!"));
}

// The worker gets its own copy of the list, so the main thread may add or remove entries while the
// update runs. Without a push service or a token no task is started.
void AddressbookViewController::updateServerPushNotify() {
    const auto push = delegate_.services().push;
    if (!push || delegate_.tokenLen == 0) return;
    auto entries = listCopy();
    session_->startTask([push, entries = std::move(entries), read = pushLoginRead()] {
        push->updateServerPushNotifyThread(entries, read);
    });
}

void AddressbookViewController::removePushNotifyDBThread() {
    const auto push = delegate_.services().push;
    if (!push || !delegate_.appNotification) return;
    // The answer may come after the screen has gone, so it moves to the main thread and tests the
    // alive flag before touching a member. isPushNotifyRemove is cleared on the first answer,
    // which makes a second one do nothing.
    push->removePushNotifyDB(*delegate_.appNotification, [this, alive = alive_] {
        kit::runOnMain([this, alive] {
            if (!*alive || !delegate_.isPushNotifyRemove) return;
            delegate_.isPushNotifyRemove = false;
            removeActivityView();
        });
    });
}

// --- Arming

void AddressbookViewController::armSwitched(kit::SevenSwitch& sender) {
    resetLeftBar(true);
    bPushMsgProcess = false;
    const int32_t mode = listMode();
    auto item = bIsFiltered || mode == 0 || mode == 1 ? entryAtRow(sender.cellRow) : nullptr;
    const auto& network = delegate_.services().network;
    const int available = network ? network->isNetworkAvailable() : kNetworkAvailable;
    if (available != kNetworkAvailable || !item) {
        showSimpleAlert("", app::errTOString(available == kNetworkConnectionRequired ? -25 : -24, item.get()));
        reloadTable();
        return;
    }
    iNetworkRet = 0;
    showActivityView(0);
    delegate_.isNetworkBusy = true;
    if (delegate_.myCloud) delegate_.myCloud->resetQuatoInfo();
    session_->setCurrentNATTID(item->uuid().substr(0, 128));
    // The wanted value waits in armCmdValue while armValue keeps the old state. Tapping a switch
    // that is on stores 0 here; armValue becomes 0 only when the device answers 1, so after a
    // failure the reload shows the old state again.
    item->armCmdValue = sender.isArmOn ? 0 : 1;
    session_->startTask([this, &session = *session_, item] { switchArmThread(session, item); });
}

void AddressbookViewController::switchArmThread(DeviceSession& session, const std::shared_ptr<AddrItem>& item) {
    int32_t value = item->armCmdValue;
    // Command 31 with a second argument of 1 sends the value through the input pointer;
    // getAarmValueThread uses the same command with 0 and an output pointer to read it.
    const int ret = session.normalCGIRequest(31, 1, item, &value, nullptr);
    iNetworkRet = ret;
    onMain([this, item, ret] { finishSwitchArmThread(item, ret); });
}

void AddressbookViewController::finishSwitchArmThread(const std::shared_ptr<AddrItem>& item, int ret) {
    removeActivityView();
    delegate_.isNetworkBusy = false;
    // As with the push switch, the tunnel is closed and the relay-only mark cleared for success
    // and failure alike.
    session_->closeNATTAlwaysThread(item);
    clearRelayOnlyMark(*item);
    if (ret == 1) {
        item->armValue = item->armCmdValue.load();
        bPushMsgProcess = false;
        reloadTable();
        return;
    }
    if (ret == -10) {
        didReceiveMemoryWarning();
        return;
    }
    reloadTable();
    bNeedReloadTable = false;
    showSimpleAlert("", kit::localized("Failed to switch Arm!"));
}

// Starts one session task for the entry and returns at once. The value read is used only when the
// request answers 1, and just its low byte is kept, so 257 would be stored as 1. The result code
// is put on the entry, where the completion looks it up.
void AddressbookViewController::getAarmValueThread(const std::shared_ptr<AddrItem>& item) {
    if (!item) return;
    session_->startTask([this, &session = *session_, item] {
        int32_t armed = -1;
        const int ret = session.normalCGIRequest(31, 0, item, nullptr, &armed);
        item->iArmNetworkRet = ret;
        if (ret == 1) item->armValue = static_cast<uint8_t>(armed & 0xFF);
        onMain([this, item] { finishGetArmValueThread(item); });
    });
}

// While the header spins, each finished read takes one off armSyncThreadCount_ and the last one
// ends the refresh: three reads count 3, 2, 1, 0. If no reads are counted, as after a single read
// started elsewhere, the refresh ends right away.
void AddressbookViewController::finishGetArmValueThread(const std::shared_ptr<AddrItem>& item) {
    if (pullRefresh_ && pullRefresh_->isRefreshLoading()) {
        if (armSyncThreadCount_ <= 0 || --armSyncThreadCount_ == 0) pullRefresh_->tableViewReloadFinishedAnimated(true);
    }
    // The entry may have left the list during the read. The shared pointer keeps it valid, but a
    // redraw is worth doing only for a listed entry whose read succeeded.
    const bool listed = std::find(store_->list.begin(), store_->list.end(), item) != store_->list.end();
    if (listed && item->supportArm == 1 && item->iArmNetworkRet == 1) reloadTable();
}

void AddressbookViewController::syncAllArmStatus() {
    armSyncThreadCount_ = 0;
    for (const auto& e : store_->list) {
        // Entries of deviceKind 3 make the header appear even without supportArm 1, but no arm
        // state is read for those.
        if (e->supportArm != 1) continue;
        ++armSyncThreadCount_;
        getAarmValueThread(e);
    }
}

// --- The per-channel push screen

namespace {

// The screen's requests go through the home screen's session, its alerts over the home screen's
// presenter; its close is the live view's return path.
class HomePushCHHost final : public HomeScreenHost<cloud::PushCHHost> {
public:
    // The live view is held weakly, so an open push screen doesn't keep it alive; if it has gone
    // by the time the push screen closes, pushCHClosed does nothing.
    HomePushCHHost(AddressbookViewController& home, std::weak_ptr<std::atomic<bool>> alive,
                   std::weak_ptr<VideoViewController> parent, bool pad)
        : HomeScreenHost(home, std::move(alive), pad), parent_(std::move(parent)) {}

    void pushCHClosed() override {
        if (auto parent = parent_.lock()) parent->handlePushCHClose();
    }

private:
    std::weak_ptr<VideoViewController> parent_;
};

}  // namespace

// Builds the screen without showing it, which is left to the caller, and answers null for a null
// entry. The host refers to this home screen directly, so it is also given the alive flag, held
// weakly.
std::shared_ptr<kit::ViewController> AddressbookViewController::makePushCHScreen(const std::shared_ptr<AddrItem>& entry,
                                                                                 std::weak_ptr<VideoViewController> parent) {
    if (!entry) return nullptr;
    auto host = std::make_shared<HomePushCHHost>(*this, alive_, std::move(parent), isPad());
    return kit::make<cloud::PushCHTableViewController>(host, entry);
}

void AddressbookViewController::setIsNetworkBusy(bool busy) { delegate_.isNetworkBusy = busy; }
