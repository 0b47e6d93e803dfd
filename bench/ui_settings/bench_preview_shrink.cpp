// Shrinking a device's 1920 x 1080 snapshot (above 100 KB) to 480 x 270 as the preview stores it
// (decode, scale, JPEG 0.9, write under a temporary name and rename) against
// `ffmpeg -i IN -vf scale=480:270 OUT` on the same file, CPU time against CPU time in one run.
// ffmpeg's figure is its own -benchmark line (the whole process); its start-up is measured
// apart (one 16 x 16 picture written the same way) and shown beside, so both ratios are there.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/ffmpeg_timing.h"
#include "bench/support/temp_dir.h"
#include "compat/Log.h"
#include "ui/settings/PreviewCapture.h"

namespace fs = std::filesystem;

namespace {

const std::string& folder() {
    static benchsupport::TempDir dir;
    return dir.path();
}

// The device's picture, made once: a noisy test card keeps it well above 100 KB.
const fs::path& original() {
    static const fs::path file = [] {
        const fs::path out = fs::path(folder()) / "snapshot.jpg";
        const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i "
                                    "testsrc2=size=1920x1080:duration=1,noise=alls=12:allf=t -frames:v 1 -q:v 5 '" +
                                    out.string() + "'";
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "ffmpeg failed: %s\n", command.c_str());
        return out;
    }();
    return file;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// ratio = ffmpeg's CPU seconds ÷ ours (above 1: we are cheaper); ratio_net leaves ffmpeg's
// start-up out.
void BM_ShrinkSnapshotVsFfmpegScale(benchmark::State& state) {
    compat::LogCapture quiet;
    if (!fs::exists(original()) || fs::file_size(original()) <= preview::kShrinkAboveBytes) {
        state.SkipWithError("no picture above 100 KB from ffmpeg");
        return;
    }
    const fs::path work = fs::path(folder()) / "work.jpg";
    const fs::path theirsOut = fs::path(folder()) / "ffmpeg-480x270.jpg";
    const std::string scale = "-nostdin -hide_banner -nostats -y -threads 1 -i '" + original().string() +
                              "' -vf scale=480:270 '" + theirsOut.string() + "'";
    const std::string startUp = "-nostdin -hide_banner -nostats -y -threads 1 -f lavfi -i color=s=16x16 "
                                "-frames:v 1 '" + (fs::path(folder()) / "tiny.jpg").string() + "'";
    std::vector<double> ours, theirs, idle;
    for (auto _ : state) {
        state.PauseTiming();
        fs::copy_file(original(), work, fs::copy_options::overwrite_existing);
        state.ResumeTiming();
        const double before = benchsupport::cpuSeconds();
        if (preview::shrinkSnapshotFile(work) != preview::ShrinkResult::Shrunk) {
            state.SkipWithError("the snapshot was not shrunk");
            return;
        }
        ours.push_back(benchsupport::cpuSeconds() - before);
        state.PauseTiming();
        theirs.push_back(benchsupport::ffmpegCpuSeconds(scale));
        idle.push_back(benchsupport::ffmpegCpuSeconds(startUp));
        state.ResumeTiming();
    }
    const double o = median(ours), t = median(theirs), s = median(idle);
    state.counters["ours_ms"] = o * 1e3;
    state.counters["ffmpeg_ms"] = t * 1e3;
    state.counters["ffmpeg_startup_ms"] = s * 1e3;
    state.counters["ratio"] = o > 0 ? t / o : 0;
    state.counters["ratio_net"] = o > 0 ? std::max(0.0, t - s) / o : 0;
}
BENCHMARK(BM_ShrinkSnapshotVsFfmpegScale)->Iterations(9)->Unit(benchmark::kMillisecond);

}  // namespace
