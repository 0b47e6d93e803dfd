// Picture plumbing shared by the decoder slots and the playback decoder: FFmpeg ids of the
// video types and output formats, and row copies between pictures of the decoder's format.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

namespace decode {

// Decoder of a video type 1..4 (MPEG-4, H.264, Motion JPEG, H.265); none for other types.
AVCodecID codecFor(int videoType);
// Pixel format of an output format 1..8; none for other formats.
AVPixelFormat pixelFormatFor(int outputFormat);

// True for formats whose planes can be copied row by row (no hardware, palette or bit formats).
bool copyablePixelFormat(int format);
// Rows of plane `plane` for `rows` picture rows.
int planeRows(const AVPixFmtDescriptor* d, int plane, int rows);

// Copies `rows` picture rows of `from` into `to` starting at picture row `atRow`.
void copyPicture(AVFrame* to, const AVFrame* from, int width, int rows, int atRow);
// Copies the `rows` picture rows of `from` into every other row of `to`, starting at row
// `parity` (0 or 1), per plane; rows that would land past `toRows` rows of `to` are left out.
void copyPictureToAlternateRows(AVFrame* to, int toRows, const AVFrame* from, int width, int rows, int parity);
// Line-doubles the upper half over the whole picture, in place, from the bottom up.
void doubleUpperField(AVFrame* f, int width, int height);
// Weaves a picture into `to`: upper-half rows to even rows, lower-half rows to odd rows.
void weavePicture(AVFrame* to, const AVFrame* from, int width, int height);

}  // namespace decode
