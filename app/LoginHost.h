// What the login (DeviceLogin) uses of the home screen, of the application delegate and of the
// tablet's tiles. The home screen supplies the real host; every operation has a harmless
// default so a test overrides only what it looks at.
//
// Threads: unless a comment says otherwise an operation may be called from the login's worker
// threads and must be safe there. runOnMain is the one way the login reaches the main thread;
// the default runs the work at once on the caller's thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Database.h"
#include "live/client/live_client.h"

class AddrItem;
class LiveViewLink;
namespace live {
class TimeStreamController;
}  // namespace live

// A tablet tile of the live panel (MyPadVideoView) as the login sees it. Main thread unless
// said otherwise.
class LoginTileLink {
public:
    virtual ~LoginTileLink() = default;
    // The tile's entry. Any thread.
    virtual std::shared_ptr<AddrItem> pCurItem() const { return nullptr; }
    // Sets snapshotFlag of the tile's 64 channel slots. Any thread.
    virtual void setSnapshotFlags() {}
    // Channel asked for by a push notification, 0 for none. Any thread.
    virtual int pushCH() const { return 0; }
    virtual void setPushCH(int) {}
    virtual bool bLayoutReady() const { return false; }
    virtual void resetLayout() {}
    virtual void setIViewStatus(int) {}
    virtual void doLogoutAction() {}
    virtual void handleLoginOK() {}
    virtual void handleLoginFail() {}
    virtual bool bRecoverVideoViewAlpha() const { return false; }
    virtual void recoverAlpha() {}
};

// An alert button: a title and what it does (empty: it only closes the alert).
struct LoginAlertButton {
    std::string title;
    bool cancelStyle = false;
    std::function<void()> action;
};

class LoginHost {
public:
    virtual ~LoginHost() = default;

    // --- Threads.
    // Runs `fn` on the main thread; with `wait` returns after it ran.
    virtual void runOnMain(std::function<void()> fn, bool wait) { fn(); }
    // Runs `fn` on the main thread after `delay` (program clock).
    virtual void runAfter(std::chrono::milliseconds delay, std::function<void()> fn) { fn(); }

    // --- The application delegate.
    virtual bool isPadModel() { return false; }
    // isNetworkAvailable: 0 reachable, 1 not reachable, 2 connection required.
    virtual int isNetworkAvailable() { return 0; }
    virtual void setIsNetworkBusy(bool) {}
    virtual bool isResignActive() { return false; }
    virtual bool isAccountModifyLang() { return false; }
    virtual bool isLaunchFromOther() { return false; }
    // The launch request's channel (1 and up), or 0.
    virtual int launchChannel() { return 0; }
    virtual void setIsPushNotifyProcess(bool) {}
    virtual bool isPushNotifyLogin() { return false; }
    virtual void setIsPushNotifyLogin(bool) {}
    // The channel the pushed notification asks for, 0 for none.
    virtual int pushNotifyChannel() { return 0; }
    // Snapshots and clips being saved (mediaProcessCount).
    virtual int mediaProcessCount() { return 0; }
    // The cloud account's quota display (resetQuatoInfo of myCloud).
    virtual void resetQuatoInfo() {}
    // saveLoginCGIDB: the entry's row written with what the login learned.
    virtual void saveLoginCGIDB(const std::shared_ptr<AddrItem>&) {}
    // The activity view: kind 0 with the entry (its logo) or with none (plain form).
    virtual void showActivityView(int kind, const std::shared_ptr<AddrItem>& entry) {}
    virtual void setIsSpecialLoading(bool) {}
    virtual void hideActivityView() {}
    // Folders of the delegate (appBackupTempPath, appPreviewTempPath); empty: none.
    virtual std::string appBackupTempPath() { return {}; }
    virtual std::string appPreviewTempPath() { return {}; }
    virtual void managePreviewFile(const std::shared_ptr<AddrItem>&) {}
    virtual void writeDeviceChannelTitle(const AddrItem&) {}
    virtual std::string tokenIDStr() { return {}; }
    // Texts of the delegate.
    virtual std::string strOK() { return "OK"; }
    virtual std::string strView() { return "View"; }
    virtual std::string strCancel() { return "Cancel"; }
    // Settings (appSettings).
    virtual int cacheSize() { return 0; }
    virtual int cacheSize2() { return 0; }
    virtual int rtspProto() { return 0; }
    virtual bool fmUpdateNotify() { return true; }
    virtual int addrMode() { return 0; }
    virtual std::optional<std::string> loginUUID() { return std::nullopt; }
    // Stores the last login's uuid and writes the settings (writeAppSettings: with 1).
    virtual void setLoginUUID(const std::string&) {}
    // The delegate's write path (execSQL:withBackupFlag:); the values are bound.
    virtual bool execSQL(const std::string& sql, const db::Params& params, bool backupFlag) { return false; }

    // --- The frame pacer of the delegate (pTimeStampCtrl, pTimeCtrlCB).
    virtual live::TimeStreamController* pTimeStampCtrl() { return nullptr; }
    // Takes the pacer over with its callback record.
    virtual void setPTimeStampCtrl(std::shared_ptr<live::TimeStreamController> pacer,
                                   const live_callbacks& callbacks) {}

    // --- The home screen. Main thread unless said otherwise.
    // Creates the live view (VideoViewController from "LiveViewController") with the home
    // screen as its parent.
    virtual std::shared_ptr<LiveViewLink> createVideoController() { return nullptr; }
    // Every entry of the address book (`list`), a copy. Any thread.
    virtual std::vector<std::shared_ptr<AddrItem>> list() { return {}; }
    // Any thread.
    virtual int iViewState() { return 0; }
    virtual void setIViewState(int) {}
    virtual void pushLiveView() {}
    virtual void popLiveView() {}
    // Whether the live view is the top screen (for the failure alert's OK button).
    virtual bool isLiveViewTop() { return false; }
    // The list the device list shows (filter, folder or multi-view list); none in the states
    // that show no list.
    virtual std::optional<std::vector<std::shared_ptr<AddrItem>>> shownList() { return std::nullopt; }
    virtual void selectRow(int row) {}
    virtual void deselectSelectedRow() {}
    virtual void reloadTable() {}
    virtual void refreshPullManagerDisplay(int) {}
    virtual void handleMemoryWarning() {}
    virtual void handleAlertClick(int alertId, bool cancel) {}
    // An alert presented by the tablet root or the home screen.
    virtual void presentAlert(const std::string& title, const std::string& message,
                              std::vector<LoginAlertButton> buttons) {}
    // The upgrade or disk-clean prompt for the entry; its answer comes back through the login's
    // bAutoUpgradeFW, the entry's fwSkip and bLoginUpgradeFWAlert.
    virtual void DisplayUpgradeAlert(const std::shared_ptr<AddrItem>&) {}
    // An alert is shown (actionAlert). Any thread.
    virtual bool actionAlertShown() { return false; }
    virtual void resetItemPushValue(const std::shared_ptr<AddrItem>&) {}
    // Creates the photo-library album of that name (createAlbum: of the photo manager).
    virtual void createAlbum(const std::string&) {}
    // The root's live controller shows the entry (handlePushLive:); the root is in play mode.
    virtual void handlePushLive(const std::shared_ptr<AddrItem>&) {}
    virtual bool rootPlayMode() { return false; }
    // The number of running timeline searches (timelineSearchRefCnt). Any thread.
    virtual int timelineSearchRefCnt() { return 0; }
    // The LAN search for the address and port of a MAC (setBrocast:withObj: with command 29):
    // false when the home screen has no search controller or the search failed; `user` and
    // `password` go with the request. Any thread.
    virtual bool searchAddressOfMac(const std::string& mac, const std::string& user, const std::string& password,
                                    std::string& address, int& port) {
        return false;
    }
    // bSearchThreadRun of the home screen. Any thread.
    virtual bool bSearchThreadRun() { return false; }
};
