// The tunnel library's wire formats and small decisions, as tables.
#include <gtest/gtest.h>

#include <cstring>

#include "NATT-Lib/NATT.h"
#include "NATT-Lib/NATTWire.h"

using namespace natt;

namespace {

// Checks the tunnel library's text builders, reply parsers, binary records and small decision
// functions directly, mostly by running tables of inputs against expected results. The
// control-record tests build or parse fixed-layout byte blocks and read their text fields with a
// helper that stops at the first zero or at the field's width. For the tunnel stream, small
// builders assemble records and chunks into one byte vector, which an in-memory source hands out.
// The record dispatcher reads that source directly or through the relay chunk reader, while a
// logging sink and a status log collect the callbacks for comparison. Each stream test makes its
// own source and logs, so nothing carries over between cases.
std::string str(const std::vector<uint8_t>& v, size_t offset, size_t width) {
    const char* p = reinterpret_cast<const char*>(v.data() + offset);
    return std::string(p, strnlen(p, width));
}

// The row with bytes c3 a9 01 guards two things: bytes above 7f must be treated as unsigned, or
// sign extension would spoil the two hex digits, and a small value needs its leading zero, giving
// %01 and not %1.
TEST(TunnelWire, PercentEncodingLeavesOnlyUnreservedCharacters) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"plain-Text_1.2~", "plain-Text_1.2~"},
        {"p@ss&word=1", "p%40ss%26word%3D1"},
        {"a b+c/d?e#f%", "a%20b%2Bc%2Fd%3Fe%23f%25"},
        {"\xc3\xa9\x01", "%C3%A9%01"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(percentEncode(c.in), c.out) << c.in;
}

// A port of 0 in the result means that the text named none, which is why an explicit "host:0" is
// refused. Several colons without brackets, as in "::1", are read as a bare IPv6 host, so a port
// after such an address needs the bracketed form.
TEST(TunnelWire, HostAndPortSplit) {
    struct Case {
        const char* in;
        bool ok;
        const char* host;
        int port;
    } cases[] = {
        {"cloud.example", true, "cloud.example", 0},
        {"127.0.0.1:8443", true, "127.0.0.1", 8443},
        {"[::1]:443", true, "::1", 443},
        {"::1", true, "::1", 0},
        {"[fe80::1]", true, "fe80::1", 0},
        {"host:", false, "", 0},
        {"host:0", false, "", 0},
        {"host:65536", false, "", 0},
        {"host:12a", false, "", 0},
        {":443", false, "", 0},
        {"", false, "", 0},
        {"[::1", false, "", 0},
    };
    for (const auto& c : cases) {
        std::string host;
        // Starts at -1 so that an expected port of 0 can only come from splitHostPort writing it.
        int port = -1;
        ASSERT_EQ(splitHostPort(c.in, host, port), c.ok) << c.in;
        // For refused texts only the return value is pinned; what the two outputs then hold is
        // left open.
        if (!c.ok) continue;
        EXPECT_EQ(host, c.host) << c.in;
        EXPECT_EQ(port, c.port) << c.in;
    }
}

// The inputs carry characters such as @, &, + and = to show which values are percent-encoded.
// Account, password, push token, captcha and data are; the session values go in as they stand, so
// "SESS=" and "SID+" appear raw in the paths.
TEST(TunnelWire, CloudPathsByKind) {
    CloudQuery q;
    q.clientNameBase = "Talmiro";
    q.ownUUID = "OWN";
    q.account = "me@home";
    q.password = "p&ss word";
    q.pushToken = "tok+en";
    q.captchaInput = "c i";
    q.captchaKey = "k=y";
    q.data = "dev 1";
    CloudFields f;
    copyText(f.peerUUID, "PEER");
    copyText(f.sessionId, "SESS=");
    copyText(f.sid, "SID+");
    copyText(f.relaySessionId, "RSID");
    copyText(f.holePunchSessionId, "HS");
    struct Case {
        int kind;
        int settingMode;
        const char* path;
    } cases[] = {
        {0, 0, "/cgi-bin/GetRelayKey.cgi?KEY=Talmiro"},
        {1, 0, ""},
        {2, 0, "/cgi-bin/GetRelayKey.cgi?KEY=OWN"},
        {23, 0, "/cgi-bin/GetRelayKey.cgi?KEY=PEER"},
        {24, 0, "/cgi-bin/GetRelayKey.cgi?KEY=PEER"},
        {4, 0, "/cgi-bin/GlobalLogin.cgi?SESSIONID=SESS=&DEVICE-TYPE=Server&UUID=OWN"},
        {5, 0, "/cgi-bin/GlobalLogin.cgi?SESSIONID=SESS=&DEVICE-TYPE=Client&HOSTNAME=dev%201&Captcha-input=c%20i&Captcha-key=k%3Dy"},
        {7, 0, "/cgi-bin/RegionLogin.cgi?SESSIONID=SESS=&DEVICE-TYPE=Client&UUID=PEER"},
        {11, 0, "/cgi-bin/NATTLogin.cgi?SESSIONID=SESS=&DEVICE-TYPE=Client&UUID=PEER"},
        {13, 0, "/cgi-bin/RelayLogin.cgi?SESSIONID=SESS=&DEVICE-TYPE=Client&UUID=PEER&Username=me%40home&Password=p%26ss%20word"},
        {14, 0, "/cgi-bin/RelayServer.cgi?SESSIONID=SESS=&DEVICE-TYPE=Server&UUID=OWN&ID=dev%201"},
        {15, 1, "/cgi-bin/RelayServer.cgi?username=me%40home&password=p%26ss%20word&SESSIONID=RSID&DEVICE-TYPE=Client&UUID=PEER&ID=dev%201&IsSetting=1&PhoneID=tok%2Ben"},
        {16, 0, "/cgi-bin/UpdateURLInfo.cgi?SESSIONID=SESS=&HOSTNAME=new_hostname&UUID=UID"},
        {17, 0, "/cgi-bin/isSessionIDValid.cgi?SESSIONID=SESS="},
        {18, 0, "/cgi-bin/GetAvailableZServer.cgi?SESSIONID=SESS=&DEVICE-TYPE=Server&UUID=OWN"},
        {19, 0, "/cgi-bin/GetAvailableZServer.cgi?SESSIONID=SESS=&DEVICE-TYPE=Client&HOSTNAME=dev%201"},
        {19, 1, "/cgi-bin/GetAvailableZServer.cgi?SESSIONID=SESS=&DEVICE-TYPE=Client&HOSTNAME=dev%201&Captcha-input=c%20i&Captcha-key=k%3Dy"},
        {21, 0, "/cgi-bin/GetAvailableRelayServer.cgi?SESSIONID=SESS=&DEVICE-TYPE=Client&UUID=PEER&Username=me%40home&Password=p%26ss%20word"},
        {25, 0, "/cgi-bin/RequestHolePunchConnect.cgi?SID=SID+&UUID=PEER"},
        {26, 0, "/cgi-bin/GetPeerNetInfo.cgi?SID=SID+&UUID=PEER&HSID=HS"},
        {27, 0, ""},
        {-1, 0, ""},
    };
    for (const auto& c : cases) {
        // The query is reused by all rows, so the mode has to be set on each pass. Otherwise the 1
        // from kind 15 would stay on and the first row of kind 19 would gain captcha fields.
        q.settingMode = c.settingMode;
        EXPECT_EQ(cloudRequestPath(c.kind, q, f), c.path) << "kind " << c.kind;
    }
    // Captcha fields in setting mode are present even when empty.
    CloudQuery empty;
    empty.settingMode = 1;
    EXPECT_NE(cloudRequestPath(19, empty, f).find("&Captcha-input=&Captcha-key="), std::string::npos);
    // A path over 511 characters is not sent.
    q.account = std::string(600, 'a');
    // Letters encode to themselves, so the 600-letter account alone exceeds the limit. The answer
    // is an empty path, the same as for a kind without a path, and not a shortened one.
    EXPECT_EQ(cloudRequestPath(21, q, f), "");
}

TEST(TunnelWire, RequestTextCarriesHostHeader) {
    const std::string text = cloudRequestText("/cgi-bin/x.cgi?a=1", "10.0.0.1");
    // rfind with position 0 can match only at the very start, so this pins the request line and
    // the first header as a prefix. The next check uses find, which leaves any headers in between
    // free to change.
    EXPECT_EQ(text.rfind("GET /cgi-bin/x.cgi?a=1 HTTP/1.0\r\nAccept: */*\r\n", 0), 0u);
    EXPECT_NE(text.find("\r\nHost: 10.0.0.1\r\nConnection: Keep-Alive\r\n\r\n"), std::string::npos);
}

// Three outcomes are kept apart: 1 for a usable body, 0 for a well-formed reply whose body is too
// short to hold an answer, and -1 for a reply that is malformed, incomplete or not a 200.
TEST(TunnelWire, HttpReplyBody) {
    struct Case {
        const char* reply;
        int result;
        const char* body;
    } cases[] = {
        {"HTTP/1.0 200 OK\r\nContent-Length: 7\r\n\r\nKEY=abc", 1, "KEY=abc"},
        {"HTTP/1.0 200 OK\r\nContent-Length: 7\r\n\r\nKEY=abcdef", 1, "KEY=abc"},  // cut at the length
        {"HTTP/1.0 404 Not Found\r\nContent-Length: 7\r\n\r\nKEY=abc", -1, ""},
        {"HTTP/1.0 200 OK\r\n\r\nKEY=abc", -1, ""},                                // no Content-Length
        {"HTTP/1.0 200 OK\r\nContent-Length: 9\r\n\r\nKEY=abc", -1, ""},          // body short
        {"HTTP/1.0 200 OK\r\nContent-Length: x\r\n\r\nKEY=abc", -1, ""},
        {"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", 0, ""},                // 4 bytes or less
        {"HTTP/1.0 200 OK\r\nContent-Length: 7\r\n", -1, ""},                     // header unfinished
        {"garbage", -1, ""},
    };
    for (const auto& c : cases) {
        std::string_view body;
        EXPECT_EQ(httpReplyBody(c.reply, body), c.result) << c.reply;
        // The body is compared only on success; callers can't rely on its content after 0 or -1.
        if (c.result == 1) {
            EXPECT_EQ(body, c.body) << c.reply;
        }
    }
}

TEST(TunnelWire, SessionIdIsBase64OfTheMd5Text) {
    // base64(md5_hex("Talmiro_k1")), computed independently.
    EXPECT_EQ(sessionIdFor("Talmiro", "k1"), "YWU1OWRjMDc3YTYyMzIzZTgwMjY4M2MyZGJiODhjMzA=");
    // An MD5 in hex is 32 characters. Base64 turns each group of 3 into 4, so 32 gives 10 full
    // groups and one of 2 characters: 11 * 4 = 44, ending in a single "=".
    EXPECT_EQ(sessionIdFor("x", "y").size(), 44u);
}

// The same kind of refusal maps to different codes depending on the request: "unknown" gives -99
// for kind 4, while kinds 5 and 19 give -8. The list answer of kind 19 is read in a fixed line
// order, so swapping its first two lines fails with -1.
TEST(TunnelWire, CloudAnswers) {
    const std::string uuid36 = "0123abcd-0000-1111-2222-333344445555";
    struct Case {
        const char* name;
        int kind;
        std::string body;
        int result;
    } cases[] = {
        {"key", 0, "KEY=k1", 1},
        {"key too long", 0, "KEY=" + std::string(64, 'k'), -1},
        {"not a key", 24, "VALUE=k1", -1},
        {"relay key", 23, "KEY=k2", 1},
        {"rendezvous list", 19, "ZServerURL=rz.example\nUUID=" + uuid36 + "\nGlobalServerURLs:\nTotalNumber=2\nURL0=a\nURL1=b\n", 1},
        {"empty lines skipped", 19, "ZServerURL=rz\n\n\nUUID=" + uuid36 + "\nGlobalServerURLs:\nTotalNumber=0\n", 1},
        {"UUID of 35", 19, "ZServerURL=rz\nUUID=" + uuid36.substr(1) + "\nGlobalServerURLs:\nTotalNumber=0\n", -3},
        {"UUID of 37", 19, "ZServerURL=rz\nUUID=" + uuid36 + "x\nGlobalServerURLs:\nTotalNumber=0\n", -3},
        {"missing hosts", 19, "ZServerURL=rz\nUUID=" + uuid36 + "\nGlobalServerURLs:\nTotalNumber=2\nURL0=a\n", -1},
        {"wrong order", 19, "UUID=" + uuid36 + "\nZServerURL=rz\n", -1},
        {"captcha", 19, "ERROR: Captcha error!! try again", -9},
        {"unknown", 19, "unknown device", -8},
        {"registered", 19, "registered", -11},
        {"URL too long", 19, "ZServerURL=" + std::string(80, 'u') + "\n", -1},
        {"region unknown", 4, "unknown", -99},
        {"region Unknown", 5, "Unknown", -8},
        {"relay server", 21, "URL=relay.example:9443", 1},
        {"relay server missing", 21, "url=relay", -1},
        {"hole punch", 25, "SessionID=hs1", 1},
        {"hole punch refused", 25, "result=busy", -1},
        {"peer", 26, "URL=198.51.100.7\nPort=40000\n", 1},
        {"peer bad port", 26, "URL=198.51.100.7\nPort=70000\n", -1},
        {"peer refused", 26, "result=none", -1},
        {"session valid", 17, "Result=1", 1},
        {"any kind 16", 16, "whatever", 1},
        {"kind above 26", 27, "KEY=x", -1},
    };
    CloudQuery q;
    q.clientNameBase = "Talmiro";
    for (const auto& c : cases) {
        // Fresh fields for each row, because an answer that fails partway can already have stored
        // some of its lines.
        CloudFields f;
        copyText(f.peerUUID, "PEER");
        EXPECT_EQ(applyCloudAnswer(c.kind, c.body, q, f), c.result) << c.name;
    }
}

// One set of fields is carried through the single answers here, so each check also shows that a
// later kind leaves its result beside the earlier ones.
TEST(TunnelWire, CloudAnswersStoreTheirFields) {
    CloudQuery q;
    q.clientNameBase = "Talmiro";
    CloudFields f;
    copyText(f.peerUUID, "PEER");
    ASSERT_EQ(applyCloudAnswer(0, "KEY=k1", q, f), 1);
    EXPECT_STREQ(f.key, "k1");
    // The session id is derived as the key arrives: kind 0 hashes the key with the client name
    // base, whereas kinds 24 and 23 below hash theirs with the peer's UUID.
    EXPECT_EQ(std::string(f.sessionId), sessionIdFor("Talmiro", "k1"));
    ASSERT_EQ(applyCloudAnswer(24, "KEY=k2", q, f), 1);
    EXPECT_EQ(std::string(f.sid), sessionIdFor("PEER", "k2"));
    ASSERT_EQ(applyCloudAnswer(23, "KEY=k3", q, f), 1);
    // Kinds 24 and 23 use the same derivation but separate fields. The sid goes into the paths of
    // kinds 25 and 26, the relay session id into that of kind 15, so mixing them up would send the
    // wrong session.
    EXPECT_EQ(std::string(f.relaySessionId), sessionIdFor("PEER", "k3"));

    // A UUID of the wrong length fails after the first line was stored.
    const std::string uuid35(35, 'u');
    EXPECT_EQ(applyCloudAnswer(19, "ZServerURL=first.example\nUUID=" + uuid35 + "\n", q, f), -3);
    // A failed answer is not rolled back, so callers must go by the result and not by whether a
    // field has been filled.
    EXPECT_STREQ(f.rendezvousServerURL, "first.example");

    // Host counts: the low 8 bits, at most 100.
    for (auto [total, expected] : {std::pair{300, 44}, {150, 100}, {0, 0}, {3, 3}}) {
        // For 300 the low byte is 300 - 256 = 44; 150 fits in a byte and is then capped at 100.
        // The body holds only the expected number of host lines, so a parser that looked for all
        // 300 would run out of lines and fail.
        std::string body = "ZServerURL=rz\nUUID=" + std::string(36, 'u') + "\nGlobalServerURLs:\nTotalNumber=" +
                           std::to_string(total) + "\n";
        // The label repeats after URL9 while the value goes on counting: the eleventh line is
        // "URL0=h10" and belongs in slot 10. Hosts are therefore placed by their order, not by the
        // number in the label.
        for (int i = 0; i < expected; ++i) body += "URL" + std::to_string(i % 10) + "=h" + std::to_string(i) + "\n";
        CloudFields g;
        // A non-zero start makes the reset visible: a new list must begin again at its first host,
        // even when the list is empty.
        g.currentHostIndex = 5;
        ASSERT_EQ(applyCloudAnswer(19, body, q, g), 1) << total;
        EXPECT_EQ(g.hostCount, expected) << total;
        EXPECT_EQ(g.currentHostIndex, 0) << total;
        // With no hosts, expected - 1 would index before the array.
        if (expected > 0) {
            EXPECT_EQ(std::string(g.cloudHosts[expected - 1]), "h" + std::to_string(expected - 1));
        }
    }

    // The last line has no newline here, unlike the table above, and must still be taken.
    ASSERT_EQ(applyCloudAnswer(26, "URL=198.51.100.7\nPort=40000", q, f), 1);
    EXPECT_STREQ(f.peerAddress, "198.51.100.7");
    EXPECT_EQ(f.peerPort, 40000);
}

TEST(TunnelWire, RelayTwoByteAnswers) {
    EXPECT_TRUE(cloudKindAnswersTwoBytes(15));
    EXPECT_FALSE(cloudKindAnswersTwoBytes(21));
    struct Case {
        const char* answer;
        int result;
    } cases[] = {{"OK", 1}, {"AC", -5}, {"BZ", -6}, {"NQ", -10}, {"XX", -1}, {"O", -1}};
    // AC, BZ and NQ keep results of their own because the application is told them apart: the
    // tunnel tests expect statuses 39, 40 and 41 for them. Unknown letters and a cut-off answer
    // both fall back to -1.
    for (const auto& c : cases) EXPECT_EQ(relayAnswerResult(c.answer), c.result) << c.answer;
}

TEST(TunnelWire, ControlRecordsSent) {
    const auto route = buildRouteRequest("PEER", "rz.example", "SID1");
    // 4 bytes of type and three 64-byte text fields: 4 + 3 * 64 = 196. The integers are
    // little-endian throughout these records.
    ASSERT_EQ(route.size(), 196u);
    EXPECT_EQ(readLE32(route.data()), 2);
    EXPECT_EQ(str(route, 4, 64), "PEER");
    EXPECT_EQ(str(route, 68, 64), "rz.example");
    EXPECT_EQ(str(route, 132, 64), "SID1");

    ClientRegister c;
    c.localAddress = "192.168.1.20";
    c.localPort = 51000;
    c.clientNameBase = "AA:BB:CC:DD:EE:FF";
    c.clientId = "AA:BB:CC:DD:EE:FF_123";
    const auto reg = buildClientRegister(c);
    // The fields add up as 4 + 32 + 4 + 32 + 64 + 32 + 32 + 64 + 4 = 268. The client id appears
    // twice, at 72 and at 200.
    ASSERT_EQ(reg.size(), 268u);
    EXPECT_EQ(readLE32(reg.data()), 5);
    EXPECT_EQ(str(reg, 4, 32), "192.168.1.20");
    EXPECT_EQ(readLE32(&reg[36]), 51000);
    EXPECT_EQ(str(reg, 40, 32), "AA:BB:CC:DD:EE:FF");
    EXPECT_EQ(str(reg, 72, 64), c.clientId);
    // This field is a fixed text, unlike the one at 40: the name base given above is a different
    // string and must not turn up here.
    EXPECT_EQ(str(reg, 136, 32), "Talmiro");
    EXPECT_EQ(str(reg, 168, 32), "v1.0.5.180910");
    EXPECT_EQ(str(reg, 200, 64), c.clientId);
    // The version text at 168 again, as a number; the two have to stay in step.
    EXPECT_EQ(readLE32(&reg[264]), 10000005);

    // Texts longer than a field are cut, leaving its terminating zero.
    const auto relay = buildRelayRequest("client", "PEER", std::string(40, 'a'), "pw", std::string(300, 't'));
    ASSERT_EQ(relay.size(), 452u);
    EXPECT_EQ(readLE32(relay.data()), 18);
    EXPECT_EQ(str(relay, 4, 64), "client");
    EXPECT_EQ(str(relay, 68, 64), "PEER");
    // Had the copy filled all 32 bytes, the helper would return 32 letters. Getting 31 proves that
    // the terminating zero is there.
    EXPECT_EQ(str(relay, 132, 32), std::string(31, 'a'));
    EXPECT_EQ(str(relay, 164, 32), "pw");
    EXPECT_EQ(str(relay, 196, 256), std::string(255, 't'));
}

// The first three numbers are weighted by 10,000,000, 10,000 and 1: v2.3.4 gives 20,000,000 +
// 30,000 + 4 = 20030004. A fourth number is ignored, and a text without three readable numbers
// gives 0.
TEST(TunnelWire, VersionNumbers) {
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {{"v1.0.5.180910", 10000005}, {"v2.3.4", 20030004}, {"v1.2", 0}, {"", 0}, {"vx.1.2", 0}};
    for (const auto& c : cases) EXPECT_EQ(versionNumber(c.text), c.value) << c.text;
}

TEST(TunnelWire, ControlRecordsReceived) {
    struct Case {
        int32_t type;
        size_t size;
    } sizes[] = {{3, 108}, {6, 40}, {16, 20}, {20, 140}, {2, 0}, {99, 0}, {-1, 0}};
    // The size covers the whole record including its type field. A size of 0 marks a type that is
    // not accepted from the server; type 2 is among them, being one the client sends.
    for (const auto& c : sizes) EXPECT_EQ(controlRecordSize(c.type), c.size) << c.type;

    std::vector<uint8_t> six(40, 0);
    writeLE32(six.data(), 6);
    writeLE32(&six[4], 4);
    std::memcpy(&six[8], "other.example", 13);
    ControlAnswer a;
    ASSERT_TRUE(parseControlAnswer(six.data(), six.size(), a));
    EXPECT_EQ(a.code, 4);
    EXPECT_EQ(a.text, "other.example");

    std::vector<uint8_t> twenty(140, 'x');  // unterminated URL field: cut at its width
    writeLE32(twenty.data(), 20);
    writeLE32(&twenty[4], 1);
    ASSERT_TRUE(parseControlAnswer(twenty.data(), twenty.size(), a));
    EXPECT_EQ(a.code, 1);
    EXPECT_EQ(a.text, std::string(64, 'x'));
    // One byte short of the record's size is refused outright, although the code and the text
    // field would still be within the buffer.
    EXPECT_FALSE(parseControlAnswer(twenty.data(), 139, a));
}

// ---- Tunnel records -----------------------------------------------------------------------

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    // All or nothing: when too few bytes remain, none are copied and the position stays put. A
    // record that announces 92 payload bytes with only 10 left therefore fails as a whole.
    bool readExact(uint8_t* buffer, size_t length) override {
        // The position moves only after this check, so it never passes the size and the
        // subtraction can't wrap. Adding the length to the position instead could overflow for a
        // huge length.
        if (length > bytes_.size() - at_) return false;
        std::memcpy(buffer, bytes_.data() + at_, length);
        at_ += length;
        return true;
    }

private:
    std::vector<uint8_t> bytes_;
    size_t at_ = 0;
};

// Turns the callbacks into one ordered list of texts, so that a stream's whole outcome, including
// the order of data and closes, is compared at once.
struct Calls final : RecordSink {
    std::vector<std::string> seen;
    // Only the id and length are logged; the payload bytes themselves are not checked by these
    // tests.
    void onData(int32_t id, const uint8_t*, int32_t length) override {
        seen.push_back("data " + std::to_string(id) + " " + std::to_string(length));
    }
    void onClose(int32_t id) override { seen.push_back("close " + std::to_string(id)); }
    bool keepGoing() override { return true; }
};

// The last argument is the number of zero bytes placed after the 8-byte header. It is not tied to
// the first field, which lets callers build records that lie about their length, such as one of
// 100 with 10 bytes behind the header.
std::vector<uint8_t> rec(int32_t first, int32_t id, size_t rest) {
    std::vector<uint8_t> r(8 + rest, 0);
    writeLE32(r.data(), first);
    writeLE32(&r[4], id);
    return r;
}

std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A positive first field is the length of the whole record with its 8-byte header, so 4096 leaves
// 4088 payload bytes and 9 leaves 1. Exactly 8 would be an empty payload and is bad, as is
// anything above 4096. Negative values are codes with a fixed remainder each.
TEST(TunnelRecords, Shapes) {
    struct Case {
        int32_t first;
        RecordKind kind;
        int32_t rest;
    } cases[] = {
        {4096, RecordKind::Data, 4088}, {9, RecordKind::Data, 1},      {28, RecordKind::Data, 20},
        {4097, RecordKind::Bad, 0},     {8, RecordKind::Bad, 0},       {0, RecordKind::Bad, 0},
        {-99999, RecordKind::Close, 4}, {-99998, RecordKind::OpenAnswer, 20},
        {-99997, RecordKind::KeepAlive, 0}, {-99996, RecordKind::Bad, 0}, {-1, RecordKind::Bad, 0},
    };
    for (const auto& c : cases) {
        const RecordShape s = recordShape(c.first);
        EXPECT_EQ(s.kind, c.kind) << c.first;
        if (c.kind != RecordKind::Bad) {
            EXPECT_EQ(s.rest, c.rest) << c.first;
        }
    }
}

TEST(TunnelRecords, BuiltRecords) {
    const auto open = buildOpenRecord(77, 554, 12);
    ASSERT_EQ(open.size(), 28u);
    // The first value equals the record's own size, so an open record has the shape of a data
    // record with 20 payload bytes, the same as the row for 28 in the shapes table.
    const int32_t expected[] = {28, 77, 16, 554, 12, 77, 0};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(readLE32(&open[4 * i]), expected[i]) << i;
    const auto close = buildCloseRecord(77);
    ASSERT_EQ(close.size(), 12u);
    EXPECT_EQ(readLE32(close.data()), -99999);
    EXPECT_EQ(readLE32(&close[4]), 77);
    // The 4 bytes after the header repeat the id, which makes up the remainder of 4 that a close
    // record must have.
    EXPECT_EQ(readLE32(&close[8]), 77);
    const auto keepAlive = buildKeepAliveRecord();
    ASSERT_EQ(keepAlive.size(), 8u);
    EXPECT_EQ(readLE32(keepAlive.data()), -99997);
    // The code also stands in the id's place, and nothing follows: a receiver that waited for more
    // bytes would swallow the start of the next record.
    EXPECT_EQ(readLE32(&keepAlive[4]), -99997);
}

// Open answers and keep-alives are read past without a callback. In the second and third streams
// the bytes after the bad first field are present, so it is the field itself that stops the
// dispatch; a truncated payload is not delivered in part.
TEST(TunnelRecords, DispatchStreams) {
    struct Case {
        const char* name;
        std::vector<uint8_t> stream;
        std::vector<std::string> calls;
    } cases[] = {
        {"data, close, answer and keep-alive",
         cat({rec(4096, 1, 4088), rec(12, 1, 4), rec(-99999, 1, 4), rec(-99998, 2, 20), rec(-99997, -99997, 0)}),
         {"data 1 4088", "data 1 4", "close 1"}},
        {"first field above 4096 ends at once", cat({rec(9, 3, 1), rec(4097, 3, 4089)}), {"data 3 1"}},
        {"first field 8 ends", cat({rec(8, 3, 0), rec(9, 3, 1)}), {}},
        {"unknown negative code ends", cat({rec(-5, 3, 0)}), {}},
        {"truncated payload", rec(100, 4, 10), {}},
    };
    for (const auto& c : cases) {
        MemorySource source(c.stream);
        Calls sink;
        EXPECT_FALSE(dispatchRecords(source, sink)) << c.name;  // every stream ends in a failure
        EXPECT_EQ(sink.seen, c.calls) << c.name;
    }
}

// ---- Relay chunks -------------------------------------------------------------------------

std::vector<uint8_t> chunk(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> c = {'K', 'R', 'V', '0', 0, 0, 0, 0};
    // The count covers only the data behind the 8-byte chunk header, and has no relation to where
    // records begin or end.
    writeLE32(&c[4], static_cast<int32_t>(data.size()));
    c.insert(c.end(), data.begin(), data.end());
    return c;
}

std::vector<uint8_t> statusChunk(int32_t count, int32_t length, uint8_t status) {
    std::vector<uint8_t> c = {'K', 'R', 'V', '1', 0, 0, 0, 0, 0, 0, 0, 0};
    // Unlike a plain chunk, the count here is for the tunnel data that comes after the status
    // body. The caller appends those bytes itself.
    writeLE32(&c[4], count);
    writeLE32(&c[8], length);
    // A negative or very large length yields a bare header. The reader has to refuse on the length
    // alone, and converting -4 to size_t would ask for an enormous vector.
    std::vector<uint8_t> body(length > 0 && length < 4096 ? static_cast<size_t>(length) : 0, 0);
    // The status byte sits at index 60, so 61 is the shortest body that contains it. Shorter
    // bodies stay all zero.
    if (body.size() >= 61) {
        std::memcpy(&body[4], "owner", 5);
        // Setting the lowest byte is enough: the fields are little-endian and the bytes above it
        // are zero, so this reads back as 100.
        body[36] = 100;  // remaining time
        body[44] = 200;  // remaining data
        body[52] = 7;
        body[60] = status;
    }
    c.insert(c.end(), body.begin(), body.end());
    return c;
}

struct StatusLog {
    std::vector<RelayStatus> seen;
    // Static because the reader takes a plain function with a context pointer. The log is passed
    // as that pointer and so has to outlive the reader.
    static void add(void* self, const RelayStatus& s) { static_cast<StatusLog*>(self)->seen.push_back(s); }
};

TEST(TunnelRelayChunks, RecordsAcrossChunksAndStatusReports) {
    const auto record = rec(20, 9, 12);
    // The cut after 5 of the 20 bytes falls inside the id field, so even the record's header can
    // only be read by joining two chunks.
    const std::vector<uint8_t> firstPart(record.begin(), record.begin() + 5), rest(record.begin() + 5, record.end());
    // The status chunk announces the remaining 15 bytes, which follow its body directly. The
    // reader must report the status and then go on with the same record: 5 + 15 = 20 bytes, seen
    // by the sink as one record with 12 bytes of payload.
    auto stream = cat({chunk(firstPart), statusChunk(static_cast<int32_t>(rest.size()), 61, 3), rest,
                       chunk(rec(-99997, -99997, 0))});
    MemorySource raw(stream);
    StatusLog log;
    RelayChunkReader reader(raw, &StatusLog::add, &log);
    Calls sink;
    EXPECT_FALSE(dispatchRecords(reader, sink));  // ends at the end of the bytes
    EXPECT_EQ(sink.seen, std::vector<std::string>{"data 9 12"});
    ASSERT_EQ(log.seen.size(), 1u);
    EXPECT_STREQ(log.seen[0].account, "owner");
    EXPECT_EQ(log.seen[0].remainingTime, 100u);
    EXPECT_EQ(log.seen[0].remainingData, 200u);
    EXPECT_EQ(log.seen[0].third, 7u);
    EXPECT_EQ(log.seen[0].status, 3);
}

TEST(TunnelRelayChunks, HeadersThatEndTheStream) {
    struct Case {
        const char* name;
        std::vector<uint8_t> stream;
        // Reports expected before the read fails. A valid status body is reported even though its
        // count of 0 then ends the stream, whereas a body with a refused length must not be
        // reported at all.
        size_t statuses;
    } cases[] = {
        {"status with count 0 inside a record", cat({chunk({0x14, 0, 0, 0, 9}), statusChunk(0, 61, 1)}), 1},
        {"chunk of 3 bytes", cat({chunk({1, 2, 3})}), 0},
        {"unknown magic", {'K', 'R', 'V', '9', 8, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}, 0},
        {"status body of 60 bytes refused", statusChunk(8, 60, 1), 0},
        {"status body over 1024 bytes refused", statusChunk(8, 5000, 1), 0},
        {"negative status length refused", statusChunk(8, -4, 1), 0},
    };
    for (const auto& c : cases) {
        MemorySource raw(c.stream);
        StatusLog log;
        RelayChunkReader reader(raw, &StatusLog::add, &log);
        // Eight bytes is a record header. The row with the unknown magic has 8 bytes behind its
        // chunk header, so there the failure comes from the magic and not from a lack of data.
        uint8_t buffer[8];
        EXPECT_FALSE(reader.readExact(buffer, 8)) << c.name;
        EXPECT_EQ(log.seen.size(), c.statuses) << c.name;
    }
}

// ---- Decisions ----------------------------------------------------------------------------

TEST(TunnelDecisions, ControlTimeoutIsOnlyLowered) {
    // The candidate is the argument less 2000, and it replaces the current value only if smaller:
    // 10000 gives 8000, while 60000 gives 58000 and changes nothing. In 32-bit unsigned arithmetic
    // 1500 - 2000 becomes 4294966796, which also loses.
    struct Case {
        uint32_t current, argument, result;
    } cases[] = {
        {15000, 0, 15000},      // 58000 - 2000 is larger
        {15000, 17000, 15000},  // 15000 exactly
        {15000, 60000, 15000},
        {15000, 10000, 8000},
        {15000, 1500, 15000},   // 1500 - 2000 wraps to a huge unsigned value
        {8000, 0, 8000},
    };
    for (const auto& c : cases) EXPECT_EQ(lowerControlTimeout(c.current, c.argument), c.result) << c.argument;
}

// With method 3 a path counts only if it both answered and is valid, and UDT wins when both paths
// qualify. With method 1 or 2 the validity of the one path decides: a valid link is taken even
// when the answered flag is false.
TEST(TunnelDecisions, PathChoice) {
    struct Case {
        int method;
        bool udtAnswered, udtValid, relayAnswered, relayValid;
        PathChoice choice;
    } cases[] = {
        {3, true, true, true, true, PathChoice::UDT},
        {3, false, true, true, true, PathChoice::Relay},  // a UDT link that came too late loses
        {3, true, false, true, true, PathChoice::Relay},
        {3, true, true, false, false, PathChoice::UDT},
        {3, false, false, false, true, PathChoice::None},
        {1, false, false, true, true, PathChoice::Relay},
        {1, false, false, false, true, PathChoice::Relay},
        {2, false, true, false, false, PathChoice::UDT},
        {2, true, false, false, false, PathChoice::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(choosePath(c.method, c.udtAnswered, c.udtValid, c.relayAnswered, c.relayValid), c.choice)
            << c.method << c.udtAnswered << c.udtValid << c.relayAnswered << c.relayValid;
}

TEST(TunnelDecisions, SmallTexts) {
    EXPECT_EQ(holePunchDatagram(1700000000, "hs1"), "1700000000-mobile_hs1");
    EXPECT_EQ(registryKey("dev", -9999), "dev_-9999");
    const std::string longId(63, 'd');
    // 63 letters and the underscore already fill 64 characters. A key cut at that size would lose
    // the number, and two different entries would share one key.
    EXPECT_NE(registryKey(longId, -9999), registryKey(longId, -9998));
    char small[4];
    EXPECT_TRUE(copyText(small, "abc"));
    // Three letters and the zero fill the array. A text that doesn't fit is refused and leaves an
    // empty string, unlike the control records above, which keep the part that fits.
    EXPECT_FALSE(copyText(small, "abcd"));
    EXPECT_STREQ(small, "");
}

TEST(TunnelDecisions, DefaultChallengeRule) {
    // First 32 bits of MD5("12345678:<uuid>"), computed independently.
    EXPECT_EQ(NATT_DefaultChallengeAnswer(0x12345678u, "0123abcd-0000-1111-2222-333344445555"), 3405850747u);
    EXPECT_NE(NATT_DefaultChallengeAnswer(1, "a"), NATT_DefaultChallengeAnswer(1, "b"));
}

}  // namespace
