/*
 * Talks to the kernel over a netlink socket and takes its answers apart. After open, request sends
 * one message and gathers the datagrams that carry its sequence number, while receiveNow picks up
 * whatever has already arrived, as on a socket joined to groups. Both hand back raw datagrams:
 * forEachMessage walks the messages in one, and forEachAttribute walks the attributes in a stretch
 * of bytes. Messages and attributes point into the caller's buffer, so that buffer must outlive
 * them.
 */
#include "kit/Netlink.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "compat/Log.h"
#include "compat/Poll.h"

namespace kit::netlink {

namespace {
constexpr size_t kReceiveBuffer = 64 * 1024;
// Rounds up to the 4-byte boundary on which the next record starts: 5 gives 8, and 8 stays 8.
constexpr size_t align4(size_t n) { return (n + 3) & ~size_t(3); }
}  // namespace

bool forEachMessage(const uint8_t* data, size_t size, const std::function<bool(const Message&)>& visit) {
    size_t offset = 0;
    while (size - offset >= sizeof(nlmsghdr)) {
        nlmsghdr header;
        // Copied out because a byte pointer carries no promise of the header's alignment.
        std::memcpy(&header, data + offset, sizeof header);
        // The length counts the header itself, so a smaller one is malformed; a zero would also
        // keep the walk at the same offset for ever.
        if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > size - offset) return false;
        Message message;
        message.type = header.nlmsg_type;
        message.flags = header.nlmsg_flags;
        message.sequence = header.nlmsg_seq;
        message.payload = data + offset + sizeof(nlmsghdr);
        message.length = header.nlmsg_len - sizeof(nlmsghdr);
        if (!visit(message)) return true;
        offset += align4(header.nlmsg_len);
        // Leaving here also keeps size - offset from wrapping round: a 21-byte message alone in 21
        // bytes moves offset to 24.
        if (offset > size) return true;  // the last message's padding may be missing
    }
    // Leftover bytes too few for a header make the answer false.
    return offset == size;
}

std::optional<uint8_t> Attribute::u8() const {
    if (length < 1) return std::nullopt;
    return data[0];
}

// Reads the first two bytes in host order and ignores the rest; a value sent in network order is
// still the caller's to convert.
std::optional<uint16_t> Attribute::u16() const {
    if (length < 2) return std::nullopt;
    uint16_t v;
    std::memcpy(&v, data, 2);
    return v;
}

std::optional<uint32_t> Attribute::u32() const {
    if (length < 4) return std::nullopt;
    uint32_t v;
    std::memcpy(&v, data, 4);
    return v;
}

std::string Attribute::text() const {
    const auto* end = static_cast<const uint8_t*>(std::memchr(data, 0, length));
    return std::string(reinterpret_cast<const char*>(data), end ? size_t(end - data) : length);
}

size_t forEachAttribute(const uint8_t* data, size_t size, const std::function<void(const Attribute&)>& visit) {
    size_t offset = 0, count = 0;
    while (size - offset >= 4) {
        uint16_t length, type;
        std::memcpy(&length, data + offset, 2);
        std::memcpy(&type, data + offset + 2, 2);
        // The length includes the 4-byte attribute header, so 8 means four bytes of data. Below 4
        // the subtraction for the data length would wrap.
        if (length < 4 || length > size - offset) break;
        Attribute attribute;
        attribute.type = uint16_t(type & NLA_TYPE_MASK);
        attribute.data = data + offset + 4;
        attribute.length = length - 4u;
        visit(attribute);
        ++count;
        offset += align4(length);
        if (offset > size) break;
    }
    return count;
}

std::string addressText(int family, const uint8_t* data, size_t length) {
    char text[INET6_ADDRSTRLEN] = {};
    // The length must match the family exactly, since inet_ntop is not told how many bytes it may
    // read.
    if (family == AF_INET && length == 4) return inet_ntop(AF_INET, data, text, sizeof text) ? text : "";
    if (family == AF_INET6 && length == 16) return inet_ntop(AF_INET6, data, text, sizeof text) ? text : "";
    return {};
}

std::string hardwareAddressText(const uint8_t* data, size_t length) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        if (i) text += ':';
        // High half first, with leading zeros kept: the bytes 0x0A 0x1F become "0a:1f".
        text += kHex[data[i] >> 4];
        text += kHex[data[i] & 0x0F];
    }
    return text;
}

Socket::~Socket() {
    if (fd_ >= 0) ::close(fd_);
}

bool Socket::open(int protocol, uint32_t groups) {
    fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, protocol);
    if (fd_ < 0) {
        vm_log_warning("???netlink socket (protocol %d): %s", protocol, std::strerror(errno));
        return false;
    }
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = groups;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        vm_log_warning("???netlink bind (protocol %d): %s", protocol, std::strerror(errno));
        ::close(fd_);
        // Back to -1 so that isOpen answers false and the destructor does not close the descriptor
        // a second time.
        fd_ = -1;
        return false;
    }
    if (groups) {
        // The result is not checked: if the kernel refuses the size, the socket still works with
        // its default buffer.
        const int size = 1 << 20;  // room for a burst of changes
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    return true;
}

bool Socket::request(uint16_t type, uint16_t flags, const void* payload, size_t length,
                     std::vector<std::vector<uint8_t>>& replies, compat::Nanos deadline) {
    replies.clear();
    if (fd_ < 0) return false;
    // A fresh number for each request is what tells its replies from those of earlier ones.
    const uint32_t sequence = ++sequence_;
    // The buffer is padded to 4 bytes but only nlmsg_len bytes are sent: a 5-byte payload makes a
    // 24-byte buffer and a 21-byte message.
    std::vector<uint8_t> message(align4(sizeof(nlmsghdr) + length), 0);
    nlmsghdr header{};
    header.nlmsg_len = uint32_t(sizeof(nlmsghdr) + length);
    header.nlmsg_type = type;
    header.nlmsg_flags = uint16_t(flags | NLM_F_REQUEST);
    header.nlmsg_seq = sequence;
    std::memcpy(message.data(), &header, sizeof header);
    if (length) std::memcpy(message.data() + sizeof header, payload, length);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t sent;
    do {
        sent = ::sendto(fd_, message.data(), header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) return false;

    // NLM_F_DUMP is two bits, so both must be set; a plain non-zero test would take either one for
    // a dump.
    const bool dump = (flags & NLM_F_DUMP) == NLM_F_DUMP;
    std::vector<uint8_t> buffer(kReceiveBuffer);
    for (;;) {
        const int ready = compat::waitFd(fd_, POLLIN, deadline);
        if (ready <= 0) return false;
        // MSG_TRUNC makes recv return the datagram's real length even when it did not fit, which
        // the size check below relies on. MSG_DONTWAIT keeps the waiting in waitFd, where the
        // deadline applies.
        const ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), MSG_TRUNC | MSG_DONTWAIT);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return false;
        }
        if (size_t(got) > buffer.size()) return false;  // truncated datagram
        bool finished = false, failed = false, ours = false;
        forEachMessage(buffer.data(), size_t(got), [&](const Message& m) {
            // Answers to an earlier request that was given up on may still be queued; they are
            // passed over.
            if (m.sequence != sequence) return true;
            ours = true;
            if (m.type == NLMSG_DONE) {
                finished = true;
                return false;
            }
            if (m.type == NLMSG_ERROR) {
                // A message too short to hold a code counts as a failure. A code of 0 is an
                // acknowledgement and ends the request with success.
                int32_t code = -EIO;
                if (m.length >= 4) std::memcpy(&code, m.payload, 4);
                failed = code != 0;
                finished = true;
                return false;
            }
            // A reply outside a multipart series is complete by itself; a multipart one goes on
            // until NLMSG_DONE.
            if (!dump && !(m.flags & NLM_F_MULTI)) finished = true;
            return true;
        });
        // Kept before the failure check, so replies may hold datagrams even when the answer is
        // false.
        if (ours) replies.emplace_back(buffer.begin(), buffer.begin() + got);
        if (failed) return false;
        if (finished) return true;
    }
}

std::vector<uint8_t> Socket::receiveNow(bool& overrun) {
    overrun = false;
    if (fd_ < 0) return {};
    std::vector<uint8_t> buffer(kReceiveBuffer);
    for (;;) {
        const ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), MSG_TRUNC | MSG_DONTWAIT);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // ENOBUFS is how the kernel reports messages lost to a full receive buffer. Other
            // errors, nothing being ready among them, leave overrun false.
            overrun = errno == ENOBUFS;
            return {};
        }
        if (size_t(got) > buffer.size()) {
            overrun = true;  // a truncated message: re-read the state whole
            return {};
        }
        buffer.resize(size_t(got));
        return buffer;
    }
}

}  // namespace kit::netlink
