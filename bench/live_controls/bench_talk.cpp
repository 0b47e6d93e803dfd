// Two-way talk, sample in to byte at the device: a WAV microphone (the audio queues' file
// backend, 0.1 s buffers on the real clock) talks to the simulated device's talk sink, which
// notes when each chunk arrived. Per microphone byte: from the moment its buffer was handed over
// (the end of its 0.1 s) to its arrival at the device, p50/p99 (ms). The sink's times count from
// its reply; the reply's moment is taken as when the talk socket was seen connected (polled every
// 0.5 ms), so the figures may read up to about a millisecond high.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "kit/Audio.h"
#include "live/controls/SpeakController.h"
#include "tests/support/DevSim.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Host : livecontrols::TalkHost {
    std::mutex lock;
    std::vector<std::function<void()>> posted;
    void postToMain(std::function<void()> fn) override {
        std::lock_guard guard(lock);
        posted.push_back(std::move(fn));
    }
    void pump() {
        std::vector<std::function<void()>> now;
        {
            std::lock_guard guard(lock);
            now.swap(posted);
        }
        for (auto& fn : now) fn();
    }
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

void BM_TalkSampleInToByteAtDevice(benchmark::State& state) {
    namespace fs = std::filesystem;
    const fs::path mic = fs::temp_directory_path() / ("vm-bench-mic" + std::to_string(::getpid()) + ".wav");
    std::vector<int16_t> tone;
    // A level that never encodes as the 0xFF filler, so the first microphone byte stands out.
    for (int i = 0; i < 8000; ++i) tone.push_back(int16_t(3000 + 2000 * std::sin(2 * M_PI * 400 * i / 8000.0)));
    kit::writeWav16(mic.string(), tone);
    kit::setAudioBackend(kit::AudioBackend::File);
    kit::setAudioFiles("", mic.string());
    const std::string scenario =
        R"({"http": {"auth": {"user": "admin", "password": "1234"}, "routes": [{"path": "/cgi-bin/supervisor/Audio.cgi", )"
        R"("body": "0\nOK\n", "keep_open": true, "keep_open_timeout": 20}]}})";

    std::vector<double> latency;
    for (auto _ : state) {
        testsupport::DevSim sim(scenario);
        if (!sim.ok()) {
            state.SkipWithError(sim.error().c_str());
            break;
        }
        Host host;
        auto talk = std::make_unique<livecontrols::SpeakController>(&host);
        livecontrols::TalkTarget target;
        target.address = "127.0.0.1";
        target.port = std::to_string(sim.port());
        target.userName = "admin";
        target.password = "1234";
        target.connectMethod = 1;
        talk->record(target, true);
        const Clock::time_point asked = Clock::now();
        while (talk->socketID() <= 0 && Clock::now() - asked < std::chrono::seconds(5))
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        const Clock::time_point replied = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const Clock::time_point played = Clock::now();
        talk->playRecord();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        talk->stopRecord();
        for (int i = 0; i < 200 && talk->isRecording(); ++i) {
            host.pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        talk.reset();
        std::vector<std::string> streams, arrivals;
        for (int i = 0; i < 500 && (streams.empty() || arrivals.empty()); ++i) {
            streams = sim.captured("http", "stream");
            arrivals = sim.captured("http", "arrivals");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (streams.empty() || arrivals.empty()) {
            state.SkipWithError("the device captured no talk");
            break;
        }
        const std::string& stream = streams.front();
        const size_t first = stream.find_first_not_of('\xFF');
        // Each chunk: when it arrived and the stream bytes it carried.
        std::istringstream lines(arrivals.front());
        double at = 0;
        size_t bytes = 0, offset = 0;
        while (lines >> at >> bytes) {
            const Clock::time_point arrival = replied + std::chrono::microseconds(int64_t(at * 1000));
            for (size_t b = std::max(offset, first); b < offset + bytes && first != std::string::npos; b += 80) {
                const size_t micByte = b - first;
                const Clock::time_point handed = played + std::chrono::milliseconds(100 * (micByte / 800 + 1));
                latency.push_back(ms(arrival - handed));
            }
            offset += bytes;
        }
    }
    kit::setAudioFiles("", "");
    fs::remove(mic);
    state.counters["latency_p50_ms"] = percentile(latency, 0.5);
    state.counters["latency_p99_ms"] = percentile(latency, 0.99);
    state.counters["samples"] = double(latency.size());
}
BENCHMARK(BM_TalkSampleInToByteAtDevice)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
