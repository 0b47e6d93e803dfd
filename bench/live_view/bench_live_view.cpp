// The live view's frame callback, on clips ffmpeg makes at bench time:
//  - the callback's own cost per frame, up to the decoder (a P-frame that waits for an I-frame
//    takes every step but the decode);
//  - 1080p25 H.264 decoded and converted to RGBA by one decoder slot with 2 threads, per frame:
//    mean and 99th percentile in milliseconds;
//  - a 16-tile multi-device view of 16 D1 streams fed through the callback from one thread (as
//    the live client's event loop does): aggregate frames per second (the view must sustain
//    400) and the process's peak resident memory;
//  - 1080p H.264 recorded to MOV through the callback's recording path against
//    `ffmpeg -i SAME -c copy` of the same stream, CPU time against CPU time.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/AddrItem.h"
#include "bench/support/temp_dir.h"
#include "app/MultiItem.h"
#include "app/SlotPools.h"
#include "compat/Log.h"
#include "decode/decoder_lib.h"
#include "decode/view/VideoView.h"
#include "kit/RunLoop.h"
#include "live/client/frame_record.h"
#include "live/view/ReloginSeam.h"
#include "live/view/VideoViewController.h"
#include "tools/decode/StreamFiles.h"
#include "bench/support/peak_memory.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Clip {
    int width = 0, height = 0;
    std::vector<decode_tool::AccessUnit> units;
};

// Clips and recordings of the run; removed at exit.
const std::string& folder() {
    static const benchsupport::TempDir dir;
    return dir.path();
}

std::string clipPath(int width, int height, int frames) {
    return folder() + "/" + std::to_string(width) + "x" + std::to_string(height) + "-" + std::to_string(frames) + ".h264";
}

// An H.264 elementary stream of testsrc2 without B-frames, a key frame every 50 frames.
const Clip& clip(int width, int height, int frames) {
    static std::map<std::tuple<int, int, int>, Clip> clips;
    auto key = std::make_tuple(width, height, frames);
    if (auto it = clips.find(key); it != clips.end()) return it->second;
    const std::string path = clipPath(width, height, frames);
    const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=" + std::to_string(width) + "x" +
                                std::to_string(height) + ":r=25 -frames:v " + std::to_string(frames) +
                                " -c:v libx264 -preset veryfast -bf 0 -g 50 -f h264 " + path;
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "ffmpeg failed: %s\n", command.c_str());
    Clip c{width, height, {}};
    std::string error;
    if (!decode_tool::readAccessUnits(path, 8, c.units, error)) std::fprintf(stderr, "%s\n", error.c_str());
    return clips.emplace(key, std::move(c)).first->second;
}

class BenchHost : public LiveViewHost, public liveview::LiveSessionHost {
public:
    void freeDecoderSlot(int slot) override { pools.freeSlot(true, slot); }
    int getValidSlot(bool decoder) override { return pools.getValidSlot(decoder); }
    void freeRecorderSlot(int slot) override { pools.freeSlot(false, slot); }
    int cpuCount() const override { return 2; }
    std::string appBackupTempPath() const override { return folder(); }
    void saveMedia(const std::string& path) override {
        std::lock_guard guard(savedLock);
        saved.push_back(path);
    }
    SlotPools pools;
    std::mutex savedLock;
    std::vector<std::string> saved;  // finished recordings
};

// A live view with its video area over a channel table of its own.
struct Screen {
    std::unique_ptr<decode::_tagVIDEOCHANNELS[]> records{new decode::_tagVIDEOCHANNELS[decode::kVideoChannelCount]};
    std::shared_ptr<BenchHost> host = std::make_shared<BenchHost>();
    std::shared_ptr<VideoViewController> view;

    Screen() {
        decode::initVideoChannels(records.get(), decode::kVideoChannelCount);
        view = std::make_shared<VideoViewController>(host, records.get());
        decode::VideoEnvironment env;
        env.wWindow = 375;
        env.hWindow = 667;
        env.appPreviewTempPath = folder();
        view->myView = std::make_shared<decode::VideoView>(kit::Rect{0, 0, 375, 211}, records.get(), env);
        view->myView->setLiveView(std::static_pointer_cast<decode::VideoViewControllerLink>(view));
        view->setBReadyShow(true);
        view->liveCallbacks(false);  // registers the view's callback token
    }
    ~Screen() {
        kit::RunLoop::main().runUntilIdle();
        for (int i = 0; i < decode::kVideoChannelCount; ++i) view->freeChannelResource(i);
    }
};

ZKV::_tagZKV_BITSTREAM_PROPERTIES frameOf(const decode_tool::AccessUnit& unit, int width, int height, uint32_t stamp) {
    ZKV::_tagZKV_BITSTREAM_PROPERTIES f;
    std::memset(&f, 0, sizeof f);
    f.pData = const_cast<uint8_t*>(unit.data.data());
    f.dwFrameLen = uint32_t(unit.data.size());
    f.dwTimeStamp = stamp;
    f.wWidth = uint16_t(width);
    f.wHeight = uint16_t(height);
    f.bIFrame = unit.key ? 1 : 0;
    f.bStreamFormat = 1;
    return f;
}

void BM_FrameCallbackWithoutDecode(benchmark::State& state) {
    compat::LogCapture quiet;
    Screen screen;
    auto item = std::make_shared<AddrItem>();
    item->webServerID = 40;
    item->videoFMT = 1;
    screen.view->setCurAddrItem(item);
    screen.view->bGetFirstImage_ = true;
    decode_tool::AccessUnit unit;
    unit.data.assign(4000, 0x55);
    ZKV::_tagZKV_BITSTREAM_PROPERTIES f = frameOf(unit, 1920, 1080, 0);
    for (auto _ : state) {
        screen.records[0].skipPFrame = 1;  // the frame stops at the P-frame gate, before any decode
        benchmark::DoNotOptimize(GetBitstream(1, &f, screen.view->callbackToken()));
        f.dwTimeStamp += 40;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrameCallbackWithoutDecode)->Unit(benchmark::kNanosecond);

void BM_Decode1080pRgbaPerFrame(benchmark::State& state) {
    compat::LogCapture quiet;
    const Clip& c = clip(1920, 1080, 100);
    std::vector<uint8_t> picture(size_t(c.width) * c.height * 4);
    std::vector<double> ms;
    for (auto _ : state) {
        Decoder_Init(7, kDecoderH264, kOutputRgba, 2);
        for (const auto& u : c.units) {
            auto start = Clock::now();
            Decoder_DecodeFrame(7, u.data.data(), int32_t(u.data.size()), c.width, c.height, 0x50, nullptr, nullptr,
                                picture.data(), int64_t(picture.size()));
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        Decoder_UnInit(7);
        double total = 0;
        for (size_t i = ms.size() - c.units.size(); i < ms.size(); ++i) total += ms[i];
        state.SetIterationTime(total / 1000);
    }
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double v : ms) sum += v;
    state.counters["mean_ms"] = ms.empty() ? 0 : sum / double(ms.size());
    state.counters["p99_ms"] = ms.empty() ? 0 : ms[std::min(ms.size() - 1, size_t(double(ms.size()) * 0.99))];
    state.counters["budget_ms"] = 40;  // 25 frames a second
}
BENCHMARK(BM_Decode1080pRgbaPerFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SixteenD1TilesThroughTheCallback(benchmark::State& state) {
    compat::LogCapture quiet;
    const Clip& c = clip(704, 576, 250);
    Screen screen;
    auto multi = std::make_shared<MultiItem>();
    std::vector<std::shared_ptr<AddrItem>> items;
    const int kTiles = 16;
    for (int i = 0; i < kTiles; ++i) {
        auto item = std::make_shared<AddrItem>();
        item->webServerID = 40;
        item->loginState = 5;
        auto sub = std::make_shared<MultiSubItem>();
        sub->childItem = item;
        sub->subCH = 1;
        sub->loginCH = uint8_t(i + 1);
        sub->refCH = uint8_t(i + 1);
        sub->bLogined = true;
        multi->subItems.push_back(sub);
        items.push_back(item);
        screen.records[i].status = 1;
    }
    screen.view->setCurMultiItem(multi);
    screen.view->myView->displayMode = kTiles;
    int64_t frames = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        uint32_t stamp = 0;
        for (const auto& u : c.units) {
            for (int ch = 1; ch <= kTiles; ++ch) {
                ZKV::_tagZKV_BITSTREAM_PROPERTIES f = frameOf(u, c.width, c.height, stamp);
                GetBitstream(ch, &f, screen.view->callbackToken());
                ++frames;
            }
            stamp += 40;
            kit::RunLoop::main().runUntilIdle();
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["frames_per_s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["peak_rss_MB"] = double(benchsupport::peakResidentKB()) / 1024;
    state.counters["decoded_width"] = double(screen.records[0].decImageWidth.load());
}
BENCHMARK(BM_SixteenD1TilesThroughTheCallback)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// CPU seconds (user + system) of this process, every thread, or of its waited-for children.
double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// ffmpeg's own figure of its run: "bench: utime=0.012s stime=0.004s rtime=0.020s".
double ffmpegBenchCpu(const std::string& output) {
    double utime = 0, stime = 0;
    const size_t at = output.rfind("bench: utime=");
    if (at == std::string::npos || std::sscanf(output.c_str() + at, "bench: utime=%lfs stime=%lfs", &utime, &stime) != 2)
        return -1;
    return utime + stime;
}

std::string runCaptured(const std::string& command) {
    std::string out;
    if (FILE* p = popen((command + " 2>&1").c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// One recording of the clip through the frame callback, as a tile records while a screen covers
// the pictures (so nothing is decoded): the file opens at the first key frame and is closed and
// handed to the album by the view's worker. Answers the finished file, or "" on failure.
std::string recordThroughCallback(Screen& screen, const Clip& c) {
    auto item = std::make_shared<AddrItem>();
    item->setUuid("bench");
    item->webServerID = 40;
    item->loginState = 5;
    screen.view->setCurAddrItem(item);
    screen.view->setSubScreenFlag(4, true);
    screen.view->startRecord(0);
    uint32_t stamp = 1;
    for (const auto& u : c.units) {
        ZKV::_tagZKV_BITSTREAM_PROPERTIES f = frameOf(u, c.width, c.height, stamp);
        GetBitstream(1, &f, screen.view->callbackToken());
        stamp += 40;
    }
    screen.view->stopRecord(0);
    while (screen.view->workersRunning() > 0 || screen.records[0].recSlot >= 0) {
        kit::RunLoop::main().runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::lock_guard guard(screen.host->savedLock);
    std::string file = screen.host->saved.empty() ? std::string() : screen.host->saved.back();
    screen.host->saved.clear();
    return file;
}

// The same 1080p25 H.264 stream (30 s) recorded by both, in turn, three rounds; CPU seconds per
// 1,000 frames, medians. Ours: the process's CPU (every thread: the callback, the file's open on
// the first key frame, the file's close on the worker) around one recording. ffmpeg: its
// "-benchmark" utime + stime (its remux loop alone: no start-up, no stream probe), and its whole
// process. ratio = ours ÷ ffmpeg's -benchmark figure; ratio_whole = ours ÷ ffmpeg's whole process.
void BM_Record1080pVsFfmpegCopy(benchmark::State& state) {
    compat::LogCapture quiet;
    const Clip& c = clip(1920, 1080, 750);
    const std::string input = clipPath(1920, 1080, 750);
    const std::string copy = folder() + "/ffmpeg-copy.mov";
    Screen screen;
    std::vector<double> ours, theirs, theirsWhole;
    for (auto _ : state) {
        const double before = cpuSeconds(RUSAGE_SELF);
        const std::string file = recordThroughCallback(screen, c);
        ours.push_back(cpuSeconds(RUSAGE_SELF) - before);
        if (file.empty()) {
            state.SkipWithError("the recording made no file");
            return;
        }
        std::filesystem::remove(file);
        const double childrenBefore = cpuSeconds(RUSAGE_CHILDREN);
        const std::string out = runCaptured("ffmpeg -nostdin -hide_banner -nostats -benchmark -y -f h264 -framerate 25 -i '" + input +
                                            "' -c copy -f mov '" + copy + "'");
        theirsWhole.push_back(cpuSeconds(RUSAGE_CHILDREN) - childrenBefore);
        theirs.push_back(ffmpegBenchCpu(out));
        std::filesystem::remove(copy);
        if (theirs.back() < 0) {
            state.SkipWithError(("no -benchmark figure from ffmpeg: " + out).c_str());
            return;
        }
        state.SetIterationTime(ours.back());
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    };
    const double k = 1000.0 / double(c.units.size());
    state.counters["ours_cpu_s_per_1000"] = median(ours) * k;
    state.counters["ffmpeg_cpu_s_per_1000"] = median(theirs) * k;
    state.counters["ffmpeg_whole_cpu_s_per_1000"] = median(theirsWhole) * k;
    state.counters["ratio"] = median(theirs) > 0 ? median(ours) / median(theirs) : 0;
    state.counters["ratio_whole"] = median(theirsWhole) > 0 ? median(ours) / median(theirsWhole) : 0;
    state.counters["frames"] = double(c.units.size());
}
BENCHMARK(BM_Record1080pVsFfmpegCopy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
