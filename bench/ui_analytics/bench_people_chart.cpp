// One people-counting chart page of 1024x768 points drawn headless into a kept bitmap (as into
// the window's surface): a tablet month of 31 days, both series cached. Time per page: mean and
// 99th percentile (ms).
#include <algorithm>
#include <chrono>
#include <memory>
#include <numeric>
#include <vector>

#include <benchmark/benchmark.h>

#include "kit/Canvas.h"
#include "kit/Render.h"
#include "ui/analytics/PeopleChartView.h"
#include "ui/analytics/PeopleCounting.h"

namespace {

using namespace analytics;

// Feeds the page from IVSCache at month level, so the page can draw only what the benchmark
// appended there. The layout is fixed to a tablet window of the same 1024x768 as the page's frame.
struct Screen final : PeopleChartSource {
    int statusLevel() const override { return kIVSLevelMonth; }
    std::shared_ptr<IVSDataObj> cachedDataFor(int channel, int year, int month, int day) const override {
        return IVSCache::cachedDataFor(kIVSLevelMonth, channel, year, month, day);
    }
    PeopleChartLayout chartLayout() const override {
        PeopleChartLayout l;
        l.tablet = true;
        l.wWindow = 1024;
        l.hWindow = 768;
        l.arrMonthShort = {"Jan.", "Feb.", "Mar.", "Apr.", "May", "Jun.",
                           "Jul.", "Aug.", "Sep.", "Oct.", "Nov.", "Dec."};
        return l;
    }
};

void BM_DrawChartPage(benchmark::State& state) {
    auto obj = std::make_shared<IVSDataObj>();
    obj->ivsLevel = kIVSLevelMonth;
    obj->channel = 1;
    obj->year = 2024;
    obj->month = 3;
    obj->outflowLoaded = true;
    obj->ivsData = std::make_unique<_tagZKV_PEOPLESTATIC>();
    // Both series are straight ramps over the 31 entries. The last one, e = 30, gives in = 1000 +
    // 1110 = 2110 and out = 900 + 870 = 1770, so the maximum set below is the largest value of
    // either series.
    for (int e = 0; e < 31; ++e) {
        obj->ivsData->in[e] = 1000 + 37 * e;
        obj->ivsData->out[e] = 900 + 29 * e;
    }
    obj->ivsData->max = 1000 + 37 * 30;
    IVSCache::append(obj);

    auto screen = std::make_shared<Screen>();
    auto page = kit::make<PeopleChartView>();
    page->setFrame({0, 0, 1024, 768});
    page->parentView = screen;
    // Year and month must match those of the cached object, or the page would ask the cache for
    // another month.
    page->prepareForReuse(2024, 3, 1, 1);

    // Made once, so allocating the bitmap is not part of a page's time; each pass resets the
    // canvas instead, and that reset is timed.
    kit::BitmapContext ctx({1024, 768}, 1, true);
    std::vector<double> ms;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ctx.resetCanvas();
        kit::renderView(ctx.canvas(), *page);
        ctx.flush();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    // For 200 samples this is min(199, 198) = 198, the 199th smallest time.
    const size_t at99 = std::min(ms.size() - 1, ms.size() * 99 / 100);
    // Only the element at at99 is sure to be in its sorted place afterwards. The mean below does
    // not depend on the order.
    std::nth_element(ms.begin(), ms.begin() + long(at99), ms.end());
    state.counters["p99_ms"] = ms[at99];
    state.counters["mean_ms"] = std::accumulate(ms.begin(), ms.end(), 0.0) / double(ms.size());
    // The cache is reached through static calls and outlives this function, so it is emptied for
    // whatever runs next in the process.
    IVSCache::freeCache();
}
BENCHMARK(BM_DrawChartPage)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
