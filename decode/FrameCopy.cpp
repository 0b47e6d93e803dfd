/*
 * Turns small integer codes into FFmpeg codec and pixel format ids, and copies picture rows
 * between frames one plane at a time. The copies take the format from the source frame, the bytes
 * per row from av_image_get_linesize and the rows per plane from planeRows, so row padding is left
 * alone and chroma planes shrink with the format. Nothing is allocated or compared here: the
 * target must already have buffers of the same format and sufficient size.
 */
#include "decode/FrameCopy.h"

#include <cstring>

#include "decode/DecodeRules.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace decode {

AVCodecID codecFor(int videoType) {
    switch (videoType) {
    case 1:
        return AV_CODEC_ID_MPEG4;
    case 2:
        return AV_CODEC_ID_H264;
    case 3:
        return AV_CODEC_ID_MJPEG;
    case 4:
        return AV_CODEC_ID_HEVC;
    default:
        return AV_CODEC_ID_NONE;
    }
}

AVPixelFormat pixelFormatFor(int outputFormat) {
    switch (outputFormat) {
    case 1:
        return AV_PIX_FMT_RGB24;
    case 2:
        return AV_PIX_FMT_BGR24;
    case 3:
        return AV_PIX_FMT_BGRA;
    case 4:
        return AV_PIX_FMT_RGBA;
    case 5:
        return AV_PIX_FMT_RGB565LE;
    case 6:
        return AV_PIX_FMT_BGR565LE;
    case 7:
        return AV_PIX_FMT_RGB555LE;
    case 8:
        return AV_PIX_FMT_BGR555LE;
    default:
        return AV_PIX_FMT_NONE;
    }
}

bool copyablePixelFormat(int format) {
    // The lookup gives null for an unknown id such as AV_PIX_FMT_NONE, so the pointer is tested
    // before its flags.
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
    return d && !(d->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM));
}

int planeRows(const AVPixFmtDescriptor* d, int plane, int rows) {
    bool chroma = (plane == 1 || plane == 2);
    // Rounds up so that an odd height keeps its last chroma row: 5 rows of 4:2:0 give 3 chroma
    // rows.
    return chroma ? AV_CEIL_RSHIFT(rows, d->log2_chroma_h) : rows;
}

void copyPicture(AVFrame* to, const AVFrame* from, int width, int rows, int atRow) {
    auto format = static_cast<AVPixelFormat>(from->format);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    for (int p = 0; p < av_pix_fmt_count_planes(format); ++p) {
        int bytes = av_image_get_linesize(format, width, p);
        int n = planeRows(d, p, rows);
        int first = planeRows(d, p, atRow);
        av_image_copy_plane(to->data[p] + static_cast<ptrdiff_t>(first) * to->linesize[p], to->linesize[p],
                            from->data[p], from->linesize[p], bytes, n);
    }
}

void copyPictureToAlternateRows(AVFrame* to, int toRows, const AVFrame* from, int width, int rows, int parity) {
    auto format = static_cast<AVPixelFormat>(from->format);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    for (int p = 0; p < av_pix_fmt_count_planes(format); ++p) {
        int bytes = av_image_get_linesize(format, width, p);
        int limit = planeRows(d, p, toRows);
        int n = planeRows(d, p, rows);
        // With toRows 5, parity 1 and 3 source rows, luma rows 0 and 1 land on 1 and 3; the third
        // would land on 5 and is dropped.
        for (int r = 0; r < n && 2 * r + parity < limit; ++r)
            std::memcpy(to->data[p] + static_cast<ptrdiff_t>(2 * r + parity) * to->linesize[p],
                        from->data[p] + static_cast<ptrdiff_t>(r) * from->linesize[p], static_cast<size_t>(bytes));
    }
}

void doubleUpperField(AVFrame* f, int width, int height) {
    auto format = static_cast<AVPixelFormat>(f->format);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    for (int p = 0; p < av_pix_fmt_count_planes(format); ++p) {
        int bytes = av_image_get_linesize(format, width, p);
        // Row r reads row r / 2, which has not been overwritten yet: for 4 rows, 3 takes 1, 2
        // takes 1 and 1 takes 0. From the top, row 1 would be replaced before row 2 read it.
        for (int r = planeRows(d, p, height) - 1; r > 0; --r)
            std::memcpy(f->data[p] + static_cast<ptrdiff_t>(r) * f->linesize[p],
                        f->data[p] + static_cast<ptrdiff_t>(r / 2) * f->linesize[p], static_cast<size_t>(bytes));
    }
}

void weavePicture(AVFrame* to, const AVFrame* from, int width, int height) {
    auto format = static_cast<AVPixelFormat>(from->format);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    CopyLayout weave{false, false, true};
    for (int p = 0; p < av_pix_fmt_count_planes(format); ++p) {
        int bytes = av_image_get_linesize(format, width, p);
        // sourceRowFor gets the plane's own row count, so chroma is woven within its own height.
        int rows = planeRows(d, p, height);
        for (int t = 0; t < rows; ++t)
            std::memcpy(to->data[p] + static_cast<ptrdiff_t>(t) * to->linesize[p],
                        from->data[p] + static_cast<ptrdiff_t>(sourceRowFor(weave, t, rows)) * from->linesize[p],
                        static_cast<size_t>(bytes));
    }
}

}  // namespace decode
