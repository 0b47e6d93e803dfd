// The UDP socket of a media line's RTP or RTCP port.
#pragma once

#include <netinet/in.h>

#include <cstdint>

namespace live {

struct CGroupSock {
    int socketNum = -1;
    uint16_t port = 0;         // as asked for; 0 = any
    uint8_t ttl = 255;
    in_addr address{};         // the media line's connection address
    uint16_t sourcePort = 0;   // once known
};

// A UDP socket with SO_REUSEADDR, bound to `port` on any local address when the port is not 0.
// Null on failure (logged).
CGroupSock* GroupsockCreateSourceIndep(in_addr address, uint16_t port, uint8_t ttl);
// Closes the socket and frees the object; null is ignored.
void GroupsockFree(CGroupSock* sock);
// The port the socket is bound to (a socket bound to port 0 is first bound to any port).
// Returns 1, or 0 on failure (logged).
int getSourcePort(int socketNum, uint16_t& port);

}  // namespace live
