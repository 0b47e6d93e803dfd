// Timers on a run loop: one-shot or repeating, fired on the loop's thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "compat/Clock.h"
#include "kit/RunLoop.h"

namespace kit {

// When a repeating timer whose last deadline was `previous` fires next: the first multiple of
// `interval` after `previous` that is later than `now`. Missed fires are skipped, not bunched,
// and the schedule never drifts by the time the callbacks take.
compat::Nanos nextRepeatDeadline(compat::Nanos previous, compat::Nanos interval, compat::Nanos now);

class Timer : public std::enable_shared_from_this<Timer> {
    struct Key {};

public:
    // Called on the thread that fires the timer; may invalidate it.
    using Callback = std::function<void(Timer&)>;

    // Shortest interval of a repeating timer; a smaller one is raised to it.
    static constexpr compat::Nanos kMinimumInterval = std::chrono::microseconds(100);

    // Any thread. Schedules a timer on `loop` that first fires `interval` from now. The loop
    // holds the timer until it is invalidated or, when one-shot, has fired; the returned
    // pointer is only needed to invalidate it. `loop` must outlive the schedule.
    static std::shared_ptr<Timer> scheduled(compat::Nanos interval, bool repeats, Callback callback,
                                            RunLoop& loop = RunLoop::main());
    // Any thread. A repeating timer whose first fire comes `firstDelay` from now, then every
    // `interval` after that first deadline.
    static std::shared_ptr<Timer> scheduledWithFirstFire(compat::Nanos firstDelay, compat::Nanos interval,
                                                         Callback callback, RunLoop& loop = RunLoop::main());
    Timer(Key, compat::Nanos interval, bool repeats, Callback callback);

    // Calls the callback now, on the calling thread, leaving a repeating timer's schedule as it
    // was; a one-shot timer is invalidated. Does nothing once invalidated.
    void fire();

    // Any thread, any number of times. Stops future fires and releases the callback (and what
    // it captured) once no call of it is under way. A call already running on another thread
    // finishes; it is not waited for.
    void invalidate();

    bool isValid() const;
    compat::Nanos interval() const { return interval_; }
    bool repeats() const { return repeats_; }

private:
    void scheduleLocked(compat::Nanos deadline);
    void onDeadline(compat::Nanos deadline);

    const compat::Nanos interval_;
    const bool repeats_;
    mutable std::mutex mutex_;
    std::shared_ptr<const Callback> callback_;  // shared so a running call keeps its own copy
    RunLoop* loop_ = nullptr;
    RunLoop::TaskId pending_ = 0;
    bool valid_ = true;
};

}  // namespace kit
