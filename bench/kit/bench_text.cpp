// Laying out one label of a device's name, from 10 kB to 1 MB of text, as the device list does
// (one line, truncated at the tail, in the middle or at the head, or wrapped into lines): the
// cost must grow with the text, not with its square (1 MB about 10 times 100 kB).
#include <benchmark/benchmark.h>

#include <string>

#include "kit/Text.h"

namespace {

std::string deviceName(size_t bytes) {
    std::string text;
    const std::string word = "Camera gate ";
    while (text.size() < bytes) text += word;
    text.resize(bytes);
    return text;
}

void layOut(benchmark::State& state, kit::LineBreakMode mode, int maxLines) {
    kit::AttributedText text;
    text.append(deviceName(static_cast<size_t>(state.range(0))), kit::TextAttributes{});
    kit::TextLayoutOptions options;
    options.width = 220;
    options.maxLines = maxLines;
    options.lineBreak = mode;
    kit::TextLayout layout;
    for (auto _ : state) {
        layout.layout(text, options);
        benchmark::DoNotOptimize(layout.size());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_LabelTruncatedAtTheTail(benchmark::State& s) { layOut(s, kit::LineBreakMode::TruncateTail, 1); }
void BM_LabelTruncatedInTheMiddle(benchmark::State& s) { layOut(s, kit::LineBreakMode::TruncateMiddle, 1); }
void BM_LabelTruncatedAtTheHead(benchmark::State& s) { layOut(s, kit::LineBreakMode::TruncateHead, 1); }
void BM_LabelWrapped(benchmark::State& s) { layOut(s, kit::LineBreakMode::WordWrap, 0); }

}  // namespace

BENCHMARK(BM_LabelTruncatedAtTheTail)->Arg(10 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabelTruncatedInTheMiddle)->Arg(10 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabelTruncatedAtTheHead)->Arg(10 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabelWrapped)->Arg(10 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
