#include "tests/support/DevSim.h"

#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "BuildPaths.h"
#include "compat/Clock.h"

extern char** environ;

namespace testsupport {
namespace fs = std::filesystem;

namespace {

void writeFile(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

}  // namespace

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

DevSim::DevSim(const std::string& scenario, const std::map<std::string, std::string>& files,
               const std::string& host) {
    std::string pattern = (fs::temp_directory_path() / "devsim-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        error_ = "mkdtemp failed";
        return;
    }
    dir_ = pattern;
    fs::create_directories(fs::path(dir_) / "capture");
    writeFile(fs::path(dir_) / "scenario.json", scenario);
    for (const auto& [name, content] : files) writeFile(fs::path(dir_) / name, content);

    const std::string ready = (fs::path(dir_) / "ready").string();
    std::vector<std::string> args = {VM_PYTHON3,
                                     VM_SOURCE_DIR "/tools/devsim/devsim.py",
                                     "--scenario",
                                     (fs::path(dir_) / "scenario.json").string(),
                                     "--capture",
                                     (fs::path(dir_) / "capture").string(),
                                     "--ready-file",
                                     ready,
                                     "--log",
                                     (fs::path(dir_) / "devsim.log").string(),
                                     "--max-seconds",
                                     "900",
                                     "--exit-with-parent",
                                     "--host",
                                     host};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        error_ = "cannot start " + std::string(VM_PYTHON3);
        return;
    }
    pid_ = pid;

    const compat::Nanos deadline = compat::now() + std::chrono::seconds(15);
    while (!fs::exists(ready)) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            error_ = "devsim exited: " + log();
            return;
        }
        if (compat::now() > deadline) {
            error_ = "devsim did not become ready: " + log();
            return;
        }
        compat::sleepMs(10);
    }
    std::istringstream lines(readFile(ready));
    std::string name;
    int port = 0;
    while (lines >> name >> port) ports_[name] = port;
}

DevSim::~DevSim() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        const compat::Nanos deadline = compat::now() + std::chrono::seconds(5);
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (compat::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            compat::sleepMs(10);
        }
    }
    if (!dir_.empty()) {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
}

int DevSim::port(const std::string& listener) const {
    auto it = ports_.find(listener);
    return it == ports_.end() ? 0 : it->second;
}

std::vector<std::string> DevSim::captured(const std::string& listener, const std::string& kind) const {
    std::vector<std::string> names;
    std::error_code ec;
    const std::string suffix = "-" + listener + "." + kind;
    for (const auto& entry : fs::directory_iterator(fs::path(dir_) / "capture", ec)) {
        std::string name = entry.path().filename().string();
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> out;
    for (const auto& n : names) out.push_back(readFile((fs::path(dir_) / "capture" / n).string()));
    return out;
}

bool DevSim::waitForCaptured(size_t count, std::chrono::milliseconds limit, const std::string& listener) const {
    const compat::Nanos deadline = compat::now() + limit;
    while (captured(listener).size() < count) {
        if (compat::now() > deadline) return false;
        compat::sleepMs(5);
    }
    return true;
}

void DevSim::clearCaptured() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fs::path(dir_) / "capture", ec)) fs::remove(entry.path(), ec);
}

std::string DevSim::log() const { return readFile((fs::path(dir_) / "devsim.log").string()); }

}  // namespace testsupport
