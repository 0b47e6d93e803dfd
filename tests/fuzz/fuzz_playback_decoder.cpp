// Arbitrary frames into the playback decoder: the start-code scan of the H.264 / H.265 family
// and PB_Decoder_Decode of every type. The first byte picks the type, the picture kind and the
// flags; contexts stay open across inputs, so state carried from frame to frame (two-field
// detection, reopening on a new kind, buffers) is exercised too. The picture buffer has exactly
// room the wanted box and the picture fitted into it need.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "compat/Log.h"
#include "decode/PlaybackInternal.h"
#include "decode/playback_codecs.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

// The caller gives no buffer size: the buffer must hold the wanted box and the picture fitted
// into it. Every input asks for a box (two shapes, aspect kept or not), which bounds the
// picture whatever size the frame claims; the flat box keeps the aspect, the square one not.
constexpr int kBoxes[2][2] = {{48, 48}, {64, 24}};
constexpr size_t kRoom = 128 * 128 * 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static PB_DecoderContext contexts[4];
    static bool opened = [] {
        compat::LogCapture quiet;
        for (int type = 1; type <= 4; ++type) PB_Decoder_Init(&contexts[type - 1], type, 2);
        av_log_set_callback([](void*, int, const char*, va_list) {});
        return true;
    }();
    (void)opened;
    if (size < 2 || size > (1 << 20)) return 0;
    const int type = 1 + (data[0] & 3);
    const int kind = (data[0] >> 2) & 3;
    const uint8_t flags = static_cast<uint8_t>((data[0] >> 4) & 0x05) | ((data[0] & 0x80) ? 0x40 : 0);
    const bool box = (data[0] & 0x20) != 0;
    const int length = static_cast<int>(size - 1);
    auto frame = std::make_unique<uint8_t[]>(static_cast<size_t>(length));
    std::memcpy(frame.get(), data + 1, static_cast<size_t>(length));

    decode::DecodeStart start = decode::findDecodeStart(frame.get(), length, type == 4);
    if (start.offset < -1 || (start.offset >= 0 && start.offset > length - 8)) std::abort();

    const int* boxSize = kBoxes[box ? 1 : 0];
    const uint8_t keepAspect = box ? 1 : 0;
    std::vector<uint8_t> out(kRoom);
    compat::LogCapture quiet;
    uint16_t sw = 0, sh = 0, ow = 0, oh = 0;
    int ret = PB_Decoder_Decode(&contexts[type - 1], PB_Decoder_FormatOfKind(kind), frame.get(),
                                static_cast<unsigned long>(length), boxSize[0], boxSize[1], flags, &sw, &sh, &ow, &oh,
                                out.data(), keepAspect);
    if (ret < -9 || ret > 1) std::abort();
    if (ret == 1 && static_cast<size_t>(ow) * oh * 4 > kRoom) std::abort();
    if (contexts[type - 1].m_nInited == 0) PB_Decoder_Init(&contexts[type - 1], type, 2);
    return 0;
}
