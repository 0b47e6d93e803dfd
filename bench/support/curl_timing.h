// Benchmark helper: how long one curl process takes to fetch `url` `count` times with
// `options`, one connection per request, so curl's start-up is paid once. Negative on failure.
#pragma once

#include <chrono>
#include <cstdlib>
#include <string>

namespace benchsupport {

inline double curlSeconds(const std::string& options, const std::string& url, int count) {
    std::string command = "curl -s " + options;
    for (int i = 0; i < count; ++i) command += " -o /dev/null '" + url + "'";
    const auto t0 = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace benchsupport
