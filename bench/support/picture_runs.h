// Benchmark helpers for runs that time a first picture: a test clip encoded by ffmpeg, and the
// runs' median and 90th percentile as counters.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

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

}  // namespace benchsupport
