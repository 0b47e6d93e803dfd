/*
 * Runs child programs, either in the background with piped input and output or to completion. For
 * a background peer, start hands the output pipe to a reader thread, which splits it into lines_
 * and signals changed_; the wait calls sleep on that until a line matches, the output ends or time
 * runs out. mutex_ guards lines_ and ended_ only, so start and stop belong to one controlling
 * thread.
 */
#include "peer_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace peers {
namespace {

// The pointers lead into argv's own strings, so argv must outlive the result; exec needs the
// closing null.
std::vector<char*> cArgs(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

// Waits for the child without blocking longer than `timeout`; true when it was reaped.
bool reap(pid_t pid, std::chrono::milliseconds timeout) {
    auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        // ECHILD means no such child is left to wait for, which counts as reaped.
        if (r == pid || (r < 0 && errno == ECHILD)) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

PeerProcess::~PeerProcess() { stop(); }

bool PeerProcess::start(const std::vector<std::string>& argv, const std::string& stderrPath) {
    // A peer that exited by itself still holds pid_ until stop, which also joins reader_;
    // assigning a new thread over a joinable one would terminate the program.
    if (argv.empty() || pid_ > 0) return false;
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) < 0) return false;
    if (pipe2(out, O_CLOEXEC) < 0) {
        close(in[0]);
        close(in[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicates on 0 and 1 lose close-on-exec, so the child keeps them while the original
    // pipe descriptors vanish at exec.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (!stderrPath.empty())
        posix_spawn_file_actions_addopen(&actions, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    auto args = cArgs(argv);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copy of out[1] gone, read can report the end of output once the child's
    // side closes.
    close(in[0]);
    close(out[1]);
    if (rc != 0) {
        close(in[1]);
        close(out[0]);
        return false;
    }
    pid_ = pid;
    stdinFd_ = in[1];
    {
        std::lock_guard lock(mutex_);
        lines_.clear();
        ended_ = false;
    }
    reader_ = std::thread([this, fd = out[0]] { readOutput(fd); });
    return true;
}

void PeerProcess::readOutput(int fd) {
    std::string pending;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(buffer, static_cast<size_t>(n));
        size_t nl;
        // A read may end mid-line: "PO", then "RT 80", a newline and "ab" store "PORT 80" and keep
        // "ab" pending.
        while ((nl = pending.find('\n')) != std::string::npos) {
            std::lock_guard lock(mutex_);
            lines_.push_back(pending.substr(0, nl));
            pending.erase(0, nl + 1);
            changed_.notify_all();
        }
    }
    close(fd);
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
}

int PeerProcess::waitForLine(std::string_view prefix, std::chrono::milliseconds timeout, size_t from) {
    std::unique_lock lock(mutex_);
    auto until = std::chrono::steady_clock::now() + timeout;
    size_t next = from;
    for (;;) {
        // Scanning before testing ended_ still finds lines that a finished peer left behind.
        for (; next < lines_.size(); ++next)
            if (std::string_view(lines_[next]).substr(0, prefix.size()) == prefix) return static_cast<int>(next);
        if (ended_) return -1;
        // The deadline is fixed, so lines that don't match never extend it; lines that arrived by
        // the time-out get one more scan.
        if (changed_.wait_until(lock, until) == std::cv_status::timeout && next >= lines_.size()) return -1;
    }
}

int PeerProcess::waitForPort(std::chrono::milliseconds timeout) {
    int at = waitForLine("PORT ", timeout);
    if (at < 0) return -1;
    std::lock_guard lock(mutex_);
    return std::atoi(lines_[static_cast<size_t>(at)].c_str() + 5);
}

std::vector<std::string> PeerProcess::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

void PeerProcess::stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        if (!reap(pid_, std::chrono::seconds(2))) {
            kill(pid_, SIGKILL);
            reap(pid_, std::chrono::seconds(5));
        }
        pid_ = -1;
    }
    if (stdinFd_ >= 0) {
        close(stdinFd_);
        stdinFd_ = -1;
    }
    // The reader stops at the end of output, so the join has to follow the kill.
    if (reader_.joinable()) reader_.join();
}

int runCommand(const std::vector<std::string>& argv, bool quiet) {
    if (argv.empty()) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    auto args = cArgs(argv);
    pid_t pid = -1;
    // Unlike start, this looks argv[0] up in PATH, so a bare name such as ip works.
    int rc = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace peers
