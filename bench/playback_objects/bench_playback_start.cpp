// A playback session's start against devsim's recorder: from the call that adds the engine
// session (`ZKVPB_DL_Add` inside the start) to the first picture the play view receives on the
// main thread. The figure is the median (p50) over the runs; p90 beside it.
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
#include "playback/engine/objects/DeviceInfo.h"
#include "playback/engine/objects/PBScreens.h"
#include "playback/engine/objects/PlayBack.h"
#include "playback/engine/objects/UtilityBase.h"
#include "tests/playback/engine/objects/PBTestHost.h"
#include "tests/playback/engine/objects/PBTestTimeline.h"
#include "tests/support/DevSim.h"

namespace {

// Stands in for the play view and notes when a picture has arrived. For each run the benchmark
// starts a session on this view, then keeps running the main loop, through which updates arrive,
// until `seen` turns true or the time limit passes. The session is taken down before the view and
// its timeline go out of scope.
class FirstPicture : public PBPlayView {
public:
    PBTestTimeline* timeline = nullptr;
    PBTimeLineController* timeLineController() const override { return timeline; }
    bool seen = false;
    // Updates without an image do not count, and once set the flag stays set whatever follows.
    void updatePBMultiCHPlayView(const PBMultiCHPlayUpdate& u) override { seen = seen || u.image.has_value(); }
};

void BM_DLAddToFirstMainThreadPicture(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1));
    const std::string dir = benchsupport::makeTempDir();
    const std::string es = benchsupport::encodeTestClip(dir, width, height);
    if (es.empty()) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    // The simulator listens on port 0, so the system picks a free port, which `sim.port()` gives
    // to the device below. The recording starts at the same second the session asks for.
    testsupport::DevSim sim(
        R"({"listeners": [{"name": "http", "protocol": "device", "port": 0}], "http": {"routes": []},
          "recorder": {"user": "admin", "password": "admin123", "status_lines": false,
            "product": {"Product-Name": "NAS-8", "Product-ID": "NAS8"}, "video_sources": 8, "audio_sources": 0,
            "download": {"form": "ok", "recording": {"framing": "rtp_ext", "codec": "h264", "video": ")" +
        es + R"(", "fps": 25, "start": 1704164645}}}})");
    if (!sim.ok()) {
        state.SkipWithError(sim.error().c_str());
        return;
    }
    // VM_BENCH_LOG=1 keeps the engine's log on the terminal.
    std::unique_ptr<compat::LogCapture> quiet;
    // Held by pointer so that the capture can be left out, yet lasts to the end of the function
    // when made.
    if (!std::getenv("VM_BENCH_LOG")) quiet = std::make_unique<compat::LogCapture>();
    kit::RunLoop::main().runUntilIdle();  // this thread is the main thread
    UtilityBase::globalInit();
    PBTestHost host;
    UtilityPB::shared().downloadFilePath = dir + "/download.zkv";
    DeviceInfo device;
    device.setIpaddress("127.0.0.1");
    device.setPort(std::to_string(sim.port()));
    device.setUsername("admin");
    device.setPasswd("admin123");
    std::vector<double> ms;
    benchsupport::PlayStartStages stages;
    for (auto _ : state) {
        PBTestTimeline timeline;
        FirstPicture view;
        // Set before the session starts, since the view hands out a null timeline until then.
        view.timeline = &timeline;
        stages.begin();
        const auto t0 = std::chrono::steady_clock::now();
        // Asks for ten seconds of channel 1, from 1704164645 to 1704164655. The clock is already
        // running, so the time spent in this call counts.
        auto session = PlayBack::initWithMultiCH(&device, "1", 1704164645, 1704164655, &view, 1, nullptr);
        if (!session) {
            state.SkipWithError("the session was refused");
            break;
        }
        const auto limit = t0 + std::chrono::seconds(30);
        while (!view.seen && std::chrono::steady_clock::now() < limit) {
            stages.look();
            // Sleeps only when the loop had nothing to run, which keeps the wait from spinning and
            // adds roughly 0.2 ms of uncertainty to the figure.
            if (kit::RunLoop::main().runUntilIdle() == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        stages.end();
        // Manual time is given in seconds: 250 ms is passed as 0.25.
        state.SetIterationTime(elapsed / 1000);
        session->preRelease();
        session.reset();
        // Runs what the teardown left queued while the view and the timeline still exist, and
        // keeps it out of the next run's time.
        kit::RunLoop::main().runUntilIdle();
        // Checked after the teardown, so a run that timed out also releases its session; its time
        // is not added to the percentiles.
        if (!view.seen) {
            state.SkipWithError("no picture within 30 s");
            break;
        }
        ms.push_back(elapsed);
    }
    std::filesystem::remove_all(dir);
    benchsupport::reportP50P90(state, std::move(ms));
    stages.report(state);
}

// Manual timing leaves the teardown out of the figure. Each picture size gets its own clip,
// simulator and 20 runs.
BENCHMARK(BM_DLAddToFirstMainThreadPicture)
    ->Args({176, 144})
    ->Args({640, 480})
    ->Args({1920, 1080})
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace


