// Rendering the timeline strips at scale 3: a day, a day zoomed ten times (1024-point layout,
// 10,240 points wide) and a 30-minute edit strip (10,500 points), each with a day of record bars.
// The screen's default scale is 3. Reports the time of one rendering, the pixels it keeps and the process's peak resident memory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <vector>

#include "kit/PopTipView.h"
#include "playback/screens/PBRecordCache.h"
#include "playback/screens/PBTimelinePosition.h"
#include "playback/screens/TimeLineView.h"
#include "bench/support/peak_memory.h"

namespace {

std::vector<uint32_t> busyDay() {
    std::vector<uint32_t> masks(48);
    for (size_t k = 0; k < masks.size(); ++k) masks[k] = k % 3 ? 0xF0F0F0F0u : 0xFFFFFFFCu;
    return masks;
}

void report(benchmark::State& state, const TimeLineView& view) {
    const kit::Image& image = view.internalImage();
    state.counters["width_pt"] = view.frame().width();
    state.counters["pixels_wide"] = image.pixelWidth();
    state.counters["image_MB"] = double(image.pixelWidth()) * image.pixelHeight() * 4 / (1024 * 1024);
    state.counters["peak_rss_MB"] = double(benchsupport::peakResidentKB()) / 1024;
}

void DayStrip(benchmark::State& state) {
    const bool zoomed = state.range(0);
    auto view = kit::make<TimeLinePlusView>(kit::Rect{0, 0, 1024, 130});
    if (zoomed) view->changeLayoutStyle(1);
    view->setBarRectsWithTimes(busyDay());
    for (auto _ : state) view->reloadTimeLine();
    report(state, *view);
}
BENCHMARK(DayStrip)->Arg(0)->Arg(1)->ArgName("zoomed")->Unit(benchmark::kMillisecond);

void EditStrip30Minutes(benchmark::State& state) {
    auto view = kit::make<TimeLineEditView>(kit::Rect{0, 0, 1024, 60});
    const double start = 1704189600;  // 2024-01-02 10:00 UTC
    view->setTimeRangeFromStart(start, start + 1800);
    for (double t = start; t < start + 1800; t += 120) view->addBarRectWithHeadTime(t, t + 90);
    for (auto _ : state) view->reloadTimeLine();
    report(state, *view);
}
BENCHMARK(EditStrip30Minutes)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// One step of scrolling the day timeline: the needle's time from the scroller's position, the
// new position by the scroll rule, the time tip's text and colour, and the record cache's answer
// for that day (a stored past day). Each repetition's per-step time gives the p50 and p99 over 50 repetitions.
double percentile(const std::vector<double>& values, double p) {
    std::vector<double> v = values;
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

void TimelineScrollStep(benchmark::State& state) {
    auto view = kit::make<TimeLinePlusView>(kit::Rect{0, 0, 1024, 40});
    view->setBarRectsWithTimes(busyDay());
    PBRecordCache cache;
    const std::time_t day = pbMoment({2024, 3, 3, 0, 0, 0});
    PBRecordRequest store{day, std::string("1,3"), 1, {}, std::vector<std::vector<uint32_t>>(48, std::vector<uint32_t>(64, 0xF0F0F0F0u)), {}};
    cache.updateRecordsWithDictionary(store);
    PBRecordRequest ask{day, std::string("1,3"), 1, {}, {}, {}};
    std::time_t selected = day + 10 * 3600;
    double x = 0;
    auto holder = kit::make<kit::View>(kit::Rect{0, 0, 1024, 78});
    auto needle = kit::make<kit::View>(kit::Rect{510, 34, 5, 44});
    holder->addSubview(needle);
    auto tip = pbMakeTimeTip();
    tip->presentPointingAtView(*needle, *holder, false);
    for (auto _ : state) {
        x = x > 1000 ? 0 : x + 3.5;
        selected = pbScrolledDate(selected, view->timeForPos({x, 0}), 0);
        pbShowTimeInTip(*tip, selected, view->checkBarRectsContainsPoint({x, 0}));
        benchmark::DoNotOptimize(cache.getMinuteRecords(ask, false));
    }
    benchmark::DoNotOptimize(selected);
}
BENCHMARK(TimelineScrollStep)
    ->Repetitions(50)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("p50", [](const std::vector<double>& v) { return percentile(v, 0.50); })
    ->ComputeStatistics("p99", [](const std::vector<double>& v) { return percentile(v, 0.99); })
    ->Unit(benchmark::kMicrosecond);

}  // namespace
