// The display masks as tables: every page → list, layout, layout code and tile channels; the
// shifted last pages; initial layouts; record state; the comma-list helpers.
#include "decode/view/DisplayMask.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

using namespace decode;

namespace {

// Checks the mask functions against literal tables: a test lists rows of inputs with the expected
// result, loops over them and calls the function once per row under a trace that names it. A mask
// comes in two forms. In a bit set, bit n-1 stands for channel n; in a page code, the upper 16
// bits hold the tile count and the lower bits a page number counted from 1. The device's channel
// count travels with the mask because 0x100003 lists different channels depending on it. Tiles and
// cells count from 0, channels from 1. The tests share no changing state, so they can run in any
// order.
struct PageCase {
    uint32_t mask;
    // Among these rows only 0x100003 appears with several counts: 37 and 48 give channels 33 to
    // 48, while 36 and 0 give 21 to 36.
    int deviceChannels;
    const char* list;  // nullptr: no list
    int layout;
    // One and two tiles have no code of their own here, so 0x3 pairs layout 2 with kCut4.
    int layoutCode;
};

// Joins the numbers with commas, both ends included; the comma goes in front of a number only once
// the list has content, so range(3, 5) gives "3,4,5". With first above last the result is empty.
std::string range(int first, int last) {
    std::string list;
    for (int c = first; c <= last; ++c) list += (list.empty() ? "" : ",") + std::to_string(c);
    return list;
}

TEST(DisplayMask, EveryPageHasItsListLayoutAndCode) {
    // A page code starts at (page - 1) * tiles + 1: 0x40009 is page 9 of four tiles, 8 * 4 + 1 =
    // 33. A last page that would run past channel 64 is moved back to end there, so 0x6000B starts
    // at 59 instead of 61, 0x90008 at 56 instead of 64 and 0xC0006 at 53 instead of 61.
    const PageCase cases[] = {
        {0x1, 4, "1", 1, kCut4},
        {0x3, 2, "1,2", 2, kCut4},
        {0xF, 4, "1,2,3,4", 4, kCut4},
        {0xF0, 8, "5,6,7,8", 4, kCut4},
        {0xF00, 16, "9,10,11,12", 4, kCut4},
        {0xF000, 16, "13,14,15,16", 4, kCut4},
        {0xF0000, 32, "17,18,19,20", 4, kCut4},
        {0xF00000, 32, "21,22,23,24", 4, kCut4},
        {0xF000000, 32, "25,26,27,28", 4, kCut4},
        {0xF0000000, 32, "29,30,31,32", 4, kCut4},
        {0x3C, 6, "3,4,5,6", 4, kCut4},
        {0x1E0, 9, "6,7,8,9", 4, kCut4},
        {0x40009, 64, "33,34,35,36", 4, kCut4},
        {0x4000C, 64, "45,46,47,48", 4, kCut4},
        {0x40010, 64, "61,62,63,64", 4, kCut4},
        {0x3F, 6, "1,2,3,4,5,6", 6, kCut6},
        {0xFC0, 16, "7,8,9,10,11,12", 6, kCut6},
        {0x3F000, 32, "13,14,15,16,17,18", 6, kCut6},
        {0xFC0000, 32, "19,20,21,22,23,24", 6, kCut6},
        {0x3F000000, 32, "25,26,27,28,29,30", 6, kCut6},
        {0xFC, 8, "3,4,5,6,7,8", 6, kCut6},
        {0x1F8, 9, "4,5,6,7,8,9", 6, kCut6},
        {0xFC00, 16, "11,12,13,14,15,16", 6, kCut6},
        {0x60006, 64, "31,32,33,34,35,36", 6, kCut6},
        {0x6000A, 64, "55,56,57,58,59,60", 6, kCut6},
        {0x6000B, 64, "59,60,61,62,63,64", 6, kCut6},
        {0x1FF, 9, "1,2,3,4,5,6,7,8,9", 9, kCut9},
        {0x3FE00, 32, "10,11,12,13,14,15,16,17,18", 9, kCut9},
        {0x7FC0000, 32, "19,20,21,22,23,24,25,26,27", 9, kCut9},
        {0xFF8, 12, "4,5,6,7,8,9,10,11,12", 9, kCut9},
        {0xFF80, 16, "8,9,10,11,12,13,14,15,16", 9, kCut9},
        {0x90004, 36, "28,29,30,31,32,33,34,35,36", 9, kCut9},
        {0x90007, 64, "55,56,57,58,59,60,61,62,63", 9, kCut9},
        {0x90008, 64, "56,57,58,59,60,61,62,63,64", 9, kCut9},
        {0xFFF, 12, "1,2,3,4,5,6,7,8,9,10,11,12", 12, kCut12},
        {0xFFF000, 24, "13,14,15,16,17,18,19,20,21,22,23,24", 12, kCut12},
        {0xC0003, 36, "25,26,27,28,29,30,31,32,33,34,35,36", 12, kCut12},
        {0xC0005, 64, "49,50,51,52,53,54,55,56,57,58,59,60", 12, kCut12},
        {0xC0006, 64, "53,54,55,56,57,58,59,60,61,62,63,64", 12, kCut12},
        {0xFFFF, 16, "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", 16, kCut16},
        {0xFFFF0000, 32, "17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32", 16, kCut16},
        {0x100003, 48, "33,34,35,36,37,38,39,40,41,42,43,44,45,46,47,48", 16, kCut16},
        {0x100003, 37, "33,34,35,36,37,38,39,40,41,42,43,44,45,46,47,48", 16, kCut16},
        {0x100003, 36, "21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36", 16, kCut16},
        {0x100003, 0, "21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36", 16, kCut16},
        {0x100004, 64, "49,50,51,52,53,54,55,56,57,58,59,60,61,62,63,64", 16, kCut16},
        // Outside the table: no list, laid out as 4, back to 4 tiles.
        {0x0, 4, nullptr, 4, kCut4},
        {0x7, 4, nullptr, 4, kCut4},
        {0x2, 4, nullptr, 4, kCut4},
        {0xFFFFFFFF, 64, nullptr, 4, kCut4},
        {0x40008, 64, nullptr, 4, kCut4},
        {0x40011, 64, nullptr, 4, kCut4},
        {0x60005, 64, nullptr, 4, kCut4},
        {0x6000C, 64, nullptr, 4, kCut4},
        {0x100005, 64, nullptr, 4, kCut4},
        {0x30001, 64, nullptr, 4, kCut4},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "mask 0x" << c.mask << std::dec << " on " << c.deviceChannels);
        // Kept as a pointer because null, not an empty string, is how this function reports a mask
        // without a list.
        const char* list = cutModeToCharArray(c.mask, c.deviceChannels);
        if (c.list) {
            // A fatal check: a missing list ends the whole test, and the rows after it are not
            // run.
            ASSERT_NE(list, nullptr);
            EXPECT_STREQ(list, c.list);
            EXPECT_EQ(cutModeToString(c.mask, c.deviceChannels), c.list);
        } else {
            EXPECT_EQ(list, nullptr);
            // The string form cannot return null, so no list becomes an empty string.
            EXPECT_EQ(cutModeToString(c.mask, c.deviceChannels), "");
            // Channel 1 is refused even for 0x7, whose lowest bit is set: without a list no bit
            // counts.
            EXPECT_FALSE(channelInCutMode(c.mask, 1, c.deviceChannels));
            // Playback still needs channels to ask for, so the fallback is the first four, with or
            // without the playback flag.
            EXPECT_EQ(cutModeToPlayString(c.mask, false, c.deviceChannels), "1,2,3,4");
            EXPECT_EQ(cutModeToPlayString(c.mask, true, c.deviceChannels), "1,2,3,4");
            // Channels count from 1, which leaves 0 free to mean that the tile has no channel.
            EXPECT_EQ(channelOfTile(c.mask, 0, false, c.deviceChannels), 0);
        }
        // Neither call takes the device's channel count: 0x100003 is 16 tiles whichever of its two
        // lists applies.
        EXPECT_EQ(maskLayout(c.mask), c.layout);
        EXPECT_EQ(layoutCodeOfMask(c.mask), c.layoutCode);
    }
}

// Each row's list is consecutive channels, as many as its tiles; a bit-set mask has exactly the
// bits of its channels; a page code names its tiles and a page of that size.
TEST(DisplayMask, TableRowsAgreeWithTheirMasks) {
    // The key holds the first channel as well as the mask, so one mask may own two rows as long as
    // they start at different channels, which the two lists of 0x100003 call for.
    std::set<std::pair<uint32_t, int>> seen;
    for (const MaskPage& row : maskPageTable()) {
        SCOPED_TRACE(testing::Message() << std::hex << "mask 0x" << row.mask << std::dec << " from " << int(row.first));
        EXPECT_TRUE(seen.insert({row.mask, row.first}).second);
        EXPECT_EQ(row.count, row.tiles);
        EXPECT_EQ(row.list, range(row.first, row.first + row.count - 1));
        EXPECT_LE(row.first + row.count - 1, 64);
        if (row.pageCode) {
            // For example 0x90004 >> 16 is 9, the tiles of that page.
            EXPECT_EQ(row.mask >> 16, uint32_t(row.tiles));
            // Page codes are kept for pages that reach past channel 32, where a 32-bit set has no
            // bits left; 0x90004 starts at 28 but ends at 36.
            EXPECT_GT(row.first + row.count - 1, 32);
        } else {
            uint32_t bits = 0;
            // Channel c sets bit c - 1, so first 3 with count 4 sets bits 2 to 5 and gives 0x3C.
            // The shift is only defined up to channel 32.
            for (int c = row.first; c < row.first + row.count; ++c) bits |= 1u << (c - 1);
            EXPECT_EQ(row.mask, bits);
        }
        // Zero means that the row has no shift. Otherwise the shift is the 0-based tile of the
        // first channel, 2 for a page starting at channel 3, so that subtracting it puts that tile
        // in cell 0.
        if (row.cellShift) {
            EXPECT_EQ(row.cellShift, row.first - 1);
        }
    }
}

// Membership goes by the list picked for the device, not by the mask's bits. Channel 21 is on
// 0x100003 with 36 channels and off it with 48, and 0x7 contains nothing.
TEST(DisplayMask, ChannelInCutModeFollowsTheList) {
    struct Case {
        uint32_t mask;
        int deviceChannels, ch;
        bool in;
    } cases[] = {
        {0xF, 4, 1, true},          {0xF, 4, 4, true},           {0xF, 4, 5, false},
        {0xF, 4, 0, false},         {0x3C, 6, 2, false},         {0x3C, 6, 3, true},
        {0x3C, 6, 6, true},         {0x90004, 36, 27, false},    {0x90004, 36, 36, true},
        {0x100003, 48, 33, true},   {0x100003, 48, 21, false},   {0x100003, 36, 21, true},
        {0x100003, 36, 37, false},  {0x7, 4, 1, false},          {0xFFFF0000, 32, 17, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.mask << std::dec << " ch " << c.ch);
        EXPECT_EQ(channelInCutMode(c.mask, c.ch, c.deviceChannels), c.in);
    }
}

// Without rtspPB a longer list is cut to its first four channels, so 0xFF80, which lists 8 to 16,
// plays "8,9,10,11". With it the six channels of 0x3F stay whole. Masks without a list give the
// first four either way.
TEST(DisplayMask, PlayStringKeepsOneTwoOrFourChannels) {
    struct Case {
        uint32_t mask;
        bool rtspPB;
        const char* play;
    } cases[] = {
        {0x1, false, "1"},
        {0x3, false, "1,2"},
        {0x3F, false, "1,2,3,4"},
        {0x3F, true, "1,2,3,4,5,6"},
        {0xF0, false, "5,6,7,8"},
        {0xFF80, false, "8,9,10,11"},
        {0x90008, false, "56,57,58,59"},
        {0x7, false, "1,2,3,4"},
        {0x7, true, "1,2,3,4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.mask << std::dec << " pb " << c.rtspPB);
        // A fixed 64 will do for the device, since no row uses 0x100003, the mask whose list
        // depends on it.
        EXPECT_EQ(cutModeToPlayString(c.mask, c.rtspPB, 64), c.play);
    }
}

TEST(DisplayMask, CutCodesAndChannelCountCodes) {
    EXPECT_EQ(cutCodeTiles(kCut2), 2);
    EXPECT_EQ(cutCodeTiles(kCut4), 4);
    EXPECT_EQ(cutCodeTiles(kCut6), 6);
    EXPECT_EQ(cutCodeTiles(kCut9), 9);
    EXPECT_EQ(cutCodeTiles(kCut12), 12);
    EXPECT_EQ(cutCodeTiles(kCut16), 16);
    // Codes that name no layout give 0 tiles, so a caller can tell them apart from a real layout.
    for (int code : {0, 63, kCutNext, kCutPrevious, 1017, 1022}) EXPECT_EQ(cutCodeTiles(code), 0) << code;

    struct Case {
        int channels;
        // Counts are matched exactly and not rounded up: 8 shares kCut9 with 9, but 5 does not
        // become kCut6. No value means that the channel count picks no layout.
        std::optional<int> code;
    } cases[] = {{4, kCut4}, {6, kCut6}, {8, kCut9}, {9, kCut9}, {12, kCut12}, {16, kCut16},
                 {1, std::nullopt}, {2, std::nullopt}, {5, std::nullopt}, {32, std::nullopt}, {36, std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(layoutCodeOfChannelCount(c.channels), c.code) << c.channels;
}

// Without scrollBack the tile counts from the first channel of the page's list. With it a page
// code counts from its unshifted start: 0x6000B is page 11 of six, 10 * 6 + 1 = 61 rather than 59,
// and 0x100003 starts at 33 even on 36 channels. Bit sets are the same both ways: tile 3 of 0x3C
// is channel 6.
TEST(DisplayMask, TileChannelsOfApplicationComposedPages) {
    struct Case {
        uint32_t mask;
        bool scrollBack;
        int deviceChannels, tile, channel;
    } cases[] = {
        {0xF, false, 4, 0, 1},        {0xF, true, 4, 3, 4},         {0x3C, false, 6, 0, 3},
        {0x3C, true, 6, 3, 6},        {0x90004, false, 36, 0, 28},  {0x90004, true, 36, 8, 36},
        {0x6000B, false, 64, 0, 59},  {0x6000B, true, 64, 0, 61},   {0x90008, false, 64, 0, 56},
        {0x90008, true, 64, 0, 64},   {0xC0006, false, 64, 0, 53},  {0xC0006, true, 64, 0, 61},
        {0x100003, false, 48, 0, 33}, {0x100003, false, 36, 0, 21}, {0x100003, true, 36, 0, 33},
        {0x100003, false, 0, 2, 23},  {0x100004, true, 64, 15, 64}, {0x7, false, 4, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.mask << std::dec << " tile " << c.tile << " paged "
                                        << c.scrollBack << " on " << c.deviceChannels);
        EXPECT_EQ(channelOfTile(c.mask, c.tile, c.scrollBack, c.deviceChannels), c.channel);
    }
}

// The cell is normally tile mod tiles, which would scatter a shifted page: tiles 2 to 5 of 0x3C
// would land in cells 2, 3, 0, 1. Subtracting the page's first tile keeps them in order, so tile 7
// of 0xFF80 goes to 7 - 7 = 0 and tile 15 to 8.
TEST(DisplayMask, ShiftedLastPagesTakeTheFirstCells) {
    struct Case {
        uint32_t mask;
        // The tile is counted over the whole device, so channel c is tile c - 1; the cell is its
        // place on the visible page.
        int tile, tiles;
        bool paged;
        // The number laid out decides whether 0x100003 is shifted: with 36, tile 20 goes to cell
        // 0, and with 64 it goes to 20 mod 16 = 4.
        int laidOut, cell;
    } cases[] = {
        {0xF, 5, 4, false, 4, 1},          // plain: tile mod tiles
        {0x3C, 2, 4, false, 6, 0},         // channels 3-6 → cells 0-3
        {0x3C, 5, 4, false, 6, 3},
        {0x3C, 1, 4, false, 6, 1},         // a tile before the page keeps tile mod tiles
        {0x1E0, 5, 4, false, 9, 0},
        {0x1E0, 8, 4, false, 9, 3},
        {0xFC, 2, 6, false, 8, 0},
        {0x1F8, 3, 6, false, 9, 0},
        {0xFF8, 11, 9, false, 12, 8},
        {0xFF80, 7, 9, false, 16, 0},      // channels 8-16 → cells 0-8
        {0xFF80, 15, 9, false, 16, 8},
        {0xFC00, 10, 6, false, 16, 0},
        {0x6000B, 58, 6, false, 64, 0},
        {0x6000B, 58, 6, true, 64, 4},     // paged: not shifted
        {0x90008, 55, 9, false, 64, 0},
        {0x90008, 63, 9, false, 64, 8},
        {0xC0006, 52, 12, false, 64, 0},
        {0x100003, 20, 16, false, 36, 0},  // a 36-channel strip
        {0x100003, 35, 16, false, 36, 15},
        {0x100003, 32, 16, false, 64, 0},  // 37 or more tiles: tile mod 16
        {0x100003, 20, 16, false, 64, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.mask << std::dec << " tile " << c.tile);
        EXPECT_EQ(cellOfTile(c.mask, c.tile, c.tiles, c.paged, c.laidOut), c.cell);
    }
}

TEST(DisplayMask, InitialLayouts) {
    struct MultiCase {
        int subItems;
        // In order: mask, tiles, activeTiles, groupMode. Up to four items the active tiles equal
        // the items. From five on the mask, active tiles and group mode stay at 0x3F, 6 and 6
        // while the tiles step through 6, 9, 12 and 16, and 17 items still get 16.
        InitialLayout layout;
    } multi[] = {
        {1, {0x1, 1, 1, 0}},   {2, {0xF, 4, 2, 0}},   {3, {0xF, 4, 3, 0}},   {4, {0xF, 4, 4, 0}},
        {5, {0x3F, 6, 6, 6}},  {6, {0x3F, 6, 6, 6}},  {7, {0x3F, 9, 6, 6}},  {9, {0x3F, 9, 6, 6}},
        {10, {0x3F, 12, 6, 6}}, {12, {0x3F, 12, 6, 6}}, {13, {0x3F, 16, 6, 6}}, {16, {0x3F, 16, 6, 6}},
        {17, {0x3F, 16, 6, 6}},
    };
    for (const MultiCase& c : multi) {
        SCOPED_TRACE(c.subItems);
        const InitialLayout got = initialMultiLayout(c.subItems);
        EXPECT_EQ(got.mask, c.layout.mask);
        EXPECT_EQ(got.tiles, c.layout.tiles);
        EXPECT_EQ(got.activeTiles, c.layout.activeTiles);
        EXPECT_EQ(got.groupMode, c.layout.groupMode);
    }
    struct DeviceCase {
        int channels;
        uint32_t mask;
        int tiles;
    } devices[] = {{1, 0xF, 4},   {2, 0x3, 2},     {3, 0xF, 4},     {4, 0xF, 4},     {5, 0xF, 4},
                   {6, 0x3F, 6},  {7, 0x3F, 6},    {8, 0x1FF, 9},   {9, 0x1FF, 9},   {15, 0x1FF, 9},
                   {16, 0xFFFF, 16}, {32, 0xFFFF, 16}, {64, 0xFFFF, 16}};
    // The tile count is not simply rounded up: 7 channels get 6 tiles and 15 get 9, so the rest
    // need paging, while 8 get 9. Two channels have a layout of their own, but 1 and 3 use four
    // tiles.
    for (const DeviceCase& c : devices) {
        SCOPED_TRACE(c.channels);
        const InitialLayout got = initialPerChannelLayout(c.channels);
        EXPECT_EQ(got.mask, c.mask);
        EXPECT_EQ(got.tiles, c.tiles);
        EXPECT_EQ(got.activeTiles, c.tiles);
        EXPECT_EQ(got.groupMode, 0);
    }
}

TEST(DisplayMask, RecordStateOfThePageShown) {
    const uint64_t tile40 = 1ull << 39;  // channel 40 records
    // More than 16 channels: by the page's list.
    EXPECT_TRUE(recordCHisDisplay(0x4000A, 0, false, 64, tile40));
    // 0x40009 shows channels 33 to 36, which leaves 40 out; 0x4000A, one page further, shows 37 to
    // 40.
    EXPECT_FALSE(recordCHisDisplay(0x40009, 0, false, 64, tile40));
    // With no list nothing can be recording on the page, even with every bit set in both record
    // arguments.
    EXPECT_FALSE(recordCHisDisplay(0x7, 0xFFFFFFFF, false, 64, ~0ull));
    // Up to 16 channels, and multi-device views: by the masks.
    EXPECT_TRUE(recordCHisDisplay(0xF0, 0x10, false, 8, 0));
    // 0xF0 and 0x1 share no bit, and the 64-bit set is not consulted here although it is full.
    EXPECT_FALSE(recordCHisDisplay(0xF0, 0x1, false, 8, ~0ull));
    EXPECT_TRUE(recordCHisDisplay(0xF, 0x2, true, 64, 0));

    // With true the tile alone decides: tile 39 is channel 40, bit 39. The mask 0x1 shows only
    // channel 1 and plays no part.
    EXPECT_TRUE(recordStatusValidFor36CH(true, 39, 0x1, 64, tile40));
    EXPECT_FALSE(recordStatusValidFor36CH(true, 38, 0x1, 64, tile40));
    // Every bit is set, so only a range check can make tiles -1 and 64 come out false; neither is
    // a valid shift of a 64-bit value.
    EXPECT_FALSE(recordStatusValidFor36CH(true, -1, 0x1, 64, ~0ull));
    EXPECT_FALSE(recordStatusValidFor36CH(true, 64, 0x1, 64, ~0ull));
    // With false the page's list decides: 0x100003 covers channel 40 on a 48-channel device, but
    // stops at 36 on a 36-channel one.
    EXPECT_TRUE(recordStatusValidFor36CH(false, 0, 0x100003, 48, tile40));
    EXPECT_FALSE(recordStatusValidFor36CH(false, 0, 0x100003, 36, tile40));
}

TEST(DisplayMask, HandleRecordFor36CHAppendsRecordingChannels) {
    struct Case {
        const char* list;
        // Bit c - 1 stands for channel c, so the first row records channels 1 and 5; 5 is listed
        // already and only 1 is added.
        uint64_t recording;
        bool appended;
        const char* after;
    } cases[] = {
        {"2 5", (1ull << 0) | (1ull << 4), true, "2 5 1"},
        {"2 5", 0, false, "2 5"},
        {"2 5", 1ull << 4, false, "2 5"},
        {"", 1ull << 63, true, "64"},
        {"3  7", 1ull << 1, true, "3 7 2"},  // rewritten with single blanks
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        // A copy, because the function edits the list in place.
        std::string list = c.list;
        EXPECT_EQ(handleRecordFor36CH(list, c.recording), c.appended);
        EXPECT_EQ(list, c.after);
    }
    std::string all = "1";
    // The channel already listed is skipped and the others follow in ascending order. The result
    // has 9 + 55 * 2 digits and 63 blanks, 182 characters, well within the limit of 255.
    EXPECT_TRUE(handleRecordFor36CH(all, ~0ull));
    std::string expected = range(1, 64);
    for (char& ch : expected)
        if (ch == ',') ch = ' ';
    EXPECT_EQ(all, expected);
}

// A list near the limit only takes what fits in 255 characters, and never more.
TEST(DisplayMask, HandleRecordFor36CHStaysWithinBounds) {
    std::string list(250, '9');
    // True means that at least one channel was added, not that all were: " 1" and " 2" bring the
    // list to 254 characters and channel 41 is left out. The 250 nines are far too large for an
    // integer and must come through unchanged.
    EXPECT_TRUE(handleRecordFor36CH(list, (1ull << 0) | (1ull << 1) | (1ull << 40)));
    EXPECT_EQ(list, std::string(250, '9') + " 1 2");
    EXPECT_FALSE(handleRecordFor36CH(list, 1ull << 40));  // " 41" would make 257
    EXPECT_EQ(list.size(), 254u);

    std::string full(255, '8');
    EXPECT_FALSE(handleRecordFor36CH(full, ~0ull));
    EXPECT_EQ(full, std::string(255, '8'));

    // A list already over the limit is left as it is, not cut down to 255.
    std::string huge(400, '7');
    EXPECT_FALSE(handleRecordFor36CH(huge, ~0ull));
    EXPECT_EQ(huge.size(), 400u);
}

// Entries are compared as whole numbers: "05" matches 5, "12" does not contain 1, and text without
// digits reads as 0. Empty entries are skipped rather than read as 0, and a list of 256 characters
// or more matches nothing.
TEST(DisplayMask, CharArrayHasValue) {
    struct Case {
        std::string list;
        int ch;
        bool has;
    } cases[] = {
        {",,3,", 3, true},   {"1,2,3", 2, true},  {"1,2,3", 4, false},   {"", 0, false},
        {"", 3, false},      {"12", 1, false},    {"x,5", 0, true},      {"05", 5, true},
        {std::string(255, ','), 0, false},
        {std::string(253, ',') + ",3,", 3, false},  // 256 characters
        {std::string(252, ',') + ",3,", 3, true},   // 255 characters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list.size() < 20 ? c.list : std::to_string(c.list.size()) + " characters");
        EXPECT_EQ(charArrayHasValue(c.list, c.ch), c.has);
    }
}

// Both ; and , separate entries, which count from 0 with empty ones skipped, so entry 1 of
// "1;;0,1" is the 0. Only an entry equal to 1 is valid; a 2, a negative index and an index past
// the end are not.
TEST(DisplayMask, ValidInCharList) {
    struct Case {
        const char* list;
        int n;
        bool valid;
    } cases[] = {
        {"1;0,1", 0, true},  {"1;0,1", 1, false}, {"1;0,1", 2, true},  {"1;0,1", 3, false},
        {"1;;0,1", 0, true}, {"1;;0,1", 1, false}, {"1;;0,1", 2, true}, {"1,,0", 1, false},
        {"", 0, false},      {"1", -1, false},     {"2", 0, false},
    };
    for (const Case& c : cases) EXPECT_EQ(validInCharList(c.list, c.n), c.valid) << c.list << " entry " << c.n;
    // Skipping the separators would make entry 0 the final 1, so it is the length of 256 that
    // makes this false.
    EXPECT_FALSE(validInCharList(std::string(255, ';') + "1", 0));
}

TEST(DisplayMask, CompareTwoStrAndUpdate) {
    std::string b = "1,2";
    EXPECT_TRUE(compareTwoStrAndUpdate("1,2", b, true));
    EXPECT_EQ(b, "1,2");
    EXPECT_FALSE(compareTwoStrAndUpdate("3", b, false));
    EXPECT_EQ(b, "1,2");
    // The result tells whether the strings were equal before the update, so it is false even
    // though b now holds the new value.
    EXPECT_FALSE(compareTwoStrAndUpdate("3", b, true));
    EXPECT_EQ(b, "3");
    EXPECT_FALSE(compareTwoStrAndUpdate("", b, true));
    EXPECT_EQ(b, "");
}

// Repeated entries are not merged: both 1s of "1,1,2" match the single 1 and count as 2. The order
// of the entries does not matter.
TEST(DisplayMask, IntersectionForTwoCharArray) {
    struct Case {
        std::string a, b;
        int shared;
    } cases[] = {
        {"1,2,3", "3,4,1", 2}, {"1,2,3", "", 0},  {"", "1", 0},       {"1,1,2", "1", 2},
        {",,5,,", "5", 1},     {"7", "8", 0},     {std::string(256, '1'), "1", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(intersectionForTwoCharArray(c.a, c.b), c.shared) << c.a << " / " << c.b;
}

}  // namespace
