// The RS-485 command table and the messages the serial commands send.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "stream/legacy/KorvelSerial.h"
#include "tests/stream/legacy/RecordingDevice.h"

namespace {

using testsupport::RecordingDevice;
using Bytes = std::vector<uint8_t>;

// Indexes into a unit's command list, counted from 0, so [Ch1] is 0 and [Ch3] is 2.
constexpr int kCh1 = 0;
constexpr int kCh3 = 2;
constexpr int kZoomOut = 31;
// Kinds as the device state reports them for its units. The kind decides which unit's messages are
// sent.
constexpr int kRecorderKind = 19;
constexpr int kPelcoKind = 18;
constexpr int kPtzSlaveKind = 11;

// The first word holds the master number in its top byte and the slave number in the byte below.
// The command index sits in the upper half of the third word, so [Ch3] gives 0x00020000 there.
tagSerialCommand MasterKey(int command) { return {1u << 24, 0, static_cast<uint32_t>(command) << 16, 0}; }
// Unit numbers count from 1, so slave 1 is the entry at index 0 of the device's slaves.
tagSerialCommand SlaveKey(int command) { return {1u << 16, 0, static_cast<uint32_t>(command) << 16, 0}; }

// Reports exactly one master, with id 2, and one slave, and hands back the same device. Unit
// number 1 is therefore the only one a record can use.
RecordingDevice& WithUnits(RecordingDevice& device, int masterKind, int slaveKind, uint8_t slaveId) {
    device.state.masterCount = 1;
    device.state.masters[0] = {static_cast<uint8_t>(masterKind), 2, {}, 2400};
    device.state.slaveCount = 1;
    device.state.slaves[0] = {static_cast<uint8_t>(slaveKind), slaveId, {}, 2400};
    return device;
}

TEST(SerialTableTest, BuiltInTableHasThirtyUnitsAndEveryKindNamesOne) {
    const auto table = KorvelSerialTable::BuiltIn();
    ASSERT_EQ(table->devices().size(), 30u);
    KorvelSerial serial;
    EXPECT_EQ(serial.KindDevice(8), serial.KindDevice(26)) << "kinds 8 and 26 share the PTZ unit";
    EXPECT_EQ(serial.KindDevice(99), serial.KindDevice(0)) << "a kind above 27 counts as 0";
    // Collects distinct units by address. Kinds 0 to 27 are 28 kinds, and 8 and 26 share one unit,
    // which leaves 27.
    std::vector<const KorvelSerialDevice*> named;
    for (int kind = 0; kind < kSerialKindCount; ++kind) {
        ASSERT_NE(serial.KindDevice(kind), nullptr) << "kind " << kind;
        if (std::find(named.begin(), named.end(), serial.KindDevice(kind)) == named.end()) {
            named.push_back(serial.KindDevice(kind));
        }
    }
    EXPECT_EQ(named.size(), 27u);
    // The first unit: a camera whose power message carries the master id in its third byte
    // and which has no "[Ch1]".
    const KorvelSerialDevice& camera = table->devices()[0];
    EXPECT_EQ(camera.power.count, 5);
    // The 13 is a placeholder code, not a byte to send: it is 0x%D, which the message test below
    // sees replaced by the master id. Bit 2 of the mask marks the third byte as such.
    EXPECT_EQ(Bytes(camera.power.bytes, camera.power.bytes + 5), (Bytes{0xFF, 0xC0, 13, 0x57, 0x7F}));
    EXPECT_EQ(camera.power.placeholders, 1u << 2);
    EXPECT_EQ(camera.commands[kCh1].count, 0);
    // Each message points back to its unit, so a record must not move in memory once this pointer
    // is set.
    EXPECT_EQ(camera.power.device, &camera);
}

TEST(SerialTableTest, ParseKeepsToKnownSectionsAndStopsAtEnd) {
    // The first byte of a command line is its count, so [Ch2] keeps 0x11 and 0x22 and drops 0x33.
    // "%3=0x7e" sets parameter 3, while "%12" has no value and must not be read as parameter 1
    // with value 2.
    const auto table = KorvelSerialTable::Parse(
        "; a comment\n"
        "[Device Number]\n2\n"
        "[Device Name]\n\tunit one\n"
        "[Parameter]\n%3=0x7e\n%12\n"
        "[Ch2]\n0x02 0x11\t0x22 0x33\n"
        "[Bogus]\n0x01 0x44\n"
        "[Display]\n16\n"
        "[Device Name]\nunit two\n[Power]\n0x01 0x%b\n"
        "[Device Name]\nunit three\n"
        "[EOF]\nEnd\n"
        "[Device Name]\nafter the end\n");
    ASSERT_EQ(table->devices().size(), 2u) << "the count allocates; a third name finds no record";
    const KorvelSerialDevice& one = table->devices()[0];
    EXPECT_STREQ(one.name, "UNIT ONE") << "upper-cased, tab dropped";
    EXPECT_EQ(one.parameters[3], 0x7E);
    EXPECT_EQ(one.parameters[1], 0) << "a parameter line without its byte";
    EXPECT_EQ(one.commands[1].count, 2);
    // Three bytes are compared although the count is 2: the third must still be 0.
    EXPECT_EQ(Bytes(one.commands[1].bytes, one.commands[1].bytes + 3), (Bytes{0x11, 0x22, 0}))
        << "at most the count is read";
    EXPECT_EQ(one.display, 16) << "lines of an unknown section are ignored";
    const KorvelSerialDevice* two = table->Find("UNIT TWO");
    ASSERT_NE(two, nullptr);
    // The digit after % is hexadecimal in either case, so "%b" is code 11. The mask tells it from
    // a literal 0x0B.
    EXPECT_EQ(two->power.bytes[0], 11);
    EXPECT_TRUE(two->power.isPlaceholder(0));
    EXPECT_EQ(table->Find("AFTER THE END"), nullptr);
}

TEST(SerialMessageTest, FormatsAndPlaceholdersBuildTheBody) {
    // A placeholder right after the count can choose the format: %7 and %A hold two messages
    // parted by the byte 10, %3 is the escape form. In [Ch1] the %1 there is just the level value.
    const auto table = KorvelSerialTable::Parse(
        "[Device Number]\n1\n[Device Name]\nU\n[Parameter]\n%0=0x10\n"
        "[Ch1]\n0x04 0x%1 0x%2 0x%0 0x%2\n"
        "[Ch2]\n0x06 0x%7 0x02 0xAA 0x%B 0x0A 0x03\n"
        "[Ch3]\n0x07 0x%A 0x02 0xAA 0xBB 0x0A 0x01 0x%D\n"
        "[Ch4]\n0x07 0x%3 0x03 0xAA 0x00 0xBB 0x00 0xCC\n"
        "[Ch5]\n0x70 0x01\n"
        "[Ch6]\n0x05 0x%3 0x02 0x%C 0x%5 0x32\n");
    const KorvelSerialDevice& unit = table->devices()[0];
    KorvelSerial serial(table);
    // Three different values, so the body shows which field each placeholder took.
    serial.levelValue = 0x20;
    serial.slaveId = 5;
    serial.masterId = 9;
    struct Case {
        const char* name;
        int command;
        Bytes body;
    };
    // In the first row %1 gives the level 0x20, %2 the sum so far 0x20, %0 parameter 0 as 0x10,
    // and the second %2 gives 0x20 + 0x20 + 0x10 = 0x50. The argument 1 and 0x23 follow, and the
    // leading count 4 covers neither. In [Ch5] the count 0x70 is 112, too many for the body, so
    // nothing is built.
    const Case cases[] = {
        {"level, running sums and a parameter", 0, {4, 0x20, 0x20, 0x10, 0x50, 1, 0x23}},
        {"first of two messages, then the argument and 0x32", 1, {2, 0xAA, 5, 1, 0x32}},
        {"second message after the byte 10", 2, {1, 9, 1, 0x23}},
        {"escape: a zero past the count ends it, nothing appended", 3, {3, 0xAA, 0, 0xBB, 0, 0}},
        {"a count that leaves the body", 4, {}},
        {"escape: code 12 writes 0, placeholder 5 ends with its byte", 5, {2, 0, 0x32, 0, 0}},
    };
    for (const Case& c : cases) {
        uint8_t body[kSerialMessageMax];
        // The length includes the count byte, and 0 means that no message was built.
        const int length = serial.BuildTableMessage(unit.commands[c.command], 1, body);
        EXPECT_EQ(Bytes(body, body + length), c.body) << c.name;
    }
}

TEST(SerialCommandTest, TableCommandsSendTheirUnitsMessages) {
    struct Case {
        const char* name;
        tagSerialCommand record;
        int masterKind;
        int slaveKind;
        int result;
        std::string path;
        Bytes body;
    };
    // Without an argument in the record a 1 is sent, and with 7 in the fourth word a 7. Only slave
    // commands carry CH in the path. In the escape row the 0x85 is the sum of the five bytes after
    // 0xFF: 0x05 + 0x00 + 0x40 + 0x20 + 0x20.
    const Case cases[] = {
        {"recorder key [Ch3] as a master command",
         MasterKey(kCh3),
         kRecorderKind,
         kPelcoKind,
         1,
         "/RS485Cmd.cgi?Control=DA04&MASTER=1&Cookie=S1",
         {0x01, 0x39, 0x01, 0x23}},
        {"escape row of a PTZ slave with id 5",
         SlaveKey(kZoomOut),
         kRecorderKind,
         kPelcoKind,
         1,
         "/RS485Cmd.cgi?Control=DA04&CH=0&MASTER=0&Cookie=S1",
         {0x07, 0xFF, 0x05, 0x00, 0x40, 0x20, 0x20, 0x85, 0x01, 0x32}},
        {"key with an argument",
         {1u << 24, 3u << 16, kCh1 << 16, 7},
         kRecorderKind,
         0,
         1,
         "/RS485Cmd.cgi?Control=DA04&MASTER=1&Cookie=S1",
         {0x01, 0x37, 0x07, 0x23}},
        {"a key the unit lacks", MasterKey(kCh1), 0, 0, 0, "", {}},
        {"both unit numbers", {1u << 24 | 1u << 16, 0, 0, 0}, kRecorderKind, 0, 0, "", {}},
        {"neither unit number", {0, 0, 0, 0}, kRecorderKind, 0, 0, "", {}},
        {"a slave the device did not report", {2u << 16, 0, 0, 0}, kRecorderKind, kPelcoKind, 0, "", {}},
        {"a command index past the keys", MasterKey(200), kRecorderKind, 0, 0, "", {}},
    };
    for (const Case& c : cases) {
        RecordingDevice device;
        WithUnits(device, c.masterKind, c.slaveKind, 5);
        EXPECT_EQ(device.serialState.SerialCommand(device, c.record), c.result) << c.name;
        // An empty path marks the rows that must be refused before anything is sent.
        if (c.path.empty()) {
            EXPECT_TRUE(device.requests.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(device.requests.size(), 1u) << c.name;
        EXPECT_EQ(device.requests[0].path, c.path) << c.name;
        EXPECT_EQ(device.requests[0].body, c.body) << c.name;
    }
}

TEST(SerialCommandTest, PointCommandCentresAPtzSlaveOnlyWithTheCapability) {
    for (const int kind : {kPtzSlaveKind, 8}) {
        RecordingDevice device;
        WithUnits(device, kRecorderKind, kind, 3);
        device.state.rs485Level = 20;
        device.state.frame.width = 640;
        device.state.frame.height = 480;
        // The third word holds the point, x in the upper half and y in the lower. 320, 240 is the
        // centre of the 640 by 480 frame set above.
        const tagSerialCommand point{1u << 16, 1u << 16 | 1, 320u << 16 | 240, 50u << 16};
        EXPECT_EQ(device.serialState.SerialCommand(device, point), 0) << "without capability bit 1";
        EXPECT_TRUE(device.requests.empty());

        // The value 2 is bit 1 alone, and the record that was just refused now goes through.
        device.state.capabilityWord = 2;
        // In the body, 0x68 packs row 6 and column 8 into one byte. The 0xA1 is the low byte of
        // the sum of the six bytes after the count: 0xD0 + 3 + 20 + 0x52 + 0x68 + 0 = 0x1A1.
        ASSERT_EQ(device.serialState.SerialCommand(device, point), 1);
        ASSERT_EQ(device.requests.size(), 1u);
        EXPECT_EQ(device.requests[0].path, "/RS485Cmd.cgi?Control=DA04&CH=0&MASTER=0&Cookie=S1");
        // Column 320 / 40 = 8, row 240 / 40 = 6.
        EXPECT_EQ(device.requests[0].body, (Bytes{7, 0xD0, 3, 20, 0x52, 0x68, 0, 0xA1, 1, 0x32})) << kind;
        EXPECT_EQ(device.serialState.commandMode, 3);
        EXPECT_EQ(device.serialState.deviceKind, kPtzSlaveKind) << "kind 8 is treated as 11";
    }
}

// For a unit that is no PTZ slave the coordinates do not reach the body: it is the [Ch1] message
// with the default argument 1. Neither the capability bit nor a frame size is set here, and the
// command mode is 1 instead of 3.
TEST(SerialCommandTest, PointCommandOnAnotherUnitSendsItsFirstKey) {
    RecordingDevice device;
    WithUnits(device, kRecorderKind, kRecorderKind, 3);
    const tagSerialCommand point{1u << 16, 1u << 16 | 1, 320u << 16 | 240, 0};
    ASSERT_EQ(device.serialState.SerialCommand(device, point), 1);
    ASSERT_EQ(device.requests.size(), 1u);
    EXPECT_EQ(device.requests[0].body, (Bytes{0x01, 0x37, 0x01, 0x23}));
    EXPECT_EQ(device.serialState.commandMode, 1);
}

}  // namespace
