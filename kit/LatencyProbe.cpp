/*
 * Gathers decode, draw and present figures in one shared Probe and writes them as text lines.
 * pictureDrawn() parks a send stamp per tile, and presented() turns the parked stamps into lines,
 * clears them and adds the running totals when due. With no log file open, nothing is recorded.
 */
#include "kit/LatencyProbe.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>

#include "compat/Clock.h"

namespace kit::probe {

namespace {

struct Probe {
    std::FILE* file = nullptr;
    std::atomic<int64_t> decoded{0}, decodeNs{0};
    // Main thread only.
    int64_t presents = 0, drawNs = 0, lastTotalsUs = 0, full = 0, partial = 0;
    std::map<int, int64_t> pending;  // tile -> send stamp of the picture in its layer, not yet shown

    Probe() {
        const char* path = std::getenv("VISTAMOOR_LATENCY_LOG");
        // If the open fails, file stays null and the probe is off, as when the variable is unset.
        if (path && *path) file = std::fopen(path, "we");
    }
};

Probe& probe() {
    static Probe p;
    return p;
}

}  // namespace

bool enabled() { return probe().file != nullptr; }

int64_t threadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int64_t wallUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(compat::clock().wallNow().time_since_epoch()).count();
}

void addDecode(int64_t cpuNs) {
    Probe& p = probe();
    if (!p.file) return;
    // Relaxed order keeps each counter exact, but a totals line may catch the count and the time
    // at slightly different moments.
    p.decoded.fetch_add(1, std::memory_order_relaxed);
    p.decodeNs.fetch_add(cpuNs, std::memory_order_relaxed);
}

void pictureDrawn(int tile, int64_t sentUs) {
    Probe& p = probe();
    // A stamp of 0 or less is not recorded.
    if (p.file && sentUs > 0) p.pending[tile] = sentUs;
}

void addDraw(int64_t cpuNs) {
    Probe& p = probe();
    if (p.file) p.drawNs += cpuNs;
}

void presented(int64_t drawCpuNs, bool partial) {
    Probe& p = probe();
    if (!p.file) return;
    const int64_t now = wallUs();
    p.drawNs += drawCpuNs;
    ++(partial ? p.partial : p.full);
    p.presents += int64_t(p.pending.size());
    for (const auto& [tile, sent] : p.pending)
        std::fprintf(p.file, "shown %d %lld %lld\n", tile, static_cast<long long>(sent), static_cast<long long>(now));
    p.pending.clear();
    // lastTotalsUs starts at 0, so the first present writes totals at once. Later ones need a
    // present too: an idle window writes none.
    if (now - p.lastTotalsUs >= 1000000) {
        p.lastTotalsUs = now;
        std::fprintf(p.file, "cpu %lld %lld %lld %lld %lld %lld\n", static_cast<long long>(p.decoded.load()),
                     static_cast<long long>(p.decodeNs.load()), static_cast<long long>(p.presents),
                     static_cast<long long>(p.drawNs), static_cast<long long>(p.full),
                     static_cast<long long>(p.partial));
    }
    std::fflush(p.file);
}

}  // namespace kit::probe
