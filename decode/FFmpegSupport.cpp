/*
 * Installs the FFmpeg log hook and opens a demuxer over bytes in memory to check that they hold
 * the expected video type. InitAndVerifyVideoFormat builds the probe, FFmpeg pulls the data
 * through readProbe, and closeProbe takes down whatever part of it exists, both before a new probe
 * and after a failure.
 */
#include "decode/FFmpegSupport.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "compat/Log.h"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

namespace decode {

void registerFFmpegOnce() {
    // FFmpeg 4 and later register their codecs and formats by themselves; what is left of the
    // one-time set-up is the process-wide log hook.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(Converter_LogHook); });
}

bool registerPlaybackOnce() {
    registerFFmpegOnce();
    static std::atomic<bool> done{false};
    // exchange returns the old value, so just one caller gets true, even when several threads
    // race.
    return !done.exchange(true);
}

namespace {

// Hands out the data in pieces: 5000 bytes read through a 4096-byte buffer come as 4096, then 904,
// then end of file.
int readProbe(void* opaque, uint8_t* buffer, int size) {
    auto* probe = static_cast<ProbeContext*>(opaque);
    int64_t left = probe->length - probe->position;
    if (left <= 0) return AVERROR_EOF;
    int n = static_cast<int>(left < size ? left : size);
    std::memcpy(buffer, probe->data + probe->position, static_cast<size_t>(n));
    probe->position += n;
    return n;
}

const char* demuxerFor(int videoType) {
    switch (videoType) {
    case 1:
        return "m4v";
    case 2:
        return "mjpeg";
    case 8:
        return "h264";
    case 12:
        return "hevc";
    default:
        return nullptr;
    }
}

}  // namespace

// The format goes first because it still points at the I/O context. The input bytes are borrowed,
// so their pointer is only dropped.
void closeProbe(ProbeContext& probe) {
    if (probe.format) avformat_close_input(&probe.format);
    if (probe.io) {
        // Freed through the context, since FFmpeg may have replaced the buffer first allocated.
        av_freep(&probe.io->buffer);
        avio_context_free(&probe.io);
    }
    probe.data = nullptr;
    probe.length = probe.position = 0;
}

}  // namespace decode

void Converter_LogHook(void* avClass, int level, const char* fmt, va_list args) {
    if ((level & 0xFF) >= AV_LOG_DEBUG) return;  // high bits may carry a colour
    if (!compat::logEnabled(compat::LogLevel::debug)) return;
    char line[256];
    // Longer messages are cut to 255 characters.
    std::vsnprintf(line, sizeof line, fmt, args);
    vm_log("[FFMPEG] %s", line);
}

// Returns 1 with the probe left open, or a negative step code with it closed. The I/O context
// keeps the address of probe, so probe must not move, and data must stay valid, until closeProbe.
int InitAndVerifyVideoFormat(decode::ProbeContext& probe, const uint8_t* data, int32_t length, int32_t videoType) {
    decode::closeProbe(probe);
    constexpr int kIoBufferSize = 4096;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    if (buffer) probe.io = avio_alloc_context(buffer, kIoBufferSize, 0, &probe, decode::readProbe, nullptr, nullptr);
    if (!probe.io) {
        // Without a context nothing else owns the buffer, so it is freed here.
        av_free(buffer);
        return -1;
    }
    probe.data = data;
    probe.length = length;
    probe.position = 0;

    const char* name = decode::demuxerFor(videoType);
    const AVInputFormat* input = name ? av_find_input_format(name) : nullptr;
    if (!input) {
        if (videoType == 4)
            vm_log_warning("[Converter_Init] ZKV_STREAM_TYPE_MPEG4LIKE_VIDEO is not yet supported! ");
        else if (videoType == 5)
            vm_log_warning("[Converter_Init] ZKV_STREAM_TYPE_EPSON_JPEG_VIDEO is not yet supported! ");
        else
            vm_log_warning("[Converter_Init] stream type error! ");
        vm_log_warning("[Converter_Init] av_find_input_format failed!");
        decode::closeProbe(probe);
        return -2;
    }
    probe.format = avformat_alloc_context();
    if (!probe.format) {
        decode::closeProbe(probe);
        return -3;
    }
    probe.format->pb = probe.io;
    // Tells FFmpeg that the caller owns pb, so closing the format leaves it for closeProbe to
    // free.
    probe.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&probe.format, nullptr, input, nullptr) < 0) {
        probe.format = nullptr;  // freed by the failed open
        decode::closeProbe(probe);
        return -3;
    }
    if (avformat_find_stream_info(probe.format, nullptr) < 0) {
        decode::closeProbe(probe);
        return -4;
    }
    return 1;
}
