#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <thread>

#include "app/AddrItem.h"
#include "app/DeviceSession.h"
#include "compat/Clock.h"
#include "session_support.h"

using namespace std::chrono_literals;
using testsupport::closedPort;
using testsupport::makeEntry;

namespace {

// A manual clock that a helper thread moves 50 ms every real millisecond, so the race's 0.2 s
// polls and 2 s hold pass quickly and the test reads the race's own sense of time.
class TickingClock {
public:
    // `step` of program time passes per real millisecond.
    explicit TickingClock(std::chrono::milliseconds step = 50ms) : scoped_(clock_) {
        thread_ = std::thread([this, step] {
            while (!stop_) {
                std::this_thread::sleep_for(1ms);
                clock_.advance(step);
            }
        });
    }
    ~TickingClock() {
        stop_ = true;
        thread_.join();
    }
    double seconds() const { return std::chrono::duration<double>(clock_.now()).count(); }

private:
    compat::ManualClock clock_{std::chrono::seconds(1000)};
    compat::ScopedClock scoped_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A port whose accept queue is full: a connect to it hangs until its time limit.
class HangingPort {
public:
    HangingPort() {
        fd_ = testsupport::listenLoopback(0, port_);
        // Non-blocking: once the queue is full a filler's own connect would hang too.
        for (int i = 0; i < 2; ++i) {
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(static_cast<uint16_t>(port_));
            ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
            fillers_.push_back(fd);
        }
        std::this_thread::sleep_for(20ms);
    }
    ~HangingPort() {
        for (int fd : fillers_)
            if (fd >= 0) ::close(fd);
        ::close(fd_);
    }
    int port() const { return port_; }

private:
    int fd_ = -1, port_ = 0;
    std::vector<int> fillers_;
};

class ConnectRace : public ::testing::Test {
protected:
    void TearDown() override {
        for (auto& item : entries) session.getSocketStatus(item);
        for (auto& item : entries) expectIdle(*item);
    }
    std::shared_ptr<AddrItem> entry(uint8_t kind, int port, const std::string& address = "127.0.0.1") {
        auto item = makeEntry(kind, address, port);
        entries.push_back(item);
        return item;
    }
    // One full race as the request engine runs it.
    int race(const std::shared_ptr<AddrItem>& item, bool* conDirect) {
        item->connectMethod = 0;  // a race is run only for an entry whose way is undecided
        EXPECT_EQ(session.getSocketStatus(item), 0);
        EXPECT_TRUE(session.createSocketWithThread(item));
        return session.waitSocketSema(item, conDirect);
    }
    static void expectIdle(AddrItem& item) {
        auto* cs = item.pConnectInfo();
        EXPECT_EQ(cs->semNatt.value() + cs->semLocal.value() + cs->semDirect.value(), 0u);
        EXPECT_EQ(cs->bNattPosted + cs->bLocalPosted + cs->bDirectPosted, 0);
        EXPECT_EQ(cs->nattSocket, -1);
        EXPECT_EQ(cs->localSocket, -1);
        EXPECT_EQ(cs->directSocket, -1);
    }

    std::shared_ptr<testsupport::TestHost> host = std::make_shared<testsupport::TestHost>();
    std::shared_ptr<testsupport::ScriptedTunnel> tunnel = std::make_shared<testsupport::ScriptedTunnel>();
    testsupport::Listener device, relay;
    DeviceSession session{host, tunnel};
    std::vector<std::shared_ptr<AddrItem>> entries;
};

// Workers end on their own time; a stuck one fails the test instead of hanging it.
bool settles(const std::function<bool()>& done) {
    for (int i = 0; i < 10000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return done();
}

}  // namespace

TEST_F(ConnectRace, DirectAddressWinsOverAFasterTunnel) {
    tunnel->port = relay.port();
    auto item = entry(1, device.port());
    bool conDirect = false;
    int fd = race(item, &conDirect);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_TRUE(conDirect);
    EXPECT_EQ(item->connectMethod, 1);
    // Whoever ends last closes the tunnel the race no longer needs.
    session.getSocketStatus(item);
    ASSERT_TRUE(settles([&] { return session.runningWorkers() == 0; }));
    EXPECT_EQ(tunnel->connects, 1);
    EXPECT_EQ(tunnel->closes, 1);
}

TEST_F(ConnectRace, LanAddressFoundByMacWins) {
    auto item = entry(0, closedPort());
    item->setMacAddress("00:1A:2B:3C:4D:5E");
    host->results = {{"127.0.0.2", "00:00:00:00:00:01", 1}, {"127.0.0.1", "00:1a:2b:3c:4d:5e", device.port()}};
    bool conDirect = false;
    int fd = race(item, &conDirect);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_FALSE(conDirect);
    EXPECT_EQ(item->connectMethod, 2);
    EXPECT_EQ(item->loginIpAddress(), "127.0.0.1");
    EXPECT_EQ(item->loginPort, device.port());
    EXPECT_TRUE(item->isGetIPValid);
    EXPECT_EQ(tunnel->connects, 0);
}

TEST_F(ConnectRace, TunnelTakenAfterTwoSecondsWhileDirectHangs) {
    HangingPort hanging;
    TickingClock clock;
    tunnel->port = relay.port();
    auto item = entry(1, hanging.port());
    const double start = clock.seconds();
    bool conDirect = false;
    int fd = race(item, &conDirect);
    const double waited = clock.seconds() - start;
    session.getSocketStatus(item);  // the hanging connect ends on this clock
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(item->connectMethod, 3);
    EXPECT_EQ(item->nattUsingMethod, 1);  // relay
    // Two whole seconds of the race's clock have begun since it started.
    EXPECT_GE(start + waited, std::floor(start) + 2.0);
    EXPECT_LT(waited, 3.0);
}

TEST_F(ConnectRace, TunnelTakenAtOnceWhenDirectAndLanFail) {
    // A slow clock: the race's own thread work must not pass for the two-second fallback on a
    // loaded machine.
    TickingClock clock(5ms);
    tunnel->port = relay.port();
    tunnel->answerKind = '0';
    auto item = entry(2, closedPort());
    const double start = clock.seconds();
    bool conDirect = false;
    int fd = race(item, &conDirect);
    const double waited = clock.seconds() - start;
    session.getSocketStatus(item);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_FALSE(conDirect);
    EXPECT_EQ(item->connectMethod, 3);
    EXPECT_EQ(item->nattUsingMethod, 2);  // peer-to-peer
    EXPECT_EQ(item->nattMethod, 2);
    EXPECT_LT(waited, 2.0);  // not after the wait of a hanging direct connect
}

TEST_F(ConnectRace, AnEntryByAddressNeverTunnels) {
    tunnel->port = relay.port();
    auto item = entry(0, closedPort());
    bool conDirect = false;
    EXPECT_EQ(race(item, &conDirect), -1);
    EXPECT_EQ(tunnel->connects, 0);
}

TEST_F(ConnectRace, CloudIdentifierOffWifiTunnelsOnly) {
    host->onWifi = false;
    tunnel->port = relay.port();
    auto item = entry(3, 0, "CLOUDID0001");
    bool conDirect = false;
    int fd = race(item, &conDirect);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(item->connectMethod, 3);
    std::lock_guard guard(tunnel->lock);
    ASSERT_EQ(tunnel->ids.size(), 1u);
    EXPECT_EQ(tunnel->ids[0], "CLOUDID0001");
    EXPECT_EQ(tunnel->accounts[0], "guest");
}

TEST_F(ConnectRace, RejectedDirectSocketLeavesTheTunnelToTake) {
    tunnel->port = relay.port();
    {
        std::lock_guard guard(tunnel->lock);
        tunnel->hold = true;
    }
    auto item = entry(1, device.port());
    bool conDirect = false;
    int direct = race(item, &conDirect);
    ASSERT_GE(direct, 0);
    ASSERT_TRUE(conDirect);
    ::close(direct);
    // The engine refused the direct socket (401): the tunnel that still races is taken.
    item->connectMethod = 0;
    auto waited = std::async(std::launch::async, [&] { return session.waitSocketSema(item, nullptr); });
    tunnel->release();
    int fd = waited.get();
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(item->connectMethod, 3);
    // The tunnel's result was taken: a second tunnel-only wait answers at once.
    EXPECT_EQ(session.waitSocketSema(item, nullptr), -1);
}

TEST_F(ConnectRace, FailedTunnelRecordsStatusAndForgetsServer) {
    tunnel->result = 0;
    tunnel->status = 41;
    auto item = entry(1, closedPort());
    item->setServerIP("rv.example.net");
    bool conDirect = false;
    EXPECT_EQ(race(item, &conDirect), -1);
    EXPECT_EQ(item->pConnectInfo()->nattKind, 41);
    EXPECT_EQ(item->nattMethod, 3);
    EXPECT_EQ(item->serverIP(), "");
    EXPECT_EQ(host->saves, 1);
    EXPECT_EQ(host->syncs, 1);
    EXPECT_TRUE(session.nattLoginedArray().empty());
}

TEST_F(ConnectRace, ThousandRacesLeaveDescriptorsAndSemaphoresAsTheyWere) {
    tunnel->port = relay.port();
    auto direct = entry(1, device.port());
    auto lan = entry(0, closedPort());
    lan->setMacAddress("00:1a:2b:3c:4d:5e");
    host->results = {{"127.0.0.1", "00:1a:2b:3c:4d:5e", device.port()}};
    auto viaTunnel = entry(1, closedPort());
    const size_t before = testsupport::openDescriptorCount();
    int methods[4] = {};
    for (int i = 0; i < 1000; ++i) {
        auto& item = i % 3 == 0 ? direct : i % 3 == 1 ? lan : viaTunnel;
        bool conDirect = false;
        int fd = race(item, &conDirect);
        ASSERT_GE(fd, 0) << "race " << i;
        ::close(fd);
        ++methods[item->connectMethod];
    }
    for (auto& item : entries) session.getSocketStatus(item);
    ASSERT_TRUE(settles([&] { return session.runningWorkers() == 0 && device.open() == 0 && relay.open() == 0; }));
    EXPECT_EQ(methods[1], 334);
    EXPECT_EQ(methods[2], 333);
    EXPECT_EQ(methods[3], 333);
    // The peers' threads close their ends on their own time: give them a bounded moment.
    for (int i = 0; i < 2000 && testsupport::openDescriptorCount() != before; ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(testsupport::openDescriptorCount(), before);
}

TEST_F(ConnectRace, WaitingForASlowTunnelCostsNoCpu) {
    tunnel->port = relay.port();
    auto item = entry(1, closedPort());
    auto threadCpu = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return t.tv_sec + t.tv_nsec / 1e9;
    };
    std::promise<void> waiting;
    double cpu = 0, baseline = 0;
    auto waited = std::async(std::launch::async, [&] {
        // A first race puts the session's worker threads in place; a second one without waiting
        // is the baseline.
        bool conDirect = false;
        for (int i = 0; i < 2; ++i) {
            const double before = threadCpu();
            int fd = race(item, &conDirect);
            if (fd >= 0) ::close(fd);
            baseline = threadCpu() - before;
        }
        {
            std::lock_guard guard(tunnel->lock);
            tunnel->hold = true;
        }
        const double before = threadCpu();
        waiting.set_value();
        int fd = race(item, &conDirect);
        cpu = threadCpu() - before;
        return fd;
    });
    waiting.get_future().wait();
    std::this_thread::sleep_for(1s);
    tunnel->release();
    int fd = waited.get();
    ASSERT_GE(fd, 0);
    ::close(fd);
    // A waiter that spins or polls fast burns most of the second it waits; one that blocks costs a
    // few milliseconds, more under sanitizers on a loaded machine (17 ms seen on two busy cores).
    EXPECT_LT(cpu - baseline, 0.1);
}
