// The one place the program's console lines go through. Lines go to standard error (never into
// a tool's records on standard output) unless a test captures them. A password, token or key is
// never passed here.
//
// Levels, lowest first:
//   vm_log          debug: traces, per-frame and per-call lines, whole replies
//   vm_log_info     the program's start line (where its data lives); nothing else
//   vm_log_warning  something went wrong that the program works around or the user should know
//   vm_log_error    an operation failed (a login, a save, a file that can't be read)
// The threshold is read once from VISTAMOOR_LOG (debug | info | warning | error). The default is
// info: warnings, errors and the start line. A line below the threshold is never formatted and
// its arguments are not evaluated.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace compat {

enum class LogLevel : int { debug = 0, info = 1, warning = 2, error = 3 };

inline constexpr LogLevel kDefaultLogThreshold = LogLevel::info;

// The level a value of VISTAMOOR_LOG names; nullopt for an unknown value. Case is ignored.
std::optional<LogLevel> parseLogLevel(std::string_view value);

// The threshold in force: VISTAMOOR_LOG's on first use (an unknown value gives the default and
// one warning line), or the last setLogThreshold.
LogLevel logThreshold();
// Puts `level` in force (tests, and a future option); returns the one it replaced.
LogLevel setLogThreshold(LogLevel level);

namespace detail {
// The lowest level that reaches the sink: the threshold, or debug while a LogCapture lives;
// -1 until the threshold was read.
extern std::atomic<int> logFloor;
int readLogFloor();
}  // namespace detail

inline bool logEnabled(LogLevel level) {
    int floor = detail::logFloor.load(std::memory_order_relaxed);
    if (floor < 0) floor = detail::readLogFloor();
    return static_cast<int>(level) >= floor;
}

// printf-style; one call is one line (a missing final newline is added). Formats even below the
// threshold: callers go through the vm_log macros, which ask logEnabled first.
void logAt(LogLevel level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

void logLine(std::string_view line);

using LogSink = std::function<void(std::string_view line)>;

// Collects every line logged while it lives, at every level whatever the threshold, instead of
// printing them.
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

#define VM_LOG_AT(level, ...) \
    (::compat::logEnabled(level) ? ::compat::logAt(level, __VA_ARGS__) : static_cast<void>(0))
#define vm_log(...) VM_LOG_AT(::compat::LogLevel::debug, __VA_ARGS__)
#define vm_log_info(...) VM_LOG_AT(::compat::LogLevel::info, __VA_ARGS__)
#define vm_log_warning(...) VM_LOG_AT(::compat::LogLevel::warning, __VA_ARGS__)
#define vm_log_error(...) VM_LOG_AT(::compat::LogLevel::error, __VA_ARGS__)
