// The live view's frame callback, on clips ffmpeg makes at bench time:
//  - the callback's own cost per frame, up to the decoder (a P-frame that waits for an I-frame
//    takes every step but the decode);
//  - 1080p25 H.264 decoded and converted to RGBA by one decoder slot with 2 threads, per frame:
//    mean and 99th percentile in milliseconds;
//  - a 16-tile multi-device view of 16 D1 streams fed through the callback from one thread (as
//    the live client's event loop does): aggregate frames per second (the view must sustain
//    400) and the process's peak resident memory.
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
#include <string>
#include <vector>

#include "app/AddrItem.h"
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

namespace {

using Clock = std::chrono::steady_clock;

struct Clip {
    int width = 0, height = 0;
    std::vector<decode_tool::AccessUnit> units;
};

const std::string& folder() {
    static std::string path = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "vm-bench-live-view-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        return std::string(mkdtemp(name.data()) ? name.data() : "/tmp");
    }();
    return path;
}

// An H.264 elementary stream of testsrc2 without B-frames, a key frame every 50 frames.
const Clip& clip(int width, int height, int frames) {
    static std::map<std::pair<int, int>, Clip> clips;
    auto key = std::make_pair(width, height);
    if (auto it = clips.find(key); it != clips.end()) return it->second;
    const std::string path = folder() + "/" + std::to_string(width) + "x" + std::to_string(height) + ".h264";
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
    int cpuCount() const override { return 2; }
    SlotPools pools;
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

long peakResidentKB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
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
    state.counters["peak_rss_MB"] = double(peakResidentKB()) / 1024;
    state.counters["decoded_width"] = double(screen.records[0].decImageWidth.load());
}
BENCHMARK(BM_SixteenD1TilesThroughTheCallback)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
