/*
 * Opens TCP connections with a time limit. setupSocket2 sends the literal loopback address to
 * connectLoopback and other hosts to the resolver loop in setupSocket64. Both paths start a
 * non-blocking connect and let finishConnect wait for the outcome and put the old socket flags
 * back. The caller owns the returned descriptor; failed sockets are closed here, and the step that
 * failed is left as a code in last_connect_error.
 */
#include "live/client/live_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "compat/Poll.h"
#include "live/client/live_log.h"

std::atomic<int32_t> last_connect_error{0};

namespace {

// The failure codes of one connect path; the loopback and the general path number them apart.
struct ConnectCodes {
    int nonBlocking, connectNow, selectFailed, timedOut, soError, etimedout, refused, other, neither, restore;
};
constexpr ConnectCodes kLoopback{-3, -4, -5, -6, -7, -8, -9, -10, -11, -12};
// On this path a failed wait and a time-out share the code -24; the loopback path keeps them apart
// as -5 and -6.
constexpr ConnectCodes kGeneral{-22, -23, -24, -24, -25, -26, -27, -28, -29, -30};

// A failure is only logged: the connection works without the option.
void setNoDelay(int fd) {
    int one = 1;
    if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) < 0)
        live_log(1, "ignoring error on setsockopt(TCP_NODELAY): %s", std::strerror(errno));
}

// Waits for a non-blocking connect in progress and restores blocking mode. Answers 0 or the
// failure code (the socket stays open either way).
int finishConnect(int fd, int savedFlags, const ConnectCodes& codes) {
    compat::Nanos deadline = compat::now() + std::chrono::seconds(kLiveConnectTimeoutSeconds);
    struct pollfd p {};
    p.fd = fd;
    p.events = POLLIN | POLLOUT;
    int r = compat::pollUntil(&p, 1, deadline);
    if (r < 0) return codes.selectFailed;
    if (r == 0) return codes.timedOut;
    if (!(p.revents & (POLLIN | POLLOUT | POLLERR | POLLHUP))) return codes.neither;
    int err = 0;
    socklen_t len = sizeof err;
    // A socket also becomes ready when its connect has failed, so readiness alone proves nothing;
    // SO_ERROR holds the real result.
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0) return codes.soError;
    if (err == ETIMEDOUT) return codes.etimedout;
    if (err == ECONNREFUSED) return codes.refused;
    if (err != 0) return codes.other;
    // Reached only on success. After any earlier return the socket is still non-blocking, and the
    // callers close it.
    if (fcntl(fd, F_SETFL, savedFlags) < 0) return codes.restore;
    return 0;
}

int connectLoopback(int port, int nodelay) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (nodelay) setNoDelay(fd);
    // Kept without O_NONBLOCK so that finishConnect can restore exactly these flags.
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        last_connect_error = kLoopback.nonBlocking;
        close(fd);
        return -1;
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 && errno != EINPROGRESS) {
        // Saved first, because logging and close() may change errno before it is compared with
        // ENETUNREACH.
        int err = errno;
        live_log(2, "setupSocket2: connect erro=%d", err);
        close(fd);
        last_connect_error = kLoopback.connectNow;
        return err == ENETUNREACH ? -2 : -1;
    }
    if (int code = finishConnect(fd, flags, kLoopback)) {
        last_connect_error = code;
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int setupSocket64(const char* host, int port, int nodelay) {
    char service[16];
    std::snprintf(service, sizeof service, "%d", port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ALL;
    addrinfo* list = nullptr;
    if (int rc = getaddrinfo(host ? host : "", service, &hints, &list); rc != 0) {
        live_log(2, "setupSocket64: %s", gai_strerror(rc));
        last_connect_error = -21;
        return -1;
    }
    int total = 0;
    for (addrinfo* a = list; a; a = a->ai_next) ++total;
    live_log(0, "setupSocket64: total=%d", total);

    int result = -1, index = 0;
    // Stops at the first address that connects. Each address has its own time limit, so three
    // silent ones can hold the caller for about 30 seconds. A code stored for a failed address
    // stays even if a later one succeeds.
    for (addrinfo* a = list; a && result < 0; a = a->ai_next, ++index) {
        int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            live_log(2, "client: socket: %s", std::strerror(errno));
            continue;
        }
        if (nodelay) setNoDelay(fd);
        int flags = fcntl(fd, F_GETFL, 0);
        if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
            last_connect_error = kGeneral.nonBlocking;
            close(fd);
            continue;
        }
        if (connect(fd, a->ai_addr, a->ai_addrlen) < 0 && errno != EINPROGRESS) {
            live_log(2, "client: connect: %s", std::strerror(errno));
            last_connect_error = kGeneral.connectNow;
            close(fd);
            continue;
        }
        if (int code = finishConnect(fd, flags, kGeneral)) {
            last_connect_error = code;
            close(fd);
            continue;
        }
        live_log(0, "setupSocket64 ok, index=%d", index);
        result = fd;
    }
    // Freed only after the loop, since each ai_addr passed to connect() belongs to this list.
    freeaddrinfo(list);
    return result;
}

int setupSocket2(const char* host, int port, int nodelay) {
    live_log(0, "setupSocket2: Enter, ip_addr=%s, port=%d", host ? host : "", port);
    // A text comparison: "localhost" goes through the resolver.
    if (!host || std::strcmp(host, "127.0.0.1") != 0) {
        // A starting value: it remains if socket() fails for every address, because that step
        // stores no code of its own.
        last_connect_error = -1;
        return setupSocket64(host, port, nodelay);
    }
    return connectLoopback(port, nodelay);
}

int live_setupSocket(const char* host, int port) {
    live_log(0, "live_setupSocket enter");
    return setupSocket2(host, port, 0);
}
