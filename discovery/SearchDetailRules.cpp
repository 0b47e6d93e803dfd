/*
 * Holds the decisions of the network settings screen as plain functions: which sections and rows
 * it shows, what may be typed, and what is sent. The network type and the layout number choose the
 * table's shape. On Apply, buildApplyRecord checks the input and fills a record along with the
 * operation to send it by; writeAppliedValues then copies such a record's values into the device's
 * own.
 */
#include "discovery/SearchDetailRules.h"

#include <cstring>

#include "app/FileUtilities.h"
#include "discovery/SearchProtocol.h"

namespace discovery {

namespace {


bool holds(const std::string& value, size_t most) { return !value.empty() && value.size() <= most; }

// A decimal port of 1 to 65535, digits only.
std::optional<int> portNumber(const std::string& value) {
    // At most five digits keep the sum at 99999 or below, so it cannot overflow before the range
    // check. Leading zeros pass: "00080" is 80.
    if (value.empty() || value.size() > 5) return std::nullopt;
    int port = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535) return std::nullopt;
    return port;
}


}  // namespace

std::string fieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

DetailMode detailModeOf(std::string_view networkType) {
    if (networkType == "STATIC") return {kTypeStatic, true};
    if (networkType == "PPPOE" || networkType == "PPPoE") return {kTypePPPoE, true};
    if (networkType == "DHCP") return {kTypeDHCP, true};
    // An unknown type is shown as static, and the false tells it from a real "STATIC".
    return {kTypeStatic, false};
}

int detailLayoutNumber(const SearchDeviceRecord& device) { return device.wireless || device.typeId == 35 ? 7 : 6; }

int detailSectionCount(int layout, bool newMode) { return newMode ? layout + 1 : layout; }

DetailSection detailSectionAt(int section, int layout, bool newMode) {
    if (section < 0 || section >= detailSectionCount(layout, newMode)) return DetailSection::None;
    // Counting from the layout number lets both layouts share one table. Section 0 is WifiSetup in
    // layout 7 (0 - 7 = -7) and AddressType in layout 6 (-6). New mode has one more section, so
    // Status takes -1 and Apply moves to 0.
    switch (section - layout) {
    case -7: return DetailSection::WifiSetup;
    case -6: return DetailSection::AddressType;
    case -5: return DetailSection::Addresses;
    case -4: return DetailSection::PortAndDNS;
    case -3: return DetailSection::Account;
    case -2: return DetailSection::Identity;
    case -1: return newMode ? DetailSection::Status : DetailSection::Apply;
    case 0: return DetailSection::Apply;
    default: return DetailSection::None;
    }
}

int detailRowCount(DetailSection section, int networkType, bool newMode) {
    switch (section) {
    case DetailSection::WifiSetup:
    case DetailSection::AddressType:
    case DetailSection::Status:
    case DetailSection::Apply: return 1;
    case DetailSection::Addresses:
        return networkType == kTypeStatic ? 3 : networkType == kTypePPPoE ? 2 : 0;
    case DetailSection::PortAndDNS:
    case DetailSection::Account: return 2;
    case DetailSection::Identity: return newMode ? 2 : 1;
    case DetailSection::None: return 0;
    }
    return 0;
}

size_t accountLimit(bool cloud) { return cloud ? 31 : 15; }

bool detailChangeAllowed(int tag, bool cloud, const std::string& current, kit::TextRange range,
                         const std::string& replacement) {
    size_t limit = 0;
    if (tag == kTagPPPoEUser || tag == kTagPPPoEPassword) limit = 31;
    else if (tag == kTagApplyUser || tag == kTagApplyPassword) limit = accountLimit(cloud);
    else return true;
    // Return and deletions pass before the character and length checks, so a text already over the
    // limit can still be shortened.
    if (replacement == "\n") return true;
    if (replacement.empty()) return true;
    if (!AccountValidChar(static_cast<unsigned char>(replacement[0]))) return false;
    // The length is that of the text after the edit: with a limit of 15, replacing 2 of 15
    // characters by 3 would give 16 and is refused.
    return kit::textReplacing(current, range, replacement).size() <= limit;
}

// Checks run while the record is being filled, so when none is returned `apply` may be partly
// filled and must not be sent.
std::optional<DetailSend> buildApplyRecord(const DetailInput& in, SearchDeviceRecord& apply) {
    freeRecordText(apply);
    clearRecord(apply);
    const size_t account = accountLimit(in.cloud);
    if (!holds(in.applyUserName, account) || !holds(in.applyPassword, account)) return std::nullopt;
    copyField(apply.user, in.applyUserName);
    copyField(apply.password, in.applyPassword);

    // Outside new mode the chosen type is ignored and the static addresses are required.
    const int type = in.bNewMode ? in.networkType : kTypeStatic;
    if (type == kTypePPPoE) {
        copyField(apply.networkType, "PPPOE");
        const std::string& user = in.pppoeUserName;
        const std::string& pwd = in.pppoePassword;
        const bool both = holds(user, 31) && holds(pwd, 31);
        if (in.cloud) {
            if (!both) return std::nullopt;
            copyField(apply.ddns, "PPPoE_UserName=" + user + "&PPPoE_Password=" + pwd);
        } else {
            // A legacy device whose option word has bit 0 takes an empty account as well.
            const bool emptyAllowed = !in.framed && (in.option & 1) && user.empty() && pwd.empty();
            if (!both && !emptyAllowed) return std::nullopt;
            // The account travels inside ddns, the user name at byte 64 and the password at 96.
            // Each part has 32 bytes, enough for 31 characters and a terminator.
            copyField(apply.ddns + 64, 32, user);
            copyField(apply.ddns + 96, 32, pwd);
        }
    } else if (type == kTypeDHCP) {
        copyField(apply.networkType, "DHCP");
    } else {
        copyField(apply.networkType, "STATIC");
        if (!holds(in.staticIP, 31) || !holds(in.networkMask, 31) || !holds(in.gateWay, 31)) return std::nullopt;
        copyField(apply.ip, in.staticIP);
        copyField(apply.netmask, in.networkMask);
        copyField(apply.gateway, in.gateWay);
    }

    copyField(apply.mac, in.mac);
    // Port and DNS are required for every network type, DHCP included.
    const std::optional<int> port = portNumber(in.webPort);
    if (!port || !holds(in.dns, 31)) return std::nullopt;
    apply.port = *port;
    copyField(apply.dns, in.dns);

    if (in.cloud) {
        apply.command = 2;
        return DetailSend{226, 4};
    }
    // The type number reaches the device with operation 26, whose request takes its result byte
    // from command; operation 2 does not send it.
    apply.command = in.typeId;
    return DetailSend{in.bNewMode ? 26 : 2, 0};
}

void writeAppliedValues(SearchDeviceRecord& device, const SearchDeviceRecord& apply, bool isStatic) {
    copyField(device.user, fieldText(apply.user));
    copyField(device.password, fieldText(apply.password));
    device.port = apply.port;
    copyField(device.dns, fieldText(apply.dns));
    // For DHCP and PPPoE buildApplyRecord leaves the addresses empty, and copying them would blank
    // the ones the device record holds.
    if (!isStatic) return;
    copyField(device.ip, fieldText(apply.ip));
    copyField(device.netmask, fieldText(apply.netmask));
    copyField(device.gateway, fieldText(apply.gateway));
}

}  // namespace discovery
