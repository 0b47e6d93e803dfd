// The live tool as a person runs it, against a server whose media are garbage.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <random>
#include <sstream>
#include <thread>

#include "BuildPaths.h"
#include "peer_process.h"
#include "rtsp_responder_peer.h"

using namespace std::chrono_literals;
using peers::RtspResponderPeer;
using peers::RtspStep;

namespace {

std::string ok(const std::string& headers = "") { return "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\n" + headers + "\r\n"; }
const std::string kSession = "Session: 12345678;timeout=60\r\n";
const std::string kSdp = "v=0\r\ns=Live\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:track1\r\n";

// The client's RTP port from its SETUP request; 0 when there is none.
int clientPort(const std::vector<std::string>& requests) {
    for (const std::string& r : requests) {
        const size_t at = r.find("client_port=");
        if (r.rfind("SETUP ", 0) == 0 && at != std::string::npos) return std::atoi(r.c_str() + at + 12);
    }
    return 0;
}

TEST(LiveToolRun, UdpGarbageEndsWithAnErrorAndFewLogLines) {
    RtspResponderPeer server({{"OPTIONS", ok("Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN\r\n")},
                              {"DESCRIBE",
                               "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nContent-Type: application/sdp\r\n"
                               "Content-Length: {body_length}\r\n\r\n{body}",
                               kSdp},
                              {"SETUP", ok(kSession + "Transport: RTP/AVP;unicast;server_port=6970-6971\r\n")},
                              {"PLAY", ok(kSession + "Range: npt=0.000-\r\n")},
                              {"TEARDOWN", ok()}});
    ASSERT_NE(server.port(), 0);
    char dir[] = "/tmp/vm_live_tool_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string out = std::string(dir) + "/out", err = std::string(dir) + "/err";
    const std::string command = std::string(VM_BINARY_DIR) + "/tools/live/live --udp -t 3 rtsp://127.0.0.1:" +
                                std::to_string(server.port()) + "/live/h264 >" + out + " 2>" + err;
    const auto start = std::chrono::steady_clock::now();
    auto status = std::async(std::launch::async, [&] { return peers::runCommand({"/bin/sh", "-c", command}, false); });

    ASSERT_TRUE(server.waitForReceived(4, 10s));
    const int port = clientPort(server.received());
    ASSERT_GT(port, 0);
    // Random datagrams, 500 a second, until the tool has ended (10 s at most).
    int sender = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::mt19937 random(25);
    std::vector<uint8_t> datagram;
    for (int i = 0; i < 5000 && status.wait_for(2ms) != std::future_status::ready; ++i) {
        datagram.resize(12 + random() % 1400);
        for (uint8_t& b : datagram) b = static_cast<uint8_t>(random());
        sendto(sender, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    close(sender);
    EXPECT_EQ(status.get(), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 9s);

    std::ifstream errors(err), records(out);
    std::vector<std::string> lines;
    for (std::string line; std::getline(errors, line);) lines.push_back(line);
    std::stringstream recordText;
    recordText << records.rdbuf();
    // No frame was made of the garbage, the log stayed on standard error and short.
    EXPECT_EQ(recordText.str().find("CH1 video"), std::string::npos) << recordText.str();
    EXPECT_NE(recordText.str().find("0 video frames"), std::string::npos) << recordText.str();
    EXPECT_EQ(recordText.str().find("livec["), std::string::npos);
    EXPECT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "live: no frames received");
    EXPECT_LE(lines.size(), 20u) << [&] {
        std::string all;
        for (const std::string& l : lines) all += l + "\n";
        return all;
    }();
    std::remove(out.c_str());
    std::remove(err.c_str());
    rmdir(dir);
}

}  // namespace
