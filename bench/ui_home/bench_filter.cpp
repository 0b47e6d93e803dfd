// The name search's cost per keystroke: the typed text folded once, then tested against 5,000
// device names (plain, accented and CJK), as the list's filter does on every change of the field.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ui/home/NameFilter.h"

namespace {

std::vector<std::string> names() {
    static const char* const stems[] = {"Device ", "École ", "Straße ", "門口 ", "ΣΟΦΙΑ ", "Garage "};
    std::vector<std::string> out;
    for (int i = 0; i < 5000; ++i) out.push_back(stems[i % 6] + std::to_string(i));
    return out;
}

// Each iteration is one keystroke of "device 4999", cycling through its prefixes.
void BM_FilterKeystroke5000(benchmark::State& state) {
    const std::vector<std::string> list = names();
    const std::string typed = "DEVICE 4999";
    size_t length = 1, matched = 0;
    for (auto _ : state) {
        const std::string folded = home::foldCase(std::string_view(typed).substr(0, length));
        matched = 0;
        for (const std::string& name : list) matched += home::nameContainsFolded(name, folded);
        benchmark::DoNotOptimize(matched);
        length = length % typed.size() + 1;
    }
    state.counters["names"] = double(list.size());
}
BENCHMARK(BM_FilterKeystroke5000)->Unit(benchmark::kMicrosecond);

}  // namespace
