// The record calendar: turning to the next month with every one of its 31 days a record day
// (page built, laid out and rendered at scale 3), at the 414-point layout; and one scroll step
// of the calendar page's day strip under the needle, with the needle's time label.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kit/Render.h"
#include "kit/Label.h"
#include "playback/screens/PBCalendarController.h"
#include "playback/screens/PBRecordCalendar.h"

namespace {

void MonthChangeWith31Rings(benchmark::State& state) {
    auto calendar = kit::make<PBRecordCalendar>(kit::Rect{0, 0, 414, 414}, 3);
    std::set<std::string> keys;
    for (int month : {1, 3})
        for (int day = 1; day <= 31; ++day) keys.insert(pbDayKey({2025, month, day}));
    calendar->setAvailableDates(keys);
    bool january = true;
    for (auto _ : state) {
        calendar->setCurrentPage({2025, january ? 3 : 1, 1}, false);
        january = !january;
        benchmark::DoNotOptimize(kit::renderToImage(*calendar, 3));
    }
}
BENCHMARK(MonthChangeWith31Rings)->Unit(benchmark::kMillisecond);

// A day with recordings every other half hour, the strip zoomed (10,240 points a day): each
// step moves the strip 7 points (about a minute), which sets the needle's label, and renders
// the strip's plate and the label at scale 3 as the screen would show them.
void DayStripScrollStepWithNeedleLabel(benchmark::State& state) {
    auto page = screens::PBCalendarController::instantiate("UtilityPB_iPhone_6S+", {0, 0, 414, 736}, 3);
    const kit::CalendarDate day{2025, 3, 12};
    page->recordCalendar->setAvailableDates({pbDayKey(day)});
    page->recordCalendar->setCurrSelectedDate(day);
    page->recordCalendar->selectDate(day, true, false);
    std::vector<uint32_t> masks(48, 0);
    for (size_t i = 0; i < masks.size(); i += 2) masks[i] = 0xfffffffc;
    page->didReloadAvailableTimes(masks, std::nullopt);
    page->scrollToTime(pbMoment({2025, 3, 12, 6, 0, 0}), false);
    const double start = page->timelineScrollView->contentOffset().x;
    double x = start;
    for (auto _ : state) {
        x = x > start + 7 * 600 ? start : x + 7;
        page->timelineScrollView->setContentOffset({x, 0});
        benchmark::DoNotOptimize(kit::renderToImage(*page->timelineBKView, 3));
        benchmark::DoNotOptimize(kit::renderToImage(*page->timelineLabel, 3));
    }
    state.counters["label"] = page->timelineLabel->text() == "00:00:00" ? 0 : 1;
}
BENCHMARK(DayStripScrollStepWithNeedleLabel)->Unit(benchmark::kMillisecond);

}  // namespace
