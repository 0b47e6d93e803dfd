// Device login against devsim's recorder: the exact request bytes, what the reply teaches the
// reader, and how device statuses and broken replies come back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "compat/Clock.h"
#include "compat/Log.h"
#include "readers_test_support.h"
#include "stream/readers/ZKVSocket.h"

namespace {

using namespace readerstest;

// Logs readers in to a simulated recorder and checks both directions: the request bytes that go
// out, and the return code and media record fields that come back. The usual path is a DevSim
// started from a scenario, a reader aimed at its port, a call to Login and a look at the reader's
// media record. The two time-out tests use a bare listener instead and run Login on a second
// thread under a hand-driven clock, so long waits pass in a fraction of a second. The last three
// tests call the reply parser, the device tables and the request builder directly, without a
// connection.
const std::string kUserAgent = "User-Agent: KORVEL/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 1.1.4322)\r\n";

// The test compares the request as one string, so header order, the blank after the Accept value
// and the closing empty line all count. The login travels in the target and the Authorization
// line, hence no body and a length of 0. The credentials argument is the finished Base64 text, not
// the account itself.
std::string loginRequest(const std::string& target, const std::string& credentials) {
    return "POST " + target + " HTTP/1.1\r\nAccept: */* \r\nAccept-Language: zh-tw\r\nContent-Length: 0\r\n" + kUserAgent +
           "Host: 127.0.0.1\r\nConnection: Keep-Alive\r\nAuthorization: Basic " + credentials + "\r\n\r\n";
}

// Restores the process-wide OEM type.
struct OemType {
    // The type is process-wide, so a test that changes it must put it back or later logins would
    // ask for another path. The destructor sets 0 and not the former value, so these guards must
    // not be nested.
    explicit OemType(uint32_t type) { ZKV::ZKV_SetOemType(type); }
    ~OemType() { ZKV::ZKV_SetOemType(0); }
};

// The reply's texts end up as numbers in the record: product DVR8 gives kind 8, stream format H264
// gives codec 2 and audio format ULAW gives audio kind 6. The account is sent twice, in the query
// and as the Base64 of admin:admin123.
TEST(DeviceLogin, RequestBytesAndWhatTheReplyTeaches) {
    testsupport::DevSim sim(recorderScenario(kRecorder));
    ASSERT_TRUE(sim.ok()) << sim.error();
    auto reader = readerFor(sim.port());
    ASSERT_EQ(reader->Login(reader->media()), 1) << sim.log();
    const auto requests = sim.captured();
    // This has to stop the test on failure, because the next check indexes the first request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], loginRequest("/Login.cgi?Username=admin&Password=admin123", "YWTgcM24RBDrbV9oRdF="));

    const ZKV::MediaDataRec& r = *reader->media()->rec;
    EXPECT_STREQ(r.productName, "DVR 8CH");
    EXPECT_STREQ(r.productId, "DVR8");
    EXPECT_STREQ(r.firmwareVersion, "1050");
    EXPECT_STREQ(r.sessionId, "4711");
    EXPECT_EQ(r.deviceKind, 8);
    EXPECT_EQ(r.videoSources, 8);
    EXPECT_EQ(r.audioSources, 2);
    EXPECT_EQ(r.videoCodec, 2);
    EXPECT_EQ(r.audioKind, 6);
    EXPECT_EQ(r.DownloadMethod, 1);
    EXPECT_EQ(r.DownloadSizeSupport, 1);
    EXPECT_EQ(r.DownloadMethodVer, 2u);
    EXPECT_EQ(r.replyHasStatusLines, 1) << "the recorder sent NSERVER: KORVEL";
    EXPECT_EQ(r.localConnection, 1u);
    EXPECT_EQ(r.sockets[0], -1) << "the login connection is closed";
}

// With an empty account the query is left out altogether, while the Authorization header is still
// sent: Og== is Base64 for a single colon, the separator between an empty name and an empty
// password.
TEST(DeviceLogin, EmptyAccountSendsALoneColon) {
    testsupport::DevSim sim(recorderScenario(R"("user": "", "password": "", "status_lines": false,
        "product": {"Product-ID": "DVR4"})"));
    ASSERT_TRUE(sim.ok()) << sim.error();
    auto reader = readerFor(sim.port(), "", "");
    ASSERT_EQ(reader->Login(reader->media()), 1) << sim.log();
    EXPECT_EQ(sim.captured().at(0), loginRequest("/Login.cgi", "Og=="));
    // DVR4 maps to kind 7, and the device tables give that kind 4 video sources and protocol class
    // 2.
    EXPECT_EQ(reader->media()->rec->deviceKind, 7);
    EXPECT_EQ(reader->media()->rec->videoSources, 4) << "the kind's default when the reply names none";
    EXPECT_EQ(reader->media()->rec->replyHasStatusLines, 0);
}

// The OEM type decides two things separately: whether an Oemname parameter comes first in the
// query, and whether the path is Login.cgi or Login2.cgi. Types 0 and 7 send no name, types 2 and
// 6 send one to the plain path, and 3 to 5 send one to Login2.cgi.
TEST(DeviceLogin, OemTypesChooseThePathAndName) {
    struct Case {
        uint32_t oem;
        const char* target;
    } const cases[] = {
        {0, "/Login.cgi?Username=admin&Password=admin123"},
        {2, "/Login.cgi?Oemname=KorvelDVR&Username=admin&Password=admin123"},
        {3, "/Login2.cgi?Oemname=Velko&Username=admin&Password=admin123"},
        {4, "/Login2.cgi?Oemname=Pelmar&Username=admin&Password=admin123"},
        {5, "/Login2.cgi?Oemname=DURVAX&Username=admin&Password=admin123"},
        {6, "/Login.cgi?Oemname=QomaDVR&Username=admin&Password=admin123"},
        {7, "/Login.cgi?Username=admin&Password=admin123"},
    };
    testsupport::DevSim sim(recorderScenario(kRecorder));
    ASSERT_TRUE(sim.ok()) << sim.error();
    for (const Case& c : cases) {
        OemType oem(c.oem);
        // One simulator serves all the cases, so the requests of earlier rounds must go before the
        // count of exactly one can hold.
        sim.clearCaptured();
        auto reader = readerFor(sim.port());
        EXPECT_EQ(reader->Login(reader->media()), 1) << c.oem;
        ASSERT_EQ(sim.captured().size(), 1u);
        EXPECT_EQ(firstLine(sim.captured()[0]), "POST " + std::string(c.target) + " HTTP/1.1") << c.oem;
    }
}

// Characters with a meaning in a query are percent-encoded byte by byte: a raw & would end the
// user name after the a, and the two UTF-8 bytes of the accented letter become %C3%A9. The
// scenario writes that letter as a JSON escape and the reader gets it as raw bytes, so both sides
// mean the same password.
TEST(DeviceLogin, AccountCharactersArriveIntact) {
    testsupport::DevSim sim(recorderScenario(R"("user": "a&b=c#d e", "password": "p w:\u00e9", "product": {"Product-ID": "NVR"})"));
    ASSERT_TRUE(sim.ok()) << sim.error();
    auto reader = readerFor(sim.port(), "a&b=c#d e", "p w:\xc3\xa9");
    ASSERT_EQ(reader->Login(reader->media()), 1) << "the recorder decoded the same account: " << sim.log();
    EXPECT_EQ(firstLine(sim.captured().at(0)),
              "POST /Login.cgi?Username=a%26b%3Dc%23d%20e&Password=p%20w%3A%C3%A9 HTTP/1.1");
}

// Statuses 201 to 216 carry the device's own codes, 401 falls together with 202 on -2, and other
// failures such as 404 and 500 give a plain 0. The connection has to be closed after every one of
// them.
TEST(DeviceLogin, DeviceStatusesBecomeNegativeCodes) {
    std::string overrides;
    std::vector<std::pair<int, int>> cases;
    // The code is the distance from 200 made negative, so 203 expects -3 and 216 expects -16.
    for (int status = 201; status <= 216; ++status) cases.push_back({status, -(status - 200)});
    cases.push_back({401, -2});
    cases.push_back({500, 0});
    cases.push_back({404, 0});
    // The overrides are built in the order of the cases because the logins below run through them
    // in that same order; the two loops must stay in step.
    for (const auto& [status, result] : cases)
        overrides += (overrides.empty() ? "" : ", ") + std::string("{\"status\": ") + std::to_string(status) + "}";
    testsupport::DevSim sim(recorderScenario(std::string(kRecorder) + R"(, "overrides": {"/Login.cgi": [)" + overrides + "]}"));
    ASSERT_TRUE(sim.ok()) << sim.error();
    for (const auto& [status, result] : cases) {
        auto reader = readerFor(sim.port());
        EXPECT_EQ(reader->Login(reader->media()), result) << "HTTP " << status;
        EXPECT_EQ(reader->media()->rec->sockets[0], -1) << "HTTP " << status;
    }
}

// A rejected account gives the same -2 as status 401, so callers see one code for both. A
// connection that cannot be made has its own code, apart from the 0 of an unusable reply.
TEST(DeviceLogin, WrongPasswordIsMinusTwoAndRefusedConnectionMinusEighteen) {
    testsupport::DevSim sim(recorderScenario(kRecorder));
    ASSERT_TRUE(sim.ok()) << sim.error();
    auto wrong = readerFor(sim.port(), "admin", "nope");
    EXPECT_EQ(wrong->Login(wrong->media()), -2);

    // The port number has to outlive its simulator: the inner scope ends first, so that the login
    // finds nobody listening there.
    int port;
    {
        testsupport::DevSim gone(recorderScenario(kRecorder));
        port = gone.port();
    }
    auto refused = readerFor(port);
    EXPECT_EQ(refused->Login(refused->media()), -18);
}

// A reply that arrives but cannot be used gives 0, not a negative code. Two cases still succeed: a
// 200 with an empty body, and a body that trickles in small pieces but is complete. Each case
// starts its own simulator because the override is part of the scenario.
TEST(DeviceLogin, BrokenReplies) {
    struct Case {
        const char* name;
        const char* override;
        int result;
    } const cases[] = {
        {"no content length: empty success", R"({"body": "", "content_length": "omit"})", 1},
        {"status lines that are not 0 / OK", R"({"headers": [["NSERVER", "KORVEL"]], "body": "-3\nERROR\n"})", 0},
        {"truncated body", R"({"body": "0\nOK\nProduct-ID=DVR4\n", "truncate_at": 95})", 0},
        {"oversized body", R"({"oversized": 200000})", 0},
        {"early close", R"({"close": "before_reply"})", 0},
        {"not HTTP", R"({"raw": "garbage\r\n\r\n"})", 0},
        {"slow but whole", R"({"body": "Product-ID=DVR16\n", "chunk_size": 7, "chunk_delay_ms": 20})", 1},
    };
    for (const Case& c : cases) {
        testsupport::DevSim sim(recorderScenario(std::string(kRecorder) + R"(, "overrides": {"/Login.cgi": )" + c.override + "}"));
        ASSERT_TRUE(sim.ok()) << sim.error();
        auto reader = readerFor(sim.port());
        EXPECT_EQ(reader->Login(reader->media()), c.result) << c.name;
        EXPECT_EQ(reader->media()->rec->sockets[0], -1) << c.name;
        // The empty reply names no source count. The parser called alone leaves -1 in that case,
        // so a value above 0 shows that a login ends with a usable default.
        if (c.result == 1) {
            EXPECT_GT(reader->media()->rec->videoSources, 0) << c.name;
        }
    }
}

// A device that takes the login and never answers: the reply wait is 15 s for the local tunnel
// address and 10 s for any other, on the program clock.
TEST(DeviceLogin, SilentDeviceTimesOutByAddress) {
    // Both names reach the same listener on this machine. The wait is therefore chosen by the
    // address text in the record, not by where the connection ends up.
    struct Case {
        const char* host;
        int seconds;
    } const cases[] = {{"127.0.0.1", 15}, {"localhost", 10}};
    for (const Case& c : cases) {
        Listener device;
        auto reader = readerFor(device.port);
        std::strcpy(reader->media()->rec->address, c.host);
        // The clock must be installed before the login thread starts, or the reader could take its
        // first times from another clock.
        compat::ManualClock clock;
        compat::ScopedClock scoped(clock);
        // 99 is a value Login is not expected to return, so it marks a login that is still
        // running.
        std::atomic<int> result{99};
        std::thread login([&] { result = reader->Login(reader->media()); });
        const int peer = device.accept();
        ASSERT_GE(peer, 0);
        // Taking the request off the socket shows that the reader has sent it and has only the
        // reply left to wait for.
        char request[2048];
        ASSERT_GT(read(peer, request, sizeof request), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the reader reaches its wait
        // The two steps bracket the limit: for 15 s the clock stands at 14.9 s, where the login
        // must still wait, and then at 15.1 s, where it must end. The sleeps run in real time and
        // only give the other thread a chance to react.
        clock.advance(std::chrono::seconds(c.seconds) - std::chrono::milliseconds(100));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(result.load(), 99) << c.host << ": still waiting just before the time-out";
        clock.advance(std::chrono::milliseconds(200));
        login.join();
        EXPECT_EQ(result.load(), 0) << c.host;
        EXPECT_EQ(reader->media()->rec->sockets[0], -1) << c.host;
        close(peer);
    }
}

// A device dripping its reply a byte every 5 s: each read keeps under its 15-s time-out, the
// whole login ends at 45 s (connect 15 s, twice the reply wait).
TEST(DeviceLogin, ADrippedReplyEndsAtTheOverallDeadline) {
    Listener device;
    auto reader = readerFor(device.port);
    compat::ManualClock clock;
    compat::ScopedClock scoped(clock);
    std::atomic<int> result{99};
    std::thread login([&] { result = reader->Login(reader->media()); });
    const int peer = device.accept();
    ASSERT_GE(peer, 0);
    char request[2048];
    ASSERT_GT(read(peer, request, sizeof request), 0);
    // The reply is valid but 240 bytes long, so at 5 s a byte it would need 1200 s. Only an
    // overall limit can end the login early, since no single gap reaches 15 s.
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 200\r\n\r\n" + std::string(200, 'x');
    size_t sent = 0;
    const compat::Nanos start = clock.now();
    // The loop ends as soon as the login stores a result. The real pause lets the reader take each
    // byte before the clock jumps, so that the jump counts as waiting for the next byte.
    for (; sent < reply.size() && result == 99; ++sent) {
        ASSERT_EQ(write(peer, reply.data() + sent, 1), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        clock.advance(std::chrono::seconds(5));
    }
    login.join();
    EXPECT_EQ(result.load(), 0);
    // The clock moves in steps of 5 s, so a login due to end at 45 s may be noticed one step late.
    EXPECT_LE(clock.now() - start, std::chrono::seconds(50)) << sent << " bytes sent";
    EXPECT_EQ(reader->media()->rec->sockets[0], -1);
    close(peer);
}

// Kind 3 belongs to protocol class 3, where the request goes out as bare text without an HTTP
// header. The kind is set by hand because the request format must be known before any reply has
// arrived.
TEST(DeviceLogin, ClassThreeDeviceSpeaksBinary) {
    testsupport::DevSim sim(recorderScenario(std::string(kRecorder) + R"(, "binary": true)"));
    ASSERT_TRUE(sim.ok()) << sim.error();
    auto reader = readerFor(sim.port());
    reader->media()->rec->deviceKind = 3;
    const std::string request = "/Login.cgi?Username=admin";
    char reply[2048];
    // The length works in both directions: it goes in as the room in the buffer and comes back as
    // the number of bytes stored.
    int length = sizeof reply;
    ASSERT_EQ(reader->RequestAndRespondCmd(reader->media(), request.c_str(), int(request.size()), nullptr, 0, reply,
                                           &length, 5 | 5 << 16),
              1)
        << sim.log();
    EXPECT_EQ(sim.captured().at(0), request) << "the request text alone";
    const std::string body(reply, size_t(length));
    EXPECT_EQ(body.rfind("0\nOK\nProduct-Name=DVR 8CH\n", 0), 0u) << body;

    // The first call has overwritten the length, so it must be set again. With 16 the reply is cut
    // there and the call still returns 1.
    length = 16;
    ASSERT_EQ(reader->RequestAndRespondCmd(reader->media(), request.c_str(), int(request.size()), nullptr, 0, reply,
                                           &length, 5 | 5 << 16),
              1);
    EXPECT_EQ(length, 16) << "the payload is cut to the caller's buffer";
}

// A canned reply takes the place of the network for both protocols and still goes through the
// usual checks. The simulator runs only to prove, by its empty capture, that nobody contacted it.
TEST(DeviceLogin, CannedReplyMakesNoConnection) {
    testsupport::DevSim sim(recorderScenario(kRecorder));
    ASSERT_TRUE(sim.ok()) << sim.error();
    // The announced length fits the three lines exactly, 16 + 21 + 7 = 44 bytes. The source count
    // of 3 in the reply wins over the default of 4 for kind 7.
    const char* canned = "HTTP/1.1 200 OK\r\nContent-Length: 44\r\n\r\nProduct-ID=DVR4\nVideo-NbrOfSources=3\nX=1234\n";
    auto reader = readerFor(sim.port());
    reader->media()->rec->cannedLogin = canned;
    EXPECT_EQ(reader->Login(reader->media()), 1);
    EXPECT_EQ(reader->media()->rec->deviceKind, 7);
    EXPECT_EQ(reader->media()->rec->videoSources, 3);

    auto binary = readerFor(sim.port());
    binary->media()->rec->deviceKind = 3;
    // For a class 3 device the reply must begin with the binary mark; the HTTP text set further
    // down is refused with 0. No reply buffer is needed when the length is 0.
    binary->media()->rec->cannedLogin = "ZKVf";
    int length = 0;
    EXPECT_EQ(binary->RequestAndRespondCmd(binary->media(), "/Login.cgi", 10, nullptr, 0, nullptr, &length, 0), 1);
    binary->media()->rec->cannedLogin = "HTTP/1.1 200 OK";
    EXPECT_EQ(binary->RequestAndRespondCmd(binary->media(), "/Login.cgi", 10, nullptr, 0, nullptr, &length, 0), 0);
    EXPECT_TRUE(sim.captured().empty());
}

// Entries may end in a semicolon, a line feed or both carriage return and line feed, and the x in
// front of Session-ID does not hide that value. Long texts are cut to 31 characters to leave room
// for the terminator.
TEST(DeviceLogin, ParserReadsEachField) {
    ZKV::LiveReader reader;
    ASSERT_EQ(reader.CreateMediaData(), 1);
    ZKV::MediaDataRec& r = *reader.media()->rec;
    const std::string reply =
        "Product-Name=A name much longer than thirty-one characters;xSession-ID=abc\r\n"
        "Product-ID-Minor=hx4\nStream-Format=MJPG\nAudio-DownloadFormat=pcm16_2\nAudio-DownloadFormat=ULAW\n"
        "Video-NbrOfSources=12;Audio-NbrOfSources=0;DownloadMethod=3;DownloadMethodVer=7;DownloadSizeSupport=1\n";
    ASSERT_EQ(reader.ParserReq1Data(reply.data(), int(reply.size()), reader.media()), 1);
    EXPECT_STREQ(r.productName, "A name much longer than thirty-");
    EXPECT_STREQ(r.sessionId, "abc");
    EXPECT_STREQ(r.productIdMinor, "hx4");
    EXPECT_EQ(r.videoCodec, 1);
    EXPECT_EQ(r.audioKind, 11) << "the first format holds";
    EXPECT_EQ(r.videoSources, 12);
    EXPECT_EQ(r.audioSources, 0);
    EXPECT_EQ(r.DownloadMethod, 3);
    EXPECT_EQ(r.DownloadMethodVer, 7u);
    EXPECT_EQ(r.DownloadSizeSupport, 1);

    // With the flag set, the first lines must be 0 and OK, so this text is refused. With the flag
    // cleared, even an empty reply is accepted, and the source count goes to -1 instead of keeping
    // the 12 from before.
    r.replyHasStatusLines = 1;
    const std::string refused = "-3\nERROR: Unknown action.\n";
    EXPECT_EQ(reader.ParserReq1Data(refused.data(), int(refused.size()), reader.media()), 0);
    const std::string empty;
    r.replyHasStatusLines = 0;
    EXPECT_EQ(reader.ParserReq1Data(empty.data(), 0, reader.media()), 1);
    EXPECT_EQ(r.videoSources, -1);
}

// Columns are kind, protocol class, and the default video and audio source counts. Names that are
// unknown or null fall back to kind 17, whose class is 0 and whose defaults are 16 and 4.
TEST(DeviceTables, ProtocolClassesAndDefaults) {
    struct Case {
        int kind, protocol, video, audio;
    } const cases[] = {
        {1, 1, 1, 1},   {2, 2, 1, 2},   {3, 3, 1, 0},   {7, 2, 4, 0},   {8, 2, 8, 0},  {9, 2, 16, 0},
        {17, 0, 16, 4}, {45, 4, 4, 4},  {86, 4, 8, 2},  {87, 0, 1, 1},  {88, 0, 1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZKV::ZKV_GetDeviceProtocol(c.kind), c.protocol) << c.kind;
        EXPECT_EQ(ZKV::ZKV_DefaultVideoSources(c.kind), c.video) << c.kind;
        EXPECT_EQ(ZKV::ZKV_DefaultAudioSources(c.kind), c.audio) << c.kind;
    }
    EXPECT_EQ(ZKV::ZKV_DeviceKind("DVR16", ""), 9);
    EXPECT_EQ(ZKV::ZKV_DeviceKind("unknown", "x"), 17);
    EXPECT_EQ(ZKV::ZKV_DeviceKind(nullptr, nullptr), 17);
    // Type 1 has no name, so callers must be ready for a null pointer here.
    EXPECT_EQ(ZKV::ZKV_OemName(1), nullptr);
    EXPECT_STREQ(ZKV::ZKV_OemName(6), "QomaDVR");
}

// The first parameter is joined with a question mark and later ones with an ampersand. One that
// does not fit returns 0 and leaves the text as it was, so a request is never cut in the middle of
// a value.
TEST(RequestText, ParametersAreBoundedToTheBuffer) {
    ZKV::ReqCmdString request;
    request.SetPath(3);
    EXPECT_EQ(request.AddParam("a", "1"), 1);
    EXPECT_EQ(request.AddParamInt("b", -2), 1);
    EXPECT_EQ(request.text(), "/NetworkBk.cgi?a=1&b=-2");
    EXPECT_EQ(request.AddParam("long", std::string(1100, 'x').c_str()), 0);
    EXPECT_EQ(request.text(), "/NetworkBk.cgi?a=1&b=-2") << "a parameter that does not fit is left out whole";
    // Setting a path starts the request afresh; the parameters added so far are gone.
    request.SetPath(4);
    EXPECT_EQ(request.text(), "/Login2.cgi");
    // Commas pass through unescaped, while blanks, separators, the slash and the percent sign
    // itself are encoded.
    EXPECT_EQ(ZKV::escapeParam("1,2,5 a&b=c#d/e%"), "1,2,5%20a%26b%3Dc%23d%2Fe%25");
}

}  // namespace
