// The channel grid's tables: cell counts, the first type shown, pages of 16-cut mode (every
// channel reachable by swiping and by stepping), cell rectangles and the upright phone's turn.
#include <gtest/gtest.h>

#include <algorithm>

#include "playback/widgets/ChannelGridLayout.h"

namespace {

// Outside 16-cut mode the type alone sets the count in these rows, so type 3 has 4 cells even for
// 32 channels. In 16-cut mode type 7 grows with the channels and leaves spare cells, as with 36
// for 32, while type 3 stays at 6 for 24.
TEST(ChannelGridLayout, CellCounts) {
    struct Row {
        bool cut16;
        int type, channels, cells;
    } rows[] = {
        {false, 3, 32, 4},  {false, 7, 16, 16}, {false, 1, 1, 1},  {false, 0, 4, 0},  {true, 7, 32, 36},
        {true, 7, 64, 72},  {true, 7, 36, 48},  {true, 7, 8, 16},   {true, 7, 11, 16}, {true, 7, 12, 18},
        {true, 7, 16, 18},  {true, 7, 18, 18},  {true, 3, 24, 6},   {true, 9, 64, 72}, {false, 9, 64, 64},
    };
    for (const Row& r : rows)
        EXPECT_EQ(channelGridCellCount(r.cut16, r.type, r.channels), r.cells)
            << (r.cut16 ? "16-cut " : "") << "type " << r.type << ", " << r.channels << " channels";
}

// In 16-cut mode the smallest page that holds all the channels is chosen. Types 3, 4, 5 and 7 hold
// 4, 6, 9 and 16, so 6 channels give type 4, 9 give type 5 and 10 already need type 7. Otherwise
// the given type is kept.
TEST(ChannelGridLayout, FirstTypeShown) {
    struct Row {
        bool cut16;
        int type, channels, shown;
    } rows[] = {{true, 7, 4, 3}, {true, 7, 1, 3}, {true, 7, 6, 4}, {true, 7, 8, 5},
                {true, 7, 9, 5}, {true, 7, 10, 7}, {false, 3, 8, 3}, {false, 1, 1, 1}};
    for (const Row& r : rows) EXPECT_EQ(initialCurSwitchType(r.cut16, r.type, r.channels), r.shown) << r.channels;
}

// The page count is the channels divided by the page size, rounded up: 9 channels at 4 a page make
// 3 pages. One page does not scroll, except in type 7, which scrolls even then. Types 1 and 6 have
// one page for any row here, and zero or negative channels still give one.
TEST(ChannelGridLayout, PagesPerChannelsAndType) {
    struct Row {
        int type, channels, pages;
        bool scrolling;
    } rows[] = {
        {3, 4, 1, false}, {3, 6, 2, true},  {3, 8, 2, true},   {3, 9, 3, true},   {3, 10, 3, true},
        {3, 11, 3, true}, {3, 12, 3, true}, {3, 18, 5, true},  {3, 32, 8, true},  {4, 6, 1, false},
        {4, 7, 2, true},  {4, 12, 2, true}, {4, 18, 3, true},  {5, 8, 1, false},  {5, 9, 1, false},
        {5, 10, 2, true}, {5, 18, 2, true}, {7, 16, 1, true},  {7, 8, 1, true}, {7, 18, 2, true},  {7, 64, 4, true},
        {1, 64, 1, false}, {6, 64, 1, false}, {3, 0, 1, false}, {3, -3, 1, false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(cutPaging(r.type, r.channels), (CutPaging{r.pages, r.scrolling}))
            << "type " << r.type << ", " << r.channels << " channels";
}

// Swiping shows the pages the layout makes; stepping wraps after the same count, so a channel
// with a cell is on a page either way.
TEST(ChannelGridLayout, EveryChannelWithACellLiesOnAPage) {
    for (int channels = 1; channels <= 72; ++channels) {
        const int cells = channelGridCellCount(true, 7, channels);
        for (int type : {3, 4, 5, 7}) {
            const CutPaging paging = cutPaging(type, channels);
            const int perPage = cutCellsPerPage(type);
            // A channel beyond the last cell cannot be shown on any page, so it is not asked for.
            const int reachable = std::min(channels, cells);
            EXPECT_GE(paging.pages * perPage, reachable) << "type " << type << ", " << channels << " channels";
            if (cells >= channels) {
                // The last page must start before the last channel. Nine channels of type 3 pass
                // both checks: 3 * 4 = 12 covers them, and the two earlier pages hold only 8.
                EXPECT_LT((paging.pages - 1) * perPage, channels) << "type " << type << ", " << channels << ": an empty page";
            }
        }
    }
}

// Ratio 0 makes the largest 4:3 cells that fit and centres the block. Origins are rounded down
// while sizes keep their fractions: in 300 by 500 a cell is 300 by 225 and starts at 137, from
// 137.5. Ratio 1 divides the bounds evenly, so three columns in 500 start at 0, 166 and 333.
// Another ratio, or a shape without cells, gives an empty list.
TEST(ChannelGridLayout, CellRectangles) {
    struct Row {
        const char* name;
        GridShape shape;
        int ratio;
        kit::Size bounds;
        std::vector<kit::Rect> rects;
    } rows[] = {
        {"4:3 fits exactly", {2, 2}, 0, {400, 300}, {{0, 0, 200, 150}, {200, 0, 200, 150}, {0, 150, 200, 150}, {200, 150, 200, 150}}},
        {"4:3 in a wide grid", {2, 2}, 0, {500, 300}, {{50, 0, 200, 150}, {250, 0, 200, 150}, {50, 150, 200, 150}, {250, 150, 200, 150}}},
        {"4:3 in a tall grid", {1, 1}, 0, {300, 500}, {{0, 137, 300, 225}}},
        {"4:3 too wide for its height", {3, 1}, 0, {600, 400}, {{0, 125, 200, 150}, {200, 125, 200, 150}, {400, 125, 200, 150}}},
        {"4:3 tall, height bound", {1, 2}, 0, {300, 400}, {{16, 0, 800.0 / 3, 200}, {16, 200, 800.0 / 3, 200}}},
        {"stretched", {3, 2}, 1, {500, 301}, {{0, 0, 500.0 / 3, 150.5}, {166, 0, 500.0 / 3, 150.5}, {333, 0, 500.0 / 3, 150.5},
                                             {0, 150, 500.0 / 3, 150.5}, {166, 150, 500.0 / 3, 150.5}, {333, 150, 500.0 / 3, 150.5}}},
        {"other ratio", {2, 2}, 2, {400, 300}, {}},
        {"no shape", {}, 0, {400, 300}, {}},
    };
    for (const Row& r : rows) EXPECT_EQ(gridCellRects(r.shape, r.ratio, r.bounds), r.rects) << r.name;
}

// Only an upright phone in 16-cut mode swaps columns and rows, so 3 by 2 becomes 2 by 3, while a
// tablet or a phone on its side keeps 3 by 2 and a square shape looks the same either way. Outside
// that mode the channel type decides and the current type is ignored, which is why type 7 gives 4
// by 4 although the current type is 4.
TEST(ChannelGridLayout, PageShapeTurnsForAnUprightPhoneIn16CutMode) {
    using kit::Idiom;
    using kit::Orientation;
    struct Row {
        bool cut16;
        int channelType, curType;
        Idiom idiom;
        Orientation orientation;
        GridShape shape;
    } rows[] = {
        {true, 7, 4, Idiom::Phone, Orientation::Portrait, {2, 3}},
        {true, 7, 2, Idiom::Phone, Orientation::PortraitUpsideDown, {1, 2}},
        {true, 7, 4, Idiom::Phone, Orientation::LandscapeLeft, {3, 2}},
        {true, 7, 4, Idiom::Tablet, Orientation::Portrait, {3, 2}},
        {true, 7, 3, Idiom::Phone, Orientation::Portrait, {2, 2}},
        {false, 7, 4, Idiom::Phone, Orientation::Portrait, {4, 4}},
        {false, 4, 3, Idiom::Phone, Orientation::Portrait, {3, 2}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(gridPageShape(r.cut16, r.channelType, r.curType, r.idiom, r.orientation), r.shape)
            << r.curType << " " << int(r.orientation);
}

}  // namespace
