/*
 * Checks what is typed into several settings forms, turns accepted values into command texts and
 * reads log entries back. The typing checks see the text as it would stand after an edit and are
 * looser than the checks made on saving, so a text that could be typed can still be refused later.
 * A command is a number followed by "&"-separated values or key=value pairs, built without
 * escaping. The HTTP form keeps its state in HttpEdit: a ";"-joined list gives the chosen aliases
 * and their order, and a map keyed by alias holds their values, so both must change together.
 */
#include "ui/settings/AccountFormRules.h"

#include <algorithm>
#include <cctype>
#include <regex>

#include "app/DefaultAccount.h"
#include "app/FileUtilities.h"
#include "compat/Base64.h"
#include "compat/helpers.h"
#include "kit/Localized.h"
#include "ui/analytics/EntryText.h"
#include "ui/analytics/FaceListRules.h"
#include "ui/settings/EntryRules.h"

namespace settings {

namespace {

constexpr size_t kMaxAccount = 31;

// UTF-8 code points of `text` (bytes of malformed sequences count one each).
std::vector<char32_t> codePoints(std::string_view text) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < text.size();) {
        const auto b = uint8_t(text[i]);
        // The lead byte's high bits give the sequence length: 110xxxxx is 2, 1110xxxx is 3,
        // 11110xxx is 4. A stray continuation byte such as 0x80 matches none and counts as 1.
        const size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
        // Testing i + n against the size keeps a sequence cut off at the end of the text from
        // being read past it; its bytes are then taken singly.
        if (n == 1 || i + n > text.size()) {
            out.push_back(b);
            ++i;
            continue;
        }
        // The shift leaves only the payload bits of the lead byte: 0x1F for two bytes, 0x0F for
        // three, 0x07 for four. For C3 A9 that gives 3, then (3 << 6) | 0x29 = 0xE9.
        char32_t c = b & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) c = (c << 6) | (uint8_t(text[i + k]) & 0x3F);
        out.push_back(c);
        i += n;
    }
    return out;
}

// Limits are counted in code points, not bytes, so 31 two-byte letters fit a limit of 31 although
// they take 62 bytes.
size_t characters(std::string_view text) { return codePoints(text).size(); }

bool allDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The value of a decimal text (an optional leading "-"); none when not a number or far beyond
// any duration.
std::optional<long long> integerValue(std::string_view text) {
    // Checked after each digit, so v stays at or below 1000009 and cannot overflow however long
    // the text is. Leading zeros pass: "0060" is 60.
    constexpr long long cap = 100000;
    const bool negative = !text.empty() && text[0] == '-';
    const std::string_view digits = negative ? text.substr(1) : text;
    // A lone "-" leaves no digits and so counts as not a number.
    if (!allDigits(digits)) return std::nullopt;
    long long v = 0;
    for (char c : digits) {
        v = v * 10 + (c - '0');
        if (v > cap) return std::nullopt;
    }
    return negative ? -v : v;
}

std::string replaceFirst(std::string text, std::string_view what, const std::string& with) {
    if (const size_t at = text.find(what); at != std::string::npos) text.replace(at, what.size(), with);
    return text;
}

// The device ID and token pattern "^[a-zA-Z0-9\:\/\-\.]+$".
bool idPattern(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(uint8_t(c)) || c == ':' || c == '/' || c == '-' || c == '.';
    });
}

// The parts of a ";"-joined list; none for an empty text.
std::vector<std::string> split(std::string_view text, char at) {
    // An empty list text must give no parts at all, so that callers can test for "nothing chosen"
    // with empty().
    return text.empty() ? std::vector<std::string>() : analytics::splitText(text, at);
}

std::string join(const std::vector<std::string>& parts, char with) {
    std::string out;
    for (const std::string& p : parts) {
        if (!out.empty()) out += with;
        out += p;
    }
    return out;
}

std::string trimmed(std::string_view text) {
    // The cast matters: isspace is undefined for negative values, which bytes above 0x7F have
    // where char is signed.
    const auto space = [](char c) { return std::isspace(uint8_t(c)) != 0; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return std::string(text);
}

}  // namespace

// --- Mode 0.

bool accountTypingAllowed(const std::string& candidate, const std::string& replacement, bool encryptAuth) {
    // The return key arrives as a replacement of "\n" and is let through before the length check,
    // so it works even in a full field.
    if (replacement == "\n") return true;
    if (characters(candidate) > kMaxAccount) return false;
    // A paste is checked whole, not only its first character.
    for (char32_t c : codePoints(replacement))
        if (!(encryptAuth ? AccountValidChar2(c) : AccountValidChar(c))) return false;
    return true;
}

std::optional<std::string> checkAccountChange(const std::string& user, const std::string& password,
                                              const std::string& confirm, bool encryptAuth) {
    // Length is checked again here because an empty field passes the typing check.
    auto fits = [](const std::string& text) { return !text.empty() && characters(text) <= kMaxAccount; };
    // The syntax check runs only with encryptAuth, with 0 for the name and 1 for both password
    // fields. The first failing field decides the message.
    if (!fits(user) || (encryptAuth && !check_password_syntax(user.c_str(), 0)))
        return invalidFieldMessage("Username");
    if (!fits(password) || (encryptAuth && !check_password_syntax(password.c_str(), 1)))
        return invalidFieldMessage("Password");
    if (!fits(confirm) || (encryptAuth && !check_password_syntax(confirm.c_str(), 1)))
        return invalidFieldMessage("Confirm Password");
    if (password != confirm) return kit::localized("Password do not match!");
    // Refused only when the name and the password both equal the default user name; one of them
    // alone passes.
    if (user == app::kDefaultUser() && password == app::kDefaultUser()) return kit::localized("Invalid data!");
    return std::nullopt;
}

std::vector<std::string> accountTips() {
    return {replaceFirst(kit::localized("*Username must be at least 6 characters long excluding '%@'."), "%@",
                         app::kDefaultUser()),
            kit::localized("*Password must be at least 6 characters long, including at least one lowercase letter, "
                           "one uppercase letter, one number, and one special character."),
            kit::localized("*Special character") + ": " + ".,_~!@$%^[]*+=()"};
}

// --- Modes 2 and 9.

bool durationTypingAllowed(const std::string& candidate) {
    // An empty field is allowed so that the user can clear it before typing a new number;
    // durationValue refuses it on saving.
    if (candidate.empty()) return true;
    const auto v = integerValue(candidate);
    return v && *v >= 0 && *v <= 1800;
}

std::optional<int> durationValue(const std::string& text) {
    // Stricter than typing: "01800" can be typed, as its value is 1800, but its five characters
    // are refused here.
    if (text.empty() || text.size() > 4) return std::nullopt;
    const auto v = integerValue(text);
    if (!v || *v < 0 || *v > 1800) return std::nullopt;
    return int(*v);
}

// Active 1 with a duration of 60 gives "16&1&60".
std::string alarmOutCommand(int active, int duration) {
    return "16&" + std::to_string(active) + "&" + std::to_string(duration);
}

std::string accessControlCommand(const std::string& door, int duration, const std::string& exitActive,
                                 const std::string& sensorActive) {
    return "24&Misc.External.AccessControl.Door.Active=" + door +
           "&Misc.External.AccessControl.Door.Duration=" + std::to_string(duration) +
           "&Misc.External.AccessControl.Exit.Active=" + exitActive +
           "&Misc.External.AccessControl.Sensor.Active=" + sensorActive;
}

// The order is tied to doorSegment and exitSegment, which return indexes into these two arrays;
// reorder them together.
const char* const kDoorStates[2] = {"N.O.", "N.C."};
const char* const kExitStates[3] = {"Low", "High", "OFF"};

int doorSegment(std::string_view state) { return analytics::sameKey(state, "N.C.") ? 1 : 0; }

// Anything other than "Low" or "High", an empty text included, falls to index 2, "OFF".
int exitSegment(std::string_view state) {
    if (analytics::sameKey(state, "Low")) return 0;
    if (analytics::sameKey(state, "High")) return 1;
    return 2;
}

// --- Mode 3.

bool rereDiziTypingAllowed(int tag, const std::string& candidate) {
    switch (tag) {
    // "&" and "=" are refused because rereDiziCommand joins its pairs with them and puts the URL
    // in as it is.
    case 1001: return characters(candidate) <= 128 && candidate.find_first_of("&=") == std::string::npos;
    // The same limits as applyRereDizi sets for the ID (64) and, below, the token (512); their
    // alphabet is checked only there.
    case 2: return characters(candidate) < 65;
    case 102: return characters(candidate) < 513;
    default: return true;
    }
}

// Each field is stored as soon as it passes, so when the ID fails, stored already holds the new
// URL but still the old ID and token. An empty text passes and clears its field.
std::optional<std::string> applyRereDizi(const std::string& url, const std::string& id, const std::string& token,
                                         RereDizi& stored) {
    auto absentWhenEmpty = [](const std::string& text) {
        return text.empty() ? std::nullopt : std::optional<std::string>(text);
    };
    if (characters(url) > 128) return invalidFieldMessage("URL");
    stored.url = absentWhenEmpty(url);
    if (characters(id) > 64 || (!id.empty() && !idPattern(id))) return invalidFieldMessage("Device ID");
    stored.id = absentWhenEmpty(id);
    if (characters(token) > 512 || (!token.empty() && !idPattern(token))) return invalidFieldMessage("Device Token");
    stored.token = absentWhenEmpty(token);
    return std::nullopt;
}

// An absent field is still sent, with an empty value, so the command always carries all three
// keys.
std::string rereDiziCommand(const RereDizi& v) {
    return "17&Notification.RereDizi.Device.URL=" + v.url.value_or("") +
           "&Notification.RereDizi.Device.ID=" + v.id.value_or("") +
           "&Notification.RereDizi.Device.Token=" + v.token.value_or("");
}

// --- Modes 4 and 8.

LogEntry parseLogEntry(std::string_view text, bool faceLog) {
    using analytics::sameKey;
    LogEntry e;
    // Pairs may come in any order; when a key repeats, the later value wins. Keys that belong to
    // the other kind of log are ignored, such as "Plate" in a face log.
    for (const auto& [key, view] : analytics::entryPairs(text)) {
        const std::string value(view);
        if (sameKey(key, "Name")) e.name = value;
        else if (sameKey(key, "Timestamp")) e.time = analytics::faceLogTimeText(value);
        else if (sameKey(key, "List")) e.list = value;
        else if (!faceLog && sameKey(key, "Plate")) e.plate = value;
        else if (faceLog && sameKey(key, "Card")) e.card = value;
        else if (faceLog && sameKey(key, "EventType")) e.cardEvent = sameKey(value, "Card");
        else if (sameKey(key, faceLog ? "PhotoF" : "Photo")) e.hasPhoto = true;
    }
    return e;
}

// --- Modes 5 and 7.

std::optional<std::string> decodeEitherBase64(std::string_view text) {
    // Empty input is a success with no bytes, distinct from nullopt, which means the text could
    // not be decoded.
    if (text.empty()) return std::string();
    // The two alphabets differ only in their extra characters, so these tell them apart. Text with
    // extras from both sets is refused, and text with none, such as "QUJD", takes the standard
    // path and gives "ABC".
    const bool standard = text.find_first_of("+/=") != std::string_view::npos;
    const bool variant = text.find_first_of("*-_") != std::string_view::npos;
    auto inAlphabet = [text](std::string_view extra) {
        return std::all_of(text.begin(), text.end(),
                           [extra](char c) { return std::isalnum(uint8_t(c)) || extra.find(c) != std::string_view::npos; });
    };
    if (standard && variant) return std::nullopt;
    if (!variant) {
        if (text.size() % 4 != 0 || !inAlphabet("+/=")) return std::nullopt;
        std::string bytes = compat::base64Decode(text);
        // Non-empty text must yield at least one byte, so an empty result is taken as a failed
        // decode.
        if (bytes.empty()) return std::nullopt;
        return bytes;
    }
    if (!inAlphabet("*-_")) return std::nullopt;
    // Decoded data is shorter than its text, so a buffer of the text's size is enough; it is cut
    // to the returned length below.
    std::string bytes(text.size(), '\0');
    const int n = safe_base64_decode(std::string(text).c_str(), reinterpret_cast<unsigned char*>(bytes.data()),
                                     int(bytes.size()));
    if (n < 0) return std::nullopt;
    bytes.resize(size_t(n));
    return bytes;
}

std::string encodeBase64Variant(std::string_view bytes) {
    // Four characters for every started group of three bytes, plus one spare byte that is dropped
    // after encoding. Five bytes give 4 * 2 + 1 = 9, so the result has 8 characters.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    safe_base64_encode(reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()), text.data(),
                       int(text.size()));
    text.resize(text.size() - 1);
    return text;
}

std::string HttpEdit::aliasPrefix() const {
    return faceEvents ? "Notification.HTTP.FRAlias." : "Notification.HTTP.LPRAlias.";
}

std::vector<std::string> HttpEdit::chosen() const { return split(httpAliasParams.value_or(""), ';'); }
std::vector<std::string> HttpEdit::offered() const { return split(httpAliasList.value_or(""), ';'); }
std::vector<std::string> HttpEdit::methods() const { return split(httpMethodList.value_or(""), ';'); }
// With no method set this is false, so neither the POST data section nor its pair in the command
// appears.
bool HttpEdit::isPost() const { return editMethod && analytics::sameKey(*editMethod, "POST"); }

void HttpEdit::appendAlias(const std::string& alias) {
    // An absent or empty list starts with the alias alone, which avoids a leading ";" and the
    // empty part it would make.
    httpAliasParams = httpAliasParams && !httpAliasParams->empty() ? *httpAliasParams + ";" + alias : alias;
}

void HttpEdit::removeAlias(size_t index) {
    std::vector<std::string> list = chosen();
    if (index >= list.size()) return;
    // Copied before the erase below, since the name is still needed afterwards to remove its
    // value.
    const std::string alias = list[index];
    // By position, so an alias whose name lies inside another's leaves that one whole.
    list.erase(list.begin() + long(index));
    const std::string rest = join(list, ';');
    if (list.empty() || rest.size() < 2) httpAliasParams.reset();
    else httpAliasParams = rest;
    // The value goes with the name, so an alias added again needs a new value before httpCommand
    // accepts it.
    dicEditAlias.erase(alias);
}

std::vector<HttpSection> httpSections(const HttpEdit& edit) {
    if (edit.isPost())
        return {HttpSection::Method, HttpSection::PostData, HttpSection::URL, HttpSection::Account, HttpSection::Alias};
    return {HttpSection::Method, HttpSection::URL, HttpSection::Account, HttpSection::Alias};
}

bool httpTypingAllowed(int tag, const std::string& candidate, const std::string& replacement) {
    if (replacement == "\n") return true;
    const size_t limit = tag == 1000 || tag == 1001 ? 128 : 31;
    if (characters(candidate) > limit) return false;
    // Only the inserted text is searched for the command's separators; the field with tag 1000 may
    // contain them.
    return tag == 1000 || replacement.find_first_of("&=") == std::string::npos;
}

// Aliases are checked before any text is built, and an error returns with no command set. The edit
// is changed on the way: values are trimmed in place, and those trimmed before a failure stay
// trimmed.
HttpCommand httpCommand(HttpEdit& edit) {
    HttpCommand out;
    const std::string prefix = edit.aliasPrefix();
    const std::vector<std::string> aliases = edit.chosen();
    for (const std::string& alias : aliases) {
        const auto it = edit.dicEditAlias.find(alias);
        const std::string value = it == edit.dicEditAlias.end() ? std::string() : trimmed(it->second);
        // A missing value and one of spaces only are treated alike, so every chosen alias must
        // have real text.
        if (value.empty()) {
            out.error = invalidFieldMessage(alias);
            return out;
        }
        it->second = value;
    }
    std::string c = std::to_string(edit.faceEvents ? 21 : 19) + "&action=set";
    auto pair = [&c](const std::string& key, const std::optional<std::string>& value) {
        c += "&" + key + "=" + value.value_or("");
    };
    // The method is left out entirely when absent, while the URL, username and password below are
    // sent with empty values.
    if (edit.editMethod) pair("Notification.HTTP.Method", edit.editMethod);
    if (edit.isPost()) {
        const std::string data = edit.editPostData.value_or("");
        // The limit applies to the raw bytes, before encoding makes them about a third longer.
        if (data.size() > kMaxPostDataBytes) {
            out.error = invalidFieldMessage("POST Data");
            return out;
        }
        pair("Notification.HTTP.PostData", data.empty() ? std::string() : encodeBase64Variant(data));
    }
    pair("Notification.HTTP.URL", edit.editURL);
    pair("Notification.HTTP.Username", edit.editUsername);
    pair("Notification.HTTP.Password", edit.editPassword);
    // With no aliases the key is still sent, with an empty value. With "a;b" chosen, Parameters is
    // "a;b" and one pair for a and one for b follow.
    if (aliases.empty()) {
        pair(prefix + "Parameters", std::nullopt);
    } else {
        pair(prefix + "Parameters", edit.httpAliasParams);
        // The first loop found every alias in the map, so this lookup adds no entries.
        for (const std::string& alias : aliases) pair(prefix + alias, edit.dicEditAlias[alias]);
    }
    out.command = std::move(c);
    return out;
}

}  // namespace settings
