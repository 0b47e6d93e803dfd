// The readers' socket layer on loopback: connecting with a time-out, falling back from an
// IPv6 address to IPv4, descriptors above select()'s limit, closed peers and no SIGPIPE.
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "compat/Clock.h"
#include "readers_test_support.h"
#include "stream/readers/ZKVSocket.h"

namespace {

using readerstest::Listener;

// The tests make real TCP connections to a Listener on loopback. The layer under test opens one
// end, accept() yields the other, and a test then sends, stays silent or closes to see how the
// layer reacts. The connect call returns 1 or 0 and reports the descriptor through its first
// argument, which ZKV_CloseSocket later sets to -1. Time-outs follow the program clock, so one
// test replaces it to let a long wait pass at once.
TEST(SocketLayer, OnlyModeOneConnects) {
    Listener server;
    int sock = 1234;
    EXPECT_EQ(CSocketAPI::setupSocket642(&sock, "127.0.0.1", server.port, 0, 1), 0);
    EXPECT_EQ(sock, 1234) << "another mode leaves the record alone";
    EXPECT_EQ(CSocketAPI::setupSocket642(&sock, "127.0.0.1", server.port, 1, 1), 1);
    EXPECT_GE(sock, 0);
    ZKV_CloseSocket(&sock);
    EXPECT_EQ(sock, -1);
}

TEST(SocketLayer, ClosedPortFailsWithMinusOne) {
    uint16_t port;
    {
        // Takes a port and gives it up at the end of the block, which leaves a number that nothing
        // is expected to listen on.
        Listener gone;
        port = gone.port;
    }
    // A refused numeric address, a refused name and a name that cannot resolve must all look the
    // same to the caller.
    for (const char* host : {"127.0.0.1", "localhost", "no-such-host.invalid"}) {
        int sock = 77;
        EXPECT_EQ(CSocketAPI::setupSocket642(&sock, host, port, 1, 2), 0) << host;
        EXPECT_EQ(sock, -1) << host;
    }
}

// A name whose first address is ::1 and second 127.0.0.1, with only IPv4 listening: the
// IPv6 attempt fails (refused, or no IPv6 at all) and the IPv4 address connects.
TEST(SocketLayer, NameWithIPv6FirstFallsBackToIPv4) {
    Listener server;
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_addr = in6addr_loopback;
    v6.sin6_port = htons(server.port);
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    v4.sin_port = htons(server.port);
    addrinfo second{};
    second.ai_family = AF_INET;
    second.ai_socktype = SOCK_STREAM;
    second.ai_addr = reinterpret_cast<sockaddr*>(&v4);
    second.ai_addrlen = sizeof v4;
    // Copying before the overrides gives both entries the same socket type. The list is linked by
    // hand so that its order does not depend on the resolver; second.ai_next stays null and ends
    // it.
    addrinfo first = second;
    first.ai_family = AF_INET6;
    first.ai_addr = reinterpret_cast<sockaddr*>(&v6);
    first.ai_addrlen = sizeof v6;
    first.ai_next = &second;
    int sock = ZKV_ConnectFirst(&first, 3);
    ASSERT_GE(sock, 0);
    sockaddr_storage peerAddress{};
    socklen_t size = sizeof peerAddress;
    getpeername(sock, reinterpret_cast<sockaddr*>(&peerAddress), &size);
    // The peer's family tells which of the two attempts produced the descriptor.
    EXPECT_EQ(peerAddress.ss_family, AF_INET);
    const int peer = server.accept();
    EXPECT_GE(peer, 0);
    close(peer);
    ZKV_CloseSocket(&sock);

    // By name: whatever order the resolver gives for localhost, the IPv4 listener is reached.
    EXPECT_EQ(CSocketAPI::setupSocket642(&sock, "localhost", server.port, 1, 3), 1);
    close(server.accept());
    ZKV_CloseSocket(&sock);
}

TEST(SocketLayer, DescriptorAboveSelectLimitWorks) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    // Descriptors up to 1100 get filled, and the listener, the socket and the accepted peer still
    // need numbers above that.
    if (limit.rlim_max < 1200) GTEST_SKIP() << "descriptor limit " << limit.rlim_max;
    const rlimit before = limit;
    limit.rlim_cur = limit.rlim_max < 4096 ? limit.rlim_max : 4096;
    setrlimit(RLIMIT_NOFILE, &limit);
    std::vector<int> filler;
    // dup() returns the lowest free number, so the loop closes every gap up to 1100 and later
    // sockets must land higher, beyond the 1024 that select() can usually hold.
    for (int fd = dup(0); fd >= 0 && fd <= 1100; fd = dup(0)) filler.push_back(fd);
    Listener server;
    int sock = -1;
    ASSERT_EQ(CSocketAPI::setupSocket642(&sock, "127.0.0.1", server.port, 1, 2), 1);
    EXPECT_GT(sock, 1100);
    const int peer = server.accept();
    ASSERT_GE(peer, 0);
    ASSERT_EQ(write(peer, "hello", 5), 5);
    char buffer[16] = {};
    // Five bytes into a buffer of 16: the call returns what has arrived and does not wait to fill
    // it.
    EXPECT_EQ(CSocketAPI::RecvWithTimeout(sock, buffer, sizeof buffer, 2), 5);
    EXPECT_EQ(CSocketAPI::SendWithTimeout(sock, "back", 4, 2), 4);
    close(peer);
    EXPECT_EQ(CSocketAPI::RecvWithTimeout(sock, buffer, sizeof buffer, 2), 0) << "peer closed";
    ZKV_CloseSocket(&sock);
    for (int fd : filler) close(fd);
    setrlimit(RLIMIT_NOFILE, &before);
}

TEST(SocketLayer, ReceiveTimesOutOnTheProgramClock) {
    Listener server;
    int sock = -1;
    ASSERT_EQ(CSocketAPI::setupSocket642(&sock, "127.0.0.1", server.port, 1, 2), 1);
    const int peer = server.accept();
    compat::ManualClock clock;
    // Installed after connecting, so only the receive below runs on the manual clock.
    compat::ScopedClock scoped(clock);
    std::atomic<int> got{99};
    std::atomic<bool> done{false};
    std::thread reader([&] {
        char buffer[8];
        got = CSocketAPI::RecvWithTimeout(sock, buffer, sizeof buffer, 10);
        done = true;
    });
    // The wait ends only once the manual clock has passed its deadline.
    while (!done) {
        // One large jump could come before the reader has set its deadline and be lost; small
        // steps repeat until it reports back.
        clock.advance(std::chrono::milliseconds(100));
        std::this_thread::yield();
    }
    reader.join();
    EXPECT_EQ(got, 0) << "a silent peer is a time-out, not an error";
    close(peer);
    ZKV_CloseSocket(&sock);
}

// With SIGPIPE at its default a stray signal would kill the process.
void sendToClosedPeerWithDefaultSigpipe() {
    signal(SIGPIPE, SIG_DFL);
    Listener server;
    int sock = -1;
    if (CSocketAPI::setupSocket642(&sock, "127.0.0.1", server.port, 1, 2) != 1) _exit(3);
    close(server.accept());
    std::vector<char> data(1 << 16, 'x');
    // The first send after the close can still succeed, because the peer's reset comes back later.
    // Fifty sends of 65536 bytes make sure that later ones meet the broken connection.
    for (int i = 0; i < 50; ++i) CSocketAPI::SendWithTimeout(sock, data.data(), int(data.size()), 1);
    _exit(0);
}

TEST(SocketLayer, SendingToAClosedPeerRaisesNoSignal) {
    EXPECT_EXIT(sendToClosedPeerWithDefaultSigpipe(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
