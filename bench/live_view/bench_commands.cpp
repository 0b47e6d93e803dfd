// The live view's dispatcher:
//  - one control's command to its SET_PARAMETER line at the live client (44/15 →
//    "resolution: hd1080p"): p50 and p99 in microseconds;
//  - the main loop's tick latency (a posted task until it runs) while 20 CGI commands are in
//    flight against a device that answers after 500 ms: p50 and p99 in milliseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "app/AddrItem.h"
#include "compat/Clock.h"
#include "compat/Log.h"
#include "kit/RunLoop.h"
#include "live/view/VideoViewController.h"

namespace {

using Clock = std::chrono::steady_clock;

// Drives a real view controller with its outward calls replaced, so that only the dispatcher is
// measured. The first benchmark swaps the live client's setParameter for a counter and checks that
// counter around each command. The second swaps the CGI sender for a 500 ms sleep, then keeps
// posting small tasks to the main loop until the view reports no command in flight. Both need the
// channel records initialised before the view is made.
std::atomic<int> g_lines{0};
int countSetParameter(int, const char (*)[32], const char (*)[256], int count) {
    g_lines += count;
    return 1;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    // The index is cut, not rounded: 200 samples at 0.99 give 198. The min keeps p = 1 inside the
    // vector.
    return v[std::min(v.size() - 1, size_t(double(v.size()) * p))];
}

std::shared_ptr<VideoViewController> makeView(decode::_tagVIDEOCHANNELS* records) {
    auto view = std::make_shared<VideoViewController>(std::make_shared<LiveViewHost>(), records);
    LiveClientCalls calls;
    calls.setParameter = &countSetParameter;
    view->setLiveClientCalls(calls);
    auto item = std::make_shared<AddrItem>();
    item->setName("bench");
    view->setCurAddrItem(item);
    return view;
}

void BM_DispatchToSetParameter(benchmark::State& state) {
    compat::LogCapture quiet;
    // The view gets only a raw pointer to these records. Declared before it, they are destroyed
    // after it.
    std::unique_ptr<decode::_tagVIDEOCHANNELS[]> records(new decode::_tagVIDEOCHANNELS[decode::kVideoChannelCount]);
    decode::initVideoChannels(records.get(), decode::kVideoChannelCount);
    auto view = makeView(records.get());
    std::vector<double> us;
    for (auto _ : state) {
        // Taken before the command because the check below wants exactly one more line by the time
        // sendDeviceCommand returns; a line sent later would count as missing.
        const int before = g_lines;
        const auto start = Clock::now();
        view->sendDeviceCommand(44, 15, 0, false, false, false);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        if (g_lines != before + 1) state.SkipWithError("no SET_PARAMETER line");
    }
    state.counters["p50_us"] = percentile(us, 0.5);
    state.counters["p99_us"] = percentile(us, 0.99);
}
BENCHMARK(BM_DispatchToSetParameter)->Unit(benchmark::kMicrosecond);

void BM_MainLoopTickWith20CommandsInFlight(benchmark::State& state) {
    compat::LogCapture quiet;
    std::unique_ptr<decode::_tagVIDEOCHANNELS[]> records(new decode::_tagVIDEOCHANNELS[decode::kVideoChannelCount]);
    decode::initVideoChannels(records.get(), decode::kVideoChannelCount);
    auto view = makeView(records.get());
    view->setCommandSender([](ZKV::_tagZKV_CGIInfo&, std::string&) {
        compat::sleepMs(500);
        return 1;
    });
    std::vector<double> ms;
    for (auto _ : state) {
        for (int i = 0; i < 20; ++i) view->sendDeviceCommand(21, 5, 0, false, false, false);
        while (view->commandsInFlight() > 0) {
            const auto posted = Clock::now();
            std::atomic<bool> ran{false};
            // The lambda holds ran and posted by reference, so this round must not end before the
            // task has run; the inner loop makes sure of that.
            kit::RunLoop::main().post([&] {
                ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - posted).count());
                ran = true;
            });
            while (!ran) kit::RunLoop::main().runUntilIdle();
            // Spaces the samples: a 500 ms command spans at most 100 of these pauses.
            compat::sleepMs(5);
        }
    }
    // Commands have to finish before the view goes away, and the main loop is then drained of what
    // they may have posted.
    view->waitCommandsIdle(std::chrono::seconds(10));
    kit::RunLoop::main().runUntilIdle();
    state.counters["tick_p50_ms"] = percentile(ms, 0.5);
    state.counters["tick_p99_ms"] = percentile(ms, 0.99);
}
BENCHMARK(BM_MainLoopTickWith20CommandsInFlight)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
