/*
 * Checks how a DeviceSession tracks tunnel identifiers while they are logged in, closing or
 * dropped, and how status and line-drop callbacks reach the account, a tablet tile or the phone
 * screens. The callbacks are handed no object, so the fixture installs one NATTReports built on
 * the session and a TestScreens. A test sets the answers of the screens, fires a callback, often
 * on a thread of its own, and reads back the recorded calls. The connect tests replace the clock
 * and move it by hand.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "app/AddrItem.h"
#include "app/AppCloudInfo.h"
#include "app/NATTReports.h"
#include "compat/Log.h"
#include "kit/RunLoop.h"
#include "session_support.h"

using namespace std::chrono_literals;
using testsupport::makeEntry;

namespace {

// Screens that record what the reports asked of them; answers are set by the test.
class TestScreens : public NATTScreens {
public:
    bool isPad() const override { return pad; }
    int iViewState() const override { return viewState; }
    int iPlayType() const override { return playType; }
    AppCloudInfo* myCloud() const override { return cloud.get(); }
    // Returns a copy under the lock, because a callback thread may read the view while the test
    // thread changes it.
    SingleView singleView() const override {
        std::lock_guard guard(lock);
        return view;
    }
    AddrItemPtr curLoginItem() const override { return loginItem; }
    std::vector<Holder> tabletTiles() override { return tiles; }
    bool tabletInfoPanelShown() const override { return true; }
    std::vector<Holder> multiViewSubItems() override { return tiles; }

    void alertSelfQuota() override { note("alertSelfQuota"); }
    // A null holder leaves the bare call name; a tablet tile adds its item, as in
    // updateNATTInfo:B, so a test sees which tile was addressed.
    void updateNATTInfo(const Holder* h) override { note(h ? "updateNATTInfo:" + h->item->name() : "updateNATTInfo"); }
    void dropConnect(const Holder* h) override { note(h ? "dropConnect:" + h->item->name() : "dropConnect"); }
    void closeLiveView() override { note("closeLiveView"); }
    void settingsOnNATTDroped() override { note("settingsOnNATTDroped"); }
    void handleNATTLineDrop(const std::string& message) override { note("handleNATTLineDrop:" + message); }

    // Runs what was posted to the main loop before taking the copy, so calls handed over by a
    // callback thread are included. The list is not cleared, so later checks see earlier calls
    // too.
    std::vector<std::string> calls() {
        kit::RunLoop::main().runUntilIdle();
        std::lock_guard guard(lock);
        return calls_;
    }

    bool pad = false;
    int viewState = 1, playType = 0;
    std::unique_ptr<AppCloudInfo> cloud = std::make_unique<AppCloudInfo>();
    SingleView view;
    AddrItemPtr loginItem;
    std::vector<Holder> tiles;
    mutable std::mutex lock;

private:
    void note(const std::string& call) {
        std::lock_guard guard(lock);
        calls_.push_back(call);
    }
    std::vector<std::string> calls_;
};

class Registry : public ::testing::Test {
protected:
    Registry() {
        kit::RunLoop::main().runUntilIdle();  // the test thread is the main thread
        reports = std::make_shared<NATTReports>(session, screens);
        installNATTReports(reports);
    }
    // Uninstalled in the destructor body, which runs before the members are destroyed, so the
    // installed reports do not outlive the session they use.
    ~Registry() override { installNATTReports(nullptr); }

    std::shared_ptr<testsupport::TestHost> host = std::make_shared<testsupport::TestHost>();
    std::shared_ptr<testsupport::ScriptedTunnel> tunnel = std::make_shared<testsupport::ScriptedTunnel>();
    testsupport::Listener relay;
    DeviceSession session{host, tunnel};
    std::shared_ptr<TestScreens> screens = std::make_shared<TestScreens>();
    std::shared_ptr<NATTReports> reports;
};

std::shared_ptr<AddrItem> tunnelEntry(const std::string& uuid, const std::string& name) {
    auto item = makeEntry(1, "127.0.0.1", 80);
    item->setUuid(uuid);
    item->setName(name);
    item->connectMethod = 3;
    return item;
}

}  // namespace

TEST_F(Registry, DoubleCloseStartsOneCloseAndTheIdStaysClosingUntilItsLineDrop) {
    auto item = tunnelEntry("dev-1", "Yard");
    session.registerNATTLogin("dev-1");
    session.setCurrentNATTID("dev-1");
    session.closeNATTConnection(item);
    // The second call comes while the id is still closing, or closed but not yet reported dropped;
    // either way it must not start another close.
    session.closeNATTConnection(item);
    while (session.runningWorkers() > 0) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(tunnel->closes, 1);
    // The worker is done, yet the id stays here: closing ends with the line drop, not with the
    // close call. The current id is already cleared by then.
    EXPECT_EQ(session.nattClosingArray(), std::vector<std::string>{"dev-1"});
    EXPECT_EQ(session.currentNATTID(), "");
    // The library reports the drop on a thread of its own.
    std::thread([] { NATT_LineDropCallback(nullptr, "dev-1"); }).join();
    EXPECT_TRUE(session.nattClosingArray().empty());
    EXPECT_TRUE(session.nattLoginedArray().empty());
    // Nothing registered: nothing to close.
    session.closeNATTConnection(item);
    EXPECT_EQ(tunnel->closes, 1);
}

TEST_F(Registry, ConnectWaitsWhileTheTunnelCloses) {
    compat::ManualClock clock;
    compat::ScopedClock scoped(clock);
    // The relay really listens on this port, so the connect that follows the wait can succeed.
    tunnel->port = relay.port();
    auto item = tunnelEntry("dev-2", "Porch");
    session.registerNATTLogin("dev-2");
    session.closeNATTConnection(item);
    auto connected = std::async(std::launch::async, [&] {
        int fd = -1;
        bool ok = session.connectToNATTAction(item, &fd);
        if (fd >= 0) ::close(fd);
        return ok;
    });
    while (clock.waiterCount() == 0) std::this_thread::sleep_for(1ms);
    clock.advance(1s);
    EXPECT_EQ(tunnel->connects, 0);
    session.handleNATTLineDrop2("dev-2");
    // The connecting thread sleeps on the manual clock and may do so several times, so time moves
    // in 200 ms steps until the result is there; a single step could leave it asleep.
    while (connected.wait_for(0ms) != std::future_status::ready) {
        clock.advance(200ms);
        std::this_thread::sleep_for(100us);
    }
    EXPECT_TRUE(connected.get());
    EXPECT_EQ(tunnel->connects, 1);
    // Closing and dropping took the id out of the login list, so its presence here comes from the
    // new connect.
    EXPECT_EQ(session.nattLoginedArray(), std::vector<std::string>{"dev-2"});
}

TEST_F(Registry, ConnectGivesUpAfterFiftyOneClosingChecks) {
    compat::ManualClock clock;
    compat::ScopedClock scoped(clock);
    auto item = tunnelEntry("dev-3", "Shed");
    session.registerNATTLogin("dev-3");
    session.closeNATTConnection(item);
    // No line drop arrives in this test, so the id stays closing and the wait has to end by its
    // own limit, with false and without a tunnel connect.
    auto connected = std::async(std::launch::async, [&] { return session.connectToNATTAction(item, nullptr); });
    while (connected.wait_for(0ms) != std::future_status::ready) {
        clock.advance(200ms);
        std::this_thread::sleep_for(100us);
    }
    EXPECT_FALSE(connected.get());
    EXPECT_EQ(tunnel->connects, 0);
}

TEST(StatusRules, AccountAndHolderSteps) {
    struct Case {
        // code is the result recorded so far and status the one just reported; the flags below are
        // the expected step. With {0, 3} the status is recorded and the owner alerted without a
        // stop, while {3, 1} leaves all three flags false.
        int code, status;
        bool playback;
        bool record, stop, alert;
    } account[] = {
        {0, 2, false, false, true, false},  // live view: data used up is not recorded
        {0, 2, true, true, true, false},    // timeline playback records it
        {0, 1, false, true, true, false},
        {0, 3, false, true, false, true},
        {3, 1, false, false, false, false},  // a settled code stays
        {5, 5, false, false, false, false},
    };
    for (const Case& c : account) {
        app::StatusStep s = app::accountStatusStep(c.code, c.status, c.playback);
        EXPECT_EQ(s.record, c.record) << c.code << "/" << c.status;
        EXPECT_EQ(s.stop, c.stop) << c.code << "/" << c.status;
        EXPECT_EQ(s.alertOwnerQuota, c.alert) << c.code << "/" << c.status;
    }
    EXPECT_TRUE(app::holderStatusStep(0, 3, false).stop);
    EXPECT_FALSE(app::holderStatusStep(0, 3, true).stop);
    EXPECT_TRUE(app::holderStatusStep(0, 3, true).record);
    EXPECT_FALSE(app::holderStatusStep(2, 1, true).stop);
    EXPECT_EQ(app::lineDropErrorCode(1), -37);
    EXPECT_EQ(app::lineDropErrorCode(2), -35);
    EXPECT_EQ(app::lineDropErrorCode(3), -59);
}

TEST_F(Registry, StatusReportsOfTheCurrentDeviceGoToTheAccount) {
    session.setCurrentNATTID("dev-4");
    screens->cloud->setPchAccount("owner@example.net");
    {
        std::lock_guard guard(screens->lock);
        screens->view.exists = true;
        screens->view.bReadyShow = true;
        screens->view.bInfoPanelShow = true;
        screens->view.curAddrItem = tunnelEntry("dev-4", "Hall");
    }
    std::thread([] { NATT_StatusCallback(nullptr, "owner@example.net", "dev-4", 600, 5000, 0, 2); }).join();
    EXPECT_EQ(screens->cloud->nattRetCode, 0) << "status 2 in live view is not recorded";
    EXPECT_EQ(screens->cloud->currentRemainingTime, 0u);

    std::thread([] { NATT_StatusCallback(nullptr, "owner@example.net", "dev-4", 600, 5000, 0, 0); }).join();
    // Read straight after the join, without draining the main loop, so the account has to be
    // updated before the callback returns.
    EXPECT_EQ(screens->cloud->currentRemainingTime, 600u);
    EXPECT_EQ(screens->cloud->displayRemainingTime, 600u);
    EXPECT_EQ(screens->cloud->currentRemainingQuota, 5000u);
    // The reported account name equals the one set on the cloud info, which makes the quota the
    // user's own; the tablet test reports another name and gets false.
    EXPECT_TRUE(screens->cloud->isOwnQuatoAccount);
    std::thread([] { NATT_StatusCallback(nullptr, "owner@example.net", "dev-4", 590, 4000, 0, 0); }).join();
    EXPECT_EQ(screens->cloud->currentRemainingTime, 590u);
    EXPECT_EQ(screens->cloud->displayRemainingTime, 600u) << "later reports only update the current time";
    EXPECT_EQ(screens->calls(), std::vector<std::string>{"updateNATTInfo"});

    // View state 12 counts as playback, so status 2 now follows the second row of the account
    // table and is recorded.
    screens->viewState = 12;
    std::thread([] { NATT_StatusCallback(nullptr, "owner@example.net", "dev-4", 0, 0, 0, 2); }).join();
    EXPECT_EQ(screens->cloud->nattRetCode, 2) << "the timeline records it";
}

TEST_F(Registry, TabletReportsReachTheTileShowingTheDevice) {
    screens->pad = true;
    NATTQuotaState first, second;
    screens->tiles = {{tunnelEntry("dev-a", "A"), &first, false}, {tunnelEntry("dev-b", "B"), &second, true}};
    std::vector<std::thread> threads;
    // Four threads report the same numbers at once; the tile must end up with them and be
    // refreshed once, hence the single updateNATTInfo:B below.
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([] { NATT_StatusCallback(nullptr, "viewer", "dev-b", 300, 77, 0, 0); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(first.currentRemainingTime, 0u);
    EXPECT_EQ(second.currentRemainingTime, 300u);
    EXPECT_EQ(second.currentRemainingQuota, 77u);
    EXPECT_FALSE(second.isOwnQuatoAccount);
    EXPECT_EQ(screens->calls(), std::vector<std::string>{"updateNATTInfo:B"});

    std::thread([] { NATT_LineDropCallback(nullptr, "dev-a"); }).join();
    EXPECT_EQ(screens->calls(), (std::vector<std::string>{"updateNATTInfo:B", "dropConnect:A"}));
}

TEST_F(Registry, PhoneLineDropsByScreen) {
    session.setCurrentNATTID("dev-5");
    auto item = tunnelEntry("dev-5", "Gate");
    {
        std::lock_guard guard(screens->lock);
        screens->view.exists = true;
        screens->view.bReadyShow = true;
        screens->view.curAddrItem = item;
    }
    // 600 s left and no extra page: ignored.
    screens->cloud->currentRemainingTime = 600;
    NATT_LineDropCallback(nullptr, "dev-5");
    EXPECT_TRUE(screens->calls().empty());
    // 10 s left: the view drops the connection.
    screens->cloud->currentRemainingTime = 10;
    NATT_LineDropCallback(nullptr, "dev-5");
    EXPECT_EQ(screens->calls(), std::vector<std::string>{"dropConnect"});
    // A web page on a phone keeps the identifier and alerts.
    screens->viewState = 14;
    std::thread([] { NATT_LineDropCallback(nullptr, "web-dev"); }).join();
    EXPECT_EQ(session.droppedWebNATTID(), "web-dev");
    EXPECT_EQ(screens->calls().back(), "handleNATTLineDrop:Connection is dropped!");
    // Live view of the recorder pages (states 2 to 5): ignored.
    screens->viewState = 3;
    // The 10 s left are still set and dropped the connection in view state 1, so the view state is
    // what holds the drop back here. The two calls counted are the earlier ones.
    NATT_LineDropCallback(nullptr, "dev-5");
    EXPECT_EQ(screens->calls().size(), 2u);
}
