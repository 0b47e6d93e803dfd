// A phone's sub-screen round trip against the simulated device: the system log opens over the
// live view (the stream is torn down), then closes (the view logs in again). Timed from the
// close to the first new picture decoded into the tile: p50 and p99 of 20 round trips. The
// device streams a 640x360 H.264 clip at 25 frames a second, a key frame every 25, from its
// first frame on every login, through the real live client on loopback.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/AddrItem.h"
#include "app/SlotPools.h"
#include "bench/support/temp_dir.h"
#include "compat/Log.h"
#include "decode/view/VideoView.h"
#include "kit/RunLoop.h"
#include "kit/ViewController.h"
#include "live/client/live_client.h"
#include "live/view/ReloginSeam.h"
#include "live/view/SubScreens.h"
#include "live/view/VideoViewController.h"
#include "tests/live/view/frame_device_scenario.h"
#include "tests/support/DevSim.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

class BenchHost : public LiveViewHost, public liveview::LiveSessionHost {
public:
    std::mutex& lockLiveLogin() override { return loginLock; }
    // The pools take the same flag throughout: true selects the decoder slots, false the recorder
    // slots, so a slot must go back under the flag it was taken with.
    void freeDecoderSlot(int slot) override { pools.freeSlot(true, slot); }
    int getValidSlot(bool decoder) override { return pools.getValidSlot(decoder); }
    void freeRecorderSlot(int slot) override { pools.freeSlot(false, slot); }
    int cpuCount() const override { return 2; }
    SlotPools pools;
    std::mutex loginLock;
};

// The system log stands in as an empty screen.
struct ScreenHost : liveview::SubScreenHost {
    // Both arguments are ignored: whatever screen is requested, the caller gets a new plain
    // controller of its own, so no screen's content weighs on the round trip.
    std::shared_ptr<kit::ViewController> makeSubScreen(const liveview::SubScreenRequest&,
                                                       std::weak_ptr<VideoViewController>) override {
        return std::make_shared<kit::ViewController>();
    }
};

// Live channel 1 over interleaved TCP, plain RTSP from DESCRIBE.
live_login_info loginTo(int port) {
    live_login_info info;
    // Zeroing first gives every field not set below a defined value of 0.
    std::memset(&info, 0, sizeof info);
    std::snprintf(info.user, sizeof info.user, "admin");
    std::snprintf(info.password, sizeof info.password, "secret");
    std::snprintf(info.login_path, sizeof info.login_path, "h264");
    std::snprintf(info.host, sizeof info.host, "127.0.0.1");
    std::snprintf(info.port, sizeof info.port, "%d", port);
    info.channel = 1;
    info.cache_bytes = 512 * 1024;
    // The descriptors start at -1 because 0 is a valid descriptor and the zeroed struct would
    // otherwise seem to hold open sockets.
    info.input_socket = info.output_socket = info.spare_input_socket = -1;
    info.channel_key = 1;
    info.tunnel_stage = 2;
    info.socket_type = 1;
    info.audio_code = 1;
    info.video_code = 255;
    return info;
}

// Pumps the main loop on the calling thread until the condition holds, since work posted there
// runs only inside runUntilIdle. The condition is tested before the deadline, so one that already
// holds succeeds even with no time left. False means the time ran out; a long pass of the loop can
// overrun the limit, which is checked only between passes.
bool runMainUntil(const std::function<bool()>& done, double seconds) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (Clock::now() > until) return false;
        kit::RunLoop::main().runUntilIdle();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Nearest-rank percentile over a sorted copy, so the caller's samples keep their order. With 20
// samples, p = 0.5 gives 0.5 * 19 + 0.5 = 10, the 11th smallest, and p = 0.99 gives 19.31, cut to
// 19, the largest. The samples must not be empty: size() - 1 would wrap around.
double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

void BM_PhoneSubScreenRoundTrip(benchmark::State& state) {
    compat::LogCapture quiet;
    const benchsupport::TempDir temp;  // removed on every way out
    const fs::path dir = temp.path();
    const std::string clip = (dir / "clip.h264").string();
    const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=640x360:r=25 -t 4 -c:v libx264 "
                                "-preset veryfast -bf 0 -g 25 -f h264 " + clip;
    if (std::system(command.c_str()) != 0) {
        state.SkipWithError("ffmpeg failed");
        return;
    }
    // Every connection runs the script from its start: each login streams from the first (key)
    // frame; the clip repeats.
    testsupport::DevSim device(frame_test::deviceScenario(clip, 640, 360, 0));
    if (!device.ok()) {
        state.SkipWithError(device.error().c_str());
        return;
    }
    Live_Init(nullptr);

    // The view and its video area get only a raw pointer to this table, so it is declared before
    // them and has to outlive both.
    std::unique_ptr<decode::_tagVIDEOCHANNELS[]> records{new decode::_tagVIDEOCHANNELS[decode::kVideoChannelCount]};
    decode::initVideoChannels(records.get(), decode::kVideoChannelCount);
    auto host = std::make_shared<BenchHost>();
    auto view = std::make_shared<VideoViewController>(host, records.get());
    decode::VideoEnvironment env;
    env.appPreviewTempPath = dir;
    view->myView = std::make_shared<decode::VideoView>(kit::Rect{0, 0, 375, 211}, records.get(), env);
    view->myView->setLiveView(std::static_pointer_cast<decode::VideoViewControllerLink>(view));
    view->setSubScreenHost(std::make_shared<ScreenHost>());
    auto item = std::make_shared<AddrItem>();
    item->setName("cam");
    item->setUuid("bench-cam");
    item->webServerID = 40;
    item->loginState = 1;
    item->setPLoginStruct(std::make_shared<live_login_info>(loginTo(device.port("rtsp"))));
    view->setCurAddrItem(item);
    live_callbacks callbacks = view->liveCallbacks(false);
    Live_Login(item->pLoginStruct().get(), &callbacks);

    // Login alone is not enough: the tile must also hold a decoder slot, and 0 is a valid slot
    // number.
    auto playing = [&] { return item->loginState == 5 && records[0].decSlot >= 0; };
    if (!runMainUntil(playing, 20)) {
        state.SkipWithError("the first login shows no picture");
        return;
    }
    std::vector<double> ms;
    for (auto _ : state) {
        for (int round = 0; round < 20; ++round) {
            view->openSystemLog();
            if (!runMainUntil([&] { return records[0].logoutEnd == 1; }, 10)) {
                state.SkipWithError("no logout");
                // Leaves only the inner loop; with a single iteration, control then reaches the
                // teardown below, which the live view still needs.
                break;
            }
            // Read only once the logout has ended; taken earlier, a last picture of the old stream
            // could pass for the first of the new one.
            const uint8_t before = records[0].pushBufferIndex;
            // A watcher sees the picture arrive on the stream thread; the main loop runs meanwhile.
            std::atomic<bool> seen{false};
            Clock::time_point at{};
            // Taken before the watcher starts, so the sample covers the thread's start and the
            // whole close call, and a picture that arrives during that call is still caught.
            const Clock::time_point closed = Clock::now();
            std::thread watcher([&] {
                const auto until = closed + std::chrono::seconds(20);
                while (Clock::now() < until) {
                    // Compared for inequality, not order, so an index that wraps to a smaller
                    // value still counts as a new picture.
                    if (records[0].pushBufferIndex != before && !view->bOpenSystemLog()) {
                        // The time is stored before the flag is raised, and the main thread reads
                        // it only after the join and only if the flag is set.
                        at = Clock::now();
                        seen = true;
                        return;
                    }
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                }
            });
            view->handleSystemLogClose();
            // One second longer than the watcher's own 20, so the watcher normally gives up first
            // and the join does not block for long. The flag, not this result, decides below.
            runMainUntil([&] { return seen.load(); }, 21);
            watcher.join();
            if (!seen) {
                state.SkipWithError("no picture after the close");
                break;
            }
            ms.push_back(std::chrono::duration<double, std::milli>(at - closed).count());
            // Untimed: lets the relogin finish, so the next round opens the log over a view that
            // is logged in again.
            runMainUntil([&] { return !view->getReloginStatus() && item->loginState == 5; }, 10);
        }
    }
    // Guards percentile, which needs at least one sample; a failure in the first round leaves
    // none.
    if (!ms.empty()) {
        state.counters["p50_ms"] = percentile(ms, 0.5);
        state.counters["p99_ms"] = percentile(ms, 0.99);
        state.counters["rounds"] = double(ms.size());
    }
    view->stopRelogin();
    view->setBCloseView(true);
    Live_Logout(1, 0);
    runMainUntil([&] { return records[0].logoutEnd == 1; }, 10);
    view->waitCommandsIdle(std::chrono::seconds(20));
    kit::RunLoop::main().runUntilIdle();
    // Channels are freed while the view still exists, after its commands and the posted work have
    // had their chance to finish.
    for (int i = 0; i < decode::kVideoChannelCount; ++i) view->freeChannelResource(i);
    view.reset();
    // Runs whatever releasing the view posted, while the channel table and the simulated device
    // are still alive.
    kit::RunLoop::main().runUntilIdle();
}
// One iteration already holds the 20 round trips, so its reported time also includes the opening
// and settling phases; the per-trip figures are the counters. Real time is used because the waits
// mostly sleep, which CPU time would miss.
BENCHMARK(BM_PhoneSubScreenRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
