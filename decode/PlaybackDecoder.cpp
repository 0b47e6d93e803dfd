// The playback decoder context: one FFmpeg decoder whose pictures are fitted into a wanted box
// and written top-down into the caller's buffer.
#include <unistd.h>

#include <climits>
#include <cstring>

#include "compat/Log.h"
#include "decode/DecodeRules.h"
#include "decode/FFmpegSupport.h"
#include "decode/FrameCopy.h"
#include "decode/playback_codecs.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace {

int processorCount() {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

void releaseContext(PB_DecoderContext* c) {
    avcodec_free_context(&c->codecContext);
    av_frame_free(&c->decoded);
    av_frame_free(&c->scaled);
    av_frame_free(&c->interleaved);
    av_frame_free(&c->field);
    av_frame_free(&c->output);
    av_packet_free(&c->packet);
    sws_freeContext(c->scaler);
    sws_freeContext(c->converter);
    c->scaler = c->converter = nullptr;
    c->codec = nullptr;
    c->m_nInited = 0;
}

// Drops the buffers and scalers made for the last geometry; they are made again when needed.
void releaseBuffers(PB_DecoderContext* c) {
    for (AVFrame* f : {c->scaled, c->interleaved, c->field, c->output})
        if (f) av_frame_unref(f);
    sws_freeContext(c->scaler);
    sws_freeContext(c->converter);
    c->scaler = c->converter = nullptr;
}

bool ensureFrame(AVFrame* f, int format, int width, int height) {
    if (f->buf[0] && f->format == format && f->width == width && f->height == height) return true;
    av_frame_unref(f);
    f->format = format;
    f->width = width;
    f->height = height;
    return av_frame_get_buffer(f, 32) >= 0;
}

// Feeds one packet and takes its picture into c->decoded: 1 picture, 0 none yet, -1 refused.
int decodePacket(PB_DecoderContext* c, const uint8_t* data, int length, bool drain) {
    av_packet_unref(c->packet);
    c->fed = 1;
    c->packet->data = const_cast<uint8_t*>(data);  // FFmpeg copies unowned packet data
    c->packet->size = length;
    int ret = avcodec_send_packet(c->codecContext, c->packet);
    if (ret == AVERROR(EAGAIN)) {
        av_frame_unref(c->decoded);
        avcodec_receive_frame(c->codecContext, c->decoded);
        ret = avcodec_send_packet(c->codecContext, c->packet);
    }
    c->packet->data = nullptr;
    c->packet->size = 0;
    if (ret < 0) return -1;
    av_frame_unref(c->decoded);
    ret = avcodec_receive_frame(c->codecContext, c->decoded);
    if (ret == 0) return 1;
    if (ret != AVERROR(EAGAIN)) return -1;
    if (!drain) return 0;
    // A picture held back for reordering: end the stream to get it, then start afresh.
    if (avcodec_send_packet(c->codecContext, nullptr) < 0) return 0;
    ret = avcodec_receive_frame(c->codecContext, c->decoded);
    avcodec_flush_buffers(c->codecContext);
    return ret == 0 ? 1 : 0;
}

bool isFieldStart(const uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1 && p[4] == 1; }

// Offset of the second field (0: one picture) while two-field detection runs.
int scanFields(PB_DecoderContext* c, const uint8_t* data, int length) {
    if (c->fieldCountdown <= 0) return 0;
    for (int i = 0; i + 5 <= length; ++i) {
        if (!isFieldStart(data + i)) continue;
        c->fieldCountdown = 2;
        return i;
    }
    c->fieldCountdown -= 1;
    return 0;
}

// Scales `rows` rows of `source` straight into the caller's buffer in the output format.
// Widths that are not a multiple of 8 go through an aligned picture: the scaler leaves the last
// columns of such an unaligned destination unwritten.
int scaleToOutput(PB_DecoderContext* c, SwsContext* scaler, uint8_t* const* planes, const int* strides, int rows,
                  uint8_t* out, int failure) {
    const int w = c->outputWidth, h = c->outputHeight;
    const auto format = static_cast<AVPixelFormat>(c->pixelFormat);
    if (w % 8 == 0) {
        av_image_fill_arrays(c->output->data, c->output->linesize, out, format, w, h, 1);
        int n = sws_scale(scaler, planes, strides, 0, rows, c->output->data, c->output->linesize);
        c->output->data[0] = nullptr;  // the caller's buffer is only lent for this call
        return n > 0 ? 1 : failure;
    }
    if (!ensureFrame(c->output, format, w, h)) return failure;
    if (sws_scale(scaler, planes, strides, 0, rows, c->output->data, c->output->linesize) <= 0) return failure;
    const int rowBytes = w * c->bytesPerPixel;
    av_image_copy_plane(out, rowBytes, c->output->data[0], c->output->linesize[0], rowBytes, h);
    return 1;
}

}  // namespace

int PB_Decoder_FormatOfKind(int kind) {
    switch (kind) {
    case 0:
        return 2;
    case 1:
        return 4;
    case 2:
        return 1;
    case 3:
        return 3;
    default:
        return 0;
    }
}

void PB_Decoder_FitSize(int sourceWidth, int sourceHeight, int wantedWidth, int wantedHeight, int keepAspect,
                        int* outWidth, int* outHeight) {
    int w = sourceWidth, h = sourceHeight;
    if (wantedWidth != 0 && wantedHeight != 0) {
        if (!keepAspect || (sourceWidth == wantedWidth && sourceHeight == wantedHeight)) {
            w = wantedWidth;
            h = wantedHeight;
        } else {
            // Field pictures (less than half as high as wide) count at twice their height; only
            // the usual sizes keep their own aspect, every other one is shown as 352 : 240.
            const int e = 2 * sourceHeight < sourceWidth ? 2 * sourceHeight : sourceHeight;
            int64_t aw = 352, ah = 240;
            if ((sourceWidth == 1280 && (e == 1024 || e == 960 || e == 720)) || (sourceWidth == 640 && e == 480) ||
                (sourceWidth == 320 && e == 240)) {
                aw = sourceWidth;
                ah = e;
            }
            const int64_t f = wantedHeight * aw / ah;
            const int64_t g = wantedWidth * ah / aw;
            w = static_cast<int>(f < wantedWidth ? f : wantedWidth);
            h = f <= wantedWidth ? wantedHeight : static_cast<int>(g);
        }
    }
    if (w > 2 && w % 2 != 0) w -= 1;
    if (h > 2 && h % 2 != 0) h -= 1;
    if (static_cast<int64_t>(w) * 4 >= static_cast<int64_t>(h) * 10) h *= 2;
    if (outWidth) *outWidth = w;
    if (outHeight) *outHeight = h;
}

int PB_Decoder_Init(PB_DecoderContext* ctx, int type, int outputFormat) {
    vm_log("PB_Decoder_Init() in!(new)(type:%d)\n", type);
    if (decode::registerPlaybackOnce()) vm_log("PB_Decoder_Init() in!(avcodec_register_all) !!");
    if (!ctx || type < 1 || type > 4 || outputFormat < 1 || outputFormat > 8) return -1;
    if (ctx->m_nInited) releaseContext(ctx);  // opening an open context must not leak it
    *ctx = PB_DecoderContext{};
    ctx->codec = avcodec_find_decoder(decode::codecFor(type));
    if (!ctx->codec) return -3;
    ctx->codecContext = avcodec_alloc_context3(ctx->codec);
    if (!ctx->codecContext) return -5;
    ctx->codecContext->thread_count = processorCount();
    // Frame threads would hold every picture back by a frame per thread; the engine shows each
    // frame as it is given, so the threads share the slices of one picture.
    ctx->codecContext->thread_type = FF_THREAD_SLICE;
    int result = 1;
    if (avcodec_open2(ctx->codecContext, ctx->codec, nullptr) < 0) result = -6;
    else if (!(ctx->decoded = av_frame_alloc())) result = -7;
    else if (!(ctx->scaled = av_frame_alloc())) result = -9;
    else if (!(ctx->interleaved = av_frame_alloc())) result = -10;
    else if (!(ctx->field = av_frame_alloc()) || !(ctx->output = av_frame_alloc()) || !(ctx->packet = av_packet_alloc()))
        result = -11;
    if (result != 1) {
        releaseContext(ctx);
        return result;
    }
    ctx->m_nInited = 1;
    ctx->outputFormat = outputFormat;
    ctx->videoType = type;
    ctx->fieldCountdown = 2;
    ctx->pixelFormat = decode::pixelFormatFor(outputFormat);
    ctx->bytesPerPixel = decode::bytesPerPixel(outputFormat);
    ctx->decodedFormat = AV_PIX_FMT_NONE;
    return 1;
}

int PB_Decoder_Free(PB_DecoderContext* ctx) {
    if (!ctx || !ctx->m_nInited) return -1;
    releaseContext(ctx);
    return 1;
}

int PB_Decoder_Reset(PB_DecoderContext* ctx, int outputFormat) {
    if (!ctx || outputFormat < 1 || outputFormat > 8 || ctx->videoType == 0) return -1;
    const int type = ctx->videoType;
    PB_Decoder_Free(ctx);
    return PB_Decoder_Init(ctx, type, outputFormat);
}

int PB_Decoder_Decode(PB_DecoderContext* ctx, int outputFormat, const uint8_t* data, unsigned long length,
                      int wantedWidth, int wantedHeight, uint8_t flags, uint16_t* sourceWidth, uint16_t* sourceHeight,
                      uint16_t* outputWidth, uint16_t* outputHeight, uint8_t* output, uint8_t keepAspect) {
    if (!ctx || !data || length == 0 || length > INT_MAX || !output || !ctx->m_nInited) {
        if (ctx)
            vm_log("pbInBuff=%p, dwInLen=%lu, pbOutBuff=%p, lpstDecoder=%p, lpstDecoder->m_nInited=%d\n",
                   static_cast<const void*>(data), length, static_cast<void*>(output), static_cast<void*>(ctx),
                   ctx->m_nInited);
        return -1;
    }
    const int len = static_cast<int>(length);
    const bool drain = (flags & kPBDrain) != 0;
    int work = flags & ~kPBDrain;
    if (wantedWidth != ctx->wantedWidth || wantedHeight != ctx->wantedHeight || outputFormat != ctx->outputFormat ||
        work != ctx->lastFlags) {
        // A decoder given nothing yet is as fresh as a reopened one (opening one starts a thread
        // per core): it only takes the output format.
        if (!ctx->fed && outputFormat >= 1 && outputFormat <= 8) {
            ctx->outputFormat = outputFormat;
            ctx->pixelFormat = decode::pixelFormatFor(outputFormat);
            ctx->bytesPerPixel = decode::bytesPerPixel(outputFormat);
        } else if (PB_Decoder_Reset(ctx, outputFormat) != 1) {
            return -2;
        }
        if (wantedWidth > 0 && wantedHeight > 0)
            std::memset(output, 0, static_cast<size_t>(wantedWidth) * static_cast<size_t>(wantedHeight) * 4);
        ctx->lastFlags = static_cast<uint8_t>(work);
    }

    const int offset = scanFields(ctx, data, len);
    const bool twoFields = offset > 0;
    int got = decodePacket(ctx, data, twoFields ? offset : len, drain);
    if (got < 0) {
        PB_Decoder_Reset(ctx, outputFormat);
        return -3;
    }
    if (got == 0) return 0;

    AVFrame* d = ctx->decoded;
    const int width = d->width;
    const int rows = decode::shownHeight(d->height);  // 1088 shown as 1080, never more than decoded
    const int format = d->format;
    const int srcHeight = twoFields ? 2 * rows : rows;
    if (width != ctx->sourceWidth || srcHeight != ctx->sourceHeight || wantedWidth != ctx->wantedWidth ||
        wantedHeight != ctx->wantedHeight || keepAspect != ctx->keepAspect || format != ctx->decodedFormat) {
        ctx->sourceWidth = width;
        ctx->sourceHeight = srcHeight;
        ctx->wantedWidth = wantedWidth;
        ctx->wantedHeight = wantedHeight;
        ctx->keepAspect = keepAspect;
        ctx->decodedFormat = format;
        int w = 0, h = 0;
        PB_Decoder_FitSize(width, srcHeight, wantedWidth, wantedHeight, keepAspect, &w, &h);
        ctx->outputWidth = w;
        ctx->outputHeight = h;
        releaseBuffers(ctx);
    }
    if (sourceWidth) *sourceWidth = static_cast<uint16_t>(ctx->sourceWidth);
    if (sourceHeight) *sourceHeight = static_cast<uint16_t>(ctx->sourceHeight);
    if (outputWidth) *outputWidth = static_cast<uint16_t>(ctx->outputWidth);
    if (outputHeight) *outputHeight = static_cast<uint16_t>(ctx->outputHeight);
    const int outW = ctx->outputWidth, outH = ctx->outputHeight;
    if (outW <= 0 || outH <= 0 || !decode::copyablePixelFormat(format)) return -4;
    const auto decoderFormat = static_cast<AVPixelFormat>(format);
    const auto target = static_cast<AVPixelFormat>(ctx->pixelFormat);

    if (twoFields) {
        // First picture on the odd rows, second on the even rows.
        if (!ensureFrame(ctx->field, format, width, srcHeight)) return -4;
        decode::copyPictureToAlternateRows(ctx->field, srcHeight, d, width, rows, 1);
        int second = decodePacket(ctx, data + offset, len - offset, drain);
        if (second < 0) {
            PB_Decoder_Reset(ctx, outputFormat);
            return -3;
        }
        // A second picture of another size or format cannot be woven with the first.
        if (second == 0 || d->width != width || d->format != format || d->height < rows) return 1;
        decode::copyPictureToAlternateRows(ctx->field, srcHeight, d, width, rows, 0);
        work &= ~(kPBHalfPicture | kPBDrain);
    } else if ((work & 0x05) == 0x05) {
        // The woven halves of such a picture are never shown (the decoded picture is), so they
        // are not built; only the half-picture rule is dropped.
        work &= ~kPBHalfPicture;
    }

    if (!twoFields && (work & kPBHalfPicture)) {
        // The lower half, scaled to the whole output, its rows then woven; the half starts on a
        // chroma row so every plane starts at the same picture row.
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(decoderFormat);
        const int start = (rows / 2) & ~((1 << desc->log2_chroma_h) - 1);
        const int half = rows - start;
        uint8_t* planes[4] = {};
        int strides[4] = {};
        for (int p = 0; p < av_pix_fmt_count_planes(decoderFormat); ++p) {
            planes[p] = d->data[p] + static_cast<ptrdiff_t>(decode::planeRows(desc, p, start)) * d->linesize[p];
            strides[p] = d->linesize[p];
        }
        ctx->scaler = sws_getCachedContext(ctx->scaler, width, half, decoderFormat, outW, outH, decoderFormat,
                                           SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
        if (!ctx->scaler || !ensureFrame(ctx->scaled, format, outW, outH) ||
            !ensureFrame(ctx->interleaved, format, outW, outH))
            return -4;
        if (sws_scale(ctx->scaler, planes, strides, 0, half, ctx->scaled->data, ctx->scaled->linesize) <= 0) return -5;
        decode::weavePicture(ctx->interleaved, ctx->scaled, outW, outH);
        ctx->converter = sws_getCachedContext(ctx->converter, outW, outH, decoderFormat, outW, outH, target,
                                              SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
        int ret = ctx->converter ? scaleToOutput(ctx, ctx->converter, ctx->interleaved->data,
                                                 ctx->interleaved->linesize, outH, output, -9)
                                 : -7;
        if (ret < 0) vm_log("!!! %dx%d  %d -> %d\n", outW, outH, format, ctx->pixelFormat);
        return ret;
    }

    // Scaling and conversion in one pass of the fast-bilinear scaler.
    const bool woven = twoFields && (work & kPBFieldSource);
    const AVFrame* source = woven ? ctx->field : d;
    const int sourceRows = woven ? srcHeight : rows;
    ctx->scaler = sws_getCachedContext(ctx->scaler, width, sourceRows, decoderFormat, outW, outH, target,
                                       SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (!ctx->scaler) return -4;
    return scaleToOutput(ctx, ctx->scaler, source->data, source->linesize, sourceRows, output, -5);
}
