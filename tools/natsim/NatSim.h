// Runs tools/natsim/natsim.py (and through it the UDT device end) for tests and benchmarks:
// starts it, sends it commands and collects its events. Uses nothing of the tunnel library.
// The commands (device settings, CGI overrides, injected records) and the events it reports
// are listed at the top of natsim.py.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace natsim {

// The test certificates (tools/natsim/make_test_pki.sh), made once per process in a temporary
// directory; answers the directory.
const std::string& testPki();
std::string readFile(const std::string& path);

// One output line "ev=<name> key=value ...": the name, its fields and the line itself.
struct Event {
    std::string name;
    std::map<std::string, std::string> fields;
    std::string line;
    std::string operator[](const std::string& key) const {
        auto it = fields.find(key);
        return it == fields.end() ? std::string() : it->second;
    }
};
using Match = std::function<bool(const Event&)>;
// Matches events by name and, optionally, field values.
Match named(const std::string& name, std::map<std::string, std::string> fields = {});

class NatSim {
public:
    struct Options {
        std::string bind = "127.0.0.1";
        bool udt = true;
        bool quiet = false;
        std::vector<std::string> prefix;  // run under another command, e.g. ip netns exec <ns>
        std::string cert, key;            // default: the test PKI's server certificate
    };
    NatSim();
    explicit NatSim(Options options);
    ~NatSim();
    NatSim(const NatSim&) = delete;
    NatSim& operator=(const NatSim&) = delete;

    bool ready() const { return tlsPort > 0; }
    // "<bind>:<tls port>": the server text for the library.
    std::string address() const;
    // Sends one command and waits until the simulator has carried it out.
    void command(const std::string& line);
    void device(const std::string& id, const std::string& json) { command("device " + id + " " + json); }

    // Waits up to `timeout` (real time) for an event at or after index `from`.
    std::optional<Event> waitFor(const Match& match, std::chrono::milliseconds timeout = std::chrono::seconds(10),
                                 size_t from = 0);
    std::vector<Event> events() const;
    size_t eventCount() const;
    int count(const Match& match, size_t from = 0) const;

    int tlsPort = 0, udpPort = 0, httpPort = 0;
    int forwardPort = 0;  // plain TCP forwarded by the simulator to the service
    int tlsForwardPort = 0;  // the same forwarding with TLS on the client's side

private:
    void readLoop();

    Options options_;
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    std::thread reader_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Event> events_;
    bool ended_ = false;
};

}  // namespace natsim
