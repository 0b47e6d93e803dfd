// Channel and split switching as pure functions: the page steps and lists of the layouts, next
// and previous, and the page a single channel keeps the mask on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "live/view/LivePager.h"

using namespace liveview;

namespace {

// One step's result: mask and page come from pageStep, and list is the channel text built from
// that same step.
struct Walk {
    uint32_t mask;
    int page;
    std::string list;
};

// Steps a device through a layout `steps` times, as the view keeps mask and page between them.
std::vector<Walk> walk(int code, PageAsk ask, int channels, int steps, bool scrollBack = false) {
    PagerInput in;
    in.code = code;
    in.ask = ask;
    in.groupCount = channels;
    in.deviceChannels = channels;
    // Equal to the layout's own tile count, so the step pages within the layout. The single view
    // test sets 1 here instead.
    in.displayMode = layoutTiles(code);
    // pageMask reads the same input, so the channel counts must be filled in before this call.
    in.mask = pageMask(layoutTiles(code), 0, in);
    in.scrollBack = scrollBack;
    std::vector<Walk> out;
    for (int i = 0; i < steps; ++i) {
        const PageStep s = pageStep(in);
        if (s.nothing) break;
        out.push_back({s.mask, s.page,
                       pageChannelList(layoutTiles(code), s.mask, s.first, in.groupCount, channels, scrollBack, false)});
        // Mask and page go back in together; the next step starts from both.
        in.mask = s.mask;
        in.page = s.page;
    }
    return out;
}

}  // namespace

TEST(LivePager, LayoutPagesStepForwardAndBack) {
    const auto six = walk(kLayout6, PageAsk::Chosen, 16, 3);
    ASSERT_EQ(six.size(), 3u);
    EXPECT_EQ(six[0].mask, 0xFC0u);
    EXPECT_EQ(six[0].list, "7 8 9 10 11 12");
    // Bit n-1 stands for channel n. A third page starting at 13 would fill only four of six tiles,
    // so it moves back to 11: bits 10 to 15, 0xFC00. Channels 11 and 12 therefore appear on two
    // pages.
    EXPECT_EQ(six[1].mask, 0xFC00u);
    EXPECT_EQ(six[1].list, "11 12 13 14 15 16");
    EXPECT_EQ(six[2].mask, 0x3Fu);
    EXPECT_EQ(six[2].list, "1 2 3 4 5 6");

    const auto four = walk(kLayout4, PageAsk::Next, 9, 3);
    ASSERT_EQ(four.size(), 3u);
    EXPECT_EQ(four[0].mask, 0xF0u);
    EXPECT_EQ(four[1].mask, 0x1E0u);
    EXPECT_EQ(four[1].list, "6 7 8 9");
    EXPECT_EQ(four[2].mask, 0xFu);
    EXPECT_EQ(four[2].list, "1 2 3 4");
    // Previous from page 0 wraps to the last page, index 2, which holds channels 6 to 9.
    const auto back = walk(kLayout4, PageAsk::Previous, 9, 1);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].mask, 0x1E0u);
    EXPECT_EQ(back[0].page, 2);

    struct Case {
        const char* name;
        int code, channels;
        bool scrollBack;
        // Expected mask after each step, the last being the wrap to the first page. Channels 13 to
        // 24 still fit as bits (0xFFF000), but 25 to 36 pass bit 31. From there the upper half
        // holds the tile count and the lower half the page counted from 1: 0xC0003 is 12 tiles,
        // page 3.
        std::vector<uint32_t> masks;
        std::string lastList;
    } cases[] = {
        {"9 tiles on 16", kLayout9, 16, false, {0xFF80, 0x1FF}, "1 2 3 4 5 6 7 8 9"},
        {"12 tiles on 64", kLayout12, 64, false, {0xFFF000, 0xC0003, 0xC0004, 0xC0005, 0xC0006, 0xFFF},
         "1 2 3 4 5 6 7 8 9 10 11 12"},
        {"16 tiles on 32", kLayout16, 32, false, {0xFFFF0000, 0xFFFF}, "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16"},
        {"6 tiles on 8", kLayout6, 8, false, {0xFC, 0x3F}, "1 2 3 4 5 6"},
        {"4 tiles on 6", kLayout4, 6, false, {0x3C, 0xF}, "1 2 3 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto w = walk(c.code, PageAsk::Chosen, c.channels, int(c.masks.size()), c.scrollBack);
        ASSERT_EQ(w.size(), c.masks.size());
        for (size_t i = 0; i < w.size(); ++i) EXPECT_EQ(w[i].mask, c.masks[i]) << i;
        EXPECT_EQ(w.back().list, c.lastList);
    }
    // Everything on one page: nothing at all.
    EXPECT_TRUE(walk(kLayout9, PageAsk::Chosen, 6, 1).empty());
    EXPECT_TRUE(walk(kLayout16, PageAsk::Chosen, 16, 1).empty());
    // The last pages shifted back to end at the device's last channel.
    const auto last12 = walk(kLayout12, PageAsk::Chosen, 64, 5);
    EXPECT_EQ(last12.back().list, "53 54 55 56 57 58 59 60 61 62 63 64");
    // With scrollBack set, the sixth page keeps its own start, 5 * 12 + 1 = 61, and lists just the
    // four channels left.
    EXPECT_EQ(walk(kLayout12, PageAsk::Chosen, 64, 5, true).back().list, "61 62 63 64");
}

TEST(LivePager, FromSingleViewTheLayoutOpensOnThePageOfTheChannel) {
    PagerInput in;
    in.code = kLayout4;
    in.displayMode = 1;
    in.groupCount = 16;
    in.deviceChannels = 16;
    in.mask = 0xF0;
    // Counted from 0, so this is channel 10. 9 / 4 gives page 2, whose first channel, counted from
    // 1, is 9.
    in.singleIndex = 9;
    PageStep s = pageStep(in);
    EXPECT_EQ(s.page, 2);
    EXPECT_EQ(s.mask, 0xF00u);
    EXPECT_EQ(s.first, 9);
    in.code = kLayout6;
    // The kept mask wins over the channel: 9 / 6 would give page 1, 0xFC0.
    in.mask = 0xFC00;  // a 6-tile page the single view came from stays
    s = pageStep(in);
    EXPECT_EQ(s.page, 2);
    EXPECT_EQ(s.mask, 0xFC00u);
    in.code = kLayout2;
    s = pageStep(in);
    EXPECT_EQ(s.mask, 0x3u);
    EXPECT_EQ(pageChannelList(2, 0x3, 1, 16, 16, false, false), "1 2");
}

TEST(LivePager, NextAndPreviousResolve) {
    StepInput in;
    in.videoSupportCH = 8;
    in.curChannel = 1;
    in.step = kStepPrevious;
    // curChannel counts from 1 and the result from 0: before channel 1 comes channel 8, index 7.
    // Likewise the step forward from channel 3 gives 3, which is channel 4.
    EXPECT_EQ(resolveStep(in), 7);
    in.step = kStepNext;
    in.curChannel = 8;
    EXPECT_EQ(resolveStep(in), 0);
    in.curChannel = 3;
    EXPECT_EQ(resolveStep(in), 3);
    in.serverSpecialType = 1;  // a composed split: from the first channel of the device's set
    in.firstSplitChannel = 5;
    EXPECT_EQ(resolveStep(in), 5);
    // Beyond the eight supported channels, so the step wraps to index 0.
    in.firstSplitChannel = 9;
    EXPECT_EQ(resolveStep(in), 0);

    // With multi set, position and result both count from 0 and wrap at subItemCount. The step
    // left at its default moves forward.
    StepInput multi;
    multi.multi = true;
    multi.subItemCount = 4;
    multi.curSingleIndex = 3;
    EXPECT_EQ(resolveStep(multi), 0);
    multi.step = kStepPrevious;
    multi.curSingleIndex = 0;
    EXPECT_EQ(resolveStep(multi), 3);

    // Here the result is a layout code, not a channel index, and -1 means there is nothing to do.
    StepInput split;
    split.displayMode = 6;
    EXPECT_EQ(resolveStep(split), kLayout6);
    split.displayMode = 2;  // not resolved: the step does nothing there
    EXPECT_EQ(resolveStep(split), -1);
}

TEST(LivePager, PlaybackListsUseSemicolonsAndFixedPages) {
    EXPECT_EQ(pageChannelList(16, 0xFFFF, 1, 32, 32, false, true), "1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16");
    EXPECT_EQ(pageChannelList(9, 0x1FF, 1, 8, 8, false, true), "1;2;3;4;5;6;7;8");
    // The first channel follows from the page in the mask's lower half: (4 - 1) * 9 + 1 = 28.
    EXPECT_EQ(pageChannelList(9, 0x90004, 28, 64, 64, false, true), "28;29;30;31;32;33;34;35;36");
    EXPECT_EQ(pageChannelList(9, 0x90005, 37, 64, 64, false, true), "");
    EXPECT_EQ(pageChannelList(12, 0xC0003, 25, 64, 64, false, true), "25;26;27;28;29;30;31;32;33;34;35;36");
    EXPECT_EQ(pageChannelList(4, 0xF, 1, 3, 3, false, true), "1;2");
    EXPECT_EQ(pageChannelList(6, 0xFC0, 7, 16, 16, false, true), "7;8;9;10;11;12");
}

TEST(LivePager, PageSyncKeepsTheSingleChannelOnItsPage) {
    struct Case {
        const char* name;
        uint32_t mask;
        // t is the channel's index from 0, so channel 6 is 5; g is the group's channel count.
        int t, g, channels;
        uint32_t expected;
        // Counted from 0, unlike the page inside a mask such as 0xC0006, which is page 5 here.
        int page;
    } cases[] = {
        {"9 channels on 0xF, channel 6", 0xF, 5, 9, 9, 0xF0, 1},
        {"9 channels, channel 9", 0xF, 8, 9, 9, 0x1E0, 2},
        {"64 channels on the 12-tile page 0, channel 30", 0xFFF, 29, 64, 64, 0xFFF, 0},
        {"64 channels, channel 61 on 12 tiles", 0xFFF, 60, 64, 64, 0xC0006, 5},
        {"16 channels in 6 tiles, channel 11 from page 0", 0x3F, 10, 16, 16, 0xFC0, 1},
        {"16 channels in 6 tiles, channel 11 from page 2", 0xFC00, 10, 16, 16, 0xFC00, 2},
        {"16 channels in 6 tiles, channel 13", 0x3F, 12, 16, 16, 0xFC00, 2},
        {"32 channels in 16 tiles, channel 18", 0xFFFF, 17, 32, 32, 0xFFFF0000, 1},
        {"16 tiles of 16, channel 5 from any page", 0xFFFF, 4, 16, 16, 0xFFFF, 0},
        {"9 tiles on 16, channel 10", 0x1FF, 9, 16, 16, 0xFF80, 1},
        {"not a page", 0x3, 5, 16, 16, 0x3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No tile count is passed, so the layout has to be recognised from the mask; 0x3 matches
        // none and comes back untouched. Where pages overlap, the current one is kept if it holds
        // the channel: channel 11 stays on 0xFC00 but goes from 0x3F to 0xFC0.
        const PageSync s = pageSync(c.mask, c.t, c.g, c.channels, false);
        EXPECT_EQ(s.mask, c.expected);
        // changed follows the mask alone: staying on 0xFC00 reports page 2 with changed false.
        EXPECT_EQ(s.changed, c.mask != c.expected);
        EXPECT_EQ(s.page, c.page);
    }
}
