/*
 * Converts AppSettingContent to and from a single text row of "key=value" entries joined by ";",
 * and holds the decimal readers that other code shares. composeAppSettingsRow writes the members
 * one after another, while applyAppSettingsRow looks each key up in a table of member pointers and
 * changes only the members it finds. A setting must therefore appear under the same key in both
 * the writer and the table to survive a save and a load.
 */
#include "app/AppSettings.h"

#include <cctype>
#include <limits>
#include <unordered_map>

// Below system version 10 hardware decoding starts off. The reader also ignores "hwdecode" there,
// so a stored "yes" cannot turn it back on.
AppSettingContent AppSettingContent::defaults(double systemVersion) {
    AppSettingContent s;
    if (systemVersion < 10) s.hwDecode = false;
    return s;
}

namespace app {
namespace {

const char* yesNo(bool b) { return b ? "yes" : "no"; }

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

enum class Kind { Bool, Int, Text, OptionalText };

// Describes one setting: kind tells which of the four member pointers is set, and the others stay
// null. The reader must switch on kind before using a pointer.
struct Field {
    Kind kind;
    bool AppSettingContent::*boolean = nullptr;
    int32_t AppSettingContent::*integer = nullptr;
    std::string AppSettingContent::*text = nullptr;
    std::optional<std::string> AppSettingContent::*optionalText = nullptr;
};

// These four helpers fill Field by position, so reordering its members would break them.
Field b(bool AppSettingContent::*m) { return {Kind::Bool, m}; }
Field i(int32_t AppSettingContent::*m) { return {Kind::Int, nullptr, m}; }
Field t(std::string AppSettingContent::*m) { return {Kind::Text, nullptr, nullptr, m}; }
Field o(std::optional<std::string> AppSettingContent::*m) { return {Kind::OptionalText, nullptr, nullptr, nullptr, m}; }

// Keys of the row and the properties they fill; "autologin", "hwdecode" and "turbo" have rules
// of their own in the reader.
const std::unordered_map<std::string_view, Field>& fields() {
    // Built once on first use. The string_view keys refer to string literals, which outlive the
    // table.
    static const std::unordered_map<std::string_view, Field> table = {
        {"autologin", b(&AppSettingContent::autoLogin)},
        {"ptzgesture", b(&AppSettingContent::ptzGesture)},
        {"turbo", i(&AppSettingContent::turboStep)},
        {"notifysound", b(&AppSettingContent::notifySnd)},
        {"autolock", b(&AppSettingContent::autoLock)},
        {"cache", i(&AppSettingContent::cacheSize)},
        {"seqtime", i(&AppSettingContent::seqTime)},
        {"updateddbv1027", b(&AppSettingContent::updatedDBV1027)},
        {"startup", i(&AppSettingContent::startupAction)},
        {"rtspprotocol", i(&AppSettingContent::rtspProto)},
        {"agreement", b(&AppSettingContent::agreementShowed)},
        {"sndduration", i(&AppSettingContent::soundDuration)},
        {"dlresolution", i(&AppSettingContent::dlresolution)},
        {"sndidx", i(&AppSettingContent::soundIndex)},
        {"pushaudio", t(&AppSettingContent::pushAudioFile)},
        {"audiocommit", b(&AppSettingContent::audioCommit)},
        {"addrmode", i(&AppSettingContent::addrMode)},
        {"updateddbv1035", b(&AppSettingContent::updatedDBV1035)},
        {"cache2", i(&AppSettingContent::cacheSize2)},
        {"record", i(&AppSettingContent::recordDuration)},
        {"hwdecode", b(&AppSettingContent::hwDecode)},
        {"private", b(&AppSettingContent::privatepolicyShowed)},
        {"fmupdatenotify", b(&AppSettingContent::fmUpdateNotify)},
        {"sortasc", b(&AppSettingContent::deviceSortByAsc)},
        {"easyddns", b(&AppSettingContent::supportEasyDDNS)},
        {"loginuuid", o(&AppSettingContent::loginUUID)},
        {"wizardmac", o(&AppSettingContent::wizardMac)},
        {"wizardmode", i(&AppSettingContent::wizardMode)},
        {"skipversion", o(&AppSettingContent::skipUpdateVersion)},
    };
    return table;
}

}  // namespace

// Reads leading blanks, an optional sign and digits, and stops at the first other character: "
// -12x" gives -12. Text without digits gives 0, and values beyond 64 bits stick at the nearest
// limit.
int64_t decimalValue64(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size() && isBlank(text[pos])) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    // Accumulate as a negative number so that the most negative value fits.
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    int64_t value = 0;
    bool saturated = false;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        const int digit = text[pos] - '0';
        if (saturated) continue;
        // Tests before multiplying, since signed overflow is undefined. Division cuts towards
        // zero, which makes the bound exact: with value at -922337203685477580 the digit 8 still
        // fits and gives the minimum, while 9 saturates.
        if (value < (kMin + digit) / 10) {
            saturated = true;
            continue;
        }
        value = value * 10 - digit;
    }
    if (saturated) return negative ? kMin : std::numeric_limits<int64_t>::max();
    if (negative) return value;
    // The minimum has no positive counterpart, so negating it would overflow. This is reached by
    // the text 9223372036854775808.
    return value == kMin ? std::numeric_limits<int64_t>::max() : -value;
}

// Clamps to 32 bits, so "3000000000" gives 2147483647.
int32_t decimalValue(std::string_view text) {
    const int64_t v = decimalValue64(text);
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

std::string composeAppSettingsRow(const AppSettingContent& s) {
    std::string row;
    row.reserve(512);
    auto item = [&row](std::string_view key, std::string_view value) {
        // The separator goes before every entry but the first, so the row has no trailing ";".
        if (!row.empty()) row += ';';
        row += key;
        row += '=';
        row += value;
    };
    auto number = [&item](std::string_view key, int32_t v) { item(key, std::to_string(v)); };
    item("autologin", yesNo(s.autoLogin));
    item("ptzgesture", yesNo(s.ptzGesture));
    number("turbo", s.turboStep);
    item("notifysound", yesNo(s.notifySnd));
    item("autolock", yesNo(s.autoLock));
    number("cache", s.cacheSize);
    number("seqtime", s.seqTime);
    item("updateddbv1027", yesNo(s.updatedDBV1027));
    number("startup", s.startupAction);
    number("rtspprotocol", s.rtspProto);
    item("agreement", yesNo(s.agreementShowed));
    number("sndduration", s.soundDuration);
    number("dlresolution", s.dlresolution);
    number("sndidx", s.soundIndex);
    item("pushaudio", s.pushAudioFile);
    item("audiocommit", yesNo(s.audioCommit));
    number("addrmode", s.addrMode);
    item("updateddbv1035", yesNo(s.updatedDBV1035));
    number("cache2", s.cacheSize2);
    number("record", s.recordDuration);
    item("hwdecode", yesNo(s.hwDecode));
    item("private", yesNo(s.privatepolicyShowed));
    item("fmupdatenotify", yesNo(s.fmUpdateNotify));
    item("sortasc", yesNo(s.deviceSortByAsc));
    item("easyddns", yesNo(s.supportEasyDDNS));

    // The wizard entries are written only while startupAction is 2 and a MAC is present; otherwise
    // they drop out of the row and a later load does not touch those members.
    const bool wizard = s.startupAction == 2 && s.wizardMac.has_value();
    if (s.loginUUID && wizard) {
        item("loginuuid", *s.loginUUID);
        item("wizardmac", *s.wizardMac);
        number("wizardmode", s.wizardMode);
    } else if (wizard) {
        item("wizardmac", *s.wizardMac);
        number("wizardmode", s.wizardMode);
    } else if (s.loginUUID) {
        item("loginuuid", *s.loginUUID);
    }
    if (s.skipUpdateVersion) item("skipversion", *s.skipUpdateVersion);
    return row;
}

// Applies a stored row on top of the values already in s, so settings missing from the row keep
// what the caller put there. Entries that are malformed, empty or unknown are skipped. Returns 1
// when "turbo" had to be adjusted, else 0.
int applyAppSettingsRow(std::string_view row, AppSettingContent& s, const SettingsReadContext& context) {
    int result = 0;
    while (!row.empty()) {
        const size_t semicolon = row.find(';');
        std::string_view entry = row.substr(0, semicolon);
        // The row advances before any check, so each continue below moves on to the next entry.
        row = semicolon == std::string_view::npos ? std::string_view() : row.substr(semicolon + 1);

        // key: at least one character up to the first "="; value: after blanks, up to the next blank.
        const size_t equals = entry.find('=');
        if (equals == 0 || equals == std::string_view::npos) continue;
        const std::string_view key = entry.substr(0, equals);
        std::string_view value = entry.substr(equals + 1);
        size_t start = 0;
        while (start < value.size() && isBlank(value[start])) ++start;
        size_t end = start;
        while (end < value.size() && !isBlank(value[end])) ++end;
        // The value is a single word: "cache= 5 MB" gives "5". Since an empty value is skipped
        // next, an entry such as "pushaudio=" leaves the current text in place.
        value = value.substr(start, end - start);
        if (value.empty()) continue;

        const auto found = fields().find(key);
        if (found == fields().end()) continue;
        const Field& f = found->second;
        if (key == "autologin" && context.isPad) continue;
        if (key == "hwdecode" && context.systemVersion < 10) continue;
        if (key == "turbo") {
            int32_t turbo = decimalValue(value);
            // A step without the 0x100 bit gets it added, so 3 becomes 259 and the result reports
            // the change. A value that already has the bit, such as 259, is kept, so reading it
            // again adds nothing.
            if (!(turbo & 0x100)) {
                turbo += 0x100;
                result = 1;
            }
            s.turboStep = turbo;
            continue;
        }
        switch (f.kind) {
            // Only the exact lower-case "yes" is true; any other word sets false.
            case Kind::Bool: s.*f.boolean = value == "yes"; break;
            case Kind::Int: s.*f.integer = decimalValue(value); break;
            case Kind::Text: s.*f.text = std::string(value); break;
            case Kind::OptionalText: s.*f.optionalText = std::string(value); break;
        }
    }
    return result;
}

}  // namespace app
