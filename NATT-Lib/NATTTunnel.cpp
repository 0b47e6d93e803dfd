// The local end of a tunnel: a listener on 127.0.0.1, one sender per local connection, the
// dispatcher of everything coming from the device and the keep-alive, all over one link.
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

// Local ports run from 8072 to 59999; the limit itself is never bound.
constexpr int kFirstLocalPort = 8072;
constexpr int kLocalPortLimit = 60000;
constexpr DWORD kStartWaitMs = 5000;
constexpr DWORD kSenderStartWaitMs = 20000;
// Ten minutes without data from the relay make the read fail, which ends the dispatcher and with
// it the tunnel.
constexpr int kRelayReadWaitMs = 600000;
constexpr int kSendWaitMs = 30000;
constexpr DWORD kKeepAlivePeriodMs = 9000;
constexpr DWORD kKeepAliveRecheckMs = 3000;

using EventRef = std::shared_ptr<CWinEventHandle>;
// The event resets itself once a wait has consumed it, which lets startTunnel use one event for
// two threads in turn. Shared ownership keeps the handle open for a thread that signals after its
// starter has stopped waiting.
EventRef makeEvent() {
    return EventRef(CreateEvent(nullptr, 0, 0, nullptr), [](HANDLE e) { CloseHandle(e); });
}

bool stopSignalled() { return WaitForSingleObject(g().stopEvent, 0) == WAIT_OBJECT_0; }

// Binds 127.0.0.1 on the next free port from the library's counter, below 60000. Past 59999 the
// search goes on from 8072, so a connect after the last port does not fail while ports are free.
int bindLocalPort(int fd) {
    constexpr int kRange = kLocalPortLimit - kFirstLocalPort;
    RegistryLock lock;
    Global& s = g();
    const int start = s.nextLocalPort >= kFirstLocalPort && s.nextLocalPort < kLocalPortLimit ? s.nextLocalPort
                                                                                               : kFirstLocalPort;
    for (int i = 0; i < kRange; ++i) {
        // The range holds 51928 ports. From start 59999, i = 0 gives 8072 + 51927 = 59999, and i =
        // 1 gives 8072 + 51928 % 51928 = 8072. A start outside the range was replaced above, so
        // the offset is never negative.
        const int port = kFirstLocalPort + (start - kFirstLocalPort + i) % kRange;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            s.nextLocalPort = port + 1 < kLocalPortLimit ? port + 1 : kFirstLocalPort;
            return port;
        }
    }
    s.nextLocalPort = kFirstLocalPort;
    return -1;
}

// The shutdown wakes the listener thread out of its wait. Only that thread passes closeIt, so the
// descriptor number cannot be given to another socket while the listener still polls it. Once
// listenFd is -1, further calls do nothing.
void closeListener(NATT_TunnelContext& t, bool closeIt) {
    std::lock_guard lock(t.connectionsLock);
    const int fd = t.listenFd.load();
    if (fd < 0) return;
    shutdown(fd, SHUT_RDWR);
    if (closeIt) {
        close(fd);
        t.listenFd = -1;
    }
}

// ---- Sender -----------------------------------------------------------------------------

void ThreadProc_VirtualServerTalmiroToDVRSender(TunnelPtr t, std::shared_ptr<NATT_SubConnection> conn,
                                                EventRef started) {
    NATT_Link& link = *t->link;
    int32_t id = static_cast<int32_t>(GetTickCount());
    {
        // Two connections accepted within one tick would share an id: take the next free one.
        std::lock_guard lock(t->connectionsLock);
        while (t->connections.count(id)) ++id;
        // The entry must exist before the open record is sent, because the dispatcher drops data
        // for an id it cannot find.
        t->connections[id] = conn;
    }
    SetEvent(started.get());
    const std::vector<uint8_t> open = buildOpenRecord(id, t->devicePort, conn->fd);
    bool sendClose = false;
    if (!link.send(open.data(), static_cast<int>(open.size()))) {
        // All connections of the tunnel share this link, so a failed send ends the whole tunnel.
        // No close record follows, as there is no link left to carry it.
        link.breakLink();
    } else {
        uint8_t buffer[kRecordPayloadMax];
        for (;;) {
            // Waits without a time limit, so an idle connection stays open. A negative result
            // sends a close record unless the library is quitting.
            const int w = waitSocket(conn->fd, POLLIN, compat::Nanos::max());
            if (w < 0) {
                sendClose = !quitting();
                break;
            }
            const ssize_t n = read(conn->fd, buffer, sizeof buffer);
            // End of stream comes from the application closing, or from TunnelSink shutting the
            // socket down. In both cases the device gets a close record for this id.
            if (n == 0) {
                sendClose = true;
                break;
            }
            if (n < 0) {
                // The socket is non-blocking, so a wake-up without data is possible and simply
                // leads to another wait.
                if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
                sendClose = true;
                break;
            }
            uint8_t header[8];
            buildDataHeader(header, id, static_cast<int32_t>(n));
            if (!link.send(header, 8, buffer, static_cast<int>(n))) {
                link.breakLink();
                break;
            }
            int err = 0;
            socklen_t len = sizeof err;
            if (getsockopt(conn->fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || stopSignalled()) break;
        }
    }
    if (sendClose) {
        const std::vector<uint8_t> close = buildCloseRecord(id);
        if (!link.send(close.data(), static_cast<int>(close.size()))) link.breakLink();
    }
    // The id stays in the map for another 30 ms, so late data for it still find their connection.
    sleepMs(30);
    std::lock_guard lock(t->connectionsLock);
    auto it = t->connections.find(id);
    // Erases the entry only if it is still this connection: the dispatcher may have cleared the
    // map, and the id may have been taken again since. The descriptor closes when the last
    // reference to conn goes.
    if (it != t->connections.end() && it->second == conn) t->connections.erase(it);
}

// ---- Listener ---------------------------------------------------------------------------

void ThreadProc_VirtualServer(TunnelPtr t, EventRef started) {
    // The early returns do not signal started, so startTunnel learns of the failure when its wait
    // of up to 5 s ends.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    const int port = bindLocalPort(fd);
    if (port < 0 || listen(fd, 128) != 0) {
        close(fd);
        return;
    }
    t->port = port;
    {
        std::lock_guard lock(t->connectionsLock);
        t->listenFd = fd;
    }
    NATT_RegistrySet(t->deviceId, -9998, fd);
    NATT_RegistrySet(t->deviceId, -9999, port);
    SetEvent(started.get());

    for (;;) {
        const int w = waitSocket(fd, POLLIN, compat::Nanos::max());
        if (w <= 0 || !(w & POLLIN) || t->down.load()) break;
        const int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
            break;
        }
        if (NATT_SetSocketBuffers(c) < 0 || !setNonBlocking(c, true)) {
            close(c);
            break;
        }
        // From here the descriptor belongs to conn, whose destructor closes it; a direct close(c)
        // would close it twice.
        auto conn = std::make_shared<NATT_SubConnection>(c);
        EventRef senderStarted = makeEvent();
        if (!startThread("ThreadProc_VirtualServerTalmiroToDVRSender", [t, conn, senderStarted] {
                ThreadProc_VirtualServerTalmiroToDVRSender(t, conn, senderStarted);
            })) {
            break;
        }
        // Shut down rather than closed, as a late sender may still use the descriptor. The
        // reference held here until the next line keeps c valid for this call.
        if (!waitOne(senderStarted.get(), kSenderStartWaitMs)) shutdown(c, SHUT_RDWR);
        conn.reset();
        // Spaces accepts at least 100 ms apart, so roughly ten connections a second are taken. The
        // others wait in the listen backlog of 128.
        if (!sleepMs(100)) break;
    }

    {
        RegistryLock lock;
        // The values are compared first because another tunnel to the same device may have stored
        // its own socket and port under these codes.
        if (NATT_RegistryGet(t->deviceId, -9998) == fd) NATT_RegistryRemove(t->deviceId, -9998);
        if (NATT_RegistryGet(t->deviceId, -9999) == port) NATT_RegistryRemove(t->deviceId, -9999);
    }
    closeListener(*t, true);
}

// ---- Dispatcher -------------------------------------------------------------------------

class UdtSource final : public ByteSource {
public:
    explicit UdtSource(int u) : u_(u) {}
    // UDT::recv may return fewer bytes than asked, hence the loop. An error or a closed connection
    // gives false, and the bytes read so far do not count as a record.
    bool readExact(uint8_t* buffer, size_t length) override {
        size_t got = 0;
        while (got < length) {
            const int n = UDT::recv(u_, reinterpret_cast<char*>(buffer) + got, static_cast<int>(length - got), 0);
            if (n == UDT::ERROR || n <= 0) {
                UDT::getlasterror().clear();
                return false;
            }
            got += static_cast<size_t>(n);
        }
        return true;
    }

private:
    int u_;
};

// Takes the records that dispatchRecords reads and writes them to the local sockets. The gathered
// data need no lock, since the dispatcher thread alone uses the sink; the connection map is shared
// with the senders and is read under connectionsLock.
class TunnelSink final : public RecordSink {
public:
    explicit TunnelSink(NATT_TunnelContext& t) : t_(t) {}

    // Gathering: consecutive data of one sub-connection is joined and sent when another
    // connection's record comes, at 64 KiB, or by flush(), which the source must call before it
    // waits for more bytes (one send per several records instead of one per 4 KB record; while
    // bytes keep coming, one per 64 KiB).
    void gather() { gather_ = true; }

    void onData(int32_t id, const uint8_t* payload, int32_t length) override {
        if (!gather_) return deliver(id, payload, length);
        // Only one connection's data are held at a time, so a change of id sends the older bytes
        // first and keeps the order of arrival.
        if (!pending_.empty() && pendingId_ != id) flush();
        pendingId_ = id;
        pending_.insert(pending_.end(), payload, payload + length);
        // Sixteen payloads of 4096 bytes make 65536, so the sixteenth triggers the send. The test
        // follows the insert, so the buffer can pass the limit by part of one payload.
        if (pending_.size() >= kGatherMax) flush();
    }

    void flush() {
        if (pending_.empty()) return;
        deliver(pendingId_, pending_.data(), static_cast<int32_t>(pending_.size()));
        pending_.clear();
    }

    void onClose(int32_t id) override {
        // Bytes gathered before the close record must reach the application first; after the
        // shutdown they could no longer be sent.
        flush();
        if (auto conn = find(id)) shutdown(conn->fd, SHUT_RDWR);
    }

    bool keepGoing() override {
        if (failed_ || stopSignalled() || quitting()) return false;
        if (t_.link->kind == NATT_Link::Kind::UDT) return UDT::getsockstate(t_.link->udtSocket) == CONNECTED;
        // The relay socket stays open while the tunnel holds its link (a query of it cost a
        // system call per record and could not fail); a broken connection fails the next read.
        return true;
    }

private:
    static constexpr size_t kGatherMax = 65536;

    void deliver(int32_t id, const uint8_t* payload, int32_t length) {
        // This reference keeps the descriptor open during the send, even if the sender thread
        // removes the connection from the map meanwhile.
        std::shared_ptr<NATT_SubConnection> conn = find(id);
        if (!conn) return;  // unknown connection: dropped
        // Runs on the only dispatcher thread: an application that does not read holds up the
        // tunnel's other connections until the send gives up.
        if (NATT_SendAll(conn->fd, payload, length)) return;
        // During a long send the connection may have ended and its id may have passed to another
        // one, which must not be closed in its place.
        if (find(id) != conn) return;
        // The application does not take the data: close the sub-connection towards the device.
        const std::vector<uint8_t> close = buildCloseRecord(id);
        if (!t_.link->send(close.data(), static_cast<int>(close.size())))
            failed_ = true;
        else
            shutdown(conn->fd, SHUT_RDWR);
    }

    // Returns a counted reference taken under the lock, or null for an id that is not in the map.
    std::shared_ptr<NATT_SubConnection> find(int32_t id) {
        std::lock_guard lock(t_.connectionsLock);
        auto it = t_.connections.find(id);
        return it == t_.connections.end() ? nullptr : it->second;
    }

    NATT_TunnelContext& t_;
    bool failed_ = false;
    bool gather_ = false;
    // Has a meaning only while pending_ holds bytes.
    int32_t pendingId_ = 0;
    std::vector<uint8_t> pending_;
};

void onStatus(void* context, const RelayStatus& status) {
    reportRelayStatus(static_cast<NATT_TunnelContext*>(context)->deviceId, status);
}

void ThreadProc_VirtualServerDVRToTalmiroDispatcher(TunnelPtr t, EventRef started) {
    NATT_Link& link = *t->link;
    const bool udt = link.kind == NATT_Link::Kind::UDT;
    const int code = udt ? -9996 : -9997;
    NATT_RegistrySet(t->deviceId, code, link.tunnelSocket());
    {
        // The tunnel is entered before started is signalled, so it can be found in the registry
        // once startTunnel has returned true.
        RegistryLock lock;
        g().tunnels[t->deviceId] = t;
    }
    SetEvent(started.get());

    TunnelSink sink(*t);
    if (udt) {
        UdtSource source(link.udtSocket);
        dispatchRecords(source, sink);
    } else {
        sink.gather();
        // The callback runs when OpenSSL has no more data to give and the read is about to wait.
        // Without it, the end of a burst smaller than 64 KiB would sit in the sink until the
        // device sent something more.
        NATT_TLSBufferedSource raw(link.tls, kRelayReadWaitMs, [&sink] { sink.flush(); });
        RelayChunkReader chunks(raw, onStatus, t.get());
        // Counting goes on from the link's stored value, since chunks may have been read from this
        // connection before the tunnel began.
        chunks.counter = link.chunkCounter;
        dispatchRecords(chunks, sink);
        link.chunkCounter = chunks.counter;
    }

    // The tunnel ends: listener, sub-connections, link, registry, then the line drop.
    t->down = true;
    // Wakes the keep-alive thread at once; otherwise it would sleep out its period of up to 9 s.
    SetEvent(t->ended);
    // Wakes the listener but leaves the descriptor to it, so listenFd can still serve in the
    // registry comparison below.
    closeListener(*t, false);
    {
        RegistryLock lock;
        if (NATT_RegistryGet(t->deviceId, -9998) == t->listenFd.load()) NATT_RegistryRemove(t->deviceId, -9998);
        if (NATT_RegistryGet(t->deviceId, -9999) == t->port.load()) NATT_RegistryRemove(t->deviceId, -9999);
    }
    {
        std::lock_guard lock(t->connectionsLock);
        // Whatever the program was reading is cut short: its end is reset, so a reader sees an
        // error rather than a normal end. Shutting the reading side wakes the sender thread,
        // whose close then sends the reset.
        for (auto& [id, conn] : t->connections) {
            const linger reset{1, 0};
            setsockopt(conn->fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            shutdown(conn->fd, SHUT_RD);
        }
        // Drops the map's references. Each socket closes when its sender thread lets go of the
        // last one.
        t->connections.clear();
    }
    link.breakLink();
    {
        RegistryLock lock;
        NATT_RegistryRemove(t->deviceId, code);
        auto it = g().tunnels.find(t->deviceId);
        // Another tunnel to the same device may have taken this place already, so only this
        // tunnel's own entry is erased.
        if (it != g().tunnels.end() && it->second == t) g().tunnels.erase(it);
    }
    // Called last and with no lock held, so the program finds this tunnel gone from the registry
    // and may call back into the library. A quitting library reports no line drop.
    if (!quitting()) {
        const NATT_Callbacks& cb = g().callbacks;
        cb.lineDropCallback(cb.user, t->deviceId.c_str());
    }
}

void ThreadProc_SendKeepAliveToDVR(TunnelPtr t, EventRef started) {
    SetEvent(started.get());
    if (t->link->udtSocket == -1 && t->link->relayFd == -1) return;
    const std::vector<uint8_t> record = buildKeepAliveRecord();
    DWORD wait = kKeepAlivePeriodMs;
    // A time-out means that the tunnel still runs; the ended event gives another result and stops
    // the loop.
    while (waitAny({t->ended}, wait) == WAIT_TIMEOUT && !quitting()) {
        int pending;
        {
            RegistryLock lock;
            pending = g().pendingConnects;
        }
        // No keep-alive goes out while a connect is pending. If one is pending from second 8 to
        // second 14, the checks at 9 and 12 skip, the check at 15 sends, and the next one falls at
        // 24.
        if (pending > 0) {
            wait = kKeepAliveRecheckMs;
            continue;
        }
        // A failed send ends this loop only; taking the tunnel down remains the dispatcher's work.
        if (!t->link->send(record.data(), static_cast<int>(record.size()))) break;
        wait = kKeepAlivePeriodMs;
    }
}

}  // namespace

// ---- Links ------------------------------------------------------------------------------

NATT_Link::~NATT_Link() {
    // TLS goes first because its release still tries to write close_notify to the socket, which
    // must not be closed yet.
    NATT_TLSRelease(tls);
    if (relayFd >= 0) close(relayFd);
    if (udtSocket != -1 && !udtClosed_.exchange(true)) UDT::close(udtSocket);
}

// Makes the link unusable and wakes threads blocked on it, while the object stays valid for them.
// A relay descriptor is only shut down here and closed by the destructor. A UDT socket is closed
// at once, and the udtClosed_ exchange lets just one caller do it.
void NATT_Link::breakLink() {
    if (kind == Kind::Relay) {
        if (relayFd >= 0) shutdown(relayFd, SHUT_RDWR);
    } else if (udtSocket != -1 && !udtClosed_.exchange(true)) {
        UDT::close(udtSocket);
        UDT::getlasterror().clear();
    }
}

bool NATT_Link::send(const void* data, int length) {
    // NATT_TLSSendAll may need several writes and gives the TLS token back between them. This lock
    // keeps records from different threads from mixing.
    std::lock_guard lock(sendLock);
    if (kind == Kind::UDT) return NATT_UDTSendAll(udtSocket, data, length) == 1;
    return NATT_TLSSendAll(relayFd, data, length, 0, tls, -1) == 1;
}

// Joins both parts in one buffer so that they go out under a single hold of sendLock. With two
// separate sends, another thread's record could slip between a header and its payload. Anything
// longer than kRecordMax is refused before copying.
bool NATT_Link::send(const void* header, int headerLength, const void* payload, int payloadLength) {
    uint8_t record[kRecordMax];
    if (headerLength < 0 || payloadLength < 0 || headerLength + payloadLength > kRecordMax) return false;
    std::memcpy(record, header, static_cast<size_t>(headerLength));
    std::memcpy(record + headerLength, payload, static_cast<size_t>(payloadLength));
    return send(record, headerLength + payloadLength);
}

NATT_SubConnection::~NATT_SubConnection() {
    if (fd >= 0) close(fd);
}

NATT_TunnelContext::~NATT_TunnelContext() {
    if (ended) CloseHandle(ended);
}

// Returns 1 once the kernel has taken all bytes, and also for a length of zero. After a 0, part of
// the data may already have been sent, so the caller cannot simply repeat the call.
int NATT_SendAll(int socket, const void* data, int length) {
    if (!data) return 0;
    const auto* p = static_cast<const uint8_t*>(data);
    int sent = 0;
    // Sends first and waits only when the socket is full: a wait before every record cost the
    // relay dispatcher a poll per 4 KB.
    while (sent < length) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that could end the process.
        const ssize_t n = ::send(socket, p + sent, static_cast<size_t>(length - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            sent += static_cast<int>(n);
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINPROGRESS) return 0;
        // The 30 s start anew with each wait, so a slow reader that keeps taking data is not cut
        // off.
        if (waitSocket(socket, POLLOUT, deadlineIn(kSendWaitMs)) <= 0) return 0;
    }
    return 1;
}

// ---- Start ------------------------------------------------------------------------------

bool natt::startTunnel(const TunnelPtr& t) {
    EventRef started = makeEvent();
    bool ok = startThread("ThreadProc_VirtualServer", [t, started] { ThreadProc_VirtualServer(t, started); }) &&
              waitOne(started.get(), kStartWaitMs);
    ok = ok &&
         startThread("ThreadProc_VirtualServerDVRToTalmiroDispatcher",
                     [t, started] { ThreadProc_VirtualServerDVRToTalmiroDispatcher(t, started); }) &&
         waitOne(started.get(), kStartWaitMs);
    if (!ok) {
        // Whichever thread did start must end again: the broken link stops the dispatcher, and the
        // shutdown stops the listener, which then closes its own socket.
        t->link->breakLink();
        closeListener(*t, false);
        return false;
    }
    sleepMs(100);
    return true;
}

bool natt::startKeepAlive(const TunnelPtr& t) {
    EventRef started = makeEvent();
    // True says only that the thread runs: it signals before it looks at the link's sockets.
    return startThread("ThreadProc_SendKeepAliveToDVR", [t, started] { ThreadProc_SendKeepAliveToDVR(t, started); }) &&
           waitOne(started.get(), kStartWaitMs);
}
