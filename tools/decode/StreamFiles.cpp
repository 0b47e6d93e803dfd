/*
 * Turns a raw video file into a list of packets in memory and turns one RGB picture into a PNG
 * file, both through FFmpeg. A stream type number picks the demuxer by name, and each packet read
 * is copied out with its key flag, so the result outlives the FFmpeg objects. The functions share
 * no state and can be called in any order.
 */
#include "tools/decode/StreamFiles.h"

#include <cstdio>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

namespace decode_tool {

int streamTypeFromName(const std::string& name) {
    if (name == "h264") return 8;
    if (name == "h265" || name == "hevc") return 12;
    if (name == "mpeg4") return 1;
    if (name == "mjpeg") return 2;
    return 0;
}

// The two numberings overlap, so they must not be mixed: 2 is Motion JPEG as a stream type but
// H.264 as a decoder type.
int decoderTypeFor(int streamType) {
    switch (streamType) {
    case 8:
        return 2;
    case 12:
        return 4;
    case 1:
        return 1;
    case 2:
        return 3;
    default:
        return 0;
    }
}

namespace {

const char* demuxerFor(int streamType) {
    switch (streamType) {
    case 8:
        return "h264";
    case 12:
        return "hevc";
    case 1:
        return "m4v";
    case 2:
        return "mjpeg";
    default:
        return nullptr;
    }
}

// av_strerror writes a generic text even for a code it does not know, so the message is not empty.
std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace

bool readAccessUnits(const std::string& path, int streamType, std::vector<AccessUnit>& units, std::string& error,
                     StreamInfo* info) {
    const char* name = demuxerFor(streamType);
    const AVInputFormat* input = name ? av_find_input_format(name) : nullptr;
    if (!input) {
        error = "unknown stream type";
        return false;
    }
    AVFormatContext* format = nullptr;
    // On failure FFmpeg frees the context itself, so the early return has nothing to close.
    int ret = avformat_open_input(&format, path.c_str(), input, nullptr);
    if (ret < 0) {
        error = path + ": " + errorText(ret);
        return false;
    }
    // The size is optional: if probing fails, info keeps its values and reading goes on. Packets
    // read while probing are buffered by FFmpeg and still come out of the loop below.
    if (info && avformat_find_stream_info(format, nullptr) >= 0 && format->nb_streams > 0) {
        info->width = format->streams[0]->codecpar->width;
        info->height = format->streams[0]->codecpar->height;
    }
    AVPacket* packet = av_packet_alloc();
    while (packet && (ret = av_read_frame(format, packet)) >= 0) {
        // The bytes must be copied before the unref, which gives the packet's buffer back.
        units.push_back({std::vector<uint8_t>(packet->data, packet->data + packet->size),
                         (packet->flags & AV_PKT_FLAG_KEY) != 0});
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    // The loop ends on any negative code, and only end of file means the stream was read whole.
    // Units read before an error stay in the vector.
    if (ret != AVERROR_EOF) {
        error = path + ": " + errorText(ret);
        return false;
    }
    return true;
}

bool writePng(const std::string& path, const uint8_t* rgb, int width, int height) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (!codec) return false;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    bool ok = false;
    if (context && frame && packet) {
        context->width = width;
        context->height = height;
        context->pix_fmt = AV_PIX_FMT_RGB24;
        context->time_base = AVRational{1, 25};
        frame->format = AV_PIX_FMT_RGB24;
        frame->width = width;
        frame->height = height;
        // The frame borrows the caller's pixels and has no buffer reference of its own, so freeing
        // it leaves them alone. Rows are packed without padding: a width of 100 gives a line size
        // of 300.
        frame->data[0] = const_cast<uint8_t*>(rgb);
        frame->linesize[0] = width * 3;
        if (avcodec_open2(context, codec, nullptr) >= 0 && avcodec_send_frame(context, frame) >= 0 &&
            avcodec_receive_packet(context, packet) >= 0) {
            std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
            ok = file && std::fwrite(packet->data, 1, static_cast<size_t>(packet->size), file.get()) ==
                             static_cast<size_t>(packet->size);
        }
    }
    // The free functions accept null objects, so a failed allocation can share this one way out.
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    return ok;
}

}  // namespace decode_tool
