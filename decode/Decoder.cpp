// Decoder slots: one FFmpeg decoder, its frames and the RGB output buffers per slot.
#include <array>
#include <cstring>
#include <memory>
#include <mutex>

#include "compat/Log.h"
#include "decode/DecodeRules.h"
#include "decode/FFmpegSupport.h"
#include "decode/FrameCopy.h"
#include "decode/decoder_lib.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

using decode::DecoderGeometry;
using decode::codecFor;
using decode::copyablePixelFormat;
using decode::copyPicture;
using decode::doubleUpperField;
using decode::pixelFormatFor;
using decode::weavePicture;

struct DecoderSlot {
    AVCodecContext* context = nullptr;
    const AVCodec* codec = nullptr;
    AVFrame* decoded = nullptr;   // the picture as the decoder gives it
    AVFrame* output = nullptr;    // RGB picture description: the slot's buffer or the caller's
    uint8_t* outputBuffer = nullptr;
    AVFrame* field = nullptr;     // decoder-format picture for stacking or weaving fields
    bool fieldReady = false;
    AVPacket* packet = nullptr;   // describes the caller's bytes; never owns them
    SwsContext* scaler = nullptr; // kept while the geometry holds
    DecoderGeometry geometry;     // what the buffers are set up for; lastFlags = the last flags
    AVPixelFormat outputFormat = AV_PIX_FMT_NONE;
    int bytesPerPixel = 0;
    bool open = false;
    int countdown = 2;            // two-field detection
    int secondFieldOffset = 0;

    DecoderSlot() = default;
    DecoderSlot(const DecoderSlot&) = delete;
    DecoderSlot& operator=(const DecoderSlot&) = delete;
    ~DecoderSlot() { release(); }

    void releaseBuffers() {
        av_freep(&outputBuffer);
        if (field) av_frame_unref(field);
        fieldReady = false;
        sws_freeContext(scaler);
        scaler = nullptr;
        geometry = DecoderGeometry{};
        geometry.sourceWidth = -1;  // matches no frame: the next picture sets the buffers up
    }
    void release() {
        releaseBuffers();
        avcodec_free_context(&context);
        av_frame_free(&decoded);
        av_frame_free(&output);
        av_frame_free(&field);
        av_packet_free(&packet);
        codec = nullptr;
        open = false;
    }
};

struct DecoderEntry {
    std::recursive_mutex lock;
    std::unique_ptr<DecoderSlot> slot;
};

std::array<DecoderEntry, kDecoderSlots>& decoderTable() {
    static std::array<DecoderEntry, kDecoderSlots> table;
    return table;
}

bool slotInRange(int32_t slot) { return slot >= 0 && slot < kDecoderSlots; }

// Feeds one packet and takes the picture it yields into slot.decoded. 1 picture, 0 none yet,
// negative: the decoder refused the data.
int decodePacket(DecoderSlot& s, const uint8_t* data, int length) {
    av_packet_unref(s.packet);
    s.packet->data = const_cast<uint8_t*>(data);  // FFmpeg copies unowned packet data
    s.packet->size = length;
    int ret = avcodec_send_packet(s.context, s.packet);
    if (ret == AVERROR(EAGAIN)) {
        // An older picture is still waiting; the newer one is what the caller wants.
        av_frame_unref(s.decoded);
        avcodec_receive_frame(s.context, s.decoded);
        ret = avcodec_send_packet(s.context, s.packet);
    }
    s.packet->data = nullptr;
    s.packet->size = 0;
    if (ret < 0) return -1;
    av_frame_unref(s.decoded);
    // The decoder runs slice threads only, so a picture that is due comes out of this packet;
    // a reordering stream holds pictures back until later packets push them out.
    ret = avcodec_receive_frame(s.context, s.decoded);
    if (ret == 0) return 1;
    if (ret == AVERROR(EAGAIN)) return 0;
    return -1;
}

// Sets the buffers up for a new geometry. False when memory for it cannot be had.
bool reconfigure(DecoderSlot& s, const decode::FrameGeometry& frame) {
    s.releaseBuffers();
    DecoderGeometry g = decode::geometryFor(frame);
    if (!decode::isDirectMode(g.lastFlags, g.outputWidth)) {
        uint8_t* planes[4] = {};
        int strides[4] = {};
        if (av_image_alloc(planes, strides, g.outputWidth, g.outputHeight, s.outputFormat, 32) < 0) return false;
        s.outputBuffer = planes[0];
        s.output->data[0] = planes[0];
        s.output->linesize[0] = strides[0];
    }
    s.geometry = g;
    return true;
}

bool prepareFieldBuffer(DecoderSlot& s) {
    if (s.fieldReady) return true;
    s.field->format = s.geometry.sourcePixelFormat;
    s.field->width = s.geometry.sourceWidth;
    s.field->height = s.geometry.sourceHeight;
    if (av_frame_get_buffer(s.field, 32) < 0) return false;
    s.fieldReady = true;
    return true;
}

void copyOut(const DecoderSlot& s, int workFlags, uint8_t* out) {
    const int width = s.geometry.outputWidth, height = s.geometry.outputHeight, bpp = s.bytesPerPixel;
    const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(bpp);
    const uint8_t* src = s.output->data[0];
    const ptrdiff_t stride = s.output->linesize[0];
    decode::CopyLayout layout = decode::copyLayoutFor(workFlags);
    if (!layout.bottomUp && !layout.mirrored && !layout.interleave && stride == static_cast<ptrdiff_t>(rowBytes)) {
        std::memcpy(out, src, rowBytes * static_cast<size_t>(height));
        return;
    }
    for (int t = 0; t < height; ++t) {
        const uint8_t* from = src + static_cast<ptrdiff_t>(decode::sourceRowFor(layout, t, height)) * stride;
        uint8_t* to = out + static_cast<size_t>(t) * rowBytes;
        if (!layout.mirrored) {
            std::memcpy(to, from, rowBytes);
            continue;
        }
        for (int x = 0; x < width; ++x)
            std::memcpy(to + static_cast<size_t>(x) * bpp, from + static_cast<size_t>(width - 1 - x) * bpp,
                        static_cast<size_t>(bpp));
    }
}

// The body of Decoder_DecodeFrame, under the slot's lock.
int32_t decodeLocked(DecoderSlot& s, const uint8_t* data, int32_t length, int32_t wantedWidth, int32_t wantedHeight,
                     int32_t flags, int32_t* outWidth, int32_t* outHeight, uint8_t* output, int64_t outputSize) {
    const int workFlags = flags & ~kDecodeDrain & 0xFF;
    s.secondFieldOffset = 0;
    decode::FieldScan scan = decode::scanDecoderFields(data, length, s.countdown);
    s.countdown = scan.countdown;
    s.secondFieldOffset = scan.secondFieldOffset;

    int firstLength = s.secondFieldOffset > 0 ? s.secondFieldOffset : length;
    int got = decodePacket(s, data, firstLength);
    if (got < 0) return kDecodeRejected;
    if (got == 0) return kDecodeNoPicture;

    const int decodedWidth = s.decoded->width, decodedHeight = s.decoded->height;
    const int decodedFormat = s.decoded->format;
    const int fields = s.secondFieldOffset > 0 ? 2 : 1;
    decode::FrameGeometry frame{workFlags, decodedWidth, decodedHeight, fields, wantedWidth, wantedHeight, decodedFormat};
    if (!decode::keepsGeometry(s.geometry, frame) && !reconfigure(s, frame)) return kDecodeNoScaler;

    if (outWidth) *outWidth = s.geometry.sourceWidth;
    if (outHeight) *outHeight = s.geometry.sourceHeight;
    const int64_t needed = static_cast<int64_t>(s.geometry.outputWidth) * s.geometry.outputHeight * s.bytesPerPixel;
    if (outputSize < needed) return kDecodeBufferTooSmall;

    const bool direct = decode::isDirectMode(workFlags, s.geometry.outputWidth);
    if (direct) {
        av_image_fill_arrays(s.output->data, s.output->linesize, output, s.outputFormat, s.geometry.outputWidth,
                             s.geometry.outputHeight, 1);
    }

    const int h = decode::shownHeight(decodedHeight);  // rows of one picture
    const int sourceHeight = s.geometry.sourceHeight;
    const AVFrame* source = s.decoded;
    const bool fieldWork = (workFlags & 0x05) == 0x05;
    if (fields == 2) {
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(decodedFormat));
        // Both halves must fit the field buffer whole, so chroma rows may not straddle them.
        if (!copyablePixelFormat(decodedFormat) || (h & ((1 << d->log2_chroma_h) - 1)) != 0 || !prepareFieldBuffer(s))
            return kDecodeNoSecondField;
        copyPicture(s.field, s.decoded, decodedWidth, h, 0);
        int second = decodePacket(s, data + s.secondFieldOffset, length - s.secondFieldOffset);
        // A second picture of another size or format would not fit the lower half.
        if (second <= 0 || s.decoded->width != decodedWidth || decode::shownHeight(s.decoded->height) != h ||
            s.decoded->format != decodedFormat)
            return kDecodeNoSecondField;
        copyPicture(s.field, s.decoded, decodedWidth, h, h);
        if (fieldWork) doubleUpperField(s.field, decodedWidth, sourceHeight);
        source = s.field;
    } else if (fieldWork) {
        if (!copyablePixelFormat(decodedFormat) || !prepareFieldBuffer(s)) return kDecodeScaleFailed;
        weavePicture(s.field, s.decoded, decodedWidth, h);
        source = s.field;
    }

    if (!s.scaler) {
        s.scaler = sws_getContext(s.geometry.sourceWidth, sourceHeight, static_cast<AVPixelFormat>(decodedFormat),
                                  s.geometry.outputWidth, s.geometry.outputHeight, s.outputFormat, SWS_FAST_BILINEAR,
                                  nullptr, nullptr, nullptr);
        if (!s.scaler) return kDecodeNoScaler;
    }
    int rows = sws_scale(s.scaler, source->data, source->linesize, 0, sourceHeight, s.output->data, s.output->linesize);
    if (direct) {
        s.output->data[0] = nullptr;  // the caller's buffer is only lent for this call
        if (rows <= 0) return kDecodeScaleFailed;
        return kDecodeWritten;
    }
    if (rows <= 0) return kDecodeScaleFailed;
    copyOut(s, workFlags, output);
    return kDecodeWritten;
}

}  // namespace

int32_t Decoder_Init(int32_t slot, int32_t videoType, int32_t outputFormat, int32_t threadCount) {
    if (!slotInRange(slot)) return kSlotOutOfRange;
    vm_log("Decoder_Init in with slot:%d, type:%d, fmt:%d, thrcnt:%d\n", slot, videoType, outputFormat, threadCount);
    if (outputFormat < 1 || outputFormat > 8 || videoType < 1 || videoType > 4) return -1;
    decode::registerFFmpegOnce();

    DecoderEntry& entry = decoderTable()[static_cast<size_t>(slot)];
    std::lock_guard lock(entry.lock);
    // Opening an open slot starts it afresh rather than losing what it holds.
    entry.slot.reset();
    auto s = std::make_unique<DecoderSlot>();
    s->codec = avcodec_find_decoder(codecFor(videoType));
    if (!s->codec) return -1;
    s->outputFormat = pixelFormatFor(outputFormat);
    s->bytesPerPixel = decode::bytesPerPixel(outputFormat);
    s->context = avcodec_alloc_context3(s->codec);
    if (!s->context) return -1;
    s->context->thread_count = threadCount > 0 ? threadCount : 1;
    // Frame threads would hold every picture back by a frame per thread; live pictures are
    // wanted at once, so the threads work on slices of one picture.
    s->context->thread_type = FF_THREAD_SLICE;
    if (avcodec_open2(s->context, s->codec, nullptr) < 0) return -1;
    s->decoded = av_frame_alloc();
    s->output = av_frame_alloc();
    s->field = av_frame_alloc();
    s->packet = av_packet_alloc();
    if (!s->decoded || !s->output || !s->field || !s->packet) return -1;
    s->releaseBuffers();
    s->countdown = 2;
    s->secondFieldOffset = 0;
    s->open = true;
    entry.slot = std::move(s);
    return 1;
}

int32_t Decoder_UnInit(int32_t slot) {
    if (!slotInRange(slot)) return kSlotOutOfRange;
    DecoderEntry& entry = decoderTable()[static_cast<size_t>(slot)];
    std::lock_guard lock(entry.lock);
    if (!entry.slot || !entry.slot->open) return -1;
    entry.slot.reset();
    return 1;
}

int32_t Decoder_DecodeFrame(int32_t slot, const uint8_t* data, int32_t length, int32_t wantedWidth,
                            int32_t wantedHeight, int32_t flags, int32_t* outWidth, int32_t* outHeight,
                            uint8_t* output, int64_t outputSize) {
    if (!slotInRange(slot)) return kSlotOutOfRange;
    if (!output || !data || length <= 0) return kDecodeBadCall;
    DecoderEntry& entry = decoderTable()[static_cast<size_t>(slot)];
    std::lock_guard lock(entry.lock);
    if (!entry.slot || !entry.slot->open) return kDecodeBadCall;
    return decodeLocked(*entry.slot, data, length, wantedWidth, wantedHeight, flags, outWidth, outHeight, output,
                        outputSize);
}
