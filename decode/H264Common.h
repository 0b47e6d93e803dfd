// A look into the H.264 frames the stream readers assemble, without decoding them: where the
// first slice is, I or P, and the devices' own in-band tags (units of type 30 and 31) that carry
// the frame's device time and head audio blocks inside the same byte stream.
//
// A tag is a unit whose header byte is 0x1E or 0x1F, followed by a 16-bit tag id (most
// significant byte first); the values after the id are little-endian. Tag 0x0F07 (16 bytes, or
// 24 in the extended form) stands before a video frame's units; the audio tags 0x0F06, 0x0F0C,
// 0x0F14 and 0x0F18 (16 bytes) are followed by the audio bytes.
//
// Every operation is a single forward pass over the caller's bytes with no allocation; nothing
// is read past `len`. Outputs are optional unless a comment says otherwise, and a failing call
// leaves what it wrote before the failure (the initial values, an earlier tag's time).
#pragma once

#include <cstdint>

#include "decode/SystemTimeRec.h"

// Frame-type codes.
enum H264FrameType : uint8_t {
    kH264FrameUnclassified = 0,  // B, SP and SI slices, or nothing classified
    kH264FrameI = 1,             // an IDR slice, or a non-IDR slice with slice_type I
    kH264FrameP = 2,
    kH264FrameSps = 3,           // an SPS was the last unit classified
};

// Audio kind codes of the audio tags (the "Audio-DownloadFormat" codes of the stream readers).
enum H264AudioKind : int {
    kH264AudioUlaw = 6,     // tag 0x0F0C, "ULAW"
    kH264AudioPcm = 7,      // tag 0x0F06, "PCM"
    kH264AudioPcm16 = 10,   // tag 0x0F14, "PCM16"
    kH264AudioPcm16_2 = 11, // tag 0x0F18, "PCM16_2"
};

// The devices' time origin, 2007-12-23 00:00:00 UTC, in seconds since 1970.
inline constexpr uint32_t kDeviceTimeOrigin = 1198368000u;

// A tag's device time as the two outputs the readers use: the UTC breakdown (wDayOfWeek is not
// written; wMilliseconds = microseconds / 1000) and the millisecond stamp
// (|seconds - origin| x 1000 + milliseconds) modulo 2^32.
void H264DeviceTime(uint32_t seconds, uint32_t microseconds, SYSTEMTIMERec* time, uint32_t* msStamp);

class H264Common {
public:
    H264Common() = default;
    virtual ~H264Common() = default;

    // Finds the first slice of a frame of at least 64 bytes that begins 00 00 00 01. `type`
    // receives the frame-type code, `isVideo` 1 when a slice was found; width and height are
    // not written. 0 when there is no slice or the frame is refused, else a positive offset
    // inside the first slice unit (from there the caller looks for the next start code).
    int GetFrameType(const uint8_t* data, int len, int* width, int* height, uint8_t* type, int* isVideo) const;

    // The frame scan with the tags 0x0F07, 0x0F06 and 0x0F0C. `time`, `msStamp` and `nalOffset`
    // are the outputs a caller needs; `audioLength` starts at -1 and `videoWord` at 2 once the
    // frame is accepted. An audio block returns the offset of its first audio byte (also in
    // `nalOffset`) with `isVideo` 0 and `audioLength` as the tag says (not checked against
    // `len`: the caller bounds it). A video frame returns as GetFrameType, with `isVideo` 1,
    // picture size 352 x 240 and `nalOffset` at the start code in front of the last SPS or
    // non-IDR slice unit seen. 0 for a refused frame, a frame without slice, a tag with time 0,
    // or a tag cut off by the end of the frame.
    int ParseFrameTags(const uint8_t* data, int len, int* width, int* height, uint8_t* type, int* audioLength,
                       int* isVideo, SYSTEMTIMERec* time, uint32_t* msStamp, uint16_t* videoWord,
                       int* nalOffset) const;

    // ParseFrameTags with all four audio tags (`audioKind`), the channel and status bytes of the
    // tags, and the extended 0x0F07 form when `extended` is 1 (its second time goes to
    // `secondTime`, which makes no millisecond stamp). Video frames report size 0 x 0.
    int ParseFrameTagsEx(const uint8_t* data, int len, int* width, int* height, uint8_t* type, int* audioLength,
                         int* isVideo, SYSTEMTIMERec* time, uint32_t* msStamp, uint16_t* videoWord, uint8_t* channel,
                         uint8_t* status, int extended, SYSTEMTIMERec* secondTime, int* nalOffset,
                         int* audioKind) const;

    // Classifies the units behind each start code of `data` (00 00 01, with or without a
    // leading zero): an IDR slice gives I and an SPS gives 3 (the walk goes on); the first
    // non-IDR slice gives I or P from its slice_type (other types leave the code) and ends the
    // walk. 1 when a start code was found.
    int GetSliceType(const uint8_t* data, int len, uint8_t* type) const;
};
