// The program's start-up and its return to the foreground, end to end over a temporary data
// folder: the first LAN search runs at start-up (simulated devices answer the discovery in a
// network namespace the test makes), and the online marks of the address book are asked for
// at start-up and again after a long absence (the simulated device-status service over TLS).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "compat/Clock.h"
#include "compat/Json.h"
#include "kit/HostEvents.h"
#include "lan_namespaces.h"
#include "tests/app/app_test_support.h"
#include "tests/support/DevSim.h"
#include "tests/support/TestPki.h"
#include "tests/ui/home/home_live_support.h"

using namespace std::chrono_literals;
using homelive::Program;
using homelive::pumpUntil;

namespace {

// Real time that a test can move ahead, as a long absence in the background passes.
class MovableRealTime final : public compat::Clock {
public:
    compat::Nanos now() const override { return std::chrono::steady_clock::now().time_since_epoch() + shift.load(); }
    compat::WallTime wallNow() const override {
        return std::chrono::system_clock::now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(shift.load());
    }
    std::cv_status waitUntil(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock,
                             compat::Nanos deadline) override {
        return cv.wait_until(lock, std::chrono::steady_clock::time_point(deadline - shift.load()));
    }
    std::atomic<compat::Nanos> shift{compat::Nanos(0)};
};

// A network on which the cloud is reachable.
class CloudReachable final : public NetworkStatusService {
public:
    void initNetworkDetect() override {}
    void updateSSIDWhenActive() override {}
    bool isCloudAvailable() override { return true; }
    void cancelCellularAlertIfShown() override {}
    void clearNetworkChanged() override {}
};

// One address-book entry named by a cloud identifier, or added by address with a MAC.
void writeEntry(const apptest::TempDir& dir, int kind, const std::string& ip, const std::string& mac) {
    homelive::writeAddressBook(dir, {{"b0000000-0000-0000-0000-000000000001", "Shop", 80}}, false);
    ASSERT_EQ(apptest::sqlite(dir / "Documents/data.sqlite3",
                              "UPDATE ADDRESSBOOK2 SET FIELD_KIND=" + std::to_string(kind) + ", FIELD_IP='" + ip +
                                  "', FIELD_MAC='" + mac + "', FIELD_STATUS=0;"),
              "");
}

// A recorder on the LAN: its CGI on port 8080 of the LAN namespace, and its answer to the
// discovery naming that address and port.
std::string lanRecorderScenario() {
    compat::JsonValue scenario = homelive::bundledScenario("login-nvr.json");
    auto* root = scenario.asObject();
    if (!root) return {};
    (*root)["listeners"] = compat::JsonArray{
        compat::JsonObject{{"name", "http"}, {"protocol", "device"}, {"port", 8080}},
        compat::JsonObject{{"name", "discovery"}, {"protocol", "discovery"}, {"port", 7777}}};
    (*root)["discovery"] = compat::JsonObject{
        {"devices", compat::JsonArray{compat::JsonObject{{"form", "legacy"}, {"mac", "00:11:22:00:00:01"},
                                                         {"ip", peers::LanNamespaces::kLanAddress}, {"port", 8080},
                                                         {"type_id", 160}, {"network_type", "DHCP"}}}}};
    return compat::writeJson(scenario);
}

// The entry's stored address refuses at once; only the LAN address found by its MAC reaches the
// device. Nothing tells the program of a network change: the search it starts by itself gives
// the connect race its LAN address.
TEST(HomeStartup, TheFirstLanSearchRunsAtStartUpAndTheConnectRaceFindsTheDeviceThere) {
    peers::LanNamespaces net;
    if (!net.ok()) GTEST_SKIP() << net.reason();
    ASSERT_TRUE(net.enterLan());
    testsupport::DevSim lan(lanRecorderScenario(), {}, "0.0.0.0");
    ASSERT_TRUE(net.enterClient());
    ASSERT_TRUE(lan.ok()) << lan.error();
    {
        apptest::TempDir dir;
        writeEntry(dir, 0, "127.0.0.1", "00:11:22:00:00:01");
        ASSERT_EQ(apptest::sqlite(dir / "Documents/data.sqlite3", "UPDATE ADDRESSBOOK2 SET FIELD_PORT=1, FIELD_SERVERID=98;"), "");
        Program program(dir);
        auto entry = program.home->list().front();
        program.home->syncDeviceOnlineWith(entry);
        EXPECT_TRUE(pumpUntil([&] { return entry->isOnline == 1 && program.home->checkSyncOnlineActionEnd(0); }, 30))
            << lan.log();
        EXPECT_EQ(entry->loginIpAddress(), peers::LanNamespaces::kLanAddress);
        EXPECT_EQ(entry->loginPort.load(), 8080);
        bool loggedIn = false;
        for (const std::string& request : lan.captured("http")) loggedIn |= request.find("/Login.cgi") != std::string::npos;
        EXPECT_TRUE(loggedIn) << lan.log();
        pumpUntil([&] { return !program.home->bSearchThreadRun() && program.home->session().runningWorkers() == 0; }, 20);
    }
    net.leave();
}

// The device-status service answers online, then offline.
std::string statusScenario() {
    return testsupport::httpsScenario(
        "cloud", R"([{"path": "/cgi-bin/GetUUIDStatus.cgi", "action": "get_uuid_status", "responses": [
            {"body_lines": ["list.count=1", "list.1=ID-A&1"]}, {"body_lines": ["list.count=1", "list.1=ID-A&0"]}]}])");
}

TEST(HomeStartup, OnlineMarksAreAskedForAtStartUpAndAfterALongAbsence) {
    MovableRealTime clock;
    compat::ScopedClock inForce(clock);
    ASSERT_FALSE(testsupport::testPki().empty());
    testsupport::DevSim service(statusScenario());
    ASSERT_TRUE(service.ok()) << service.error();
    apptest::TempDir dir;
    writeEntry(dir, 3, "ID-A", "");
    const std::string db = dir / "Documents/data.sqlite3";
    auto stored = [&] { return apptest::sqlite(db, "SELECT FIELD_STATUS FROM ADDRESSBOOK2;"); };
    AppServices services = AppServices::nullServices();
    services.network = std::make_shared<CloudReachable>();
    Program program(
        dir,
        [&](VistamoorAppDelegate::Config& c) {
            c.deviceStatusHost = "127.0.0.1:" + std::to_string(service.port("cloud"));
            c.cloudCAFile = testsupport::testPki() + "/ca.pem";
        },
        services);
    auto entry = program.home->list().front();
    ASSERT_TRUE(pumpUntil([&] { return entry->isOnline == 1 && program.home->checkSyncOnlineActionEnd(0); }, 20))
        << service.log();
    EXPECT_EQ(stored(), "1");
    EXPECT_EQ(service.captured("cloud").size(), 1u);

    // A short absence asks nothing; one of more than ten minutes asks again.
    kit::deliverHostEvent(*program.app, kit::HostEvent::Minimized);
    kit::deliverHostEvent(*program.app, kit::HostEvent::Restored);
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(service.captured("cloud").size(), 1u) << "back within ten minutes";

    kit::deliverHostEvent(*program.app, kit::HostEvent::Minimized);
    clock.shift = clock.shift.load() + std::chrono::seconds(601);
    kit::deliverHostEvent(*program.app, kit::HostEvent::Restored);
    ASSERT_TRUE(pumpUntil([&] { return entry->isOnline == 0 && program.home->checkSyncOnlineActionEnd(0); }, 20))
        << service.log();
    EXPECT_EQ(stored(), "0");
    EXPECT_EQ(service.captured("cloud").size(), 2u);
}

}  // namespace
