/*
 * Turns a switch type, a channel count and a view size into grid numbers: columns and rows, cells
 * to make, pages and cell rectangles. The functions keep no state, and two constant tables indexed
 * by type supply the shapes. gridPageShape picks the shape for the mode and orientation, and
 * gridCellRects turns such a shape into rectangles.
 */
#include "playback/widgets/ChannelGridLayout.h"

namespace {
constexpr int kColumns[10] = {0, 1, 2, 2, 3, 3, 4, 4, 6, 8};
constexpr int kRows[10] = {0, 1, 1, 2, 2, 3, 3, 4, 6, 8};
}  // namespace

GridShape switchTypeShape(int type) {
    if (type < 1 || type > 9) return {};
    return {kColumns[type], kRows[type]};
}

int channelGridCellCount(bool cut16, int channelSwitchType, int deviceCHCount) {
    const int cells = switchTypeShape(channelSwitchType).cells();
    if (!cut16) return cells;
    switch (deviceCHCount) {
        case 32: return 36;
        case 64: return 72;
        case 36: return 48;
        // Type 7 with 16 channels makes 16 + 2 = 18 cells.
        default: return cells + (deviceCHCount > 11 ? 2 : 0);
    }
}

int initialCurSwitchType(bool cut16, int channelSwitchType, int deviceCHCount) {
    if (!cut16) return channelSwitchType;
    if (deviceCHCount <= 4) return 3;
    if (deviceCHCount <= 6) return 4;
    if (deviceCHCount <= 9) return 5;
    return channelSwitchType;
}

int cutCellsPerPage(int curSwitchType) {
    switch (curSwitchType) {
        case 3: return 4;
        case 4: return 6;
        case 5: return 9;
        case 7: return 16;
        default: return 0;
    }
}

CutPaging cutPaging(int curSwitchType, int channels) {
    const int perPage = cutCellsPerPage(curSwitchType);
    if (perPage == 0) return {1, false};
    // Rounded up: 10 channels at 4 a page need (10 + 3) / 4 = 3 pages.
    const int pages = channels > perPage ? (channels + perPage - 1) / perPage : 1;
    // 16 cells a page scroll even on one page; the smaller types only with more than one.
    return {pages, curSwitchType == 7 || pages > 1};
}

GridShape gridPageShape(bool cut16, int channelSwitchType, int curSwitchType, kit::Idiom idiom,
                        kit::Orientation orientation) {
    if (!cut16) return switchTypeShape(channelSwitchType);
    const bool upright = orientation == kit::Orientation::Portrait || orientation == kit::Orientation::PortraitUpsideDown;
    if (idiom == kit::Idiom::Phone && upright) {
        if (curSwitchType == 2) return {1, 2};
        if (curSwitchType == 4) return {2, 3};
    }
    return switchTypeShape(curSwitchType);
}

std::vector<kit::Rect> gridCellRects(GridShape shape, int arrangeRatio, kit::Size bounds) {
    std::vector<kit::Rect> rects;
    const int c = shape.columns, r = shape.rows;
    if (c <= 0 || r <= 0 || (arrangeRatio != 0 && arrangeRatio != 1)) return rects;
    const double W = bounds.width, H = bounds.height;
    double w, h, mx = 0, my = 0;
    if (arrangeRatio == 1) {
        w = W / c;
        h = H / r;
    } else {
        if (W > H) {
            // A wide view is filled by height first, then by width if the columns overflow. Type 6
            // in 400x300 starts with cells 100 high and 133.3 wide, too wide for 4 columns, so
            // they become 100x75 and my is 37.5.
            h = H / r;
            w = h * 4 / 3;
            if (w * c > W) {
                w = W / c;
                h = w * 3 * 0.25;
            }
        } else {
            w = W / c;
            h = w * 3 * 0.25;
            if (h * r > H) {
                h = H / r;
                w = h * 4 / 3;
            }
        }
        mx = (W - w * c) * 0.5;
        my = (H - h * r) * 0.5;
    }
    rects.reserve(size_t(c * r));
    // Origins are cut to whole points while sizes keep their fractions, so a margin of 37.5 starts
    // the first row at 37.
    for (int row = 0; row < r; ++row)
        for (int column = 0; column < c; ++column)
            rects.push_back({double(int(column * w + mx)), double(int(row * h + my)), w, h});
    return rects;
}
