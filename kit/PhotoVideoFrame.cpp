// The first picture of a video file, for the photo library's picture requests of video assets.
#include <algorithm>

#include "kit/Image.h"
#include "kit/PhotoLibrary.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace kit {

std::optional<PhotoPicture> decodeVideoFrame(const std::filesystem::path& file, int targetWidth, int targetHeight) {
    AVFormatContext* format = nullptr;
    // FFmpeg leaves nothing to close when opening fails, so this is the one early return; later
    // failures fall through to the cleanup at the end with `picture` still empty.
    if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) return std::nullopt;
    std::optional<PhotoPicture> picture;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    const AVCodec* decoder = nullptr;
    int stream = -1;
    if (frame && packet && avformat_find_stream_info(format, nullptr) >= 0)
        stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    // The order matters: the stream's parameters must be in the context before the decoder is
    // opened, since they carry the setup data many codecs need.
    if (stream >= 0 && decoder && (codec = avcodec_alloc_context3(decoder)) &&
        avcodec_parameters_to_context(codec, format->streams[stream]->codecpar) >= 0 &&
        avcodec_open2(codec, decoder, nullptr) >= 0) {
        bool got = false, draining = false;
        // A bounded number of packets: a file that yields no picture must not keep us reading.
        for (int packets = 0; !got && packets < 2000;) {
            if (!draining) {
                const int read = av_read_frame(format, packet);
                // Any read failure, not just the end of the file, ends the input. The null packet
                // then flushes the decoder, which may still hold back pictures; a very short clip
                // may yield its first one only here.
                if (read < 0) {
                    draining = true;
                    avcodec_send_packet(codec, nullptr);
                } else {
                    // Packets of other streams count towards the limit too, so it bounds the
                    // reading itself and not just the decoding.
                    ++packets;
                    if (packet->stream_index == stream) avcodec_send_packet(codec, packet);
                    av_packet_unref(packet);
                }
            }
            // Before draining, a failure here only means trying the next packet. While draining no
            // more input can come, so an error or the end of the stream leaves the loop.
            const int received = avcodec_receive_frame(codec, frame);
            if (received == 0) got = true;
            else if (draining && received != AVERROR(EAGAIN)) break;
        }
        // The sides are checked before any buffer is sized from them, which bounds the allocation
        // below.
        if (got && frame->width > 0 && frame->height > 0 && frame->width <= Image::kMaxSide &&
            frame->height <= Image::kMaxSide) {
            int width = frame->width, height = frame->height;
            // Same fitting rule as decodePicture: 1920 x 1080 into 320 x 320 scales by min(0.167,
            // 0.296) and gives 320 x 180.
            if (targetWidth > 0 && targetHeight > 0 && (width > targetWidth || height > targetHeight)) {
                const double scale = std::min(double(targetWidth) / width, double(targetHeight) / height);
                width = std::max(1, int(width * scale + 0.5));
                height = std::max(1, int(height * scale + 0.5));
            }
            SwsContext* sws = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), width, height,
                                             AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
            if (sws) {
                PhotoPicture out;
                out.width = width;
                out.height = height;
                out.rgba.resize(size_t(width) * size_t(height) * 4);
                uint8_t* planes[4] = {out.rgba.data(), nullptr, nullptr, nullptr};
                // A stride of exactly four bytes a pixel gives the packed rows PhotoPicture
                // promises.
                int strides[4] = {width * 4, 0, 0, 0};
                // sws_scale returns the number of rows written; anything short of the full height
                // leaves `picture` empty.
                if (sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides) == height)
                    picture = std::move(out);
                sws_freeContext(sws);
            }
        }
    }
    // These calls accept pointers that are still null, so the block serves every path, including
    // failed allocations.
    avcodec_free_context(&codec);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avformat_close_input(&format);
    return picture;
}

}  // namespace kit
