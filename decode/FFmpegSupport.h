// What the decoder and converter slots share over FFmpeg: the one-time set-up of the library
// and its log hook, and the in-memory probe of a first video frame.
#pragma once

#include <cstdarg>
#include <cstdint>

extern "C" {
#include <libavformat/avformat.h>
}

namespace decode {

// First call in the process: routes FFmpeg's log through Converter_LogHook. Any thread.
void registerFFmpegOnce();

// The playback decoder's and clip converter's own first-use flag (apart from the slots'):
// true for the first caller in the process, which then announces the set-up. Sets up FFmpeg.
bool registerPlaybackOnce();

// The probe of a first frame: an in-memory demuxer over exactly the given bytes.
struct ProbeContext {
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    const uint8_t* data = nullptr;  // the caller's bytes; valid only during the probe
    int64_t length = 0;
    int64_t position = 0;
};
// Closes the demuxer and its I/O context; safe on an empty probe.
void closeProbe(ProbeContext& probe);

}  // namespace decode

// FFmpeg's log callback: messages below debug level become "[FFMPEG] %s" lines.
void Converter_LogHook(void* avClass, int level, const char* fmt, va_list args);

// Opens an in-memory demuxer for `videoType` (1, 2, 8, 12) over `data` and reads its stream
// parameters. 1; -1 no I/O context; -2 no demuxer for the type; -3 the demuxer did not open;
// -4 no stream parameters. On failure the probe is left closed.
int InitAndVerifyVideoFormat(decode::ProbeContext& probe, const uint8_t* data, int32_t length, int32_t videoType);
