// Channel pages: the page type for a channel count, page starts and their folding, devices with
// fewer channels than a page holds, choosing pages by channel text, and the three pages of the
// swiping view kept in step, fed pictures and frozen while a single channel is magnified.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WidgetTestHost.h"
#include "kit/RunLoop.h"
#include "kit/SyntheticTouches.h"
#include "kit/TestClock.h"
#include "kit/Window.h"
#include "playback/widgets/ChannelPages.h"

namespace {

using kit::Rect;

// The counts sit on both sides of each step: 4 still fits type 3 and 5 needs type 4, 36 fits type
// 8 and 37 needs type 9. Zero and negative counts fall back to type 3, and 65 is beyond the
// largest type and gives 0. Type 2 is not the answer for any count listed.
TEST(ChannelPageType, SmallestTypeForACount) {
    const std::pair<int, int> cases[] = {{-1, 3}, {0, 3},  {1, 1},  {2, 3},  {4, 3},  {5, 4},  {6, 4},  {7, 5},  {9, 5},
                                         {10, 6}, {12, 6}, {13, 7}, {16, 7}, {17, 8}, {36, 8}, {37, 9}, {64, 9}, {65, 0}};
    for (auto [count, type] : cases) EXPECT_EQ(evaluateChSwitchTypeWithChCnt(count), type) << count;
}

// Ten channels at four to a page make three pages. The last one starts at 10 - 4 + 1 = 7 rather
// than 9, so that it is full and repeats channels 7 and 8. Index -1 folds to the last page. An
// index past the end goes to page 0 and not to a remainder: 5 with one channel per page and three
// channels gives 0, not 2. With fewer channels than cells the start stays at 1.
TEST(ChannelPageType, StartsFoldTheIndex) {
    struct Case {
        int index, perPage, channels, start, folded;
    } cases[] = {
        {0, 4, 10, 1, 0}, {1, 4, 10, 5, 1}, {2, 4, 10, 7, 2},  {3, 4, 10, 1, 0}, {-1, 4, 10, 7, 2},
        {2, 4, 8, 1, 0},  {-1, 4, 8, 5, 1}, {0, 9, 8, 1, 0},   {0, 4, 3, 1, 0},  {5, 1, 3, 1, 0},
    };
    for (const Case& c : cases) {
        const PageStart p = channelPageStart(c.index, c.perPage, c.channels);
        EXPECT_EQ(p.start, c.start) << c.index << " of " << c.perPage << " in " << c.channels;
        EXPECT_EQ(p.index, c.folded) << c.index << " of " << c.perPage << " in " << c.channels;
    }
}

// Tags count from 1, and the loop ends at the first tag without a tile. A tile that exists but is
// not on the current page is told apart by its alpha, not by isHidden().
std::vector<int> shownTiles(ChannelSwitchView& page) {
    std::vector<int> tags;
    for (int tag = 1; page.tile(tag); ++tag)
        if (page.tile(tag)->alpha() == 1) tags.push_back(tag);
    return tags;
}

TEST(ChannelSwitchViewTest, TenChannelsOfFourTurnAndWrap) {
    auto page = ChannelSwitchView::create({0, 0, 400, 300}, 10, nullptr);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(ChannelSwitchView::create({0, 0, 400, 300}, 0, nullptr), nullptr);
    EXPECT_EQ(page->channelSwitchType(), 6);
    // Ten channels choose type 6, which has twelve cells, so tile 12 exists although there is no
    // channel 12.
    EXPECT_NE(page->tile(12), nullptr);
    // With an index given, the call goes straight to that page. The shorter call in the loop below
    // has no index and turns the page when the type is unchanged.
    page->changeCHSwitchType(3, 0, false);
    EXPECT_EQ(page->channelStrValue(), "1,2,3,4");
    std::vector<std::string> seen;
    for (int i = 0; i < 3; ++i) {
        page->changeCHSwitchType(3, false);  // the same type again turns the page
        seen.push_back(page->channelStrValue().value_or("none"));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"5,6,7,8", "7,8,9,10", "1,2,3,4"}));
    // Channels 1 to 4 are showing, and the page before them wraps round to the last one, which
    // starts at 7.
    EXPECT_EQ(page->prevSwitchStartIndex(), 7);
    EXPECT_EQ(page->channelSwitchIndex(), 2);
    page->updateCHSwitchFrameRectsWithStartIndex(7);
    EXPECT_EQ(shownTiles(*page), (std::vector<int>{7, 8, 9, 10}));
    // In a page that starts at 7, channel 9 is the third tile, so it takes the first cell of the
    // second row.
    EXPECT_EQ(page->tile(9)->frame(), (Rect{0, 150, 200, 150}));
}

// Counting the last page back from the end would start too low here: 3 - 4 + 1 = 0 and 7 - 9 + 1 =
// -1. The start must stay at 1, or channel 1 would leave the top left cell. The spare tiles up to
// a full page exist but are not shown, so three channels have a tile 4 that shownTiles leaves out.
TEST(ChannelSwitchViewTest, FewerChannelsThanCellsLayOutFromChannelOne) {
    struct Case {
        int channels, type;
        std::vector<int> shown;
        int tiles;
    } cases[] = {{3, 3, {1, 2, 3}, 4}, {7, 5, {1, 2, 3, 4, 5, 6, 7}, 9}, {8, 5, {1, 2, 3, 4, 5, 6, 7, 8}, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        auto page = ChannelSwitchView::create({0, 0, 300, 300}, c.channels, nullptr);
        page->layoutIfNeeded();
        EXPECT_EQ(page->channelSwitchType(), c.type);
        EXPECT_EQ(page->currSwitchStartIndex(), 1);
        EXPECT_EQ(shownTiles(*page), c.shown);
        EXPECT_NE(page->tile(c.tiles), nullptr);
        EXPECT_EQ(page->tile(1)->frame().origin, (kit::Point{0, 0}));
        EXPECT_EQ(page->visibleViews().size(), c.shown.size());
        page->changeCHSwitchType(c.type, false);  // turning stays on the one page
        EXPECT_EQ(shownTiles(*page), c.shown);
        EXPECT_EQ(page->tile(1)->chOsdString(), "CH1");
    }
}

TEST(ChannelSwitchViewTest, ChannelTextChoosesTypeAndIndex) {
    auto page = ChannelSwitchView::create({0, 0, 400, 300}, 10, nullptr);
    // The number of channels in the text picks the type and the first channel picks the index:
    // four channels give type 3 and (5 - 1) / 4 = 1, while "3" alone gives type 1 and index 3 - 1
    // = 2.
    page->switchToChannelStrValue("5,6,7,8", false);
    EXPECT_EQ(page->channelSwitchType(), 3);
    EXPECT_EQ(page->channelSwitchIndex(), 1);
    EXPECT_EQ(page->channelStrValue(), "5,6,7,8");
    page->switchToChannelStrValue("3", false);
    EXPECT_EQ(page->channelSwitchType(), 1);
    EXPECT_EQ(page->channelSwitchIndex(), 2);
    EXPECT_EQ(page->channelStrValue(), "3");
    page->switchToChannelStrValue("0", false);  // no channel 0: ignored
    EXPECT_EQ(page->channelStrValue(), "3");
}

// One object plays both data source and delegate. An empty optional stands for a device that gives
// no answer, so a test sets just the answers it cares about, and does so before make(). Callbacks
// go into one log, which lets a test check their order as well as their text.
struct Device : ChannelInfiniteScrollDataSource, ChannelInfiniteScrollDelegate {
    std::optional<int> count = 10;
    std::optional<int> type, single, model;
    std::optional<std::vector<std::string>> titles;
    std::vector<std::string> log;
    std::optional<int> channelCountForChannelInfiniteScrollView(ChannelInfiniteScrollView&) override { return count; }
    std::optional<int> channelMaxSwitchTypeForChannelInfiniteScrollView(ChannelInfiniteScrollView&) override { return type; }
    std::optional<std::vector<std::string>> chTitlesForChannelInfiniteScrollView(ChannelInfiniteScrollView&) override {
        return titles;
    }
    std::optional<int> singleChNumForChannelInfiniteScrollView(ChannelInfiniteScrollView&) override { return single; }
    std::optional<int> deviceModelForChannelInfiniteScrollView(ChannelInfiniteScrollView&) override { return model; }
    void channelInfiniteScrollViewDidScrollChannelStrValue(ChannelInfiniteScrollView&,
                                                           const std::optional<std::string>& c) override {
        log.push_back("scroll " + c.value_or("none"));
    }
    void channelInfiniteScrollViewDidSwitchChannelStrValue(ChannelInfiniteScrollView&,
                                                           const std::optional<std::string>& c) override {
        log.push_back("switch " + c.value_or("none"));
    }
    void tapForInfiniteScrollView(ChannelInfiniteScrollView&) override { log.push_back("tap"); }
};

// Members are built in the order they are declared, and fingers is built from the window and the
// clock, so both must stay above it.
struct PagesFixture : ::testing::Test {
    widgettest::ScopedHost host;
    kit::TestClock clock;
    Device device;
    std::shared_ptr<kit::Window> window = kit::make<kit::Window>(Rect{0, 0, 400, 300});
    kit::SyntheticTouches fingers{*window, &clock};
    // Creation may be refused, and then null is returned before the window is touched. Otherwise
    // the view is put in the window, laid out, and the run loop is emptied so that work queued
    // during set-up is finished before a test looks at the pages.
    std::shared_ptr<ChannelInfiniteScrollView> make() {
        auto v = ChannelInfiniteScrollView::create({0, 0, 400, 300}, &device, &device);
        if (!v) return v;
        window->addSubview(v);
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
        kit::RunLoop::main().runUntilIdle();
        return v;
    }
    // Moves the clock on in frames so that animations advance, then lays out what they changed.
    void run(int ms) {
        widgettest::stepFrames(clock, ms);
        window->layoutIfNeeded();
    }
};

TEST_F(PagesFixture, ThreePagesAroundTheCentreAndChannelText) {
    // A missing data source and a data source without a channel count are both refused.
    EXPECT_EQ(ChannelInfiniteScrollView::create({0, 0, 400, 300}, nullptr, &device), nullptr);
    device.count.reset();
    EXPECT_EQ(make(), nullptr);
    device.count = 10;
    device.type = 3;
    auto v = make();
    ASSERT_NE(v, nullptr);
    // Page 1 is the centre, page 0 the one before it and page 2 the one after. On the first page
    // of ten channels the neighbour on the left is already the wrapped last page, 7 to 10.
    EXPECT_EQ(v->page(1)->channelStrValue(), "1,2,3,4");
    EXPECT_EQ(v->page(0)->channelStrValue(), "7,8,9,10");
    EXPECT_EQ(v->page(2)->channelStrValue(), "5,6,7,8");
    EXPECT_TRUE(v->channelInfiniteScrollView().mainScrollView().scrollEnabled);

    // After a jump both neighbours have to be worked out again from the new centre, or the next
    // swipe would show the wrong channels. The delegate hears of the jump once, as a switch and
    // not as a scroll.
    v->switchToChannelStrValue("5,6,7,8", false);
    EXPECT_EQ(device.log, (std::vector<std::string>{"switch 5,6,7,8"}));
    EXPECT_EQ(v->page(0)->channelStrValue(), "1,2,3,4");
    EXPECT_EQ(v->page(2)->channelStrValue(), "7,8,9,10");
}

TEST_F(PagesFixture, CentreContentsOnlyForKnownChannels) {
    device.type = 3;
    auto v = make();
    const kit::Image picture = kit::Image::blank(8, 6, 1, kit::Color::rgb255(200, 10, 10));
    v->setCenterContents(picture, 3, false);
    EXPECT_FALSE(v->page(1)->tile(3)->contents().isNull());
    // The picture goes to the centre page alone. Page 0 has its own tile 3, which stays empty.
    EXPECT_TRUE(v->page(0)->tile(3)->contents().isNull());
    v->setCenterContents({}, 3, false);  // no picture and no nil allowed: unchanged
    EXPECT_FALSE(v->page(1)->tile(3)->contents().isNull());
    // Channels 0 and 11 lie just outside the device's 1 to 10, and a picture for either is dropped
    // rather than put on a nearby tile.
    v->setCenterContents(picture, 0, true);
    v->setCenterContents(picture, 11, true);
    EXPECT_TRUE(v->page(1)->tile(1)->contents().isNull());
    // With true as the last argument an empty picture clears the tile. The same call with false,
    // above, left the old picture in place.
    v->setCenterContents({}, 3, true);
    EXPECT_TRUE(v->page(1)->tile(3)->contents().isNull());
}

TEST_F(PagesFixture, AMagnifiedSingleChannelStopsSwipesAndTaps) {
    device.type = 1;
    auto v = make();
    ChannelSwitchView& centre = *v->page(1);
    EXPECT_TRUE(v->channelInfiniteScrollView().mainScrollView().scrollEnabled);
    // Calls the centre page directly, as if its tile had finished a pinch at 2.5 times. While the
    // picture is magnified a drag has to move the picture, so paging and the tap recognizer are
    // both off until the scale returns to kNoMagnifyZoomScale.
    centre.channelViewDidEndZooming(*centre.tile(1), nullptr, 2.5);
    EXPECT_FALSE(v->channelInfiniteScrollView().mainScrollView().scrollEnabled);
    EXPECT_FALSE(v->chTapGestureRecognizer().isEnabled());
    centre.channelViewDidEndZooming(*centre.tile(1), nullptr, double(kNoMagnifyZoomScale));
    EXPECT_TRUE(v->channelInfiniteScrollView().mainScrollView().scrollEnabled);
    EXPECT_TRUE(v->chTapGestureRecognizer().isEnabled());
}

TEST_F(PagesFixture, ATapShowsTheTileAloneAfterItsAnimation) {
    device.type = 3;
    auto v = make();
    // Tiles are 200x150 here, so x = 300 falls in the second column and y = 75 in the first row.
    fingers.tap({300, 75});  // tile 2, top right
    // The tap is reported at once, but the switch is reported when the animation has ended. That
    // is why the log is checked once before the clock moves and again 350 ms later.
    EXPECT_EQ(device.log, (std::vector<std::string>{"tap"}));
    EXPECT_TRUE(v->page(1)->ischangeSingleCHAnimation());
    run(350);
    EXPECT_FALSE(v->page(1)->ischangeSingleCHAnimation());
    EXPECT_EQ(device.log, (std::vector<std::string>{"tap", "switch 2"}));
    EXPECT_EQ(v->page(1)->channelSwitchType(), 1);
    // With one channel to a page, the neighbours of channel 2 are now channels 1 and 3.
    EXPECT_EQ(v->page(0)->channelStrValue(), "1");
    EXPECT_EQ(v->page(2)->channelStrValue(), "3");
}

TEST_F(PagesFixture, OneChannelCaptions) {
    device.count = 1;
    device.model = 1;
    // The single channel number counts from 0, so 0 is captioned CH1. A title from the device
    // takes the place of that caption.
    device.single = 0;
    EXPECT_EQ(make()->page(1)->tile(1)->chOsdString(), "CH1");
    device.titles = std::vector<std::string>{"Gate"};
    EXPECT_EQ(make()->page(1)->tile(1)->chOsdString(), "Gate");
    device.titles.reset();
    // With model 0 and no titles the caption is empty, although the single channel number is still
    // set. One channel also means there is nothing to swipe to, so scrolling is off.
    device.model = 0;
    auto v = make();
    EXPECT_EQ(v->page(1)->tile(1)->chOsdString(), "");
    EXPECT_FALSE(v->channelInfiniteScrollView().mainScrollView().scrollEnabled);
}

}  // namespace
