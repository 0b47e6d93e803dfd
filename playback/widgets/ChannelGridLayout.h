// The channel grid's numbers as plain functions: columns and rows of the switch types, how many
// cells a grid makes, how many pages 16-cut mode pages through, and the cell rectangles.
#pragma once

#include <vector>

#include "kit/Geometry.h"
#include "kit/Screen.h"

struct GridShape {
    int columns = 0, rows = 0;
    int cells() const { return columns * rows; }
    friend bool operator==(const GridShape&, const GridShape&) = default;
};

// Columns x rows of switch types 1..9 (1x1, 2x1, 2x2, 3x2, 3x3, 4x3, 4x4, 6x6, 8x8); 0x0 otherwise.
GridShape switchTypeShape(int type);

// Cells the grid makes once: the type's cells, or in 16-cut mode by channel count
// (32 -> 36, 64 -> 72, 36 -> 48, otherwise the type's cells plus 2 above 11 channels).
int channelGridCellCount(bool cut16, int channelSwitchType, int deviceCHCount);

// The type shown first: the given one, except in 16-cut mode where up to 4 channels show 2x2,
// up to 6 show 3x2 and up to 9 show 3x3.
int initialCurSwitchType(bool cut16, int channelSwitchType, int deviceCHCount);

// Cells a page shows in 16-cut mode for the current type: 3 -> 4, 4 -> 6, 5 -> 9, 7 -> 16; 0 for
// types that are not paged.
int cutCellsPerPage(int curSwitchType);

// Pages of 16-cut mode and whether the grid scrolls between them. One count serves swiping and
// stepping: channels / cells per page rounded up, so every channel lies on a page either way.
// Type 7 scrolls even with one page; the others only with more than one.
struct CutPaging {
    int pages = 1;
    bool scrolling = false;
    friend bool operator==(const CutPaging&, const CutPaging&) = default;
};
CutPaging cutPaging(int curSwitchType, int channels);

// Columns and rows of a page: of `channelSwitchType`, or in 16-cut mode of `curSwitchType`,
// turned for a phone held upright (type 2 becomes 1x2, type 4 becomes 2x3).
GridShape gridPageShape(bool cut16, int channelSwitchType, int curSwitchType, kit::Idiom idiom,
                        kit::Orientation orientation);

// Cell rectangles of a page in row-major order: stretched (`arrangeRatio` 1) or 4:3 and centred
// (0); none for an empty shape or another ratio.
std::vector<kit::Rect> gridCellRects(GridShape shape, int arrangeRatio, kit::Size bounds);
