// Arbitrary bytes into the two playback probes. The first byte picks the probe, its stream type
// or kind and whether sizes are asked; the rest is the frame, in a block of exactly its size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "decode/playback_codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1 << 20)) return 0;
    const uint8_t mode = data[0];
    const int length = static_cast<int>(size - 1);
    auto frame = std::make_unique<uint8_t[]>(size);
    std::memcpy(frame.get(), data + 1, static_cast<size_t>(length));
    int w = -1, h = -1;
    uint32_t time = 0;
    if (mode & 1) {
        static const int types[] = {1, 2, 8, 12};
        int ret = GetDimensionFromBitstream(types[(mode >> 1) & 3], frame.get(), length, &w, &h);
        if (ret < -3 || ret > 1) std::abort();
        if (ret == 1 && (w < 0 || h < 0)) std::abort();
    } else {
        const bool sizes = (mode & 2) != 0;
        int ret = ZKV_GetJPEGInfo(1 + ((mode >> 2) & 1), frame.get(), length, &time, sizes ? &w : nullptr,
                                  sizes ? &h : nullptr);
        if (ret != 0 && ret != 1) std::abort();
    }
    return 0;
}
