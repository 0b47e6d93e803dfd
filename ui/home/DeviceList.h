// The home screen's device list: the data source and delegate of its table (and of the second
// table shown while a folder change slides). Which list feeds the rows in each list mode and
// view state, the cell of a row, the section header with its sync banner and column captions,
// row heights, reordering with its writes, editing styles, the delete gesture with its
// confirmations, the scroll hooks and pull-to-refresh.
//
// The list is an owned helper of the home-screen controller and reaches it only through
// DeviceListHost. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/AddressBookStore.h"
#include "kit/Image.h"
#include "kit/TableView.h"

namespace kit {
class AlertController;
class SevenSwitch;
}
class CustomCell;
class ETButton;

// One row's item: a device entry, a folder or a multi-device view; monostate when none.
using ListItem =
    std::variant<std::monostate, std::shared_ptr<AddrItem>, std::shared_ptr<GroupItem>, std::shared_ptr<MultiItem>>;
using ListItems = std::vector<ListItem>;

inline const ListItem& listItemOf(const ListItem& item) { return item; }
ListItem listItemOf(const GroupChild& child);
ListItem listItemOf(const std::shared_ptr<AddrItem>& entry);
ListItem listItemOf(const std::shared_ptr<GroupItem>& folder);
ListItem listItemOf(const std::shared_ptr<MultiItem>& view);

// The application delegate's screen facts that the list and its cells lay out by.
struct ListMetrics {
    bool isPadModel = false;
    bool isIphoneX = false;
    bool isIPhone6Style = false;
    double wWindow = 320;  // window width in points
    double hWindow = 480;  // window height in points
    double fStatusHeight = 20;
    int32_t plusWidthIncrease = 0;  // extra width of larger phones
};

// What the header banner and pull-to-refresh read of the cloud account.
struct CloudListState {
    bool firstSync = false;
    bool bDisplayWarningTitle = false;
    int32_t action = 0;
    bool enableRefresh = false;
    bool syncProcess = false;
};

// The pull-down refresh control over the table.
class PullToRefreshControl {
public:
    virtual ~PullToRefreshControl() = default;
    virtual void tableViewScrolled() {}
    virtual void tableViewReleased() {}
    virtual bool isRefreshLoading() const { return false; }
    virtual void tableViewReloadFinishedAnimated(bool animated) {}
};

// What the list uses of the home screen (AddressbookViewController). Every operation is
// optional; the defaults describe an empty address book in list mode 0 on a small phone, and
// do nothing. Called on the main thread.
class DeviceListHost {
public:
    virtual ~DeviceListHost() = default;

    // --- The lists shown. The store holds `list`, `groupList` and `multiList` and writes them.
    virtual AddressBookStore* addressBookStore() { return nullptr; }
    virtual std::shared_ptr<GroupItem> curShowGroupItem() { return nullptr; }
    virtual bool isFiltered() { return false; }
    // The search result (filterArray) and the export / add-to-folder offer (exportList); the
    // list erases from the filter what it deletes.
    virtual ListItems* filterArray() { return nullptr; }
    virtual ListItems* exportList() { return nullptr; }

    // --- State read.
    virtual int32_t addrMode() { return 0; }     // 0 devices, 1 folders, 2 multi-device views
    virtual int32_t iViewState() { return 0; }   // the home screen's view state
    virtual ListMetrics metrics() { return {}; }
    virtual CloudListState cloudState() { return {}; }
    // checkSyncOnlineActionEnd: of the device session.
    virtual bool checkSyncOnlineActionEnd(int flag) { return true; }
    virtual bool isCloudAvailable() { return true; }
    virtual int32_t armSyncThreadCount() { return 0; }
    // The type icon of an entry; null for the built-in "type_unknown".
    virtual kit::Image getImageFromDevice(const AddrItem& entry) { return {}; }
    virtual PullToRefreshControl* pullToRefreshManager() { return nullptr; }

    // --- State written.
    virtual void setIDelSelected(int32_t row) {}
    virtual void setBAlertShow(bool shown) {}
    virtual void setBManualResort(bool manual) {}
    // The lock the host's other threads copy `list` under, held while the list reorders it;
    // none by default.
    virtual std::unique_lock<std::mutex> lockList() { return {}; }

    // --- What the list hands on.
    // A row was tapped (row taps of the home screen).
    virtual void didSelectRow(kit::TableView& table, int row) {}
    // An answer of an alert of the home screen (the alert dispatcher).
    virtual void handleAlertClick(int alertID, bool cancelClick) {}
    // Shows an alert: the tablet root presents it on a tablet, the home screen on a phone.
    virtual void presentAlert(std::shared_ptr<kit::AlertController> alert) {}
    virtual void resignSearchView() {}
    virtual void resetFilterStatus() {}
    virtual void syncDeviceOnlineStatus(int flag) {}
    virtual void syncUpdateToServer(int flag, int withManual) {}
    virtual void closeWarningClicked() {}

    // --- The cells' controls (each sender's cellRow is the row).
    virtual void pushSwitched(kit::SevenSwitch& sender) {}
    virtual void armSwitched(kit::SevenSwitch& sender) {}
    virtual void rightButtonClicked(ETButton& sender) {}
    virtual void checkDeviceFirmare(int64_t row) {}
};

// ---- Pure decisions, over plain data ----

// Where the rows of a table come from.
enum class RowSource { None, FilterArray, ExportList, List, FolderSubItems, MultiList };

// The rows of the main table: the first matching line of the list's rules.
// `hasFolder`: there is a current folder (curShowGroupItem).
RowSource tableRowSource(int32_t viewState, bool filtered, int32_t addrMode, bool hasFolder);
// The rows of the second table (shown while a folder change slides).
RowSource table2RowSource(bool hidden, int32_t viewState, int32_t addrMode, bool hasFolder);

double listRowHeight(const ListMetrics& m, int32_t viewState);
double listHeaderHeight(int section, const CloudListState& cloud, int32_t viewState);

// One text of the section header.
struct HeaderCaption {
    std::string key;  // localisation key
    double x = 0, width = 0;
    friend bool operator==(const HeaderCaption&, const HeaderCaption&) = default;
};

// What the section header shows: a banner over the whole width (with its close button), or
// column captions, or nothing.
struct HeaderContent {
    std::optional<std::string> banner;  // localisation key
    bool closeButton = false;
    std::vector<HeaderCaption> captions;
};

struct HeaderFacts {
    CloudListState cloud;
    bool syncOnlineActionEnd = true;  // checkSyncOnlineActionEnd: with 0
    bool editing = false;
    int32_t addrMode = 0;
    int32_t viewState = 0;
    bool anyEntrySupportsArm = false;
    ListMetrics metrics;
};
HeaderContent listHeaderContent(const HeaderFacts& f);

kit::TableViewCell::EditingStyle listEditingStyle(bool editing, bool isPad, int32_t addrMode, const ListItem& item);

// The question asked before a device entry is deleted (a localisation key).
std::string deleteConfirmationMessage(const AddrItem& entry);
// Kinds other than 0 and 3 belong to the cloud account; they cannot be deleted while the cloud
// is unreachable.
bool isCloudEntry(const AddrItem& entry);

// Takes the item at `from` out and puts it at `to` (appended when `to` is at or past the end
// after removal). False, and nothing moved, when `from` equals `to` or is out of range.
template <class T> bool moveListItem(std::vector<T>& items, size_t from, size_t to) {
    if (from == to || from >= items.size()) return false;
    T item = std::move(items[from]);
    items.erase(items.begin() + std::ptrdiff_t(from));
    if (to >= items.size())
        items.push_back(std::move(item));
    else
        items.insert(items.begin() + std::ptrdiff_t(to), std::move(item));
    return true;
}

// ---- The data source and delegate ----

// Held by the home screen in a shared_ptr (the tables keep weak references to it).
class DeviceList final : public kit::TableViewDataSource,
                         public kit::TableViewDelegate,
                         public std::enable_shared_from_this<DeviceList> {
public:
    static constexpr const char* kCellIdentifier = "CellIdentifier";
    static constexpr int kDeleteAlertID = 0;

    // `host` (the home screen that owns this list) outlives it.
    explicit DeviceList(DeviceListHost& host);
    ~DeviceList() override;

    // The tables this list serves; it becomes their data source and delegate.
    void setTables(std::shared_ptr<kit::TableView> table, std::shared_ptr<kit::TableView> table2);
    kit::TableView* table() const { return table_.get(); }
    kit::TableView* table2() const { return table2_.get(); }

    // The rows of `table` as now given by the host.
    RowSource rowSource(const kit::TableView& table);
    int rowCount(const kit::TableView& table);
    ListItem itemAt(const kit::TableView& table, int row);

    // Own operations.
    void reloadTable();
    void pullToRefreshTriggered();
    void finishPullToRefresh();
    bool isScrollingView() const { return isScrollingView_; }

    // kit::TableViewDataSource
    int numberOfSections(kit::TableView& table) override { return 1; }
    int numberOfRows(kit::TableView& table, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRow(kit::TableView& table, kit::IndexPath indexPath) override;
    bool canEditRow(kit::TableView& table, kit::IndexPath indexPath) override { return true; }
    bool canMoveRow(kit::TableView& table, kit::IndexPath indexPath) override;
    void moveRow(kit::TableView& table, kit::IndexPath from, kit::IndexPath to) override;
    void commitEditingStyle(kit::TableView& table, kit::TableViewCell::EditingStyle style,
                            kit::IndexPath indexPath) override;

    // kit::TableViewDelegate
    double heightForRow(kit::TableView& table, kit::IndexPath indexPath) override;
    double heightForHeader(kit::TableView& table, int section) override;
    std::shared_ptr<kit::View> viewForHeader(kit::TableView& table, int section) override;
    kit::TableViewCell::EditingStyle editingStyleForRow(kit::TableView& table, kit::IndexPath indexPath) override;
    void didSelectRow(kit::TableView& table, kit::IndexPath indexPath) override;

    // kit::ScrollViewDelegate
    void scrollViewDidScroll(kit::ScrollView& scrollView) override;
    void scrollViewWillBeginDragging(kit::ScrollView& scrollView) override;
    void scrollViewWillBeginDecelerating(kit::ScrollView& scrollView) override;
    void scrollViewDidEndDecelerating(kit::ScrollView& scrollView) override;
    void scrollViewDidEndDragging(kit::ScrollView& scrollView, bool willDecelerate) override;

private:
    void confirmDelete(int row, const ListItem& item);
    void scheduleFinishPullToRefresh();
    HeaderFacts headerFacts(const kit::TableView& table);

    DeviceListHost& host_;
    std::shared_ptr<kit::TableView> table_, table2_;
    bool isScrollingView_ = false;
    uint64_t finishTask_ = 0;
};
