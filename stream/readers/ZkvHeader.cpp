/*
 * Decodes the leading bytes of a recording in two stages: fixed fields at set offsets, then a
 * cursor that steps over the optional items. An item cut short ends the walk and the header is
 * returned with what was found so far. The file-based reader feeds a short read through the same
 * parser.
 */
#include "stream/readers/ZkvHeader.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace ZKV {

namespace {

uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t u32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

std::string ascii(const uint8_t* p, size_t n) {
    size_t len = 0;
    while (len < n && p[len] != 0) ++len;
    return std::string(reinterpret_cast<const char*>(p), len);
}

}  // namespace

std::optional<ZkvMainHeader> parseZkvMainHeader(std::span<const uint8_t> bytes) {
    if (bytes.size() < kZkvMainHeaderSize) return std::nullopt;
    const uint8_t* p = bytes.data();
    ZkvMainHeader h;
    h.magic = u16(p);
    h.headerLength = u16(p + 2);
    h.productTag = ascii(p + 4, 4);
    std::memcpy(h.startDate, p + 8, 16);
    std::memcpy(h.creationDate, p + 24, 16);
    h.startTimestamp = u32(p + 40);
    h.endTimestamp = u32(p + 44);
    h.frameCount = u32(p + 48);
    std::memcpy(h.deviceAddress, p + 52, 4);
    h.headerVersion = u16(p + 56);
    h.streamFormat = p[58];
    h.userName = ascii(p + 60, 16);
    h.extensionFlags = u32(p + 76);

    size_t at = kZkvMainHeaderSize;
    // An item's place depends on the sizes of those before it, so the walk cannot go on past an
    // incomplete one. With flags 0x22 the wrap point takes bytes 80-87 and the channel is byte 88.
    auto has = [&](size_t n) { return at + n <= bytes.size(); };
    const uint32_t f = h.extensionFlags;
    if (f & kZkvExtWrapPoint) {
        if (!has(8)) return h;
        h.wrapPoint = u32(p + at);
        at += 8;
    }
    if (f & kZkvExtReserved) {
        if (!has(4)) return h;
        h.reserved = u32(p + at);
        at += 4;
    }
    if (f & kZkvExtText) {
        if (!has(2)) return h;
        const size_t n = u16(p + at);
        // The two length bytes are tested first, as they must be readable before the full size is
        // known.
        if (!has(2 + n)) return h;
        h.text = std::string(reinterpret_cast<const char*>(p + at + 2), n);
        at += 2 + n;
    }
    if (f & kZkvExtDuration) {
        if (!has(4)) return h;
        h.duration = u32(p + at);
        at += 4;
    }
    if ((f & kZkvExtChannel) && has(1)) h.channel = p[at];
    return h;
}

bool readZkvChannelBits(const std::string& path, uint32_t& channels) {
    if (path.empty()) return false;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    // The main header and the two items before the channel bits are all that is read.
    std::vector<uint8_t> head(kZkvMainHeaderSize + 8 + 4);
    // Shrunk to the bytes really read, so the parser does not take the zero filling of a short
    // file for content.
    head.resize(std::fread(head.data(), 1, head.size(), f));
    std::fclose(f);
    if (const auto h = parseZkvMainHeader(head); h && h->reserved) channels = *h->reserved;
    return true;
}

}  // namespace ZKV
