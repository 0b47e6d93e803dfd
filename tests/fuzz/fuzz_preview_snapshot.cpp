// A device's snapshot bytes through the preview's decode-and-shrink: any bytes must end in a
// smaller JPEG or in "keep as received", within the picture bounds, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kit/Image.h"
#include "ui/settings/PreviewCapture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Padded past the size limit (a decoder stops at the picture's end marker), so that the
    // short inputs of the fuzzer reach the decoder and the scaler.
    std::vector<uint8_t> bytes(data, data + size);
    if (bytes.size() <= preview::kShrinkAboveBytes) bytes.resize(preview::kShrinkAboveBytes + 1, 0);
    const auto smaller = preview::shrinkSnapshotBytes(bytes);
    if (!smaller) return 0;
    const kit::Image picture = kit::Image::decode(*smaller);
    if (picture.isNull() || picture.pixelWidth() > preview::kShrinkMaxWidth) std::abort();
    return 0;
}
