// The connect race and the dispatcher over the real tunnel library, against the simulated
// cloud, rendezvous server, relay and device of tools/natsim.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <thread>

#include "NATT-Lib/NATT.h"
#include "app/AddrItem.h"
#include "app/DeviceSession.h"
#include "app/NATTLibrary.h"
#include "app/NATTReports.h"
#include "device/CGIRecords.h"
#include "kit/RunLoop.h"
#include "session_support.h"
#include "tools/natsim/NatSim.h"

using namespace std::chrono_literals;
using testsupport::closedPort;
using testsupport::converse;
using testsupport::makeEntry;

namespace {

// Runs each race through the real library and a simulator owned by the fixture, so every test
// starts with a fresh cloud, relay and device.
class RaceOverTunnel : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.ready()) << "the simulator did not start";
        const std::string anchor = natsim::readFile(natsim::testPki() + "/ca.pem");
        ASSERT_EQ(NATT_SetTrustAnchor(anchor.c_str()), 1);
        const std::string cloud = sim.address();
        const char* hosts[] = {cloud.c_str()};
        // The library is pointed at the simulator before it is initialised: its certificate
        // authority, its address as the only cloud host, and its UDP port.
        NATT_SetCloudHosts(hosts, 1);
        NATT_SetServicePorts(443, sim.udpPort);
        ASSERT_EQ(tunnel->initLib(0, nullptr), 1);
        tunnel->setResolverMode(1);
        // The reports object is built on this session, which is how events from the library reach
        // the session's list of logged-in tunnels.
        installNATTReports(std::make_shared<NATTReports>(session, std::make_shared<NATTScreens>()));
        host->cachedMethod = NATT_METHOD_RELAY;
    }
    void TearDown() override {
        // Order matters: first the sockets of each entry are collected, then the workers are
        // waited for, and only then is the library shut down, since a worker may still be inside a
        // call to it. The reports go last, while the session they were built on still exists.
        for (auto& item : entries) session.getSocketStatus(item);
        while (session.runningWorkers() > 0) std::this_thread::sleep_for(1ms);
        NATT_DeInitLib();
        installNATTReports(nullptr);
    }
    std::shared_ptr<AddrItem> entry(uint8_t kind, int port, const std::string& id) {
        auto item = makeEntry(kind, "127.0.0.1", port);
        // Kind 3 keeps its tunnel identifier in the address field, the other kinds in the uuid.
        if (kind == 3) item->setIpAddress(id);
        else item->setUuid(id);
        item->setServerIP(sim.address());  // the rendezvous server, so the cloud is not asked
        entries.push_back(item);
        return item;
    }
    int race(const std::shared_ptr<AddrItem>& item, bool* conDirect) {
        // An earlier race leaves its winning way here; zero makes the way undecided again. The
        // returned descriptor belongs to the caller, who must close it.
        item->connectMethod = 0;
        session.getSocketStatus(item);
        session.createSocketWithThread(item);
        return session.waitSocketSema(item, conDirect);
    }

    // Declared first, so the simulator outlives the session and the tunnel, which are destroyed
    // before it.
    natsim::NatSim sim;
    std::shared_ptr<testsupport::TestHost> host = std::make_shared<testsupport::TestHost>();
    std::shared_ptr<NATTLibrary> tunnel = std::make_shared<NATTLibrary>();
    DeviceSession session{host, tunnel};
    std::vector<std::shared_ptr<AddrItem>> entries;
};

}  // namespace

// The stored address 127.0.0.2 answers on no port; the device's service port is the simulator's.
TEST_F(RaceOverTunnel, TunnelTakenAtOnceWhenDirectFailsAndCarriesRequests) {
    auto item = entry(1, sim.httpPort, "dev-race-relay");
    item->setIpAddress("127.0.0.2");
    const auto start = std::chrono::steady_clock::now();
    bool conDirect = false;
    int fd = race(item, &conDirect);
    ASSERT_GE(fd, 0);
    // Two seconds is how long a tunnel is held back while a direct connect is still pending.
    // Finishing sooner shows that the failed direct attempt released it at once.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(item->connectMethod, 3);
    EXPECT_EQ(item->nattUsingMethod, 1);
    EXPECT_NE(converse(fd, "GET /race HTTP/1.0\r\n\r\n").find("hello /race"), std::string::npos);
    ::close(fd);
    EXPECT_EQ(session.nattLoginedArray(), std::vector<std::string>{"dev-race-relay"});
}

TEST_F(RaceOverTunnel, DirectWinsAndTheUnusedTunnelIsClosedAndForgotten) {
    auto item = entry(2, sim.httpPort, "dev-race-direct");
    bool conDirect = false;
    int fd = race(item, &conDirect);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(conDirect);
    EXPECT_EQ(item->connectMethod, 1);
    EXPECT_NE(converse(fd, "GET /direct HTTP/1.0\r\n\r\n").find("hello /direct"), std::string::npos);
    ::close(fd);
    // The tunnel came up too; whoever ended last closed it, and its line drop cleared the registry.
    session.getSocketStatus(item);
    // The line drop is reported on the library's own time, so the registry is polled with a limit;
    // a tunnel left open fails the check below instead of hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (!session.nattLoginedArray().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(session.nattLoginedArray().empty());
    EXPECT_EQ(NATT_GetLocalPort("dev-race-direct"), -1);
}

TEST_F(RaceOverTunnel, CloudIdentifierOffWifiGoesStraightToTheTunnel) {
    host->onWifi = false;
    auto item = entry(3, sim.httpPort, "dev-race-kind3");
    bool conDirect = false;
    // The address field holds an identifier and no host, so conDirect must stay false and the way
    // must be 3.
    int fd = race(item, &conDirect);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(conDirect);
    EXPECT_EQ(item->connectMethod, 3);
    EXPECT_NE(converse(fd, "GET /kind3 HTTP/1.0\r\n\r\n").find("hello /kind3"), std::string::npos);
    ::close(fd);
}

TEST_F(RaceOverTunnel, ExhaustedAllowanceReadsAsDataAllowance) {
    sim.device("dev-race-nq", "{\"relay_answer\": \"NQ\"}");
    auto item = entry(1, sim.httpPort, "dev-race-nq");
    item->setIpAddress("127.0.0.2");
    // Zeroed first, so that freeing the record is valid even though the failed request may have
    // filled in nothing.
    ZKV::_tagZKV_LOGINCGI login{};
    // The relay's "NQ" answer must come through the whole request as its own code, -35. The failed
    // tunnel also leaves nattMethod at 3, its value in a fresh entry, and no login in the
    // registry.
    EXPECT_EQ(session.normalCGIRequest(0, 0, item, nullptr, &login), -35);
    ZKV::freeLoginRecord(&login);
    EXPECT_EQ(item->nattMethod, 3);
    EXPECT_TRUE(session.nattLoginedArray().empty());
}
