// The rendezvous control channel of one connect (ThreadProc_MainTCPClient): verify, route
// request, registration, then the relay phase in which the server's relay verdicts arrive.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "NATT-Lib/NATTInternal.h"

using namespace natt;

namespace {

// Both limits apply to each record read, not to the whole phase, so every record that arrives
// starts the time again.
constexpr int kRegistrationWaitMs = 30000;
constexpr int kRelayPhaseWaitMs = 150000;

// The local end of the control connection as dotted text and port.
void localEnd(int fd, std::string& address, int& port) {
    // Large enough for either address family. If the socket cannot be queried, the address stays
    // empty and the port 0.
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    address.clear();
    port = 0;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return;
    char text[INET6_ADDRSTRLEN] = "";
    if (a.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        port = ntohs(v4->sin_port);
    } else if (a.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        port = ntohs(v6->sin6_port);
    }
    address = text;
}

// A new per-connection client id: the library's id up to its first "_", then "_" and a
// pseudo-random number less the connection counter. Becomes the library's id too.
std::string nextClientId() {
    // For example, with the id "abc_57", a remainder of 1234 and a counter of 5, the new id is
    // "abc_1229" and the counter becomes 6. Cutting at the first "_" keeps the id from growing
    // with each connection. Reading, counting and storing share one lock, so two connects cannot
    // use the same counter value.
    const uint32_t r = randomNumber();
    RegistryLock lock;
    Global& s = g();
    std::string base = s.clientId;
    base = base.substr(0, base.find('_'));
    std::string id = base + "_" + std::to_string(static_cast<int>(r % 10000) - s.connectionCounter);
    ++s.connectionCounter;
    copyText(s.clientId, id);
    return id;
}

bool NATT_SendClientRegister(NATT_ConnectInfo& session, const NATT_Link& control, const std::string& localAddress,
                             int localPort) {
    ClientRegister r;
    r.localAddress = localAddress;
    r.localPort = localPort;
    r.clientNameBase = g().clientNameBase;
    // nextClientId takes the registry lock itself and is called before the lock below. The session
    // then stores the same id that the record carries.
    r.clientId = nextClientId();
    r.clientName = session.clientName;
    {
        RegistryLock lock;
        copyText(session.clientId, r.clientId);
    }
    const std::vector<uint8_t> record = buildClientRegister(r);
    return NATT_TLSSendAll(control.relayFd, record.data(), static_cast<int>(record.size()), 0, control.tls, -1) == 1;
}

bool NATT_SendRouteRequest(NATT_ConnectInfo& session, const NATT_Link& control) {
    // This request goes over a connection of its own while the control channel stays open. It
    // comes first because its answer is stored in session.cloud, from which the route record is
    // then built.
    if (NATT_CloudRequest(session, 24, session.cloud.rendezvousServerURL, 15000) != kCloudOk) return false;
    const std::vector<uint8_t> record =
        buildRouteRequest(session.cloud.peerUUID, session.cloud.rendezvousServerURL, session.cloud.sid);
    return NATT_TLSSendAll(control.relayFd, record.data(), static_cast<int>(record.size()), 0, control.tls, -1) == 1;
}

enum class Registration { Accepted, Ended };

// Answers type 3 with a registration and reads on until a type 6 gives the verdict; other types
// are skipped. Code 7 accepts. Code 4 stores the address it carries in rendezvousAddress, but like
// every remaining code it ends this channel. A failed or timed-out read ends it too.
Registration registrationLoop(NATT_ConnectInfo& session, const NATT_Link& control) {
    uint8_t record[kControlRecordMax];
    int n = NATT_ReadControlRecord(control.tls, record, kRegistrationWaitMs);
    while (n >= 1) {
        std::string address;
        int port = 0;
        localEnd(control.relayFd, address, port);
        if (n == 4) return Registration::Ended;  // a record that cannot be sized: the stream is lost
        const int32_t type = readLE32(record);
        if (type == 3) {
            copyText(session.localAddress, address);
            session.controlLocalPort = port;
            if (!NATT_SendClientRegister(session, control, address, port)) return Registration::Ended;
            sleepMs(1);
        } else if (type == 6) {
            ControlAnswer answer;
            parseControlAnswer(record, static_cast<size_t>(n), answer);
            if (answer.code == 7) return Registration::Accepted;
            if (answer.code == 4) {
                RegistryLock lock;
                copyText(session.rendezvousAddress, answer.text);
            }
            return Registration::Ended;
        }
        n = NATT_ReadControlRecord(control.tls, record, kRegistrationWaitMs);
    }
    return Registration::Ended;
}

void relayPhase(NATT_ConnectInfo& session, const NATT_Link& control) {
    // Must come before controlReady. The connect thread waits for ready and later for idle; in the
    // opposite order it could find idle still set and settle the race while this phase is running.
    ResetEvent(session.controlIdle);
    SetEvent(session.controlReady);
    uint8_t record[kControlRecordMax];
    for (;;) {
        const int n = NATT_ReadControlRecord(control.tls, record, kRelayPhaseWaitMs);
        if (n <= 4) return;  // failure, or a record that cannot be sized
        ControlAnswer answer;
        if (n == 140 && parseControlAnswer(record, 140, answer) && answer.type == 20) {
            {
                // The address is stored before either event is set, so a thread woken by the event
                // reads the one belonging to this verdict. Code 4 means assigned and every other
                // code refused; code 1 also records the device as unknown.
                RegistryLock lock;
                copyText(session.assignedRelayURL, answer.text);
            }
            if (answer.code == 4) {
                SetEvent(session.relayAssigned);
            } else {
                if (answer.code == 1) NATT_SetStatus(session.deviceId, NATT_STATUS_UNKNOWN_DEVICE);
                SetEvent(session.relayRefused);
            }
        }
        if (!sleepMs(1)) return;
    }
}

}  // namespace

// Gives 0 or less when a read fails, 4 when the type has no known size, and otherwise the whole
// size including the 4 type bytes: a 140-byte record is read as 4 and then 136. Each of the two
// reads is given the full time-out. The buffer must hold kControlRecordMax bytes.
int natt::NATT_ReadControlRecord(NATT_TLS* tls, uint8_t* buffer, int timeoutMs) {
    int n = NATT_TLSReadExact(tls, buffer, 4, timeoutMs);
    if (n <= 0) return n;
    const size_t size = controlRecordSize(readLE32(buffer));
    if (size == 0) return 4;
    n = NATT_TLSReadExact(tls, buffer + 4, static_cast<int>(size - 4), timeoutMs);
    if (n <= 0) return n;
    return static_cast<int>(size);
}

void natt::ThreadProc_MainTCPClient(SessionPtr session) {
    NATT_ConnectInfo& s = *session;
    std::string address;
    {
        RegistryLock lock;
        address = s.rendezvousAddress;
    }
    // Read once, so a connect that lowers the shared time-out later does not affect this channel.
    const uint32_t timeoutMs = g().controlTimeoutMs.load();
    std::string numericHost;
    const int fd = connectServer(address, static_cast<int>(timeoutMs), &numericHost);
    LinkPtr control;
    if (fd >= 0) {
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        control = std::make_shared<NATT_Link>();
        control->kind = NATT_Link::Kind::Relay;
        control->relayFd = fd;
        control->tls = NATT_TLSNew(fd);
        control->deviceId = s.deviceId;
        // Published before the handshake, so that breakControl can also cut short a channel that
        // is still being set up. The lock lasts only to the end of this block.
        RegistryLock lock;
        s.control = control;
    }

    if (control && control->tls && NATT_Handshake(control->tls) == 1) {
        char request[256];
        const std::string host = numericHost.empty() ? address : numericHost;
        std::snprintf(request, sizeof request,
                      "GET /cgi-bin/ZS.cgi?verify=%d HTTP/1.0\r\nAccept: */*\r\nAccept-Language: en-us\r\nUser-Agent: "
                      "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 1.1.4322)\r\nHost: %s\r\n"
                      "Connection: Keep-Alive\r\n\r\n",
                      static_cast<int>(randomNumber()), host.c_str());
        char ok[2];
        // The && chain fixes the order: request sent, a bare "OK" read, route request,
        // registration. The first step to fail skips the rest and leads to the common clean-up.
        if (NATT_TLSSendAll(fd, request, static_cast<int>(std::strlen(request)), 0, control->tls, -1) == 1 &&
            NATT_TLSReadExact(control->tls, ok, 2, static_cast<int>(timeoutMs)) == 2 && ok[0] == 'O' && ok[1] == 'K' &&
            NATT_SendRouteRequest(s, *control) && registrationLoop(s, *control) == Registration::Accepted) {
            relayPhase(s, *control);
        }
    }

    // Set on every path, even when no connection was made, so the connect thread need not sit out
    // its 20 s wait.
    SetEvent(s.controlEnded);
    {
        RegistryLock lock;
        if (control) control->breakLink();
        s.control.reset();
    }
    // Comes last: once the connect thread's wait for idle ends, the link is broken and the session
    // no longer refers to it.
    SetEvent(s.controlIdle);
}
