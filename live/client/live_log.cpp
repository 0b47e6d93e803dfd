/*
 * Formats printf-style messages into time-stamped lines, keeps the latest in a fixed in-memory
 * ring and hands them to the program's log. A call must pass the level test, the quiet test and
 * its thread's limiter before its text is formatted. One lock guards the quiet value and the ring;
 * it is released between the quiet test and the append, so formatting and the program's log run
 * without it.
 */
#include "live/client/live_log.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "compat/Clock.h"
#include "compat/Log.h"

namespace {

// The ring keeps whole lines from `read` to `write`; it is never read by the library itself.
struct LogState {
    std::mutex lock;
    int quiet = 0;
    char ring[LOG_BUFFER_SIZE] = {};
    size_t write = 0;
    size_t read = 0;
    bool wrapped = false;  // the ring has been filled once
};

thread_local LogLimiter* t_limiter = nullptr;

LogState& state() {
    static auto* s = new LogState;  // never destroyed: the event loop may log at exit
    return *s;
}

// Caller holds s.lock. Example: a 10-byte line at write 4090 fills 4090 to 4095 and 0 to 3.
// `write` meets a `read` of 0 on the way, and if the first newline from 4 on is at 59, `read`
// becomes 60.
void ringAppend(LogState& s, const char* text, size_t length) {
    bool met = false;
    for (size_t i = 0; i < length; ++i) {
        s.ring[s.write] = text[i];
        s.write = (s.write + 1) % LOG_BUFFER_SIZE;
        if (s.write == 0) s.wrapped = true;
        if (s.wrapped && s.write == s.read) met = true;
    }
    if (!met) return;
    // The oldest line was overwritten: start at the line after the first newline from here.
    for (size_t i = 0; i < LOG_BUFFER_SIZE; ++i) {
        size_t at = (s.write + i) % LOG_BUFFER_SIZE;
        if (s.ring[at] == '\n') {
            s.read = (at + 1) % LOG_BUFFER_SIZE;
            return;
        }
    }
    s.read = s.write;
}

}  // namespace

std::string live_log_prefix(int month0, int day, int hour, int minute, int second, int pid) {
    static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const char* month = month0 >= 0 && month0 < 12 ? kMonths[month0] : "???";
    char text[96];
    std::snprintf(text, sizeof text, "%s %2d %02d:%02d:%02d livec[%d]: ", month, day, hour, minute, second, pid);
    return text;
}

void live_log_init(int quiet) {
    LogState& s = state();
    std::lock_guard lock(s.lock);
    s.quiet = quiet;
    s.write = s.read = 0;
    s.wrapped = false;
}

std::string live_log_ring() {
    LogState& s = state();
    std::lock_guard lock(s.lock);
    std::string out;
    if (!s.wrapped) return std::string(s.ring + s.read, s.write - s.read);
    // Equal indexes mean a full ring here, so `out.empty()` lets the loop start; the size test
    // ends it after one turn.
    for (size_t at = s.read; at != s.write || out.empty(); at = (at + 1) % LOG_BUFFER_SIZE) {
        out.push_back(s.ring[at]);
        if (out.size() == LOG_BUFFER_SIZE) break;
    }
    return out;
}

// Formats are compared by address, not by text. A refused line leaves the stored time alone, so a
// steady stream still gets a line each second. A new format takes the slot with the oldest time.
bool LogLimiter::allow(const char* format, compat::Nanos now) {
    auto* oldest = &last_[0];
    for (auto& entry : last_) {
        if (entry.first == format) {
            if (now - entry.second < std::chrono::seconds(1)) return false;
            entry.second = now;
            return true;
        }
        if (entry.second < oldest->second) oldest = &entry;
    }
    *oldest = {format, now};
    return true;
}

ScopedLogLimit::ScopedLogLimit(LogLimiter& limiter) : previous_(t_limiter) { t_limiter = &limiter; }
ScopedLogLimit::~ScopedLogLimit() { t_limiter = previous_; }

extern "C" void live_log(int level, const char* fmt, ...) {
    LogState& s = state();
    if (level <= 0) return;
    {
        std::lock_guard lock(s.lock);
        if (s.quiet != 0) return;
    }
    // Tested after level and quiet, so a muted line does not use up its format's turn.
    if (t_limiter && !t_limiter->allow(fmt, compat::now())) return;
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);

    std::time_t t = std::chrono::system_clock::to_time_t(compat::clock().wallNow());
    std::tm local{};
    localtime_r(&t, &local);
    std::string line = live_log_prefix(local.tm_mon, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                                       static_cast<int>(getpid()));
    line += text;
    // The 1024-byte limit holds for the whole line, as in the ring.
    if (line.size() > sizeof text - 1) line.resize(sizeof text - 1);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // Added after the cut to 1023 bytes, so even a shortened line ends in the newline that
    // ringAppend searches for.
    line.push_back('\n');

    if (compat::logEnabled(level >= 2 ? compat::LogLevel::warning : compat::LogLevel::debug)) compat::logLine(line);
    std::lock_guard lock(s.lock);
    ringAppend(s, line.data(), line.size());
}
