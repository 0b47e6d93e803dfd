// The geometry and decisions of the video area as tables: layout rectangles and cells, tile
// counts, the strip and its page rounding, aspect fit, split codes, the swipe gate, zoom insets,
// the talk button's place, PTZ icons, status icons and the record-select rule.
#include "decode/view/VideoLayoutRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "decode/view/VideoChannels.h"
#include "decode/view/VideoDisplayView.h"

using namespace decode;

namespace {

// In portrait the height comes from the width and the box is centred in the view's height: layout
// 4 gives 320 * 3/4 = 240, so y is (400 - 240) / 2 = 80, and layout 6 gives 320 * 9/8 = 360 with y
// 20. Layout 2 wants 480, so a view 300 high cuts it to 300 at y 0.
TEST(LayoutRect, PortraitLandscapeAndRatioRectangles) {
    struct Row {
        const char* name;
        int layout;
        // S is the short side of the window and L the long one in both orientations. The ratio
        // rows centre within L by S, not within boundsHeight: layout 12 is 480 * 9/16 = 270 high,
        // so y is (320 - 270) / 2 = 25 although boundsHeight is 400.
        double S, L, boundsHeight;
        bool portrait, ratio;
        kit::Rect expected;
    } rows[] = {
        {"portrait 4 is 4:3, centred", 4, 320, 480, 400, true, false, {0, 80, 320, 240}},
        {"portrait 1, 9, 16 as 4", 16, 320, 480, 400, true, false, {0, 80, 320, 240}},
        {"portrait 12 is square", 12, 320, 480, 400, true, false, {0, 40, 320, 320}},
        {"portrait 6 is 9/8 high", 6, 320, 480, 400, true, false, {0, 20, 320, 360}},
        {"portrait 2 is 3/2 high", 2, 320, 480, 600, true, false, {0, 60, 320, 480}},
        {"portrait 2 never taller than the view", 2, 320, 480, 300, true, false, {0, 0, 320, 300}},
        {"landscape fills", 9, 320, 480, 400, false, false, {0, 0, 480, 320}},
        {"ratio 4 is 4:3 width", 4, 300, 480, 400, false, true, {40, 0, 400, 300}},
        {"ratio 6 on a short screen: full width, half the long side high", 6, 320, 480, 400, false, true,
         {0, 40, 480, 240}},
        {"ratio 6 on a long screen", 6, 320, 1000, 400, false, true, {180, 0, 640, 320}},
        {"ratio 12 16:9", 12, 320, 480, 400, false, true, {0, 25, 480, 270}},
        {"ratio 2 8:3", 2, 320, 480, 400, false, true, {0, 70, 480, 180}},
    };
    // The bounds stay S wide even for landscape rows, yet those expect widths up to L. A landscape
    // result therefore has to come from wWindow and hWindow.
    for (const Row& r : rows) {
        LayoutRectInput in;
        in.wWindow = r.S;
        in.hWindow = r.L;
        in.bounds = {0, 0, r.S, r.boundsHeight};
        in.portrait = r.portrait;
        in.landscapeRatio = r.ratio;
        EXPECT_EQ(r.expected, layoutRect(r.layout, in)) << r.name;
    }
}

TEST(LayoutRect, CellsFollowTheGridInSinglePrecision) {
    struct Row {
        int layout;
        bool portrait;
        // A grid is written as columns, then rows. Turning the device swaps the two for layouts 2,
        // 6 and 12, while 36 gets the same 2 x 2 grid as 4.
        Grid grid;
    } grids[] = {{2, true, {1, 2}}, {2, false, {2, 1}}, {4, true, {2, 2}}, {6, true, {2, 3}}, {6, false, {3, 2}},
                 {9, false, {3, 3}}, {12, true, {3, 4}}, {12, false, {4, 3}}, {16, true, {4, 4}}, {36, true, {2, 2}}};
    for (const Row& r : grids) EXPECT_EQ(r.grid, layoutGrid(r.layout, r.portrait)) << r.layout << " " << r.portrait;

    // The non-zero y makes a missing origin visible: a cell computed from the size alone would
    // come out 10 points too high.
    kit::Rect R{0, 10, 100, 100};
    // The float literal matters. 100.f / 3 rounded to single precision differs from the double
    // quotient, so the comparison below expects the cell arithmetic to be done in float as well.
    float third = 100.f / 3;
    // Index 4 in a 3 x 3 grid is column 4 mod 3 = 1 and row 4 / 3 = 1, the middle cell.
    EXPECT_EQ((kit::Rect{third, 10 + third, third, third}), layoutCell(R, 9, true, 4));
    // Tile 7 of a 2 x 2 layout sits where tile 3 does on its own page: column 1, row 1, so y is 10
    // + 50 = 60.
    EXPECT_EQ((kit::Rect{50, 60, 50, 50}), layoutCell(R, 4, true, 7)) << "cell k mod 4";
    // gridCell leaves the index alone: 5 is column 1 and row 2, so y is 10 + 2 * 50 = 110, just
    // below R. Callers that want a position within the page have to reduce the index first, as
    // layoutCell does.
    EXPECT_EQ((kit::Rect{50, 110, 50, 50}), gridCell(R, {2, 2}, 5)) << "rows are not wrapped";
}

// Without paging a count mostly passes through, with 8 raised to 9 and 100 cut to 72. With paging
// it grows to fixed steps such as 8, 12, 18, 48 and 72, and counts without a step, such as 5 or a
// multi count of 17, stay as they are.
TEST(GroupTiles, CountsHoldWholePages) {
    DeviceEntry d4, d5, d6, d8, d9, d12, d16, d32, d36, d64, d100;
    std::pair<DeviceEntry*, int> sizes[] = {{&d4, 4},   {&d5, 5},   {&d6, 6},   {&d8, 8},   {&d9, 9},    {&d12, 12},
                                            {&d16, 16}, {&d32, 32}, {&d36, 36}, {&d64, 64}, {&d100, 100}};
    // The pair is copied, but d is a pointer, so the assignment reaches the entries declared
    // above. It has to run before groupTileCount, which gets those same entries by pointer through
    // the rows.
    for (auto [d, n] : sizes) d->videoSupportCH = n;
    struct Row {
        const char* name;
        // The initialisers are positional: paged, multi-device, the multi-device count, the tablet
        // item, the device and the display mode. Swapping the two pointers would still compile,
        // since both are DeviceEntry pointers, but would test another branch.
        GroupCountInput in;
        int expected;
    } rows[] = {
        {"not paged 8 -> 9", {false, false, 0, nullptr, &d8, 4}, 9},
        {"not paged 16", {false, false, 0, nullptr, &d16, 4}, 16},
        {"not paged 5", {false, false, 0, nullptr, &d5, 4}, 5},
        {"paged 4", {true, false, 0, nullptr, &d4, 4}, 4},
        {"paged 6 -> 8", {true, false, 0, nullptr, &d6, 4}, 8},
        {"paged 8 -> 12", {true, false, 0, nullptr, &d8, 4}, 12},
        {"paged 9 -> 12", {true, false, 0, nullptr, &d9, 4}, 12},
        {"paged 12 -> 18", {true, false, 0, nullptr, &d12, 4}, 18},
        {"paged 16 -> 18", {true, false, 0, nullptr, &d16, 4}, 18},
        {"paged 36 -> 48", {true, false, 0, nullptr, &d36, 4}, 48},
        {"paged 64 -> 72", {true, false, 0, nullptr, &d64, 4}, 72},
        {"paged 5 stays", {true, false, 0, nullptr, &d5, 4}, 5},
        {"no device: the display mode", {false, false, 0, nullptr, nullptr, 4}, 4},
        {"paged multi 3 -> 4", {true, true, 3, nullptr, nullptr, 4}, 4},
        {"paged multi 6 -> 8", {true, true, 6, nullptr, nullptr, 4}, 8},
        {"paged multi 7 -> 12", {true, true, 7, nullptr, nullptr, 4}, 12},
        {"paged multi 16 -> 18", {true, true, 16, nullptr, nullptr, 4}, 18},
        {"paged multi 1 stays", {true, true, 1, nullptr, nullptr, 4}, 1},
        {"paged multi 17 stays", {true, true, 17, nullptr, nullptr, 4}, 17},
        {"tablet item of 4: the display mode", {false, false, 0, &d4, nullptr, 9}, 9},
        {"tablet item of 32", {false, false, 0, &d32, nullptr, 9}, 32},
        {"never more than 72", {false, false, 0, nullptr, &d100, 4}, 72},
    };
    // A tablet item is not treated like a device: one with 4 channels yields the display mode, 9
    // in its row, while one with 32 yields its own count.
    for (const Row& r : rows) EXPECT_EQ(r.expected, groupTileCount(r.in)) << r.name;
}

// The page count is the tile count divided by the mode, rounded up, with a minimum of one: 5 tiles
// in fours need 2 pages, and 0 tiles still give 1.
TEST(PagedStrip, PagesAndContentWidth) {
    const double W = 320, H = 240;
    struct Row {
        int mode, n, pages;
    } rows[] = {{4, 5, 2}, {4, 8, 2}, {4, 3, 1}, {1, 6, 6}, {9, 16, 2}, {16, 64, 4}, {4, 0, 1}};
    for (const Row& r : rows) {
        StripLayout s = stripLayout(r.mode, r.n, W, H);
        EXPECT_EQ(r.pages, s.pages) << r.mode << "/" << r.n;
        // The 20-point gap lies between pages and not after the last one. Two pages are 2 * 320 +
        // 20 = 660 wide, and a single page is exactly 320.
        EXPECT_EQ((kit::Size{r.pages * W + 20.0 * r.pages - 20, H}), s.contentSize) << r.mode << "/" << r.n;
    }
}

// Pages start 340 points apart, the width of 320 plus the gap of 20, so half a page is 170. The
// velocity's sign picks the rounding: 10 / 340 goes up to page 1 on a slight forward fling, 330 /
// 340 goes down to 0 on a backward one, and zero velocity takes the nearest page.
TEST(PagedStrip, ReleaseRoundsByVelocityAndClamps) {
    struct Row {
        const char* name;
        double offset, velocity;
        int page;
    } rows[] = {
        {"at rest on page 0", 0, 0, 0},
        {"no velocity rounds down below the half", 169, 0, 0},
        {"no velocity: a half rounds away from zero", 170, 0, 1},
        {"forward fling rounds up", 10, 0.1, 1},
        {"backward fling rounds down", 330, -0.1, 0},
        {"fling beyond the last page stays on it", 1020, 5, 3},
        {"fling before the first page stays on it", 0, -5, 0},
    };
    // The width passed is the bare 320, and the function adds the gap itself. With 4 pages the
    // last one is 3, which starts at 3 * 340 = 1020.
    for (const Row& r : rows) EXPECT_EQ(r.page, stripPageAfterDrag(r.offset, r.velocity, 320, 4)) << r.name;
    // With no pages the last index would be -1, so the lower bound of 0 has to win for the result
    // to stay usable as a page number.
    EXPECT_EQ(0, stripPageAfterDrag(500, 1, 320, 0)) << "no pages";
}

TEST(AspectFit, SingleTileKeepsThePictureShape) {
    kit::Rect portrait{0, 0, 320, 240}, landscape{0, 0, 480, 320};
    // At the full width of 320 a 16:9 picture is 180 high, which leaves 60 points, half above and
    // half below, hence y 30.
    EXPECT_EQ((kit::Rect{0, 30, 320, 180}), aspectFitRect(portrait, 1920, 1080, true, false, 480));
    EXPECT_EQ(portrait, aspectFitRect(portrait, 400, 300, true, false, 480)) << "same aspect";
    // A zero dimension has no aspect to divide by, so the tile comes back unchanged.
    EXPECT_EQ(portrait, aspectFitRect(portrait, 0, 300, true, false, 480)) << "no picture yet";
    EXPECT_EQ((kit::Rect{0, 25, 480, 270}), aspectFitRect(landscape, 1920, 1080, false, true, 480));
    // Here the height is the limit: 320 points high keeps the picture 360 wide, and the 120 points
    // left over are split into 60 on each side.
    EXPECT_EQ((kit::Rect{60, 0, 360, 320}), aspectFitRect(landscape, 360, 320, false, true, 480));
    EXPECT_EQ(landscape, aspectFitRect(landscape, 1920, 1080, false, false, 480)) << "landscape fill";

    // Halves round away from zero, so 0.5 becomes 1 and 29.5 becomes 30. The evenness applies to
    // the size and not to the origin, which may stay odd as x does here.
    EXPECT_EQ((kit::Rect{1, 30, 320, 180}), roundedEvenRect({0.5, 29.5, 320.4, 179.6}));
    // The width 181.2 rounds to 181 and is then raised to 182, and a height of 1 becomes 2. Both
    // go up rather than down, so a thin rectangle does not collapse to nothing.
    EXPECT_EQ((kit::Rect{-1, 0, 182, 2}), roundedEvenRect({-0.5, 0.2, 181.2, 1}));
}

// Where a picture lands in its tile or in the area: its own shape with black bars, in split
// tiles as in the single view, unless in landscape the user chose to fill the screen. Boxes are
// those of a 390 x 844 phone.
TEST(AspectFit, PictureKeepsItsShapeInItsBox) {
    // The fit is worked out inside the cell and then moved by the cell's origin. For 16:9 the
    // height is 195 * 9/16 = 109.6875, and y is 194.25 + (146.25 - 109.6875) / 2 = 212.53125.
    const kit::Rect cell{195, 194.25, 195, 146.25};  // tile 1 of the portrait 2 x 2 split
    const kit::Rect wideCell{422, 0, 422, 195};      // tile 1 of the landscape split filling the screen
    // A 4:3 area 390 high is 520 wide and starts at (844 - 520) / 2 = 162, so its second column
    // starts at 162 + 260 = 422, the same x as in the filled split.
    const kit::Rect ratioCell{422, 0, 260, 195};     // tile 1 of the landscape 4:3 split
    const kit::Rect screen{0, 0, 844, 390};          // the landscape single view
    const kit::Size wide{1920, 1080}, fourThree{640, 480}, tall{1080, 1920};
    struct Row {
        const char* name;
        kit::Size picture;
        kit::Rect box;
        bool portrait, ratio;
        kit::Rect expected;
    } rows[] = {
        {"16:9 in a 4:3 cell: bars above and below", wide, cell, true, false, {195, 212.53125, 195, 109.6875}},
        {"4:3 in a 4:3 cell fills it", fourThree, cell, true, false, cell},
        {"9:16 in a 4:3 cell: bars at the sides", tall, cell, true, false, {251.3671875, 194.25, 82.265625, 146.25}},
        {"16:9 in a wide landscape cell: bars at the sides", wide, wideCell, false, true, {459.6666666, 0, 346.6666666, 195}},
        {"16:9 in a 4:3 landscape cell", wide, ratioCell, false, true, {422, 24.375, 260, 146.25}},
        {"16:9 alone in landscape", wide, screen, false, true, {75.3333333, 0, 693.3333333, 390}},
        {"4:3 alone in landscape", fourThree, screen, false, true, {162, 0, 520, 390}},
        {"the user's fill choice fills a cell", wide, wideCell, false, false, wideCell},
        {"the user's fill choice fills the screen", fourThree, screen, false, false, screen},
    };
    for (const Row& r : rows) {
        kit::Rect drawn = drawnPictureRect(r.picture, r.box, r.portrait, r.ratio);
        // Several expected values are repeating decimals cut short, such as 195 * 16/9 =
        // 346.666..., so the four edges are compared with a tolerance instead of for equality.
        EXPECT_NEAR(r.expected.x(), drawn.x(), 1e-4) << r.name;
        EXPECT_NEAR(r.expected.y(), drawn.y(), 1e-4) << r.name;
        EXPECT_NEAR(r.expected.width(), drawn.width(), 1e-4) << r.name;
        EXPECT_NEAR(r.expected.height(), drawn.height(), 1e-4) << r.name;
    }
}

// This is a lookup and not a rounding up: 8 shares mode 9, but 3 and 5 go to 16 like 12, and so
// does a count of 0. 36 keeps its own mode.
TEST(CutMode, ComposedPictureModes) {
    struct Row {
        int n, mode;
    } rows[] = {{1, 1}, {2, 2}, {3, 16}, {4, 4}, {5, 16}, {6, 6}, {8, 9}, {9, 9}, {12, 16}, {16, 16}, {36, 36}, {0, 16}};
    for (const Row& r : rows) EXPECT_EQ(r.mode, cutModeForChannelCount(r.n)) << r.n;
}

// Masks are matched as whole values and not by counting bits in general: 0x3C, four bits starting
// at bit 2, gives layout 4, but 0x1 and 0x12345 match no entry and fall back to layout 16. That
// fallback has a 2 x 2 home grid, unlike the 4 x 4 of the listed masks for 16.
TEST(ExchangeLayout, OwnTableAndHomeCells) {
    struct Row {
        uint32_t mask;
        int layout;
        Grid home;
    } rows[] = {{0x3, 2, {1, 2}},        {0xF, 4, {2, 2}},      {0x3C, 4, {2, 2}},     {0xF0000000, 4, {2, 2}},
                {0x40009, 4, {2, 2}},    {0x40010, 4, {2, 2}},  {0x3F, 6, {2, 3}},     {0x6000B, 6, {2, 3}},
                {0x1FF, 9, {3, 3}},      {0x90008, 9, {3, 3}},  {0xFFF, 12, {3, 4}},   {0xC0006, 12, {3, 4}},
                {0xFFFF, 16, {4, 4}},    {0x100003, 16, {4, 4}}, {0x100004, 16, {4, 4}}, {0x1, 16, {2, 2}},
                {0x12345, 16, {2, 2}}};
    for (const Row& r : rows) EXPECT_EQ((ExchangeLayout{r.layout, r.home}), exchangeLayoutForMask(r.mask, true)) << std::hex << r.mask;
    // The second argument is the portrait flag. In landscape the home grid of the six-tile mask
    // turns from 2 x 3 to 3 x 2, as the grid of layout 6 does.
    EXPECT_EQ((Grid{3, 2}), exchangeLayoutForMask(0x3F, false).home);

    kit::Rect R{0, 0, 320, 240};
    // Two tiles stacked in portrait: position 3 mod 2 = 1 is the lower row, starting at y 120.
    EXPECT_EQ((kit::Rect{0, 120, 320, 120}), exchangeHomeCell(R, exchangeLayoutForMask(0x3, true), 3)) << "a mod 2";
    // Position 5 is column 5 mod 2 = 1 and row 5 / 2 = 2, so the cell starts at y 2 * 120 = 240,
    // on the bottom edge of R.
    EXPECT_EQ((kit::Rect{160, 240, 160, 120}), exchangeHomeCell(R, exchangeLayoutForMask(0x12345, true), 5))
        << "an unnamed mask: 2 x 2, rows not wrapped";
}

// The long side has to take part in the choice: 736 and 896 both come with a short side of 414,
// yet mode 6 gets 44 on the first and 64 on the second. The mode matters at 568 and 736, where 6
// gets 20 less than 4, but not at 480.
TEST(TalkButton, PortraitOffsetByScreen) {
    struct Row {
        double L, S;
        int mode;
        double v;
    } rows[] = {{480, 320, 4, 60}, {480, 320, 6, 60}, {568, 320, 6, 24}, {568, 320, 4, 44}, {667, 375, 6, 64},
                {736, 414, 6, 44}, {736, 414, 4, 64}, {896, 414, 6, 64}, {1024, 768, 6, 64}};
    for (const Row& r : rows) EXPECT_EQ(r.v, talkButtonOffset(r.L, r.S, r.mode)) << r.L << "x" << r.S << " mode " << r.mode;
}

TEST(Gestures, SwipeGateByWebServerId) {
    LiveState listed;
    // This value turns the gate on. It is set before the copy below, so the blocked state is gated
    // too, while the unlisted state keeps the default and lets both steps through.
    listed.chMapKind = 1;
    LiveState blocked = listed;
    blocked.swipeBlock = 1;
    LiveState unlisted;
    // Each row names just the fields it is about, and the rest keep these zeros. Login mode 0
    // matters here, because mode 2 would bypass the gate and hide what the row tests.
    auto device = [](int id, int product = 0, int special = 0, int loginMode = 0) {
        DeviceEntry d;
        d.webServerId = id;
        d.wProductShortName = product;
        d.serverSpecialType = special;
        d.isLoginMode = loginMode;
        return d;
    };
    struct Row {
        const char* name;
        DeviceEntry d;
        const LiveState* state;
        bool multi;
        // Behind the gate an independent recorder gets both steps or, when blocked, neither. Any
        // other recorder gets 201 but not 202, whatever the block flag says.
        bool next, previous;  // 201, 202 allowed
    } rows[] = {
        {"independent recorder 48", device(48), &listed, false, true, true},
        {"independent recorder, swipe blocked", device(48), &blocked, false, false, false},
        {"other recorder below 83: only forward", device(30), &listed, false, true, false},
        {"other recorder, block flag ignored", device(30), &blocked, false, true, false},
        {"83 on, product 4 alone: not independent", device(90, 4), &listed, false, true, false},
        {"83 on, product 8|2: independent", device(90, 10), &blocked, false, false, false},
        {"83 on, no product bits: independent", device(90, 0), &listed, false, true, true},
        {"special type 1 needs a login mode", device(48, 0, 1, 0), &listed, false, true, false},
        {"special type 1 with login mode 1", device(48, 0, 1, 1), &listed, false, true, true},
        {"no channel list: no gate", device(30), &unlisted, false, true, true},
        {"login mode 2: no gate", device(30, 0, 0, 2), &listed, false, true, true},
        {"multi-device view: no gate", device(30), &listed, true, true, true},
    };
    for (const Row& r : rows) {
        // The input holds a pointer to the row's device, which stays valid because r refers to the
        // array element and outlives both calls.
        SwipeGateInput in{r.multi, &r.d, r.state};
        EXPECT_EQ(r.next, swipeAllowed(in, 201)) << r.name;
        EXPECT_EQ(r.previous, swipeAllowed(in, 202)) << r.name;
    }
    EXPECT_EQ(202, swipeStep(0.5)) << "finger to the right";
    EXPECT_EQ(201, swipeStep(-0.5));
    // No sideways movement counts as the forward step, so the test for 202 has to be strictly
    // greater than zero.
    EXPECT_EQ(201, swipeStep(0));
}

// The first field chooses the source, and the other one is ignored. The fallbacks differ: an
// unlisted mask such as 0x12345 gives 1018, while an unlisted channel count such as 5, 7 or 10
// gives 0, meaning no split code.
TEST(Gestures, DoubleTapSplitCodes) {
    struct Row {
        bool fromMask;
        uint32_t mask;
        int channels, code;
    } rows[] = {
        {true, 0x3, 0, 1021},     {true, 0x3F, 0, 200},  {true, 0xFC00, 0, 200},  {true, 0x1FF, 0, 1019},
        {true, 0x90008, 0, 1019}, {true, 0xFFF, 0, 203}, {true, 0xFFFF, 0, 1020}, {true, 0x100003, 0, 1020},
        {true, 0xF, 0, 1018},     {true, 0x12345, 0, 1018},
        {false, 0, 4, 1018},      {false, 0, 5, 0},      {false, 0, 6, 200},      {false, 0, 7, 0},
        {false, 0, 8, 1019},      {false, 0, 9, 1019},   {false, 0, 10, 0},       {false, 0, 12, 203},
        {false, 0, 16, 1020},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.code, doubleTapSplitCode(r.fromMask, r.mask, r.channels)) << std::hex << r.mask << std::dec << " "
                                                                              << r.channels;
}

TEST(Gestures, PanBeginsOnlyNearTheHorizontal) {
    // Builds a velocity from an angle and a speed. With y growing downwards, positive angles point
    // below the horizontal.
    auto at = [](double degrees, double speed) {
        double rad = degrees * 3.14159265358979 / 180;
        return kit::Point{speed * std::cos(rad), speed * std::sin(rad)};
    };
    EXPECT_TRUE(panWithinSwipeAngle(at(20, 500)));
    // 160 degrees is 20 degrees off the horizontal on the left side, so the limit has to be
    // measured from either direction and not from the positive x axis alone.
    EXPECT_TRUE(panWithinSwipeAngle(at(160, 500))) << "leftwards";
    // The limit is 35 degrees. The samples sit a tenth of a degree on each side of it, because at
    // exactly 35 the rounding of sine and cosine would decide the result.
    EXPECT_TRUE(panWithinSwipeAngle(at(-34.9, 500)));
    EXPECT_FALSE(panWithinSwipeAngle(at(35.1, 500)));
    EXPECT_FALSE(panWithinSwipeAngle(at(40, 500)));
    EXPECT_FALSE(panWithinSwipeAngle({0, 300})) << "straight down";
    // A zero velocity has no direction, so it must be refused rather than pass as an angle of 0.
    EXPECT_FALSE(panWithinSwipeAngle({0, 0}));
}

// Insets are listed top, left, bottom, right, and half of the free space goes to the top and left.
// In mode 0 a 160 x 120 picture in 320 x 240 gets (240 - 120) / 2 = 60 and (320 - 160) / 2 = 80.
// At scale 4 it measures 640 x 480, and the negative remainder becomes 0.
TEST(Zoom, ContentInsetsByScaleMode) {
    struct Row {
        const char* name;
        ZoomInsetInput in;
        kit::EdgeInsets expected;
    } rows[] = {
        {"0: smaller picture stays centred", {0, {320, 240}, 1, 160, 120, {}, true}, {60, 80, 0, 0}},
        {"0: larger picture", {0, {320, 240}, 4, 160, 120, {}, true}, {0, 0, 0, 0}},
        {"0: only wider", {0, {320, 240}, 1, 400, 100, {}, true}, {70, 0, 0, 0}},
        {"1 portrait", {1, {320, 240}, 1, 0, 0, {320, 180}, true}, {30, 0, 0, 0}},
        {"1 landscape", {1, {480, 320}, 1, 0, 0, {400, 320}, false}, {0, 40, 0, 0}},
        {"2", {2, {320, 240}, 1, 100, 100, {100, 100}, true}, {0, 0, 0, 0}},
        {"3", {3, {320, 240}, 1, 100, 100, {100, 100}, true}, {0, 0, 0, 0}},
    };
    // Mode 1 centres along a single axis, which depends on orientation: the top in portrait, (240
    // - 180) / 2 = 30, and the left in landscape, (480 - 400) / 2 = 40. Modes 2 and 3 give no
    // inset even though the picture is smaller than the view.
    for (const Row& r : rows) EXPECT_EQ(r.expected, zoomContentInset(r.in)) << r.name;
}

TEST(CommandIcons, PtzIconTable) {
    PtzIconInput base;
    // Edge icons sit 30 points inside this rectangle. It spans x 0 to 320 and y 30 to 210, so left
    // is x 30, right is 290, up is y 60 and down is 180. P is its centre, and a touch point away
    // from both shows which icons follow the finger.
    base.R = {0, 30, 320, 180};
    base.P = {160, 120};
    base.endTouch = {50, 60};
    struct Row {
        int action, code;
        // The same code gives different icons depending on this flag: 55 is the up arrow during a
        // gesture and the general command animation otherwise. A code without an icon of its own,
        // such as 99, also ends in the command animation.
        bool gesture;
        PtzIcon icon;
    } rows[] = {
        {5, 0, false, {"hotpoint", {50, 60}, 24, IconAnimation::None}},
        {7, 30, true, {"zoom_in", {160, 120}, 57, IconAnimation::None}},
        {19, 303, true, {"zoom_in", {160, 120}, 57, IconAnimation::None}},
        {7, 31, true, {"zoom_out", {160, 120}, 57, IconAnimation::None}},
        {7, 304, true, {"zoom_out", {160, 120}, 57, IconAnimation::None}},
        {7, 54, true, {"left", {30, 120}, 24, IconAnimation::None}},
        {7, 55, true, {"up", {160, 60}, 24, IconAnimation::None}},
        {7, 57, true, {"down", {160, 180}, 24, IconAnimation::None}},
        {19, 58, true, {"right", {290, 120}, 24, IconAnimation::None}},
        {7, 67, true, {"leftup", {30, 60}, 24, IconAnimation::None}},
        {7, 68, true, {"rightup", {290, 60}, 24, IconAnimation::None}},
        {7, 69, true, {"leftdown", {30, 180}, 24, IconAnimation::None}},
        {7, 70, true, {"rightdown", {290, 180}, 24, IconAnimation::None}},
        {7, 62, true, {"zoomAnimation1", {50, 60}, 57, IconAnimation::ZoomLimit}},
        {7, 63, true, {"zoomAnimation1", {50, 60}, 57, IconAnimation::ZoomLimit}},
        {34, 0, false, {"snapAnimation1", {160, 120}, 57, IconAnimation::Snapshot}},
        {7, 55, false, {"cmdAnimation1", {290, 180}, 57, IconAnimation::Command}},
        {7, 99, true, {"cmdAnimation1", {290, 180}, 57, IconAnimation::Command}},
        {2, 201, false, {"cmdAnimation1", {290, 180}, 57, IconAnimation::Command}},
    };
    for (const Row& r : rows) {
        // A fresh copy for each row keeps one row's action, code and gesture from leaking into the
        // next.
        PtzIconInput in = base;
        in.action = r.action;
        in.code = r.code;
        in.gesture = r.gesture;
        EXPECT_EQ(r.icon, ptzIconFor(in)) << r.action << "/" << r.code << "/" << r.gesture;
    }
    // Tablet: right-edge icons move left while the PTZ panel is open.
    PtzIconInput pad = base;
    pad.isPad = true;
    pad.hWindow = 320;
    pad.action = 7;
    pad.code = 58;
    pad.gesture = true;
    pad.secondPanel = 4;
    // The open panel moves the right-hand icon from 290 to 238, which is 52 points, and leaves y
    // alone.
    EXPECT_EQ((kit::Point{238, 120}), ptzIconFor(pad).position);
    pad.code = 54;
    EXPECT_EQ((kit::Point{30, 120}), ptzIconFor(pad).position) << "left edge unchanged";
    pad.code = 58;
    // Closing the panel must bring the icon back to the phone's position, so the shift depends on
    // the panel and not on being a tablet alone.
    pad.secondPanel = 0;
    EXPECT_EQ((kit::Point{290, 120}), ptzIconFor(pad).position);

    PtzIconInput arrow = base;
    arrow.code = 69;
    // This has to be an ASSERT: the next line dereferences the result, which must not happen when
    // there is no icon.
    ASSERT_TRUE(autoMoveIcon(arrow));
    EXPECT_EQ((PtzIcon{"leftdown", {30, 180}, 24, IconAnimation::None}), *autoMoveIcon(arrow));
    // Code 30 has an icon in the table above, zoom_in, so this shows that autoMoveIcon accepts
    // fewer codes than ptzIconFor.
    arrow.code = 30;
    EXPECT_FALSE(autoMoveIcon(arrow)) << "only directions have arrows";
}

// When several bits are set the order is failed, lost, covered, over. A grant in either of the
// first two slots removes the cover icon but not the status behind it: covered and over together
// then show video_over. Without a state a failed connection is still reported, but a loss is not.
TEST(StatusIcons, ImageByStatusAndGrants) {
    LiveState none, grant0, grant1;
    grant0.coverSuppress[0] = 1;
    grant1.coverSuppress[1] = 1;
    struct Row {
        uint8_t osd;
        const LiveState* state;
        const char* name;
    } rows[] = {
        {0, &none, ""},
        {kOsdVideoLoss, &none, "video_loss"},
        {kOsdCovered, &none, "video_cover"},
        {kOsdCovered, &grant0, ""},
        {kOsdCovered, &grant1, ""},
        {kOsdCovered | kOsdVideoOver, &grant1, "video_over"},
        {kOsdVideoOver, &none, "video_over"},
        {kOsdVideoLoss | kOsdCovered, &none, "video_loss"},
        {kOsdConnectFailed | kOsdVideoLoss, &none, "video_fail"},
        {kOsdConnectFailed, nullptr, "video_fail"},
        {kOsdVideoLoss, nullptr, ""},
    };
    // The cast makes a failure message print the status as a number, since a uint8_t would be
    // streamed as a character.
    for (const Row& r : rows) EXPECT_EQ(r.name, statusIconName(r.osd, r.state)) << int(r.osd);

    kit::Rect R{0, 30, 320, 240};
    // A single layout has one cell, so index 3 still lands in the centre of R: x 160 and y 30 +
    // 240 / 2 = 150.
    EXPECT_EQ((kit::Point{160, 150}), statusIconCenter(1, true, R, 3));
    // In portrait the two cells are 320 x 120 and stacked, so the centre of the second is y 30 +
    // 120 + 60 = 210. In landscape they are 160 wide side by side, which puts it at x 240.
    EXPECT_EQ((kit::Point{160, 210}), statusIconCenter(2, true, R, 1));
    EXPECT_EQ((kit::Point{240, 150}), statusIconCenter(2, false, R, 1));
    EXPECT_EQ((kit::Point{240, 210}), statusIconCenter(4, true, R, 3));
}

TEST(StatusIcons, SingleViewControlsOff) {
    LiveState masks;
    // Channels are counted from 1 here and mask bits from 0, so 0x1 means channel 1 and 0x2 means
    // channel 2.
    masks.vlossMask = 0x1;
    masks.denyMask = 0x2;
    // The copy keeps both masks on purpose. Once a loss text is present it replaces them: channel
    // 3 is off because the text names it, and channel 2 stays on although its deny bit is still
    // set.
    LiveState lossText = masks;
    lossText.vlossText = "3";
    LiveState denyText;
    denyText.denyText = "2";
    denyText.vlossMask = 0x2;
    LiveState listKind;
    listKind.chMapKind = 2;
    listKind.denyText = "2";
    LiveState granted;
    // The grant cancels the covered status alone. Channel 3 is still off through deny bit 0x4, and
    // channel 1 is off again as soon as the over-limit bit joins the covered one.
    granted.coverSuppress[0] = 1;
    granted.denyMask = 0x4;
    struct Row {
        const char* name;
        const LiveState* state;
        int channel;
        uint8_t osd;
        bool off;
    } rows[] = {
        {"lost by mask", &masks, 1, 0, true},
        {"denied by mask", &masks, 2, 0, true},
        {"clean", &masks, 3, 0, false},
        {"a loss text is tested alone: lost", &lossText, 3, 0, true},
        {"a loss text is tested alone: the deny mask is not", &lossText, 2, 0, false},
        {"a deny text alone: the loss mask is not", &denyText, 2, 0, true},
        {"list kind 2: deny text", &listKind, 2, 0, true},
        {"over the limit", &masks, 3, kOsdVideoOver, true},
        {"covered without a grant", &masks, 3, kOsdCovered, true},
        {"covered with the first grant", &granted, 1, kOsdCovered, false},
        {"covered with the grant but over", &granted, 1, kOsdCovered | kOsdVideoOver, true},
        {"covered with the grant but denied", &granted, 3, kOsdCovered, true},
    };
    for (const Row& r : rows) EXPECT_EQ(r.off, singleViewControlsOff(*r.state, r.channel, r.osd)) << r.name;
}

// Lines come in a fixed order, horizontal ones from the top and then vertical ones from the left,
// and the comparisons depend on it. Coordinates are cut to whole points, so 100 / 3 gives 33 and
// then 66.
TEST(SplitGrid, LinesOverAComposedPicture) {
    using L = std::vector<Line>;
    kit::Rect R{0, 0, 100, 90};
    EXPECT_EQ(L{}, composedSplitGrid(1, R, true));
    EXPECT_EQ((L{{{0, 45}, {100, 45}}, {{50, 0}, {50, 90}}}), composedSplitGrid(4, R, true));
    EXPECT_EQ((L{{{0, 30}, {100, 30}}, {{0, 60}, {100, 60}}, {{50, 0}, {50, 90}}}), composedSplitGrid(6, R, true));
    EXPECT_EQ((L{{{0, 45}, {100, 45}}, {{33, 0}, {33, 90}}, {{66, 0}, {66, 90}}}), composedSplitGrid(6, R, false));
    EXPECT_EQ((L{{{0, 30}, {100, 30}}, {{0, 60}, {100, 60}}, {{33, 0}, {33, 90}}, {{66, 0}, {66, 90}}}),
              composedSplitGrid(9, R, true));
    L four = composedSplitGrid(36, R, true);
    // Three inner lines in each direction make six. The ASSERT guards the indexing below, where
    // element 0 is the first horizontal line, 90 / 4 = 22.5 cut to 22, and element 5 the last
    // vertical one at 75.
    ASSERT_EQ(6u, four.size()) << "36 draws a 4 x 4 grid";
    EXPECT_EQ((Line{{0, 22}, {100, 22}}), four[0]);
    EXPECT_EQ((Line{{75, 0}, {75, 90}}), four[5]);

    // Each of these entries differs from recorder8 in one respect: too few channels, not a
    // recorder, or login mode 2. Any one of those is enough to suppress the grid, as are a
    // single-picture mode and a null device.
    DeviceEntry recorder8, recorder4, camera8, perChannel8;
    recorder8.isDVRServer = recorder4.isDVRServer = perChannel8.isDVRServer = 1;
    recorder8.videoSupportCH = camera8.videoSupportCH = perChannel8.videoSupportCH = 8;
    recorder4.videoSupportCH = 4;
    perChannel8.isLoginMode = 2;
    EXPECT_TRUE(drawsComposedSplitGrid(&recorder8, 9));
    EXPECT_FALSE(drawsComposedSplitGrid(&recorder8, 1));
    EXPECT_FALSE(drawsComposedSplitGrid(&recorder4, 4));
    EXPECT_FALSE(drawsComposedSplitGrid(&camera8, 9));
    EXPECT_FALSE(drawsComposedSplitGrid(&perChannel8, 9));
    EXPECT_FALSE(drawsComposedSplitGrid(nullptr, 9));
}

TEST(RecordSelect, MarkEligibility) {
    DeviceEntry device;
    device.videoSupportCH = 4;
    DeviceEntry perChannel = device;
    perChannel.isLoginMode = 2;
    DeviceEntry camera;
    camera.webServerId = kLightweightCameraServerId;
    DeviceEntry permitted = camera;
    permitted.bPermitRecord = true;
    DeviceEntry recorder;
    recorder.isDVRServer = 1;
    // The grant is not tied to one channel: it is set in slot 0 and still allows the covered
    // channel at index 1.
    LiveState clean, lost, grant;
    lost.vlossMask = 0x1;
    grant.coverSuppress[0] = 1;
    // The first field is the login flag and the last the device. In the multi-device view the
    // device is reached through this entry, so its pointer must stay valid while the rows are
    // evaluated.
    MultiSubEntry loggedOut{false, 1, 1, &recorder};
    MultiSubEntry sub{true, 1, 1, &recorder};
    MultiSubEntry cameraSub{true, 1, 2, &camera};
    MultiSubEntry permittedSub{true, 1, 2, &permitted};
    // The index counts from 0, unlike the channel of singleViewControlsOff: index 4 on a device
    // with 4 channels is already out of range, and loss bit 0x1 belongs to index 0. By the row
    // names format 1 is H.264, 3 is MJPEG and 4 is H.265, and just the last depends on the
    // hardware flag.
    auto phone = [&](const DeviceEntry* d, const LiveState* s, int index, uint8_t osd = 0, uint8_t fmt = 1,
                     bool h265 = true) {
        RecordMarkInput in;
        in.device = d;
        in.state = s;
        in.index = index;
        in.osdStatus = osd;
        in.streamFmt = fmt;
        in.h265HardwareDecode = h265;
        return in;
    };
    // The device field is left unset here, so the recorder and camera rules have to be decided
    // from the sub-entry. A null sub-entry means there is nothing to record and must give false.
    auto multi = [&](const MultiSubEntry* s, const LiveState* state, uint8_t osd = 0, uint8_t fmt = 1) {
        RecordMarkInput in;
        in.multiView = true;
        in.sub = s;
        in.state = state;
        in.osdStatus = osd;
        in.streamFmt = fmt;
        return in;
    };
    // The tablet input carries neither device nor state, and it is still selectable. Its refusal
    // flag therefore has to be tested before anything that would follow those pointers.
    RecordMarkInput pad;
    pad.isPad = true;
    RecordMarkInput padRefused = pad;
    padRefused.padCantRecord = true;
    struct Row {
        const char* name;
        RecordMarkInput in;
        bool selectable;
    } rows[] = {
        {"clean channel", phone(&device, &clean, 0), true},
        {"beyond the channel count", phone(&device, &clean, 4), false},
        {"lost", phone(&device, &lost, 0), false},
        {"over the limit", phone(&device, &clean, 1, kOsdVideoOver), false},
        {"covered without the grant", phone(&device, &clean, 1, kOsdCovered), false},
        {"covered with the grant", phone(&device, &grant, 1, kOsdCovered), true},
        {"channel by channel, H.264", phone(&perChannel, &clean, 0, 0, 1), true},
        {"channel by channel, H.265 in hardware", phone(&perChannel, &clean, 0, 0, 4, true), true},
        {"channel by channel, H.265 without hardware", phone(&perChannel, &clean, 0, 0, 4, false), false},
        {"channel by channel, MJPEG", phone(&perChannel, &clean, 0, 0, 3), false},
        {"multi: no sub-entry", multi(nullptr, &clean), false},
        {"multi: not logged in", multi(&loggedOut, &clean), false},
        {"multi: recorder channel", multi(&sub, &clean), true},
        {"multi: recorder channel lost", multi(&sub, &lost), false},
        {"multi: recorder channel failed", multi(&sub, &clean, kOsdConnectFailed), false},
        {"multi: lightweight camera without the permit", multi(&cameraSub, &clean), false},
        {"multi: lightweight camera with the permit", multi(&permittedSub, &clean), true},
        {"multi: MJPEG", multi(&sub, &clean, 0, 3), false},
        {"tablet", pad, true},
        {"tablet refuses", padRefused, false},
    };
    for (const Row& r : rows) EXPECT_EQ(r.selectable, recordMarkSelectable(r.in)) << r.name;
}

}  // namespace
