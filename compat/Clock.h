// The program's one clock. Every time-out, sleep, timed wait and timer reads it, so a test
// can replace it with a ManualClock and move time by hand: a library's 30 s time-out is then
// tested by advancing the clock, not by waiting.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace compat {

using Nanos = std::chrono::nanoseconds;
using WallTime = std::chrono::system_clock::time_point;

class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic time since an arbitrary origin; never jumps with the wall clock.
    virtual Nanos now() const = 0;
    // Calendar time, for stamps and dates only; never for time-outs.
    virtual WallTime wallNow() const = 0;
    // Sleeps on `cv` until it is notified or the clock passes `deadline`; `lock` holds the
    // mutex that guards the waited-for state. Spurious wake-ups happen: callers loop.
    virtual std::cv_status waitUntil(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock,
                                     Nanos deadline) = 0;
};

// The clock in force. The real clock unless a ScopedClock has put another in place.
Clock& clock();
bool realClockInForce();
Nanos now();
// Milliseconds of now(), for the libraries' millisecond arithmetic.
int64_t nowMs();

// Sleeps for `d` of the program clock.
void sleepFor(Nanos d);
inline void sleepMs(int64_t ms) { sleepFor(std::chrono::milliseconds(ms)); }

// A condition variable whose timed waits follow the program clock.
class CondVar {
public:
    void notify_one() noexcept { cv_.notify_one(); }
    void notify_all() noexcept { cv_.notify_all(); }
    void wait(std::unique_lock<std::mutex>& lock) { cv_.wait(lock); }
    template <class Pred> void wait(std::unique_lock<std::mutex>& lock, Pred pred) { cv_.wait(lock, pred); }
    std::cv_status waitUntil(std::unique_lock<std::mutex>& lock, Nanos deadline) {
        return clock().waitUntil(cv_, lock, deadline);
    }
    std::cv_status waitFor(std::unique_lock<std::mutex>& lock, Nanos d) { return waitUntil(lock, clock().now() + d); }
    // Waits until `pred` holds or the deadline passes; answers pred().
    template <class Pred> bool waitUntil(std::unique_lock<std::mutex>& lock, Nanos deadline, Pred pred) {
        while (!pred()) {
            if (waitUntil(lock, deadline) == std::cv_status::timeout) return pred();
        }
        return true;
    }
    template <class Pred> bool waitFor(std::unique_lock<std::mutex>& lock, Nanos d, Pred pred) {
        return waitUntil(lock, clock().now() + d, pred);
    }

private:
    std::condition_variable_any cv_;
};

// A clock that moves only when told. Threads waiting on it wake when it passes their deadline.
class ManualClock final : public Clock {
public:
    explicit ManualClock(Nanos start = std::chrono::seconds(1000));
    Nanos now() const override;
    WallTime wallNow() const override;
    std::cv_status waitUntil(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock,
                             Nanos deadline) override;

    void advance(Nanos d);
    // Moves to `t`; a time before now() is ignored (the clock is monotonic).
    void advanceTo(Nanos t);
    void setWall(WallTime t);
    // Number of threads sleeping on this clock right now (tests use it to know a waiter is in place).
    size_t waiterCount() const;
    // Waits begun on this clock so far: a test that advanced the clock sees a woken thread
    // settle into its next wait when this grows.
    uint64_t waitsStarted() const;

private:
    mutable std::mutex mutex_;
    Nanos now_;
    WallTime wallAtStart_;
    Nanos start_;
    std::vector<std::condition_variable_any*> waiters_;
    uint64_t waitsStarted_ = 0;
};

// Puts `clock` in force for its lifetime and restores the previous one after. The clock must
// outlive every wait that started while it was in force.
class ScopedClock {
public:
    explicit ScopedClock(Clock& clock);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    Clock* previous_;
};

}  // namespace compat
