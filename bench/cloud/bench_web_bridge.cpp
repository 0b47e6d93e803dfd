// One polling tick of a cloud page (type 3) with the real web engine under a private X server:
// the tick reads its getters one after another, each a synchronous evaluation in the page, with
// no request pending (the common case: every 0.2 s while the page shows). Reports the wall time
// per tick and the main thread's own CPU time per tick (mean and 99th percentile).
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "BuildPaths.h"
#include "cloud/BrowserHost.h"
#include "cloud/BrowserViewController.h"
#include "compat/Log.h"
#include "kit/RunLoop.h"
#include "kit/WebView.h"
#include "tests/support/Xvfb.h"

namespace {

double threadCpuMicros() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

struct QuietHost final : cloud::BrowserHost {
    void showActivityView(int) override {}
    void hideActivityView() override {}
};

class BenchBrowser final : public cloud::BrowserViewController {
public:
    using BrowserViewController::BrowserViewController;
    bool openPage(const std::string& path) {
        myWebView = std::make_shared<kit::WebView>();
        kit::WebRequest request;
        request.url = "file://" + path;
        myWebView->load(request);
        for (int i = 0; i < 2000; ++i) {
            kit::RunLoop::main().runUntilIdle();
            if (myWebView->evaluateJavaScriptSync("typeof requests", std::chrono::milliseconds(100)) == "object")
                return true;
        }
        return false;
    }
};

void BM_CloudPageTick(benchmark::State& state) {
    compat::LogCapture quiet;
    if (!testsupport::sharedXvfb().ok()) {
        state.SkipWithError("no Xvfb");
        return;
    }
    auto screen = std::make_shared<BenchBrowser>(std::make_shared<QuietHost>());
    screen->viewType = cloud::BrowserViewController::kCloudLogin;
    if (!screen->openPage(VM_SOURCE_DIR "/tests/cloud/pages/bridge.html")) {
        state.SkipWithError("the page did not load (no web engine?)");
        return;
    }
    std::vector<double> cpu;
    for (auto _ : state) {
        const double before = threadCpuMicros();
        screen->htmlPoolingTimer();
        cpu.push_back(threadCpuMicros() - before);
    }
    if (cpu.empty()) return;
    double sum = 0;
    for (double c : cpu) sum += c;
    std::sort(cpu.begin(), cpu.end());
    state.counters["cpu_mean_us"] = sum / double(cpu.size());
    state.counters["cpu_p99_us"] = cpu[std::min(cpu.size() - 1, cpu.size() * 99 / 100)];
}
BENCHMARK(BM_CloudPageTick)->Unit(benchmark::kMicrosecond)->Iterations(300);

}  // namespace
