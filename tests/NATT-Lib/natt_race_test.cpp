// Method 3: the peer-to-peer and relay attempts race; the simulator's delays decide who comes
// first. The rules: UDT within 1.5 s wins (the relay gets 50 ms more); a relay that is first
// gives UDT one more second; with neither the connect fails 15 s after the attempts began.
#include <unistd.h>

#include <future>

#include "tests/NATT-Lib/natt_fixture.h"

using namespace natt_test;
using namespace std::chrono_literals;
using natsim::named;

namespace {

TEST_F(TunnelTest, RaceOfThePaths) {
    struct Case {
        const char* name;
        const char* settings;
        int kind;
        bool relayCheckedFirst;  // the relay passed its peer check before UDT did
    } cases[] = {
        {"udt-first", "{\"verdict_delay_ms\": 150}", NATT_KIND_UDT, false},
        {"both-at-once", "{}", NATT_KIND_UDT, false},
        {"relay-first-udt-close-behind", "{\"udt_delay_ms\": 1500}", NATT_KIND_UDT, true},
        {"relay-first-udt-too-late", "{\"udt_delay_ms\": 3500}", NATT_KIND_RELAY, true},
    };
    for (const auto& c : cases) {
        sim->device(c.name, c.settings);
        const size_t from = sim->eventCount();
        const Result r = connect(c.name, NATT_METHOD_BOTH);
        ASSERT_EQ(r.ok, 1) << c.name << " status " << r.status;
        EXPECT_EQ(r.kind, c.kind) << c.name;
        EXPECT_NE(converse(r.fd, "GET /race HTTP/1.0\r\n\r\n").find("hello /race"), std::string::npos) << c.name;
        const std::string winner = c.kind == NATT_KIND_UDT ? "udt" : "relay";
        const std::string loser = c.kind == NATT_KIND_UDT ? "relay" : "udt";
        EXPECT_TRUE(sim->waitFor(named("open", {{"dev", c.name}, {"path", winner}}), 1s, from)) << c.name;
        // A loser that got through its peer check is closed at once. (A UDT link closed right after
        // the check may take the acceptance with it: the device then reports ok=0.)
        if (sim->waitFor(named("challenge", {{"dev", c.name}, {"path", loser}, {"ok", "1"}}), 3s, from)) {
            EXPECT_TRUE(sim->waitFor(named("link_closed", {{"dev", c.name}, {"path", loser}}), 5s, from)) << c.name;
        }
        if (c.relayCheckedFirst) {
            std::vector<std::string> order;
            for (const auto& e : sim->events())
                if (e.name == "challenge" && e["dev"] == c.name) order.push_back(e["path"]);
            EXPECT_EQ(order, (std::vector<std::string>{"relay", "udt"})) << c.name;
        }
        EXPECT_EQ(sim->count(named("open", {{"dev", c.name}, {"path", loser}}), from), 0) << c.name;
        close(r.fd);
    }
}

TEST_F(TunnelTest, RaceWithOnePathRefused) {
    // The relay is refused at once: UDT, however slow within its limits, wins.
    sim->device("relay-refused", "{\"verdict\": 3, \"udt_delay_ms\": 2500}");
    const Result a = connect("relay-refused", NATT_METHOD_BOTH);
    ASSERT_EQ(a.ok, 1) << a.status;
    EXPECT_EQ(a.kind, NATT_KIND_UDT);
    close(a.fd);
    // No hole punch: the relay carries the tunnel.
    sim->device("udt-refused", "{\"holepunch\": \"fail\"}");
    const Result b = connect("udt-refused", NATT_METHOD_BOTH);
    ASSERT_EQ(b.ok, 1) << b.status;
    EXPECT_EQ(b.kind, NATT_KIND_RELAY);
    close(b.fd);
}

TEST_F(TunnelTest, NeitherPathAnswersFailsAtTheLimit) {
    auto& clock = useManualClock();
    sim->device("dev-neither", "{\"holepunch\": \"silence\", \"verdict_silence\": true}");
    ClockDriver driver(clock, 1ms, 1ms);  // about real time while the control channel is set up
    auto pending = std::async(std::launch::async, [&] { return connect("dev-neither", NATT_METHOD_BOTH); });
    // Both attempts start together; the relay request on the control channel marks the moment.
    ASSERT_TRUE(sim->waitFor(named("control_record", {{"type", "18"}}), 20s));
    const compat::Nanos started = clock.now();
    driver.setStep(20ms);
    const Result r = pending.get();
    const auto took = programMs(clock.now() - started);
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.kind, 0);
    EXPECT_GE(took, 14900ms);
    EXPECT_LT(took, 17000ms);
}

}  // namespace
