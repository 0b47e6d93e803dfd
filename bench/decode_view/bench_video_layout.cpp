// Main-thread cost of the video area's layout changes, against one 60 Hz frame (16.7 ms):
//  - RotationRelayout64: a 64-channel device shown channel by channel on the paged strip (72
//    tiles) turned to landscape and back, each turn relaying every tile and the strip.
//  - SwitchFourToOne: the same area from a page of 4 to one channel alone (the tile's move is
//    started, not waited for: the animation runs on the display's frames).
// Both report the mean time per change in ms (`ms_per_change`).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "decode/view/VideoView.h"
#include "kit/RunLoop.h"
#include "kit/TestClock.h"

namespace {

using namespace decode;
using Clock = std::chrono::steady_clock;

class BenchLive : public VideoViewControllerLink {
public:
    DeviceEntry entry;
    LiveState state;
    uint32_t mask = 0xF;
    bool bReadyShow() const override { return true; }
    bool bScrollBack() const override { return true; }
    std::shared_ptr<const DeviceEntry> curAddrItem() const override { return {std::shared_ptr<void>(), &entry}; }
    uint32_t displayCHMask() const override { return mask; }
    const LiveState* liveState(int) const override { return &state; }
    int getGroupCurrentIndex() const override { return 0; }
};

struct Area {
    kit::TestClock clock;
    std::unique_ptr<_tagVIDEOCHANNELS[]> records{new _tagVIDEOCHANNELS[kVideoChannelCount]};
    std::shared_ptr<BenchLive> live = std::make_shared<BenchLive>();
    std::shared_ptr<VideoView> area;

    Area() {
        initVideoChannels(records.get(), kVideoChannelCount);
        live->entry.videoSupportCH = 64;
        live->entry.isLoginMode = 2;
        live->entry.isDVRServer = 1;
        live->entry.bShowTitle = 1;
        VideoEnvironment env;
        env.wWindow = 375;
        env.hWindow = 667;
        area = std::make_shared<VideoView>(kit::Rect{0, 0, 375, 500}, records.get(), env);
        area->setLiveView(live);
        area->displayMode = 4;
        area->UpdateSubLayer(nullptr);
        for (int i = 0; i < kVideoChannelCount; ++i) {
            records[i].decImageWidth = 704;
            records[i].decImageHeight = 576;
        }
    }
    void drain() {
        clock.advance(std::chrono::seconds(2));
        kit::RunLoop::main().runUntilIdle();
    }
};

void RotationRelayout64(benchmark::State& state) {
    Area a;
    double seconds = 0;
    int64_t changes = 0;
    for (auto _ : state) {
        for (bool portrait : {false, true}) {
            auto start = Clock::now();
            a.area->OnOrientationChange(portrait, true);
            seconds += std::chrono::duration<double>(Clock::now() - start).count();
            ++changes;
        }
        state.PauseTiming();
        a.drain();
        state.ResumeTiming();
    }
    state.counters["tiles"] = a.area->groupCount();
    state.counters["ms_per_change"] = seconds * 1000 / double(changes);
}
BENCHMARK(RotationRelayout64)->Unit(benchmark::kMillisecond);

void SwitchFourToOne(benchmark::State& state) {
    Area a;
    double seconds = 0;
    int64_t changes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        a.live->mask = 0xF;
        a.area->updateGroupMode(4);
        a.drain();
        a.live->mask = 0x1;
        state.ResumeTiming();
        auto start = Clock::now();
        a.area->updateGroupMode(1);
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        ++changes;
    }
    state.counters["ms_per_change"] = seconds * 1000 / double(changes);
}
BENCHMARK(SwitchFourToOne)->Unit(benchmark::kMillisecond);

}  // namespace
