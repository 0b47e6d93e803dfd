/*
 * Opens, queries and releases the UDP sockets of a media line. GroupsockCreateSourceIndep hands
 * back a heap object that holds its descriptor, so each one has to end in GroupsockFree, which
 * closes the socket and deletes the object. getSourcePort works on the bare descriptor and covers
 * the case where port 0 was asked for and the kernel has yet to choose a number. Failures come
 * back as null or 0, not as exceptions.
 */
#include "live/client/groupsock.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "live/client/live_log.h"

namespace live {

CGroupSock* GroupsockCreateSourceIndep(in_addr address, uint16_t port, uint8_t ttl) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        live_log(1, "Failed to create GroupsockCreateSourceIndep socket");
        return nullptr;
    }
    // Shared ports are for multicast groups only: a unicast port bound with SO_REUSEADDR can
    // be bound again by another socket (another session, another program), which then
    // receives this line's datagrams.
    int one = 1;
    // IN_MULTICAST tests a host-order value, hence the ntohl. The option has to be set before
    // bind, because that is where the kernel decides whether the port may be shared.
    if (IN_MULTICAST(ntohl(address.s_addr)) && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) < 0) {
        live_log(1, "setsockopt(SO_REUSEADDR) error: %s", std::strerror(errno));
        close(fd);
        return nullptr;
    }
    if (port != 0) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
            live_log(1, "bind() error (port number: %d): %s", port, std::strerror(errno));
            close(fd);
            return nullptr;
        }
    }
    // No object holds the descriptor yet, so a failed allocation has to close it here.
    auto* sock = new (std::nothrow) CGroupSock;
    if (!sock) {
        close(fd);
        return nullptr;
    }
    sock->socketNum = fd;
    sock->port = port;
    sock->ttl = ttl;
    sock->address = address;
    return sock;
}

void GroupsockFree(CGroupSock* sock) {
    if (!sock) return;
    if (sock->socketNum > 0) {
        live_log(0, " Function GroupsockFree: Close Socket=%d", sock->socketNum);
        close(sock->socketNum);
    }
    delete sock;
}

int getSourcePort(int socketNum, uint16_t& port) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (getsockname(socketNum, reinterpret_cast<sockaddr*>(&a), &len) < 0) {
        live_log(1, "getsockname() error: %s", std::strerror(errno));
        return 0;
    }
    // Port 0 means the socket is still unbound. Binding it to port 0 makes the kernel pick a free
    // port, which the second getsockname reads back.
    if (a.sin_port == 0) {
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        if (bind(socketNum, reinterpret_cast<sockaddr*>(&any), sizeof any) < 0 ||
            getsockname(socketNum, reinterpret_cast<sockaddr*>(&a), &len) < 0) {
            live_log(1, "getsockname() error: %s", std::strerror(errno));
            return 0;
        }
    }
    port = ntohs(a.sin_port);
    return 1;
}

}  // namespace live
