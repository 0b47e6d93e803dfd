// Sixteen tablet tiles of the 4 x 4 wall (256 x 192 points each on a 1024 x 768 tablet), each
// streaming a D1 (704x576) baseline H.264 clip at 25 frames a second, fed through the live
// view's frame callback from one thread as the live client's event loop does, the process pinned
// to two cores. Every 40-ms round hands each streaming tile one frame; the round's work (the
// callbacks and the main loop's posted work) must end within the round: no backlog. The tiles
// log in one after another, 3 rounds apart, so their key frames (every 2 s) do not all fall into
// the same round, as with independent cameras. Beside it, on the same
// two cores, `ffmpeg -threads 1 -i D1 -vf scale=W:-2 -pix_fmt rgba -f null -` with W the tiles'
// decode width (twice the tile's width, 512): the CPU a tile costs as a ratio to ffmpeg's. The
// main loop draws the pictures into the tiles within the rounds.
// The argument is the decoder's thread count (the application's processor count).
#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/AddrItem.h"
#include "app/SlotPools.h"
#include "bench/support/ffmpeg_timing.h"
#include "bench/support/temp_dir.h"
#include "compat/Log.h"
#include "kit/RunLoop.h"
#include "live/client/frame_record.h"
#include "live/view/MyPadVideoView.h"
#include "live/view/PadSeams.h"
#include "live/view/ReloginSeam.h"
#include "live/view/VideoViewController.h"
#include "tools/decode/StreamFiles.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kTiles = 16;
constexpr int kFrames = 250;  // 10 s at 25 frames a second
constexpr int kStagger = 3;   // rounds between two tiles' first frames
constexpr int kRounds = kFrames + kStagger * (kTiles - 1);

const std::string& folder() {
    static const benchsupport::TempDir dir;
    return dir.path();
}

// D1 baseline H.264 of testsrc2, a key frame every 50 frames, as a device sends it.
const std::string& d1Clip() {
    static const std::string path = [] {
        const std::string p = folder() + "/d1.h264";
        const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=704x576:r=25 -frames:v " +
                                    std::to_string(kFrames) +
                                    " -c:v libx264 -profile:v baseline -preset veryfast -g 50 -f h264 " + p;
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "ffmpeg failed: %s\n", command.c_str());
        return p;
    }();
    return path;
}

class PadBenchHost : public LiveViewHost, public liveview::LiveSessionHost {
public:
    bool isPad() const override { return true; }
    void freeDecoderSlot(int slot) override { pools.freeSlot(true, slot); }
    int getValidSlot(bool decoder) override { return pools.getValidSlot(decoder); }
    int cpuCount() const override { return threads; }
    SlotPools pools;
    int threads = 1;
};

class Wall : public liveview::PadWallLink {
public:
    std::vector<std::shared_ptr<MyPadVideoView>> tiles() const override { return grid; }
    std::vector<std::shared_ptr<MyPadVideoView>> grid;
};

// Two of the cores this process may use (the last two), or none when it has fewer.
bool pinToTwoCores(cpu_set_t& before) {
    if (sched_getaffinity(0, sizeof before, &before) != 0) return false;
    std::vector<int> allowed;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &before)) allowed.push_back(c);
    if (allowed.size() < 2) return false;
    cpu_set_t two;
    CPU_ZERO(&two);
    CPU_SET(allowed[allowed.size() - 1], &two);
    CPU_SET(allowed[allowed.size() - 2], &two);
    return sched_setaffinity(0, sizeof two, &two) == 0;
}

void BM_SixteenD1PadTilesOnTwoCores(benchmark::State& state) {
    compat::LogCapture quiet;
    std::vector<decode_tool::AccessUnit> units;
    std::string error;
    if (!decode_tool::readAccessUnits(d1Clip(), 8, units, error) || units.empty()) {
        state.SkipWithError(("no clip: " + error).c_str());
        return;
    }
    cpu_set_t before;
    if (!pinToTwoCores(before)) {
        state.SkipWithError("cannot pin to two cores");
        return;
    }

    auto host = std::make_shared<PadBenchHost>();
    host->threads = int(state.range(0));
    std::unique_ptr<decode::_tagVIDEOCHANNELS[]> records(new decode::_tagVIDEOCHANNELS[decode::kVideoChannelCount]);
    decode::initVideoChannels(records.get(), decode::kVideoChannelCount);
    auto view = std::make_shared<VideoViewController>(host, records.get());
    Wall wall;
    view->setPadWall(&wall);
    view->setBReadyShow(true);
    view->liveCallbacks(false);  // registers the view's callback token
    decode::VideoEnvironment env;
    env.wWindow = 768;
    env.hWindow = 1024;
    env.isPad = true;
    env.appPreviewTempPath = folder();  // the drawing's preview snapshots
    for (int i = 0; i < kTiles; ++i) {
        auto tile = MyPadVideoView::create({double(i % 4) * 256, double(i / 4) * 192, 256, 192}, env, view, view);
        tile->setSize({256, 192});
        auto item = std::make_shared<AddrItem>();
        item->webServerID = 40;
        item->loginCH = uint8_t(i + 1);
        tile->setPCurItem(item);
        tile->setIViewStatus(2);
        wall.grid.push_back(tile);
    }

    std::vector<double> rounds;
    double cpu = 0, lag = 0;  // lag: how late a round started, at most (a backlog makes it grow)
    for (auto _ : state) {
        rounds.clear();
        const double cpuStart = benchsupport::cpuSeconds();
        const Clock::time_point start = Clock::now();
        for (int n = 0; n < kRounds; ++n) {
            const Clock::time_point due = start + std::chrono::milliseconds(40 * n);
            std::this_thread::sleep_until(due);
            const Clock::time_point begin = Clock::now();
            lag = std::max(lag, std::chrono::duration<double, std::milli>(begin - due).count());
            for (int t = 0; t < kTiles; ++t) {
                const int frame = n - kStagger * t;
                if (frame < 0 || frame >= kFrames) continue;
                const decode_tool::AccessUnit& unit = units[size_t(frame) % units.size()];
                ZKV::_tagZKV_BITSTREAM_PROPERTIES f;
                std::memset(&f, 0, sizeof f);
                f.pData = const_cast<uint8_t*>(unit.data.data());
                f.dwFrameLen = uint32_t(unit.data.size());
                f.dwTimeStamp = uint32_t(1 + 40 * frame);
                f.wWidth = 704;
                f.wHeight = 576;
                f.bIFrame = unit.key ? 1 : 0;
                f.bStreamFormat = 1;
                GetBitstream(t + 1, &f, view->callbackToken());
            }
            kit::RunLoop::main().runUntilIdle();
            rounds.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
        }
        cpu = benchsupport::cpuSeconds() - cpuStart;
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }

    // The reference on the same two cores (the child inherits the pinning).
    const int width = wall.grid[0]->channelRecords()[0].decImageWidth;
    const double ffmpeg = benchsupport::ffmpegCpuSeconds("-threads 1 -i " + d1Clip() + " -vf scale=" +
                                                         std::to_string(width) + ":-2 -pix_fmt rgba -f null -");
    sched_setaffinity(0, sizeof before, &before);

    uint64_t fewest = UINT64_MAX;
    int shown = 0;  // tiles whose layer holds a picture
    for (auto& tile : wall.grid) {
        fewest = std::min<uint64_t>(fewest, tile->padDrawsQueued);
        shown += !tile->contents().isNull();
        tile->freeLiveResource();
    }
    kit::RunLoop::main().runUntilIdle();
    view->setPadWall(nullptr);

    for (size_t n = 0; n < rounds.size(); ++n)
        if (rounds[n] >= 40) std::fprintf(stderr, "round %zu: %.1f ms\n", n, rounds[n]);
    std::vector<double> sorted = rounds;
    std::sort(sorted.begin(), sorted.end());
    const size_t late = size_t(std::count_if(sorted.begin(), sorted.end(), [](double ms) { return ms >= 40; }));
    const double seconds = kRounds / 25.0;
    state.counters["decode_width"] = width;
    state.counters["round_p50_ms"] = sorted[sorted.size() / 2];
    state.counters["round_p99_ms"] = sorted[std::min(sorted.size() - 1, size_t(double(sorted.size()) * 0.99))];
    state.counters["round_max_ms"] = sorted.back();
    state.counters["rounds_over_40ms"] = double(late);
    // After the last tile's login the rounds are the steady stream's.
    state.counters["steady_rounds_over_40ms"] =
        double(std::count_if(rounds.begin() + kStagger * (kTiles - 1) + 1, rounds.end(), [](double ms) { return ms >= 40; }));
    state.counters["max_start_lag_ms"] = lag;
    state.counters["cpu_pct_of_two_cores"] = 100 * cpu / seconds / 2;
    state.counters["tile_cpu_s"] = cpu / kTiles;  // its 250 frames, as ffmpeg's run
    state.counters["ffmpeg_cpu_s"] = ffmpeg;
    state.counters["tile_to_ffmpeg"] = ffmpeg > 0 ? cpu / kTiles / ffmpeg : 0;
    state.counters["fewest_pictures_per_tile"] = double(fewest);
    state.counters["tiles_showing_a_picture"] = shown;
}
BENCHMARK(BM_SixteenD1PadTilesOnTwoCores)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
