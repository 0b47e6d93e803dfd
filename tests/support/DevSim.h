// Test fixture: runs tools/devsim (the simulated device) on a free loopback port with a
// scenario, waits until it listens, and reads back the requests it captured byte for byte.
// The simulator stops when the object goes (and by itself if the test process dies).
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

class DevSim {
public:
    // `scenario` is the scenario's JSON text; `files` are extra files (name -> content) put
    // beside it, for "body_file" replies. Check ok() before use; error() says what failed.
    // `host` is the address its listeners bind ("0.0.0.0" to hear broadcasts); the simulator
    // runs in the network namespace of the constructing thread.
    explicit DevSim(const std::string& scenario, const std::map<std::string, std::string>& files = {},
                    const std::string& host = "127.0.0.1");
    ~DevSim();
    DevSim(const DevSim&) = delete;
    DevSim& operator=(const DevSim&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    // The bound port of a listener of the scenario ("http" by default); 0 when unknown.
    int port(const std::string& listener = "http") const;
    // The scenario's folder (a fresh temporary folder, removed with the object).
    const std::string& dir() const { return dir_; }

    // Captured items of `kind` ("req" requests, "stream" bytes after a kept-open reply, "part1"...
    // multipart parts) of a listener, in arrival order.
    std::vector<std::string> captured(const std::string& listener = "http", const std::string& kind = "req") const;
    // Waits (program clock, bounded) until at least `count` requests were captured.
    bool waitForCaptured(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5),
                         const std::string& listener = "http") const;
    // Forgets what was captured so far.
    void clearCaptured();
    // The simulator's log (standard error) so far, for failure messages.
    std::string log() const;

private:
    std::string dir_;
    std::string error_;
    std::map<std::string, int> ports_;
    int pid_ = -1;
};

// The whole content of a file (empty when it cannot be read).
std::string readFile(const std::string& path);

// The targets ("path?query") of the HTTP requests the simulator captured, in order.
inline std::vector<std::string> capturedTargets(const DevSim& sim) {
    std::vector<std::string> out;
    for (const std::string& request : sim.captured()) {
        const size_t from = request.find(' ') + 1;
        out.push_back(request.substr(from, request.find(' ', from) - from));
    }
    return out;
}

}  // namespace testsupport
