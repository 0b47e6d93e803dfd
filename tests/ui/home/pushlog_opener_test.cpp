// The home screen's Push Log button: the push log opens over the address book with rows from the
// simulated push-log service, finds its recorders in the home screen's book, hands a row's play
// to the home screen's download playback, and is released when the home screen comes back.
#include <gtest/gtest.h>

#include "cloud/PushlogViewController.h"
#include "kit/NavigationController.h"
#include "tests/app/session_support.h"
#include "tests/support/DevSim.h"
#include "tests/ui/home/HomeScreenFixture.h"
#include "ui/home/HomeStateModel.h"

namespace {

using namespace std::chrono_literals;

// Only the first entry can match the recorder that start() stores: its MAC differs from the stored
// one in letter case alone, while the second entry's MAC belongs to no row. The time 1709802000 is
// 2024-03-07 09:00:00 UTC.
const char* kLog = R"({"listeners": [{"name": "pushlog", "protocol": "pushlog"}],
  "pushlog": {"entries": [
    {"serid": 30, "mac": "00:11:22:aa:bb:cc", "name": "Gate", "message": "Motion", "time": 1709802000,
     "method": "DownloadPlayBack", "channel": 0},
    {"serid": 29, "mac": "00:99:99:99:99:99", "name": "Other", "message": "Motion", "time": 1709802000,
     "method": "DownloadPlayBack", "channel": 2}]}})";

class PushLogOpenerTest : public hometest::HomeScreenTest {
protected:
    void start(const testsupport::DevSim& sim) {
        const int port = sim.port("pushlog");
        // The port is captured by value because the callback is kept in the fixture and must not
        // refer to a local of start().
        configure = [port](VistamoorAppDelegate::Config& c) { c.pushLogHost = "127.0.0.1:" + std::to_string(port); };
        launch(hometest::convertedBook);
        // The row goes in after launch() and before openScreen(), so the list the screen loads
        // already holds it; the size check below confirms that.
        ASSERT_EQ(hometest::sqlite(database(), std::string(hometest::kDeviceTableSql) +
                                                   "INSERT INTO ADDRESSBOOK2 (FIELD_UUID, FIELD_DELETE, FIELD_KIND, "
                                                   "FIELD_NAME, FIELD_IP, FIELD_PORT, FIELD_USERNAME, FIELD_PASSWORD, "
                                                   "FIELD_MAC, FIELD_SORTINDEX) VALUES "
                                                   "('c0000000-0000-4000-8000-000000000007', 0, 0, 'Recorder', "
                                                   "'127.0.0.1', 9, 'admin', 'pw', '00:11:22:AA:BB:CC', 1);"),
                  "");
        openScreen();
        ASSERT_EQ(home->list().size(), 1u);
        delegate->tokenLen = 32;
        delegate->tokenIDStr = "0a,0b";
    }
    // Returns false if the condition does not hold within 20 seconds. The result is taken before
    // the main loop is drained, so work still queued runs but cannot change the answer.
    bool pumpUntil(const std::function<bool()>& done) {
        const bool ok = testsupport::pumpUntil(done, 20s);
        kit::RunLoop::main().runUntilIdle();
        return ok;
    }

    // The service and the transitions run in real time here.
    hometest::RealTime realClock;
    // Declared after realClock, which it refers to: members are destroyed in reverse order, so the
    // clock outlives this scope.
    compat::ScopedClock realTime{realClock};
};

TEST_F(PushLogOpenerTest, TheButtonOpensTheLogWhosePlayTakesTheDownloadRoad) {
    testsupport::DevSim sim(kLog);
    ASSERT_TRUE(sim.ok()) << sim.error();
    start(sim);
    // A non-zero badge makes the later check for 0 prove that opening the log clears it.
    app->setApplicationIconBadgeNumber(3);

    home->pushLogButtonClicked();
    EXPECT_EQ(home->iViewState(), home::kStatePushLog);
    EXPECT_EQ(app->applicationIconBadgeNumber(), 0);
    auto log = home->pushLogController;
    ASSERT_TRUE(log);
    // The rows are read only once the log is on top, the transition has ended and its network
    // action is over.
    ASSERT_TRUE(pumpUntil([&] {
        return navigation->topViewController() == log.get() && !navigation->isTransitioning() &&
               !log->bNetworkAction;
    })) << sim.log();
    ASSERT_EQ(log->items.size(), 2u);
    const std::vector<std::string> requests = sim.captured("pushlog");
    ASSERT_EQ(requests.size(), 2u);
    // The ampersands on both sides pin the whole token, so a cut or longer one fails.
    EXPECT_NE(requests[1].find("&token_id=0a,0b&"), std::string::npos) << requests[1];

    EXPECT_EQ(log->items[0]->addrItem, home->list().front()) << "found by its MAC, whatever the case";
    EXPECT_EQ(log->items[0]->itemRow, 0);
    // An entry without a recorder in the book still gets its row.
    EXPECT_FALSE(log->items[1]->addrItem);

    log->PlayAction(0);
    EXPECT_EQ(home->iPlayType, 6);
    ASSERT_TRUE(home->downloadParam);
    const DLParam& w = *home->downloadParam;
    EXPECT_EQ(w.channel, 1) << "channel 0 plays channel 1";
    // The window runs from 3 seconds before the entry's 09:00:00 to 177 seconds after it, three
    // minutes in all.
    EXPECT_EQ(std::vector<int32_t>(w.start, w.start + 6), (std::vector<int32_t>{2024, 3, 7, 8, 59, 57}));
    EXPECT_EQ(std::vector<int32_t>(w.end, w.end + 6), (std::vector<int32_t>{2024, 3, 7, 9, 2, 57}));
    EXPECT_EQ(home->curLoginItem(), home->list().front());
    EXPECT_TRUE(pumpUntil([&] { return screens->playbacks == 1; }));

    // Back on the address book: the push log is released.
    std::weak_ptr<PushlogViewController> gone = log;
    // The test's own strong reference must go first, or the weak one below could never expire.
    log.reset();
    navigation->popViewController(false);
    returnToHome();
    EXPECT_EQ(home->pushLogController, nullptr);
    EXPECT_EQ(home->iViewState(), home::kStateList);
    EXPECT_TRUE(pumpUntil([&] { return gone.expired(); }));
}

}  // namespace
