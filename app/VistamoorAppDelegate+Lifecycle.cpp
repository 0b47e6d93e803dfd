// Lifecycle events: resign, background with its countdown, foreground, active, terminate, and
// the background fetch.
#include <chrono>
#include <ctime>

#include "app/BackgroundCountdown.h"
#include "app/LaunchRules.h"
#include "app/VistamoorAppDelegate.h"
#include "compat/Log.h"
#include "kit/RunLoop.h"
#include "kit/Screen.h"

namespace {

// The wall-clock date as the log lines show it.
std::string nowText() {
    const std::time_t t = std::chrono::system_clock::to_time_t(compat::clock().wallNow());
    std::tm tm{};
    localtime_r(&t, &tm);
    // The format fills 25 characters for a four-digit year, well within the buffer.
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &tm);
    return text;
}

}  // namespace

void VistamoorAppDelegate::willResignActive(kit::Application&) {
    vm_log("applicationWillResignActive");
    isWillResignActive = true;
    if (auto home = addrView()) home->handleAppResginActive();
}

void VistamoorAppDelegate::didBecomeActive(kit::Application&) {
    vm_log("applicationDidBecomeActive");
    checkiCloudStatus();
    isWillResignActive = false;
    isShouldHideLoading = false;
    services_.network->clearNetworkChanged();
    if (auto home = addrView()) home->stopNetworkTimer();
}

void VistamoorAppDelegate::endBackgroundTask() {
    // The exchange takes the identifier and leaves the invalid one in a single step, so when two
    // threads arrive together only one of them ends the task.
    const auto task = bgTask.exchange(kit::Application::kInvalidBackgroundTask);
    if (task != kit::Application::kInvalidBackgroundTask && app_) app_->endBackgroundTask(task);
}

void VistamoorAppDelegate::didEnterBackground(kit::Application& app) {
    vm_log("applicationDidEnterBackground: %s", nowText().c_str());
    if (isAppMustExit) {
        vm_log("must exit application");
        app.exitProcess(0);
        return;
    }
    // While an access request is pending, nothing below happens: isResignActive stays as it was
    // and no countdown starts.
    if (photoAccess.isRequestPhotoAccess || isRequestCameraAccess || isRequestLocationAccess) return;

    notifyRate.isFirstNotify = true;
    isResignActive = true;
    // Puts back the brightness that willEnterForeground recorded in screenLight.
    kit::Screen::main().setBrightness(screenLight);
    auto home = addrView();
    if (home) home->stopNetworkTimer();

    // Only phones keep a date of leaving and arm isHandleStatusWithBk, which onCountdownTimeout
    // needs before it closes connections. On tablets the timeout ends the process instead.
    if (!isPadModel) {
        isHandleStatusWithBk = true;
        if (isSnapshotThreadRun) isStopSnapshot = true;
        services_.network->cancelCellularAlertIfShown();
        if (home) home->handleResignActive();
        resignDate = compat::now();
    }
    if (isQRCodeScanUse) {
        if (auto scanner = scanViewCtrl()) scanner->cancel();
    }

    // A new task "MyTask"; its expiry ends it. Each countdown ends only the task it began with.
    endBackgroundTask();
    // The expiry handler has to be passed in before beginBackgroundTask returns the identifier, so
    // the two share a cell that is filled in afterwards.
    auto taskId = std::make_shared<std::atomic<kit::Application::BackgroundTaskId>>(0);
    const auto task = app.beginBackgroundTask("MyTask", [this, taskId] {
        const auto id = taskId->load();
        auto expected = id;
        // bgTask is cleared only if it still holds this task. If a later stay in the background
        // has stored a newer one, the exchange fails and that one is kept.
        bgTask.compare_exchange_strong(expected, kit::Application::kInvalidBackgroundTask);
        if (app_) app_->endBackgroundTask(id);
    });
    taskId->store(task);
    bgTask = task;

    const int ticks = app::countdownTicks(isPadModel);
    vm_log("bgTask calc time start: %s", nowText().c_str());
    app::BackgroundCountdown::Actions actions;
    actions.stillInBackground = [this] { return isResignActive.load(); };
    actions.onTick = [this, ticks](int tick) {
        const app::CountdownTick act = app::countdownTickActions(tick, ticks);
        auto home = addrView();
        if (!home) return;
        if (act.cancelUpgrade) home->setBCancelUpGradeFW(true);
        if (act.cancelDownload) {
            // The posted task holds the screen weakly, so a screen released before the main loop
            // gets to it is not kept alive just to cancel a download.
            std::weak_ptr<HomeScreenLink> weak = home;
            kit::RunLoop::main().post([weak] {
                if (auto h = weak.lock()) h->cancelAppDownload();
            });
        }
    };
    actions.onCancel = [] { vm_log("%s bgTask calc time cancel", nowText().c_str()); };
    actions.onTimeout = [this] { onCountdownTimeout(); };
    // The identifier is captured by value because bgTask may name another task by the time this
    // countdown ends.
    actions.onFinish = [this, task] { onCountdownFinished(task); };
    countdown_->start(ticks, app::kCountdownTick, std::move(actions));
}

// On the countdown's thread, after its last tick, still in the background.
void VistamoorAppDelegate::onCountdownTimeout() {
    if (isPadModel) {
        vm_log("sleep...timeout...exit application");
        // The process still ends here, but through willTerminate on the main thread first, so
        // the settings are written and the database is closed.
        kit::RunLoop::main().post([] {
            if (auto* app = kit::Application::shared()) {
                app->terminate();
                app->exitProcess(0);
            }
        });
        return;
    }
    // The exchange lets the closing work run once for each time didEnterBackground sets the flag;
    // a second arrival finds it false and leaves.
    if (!isHandleStatusWithBk.exchange(false)) return;
    auto home = addrView();
    // In view state 14 the main thread's work is waited for, so it is done before the tunnels are
    // closed on the next line.
    if (home && home->iViewState() == 14) countdown_->runOnMainAndWait([home] { home->handleWebInBackGround(); });
    CloseAllNATTConnect();
    if (home) {
        std::weak_ptr<HomeScreenLink> weak = home;
        kit::RunLoop::main().post([weak] {
            if (auto h = weak.lock()) h->handleAppInBackGround();
        });
        if (auto live = home->videoController()) live->handleAppInBackGround();
    }
}

// On the countdown's thread, whichever way it ended.
void VistamoorAppDelegate::onCountdownFinished(kit::Application::BackgroundTaskId task) {
    auto expected = task;
    // Clears bgTask only while it still names this countdown's task, so a newer task's identifier
    // survives a late finish.
    bgTask.compare_exchange_strong(expected, kit::Application::kInvalidBackgroundTask);
    if (app_) app_->endBackgroundTask(task);
    vm_log("%s bgTask finish", nowText().c_str());
}

void VistamoorAppDelegate::willEnterForeground(kit::Application&) {
    vm_log("applicationWillEnterForeground: iFetchCount=%d, isResignActive=%d, isShouldHideLoading=%d",
           iFetchCount.load(), isResignActive.load() ? 1 : 0, isShouldHideLoading ? 1 : 0);
    deleteTempData();
    // Recorded on each return, so the next didEnterBackground restores what the user had at this
    // point.
    screenLight = static_cast<float>(kit::Screen::main().brightness());

    // Stays true when the app returns without isResignActive set, for example after
    // didEnterBackground left early for an access request.
    bool longAbsence = true;
    if (isResignActive) {
        if (isShouldHideLoading) services_.activity->hideActivityView();
        // Without a date of leaving (tablets keep none) the absence counts as long.
        longAbsence = !resignDate || app::isLongAbsence(compat::now() - *resignDate);
    }
    // The flag must fall before the wake: the countdown asks stillInBackground, which reads it,
    // and would otherwise still see the app as in the background.
    isResignActive = false;
    countdown_->wake();
    endBackgroundTask();

    if (auto home = addrView()) {
        std::weak_ptr<int> alive = alive_;
        // The delayed task may outlive the delegate. It holds only a weak reference to alive_ and
        // does nothing once that has gone.
        kit::RunLoop::main().postDelayed(std::chrono::milliseconds(200), [this, alive] {
            if (alive.lock()) services_.network->updateSSIDWhenActive();
        });
        home->handleBecomeActive(longAbsence, false);
    }
}

void VistamoorAppDelegate::willTerminate(kit::Application&) {
    vm_log("applicationWillTerminate Enter");
    // The countdown stops first, then the home screen applies its pending settings so that
    // writeAppSettings can include them. The database closes last, since the write needs it open.
    countdown_->stop();
    clearInboxPath();
    if (auto home = addrView()) {
        home->releasePlayFileItem();
        home->applyPendingSettings();
    }
    if (isDBOpened()) {
        writeAppSettings(true);
        database_.close();
    }
    vm_log("ApplicationWillTerminate Exit");
}

// --- Background fetch

void VistamoorAppDelegate::performFetch(kit::Application&, std::function<void(kit::BackgroundFetchResult)> completion) {
    vm_log("########### Received Background Fetch ###########");
    const std::string url = app::pingURL(config_.pingServiceBase, deviceName());
    std::weak_ptr<int> alive = alive_;
    // The request is limited to five seconds and skips cached data, since an old reply could
    // repeat a sync request that no longer holds.
    services_.http->get(url, std::chrono::seconds(5), true, [this, alive](const HttpClient::Reply& reply) {
        // The reply may come on any thread; the account state belongs to the main thread.
        kit::runOnMain([this, alive, reply] {
            if (alive.lock()) handleFetchReply(reply);
        });
    });
    ++iFetchCount;
    if (completion) completion(kit::BackgroundFetchResult::NewData);
}

void VistamoorAppDelegate::handleFetchReply(const HttpClient::Reply& reply) {
    if (!reply.ok) {
        vm_log("performFetchWithCompletionHandler result = %s", reply.error.c_str());
        return;
    }
    vm_log("performFetchWithCompletionHandler result = OK");
    // A sync needs status 200 and a body that asks for it. The checks after that also require an
    // available cloud, a linked account and no sync already running, so repeated pings do not
    // stack up syncs.
    if (reply.status != 200 || !app::pingAsksForSync(reply.body)) return;
    if (services_.network->isCloudAvailable() && myCloud && !myCloud->syncProcess && myCloud->linked &&
        services_.cloudEngine)
        services_.cloudEngine->doCloudAction(3, false);
}
