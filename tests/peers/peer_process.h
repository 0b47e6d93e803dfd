// A peer program run by a test (a Python server, a simulator): started with pipes on its
// standard input and output, its output read line by line, and stopped for sure. Waits are
// bounded in real time: the peer runs on the real clock even while a test holds a manual one.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace peers {

class PeerProcess {
public:
    PeerProcess() = default;
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // Starts argv[0] (a path) with the rest as arguments; its standard error goes to
    // `stderrPath` (empty: inherited). False when it could not be started.
    bool start(const std::vector<std::string>& argv, const std::string& stderrPath = {});
    // Waits for the line "PORT <n>"; answers n, or -1 after the time-out or the peer's end.
    int waitForPort(std::chrono::milliseconds timeout = std::chrono::seconds(15));
    // Waits until a line at index `from` or later begins with `prefix`; answers its index or -1.
    int waitForLine(std::string_view prefix, std::chrono::milliseconds timeout, size_t from = 0);
    std::vector<std::string> lines() const;
    // SIGTERM, then SIGKILL when it has not ended within two seconds; reaps it. Safe twice.
    void stop();
    bool running() const { return pid_ > 0; }

private:
    void readOutput(int fd);

    pid_t pid_ = -1;
    int stdinFd_ = -1;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    bool ended_ = false;
};

// Runs a command to its end (standard output and error to /dev/null unless `quiet` is false);
// answers its exit status, or -1 when it could not run.
int runCommand(const std::vector<std::string>& argv, bool quiet = true);

}  // namespace peers
