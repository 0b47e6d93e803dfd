// Test helpers of the live login: a home screen (LoginHost) and a live view (LiveViewLink) that
// record what the login asks of them, the main loop pumped by the test's thread, and a rig that
// joins the login to a real device session, reply readers, stream start and side tasks.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/AddrItem.h"
#include "app/DeviceLogin.h"
#include "app/DeviceSession.h"
#include "app/LiveStreamStart.h"
#include "app/LiveViewSeam.h"
#include "app/LoginHost.h"
#include "app/MultiItem.h"
#include "compat/Clock.h"
#include "kit/RunLoop.h"
#include "session_support.h"
#include "temp_dir.h"

namespace testsupport {

// The live view: open unless closed by the test; its event callback records the session events
// and reports the handshake into the entry it shows, as the real view's does.
class TestLiveView : public LiveViewLink {
public:
    std::shared_ptr<AddrItem> curAddrItem() const override {
        std::lock_guard guard(lock);
        return addr;
    }
    void setCurAddrItem(std::shared_ptr<AddrItem> item) override {
        std::lock_guard guard(lock);
        addr = std::move(item);
    }
    std::shared_ptr<MultiItem> curMultiItem() const override {
        std::lock_guard guard(lock);
        return multi;
    }
    void setCurMultiItem(std::shared_ptr<MultiItem> item) override {
        std::lock_guard guard(lock);
        multi = std::move(item);
    }
    int multiLoginThreadCount() const override { return threads; }
    void setMultiLoginThreadCount(int count) override {
        threads = count;
        if (onThreadCount) onThreadCount(count);
    }
    bool getReloginStatus() const override { return relogin; }
    bool bCloseView() const override { return closed; }
    void setBCloseView(bool value) override { closed = value; }
    bool bViewAppear() const override { return appeared; }
    void setBAutoClose(bool value) override { autoClose = value; }
    app::LiveCHRef liveInfoRecord(int ch) override { return info.lockRecord(ch - 1); }
    void setLiveInfo(int kind, const std::shared_ptr<AddrItem>&, const void*, int ch) override {
        std::lock_guard guard(lock);
        if (kind == 0) loginRecords.push_back(ch);
    }
    void createTimer(int flag) override { timers += flag; }
    void handleOkReloginMessage(const std::shared_ptr<MultiSubItem>&) override { ++reloginOK; }
    void handleFailReloginMessage(const std::shared_ptr<MultiSubItem>&) override { ++reloginFail; }
    void closeLiveView(bool) override { ++closes; }
    void updateMultiSubItemStatus(int index, int status) override {
        std::lock_guard guard(lock);
        tileStatus.push_back({index, status});
    }
    void updateCHPanelButtonEnable(int index, bool) override {
        std::lock_guard guard(lock);
        enabledButtons.push_back(index);
    }
    live_callbacks liveCallbacks(bool paced) const override {
        return {nullptr, nullptr, &TestLiveView::onEvent, const_cast<TestLiveView*>(this)};
    }

    // The event callback (CallError): 0 handshake done, -1 failed (status 401 gives -2).
    static int onEvent(int channel, int code, void* data, void* user) {
        auto* view = static_cast<TestLiveView*>(user);
        std::shared_ptr<AddrItem> entry = view->curAddrItem();
        if (auto multi = view->curMultiItem(); !entry && multi) {
            for (const auto& sub : multi->subItems)
                if (sub->loginCH == channel) entry = sub->childItem.lock();
        }
        {
            std::lock_guard guard(view->lock);
            view->events.push_back(code);
        }
        if (!entry) return 0;
        if (code == ZKV_CALLBACK_LOGIN_OK) {
            entry->rtspHandShakeRet = 1;
        } else if (code == ZKV_CALLBACK_LOGIN_FAIL) {
            const int status = data ? *static_cast<int32_t*>(data) : 0;
            entry->iNetworkRet = status == 401 ? -2 : status == 403 ? -26 : -20;
            entry->rtspHandShakeRet = -1;
        }
        return 0;
    }
    std::vector<int> eventsSeen() const {
        std::lock_guard guard(lock);
        return events;
    }

    mutable std::mutex lock;
    std::shared_ptr<AddrItem> addr;
    std::shared_ptr<MultiItem> multi;
    std::atomic<int> threads{0}, timers{0}, reloginOK{0}, reloginFail{0}, closes{0};
    std::atomic<bool> relogin{false}, closed{false}, appeared{true}, autoClose{false};
    std::function<void(int)> onThreadCount;  // set before a login starts
    app::LiveInfoBlock info;
    std::vector<int> loginRecords, events, enabledButtons;
    std::vector<std::pair<int, int>> tileStatus;
};

// The home screen and the delegate: main-thread work goes to kit's main loop, which the test
// pumps; alerts, prompts and saves are recorded.
class TestLoginHost : public LoginHost {
public:
    void runOnMain(std::function<void()> fn, bool wait) override {
        if (wait) kit::RunLoop::main().postAndWait(std::move(fn));
        else kit::RunLoop::main().post(std::move(fn));
    }
    void runAfter(std::chrono::milliseconds, std::function<void()> fn) override { kit::RunLoop::main().post(fn); }
    bool isPadModel() override { return pad; }
    int isNetworkAvailable() override { return network; }
    void setIsNetworkBusy(bool busy) override { networkBusy = busy; }
    bool isResignActive() override { return resigned; }
    bool isAccountModifyLang() override { return accountWarning; }
    void showActivityView(int, const std::shared_ptr<AddrItem>& entry) override {
        ++activityShown;
        if (!entry) ++plainActivity;
    }
    void hideActivityView() override { ++activityHidden; }
    std::string appBackupTempPath() override { return tempPath; }
    std::string appPreviewTempPath() override { return tempPath; }
    void saveLoginCGIDB(const std::shared_ptr<AddrItem>& entry) override {
        ++saves;
        if (onSave) onSave(entry);
    }
    bool execSQL(const std::string& sql, const db::Params& params, bool) override {
        std::lock_guard guard(lock);
        statements.push_back(sql);
        return true;
    }
    std::shared_ptr<LiveViewLink> createVideoController() override { return view; }
    std::vector<std::shared_ptr<AddrItem>> list() override {
        std::lock_guard guard(lock);
        return entries;
    }
    int iViewState() override { return viewState; }
    void setIViewState(int state) override { viewState = state; }
    void pushLiveView() override { ++pushes; }
    void popLiveView() override { ++pops; }
    void deselectSelectedRow() override { ++deselects; }
    void handleMemoryWarning() override { ++memoryWarnings; }
    void presentAlert(const std::string& title, const std::string& message, std::vector<LoginAlertButton>) override {
        std::lock_guard guard(lock);
        alerts.push_back(title.empty() ? message : title + ": " + message);
    }
    void DisplayUpgradeAlert(const std::shared_ptr<AddrItem>& entry) override {
        ++prompts;
        if (onPrompt) onPrompt(entry);
    }
    bool actionAlertShown() override { return alertUp; }
    bool searchAddressOfMac(const std::string& mac, const std::string&, const std::string&, std::string& address,
                            int& port) override {
        if (!found || mac != foundMac) return false;
        address = foundAddress;
        port = foundPort;
        return true;
    }
    live::TimeStreamController* pTimeStampCtrl() override { return pacer.get(); }
    void setPTimeStampCtrl(std::shared_ptr<live::TimeStreamController> p, const live_callbacks&) override {
        pacer = std::move(p);
    }
    std::vector<std::string> alertsSeen() {
        std::lock_guard guard(lock);
        return alerts;
    }

    std::shared_ptr<TestLiveView> view = std::make_shared<TestLiveView>();
    std::shared_ptr<live::TimeStreamController> pacer;
    std::string tempPath;
    std::atomic<int> network{0}, viewState{0};
    std::atomic<bool> pad{false}, networkBusy{false}, resigned{false}, accountWarning{false}, alertUp{false};
    std::atomic<int> activityShown{0}, plainActivity{0}, activityHidden{0}, saves{0}, pushes{0}, pops{0},
        deselects{0}, memoryWarnings{0}, prompts{0};
    std::function<void(const std::shared_ptr<AddrItem>&)> onSave, onPrompt;
    bool found = false;
    std::string foundMac, foundAddress;
    int foundPort = 0;
    std::mutex lock;
    std::vector<std::shared_ptr<AddrItem>> entries;
    std::vector<std::string> alerts, statements;
};

// Ends the live session a test view may still receive events of, and keeps the view alive for
// the rest of the process: the live client's event loop may call it back after the test.
inline void retireView(const std::shared_ptr<TestLiveView>& view, std::initializer_list<int> channels = {1}) {
    auto count = [&](int code) {
        auto seen = view->eventsSeen();
        return std::count(seen.begin(), seen.end(), code);
    };
    const auto sessions = count(ZKV_CALLBACK_LOGIN_OK);
    if (sessions > 0) {
        for (int channel : channels) Live_Logout(channel, 0);
        pumpUntil([&] { return count(ZKV_CALLBACK_LOGOUT) >= sessions; }, std::chrono::seconds(5));
    }
    static std::mutex lock;
    static std::vector<std::shared_ptr<TestLiveView>> retired;
    std::lock_guard guard(lock);
    retired.push_back(view);
}

// What the stream start uses of the live view and the delegate: the test's view and pacer.
class TestStreamHost : public LiveStreamHost {
public:
    explicit TestStreamHost(std::shared_ptr<TestLoginHost> host) : host_(std::move(host)) {}
    live::TimeStreamController* pTimeStampCtrl() override { return host_->pTimeStampCtrl(); }
    std::shared_ptr<LiveViewLink> videoController() override { return host_->view; }
    void postToMain(std::function<void()> fn) override { kit::RunLoop::main().post(std::move(fn)); }

private:
    std::shared_ptr<TestLoginHost> host_;
};

// Short polls for tests: every wait of the login gives up after a few milliseconds.
inline app::login::LoginLimits shortLimits() {
    app::login::LoginLimits l;
    using std::chrono::milliseconds;
    l.earlierSession = l.pacerQueue = l.timeline = l.logo = l.raceThreads = {milliseconds(2), 5};
    l.tunnelClosing.period = milliseconds(2);
    l.prompt = {milliseconds(2), 2000};
    l.permissionDeniedPause = l.cleanDeclinedPause = milliseconds(1);
    return l;
}

}  // namespace testsupport
