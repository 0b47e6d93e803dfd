// The live login of the home screen: the DeviceLogin with its parts (reply readers, stream
// start, side tasks, firmware upgrade, default-account warning), and what they and the live
// view ask of the home screen and of the delegate, answered by the screen. The login's worker
// threads call the operations marked "any thread": none of them waits for the main thread,
// which may itself be waiting for the login (a shutdown, a removal, waitLiveThreadEnd). Work
// they hand to the main thread is posted and runs only while the screen exists.

#include <algorithm>
#include <cstdlib>

#include "app/DeviceLogin.h"
#include "app/FirmwareUpgrade.h"
#include "app/LiveStreamStart.h"
#include "app/LoginHost.h"
#include "app/LoginReplies.h"
#include "app/LoginSideTasks.h"
#include "app/MediaSaver.h"
#include "app/PhotoLibraryManager.h"
#include "app/VistamoorAppDelegate.h"
#include "cloud/BrowserViewController.h"
#include "compat/Clock.h"
#include "decode/view/VideoChannels.h"
#include "discovery/HomeLanSearch.h"
#include "decode/view/VideoView.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "live/client/time_stream_controller.h"
#include "live/view/JpegStreamController.h"
#include "live/view/MyPadVideoView.h"
#include "live/view/PadSessionRules.h"
#include "live/view/ReloginSeam.h"
#include "live/view/VideoViewController.h"
#include "playback/engine/objects/PBTimelineSearch.h"
#include "ui/home/AddressbookViewController.h"
#include "ui/settings/CheckListController.h"

namespace {

// The login's waits for the main thread: released when the screen goes, since its destructor
// waits for the login's workers and runs no more main-thread work for them.
struct MainWaits {
    std::mutex lock;
    compat::CondVar changed;
    bool closing = false;  // under lock
};

// The frame pacer the login creates once (the delegate's pTimeStampCtrl with pTimeCtrlCB).
struct PacerSlot {
    std::mutex lock;
    std::shared_ptr<live::TimeStreamController> pacer;
    live_callbacks input{};
};

// What the login, its reply readers and its stream start ask of the screen and the delegate.
class HomeLoginHost final : public LoginHost, public LoginRepliesHost, public LiveStreamHost {
public:
    HomeLoginHost(AddressbookViewController& screen, VistamoorAppDelegate& delegate, std::shared_ptr<PacerSlot> pacer,
                  std::weak_ptr<std::atomic<bool>> alive)
        : screen_(screen), delegate_(delegate), network_(delegate.services().network), pacer_(std::move(pacer)),
          alive_(std::move(alive)) {}

    // The login's first completion makes the product's album (the login keeps the once).
    void createAlbum(const std::string& title) override { SLPhotoManager::createAlbum(title); }

    // Any thread: the delegate's network status, held here for the login threads.
    int isNetworkAvailable() override { return network_ ? network_->isNetworkAvailable() : 0; }

    // The home screen's search controller, shared with the background search.
    discovery::HomeLanSearch lanSearch;
    bool searchAddressOfMac(const std::string& mac, const std::string& user, const std::string& password,
                            std::string& address, int& port) override {
        return lanSearch.addressOfMac(mac, user, password, address, port);
    }

    // A waiting hop returns once `fn` ran, or unrun once the screen is closing.
    void runOnMain(std::function<void()> fn, bool wait) override {
        if (!wait || kit::RunLoop::main().isCurrent()) {
            screen_.onMain(std::move(fn));
            return;
        }
        auto ran = std::make_shared<bool>(false);  // under waits_->lock
        kit::RunLoop::main().post([waits = waits_, ran, alive = alive_, fn = std::move(fn)] {
            if (auto screen = alive.lock(); screen && *screen) fn();
            {
                std::lock_guard guard(waits->lock);
                *ran = true;
            }
            waits->changed.notify_all();
        });
        std::unique_lock lock(waits_->lock);
        waits_->changed.wait(lock, [&] { return *ran || waits_->closing; });
    }
    // Ends every wait for the main thread, now and later.
    void releaseWaits() {
        {
            std::lock_guard guard(waits_->lock);
            waits_->closing = true;
        }
        waits_->changed.notify_all();
    }
    void runAfter(std::chrono::milliseconds delay, std::function<void()> fn) override {
        kit::RunLoop::main().postDelayed(delay, std::move(fn));
    }
    bool isPadModel() override { return delegate_.isPadModel; }
    // (acctforms) The default-account warning is given in the languages it is written for.
    bool isAccountModifyLang() override { return delegate_.isAccountModifyLang; }
    void setIsNetworkBusy(bool busy) override { delegate_.isNetworkBusy = busy; }
    bool isResignActive() override { return delegate_.isResignActive; }
    bool isLaunchFromOther() override { return delegate_.isLaunchFromOther; }
    bool isPushNotifyLogin() override { return delegate_.isPushNotifyLogin; }
    void setIsPushNotifyLogin(bool on) override { delegate_.isPushNotifyLogin = on; }
    void setIsPushNotifyProcess(bool on) override { delegate_.isPushNotifyProcess = on; }
    void showActivityView(int kind, const std::shared_ptr<AddrItem>&) override { screen_.showActivityView(kind); }
    void hideActivityView() override { screen_.removeActivityView(); }
    std::string appBackupTempPath() override { return delegate_.appBackupTempPath; }
    std::string appPreviewTempPath() override { return delegate_.appPreviewTempPath; }
    void writeDeviceChannelTitle(const AddrItem& entry) override { delegate_.writeDeviceChannelTitle(entry); }
    std::string strOK() override { return screen_.strOK(); }
    std::string strCancel() override { return screen_.strCancel(); }
    int addrMode() override { return screen_.listMode(); }
    int cacheSize() override { return delegate_.appSettings ? delegate_.appSettings->cacheSize : 0; }
    int cacheSize2() override { return delegate_.appSettings ? delegate_.appSettings->cacheSize2 : 0; }
    int rtspProto() override { return delegate_.appSettings ? delegate_.appSettings->rtspProto : 0; }
    bool fmUpdateNotify() override { return delegate_.appSettings && delegate_.appSettings->fmUpdateNotify; }
    // Open playback sessions: a login waits while one holds the device's tunnel.
    int timelineSearchRefCnt() override { return PBTimelineSearchRefCnt::timelineSearchRefCnt(); }
    std::optional<std::string> loginUUID() override {
        return delegate_.appSettings ? delegate_.appSettings->loginUUID : std::nullopt;
    }
    void setLoginUUID(const std::string& uuid) override {
        screen_.onMain([&delegate = delegate_, uuid] {
            if (!delegate.appSettings) return;
            delegate.appSettings->loginUUID = uuid;
            delegate.writeAppSettings(true);
        });
    }
    std::string tokenIDStr() override { return delegate_.tokenIDStr.value_or(""); }
    // The row write reads the entry through its own locks and goes through the database's
    // locked write path, so it runs on the caller's thread.
    void saveLoginCGIDB(const std::shared_ptr<AddrItem>& entry) override {
        if (entry) screen_.writeAddrItremDB(*entry, 0);
    }
    live::TimeStreamController* pTimeStampCtrl() override {
        std::lock_guard guard(pacer_->lock);
        return pacer_->pacer.get();
    }
    void setPTimeStampCtrl(std::shared_ptr<live::TimeStreamController> pacer, const live_callbacks& input) override {
        std::lock_guard guard(pacer_->lock);
        pacer_->pacer = std::move(pacer);
        pacer_->input = input;
    }
    std::vector<std::shared_ptr<AddrItem>> list() override { return screen_.listCopy(); }
    void handleMemoryWarning() override { screen_.didReceiveMemoryWarning(); }
    bool execSQL(const std::string& sql, const db::Params& params, bool backupFlag) override {
        return delegate_.execSQL(sql, params, backupFlag);
    }

    std::shared_ptr<LiveViewLink> createVideoController() override { return screen_.createLiveView(); }
    int iViewState() override { return screen_.iViewState(); }
    void setIViewState(int state) override { screen_.setIViewState(state); }
    void pushLiveView() override { screen_.showLiveView(); }
    void popLiveView() override {
        if (auto* nav = screen_.navigationController()) nav->popToRootViewController(true);
    }
    bool isLiveViewTop() override {
        auto* nav = screen_.navigationController();
        return nav && screen_.liveViewController && nav->topViewController() == screen_.liveViewController.get();
    }
    std::optional<std::vector<std::shared_ptr<AddrItem>>> shownList() override {
        std::vector<std::shared_ptr<AddrItem>> shown;
        for (const auto& row : screen_.currentRows())
            if (const auto* e = std::get_if<std::shared_ptr<AddrItem>>(&row)) shown.push_back(*e);
        return shown;
    }
    void selectRow(int row) override {
        if (screen_.table && row >= 0 && row < screen_.table->numberOfRows(0))
            screen_.table->selectRow(kit::IndexPath{0, row}, false, kit::TableView::ScrollPosition::None);
    }
    void deselectSelectedRow() override { screen_.ResetViewStatus(false); }
    void reloadTable() override { screen_.reloadTable(); }
    void handleAlertClick(int alertId, bool cancel) override { screen_.handleAlertClick(alertId, cancel); }
    void presentAlert(const std::string& title, const std::string& message,
                      std::vector<LoginAlertButton> buttons) override {
        std::vector<AccountWarningScreens::Button> converted;
        for (auto& b : buttons) converted.push_back({b.title, b.cancelStyle, std::move(b.action)});
        screen_.presentAlert(title, message, std::move(converted));
    }
    void DisplayUpgradeAlert(const std::shared_ptr<AddrItem>& item) override {
        screen_.bLoginUpgradeFWAlert = true;
        screen_.DisplayUpgradeAlert(item);
    }
    bool actionAlertShown() override { return screen_.actionAlertUp.load(); }

    void resetItemPushValue(const std::shared_ptr<AddrItem>& entry) override {
        screen_.onMain([&screen = screen_, entry] { screen.resetItemPushValue(entry); });
    }
    void refreshPullManagerDisplay(int) override {
        screen_.onMain([&screen = screen_] { screen.refreshPullManagerDisplay(nullptr); });
    }

    // --- LoginRepliesHost.
    void getAarmValueThread(const AddrItemPtr& entry) override {
        screen_.onMain([&screen = screen_, entry] { screen.getAarmValueThread(entry); });
    }
    void postSaveLoginCGIDB(const AddrItemPtr& entry) override {
        screen_.onMain([this, entry] { saveLoginCGIDB(entry); });
    }
    void setBNeedReloadTable() override {
        screen_.onMain([&screen = screen_] { screen.bNeedReloadTable = true; });
    }

    // --- LiveStreamHost.
    std::shared_ptr<LiveViewLink> videoController() override { return screen_.videoController(); }
    void handlePushLive(const std::shared_ptr<AddrItem>& entry) override {
        if (auto live = screen_.videoController()) live->handlePushLive(entry);
    }
    void postToMain(std::function<void()> fn) override { kit::RunLoop::main().post(std::move(fn)); }

    // The JPEG stream of a JPEG-stream login: held by the phone's live view, or by the tile (on
    // the main thread, once it plays). A holder that lets it go stops it.
    int playJpegStream(const ZKV::_tagZKVJPG_CHANNEL& info, const tagStreamCallbacks& callbacks,
                       const std::shared_ptr<LoginTileLink>& tile) override {
        auto controller = std::make_shared<JpegStreamController>();
        if (tile) {
            auto pad = std::dynamic_pointer_cast<MyPadVideoView>(tile);
            if (!pad || !controller->Play(&info, &callbacks)) return 0;
            runOnMain(
                [pad, controller] {
                    const int status = pad->iViewStatus();
                    // A tile that logged out meanwhile does not take it (it stops when dropped).
                    if (status != liveview::pad::kLoggingIn && status != liveview::pad::kLive) return;
                    if (pad->jpegStreamController) pad->jpegStreamController->Stop();
                    pad->jpegStreamController = controller;
                },
                true);
            return 1;
        }
        auto view = std::dynamic_pointer_cast<VideoViewController>(screen_.videoController());
        if (!view) return 0;
        // Held before it opens, so a teardown during the connection stops it too.
        view->setJpegStreamController(controller);
        if (controller->Play(&info, &callbacks)) return 1;
        if (view->jpegStreamController() == controller) view->setJpegStreamController(nullptr);
        return 0;
    }
    bool requestJpegStream(const ZKV::_tagZKVJPG_Request& request, const std::shared_ptr<LoginTileLink>& tile) override {
        std::shared_ptr<JpegStreamController> controller;
        if (tile) {
            auto pad = std::dynamic_pointer_cast<MyPadVideoView>(tile);
            if (!pad) return false;
            // The tile's controller is the main thread's: read there.
            auto held = std::make_shared<std::shared_ptr<PadJpegStream>>();
            runOnMain([pad, held] { *held = pad->jpegStreamController; }, true);
            controller = std::dynamic_pointer_cast<JpegStreamController>(*held);
        } else if (auto view = std::dynamic_pointer_cast<VideoViewController>(screen_.videoController())) {
            controller = view->jpegStreamController();
        }
        return controller && controller->CGIRequest(&request);
    }

private:
    AddressbookViewController& screen_;
    VistamoorAppDelegate& delegate_;
    const std::shared_ptr<NetworkStatusService> network_;
    std::shared_ptr<PacerSlot> pacer_;
    std::weak_ptr<std::atomic<bool>> alive_;
    std::shared_ptr<MainWaits> waits_ = std::make_shared<MainWaits>();
};

// What the side tasks and the firmware upgrade ask of the screen and of the delegate.
class HomeSideTasksHost final : public SideTasksHost {
public:
    HomeSideTasksHost(AddressbookViewController& screen, VistamoorAppDelegate& delegate, LoginHost& login,
                      discovery::HomeLanSearch& lanSearch, const std::function<DeviceLogin&()>& device)
        : screen_(screen), delegate_(delegate), login_(login), lanSearch_(lanSearch), device_(device) {}
    std::string appLOGOPath() override { return delegate_.appLOGOPath; }
    std::string appFacePath() override { return delegate_.appFacePath; }
    std::string appHomeCtrlPath() override { return delegate_.appHomeCtrlPath; }
    int addrMode() override { return screen_.listMode(); }
    void showActivityView(int kind, const std::shared_ptr<AddrItem>& obj) override {
        screen_.onMain([&login = login_, kind, obj] { login.showActivityView(kind, obj); });
    }
    void hideActivityView() override {
        screen_.onMain([&login = login_] { login.hideActivityView(); });
    }
    void setIsNetworkBusy(bool busy) override { delegate_.isNetworkBusy = busy; }
    void presentAlert(const std::string& title, const std::string& message, std::function<void()> onOK) override {
        screen_.onMain([&screen = screen_, title, message, onOK = std::move(onOK)] {
            screen.presentAlert(title, message, {{screen.strOK(), false, onOK}});
        });
    }
    std::vector<std::shared_ptr<AddrItem>> list() override { return screen_.listCopy(); }
    std::shared_ptr<AddrItem> curLoginItem() override { return screen_.curLoginItem(); }
    void setCurLoginItem(const std::shared_ptr<AddrItem>& item) override {
        screen_.onMain([&screen = screen_, item] { screen.setCurLoginItem(item); });
    }
    bool bLoginThreadRun() override { return device_().bLoginThreadRun.load(); }
    void setBAlertShow(bool shown) override { screen_.bAlertShow = shown; }
    // On the main thread at once; from a worker posted (no caller needs the result).
    void removeAddrItem(const std::shared_ptr<AddrItem>& item, bool updateDB, bool reloadTable) override {
        screen_.onMain([&screen = screen_, item, updateDB, reloadTable] {
            screen.removeAddrItem(item, updateDB, reloadTable);
        });
    }
    int32_t iViewState() override { return screen_.iViewState(); }
    void reloadTable() override {
        screen_.onMain([&screen = screen_] { screen.reloadTable(); });
    }
    void saveLoginCGIDB(const std::shared_ptr<AddrItem>& item) override { login_.saveLoginCGIDB(item); }
    std::vector<SearchDeviceResult> searchLAN(int maxResults, int mode) override {
        return lanSearch_.search(maxResults, mode);
    }
    // The side tasks' prompt is the firmware check's offer; its answer goes back to the check.
    void DisplayUpgradeAlert(const std::shared_ptr<AddrItem>& item) override {
        screen_.onMain([&screen = screen_, item] {
            screen.bCheckUpgradeFWAlert = true;
            screen.DisplayUpgradeAlert(item);
        });
    }

private:
    AddressbookViewController& screen_;
    VistamoorAppDelegate& delegate_;
    LoginHost& login_;
    discovery::HomeLanSearch& lanSearch_;
    std::function<DeviceLogin&()> device_;
};

// What the live view asks of the screen, the session and the login. It may outlive the screen
// (a navigation stack can still hold it): once the screen is gone every operation is idle.
class HomeLiveViewHost final : public LiveViewHost, public liveview::LiveSessionHost, public decode::AddressbookLink {
public:
    std::shared_ptr<app::WebPageSnapshotLink> webPageInFront() override { return delegate_.shownWebPage(); }
    HomeLiveViewHost(AddressbookViewController& screen, VistamoorAppDelegate& delegate, DeviceLogin& login,
                     FirmwareUpgrade& firmware, LoginSideTasks& sideTasks, std::shared_ptr<PacerSlot> pacer,
                     std::weak_ptr<std::atomic<bool>> alive)
        : screen_(screen),
          delegate_(delegate),
          resignActive_(delegate.resignActiveState),
          login_(login),
          firmware_(firmware),
          sideTasks_(sideTasks),
          pacer_(std::move(pacer)),
          alive_(std::move(alive)),
          pad_(delegate.isPadModel),
          h265HW_(delegate.isSupportH265HWDecode),
          cpus_(delegate.cpuCount),
          backupTemp_(delegate.appBackupTempPath),
          fmUpdateNotify_(delegate.appSettings && delegate.appSettings->fmUpdateNotify),
          env_(delegate.videoEnvironment()) {
        if (delegate.appCustom) {
            const auto& c = delegate.appCustom->mainTopBarColor;
            topBar_ = {c.red, c.green, c.blue, c.alpha};
        }
    }

    // --- LiveViewHost.
    bool hasPushToken() const override { return delegate_.tokenLen > 0; }
    // The watch timer's report: the entry logged in and the channels its picture shows.
    void iphoneConnectCGIThread() override {
        auto item = screen_.curLoginItem();
        auto view = screen_.oneLiveView();
        const auto& push = delegate_.services().push;
        if (!item || !view || !push) return;
        uint16_t mask = 0;
        {
            auto info = view->pCurrentLiveInfo();
            mask = info.record(0)->displayMask;
        }
        push->iphoneConnect(item, mask);
    }
    std::mutex& lockLiveLogin() override {
        static std::mutex detached;
        return live() ? login_.lockLiveLogin : detached;
    }
    void closeNATTConnection(const std::shared_ptr<AddrItem>& item) override {
        if (live()) screen_.closeNATTConnection(item);
    }
    void unAttachPacer(int channel) override {
        std::lock_guard guard(pacer_->lock);
        if (pacer_->pacer) pacer_->pacer->unAttach(channel);
    }
    void setLivePushChannel(int channel) override {
        if (live()) login_.livePushChannel = channel;
    }
    void freeDecoderSlot(int slot) override {
        if (live()) screen_.slotPools.freeSlot(true, slot);
    }
    void handleMemoryWarning() override {
        if (live()) screen_.didReceiveMemoryWarning();
    }
    bool bDLPlayback() const override { return live() && login_.bDLPlayback.load(); }
    // The playback screens are pushed over the home screen (on tablets too, until their root
    // container hosts them).
    void closePlaybackView(bool animated) override {
        if (!live()) return;
        if (auto* nav = screen_.navigationController()) nav->popToRootViewController(animated);
    }
    bool isPad() const override { return pad_; }
    bool tabletShell() const override { return pad_ && delegate_.bkController() != nullptr; }
    bool bMediaPlay() const override {
        auto root = delegate_.bkController();
        return root && root->bMediaPlay();
    }
    std::shared_ptr<TabletRootLink> tabletRoot() const override { return pad_ ? delegate_.bkController() : nullptr; }
    int isNetworkAvailable() const override {
        const auto& network = delegate_.services().network;
        return network ? network->isNetworkAvailable() : 0;
    }
    void deselectAddressbook() override {
        if (!live()) return;
        if (auto& list = screen_.table)
            if (auto selected = list->indexPathForSelectedRow()) list->deselectRow(*selected, true);
    }
    // In the background (the delegate's isResignActive) the next frame or drop closes the view.
    bool isAppActive() const override { return !resignActive_->load(); }
    // The device the relay reports are shown for is the session's current tunnel identifier.
    void clearRelayStatusDeviceID() override {
        if (live()) screen_.session().setCurrentNATTID({});
    }
    void clearCurProcessItem() override {
        if (live()) screen_.curProcessItem.reset();
    }
    void hideActivityView() override {
        if (live()) screen_.removeActivityView();
    }
    bool activityViewShown() const override { return live() && screen_.isActivityShown(); }
    void setIsNetworkBusy(bool busy) override {
        if (live()) delegate_.isNetworkBusy = busy;
    }
    // The settings keep the step in the low byte (the 0x100 bit marks their current form). The
    // command workers read it: they start after any change the settings page made.
    int ptzSpeedStep() const override {
        return live() && delegate_.appSettings ? delegate_.appSettings->turboStep & 0xFF : 0;
    }
    void popLiveView(bool animated) override {
        if (!live()) return;
        if (auto* nav = screen_.navigationController()) nav->popToRootViewController(animated);
    }
    decode::VideoEnvironment videoEnvironment() const override { return env_; }
    int seqTime() const override { return delegate_.appSettings ? delegate_.appSettings->seqTime : 3; }
    // The account copy kept for other threads.
    std::string cloudAccountName() const override { return delegate_.myCloud ? delegate_.myCloud->pchAccount() : ""; }
    kit::Color mainTopBarColor() const override { return topBar_; }
    // The relay allowance of the application's cloud account (any thread: atomics).
    int nattRetCode() const override { return delegate_.myCloud ? delegate_.myCloud->nattRetCode.load() : 0; }
    uint64_t currentRemainingTime() const override {
        return delegate_.myCloud ? delegate_.myCloud->currentRemainingTime.load() : 0;
    }
    uint64_t displayRemainingTime() const override {
        return delegate_.myCloud ? delegate_.myCloud->displayRemainingTime.load() : 0;
    }
    void backToLaunch() override {
        if (live()) delegate_.BacktoLaunch();
    }
    void presentAlert(const std::shared_ptr<kit::AlertController>& alert) override {
        if (live()) screen_.present(alert, true);
    }

    // Notifications.
    std::optional<AppPushNotify> appNotification() const override {
        if (!live() || !delegate_.appNotification) return std::nullopt;
        return *delegate_.appNotification;
    }
    void setIsPushNotifyLogin(bool on) override {
        if (live()) delegate_.isPushNotifyLogin = on;
    }
    void setIsPushNotifyProcess(bool on) override {
        if (live()) delegate_.isPushNotifyProcess = on;
    }
    int homeViewState() const override { return live() ? screen_.iViewState() : 0; }

    // --- decode::AddressbookLink (the video area's; handleMemoryWarning and bDLPlayback above)
    // and LiveViewHost's.
    int livePushChannel() const override { return live() ? login_.livePushChannel.load() : 0; }

    // --- LiveSessionHost.
    int getValidSlot(bool decoder) override { return live() ? screen_.slotPools.getValidSlot(decoder) : -1; }
    void freeRecorderSlot(int slot) override {
        if (live()) screen_.slotPools.freeSlot(false, slot);
    }
    void startLoginThread(const std::shared_ptr<AddrItem>& item, const std::shared_ptr<MultiSubItem>& subItem) override {
        if (!live()) return;
        if (!subItem) login_.setCurLoginItem(item);
        const LoginArg arg = subItem ? LoginArg::forSubItem(subItem) : LoginArg::single();
        screen_.session().startTask([&login = login_, arg] { login.loginThread(arg); });
    }
    void startPadLoginThread(const std::shared_ptr<LoginTileLink>& tile) override {
        if (!live() || !tile) return;
        screen_.session().startTask([&login = login_, arg = LoginArg::forTile(tile)] { login.loginThread(arg); });
    }
    void closeNATTDirect(const std::shared_ptr<AddrItem>& item) override {
        if (live()) screen_.session().closeNATTDirect(item);
    }
    bool connectToNATTAction(const std::shared_ptr<AddrItem>& item, int* socket) override {
        return live() && screen_.session().connectToNATTAction(item, socket);
    }
    void showActivityView() override {
        if (live()) screen_.showActivityView(0);
    }
    void syncServerTimeThread(const std::shared_ptr<AddrItem>& item) override {
        if (live()) firmware_.startSyncServerTimeThread(item);
    }
    void handleAutoUpgradeFW(const std::shared_ptr<AddrItem>& item, bool accepted) override {
        if (live()) screen_.answerLiveUpgradePrompt(item, accepted);
    }
    bool feedPacer(int channel, ZKV::_tagZKV_BITSTREAM_PROPERTIES* frame, void* user) override {
        std::lock_guard guard(pacer_->lock);
        if (!pacer_->pacer || !pacer_->input.video) return false;
        // The pacer's input takes the pacer's own context, not the view's token.
        pacer_->input.video(channel, frame, pacer_->input.user_data);
        return true;
    }
    // The relay reports name the device the relogin reaches through the tunnel.
    void setRelayStatusDeviceID(const std::string& id) override {
        if (live()) screen_.session().setCurrentNATTID(id);
    }
    void clearCurrentRemainingTime() override {
        if (live() && delegate_.myCloud) delegate_.myCloud->currentRemainingTime = 0;
    }
    void resetQuatoInfo() override {
        if (live() && delegate_.myCloud) delegate_.myCloud->resetQuatoInfo();
    }
    bool countDownRelayTime(uint32_t shareTime, int64_t now) override {
        return live() && delegate_.myCloud && liveview::countDownRelayTime(*delegate_.myCloud, shareTime, now);
    }
    bool isSupportH265HWDecode() const override { return h265HW_; }
    int cpuCount() const override { return cpus_; }
    std::string appBackupTempPath() const override { return backupTemp_; }
    // The login-time queries of the live view (a worker of the view's).
    int normalCGIRequest(int category, int action, const std::shared_ptr<AddrItem>& item, void* in, void* ret) override {
        return live() ? screen_.normalCGIRequest(category, action, item, in, ret) : -1;
    }
    bool handleDVRTitle(const std::shared_ptr<AddrItem>& item, std::shared_ptr<app::DVRCameraTable> titles) override {
        return live() && sideTasks_.handleDVRTitle(item, std::move(titles));
    }
    void displayHDDInfo(const std::string& text) override {
        if (live()) sideTasks_.displayHDDInfo(text);
    }
    void saveLoginCGIDB(const std::shared_ptr<AddrItem>& item) override {
        if (live() && item) screen_.writeAddrItremDB(*item, 0);
    }
    void writeAddrItremDB(const std::shared_ptr<AddrItem>& item, int mode) override {
        if (live() && item) screen_.writeAddrItremDB(*item, mode);
    }
    void removeDeletedEntry(const std::shared_ptr<AddrItem>& item) override {
        if (!live() || !item) return;
        sideTasks_.removeLOGOPathFile(item);
        sideTasks_.removeFacePathFile(item);
        if (item->isUpgradeFW != 1) screen_.removeAddrItem(item, true, true);
    }
    // A finished recording goes to the album; the saver queues it on a thread of its own.
    void saveMedia(const std::string& path) override {
        if (live()) delegate_.mediaSaver().saveMediaWithThread(path);
    }
    // A file split off a running recording: the name is handed over on the main thread, one
    // post per file, so a second split cannot overwrite a name not yet saved.
    void saveMediaFromOtherThread(const std::string& path) override {
        kit::RunLoop::main().post([alive = alive_, &delegate = delegate_, path] {
            if (auto screen = alive.lock(); !screen || !*screen) return;
            MediaSaver& saver = delegate.mediaSaver();
            saver.setPMediaFileName(path.c_str());
            saver.saveMediaFromOtherThread();
        });
    }
    // Snapshots go through the same saver, which counts the saves under way.
    bool isPhotoAlbumDenied() const override { return delegate_.photoAccess.isPhotoAlbumDenied; }
    void DisplayDeviceSettingDenied(int kind) override {
        if (live()) screen_.DisplayDeviceSettingDenied(kind);
    }
    void saveMediaPicture(std::vector<uint8_t> jpeg) override {
        if (live()) delegate_.mediaSaver().saveMedia(MediaPicture{std::move(jpeg)});
    }
    int mediaProcessCount() const override { return live() ? delegate_.mediaSaver().mediaProcessCount() : 0; }
    void updateAudioDB(const std::shared_ptr<AddrItem>& item, int mode) override {
        if (live() && item) screen_.writeAddrItremDB(*item, mode);
    }
    void writeDeviceChannelTitle(const std::shared_ptr<AddrItem>& item) override {
        if (live() && item) delegate_.writeDeviceChannelTitle(*item);
    }
    bool fmUpdateNotify() const override { return fmUpdateNotify_; }
    bool exchangeVideoUpgradeFWAlert(bool shown) override {
        if (!live()) return true;
        return std::exchange(screen_.bVideoUpgradeFWAlert, shown);
    }
    void displayUpgradeAlert(const std::shared_ptr<AddrItem>& item) override {
        if (live()) screen_.DisplayUpgradeAlert(item);
    }

private:
    bool live() const {
        auto alive = alive_.lock();
        return alive && *alive;
    }

    AddressbookViewController& screen_;
    VistamoorAppDelegate& delegate_;  // main thread only, while the screen lives
    std::shared_ptr<const std::atomic<bool>> resignActive_;  // read on the stream threads
    DeviceLogin& login_;
    FirmwareUpgrade& firmware_;
    LoginSideTasks& sideTasks_;
    std::shared_ptr<PacerSlot> pacer_;
    std::weak_ptr<std::atomic<bool>> alive_;
    // The delegate's facts, copied: the stream threads may outlive the delegate.
    const bool pad_, h265HW_;
    const int cpus_;
    const std::string backupTemp_;
    const bool fmUpdateNotify_ = false;
    const decode::VideoEnvironment env_;
    kit::Color topBar_{0, 0.56, 0.66, 1};
};

// The live view's way back to the screen when it closes for another road (its menu's Playback
// leaves the next view state here; the screen takes it when it appears again).
class HomeSubScreenHost final : public liveview::SubScreenHost {
public:
    HomeSubScreenHost(AddressbookViewController& screen, std::weak_ptr<std::atomic<bool>> alive)
        : screen_(screen), alive_(std::move(alive)) {}
    void setIViewNextState(int state) override {
        if (auto alive = alive_.lock(); alive && *alive) screen_.iViewNextState = state;
    }
    std::shared_ptr<kit::ViewController> makeSubScreen(const liveview::SubScreenRequest& request,
                                                       std::weak_ptr<VideoViewController> parent) override {
        auto alive = alive_.lock();
        if (!alive || !*alive) return nullptr;
        switch (request.kind) {
        case liveview::SubScreen::PushChannels:
            return screen_.makePushCHScreen(request.entry, std::move(parent));
        case liveview::SubScreen::SystemLog: return screen_.makeSystemLogScreen(request.entry, std::move(parent));
        case liveview::SubScreen::Scenario: return screen_.makeScenarioScreen(request.entry, std::move(parent));
        case liveview::SubScreen::Advance:
        case liveview::SubScreen::MoreInfo:
            return screen_.makeAdvancePage(request.entry, request.localConfig, std::move(parent));
        case liveview::SubScreen::Face: return screen_.makeFaceListScreen(request, std::move(parent));
        default:
            return nullptr;
        }
    }
    bool countingCGIRequest(
        const std::shared_ptr<AddrItem>& entry, std::weak_ptr<VideoViewController> parent,
        std::function<void(std::shared_ptr<kit::ViewController>, std::shared_ptr<kit::ViewController>, std::string)>
            done) override {
        auto alive = alive_.lock();
        if (!alive || !*alive || !entry || !done) return false;
        screen_.showActivityView(0);
        screen_.countingCGIRequestThread(entry, std::move(parent), std::move(done));
        return true;
    }

private:
    AddressbookViewController& screen_;
    std::weak_ptr<std::atomic<bool>> alive_;
};

}  // namespace

struct AddressbookViewController::LoginParts {
    LoginParts(AddressbookViewController& screen, VistamoorAppDelegate& delegate, DeviceSession& session,
               DefaultAccountFlow& account, std::weak_ptr<std::atomic<bool>> alive)
        : host(std::make_shared<HomeLoginHost>(screen, delegate, pacer, std::move(alive))),
          replies(session, *host),
          streamStart(session, *host),
          sideHost(std::make_shared<HomeSideTasksHost>(screen, delegate, *host, host->lanSearch,
                                                       [this]() -> DeviceLogin& { return login; })),
          sideTasks(session, sideHost),
          firmware(session, sideHost, sideTasks),
          login(session, host) {
        login.setParts({&replies, &streamStart, &sideTasks, &firmware, &account});
    }

    std::shared_ptr<PacerSlot> pacer = std::make_shared<PacerSlot>();
    std::shared_ptr<HomeLoginHost> host;
    LoginReplies replies;
    LiveStreamStart streamStart;
    std::shared_ptr<HomeSideTasksHost> sideHost;
    LoginSideTasks sideTasks;
    FirmwareUpgrade firmware;
    DeviceLogin login;
};

namespace {

class ProgramScreens final : public AddressbookScreens {
public:
    ProgramScreens(DeviceLogin& login, FirmwareUpgrade& firmware, std::function<void()> downloadPlay,
                   std::function<std::shared_ptr<kit::ViewController>()> cloudList,
                   std::function<std::shared_ptr<kit::ViewController>(int)> webPage)
        : login_(login),
          firmware_(firmware),
          downloadPlay_(std::move(downloadPlay)),
          cloudList_(std::move(cloudList)),
          webPage_(std::move(webPage)) {}
    bool doLoginAction(bool selectRow, bool checkNetwork) override {
        login_.doLoginAction(selectRow, checkNetwork);
        return true;
    }
    void doMultiLogin(const std::shared_ptr<MultiItem>& view) override { login_.doMultiLogin(view); }
    void doDLLogin() override { login_.doDLLogin(); }
    void autoUpgradeFWThread(const std::shared_ptr<AddrItem>& item) override { firmware_.autoUpgradeFWThread(item); }
    void downloadPlayThread() override { downloadPlay_(); }
    std::shared_ptr<kit::ViewController> makeCloudDeviceList() override { return cloudList_(); }
    std::shared_ptr<kit::ViewController> makeWebPage(int viewType) override { return webPage_(viewType); }

private:
    DeviceLogin& login_;
    FirmwareUpgrade& firmware_;
    std::function<void()> downloadPlay_;
    std::function<std::shared_ptr<kit::ViewController>()> cloudList_;
    std::function<std::shared_ptr<kit::ViewController>(int)> webPage_;
};

}  // namespace

std::shared_ptr<AddressbookScreens> AddressbookViewController::makeProgramScreens() {
    // The session's destruction waits for its workers, so the screen outlives the road.
    return std::make_shared<ProgramScreens>(login_->login, login_->firmware, [this] { downloadPlayThread(); },
                                            [this] { return makeCloudList(); },
                                            [this](int viewType) -> std::shared_ptr<kit::ViewController> {
                                                return makeBrowserPage(viewType);
                                            });
}

std::shared_ptr<kit::ViewController> AddressbookViewController::makeCloudList() {
    auto list = kit::make<CheckListController>();
    list->dataKind = 33;
    list->cloudHost = &delegate_;
    std::weak_ptr<kit::ViewController> weak = weak_from_this();
    list->addressBook = [weak] {
        auto home = std::static_pointer_cast<AddressbookViewController>(weak.lock());
        return home ? home->listCopy() : AddrItemList{};
    };
    return list;
}

std::unique_ptr<AddressbookViewController::LoginParts, AddressbookViewController::LoginPartsDeleter>
AddressbookViewController::makeLoginParts() {
    return std::unique_ptr<LoginParts, LoginPartsDeleter>(new LoginParts(*this, delegate_, *session_, *account_, alive_));
}

void AddressbookViewController::LoginPartsDeleter::operator()(LoginParts* parts) const { delete parts; }

DeviceLogin* AddressbookViewController::loginPart() { return &login_->login; }

LoginReplies& AddressbookViewController::loginReplies() { return login_->replies; }

void AddressbookViewController::openAutoUpgradeStatusAlert(const std::shared_ptr<AddrItem>& item) {
    login_->firmware.openAutoUpgradeStatusAlert(item);
}

void AddressbookViewController::releaseLoginWaits() {
    if (login_) login_->host->releaseWaits();
    // A login waiting for the default-account warning's outcome (the form may be open).
    if (account_) account_->releaseWait();
}

void AddressbookViewController::answerCheckUpgradePrompt(bool accepted) {
    login_->firmware.handleFinishChceckUpgradeFW(accepted);
}

// The check takes the entry's place in the whole list; the row counts the rows shown, which
// the search filter may have narrowed.
void AddressbookViewController::checkDeviceFirmare(int64_t row) {
    const auto item = entryAtRow(int(row));
    if (!item || !login_) return;
    const AddrItemList& entries = list();
    const auto at = std::find(entries.begin(), entries.end(), item);
    if (at != entries.end()) login_->firmware.checkDeviceFirmare(int(at - entries.begin()));
}

bool AddressbookViewController::handleConnectionFail(const std::shared_ptr<AddrItem>& item) {
    return login_ && login_->login.handleConnectionFail(item);
}

std::shared_ptr<LoginHost> AddressbookViewController::makeLoginHost() { return login_->host; }

std::shared_ptr<SideTasksHost> AddressbookViewController::makeSideTasksHost() { return login_->sideHost; }

std::shared_ptr<LiveViewLink> AddressbookViewController::createLiveView() {
    auto item = curLoginItem();
    std::shared_ptr<kit::ViewController> live = screens_->makeLiveView(item);
    if (!live) return oneLiveView();
    std::lock_guard guard(liveLock_);
    liveViewController = live;
    liveLink_ = std::dynamic_pointer_cast<LiveViewLink>(live);
    return liveLink_;
}

std::shared_ptr<VideoViewController> AddressbookViewController::oneLiveView() {
    {
        std::lock_guard guard(liveLock_);
        if (auto video = std::dynamic_pointer_cast<VideoViewController>(liveViewController)) return video;
    }
    // The phone's live view over the process's channel table, its tile view filling it.
    static std::once_flag channelsReady;
    std::call_once(channelsReady, [] { decode::initVideoChannels(decode::g_video_ctl, decode::kVideoChannelCount); });
    // The view builds its video area from the host's settings (the delegate's) as it loads.
    auto video = std::make_shared<VideoViewController>(
        std::make_shared<HomeLiveViewHost>(*this, delegate_, login_->login, login_->firmware, login_->sideTasks,
                                           login_->pacer, alive_));
    video->setSubScreenHost(std::make_shared<HomeSubScreenHost>(*this, alive_));
    video->view();
    std::lock_guard guard(liveLock_);
    liveViewController = video;
    liveLink_ = video;
    return video;
}

void AddressbookViewController::showLiveView() {
    if (!liveViewController) return;
    liveMultiView_ = false;
    setIViewState(home::kStateLive);
    if (delegate_.bkController()) return;
    if (auto* nav = navigationController()) {
        if (nav->topViewController() != liveViewController.get()) nav->pushViewController(liveViewController, true);
    }
}

// --- The LAN search's results, as the login's side tasks keep them (any thread).

bool AddressbookViewController::bSearchThreadRun() { return login_ && login_->sideTasks.isLocalSearchThreadRun(); }

std::vector<SearchDeviceResult> AddressbookViewController::searchResults() {
    if (!login_) return {};
    return login_->sideTasks.searchResults();
}

void AddressbookViewController::firstSearch() {
    if (login_) login_->sideTasks.firstSearch();
}

void AddressbookViewController::reSearch() {
    if (login_) login_->sideTasks.reSearch();
}

void AddressbookViewController::changePacerCache(int32_t ms) {
    if (!login_) return;
    std::lock_guard guard(login_->pacer->lock);
    if (login_->pacer->pacer) login_->pacer->pacer->changeCache(ms);
}
