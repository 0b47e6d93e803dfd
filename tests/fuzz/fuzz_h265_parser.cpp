// Arbitrary bytes into the H.265 probe and the emulation-prevention remover. One tool serves
// every input, so state carried in its parser context (the SPS table) is exercised too. Nothing
// may read or write outside its buffers, and a reported size is a picture's.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "compat/Log.h"
#include "decode/H265Parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 20)) return 0;
    compat::LogCapture quiet;  // the reserved-unit notes
    static H265Tool tool;
    const int length = static_cast<int>(size);

    H265FrameInfo info{};
    int r = tool.ProbeFrame(data, length, &info);
    if (r < -1 || r > 1 || info.width < 0 || info.height < 0 || info.width > kMaxBitstreamPictureSide ||
        info.height > kMaxBitstreamPictureSide)
        std::abort();
    if ((info.frameType == kH265FrameSps || info.frameType == kH265FrameIdrAfterSps) && (info.width < 1 || info.height < 1))
        std::abort();

    // The remover into a buffer one byte short of the input, from an offset the input picks.
    if (size >= 1) {
        std::vector<uint8_t> out(size - 1);
        int end = length, capacity = static_cast<int>(out.size());
        int n = h265_unescape_nal(data[0] % 4, data, &end, out.data(), &capacity);
        if (n > static_cast<int>(out.size()) || (n >= 0 && (end > length || (n > 0 && capacity != n)))) std::abort();
    }
    return 0;
}
