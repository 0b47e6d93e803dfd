// SetEvent -> waiter wake-up latency: one thread sets an auto-reset event and the other, asleep
// in WaitForSingleObject, notes how long it took to wake; the two ping-pong 10,000 times.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "compat/WinEvent.h"

namespace {

using SteadyNs = std::chrono::nanoseconds;

void BM_SetEventWakeLatency(benchmark::State& state) {
    constexpr int kHandOffs = 10000;
    HANDLE go = CreateEvent(nullptr, false, false, nullptr);
    HANDLE back = CreateEvent(nullptr, false, false, nullptr);
    std::atomic<int64_t> setAt{0};
    std::vector<int64_t> latencies;
    latencies.reserve(kHandOffs);
    auto stamp = [] { return std::chrono::steady_clock::now().time_since_epoch().count(); };

    for (auto _ : state) {
        latencies.clear();
        std::thread waiter([&] {
            for (int i = 0; i < kHandOffs; ++i) {
                WaitForSingleObject(go, INFINITE);
                latencies.push_back(stamp() - setAt.load(std::memory_order_acquire));
                SetEvent(back);
            }
        });
        for (int i = 0; i < kHandOffs; ++i) {
            // Give the waiter time to fall asleep so the latency measured is a real wake-up.
            std::this_thread::sleep_for(std::chrono::microseconds(20));
            setAt.store(stamp(), std::memory_order_release);
            SetEvent(go);
            WaitForSingleObject(back, INFINITE);
        }
        waiter.join();
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["p50_us"] = latencies[latencies.size() / 2] / 1e3;
    state.counters["p99_us"] = latencies[latencies.size() * 99 / 100] / 1e3;
    CloseHandle(go);
    CloseHandle(back);
}
BENCHMARK(BM_SetEventWakeLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
