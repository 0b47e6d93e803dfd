// The pure decisions of the decoder and converter slots, over plain data, so they can be tested
// as tables without FFmpeg.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace decode {

// --- Decoder slots

// Output format 1..8: bytes per pixel (3, 4 or 2), 0 for an unknown format.
int bytesPerPixel(int outputFormat);

// Two-field detection of one decoder input. While `countdown` is above 0 the input is scanned
// for 00 00 00 01 01 at every position 0..length-5; every match records its position (the last
// wins) and sets the countdown to 2; without a match past position 0 the countdown drops by 1.
struct FieldScan {
    int secondFieldOffset = 0;  // 0: the input holds one picture
    int countdown = 0;
};
FieldScan scanDecoderFields(const uint8_t* data, int length, int countdown);

// What the decoder slot's buffers were last set up for.
struct DecoderGeometry {
    int lastFlags = 0;
    int sourceWidth = 0, sourceHeight = 0;
    int outputWidth = 0, outputHeight = 0;
    int sourcePixelFormat = -1;
};
// What this frame needs.
struct FrameGeometry {
    int workFlags = 0;
    int decodedWidth = 0, decodedHeight = 0;  // as the decoder gives them
    int fields = 1;
    int wantedWidth = 0, wantedHeight = 0;
    int pixelFormat = -1;
};
// Decoded height as shown: 1088 rows are shown as 1080.
int shownHeight(int decodedHeight);
// The geometry a frame asks for: source = (decoded width, fields x shown height); output = the
// wanted size when both wanted values are above 0, else the source size.
DecoderGeometry geometryFor(const FrameGeometry& frame);
// True when the buffers set up for `current` serve `frame` unchanged.
bool keepsGeometry(const DecoderGeometry& current, const FrameGeometry& frame);

// Direct mode: the scaler writes into the caller's buffer, no copy (work flags exactly 0x10).
// Only for widths that are a multiple of 8: the scaler leaves the last width % 8 columns of an
// unaligned destination unwritten, so other widths go through the slot's own buffer.
bool isDirectMode(int workFlags, int outputWidth);

// How the copy places rows: `rowFromTop(t)` is the converted row that lands in output row t
// counted from the top of the caller's buffer; mirrored rows reverse their pixels.
struct CopyLayout {
    bool bottomUp = true;
    bool mirrored = false;
    bool interleave = false;  // two stacked fields woven into alternate rows
};
CopyLayout copyLayoutFor(int workFlags);
// The converted row shown in buffer row `t` (0 = first row in memory) of a picture `height`
// rows high.
int sourceRowFor(const CopyLayout& layout, int t, int height);

// --- Converter slots

// Results of the name and type test of Converter_Init: 0 fine, else -1, -2 or -3.
int checkConverterOutput(const char* outFile, int videoType, int audioType);

inline bool isConverterVideo(int type) { return type == 1 || type == 2 || type == 8 || type == 12; }

// Length of the decoder configuration (parameter sets) at the head of a key frame: the bytes
// before the start code of its first random-access picture. -1 when that picture is missing
// or stands first. Motion JPEG has none (0).
long decoderConfigLength(const uint8_t* data, size_t length, int videoType);

// Converter two-field detection, while the countdown is -1 or more: the first 00 00 00 01 01
// past position 0 (positions up to length-6) is the start of the second field and sets the
// countdown to 0; otherwise the countdown drops by 1. The offset is 0 for a one-picture frame.
struct ConverterFieldScan {
    int secondFieldOffset = 0;
    int countdown = 0;
};
ConverterFieldScan scanConverterFields(const uint8_t* data, int length, int countdown);

// Drift of video toward audio: `d` = video timestamp - last audio timestamp (ms).
int avSyncOffset(int64_t d, int audioFrameMs);

// Step of the video clock for one frame (ms) from the timestamp difference to the last video
// timestamp. A reversal of 3 s or more is a timestamp problem.
// With `maxForwardMs` above 0, a forward step beyond it is a timestamp problem too.
struct VideoStep {
    int32_t step = 0;
    bool reversed = false;  // a small reversal, overridden to +33 ms (logged)
    bool same = false;      // the last timestamp again (not on the first frame), stepped +33 ms
    bool problem = false;   // a reversal of 3 s or more, or a forward gap beyond the limit
    bool gap = false;       // the problem is a forward gap
};
VideoStep videoStepFor(uint32_t timestamp, uint32_t lastVideoTs, bool firstFrame, int32_t maxForwardMs = 0);

// Step after a pending audio correction (never below 1 ms); `applied` takes the difference.
int32_t applySyncCorrection(int32_t step, int32_t syncTarget, int32_t& syncApplied);

// Sync target after an audio packet: how far video must move forward for audio that runs more
// than 192 ms ahead of its timestamps, when those timestamps moved forward; else 0.
int32_t syncTargetFor(int64_t elapsedMs, int64_t sampleCount, bool timestampMovedForward);

// Why a video key frame starts a new file (none when it does not).
enum class SplitReason { None, TimestampProblem, FileSize, Resolution };
SplitReason splitReasonFor(bool timestampProblem, int width, int height, int fileWidth, int fileHeight,
                           int splitSizeMB, int64_t bytesWritten);

// The name of split file `index`: the first name cut at `baseLength`, then "_<index>.<ext>".
// Empty when it would not fit in `capacity` bytes with its terminating NUL.
std::string splitFileName(std::string_view current, int baseLength, int index, size_t capacity);

}  // namespace decode
