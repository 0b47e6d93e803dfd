/*
 * Walks one frame's start codes to its first slice or audio tag, picking up the fields of the tags
 * ahead of it. The three public parse entries collect the caller's pointers in a ScanOutputs and
 * differ in the Variant they pass; scanFrame does the work, sends times through H264DeviceTime and
 * asks GetSliceType for the frame type. A positive result is an offset into the frame, 0 means
 * nothing usable. Outputs are written as they are met, so a walk that returns 0 can already have
 * changed some of them.
 */
#include "decode/H264Common.h"

#include <ctime>

#include "decode/H264Bitstream.h"

// `time` gets the UTC calendar time, `msStamp` the milliseconds between the given second and
// kDeviceTimeOrigin, plus the millisecond part. Two seconds past the origin with 345678
// microseconds gives 2345. Either pointer may be null.
void H264DeviceTime(uint32_t seconds, uint32_t microseconds, SYSTEMTIMERec* time, uint32_t* msStamp) {
    const uint32_t ms = microseconds / 1000;
    if (time) {
        std::time_t t = static_cast<std::time_t>(seconds);
        std::tm tm{};
        gmtime_r(&t, &tm);
        time->wYear = static_cast<int16_t>(tm.tm_year + 1900);
        time->wMonth = static_cast<int16_t>(tm.tm_mon + 1);
        time->wDay = static_cast<int16_t>(tm.tm_mday);
        time->wHour = static_cast<int16_t>(tm.tm_hour);
        time->wMinute = static_cast<int16_t>(tm.tm_min);
        time->wSecond = static_cast<int16_t>(tm.tm_sec);
        time->wMilliseconds = static_cast<int16_t>(ms);
    }
    if (msStamp) {
        // The smaller is taken from the larger so the unsigned difference cannot wrap. The product
        // is 64-bit and its low 32 bits are kept, so the stamp repeats after about 49.7 days.
        const uint64_t distance = seconds >= kDeviceTimeOrigin ? seconds - kDeviceTimeOrigin : kDeviceTimeOrigin - seconds;
        *msStamp = static_cast<uint32_t>(distance * 1000 + ms);
    }
}

namespace {

template <class T> inline void put(T* out, T value) {
    if (out) *out = value;
}

inline uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t le32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// Plain walks past tags as ordinary units, Tags reads them, and TagsEx also reads channel, status,
// more audio kinds and the optional longer tag.
enum class Variant { Plain, Tags, TagsEx };

struct ScanOutputs {
    int* width = nullptr;
    int* height = nullptr;
    uint8_t* type = nullptr;
    int* audioLength = nullptr;
    int* isVideo = nullptr;
    SYSTEMTIMERec* time = nullptr;
    uint32_t* msStamp = nullptr;
    uint16_t* videoWord = nullptr;
    uint8_t* channel = nullptr;
    uint8_t* status = nullptr;
    bool extended = false;
    SYSTEMTIMERec* secondTime = nullptr;
    int* nalOffset = nullptr;
    int* audioKind = nullptr;
};

// Audio kind of an audio tag id for a variant; 0 when the variant does not know the id.
int audioKindFor(uint16_t id, Variant variant) {
    switch (id) {
    case 0x0F06:
        return kH264AudioPcm;
    case 0x0F0C:
        return kH264AudioUlaw;
    case 0x0F14:
        return variant == Variant::TagsEx ? kH264AudioPcm16 : 0;
    case 0x0F18:
        return variant == Variant::TagsEx ? kH264AudioPcm16_2 : 0;
    default:
        return 0;
    }
}

constexpr int kMinFrame = 64;
constexpr int kTagSize = 16;
constexpr int kExtendedTagSize = 24;

int scanFrame(const H264Common& self, const uint8_t* data, int len, Variant variant, const ScanOutputs& out) {
    // The minimum length also covers the four bytes read here. Nothing has been written yet when
    // this refuses a frame.
    if (!data || len < kMinFrame || data[0] != 0 || data[1] != 0 || data[2] != 0 || data[3] != 1) return 0;
    const bool tags = variant != Variant::Plain;
    if (tags) {
        put(out.audioLength, -1);
        put(out.videoWord, uint16_t{2});
    }
    // The last three bytes seen; a sentinel so that nothing before offset 0 looks like zeros.
    uint32_t window = 0xFFFFFF;
    for (int i = 0; i < len; ++i) {
        const uint8_t h = data[i];
        // Tested before `h` enters the window, so `h` is the byte after 00 00 01, with either
        // length of start code. A frame's leading 00 00 00 01 puts its header at offset 4.
        const bool header = window == 0x000001;
        window = ((window << 8) | h) & 0xFFFFFF;
        if (!header) continue;

        if (tags && (h == 0x1E || h == 0x1F)) {
            if (i + 2 >= len) return 0;
            // The id is big-endian, while the tag's number fields are little-endian.
            const uint16_t id = static_cast<uint16_t>((data[i + 1] << 8) | data[i + 2]);
            if (id == 0x0F07) {
                const int size = variant == Variant::TagsEx && out.extended ? kExtendedTagSize : kTagSize;
                if (i + size > len) return 0;
                const uint8_t* tag = data + i;
                put(out.videoWord, le16(tag + 4));
                if (variant == Variant::TagsEx) {
                    put(out.status, tag[6]);
                    put(out.channel, tag[7]);
                }
                const uint32_t seconds = le32(tag + 8);
                // A zero time refuses the whole frame, not just the tag.
                if (seconds == 0) return 0;
                H264DeviceTime(seconds, le32(tag + 12), out.time, out.msStamp);
                if (size == kExtendedTagSize) {
                    const uint32_t second = le32(tag + 16);
                    if (second == 0) return 0;
                    H264DeviceTime(second, le32(tag + 20), out.secondTime, nullptr);
                }
                // The walk resumes after the tag; the window still ends in the tag's header
                // byte, so only a fresh start code makes the next unit.
                i += size - 1;
                continue;
            }
            const int kind = audioKindFor(id, variant);
            if (kind != 0) {
                if (i + kTagSize > len) return 0;
                const uint8_t* tag = data + i;
                put(out.isVideo, 0);
                put(out.audioLength, static_cast<int>(le32(tag + 4)));
                if (variant == Variant::TagsEx) {
                    put(out.channel, tag[3]);
                    put(out.audioKind, kind);
                }
                const uint32_t seconds = le32(tag + 8);
                if (seconds == 0) return 0;
                H264DeviceTime(seconds, le32(tag + 12), out.time, out.msStamp);
                // The audio data begins right after the tag: a tag at offset 4 gives 20, both as
                // offset and as result.
                put(out.nalOffset, i + kTagSize);
                return i + kTagSize;
            }
            ++i;  // an unknown tag: resume after its id
            continue;
        }

        const int t = h & 0x1F;
        // Steps back over a four-byte start code: a header at 4 gives 0, and no header comes
        // earlier, so this cannot go negative. An IDR slice (type 5) does not write it, so such a
        // frame keeps the offset of its last SPS, while a type 1 slice replaces it.
        if (tags && (t == 1 || t == 7)) put(out.nalOffset, i - 4);
        if (t != 1 && t != 5) continue;
        // Neither size comes from the stream: Tags reports a fixed 352 x 240 and TagsEx 0 x 0.
        if (variant == Variant::Tags) {
            put(out.width, 352);
            put(out.height, 240);
        } else if (variant == Variant::TagsEx) {
            put(out.width, 0);
            put(out.height, 0);
        }
        int found = 0;
        // Handing over the bytes from i - 4 makes this slice's start code the first one
        // GetSliceType meets. With a type asked for, a header at 4 returns 6, otherwise 5.
        if (out.type) found = self.GetSliceType(data + i - 4, len - (i - 4), out.type);
        put(out.isVideo, 1);
        return i + 1 + (found ? 1 : 0);
    }
    return 0;
}

}  // namespace

int H264Common::GetFrameType(const uint8_t* data, int len, int* width, int* height, uint8_t* type,
                             int* isVideo) const {
    ScanOutputs out;
    out.type = type;
    out.isVideo = isVideo;
    return scanFrame(*this, data, len, Variant::Plain, out);
}

int H264Common::ParseFrameTags(const uint8_t* data, int len, int* width, int* height, uint8_t* type,
                               int* audioLength, int* isVideo, SYSTEMTIMERec* time, uint32_t* msStamp,
                               uint16_t* videoWord, int* nalOffset) const {
    ScanOutputs out;
    out.width = width;
    out.height = height;
    out.type = type;
    out.audioLength = audioLength;
    out.isVideo = isVideo;
    out.time = time;
    out.msStamp = msStamp;
    out.videoWord = videoWord;
    out.nalOffset = nalOffset;
    return scanFrame(*this, data, len, Variant::Tags, out);
}

int H264Common::ParseFrameTagsEx(const uint8_t* data, int len, int* width, int* height, uint8_t* type,
                                 int* audioLength, int* isVideo, SYSTEMTIMERec* time, uint32_t* msStamp,
                                 uint16_t* videoWord, uint8_t* channel, uint8_t* status, int extended,
                                 SYSTEMTIMERec* secondTime, int* nalOffset, int* audioKind) const {
    ScanOutputs out;
    out.width = width;
    out.height = height;
    out.type = type;
    out.audioLength = audioLength;
    out.isVideo = isVideo;
    out.time = time;
    out.msStamp = msStamp;
    out.videoWord = videoWord;
    out.channel = channel;
    out.status = status;
    out.extended = extended == 1;
    out.secondTime = secondTime;
    out.nalOffset = nalOffset;
    out.audioKind = audioKind;
    return scanFrame(*this, data, len, Variant::TagsEx, out);
}

// Goes through the units until a type 1 slice and returns there. SPS and IDR units set a
// provisional code that a later unit may replace, so an SPS followed by an IDR slice ends as
// kH264FrameI. A non-null `type` is written for any non-empty buffer, kH264FrameUnclassified
// included; the result says whether a start code was found.
int H264Common::GetSliceType(const uint8_t* data, int len, uint8_t* type) const {
    if (!data || len <= 0) return 0;
    uint8_t code = kH264FrameUnclassified;
    int found = 0;
    // Encoders write the units after the first of a frame behind three-byte start codes as
    // often as not (an IDR slice after its parameter sets), so both forms count.
    for (int j = 0; j + 3 < len; ++j) {
        if (data[j] != 0 || data[j + 1] != 0 || data[j + 2] != 1) continue;
        found = 1;
        const int t = data[j + 3] & 0x1F;
        if (t == 5) {
            code = kH264FrameI;
        } else if (t == 7) {
            code = kH264FrameSps;
        } else if (t == 1) {
            // first_mb_in_slice of a picture's first slice is 0, coded as the single bit 1.
            h264_bitreader br;
            h264_bitreader_init(&br, data + j + 4, static_cast<size_t>(len - (j + 4)));
            h264_read_u1(&br);
            uint32_t sliceType = h264_read_ue(&br);
            if (!br.overrun) {
                if (sliceType >= 5 && sliceType <= 9) sliceType -= 5;
                if (sliceType == 2) code = kH264FrameI;
                else if (sliceType == 0) code = kH264FrameP;
            }
            if (type) *type = code;
            return 1;
        }
    }
    if (type) *type = code;
    return found;
}
