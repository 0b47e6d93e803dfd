// Arbitrary frames into decoder slots and the converter's first-frame checks. The first byte
// picks the video type and the flags; the rest is the frame. Slots stay open across inputs, so
// state carried from frame to frame (field detection, buffers) is exercised too. Nothing may
// read or write outside its buffers, and an undersized output buffer is never written past.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "compat/Log.h"
#include "decode/DecodeRules.h"
#include "decode/FFmpegSupport.h"
#include "decode/decoder_lib.h"

extern "C" {
#include <libavutil/log.h>
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool opened = [] {
        compat::LogCapture quiet;
        for (int type = 1; type <= 4; ++type) Decoder_Init(type, type, type == 2 ? kOutputRgba : kOutputRgb565, 1);
        // FFmpeg's complaints about hostile frames would only flood the fuzzer's output.
        av_log_set_callback([](void*, int, const char*, va_list) {});
        return true;
    }();
    (void)opened;
    if (size < 2 || size > (1 << 20)) return 0;
    const int type = 1 + (data[0] & 3);
    const int flags = data[0] >> 2;  // 0x01..0x20: every orientation and field flag
    const uint8_t* frame = data + 1;
    const int length = static_cast<int>(size - 1);

    // A buffer for up to 64 x 64 pictures of two fields; larger pictures must be refused.
    std::vector<uint8_t> out(64 * 128 * 4);
    int w = 0, h = 0;
    int ret = Decoder_DecodeFrame(type, frame, length, (flags & 2) ? 32 : 0, (flags & 2) ? 24 : 0, flags, &w, &h,
                                  out.data(), static_cast<int64_t>(out.size()));
    if (ret < -6 && ret != kSlotOutOfRange) std::abort();

    static const int streamTypes[] = {1, 2, 8, 12};
    const int streamType = streamTypes[type - 1];
    long config = decode::decoderConfigLength(frame, static_cast<size_t>(length), streamType);
    if (config > length) std::abort();
    decode::ConverterFieldScan scan = decode::scanConverterFields(frame, length, 0);
    if (scan.secondFieldOffset < 0 || scan.secondFieldOffset >= length) std::abort();
    decode::ProbeContext probe;
    if (InitAndVerifyVideoFormat(probe, frame, length, streamType) == 1) decode::closeProbe(probe);
    return 0;
}
