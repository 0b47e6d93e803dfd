/*
 * Reads video through FFmpeg and delivers each decoded picture in grey on a worker thread. start()
 * opens the source and decoder on the caller's thread, so those errors are reported at once, then
 * hands them to a thread that runs run(). That loop reads packets, decodes, waits for a clip's due
 * time, converts and calls the handler. The atomic stop_ ends it and running_ tells whether it is
 * still going; stop() sets the first and joins.
 */
#include "kit/CameraCapture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "compat/Clock.h"
#include "compat/Log.h"

namespace kit {

std::string defaultCameraSource() {
    // A variable set to an empty string counts as unset.
    const char* clip = std::getenv("VISTAMOOR_CAMERA");
    return clip && *clip ? clip : "/dev/video0";
}

CameraAuthorization cameraAuthorizationStatus() {
    if (const char* denied = std::getenv("VISTAMOOR_CAMERA_DENIED"); denied && *denied) return CameraAuthorization::Denied;
    const std::string source = defaultCameraSource();
    struct stat st {};
    // The order matters: stat() first shows that the source exists, and errno is read straight
    // after the access() that set it.
    if (stat(source.c_str(), &st) == 0 && access(source.c_str(), R_OK) != 0 && errno == EACCES)
        return CameraAuthorization::Denied;
    return CameraAuthorization::Authorized;
}

// Owns the FFmpeg contexts. The three calls accept null pointers, so an input that start() gave up
// on halfway is released just the same.
struct CameraCapture::Input {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwsContext* scale = nullptr;
    int stream = -1;
    ~Input() {
        sws_freeContext(scale);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

CameraCapture::CameraCapture(std::string source) : source_(std::move(source)) {}

CameraCapture::~CameraCapture() { stop(); }

namespace {
std::string averror(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}
}  // namespace

bool CameraCapture::start(FrameHandler onFrame, std::string* error, bool loop) {
    // Any earlier thread must be joined first, because assigning to a std::thread that is still
    // joinable ends the program.
    stop();
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    // Without this, the lookup of "video4linux2" below would find no such input format.
    avdevice_register_all();
    auto input = std::make_unique<Input>();
    // A device node is read through V4L2; anything else is a clip standing in for the camera.
    const AVInputFormat* format = source_.rfind("/dev/", 0) == 0 ? av_find_input_format("video4linux2") : nullptr;
    int rc = avformat_open_input(&input->format, source_.c_str(), format, nullptr);
    if (rc < 0) return fail("cannot open the camera " + source_ + ": " + averror(rc));
    if ((rc = avformat_find_stream_info(input->format, nullptr)) < 0) return fail("no stream in " + source_);
    const AVCodec* decoder = nullptr;
    input->stream = av_find_best_stream(input->format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (input->stream < 0 || !decoder) return fail("no video in " + source_);
    input->codec = avcodec_alloc_context3(decoder);
    if (!input->codec ||
        avcodec_parameters_to_context(input->codec, input->format->streams[input->stream]->codecpar) < 0 ||
        avcodec_open2(input->codec, decoder, nullptr) < 0)
        return fail("cannot decode the video of " + source_);
    // Both flags are set before the thread exists: stop() has left stop_ true, which would end
    // run() at once, and a later running_ = true could overwrite the false of a thread already
    // finished.
    stop_ = false;
    running_ = true;
    thread_ = std::thread([this, in = input.release(), onFrame = std::move(onFrame), loop] {
        std::unique_ptr<Input> owned(in);
        run(owned.get(), onFrame, loop);
        running_ = false;
    });
    return true;
}

void CameraCapture::stop() {
    stop_ = true;
    // A thread cannot join itself, hence the id check. The join also waits for a handler call in
    // progress, so the handler must not wait for the thread that is calling stop().
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void CameraCapture::run(Input* in, FrameHandler onFrame, bool loop) {
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const AVRational base = in->format->streams[in->stream]->time_base;
    const bool isClip = source_.rfind("/dev/", 0) != 0;
    compat::Nanos origin = compat::now();
    int64_t firstPts = AV_NOPTS_VALUE;
    GrayFrame gray;
    while (!stop_) {
        int rc = av_read_frame(in->format, packet);
        // For another round the decoder drops what it held from the end of the clip, and the clock
        // origin and first timestamp are taken anew, so that pacing starts from zero.
        if (rc == AVERROR_EOF && isClip && loop) {
            av_seek_frame(in->format, in->stream, 0, AVSEEK_FLAG_BACKWARD);
            avcodec_flush_buffers(in->codec);
            origin = compat::now();
            firstPts = AV_NOPTS_VALUE;
            continue;
        }
        if (rc < 0) break;
        // Packets of other streams, and those the decoder refuses, are passed over without ending
        // the capture. One packet may yield no frame or several, hence the inner loop.
        if (packet->stream_index == in->stream && avcodec_send_packet(in->codec, packet) >= 0) {
            while (!stop_ && avcodec_receive_frame(in->codec, frame) >= 0) {
                // A clip plays at its own pace on the program clock, as a camera would deliver it.
                if (isClip && frame->best_effort_timestamp != AV_NOPTS_VALUE) {
                    if (firstPts == AV_NOPTS_VALUE) firstPts = frame->best_effort_timestamp;
                    // Timestamps count in units of the stream's time base: at 1/90000, a frame
                    // 3000 units after the first is due 33333 microseconds after origin. The wait
                    // sleeps at most 20 ms at a time, to notice stop_ soon.
                    const int64_t us = av_rescale_q(frame->best_effort_timestamp - firstPts, base, {1, 1000000});
                    const compat::Nanos due = origin + std::chrono::microseconds(us);
                    while (!stop_ && compat::now() < due) compat::sleepFor(std::min<compat::Nanos>(due - compat::now(), std::chrono::milliseconds(20)));
                }
                // Reuses the converter while size and format stay the same and replaces it when
                // they change midway, so the result has to be stored back.
                in->scale = sws_getCachedContext(in->scale, frame->width, frame->height,
                                                 static_cast<AVPixelFormat>(frame->format), frame->width, frame->height,
                                                 AV_PIX_FMT_GRAY8, SWS_BILINEAR, nullptr, nullptr, nullptr);
                if (!in->scale) continue;
                gray.width = frame->width;
                gray.height = frame->height;
                // The one buffer serves all frames, so a handler that wants to keep a picture must
                // copy it before returning.
                gray.pixels.resize(static_cast<size_t>(frame->width) * static_cast<size_t>(frame->height));
                uint8_t* planes[4] = {gray.pixels.data(), nullptr, nullptr, nullptr};
                int strides[4] = {frame->width, 0, 0, 0};
                sws_scale(in->scale, frame->data, frame->linesize, 0, frame->height, planes, strides);
                if (!stop_) onFrame(gray);
            }
        }
        av_packet_unref(packet);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
}

}  // namespace kit
