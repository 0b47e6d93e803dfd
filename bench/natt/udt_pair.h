// The UDT path's fair reference: a plain libudt socket with the tunnel's socket options
// (64,000-byte UDP buffers, rendezvous, no linger), shared by the benchmark's receiving end and
// the sending end it runs in a process of its own (udt_peer), as the tunnel's two ends are.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <udt/udt.h>

namespace udtpair {

inline sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

// A socket bound to `port` of loopback, or UDT::INVALID_SOCK.
inline UDTSOCKET make(int port) {
    constexpr int kUdpBuffer = 64000;  // as the tunnel's UDT sockets
    UDTSOCKET u = UDT::socket(AF_INET, SOCK_STREAM, 0);
    const int buffer = kUdpBuffer;
    const bool rendezvous = true;
    const linger noLinger{0, 0};
    sockaddr_in local = loopback(port);
    UDT::setsockopt(u, 0, UDP_SNDBUF, &buffer, sizeof buffer);
    UDT::setsockopt(u, 0, UDP_RCVBUF, &buffer, sizeof buffer);
    UDT::setsockopt(u, 0, UDT_LINGER, &noLinger, sizeof noLinger);
    UDT::setsockopt(u, 0, UDT_RENDEZVOUS, &rendezvous, sizeof rendezvous);
    if (UDT::bind(u, reinterpret_cast<sockaddr*>(&local), sizeof local) == UDT::ERROR) {
        UDT::close(u);
        return UDT::INVALID_SOCK;
    }
    return u;
}

// Rendezvous with the socket on `peerPort`; false when it did not come.
inline bool connect(UDTSOCKET u, int peerPort) {
    sockaddr_in p = loopback(peerPort);
    return UDT::connect(u, reinterpret_cast<sockaddr*>(&p), sizeof p) != UDT::ERROR;
}

}  // namespace udtpair
