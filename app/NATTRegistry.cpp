// The registry of the tunnels this program opened and is closing, the closing operations, and
// the tunnel connect used outside the race.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/AddrItem.h"
#include "app/DeviceSession.h"
#include "compat/Log.h"

namespace {

// Counts the terminating zero, so an identifier keeps at most 127 bytes.
constexpr size_t kIdentifierBuffer = 128;  // g_nattCurrentID and g_nattDroppedWebID

bool contains(const std::vector<std::string>& list, const std::string& id) {
    return std::find(list.begin(), list.end(), id) != list.end();
}

void removeFirst(std::vector<std::string>& list, const std::string& id) {
    auto it = std::find(list.begin(), list.end(), id);
    if (it != list.end()) list.erase(it);
}

// An identifier of 130 bytes is stored as its first 127, so comparing it with the full one fails.
std::string cutIdentifier(const std::string& id) {
    return id.substr(0, std::min(id.size(), kIdentifierBuffer - 1));
}

}  // namespace

// An identifier is listed once however often it is registered, so the single removal on a failure
// or line drop clears it.
void DeviceSession::registerNATTLogin(const std::string& id) {
    std::lock_guard guard(nattCloseLock_);
    if (!contains(nattLoginedArray_, id)) nattLoginedArray_.push_back(id);
}

void DeviceSession::unRegisterNATTLogin(const std::string& id) {
    std::lock_guard guard(nattCloseLock_);
    if (!contains(nattLoginedArray_, id)) return;
    removeFirst(nattLoginedArray_, id);
    vm_log("unRegisterNATTLogin: nattLoginedArray remove %s", id.c_str());
}

// Takes no lock: the caller must hold nattCloseLock_, as closeNATTConnection does.
bool DeviceSession::isNattConnected(const std::string& id) const { return contains(nattLoginedArray_, id); }

// Pass false for `withLock` only when nattCloseLock_ is already held.
bool DeviceSession::isNattClosing(const std::string& id, bool withLock) {
    if (!withLock) return contains(nattClosingArray_, id);
    std::lock_guard guard(nattCloseLock_);
    return contains(nattClosingArray_, id);
}

// Returns a copy made under the lock, which the caller can walk while tunnels come and go.
std::vector<std::string> DeviceSession::nattLoginedArray() const {
    std::lock_guard guard(nattCloseLock_);
    return nattLoginedArray_;
}

std::vector<std::string> DeviceSession::nattClosingArray() const {
    std::lock_guard guard(nattCloseLock_);
    return nattClosingArray_;
}

std::string DeviceSession::currentNATTID() const {
    std::lock_guard guard(idsLock_);
    return currentNATTID_;
}

void DeviceSession::setCurrentNATTID(const std::string& id) {
    std::lock_guard guard(idsLock_);
    currentNATTID_ = cutIdentifier(id);
}

std::string DeviceSession::droppedWebNATTID() const {
    std::lock_guard guard(idsLock_);
    return droppedWebNATTID_;
}

void DeviceSession::setDroppedWebNATTID(const std::string& id) {
    std::lock_guard guard(idsLock_);
    droppedWebNATTID_ = cutIdentifier(id);
}

// Closes the entry's tunnel on a worker, provided it is registered and not already closing. The
// current identifier is cleared first, even when one of the checks then ends the call.
void DeviceSession::closeNATTConnection(const AddrItemPtr& item) {
    vm_log("closeNATTConnection");
    setCurrentNATTID({});
    const uint8_t method = item->connectMethod;
    if (method != 3 && method != 0) return;
    // The tunnel stays open while either of these flags is set on the entry.
    if (item->isLOGODownload || item->isUpgradeFW) return;
    if (item->deviceKind == 0) return;
    const std::string id = app::tunnelIdentifier(*item);
    if (id.empty()) return;
    // Held from the check to the insertion, so two callers cannot both start a close for one
    // identifier.
    std::lock_guard guard(nattCloseLock_);
    if (!isNattConnected(id) || contains(nattClosingArray_, id)) return;
    // It stays in nattLoginedArray_ as well; handleNATTLineDrop2 takes it out of both lists.
    nattClosingArray_.push_back(id);
    // The identifier stays closing until the library reports the line drop.
    startWorker([this, id] {
        vm_log("closeNATTThread: %s", id.c_str());
        // Called without nattCloseLock_, which the line-drop handler needs.
        tunnel_->close(id);
        vm_log("closeNATTThread end: %s", id.c_str());
    });
}

// Closes on the calling thread and skips the lists, the connect method and the entry's flags.
void DeviceSession::closeNATTDirect(const AddrItemPtr& item) {
    if (item->deviceKind == 0) return;
    const std::string id = app::tunnelIdentifier(*item);
    if (!id.empty()) tunnel_->close(id);
}

void DeviceSession::closeNATTAlwaysThread(const AddrItemPtr& item) {
    // The entry is captured by value because the worker can run after the caller has returned.
    startWorker([this, item] {
        vm_log("closeNATTAlways");
        setCurrentNATTID({});
        closeNATTDirect(item);
    });
}

// Ends the bookkeeping of a tunnel. Both lists change under one lock, so no reader that takes it
// finds the identifier closing but no longer registered; an unknown identifier changes nothing.
void DeviceSession::handleNATTLineDrop2(const std::string& id) {
    std::lock_guard guard(nattCloseLock_);
    vm_log("handleNATTLineDrop2: %s login count = %d, close count = %d", id.c_str(),
           static_cast<int>(nattLoginedArray_.size()), static_cast<int>(nattClosingArray_.size()));
    if (contains(nattClosingArray_, id)) {
        removeFirst(nattClosingArray_, id);
        vm_log("handleNATTLineDrop2: nattClosingArray remove %s", id.c_str());
    }
    if (contains(nattLoginedArray_, id)) {
        removeFirst(nattLoginedArray_, id);
        vm_log("handleNATTLineDrop2: nattLoginedArray remove %s", id.c_str());
    }
}

// Opens the entry's tunnel and answers whether it stands. On success with `retSocket` given, the
// socket passes to the caller, who must close it; otherwise it is closed here. The network type is
// read from the host beforehand and written back if the attempt changed it.
bool DeviceSession::connectToNATTAction(const AddrItemPtr& item, int* retSocket) {
    const uint8_t kind = item->deviceKind;
    std::string id = app::tunnelIdentifier(*item);
    // Over 63 bytes it is emptied rather than cut, since a cut identifier would be a different
    // one.
    if (id.size() > 63) id.clear();
    // Text that does not start with a number gives 0.
    const int port = static_cast<int>(std::strtol(item->port().c_str(), nullptr, 10));
    std::string account, password;
    tunnelAccount(kind, account, password);
    if (retSocket) *retSocket = -1;
    char server[256] = {};
    const std::string hint = item->serverIP();
    // A hint of up to 255 bytes leaves at least one zero at the end of the buffer; a longer one is
    // left out whole.
    if (!hint.empty() && hint.size() <= 255) std::memcpy(server, hint.data(), hint.size());
    item->nattMethod = static_cast<uint8_t>(host_->getNATTNetworkType(id));
    const uint8_t remembered = item->nattMethod;
    // Comes before the registration, so giving up here leaves nothing to undo and `retSocket` at
    // -1.
    if (!waitWhileClosing(id)) return false;

    // Registered before connecting, so that a line drop reported during the call finds the
    // identifier; a failure takes it out again.
    registerNATTLogin(id);
    int sock = -1, natKind = 0;
    const int result = tunnel_->connect(&sock, id, port, &natKind, account, password, host_->tokenIDStr(), server,
                                        item->nattMethod);
    if (result == 1) {
        // `natKind` holds a character code, not a number. With 2 remembered, a '2' makes both
        // methods 1 and the host is told; with any other character nattUsingMethod keeps its
        // earlier value, which is then copied.
        if (natKind == '2') item->nattUsingMethod = 1;
        else if (natKind == '0') item->nattUsingMethod = 2;
        item->nattMethod = item->nattUsingMethod.load();
        if (sock >= 0) {
            if (retSocket) *retSocket = sock;
            else ::close(sock);
        }
    } else {
        // A failed connect may still have set a socket.
        if (sock >= 0) ::close(sock);
        unRegisterNATTLogin(id);
        // A failure is remembered as 3, unless afterTunnelFailure changes it, because the
        // comparison below reads the field again.
        item->nattMethod = 3;
        afterTunnelFailure(item);
    }
    if (item->nattMethod != remembered) host_->setNATTNetworkType(id, item->nattMethod);
    return result == 1;
}

namespace {

// Lets CGI commands use the session's registry, tunnel and host through the CGIServices interface.
// It keeps a plain reference, so the session must outlive it.
class SessionServices final : public CGIServices {
public:
    explicit SessionServices(DeviceSession& session) : session_(session) {}
    // Asks for the lock, as commands call from outside the registry.
    bool isNattClosing(const std::string& id) override { return session_.isNattClosing(id, true); }
    void registerNATTLogin(const std::string& id) override { session_.registerNATTLogin(id); }
    void unRegisterNATTLogin(const std::string& id) override { session_.unRegisterNATTLogin(id); }
    int getNATTNetworkType(const std::string& id) override { return session_.host().getNATTNetworkType(id); }
    void setNATTNetworkType(const std::string& id, int method) override {
        session_.host().setNATTNetworkType(id, method);
    }
    int NATT_Connect(int* socket, const char* id, int port, int* kind, const char* account, const char* password,
                     const char* token, char* server, int method) override {
        // A std::string cannot be built from a null pointer, so null texts become empty ones;
        // NATTLibrary turns an empty account, password or token back into null.
        return session_.tunnel().connect(socket, id ? id : "", port, kind, account ? account : "",
                                         password ? password : "", token ? token : "", server, method);
    }
    int NATT_GetStatus(const char* id) override { return session_.tunnel().getStatus(id ? id : ""); }
    void tunnelCredentials(uint8_t deviceKind, std::string& account, std::string& password) override {
        session_.tunnelAccount(deviceKind, account, password);
    }
    std::string tokenIDStr() override { return session_.host().tokenIDStr(); }
    std::string pushAudioFile() override { return session_.host().pushAudioFile(); }

private:
    DeviceSession& session_;
};

}  // namespace

// Sharing the result does not keep the session alive.
std::shared_ptr<CGIServices> DeviceSession::makeCGIServices() { return std::make_shared<SessionServices>(*this); }
