/*
 * Runs the tunnel library against a simulator and gives the tests their tools. SetUp starts the
 * simulator, points the library's trust anchor, cloud host and ports at it and only then
 * initialises the library; TearDown takes things down in the opposite direction. What the library
 * reports through its callbacks is collected in one Recorder, guarded by a mutex, on which tests
 * wait with a timeout. The rest are helpers for sockets, for driving a manual clock from a thread,
 * and for child processes talked to through pipes.
 */
#include "tests/NATT-Lib/natt_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

// POSIX leaves this declaration to the program; Process hands it on so that children inherit the
// environment.
extern char** environ;

namespace natt_test {

// One object for the whole process, so the address given to the library as `user` stays valid from
// test to test. Its contents would carry over as well, which is why SetUp clears it.
Recorder& Recorder::instance() {
    static Recorder r;
    return r;
}

NATT_Callbacks Recorder::callbacks() { return NATT_Callbacks{this, &Recorder::onStatus, &Recorder::onLineDrop}; }

void Recorder::clear() {
    std::lock_guard lock(lock_);
    lineDrops_.clear();
    statuses_.clear();
}

std::vector<std::string> Recorder::lineDrops() const {
    std::lock_guard lock(lock_);
    return lineDrops_;
}

std::vector<StatusReport> Recorder::statuses() const {
    std::lock_guard lock(lock_);
    return statuses_;
}

// Counts from the last clear(), not from the call: with two drops already recorded, waiting for 2
// returns true at once. False means the timeout passed first.
bool Recorder::waitLineDrops(size_t n, std::chrono::milliseconds timeout) {
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, timeout, [&] { return lineDrops_.size() >= n; });
}

bool Recorder::waitStatuses(size_t n, std::chrono::milliseconds timeout) {
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, timeout, [&] { return statuses_.size() >= n; });
}

// Turns the C callback back into a call on the Recorder passed as `user`. A null account or device
// id is recorded as an empty text.
int Recorder::onStatus(void* user, const char* account, const char* deviceId, uint64_t time, uint64_t data,
                       uint64_t third, int status) {
    auto* self = static_cast<Recorder*>(user);
    std::lock_guard lock(self->lock_);
    self->statuses_.push_back({account ? account : "", deviceId ? deviceId : "", time, data, third, status});
    self->changed_.notify_all();
    return 0;
}

int Recorder::onLineDrop(void* user, const char* deviceId) {
    auto* self = static_cast<Recorder*>(user);
    std::lock_guard lock(self->lock_);
    self->lineDrops_.emplace_back(deviceId ? deviceId : "");
    self->changed_.notify_all();
    return 0;
}

void TunnelTest::SetUp() {
    sim = std::make_unique<natsim::NatSim>();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so tests can rely on a running
    // simulator.
    ASSERT_TRUE(sim->ready()) << "the simulator did not start";
    const std::string anchor = natsim::readFile(natsim::testPki() + "/ca.pem");
    ASSERT_EQ(NATT_SetTrustAnchor(anchor.c_str()), 1);
    const std::string cloud = sim->address();
    const char* hosts[] = {cloud.c_str()};
    NATT_SetCloudHosts(hosts, 1);
    NATT_SetServicePorts(443, sim->udpPort);
    NATT_SetChallengeRule(nullptr);
    // Emptied before the library starts, so that reports of this test are kept and those of the
    // one before are gone.
    Recorder::instance().clear();
    const NATT_Callbacks cb = Recorder::instance().callbacks();
    ASSERT_EQ(NATT_InitLib(0, &cb), 1);
    NATT_SetResolverMode(1);
}

void TunnelTest::TearDown() {
    // The event log goes with the simulator, so it is printed before the reset below, and only for
    // a failed test.
    if (HasFailure() && sim) {
        for (const auto& e : sim->events()) std::fprintf(stderr, "  sim: %s\n", e.line.c_str());
    }
    // The library stops first, while the clock and the simulator it works with still exist. The
    // scoped clock goes before the manual clock it was built on.
    NATT_DeInitLib();
    scopedClock.reset();
    manualClock.reset();
    sim.reset();
}

// The returned clock belongs to the fixture and lasts until TearDown.
compat::ManualClock& TunnelTest::useManualClock() {
    manualClock = std::make_unique<compat::ManualClock>();
    scopedClock = std::make_unique<compat::ScopedClock>(*manualClock);
    return *manualClock;
}

// With `cloud` the server text stays empty and the library has to find the device through the
// cloud host; otherwise the simulator is named directly. A negative port means the simulator's
// HTTP port. On success the caller owns r.fd and must close it; the status is fetched only after a
// failure.
TunnelTest::Result TunnelTest::connect(const std::string& id, int method, bool cloud, int port) {
    Result r;
    char server[256] = "";
    if (!cloud) std::snprintf(server, sizeof server, "%s", sim->address().c_str());
    r.ok = NATT_Connect(&r.fd, id.c_str(), static_cast<unsigned>(port < 0 ? sim->httpPort : port), &r.kind, 0, "user",
                        "secret", "token", 0, nullptr, nullptr, server, static_cast<unsigned>(method));
    r.server = server;
    if (!r.ok) r.status = NATT_GetStatus(id.c_str());
    return r;
}

// Sends everything, then reads until `expected` bytes are there, the peer closes or the time is
// up, and returns what has come so far. An `expected` of 0 means read to the end. The result can
// be longer than `expected`, as a read takes whatever is waiting; the timeout covers the reading
// only.
std::string converse(int fd, const std::string& request, size_t expected, int timeoutMs) {
    size_t sent = 0;
    while (sent < request.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE would end the
        // whole test program.
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return {};
        sent += static_cast<size_t>(n);
    }
    std::string reply;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[65536];
    while (expected == 0 || reply.size() < expected) {
        // Recomputed in each round, so a peer that sends in small pieces can't stretch the total
        // time.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        reply.append(buffer, static_cast<size_t>(n));
    }
    return reply;
}

int connectLoopback(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Tests by really connecting, so a listening server sees a short connection without data.
bool portListening(int port) {
    const int fd = connectLoopback(port);
    if (fd < 0) return false;
    close(fd);
    return true;
}

// The thread starts inside the initialiser list and uses clock_, stepMs_ and running_ at once, so
// thread_ must be declared after them. With a step of 100 ms every 1 ms, program time runs up to
// 100 times as fast as real time.
ClockDriver::ClockDriver(compat::ManualClock& clock, std::chrono::milliseconds step, std::chrono::milliseconds every)
    : clock_(clock), stepMs_(step.count()), thread_([this, every] {
          while (running_) {
              std::this_thread::sleep_for(every);
              // The step is loaded anew each time, so a change takes effect at the next tick.
              clock_.advance(std::chrono::milliseconds(stepMs_.load()));
          }
      }) {}

ClockDriver::~ClockDriver() { stop(); }

// Can be called again, as the destructor does after an explicit stop: a joined thread is no longer
// joinable. It may take one sleep interval to return, and must come before the clock is destroyed.
void ClockDriver::stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
}

std::chrono::milliseconds programMs(compat::Nanos d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d);
}

Process::Process(const std::vector<std::string>& argv) {
    int in[2], out[2];
    // Close-on-exec keeps the pipe ends out of the child except for the copies dup2 makes as 0 and
    // 1. A child holding the write end of its own input would never see it end.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> args;
    // The argument array needs writable char pointers; they point into this copy, which must stay
    // unchanged until the spawn.
    std::vector<std::string> copy = argv;
    for (auto& a : copy) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up the child's ends. If it kept the write end of the output, reading would
    // never reach the end after the child exits.
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
}

// Closing the input first lets a child that reads to the end finish by itself; after 10 seconds
// wait() kills it.
Process::~Process() {
    closeInput();
    wait(std::chrono::seconds(10));
    if (out_ >= 0) close(out_);
}

// Returns one line without its newline and keeps the rest for the next call: "ab\ncd" gives "ab"
// and leaves "cd" in pending_. An empty result can be an empty line, a timeout or the end of the
// output; an unfinished line stays in pending_.
std::string Process::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const size_t eol = pending_.find('\n');
        if (eol != std::string::npos) {
            std::string line = pending_.substr(0, eol);
            pending_.erase(0, eol + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{out_, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
        char buffer[1024];
        const ssize_t n = read(out_, buffer, sizeof buffer);
        if (n <= 0) return {};
        pending_.append(buffer, static_cast<size_t>(n));
    }
}

std::string Process::readAll(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Starts with what readLine read beyond its last line, so mixing the two loses nothing.
    std::string all = pending_;
    pending_.clear();
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{out_, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return all;
        char buffer[4096];
        const ssize_t n = read(out_, buffer, sizeof buffer);
        if (n <= 0) return all;
        all.append(buffer, static_cast<size_t>(n));
    }
}

void Process::closeInput() {
    if (in_ >= 0) close(in_);
    in_ = -1;
}

// Gives the exit code, or -1 when the child was never started, was already waited for, died from a
// signal or had to be killed at the timeout.
int Process::wait(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // Once reaped, the pid may belong to another process; clearing it keeps the
            // destructor's wait() from touching that one.
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    // Waits without a limit, since SIGKILL can't be ignored, and so leaves no zombie.
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return -1;
}

int run(const std::vector<std::string>& argv) {
    Process p(argv);
    if (!p.started()) return -1;
    p.closeInput();
    // The output is drained before waiting, though it isn't used: a child that fills the pipe
    // would block and never exit.
    p.readAll(std::chrono::seconds(20));
    return p.wait(std::chrono::seconds(20));
}

}  // namespace natt_test
