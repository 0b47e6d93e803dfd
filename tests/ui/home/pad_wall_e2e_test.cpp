// End to end, headless, on a 1366 x 1024 tablet: the program's home screen in the tablet's root
// container over an address book of four simulated cameras. Taps on their rows in the left zone
// log each one into the next tile of the live view's wall, where its pictures are drawn.
#include <gtest/gtest.h>

#include "BuildPaths.h"
#include "compat/Log.h"
#include "kit/TableView.h"
#include "live/view/MyPadVideoView.h"
#include "live/view/PadLiveWall.h"
#include "live/view/PadSessionRules.h"
#include "tests/decode/DecodeTestSupport.h"
#include "tests/support/DevSim.h"
#include "tests/ui/home/home_live_support.h"
#include "tests/ui/home/tablet_root_support.h"
#include "tests/ui/home/pad_cameras_support.h"

using homelive::Program;
using homelive::pumpUntil;

namespace {

using padcameras::kCameras;

TEST(PadWallLive, DevicesTappedInTheListDrawInTiles) {
    testsupport::DevSim sim(padcameras::scenario(), padcameras::files());
    ASSERT_TRUE(sim.ok()) << sim.error();
    apptest::TempDir dir;
    std::vector<homelive::BookEntry> book;
    for (int n = 1; n <= kCameras; ++n)
        book.push_back({"5D3C0A10-0000-4000-8000-0000000CA00" + std::to_string(n), "Camera " + std::to_string(n),
                        sim.port("cam" + std::to_string(n))});
    homelive::writeAddressBook(dir, book, false);

    hometest::TabletScreen tablet({1024, 1366});
    compat::LogCapture log;
    Program program(dir);
    hometest::TabletRoot shell(*program.home, program.navigation, *program.window, *program.delegate);
    auto live = shell.root->videoViewCtrl();
    ASSERT_TRUE(live);
    PadLiveWall* wall = live->padLiveWall();
    ASSERT_TRUE(wall) << "the wall is built when the root container shows the live view";
    ASSERT_EQ(program.home->table->numberOfRows(0), kCameras);

    auto drawn = [&](int position) {
        auto tile = wall->getViewByIndex(position);
        return tile && tile->iViewStatus() == liveview::pad::kLive && tile->padDrawsQueued.load() > 0 && !tile->contents().isNull();
    };
    for (int row = 0; row < 2; ++row) {
        program.tapRow(row);
        std::string lines;
        const bool shown = pumpUntil([&] { return drawn(row); }, 15);
        for (const std::string& line : log.lines()) lines += line + "\n";
        auto t = wall->getViewByIndex(row);
        ASSERT_TRUE(shown) << "tile " << row << " status " << t->iViewStatus()
                           << " contents " << !t->contents().isNull() << " draws " << t->padDrawsQueued.load() << "\n"
                           << sim.log() << lines;
        auto item = wall->getViewByIndex(row)->pCurItem();
        ASSERT_TRUE(item);
        EXPECT_EQ(item->name(), "Camera " + std::to_string(row + 1));
        EXPECT_EQ(item->loginCH, row + 1);
    }
    EXPECT_TRUE(drawn(0)) << "the first tile keeps drawing";
    // A device already shown is not logged in twice.
    program.tapRow(0);
    homelive::pumpUntil([] { return false; }, 1);
    EXPECT_EQ(wall->getViewByIndex(2)->iViewStatus(), liveview::pad::kFree);

    EXPECT_TRUE(padcameras::closeWall(*wall, program, 10));
}

// The cloud account is unlinked while one of its devices plays in a tile: the entry is marked
// deleted and its tile logs out, so the wall keeps no device the address book has let go.
TEST(PadWallLive, AnUnlinkedAccountsDeviceLeavesItsTile) {
    testsupport::DevSim sim(padcameras::scenario(), padcameras::files());
    ASSERT_TRUE(sim.ok()) << sim.error();
    apptest::TempDir dir;
    homelive::writeAddressBook(dir, {{"5D3C0A10-0000-4000-8000-0000000CA001", "Camera 1", sim.port("cam1")}}, false);
    hometest::TabletScreen tablet({1024, 1366});
    compat::LogCapture log;
    Program program(dir);
    hometest::TabletRoot shell(*program.home, program.navigation, *program.window, *program.delegate);
    PadLiveWall* wall = shell.root->videoViewCtrl()->padLiveWall();
    ASSERT_TRUE(wall);
    auto entry = program.home->list().front();
    // The account's own device, as a synchronisation would have added it.
    entry->deviceKind = 1;
    program.tapRow(0);
    // Its login has ended on the main thread (a login ending after the mark logs out by itself);
    // the camera streams on for minutes, so only the unlink can end the tile's session.
    auto loginEnded = [&] {
        for (const std::string& line : log.lines())
            if (line.find("finishLoginThread OK: name=Camera 1") != std::string::npos) return true;
        return false;
    };
    ASSERT_TRUE(pumpUntil(
        [&] {
            return wall->getViewByIndex(0)->iViewStatus() == liveview::pad::kLive && loginEnded() &&
                   program.home->session().runningWorkers() == 0;
        },
        15))
        << sim.log();

    program.home->RemoveCloudDevice();
    EXPECT_EQ(entry->deleteFlag, 1);
    EXPECT_EQ(program.home->list().size(), 1u) << "a logged-in entry is only marked";
    EXPECT_TRUE(pumpUntil(
        [&] {
            return wall->getViewByIndex(0)->iViewStatus() == liveview::pad::kFree && entry->loginState == 0 &&
                   program.home->session().runningWorkers() == 0;
        },
        10))
        << "tile status " << wall->getViewByIndex(0)->iViewStatus() << ", login state " << int(entry->loginState);
}

}  // namespace
