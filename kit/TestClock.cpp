#include "kit/TestClock.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "compat/Log.h"
#include "kit/RunLoop.h"

namespace kit {

TestClock::TestClock()
    : clock_(std::make_unique<compat::ManualClock>(compat::now())),
      scope_(std::make_unique<compat::ScopedClock>(*clock_)) {
    // A loop asleep until a deadline of the previous clock would not see this one move.
    RunLoop::wakeAll();
}

TestClock::~TestClock() {
    scope_.reset();
    // A run loop asleep on the manual clock wakes and waits again on the restored clock.
    RunLoop::wakeAll();
    // Any other thread still asleep on the manual clock touches it when it wakes, so the clock
    // may only go once none is left. A wait that holds on to this clock (compat::sleepFor) ends
    // only when its deadline passes, so after a short grace time jumps far ahead: waits begun on
    // this clock end now. Real time, not the program clock: other threads must get to run, and
    // an outer test clock may be in force again.
    auto waitForNoSleepers = [this](std::chrono::milliseconds patience) {
        for (auto waited = std::chrono::microseconds(0); clock_->waiterCount() > 0 && waited < patience;
             waited += std::chrono::microseconds(50))
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        return clock_->waiterCount() == 0;
    };
    if (!waitForNoSleepers(std::chrono::milliseconds(50))) {
        vm_log_warning("TestClock: %zu thread(s) still sleeping on the test clock at its end; their waits end now",
                       clock_->waiterCount());
        clock_->advance(std::chrono::hours(24 * 365 * 100));
        if (!waitForNoSleepers(std::chrono::seconds(5)))
            vm_log_warning("TestClock: threads still sleeping on the test clock at its end");
    }
    // A thread that read the clock in force just before it was restored may still be about to
    // ask it the time: the clock stays allocated (a few bytes per test clock) and answers its
    // last time.
    static std::mutex retiredLock;
    static std::vector<std::unique_ptr<compat::ManualClock>> retired;
    std::lock_guard guard(retiredLock);
    retired.push_back(std::move(clock_));
}

void TestClock::advance(compat::Nanos d) {
    RunLoop& loop = RunLoop::main();
    const compat::Nanos target = clock_->now() + d;
    while (!loop.runByAnotherThread()) {
        loop.runUntilIdle();
        const auto next = loop.nextDeadline();
        if (!next || *next > target) break;
        clock_->advanceTo(*next);  // a deadline already passed leaves the clock where it is
    }
    clock_->advanceTo(target);
    // The loop's own thread, when another runs it, wakes on the clock and runs what is due.
    if (!loop.runByAnotherThread()) loop.runUntilIdle();
}

compat::Nanos TestClock::now() const { return clock_->now(); }

}  // namespace kit
