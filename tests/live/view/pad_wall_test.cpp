// The tablet's wall of tiles: its login numbers, display modes and pages, grid, as tables; then
// the live view's own wall in the real root container on a 1366 x 1024 tablet: sixteen devices
// in tiles and a seventeenth refused, the display-mode buttons, a full-size tile and its way
// back, a tile dragged onto another, the audio choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <cmath>

#include "kit/AlertController.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/Screen.h"
#include "kit/SyntheticTouches.h"
#include "kit/TestClock.h"
#include "kit/Window.h"
#include "live/view/BKController.h"
#include "live/view/MyPadVideoView.h"
#include "live/view/PadLiveWall.h"
#include "live/view/LivePanelViewForPad.h"
#include "live/view/PadSessionRules.h"
#include "live/view/PadWallRules.h"
#include "live/view/ReloginSeam.h"
#include "live_view_support.h"
#include "pad_root_support.h"

using namespace liveviewtest;
using namespace std::chrono_literals;
namespace padwall = liveview::padwall;
namespace pad_rules = liveview::pad;

namespace {

// Compares whole steps, so a caller gives the full recorded text, prefix included: an alert is
// found as "alert The network isn't available!", not by its message alone.
bool noted(RecordingHost& host, const std::string& step) {
    const auto steps = host.taken();
    return std::find(steps.begin(), steps.end(), step) != steps.end();
}

// Takes all sixteen numbers, then gives some back. An empty pool answers 0, which is why 0 can't
// be a login number and devices count from 1.
TEST(PadWallRules, LoginNumbersHandOutTheLowestFreeOne) {
    padwall::LoginNumbers numbers;
    for (int n = 1; n <= 16; ++n) EXPECT_EQ(numbers.getValidChannelNo(), n);
    EXPECT_FALSE(numbers.checkValidChannelNo());
    EXPECT_EQ(numbers.getValidChannelNo(), 0) << "a seventeenth device gets none";

    // Numbers outside 1..16 free nothing (0 and below too).
    for (int n : {0, -1, -16, 17, 255}) {
        // The pool is empty here, so a number wrongly accepted would show at once as a free one.
        numbers.reBackChannelNo(n);
        EXPECT_FALSE(numbers.checkValidChannelNo()) << n;
    }
    // Given back as 9 then 3 and handed out as 3 then 9: the order follows the value, not the time
    // of return. The third request finds the pool empty again.
    numbers.reBackChannelNo(9);
    numbers.reBackChannelNo(3);
    EXPECT_TRUE(numbers.checkValidChannelNo());
    EXPECT_EQ(numbers.getValidChannelNo(), 3);
    EXPECT_EQ(numbers.getValidChannelNo(), 9);
    EXPECT_EQ(numbers.getValidChannelNo(), 0);
}

// Each row presses one button on a given page and compares the page that should follow. A page is
// written as mode, page index and mask of the positions shown. In mode 4, page p shows 0xF << 4p,
// so page 2 is 0xF00. Mode 9 has two pages that overlap: 0x1FF is positions 0 to 8 and 0xFF80 is
// positions 7 to 15.
TEST(PadWallRules, DisplayModeButtons) {
    struct Row {
        const char* name;
        int button;
        padwall::WallPage now;
        int level, single;
        // Empty means the press changes nothing. Button 16 on the 16-tile wall gives that at level
        // 0, but at level 1 it gives a page, since the full-size tile still has to go back into
        // the wall.
        std::optional<padwall::WallPage> next;
    };
    // With a full-size tile the current page doesn't advance; the tile's position picks the page.
    // Position 10 gives 10 / 4 = 2 in mode 4, and page 1 in mode 9 because it lies past 8.
    // Position 8 is on both pages of mode 9 and goes to page 0, even when page 1 was the last one
    // shown.
    const Row rows[] = {
        {"16 to 4", 4, {16, 0, 0xFFFF}, 0, -1, padwall::WallPage{4, 0, 0xF}},
        {"4 next page", 4, {4, 0, 0xF}, 0, -1, padwall::WallPage{4, 1, 0xF0}},
        {"4 page 2", 4, {4, 1, 0xF0}, 0, -1, padwall::WallPage{4, 2, 0xF00}},
        {"4 page 3", 4, {4, 2, 0xF00}, 0, -1, padwall::WallPage{4, 3, 0xF000}},
        {"4 back to 0", 4, {4, 3, 0xF000}, 0, -1, padwall::WallPage{4, 0, 0xF}},
        {"9 from 4", 9, {4, 2, 0xF00}, 0, -1, padwall::WallPage{9, 0, 0x1FF}},
        {"9 toggles", 9, {9, 0, 0x1FF}, 0, -1, padwall::WallPage{9, 1, 0xFF80}},
        {"9 toggles back", 9, {9, 1, 0xFF80}, 0, -1, padwall::WallPage{9, 0, 0x1FF}},
        {"16 on 16 does nothing", 16, {16, 0, 0xFFFF}, 0, -1, std::nullopt},
        {"16 from 9", 16, {9, 1, 0xFF80}, 0, -1, padwall::WallPage{16, 0, 0xFFFF}},
        // From a full-size tile: the page that holds it.
        {"9 with tile 10", 9, {16, 0, 0xFFFF}, 1, 10, padwall::WallPage{9, 1, 0xFF80}},
        {"4 with tile 10", 4, {16, 0, 0xFFFF}, 1, 10, padwall::WallPage{4, 2, 0xF00}},
        {"9 with tile 8", 9, {9, 1, 0xFF80}, 1, 8, padwall::WallPage{9, 0, 0x1FF}},
        {"4 with tile 3 on page 0", 4, {4, 0, 0xF}, 1, 3, padwall::WallPage{4, 0, 0xF}},
        {"16 from a full-size tile", 16, {16, 0, 0xFFFF}, 1, 5, padwall::WallPage{16, 0, 0xFFFF}},
        {"unknown button", 6, {16, 0, 0xFFFF}, 0, -1, std::nullopt},
    };
    for (const Row& r : rows) EXPECT_EQ(padwall::cutButton(r.button, r.now, r.level, r.single), r.next) << r.name;
}

TEST(PadWallRules, GridCellsOfEachMode) {
    // The right zone of a 1366 x 1024 tablet less the 44-point bar: 1046 x 956.
    const auto m16 = padwall::wallFrames({16, 0, 0xFFFF}, 1046, 956);
    // Cell sizes are rounded down: 1046 / 4 = 261.5 becomes 261, while 956 / 4 = 239 is exact.
    // Origins are multiples of the rounded size, so the last column starts at 3 * 261 = 783.
    EXPECT_EQ(m16[0], (kit::Rect{0, 0, 261, 239}));
    EXPECT_EQ(m16[5], (kit::Rect{261, 239, 261, 239}));
    EXPECT_EQ(m16[15], (kit::Rect{783, 717, 261, 239}));

    // Nine cells enlarged by a point: columns 0, 349, 697.67; rows 0, 319, 638.
    const auto p0 = padwall::wallFrames({9, 0, 0x1FF}, 1046, 956);
    EXPECT_EQ(p0[0], (kit::Rect{0, 0, 349, 319}));
    EXPECT_EQ(p0[4], (kit::Rect{349, 319, 349, 319}));
    // The last cell isn't enlarged like the others: it is 1046 / 3 wide, and its height of 318
    // ends at 638 + 318 = 956, the bottom of the area.
    EXPECT_EQ(p0[8], (kit::Rect{349 + 1046.0 / 3, 638, 1046.0 / 3, 318}));
    EXPECT_EQ(p0[12], p0[8]) << "hidden positions keep the last visible one's cell";
    // Page 1 starts at position 7, so position 7 takes the first cell and position 15 the ninth.
    // Position 3 lies before the page and gets the first cell, as positions past the page get the
    // last.
    const auto p1 = padwall::wallFrames({9, 1, 0xFF80}, 1046, 956);
    EXPECT_EQ(p1[7], p0[0]);
    EXPECT_EQ(p1[15], p0[8]);
    EXPECT_EQ(p1[3], p0[0]);

    // Four: every page the same cells.
    const auto m4 = padwall::wallFrames({4, 2, 0xF00}, 1046, 956);
    EXPECT_EQ(m4[8], (kit::Rect{0, 0, 523, 478}));
    EXPECT_EQ(m4[11], (kit::Rect{523, 478, 523, 478}));
    // Hidden position 3 has the cell of position 11, because both are the fourth of their page.
    // Mode 9 differs: there a position before the page gets the first cell.
    EXPECT_EQ(m4[3], m4[11]);
}

// ---------------------------------------------------------------------------------- the wall

class WallHost : public RecordingHost, public liveview::LiveSessionHost {
public:
    bool tabletShell() const override { return true; }
    // Held weakly because the root is itself built over a host that is built over this one. It
    // must be set before the root is shown.
    std::shared_ptr<TabletRootLink> tabletRoot() const override { return root.lock(); }
    // 0 stands for a working network and 1 for none, the reverse of what the name suggests.
    int isNetworkAvailable() const override { return network; }
    void presentAlert(const std::shared_ptr<kit::AlertController>& alert) override {
        note("alert " + alert->message());
    }
    // Only records the request, so a tile stays at kLoggingIn until the test sets its status by
    // hand.
    void startPadLoginThread(const std::shared_ptr<LoginTileLink>&) override { note("startPadLoginThread"); }
    void deselectAddressbook() override { note("deselect"); }
    std::weak_ptr<TabletRootLink> root;
    int network = 0;
};

using RootHost = PadRootTestHost<WallHost>;

// The real root container in a window, driven by a test clock. The member order matters: the
// screen facts are saved before the constructor shows the tablet, and the record table is built
// before the hosts that receive its pointer, so it is also destroyed after them.
struct PadWall : ::testing::Test {
    kit::TestClock clock;
    kit::ScreenFacts saved = kit::Screen::main().facts();
    DecodeTable table;
    std::shared_ptr<WallHost> liveHost = std::make_shared<WallHost>();
    std::shared_ptr<RootHost> host = std::make_shared<RootHost>(liveHost, table.records.get());
    std::shared_ptr<BKController> root = std::make_shared<BKController>(host);
    std::shared_ptr<kit::Window> window = kit::make<kit::Window>();
    PadLiveWall* wall = nullptr;

    PadWall() {
        liveHost->pad = true;
        liveHost->root = root;
        showTabletRoot(*window, root);
        settle();
        // A plain pointer to the wall that the live view hands out. It stays null when there is no
        // live view, so each test asserts it before use.
        wall = host->video ? host->video->padLiveWall() : nullptr;
    }
    ~PadWall() override {
        closeTabletRoot(*window, host->video.get(), saved);
    }
    // Moves the test clock on by one second so that layouts and animations finish. Frames, shown
    // positions and animation flags are checked after it, not straight after a press.
    void settle() { clock.advance(1s); }
    // The wall's area: the live view less the bar.
    double W() const { return host->video->view()->bounds().width(); }
    double H() const { return host->video->view()->bounds().height() - 44; }
    // Looks up by current position, so after an exchange the same number answers with another
    // tile. A position past 15 gives null.
    std::shared_ptr<MyPadVideoView> at(int position) const { return wall->getViewByIndex(position); }
    // The positions shown.
    uint32_t shown() const {
        // The bit comes from the tile's own splitIndex rather than its place in the list.
        // Positions 0 to 3 visible give 0xF.
        uint32_t mask = 0;
        for (const auto& tile : wall->tiles())
            if (!tile->isHidden()) mask |= 1u << tile->splitIndex;
        return mask;
    }
    // Device i logged in and live in the next free tile.
    std::shared_ptr<MyPadVideoView> live(int i) {
        auto item = makeDevice("Dev" + std::to_string(i));
        // The tile is fetched before the login, while it is still the next free one; afterwards
        // the same call would answer with another. The number i only names the device and doesn't
        // choose the position.
        auto tile = wall->getValidViewForLive();
        EXPECT_TRUE(wall->padLoginAction(item, 0));
        tile->setIViewStatus(pad_rules::kLive);
        return tile;
    }
    // A window point in the middle of a tile.
    kit::Point middle(const MyPadVideoView& tile) const {
        const kit::Rect f = tile.frame();
        // A tile's frame is relative to the live view, while touches are in window points, so the
        // live view's origin is added. A tile at 261, 239 sized 261 x 239 gives 391.5, 358.5 plus
        // that origin.
        const kit::Rect live = host->video->view()->frame();
        return {live.x() + f.x() + f.width() / 2, live.y() + f.y() + f.height() / 2};
    }
};

TEST_F(PadWall, SixteenDevicesFillTheTilesAndASeventeenthIsRefused) {
    ASSERT_NE(wall, nullptr);
    EXPECT_EQ(host->video->wall(), wall);
    // 4 x 4 over the right zone less the 44-point bar, laid out again after the turn.
    EXPECT_EQ(host->video->view()->frame(), root->getRightZoneRect());
    const double w = std::floor(W() / 4), h = std::floor(H() / 4);
    EXPECT_EQ(at(0)->frame(), (kit::Rect{0, 0, w, h}));
    EXPECT_EQ(at(15)->frame(), (kit::Rect{3 * w, 3 * h, w, h}));
    EXPECT_EQ(at(16), nullptr);
    EXPECT_EQ(wall->getDisplayMode(), 16);

    // No network: an alert, no tile taken.
    liveHost->network = 1;
    auto offline = makeDevice("Offline");
    // The refusal must come before anything is claimed: the tile stays free and the entry keeps
    // login number 0, so the loop below still starts at tile 0 with number 1.
    EXPECT_FALSE(wall->padLoginAction(offline, 0));
    EXPECT_EQ(at(0)->iViewStatus(), pad_rules::kFree);
    EXPECT_EQ(offline->loginCH, 0);
    EXPECT_TRUE(noted(*liveHost, "alert The network isn't available!"));
    liveHost->network = 0;

    for (int i = 0; i < 16; ++i) {
        ASSERT_TRUE(wall->checkValidChannelNo()) << i;
        auto item = makeDevice("Dev" + std::to_string(i));
        ASSERT_TRUE(wall->padLoginAction(item, i == 3 ? 7 : 0));
        // On a wall filled in order, the login number is the position plus one. getViewByIndex
        // takes the position and getPadValidView the login number, so both must reach the same
        // tile.
        EXPECT_EQ(item->loginCH, i + 1);
        EXPECT_EQ(at(i)->pCurItem(), item);
        EXPECT_EQ(at(i)->iViewStatus(), pad_rules::kLoggingIn);
        EXPECT_EQ(wall->getPadValidView(i + 1), at(i));
    }
    EXPECT_EQ(at(3)->pushCH(), 7);
    EXPECT_FALSE(wall->checkValidChannelNo());
    auto extra = makeDevice("Seventeenth");
    EXPECT_FALSE(wall->padLoginAction(extra, 0));
    EXPECT_EQ(extra->loginCH, 0);
    int starts = 0;
    for (const auto& step : liveHost->taken()) starts += step == "startPadLoginThread";
    // The offline device and the seventeenth add no start; only accepted logins do.
    EXPECT_EQ(starts, 16);

    // A failed tile is free again for the next device, with its login number back.
    at(5)->setIViewStatus(pad_rules::kLoginFailed);
    // Two things are freed separately: the status frees the tile at position 5, and this call
    // frees its login number, 5 + 1 = 6. The next login needs both.
    wall->reBackChannelNo(6);
    auto again = makeDevice("Again");
    ASSERT_TRUE(wall->padLoginAction(again, 0));
    EXPECT_EQ(again->loginCH, 6);
    EXPECT_EQ(at(5)->pCurItem(), again);
    settle();
    EXPECT_TRUE(noted(*liveHost, "deselect"));
}

TEST_F(PadWall, DisplayButtonsWalkThePagesAndPauseTheHiddenTiles) {
    ASSERT_NE(wall, nullptr);
    auto first = live(0);
    auto fifth = live(1);  // position 1, then moved below
    // The first press only leaves the 16-tile wall for page 0. The four presses in the loop then
    // go through pages 1, 2 and 3 and wrap round to 0.
    wall->handle4CutButtonClick();
    settle();
    EXPECT_EQ(shown(), 0xFu);
    EXPECT_EQ(first->iViewStatus(), pad_rules::kLive);
    EXPECT_EQ(at(0)->frame(), (kit::Rect{0, 0, std::floor(W() / 2), std::floor(H() / 2)}));
    const uint32_t pages[] = {0xF0, 0xF00, 0xF000, 0xF};
    for (uint32_t mask : pages) {
        wall->handle4CutButtonClick();
        settle();
        EXPECT_EQ(wall->getDisplayCHMask(), mask);
        EXPECT_EQ(shown(), mask);
        // The first device sits at position 0, which only mask 0xF shows. On the other pages its
        // session is kept with the hidden status, and it turns live again when its page returns.
        EXPECT_EQ(first->iViewStatus(), mask == 0xF ? pad_rules::kLive : pad_rules::kLiveHidden);
    }
    EXPECT_EQ(at(4)->frame(), at(0)->frame()) << "every page the same four cells";
    EXPECT_EQ(root->padAnimation() & liveview::padroot::kWallLayout, 0);

    wall->handle9CutButtonClick();
    settle();
    EXPECT_EQ(shown(), 0x1FFu);
    wall->handle16CutButtonClick();
    settle();
    EXPECT_EQ(shown(), 0xFFFFu);
    EXPECT_EQ(fifth->iViewStatus(), pad_rules::kLive);
}

TEST_F(PadWall, AFullSizeTilePicksThePageThatHoldsIt) {
    ASSERT_NE(wall, nullptr);
    std::shared_ptr<MyPadVideoView> tenth;
    for (int i = 0; i <= 10; ++i) tenth = live(i);
    // The loop keeps the last tile, so despite its name this is the eleventh one, at position 10.
    ASSERT_EQ(tenth->splitIndex, 10);
    ASSERT_TRUE(wall->switchToLevel1(tenth));
    settle();
    EXPECT_FALSE(wall->switchToLevel1(tenth)) << "already full size";
    EXPECT_EQ(wall->getCurrLevel(), 1);
    EXPECT_EQ(wall->getSingleView(), tenth);
    EXPECT_EQ(shown(), 1u << 10);
    EXPECT_EQ(tenth->frame(), (kit::Rect{0, 0, W(), H()}));
    EXPECT_EQ(at(0)->iViewStatus(), pad_rules::kLiveHidden);
    EXPECT_EQ(root->padAnimation() & liveview::padroot::kTileGrow, 0);

    wall->handle9CutButtonClick();
    settle();
    EXPECT_EQ(wall->getCurrLevel(), 0);
    EXPECT_EQ(wall->getSingleView(), nullptr);
    // Position 10 is in 7 to 15 but not in 0 to 8, so mode 9 opens on page 1. Position 0 isn't on
    // that page and stays hidden, although the wall is back at level 0.
    EXPECT_EQ(wall->getPageIndex(), 1);
    EXPECT_EQ(shown(), 0xFF80u);
    EXPECT_EQ(tenth->iViewStatus(), pad_rules::kLive);
    EXPECT_EQ(at(0)->iViewStatus(), pad_rules::kLiveHidden);

    ASSERT_TRUE(wall->switchToLevel1(tenth));
    settle();
    wall->handle4CutButtonClick();
    settle();
    EXPECT_EQ(wall->getDisplayMode(), 4);
    EXPECT_EQ(wall->getPageIndex(), 2);
    EXPECT_EQ(shown(), 0xF00u);
}

TEST_F(PadWall, ATileDroppingWhileFullSizeReturnsToTheWall) {
    ASSERT_NE(wall, nullptr);
    live(0);
    auto tile = live(1);
    ASSERT_TRUE(wall->switchToLevel1(tile));
    settle();
    settle();  // the bar then slides the address book away
    // Its session ends: the wall comes back with every tile.
    tile->setIViewStatus(pad_rules::kLoginFailed);
    // The status was set by hand, so the wall is told of it here. It then gives up the full-size
    // tile, which is no longer live, and returns to the page of sixteen.
    wall->updateUIForLoginStatusChanged();
    settle();
    EXPECT_EQ(wall->getCurrLevel(), 0);
    EXPECT_EQ(wall->getSingleView(), nullptr);
    EXPECT_EQ(shown(), 0xFFFFu);
    EXPECT_EQ(at(0)->iViewStatus(), pad_rules::kLive);
    EXPECT_TRUE(wall->padLogoutButtonEnable()) << "tile 0 is still live";

    // switchToCutView at level 0 leaves the wall as it is.
    wall->switchToCutView();
    EXPECT_EQ(wall->getCurrLevel(), 0);
}

TEST_F(PadWall, DraggingTileTwoOntoFiveExchangesThem) {
    ASSERT_NE(wall, nullptr);
    auto two = at(2), five = at(5);
    kit::SyntheticTouches fingers(*window, &clock);
    // Both points are taken before the drag, since the tiles change frames during it.
    const kit::Point from = middle(*two), to = middle(*five);
    fingers.down(0, from);
    fingers.move(0, {from.x + 5, from.y + 5});
    fingers.move(0, to);
    fingers.up(0);
    settle();
    EXPECT_EQ(at(2), five);
    EXPECT_EQ(at(5), two);
    EXPECT_EQ(two->splitIndex, 5);
    EXPECT_EQ(five->splitIndex, 2);
    // Position 5 is column 5 % 4 = 1 and row 5 / 4 = 1, so its origin equals one cell size in each
    // direction.
    EXPECT_EQ(two->frame(), (kit::Rect{std::floor(W() / 4), std::floor(H() / 4), std::floor(W() / 4), std::floor(H() / 4)}));
}

TEST_F(PadWall, TheAudioChoiceNeedsALiveTile) {
    ASSERT_NE(wall, nullptr);
    EXPECT_FALSE(wall->switchAudioMode()) << "no tile is live";
    EXPECT_FALSE(wall->getAudioSelectMode());
    auto tile = live(0);
    tile->isAudioEnable = true;
    // The answer is the mode after the call: the first call turns the choice on, the second turns
    // it off.
    EXPECT_TRUE(wall->switchAudioMode());
    EXPECT_FALSE(wall->switchAudioMode());
    // Moving the audio to another tile closes the first one's output.
    auto other = live(1);
    auto output = std::make_shared<NullAudioOutput>();
    host->video->setAudioOutput(output);
    wall->setAudioView(tile);
    // Opened after the first tile took the audio, so the closed state checked below comes from the
    // move to the other tile.
    output->open(320, false);
    wall->setAudioView(other);
    EXPECT_FALSE(output->isOpen());
    EXPECT_EQ(wall->getAudioView(), other);
}

TEST_F(PadWall, StreamThreadsReadTheWallWhileItChanges) {
    ASSERT_NE(wall, nullptr);
    auto tile = live(0);
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    // A stream thread finds tiles by login number and asks for the level and the full-size tile.
    std::thread stream([&] {
        while (!stop) {
            int count = 0;
            for (const auto& t : wall->tiles()) count += t != nullptr;
            // EXPECT and not ASSERT inside the thread: a failed ASSERT would return from the
            // lambda, the read count would stop, and the wait for 100 reads could spin for ever.
            EXPECT_EQ(count, 16);
            if (auto found = wall->getPadValidView(1)) {
                // The tile is found by login number, so it must stay the same one while the main
                // thread moves it between positions.
                EXPECT_EQ(found, tile);
            }
            // Kept in a local so that the test and the comparison see one answer; the main thread
            // may leave full size between two calls.
            auto single = wall->getSingleView();
            if (single) {
                EXPECT_EQ(single, tile);
            }
            (void)wall->getCurrLevel();
            (void)wall->getRatioStatus();
            ++reads;
        }
    });
    for (int round = 0; round < 40; ++round) {
        // The pairs vary with the round: round 1 exchanges 1 and 7, round 3 exchanges 3 and 5, and
        // rounds 0 and 8 name the same position twice.
        wall->exChangeViewPos(round % 16, (round * 7) % 16);
        wall->switchToLevel1(tile);
        wall->setRatioStatus(round % 2);
        wall->switchToCutView();
    }
    while (reads < 100) std::this_thread::yield();
    // Set only after enough reads, so the thread has really run. The join must come before the
    // locals it captured by reference go out of scope.
    stop = true;
    stream.join();
}

}  // namespace
