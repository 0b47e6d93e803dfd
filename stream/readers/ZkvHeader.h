// The main header of a recording file (".zkv"): 80 bytes at offset 0, little-endian, then an
// extension block whose items stand in flag order, each present only when its flag is set.
// Parsing reads only bytes that are there: a short file gives what it holds.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace ZKV {

constexpr size_t kZkvMainHeaderSize = 80;
constexpr uint16_t kZkvMagic = 0x5A4B;  // the bytes "KZ"

// Extension flags (offset 76).
enum ZkvExtension : uint32_t {
    kZkvExtMarker = 0x01,     // no bytes
    kZkvExtWrapPoint = 0x02,  // u32 timestamp wrap point, then 4 zero bytes
    kZkvExtReserved = 0x04,   // 4 bytes; the address-book import reads them as the channel bit set
    kZkvExtText = 0x08,       // u16 n, then n bytes of text
    kZkvExtDuration = 0x10,   // u32 total duration in ms
    kZkvExtChannel = 0x20,    // u8 channel number of the recording
};

struct ZkvMainHeader {
    uint16_t magic = 0;
    uint16_t headerLength = 0;  // 80 plus the extension block
    std::string productTag;     // up to 4 ASCII characters
    uint8_t startDate[16] = {};
    uint8_t creationDate[16] = {};
    uint32_t startTimestamp = 0;
    uint32_t endTimestamp = 0;
    uint32_t frameCount = 0;
    uint8_t deviceAddress[4] = {};
    uint16_t headerVersion = 0;
    uint8_t streamFormat = 0;
    std::string userName;  // up to 16 ASCII characters
    uint32_t extensionFlags = 0;

    // The extension items present (and complete in the bytes given).
    std::optional<uint32_t> wrapPoint;
    std::optional<uint32_t> reserved;  // the channel bit set of the import
    std::optional<std::string> text;
    std::optional<uint32_t> duration;
    std::optional<uint8_t> channel;
};

// The header in `bytes` (the file's first bytes); nullopt when fewer than 80. The magic is not
// checked: readers that need it test `magic`.
std::optional<ZkvMainHeader> parseZkvMainHeader(std::span<const uint8_t> bytes);

// importFileParseZKV:withChanRet: — the channel bit set of the recording at `path`: false when
// the file cannot be opened; true otherwise, with `channels` set only when the header holds the
// item (a shorter file leaves it as it was).
bool readZkvChannelBits(const std::string& path, uint32_t& channels);

}  // namespace ZKV
