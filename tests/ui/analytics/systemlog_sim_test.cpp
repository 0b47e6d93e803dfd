// The system log screen against the simulated recorder (tools/devsim/scenarios/recorder-syslog.json)
// through the real device session: the disk queries once per screen, the first page and older
// pages without a cursor, the pull controls, the rows' texts, failures, closing and pushes.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BuildPaths.h"
#include "app/AddrItem.h"
#include "app/DeviceSession.h"
#include "kit/AlertController.h"
#include "kit/Bars.h"
#include "kit/Label.h"
#include "kit/LoadMoreControl.h"
#include "kit/NavigationController.h"
#include "kit/RefreshControl.h"
#include "kit/RunLoop.h"
#include "kit/Window.h"
#include "tests/app/app_test_support.h"
#include "tests/app/session_support.h"
#include "tests/support/DevSim.h"
#include "ui/analytics/SystemlogViewController.h"

using analytics::SystemlogViewController;

namespace {

// The home screen as the system log sees it: its session's dispatcher, and what was asked of it.
struct SessionHome final : analytics::SystemlogHost {
    // Holds the session by reference, so the session must outlive this host; the fixture declares
    // it first for that reason.
    explicit SessionHome(DeviceSession& session) : session(session) {}
    // Passes the screen's requests on to the real session, so they reach the simulated recorder as
    // HTTP queries instead of being answered here.
    int normalCGIRequest(int category, int action, const std::shared_ptr<AddrItem>& entry, void* in, void* ret) override {
        return session.normalCGIRequest(category, action, entry, in, ret);
    }
    void startTask(std::function<void()> work) override { session.startTask(std::move(work)); }
    void showActivityView(int) override { ++activityShown; }
    void hideActivityView() override { ++activityHidden; }
    // Keeps the last value only, so a test can tell whether the screen left the mark on after a
    // query or a close.
    void setIsNetworkBusy(bool on) override { busy = on; }
    bool isPad() const override { return pad; }
    void setBReturnRoot(bool on) override { returnRoot = on; }
    // Counted rather than flagged, so that a second close of the same screen shows up as 2.
    void systemLogClosed() override { ++closed; }

    DeviceSession& session;
    bool pad = false, busy = false, returnRoot = false;
    int activityShown = 0, activityHidden = 0, closed = 0;
};

// Each test calls open(), which brings up recorder, window and screen and waits for the first
// queries to end. The test then acts on the screen's controls by hand and waits with idle() before
// it looks at the results.
class SystemlogSim : public ::testing::Test {
protected:
    // The recorder's system log; `extra` adds keys to its "syslog" section, after its entries
    // (a later key wins).
    void open(const std::string& extra = "", bool pad = false) {
        std::string scenario = testsupport::readFile(VM_DEVSIM_SCENARIOS "/recorder-syslog.json");
        // The text goes in just before the "disk_names" key, with the comma added here, so `extra`
        // must be complete JSON members without a trailing comma. A scenario without that key
        // makes replace throw, since find then gives npos.
        if (!extra.empty()) scenario.replace(scenario.find("\"disk_names\""), 0, extra + ",");
        sim = std::make_unique<testsupport::DevSim>(scenario);
        ASSERT_TRUE(sim->ok()) << sim->error();
        entry = testsupport::makeSimulatedEntry(sim->port());
        // Set before the screen is made, because the screen takes its page size and layout from
        // the host's answer.
        home.pad = pad;
        root = std::make_shared<kit::ViewController>();
        navigation = std::make_shared<kit::NavigationController>(root);
        window = kit::make<kit::Window>();
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        screen = kit::make<SystemlogViewController>(host);
        screen->setCurItem(entry);
        navigation->pushViewController(screen, false);
        ASSERT_TRUE(idle());
    }
    // Two conditions, because the screen's flag and the session's workers end separately: the
    // first says the screen has finished with the query, the second that no worker thread is left.
    // The main loop runs meanwhile, so that finishes posted to it can take place.
    bool idle() {
        return apptest::pumpUntil([&] { return !screen->bNetworkAction && session.runningWorkers() == 0; });
    }
    // The request targets the recorder received, in order.
    std::vector<std::string> targets() const { return testsupport::capturedTargets(*sim); }
    std::vector<std::string> withPrefix(const std::string& prefix) const {
        std::vector<std::string> out;
        // rfind with position 0 tries a match at the start only, which makes this a "starts with"
        // test.
        for (const std::string& t : targets())
            if (t.rfind(prefix, 0) == 0) out.push_back(t);
        return out;
    }
    // The count comes from the screen's own pageCount, so the expected query fits phone and tablet
    // alike. Only `command` tells a first page ("latest") from an older one ("backward").
    std::string logQuery(const std::string& command) const {
        return "/cgi-bin/supervisor/Log.cgi?action=query&type=event_log&command=" + command +
               "&log_type=ALL&log_num=" + std::to_string(screen->pageCount);
    }
    // The text and time labels of a row as shown.
    std::pair<std::string, std::string> row(int index) {
        kit::TableView& table = *screen->table();
        // The table has cells for the rows in view only, so the row is scrolled there and laid out
        // before its cell is asked for. Without this the later rows of a page would give no cell.
        table.scrollToRow(kit::IndexPath{0, index}, kit::TableView::ScrollPosition::Top, false);
        table.layoutIfNeeded();
        auto* cell = table.cellForRow(kit::IndexPath{0, index});
        // A missing cell or label comes back as a marker text, so the comparison fails with a
        // readable value instead of a null access.
        if (!cell) return {"<no cell>", ""};
        auto* text = dynamic_cast<kit::Label*>(cell->contentView().viewWithTag(SystemlogViewController::kTextTag));
        auto* time = dynamic_cast<kit::Label*>(cell->contentView().viewWithTag(SystemlogViewController::kTimeTag));
        return {text ? text->text() : "<none>", time ? time->text() : "<none>"};
    }
    // Does what a finger's pull would do: puts the control in its loading state, then calls its
    // handler. The push check comes before idle() because it holds only while the query runs. A
    // failed query ends in idle() as well, so tests of failures use this too.
    void pullUp() {
        kit::LoadMoreControl& control = *screen->bottomControl();
        ASSERT_FALSE(control.isHidden());
        control.beginLoading();
        control.onTriggered(control);
        EXPECT_FALSE(screen->canHandlePushNotification()) << "no push alert while a query runs";
        ASSERT_TRUE(idle());
    }
    // Null when nothing is presented or when what is presented is no alert, so tests compare with
    // nullptr for "no failure shown".
    kit::AlertController* alert() const {
        return dynamic_cast<kit::AlertController*>(navigation->presentedViewController());
    }

    ~SystemlogSim() override {
        // Workers may still use the session and the screen, so they must end before the members
        // go. The screen is null if open() stopped early.
        if (screen) apptest::pumpUntil([&] { return session.runningWorkers() == 0; });
        if (window) window->setRootViewController(nullptr);
        // Runs what detaching the window and the ended workers left queued, while the members it
        // may refer to still exist.
        kit::RunLoop::main().runUntilIdle();
    }

    // The order of these members matters: the session is built from the two above it, the host
    // from the session. Destruction runs the other way, so the screen, window and simulator go
    // before the host and the session they work with.
    std::shared_ptr<testsupport::TestHost> sessionHost = std::make_shared<testsupport::TestHost>();
    std::shared_ptr<testsupport::ScriptedTunnel> tunnel = std::make_shared<testsupport::ScriptedTunnel>();
    DeviceSession session{sessionHost, tunnel};
    std::shared_ptr<SessionHome> host = std::make_shared<SessionHome>(session);
    SessionHome& home = *host;
    std::unique_ptr<testsupport::DevSim> sim;
    std::shared_ptr<AddrItem> entry;
    std::shared_ptr<kit::ViewController> root;
    std::shared_ptr<kit::NavigationController> navigation;
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<SystemlogViewController> screen;
};

TEST_F(SystemlogSim, FirstPageShowsTheNewestEntriesAsTexts) {
    open();
    ASSERT_EQ(screen->pageCount, 15);  // the default notched phone
    // The order is part of the check: disk names, then disks, then the log, so that the disk
    // descriptions are there when the entries arrive.
    EXPECT_EQ(targets(), (std::vector<std::string>{"/cgi-bin/supervisor/NVR.cgi?action=get&command=hdd_extra_info",
                                                   "/cgi-bin/supervisor/NVR.cgi?action=get&command=hdd_physical_info",
                                                   logQuery("latest")}));
    EXPECT_TRUE(screen->bHDDInfoValid);
    EXPECT_TRUE(screen->isReQuestOK);
    // loadCount is the number of entries the last query brought, not the total: 15 here, and 2
    // after the short third page of the next test.
    EXPECT_EQ(screen->loadCount, 15);
    EXPECT_EQ(home.activityShown, 1);
    // At least once, as hiding again does no harm, while the showing above must happen exactly
    // once.
    EXPECT_GE(home.activityHidden, 1);
    EXPECT_FALSE(home.busy);
    EXPECT_EQ(screen->title(), "System Log");
    ASSERT_EQ(screen->table()->numberOfRows(0), 15);
    const std::pair<std::string, std::string> expected[] = {
        {"Power On", "2026/12/17 09:06:30"},
        {"Power Off", "2026/12/17 09:05:00"},
        {"Mail OK", "2026/12/17 09:00:00"},
        // The reply decoder lowers the texts a line carries itself.
        {"door open(back door)", "2026/12/17 08:41:00"},
        {"backup done", "2026/12/17 08:40:00"},
        {"System Upgrade(0)", "2026/12/17 08:30:00"},
        {"HDD Health Status(Hard Disk-1 No HDD)", "2026/12/17 08:20:00"},
        {"Power Health Status(Power-0 2)", "2026/12/17 08:15:00"},
        {"Fan Health Status(Fan-1 Fail)", "2026/12/17 08:10:00"},
        {"Internet Connected", "2026/12/17 07:50:40"},
        {"Internet Disconnected", "2026/12/17 07:50:00"},
        {"Net Login(operator)", "2026/12/17 07:45:12"},
        {"Nuzo Networking Online(NAT OK)", "2026/12/16 22:00:00"},
        {"Backup Data(End OK)", "2026/12/16 21:40:00"},
        {"Backup Data(Start)", "2026/12/16 21:00:00"},
    };
    for (int i = 0; i < 15; ++i) EXPECT_EQ(row(i), expected[i]) << "row " << i;
    // The push log's cells: only the text and the time show, the text across the window.
    auto* cell = screen->table()->cellForRow(kit::IndexPath{0, 0});
    ASSERT_NE(cell, nullptr);
    for (int tag : {2, 4}) EXPECT_TRUE(cell->contentView().viewWithTag(tag)->isHidden()) << tag;
    EXPECT_DOUBLE_EQ(cell->contentView().viewWithTag(1)->frame().width(), window->bounds().width() - 20);
    EXPECT_FALSE(screen->bottomControl()->isHidden()) << "a full page offers older ones";
    EXPECT_TRUE(screen->canHandlePushNotification());
}

// The log holds 32 entries, read as 15 + 15 + 2. The third page is shorter than pageCount, and
// that is how the screen knows that the log has ended.
TEST_F(SystemlogSim, OlderPagesCarryNoCursorAndDisksAreAskedOnce) {
    open();
    pullUp();
    EXPECT_EQ(screen->items.size(), 30u);
    EXPECT_FALSE(screen->bottomControl()->isHidden());
    // The disk entries are named from the recorder's disk descriptions.
    EXPECT_EQ(row(15).first, "HDD Temperature Alert(58)");
    EXPECT_EQ(row(16).first, "Clear HDD(External 2)");
    pullUp();
    EXPECT_EQ(screen->items.size(), 32u);
    EXPECT_EQ(screen->loadCount, 2);
    EXPECT_TRUE(screen->bottomControl()->isHidden()) << "a short page ends the log";
    EXPECT_EQ(row(31).first, "Power On");
    EXPECT_EQ(row(31).second, "2026/12/16 08:00:00");
    const std::vector<std::string> logs = withPrefix("/cgi-bin/supervisor/Log.cgi");
    // The two "backward" queries are identical yet bring different entries, so the place in the
    // log is kept by the recorder and not by the screen. A repeated or lost query would therefore
    // skip or repeat a page.
    EXPECT_EQ(logs, (std::vector<std::string>{logQuery("latest"), logQuery("backward"), logQuery("backward")}));
    EXPECT_EQ(withPrefix("/cgi-bin/supervisor/NVR.cgi").size(), 2u);

    // Pulling down at the top starts over from the latest page; the disks are not asked again.
    sim->clearCaptured();
    kit::RefreshControl& top = *screen->topControl();
    top.beginRefreshing();
    top.onTriggered(top);
    // Checked before the main loop runs again: the handler itself must lock the table, as its rows
    // are about to be replaced.
    EXPECT_FALSE(screen->table()->isUserInteractionEnabled());
    // Waits for the row count as well, because idle() alone would also hold before the query had
    // started, with the 32 old rows still in place.
    ASSERT_TRUE(apptest::pumpUntil([&] { return screen->items.size() == 15 && !screen->bNetworkAction; }));
    ASSERT_TRUE(idle());
    EXPECT_EQ(targets(), std::vector<std::string>{logQuery("latest")});
    EXPECT_FALSE(top.isRefreshing());
    EXPECT_TRUE(screen->table()->isUserInteractionEnabled());
    EXPECT_EQ(row(0).first, "Power On");
    EXPECT_FALSE(screen->bottomControl()->isHidden());
}

TEST_F(SystemlogSim, ShortFirstPageHidesTheBottomControl) {
    // These entries replace the scenario's own. They stand oldest first, so the second one, at
    // 09:06, becomes row 0; its value 2 gives power 0 in state 2. Two entries are fewer than a
    // page of 15, so no older page is offered.
    open(R"("entries": ["1 0 2026/12/17 09:05:00 1", "29 6 2026/12/17 09:06:00 2"])");
    EXPECT_EQ(screen->items.size(), 2u);
    EXPECT_TRUE(screen->bottomControl()->isHidden());
    EXPECT_EQ(row(0).first, "Power Health Status(Power-0 2)");
}

// The disk queries only serve to name disks, so their failure raises no alert and does not stop
// the log. Row 16, "Clear HDD(External 2)" with the descriptions, loses its second text here.
TEST_F(SystemlogSim, RefusedDisksOnlyLeaveDisksUnnamed) {
    open(R"("disk_status": 500)");
    EXPECT_FALSE(screen->bHDDInfoValid);
    EXPECT_TRUE(screen->isReQuestOK);
    EXPECT_EQ(alert(), nullptr);
    // The disk-name query failed: the disk query is not sent, nor again later.
    EXPECT_EQ(withPrefix("/cgi-bin/supervisor/NVR.cgi").size(), 1u);
    pullUp();
    EXPECT_EQ(row(16).first, "Clear HDD");
    EXPECT_EQ(withPrefix("/cgi-bin/supervisor/NVR.cgi").size(), 1u);
}

// The disk queries succeed here and only the log query is refused, so the alert is the log's own.
// The screen must also release the busy mark and the table, or it would stay locked after the
// alert.
TEST_F(SystemlogSim, RefusedFirstPageShowsTheFailure) {
    open(R"("log_status": 503)");
    EXPECT_FALSE(screen->isReQuestOK);
    EXPECT_TRUE(screen->items.empty());
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->title(), "");
    EXPECT_EQ(alert()->message(), "Failed to load event log(s)!");
    EXPECT_TRUE(screen->bottomControl()->isHidden());
    EXPECT_FALSE(home.busy);
    EXPECT_TRUE(screen->table()->isUserInteractionEnabled());
}

TEST_F(SystemlogSim, LostRecorderKeepsTheRowsShown) {
    open();
    // Ends the recorder before the next query. From here on targets() and withPrefix() must not be
    // called, as they read from the simulator.
    sim.reset();
    pullUp();
    EXPECT_FALSE(screen->isReQuestOK);
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->message(), "Failed to load event log(s)!");
    EXPECT_EQ(screen->items.size(), 15u);
    EXPECT_EQ(row(0).first, "Power On");
    EXPECT_TRUE(screen->bottomControl()->isHidden()) << "nothing came: no older page to offer";
    EXPECT_FALSE(home.busy);
}

TEST_F(SystemlogSim, BackButtonClosesThroughTheLiveView) {
    open();
    navigation->popViewController(false);
    // The close is reported by way of the main loop, so it is run empty before the count is read.
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(home.closed, 1);
    EXPECT_TRUE(screen->bClose);
}

TEST_F(SystemlogSim, PushReturnsToTheHomeScreen) {
    open();
    screen->handlePushNotification();
    kit::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(home.returnRoot);
    // The whole stack is popped, not just this screen, and the close is still reported once.
    EXPECT_EQ(navigation->topViewController(), root.get());
    EXPECT_EQ(home.closed, 1);
}

TEST_F(SystemlogSim, TabletPanelClosesWithItsButton) {
    open("", true);
    // The same 14 rows of 50.4 as the tablet shapes of the rules test.
    EXPECT_EQ(screen->pageCount, 14);
    EXPECT_DOUBLE_EQ(screen->rowHeight(), 50.4);
    EXPECT_DOUBLE_EQ(screen->view()->borderWidth(), 0.85);
    auto item = screen->navigationItem().rightBarButtonItem();
    ASSERT_NE(item, nullptr);
    auto* button = dynamic_cast<kit::Button*>(item->customView().get());
    ASSERT_NE(button, nullptr);
    button->sendActions(kit::TouchUpInside);
    EXPECT_EQ(home.closed, 1);
    // The button can still be tapped after the first close, so the screen itself has to ignore the
    // second one.
    button->sendActions(kit::TouchUpInside);
    EXPECT_EQ(home.closed, 1) << "closes once";
}

TEST_F(SystemlogSim, ClosingDuringAQueryClearsTheBusyMarks) {
    open();
    kit::LoadMoreControl& control = *screen->bottomControl();
    // Calls the handler without pullUp(), which would wait for the query to end; the rest of the
    // test needs it still running.
    control.onTriggered(control);
    EXPECT_TRUE(home.busy);
    // A second query does not start while one runs: the page is the running one's.
    control.onTriggered(control);
    screen->refreshAction();
    // The refused refresh must not clear the rows either, since no new page would come to fill
    // them.
    EXPECT_EQ(screen->items.size(), 15u);
    screen->closeAction(nullptr);  // phones: only the back button closes
    EXPECT_EQ(home.closed, 0);
    screen->closeSelf();
    EXPECT_FALSE(home.busy);
    // closeSelf clears the marks at once although the worker still runs; the host would otherwise
    // stay busy, as the finish that normally clears them is skipped after a close.
    EXPECT_FALSE(screen->bNetworkAction);
    EXPECT_EQ(home.closed, 1);
    // With bNetworkAction already off, the worker count is what tells that the query has ended.
    ASSERT_TRUE(apptest::pumpUntil([&] { return session.runningWorkers() == 0; }));
    EXPECT_EQ(screen->items.size(), 15u) << "the finish of a closed screen does not run";
    // The first page and one older page: neither the second pull nor the refresh sent a query.
    EXPECT_EQ(withPrefix("/cgi-bin/supervisor/Log.cgi").size(), 2u);
}

}  // namespace
