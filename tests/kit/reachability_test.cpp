/*
 * Follows network facts from kernel messages to a reported status. Netlink bytes are parsed into a
 * snapshot of interfaces, addresses and routes, the snapshot is evaluated into a path with flags,
 * and the flags are read as a status. Those stages are tested as plain functions on hand-built
 * data. The monitor that joins them is driven once by simulated flags and once by real interfaces
 * in a separate network namespace. Its reports are queued on the main run loop, so these tests
 * drain that loop before they count changes.
 */
#include "kit/Reachability.h"

#include <linux/if.h>
#include <linux/rtnetlink.h>
#include <sched.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "compat/Log.h"
#include "kit/NotificationCenter.h"
#include "kit/RunLoop.h"
#include "netlink_builder.h"
#include "test_peers.h"

namespace {

using kit::NetworkRoute;
using kit::NetworkSnapshot;
using kit::ReachabilityFlags;
using kit::ReachabilityStatus;

// IFF_UP is the administrative setting and IFF_RUNNING says the link is operational. The dormant
// interface below has just the first.
constexpr unsigned kUpRunning = IFF_UP | IFF_RUNNING;

// The three lists are tied together by interface index, not by position, so a route may name an
// interface that is absent from the links.
NetworkSnapshot snapshotWith(std::vector<kit::NetworkInterface> links, std::vector<kit::InterfaceAddress> addresses,
                             std::vector<NetworkRoute> routes) {
    NetworkSnapshot s;
    s.interfaces = std::move(links);
    s.addresses = std::move(addresses);
    s.routes = std::move(routes);
    return s;
}

// The prefix length of 0 is what makes this a default route; the "no default route" case uses 24
// instead. Metric, type and table can be overridden to build routes that must lose or be ignored.
NetworkRoute defaultRoute(int family, int index, const char* gateway, uint32_t metric = 0,
                          uint8_t type = RTN_UNICAST, uint32_t table = RT_TABLE_MAIN) {
    return NetworkRoute{family, index, gateway, 0, table, metric, type};
}

TEST(EvaluateNetworkPath, PicksTheUsableDefaultRoute) {
    // Up and running like the wired interface, but marked as loopback, so a default route over it
    // must not count as a way out.
    const kit::NetworkInterface lo{1, "lo", IFF_UP | IFF_RUNNING | IFF_LOOPBACK, IF_OPER_UNKNOWN, false};
    const kit::NetworkInterface eth{2, "eth0", kUpRunning, IF_OPER_UP, false};
    const kit::NetworkInterface wlan{3, "wlan0", kUpRunning, IF_OPER_UP, true};
    // Its address and route are complete in the case that uses it, so the missing flags alone must
    // rule it out.
    const kit::NetworkInterface down{4, "eth1", 0, IF_OPER_DOWN, false};
    // Administratively up but waiting for an outside event such as authentication. The path is
    // reported as reachable with a connection still required.
    const kit::NetworkInterface dormant{5, "wlan1", IFF_UP, IF_OPER_DORMANT, true};
    const kit::InterfaceAddress ethV4{2, AF_INET, "192.168.1.20", 24, RT_SCOPE_UNIVERSE};
    const kit::InterfaceAddress wlanV4{3, AF_INET, "10.0.0.7", 24, RT_SCOPE_UNIVERSE};
    // Valid on its own link only, so it cannot carry an IPv6 default route by itself. A link-local
    // gateway is fine once the interface also has a global address.
    const kit::InterfaceAddress ethLinkLocalV6{2, AF_INET6, "fe80::1", 64, RT_SCOPE_LINK};
    const kit::InterfaceAddress ethGlobalV6{2, AF_INET6, "2001:db8::20", 64, RT_SCOPE_UNIVERSE};
    const kit::InterfaceAddress downV4{4, AF_INET, "172.16.0.2", 24, RT_SCOPE_UNIVERSE};
    const kit::InterfaceAddress dormantV4{5, AF_INET, "10.1.0.2", 24, RT_SCOPE_UNIVERSE};

    // Flags are listed as reachable, connection required, cellular. Where no route qualifies, the
    // interface name and gateway are expected to be empty as well.
    struct Case {
        const char* what;
        NetworkSnapshot snapshot;
        ReachabilityFlags flags;
        const char* interfaceName;
        const char* gateway;
    } cases[] = {
        {"no facts", {}, {false, false, false}, "", ""},
        {"no default route", snapshotWith({eth}, {ethV4}, {NetworkRoute{AF_INET, 2, "", 24, RT_TABLE_MAIN, 0, RTN_UNICAST}}),
         {false, false, false}, "", ""},
        {"wired default route", snapshotWith({lo, eth}, {ethV4}, {defaultRoute(AF_INET, 2, "192.168.1.1")}),
         {true, false, false}, "eth0", "192.168.1.1"},
        {"default over loopback", snapshotWith({lo}, {}, {defaultRoute(AF_INET, 1, "")}), {false, false, false}, "", ""},
        {"interface down", snapshotWith({down}, {downV4}, {defaultRoute(AF_INET, 4, "172.16.0.1")}),
         {false, false, false}, "", ""},
        {"interface without an address", snapshotWith({eth}, {}, {defaultRoute(AF_INET, 2, "192.168.1.1")}),
         {false, false, false}, "", ""},
        {"IPv6 default with a link-local address only",
         snapshotWith({eth}, {ethLinkLocalV6}, {defaultRoute(AF_INET6, 2, "fe80::ff")}), {false, false, false}, "", ""},
        {"IPv6 default with a global address",
         snapshotWith({eth}, {ethLinkLocalV6, ethGlobalV6}, {defaultRoute(AF_INET6, 2, "fe80::ff")}),
         {true, false, false}, "eth0", "fe80::ff"},
        {"lower metric wins", snapshotWith({eth, wlan}, {ethV4, wlanV4},
                                           {defaultRoute(AF_INET, 2, "192.168.1.1", 600),
                                            defaultRoute(AF_INET, 3, "10.0.0.1", 100)}),
         {true, false, false}, "wlan0", "10.0.0.1"},
        {"blackhole default ignored", snapshotWith({eth}, {ethV4}, {defaultRoute(AF_INET, 2, "", 0, RTN_BLACKHOLE)}),
         {false, false, false}, "", ""},
        {"local table ignored",
         snapshotWith({eth}, {ethV4}, {defaultRoute(AF_INET, 2, "192.168.1.1", 0, RTN_UNICAST, RT_TABLE_LOCAL)}),
         {false, false, false}, "", ""},
        {"dormant link needs a connection", snapshotWith({dormant}, {dormantV4}, {defaultRoute(AF_INET, 5, "10.1.0.1")}),
         {true, true, false}, "wlan1", "10.1.0.1"},
        {"a usable path beats a dormant one",
         snapshotWith({dormant, eth}, {dormantV4, ethV4},
                      {defaultRoute(AF_INET, 5, "10.1.0.1", 1), defaultRoute(AF_INET, 2, "192.168.1.1", 900)}),
         {true, false, false}, "eth0", "192.168.1.1"},
        {"route to a vanished interface", snapshotWith({}, {}, {defaultRoute(AF_INET, 9, "1.2.3.4")}),
         {false, false, false}, "", ""},
    };
    for (const auto& c : cases) {
        // Link state ranks ahead of metric: between two working links metric 100 beats 600 and
        // wlan0 is chosen, but a dormant link at metric 1 still loses to eth0 at 900.
        const auto path = kit::evaluateNetworkPath(c.snapshot);
        EXPECT_EQ(path.flags, c.flags) << c.what;
        EXPECT_EQ(path.interfaceName, c.interfaceName) << c.what;
        EXPECT_EQ(path.gateway, c.gateway) << c.what;
    }
}

TEST(StatusForFlags, ReadsTheFlagsAsThePlatformDoes) {
    struct Case {
        ReachabilityFlags flags;
        ReachabilityStatus status;
    } cases[] = {
        {{false, false, false}, ReachabilityStatus::NotReachable},
        {{true, false, false}, ReachabilityStatus::ReachableViaWiFi},
        {{true, true, false}, ReachabilityStatus::NotReachable},
        {{true, false, true}, ReachabilityStatus::ReachableViaWWAN},
        {{true, true, true}, ReachabilityStatus::ReachableViaWWAN},
        {{false, false, true}, ReachabilityStatus::NotReachable},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kit::statusForFlags(c.flags), c.status)
            << c.flags.reachable << c.flags.connectionRequired << c.flags.isWWAN;
}

TEST(RouteNetlinkMessages, ReadsLinksAddressesAndMultipathRoutesAndSkipsBrokenOnes) {
    ifinfomsg link{};
    // The index shared with the address below ties the two records together; the first next hop
    // uses it too.
    link.ifi_index = 7;
    link.ifi_flags = kUpRunning;
    ifaddrmsg address{};
    address.ifa_family = AF_INET;
    address.ifa_prefixlen = 24;
    address.ifa_index = 7;
    const uint8_t v4[] = {10, 2, 0, 15}, gw1[] = {10, 2, 0, 1}, gw2[] = {10, 2, 0, 2};
    // A tentative IPv6 address is still being checked for duplicates on the link and cannot be
    // used yet, so the parser has to leave it out.
    ifaddrmsg tentative = address;
    tentative.ifa_family = AF_INET6;
    tentative.ifa_flags = IFA_F_TENTATIVE;
    const uint8_t v6[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    // The destination length stays 0 from the initialisation, so this describes a default route.
    rtmsg route{};
    route.rtm_family = AF_INET;
    route.rtm_table = RT_TABLE_MAIN;
    route.rtm_type = RTN_UNICAST;
    // Two next hops, each a rtnexthop record followed by its gateway attribute.
    std::vector<uint8_t> hops;
    for (auto [index, gw] : {std::pair<int, const uint8_t*>{7, gw1}, {8, gw2}}) {
        // Made afresh for each hop, so the second record does not also carry the first one's
        // gateway.
        testnl::Attributes gateway;
        gateway.raw(RTA_GATEWAY, gw, 4);
        rtnexthop hop{};
        // The length covers the record and its attributes, and a reader uses it to find the next
        // hop. An 8-byte record with an 8-byte gateway attribute gives 16.
        hop.rtnh_len = uint16_t(sizeof hop + gateway.bytes.size());
        hop.rtnh_ifindex = index;
        const auto* p = reinterpret_cast<const uint8_t*>(&hop);
        hops.insert(hops.end(), p, p + sizeof hop);
        hops.insert(hops.end(), gateway.bytes.begin(), gateway.bytes.end());
    }
    // One link, one good address, one tentative address, one IPv4 address cut to 3 bytes, and one
    // route with two hops. The broken entries stand before the route, so parsing must carry on
    // past them.
    const auto bytes = testnl::concat({
        testnl::message(RTM_NEWLINK, &link, sizeof link,
                        testnl::Attributes().text(IFLA_IFNAME, "veth7").u8(IFLA_OPERSTATE, IF_OPER_UP)),
        testnl::message(RTM_NEWADDR, &address, sizeof address, testnl::Attributes().raw(IFA_LOCAL, v4, 4)),
        testnl::message(RTM_NEWADDR, &tentative, sizeof tentative, testnl::Attributes().raw(IFA_ADDRESS, v6, 16)),
        testnl::message(RTM_NEWADDR, &address, sizeof address, testnl::Attributes().raw(IFA_LOCAL, v4, 3)),
        testnl::message(RTM_NEWROUTE, &route, sizeof route,
                        testnl::Attributes().u32(RTA_PRIORITY, 50).raw(RTA_MULTIPATH, hops.data(), hops.size())),
    });
    NetworkSnapshot snapshot;
    kit::addRouteNetlinkMessages(bytes.data(), bytes.size(), snapshot);
    ASSERT_EQ(snapshot.interfaces.size(), 1u);
    EXPECT_EQ(snapshot.interfaces[0], (kit::NetworkInterface{7, "veth7", kUpRunning, IF_OPER_UP, false}));
    ASSERT_EQ(snapshot.addresses.size(), 1u) << "tentative and malformed addresses carry nothing";
    EXPECT_EQ(snapshot.addresses[0].address, "10.2.0.15");
    // A single route message yields one entry per next hop.
    ASSERT_EQ(snapshot.routes.size(), 2u);
    EXPECT_EQ(snapshot.routes[0].gateway, "10.2.0.1");
    EXPECT_EQ(snapshot.routes[1].outputInterface, 8);
    // The priority is an attribute of the route, outside the hop list, yet it has to reach the
    // entry of the second hop.
    EXPECT_EQ(snapshot.routes[1].priority, 50u);

    // Every prefix of the buffer parses without reading past it.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        // Copied into a vector of its own, so a read past the cut leaves the allocation, where a
        // memory checker can see it, and does not quietly land in the rest of the message.
        std::vector<uint8_t> part(bytes.begin(), bytes.begin() + long(cut));
        NetworkSnapshot partial;
        kit::addRouteNetlinkMessages(part.data(), part.size(), partial);
        // Cuts may fall inside a header, an attribute or a hop. Fewer routes are fine; more than
        // the full buffer holds would mean misread lengths.
        EXPECT_LE(partial.routes.size(), 2u);
    }
}

TEST(Reachability, SimulatedChangesArriveOnTheMainLoopWithTheNotification) {
    auto monitor = kit::Reachability::simulated({false, false, false});
    int handled = 0, notified = 0;
    monitor->setChangeHandler([&](kit::Reachability&) { ++handled; });
    auto observation = kit::NotificationCenter::defaultCenter().addObserver(
        std::string(kit::kReachabilityChangedNotification), [&](const kit::Notification&) { ++notified; },
        monitor.get());
    // Changes the facts before the notifier starts. They are remembered, which is why the same
    // values after the start count as no change.
    monitor->simulate({true, false, false});
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(handled, 0) << "nothing is reported before startNotifier";
    ASSERT_TRUE(monitor->startNotifier());
    monitor->simulate({true, false, false});
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(notified, 0) << "the same facts are no change";
    monitor->simulate({false, false, true});
    EXPECT_EQ(notified, 0) << "delivered on the main loop, not inline";
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(notified, 1);

    // The cellular-blocked mark: set by a status query that sees cellular without reachability.
    EXPECT_FALSE(monitor->alertFlag());
    // The query has a side effect: the flags are cellular without reachable, so it answers
    // NotReachable and sets the mark checked on the next line.
    EXPECT_EQ(monitor->currentReachabilityStatus(), ReachabilityStatus::NotReachable);
    EXPECT_TRUE(monitor->alertFlag());
    monitor->simulate({true, false, true});
    EXPECT_TRUE(monitor->alertFlag()) << "only a status query changes the mark";
    // Cellular is now reachable, so this query clears the mark; the simulated change alone left it
    // standing.
    EXPECT_EQ(monitor->currentReachabilityStatus(), ReachabilityStatus::ReachableViaWWAN);
    EXPECT_FALSE(monitor->alertFlag());
    monitor->stopNotifier();
    // A second stop must do no harm.
    monitor->stopNotifier();
    // Drained while the counters still exist, as the last simulated change may have queued calls
    // that refer to them.
    kit::RunLoop::main().runUntilIdle();
}

// Runs `body` on a thread of its own in a fresh network namespace, where the test may add
// interfaces and routes with `ip` without touching the machine's. Skips without the rights.
void inNetworkNamespace(const std::function<void()>& body) {
    if (testpeers::shell("ip -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ip command";
    std::atomic<int> state{0};  // 1 ran, 2 no namespace
    std::thread([&] {
        if (::unshare(CLONE_NEWNET) != 0) {
            state = 2;
            return;
        }
        body();
        state = 1;
    }).join();
    // Decided after the join because GTEST_SKIP returns only from the function it stands in;
    // inside the thread it would end just the lambda.
    if (state == 2) GTEST_SKIP() << "no right to make a network namespace";
}

bool ip(const std::string& arguments) { return testpeers::shell("ip " + arguments + " 2>&1") == 0; }

TEST(Reachability, FollowsTheKernelsRoutesInANetworkNamespace) {
    inNetworkNamespace([] {
        // A new namespace starts with its loopback interface down and without routes, so the first
        // status must be NotReachable.
        ASSERT_TRUE(ip("link set lo up"));
        auto monitor = kit::Reachability::forInternetConnection();
        EXPECT_EQ(monitor->currentReachabilityStatus(), ReachabilityStatus::NotReachable);
        std::atomic<int> changes{0};
        monitor->setChangeHandler([&](kit::Reachability&) { ++changes; });
        ASSERT_TRUE(monitor->startNotifier());
        // Each try drains the main loop, where the handler runs. The test is "at least", since one
        // setup step may reach the monitor as several changes.
        auto waitForChange = [&](int count) {
            return testpeers::eventually([&] {
                kit::RunLoop::main().runUntilIdle();
                return changes.load() >= count;
            });
        };

        ASSERT_TRUE(ip("link add v0 type veth peer name v1") && ip("link set v1 up") && ip("link set v0 up") &&
                    ip("addr add 10.9.9.2/24 dev v0") && ip("route add default via 10.9.9.1 dev v0"));
        ASSERT_TRUE(waitForChange(1));
        // The first change may be an intermediate one, so the status is asked again until it
        // settles.
        EXPECT_TRUE(testpeers::eventually([&] {
            return monitor->currentReachabilityStatus() == ReachabilityStatus::ReachableViaWiFi;
        }));
        const auto path = monitor->currentPath();
        EXPECT_EQ(path.interfaceName, "v0");
        EXPECT_EQ(path.gateway, "10.9.9.1");
        EXPECT_EQ(path.localAddresses, std::vector<std::string>{"10.9.9.2"});
        EXPECT_FALSE(monitor->alertFlag()) << "no cellular facts on Linux";

        // A link waiting for authentication: the path is there, a connection is required.
        const int before = changes;
        // Taking the link down drops its routes, so the default route is put back once the link is
        // up. Dormant mode keeps the link from being reported as fully up although it has a
        // carrier.
        ASSERT_TRUE(ip("link set v0 down") && ip("link set v0 mode dormant") && ip("link set v0 up") &&
                    ip("route replace default via 10.9.9.1 dev v0"));
        ASSERT_TRUE(waitForChange(before + 1));
        EXPECT_TRUE(testpeers::eventually([&] { return monitor->connectionRequired(); }));
        EXPECT_EQ(monitor->currentReachabilityStatus(), ReachabilityStatus::NotReachable);

        const int beforeRemoval = changes;
        // Deleting one end of the pair removes the other end too, along with the address and the
        // route.
        ASSERT_TRUE(ip("link del v0"));
        ASSERT_TRUE(waitForChange(beforeRemoval + 1));
        EXPECT_FALSE(monitor->flags().reachable);
        EXPECT_FALSE(monitor->connectionRequired());
        // The handler refers to changes, which is declared after the monitor and so destroyed
        // before it; notifications are stopped first.
        monitor->stopNotifier();
    });
}

}  // namespace
