// A home screen for the device list's tests: plain fields the list reads, and a record of what
// the list asked it to do.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "device/CGIReplyRecords.h"
#include "kit/AlertController.h"
#include "ui/home/AddressbookCell.h"
#include "ui/home/DeviceList.h"

namespace listtest {

// Stands in for the pull-to-refresh control and counts the calls made on it. It starts out loading
// and only a finished reload clears that, so a test that wants a second round sets loading back to
// true itself.
struct RecordingRefresh : PullToRefreshControl {
    bool loading = true;
    int scrolled = 0, released = 0, finished = 0;
    void tableViewScrolled() override { ++scrolled; }
    void tableViewReleased() override { ++released; }
    bool isRefreshLoading() const override { return loading; }
    // The comma makes both steps one statement: the count goes up and loading goes false, whether
    // or not the finish is animated.
    void tableViewReloadFinishedAnimated(bool) override { ++finished, loading = false; }
};

// Getters hand back whatever a test put in the fields, while setters and actions only leave a
// record. No call changes what a getter returns, except through the pointers it gives out.
struct ListHost : DeviceListHost {
    AddressBookStore* store = nullptr;
    std::shared_ptr<GroupItem> folder;
    bool filtered = false;
    // Handed out by address, so a change the list makes through the pointer shows up here.
    ListItems filter, offer;
    int32_t mode = 0, state = 0;
    ListMetrics screen;
    CloudListState cloud;
    // Returned whatever flag the caller passes.
    bool syncOnlineEnd = true, cloudAvailable = true;
    int32_t armThreads = 0;
    // Not owned: the test keeps the control alive for as long as the host can hand it out. Null
    // means there is no control.
    RecordingRefresh* refresh = nullptr;

    // Starts at -1 so that a recorded row 0 can be told from no call at all.
    int32_t delSelected = -1;
    bool alertShown = false, manualResort = false;
    std::vector<int> selectedRows;
    std::vector<std::pair<int, bool>> alertClicks;
    // Shared ownership keeps a presented alert alive for the test to inspect.
    std::vector<std::shared_ptr<kit::AlertController>> alerts;
    // One log for several methods, so their relative order can be checked. Arguments follow the
    // name: flag 1 gives "syncDeviceOnlineStatus 1".
    std::vector<std::string> calls;
    std::vector<std::pair<std::string, int64_t>> controls;  // (which, row)

    AddressBookStore* addressBookStore() override { return store; }
    std::shared_ptr<GroupItem> curShowGroupItem() override { return folder; }
    bool isFiltered() override { return filtered; }
    ListItems* filterArray() override { return &filter; }
    ListItems* exportList() override { return &offer; }
    int32_t addrMode() override { return mode; }
    int32_t iViewState() override { return state; }
    ListMetrics metrics() override { return screen; }
    CloudListState cloudState() override { return cloud; }
    bool checkSyncOnlineActionEnd(int) override { return syncOnlineEnd; }
    bool isCloudAvailable() override { return cloudAvailable; }
    int32_t armSyncThreadCount() override { return armThreads; }
    PullToRefreshControl* pullToRefreshManager() override { return refresh; }

    void setIDelSelected(int32_t row) override { delSelected = row; }
    void setBAlertShow(bool shown) override { alertShown = shown; }
    void setBManualResort(bool manual) override { manualResort = manual; }
    void didSelectRow(kit::TableView&, int row) override { selectedRows.push_back(row); }
    void handleAlertClick(int id, bool cancel) override { alertClicks.emplace_back(id, cancel); }
    void presentAlert(std::shared_ptr<kit::AlertController> alert) override { alerts.push_back(std::move(alert)); }
    void resignSearchView() override { calls.push_back("resignSearchView"); }
    void resetFilterStatus() override { calls.push_back("resetFilterStatus"); }
    void syncDeviceOnlineStatus(int flag) override { calls.push_back("syncDeviceOnlineStatus " + std::to_string(flag)); }
    void syncUpdateToServer(int flag, int manual) override {
        calls.push_back("syncUpdateToServer " + std::to_string(flag) + " " + std::to_string(manual));
    }
    void closeWarningClicked() override { calls.push_back("closeWarningClicked"); }
    // The switch's state is read during the call, so toggling it later does not alter the record.
    void pushSwitched(kit::SevenSwitch& s) override { controls.emplace_back(s.isOn() ? "push on" : "push off", s.cellRow); }
    void armSwitched(kit::SevenSwitch& s) override { controls.emplace_back(s.isOn() ? "arm on" : "arm off", s.cellRow); }
    void rightButtonClicked(ETButton& b) override { controls.emplace_back("right", b.cellRow); }
    void checkDeviceFirmare(int64_t row) override { controls.emplace_back("firmware", row); }
};

inline std::shared_ptr<AddrItem> entry(const std::string& name, const std::string& uuid = "") {
    auto e = std::make_shared<AddrItem>();
    e->setName(name);
    // The fixed part ends in ten digits, and the name's first two characters complete the last
    // group of twelve: "upgrading" ends in "up". Names that begin alike get the same identifier,
    // so pass one explicitly where entries must differ.
    e->setUuid(uuid.empty() ? "e0000000-0000-0000-0000-0000000000" + name.substr(0, 2) : uuid);
    return e;
}

// An entry upgrading its firmware, whose upgrade record carries `status` as its disk text.
inline std::shared_ptr<AddrItem> upgradingEntry(const char* status, const std::string& name = "upgrading") {
    auto e = entry(name);
    e->isUpgradeFW = 1;
    auto hdd = std::make_shared<ZKV::_tagZKV_NVRHDDInfo>();
    // Text longer than the array is cut and still terminated.
    std::snprintf(hdd->chDiskText, sizeof hdd->chDiskText, "%s", status);
    // The record owns its disk list, as the upgrade tracking's records do.
    std::shared_ptr<ZKV::_tagZKV_UpGradeFW> record(new ZKV::_tagZKV_UpGradeFW{},
                                                   [hdd](ZKV::_tagZKV_UpGradeFW* r) { delete r; });
    // A plain pointer into hdd. The copy captured by the deleter keeps it valid after this
    // function returns, until the last reference to the record goes.
    record->pHDDInfo = hdd.get();
    e->setPUpGradeFW(record);
    return e;
}

// Tries each kind in turn, as get_if gives null for a kind the item does not hold. Any other kind
// yields "-". A held pointer must not be null, since it is dereferenced unchecked.
inline std::string nameOf(const ListItem& item) {
    if (auto e = std::get_if<std::shared_ptr<AddrItem>>(&item)) return (*e)->name();
    if (auto g = std::get_if<std::shared_ptr<GroupItem>>(&item)) return (*g)->name;
    if (auto v = std::get_if<std::shared_ptr<MultiItem>>(&item)) return (*v)->name;
    return "-";
}

}  // namespace listtest
