/*
 * Computes rectangles, scales and font sizes for a channel tile, and the cells and pages of a
 * split grid, from the arguments alone and without stored state. The split functions build on one
 * another: splitShape turns a type into cells, columns and rows, and both the first index of a
 * page and the frame of a subview use that shape with the same shift for a partial last page. An
 * unusable picture size or split type gives zeros instead of a failure.
 */
#include "playback/widgets/ChannelGeometry.h"

#include <algorithm>
#include <cmath>

kit::Rect channelContentsRect(kit::ContentMode gravity, kit::Size view, int pictureWidth, int pictureHeight) {
    if (pictureWidth <= 0 || pictureHeight <= 0) return {};
    if (gravity == kit::ContentMode::ScaleToFill) return {0, 0, view.width, view.height};
    if (gravity != kit::ContentMode::ScaleAspectFit) return {};
    const float m = std::min(float(view.width) / float(pictureWidth), float(view.height) / float(pictureHeight));
    const int wv = int(view.width), hv = int(view.height);
    // Each side is cut to whole points and capped at the tile, so rounding in m cannot push the
    // picture past the edge. A 640x360 picture in a 320x240 tile gives m = 0.5, hence 320x180 at
    // (0, 30).
    const int w = std::min(int(m * float(pictureWidth)), wv), h = std::min(int(m * float(pictureHeight)), hv);
    return {double((wv - w) >> 1), double((hv - h) >> 1), double(w), double(h)};
}

kit::Rect vlossLayerFrame(kit::Size bounds) {
    const int side = std::min({int(0.3 * bounds.width), int(0.3 * bounds.height), 60});
    return {(bounds.width - side) / 2, (bounds.height - side) / 2, double(side), double(side)};
}

double zoomMaximumScale(int pictureWidth, int pictureHeight, kit::Size pictureRect) {
    if (pictureRect.width <= 0 || pictureRect.height <= 0) return kNoMagnifyZoomScale;
    const double rw = pictureWidth / pictureRect.width, rh = pictureHeight / pictureRect.height;
    // Both ratios must exceed 1: 1920x1080 in 640x270 points gives 3 and 4, so the answer is 4.
    return rw > 1 && rh > 1 ? std::max(rw, rh) : double(kNoMagnifyZoomScale);
}

double captionLeftMargin(const CaptionPlace& p) {
    if (!p.notchLayout || p.idiom != kit::Idiom::Phone || !kit::isLandscape(p.orientation)) return 8;
    // Outside a cell the tile counts as being at the cut-out. In a cell it must start within 10
    // points of the left edge and either reach more than 10 points below mid-screen or, in
    // LandscapeRight, be narrower than half the screen plus 10.
    const bool atCutOut =
        !p.inCell ||
        (p.cellFrame.x() < 10 && p.cellFrame.y() + p.tileSize.height > p.screenSize.height / 2 + 10) ||
        (p.orientation == kit::Orientation::LandscapeRight && p.cellFrame.x() < 10 &&
         p.tileSize.width < p.screenSize.width / 2 + 10);
    return atCutOut ? 30 : 8;
}

kit::Rect captionFrame(const kit::Rect& bounds, double margin) {
    return {bounds.x() + margin, bounds.height() - 16 - 5, bounds.width(), 19};
}

int fontSearchDirection(const kit::Rect& previous, const kit::Rect& now) {
    if (now.height() > previous.height()) return 1;
    if (now.height() < previous.height()) return 2;
    return 0;
}

double maxFontSizeThatFits(std::string_view text, const kit::Rect& rect, const kit::Font& font, double startSize,
                           int direction) {
    if (text.empty()) return startSize;
    if (startSize == 0 && direction == 0) startSize = 50, direction = 2;
    if (direction < 1 || direction > 6) return startSize;
    const int H = int(rect.height()), W80 = int(rect.width() * 0.8);
    double size = startSize;
    int w = 0, h = 0;
    auto measure = [&] {
        // Size 0 is not measured but counts as 0x0, so a growing search can start from it.
        kit::Size m = size > 0 ? kit::measureText(text, font.withSize(size)) : kit::Size{};
        w = int(std::ceil(m.width)), h = int(std::ceil(m.height));
    };
    auto wants = [&] {
        switch (direction) {
            case 1: return h < H;
            case 2: return h > H;
            case 3: return w < W80;
            case 4: return w > W80;
            case 5: return h < H || w < W80;
            default: return h > H || w > W80;
        }
    };
    // Odd directions grow and even ones shrink, matching the comparisons in wants.
    const double step = direction % 2 ? 2 : -2;
    measure();
    // Bounded, so that a rectangle nothing fits (or everything fits) cannot spin.
    for (int steps = 0; steps < 500 && wants(); ++steps) {
        // Keeps the size above zero: shrinking from 5 goes to 3 and 1 and ends there.
        if (size + step <= 0) break;
        size += step;
        measure();
    }
    return size;
}

SplitShape splitShape(int splitType) {
    static constexpr SplitShape kShapes[7] = {{}, {1, 1, 1}, {4, 2, 2}, {6, 3, 2}, {9, 3, 3}, {12, 4, 3}, {16, 4, 4}};
    if (splitType < 1 || splitType > 6) return {};
    return kShapes[splitType];
}

int multiSplitTypeForCount(int count) {
    if (count <= 0) return 0;
    if (count == 1) return 1;
    if (count <= 4) return 2;
    if (count <= 6) return 3;
    if (count <= 9) return 4;
    if (count <= 12) return 5;
    return 6;
}

int multiSplitFirstIndex(int subviewCount, int displayType, int page) {
    const int n = splitShape(displayType).cells;
    if (n == 0) return 0;
    const int pages = subviewCount / n, rest = subviewCount % n;
    int first = page * n;
    // With 10 subviews at 6 a page, page 1 would begin at 6 with only 4 left; moving back by 6 - 4
    // gives 4, so it covers 4 to 9.
    if (rest != 0 && page == pages && page != 0) first -= n - rest;
    return first;
}

kit::Rect multiSplitSubviewFrame(int index, int subviewCount, int multiSplitType, int displayType, int page,
                                 const SplitSpacing& s, kit::Size view) {
    const SplitShape all = splitShape(multiSplitType), shown = splitShape(displayType);
    if (all.cells == 0 || shown.cells == 0 || index < 0 || index >= all.cells) return {};
    const int n = shown.cells;
    const int pages = subviewCount / n, rest = subviewCount % n;
    // Mirrors the shift in multiSplitFirstIndex: on that page subview 4 becomes 6, whose remainder
    // 0 puts it in the first cell. Change both together.
    if (rest != 0 && page == pages && page != 0) index += n - rest;
    const int k = index % n, column = k % shown.columns, row = k / shown.columns;
    const double w = (view.width - (shown.columns - 1) * s.inX - 2 * s.outX) / shown.columns;
    const double h = (view.height - (shown.rows - 1) * s.inY - 2 * s.outY) / shown.rows;
    return {column * (s.inX + w) + s.outX, row * (s.inY + h) + s.outY, w, h};
}
