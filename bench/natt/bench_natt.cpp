// The tunnel on loopback against the simulator, in one run: throughput through the relay path
// and through the UDT path as ratios to a plain TCP copy of the same bytes from the same
// service, each path also against its fair reference (the relay: TLS forwarded by the same
// simulator process, and for information plain TCP forwarded by it; UDT: a plain libudt pair
// with the same socket options, its two ends in two processes as the tunnel's are), and the time
// from opening a local connection on an existing tunnel to its first byte of answer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "NATT-Lib/NATT.h"
#include "NATT-Lib/NATTInternal.h"
#include "UdtPeerPath.h"
#include "bench/natt/udt_pair.h"
#include "tools/natsim/NatSim.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kCopyBytes = 32u << 20;
constexpr int kRelayTurns = 5;  // turns of a relay and a forwarded-TCP copy per iteration

int onStatus(void*, const char*, const char*, uint64_t, uint64_t, uint64_t, int) { return 0; }
int onLineDrop(void*, const char*) { return 0; }

int connectPort(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The simulator, the library and one tunnel per path, made once for the whole run.
struct Setup {
    std::unique_ptr<natsim::NatSim> sim;
    int relayPort = -1, udtPort = -1;

    Setup() {
        std::signal(SIGPIPE, SIG_IGN);
        natsim::NatSim::Options o;
        o.quiet = true;
        sim = std::make_unique<natsim::NatSim>(o);
        if (!sim->ready()) return;
        NATT_SetTrustAnchor(natsim::readFile(natsim::testPki() + "/ca.pem").c_str());
        NATT_SetServicePorts(0, sim->udpPort);
        const NATT_Callbacks cb{nullptr, onStatus, onLineDrop};
        NATT_InitLib(0, &cb);
        NATT_SetResolverMode(1);
        relayPort = open("bench-relay", NATT_METHOD_RELAY);
        udtPort = open("bench-udt", NATT_METHOD_P2P);
    }
    ~Setup() {
        NATT_DeInitLib();
        sim.reset();
    }
    int open(const char* id, int method) {
        char server[256];
        std::snprintf(server, sizeof server, "%s", sim->address().c_str());
        int fd = -1, kind = 0;
        if (!NATT_Connect(&fd, id, static_cast<unsigned>(sim->httpPort), &kind, 0, nullptr, nullptr, nullptr, 0,
                          nullptr, nullptr, server, static_cast<unsigned>(method)))
            return -1;
        close(fd);
        return NATT_GetLocalPort(id);
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

std::string bytesRequest(size_t bytes) { return "GET /bytes/" + std::to_string(bytes) + " HTTP/1.0\r\n\r\n"; }

// Asks the device's service on `port` for `bytes` bytes and reads the answer to its end.
// Seconds taken, or a negative value when the copy failed.
double copy(int port, size_t bytes) {
    const auto start = Clock::now();
    const int fd = connectPort(port);
    if (fd < 0) return -1;
    const std::string request = bytesRequest(bytes);
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        close(fd);
        return -1;
    }
    static char buffer[1 << 16];
    size_t total = 0;
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        total += static_cast<size_t>(n);
    }
    close(fd);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return total >= bytes ? seconds : -1;
}

// A TLS client set up as the tunnel's: default versions and ciphers (the relay end's context
// serves both), the certificate checked against the test anchor, read-ahead with the tunnel's
// buffer.
SSL_CTX* tunnelLikeTlsContext() {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) return nullptr;
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_read_ahead(ctx, 1);
    SSL_CTX_set_default_read_buffer_len(ctx, kTLSReadAheadBytes);
    if (SSL_CTX_load_verify_locations(ctx, (natsim::testPki() + "/ca.pem").c_str(), nullptr) != 1) {
        SSL_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

// `copy` over TLS: the answer is decrypted as the tunnel's dispatcher decrypts it (64 KiB reads,
// the records OpenSSL holds taken in the same read). `cipher` gets the suite and version.
double tlsCopy(SSL_CTX* ctx, int port, size_t bytes, std::string& cipher) {
    const auto start = Clock::now();
    const int fd = connectPort(port);
    if (fd < 0) return -1;
    SSL* ssl = SSL_new(ctx);
    const std::string request = bytesRequest(bytes);
    size_t total = 0;
    if (ssl && SSL_set_fd(ssl, fd) == 1 && SSL_connect(ssl) == 1 &&
        SSL_write(ssl, request.data(), static_cast<int>(request.size())) == static_cast<int>(request.size())) {
        cipher = std::string(SSL_get_cipher_name(ssl)) + " " + SSL_get_version(ssl);
        static char buffer[1 << 16];
        constexpr int kMax = sizeof buffer;
        for (;;) {
            int n = SSL_read(ssl, buffer, kMax);
            while (n > 0 && n < kMax && SSL_has_pending(ssl)) {
                const int more = SSL_read(ssl, buffer + n, kMax - n);
                if (more <= 0) break;
                n += more;
            }
            if (n <= 0) break;  // the forwarder ends with the TCP close, as the relay end does
            total += static_cast<size_t>(n);
        }
    }
    SSL_free(ssl);
    close(fd);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return total >= bytes ? seconds : -1;
}

// The UDT path's fair reference: `bytes` from one plain libudt socket to another on loopback,
// with the tunnel's socket options, the sender in a process of its own (udt_peer) as the
// tunnel's device end is. Seconds from the meeting to the last byte, or a negative value when
// the copy failed.
double plainUdtCopy(size_t bytes) {
    // Two free UDP ports of loopback.
    auto freePort = [] {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a = udtpair::loopback(0);
        socklen_t length = sizeof a;
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
        close(fd);
        return static_cast<int>(ntohs(a.sin_port));
    };
    const int portA = freePort(), portB = freePort();
    UDTSOCKET b = udtpair::make(portB);
    if (b == UDT::INVALID_SOCK) return -1;
    std::vector<std::string> args = {UDT_PEER, std::to_string(portA), std::to_string(portB), std::to_string(bytes)};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        UDT::close(b);
        return -1;
    }
    double seconds = -1;
    if (udtpair::connect(b, portA)) {
        const auto start = Clock::now();
        static char buffer[1 << 16];
        size_t got = 0;
        while (got < bytes) {
            const int n = UDT::recv(b, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        if (got >= bytes) seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const char receipt = 1;
        UDT::send(b, &receipt, 1, 0);
    } else {
        kill(pid, SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    UDT::close(b);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

// Adds a copy's seconds to `total`; false, with the benchmark skipped, when the copy failed.
bool addCopy(benchmark::State& state, double seconds, double& total) {
    if (seconds < 0) {
        state.SkipWithError("a copy failed");
        return false;
    }
    total += seconds;
    return true;
}

void BM_TunnelThroughputRatios(benchmark::State& state) {
    Setup& s = setup();
    if (s.udtPort < 0) {
        state.SkipWithError("the tunnel did not come up");
        return;
    }
    double tcp = 0, udt = 0, plainUdt = 0;
    for (auto _ : state) {
        if (!addCopy(state, copy(s.sim->httpPort, kCopyBytes), tcp) ||
            !addCopy(state, copy(s.udtPort, kCopyBytes), udt) || !addCopy(state, plainUdtCopy(kCopyBytes), plainUdt))
            return;
    }
    const double mb = static_cast<double>(kCopyBytes) * static_cast<double>(state.iterations()) / 1e6;
    state.counters["tcp_MBps"] = mb / tcp;
    state.counters["udt_MBps"] = mb / udt;
    state.counters["udt_ratio"] = tcp / udt;
    // Against the fair reference: a plain libudt pair with the tunnel's socket options.
    state.counters["plain_udt_MBps"] = mb / plainUdt;
    state.counters["udt_vs_plain_udt"] = plainUdt / udt;
}
BENCHMARK(BM_TunnelThroughputRatios)->Iterations(3)->Unit(benchmark::kMillisecond);

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The relay against its fair reference: the service's bytes through the simulator's forwarder
// behind the relay end's TLS (same process, threads, 64 KiB reads and writes, encryption there
// and decryption here), so only the tunnel's framing, its dispatcher and the local socket
// separate the two. Plain TCP through the forwarder is shown beside it for information: it
// leaves out the TLS work. Each copy takes well under a second, so the three take turns side by
// side and a ratio is the median of the turns' ratios: a swing of the machine's load falls on
// every copy of a turn.
void BM_RelayAgainstForwardedTcp(benchmark::State& state) {
    Setup& s = setup();
    const std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(tunnelLikeTlsContext(), SSL_CTX_free);
    if (s.relayPort < 0 || !ctx) {
        state.SkipWithError(ctx ? "the tunnel did not come up" : "no TLS context");
        return;
    }
    double tcp = 0, relay = 0, forwarded = 0, tlsForwarded = 0;
    std::vector<double> ratios, tlsRatios;
    std::string cipher;
    for (auto _ : state) {
        if (!addCopy(state, copy(s.sim->httpPort, kCopyBytes), tcp)) return;
        for (int turn = 0; turn < kRelayTurns; ++turn) {
            double b = 0, e = 0, t = 0;
            if (!addCopy(state, copy(s.relayPort, kCopyBytes), b) ||
                !addCopy(state, copy(s.sim->forwardPort, kCopyBytes), e) ||
                !addCopy(state, tlsCopy(ctx.get(), s.sim->tlsForwardPort, kCopyBytes, cipher), t))
                return;
            relay += b;
            forwarded += e;
            tlsForwarded += t;
            ratios.push_back(e / b);
            tlsRatios.push_back(t / b);
        }
    }
    const double mb = static_cast<double>(kCopyBytes) * static_cast<double>(state.iterations()) / 1e6;
    const double relayMb = mb * kRelayTurns;
    state.SetLabel(cipher);
    state.counters["tcp_MBps"] = mb / tcp;
    state.counters["relay_MBps"] = relayMb / relay;
    state.counters["relay_ratio"] = (relayMb / relay) / (mb / tcp);  // fraction of the plain TCP copy's rate
    state.counters["forwarded_tcp_MBps"] = relayMb / forwarded;
    state.counters["relay_vs_forwarded_tcp"] = median(ratios);
    state.counters["forwarded_tls_MBps"] = relayMb / tlsForwarded;
    state.counters["relay_vs_forwarded_tls"] = median(tlsRatios);
}
BENCHMARK(BM_RelayAgainstForwardedTcp)->Iterations(3)->Unit(benchmark::kMillisecond);

// Time from connect() on the local port to the first byte of the device's answer. Arg 1 is the
// path (0 plain TCP to the service, 1 relay, 2 UDT); arg 2 spaces the opens 150 ms apart (1) or
// makes them back to back (0), where the listener's 100-ms pause after each accept shows.
void BM_OpenToFirstByte(benchmark::State& state) {
    Setup& s = setup();
    const int which = static_cast<int>(state.range(0));
    const bool spaced = state.range(1) != 0;
    const int port = which == 0 ? s.sim->httpPort : which == 1 ? s.relayPort : s.udtPort;
    state.SetLabel(std::string(which == 0   ? "plain tcp"
                               : which == 1 ? "relay"
                                            : "udt") +
                   (spaced ? ", spaced" : ", back to back"));
    if (port < 0) {
        state.SkipWithError("the tunnel did not come up");
        return;
    }
    const std::string request = "GET /first HTTP/1.0\r\n\r\n";
    for (auto _ : state) {
        const auto start = Clock::now();
        const int fd = connectPort(port);
        char c;
        if (fd < 0 || send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0 || read(fd, &c, 1) != 1) {
            if (fd >= 0) close(fd);
            state.SkipWithError("no answer");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        while (read(fd, &c, 1) > 0) {
        }
        close(fd);
        if (spaced) std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
}
BENCHMARK(BM_OpenToFirstByte)
    ->ArgsProduct({{0, 1, 2}, {1, 0}})
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

}  // namespace
