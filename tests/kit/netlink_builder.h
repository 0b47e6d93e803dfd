// Builds netlink messages byte by byte, for tests of the parsers of the kernel's replies.
#pragma once

#include <linux/genetlink.h>
#include <linux/netlink.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace testnl {

// Zero-fills up to the next multiple of 4, the alignment netlink uses: 5 bytes become 8, and 8
// stay 8.
inline void pad4(std::vector<uint8_t>& b) {
    while (b.size() % 4) b.push_back(0);
}

// Attributes, nested when added as a block.
class Attributes {
public:
    // Appends a 4-byte header (length, then type, in host byte order), the value and its padding.
    // The length leaves out the padding: a u8 records 5 but takes up 8 bytes. The value may be at
    // most 65531 bytes, or the 16-bit length wraps, and it must not lie in this object's own
    // bytes, which the resize can move.
    Attributes& raw(uint16_t type, const void* data, size_t length) {
        const uint16_t total = uint16_t(4 + length);
        const size_t at = bytes.size();
        bytes.resize(at + 4);
        std::memcpy(bytes.data() + at, &total, 2);
        std::memcpy(bytes.data() + at + 2, &type, 2);
        const auto* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + length);
        pad4(bytes);
        return *this;
    }
    Attributes& u8(uint16_t type, uint8_t v) { return raw(type, &v, 1); }
    Attributes& u16(uint16_t type, uint16_t v) { return raw(type, &v, 2); }
    Attributes& u32(uint16_t type, uint32_t v) { return raw(type, &v, 4); }
    // The terminating NUL is sent and counted: "ab" gives a length of 4 + 3 = 7.
    Attributes& text(uint16_t type, const std::string& s) { return raw(type, s.c_str(), s.size() + 1); }
    Attributes& bytesOf(uint16_t type, const std::vector<uint8_t>& v) { return raw(type, v.data(), v.size()); }
    // Copies inner as it stands now; attributes added to it later are not seen here.
    Attributes& nested(uint16_t type, const Attributes& inner) {
        return raw(uint16_t(type | NLA_F_NESTED), inner.bytes.data(), inner.bytes.size());
    }
    std::vector<uint8_t> bytes;
};

// One message: header, a fixed family header, then attributes.
inline std::vector<uint8_t> message(uint16_t type, const void* familyHeader, size_t headerLength,
                                    const Attributes& attributes, uint16_t flags = NLM_F_MULTI) {
    std::vector<uint8_t> payload(static_cast<const uint8_t*>(familyHeader),
                                 static_cast<const uint8_t*>(familyHeader) + headerLength);
    // Attributes have to start on a 4-byte boundary whatever the size of the family header.
    pad4(payload);
    payload.insert(payload.end(), attributes.bytes.begin(), attributes.bytes.end());
    nlmsghdr header{};
    // The total includes this header: 16 + 4 for a generic header + 8 for one u8 makes 28.
    // Sequence number and port stay zero.
    header.nlmsg_len = uint32_t(sizeof header + payload.size());
    header.nlmsg_type = type;
    header.nlmsg_flags = flags;
    std::vector<uint8_t> out(sizeof header);
    std::memcpy(out.data(), &header, sizeof header);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

inline std::vector<uint8_t> generic(uint16_t family, uint8_t command, const Attributes& attributes) {
    genlmsghdr header{};
    header.cmd = command;
    header.version = 1;
    return message(family, &header, sizeof header, attributes);
}

// Lays messages end to end, as several arrive in one read. Those from message() have padded
// lengths, so the next one starts aligned.
inline std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace testnl
