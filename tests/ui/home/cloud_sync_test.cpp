// The cloud address-book synchronisation on the home screen against a scripted cloud engine that
// hands the service's replies over from a worker thread: sync (3), update (4) and check (5), the
// bodies read back with `base64 -d` and the digest compared with `md5sum`; rows read with sqlite3.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "HomeScreenFixture.h"
#include "tests/kit/test_peers.h"
#include "app/SnapshotLoop.h"

namespace {

using hometest::findByName;
using hometest::HomeScreenTest;
using hometest::sqlite;

std::string shell(const std::string& command) { return testpeers::shellOutput(command); }

// A body "&data=<Base64>" as the service reads it.
std::string decoded(const std::string& body) {
    if (body.rfind("&data=", 0) != 0) return "(not a data body: " + body + ")";
    return shell("printf '%s' '" + body.substr(6) + "' | base64 -d");
}

std::string md5sum(const std::string& text) { return shell("printf '%s' '" + text + "' | md5sum").substr(0, 32); }

// The account service's engine: each action's reply is handed to the home screen from a worker,
// which goes on with the action the reply left (4 update, 5 check) as the real engine does.
class ScriptedCloud : public CloudAccountEngine {
public:
    ~ScriptedCloud() override { join(); }
    void doCloudAction(int action, bool) override {
        join();
        cloud->syncProcess = true;
        cloud->action = action;
        done = false;
        worker_ = std::thread([this, action] {
            for (int a = action;;) {
                sent.emplace_back(a, a == 3 ? std::string() : cloud->postString.value_or(""));
                home->syncAddressbookWithServer(reply(a), a);
                const int next = cloud->action;  // written by the apply on the main thread, before it returned
                if (next <= a) break;
                a = next;
            }
            kit::RunLoop::main().post([this] {
                cloud->syncProcess = false;
                done = true;
            });
        });
    }
    void join() {
        if (worker_.joinable()) worker_.join();
    }

    std::function<std::string(int action)> reply;
    std::vector<std::pair<int, std::string>> sent;  // action, body; read after `done`
    std::atomic<bool> done{false};
    AddressbookViewController* home = nullptr;
    AppCloudInfo* cloud = nullptr;

private:
    std::thread worker_;
};

class CloudSyncTest : public HomeScreenTest {
protected:
    void start() {
        services.cloudEngine = engine;
        services.push = push;
        services.network = std::make_shared<apptest::FixedNetwork>();
        launch(hometest::convertedBook);
        delegate->myCloud->linked = true;
        ASSERT_EQ(sqlite(database(), hometest::kDeviceTableSql + std::string(R"(
INSERT INTO ADDRESSBOOK2 (FIELD_UUID, FILELD_MODIFYTIME, FIELD_DELETE, FIELD_KIND, FIELD_NAME, FIELD_IP, FIELD_PORT,
  FIELD_USERNAME, FIELD_PASSWORD, FIELD_MAC, FIELD_PUSHNOTIFY, FIELD_SORTINDEX, FIELD_STATUS) VALUES
 ('C1000000-0000-4000-8000-000000000001', 1234, 0, 1, 'Own changed', '10.0.0.1', 80, 'admin', 'pw', '', 0, 1, 0),
 ('C2000000-0000-4000-8000-000000000002', 0, 0, 1, 'Own pushing', '10.0.0.2', 80, 'admin', 'pw', '00:AA', 1, 2, 0),
 ('C3000000-0000-4000-8000-000000000003', 0, 0, 2, 'Buddy', '10.0.0.3', 80, 'guest', 'pw', '', 0, 3, 1),
 ('C4000000-0000-4000-8000-000000000004', 0, 0, 0, 'Local', '10.0.0.4', 80, 'admin', 'pw', '', 0, 4, 0),
 ('C5000000-0000-4000-8000-000000000005', 0, 1, 1, 'Removed', '10.0.0.5', 80, 'admin', 'pw', '', 0, 5, 0);
)")),
                  "");
        openScreen();
        engine->home = home.get();
        engine->cloud = delegate->myCloud.get();
    }
    // One exchange as the home screen starts it (pull-to-refresh, say), to its end.
    void exchange() {
        engine->sent.clear();
        home->syncUpdateToServer(0, 1);
        waitForExchange();
    }
    void waitForExchange() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!engine->done && std::chrono::steady_clock::now() < deadline) {
            kit::RunLoop::main().runUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(engine->done);
        engine->join();
        kit::RunLoop::main().runUntilIdle();
    }
    ~CloudSyncTest() override { engine->join(); }

    std::shared_ptr<ScriptedCloud> engine = std::make_shared<ScriptedCloud>();
    std::shared_ptr<hometest::RecordingPush> push = std::make_shared<hometest::RecordingPush>();
};

// The web-page screen's Wi-Fi set-up, as the synchronisation tells it.
class RecordingWebPage : public app::WebPageSnapshotLink {
public:
    void wifiEndWithMac(const std::string& mac) override { ended.push_back(mac); }
    std::vector<std::string> ended;
};

TEST_F(CloudSyncTest, SyncThenUpdateThenCheck) {
    start();
    // The digest of the own and buddy rows the service will hold after the update.
    const std::string digest = md5sum("C1000000-0000-4000-8000-000000000001C2000000-0000-4000-8000-000000000002C3000000-0000-4000-8000-000000000003C6000000-0000-4000-8000-000000000006");
    engine->reply = [&](int action) -> std::string {
        switch (action) {
        case 3:
            return "0\nOK\ninfo=1800000000&0123&&Nick\n"
                   "item.C2000000-0000-4000-8000-000000000002=b&Own pushing&admin&pw&10.0.0.2&80&00:aa&0&0&2&0&&&0&0&0&0&USER&2&\n"
                   "item.C6000000-0000-4000-8000-000000000006=c&New cam=east&admin&pw&5.6.7.8&81&00:BB&98&65793&3&1&NVR-8&relay.x&1&2&100&1&SUPERVISOR&1&\n"
                   "item.C5000000-0000-4000-8000-000000000005=c&Removed&admin&pw&10.0.0.5&80&&0&0&0&0&&&0&0&0&0&GUEST&0&\n"
                   "item.C4000000-0000-4000-8000-000000000004=d\n"
                   "group.X=1\n"
                   "status.on=C1000000-0000-4000-8000-000000000001&C6000000-0000-4000-8000-000000000006\n";
        case 4: return "0\nOK\ninfo=1800000100&" + digest + "&&Nick\n";
        default: return "0\nOK\n";
        }
    };
    exchange();
    ASSERT_EQ(engine->sent.size(), 2u) << "the digest matched: no check";
    EXPECT_EQ(engine->sent[0].first, 3);
    EXPECT_EQ(engine->sent[1].first, 4);
    const std::string update = decoded(engine->sent[1].second);
    EXPECT_EQ(update.rfind("item.C1000000-0000-4000-8000-000000000001=c&Own changed&admin&pw&10.0.0.1&80&&", 0), 0u) << update;
    EXPECT_NE(update.find("&GUEST&0&\nitem.C5000000-0000-4000-8000-000000000005=d\n"), std::string::npos) << update;
    EXPECT_EQ(std::count(update.begin(), update.end(), '&'), 19) << "nineteen fields, each followed by \"&\"";

    const AddrItemList list = home->list();
    auto fresh = findByName(list, "New cam=east");
    ASSERT_TRUE(fresh) << "a name holding \"=\" is kept whole";
    EXPECT_EQ(fresh->deviceKind, 1);
    EXPECT_EQ(fresh->avOption, 3);
    EXPECT_EQ(fresh->webServerID, 98);
    EXPECT_EQ(fresh->serverIP(), "relay.x");
    EXPECT_EQ(fresh->userCloudLevel, 1);
    EXPECT_EQ(fresh->isDVRServer, 1);
    EXPECT_EQ(fresh->isOnline, 1);
    auto pushing = findByName(list, "Own pushing");
    EXPECT_EQ(pushing->deviceKind, 2) << "a \"b\" line makes an own entry a buddy entry";
    EXPECT_EQ(pushing->pushNotify, 0) << "and switches its push off";
    EXPECT_EQ(push->removedMacs, std::vector<std::string>{"00:AA"}) << "at the push server too";
    EXPECT_EQ(findByName(list, "Buddy")->isOnline, 0) << "left out of the status line";
    EXPECT_EQ(findByName(list, "Own changed")->isOnline, 1);
    EXPECT_TRUE(findByName(list, "Local")) << "the service never deletes a local entry";
    EXPECT_FALSE(findByName(list, "Removed")) << "a local removal wins";
    EXPECT_EQ(sqlite(database(), "SELECT FIELD_UUID, FIELD_KIND, FILELD_MODIFYTIME, FIELD_STATUS & 1 FROM ADDRESSBOOK2 "
                                 "ORDER BY FIELD_UUID;"),
              "C1000000-0000-4000-8000-000000000001|1|0|1\nC2000000-0000-4000-8000-000000000002|2|0|0\nC3000000-0000-4000-8000-000000000003|2|0|0\nC4000000-0000-4000-8000-000000000004|0|0|0\nC6000000-0000-4000-8000-000000000006|1|0|1");
    EXPECT_TRUE(delegate->myCloud->bSyncedCloud);
    EXPECT_EQ(delegate->myCloud->lastSyncTime, 1800000100);
    EXPECT_EQ(delegate->myCloud->nickName, std::optional<std::string>("Nick"));

    // A second exchange: nothing to send, and the service's digest differs: the check body.
    engine->reply = [](int action) -> std::string {
        return action == 3 ? "0\nOK\ninfo=1800000200&ffffffffffffffffffffffffffffffff&&Nick\n" : "0\nOK\n";
    };
    delegate->myCloud->bSyncedCloud = false;
    exchange();
    ASSERT_EQ(engine->sent.size(), 2u);
    EXPECT_EQ(engine->sent[1].first, 5);
    EXPECT_EQ(decoded(engine->sent[1].second), "item_list=C1000000-0000-4000-8000-000000000001&C2000000-0000-4000-8000-000000000002&C3000000-0000-4000-8000-000000000003&C6000000-0000-4000-8000-000000000006\n");
    EXPECT_TRUE(delegate->myCloud->bSyncedCloud) << "the check reply ends the exchange";
    EXPECT_EQ(delegate->myCloud->lastSyncTime, 1800000100) << "a check was needed: the time stays";
}

// Changes made in the list's edit mode reach the account when the mode is left.
TEST_F(CloudSyncTest, LeavingEditModeSynchronisesAPendingChange) {
    start();
    engine->reply = [](int) -> std::string { return "0\nOK\n"; };
    delegate->myCloud->bNeedSyncAddress = true;
    home->EditButtonPressed();
    ASSERT_EQ(home->iViewState(), home::kStateEditMode);
    EXPECT_TRUE(engine->sent.empty());
    home->EditButtonPressed();
    EXPECT_EQ(home->iViewState(), home::kStateList);
    EXPECT_FALSE(delegate->myCloud->bNeedSyncAddress);
    waitForExchange();
    ASSERT_FALSE(engine->sent.empty());
    EXPECT_EQ(engine->sent[0].first, 3);
}

// Texts that would shift the fields leave their entry out of the update (logged); an unlinked
// account starts nothing.
TEST_F(CloudSyncTest, UnsafeEntriesAreLeftOutAndUnlinkedAccountsWait) {
    start();
    findByName(home->list(), "Own changed")->setName("A & B");
    engine->reply = [](int) -> std::string { return "0\nOK\n"; };
    exchange();
    ASSERT_EQ(engine->sent.size(), 2u);
    EXPECT_EQ(decoded(engine->sent[1].second), "item.C5000000-0000-4000-8000-000000000005=d\n");
    EXPECT_TRUE(log.contains("left out"));

    delegate->myCloud->linked = false;
    engine->sent.clear();
    home->syncUpdateToServer(0, 1);
    EXPECT_TRUE(engine->sent.empty());
}

// Push goes with a deleted entry and with a changed account level (with the alert); a new own
// entry ends the Wi-Fi set-up page that waits for it.
TEST_F(CloudSyncTest, PushRemovalsAndTheWifiSetUpNotice) {
    start();
    auto page = std::make_shared<RecordingWebPage>();
    delegate->setWebPageScreen(page);
    home->setIViewState(14);
    auto changed = findByName(home->list(), "Own changed");
    changed->setMacAddress("00:C1");
    changed->pushNotify = 2;
    engine->reply = [](int action) -> std::string {
        if (action != 3) return "0\nOK\n";
        return "0\nOK\n"
               "item.C2000000-0000-4000-8000-000000000002=c&Own pushing&admin&pw&10.0.0.2&80&00:AA&0&0&0&0&&&0&0&0&0&GUEST&0&\n"
               "item.C1000000-0000-4000-8000-000000000001=d\n"
               "item.C7000000-0000-4000-8000-000000000007=c&Wi-Fi cam&admin&pw&10.0.0.7&80&00:CC&0&0&0&0&&&0&0&0&0&USER&0&\n";
    };
    exchange();
    EXPECT_EQ(push->removedMacs, (std::vector<std::string>{"00:AA", "00:C1"}));
    EXPECT_EQ(findByName(home->list(), "Own pushing")->pushNotify, 0);
    EXPECT_EQ(findByName(home->list(), "Own pushing")->userCloudLevel, 4);
    ASSERT_TRUE(home->presentedAlert());
    EXPECT_EQ(home->presentedAlert()->message(),
              "Own pushing: Push Video will be disabled because the user level of your account is changed.");
    EXPECT_FALSE(findByName(home->list(), "Own changed"));
    EXPECT_EQ(page->ended, std::vector<std::string>{"00:CC"});
    EXPECT_EQ(sqlite(database(), "SELECT FIELD_PUSHNOTIFY FROM ADDRESSBOOK2 WHERE FIELD_UUID LIKE 'C2%';"), "0");

    // Away from the set-up page, a new entry is only stored.
    home->setIViewState(0);
    engine->reply = [](int action) -> std::string {
        return action == 3 ? "0\nOK\nitem.C8000000-0000-4000-8000-000000000008=c&Other&admin&pw&10.0.0.8&80&00:DD&0&0&0&0&\n"
                           : "0\nOK\n";
    };
    exchange();
    EXPECT_TRUE(findByName(home->list(), "Other"));
    EXPECT_EQ(page->ended.size(), 1u);
}

// Another account: the old account's entries go at once, local entries are marked to go to the
// new account; the switch itself waits for the running exchange, then an exchange starts.
TEST_F(CloudSyncTest, AnotherAccountTakesOverAfterTheRunningExchange) {
    start();
    AppCloudInfo& cloud = *delegate->myCloud;
    cloud.account = "old@example.com";
    cloud.curAccount = "New@example.com";
    cloud.curPassword = "pw2";
    cloud.lastSyncTime = 1700000000;
    cloud.syncProcess = true;  // an exchange runs
    home->syncWithNewAccount(true);
    kit::RunLoop::main().runUntilIdle();

    std::vector<std::string> names;
    for (const auto& e : home->list()) names.push_back(e->name());
    EXPECT_EQ(names, std::vector<std::string>{"Local"});
    EXPECT_EQ(sqlite(database(), "SELECT FIELD_UUID, FILELD_MODIFYTIME, FILELD_SORTTIME FROM ADDRESSBOOK2;"),
              "C4000000-0000-4000-8000-000000000004|1800000000|1800000000");
    EXPECT_TRUE(home->isActivityShown());
    EXPECT_EQ(cloud.account, std::optional<std::string>("old@example.com")) << "not before the exchange ends";
    EXPECT_TRUE(engine->sent.empty());

    engine->reply = [](int) -> std::string { return "0\nOK\n"; };
    clock.advance(std::chrono::seconds(1));
    kit::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(engine->sent.empty()) << "still running";
    cloud.syncProcess = false;
    clock.advance(std::chrono::seconds(1));
    kit::RunLoop::main().runUntilIdle();
    waitForExchange();
    ASSERT_FALSE(engine->sent.empty());
    EXPECT_EQ(engine->sent[0].first, 3);
    EXPECT_EQ(cloud.account, std::optional<std::string>("New@example.com"));
    EXPECT_STREQ(cloud.pchAccount(), "New@example.com");
    EXPECT_EQ(cloud.password, std::optional<std::string>("pw2"));
    EXPECT_FALSE(cloud.curAccount);
    EXPECT_FALSE(cloud.curPassword);
    EXPECT_NE(sqlite(database(), "SELECT FIELD_TEXT FROM APPCONFIG WHERE FIELD_TYPE=1;").find("New@example.com"),
              std::string::npos);
}

// The account was unlinked: its entries go from the list and the database, push registrations
// with them; an entry busy upgrading is only marked.
TEST_F(CloudSyncTest, AnUnlinkedAccountTakesItsEntriesAlong) {
    start();
    findByName(home->list(), "Buddy")->isUpgradeFW = 1;
    home->RemoveCloudDevice();
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(push->unregistered, std::vector<std::string>{"Own pushing"});
    std::vector<std::string> names;
    for (const auto& e : home->list()) names.push_back(e->name());
    EXPECT_EQ(names, (std::vector<std::string>{"Buddy", "Local"}));
    EXPECT_EQ(findByName(home->list(), "Buddy")->deleteFlag, 1);
    EXPECT_EQ(sqlite(database(), "SELECT FIELD_UUID FROM ADDRESSBOOK2;"), "C4000000-0000-4000-8000-000000000004");
}

}  // namespace
