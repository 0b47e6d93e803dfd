// Method 3: the peer-to-peer and relay attempts race; the simulator decides who comes first.
// The rules: UDT within 1.5 s wins (the relay gets 50 ms more); a relay that is first gives UDT
// one more second; with neither the connect fails 15 s after the attempts began.
//
// The rules count program time, so the tests run on a manual clock driven at a speed of their
// choosing, slow where a window must be wide against the real time the simulator and the
// sanitizers take, and hold the device's UDT connect at a gate until the moment they pick.
#include <unistd.h>

#include <future>

#include "tests/NATT-Lib/natt_fixture.h"

using namespace natt_test;
using namespace std::chrono_literals;
using natsim::named;

namespace {

class TunnelRace : public TunnelTest {
protected:
    void SetUp() override {
        TunnelTest::SetUp();
        clock = &useManualClock();
        driver = std::make_unique<ClockDriver>(*clock, 1ms, 1ms);  // about real time
    }
    void TearDown() override {
        driver.reset();
        TunnelTest::TearDown();
    }

    // The program time at which both attempts started (the relay request on the control
    // channel marks it).
    compat::Nanos attemptsStarted(size_t from) {
        EXPECT_TRUE(sim->waitFor(named("control_record", {{"type", "18"}}), 30s, from));
        return clock->now();
    }
    void waitUntil(compat::Nanos t) {
        while (clock->now() < t) std::this_thread::sleep_for(2ms);
    }
    bool challenged(const std::string& id, const std::string& path, size_t from, std::chrono::milliseconds wait) {
        return sim->waitFor(named("challenge", {{"dev", id}, {"path", path}}), wait, from).has_value();
    }
    // The winner carries the tunnel; a loser that came up is closed and carries nothing.
    void checkTunnel(const Result& r, const std::string& id, const std::string& winner, const std::string& loser,
                     size_t from) {
        EXPECT_NE(converse(r.fd, "GET /race HTTP/1.0\r\n\r\n").find("hello /race"), std::string::npos) << id;
        EXPECT_TRUE(sim->waitFor(named("open", {{"dev", id}, {"path", winner}}), 2s, from)) << id;
        EXPECT_EQ(sim->count(named("open", {{"dev", id}, {"path", loser}}), from), 0) << id;
        if (sim->waitFor(named("challenge", {{"dev", id}, {"path", loser}, {"ok", "1"}}), 0ms, from)) {
            EXPECT_TRUE(sim->waitFor(named("link_closed", {{"dev", id}, {"path", loser}}), 10s, from)) << id;
        }
    }

    compat::ManualClock* clock = nullptr;
    std::unique_ptr<ClockDriver> driver;
};

// UDT answers well within 1.5 s (the clock runs at a quarter of real time): UDT wins and the
// relay, close behind or not, is dropped.
TEST_F(TunnelRace, UdtFirstWins) {
    driver->setStep(0ms);
    driver = std::make_unique<ClockDriver>(*clock, 1ms, 4ms);
    for (const char* id : {"udt-first", "both-at-once"}) {
        sim->device(id, std::string(id) == "udt-first" ? "{\"verdict_delay_ms\": 100}" : "{}");
        const size_t from = sim->eventCount();
        const Result r = connect(id, NATT_METHOD_BOTH);
        ASSERT_EQ(r.ok, 1) << id << " status " << r.status;
        EXPECT_EQ(r.kind, NATT_KIND_UDT) << id;
        checkTunnel(r, id, "udt", "relay", from);
        close(r.fd);
    }
}

// The relay is through first; UDT comes 0.1 s after the first 1.5 s, inside the extra second.
TEST_F(TunnelRace, RelayFirstUdtCloseBehindStillWins) {
    const std::string id = "relay-first-udt-close-behind";
    sim->device(id, "{\"udt_gate\": true}");
    const size_t from = sim->eventCount();
    auto pending = std::async(std::launch::async, [&] { return connect(id, NATT_METHOD_BOTH); });
    const compat::Nanos t0 = attemptsStarted(from);
    ASSERT_TRUE(challenged(id, "relay", from, 30s));
    waitUntil(t0 + 1600ms);
    driver->setStep(0ms);
    driver = std::make_unique<ClockDriver>(*clock, 1ms, 20ms);  // the extra second lasts 20 s of real time
    sim->command("release " + id);
    const Result r = pending.get();
    driver = std::make_unique<ClockDriver>(*clock, 1ms, 1ms);
    ASSERT_EQ(r.ok, 1) << r.status;
    EXPECT_EQ(r.kind, NATT_KIND_UDT);
    checkTunnel(r, id, "udt", "relay", from);
    close(r.fd);
}

// UDT comes only after the relay's extra second: the relay carries the tunnel and the late UDT
// link is closed as soon as it is up.
TEST_F(TunnelRace, RelayFirstUdtTooLateLoses) {
    const std::string id = "relay-first-udt-too-late";
    sim->device(id, "{\"udt_gate\": true}");
    const size_t from = sim->eventCount();
    auto pending = std::async(std::launch::async, [&] { return connect(id, NATT_METHOD_BOTH); });
    const compat::Nanos t0 = attemptsStarted(from);
    const Result r = pending.get();
    EXPECT_GE(programMs(clock->now() - t0), 2500ms) << "the relay waited its extra second";
    ASSERT_EQ(r.ok, 1) << r.status;
    EXPECT_EQ(r.kind, NATT_KIND_RELAY);
    sim->command("release " + id);
    EXPECT_TRUE(challenged(id, "udt", from, 30s)) << "the late UDT link came up";
    checkTunnel(r, id, "relay", "udt", from);
    close(r.fd);
}

TEST_F(TunnelRace, OnePathRefusedTheOtherWins) {
    // The relay is refused at once: UDT, released well after 1.5 s, still wins.
    sim->device("relay-refused", "{\"verdict\": 3, \"udt_gate\": true}");
    size_t from = sim->eventCount();
    auto pending = std::async(std::launch::async, [&] { return connect("relay-refused", NATT_METHOD_BOTH); });
    const compat::Nanos t0 = attemptsStarted(from);
    waitUntil(t0 + 3000ms);
    sim->command("release relay-refused");
    const Result a = pending.get();
    ASSERT_EQ(a.ok, 1) << a.status;
    EXPECT_EQ(a.kind, NATT_KIND_UDT);
    close(a.fd);
    // No hole punch: the relay carries the tunnel.
    sim->device("udt-refused", "{\"holepunch\": \"fail\"}");
    from = sim->eventCount();
    const Result b = connect("udt-refused", NATT_METHOD_BOTH);
    ASSERT_EQ(b.ok, 1) << b.status;
    EXPECT_EQ(b.kind, NATT_KIND_RELAY);
    checkTunnel(b, "udt-refused", "relay", "udt", from);
    close(b.fd);
}

TEST_F(TunnelRace, NeitherPathAnswersFailsAtTheLimit) {
    sim->device("dev-neither", "{\"holepunch\": \"silence\", \"verdict_silence\": true}");
    const size_t from = sim->eventCount();
    auto pending = std::async(std::launch::async, [&] { return connect("dev-neither", NATT_METHOD_BOTH); });
    const compat::Nanos t0 = attemptsStarted(from);
    driver->setStep(20ms);
    const Result r = pending.get();
    const auto took = programMs(clock->now() - t0);
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.kind, 0);
    EXPECT_GE(took, 14900ms);
    EXPECT_LT(took, 17000ms);
}

}  // namespace
