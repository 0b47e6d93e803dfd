// Moving a manual clock in step with the threads that sleep on it: a step advances the clock
// and then waits (real time, bounded) until the woken threads have settled into their next
// waits, so each step is one turn of their loops.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

#include "compat/Clock.h"

namespace testsupport {

// Waits until some thread sleeps on `clock`, then advances it by `by` and waits until `wakers`
// more waits have begun.
inline void stepClock(compat::ManualClock& clock, compat::Nanos by, int wakers = 1) {
    using namespace std::chrono_literals;
    for (int i = 0; i < 50000 && clock.waiterCount() == 0; ++i) std::this_thread::sleep_for(20us);
    const uint64_t before = clock.waitsStarted();
    clock.advance(by);
    for (int i = 0; i < 50000 && clock.waitsStarted() < before + uint64_t(wakers); ++i)
        std::this_thread::sleep_for(20us);
}

}  // namespace testsupport
