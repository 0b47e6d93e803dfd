// Tunnels end to end against the simulator: sub-connections, tunnel records, one tunnel per id,
// relay status reports and refusals, ends of tunnels and the keep-alive period.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <future>

#include "NATT-Lib/NATTInternal.h"
#include "tests/NATT-Lib/natt_fixture.h"

using namespace natt_test;
using namespace std::chrono_literals;
using natsim::named;

namespace {

std::vector<int> dataLengths(const natsim::NatSim& sim, const std::string& conn) {
    std::vector<int> lengths;
    for (const auto& e : sim.events())
        if (e.name == "data" && e["conn"] == conn) lengths.push_back(std::stoi(e["len"]));
    return lengths;
}

TEST_F(TunnelTest, RelayCarriesRequestsAndEachLocalConnectionIsASubConnection) {
    const Result r = connect("dev-relay", NATT_METHOD_RELAY);
    ASSERT_EQ(r.ok, 1) << "status " << r.status;
    EXPECT_EQ(r.kind, NATT_KIND_RELAY);
    EXPECT_EQ(NATT_GetStatus("dev-relay"), -1);
    EXPECT_EQ(r.server, sim->address());
    EXPECT_NE(converse(r.fd, "GET /first HTTP/1.0\r\n\r\n").find("hello /first"), std::string::npos);
    close(r.fd);

    const int port = NATT_GetLocalPort("dev-relay");
    ASSERT_GE(port, 8072);
    ASSERT_LT(port, 60000);
    const int second = connectLoopback(port);
    ASSERT_GE(second, 0);
    EXPECT_NE(converse(second, "GET /second HTTP/1.0\r\n\r\n").find("hello /second"), std::string::npos);
    close(second);

    std::vector<std::string> ids;
    for (const auto& e : sim->events())
        if (e.name == "open") ids.push_back(e["conn"]);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_TRUE(sim->waitFor(named("close", {{"conn", ids[1]}}), 2s)) << "a close record followed";
}

TEST_F(TunnelTest, ListenerTakesLoopbackOnly) {
    const Result r = connect("dev-loopback", NATT_METHOD_RELAY);
    ASSERT_EQ(r.ok, 1) << r.status;
    const int port = NATT_GetLocalPort("dev-loopback");
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.2", &a.sin_addr);
    EXPECT_NE(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << "reachable on another address";
    close(fd);
    close(r.fd);
}

// A 10,000-byte write goes out as 4088 + 4088 + 1824 payload bytes, on either path, and comes
// back whole through the device's echo.
TEST_F(TunnelTest, LargeWritesAreCutIntoRecordsOf4088Bytes) {
    for (int method : {NATT_METHOD_RELAY, NATT_METHOD_P2P}) {
        const std::string id = "dev-records-" + std::to_string(method);
        sim->device(id, "{\"chunk_split\": true}");
        const Result r = connect(id, method);
        ASSERT_EQ(r.ok, 1) << id << " status " << r.status;
        std::string payload(10000, '\0');
        for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>('a' + i % 26);
        EXPECT_EQ(converse(r.fd, payload, payload.size()), payload) << id;
        const auto open = sim->waitFor(named("open", {{"dev", id}}), 2s);
        ASSERT_TRUE(open) << id;
        // The device's events may trail its echo a little.
        const auto received = [&] {
            int sum = 0;
            for (int n : dataLengths(*sim, (*open)["conn"])) sum += n;
            return sum;
        };
        for (int i = 0; i < 100 && received() < 10000; ++i) std::this_thread::sleep_for(20ms);
        EXPECT_EQ(dataLengths(*sim, (*open)["conn"]), (std::vector<int>{4088, 4088, 1824})) << id;
        close(r.fd);
    }
}

// Long answers through the relay arrive byte for byte, whether the relay sends many records in
// one chunk or cuts chunks in the middle of records, and with two sub-connections' records
// interleaved on the link.
TEST_F(TunnelTest, RelayDeliversLongAnswersWhole) {
    constexpr size_t kBody = 3000000;
    // The service's bytes count 0..255 over and over; answers the bytes that differ, or -1.
    auto wrongBytes = [&](int fd) -> long {
        const std::string answer = converse(fd, "GET /bytes/" + std::to_string(kBody) + " HTTP/1.0\r\n\r\n");
        close(fd);
        const size_t head = answer.find("\r\n\r\n");
        if (head == std::string::npos || answer.size() - head - 4 != kBody) return -1;
        long wrong = 0;
        for (size_t i = 0; i < kBody; ++i)
            if (static_cast<uint8_t>(answer[head + 4 + i]) != i % 256) ++wrong;
        return wrong;
    };
    for (const char* split : {"false", "true"}) {
        const std::string id = std::string("dev-long-") + split;
        sim->device(id, std::string("{\"chunk_split\": ") + split + "}");
        const Result r = connect(id, NATT_METHOD_RELAY);
        ASSERT_EQ(r.ok, 1) << id << " status " << r.status;
        EXPECT_EQ(wrongBytes(r.fd), 0) << id;
        const int port = NATT_GetLocalPort(id.c_str());
        const int a = connectLoopback(port), b = connectLoopback(port);
        ASSERT_GE(a, 0);
        ASSERT_GE(b, 0);
        auto other = std::async(std::launch::async, [&] { return wrongBytes(b); });
        EXPECT_EQ(wrongBytes(a), 0) << id << ", first of two at once";
        EXPECT_EQ(other.get(), 0) << id << ", second of two at once";
    }
}

TEST_F(TunnelTest, AClientThatClosesAtOnceSendsOpenThenClose) {
    const Result r = connect("dev-quick", NATT_METHOD_RELAY);
    ASSERT_EQ(r.ok, 1) << r.status;
    close(r.fd);
    const auto open = sim->waitFor(named("open", {{"dev", "dev-quick"}}), 2s);
    ASSERT_TRUE(open);
    EXPECT_TRUE(sim->waitFor(named("close", {{"dev", "dev-quick"}, {"conn", (*open)["conn"]}}), 2s));
}

TEST_F(TunnelTest, OneTunnelPerId) {
    // Two connects at once: the second waits for the first and shares its tunnel.
    auto first = std::async(std::launch::async, [&] { return connect("dev-once", NATT_METHOD_RELAY); });
    auto second = std::async(std::launch::async, [&] { return connect("dev-once", NATT_METHOD_RELAY); });
    const Result a = first.get(), b = second.get();
    ASSERT_EQ(a.ok, 1) << a.status;
    ASSERT_EQ(b.ok, 1) << b.status;
    // A third, later, reuses it too.
    const Result c = connect("dev-once", NATT_METHOD_RELAY);
    ASSERT_EQ(c.ok, 1);
    EXPECT_EQ(sim->count(named("challenge", {{"dev", "dev-once"}})), 1) << "one relay connection";
    for (int fd : {a.fd, b.fd, c.fd}) {
        EXPECT_NE(converse(fd, "GET /x HTTP/1.0\r\n\r\n").find("hello /x"), std::string::npos);
        close(fd);
    }
    // The simulator reports each opening on its event stream, which may trail the answers.
    const auto opened = named("open", {{"dev", "dev-once"}});
    for (int i = 0; i < 50 && sim->count(opened) < 3; ++i) sim->waitFor(opened, 100ms, sim->eventCount());
    EXPECT_EQ(sim->count(opened), 3);
}

TEST_F(TunnelTest, LaterTunnelsTakeLaterPorts) {
    const Result a = connect("dev-port-a", NATT_METHOD_RELAY);
    const Result b = connect("dev-port-b", NATT_METHOD_RELAY);
    ASSERT_EQ(a.ok + b.ok, 2);
    EXPECT_GT(NATT_GetLocalPort("dev-port-b"), NATT_GetLocalPort("dev-port-a"));
    close(a.fd);
    close(b.fd);
}

TEST_F(TunnelTest, PortsWrapAroundAfter59999) {
    {
        natt::RegistryLock lock;
        natt::g().nextLocalPort = 59999;
    }
    const Result a = connect("dev-wrap-a", NATT_METHOD_RELAY);
    const Result b = connect("dev-wrap-b", NATT_METHOD_RELAY);
    ASSERT_EQ(a.ok + b.ok, 2) << a.status << " " << b.status;
    const int portA = NATT_GetLocalPort("dev-wrap-a"), portB = NATT_GetLocalPort("dev-wrap-b");
    EXPECT_GE(portB, 8072);
    EXPECT_LT(portB, 59999);
    if (portA == 59999) {
        EXPECT_LT(portB, 8072 + 1000) << "the search went on from the start of the range";
    }
    close(a.fd);
    close(b.fd);
}

TEST_F(TunnelTest, OverlongFirstFieldEndsTheTunnelWithOneLineDrop) {
    for (int method : {NATT_METHOD_RELAY, NATT_METHOD_P2P}) {
        Recorder::instance().clear();
        const std::string id = "dev-overlong-" + std::to_string(method);
        const Result r = connect(id, method);
        ASSERT_EQ(r.ok, 1) << id << " status " << r.status;
        const int port = NATT_GetLocalPort(id.c_str());
        ASSERT_TRUE(sim->waitFor(named("challenge", {{"dev", id}, {"ok", "1"}}), 10s)) << "the device has its link";
        sim->command("inject " + id + " overlong");
        ASSERT_TRUE(Recorder::instance().waitLineDrops(1)) << id;
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(Recorder::instance().lineDrops(), std::vector<std::string>{id});
        EXPECT_EQ(NATT_GetLocalPort(id.c_str()), -1) << id;
        EXPECT_EQ(converse(r.fd, ""), "") << id << ": the local connection is closed";
        close(r.fd);
        for (int i = 0; i < 100 && portListening(port); ++i) std::this_thread::sleep_for(20ms);
        EXPECT_FALSE(portListening(port)) << id;
    }
}

TEST_F(TunnelTest, ATunnelDroppedMidTransferResetsTheReader) {
    const std::string id = "dev-drop-midway";
    const Result r = connect(id, NATT_METHOD_RELAY);
    ASSERT_EQ(r.ok, 1) << "status " << r.status;
    ASSERT_TRUE(sim->waitFor(named("challenge", {{"dev", id}, {"ok", "1"}}), 10s));
    const std::string request = "GET /bytes/50000000 HTTP/1.0\r\n\r\n";
    ASSERT_EQ(send(r.fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    char buffer[65536];
    ASSERT_GT(recv(r.fd, buffer, sizeof buffer, 0), 0) << "the transfer is under way";
    sim->command("inject " + id + " overlong");
    // Read what is left: the end is an error, never the normal end of a complete reply. The
    // reader goes on reading: the overlong record reaches the library behind the data sent
    // before it, which can be more than the local connection holds (under load, megabytes).
    ssize_t n = 1;
    int error = 0;
    for (int reads = 0; n > 0 && reads < 100000; ++reads) {
        pollfd p{r.fd, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 5000), 1) << "the reader is not left waiting";
        n = recv(r.fd, buffer, sizeof buffer, 0);
        error = errno;
    }
    EXPECT_EQ(n, -1);
    EXPECT_EQ(error, ECONNRESET);
    EXPECT_TRUE(Recorder::instance().waitLineDrops(1));
    close(r.fd);
}

TEST_F(TunnelTest, CloseAndCloseAllEndTunnelsAndFreeTheirPorts) {
    const Result a = connect("dev-all-relay", NATT_METHOD_RELAY);
    const Result b = connect("dev-all-udt", NATT_METHOD_P2P);
    const Result c = connect("dev-close", NATT_METHOD_RELAY);
    ASSERT_EQ(a.ok + b.ok + c.ok, 3) << a.status << " " << b.status << " " << c.status;
    const int ports[] = {NATT_GetLocalPort("dev-all-relay"), NATT_GetLocalPort("dev-all-udt"),
                         NATT_GetLocalPort("dev-close")};

    EXPECT_EQ(NATT_Close("dev-close"), 1);
    EXPECT_EQ(NATT_GetLocalPort("dev-close"), -1);
    ASSERT_TRUE(Recorder::instance().waitLineDrops(1));

    EXPECT_EQ(NATT_CloseAll(), 1);
    ASSERT_TRUE(Recorder::instance().waitLineDrops(3));
    std::this_thread::sleep_for(300ms);
    auto drops = Recorder::instance().lineDrops();
    std::sort(drops.begin(), drops.end());
    EXPECT_EQ(drops, (std::vector<std::string>{"dev-all-relay", "dev-all-udt", "dev-close"}));
    for (int port : ports) {
        for (int i = 0; i < 100 && portListening(port); ++i) std::this_thread::sleep_for(20ms);
        EXPECT_FALSE(portListening(port)) << port;
    }
    EXPECT_EQ(NATT_GetLocalPort("dev-all-relay"), -1);
    EXPECT_EQ(NATT_GetLocalPort("dev-all-udt"), -1);
    for (int fd : {a.fd, b.fd, c.fd}) close(fd);

    // New tunnels can be made afterwards.
    const Result again = connect("dev-all-relay", NATT_METHOD_RELAY);
    ASSERT_EQ(again.ok, 1) << again.status;
    EXPECT_NE(converse(again.fd, "GET /again HTTP/1.0\r\n\r\n").find("hello /again"), std::string::npos);
    close(again.fd);
}

TEST_F(TunnelTest, RelayStatusReportsReachTheApplication) {
    // A status chunk ahead of the peer check's answer...
    sim->device("dev-status",
                "{\"status_first\": {\"account\": \"owner\", \"time\": 600, \"data\": 5000, \"third\": 9, "
                "\"status\": 3}}");
    const Result r = connect("dev-status", NATT_METHOD_RELAY);
    ASSERT_EQ(r.ok, 1) << r.status;
    ASSERT_TRUE(Recorder::instance().waitStatuses(1));
    ASSERT_TRUE(sim->waitFor(named("challenge", {{"dev", "dev-status"}, {"ok", "1"}}), 10s));
    // ...and one in the middle of the tunnel, followed by its data.
    sim->command(
        "inject dev-status status {\"account\": \"viewer\", \"time\": 10, \"data\": 0, \"status\": 2, "
        "\"count\": 1}");
    ASSERT_TRUE(Recorder::instance().waitStatuses(2));
    const auto reports = Recorder::instance().statuses();
    EXPECT_EQ(reports[0].account, "owner");
    EXPECT_EQ(reports[0].deviceId, "dev-status");
    EXPECT_EQ(reports[0].remainingTime, 600u);
    EXPECT_EQ(reports[0].remainingData, 5000u);
    EXPECT_EQ(reports[0].third, 9u);
    EXPECT_EQ(reports[0].status, 3);
    EXPECT_EQ(reports[1].account, "viewer");
    EXPECT_EQ(reports[1].status, 2);
    EXPECT_NE(converse(r.fd, "GET /after HTTP/1.0\r\n\r\n").find("hello /after"), std::string::npos) << "still up";
    close(r.fd);

    // A status body of a length out of range ends the tunnel without a report.
    sim->command("inject dev-status status {\"length\": 2000, \"status\": 1}");
    ASSERT_TRUE(Recorder::instance().waitLineDrops(1));
    EXPECT_EQ(Recorder::instance().statuses().size(), 2u);
}

class TunnelManualClock : public TunnelTest {};

// Refusals of the relay server become status codes; the one that never answers is given up
// after 15 s of program time.
TEST_F(TunnelManualClock, RelayRefusalsBecomeStatusCodes) {
    auto& clock = useManualClock();
    ClockDriver driver(clock, 20ms, 1ms);
    struct Case {
        const char* answer;
        int status;
    } cases[] = {{"NQ", 41}, {"AC", 39}, {"BZ", 40}, {"silence", 38}};
    for (const auto& c : cases) {
        const std::string id = std::string("dev-refused-") + c.answer;
        sim->device(id, std::string("{\"relay_answer\": \"") + c.answer + "\"}");
        const Result r = connect(id, NATT_METHOD_RELAY);
        EXPECT_EQ(r.ok, 0) << id;
        EXPECT_EQ(r.status, c.status) << id;
        EXPECT_EQ(r.fd, -1) << id;
    }
    // The rendezvous server refusing a relay for an unknown device.
    sim->device("dev-verdict-1", "{\"verdict\": 1}");
    EXPECT_EQ(connect("dev-verdict-1", NATT_METHOD_RELAY).status, NATT_STATUS_UNKNOWN_DEVICE);
}

TEST_F(TunnelManualClock, KeepAlivesEveryNineSecondsAndNoneWhileAConnectIsPending) {
    auto& clock = useManualClock();
    auto driver = std::make_unique<ClockDriver>(clock, 10ms, 1ms);
    const Result r = connect("dev-keepalive", NATT_METHOD_RELAY);
    ASSERT_EQ(r.ok, 1) << r.status;
    driver.reset();  // the clock stands still from here

    const auto keepAlives = [&] { return sim->count(named("keepalive", {{"dev", "dev-keepalive"}})); };
    // Find the first keep-alive.
    for (int i = 0; i < 40 && keepAlives() == 0; ++i) {
        clock.advance(250ms);
        sim->waitFor(named("keepalive"), 100ms, 0);
    }
    ASSERT_EQ(keepAlives(), 1);
    // The next comes 9 s later, not earlier.
    clock.advance(8900ms);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(keepAlives(), 1) << "too early";
    clock.advance(200ms);
    for (int i = 0; i < 100 && keepAlives() < 2; ++i) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(keepAlives(), 2);

    // A connect that hangs in its control channel holds keep-alives back until it gives up.
    sim->command("reply ZS.cgi {\"silence\": true}");
    auto pending = std::async(std::launch::async, [&] { return connect("dev-pending", NATT_METHOD_RELAY); });
    std::this_thread::sleep_for(300ms);  // it is waiting for the control channel
    for (int i = 0; i < 12; ++i) {       // 12 s: two 9-s periods pass without a keep-alive
        clock.advance(1s);
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(keepAlives(), 2) << "sent while a connect was pending";
    // Let the pending connect fail (its control channel gives up), then a keep-alive follows
    // within the 3-s re-check.
    ClockDriver finish(clock, 20ms, 1ms);
    EXPECT_EQ(pending.get().ok, 0);
    finish.stop();
    for (int i = 0; i < 40 && keepAlives() < 3; ++i) {
        clock.advance(250ms);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(keepAlives(), 3);
    close(r.fd);
}

}  // namespace
