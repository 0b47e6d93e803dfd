// Arbitrary bytes into the H.264 frame scan, its in-band tags, and the SPS and MPEG-4 VOL size
// readers. The first byte picks the extended tag form; the rest is the frame. Nothing may read
// outside the frame, loop without end, or report an offset or a size outside what it can be.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "decode/H264Bitstream.h"
#include "decode/H264Common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1 << 20)) return 0;
    const int extended = data[0] & 1;
    const uint8_t* frame = data + 1;
    const int len = static_cast<int>(size - 1);
    static const H264Common common;

    int width = 0, height = 0, audioLength = 0, isVideo = 0, nalOffset = 0, audioKind = 0;
    uint8_t type = 0, channel = 0, status = 0;
    uint16_t word = 0;
    uint32_t stamp = 0;
    SYSTEMTIMERec time{}, second{};

    int r = common.GetFrameType(frame, len, &width, &height, &type, &isVideo);
    if (r < 0 || r > len + 1 || type > 3) std::abort();
    r = common.ParseFrameTags(frame, len, &width, &height, &type, &audioLength, &isVideo, &time, &stamp, &word,
                              &nalOffset);
    if (r < 0 || r > len + 1 || (r > 0 && (nalOffset < 0 || nalOffset > len))) std::abort();
    r = common.ParseFrameTagsEx(frame, len, &width, &height, &type, &audioLength, &isVideo, &time, &stamp, &word,
                                &channel, &status, extended, &second, &nalOffset, &audioKind);
    if (r < 0 || r > len + 1 || (r > 0 && (nalOffset < 0 || nalOffset > len))) std::abort();
    // Every optional output left out.
    common.ParseFrameTagsEx(frame, len, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, extended, nullptr, nullptr, nullptr);
    common.GetSliceType(frame, len, &type);

    if (GetH264SpsDimension(frame, len, &width, &height) == 1 &&
        (width < 1 || height < 1 || width > kMaxBitstreamPictureSide || height > kMaxBitstreamPictureSide))
        std::abort();
    if (GetMpeg4VolDimension(frame, len, &width, &height) == 1 && (width < 0 || width > 8191 || height < 0 || height > 8191))
        std::abort();
    return 0;
}
