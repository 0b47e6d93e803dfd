// End to end, headless, on a 1366 x 1024 tablet against sixteen simulated D1 cameras: the
// program's home screen in the tablet's root container, each camera tapped in its list logs
// into the next tile of the live view's wall and draws there. The wall of sixteen and of nine
// tiles and a tile shown full size with its bar match reviewed pictures; a seventeenth device
// finds no tile; a tile dragged onto another exchanges places with it; a camera that goes away
// while its tile is shown full size leaves the tile waiting for a new login, and the tile,
// logged out, drops back to the wall.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "BuildPaths.h"
#include "compat/Log.h"
#include "kit/Animation.h"
#include "kit/Render.h"
#include "kit/SyntheticTouches.h"
#include "kit/TableView.h"
#include "live/view/LivePanelViewForPad.h"
#include "live/view/MyPadVideoView.h"
#include "live/view/PadBarRules.h"
#include "live/view/PadLiveWall.h"
#include "live/view/PadSessionRules.h"
#include "tests/decode/DecodeTestSupport.h"
#include "tests/support/DevSim.h"
#include "tests/support/ReviewedPicture.h"
#include "tests/ui/home/home_live_support.h"
#include "tests/ui/home/tablet_root_support.h"
#include "tests/ui/home/pad_cameras_support.h"

using homelive::Program;
using homelive::pumpUntil;

namespace {

constexpr int kCameras = 16;
// Sixteen D1 streams at a picture a second each stay light under the sanitizers; every picture
// is a key picture, so a tile draws from the first one it gets.
constexpr int kFps = 1;

// Camera n's clip: colour bars tinted by n, with its name across the middle. The same picture
// throughout, so a drawing does not depend on which picture was last decoded.
std::string cameraClip(int n) {
    return decode_test::makeFile(
        "wall-camera.h264",
        "-f lavfi -i smptebars=size=704x576:rate=" + std::to_string(kFps) + " -vf \"hue=h=" +
            std::to_string(n * 360 / kCameras) + ",drawtext=text='Camera " + std::to_string(n) +
            "':fontsize=96:fontcolor=white:box=1:boxcolor=black@0.7:boxborderw=16:x=(w-text_w)/2:y=(h-text_h)/2\""
            " -t 2 -c:v libx264 -preset ultrafast -profile:v baseline -g 1 -bf 0 -qp 12 -pix_fmt yuv420p"
            " -bsf:v 'filter_units=remove_types=6|9' -f h264");
}

// The sixteen cameras of devsim at our frame rate, with their clips beside the scenario.
struct Cameras {
    static std::string scenario() {
        std::string text = homelive::readText(std::string(VM_DEVSIM_SCENARIOS "/cameras-16.json"));
        const std::string rate = "\"fps\": 25";
        text.replace(text.find(rate), rate.size(), "\"fps\": " + std::to_string(kFps));
        return text;
    }
    static std::map<std::string, std::string> files() {
        std::map<std::string, std::string> out;
        for (int n = 1; n <= kCameras; ++n) {
            const std::vector<uint8_t> bytes = decode_test::readFile(cameraClip(n));
            out["cam" + std::to_string(n) + ".h264"] = std::string(bytes.begin(), bytes.end());
        }
        return out;
    }
};

// Cameras 1..count; a 17th entry is the sixteenth camera again under another name.
std::vector<homelive::BookEntry> addressBook(const testsupport::DevSim& sim, int count) {
    std::vector<homelive::BookEntry> book;
    for (int n = 1; n <= count; ++n) {
        char uuid[64];
        std::snprintf(uuid, sizeof uuid, "5D3C0A10-0000-4000-8000-000000CA16%02d", n);
        book.push_back({uuid, "Camera " + std::to_string(n), sim.port("cam" + std::to_string(std::min(n, kCameras)))});
    }
    return book;
}

std::filesystem::path fixture(const char* name) {
    return std::filesystem::path(VM_SOURCE_DIR) / "tests/ui/home/fixtures/pad" / name;
}

// The program on a landscape tablet over an address book, its root container the window's.
class TabletProgram {
public:
    TabletProgram(const testsupport::DevSim& sim, int cameras) {
        homelive::writeAddressBook(dir, addressBook(sim, cameras), false);
        kit::ScreenFacts facts = kit::tabletScreen();
        facts.portraitSize = {1024, 1366};
        kit::Screen::main().configure(facts);
        program = std::make_unique<Program>(dir);
        shell = std::make_unique<hometest::TabletRoot>(*program->home, program->navigation, *program->window,
                                                       *program->delegate);
        // As the program shows its container: turned to landscape before the first frame.
        const bool animating = kit::animationsEnabled();
        kit::setAnimationsEnabled(false);
        program->window->updateOrientationIfNeeded();
        kit::setAnimationsEnabled(animating);
        kit::RunLoop::main().runUntilIdle();
        live = shell->root->videoViewCtrl();
        wall = live ? live->padLiveWall() : nullptr;
    }
    ~TabletProgram() {
        if (wall) {
            padcameras::closeWall(*wall, *program, 20);
        }
        shell.reset();
        program.reset();
    }

    // A finger on row `index` of the list, scrolled into sight first.
    void tapRow(int index) {
        kit::TableView& table = *program->home->table;
        table.scrollToRow({0, index}, kit::TableView::ScrollPosition::Middle, false);
        program->tapRow(index);
    }

    bool drawn(int position) const {
        auto tile = wall->getViewByIndex(position);
        return tile && tile->iViewStatus() == liveview::pad::kLive && tile->padDrawsQueued.load() > 0 &&
               !tile->contents().isNull();
    }
    // Waits until the tiles at `positions` have each drawn a picture after this call (at the
    // size they have now), and those drawings ran.
    [[nodiscard]] bool drawAgain(const std::vector<int>& positions) const {
        std::vector<uint64_t> before;
        for (int position : positions) before.push_back(wall->getViewByIndex(position)->padDrawsQueued.load());
        const bool drawnAgain = pumpUntil(
            [&] {
                for (size_t k = 0; k < positions.size(); ++k)
                    if (wall->getViewByIndex(positions[k])->padDrawsQueued.load() <= before[k]) return false;
                return settled();
            },
            30);
        kit::RunLoop::main().runUntilIdle();
        return drawnAgain;
    }
    // Nothing of the container or the wall is moving and no tile is waiting for its picture.
    bool settled() const {
        if (shell->root->padAnimation() != 0) return false;
        for (const auto& tile : wall->tiles())
            if (tile && !tile->isHidden() && tile->bShowLoading) return false;
        return true;
    }
    // Taps a bar button and waits until the wall is laid out again.
    [[nodiscard]] bool tapBar(int tag) {
        kit::Button* button = live->padBottomBar() ? live->padBottomBar()->button(tag) : nullptr;
        return button && program->tapOn(*button) && pumpUntil([&] { return settled(); }, 10);
    }
    // Where the tile at a position is, in the window.
    kit::Rect frameOf(int position) const {
        auto tile = wall->getViewByIndex(position);
        return tile->convertRectTo(tile->bounds(), nullptr);
    }
    std::string lines() const {
        std::string out;
        for (const std::string& line : log.lines()) out += line + "\n";
        return out;
    }

    compat::LogCapture log;
    apptest::TempDir dir;
    hometest::TabletScreen screen;
    std::unique_ptr<Program> program;
    std::unique_ptr<hometest::TabletRoot> shell;
    std::shared_ptr<VideoViewController> live;
    PadLiveWall* wall = nullptr;
};

void expectLooksAsReviewed(kit::View& view, const char* name) {
    const auto check = testsupport::checkReviewedPicture(kit::renderToImage(view, 1), fixture(name));
    EXPECT_TRUE(check.mismatch.empty()) << check.mismatch;
}

TEST(PadWallDevices, SixteenCamerasDrawOnTheWallInEveryLayout) {
    testsupport::DevSim sim(Cameras::scenario(), Cameras::files());
    ASSERT_TRUE(sim.ok()) << sim.error();
    TabletProgram tablet(sim, kCameras + 1);
    ASSERT_TRUE(tablet.wall) << "the wall is built when the root container shows the live view";
    ASSERT_EQ(tablet.program->home->table->numberOfRows(0), kCameras + 1);
    kit::View& wallView = *tablet.live->view();

    for (int row = 0; row < kCameras; ++row) tablet.tapRow(row);
    const bool all = pumpUntil(
        [&] {
            for (int position = 0; position < kCameras; ++position)
                if (!tablet.drawn(position)) return false;
            return tablet.settled();
        },
        120);
    for (int position = 0; position < kCameras; ++position) {
        auto tile = tablet.wall->getViewByIndex(position);
        ASSERT_TRUE(tablet.drawn(position)) << "tile " << position << " status " << tile->iViewStatus() << " draws "
                                            << tile->padDrawsQueued.load() << "\n" << sim.log() << tablet.lines();
        auto item = tile->pCurItem();
        ASSERT_TRUE(item);
        EXPECT_EQ(item->name(), "Camera " + std::to_string(position + 1));
        EXPECT_EQ(item->loginCH, position + 1);
    }
    ASSERT_TRUE(all);
    EXPECT_FALSE(tablet.wall->checkValidChannelNo()) << "sixteen devices take every login number";
    // A seventeenth device tapped in the list finds no tile: it stays logged out, the wall as it is.
    tablet.tapRow(kCameras);
    kit::RunLoop::main().runUntilIdle();
    const auto& entries = tablet.program->home->list();
    const auto seventeenth = std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e->name() == "Camera 17"; });
    ASSERT_NE(seventeenth, entries.end());
    EXPECT_EQ((*seventeenth)->loginState, 0);
    for (int position = 0; position < kCameras; ++position)
        EXPECT_EQ(tablet.wall->getViewByIndex(position)->pCurItem()->name(), "Camera " + std::to_string(position + 1));
    ASSERT_TRUE(tablet.drawAgain({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    expectLooksAsReviewed(wallView, "wall_16.png");

    // Nine tiles: positions 0-8 on the first page; back to sixteen.
    ASSERT_TRUE(tablet.tapBar(liveview::kPadCut9));
    EXPECT_EQ(tablet.wall->getDisplayMode(), 9);
    EXPECT_EQ(tablet.wall->getDisplayCHMask(), 0x1FFu);
    ASSERT_TRUE(tablet.drawAgain({0, 1, 2, 3, 4, 5, 6, 7, 8}));
    expectLooksAsReviewed(wallView, "wall_9.png");
    ASSERT_TRUE(tablet.tapBar(liveview::kPadCut16));
    EXPECT_EQ(tablet.wall->getDisplayMode(), 16);

    // Tile 2 dragged onto tile 5: they exchange places, and both go on drawing there.
    {
        auto second = tablet.wall->getViewByIndex(1), fifth = tablet.wall->getViewByIndex(4);
        const kit::Rect cellOfSecond = second->frame(), cellOfFifth = fifth->frame();
        // Down on tile 2, across the corner it shares with tile 5 (through no other tile), lifted
        // on tile 5 off its centre (a release where the tile rests is a tap).
        const kit::Rect from = tablet.frameOf(1), to = tablet.frameOf(4);
        kit::SyntheticTouches finger(*tablet.program->window);
        finger.down(0, from.center());
        for (const kit::Point p : {kit::Point{from.minX() + 20, from.center().y}, kit::Point{from.minX() + 4, from.maxY() - 4},
                                   kit::Point{to.maxX() - 4, to.minY() + 4}, to.center() + kit::Point{9, 7}}) {
            finger.wait(0.05);
            finger.move(0, p);
            kit::RunLoop::main().runUntilIdle();
        }
        finger.up(0);
        ASSERT_TRUE(pumpUntil([&] { return tablet.settled() && !second->isCurrViewSelected; }, 10));
        EXPECT_EQ(tablet.wall->getViewByIndex(1), fifth);
        EXPECT_EQ(tablet.wall->getViewByIndex(4), second);
        EXPECT_EQ(second->splitIndex, 4);
        EXPECT_EQ(fifth->splitIndex, 1);
        EXPECT_EQ(second->frame(), cellOfFifth);
        EXPECT_EQ(fifth->frame(), cellOfSecond);
        EXPECT_TRUE(tablet.drawAgain({1, 4}));
    }

    // The first tile full size, with the bar's tool row under it.
    auto first = tablet.wall->getViewByIndex(0);
    ASSERT_TRUE(tablet.program->tapOn(*first));
    ASSERT_TRUE(pumpUntil([&] { return tablet.wall->getCurrLevel() == 1 && tablet.settled(); }, 10));
    EXPECT_EQ(tablet.wall->getSingleView(), first);
    ASSERT_TRUE(tablet.drawAgain({0})) << "the full-size tile draws again at its new size";
    expectLooksAsReviewed(wallView, "tile_full.png");
}

// A camera gone while its tile is full size: the tile stays, marked for a new login (a drop
// is not a logout); a tap tries that login against the camera that is gone, and the tile waits
// again. Logged out from the bar, the tile drops and the wall comes back with the address book.
TEST(PadWallDevices, ACameraGoneWhileShownFullSizeWaitsThenDropsBackToTheWall) {
    auto sim = std::make_unique<testsupport::DevSim>(Cameras::scenario(), Cameras::files());
    ASSERT_TRUE(sim->ok()) << sim->error();
    TabletProgram tablet(*sim, 2);
    ASSERT_TRUE(tablet.wall);
    tablet.tapRow(0);
    tablet.tapRow(1);
    ASSERT_TRUE(pumpUntil([&] { return tablet.drawn(0) && tablet.drawn(1) && tablet.settled(); }, 60))
        << sim->log() << tablet.lines();
    auto first = tablet.wall->getViewByIndex(0);
    auto item = first->pCurItem();
    ASSERT_TRUE(tablet.program->tapOn(*first));
    ASSERT_TRUE(pumpUntil([&] { return tablet.wall->getCurrLevel() == 1 && tablet.settled(); }, 10));
    auto bar = tablet.live->padBottomBar();
    EXPECT_EQ(bar->switchBtnStatus(), 2) << "the address book gave way to the full-size tile";

    sim.reset();
    auto waiting = [&] {
        return first->iViewStatus() == liveview::pad::kLost && !first->bShowLoading &&
               first->iconStatus == liveview::pad::kIconReload;
    };
    ASSERT_TRUE(pumpUntil(waiting, 30)) << "tile status " << first->iViewStatus() << "\n" << tablet.lines();
    EXPECT_EQ(tablet.wall->getCurrLevel(), 1);
    EXPECT_EQ(tablet.wall->getSingleView(), first);

    ASSERT_TRUE(tablet.program->tapOn(*first));
    EXPECT_EQ(first->iViewStatus(), liveview::pad::kReloginPending) << "a tap on the mark logs in again";
    ASSERT_TRUE(pumpUntil(waiting, 30)) << "tile status " << first->iViewStatus() << "\n" << tablet.lines();
    EXPECT_EQ(tablet.wall->getCurrLevel(), 1);

    ASSERT_TRUE(tablet.tapBar(liveview::kPadLogout));
    ASSERT_TRUE(pumpUntil([&] { return tablet.wall->getCurrLevel() == 0 && tablet.settled(); }, 10));
    EXPECT_EQ(first->iViewStatus(), liveview::pad::kFree);
    EXPECT_EQ(item->loginState, 0);
    EXPECT_EQ(bar->switchBtnStatus(), 0) << "the address book is back";
    EXPECT_FALSE(first->isHidden());
    auto second = tablet.wall->getViewByIndex(1);
    EXPECT_FALSE(second->isHidden());
    EXPECT_EQ(second->iViewStatus(), liveview::pad::kLost) << "the other camera, gone as well, waits in its tile";
    EXPECT_EQ(tablet.wall->getValidChannelNo(), 1) << "the dropped tile's login number is free again";
}

}  // namespace
