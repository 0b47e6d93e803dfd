/*
 * Builds a small two-sided network by running the ip tool, and moves threads in and out of it with
 * setns. The constructor does all the building and leaves a failure in reason_; the enter and
 * route calls refuse to act unless that is empty. The starting namespace is held open in home_ for
 * the way back, and the destructor returns there before it deletes both names.
 */
#include "lan_namespaces.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <vector>

#include "peer_process.h"

namespace peers {
namespace {

constexpr const char* kPrefix = "vmdisc";

// Namespaces of this fixture whose process is gone ("vmdisc<pid>c<n>", "vmdisc<pid>l<n>").
void removeStale() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/run/netns", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(kPrefix, 0) != 0) continue;
        // atoi stops at the c or l: vmdisc4242c0 gives 4242.
        const int pid = std::atoi(name.c_str() + std::char_traits<char>::length(kPrefix));
        // Signal 0 only probes. ESRCH alone proves the process gone; EPERM would mean it lives
        // under another user.
        if (pid > 0 && kill(pid, 0) != 0 && errno == ESRCH) runCommand({"ip", "netns", "del", name});
    }
}

}  // namespace

LanNamespaces::LanNamespaces() {
    static std::atomic<int> serial{0};
    const std::string tag = std::string(kPrefix) + std::to_string(getpid());
    const int n = serial++;
    client_ = tag + "c" + std::to_string(n);
    lan_ = tag + "l" + std::to_string(n);
    // Namespaces are per thread, so the main thread's entry could name a different one.
    home_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    removeStale();
    if (runCommand({"ip", "netns", "add", client_}) != 0) {
        reason_ = "cannot create a network namespace here (`ip netns add` needs root or CAP_SYS_ADMIN, and iproute2)";
        return;
    }
    // Set before the remaining steps, so that a failure in them still gets client_ deleted.
    made_ = true;
    // veth names are at most 15 characters.
    const std::string vc = "vmc" + std::to_string(getpid() % 100000) + "_" + std::to_string(n % 100);
    // Three letters, up to five digits, an underscore and up to two digits: pid 1234567 with n 3
    // gives vml34567_3.
    const std::string vl = "vml" + std::to_string(getpid() % 100000) + "_" + std::to_string(n % 100);
    clientLink_ = vc;
    // Order matters: a link loses its addresses when it changes namespace, and the default route
    // needs vc up.
    const std::vector<std::vector<std::string>> steps = {
        {"ip", "netns", "add", lan_},
        {"ip", "link", "add", vc, "type", "veth", "peer", "name", vl},
        {"ip", "link", "set", vc, "netns", client_},
        {"ip", "link", "set", vl, "netns", lan_},
        {"ip", "-n", client_, "addr", "add", std::string(kClientAddress) + "/24", "dev", vc},
        {"ip", "-n", lan_, "addr", "add", std::string(kLanAddress) + "/24", "dev", vl},
        {"ip", "-n", client_, "link", "set", vc, "up"},
        {"ip", "-n", lan_, "link", "set", vl, "up"},
        {"ip", "-n", client_, "link", "set", "lo", "up"},
        {"ip", "-n", lan_, "link", "set", "lo", "up"},
        {"ip", "-n", client_, "route", "add", "default", "dev", vc},
    };
    for (const auto& step : steps) {
        if (runCommand(step) == 0) continue;
        std::string command;
        for (const auto& word : step) command += (command.empty() ? "" : " ") + word;
        reason_ = "cannot join two network namespaces by a veth pair here (`" + command +
                  "` failed; it needs CAP_NET_ADMIN)";
        return;
    }
    if (home_ < 0) reason_ = "cannot open this thread's network namespace";
}

LanNamespaces::~LanNamespaces() {
    leave();
    if (home_ >= 0) close(home_);
    if (!made_) return;
    runCommand({"ip", "netns", "del", client_});
    runCommand({"ip", "netns", "del", lan_});
}

bool LanNamespaces::enter(const std::string& name) {
    const int fd = open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool entered = setns(fd, CLONE_NEWNET) == 0;
    close(fd);
    return entered;
}

bool LanNamespaces::routeDefaultVia(const std::string& address) {
    // The constructor already added a default route, so a plain add would be refused.
    return ok() &&
           runCommand({"ip", "-n", client_, "route", "replace", "default", "via", address, "dev", clientLink_}) == 0;
}

bool LanNamespaces::enterClient() { return ok() && enter(client_); }
bool LanNamespaces::enterLan() { return ok() && enter(lan_); }

void LanNamespaces::leave() {
    if (home_ >= 0) setns(home_, CLONE_NEWNET);
}

}  // namespace peers
