// The record calendar: turning to the next month with every one of its 31 days a record day
// (page built, laid out and rendered at scale 3), at the 414-point layout.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <set>
#include <string>

#include "kit/Render.h"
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

}  // namespace
