// The export pick (view state 26) and the add-to-folder pick (36): which items are offered,
// their check marks, the select-all toggle, the folders a choice depends on, the export screen
// and the end of a pick.
#include <algorithm>
#include <functional>

#include "app/AddressBookStore.h"
#include "app/VistamoorAppDelegate.h"
#include "compat/Log.h"
#include "kit/Bars.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"
#include "ui/home/AddressbookViewController.h"
#include "ui/home/HomeBars.h"

namespace {

// Devices of the other kinds are never offered, and a folder holding nothing else is left out too.
bool entryExportable(const AddrItem& e) { return e.deviceKind == 0 || e.deviceKind == 3; }

bool inNoFolder(const AddrItem& e, const std::string& rootUUID) {
    const std::string g = e.groupID();
    // An empty group id and the root's own uuid both mean that the device lies in no folder.
    return g.empty() || g == rootUUID;
}

}  // namespace

// Stops at the first exportable device at any depth. An empty folder, or one with nothing but
// empty folders, gives false, and the depth limit ends the descent should folders contain each
// other.
bool AddressbookViewController::checkItemCanExport(const GroupItem& folder, int depth) const {
    if (depth > 64) return false;
    for (const GroupChild& child : folder.subItems) {
        if (auto e = std::get_if<std::shared_ptr<AddrItem>>(&child); e && *e && entryExportable(**e)) return true;
        if (auto g = std::get_if<std::shared_ptr<GroupItem>>(&child); g && *g && checkItemCanExport(**g, depth + 1))
            return true;
    }
    return false;
}

bool AddressbookViewController::itemExportable(const ListItem& item) const {
    // An empty pointer in the row counts as not exportable.
    if (auto e = std::get_if<std::shared_ptr<AddrItem>>(&item)) return *e && entryExportable(**e);
    if (auto g = std::get_if<std::shared_ptr<GroupItem>>(&item)) return *g && checkItemCanExport(**g);
    return false;
}

// Reads the mark of either kind of row; the device's is loaded atomically, the folder's is a plain
// field. An empty row reads as unchecked.
static uint8_t checkOf(const ListItem& item) {
    if (auto e = std::get_if<std::shared_ptr<AddrItem>>(&item); e && *e) return (*e)->chkExport.load();
    if (auto g = std::get_if<std::shared_ptr<GroupItem>>(&item); g && *g) return (*g)->chkExport;
    return 0;
}

// What the user sees during a pick: the filtered rows while a filter is on, otherwise the composed
// list. It is a reference to the live list, so copy it before doing anything that may change
// either one.
const ListItems& AddressbookViewController::pickList() const { return bIsFiltered ? filterArray_ : exportList_; }

bool AddressbookViewController::exportCheckNoItem() const {
    const auto& pick = pickList();
    // True for an empty pick as well, which keeps the confirm button off when there is nothing to
    // choose.
    return std::none_of(pick.begin(), pick.end(), [](const ListItem& i) { return checkOf(i) == 1; });
}

bool AddressbookViewController::exportCheckAllItem() const {
    const auto& pick = pickList();
    // Also true for an empty pick, so the two checks can both hold at once.
    return std::all_of(pick.begin(), pick.end(), [](const ListItem& i) { return checkOf(i) == 1; });
}

// Starts the export pick with everything checked. The state must be set early, since
// composeExportList and updatePickConfirmButton choose by it, and cancelExport undoes the changes
// made to the bars.
void AddressbookViewController::exportButtonClicked() {
    ResetViewStatus(false);
    setIViewState(home::kStateExportPick);
    // Saved before it is cleared, so that cancelExport can put it back.
    tempBarButton = navigationItem().leftBarButtonItem();
    navigationItem().setLeftBarButtonItem(nullptr);
    loadToolbar(1);
    if (exportToolBar) {
        // One toolbar serves both picks, so each start shows its own button and hides the other,
        // whatever the last pick left.
        if (auto* b = exportToolBar->viewWithTag(homebars::kPickExport)) {
            b->setHidden(false);
            if (auto* c = dynamic_cast<kit::Control*>(b)) c->setEnabled(true);
        }
        if (auto* b = exportToolBar->viewWithTag(homebars::kPickAdd)) b->setHidden(true);
    }
    animationExportToobar(true);
    bExportCheckAll = true;
    if (segmentedControl) navigationItem().setTitleView(nullptr);
    if (bSearchBarShow) switchSearchView();
    setExportRightImageButton();
    // Clears marks throughout the address book first. composeExportList marks just the rows it
    // offers, so an old mark in another folder would otherwise find its way into the export.
    clearAllExportStatus();
    composeExportList();
    // Comes last because it reads the marks that composing has just set.
    updatePickConfirmButton();
}

// The button is built anew each time, since its image depends on bExportCheckAll; call it after
// every change of that flag.
void AddressbookViewController::setExportRightImageButton() {
    auto toggle = kit::BarButtonItem::withImage(
        kit::Image::named(bExportCheckAll ? "addr_select_on_2" : "addr_select_off").tinted(kit::Color::white()),
        [this](kit::BarButtonItem&) { exportCheckButtonAction(); });
    navigationItem().setRightBarButtonItem(toggle);
}

void AddressbookViewController::exportCheckButtonAction() {
    // Flips the flag first, because both the image and the mark given by composeExportList follow
    // from it.
    bExportCheckAll = !bExportCheckAll;
    setExportRightImageButton();
    clearAllExportStatus();
    composeExportList();
    if (bIsFiltered)
        for (const ListItem& item : filterArray_) setCheck(item, bExportCheckAll);
    updatePickConfirmButton();
}

// A row holds one of the two kinds, so at most one line takes effect. A folder's content is not
// touched; chkChildItems does that at the export.
void AddressbookViewController::setCheck(const ListItem& item, bool on) {
    if (auto e = std::get_if<std::shared_ptr<AddrItem>>(&item); e && *e) (*e)->chkExport = on ? 1 : 0;
    if (auto g = std::get_if<std::shared_ptr<GroupItem>>(&item); g && *g) (*g)->chkExport = on ? 1 : 0;
}

// The confirm button is enabled exactly when something of the pick is checked.
void AddressbookViewController::updatePickConfirmButton() {
    if (!exportToolBar) return;
    // The two picks confirm with different buttons of the same toolbar.
    const int tag = iViewState() == home::kStateAddToFolderPick ? homebars::kPickAdd : homebars::kPickExport;
    if (auto* b = dynamic_cast<kit::Button*>(exportToolBar->viewWithTag(tag))) {
        b->setEnabled(!exportCheckNoItem());
        b->setTitleColor(kit::Color::white());
    }
}

// A row's check button was touched in a pick: the toggle follows whether all are checked.
void AddressbookViewController::pickCheckChanged() {
    // The add-to-folder pick has no select-all toggle and just needs its button updated.
    if (iViewState() == home::kStateExportPick) {
        const bool all = exportCheckAllItem();
        // Redraws on a real change only. With five rows checked, the first one unchecked turns the
        // toggle off; the second finds it off already. The flag is set directly here, because
        // exportCheckButtonAction would mark all rows over again and lose the user's choice.
        if (all != bExportCheckAll) {
            bExportCheckAll = all;
            setExportRightImageButton();
        }
    }
    updatePickConfirmButton();
}

// Goes over the folders of the store, their direct children, and then the flat device list, which
// also reaches devices that stand in no folder's children.
void AddressbookViewController::clearAllExportStatus() {
    for (const auto& g : store_->groupList) {
        g->chkExport = 0;
        for (const GroupChild& child : g->subItems) {
            if (auto e = std::get_if<std::shared_ptr<AddrItem>>(&child); e && *e) (*e)->chkExport = 0;
            if (auto s = std::get_if<std::shared_ptr<GroupItem>>(&child); s && *s) (*s)->chkExport = 0;
        }
    }
    for (const auto& e : store_->list) e->chkExport = 0;
}

// Rebuilds the offered rows and sets their marks, so the user's own ticks on them are lost. A mode
// that fits none of the cases leaves the list empty.
void AddressbookViewController::composeExportList() {
    exportList_.clear();
    const uint8_t mark = bExportCheckAll ? 1 : 0;
    const std::string rootUUID = app::kRootGroupUUID;
    if (iViewState() == home::kStateAddToFolderPick) {
        for (const auto& e : store_->list) {
            if (!inNoFolder(*e, rootUUID)) continue;
            // The add-to-folder pick starts with nothing checked, whatever the select-all flag was
            // left at.
            e->chkExport = 0;
            exportList_.push_back(e);
        }
    } else if (listMode() == home::kModeAll) {
        for (const auto& e : store_->list) {
            if (!entryExportable(*e)) continue;
            e->chkExport = mark;
            exportList_.push_back(e);
        }
    } else if (listMode() == home::kModeFolders && curShowGroupItem_) {
        // Offers the open folder's direct children, with a subfolder as a single row, and that
        // only if something exportable lies within it.
        for (const GroupChild& child : curShowGroupItem_->subItems) {
            const ListItem item = listItemOf(child);
            if (!itemExportable(item)) continue;
            setCheck(item, mark);
            exportList_.push_back(item);
        }
    }
    reloadTable();
}

// Switches the export button on when the present view has something to export. Call it after the
// list, the mode or the filter changes; before the bar is loaded it does nothing.
void AddressbookViewController::updateExportButtonStatus() {
    if (!leftBarView) return;
    auto* button = dynamic_cast<kit::Control*>(leftBarView->viewWithTag(homebars::kExport));
    if (!button) return;
    bool enabled = false;
    // The multi mode never offers an export.
    if (listMode() != home::kModeMulti) {
        // An active filter decides before the mode does, because its rows are what a pick would
        // offer.
        if (bIsFiltered)
            enabled = std::any_of(filterArray_.begin(), filterArray_.end(), [this](const ListItem& i) { return itemExportable(i); });
        else if (listMode() == home::kModeAll)
            enabled = std::any_of(store_->list.begin(), store_->list.end(), [](const auto& e) { return entryExportable(*e); });
        else
            enabled = curShowGroupItem_ && checkItemCanExport(*curShowGroupItem_);
    }
    button->setEnabled(enabled);
}

// Ticks the whole content of a folder, but not the folder itself, which the caller has ticked
// already. The depth limit ends it should folders contain each other.
void AddressbookViewController::chkChildItems(GroupItem& folder, int depth) {
    if (depth > 64) return;
    for (const GroupChild& child : folder.subItems) {
        if (auto e = std::get_if<std::shared_ptr<AddrItem>>(&child); e && *e) (*e)->chkExport = 1;
        if (auto g = std::get_if<std::shared_ptr<GroupItem>>(&child); g && *g) {
            (*g)->chkExport = 1;
            chkChildItems(**g, depth + 1);
        }
    }
}

// Checks `folder` and its parents up to the root (a name that is no folder ends the walk).
void AddressbookViewController::checkFolderChain(std::shared_ptr<GroupItem> folder) {
    for (int hops = 0; folder && hops < 64; ++hops) {
        folder->chkExport = 1;
        // The walk ends at the last folder below the root. For C inside B inside the root, C and B
        // are ticked and the root is not. The limit on hops covers parents that form a circle.
        if (folder->groupID.empty() || folder->groupID == app::kRootGroupUUID) break;
        folder = store_->getGroupItemFromUUID(folder->groupID);
    }
}

// Completes the marks before the file is written: the pick shows rows of one level, while the
// export needs the folders above them and the content below them.
void AddressbookViewController::chkExportRelatingItems() {
    const std::string rootUUID = app::kRootGroupUUID;
    if (listMode() == home::kModeFolders) {
        // The open folder may lie deep down, so its parents are ticked too. The root needs no such
        // chain.
        if (curShowGroupItem_ && curShowGroupItem_->uuid != rootUUID) checkFolderChain(curShowGroupItem_);
        // A ticked subfolder stands for everything in it, although its content was never shown as
        // rows.
        for (const ListItem& item : pickList())
            if (auto g = std::get_if<std::shared_ptr<GroupItem>>(&item); g && *g && (*g)->chkExport == 1) chkChildItems(**g);
        return;
    }
    // From here on the rows are devices from the flat list. Without a root folder there is nothing
    // to hang the loose ones on.
    const std::shared_ptr<GroupItem> root = store_->getGroupItemFromUUID(rootUUID);
    if (!root) return;
    for (const ListItem& item : pickList()) {
        auto e = std::get_if<std::shared_ptr<AddrItem>>(&item);
        if (!e || !*e || (*e)->chkExport != 1) continue;
        if (!inNoFolder(**e, rootUUID)) {
            // A device in a folder needs the folders above it; if its group id matches no folder,
            // nothing is ticked and the device keeps its own mark.
            checkFolderChain(store_->getGroupItemFromUUID((*e)->groupID()));
            continue;
        }
        // composeDocument gets the folder list and not the flat one, so a loose device has to hang
        // on the root to be written. The comparison is by object, and a second export in the same
        // pick finds it present and does not add it twice.
        const bool present = std::any_of(root->subItems.begin(), root->subItems.end(), [&](const GroupChild& c) {
            auto x = std::get_if<std::shared_ptr<AddrItem>>(&c);
            return x && *x == *e;
        });
        if (present) continue;
        // Only what is appended here is taken out again when the pick ends.
        root->subItems.push_back(*e);
        rootAppended_.push_back(*e);
    }
}

void AddressbookViewController::exportAction() {
    if (exportCheckNoItem()) {
        showSimpleAlert("", kit::localized("You must select one or more items!"));
        return;
    }
    // Set before the screen is made; cancelExport accepts this state, so the pick can still be
    // ended from there.
    setIViewState(home::kStateExportScreen);
    auto screen = kit::make<ExportTableViewController>(*this, isPad());
    auto navigation = std::make_shared<kit::NavigationController>(screen);
    exportScreen = screen;
    // The navigation controller presents the screen when there is one, otherwise the home screen
    // does so itself.
    kit::ViewController* presenter = navigationController() ? static_cast<kit::ViewController*>(navigationController()) : this;
    presenter->present(navigation, true);
}

void AddressbookViewController::cancelExportButtonClicked() { cancelExport(); }

void AddressbookViewController::cancelExport() {
    // Kept in a local, since the state is changed before the end and the root's clean-up depends
    // on the one the pick had. In any state but these four the call does nothing, so calling it
    // twice does no harm.
    const int32_t state = iViewState();
    if (state != home::kStateExportPick && state != home::kStateAddToFolderPick &&
        state != home::kStateExportScreen && state != home::kStateExportDone)
        return;
    clearAllExportStatus();
    exportList_.clear();
    if (bIsFiltered) resetFilterStatus();
    // Falls back to the about button when none was saved.
    navigationItem().setLeftBarButtonItem(tempBarButton ? tempBarButton : aboutButton);
    tempBarButton.reset();
    navigationItem().setRightBarButtonItem(searchButton);
    // The segmented control belongs to the top level; inside a folder the title stays without it.
    if (segmentedControl && bCurrentRoot) navigationItem().setTitleView(segmentedControl);
    animationExportToobar(false);
    // Takes out of the root exactly the devices that chkExportRelatingItems hung there, matched by
    // object, and then forgets them. Devices that were in the root before stay.
    if (state != home::kStateAddToFolderPick) {
        if (const auto root = store_->getGroupItemFromUUID(app::kRootGroupUUID)) {
            auto& children = root->subItems;
            for (const auto& appended : rootAppended_)
                children.erase(std::remove_if(children.begin(), children.end(),
                                              [&](const GroupChild& c) {
                                                  auto x = std::get_if<std::shared_ptr<AddrItem>>(&c);
                                                  return x && *x == appended;
                                              }),
                               children.end());
        }
        rootAppended_.clear();
    }
    exportScreen.reset();
    setIViewState(home::kStateList);
    reloadTable();
}

// The file sheet once the export screen wrote the file (sheet 101): mail or another application;
// cancel removes the file and ends the pick.
void AddressbookViewController::displayExportSheet() {
    // Each action captures the shared alive flag by value and tests it first, because the sheet
    // may be answered after the home screen has gone. The numbers 0 and 1 tell mail from another
    // application; cancel is told by the flag before them.
    auto sheet = std::make_shared<kit::AlertController>("", "", kit::AlertController::Style::ActionSheet);
    iActionSheetForTopView = 0;
    bAlertShow = true;
    sheet->addAction(kit::AlertAction::create(kit::localized("Email"), kit::AlertAction::Style::Default,
                                              [this, alive = alive_](kit::AlertAction&) {
                                                  if (*alive) handleActionSheetClick(101, false, 0);
                                              }));
    sheet->addAction(kit::AlertAction::create(kit::localized("Other App..."), kit::AlertAction::Style::Default,
                                              [this, alive = alive_](kit::AlertAction&) {
                                                  if (*alive) handleActionSheetClick(101, false, 1);
                                              }));
    sheet->addAction(kit::AlertAction::create(strCancel(), kit::AlertAction::Style::Destructive,
                                              [this, alive = alive_](kit::AlertAction&) {
                                                  if (*alive) handleActionSheetClick(101, true, 0);
                                              }));
    showAlert(sheet);
}

// The open-in menu closed: a file handed to no one is removed and the pick ends; the menu's
// controller goes either way.
void AddressbookViewController::handleDocActionResign() {
    if (!bDocInterActionOpen) {
        bAlertShow = false;
        bDocInterAction = false;
        if (docInteractionController) docInteractionController->dismissMenu(false);
        removeExportFile();
        // The menu can also be opened from the editor states; there the file is removed but no
        // pick is ended.
        const int32_t state = iViewState();
        if (state != home::kStateEditorNew && state != home::kStateEditMode) cancelExport();
    } else {
        bDocInterAction = false;
        // Handed over: the pick has done its work.
        cancelExport();
    }
    // Cleared before the controller is let go, so one still held elsewhere cannot call back.
    if (docInteractionController) docInteractionController->delegate = nullptr;
    docInteractionController.reset();
    bDocInterActionOpen = false;
    bExitPBafterDocAction = bExitPBafterDocAction2 = false;
}

// Like the start of the export pick, but any filter is dropped, there is no select-all toggle and
// nothing is checked at first. cancelExport ends it too.
void AddressbookViewController::enterGroupAddItemMode() {
    ResetViewStatus(false);
    resetFilterStatus();
    setIViewState(home::kStateAddToFolderPick);
    tempBarButton = navigationItem().leftBarButtonItem();
    navigationItem().setLeftBarButtonItem(nullptr);
    loadToolbar(1);
    if (exportToolBar) {
        if (auto* b = exportToolBar->viewWithTag(homebars::kPickExport)) b->setHidden(true);
        if (auto* b = exportToolBar->viewWithTag(homebars::kPickAdd)) {
            b->setHidden(false);
            // Off at the start, as no row is checked; pickCheckChanged switches it on with the
            // first tick.
            if (auto* c = dynamic_cast<kit::Control*>(b)) c->setEnabled(false);
        }
    }
    animationExportToobar(true);
    if (segmentedControl) navigationItem().setTitleView(nullptr);
    clearAllExportStatus();
    composeExportList();
}

void AddressbookViewController::addItemsToGroupAction() {
    store_->updateGroupInfoDB();
    bool any = false;
    // A copy, because pickList returns the live list and the store is changed inside the loop.
    const ListItems pick = pickList();
    for (const ListItem& item : pick) {
        auto e = std::get_if<std::shared_ptr<AddrItem>>(&item);
        if (!e || !*e || (*e)->chkExport != 1) continue;
        // Set before the folder is looked at. Without an open folder the ticked rows are passed
        // over and the pick ends with no alert.
        any = true;
        if (!curShowGroupItem_) continue;
        (*e)->setGroupID(curShowGroupItem_->uuid);
        // The new group id is already set on the device, so the folder tree is brought in line
        // first and the database row is written after it.
        store_->addItemToParentGroup(*e, true);
        store_->writeAddrItremDB(**e, 2);
    }
    if (!any) {
        showSimpleAlert("", kit::localized("You must select one or more items!"));
        // The pick stays open, so the user can still choose.
        return;
    }
    cancelExport();
}
