/*
 * Opens, uses and closes the readers' TCP sockets with time limits, and holds small helpers for
 * logging, byte order, text and dates. Setting up a connection goes straight to the loopback
 * address or through name resolution, and either way ends in one routine that connects without
 * blocking and then restores the descriptor's flags. Sending and receiving wait for readiness
 * before each system call. A descriptor of -1 means closed throughout.
 */
#include "stream/readers/ZKVSocket.h"

#include <algorithm>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "compat/Base64.h"
#include "compat/Log.h"
#include "compat/Poll.h"
#include "compat/helpers.h"

namespace {

// A negative timeout counts as 0, giving a deadline of now.
compat::Nanos deadlineIn(int seconds) { return compat::now() + std::chrono::seconds(seconds < 0 ? 0 : seconds); }

// Starts a non-blocking connection and waits for it; answers the connected descriptor
// (blocking again) or -1.
int connectOne(int family, const sockaddr* address, socklen_t length, int timeoutSec, bool local) {
    const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (!local) perror("client: socket");
        return -1;
    }
    // The original flags are kept so that the success path can put them back.
    const int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    // EINPROGRESS is the normal answer of a non-blocking connect; other errors are final.
    if (connect(fd, address, length) != 0 && errno != EINPROGRESS) {
        if (!local) perror("client: connect");
        if (local) ZKV_Log("#%d setupSocket642, error=%d. \n", __LINE__, errno);
        close(fd);
        return -1;
    }
    const int ready = compat::waitFd(fd, POLLOUT | POLLIN, deadlineIn(timeoutSec));
    if (ready <= 0) {
        if (local) ZKV_Log("#%d setupSocket642, select ret=%d. \n", __LINE__, ready);
        close(fd);
        return -1;
    }
    // Readiness does not mean connected: a refused connection wakes the wait too. SO_ERROR tells
    // the real outcome.
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
        if (local) ZKV_Log("#%d setupSocket642, error=%d. \n", __LINE__, error);
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, flags);
    return fd;
}

}  // namespace

// With a mode other than 1, *sock is left untouched. Otherwise it receives the new descriptor or
// -1, and an old descriptor in it is overwritten without being closed, so close that first.
int CSocketAPI::setupSocket642(int* sock, const char* host, uint16_t port, int mode, int timeoutSec) {
    if (mode != 1) return 0;
    if (!host) {
        *sock = -1;
        return 0;
    }
    // Just this literal text takes the short way without the resolver; a name such as "localhost"
    // goes through getaddrinfo.
    if (std::strcmp(host, "127.0.0.1") == 0) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        *sock = connectOne(AF_INET, reinterpret_cast<sockaddr*>(&address), sizeof address, timeoutSec, true);
        return *sock >= 0 ? 1 : 0;
    }
    addrinfo hints{};
    // Both IPv4 and IPv6 addresses may come back, and they are tried in the resolver's order.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ALL | AI_V4MAPPED;
    addrinfo* list = nullptr;
    char service[8];
    std::snprintf(service, sizeof service, "%u", unsigned(port));
    if (getaddrinfo(host, service, &hints, &list) != 0) {
        *sock = -1;
        return 0;
    }
    *sock = ZKV_ConnectFirst(list, timeoutSec);
    freeaddrinfo(list);
    return *sock >= 0 ? 1 : 0;
}

// The timeout applies to each address in turn, so three unresponsive addresses at 5 seconds can
// take 15. An empty list gives -1, and the list remains the caller's to free.
int ZKV_ConnectFirst(const addrinfo* list, int timeoutSec) {
    int sock = -1;
    for (const addrinfo* a = list; a && sock < 0; a = a->ai_next)
        sock = connectOne(a->ai_family, a->ai_addr, a->ai_addrlen, timeoutSec, false);
    return sock;
}

// Answers the bytes sent, which is less than length after a timeout or error, so callers must
// compare the two. The deadline is fixed once before the loop, so partial sends do not restart it.
int CSocketAPI::SendWithTimeout(int sock, const void* data, int length, int timeoutSec) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    int sent = 0;
    const compat::Nanos deadline = deadlineIn(timeoutSec);
    while (sent < length) {
        const int ready = compat::waitFd(sock, POLLOUT, deadline);
        if (ready == 0) {
            ZKV_Log("CSocketAPI line %d sock select failed! errno=%d\n", 321, errno);
            break;
        }
        if (ready < 0 || (ready & (POLLERR | POLLNVAL))) {
            ZKV_Log("CSocketAPI line %d sock select failed! errno=%d\n", 316, errno);
            break;
        }
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE,
        // which by default ends the process.
        const ssize_t n = send(sock, bytes + sent, size_t(length - sent), MSG_NOSIGNAL);
        if (n < 0) {
            // Temporary conditions go back to the wait, which still observes the same deadline.
            if (errno == EINPROGRESS || errno == EINTR || errno == EAGAIN) continue;
            ZKV_Log("CSocketAPI line %d sock send failed! errno=%d\n", 332, errno);
            break;
        }
        sent += int(n);
    }
    return sent;
}

int CSocketAPI::RecvWithTimeout(int sock, void* buffer, int size, int timeoutSec) {
    return RecvWithTimeout(sock, buffer, size, timeoutSec, compat::Nanos::max());
}

// Does a single recv, so fewer than size bytes may arrive. 0 covers a timeout, an orderly close, a
// hard error and bad arguments alike; -1 means the read was interrupted or had no data yet and may
// be repeated.
int CSocketAPI::RecvWithTimeout(int sock, void* buffer, int size, int timeoutSec, compat::Nanos deadline) {
    if (sock < 0 || size <= 0) return 0;
    // The earlier limit wins: a 10-second timeout with a deadline 3 seconds away waits 3 seconds.
    const int ready = compat::waitFd(sock, POLLIN, std::min(deadlineIn(timeoutSec), deadline));
    if (ready <= 0) return 0;
    const ssize_t n = recv(sock, buffer, size_t(size), 0);
    if (n < 0) return (errno == EINTR || errno == EAGAIN) ? -1 : 0;
    return int(n);
}

// Storing -1 makes a second call do nothing; otherwise it could close an unrelated file that had
// been given the same number.
void ZKV_CloseSocket(int* sock) {
    if (*sock >= 0) close(*sock);
    *sock = -1;
}

// Gives 0 for a null or overlong format, and 1 even when debug logging is off and nothing is
// written. Lines are cut to 3,071 characters.
int ZKV_Log(const char* format, ...) {
    if (!format || std::strlen(format) > 3072) return 0;
    if (!compat::logEnabled(compat::LogLevel::debug)) return 1;
    char line[3072];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // The finished text goes in as an argument, so percent signs in it are not read as format
    // directives.
    vm_log("%s", line);
    return 1;
}

int ZKV_NoLog(const char*, ...) { return 1; }

std::string ZKV_Base64Encode(const std::string& text) { return compat::base64Encode(text); }

// Lowest byte first: 0x11223344 is stored as 44 33 22 11.
int ZKV_PutLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
    return 1;
}

int ZKV_PutLE16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    return 1;
}

// Each shifted byte is widened to unsigned first; as a plain int, a top byte of 0x80 or more would
// shift into the sign bit.
uint32_t ZKV_GetBE32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

uint16_t ZKV_GetBE16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

// Changes ASCII letters only and handles exactly count bytes, without stopping at a NUL.
int ZKV_ToUpper(char* buffer, int count) {
    for (int i = 0; i < count; ++i)
        if (buffer[i] >= 'a' && buffer[i] <= 'z') buffer[i] = char(buffer[i] - 'a' + 'A');
    return 1;
}

// Checks each field's range alone, with inclusive limits: hour 24 and second 60 pass, and the day
// is not compared with the month's length.
int ZKV_CheckSystemTime(const SYSTEMTIMERec* t) {
    return t->wYear >= 1970 && t->wYear <= 2500 && t->wMonth >= 1 && t->wMonth <= 12 && t->wDay >= 1 &&
                   t->wDay <= 31 && t->wHour >= 0 && t->wHour <= 24 && t->wMinute >= 0 && t->wMinute <= 60 &&
                   t->wSecond >= 0 && t->wSecond <= 60
               ? 1
               : 0;
}

int16_t ZKV_ULawToPCM16(uint8_t byte) { return ulaw_to_linear(byte); }
