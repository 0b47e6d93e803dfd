// End-to-end tests on the real clock: runs the main run loop until a condition holds.
#pragma once

#include <chrono>
#include <functional>

#include "compat/Clock.h"
#include "kit/RunLoop.h"

namespace testsupport {

// Runs the main loop until `done` or `seconds` have passed; false on time-out.
inline bool pumpUntil(const std::function<bool()>& done, int seconds) {
    const auto deadline = compat::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (compat::now() > deadline) return false;
        kit::RunLoop::main().runUntilIdle();
        compat::sleepFor(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace testsupport
