// Benchmark helpers for figures set beside ffmpeg: a command's printed output, ffmpeg's own CPU
// time from its -benchmark line, and this process's or thread's CPU time.
#pragma once

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace benchsupport {

// What `command` prints (standard output and error).
inline std::string commandOutput(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
    std::string out;
    char buffer[4096];
    size_t n;
    while (pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, n);
    return out;
}

// ffmpeg's CPU seconds (user + system) for `arguments`, from its -benchmark line; 0 when it
// did not say.
inline double ffmpegCpuSeconds(const std::string& arguments) {
    const std::string out = commandOutput("ffmpeg -nostdin -benchmark " + arguments);
    const size_t user = out.find("utime="), system = out.find("stime=");
    if (user == std::string::npos || system == std::string::npos) return 0.0;
    return std::atof(out.c_str() + user + 6) + std::atof(out.c_str() + system + 6);
}

inline double cpuSeconds(clockid_t clock = CLOCK_PROCESS_CPUTIME_ID) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace benchsupport
