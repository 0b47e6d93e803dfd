// The live video area drawing 16 tiles of D1 pictures (704 x 576):
//  - DrawSixteenTiles: one picture into each tile per iteration (the stream side only marks the
//    buffer, so the cost is the hand-off and the drawing). Counters: buffer reallocations and
//    bitmap contexts made after the warm-up (both should be 0: pixel memory is reused), and the
//    pictures drawn per second.
//  - CallbackToDrawn: a stream thread hands over 16 x 25 pictures a second for 2 s while the main
//    loop draws them; p50 and p99 of the time from the hand-off to the end of the drawing (us).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "compat/Clock.h"
#include "compat/Log.h"
#include "decode/view/VideoView.h"
#include "kit/RunLoop.h"

namespace {

using namespace decode;
using Clock = std::chrono::steady_clock;
constexpr int kTiles = 16, kW = 704, kH = 576;

class BenchLive : public VideoViewControllerLink {
public:
    DeviceEntry entry;
    LiveState state;
    bool bReadyShow() const override { return true; }
    std::shared_ptr<const DeviceEntry> curAddrItem() const override { return {std::shared_ptr<void>(), &entry}; }
    uint32_t displayCHMask() const override { return 0xFFFF; }
    const LiveState* liveState(int) const override { return &state; }
};

struct Area {
    std::unique_ptr<_tagVIDEOCHANNELS[]> records{new _tagVIDEOCHANNELS[kVideoChannelCount]};
    std::shared_ptr<BenchLive> live = std::make_shared<BenchLive>();
    std::shared_ptr<VideoView> area;

    Area() {
        initVideoChannels(records.get(), kVideoChannelCount);
        live->entry.isDVRServer = 1;  // no preview snapshots
        live->entry.videoSupportCH = kTiles;  // one tile per channel
        live->entry.isLoginMode = 2;
        area = std::make_shared<VideoView>(kit::Rect{0, 0, 768, 1024}, records.get(), VideoEnvironment{});
        area->setLiveView(live);
        area->displayMode = 16;
        area->UpdateSubLayer(nullptr);
        for (int i = 0; i < kTiles; ++i) {
            records[i].status = 1;
            records[i].decImageWidth = kW;
            records[i].decImageHeight = kH;
            area->GroupImageInfo(kW, kH, i + 1, i);
            area->getDVRIndepView(i)->skipCount = 0;
        }
    }
    void push(int i, uint8_t v) {
        pushPicture(records[i], [v](PictureBuffer& b) {
            b.data()[0] = v;
            return true;
        });
        area->bBufferReady = 1;
    }
    uint64_t contexts() const {
        uint64_t n = 0;
        for (int i = 0; i < kTiles; ++i) n += area->getDVRIndepView(i)->contexts().contextsMade();
        return n;
    }
    uint64_t generations() const {
        uint64_t n = 0;
        for (int i = 0; i < kTiles; ++i) n += records[i].rawBuffer[0].generation + records[i].rawBuffer[1].generation;
        return n;
    }
};

void DrawSixteenTiles(benchmark::State& state) {
    Area a;
    for (int warm = 0; warm < 4; ++warm)
        for (int i = 0; i < kTiles; ++i) {
            a.push(i, uint8_t(warm));
            a.area->UpdateViewLayer(a.area->getDVRIndepView(i));
        }
    uint64_t contexts = a.contexts(), generations = a.generations();
    uint8_t v = 0;
    for (auto _ : state) {
        ++v;
        for (int i = 0; i < kTiles; ++i) {
            a.push(i, v);
            a.area->UpdateViewLayer(a.area->getDVRIndepView(i));
        }
    }
    state.counters["contexts_made_after_warmup"] = double(a.contexts() - contexts);
    state.counters["buffers_reallocated_after_warmup"] = a.generations() != generations ? 1 : 0;
    state.counters["pictures_per_s"] = benchmark::Counter(double(state.iterations()) * kTiles, benchmark::Counter::kIsRate);
}
BENCHMARK(DrawSixteenTiles)->Unit(benchmark::kMillisecond);

void CallbackToDrawn(benchmark::State& state) {
    for (auto _ : state) {
        Area a;
        std::mutex lock;
        std::vector<double> latencies;
        std::atomic<bool> done{false};
        std::thread stream([&] {
            auto next = compat::now();
            for (int frame = 0; frame < 50; ++frame) {  // 2 s at 25 fps
                for (int i = 0; i < kTiles; ++i) {
                    a.push(i, uint8_t(frame));
                    auto posted = Clock::now();
                    VideoDisplayView* tile = a.area->getDVRIndepView(i);
                    std::weak_ptr<VideoView> weak = a.area;
                    kit::RunLoop::main().post([&, weak, tile, posted] {
                        if (auto area = weak.lock()) area->UpdateViewLayer(tile);
                        double us = std::chrono::duration<double, std::micro>(Clock::now() - posted).count();
                        std::lock_guard guard(lock);
                        latencies.push_back(us);
                    });
                }
                next += std::chrono::milliseconds(40);
                compat::sleepFor(next - compat::now());
            }
            done = true;
        });
        while (!done) {
            if (kit::RunLoop::main().runUntilIdle() == 0) compat::sleepFor(std::chrono::microseconds(200));
        }
        stream.join();
        kit::RunLoop::main().runUntilIdle();
        std::sort(latencies.begin(), latencies.end());
        state.counters["p50_us"] = latencies[latencies.size() / 2];
        state.counters["p99_us"] = latencies[latencies.size() * 99 / 100];
    }
}
BENCHMARK(CallbackToDrawn)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
