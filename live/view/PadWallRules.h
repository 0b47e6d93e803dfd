// The tablet wall's rules as plain values: the login numbers 1-16 handed to the devices shown in
// tiles, the pages and masks of each display mode, what the display-mode buttons do, and where
// each tile position goes on the grid. The wall (PadLiveWall) applies them; tests read them as
// tables.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "kit/Geometry.h"

namespace liveview::padwall {

constexpr int kTiles = 16;

// Height of the bottom bar under the wall: 64 with a bottom safe-area padding, 44 without.
constexpr double bottomBarHeight(double bottomPadding) { return bottomPadding > 0 ? 64 : 44; }

// channelNoValid: which login numbers are free. Main thread.
class LoginNumbers {
public:
    // The lowest free number, now taken; 0 when all sixteen are taken.
    int getValidChannelNo();
    // Frees number n; numbers outside 1..16 are ignored.
    void reBackChannelNo(int n);
    bool checkValidChannelNo() const;
    bool isFree(int n) const { return n >= 1 && n <= kTiles && free_[size_t(n - 1)]; }

private:
    std::array<bool, kTiles> free_ = [] {
        std::array<bool, kTiles> all{};
        all.fill(true);
        return all;
    }();
};

// What the wall shows at level 0: 4, 9 or 16 tiles, the page, the visible positions.
struct WallPage {
    int mode = 16;
    int page = 0;
    uint32_t mask = 0xFFFF;
    bool operator==(const WallPage&) const = default;
};

// The visible positions of a page of a mode (0 for a page the mode does not have).
uint32_t pageMask(int mode, int page);

// handle4CutButtonClick / handle9CutButtonClick / handle16CutButtonClick: the page the wall goes
// to when button `mode` is pressed, from `now` at `level` (the full-size tile at `singlePosition`
// when the level is 1). None when the press changes nothing.
std::optional<WallPage> cutButton(int mode, const WallPage& now, int level, int singlePosition);

// The frame of each tile position on the wall of `page` over an area of `width` x `areaHeight`
// (the view less the bottom bar). Hidden positions keep the cell of the last visible position
// before them.
std::array<kit::Rect, kTiles> wallFrames(const WallPage& page, double width, double areaHeight);

}  // namespace liveview::padwall
