// RTSP over HTTP against a hand-played device on loopback: what goes on the GET and the POST
// connection, with the POST socket given by the host.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "live/client/live_client.h"
#include "live/client/rtsp_request.h"
#include "live_test_support.h"
#include "tests/support/LoopbackListener.h"

using namespace livetest;

namespace {

// The recorder is process-wide and keeps events by channel, so the first test takes 90 and the
// second 91; a late event of one session then cannot land in the other's list.
constexpr int kChannel = 90;

// Blocks until connected to 127.0.0.1. The kernel completes the handshake from the listener's
// backlog, so this returns before accept is called.
int connectTo(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return fd;
}

// Waits (real time) until `fd` is readable.
bool readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    // A hang-up or socket error also makes poll return 1, so recv may still give 0 or an error
    // after a true answer. On a listening socket true means that a connection is waiting for
    // accept.
    return poll(&p, 1, ms) == 1;
}

// Reads until `until` is in what arrived (or 3 s pass).
std::string readUntil(int fd, const std::string& until) {
    std::string got;
    char buf[4096];
    // The search covers the whole text so far, so a terminator split over two recv calls is still
    // found. The 3 s start again with each piece.
    while (got.find(until) == std::string::npos && readable(fd, 3000)) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

std::string header(const std::string& message, const std::string& name) {
    // The leading CRLF ties the name to the start of a line. The 4 added below counts that CRLF
    // plus the colon and space: for x-sessioncookie the value begins 15 + 4 bytes after the match.
    // A missing header gives an empty string.
    size_t at = message.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    at += name.size() + 4;
    return message.substr(at, message.find("\r\n", at) - at);
}

TEST(HttpTunnel, TheHostsPostSocketCarriesTheEncodedRequests) {
    Live_Init(nullptr);
    const testsupport::Listener server;
    const int port = server.port;
    const int post = connectTo(port);  // the host's POST side
    // The POST connection must be accepted before the login starts, so that the next one the
    // listener hands out is the client's GET.
    ASSERT_TRUE(readable(server.fd, 3000));
    const int postSide = server.accept();

    EventRecorder::instance().clear(kChannel);
    LoginOptions o;
    o.port = port;
    o.tunnelStage = 0;
    live_login_info info = makeLogin(kChannel, o);
    info.output_socket = post;
    live_callbacks cb = EventRecorder::callbacks();
    ASSERT_EQ(Live_Login(&info, &cb), 1);

    ASSERT_TRUE(readable(server.fd, 3000));
    const int getSide = server.accept();
    const std::string get = readUntil(getSide, "\r\n\r\n");
    EXPECT_EQ(get.rfind("GET /live/h264 HTTP/1.0\r\n", 0), 0u) << get;
    EXPECT_NE(get.find("Accept: application/x-rtsp-tunnelled\r\n"), std::string::npos);
    const std::string cookie = header(get, "x-sessioncookie");
    EXPECT_EQ(cookie.size(), 23u);

    const std::string ok = "HTTP/1.0 200 OK\r\nContent-Type: application/x-rtsp-tunnelled\r\n\r\n";
    ASSERT_EQ(send(getSide, ok.data(), ok.size(), 0), static_cast<ssize_t>(ok.size()));
    EXPECT_TRUE(EventRecorder::instance().waitFor(kChannel, ZKV_CALLBACK_TUNNEL_GET_OK, 3s));

    // The POST and, Base64-encoded without any framing, the OPTIONS request on the host's socket.
    const std::string options = live::base64Encode(live::options_request("rtsp://127.0.0.1:" + std::to_string(port) +
                                                                         "/live/h264", 1));
    std::string onPost = readUntil(postSide, options);
    EXPECT_EQ(onPost.rfind("POST /live/h264 HTTP/1.0\r\n", 0), 0u) << onPost;
    EXPECT_EQ(header(onPost, "x-sessioncookie"), cookie) << "both sides carry the same cookie";
    // Equality instead of a search shows that nothing stands between the blank line and the
    // encoded request.
    EXPECT_EQ(onPost.substr(onPost.find("\r\n\r\n") + 4), options);
    EXPECT_FALSE(readable(server.fd, 200)) << "no connect of its own for the POST side";

    // The answer comes on the GET side; DESCRIBE then goes encoded on the POST side.
    const std::string answer = "RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n";
    ASSERT_EQ(send(getSide, answer.data(), answer.size(), 0), static_cast<ssize_t>(answer.size()));
    EXPECT_TRUE(EventRecorder::instance().waitFor(kChannel, ZKV_CALLBACK_TUNNEL_POST_OK, 3s));
    // Base64 turns 3 bytes into 4 characters, so these 16 characters depend on the first 12 bytes
    // alone, "DESCRIBE rts". The cut drops the last group, which would change with the bytes that
    // follow in the real request.
    const std::string describeStart = live::base64Encode("DESCRIBE rtsp:").substr(0, 16);
    onPost = readUntil(postSide, describeStart);
    EXPECT_NE(onPost.find(describeStart), std::string::npos);

    const std::string refused = "RTSP/1.0 404 Not Found\r\nCSeq: 2\r\n\r\n";
    send(getSide, refused.data(), refused.size(), 0);
    Event fail;
    EXPECT_TRUE(EventRecorder::instance().waitFor(kChannel, ZKV_CALLBACK_LOGIN_FAIL, 3s, &fail));
    EXPECT_EQ(fail.value, 404);
    EXPECT_TRUE(EventRecorder::instance().waitFor(kChannel, ZKV_CALLBACK_LOGOUT, 3s));
    // LOGOUT has been seen by now, so comparing the whole list checks the order and that no other
    // event came in between.
    EXPECT_EQ(EventRecorder::instance().codes(kChannel),
              (std::vector<int>{ZKV_CALLBACK_TUNNEL_GET_OK, ZKV_CALLBACK_TUNNEL_POST_OK, ZKV_CALLBACK_LOGIN_FAIL,
                                ZKV_CALLBACK_LOGOUT}));
    close(getSide);
    close(postSide);
}

// The HTTP status of the GET answer has to arrive as the LOGIN_FAIL value, followed by LOGOUT,
// just as the RTSP status 404 does in the test above.
TEST(HttpTunnel, ARefusedGetEndsTheLogin) {
    Live_Init(nullptr);
    const testsupport::Listener server;
    const int port = server.port;
    EventRecorder::instance().clear(kChannel + 1);
    LoginOptions o;
    o.port = port;
    o.tunnelStage = 1;
    live_login_info info = makeLogin(kChannel + 1, o);
    live_callbacks cb = EventRecorder::callbacks();
    ASSERT_EQ(Live_Login(&info, &cb), 1);
    ASSERT_TRUE(readable(server.fd, 3000));
    const int getSide = server.accept();
    readUntil(getSide, "\r\n\r\n");
    const std::string no = "HTTP/1.0 403 Forbidden\r\n\r\n";
    send(getSide, no.data(), no.size(), 0);
    Event fail;
    EXPECT_TRUE(EventRecorder::instance().waitFor(kChannel + 1, ZKV_CALLBACK_LOGIN_FAIL, 3s, &fail));
    EXPECT_EQ(fail.value, 403);
    EXPECT_TRUE(EventRecorder::instance().waitFor(kChannel + 1, ZKV_CALLBACK_LOGOUT, 3s));
    close(getSide);
}

}  // namespace
