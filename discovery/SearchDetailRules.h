// The rules of a found device's network settings screen (SearchDetailViewController) as plain
// functions: which sections and rows the table has, what a field may take while typing, what
// Apply checks and sends, and how the device's replies read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/SearchDeviceRecord.h"
#include "discovery/SearchDetailReplies.h"
#include "kit/TextField.h"

namespace discovery {

// A record's fixed text field as text (it may fill the field without a terminator).
std::string fieldText(const char* field, size_t size);
template <size_t N> std::string fieldText(const char (&field)[N]) { return fieldText(field, N); }

// Address types (networkType of the screen).
enum : int { kTypeStatic = 0, kTypePPPoE = 1, kTypeDHCP = 2 };

// Field tags: each names the text member a field edits.
enum : int {
    kTagIPAddress = 2000,
    kTagNetmask = 2001,
    kTagGateway = 2002,
    kTagPPPoEUser = 2003,
    kTagPPPoEPassword = 2004,
    kTagPort = 2005,
    kTagDNS = 2006,
    kTagApplyUser = 2009,
    kTagApplyPassword = 2010,
};

// The type a device's reported network type selects, and whether the type can be changed
// (bNewMode: the device reported one of "STATIC", "PPPOE", "PPPoE", "DHCP").
struct DetailMode {
    int networkType = kTypeStatic;
    bool bNewMode = false;
};
DetailMode detailModeOf(std::string_view networkType);

// The sections of the table, in order.
enum class DetailSection { WifiSetup, AddressType, Addresses, PortAndDNS, Account, Identity, Status, Apply, None };

// The layout number L: 7 for a wireless device (its flag, or type id 35), else 6.
int detailLayoutNumber(const SearchDeviceRecord& device);
int detailSectionCount(int layout, bool newMode);
DetailSection detailSectionAt(int section, int layout, bool newMode);
int detailRowCount(DetailSection section, int networkType, bool newMode);

// The longest account a device takes: 15 characters, 31 for a device with its cloud account.
size_t accountLimit(bool cloud);

// The editing rule of a field: the PPPoE fields take at most 31 characters and the account
// fields the account limit, and what is inserted must begin with a character of the
// account-character test; a line feed always passes. Other fields take anything.
bool detailChangeAllowed(int tag, bool cloud, const std::string& text, kit::TextRange range,
                         const std::string& replacement);

// What Apply reads: the screen's field texts and the device's facts.
struct DetailInput {
    int networkType = kTypeStatic;
    bool bNewMode = false;
    bool cloud = false;
    bool framed = false;
    int typeId = 0;
    int option = 0;
    std::string mac;
    std::string staticIP, networkMask, gateWay, webPort, dns;
    std::string pppoeUserName, pppoePassword;
    std::string applyUserName, applyPassword;
};

// How a checked change goes out: the engine operation and the screen's worker action.
struct DetailSend {
    int operation = 0;  // 226 framed command 2, 26 or 2 legacy
    int action = 0;     // 4 framed change, 0 legacy change
};

// Checks the input and fills `apply` (cleared first) as the change is sent; none when a rule
// is broken ("Invalid data!").
std::optional<DetailSend> buildApplyRecord(const DetailInput& input, SearchDeviceRecord& apply);

// The applied values written back into the found device's record after a successful change:
// account, port and DNS server always, the addresses for a static change.
void writeAppliedValues(SearchDeviceRecord& device, const SearchDeviceRecord& apply, bool isStatic);

}  // namespace discovery
