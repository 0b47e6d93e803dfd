// The test clock: while one lives, the program clock stands still until the test moves it, so
// timers, time-outs and delayed calls run at once and in a fixed order.
#pragma once

#include <memory>

#include "compat/Clock.h"

namespace kit {

class TestClock {
public:
    // Puts a manual clock in force, starting at the current program time so that work already
    // scheduled keeps its distance from now. Use one on the test's thread.
    TestClock();
    // Restores the previous clock. Run loops wait on it again; any other wait still asleep on
    // this clock ends (time jumps ahead for it), with a log line, since it could never end later.
    ~TestClock();
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;

    // Moves time forward by `d`. When no other thread is running the main loop, steps through
    // each of its deadlines up to the target in order and runs the work due at each, so a
    // repeating 1 s timer fires ten times across advance(10 s); otherwise the loop's own thread
    // wakes and runs what is due. Threads in timed waits on the clock wake in either case.
    void advance(compat::Nanos d);

    compat::Nanos now() const;
    compat::ManualClock& clock() { return *clock_; }

private:
    std::unique_ptr<compat::ManualClock> clock_;
    std::unique_ptr<compat::ScopedClock> scope_;
};

}  // namespace kit
