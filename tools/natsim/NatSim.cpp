/*
 * Runs the Python simulator as a child process and lets a test drive it and watch what it reports.
 * Command lines go to the child's standard input; its standard output is read by a thread that
 * splits it into lines, parses them into events and appends them to a list. That list, the ports
 * and the end mark are shared under one mutex, and each new line wakes the waiting callers. The
 * constructor waits for the line that carries the ports, so address() makes sense only after that
 * line has come. The destructor asks the child to quit, reaps it and then joins the reader.
 */
#include "tools/natsim/NatSim.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "BuildPaths.h"
#include "NatSimDevicePath.h"

extern char** environ;

namespace natsim {

// The static local makes the directory once per process, even when several threads ask at the same
// time. If it cannot be made the result is empty; if the script fails, a message is printed and
// the path is returned all the same.
const std::string& testPki() {
    // Made on first use; removed when the process ends.
    struct Pki {
        std::string dir;
        Pki() {
            char pattern[] = "/tmp/natsim-pki-XXXXXX";
            if (!mkdtemp(pattern)) return;
            dir = pattern;
            const std::string command = std::string(VM_SOURCE_DIR) + "/tools/natsim/make_test_pki.sh " + dir;
            if (std::system(command.c_str()) != 0) std::fprintf(stderr, "natsim: %s failed\n", command.c_str());
        }
        ~Pki() {
            std::error_code ignored;
            if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
        }
    };
    static const Pki pki;
    return pki.dir;
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Event fields that the map does not mention are ignored, and an empty map matches on the name
// alone. Both arguments are captured by value, so the matcher may outlive the call.
Match named(const std::string& name, std::map<std::string, std::string> fields) {
    return [name, fields](const Event& e) {
        if (e.name != name) return false;
        for (const auto& [k, v] : fields)
            if (e[k] != v) return false;
        return true;
    };
}

namespace {

// Words are split at blanks and then at their first '=', so "ev=login arg=a=b" gives the name
// login and arg the value a=b. A value cannot contain a blank, words without '=' are dropped, and
// the last of two equal keys wins.
Event parse(const std::string& line) {
    Event e;
    e.line = line;
    std::istringstream in(line);
    std::string word;
    while (in >> word) {
        const size_t eq = word.find('=');
        if (eq == std::string::npos) continue;
        e.fields[word.substr(0, eq)] = word.substr(eq + 1);
    }
    e.name = e["ev"];
    return e;
}

}  // namespace

NatSim::NatSim() : NatSim(Options{}) {}

NatSim::NatSim(Options options) : options_(std::move(options)) {
    const std::string& pki = testPki();
    if (options_.cert.empty()) options_.cert = pki + "/server.pem";
    if (options_.key.empty()) options_.key = pki + "/server.key";
    // The prefix comes first, so when it is not empty its first word is the program that gets
    // started, with the interpreter among its arguments.
    std::vector<std::string> argv = options_.prefix;
    // Debian's interpreter: the simulator needs the standard library only.
    argv.emplace_back(access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3");
    argv.emplace_back(VM_SOURCE_DIR "/tools/natsim/natsim.py");
    for (const std::string& a : {std::string("--cert"), options_.cert, std::string("--key"), options_.key,
                                 std::string("--bind"), options_.bind})
        argv.push_back(a);
    if (options_.udt) {
        argv.emplace_back("--udt-device");
        argv.emplace_back(NATSIM_UDT_DEVICE);
    }
    if (options_.quiet) argv.emplace_back("--quiet");

    int toChild[2], fromChild[2];
    // Close-on-exec keeps the parent's pipe ends out of the child. Otherwise the child would hold
    // the write end of its own input and never see it close.
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicates on 0 and 1 do not carry the close-on-exec flag, so these two stay open in the
    // child.
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    std::vector<char*> args;
    // The pointers lead into argv's strings, so argv must not change before the spawn.
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    // While the parent kept this write end open, readLoop would get no end of file after the
    // child's exit.
    close(fromChild[1]);
    in_ = toChild[1];
    out_ = fromChild[0];
    if (rc != 0) {
        pid_ = -1;
        return;
    }
    reader_ = std::thread([this] { readLoop(); });
    std::unique_lock lock(lock_);
    // Wakes early when the child ends without getting ready. The constructor returns after a
    // timeout too; a positive tlsPort is the sign of a started simulator.
    changed_.wait_for(lock, std::chrono::seconds(20), [&] { return tlsPort > 0 || ended_; });
}

NatSim::~NatSim() {
    if (in_ >= 0) {
        [[maybe_unused]] ssize_t w = write(in_, "quit\n", 5);
        close(in_);
    }
    if (pid_ > 0) {
        // 300 polls of 10 ms give the child about 3 seconds to quit by itself. After that it is
        // killed, and the blocking waitpid leaves no zombie.
        for (int i = 0; i < 300; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // The join comes after the child is gone, since its exit closes the pipe and ends the read.
    // The descriptor is closed last because the reader uses it until then.
    if (reader_.joinable()) reader_.join();
    if (out_ >= 0) close(out_);
}

void NatSim::readLoop() {
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(out_, buffer, sizeof buffer);
        if (n <= 0) break;
        // A read may end in the middle of a line or bring several, so an unfinished rest stays in
        // pending until its newline arrives.
        pending.append(buffer, static_cast<size_t>(n));
        size_t eol;
        while ((eol = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, eol);
            pending.erase(0, eol + 1);
            std::lock_guard lock(lock_);
            // The ready line sets the ports and is not stored as an event, so waitFor and count do
            // not see it.
            if (line.rfind("ready ", 0) == 0) {
                const Event e = parse(line);
                tlsPort = std::atoi(e["tls"].c_str());
                udpPort = std::atoi(e["udp"].c_str());
                httpPort = std::atoi(e["http"].c_str());
                forwardPort = std::atoi(e["fwd"].c_str());
                tlsForwardPort = std::atoi(e["fwdtls"].c_str());
            } else {
                events_.push_back(parse(line));
            }
            changed_.notify_all();
        }
    }
    std::lock_guard lock(lock_);
    ended_ = true;
    changed_.notify_all();
}

std::string NatSim::address() const { return options_.bind + ":" + std::to_string(tlsPort); }

void NatSim::command(const std::string& line) {
    const auto isDone = [](const Event& e) { return e.name == "done" || e.name == "command_error"; };
    // Counted before the write, or a quick answer could be included in the old total and the wait
    // would miss it. Answers are told apart by number alone, so send one command at a time.
    const int before = count(isDone);
    const std::string text = line + "\n";
    [[maybe_unused]] ssize_t w = write(in_, text.data(), text.size());
    std::unique_lock lock(lock_);
    // A command_error ends the wait as well, and a timeout passes silently, so returning does not
    // prove success. The loop is written out because count() would lock the mutex already held
    // here.
    changed_.wait_for(lock, std::chrono::seconds(10), [&] {
        int done = 0;
        for (const Event& e : events_) done += isDone(e);
        return done > before || ended_;
    });
}

// Events before index from are skipped: take eventCount() before an action and pass it here to see
// only what follows. The matcher runs with the mutex held, so it must not call methods that lock
// it.
std::optional<Event> NatSim::waitFor(const Match& match, std::chrono::milliseconds timeout, size_t from) {
    std::unique_lock lock(lock_);
    std::optional<Event> found;
    changed_.wait_for(lock, timeout, [&] {
        for (size_t i = from; i < events_.size(); ++i) {
            if (match(events_[i])) {
                found = events_[i];
                return true;
            }
        }
        // Tested after the scan, so an event that came before the child's end is still found;
        // without one the result is empty.
        return ended_;
    });
    return found;
}

std::vector<Event> NatSim::events() const {
    std::lock_guard lock(lock_);
    // A copy, so the caller can go through it while the reader appends more.
    return events_;
}

size_t NatSim::eventCount() const {
    std::lock_guard lock(lock_);
    return events_.size();
}

int NatSim::count(const Match& match, size_t from) const {
    std::lock_guard lock(lock_);
    int n = 0;
    for (size_t i = from; i < events_.size(); ++i) n += match(events_[i]);
    return n;
}

}  // namespace natsim
