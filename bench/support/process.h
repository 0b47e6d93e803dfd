// Benchmark helpers: run a shell command for its output, and this process's CPU time.
#pragma once

#include <time.h>

#include <cstdio>
#include <memory>
#include <string>

namespace benchsupport {

// What `command` prints on standard output and standard error.
inline std::string runCommand(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
    std::string out;
    char buffer[4096];
    size_t n;
    while (pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, n);
    return out;
}

// User + system CPU seconds of this process so far.
inline double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

}  // namespace benchsupport
