// Whether the internet can be reached, and over what, from the kernel's own facts: the network
// interfaces, their addresses and the default routes, read over rtnetlink. A monitor watches
// the same facts for changes and reports them on the main run loop.
//
// Linux has no cellular data path of the phone kind, so the cellular facts always answer
// "none"; any usable local-network path (Wi-Fi or wired) counts as the Wi-Fi path.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kit/Netlink.h"

namespace kit {

struct NetworkInterface {
    int index = 0;
    std::string name;
    unsigned flags = 0;     // IFF_UP, IFF_RUNNING, IFF_LOOPBACK, ...
    uint8_t operState = 0;  // IF_OPER_UP, IF_OPER_DORMANT, ...
    bool wireless = false;
    bool operator==(const NetworkInterface&) const = default;
};

struct InterfaceAddress {
    int interfaceIndex = 0;
    int family = 0;  // AF_INET or AF_INET6
    std::string address;
    uint8_t prefixLength = 0;
    uint8_t scope = 0;  // RT_SCOPE_UNIVERSE for global addresses
    bool operator==(const InterfaceAddress&) const = default;
};

struct NetworkRoute {
    int family = 0;
    int outputInterface = 0;
    std::string gateway;  // empty for a route straight onto the link
    uint8_t destinationLength = 0;
    uint32_t table = 0;
    uint32_t priority = 0;
    uint8_t type = 0;  // RTN_UNICAST, RTN_BLACKHOLE, ...
    bool operator==(const NetworkRoute&) const = default;
};

struct NetworkSnapshot {
    std::vector<NetworkInterface> interfaces;
    std::vector<InterfaceAddress> addresses;
    std::vector<NetworkRoute> routes;
    const NetworkInterface* interfaceAt(int index) const;
};

// Adds what the rtnetlink messages in `data` (RTM_NEWLINK, RTM_NEWADDR, RTM_NEWROUTE, as a dump
// answers them) say to `snapshot`. Malformed messages are skipped.
void addRouteNetlinkMessages(const uint8_t* data, size_t size, NetworkSnapshot& snapshot);

struct ReachabilityFlags {
    bool reachable = false;           // a path to the internet exists
    bool connectionRequired = false;  // ... but its link must first be brought up (dormant)
    bool isWWAN = false;              // the path is cellular (never, on Linux)
    bool operator==(const ReachabilityFlags&) const = default;
};

// The internet path the kernel would use now: the best usable default route.
struct NetworkPath {
    ReachabilityFlags flags;
    int interfaceIndex = 0;
    std::string interfaceName;
    bool wireless = false;
    std::string gateway;
    std::vector<std::string> localAddresses;  // of the path's interface and family
    bool operator==(const NetworkPath&) const = default;
};

// Picks the path from the facts: a unicast default route (any family) whose interface is not
// loopback, is up and running, and has an address of the route's family (global scope for
// IPv6); the lowest route metric wins. With none, a default route over an interface that is
// up but dormant (waiting for authentication or a dial-up) means "connection required".
NetworkPath evaluateNetworkPath(const NetworkSnapshot& snapshot);

enum class ReachabilityStatus : int { NotReachable = 0, ReachableViaWiFi = 1, ReachableViaWWAN = 2 };

// Not reachable without a path; a path that needs a connection first is not reachable unless
// it is cellular; a cellular path is ReachableViaWWAN, any other ReachableViaWiFi.
ReachabilityStatus statusForFlags(const ReachabilityFlags& flags);

// The notification posted on the default centre, with the monitor as its object, when the path
// changes (main run loop).
inline constexpr std::string_view kReachabilityChangedNotification = "kNetworkReachabilityChangedNotification";

class Reachability : public std::enable_shared_from_this<Reachability> {
    struct Key {};

public:
    using ChangeHandler = std::function<void(Reachability&)>;

    // A monitor of the internet connection over the network namespace of the calling thread.
    // When netlink cannot be opened the monitor reports "not reachable", with a log line.
    static std::shared_ptr<Reachability> forInternetConnection();
    // A monitor whose facts are set by hand (simulate()), for tests of what uses it.
    static std::shared_ptr<Reachability> simulated(ReachabilityFlags flags);

    Reachability(Key, bool simulated);
    // Stops the notifier; a change already posted to the main loop is dropped.
    ~Reachability();
    Reachability(const Reachability&) = delete;
    Reachability& operator=(const Reachability&) = delete;

    // Starts watching for changes: each change of the path posts, on the main run loop, a call
    // of the change handler and kReachabilityChangedNotification. Answers false when changes
    // cannot be watched. Calling it again does nothing.
    bool startNotifier();
    // Any thread; safe to call twice. Not from the change handler.
    void stopNotifier();
    // Main thread. Called on each change, before the notification is posted.
    void setChangeHandler(ChangeHandler handler);

    // The status query: reads the facts afresh, and clears the cellular-blocked mark, setting
    // it again when the facts show a cellular path that is not reachable.
    ReachabilityStatus currentReachabilityStatus();
    // Fresh facts; these leave the mark alone.
    bool connectionRequired();
    ReachabilityFlags flags();
    NetworkPath currentPath();
    NetworkSnapshot snapshot();
    // The cellular-blocked mark as the last status query left it.
    bool alertFlag() const { return alertFlag_.load(); }

    // Simulated monitors only: puts new facts in force and, when they differ and the notifier
    // runs, reports the change on the main run loop as a real one would.
    void simulate(ReachabilityFlags flags);

private:
    NetworkPath readPath();
    void watch();
    void postChange();

    const bool simulated_;
    std::mutex queryMutex_;  // guards queries_ and simulatedFlags_
    netlink::Socket queries_;
    ReachabilityFlags simulatedFlags_;
    std::atomic<bool> alertFlag_{false};

    std::mutex notifierMutex_;  // guards the fields below
    bool notifying_ = false;
    netlink::Socket changes_;
    int stopPipe_[2] = {-1, -1};
    std::thread watcher_;
    std::mutex pathMutex_;  // guards lastPath_
    NetworkPath lastPath_;  // as last reported
    ChangeHandler handler_;  // main thread only
};

}  // namespace kit
