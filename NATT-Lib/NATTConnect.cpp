// NATT_Connect: from a device identifier to a connected local socket. Asks the cloud for the
// rendezvous server (unless the caller knows it), opens the control channel, races the
// peer-to-peer and relay attempts as the method says, keeps the better link and starts the
// tunnel's local end.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <udt/udt.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "NATT-Lib/NATTInternal.h"

using namespace natt;

namespace {

constexpr DWORD kControlWaitMs = 20000;
constexpr DWORD kControlIdleWaitMs = 45000;
constexpr int64_t kRaceLimitMs = 15000;
constexpr DWORD kFirstUdtWaitMs = 1500;
constexpr DWORD kRelayAfterUdtMs = 50;
constexpr DWORD kUdtAfterRelayMs = 1000;
constexpr DWORD kRelayOnlyWaitMs = 60000;
constexpr DWORD kUdtOnlyWaitMs = 30000;
constexpr int kLocalConnectWaitMs = 20000;
constexpr DWORD kDelayDeleteMs = 35000;

// Rounds up, so 0.2 ms left gives a wait of 1 ms rather than none. A deadline already reached
// gives 0, which only polls the events.
DWORD msUntil(compat::Nanos deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - compat::now()).count();
    return left <= 0 ? 0 : static_cast<DWORD>(left);
}

// True for the failure event as well as for success: it says that an attempt has finished, not
// that it produced a link.
bool answered(DWORD waitResult) { return waitResult != WAIT_TIMEOUT; }

// The thread's lambda copies the shared pointer, so the session and its events outlive an attempt
// that is still running when the race is over.
void startAttempt(const SessionPtr& s, bool udt) {
    const bool started =
        udt ? startThread("ThreadProc_ConnectToTargetViaUDT", [s] { ThreadProc_ConnectToTargetViaUDT(s); })
            : startThread("ThreadProc_ConnectToTargetViaRelay", [s] { ThreadProc_ConnectToTargetViaRelay(s); });
    // Without a thread nobody else would report this path, and the race would sit out its full
    // wait. Setting the failure event makes it count as answered at once.
    if (!started) SetEvent(udt ? s->udtFailed : s->relayFailed);
}

// Waits for the attempts of `method` as the race rules say; answers which of them answered.
void runAttempts(const SessionPtr& session, int method, bool& udtAnswered, bool& relayAnswered) {
    NATT_ConnectInfo& s = *session;
    udtAnswered = relayAnswered = false;
    if (method == NATT_METHOD_RELAY) {
        startAttempt(session, false);
        relayAnswered = answered(waitAny({s.relaySucceeded, s.relayFailed}, kRelayOnlyWaitMs));
        return;
    }
    if (method == NATT_METHOD_P2P) {
        startAttempt(session, true);
        udtAnswered = answered(waitAny({s.udtSucceeded, s.udtFailed}, kUdtOnlyWaitMs));
        return;
    }
    // Taken before the threads start, so starting them counts against the 15 s.
    const compat::Nanos limit = compat::now() + std::chrono::milliseconds(kRaceLimitMs);
    startAttempt(session, true);
    startAttempt(session, false);
    // For the first 1.5 s only the peer-to-peer result is looked at. The outcome events are
    // manual-reset, so a relay that succeeds after 300 ms is not lost: its event is still set when
    // a later wait includes it.
    const DWORD first = waitAny({s.udtSucceeded, s.udtFailed}, kFirstUdtWaitMs);
    if (first == 0) {
        udtAnswered = true;
        relayAnswered = answered(waitAny({s.relaySucceeded, s.relayFailed}, kRelayAfterUdtMs));
        return;
    }
    // Index 1 is udtFailed, which leaves the relay as the only hope, so it gets the rest of the
    // limit: after a failure at 600 ms that is about 14400 ms.
    if (first == 1) {
        udtAnswered = true;
        relayAnswered = answered(waitAny({s.relaySucceeded, s.relayFailed}, msUntil(limit)));
        return;
    }
    // Reached when peer-to-peer stayed silent for 1.5 s. The first of the four events decides how
    // long the other path may still take: briefly after a success, up to the limit after a
    // failure.
    switch (waitAny({s.udtSucceeded, s.udtFailed, s.relaySucceeded, s.relayFailed}, msUntil(limit))) {
        case 0:
            udtAnswered = true;
            relayAnswered = answered(waitAny({s.relaySucceeded, s.relayFailed}, kRelayAfterUdtMs));
            break;
        case 1:
            udtAnswered = true;
            relayAnswered = answered(waitAny({s.relaySucceeded, s.relayFailed}, msUntil(limit)));
            break;
        case 2:
            relayAnswered = true;
            udtAnswered = answered(waitAny({s.udtSucceeded, s.udtFailed}, kUdtAfterRelayMs));
            break;
        case 3:
            relayAnswered = true;
            udtAnswered = answered(waitAny({s.udtSucceeded, s.udtFailed}, msUntil(limit)));
            break;
        default: break;  // neither path answered
    }
}

// The control thread clears s.control under the same lock, so the pointer cannot vanish between
// the test and the call. Breaking the link is what ends that thread's blocking read.
void breakControl(NATT_ConnectInfo& s) {
    RegistryLock lock;
    if (s.control) s.control->breakLink();
}

// NATT_ConnectTarget: the link that won, or none.
LinkPtr NATT_ConnectTarget(const SessionPtr& session, int method) {
    NATT_ConnectInfo& s = *session;
    ResetEvent(s.controlEnded);
    ResetEvent(g().stopEvent);

    // With a caller's host and setting mode 0 no look-up is made: the host in slot 0 is taken as
    // the rendezvous server and the device id itself as the peer's UUID.
    const bool direct = s.settingMode == 0 && s.callerHost;
    const std::string cloudHost = s.cloud.cloudHosts[0];
    if (direct) {
        copyText(s.cloud.rendezvousServerURL, cloudHost);
        copyText(s.cloud.peerUUID, s.deviceId);
    } else {
        // Request 0 has to succeed before request 19 looks up the device, as both work on the same
        // s.cloud record. A failure here, or an unlisted result of request 19, sets no status of
        // its own, so the STARTED recorded by NATT_Connect stays.
        if (NATT_CloudRequest(s, 0, cloudHost, 15000) != kCloudOk) return nullptr;
        switch (NATT_CloudRequest(s, 19, cloudHost, 15000, s.deviceId)) {
            case kCloudOk: break;
            case kCloudRegistered: NATT_SetStatus(s.deviceId, NATT_STATUS_REGISTERED); return nullptr;
            case kCloudCaptcha: NATT_SetStatus(s.deviceId, NATT_STATUS_CAPTCHA_ERROR); return nullptr;
            case kCloudUnknown: NATT_SetStatus(s.deviceId, NATT_STATUS_UNKNOWN_DEVICE); return nullptr;
            default: return nullptr;
        }
    }
    {
        // The session is already listed in g().sessions, and the control thread reads and may
        // rewrite rendezvousAddress under this lock.
        RegistryLock lock;
        copyText(s.rendezvousHost, s.cloud.rendezvousServerURL);
        copyText(s.rendezvousAddress, s.cloud.rendezvousServerURL);
    }

    startThread("ThreadProc_MainTCPClient", [session] { ThreadProc_MainTCPClient(session); });
    const DWORD control = waitAny({s.controlReady, s.controlEnded}, kControlWaitMs);
    // Only the direct case gives up when the channel is not ready within 20 s or has ended. After
    // a cloud look-up the attempts are made all the same.
    if (direct && control != WAIT_OBJECT_0) {
        breakControl(s);
        return nullptr;
    }

    // These events are manual-reset and would keep an old outcome, so they are cleared before an
    // attempt can set them.
    for (HANDLE e : {s.udtSucceeded, s.relaySucceeded, s.udtFailed, s.relayFailed}) ResetEvent(e);
    bool udtAnswered = false, relayAnswered = false;
    runAttempts(session, method, udtAnswered, relayAnswered);

    breakControl(s);
    // controlIdle is created set and is cleared only while the relay phase runs. The wait
    // therefore returns at once if that phase was never entered; otherwise it lasts until the
    // broken link has made the control thread leave it.
    waitOne(s.controlIdle, kControlIdleWaitMs);

    LinkPtr relay;
    int udt = -1;
    {
        RegistryLock lock;
        // The flag is set and both results are taken under one hold of the lock, so code that
        // tests `decided` under it sees the race either open or fully settled. Clearing udtSocket
        // hands over ownership; otherwise the session's destructor would close the winner's
        // socket.
        s.decided = true;
        relay = std::move(s.relay);
        s.relay.reset();
        udt = s.udtSocket;
        s.udtSocket = -1;
    }
    LinkPtr winner;
    switch (choosePath(method, udtAnswered, udt != -1, relayAnswered, relay != nullptr)) {
        case PathChoice::UDT:
            winner = std::make_shared<NATT_Link>();
            winner->kind = NATT_Link::Kind::UDT;
            winner->udtSocket = udt;
            winner->deviceId = s.deviceId;
            // The link owns the socket from here on. Left unchanged, the clean-up of the losing
            // path below would close the winner.
            udt = -1;
            s.outKind = NATT_KIND_UDT;
            break;
        case PathChoice::Relay:
            winner = std::move(relay);
            relay.reset();
            s.outKind = NATT_KIND_RELAY;
            break;
        case PathChoice::None: break;
    }
    if (relay) relay->breakLink();  // the loser is freed with its last holder
    if (udt != -1) {
        UDT::close(udt);
        // UDT keeps its last error per thread, so whatever the close left behind is cleared before
        // this thread goes on.
        UDT::getlasterror().clear();
    }
    SetEvent(s.connectDecided);
    return winner;
}

// The caller's socket, connected to the tunnel's local port; -1 on failure.
int connectLocal(int port) {
    if (g().resolverMode.load() == 1) return NATT_TCPConnect("127.0.0.1", port, kLocalConnectWaitMs);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    NATT_SetSocketBuffers(fd);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    int err = 0;
    socklen_t len = sizeof err;
    // The connect is non-blocking so that it can be limited to 20 s. EINPROGRESS is its normal
    // start, and POLLOUT only says that it has finished, so SO_ERROR must be read to tell success
    // from refusal. Blocking mode is restored last because the caller gets an ordinary socket; a
    // failure at any step closes it.
    if (!setNonBlocking(fd, true) ||
        (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 && errno != EINPROGRESS) ||
        waitSocket(fd, POLLOUT, deadlineIn(kLocalConnectWaitMs)) <= 0 ||
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0 || !setNonBlocking(fd, false)) {
        close(fd);
        return -1;
    }
    return fd;
}

// Keeps the session listed for 35 s after its connect; it is freed when the last thread of the
// connect that still holds it lets go.
void ThreadProc_DelayDeleteCI(SessionPtr session) {
    // The removal follows even if the sleep is cut short. The by-value parameter keeps the record
    // alive until this thread has finished with it.
    sleepMs(kDelayDeleteMs);
    RegistryLock lock;
    g().sessions.remove(session);
}

// Marks a device id as connecting for the life of one connect sequence.
class ConnectingMark {
public:
    // Does not insert the id: NATT_Connect has already done so while holding connectingLock, in
    // the same step as its check for duplicates.
    explicit ConnectingMark(std::string id) : id_(std::move(id)) {}
    // Runs on every way out of the connect. All waiters are woken because they may be waiting for
    // different ids; each looks again and either shares the new tunnel or, if this connect failed,
    // starts its own.
    ~ConnectingMark() {
        std::lock_guard lock(g().connectingLock);
        g().connecting.erase(id_);
        g().connectingChanged.notify_all();
    }

private:
    std::string id_;
};

// Strictly less, to leave room for the terminating null: a capacity of 32 admits 31 characters. A
// null text fits and is later copied as an empty one.
bool textFits(const char* text, size_t capacity) { return !text || std::strlen(text) < capacity; }

}  // namespace

extern "C" int NATT_Connect(int* outSocket, const char* deviceId, unsigned devicePort, int* outKind, unsigned timeoutMs,
                            const char* account, const char* password, const char* pushToken, unsigned settingMode,
                            const char* captchaInput, const char* captchaKey, char* serverHost, unsigned method) {
    CallGuard call;
    Global& G = g();
    if (!G.initialised.load() || quitting()) {
        if (deviceId) NATT_SetStatus(deviceId, NATT_STATUS_NOT_INITIALISED);
        return 0;
    }
    if (!outSocket || !deviceId || !*deviceId || std::strlen(deviceId) >= 64 || devicePort >= 65536 ||
        settingMode > 1 || method < 1 || method > 3) {
        if (deviceId) NATT_SetStatus(deviceId, NATT_STATUS_BAD_ARGUMENT);
        return 0;
    }
    const std::string id = deviceId;

    // One tunnel per id: reuse it, or wait for a connect of the same id that is under way.
    {
        // The look for a tunnel, the look for a running connect and the insertion of the id share
        // this lock. Splitting them would let two calls for one id both go on and build two
        // tunnels.
        std::unique_lock lock(G.connectingLock);
        for (;;) {
            if (quitting()) return 0;
            const int port = NATT_RegistryGet(id, -9999);
            if (port >= 0) {
                // Released before a connect that may block for 20 s, so that connects of other ids
                // are not held up.
                lock.unlock();
                const int fd = NATT_TCPConnect("127.0.0.1", port, kLocalConnectWaitMs);
                *outSocket = fd;
                return fd >= 0 ? 1 : 0;
            }
            if (!G.connecting.count(id)) break;
            // A wake-up may concern another id, so the loop starts over and also checks again for
            // shutdown.
            G.connectingChanged.wait(lock);
        }
        G.connecting.insert(id);
    }
    ConnectingMark mark(id);

    auto session = std::make_shared<NATT_ConnectInfo>();
    if (!session->eventsCreated()) {
        NATT_SetStatus(id, NATT_STATUS_NO_EVENTS);
        return 0;
    }
    NATT_ConnectInfo& s = *session;
    {
        RegistryLock lock;
        // There is no return between this increment and the decrement near the end; failures set a
        // status and fall through. An early return added in between would leave the count too high
        // and the session listed for good.
        ++G.pendingConnects;
        G.sessions.push_back(session);
    }
    copyText(s.deviceId, id);
    int fd = -1;
    bool ok = false;
    auto text = [](const char* t) { return std::string_view(t ? t : ""); };
    if (!textFits(pushToken, 256) || !textFits(account, 32) || !textFits(password, 32) || !textFits(captchaInput, 64) ||
        !textFits(captchaKey, 128) || (serverHost && !textFits(serverHost, 80))) {
        NATT_SetStatus(id, NATT_STATUS_BAD_ARGUMENT);
    } else {
        copyText(s.pushToken, text(pushToken));
        copyText(s.account, text(account));
        copyText(s.password, text(password));
        copyText(s.captchaInput, text(captchaInput));
        copyText(s.captchaKey, text(captchaKey));
        s.settingMode = static_cast<int>(settingMode);
        const std::vector<std::string> hosts = cloudHosts();
        const size_t count = std::min(hosts.size(), static_cast<size_t>(kCloudHostMax));
        for (size_t i = 0; i < count; ++i) copyText(s.cloud.cloudHosts[i], hosts[i]);
        s.cloud.hostCount = static_cast<uint8_t>(count);
        // The caller's host replaces the first configured one, which is the only one
        // NATT_ConnectTarget uses. With no hosts configured the count becomes 1 to cover it.
        if (serverHost && *serverHost) {
            copyText(s.cloud.cloudHosts[0], serverHost);
            s.callerHost = true;
            if (s.cloud.hostCount == 0) s.cloud.hostCount = 1;
        }
        NATT_SetStatus(id, NATT_STATUS_STARTED);
        // The time-out is shared by the whole process. A failed exchange reloads `current`, and
        // the new value is worked out again from it, so a concurrent connect's change is not
        // overwritten.
        uint32_t current = G.controlTimeoutMs.load();
        while (!G.controlTimeoutMs.compare_exchange_weak(current, lowerControlTimeout(current, timeoutMs))) {
        }
        sleepMs(10);

        LinkPtr link = NATT_ConnectTarget(session, static_cast<int>(method));
        if (link) {
            if (serverHost) copyText(serverHost, 80, s.cloud.rendezvousServerURL);
            auto tunnel = std::make_shared<NATT_TunnelContext>();
            tunnel->link = std::move(link);
            tunnel->deviceId = id;
            tunnel->devicePort = static_cast<int>(devicePort);
            tunnel->ended = CreateEvent(nullptr, 0, 0, nullptr);
            if (tunnel->ended && startTunnel(tunnel)) {
                // The port is known only once startTunnel has succeeded. The caller's socket then
                // connects to it like any later local connection.
                s.localPort = tunnel->port.load();
                fd = connectLocal(s.localPort);
                ok = fd >= 0 && startKeepAlive(tunnel);
            } else {
                tunnel->link->breakLink();
            }
        }
    }

    // Also written on failure: a path that was chosen is reported even if the tunnel or the local
    // connect failed afterwards.
    if (outKind) *outKind = s.outKind;
    if (ok) {
        NATT_ClearStatus(id);
        *outSocket = fd;
    } else {
        if (fd >= 0) close(fd);
        *outSocket = -1;
    }
    {
        RegistryLock lock;
        --G.pendingConnects;
    }
    // The session stays listed for 35 s; threads of the connect that still run hold it alive.
    if (!startThread("ThreadProc_DelayDeleteCI", [session] { ThreadProc_DelayDeleteCI(session); })) {
        RegistryLock lock;
        G.sessions.remove(session);
    }
    return ok ? 1 : 0;
}

// ---- Session record ------------------------------------------------------------------------

NATT_ConnectInfo::NATT_ConnectInfo()
    : controlEnded(CreateEvent(nullptr, 1, 0, nullptr)),
      controlReady(CreateEvent(nullptr, 1, 0, nullptr)),
      controlIdle(CreateEvent(nullptr, 1, 1, nullptr)),
      relayAssigned(CreateEvent(nullptr, 0, 0, nullptr)),
      relayRefused(CreateEvent(nullptr, 0, 0, nullptr)),
      udtSucceeded(CreateEvent(nullptr, 1, 0, nullptr)),
      relaySucceeded(CreateEvent(nullptr, 1, 0, nullptr)),
      udtFailed(CreateEvent(nullptr, 1, 0, nullptr)),
      relayFailed(CreateEvent(nullptr, 1, 0, nullptr)),
      connectDecided(CreateEvent(nullptr, 1, 0, nullptr)) {}

// Runs when the last shared pointer goes, so no thread holding the session can still be waiting on
// these events. A UDT socket still stored here was never taken by NATT_ConnectTarget and is closed
// with the record.
NATT_ConnectInfo::~NATT_ConnectInfo() {
    for (HANDLE e : {controlEnded, controlReady, controlIdle, relayAssigned, relayRefused, udtSucceeded, relaySucceeded,
                     udtFailed, relayFailed, connectDecided})
        CloseHandle(e);
    if (udtSocket != -1) UDT::close(udtSocket);
}

// NATT_Connect asks this before it lists the session or starts a thread, so the code after it can
// wait on the events without testing them. One missing event rejects the record.
bool NATT_ConnectInfo::eventsCreated() const {
    for (HANDLE e : {controlEnded, controlReady, controlIdle, relayAssigned, relayRefused, udtSucceeded, relaySucceeded,
                     udtFailed, relayFailed, connectDecided})
        if (!e) return false;
    return true;
}
