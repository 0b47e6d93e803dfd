// TCP helpers of the legacy stream library: time-outs on the program clock, no SIGPIPE.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "compat/Log.h"
#include "compat/Poll.h"
#include "stream/legacy/StreamRuntime.h"

namespace {

// Counted from the moment of the call, so a loop that calls it on each pass grants the full time
// again.
compat::Nanos deadlineIn(int seconds) { return compat::now() + std::chrono::seconds(seconds < 0 ? 0 : seconds); }

// A socket that is never descriptor 0, since the session's slots use 0 for "none" (a process
// started with its standard input closed would otherwise hand out 0).
int makeSocket(int type) {
    int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd == 0) {
        // Takes the lowest free descriptor from 3 up, which also keeps clear of the standard
        // streams. If that fails, the result is -1, as for a failed socket call.
        const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        close(fd);
        fd = moved;
    }
    return fd;
}

}  // namespace

int ResolveHost(const char* host, int port, sockaddr_in* address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (!host || getaddrinfo(host, nullptr, &hints, &list) != 0 || !list) return 0;
    std::memcpy(address, list->ai_addr, sizeof *address);
    // The lookup was given no service, so the port has to be filled in here.
    address->sin_port = htons(static_cast<uint16_t>(port));
    freeaddrinfo(list);
    return 1;
}

// Zeroing the slot makes a second call harmless and lets TcpConnect make a new socket in it.
void CloseSocketSlot(int* slot) {
    if (slot && *slot > 0) close(*slot);
    if (slot) *slot = 0;
}

int TcpConnect(int* slot, const char* host, int port, int kind, int timeoutSec, bool skipResolve) {
    if (!slot || !host || !*host) return 0;
    if (kind == 2) {
        if (*slot <= 0) *slot = makeSocket(SOCK_DGRAM);
        if (*slot < 0) *slot = 0;
        return *slot > 0 ? 1 : 0;
    }
    if (kind != 1) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (skipResolve || IsDottedNumber(host) == 2) {
        if (inet_pton(AF_INET, host, &address.sin_addr) != 1) return 0;
    } else if (!ResolveHost(host, port, &address)) {
        vm_log_warning("legacy stream: cannot resolve %s", host);
        return 0;
    }
    if (*slot <= 0) {
        const int fd = makeSocket(SOCK_STREAM);
        if (fd < 0) return 0;
        *slot = fd;
    }
    // Non-blocking before connect, so that the call returns at once and the time-out below decides
    // how long to wait.
    fcntl(*slot, F_SETFL, fcntl(*slot, F_GETFL, 0) | O_NONBLOCK);
    if (connect(*slot, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return 1;
    int error = errno;
    if (error == EINPROGRESS) {
        const int ready = compat::waitFd(*slot, POLLOUT, deadlineIn(timeoutSec));
        socklen_t size = sizeof error;
        // Writable only means that the attempt has ended; SO_ERROR tells how. It also replaces
        // EINPROGRESS in `error` with the real cause, such as ECONNREFUSED, for the log line.
        if (ready > 0 && getsockopt(*slot, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) return 1;
        if (ready == 0) error = ETIMEDOUT;
    }
    vm_log("legacy stream: connect to %s:%d failed: %s", host, port, std::strerror(error));
    CloseSocketSlot(slot);
    return 0;
}

int SendAll(int socket, const void* data, int length, int timeoutSec) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    int sent = 0;
    while (sent < length) {
        const int ready = compat::waitFd(socket, POLLOUT, deadlineIn(timeoutSec));
        if (ready <= 0 || (ready & (POLLERR | POLLNVAL))) return 0;
        // May take only part of the data: if 600 of 1000 bytes go out, the next pass sends the
        // remaining 400 from offset 600. A failure after that still returns 0, although the peer
        // may have received the first part.
        const ssize_t n = send(socket, bytes + sent, static_cast<size_t>(length - sent), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return 0;
        }
        sent += static_cast<int>(n);
    }
    return sent;
}

int RecvSome(int socket, void* buffer, int size, int timeoutSec) {
    if (size <= 0) return 0;
    for (;;) {
        const int ready = compat::waitFd(socket, POLLIN, deadlineIn(timeoutSec));
        // Hang-up and error states go on to recv, so bytes that arrived before the peer closed are
        // still delivered.
        if (ready <= 0 || (ready & POLLNVAL)) return 0;
        const ssize_t n = recv(socket, buffer, static_cast<size_t>(size), 0);
        // Readiness can prove false on a non-blocking socket, so these two errors mean waiting
        // again, not failure.
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return n > 0 ? static_cast<int>(n) : 0;
    }
}
