// Play press to first picture on the timeline screen: the controller with its own play view on
// a recorder (devsim) whose day shows a bar; from the press of Play with the needle on the bar
// to the first picture in the channel grid's cell, on the main thread. A fresh screen each run;
// the figure is the median (p50) over the runs, p90 beside it.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/picture_runs.h"
#include "bench/support/temp_dir.h"
#include "compat/Log.h"
#include "kit/RunLoop.h"
#include "kit/View.h"
#include "playback/engine/objects/DeviceInfo.h"
#include "playback/engine/objects/UtilityBase.h"
#include "playback/engine/objects/UtilityPB.h"
#include "playback/screens/PBTimeLineController.h"
#include "playback/widgets/ChannelStateView.h"
#include "playback/widgets/ChannelView.h"
#include "tests/playback/engine/objects/PBTestHost.h"
#include "tests/support/DevSim.h"

namespace {

// Runs the main loop until `done` holds or 30 s have passed; `between` runs between its passes.
template <class F, class G = void (*)()> bool mainUntil(F done, G between = [] {}) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        between();
        if (kit::RunLoop::main().runUntilIdle() == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

void BM_PlayPressToFirstPicture(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1));
    const std::string dir = benchsupport::makeTempDir();
    const std::string es = benchsupport::encodeTestClip(dir, width, height);
    if (es.empty()) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    // Channel 1 recorded on 3 March 2024 from 10:00 to 10:30 (device time: UTC fields).
    testsupport::DevSim sim(
        R"({"listeners": [{"name": "http", "protocol": "recorder", "port": 0}],
          "http": {"user": "admin", "password": "admin123", "download_method": 1,
            "login_extra": ["User-Level=SUPERVISOR"],
            "channels": {"1": {"ranges": [["2024/03/03 10:00:00", "2024/03/03 10:30:00"]]}},
            "download": {"form": "ok", "recording": {"codec": "h264", "video": ")" +
        es + R"(", "fps": 25, "frame_delay_ms": 40, "start": 1709460900}}}})");
    if (!sim.ok()) {
        state.SkipWithError(sim.error().c_str());
        return;
    }
    // VM_BENCH_LOG=1 keeps the engine's log on the terminal.
    std::unique_ptr<compat::LogCapture> quiet;
    if (!std::getenv("VM_BENCH_LOG")) quiet = std::make_unique<compat::LogCapture>();
    setenv("TZ", "UTC", 1);
    tzset();
    kit::RunLoop::main().runUntilIdle();  // this thread is the main thread
    UtilityBase::globalInit();
    PBTestHost host;
    host.port = sim.port();
    UtilityPB::shared().downloadFilePath = dir + "/download.zkv";
    pbLibraryValues().downloadResolutionIndex = 6;
    DeviceInfo device;
    pointAtFourChannelRecorder(device, sim.port());
    device.pbTimelineSearchCHStrVal = "1";
    auto parent = kit::make<kit::View>(kit::Rect{0, 0, 640, 480});
    std::vector<double> ms;
    benchsupport::PlayStartStages stages;
    for (auto _ : state) {
        std::weak_ptr<screens::PBTimeLineController> weak;
        double elapsed = -1;
        {
            auto c = screens::PBTimeLineController::create(&device, parent.get(), parent->bounds(), nullptr);
            weak = c;
            c->active = true;
            c->initSemaphore();
            c->setSelectedDate(1709460900);  // 10:15
            if (!mainUntil([&] { return !c->recordViews().mins.empty() && !c->cgiTreadRunning(); }) ||
                !c->recordUnderCursor()) {
                state.SkipWithError("no bar under the needle");
                break;
            }
            ChannelStateView* cell = c->channelDynamicalView()->channelStateViewFromChNum(1);
            stages.begin();
            const auto t0 = std::chrono::steady_clock::now();
            c->btnPlayPause(screens::PBPlaySender::Button);
            const bool shown =
                mainUntil([&] { return bool(cell->channelView()->contents()); }, [&] { stages.look(); });
            elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            stages.end();
            state.SetIterationTime(elapsed / 1000);
            c->preRelease();
            if (!shown) {
                state.SkipWithError("no picture within 30 s");
                break;
            }
        }
        if (!mainUntil([&] { return weak.expired(); })) {
            state.SkipWithError("the screen was not released");
            break;
        }
        ms.push_back(elapsed);
    }
    std::filesystem::remove_all(dir);
    benchsupport::reportP50P90(state, std::move(ms));
    stages.report(state);
}

BENCHMARK(BM_PlayPressToFirstPicture)
    ->Args({176, 144})
    ->Args({640, 480})
    ->Args({1920, 1080})
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
