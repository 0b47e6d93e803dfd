// The device-status block parser and the snapshot that carries it into frame records.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "compat/Log.h"
#include "live/client/status_extension.h"

using namespace live;

namespace {

using Bytes = std::vector<uint8_t>;

// Builds one item: the marker FF FE, a big-endian length, a big-endian type and the value. The
// length counts itself, the type and the value but not the marker, so a one-byte value gives
// length 5 in an item of 7 bytes.
Bytes item(uint16_t type, const Bytes& value) {
    const size_t length = value.size() + 4;
    Bytes b = {0xFF, 0xFE, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), static_cast<uint8_t>(type >> 8),
               static_cast<uint8_t>(type)};
    b.insert(b.end(), value.begin(), value.end());
    return b;
}
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
// Joins blocks so that several items can be written as one sum; a is taken by value and serves as
// the result.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Bytes be32(uint32_t v) { return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }

DeviceStatusRecord parse(const Bytes& block) {
    DeviceStatusRecord r;
    ParserRTPExHeadOverRTSP(block.data(), block.size(), r);
    return r;
}

// The frame record a video frame would get after `block`.
ZKV::_tagZKV_BITSTREAM_PROPERTIES frameAfter(const Bytes& block, uint8_t sourceFormat = 1) {
    // Follows the path of real data: block to record, record to snapshot, snapshot to frame. The
    // frame is zeroed first, so a field that FillFrameStatus leaves alone reads as 0.
    DeviceStatusRecord r = parse(block);
    StatusSnapshot s;
    TakeStatusSnapshot(r, true, sourceFormat, s);
    ZKV::_tagZKV_BITSTREAM_PROPERTIES f;
    std::memset(&f, 0, sizeof f);
    FillFrameStatus(s, f);
    return f;
}

TEST(StatusExtension, StatusTextsAsBitsListsAndText) {
    // The rightmost digit is bit 0, so 0101 gives 4 + 1 = 5. RECORD sets the flag bRecord besides
    // its bits.
    auto f = frameAfter(item(0x0F02, text("VLOSS:0101;VCOVER:0000;RECORD:0001;")));
    EXPECT_EQ(f.wVLossBits, 5);
    EXPECT_EQ(f.wVCoverBits, 0);
    EXPECT_EQ(f.wRecordBits, 1);
    EXPECT_EQ(f.bRecord, 1);
    EXPECT_EQ(f.bTextMode, 0);

    // The same text under type 0x0F22 is passed on as strings: text mode becomes 2, and the bit
    // fields and bRecord stay 0.
    f = frameAfter(item(0x0F22, text("VLOSS:0101;VCOVER:0000;RECORD:0001;")));
    EXPECT_EQ(f.bTextMode, 2);
    EXPECT_STREQ(f.szVLoss, "0101");
    EXPECT_STREQ(f.szVCover, "0000");
    EXPECT_EQ(f.wVLossBits, 0);
    EXPECT_EQ(f.bRecord, 0);

    // Commas make the value a list of channel numbers: 1 and 3 set bits 0 and 2, which is 5, and
    // also fill the list in order. The trailing comma adds no entry.
    f = frameAfter(item(0x0F02, text("CHANNEL:1,3,")));
    EXPECT_EQ(f.bTextMode, 1);
    EXPECT_EQ(f.wChannelBits, 5);
    EXPECT_EQ(f.abChannelList[0], 1);
    EXPECT_EQ(f.abChannelList[1], 3);
    EXPECT_EQ(f.abChannelList[2], 0);

    // Without a comma the digits are read as a bit string, so the same mask 5 arrives with text
    // mode 0.
    f = frameAfter(item(0x0F02, text("CHANNEL:0000000000000101")));
    EXPECT_EQ(f.bTextMode, 0);
    EXPECT_EQ(f.wChannelBits, 5);

    // The key matches, its pattern does not (case): not present.
    DeviceStatusRecord r = parse(item(0x0F02, text("vloss:1")));
    EXPECT_FALSE(r.vloss.present);
    // ALARM_OUT_CAMERA is tried before ALARM_OUT; the trailing comma goes.
    r = parse(item(0x0F02, text("ALARM_OUT:1,;ALARM_OUT_CAMERA:10,;FrameRateCtrl:1;DENY_CH:0011")));
    EXPECT_STREQ(r.alarmOut.text, "1");
    EXPECT_STREQ(r.alarmOutCamera.text, "10");
    EXPECT_TRUE(r.bFrameRateCtrl);
    EXPECT_TRUE(r.bFrameRateCtrlOn);
    EXPECT_STREQ(r.denyCh.text, "0011");
    // A value of 256 characters does not fit: not present.
    r = parse(item(0x0F02, text("VLOSS:" + std::string(256, '1'))));
    EXPECT_FALSE(r.vloss.present);
}

TEST(StatusExtension, CameraControls) {
    // One mask says which controls were reported and the other which of them are on. Three keys
    // give the three bits of 0x0083; 0x0001 belongs to DPTZ, the only key shared with the next
    // block. The level goes into its own field.
    DeviceStatusRecord r = parse(item(0x0F13, text("DPTZ=ON;IRControl=AUTO;LEDLevel=3")));
    EXPECT_EQ(r.wControlChanged, 0x0083);
    EXPECT_EQ(r.wControlState, 0x0003);
    EXPECT_EQ(r.bLedLevel, 3);
    r = parse(item(0x0F13, text("StreamFormat=H264;HA=Changed;HA2=x;ShutterLevel=7;IRIntensity=9;DPTZ=OFF")));
    EXPECT_EQ(r.wControlChanged, 0x0010 | 0x0400 | 0x0200 | 0x0800 | 0x0001);
    // DPTZ=OFF still sets its changed bit but no state bit, so a reader must look at both masks to
    // tell "off" from "not reported".
    EXPECT_EQ(r.wControlState, 0);
    EXPECT_EQ(r.bCtrlStreamFormat, 2);
    EXPECT_EQ(r.bShutterLevel, 7);
    EXPECT_EQ(r.bIRIntensity, 9);
    // A key found later in the token gives nothing.
    r = parse(item(0x0F13, text("xDPTZ=ON")));
    EXPECT_EQ(r.wControlChanged, 0);
}

// Covers the item types and the ways the loop ends. An unknown type is passed by its six header
// bytes only, and parsing goes on only if FF FE stands right there: the value 1, 2 ends it, while
// a value that is itself an item gets parsed. A length reaching past the block is cut to the bytes
// present, so the text item that claims 4096 bytes yields "ab".
TEST(StatusExtension, ItemsAndHowTheLoopEnds) {
    struct Case {
        const char* name;
        Bytes block;
        // Each row brings its own assertions, because the item types fill different fields of the
        // record.
        std::function<void(const DeviceStatusRecord&)> check;
    } cases[] = {
        {"stream information of ten bytes", item(0x0F00, {1, 0x02, 0xC0, 0x01, 0xE0, 10, 0, 3, 4, 5}),
         [](const DeviceStatusRecord& r) {
             // Width and height are big-endian pairs in bytes 1 to 4: 02 C0 is 704 and 01 E0 is
             // 480. Ten bytes were sent, so places 10 to 13 must stay 0.
             EXPECT_EQ(r.wWidth, 704);
             EXPECT_EQ(r.wHeight, 480);
             EXPECT_EQ(r.abStreamInfo[9], 5);
             for (int i = 10; i < 14; ++i) EXPECT_EQ(r.abStreamInfo[i], 0) << i;
         }},
        {"stream information too short for byte 6", item(0x0F00, {0, 0, 8, 0, 8, 10}),
         [](const DeviceStatusRecord& r) { EXPECT_EQ(r.abStreamInfo[6], 1); }},
        {"0x0F07 then another item", item(0x0F07, Bytes(5, 0) + be32(1700000000) + be32(250000)) + item(0x0F17, {9}),
         [](const DeviceStatusRecord& r) {
             EXPECT_TRUE(r.bDeviceTime);
             // The last four bytes are microseconds: 250000 become 250 ms.
             EXPECT_EQ(r.stDeviceTime.wMilliseconds, 250);
             EXPECT_TRUE(r.bItem17);
             EXPECT_EQ(r.bItem17Value, 9);
         }},
        {"a bad 0x0F01 time ends the parse", item(0x0F01, be32(0) + be32(0)) + item(0x0F17, {9}),
         [](const DeviceStatusRecord& r) {
             // A time of zero is rejected and takes the rest of the block with it, so the item
             // behind it is not read.
             EXPECT_FALSE(r.bDeviceTime);
             EXPECT_FALSE(r.bItem17);
         }},
        {"an unknown type is stepped over by its header only", item(0x0F99, {1, 2}) + item(0x0F17, {9}),
         [](const DeviceStatusRecord& r) { EXPECT_FALSE(r.bItem17); }},
        {"an unknown type whose value starts an item", item(0x0F99, item(0x0F17, {9})),
         [](const DeviceStatusRecord& r) { EXPECT_TRUE(r.bItem17); }},
        {"a limit of 20 stops at the item starting there",
         item(0x0F0B, {0, 20}) + item(0x0F16, Bytes(6, 0)) + item(0x0F17, {9}),
         [](const DeviceStatusRecord& r) {
             // The limit item fills offsets 0 to 7 and the 0x0F16 item offsets 8 to 19. The third
             // item starts exactly at 20 and is therefore no longer parsed.
             EXPECT_EQ(r.wLengthLimit, 20);
             EXPECT_FALSE(r.bItem17);
         }},
        {"skipped types", item(0x0F03, {1, 2, 3}) + item(0x0F0F, {}) + item(0x0F17, {4}),
         [](const DeviceStatusRecord& r) { EXPECT_EQ(r.bItem17Value, 4); }},
        {"playback status, long form", item(0x0F12, Bytes{7, 2} + be32(1700000000) + be32(0x01020304)),
         [](const DeviceStatusRecord& r) {
             EXPECT_EQ(r.stPlaybackStatus.bPresent, 1);
             EXPECT_EQ(r.stPlaybackStatus.bState, 2);
             EXPECT_EQ(r.stPlaybackStatus.bFlags, 1);
             // Four different bytes would show a wrong byte order, which a value such as 0 would
             // hide.
             EXPECT_EQ(r.stPlaybackStatus.dwValue, 0x01020304u);
             // 1700000000 falls in the middle of November 2023, so the year holds in every time
             // zone.
             EXPECT_EQ(r.stPlaybackStatus.stTime.wYear, 2023);
         }},
        {"playback position with its two values",
         item(0x0F23, be32(5) + be32(1700000000) + Bytes(4, 0) + Bytes{0, 3, 0, 4}),
         [](const DeviceStatusRecord& r) {
             EXPECT_TRUE(r.bPlaybackPos);
             EXPECT_TRUE(r.bPlaybackPosExt);
             // The two values are big-endian 16-bit numbers in the last four bytes of the item.
             EXPECT_EQ(r.wPlaybackPos1, 3);
             EXPECT_EQ(r.wPlaybackPos2, 4);
         }},
        {"item 0x0F15 of two-byte entries, 0x0F16, 0x0F1B",
         item(0x0F15, {2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}) + item(0x0F16, Bytes(8, 0) + Bytes{42}) +
             item(0x0F1B, be32(static_cast<uint32_t>(-3)) + be32(12)),
         [](const DeviceStatusRecord& r) {
             // The first byte goes to bItem15Count and the ten after it fill five pairs, so entry
             // [4][1] is the tenth, 10.
             EXPECT_EQ(r.bItem15Count, 2);
             EXPECT_EQ(r.abItem15[4][1], 10);
             EXPECT_EQ(r.bItem16Value, 42);
             EXPECT_TRUE(r.bStatusValues);
             // The 32-bit value must be read as signed before it becomes a float; read as
             // unsigned, -3 would come out as about 4.29 billion.
             EXPECT_FLOAT_EQ(r.fStatusValueA, -3.0f);
             EXPECT_FLOAT_EQ(r.fStatusValueB, 12.0f);
         }},
        {"an item longer than the block", Bytes{0xFF, 0xFE, 0x10, 0x00, 0x0F, 0x04, 'a', 'b'},
         [](const DeviceStatusRecord& r) { EXPECT_STREQ(r.extText.text, "ab"); }},
        {"a block that does not begin with FF FE", Bytes{1, 2, 3, 4, 5, 6, 7, 8} + item(0x0F17, {1}),
         [](const DeviceStatusRecord& r) { EXPECT_FALSE(r.bItem17); }},
    };
    for (const Case& c : cases) {
        // The checks inside the lambdas print no row name, so the trace adds it to a failure.
        SCOPED_TRACE(c.name);
        c.check(parse(c.block));
    }
}

TEST(StatusExtension, SnapshotRules) {
    // Byte 12 moves the source's stream format: 14 is H.265.
    Bytes info = item(0x0F00, {0, 0, 0, 0, 0, 30, 0, 0, 0, 0, 0, 0, 14, 0});
    uint8_t format = 1;
    StatusSnapshot s;
    // The format is passed by reference and rises from 1 to 4. The same variable and snapshot go
    // into the next call, which has to build on this state.
    TakeStatusSnapshot(parse(info), true, format, s);
    EXPECT_EQ(format, 4);
    EXPECT_EQ(s.fields.bStreamFormat, 4);
    // An audio packet leaves the picture's fields alone.
    Bytes other = item(0x0F00, {0, 0x01, 0x00, 0x01, 0x00, 10, 0, 0, 0, 0, 2, 0, 1, 0});
    // The false marks a packet that is not video: its size, its level byte 10 and its format byte
    // 1 are ignored, while byte 10 of the item, the sub-channel value 2, is still taken over.
    TakeStatusSnapshot(parse(other), false, format, s);
    EXPECT_EQ(format, 4);
    EXPECT_EQ(s.fields.wWidth, 0);
    EXPECT_EQ(s.fields.bMultiSubChannel, 2);
    ZKV::_tagZKV_BITSTREAM_PROPERTIES f;
    std::memset(&f, 0, sizeof f);
    FillFrameStatus(s, f);
    // The audio packet's level byte 10 would have mapped to 3, so the 1 shows that the video
    // packet's 30 was kept.
    EXPECT_EQ(f.bStreamLevel, 1);  // 30 from the video packet

    // With a playback position the N fields stay out and the position's own go in.
    Bytes position = item(0x0F02, text("VLOSS:1;RECORD:1")) +
                     item(0x0F23, be32(7) + be32(1700000000) + Bytes(4, 0) + Bytes{0, 3, 0, 4});
    f = frameAfter(position);
    EXPECT_EQ(f.bPlaybackPos, 1);
    EXPECT_EQ(f.bPlaybackPosExt, 1);
    EXPECT_EQ(f.nPlaybackState, 7);
    // With a playback position, the two control fields carry the position's own values 3 and 4
    // instead of control masks.
    EXPECT_EQ(f.wControlState, 3);
    EXPECT_EQ(f.wControlChanged, 4);
    // The VLOSS text still reaches the frame, but neither its bits nor the record flag is derived
    // from it.
    EXPECT_STREQ(f.szVLoss, "1");
    EXPECT_EQ(f.bRecord, 0);
    EXPECT_EQ(f.wVLossBits, 0);
}

TEST(StatusExtension, BitStringsAndChannelLists) {
    // The 16-bit reader accepts up to 16 digits; a 17th makes the result 0 instead of dropping a
    // digit. The same 17 digits suit the 32-bit reader below and set bits 16 and 0.
    const std::pair<const char*, uint16_t> bits16[] = {
        {"0101", 5}, {"", 0}, {"1111111111111111", 0xFFFF}, {"10000000000000001", 0}};
    for (auto [text, bits] : bits16) EXPECT_EQ(BitString16(text), bits) << text;
    const std::pair<std::string, uint32_t> bits32[] = {
        {"10000000000000001", 0x10001}, {"1" + std::string(32, '0'), 1}, {"0101", 5}};
    for (const auto& [text, bits] : bits32) EXPECT_EQ(BitString32(text.c_str()), bits) << text;
    // Channel n sets bit n - 1, so 1 and 16 give 0x8001. Channels 0 and 17 lie outside the mask
    // and are left out, as is an entry that is not a number.
    const std::pair<const char*, uint16_t> masks[] = {{"1,16,17,0", 0x8001}, {"3", 0x0004}, {"a,2", 0x0002}};
    for (auto [text, mask] : masks) EXPECT_EQ(ChannelListMask(text), mask) << text;
    uint8_t list[16] = {};
    EXPECT_EQ(ChannelList("1,3,300", list), 3);
    // List entries are single bytes, so 300 is stored as 300 - 256 = 44, where the mask would have
    // left it out.
    EXPECT_EQ(list[2], static_cast<uint8_t>(300));
    std::string many;
    for (int i = 1; i <= 20; ++i) many += std::to_string(i) + ",";
    // Twenty numbers are cut to 16, the size of the array, which keeps the writes inside it.
    EXPECT_EQ(ChannelList(many.c_str(), list), 16);
    EXPECT_EQ(MapStreamLevel(10), 3);
    EXPECT_EQ(MapStreamLevel(40), 0);
    // 15 has no level of its own and gives 0; it is not rounded to a neighbouring step.
    EXPECT_EQ(MapStreamLevel(15), 0);
}

}  // namespace
