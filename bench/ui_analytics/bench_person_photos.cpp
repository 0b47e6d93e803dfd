// The person editor's photo upload preparation: three 1920x1080 JPEGs (made by ffmpeg at bench
// time) read, redrawn 640 pixels high and written as JPEGs, as Apply does for a new person,
// against `ffmpeg -i IN -vf scale=-2:640 OUT` on the same three files. CPU against CPU: ours is
// this thread's CPU time over the three, ffmpeg's the user and system time it reports with
// -benchmark for each run, summed (its start-up included, as a run of it costs). "ratio" is
// ours over ffmpeg's. Ours writes at quality 1.0, ffmpeg at its default quality.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/ffmpeg_timing.h"
#include "bench/support/temp_dir.h"
#include "kit/Image.h"
#include "ui/analytics/PersonRules.h"

namespace fs = std::filesystem;

namespace {

void BM_ThreePhotosTo640HighAgainstFfmpeg(benchmark::State& state) {
    const std::string dir = benchsupport::makeTempDir();
    std::vector<std::string> inputs;
    for (int i = 0; i < 3; ++i) {
        const std::string path = (fs::path(dir) / ("in" + std::to_string(i) + ".jpg")).string();
        const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1920x1080 -frames:v 1 "
                                    "-vf hue=h=" + std::to_string(i * 90) + " -q:v 2 '" + path + "'";
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ffmpeg could not make the photos");
            return;
        }
        inputs.push_back(path);
    }
    double ours = 0, theirs = 0;
    int runs = 0;
    for (auto _ : state) {
        const double t0 = benchsupport::cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        for (size_t i = 0; i < inputs.size(); ++i) {
            const kit::Image photo = kit::Image::load(inputs[i]);
            const std::string out = (fs::path(dir) / ("tmp" + std::to_string(i + 1) + ".jpg")).string();
            if (!analytics::writeUploadPhoto(photo, out)) state.SkipWithError("photo not written");
        }
        ours += benchsupport::cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - t0;
        for (size_t i = 0; i < inputs.size(); ++i) {
            const std::string out = (fs::path(dir) / ("ff" + std::to_string(i + 1) + ".jpg")).string();
            theirs += benchsupport::ffmpegCpuSeconds("-y -i '" + inputs[i] + "' -vf scale=-2:640 '" + out + "'");
        }
        ++runs;
    }
    state.counters["ours_ms"] = ours / runs * 1000;
    state.counters["ffmpeg_ms"] = theirs / runs * 1000;
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    std::error_code ec;
    fs::remove_all(dir, ec);
}
BENCHMARK(BM_ThreePhotosTo640HighAgainstFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
