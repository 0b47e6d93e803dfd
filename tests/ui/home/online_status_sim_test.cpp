// The home screen's online status against the simulator: entries named by a cloud identifier
// through the device-status service (devsim over TLS, with the test certificates), entries
// added by address by a login to simulated devices. The rows are read back with sqlite3.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "BuildPaths.h"
#include "HomeScreenFixture.h"
#include "kit/NavigationController.h"
#include "kit/TextField.h"
#include "list_test_support.h"
#include "tests/app/session_support.h"
#include "tests/support/DevSim.h"
#include "tests/support/TestPki.h"
#include "ui/settings/DetailTableViewController.h"

namespace {

using namespace std::chrono_literals;
using hometest::findByName;
using testsupport::testPki;

// The status service: devsim's https listener answering the status CGI with `responses`, after
// a reply that names no device for the check the home screen makes when it loads (unless
// `startupCheck` is false: a screen loaded with no entries asks nothing).
std::string statusScenario(const std::string& responses, bool startupCheck = true) {
    const std::string leading = startupCheck ? R"({"body_lines": ["0", "OK"]}, )" : "";
    return testsupport::httpsScenario(
        "cloud", R"([{"path": "/cgi-bin/GetUUIDStatus.cgi", "action": "get_uuid_status", "responses": [)" + leading +
                     responses.substr(responses.find('[') + 1) + "}]");
}

// The home screen with the LAN search's results and the pull-to-refresh control a test sets.
class StatusScreen : public AddressbookViewController {
public:
    using AddressbookViewController::AddressbookViewController;
    bool bSearchThreadRun() override { return false; }
    std::vector<SearchDeviceResult> searchResults() override { return lan; }
    PullToRefreshControl* pullToRefreshManager() override { return refresh; }
    std::vector<SearchDeviceResult> lan;  // set before the screen's workers run
    listtest::RecordingRefresh* refresh = nullptr;
};

class OnlineStatusSimTest : public hometest::HomeScreenTest {
protected:
    // Launches with the status service `status` (null: none) and `rows` in the device table; the
    // check the screen makes when it loads has ended, and its request and its end of the
    // pull-to-refresh are forgotten.
    void start(testsupport::DevSim* status, const std::string& rows, std::vector<SearchDeviceResult> lan = {}) {
        const int statusPort = status ? status->port("cloud") : 0;
        configure = [statusPort](VistamoorAppDelegate::Config& c) {
            if (statusPort) c.deviceStatusHost = "127.0.0.1:" + std::to_string(statusPort);
            c.cloudCAFile = testPki() + "/ca.pem";
        };
        launch(hometest::convertedBook);
        ASSERT_EQ(hometest::sqlite(database(), hometest::kDeviceTableSql + rows), "");
        screen = kit::make<StatusScreen>(*delegate, screens);
        screen->lan = std::move(lan);
        screen->refresh = &refresh;
        home = screen;
        navigation = std::make_shared<kit::NavigationController>(home);
        window = kit::make<kit::Window>();
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        kit::RunLoop::main().runUntilIdle();
        ASSERT_TRUE(checksEnded());
        if (status) status->clearCaptured();
        refresh.finished = 0;
        refresh.loading = true;
    }

    // Runs the main loop until `done` or 20 s, then once more for what `done` left queued.
    bool pumpUntil(const std::function<bool()>& done) {
        const bool ok = testsupport::pumpUntil(done, std::chrono::seconds(20));
        kit::RunLoop::main().runUntilIdle();
        return ok;
    }
    bool checksEnded() { return pumpUntil([&] { return home->checkSyncOnlineActionEnd(0); }); }

    std::string rows(const std::string& columns) {
        return hometest::sqlite(database(), "SELECT FIELD_NAME, " + columns + " FROM ADDRESSBOOK2 ORDER BY FIELD_SORTINDEX;");
    }

    ~OnlineStatusSimTest() override {
        closeScreen();
        screen.reset();
    }

    // The devices, the status service and their time-outs run in real time here.
    hometest::RealTime realClock;
    compat::ScopedClock realTime{realClock};
    std::shared_ptr<StatusScreen> screen;
    listtest::RecordingRefresh refresh;
};

const char* kIdentifierRows = R"(
INSERT INTO ADDRESSBOOK2 (FIELD_UUID, FIELD_DELETE, FIELD_KIND, FIELD_NAME, FIELD_IP, FIELD_PORT, FIELD_USERNAME,
  FIELD_PASSWORD, FIELD_MAC, FIELD_SORTINDEX, FIELD_PARAM, FIELD_STATUS) VALUES
 ('a0000000-0000-0000-0000-000000000001', 0, 3, 'Comes online', 'ID-A', 0, 'admin', 'pw', '', 1, '', 0),
 ('a0000000-0000-0000-0000-000000000002', 0, 3, 'Found on the LAN', 'ID-B', 0, 'admin', 'pw', '00:11:22:AA:BB:CC', 2, '', 1),
 ('a0000000-0000-0000-0000-000000000003', 0, 3, 'Goes offline', 'ID-C', 0, 'admin', 'pw', '', 3, '', 1),
 ('a0000000-0000-0000-0000-000000000004', 0, 3, 'Not listed', 'ID-D', 0, 'admin', 'pw', '', 4, 'serverip=old.relay', 1),
 ('a0000000-0000-0000-0000-000000000005', 0, 0, 'By address', '127.0.0.1', 80, 'admin', 'pw', '', 5, '', 0);
)";

// The cases of one 200 reply: online with a tunnel server, offline but found on the LAN by
// its MAC, offline, not listed, and a line for an identifier no entry has.
TEST_F(OnlineStatusSimTest, IdentifierStatusAppliesEveryLineOfTheReply) {
    testsupport::DevSim sim(statusScenario(R"([{"body_lines": ["0", "OK", "list.count=4",
        "list.1=ID-A&1&relay.example", "list.2=ID-B&0", "list.3=ID-C&0", "list.4=ID-Z&1"]}])"));
    ASSERT_TRUE(sim.ok()) << sim.error();
    ASSERT_FALSE(testPki().empty());
    start(&sim, kIdentifierRows, {{"127.0.0.5", "00:11:22:aa:bb:cc", 8000}});
    const AddrItemList list = home->list();
    ASSERT_EQ(list.size(), 5u);
    findByName(list, "Not listed")->setServerIP("old.relay");

    refresh.loading = true;
    home->syncDeviceOnlineStatus(1);
    ASSERT_TRUE(checksEnded()) << sim.log();
    const std::vector<std::string> requests = sim.captured("cloud");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find("GET /cgi-bin/GetUUIDStatus.cgi?action=get_uuid_status&UUIDS=ID-A,ID-B,ID-C,ID-D "),
              std::string::npos)
        << requests[0];
    EXPECT_EQ(refresh.finished, 1) << "the pull-to-refresh ends with the last check";

    auto a = findByName(list, "Comes online"), b = findByName(list, "Found on the LAN"),
         c = findByName(list, "Goes offline"), d = findByName(list, "Not listed");
    EXPECT_EQ(a->isOnline, 1);
    EXPECT_EQ(a->serverIP(), "relay.example");
    EXPECT_EQ(b->isOnline, 0) << "offline in memory";
    EXPECT_EQ(b->loginIpAddress(), "127.0.0.5");
    EXPECT_EQ(b->loginPort, 8000);
    EXPECT_TRUE(b->isGetIPValid);
    EXPECT_EQ(c->isOnline, 0);
    EXPECT_EQ(d->isOnline, 1) << "a line for another identifier changes nothing";
    EXPECT_EQ(d->serverIP(), "") << "a 200 reply clears the tunnel server of every identifier entry";
    EXPECT_EQ(rows("FIELD_STATUS & 1, instr(FIELD_PARAM, 'serverip=relay.example') > 0, "
                   "instr(FIELD_PARAM, 'serverip=old.relay') > 0"),
              "Comes online|1|1|0\n"
              "Found on the LAN|1|0|0\n"  // not written offline
              "Goes offline|0|0|0\n"
              "Not listed|1|0|1\n"
              "By address|0|0|0");
}

// A reply other than 200, and a service that closes without answering, change nothing.
TEST_F(OnlineStatusSimTest, FailedStatusRequestsChangeNothing) {
    testsupport::DevSim sim(statusScenario(R"([{"status": 500, "body_lines": ["0", "OK", "list.1=ID-A&1&x", "list.3=ID-C&0"]},
        {"close": "before_reply"}, {"delay_ms": 200, "body_lines": ["0", "OK", "list.1=ID-A&1"]}])"));
    ASSERT_TRUE(sim.ok()) << sim.error();
    start(&sim, kIdentifierRows);
    const AddrItemList list = home->list();
    findByName(list, "Not listed")->setServerIP("old.relay");
    for (int i = 0; i < 2; ++i) {
        home->syncDeviceOnlineStatus(1);
        ASSERT_TRUE(checksEnded()) << sim.log();
        EXPECT_EQ(findByName(list, "Comes online")->isOnline, 0) << i;
        EXPECT_EQ(findByName(list, "Goes offline")->isOnline, 1) << i;
        EXPECT_EQ(findByName(list, "Not listed")->serverIP(), "old.relay") << i;
    }
    EXPECT_EQ(sim.captured("cloud").size(), 2u);
    // A slow answer still arrives.
    home->syncDeviceOnlineStatus(1);
    ASSERT_TRUE(checksEnded()) << sim.log();
    EXPECT_EQ(findByName(list, "Comes online")->isOnline, 1);
    EXPECT_EQ(rows("FIELD_STATUS & 1"), "Comes online|1\nFound on the LAN|1\nGoes offline|1\nNot listed|1\nBy address|0");
}

// A request asked for while one is out goes out after it (not dropped), identifiers
// percent-encoded; the pull-to-refresh ends only after the last.
TEST_F(OnlineStatusSimTest, SecondRequestWaitsForTheFirst) {
    testsupport::DevSim sim(statusScenario(R"([{"delay_ms": 300, "body_lines": ["0", "OK", "list.1=ID-A&1"]},
        {"delay_ms": 300, "body_lines": ["0", "OK", "list.1=ID C&1"]}])"));
    ASSERT_TRUE(sim.ok()) << sim.error();
    start(&sim, kIdentifierRows);
    refresh.loading = true;
    home->onlineUUIDCheckThread("ID-A");
    home->onlineUUIDCheckThread("ID C");
    home->onlineUUIDCheckThread("ID C");
    ASSERT_TRUE(pumpUntil([&] { return sim.captured("cloud").size() >= 2; })) << sim.log();
    EXPECT_EQ(refresh.finished, 0) << "a request is still out";
    EXPECT_FALSE(home->checkSyncOnlineActionEnd(0));
    ASSERT_TRUE(checksEnded());
    const std::vector<std::string> requests = sim.captured("cloud");
    ASSERT_EQ(requests.size(), 2u) << "the same identifier asked twice goes once";
    EXPECT_NE(requests[1].find("&UUIDS=ID%20C "), std::string::npos) << requests[1];
    EXPECT_EQ(refresh.finished, 1);
    EXPECT_EQ(findByName(home->list(), "Comes online")->isOnline, 1);
}

// Without a device-status host nothing is asked and nothing waits.
TEST_F(OnlineStatusSimTest, NoStatusHostNoRequest) {
    start(nullptr, kIdentifierRows);
    home->syncDeviceOnlineStatus(1);
    EXPECT_TRUE(home->checkSyncOnlineActionEnd(0));
    EXPECT_EQ(findByName(home->list(), "Goes offline")->isOnline, 1);
}

// Address checks: a recorder that logs in, one that refuses the account (online all the
// same), one that is gone, one whose login answers 500, a lightweight camera of unknown family
// (becomes 65533) and a recorder of unknown family (the camera's request fails first).
TEST_F(OnlineStatusSimTest, AddressChecksAsATable) {
    const std::string dvr = testsupport::readFile(VM_DEVSIM_SCENARIOS "/login-dvr.json");
    testsupport::DevSim recorder(dvr), lite(testsupport::readFile(VM_DEVSIM_SCENARIOS "/litecam.json")),
        broken(R"({"http": {"routes": [{"path": "/Login.cgi", "status": 500, "body": "broken\n"}]}})");
    ASSERT_TRUE(recorder.ok()) << recorder.error();
    ASSERT_TRUE(lite.ok()) << lite.error();
    ASSERT_TRUE(broken.ok()) << broken.error();
    const int gone = testsupport::closedPort();
    auto row = [](int n, const std::string& name, int port, const std::string& password, int family, int status) {
        return "('b000000" + std::to_string(n) + "-0000-0000-0000-000000000000', 0, 0, '" + name + "', '127.0.0.1', " +
               std::to_string(port) + ", 'admin', '" + password + "', " + std::to_string(family) + ", " +
               std::to_string(n) + ", " + std::to_string(status) + ")";
    };
    start(nullptr, "INSERT INTO ADDRESSBOOK2 (FIELD_UUID, FIELD_DELETE, FIELD_KIND, FIELD_NAME, FIELD_IP, FIELD_PORT, "
             "FIELD_USERNAME, FIELD_PASSWORD, FIELD_SERVERID, FIELD_SORTINDEX, FIELD_STATUS) VALUES " +
                 row(1, "Recorder", recorder.port(), "admin123", 98, 0) + ", " +
                 row(2, "Wrong password", recorder.port(), "nope", 98, 0) + ", " + row(3, "Gone", gone, "x", 98, 1) +
                 ", " + row(4, "Broken", broken.port(), "x", 98, 1) + ", " +
                 row(5, "Lite camera", lite.port(), "admin123", 0, 0) + ", " +
                 row(6, "Recorder, family unknown", recorder.port(), "admin123", 0, 0) + ";");
    const AddrItemList list = home->list();
    ASSERT_EQ(list.size(), 6u);
    refresh.loading = true;
    for (const auto& e : list) home->syncDeviceOnlineWith(e);
    EXPECT_FALSE(home->checkSyncOnlineActionEnd(0));
    ASSERT_TRUE(checksEnded());
    EXPECT_EQ(refresh.finished, 1);
    EXPECT_EQ(rows("FIELD_STATUS & 1"),
              "Recorder|1\nWrong password|1\nGone|0\nBroken|0\nLite camera|1\nRecorder, family unknown|1");
    EXPECT_EQ(findByName(list, "Lite camera")->webServerID, 65533);
    EXPECT_EQ(findByName(list, "Recorder, family unknown")->webServerID, 0);
    for (const auto& e : list) EXPECT_EQ(e->cgiAction, 0) << e->name();
}

// An entry added from a QR code (an identifier, the key form) whose address the form confirmed
// (a "Get Type" read it; the form itself then asks nothing) is asked about as soon as the home
// screen stores it: the row shows it online and is written so.
TEST_F(OnlineStatusSimTest, AQRAddedEntryShowsItsOnlineState) {
    // An empty list: the screen's load asks nothing, so no reply waits for that check.
    testsupport::DevSim sim(statusScenario(R"([{"body_lines": ["0", "OK", "list.count=1", "list.1=QR-CAM-7&1"]}])", false));
    ASSERT_TRUE(sim.ok()) << sim.error();
    start(&sim, "");
    home->onQRCodeAddReturn("UUID=QR-CAM-7&port=9000&mac=0011223344AA");
    ASSERT_TRUE(home->qrcodeProcessItem);
    home->InsertButtonPressed(false);  // as the scanner's end does
    auto form = [&]() -> DetailTableViewController* {
        auto* nav = dynamic_cast<kit::NavigationController*>(home->editController.get());
        return nav ? dynamic_cast<DetailTableViewController*>(nav->topViewController()) : nullptr;
    };
    ASSERT_TRUE(pumpUntil([&] { return form() && form()->currentItem; }));
    EXPECT_EQ(form()->currentItem->deviceKind, 3);
    form()->validMAC = "00:11:22:33:44:AA";  // as a successful "Get Type" leaves it
    form()->macIP = "QR-CAM-7";
    form()->macPort = "9000";
    for (auto [tag, text] : {std::pair{1003, "admin"}, std::pair{1004, "pw"}}) {
        kit::TextField* field = form()->fieldWithTag(tag);
        ASSERT_TRUE(field) << tag;
        ASSERT_TRUE(field->becomeFirstResponder());
        field->insertText(text);
        field->resignFirstResponder();
    }
    form()->applyAction();
    ASSERT_TRUE(pumpUntil([&] { return !home->editController && home->list().size() == 1; }))
        << (form() && form()->msgAlert ? form()->msgAlert->message() : "");
    ASSERT_TRUE(pumpUntil([&] { return home->list().front()->isOnline == 1; })) << sim.log();
    const std::vector<std::string> requests = sim.captured("cloud");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find("&UUIDS=QR-CAM-7 "), std::string::npos) << requests[0];
    ASSERT_TRUE(checksEnded());
    EXPECT_EQ(rows("FIELD_KIND, FIELD_IP, FIELD_STATUS & 1"), "New Item|3|QR-CAM-7|1");
}

}  // namespace
