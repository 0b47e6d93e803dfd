// The device status of a live frame read against the live record, per frame: a status that
// repeats (the common case: nothing stored, no refresher asked for) and one that changes every
// frame (video-loss and cover masks, users, quality and a switch). The posts counter shows that
// the unchanged status asks for no refresher.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "live/client/frame_record.h"
#include "live/view/StatusRules.h"

namespace {

struct Setup {
    std::unique_ptr<app::_tagZKV_LiveCH> record = std::make_unique<app::_tagZKV_LiveCH>();
    ZKV::_tagZKV_BITSTREAM_PROPERTIES frame{};
    liveview::StatusEntry entry;
    liveview::StatusView view;
    Setup() {
        std::memset(record.get(), 0, sizeof *record);
        entry.isDVRServer = true;
        entry.webServerID = 98;
        entry.isLoginMode = 2;
        entry.videoSupportCH = 16;
        view.displayMode = 16;
        view.displayCHMask = 0xFFFF;
        frame.wWidth = 1920;
        frame.wHeight = 1080;
        frame.bStreamFlag = 1;
        frame.bMultiSubChannel = 3;
        frame.wVLossBits = 0x4;
        frame.wControlChanged = 0x1;
        frame.wControlState = 0x1;
        view.ptzPermit = true;
    }
};

void BM_StatusUnchanged(benchmark::State& state) {
    Setup s;
    liveview::interpretStatus(s.frame, *s.record, s.entry, s.view);
    int64_t posts = 0;
    for (auto _ : state) {
        const liveview::StatusOutcome out = liveview::interpretStatus(s.frame, *s.record, s.entry, s.view);
        posts += out.posts != 0;
        benchmark::DoNotOptimize(out);
    }
    state.counters["posts"] = double(posts);
}
BENCHMARK(BM_StatusUnchanged);

void BM_StatusChanging(benchmark::State& state) {
    Setup s;
    int64_t posts = 0;
    uint16_t n = 0;
    for (auto _ : state) {
        ++n;
        s.frame.wVLossBits = n & 0xFFFF;
        s.frame.wVCoverBits = uint16_t(n >> 1);
        s.frame.bStreamType = uint8_t(n);
        s.frame.bStreamLevel = uint8_t(n & 3);
        s.frame.wControlState = n & 1;
        const liveview::StatusOutcome out = liveview::interpretStatus(s.frame, *s.record, s.entry, s.view);
        posts += out.posts != 0;
        benchmark::DoNotOptimize(out);
    }
    state.counters["posts"] = double(posts);
}
BENCHMARK(BM_StatusChanging);

}  // namespace
