// Serial PTZ frames: known frames byte for byte, and every frame of every builder checked
// against its protocol's own checksum rule, computed here from the protocol definitions.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/PTZFrame.h"

using ZKV::_tagZKV_PTZFrame;
using namespace device;

namespace {

// Value initialisation leaves the pan and tilt speeds at 0; tests of continuous moves set them
// afterwards. A preset flag of 1 asks for "set" and 0 for "go to".
_tagZKV_PTZFrame frameOf(int protocol, int command, int address, int param, int presetFlag = 0, int joystick = 0) {
    _tagZKV_PTZFrame f{};
    f.protocol = protocol;
    f.command = command;
    f.address = address;
    f.param = param;
    f.presetFlag = presetFlag;
    f.joystick = joystick;
    return f;
}

// "07 ff 01 " -> {0x07, 0xff, 0x01}; every value must be exactly two hexadecimal digits.
std::vector<int> bytesOf(const std::string& text) {
    std::vector<int> out;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        size_t end = text.find(' ', i);
        // Template frames end with a space but extended frames do not, so the last value may run
        // to the end of the text.
        if (end == std::string::npos) end = text.size();
        std::string token = text.substr(i, end - i);
        // This records a failure but does not stop, and strtol would quietly accept a single
        // digit, so the width has to be checked here.
        EXPECT_EQ(token.size(), 2u) << "malformed byte '" << token << "' in " << text;
        out.push_back(static_cast<int>(std::strtol(token.c_str(), nullptr, 16)));
        i = end;
    }
    return out;
}

// Both ends are included, and only the low byte is kept. In a frame that starts with its count,
// index 0 is the count, so sum(b, 1, 6) covers the six bytes after it.
int sum(const std::vector<int>& b, size_t from, size_t to) {
    int s = 0;
    for (size_t i = from; i <= to; ++i) s += b[i];
    return s & 0xFF;
}
// No mask is needed, since the XOR of bytes stays within a byte. For go to preset 1, A0, 01, 00,
// 07, 00, 01 and AF give 08.
int xorOf(const std::vector<int>& b, size_t from, size_t to) {
    int x = 0;
    for (size_t i = from; i <= to; ++i) x ^= b[i];
    return x;
}

// The two short rules have no checksum; for them checkFrame compares only the bytes that stay
// fixed and, for protocol 24, the address.
enum class Rule { MakerSum, PelcoD, PelcoP, Short24, Short27 };
Rule ruleOf(int protocol) {
    switch (protocol) {
    case 18: case 25: return Rule::PelcoD;
    case 29: return Rule::PelcoP;
    case 24: return Rule::Short24;
    case 27: return Rule::Short27;
    // Any protocol not listed is held to the maker's D0 rule, so one with another layout needs its
    // own case here.
    default: return Rule::MakerSum;
    }
}

// A whole frame (count, bytes) checked by the protocol's definition: the maker's D0 frames end
// with the sum of the bytes after the count; Pelco-D (FF, address, 4 bytes, sum of the 5 bytes
// after FF); Pelco-P (A0, address, 4 bytes, AF, XOR of the 7 bytes before it).
void checkFrame(Rule rule, const std::vector<int>& b, int address) {
    ASSERT_GE(b.size(), 3u);
    // The count does not include itself: 07 stands before seven bytes. The speed and end bytes of
    // a template frame are not counted either, so callers must cut them off first.
    ASSERT_EQ(static_cast<size_t>(b[0]) + 1, b.size()) << "count";
    switch (rule) {
    case Rule::MakerSum:
        // The address is not compared under this rule, because one D0 template carries a fixed 00
        // there. Callers that expect an address check b[2] themselves.
        EXPECT_EQ(b[1], 0xD0);
        EXPECT_EQ(b[7], sum(b, 1, 6));
        break;
    case Rule::PelcoD:
        EXPECT_EQ(b[1], 0xFF);
        EXPECT_EQ(b[2], address);
        // For set preset 3 at address 2, the bytes 02, 00, 03, 00 and 03 add up to 08.
        EXPECT_EQ(b[7], sum(b, 2, 6));
        break;
    case Rule::PelcoP:
        EXPECT_EQ(b[1], 0xA0);
        EXPECT_EQ(b[2], address);
        EXPECT_EQ(b[7], 0xAF);
        // Unlike the Pelco-D sum, the XOR takes in the start byte A0 as well as the AF before it.
        EXPECT_EQ(b[8], xorOf(b, 1, 7));
        break;
    case Rule::Short24:
        EXPECT_EQ(b[1], 0xFF);
        EXPECT_EQ(b[2], 0xC0);
        EXPECT_EQ(b[3], address);
        EXPECT_EQ(b[5], 0x7F);
        break;
    // The byte before this one varies with the command, so only the fixed 00 can be compared.
    case Rule::Short27: EXPECT_EQ(b[2], 0x00); break;
    }
}

// The joystick rows swap the move byte 4B for 4A but keep the checksum worked out with 4B: D0, 01,
// 55, 4B, BB and FF give 2B, where 4A would give 2A. Such frames do not satisfy checkFrame, and
// the exhaustive test below leaves the joystick flag at 0.
TEST(PTZFrame, KnownFrames) {
    struct Case {
        const char* name;
        _tagZKV_PTZFrame frame;
        const char* text;
    } cases[] = {
        {"Pelco-D zoom in", frameOf(18, 30, 1, 5), "07 FF 01 00 20 00 00 21 05 23 "},
        {"address outside 1..255 is sent as 0", frameOf(18, 30, 300, 5), "07 FF 00 00 20 00 00 20 05 23 "},
        {"Pelco-D set preset 3", frameOf(18, 2, 2, 1, 1), "07 FF 02 00 03 00 03 08 01 32 "},
        {"Pelco-D go to preset 3", frameOf(18, 2, 2, 1, 0), "07 FF 02 00 07 00 03 0c 01 32 "},
        {"Pelco-P go to preset 1", frameOf(29, 0, 1, 1, 0), "08 A0 01 00 07 00 01 AF 08 01 32 "},
        {"maker's stop", frameOf(8, 47, 1, 1), "07 D0 01 55 4B 0F FF 7F 01 23 "},
        {"krvptz joystick left keeps the sum of 4B", frameOf(28, 54, 1, 9, 0, 1), "07 D0 01 55 4A BB FF 2B 00 23 "},
        {"maker's preset 16", frameOf(11, 15, 3, 1), "07 D0 03 55 50 0F 00 87 01 23 "},
        {"protocol 24 preset 10", frameOf(24, 9, 5, 1), "05 FF C0 05 41 7F 01 23 "},
        {"protocol 27 command 75", frameOf(27, 75, 5, 2), "02 77 00 02 23 "},
        {"a speed of 300 is the top speed byte", frameOf(18, 54, 1, 300), "07 FF 01 00 04 20 20 45 ff 23 "},
        {"a negative speed is 0", frameOf(8, 55, 1, -4), "07 D0 01 55 4B EF FF 5F 00 23 "},
        {"protocol 26 auto tracking is the fixed 3C frame with its sum", frameOf(26, 80, 9, 1),
         "07 D0 00 3C 4B FF FD 53 01 23 "},
        {"an address spelling 4b is not the move byte", frameOf(8, 58, 0x4b, 3, 0, 1), "07 D0 4b 55 4A 7F FF 39 00 23 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Text already in the output must be replaced; a builder that appended to it would fail
        // the comparison.
        std::string out = "stale";
        ASSERT_EQ(ptz_template_frame(c.frame, out), 1);
        // The comparison covers the trailing space and the letter case: template bytes use
        // capitals, while bytes filled in come out in lower case, as in "0c" and "ff".
        EXPECT_EQ(out, c.text);
    }
}

TEST(PTZFrame, NoFrameFailsAndLeavesNothing) {
    struct Case {
        const char* name;
        _tagZKV_PTZFrame frame;
    } cases[] = {
        {"Pelco-D has no command 56", frameOf(18, 56, 1, 1)},
        {"protocol 25 has no auto pan", frameOf(25, 24, 1, 1)},
        {"protocol 8 has no auto tracking", frameOf(8, 80, 1, 1)},
        {"a preset flag of 2", frameOf(18, 0, 1, 1, 2)},
        {"protocol outside the table", frameOf(30, 47, 1, 1)},
        {"negative protocol", frameOf(-1, 47, 1, 1)},
        {"command outside the table", frameOf(18, 128, 1, 1)},
        {"the table-driven protocols have no template", frameOf(31, 47, 1, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as a complete frame, so a builder that fails without clearing it would leave a
        // plausible command ready to be sent.
        std::string out = "07 FF 01 00 00 00 00 01 01 23 ";
        EXPECT_EQ(ptz_template_frame(c.frame, out), 0);
        EXPECT_EQ(out, "");
    }
    std::string out = "stale";
    EXPECT_EQ(ptz_extended_frame(frameOf(24, 30, 1, 1), out), 0) << "no gesture frame for protocol 24";
    EXPECT_EQ(out, "");
    out = "stale";
    EXPECT_EQ(ptz_extended_frame(frameOf(8, 313, 1, 1), out), 0);
    EXPECT_EQ(ptz_extended_frame(frameOf(18, 3, 1, 1, 1), out), 0) << "the maker's set preset is D0 only";
    EXPECT_EQ(ptz_extended_frame(frameOf(8, 3, 1, 1, 0), out), 0) << "go-to presets are not extended frames";
    EXPECT_EQ(out, "");
    out = "stale";
    // Zoom is not a continuous move, so this builder refuses command 30 even though protocol 18
    // has a template for it.
    EXPECT_EQ(ptz_move_frame(frameOf(18, 30, 1, 1), out), 0);
    EXPECT_EQ(out, "");
    out = "stale";
    EXPECT_EQ(ptz_table_frame(frameOf(31, 80, 1, 1), out), 0);
    // The table builder serves protocols 31 and 32; protocol 18 is refused there although its stop
    // command exists elsewhere.
    EXPECT_EQ(ptz_table_frame(frameOf(18, 47, 1, 1), out), 0);
    EXPECT_EQ(out, "");
}

// Every template of every protocol, for several addresses and both preset frames, satisfies its
// protocol's checksum, has the count it announces, and ends with the speed and end bytes.
TEST(PTZFrame, EveryTemplateAgreesWithItsProtocolChecksum) {
    int frames = 0;
    for (int protocol = 0; protocol < 30; ++protocol) {
        for (int command = 0; command < 128; ++command) {
            // An empty template means the protocol lacks the command. The frame counter at the end
            // makes sure that this skip does not empty the whole test.
            if (ptz_template(protocol, command).empty()) continue;
            // 0x4B and 0xA0 are also values of fixed frame bytes, the move byte and the Pelco-P
            // start byte. A builder that found its place by value could change the wrong one.
            for (int address : {1, 0x4B, 0xA0, 255}) {
                for (int flag : {0, 1}) {
                    SCOPED_TRACE(testing::Message() << "protocol " << protocol << " command " << command << " address "
                                                    << address << " flag " << flag);
                    std::string out;
                    ASSERT_EQ(ptz_template_frame(frameOf(protocol, command, address, 7, flag), out), 1);
                    std::vector<int> b = bytesOf(out);
                    ASSERT_GE(b.size(), 3u);
                    // Commands 0 to 15 are presets. In the Pelco protocols their frames end with
                    // 32 instead of 23, and the flag selects the byte at index 4.
                    const bool preset = command <= 15 && (protocol == 18 || protocol == 25 || protocol == 29);
                    EXPECT_EQ(b.back(), preset ? 0x32 : 0x23);
                    EXPECT_EQ(b[b.size() - 2], 7);
                    // Drops the speed and end bytes, which the count at the front does not cover.
                    b.resize(b.size() - 2);
                    // This template has 00 fixed in the address place, so it gets the checksum
                    // test without the address comparison.
                    if (protocol == 26 && command == 80) {
                        checkFrame(Rule::MakerSum, b, 0);
                    } else {
                        checkFrame(ruleOf(protocol), b, address);
                        if (ruleOf(protocol) == Rule::MakerSum) {
                            EXPECT_EQ(b[2], address);
                        }
                    }
                    if (preset) {
                        EXPECT_EQ(b[4], flag == 1 ? 0x03 : 0x07) << "set or go to";
                    }
                    ++frames;
                }
            }
        }
    }
    // Each template is built 8 times, for four addresses and two flags, so more than 300 templates
    // must have been found.
    EXPECT_GT(frames, 8 * 300);
}

TEST(PTZFrame, ExtendedFramesAgreeWithTheirChecksums) {
    struct Family {
        std::vector<int> protocols;
        Rule rule;
    } families[] = {{{8, 11, 26}, Rule::MakerSum}, {{18, 25}, Rule::PelcoD}, {{29}, Rule::PelcoP}};
    for (const auto& family : families) {
        for (int protocol : family.protocols) {
            for (int command : {30, 31, 62, 63, 80, 200, 301}) {
                for (int address : {0, 1, 0x57, 255, 300}) {
                    SCOPED_TRACE(testing::Message() << "protocol " << protocol << " command " << command << " address "
                                                    << address);
                    std::string out;
                    ASSERT_EQ(ptz_extended_frame(frameOf(protocol, command, address, 1), out), 1);
                    // These frames stop at the checksum, with no speed or end byte, so they can go
                    // to checkFrame uncut.
                    EXPECT_NE(out.back(), ' ') << "no space after the last byte";
                    // An address above 255 is expected as 0, in line with the template frames.
                    checkFrame(family.rule, bytesOf(out), address > 255 ? 0 : address);
                }
            }
        }
    }
    // Camera functions: the maker's D0 frame for every protocol, the address in place and counted.
    for (int protocol : {0, 8, 18, 29, 31, 40}) {
        for (int command : {308, 309, 310, 311, 312, 316, 317, 318}) {
            for (int value : {0, 1, 90, 300}) {
                SCOPED_TRACE(testing::Message() << "protocol " << protocol << " command " << command << " value " << value);
                std::string out;
                ASSERT_EQ(ptz_extended_frame(frameOf(protocol, command, 9, value), out), 1);
                std::vector<int> b = bytesOf(out);
                checkFrame(Rule::MakerSum, b, 9);
                EXPECT_EQ(b[2], 9);
                if (command >= 311) {
                    // The value is cut to its low byte, not limited: 300 is sent as 2C, whereas a
                    // speed of 300 in a template frame becomes ff.
                    EXPECT_EQ(b[6], value & 0xFF) << "the value byte";
                }
                if (command == 308) {
                    // Command 308 is a switch: exactly 1 gives 1, while 0, 90 and 300 all give 0.
                    EXPECT_EQ(b[6], value == 1 ? 1 : 0);
                }
            }
        }
    }
    std::string out;
    ASSERT_EQ(ptz_extended_frame(frameOf(26, 4, 2, 1, 1), out), 1);
    EXPECT_EQ(out, "07 D0 02 3C 51 04 00 63") << "the maker's set-preset frame";
    ASSERT_EQ(ptz_extended_frame(frameOf(29, 30, 1, 1), out), 1);
    // A0, 01, 00, 07, 00, 5C and AF combine by XOR to 55.
    EXPECT_EQ(out, "08 A0 01 00 07 00 5C AF 55");
    ASSERT_EQ(ptz_extended_frame(frameOf(18, 80, 1, 1), out), 1);
    EXPECT_EQ(out, "07 FF 01 00 07 00 5A 62");
    ASSERT_EQ(ptz_extended_frame(frameOf(11, 301, 2, 1), out), 1);
    // D0, 02, 55, 4C, C9 and FF add up to 33B, of which the low byte 3b is kept.
    EXPECT_EQ(out, "07 D0 02 55 4C C9 FF 3b");
}

TEST(PTZFrame, PointZoom) {
    std::string out;
    ASSERT_EQ(ptz_point_zoom_frame(700, 479, 704, 480, out, 1), 1);
    // The expected cells fit 16 columns by 12 rows, 44 by 40 pixels each in a 704 by 480 picture.
    // Here 700 / 44 is 15 and 479 / 40 is 11, giving BF with the row in the high half.
    EXPECT_EQ(out, "07 D0 01 3C 52 BF FF 1D 01 32 ");
    struct Case {
        int x, y, w, h, address;
        int cell;
    } cases[] = {
        {0, 0, 704, 480, 1, 0x00},     {44, 40, 704, 480, 7, 0x11}, {10, 10, 0, 0, 1, 0x00},
        {5000, 5000, 704, 480, 1, 0xD1}, {100, 100, 704, 480, 999, 0x22},
    };
    // A point outside the picture keeps the low four bits of each cell number: 5000 / 44 is 113,
    // or 71 hex, and 5000 / 40 is 125, or 7D hex, which gives D1. A picture size of zero gives
    // cell 00.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        ASSERT_EQ(ptz_point_zoom_frame(c.x, c.y, c.w, c.h, out, c.address), 1);
        std::vector<int> b = bytesOf(out);
        ASSERT_EQ(b.size(), 10u);
        EXPECT_EQ(b[5], c.cell);
        EXPECT_EQ(b[7], sum(b, 1, 6)) << "the maker's sum";
        EXPECT_EQ(b[2], c.address > 255 ? 0 : c.address);
    }
}

TEST(PTZFrame, TableProtocolsCarryTheComplementedSum) {
    std::string out;
    ASSERT_EQ(ptz_table_frame(frameOf(31, 54, 3, 1), out), 1);
    // The bytes after a0 add up to 25 hex, and 255 minus that is da.
    EXPECT_EQ(out, "a0 00 03 01 00 01 20 00 da");
    ASSERT_EQ(ptz_table_frame(frameOf(32, 30, 3, 1), out), 1);
    // The sum stops before the af: 03, 20 and 20 make 43 hex, which leaves bc.
    EXPECT_EQ(out, "a0 03 00 00 20 00 00 20 00 af bc");
    ASSERT_EQ(ptz_table_frame(frameOf(32, 5, 3, 1, 1), out), 1);
    EXPECT_EQ(out, "a0 03 00 00 03 05 00 00 00 af f4") << "set preset 6";
    for (int protocol : {31, 32}) {
        for (int command : {0, 7, 15, 24, 30, 31, 32, 33, 47, 54, 55, 57, 58, 305, 306}) {
            for (int flag : {0, 1}) {
                SCOPED_TRACE(testing::Message() << protocol << " " << command << " " << flag);
                ASSERT_EQ(ptz_table_frame(frameOf(protocol, command, 0x21, 1, flag), out), 1);
                std::vector<int> b = bytesOf(out);
                // The index of the checksum, which is the last byte. There is no count in front,
                // so index 0 is the start byte and checkFrame does not fit these frames.
                const size_t n = protocol == 31 ? 8 : 10;
                ASSERT_EQ(b.size(), n + 1);
                EXPECT_EQ(b[0], 0xA0);
                EXPECT_EQ(b[n], (255 - sum(b, 1, protocol == 31 ? 7 : 8)) & 0xFF) << "255 minus the sum after the start byte";
                // The address follows a 00 byte in protocol 31 but comes straight after the start
                // byte in protocol 32.
                EXPECT_EQ(b[protocol == 31 ? 2 : 1], 0x21);
                if (command <= 15) {
                    // Preset commands go out counted from zero, so command 5 sends 05 for preset
                    // 6.
                    EXPECT_EQ(b[5], command);
                }
            }
        }
    }
}

TEST(PTZFrame, ContinuousMove) {
    _tagZKV_PTZFrame f = frameOf(18, 54, 2, 1);
    f.panSpeed = 0x20;
    f.tiltSpeed = 0x10;
    std::string out;
    ASSERT_EQ(ptz_move_frame(f, out), 1);
    // The sum is taken after the speeds are filled in: 02, 00, 04, 20 and 10 make 36.
    EXPECT_EQ(out, "07 FF 02 00 04 20 10 36 01 23");
    f.command = 47;
    ASSERT_EQ(ptz_move_frame(f, out), 1);
    // A stop sends zeros even though the frame still holds both speeds from the move before.
    EXPECT_EQ(out, "07 FF 02 00 00 00 00 02 01 23");
    f.protocol = 8;
    ASSERT_EQ(ptz_move_frame(f, out), 1);
    // In the maker's move frame the last two counted bytes are the pan and tilt speeds, so no
    // checksum stands there and checkFrame cannot be used on it.
    EXPECT_EQ(out, "07 D0 01 55 4A FC 20 10 01 23");
    f.command = 69;
    f.panSpeed = 400;
    ASSERT_EQ(ptz_move_frame(f, out), 1);
    EXPECT_EQ(out, "07 D0 01 55 4A 9F ff 10 01 23") << "a speed above a byte is the top speed";
    // Pelco-D moves with speeds: the checksum is the Pelco-D sum.
    for (int command : {54, 55, 57, 58, 67, 68, 69, 70}) {
        // Built anew for each command, so the 400 and the protocol left over from the cases above
        // do not carry into the loop.
        f = frameOf(18, command, 0x33, 1);
        f.panSpeed = 0x3F;
        f.tiltSpeed = 0x2A;
        ASSERT_EQ(ptz_move_frame(f, out), 1);
        std::vector<int> b = bytesOf(out);
        // Keeps the count and its seven bytes; the 01 and 23 after them would break the count
        // check.
        b.resize(8);
        checkFrame(Rule::PelcoD, b, 0x33);
    }
}

}  // namespace
