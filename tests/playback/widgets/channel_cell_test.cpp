// The channel cell: its states with their overlays, audio icon and touch handling as one table;
// the front layer's hit routing and the click tolerance; attaching and detaching; and each state
// drawn and compared with its reviewed picture.
#include <gtest/gtest.h>

#include "BuildPaths.h"
#include "CellTestGrid.h"
#include "WidgetTestHost.h"
#include "kit/Render.h"
#include "kit/RunLoop.h"
#include "kit/SyntheticTouches.h"
#include "kit/TestClock.h"
#include "kit/Window.h"
#include "tests/support/ReviewedPicture.h"

namespace {

using kit::Rect;
using widgettest::ScopedHost;
using widgettest::TestGrid;

// The middle of the 352 by 240 window, which lies on the add button and the speaker when they are
// shown.
constexpr kit::Point kCentre{176, 120};

// Member order matters here: the host is installed before the grid and window are built and is
// removed only after they are gone, and the fingers take the window and the clock, so both must
// already exist.
struct CellFixture : ::testing::Test {
    ScopedHost host;
    kit::TestClock clock;
    TestGrid grid;
    std::shared_ptr<kit::Window> window = kit::make<kit::Window>(Rect{0, 0, 352, 240});
    kit::SyntheticTouches fingers{*window, &clock};
    CellFixture() {
        window->addSubview(grid.view);
        window->makeKeyAndVisible();
    }
    // Layout comes first, so that work it puts on the main loop is run before a test looks at the
    // result.
    void settle() {
        window->layoutIfNeeded();
        kit::RunLoop::main().runUntilIdle();
    }
};

// One state of the cell with what must be seen and heard in it. The hidden flag of the audio icon
// counts only for attached rows, since a cell without a channel has no icon.
struct StateRow {
    int state;
    bool attached;
    bool frontTouches;
    double addAlpha, deleteAlpha, audioAlpha;
    bool speakerHidden, iconHidden;
    bool tapFilter;                   // the single tap's delegate lets touches through
    std::vector<std::string> onTap;   // what the grid hears from a tap at the centre
};

class CellStates : public CellFixture, public ::testing::WithParamInterface<StateRow> {};

TEST_P(CellStates, OverlaysIconAndTouches) {
    const StateRow& r = GetParam();
    auto cell = grid.addCell();
    // Attaching puts the cell in state 1 by itself, so the state under test has to be set
    // afterwards.
    if (r.attached) cell->attachCHNum(2, false);
    cell->updateCHState(r.state);
    cell->changeTapEnable(true);
    settle();
    ChannelFrontStateView& front = cell->channelFrontStateView();
    EXPECT_EQ(cell->chState(), r.state);
    EXPECT_EQ(front.isUserInteractionEnabled(), r.frontTouches);
    EXPECT_EQ(front.channelAddView().alpha(), r.addAlpha);
    EXPECT_EQ(front.channelSubView().alpha(), r.deleteAlpha);
    EXPECT_EQ(front.channelAudioView().alpha(), r.audioAlpha);
    EXPECT_EQ(front.channelAudioView().channelAudioSelectView().isHidden(), r.speakerHidden);
    if (r.attached) {
        ASSERT_NE(cell->audioView(), nullptr);
        EXPECT_EQ(cell->audioView()->isHidden(), r.iconHidden);
        EXPECT_EQ(cell->audioView()->alpha(), 0) << "seen only on the channel being heard";
    } else {
        EXPECT_EQ(cell->audioView(), nullptr);
    }
    // The filter is asked directly as well as through the tap below, so a wrong answer shows even
    // when another view would have taken the touch.
    kit::Touch touch;
    EXPECT_EQ(cell->shouldReceiveTouch(*cell->gestureRecognizers().front(), touch), r.tapFilter);

    fingers.tap(kCentre);
    // Half a second passes before the log is read, so that a tap still waiting to be recognised
    // has been delivered by then.
    clock.advance(std::chrono::milliseconds(500));
    EXPECT_EQ(grid.log, r.onTap);
}

// Only in states 1 and 6 do touches pass the front layer and reach the cell's own tap. States 0, 2
// and 3 answer through their overlay instead. State 4 shows the same overlay as 3 with the speaker
// hidden, and its front layer takes the touch without telling the grid. State 5 neither takes it
// nor lets the tap filter pass it.
const StateRow kStates[] = {
    {0, false, true, 1, 0, 0, false, true, false, {"add"}},
    {1, true, false, 0, 0, 0, false, false, true, {"tap"}},
    {2, true, true, 0, 1, 0, false, false, false, {"delete"}},
    {3, true, true, 0, 0, 1, false, true, false, {"audio"}},
    {4, true, true, 0, 0, 1, true, true, false, {}},
    {5, false, false, 0, 0, 0, false, true, false, {}},
    {6, true, false, 0, 0, 0, false, false, true, {"tap"}},
};

INSTANTIATE_TEST_SUITE_P(Table, CellStates, ::testing::ValuesIn(kStates),
                         [](const auto& info) { return "State" + std::to_string(info.param.state); });

TEST_F(CellFixture, TheCrossTogglesTheOverlayBeforeTheGridHearsIt) {
    auto cell = grid.addCell();
    cell->attachCHNum(1, false);
    cell->updateCHState(2);
    settle();
    ChannelSubView& overlay = cell->channelFrontStateView().channelSubView();
    // The point lies in the corner, far from the middle of the cell, so this checks the routing
    // and not the place where the cross is drawn.
    EXPECT_EQ(window->hitTest({10, 10}, nullptr), &overlay.channelDeleteView()) << "a touch anywhere goes to the cross";
    fingers.tap({10, 10});
    EXPECT_TRUE(overlay.selected());
    EXPECT_EQ(grid.log, (std::vector<std::string>{"delete"}));
    // The second tap lands in another corner and must undo the first, which shows that the overlay
    // toggles and does not merely select.
    fingers.tap({300, 200});
    EXPECT_FALSE(overlay.selected());
    cell->updateCHState(1);
    EXPECT_FALSE(overlay.selected()) << "hiding the overlay deselects it";
}

TEST_F(CellFixture, TheSpeakerSelectsAudioThroughTheParentLinks) {
    auto cell = grid.addCell();
    cell->attachCHNum(1, false);
    cell->updateCHState(3);
    settle();
    ChannelAudioSelectView& speaker = cell->channelFrontStateView().channelAudioView().channelAudioSelectView();
    // The pictures carry their id in the red channel, so the speaker's change from off to on can
    // be read from its contents without comparing drawings.
    EXPECT_EQ(widgettest::hostImageId(speaker.contents()), hostimage::kAudioOff);
    fingers.tap(kCentre);
    EXPECT_TRUE(speaker.selected());
    EXPECT_EQ(widgettest::hostImageId(speaker.contents()), hostimage::kAudioOn);
    EXPECT_TRUE(grid.audioCmd);
    EXPECT_EQ(grid.selectedSpeaker, &speaker);
    // The choice must also reach the small icon on the cell itself, which is a different view from
    // the speaker that was tapped.
    EXPECT_EQ(widgettest::hostImageId(cell->audioView()->contents()), hostimage::kAudioSelect);
}

TEST_F(CellFixture, AddButtonClicksWithinTenPointsAroundIt) {
    auto cell = grid.addCell();
    cell->updateCHState(0);
    settle();
    ChannelAddView& add = cell->channelFrontStateView().channelAddView();
    // A 36 point button centred in 352 by 240 starts at (352 - 36) / 2 = 158 and (240 - 36) / 2 =
    // 102. The lift points below depend on this frame.
    ASSERT_EQ(add.frame(), (Rect{158, 102, 36, 36}));
    EXPECT_EQ(window->hitTest({5, 5}, nullptr), &add) << "every touch goes to the visible add button";
    struct Row {
        kit::Point lift;
        bool clicks;
    } rows[] = {{{203, 120}, true}, {{176, 147}, true}, {{205, 120}, false}, {{176, 150}, false}, {{5, 5}, false}};
    // The button ends at x = 194 and y = 138, so with ten points of tolerance a lift at 203 or 147
    // clicks, while 205 or 150 does not. Each press starts at the centre, so only the place of the
    // lift decides.
    for (const Row& r : rows) {
        grid.log.clear();
        fingers.down(1, kCentre);
        EXPECT_EQ(add.alpha(), 0.75);
        fingers.move(1, r.lift);
        fingers.up(1);
        // The pressed look has to go whether or not the lift counts as a click, or a cancelled
        // press would leave the button dimmed.
        EXPECT_EQ(add.alpha(), 1);
        EXPECT_TRUE(add.transform().isIdentity());
        EXPECT_EQ(grid.log.size(), r.clicks ? 1u : 0u) << r.lift.x << "," << r.lift.y;
    }
}

TEST_F(CellFixture, ACellBeyondTheChannelsSwallowsTouchesInStateZero) {
    auto cell = grid.addCell(false);
    cell->updateCHState(0);
    settle();
    ChannelAddView& add = cell->channelFrontStateView().channelAddView();
    EXPECT_TRUE(add.isHidden());
    // Although hidden, the button is still the hit view, so the touch stops there and neither an
    // add nor a tap reaches the grid.
    EXPECT_EQ(window->hitTest(kCentre, nullptr), &add);
    fingers.tap(kCentre);
    EXPECT_TRUE(grid.log.empty());
}

TEST_F(CellFixture, DoubleTapOnlyWhileEnabled) {
    auto cell = grid.addCell();
    cell->attachCHNum(1, false);
    settle();
    // The same gesture is made before and after enabling, so the first, silent one proves that a
    // newly attached cell does not report double taps.
    fingers.doubleTap(kCentre);
    clock.advance(std::chrono::milliseconds(500));
    EXPECT_TRUE(grid.log.empty());
    cell->changeDoubleTapEnable(true);
    fingers.doubleTap(kCentre);
    clock.advance(std::chrono::milliseconds(500));
    EXPECT_EQ(grid.log, (std::vector<std::string>{"double tap"}));
}

TEST_F(CellFixture, AttachAndDetach) {
    grid.titles[7] = "Gate";
    // A numbered caption such as CH4 appears under switch type 3 but not under type 1, and not for
    // channel 0, while a title from the grid appears under both types.
    struct Row {
        int switchType, channel;
        const char* caption;
    } rows[] = {{3, 4, "CH4"}, {1, 4, ""}, {3, 0, ""}, {3, 7, "Gate"}, {1, 7, "Gate"}};
    for (const Row& r : rows) {
        grid.switchType = r.switchType;
        auto cell = grid.addCell();
        cell->attachCHNum(r.channel, false);
        ASSERT_NE(cell->channelView(), nullptr);
        EXPECT_EQ(cell->channelView()->chOsdString(), r.caption) << r.channel;
        EXPECT_EQ(cell->channelView()->channelStateView, cell.get());
        EXPECT_EQ(cell->chNum(), r.channel);
        EXPECT_EQ(cell->chState(), 1);
        cell->removeFromSuperview();
    }
    grid.switchType = 3;
    auto cell = grid.addCell();
    // A negative number attaches nothing, whereas channel 0 in the rows above did get a tile.
    cell->attachCHNum(-1, false);
    EXPECT_EQ(cell->channelView(), nullptr);
    cell->attachCHNum(3, false);
    ChannelView* first = cell->channelView();
    cell->attachCHNum(5, false);
    EXPECT_EQ(cell->channelView(), first) << "a second attach is ignored";
    EXPECT_EQ(cell->chNum(), 3);

    // The speaker is selected beforehand so that its reset by the detach can be seen.
    cell->channelFrontStateView().channelAudioView().channelAudioSelectView().setSelected(true);
    cell->updateCHState(2);
    cell->detachCHAnimated(false);
    // Detaching in state 2 leaves the cell in state 5. The animated detach further down starts
    // from state 1 and leaves it in state 0.
    EXPECT_EQ(cell->chState(), 5);
    EXPECT_EQ(cell->channelView(), nullptr);
    EXPECT_EQ(cell->audioView(), nullptr);
    EXPECT_EQ(cell->chNum(), 0);
    EXPECT_FALSE(cell->channelFrontStateView().channelAudioView().channelAudioSelectView().selected());

    cell->attachCHNum(3, true);
    EXPECT_EQ(cell->chState(), 1);
    clock.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(cell->channelView()->alpha(), 1);
    cell->detachCHAnimated(true);
    // The state changes at once although the tile stays until the fade is over, so code that looks
    // at the state must not take the tile to be gone already.
    EXPECT_EQ(cell->chState(), 0);
    EXPECT_NE(cell->channelView(), nullptr) << "removed when the fade ends";
    clock.advance(std::chrono::milliseconds(200));
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(cell->channelView(), nullptr);
    EXPECT_EQ(cell->chNum(), 0);
}

TEST_F(CellFixture, PicturesReachTheTileUnlessHiddenIn16CutMode) {
    auto cell = grid.addCell();
    // No tile exists yet, so this picture has nowhere to go and the call must simply do no harm.
    cell->setContents(kit::Image::blank(8, 8));
    cell->attachCHNum(1, false);
    kit::Image a = kit::Image::blank(8, 8, 1, kit::Color::red());
    cell->setContents(a);
    EXPECT_TRUE(cell->channelView()->contents().sharesPixelsWith(a));
    host->cut16 = true;
    cell->setHidden(true);
    // This picture is dropped, not kept for later: the tile still shares pixels with the earlier
    // one, and after the cell is shown again only the next picture set reaches it.
    cell->setContents(kit::Image::blank(8, 8));
    EXPECT_TRUE(cell->channelView()->contents().sharesPixelsWith(a));
    cell->setHidden(false);
    kit::Image b = kit::Image::blank(8, 8, 1, kit::Color::blue());
    cell->setContents(b);
    EXPECT_TRUE(cell->channelView()->contents().sharesPixelsWith(b));
    EXPECT_EQ(cell->contentsGravity(), kit::ContentMode::ScaleAspectFit);
}

// A picture with a bright left half, so the tile's placement shows.
kit::Image tilePicture() {
    std::vector<uint8_t> px(64 * 48 * 4);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            uint8_t* p = &px[size_t((y * 64 + x) * 4)];
            // Red drops from 200 to 40 at the middle column, and green climbs by 3 a row from 60
            // to 201, so a picture mirrored or turned upside down would differ from the fixture.
            p[0] = x < 32 ? 200 : 40, p[1] = uint8_t(60 + y * 3), p[2] = 90, p[3] = 255;
        }
    return kit::Image::fromPixels({px.data(), 64, 48, 64 * 4, kit::PixelFormat::RGBA, false});
}

TEST(CellPictures, EachStateMatchesItsReviewedPicture) {
    ScopedHost host;
    kit::TestClock clock;
    auto sheet = kit::make<kit::View>(Rect{0, 0, 540, 264});
    sheet->setBackgroundColor(kit::Color::white());
    std::vector<std::unique_ptr<TestGrid>> grids;
    for (int state = 0; state < 6; ++state) {
        auto grid = std::make_unique<TestGrid>();
        // Three slots of 180 by 132 fill each of two rows, so state 4 sits at (180, 132). Cells
        // are 176 wide, which leaves a white strip of 4 points between neighbours.
        grid->view->setFrame({double(state % 3) * 180, double(state / 3) * 132, 176, 132});
        sheet->addSubview(grid->view);
        auto cell = grid->addCell();
        // States 0 and 5 are drawn without a channel, like their rows in the state table. The
        // state is set after attaching, since attaching would put it back to 1.
        if (state >= 1 && state <= 4) {
            cell->attachCHNum(state, false);
            cell->setContents(tilePicture());
            cell->setAudioView();
        }
        cell->updateCHState(state);
        // The grids are kept until the sheet has been drawn, because each would otherwise be
        // destroyed at the end of its pass.
        grids.push_back(std::move(grid));
    }
    sheet->layoutIfNeeded();
    kit::RunLoop::main().runUntilIdle();  // the buttons' offscreen drawing
    const auto check = testsupport::checkReviewedPicture(
        kit::renderToImage(*sheet, 1), std::filesystem::path(VM_SOURCE_DIR) / "tests/playback/widgets/fixtures/cell_states.png");
    // A rewritten fixture skips the test instead of passing it, so a new picture is not taken as
    // approved by the run that made it.
    if (check.rewritten) GTEST_SKIP() << "fixture rewritten: review it before committing";
    EXPECT_EQ(check.mismatch, "");
}

}  // namespace
