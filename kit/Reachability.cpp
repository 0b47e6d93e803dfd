/*
 * Gathers links, addresses and routes with three rtnetlink dumps, reduces them to the one path
 * internet traffic would take, and reports when that path changes. Queries share one socket under
 * queryMutex_. A second socket, changes_, only wakes the watcher thread, which throws the received
 * messages away and reads the whole state again. The result is compared with lastPath_, and a
 * difference is posted to the main run loop. startNotifier() records the first lastPath_ before
 * the thread starts, and stopNotifier() wakes the thread through a pipe and joins it before
 * closing that pipe.
 */
#include "kit/Reachability.h"

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_addr.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "compat/Log.h"
#include "kit/NotificationCenter.h"
#include "kit/RunLoop.h"

namespace kit {

namespace {

using namespace std::chrono_literals;

// Counted afresh for each dump, so the three dumps of one snapshot have up to about six seconds
// between them, with queryMutex_ held throughout.
constexpr compat::Nanos kDumpTimeLimit = 2s;

// The header of a message's payload, when the payload holds one.
template <class T> bool readHeader(const netlink::Message& m, T& out) {
    // The payload is copied rather than cast, so its alignment in the receive buffer does not
    // matter.
    if (m.length < sizeof(T)) return false;
    std::memcpy(&out, m.payload, sizeof(T));
    return true;
}

constexpr size_t align4(size_t n) { return (n + 3) & ~size_t(3); }

bool isWirelessInterface(const std::string& name) {
    // The name becomes one path component below, so anything that could lead out of /sys/class/net
    // is refused. A name starting with a slash would even replace the base path altogether.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return false;
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::path("/sys/class/net") / name;
    // The error_code overloads do not throw; a lookup that fails counts as "not wireless".
    return std::filesystem::exists(base / "wireless", ec) || std::filesystem::exists(base / "phy80211", ec);
}

// Attributes may come in any order, so the link is filled in completely before it is stored. A
// message too short for its header adds nothing.
void addLink(const netlink::Message& m, NetworkSnapshot& snapshot) {
    ifinfomsg info;
    if (!readHeader(m, info)) return;
    NetworkInterface link;
    link.index = info.ifi_index;
    link.flags = info.ifi_flags;
    const size_t start = align4(sizeof info);
    if (m.length < start) return;
    netlink::forEachAttribute(m.payload + start, m.length - start, [&](const netlink::Attribute& a) {
        if (a.type == IFLA_IFNAME) link.name = a.text();
        if (a.type == IFLA_OPERSTATE) link.operState = a.u8().value_or(0);
    });
    // A later message about the same index replaces the earlier entry. This keeps indices unique,
    // which lets interfaceAt() stop at its first match.
    std::erase_if(snapshot.interfaces, [&](const NetworkInterface& i) { return i.index == link.index; });
    snapshot.interfaces.push_back(std::move(link));
}

void addAddress(const netlink::Message& m, NetworkSnapshot& snapshot) {
    ifaddrmsg info;
    if (!readHeader(m, info)) return;
    InterfaceAddress address;
    address.interfaceIndex = int(info.ifa_index);
    address.family = info.ifa_family;
    address.prefixLength = info.ifa_prefixlen;
    address.scope = info.ifa_scope;
    // The header has only eight bits for flags. When IFA_FLAGS is present, its 32-bit value takes
    // over.
    uint32_t flags = info.ifa_flags;
    std::string local, peer;
    const size_t start = align4(sizeof info);
    if (m.length < start) return;
    netlink::forEachAttribute(m.payload + start, m.length - start, [&](const netlink::Attribute& a) {
        if (a.type == IFA_LOCAL) local = netlink::addressText(info.ifa_family, a.data, a.length);
        if (a.type == IFA_ADDRESS) peer = netlink::addressText(info.ifa_family, a.data, a.length);
        if (a.type == IFA_FLAGS) flags = a.u32().value_or(flags);
    });
    // An IPv6 address still being checked for duplicates, or found duplicate, carries nothing.
    if (flags & (IFA_F_TENTATIVE | IFA_F_DADFAILED)) return;
    // On a point-to-point link IFA_ADDRESS is the far end and IFA_LOCAL our own address, so local
    // wins. IPv6 addresses usually come with IFA_ADDRESS alone, hence the fallback.
    address.address = local.empty() ? peer : local;
    if (address.address.empty()) return;
    snapshot.addresses.push_back(std::move(address));
}

void addRoute(const netlink::Message& m, NetworkSnapshot& snapshot) {
    rtmsg info;
    if (!readHeader(m, info)) return;
    NetworkRoute route;
    route.family = info.rtm_family;
    route.destinationLength = info.rtm_dst_len;
    route.table = info.rtm_table;
    route.type = info.rtm_type;
    struct Hop {
        int index;
        std::string gateway;
    };
    // Stays empty for an ordinary route, whose interface and gateway come from RTA_OIF and
    // RTA_GATEWAY. A multipath route lists them per hop instead.
    std::vector<Hop> hops;
    const size_t start = align4(sizeof info);
    if (m.length < start) return;
    netlink::forEachAttribute(m.payload + start, m.length - start, [&](const netlink::Attribute& a) {
        switch (a.type) {
        // The header's table field is eight bits wide; table numbers above 255 arrive only in this
        // attribute.
        case RTA_TABLE: route.table = a.u32().value_or(route.table); break;
        case RTA_OIF: route.outputInterface = int(a.u32().value_or(0)); break;
        case RTA_PRIORITY: route.priority = a.u32().value_or(0); break;
        case RTA_GATEWAY: route.gateway = netlink::addressText(info.rtm_family, a.data, a.length); break;
        case RTA_MULTIPATH: {
            size_t offset = 0;
            while (a.length - offset >= sizeof(rtnexthop)) {
                rtnexthop hop;
                std::memcpy(&hop, a.data + offset, sizeof hop);
                // rtnh_len counts the hop's header and its nested attributes. A value below the
                // header size would make the subtraction in the next call wrap around.
                if (hop.rtnh_len < sizeof hop || hop.rtnh_len > a.length - offset) break;
                Hop h{hop.rtnh_ifindex, {}};
                netlink::forEachAttribute(a.data + offset + sizeof hop, hop.rtnh_len - sizeof hop,
                                          [&](const netlink::Attribute& inner) {
                                              if (inner.type == RTA_GATEWAY)
                                                  h.gateway = netlink::addressText(info.rtm_family, inner.data,
                                                                                   inner.length);
                                          });
                hops.push_back(std::move(h));
                offset += align4(hop.rtnh_len);
            }
            break;
        }
        default: break;
        }
    });
    if (hops.empty()) {
        snapshot.routes.push_back(std::move(route));
        return;
    }
    // Each hop becomes a route of its own with the shared metric. With hops over interfaces 2 and
    // 3 and interface 2 down, evaluateNetworkPath() skips the first copy and can still choose the
    // second.
    for (auto& hop : hops) {
        NetworkRoute each = route;
        each.outputInterface = hop.index;
        each.gateway = std::move(hop.gateway);
        snapshot.routes.push_back(std::move(each));
    }
}

// Each request type needs its own header struct, zeroed and with AF_UNSPEC to ask for every
// family. Replies are merged even when the request failed, so on false the caller must discard the
// snapshot.
bool dump(netlink::Socket& socket, uint16_t type, NetworkSnapshot& snapshot) {
    std::vector<std::vector<uint8_t>> replies;
    bool ok;
    if (type == RTM_GETLINK) {
        ifinfomsg request{};
        request.ifi_family = AF_UNSPEC;
        ok = socket.request(type, NLM_F_DUMP, &request, sizeof request, replies, compat::now() + kDumpTimeLimit);
    } else if (type == RTM_GETADDR) {
        ifaddrmsg request{};
        request.ifa_family = AF_UNSPEC;
        ok = socket.request(type, NLM_F_DUMP, &request, sizeof request, replies, compat::now() + kDumpTimeLimit);
    } else {
        rtmsg request{};
        request.rtm_family = AF_UNSPEC;
        ok = socket.request(type, NLM_F_DUMP, &request, sizeof request, replies, compat::now() + kDumpTimeLimit);
    }
    for (const auto& reply : replies) addRouteNetlinkMessages(reply.data(), reply.size(), snapshot);
    return ok;
}

}  // namespace

// The pointer refers into the interfaces vector and is valid only until that vector changes.
const NetworkInterface* NetworkSnapshot::interfaceAt(int index) const {
    for (const auto& i : interfaces)
        if (i.index == index) return &i;
    return nullptr;
}

// Only the "new" messages are merged and deletions are ignored, so a snapshot cannot be kept
// current by feeding it change messages. That is why watch() reads everything again.
void addRouteNetlinkMessages(const uint8_t* data, size_t size, NetworkSnapshot& snapshot) {
    netlink::forEachMessage(data, size, [&](const netlink::Message& m) {
        switch (m.type) {
        case RTM_NEWLINK: addLink(m, snapshot); break;
        case RTM_NEWADDR: addAddress(m, snapshot); break;
        case RTM_NEWROUTE: addRoute(m, snapshot); break;
        default: break;
        }
        return true;
    });
}

NetworkPath evaluateNetworkPath(const NetworkSnapshot& snapshot) {
    // best is a route usable now; dormant is the first one whose link still waits to come up, and
    // it counts only when best stays null.
    const NetworkRoute* best = nullptr;
    const NetworkRoute* dormant = nullptr;
    for (const auto& route : snapshot.routes) {
        // A destination length of 0 matches every address, which is what makes a route a default
        // route. Blackhole and unreachable routes fail the unicast test.
        if (route.destinationLength != 0 || route.type != RTN_UNICAST || route.table == RT_TABLE_LOCAL) continue;
        if (route.family != AF_INET && route.family != AF_INET6) continue;
        const NetworkInterface* link = snapshot.interfaceAt(route.outputInterface);
        // The dumps are taken one after another, so a route may name a link that the link dump did
        // not contain; such a route is skipped.
        if (!link || (link->flags & IFF_LOOPBACK) || !(link->flags & IFF_UP)) continue;
        // IPv6 needs a global address because interfaces normally give themselves a link-local one
        // even without a router. IPv4 accepts any scope except host.
        const bool hasAddress =
            std::any_of(snapshot.addresses.begin(), snapshot.addresses.end(), [&](const InterfaceAddress& a) {
                return a.interfaceIndex == link->index && a.family == route.family &&
                       (route.family == AF_INET ? a.scope != RT_SCOPE_HOST : a.scope == RT_SCOPE_UNIVERSE);
            });
        if ((link->flags & IFF_RUNNING) && hasAddress) {
            // A lower metric wins: 100 beats 600. At equal metrics IPv4 replaces IPv6, and
            // otherwise the route seen first stays.
            if (!best || route.priority < best->priority || (route.priority == best->priority && route.family == AF_INET &&
                                                             best->family != AF_INET))
                best = &route;
        } else if (link->operState == IF_OPER_DORMANT && !dormant) {
            dormant = &route;
        }
    }
    NetworkPath path;
    const NetworkRoute* chosen = best ? best : dormant;
    if (!chosen) return path;
    // Cannot be null, since the chosen route passed the same lookup in the loop above.
    const NetworkInterface* link = snapshot.interfaceAt(chosen->outputInterface);
    path.flags.reachable = true;
    path.flags.connectionRequired = !best;
    path.interfaceIndex = link->index;
    path.interfaceName = link->name;
    path.wireless = link->wireless;
    path.gateway = chosen->gateway;
    for (const auto& a : snapshot.addresses)
        if (a.interfaceIndex == link->index && a.family == chosen->family) path.localAddresses.push_back(a.address);
    // Sorted so that a different dump order does not make two equal paths compare as different.
    std::sort(path.localAddresses.begin(), path.localAddresses.end());
    return path;
}

ReachabilityStatus statusForFlags(const ReachabilityFlags& flags) {
    if (!flags.reachable) return ReachabilityStatus::NotReachable;
    // Tested before connectionRequired, so a reachable cellular path that still needs a connection
    // answers ReachableViaWWAN.
    if (flags.isWWAN) return ReachabilityStatus::ReachableViaWWAN;
    return flags.connectionRequired ? ReachabilityStatus::NotReachable : ReachabilityStatus::ReachableViaWiFi;
}

std::shared_ptr<Reachability> Reachability::forInternetConnection() {
    auto monitor = std::make_shared<Reachability>(Key{}, false);
    std::lock_guard lock(monitor->queryMutex_);
    // A failed open is not returned to the caller: snapshot() then finds the socket closed and
    // gives an empty result, which evaluates to "not reachable".
    monitor->queries_.open(NETLINK_ROUTE);  // now, in the caller's network namespace
    return monitor;
}

std::shared_ptr<Reachability> Reachability::simulated(ReachabilityFlags flags) {
    auto monitor = std::make_shared<Reachability>(Key{}, true);
    monitor->simulatedFlags_ = flags;
    return monitor;
}

// Key is private, so although the constructor is public for std::make_shared, outside code has to
// use the factories. postChange() relies on the monitor being owned by a shared_ptr.
Reachability::Reachability(Key, bool simulated) : simulated_(simulated) {}

// The watcher thread uses this object through a plain pointer, so it has to be joined before the
// members are destroyed.
Reachability::~Reachability() { stopNotifier(); }

NetworkSnapshot Reachability::snapshot() {
    NetworkSnapshot snapshot;
    // Held over all three dumps, so that callers on different threads do not mix their replies on
    // the one socket.
    std::lock_guard lock(queryMutex_);
    if (simulated_ || !queries_.isOpen()) return snapshot;
    // One failed dump discards everything, because routes without their links or addresses would
    // give a misleading path. Callers then see "not reachable".
    if (!dump(queries_, RTM_GETLINK, snapshot) || !dump(queries_, RTM_GETADDR, snapshot) ||
        !dump(queries_, RTM_GETROUTE, snapshot)) {
        vm_log_warning("???Reachability: cannot read the network state: %s", std::strerror(errno));
        return NetworkSnapshot{};
    }
    for (auto& link : snapshot.interfaces) link.wireless = isWirelessInterface(link.name);
    return snapshot;
}

NetworkPath Reachability::readPath() {
    if (simulated_) {
        std::lock_guard lock(queryMutex_);
        NetworkPath path;
        path.flags = simulatedFlags_;
        return path;
    }
    return evaluateNetworkPath(snapshot());
}

NetworkPath Reachability::currentPath() { return readPath(); }
ReachabilityFlags Reachability::flags() { return readPath().flags; }
bool Reachability::connectionRequired() { return readPath().flags.connectionRequired; }

ReachabilityStatus Reachability::currentReachabilityStatus() {
    const ReachabilityFlags f = readPath().flags;
    // evaluateNetworkPath() leaves isWWAN false, so only simulated facts can set the mark. With
    // isWWAN true and reachable false it becomes true, and the status is NotReachable.
    alertFlag_ = f.isWWAN && !f.reachable;
    return statusForFlags(f);
}

// Takes no lock, because postChange() touches handler_ only inside the block it posts to the main
// run loop.
void Reachability::setChangeHandler(ChangeHandler handler) { handler_ = std::move(handler); }

bool Reachability::startNotifier() {
    std::lock_guard lock(notifierMutex_);
    if (notifying_) return true;
    if (!simulated_) {
        // The socket stays open after stopNotifier() and is used again on a restart. Messages
        // queued in between cost an extra read but report nothing if the path is the same.
        if (!changes_.isOpen() &&
            !changes_.open(NETLINK_ROUTE, RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE |
                                              RTMGRP_IPV6_ROUTE))
            return false;
        if (::pipe2(stopPipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
            vm_log_warning("???Reachability: pipe: %s", std::strerror(errno));
            return false;
        }
    }
    {
        // Read after changes_ has subscribed, so a change arriving during the read is still queued
        // for the watcher. The read takes queryMutex_ while notifierMutex_ is held; keep that
        // order, and take pathMutex_ only afterwards.
        const NetworkPath path = readPath();
        std::lock_guard pathLock(pathMutex_);
        lastPath_ = path;
    }
    notifying_ = true;
    if (!simulated_) watcher_ = std::thread([this] { watch(); });
    return true;
}

void Reachability::stopNotifier() {
    std::thread watcher;
    {
        std::lock_guard lock(notifierMutex_);
        if (!notifying_) return;
        notifying_ = false;
        if (stopPipe_[1] >= 0) {
            const char byte = 1;
            // One byte is enough: it is never read, so the pipe stays readable until the watcher
            // sees it.
            [[maybe_unused]] ssize_t n = ::write(stopPipe_[1], &byte, 1);
        }
        watcher = std::move(watcher_);
    }
    // Joined without notifierMutex_, since the watcher may be in the middle of a slow read. The
    // pipe is closed afterwards because watch() polls its read end until it returns.
    if (watcher.joinable()) watcher.join();
    std::lock_guard lock(notifierMutex_);
    for (int& fd : stopPipe_) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

void Reachability::watch() {
    for (;;) {
        pollfd fds[2] = {{changes_.fd(), POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);  // no time-out: only a change or the stop wakes it
        if (ready < 0) {
            if (errno == EINTR) continue;
            vm_log_warning("???Reachability: poll: %s", std::strerror(errno));
            return;
        }
        // Looked at before the change socket, so a stop wins over changes still waiting.
        if (fds[1].revents) return;
        if (fds[0].revents & (POLLERR | POLLNVAL)) return;
        // Drain the burst: the facts are then read whole, once.
        for (;;) {
            bool overrun = false;
            const auto message = changes_.receiveNow(overrun);
            if (message.empty() && !overrun) break;
        }
        const NetworkPath path = readPath();
        {
            std::lock_guard lock(pathMutex_);
            // The whole path is compared, not just the status. A new gateway or local address on
            // the same interface is therefore reported even though the status stays
            // ReachableViaWiFi.
            if (path == lastPath_) continue;
            lastPath_ = path;
        }
        postChange();
    }
}

void Reachability::postChange() {
    // The weak pointer keeps a queued post from prolonging the monitor's life; once locked, the
    // monitor lives through the handler and the notification. The post carries no path, so
    // receivers query the monitor and get the state of that moment.
    std::weak_ptr<Reachability> weak = weak_from_this();
    RunLoop::main().post([weak] {
        auto self = weak.lock();
        if (!self) return;
        if (self->handler_) self->handler_(*self);
        NotificationCenter::defaultCenter().post(kReachabilityChangedNotification, self.get());
    });
}

void Reachability::simulate(ReachabilityFlags flags) {
    {
        std::lock_guard lock(queryMutex_);
        simulatedFlags_ = flags;
    }
    {
        std::lock_guard lock(notifierMutex_);
        // The new flags are already stored, so with the notifier stopped they show up in queries
        // and become the starting path of the next startNotifier().
        if (!simulated_ || !notifying_) return;
    }
    // Only the flags are set, just as readPath() builds a simulated path, so the comparison with
    // lastPath_ depends on the flags alone.
    NetworkPath path;
    path.flags = flags;
    {
        std::lock_guard lock(pathMutex_);
        if (path == lastPath_) return;
        lastPath_ = path;
    }
    postChange();
}

}  // namespace kit
