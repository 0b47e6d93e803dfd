// Benchmark helpers for runs that time a first picture: a test clip encoded by ffmpeg, and the
// runs' median and 90th percentile as counters, and where the time of a run to its first picture
// goes.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "compat/Log.h"

namespace benchsupport {

// A 4-second H.264 elementary stream of ffmpeg's test picture at 25 fps, key frame every second,
// written to `dir`/clip.h264; the path, or "" when ffmpeg failed.
inline std::string encodeTestClip(const std::string& dir, int width, int height) {
    const std::string es = dir + "/clip.h264";
    const std::string encode = "ffmpeg -nostdin -v error -f lavfi -i testsrc2=s=" + std::to_string(width) + "x" +
                               std::to_string(height) +
                               ":r=25 -t 4 -c:v libx264 -preset ultrafast -bf 0 -g 25 -pix_fmt yuv420p -f h264 " + es;
    return std::system(encode.c_str()) == 0 ? es : "";
}

// Counters p50_ms and p90_ms of the runs' times in milliseconds.
inline void reportP50P90(benchmark::State& state, std::vector<double> ms) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p90_ms"] = ms[std::min(ms.size() - 1, ms.size() * 9 / 10)];
}

// Stages of a play start, each marked by the first log line that holds its text: the time from
// the run's start to that line, as the main loop sees it (it looks between its passes). The log
// is captured per run, at every level, so the look stays short (VM_BENCH_LOG=1: not captured).
struct PlayStartStages {
    struct Stage {
        const char* name;  // counter: <name>_ms, the median over the runs
        const char* text;
    };
    static constexpr Stage kStages[] = {
        {"login", "Time after Login"},          // the device answered the login
        {"request", "ZKVPB DL: send"},          // the download request goes out
        {"accepted", "Fn_DW_Thread in"},        // the device took it: the download runs
        {"recorded", "after fopen"},            // the first key frame is being recorded
        {"read", "LoadMainHeader ok"},          // the play thread has read it back
        {"decoding", "Reinit context to"},      // the decoder has its first picture's size
    };
    static constexpr size_t kCount = sizeof kStages / sizeof kStages[0];

    void begin() {
        if (!std::getenv("VM_BENCH_LOG")) capture = std::make_unique<compat::LogCapture>();
        start = std::chrono::steady_clock::now();
        seenLines = 0;
        current.assign(kCount, -1);
    }
    void look() {
        if (!capture) return;
        const auto lines = capture->lines();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        for (; seenLines < lines.size(); ++seenLines)
            for (size_t i = 0; i < kCount; ++i)
                if (current[i] < 0 && lines[seenLines].find(kStages[i].text) != std::string::npos) current[i] = ms;
    }
    void end() {
        look();
        capture.reset();
        for (size_t i = 0; i < kCount; ++i)
            if (current[i] >= 0) runs[i].push_back(current[i]);
    }
    void report(benchmark::State& state) {
        for (size_t i = 0; i < kCount; ++i) {
            auto& v = runs[i];
            if (v.empty()) continue;
            std::sort(v.begin(), v.end());
            state.counters[std::string(kStages[i].name) + "_ms"] = v[v.size() / 2];
        }
    }

    std::unique_ptr<compat::LogCapture> capture;
    std::chrono::steady_clock::time_point start;
    size_t seenLines = 0;
    std::vector<double> current;
    std::vector<double> runs[kCount];
};

}  // namespace benchsupport
