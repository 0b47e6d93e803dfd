// End to end on a phone against the simulated counting camera: the live view's "IVS" runs the
// home screen's counting query and shows the year screen with the month screen above it; "Exit"
// returns to the live view without fetching below. The password prompt's pending counting
// opens the same screens over the home screen. And the query's result mapping.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/DeviceLogin.h"
#include "decode/view/VideoView.h"
#include "kit/Bars.h"
#include "kit/NavigationController.h"
#include "live/controls/DropMenuRules.h"
#include "live/controls/DropMenuView.h"
#include "live/view/ReloginObj.h"
#include "tests/support/DevSim.h"
#include "tests/ui/home/home_live_support.h"
#include "ui/analytics/PeopleCountingViewController.h"
#include "ui/home/HomeStateModel.h"

using analytics::PeopleCountingViewController;
using homelive::Program;
using homelive::pumpUntil;

namespace {

// Counts the requests the camera has captured so far that contain "type=" followed by the given
// text. The test is a plain substring search, so a longer type that begins with the same text
// counts too, and a request adds at most one however often the text occurs in it.
int countQueries(const testsupport::DevSim& sim, const std::string& type) {
    int n = 0;
    for (const std::string& r : sim.captured()) n += r.find("type=" + type) != std::string::npos;
    return n;
}

// The year and the month screen on top of `below`, both done fetching.
bool countingShownOver(Program& program, const kit::ViewController* below) {
    // The expected stack ends with `below`, the year screen and the month screen, in that order.
    // The size is tested first because the indexes are unsigned: with fewer than three screens,
    // size() - 3 would wrap round and read far outside the stack.
    const auto& stack = program.navigation->viewControllers();
    if (stack.size() < 3 || stack[stack.size() - 3].get() != below) return false;
    auto* year = dynamic_cast<PeopleCountingViewController*>(stack[stack.size() - 2].get());
    auto* month = dynamic_cast<PeopleCountingViewController*>(stack.back().get());
    // A running transition counts as not shown yet, so callers that press a bar button next do so
    // on a stack that has come to rest.
    return year && month && !year->isFetching() && !month->isFetching() && !program.navigation->isTransitioning();
}

// Call this only after countingShownOver has held: the two casts are used without a null check.
// tm_year counts from 1900 and tm_mon from 0, so in March 2024 the year screen must hold 2024, the
// month screen month 3, and the month screen's parentSelectedIndex must be 2.
void expectTodaysScreens(Program& program) {
    const auto& stack = program.navigation->viewControllers();
    auto* year = dynamic_cast<PeopleCountingViewController*>(stack[stack.size() - 2].get());
    auto* month = dynamic_cast<PeopleCountingViewController*>(stack.back().get());
    const std::time_t now = std::time(nullptr);
    std::tm today{};
    localtime_r(&now, &today);
    EXPECT_EQ(year->level, 0);
    EXPECT_EQ(year->year, today.tm_year + 1900);
    EXPECT_EQ(year->parentSelectedIndex, 9);
    EXPECT_EQ(month->level, 1);
    EXPECT_EQ(month->month, today.tm_mon + 1);
    EXPECT_EQ(month->parentSelectedIndex, today.tm_mon);
    EXPECT_NE(month->curObj, nullptr);
}

TEST(CountingOpener, IVSOpensTheYearAndMonthScreensAndExitReturnsToTheLiveView) {
    apptest::TempDir dir;
    const std::string clip = dir / "clip.h264";
    ASSERT_TRUE(homelive::makeClip(clip, "testsrc", 320, 240, 2));
    testsupport::DevSim sim(homelive::singleStreamScenario("counting.json", clip, 320, 240));
    ASSERT_TRUE(sim.ok()) << sim.error();
    homelive::writeAddressBook(dir, {{"6A1F0C00-0000-4000-8000-00000000A174", "Lobby", sim.port()}}, false);
    Program program(dir);
    // The live view counts as open once its first image has arrived; myView is tested first
    // because the condition is polled and must not follow a null pointer.
    VideoViewController* live =
        program.openLive([](VideoViewController& v) { return v.myView && v.myView->bGetFirstImage; });
    ASSERT_NE(live, nullptr) << sim.log();
    // Kept so that the item the home screen processes can be compared by identity, not by name.
    auto entry = program.home->list().front();

    // The IVS button is polled until it is both enabled and visible, so the click below does not
    // land on a button that cannot be used yet.
    live->toggleDropView();
    ASSERT_TRUE(pumpUntil(
        [&] {
            auto& button = live->dropView->button(livecontrols::kDropIVS);
            return button.isEnabled() && !button.isHidden();
        },
        10))
        << sim.log();
    ASSERT_TRUE(pumpUntil(
        [&] {
            // The click sits inside the polled condition and is repeated until bOpenIVS turns
            // true; from then on the condition only waits for the two screens. dropView is tested
            // anew in each round because it may be gone by then.
            if (!live->bOpenIVS() && live->dropView) live->dropView->ButtonClicked(livecontrols::kDropIVS);
            return countingShownOver(program, live);
        },
        20))
        << sim.log();
    EXPECT_TRUE(live->bOpenIVS());
    // Exactly one query, although the condition above may have clicked more than once.
    EXPECT_EQ(countQueries(sim, "list_type_set"), 1) << "the counting capability query";
    expectTodaysScreens(program);
    EXPECT_EQ(program.home->curProcessItem, entry);

    // "Exit": back to the live view; the year screen below fetches nothing more.
    const int months = countQueries(sim, "count_month");
    auto* month = dynamic_cast<PeopleCountingViewController*>(program.navigation->topViewController());
    ASSERT_NE(month, nullptr);
    month->navigationItem().rightBarButtonItem()->press();
    EXPECT_TRUE(pumpUntil(
        [&] {
            // Being on top is not enough: the live view must also have dropped its bOpenIVS flag
            // and the slide must have ended before the counts are compared.
            return program.navigation->topViewController() == live && !live->bOpenIVS() &&
                   !program.navigation->isTransitioning();
        },
        10));
    // The same number as before the press shows that uncovering the year screen on the way back
    // started no month query.
    EXPECT_EQ(countQueries(sim, "count_month"), months);
    EXPECT_EQ(program.home->curProcessItem, nullptr);
    // The relogin worker is first given time to clear its run flag and only then joined, so the
    // join has little left to wait for and the live view is closed with no worker running.
    ASSERT_TRUE(pumpUntil([&] { return !live->reloginWorker().bReloginThreadRun; }, 10));
    live->reloginWorker().joinWorker();
    EXPECT_TRUE(program.closeLive());
}

TEST(CountingOpener, ThePasswordPromptsPendingCountingOpensOverTheHomeScreen) {
    apptest::TempDir dir;
    testsupport::DevSim sim(testsupport::readFile(VM_DEVSIM_SCENARIOS "/counting.json"));
    ASSERT_TRUE(sim.ok()) << sim.error();
    homelive::writeAddressBook(dir, {{"6A1F0C00-0000-4000-8000-00000000A175", "Hall", sim.port()}}, false);
    Program program(dir);
    auto entry = program.home->list().front();
    // The prompt's state is set up by hand: a device with counting support and four channels, the
    // item in process, the step to take after the password, and the typed password. All of it has
    // to be in place before the alert click, which sets the pending step going.
    entry->ivsSupport = 1;
    entry->videoSupportCH = 4;
    program.home->curProcessItem = entry;
    program.home->iViewNextState = home::kNextCounting;
    program.home->passwordInput = "admin123";
    program.home->handleAlertClick(115, false);
    ASSERT_TRUE(pumpUntil([&] { return countingShownOver(program, program.home.get()); }, 20)) << sim.log();
    expectTodaysScreens(program);

    // The cast needs no check here, since countingShownOver has just found a
    // PeopleCountingViewController on top.
    auto* month = dynamic_cast<PeopleCountingViewController*>(program.navigation->topViewController());
    month->navigationItem().rightBarButtonItem()->press();
    EXPECT_TRUE(pumpUntil(
        [&] {
            return program.navigation->topViewController() == program.home.get() &&
                   !program.navigation->isTransitioning();
        },
        10));
    // Leaving the counting screens also ends the processing of the item and puts the home screen
    // back in its list state, so nothing stays pending.
    EXPECT_EQ(program.home->curProcessItem, nullptr);
    EXPECT_EQ(program.home->iViewState(), home::kStateList);
}

TEST(CountingOpener, TheCapabilityAnswerMapsToTheQueryResult) {
    // Each row gives the query's result, the number of types and the expected value. Result 1
    // stays 1 when there is at least one type, be it one or two, and becomes -8 for 0 or -3 types.
    // Result -26 passes through whatever the types say, -6 becomes -20, and the remaining results
    // tried (-1, 0, -50) all become -8, even with two types.
    struct Case {
        int result, types, expected;
    } const cases[] = {
        {1, 2, 1},  {1, 1, 1},     {1, 0, -8},    {1, -3, -8},  {-26, 0, -26},
        {-26, 5, -26}, {-6, 2, -20}, {-1, 2, -8}, {0, 2, -8},   {-50, 0, -8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AddressbookViewController::countingCapabilityResult(c.result, c.types), c.expected)
            << c.result << " with " << c.types << " types";
}

}  // namespace
