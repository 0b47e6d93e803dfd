/*
 * Works out where status pictures, split lines, focus frames and channel titles go over a decoded
 * picture, and draws them. The layout functions turn device settings, live state and picture sizes
 * into plain rectangles, lines and texts; the draw functions at the end only put those results on
 * a canvas, so layouts can be computed without one. Status and title layouts first map a cell to a
 * channel, then look up that channel's record or name. The zoom fitting stands apart: it turns
 * picture and scroll view sizes into a mode, zoom limits and insets, and draws nothing.
 */
#include "decode/view/PictureOverlays.h"

#include <algorithm>
#include <cstdlib>

#include "compat/Log.h"
#include "kit/Canvas.h"
#include "kit/Font.h"

namespace decode {

namespace {

constexpr int kStatusSide = 64;

// The n-th (0-based) number of a comma-separated list, or 0.
int nthNumber(const std::string& text, int n) {
    size_t pos = 0;
    for (int i = 0; i < n; ++i) {
        pos = text.find(',', pos);
        if (pos == std::string::npos) return 0;
        ++pos;
    }
    return std::atoi(text.c_str() + pos);
}

// The mask or the text alone is enough. This answers for the whole device; which channel is
// affected comes from the records' osdStatus.
bool reportsVideoLoss(const LiveState& live) { return live.vlossMask != 0 || !live.vlossText.empty(); }
bool reportsCover(const LiveState& live) { return live.coverMask != 0 || !live.coverText.empty(); }

}  // namespace

StatusPicture statusPictureFor(uint8_t osdStatus, const uint8_t coverSuppress[2]) {
    if (osdStatus & kOsdVideoLoss) return StatusPicture::VideoLoss;
    // A cover held back by either grant falls through instead of ending the search, so a record
    // with both the covered and the video-over bit still gets VideoOver.
    if ((osdStatus & kOsdCovered) && coverSuppress[0] == 0 && coverSuppress[1] == 0) return StatusPicture::Covered;
    if (osdStatus & kOsdVideoOver) return StatusPicture::VideoOver;
    return StatusPicture::None;
}

// Mode 1 also gives 4 here, so callers must deal with single display before asking for the grid.
int splitGrid(int displayMode) { return displayMode == 4 ? 2 : displayMode == 9 ? 3 : 4; }

std::vector<Line> splitLines(int displayMode, int vw, int vh) {
    std::vector<Line> lines;
    if (displayMode == 1 || vw <= 0 || vh <= 0) return lines;
    int n = splitGrid(displayMode);
    for (int k = 1; k < n; ++k) {
        // The integer division leaves any remainder in the top row: vh = 482 with n = 4 gives
        // lines at 362, 242 and 122, so the top row is 122 high and the others 120.
        double y = vh - k * (vh / n);  // rows counted from the bottom, as the picture's context does
        lines.push_back({{0, y}, {double(vw), y}});
    }
    for (int k = 1; k < n; ++k) {
        double x = k * (vw / n);
        lines.push_back({{x, 0}, {x, double(vh)}});
    }
    return lines;
}

std::string cameraTitle(const DeviceEntry& entry, const LiveState& live, int channel) {
    // Channels count from 1 and names from 0. The size check must come before the lookup, since
    // the table may be shorter than the channel number; a missing or empty name falls back to
    // "CH".
    if (entry.hasCameraTable && entry.userLevelID != 3 && live.chMapKind != 0 && channel >= 1 &&
        size_t(channel - 1) < entry.cameraNames.size() && !entry.cameraNames[channel - 1].empty())
        return entry.cameraNames[channel - 1];
    return "CH" + std::to_string(channel);
}

int cellChannel(const LiveState& live, int k) {
    // Map kind 2 reads the text list, whose numbers are not limited here, so callers must check
    // the range before indexing records. The array below gives only 1 to 16, or 0.
    if (live.chMapKind == 2) return nthNumber(live.chListText, k);
    if (k < 0 || k >= 16) return 0;
    int c = live.cellChannels[k];
    return c >= 1 && c <= 16 ? c : 0;
}

std::vector<PlacedStatus> statusPlacements(int displayMode, int W, int H, int vw, int vh, const DeviceEntry& entry,
                                           const LiveState& live, const _tagVIDEOCHANNELS* records) {
    std::vector<PlacedStatus> out;
    auto centred = [](int w, int h, StatusPicture p) {
        return PlacedStatus{{double((w - kStatusSide) / 2), double((h - kStatusSide) / 2), double(kStatusSide),
                             double(kStatusSide)},
                            p};
    };
    // This branch always returns, so the map, the OSD setting and the hidden flag checked below
    // have no effect on such devices.
    if (entry.isLoginMode != 0) {
        if (displayMode == 1 && records[0].osdStatus != 0) {
            StatusPicture p = statusPictureFor(records[0].osdStatus, live.coverSuppress);
            if (p != StatusPicture::None) out.push_back(centred(W, H, p));
        }
        return out;
    }
    if (entry.isNeedDisplayOSD == 0 || live.statusHidden != 0) return out;
    // A device-wide gate: unless loss is reported, or cover with the first grant clear, no record
    // is looked at, not even for VideoOver.
    if (!reportsVideoLoss(live) && !(reportsCover(live) && live.coverSuppress[0] == 0)) return out;
    if (displayMode == 0) return out;
    if (displayMode == 1) {
        int c = cellChannel(live, 0);
        if (c < 1 || c > kVideoChannelCount) {
            vm_log_warning("???Error Channel=%d", c);
            return out;
        }
        StatusPicture p = statusPictureFor(records[c - 1].osdStatus, live.coverSuppress);
        if (p != StatusPicture::None) out.push_back(centred(vw, vh, p));
        return out;
    }
    int n = splitGrid(displayMode);
    int cw = vw / n, ch = vh / n;
    for (int k = 0; k < displayMode; ++k) {
        int c = cellChannel(live, k);
        if (c < 1 || c > kVideoChannelCount) continue;
        StatusPicture p = statusPictureFor(records[c - 1].osdStatus, live.coverSuppress);
        if (p == StatusPicture::None) continue;
        // In split modes the loss picture needs the setting to be exactly 1; other nonzero values
        // still allow the covered and video-over pictures.
        if (p == StatusPicture::VideoLoss && entry.isNeedDisplayOSD != 1) continue;
        int cols = displayMode == 9 ? 3 : displayMode == 4 ? 2 : 4;
        int column = k % cols, row = k / cols;
        double x = (cw - kStatusSide) / 2 + column * cw;
        // Computed from the bottom and turned over again in the rectangle. For 704 x 576 in mode
        // 4, cell 3 has x = 144 + 352 = 496 and yUp = 576 - (112 + 288) - 64 = 112, giving a top
        // of 400.
        double yUp = vh - ((ch - kStatusSide) / 2 + row * ch) - kStatusSide;
        out.push_back({{x, vh - yUp - kStatusSide, double(kStatusSide), double(kStatusSide)}, p});
    }
    return out;
}

std::optional<FocusFrame> focusZoneFrame(const FocusZone& zone, int W, int H, bool tile) {
    int on = zone[1], columns = zone[2], rows = zone[3], cell = zone[4];
    if (!on || !columns || !rows || W <= 0 || H <= 0) return std::nullopt;
    // The line width grows with the picture: 2 at a width of 352, 4 at 704.
    double lw = 2.0 * W / 352;
    double x, yUp, w, h;
    // Cell 255 stands for the whole picture rather than a grid position.
    if (cell == 255) {
        if (tile) {
            x = 1, yUp = 1, w = W - 1, h = H - 1;
        } else {
            x = 0, yUp = 0, w = W, h = H;
        }
    } else {
        int cw = W / columns, ch = H / rows;
        int column = cell % columns, row = cell / columns;
        // The frame spans two cells each way, so a zone in the last column or row starts one
        // earlier to stay on the picture. On 704 x 576 with a 4 x 4 grid, cell 7 is column 3, row
        // 1; it starts at column 2, with x = 352 and w = 352.
        int startColumn = std::max(0, column == columns - 1 ? column - 1 : column);
        int startRow = std::max(0, row == rows - 1 ? row - 1 : row);
        w = 2.0 * cw;
        h = 2.0 * ch;
        x = startColumn * cw;
        if (x == 0) x = lw / 2;
        // A stroke reaches half its width beyond the rectangle, so the frame is moved inwards to
        // keep it visible. In the example above, 352 + 352 + 2 exceeds 704 by 2, and x becomes
        // 350.
        if (x + w + lw / 2 > W) x -= x + w + lw / 2 - W;
        yUp = H - (startRow + 2) * ch;
        if (yUp == 0) yUp = lw / 2;
        if (yUp + h + lw / 2 > H) yUp -= yUp + h + lw / 2 - H;
    }
    return FocusFrame{{x, H - yUp - h, w, h}, lw};
}

TitleLayout channelTitleLayout(int displayMode, kit::Size size, bool portrait, bool isPad, const DeviceEntry& entry,
                               const LiveState& live) {
    TitleLayout layout;
    if (displayMode == 1 && !isPad) return layout;
    int g = displayMode == 1 ? 1 : displayMode == 4 ? 2 : displayMode == 9 ? 3 : 4;
    double a = size.width / g, b = size.height / g;
    bool small = size.width < 600;
    layout.fontSize = small ? (portrait ? 14 : 12) : (portrait ? 28 : 22);
    if (displayMode == 1 || displayMode == 4) layout.fontSize += 2;
    double l = portrait ? (small ? 12 : -5) : (small ? 15 : 3);
    double h = small ? 20 : (portrait ? 30 : 24);
    for (int i = 0; i < g * g && i < 16; ++i) {
        int c = live.cellChannels[i];
        // Cells without a valid channel get no entry, so the index in layout.cells need not match
        // the grid cell.
        if (c < 1 || c > 16) continue;
        int column = i % g, row = i / g;
        double x;
        switch (g) {
        case 1: x = 5; break;
        case 2: x = column == 0 ? 15 : a + 7; break;
        case 3: x = column == 0 ? 15 : column == 1 ? a + 10 : 2 * a + 5; break;
        default: {
            static const double add[4] = {15, 12, 9, 5};
            x = column * a + add[column];
        }
        }
        double y = row * b + l;
        // The top lies 30 above the cell's bottom edge, shifted by l: with l = 12 the title starts
        // 18 above that edge.
        layout.cells.push_back({{x, b + y - 30, a, h}, cameraTitle(entry, live, c)});
    }
    return layout;
}

// The picture's width and height must not be zero, as both are divisors. Branch order matters:
// smaller pictures are taken first, so mode 3 means one side matches and the other is at least as
// large, and mode 4 means both are larger.
ZoomFit fitZoomView(const ZoomFitInput& in) {
    ZoomFit f;
    const double W = in.scrollWidth, H = in.scrollHeight, vw = in.vw, vh = in.vh;
    f.viewSize = in.imageSize;
    bool filling = !in.portrait && !in.landscapeRatio;
    if (in.portrait && vw < W && vh < H) {
        f.scaleMode = 1;
        f.viewSize = {W, vh / vw * in.wWindow};
        f.maximumZoom = 1.2;
        f.zoom = 1;
        f.insets.top = (H - f.viewSize.height) / 2;
    } else if (!in.portrait && in.landscapeRatio && vw < W && vh < H) {
        f.scaleMode = 1;
        // In landscape the scroll view is wWindow high (see zoomScrollFrame), so the picture fills
        // the height and its width follows the ratio: 352 x 288 with wWindow = 360 becomes 440
        // wide.
        f.viewSize = {vw / vh * in.wWindow, in.wWindow};
        f.maximumZoom = 1.2;
        f.zoom = 1;
        f.insets.left = (W - f.viewSize.width) / 2;
    } else if (filling && (vw < W || vh < H)) {
        f.scaleMode = 2;
        f.viewSize = {W, H};
        f.maximumZoom = 1.2;
        f.zoom = 1;
    } else if (filling && (vw == W || vh == H)) {
        f.scaleMode = 3;
        f.viewSize = {W, H};
        f.minimumZoom = std::min(W / vw, H / vh);
        f.zoomReset = true;
    } else if (filling) {
        f.scaleMode = 4;
        // The larger ratio makes the picture cover the view, and the excess becomes negative
        // insets. A 1408 x 1152 picture in 704 x 400 gives z = 0.5, a scaled height of 576 and a
        // bottom inset of -176.
        double z = std::max(W / vw, H / vh);
        f.minimumZoom = z;
        f.zoom = z;
        double sw = in.imageSize.width * z, sh = in.imageSize.height * z;
        if (sw > W || sh > H) {
            f.insets.bottom = H - sh;
            f.insets.right = W - sw;
            f.clipToScrollView = true;
        }
    } else {
        f.scaleMode = 0;
        double z;
        if (vw < W && vh < H) {
            z = 1;
            f.maximumZoom = W / vw;
            f.insets = {(H - vh) / 2, (W - vw) / 2, 0, 0};
        } else if (vw >= W && vh < H) {
            // Fits the width and centres vertically: 750 x 400 in 375 x 500 gives z = 0.5 and a
            // top inset of 150. If the width already matches, zooming in is allowed until the
            // height fills the view.
            z = W / vw;
            f.insets.top = (H - z * vh) / 2;
            if (z == 1) f.maximumZoom = H / vh;
        } else if (vw < W && vh >= H) {
            z = H / vh;
            f.insets.left = (W - z * vw) / 2;
            if (z == 1) f.maximumZoom = W / vw;
        } else {
            z = std::min(W / vw, H / vh);
            f.insets.top = std::max(0.0, (H - z * vh) / 2);
            f.insets.left = std::max(0.0, (W - z * vw) / 2);
            if (z == 1) f.maximumZoom = 1.2;
        }
        f.minimumZoom = z;
        f.zoom = z;
    }
    if (f.scaleMode != 3 && f.scaleMode != 4 && f.scaleMode != 0) f.minimumZoom = 1;
    return f;
}

kit::Rect zoomScrollFrame(const VideoEnvironment& env, bool portrait, bool viewOffset, bool tileViewOffset2) {
    // The window sizes are the portrait ones, so landscape swaps them.
    if (!portrait) return {0, 0, env.hWindow, env.wWindow};
    double h = env.notchedPhone ? env.hWindow - env.fStatusHeight - 44 - 55 - env.bottomPadding / 2
                                : env.hWindow - 20 - 44 - 55;
    kit::Rect r{0, 0, env.wWindow, h};
    // tileViewOffset2 wins when both flags are set. Each offset is taken off the top and the
    // bottom alike, keeping the frame centred in the height computed above.
    if (tileViewOffset2) r = {0, 110, r.width(), r.height() - 220};
    else if (viewOffset) r = {0, 30, r.width(), r.height() - 60};
    return r;
}

const kit::Image& statusImage(StatusPicture picture) {
    // The images are loaded on the first call and kept, so the returned references stay valid for
    // later draws.
    static const kit::Image none;
    static const kit::Image loss = kit::Image::named("video_loss");
    static const kit::Image cover = kit::Image::named("video_cover");
    static const kit::Image over = kit::Image::named("video_over");
    switch (picture) {
    case StatusPicture::VideoLoss: return loss;
    case StatusPicture::Covered: return cover;
    case StatusPicture::VideoOver: return over;
    default: return none;
    }
}

void drawSplitLines(kit::Canvas& canvas, int displayMode, int vw, int vh) {
    std::vector<Line> lines = splitLines(displayMode, vw, vh);
    // No inner lines means no outer rectangle either, so single display stays unframed.
    if (lines.empty()) return;
    const kit::Color grey = kit::Color::gray(0.3);
    canvas.strokeRect({0, 0, double(vw), double(vh)}, grey, 1);
    for (const Line& l : lines) canvas.drawLine(l.a, l.b, grey, 1);
}

void drawStatusPictures(kit::Canvas& canvas, const std::vector<PlacedStatus>& placements) {
    for (const PlacedStatus& p : placements) {
        const kit::Image& image = statusImage(p.picture);
        // An image that could not be loaded, or the empty one for None, is skipped.
        if (image) canvas.drawImage(image, p.rect);
    }
}

void drawFocusFrame(kit::Canvas& canvas, const FocusFrame& frame) {
    canvas.strokeRect(frame.rect, kit::Color{1, 1, 0, 1}, frame.lineWidth);
}

void drawChannelTitles(kit::Canvas& canvas, const TitleLayout& layout) {
    kit::Font font = kit::Font::named("Helvetica", layout.fontSize);
    for (const TitleCell& cell : layout.cells)
        canvas.drawText(cell.text, cell.rect, font, kit::Color::gray(0.8), kit::TextAlignment::Left,
                        kit::LineBreakMode::TruncateTail);
}

}  // namespace decode
