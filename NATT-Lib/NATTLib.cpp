// Process-wide state of the tunnel library: initialisation and tear-down, settings, the
// registries, library threads and the waits that the library's stop interrupts, outgoing TCP
// connections, and the entry points that act on existing tunnels.
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if_arp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <sys/socket.h>
#include <udt/udt.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>

#include "NATT-Lib/NATTInternal.h"
#include "NATT-Lib/NATTBuildSettings.h"
#include "compat/Log.h"
#include "compat/Poll.h"

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer builds: UDT (a Debian library, not instrumented) synchronises its own threads
// in ways ThreadSanitizer cannot see, so reports from inside it are not about this program.
extern "C" const char* __tsan_default_suppressions() { return "race:libudt.so\ndeadlock:libudt.so\n"; }
#endif

namespace natt {
namespace {

// Each thread is kept under an id of the library's own. It puts that id in `finished` as its last
// step, and another thread joins it later. `lock` covers all four fields.
struct ThreadTable {
    std::mutex lock;
    std::map<uint64_t, std::thread> running;
    std::vector<uint64_t> finished;
    uint64_t next = 1;
};

// Allocated once and never freed: destroying a std::thread that is still joinable ends the
// process, which static destruction at exit could otherwise cause.
ThreadTable& threadTable() {
    static auto* t = new ThreadTable;
    return *t;
}

// Held for the whole of NATT_InitLib and NATT_DeInitLib, so an initialisation waits until a
// tear-down in progress has joined its threads.
std::mutex& lifecycleLock() {
    static auto* m = new std::mutex;
    return *m;
}

// Calls in progress on the application's threads; NATT_DeInitLib waits for them.
std::mutex callsLock;
// Notified under `callsLock` each time a CallGuard ends; NATT_DeInitLib waits on it for the count
// to reach 0.
compat::CondVar callsDone;

// Runs on the ending thread itself, which cannot join itself; it leaves its id for
// joinFinishedThreads.
void markFinished(uint64_t id) {
    ThreadTable& t = threadTable();
    std::lock_guard lock(t.lock);
    t.finished.push_back(id);
}

// Repeats until the table is empty, because a thread being joined may have started another just
// before the stop. Must not run on a library thread, which would then join itself.
void joinAllThreads() {
    ThreadTable& t = threadTable();
    for (;;) {
        std::vector<std::thread> joining;
        {
            // Handles are moved out under the lock but joined outside it: an ending thread needs
            // the same lock in markFinished, so joining under it would deadlock.
            std::lock_guard lock(t.lock);
            for (auto& [id, th] : t.running) joining.push_back(std::move(th));
            t.running.clear();
            t.finished.clear();
        }
        if (joining.empty()) return;
        for (auto& th : joining) th.join();
    }
}

// Reads certificates up to the first block that does not parse and keeps those before it. The
// result is empty when there are none; the caller owns one reference to each.
std::vector<X509*> parseCertificates(const char* pem) {
    std::vector<X509*> out;
    BIO* bio = BIO_new_mem_buf(pem, -1);
    if (!bio) return out;
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) out.push_back(cert);
    // OpenSSL's error queue is per thread, and an entry left here could make a later SSL_get_error
    // on this thread report a failure that did not happen.
    ERR_clear_error();  // the end of the text reads as an error
    BIO_free(bio);
    return out;
}

// Tells "not loaded yet" from "loaded but empty", so the built-in text is parsed at most once and
// never replaces anchors set through NATT_SetTrustAnchor.
bool anchorsLoaded = false;  // settings lock

// The caller holds the settings lock.
void ensureDefaultSettingsLocked() {
    Global& s = g();
    if (!anchorsLoaded) {
        s.anchors = parseCertificates(builtInTrustAnchor());
        anchorsLoaded = true;
    }
}

// "en0"'s link-layer address as "AA:BB:...", or the start value when there is none.
void readClientNameBase(char (&base)[32]) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        // An interface appears once per address family; only its AF_PACKET entry carries the
        // link-layer address, and entries without an address have a null ifa_addr.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET || !a->ifa_name || std::strcmp(a->ifa_name, "en0") != 0)
            continue;
        const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
        if (ll->sll_hatype != ARPHRD_ETHER) continue;
        std::string text;
        // `sll_addr` has 8 bytes, hence the second bound. An Ethernet address of 6 bytes gives 6 *
        // 2 digits + 5 colons = 17 characters, and even 8 bytes give 23, which fits `base`.
        for (int i = 0; i < ll->sll_halen && i < 8; ++i) {
            char hex[4];
            std::snprintf(hex, sizeof hex, i ? ":%02X" : "%02X", ll->sll_addr[i]);
            text += hex;
        }
        copyText(base, text);
    }
    freeifaddrs(list);
}

// std::mt19937 has no locking of its own, so callers hold the registry lock.
std::mt19937& generator() {
    static std::mt19937 gen(static_cast<unsigned>(getpid()) ^ static_cast<unsigned>(time(nullptr)));
    return gen;
}

}  // namespace

Global& g() {
    // Initialisation of a local static is thread-safe, so whichever thread calls first creates the
    // locks exactly once. The pipe also lasts for the whole process, while the events are made
    // anew by each NATT_InitLib. When the pipe cannot be made both ends are -1 and NATT_InitLib
    // refuses to start.
    static Global* p = [] {
        auto* s = new Global;  // never destroyed: library threads may outlive static destruction
        InitializeCriticalSection(&s->registryLock);
        InitializeCriticalSection(&s->requestLock);
        if (pipe2(s->quitPipe, O_CLOEXEC | O_NONBLOCK) != 0) s->quitPipe[0] = s->quitPipe[1] = -1;
        return s;
    }();
    return *p;
}

bool quitting() { return g().quit.load(); }

CallGuard::CallGuard() { ++g().callsInFlight; }

CallGuard::~CallGuard() {
    // The count drops under the lock so that the change cannot fall between the waiter's test and
    // its sleep, which would lose the wake-up. The increment needs no lock, as it can never make
    // the waiter's condition true.
    std::lock_guard lock(callsLock);
    --g().callsInFlight;
    callsDone.notify_all();
}

bool startThread(const char* name, std::function<void()> body) {
    if (quitting()) return false;
    // Joining here keeps ended threads from piling up in the table while the library runs.
    joinFinishedThreads();
    ThreadTable& t = threadTable();
    // Held until the new thread is in `running`. A body that returns at once then blocks in
    // markFinished; without this its id could be listed and discarded before the table knew the
    // thread, which would stay unjoined until the stop.
    std::lock_guard lock(t.lock);
    const uint64_t id = t.next++;
    // The std::thread constructor throws when the system refuses a thread; nothing has been added
    // to the table at that point.
    try {
        t.running.emplace(id, std::thread([id, body = std::move(body)] {
                              body();
                              markFinished(id);
                          }));
    } catch (const std::system_error& e) {
        vm_log_error("%s creation: %s", name, e.what());
        return false;
    }
    return true;
}

void joinFinishedThreads() {
    ThreadTable& t = threadTable();
    std::vector<std::thread> joining;
    {
        std::lock_guard lock(t.lock);
        for (uint64_t id : t.finished) {
            auto it = t.running.find(id);
            // joinAllThreads may already have taken this thread.
            if (it == t.running.end()) continue;
            joining.push_back(std::move(it->second));
            t.running.erase(it);
        }
        t.finished.clear();
    }
    // Outside the lock, but short: each of these threads has already run its body and listed its
    // id.
    for (auto& th : joining) th.join();
}

DWORD waitAny(std::initializer_list<HANDLE> handles, DWORD ms) {
    HANDLE all[MAXIMUM_WAIT_OBJECTS];
    DWORD n = 0;
    for (HANDLE h : handles) all[n++] = h;
    // The quit event goes after the caller's handles, so their indexes do not shift. With two
    // handles it sits at index 2, and a result of 2 is turned into WAIT_TIMEOUT. Callers that must
    // tell a stop from a real time-out have to ask quitting().
    all[n] = g().quitEvent;
    const DWORD r = WaitForMultipleObjects(n + 1, all, 0, ms);
    return r == n ? WAIT_TIMEOUT : r;
}

bool waitOne(HANDLE handle, DWORD ms) { return waitAny({handle}, ms) == WAIT_OBJECT_0; }

bool sleepMs(DWORD ms) {
    // `quit` stays true after NATT_DeInitLib has closed the event, so this test also keeps a late
    // caller away from the null handle.
    if (quitting()) return false;
    return WaitForSingleObject(g().quitEvent, ms) == WAIT_TIMEOUT;
}

int waitSocket(int fd, short events, compat::Nanos deadline) {
    struct pollfd p[2] = {};
    p[0].fd = fd;
    p[0].events = events;
    // The stop writes one byte that no waiter reads, so the pipe stays readable and wakes every
    // current and later poll.
    p[1].fd = g().quitPipe[0];
    p[1].events = POLLIN;
    if (quitting()) return -1;
    const int r = compat::pollUntil(p, 2, deadline);
    if (r <= 0) return r;
    // The stop wins even when the socket is ready too.
    if (p[1].revents) return -1;
    // May hold POLLERR or POLLHUP, which poll reports unasked. Non-zero means the socket call is
    // worth trying, not that `events` occurred.
    return p[0].revents;
}

// ---- Registry ------------------------------------------------------------------------------

void NATT_RegistrySet(const std::string& prefix, int code, int value) {
    RegistryLock lock;
    g().registry[registryKey(prefix, code)] = value;
}

int NATT_RegistryGet(const std::string& prefix, int code) {
    RegistryLock lock;
    auto it = g().registry.find(registryKey(prefix, code));
    // -1 stands for "no entry", so stored values have to be non-negative to be told apart;
    // NATT_Close relies on this with its `>= 0` tests.
    return it == g().registry.end() ? -1 : it->second;
}

void NATT_RegistryRemove(const std::string& prefix, int code) {
    RegistryLock lock;
    g().registry.erase(registryKey(prefix, code));
}

void NATT_SetStatus(const std::string& id, int code) {
    RegistryLock lock;
    // A newer code replaces one that NATT_GetStatus has not collected yet.
    g().statusMap[id] = code;
}

void NATT_ClearStatus(const std::string& id) {
    RegistryLock lock;
    g().statusMap.erase(id);
}

// ---- Sockets ---------------------------------------------------------------------------------

bool setNonBlocking(int fd, bool on) {
    // The current flags are read first so that only O_NONBLOCK changes.
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0) return false;
    return fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) == 0;
}

int NATT_SetSocketBuffers(int fd) {
    // 2 MiB in each direction. The kernel may grant less without reporting an error.
    int size = 2097152;
    if (setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) < 0) return -1;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) < 0) return -1;
    return 0;
}

namespace {

// Waits for a non-blocking connect; true when it completed without error.
bool finishConnect(int fd, int timeoutMs) {
    // A failed connect wakes the poll just as a completed one does, so SO_ERROR decides between
    // them. Time-out, poll error and library stop all count as failure.
    const int r = waitSocket(fd, POLLIN | POLLOUT, deadlineIn(timeoutMs));
    if (r <= 0) return false;
    int err = 0;
    socklen_t len = sizeof err;
    return getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
}

}  // namespace

// `timeoutMs` applies to each address: three silent addresses at 5000 ms take up to 15 s. Name
// resolution comes first and is not covered by it.
int NATT_TCPConnect(const char* host, int port, int timeoutMs) {
    char service[16];
    std::snprintf(service, sizeof service, "%d", port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ALL;
    addrinfo* list = nullptr;
    if (!host || getaddrinfo(host, service, &hints, &list) != 0) return -1;
    int result = -1;
    // Ends at the first address that connects, or when the library is stopping.
    for (addrinfo* a = list; a && result < 0 && !quitting(); a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        // Sends small records at once instead of holding them back to be merged.
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        const int flags = fcntl(fd, F_GETFL, 0);
        // The connect runs non-blocking so that its wait can time out and be interrupted; the
        // saved flags are put back at the end, which makes the socket blocking again. A failure at
        // any step closes this socket and moves on to the next address.
        if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0 ||
            (connect(fd, a->ai_addr, a->ai_addrlen) < 0 && errno != EINPROGRESS) || !finishConnect(fd, timeoutMs) ||
            fcntl(fd, F_SETFL, flags) < 0) {
            close(fd);
            continue;
        }
        result = fd;
    }
    freeaddrinfo(list);
    return result;
}

int connectServer(const std::string& server, int timeoutMs, std::string* numericHost) {
    std::string host;
    int port = 0;
    if (!splitHostPort(server, host, port)) return -1;
    if (port == 0) {
        std::lock_guard lock(g().settingsLock);
        port = g().tlsPort;
    }
    // Cleared first, so that in mode 1, where no address is reported, the caller does not see an
    // old one.
    if (numericHost) numericHost->clear();
    if (g().resolverMode.load() == 1) return NATT_TCPConnect(host.c_str(), port, timeoutMs);

    // Resolver mode 0: IPv4 only.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // A numeric address needs no lookup; for a name, only the first IPv4 result is tried.
    if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* list = nullptr;
        if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || !list) return -1;
        addr.sin_addr = reinterpret_cast<sockaddr_in*>(list->ai_addr)->sin_addr;
        freeaddrinfo(list);
    }
    if (numericHost) {
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
        *numericHost = text;
    }
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Before the connect, because TCP settles its window scaling during the handshake. The result
    // is ignored: the connection works with default buffers too.
    NATT_SetSocketBuffers(fd);
    if (!setNonBlocking(fd, true) ||
        (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 && errno != EINPROGRESS)) {
        close(fd);
        return -1;
    }
    // From here the attempt had started, hence -2 instead of -1.
    if (!finishConnect(fd, timeoutMs)) {
        close(fd);
        return -2;
    }
    // Still non-blocking, unlike the socket from NATT_TCPConnect, so callers have to cope with
    // both.
    return fd;
}

uint32_t challengeAnswer(uint32_t challenge, const char* peerId) {
    // The rule is copied under the lock and called outside it, so an application's rule may itself
    // call the settings functions without deadlock.
    NATT_ChallengeRule rule;
    {
        std::lock_guard lock(g().settingsLock);
        rule = g().challengeRule;
    }
    return (rule ? rule : NATT_DefaultChallengeAnswer)(challenge, peerId);
}

uint32_t randomChallenge() {
    uint32_t v = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&v), sizeof v) != 1) v = randomNumber();
    return v;
}

uint32_t randomNumber() {
    RegistryLock lock;
    // The mask keeps 31 bits, so the number stays non-negative when stored in an int.
    return static_cast<uint32_t>(generator()() & 0x7FFFFFFF);
}

int holePunchServicePort() {
    std::lock_guard lock(g().settingsLock);
    return g().holePunchPort;
}

void reportRelayStatus(const std::string& deviceId, const RelayStatus& s) {
    // No status is reported once a stop has begun. The callback runs on the calling thread, and no
    // lock is taken here around it.
    if (quitting()) return;
    const NATT_Callbacks& cb = g().callbacks;
    if (cb.statusCallback)
        cb.statusCallback(cb.user, s.account, deviceId.c_str(), s.remainingTime, s.remainingData, s.third, s.status);
}

std::vector<X509*> trustAnchors() {
    std::lock_guard lock(g().settingsLock);
    ensureDefaultSettingsLocked();
    std::vector<X509*> out;
    for (X509* c : g().anchors) {
        // The extra reference keeps the certificate valid for the caller even if
        // NATT_SetTrustAnchor drops the library's own meanwhile. The caller frees each one with
        // X509_free.
        X509_up_ref(c);
        out.push_back(c);
    }
    return out;
}

std::vector<std::string> cloudHosts() {
    std::lock_guard lock(g().settingsLock);
    // Filled from the built-in list on first use; the caller gets a copy, which later changes do
    // not touch.
    if (g().cloudHosts.empty()) {
        for (const char* const* h = builtInCloudHosts(); *h; ++h) g().cloudHosts.emplace_back(*h);
    }
    return g().cloudHosts;
}

}  // namespace natt

using namespace natt;

// ---- Entry points ------------------------------------------------------------------------------

extern "C" int NATT_InitLib(int /*mode*/, const NATT_Callbacks* callbacks) {
    // 1 only for the call that really initialised the library; 0 when it was already running, when
    // either of the two checked callbacks is missing, or when a resource could not be made.
    std::lock_guard life(lifecycleLock());
    Global& s = g();
    if (s.initialised.load()) return 0;
    if (!callbacks || !callbacks->statusCallback || !callbacks->lineDropCallback) return 0;

    OPENSSL_init_ssl(0, nullptr);
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) return 0;
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);  // verified against the anchor after the handshake
    // Partial writes let SSL_write return after part of the data; the second flag allows a retry
    // from a different buffer address, which OpenSSL otherwise rejects.
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // Read-ahead: one read() takes every record the socket holds (up to the buffer), where
    // OpenSSL otherwise makes two per record (header, body). Bytes it holds are not seen by a
    // poll of the socket: NATT_TLSReadSome reads before it waits.
    SSL_CTX_set_read_ahead(ctx, 1);
    SSL_CTX_set_default_read_buffer_len(ctx, kTLSReadAheadBytes);
    // Process-wide: a write to a connection the peer has closed then fails with EPIPE instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    // Both events are manual-reset, so one SetEvent releases every waiter and also those that come
    // later.
    s.stopEvent = CreateEvent(nullptr, 1, 0, nullptr);
    s.quitEvent = CreateEvent(nullptr, 1, 0, nullptr);
    if (!s.stopEvent || !s.quitEvent || s.quitPipe[0] < 0) {
        CloseHandle(s.stopEvent);
        CloseHandle(s.quitEvent);
        s.stopEvent = s.quitEvent = nullptr;
        SSL_CTX_free(ctx);
        return 0;
    }
    char drain[64];
    // The previous stop left its byte in the pipe, and with it there each waitSocket would return
    // -1 at once. The pipe is non-blocking, so the loop ends when it is empty.
    while (read(s.quitPipe[0], drain, sizeof drain) > 0) {
    }
    // Cleared only after the pipe is empty and the new quit event exists, as the waits depend on
    // both.
    s.quit = false;
    s.tlsContext = ctx;

    readClientNameBase(s.clientNameBase);
    {
        RegistryLock lock;
        generator().seed(static_cast<unsigned>(getpid()) + static_cast<unsigned>(time(nullptr)));
        // Process id and random number follow each other without a separator: base "Talmiro", pid
        // 1234 and number 567 give "Talmiro_1234567". The longest case, 31 + 1 + 10 + 10 = 52
        // characters, fits the 64 bytes.
        std::snprintf(s.clientId, sizeof s.clientId, "%s_%d%u", s.clientNameBase, static_cast<int>(getpid()),
                      static_cast<unsigned>(generator()() & 0x7FFFFFFF));
    }
    UDT::startup();
    s.callbacks = *callbacks;
    // Set last, so an entry point that tests it finds the callbacks and the TLS context in place.
    s.initialised = 1;
    return 1;
}

extern "C" int NATT_DeInitLib(void) {
    // The order matters: wake everything, wait for application calls, join the threads, and only
    // then free what they used. Must be called from an application thread outside any guarded
    // call, since it waits for both kinds to end.
    std::lock_guard life(lifecycleLock());
    Global& s = g();
    if (!s.initialised.load()) return 0;

    // Stop: every wait of the library watches the quit event or pipe; links, listeners and
    // control sockets are broken so that blocked reads fail at once.
    s.quit = true;
    SetEvent(s.quitEvent);
    SetEvent(s.stopEvent);
    if (s.quitPipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] ssize_t w = write(s.quitPipe[1], &byte, 1);
    }
    {
        RegistryLock lock;
        for (auto& [id, tunnel] : s.tunnels) {
            tunnel->link->breakLink();
            const int fd = tunnel->listenFd.load();
            // Shut down, not closed: a thread may still be using the descriptor, and a closed
            // number could be reused for another socket.
            if (fd >= 0) shutdown(fd, SHUT_RDWR);
        }
        for (auto& session : s.sessions) {
            if (session->control) session->control->breakLink();
            for (int u : session->connectingUDT) UDT::close(u);
            if (session->relay) session->relay->breakLink();
        }
    }
    {
        // Taking the lock keeps the notification from falling between a waiter's test and its
        // sleep.
        std::lock_guard lock(s.connectingLock);
        s.connectingChanged.notify_all();
    }
    {
        std::unique_lock lock(callsLock);
        // Calls are waited for before threads: one that had passed startThread's quit test may
        // still add a thread, which joinAllThreads then picks up.
        callsDone.wait(lock, [&] { return s.callsInFlight.load() == 0; });
    }
    joinAllThreads();
    {
        // The records go only after the joins. Status codes not yet collected are lost;
        // `nextLocalPort` and `connectionCounter` keep their values for the next run.
        RegistryLock lock;
        s.sessions.clear();
        s.statusMap.clear();
        s.registry.clear();
        s.tunnels.clear();
        s.pendingConnects = 0;
    }
    {
        std::lock_guard lock(s.connectingLock);
        s.connecting.clear();
    }
    CloseHandle(s.stopEvent);
    CloseHandle(s.quitEvent);
    s.stopEvent = s.quitEvent = nullptr;
    SSL_CTX_free(s.tlsContext);
    s.tlsContext = nullptr;
    // After the tunnels and sessions are dropped, because releasing their links still closes UDT
    // sockets.
    UDT::cleanup();
    s.callbacks = {};
    // `quit` is left true until the next NATT_InitLib, so late waits and thread starts keep
    // failing.
    s.initialised = 0;
    return 1;
}

extern "C" int NATT_SetResolverMode(int mode) {
    // Anything but 1 selects mode 0. Works before initialisation and applies from the next
    // connectServer call.
    g().resolverMode = mode == 1 ? 1 : 0;
    return 1;
}

extern "C" int NATT_CloseAll(void) {
    Global& s = g();
    if (!s.initialised.load() || s.quit.load()) return 0;
    CallGuard call;
    SetEvent(s.stopEvent);
    {
        RegistryLock lock;
        for (auto& [id, tunnel] : s.tunnels) tunnel->link->breakLink();
    }
    // A fixed pause for the tunnel threads to notice their broken links, not a wait for them to
    // end; 1 does not mean every tunnel is gone.
    sleepMs(100);
    return 1;
}

extern "C" int NATT_GetStatus(const char* deviceId) {
    if (!deviceId) return -1;
    RegistryLock lock;
    auto it = g().statusMap.find(deviceId);
    if (it == g().statusMap.end()) return -1;
    const int code = it->second;
    // Reading consumes the code: a second call gives -1 until a new status is set.
    g().statusMap.erase(it);
    return code;
}

extern "C" int NATT_GetLocalPort(const char* deviceId) {
    if (!deviceId) return -1;
    // -1 when the device has no entry under this code.
    return NATT_RegistryGet(deviceId, -9999);
}

extern "C" int NATT_Close(const char* deviceId) {
    // 1 also means "nothing to close"; 0 is returned only when the registry entry outlasts the
    // wait or the library stops meanwhile.
    if (!deviceId || !g().initialised.load()) return 1;
    CallGuard call;
    TunnelPtr tunnel;
    int code;
    {
        // Held over both look-ups and the tunnel search so that they describe one moment.
        // NATT_RegistryGet enters the same lock again, which a critical section allows its owner.
        RegistryLock lock;
        const bool relay = NATT_RegistryGet(deviceId, -9997) >= 0;
        const bool udt = NATT_RegistryGet(deviceId, -9996) >= 0;
        if (!relay && !udt) return 1;
        code = relay ? -9997 : -9996;
        auto it = g().tunnels.find(deviceId);
        // The shared pointer keeps the tunnel alive after the lock is released, even if its map
        // entry is removed before the link is broken.
        if (it != g().tunnels.end()) tunnel = it->second;
    }
    if (tunnel) tunnel->link->breakLink();
    // Up to 301 * 20 ms, about 6 s, for the entry to disappear. The registry lock is free between
    // the tests, which whoever removes the entry needs.
    for (int i = 0; i < 301; ++i) {
        if (NATT_RegistryGet(deviceId, code) < 0) {
            sleepMs(50);
            return 1;
        }
        if (!sleepMs(20)) break;
    }
    return 0;
}

// ---- Settings -----------------------------------------------------------------------------------

extern "C" int NATT_SetTrustAnchor(const char* pem) {
    const bool builtIn = !pem || !*pem;
    // Parsed before the lock is taken, so text without a certificate returns 0 and leaves the
    // current anchors in force.
    std::vector<X509*> certs = parseCertificates(builtIn ? builtInTrustAnchor() : pem);
    if (!builtIn && certs.empty()) return 0;
    std::lock_guard lock(g().settingsLock);
    // Drops only the library's references; lists handed out by trustAnchors stay valid.
    for (X509* c : g().anchors) X509_free(c);
    g().anchors = std::move(certs);
    anchorsLoaded = true;
    return 1;
}

extern "C" int NATT_SetCloudHosts(const char* const* hosts, int count) {
    // A count of 0 is valid, with `hosts` null or not, and restores the built-in list.
    if (count < 0 || count > kCloudHostMax || (count > 0 && !hosts)) return 0;
    // Built completely before the swap, so one bad entry leaves the old list as it was. Each host
    // may have at most 79 characters.
    std::vector<std::string> list;
    for (int i = 0; i < count; ++i) {
        if (!hosts[i] || std::strlen(hosts[i]) >= 80) return 0;
        list.emplace_back(hosts[i]);
    }
    std::lock_guard lock(g().settingsLock);
    g().cloudHosts = std::move(list);
    if (g().cloudHosts.empty())
        for (const char* const* h = builtInCloudHosts(); *h; ++h) g().cloudHosts.emplace_back(*h);
    return 1;
}

extern "C" int NATT_SetServicePorts(int tlsPort, int holePunchPort) {
    std::lock_guard lock(g().settingsLock);
    // A port outside 1 to 65535 leaves its setting unchanged and the call still returns 1: (8443,
    // 0) changes the TLS port alone.
    if (tlsPort > 0 && tlsPort < 65536) g().tlsPort = tlsPort;
    if (holePunchPort > 0 && holePunchPort < 65536) g().holePunchPort = holePunchPort;
    return 1;
}

extern "C" int NATT_SetChallengeRule(NATT_ChallengeRule rule) {
    std::lock_guard lock(g().settingsLock);
    // Null brings back the default rule, which challengeAnswer picks when none is set.
    g().challengeRule = rule;
    return 1;
}
