#include "decode/view/VideoChannels.h"

#include <cstring>
#include <new>
#include <utility>

#include "decode/decoder_lib.h"
#include "kit/SharedImage.h"

namespace decode {

_tagVIDEOCHANNELS g_video_ctl[kVideoChannelCount];

namespace {

std::atomic<uint64_t> nextGeneration{1};

// Opaque black, the picture buffers' empty picture.
void fillBlack(uint8_t* bytes, size_t count) {
    static constexpr uint8_t black[4] = {0, 0, 0, 255};
    for (size_t i = 0; i < count; i += 4) std::memcpy(bytes + i, black, 4);
}

std::shared_ptr<PictureMemory> newMemory(size_t bytes) {
    auto m = std::make_shared<PictureMemory>();
    m->bytes.reset(new (std::nothrow) uint8_t[bytes]);
    return m->bytes ? m : nullptr;
}

bool isShown(const std::shared_ptr<PictureMemory>& m) { return m->shown.load(std::memory_order_acquire) > 0; }

// Held by the Image sharing a buffer's memory; its end frees the memory for writing again.
struct ShownPicture {
    std::shared_ptr<PictureMemory> memory;
    explicit ShownPicture(std::shared_ptr<PictureMemory> m) : memory(std::move(m)) {
        memory->shown.fetch_add(1, std::memory_order_relaxed);
    }
    ~ShownPicture() { memory->shown.fetch_sub(1, std::memory_order_release); }
    ShownPicture(const ShownPicture&) = delete;
    ShownPicture& operator=(const ShownPicture&) = delete;
};

// Memory of the buffer's size that no shown picture shares: its spare once the pictures that
// showed it are gone, else new memory. Null when memory ran out.
std::shared_ptr<PictureMemory> freeMemory(PictureBuffer& buffer) {
    if (buffer.spare && !isShown(buffer.spare)) return std::move(buffer.spare);
    return newMemory(size_t(buffer.width) * size_t(buffer.height) * 4);
}

// Puts the buffer on `next`; answers the memory it left.
std::shared_ptr<PictureMemory> moveTo(PictureBuffer& buffer, std::shared_ptr<PictureMemory> next) {
    buffer.generation = nextGeneration.fetch_add(1);
    return std::exchange(buffer.memory, std::move(next));
}

}  // namespace

kit::Image sharePicture(PictureBuffer& buffer) {
    if (!buffer || buffer.width < 1 || buffer.height < 1) return {};
    auto shown = std::make_shared<ShownPicture>(buffer.memory);
    return kit::sharedImage(buffer.data(), buffer.width, buffer.height, std::move(shown), true);
}

bool makeWritable(PictureBuffer& buffer) {
    if (!buffer) return false;
    if (!isShown(buffer.memory)) return true;
    // Rare: the picture shown is normally that of the other buffer.
    std::shared_ptr<PictureMemory> next = freeMemory(buffer);
    if (!next) return false;
    // The same picture as before: the caller draws over it.
    std::memcpy(next->bytes.get(), buffer.data(), size_t(buffer.width) * size_t(buffer.height) * 4);
    buffer.spare = moveTo(buffer, std::move(next));
    return true;
}

void initVideoChannels(_tagVIDEOCHANNELS* records, int count) {
    for (int i = 0; i < count; ++i) {
        _tagVIDEOCHANNELS& r = records[i];
        r.lpDecoder = r.lpRecorder = nullptr;
        r.iconView.reset();
        for (int b = 0; b < 2; ++b) {
            std::lock_guard guard(r.rawBufferLock[b]);
            r.rawBuffer[b] = PictureBuffer{};
        }
        r.lastSnapshot = 0;
        r.decSlot = -1;
        r.recSlot = -1;
        r.recErrCode = 0;
        r.writeTimeStamp = r.lastTimeStamp = 0;
        r.imageWidth = r.imageHeight = r.decImageWidth = r.decImageHeight = 0;
        r.bufferReset = r.osdStatus = r.skipPFrame = r.status = 0;
        r.logoutEnd = 1;
        r.pushBufferIndex = r.popBufferIndex = 0;
        r.streamFmt = 0;
        r.record = 0;
        r.recordFmt = r.recordVideoType = r.recordAudioType = r.recordSubCH = 0;
        r.bufferReady = 0;
        r.iconViewImgWidth = r.iconViewImgHeight = 0;
        r.snapshotFlag = 0;
    }
}

bool reallocRawBuffers(_tagVIDEOCHANNELS& record, int width, int height, bool clear) {
    bool ok = true;
    for (int b = 0; b < 2; ++b) {
        // The new memory is made before the lock and the old one freed after it, so the lock is
        // held only for the swap.
        PictureBuffer fresh;
        if (width > 0 && height > 0) {
            size_t bytes = size_t(width) * size_t(height) * 4;
            fresh.memory = newMemory(bytes);
            if (fresh.memory) {
                if (clear) fillBlack(fresh.data(), bytes);
                fresh.width = width;
                fresh.height = height;
            } else {
                ok = false;
            }
        }
        fresh.generation = nextGeneration.fetch_add(1);
        {
            std::lock_guard guard(record.rawBufferLock[b]);
            std::swap(record.rawBuffer[b], fresh);
        }
        if (!ok) break;
    }
    if (!ok) {
        // A half-made pair is no use: both buffers are released.
        for (int b = 0; b < 2; ++b) {
            PictureBuffer none;
            none.generation = nextGeneration.fetch_add(1);
            std::lock_guard guard(record.rawBufferLock[b]);
            std::swap(record.rawBuffer[b], none);
        }
    }
    return ok;
}

void freeRawBuffers(_tagVIDEOCHANNELS& record) { reallocRawBuffers(record, 0, 0, false); }

PushResult pushPicture(_tagVIDEOCHANNELS& record, const std::function<bool(PictureBuffer&)>& write) {
    uint8_t p = record.pushBufferIndex.load() & 1;
    {
        std::lock_guard guard(record.rawBufferLock[p]);
        PictureBuffer& buffer = record.rawBuffer[p];
        if (!buffer) return PushResult::NoBuffer;
        // The writer replaces every pixel, so memory a shown picture shares is left without
        // copying the picture, and kept to go back to should the write fail.
        std::shared_ptr<PictureMemory> left;
        if (isShown(buffer.memory)) {
            std::shared_ptr<PictureMemory> next = freeMemory(buffer);
            if (!next) return PushResult::NoBuffer;
            left = moveTo(buffer, std::move(next));
        }
        buffer.sentUs = 0;  // the writer stamps its picture when it knows the send time
        const bool written = write(buffer);
        if (left) buffer.spare = written ? std::move(left) : moveTo(buffer, std::move(left));
        if (!written) return PushResult::Failed;
    }
    // A reset may have moved the index meanwhile; it wins.
    uint8_t expected = p;
    record.pushBufferIndex.compare_exchange_strong(expected, uint8_t(p ^ 1));
    return PushResult::Written;
}

bool popPicture(_tagVIDEOCHANNELS& record, const std::function<void(PictureBuffer&, int index)>& draw) {
    uint8_t p = record.popBufferIndex.load() & 1;
    {
        std::lock_guard guard(record.rawBufferLock[p]);
        PictureBuffer& buffer = record.rawBuffer[p];
        if (!buffer) return false;
        draw(buffer, p);
    }
    uint8_t expected = p;
    record.popBufferIndex.compare_exchange_strong(expected, uint8_t(p ^ 1));
    return true;
}

PushResult decodeIntoRecord(_tagVIDEOCHANNELS& record, int decoderSlot, const uint8_t* data, int length) {
    record.bufferReset = 0;
    return pushPicture(record, [&](PictureBuffer& buffer) {
        int64_t bytes = int64_t(buffer.width) * buffer.height * 4;
        return Decoder_DecodeFrame(decoderSlot, data, length, buffer.width, buffer.height, kDecodeTopDown, nullptr,
                                   nullptr, buffer.data(), bytes) == kDecodeWritten;
    });
}

PushResult blankRecord(_tagVIDEOCHANNELS& record) {
    PushResult r = pushPicture(record, [](PictureBuffer& buffer) {
        fillBlack(buffer.data(), size_t(buffer.width) * buffer.height * 4);
        return true;
    });
    if (r == PushResult::Written) record.bufferReset = 1;
    return r;
}

}  // namespace decode
