// What the home screen does when the application changes state or the network changes: the
// screens it closes, the polling of the Wi-Fi name while inactive, the refresh on return, and
// the per-network memory of the tunnel method that reached each device.
#include "app/NetworkStatus.h"
#include "app/VistamoorAppDelegate.h"
#include "compat/Log.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/Timer.h"
#include "playback/screens/PBTimelineSearchViewController.h"
#include "cloud/PushlogViewController.h"
#include "ui/home/AddressbookViewController.h"

// --- The tunnel-method cache, by device and Wi-Fi name. Any thread.

void AddressbookViewController::noteNetworkName() {
    // The name is asked for before the lock is taken, so lookups on other threads do not wait for
    // the network service. Without a service or a name, wifiName_ becomes empty and the cache is
    // bypassed.
    std::optional<std::string> name;
    if (const auto& network = delegate_.services().network) name = network->networkSSID();
    std::lock_guard guard(dicNATTLock);
    wifiName_ = name;
}

// Returns 2 for "p2p", 1 for "relay" and 3 when nothing is remembered for this device on the
// current Wi-Fi. It uses find() so that a lookup adds no empty entries.
int AddressbookViewController::getNATTNetworkType(const std::string& id) {
    std::lock_guard guard(dicNATTLock);
    if (id.empty() || !wifiName_) return 3;
    const auto device = dicNATTNetwork.find(id);
    if (device == dicNATTNetwork.end()) return 3;
    const auto method = device->second.find(*wifiName_);
    if (method == device->second.end()) return 3;
    return method->second == "p2p" ? 2 : method->second == "relay" ? 1 : 3;
}

// Remembers 2 or 1 for the current Wi-Fi. Another value, such as 3, forgets the method for this
// network but keeps what other networks gave.
void AddressbookViewController::setNATTNetworkType(const std::string& id, int method) {
    std::lock_guard guard(dicNATTLock);
    if (id.empty() || !wifiName_) return;
    if (method == 2 || method == 1) {
        dicNATTNetwork[id][*wifiName_] = method == 2 ? "p2p" : "relay";
        return;
    }
    if (const auto device = dicNATTNetwork.find(id); device != dicNATTNetwork.end()) device->second.erase(*wifiName_);
}

// Forgets the device on every network, unlike setNATTNetworkType(), which touches the current one.
void AddressbookViewController::removeNATTFromDic(const std::string& key) {
    std::lock_guard guard(dicNATTLock);
    dicNATTNetwork.erase(key);
}

void AddressbookViewController::remvoeAllEasyDeviceNetwork() {
    for (const auto& e : listCopy()) {
        if (e->deviceKind != 1 && e->deviceKind != 2) continue;
        removeNATTFromDic(e->uuid());
        e->connectMethod = 0;
        // 3 is also what getNATTNetworkType() answers once the device's entry is gone.
        e->nattMethod = 3;
    }
}

void AddressbookViewController::resetFMUpdateStatus() {
    for (const auto& e : listCopy()) {
        // Entries without a mark are skipped, which spares them a database write.
        if (!e->fwMark) continue;
        e->fwMark = 0;
        e->fwSkip = 0;
        e->setChNewVersion({});
        store_->writeAddrItremDB(*e, 0);
    }
}

// --- Network and application state. Main thread.

void AddressbookViewController::handleNetworkChanged() {
    stopNetworkTimer();
    // Must come before the search, so that methods are looked up and stored under the new
    // network's name.
    noteNetworkName();
    double delay = 0;
    if (!isPad()) {
        auto* nav = navigationController();
        switch (iViewState()) {
        case home::kStateLive:
            if (auto live = videoController(); live && !live->bCloseView()) {
                live->closeLiveView(false);
                // Closing the live view puts the new search off by two seconds; in the other cases
                // the delay stays 0 and the search is merely posted to the main run loop.
                delay = 2;
            }
            break;
        case home::kStatePlaybackFromLive:
            bReturnRoot = true;
            if (auto item = curLoginItem()) item->cloudPBTConnecting = 0;
            if (nav) nav->popToRootViewController(true);
            break;
        case home::kStateClipPlayback:
            if (auto item = curLoginItem()) item->cloudPBTConnecting = 0;
            if (iPlayType == 1 && nav) nav->popToRootViewController(true);
            if (iPlayType == kPlayPushLog && pushLogController) pushLogController->handleNetworkNotification();
            break;
        case home::kStateEventList:
            if (curProcessItem) curProcessItem->cloudPBTConnecting = 0;
            break;
        default:
            break;
        }
    }
    vm_log("AddressbookViewController: network changed, LAN search in %.0f s", delay);
    // The posted task may run after this object is destroyed, so it holds its own share of the
    // alive flag and tests it before using this.
    kit::RunLoop::main().postDelayed(std::chrono::milliseconds(int64_t(delay * 1000)),
                                     [this, alive = alive_] {
                                         if (*alive) reSearch();
                                     });
}

void AddressbookViewController::handleAppResginActive() {
    // A repeated call while polling runs must not start a second timer.
    if (bNetworkPoolingTimer) return;
    bNetworkPoolingTimer = true;
    // Fires after 4 seconds and then every 2, so at 4, 6, 8 and so on, until stopNetworkTimer().
    networkPoolingTimer = kit::Timer::scheduledWithFirstFire(std::chrono::seconds(4), std::chrono::seconds(2),
                                                             [this, alive = alive_](kit::Timer&) {
                                                                 if (*alive) networkPoolingTimerFired();
                                                             });
}

void AddressbookViewController::networkPoolingTimerFired() {
    if (const auto& network = delegate_.services().network) network->updateSSIDWhenActive();
}

void AddressbookViewController::stopNetworkTimer() {
    if (networkPoolingTimer) networkPoolingTimer->invalidate();
    networkPoolingTimer.reset();
    // Cleared together with the timer; left set, it would make handleAppResginActive() return
    // without starting a new one.
    bNetworkPoolingTimer = false;
}

void AddressbookViewController::handleBecomeActive(bool refresh, bool) {
    vm_log("AddressbookViewController: handleBecomeActive -> iViewState = %d", iViewState());
    bCancelUpGradeFW = false;
    noteNetworkName();
    const AppSettingContent* settings = delegate_.appSettings.get();
    // The startup prompt is held back while the wizard page is open, which gets its own handling
    // instead.
    if (settings && settings->startupAction == 3 && iViewState() != home::kStateWizardPage) {
        DisplayStartupPrompt();
    } else if (iViewState() == home::kStateWizardPage) {
        handleWebBecomeActive();
    } else if (iViewState() == home::kStateLive) {
        if (auto live = videoController(); live && live->bCloseView()) live->closeLiveView(false);
    }
    // Without a network service the cloud counts as reachable, so the refresh is still tried.
    const bool reachable = !delegate_.services().network || delegate_.services().network->isCloudAvailable();
    if (!store_->list.empty() && reachable && refresh) {
        syncUpdateToServer(0, 0);
        syncDeviceOnlineStatus(0);
    }
}

void AddressbookViewController::handleResignActive() {
    if (isPad()) return;
    // The mail or document screen is the app's own doing, so nothing is closed; the flag records
    // that playback was left with its action sheet on top.
    if (bOpenMail || bDocInterAction) {
        if (iActionSheetForTopView == 1) bExitPBafterDocAction = true;
        return;
    }
    if (bMessageAlertShow) closeMessageAlertView();
    if (bPushAlertShow) closePushAlertView();
    // An export or download asked for on the playback screen is cancelled, not left waiting.
    if (iViewState() == home::kStatePlaybackFromLive || iViewState() == home::kStateClipPlayback)
        if (auto playback = std::dynamic_pointer_cast<screens::PBTimelineSearchViewController>(pbTimelineContainer.lock()))
            playback->appResignActive();
    if (actionAlert) {
        // The sheet may already be off the screen, so it is dismissed only if still presented; the
        // reference and its flag are cleared regardless.
        if (actionAlert->presentingViewController()) actionAlert->dismiss(false);
        actionAlert.reset();
        actionAlertUp = false;
    }
}

void AddressbookViewController::handleAppInBackGround() {
    // Same exception as in handleResignActive(), but recorded in a flag of its own.
    if (bOpenMail || bDocInterAction) {
        if (iActionSheetForTopView == 1) bExitPBafterDocAction2 = true;
        return;
    }
    auto* nav = navigationController();
    switch (iViewState()) {
    case home::kStateWizardPage:
    case home::kStateInfoPage:
        if (nav) nav->popToRootViewController(false);
        // These screens are dealt with completely here; returning keeps the pop at the end from
        // running as well.
        return;
    case home::kStateGallery:
        closeGallery();
        return;
    default:
        break;
    }
    if (pushLogController) {
        // The push log closes itself once it is back from a playback that was running.
        if (iPBMode == 2) pushLogController->isAppInBk = true;
        if (iViewState() == home::kStatePushLog && nav && nav->topViewController() == pushLogController.get())
            pushLogController->closeAlertView();
    }
    if (iPBMode != 0 || iViewState() == home::kStatePushLog) {
        // Goes back one screen and leaves the root in place. The pop is animated just when no
        // playback is running, that is when iPBMode is 0.
        if (nav && nav->viewControllers().size() > 1) nav->popViewController(iPBMode == 0);
    }
}

bool AddressbookViewController::isNetworkReachable() {
    const auto& network = delegate_.services().network;
    // A missing network service counts as reachable.
    return !network || network->isNetworkAvailable() == kNetworkAvailable;
}
