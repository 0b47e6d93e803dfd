/*
 * Builds request paths for legacy devices and turns their text replies into the fields of a
 * tagStreamSession. KorvelParseLoginReply reads identity, limits and source counts line by line,
 * while KorvelParseDeviceInfoReply searches the whole text for keys and fills the serial ports
 * that KorvelSerial later addresses. The latter also takes a KorvelModel, which KorvelLookupModel
 * makes from a product id and a model table parsed once and shared. Text values are cut to their
 * fields, and keys a reply lacks mostly leave the session as it was.
 */
#include "stream/legacy/KorvelSession.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "compat/Log.h"
#include "stream/legacy/StreamRuntime.h"

extern const std::string_view kKorvelModelsText;

namespace {

constexpr std::array<std::string_view, 18> kOptionNames = {
    "ALL",  "INF",  "IP",  "SECURE", "DNS",   "SMTP",   "FTP",     "PPPOE",  "SYSTEM",
    "SNTP", "IMG", "RS485", "ALARM", "ONLINE", "DVRLIVE", "DVROSD", "DVRREC", "PERI",
};

// A path's position is its index for KorvelCgiPath, so entries must not be moved or merged.
// "/GetVersion.cgi" stands at both 30 and 32, and "/GetLog.cgi" and "/Getlog.cgi" are separate
// entries that differ in case.
constexpr std::array<std::string_view, kCgiCount> kCgiPaths = {
    "/Login.cgi",          "/RequestStream.cgi",    "/GetSysCfg.cgi",       "/SetSysCfg.cgi",
    "/GetOnlineUser.cgi",  "/RS485Cmd.cgi",         "/SetPenta.cgi",        "/RebootServer.cgi",
    "/Reboot.cgi",         "/GetLog.cgi",           "/Getlog.cgi",          "/SyncServerTime.cgi",
    "/SyncTime.cgi",       "/UpgradeFirmware.cgi",  "/UpgradeFirmwareNew.cgi", "/UpgradeFW.cgi",
    "/SetChannel.cgi",     "/Setresolution.cgi",    "/Setquality.cgi",      "/Setbrcssa.cgi",
    "/Periodcommand.cgi",  "/Getvideo.cgi",         "/Getdeviceinfo.cgi",   "/SetRetr.cgi",
    "/GetDvrHDD.cgi",      "/NetworkBk.cgi",        "/PTZReset.cgi",        "/GetColor.cgi",
    "/SetColor.cgi",       "/GetSearchList.cgi",    "/GetVersion.cgi",      "/CancelNB.cgi",
    "/GetVersion.cgi",     "/GetDvrName.cgi",       "/getDefaultLang.cgi",  "/getIndexLang.cgi",
    "/GetCameraCfg.cgi",   "/SetCameraCfg.cgi",     "/GetCameraInfo.cgi",   "/SetCameraInfo.cgi",
    "/SetSelChannel.cgi",  "/SearchPlayBack.cgi",   "/GetDvrDate.cgi",      "/SetDvrDate.cgi",
    "/GetRecordSetting.cgi", "/SetRecordSetting.cgi",
};

}  // namespace

// An index out of range gives an empty view, not an error; KorvelCgiPath does the same.
std::string_view KorvelOptionName(int option) {
    if (option < 0 || option >= static_cast<int>(kOptionNames.size())) return {};
    return kOptionNames[static_cast<size_t>(option)];
}

std::string_view KorvelCgiPath(int index) {
    if (index < 0 || index >= kCgiCount) return {};
    return kCgiPaths[static_cast<size_t>(index)];
}

CmdString::CmdString(std::string_view path) : buffer_(new char[kCapacity]()) { append(path); }

// A path that would overflow the buffer is cut; the device then refuses it rather than the
// program writing past the buffer.
void CmdString::append(std::string_view text) {
    // One byte is held back for the terminator, so the buffer stays a valid C string even when
    // full.
    size_t room = kCapacity - 1 - length_;
    size_t n = text.size() < room ? text.size() : room;
    text.copy(buffer_.get() + length_, n);
    length_ += n;
    buffer_[length_] = '\0';
}

// The first item gets "?" and later ones "&". Name and value must not be null, since both are
// turned into string views.
void CmdString::AddText(const char* name, const char* value) {
    append(count_ == 0 ? "?" : "&");
    append(name);
    append("=");
    append(value);
    ++count_;
}

// Unlike AddText this writes no "?" for a first item: the name follows the path directly. A path
// that needs the "?" must get an AddText item before it.
void CmdString::AddNumber(const char* name, int value) {
    char number[16];
    std::snprintf(number, sizeof number, "%d", value);
    if (count_ != 0) append("&");
    append(name);
    append("=");
    append(number);
    ++count_;
}

// Without video the frame buffer pointer stays null, so users of an audio-only object must not
// follow it.
KorvelMediaData::KorvelMediaData(bool video) {
    if (video) frameBuffer = std::make_unique<KorvelFrameBuffer>();
}

KorvelMediaData::~KorvelMediaData() = default;

namespace {

// Copies a value into a text field, cut to the field with its terminator.
template <size_t N>
void copyField(char (&field)[N], std::string_view value) {
    const size_t n = std::min(value.size(), N - 1);
    value.copy(field, n);
    field[n] = '\0';
}

// substr shortens itself when the text is shorter than the prefix, and the comparison then fails.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(text[i])) != std::toupper(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

// A decimal integer at the start of the text (sign allowed), saturated; 0 when none.
int toInt(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        // Limiting the value at each digit keeps the long long from overflowing however many
        // digits come. "99999999999" gives 2147483647, and with a minus sign -2147483647.
        if (value > 0x7FFFFFFF) value = 0x7FFFFFFF;
    }
    return static_cast<int>(negative ? -value : value);
}

// Holds the parsed model text, whose lines read "kind ID MINOR NUMBER", "group-a ID...", "group-b
// ID..." and "ch-one ID".
struct ModelTable {
    std::map<std::pair<std::string, std::string>, int> kinds;  // minor "*" = any
    // The position in this list matters, as it becomes KorvelModel::groupA; groupB is just tested
    // for membership.
    std::vector<std::string> groupA;
    std::vector<std::string> groupB;
    std::string channelOne;
};

// The text is parsed on the first call and the result kept for the life of the program.
// Initialization of a static local is thread-safe, so no lock is needed.
const ModelTable& models() {
    static const ModelTable table = [] {
        ModelTable t;
        std::string_view text = kKorvelModelsText;
        int lineNumber = 0;
        while (!text.empty()) {
            const size_t end = text.find('\n');
            std::string_view line = text.substr(0, end);
            text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
            ++lineNumber;
            // Everything from "#" on is a comment. Without one, find returns npos and the whole
            // line is kept.
            line = line.substr(0, line.find('#'));
            std::vector<std::string> words;
            size_t i = 0;
            while (i < line.size()) {
                while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
                size_t j = i;
                while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j]))) ++j;
                if (j > i) words.emplace_back(line.substr(i, j - i));
                i = j;
            }
            if (words.empty()) continue;
            // Kind numbers outside 1 to 54 are refused and logged as not understood. A repeated
            // pair of ids takes the later line's number.
            if (words[0] == "kind" && words.size() == 4 && toInt(words[3]) >= 1 && toInt(words[3]) <= 54) {
                t.kinds[{words[1], words[2]}] = toInt(words[3]);
            } else if (words[0] == "group-a" && words.size() <= 4) {
                // Four words at most means up to three ids, which matches the three entries of
                // kRetrTypes in KorvelParseDeviceInfoReply. A later group line replaces the list
                // instead of adding to it.
                t.groupA.assign(words.begin() + 1, words.end());
            } else if (words[0] == "group-b") {
                t.groupB.assign(words.begin() + 1, words.end());
            } else if (words[0] == "ch-one" && words.size() == 2) {
                t.channelOne = words[1];
            } else {
                // A bad line is reported and skipped; the rest of the table still loads.
                vm_log_warning("legacy stream: model table line %d not understood", lineNumber);
            }
        }
        return t;
    }();
    return table;
}

// The token after a key and one separator character, up to a space, ":", "=", ";" or a line end.
std::string_view tokenAfter(std::string_view text, size_t keyEnd) {
    // Exactly one character after the key is skipped, whatever it is: after the key in "MID=3;SID"
    // the token is "3". A key at the very end, or a second separator right after the first, gives
    // an empty token, which toInt reads as 0.
    if (keyEnd >= text.size()) return {};
    const size_t start = keyEnd + 1;
    const size_t end = text.find_first_of(" :=;\r\n", start);
    return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// Finds `key` from `*from` on; its value, and `*from` moves past the key.
bool findValue(std::string_view text, std::string_view key, size_t* from, std::string_view* value) {
    // The key is matched anywhere, even inside a longer word. On a miss the position and value
    // stay unchanged, so a caller can go on with the next key.
    const size_t at = text.find(key, *from);
    if (at == std::string_view::npos) return false;
    *from = at + key.size();
    *value = tokenAfter(text, *from);
    return true;
}

// Searches from the start each time, so keys read this way may come in any order.
bool findValue(std::string_view text, std::string_view key, std::string_view* value) {
    size_t from = 0;
    return findValue(text, key, &from, value);
}

// A reported type 1 is stored as 11, one of the two kinds that take point messages in
// KorvelSerial::SerialCommand. Other values keep their low eight bits.
uint8_t serialType(int value) { return static_cast<uint8_t>(value == 1 ? 11 : value); }

}  // namespace

KorvelModel KorvelLookupModel(const char* productId, const char* productIdMinor) {
    const ModelTable& t = models();
    KorvelModel model;
    const std::string id = productId ? productId : "";
    const std::string minor = productIdMinor ? productIdMinor : "";
    // An exact pair of ids wins over the "*" entry. An empty minor id skips the exact entry, so
    // just "*" can match it.
    if (auto exact = t.kinds.find({id, minor}); exact != t.kinds.end() && !minor.empty()) {
        model.kind = exact->second;
    } else if (auto any = t.kinds.find({id, "*"}); any != t.kinds.end()) {
        model.kind = any->second;
    }
    for (size_t i = 0; i < t.groupA.size(); ++i) {
        // The loop runs to the end, so a repeated id gets its last position.
        if (t.groupA[i] == id) model.groupA = static_cast<int>(i);
    }
    model.groupB = std::find(t.groupB.begin(), t.groupB.end(), id) != t.groupB.end();
    // The check for an empty name keeps an empty product id from matching a table without a
    // "ch-one" line.
    model.channelOne = !t.channelOne.empty() && t.channelOne == id;
    return model;
}

bool KorvelFirmwareAtLeast(const char* firmware, const char* version) {
    // A null firmware is compared as empty text.
    return CompareVersion4(version, firmware ? firmware : "") != 2;
}

// Kinds not listed count as one source. Kind 49, for example, has 16 video sources here and 4
// audio sources in KorvelAudioSourcesOfKind, where an unlisted kind has none.
int KorvelVideoSourcesOfKind(int kind) {
    if (kind > 53) return 1;
    switch (kind) {
        case 7: case 20: case 21: case 27: case 29: case 31: case 34: case 36:
        case 37: case 38: case 41: case 42: case 43: case 44: case 45:
            return 4;
        case 8: case 19: case 26: case 28: case 40: case 46: case 48: case 53:
            return 8;
        case 9: case 17: case 18: case 30: case 39: case 47: case 49: case 52:
            return 16;
        default:
            return 1;
    }
}

int KorvelAudioSourcesOfKind(int kind) {
    if (kind > 49) return 0;
    switch (kind) {
        case 1: case 4: case 5: case 6: case 21: case 23: case 24: case 25: case 32: case 35: case 42: case 43:
            return 1;
        case 2: case 27: case 29:
            return 2;
        case 17: case 18: case 19: case 28: case 30: case 34: case 38: case 44: case 45: case 48: case 49:
            return 4;
        default:
            return 0;
    }
}

int KorvelParseLoginReply(tagStreamSession& s, int* streamFormat, const char* text, size_t length) {
    // -1 marks a count the reply does not give, as distinct from a reported 0.
    s.videoSources = -1;
    s.audioSources = -1;
    std::string_view rest(text ? text : "", text ? length : 0);
    // The reply ends at its first NUL even when the length given is larger.
    rest = rest.substr(0, rest.find('\0'));
    int lineIndex = 0;
    while (!rest.empty()) {
        const size_t end = rest.find_first_of(";\n");
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Empty lines are counted too, so the two status lines must really be the first two.
        const int index = lineIndex++;
        if (s.serverIdentified == 1 && index < 2) {
            // For an identified server the reply has to begin with "0" and then "OK". Anything
            // else fails at once, with both source counts already set to -1 and the other fields
            // untouched.
            if (line != (index == 0 ? "0" : "OK")) return 0;
            continue;
        }
        std::string_view v;
        // Sets v on a match, which the branch taken then reads. The prefixes include the "=", so
        // "Product-ID=" does not also catch "Product-ID-Minor=".
        auto value = [&](std::string_view prefix) {
            if (!startsWith(line, prefix)) return false;
            v = line.substr(prefix.size());
            return true;
        };
        if (value("Session-ID=")) {
            copyField(s.sessionId, v);
        } else if (value("Product-Name=")) {
            copyField(s.productName, v);
        } else if (value("Product-ID=")) {
            copyField(s.productId, v);
        } else if (value("Product-ID-Minor=")) {
            copyField(s.productIdMinor, v);
        } else if (value("Firmware-Version=")) {
            copyField(s.firmwareVersion, v);
        } else if (value("MAC-Address=")) {
            HexTextToBytes(v, s.mac, sizeof s.mac, ':');
        } else if (value("Host-Name=")) {
        } else if (value("User-Level=")) {
            // Compares the start of the value, in either case, so text after the level name does
            // no harm. An unknown level leaves the field unchanged.
            if (startsWithNoCase(v, "SUPERVISOR")) s.userLevel = 0;
            else if (startsWithNoCase(v, "POWER USER")) s.userLevel = 1;
            else if (startsWithNoCase(v, "USER")) s.userLevel = 2;
            else if (startsWithNoCase(v, "GUEST")) s.userLevel = 3;
        } else if (value("Video-System=")) {
            if (v == "NTSC") s.videoSystem = 0;
            else if (v == "PAL") s.videoSystem = 1;
        } else if (value("Life-Time=")) {
            static constexpr std::pair<std::string_view, uint32_t> kLifeTimes[] = {
                {"INFINITE", 0},       {"1 DAY", 86'400'000}, {"1 HOUR", 3'600'000},
                {"10 MIN", 600'000}, {"5 MIN", 300'000},   {"1 MIN", 60'000},
            };
            // The text must match exactly: "1 HOUR" gives 3600000 ms and "INFINITE" gives 0. Other
            // texts leave the former life time in place.
            for (const auto& [name, ms] : kLifeTimes) {
                if (v == name) s.lifeTimeMs = ms;
            }
        } else if (value("Device-Title=")) {
            copyField(s.deviceTitle, v);
        } else if (value("Stream-Format=")) {
            // The caller may pass null when it does not need the format; an unknown name leaves
            // the caller's value alone.
            if (streamFormat && v == "H264") *streamFormat = 1;
            else if (streamFormat && v == "MPEG4") *streamFormat = 2;
            else if (streamFormat && v == "MJPG") *streamFormat = 3;
        } else if (value("Server-Language=")) {
            copyField(s.serverLanguage, v);
        } else if (value("Product-ShortName=")) {
            if (v == "V_Indep") s.vIndep = 1;
            else if (v == "None") s.vIndep = 0;
        } else if (value("Video-NbrOfSources=")) {
            s.videoSources = toInt(v);
        } else if (value("Audio-NbrOfSources=")) {
            s.audioSources = toInt(v);
        } else if (value("Capability=")) {
            // Keeps the first word only; without a space the whole value is taken.
            copyField(s.capability, v.substr(0, v.find(' ')));
        }
    }
    // An identified server's reply must at least carry its two status lines.
    return s.serverIdentified == 1 && lineIndex < 2 ? 0 : 1;
}

void KorvelParseDeviceInfoReply(tagStreamSession& s, const char* text, size_t length, const KorvelModel& model,
                                bool retrAllowed) {
    // Works on an upper-case copy, so keys match in any case. The values are upper case as well,
    // including the version texts stored below.
    std::string upper(text ? text : "", text ? length : 0);
    UpperCaseInPlace(upper.data(), upper.size());
    const std::string_view t = upper;
    std::string_view v;
    if (findValue(t, "LIFETIME", &v)) s.lifeTimeMs = static_cast<uint32_t>(toInt(v));
    if (findValue(t, "LINKDEVICE", &v)) {
        // A linked device stands in for the whole master list: one port with a default id, and the
        // type as reported, without the change serialType makes. MASTERNUM is not looked at in
        // this case.
        s.masterCount = 1;
        s.masters[0] = tagStreamSerialPort{};
        s.masters[0].type = static_cast<uint8_t>(toInt(v));
    } else {
        size_t from = 0;
        if (findValue(t, "MASTERNUM", &from, &v)) {
            // Limited to 2 because SerialCommand addresses no more masters than that.
            const int count = std::clamp(toInt(v), 0, 2);
            s.masterCount = static_cast<uint8_t>(count);
            for (int i = 0; i < count; ++i) {
                tagStreamSerialPort& port = s.masters[i];
                // Clears what an earlier reply left, so a port without its keys has default
                // values.
                port = tagStreamSerialPort{};
                // The position moves forward through the text, so each port's keys must follow
                // MASTERNUM in this order. "MASTERNUM=2;MID=1;MTYPE=1;MID=2;MTYPE=8" gives id 1
                // with type 11 and id 2 with type 8.
                if (findValue(t, "MID", &from, &v)) port.id = static_cast<uint8_t>(toInt(v));
                if (findValue(t, "MTYPE", &from, &v)) port.type = serialType(toInt(v));
            }
        }
    }
    if (findValue(t, "MULTICH", &v)) s.multiChannel = static_cast<uint8_t>(toInt(v));
    // Just the presence of the key counts, not its value. This has to come after the master list
    // is read, because it overrides the first master's type: group positions 0, 1 and 2 give 19,
    // 22 and 23.
    if (findValue(t, "RETR", &v) && model.groupA >= 0 && model.groupA <= 2 && retrAllowed) {
        static constexpr uint8_t kRetrTypes[3] = {19, 22, 23};
        s.masters[0].type = kRetrTypes[model.groupA];
    }
    if (findValue(t, "VIDEOMODE", &v)) s.videoSystem = toInt(v) == 1 ? 1 : 0;
    if (findValue(t, "USERLEVEL", &v)) {
        const int level = toInt(v);
        // SerialCommand copies this level to levelValue, which fills placeholder 1 and the level
        // byte of a point message. User level 10 gives 20; a level other than 0, 10 or 20 gives
        // 60.
        s.rs485Level = level == 0 ? 4 : level == 10 ? 20 : level == 20 ? 40 : 60;
    }
    if (findValue(t, "BOOT-VERSION", &v)) copyField(s.bootVersion, v);
    if (findValue(t, "2041-VERSION", &v)) copyField(s.version2041, v);
    if (findValue(t, "FPGA-VERSION", &v)) copyField(s.fpgaVersion, v);
    // A fresh position lets the slave list stand before or after the master list.
    size_t from = 0;
    if (findValue(t, "SLAVENUM", &from, &v)) {
        const int count = std::clamp(toInt(v), 0, 16);
        s.slaveCount = static_cast<uint8_t>(count);
        for (int i = 0; i < count; ++i) {
            tagStreamSerialPort& port = s.slaves[i];
            port = tagStreamSerialPort{};
            if (findValue(t, "SID", &from, &v)) port.id = static_cast<uint8_t>(toInt(v));
            if (findValue(t, "STYPE", &from, &v)) port.type = serialType(toInt(v));
            // The type was already mapped by serialType, so "STYPE=1;SPROTOCOL=1" goes from 1 to
            // 11 and then to 18. Kind 18 gets no point messages, unlike 11.
            if (findValue(t, "SPROTOCOL", &from, &v) && toInt(v) == 1 && port.type == 11) port.type = 18;
        }
    }
}
