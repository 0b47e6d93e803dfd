// The settings form and the LAN search screen: opening it, and taking over the device chosen.
#include <strings.h>

#include <cstring>

#include "app/AddrItem.h"
#include "app/SearchDeviceRecord.h"
#include "compat/Log.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"
#include "ui/settings/DetailTableViewController.h"

namespace {
// Reads at most size characters, so a field filled to its end without a terminating zero is not
// overrun. A char[4] holding "abcd" gives all four letters.
std::string text(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }
template <size_t N> std::string text(const char (&field)[N]) { return text(field, N); }
}  // namespace

void DetailTableViewController::OpenSearchView() {
    // A field still being edited is stored first, before the item's user name and password are
    // read.
    if (editTag > 0) storeFieldText(editTag, fieldValue(editTag));
    const std::string user = currentItem ? currentItem->userName() : std::string();
    const std::string pwd = currentItem ? currentItem->password() : std::string();
    // An existing device's login is kept for the search only if both parts are 1 to 16 characters
    // long. Otherwise both are cleared, which makes getUsrPwd return 0.
    if (!isNewItem && !user.empty() && user.size() <= 16 && !pwd.empty() && pwd.size() <= 16) {
        editUser = user;
        editPwd = pwd;
    } else {
        editUser.clear();
        editPwd.clear();
    }
    auto self = std::static_pointer_cast<DetailTableViewController>(shared_from_this());
    auto screen = host_->makeSearchView(self);
    // Without a search screen the view state stays unchanged and nothing is pushed.
    if (!screen) {
        vm_log_warning("DetailTableViewController: no LAN search screen");
        return;
    }
    iViewState_ = 3;
    if (auto* nav = navigationController()) nav->pushViewController(screen, true);
}

int DetailTableViewController::getUsrPwd(const std::string& mac, std::string& user, std::string& pwd) const {
    if (!currentItem) return 0;
    const std::string own = currentItem->macAddress();
    // A known MAC address must match, ignoring case; an item without one accepts any device. On a
    // refusal user and pwd are left untouched.
    if ((!own.empty() && strcasecmp(own.c_str(), mac.c_str()) != 0) || editUser.empty() || editPwd.empty()) return 0;
    user = editUser.substr(0, 31);
    pwd = editPwd.substr(0, 31);
    return 1;
}

int DetailTableViewController::copySearchData(const SearchDeviceRecord& record, bool isStatic, const char* ddns,
                                              int port, const char* name) {
    if (!currentItem) return 0;
    const std::string type = text(record.networkType);
    const bool byName = type == "PPPOE" || type == "DHCP" || (type == "STATIC" && isStatic);
    std::string address = text(record.ip);
    if (byName && ddns && *ddns) {
        // The length is tested before the first setter, so a rejected name leaves the item
        // unchanged.
        if (std::strlen(ddns) > 63) {
            showAlert(kit::localized("Invalid data!"));
            return 0;
        }
        address = ddns;
    }
    currentItem->setIpAddress(address);
    // The given port counts only for the name-based network types and from 1 up. With DHCP, 8080
    // is used as it is, while 0 falls back to the record's port.
    currentItem->setPort(std::to_string(port >= 1 && byName ? port : record.port));
    // An empty login field in the record keeps what the item already has.
    if (record.user[0]) currentItem->setUserName(text(record.user));
    if (record.password[0]) currentItem->setPassword(text(record.password));
    currentItem->setMacAddress(text(record.mac));
    if (name && *name) currentItem->setName(name);
    reloadTable();
    return 1;
}

// Null pointers become empty texts and a missing port becomes 80. Unlike copySearchData, this
// always clears the stored login.
void DetailTableViewController::copySearchDataForKorvelLite(const char* address, const char* port, const char* mac) {
    if (!currentItem) return;
    currentItem->setIpAddress(address ? address : "");
    currentItem->setPort(port && *port ? port : "80");
    currentItem->setMacAddress(mac ? mac : "");
    currentItem->setUserName("");
    currentItem->setPassword("");
    reloadTable();
}
