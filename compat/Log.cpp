/*
 * Filters, formats and writes log lines. A macro compares its level with detail::logFloor; while
 * that is still -1, the environment is read first. Lines that pass are formatted by logAt and
 * handed to logLine, which gives them to the installed sink or else to standard error. One mutex
 * guards the sink, the capture count and the floor's recomputation, and the sink is called under
 * it, so a sink must not log.
 */
#include "compat/Log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace compat {

namespace detail {
std::atomic<int> logFloor{-1};
}  // namespace detail

namespace {

std::mutex& sinkMutex() {
    // Allocated once and never freed, so threads that still log during process exit find a live
    // mutex.
    static auto* m = new std::mutex;
    return *m;
}
LogSink& sink() {
    static auto* s = new LogSink;
    return *s;
}

std::atomic<int> threshold{-1};
int captures = 0;  // under sinkMutex

// Under sinkMutex.
void updateFloor() {
    // With no capture alive and the environment unread this stores -1 again, so the next check
    // still goes through readLogFloor.
    detail::logFloor.store(captures > 0 ? static_cast<int>(LogLevel::debug) : threshold.load(),
                           std::memory_order_relaxed);
}

void readEnvironmentOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        const char* value = std::getenv("VISTAMOOR_LOG");
        const std::string_view named = value ? value : "";
        const auto level = named.empty() ? kDefaultLogThreshold : parseLogLevel(named);
        int unset = -1;
        threshold.compare_exchange_strong(unset, static_cast<int>(level.value_or(kDefaultLogThreshold)));
        {
            // The floor must be set and the mutex released before the warning below: it passes
            // through logEnabled and logLine, and would otherwise re-enter this call_once or lock
            // the mutex twice.
            std::lock_guard lock(sinkMutex());
            updateFloor();
        }
        if (!level)
            vm_log_warning("VISTAMOOR_LOG=%s is not one of debug, info, warning, error; logging at the default level",
                           value);
    });
}

}  // namespace

std::optional<LogLevel> parseLogLevel(std::string_view value) {
    static constexpr std::pair<std::string_view, LogLevel> kNames[] = {
        {"debug", LogLevel::debug}, {"info", LogLevel::info}, {"warning", LogLevel::warning}, {"error", LogLevel::error}};
    for (const auto& [name, level] : kNames) {
        if (name.size() != value.size()) continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i)
            same = name[i] == (value[i] >= 'A' && value[i] <= 'Z' ? value[i] - 'A' + 'a' : value[i]);
        if (same) return level;
    }
    return std::nullopt;
}

LogLevel logThreshold() {
    readEnvironmentOnce();
    return static_cast<LogLevel>(threshold.load());
}

LogLevel setLogThreshold(LogLevel level) {
    // Reading the environment first makes the returned level a real one, not -1, and keeps a later
    // first use from overwriting `level`.
    readEnvironmentOnce();
    std::lock_guard lock(sinkMutex());
    const auto previous = static_cast<LogLevel>(threshold.exchange(static_cast<int>(level)));
    updateFloor();
    return previous;
}

int detail::readLogFloor() {
    readEnvironmentOnce();
    return logFloor.load(std::memory_order_relaxed);
}

void logLine(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    std::lock_guard lock(sinkMutex());
    if (sink()) {
        sink()(line);
        return;
    }
    // Standard error: a tool's own records on standard output stay clean.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

void logAt(LogLevel, const char* fmt, ...) {
    char small[512];
    va_list ap;
    va_start(ap, fmt);
    va_list again;
    // The first vsnprintf uses up ap, so a second pass needs its own copy.
    va_copy(again, ap);
    int n = std::vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    if (n < 0) {
        va_end(again);
        return;
    }
    // n leaves out the terminator: 511 characters fit in small, 512 need a heap buffer of 513
    // bytes.
    if (static_cast<size_t>(n) < sizeof small) {
        va_end(again);
        logLine(std::string_view(small, static_cast<size_t>(n)));
        return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), fmt, again);
    va_end(again);
    big.resize(static_cast<size_t>(n));
    logLine(big);
}

LogCapture::LogCapture() {
    std::lock_guard lock(sinkMutex());
    previous_ = std::move(sink());
    sink() = [this](std::string_view line) {
        std::lock_guard l(mutex_);
        lines_.emplace_back(line);
    };
    ++captures;
    updateFloor();
}

LogCapture::~LogCapture() {
    // Taking the sink mutex waits out a logLine still inside this object's sink. Captures must end
    // in reverse order of creation, since each puts back the sink it found.
    std::lock_guard lock(sinkMutex());
    sink() = std::move(previous_);
    --captures;
    updateFloor();
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard l(mutex_);
    return lines_;
}

bool LogCapture::contains(std::string_view text) const {
    std::lock_guard l(mutex_);
    for (const auto& line : lines_)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace compat
