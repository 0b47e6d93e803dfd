/*
 * Fills the address book's main table and an optional second one, and turns edits, header needs
 * and pull gestures into calls on the host and the store. Choices that depend on plain values,
 * such as row source, heights, captions and edit style, are free functions; DeviceList collects
 * their input from the host on each call and keeps no copy of the lists. Row counts and items both
 * go through rowSource, which keeps them in step. Deleting a folder child or a multi-device view
 * takes effect at once, while deleting a device entry goes through an alert whose answer the host
 * handles. setTables connects the tables.
 */
#include "ui/home/DeviceList.h"

#include <algorithm>

#include "kit/AlertController.h"
#include "kit/Font.h"
#include "kit/Label.h"
#include "kit/Localized.h"
#include "kit/RunLoop.h"
#include "ui/home/AddressbookCell.h"

namespace {

// Of these four states, 26 and 36 replace the table's rows with an offer to pick from. In this
// code 28 and 37 change just the right-hand header caption.
constexpr int32_t kStateExportPick = 26;
constexpr int32_t kStateStatusPick = 28;
constexpr int32_t kStateGroupPick = 36;
constexpr int32_t kStatePlayPick = 37;

bool isPickState(int32_t viewState) { return viewState == kStateExportPick || viewState == kStateGroupPick; }

// A row outside the list gives the empty item, whose variant index is 0. For a list of three, row
// 3 and row -1 are both empty, so a stale row number from the table does no out-of-bounds read.
template <class T> ListItem itemOf(const std::vector<T>& items, int row) {
    if (row < 0 || size_t(row) >= items.size()) return {};
    return listItemOf(items[size_t(row)]);
}

template <class T> int sizeOf(const std::vector<T>* items) { return items ? int(items->size()) : 0; }

// The folder child a row item stands for; none for a multi-device view or no item.
std::optional<GroupChild> groupChildOf(const ListItem& item) {
    // The extra test of the pointer matters: a variant may hold the right type and still be null,
    // which also counts as no child.
    if (auto e = std::get_if<std::shared_ptr<AddrItem>>(&item); e && *e) return GroupChild(*e);
    if (auto g = std::get_if<std::shared_ptr<GroupItem>>(&item); g && *g) return GroupChild(*g);
    return std::nullopt;
}

// Compares the shared pointers, so two entries with equal contents are still different items. Two
// empty items are not the same either, which keeps a failed lookup from matching.
bool sameItem(const ListItem& a, const ListItem& b) { return a == b && a.index() != 0; }

}  // namespace

// The overloads wrap each element type in the common ListItem, so that itemOf works on every list
// the tables draw from. A folder child needs the visit because it is itself a variant.
ListItem listItemOf(const GroupChild& child) {
    return std::visit([](const auto& p) { return ListItem(p); }, child);
}
ListItem listItemOf(const std::shared_ptr<AddrItem>& entry) { return entry; }
ListItem listItemOf(const std::shared_ptr<GroupItem>& folder) { return folder; }
ListItem listItemOf(const std::shared_ptr<MultiItem>& view) { return view; }

// ---- Pure decisions ----

RowSource tableRowSource(int32_t viewState, bool filtered, int32_t addrMode, bool hasFolder) {
    // The pick states come before addrMode: their offer is the same whichever list was open, and a
    // search narrows it through the filter array.
    if (isPickState(viewState)) return filtered ? RowSource::FilterArray : RowSource::ExportList;
    if (filtered) return RowSource::FilterArray;
    switch (addrMode) {
        case 0: return RowSource::List;
        // Mode 1 shows the contents of the open folder; with none open the table is empty.
        case 1: return hasFolder ? RowSource::FolderSubItems : RowSource::None;
        case 2: return RowSource::MultiList;
        default: return RowSource::None;
    }
}

RowSource table2RowSource(bool hidden, int32_t viewState, int32_t addrMode, bool hasFolder) {
    // The second table has rows just while visible, in mode 1 and with a folder open. It ignores
    // the search filter.
    if (hidden || addrMode != 1 || !hasFolder) return RowSource::None;
    return isPickState(viewState) ? RowSource::ExportList : RowSource::FolderSubItems;
}

// The checks run from special to general: tablet first, then windows up to 480 high, then the
// status bar. With a window of 812 and a status bar of 44 on isIphoneX the base is 57.5, and a
// pick state makes it 60.
double listRowHeight(const ListMetrics& m, int32_t viewState) {
    if (m.isPadModel) return 52.3;
    const bool pick = isPickState(viewState);
    if (m.hWindow <= 480) return pick ? 60.5 : 56.8;
    double base;
    if (m.fStatusHeight > 20)
        base = m.isIphoneX ? 57.5 : 58.2;
    else
        base = m.plusWidthIncrease > 0 ? 54.2 : 53.6;
    return pick ? base + 2.5 : base;
}

double listHeaderHeight(int section, const CloudListState& cloud, int32_t viewState) {
    // The first rule covers the idle list; the second keeps room for the sync banner during a
    // first sync, even in a pick state or with an action running. In other cases the height is 0
    // and the header is not seen.
    if (section == 0 && !cloud.firstSync && cloud.action == 0 && !isPickState(viewState)) return 20;
    return cloud.firstSync && section == 0 ? 20 : 0;
}

HeaderContent listHeaderContent(const HeaderFacts& f) {
    HeaderContent out;
    const CloudListState& c = f.cloud;
    // A banner replaces the captions entirely. Past this test with firstSync false and the online
    // sync ended, the warning flag is the one remaining cause, hence the authentication text
    // below.
    if (c.firstSync || c.bDisplayWarningTitle || !f.syncOnlineActionEnd) {
        if (c.firstSync)
            out.banner = "Sync Device...";
        else
            out.banner = f.syncOnlineActionEnd ? "Nuzo authentication failed" : "Sync Device...";
        // The button follows the warning flag, not the text, so it can also stand beside "Sync
        // Device...".
        out.closeButton = c.bDisplayWarningTitle;
        return out;
    }
    if (c.action != 0) return out;
    if (f.editing) {
        // While editing, Type moves from 1 to 38 and Name from 74 to 110, and the right-hand
        // captions are left out.
        out.captions = {{"Type", 38, 66}, {"Name", 110, 135}};
        return out;
    }
    out.captions = {{"Type", 1, 66}, {"Name", 74, 135}};
    if (f.addrMode == 2) return out;
    const char* right = f.viewState == kStatePlayPick ? "Play" : f.viewState == kStateStatusPick ? "Status" : "Guard";
    double x = 255, width = 64;
    if (f.metrics.plusWidthIncrease >= 1) {
        width = 80;
        // Right-aligns the last caption. With a wWindow of 414 it starts at 334 and Arm at 254; on
        // a tablet with the wide layout the column counts as 320, which gives 240 and 160.
        x = (f.metrics.isPadModel ? 320 : f.metrics.wWindow) - 80;
    }
    out.captions.push_back({right, x, width});
    // Arm sits directly left of the last caption, with the same width. In the narrow layout that
    // is 255 - 64 = 191.
    if (f.anyEntrySupportsArm) out.captions.push_back({"Arm", x - width, width});
    return out;
}

kit::TableViewCell::EditingStyle listEditingStyle(bool editing, bool isPad, int32_t addrMode, const ListItem& item) {
    using Style = kit::TableViewCell::EditingStyle;
    if (!editing) return Style::None;
    // Phones allow deletion whatever the row holds. The login checks below apply to tablets, where
    // an entry or a multi-device view that is logged in cannot be deleted.
    if (!isPad) return Style::Delete;
    switch (addrMode) {
        case 0:
            if (auto e = std::get_if<std::shared_ptr<AddrItem>>(&item); e && *e && (*e)->loginState != 0)
                return Style::None;
            return Style::Delete;
        case 1: return Style::Delete;
        case 2:
            if (auto v = std::get_if<std::shared_ptr<MultiItem>>(&item); v && *v && (*v)->bLogined) return Style::None;
            return Style::Delete;
        default: return Style::None;
    }
}

bool isCloudEntry(const AddrItem& entry) { return entry.deviceKind != 0 && entry.deviceKind != 3; }

// The result is a localization key, which confirmDelete passes to kit::localized, so a change of
// wording here must be matched in the string tables.
std::string deleteConfirmationMessage(const AddrItem& entry) {
    if (entry.deviceKind == 1 && (entry.cloudModel == 0 || entry.cloudModel == 4))
        return "Delete this item? Your device will reset to factory default, are you sure you want to continue?";
    return "Delete this item?";
}

// ---- The data source and delegate ----

DeviceList::DeviceList(DeviceListHost& host) : host_(host) {}

DeviceList::~DeviceList() {
    // The pending task captures this, so it must not run after the list is gone.
    if (finishTask_) kit::RunLoop::main().cancel(finishTask_);
}

// Uses shared_from_this, so the list must already be owned by a shared_ptr; calling this from the
// constructor would fail. The second table may be null.
void DeviceList::setTables(std::shared_ptr<kit::TableView> table, std::shared_ptr<kit::TableView> table2) {
    table_ = std::move(table);
    table2_ = std::move(table2);
    for (auto* t : {table_.get(), table2_.get()}) {
        if (!t) continue;
        t->setDataSource(std::static_pointer_cast<kit::TableViewDataSource>(shared_from_this()));
        t->setTableDelegate(std::static_pointer_cast<kit::TableViewDelegate>(shared_from_this()));
    }
}

RowSource DeviceList::rowSource(const kit::TableView& table) {
    const bool hasFolder = host_.curShowGroupItem() != nullptr;
    // If both pointers name the same table, it is treated as the main one. Any table other than
    // the second also takes the main table's rule.
    if (table2_ && &table == table2_.get() && &table != table_.get())
        return table2RowSource(table.isHidden(), host_.iViewState(), host_.addrMode(), hasFolder);
    return tableRowSource(host_.iViewState(), host_.isFiltered(), host_.addrMode(), hasFolder);
}

int DeviceList::rowCount(const kit::TableView& table) {
    AddressBookStore* store = host_.addressBookStore();
    switch (rowSource(table)) {
        case RowSource::FilterArray: return sizeOf(host_.filterArray());
        case RowSource::ExportList: return sizeOf(host_.exportList());
        // Modes that read the store show no rows while there is none, instead of failing.
        case RowSource::List: return store ? int(store->list.size()) : 0;
        case RowSource::FolderSubItems: {
            auto folder = host_.curShowGroupItem();
            return folder ? int(folder->subItems.size()) : 0;
        }
        case RowSource::MultiList: return store ? int(store->multiList.size()) : 0;
        case RowSource::None: return 0;
    }
    return 0;
}

// The item comes from the same list as the row count, so a row always has its own item
// (also in the add-to-folder pick, whose offer is not the folder's content).
ListItem DeviceList::itemAt(const kit::TableView& table, int row) {
    AddressBookStore* store = host_.addressBookStore();
    switch (rowSource(table)) {
        case RowSource::FilterArray:
            if (auto* f = host_.filterArray()) return itemOf(*f, row);
            return {};
        case RowSource::ExportList:
            if (auto* e = host_.exportList()) return itemOf(*e, row);
            return {};
        case RowSource::List: return store ? itemOf(store->list, row) : ListItem{};
        case RowSource::FolderSubItems: {
            auto folder = host_.curShowGroupItem();
            return folder ? itemOf(folder->subItems, row) : ListItem{};
        }
        case RowSource::MultiList: return store ? itemOf(store->multiList, row) : ListItem{};
        case RowSource::None: return {};
    }
    return {};
}

void DeviceList::reloadTable() {
    if (table_) table_->reloadData();
}

void DeviceList::pullToRefreshTriggered() {
    AddressBookStore* store = host_.addressBookStore();
    const bool listEmpty = !store || store->list.empty();
    // An empty list has no device whose state could be asked for, so the status sync is skipped.
    if (!listEmpty) host_.syncDeviceOnlineStatus(1);
    if (host_.cloudState().enableRefresh) {
        host_.syncUpdateToServer(0, 1);
        const bool listStillEmpty = !store || store->list.empty();
        // The spinner is ended from here just when no work is left that could end it: no sync in
        // progress, still no entries and no arm sync thread. The list is looked at again because
        // the update call comes in between.
        if (!host_.cloudState().syncProcess && listStillEmpty && host_.armSyncThreadCount() <= 0)
            scheduleFinishPullToRefresh();
    } else if (listEmpty) {
        scheduleFinishPullToRefresh();
    }
    host_.resetFilterStatus();
}

void DeviceList::scheduleFinishPullToRefresh() {
    // At most one finish task is pending; a second pull within the 100 ms restarts the wait.
    if (finishTask_) kit::RunLoop::main().cancel(finishTask_);
    finishTask_ = kit::RunLoop::main().postDelayed(std::chrono::milliseconds(100), [this] {
        // Cleared before the work, so that neither the destructor nor a new schedule cancels a
        // task that has already run.
        finishTask_ = 0;
        finishPullToRefresh();
    });
}

void DeviceList::finishPullToRefresh() {
    PullToRefreshControl* control = host_.pullToRefreshManager();
    // Does nothing when the control is absent or not loading, so a late or repeated call is
    // harmless.
    if (control && control->isRefreshLoading()) control->tableViewReloadFinishedAnimated(true);
}

int DeviceList::numberOfRows(kit::TableView& table, int section) { return section == 0 ? rowCount(table) : 0; }

std::shared_ptr<kit::TableViewCell> DeviceList::cellForRow(kit::TableView& table, kit::IndexPath indexPath) {
    // The cast also yields null when the table has no cell to reuse, and a new one is made then.
    std::shared_ptr<CustomCell> cell = std::dynamic_pointer_cast<CustomCell>(table.dequeueReusableCell(kCellIdentifier));
    if (!cell) cell = std::make_shared<CustomCell>(kit::TableViewCell::Style::Default, kCellIdentifier, host_);
    cell->showsReorderControl = true;
    cell->setEditing(table.isEditing());
    // Reused cells are set up again on each request, since they last stood for another row.
    cell->initCellWithTag(indexPath.row, itemAt(table, indexPath.row));
    return cell;
}

bool DeviceList::canMoveRow(kit::TableView& table, kit::IndexPath) {
    // The second table does not reorder. A filtered main table does not either, because moveRow
    // uses the row numbers as positions in the full list, and a search result's rows do not match
    // those.
    if (table2_ && &table == table2_.get() && &table != table_.get()) return false;
    return !host_.isFiltered();
}

void DeviceList::moveRow(kit::TableView&, kit::IndexPath from, kit::IndexPath to) {
    // A drop on the same row changes nothing and so writes nothing to the database.
    if (from.row == to.row || from.row < 0 || to.row < 0) return;
    AddressBookStore* store = host_.addressBookStore();
    switch (host_.addrMode()) {
        case 1:
            if (auto folder = host_.curShowGroupItem();
                folder && moveListItem(folder->subItems, size_t(from.row), size_t(to.row)) && store)
                store->updateGroupInfoDB();
            break;
        case 2:
            if (store && moveListItem(store->multiList, size_t(from.row), size_t(to.row))) store->updateMultiSortDB();
            break;
        case 0: {
            if (!store) break;
            bool moved = false;
            {
                // The lock covers the change of the list alone and is released before the database
                // write and the call to the host.
                auto guard = host_.lockList();
                moved = moveListItem(store->list, size_t(from.row), size_t(to.row));
            }
            if (moved) {
                store->updateSortDB();
                host_.setBManualResort(true);
            }
            break;
        }
        default: break;
    }
}

void DeviceList::commitEditingStyle(kit::TableView& table, kit::TableViewCell::EditingStyle style,
                                    kit::IndexPath indexPath) {
    if (style != kit::TableViewCell::EditingStyle::Delete || indexPath.section != 0) return;
    if (isPickState(host_.iViewState())) return;
    const int row = indexPath.row;
    // The item is taken before anything is removed. It is a shared pointer, so it stays usable for
    // the comparisons after the store has dropped its own reference.
    const ListItem item = itemAt(table, row);
    if (item.index() == 0) return;
    AddressBookStore* store = host_.addressBookStore();
    // Counted before the removal, to tell afterwards whether the table lost exactly one row.
    const int before = rowCount(table);
    switch (host_.addrMode()) {
        case 1: {
            auto child = groupChildOf(item);
            if (!child || !store) return;
            store->removeGroupAndChildItem(*child);
            store->updateGroupInfoDB();
            if (host_.isFiltered())
                if (auto* f = host_.filterArray(); f && row < int(f->size()) && sameItem((*f)[size_t(row)], item))
                    f->erase(f->begin() + row);
            break;
        }
        case 2: {
            if (!store) return;
            store->removeMultiItem(row);
            // The store drops the view from its own filtered list; the row's copy in the
            // search result goes too, unless the host's list is that same one.
            if (host_.isFiltered())
                if (auto* f = host_.filterArray(); f && row < int(f->size()) && sameItem((*f)[size_t(row)], item))
                    f->erase(f->begin() + row);
            break;
        }
        // A device entry is not removed here, so the table must not drop the row yet: the user is
        // asked first.
        case 0: confirmDelete(row, item); return;
        default: return;
    }
    // A row whose item did not leave the list (a folder child that was in no folder) is not
    // deleted from the table: the table is brought back in line with the list instead.
    if (rowCount(table) == before - 1)
        table.deleteRows({indexPath}, kit::TableView::RowAnimation::Fade);
    else
        table.reloadData();
}

void DeviceList::confirmDelete(int row, const ListItem& item) {
    auto entryPtr = std::get_if<std::shared_ptr<AddrItem>>(&item);
    if (!entryPtr || !*entryPtr) return;
    const AddrItem& entry = **entryPtr;
    using Action = kit::AlertAction;
    // Without the cloud, a cloud entry gets a plain notice. The selected row and the alert flag
    // stay untouched, since there is no answer to wait for.
    if (isCloudEntry(entry) && !host_.isCloudAvailable()) {
        auto alert = std::make_shared<kit::AlertController>(
            "", kit::localized("Please check your internet connection, you have to connect to cloud server to remove "
                               "cloud device!"));
        alert->addAction(Action::create(kit::localized("OK"), Action::Style::Default));
        host_.presentAlert(alert);
        return;
    }
    // The row is stored before the alert appears, because handleAlertClick receives just the
    // alert's id and whether it was cancelled, not the row.
    host_.setIDelSelected(row);
    host_.setBAlertShow(true);
    auto alert = std::make_shared<kit::AlertController>("", kit::localized(deleteConfirmationMessage(entry)));
    // The actions capture the host and not the list, so the answer still arrives if the list is
    // gone by then; the host must outlive the alert.
    DeviceListHost* host = &host_;
    alert->addAction(Action::create(kit::localized("Yes"), Action::Style::Default,
                                    [host](Action&) { host->handleAlertClick(kDeleteAlertID, false); }));
    alert->addAction(Action::create(kit::localized("No"), Action::Style::Cancel,
                                    [host](Action&) { host->handleAlertClick(kDeleteAlertID, true); }));
    host_.presentAlert(alert);
}

double DeviceList::heightForRow(kit::TableView&, kit::IndexPath) {
    return listRowHeight(host_.metrics(), host_.iViewState());
}

double DeviceList::heightForHeader(kit::TableView&, int section) {
    return listHeaderHeight(section, host_.cloudState(), host_.iViewState());
}

HeaderFacts DeviceList::headerFacts(const kit::TableView& table) {
    HeaderFacts f;
    f.cloud = host_.cloudState();
    f.editing = table.isEditing();
    f.addrMode = host_.addrMode();
    f.viewState = host_.iViewState();
    f.metrics = host_.metrics();
    // Asked only when the cloud flags leave it deciding, as the banner rule reads it last.
    if (!f.cloud.firstSync) f.syncOnlineActionEnd = host_.checkSyncOnlineActionEnd(0);
    // Looks at the store's whole list, not at the rows shown, so the Arm caption can appear over a
    // folder or search result without such a device. Null entries are skipped.
    if (AddressBookStore* store = host_.addressBookStore())
        f.anyEntrySupportsArm = std::any_of(store->list.begin(), store->list.end(),
                                            [](const auto& e) { return e && e->supportArm == 1; });
    return f;
}

std::shared_ptr<kit::View> DeviceList::viewForHeader(kit::TableView& table, int section) {
    const HeaderFacts facts = headerFacts(table);
    const HeaderContent content = listHeaderContent(facts);
    // The same width rule as in listHeaderContent, so that the captions it places fit the view.
    const double width = facts.metrics.isPadModel ? 320 : facts.metrics.wWindow;
    auto header = kit::make<kit::View>(kit::Rect{0, 0, width, 20});
    header->setBackgroundColor(kit::Color::gray(224.0 / 255));
    if (content.banner) {
        auto label = kit::make<kit::Label>(kit::Rect{0, 0, width, 20}, kit::localized(*content.banner));
        label->setFont(kit::Font::named("HelveticaNeue-Light", 12));
        label->setTextColor(kit::Color::rgb255(57, 58, 58));
        label->setAdjustsFontSizeToFitWidth(true);
        header->addSubview(label);
        if (content.closeButton) {
            auto close = kit::make<kit::Button>(kit::Rect{width - 60, 0, 60, 20});
            close->setImage(kit::Image::named("addr_title_x"));
            DeviceListHost* host = &host_;
            // Goes straight to the host, so the button does not depend on this object's lifetime.
            close->addAction(kit::TouchUpInside, [host](kit::Control&) { host->closeWarningClicked(); });
            header->addSubview(close);
        }
        return header;
    }
    for (const HeaderCaption& caption : content.captions) {
        auto label = kit::make<kit::Label>(kit::Rect{caption.x, 0, caption.width, 20}, kit::localized(caption.key));
        label->setFont(kit::Font::named("HelveticaNeue-Light", 14));
        label->setTextColor(kit::Color::rgb255(57, 58, 58));
        // Compares the untranslated key, so the alignment is the same in every language.
        label->setTextAlignment(caption.key == "Name" ? kit::TextAlignment::Left : kit::TextAlignment::Center);
        header->addSubview(label);
    }
    return header;
}

// The kit asks outside edit mode only for the swipe-to-delete gesture, during which the
// platform's table counts as editing; the edit mode's own look comes from the same answer.
// The export and add-to-folder picks list their offer, not the list a delete acts on: their
// rows cannot be deleted.
kit::TableViewCell::EditingStyle DeviceList::editingStyleForRow(kit::TableView& table, kit::IndexPath indexPath) {
    if (isPickState(host_.iViewState())) return kit::TableViewCell::EditingStyle::None;
    // Passes true for editing, so the answer depends on the device model, the mode and the row's
    // item, not on the table's current state.
    return listEditingStyle(true, host_.metrics().isPadModel, host_.addrMode(), itemAt(table, indexPath.row));
}

void DeviceList::didSelectRow(kit::TableView& table, kit::IndexPath indexPath) {
    // The table goes along with the row because the two tables can show different lists, and the
    // row number alone would be ambiguous.
    host_.didSelectRow(table, indexPath.row);
}

void DeviceList::scrollViewDidScroll(kit::ScrollView&) {
    if (auto* control = host_.pullToRefreshManager()) control->tableViewScrolled();
}

void DeviceList::scrollViewWillBeginDragging(kit::ScrollView&) { host_.resignSearchView(); }

// The flag covers the time a list coasts after a flick; dragging with the finger down does not set
// it.
void DeviceList::scrollViewWillBeginDecelerating(kit::ScrollView&) { isScrollingView_ = true; }

void DeviceList::scrollViewDidEndDecelerating(kit::ScrollView&) { isScrollingView_ = false; }

// The control is told of the release whether or not the list goes on to coast, as that argument is
// ignored.
void DeviceList::scrollViewDidEndDragging(kit::ScrollView&, bool) {
    if (auto* control = host_.pullToRefreshManager()) control->tableViewReleased();
}
