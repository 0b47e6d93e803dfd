// End to end on a phone: the program's home screen logs in to a simulated camera with scenario
// support; the live view's menu offers "Scenario", which opens the rule list over the live view
// through the home screen's host, and the list reads the camera's rules. Back returns to the live
// view and its stream.
#include <gtest/gtest.h>

#include "app/DeviceLogin.h"
#include "decode/view/VideoView.h"
#include "kit/NavigationController.h"
#include "live/controls/DropMenuRules.h"
#include "live/controls/DropMenuView.h"
#include "live/view/ReloginObj.h"
#include "tests/support/DevSim.h"
#include "tests/ui/home/home_live_support.h"
#include "ui/analytics/ScenarioViewController.h"

using homelive::Program;
using homelive::pumpUntil;

namespace {

TEST(ScenarioOpener, TheLiveMenusScenarioOpensTheRuleList) {
    apptest::TempDir dir;
    const std::string clip = dir / "clip.h264";
    ASSERT_TRUE(homelive::makeClip(clip, "testsrc", 320, 240, 2));
    testsupport::DevSim sim(homelive::singleStreamScenario("scenario-rules.json", clip, 320, 240));
    ASSERT_TRUE(sim.ok()) << sim.error();
    homelive::writeAddressBook(dir, {{"6A1F0C00-0000-4000-8000-00000000A173", "Porch", sim.port()}}, false);
    Program program(dir);
    VideoViewController* live =
        program.openLive([](VideoViewController& v) { return v.myView && v.myView->bGetFirstImage; });
    ASSERT_NE(live, nullptr) << sim.log();
    auto entry = program.home->list().front();
    EXPECT_EQ(entry->supportScenario, 1) << "the login's capability bit 15";

    live->toggleDropView();
    ASSERT_TRUE(pumpUntil(
        [&] {
            auto& button = live->dropView->button(livecontrols::kDropScenario);
            return button.isEnabled() && !button.isHidden();
        },
        10))
        << sim.log();
    // A tap while the menu still slides in is ignored, as on the device.
    analytics::ScenarioViewController* screen = nullptr;
    ASSERT_TRUE(pumpUntil(
        [&] {
            screen = dynamic_cast<analytics::ScenarioViewController*>(program.navigation->topViewController());
            if (!screen && live->dropView) live->dropView->ButtonClicked(livecontrols::kDropScenario);
            return screen && !screen->bNetworkAction && !screen->bBackCGIThreadRun && screen->isIdle();
        },
        20))
        << sim.log();
    EXPECT_TRUE(live->bOpenScenario());
    EXPECT_EQ(screen->iViewType, 0);
    EXPECT_EQ(screen->curItem, entry);
    EXPECT_EQ(screen->table()->numberOfRows(0), 5);
    bool listed = false;
    for (const std::string& r : sim.captured())
        listed = listed || r.find("command=list_setting_item&type=template") != std::string::npos;
    EXPECT_TRUE(listed);

    // Back: the live view takes over again and its stream comes back.
    program.navigation->popViewController(false);
    EXPECT_TRUE(pumpUntil(
        [&] { return !live->bOpenScenario() && entry->loginState == app::login::KORVEL_STATE_PLAYING; }, 10))
        << sim.log();
    ASSERT_TRUE(pumpUntil([&] { return !live->reloginWorker().bReloginThreadRun; }, 10));
    live->reloginWorker().joinWorker();
    EXPECT_TRUE(program.closeLive());
}

}  // namespace
