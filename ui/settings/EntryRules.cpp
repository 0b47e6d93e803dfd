/*
 * Holds the settings form's decisions apart from its screens: which rows an entry, folder or multi
 * view shows, which typed text is accepted, and how values turn into labels, QR text or script.
 * Typing is filtered per change by accountChangeAllowed and cloudNameChangeAllowed, while
 * checkEntry judges the finished fields and returns a CheckResult whose alertText gives the words
 * to show. optionalRows numbers the device-dependent rows and entryLayout turns those numbers into
 * a section. The functions keep no state of their own, but checkEntry edits the fields it is given
 * and appendChannelCopies adds to its target.
 */
#include "ui/settings/EntryRules.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

#include "app/AddrItem.h"
#include "app/MultiItem.h"
#include "cloud/WebBridgeRequests.h"
#include "compat/helpers.h"
#include "device/CGIParseUtil.h"
#include "kit/Localized.h"

namespace settings {

namespace {

constexpr uint16_t kLiteServerID = 0xFFFD;
constexpr uint16_t kServerID16CH = 0xFFFE;
constexpr uint16_t kServerIDNVR = 98;

// Characters as the user counts them: UTF-8 sequences, not bytes.
size_t characters(std::string_view text) {
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so "é" (C3 A9) counts as
    // one character.
    return size_t(std::count_if(text.begin(), text.end(), [](char c) { return (uint8_t(c) & 0xC0) != 0x80; }));
}

bool lengthIn(std::string_view text, size_t low, size_t high) {
    const size_t n = characters(text);
    return n >= low && n <= high;
}

// The key stays untranslated here; alertText localizes it only when the message is shown.
CheckResult failed(std::string key) {
    CheckResult r;
    r.valid = false;
    r.fieldKey = std::move(key);
    return r;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    // The casts matter: tolower is undefined for a negative char, which bytes above 0x7F can be.
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(uint8_t(text[i])) != std::tolower(uint8_t(prefix[i]))) return false;
    return true;
}

bool in(uint16_t id, std::initializer_list<uint16_t> ids) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

}  // namespace

// The two patterns of the address check, by hand: a dotted IPv4 address
// "^((25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.){3}(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)$" and a
// host name "^[a-zA-Z0-9_-]+([\.][a-zA-Z0-9_-]+)+$".
bool validateIPString(std::string_view text) {
    const std::vector<std::string> labels = [&] {
        // Starting with one empty label means n dots give n + 1 labels. A leading, trailing or
        // doubled dot therefore leaves an empty label, which both tests below refuse.
        std::vector<std::string> parts(1);
        for (char c : text) {
            if (c == '.')
                parts.emplace_back();
            else
                parts.back().push_back(c);
        }
        return parts;
    }();
    const bool ipv4 = labels.size() == 4 && std::all_of(labels.begin(), labels.end(), [](const std::string& l) {
        // The length and digit tests must come before stoi, which throws on text without a number
        // or on one too large for int.
        return !l.empty() && l.size() <= 3 && std::all_of(l.begin(), l.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
               std::stoi(l) <= 255;
    });
    // At least one dot is required, so "camera" fails and "camera.local" passes; "camera.local:80"
    // fails because a colon is not a label character.
    const bool host = labels.size() >= 2 && std::all_of(labels.begin(), labels.end(), [](const std::string& l) {
        return !l.empty() &&
               std::all_of(l.begin(), l.end(), [](char c) { return std::isalnum(uint8_t(c)) || c == '_' || c == '-'; });
    });
    return ipv4 || host;
}

std::string stripHttpScheme(std::string address) {
    for (std::string_view scheme : {"http://", "https://"})
        if (startsWithNoCase(address, scheme)) address.erase(0, scheme.size());
    return address;
}

std::string removeSpaces(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != ' ') out.push_back(c);
    return out;
}

bool portTextValid(std::string_view port) {
    return !port.empty() && port.size() <= 7 &&
           std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A complete message wins over a field key, and the general text is the fallback when neither is
// set.
std::string CheckResult::alertText() const {
    if (!message.empty()) return message;
    if (!fieldKey.empty()) return invalidFieldMessage(fieldKey);
    return kit::localized("Invalid data!");
}

// The first failing check decides which field the alert names, so the order of the lines is
// visible to the user. Kinds other than 0 and 3 have only their name checked. For kind 0 the
// scheme is removed from `f` itself, and stays removed even when a later check fails.
CheckResult checkEntry(EntryFields& f, const std::vector<std::string>& kind3Addresses) {
    if (f.kind != 0 && f.kind != 3) return checkName(f.name);
    if (f.kind == 0) f.address = stripHttpScheme(f.address);
    if (!lengthIn(f.name, 1, 31)) return failed("Name");
    if (!lengthIn(f.address, 1, 63)) return failed(f.kind == 3 ? "UUID" : "IP Address");
    if (!portTextValid(f.port)) return failed("Port");
    if (!lengthIn(f.userName, 1, 31)) return failed("Username");
    if (!lengthIn(f.password, 1, 31)) return failed("Password");
    // Only kind 0 must look like an IP address or host name; for kind 3 the same field is reported
    // as a UUID and is checked for length and duplicates.
    if (f.kind == 0 && !validateIPString(f.address)) return failed("IP Address");
    // An exact match with any listed address fails, so when an existing entry is edited the caller
    // must leave that entry's own address out of the list.
    if (f.kind == 3 && std::find(kind3Addresses.begin(), kind3Addresses.end(), f.address) != kind3Addresses.end()) {
        CheckResult r;
        r.valid = false;
        r.message = kit::localized("The device already exists in device list!");
        return r;
    }
    return {};
}

CheckResult checkName(std::string_view name) {
    if (!lengthIn(name, 1, 31)) return failed("Name");
    return {};
}

std::string invalidFieldMessage(std::string_view fieldKey) {
    std::string text = kit::localized("The %@ is invalid!");
    const std::string field = "<" + kit::localized(fieldKey) + ">";
    // In English, "Port" gives "The <Port> is invalid!". A translation without the placeholder is
    // returned unchanged.
    if (const size_t at = text.find("%@"); at != std::string::npos) text.replace(at, 2, field);
    return text;
}

bool accountValidChar(char c) {
    static constexpr std::string_view kPunctuation = "~!@#$%^[]?*-+=();:/_\\,.";
    return std::isalnum(uint8_t(c)) || kPunctuation.find(c) != std::string_view::npos;
}

std::string replacedText(const std::string& text, kit::TextRange range, const std::string& replacement) {
    return kit::textReplacing(text, range, replacement);
}

// The length limit applies to the text as it would become, the character rule only to what is
// inserted. Text already holding other characters can thus still be edited, and a deletion passes
// the character rule because its replacement is empty. The newline of the Return key is let
// through first, since accountValidChar would refuse it.
bool accountChangeAllowed(const std::string& text, kit::TextRange range, const std::string& replacement) {
    if (replacement == "\n") return true;
    if (characters(replacedText(text, range, replacement)) > kMaxAccountLength) return false;
    return std::all_of(replacement.begin(), replacement.end(), accountValidChar);
}

bool cloudNameChangeAllowed(const std::string& replacement) { return replacement.find('&') == std::string::npos; }

// A name reported by the device wins over the number. Otherwise the order of the tests matters:
// 0xFFFE and 98 lie above 85 and must be matched before the line that answers "Unknown". Numbers
// that no list claims, such as 7, end as "DVR (4 CH)".
std::string deviceTypeLabel(const std::string& deviceName, uint16_t id) {
    if (!deviceName.empty()) {
        std::string upper = deviceName;
        std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return char(std::toupper(uint8_t(c))); });
        return upper;
    }
    if (id == kLiteServerID) return "KORVEL-ITS";
    if (id >= 1 && id <= 3) return "Video Server";
    if (in(id, {8, 19, 26, 28, 40, 46, 48, 53, 56, 68, 76, 81, 85})) return "DVR (8 CH)";
    if (in(id, {9, 18, 30, 39, 47, 49, 52, 55, 66, 75, 80, kServerID16CH})) return "DVR (16 CH)";
    if (in(id, {22, 23, 32, 33, 35, 58, 59, 60, 62, 63, 64, 65, 69, 71, 72, 73, 74, 77, 79})) return "IP CAMERA(FIX)";
    if (in(id, {24, 25, 67, 82, 83, 84})) return "IP CAMERA(DOME)";
    if (id == kServerIDNVR) return "NVR";
    if (id == 0 || id > 85 || in(id, {4, 5, 6, 10, 11, 12, 13, 14, 15, 17, 54})) return kit::localized("Unknown");
    return "DVR (4 CH)";
}

// `next` is the next free index, so the rows present are numbered without gaps and `count` equals
// their number. Each early return fixes the rows of one device family; a new row has to be added
// to every branch that should show it.
OptionalRows optionalRows(const AddrItem& item) {
    OptionalRows r;
    const uint16_t id = item.webServerID;
    if (id == kLiteServerID) {
        // This is the one family without an audio row, so resolution takes index 0.
        r.resolutionRow = 0;
        r.count = 1;
        return r;
    }
    r.audioRow = 0;
    int next = 1;
    if (item.supportProfile != 0) {
        r.qualityRow = next++;
        r.count = next;
        return r;
    }
    // With supportStreamPath 2 the rows are audio 0, resolution 1, stream path 2 and channel title
    // 3, count 4; with another value resolution drops out and the others move up, count 3.
    if (id == kServerIDNVR) {
        if (item.supportStreamPath == 2) r.resolutionRow = next++;
        r.streamPathRow = next++;
        r.chTitleRow = next++;
        r.count = next;
        return r;
    }
    if (item.bHybridDVR == 0) r.qualityRow = next++;
    // The early return leaves out the login, stream path and title rows, whatever the item's other
    // flags say.
    if (item.isDVRServer == 0 && item.resIndependent == 1 && !item.resList().empty()) {
        r.resolutionRow = next++;
        r.count = next;
        return r;
    }
    if (item.supportIndepLogin != 0 && item.videoSupportCH <= 16) r.indepRow = next++;
    if (item.resolution != 0) r.resolutionRow = next++;
    if (item.supportStreamPath != 0) r.streamPathRow = next++;
    if (item.isDVRServer == 1 && !server_is_jpeg_stream(id) && id > 54) r.chTitleRow = next++;
    r.count = next;
    return r;
}

// Only the untranslated text is put in capitals; a translation is shown as it is.
std::string requiredHeaderText() {
    const std::string text = kit::localized("Required");
    return text == "Required" ? "REQUIRED" : text;
}

PageLayout entryLayout(const AddrItem& item, bool isOpenSearch) {
    const uint8_t kind = item.deviceKind;
    const bool addressed = kind == 0 || kind == 3;
    PageLayout page;

    SectionLayout required;
    required.qrHeader = addressed;
    required.header = addressed ? requiredHeaderText() : kit::localized("Required");
    required.rows = {Row::Title};
    if (addressed) required.rows.insert(required.rows.end(), {Row::Address, Row::Port, Row::Username, Row::Password});
    page.push_back(std::move(required));

    page.push_back({{}, false, {Row::DeviceType}});

    SectionLayout optional{kit::localized("Optional"), false, {}};
    const OptionalRows rows = optionalRows(item);
    // Row::Audio is just a filler here. optionalRows gives every index below `count` to exactly
    // one row, so the loop below overwrites each slot; a row with a negative index is absent and
    // skipped.
    optional.rows.resize(size_t(rows.count), Row::Audio);
    const std::pair<int, Row> assigned[] = {{rows.audioRow, Row::Audio},           {rows.qualityRow, Row::Quality},
                                            {rows.resolutionRow, Row::Resolution}, {rows.indepRow, Row::IndepLogin},
                                            {rows.streamPathRow, Row::StreamPath}, {rows.chTitleRow, Row::ChannelTitle}};
    for (const auto& [at, row] : assigned)
        if (at >= 0) optional.rows[size_t(at)] = row;
    page.push_back(std::move(optional));

    // Kind 0 gets the search button under an empty header. Under "Buddy", kind 1 has both the
    // switch and the details, and the remaining kinds have the details alone.
    if (isOpenSearch) {
        SectionLayout last{kind == 0 ? std::string() : kit::localized("Buddy"), false, {}};
        if (kind == 0)
            last.rows = {Row::LocalSearch};
        else if (kind == 1)
            last.rows = {Row::Share, Row::Details};
        else
            last.rows = {Row::Details};
        page.push_back(std::move(last));
    }
    return page;
}

PageLayout folderLayout() { return {{kit::localized("Required"), false, {Row::Title}}}; }

PageLayout multiViewLayout(size_t channels) {
    PageLayout page;
    page.push_back({kit::localized("Required"), false, {Row::Title, Row::MultiChannelTitle}});
    SectionLayout items{kit::localized("Items"), false, {Row::ItemsHeader}};
    // ItemsHeader takes row 0, so channel n, counted from 0, sits in row n + 1. An empty view
    // still gets one row in place of the channels.
    if (channels == 0)
        items.rows.push_back(Row::Empty);
    else
        items.rows.insert(items.rows.end(), channels, Row::Channel);
    page.push_back(std::move(items));
    return page;
}

// The six values carry no labels and are told apart by position alone; an empty one still keeps
// its line.
std::string qrCodeString(const AddrItem& item) {
    return item.name() + "\n" + item.ipAddress() + "\n" + item.port() + "\n" + item.userName() + "\n" +
           item.password() + "\n" + item.macAddress();
}

// Each channel gets a new object, so changing the channel number or audio flags of a copy leaves
// the source untouched. The atomic members are read one by one because atomics cannot be copied.
// `to` is not cleared first, so a second call would add the channels again.
void appendChannelCopies(const MultiItem& from, MultiItem& to) {
    for (const auto& sub : from.subItems) {
        auto copy = std::make_shared<MultiSubItem>();
        copy->childItem = sub->childItem;
        copy->subCH = sub->subCH.load();
        copy->bAudioOn = sub->bAudioOn.load();
        copy->bCurrentAudio = sub->bCurrentAudio.load();
        to.subItems.push_back(copy);
    }
}

std::string streamPathText(uint8_t streamPath) {
    switch (streamPath) {
    case 0: return kit::localized("Sub Stream");
    case 1: return kit::localized("Live Stream");
    case 2: return kit::localized("Record Stream");
    default: return kit::localized("Unknown");
    }
}

std::string qualityText(uint8_t quality) {
    static constexpr const char* kQualities[] = {"BEST", "HIGH", "NORMAL", "BASIC"};
    // Values 0 to 3 index the table; a higher one gives an empty text, unlike streamPathText,
    // which answers "Unknown".
    return quality < 4 ? kit::localized(kQualities[quality]) : std::string();
}

std::string liteInputStatement(std::string_view name, std::string_view text) {
    std::string replaced(text);
    // This must run before addBackslashes, or the backslashes added for escaping would be turned
    // into '&' as well.
    std::replace(replaced.begin(), replaced.end(), '\\', '&');
    return std::string(name) + "='" + cloud::addBackslashes(replaced) + "';";
}

// The parts are taken by position and their key names are not compared: "a=12&b=34" gives 12 as
// the user and 34 as the password. With fewer than two parts both stay unset; a part without '='
// leaves just its own value unset.
LiteResult parseLiteResult(std::string_view answer) {
    LiteResult result;
    const auto parts = device::splitAll(answer, '&');
    if (parts.size() < 2) return result;
    auto value = [](std::string_view part) -> std::optional<std::string> {
        const auto fields = device::splitAll(part, '=');
        if (fields.size() < 2) return std::nullopt;
        return std::string(fields[1]);
    };
    result.userEncrypt = value(parts[0]);
    result.passwordEncrypt = value(parts[1]);
    return result;
}

std::string liteCipherKey() {
    const char* key = std::getenv("VISTAMOOR_LITE_KEY");
    // An empty variable counts as unset, so the default key is used in both cases.
    return key && *key ? key : kDefaultLiteKey;
}

}  // namespace settings
