// The per-channel decode, record and draw records shared by the stream thread (which decodes
// into them), the local recorder and the main thread (which draws them), and the double-buffer
// hand-off between those threads.
//
// Each record has two picture buffers, each guarded by its own mutex. The stream thread writes
// the buffer at pushBufferIndex and advances it; the main thread draws the buffer at
// popBufferIndex and advances that. A buffer's memory, size and generation change only under its
// mutex, and a drawing context over a buffer is checked against the buffer's generation under the
// same mutex before every use, so no reallocation can leave a context pointing at freed memory.
// Replaced memory is freed after the mutex is released, never while someone may draw from it.
//
// Fields that both threads touch without a common lock are atomics (plain bytes would be data
// races); their meanings and values are those of the record.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "decode/decoder_lib.h"
#include "kit/Image.h"

namespace kit {
class View;
}

namespace decode {

inline constexpr int kVideoChannelCount = 64;

// The pixel order of the picture buffers: the window's own (BGRA in memory), so a picture goes
// into its layer as a plain copy, without exchanging red and blue on every picture. Decoders
// that fill the buffers are set up with kPictureDecoderOutput.
inline constexpr int kPictureDecoderOutput = kOutputBgra;
inline constexpr kit::PixelFormat kPicturePixelFormat = kit::PixelFormat::BGRA;

// A picture buffer's memory. A shown picture shares it instead of copying it (sharePicture);
// `shown` counts those pictures, and while it is above zero nobody writes into the memory.
struct PictureMemory {
    std::unique_ptr<uint8_t[]> bytes;
    std::atomic<int> shown{0};
};

// One picture buffer: rows of width * 4 bytes in kPicturePixelFormat, every pixel opaque (alpha
// 255). Guarded by its record's rawBufferLock[i].
struct PictureBuffer {
    std::shared_ptr<PictureMemory> memory;
    int width = 0, height = 0;
    uint64_t generation = 0;  // changes with every allocation, release or exchange of the memory
    int64_t sentUs = 0;       // when the device sent the picture, for the latency probe (0: unknown)
    // Memory of the same size the buffer moved off while a picture showed it; a later push takes
    // it back once nobody shows it, so a buffer whose pictures are still on screen when the next
    // one is decoded alternates between two memories instead of allocating.
    std::shared_ptr<PictureMemory> spare;

    uint8_t* data() const { return memory ? memory->bytes.get() : nullptr; }
    explicit operator bool() const { return memory != nullptr; }
};

struct _tagVIDEOCHANNELS {
    void* lpDecoder = nullptr;  // kept null: the decoder is reached through decSlot
    void* lpRecorder = nullptr;  // kept null: the recorder is reached through recSlot
    std::shared_ptr<kit::View> iconView;
    PictureBuffer rawBuffer[2];
    std::mutex rawBufferLock[2];
    std::atomic<double> lastSnapshot{0};
    std::atomic<int32_t> decSlot{-1};
    std::atomic<int32_t> recSlot{-1};
    int32_t recErrCode = 0;
    uint32_t writeTimeStamp = 0;
    uint32_t lastTimeStamp = 0;
    std::atomic<int16_t> imageWidth{0}, imageHeight{0};
    std::atomic<int16_t> decImageWidth{0}, decImageHeight{0};
    std::atomic<uint8_t> bufferReset{0};
    std::atomic<uint8_t> osdStatus{0};
    std::atomic<uint8_t> skipPFrame{0};
    std::atomic<uint8_t> status{0};
    std::atomic<uint8_t> logoutEnd{1};
    std::atomic<uint8_t> pushBufferIndex{0};
    std::atomic<uint8_t> popBufferIndex{0};
    uint8_t streamFmt = 0;
    std::atomic<uint8_t> record{0};
    uint8_t recordFmt = 0;
    uint8_t recordVideoType = 0;
    uint8_t recordAudioType = 0;
    uint8_t recordSubCH = 0;
    std::atomic<uint8_t> bufferReady{0};
    uint8_t iconViewImgWidth = 0, iconViewImgHeight = 0;
    std::atomic<uint8_t> snapshotFlag{0};
    uint8_t bReserve[3] = {0, 0, 0};
};

// The phone's table: record i belongs to channel i + 1; a single picture uses record 0.
extern _tagVIDEOCHANNELS g_video_ctl[kVideoChannelCount];

// Bits of osdStatus.
enum OsdStatusBit : uint8_t {
    kOsdVideoLoss = 0x01,
    kOsdCovered = 0x02,
    kOsdVideoOver = 0x04,
    kOsdConnectFailed = 0x08,
};

// Puts records back to how the home screen sets them up when it loads: no buffers, slots -1,
// sizes and flags 0, logoutEnd 1. No thread may be using them.
void initVideoChannels(_tagVIDEOCHANNELS* records, int count);

// Stream thread or a reset. Replaces both buffers with width x height x 4 bytes (opaque black
// when `clear`), or releases them when `width` or `height` is below 1. False when memory ran out:
// that buffer is then null. Waits at most for one decode or one drawing of each buffer.
bool reallocRawBuffers(_tagVIDEOCHANNELS& record, int width, int height, bool clear);
void freeRawBuffers(_tagVIDEOCHANNELS& record);

// What a push did.
enum class PushResult { Written, NoBuffer, Failed };

// Stream thread: writes the next picture into the buffer at pushBufferIndex under its mutex.
// `write` gets the buffer and answers whether it holds a new picture, every pixel of it written;
// only then the push index advances and bufferReady is set. A missing buffer drops the frame.
// When a shown picture shares the buffer's memory, `write` gets other memory (not a copy) and a
// failed write puts the buffer back on the memory it had, so it still holds its last picture.
PushResult pushPicture(_tagVIDEOCHANNELS& record, const std::function<bool(PictureBuffer&)>& write);

// Main thread: hands the buffer at popBufferIndex to `draw` under its mutex, then advances the
// pop index. Answers false, leaving the index alone, when that buffer is null.
bool popPicture(_tagVIDEOCHANNELS& record, const std::function<void(PictureBuffer&, int index)>& draw);

// Under the buffer's mutex: the buffer's picture as an Image over the same memory, no copy.
// Until the last copy of the Image is gone, writers of the buffer (pushPicture, drawing through
// a PictureContexts context) move to other memory first.
kit::Image sharePicture(PictureBuffer& buffer);
// Under the buffer's mutex, before writing into it: when a shown picture still shares its
// memory, the buffer moves to free memory holding the same pixels. False when memory ran out.
bool makeWritable(PictureBuffer& buffer);

// Stream thread, as the live view's frame callbacks use the hand-off: decodes one frame with an
// open decoder slot into the next buffer (RGBA, first row at the top, at the buffer's size).
// A decoding error leaves the indexes as they are.
PushResult decodeIntoRecord(_tagVIDEOCHANNELS& record, int decoderSlot, const uint8_t* data, int length);
// Stream thread: blacks out the next buffer for a status picture and marks bufferReset.
PushResult blankRecord(_tagVIDEOCHANNELS& record);

}  // namespace decode
