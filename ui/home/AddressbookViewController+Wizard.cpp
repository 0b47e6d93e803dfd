// The set-up wizard's result: the page hands over the record of the device to add; the home
// screen makes the entry from it and opens the editor (did-action 15).
#include <cstring>

#include "app/FileUtilities.h"
#include "app/NewItemNames.h"
#include "app/VistamoorAppDelegate.h"
#include "cloud/BrowserViewController.h"
#include "compat/Log.h"
#include "kit/Application.h"
#include "kit/NavigationController.h"
#include "ui/home/AddressbookViewController.h"

namespace {

// A fixed text field of the record, up to its first NUL (a full field has none).
std::string fieldText(const char* field, size_t width) { return std::string(field, strnlen(field, width)); }

}  // namespace

void AddressbookViewController::setPSearchInfo(const SearchDeviceRecord& record) {
    pSearchInfo = std::make_unique<SearchDeviceRecord>(record);
    // The wizard's copy may point to a text of its own; the home screen never reads it.
    pSearchInfo->text = nullptr;
}

void AddressbookViewController::addWizardNew() {
    // The record is consumed whatever becomes of it.
    const std::unique_ptr<SearchDeviceRecord> info = std::move(pSearchInfo);
    if (!info) return;
    auto entry = std::make_shared<AddrItem>();
    entry->setName(app::kNewItemName);
    // The wizard's use-host-name flag travels in the record's command word (bytes 544-547).
    entry->setIpAddress(info->command != 0 ? fieldText(info->ddns, sizeof info->ddns)
                                           : fieldText(info->ip, sizeof info->ip));
    entry->setPort(std::to_string(info->port));
    entry->setUserName(fieldText(info->user, sizeof info->user));
    entry->setPassword(fieldText(info->password, sizeof info->password));
    entry->setMacAddress(fieldText(info->mac, sizeof info->mac));
    entry->setUuid(GetUUID());
    const auto& entries = list();
    entry->sortIndex = entries.empty() ? 1 : entries.back()->sortIndex + 1;
    curProcessItem = entry;
    setIViewState(home::kStateEditorNew);
    bNeedReloadTable = false;
    bReturnRoot = false;
    openEditor();
}

void AddressbookViewController::locationManagerDidChangeAuthorization(kit::LocationAuthorization status) {
    delegate_.isRequestLocationAccess = false;
    if (status != kit::LocationAuthorization::AuthorizedWhenInUse) return;
    const auto& network = delegate_.services().network;
    if (network && !network->networkSSID()) network->updateNetworkSSID();
    if (!isPad() && iViewState() == home::kStateWizardPage)
        if (auto page = webPage_.lock(); page && navigationController() && navigationController()->topViewController() == page.get())
            page->setWebWiFiSSID();
}

void AddressbookViewController::resetAppBadgeNumber() {
    if (auto* application = kit::Application::shared()) application->setApplicationIconBadgeNumber(0);
}
