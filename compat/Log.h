// The one place the program's console lines go through. Lines go to standard error (never into
// a tool's records on standard output) unless a test captures them. A password, token or key is
// never passed here.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// printf-style; one call is one line (a missing final newline is added).
extern "C" void vm_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

namespace compat {

void logLine(std::string_view line);

using LogSink = std::function<void(std::string_view line)>;

// Collects every line logged while it lives, instead of printing them.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;
    bool contains(std::string_view text) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    LogSink previous_;
};

}  // namespace compat
