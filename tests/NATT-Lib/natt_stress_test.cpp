// Fifty connects at once for ten devices with random simulator delays: every connect gets a
// working socket, each device gets one tunnel, and NATT_CloseAll takes all ten down. Run under
// AddressSanitizer and ThreadSanitizer (make test SAN=thread) this is the library's race check.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <map>
#include <random>
#include <set>

#include "tests/NATT-Lib/natt_fixture.h"

using namespace natt_test;
using namespace std::chrono_literals;

namespace {

// Starts overlapping connects from separate threads, then collects them in launch order and sends
// one request through each socket. The port at the far end of a socket, or -1 if it cannot be
// read, identifies the tunnel behind it, so connects for one device must all show the same port.
// That port is later compared with NATT_GetLocalPort and probed again after the shutdown.
int peerPort(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return -1;
    return ntohs(a.sin_port);
}

TEST_F(TunnelTest, FiftyConnectsWithRandomDelays) {
    constexpr int kDevices = 10, kConnectsEach = 5;
    // The fixed seed gives the same sequence of draws on each run; only thread timing varies.
    std::mt19937 random(20240611);
    std::vector<std::string> ids;
    for (int d = 0; d < kDevices; ++d) {
        const std::string id = "stress-" + std::to_string(d);
        ids.push_back(id);
        sim->device(id, "{\"verdict_delay_ms\": " + std::to_string(random() % 200) + ", \"udt_delay_ms\": " +
                            std::to_string(random() % 400) + ", \"relay_delay_ms\": " + std::to_string(random() % 50) +
                            ", \"chunk_split\": " + (random() % 2 ? "true" : "false") + "}");
    }
    struct Plan {
        std::string id;
        int method;
        int startMs;
        bool cloud;
    };
    std::vector<Plan> plans;
    // The modulo spreads the plans evenly: stress-3 gets i = 3, 13, 23, 33 and 43. Methods fall in
    // 1 to 3 and start delays in 0 to 299 ms.
    for (int i = 0; i < kDevices * kConnectsEach; ++i)
        plans.push_back({ids[static_cast<size_t>(i % kDevices)], 1 + static_cast<int>(random() % 3),
                         static_cast<int>(random() % 300), random() % 2 == 0});

    // Futures from std::async block in their destructor, so a failed assertion below still waits
    // for the remaining connects before the test's locals go away.
    std::vector<std::future<Result>> running;
    for (const Plan& p : plans) {
        running.push_back(std::async(std::launch::async, [this, p] {
            std::this_thread::sleep_for(std::chrono::milliseconds(p.startMs));
            return connect(p.id, p.method, p.cloud);
        }));
    }
    std::map<std::string, std::set<int>> portsById;
    for (size_t i = 0; i < running.size(); ++i) {
        const Result r = running[i].get();
        ASSERT_EQ(r.ok, 1) << plans[i].id << " method " << plans[i].method << " status " << r.status;
        // The port must be read before the socket is closed; the set folds equal ports into one
        // entry.
        portsById[plans[i].id].insert(peerPort(r.fd));
        const std::string path = "/s" + std::to_string(i);
        EXPECT_NE(converse(r.fd, "GET " + path + " HTTP/1.0\r\n\r\n").find("hello " + path), std::string::npos) << i;
        close(r.fd);
    }
    for (const auto& [id, ports] : portsById) {
        EXPECT_EQ(ports.size(), 1u) << id << ": one tunnel per device";
        EXPECT_EQ(*ports.begin(), NATT_GetLocalPort(id.c_str())) << id;
    }

    EXPECT_EQ(NATT_CloseAll(), 1);
    ASSERT_TRUE(Recorder::instance().waitLineDrops(kDevices, 30s));
    // Leaves time for a surplus report to arrive, which would make the comparison below fail.
    std::this_thread::sleep_for(300ms);
    auto drops = Recorder::instance().lineDrops();
    // Reports come in no fixed order. The ids were built in sorted order, which holds only up to
    // stress-9: stress-10 would sort before stress-2.
    std::sort(drops.begin(), drops.end());
    EXPECT_EQ(drops, ids);
    for (const auto& [id, ports] : portsById) {
        EXPECT_EQ(NATT_GetLocalPort(id.c_str()), -1) << id;
        // Allows the listener about 2 s (100 tries, 20 ms apart) to disappear before the final
        // check.
        for (int i = 0; i < 100 && portListening(*ports.begin()); ++i) std::this_thread::sleep_for(20ms);
        EXPECT_FALSE(portListening(*ports.begin())) << id;
    }
}

}  // namespace
