/*
 * Computes which login number, page and grid cell the wall uses, with no view code involved. A
 * button press yields a page whose mask comes from the page table, and the frame layout then uses
 * that mode and mask to place all sixteen positions. Only the login numbers keep state between
 * calls; a number stays taken until it is given back.
 */
#include "live/view/PadWallRules.h"

#include <cmath>

namespace liveview::padwall {

int LoginNumbers::getValidChannelNo() {
    for (int i = 0; i < kTiles; ++i)
        if (free_[size_t(i)]) {
            free_[size_t(i)] = false;
            return i + 1;
        }
    return 0;
}

// Freeing a free number changes nothing, but a number still in use must not be given back, or the
// next login could receive it too.
void LoginNumbers::reBackChannelNo(int n) {
    if (n < 1 || n > kTiles) return;
    free_[size_t(n - 1)] = true;
}

bool LoginNumbers::checkValidChannelNo() const {
    for (bool f : free_)
        if (f) return true;
    return false;
}

uint32_t pageMask(int mode, int page) {
    switch (mode) {
    case 16: return page == 0 ? 0xFFFF : 0;
    // Sixteen positions do not fill two pages of nine, so page 1 covers positions 7 to 15 and
    // shares 7 and 8 with page 0.
    case 9: return page == 0 ? 0x1FF : page == 1 ? 0xFF80 : 0;
    case 4: return page >= 0 && page < 4 ? 0xFu << (4 * page) : 0;
    default: return 0;
    }
}

std::optional<WallPage> cutButton(int mode, const WallPage& now, int level, int singlePosition) {
    WallPage next{mode, 0, 0};
    // An out-of-range position is ignored, and the press then acts as it does at level 0 for modes
    // 4 and 9.
    const bool single = level != 0 && singlePosition >= 0 && singlePosition < kTiles;
    switch (mode) {
    case 4:
        // Opens the page holding the full-size tile: position 6 gives page 1. Without one, a
        // repeated press steps through the pages and a press from another mode starts at page 0.
        if (single) next.page = singlePosition / 4;
        else if (now.mode == 4) next.page = (now.page + 1) % 4;
        break;
    case 9:
        if (single) next.page = singlePosition < 9 ? 0 : 1;
        else if (now.mode == 9) next.page = now.page == 0 ? 1 : 0;
        break;
    case 16:
        if (level == 0 && now.mode == 16) return std::nullopt;
        break;
    default: return std::nullopt;
    }
    next.mask = pageMask(next.mode, next.page);
    return next;
}

std::array<kit::Rect, kTiles> wallFrames(const WallPage& page, double width, double areaHeight) {
    // The cells of the grid, row by row.
    std::array<kit::Rect, 9> cells9{};
    std::array<kit::Rect, kTiles> cells{};
    int count = 0;
    if (page.mode == 9) {
        // Enlarged by about a point so that no gap shows between the tiles.
        const double w = width / 3;
        const double d = std::floor(w) + 1;
        const double e = std::floor(areaHeight / 3) + 1;
        // For a width of 1024, w is about 341.33 and d is 342, so the columns start at 0, 342 and
        // 683.33, and the second overlaps the third slightly.
        const double xs[3] = {0, d, d + w}, ws[3] = {d, d, w};
        const double ys[3] = {0, e, 2 * e}, hs[3] = {e, e, e - 1};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) cells9[size_t(r * 3 + c)] = {xs[c], ys[r], ws[c], hs[r]};
        count = 9;
        for (int i = 0; i < 9; ++i) cells[size_t(i)] = cells9[size_t(i)];
    } else {
        const int n = page.mode == 4 ? 2 : 4;
        const double w = std::floor(width / n), h = std::floor(areaHeight / n);
        count = n * n;
        for (int i = 0; i < count; ++i) cells[size_t(i)] = {double(i % n) * w, double(i / n) * h, w, h};
    }

    std::array<kit::Rect, kTiles> frames{};
    if (page.mode == 9) {
        int cell = 0, last = 0;
        for (int i = 0; i < kTiles; ++i) {
            // Visible positions take cells in order. On page 1 positions 0 to 6 stay on cell 0, 7
            // takes cell 0, 8 takes cell 1, and 15 takes cell 8.
            if ((page.mask >> i) & 1u && cell < count) last = cell++;
            frames[size_t(i)] = cells[size_t(last)];
        }
    } else {
        // Positions wrap around the grid, so in mode 4 position 5 sits in cell 1 on whichever page
        // is shown.
        for (int i = 0; i < kTiles; ++i) frames[size_t(i)] = cells[size_t(i % count)];
    }
    return frames;
}

}  // namespace liveview::padwall
