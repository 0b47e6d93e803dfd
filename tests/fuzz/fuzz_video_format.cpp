// Arbitrary parameter sets into the hardware-decoder stand-in's format descriptions. The first
// byte picks the codec and the length-field size; the rest is split into sets at each 00 00 01.
// Nothing may read outside the sets, and a description made has a picture's size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "kit/VideoDecoderSession.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1 << 16)) return 0;
    const bool hevc = data[0] & 1;
    const int lengthSize = (data[0] >> 1) & 7;
    // Each set is copied to a buffer of its own exact size.
    std::vector<std::unique_ptr<uint8_t[]>> copies;
    kit::VideoFormatDescription::ParameterSets sets;
    size_t start = 1;
    for (size_t i = 1; i <= size; ++i) {
        const bool marker = i + 2 < size && data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1;
        if (i < size && !marker) continue;
        const size_t n = i - start;
        copies.emplace_back(new uint8_t[n ? n : 1]);
        std::copy(data + start, data + i, copies.back().get());
        sets.emplace_back(copies.back().get(), n);
        if (i < size) i += 2;
        start = i + 1;
    }
    std::shared_ptr<const kit::VideoFormatDescription> format;
    int32_t status = hevc ? kit::VideoFormatDescription::createFromHEVCParameterSets(sets, lengthSize, &format)
                          : kit::VideoFormatDescription::createFromH264ParameterSets(sets, lengthSize, &format);
    if (status == kit::kVideoDecoderNoErr &&
        (!format || format->width() < 1 || format->height() < 1 || format->width() > 16888 || format->height() > 16888))
        std::abort();
    if (status != kit::kVideoDecoderNoErr && (status != kit::kVideoFormatDescriptionInvalidErr || format)) std::abort();
    return 0;
}
