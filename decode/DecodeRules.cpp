/*
 * Works out field splits, buffer geometry, row order, clock steps and file splitting for the
 * decoder and converter slots. Nothing is kept between calls: the caller passes in a countdown or
 * correction total and stores what comes back. For a decoded picture the field scan comes first,
 * geometryFor then turns its sizes into buffer sizes, keepsGeometry tells whether the present
 * buffers still fit, and copyLayoutFor gives sourceRowFor the row order.
 */
#include "decode/DecodeRules.h"

#include <cstring>

namespace decode {
namespace {

// Reads five bytes with no bounds check, so the loops that call it must stop early enough.
bool isFieldStart(const uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1 && p[4] == 1; }

}  // namespace

int bytesPerPixel(int outputFormat) {
    switch (outputFormat) {
    case 1:
    case 2:
        return 3;
    case 3:
    case 4:
        return 4;
    case 5:
    case 6:
    case 7:
    case 8:
        return 2;
    default:
        return 0;
    }
}

// From a countdown of 2, two inputs without a match bring it to 0, and later inputs are not
// scanned. A match at 0 alone sets 2 and then drops to 1, so a stream that starts every input this
// way stays scanned.
FieldScan scanDecoderFields(const uint8_t* data, int length, int countdown) {
    FieldScan scan{0, countdown};
    if (countdown <= 0) return scan;
    bool pastStart = false;
    for (int i = 0; i + 5 <= length; ++i) {
        if (!isFieldStart(data + i)) continue;
        scan.countdown = 2;
        scan.secondFieldOffset = i;  // the last match wins
        pastStart = pastStart || i > 0;
    }
    if (!pastStart) scan.countdown -= 1;  // a match at 0 alone still counts as one picture
    return scan;
}

// Coded heights come in multiples of 16, which 1080 is not; the 8 padding rows are cut. Other
// heights pass unchanged.
int shownHeight(int decodedHeight) { return decodedHeight == 1088 ? 1080 : decodedHeight; }

DecoderGeometry geometryFor(const FrameGeometry& frame) {
    DecoderGeometry g;
    g.lastFlags = frame.workFlags;
    g.sourceWidth = frame.decodedWidth;
    // Two fields of 1088 decoded rows give 2 x 1080 = 2160 source rows.
    g.sourceHeight = frame.fields * shownHeight(frame.decodedHeight);
    if (frame.wantedWidth > 0 && frame.wantedHeight > 0) {
        g.outputWidth = frame.wantedWidth;
        g.outputHeight = frame.wantedHeight;
    } else {
        g.outputWidth = g.sourceWidth;
        g.outputHeight = g.sourceHeight;
    }
    g.sourcePixelFormat = frame.pixelFormat;
    return g;
}

// Compares derived sizes, so a changed request that yields the same output size keeps the buffers.
bool keepsGeometry(const DecoderGeometry& current, const FrameGeometry& frame) {
    DecoderGeometry want = geometryFor(frame);
    return want.lastFlags == current.lastFlags && want.sourceWidth == current.sourceWidth &&
           want.sourceHeight == current.sourceHeight && want.outputWidth == current.outputWidth &&
           want.outputHeight == current.outputHeight && want.sourcePixelFormat == current.sourcePixelFormat;
}

bool isDirectMode(int workFlags, int outputWidth) { return workFlags == 0x10 && outputWidth % 8 == 0; }

CopyLayout copyLayoutFor(int workFlags) {
    CopyLayout layout;
    // The first flag that matches decides: 0x10 beats 0x20, which beats 0x08. With none of them
    // the defaults stay, bottom-up and unmirrored.
    if (workFlags & 0x10) {
        layout.bottomUp = false;
    } else if (workFlags & 0x20) {
        layout.bottomUp = true;
        layout.mirrored = true;
    } else if (workFlags & 0x08) {
        layout.bottomUp = false;
        layout.mirrored = true;
    }
    // With 0x01 also set, the decoder has already arranged the rows before scaling, so the copy
    // must not interleave them again.
    layout.interleave = (workFlags & 0x04) && !(workFlags & 0x01);
    return layout;
}

int sourceRowFor(const CopyLayout& layout, int t, int height) {
    int top = layout.bottomUp ? height - 1 - t : t;
    if (!layout.interleave) return top;
    // Even rows from the upper field, odd rows from the lower one; with an odd height the upper
    // field has the extra row, so no row lands outside the picture.
    int half = (height + 1) / 2;
    // For height 5, half is 3 and rows 0 to 4 from the top come from 0, 3, 1, 4, 2.
    return (top % 2 == 0) ? top / 2 : half + top / 2;
}

int checkConverterOutput(const char* outFile, int videoType, int audioType) {
    if (outFile == nullptr || outFile[0] == '\0' || videoType == 0 || audioType == 0) return -1;
    size_t n = std::strlen(outFile);
    // Leaves room for the NUL in 512 bytes.
    if (n > 511) return -1;
    // Must precede the pointer arithmetic below, which steps back four characters from the end.
    if (n < 4) return -2;
    const char* ext = outFile + n - 4;
    bool mov = std::strcmp(ext, ".mov") == 0;
    bool mp4 = std::strcmp(ext, ".mp4") == 0;
    if (!mov && !mp4) return -2;
    if (videoType == 2 && mp4) return -3;
    return 0;
}

long decoderConfigLength(const uint8_t* data, size_t length, int videoType) {
    if (videoType == 2) return 0;
    // Every start code, three or four bytes; the configuration ends where the start code of
    // the first random-access picture begins.
    for (size_t j = 0; j + 3 < length; ++j) {
        if (data[j] != 0 || data[j + 1] != 0 || data[j + 2] != 1) continue;
        uint8_t next = data[j + 3];
        bool found = false;
        if (videoType == 8) found = (next & 0x1F) == 5;
        else if (videoType == 12) found = ((next >> 1) & 0x3F) >= 16 && ((next >> 1) & 0x3F) <= 21;
        else if (videoType == 1) found = next == 0xB6;
        if (!found) continue;
        // A zero before the three-byte code belongs to a four-byte one. If 00 00 00 01 begins at
        // 20, the match is at j = 21 and the length is 20.
        size_t start = (videoType != 1 && j > 0 && data[j - 1] == 0) ? j - 1 : j;
        return start == 0 ? -1 : static_cast<long>(start);
    }
    return -1;
}

ConverterFieldScan scanConverterFields(const uint8_t* data, int length, int countdown) {
    ConverterFieldScan scan{0, countdown};
    if (countdown < -1) return scan;
    // Stopping at length - 6 leaves at least one byte after the five-byte pattern.
    for (int i = 1; i <= length - 6; ++i) {
        if (isFieldStart(data + i)) {
            scan.secondFieldOffset = i;
            scan.countdown = 0;
            return scan;
        }
    }
    // After a match sets 0, two frames without one lead to -2, where the early return ends
    // scanning.
    scan.countdown = countdown - 1;
    return scan;
}

int avSyncOffset(int64_t d, int audioFrameMs) {
    int64_t limit3 = 3 * static_cast<int64_t>(audioFrameMs);
    // Doubling both sides tests for 1.5 audio frames without rounding: with 20 ms frames, drift up
    // to 30 ms either way gives 0, and 40 gives -40.
    if (!(2 * d > limit3 || 2 * d < -limit3)) return 0;
    if (d >= -50 && d <= 50) return static_cast<int>(-d);
    return 50;
}

VideoStep videoStepFor(uint32_t timestamp, uint32_t lastVideoTs, bool firstFrame, int32_t maxForwardMs) {
    VideoStep v;
    // Unsigned subtraction survives the 32-bit wrap: from 0xFFFFFFF6 to 10 is a step of 20.
    int32_t step = static_cast<int32_t>(timestamp - lastVideoTs);
    if (step <= -3000 || (maxForwardMs > 0 && step > maxForwardMs)) {
        v.problem = true;
        v.gap = step > 0;
        v.step = step;
    } else if (step < 0) {
        v.reversed = true;
        v.step = 33;
    } else if (step == 0 && !firstFrame) {
        v.same = true;
        v.step = 33;
    } else {
        v.step = step;
    }
    return v;
}

int32_t applySyncCorrection(int32_t step, int32_t syncTarget, int32_t& syncApplied) {
    if (syncTarget == syncApplied) return step;
    int32_t diff = syncTarget - syncApplied;
    // The whole difference is booked even when the step is clamped: step 40 with a difference of
    // -60 returns 1.
    syncApplied += diff;
    int64_t s = static_cast<int64_t>(step) + diff;
    return s < 1 ? 1 : static_cast<int32_t>(s);
}

int32_t syncTargetFor(int64_t elapsedMs, int64_t sampleCount, bool timestampMovedForward) {
    // Eight samples count as one millisecond: 16000 samples are 2000 ms, so 1700 ms elapsed gives
    // a target of 300.
    int64_t ahead = sampleCount / 8 - elapsedMs;
    if (ahead > 192 && timestampMovedForward) return static_cast<int32_t>(ahead);
    return 0;
}

SplitReason splitReasonFor(bool timestampProblem, int width, int height, int fileWidth, int fileHeight,
                           int splitSizeMB, int64_t bytesWritten) {
    // The order sets which reason is reported when several hold at once.
    if (timestampProblem) return SplitReason::TimestampProblem;
    if (width != fileWidth || height != fileHeight) return SplitReason::Resolution;
    if (splitSizeMB > 0 && bytesWritten > (static_cast<int64_t>(splitSizeMB) << 20)) return SplitReason::FileSize;
    return SplitReason::None;
}

// The extension is the last three characters of the current name. With baseLength 3 and index 2,
// both cam.mp4 and cam_1.mp4 give cam_2.mp4, so suffixes do not pile up.
std::string splitFileName(std::string_view current, int baseLength, int index, size_t capacity) {
    if (current.size() < 3 || baseLength < 0 || static_cast<size_t>(baseLength) > current.size()) return {};
    std::string name(current.substr(0, static_cast<size_t>(baseLength)));
    name += "_" + std::to_string(index) + ".";
    name += current.substr(current.size() - 3);
    if (name.size() + 1 > capacity) return {};
    return name;
}

}  // namespace decode
