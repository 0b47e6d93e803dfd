// Newer-form CGI requests answered from a legacy device's blocks and RS-485 commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "stream/legacy/KorvelConfig.h"
#include "stream/legacy/KorvelEmulation.h"
#include "stream/legacy/KorvelSession.h"
#include "tests/stream/legacy/RecordingDevice.h"

namespace {

using testsupport::RecordingDevice;
using Bytes = std::vector<uint8_t>;

// The head of a successful reply; data lines, if there are some, follow directly after it.
constexpr std::string_view kOk = "0\nOK\n";
// The same text answers a refusal (-3) and a failed read (-2), so the tests compare the result
// code as well as the text.
constexpr std::string_view kError = "-3\nERROR: Unknown action.\n";

struct Reply {
    int result;
    std::string text;
};

// Runs one request against the recording device and returns a copy of the reply. It also checks
// two rules for every request made here: a buffer comes back even when the request fails, and the
// reported length equals the length up to the terminator, so a reply holds no zero byte inside.
// The buffer is freed after the last look at it.
Reply Ask(RecordingDevice& device, const std::string& request) {
    char* reply = nullptr;
    int length = -1;
    const int result = KorvelConfigRequest(device, "", request.c_str(), &reply, &length);
    EXPECT_NE(reply, nullptr);
    Reply answer{result, std::string(reply, length)};
    EXPECT_EQ(std::strlen(reply), static_cast<size_t>(length));
    KorvelFreeBuffer(reply);
    return answer;
}

// Counts occurrences, not lines: the two agree as long as the part appears once per line. The
// search goes on one character after each hit, so overlapping hits would count too.
int CountLines(const std::string& text, std::string_view part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// One account as the secure block stores it. The life time is in minutes, with -1 for no limit: 60
// is listed as "1 HOUR" and -1 as "INFINITE". Level 30 is listed as "SUPERVISOR" and 20 as "POWER
// USER".
struct User {
    const char* name;
    const char* password;
    uint8_t level;
    int32_t lifetime;
};

// Builds a secure block of 196 bytes with the highest number of users in byte 2 and then four
// tables of five slots: names of 16 bytes from 8, passwords of 16 from 88, level bytes from 168
// and little-endian life times of 4 bytes from 176. Slot 1 thus has its name at 24, password at
// 104, level at 169 and life time at 180. Give at most five users, and names and passwords of at
// most 15 characters, since strcpy also writes the terminator.
Bytes SecureBlock(std::initializer_list<User> users, uint8_t maxUsers = 5) {
    Bytes secure(196);
    secure[2] = maxUsers;
    int slot = 0;
    for (const User& user : users) {
        std::strcpy(reinterpret_cast<char*>(&secure[8 + 16 * slot]), user.name);
        std::strcpy(reinterpret_cast<char*>(&secure[88 + 16 * slot]), user.password);
        secure[168 + slot] = user.level;
        KorvelWriteLE32(&secure[176 + 4 * slot], static_cast<uint32_t>(user.lifetime));
        ++slot;
    }
    return secure;
}

std::string SlotName(const Bytes& secure, int slot) { return KorvelFieldText(&secure[8 + 16 * slot], 16); }

// Puts one recorder and one PTZ slave with id 5 on the bus. It returns the device it was given, so
// a test can go on to set a field in the same statement.
RecordingDevice& WithRecorderAndPtz(RecordingDevice& device) {
    device.state.masterCount = 1;
    device.state.masters[0] = {19, 2, {}, 2400};
    device.state.slaveCount = 1;
    device.state.slaves[0] = {18, 5, {}, 2400};
    return device;
}

TEST(EmulationDispatchTest, RefusalsFailuresAndPlainRequests) {
    struct Case {
        const char* request;
        int result;
        std::string reply;
    };
    // A result of -3 marks a request that is refused. The -2 rows ask for data from a block that
    // this device does not answer. The last three rows succeed without a block, and the version
    // text comes from the session that RecordingDevice fills in.
    const Case cases[] = {
        {"/cgi-bin/Login.cgi?action=login", -3, std::string(kError)},
        {"/cgi-bin/NetworkBk.cgi?action=query", -3, std::string(kError)},
        {"/cgi-bin/Config.cgi?action=get&category=Network.SNTP", -3, std::string(kError)},
        {"/cgi-bin/UserInfo.cgi?action=get", -2, std::string(kError)},
        {"/cgi-bin/PwdGrp.cgi?action=list", -2, std::string(kError)},
        {"/cgi-bin/Config.cgi?action=get&category=Video.", -2, std::string(kError)},
        {"/cgi-bin/Serial.cgi", -3, std::string(kError)},
        {"/cgi-bin/PTZ.cgi", -3, std::string(kError)},
        {"/cgi-bin/Log.cgi?action=query", 1, std::string(kOk)},
        {"/cgi-bin/Time.cgi?action=set&year=2026&month=1&day=2&hour=3&minute=4&second=5", 1, std::string(kOk)},
        {"/cgi-bin/Firmware.cgi?action=get&information=version", 1, std::string(kOk) + "Firmware-Version=1046\n"},
    };
    for (const Case& c : cases) {
        RecordingDevice device;  // answers no block read
        const Reply reply = Ask(device, c.request);
        EXPECT_EQ(reply.result, c.result) << c.request;
        EXPECT_EQ(reply.text, c.reply) << c.request;
        // Holds for the successful rows too: setting the time is answered with OK, yet nothing is
        // sent to the device.
        EXPECT_TRUE(device.requests.empty() && device.writes.empty()) << c.request;
    }
    RecordingDevice gone;
    // Without a session even the log query fails, although it succeeded above without reading a
    // block.
    gone.connected = false;
    EXPECT_EQ(Ask(gone, "/cgi-bin/Log.cgi?action=query").result, -2) << "no session";
    RecordingDevice shortReply;
    // The full reply has 2044 bytes, so 2000 cuts off its end. The read itself succeeds, which
    // leaves the length as the sign that something is missing.
    shortReply.SetAllReply({}, 2000);
    EXPECT_EQ(Ask(shortReply, "/cgi-bin/Config.cgi?action=get&category=*").result, -2)
        << "a whole-configuration reply that ends before its last block";
}

TEST(EmulationSerialTest, RemoteKeysAndSlaveDataBecomeTableCommands) {
    struct Case {
        const char* name;
        std::string parameters;
        int result;
        Bytes body;  // empty: nothing sent
    };
    // The data is a list of hexadecimal bytes. For a recorder the second one is the key and is
    // copied into the message: 5a is key 90 and gives 0x5A. For a slave the message carries its id
    // 5 and a checksum over the five bytes before it, such as 0x05 + 0x00 + 0x08 + 0x00 + 0x20 =
    // 0x2D. The parameters are taken in order, so data that comes before its device is refused
    // even though a device follows.
    const Case cases[] = {
        {"master key 0x37 is [Ch1]", "device=MASTER&data=02 37 00", 1, {0x01, 0x37, 0x01, 0x23}},
        {"master key 90 is [Fast]", "device=MASTER&data=02 5a 00", 1, {0x01, 0x5A, 0x01, 0x23}},
        {"a key code without a command", "device=MASTER&data=02 04 00", -3, {}},
        {"data before any device", "data=02 37 00&device=MASTER", -3, {}},
        {"no device", "data=02 37 00", -3, {}},
        {"slave 0x4B pair EF FF is [Joystick_Up]",
         "device=PTZ&data=01 00 00 00 4b ef ff",
         1,
         {0x07, 0xFF, 0x05, 0x00, 0x08, 0x00, 0x20, 0x2D, 0x01, 0x32}},
        {"slave 0x50 takes byte 6 as the command",
         "device=PTZ&data=01 00 00 00 50 1f 00",
         1,
         {0x07, 0xFF, 0x05, 0x00, 0x40, 0x20, 0x20, 0x85, 0x01, 0x32}},
        {"slave data must start at least 1", "device=PTZ&data=00 00 00 00 50 1f 00", -3, {}},
        {"slave pair that selects nothing", "device=PTZ&data=01 00 00 00 4b 12 34", -3, {}},
        {"a key the unit lacks", "device=PTZ&data=01 00 00 00 50 02 00", -3, {}},
    };
    for (const Case& c : cases) {
        RecordingDevice device;
        WithRecorderAndPtz(device);
        const Reply reply = Ask(device, "/cgi-bin/Serial.cgi?action=write&" + c.parameters);
        EXPECT_EQ(reply.result, c.result) << c.name;
        EXPECT_EQ(reply.text, c.result == 1 ? kOk : kError) << c.name;
        // A refused key must not reach the bus, and with no request recorded there is no body left
        // to compare.
        if (c.body.empty()) {
            EXPECT_TRUE(device.requests.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(device.requests.size(), 1u) << c.name;
        EXPECT_EQ(device.requests[0].body, c.body) << c.name;
    }
    // The key is the valid one of the first row, so the result comes from the failed delivery
    // alone; it is reported like a refused key.
    RecordingDevice refusing;
    WithRecorderAndPtz(refusing).httpResult = 0;
    EXPECT_EQ(Ask(refusing, "/cgi-bin/Serial.cgi?action=write&device=MASTER&data=02 37 00").result, -3)
        << "a message the device did not take";
}

TEST(EmulationSerialTest, PtzPointGoesToTheFirstSlave) {
    RecordingDevice device;
    // The slave's id 3 becomes the third byte of the message below, and the level of 20 set next
    // becomes the fourth.
    WithRecorderAndPtz(device).state.slaves[0] = {11, 3, {}, 2400};
    device.state.rs485Level = 20;
    device.state.frame.width = 640;
    device.state.frame.height = 480;
    // The capability word is still zero here, so bit 1, which permits point messages, is not set.
    EXPECT_EQ(Ask(device, "/cgi-bin/PTZ.cgi?action=set&PointX=320&PointY=240").result, -3)
        << "the device does not allow point messages";
    device.state.capabilityWord = 2;
    // The request succeeds although no message goes out, so a result of 1 does not prove that the
    // camera was moved.
    EXPECT_EQ(Ask(device, "/cgi-bin/PTZ.cgi?action=set&PointX=0&PointY=240").result, 1);
    EXPECT_TRUE(device.requests.empty()) << "a point that is not positive sends nothing";
    // Both coordinates are given twice. The body is the one for the middle of a 640x480 picture,
    // which shows that (5, 9) was replaced and not sent as a message of its own.
    EXPECT_EQ(Ask(device, "/cgi-bin/PTZ.cgi?action=set&PointX=5&PointY=9&PointX=320&PointY=240").result, 1);
    ASSERT_EQ(device.requests.size(), 1u);
    EXPECT_EQ(device.requests[0].body, (Bytes{7, 0xD0, 3, 20, 0x52, 0x68, 0, 0xA1, 1, 0x32}))
        << "the last point counts";
}

TEST(EmulationAccountTest, DeletingAUserMovesTheLaterSlotsUp) {
    RecordingDevice device;
    // The user to delete sits in the middle, so the test sees one slot that stays, one that goes
    // and one that moves.
    device.blocks[kOptionSecure] = SecureBlock({{"ann", "a1", 30, -1}, {"bob", "b2", 20, 60}, {"cid", "c3", 10, 5}});
    const Reply reply = Ask(device, "/cgi-bin/PwdGrp.cgi?action=del&user=bob");
    EXPECT_EQ(reply.result, 1);
    // The change is a single write of the whole block, not of the slots that differ.
    ASSERT_EQ(device.writtenOptions(), std::vector<int>{kOptionSecure});
    const Bytes& secure = device.writes[0].record;
    ASSERT_EQ(secure.size(), 196u);
    EXPECT_EQ(SlotName(secure, 0), "ann");
    EXPECT_EQ(SlotName(secure, 1), "cid");
    // Password, level and life time have to move together with the name; otherwise cid would take
    // over bob's password and rights.
    EXPECT_EQ(KorvelFieldText(&secure[88 + 16], 16), "c3");
    EXPECT_EQ(secure[168 + 1], 10);
    EXPECT_EQ(KorvelReadLE32(&secure[176 + 4]), 5);
    // The slots after the last user are cleared. Without this, cid's old entry in slot 2 would
    // stay behind as a second account.
    for (int slot = 2; slot < 5; ++slot) {
        EXPECT_EQ(SlotName(secure, slot), "") << slot;
        EXPECT_EQ(secure[168 + slot], 0) << slot;
        EXPECT_EQ(KorvelReadLE32(&secure[176 + 4 * slot]), 0) << slot;
    }
}

TEST(EmulationAccountTest, ChangesThatCannotBeMadeAreRefusedAndWriteNothing) {
    const Bytes full =
        SecureBlock({{"u1", "p", 0, 1}, {"u2", "p", 0, 1}, {"u3", "p", 0, 1}, {"u4", "p", 0, 1}, {"u5", "p", 0, 1}});
    const Bytes two = SecureBlock({{"ann", "a1", 30, -1}, {"bob", "b2", 20, 60}});
    struct Case {
        const char* request;
        // A reference, so the blocks above have to outlive the table.
        const Bytes& secure;
    };
    // In order: an unknown user, a missing life time, an empty password, a table without a free
    // slot, an add without its other fields, an unknown user again and a maximum that is not a
    // number.
    const Case cases[] = {
        {"PwdGrp.cgi?action=update&user=zed&pwd=x&grp=USER&lifetime=1 MIN", two},
        {"PwdGrp.cgi?action=update&user=bob&pwd=x&grp=USER", two},
        {"PwdGrp.cgi?action=update&user=bob&pwd=&grp=USER&lifetime=1 MIN", two},
        {"PwdGrp.cgi?action=add&user=new&pwd=x&grp=USER&lifetime=1 MIN", full},
        {"PwdGrp.cgi?action=add&user=new", two},
        {"PwdGrp.cgi?action=del&user=zed", two},
        {"PwdGrp.cgi?action=update&max_user=many", two},
    };
    for (const Case& c : cases) {
        RecordingDevice device;
        // Each row works on a fresh device with its own copy of the block, so no row depends on
        // the one before.
        device.blocks[kOptionSecure] = c.secure;
        const Reply reply = Ask(device, std::string("/cgi-bin/") + c.request);
        EXPECT_EQ(reply.result, -3) << c.request;
        EXPECT_EQ(reply.text, kError) << c.request;
        EXPECT_TRUE(device.writes.empty()) << c.request;
    }
    RecordingDevice failing;
    failing.blocks[kOptionSecure] = two;
    // Here the request itself is valid and the write is attempted. The caller sees the same -3 as
    // for a refused change.
    failing.writeResult = 0;
    EXPECT_EQ(Ask(failing, "/cgi-bin/PwdGrp.cgi?action=del&user=bob").result, -3) << "a failed write";
}

TEST(EmulationAccountTest, UpdateAddListAndMaximum) {
    RecordingDevice device;
    // Two users with a maximum of three leave room for exactly one more, which the add below uses.
    device.blocks[kOptionSecure] = SecureBlock({{"ann", "a1", 30, -1}, {"bob", "b2", 20, 60}}, 3);
    EXPECT_EQ(
        Ask(device, "/cgi-bin/PwdGrp.cgi?action=list").text,
        std::string(kOk) + "ann.Level=SUPERVISOR\nann.Lifetime=INFINITE\nbob.Level=POWER USER\nbob.Lifetime=1 HOUR\n");
    EXPECT_EQ(Ask(device, "/cgi-bin/PwdGrp.cgi?action=get&param=max_user").text, std::string(kOk) + "max_user=3\n");

    // One update checks three rules: a password too long for its field is cut, the group name may
    // be in lower case, and a life time that is present but not understood is accepted. Leaving
    // the life time out altogether is refused, as the test above shows.
    ASSERT_EQ(Ask(device,
                  "/cgi-bin/PwdGrp.cgi?action=update&user=bob&pwd=a-password-that-is-long&grp=guest&lifetime=nonsense")
                  .result,
              1);
    // Refers into the device's list of writes. The next write can make the list grow and move its
    // records, so read everything needed through this reference before the next request.
    const Bytes& updated = device.writes.back().record;
    // The field has 16 bytes, and the last one is kept for the terminator.
    EXPECT_EQ(KorvelFieldText(&updated[88 + 16], 16), "a-password-that") << "cut to 15 characters";
    EXPECT_EQ(updated[168 + 1], 0);
    EXPECT_EQ(KorvelReadLE32(&updated[176 + 4]), 60) << "an unknown life-time word leaves the value";

    // RecordingDevice keeps writes apart from the blocks it answers with, so this add starts from
    // the original two users and not from the updated bob. The new account takes slot 2, the first
    // free one.
    ASSERT_EQ(Ask(device, "/cgi-bin/PwdGrp.cgi?action=add&user=cid&pwd=c3&grp=Power User&lifetime=10 min").result, 1);
    const Bytes& added = device.writes.back().record;
    EXPECT_EQ(SlotName(added, 2), "cid");
    EXPECT_EQ(added[168 + 2], 20);
    EXPECT_EQ(KorvelReadLE32(&added[176 + 8]), 10);

    ASSERT_EQ(Ask(device, "/cgi-bin/PwdGrp.cgi?action=update&max_user=9").result, 1);
    // The request asks for 9, but the block has just five slots, so the stored value is held at 5.
    EXPECT_EQ(device.writes.back().record[2], 5) << "at most 5 users";
}

TEST(EmulationUserInfoTest, ListsTheOnlineUsers) {
    RecordingDevice device;
    device.state.videoSystem = 1;
    Bytes online(120);
    // The block holds records of 24 bytes: 16 for the name and 8 for the details. The user is put
    // in the second record and the first is left empty, so the test also shows that an empty
    // record is passed over and not counted.
    std::strcpy(reinterpret_cast<char*>(&online[24]), "eve");
    // Four address bytes come first and then the level: 20 is listed as "POWER USER".
    const uint8_t entry[] = {192, 168, 1, 9, 20, 0, 1, 2};
    std::memcpy(&online[24 + 16], entry, sizeof entry);
    device.blocks[kOptionOnline] = online;
    EXPECT_EQ(Ask(device, "/cgi-bin/UserInfo.cgi?action=get").text,
              std::string(kOk) +
                  "Username=eve\nIPAddress=192.168.1.9\nLevel=POWER USER\nResolution=320*276\nQuality=LOW\n"
                  "Online-Number=1");
    // One read of one block is enough; the configuration is not fetched for this.
    EXPECT_EQ(device.reads, std::vector<int>{kOptionOnline});
}

TEST(EmulationConfigGetTest, VideoCategoryReportsTheSession) {
    RecordingDevice device;
    // The blocks are all zero, so the values expected below have to come from the session,
    // although the configuration is still read.
    device.SetAllReply({});
    device.state.videoSystem = 1;
    // In the session 1 stands for VGA, while a request that sets the resolution sends RES=0 for
    // it. The two codes must not be mixed up.
    device.state.resolution = 1;
    device.state.quality = 0;
    EXPECT_EQ(Ask(device, "/cgi-bin/Config.cgi?action=get&category=Video.").text,
              std::string(kOk) +
                  "Video.Number=1\nVideo.I0.System=PAL\nVideo.I0.Jpeg.Resolution=VGA\nVideo.I0.Jpeg.Quality=HIGH\n");
    EXPECT_EQ(device.reads, std::vector<int>{kOptionAll});
}

TEST(EmulationConfigGetTest, PerChannelKeysFollowTheDeviceKind) {
    struct Case {
        int kind;
        int channels;
    };
    // Three kinds with 16, 8 and 4 channels, and one that has no channels and so gets no
    // per-channel lines.
    for (const Case c : {Case{9, 16}, Case{8, 8}, Case{7, 4}, Case{20, 0}}) {
        RecordingDevice device;
        device.SetAllReply({});
        device.state.deviceKind = static_cast<uint16_t>(c.kind);
        const std::string text = Ask(device, "/cgi-bin/Config.cgi?action=get&category=DVR.").text;
        EXPECT_EQ(CountLines(text, ".Title="), c.channels) << c.kind;
        // Seven detection lines and four unit lines per channel: kind 9 gives 7 * 16 = 112 and 4 *
        // 16 = 64.
        EXPECT_EQ(CountLines(text, "DVR.Detection.CH"), 7 * c.channels) << c.kind;
        EXPECT_EQ(CountLines(text, "DVR.Device.CH"), 4 * c.channels) << c.kind;
        // The timer and recording lines belong to the device as a whole, so their number stays the
        // same even without channels.
        EXPECT_EQ(CountLines(text, "DVR.Timer.Record.D"), 21) << c.kind;
        EXPECT_EQ(CountLines(text, "DVR.Record."), 11) << c.kind;
    }
}

TEST(EmulationConfigGetTest, NetworkTextsAndTheOlderFirmwaresReads) {
    Bytes smtp(440), sntp(36), inf(44), ip(24);
    // The sender's address is split over two blocks: its first 15 characters lie in the SMTP block
    // and the rest in the SNTP block. The byte after the 15 is already zero and ends the first
    // part.
    std::memcpy(&smtp[72], "abcdefghijklmno", 15);
    std::strcpy(reinterpret_cast<char*>(&sntp[8]), "pq@example.org");
    std::strcpy(reinterpret_cast<char*>(&smtp[136]), "<r1@x.org>");
    // The space between the two receivers is left zero, and the reply shows no empty entry for it.
    // The addresses are stored in angle brackets and reported once without and once with them.
    std::strcpy(reinterpret_cast<char*>(&smtp[136 + 96]), "<r3@x.org>");
    smtp[4] = 2;
    const uint8_t mac[] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    std::memcpy(&inf[36], mac, 6);
    const uint8_t address[] = {10, 0, 0, 7};
    std::memcpy(&ip[4], address, 4);
    RecordingDevice device;
    device.SetAllReply({{kBlockSmtp, smtp}, {kBlockSntp, sntp}, {kBlockInf, inf}, {kBlockIp, ip}});
    const std::string text = Ask(device, "/cgi-bin/Config.cgi?action=get&category=Network.").text;
    EXPECT_NE(text.find("\nNetwork.IPAddress=10.0.0.7\n"), std::string::npos);
    EXPECT_NE(text.find("\nNetwork.SMTP.Sender=abcdefghijklmnopq@example.org <abcdefghijklmnopq@example.org>\n"),
              std::string::npos);
    EXPECT_NE(text.find("\nNetwork.SMTP.Receivers=r1@x.org <r1@x.org>;r3@x.org <r3@x.org>;\n"), std::string::npos);
    EXPECT_NE(text.find("\nNetwork.SMTP.Authentication.Enabled=YES\n"), std::string::npos);
    EXPECT_NE(text.find("\nNetwork.eth0.MACAddress=00:1A:2B:3C:4D:5E\n"), std::string::npos);

    RecordingDevice older;
    // Firmware 1020 is asked for its blocks one at a time instead of for the single whole reply,
    // so the device needs an answer for each option in the list.
    std::strcpy(older.state.firmwareVersion, "1020");
    for (int option : {2, 3, 4, 5, 6, 7, 11, 12, 14, 16}) older.blocks[option] = Bytes(8);
    const std::string oldText = Ask(older, "/cgi-bin/Config.cgi?action=get&category=*").text;
    EXPECT_EQ(older.reads, (std::vector<int>{2, 3, 4, 5, 6, 7, 11, 12, 14, 16}));
    // The device address and the title lie in options 1 and 8, which are not among the ten that
    // were read. Their lines are left out instead of being reported as empty.
    EXPECT_EQ(oldText.find("MACAddress"), std::string::npos);
    EXPECT_EQ(oldText.find("General."), std::string::npos);
    EXPECT_EQ(oldText.find("DVR.Misc."), std::string::npos);
    // Taking away one of the ten blocks fails the whole request; there is no partial reply.
    older.blocks.erase(12);
    EXPECT_EQ(Ask(older, "/cgi-bin/Config.cgi?action=get&category=*").result, -2) << "one block not answered";
}

TEST(EmulationConfigSetTest, PictureSettingsSendOnlyThePictureRequests) {
    RecordingDevice device;
    device.SetAllReply({});
    const Reply reply =
        Ask(device, "/cgi-bin/Config.cgi?action=set&Video.I0.Jpeg.Resolution=VGA&Video.I0.Jpeg.Quality=NORMAL");
    EXPECT_EQ(reply.result, 1);
    EXPECT_EQ(reply.text, kOk);
    // A set begins by reading the current configuration, even when no block is changed in the end.
    EXPECT_EQ(device.reads, std::vector<int>{kOptionAll});
    // Each picture setting has a request of its own, VGA being sent as 0 and NORMAL as 1, and no
    // block is marked for writing.
    EXPECT_EQ(device.paths(),
              (std::vector<std::string>{"/Setresolution.cgi?Cookie=S1&RES=0", "/Setquality.cgi?Cookie=S1&QUA=1"}));
    EXPECT_TRUE(device.writes.empty());
}

TEST(EmulationConfigSetTest, BlocksAreWrittenInOrderWithIpLast) {
    RecordingDevice device;
    std::strcpy(device.state.firmwareVersion, "1052");
    device.SetAllReply({});
    // The parameters are deliberately out of order, with the address first, and mix upper and
    // lower case, text that is too long and values that are not numbers.
    const Reply reply = Ask(device,
                            "/cgi-bin/Config.cgi?action=set&Network.IPAddress=10.1.2.3&DVR.Device.CH2.Rate=9600"
                            "&Network.DNSServer1=8.8.4.4&Network.SMTP.Sender=Me <abcdefghijklmnopqrstu@x.y>"
                            "&Notification.Method=both&Network.PPPOE.Username=pp&General.DeviceTitle=Front door"
                            "&Network.eth0.MACAddress=0:1a:2b:3c:4d:5e&Network.FTP.Port=x&DVR.Camera.CH3.Record=yes"
                            "&Video.I0.Jpeg.Resolution=qvga");
    EXPECT_EQ(reply.result, 1);
    // The order of writing is fixed and does not follow the parameters: the address came first in
    // the request, but its option 2 is written last. A block written after it would have to reach
    // a device that may already have changed its address.
    EXPECT_EQ(device.writtenOptions(), (std::vector<int>{7, 4, 5, 9, 1, 8, 6, 12, 16, 11, 2}));
    EXPECT_EQ(device.paths(), std::vector<std::string>{"/Setresolution.cgi?Cookie=S1&RES=1"});
    // Finds the record written for an option. If the option was not written, the index is one past
    // the end and at() throws, so the test fails instead of reading a wrong record.
    auto record = [&](int option) -> const Bytes& {
        const auto options = device.writtenOptions();
        return device.writes.at(std::find(options.begin(), options.end(), option) - options.begin()).record;
    };
    EXPECT_EQ(Bytes(&record(2)[4], &record(2)[8]), (Bytes{10, 1, 2, 3}));
    // The display name and the brackets are dropped and the address is cut after 15 characters.
    // The rest goes into option 9, so one parameter leads to two writes.
    EXPECT_EQ(KorvelFieldText(&record(5)[72], 16), "abcdefghijklmno");
    EXPECT_EQ(KorvelFieldText(&record(9)[8], 28), "pqrstu@x.y");
    EXPECT_EQ(record(12)[3], 3);
    EXPECT_EQ(KorvelFieldText(&record(7)[4], 32), "pp") << "the newer PPPoE layout";
    // "Front door" is stored up to its first space.
    EXPECT_EQ(KorvelFieldText(&record(8)[20], 9), "Front");
    // Groups of a single digit are accepted, so "0" becomes the byte 0x00.
    EXPECT_EQ(Bytes(&record(1)[36], &record(1)[42]), (Bytes{0, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));
    EXPECT_EQ(record(6)[100], 1) << "a port that is not a number stores 1";
    // Channels count from 1 in the keys and from 0 in the block, so CH3 is at index 2.
    EXPECT_EQ(record(16)[20 + 2], 1) << "a recording switch marks its block";
    EXPECT_EQ(KorvelReadLE32(&record(11)[60 + 4]), 9600);

    RecordingDevice failing;
    failing.SetAllReply({});
    failing.writeResult = 0;
    // The name server's block is written before the address, so its failure means that the address
    // is not sent at all.
    EXPECT_EQ(
        Ask(failing, "/cgi-bin/Config.cgi?action=set&Network.DNSServer1=1.1.1.1&Network.IPAddress=1.2.3.4").result, -3);
    EXPECT_EQ(failing.writtenOptions(), std::vector<int>{4}) << "the first failed write ends the request";
}

TEST(EmulationConfigSetTest, RefusedParameters) {
    struct Case {
        const char* name;
        const char* firmware;
        std::string parameters;
        // The options written although the request is refused. A result of -3 does not mean that
        // the device was left unchanged.
        std::vector<int> written;
    };
    // A key that the firmware does not support stops everything, including the name server given
    // before it. An index that is out of range ends the reading of parameters, so the FTP port
    // behind it is not stored (option 6 is missing), but a block already marked by then is still
    // written: option 16 for timer 8, option 11 for channel 0. In the last row the refused keys
    // are passed over, and the port after them is written.
    const Case cases[] = {
        {"no parameters", "1046", "", {}},
        {"a MAC address below firmware 1024",
         "1020",
         "Network.DNSServer1=1.1.1.1&Network.eth0.MACAddress=1:2:3:4:5:6",
         {}},
        {"a device title below firmware 1024", "1020", "General.DeviceTitle=x", {}},
        {"timer 8 ends the loop", "1046", "DVR.Timer.Record.D8.StartTime=100&Network.FTP.Port=21", {16}},
        {"camera channel 17 ends the loop", "1046", "DVR.Camera.CH17.Record=YES&Network.FTP.Port=21", {}},
        {"a detection key without a channel", "1046", "DVR.Detection.CH.LS=3&Network.FTP.Port=21", {}},
        {"a unit key on channel 0", "1046", "DVR.Device.CH0.ID=3&Network.FTP.Port=21", {11}},
        {"live-block keys are refused, the rest written",
         "1046",
         "DVR.Camera.CH1.Title=door&DVR.Detection.CH2.LS=4&Network.FTP.Port=21&DVR.Detection.CH2.Alarm=N.C.",
         {6, 12}},
    };
    for (const Case& c : cases) {
        RecordingDevice device;
        std::strcpy(device.state.firmwareVersion, c.firmware);
        device.SetAllReply({});
        // Older firmware is read block by block and newer firmware in one reply. Both are
        // provided, so the same setup serves every row.
        for (int option : {2, 3, 4, 5, 6, 7, 11, 12, 14, 16}) device.blocks[option] = Bytes(8);
        const Reply reply = Ask(device, "/cgi-bin/Config.cgi?action=set&" + c.parameters);
        EXPECT_EQ(reply.result, -3) << c.name;
        EXPECT_EQ(reply.text, kError) << c.name;
        EXPECT_EQ(device.writtenOptions(), c.written) << c.name;
    }
}

TEST(EmulationConfigSetTest, EmptyTextsFollowTheirOwnRules) {
    RecordingDevice device;
    Bytes smtp(440);
    // The server name is filled in beforehand; in a block of zeros a cleared field could not be
    // told from an untouched one.
    std::strcpy(reinterpret_cast<char*>(&smtp[8]), "mail.example.org");
    device.SetAllReply({{kBlockSmtp, smtp}});
    // Empty values for these two keys are accepted with a result of 1 but change nothing, while
    // the mail server below is cleared by an empty value. The sender and the mail server share
    // option 5, so the missing write shows that the rule depends on the key and not on the block.
    EXPECT_EQ(Ask(device, "/cgi-bin/Config.cgi?action=set&Network.PPPOE.Username=&Network.SMTP.Sender=").result, 1);
    EXPECT_TRUE(device.writes.empty()) << "an empty PPPoE name and an empty sender mark no block";
    EXPECT_EQ(Ask(device, "/cgi-bin/Config.cgi?action=set&Network.SMTP.MailServer=").result, 1);
    ASSERT_EQ(device.writtenOptions(), std::vector<int>{5});
    EXPECT_EQ(device.writes[0].record[8], 0) << "an empty text clears its field";
}

}  // namespace
