// Facts read from a frame without decoding it. Every read stays within the given bytes; what
// is cut short is "not found".
#include "decode/H264Bitstream.h"
#include "decode/H265Parser.h"
#include "decode/playback_codecs.h"

namespace {

int be16(const uint8_t* p) { return (p[0] << 8) | p[1]; }

// A baseline frame header (FF C0) at or after `from` whose size fields lie within the data:
// its offset, else -1. Height and width are the 16-bit values 5 and 7 bytes past the FF.
int findSof0(const uint8_t* data, int length, int from) {
    for (int i = from; i + 9 <= length; ++i)
        if (data[i] == 0xFF && data[i + 1] == 0xC0) return i;
    return -1;
}

bool readJpegSize(const uint8_t* data, int length, int from, int* width, int* height) {
    // The first FF C0 after an FF D8.
    for (int i = from; i + 2 <= length; ++i) {
        if (data[i] != 0xFF || data[i + 1] != 0xD8) continue;
        int sof = findSof0(data, length, i + 2);
        if (sof < 0) return false;
        *height = be16(data + sof + 5);
        *width = be16(data + sof + 7);
        return true;
    }
    return false;
}

// The 33-bit time of a packet header's five time bytes, in its low 32 bits.
uint32_t packetTime(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0] & 0x06) << 29) | (static_cast<uint32_t>(p[1]) << 22) |
           (static_cast<uint32_t>(p[2] & 0xFE) << 14) | (static_cast<uint32_t>(p[3]) << 7) |
           (static_cast<uint32_t>(p[4]) >> 1);
}

// The time of the packet whose start code is at `at`: DTS when present, else PTS. False when the
// header shows no time or is cut short.
bool timeOfPacket(const uint8_t* data, int length, int at, uint32_t* time) {
    if (at + 8 > length) return false;
    const int timeFlags = data[at + 7] >> 6;
    if (timeFlags == 2 && at + 14 <= length) {
        *time = packetTime(data + at + 9);
        return true;
    }
    if (timeFlags == 3 && at + 19 <= length) {
        *time = packetTime(data + at + 14);
        return true;
    }
    return false;
}

}  // namespace

int GetDimensionFromBitstream(int streamType, const uint8_t* data, int length, int* width, int* height) {
    int w = 0, h = 0;
    int result = -1;
    if (streamType == 1) {
        result = GetMpeg4VolDimension(data, length, &w, &h);
    } else if (streamType == 8) {
        result = GetH264SpsDimension(data, length, &w, &h);
    } else if (streamType == 12) {
        // A fresh parser: the size must come from this frame's own SPS, never a stale one.
        H265Tool tool;
        H265FrameInfo info{};
        result = data && length > 0 && tool.ProbeFrame(data, length, &info) == 1 && info.width > 0 && info.height > 0
                     ? 1
                     : 0;
        w = info.width, h = info.height;
    } else if (streamType == 2) {
        if (!data || length < 2 || data[0] != 0xFF || data[1] != 0xD8) return -3;
        if (length < 5) return -2;
        int sof = findSof0(data, length, 2);
        if (sof < 0) return -2;
        h = be16(data + sof + 5);
        w = be16(data + sof + 7);
        result = 1;
    }
    if (result == 1) {
        if (width) *width = w;
        if (height) *height = h;
    }
    return result;
}

int ZKV_GetJPEGInfo(int kind, const uint8_t* data, int length, uint32_t* time, int* width, int* height) {
    if (!data || length < 5) return 0;
    if (kind == 2) {
        if (!width || !height || data[0] != 0xFF || data[1] != 0xD8) return 0;
        return readJpegSize(data, length, 0, width, height) ? 1 : 0;
    }
    if (kind != 1) return 0;
    if (data[0] != 0 || data[1] != 0 || data[2] != 1 || (data[3] & 0xF0) != 0xD0) return 0;
    const bool sizeAsked = width && height;
    for (int i = 0; i + 4 <= length; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
        const uint8_t id = data[i + 3];
        uint32_t t = 0;
        if (id >= 0xD0 && id <= 0xEF && timeOfPacket(data, length, i, &t)) {
            if (time) *time = t;
            if (!sizeAsked) return 1;
        } else if (id >= 0xC0 && id <= 0xCF && timeOfPacket(data, length, i, &t)) {
            if (time) *time = t;
            return 1;
        }
    }
    if (!sizeAsked) return 0;
    // The JPEG follows the packet headers: further on when byte 20 (top bit aside) says so.
    const int from = (length > 20 && (data[20] & 0x7F) == 0x53) ? 104 : 32;
    return readJpegSize(data, length, from, width, height) ? 1 : 0;
}
