#include "compat/Log.h"

#include <cstdarg>
#include <cstdio>

namespace compat {
namespace {

std::mutex& sinkMutex() {
    static auto* m = new std::mutex;
    return *m;
}
LogSink& sink() {
    static auto* s = new LogSink;
    return *s;
}

}  // namespace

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

LogCapture::LogCapture() {
    std::lock_guard lock(sinkMutex());
    previous_ = std::move(sink());
    sink() = [this](std::string_view line) {
        std::lock_guard l(mutex_);
        lines_.emplace_back(line);
    };
}

LogCapture::~LogCapture() {
    std::lock_guard lock(sinkMutex());
    sink() = std::move(previous_);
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

extern "C" void vm_log(const char* fmt, ...) {
    char small[512];
    va_list ap;
    va_start(ap, fmt);
    va_list again;
    va_copy(again, ap);
    int n = std::vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    if (n < 0) {
        va_end(again);
        return;
    }
    if (static_cast<size_t>(n) < sizeof small) {
        va_end(again);
        compat::logLine(std::string_view(small, static_cast<size_t>(n)));
        return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), fmt, again);
    va_end(again);
    big.resize(static_cast<size_t>(n));
    compat::logLine(big);
}
