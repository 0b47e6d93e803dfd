// Benchmark helpers for a screen that loads through a device session: turning the main loop
// while waiting, timing, and taking the screen down outside the timed part.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>

#include "kit/RunLoop.h"

namespace benchsupport {

inline double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// One turn of the main loop; a short sleep when nothing was waiting.
inline void turnMainLoop() {
    if (kit::RunLoop::main().runUntilIdle() == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// Untimed: the session's workers end, then the screen goes and its last posts run.
template <class Session, class Screen>
void dropScreen(benchmark::State& state, Session& session, std::shared_ptr<Screen>& screen) {
    state.PauseTiming();
    while (session.runningWorkers() != 0) kit::RunLoop::main().runUntilIdle();
    screen.reset();
    kit::RunLoop::main().runUntilIdle();
    state.ResumeTiming();
}

}  // namespace benchsupport
