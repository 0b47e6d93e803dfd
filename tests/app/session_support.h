// Test helpers of the device session: loopback listeners, a scripted tunnel, a host whose
// answers a test sets.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/AddrItem.h"
#include "app/DeviceSession.h"
#include "compat/Clock.h"
#include "kit/RunLoop.h"
#include "tests/support/ProcessUse.h"

namespace testsupport {

// A listening socket on a free port of 127.0.0.1.
inline int listenLoopback(int backlog, int& port) {
    // The address is zeroed, so its port field stays 0 and bind lets the kernel pick a free port.
    // The caller owns the returned descriptor and must close it.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, backlog);
    // getsockname reads this as the size of the buffer and writes the real size back, so it must
    // be set before the call. The call replaces the zero port in `a` with the one the kernel
    // chose.
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

// A TCP listener on 127.0.0.1 that accepts every connection and keeps it open until the peer
// closes it (a device that answers nothing yet).
class Listener {
public:
    // The listening socket and the pipe must both exist before the thread starts, because serve()
    // polls them from its first round.
    Listener() {
        fd_ = listenLoopback(64, port_);
        ::pipe(wake_);
        thread_ = std::thread([this] { serve(); });
    }
    // serve() sleeps in poll without a timeout, so a byte in the pipe is what ends it.
    ~Listener() {
        ::write(wake_[1], "x", 1);
        // Joining before the closes keeps serve() from polling descriptors that are already
        // closed, or whose numbers have been handed out again.
        thread_.join();
        ::close(fd_);
        ::close(wake_[0]);
        ::close(wake_[1]);
    }
    int port() const { return port_; }
    // Connections accepted and not yet closed by their peer.
    int open() const { return open_; }
    // Total since construction. It never falls, whereas open() drops again when peers leave.
    std::atomic<int> accepted{0};

private:
    // The connection list belongs to this thread alone and needs no lock. Other threads see the
    // two atomic counters.
    void serve() {
        std::vector<int> conns;
        for (;;) {
            // Rebuilt each round: slot 0 is the listening socket, slot 1 the wake pipe, and
            // connections follow from slot 2.
            std::vector<pollfd> fds{{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            for (int c : conns) fds.push_back({c, POLLIN, 0});
            // On failure, such as an interrupting signal, the revents fields say nothing useful,
            // so the round starts over.
            if (::poll(fds.data(), fds.size(), -1) < 0) continue;
            // Tested before the other slots, so a shutdown takes precedence over waiting data and
            // new connections.
            if (fds[1].revents) break;
            for (size_t i = 2; i < fds.size(); ++i) {
                if (!fds[i].revents) continue;
                char buf[256];
                // Incoming bytes are read and dropped, otherwise poll would report them again at
                // once. Zero means the peer closed and a negative value is an error; both end the
                // connection.
                if (::read(fds[i].fd, buf, sizeof buf) <= 0) {
                    ::close(fds[i].fd);
                    // The loop walks `fds`, a separate copy, so erasing from `conns` does not
                    // shift the indexes still to be visited.
                    conns.erase(std::find(conns.begin(), conns.end(), fds[i].fd));
                }
            }
            if (fds[0].revents) {
                // One connection is taken per round. Further ones keep the listening socket
                // readable, so the next poll returns immediately for them.
                int c = ::accept(fd_, nullptr, nullptr);
                if (c >= 0) {
                    conns.push_back(c);
                    ++accepted;
                }
            }
            // Published once at the end of a round, after `accepted` was raised. A test that sees
            // `accepted` reach 1 may therefore still read 0 from open() for a moment, and should
            // wait for the value it needs.
            open_ = static_cast<int>(conns.size());
        }
        for (int c : conns) ::close(c);
        open_ = 0;
    }

    int fd_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};
    std::atomic<int> open_{0};
    std::thread thread_;
};

// Runs the main loop on the calling thread until `done` holds or `limit` passes.
inline bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so one that already holds returns true without
    // running the loop, even with a zero limit.
    while (!done()) {
        // The limit is checked between loop runs, so a slow callback can carry the wait past it.
        if (std::chrono::steady_clock::now() > end) return false;
        // When the loop reports 0, the short sleep gives other threads time to make progress
        // instead of spinning.
        if (kit::RunLoop::main().runUntilIdle() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Sends a request on a socket and reads the answer until the peer closes (bounded, real time:
// the peers are simulators).
inline std::string converse(int fd, const std::string& request) {
    // MSG_NOSIGNAL turns a closed peer into a failed send instead of a SIGPIPE that would end the
    // test process. A failed or partial send gives an empty reply.
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return {};
    std::string reply;
    char buffer[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        // Waiting in slices of 200 ms brings control back to the deadline test, so a silent peer
        // holds the call for about 10 seconds at most.
        if (::poll(&p, 1, 200) <= 0) continue;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // End of stream and read errors both finish the reply. What arrived so far is returned, as
        // it is at the deadline, and `fd` stays open for the caller to close.
        if (n <= 0) break;
        reply.append(buffer, static_cast<size_t>(n));
    }
    return reply;
}

// A port on 127.0.0.1 where nothing listens: connects are refused at once.
inline int closedPort() {
    int port = 0;
    ::close(listenLoopback(1, port));
    return port;
}

// Returns a connected descriptor that the caller must close, or -1 with nothing left open.
inline int connectLoopback(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A tunnel whose answers the test scripts; a connect may be held until released.
class ScriptedTunnel : public TunnelLibrary {
public:
    int initLib(int, void*) override { return 1; }
    int setResolverMode(int) override { return 1; }
    int closeAll() override { return 1; }
    int connect(int* socket, const std::string& id, int, int* kind, const std::string& account, const std::string&,
                const std::string&, char* server, int method) override {
        // Counted before the hold, so a test can wait for this counter to know that a connect has
        // arrived and then act while it is held.
        ++connects;
        {
            // One guard covers the three lists, so entries at the same index belong to the same
            // call. They are added after the counter rises, so a new count does not yet prove that
            // the entry is there.
            std::lock_guard guard(lock);
            ids.push_back(id);
            accounts.push_back(account);
            methods.push_back(method);
        }
        if (hold) {
            std::unique_lock l(lock);
            // The predicate handles spurious wakeups, and also a release() that came before the
            // wait began.
            released.wait(l, [&] { return !hold; });
        }
        // Read after the hold, so a test can still choose the outcome while the connect is held.
        // On this path `*socket` is left untouched.
        if (result != 1) {
            *kind = 0;
            return result;
        }
        *socket = connectLoopback(port);
        *kind = answerKind;
        // With no scripted server the caller's buffer keeps its contents. Otherwise it must have
        // room for 256 bytes: up to 255 characters and the terminator.
        if (!serverUsed.empty()) std::snprintf(server, 256, "%s", serverUsed.c_str());
        // If nothing listens on `port`, the call returns 0 with `*socket` at -1, though `*kind` is
        // already set. A connected socket passes to the caller.
        return *socket >= 0 ? 1 : 0;
    }
    int getStatus(const std::string&) override { return status; }
    // Records the request without touching the socket that connect() handed out; that stays with
    // whoever received it.
    int close(const std::string& id) override {
        ++closes;
        std::lock_guard guard(lock);
        closed.push_back(id);
        return 1;
    }
    // The flag changes under the lock the waiters use, so no wakeup is lost. All held connects
    // continue, and later ones pass straight through until `hold` is set again.
    void release() {
        std::lock_guard guard(lock);
        hold = false;
        released.notify_all();
    }

    std::atomic<int> connects{0}, closes{0};
    // `answerKind` starts as the character '2', not the number 2.
    std::atomic<int> result{1}, answerKind{'2'}, status{-1}, port{0};
    std::string serverUsed;
    std::mutex lock;
    compat::CondVar released;
    bool hold = false;  // under lock
    std::vector<std::string> ids, accounts, closed;
    std::vector<int> methods;
};

// A host whose answers the test sets.
class TestHost : public SessionHost {
public:
    bool isOnWifi() override { return onWifi; }
    bool isNetworkReachable() override { return reachable; }
    bool supportEasyDDNS() override { return easyDDNS; }
    void cloudAccount(std::string& a, std::string& p) override {
        a = account;
        p = password;
    }
    // The cached and the stored method are separate fields: storing one does not change what this
    // returns, so a test sees exactly what was written. The first argument is ignored in both
    // calls.
    int getNATTNetworkType(const std::string&) override { return cachedMethod; }
    void setNATTNetworkType(const std::string&, int method) override { storedMethod = method; }
    void updateStaticDB(const std::shared_ptr<AddrItem>&) override { ++saves; }
    void syncCloudAction() override { ++syncs; }
    void onlineUUIDCheck(const std::string&) override { ++onlineChecks; }
    bool bSearchThreadRun() override { return searching; }
    std::vector<SearchDeviceResult> searchResults() override {
        // The list is copied under the lock, so the caller works on a snapshot while a test may
        // replace the results.
        std::lock_guard guard(lock);
        return results;
    }

    std::atomic<bool> onWifi{true}, reachable{true}, easyDDNS{true}, searching{false};
    std::string account = "owner@example.net", password = "cloud-pass";
    // The -1 in `storedMethod` lets a test tell that no method has been stored yet.
    std::atomic<int> cachedMethod{3}, storedMethod{-1}, saves{0}, syncs{0}, onlineChecks{0};
    std::mutex lock;
    std::vector<SearchDeviceResult> results;
};

inline std::shared_ptr<AddrItem> makeEntry(uint8_t kind, const std::string& address, int port) {
    auto item = std::make_shared<AddrItem>();
    item->deviceKind = kind;
    item->setUuid("0f0e0d0c-0000-4000-8000-00000000abcd");
    item->setName("Front door");
    item->setIpAddress(address);
    item->setPort(std::to_string(port));
    item->setUserName("admin");
    item->setPassword("secret");
    return item;
}

// An entry of the simulated device (tools/devsim) on loopback `port`, reached on its LAN address.
inline std::shared_ptr<AddrItem> makeSimulatedEntry(int port) {
    // makeEntry fills the common fields; the lines below replace its password and add the login
    // address and port, which repeat the entry's own address.
    auto item = makeEntry(0, "127.0.0.1", port);
    item->setPassword("admin123");
    item->connectMethod = 2;
    item->isGetIPValid = true;
    item->setLoginIpAddress("127.0.0.1");
    item->loginPort = port;
    return item;
}

}  // namespace testsupport
