// Device audio, arrival to output: 20 ms mu-law packets arrive at real-time pace and go through
// what the view's audio callback does (decode to samples, into the pool); the output queue (the
// file backend, paced by the real clock) takes them. Per packet: the time from arrival until the
// queue's callback took it from the pool (p50/p99, ms), and the CPU the arrival side spends
// (µs per packet).
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>
#include <vector>

#include "compat/helpers.h"
#include "kit/Audio.h"
#include "live/view/DeviceAudioOutput.h"

namespace {

using Clock = std::chrono::steady_clock;

double threadCpuMicros() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

void BM_AudioPacketArrivalToOutput(benchmark::State& state) {
    const int packets = int(state.range(0));
    const auto wav = std::filesystem::temp_directory_path() / ("vm-bench-audio" + std::to_string(::getpid()) + ".wav");
    kit::setAudioBackend(kit::AudioBackend::File);
    kit::setAudioFiles(wav.string(), "");
    std::vector<uint8_t> ulaw(160);
    for (size_t i = 0; i < ulaw.size(); ++i)
        ulaw[i] = linear_to_ulaw(int16_t(4000 + 3000 * std::sin(2 * M_PI * 300 * double(i) / 8000)));

    std::vector<double> latencyMs, cpuMicros;
    for (auto _ : state) {
        liveview::DeviceAudioOutput out;
        if (!out.open(320, false)) {
            state.SkipWithError("the output did not open");
            break;
        }
        std::vector<Clock::time_point> arrived(static_cast<size_t>(packets)), taken(static_cast<size_t>(packets));
        std::atomic<int> sent{0};
        std::atomic<bool> done{false};
        // Packets leave the pool in order: each drop of the pool's count is that many packets taken.
        std::thread watch([&] {
            int took = 0;
            while (took < packets && !done.load()) {
                const int waiting = out.pooledPackets();
                const int now = sent.load() - waiting;
                for (; took < now && took < packets; ++took) taken[size_t(took)] = Clock::now();
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        const Clock::time_point start = Clock::now();
        std::vector<uint8_t> pcm;
        for (int i = 0; i < packets; ++i) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(20) * i);
            arrived[size_t(i)] = Clock::now();
            const double before = threadCpuMicros();
            liveview::packetPcm(out, ulaw.data(), ulaw.size(), pcm);
            const auto queued = out.enqueue(pcm.data(), pcm.size());
            cpuMicros.push_back(threadCpuMicros() - before);
            if (queued == LiveAudioOutput::Queued::Ok) sent.fetch_add(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        done.store(true);
        watch.join();
        out.close();
        for (int i = 0; i < sent.load(); ++i)
            if (taken[size_t(i)] != Clock::time_point{})
                latencyMs.push_back(std::chrono::duration<double, std::milli>(taken[size_t(i)] - arrived[size_t(i)]).count());
        state.counters["dropped"] = double(packets - sent.load());
    }
    kit::setAudioFiles("", "");
    std::filesystem::remove(wav);
    state.counters["latency_p50_ms"] = percentile(latencyMs, 0.5);
    state.counters["latency_p99_ms"] = percentile(latencyMs, 0.99);
    state.counters["cpu_us_per_packet_p50"] = percentile(cpuMicros, 0.5);
    state.counters["cpu_us_per_packet_p99"] = percentile(cpuMicros, 0.99);
}
BENCHMARK(BM_AudioPacketArrivalToOutput)->Arg(250)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
