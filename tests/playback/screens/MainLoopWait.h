// The tests' thread is the main thread: it serves the workers' hops to the main loop while it
// waits for a condition, bounded in real time (the workers may talk to devsim over sockets).
#pragma once

#include <chrono>
#include <thread>

#include "kit/RunLoop.h"

template <class F> bool runMainUntil(F done, int limitMs = 10000) {
    for (int i = 0; i < limitMs; ++i) {
        kit::RunLoop::main().runUntilIdle();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}
