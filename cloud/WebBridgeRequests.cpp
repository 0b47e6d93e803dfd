/*
 * Turns the text requests of web pages into typed values, and app data into script text that goes
 * back to the pages. The parsers cut a request at tabs, line feeds or ampersands and read the
 * pieces by position or by key, leaving the result's defaults where pieces are missing. Script
 * builders that carry outside text pass it through addBackslashes before it enters a quoted
 * literal. Nothing is kept between calls; only applyCloudLoginStatus changes an object of its
 * caller, and there the order of the fields matters.
 */
#include "cloud/WebBridgeRequests.h"

#include <cstdio>

#include "compat/Base64.h"
#include "device/CGIParseUtil.h"

namespace cloud {

// Works in a single pass from input to a separate output, so a backslash added here is never
// escaped a second time.
std::string addBackslashes(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (size_t i = 0; i < text.size(); ++i) {
        // The unsigned type matters: with a signed char, UTF-8 bytes from 0x80 up would be
        // negative and fall under the "c < 0x20" test below.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\'': out += "\\'"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\x%02x", c);
                out += buf;
            } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                       (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                        static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
                // These are the UTF-8 bytes E2 80 A8 and E2 80 A9. Three bytes become one escape,
                // so the index skips two here and the loop adds the third; a sequence cut short by
                // the end of the text is copied as it stands.
                out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
                i += 2;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}


// ---- (bridge) parsers below this line

namespace {

using device::containsNoCase;
using device::equalsNoCase;

// Copies the pieces into strings, so the results outlive the request text that the views point
// into.
std::vector<std::string> bridgeSplit(std::string_view text, char sep) {
    std::vector<std::string> out;
    for (std::string_view piece : device::splitAll(text, sep)) out.emplace_back(piece);
    return out;
}

// Where `key` starts in `field`, any case; npos without it.
size_t bridgeFindKey(std::string_view field, std::string_view key) {
    if (key.size() > field.size()) return std::string_view::npos;
    for (size_t i = 0; i + key.size() <= field.size(); ++i)
        if (equalsNoCase(field.substr(i, key.size()), key)) return i;
    return std::string_view::npos;
}

// The value after `key` in `field` (everything after it), when the field holds the key.
std::optional<std::string_view> bridgeValueAfter(std::string_view field, std::string_view key) {
    // The key may stand anywhere in the field, and what precedes it is dropped. The result is a
    // view into the field; when nothing follows the key it is an empty view, not none.
    const size_t at = bridgeFindKey(field, key);
    if (at == std::string_view::npos) return std::nullopt;
    return field.substr(at + key.size());
}

bool bridgeHasText(const std::optional<std::string>& text) { return text && !text->empty(); }

}  // namespace

WebAlertRequest parseWebAlert(std::string_view text) {
    WebAlertRequest out;
    const auto parts = device::splitAll(text, '\t');
    // Part 0 is read without a check here and in the parsers below, which relies on splitAll
    // giving at least one piece even for an empty text.
    out.message = std::string(parts[0]);
    if (parts.size() < 3) return out;
    out.plain = false;
    // Titles and callbacks are split independently and may differ in number, so an index valid for
    // one list must be checked before it is used on the other.
    out.titles = bridgeSplit(parts[1], '&');
    out.callbacks = bridgeSplit(parts[2], '&');
    return out;
}

std::optional<WebToolbarDefinition> parseWebToolbar(std::string_view text) {
    if (text.size() <= 3) return std::nullopt;
    const auto parts = device::splitAll(text, '\t');
    if (parts.size() < 2) return std::nullopt;
    return WebToolbarDefinition{bridgeSplit(parts[0], '&'), bridgeSplit(parts[1], '&')};
}

WebSpinnerRequest parseWebSpinner(std::string_view text) {
    WebSpinnerRequest out;
    const auto parts = device::splitAll(text, '&');
    out.show = equalsNoCase(parts[0], "yes");
    if (!out.show || parts.size() < 2) return out;
    static constexpr std::pair<std::string_view, int> kKinds[] = {
        {"Loading", 0}, {"Connecting", 5}, {"Saving", 6}, {"Scanning", 7}, {"Setting", 8}};
    // A name outside the table leaves the default kind 13, as does a bare "yes", which returned
    // above.
    for (const auto& [name, kind] : kKinds)
        if (equalsNoCase(parts[1], name)) out.kind = kind;
    return out;
}

WebAdvancedTitle parseAdvancedTitle(std::string_view text) {
    WebAdvancedTitle out;
    const auto lines = device::splitAll(text, '\n');
    if (lines.size() < 2) return out;
    out.changes = true;
    out.hideBack = lines[0] == "0";
    out.title = std::string(lines[1]);
    // Exactly three lines are needed: "0\nWi-Fi\n1" sets both flags and the title "Wi-Fi", while a
    // fourth line would leave the tablet flag off.
    out.hideBackOnTablet = lines.size() == 3 && lines[2] == "1";
    return out;
}

std::vector<WebConfigFile> parseConfigFileList(std::string_view text) {
    std::vector<WebConfigFile> out;
    for (std::string_view item : device::splitAll(text, '&')) {
        // Only the first two pieces are used, so "a.b.c" gives the name "a" and the extension "b".
        const auto pieces = device::splitAll(item, '.');
        if (pieces.size() < 2) continue;
        // A name is looked up in the resources: nothing may climb out of them.
        if (pieces[0].empty() || pieces[1].empty() || item.find('/') != std::string_view::npos ||
            item.find('\\') != std::string_view::npos)
            continue;
        out.push_back({std::string(pieces[0]), std::string(pieces[1])});
    }
    return out;
}

std::string configFileScript(const WebConfigFile& file, std::string_view bytes) {
    const std::string flat = compat::base64Encode(bytes);
    std::string lines;
    lines.reserve(flat.size() + flat.size() / 32 + 2);
    // For example, 100 bytes make 136 Base64 characters, cut into lines of 64, 64 and 8. The break
    // goes before each line but the first, so the text does not end with one.
    for (size_t at = 0; at < flat.size(); at += 64) {
        if (at) lines += "\r\n";
        lines.append(flat, at, 64);
    }
    const char* setter = equalsNoCase(file.extension, "js") ? "setJsStr('" : "setCssStr('";
    // Escaping comes after the line breaks are put in: they reach the page as \r\n escapes, since
    // a raw break would end the script literal.
    return setter + addBackslashes(lines) + "')";
}

WebAction parseWebAction(std::string_view text) {
    WebAction out;
    out.parts = bridgeSplit(text, '&');
    static constexpr std::pair<std::string_view, WebActionKind> kActions[] = {
        {"action=Finish", WebActionKind::Finish},
        {"action=CloseApp", WebActionKind::CloseApp},
        {"action=SaveWifiStatus", WebActionKind::SaveWifiStatus},
        {"action=DirectToNuzoWizardOff", WebActionKind::DirectToNuzoWizardOff},
        {"action=DirectToNuzoWizard", WebActionKind::DirectToNuzoWizard},
        {"action=ChangeCloudPwd", WebActionKind::ChangeCloudPwd},
        {"action=Sync", WebActionKind::Sync},
        {"action=OpenQRCodeScan", WebActionKind::OpenQRCodeScan},
    };
    // The whole first field is compared, not its beginning, so the two DirectToNuzoWizard actions
    // cannot be mistaken for each other whatever their order in the table.
    for (const auto& [name, kind] : kActions)
        if (equalsNoCase(out.parts[0], name)) out.kind = kind;
    return out;
}

std::string webActionPayload(std::string_view text) {
    // The separator is part of what is searched for. A text without "&" is therefore shorter than
    // the head and comes back unchanged.
    const std::string head = std::string(device::splitAll(text, '&')[0]) + "&";
    std::string out(text);
    // The search resumes where the text was erased, so repeats that follow directly are found too:
    // "a&a&b" becomes "b".
    for (size_t at = out.find(head); at != std::string::npos; at = out.find(head, at)) out.erase(at, head.size());
    return out;
}

bool applyCloudLoginStatus(std::string_view text, AppCloudInfo& cloud) {
    bool needSync = false;
    for (std::string_view field : device::splitAll(text, '&')) {
        if (auto status = bridgeValueAfter(field, "Status=")) {
            if (equalsNoCase(*status, "yes")) {
                cloud.needLink = false;
                cloud.logined = true;
                // Only the change from unlinked to linked asks for a sync; a repeated "yes" for a
                // linked account does not.
                if (!cloud.linked) {
                    cloud.linked = true;
                    needSync = true;
                }
            } else {
                cloud.needLink = true;
                cloud.logined = false;
                cloud.linked = false;
            }
            continue;
        }
        // Uses the flag as it stands now, so a login left from an earlier call also lets names and
        // passwords through when no status field has come yet.
        if (!cloud.logined) continue;
        if (auto name = bridgeValueAfter(field, "UserName=")) {
            // Taken before the assignments below. An account that already has a name keeps it and
            // the new one goes to curAccount, even when both are equal; otherwise the name becomes
            // the account itself.
            const bool hadName = bridgeHasText(cloud.account);
            if (!hadName || !equalsNoCase(*name, *cloud.account)) needSync = true;
            if (hadName)
                cloud.curAccount = std::string(*name);
            else
                cloud.account = std::string(*name);
            // A longer name is still stored above, but this copy then keeps its earlier value.
            if (name->size() <= 127) cloud.setPchAccount(*name);
        } else if (auto password = bridgeValueAfter(field, "Password=")) {
            // Depends on the name handled before it: once curAccount is set, the password goes to
            // curPassword and the stored one stays. A changed password alone does not ask for a
            // sync.
            const bool current = cloud.curAccount.has_value();
            if (!bridgeHasText(cloud.password) || current || *password != *cloud.password) {
                if (current)
                    cloud.curPassword = std::string(*password);
                else
                    cloud.password = std::string(*password);
            }
        } else if (auto nick = bridgeValueAfter(field, "NickName=")) {
            cloud.nickName = std::string(*nick);
        }
    }
    return needSync;
}

WebSettingStatus parseSettingStatus(std::string_view text) {
    WebSettingStatus out;
    const auto parts = device::splitAll(text, '&');
    const bool cloudDevice = equalsNoCase(parts[0], "C");
    const bool ok = parts.size() > 2 && equalsNoCase(parts[2], "OK");
    if (cloudDevice) {
        // A cloud device needs nothing but the result, so the record keeps its defaults.
        out.kind = ok ? WebSettingStatus::Kind::CloudOK : WebSettingStatus::Kind::CloudOther;
        return out;
    }
    if (!ok) return out;
    out.kind = WebSettingStatus::Kind::Device;
    // Missing fields read as empty; a value too long for its field leaves it empty.
    auto part = [&](size_t i) { return i < parts.size() ? parts[i] : std::string_view{}; };
    SearchDeviceRecord& r = out.record;
    device::storeText(r.networkType, part(3));
    r.command = device::atoi32(part(4));
    r.typeId = device::atoi32(part(5));
    device::storeText(r.ip, part(6));
    r.port = device::atoi32(part(7));
    device::storeText(r.user, part(8));
    device::storeText(r.password, part(9));
    device::storeText(r.mac, part(10));
    // The ddns field is read only for command 1; for other commands the record's ddns stays as
    // initialised.
    if (r.command == 1) device::storeText(r.ddns, part(11));
    r.text = nullptr;
    return out;
}

std::optional<std::string> qrValueForPage(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // Without "&" the text is not searched for a key, so "mac=0011" alone is returned whole, while
    // "x=1&MAC=0011" gives "0011".
    if (text.find('&') == std::string_view::npos) return std::string(text);
    for (std::string_view part : device::splitAll(text, '&')) {
        const auto pair = device::splitAll(part, '=');
        if (pair.size() >= 2 && equalsNoCase(pair[0], "mac")) return std::string(pair[1]);
    }
    return std::nullopt;
}

std::vector<std::string> base64ImageScripts(std::string_view pictureText) {
    constexpr size_t kChunk = 256;
    std::vector<std::string> out;
    size_t at = 0;
    // The body runs once before the test, which is what gives an empty text its single closing
    // script.
    do {
        const std::string_view chunk = pictureText.substr(at, kChunk);
        at += chunk.size();
        // Judged after the position has moved on: 512 characters give two scripts and the second
        // carries the "$", with no empty third one.
        const bool last = at >= pictureText.size();
        out.push_back("VistamoorBase64Image('" + addBackslashes(chunk) + (last ? "$');" : "');"));
    } while (at < pictureText.size());
    return out;
}

std::optional<std::string> snapshotChannel(std::string_view fileName) {
    // The first underscore counts, so "cam_12x.jpg" gives "12", but "my_cam_1.jpg" gives nothing
    // because "cam_1" does not begin with a digit.
    const size_t underscore = fileName.find('_');
    if (underscore == std::string_view::npos) return std::nullopt;
    const auto pieces = device::splitAll(fileName.substr(underscore + 1), '.');
    if (pieces.size() < 2) return std::nullopt;
    // The channel goes into the page's script as a number, so only its digits are taken.
    size_t digits = 0;
    while (digits < pieces[0].size() && pieces[0][digits] >= '0' && pieces[0][digits] <= '9') ++digits;
    if (digits == 0) return std::nullopt;
    return std::string(pieces[0].substr(0, digits));
}

std::string cloudStatusScript(const WebCloudFacts& facts) {
    // The first condition that holds wins. A sync in progress thus hides the error of an earlier
    // request, and the error codes come before the plain linked state.
    const char* status = facts.logined              ? "logined"
                         : !facts.cloudAvailable    ? "unavailable"
                         : facts.syncing            ? "logining"
                         : facts.lastResult == -2   ? "accounterror"
                         : facts.lastResult == -3   ? "passworderror"
                         : facts.linked             ? "unknownerror"
                                                    : "logout";
    return std::string("cloudStatus='") + status + "';";
}

std::string mobileSystemTimeScript(const std::tm& local) {
    char out[96];
    // std::tm counts years from 1900 and months from 0, so 124 and 0 print as 2024/01.
    std::snprintf(out, sizeof out, "VistamoorSetMobileSystemTime('date=%d/%02d/%02d %02d:%02d:%02d')",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return out;
}

}  // namespace cloud
