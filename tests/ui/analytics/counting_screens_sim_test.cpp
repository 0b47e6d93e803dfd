// The people-counting screens against the simulated counting camera
// (tools/devsim/scenarios/counting.json) through the real device session: the level ranges and
// their arrows, the chart pages in landscape and their swipe, rotation while fetching, the
// cache on a second visit, a failed inflow, "Exit" and the channel choice.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BuildPaths.h"
#include "app/AddrItem.h"
#include "app/DeviceSession.h"
#include "kit/AlertController.h"
#include "kit/Control.h"
#include "kit/Label.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/Screen.h"
#include "kit/ScrollView.h"
#include "kit/TableView.h"
#include "kit/Window.h"
#include "tests/app/app_test_support.h"
#include "tests/app/session_support.h"
#include "tests/support/DevSim.h"
#include "ui/analytics/PeopleCountingViewController.h"

using namespace analytics;

namespace {

// The home screen as the counting screens see it: its session, and what was asked of it.
struct CountingHome final : PeopleCountingHost {
    explicit CountingHome(DeviceSession& session) : session(session) {}
    // Goes to the real session, so a request really travels to the simulated camera and can be
    // read back from it.
    int normalCGIRequest(int category, int action, const std::shared_ptr<AddrItem>& e, void* in, void* ret) override {
        return session.normalCGIRequest(category, action, e, in, ret);
    }
    void startTask(std::function<void()> work) override { session.startTask(std::move(work)); }
    // Showing and hiding are counted apart, so a test can tell an indicator left on from one that
    // was never needed.
    void showActivityView(int) override { ++activityShown; }
    void hideActivityView() override { ++activityHidden; }
    void setIsNetworkBusy(bool on) override { busy = on; }
    void presentAlert(kit::ViewController&, std::shared_ptr<kit::AlertController> alert) override {
        // Only the message is kept. Nothing is put on the screen, so no test has to dismiss an
        // alert.
        alerts.push_back(alert->message());
    }
    std::shared_ptr<AddrItem> curProcessItem() const override { return entry; }
    void setBReturnRoot(bool on) override { returnRoot = on; }
    bool bReturnRoot() const override { return returnRoot; }
    std::shared_ptr<kit::ViewController> makeChannelGrid(const std::shared_ptr<PeopleCountingViewController>&) override {
        ++gridsAsked;
        // An empty screen takes the grid's place. The tests play its choice themselves, by setting
        // the channel and the reload flag before they pop it.
        return std::make_shared<kit::ViewController>();
    }
    // As the home screen does: back to the screen below the year screen.
    void countingClosed(kit::ViewController& screen) override {
        ++closed;
        if (auto* nav = screen.navigationController()) nav->popToViewController(below, true);
    }
    void countingDismissed() override { ++dismissed; }

    // Held by reference, so the session has to outlive this object.
    DeviceSession& session;
    std::shared_ptr<AddrItem> entry;
    kit::ViewController* below = nullptr;
    bool busy = false, returnRoot = false;
    int activityShown = 0, activityHidden = 0, gridsAsked = 0, closed = 0, dismissed = 0;
    std::vector<std::string> alerts;
};

// Each test gets its own simulated camera, session and window, with a navigation stack whose
// lowest screen is a plain one standing for the home screen. Tests push counting screens on it,
// let the fetches finish and compare the screen's state with the requests the camera received.
class CountingScreens : public ::testing::Test {
protected:
    void SetUp() override {
        sim = std::make_unique<testsupport::DevSim>(testsupport::readFile(VM_DEVSIM_SCENARIOS "/counting.json"));
        ASSERT_TRUE(sim->ok()) << sim->error();
        host->entry = testsupport::makeSimulatedEntry(sim->port());
        // Four channels, with the first one chosen. A test that needs another channel sets ivsCH
        // before it opens a screen, since opening starts the fetch.
        host->entry->videoSupportCH = 4;
        host->entry->ivsCH = 1;
        windowRoot = std::make_shared<kit::ViewController>();
        host->below = windowRoot.get();
        navigation = std::make_shared<kit::NavigationController>(windowRoot);
        window = kit::make<kit::Window>();
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
    }
    // The order matters. Fetches finish first, because workers use the session and a turn is
    // refused during a fetch. Then the window goes back to portrait and lets go of the screens,
    // and the cache is emptied last, so that nothing put there by a late step reaches the next
    // test.
    void TearDown() override {
        settle();
        window->deviceDidRotate(kit::Orientation::Portrait);
        window->setRootViewController(nullptr);
        kit::RunLoop::main().runUntilIdle();
        IVSCache::freeCache();
    }
    // `selected` is the zero-based page of the period among its siblings: May is 4, the 28th is
    // 27. It is set before the push so that the screen already has it when it appears. With `wait`
    // false the fetch is still running on return.
    std::shared_ptr<PeopleCountingViewController> open(int level, int year, int month, int day, int selected,
                                                       bool wait = true) {
        auto screen = kit::make<PeopleCountingViewController>(host, level, year, month, day);
        screen->parentSelectedIndex = selected;
        navigation->pushViewController(screen, false);
        if (wait) settle();
        return screen;
    }
    bool settle() {
        return apptest::pumpUntil([&] {
            // Looked up again on each pass, since the top screen may change while the loop runs.
            // When another kind of screen is on top, only the workers count.
            auto* top = dynamic_cast<PeopleCountingViewController*>(navigation->topViewController());
            return session.runningWorkers() == 0 && (!top || !top->isFetching());
        });
    }
    // Only the INFLOW requests are taken, so a fetch that also asks for the outflow still counts
    // once. They stay in the order in which the camera received them, which makes back() the
    // latest.
    std::vector<std::string> countQueries() const {
        std::vector<std::string> out;
        for (std::string& t : testsupport::capturedTargets(*sim))
            if (t.find("type=count_") != std::string::npos && t.find("INFLOW") != std::string::npos)
                out.push_back(std::move(t));
        return out;
    }
    // Until `screen` is on top and nothing runs.
    bool shown(const kit::ViewController* screen) {
        // The second wait starts only once the screen is on top, so settle() looks at the fetch of
        // the right screen.
        return apptest::pumpUntil([&] { return navigation->topViewController() == screen; }) && settle();
    }
    static std::string cellText(PeopleCountingViewController& screen, int row, int tag) {
        auto cell = screen.cellForRow(*screen.table(), kit::IndexPath{0, row});
        auto* l = cell ? cell->contentView().viewWithTagAs<kit::Label>(tag) : nullptr;
        return l ? l->text() : "<none>";
    }

    std::shared_ptr<testsupport::TestHost> sessionHost = std::make_shared<testsupport::TestHost>();
    std::shared_ptr<testsupport::ScriptedTunnel> tunnel = std::make_shared<testsupport::ScriptedTunnel>();
    // Members are destroyed in reverse order, so the session, declared before the host and the
    // window, is still there while those go.
    DeviceSession session{sessionHost, tunnel};
    std::shared_ptr<CountingHome> host = std::make_shared<CountingHome>(session);
    std::unique_ptr<testsupport::DevSim> sim;
    std::shared_ptr<kit::ViewController> windowRoot;
    std::shared_ptr<kit::NavigationController> navigation;
    std::shared_ptr<kit::Window> window;
};

// Page p stands for the year 2015 + p, so 2024 is page 9 and nine steps back reach 2015 on page 0.
TEST_F(CountingScreens, TheYearLevelOffersTenYearsTheCurrentOneLast) {
    auto screen = open(kIVSLevelYear, 2024, 5, 1, 9);
    EXPECT_EQ(screen->title(), "2024");
    EXPECT_EQ(screen->pageCount, 10);
    EXPECT_EQ(screen->table()->numberOfRows(0), 12);
    EXPECT_FALSE(screen->nextButton()->isEnabled()) << "the current year is the last";
    EXPECT_TRUE(screen->lastButton()->isEnabled());
    EXPECT_EQ(cellText(*screen, 0, 100), "January");
    EXPECT_EQ(cellText(*screen, 5, 101), "1800");
    EXPECT_EQ(cellText(*screen, 5, 102), "1760");
    for (int step = 1; step <= 9; ++step) {
        screen->lastAction();
        settle();
        EXPECT_EQ(screen->year, 2024 - step);
        EXPECT_EQ(screen->parentSelectedIndex, 9 - step);
    }
    EXPECT_FALSE(screen->lastButton()->isEnabled()) << "nine years back is the first";
    EXPECT_TRUE(screen->nextButton()->isEnabled());
    screen->lastAction();
    EXPECT_EQ(screen->year, 2015) << "no step outside the range";
    // One fetch for the opening and one for each of the nine steps; the refused tenth step sent
    // nothing.
    EXPECT_EQ(countQueries().size(), 10u);
    // The request names the unit of the rows, not the level: a year screen asks for months and a
    // day screen for hours.
    EXPECT_NE(countQueries().back().find("type=count_month"), std::string::npos);
    EXPECT_FALSE(host->busy);
    EXPECT_EQ(host->activityShown, host->activityHidden);
}

// The 28th is page 27 and the 29th is page 28, the last one of a leap February. The second step
// forward must therefore change nothing and send nothing.
TEST_F(CountingScreens, TheDayLevelOfFebruary2024HasTwentyNinePagesOfTwentyFourRows) {
    auto screen = open(kIVSLevelDay, 2024, 2, 28, 27);
    EXPECT_EQ(screen->pageCount, 29);
    EXPECT_EQ(screen->table()->numberOfRows(0), 24);
    EXPECT_EQ(screen->title(), "2024/Feb./28");
    EXPECT_EQ(cellText(*screen, 13, 100), "13-14");
    EXPECT_FALSE(screen->shouldHighlightRow(*screen->table(), kit::IndexPath{0, 3})) << "hours open nothing";
    EXPECT_TRUE(screen->nextButton()->isEnabled());
    screen->nextAction();
    settle();
    EXPECT_EQ(screen->day, 29);
    EXPECT_EQ(screen->title(), "2024/Feb./29");
    EXPECT_FALSE(screen->nextButton()->isEnabled());
    screen->nextAction();
    EXPECT_EQ(screen->day, 29);
    ASSERT_EQ(countQueries().size(), 2u);
    EXPECT_NE(countQueries().back().find("type=count_hour"), std::string::npos);
    // The date goes out as "2024 02 29", with its blanks escaped as %20 and month and day padded
    // to two digits.
    EXPECT_NE(countQueries().back().find("start_time=2024%2002%2029"), std::string::npos);
}

TEST_F(CountingScreens, ASwipeFromPageFiveToSixFetchesJuneAndTheTableShowsItInPortrait) {
    auto screen = open(kIVSLevelMonth, 2024, 5, 1, 4);
    // The turn is accepted because open() has already waited for the fetch of May.
    ASSERT_TRUE(window->deviceDidRotate(kit::Orientation::LandscapeRight));
    kit::RunLoop::main().runUntilIdle();
    ASSERT_TRUE(screen->isChartShown());
    EXPECT_TRUE(screen->table()->isHidden());
    ASSERT_NE(screen->pagingScrollView(), nullptr);
    kit::ScrollView& pages = *screen->pagingScrollView();
    const double w = pages.bounds().width();
    // The offset is the page index times the page width, so May, index 4, lies at four widths.
    EXPECT_DOUBLE_EQ(pages.contentOffset().x, 4 * w);
    EXPECT_NE(screen->visiblePageForIndex(4), nullptr);
    EXPECT_NE(screen->visiblePageForIndex(5), nullptr) << "one page preloaded on each side";
    // A page begins 20 points inside its slot, which leaves a gap between neighbouring charts.
    EXPECT_DOUBLE_EQ(screen->frameForPageAtIndex(5).minX(), 5 * w + 20);

    // Moving the offset plays the swipe. At five widths the page index becomes 5, which the screen
    // turns into month 6 and a new fetch.
    pages.setContentOffset({5 * w, 0});
    settle();
    EXPECT_EQ(screen->month, 6);
    EXPECT_EQ(screen->parentSelectedIndex, 5);
    ASSERT_EQ(countQueries().size(), 2u);
    EXPECT_NE(countQueries().back().find("start_time=2024%2006%2001"), std::string::npos);
    // The month level ignores the day, so the 1 only fills the parameter.
    auto june = IVSCache::cachedDataFor(kIVSLevelMonth, 1, 2024, 6, 1);
    ASSERT_NE(june, nullptr);

    ASSERT_TRUE(window->deviceDidRotate(kit::Orientation::Portrait));
    kit::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(screen->isChartShown());
    EXPECT_FALSE(screen->table()->isHidden());
    // The paging view exists only while the chart is shown, so `pages` must not be used after this
    // turn.
    EXPECT_EQ(screen->pagingScrollView(), nullptr);
    // Compares pointers: the table shows the very object the swipe put in the cache, not a second
    // copy of June.
    EXPECT_EQ(screen->curObj, june);
    EXPECT_EQ(cellText(*screen, 0, 101), std::to_string(june->ivsData->in[0]));
    EXPECT_EQ(screen->title(), "2024/Jun.");
}

// The loop must not run between opening the screen and the refused turn, or the fetch could end
// first. The same turn succeeds once the fetch is over, so the fetch alone was the reason for the
// refusal.
TEST_F(CountingScreens, NoTurnWhileAFetchRuns) {
    auto screen = open(kIVSLevelMonth, 2024, 3, 1, 2, false);
    ASSERT_TRUE(screen->isFetching());
    EXPECT_TRUE(host->busy);
    EXPECT_FALSE(window->deviceDidRotate(kit::Orientation::LandscapeRight));
    EXPECT_FALSE(screen->isChartShown());
    settle();
    EXPECT_FALSE(host->busy);
    EXPECT_TRUE(window->deviceDidRotate(kit::Orientation::LandscapeRight));
    EXPECT_TRUE(screen->isChartShown());
}

TEST_F(CountingScreens, ASecondVisitSendsNothing) {
    auto month = open(kIVSLevelMonth, 2024, 1, 1, 0);
    ASSERT_EQ(countQueries().size(), 1u);
    // Row 2 is the third day, because rows count from zero and days from one.
    month->didSelectRow(*month->table(), kit::IndexPath{0, 2});
    ASSERT_TRUE(apptest::pumpUntil([&] { return navigation->topViewController() != month.get(); }));
    settle();
    auto* day = dynamic_cast<PeopleCountingViewController*>(navigation->topViewController());
    ASSERT_NE(day, nullptr);
    EXPECT_EQ(day->level, int(kIVSLevelDay));
    EXPECT_EQ(day->day, 3);
    EXPECT_EQ(day->parentSelectedIndex, 2);
    ASSERT_EQ(countQueries().size(), 2u);
    day->lastLevelAction();
    ASSERT_TRUE(shown(month.get()));
    EXPECT_NE(month->curObj, nullptr);
    // Back on the month and into the same day again: both answered from the cache.
    month->didSelectRow(*month->table(), kit::IndexPath{0, 2});
    ASSERT_TRUE(apptest::pumpUntil([&] { return navigation->topViewController() != month.get(); }));
    settle();
    // Still one request for the month and one for the day, although each was shown twice.
    EXPECT_EQ(countQueries().size(), 2u);
    auto* again = dynamic_cast<PeopleCountingViewController*>(navigation->topViewController());
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again->curObj, nullptr);
    // An answer from the cache does not show the activity indicator either.
    EXPECT_EQ(host->activityShown, 2);
}

TEST_F(CountingScreens, AFailedInflowShowsTheFailureAndEmptyCells) {
    // The simulated camera fails the inflow of channel 4, while channel 3, used in the next test,
    // fails only the outflow.
    host->entry->ivsCH = 4;
    auto screen = open(kIVSLevelMonth, 2024, 5, 1, 4);
    EXPECT_EQ(host->alerts, (std::vector<std::string>{"Failed to load event counting!"}));
    EXPECT_EQ(screen->curObj, nullptr);
    // Without a result the cells are empty rather than "0", so a failure cannot be read as a day
    // without visitors.
    EXPECT_EQ(cellText(*screen, 0, 101), "");
    EXPECT_EQ(cellText(*screen, 0, 102), "");
    EXPECT_EQ(IVSCache::size(), 0u);
    EXPECT_FALSE(host->busy);
}

// The inflow alone is enough to show a result, and the missing outflow reads as "0" without an
// alert. The cache refuses such a result because its outflow is not loaded, so returning to the
// month asks the camera again.
TEST_F(CountingScreens, AFailedOutflowIsShownAndAskedForAgainNextTime) {
    host->entry->ivsCH = 3;
    auto screen = open(kIVSLevelMonth, 2024, 5, 1, 4);
    EXPECT_TRUE(host->alerts.empty());
    ASSERT_NE(screen->curObj, nullptr);
    EXPECT_EQ(cellText(*screen, 0, 102), "0");
    EXPECT_NE(cellText(*screen, 0, 101), "0");
    screen->nextAction();
    settle();
    screen->lastAction();
    settle();
    // May, June and May again make three; a cached May would have left two.
    EXPECT_EQ(countQueries().size(), 3u) << "May was not kept";
}

TEST_F(CountingScreens, ExitReturnsToTheOpenerWithoutFetchingBelow) {
    auto year = open(kIVSLevelYear, 2024, 5, 1, 9);
    auto month = open(kIVSLevelMonth, 2024, 5, 1, 4);
    year->viewState = 2;  // as after its own row tap
    ASSERT_EQ(countQueries().size(), 2u);
    auto exit = month->navigationItem().rightBarButtonItem();
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(exit->title(), "Exit");
    EXPECT_EQ(year->navigationItem().rightBarButtonItem(), nullptr) << "the year level has no Exit";
    // The month screen's Exit goes through the host, which pops straight to the root, so the year
    // screen leaves as well without being shown. It must not take that moment to fetch its own
    // data.
    exit->press();
    ASSERT_TRUE(shown(windowRoot.get()));
    EXPECT_TRUE(host->returnRoot);
    EXPECT_EQ(host->closed, 1);
    EXPECT_EQ(navigation->topViewController(), windowRoot.get());
    // Two counting screens leave the stack, but only the year screen reports it.
    EXPECT_EQ(host->dismissed, 1) << "the year screen's leaving ends the screens once";
    EXPECT_EQ(countQueries().size(), 2u);
}

TEST_F(CountingScreens, TheChannelChoiceFetchesOnlyAnotherChannel) {
    auto screen = open(kIVSLevelMonth, 2024, 7, 1, 6);
    ASSERT_EQ(countQueries().size(), 1u);
    screen->channelButton()->sendActions(kit::TouchUpInside);
    ASSERT_TRUE(apptest::pumpUntil([&] { return navigation->topViewController() != screen.get(); }));
    EXPECT_EQ(host->gridsAsked, 1);
    EXPECT_EQ(screen->viewState, 1);
    // The reload flag was not set, so the returning screen keeps its data.
    navigation->popViewController(false);
    ASSERT_TRUE(shown(screen.get()));
    EXPECT_EQ(countQueries().size(), 1u) << "the same channel sends nothing";
    // The grid's hand-back of another channel.
    screen->channelAction();
    ASSERT_TRUE(apptest::pumpUntil([&] { return navigation->topViewController() != screen.get(); }));
    // Channel and flag are both set before the pop, because the screen acts on them when it
    // appears again.
    host->entry->ivsCH = 2;
    screen->isNeedReload = true;
    navigation->popViewController(false);
    ASSERT_TRUE(shown(screen.get()));
    ASSERT_EQ(countQueries().size(), 2u);
    // The trailing ampersand keeps channel 20 and the like from matching.
    EXPECT_NE(countQueries().back().find("channel=2&"), std::string::npos);
}

}  // namespace
