// Pictures from outside (device snapshots, logos, files handed over): whatever decodes must
// encode and decode again to the same size, scale and crop without trouble.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "kit/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    kit::Image img = kit::Image::decode(std::span<const uint8_t>(data, size), &error);
    if (img.isNull()) {
        if (error.empty()) std::abort();  // a refusal always says why
        return 0;
    }
    if (img.pixelWidth() <= 0 || img.pixelHeight() <= 0 || img.pixelWidth() > kit::Image::kMaxSide ||
        img.pixelHeight() > kit::Image::kMaxSide)
        std::abort();
    if (int64_t(img.pixelWidth()) * img.pixelHeight() > 1 << 20) return 0;  // keep the runs quick
    std::vector<uint8_t> png = img.encodePNG();
    kit::Image back = kit::Image::decode(png);
    if (back.pixelWidth() != img.pixelWidth() || back.pixelHeight() != img.pixelHeight()) std::abort();
    kit::Image small = img.scaled({7, 5}, 1);
    if (small.pixelWidth() != 7 || small.pixelHeight() != 5) std::abort();
    kit::Image part = img.cropped({1, 1, 3, 3});
    if (!part.isNull() && (part.pixelWidth() > 3 || part.pixelHeight() > 3)) std::abort();
    (void)img.encodeJPEG(0.5);
    return 0;
}
