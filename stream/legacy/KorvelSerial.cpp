// The RS-485 command table: its text format, the unit kinds, and the messages built from it.
#include "stream/legacy/KorvelSerial.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <string>

#include "compat/Log.h"
#include "stream/legacy/KorvelDevice.h"
#include "stream/legacy/KorvelSession.h"

// The built-in table's text (generated from data/rs485-commands.txt).
const char* KorvelSerialBuiltInText();

namespace {

// These values are positions in kKeys. Sections 2 to 81 are the 80 command keys, so a section
// minus kKeyFirstCommand indexes KorvelSerialDevice::commands: "[CH1]" is section 2 and command 0.
// Moving an entry of kKeys changes which message a commandIndex selects.
constexpr int kKeyDeviceNumber = 0;
constexpr int kKeyDeviceName = 1;
constexpr int kKeyFirstCommand = 2;
constexpr int kKeyParameter = 82;
constexpr int kKeyPower = 83;
constexpr int kKeyEof = 84;
constexpr int kKeyDisplay = 85;
constexpr int kMaxDevices = 256;

// clang-format off
constexpr std::string_view kKeys[] = {
    "[DEVICE NUMBER]", "[DEVICE NAME]",
    "[CH1]", "[CH2]", "[CH3]", "[CH4]", "[CH5]", "[CH6]", "[CH7]", "[CH8]", "[CH9]", "[CH10]", "[CH11]",
    "[CH12]", "[CH13]", "[CH14]", "[CH15]", "[CH16]", "[UP_PIP]", "[UP_QUAD]", "[4CUT]", "[9CUT]",
    "[16CUT]", "[PIP]", "[POP]", "[71013]", "[AUTO]", "[ESC]", "[VCR]", "[LIVE]", "[QUAD]", "[FREEZE]",
    "[ZOOM_IN]", "[ZOOM_OUT]", "[FOCUS_IN]", "[FOCUS_OUT]", "[PLUS]", "[MINUS]", "[REMOTE_RECORD]",
    "[REBOOT]", "[ESCAPE]", "[SEC_ENTER]", "[STOP_RECORD]", "[RECORDING]", "[ZOOM]", "[SELECT]", "[LOCK]",
    "[SEARCH]", "[ENTER]", "[STOP]", "[RECORD]", "[REW]", "[FAST]", "[PAUSE]", "[SLOW]", "[PLAY]",
    "[JOYSTICK_LEFT]", "[JOYSTICK_UP]", "[JOYSTICK_MENU]", "[JOYSTICK_DOWN]", "[JOYSTICK_RIGHT]", "[TURBO]",
    "[PTZ]", "[ALARM]", "[ZOOM_IN_MAX]", "[ZOOM_OUT_MAX]", "[DIGITAL_ZOOM]", "[SET]", "[SEQUENCE]",
    "[JOYSTICK_LT]", "[JOYSTICK_RT]", "[JOYSTICK_LB]", "[JOYSTICK_RB]", "[4CUT_LT]", "[4CUT_RT]",
    "[4CUT_LB]", "[4CUT_RB]", "[4CUT_FLT]", "[4CUT_FRT]", "[4CUT_FLB]", "[4CUT_FRB]", "[QUAD_SEQUENCE]",
    "[PARAMETER]", "[POWER]", "[EOF]", "[DISPLAY]",
};
// clang-format on
static_assert(std::size(kKeys) == 86);

// The section each unit kind uses; kinds 8 and 26 share the PTZ unit.
constexpr std::string_view kKindNames[kSerialKindCount] = {
    "CAMERA KC-100",     "CAMERA KC-200",   "RECORDER KR-4A",   "RECORDER KR-4B",  "RECORDER KR-8A",
    "RECORDER KR-8B",    "RECORDER KR-16A", "RECORDER KR-16B",  "PTZ UNIT KP-1",   "MULTIPLEXER KM-9",
    "MULTIPLEXER KM-16", "PTZ SLAVE KS-1",  "RECORDER KR-4C",   "RECORDER KR-8C",  "RECORDER KR-16C",
    "QUAD KQ-4",         "QUAD KQ-4P",      "MULTIPLEXER KM-4", "PELCO PTZ KD-1",  "RECORDER KR-4R",
    "RECORDER KR-8D",    "RECORDER KR-16D", "RECORDER KR-8R",   "RECORDER KR-16R", "RECORDER KR-4D",
    "RECORDER KR-9D",    "PTZ UNIT KP-1",   "RECORDER KR-16E",
};

// Lower-case digits are not accepted; Parse turns each line to upper case before it gets here.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Two characters after an "X": a byte "HH" or a placeholder "%K". Bad digits count as 0.
void ParseMessage(std::string_view line, KorvelSerialMessage& message) {
    // Starting from zero means that a second line under the same key replaces the first one whole,
    // and that bytes the line leaves out stay 0 although the count includes them.
    message.placeholders = 0;
    message.count = 0;
    std::memset(message.bytes, 0, sizeof message.bytes);
    int index = -1;  // -1: the count
    size_t at = 0;
    while ((at = line.find('X', at)) != std::string_view::npos) {
        const char first = at + 1 < line.size() ? line[at + 1] : '\0';
        const char second = at + 2 < line.size() ? line[at + 2] : '\0';
        at += 1;
        // Text after the counted bytes is ignored: "X02 X%3 X05 X41" gives count 2, bytes {3, 5}
        // and placeholder bit 0. The count fits in a byte, so the index stays inside the 255
        // bytes.
        if (index >= message.count) break;
        uint8_t value = 0;
        const bool placeholder = first == '%';
        if (placeholder) {
            // The code is a single hex digit, 0 to 15: "%B" is 11 and "%D" is 13.
            value = static_cast<uint8_t>(std::max(HexDigit(second), 0));
        } else {
            const int high = HexDigit(first);
            const int low = HexDigit(second);
            // A good first digit without a good second one is the whole value, so "X5 " gives 5,
            // not 0x50.
            value = high < 0 ? 0 : static_cast<uint8_t>(low < 0 ? high : high * 16 + low);
        }
        if (index < 0) {
            message.count = placeholder ? 0 : value;
        } else {
            message.bytes[index] = value;
            // The mask has 32 bits and a wider shift would be undefined, so from byte 32 on the
            // value is kept as a plain byte.
            if (placeholder && index < 32) message.placeholders |= 1u << index;
        }
        ++index;
    }
}

void CopyName(char (&field)[80], std::string_view text) {
    const size_t n = std::min(text.size(), sizeof field - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// Reads digits from the first character on and stops at the first other one: "12 X" gives 12.
// Leading spaces, no digits or a number too large for int give 0, because from_chars then leaves
// the value alone.
int ParseDecimal(std::string_view text) {
    int value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// The message being built: a count at [0], bytes from [1], and the two running sums.
struct Builder {
    uint8_t* body;
    int position = 1;
    uint8_t sumAll = 0;   // of body[1..]
    uint8_t sumRest = 0;  // of body[2..]
    bool full() const { return position >= kSerialMessageMax; }
    // Bytes past the end of the body are dropped without an error. Both sums wrap at 256 and cover
    // what has been written so far, so a checksum placeholder must be worked out before its own
    // put, which then adds the checksum itself to the sums.
    void put(uint8_t value, bool countsInRest = true) {
        if (full()) return;
        body[position] = value;
        sumAll = static_cast<uint8_t>(sumAll + value);
        if (position >= 2 && countsInRest) sumRest = static_cast<uint8_t>(sumRest + value);
        ++position;
    }
};

}  // namespace

int KorvelSerialTable::KeyIndex(std::string_view key) {
    for (size_t i = 0; i < std::size(kKeys); ++i) {
        if (kKeys[i] == key) return static_cast<int>(i);
    }
    return -1;
}

// Walks the lines with two pieces of state: the section last named and the device last started.
// The device number must come before the names, because a name line moves on to the next device
// even when there is no slot to hold it.
std::shared_ptr<const KorvelSerialTable> KorvelSerialTable::Parse(std::string_view text) {
    auto table = std::make_shared<KorvelSerialTable>();
    auto& devices = table->devices_;
    int section = -1;
    int current = -1;
    std::string line;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        line.clear();
        for (size_t i = start; i < end; ++i) {
            // Drops carriage returns, tabs and other bytes outside printable ASCII. Names are
            // stored in upper case too, so Find must be given upper-case text, as kKindNames is.
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (c >= 32 && c <= 126) line.push_back(static_cast<char>(std::toupper(c)));
        }
        start = end + 1;
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            // An unknown header, or one with trailing text, gives -1, and the lines below it are
            // skipped until the next known header.
            section = KeyIndex(line);
            continue;
        }
        // Null before the first name and for names beyond the declared number of devices; the
        // lines of such a device are ignored.
        KorvelSerialDevice* device =
            current >= 0 && current < static_cast<int>(devices.size()) ? &devices[current] : nullptr;
        switch (section) {
        case kKeyDeviceNumber:
            // Once the table has devices, later number lines have no effect, so records already
            // filled are not resized.
            if (devices.empty()) devices.resize(std::clamp(ParseDecimal(line), 0, kMaxDevices));
            break;
        case kKeyDeviceName:
            ++current;
            if (current < static_cast<int>(devices.size())) CopyName(devices[current].name, line);
            break;
        case kKeyParameter: {
            // A parameter line has the form "%3 X1F", which stores 0x1F in parameters[3]. A line
            // that does not fit leaves the parameter as it was, 0 by default.
            const size_t percent = line.find('%');
            if (device == nullptr || percent == std::string::npos || percent + 1 >= line.size()) break;
            const int digit = line[percent + 1] - '0';
            const size_t x = line.find('X', percent + 2);
            if (digit < 0 || digit > 9 || x == std::string::npos || x + 2 >= line.size()) break;
            const int high = HexDigit(line[x + 1]);
            const int low = HexDigit(line[x + 2]);
            if (high >= 0 && low >= 0) device->parameters[digit] = static_cast<uint8_t>(high * 16 + low);
            break;
        }
        case kKeyPower:
            if (device != nullptr) ParseMessage(line, device->power);
            break;
        case kKeyDisplay:
            if (device != nullptr) device->display = static_cast<uint8_t>(ParseDecimal(line));
            break;
        case kKeyEof:
            // Moving the start to the end of the text stops the outer loop, so whatever follows
            // "END" is not read.
            if (line == "END") start = text.size();
            break;
        default:
            if (device != nullptr && section >= kKeyFirstCommand && section < kKeyParameter) {
                ParseMessage(line, device->commands[section - kKeyFirstCommand]);
            }
            break;
        }
    }
    // The back pointers are set last, when the vector has its final size. Growing or copying it
    // afterwards would leave them pointing at the old records.
    for (auto& device : devices) {
        device.power.device = &device;
        for (auto& command : device.commands) command.device = &device;
    }
    return table;
}

std::shared_ptr<const KorvelSerialTable> KorvelSerialTable::BuiltIn() {
    static const std::shared_ptr<const KorvelSerialTable> table = Parse(KorvelSerialBuiltInText());
    return table;
}

const KorvelSerialDevice* KorvelSerialTable::Find(std::string_view name) const {
    for (const auto& device : devices_) {
        if (name == device.name) return &device;
    }
    return nullptr;
}

KorvelSerial::KorvelSerial() : KorvelSerial(KorvelSerialTable::BuiltIn()) {}

// kinds_ holds plain pointers into the table's records, and table_ keeps those records alive. The
// table must not be null. A kind whose name the table lacks stays null, which SendTableCommand
// checks.
KorvelSerial::KorvelSerial(std::shared_ptr<const KorvelSerialTable> table) : table_(std::move(table)) {
    for (int kind = 0; kind < kSerialKindCount; ++kind) kinds_[kind] = table_->Find(kKindNames[kind]);
}

KorvelSerial::~KorvelSerial() = default;

const KorvelSerialDevice* KorvelSerial::KindDevice(int kind) const {
    return kinds_[kind < 0 || kind >= kSerialKindCount ? 0 : kind];
}

// Unpacks the record into the public fields first, since the send and build methods read their
// input from there. A refused record therefore still changes them. For example, unit 0x00020000
// with command 0x00050000 is slave 2 and command 5, "[CH6]".
int KorvelSerial::SerialCommand(KorvelDevice& device, const tagSerialCommand& record) {
    tagStreamSession* session = device.session();
    if (session == nullptr) return 0;
    masterNumber = static_cast<uint8_t>(record.unit >> 24);
    slaveNumber = static_cast<uint8_t>(record.unit >> 16);
    const int kind = static_cast<int>(record.kind >> 16);
    subFlag = static_cast<uint16_t>(record.kind);
    commandIndex = static_cast<uint8_t>(record.command >> 16);
    pointX = static_cast<uint16_t>(record.command >> 16);
    pointY = static_cast<uint16_t>(record.command);
    argument = static_cast<uint16_t>(record.argument);
    pointValue = static_cast<uint16_t>(record.argument >> 16);
    // Exactly one of the two numbers must be set; this refuses both and neither.
    if ((masterNumber != 0) == (slaveNumber != 0)) return 0;
    // Both ids start as those of the first ports, because a message may contain either
    // placeholder. For slave 3, slaveId becomes that of slaves[2] while masterId stays that of
    // masters[0].
    masterId = session->masters[0].id;
    slaveId = session->slaves[0].id;
    levelValue = session->rs485Level;
    // A unit the device did not report has no kind and no id to address.
    const tagStreamSerialPort* port = nullptr;
    if (masterNumber != 0) {
        if (masterNumber > std::min<int>(session->masterCount, 2)) return 0;
        port = &session->masters[masterNumber - 1];
        masterId = port->id;
    } else {
        if (slaveNumber > std::min<int>(session->slaveCount, 16)) return 0;
        port = &session->slaves[slaveNumber - 1];
        slaveId = port->id;
    }
    deviceKind = port->type;
    baud = port->baud;
    if (kind == 1) {
        commandMode = pointValue != 0 ? 3 : 1;
        // Unit kinds 8 and 11 take a point message; for other kinds a point command falls back to
        // table command 0.
        if (deviceKind == 8 || deviceKind == 11) return SendPointMessage(device);
        commandIndex = 0;
    } else {
        commandMode = kind == 3 ? 4 : 1;
    }
    return SendTableCommand(device, commandMode == 4 ? 4 : 1);
}

int KorvelSerial::SendTableCommand(KorvelDevice& device, int mode) {
    const KorvelSerialDevice* unit = KindDevice(deviceKind);
    if (unit == nullptr || commandIndex >= kSerialCommandKeys) return 0;
    uint8_t body[kSerialMessageMax];
    const int length = BuildTableMessage(unit->commands[commandIndex], mode == 4 ? argument : 1, body);
    if (length == 0) return 0;
    // A master is addressed with MASTER=1 and no CH, a slave with MASTER=0 and CH=0.
    return Send(device, body, length, masterNumber != 0 ? -1 : 0, masterNumber != 0 ? "1" : "0", 15);
}

// The first byte picks one of four layouts: placeholder 3, 7 or 10, or a plain message. Each puts
// a count in body[0], and the returned length comes from that count, not from the bytes written;
// the initial clearing makes any gap 0.
int KorvelSerial::BuildTableMessage(const KorvelSerialMessage& message, int argumentByte, uint8_t* body) const {
    std::memset(body, 0, kSerialMessageMax);
    const int n = message.count;
    if (n == 0) return 0;
    const KorvelSerialDevice* unit = message.device;
    Builder out{body};
    auto substitute = [&](int code, bool escape) -> uint8_t {
        switch (code) {
        case 1: return static_cast<uint8_t>(levelValue);
        // The sums cover the bytes before this one: code 2 includes body[1], code 6 starts at
        // body[2].
        case 2: return out.sumAll;
        case 6: return out.sumRest;
        case 11: return slaveId;
        case 13: return masterId;
        default:
            // In the layout led by 3, other codes give 0 instead of a unit parameter.
            if (escape || code >= kSerialParameters || unit == nullptr) return 0;
            return unit->parameters[code];
        }
    };
    // Writes table bytes [from, from + count) with substitutions.
    auto copy = [&](int from, int count) {
        for (int i = from; i < from + count && i < n; ++i) {
            out.put(message.isPlaceholder(i) ? substitute(message.bytes[i], false) : message.bytes[i]);
        }
    };
    const int lead = message.isPlaceholder(0) ? message.bytes[0] : -1;
    if (lead == 3) {
        body[0] = message.bytes[1];
        for (int i = 2; i < n && !out.full(); ++i) {
            const uint8_t value = message.bytes[i];
            if (!message.isPlaceholder(i)) {
                // A zero is data until the announced count has been written; after that it is
                // padding and ends the message.
                if (value == 0 && out.position > body[0]) break;
                out.put(value);
            } else if (value == 4) {
                // Code 4 sends the next byte as it stands but keeps it out of the second sum. With
                // {%3, 4, 0x10, 0x21, %4, 0x20, %6} the body is 4, 0x10, 0x21, 0x20, 0x21: the
                // last byte leaves out both 0x10 and 0x20.
                if (i + 1 < n) out.put(message.bytes[i + 1], false);
                ++i;
            } else if (value == 5) {
                if (i + 1 < n) out.put(message.bytes[i + 1]);
                break;
            } else {
                out.put(substitute(value, true));
            }
        }
    } else if (lead == 7) {
        // {%7, 2, 0xA0, 0x01} with argument 1 gives 2, 0xA0, 0x01, 1, 0x32: five bytes, the count
        // plus 3.
        body[0] = message.bytes[1];
        copy(2, body[0]);
        out.put(static_cast<uint8_t>(argumentByte));
        out.put(0x32);
    } else if (lead == 10) {
        int at = 1;
        while (at < n && (message.isPlaceholder(at) || message.bytes[at] != 10)) ++at;
        // The count and bytes to send follow a second placeholder 10; what lies between the two is
        // skipped. Without that marker and a count after it there is no message.
        if (at + 1 >= n) return 0;
        body[0] = message.bytes[at + 1];
        copy(at + 2, body[0]);
        out.put(static_cast<uint8_t>(argumentByte));
        out.put(0x23);
    } else {
        body[0] = static_cast<uint8_t>(n);
        copy(0, n);
        out.put(static_cast<uint8_t>(argumentByte));
        out.put(0x23);
    }
    // The device takes count + 3 bytes; a count that leaves the body is refused.
    const int length = body[0] + 3;
    // The largest count that fits is 97, for 100 bytes.
    return length <= kSerialMessageMax ? length : 0;
}

int KorvelSerial::SendPointMessage(KorvelDevice& device) {
    const tagStreamSession* session = device.session();
    if ((session->capabilityWord & 2) == 0) return 0;
    deviceKind = 11;
    // The point is in the picture last read: a 16 x 12 grid over it.
    const int columnWidth = (session->frame.width >> 4) & 0xFFF;
    const int rowHeight = session->frame.height / 12;
    const int column = columnWidth != 0 ? pointX / columnWidth : 0;
    const int row = rowHeight != 0 ? pointY / rowHeight : 0;
    const auto grid = static_cast<uint8_t>(row << 4 | (column & 0x0F));
    const auto level = static_cast<uint8_t>(levelValue);
    // Count 7 plus 3 makes the ten bytes. The eighth byte is the sum of the seven minus the count,
    // that is body[1] to body[6], where 0x122 is 0xD0 + 0x52. With slave id 1, level 4 and grid
    // 0x22 it is 0x149, cut to 0x49.
    const uint8_t body[] = {
        7, 0xD0, slaveId, level, 0x52, grid, 0, static_cast<uint8_t>(slaveId + level + grid + 0x122), 1, 0x32};
    return Send(device, body, sizeof body, masterNumber, "0", 10);
}

int KorvelSerial::Send(KorvelDevice& device, const uint8_t* body, int length, int channel, const char* master,
                       int timeoutSec) {
    const tagStreamSession* session = device.session();
    CmdString path(KorvelCgiPath(kCgiRs485Cmd));
    // Control goes first through AddText, which writes the "?"; AddNumber does not write one.
    path.AddText("Control", kKorvelRs485Control);
    if (channel >= 0) path.AddNumber("CH", channel);
    path.AddText("MASTER", master);
    if (session->sessionId[0] != '\0') path.AddText("Cookie", session->sessionId);
    const int result = device.HttpRequest(path.c_str(), body, length, nullptr, 0, nullptr, timeoutSec, timeoutSec);
    if (result != 1) vm_log("?# RS-485 message to kind %d not taken (%d)", deviceKind, result);
    return result == 1 ? 1 : 0;
}
