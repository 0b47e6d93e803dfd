// RTP/JPEG (RFC 2435): the JPEG header that the payload leaves out, rebuilt in front of the first
// fragment of each frame.
#include <algorithm>
#include <cstring>

#include "live/client/rtp_payload.h"

namespace live {
namespace {

// RFC 2435 appendix A, in natural order.
constexpr uint8_t kLumaQuantizer[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr uint8_t kChromaQuantizer[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
// The natural index of each zig-zag position: DQT segments hold their tables in zig-zag order.
constexpr uint8_t kZigZag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The standard Huffman tables of JPEG annex K.3: code counts per length, then the symbols.
constexpr uint8_t kLumDcCounts[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
constexpr uint8_t kLumDcSymbols[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// The sixteen counts must add up to the number of symbols, or a decoder loses its place in the
// segment: 37 codes of up to 15 bits and 0x7d = 125 codes of 16 bits make the 162 symbols below.
constexpr uint8_t kLumAcCounts[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
constexpr uint8_t kLumAcSymbols[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
    0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
    0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
constexpr uint8_t kChmDcCounts[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
constexpr uint8_t kChmDcSymbols[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// Here 43 shorter codes and 0x77 = 119 codes of 16 bits make 162 again.
constexpr uint8_t kChmAcCounts[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
constexpr uint8_t kChmAcSymbols[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
    0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1,
    0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36,
    0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
    0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a,
    0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba,
    0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
    0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

// JPEG stores 16-bit values high byte first. The return value is the position after them, so
// writes can be chained.
uint8_t* put16(uint8_t* p, int value) {
    *p++ = static_cast<uint8_t>(value >> 8);
    *p++ = static_cast<uint8_t>(value);
    return p;
}

// Writes one DHT segment and returns its end. The length field counts itself (2), the class and id
// byte (1), the 16 counts and the symbols: 31 for the 12 DC symbols, 181 for the 162 AC symbols.
// The marker's two bytes are not counted.
uint8_t* huffman(uint8_t* p, const uint8_t* counts, const uint8_t* symbols, size_t symbolCount, int tableClass,
                 int tableId) {
    *p++ = 0xFF;
    *p++ = 0xC4;
    p = put16(p, static_cast<int>(3 + 16 + symbolCount));
    *p++ = static_cast<uint8_t>(tableClass << 4 | tableId);
    std::memcpy(p, counts, 16);
    p += 16;
    std::memcpy(p, symbols, symbolCount);
    return p + symbolCount;
}

}  // namespace

// Scales the base tables to quality q: 25 gives a scale of 200, 50 gives 100 and 75 gives 50
// percent. Clamping q to 1..99 keeps the division away from zero. The entries are clamped too,
// since a quantizer must fit a byte and not be 0: luma 16 becomes 32 at q 25, but at q 99 it
// rounds to 0 and is raised to 1, and at q 1 it reaches 800 and is cut to 255.
void MakeJpegTables(int q, uint8_t tables[128]) {
    q = std::clamp(q, 1, 99);
    const int scale = q < 50 ? 5000 / q : 200 - q * 2;
    for (int i = 0; i < 64; ++i) {
        // The output is in zig-zag order, ready to be copied into DQT: entry 2 comes from natural
        // index 8, luma 12.
        const int luma = (kLumaQuantizer[kZigZag[i]] * scale + 50) / 100;
        const int chroma = (kChromaQuantizer[kZigZag[i]] * scale + 50) / 100;
        tables[i] = static_cast<uint8_t>(std::clamp(luma, 1, 255));
        tables[64 + i] = static_cast<uint8_t>(std::clamp(chroma, 1, 255));
    }
}

// Writes everything from SOI to SOS, so that scan data can follow directly, and returns the number
// of bytes. The largest result, with two tables and a restart interval, is 625 bytes; `out` must
// have room for it. `tables` must be readable for 64 bytes, or for 128 when tablesLength is above
// 64, whatever the exact length.
size_t MakeJpegHeader(uint8_t* out, int type, int width, int height, const uint8_t* tables, size_t tablesLength,
                      int restartInterval) {
    uint8_t* p = out;
    *p++ = 0xFF;
    *p++ = 0xD8;  // SOI
    static const uint8_t kApp0[] = {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x01,
                                    0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
    std::memcpy(p, kApp0, sizeof kApp0);
    p += sizeof kApp0;
    // The DRI segment is written only for a stream with restart markers; an interval of 0 means
    // there are none.
    if (restartInterval != 0) {
        *p++ = 0xFF;
        *p++ = 0xDD;
        p = put16(p, 4);
        p = put16(p, restartInterval);
    }
    const bool twoTables = tablesLength > 64;
    *p++ = 0xFF;
    *p++ = 0xDB;  // DQT
    // Each table takes 65 bytes, an id and 64 entries, so the length is 132 for two tables and 67
    // for one.
    p = put16(p, 2 + (twoTables ? 2 : 1) * 65);
    *p++ = 0x00;
    std::memcpy(p, tables, 64);
    p += 64;
    if (twoTables) {
        *p++ = 0x01;
        std::memcpy(p, tables + 64, 64);
        p += 64;
    }
    *p++ = 0xFF;
    *p++ = 0xC0;  // SOF0
    // The length is 2 for itself, 6 for precision, size and component count, and 3 for each of
    // three components. Height comes before width. Odd types sample luma 2x2 against chroma
    // (4:2:0), even types 2x1 (4:2:2).
    p = put16(p, 17);
    *p++ = 8;
    p = put16(p, height);
    p = put16(p, width);
    *p++ = 3;
    *p++ = 1;
    *p++ = (type & 1) ? 0x22 : 0x21;
    *p++ = 0;
    *p++ = 2;
    *p++ = 0x11;
    *p++ = twoTables ? 1 : 0;
    *p++ = 3;
    *p++ = 0x11;
    *p++ = 1;
    // Table class 0 is DC and 1 is AC; id 0 serves luma and 1 chroma. The scan header below
    // selects them by these ids, 0x00 for component 1 and 0x11 for components 2 and 3, so the two
    // places must agree.
    p = huffman(p, kLumDcCounts, kLumDcSymbols, sizeof kLumDcSymbols, 0, 0);
    p = huffman(p, kLumAcCounts, kLumAcSymbols, sizeof kLumAcSymbols, 1, 0);
    p = huffman(p, kChmDcCounts, kChmDcSymbols, sizeof kChmDcSymbols, 0, 1);
    p = huffman(p, kChmAcCounts, kChmAcSymbols, sizeof kChmAcSymbols, 1, 1);
    static const uint8_t kSos[] = {0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02,
                                   0x11, 0x03, 0x11, 0x00, 0x3F, 0x00};
    std::memcpy(p, kSos, sizeof kSos);
    p += sizeof kSos;
    return static_cast<size_t>(p - out);
}

// Strips the RTP/JPEG headers from one fragment and, at offset 0, puts a JPEG header in their
// place. The work is done in place: it overwrites the stripped bytes and up to room.front bytes
// before `payload`, which must be writable. Returns false when the fragment is cut short or the
// header does not fit.
bool JPEGProcessSpecialHeader(uint8_t* payload, size_t length, PayloadRoom room, JpegState& state, PayloadOut& out) {
    out = PayloadOut{};
    if (length < 8) return false;
    const uint32_t offset = static_cast<uint32_t>(payload[1]) << 16 | payload[2] << 8 | payload[3];
    const int type = payload[4];
    const int q = payload[5];
    // Sizes come in units of 8 pixels, so 80 means 640. A byte reaches only 255 * 8 = 2040; a 0 is
    // taken as 2048 and noted in `state`.
    int width = payload[6] * 8;
    int height = payload[7] * 8;
    if (width == 0 || height == 0) state.sawZeroSize = true;
    if (width == 0) width = 2048;
    if (height == 0) height = 2048;
    size_t skip = 8;
    int restartInterval = 0;
    // A 4-byte restart header follows the main one for these types, and its first two bytes are
    // the interval.
    if (type >= 64) {
        if (length < 12) return false;
        restartInterval = payload[8] << 8 | payload[9];
        skip = 12;
    }
    out.begins = out.completes = true;
    // Later fragments continue the scan data, so they only lose their 8 or 12 header bytes.
    if (offset != 0) {
        out.start = payload + skip;
        out.length = length - skip;
        return true;
    }
    uint8_t made[128];
    const uint8_t* tables = made;
    size_t tablesLength = sizeof made;
    // From 128 up, q means that the tables travel in the packet behind a 4-byte header. The first
    // length check covers reading that header, the second the table bytes it announces: with skip
    // 8 and 128 table bytes, the fragment needs at least 140.
    if (q >= 128) {
        if (length < skip + 4) return false;
        const uint8_t* header = payload + skip;
        const size_t tableBytes = static_cast<size_t>(header[2] << 8 | header[3]);
        if (length < skip + 4 + tableBytes) return false;
        skip += 4 + tableBytes;
        if (header[0] != 0 || tableBytes == 0) {
            MakeJpegTables(99, made);
        } else {
            // At most two tables are used; a short one is padded rather than read beyond its end.
            std::memset(made, 0, sizeof made);
            // A length of 64 leads to one table in DQT, anything above it to two.
            tablesLength = std::min(tableBytes, sizeof made);
            std::memcpy(made, header + 4, tablesLength);
        }
    } else {
        MakeJpegTables(q, made);
    }
    uint8_t header[kJpegHeaderRoom];
    const size_t headerLength = MakeJpegHeader(header, type, width, height, tables, tablesLength, restartInterval);
    // The new header must end exactly where the scan data starts. With skip 8, two tables and no
    // restart interval it is 619 bytes long, so 611 bytes are needed in front; a payload of 1000
    // bytes then becomes 992 + 619 = 1611.
    if (room.front + skip < headerLength) return false;
    uint8_t* start = payload + skip - headerLength;
    std::memcpy(start, header, headerLength);
    out.start = start;
    out.length = length - skip + headerLength;
    return true;
}

}  // namespace live
