// End to end, headless, on a 1366 x 1024 tablet: the program's home screen in the tablet's root
// container, a simulated camera tapped into the first tile and shown alone. The relay's status
// report reaches that tile's allowance and the open information panel through the program's
// own answers (the wall's tiles, the panel shown), and the tile's pictures count it down; the
// system log opens as a panel over the live view and closes with its button.
#include <gtest/gtest.h>

#include <thread>

#include "BuildPaths.h"
#include "app/NATTReports.h"
#include "compat/Log.h"
#include "kit/AlertController.h"
#include "kit/TableView.h"
#include "live/controls/InformationPanelView.h"
#include "live/view/MyPadVideoView.h"
#include "live/view/PadLiveWall.h"
#include "live/view/PadRootRules.h"
#include "live/view/PadSessionRules.h"
#include "tests/decode/DecodeTestSupport.h"
#include "tests/support/DevSim.h"
#include "tests/ui/home/home_live_support.h"
#include "tests/ui/home/tablet_root_support.h"
#include "tests/ui/home/pad_cameras_support.h"
#include "ui/analytics/SystemlogViewController.h"

using homelive::Program;
using homelive::pumpUntil;

namespace {

TEST(PadPanelsLive, TheRelayReportReachesTheTileShownAloneAndItsInformationPanel) {
    testsupport::DevSim sim(padcameras::scenario(), padcameras::files());
    ASSERT_TRUE(sim.ok()) << sim.error();
    apptest::TempDir dir;
    const std::string uuid = "5D3C0A10-0000-4000-8000-0000000CA001";
    homelive::writeAddressBook(dir, {{uuid, "Camera 1", sim.port("cam1")}}, false);

    hometest::TabletScreen tablet;
    kit::ScreenFacts facts = kit::tabletScreen();
    facts.portraitSize = {1024, 1366};
    kit::Screen::main().configure(facts);
    compat::LogCapture log;
    Program program(dir);
    hometest::TabletRoot shell(*program.home, program.navigation, *program.window, *program.delegate);
    auto live = shell.root->videoViewCtrl();
    ASSERT_TRUE(live);
    PadLiveWall* wall = live->padLiveWall();
    ASSERT_TRUE(wall);
    NATTScreens& screens = *program.home;
    EXPECT_TRUE(screens.tabletTiles().empty()) << "no tile connected: the logout button stays disabled";

    program.tapRow(0);
    auto tile = wall->getViewByIndex(0);
    ASSERT_TRUE(pumpUntil([&] { return tile->iViewStatus() == liveview::pad::kLive; }, 15)) << sim.log();
    auto item = tile->pCurItem();
    ASSERT_TRUE(item);
    ASSERT_TRUE(wall->switchToLevel1(tile));
    pumpUntil([] { return false; }, 1);

    const std::vector<NATTScreens::Holder> holders = screens.tabletTiles();
    ASSERT_EQ(holders.size(), 16u);
    EXPECT_EQ(holders[0].item, item);
    EXPECT_EQ(holders[0].quota, static_cast<NATTQuotaState*>(tile.get()));
    EXPECT_TRUE(holders[0].current);
    EXPECT_FALSE(holders[1].item);
    EXPECT_FALSE(holders[1].current);

    // The system log opens as the root's panel over the live view and closes with its button.
    live->openSystemLog();
    EXPECT_TRUE(live->bOpenSystemLog());
    EXPECT_EQ(shell.root->padDisplayStatus(), liveview::padroot::kPanelSystemLog);
    auto syslog = std::dynamic_pointer_cast<analytics::SystemlogViewController>(
        shell.root->panelSlot(liveview::padroot::kPanelSystemLog));
    ASSERT_TRUE(syslog);
    ASSERT_TRUE(pumpUntil([&] { return !syslog->bNetworkAction; }, 10));
    if (kit::AlertController* alert = program.home->presentedAlert()) alert->dismiss(false);
    syslog->closeAction(nullptr);
    EXPECT_TRUE(pumpUntil([&] { return shell.root->padDisplayStatus() == 0; }, 5));
    EXPECT_FALSE(live->anySubScreenOpen());

    // The camera as if reached over the relay: the panel shows the tile's remaining time.
    item->connectMethod = 3;
    item->nattUsingMethod = 1;
    EXPECT_FALSE(screens.tabletInfoPanelShown());
    live->toggleInfoPanel(false);
    ASSERT_TRUE(pumpUntil([&] { return live->bInfoPanelShow(); }, 5));
    EXPECT_TRUE(screens.tabletInfoPanelShown());
    ASSERT_TRUE(live->infoPanel);
    EXPECT_EQ(live->infoPanel->rowValue(1), "--") << "no relay time reported yet";
    std::thread relay([&] { NATT_StatusCallback(nullptr, "someone", uuid.c_str(), 3599, 1000, 0, 0); });
    relay.join();
    EXPECT_TRUE(pumpUntil([&] { return live->infoPanel && live->infoPanel->rowValue(1) == "59:59"; }, 5))
        << live->infoPanel->rowValue(1);
    EXPECT_EQ(tile->currentRemainingTime.load(), 3599u);
    // The tile's pictures count the time down, and the row follows.
    EXPECT_TRUE(pumpUntil(
        [&] {
            const std::string row = live->infoPanel ? live->infoPanel->rowValue(1) : "";
            return row.size() == 5 && row < "59:59" && row >= "59:50";
        },
        8))
        << live->infoPanel->rowValue(1);

    item->connectMethod = 0;
    wall->closeAllConnect();
    EXPECT_TRUE(pumpUntil(
        [&] { return item->loginState == 0 && program.home->session().runningWorkers() == 0; }, 10));
}

}  // namespace
