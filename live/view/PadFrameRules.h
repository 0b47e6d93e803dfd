// The decisions of a tablet tile's frame path as plain functions over plain values: how wide the
// tile decodes a picture (its cell can show no more), whether a recorder's channel is blanked
// instead of decoded, and whether a stream can be recorded. The shared rules of the live frame
// callback (shown height, hardware choice, decoder types and flags) are FrameRules.h's.
#pragma once

#include <cstdint>

#include "kit/Geometry.h"
#include "live/view/FrameRules.h"

namespace liveview {

// What the decode width of a tile depends on.
struct PadDecodeSize {
    int level = 0;         // the wall's level: 0 the grid of tiles, 1 one tile shown large
    double tileWidth = 0;  // the tile's width in points (curSize)
    int displayMode = 1;   // the tile's split: 1 single, else its number of cells
    bool perChannel = false;  // the entry opens a stream per channel (isLoginMode 2)
};

// The cell width of a tile split into `cells` at tile width `w`, or 0 when the split keeps it.
constexpr double padCellWidth(double w, int cells, bool sixIsHalf) {
    if (cells == 4 || (sixIsHalf && cells == 6)) return w / 2;
    if (cells == 9) return w / 3;
    if (cells == 12 || cells == 16) return w / 4;
    return 0;
}

// The width the decoder scales a picture `width` wide to; `width` itself when the cell shows as
// much. A grid tile decodes at twice its width (its split cells at their own width); a tile shown
// large narrows only the cells of a split, to twice their width.
constexpr int padDecodeWidth(const PadDecodeSize& in, int width) {
    int target = width;
    if (in.level == 0) {
        double t = in.tileWidth * 2;
        if (in.displayMode != 1 && in.perChannel) {
            t = padCellWidth(in.tileWidth, in.displayMode, false);
            if (t == 0) t = in.tileWidth;
        }
        target = int(t);
        if (target & 1) ++target;
    } else if (in.level == 1 && in.perChannel && in.displayMode != 1) {
        const int cell = int(padCellWidth(in.tileWidth, in.displayMode, true));
        if (cell < 1) return width;
        target = 2 * cell;
    } else {
        return width;
    }
    // A tile too small to measure keeps the picture's width rather than decoding nothing.
    return target >= 1 && target < width ? target : width;
}

// The decode height for decode width `decodeWidth` of a picture width x shownHeight: scaled
// alike, truncated, raised to even.
constexpr int padDecodeHeight(int shownHeight, int width, int decodeWidth) {
    if (width <= 0) return shownHeight;
    int h = int(int64_t(shownHeight) * decodeWidth / width);
    return h & 1 ? h + 1 : h;
}

// The landscape rectangle of a picture dw x dh in an area availableWidth x availableHeight:
// centred at its own size when it fits with room to spare both ways, else fitted keeping its
// aspect and centred the other way.
inline kit::Rect padRatioRect(double availableWidth, double availableHeight, int dw, int dh) {
    if (dw <= 0 || dh <= 0) return {0, 0, availableWidth, availableHeight};
    if (availableWidth > dw && availableHeight > dh)
        return {(availableWidth - dw) / 2, (availableHeight - dh) / 2, double(dw), double(dh)};
    const double fittedWidth = availableHeight * dw / dh;
    if (fittedWidth <= availableWidth) return {(availableWidth - fittedWidth) / 2, 0, fittedWidth, availableHeight};
    const double fittedHeight = availableWidth * dh / dw;
    return {0, (availableHeight - fittedHeight) / 2, availableWidth, fittedHeight};
}

// Whether a recorder's channel shows black instead of its picture.
struct PadBlank {
    bool recorder = false;   // isDVRServer
    bool rtspPlayback = false;
    int textMode = 0;        // the frame's bTextMode
    int subChannel = 0;      // 1-based
    int webServerID = 0;
    int isLoginMode = 0;
    uint8_t osdStatus = 0;   // of the sub-channel's record: bit 0 video loss, bit 1 cover
    uint8_t streamAttr = 0;  // the frame's bStreamAttr; bit 6: the device shows the cover itself
    bool coverExempt = false;  // either cover-exemption flag of the live state
};

constexpr bool padShowsBlank(const PadBlank& in) {
    if (!in.recorder || in.rtspPlayback || in.textMode > 1 || in.subChannel < 1 || in.subChannel > 64) return false;
    const bool loss = in.osdStatus & 0x01;
    const bool cover = (in.osdStatus & 0x02) && !in.coverExempt;
    if (in.webServerID == kNvrServerId) return loss || cover;
    if (in.isLoginMode != 0 && (loss || cover)) return true;
    return !(in.streamAttr & 0x40) && cover;
}

// The tile's record button after a frame of `format`: unchanged (the recorders that record any
// stream), on or off.
enum class PadRecordButton { Keep, Enable, Disable };

struct PadRecordChoice {
    int webServerID = 0;
    bool hybridRecorder = false;
    int format = 0;
    bool h265Hardware = false;
    bool permitRecord = true;  // the Lite camera's own permission
    bool enabled = false;      // isRecordEnable now
};

constexpr PadRecordButton padRecordButton(const PadRecordChoice& in) {
    if (in.webServerID == kNvrServerId || in.hybridRecorder) return PadRecordButton::Keep;
    const bool recordable = in.format == kFormatH264 || (in.format == kFormatH265 && in.h265Hardware);
    if (recordable) {
        if (in.enabled || (in.webServerID == kLiteServerId && !in.permitRecord)) return PadRecordButton::Keep;
        return PadRecordButton::Enable;
    }
    return in.enabled ? PadRecordButton::Disable : PadRecordButton::Keep;
}

}  // namespace liveview
