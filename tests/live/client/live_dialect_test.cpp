// The device's RTSP dialect, played by the scripted responder of tools/devsim: the request
// bytes the client sends and the event sequences its answers give.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "compat/Clock.h"
#include "compat/md5.h"
#include "live/client/live_client.h"
#include "live/client/live_internal.h"
#include "live_test_support.h"
#include "rtsp_responder_peer.h"
#include "tests/support/ProcessUse.h"

using namespace livetest;
using peers::RtspResponderPeer;
using peers::RtspStep;

namespace {

// Two media with a control of their own, so the client sends two SETUPs, to /track1 and /track2,
// while the session-level "a=control:*" leaves PLAY and TEARDOWN on the login URL itself.
const std::string kSdp =
    "v=0\r\n"
    "o=- 0 0 IN IP4 127.0.0.1\r\n"
    "s=Live\r\n"
    "t=0 0\r\n"
    "a=control:*\r\n"
    "m=video 0 RTP/AVP 96\r\n"
    "a=rtpmap:96 H264/90000\r\n"
    "a=control:track1\r\n"
    "m=audio 0 RTP/AVP 0\r\n"
    "a=control:track2\r\n";

// One medium, for tests whose script holds a single SETUP step. A test that describes with kSdp
// needs two.
const std::string kVideoOnlySdp =
    "v=0\r\ns=Live\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:track1\r\n";

// Each header passed in must end with its own CRLF, because the function adds only the blank line
// that closes the head. The names in braces stay in the text for the responder to replace.
std::string ok(const std::string& headers = "") { return "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\n" + headers + "\r\n"; }
// The body is not given here but as the third field of the step, as describe() does, so the same
// head serves descriptions of different lengths.
std::string sdpAnswer(const std::string& headers = "") {
    return "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nContent-Type: application/sdp\r\n" + headers +
           "Content-Length: {body_length}\r\n\r\n{body}";
}
// The client must send back the id alone: the expected requests below carry "Session: 12345678"
// without the timeout part.
const std::string kSession = "Session: 12345678;timeout=60\r\n";
RtspStep describe(const std::string& sdp = kSdp) { return {"DESCRIBE", sdpAnswer(), sdp}; }
// `first` is the RTP channel and the next number its RTCP channel: setup(0) answers
// interleaved=0-1 for the first medium and setup(2) answers 2-3 for the second.
RtspStep setup(int first) {
    return {"SETUP", ok(kSession + "Transport: RTP/AVP/TCP;unicast;interleaved=" + std::to_string(first) + "-" +
                        std::to_string(first + 1) + "\r\n")};
}
RtspStep play() { return {"PLAY", ok(kSession + "Range: npt=0.000-\r\nRTP-Info: url=track1;seq=1;rtptime=0\r\n")}; }

// The channels of this file; each test takes its own. Handshake time-outs exist only for
// channels 1 to 32: the time-out tests use channels from kTimeoutChannel.
constexpr int kFirstChannel = 40;
// Offsets 0 to 4 are in use, which makes channels 25 to 29. The largest offset that still has a
// handshake time-out is 7, for channel 32.
constexpr int kTimeoutChannel = 25;

// A UDP port pair for the client's RTP ports: even, both free now.
uint16_t freeEvenPort() {
    for (int tries = 0; tries < 100; ++tries) {
        // sin_port stays 0, so bind lets the kernel choose the port and getsockname reads the
        // choice back.
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        close(fd);
        // Clearing the lowest bit makes the port even, as RTP wants, with RTCP on the next one:
        // 41235 becomes 41234 and the pair is 41234-41235. Accepted values run from 1026 to 59998,
        // otherwise another socket is tried, up to 100 times.
        uint16_t port = static_cast<uint16_t>(ntohs(a.sin_port) & ~1u);
        if (port > 1024 && port < 60000) return port;
    }
    return 50000;
}

// A loopback TCP port that nobody listens on.
int closedTcpPort() {
    // The socket is bound to get a port number but never listens, and it is closed before the
    // return, so a connect to that port is refused instead of left waiting.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// The next RTP client ports of the process, moved away from 2000 so that test processes running
// side by side do not share them.
uint16_t moveRtpPorts() {
    // Call it before the login: the next UDP session takes its pair from rtp_port_next, and the
    // returned port is the one its SETUP offers. The lock is needed because this counter belongs
    // to the client's shared state.
    uint16_t port = freeEvenPort();
    std::lock_guard lock(live::state().rtp_port_lock);
    live::state().rtp_port_next = port;
    return port;
}

// A manual clock for the time-out tests. It outlives every test: the event loop keeps reading
// the clock in force.
compat::ManualClock& manualClock() {
    // Created on first use and never deleted, so no destructor at process exit can take it away
    // from the event loop thread. The time-out tests share it and never set it back, so they
    // reckon in steps from wherever it stands.
    static auto* clock = new compat::ManualClock(std::chrono::hours(1000));
    return *clock;
}

// A test calls start() with its script first and then login(), which takes the port from the
// running responder. Handshake results come later, as events in EventRecorder under the channel
// number, which is why tests do not share channels.
class Dialect : public ::testing::Test {
protected:
    // DialectTimeouts inherits this function, so GoogleTest calls Live_Init once for each of the
    // two suites when both run in one process.
    static void SetUpTestSuite() { Live_Init(nullptr); }

    // A second call within a test replaces the responder and url_ together, since the new one may
    // have another port. The ASSERT leaves start() alone, not the calling test.
    void start(const std::vector<RtspStep>& steps) {
        responder_ = std::make_unique<RtspResponderPeer>(steps);
        ASSERT_NE(responder_->port(), 0);
        url_ = "rtsp://127.0.0.1:" + std::to_string(responder_->port()) + "/live/h264";
    }

    // The old events of the channel are cleared before the login, so that codes() later holds this
    // session's events alone. A result of 1 means the attempt has begun: a refused handshake still
    // gives 1 here and reports LOGIN_FAIL afterwards.
    int login(int channel, LoginOptions o = {}) {
        EventRecorder::instance().clear(channel);
        o.port = responder_->port();
        live_login_info info = makeLogin(channel, o);
        live_callbacks cb = EventRecorder::callbacks();
        return Live_Login(&info, &cb);
    }

    // Waits until the channel's session has ended (logout or relogin) and answers its events.
    std::vector<int> endOf(int channel, std::chrono::milliseconds timeout = 3s) {
        EventRecorder& r = EventRecorder::instance();
        // LOGIN_FAIL does not end the wait, because a LOGOUT follows it and belongs in the answer.
        // If the time runs out the events so far are returned, and the caller's comparison shows
        // what is lacking.
        eventually([&] {
            for (int code : r.codes(channel))
                if (code == ZKV_CALLBACK_LOGOUT || code == ZKV_CALLBACK_RELOGIN) return true;
            return false;
        }, timeout);
        std::this_thread::sleep_for(50ms);  // nothing may follow
        return r.codes(channel);
    }

    std::unique_ptr<RtspResponderPeer> responder_;
    std::string url_;
};

TEST_F(Dialect, HandshakeRequestsAreTheDevicesTextsByteForByte) {
    // The first SET_PARAMETER is sent by the client itself between the last SETUP and PLAY, from
    // the login options below. The second answers the Live_SetParameter call. The `true` in the
    // last step makes the responder close the connection after its answer.
    start({describe(), setup(0), setup(2), {"SET_PARAMETER", ok()}, play(), {"SET_PARAMETER", ok()},
           {"TEARDOWN", ok(), "", "", 0, true}});
    const int channel = kFirstChannel;
    LoginOptions o;
    o.cloudAccount = "me@example.com";
    // Bits 0 and 2 are set, and channels are counted from 1 in the request, so this must become
    // "video_ch: 1 3".
    o.channelMask = 0b101;
    o.frameRateCtrl = 2;
    ASSERT_EQ(login(channel, o), 1);
    ASSERT_TRUE(EventRecorder::instance().waitFor(channel, ZKV_CALLBACK_LOGIN_OK, 3s));
    const char keys[1][32] = {"audio_ch"};
    const char values[1][256] = {"2"};
    EXPECT_EQ(Live_SetParameter(channel, keys, values, 1), 1);
    // Waiting for the sixth request before the logout fixes the order of the texts: the parameter
    // goes out with CSeq 6 and TEARDOWN with CSeq 7.
    ASSERT_TRUE(responder_->waitForReceived(6));
    EXPECT_EQ(Live_Logout(channel, 0), 1);
    ASSERT_TRUE(EventRecorder::instance().waitFor(channel, ZKV_CALLBACK_LOGOUT, 3s));
    ASSERT_TRUE(responder_->waitForReceived(7));

    const std::string auth = "Authorization: Basic YWRtaW46c2VjcmV0\r\nCloudAccount: bWVAZXhhbXBsZS5jb20=\r\n";
    const std::string ua = "User-Agent: KORVEL Application\r\n";
    // The Session line appears from the third request on, as the id arrives with the answer to the
    // first SETUP. The lengths count each parameter line with its CRLF: 15 + 19 = 34 for the first
    // body and 11 + 2 = 13 for the second.
    const std::vector<std::string> expected = {
        "DESCRIBE " + url_ + " RTSP/1.0\r\nCSeq: 1\r\nAccept: application/sdp\r\n" + auth + ua + "\r\n",
        "SETUP " + url_ + "/track1 RTSP/1.0\r\nCSeq: 2\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n" + auth +
            ua + "\r\n",
        "SETUP " + url_ + "/track2 RTSP/1.0\r\nCSeq: 3\r\nTransport: RTP/AVP/TCP;unicast;interleaved=2-3\r\n"
            "Session: 12345678\r\n" + auth + ua + "\r\n",
        "SET_PARAMETER " + url_ + " RTSP/1.0\r\nCSeq: 4\r\nSession: 12345678\r\n" + auth + ua +
            "Content-length: 34\r\n\r\nvideo_ch: 1 3\r\nFrameRateCtrl: ON\r\n\r\n",  // the blank line is not counted
        "PLAY " + url_ + " RTSP/1.0\r\nCSeq: 5\r\nSession: 12345678\r\nRange: npt=0.000-\r\n" + auth + ua + "\r\n",
        "SET_PARAMETER " + url_ + " RTSP/1.0\r\nCSeq: 6\r\nSession: 12345678\r\n" + auth + ua +
            "Content-length: 13\r\n\r\naudio_ch: 2\r\n\r\n",
        "TEARDOWN " + url_ + " RTSP/1.0\r\nCSeq: 7\r\nSession: 12345678\r\n" + auth + ua + "\r\n",
    };
    // Comparing the whole stream as one string also checks the bytes between requests, such as the
    // blank line after a parameter body, which lies outside its Content-length.
    std::string all;
    for (const std::string& text : expected) all += text;
    EXPECT_EQ(responder_->stream(), all);
    EXPECT_EQ(responder_->received().size(), expected.size());
    EXPECT_EQ(EventRecorder::instance().codes(channel), (std::vector<int>{ZKV_CALLBACK_LOGIN_OK, ZKV_CALLBACK_LOGOUT}));
}

TEST_F(Dialect, UdpSessionStartsWithOptionsAndOffersItsPorts) {
    // The Content-Base of the DESCRIBE answer replaces the login URL for the requests that follow
    // it. The client_port=1-2 in the SETUP answer is not the pair the client offered, and the
    // login must succeed all the same.
    start({{"OPTIONS", ok("Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN\r\n")},
           {"DESCRIBE", sdpAnswer("Content-Base: rtsp://127.0.0.1:{port}/base/\r\n"), kVideoOnlySdp},
           {"SETUP", ok(kSession + "Transport: RTP/AVP;unicast;client_port=1-2;server_port=6970-6971\r\n")},
           play(), {"TEARDOWN", ok()}});
    const int channel = kFirstChannel + 1;
    const uint16_t rtp = moveRtpPorts();
    LoginOptions o;
    o.socketType = 2;
    ASSERT_EQ(login(channel, o), 1);
    ASSERT_TRUE(EventRecorder::instance().waitFor(channel, ZKV_CALLBACK_LOGIN_OK, 3s));
    Live_Logout(channel, 0);
    ASSERT_TRUE(EventRecorder::instance().waitFor(channel, ZKV_CALLBACK_LOGOUT, 3s));
    // This also guards the indexing below, where got[4] needs five requests.
    ASSERT_TRUE(responder_->waitForReceived(5));
    auto got = responder_->received();
    const std::string base = "rtsp://127.0.0.1:" + std::to_string(responder_->port()) + "/base/";
    // The whole text is compared, so this proves that OPTIONS carries no Authorization line. The
    // SETUP text is cut just before its own.
    EXPECT_EQ(got[0], "OPTIONS " + url_ + " RTSP/1.0\r\nCSeq: 1\r\nUser-Agent: KORVEL Application\r\n\r\n");
    EXPECT_EQ(got[2].substr(0, got[2].find("Authorization")),
              "SETUP " + base + "track1 RTSP/1.0\r\nCSeq: 3\r\nTransport: RTP/AVP;unicast;client_port=" +
                  std::to_string(rtp) + "-" + std::to_string(rtp + 1) + "\r\n");
    EXPECT_EQ(got[3].substr(0, got[3].find("\r\n")), "PLAY " + base + " RTSP/1.0");
    EXPECT_EQ(got[4].substr(0, got[4].find("\r\n")), "TEARDOWN " + base + " RTSP/1.0");
}

TEST_F(Dialect, AnswerTable) {
    // `steps` is the responder's script and `events` the complete list expected. For sessions that
    // log in, the list is compared before the test logs out, so it ends with LOGIN_OK.
    struct Case {
        const char* name;
        std::vector<RtspStep> steps;
        uint8_t socketType;
        std::vector<int> events;
        int32_t value;  // of the LOGIN_FAIL or RELOGIN event
    };
    // The responder puts its own port into Location, so the redirected DESCRIBE comes back to the
    // same script and meets its second step.
    const std::string redirect = "RTSP/1.0 302 Moved\r\nCSeq: {cseq}\r\nLocation: rtsp://127.0.0.1:{port}/moved\r\n\r\n";
    // Both answers carry the CSeq of the one OPTIONS request. The first must be taken and the 404
    // behind it must not harm the login.
    const std::string twoAnswers = "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\n\r\nRTSP/1.0 404 Not Found\r\nCSeq: {cseq}\r\n\r\n";
    const std::string folded = "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nContent-Type: application/sdp,\r\n text/plain\r\n"
                               "Content-Length: {body_length}\r\n\r\n{body}";
    // A LOGIN_FAIL value is the status of the last answer, hence 200 where the status was good but
    // the content unusable, as with a SETUP without Session. A lost connection gives RELOGIN with
    // 0 and no LOGOUT. In the PLAY case with media, the explicit length 16 keeps the zero bytes,
    // which would end a plain C string.
    const std::vector<Case> cases = {
        {"redirect with Location", {{"DESCRIBE", redirect}, describe(), setup(0), setup(2), play()}, 1,
         {ZKV_CALLBACK_LOGIN_OK}, 0},
        {"redirect without Location", {{"DESCRIBE", "RTSP/1.0 302 Moved\r\nCSeq: {cseq}\r\n\r\n"}}, 1,
         {ZKV_CALLBACK_LOGIN_FAIL, ZKV_CALLBACK_LOGOUT}, 302},
        {"SETUP without Session", {describe(), {"SETUP", ok("Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n")}}, 1,
         {ZKV_CALLBACK_LOGIN_FAIL, ZKV_CALLBACK_LOGOUT}, 200},
        {"DESCRIBE 404", {{"DESCRIBE", "RTSP/1.0 404 Stream Not Found\r\nCSeq: {cseq}\r\n\r\n"}}, 1,
         {ZKV_CALLBACK_LOGIN_FAIL, ZKV_CALLBACK_LOGOUT}, 404},
        {"OPTIONS 401", {{"OPTIONS", "RTSP/1.0 401 Unauthorized\r\nCSeq: {cseq}\r\nWWW-Authenticate: Basic realm=\"x\"\r\n\r\n"}},
         2, {ZKV_CALLBACK_LOGIN_FAIL, ZKV_CALLBACK_LOGOUT}, 401},
        {"PLAY 454", {describe(kVideoOnlySdp), setup(0), {"PLAY", "RTSP/1.0 454 Session Not Found\r\nCSeq: {cseq}\r\n\r\n"}},
         1, {ZKV_CALLBACK_LOGIN_FAIL, ZKV_CALLBACK_LOGOUT}, 454},
        {"description without media", {{"DESCRIBE", sdpAnswer(), "v=0\r\ns=x\r\n"}}, 1,
         {ZKV_CALLBACK_LOGIN_FAIL, ZKV_CALLBACK_LOGOUT}, 200},
        {"description with a bad line", {{"DESCRIBE", sdpAnswer(), "v=0\r\nM=video 0 RTP/AVP 96\r\n"}}, 1,
         {ZKV_CALLBACK_LOGIN_FAIL, ZKV_CALLBACK_LOGOUT}, 200},
        {"two answers in one read", {{"OPTIONS", twoAnswers}, describe(kVideoOnlySdp),
          {"SETUP", ok(kSession + "Transport: RTP/AVP;unicast;server_port=6970-6971\r\n")}, play()}, 2,
         {ZKV_CALLBACK_LOGIN_OK}, 0},
        {"answer split from its body", {{"DESCRIBE", "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nContent-Length: " +
                                                         std::to_string(kVideoOnlySdp.size()) + "\r\n\r\n"},
                                        {"", kVideoOnlySdp, "", "", 0.3}, setup(0), play()}, 1,
         {ZKV_CALLBACK_LOGIN_OK}, 0},
        {"PLAY answer followed by media", {describe(kVideoOnlySdp), setup(0),
          {"PLAY", ok(kSession) + std::string("$\x00\x00\x0c\x80\x60\x00\x01\x00\x00\x00\x00\x00\x00\x00\x01", 16)}}, 1,
         {ZKV_CALLBACK_LOGIN_OK}, 0},
        {"connection closed during the handshake", {describe(kVideoOnlySdp), {"SETUP", "", "", "", 0, true}}, 1,
         {ZKV_CALLBACK_RELOGIN}, 0},
        {"folded header then close", {{"DESCRIBE", folded, kSdp, "", 0, true}}, 1, {ZKV_CALLBACK_RELOGIN}, 0},
    };
    // Starts at 50, above channels 40 to 48 of the other tests, and each case moves on by one.
    int channel = kFirstChannel + 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.steps);
        if (c.socketType == 2) moveRtpPorts();
        LoginOptions o;
        o.socketType = c.socketType;
        ASSERT_EQ(login(channel, o), 1);
        const auto until = 3s;
        if (c.events.back() == ZKV_CALLBACK_LOGIN_OK) {
            EXPECT_TRUE(EventRecorder::instance().waitFor(channel, ZKV_CALLBACK_LOGIN_OK, until));
            // Leaves time for a late event, for instance from a second answer or from the media
            // behind PLAY, before the list is compared.
            std::this_thread::sleep_for(200ms);
            EXPECT_EQ(EventRecorder::instance().codes(channel), c.events);
            Live_Logout(channel, 0);
            EXPECT_TRUE(EventRecorder::instance().waitFor(channel, ZKV_CALLBACK_LOGOUT, 3s));
        } else {
            EXPECT_EQ(endOf(channel, until), c.events);
            Event e;
            int code = c.events.front();
            if (code == ZKV_CALLBACK_LOGIN_FAIL || code == ZKV_CALLBACK_RELOGIN) {
                // The event is already recorded when endOf returns, so a wait of 0 s merely
                // fetches it for its value.
                ASSERT_TRUE(EventRecorder::instance().waitFor(channel, code, 0s, &e));
                EXPECT_EQ(e.value, c.value);
            }
        }
        if (std::string(c.name) == "redirect with Location") {
            auto got = responder_->received();
            ASSERT_GE(got.size(), 2u);
            EXPECT_EQ(got[1].substr(0, got[1].find("\r\n")),
                      "DESCRIBE rtsp://127.0.0.1:" + std::to_string(responder_->port()) + "/moved RTSP/1.0");
        }
        // Ends this case's responder before the next is made. start() alone would build the new
        // one while the old still runs.
        responder_.reset();
        ++channel;
    }
}

TEST_F(Dialect, AnIpcpRequestIsRefusedAndEndsTheConnection) {
    // Where the client expects an answer it gets a request. The "*" step takes whatever the client
    // sends next, here the refusal, which must repeat the CSeq 9 of that request and not the
    // client's own.
    start({{"DESCRIBE", "GET / IPCP/1.0\r\nCSeq: 9\r\nX-Device: 1\r\n\r\n"}, {"*", ""}});
    const int channel = kFirstChannel + 2;
    ASSERT_EQ(login(channel), 1);
    EXPECT_EQ(endOf(channel), std::vector<int>{ZKV_CALLBACK_RELOGIN});
    ASSERT_TRUE(responder_->waitForReceived(2));
    EXPECT_EQ(responder_->received()[1], "IPCP/1.0 501 Not Implemented\r\nCSeq: 9\r\n\r\n");
}

TEST_F(Dialect, DigestChallengeIsAnsweredOnce) {
    const std::string challenge =
        "RTSP/1.0 401 Unauthorized\r\nCSeq: {cseq}\r\nWWW-Authenticate: Digest realm=\"Cam\", nonce=\"abc123\"\r\n\r\n";
    // A right password: DESCRIBE goes again with Digest and the session plays.
    start({{"DESCRIBE", challenge}, describe(kVideoOnlySdp), setup(0), play(), {"TEARDOWN", ok()}});
    const int channel = kFirstChannel + 3;
    ASSERT_EQ(login(channel), 1);
    ASSERT_TRUE(EventRecorder::instance().waitFor(channel, ZKV_CALLBACK_LOGIN_OK, 3s));
    Live_Logout(channel, 0);
    ASSERT_TRUE(EventRecorder::instance().waitFor(channel, ZKV_CALLBACK_LOGOUT, 3s));
    ASSERT_TRUE(responder_->waitForReceived(5));
    auto got = responder_->received();
    // 33 bytes hold the 32 hex digits and the closing zero.
    auto md5 = [](const std::string& s) {
        char out[33];
        md5_hex_lower(out, s.c_str());
        return std::string(out);
    };
    // Digest without qop: the response is md5(ha1:nonce:ha2), where ha1 covers user, realm and
    // password and ha2 covers method and URI. ha1 is the same for the whole session, ha2 changes
    // with each request.
    const std::string ha1 = md5("admin:Cam:secret");
    const std::string setupUrl = url_ + "/track1";
    EXPECT_NE(got[0].find("Authorization: Basic "), std::string::npos);
    EXPECT_NE(got[1].find("Authorization: Digest username=\"admin\", realm=\"Cam\", nonce=\"abc123\", uri=\"" + url_ +
                          "\", response=\"" + md5(ha1 + ":abc123:" + md5("DESCRIBE:" + url_)) + "\"\r\n"),
              std::string::npos)
        << got[1];
    // SETUP uses the known nonce at once, with no second challenge, and signs the URL of the
    // track, not the login URL.
    EXPECT_NE(got[2].find("uri=\"" + setupUrl + "\", response=\"" + md5(ha1 + ":abc123:" + md5("SETUP:" + setupUrl)) +
                          "\""),
              std::string::npos)
        << got[2];

    // A wrong password: the second 401 (same nonce) fails the login.
    start({{"DESCRIBE", challenge}, {"DESCRIBE", challenge}});
    ASSERT_EQ(login(channel + 1), 1);
    EXPECT_EQ(endOf(channel + 1), (std::vector<int>{ZKV_CALLBACK_LOGIN_FAIL, ZKV_CALLBACK_LOGOUT}));
    // Exactly two requests: one Basic and one Digest attempt, then no further try that could loop
    // on a wrong password.
    EXPECT_EQ(responder_->received().size(), 2u);
}

TEST_F(Dialect, LogoutDuringTheHandshakeEndsTheSession) {
    // An empty answer keeps the responder silent, which holds the client in the middle of the
    // handshake until the logout.
    start({{"DESCRIBE", ""}});
    const int channel = kFirstChannel + 5;
    ASSERT_EQ(login(channel), 1);
    ASSERT_TRUE(responder_->waitForReceived(1));
    EXPECT_EQ(Live_Logout(channel, 0), 1);
    EXPECT_EQ(endOf(channel), std::vector<int>{ZKV_CALLBACK_LOGOUT});
    EXPECT_TRUE(responder_->waitFor("CLOSED"));
    EXPECT_EQ(responder_->received().size(), 1u);  // no session id: no TEARDOWN
}

TEST_F(Dialect, ManualFreeLogoutDropsAtOnce) {
    // The script has no TEARDOWN step, unlike the tests that log out with 0: with 1 as the second
    // argument the session must end without an answer from the device.
    start({describe(kVideoOnlySdp), setup(0), play()});
    const int channel = kFirstChannel + 6;
    ASSERT_EQ(login(channel), 1);
    ASSERT_TRUE(EventRecorder::instance().waitFor(channel, ZKV_CALLBACK_LOGIN_OK, 3s));
    EXPECT_EQ(Live_Logout(channel, 1), 1);
    EXPECT_EQ(endOf(channel), (std::vector<int>{ZKV_CALLBACK_LOGIN_OK, ZKV_CALLBACK_LOGOUT}));
    EXPECT_TRUE(responder_->waitFor("CLOSED"));
}

TEST_F(Dialect, RecordsThatDoNotFitAreRefused) {
    start({{"DESCRIBE", ""}});
    const int channel = kFirstChannel + 7;
    EventRecorder::instance().clear(channel);
    // Each function spoils one field of an otherwise good record. The memset cases leave no
    // closing zero in the field, so reading it as a string would run on into the next one.
    struct Case {
        const char* name;
        void (*spoil)(live_login_info&);
    } cases[] = {
        {"host fills its field", [](live_login_info& i) { std::memset(i.host, 'h', sizeof i.host); }},
        {"path fills its field", [](live_login_info& i) { std::memset(i.login_path, 'p', sizeof i.login_path); }},
        {"user fills its field", [](live_login_info& i) { std::memset(i.user, 'u', sizeof i.user); }},
        {"password fills its field", [](live_login_info& i) { std::memset(i.password, 'w', sizeof i.password); }},
        {"video_ch fills its field", [](live_login_info& i) { std::memset(i.video_ch_text, '1', sizeof i.video_ch_text); }},
        {"account fills its field", [](live_login_info& i) { std::memset(i.cloud_account, 'a', sizeof i.cloud_account); }},
        {"port not a number", [](live_login_info& i) { std::snprintf(i.port, sizeof i.port, "55x"); }},
        {"port out of range", [](live_login_info& i) { std::snprintf(i.port, sizeof i.port, "70000"); }},
        {"port fills its field", [](live_login_info& i) { std::memset(i.port, '5', sizeof i.port); }},
        {"no host", [](live_login_info& i) { i.host[0] = '\0'; }},
        {"unknown host", [](live_login_info& i) { std::snprintf(i.host, sizeof i.host, "no-such-host.invalid"); }},
        {"closed port", [](live_login_info& i) { std::snprintf(i.port, sizeof i.port, "%d", closedTcpPort()); }},
    };
    for (const Case& c : cases) {
        LoginOptions o;
        o.port = responder_->port();
        live_login_info info = makeLogin(channel, o);
        c.spoil(info);
        live_callbacks cb = EventRecorder::callbacks();
        // The unknown host and the closed port are refused here too, and not through an event, so
        // resolving and connecting are finished before Live_Login returns.
        EXPECT_EQ(Live_Login(&info, &cb), 0) << c.name;
        EXPECT_EQ(info.client, nullptr) << c.name;
    }
    // A long but fitting host and path are used as they are.
    LoginOptions o;
    o.port = responder_->port();
    o.path = std::string(127, 'p');
    live_login_info info = makeLogin(channel, o);
    // No callbacks are given, which is allowed. Together with the clear() at the start, the empty
    // list at the end shows that neither the refused records nor this session reported an event.
    ASSERT_EQ(Live_Login(&info, nullptr), 1);
    ASSERT_TRUE(responder_->waitForReceived(1));
    EXPECT_NE(responder_->received()[0].find("/live/" + std::string(127, 'p') + " RTSP/1.0"), std::string::npos);
    Live_Logout(channel, 0);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(EventRecorder::instance().codes(channel).empty());
}

TEST_F(Dialect, ADescriptionWithTooManyMediaIsRefusedBeforeAnythingIsMade) {
    std::string sdp = "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=Live\r\nt=0 0\r\n";
    // Each round adds 46 bytes, so the description is about 4.6 MB of well-formed text. It is the
    // number of media that must get it refused, not a syntax error.
    for (int i = 0; i < 100000; ++i) sdp += "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n";
    start({describe(sdp)});
    // Both measures are taken with the responder already running. Its own descriptors are gone at
    // the comparison, hence "at most" and not "equal".
    const size_t descriptors = testsupport::openDescriptorCount();
    const long resident = testsupport::residentBytes();
    const int channel = kFirstChannel + 8;
    ASSERT_EQ(login(channel), 1);
    EXPECT_EQ(endOf(channel, 10s), (std::vector<int>{ZKV_CALLBACK_LOGIN_FAIL, ZKV_CALLBACK_LOGOUT}));
    responder_.reset();
    EXPECT_TRUE(eventually([&] { return testsupport::openDescriptorCount() <= descriptors; }, 3s))
        << testsupport::openDescriptorCount() << " open, " << descriptors << " before";
    // 64 MiB over 100000 media is about 670 bytes each, so building something sizeable for every
    // medium before counting them would break this limit.
    EXPECT_LT(testsupport::residentBytes() - resident, 64L << 20);
}

// Time-outs, on a manual clock put in force before the login.
class DialectTimeouts : public Dialect {
protected:
    // The clock must be in force before the login, so that the session's time limits are reckoned
    // from it and not from real time.
    void SetUp() override { scope_ = std::make_unique<compat::ScopedClock>(manualClock()); }
    // The responder goes first, while the manual clock is still in force. Left to the destructors
    // the order would be the reverse, since scope_ belongs to the derived class.
    void TearDown() override {
        responder_.reset();
        scope_.reset();
    }
    // Moves the clock and lets the loop look at it.
    static void advance(std::chrono::milliseconds d) {
        manualClock().advance(d);
        // A real pause: the event loop runs in another thread, and moving the manual clock does
        // not make this thread wait for it.
        std::this_thread::sleep_for(150ms);
    }
    std::unique_ptr<compat::ScopedClock> scope_;
};

TEST_F(DialectTimeouts, SilenceAfterOptionsAsksForReloginAfterTwentySeconds) {
    start({{"OPTIONS", ""}});
    const int channel = kTimeoutChannel + 0;
    moveRtpPorts();
    LoginOptions o;
    o.socketType = 2;
    ASSERT_EQ(login(channel, o), 1);
    ASSERT_TRUE(responder_->waitForReceived(1));
    std::this_thread::sleep_for(200ms);
    // 19900 ms must leave the session alone and the next 100 ms make it exactly 20 s, so the two
    // steps hold the limit to within a tenth of a second.
    advance(19900ms);
    EXPECT_TRUE(EventRecorder::instance().codes(channel).empty());
    advance(100ms);
    Event e;
    ASSERT_TRUE(EventRecorder::instance().waitFor(channel, ZKV_CALLBACK_RELOGIN, 2s, &e));
    EXPECT_EQ(e.value, 0);
    EXPECT_EQ(EventRecorder::instance().codes(channel), std::vector<int>{ZKV_CALLBACK_RELOGIN});
}

TEST_F(DialectTimeouts, SilenceAfterPlayAsksForReloginAfterTwentySeconds) {
    start({describe(kVideoOnlySdp), setup(0), play()});
    const int channel = kTimeoutChannel + 1;
    ASSERT_EQ(login(channel), 1);
    ASSERT_TRUE(EventRecorder::instance().waitFor(channel, ZKV_CALLBACK_LOGIN_OK, 3s));
    // The clock has stood still since the login, so the 20 s run from the PLAY answer. The pause
    // lets the loop finish handling it before time moves.
    std::this_thread::sleep_for(200ms);
    advance(19900ms);
    EXPECT_EQ(EventRecorder::instance().codes(channel), std::vector<int>{ZKV_CALLBACK_LOGIN_OK});
    advance(100ms);
    Event e;
    ASSERT_TRUE(EventRecorder::instance().waitFor(channel, ZKV_CALLBACK_RELOGIN, 2s, &e));
    EXPECT_EQ(e.value, 0);
}

TEST_F(DialectTimeouts, AnUnreadableAnswerStallsUntilTheHandshakeTimeout) {
    const std::string folded = "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nX-Info: a\r\n b\r\nContent-Length: {body_length}\r\n\r\n{body}";
    // The connection stays open after the folded header. The answer is neither accepted nor turned
    // into LOGIN_FAIL, so silence lasts until the time-out; in AnswerTable the same kind of answer
    // followed by a close gives RELOGIN without waiting.
    start({{"DESCRIBE", folded, kSdp}});
    const int channel = kTimeoutChannel + 2;
    ASSERT_EQ(login(channel), 1);
    ASSERT_TRUE(responder_->waitFor("SENT"));
    std::this_thread::sleep_for(200ms);
    advance(19900ms);
    EXPECT_TRUE(EventRecorder::instance().codes(channel).empty());
    advance(100ms);
    EXPECT_TRUE(EventRecorder::instance().waitFor(channel, ZKV_CALLBACK_RELOGIN, 2s));
}

TEST_F(DialectTimeouts, AnAnswerDrippingByteByByteEndsAtTheHandshakeDeadline) {
    // A loopback peer that answers the first request one byte at a time, for ever.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t length = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length);
    std::atomic<bool> stop{false};
    std::thread peer([&] {
        const int fd = accept(listener, nullptr, nullptr);
        if (fd < 0) return;
        char request[4096];
        if (read(fd, request, sizeof request) > 0) {
            // The head stops inside the X-Slow value, and no CRLF ever follows, so the answer
            // never becomes complete. MSG_NOSIGNAL makes send fail once the client has closed,
            // where SIGPIPE would kill the test process.
            const std::string head = "RTSP/1.0 200 OK\r\nCSeq: 1\r\nX-Slow: ";
            send(fd, head.data(), head.size(), MSG_NOSIGNAL);
            while (!stop && send(fd, "a", 1, MSG_NOSIGNAL) == 1) std::this_thread::sleep_for(20ms);
        }
        close(fd);
    });

    const int channel = kTimeoutChannel + 4;
    EventRecorder::instance().clear(channel);
    LoginOptions o;
    // The fixture's login() would ask responder_ for its port, and this test has none, so the
    // record is filled in here.
    o.port = ntohs(a.sin_port);
    live_login_info info = makeLogin(channel, o);
    live_callbacks cb = EventRecorder::callbacks();
    ASSERT_EQ(Live_Login(&info, &cb), 1);
    // 5 s between moves: every byte is well inside the 20 s silence limit; at 45 s the
    // handshake still runs, by 75 s it has ended.
    for (int i = 0; i < 9; ++i) advance(5s);
    // 9 moves of 5 s make 45 s. Each move leaves 150 ms of real time, enough for several bytes at
    // one every 20 ms, so the silence limit keeps starting anew.
    EXPECT_TRUE(EventRecorder::instance().codes(channel).empty());
    // 6 more moves reach 75 s. The bytes still come, so only a limit on the handshake as a whole
    // can end the session.
    for (int i = 0; i < 6; ++i) advance(5s);
    EXPECT_TRUE(EventRecorder::instance().waitFor(channel, ZKV_CALLBACK_RELOGIN, 2s));
    // The order matters: the flag ends the sending loop, join waits for the thread to close its
    // connection, and then the listener can go.
    stop = true;
    peer.join();
    close(listener);
}

TEST_F(DialectTimeouts, UdpSessionLivesOnItsMediaNotOnItsRtspConnection) {
    start({{"OPTIONS", ok()}, {"DESCRIBE", sdpAnswer(), kVideoOnlySdp},
           {"SETUP", ok(kSession + "Transport: RTP/AVP;unicast;server_port=6970-6971\r\n")}, play()});
    const int channel = kTimeoutChannel + 3;
    // Needed here for its result as well: the test's own datagrams go to this port.
    const uint16_t rtp = moveRtpPorts();
    LoginOptions o;
    o.socketType = 2;
    ASSERT_EQ(login(channel, o), 1);
    ASSERT_TRUE(EventRecorder::instance().waitFor(channel, ZKV_CALLBACK_LOGIN_OK, 3s));
    int sender = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(rtp);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Media every second of the clock for 30 s: the silent RTSP connection does not matter.
    for (int s = 0; s < 30; ++s) {
        // A bare 12-byte RTP header without payload, the unnamed bytes being zero. 0x60 is 96, the
        // payload type of kVideoOnlySdp, and the last byte given is the low half of the sequence
        // number, 0 to 29.
        const char packet[12] = {'\x80', '\x60', 0, static_cast<char>(s)};  // in sequence, as media are
        sendto(sender, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        // The pause before the move lets the loop read the packet at the old time, and the one
        // after it lets the loop check its limits at the new time. In total the clock moves 30 s,
        // well past the 20 s that would end a session without media.
        std::this_thread::sleep_for(30ms);
        manualClock().advance(1s);
        std::this_thread::sleep_for(30ms);
    }
    close(sender);
    EXPECT_EQ(EventRecorder::instance().codes(channel), std::vector<int>{ZKV_CALLBACK_LOGIN_OK});
    // Then 20 s without media end it.
    advance(20s);
    EXPECT_TRUE(EventRecorder::instance().waitFor(channel, ZKV_CALLBACK_RELOGIN, 2s));
}

}  // namespace
