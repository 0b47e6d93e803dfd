// Fingers and turns on the live screen:
//  - touch to request of an auto-move step: a finger crossing the next 40-point step on the
//    picture until the device's request leaves the command worker on cmdQueue (p50/p99, ms);
//  - the stream thread's wait for lockThreadSync while the screen turns: a stream thread takes
//    the lock for each of 16 tiles' pictures every 40 ms while the window turns 100 times
//    (didRotate re-lays out under the lock): p99 of the waits (ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "app/AddrItem.h"
#include "app/DeviceLogin.h"
#include "compat/Log.h"
#include "decode/view/VideoView.h"
#include "kit/RunLoop.h"
#include "kit/Screen.h"
#include "kit/SyntheticTouches.h"
#include "kit/Window.h"
#include "live/view/VideoViewController.h"

namespace {

using Clock = std::chrono::steady_clock;

// Puts a view controller into a window with a device that counts as playing, then works it from
// outside. One benchmark moves a synthetic finger and times the request that comes out at a
// replaced command sender; the other turns the window on the main thread while a second thread
// competes for the view's lock. Both share the Screen fixture, which settles the main loop before
// measuring and waits for commands before taking the window apart.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    // With 120 samples p99 takes index 118. A p of 1.0 would land one past the end, and the min
    // turns that into the largest sample.
    return v[std::min(v.size() - 1, size_t(double(v.size()) * p))];
}

struct Screen {
    // Members are destroyed in reverse order, so the records outlive the view that was given a raw
    // pointer to them.
    std::unique_ptr<decode::_tagVIDEOCHANNELS[]> records{new decode::_tagVIDEOCHANNELS[decode::kVideoChannelCount]};
    std::shared_ptr<VideoViewController> view;
    std::shared_ptr<AddrItem> item = std::make_shared<AddrItem>();
    std::shared_ptr<kit::Window> window = kit::make<kit::Window>(kit::Screen::main().bounds());

    Screen() {
        decode::initVideoChannels(records.get(), decode::kVideoChannelCount);
        view = std::make_shared<VideoViewController>(std::make_shared<LiveViewHost>(), records.get());
        item->setName("bench");
        item->isDVRServer = 1;
        item->webServerID = 40;
        item->loginState = app::login::KORVEL_STATE_PLAYING;
        view->setCurAddrItem(item);
        window->setRootViewController(view);
        window->makeKeyAndVisible();
        kit::RunLoop::main().runUntilIdle();
    }
    ~Screen() {
        // Commands still running may use the view, so they are waited for before the window lets
        // go of it; the last drain runs what the detaching posted.
        view->waitCommandsIdle(std::chrono::seconds(10));
        window->setRootViewController(nullptr);
        kit::RunLoop::main().runUntilIdle();
    }
};

void BM_AutoMoveTouchToRequest(benchmark::State& state) {
    compat::LogCapture quiet;
    Screen s;
    {
        auto record = s.view->liveInfoRecord(1);
        record->cmdChannel = 1;
        record->capability.bValid = 1;
        reinterpret_cast<uint8_t*>(&record->capability.ch[0])[42] = 1;  // auto move supported
    }
    std::atomic<int> requests{0};
    std::atomic<int64_t> lastAt{0};
    s.view->setCommandSender([&](ZKV::_tagZKV_CGIInfo&, std::string&) {
        // The time is stored before the count goes up. The waiting loop watches the count, so once
        // it sees a change lastAt already belongs to that request.
        lastAt = Clock::now().time_since_epoch().count();
        ++requests;
        return 1;
    });
    s.view->bPTZFunctionPermit = true;
    s.view->setBPTZSwipeOn(true);
    s.view->myView->rectImage = kit::Rect{0, 0, s.view->myView->bounds().width(), 200};
    // Touches are given in window coordinates while rectImage is in the view's own, hence the
    // conversion.
    const kit::Rect picture = s.view->myView->convertRectTo(s.view->myView->rectImage, s.window.get());
    kit::SyntheticTouches fingers(*s.window);
    std::vector<double> ms;
    for (auto _ : state) {
        fingers.down(0, {picture.x() + 10, picture.y() + 100});
        // Six moves of 40 points take the finger from x + 10 to x + 250, at half the picture's
        // height of 200. Over 20 iterations that makes 120 samples.
        for (int step = 1; step <= 6; ++step) {
            // Read before the move, since the request may leave on the worker before move returns.
            const int before = requests;
            const auto touched = Clock::now();
            fingers.move(0, {picture.x() + 10 + 40 * step, picture.y() + 100});
            while (requests == before) std::this_thread::yield();
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::duration(lastAt.load()) -
                                                                   touched.time_since_epoch())
                             .count());
        }
        fingers.up(0);
        // The sender refers to requests and lastAt, which are destroyed before s, so no command
        // may be left over when the loop ends. It also keeps one swipe's commands out of the next
        // swipe's count.
        s.view->cmdQueue().waitUntilAllOperationsAreFinished(std::chrono::seconds(10));
        s.view->waitCommandsIdle(std::chrono::seconds(10));
        kit::RunLoop::main().runUntilIdle();
    }
    state.counters["p50_ms"] = percentile(ms, 0.5);
    state.counters["p99_ms"] = percentile(ms, 0.99);
}
BENCHMARK(BM_AutoMoveTouchToRequest)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_StreamWaitDuringRotation(benchmark::State& state) {
    compat::LogCapture quiet;
    Screen s;
    std::atomic<bool> stop{false};
    std::vector<double> waits;
    for (auto _ : state) {
        // Needs no lock of its own: the main thread touches waits only before the stream thread
        // starts and after it is joined. Clearing it means the counters describe the last
        // iteration.
        waits.clear();
        stop = false;
        std::thread stream([&] {
            while (!stop) {
                for (int tile = 0; tile < 16 && !stop; ++tile) {
                    const auto asked = Clock::now();
                    // The guard lasts for one tile, so the lock is free again between tiles and a
                    // turn can get in.
                    std::lock_guard guard(s.view->lockThreadSync);
                    waits.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
            }
        });
        // Each turn is pumped for 350 ms, so 100 turns take about 35 seconds, which is why one
        // iteration is enough. Turn 99 is odd and ends in portrait.
        for (int turn = 0; turn < 100; ++turn) {
            s.window->deviceDidRotate(turn % 2 ? kit::Orientation::Portrait : kit::Orientation::LandscapeRight);
            // The turn's animation ends on the real clock; its completion runs didRotate.
            const auto until = Clock::now() + std::chrono::milliseconds(350);
            while (Clock::now() < until) kit::RunLoop::main().runUntilIdle();
        }
        stop = true;
        stream.join();
    }
    // The screen is shared by the process, so it is put back to portrait for whatever runs next.
    if (kit::Screen::main().orientation() != kit::Orientation::Portrait) {
        s.window->deviceDidRotate(kit::Orientation::Portrait);
        kit::RunLoop::main().runUntilIdle();
    }
    state.counters["wait_p99_ms"] = percentile(waits, 0.99);
    state.counters["wait_max_ms"] = percentile(waits, 1.0);
}
BENCHMARK(BM_StreamWaitDuringRotation)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
