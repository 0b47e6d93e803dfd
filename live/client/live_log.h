// The live client's one log function. Level 0 is a trace line, level 1 an error line the client
// copes with (a lost packet, a dropped frame), level 2 one the user should see (no connection, a
// refused or lost session). With the quiet value 0 (what Live_Init sets) only lines above level 0
// are written; with any other quiet value nothing is. A written line carries a time-stamped
// "livec" prefix, goes into a 4096-byte ring of whole lines and to the program's log (where tests
// capture it): level 1 at its debug level, level 2 as a warning. Safe from any thread. Never pass
// a password, token or key.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <utility>

#include "compat/Clock.h"

extern "C" void live_log(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Sets the quiet value and empties the ring. live_log works before it is called (quiet 0).
void live_log_init(int quiet);

constexpr size_t LOG_BUFFER_SIZE = 4096;

// At most one line per format (one cause) per second of the program clock: what a stream of
// hostile datagrams would otherwise repeat for every packet. Owned by whoever reads those
// datagrams; used through ScopedLogLimit.
class LogLimiter {
public:
    // True when a line of `format` may be written at `now` (and then counts it as written).
    bool allow(const char* format, compat::Nanos now);

private:
    std::array<std::pair<const char*, compat::Nanos>, 16> last_{};
};

// While it lives, the live_log lines of this thread go through `limiter`.
class ScopedLogLimit {
public:
    explicit ScopedLogLimit(LogLimiter& limiter);
    ~ScopedLogLimit();
    ScopedLogLimit(const ScopedLogLimit&) = delete;
    ScopedLogLimit& operator=(const ScopedLogLimit&) = delete;

private:
    LogLimiter* previous_;
};

// The ring's whole lines, oldest first.
std::string live_log_ring();

// The prefix of a written line for the given local time and process id:
// "%s %2d %02d:%02d:%02d livec[%d]: " (three-letter English month, day, time, pid).
std::string live_log_prefix(int month0, int day, int hour, int minute, int second, int pid);
