// The peer-to-peer path of a connect: hole punching towards the rendezvous server, a UDT
// rendezvous connect to the device's public address and the peer check over the UDT link.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <udt/udt.h>
#include <unistd.h>

#include <cstring>

#include "NATT-Lib/NATTInternal.h"
#include "compat/Log.h"

using namespace natt;

namespace {

constexpr DWORD kUdpDoneWaitMs = 20000;
constexpr DWORD kRendezvousWaitMs = 22000;
constexpr DWORD kReleasedWaitMs = 60000;
// A datagram goes out, the sender waits 250 ms, and the loop ends once 2000 ms have passed since
// the thread began, name lookup included, so at most about eight are sent.
constexpr int64_t kDatagramWindowMs = 2000;
constexpr DWORD kDatagramGapMs = 250;
constexpr int kHolePunchPortTries = 102;
constexpr int kUdpBufferBytes = 64000;
constexpr int kChallengeAnswerWaitMs = 10000;

// Events shared by the attempt and its helper threads; closed when the last holder lets go.
using EventRef = std::shared_ptr<CWinEventHandle>;
EventRef makeEvent(bool manualReset) {
    HANDLE h = CreateEvent(nullptr, manualReset ? 1 : 0, 0, nullptr);
    return EventRef(h, [](HANDLE e) { CloseHandle(e); });
}

// Sends datagrams from a random local port until stop is set or the window ends, and leaves that
// port in holePunchPort. done tells the attempt that the port is settled and free again for the
// UDT socket.
void ThreadProc_SendUDPToZServer(SessionPtr session, EventRef stop, EventRef done) {
    NATT_ConnectInfo& s = *session;
    const compat::Nanos started = compat::now();
    std::string address;
    {
        RegistryLock lock;
        address = s.rendezvousAddress;
    }
    const std::string hsid = s.cloud.holePunchSessionId;
    std::string host;
    int ignoredPort = 0;
    // Only the host part is used; the datagrams go to holePunchServicePort(), not to a port named
    // in the address.
    if (!splitHostPort(address, host, ignoredPort)) return;
    const std::string service = std::to_string(holePunchServicePort());
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0) return;  // the attempt times out

    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(compat::clock().wallNow().time_since_epoch()).count();
    const std::string datagram = holePunchDatagram(seconds, hsid);
    int fd = -1;
    addrinfo* target = nullptr;
    for (addrinfo* a = list; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            vm_log_warning("client: socket: %s", std::strerror(errno));
            continue;
        }
        target = a;
    }
    bool bound = false;
    if (fd >= 0) {
        for (int i = 0; i < kHolePunchPortTries && !bound; ++i) {
            // Gives 8000 to 27999. The port is stored before bind is tried, so after a successful
            // loop holePunchPort is the bound one; a failed bind draws another.
            const int port = 8000 + static_cast<int>(randomNumber() % 20000);
            s.holePunchPort = port;
            sockaddr_storage local{};
            socklen_t length;
            if (target->ai_family == AF_INET6) {
                auto* v6 = reinterpret_cast<sockaddr_in6*>(&local);
                v6->sin6_family = AF_INET6;
                v6->sin6_port = htons(static_cast<uint16_t>(port));
                length = sizeof *v6;
            } else {
                auto* v4 = reinterpret_cast<sockaddr_in*>(&local);
                v4->sin_family = AF_INET;
                v4->sin_port = htons(static_cast<uint16_t>(port));
                length = sizeof *v4;
            }
            bound = bind(fd, reinterpret_cast<sockaddr*>(&local), length) == 0;
        }
    }
    if (bound) {
        // The loop sends before it waits, so one datagram is tried even when stop is already set.
        // A failed send ends it without a retry.
        while (sendto(fd, datagram.data(), datagram.size(), MSG_NOSIGNAL, target->ai_addr, target->ai_addrlen) >= 0) {
            if (waitAny({stop.get()}, kDatagramGapMs) == WAIT_OBJECT_0 || quitting()) break;
            if (compat::now() - started >= std::chrono::milliseconds(kDatagramWindowMs)) break;
        }
    }
    // The socket must be closed before done is set, because Threadproc_HandleUDTRendezvousConn
    // binds the same local port next.
    if (fd >= 0) close(fd);
    freeaddrinfo(list);
    sleepMs(1);
    SetEvent(done.get());
}

// Passed by value, so the connecting thread can outlive the attempt; session keeps the connect
// info alive meanwhile.
struct RendezvousBlock {
    EventRef released, connected, failed;
    std::string peerAddress;
    int peerPort = 0;
    int holePunchPort = 0;
    SessionPtr session;
};

// Relies on a receive timeout set on the socket: each ETIMEOUT leads to another try until the
// deadline or quitting, while any other error ends the read at once. The stored UDT error is
// cleared so that a later check does not see it.
bool udtRecvExact(UDTSOCKET u, uint8_t* buffer, int length, compat::Nanos deadline) {
    int got = 0;
    while (got < length) {
        const int n = UDT::recv(u, reinterpret_cast<char*>(buffer) + got, length - got, 0);
        if (n > 0) {
            got += n;
            continue;
        }
        if (UDT::getlasterror_code() != CUDTException::ETIMEOUT || compat::now() >= deadline || quitting()) {
            UDT::getlasterror().clear();
            return false;
        }
        UDT::getlasterror().clear();
    }
    return true;
}

// The peer check: 1 when the device answered right and the acceptance went out. The answer is
// awaited at most 10 s (in short receive slices, so the program clock and the library's stop
// are followed), not without limit.
int NATT_UDTChallenge(NATT_ConnectInfo& s, UDTSOCKET u) {
    const uint32_t challenge = randomChallenge();
    const uint32_t expected = challengeAnswer(challenge, s.cloud.peerUUID);
    uint8_t bytes[4];
    writeLE32(bytes, static_cast<int32_t>(challenge));
    if (!NATT_UDTSendAll(u, bytes, 4)) return 0;
    const int slice = 100;
    UDT::setsockopt(u, 0, UDT_RCVTIMEO, &slice, sizeof slice);
    const bool got = udtRecvExact(u, bytes, 4, deadlineIn(kChallengeAnswerWaitMs));
    // -1 brings back receives without a time limit; the 100 ms slice was for this check alone.
    const int forever = -1;
    UDT::setsockopt(u, 0, UDT_RCVTIMEO, &forever, sizeof forever);
    if (!got) return 0;
    const bool right = static_cast<uint32_t>(readLE32(bytes)) == expected;
    writeLE32(bytes, right ? kChallengeAccepted : kChallengeRejected);
    const int sent = NATT_UDTSendAll(u, bytes, 4);
    return right && sent ? 1 : 0;
}

// Makes the link, checks the peer, publishes the socket in s.udtSocket and then stays to watch and
// close it. released is set on success and failure alike; connected or failed says which it was.
void Threadproc_HandleUDTRendezvousConn(RendezvousBlock block) {
    NATT_ConnectInfo& s = *block.session;
    UDTSOCKET u = UDT::socket(AF_INET, SOCK_STREAM, 0);
    // failed is set before released, because the attempt waits for the outcome first and for
    // released second.
    auto failed = [&] {
        SetEvent(block.failed.get());
        SetEvent(block.released.get());
        if (u != UDT::INVALID_SOCK) UDT::close(u);
    };
    if (u == UDT::INVALID_SOCK) return failed();
    {
        RegistryLock lock;
        s.connectingUDT.insert(u);
    }
    // Runs once connect has returned or setup has failed, so connectingUDT lists the socket only
    // during that phase.
    auto leaveConnecting = [&] {
        RegistryLock lock;
        s.connectingUDT.erase(u);
    };
    const int buffer = kUdpBufferBytes;
    const bool rendezvous = true;
    const linger noLinger{0, 0};  // closing a tunnel must not wait for unsent data
    sockaddr_in local{};
    local.sin_family = AF_INET;
    // This is the port the hole punch datagrams left from, so a NAT mapping they opened can serve
    // this link.
    local.sin_port = htons(static_cast<uint16_t>(block.holePunchPort));
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(block.peerPort));
    // UDT takes the UDP buffer sizes only before bind, so the options come first; the chain stops
    // at the first failure.
    bool ok = UDT::setsockopt(u, 0, UDP_SNDBUF, &buffer, sizeof buffer) != UDT::ERROR &&
              UDT::setsockopt(u, 0, UDP_RCVBUF, &buffer, sizeof buffer) != UDT::ERROR &&
              UDT::setsockopt(u, 0, UDT_LINGER, &noLinger, sizeof noLinger) != UDT::ERROR &&
              UDT::bind(u, reinterpret_cast<sockaddr*>(&local), sizeof local) != UDT::ERROR;
    // A literal IPv4 address is used directly; other text goes through a lookup limited to IPv4,
    // to match the AF_INET socket.
    if (ok && inet_pton(AF_INET, block.peerAddress.c_str(), &peer.sin_addr) != 1) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        addrinfo* list = nullptr;
        ok = getaddrinfo(block.peerAddress.c_str(), nullptr, &hints, &list) == 0 && list;
        if (ok) peer.sin_addr = reinterpret_cast<sockaddr_in*>(list->ai_addr)->sin_addr;
        if (list) freeaddrinfo(list);
    }
    // In rendezvous mode both ends call connect towards each other and neither listens; it must be
    // set before connect.
    ok = ok && UDT::setsockopt(u, 0, UDT_RENDEZVOUS, &rendezvous, sizeof rendezvous) != UDT::ERROR && !quitting();
    if (ok && UDT::connect(u, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == UDT::ERROR) {
        UDT::getlasterror().clear();
        ok = false;
    }
    leaveConnecting();
    if (!ok || !sleepMs(100) || !NATT_UDTChallenge(s, u)) {
        UDT::getlasterror().clear();
        return failed();
    }

    bool lost = false;
    {
        // decided is tested and the socket stored under one lock, so a decision made under that
        // lock cannot fall between the two steps.
        RegistryLock lock;
        if (s.decided)
            lost = true;
        else
            s.udtSocket = u;
    }
    if (lost) UDT::close(u);  // the connect has chosen already
    SetEvent(block.connected.get());
    SetEvent(block.released.get());
    // Watch the link until it breaks or the tunnels are told to stop.
    while (!quitting() && waitAny({g().stopEvent}, 1000) == WAIT_TIMEOUT && UDT::getsockstate(u) == CONNECTED) {
    }
    UDT::close(u);
    UDT::getlasterror().clear();
}

}  // namespace

// Returns 1 when all bytes were handed over, otherwise 0. UDT::send may take only a part, so the
// loop goes on from sent; after a failure, part of the data may already be on its way.
int NATT_UDTSendAll(int udtSocket, const void* data, int length) {
    if (!data || length <= 0 || udtSocket == -1) return 0;
    const auto* p = static_cast<const char*>(data);
    int sent = 0;
    while (sent < length) {
        const int n = UDT::send(udtSocket, p + sent, length - sent, 0);
        if (n == UDT::ERROR || n <= 0) {
            UDT::getlasterror().clear();
            return 0;
        }
        sent += n;
    }
    return 1;
}

// Runs the attempt and ends by setting exactly one of udtSucceeded and udtFailed; every break
// leaves up false and reaches that last line.
void natt::ThreadProc_ConnectToTargetViaUDT(SessionPtr session) {
    NATT_ConnectInfo& s = *session;
    EventRef udpStop = makeEvent(true), udpDone = makeEvent(true);
    bool up = false;
    do {
        const std::string url = s.cloud.rendezvousServerURL;
        // Request 25 must come first: its answer fills holePunchSessionId, which the datagram and
        // request 26 both carry.
        if (NATT_CloudRequest(s, 25, url, 15000) != kCloudOk) break;
        if (!startThread("ThreadProc_SendUDPToZServer",
                         [session, udpStop, udpDone] { ThreadProc_SendUDPToZServer(session, udpStop, udpDone); }))
            break;
        // The peer's address is requested after the sender has been started. The sender is stopped
        // whatever the answer, and its end is awaited before peerInfo is judged.
        const int peerInfo = NATT_CloudRequest(s, 26, url, 3000);
        SetEvent(udpStop.get());
        if (!waitOne(udpDone.get(), kUdpDoneWaitMs) || peerInfo != kCloudOk) break;

        RendezvousBlock block{makeEvent(false), makeEvent(false), makeEvent(false), s.cloud.peerAddress,
                              s.cloud.peerPort, s.holePunchPort,  session};
        EventRef released = block.released, connected = block.connected, failed = block.failed;
        if (!startThread("Threadproc_HandleUDTRendezvousConn", [block] { Threadproc_HandleUDTRendezvousConn(block); }))
            break;
        // connected is first in the list, so WAIT_OBJECT_0 means success; failed or a timeout
        // gives false.
        const bool linked = waitAny({connected.get(), failed.get()}, kRendezvousWaitMs) == WAIT_OBJECT_0;
        if (!waitOne(released.get(), kReleasedWaitMs)) break;
        up = linked;
    } while (false);
    SetEvent(up ? s.udtSucceeded : s.udtFailed);
}
