// End to end, headless, on a tablet: the tunnel's reports as the tunnel library delivers them
// reach the wall's tile of their device through the program's home screen. A relay status
// report sets the tile's remaining relay time; once the relay time is used up, a dropped line
// closes that tile alone ("Time is up!"), while the other tile streams on. (The simulated
// cameras stand for devices reached by the relay.)
#include <gtest/gtest.h>

#include "BuildPaths.h"
#include "app/NATTReports.h"
#include "compat/Log.h"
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

namespace pad = liveview::pad;

TEST(PadTunnelLive, ReportsReachTheTileOfTheirDevice) {
    testsupport::DevSim sim(padcameras::scenario(), padcameras::files());
    ASSERT_TRUE(sim.ok()) << sim.error();
    apptest::TempDir dir;
    homelive::writeAddressBook(dir,
                               {{"5D3C0A10-0000-4000-8000-0000000CA001", "Camera 1", sim.port("cam1")},
                                {"5D3C0A10-0000-4000-8000-0000000CA002", "Camera 2", sim.port("cam2")}},
                               false);

    hometest::TabletScreen tablet;
    compat::LogCapture log;
    Program program(dir);
    hometest::TabletRoot shell(*program.home, program.navigation, *program.window, *program.delegate);
    auto live = shell.root->videoViewCtrl();
    ASSERT_TRUE(live);
    PadLiveWall* wall = live->padLiveWall();
    ASSERT_TRUE(wall);
    for (int row = 0; row < 2; ++row) {
        program.tapRow(row);
        ASSERT_TRUE(pumpUntil([&] { return wall->getViewByIndex(row)->iViewStatus() == pad::kLive; }, 15))
            << "tile " << row << "\n" << sim.log();
    }
    auto tile = wall->getViewByIndex(1);
    auto camera2 = tile->pCurItem();
    ASSERT_TRUE(camera2);
    camera2->connectMethod = 3;
    camera2->nattUsingMethod = 1;

    NATT_StatusCallback(nullptr, "owner", camera2->uuid().c_str(), 3599, 1000, 0, 0);
    EXPECT_EQ(tile->currentRemainingTime, 3599u);
    EXPECT_EQ(tile->displayRemainingTime, 3599u);
    EXPECT_EQ(wall->getViewByIndex(0)->currentRemainingTime, 0u) << "the other tile's device reported nothing";
    // With time left a dropped line leaves the tile to its relogin.
    NATT_LineDropCallback(nullptr, camera2->uuid().c_str());
    pumpUntil([] { return false; }, 1);
    EXPECT_EQ(tile->iViewStatus(), pad::kLive);

    NATT_StatusCallback(nullptr, "owner", camera2->uuid().c_str(), 0, 0, 0, 1);  // time used up
    EXPECT_EQ(tile->nattRetCode, 1);
    NATT_LineDropCallback(nullptr, camera2->uuid().c_str());
    EXPECT_TRUE(pumpUntil([&] { return tile->iViewStatus() != pad::kLive; }, 10)) << tile->iViewStatus();
    EXPECT_TRUE(log.contains("dropConnect"));
    EXPECT_EQ(wall->getViewByIndex(0)->iViewStatus(), pad::kLive) << "camera 1 streams on";

    EXPECT_TRUE(padcameras::closeWall(*wall, program, 10));
}

}  // namespace
