// Newer-form CGI requests answered from a legacy device: dispatch, the account, user, time,
// firmware and serial CGIs, and the reply text.
#include "stream/legacy/KorvelEmulation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "stream/legacy/KorvelConfig.h"
#include "stream/legacy/KorvelDevice.h"
#include "stream/legacy/KorvelSerial.h"
#include "stream/legacy/KorvelSession.h"

namespace {

// The caller's reply buffer has this size whatever the text, and the text is cut to one byte less
// so that the terminator fits.
constexpr size_t kReplyCapacity = 51200;
constexpr int kUserSlots = 5;
constexpr int kNameSize = 16;
// Byte offsets of four per-user columns in the secure block: 5 names of 16 bytes fill 8 to 87, 5
// passwords 88 to 167, 5 level bytes start at 168 and 5 four-byte life times at 176. Slot 2
// therefore has its name at 40, password at 120, level at 170 and life time at 184.
constexpr int kSecureNames = 8;
constexpr int kSecurePasswords = 88;
constexpr int kSecureLevels = 168;
constexpr int kSecureLifetimes = 176;
constexpr int kMaxUsers = 5;
// Sent for every result other than 1, so -2 and -3 differ in the return value but not in the text.
constexpr std::string_view kErrorText = "-3\nERROR: Unknown action.\n";

// Matches anywhere in the text, so callers must test a longer or more specific text before one it
// contains.
bool Has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The "&"-separated parameters after the first token.
std::vector<std::string_view> Parameters(std::string_view request) {
    // The entries are views into `request` and hold no copy, so they are valid only as long as its
    // characters are. "a&b=1&c" gives "b=1" and "c"; text without "&" gives an empty list.
    std::vector<std::string_view> parameters;
    size_t at = request.find('&');
    while (at != std::string_view::npos) {
        const size_t next = request.find('&', at + 1);
        parameters.push_back(request.substr(at + 1, next == std::string_view::npos ? next : next - at - 1));
        at = next;
    }
    return parameters;
}

// "name=value" fields in this order, each value non-empty and up to the next "&" (the last one
// up to the end of the line): the values, or false when the text does not have that form.
bool ReadFields(std::string_view text, std::initializer_list<std::string_view> names, std::string_view* values) {
    // `values` must have room for as many entries as `names`, and some may already be filled when
    // the result is false. "user=a&pwd=b" read as "user=", "pwd=" gives "a" and "b". If the "&"
    // after "a" is missing, the value runs to the end, nothing is left, and the next name fails to
    // match.
    size_t i = 0;
    for (std::string_view name : names) {
        if (text.substr(0, name.size()) != name) return false;
        text.remove_prefix(name.size());
        const bool last = i + 1 == names.size();
        const size_t end = text.find(last ? '\n' : '&');
        values[i] = text.substr(0, end);
        if (values[i].empty()) return false;
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++i;
    }
    return true;
}

// What a handler works on. Apart from `text`, all members are references to objects owned by
// Dispatch or its caller, so a Request must not outlive that call. Handlers edit the blocks in
// place, and nothing reaches the device until a block is written.
struct Request {
    KorvelDevice& device;
    tagStreamSession& session;
    KorvelBlocks& blocks;
    std::string_view text;
    std::string& reply;
};

uint8_t* UserName(KorvelBlocks& blocks, int slot) { return blocks[kBlockSecure] + kSecureNames + kNameSize * slot; }

// Gives the first slot whose name equals `name`, or -1. An unused slot has an empty name, so
// searching for "" finds the first free one, which is how PwdGrpAdd gets its slot.
int FindUser(KorvelBlocks& blocks, std::string_view name) {
    for (int slot = 0; slot < kUserSlots; ++slot) {
        if (KorvelFieldText(UserName(blocks, slot), kNameSize) == name) return slot;
    }
    return -1;
}

// Sends the whole secure block, so it must have been read from the device before a handler changes
// a part of it. Any result of the device call other than 1 becomes -3.
int WriteSecure(Request& request) {
    int length = kKorvelBlocks[kBlockSecure].size;
    return request.device.SetControlCGI(kOptionSecure, request.blocks[kBlockSecure], &length) == 1 ? 1 : -3;
}

// Password, level and life time of a slot from "pwd", "grp" and "lifetime"; unknown words
// leave their fields.
void SetUserFields(KorvelBlocks& blocks, int slot, std::string_view password, std::string_view group,
                   std::string_view lifetime) {
    uint8_t* secure = blocks[kBlockSecure];
    KorvelSetFieldText(secure + kSecurePasswords + kNameSize * slot, kNameSize, password);
    KorvelParseLevel(group, secure + kSecureLevels + slot);
    int32_t minutes = 0;
    // Life times are stored as four little-endian bytes per slot; `minutes` is written only when
    // the word was understood.
    if (KorvelParseLifetime(lifetime, &minutes)) KorvelWriteLE32(secure + kSecureLifetimes + 4 * slot, minutes);
}

int PwdGrpList(Request& request) {
    const uint8_t* secure = request.blocks[kBlockSecure];
    char line[128];
    for (int slot = 0; slot < kUserSlots; ++slot) {
        const std::string name = KorvelFieldText(UserName(request.blocks, slot), kNameSize);
        // An empty name marks a free slot, which is left out of the list.
        if (name.empty()) continue;
        snprintf(line, sizeof line, "%s.Level=%s\n", name.c_str(), KorvelLevelName(secure[kSecureLevels + slot]));
        request.reply += line;
        // A stored life time that has no name gives a null pointer, and the user is then listed
        // with the level line alone.
        if (const char* lifetime = KorvelLifetimeName(KorvelReadLE32(secure + kSecureLifetimes + 4 * slot))) {
            snprintf(line, sizeof line, "%s.Lifetime=%s\n", name.c_str(), lifetime);
            request.reply += line;
        }
    }
    return 1;
}

int PwdGrpUpdate(Request& request, std::string_view update) {
    int count = 0;
    // The user limit is tried first because it shares the update action with the per-user form.
    // The copy into a string supplies the terminator that sscanf needs and a string_view does not
    // promise.
    if (sscanf(std::string(update).c_str(), "max_user=%d", &count) == 1) {
        // The limit is byte 2 of the block and is held to 0..5 before narrowing: 9 is stored as 5
        // and -1 as 0.
        request.blocks[kBlockSecure][2] = static_cast<uint8_t>(std::clamp(count, 0, kMaxUsers));
        return WriteSecure(request);
    }
    std::string_view values[4];
    // A change that cannot be made is refused rather than reported as done.
    if (!ReadFields(update, {"user=", "pwd=", "grp=", "lifetime="}, values)) return -3;
    // The name is only the key of the search; an update changes the password, level and life time
    // but cannot rename a user.
    const int slot = FindUser(request.blocks, values[0]);
    if (slot < 0) return -3;
    SetUserFields(request.blocks, slot, values[1], values[2], values[3]);
    return WriteSecure(request);
}

int PwdGrpDelete(Request& request, std::string_view del) {
    std::string_view name[1];
    if (!ReadFields(del, {"user="}, name)) return -3;
    const int slot = FindUser(request.blocks, name[0]);
    if (slot < 0) return -3;
    uint8_t* secure = request.blocks[kBlockSecure];
    // Names, passwords, levels and life times move up one slot each; the last slot is cleared.
    struct Column {
        int offset;
        int width;
    };
    // All four columns must shift by the same slot, or a user would end up with the password or
    // level of another.
    for (Column column : {Column{kSecureNames, kNameSize}, Column{kSecurePasswords, kNameSize},
                          Column{kSecureLevels, 1}, Column{kSecureLifetimes, 4}}) {
        uint8_t* base = secure + column.offset;
        // Source and target overlap, hence memmove. Deleting slot 1 moves three entries; for the
        // names that is 48 bytes from offset 40 to 24 of the block. Deleting slot 4 moves nothing
        // and only the clearing below applies.
        std::memmove(base + column.width * slot, base + column.width * (slot + 1),
                     column.width * (kUserSlots - 1 - slot));
        std::memset(base + column.width * (kUserSlots - 1), 0, column.width);
    }
    return WriteSecure(request);
}

int PwdGrpAdd(Request& request, std::string_view add) {
    std::string_view values[4];
    if (!ReadFields(add, {"user=", "pwd=", "grp=", "lifetime="}, values)) return -3;
    // The empty name finds the first free slot; with all five in use the request is refused.
    const int slot = FindUser(request.blocks, "");
    if (slot < 0) return -3;
    KorvelSetFieldText(UserName(request.blocks, slot), kNameSize, values[0]);
    SetUserFields(request.blocks, slot, values[1], values[2], values[3]);
    return WriteSecure(request);
}

int UserInfo(Request& request) {
    static constexpr const char* kPal[] = {"640*552", "320*276", "160*138"};
    static constexpr const char* kNtsc[] = {"640*456", "320*228", "160*114"};
    // The online block is read as five records of 24 bytes: the name in bytes 0 to 15, the address
    // in 16 to 19, the level in 20, the resolution index in 22 and the quality in 23.
    const uint8_t* online = request.blocks[kBlockOnline];
    int listed = 0;
    char line[128];
    for (int entry = 0; entry < 5; ++entry) {
        const uint8_t* e = online + 24 * entry;
        const std::string name = KorvelFieldText(e, kNameSize);
        if (name.empty()) continue;
        ++listed;
        snprintf(line, sizeof line, "Username=%s\nIPAddress=%d.%d.%d.%d\nLevel=%s\n", name.c_str(), e[16], e[17], e[18],
                 e[19], KorvelLevelName(e[20]));
        request.reply += line;
        // The index comes from the device and the tables have three entries; a larger value leaves
        // the resolution line out instead of reading past them.
        if (e[22] < 3) {
            snprintf(line, sizeof line, "Resolution=%s\n", (request.session.videoSystem == 1 ? kPal : kNtsc)[e[22]]);
            request.reply += line;
        }
        request.reply += e[23] == 0 ? "Quality=HIGH\n" : e[23] == 1 ? "Quality=MIDDLE\n" : "Quality=LOW\n";
    }
    // The count can be known only after the loop, so it closes the reply. It counts the entries
    // listed, not the five records.
    snprintf(line, sizeof line, "Online-Number=%d", listed);
    request.reply += line;
    return 1;
}

struct KeyCommand {
    int code;
    int command;
};
// Remote-key codes of the newer interface and the command index each one sends.
constexpr KeyCommand kRemoteKeys[] = {
    {0, 55},  {1, 57},  {2, 54},  {3, 58},  {15, 38}, {16, 20}, {19, 53}, {20, 47},
    {21, 65}, {22, 34}, {23, 35}, {24, 56}, {25, 19}, {26, 18}, {27, 48}, {28, 51},
    {29, 52}, {37, 66}, {38, 44}, {39, 64}, {72, 46}, {90, 50}, {91, 49}, {110, 45},
};

// The two words that follow the selector in a slave key; both must match an entry for its command
// to be taken.
struct SlaveKey {
    unsigned second;
    unsigned third;
    int command;
};
constexpr SlaveKey kSlaveKeys[] = {
    {0xFF, 0xEF, 24}, {0xFE, 0xFF, 30}, {0xFD, 0xFF, 31}, {0xF7, 0xFF, 32}, {0xFB, 0xFF, 33}, {0xFF, 0x7F, 46},
    {0x0F, 0xFF, 47}, {0xBF, 0xFF, 54}, {0xEF, 0xFF, 55}, {0xFF, 0xBF, 56}, {0xDF, 0xFF, 57}, {0x7F, 0xFF, 58},
    {0xAF, 0xFF, 67}, {0x6F, 0xFF, 68}, {0x9F, 0xFF, 69}, {0x5F, 0xFF, 70},
};

// Takes the second hexadecimal word of `data` as the key; the first is skipped and not counted by
// sscanf. Keys 55 to 70 become commands 0 to 15, others go through kRemoteKeys, whose codes are
// decimal. "0 37" is key 55 and gives 0; "0 15" is key 21 and gives 65.
int MasterCommand(std::string_view data) {
    unsigned key = 0;
    if (sscanf(std::string(data).c_str(), "%*x %x", &key) != 1) return -1;
    if (key >= 55 && key <= 70) return static_cast<int>(key - 55);
    for (const auto& entry : kRemoteKeys) {
        if (static_cast<unsigned>(entry.code) == key) return entry.command;
    }
    return -1;
}

int SlaveCommand(std::string_view data) {
    const std::string text(data);
    unsigned lead = 0;
    // The first word must be a hexadecimal number other than zero, or there is no command.
    if (sscanf(text.c_str(), "%x", &lead) != 1 || lead < 1) return -1;
    unsigned selector = 0, second = 0, third = 0;
    // Words two to four are skipped, the fifth is the selector and the next two are the key. Two
    // conversions are enough because selector 0x50 needs no third word. With 0x4B a missing third
    // word stays 0, which matches no entry of kSlaveKeys.
    if (sscanf(text.c_str(), "%*x %*x %*x %*x %x %x %x", &selector, &second, &third) < 2) return -1;
    // Here the second word is itself the command index and only has to be in range: "1 0 0 0 50 3"
    // gives 3.
    if (selector == 0x50) return second < kSerialCommandKeys ? static_cast<int>(second) : -1;
    if (selector != 0x4B) return -1;
    for (const auto& entry : kSlaveKeys) {
        if (entry.second == second && entry.third == third) return entry.command;
    }
    return -1;
}

int Serial(Request& request) {
    const auto parameters = Parameters(request.text);
    if (parameters.empty()) return -3;
    tagSerialCommand record;
    bool master = false;
    bool haveDevice = false;
    int command = -1;
    for (std::string_view parameter : parameters) {
        if (parameter.starts_with("device=")) {
            haveDevice = true;
            // Without a newline, find gives npos and the count is still huge after the
            // subtraction, so substr stops at the end of the text. Any name other than "MASTER"
            // selects the slave form.
            master = parameter.substr(7, parameter.find('\n') - 7) == "MASTER";
            record.unit = master ? 1u << 24 : 1u << 16;
        } else if (parameter.starts_with("data=") && haveDevice) {
            const std::string_view data = parameter.substr(5, parameter.find('\n') - 5);
            command = master ? MasterCommand(data) : SlaveCommand(data);
        }
    }
    // No unit, or a key without a command of its own, sends nothing and is refused.
    if (!haveDevice || command < 0) return -3;
    // The command index goes into bits 16 to 23: 33 becomes 0x00210000.
    record.command = static_cast<uint32_t>(command & 0xFF) << 16;
    return request.device.serial().SerialCommand(request.device, record) == 1 ? 1 : -3;
}

int Ptz(Request& request) {
    const auto parameters = Parameters(request.text);
    if (parameters.empty()) return -3;
    int x = 0, y = 0;
    for (std::string_view parameter : parameters) {
        const std::string text(parameter);
        // sscanf leaves its target alone when the literal part does not match, so each parameter
        // can be tried against both names and at most one coordinate changes.
        sscanf(text.c_str(), "PointX=%d", &x);
        sscanf(text.c_str(), "PointY=%d", &y);
    }
    // A coordinate that was not given stays 0, so an incomplete or non-positive point sends
    // nothing and still counts as success.
    if (x <= 0 || y <= 0) return 1;
    tagSerialCommand record;
    record.unit = 1u << 16;
    record.kind = 1u << 16 | 1;
    // X fills the high half and Y the low half: 10 and 20 give 0x000A0014. Each keeps only its low
    // 16 bits.
    record.command = static_cast<uint32_t>(x & 0xFFFF) << 16 | static_cast<uint32_t>(y & 0xFFFF);
    record.argument = 50u << 16;
    return request.device.serial().SerialCommand(request.device, record) == 1 ? 1 : -3;
}

int Time(Request& request) {
    // The time record is never sent; the set only has to read.
    constexpr std::string_view kSet = "Time.cgi?action=set";
    const size_t at = request.text.find(kSet);
    if (at != std::string_view::npos) {
        int fields[6] = {};
        sscanf(std::string(request.text.substr(at)).c_str(),
               "Time.cgi?action=set&year=%d&month=%d&day=%d&hour=%d&minute=%d&second=%d", &fields[0], &fields[1],
               &fields[2], &fields[3], &fields[4], &fields[5]);
    }
    return 1;
}

// Handlers of the requests other than "Config.cgi"; the first match wins.
int Handle(Request& request) {
    const std::string_view text = request.text;
    // Gives the text behind `prefix`, or an empty view when it is absent. The prefixes passed
    // below end in "&", so an action without parameters yields an empty view, which ReadFields
    // refuses.
    auto after = [&](std::string_view prefix) -> std::string_view {
        const size_t at = text.find(prefix);
        return at == std::string_view::npos ? std::string_view() : text.substr(at + prefix.size());
    };
    if (Has(text, "Time.cgi")) return Time(request);
    if (Has(text, "PwdGrp.cgi?action=list")) return PwdGrpList(request);
    if (Has(text, "PwdGrp.cgi?action=get&param=max_user")) {
        request.reply += "max_user=" + std::to_string(request.blocks[kBlockSecure][2]) + "\n";
        return 1;
    }
    if (Has(text, "PwdGrp.cgi?action=update")) return PwdGrpUpdate(request, after("PwdGrp.cgi?action=update&"));
    if (Has(text, "PwdGrp.cgi?action=del")) return PwdGrpDelete(request, after("PwdGrp.cgi?action=del&"));
    if (Has(text, "PwdGrp.cgi?action=add")) return PwdGrpAdd(request, after("PwdGrp.cgi?action=add&"));
    if (Has(text, "Firmware.cgi?action=get&information=version")) {
        request.reply += "Firmware-Version=" +
                         KorvelFieldText(reinterpret_cast<const uint8_t*>(request.session.firmwareVersion),
                                         sizeof request.session.firmwareVersion) +
                         "\n";
        return 1;
    }
    if (Has(text, "UserInfo.cgi?action=get")) return UserInfo(request);
    if (Has(text, "PTZ.cgi")) return Ptz(request);
    if (Has(text, "Serial.cgi")) return Serial(request);
    // A request that matches no handler succeeds, with only the status lines that Dispatch put in
    // the reply.
    return 1;
}

// Each request works on its own copy of the blocks, filled from the device before the handler
// runs. Only the block that the handler uses is read; firmware, PTZ and serial requests read none.
// A missing session or a failed read is -2, a refused request -3.
int Dispatch(KorvelDevice& device, std::string_view text, std::string& reply) {
    tagStreamSession* session = device.session();
    if (session == nullptr) return -2;
    auto blocks = std::make_unique<KorvelBlocks>();
    Request request{device, *session, *blocks, text, reply};
    if (Has(text, "Config.cgi")) {
        // Refused before the configuration is loaded, so it costs no exchange with the device.
        if (Has(text, "action=get&category=Network.SNTP")) return -3;
        if (KorvelLoadConfig(device, *session, *blocks) != 1) return -2;
        reply = "0\nOK\n";
        // The get test comes first, so a text that holds both actions is answered as a get.
        if (Has(text, "action=get")) return KorvelConfigGet(*session, *blocks, text, reply);
        if (Has(text, "action=set&")) return KorvelConfigSet(device, *session, *blocks, text);
        return -3;
    }
    if (Has(text, "UserInfo.cgi")) {
        if (KorvelReadBlock(device, *blocks, kBlockOnline) != 1) return -2;
    } else if (Has(text, "Time.cgi")) {
    } else if (Has(text, "PwdGrp.cgi")) {
        if (KorvelReadBlock(device, *blocks, kBlockSecure) != 1) return -2;
    } else if (Has(text, "Login.cgi") || Has(text, "NetworkBk.cgi")) {
        return -3;
    }
    reply = "0\nOK\n";
    return Handle(request);
}

}  // namespace

int KorvelConfigRequest(KorvelDevice& device, const char* /*credentials*/, const char* request, char** reply,
                        int* length) {
    std::string text;
    const int result = request != nullptr ? Dispatch(device, request, text) : -3;
    // Whatever a handler had already added to the reply is discarded on failure.
    if (result != 1) text = kErrorText;
    if (text.size() >= kReplyCapacity) text.resize(kReplyCapacity - 1);
    // The buffer is allocated for failures too, so the caller has to release it whatever the
    // result. A null `reply` simply skips the text.
    if (reply != nullptr) {
        *reply = new char[kReplyCapacity];
        std::memcpy(*reply, text.c_str(), text.size() + 1);
    }
    // The length leaves out the terminator, so it is at most 51199.
    if (length != nullptr) *length = static_cast<int>(text.size());
    return result;
}

int KorvelFreeBuffer(char* buffer) {
    // Matches the new[] in KorvelConfigRequest; deleting a null pointer does nothing.
    delete[] buffer;
    return 1;
}
