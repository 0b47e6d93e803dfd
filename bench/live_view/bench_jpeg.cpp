// A JPEG-stream device's pictures through the live view: VGA Motion JPEG (made by ffmpeg at
// bench time) fed to the frame callback (GetJpegBitstream) and drawn by the main loop, against
// `ffmpeg -f mjpeg -i SAME -f null -` on the same file, CPU time against CPU time in one run.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/AddrItem.h"
#include "app/SlotPools.h"
#include "bench/support/temp_dir.h"
#include "compat/Log.h"
#include "decode/view/VideoView.h"
#include "kit/RunLoop.h"
#include "live/view/ReloginSeam.h"
#include "live/view/VideoViewController.h"

namespace {

// Makes a clip once, cuts it into single pictures and pushes them one by one through the view's
// JPEG callback, pumping the main loop after each so the draw is part of the cost. After each
// round the same file goes through a separate ffmpeg process, whose CPU time is read from its own
// output. The clip and the cut pictures are static and shared by the rounds, so neither generating
// nor cutting counts towards the timing.
constexpr int kWidth = 640, kHeight = 480, kFrames = 250;

const std::string& folder() {
    // Static, so the folder stays for the life of the process; ffmpeg reads the clip again in each
    // round.
    static benchsupport::TempDir dir;
    return dir.path();
}

std::string clipPath() { return folder() + "/vga.mjpeg"; }

// The clip's pictures, cut at their start markers.
const std::vector<std::vector<uint8_t>>& pictures() {
    // Runs on the first call only. If the clip cannot be opened, bytes stays empty, no start is
    // found and the benchmark skips on the empty list.
    static const std::vector<std::vector<uint8_t>> cut = [] {
        const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=" + std::to_string(kWidth) +
                                    "x" + std::to_string(kHeight) + ":r=25 -frames:v " + std::to_string(kFrames) +
                                    " -c:v mjpeg -q:v 4 -f mjpeg '" + clipPath() + "'";
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "ffmpeg failed: %s\n", command.c_str());
        std::vector<uint8_t> bytes;
        if (FILE* f = std::fopen(clipPath().c_str(), "rb")) {
            uint8_t buf[65536];
            for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
            std::fclose(f);
        }
        std::vector<size_t> starts;
        // Inside a JPEG's scan data an FF byte is followed by 00 or a restart marker (D0 to D7),
        // so FF D8 FF does not turn up there by chance. Writing i + 2 on the left avoids the
        // unsigned wrap that size() - 2 would have on a short file.
        for (size_t i = 0; i + 2 < bytes.size(); ++i)
            if (bytes[i] == 0xFF && bytes[i + 1] == 0xD8 && bytes[i + 2] == 0xFF) starts.push_back(i);
        std::vector<std::vector<uint8_t>> out;
        for (size_t k = 0; k < starts.size(); ++k) {
            // A picture ends where the next begins, the last one at the end of the file: starts 0
            // and 9000 in 20000 bytes give 0 to 9000 and 9000 to 20000.
            const size_t end = k + 1 < starts.size() ? starts[k + 1] : bytes.size();
            out.emplace_back(bytes.begin() + long(starts[k]), bytes.begin() + long(end));
        }
        return out;
    }();
    return cut;
}

// Stands in for the app on both host interfaces and serves decoder slots from its own pools. Slots
// are freed with the same true flag that asks for a decoder slot, so they go back to the pool they
// came from.
class BenchHost : public LiveViewHost, public liveview::LiveSessionHost {
public:
    void freeDecoderSlot(int slot) override { pools.freeSlot(true, slot); }
    int getValidSlot(bool decoder) override { return pools.getValidSlot(decoder); }
    int cpuCount() const override { return 1; }
    SlotPools pools;
};

// User plus system time. With RUSAGE_SELF this covers all threads of this process but not its
// children, so ffmpeg's work does not leak into our figure.
double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// ffmpeg's own figure of its run: "bench: utime=0.012s stime=0.004s rtime=0.020s".
double ffmpegBenchCpu(const std::string& command) {
    std::string out;
    // ffmpeg logs to stderr, which popen does not capture, hence the redirect.
    if (FILE* p = popen((command + " 2>&1").c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        pclose(p);
    }
    double utime = 0, stime = 0;
    const size_t at = out.rfind("bench: utime=");
    // A missing or unreadable line gives -1, which no real CPU time can be; the caller tests for
    // below zero.
    if (at == std::string::npos || std::sscanf(out.c_str() + at, "bench: utime=%lfs stime=%lfs", &utime, &stime) != 2)
        return -1;
    return utime + stime;
}

// Three rounds of the whole clip each; frames per CPU second, medians. ratio = ffmpeg's CPU time
// (its decode loop, "-benchmark") ÷ ours: above 1 means the view keeps up better than ffmpeg's
// bare decode.
void BM_JpegFramesDecodedAndDrawnVsFfmpeg(benchmark::State& state) {
    compat::LogCapture quiet;
    const auto& frames = pictures();
    if (frames.empty()) {
        state.SkipWithError("no pictures from ffmpeg");
        return;
    }
    std::unique_ptr<decode::_tagVIDEOCHANNELS[]> records{new decode::_tagVIDEOCHANNELS[decode::kVideoChannelCount]};
    decode::initVideoChannels(records.get(), decode::kVideoChannelCount);
    auto host = std::make_shared<BenchHost>();
    auto view = std::make_shared<VideoViewController>(host, records.get());
    decode::VideoEnvironment env;
    env.appPreviewTempPath = folder();
    // The replacement view draws into the same channel records as the controller, and has to be
    // linked back to it by the next line.
    view->myView = std::make_shared<decode::VideoView>(kit::Rect{0, 0, 375, 211}, records.get(), env);
    view->myView->setLiveView(std::static_pointer_cast<decode::VideoViewControllerLink>(view));
    auto item = std::make_shared<AddrItem>();
    item->webServerID = 8;
    item->videoFMT = 3;
    view->setCurAddrItem(item);
    view->setBReadyShow(true);
    const tagStreamCallbacks callbacks = view->jpegCallbacks();

    std::vector<double> ours, theirs;
    for (auto _ : state) {
        const double before = cpuSeconds(RUSAGE_SELF);
        for (const auto& p : frames) {
            tagStreamFrame f;
            // The frame only points at the picture's bytes; they belong to the static list and
            // outlive the call.
            f.data = p.data();
            f.length = uint32_t(p.size());
            f.width = kWidth;
            f.height = kHeight;
            callbacks.video(1, &f, callbacks.user);
            kit::RunLoop::main().runUntilIdle();  // the draw
        }
        ours.push_back(cpuSeconds(RUSAGE_SELF) - before);
        theirs.push_back(ffmpegBenchCpu("ffmpeg -nostdin -hide_banner -nostats -benchmark -threads 1 -f mjpeg -i '" +
                                        clipPath() + "' -f null -"));
        if (theirs.back() < 0) {
            state.SkipWithError("no -benchmark figure from ffmpeg");
            return;
        }
        // The reported time is therefore CPU time, not wall time.
        state.SetIterationTime(ours.back());
    }
    // Every channel is released while the view and its host still exist.
    for (int i = 0; i < decode::kVideoChannelCount; ++i) view->freeChannelResource(i);
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        // The middle of three rounds is index 1, so a single slow round does not shift the result.
        return v.empty() ? 0 : v[v.size() / 2];
    };
    const double n = double(frames.size());
    // The guards avoid dividing by zero. If 250 frames cost us 0.5 s and ffmpeg 0.6 s, we show 500
    // frames per CPU second and a ratio of 1.2.
    state.counters["ours_fps_cpu"] = median(ours) > 0 ? n / median(ours) : 0;
    state.counters["ffmpeg_fps_cpu"] = median(theirs) > 0 ? n / median(theirs) : 0;
    state.counters["ratio"] = median(ours) > 0 ? median(theirs) / median(ours) : 0;
    state.counters["frames"] = n;
}
BENCHMARK(BM_JpegFramesDecodedAndDrawnVsFfmpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
