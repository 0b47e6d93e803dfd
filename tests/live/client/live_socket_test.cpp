#include "live/client/live_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "compat/Clock.h"
#include "live/client/groupsock.h"

#include <atomic>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A listening socket on a free loopback port; closed with the object.
struct Listener {
    int fd = -1;
    int port = 0;
    explicit Listener(int backlog = 8) {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd, backlog);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Listener() { close(fd); }
};

int closedPort() {
    Listener l;
    return l.port;  // closed again when l goes
}

TEST(ConnectHelpers, FailuresGiveTheirCodes) {
    int port = closedPort();
    struct Case {
        const char* host;
        int result;
        int code;
    } cases[] = {
        {"127.0.0.1", -1, -9},          // loopback path, refused
        {"localhost", -1, -27},         // general path, refused
        {"no-such-host.invalid", -1, -21},
    };
    for (const auto& c : cases) {
        last_connect_error = 0;
        EXPECT_EQ(setupSocket2(c.host, port, 0), c.result) << c.host;
        EXPECT_EQ(last_connect_error.load(), c.code) << c.host;
    }
}

TEST(ConnectHelpers, ConnectedSocketIsBlockingAndKeepsTheLastCode) {
    Listener l;
    for (const char* host : {"127.0.0.1", "localhost"}) {
        last_connect_error = -9;
        int fd = setupSocket2(host, l.port, 1);
        ASSERT_GE(fd, 0) << host;
        EXPECT_FALSE(fcntl(fd, F_GETFL, 0) & O_NONBLOCK) << host;
        EXPECT_EQ(last_connect_error.load(), std::string(host) == "127.0.0.1" ? -9 : -1) << host;
        int peer = accept(l.fd, nullptr, nullptr);
        ASSERT_GE(peer, 0);
        ASSERT_EQ(write(fd, "x", 1), 1);
        char c = 0;
        ASSERT_EQ(read(peer, &c, 1), 1);
        EXPECT_EQ(c, 'x');
        close(peer);
        close(fd);
    }
    EXPECT_GE(live_setupSocket("127.0.0.1", l.port), 0);
}

// A listener whose queue is full drops further handshakes, so a connect to it hangs: the
// helper gives up at its limit on the program clock.
TEST(ConnectHelpers, HangingConnectTimesOutAtTenSeconds) {
    Listener l(0);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(l.port));
        connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers.push_back(s);
    }
    std::this_thread::sleep_for(50ms);

    compat::ManualClock clock;
    compat::ScopedClock scoped(clock);
    std::atomic<int> result{1234};
    std::thread connecting([&] { result = setupSocket2("127.0.0.1", l.port, 0); });
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(result, 1234) << "still waiting before the limit";
    clock.advance(std::chrono::seconds(kLiveConnectTimeoutSeconds) + 1ms);
    connecting.join();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(last_connect_error.load(), -6);
    for (int s : fillers) close(s);
}

}  // namespace

// A unicast RTP or RTCP port belongs to one line: a second socket (another session, another
// program) cannot bind it and take the line's datagrams. Multicast groups may be shared.
TEST(DatagramPorts, AUnicastPortCannotBeBoundTwiceAMulticastOneCan) {
    struct Case {
        const char* address;
        bool shared;
    };
    for (const Case& c : {Case{"127.0.0.1", false}, Case{"0.0.0.0", false}, Case{"239.1.2.3", true}}) {
        SCOPED_TRACE(c.address);
        in_addr address{};
        ASSERT_EQ(inet_pton(AF_INET, c.address, &address), 1);
        live::CGroupSock* first = live::GroupsockCreateSourceIndep(address, 0, 255);
        ASSERT_NE(first, nullptr);
        uint16_t port = 0;
        ASSERT_TRUE(live::getSourcePort(first->socketNum, port));
        live::CGroupSock* second = live::GroupsockCreateSourceIndep(address, port, 255);
        EXPECT_EQ(second != nullptr, c.shared);
        live::GroupsockFree(second);
        live::GroupsockFree(first);
    }
}
