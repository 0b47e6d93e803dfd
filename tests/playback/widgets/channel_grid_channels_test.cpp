// The channel grid's channels: attaching and removing, the single view and back (with the
// 16-cut page it came from), the single-channel swiper, the editing modes and the audio values,
// each checked with what the delegate heard and in which order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WidgetTestHost.h"
#include "kit/RunLoop.h"
#include "kit/SyntheticTouches.h"
#include "kit/TestClock.h"
#include "kit/Window.h"
#include "playback/widgets/ChannelDynamicalView.h"

namespace {

using kit::Rect;
using widgettest::ScopedHost;

// Writes every report into one log, so that tests can check the order of different kinds of report
// as well as their content. Channels 1 and 3 are given as having audio, which is why channel 2
// behaves differently in the audio tests.
struct Screen : ChannelDynamicalViewDelegate {
    std::vector<std::string> log;
    std::optional<std::string> supportAudioChStrValForChannelDynamicalView(ChannelDynamicalView&) override { return "1,3"; }
    void channelDynamicalViewDidSwitchChStrVal(ChannelDynamicalView&, const std::string& channels) override {
        log.push_back("channels " + channels);
    }
    void channelDynamicalViewDidSwitchAudioChNum(ChannelDynamicalView&, int value) override {
        log.push_back("audio " + std::to_string(value));
    }
    void channelDynamicalViewDidSwitchCutMode(ChannelDynamicalView&, int type) override {
        log.push_back("cut mode " + std::to_string(type));
    }
    void channelDynamicalViewDidClickChannelAddView(ChannelDynamicalView&, ChannelStateView& cell, kit::View&) override {
        // The tag identifies the cell: the fourth cell, at index 3, is logged as 103.
        log.push_back("add " + std::to_string(cell.tag()));
    }
};

struct ChannelsFixture : ::testing::Test {
    ScopedHost host;
    kit::TestClock clock;
    Screen screen;
    std::shared_ptr<kit::Window> window = kit::make<kit::Window>(Rect{0, 0, 400, 300});
    kit::SyntheticTouches fingers{*window, &clock};
    std::shared_ptr<ChannelDynamicalView> g;

    void make(int channels, int type) {
        g = ChannelDynamicalView::create({0, 0, 10, 10}, &screen, channels, type);
        ASSERT_NE(g, nullptr);
        // The grid is created at 10 by 10 and only then gets its real size, so the cells must
        // follow a later change of frame.
        g->setFrame({0, 0, 400, 300});
        window->addSubview(g);
        window->makeKeyAndVisible();
        settle();
    }
    void settle() {
        window->layoutIfNeeded();
        kit::RunLoop::main().runUntilIdle();
    }
    // Frame by frame, as a display steps animations.
    void run(int ms) {
        widgettest::stepFrames(clock, ms);
        settle();
    }
    // Lists the states in cell order, empty cells included, so one comparison covers the whole
    // grid.
    std::vector<int> states() const {
        std::vector<int> s;
        for (ChannelStateView* cell : g->gridCells()) s.push_back(cell->chState());
        return s;
    }
};

TEST_F(ChannelsFixture, AttachAndRemoveKeepTheTableTrue) {
    make(4, 3);
    g->addCHNums({1, 2, 3}, false);
    EXPECT_EQ(g->attachedChannelStateViewCnt(), 3);
    EXPECT_EQ(g->channelStateViewFromChNum(2), g->cellAt(1));
    EXPECT_EQ(g->cellAt(1)->chNum(), 2);
    // A cell keeps its picture's shape, unless the grid is told to fill.
    EXPECT_EQ(g->cellAt(1)->channelView()->contentsGravity(), kit::ContentMode::ScaleAspectFit);
    g->switchToArrangeRatio(1);
    EXPECT_EQ(g->cellAt(1)->channelView()->contentsGravity(), kit::ContentMode::ScaleToFill);
    g->switchToArrangeRatio(0);
    EXPECT_EQ(g->cellAt(1)->channelView()->contentsGravity(), kit::ContentMode::ScaleAspectFit);

    g->addCHNums({5, 6}, false);  // two numbers, one free cell: nothing
    EXPECT_EQ(g->attachedChannelStateViewCnt(), 3);
    EXPECT_EQ(g->cellAt(3)->chNum(), 0);

    g->removeCHInChannelStateView(g->cellAt(1), false);
    EXPECT_EQ(g->channelStateViewFromChNum(2), nullptr);
    EXPECT_EQ(g->cellAt(1)->chNum(), 0);
    // A cell freed in the middle is offered again ahead of later free ones, so channel 9 goes to
    // cell 1 and channel 4 to cell 3.
    EXPECT_EQ(g->availableChannelStateViews(), (std::vector<ChannelStateView*>{g->cellAt(1), g->cellAt(3)}));
    g->addCHNums({9, 4}, false);
    EXPECT_EQ(g->cellAt(1)->chNum(), 9);
    EXPECT_EQ(g->attachCHStrVal(), "1,3,4,9") << "reported in channel order";
    // Here the order is that of the cells, and the cell passed in is left out: the cells hold 1,
    // 9, 3 and 4, so without the first the answer is 9,3,4.
    EXPECT_EQ(g->displayCHStrVal(g->cellAt(0)), "9,3,4");
    EXPECT_EQ(g->indexOfChannelStateView(g->cellAt(3)), 3);

    g->addCHNums({0}, false);
    g->removeAllCHNumsAnimated(false);
    EXPECT_EQ(g->attachedChannelStateViewCnt(), 0);
    // An empty grid answers with no value at all, not with an empty string.
    EXPECT_EQ(g->attachCHStrVal(), std::nullopt);
    EXPECT_EQ(g->availableChannelStateViews().size(), 4u);
}

TEST_F(ChannelsFixture, TypeOneGridLeavesNoStaleEntry) {
    make(1, 1);
    ChannelStateView* cell = g->cellAt(0);
    g->addCHNum(5, cell, false);
    // The single cell of a type 1 grid takes number 1 whatever channel was asked for, yet the
    // lookup goes by the number asked for, 5. Removal therefore has to clear the entry for 5,
    // which the cell's own number would not find.
    EXPECT_EQ(cell->chNum(), 1);
    EXPECT_EQ(g->channelStateViewFromChNum(5), cell);
    EXPECT_EQ(cell->channelView()->zoomView().isHidden(), false) << "a type-1 grid zooms its one cell";
    g->removeCHInChannelStateView(cell, false);
    EXPECT_EQ(g->channelStateViewFromChNum(5), nullptr);
    EXPECT_EQ(g->attachedChannelStateViewCnt(), 0);
    g->addCHNum(7, cell, false);
    // The list is made from the cell's own number, so it says 1 although channel 7 was added.
    EXPECT_EQ(g->attachCHStrVal(), "1");
    EXPECT_EQ(g->attachedChannelStateViewCnt(), 1);
}

TEST_F(ChannelsFixture, SixteenCutTapOnPageTwoAndDoubleTapBack) {
    host->cut16 = true;
    host->rtsp = true;
    make(12, 7);
    // Type 3 shows four cells a page, so page index 2 starts at 2 * 400 = 800 and holds channels 9
    // to 12. Cell 9, with channel 10, is therefore on the visible page.
    g->setSwitchType(3, true, 2);
    g->layoutChannelStateViews();
    std::vector<int> all;
    for (int ch = 1; ch <= 12; ++ch) all.push_back(ch);
    g->addCHNums(all, false);
    ChannelStateView* cell = g->cellAt(9);
    EXPECT_EQ(g->contentOffset().x, 800);

    g->tapChannelStateView(*cell);
    // The page and the offset go back to zero at once, before the move ends. The first page's
    // cells would then lie in view behind the moving cell, so they have to be hidden.
    EXPECT_EQ(g->switchPageIndex(), 0);
    EXPECT_EQ(g->contentOffset().x, 0);
    for (int position = 0; position < 4; ++position) EXPECT_TRUE(g->cellAt(position)->isHidden()) << position;
    EXPECT_EQ(g->channelSwitchState(), 0) << "single only once the 0.25 s move has ended";
    // 200 ms falls short of the 250 ms move and the next 100 ms carries it past the end, so the
    // change of state is caught between the two checks.
    run(200);
    EXPECT_EQ(g->channelSwitchState(), 0);
    run(100);
    EXPECT_EQ(g->channelSwitchState(), 1);
    EXPECT_EQ(g->singleChannelStateView(), cell);
    ASSERT_NE(g->finiteScrollView(), nullptr);
    // One item for each attached channel, not for each cell: twelve channels in 16-cut mode have
    // 18 cells.
    EXPECT_EQ(g->finiteScrollView()->scrollItemCount(), 12);
    EXPECT_EQ(screen.log, (std::vector<std::string>{"channels 10"}));

    g->doubleTapChannelStateView(*cell);
    // The swiper goes at once, while the return to the grid state waits for the animation. The
    // cell must be out of the swiper and a child of the grid again by the end.
    EXPECT_EQ(g->finiteScrollView(), nullptr);
    run(300);
    EXPECT_EQ(g->channelSwitchState(), 0);
    EXPECT_EQ(g->switchPageIndex(), 2);
    EXPECT_EQ(g->contentOffset().x, 800);
    EXPECT_EQ(cell->superview(), g.get());
    // Going back reports the cut mode before the channels, and the channels are those of the page
    // the tap came from, not of the first page.
    EXPECT_EQ(screen.log, (std::vector<std::string>{"channels 10", "cut mode 3", "channels 9,10,11,12"}));
}

TEST_F(ChannelsFixture, APageSwipeInRtspPlaybackReportsThePagesChannels) {
    host->cut16 = true;
    make(32, 7);
    g->setSwitchType(3, false, 0);
    g->layoutChannelStateViews();
    std::vector<int> all;
    for (int ch = 1; ch <= 32; ++ch) all.push_back(ch);
    g->addCHNums(all, false);
    fingers.drag({350, 150}, {50, 150}, 0.2, 10);
    // Two seconds leave the scroll time to come to rest, since the page is settled only after the
    // finger has lifted.
    run(2000);
    EXPECT_EQ(g->switchPageIndex(), 1);
    EXPECT_TRUE(screen.log.empty()) << "reported only in RTSP playback";
    host->rtsp = true;
    fingers.drag({350, 150}, {50, 150}, 0.2, 10);
    run(2000);
    EXPECT_EQ(g->switchPageIndex(), 2);
    // Only the second swipe is logged. It ends on page index 2, whose first channel is 2 * 4 + 1 =
    // 9.
    EXPECT_EQ(screen.log, (std::vector<std::string>{"channels 9,10,11,12"}));
}

TEST_F(ChannelsFixture, SwiperStartsOnTheOpenedCell) {
    make(4, 3);
    g->addCHNums({1, 2}, false);
    g->switchChannelStateView(g->cellAt(1), false);
    FiniteScrollView* swiper = g->finiteScrollView();
    ASSERT_NE(swiper, nullptr);
    ASSERT_EQ(g->finiteScrollViews().size(), 2u);
    EXPECT_EQ(g->finiteScrollViews()[0]->subviews().front().get(), g->cellAt(0)) << "two cells keep their order";
    // With two cells the items are not turned round, so the swiper has to start on item 1 to show
    // the opened cell.
    EXPECT_EQ(swiper->scrollItemIndex(), 1);
    EXPECT_EQ(swiper->currItemView()->subviews().front().get(), g->cellAt(1));
    // The swiper's items hold the cells while it exists, so a forced layout has to give them back
    // to the grid when it takes the swiper away.
    g->forceLayoutChannelStateViews();
    EXPECT_EQ(g->finiteScrollView(), nullptr);
    EXPECT_EQ(g->cellAt(0)->superview(), g.get());

    g->addCHNums({3}, false);
    // Cleared so that the last check sees only what the second opening reports.
    screen.log.clear();
    g->switchChannelStateView(g->cellAt(1), false);
    ASSERT_NE(g->finiteScrollView(), nullptr);
    // Three cells wrap: the opened one takes the centre item, the others follow it round.
    EXPECT_EQ(g->finiteScrollView()->scrollItemIndex(), 0);
    EXPECT_EQ(g->finiteScrollViews()[0]->subviews().front().get(), g->cellAt(1));
    EXPECT_EQ(g->finiteScrollViews()[1]->subviews().front().get(), g->cellAt(2));
    EXPECT_EQ(g->finiteScrollViews()[2]->subviews().front().get(), g->cellAt(0));
    EXPECT_EQ(screen.log, (std::vector<std::string>{"channels 2"}));
}

TEST_F(ChannelsFixture, EditingModesSetEveryCellsState) {
    make(4, 3);
    g->addCHNums({1, 2, 3}, false);
    // The steps share one grid and run in order, each from the states the one before left. In
    // audio mode channels 1 and 3 get state 3 and channel 2, which has no audio, gets 4. Empty
    // cells wait in state 5 during a mode and return to 0 when it is switched off.
    struct Step {
        const char* name;
        std::function<void(ChannelDynamicalView&)> act;
        std::vector<int> states;
    } steps[] = {
        {"delete mode", [](ChannelDynamicalView& v) { v.enableDeleteMode(); }, {2, 2, 2, 5}},
        {"delete mode off", [](ChannelDynamicalView& v) { v.disableDeleteMode(); }, {1, 1, 1, 0}},
        {"audio mode", [](ChannelDynamicalView& v) { v.enableAudioMode(); }, {3, 4, 3, 5}},
        {"mode 4", [](ChannelDynamicalView& v) { v.enableAttachedChannelStateViewsMode(4); }, {4, 4, 4, 5}},
        {"mode 5", [](ChannelDynamicalView& v) { v.enableAttachedChannelStateViewsMode(5); }, {5, 5, 5, 5}},
        {"mode 6 ignored", [](ChannelDynamicalView& v) { v.enableAttachedChannelStateViewsMode(6); }, {5, 5, 5, 5}},
        {"audio mode off", [](ChannelDynamicalView& v) { v.disableAudioMode(); }, {1, 1, 1, 0}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.act(*g);
        EXPECT_EQ(states(), s.states);
    }
    g->enableDeleteMode();
    g->removeCHInChannelStateView(g->cellAt(0), false);
    // The emptied cell joins the other empty cells in state 5 and does not offer an add button
    // until the mode ends.
    EXPECT_EQ(g->cellAt(0)->chState(), 5) << "detached in delete mode";
    g->disableDeleteMode();
    EXPECT_EQ(g->cellAt(0)->chState(), 0);
}

TEST_F(ChannelsFixture, RtspAudioFollowsTheSingleChannelThenTaps) {
    host->rtsp = true;
    make(4, 3);
    g->addCHNums({3}, false);
    ChannelStateView* cell = g->cellAt(0);
    g->switchChannelStateView(cell, false);
    // In RTSP playback the grid's own choice of channel 3 is reported as 259, while a tap on the
    // speaker further down reports plain 3. The audio report comes before the channel report.
    EXPECT_EQ(screen.log, (std::vector<std::string>{"audio 259", "channels 3"}));
    EXPECT_EQ(cell->audioView()->alpha(), 1);
    EXPECT_TRUE(g->audioCmd());

    g->enableAudioMode();
    settle();
    fingers.tap({200, 150});
    settle();
    // The pause keeps the two taps apart, so they count as separate touches: the first turns the
    // sound off and the second turns it on again.
    fingers.wait(0.5);
    fingers.tap({200, 150});
    settle();
    EXPECT_EQ(screen.log, (std::vector<std::string>{"audio 259", "channels 3", "audio 0", "audio 3"}));
    g->disableAudioMode();
    g->turnAudio(false);
    EXPECT_EQ(screen.log.back(), "audio 0");
    EXPECT_EQ(cell->audioView()->alpha(), 0);

    screen.log.clear();
    // The sound was switched off just before, so going back to the full grid must report the
    // channels and nothing about audio.
    g->switchFullCut();
    run(300);
    EXPECT_EQ(screen.log, (std::vector<std::string>{"channels 3"}));
}

TEST_F(ChannelsFixture, OutsideRtspTheGridsChoiceCountsPlain) {
    make(4, 3);
    g->addCHNums({1, 2}, false);
    g->switchChannelStateView(g->cellAt(0), false);
    g->switchFullCutFromChannelStateView(g->singleChannelStateView(), false);
    // Channel 2 is not in the delegate's list 1,3, so opening it selects no speaker and the log
    // gains a channel entry without an audio entry.
    g->switchChannelStateView(g->cellAt(1), false);  // channel 2 has no audio
    EXPECT_EQ(g->selectedChannelAudioSelectView(), nullptr);
    EXPECT_EQ(screen.log, (std::vector<std::string>{"audio 1", "channels 1", "channels 1,2", "channels 2"}));
    g->channelStateViewDidClickChannelAddView(*g->cellAt(3), *g->cellAt(3));
    EXPECT_EQ(screen.log.back(), "add 103");
}

}  // namespace
