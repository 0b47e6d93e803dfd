// Sharing a cloud entry with the account's buddies: the Share switch asks the account service
// (action 7) and follows its answer; the buddy page (a web page of the account service) opens
// from the Details button, or when sharing was turned on for an entry without buddies, and may
// turn the switch itself.
#include "app/AddrItem.h"
#include "compat/Log.h"
#include "kit/Inputs.h"
#include "kit/NavigationController.h"
#include "ui/settings/DetailTableViewController.h"

namespace {

constexpr int kBusySync = 2;
constexpr int kBuddyPageState = 4;

}  // namespace

void DetailTableViewController::shareSwitched(bool on) {
    endEditing();
    auto self = std::static_pointer_cast<DetailTableViewController>(shared_from_this());
    if (host_->cloudSyncProcess() && !bShareWaitCloudSync) {
        // An exchange with the account runs: the share goes on when it has ended.
        host_->showActivityView(kBusySync);
        bShareWaitCloudSync = true;
        shareWanted_ = on;
        host_->waitLastSyncEnd(self);
        return;
    }
    bShareWaitCloudSync = false;
    std::shared_ptr<AddrItem> stored = host_->curProcessItem();
    if (stored && host_->isCloudAvailable() && !host_->cloudSyncProcess() && host_->cloudLinked()) {
        host_->doCloudBuddyAction(stored, on ? 1 : 0, self);
        return;
    }
    // Nothing was asked: the switch shows the stored state again.
    vm_log_warning("DetailTableViewController: the share cannot change now (no linked account or no network)");
    reloadTable();
}

void DetailTableViewController::handleShareSwitch() {
    std::shared_ptr<AddrItem> stored = host_->curProcessItem();
    if (!stored || host_->cloudRetValue() != 0) {
        reloadTable();  // the switch shows the stored state again
        return;
    }
    const bool on = host_->cloudActionValue() == 1;
    stored->isShareOn = on ? 1 : 0;
    host_->updateItemStatusDB(stored);
    reloadTable();
    if (stored->shareNumber == 0 && on) OpenBuddyView(true);
}

void DetailTableViewController::OpenBuddyView(bool addBuddy) {
    std::shared_ptr<AddrItem> stored = host_->curProcessItem();
    auto page = std::dynamic_pointer_cast<cloud::BrowserViewController>(host_->makeWebPage(
        cloud::BrowserViewController::kShareDevice));
    auto* nav = navigationController();
    if (!stored || !page || !nav) {
        vm_log_warning("DetailTableViewController: no buddy page here");
        return;
    }
    iViewState_ = kBuddyPageState;
    page->viewType = cloud::BrowserViewController::kShareDevice;
    page->myAddrItem = stored;
    page->detailController = std::static_pointer_cast<DetailTableViewController>(shared_from_this());
    page->initStatus();
    page->bCloudAddBuddy = addBuddy;
    nav->pushViewController(page, true);
}

void DetailTableViewController::refreshShareStatus(int on) {
    std::shared_ptr<AddrItem> stored = host_->curProcessItem();
    if (!stored || stored->deviceKind != 1) return;
    const uint8_t value = on ? 1 : 0;
    if (stored->isShareOn == value) return;
    stored->isShareOn = value;
    host_->updateItemStatusDB(stored);
    reloadTable();
}
