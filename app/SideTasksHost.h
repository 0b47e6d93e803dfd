// What the login side tasks (LoginSideTasks) and the firmware-upgrade tracking (FirmwareUpgrade)
// use of the home screen, of the application delegate and of the LAN search. The home screen
// supplies the real one; every operation has a harmless default so that a test overrides only
// what it looks at.
//
// Threads: operations marked "any thread" may be called from the session's workers; the others
// are called on the main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/SessionHost.h"

class AddrItem;

class SideTasksHost {
public:
    virtual ~SideTasksHost() = default;

    // --- The application delegate. Any thread.
    // The folders of device logos (appLOGOPath), face pictures (appFacePath), home-automation
    // pages (appHomeCtrlPath) and the documents folder, where downloads are written first.
    virtual std::string appLOGOPath() { return {}; }
    virtual std::string appFacePath() { return {}; }
    virtual std::string appHomeCtrlPath() { return {}; }
    virtual std::string documentsPath() { return {}; }
    // The journal of interrupted downloads (upDateAppLog:withAddrID:withText:withFlag:): type 1
    // a home-automation folder, type 3 a logo; `add` when a download starts, not when it ended.
    virtual void upDateAppLog(int type, const std::string& uuid, const std::optional<std::string>& text, bool add) {}
    // isWifiAvailable answers "on Wi-Fi".
    virtual bool isOnWifi() { return true; }
    // The application setting addrMode: 0 while the home screen shows the plain device list.
    virtual int addrMode() { return 0; }

    // --- The application delegate. Main thread.
    // The activity view (showActivityView:withObj: with kind and entry, hideActivityView) and the
    // delegate's isNetworkBusy.
    virtual void showActivityView(int kind, const std::shared_ptr<AddrItem>& obj) {}
    virtual void hideActivityView() {}
    virtual void setIsNetworkBusy(bool busy) {}
    // Presents an alert with one button titled with the delegate's strOK, which closes it and
    // then runs `onOK` (may be empty): from the home screen on a phone, from the tablet root on a
    // tablet. An empty title or message is left out.
    virtual void presentAlert(const std::string& title, const std::string& message, std::function<void()> onOK) {}

    // --- The home screen.
    // `list`: every entry of the address book in order (a copy). Any thread.
    virtual std::vector<std::shared_ptr<AddrItem>> list() { return {}; }
    // curLoginItem: the entry of the running login or version check. Any thread.
    virtual std::shared_ptr<AddrItem> curLoginItem() { return nullptr; }
    virtual void setCurLoginItem(const std::shared_ptr<AddrItem>& item) {}
    // The controller's bLoginThreadRun: a login thread runs. Any thread.
    virtual bool bLoginThreadRun() { return false; }
    // The controller's bAlertShow: one of its alerts is on screen.
    virtual void setBAlertShow(bool shown) {}
    virtual void removeAddrItem(const std::shared_ptr<AddrItem>& item, bool updateDB, bool reloadTable) {}
    virtual void updateExportButtonStatus() {}
    // The device list: whether its table is in editing mode, the screen shown (iViewState, 0 the
    // plain list), and a reload of the whole table.
    virtual bool isTableEditing() { return false; }
    virtual int32_t iViewState() { return 0; }
    virtual void reloadTable() {}
    // saveLoginCGIDB: the entry's login facts (its firmware marks among them) saved.
    virtual void saveLoginCGIDB(const std::shared_ptr<AddrItem>& item) {}
    // DisplayUpgradeAlert: the upgrade prompt for the entry.
    virtual void DisplayUpgradeAlert(const std::shared_ptr<AddrItem>& item) {}

    // --- The LAN search (the search controller, created on first use). Worker thread.
    // Search:withID:withMac:withBuffer: with at most `maxResults` results in search mode `mode`;
    // blocks for the whole search and answers what it found.
    virtual std::vector<SearchDeviceResult> searchLAN(int maxResults, int mode) { return {}; }
};
