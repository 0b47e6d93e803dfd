// Simulated device end of the peer-to-peer path, driven by natsim.py: on "punch" it binds a UDT
// rendezvous socket, reports the port, connects to the client's hole-punch address, answers the
// peer check and then serves tunnel records, opening one connection to the device's service per
// sub-connection. Written from the wire formats; of the client library it links only the
// peer-check rule, which client and device firmware share by definition.
//
// Standard input, one command a line:
//   punch <token> <client-ip> <client-port> <uuid> <label> <delay-ms> <wrong 0|1> <service-host>
//         (a delay of -1 waits for "release <label>")
//   release <label>
//   inject <label> overlong
// Standard output: "bound <token> <port>" and event lines "ev=<name> key=value ...".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <udt/udt.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "NATT-Lib/NATT.h"

// ThreadSanitizer's suppressions for UDT come with the tunnel library it links (NATTLib.cpp).

namespace {

// The main thread and the detached link and pump threads all print. Holding one lock over the
// text, its newline and the flush keeps each output line whole.
std::mutex outLock;

// Takes the format without a newline. The flush matters when standard output is a pipe: the line
// would otherwise sit in the buffer while the reader waits for it.
void emit(const char* fmt, ...) {
    std::lock_guard lock(outLock);
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stdout, fmt, ap);
    va_end(ap);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The top byte is widened to unsigned before its shift, so negative codes come back intact: the
// bytes 61 79 FE FF give 0xFFFE7961, which is -99999.
int32_t le32(const uint8_t* p) {
    return static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
}

void put32(uint8_t* p, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

// One connected peer. Its serve loop, its pump threads and injectOverlong share it through
// shared_ptr, so a detached thread can still use it after it has left the links list. No record is
// sent while connsLock is held, so a blocked UDT send does not stop lookups in conns.
struct Link {
    UDTSOCKET u;
    std::string label;
    std::mutex sendLock;
    std::mutex connsLock;
    // An entry only lends the socket: the pump thread closes it, and the serve loop merely shuts
    // it down and drops the entry.
    std::map<int32_t, int> conns;  // connection id -> service socket

    // UDT::send may take only part of the data. The lock spans the whole loop because another
    // thread's record landing between two parts would put the peer out of step.
    bool send(const uint8_t* data, int length) {
        std::lock_guard lock(sendLock);
        int sent = 0;
        while (sent < length) {
            const int n = UDT::send(u, reinterpret_cast<const char*>(data) + sent, length - sent, 0);
            if (n == UDT::ERROR || n <= 0) return false;
            sent += n;
        }
        return true;
    }

    // Header and payload go out in a single send call, so records of different threads cannot mix.
    // The caller chooses the first word: the total length including the 8 header bytes for data,
    // or a negative code for control records.
    bool record(int32_t first, int32_t id, const uint8_t* rest = nullptr, int restLength = 0) {
        std::vector<uint8_t> r(8 + static_cast<size_t>(restLength));
        put32(r.data(), first);
        put32(r.data() + 4, id);
        if (restLength) std::memcpy(r.data() + 8, rest, static_cast<size_t>(restLength));
        return send(r.data(), static_cast<int>(r.size()));
    }

    // False means that the link failed or ended before all bytes came. It takes no lock, since
    // only the link's own thread reads, first in rendezvous and then in serve.
    bool recvExact(uint8_t* buffer, int length) {
        int got = 0;
        while (got < length) {
            const int n = UDT::recv(u, reinterpret_cast<char*>(buffer) + got, length - got, 0);
            if (n == UDT::ERROR || n <= 0) return false;
            got += n;
        }
        return true;
    }
};

std::mutex linksLock;
// Holds the links that passed the peer check, from just before the check is reported until serve
// ends; injectOverlong looks them up here.
std::vector<std::shared_ptr<Link>> links;

// Carries one connection from the service to the client on its own thread, and owns fd from here
// on.
void pump(std::shared_ptr<Link> link, int32_t id, int fd) {
    // 4088 bytes plus the 8-byte header make 4096, the longest data record that serve accepts in
    // the other direction.
    uint8_t buffer[4088];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // Zero means the service closed its side or serve shut the socket down to wake this read.
        if (n <= 0) break;
        if (!link->record(static_cast<int32_t>(n) + 8, id, buffer, static_cast<int>(n))) break;
    }
    bool known;
    {
        std::lock_guard lock(link->connsLock);
        auto it = link->conns.find(id);
        // The id alone is not enough: the client may have closed it and opened it again, and the
        // entry then belongs to a newer pump. Comparing the socket works because fd is still open
        // here, so its number cannot have been given out again.
        known = it != link->conns.end() && it->second == fd;
        if (known) link->conns.erase(it);
    }
    // A missing entry means that the client closed the connection or the link is ending, so no
    // close record is sent back.
    if (known) {
        uint8_t idBytes[4];
        put32(idBytes, id);
        link->record(-99999, id, idBytes, 4);
    }
    // Closed only after the entry is gone, so serve never finds a closed socket number in conns.
    close(fd);
}

// The host must be a numeric IPv4 address, as inet_pton resolves no names. Gives a connected
// socket that the caller then owns, or -1 with nothing left open.
int connectService(const std::string& host, int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    const int one = 1;
    if (fd >= 0) setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (fd < 0 || inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1 ||
        connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    return fd;
}

// Reads an 8-byte header, then lets its first word decide how many payload bytes follow. Each
// branch that goes on must consume exactly its payload, or the next header would be read from the
// middle of a record. Closes the UDT socket when it ends.
void serve(std::shared_ptr<Link> link, const std::string& serviceHost) {
    uint8_t h[8];
    uint8_t payload[4096];
    const char* label = link->label.c_str();
    while (link->recvExact(h, 8)) {
        const int32_t first = le32(h), id = le32(h + 4);
        bool known;
        {
            std::lock_guard lock(link->connsLock);
            known = link->conns.count(id) > 0;
        }
        // An open record and a data record of 20 bytes both start with 28: an open is only for a
        // connection id that is not open yet.
        if (first == 28 && !known) {
            // The 28 counts the 8 header bytes and these 20. The service port is at offset 4 and
            // the client's socket number, used only for the event, at offset 8.
            if (!link->recvExact(payload, 20)) break;
            const int port = le32(payload + 4);
            emit("ev=open path=udt dev=%s conn=%d port=%d sock=%d", label, id, port, le32(payload + 8));
            const int fd = connectService(serviceHost, port);
            if (fd < 0) {
                uint8_t idBytes[4];
                put32(idBytes, id);
                // A refused service connection is answered like a closed one, with the id repeated
                // as payload. The link itself goes on.
                link->record(-99999, id, idBytes, 4);
                continue;
            }
            {
                std::lock_guard lock(link->connsLock);
                // Entered before the pump starts, because the pump looks for its own entry when it
                // finishes.
                link->conns[id] = fd;
            }
            uint8_t zero[20] = {};
            // Sent before the pump thread exists, so the client gets the open's answer ahead of
            // the service's first data.
            link->record(-99998, id, zero, 20);
            std::thread(pump, link, id, fd).detach();
        } else if (first == -99999) {
            if (!link->recvExact(payload, 4)) break;
            emit("ev=close path=udt dev=%s conn=%d", label, id);
            std::lock_guard lock(link->connsLock);
            auto it = link->conns.find(id);
            if (it != link->conns.end()) {
                // Wakes the pump blocked in read, which then finds its entry gone and closes the
                // socket without reporting back. Shutting down under the lock ensures the pump has
                // not closed it yet.
                shutdown(it->second, SHUT_RDWR);
                link->conns.erase(it);
            }
        } else if (first == -99997) {
            // A keepalive is the header alone, so nothing more is read. The steady clock makes
            // differences between these times meaningful, not the times themselves.
            const double t = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
            emit("ev=keepalive path=udt dev=%s t=%.3f", label, t);
        } else if (first >= 9 && first <= 4096) {
            // The length includes the header: 9 carries one byte, and 4096 carries 4088, which
            // fits the payload buffer.
            if (!link->recvExact(payload, first - 8)) break;
            emit("ev=data path=udt dev=%s conn=%d len=%d", label, id, first - 8);
            // The payload has been read even if the id is unknown, which keeps the stream in step;
            // fd then stays -1 and the data is dropped.
            int fd = -1;
            {
                std::lock_guard lock(link->connsLock);
                auto it = link->conns.find(id);
                if (it != link->conns.end()) fd = it->second;
            }
            if (fd >= 0) {
                int sent = 0;
                while (sent < first - 8) {
                    const ssize_t n = ::send(fd, payload + sent, static_cast<size_t>(first - 8 - sent), MSG_NOSIGNAL);
                    if (n <= 0) break;
                    sent += static_cast<int>(n);
                }
            }
        } else {
            // With any other first word, such as 4097 or 5, there is no telling where the next
            // record starts, so the link ends.
            emit("ev=protocol_error path=udt dev=%s first=%d", label, first);
            break;
        }
    }
    {
        std::lock_guard lock(link->connsLock);
        // Wakes every remaining pump. Clearing the map under the same lock keeps them from sending
        // close records on a link that is going away.
        for (auto& [id, fd] : link->conns) shutdown(fd, SHUT_RDWR);
        link->conns.clear();
    }
    {
        std::lock_guard lock(linksLock);
        std::erase(links, link);
    }
    emit("ev=link_closed path=udt dev=%s", label);
    UDT::close(link->u);
}

struct Punch {
    std::string token, clientIp, uuid, label, serviceHost;
    int clientPort = 0, delayMs = 0;
    bool wrong = false;
};

std::mutex gateLock;
std::condition_variable gateOpened;
// Labels are never removed, so a release that arrives before its punch still counts, and later
// punches with that label pass at once.
std::set<std::string> released;

// Runs on its own thread because the wait, the connect and the whole life of the link block. Each
// early return closes u; after a passed check serve takes that over.
void rendezvous(Punch p, UDTSOCKET u) {
    if (p.delayMs < 0) {
        std::unique_lock lock(gateLock);
        gateOpened.wait(lock, [&] { return released.count(p.label) > 0; });
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(p.delayMs));
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(p.clientPort));
    inet_pton(AF_INET, p.clientIp.c_str(), &peer.sin_addr);
    if (UDT::connect(u, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == UDT::ERROR) {
        emit("ev=udt_connect_failed dev=%s error=%d", p.label.c_str(), UDT::getlasterror_code());
        UDT::close(u);
        return;
    }
    auto link = std::make_shared<Link>();
    link->u = u;
    link->label = p.label;
    uint8_t bytes[4];
    if (!link->recvExact(bytes, 4)) {
        UDT::close(u);
        return;
    }
    uint32_t answer = NATT_DefaultChallengeAnswer(static_cast<uint32_t>(le32(bytes)), p.uuid.c_str());
    // XOR with a nonzero constant always changes the value, so the answer is certain to differ
    // from the right one.
    if (p.wrong) answer ^= 0x5A5A5A5Au;
    put32(bytes, static_cast<int32_t>(answer));
    // The client may hang up instead of sending a verdict; that too is reported as ok=0.
    if (!link->send(bytes, 4) || !link->recvExact(bytes, 4)) {
        emit("ev=challenge path=udt dev=%s ok=0", p.label.c_str());
        UDT::close(u);
        return;
    }
    const bool ok = le32(bytes) == -99996;
    if (ok) {
        std::lock_guard lock(linksLock);
        // Listed before the event is printed, so an inject sent on seeing ok=1 finds the link.
        links.push_back(link);
    }
    emit("ev=challenge path=udt dev=%s ok=%d", p.label.c_str(), ok ? 1 : 0);
    if (!ok) {
        UDT::close(u);
        return;
    }
    serve(link, p.serviceHost);
}

// Binds and reports on the command thread, before any delay, so the port is known while the
// connect is still held back.
void punch(const Punch& p) {
    UDTSOCKET u = UDT::socket(AF_INET, SOCK_STREAM, 0);
    const bool on = true;
    const int buffer = 64000;
    const linger noLinger{0, 0};
    // UDT takes the UDP buffer sizes only before the bind, which opens the UDP socket.
    UDT::setsockopt(u, 0, UDP_SNDBUF, &buffer, sizeof buffer);
    UDT::setsockopt(u, 0, UDP_RCVBUF, &buffer, sizeof buffer);
    UDT::setsockopt(u, 0, UDT_LINGER, &noLinger, sizeof noLinger);
    // In rendezvous mode both ends connect to each other and neither listens.
    UDT::setsockopt(u, 0, UDT_RENDEZVOUS, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    int port = 0;
    if (UDT::bind(u, reinterpret_cast<sockaddr*>(&local), sizeof local) != UDT::ERROR) {
        int len = sizeof local;
        UDT::getsockname(u, reinterpret_cast<sockaddr*>(&local), &len);
        port = ntohs(local.sin_port);
    }
    // A failed bind is reported too, as port 0, so the driver gets an answer either way.
    emit("bound %s %d", p.token.c_str(), port);
    if (port == 0) {
        UDT::close(u);
        return;
    }
    std::thread(rendezvous, p, u).detach();
}

void injectOverlong(const std::string& label) {
    // Copied so that the sends run without linksLock, which serve needs to take a finished link
    // off the list.
    std::vector<std::shared_ptr<Link>> matching;
    {
        std::lock_guard lock(linksLock);
        for (auto& l : links)
            if (l->label == label) matching.push_back(l);
    }
    int sent = 0;
    for (auto& l : matching) {
        uint8_t zero[8] = {};
        // 4097 is one more than the longest record serve accepts. Only 8 payload bytes follow the
        // header, so the announced length is not sent in full.
        sent += l->record(4097, 1, zero, 8) ? 1 : 0;
    }
    emit("ev=injected path=udt dev=%s what=overlong links=%d sent=%d", label.c_str(), static_cast<int>(matching.size()),
         sent);
}

}  // namespace

int main() {
    std::signal(SIGPIPE, SIG_IGN);
    UDT::startup();
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command == "punch") {
            Punch p;
            int wrong = 0;
            in >> p.token >> p.clientIp >> p.clientPort >> p.uuid >> p.label >> p.delayMs >> wrong >> p.serviceHost;
            p.wrong = wrong != 0;
            // A missing or unreadable field leaves the stream failed, and the command is then
            // ignored without output.
            if (in) punch(p);
        } else if (command == "release") {
            std::string label;
            in >> label;
            std::lock_guard lock(gateLock);
            released.insert(label);
            gateOpened.notify_all();
        } else if (command == "inject") {
            std::string label, what;
            in >> label >> what;
            if (what == "overlong") injectOverlong(label);
        } else if (command == "quit") {
            break;
        }
    }
    // _Exit does not flush the standard streams, so it is done here. It also skips static
    // destructors, which would destroy locks and lists that the detached threads may still use.
    std::fflush(stdout);
    std::_Exit(0);  // detached link threads may still be blocked in UDT
}
