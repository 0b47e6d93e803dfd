// Internals of the tunnel library shared by its units (and reached by its tests): process-wide
// state, the session record of one connect, TLS connections, links and tunnels, library
// threads and the waits that the library's stop can interrupt.
#pragma once

#include <openssl/ssl.h>
#include <poll.h>

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "NATT-Lib/NATT.h"
#include "NATT-Lib/NATTWire.h"
#include "compat/Clock.h"
#include "compat/WinEvent.h"

// ---- TLS ----------------------------------------------------------------------------------

// Bytes OpenSSL may take from a TLS socket in one read (read-ahead is on for every connection).
constexpr int kTLSReadAheadBytes = 131072;

// One TLS connection. Its token (an auto-reset event, initially signalled) is held around every
// call into the TLS library on this connection, so two threads never use it at once; other
// connections are not held up (a process-wide token would let one slow handshake stall every
// tunnel). The socket is not owned.
struct NATT_TLS {
    SSL* ssl = nullptr;
    int fd = -1;
    HANDLE token = nullptr;
};

// A TLS object for `fd` from the shared context (made under the registry lock); null on failure.
NATT_TLS* NATT_TLSNew(int fd);
// Takes the token (up to 5000 ms): shuts the TLS object down and frees it. When the token cannot
// be had the object is left alone (leaked rather than freed under another thread).
void NATT_TLSRelease(NATT_TLS* tls);
// 1 when the token was obtained within 5000 ms and the object is usable; the caller gives it
// back with NATT_GiveBackTLS right after its one TLS call.
int NATT_AcquireTLS(NATT_TLS* tls);
void NATT_GiveBackTLS(NATT_TLS* tls);

extern "C" {
// Client handshake on `socket` (made non-blocking), each wait up to 10 s, then verification of
// the peer's certificate against the trust anchor alone. 1 verified; 0 when binding failed or a
// wait timed out; -1 for a failed handshake, no certificate or a certificate that does not verify.
int NATT_VerifyPeer(int socket, SSL* ssl);
// Writes every byte (30 s writability waits). 1, or 0 for a null or empty buffer, a missing TLS
// object or any failure. `transform` and `udtSocket` are accepted and change nothing.
int NATT_TLSSendAll(int socket, const void* data, int length, int transform, NATT_TLS* tls, int udtSocket);
}
// Takes the token and runs NATT_VerifyPeer; 1 when it answered 1.
int NATT_Handshake(NATT_TLS* tls);
// The read step: some bytes (up to `max`: every record the TLS library already holds, in one
// hold of the token), each wait up to `timeoutMs`. It reads first and waits on the socket only
// when TLS wants more bytes (read-ahead keeps bytes a poll cannot see); `beforeWait`, when set,
// runs before each such wait. >0 bytes read; 0 closed, timed out or the library stopping; -1 a
// TLS error other than want-read/want-write.
int NATT_TLSReadSome(NATT_TLS* tls, void* buffer, int max, int timeoutMs,
                     const std::function<void()>& beforeWait = nullptr);
// Repeats the read step until `length` bytes are in. `length` on success, else 0 or -1.
int NATT_TLSReadExact(NATT_TLS* tls, void* buffer, int length, int timeoutMs);

// A ByteSource over a TLS connection (exact reads with one time-out per wait).
class NATT_TLSSource final : public natt::ByteSource {
public:
    NATT_TLSSource(NATT_TLS* tls, int timeoutMs) : tls_(tls), timeoutMs_(timeoutMs) {}
    bool readExact(uint8_t* buffer, size_t length) override {
        return NATT_TLSReadExact(tls_, buffer, static_cast<int>(length), timeoutMs_) == static_cast<int>(length);
    }

private:
    NATT_TLS* tls_;
    int timeoutMs_;
};

// The same over a buffer: takes what TLS has (up to 64 KiB, several records) in one read, so the
// relay dispatcher's many small exact reads (chunk header, record header, payload) cost one TLS
// call together. For a connection's only reader: what it buffered is nobody else's.
// `beforeWait` runs before the read waits for the socket (see NATT_TLSReadSome).
class NATT_TLSBufferedSource final : public natt::ByteSource {
public:
    NATT_TLSBufferedSource(NATT_TLS* tls, int timeoutMs, std::function<void()> beforeWait = {})
        : tls_(tls), timeoutMs_(timeoutMs), beforeWait_(std::move(beforeWait)), buffer_(kBufferBytes) {}
    bool readExact(uint8_t* buffer, size_t length) override;

private:
    static constexpr size_t kBufferBytes = 65536;
    NATT_TLS* tls_;
    int timeoutMs_;
    std::function<void()> beforeWait_;
    std::vector<uint8_t> buffer_;
    size_t begin_ = 0, end_ = 0;
};

// ---- Links and tunnels ----------------------------------------------------------------------

// One link to the device: a UDT socket or a relay TLS connection. Shared by the tunnel's threads;
// the socket and TLS object are released when the last of them lets go.
struct NATT_Link {
    enum class Kind { UDT, Relay };
    Kind kind = Kind::Relay;
    int udtSocket = -1;
    int relayFd = -1;
    NATT_TLS* tls = nullptr;
    int chunkCounter = 0;  // relay: bytes left in the current chunk (one reader at a time)
    std::string deviceId;  // for status reports
    std::mutex sendLock;   // one record at a time on this link

    ~NATT_Link();
    // Makes every blocked read or write on the link fail: the relay socket is shut down, the UDT
    // socket closed. Safe to call from any thread, more than once.
    void breakLink();
    // One complete record under the send lock. False on any failure.
    bool send(const void* data, int length);
    bool send(const void* header, int headerLength, const void* payload, int payloadLength);
    int tunnelSocket() const { return kind == Kind::UDT ? udtSocket : relayFd; }

private:
    std::atomic<bool> udtClosed_{false};
};
using LinkPtr = std::shared_ptr<NATT_Link>;

// 1 when every byte went out on the UDT socket; 0 for a null buffer, no bytes, socket -1 or an error.
int NATT_UDTSendAll(int udtSocket, const void* data, int length);
// 1 when every byte went to the plain TCP socket (30 s writability waits); else 0.
int NATT_SendAll(int socket, const void* data, int length);

struct NATT_SubConnection {
    int fd = -1;
    explicit NATT_SubConnection(int f) : fd(f) {}
    ~NATT_SubConnection();
};

// A running tunnel: the link, the local listener and the sub-connections carried over it.
struct NATT_TunnelContext {
    LinkPtr link;
    std::string deviceId;
    int devicePort = 0;
    HANDLE ended = nullptr;  // auto-reset: signalled by the dispatcher at the end
    std::atomic<int> listenFd{-1};
    std::atomic<int> port{0};
    std::atomic<bool> down{false};  // the dispatcher has ended
    std::mutex connectionsLock;
    std::map<int32_t, std::shared_ptr<NATT_SubConnection>> connections;

    ~NATT_TunnelContext();
};
using TunnelPtr = std::shared_ptr<NATT_TunnelContext>;

// ---- Session record of one connect -------------------------------------------------------------

struct NATT_ConnectInfo {
    NATT_ConnectInfo();
    ~NATT_ConnectInfo();
    bool eventsCreated() const;

    HANDLE controlEnded, controlReady, controlIdle, relayAssigned, relayRefused;
    HANDLE udtSucceeded, relaySucceeded, udtFailed, relayFailed, connectDecided;

    char clientId[64] = "1";
    int localPort = 0;
    int outKind = 0;
    char rendezvousHost[256] = "";
    char rendezvousAddress[80] = "";  // written by the control thread on a redirect: registry lock
    char clientName[32] = "Talmiro";
    char account[32] = "";
    char password[32] = "";
    char pushToken[256] = "";
    int settingMode = 0;
    char captchaInput[64] = "";
    char captchaKey[128] = "";
    char localAddress[32] = "";
    int controlLocalPort = 0;
    int holePunchPort = 0;
    char ownUUID[64] = "";
    char deviceId[64] = "";
    // Answers of the cloud. Requests write them under the request lock; other writes are made by
    // the thread that owns the phase, and every reader comes after the thread start or event
    // that orders it (a reader must never wait for the request lock: a request may be waiting
    // for that reader, as kind 26 waits for the hole-punch datagrams).
    natt::CloudFields cloud;
    bool callerHost = false;

    // Under the registry lock:
    LinkPtr control;                 // the control channel's TLS connection (a relay-kind link)
    char assignedRelayURL[80] = "";  // from control record type 20
    bool decided = false;            // the connect has chosen; late winners close themselves
    LinkPtr relay;                   // a relay connection that passed the challenge
    int udtSocket = -1;              // a UDT link that passed the challenge
    std::set<int> connectingUDT;     // UDT sockets in a rendezvous connect (closed at stop)
};
using SessionPtr = std::shared_ptr<NATT_ConnectInfo>;

// ---- Process-wide state ----------------------------------------------------------------

namespace natt {

struct Global {
    std::atomic<int> initialised{0};
    std::atomic<int> resolverMode{0};
    char clientNameBase[32] = "Talmiro";
    char clientId[64] = "1";  // registry lock
    std::atomic<uint32_t> controlTimeoutMs{15000};
    int nextLocalPort = 8072;   // registry lock
    int pendingConnects = 0;    // registry lock
    int connectionCounter = 0;  // registry lock
    HANDLE stopEvent = nullptr;
    SSL_CTX* tlsContext = nullptr;
    CRITICAL_SECTION registryLock;
    CRITICAL_SECTION requestLock;
    NATT_Callbacks callbacks{};

    // Under the registry lock:
    std::list<SessionPtr> sessions;
    std::map<std::string, int> statusMap;
    std::map<std::string, int> registry;
    std::map<std::string, TunnelPtr> tunnels;

    // Device ids with a connect sequence running; a second connect for one waits here.
    std::mutex connectingLock;
    compat::CondVar connectingChanged;
    std::set<std::string> connecting;

    // Library stop (NATT_DeInitLib): every wait of the library also watches these.
    std::atomic<bool> quit{false};
    HANDLE quitEvent = nullptr;
    int quitPipe[2] = {-1, -1};
    std::atomic<int> callsInFlight{0};

    // Settings.
    std::mutex settingsLock;
    std::vector<X509*> anchors;
    std::vector<std::string> cloudHosts;
    int tlsPort = 443;
    int holePunchPort = 53;
    NATT_ChallengeRule challengeRule = nullptr;
};

Global& g();

// RAII hold of the registry lock.
class RegistryLock {
public:
    RegistryLock() { EnterCriticalSection(&g().registryLock); }
    ~RegistryLock() { LeaveCriticalSection(&g().registryLock); }
    RegistryLock(const RegistryLock&) = delete;
    RegistryLock& operator=(const RegistryLock&) = delete;
};

// Held by an entry point that runs on the application's thread and uses the library's state;
// NATT_DeInitLib waits until none is held.
class CallGuard {
public:
    CallGuard();
    ~CallGuard();
    CallGuard(const CallGuard&) = delete;
    CallGuard& operator=(const CallGuard&) = delete;
};

// ---- Threads and waits ---------------------------------------------------------------------

// Starts a library thread. Every library thread is joined by NATT_DeInitLib (finished ones are
// joined as new ones start). False, with "<name> creation" logged, when it cannot start or the
// library is stopping.
bool startThread(const char* name, std::function<void()> body);
void joinFinishedThreads();
bool quitting();

// Waits for the first of `handles` (at most 31) within `ms`; the library's stop ends the wait
// early. The handle's index, or WAIT_TIMEOUT.
DWORD waitAny(std::initializer_list<HANDLE> handles, DWORD ms);
bool waitOne(HANDLE handle, DWORD ms);
// Sleeps on the program clock; false when the library is stopping.
bool sleepMs(DWORD ms);
// Waits for `events` on `fd` until `deadline` (program clock). The revents, 0 on time-out, -1 on
// error or when the library is stopping.
int waitSocket(int fd, short events, compat::Nanos deadline);
inline compat::Nanos deadlineIn(int64_t ms) { return compat::now() + std::chrono::milliseconds(ms); }

// ---- Registry and status ---------------------------------------------------------------------

void NATT_RegistrySet(const std::string& prefix, int code, int value);
int NATT_RegistryGet(const std::string& prefix, int code);
void NATT_RegistryRemove(const std::string& prefix, int code);
void NATT_SetStatus(const std::string& id, int code);
void NATT_ClearStatus(const std::string& id);

// ---- Sockets -----------------------------------------------------------------------------

// Every outgoing TCP connection of resolver mode 1: each resolved address in turn, `timeoutMs`
// per address. A blocking connected socket, or -1.
int NATT_TCPConnect(const char* host, int port, int timeoutMs);
// A connection to a server text ("host" or "host:port", the service port by default) in the
// current resolver mode. The socket, or -1 (could not start) / -2 (mode 0: did not complete).
// `numericHost` receives the address in mode 0 (for Host headers).
int connectServer(const std::string& server, int timeoutMs, std::string* numericHost = nullptr);
int NATT_SetSocketBuffers(int fd);
bool setNonBlocking(int fd, bool on);

// The rule in force for the peer check.
uint32_t challengeAnswer(uint32_t challenge, const char* peerId);
// An unpredictable 32-bit challenge.
uint32_t randomChallenge();
// Pseudo-random numbers of the library's generator (registry lock held inside).
uint32_t randomNumber();
int holePunchServicePort();
// The trust anchor's certificates (each with a reference of the caller's) and the cloud hosts.
std::vector<X509*> trustAnchors();
std::vector<std::string> cloudHosts();

// ---- Units ------------------------------------------------------------------------------

// One HTTPS request of `kind` to `server`; a CloudResult (NATTWire.h). Kinds 14 and 15 that
// pass the peer check hand their connection to `relayOut` (closed when it is null).
int NATT_CloudRequest(NATT_ConnectInfo& session, int kind, const std::string& server, int timeoutMs,
                      const std::string& data = std::string(), LinkPtr* relayOut = nullptr);
// The control channel thread body.
void ThreadProc_MainTCPClient(SessionPtr session);
// Reads one control record into `buffer` (1024 bytes): its size, 4 for an unknown type, 0 or
// -1 on failure.
int NATT_ReadControlRecord(NATT_TLS* tls, uint8_t* buffer, int timeoutMs);
void ThreadProc_ConnectToTargetViaUDT(SessionPtr session);
void ThreadProc_ConnectToTargetViaRelay(SessionPtr session);
// After a relay server answered "OK": the peer check over the relay connection. True when the
// device answered right and the acceptance went out; `counter` keeps the bytes left in the
// current relay chunk.
bool ThreadProc_HandleRelaySocket(const std::string& deviceId, const std::string& peerUUID, int fd, NATT_TLS* tls,
                                  int& counter);
// Starts the tunnel's listener and dispatcher; false when either did not signal its start.
bool startTunnel(const TunnelPtr& tunnel);
bool startKeepAlive(const TunnelPtr& tunnel);
// Status callback for a relay status chunk of `deviceId`.
void reportRelayStatus(const std::string& deviceId, const RelayStatus& status);

}  // namespace natt
