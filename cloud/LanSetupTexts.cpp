/*
 * Translates between the records of found devices and the text a set-up page exchanges. Going out,
 * a record or reply is cut to size, escaped and wrapped in a script call, most of them through
 * lanSettingScript. Coming in, parseSearchDeviceSetting splits a page's command at "&" and reads
 * the fields by position. The two directions share one layout: field n of searchDeviceLine comes
 * back as part n+1, because the command number goes in front. Adding or moving a field therefore
 * means changing both functions.
 */
#include "cloud/LanSetupTexts.h"

#include <cstring>

#include "cloud/WebBridgeRequests.h"
#include "device/CGIParseUtil.h"
#include "discovery/SearchDeviceController.h"
#include "discovery/SearchProtocol.h"

namespace cloud {

namespace {

using device::containsNoCase;
using device::equalsNoCase;

// A fixed record field as text: up to its terminator, or its whole size when a damaged record
// has none.
template <size_t N> std::string_view lanField(const char (&field)[N]) { return {field, strnlen(field, N)}; }

// At most `limit` bytes of `text`, stepping back over a UTF-8 character the cut would split.
std::string_view lanCut(std::string_view text, size_t limit) {
    if (text.size() <= limit) return text;
    // text[n] is the first byte dropped; if it is a continuation byte, the cut falls inside a
    // character. Three steps are enough because a UTF-8 character has at most three continuation
    // bytes, and the bound also limits the walk over malformed text. With limit 4, "abc€" (six
    // bytes) steps back once to the lead byte and gives "abc".
    size_t n = limit;
    for (int k = 0; k < 3 && n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80; ++k) --n;
    return text.substr(0, n);
}

// A request value into a record field, cut to fit like lanCut.
template <size_t N> void lanPut(char (&field)[N], std::string_view value) { copyField(field, lanCut(value, N - 1)); }

size_t lanFindNoCase(std::string_view text, std::string_view key) {
    if (key.size() > text.size()) return std::string_view::npos;
    for (size_t i = 0; i + key.size() <= text.size(); ++i)
        if (equalsNoCase(text.substr(i, key.size()), key)) return i;
    return std::string_view::npos;
}

// The text after the first "=" of a field; empty without one.
std::string_view lanValueAfterEquals(std::string_view field) {
    // Cuts at the first "=" only, so "K=a=b" gives "a=b".
    const size_t at = field.find('=');
    return at == std::string_view::npos ? std::string_view{} : field.substr(at + 1);
}

bool lanReportsNetworkType(std::string_view type) {
    return type == "STATIC" || type == "PPPOE" || type == "PPPoE" || type == "DHCP";
}

// The fields go into a single-quoted literal as they are, so callers must escape any value from a
// device or page first; the TABs between fields are added after that.
std::string lanSettingScript(int command, std::string_view fields) {
    return "VistamoorSetSearchDeviceSettingResult('" + std::to_string(command) + "\t" + std::string(fields) + "');";
}

// The "ResultCode" and "Reason" values of a reply (the last item naming each), or the failure.
std::string lanReasonScript(int command, std::string_view text) {
    // Both items must be present: "ResultCode=0&Reason=OK" answers "0 TAB OK" after the command,
    // while either one alone gives the failure answer. The views point into `text`, which must
    // stay alive until the script is built.
    std::optional<std::string_view> reason, code;
    for (std::string_view item : device::splitAll(text, '&')) {
        if (containsNoCase(item, "Reason"))
            reason = item;
        else if (containsNoCase(item, "ResultCode"))
            code = item;
    }
    if (!reason || !code) return settingFailureScript(command);
    auto value = [](std::string_view item) {
        const auto parts = device::splitAll(item, '=');
        // An item without "=" has a single part and reads as an empty value.
        return parts.size() > 1 ? parts[1] : std::string_view{};
    };
    return lanSettingScript(command, addBackslashes(value(*code)) + "\t" + addBackslashes(value(*reason)));
}

// The PPPoE account in a command-10 reply, or the plain success answer without one.
std::string lanPPPoEScript(int command, std::string_view body) {
    if (body.empty() || !containsNoCase(body, "PPPOE_Username")) return lanSettingScript(command, "0\t");
    std::string_view user, password;
    for (std::string_view item : device::splitAll(body, '&')) {
        const auto parts = device::splitAll(item, '=');
        const std::string_view value = parts.size() > 1 ? lanCut(parts[1], 63) : std::string_view{};
        if (containsNoCase(parts[0], "PPPOE_Username")) user = value;
        if (containsNoCase(parts[0], "PPPOE_Password")) password = value;
    }
    // Both fields are written even when empty, so the password keeps its position when the reply
    // names only a user.
    return lanSettingScript(command, "0\t" + addBackslashes(user) + "\t" + addBackslashes(password) + "\t");
}

}  // namespace

std::string searchDeviceLine(const SearchDeviceRecord& r, std::optional<uint8_t> wifiDevice) {
    const std::string_view networkType = lanField(r.networkType);
    const bool emptyPPPoE = lanReportsNetworkType(networkType) && (r.option & 1);
    // A framed record carries its own name; for the others the name is looked up by type id.
    const std::string name = r.framed ? std::string(lanField(r.deviceType))
                                      : SearchDeviceController::deviceNameFromSearchID(r.typeId);
    // A given `wifiDevice` replaces the record's flag altogether: 2 yields "0" even if the record
    // says wireless.
    const bool wireless = wifiDevice ? *wifiDevice == 1 : r.wireless != 0;
    // The array holds views only, so computed texts need an owner that outlives it. That is why
    // `name` is a local string, and why the port and type id are left blank here and put in while
    // joining.
    const std::string_view fields[18] = {
        r.framed ? "C" : "N",
        lanField(r.ip),
        "",  // the port, below
        "",  // the type id, below
        name,
        lanField(r.mac),
        lanField(r.netmask),
        lanField(r.gateway),
        lanField(r.dns),
        lanField(r.user),
        lanField(r.password),
        networkType,
        lanField(r.ddns),
        lanField(r.title),
        r.cloud ? "1" : "0",
        r.internet ? "1" : "0",
        emptyPPPoE ? "1" : "0",
        wireless ? "1" : "0",
    };
    // A port below 1 becomes an empty field rather than "0"; its separators stay, so later fields
    // keep their positions.
    const std::string port = r.port >= 1 ? std::to_string(r.port) : std::string();
    const std::string typeId = std::to_string(r.typeId);
    std::string line;
    for (size_t i = 0; i < 18; ++i) {
        if (i) line += '&';
        line += i == 2 ? port : i == 3 ? typeId : std::string(fields[i]);
    }
    // Cutting comes before escaping, so the cut can't split an escape sequence; the returned line
    // may therefore be longer than the limit.
    return addBackslashes(lanCut(line, kDeviceLineLimit));
}

std::string searchDeviceResultScript(const SearchDeviceRecord* records, int count) {
    if (!records || count < 1) return "VistamoorSetSearchDeviceResult('');";
    std::string lines;
    // The lines arrive already escaped; escaping `lines` again would double the backslashes.
    for (int i = 0; i < count; ++i) lines += searchDeviceLine(records[i]) + "\t";
    return "VistamoorSetSearchDeviceResult(\"" + lines + "\");";
}

SearchDeviceSetting parseSearchDeviceSetting(std::string_view text) {
    SearchDeviceSetting out;
    const auto fields = device::splitAll(text, '&');
    // Reads a missing field as empty, so a short request needs no length checks below.
    auto part = [&](size_t i) { return i < fields.size() ? fields[i] : std::string_view{}; };
    out.command = device::atoi32(part(0));
    const bool framed = equalsNoCase(part(1), "C");
    SearchDeviceRecord& r = out.record;
    auto fill = [&] {
        lanPut(r.mac, part(6));
        lanPut(r.networkType, part(12));
        lanPut(r.ip, part(2));
        lanPut(r.netmask, part(7));
        lanPut(r.gateway, part(8));
        r.port = device::atoi32(part(3));
        // Inside field 13 the page separates pairs with TAB, since "&" already separates the
        // fields. "a=1 TAB b=2" is stored as "a=1&b=2". For other network types `ddns` is left
        // untouched.
        if (equalsNoCase(part(12), "PPPOE")) {
            std::string pairs(part(13));
            for (char& c : pairs)
                if (c == '\t') c = '&';
            lanPut(r.ddns, pairs);
        }
        lanPut(r.dns, part(9));
        lanPut(r.user, part(10));
        lanPut(r.password, part(11));
    };
    switch (out.command) {
    case 2:
        r.command = 2;
        // The title is taken over only for a framed device; the legacy set leaves it empty.
        if (framed) lanPut(r.title, part(14));
        out.action = framed ? 3 : 4;
        fill();
        break;
    case 7:
        // Cut to the same length as a record's `mac` field, though kept outside the record.
        out.deviceMac = std::string(lanCut(part(6), sizeof r.mac - 1));
        out.wifiDevice = static_cast<uint8_t>(device::atoi32(part(18)));
        if (framed) {
            out.action = 2;
        } else {
            r.command = 7;
            out.action = 4;
        }
        break;
    case 3:
    case 6:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12: {
        out.action = 3;
        r.command = out.command;
        std::string_view key = part(1);
        // Command 12 has an option field in front, so its key moves from field 1 to field 2.
        if (out.command == 12) {
            r.option = device::atoi32(lanValueAfterEquals(part(1)));
            key = part(2);
        }
        lanPut(r.mac, lanValueAfterEquals(key));
        if (const size_t at = lanFindNoCase(text, key); at != std::string_view::npos) {
            // Skips the key and the "&" after it. In "3&MAC=0011&A=1&B=2" the key is found at 2
            // and is 8 long, so the text starts at 11: "A=1&B=2". When the request ends with the
            // key, `from` lies past the end, where substr would throw; the text is then set but
            // empty.
            const size_t from = at + key.size() + 1;
            out.text = std::string(lanCut(from < text.size() ? text.substr(from) : std::string_view{}, kSetupTextLimit));
        }
        break;
    }
    // Other commands keep action 0 and an untouched record.
    default: break;
    }
    return out;
}

int legacySetKind(std::string_view networkType) {
    if (networkType == "STATIC") return 0;
    if (networkType == "PPPOE" || networkType == "PPPoE") return 1;
    if (networkType == "DHCP") return 2;
    return 3;
}

int legacySetOperation(int kind) { return kind <= 2 ? 26 : 2; }

std::string legacySetEarlyScript(int command) { return lanSettingScript(command, "0\t"); }

std::string legacySetResultScript(int command, int kind, bool succeeded, int result, int portMapping) {
    // Kinds 0 to 2 pass the device's own result byte to the page; kind 3 reports the general
    // failure.
    if (!succeeded) return kind == 3 ? settingFailureScript(command) : lanSettingScript(command, std::to_string(result) + "\t");
    // These kinds have no port-mapping wait, so `portMapping` is ignored and its field stays
    // empty.
    if (kind == 1 || kind == 3) return lanSettingScript(command, "0\t");
    // 1: the mapping is done; 0: no answer within the wait; a device's other values pass on.
    const int mapped = portMapping == 1 ? 0 : portMapping == 0 ? 1 : portMapping;
    return lanSettingScript(command, "0\t" + std::to_string(mapped));
}

std::string settingFailureScript(int command) { return lanSettingScript(command, "-999\t"); }

std::string framedCommandScript(int command, const SearchDeviceRecord& r, bool succeeded) {
    if (!succeeded) return settingFailureScript(command);
    if (command == 12) {
        // A null `text` counts as empty content and so ends in the failure answer.
        const std::string_view content = r.text ? std::string_view(r.text) : std::string_view{};
        if (content.empty()) return settingFailureScript(command);
        // Form 2 has one item per line, joined here with "&": "a=1\nb=2" becomes "a=1&b=2". Form 1
        // holds a result code and a reason; other forms fail.
        if (r.command == 2) {
            std::string joined(content);
            for (char& c : joined)
                if (c == '\n') c = '&';
            return lanSettingScript(command, "0\t" + addBackslashes(joined));
        }
        if (r.command == 1) return lanReasonScript(command, content);
        return settingFailureScript(command);
    }
    const std::string_view body = lanField(r.ddns);
    // Must come before the empty check, because an empty body is a success for command 10 and a
    // failure for the commands below.
    if (command == 10) return lanPPPoEScript(command, body);
    if (body.empty()) return settingFailureScript(command);
    return lanReasonScript(command, body);
}

std::vector<std::string> queryDeviceScripts(const SearchDeviceRecord* records, int count, uint8_t wifiDevice) {
    constexpr int kQuery = 7;
    if (!records || count < 1) return {settingFailureScript(kQuery)};
    // Only the first record is reported as the device, while the title below may come from a later
    // one. The title goes out as a second script, after the device line.
    std::vector<std::string> out = {"VistamoorSetSearchDeviceSettingResult(\"" + std::to_string(kQuery) + "\t0\t" +
                                    searchDeviceLine(records[0], wifiDevice) + "\");"};
    std::string_view title;
    for (int i = 0; i < count; ++i)
        if (records[i].title[0]) title = lanField(records[i].title);
    if (!title.empty()) out.push_back("VistamoorSetSearchDeviceTitle(\"" + addBackslashes(title) + "\");");
    return out;
}

}  // namespace cloud
