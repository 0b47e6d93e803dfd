// The legacy stream's session against a loopback peer: the request bytes, the statuses, the
// connect sequence, and the login and device-information replies.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "compat/Clock.h"
#include "compat/Poll.h"
#include "stream/legacy/CKorvelStream.h"
#include "tests/support/DevSim.h"
#include "tests/support/LoopbackListener.h"

namespace {

using namespace std::chrono_literals;

// A device that answers each request on its own connection with what `answer` gives for the
// request's bytes, and keeps every request it heard.
class FakeDevice {
public:
    using Answer = std::function<std::string(const std::string& request)>;
    explicit FakeDevice(Answer answer) : answer_(std::move(answer)), thread_([this] { serve(); }) {}
    // The order matters: stop_ is set first, then the shutdown of the listening socket gets
    // serve() out of a blocked accept(), and the join comes before the members are destroyed. A
    // request being read at that moment is still finished, so the join can take as long as
    // readRequest() does.
    ~FakeDevice() {
        stop_ = true;
        shutdown(listener_.fd, SHUT_RDWR);
        thread_.join();
    }
    int port() const { return listener_.port; }
    // Gives a copy made under the lock, so the caller can index it freely while the server thread
    // goes on appending.
    std::vector<std::string> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // The requests once `count` have come (or what came within a generous bound).
    std::vector<std::string> waitForRequests(size_t count) const {
        std::unique_lock lock(mutex_);
        // The result of the wait is ignored on purpose: after a timeout the shorter list goes
        // back, and the caller's check of its size reports the failure.
        heard_.waitFor(lock, 10s, [&] { return requests_.size() >= count; });
        return requests_;
    }

private:
    // The ten seconds start anew with each call, so they bound one silent gap and not the whole
    // request.
    static bool readable(int fd) { return compat::waitFd(fd, POLLIN, compat::now() + 10s) > 0; }

    // Returns the header and the body together. bodyWanted is the size of both and stays npos
    // until the blank line has been seen, so the size test cannot succeed early. With the blank
    // line at offset 100 and a Content-Length of 1200, reading goes on to 1200 + 100 + 4 = 1304
    // bytes.
    static std::string readRequest(int fd) {
        std::string request;
        char chunk[4096];
        size_t bodyWanted = std::string::npos;
        for (;;) {
            const size_t end = request.find("\r\n\r\n");
            if (end != std::string::npos && bodyWanted == std::string::npos) {
                const size_t at = request.find("Content-Length: ");
                // The field counts only when it lies before the blank line, which rules out both
                // npos and the same text inside a body. 16 is the length of "Content-Length: ",
                // and stoul stops at the carriage return after the digits.
                bodyWanted = at < end ? std::stoul(request.substr(at + 16)) + end + 4 : end + 4;
            }
            // A peer that falls silent or hangs up yields what has come so far. The fragment is
            // recorded like any other request, so a test sees it in its comparison.
            if (request.size() >= bodyWanted || !readable(fd)) return request;
            const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) return request;
            request.append(chunk, static_cast<size_t>(n));
        }
    }

    // Serves one connection at a time. The request is stored before its answer is sent, so a
    // client that has its reply can rely on requests() holding the request. A request that gets no
    // reply gives no such signal and needs waitForRequests().
    void serve() {
        while (!stop_) {
            const int fd = listener_.accept();
            if (fd < 0) return;
            const std::string request = readRequest(fd);
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            heard_.notify_all();
            const std::string reply = answer_(request);
            // An empty answer means closing without a word. MSG_NOSIGNAL keeps a client that has
            // already gone from ending the test program with SIGPIPE.
            if (!reply.empty()) send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
            close(fd);
        }
    }

    testsupport::Listener listener_;
    Answer answer_;
    mutable std::mutex mutex_;
    mutable compat::CondVar heard_;
    std::vector<std::string> requests_;
    std::atomic<bool> stop_{false};
    // Declared last so that the thread starts only once the listener, the answer, the mutex, the
    // condition and the flag it uses have been constructed.
    std::thread thread_;
};

// The length is taken from the string's size and not from a terminator, so a body may hold zero
// bytes, as the SYSTEM block of legacyDevice() does.
std::string ok(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Releases the stream also when an ASSERT leaves the test early. The downcast gives the tests the
// members they need beyond the interface, such as HttpRequest() and session().
struct StreamHolder {
    CKorvelStream* stream = static_cast<CKorvelStream*>(CreateIKorvelStream());
    ~StreamHolder() { stream->Release(); }
    CKorvelStream* operator->() const { return stream; }
};

// A stream whose session points at the device, as after a URL was split.
void aimAt(CKorvelStream& stream, int port, const char* user, const char* password) {
    // The session comes back by reference, so the writes below land in what the next HttpRequest()
    // uses. The strings are copied unchecked and must fit their fields. The same stream can be
    // aimed again at another port.
    tagStreamSession& s = stream.PrepareStream(3);
    std::strcpy(s.host, "127.0.0.1");
    s.port = static_cast<uint32_t>(port);
    std::strcpy(s.userName, user);
    std::strcpy(s.password, password);
}

constexpr const char* kUserAgentLine =
    "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 1.1.4322)\r\n";

TEST(KorvelInterfacesTest, BothViewsAnswerForTheSameObject) {
    IKorvelStream* stream = CreateIKorvelStream();
    void* config = nullptr;
    ASSERT_EQ(stream->QueryInterface(IID_IBaseConfig, &config), 1);
    void* back = nullptr;
    // The void pointer holds an IBaseConfig address, so it must be cast back to exactly that type.
    // The two views may lie at different addresses, which is why the test compares what the second
    // query returns and not `config` itself.
    ASSERT_EQ(static_cast<IBaseConfig*>(config)->QueryInterface(IID_IKorvelStream, &back), 1);
    EXPECT_EQ(back, static_cast<void*>(stream));
    // Flips one bit in each of the 24 bytes in turn, so a comparison that skips part of the
    // identifier is caught. `untouched` starts at a known address to show that a refused query
    // leaves the output alone.
    for (int byte = 0; byte < 24; ++byte) {
        StreamIID other = IID_IKorvelStream;
        other.bytes[byte] ^= 1;
        void* untouched = &back;
        EXPECT_EQ(stream->QueryInterface(other, &untouched), 0) << "byte " << byte;
        EXPECT_EQ(untouched, &back);
    }
    EXPECT_EQ(stream->GetVersion(), 3333);
    EXPECT_EQ(static_cast<IBaseConfig*>(config)->Reserved4(), 0);
    static_cast<IBaseConfig*>(config)->Release();  // destroys through either view
}

TEST(KorvelRequestTest, RequestBytesCarryTheAuthorisationAndTheWholeBodyLength) {
    struct Case {
        const char* user;
        const char* password;
        const char* basic;
    };
    // The expected credentials are literals, so the stream's encoder is not checked against a
    // second encoder. The header is still sent when the password is empty.
    for (const Case c : {Case{"admin", "secret", "YWUkaM59x0YpbvG0"}, Case{"admin", "", "Og=="}}) {
        FakeDevice device([](const std::string&) { return ok("fine"); });
        StreamHolder stream;
        aimAt(*stream.stream, device.port(), c.user, c.password);
        std::string body(1200, 'b');
        // Distinct first and last bytes make a body that is cut or shifted differ from the
        // expected one.
        body[0] = 'A';
        body[1199] = 'Z';
        uint8_t reply[16] = {};
        int length = -1;
        ASSERT_EQ(stream->HttpRequest("/SetSysCfg.cgi?Option=IP&Cookie=S1", reinterpret_cast<const uint8_t*>(body.data()),
                                      1200, reply, sizeof reply, &length, 5, 5),
                  1);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(reply), static_cast<size_t>(length)), "fine");
        const std::string expected = std::string("GET /SetSysCfg.cgi?Option=IP&Cookie=S1 HTTP/1.1\r\n") +
                                     "Accept: */* \r\nAccept-Language: zh-tw\r\nContent-Length: 1200\r\n" +
                                     "Content-Type: application/x-www-form-urlencoded\r\n" + kUserAgentLine +
                                     "Host: 127.0.0.1\r\nConnection: Keep-Alive\r\nAuthorization: Basic " + c.basic +
                                     "\r\n\r\n" + body;
        // No wait is needed here, because the device stores a request before it answers and the
        // answer has already arrived.
        ASSERT_EQ(device.requests().size(), 1u);
        EXPECT_EQ(device.requests()[0], expected) << c.user << ":" << c.password;
        EXPECT_EQ(stream->session()->requestSocket, 0) << "closed after the reply";
    }
}

TEST(KorvelRequestTest, StatusesAndLengthsMapToResults) {
    struct Case {
        std::string reply;
        int result;
        int length;  // -1: untouched
    };
    // The first two rows give 200 minus the status: 203 becomes -3 and 216 becomes -16. A 200
    // without a length, or with length 0, succeeds with nothing to copy. A body longer than
    // announced (10 bytes against 5), one that ends early, and one of 33 bytes for the 32-byte
    // buffer each fail and leave the caller's length at -1.
    const Case cases[] = {
        {"HTTP/1.1 203 X\r\n\r\n", -3, -1},
        {"HTTP/1.1 216 X\r\n\r\n", -16, -1},
        {"HTTP/1.1 401 Unauthorized\r\n\r\n", -2, -1},
        {"HTTP/1.1 500 Oops\r\nContent-Length: 2\r\n\r\nno", 0, -1},
        {"HTTP/1.1 200 OK\r\nServer: x\r\n\r\n", 1, 0},
        {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 1, 0},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n0123456789", 0, -1},
        {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789", 1, 10},
        {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123", 0, -1},  // closed early
        {"HTTP/1.1 200 OK\r\nContent-Length: 33\r\n\r\n" + std::string(33, 'x'), 0, -1},  // over the buffer
        {"garbage", 0, -1},
    };
    for (const Case& c : cases) {
        FakeDevice device([&](const std::string&) { return c.reply; });
        StreamHolder stream;
        aimAt(*stream.stream, device.port(), "u", "p");
        uint8_t reply[32] = {};
        int length = -1;
        EXPECT_EQ(stream->HttpRequest("/x.cgi", nullptr, 0, reply, sizeof reply, &length, 5, 5), c.result) << c.reply;
        EXPECT_EQ(length, c.length) << c.reply;
    }
}

TEST(KorvelRequestTest, ARefusedConnectionFailsAndTheServerLineIsNoticed) {
    StreamHolder stream;
    {
        // Binding a listener yields a port number, and leaving the scope gives the port up again.
        // The session keeps the number, so the request goes to a port that refuses.
        testsupport::Listener closed;  // a port nobody listens on once it is gone
        aimAt(*stream.stream, closed.port, "u", "p");
    }
    EXPECT_EQ(stream->HttpRequest("/x.cgi", nullptr, 0, nullptr, 0, nullptr, 2, 2), 0);

    FakeDevice device([](const std::string&) { return "HTTP/1.1 200 OK\r\nNServer: Korvel\r\n\r\n"; });
    aimAt(*stream.stream, device.port(), "u", "p");
    // The reply buffer and the length pointer may both be null when the caller wants only the
    // result.
    EXPECT_EQ(stream->HttpRequest("/x.cgi", nullptr, 0, nullptr, 0, nullptr, 5, 5), 1);
    // The flag comes from the "NServer: Korvel" header line. KorvelParseLoginReply() reads the
    // same flag to decide whether the login text must open with status lines.
    EXPECT_EQ(stream->session()->serverIdentified, 1);
}

// Answers a login, a SYSTEM block, a device information and takes the stream request.
std::string legacyDevice(const std::string& request) {
    // rfind() with position 0 can match only at the very start, so this is a prefix test that
    // ignores the parameters that follow.
    if (request.rfind("GET /Login.cgi", 0) == 0)
        return ok("Session-ID=C00K1E\nProduct-ID=ZZ99\nFirmware-Version=1030\nStream-Format=MJPG\n");
    if (request.rfind("GET /GetSysCfg.cgi?Option=SYSTEM", 0) == 0) {
        // The 36 bytes match the Size=36 the stream asks for. The title fills bytes 20 to 27, and
        // the zero at 28 ends it.
        std::string block(36, '\0');
        block.replace(20, 8, "FRONTDOR");
        return ok(block);
    }
    if (request.rfind("GET /Getdeviceinfo.cgi", 0) == 0) return ok("LIFETIME=0\nMULTICH=4\n");
    // The stream request ends up here and is closed without a reply. Connect() still returns 1, so
    // its success does not depend on an answer to that request.
    return "";
}

std::string requestLine(const std::string& request) { return request.substr(0, request.find(" HTTP/1.1")); }

TEST(KorvelConnectTest, ConnectLogsInAsksTheDeviceAndRequestsTheStream) {
    struct Case {
        const char* password;
        const char* loginLine;
        const char* laterBasic;
    };
    // An empty password drops the Password parameter from the login line altogether, and it also
    // changes the credentials sent with the later requests.
    for (const Case c : {Case{"pw", "GET /Login.cgi?Username=admin&Password=pw", "YWRtaW46cHc="},
                         Case{"", "GET /Login.cgi?Username=admin", "Og=="}}) {
        FakeDevice device(legacyDevice);
        StreamHolder stream;
        const std::string url = "avhttp://127.0.0.1:" + std::to_string(device.port()) + "/";
        ASSERT_EQ(stream->Connect(url.c_str(), "admin", c.password), 1);
        const tagStreamSession* s = stream->session();
        EXPECT_STREQ(s->deviceTitle, "FRONTDOR");
        EXPECT_EQ(s->deviceKind, 17) << "a product the table does not list";
        // The login reply names no number of sources, so the count has to come from the device
        // kind. The 4 from MULTICH is kept apart in multiChannel.
        EXPECT_EQ(s->videoSources, 16) << "from kind 17";
        EXPECT_EQ(s->multiChannel, 4);
        EXPECT_NE(stream->GetVideoSocket(), 0);
        EXPECT_EQ(stream->IsMJPEG(), 1);

        // The stream request goes out last; wait until the device has taken it.
        const std::vector<std::string> r = device.waitForRequests(4);
        ASSERT_EQ(r.size(), 4u);
        EXPECT_EQ(requestLine(r[0]), c.loginLine);
        // The cookie is the Session-ID of the login reply, so this request can only be built after
        // the login has been parsed.
        EXPECT_EQ(requestLine(r[1]), "GET /GetSysCfg.cgi?Option=SYSTEM&Size=36&Cookie=C00K1E");
        EXPECT_EQ(requestLine(r[2]), "GET /Getdeviceinfo.cgi?Cookie=C00K1E&RES=1&QUA=0");
        EXPECT_NE(r[2].find(std::string("Authorization: Basic ") + c.laterBasic + "\r\n"), std::string::npos);
        // Unlike the requests of HttpRequest(), this one carries no Authorization and no
        // Content-Length line but adds Accept-Encoding. The whole text is compared so that none of
        // these slips in or out.
        EXPECT_EQ(r[3], std::string("GET /Getvideo.cgi?Cookie=C00K1E HTTP/1.1\r\nAccept: */* \r\n") +
                            "Accept-Language: zh-tw\r\nAccept-Encoding: gzip, deflate\r\n" + kUserAgentLine +
                            "Host: 127.0.0.1\r\nConnection: Keep-Alive\r\n\r\n");
        EXPECT_EQ(stream->Disconnect(), 1);
        // session() is null after Disconnect(), so `s` is not read past this point.
        EXPECT_EQ(stream->session(), nullptr);
    }
}

TEST(KorvelConnectTest, BadArgumentsAndRefusalsGiveTheirCodes) {
    StreamHolder stream;
    EXPECT_EQ(stream->Connect("rtsphttp://127.0.0.1/", "a", "b"), -3);
    EXPECT_EQ(stream->Connect("avhttp://127.0.0.1/", nullptr, "b"), -3);
    FakeDevice refusing([](const std::string&) { return "HTTP/1.1 401 No\r\n\r\n"; });
    const std::string url = "avhttp://127.0.0.1:" + std::to_string(refusing.port()) + "/";
    // The 401 answer to the login comes out of Connect() as the same -2 that HttpRequest() gives
    // for that status.
    EXPECT_EQ(stream->Connect(url.c_str(), "a", "b"), -2);
}

// The control CGIs against the simulated device: the colour of a device of kind 2 in its text
// form, and a configuration block written and read back.
TEST(KorvelControlTest, ColourAndBlocksGoToTheDeviceAndBack) {
    testsupport::DevSim sim(R"({"listeners": [{"name": "legacy", "protocol": "legacy"}],
        "legacy": {"user": "admin", "password": "pw", "login": {"Product-ID": "IP02"}}})");
    ASSERT_TRUE(sim.ok()) << sim.error();
    StreamHolder stream;
    const std::string url = "avhttp://127.0.0.1:" + std::to_string(sim.port("legacy")) + "/";
    ASSERT_EQ(stream->Connect(url.c_str(), "admin", "pw"), 1) << sim.log();
    ASSERT_EQ(stream->session()->deviceKind, 2);

    // Brightness and hue are stored with 128 added, so 138 stands for 10 and 118 for -10, while
    // contrast goes out as it is. The query below names them in another order: contrast,
    // brightness, hue.
    uint8_t colour[3] = {138, 100, 118};  // brightness 10, contrast 100, hue -10
    int length = 3;
    ASSERT_EQ(stream->SetControlCGI(kOptionImg, colour, &length), 1);
    const std::vector<std::string> sets = sim.captured("legacy", "setcolor-query");
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0], "Cookie=5A3C9D01&CON=100&BRI=10&HUE=-10");
    uint8_t read[3] = {};
    length = 3;
    ASSERT_EQ(stream->SendControlCGI(kOptionImg, read, &length), 1);
    EXPECT_EQ(std::vector<int>(read, read + 3), (std::vector<int>{138, 100, 118}));

    uint8_t block[24];
    // The values run from 0 to 23 * 11 = 253, so they fit a byte without wrapping and are all
    // different, which exposes a moved or lost byte.
    for (int i = 0; i < 24; ++i) block[i] = static_cast<uint8_t>(i * 11);
    length = 24;
    ASSERT_EQ(stream->SetControlCGI(kOptionIp, block, &length), 1);
    uint8_t back[64] = {};
    // The length goes in as the room in the buffer and comes out as the bytes received, here 64
    // and then 24. It must be set again before each call.
    length = sizeof back;
    ASSERT_EQ(stream->SendControlCGI(kOptionIp, back, &length), 1);
    ASSERT_EQ(length, 24);
    EXPECT_EQ(std::memcmp(back, block, 24), 0);
    uint8_t small[8] = {};
    length = sizeof small;
    EXPECT_EQ(stream->SendControlCGI(kOptionIp, small, &length), 1);
    EXPECT_EQ(length, 8) << "a reply longer than the buffer is not copied";
}

int parseLogin(tagStreamSession& s, const std::string& text, int* format = nullptr) {
    int unused = 3;
    return KorvelParseLoginReply(s, format ? format : &unused, text.data(), text.size());
}

TEST(KorvelLoginReplyTest, LinesFillTheSession) {
    tagStreamSession s;
    // Starts away from the expected 1, so the check below proves that the Stream-Format line was
    // applied.
    int format = 3;
    ASSERT_EQ(parseLogin(s,
                         "Session-ID=ABC;Product-ID=DV16\nMAC-Address=0a:1B:2c:3D:4e:5F\r\nUser-Level=power user\n"
                         "Video-System=PAL\nLife-Time=10 MIN\nStream-Format=H264\nProduct-ShortName=V_Indep\n"
                         "Video-NbrOfSources=4\nCapability=PTZ AUDIO\nDevice-Title=" +
                             std::string(60, 'T') + "\n",
                         &format),
              1);
    EXPECT_STREQ(s.sessionId, "ABC");
    EXPECT_STREQ(s.productId, "DV16");
    const uint8_t mac[6] = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
    EXPECT_EQ(std::memcmp(s.mac, mac, 6), 0);
    EXPECT_EQ(s.userLevel, 1);
    EXPECT_EQ(s.videoSystem, 1);
    // "10 MIN" is 10 * 60 * 1000 = 600000 milliseconds. The device-information reply gives its
    // lifetime in milliseconds already.
    EXPECT_EQ(s.lifeTimeMs, 600'000u);
    EXPECT_EQ(format, 1);
    EXPECT_EQ(s.vIndep, 1);
    EXPECT_EQ(s.videoSources, 4);
    EXPECT_EQ(s.audioSources, -1);
    // This value ends at its first blank, whereas "power user" above is recognised with the blank
    // in it.
    EXPECT_STREQ(s.capability, "PTZ");
    EXPECT_EQ(std::string(s.deviceTitle), std::string(31, 'T')) << "cut to its field";
}

TEST(KorvelLoginReplyTest, AnIdentifiedServerMustOpenWithItsStatusLines) {
    struct Case {
        uint8_t identified;
        const char* text;
        int result;
    };
    // An identified server must send "0" and then "OK" ahead of the keys; a missing, different or
    // cut-off opening fails the parse. Without the flag the keys may start at once.
    for (const Case c : {Case{1, "0\nOK\nSession-ID=A1\n", 1}, Case{1, "Session-ID=A1\n", 0}, Case{1, "0\nNO\n", 0},
                         Case{1, "0", 0}, Case{0, "Session-ID=A1\n", 1}}) {
        tagStreamSession s;
        s.serverIdentified = c.identified;
        EXPECT_EQ(parseLogin(s, c.text), c.result) << c.text;
        if (c.result == 1) EXPECT_STREQ(s.sessionId, "A1");
    }
}

TEST(KorvelDeviceInfoReplyTest, KeysFillTheSerialPortsAndVersions) {
    tagStreamSession s;
    // Repeated keys fill successive entries: each mid or sid begins the next port, and the type
    // and protocol after it belong to that port.
    const std::string reply =
        "masternum=2;mid=3;mtype=1;mid=4;mtype=7;slavenum=2;sid=5;stype=1;sprotocol=1;sid=6;stype=1;sprotocol=0;"
        "videomode=1;userlevel=10;boot-version=" +
        std::string(40, 'B') + ";lifetime=300000;retr=1";
    KorvelModel groupA;
    groupA.groupA = 1;
    KorvelParseDeviceInfoReply(s, reply.data(), reply.size(), groupA, true);
    ASSERT_EQ(s.masterCount, 2);
    EXPECT_EQ(s.masters[0].id, 3);
    // The reply gives this port type 1, and retr=1 arrives only at its end. The type therefore
    // cannot be settled before the whole reply has been read.
    EXPECT_EQ(s.masters[0].type, 22) << "RETR on the second product of group A";
    EXPECT_EQ(s.masters[1].id, 4);
    EXPECT_EQ(s.masters[1].type, 7);
    ASSERT_EQ(s.slaveCount, 2);
    // Both slaves send stype=1, and the protocol decides between them: sprotocol=1 gives 18 and
    // sprotocol=0 gives 11.
    EXPECT_EQ(s.slaves[0].type, 18);
    EXPECT_EQ(s.slaves[1].type, 11);
    EXPECT_EQ(s.slaves[1].id, 6);
    EXPECT_EQ(s.slaves[1].baud, 2400u);
    EXPECT_EQ(s.videoSystem, 1);
    EXPECT_EQ(s.rs485Level, 20u);
    EXPECT_EQ(std::string(s.bootVersion), std::string(19, 'B'));
    EXPECT_EQ(s.lifeTimeMs, 300000u);
}

}  // namespace
