// The pure rules of the settings form's entry, folder and multi-view pages: the checks of a
// page before it is accepted, the text-field editing rules, the device type label, which
// Optional rows a device gets and the sections and rows of each page, and the QR text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/TextField.h"

class AddrItem;
class MultiItem;

namespace settings {

// Tags of the text fields.
enum FieldTag : int {
    kTagName = 1000,      // Title (the plate entry's Remarks)
    kTagAddress = 1001,   // IP Address or UUID (License Plate)
    kTagPort = 1002,
    kTagUser = 1003,      // Username (the plate entry's Name)
    kTagPassword = 1004,
};
inline constexpr int kTagGetType = 101;  // the "Get Type" button

inline constexpr size_t kMaxAccountLength = 31;

// validateIPString: a dotted IPv4 address or a host name of two or more labels.
bool validateIPString(std::string_view text);
// "http://" and "https://" removed from the front of an address.
std::string stripHttpScheme(std::string address);
std::string removeSpaces(std::string_view text);
// 1 to 7 characters, all digits (so "70000" passes: the check is the stored one).
bool portTextValid(std::string_view port);

// What the entry page checks.
struct EntryFields {
    int kind = 0;
    std::string name, address, port, userName, password;
};

// The result of a check: valid, or the first failing field's key ("Name", "IP Address",
// "UUID", "Port", "Username", "Password") or a whole message.
struct CheckResult {
    bool valid = true;
    std::string fieldKey;
    std::string message;  // set instead of fieldKey for a refusal of its own
    // The alert text: the message, "The <field> is invalid!" or "Invalid data!".
    std::string alertText() const;
};

// validateEditStatus: for an entry. The address of kind 0 loses its "http://" here (so the
// caller keeps the stripped text). `kind3Addresses` are the UUIDs (addresses) of the other
// entries of kind 3 in the address book, compared exactly.
CheckResult checkEntry(EntryFields& fields, const std::vector<std::string>& kind3Addresses);
// A folder's or multi view's name: 1 to 31 characters, else "Name".
CheckResult checkName(std::string_view name);

// "The %@ is invalid!" with "<field>" localised in its place.
std::string invalidFieldMessage(std::string_view fieldKey);

// AccountValidChar: a letter, a digit or one of "~!@#$%^[]?*-+=();:/_\,.".
bool accountValidChar(char c);
// The text as it would be after replacing `range` with `replacement` (the range clamped).
std::string replacedText(const std::string& text, kit::TextRange range, const std::string& replacement);
// The editing rule of the Username and Password fields: at most 31 characters, every
// inserted character valid (a paste is checked whole), the Return key passes.
bool accountChangeAllowed(const std::string& text, kit::TextRange range, const std::string& replacement);
// The name rule of cloud entries (kinds 1 and 2): no "&".
bool cloudNameChangeAllowed(const std::string& replacement);

// The label of section 1: the device name upper-cased, else by the web-server id (localised).
std::string deviceTypeLabel(const std::string& deviceName, uint16_t webServerID);

// Rows of the Optional section, assigned from the working copy; -1 when absent.
struct OptionalRows {
    int audioRow = -1, qualityRow = -1, resolutionRow = -1, indepRow = -1, streamPathRow = -1, chTitleRow = -1;
    int count = 0;
};
OptionalRows optionalRows(const AddrItem& item);

// The rows of the form's pages, in the order shown.
enum class Row {
    Title, Address, Port, Username, Password,  // section 0 of an entry (fields 1000-1004)
    DeviceType,                                // section 1
    Audio, Quality, Resolution, IndepLogin, StreamPath, ChannelTitle,  // Optional
    LocalSearch, Share, Details,               // section 3
    MultiChannelTitle,                         // multi view, section 0 row 1
    ItemsHeader, Channel, Empty,               // multi view, section 1
};
struct SectionLayout {
    std::string header;  // localised; empty for none
    bool qrHeader = false;  // the "REQUIRED" header with the "My QR code" button
    std::vector<Row> rows;
};
using PageLayout = std::vector<SectionLayout>;

// The entry page of an entry of `kind` (the working copy's).
PageLayout entryLayout(const AddrItem& item, bool isOpenSearch);
PageLayout folderLayout();
// The multi-view page with `channels` channels.
PageLayout multiViewLayout(size_t channels);
// The grey header of section 0 of kinds 0 and 3.
std::string requiredHeaderText();

// qrCodeString: name, address, port, user name, password and MAC address, one a line.
std::string qrCodeString(const AddrItem& item);

// The channels of `from` copied into `to` (new records: device, channel, audio flags), after
// what `to` held.
void appendChannelCopies(const MultiItem& from, MultiItem& to);

// The stream type and quality texts of the Optional rows.
std::string streamPathText(uint8_t streamPath);
std::string qualityText(uint8_t quality);

// --- What the form exchanges with the lite encryption page.
// The page's input statement "name='text';": every "\" of the text becomes "&" (the page's
// rule), then the remaining quotes and control characters are escaped for the literal.
std::string liteInputStatement(std::string_view name, std::string_view text);
// The page's answer to "VistamoorGetLiteIPCAMDES()": "name=value&name=value". Each value is
// the second "="-field of its "&"-component; absent when the component has none.
struct LiteResult {
    std::optional<std::string> userEncrypt, passwordEncrypt;
};
LiteResult parseLiteResult(std::string_view answer);
// The key of the page's placeholder cipher: $VISTAMOOR_LITE_KEY when set and not empty, else
// kDefaultLiteKey. A setting, not a secret: the lite cameras' own cipher is not known.
inline constexpr const char* kDefaultLiteKey = "vistamoor-lite";
std::string liteCipherKey();

}  // namespace settings
