// The discovery messages against bytes packed independently with Python's struct by the
// simulator's own module (tools/devsim/proto_discovery.py), and the reply readers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BuildPaths.h"
#include "discovery/SearchDeviceController.h"
#include "discovery/SearchProtocol.h"

using namespace discovery;

namespace {

// The bytes a Python expression over proto_discovery (as `p`) and struct yields.
std::vector<uint8_t> py(const std::string& expression) {
    // Uses the system interpreter when it is executable, otherwise whichever python3 the PATH
    // gives.
    const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    // The program is passed to the shell inside double quotes, so an expression must quote its
    // strings with single quotes and avoid characters the shell expands there. Writing to
    // sys.stdout.buffer gives raw bytes with no newline added.
    const std::string command = python + " -c \"import sys, struct; sys.path.insert(0, '" VM_SOURCE_DIR
                                "/tools/devsim'); import proto_discovery as p; sys.stdout.buffer.write(" +
                                expression + ")\"";
    std::vector<uint8_t> out;
    FILE* f = popen(command.c_str(), "r");
    // A failed start gives an empty vector, as does a script that ends before writing. Callers
    // notice it through their size or content checks.
    if (!f) return out;
    uint8_t buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) out.insert(out.end(), buffer, buffer + n);
    pclose(f);
    return out;
}

// One fully filled record for all message codes, so a field that a code should leave out would
// show up in its bytes. The memcpy calls write no terminator; the record was zeroed first, which
// ends the shorter texts. The password fills 16 bytes and has no end mark, so it must be read by
// length.
SearchLegacyRecord legacyRequest() {
    SearchLegacyRecord r{};
    copyField(r.name, "STATIC");
    std::memcpy(r.user, "admin", 5);
    std::memcpy(r.password, "1234567890abcdef", 16);  // 16 characters: no terminator
    copyField(r.mac, "00:11:22:aa:bb:cc");
    copyField(r.address, "10.0.0.9");
    copyField(r.netmask, "255.255.255.0");
    copyField(r.gateway, "10.0.0.1");
    copyField(r.dns, "8.8.8.8");
    r.port = 8080;
    r.result = 68;
    std::memcpy(r.block, "host.example", 12);
    std::memcpy(r.block + 64, "pppuser", 7);
    return r;
}

// Each code takes a different part of the same record. Code 1 sends none of it, 27 and 29 take the
// MAC, user and password, 2 adds the addresses and port, and 26 also carries the name, result and
// text block. The block is 12 + 52 + 7 + 57 = 128 bytes, with the second text at byte 64.
TEST(DiscoveryCodec, LegacyRequestsMatchStructPackedBytes) {
    const std::string mac = "bytes([0,0x11,0x22,0xaa,0xbb,0xcc])";
    const std::string addr = "bytes([10,0,0,9]),bytes([255,255,255,0]),bytes([10,0,0,1]),bytes([8,8,8,8])";
    const std::string block = "b'host.example'+bytes(52)+b'pppuser'+bytes(57)";
    const std::string zero4 = "bytes(4),bytes(4),bytes(4),bytes(4)";
    struct Case {
        int code;
        std::string python;
    } cases[] = {
        {1, "p.LEGACY.pack(b'AV_SEARCH',1,0,bytes(6),b'',b''," + zero4 + ",0,0,b'')"},
        {2, "p.LEGACY.pack(b'AV_SET_IP',2,0," + mac + ",b'admin',b'1234567890abcdef'," + addr + ",8080,0,b'')"},
        {26, "p.LEGACY.pack(b'STATIC',26,68," + mac + ",b'admin',b'1234567890abcdef'," + addr + ",8080,0," + block +
                 ")"},
        {27, "p.LEGACY.pack(b'',27,0," + mac + ",b'admin',b'1234567890abcdef'," + zero4 + ",0,0,b'')"},
        {29, "p.LEGACY.pack(b'',29,0," + mac + ",b'admin',b'1234567890abcdef'," + zero4 + ",0,0,b'')"},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> expected = py(c.python);
        // Checked first, so that a Python failure stops the test here and is not taken for a wrong
        // message.
        ASSERT_EQ(expected.size(), kLegacySize) << "code " << c.code;
        EXPECT_EQ(legacyMessage(c.code, legacyRequest()), expected) << "code " << c.code;
    }
    EXPECT_EQ(searchMessage(), py(cases[0].python));
}

// The header is 36 bytes, so "abc" makes 39. The checksum is the sum of the body's bytes, 97 + 98
// + 99 = 294 = 0x126, stored low byte first as 0x26, 0x01 at byte 26. The body length follows at
// byte 28.
TEST(DiscoveryCodec, FramedHeaderCarriesChecksumAndLength) {
    SearchFrameHeader h;
    const uint8_t mac[6] = {0, 0x11, 0x22, 0xaa, 0xbb, 0xcc};
    std::memcpy(h.mac, mac, 6);
    h.command = 11;
    const std::vector<uint8_t> m = frameMessage(h, "abc");
    ASSERT_EQ(m.size(), 39u);
    EXPECT_EQ(bodyChecksum("abc"), 294);
    EXPECT_EQ(m[26], 0x26);
    EXPECT_EQ(m[27], 0x01);
    EXPECT_EQ(m[28], 3);
    EXPECT_EQ(m[16], 0xF0);
    EXPECT_EQ(m, py("p.FRAME.pack(b'KORVEL-v1000',0,240,bytes([0,0x11,0x22,0xaa,0xbb,0xcc]),11,0,294,3,0)+b'abc'"));
    // The empty body: checksum 0, length 0, 36 bytes.
    EXPECT_EQ(frameMessage(h, "").size(), 36u);

    const std::vector<uint8_t> query = queryMessage(mac);
    // 204 is the header plus 168 zero bytes. The header still declares length 0 and checksum 0, so
    // the padding is not counted as a body.
    ASSERT_EQ(query.size(), 204u);
    EXPECT_EQ(query[24], 7);
    for (size_t i = 36; i < 204; ++i) ASSERT_EQ(query[i], 0) << i;
    EXPECT_EQ(query, py("p.FRAME.pack(b'KORVEL-v1000',0,240,bytes([0,0x11,0x22,0xaa,0xbb,0xcc]),7,0,0,0,0)+bytes(168)"));
}

// The records all hold an address, but the DHCP body ends after the type. STATIC appends the
// address fields, and both spellings of PPPoE append the ddns text as it stands, so an empty one
// leaves a trailing "&".
TEST(DiscoveryCodec, Command2BodiesByNetworkType) {
    struct Case {
        const char* type;
        int port;
        const char* dns;
        const char* title;
        const char* ddns;
        const char* body;
    } cases[] = {
        {"DHCP", 0, "", "", "", "Username=admin&Password=pw&NetworkType=DHCP"},
        {"STATIC", 80, "8.8.8.8", "Hall", "",
         "Username=admin&Password=pw&NetworkType=STATIC&IPAddress=10.0.0.9&Netmask=255.255.255.0&Gateway=10.0.0.1"
         "&DNS=8.8.8.8&Port=80&Device_Title=Hall"},
        {"PPPoE", 0, "", "", "", "Username=admin&Password=pw&NetworkType=PPPoE&"},
        {"PPPOE", 0, "", "", "PPPoE_UserName=u&PPPoE_Password=p",
         "Username=admin&Password=pw&NetworkType=PPPOE&PPPoE_UserName=u&PPPoE_Password=p"},
    };
    for (const Case& c : cases) {
        SearchDeviceRecord r{};
        copyField(r.user, "admin");
        copyField(r.password, "pw");
        copyField(r.networkType, c.type);
        copyField(r.ip, "10.0.0.9");
        copyField(r.netmask, "255.255.255.0");
        copyField(r.gateway, "10.0.0.1");
        copyField(r.dns, c.dns);
        copyField(r.title, c.title);
        copyField(r.ddns, c.ddns);
        r.port = c.port;
        EXPECT_EQ(command2Body(r), c.body) << c.type;
    }
}

TEST(DiscoveryCodec, XmlSearchAndSetTexts) {
    const std::string search = xmlSearchText();
    EXPECT_EQ(search.size(), 178u);
    EXPECT_EQ(search.back(), '>');
    EXPECT_NE(search.find("Msg_code=\"1\""), std::string::npos);
    // The set text reuses the legacy record with other meanings: block holds the serial number,
    // name the DHCP flag and param the second DNS. Filling it as for a legacy message would give
    // wrong attributes.
    SearchLegacyRecord set{};
    std::memcpy(set.block, "SN77", 4);
    copyField(set.mac, "aa:bb:cc:00:00:01");
    copyField(set.name, "0");
    copyField(set.address, "10.0.0.5");
    copyField(set.param, "8.8.4.4");
    const std::string text = xmlSetText(set);
    EXPECT_NE(text.find("<IPC_SERIALNUMBER SerialNumber=\"SN77\"/>"), std::string::npos);
    EXPECT_NE(text.find("MacAddress=\"aa:bb:cc:00:00:01\" DHCP=\"0\" IPAddress=\"10.0.0.5\" NetMask=\""),
              std::string::npos);
    EXPECT_NE(text.find("DNS2=\"8.8.4.4\"/>"), std::string::npos);
}

// A Python dict literal with single quotes throughout, because it ends up inside the double-quoted
// shell command built by py().
const char* kDevice =
    "{'mac':'00:11:22:aa:bb:cc','ip':'10.0.0.9','netmask':'255.255.255.0','gateway':'10.0.0.1','dns':'8.8.8.8',"
    "'port':8080,'type_id':160,'network_type':'STATIC','ddns':'nvr.example'}";

TEST(DiscoveryCodec, LegacyRepliesOfEveryLength) {
    // The last argument, -96, is 160 as a signed byte (160 - 256), and typeId has to come out as
    // 160 and not negative.
    const std::vector<uint8_t> full = py(std::string("p._legacy(") + kDevice + ",1,-96)");
    ASSERT_EQ(full.size(), 204u);
    SearchDeviceRecord r{};
    fillFromLegacyReply(r, full.data(), full.size());
    EXPECT_STREQ(r.ip, "10.0.0.9");
    EXPECT_STREQ(r.mac, "00:11:22:aa:bb:cc");
    EXPECT_STREQ(r.netmask, "255.255.255.0");
    EXPECT_STREQ(r.gateway, "10.0.0.1");
    EXPECT_STREQ(r.dns, "8.8.8.8");
    EXPECT_STREQ(r.networkType, "STATIC");
    EXPECT_STREQ(r.ddns, "nvr.example");
    EXPECT_EQ(r.port, 8080);
    EXPECT_EQ(r.typeId, 160);

    // 76 bytes: everything but the text from byte 76, which reads as empty.
    SearchDeviceRecord shortOne{};
    fillFromLegacyReply(shortOne, full.data(), 76);
    EXPECT_STREQ(shortOne.ip, "10.0.0.9");
    EXPECT_STREQ(shortOne.ddns, "");

    // Unterminated name and text are cut to their fields.
    std::vector<uint8_t> hostile = full;
    // Name and text are filled to their last byte, 16 and 128, leaving no terminator in the reply.
    // The copies keep 15 and 127 characters and use the last place for the terminator.
    std::memset(hostile.data(), 'N', 16);
    std::memset(hostile.data() + 76, 'D', 128);
    SearchDeviceRecord cut{};
    fillFromLegacyReply(cut, hostile.data(), hostile.size());
    EXPECT_EQ(std::string(cut.networkType), std::string(15, 'N'));
    EXPECT_EQ(std::string(cut.ddns), std::string(127, 'D'));
}

TEST(DiscoveryCodec, FramedRepliesAndTheirBodies) {
    const std::vector<uint8_t> reply = py("p._frame('00:11:22:aa:bb:cc',1,1,'MAC=00:11:22:aa:bb:cc&IPAddress=10.0.0.7"
                                          "&CloudLoginName=me&Cloud=InActive&Internet=Active&Wireless-Device=0')");
    ASSERT_TRUE(isFramed(reply.data(), reply.size()));
    SearchFrameHeader h;
    std::string_view body;
    // `body` is a view, not a copy, so the reply buffer has to stay alive and unchanged while it
    // is used.
    ASSERT_EQ(readFrame(reply.data(), reply.size(), h, body), FrameCheck::ok);
    SearchDeviceRecord r{};
    fillFromFramedReply(r, h, body);
    EXPECT_EQ(r.framed, 1);
    EXPECT_EQ(r.command, 1);
    EXPECT_STREQ(r.ip, "10.0.0.7");
    EXPECT_STREQ(r.cloudLoginName, "me");
    EXPECT_EQ(r.cloud, 0) << "Cloud=InActive after the login name clears the flag";
    EXPECT_EQ(r.internet, 1);
    EXPECT_EQ(r.wireless, 1) << "any value sets it";
    EXPECT_STREQ(r.networkType, "KORVEL-v1000") << "until a NetworkType pair replaces it";

    // An empty value stops the reading, so pairs after it are lost. An empty pair, as in "&&"
    // below, is passed over and DNS is still read, but Title=x after the word without "=" is not
    // taken.
    SearchDeviceRecord brk{};
    applyBodyPairs(brk, "Port=80&Title=&DNS=8.8.8.8");
    EXPECT_EQ(brk.port, 80);
    EXPECT_STREQ(brk.dns, "") << "the empty title ends the reading";
    SearchDeviceRecord skip{};
    applyBodyPairs(skip, "Port=81&&DNS=1.1.1.1&Garbage&Title=x");
    EXPECT_EQ(skip.port, 81);
    EXPECT_STREQ(skip.dns, "1.1.1.1");
    EXPECT_STREQ(skip.title, "");

    // Bad framing: short, wrong checksum, more body declared than came, magic with a non-zero
    // byte 12 (a legacy reply then).
    EXPECT_EQ(readFrame(reply.data(), 40, h, body), FrameCheck::tooShort);
    const std::vector<uint8_t> wrong = py("p._frame('00:11:22:aa:bb:cc',1,1,'MAC=x&Port=1',True)");
    EXPECT_EQ(readFrame(wrong.data(), wrong.size(), h, body), FrameCheck::checksumError);
    std::vector<uint8_t> longer = reply;
    // The body is 107 bytes, so the declared length becomes 108 without a carry into the next
    // byte. The checksum still fits the bytes present, which leaves the length as the one thing
    // wrong.
    longer[28] = static_cast<uint8_t>(longer[28] + 1);
    EXPECT_EQ(readFrame(longer.data(), longer.size(), h, body), FrameCheck::truncated);
    std::vector<uint8_t> notFramed = reply;
    notFramed[12] = 1;
    EXPECT_FALSE(isFramed(notFramed.data(), notFramed.size()));
}

// The result tells the forms apart: 2 when an HTTP header was removed, 1 for plain text taken
// whole, 0 for nothing. The split is at the first blank line, so a later one stays in the content.
TEST(DiscoveryCodec, Command12ContentAndAttributes) {
    std::string content;
    EXPECT_EQ(commandContent("HTTP/1.0 200 OK\r\nA: b\r\n\r\nhello\r\n\r\nx", content), 2);
    EXPECT_EQ(content, "hello\r\n\r\nx");
    EXPECT_EQ(commandContent("plain", content), 1);
    EXPECT_EQ(content, "plain");
    EXPECT_EQ(commandContent("", content), 0);

    const std::string camera = "<LANConfig MacAddress=\"aa:bb\" IPAddress=\"10.0.0.5\" WEBPort=\"8080\"/>";
    EXPECT_EQ(xmlAttribute(camera, "IPAddress"), "10.0.0.5");
    EXPECT_EQ(xmlAttribute(camera, "DNS1"), "");
    // A value of 40 characters is cut to 31.
    EXPECT_EQ(xmlAttribute("Msg_code=\"" + std::string(40, '3') + "\"", "Msg_code").size(), 31u);
    // Of two Port pairs the later wins, and the word without "=" does not end this search, unlike
    // in applyBodyPairs.
    EXPECT_EQ(bodyValue("IPAddress=1.2.3.4&bad&Port=8000&Port=9000", "Port"), "9000");
}

TEST(SearchController, SortsAsTextAndNamesTypes) {
    SearchDeviceRecord r[3]{};
    copyField(r[0].ip, "10.0.0.2");
    copyField(r[2].ip, "10.0.0.10");
    sortByAddress(r, 3);
    EXPECT_STREQ(r[0].ip, "10.0.0.10");
    EXPECT_STREQ(r[1].ip, "");
    EXPECT_STREQ(r[2].ip, "10.0.0.2");

    // 34 stands for ids without a name, and 256 + 17 = 273 does not fit in a byte, so the id has
    // to be passed on as an int.
    struct Name {
        int id;
        const char* name;
    } names[] = {{1, "Video Server"}, {34, "Unknown"}, {256 + 17, "IPCAM (PTZ DOME)"}, {160, "NVR"},
                 {119, "16CH NETWORK DMR"}, {161, "SWITCH"}, {88, "DVR(36CH)"}};
    for (const Name& n : names) EXPECT_EQ(SearchDeviceController::deviceNameFromSearchID(n.id), n.name) << n.id;
}

}  // namespace
