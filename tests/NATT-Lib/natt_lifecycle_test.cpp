// Lifetimes: the session of a connect outlives its 35-s listing while a thread of the connect
// still uses it, and NATT_DeInitLib stops and joins every thread promptly, whatever they wait for.
#include <unistd.h>

#include <future>

#include "tests/NATT-Lib/natt_fixture.h"

using namespace natt_test;
using namespace std::chrono_literals;
using natsim::named;

namespace {

// The UDT attempt's rendezvous thread is still connecting when the connect has failed and its
// session has left the list; when the device finally answers, the thread works on the session
// it holds (AddressSanitizer would see a freed one) and closes the late link.
TEST_F(TunnelTest, SessionOutlivesItsListingWhileAThreadUsesIt) {
    auto& clock = useManualClock();
    sim->device("dev-late", "{\"udt_gate\": true}");
    ClockDriver driver(clock, 1ms, 1ms);  // about real time while the attempt's requests run
    auto pending = std::async(std::launch::async, [&] { return connect("dev-late", NATT_METHOD_P2P); });
    const bool underWay = sim->waitFor(named("punch", {{"dev", "dev-late"}}), 20s).has_value();
    driver.setStep(50ms);  // quickly through the attempt's limits and the 35-s delayed delete
    ASSERT_TRUE(underWay) << "the rendezvous connect is under way";
    const Result r = pending.get();
    EXPECT_EQ(r.ok, 0);
    const compat::Nanos returned = clock.now();
    while (clock.now() - returned < 36s) std::this_thread::sleep_for(5ms);
    driver.setStep(1ms);  // real time again: the late link's peer check waits 10 s of it
    sim->command("release dev-late");
    EXPECT_TRUE(sim->waitFor(named("challenge", {{"dev", "dev-late"}}), 20s)) << "the late link came up";
}

TEST_F(TunnelTest, DeInitStopsEverythingPromptly) {
    // Two tunnels up, a third connect stuck in its UDT rendezvous connect.
    const Result a = connect("dev-up-relay", NATT_METHOD_RELAY);
    const Result b = connect("dev-up-udt", NATT_METHOD_P2P);
    ASSERT_EQ(a.ok + b.ok, 2);
    const int ports[] = {NATT_GetLocalPort("dev-up-relay"), NATT_GetLocalPort("dev-up-udt")};
    sim->device("dev-stuck", "{\"udt_gate\": true}");
    auto stuck = std::async(std::launch::async, [&] { return connect("dev-stuck", NATT_METHOD_P2P); });
    ASSERT_TRUE(sim->waitFor(named("punch", {{"dev", "dev-stuck"}}), 10s));

    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(NATT_DeInitLib(), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
    EXPECT_EQ(stuck.get().ok, 0);
    EXPECT_TRUE(Recorder::instance().lineDrops().empty()) << "no reports while the library goes down";
    for (int port : ports) EXPECT_FALSE(portListening(port)) << port;
    EXPECT_EQ(NATT_GetLocalPort("dev-up-relay"), -1);
    close(a.fd);
    close(b.fd);
}

}  // namespace
