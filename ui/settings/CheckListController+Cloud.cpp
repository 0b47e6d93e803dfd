// The choice list's cloud kinds: 33 lists the entries of the cloud record store (remove mode,
// add), 34 lists the address-book entries not yet there and uploads the chosen one.
#include <algorithm>
#include <cstdio>
#include <utility>

#include "app/AddrItem.h"
#include "app/VistamoorAppDelegate.h"
#include "compat/Log.h"
#include "kit/Control.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"
#include "ui/settings/CheckListController.h"

namespace {

// Entries reached by address or by identifier can be uploaded.
bool uploadable(const AddrItem& entry) { return entry.deviceKind == 0 || entry.deviceKind == 3; }

// Without a host or its custom settings, the colour comes from a default-constructed
// AppCustomInfo, so a caller gets a usable value either way.
kit::Color topBarColor(const VistamoorAppDelegate* host) {
    const AppColor c = host && host->appCustom ? host->appCustom->mainTopBarColor : AppCustomInfo{}.mainTopBarColor;
    return kit::Color{c.red, c.green, c.blue, c.alpha};
}

std::string deleteQuestion(const std::string& name) {
    const std::string pattern = kit::localized("Are you sure you want to delete the iCloud device(%@)?");
    std::string text = pattern;
    if (const size_t at = text.find("%@"); at != std::string::npos) text.replace(at, 2, name);
    return text;
}

}  // namespace

// Fills devices_ and listData in step, so one row number indexes both. Names are appended, and for
// kind 34 devices too, so both lists must be empty before a call or rows would be doubled. Without
// a cloudHost nothing is loaded and the buttons stay as they are.
void CheckListController::loadCloudEntries() {
    if (!cloudHost) return;
    if (dataKind == 33) {
        if (cloudHost->iCloudDevices) devices_ = *cloudHost->iCloudDevices;
        setTitle(kit::localized("iCloud"));
    } else {
        const auto book = addressBook ? addressBook() : std::vector<std::shared_ptr<AddrItem>>{};
        for (const auto& entry : book)
            if (entry && uploadable(*entry) && cloudHost->checkDeviceInCloud(entry->uuid()) < 0) devices_.push_back(entry);
    }
    for (const auto& d : devices_) listData.push_back(d->name());
    updateCloudBarButtons();
}

// Rebuilds the right-hand buttons from the current data, so call it after the lists or the remove
// mode change. A button object is reused while its condition holds and dropped when it ends. The
// handlers hold the controller weakly, because the controller owns the buttons and a strong
// reference would form a cycle.
void CheckListController::updateCloudBarButtons() {
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto self = [weak] { return std::static_pointer_cast<CheckListController>(weak.lock()); };
    kit::BarItems items;
    if (dataKind == 34) {
        if (!devices_.empty()) {
            if (!syncButton_)
                syncButton_ = kit::BarButtonItem::withImage(kit::Image::named("icloud_sync"), [self](auto&) {
                    if (auto s = self()) s->syncButtonClicked();
                });
            items.push_back(syncButton_);
        } else {
            syncButton_.reset();
        }
        navigationItem().setRightBarButtonItems(items);
        return;
    }
    // The add button needs at least one uploadable address-book entry that the store lacks, the
    // same test that fills the kind 34 list. It therefore doesn't lead to a list that would open
    // empty.
    const auto book = addressBook ? addressBook() : std::vector<std::shared_ptr<AddrItem>>{};
    const bool canAdd = std::any_of(book.begin(), book.end(), [&](const std::shared_ptr<AddrItem>& e) {
        return e && uploadable(*e) && cloudHost->checkDeviceInCloud(e->uuid()) < 0;
    });
    if (canAdd) {
        if (!addButton_)
            addButton_ = kit::BarButtonItem::withImage(kit::Image::named("icloud_add"), [self](auto&) {
                if (auto s = self()) s->addButtonClicked();
            });
        items.push_back(addButton_);
    } else {
        addButton_.reset();
    }
    const bool hasEntries = cloudHost->iCloudDevices && !cloudHost->iCloudDevices->empty();
    if (hasEntries) {
        if (!trashButton_)
            trashButton_ = kit::BarButtonItem::withImage(kit::Image::named("icloud_trash_off"), [self](auto&) {
                if (auto s = self()) s->trashButtonClicked();
            });
        // The button may be a reused one, so its picture is set again on each pass to follow the
        // remove mode.
        trashButton_->setImage(kit::Image::named(isRemoveMode ? "icloud_trash_on" : "icloud_trash_off"));
        items.push_back(trashButton_);
    } else {
        trashButton_.reset();
        // With no entries left the trash button is gone, so remove mode must end here; the user
        // would have no button to leave it.
        isRemoveMode = false;
    }
    navigationItem().setRightBarButtonItems(items);
}

// From system version 13 on, the cloud list's bar takes the program's top-bar colour.
void CheckListController::applyCloudBarColours() {
    auto* nav = navigationController();
    if (!nav || !cloudHost || cloudHost->fOSVersion < 13) return;
    nav->navigationBar().setBarTintColor(topBarColor(cloudHost));
    nav->navigationBar().setTitleTextAttributes(kit::Color::white());
}

std::shared_ptr<kit::TableViewCell> CheckListController::cloudCell(size_t row) {
    auto cell = kit::make<kit::TableViewCell>(kit::TableViewCell::Style::Subtitle);
    cell->selectionStyle = kit::TableViewCell::SelectionStyle::None;
    // A row past the end gives a blank cell instead of reading outside devices_.
    if (row >= devices_.size()) return cell;
    const AddrItem& entry = *devices_[row];
    cell->textLabel().setText(entry.name());
    cell->textLabel().setFont(kit::Font::named("Helvetica", 20));
    cell->textLabel().setTextColor(kit::Color::gray(0.2));
    cell->detailTextLabel().setText(entry.ipAddress() + ":" + entry.port());
    cell->detailTextLabel().setFont(kit::Font::named("Helvetica", 16));
    cell->detailTextLabel().setTextColor(kit::Color::lightGray());
    if (isRemoveMode) {
        auto remove = kit::make<kit::Button>(kit::Rect{0, 0, 40, 40});
        remove->setImage(kit::Image::named("edit_remove").tinted(topBarColor(cloudHost)));
        std::weak_ptr<ViewController> weak = weak_from_this();
        // The row number is fixed when the cell is built, so the table has to be reloaded after
        // devices_ changes. Otherwise a button could point at a different entry.
        remove->addAction(kit::TouchUpInside, [weak, row](kit::Control&) {
            if (auto s = std::static_pointer_cast<CheckListController>(weak.lock())) s->removeButtonClicked(int(row));
        });
        cell->setAccessoryView(remove);
    }
    return cell;
}

// The buttons are updated before the reload because that step can switch remove mode off, and the
// cells read the flag when they are built.
void CheckListController::trashButtonClicked() {
    if (!cloudHost || !cloudHost->iCloudDevices || cloudHost->iCloudDevices->empty()) return;
    isRemoveMode = !isRemoveMode;
    updateCloudBarButtons();
    reload();
}

// Leaves remove mode and clears the refresh mark before opening the upload list. That list sets
// the mark again through cloudView once an upload has succeeded.
void CheckListController::addButtonClicked() {
    isRemoveMode = false;
    bRefreshCloudDevice = false;
    updateCloudBarButtons();
    reload();
    auto upload = kit::make<CheckListController>();
    upload->dataKind = 34;
    upload->cloudHost = cloudHost;
    upload->addressBook = addressBook;
    upload->cloudView = std::static_pointer_cast<CheckListController>(shared_from_this());
    upload->setTitle(kit::localized("iCloud"));
    if (auto* nav = navigationController())
        nav->pushViewController(upload, true);
    else
        vm_log("CheckListController: no navigation for the upload list");
}

// Uploads the chosen row; a lastIndex of -1 means nothing is chosen and the tap is ignored. This
// list is registered with the host before the write starts.
void CheckListController::syncButtonClicked() {
    if (!cloudHost || lastIndex < 0 || size_t(lastIndex) >= devices_.size()) return;
    cloudHost->cloudManagerView = std::static_pointer_cast<CheckListController>(shared_from_this());
    cloudHost->writeDeviceToiCloud(devices_[size_t(lastIndex)]);
}

// Asks before deleting, and does nothing while another alert is up or remove mode is off. The
// handler captures the entry, not the row, so a reload while the question is open can't change
// what gets deleted.
void CheckListController::removeButtonClicked(int row) {
    if (!cloudHost || row < 0 || size_t(row) >= devices_.size() || isAlertShow || !isRemoveMode) return;
    const std::shared_ptr<AddrItem> entry = devices_[size_t(row)];
    auto alert = kit::make<kit::AlertController>("", deleteQuestion(entry->name()));
    std::weak_ptr<ViewController> weak = weak_from_this();
    alert->addAction(kit::AlertAction::create(cloudHost->strYes.empty() ? kit::localized("Yes") : cloudHost->strYes,
                                              kit::AlertAction::Style::Default, [weak, entry](kit::AlertAction&) {
                                                  auto s = std::static_pointer_cast<CheckListController>(weak.lock());
                                                  if (!s) return;
                                                  // Keeps the alert alive until this handler returns,
                                                  // since msgAlert no longer holds it and the running
                                                  // handler belongs to one of its actions.
                                                  const auto keep = s->settleAlert();
                                                  s->confirmRemove(entry);
                                              }));
    alert->addAction(kit::AlertAction::create(cloudHost->strNo.empty() ? kit::localized("No") : cloudHost->strNo,
                                              kit::AlertAction::Style::Cancel, [weak](kit::AlertAction&) {
                                                  if (auto s = std::static_pointer_cast<CheckListController>(weak.lock()))
                                                      s->settleAlert();
                                              }));
    msgAlert = alert;
    isAlertShow = true;
    if (isViewLoaded() && view()->window()) present(alert, true);
}

// Clears both alert fields together and hands the alert to the caller, who decides how long it
// lives.
std::shared_ptr<kit::AlertController> CheckListController::settleAlert() {
    isAlertShow = false;
    return std::exchange(msgAlert, nullptr);
}

// The store is checked again because the entry may have left it while the question was open.
void CheckListController::confirmRemove(const std::shared_ptr<AddrItem>& entry) {
    cloudHost->cloudManagerView = std::static_pointer_cast<CheckListController>(shared_from_this());
    if (cloudHost->checkDeviceInCloud(entry->uuid()) >= 0) cloudHost->removeDeviceFromiCloud(entry);
}

// Replaces an open alert with the result. The lists change only when the user confirms a success;
// after a failure the rows and the choice stay, so the same entry can be tried again.
void CheckListController::showiCloudSyncResult(bool ok) {
    if (cloudHost) cloudHost->services().activity->hideActivityView();
    closeAlertView();
    auto alert = kit::make<kit::AlertController>(
        "", kit::localized(ok ? "Sync With iCloud OK!" : "Sync With iCloud failed!"));
    std::weak_ptr<ViewController> weak = weak_from_this();
    alert->addAction(kit::AlertAction::create(kit::localized("OK"), kit::AlertAction::Style::Default,
                                              [weak, ok](kit::AlertAction&) {
                                                  auto s = std::static_pointer_cast<CheckListController>(weak.lock());
                                                  if (!s) return;
                                                  const auto keep = s->settleAlert();
                                                  if (ok) s->handleSynciCloudOK();
                                              }));
    msgAlert = alert;
    isAlertShow = true;
    if (isViewLoaded() && view()->window()) present(alert, true);
}

// After an upload, the entry is erased from both lists at the same index: with A, B, C and
// lastIndex 1, both keep A and C. The other kind is rebuilt from the host's records instead.
void CheckListController::handleSynciCloudOK() {
    if (dataKind == 34) {
        if (lastIndex >= 0 && size_t(lastIndex) < devices_.size()) {
            devices_.erase(devices_.begin() + lastIndex);
            listData.erase(listData.begin() + lastIndex);
        }
        // The old index would now name the following entry, so a second tap on the sync button
        // must find no choice.
        lastIndex = -1;
        updateCloudBarButtons();
        // The cloud list is only marked here, not reloaded; it may already be gone, hence the
        // lock.
        if (auto cloud = cloudView.lock()) cloud->bRefreshCloudDevice = true;
    } else {
        devices_.clear();
        listData.clear();
        loadCloudEntries();
    }
    reload();
}

// Both lists are emptied first because loading appends. Loading also refreshes the bar buttons, so
// only the table remains to be redrawn.
void CheckListController::reloadCloudDevices() {
    devices_.clear();
    listData.clear();
    loadCloudEntries();
    reload();
}
