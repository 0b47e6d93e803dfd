// The channel grid view: its cells, their layout outside and inside 16-cut mode, page stepping,
// and paging by swipe.
#include <gtest/gtest.h>

#include "WidgetTestHost.h"
#include "kit/Screen.h"
#include "kit/SyntheticTouches.h"
#include "kit/TestClock.h"
#include "kit/Window.h"
#include "playback/widgets/ChannelDynamicalView.h"

namespace {

using kit::Rect;
using widgettest::ScopedHost;

// Answers the grid's question about audio channels with a fixed text, which CreationAndCells reads
// back through supportAudioChStrVal().
struct Screen : ChannelDynamicalViewDelegate {
    std::optional<std::string> supportAudioChStrValForChannelDynamicalView(ChannelDynamicalView&) override { return "1,3"; }
};

// The main screen is shared by the whole process, so the destructor puts the phone set-up back.
// Otherwise the orientation set in UprightPhoneTurnsTypeFour would leak into later tests.
struct GridFixture : ::testing::Test {
    ScopedHost host;
    Screen screen;
    ~GridFixture() override { kit::Screen::main().configure(kit::phoneScreen()); }

    // Creates the grid with a 10x10 frame and then gives it the real one, so the cell frames a
    // test reads come from the layout after setFrame. A refused creation is passed on as null.
    // Tests of 16-cut mode set host->cut16 before they call this.
    std::shared_ptr<ChannelDynamicalView> grid(int channels, int type, Rect frame = {0, 0, 400, 300}) {
        auto g = ChannelDynamicalView::create({0, 0, 10, 10}, &screen, channels, type);
        if (g) {
            g->setFrame(frame);
            g->layoutIfNeeded();
        }
        return g;
    }
    // Cell indexes from 0 in ascending order, so a test can compare them directly with a list.
    static std::vector<int> shownCells(const ChannelDynamicalView& g) {
        std::vector<int> shown;
        for (int i = 0; i < g.cellCount(); ++i)
            if (!g.cellAt(i)->isHidden()) shown.push_back(i);
        return shown;
    }
};

TEST_F(GridFixture, CreationAndCells) {
    // Creation needs a delegate, and type 10 is refused even with one.
    EXPECT_EQ(ChannelDynamicalView::create({0, 0, 400, 300}, nullptr, 4, 3), nullptr);
    EXPECT_EQ(ChannelDynamicalView::create({0, 0, 400, 300}, &screen, 4, 10), nullptr);
    auto g = ChannelDynamicalView::create({0, 0, 400, 300}, &screen, 3, 3);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->bounds(), (Rect{0, 0, 352, 240})) << "kept until the owner sets the frame";
    // Three channels still get the four cells of type 3. The loop below then expects the add view
    // of cell 3 to be hidden and those of cells 0 to 2 to show.
    EXPECT_EQ(g->cellCount(), 4);
    EXPECT_EQ(g->supportAudioChStrVal(), "1,3");
    EXPECT_FALSE(g->scrollEnabled);
    EXPECT_TRUE(g->pagingEnabled);
    EXPECT_TRUE(g->audioCmd());
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(g->viewWithTag(100 + i), g->cellAt(i));
        EXPECT_EQ(g->cellAt(i)->channelFrontStateView().channelAddView().isHidden(), i >= 3) << "valid below the count";
        EXPECT_EQ(g->cellAt(i)->channelDynamicalView, g.get());
    }
}

TEST_F(GridFixture, LayoutOutside16CutMode) {
    auto g = grid(4, 3, {0, 0, 500, 300});
    // The grid keeps a 4:3 shape here: a height of 300 allows a width of 400, and the remaining
    // 100 is split into 50 on each side. Half of 400x300 gives cells of 200x150.
    EXPECT_EQ(g->cellAt(0)->frame(), (Rect{50, 0, 200, 150}));
    EXPECT_EQ(g->cellAt(3)->frame(), (Rect{250, 150, 200, 150}));
    EXPECT_TRUE(g->cellAt(0)->bEnableTapGesture());
    EXPECT_FALSE(g->cellAt(0)->bEnableDoubleTap());
    // A ratio of 2 is not accepted and leaves the value at 0. Ratio 1 fills the frame instead, so
    // a cell becomes 500 / 2 = 250 wide and the side margins go.
    g->switchToArrangeRatio(2);
    EXPECT_EQ(g->arrangeRatio(), 0);
    g->switchToArrangeRatio(1);
    EXPECT_EQ(g->cellAt(0)->frame(), (Rect{0, 0, 250, 150}));
    EXPECT_EQ(g->chSwitchFrameRects().size(), 4u);
}

TEST_F(GridFixture, SixteenCutEightChannels) {
    host->cut16 = true;
    auto g = grid(8, 7);
    // The grid was asked for type 7, but with eight channels in 16-cut mode it settles on type 5.
    EXPECT_EQ(g->getCurrentSwitchType(), 5);
    EXPECT_EQ(g->cellCount(), 16);
    EXPECT_TRUE(g->cellAt(8)->channelFrontStateView().channelAddView().isHidden());
    // Nine cells show for eight channels. The ninth, index 8, is shown with its add view hidden,
    // and the other seven of the sixteen stay hidden. One page holds them, so scrolling is off.
    EXPECT_EQ(shownCells(*g), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_FALSE(g->scrollEnabled);
    EXPECT_EQ(g->contentSize(), (kit::Size{400, 300}));
}

TEST_F(GridFixture, SixteenCutSixteenChannelsKeepsTheTwoExtraCellsHidden) {
    host->cut16 = true;
    auto g = grid(16, 7);
    EXPECT_EQ(g->cellCount(), 18);
    EXPECT_EQ(shownCells(*g).size(), 16u);
    EXPECT_TRUE(g->cellAt(16)->isHidden());
    EXPECT_TRUE(g->cellAt(17)->isHidden());
    EXPECT_TRUE(g->scrollEnabled);
}

TEST_F(GridFixture, SixteenCutPagesAndStepping) {
    host->cut16 = true;
    auto g = grid(32, 7);
    EXPECT_EQ(g->cellCount(), 36);
    // With false as the second argument, a change of type starts at page 0, while a repeat of the
    // current type moves one page on. The third argument matters when the second is true: it names
    // the page.
    g->setSwitchType(3, false, 0);
    g->layoutChannelStateViews();
    // 32 channels at four to a page make 8 pages, each as wide as the 400 point frame.
    EXPECT_EQ(g->contentSize(), (kit::Size{8 * 400, 300}));
    EXPECT_EQ(shownCells(*g).size(), 32u);
    // Cell 5 is on page 5 / 4 = 1 at position 5 % 4 = 1, so x is 400 + 200 = 600.
    EXPECT_EQ(g->cellAt(5)->frame(), (Rect{600, 0, 200, 150})) << "page 1, second cell";
    g->setSwitchType(3, true, 7);
    g->layoutChannelStateViews();
    EXPECT_EQ(g->contentOffset(), (kit::Point{7 * 400, 0}));
    g->setSwitchType(3, false, 0);
    EXPECT_EQ(g->switchPageIndex(), 0) << "stepping from the last page wraps";
    // A negative page number must not become a negative index or offset.
    g->setSwitchType(3, true, -4);
    EXPECT_EQ(g->switchPageIndex(), 0);
    g->setSwitchType(6, false, 0);
    g->setSwitchType(6, false, 0);
    EXPECT_EQ(g->switchPageIndex(), 0) << "type 6 does not page";
}

TEST_F(GridFixture, EighteenChannelsAtTypeThreeReachEveryCell) {
    host->cut16 = true;
    auto g = grid(18, 7);
    g->setSwitchType(3, false, 0);
    g->layoutChannelStateViews();
    EXPECT_EQ(shownCells(*g).size(), 18u);
    // The page count has to round up: 18 channels at four to a page need five pages, the last with
    // two cells. Cell 17 is the second of them, at x = 1600 + 200. Rounding down would leave cells
    // 16 and 17 out of reach.
    EXPECT_EQ(g->cellAt(17)->frame(), (Rect{4 * 400 + 200, 0, 200, 150}));
    for (int step = 0; step < 4; ++step) g->setSwitchType(3, false, 0);
    EXPECT_EQ(g->switchPageIndex(), 4) << "stepping reaches the fifth page";
    g->setSwitchType(3, false, 0);
    EXPECT_EQ(g->switchPageIndex(), 0);

    auto ten = grid(10, 7);
    ten->setSwitchType(3, false, 0);
    // Ten channels make three pages, so two steps from page 0 end on index 2.
    for (int step = 0; step < 2; ++step) ten->setSwitchType(3, false, 0);
    EXPECT_EQ(ten->switchPageIndex(), 2) << "10 channels step through the pages they swipe through";
}

TEST_F(GridFixture, UprightPhoneTurnsTypeFour) {
    host->cut16 = true;
    kit::Screen::main().setOrientation(kit::Orientation::Portrait);
    auto g = grid(6, 7, {0, 0, 300, 400});
    EXPECT_EQ(g->getCurrentSwitchType(), 4);
    EXPECT_EQ(g->chSwitchFrameRects().size(), 6u);
    EXPECT_EQ(g->cellAt(1)->frame().x(), g->cellAt(0)->frame().maxX());
    EXPECT_EQ(g->cellAt(2)->frame().x(), g->cellAt(0)->frame().x()) << "two columns";
    // The frame stays 300x400 here. The new orientation alone, picked up by the next layout call,
    // changes two columns into three.
    kit::Screen::main().setOrientation(kit::Orientation::LandscapeLeft);
    g->layoutChannelStateViews();
    EXPECT_EQ(g->cellAt(2)->frame().y(), g->cellAt(0)->frame().y()) << "three columns";
}

TEST_F(GridFixture, ASwipeTurnsThePage) {
    host->cut16 = true;
    kit::TestClock clock;
    auto window = kit::make<kit::Window>(Rect{0, 0, 400, 300});
    kit::SyntheticTouches fingers{*window, &clock};
    auto g = grid(32, 7);
    g->setSwitchType(3, false, 0);
    g->layoutChannelStateViews();
    EXPECT_TRUE(g->scrollEnabled);
    window->addSubview(g);
    window->makeKeyAndVisible();
    window->layoutIfNeeded();
    // The finger moves 300 points to the left on a page 400 wide, which is enough to turn to page
    // 1. The page is still moving when the finger lifts, so the index and offset are checked after
    // the clock has run on for two seconds.
    fingers.drag({350, 150}, {50, 150}, 0.2, 10);
    EXPECT_TRUE(g->cutScrolling());
    clock.advance(std::chrono::seconds(2));
    EXPECT_FALSE(g->cutScrolling());
    EXPECT_EQ(g->switchPageIndex(), 1);
    EXPECT_EQ(g->contentOffset(), (kit::Point{400, 0}));
}

}  // namespace
