// The range screen's thumbnail strip under a scripted drag: 60 s of a timeline drag (one
// second of timeline every 100 ms) on the test clock, a thumbnail arriving every 30 ms for a
// second on the strip, the 60 Hz display link applying one change per refresh. Reports the
// main-thread work of one refresh (strip assignment, enqueued pictures, the applied change),
// p50 / p99 / max in microseconds, and the most display entries ever pending (bound: 60).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <vector>

#include "kit/TestClock.h"
#include "playback/screens/PBEditPlayThumbnails.h"

namespace {

void ScriptedDrag60s(benchmark::State& state) {
    const kit::Image thumbnail = kit::Image::blank(252, 189, 3, kit::Color::midGray());  // 84 x 63 at 3x
    std::vector<double> perTick;
    size_t highWater = 0;
    for (auto _ : state) {
        kit::TestClock clock;
        kit::RunLoop displayLoop;
        PBDisplayQueue queue;
        PBThumbnailStrip strip(queue);
        std::map<int64_t, kit::Image> shown;  // the item views' pictures
        std::vector<PBDisplayEntry> toMain;
        PBThumbnailDisplayLink link(queue, [&](const PBDisplayEntry& e) { toMain.push_back(e); }, displayLoop);
        const std::vector<PBRecordedInterval> recorded = {{0, 1e6, false}};
        PBThumbnailStrip::Range range{0, 1e6, 0, 1e6, &recorded};
        const auto frame = PBThumbnailDisplayLink::kFrame;
        const int ticks = 60 * 60;
        compat::Nanos sinceThumbnail{0};
        size_t arrival = 0;
        perTick.reserve(perTick.size() + ticks);
        for (int tick = 0; tick < ticks; ++tick) {
            clock.advance(frame);
            displayLoop.runUntilIdle();  // the display thread's refresh
            const auto begin = std::chrono::steady_clock::now();
            // Main thread: the drag moves the strip, pictures arrive, the posted change applies.
            const double centre = 100000 + double(tick) * frame.count() / 1e8;
            strip.assign(*PBThumbnailStrip::timesAtCentre(centre, tick * 0.83, 160, 5), range, {});
            for (sinceThumbnail += frame; sinceThumbnail >= std::chrono::milliseconds(30);
                 sinceThumbnail -= std::chrono::milliseconds(30))
                strip.thumbnailArrived(strip.itemSecond(int(arrival++ % PBDisplayQueue::kStripItems)), thumbnail);
            for (const PBDisplayEntry& e : toMain) {
                if (e.type == PBDisplayType::Image) shown[int64_t(e.interval)] = e.image;
                else shown.erase(int64_t(e.interval));
            }
            toMain.clear();
            perTick.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count());
            highWater = std::max(highWater, queue.pending());
        }
        benchmark::DoNotOptimize(shown.size());
    }
    std::sort(perTick.begin(), perTick.end());
    state.counters["ticks"] = double(perTick.size());
    state.counters["p50_us"] = perTick[perTick.size() / 2];
    state.counters["p99_us"] = perTick[perTick.size() * 99 / 100];
    state.counters["max_us"] = perTick.back();
    state.counters["pending_max"] = double(highWater);
}
BENCHMARK(ScriptedDrag60s)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
