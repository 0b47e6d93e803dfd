// The connect race: the stored address, the LAN address found by MAC and the tunnel are tried
// on worker threads; the waiter keeps the first socket that works and the others are closed.
//
// Hand-off rules (the race record has no lock): each running flag is set by the starter and
// cleared by its worker; a posted flag is set by its worker before the semaphore is signalled
// and cleared by whoever consumes the signal; a worker decides between posting and closing by
// reading connectMethod, which only the waiter writes. Socket fields are taken with an atomic
// exchange, so a socket is closed or handed out exactly once.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "app/AddrItem.h"
#include "app/AppServices.h"
#include "app/DeviceSession.h"
#include "compat/Log.h"
#include "device/CGIParseUtil.h"
#include "live/client/live_socket.h"

namespace {

// The longest sleep between two looks at the race's flags; a worker's report normally ends a wait
// sooner.
constexpr auto kPoll = std::chrono::milliseconds(200);

int portValue(const std::string& text) { return static_cast<int>(std::strtol(text.c_str(), nullptr, 10)); }

void closeField(std::atomic<int32_t>& field) {
    int fd = field.exchange(-1);
    if (fd >= 0) ::close(fd);
}

// Removes a signal that nobody waited for. Left in the semaphore, it would wake the waiter of the
// entry's next race before that race's worker has a result.
void consume(std::atomic<uint8_t>& posted, compat::Semaphore& sem) {
    if (posted.load()) {
        sem.tryWait();
        posted = 0;
    }
}

// Seconds are cut, not rounded, so a difference of 2 can be little more than one real second: from
// 10.9 to 12.0 counts as 2.
int64_t wholeSeconds() { return std::chrono::duration_cast<std::chrono::seconds>(compat::now()).count(); }

// The engine's view of an entry of a session.
class SessionEntry final : public CGIEntry {
public:
    // Shares ownership of the entry but only refers to the session, which must outlive this
    // object.
    SessionEntry(DeviceSession& session, AddrItemPtr item) : session_(session), item_(std::move(item)) {}

    uint8_t deviceKind() const override { return item_->deviceKind; }
    bool isUpgradeFW() const override { return item_->isUpgradeFW == 1; }
    uint8_t connectMethod() const override { return item_->connectMethod; }
    void setConnectMethod(uint8_t method) override { item_->connectMethod = method; }
    bool isGetIPValid() const override { return item_->isGetIPValid; }
    std::string loginIpAddress() const override { return item_->loginIpAddress(); }
    int loginPort() const override { return item_->loginPort; }
    bool raceWorkersRunning() const override {
        const app::_tagConSocket* cs = item_->pConnectInfo();
        return cs->bNattRun || cs->bLocalRun || cs->bDirectRun;
    }
    void setLoginCGIData(std::string_view reply) override { item_->setPLoginCGIData(std::string(reply)); }
    std::string ipAddress() const override { return item_->ipAddress(); }
    std::string port() const override { return item_->port(); }
    std::string userName() const override { return item_->userName(); }
    std::string password() const override { return item_->password(); }
    std::string userEncrypt() const override { return item_->userEncrypt(); }
    std::string passwordEncrypt() const override { return item_->passwordEncrypt(); }
    void setRtspPort(int port) override { item_->rtspPort = port; }
    void setBPermitRecord(bool permit) override { item_->bPermitRecord = permit; }

    int getSocketStatus() override { return session_.getSocketStatus(item_); }
    bool createSocketWithThread() override { return session_.createSocketWithThread(item_); }
    int waitSocketSema(bool* conDirect) override { return session_.waitSocketSema(item_, conDirect); }
    void closeNoUseConnect() override { session_.closeNoUseConnect(item_); }
    int createSocketFromDirectIP() override { return session_.createSocketFromDirectIP(item_); }
    bool createSocketForAutoFWWithThread() override { return session_.createSocketForAutoFWWithThread(item_); }
    int waitAutoFWSocket() override { return session_.waitAutoFWSocket(item_); }

private:
    DeviceSession& session_;
    AddrItemPtr item_;
};

}  // namespace

// A null host is replaced by a plain SessionHost, so the methods use host_ without checking it.
DeviceSession::DeviceSession(std::shared_ptr<SessionHost> host, std::shared_ptr<TunnelLibrary> tunnel)
    : host_(host ? std::move(host) : std::make_shared<SessionHost>()), tunnel_(std::move(tunnel)) {
    if (!tunnel_) tunnel_ = AppServices::nullServices().tunnel;  // every tunnel connect fails
}

DeviceSession::~DeviceSession() {
    std::list<std::thread> workers;
    {
        // The threads are moved out under the lock but joined without it, because each worker
        // needs the lock to see stopping_ and return.
        std::lock_guard guard(workersLock_);
        stopping_ = true;
        workers.swap(workers_);
    }
    workAvailable_.notify_all();
    for (auto& t : workers) t.join();
}

std::unique_ptr<CGIEntry> DeviceSession::cgiEntry(const AddrItemPtr& item) {
    return std::make_unique<SessionEntry>(*this, item);
}

// Each task runs to its end, also while the session is being destroyed: the destructor joins.
void DeviceSession::startWorker(std::function<void()> fn) {
    std::lock_guard guard(workersLock_);
    tasks_.push_back(std::move(fn));
    // An idle thread still counts as idle until it wakes, so the queue length is compared rather
    // than testing for any idle thread. With one idle thread, the first task wakes it; a second
    // task queued before it runs makes 2 > 1 and starts a new thread. A long connect therefore
    // never holds up another task.
    if (tasks_.size() <= idleWorkers_) {
        workAvailable_.notify_one();
        return;
    }
    workers_.emplace_back([this] {
        std::unique_lock lock(workersLock_);
        for (;;) {
            if (tasks_.empty()) {
                if (stopping_) return;
                ++idleWorkers_;
                workAvailable_.wait(lock, [&] { return !tasks_.empty() || stopping_; });
                --idleWorkers_;
                if (tasks_.empty()) return;  // stopping
            }
            std::function<void()> task = std::move(tasks_.front());
            tasks_.pop_front();
            ++busyWorkers_;
            lock.unlock();
            task();
            // Drops what the task captured, such as the entry, while the lock is free. Otherwise
            // an entry's destructor could run under workersLock_.
            task = nullptr;
            lock.lock();
            --busyWorkers_;
        }
    });
}

size_t DeviceSession::runningWorkers() const {
    std::lock_guard guard(workersLock_);
    // Queued tasks count as running, idle threads do not.
    return busyWorkers_ + tasks_.size();
}

// A worker clears its running flag before calling this, so a waiter woken by the new count finds
// the flag already down.
void DeviceSession::notifyRace() {
    std::lock_guard guard(raceLock_);
    ++raceChanges_;
    raceChanged_.notify_all();
}

// Read the count before looking at the flags, then pass it to waitRaceChange. A report that
// arrives between the look and the wait has changed the count, so the wait returns at once instead
// of missing it.
uint64_t DeviceSession::raceEpoch() {
    std::lock_guard guard(raceLock_);
    return raceChanges_;
}

void DeviceSession::waitRaceChange(uint64_t seen, compat::Nanos limit) {
    std::unique_lock lock(raceLock_);
    raceChanged_.waitFor(lock, limit, [&] { return raceChanges_ != seen; });
}

// ---------------------------------------------------------------------------------------------

int DeviceSession::getSocketStatus(const AddrItemPtr& item) {
    vm_log("getSocketStatus start");
    app::_tagConSocket* cs = item->pConnectInfo();
    for (;;) {
        // The loop has no overall limit: it lasts until the three workers have ended, however long
        // their connects take.
        const uint64_t epoch = raceEpoch();
        if (!cs->bNattRun && !cs->bLocalRun && !cs->bDirectRun) break;
        waitRaceChange(epoch, kPoll);
    }
    // With no worker left, the sockets and signals can be cleared without a race. This leaves the
    // record empty, as createSocketWithThread expects it.
    closeField(cs->localSocket);
    consume(cs->bLocalPosted, cs->semLocal);
    closeField(cs->nattSocket);
    consume(cs->bNattPosted, cs->semNatt);
    closeField(cs->directSocket);
    consume(cs->bDirectPosted, cs->semDirect);
    vm_log("getSocketStatus return");
    return 0;
}

bool DeviceSession::createSocketWithThread(const AddrItemPtr& item) {
    app::_tagConSocket* cs = item->pConnectInfo();
    // The fields are overwritten, not closed, so sockets of an earlier race must already be gone;
    // getSocketStatus sees to that.
    cs->nattSocket = -1;
    cs->localSocket = -1;
    cs->directSocket = -1;
    cs->bLocalRun = 0;
    const uint8_t kind = item->deviceKind;
    // Kind 3 has no stored address to dial, only the LAN search, which needs Wi-Fi. So kind 3 off
    // Wi-Fi starts the tunnel alone, kind 0 the direct worker alone, and kind 1 both.
    if (host_->isOnWifi() || kind != 3) {
        // Set before the worker is queued; otherwise the waiter could find the flag down and take
        // the worker for finished.
        cs->bDirectRun = 1;
        startWorker([this, item] { directWorker(item); });
    }
    if (kind != 0) {
        cs->bNattRun = 1;
        startWorker([this, item] { nattWorker(item); });
    }
    return true;
}

// Returns when the search ends or the polls run out, so callers must ask bSearchThreadRun() again
// before using the results.
void DeviceSession::waitWhileSearching(int polls, int64_t pollMs) {
    for (int i = 0; i < polls && host_->bSearchThreadRun(); ++i) compat::sleepMs(pollMs);
}

bool DeviceSession::scanLanSearch(AddrItem& item) {
    const std::string mac = item.macAddress();
    for (const SearchDeviceResult& r : host_->searchResults()) {
        // The first result with the entry's MAC wins, whatever the letter case. Its address and
        // port replace the login address only if either differs.
        if (!device::equalsNoCase(r.mac, mac)) continue;
        if (!(device::equalsNoCase(item.loginIpAddress(), r.address) && item.loginPort == r.port)) {
            item.setLoginIpAddress(r.address);
            item.loginPort = r.port;
        }
        item.isGetIPValid = true;
        return true;
    }
    return false;
}

void DeviceSession::directWorker(const AddrItemPtr& item) {
    vm_log("createSocketFromDirectIPThread begin");
    app::_tagConSocket* cs = item->pConnectInfo();
    cs->directSocket = -1;
    cs->localSocket = -1;
    const uint8_t kind = item->deviceKind;
    const std::string address = item->ipAddress();
    // Kinds 1 and 2 use the stored address only while supportEasyDDNS() holds, and kind 3 never
    // does. The length must be 6 to 63 characters; anything else goes straight to the LAN step.
    if (((kind != 1 && kind != 2) || host_->supportEasyDDNS()) && kind != 3 && address.size() >= 6 &&
        address.size() <= 63) {
        vm_log("createSocketFromDirectIPThread Start");
        int fd = live_setupSocket(address.c_str(), portValue(item->port()));
        if (fd >= 0) {
            char peek[32];
            // A result of 0 means the peer has already closed the connection. Waiting data, or an
            // error because nothing has arrived yet, keeps the socket, and peeking leaves the data
            // for the real reader.
            if (::recv(fd, peek, sizeof peek, MSG_PEEK | MSG_DONTWAIT) == 0) {
                vm_log("createSocketFromDirectIPThread error=%d", errno);
                ::close(fd);
                fd = -1;
            }
        }
        cs->directSocket = fd;
    }
    // The LAN is tried only when the stored address gave no socket, so this worker never offers
    // two.
    if (cs->directSocket == -1 && host_->isOnWifi()) {
        if (!item->macAddress().empty()) {
            cs->localSocket = -1;
            item->isGetIP = true;
            // Forgets an earlier search result, so a device not found this time is not dialled at
            // its old address. Without a MAC there is no search and the earlier result stands.
            item->isGetIPValid = false;
            // Waits at most 29 x 200 ms = 5.8 s for the running search.
            waitWhileSearching(29, 200);
            if (!host_->bSearchThreadRun()) scanLanSearch(*item);
        }
        if (item->isGetIPValid) {
            std::string lan = item->loginIpAddress();
            if (lan.size() > 63) lan.resize(63);
            cs->localSocket = live_setupSocket(lan.c_str(), item->loginPort);
            vm_log("createSocketFromDirectIPThread: localSocket = %d", cs->localSocket.load());
        }
    }

    vm_log("finishCreateSockctFromDirectIPThread");
    // Method 3 means the tunnel has already won: both sockets are closed here and no signal is
    // left behind.
    if (item->connectMethod == 3) {
        closeField(cs->directSocket);
        closeField(cs->localSocket);
    } else if (cs->localSocket >= 0) {
        cs->bLocalPosted = 1;
        cs->semLocal.post();
    } else {
        // Also reached when nothing connected; the waiter tells the cases apart by directSocket.
        cs->bDirectPosted = 1;
        cs->semDirect.post();
    }
    // Cleared only after the signal, since the waiter turns to the semaphores once the flags are
    // down.
    cs->bDirectRun = 0;
    cs->bLocalRun = 0;
    notifyRace();
    vm_log("finishCreateSockctFromDirectIPThread end");
}

std::string DeviceSession::raceIdentifier(const AddrItem& item) const {
    // For kind 3 the address field holds the identifier. One longer than 63 characters becomes
    // empty rather than cut, as a cut one would name something else.
    std::string id = item.deviceKind == 3 ? item.ipAddress() : item.uuid();
    return id.size() <= 63 ? id : std::string();
}

void DeviceSession::tunnelAccount(uint8_t kind, std::string& account, std::string& password) {
    account.clear();
    password.clear();
    if (kind == 3) {
        account = password = host_->guestAccount();
        return;
    }
    host_->cloudAccount(account, password);
    // The pair is used whole or not at all: a missing password or a 128-character account clears
    // both.
    if (account.empty() || password.empty() || account.size() > 127 || password.size() > 127) {
        account.clear();
        password.clear();
    }
}

bool DeviceSession::waitWhileClosing(const std::string& id) {
    // 51 checks with 50 pauses of 200 ms between them give an earlier connection of this
    // identifier about 10 s to close.
    for (int check = 1; check <= 51; ++check) {
        if (!isNattClosing(id, true)) return true;
        if (check < 51) compat::sleepFor(kPoll);
    }
    return false;
}

void DeviceSession::afterTunnelFailure(const AddrItemPtr& item) {
    // Without a network the failure says nothing about the stored server address, so it is kept;
    // otherwise it is dropped and the next attempt starts without it.
    if (item->deviceKind == 0 || !host_->isNetworkReachable()) return;
    if (!item->serverIP().empty()) {
        item->setServerIP({});
        host_->updateStaticDB(item);
    }
    if (item->deviceKind == 3) updateUUIDStatus(item);
    else host_->syncCloudAction();
}

void DeviceSession::updateUUIDStatus(const AddrItemPtr& item) {
    if (item->deviceKind == 3) host_->onlineUUIDCheck(item->ipAddress());
}

void DeviceSession::nattWorker(const AddrItemPtr& item) {
    app::_tagConSocket* cs = item->pConnectInfo();
    const uint8_t kind = item->deviceKind;
    const std::string id = raceIdentifier(*item);
    std::string account, password;
    tunnelAccount(kind, account, password);
    const int port = portValue(item->port());
    cs->nattSocket = -1;
    cs->nattKind = 0;
    char server[256] = {};
    const std::string hint = item->serverIP();
    // At most 255 bytes are copied, so the zero-filled buffer stays terminated. It is read again
    // after the connect to learn which server was used.
    if (!hint.empty() && hint.size() <= 255) std::memcpy(server, hint.data(), hint.size());

    if (host_->isOnWifi()) waitWhileSearching(19, 200);
    // If the old connection does not close in time, the connect is skipped, but the signal below
    // is still given with nattSocket at -1, so the waiter sees a failed tunnel instead of hanging.
    if (waitWhileClosing(id)) {
        registerNATTLogin(id);
        const uint8_t remembered = item->nattMethod;
        int method = 1;
        // A forced relay passes method 1 and ignores the network type remembered for this
        // identifier.
        if (!cs->bForceRelay) {
            item->nattMethod = static_cast<uint8_t>(host_->getNATTNetworkType(id));
            method = item->nattMethod;
        }
        vm_log("NATSocket_HostNameConnect begin: %s", server);
        int sock = -1, natKind = 0;
        const int result =
            tunnel_->connect(&sock, id, port, &natKind, account, password, host_->tokenIDStr(), server, method);
        cs->nattResult = result;
        cs->nattKind = natKind;
        vm_log("createSocketFromNATTThread: nattMethod = %d", natKind);
        if (result == 1 && sock >= 0) {
            cs->nattSocket = sock;
            const std::string used(server, strnlen(server, sizeof server));
            const std::string current = item->serverIP();
            // Stores the server when it differs from the one on record. If none is on record, only
            // kind 3 stores it.
            if ((!current.empty() && current != used) || (current.empty() && kind == 3)) {
                item->setServerIP(used);
                host_->updateStaticDB(item);
            }
            // natKind holds a character code, so it is compared with '2' and '0', not with
            // numbers. Another code leaves the previous nattUsingMethod in force.
            if (natKind == '2') item->nattUsingMethod = 1;
            else if (natKind == '0') item->nattUsingMethod = 2;
            item->nattMethod = item->nattUsingMethod.load();
        } else {
            if (sock >= 0) ::close(sock);
            // The waiter and the clean-up test nattResult before touching the socket, so any
            // failure, even a result of 1 without a socket, must leave 0 here.
            cs->nattResult = 0;
            cs->nattKind = tunnel_->getStatus(id);
            unRegisterNATTLogin(id);
            item->nattMethod = 3;
            afterTunnelFailure(item);
        }
        if (item->nattMethod != remembered) host_->setNATTNetworkType(id, item->nattMethod);
    }

    vm_log("finishCreateSockctFromNATTThread");
    const uint8_t method = item->connectMethod;
    // The stored address or the LAN has won meanwhile, so the tunnel is taken down here and nobody
    // is signalled.
    if (method == 1 || method == 2) {
        if (cs->nattResult != 0 && cs->nattSocket >= 0) {
            closeField(cs->nattSocket);
            closeNATTAlwaysThread(item);
        }
        cs->nattKind = 0;
    } else {
        cs->bNattPosted = 1;
        cs->semNatt.post();
    }
    cs->bNattRun = 0;
    notifyRace();
    vm_log("finishCreateSockctFromNATTThread end");
}

int DeviceSession::waitSocketSema(const AddrItemPtr& item, bool* conDirect) {
    app::_tagConSocket* cs = item->pConnectInfo();
    const uint8_t kind = item->deviceKind;
    // A non-null conDirect asks for the full wait over all paths. With null only the tunnel is
    // awaited, and the answer is -1 at once if it is already taken, the kind is 0 or the stored
    // address has won.
    const bool full = conDirect != nullptr;
    bool waitLAN = full && item->connectMethod != 1;
    bool waitDirect = full;
    bool waitTunnel = !full && kind != 0 && cs->bNattTaken != 1 && item->connectMethod != 1;
    bool holdTunnel = full && kind != 0;
    if (full) {
        cs->bLocalTaken = 0;
        cs->bNattTaken = 0;
    }
    // No direct worker was started in this case, so its semaphores would never be signalled.
    if (!host_->isOnWifi() && kind == 3) waitLAN = waitDirect = false;
    const int64_t start = wholeSeconds();

    // Settles the race; the order matters. connectMethod comes first, so workers still running see
    // it and close their own sockets. The winner is then taken out of its field, because
    // closeNoUseConnect closes whatever it finds there.
    auto win = [&](uint8_t method, std::atomic<int32_t>& field) {
        item->connectMethod = method;
        if (method == 3) {
            if (cs->nattKind == '2') item->nattUsingMethod = 1;
            else if (cs->nattKind == '0') item->nattUsingMethod = 2;
            item->nattMethod = item->nattUsingMethod.load();
        }
        int fd = field.exchange(-1);
        closeNoUseConnect(item);
        return fd;
    };

    for (;;) {
        const bool holdAtStart = holdTunnel;
        const uint64_t epoch = raceEpoch();
        bool waited = false;  // this pass blocked on a semaphore
        // A direct worker that posted semDirect found no LAN socket: the LAN wait cannot succeed,
        // and the direct step below gives up the LAN path.
        const bool lanFutile = cs->bDirectPosted && !cs->bLocalPosted;
        // Runs in every pass, also while the tunnel is awaited, so a LAN socket that comes late
        // can still win.
        if (waitLAN && !cs->bDirectRun && !cs->bLocalRun && !lanFutile) {
            waited = true;
            if (cs->semLocal.waitFor(kPoll)) {
                cs->bLocalTaken = 1;
                cs->bLocalPosted = 0;
                waitLAN = false;
                if (cs->localSocket >= 0) return win(2, cs->localSocket);
            }
        }
        if (waitDirect && !cs->bDirectRun) {
            waited = true;
            if (cs->semDirect.waitFor(kPoll)) {
                cs->bDirectPosted = 0;
                // The direct worker signals just one of its two semaphores, so this signal without
                // a LAN one means the LAN search has failed too.
                if (!cs->bLocalPosted) waitLAN = false;
                if (cs->directSocket >= 0) {
                    *conDirect = true;
                    return win(1, cs->directSocket);
                }
                waitDirect = false;
            }
        }
        if (waitTunnel) {
            if (cs->bNattRun) {
                // Only the tunnel is awaited: block until a worker reports, within one poll.
                if (!waited) waitRaceChange(epoch, kPoll);
                continue;
            }
            if (!cs->semNatt.waitFor(kPoll)) continue;
            cs->bNattTaken = 1;
            cs->bNattPosted = 0;
            if (cs->nattResult != 0 && cs->nattSocket >= 0) return win(3, cs->nattSocket);
            // A failed tunnel ends the wait unless the LAN may still deliver; in that case the
            // loop goes on without the tunnel.
            if (!waitLAN) return -1;
            waitTunnel = false;
            continue;
        }
        // A tunnel still held back counts as an open path, so failure of the other two does not
        // end the wait here.
        if (!waitLAN && !waitDirect && !holdAtStart) return -1;
        waitTunnel = false;
        holdTunnel = false;
        // The tunnel joins once both other paths have failed, or after 2 counted seconds. If the
        // LAN search takes its full 5.8 s, the tunnel is thus awaited from about second 2, while a
        // quick direct connect wins before the tunnel is considered.
        if (holdAtStart) {
            if (!waitLAN && !waitDirect) waitTunnel = true;
            else if (wholeSeconds() - start >= 2) waitTunnel = true;
            else holdTunnel = true;
        }
        // Every awaited worker still runs: sleep until one of them reports, within one poll.
        if (!waited && !waitTunnel) waitRaceChange(epoch, kPoll);
    }
}

void DeviceSession::closeNoUseConnect(const AddrItemPtr& item) {
    app::_tagConSocket* cs = item->pConnectInfo();
    // A path whose worker still runs is left alone: that worker reads connectMethod at its end and
    // closes or posts its socket itself. Both flags are checked because one worker serves both.
    if (!cs->bLocalRun && !cs->bDirectRun) {
        closeField(cs->localSocket);
        consume(cs->bLocalPosted, cs->semLocal);
    }
    if (!cs->bNattRun) {
        if (cs->nattResult != 0 && cs->nattSocket >= 0) {
            closeField(cs->nattSocket);
            // Closing the descriptor does not end the tunnel itself, so that is closed as well.
            closeNATTDirect(item);
        }
        consume(cs->bNattPosted, cs->semNatt);
    }
    if (!cs->bDirectRun) {
        closeField(cs->directSocket);
        consume(cs->bDirectPosted, cs->semDirect);
    }
}

int DeviceSession::createSocketFromDirectIP(const AddrItemPtr& item) {
    // The variant without workers: it blocks the caller, tries the stored address and then the
    // LAN, and records the path that worked in connectMethod. Kind 3 skips the first step because
    // its address field is a tunnel identifier.
    if (item->deviceKind != 3) {
        const std::string address = item->ipAddress();
        if (address.size() <= 63) {
            int fd = live_setupSocket(address.c_str(), portValue(item->port()));
            if (fd != -1) {
                item->connectMethod = 1;
                return fd;
            }
        }
    }
    if (!item->macAddress().empty()) {
        item->isGetIP = true;
        item->isGetIPValid = false;
        // At most 9 x 500 ms = 4.5 s. If the search is still running then, its results are not
        // read and the answer is -1.
        waitWhileSearching(9, 500);
        if (!host_->bSearchThreadRun()) scanLanSearch(*item);
    }
    if (!item->isGetIPValid) return -1;
    std::string lan = item->loginIpAddress();
    if (lan.size() > 63) lan.resize(63);
    int fd = live_setupSocket(lan.c_str(), item->loginPort);
    // On failure connectMethod keeps its earlier value, so the caller must go by the returned
    // descriptor.
    if (fd >= 0) item->connectMethod = 2;
    return fd;
}
