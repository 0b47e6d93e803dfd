/*
 * Turns push payloads and launch URLs into AppPushNotify and AppLaunchInfo records, and decides
 * whether a notification may be acted on. JSON text goes through parsePayloadText, and the
 * resulting object feeds parseNotification, msgNotifyInfo and payloadDescription; that description
 * is what gateNotification compares to spot repeats. Nothing is remembered here between calls:
 * what survives from earlier notifications lives in the caller's AppPushNotify and
 * NotifyRateState. Launch URLs take a separate path through parseLaunchInfo, which shares the
 * case-blind matching and the saturating number readers with the payload code.
 */
#include "app/AppPushNotify.h"

#include <cctype>
#include <cmath>
#include <limits>

#include "app/AppSettings.h"

namespace app {

using compat::JsonValue;

namespace {

// Compares byte by byte with tolower. The casts to unsigned char are needed because tolower is
// undefined for negative char values, which bytes above 0x7F can be.
bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

size_t findNoCase(std::string_view text, std::string_view key) {
    // Without this test the loop below would still end at once, as its bound adds key.size()
    // instead of subtracting it; subtracting could wrap below zero.
    if (key.size() > text.size()) return std::string_view::npos;
    for (size_t i = 0; i + key.size() <= text.size(); ++i)
        if (equalsNoCase(text.substr(i, key.size()), key)) return i;
    return std::string_view::npos;
}

// The text of a scalar value; null, arrays and objects have none.
std::optional<std::string> textOf(const JsonValue& value) {
    if (const std::string* s = value.asString()) return *s;
    // Numbers and booleans take their JSON spelling, so a "MAC" or "loc-args" entry sent as 12
    // reads as "12" and true reads as "true".
    if (value.isNumber() || value.isBool()) return compat::writeJson(value);
    return std::nullopt;
}

// Tries the exact integer first, then a double, a boolean and decimal text, so 5, 5.9, "5" and "5
// min" all give 5. Null, arrays, objects and text without leading digits give 0.
int64_t integer64Of(const JsonValue& value) {
    if (const auto i = value.asInt64()) return *i;
    if (const auto d = value.asDouble()) {
        // Not integral, or beyond 64 bits: cut towards zero, saturating.
        if (!std::isfinite(*d)) return 0;
        // The bound lies a little below 2^63 (about 9.223e18) because casting a double outside the
        // int64_t range is undefined behaviour. Anything from 9.2e18 up therefore becomes the
        // maximum.
        if (*d >= 9.2e18) return std::numeric_limits<int64_t>::max();
        if (*d <= -9.2e18) return std::numeric_limits<int64_t>::min();
        return static_cast<int64_t>(*d);
    }
    if (const bool* b = value.asBool()) return *b ? 1 : 0;
    if (const std::string* s = value.asString()) return decimalValue64(*s);
    return 0;
}

// Narrows by clamping instead of truncating bits: 4294967297 gives 2147483647, where a plain cast
// would give 1.
int32_t integerOf(const JsonValue& value) {
    const int64_t v = integer64Of(value);
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// The alert dictionary of "aps": "loc-key" builds the message, "loc-args" gives its argument.
void parseAlert(const compat::JsonObject& alert, AppPushNotify& notify, std::string (*localize)(std::string_view)) {
    // Both parts are collected first and joined after the loop, because "loc-args" may come before
    // "loc-key".
    std::optional<std::string> message;
    std::optional<std::string> argument;
    for (const auto& [key, value] : alert) {
        if (equalsNoCase(key, "loc-key")) {
            const auto text = textOf(value);
            if (!text) continue;
            // pushMsg keeps the whole unlocalised key. The views in lines point into this string,
            // so it must not change until built is complete.
            notify.pushMsg = *text;
            std::vector<std::string_view> lines;
            std::string_view rest = *notify.pushMsg;
            for (;;) {
                const size_t feed = rest.find('\n');
                // A line is pushed before the end test, so lines[0] exists even for an empty key.
                lines.push_back(rest.substr(0, feed));
                if (feed == std::string_view::npos) break;
                rest = rest.substr(feed + 1);
            }
            // Only the first line is a localisation key; up to three more lines are appended as
            // they are. "K\na\nb\nc\nd" becomes the text for K followed by a, b and c, and d is
            // dropped.
            std::string built = localize(lines[0]);
            for (size_t i = 1; i < lines.size() && i <= 3; ++i) {
                built += '\n';
                built += lines[i];
            }
            message = std::move(built);
        } else if (equalsNoCase(key, "loc-args")) {
            // Only the first argument is used. An empty array leaves an argument found earlier in
            // place, while a null first element clears it.
            if (const compat::JsonArray* args = value.asArray(); args && !args->empty()) argument = textOf(args->front());
        }
    }
    // Without "loc-key" alertMsg keeps its previous value. Without an argument the message is
    // stored unprocessed, so even "%%" stays doubled.
    if (message) notify.alertMsg = argument ? substituteMessageArgument(*message, *argument) : *message;
}

int decodeHex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// scanf's "%d": blanks, a sign, at least one digit (saturating).
bool scanInt(std::string_view text, size_t& pos, int& out) {
    // Works on a local position and writes pos and out only on success, so a failed scan leaves
    // the caller's values untouched.
    size_t p = pos;
    while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
    size_t digits = p;
    if (digits < text.size() && (text[digits] == '+' || text[digits] == '-')) ++digits;
    size_t end = digits;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (end == digits) return false;
    // The slice starts at the sign, not at the digits, so that decimalValue sees a minus.
    out = decimalValue(text.substr(p, end - p));
    pos = end;
    return true;
}

// "%d-%d-%d %d:%d:%d" into six fields; fields after the first mismatch are 0.
void scanDateTime(std::string_view text, uint16_t* fields[6]) {
    // Clearing all six first is what makes an early return leave zeros: "2024-3-5 7:05" gives
    // 2024, 3, 5, 7, 5, 0.
    for (int i = 0; i < 6; ++i) *fields[i] = 0;
    static constexpr char kAfter[6] = {'-', '-', ' ', ':', ':', '\0'};
    size_t pos = 0;
    for (int i = 0; i < 6; ++i) {
        int value;
        if (!scanInt(text, pos, value)) return;
        *fields[i] = static_cast<uint16_t>(value);
        const char separator = kAfter[i];
        // As in scanf, a blank in the pattern matches any run of blanks, including none, so this
        // step cannot fail.
        if (separator == ' ') {
            while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
        } else if (separator != '\0') {
            if (pos >= text.size() || text[pos] != separator) return;
            ++pos;
        }
    }
}

}  // namespace

std::optional<JsonValue> parsePayloadText(std::string_view text) {
    compat::JsonLimits limits;
    // The limits go to the parser itself, so oversized or deeply nested text is refused during
    // parsing and not after a tree has been built.
    limits.maxBytes = kMaxPayloadBytes;
    limits.maxDepth = kMaxPayloadDepth;
    auto payload = compat::parseJson(text, limits);
    if (!payload || !payload->isObject()) return std::nullopt;
    return payload;
}

std::string payloadDescription(const JsonValue& payload) { return compat::writeJson(payload); }

// Any unlisted value, including "Message" and the empty string, counts as a message (2).
int32_t actionForPlayValue(std::string_view play) {
    if (equalsNoCase(play, "Live")) return 0;
    if (equalsNoCase(play, "DownloadPlayBack")) return 1;
    if (equalsNoCase(play, "Upgrade")) return 3;
    if (equalsNoCase(play, "Cloud-ONLINE")) return 4;
    if (equalsNoCase(play, "Cloud-OFFLINE")) return 5;
    if (equalsNoCase(play, "Cloud-SYNC")) return 6;
    return 2;
}

// Clears only the members reset at the top; channel, action, alertMsg, fwVersion and smsPort keep
// earlier values unless this payload has them. Keys match in any letter case, and when two keys
// differ only in case the one visited later wins. A payload that is not an object still causes the
// resets.
void parseNotification(const JsonValue& payload, AppPushNotify& notify, std::string (*localize)(std::string_view)) {
    notify.smsServer.reset();
    notify.macAddr.reset();
    notify.pushMsg.reset();
    notify.forceOff = false;
    notify.forceShow = false;
    bool serverTimeGiven = false;
    const compat::JsonObject* members = payload.asObject();
    if (!members) return;

    for (const auto& [key, value] : *members) {
        if (equalsNoCase(key, "MAC")) {
            if (auto text = textOf(value)) notify.macAddr = std::move(text);
        } else if (equalsNoCase(key, "CHANNEL")) {
            notify.channel = integerOf(value);
        } else if (equalsNoCase(key, "KIND")) {
            const auto text = textOf(value);
            notify.forceShow = text && equalsNoCase(*text, "FORCE");
        } else if (equalsNoCase(key, "SERVER")) {
            notify.lServerTime = integer64Of(value);
            serverTimeGiven = true;
        } else if (equalsNoCase(key, "PLAY")) {
            // A "PLAY" value without text, such as null, is read as the empty string and so gives
            // action 2.
            notify.action = actionForPlayValue(textOf(value).value_or(""));
        } else if (equalsNoCase(key, "GUARD")) {
            const auto text = textOf(value);
            notify.forceOff = text && equalsNoCase(*text, "FORCE_OFF");
        } else if (equalsNoCase(key, "ServerFrom")) {
            const auto text = textOf(value);
            if (!text) continue;
            const size_t colon = text->find(':');
            // "host:8080:x" gives server "host" and port 8080. Without a colon, substr takes the
            // whole text and smsPort is left as it was.
            notify.smsServer = text->substr(0, colon);
            if (colon != std::string::npos) {
                const size_t next = text->find(':', colon + 1);
                // When there is no second colon, next is npos and the length is huge; substr cuts
                // it to the end of the text.
                notify.smsPort = decimalValue(std::string_view(*text).substr(colon + 1, next - colon - 1));
            }
        } else if (equalsNoCase(key, "Version")) {
            if (auto text = textOf(value)) notify.fwVersion = std::move(text);
        } else if (equalsNoCase(key, "aps")) {
            const compat::JsonObject* aps = value.asObject();
            if (!aps) continue;
            for (const auto& [apsKey, alert] : *aps) {
                if (!equalsNoCase(apsKey, "alert")) continue;
                // A plain string alert is shown as it is: it is not localised and does not set
                // pushMsg.
                if (const std::string* text = alert.asString())
                    notify.alertMsg = *text;
                else if (const compat::JsonObject* fields = alert.asObject())
                    parseAlert(*fields, notify, localize);
                // Only the first member matching "alert" counts, even when its value is neither
                // text nor an object.
                break;
            }
        }
    }
    // Stops an old server time from being applied to a new request. A message keeps the earlier
    // time, and action itself may come from an earlier payload if this one has no "PLAY".
    if (notify.action != 2 && !serverTimeGiven) notify.lServerTime = 0;
}

// Stricter than action 2 in parseNotification: the value must be a JSON string equal to "Message",
// so an unknown or missing "PLAY" answers false.
bool msgNotifyInfo(const JsonValue& payload) {
    const compat::JsonObject* members = payload.asObject();
    if (!members) return false;
    for (const auto& [key, value] : *members)
        if (const std::string* text = value.asString(); text && equalsNoCase(key, "PLAY") && equalsNoCase(*text, "Message"))
            return true;
    return false;
}

// Makes one pass over the message and never rescans what it inserts, so a "%@" inside the argument
// stays literal. "%1$@ at 5%%" with "Cam" gives "Cam at 5%".
std::string substituteMessageArgument(std::string_view message, std::string_view argument) {
    std::string out;
    out.reserve(message.size() + argument.size());
    for (size_t i = 0; i < message.size(); ++i) {
        if (message[i] != '%') {
            out += message[i];
            continue;
        }
        const std::string_view rest = message.substr(i);
        if (rest.substr(0, 2) == "%@") {
            out += argument;
            // Skips one character less than the sequence is long, since the loop's own ++i takes
            // the last step.
            i += 1;
        } else if (rest.substr(0, 4) == "%1$@") {
            out += argument;
            i += 3;
        } else if (rest.substr(0, 2) == "%%") {
            out += '%';
            i += 1;
        } else {
            out += '%';
        }
    }
    return out;
}

std::string percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must exist and be hexadecimal. "%20" becomes a blank, while "%2" at the end
        // and "%zz" pass through character by character.
        if (text[i] == '%' && i + 2 < text.size() && decodeHex(text[i + 1]) >= 0 && decodeHex(text[i + 2]) >= 0) {
            out += static_cast<char>(decodeHex(text[i + 1]) * 16 + decodeHex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Splits the URL at "&". For "x?BrowserUrl=page&CH=2" launchUrl becomes "page" and channel 2.
// Members whose key is absent keep what info held before, and launchName is not set here.
bool parseLaunchInfo(std::string_view url, AppLaunchInfo& info) {
    const size_t firstAmp = url.find('&');
    const std::string_view first = url.substr(0, firstAmp);
    static constexpr std::string_view kBrowser = "BrowserUrl=";
    const size_t at = findNoCase(first, kBrowser);
    if (at == std::string_view::npos) return false;
    info.launchUrl = std::string(first.substr(at + kBrowser.size()));

    std::string_view rest = firstAmp == std::string_view::npos ? std::string_view() : url.substr(firstAmp + 1);
    bool more = firstAmp != std::string_view::npos;
    while (more) {
        const size_t amp = rest.find('&');
        const std::string_view part = rest.substr(0, amp);
        // more is tracked apart from rest because rest is also empty after a trailing "&"; that
        // last empty part is examined once and matches nothing.
        more = amp != std::string_view::npos;
        rest = more ? rest.substr(amp + 1) : std::string_view();

        static constexpr std::string_view kKeys[] = {"IP=",     "PORT=", "username=", "password=",
                                                     "method=", "CH=",   "PlayTime=", "EndTime="};
        // The index k ties this table to the switch, so a new key needs its case at the same
        // position. A key counts wherever it occurs in the part, and the first one in table order
        // wins.
        for (size_t k = 0; k < std::size(kKeys); ++k) {
            const size_t pos = findNoCase(part, kKeys[k]);
            if (pos == std::string_view::npos) continue;
            const std::string_view value = part.substr(pos + kKeys[k].size());
            switch (k) {
                case 0: info.ipAddr = std::string(value); break;
                case 1: info.port = decimalValue(value); break;
                case 2: info.userName = std::string(value); break;
                case 3: info.password = std::string(value); break;
                // Any method other than "Playback" means live view (0).
                case 4: info.action = equalsNoCase(value, "Playback") ? 1 : 0; break;
                case 5: info.channel = decimalValue(value); break;
                case 6: {
                    uint16_t* f[6] = {&info.st_year, &info.st_month, &info.st_day,
                                      &info.st_hour, &info.st_minute, &info.st_second};
                    // Decoding comes first because the blank between date and time may arrive as
                    // "%20", which the scan would not accept. The other values are stored
                    // undecoded.
                    scanDateTime(percentDecode(value), f);
                    break;
                }
                case 7: {
                    uint16_t* f[6] = {&info.et_year, &info.et_month, &info.et_day,
                                      &info.et_hour, &info.et_minute, &info.et_second};
                    scanDateTime(percentDecode(value), f);
                    break;
                }
            }
            break;
        }
    }
    return true;
}

// Looks only at the first five and last three characters, so anything following the file extension
// makes the answer false.
bool isExchangeFileURL(std::string_view url) {
    if (url.size() < 5 || !equalsNoCase(url.substr(0, 5), "file:")) return false;
    if (url.size() < 3) return false;
    const std::string_view ext = url.substr(url.size() - 3);
    return equalsNoCase(ext, "avz") || equalsNoCase(ext, "xml");
}

// "com.example.viewer" gives "viewer"; an id without a dot is kept whole.
std::string launchNameOf(std::string_view sourceApplication) {
    const size_t dot = sourceApplication.rfind('.');
    return std::string(dot == std::string_view::npos ? sourceApplication : sourceApplication.substr(dot + 1));
}

std::string backToLaunchAddress(const AppLaunchInfo& info) {
    if (findNoCase(info.launchName, "mobilesafari") != std::string_view::npos) return info.launchUrl + "?mode=back";
    return info.launchName + "://";
}

// The cloud actions 4 to 6 answer false. For a message, a present but empty macAddr still counts
// as naming a device.
bool isPushNotifyOpen(const AppPushNotify& notify) {
    return notify.action == 0 || notify.action == 1 || notify.action == 3 || (notify.action == 2 && notify.macAddr);
}

std::string tokenText(const std::vector<uint8_t>& token) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    // Three characters a byte cover two digits and a comma. The bytes 0x0a and 0xff give "0a,ff",
    // and an empty token gives an empty string.
    out.reserve(token.size() * 3);
    for (size_t i = 0; i < token.size(); ++i) {
        if (i) out += ',';
        out += kHex[token[i] >> 4];
        out += kHex[token[i] & 0xF];
    }
    return out;
}

NotifyGate gateNotification(NotifyRateState& state, const std::string& description, bool isMessage,
                            compat::Nanos now) {
    if (state.lastPushInfo && *state.lastPushInfo == description) return NotifyGate::Duplicate;
    // Stored before the time check, so a payload refused as TooSoon is a Duplicate when it is sent
    // again unchanged.
    state.lastPushInfo = description;
    if (state.isFirstNotify) {
        state.lastNotifyDate = now;
        state.isFirstNotify = false;
        return NotifyGate::Accepted;
    }
    // The date is left alone on refusal, so the interval runs from the last accepted notification
    // and a steady stream cannot block itself for good. After one accepted at 0 s, another at 2 s
    // is refused and a different one at exactly 2.5 s passes. Accepted messages also restart the
    // interval.
    if (!isMessage && now - state.lastNotifyDate < kNotifyInterval) return NotifyGate::TooSoon;
    state.lastNotifyDate = now;
    return NotifyGate::Accepted;
}

bool homeScreenCanTake(const NotifyTarget& target) {
    // This case decides alone: an open document sheet is not considered here.
    if (target.isPad && target.padAnimation) return target.viewState == 14;
    if (target.viewState == 29 || target.viewState == 41) return false;
    return !target.docInteraction;
}

}  // namespace app
