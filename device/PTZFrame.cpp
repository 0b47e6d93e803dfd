/*
 * Builds PTZ control frames as text of two-digit hex bytes separated by spaces. ptz_template_frame
 * fills in token templates, which are generated once from a command table and then only read; the
 * other builders print their frames directly from small tables or fixed formats. Apart from that
 * template table they share no state, so they can be called in any order. Each builder clears its
 * output first and returns 1 with a frame, or 0 with the output left empty. The checksum rule
 * depends on the protocol family, and constants in the code often hold the sum of a frame's fixed
 * bytes.
 */
#include "device/PTZFrame.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "compat/helpers.h"

namespace device {
namespace {

using ZKV::_tagZKV_PTZFrame;

// The template table covers protocols 0 to 29 and commands 0 to 127. Protocols 31 and 32 lie
// outside it and are served by ptz_table_frame, and commands from 200 up by ptz_extended_frame.
constexpr int kProtocols = 30;
constexpr int kCommands = 128;

// The command bytes of every protocol family, one row per command: K X Y of the maker's D0
// frames (protocols 8, 11, 26, and 28 with its own bytes), C1 C2 D1 D2 of Pelco-D (18, 25) and
// Pelco-P (29), and K of the short frames of 24 and 27. Null or -1: no frame.
struct CommandRow {
    // Must lie between 16 and 127. Commands 0 to 15 hold the generated preset templates, which a
    // row would overwrite, and the table index is not checked per command: 128 under protocol 8
    // would land on command 0 of protocol 9.
    int command;
    const char* d0;      // 8, 11, 26
    const char* krv;     // 28
    const char* pelcoD;  // 18, 25
    const char* pelcoP;  // 29
    int k24;
    int k27;
};
// The D0 codes of the combined moves 67 to 70 are the bitwise AND of two single moves: AF of 67 is
// BF of 54 and EF of 55. The krv column follows the same rule with its own bytes, where BB and EE
// give AA.
constexpr CommandRow kCommandRows[] = {
    {18, nullptr, nullptr, nullptr, nullptr, 0x61, 0x1A},
    {19, nullptr, nullptr, nullptr, nullptr, 0x62, 0x19},
    {20, nullptr, nullptr, nullptr, nullptr, 0x63, 0x10},
    {21, nullptr, nullptr, nullptr, nullptr, 0x70, -1},
    {24, "4B FF EF", "4B FF EF", "00 07 00 63", "20 00 00 00", -1, -1},
    {30, "4B FE FF", "4B FE FF", "00 20 00 00", "00 20 00 00", -1, -1},
    {31, "4B FD FF", "4B FD FF", "00 40 00 00", "00 40 00 00", -1, -1},
    {32, "4B F7 FF", "4B F7 FF", "01 00 00 00", "01 00 00 00", -1, -1},
    {33, "4B FB FF", "4B FB FF", "00 80 00 00", "02 00 00 00", -1, -1},
    {34, nullptr, nullptr, nullptr, nullptr, -1, 0x16},
    {35, nullptr, nullptr, nullptr, nullptr, -1, 0x17},
    {38, nullptr, nullptr, nullptr, nullptr, -1, 0x0F},
    {42, nullptr, nullptr, nullptr, nullptr, 0x5A, -1},
    {43, nullptr, nullptr, nullptr, nullptr, 0x73, -1},
    {44, nullptr, nullptr, nullptr, nullptr, 0x4B, 0x26},
    {45, nullptr, nullptr, nullptr, nullptr, -1, 0x6E},
    {46, "4B FF 7F", "4B FF 7F", nullptr, nullptr, 0x0D, 0x48},
    {47, "4B 0F FF", "4B 0F FF", "00 00 00 00", "00 00 00 00", 0x4E, 0x14},
    {48, nullptr, nullptr, nullptr, nullptr, 0x72, 0x1B},
    {49, nullptr, nullptr, nullptr, nullptr, 0x4C, 0x5B},
    {50, nullptr, nullptr, nullptr, nullptr, 0x52, 0x5A},
    {51, nullptr, nullptr, nullptr, nullptr, 0x55, 0x1C},
    {52, nullptr, nullptr, nullptr, nullptr, 0x53, 0x1D},
    {53, nullptr, nullptr, nullptr, nullptr, 0x50, 0x13},
    {54, "4B BF FF", "4B BB FF", "00 04 20 20", "00 04 20 20", 0x4C, 0x02},
    {55, "4B EF FF", "4B EE FF", "00 08 20 20", "00 08 20 20", 0x55, 0x00},
    {56, "4B FF BF", "4B FF BF", nullptr, nullptr, 0x4D, 0x18},
    {57, "4B DF FF", "4B DD FF", "00 10 20 20", "00 10 20 20", 0x4E, 0x01},
    {58, "4B 7F FF", "4B 77 FF", "00 02 20 20", "00 02 20 20", 0x52, 0x03},
    {62, "4B FE FF", "4B FE FF", "00 20 00 00", "00 20 00 00", -1, -1},
    {63, "4B FD FF", "4B FD FF", "00 40 00 00", "00 40 00 00", -1, -1},
    {64, nullptr, nullptr, nullptr, nullptr, -1, 0x27},
    {65, nullptr, nullptr, nullptr, nullptr, -1, 0x15},
    {66, nullptr, nullptr, nullptr, nullptr, -1, 0x25},
    {67, "4B AF FF", "4B AA FF", nullptr, nullptr, -1, -1},
    {68, "4B 6F FF", "4B 66 FF", nullptr, nullptr, -1, -1},
    {69, "4B 9F FF", "4B 99 FF", nullptr, nullptr, -1, -1},
    {70, "4B 5F FF", "4B 55 FF", nullptr, nullptr, -1, -1},
    {71, nullptr, nullptr, nullptr, nullptr, -1, 0x73},
    {72, nullptr, nullptr, nullptr, nullptr, -1, 0x74},
    {73, nullptr, nullptr, nullptr, nullptr, -1, 0x75},
    {74, nullptr, nullptr, nullptr, nullptr, -1, 0x76},
    {75, nullptr, nullptr, nullptr, nullptr, -1, 0x77},
    {76, nullptr, nullptr, nullptr, nullptr, -1, 0x78},
    {77, nullptr, nullptr, nullptr, nullptr, -1, 0x79},
    {78, nullptr, nullptr, nullptr, nullptr, -1, 0x7A},
    {79, nullptr, nullptr, nullptr, nullptr, -1, 0x7B},
    {80, "4B FF FD", "4B FF FD", "40 00 30 30", "40 00 30 30", -1, -1},
    {81, nullptr, "4B BF FF", nullptr, nullptr, -1, -1},
    {82, nullptr, "4B EF FF", nullptr, nullptr, -1, -1},
    {83, nullptr, "4B DF FF", nullptr, nullptr, -1, -1},
    {84, nullptr, "4B 7F FF", nullptr, nullptr, -1, -1},
};

// "4B FF EF" -> "0x4B 0xFF 0xEF".
std::string tokens(const char* bytes) {
    // Every byte must be written with two digits, because the loop copies and skips two characters
    // at a time; a single digit at the end would carry it past the terminator.
    std::string out;
    for (const char* p = bytes; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        if (!out.empty()) out += ' ';
        out += "0x";
        out.append(p, 2);
        p += 2;
    }
    return out;
}

std::string hexToken(int byte) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", byte & 0xFF);
    return buf;
}

// The percent tokens are not printf formats. ptz_template_frame replaces %d with the address, %1
// with 55, and %2, %6 and %5 with the checksum of the D0, Pelco-D and Pelco-P frames. The first
// byte is the count of bytes that follow.
std::string d0Frame(const std::string& kxy) { return "0x07 0xD0 0x%d 0x%1 " + kxy + " 0x%2"; }
std::string pelcoDFrame(const std::string& cd) { return "0x07 0xFF 0x%d " + cd + " 0x%6"; }
std::string pelcoPFrame(const std::string& cd) { return "0x08 0xA0 0x%d " + cd + " 0xAF 0x%5"; }
std::string shortFrame24(int k) { return "0x05 0xFF 0xC0 0x%d " + hexToken(k) + " 0x7F"; }
std::string shortFrame27(int k) { return "0x02 " + hexToken(k) + " 0x00"; }

using Table = std::vector<std::string>;  // kProtocols x kCommands

// Fills the presets first, then the command rows, then clears or replaces single entries. The
// exceptions must come last, since the rows write the same template to whole groups of protocols.
// An entry left empty means that the protocol has no frame for the command.
Table buildTemplates() {
    Table t(static_cast<size_t>(kProtocols * kCommands));
    auto at = [&t](int protocol, int command) -> std::string& {
        return t[static_cast<size_t>(protocol * kCommands + command)];
    };
    for (int c = 0; c < 16; ++c) {
        // The Pelco frames number presets from 1 while the D0 frames use the command itself:
        // command 0 becomes 01 in Pelco and 00 in D0, and command 15 becomes 10 hex and 0F.
        const int n = c + 1;
        for (int p : {8, 11, 26}) at(p, c) = d0Frame("0x50 " + hexToken(c) + " 0x00");
        at(28, c) = d0Frame("0x47 0xFF " + hexToken(c));
        // Two frames: go to the preset, then set it.
        const std::string go = "00 07 00 " + hexToken(n).substr(2), set = "00 03 00 " + hexToken(n).substr(2);
        // The %7 token stands before each of the two frames, and ptz_template_frame uses it to
        // send only the one that presetFlag asks for.
        for (int p : {18, 25}) at(p, c) = "0x12 0x%7 " + pelcoDFrame(tokens(go.c_str())) + " 0x%7 " + pelcoDFrame(tokens(set.c_str()));
        at(29, c) = "0x12 0x%7 " + pelcoPFrame(tokens(go.c_str())) + " 0x%7 " + pelcoPFrame(tokens(set.c_str()));
        // The codes run from 0x31 to 0x39 for commands 0 to 8 and go on at 0x41 for command 9, up
        // to 0x47 for command 15.
        at(24, c) = shortFrame24(c <= 8 ? 0x31 + c : 0x41 + (c - 9));
        at(27, c) = shortFrame27(0x37 + c);
    }
    for (const auto& row : kCommandRows) {
        const int c = row.command;
        if (row.d0)
            for (int p : {8, 11, 26}) at(p, c) = d0Frame(tokens(row.d0));
        if (row.krv) at(28, c) = d0Frame(tokens(row.krv));
        if (row.pelcoD) at(18, c) = at(25, c) = pelcoDFrame(tokens(row.pelcoD));
        if (row.pelcoP) at(29, c) = pelcoPFrame(tokens(row.pelcoP));
        if (row.k24 >= 0) at(24, c) = shortFrame24(row.k24);
        if (row.k27 >= 0) at(27, c) = shortFrame27(row.k27);
    }
    // Differences inside the families.
    at(8, 80).clear();
    // Protocol 26 asks for auto tracking with the maker's fixed 3C frame to address 0. Its
    // checksum is the sum of its bytes like every D0 frame (53), and the speed and end bytes
    // follow as for every template.
    at(26, 80) = "0x07 0xD0 0x00 0x3C 0x4B 0xFF 0xFD 0x%2";
    // Protocol 25 shares the Pelco-D column with 18 but has no template for these three. Commands
    // 30 and 31, which carry the same bytes as 62 and 63, stay available.
    for (int c : {24, 62, 63}) at(25, c).clear();
    return t;
}

// Built on the first call; the language makes this initialisation happen once even with several
// threads. The table does not change afterwards, so the views returned by ptz_template stay valid.
const Table& templates() {
    static const Table table = buildTemplates();
    return table;
}

// An address outside 1 to 255 becomes 0 and is not clamped: 300 gives 0, while clampByte would
// give 255.
int addressByte(int address) { return address >= 1 && address <= 255 ? address : 0; }
int clampByte(int value) { return value < 0 ? 0 : value > 255 ? 255 : value; }

// The same eight commands as the kMoves table of ptz_move_frame; a move added to one belongs in
// the other too.
bool isMove(int command) {
    switch (command) {
    case 54: case 55: case 57: case 58: case 67: case 68: case 69: case 70: return true;
    default: return false;
    }
}

// The format must give two digits and a space, because the joystick step in ptz_template_frame
// walks the text in steps of three characters.
void put(std::string& out, const char* format, int value) {
    char buf[8];
    std::snprintf(buf, sizeof buf, format, value & 0xFF);
    out += buf;
}

}  // namespace

std::string_view ptz_template(int protocol, int command) {
    if (protocol < 0 || protocol >= kProtocols || command < 0 || command >= kCommands) return {};
    return templates()[static_cast<size_t>(protocol * kCommands + command)];
}

// Walks the template token by token and keeps three checksums at once; the token at the end of the
// frame picks the one that is written. For protocol 8, command 24, address 1 and param 0 the bytes
// D0 01 55 4B FF EF add up to 35F, so the text is 07 D0 01 55 4B FF EF 5F 00 23.
int ptz_template_frame(const _tagZKV_PTZFrame& frame, std::string& out) {
    out.clear();
    std::string_view tmpl = ptz_template(frame.protocol, frame.command);
    if (tmpl.empty()) return 0;
    // Tokenizing works on a private copy with a terminator, so the shared template is left alone.
    std::vector<char> copy(tmpl.begin(), tmpl.end());
    copy.push_back('\0');
    char* state = nullptr;
    char* token = next_token(copy.data(), " \t", &state);
    // The count of the frame: a decimal number after "0x"; 0 means no frame.
    if (!token || std::strncmp(token, "0x", 2) != 0 || std::atoi(token + 2) <= 0) return 0;

    const int a = addressByte(frame.address);
    unsigned running = 0, pelcoD = 0, pelcoP = 0;
    int index = 0;
    int markers = 0;
    std::string text;
    for (; token; token = next_token(nullptr, " \t", &state), ++index) {
        std::string_view t(token);
        if (t.size() < 3 || t.substr(0, 2) != "0x") return 0;
        std::string_view body = t.substr(2);
        if (body == "%7") {
            ++markers;
            if (markers == 1) {
                // Drops the leading count of the pair, so the output starts with the count of the
                // chosen frame. Only templates with two frames look at presetFlag, and they accept
                // just 0 for go and 1 for set.
                text.clear();
                if (frame.presetFlag == 1) {
                    // Skip the go-to frame up to the second marker.
                    while ((token = next_token(nullptr, " \t", &state)) && std::strcmp(token, "0x%7") != 0) {}
                    if (!token) return 0;
                    ++markers;
                } else if (frame.presetFlag != 0) {
                    return 0;
                }
                // The loop's increment makes this 0, so the count byte of the chosen frame gets
                // index 0 again and stays out of the sums. The sums need no reset, as nothing has
                // been added to them yet.
                index = -1;
                continue;
            }
            break;  // the second marker ends the go-to frame
        }
        if (body == "%d" || body == "%b") {
            put(text, "%02x ", a);
            running += a;
            pelcoD += a;
            pelcoP ^= a;
        } else if (body == "%1") {
            text += "55 ";
            running += 0x55;
        } else if (body == "%2") {
            put(text, "%02X ", static_cast<int>(running));
        } else if (body == "%6") {
            put(text, "%02x ", static_cast<int>(pelcoD));
        } else if (body == "%5") {
            put(text, "%02x ", static_cast<int>(pelcoP));
        } else {
            text.append(body);
            text += ' ';
            const unsigned v = std::strtoul(std::string(body).c_str(), nullptr, 16) & 0xFF;
            // The D0 sum and the Pelco-P XOR start after the count byte and so include D0 or A0.
            if (index >= 1) {
                running += v;
                pelcoP ^= v;
            }
            // The Pelco-D sum also leaves out the FF at index 1. For command 54 and address 1 it
            // is 01 + 00 + 04 + 20 + 20 = 45 hex.
            if (index >= 2) pelcoD += v;
        }
    }
    const bool joystickMove = frame.joystick == 1 && isMove(frame.command);
    // Two bytes follow the checksum and are not part of it: the value, held to 0 to 255 and forced
    // to 0 for a joystick move, and then 32 for a two-frame template or 23 for a single one.
    put(text, "%02x ", joystickMove ? 0 : clampByte(frame.param));
    text += markers > 0 ? "32 " : "23 ";
    if (joystickMove) {
        // The maker's continuous move: the first 4B byte becomes 4A; the sum already written stays.
        for (size_t i = 0; i + 2 <= text.size(); i += 3) {
            // The comparison relies on letter case. The address is printed in lower case, so
            // address 75 appears as 4b and is not mistaken for the 4B of the command.
            if (text.compare(i, 2, "4B") == 0) {
                text[i + 1] = 'A';
                break;
            }
        }
    }
    out = std::move(text);
    return 1;
}

// Tries the family table, then the camera functions, then the set-preset frame, and returns 0 when
// none fits. Unlike the template frames, these end with the checksum, without value and end bytes
// or a trailing space.
int ptz_extended_frame(const _tagZKV_PTZFrame& frame, std::string& out) {
    out.clear();
    const int p = frame.protocol;
    const int c = frame.command;
    const int a = addressByte(frame.address);
    char buf[64];
    // snprintf returns the length it needed, so a failed or cut-off print gives 0 and leaves the
    // output empty.
    auto done = [&](int n) {
        if (n <= 0 || n >= static_cast<int>(sizeof buf)) return 0;
        out.assign(buf, static_cast<size_t>(n));
        return 1;
    };

    // Gestures and special presets: one frame per family.
    struct Family {
        int command;
        // d0Sum is the low byte of the sum of the fixed bytes, so only the address is left to add.
        // For command 30, D0 + 55 + 4C + C5 + FF = 335 hex, hence 35.
        int d0Byte, d0Sum;    // "07 D0 a 55 4C <byte> FF <a + sum>"
        int pelcoByte;        // "07 FF a 00 07 00 <byte> ..." / "08 A0 a 00 07 00 <byte> AF ..."
    };
    static constexpr Family kFamilies[] = {
        {30, 0xC5, 0x35, 0x5C}, {31, 0xC6, 0x36, 0x59}, {62, 0xC1, 0x31, 0x58}, {63, 0xC2, 0x32, 0x57},
        {80, -1, 0x6C, 0x5A},   {200, 0xC3, 0x33, 0x56}, {301, 0xC9, 0x39, 0x5D},
    };
    for (const auto& f : kFamilies) {
        if (f.command != c) continue;
        if (p == 8 || p == 11 || p == 26) {
            // Command 80 has a frame of its own with 4B FF FD, which is why its d0Byte is -1 and
            // never printed; its d0Sum 6C belongs to this frame.
            if (c == 80) return done(std::snprintf(buf, sizeof buf, "07 D0 %02x 55 4B FF FD %02x", a, (a + f.d0Sum) & 0xFF));
            return done(std::snprintf(buf, sizeof buf, "07 D0 %02x 55 4C %02X FF %02x", a, f.d0Byte, (a + f.d0Sum) & 0xFF));
        }
        if (p == 18 || p == 25)
            return done(std::snprintf(buf, sizeof buf, "07 FF %02x 00 07 00 %02X %02x", a, f.pelcoByte,
                                      (a + 0x07 + f.pelcoByte) & 0xFF));
        // The XOR covers everything between the count and the checksum, including A0 and AF.
        // Command 30 with address 1 gives A0 ^ 01 ^ 07 ^ 5C ^ AF = 55.
        if (p == 29)
            return done(std::snprintf(buf, sizeof buf, "08 A0 %02x 00 07 00 %02X AF %02x", a, f.pelcoByte,
                                      a ^ 0xA0 ^ 0x07 ^ f.pelcoByte ^ 0xAF));
        return 0;
    }

    // Camera functions with a value, the same frames for every protocol. The address counts in
    // the checksum like every other byte of the frame.
    const int v = frame.param & 0xFF;
    // The value v wraps to its low byte here, whereas ptz_template_frame clamps: a param of 300 is
    // sent as 2C in these frames and as FF there.
    switch (c) {
    case 308: {
        // Any param other than 1 switches off. 47 is the low byte of D0 + 55 + 4C + D6, so
        // switching on at address 1 ends in 49.
        const int on = frame.param == 1 ? 1 : 0;
        return done(std::snprintf(buf, sizeof buf, "07 D0 %02x 55 4C D6 %02x %02x", a, on, (0x47 + on + a) & 0xFF));
    }
    case 309: return done(std::snprintf(buf, sizeof buf, "07 D0 %02x 55 4C CD FF %02x", a, (a + 0x3D) & 0xFF));
    case 310: return done(std::snprintf(buf, sizeof buf, "07 D0 %02x 55 4C CE FF %02x", a, (a + 0x3E) & 0xFF));
    case 311: case 312: case 316: case 317: case 318: {
        // The codes have a gap: 311 and 312 give CF and D0, then 316 to 318 give D2 to D4. The 71
        // in the checksum is the low byte of D0 + 55 + 4C.
        int code = c == 311 ? 0xCF : c == 312 ? 0xD0 : 0xD2 + (c - 316);
        return done(std::snprintf(buf, sizeof buf, "07 D0 %02x 55 4C %02X %02x %02x", a, code, v,
                                  (a + v + code + 0x71) & 0xFF));
    }
    default: break;
    }

    // The maker's set-preset frame.
    if (c >= 0 && c <= 15 && frame.presetFlag == 1 && (p == 8 || p == 11 || p == 26))
        return done(std::snprintf(buf, sizeof buf, "07 D0 %02x 3C 51 %02x 00 %02x", a, c, (a + c + 0x5D) & 0xFF));
    return 0;
}

// Divides the picture into 16 columns and 12 rows and sends the cell with the row in the high half
// of the byte. A click at 960, 540 in a 1920 by 1080 picture has cells of 120 by 90, so column 8
// and row 6 give 68 hex.
int ptz_point_zoom_frame(int x, int y, int w, int h, std::string& out, int address) {
    out.clear();
    const uint16_t cw = static_cast<uint16_t>(w / 16);
    const uint16_t rh = static_cast<uint16_t>(h / 12);
    // A picture narrower than 16 or lower than 12 has a cell size of 0; the test avoids the
    // division and uses cell 0 in that direction.
    const int column = cw ? x / static_cast<int>(cw) : 0;
    const int row = rh ? y / static_cast<int>(rh) : 0;
    const int cell = (row & 15) * 16 + (column & 15);
    const int a = addressByte(address);
    char buf[64];
    std::snprintf(buf, sizeof buf, "07 D0 %02x 3C 52 %02X FF %02X 01 32 ", a, cell, (a + cell + 0x5D) & 0xFF);
    out = buf;
    return 1;
}

// Copies a fixed row for the command, patches address, speeds and preset number into it, and
// appends the checksum. It serves protocols 31 and 32 only.
int ptz_table_frame(const _tagZKV_PTZFrame& frame, std::string& out) {
    out.clear();
    const int p = frame.protocol;
    if (p != 31 && p != 32) return 0;
    const int c = frame.command;
    int row;
    switch (c) {
    case 32: row = 0; break;
    case 33: row = 1; break;
    case 30: row = 2; break;
    case 31: row = 3; break;
    case 55: row = 9; break;
    case 57: row = 10; break;
    case 58: row = 11; break;
    case 54: row = 12; break;
    case 305: row = 13; break;
    case 306: row = 14; break;
    case 24: row = 15; break;
    case 47: row = 16; break;
    default:
        if (c < 0 || c > 15) return 0;
        // Commands 0 to 15 are preset numbers and share the rows of 305 and 306: presetFlag 1
        // picks row 13, anything else row 14. The number itself is patched in below.
        row = frame.presetFlag == 1 ? 13 : 14;
    }
    // Both tables are indexed by the row chosen above, so their order must match the switch. Rows
    // 4 to 8 are empty because no command leads to them.
    static constexpr uint8_t kRows31[17][8] = {
        {0xA0, 0, 0, 0x01, 0x02, 0, 0, 0}, {0xA0, 0, 0, 0x01, 0x01, 0, 0, 0}, {0xA0, 0, 0, 0x01, 0x20, 0, 0, 0},
        {0xA0, 0, 0, 0x01, 0x40, 0, 0, 0}, {}, {}, {}, {}, {},
        {0xA0, 0, 0, 0x01, 0, 0x04, 0, 0}, {0xA0, 0, 0, 0x01, 0, 0x08, 0, 0}, {0xA0, 0, 0, 0x01, 0, 0x02, 0, 0},
        {0xA0, 0, 0, 0x01, 0, 0x01, 0, 0}, {0xA0, 0, 0, 0x03, 0x50, 0, 0xFF, 0xFF},
        {0xA0, 0, 0, 0x03, 0x19, 0, 0xFF, 0xFF}, {0xA0, 0, 0, 0x03, 0x1A, 0x01, 0x01, 0xFF},
        {0xA0, 0, 0, 0x01, 0, 0, 0, 0},
    };
    static constexpr uint8_t kRows32[17][10] = {
        {0xA0, 0, 0, 0x02, 0, 0, 0, 0, 0, 0xAF}, {0xA0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0xAF},
        {0xA0, 0, 0, 0, 0x20, 0, 0, 0, 0, 0xAF}, {0xA0, 0, 0, 0, 0x40, 0, 0, 0, 0, 0xAF},
        {}, {}, {}, {}, {},
        {0xA0, 0, 0, 0, 0x08, 0, 0, 0, 0, 0xAF}, {0xA0, 0, 0, 0, 0x10, 0, 0, 0, 0, 0xAF},
        {0xA0, 0, 0, 0, 0x02, 0, 0, 0, 0, 0xAF}, {0xA0, 0, 0, 0, 0x04, 0, 0, 0, 0, 0xAF},
        {0xA0, 0, 0, 0, 0x03, 0, 0, 0, 0, 0xAF}, {0xA0, 0, 0, 0, 0x07, 0, 0, 0, 0, 0xAF},
        {0xA0, 0, 0, 0, 0x1B, 0x02, 0, 0, 0, 0xAF}, {0xA0, 0, 0, 0, 0, 0, 0, 0, 0, 0xAF},
    };
    const bool preset = c >= 0 && c <= 15;
    const bool pan = c == 54 || c == 58, tilt = c == 55 || c == 57;
    uint8_t b[10];
    size_t n;
    unsigned sum = 0;
    if (p == 31) {
        n = 8;
        std::memcpy(b, kRows31[row], n);
        b[1] = 0;
        // The address stands in the third byte for protocol 31 but in the second for 32. It is cut
        // to its low byte here and does not pass through addressByte.
        b[2] = static_cast<uint8_t>(frame.address);
        // The speed bytes are fixed at 20 and frame.panSpeed and tiltSpeed are not used. They must
        // be set before the sum is taken.
        if (pan) b[6] = 0x20;
        if (tilt) b[7] = 0x20;
        if (preset) b[5] = static_cast<uint8_t>(c);
        for (size_t i = 1; i <= 7; ++i) sum += b[i];
    } else {
        n = 10;
        std::memcpy(b, kRows32[row], n);
        b[1] = static_cast<uint8_t>(frame.address);
        b[2] = 0;
        if (c >= 30 && c <= 33) b[7] = 0x20;
        if (pan) b[5] = 0x20;
        if (tilt) b[6] = 0x20;
        if (preset) b[5] = static_cast<uint8_t>(c);
        // The sum leaves out the leading A0 and the closing AF.
        for (size_t i = 1; i <= 8; ++i) sum += b[i];
    }
    char buf[8];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02x ", b[i]);
        out += buf;
    }
    // The checksum brings the sum to FF in its low byte. Protocol 31, command 54 and address 1
    // give a0 00 01 01 00 01 20 00 with a sum of 23 hex, so the last byte is dc.
    std::snprintf(buf, sizeof buf, "%02x", (255 - sum) & 0xFF);
    out += buf;
    return 1;
}

// Builds a move with separate pan and tilt speeds, each held to 0 to 255, or the stop for command
// 47. Protocol 18 gets a Pelco-D frame with address and checksum; every other protocol gets the
// maker's frame, which has a fixed 01 in the address place.
int ptz_move_frame(const _tagZKV_PTZFrame& frame, std::string& out) {
    out.clear();
    const int c = frame.command;
    const int a = addressByte(frame.address);
    const int pan = clampByte(frame.panSpeed), tilt = clampByte(frame.tiltSpeed);
    struct Move {
        int command;
        int pelco;  // Pelco-D command 2
        int maker;  // the maker's move byte
    };
    // The combined moves join two single ones: Pelco bits are ORed, so 67 has 04 | 08 = 0C, and
    // maker bytes are ANDed, so BF & EF = AF.
    static constexpr Move kMoves[] = {{54, 0x04, 0xBF}, {55, 0x08, 0xEF}, {57, 0x10, 0xDF}, {58, 0x02, 0x7F},
                                      {67, 0x0C, 0xAF}, {68, 0x0A, 0x6F}, {69, 0x14, 0x9F}, {70, 0x12, 0x5F}};
    char buf[64];
    int n = 0;
    if (frame.protocol == 18) {
        if (c == 47) {
            // With all command and speed bytes at 0, the Pelco-D sum is the address itself, which
            // is why it is printed twice.
            n = std::snprintf(buf, sizeof buf, "07 FF %02x 00 00 00 00 %02x 01 23", a, a);
        } else {
            for (const auto& m : kMoves)
                if (m.command == c)
                    n = std::snprintf(buf, sizeof buf, "07 FF %02x 00 %02X %02x %02x %02x 01 23", a, m.pelco, pan, tilt,
                                      (a + pan + tilt + m.pelco) & 0xFF);
        }
    } else if (c == 47) {
        n = std::snprintf(buf, sizeof buf, "07 D0 01 55 4A FC %02x %02x 01 23", pan, tilt);
    } else {
        for (const auto& m : kMoves)
            if (m.command == c) n = std::snprintf(buf, sizeof buf, "07 D0 01 55 4A %02X %02x %02x 01 23", m.maker, pan, tilt);
    }
    // n is still 0 when the command is neither a move nor the stop, so such a command returns 0
    // with empty output.
    if (n <= 0 || n >= static_cast<int>(sizeof buf)) return 0;
    out.assign(buf, static_cast<size_t>(n));
    return 1;
}

}  // namespace device
