// Shared pieces of the tunnel library's tests: the callbacks recorder, a fixture that
// initialises the library against a running simulator, loopback socket helpers and a driver
// that moves a manual clock forward while real network work happens.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "NATT-Lib/NATT.h"
#include "compat/Clock.h"
#include "tools/natsim/NatSim.h"

namespace natt_test {

struct StatusReport {
    std::string account, deviceId;
    uint64_t remainingTime, remainingData, third;
    int status;
};

// Collects what the library reports through its callbacks.
class Recorder {
public:
    static Recorder& instance();
    NATT_Callbacks callbacks();
    void clear();
    std::vector<std::string> lineDrops() const;
    std::vector<StatusReport> statuses() const;
    // Waits (real time) until `n` line drops have been reported.
    bool waitLineDrops(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(15));
    bool waitStatuses(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    static int onStatus(void* user, const char* account, const char* deviceId, uint64_t time, uint64_t data,
                        uint64_t third, int status);
    static int onLineDrop(void* user, const char* deviceId);
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> lineDrops_;
    std::vector<StatusReport> statuses_;
};

// Initialises the library for one test against a simulator of its own (trust anchor: the test
// CA; resolver mode 1) and tears both down after.
class TunnelTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Puts a manual clock in force until the library is down again.
    compat::ManualClock& useManualClock();

    struct Result {
        int ok = 0;
        int fd = -1;
        int kind = 0;
        int status = -1;
        std::string server;
    };
    // NATT_Connect with the simulator as the rendezvous server (direct route) unless `cloud`,
    // in which case the simulator is asked as the cloud.
    Result connect(const std::string& id, int method, bool cloud = false, int port = -1);

    std::unique_ptr<natsim::NatSim> sim;
    std::unique_ptr<compat::ManualClock> manualClock;
    std::unique_ptr<compat::ScopedClock> scopedClock;
};

// Sends a whole text and reads until the peer closes or `expected` bytes came (real time limit).
std::string converse(int fd, const std::string& request, size_t expected = 0, int timeoutMs = 10000);
// A TCP connection to 127.0.0.1:port, or -1.
int connectLoopback(int port);
bool portListening(int port);

// Moves a manual clock forward by `step` every `every` of real time while it lives.
class ClockDriver {
public:
    ClockDriver(compat::ManualClock& clock, std::chrono::milliseconds step, std::chrono::milliseconds every);
    ~ClockDriver();
    void stop();
    void setStep(std::chrono::milliseconds step) { stepMs_ = step.count(); }

private:
    compat::ManualClock& clock_;
    std::atomic<bool> running_{true};
    std::atomic<int64_t> stepMs_;
    std::thread thread_;
};

std::chrono::milliseconds programMs(compat::Nanos d);

// A child process with pipes on its standard input and output.
class Process {
public:
    explicit Process(const std::vector<std::string>& argv);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    bool started() const { return pid_ > 0; }
    // The next line of its output, or "" after `timeout` (real time) or at its end.
    std::string readLine(std::chrono::milliseconds timeout);
    // Everything it writes until it ends (at most `timeout`).
    std::string readAll(std::chrono::milliseconds timeout);
    void closeInput();
    // Its exit status, or -1 when it had to be killed after `timeout`.
    int wait(std::chrono::milliseconds timeout);

private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    std::string pending_;
};

// Runs a command to its end; its exit status (-1 when it could not run).
int run(const std::vector<std::string>& argv);

}  // namespace natt_test
