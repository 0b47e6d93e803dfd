// Netlink plumbing shared by the network facts (Reachability, WiFiInfo): a request/dump socket
// and bounds-checked walks over the kernel's messages and attributes. Replies are parsed as
// outside bytes: a length that runs past the buffer ends the walk instead of being trusted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compat/Clock.h"

namespace kit::netlink {

struct Message {
    uint16_t type = 0;
    uint16_t flags = 0;
    uint32_t sequence = 0;
    const uint8_t* payload = nullptr;  // after the 16-byte header
    size_t length = 0;
};

// Calls `visit` for each whole message in `data`; answers false when the buffer ends in a
// malformed header (the messages before it were visited). `visit` answers false to stop.
bool forEachMessage(const uint8_t* data, size_t size, const std::function<bool(const Message&)>& visit);

struct Attribute {
    uint16_t type = 0;  // without the nested and byte-order bits
    const uint8_t* data = nullptr;
    size_t length = 0;

    std::optional<uint8_t> u8() const;
    std::optional<uint16_t> u16() const;
    std::optional<uint32_t> u32() const;
    // The bytes up to the first NUL (or all of them).
    std::string text() const;
};

// Calls `visit` for each attribute in `data` (4-byte aligned records); a malformed one ends
// the walk. Answers the number visited.
size_t forEachAttribute(const uint8_t* data, size_t size, const std::function<void(const Attribute&)>& visit);

// Text form of an address attribute: IPv4/IPv6 by family, hardware addresses as
// "aa:bb:cc:dd:ee:ff". Empty when the length does not fit the family.
std::string addressText(int family, const uint8_t* data, size_t length);
std::string hardwareAddressText(const uint8_t* data, size_t length);

// A netlink socket of one protocol, optionally joined to multicast groups.
class Socket {
public:
    Socket() = default;
    ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Answers false (with a log line) when the socket cannot be made.
    bool open(int protocol, uint32_t groups = 0);
    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Sends one request (header built here) and collects every reply message of its sequence
    // up to NLMSG_DONE, or the single reply of a non-dump request, into `replies` (one buffer
    // per datagram). Answers false on a send/receive error, an error reply or `deadline`.
    bool request(uint16_t type, uint16_t flags, const void* payload, size_t length,
                 std::vector<std::vector<uint8_t>>& replies, compat::Nanos deadline);

    // Reads one datagram without waiting; empty when none is ready. `overrun` is set when
    // the kernel dropped messages (the receiver must then re-read the state whole).
    std::vector<uint8_t> receiveNow(bool& overrun);

private:
    int fd_ = -1;
    uint32_t sequence_ = 0;
};

}  // namespace kit::netlink
