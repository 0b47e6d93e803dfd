/*
 * Fires callbacks from a run loop at absolute deadlines, once or repeatedly. Scheduling posts a
 * call to the loop; when it comes due, onDeadline() posts the next one for a repeating timer or
 * retires a one-shot, and then runs the callback. mutex_ guards the state that firing and
 * invalidating change, while callbacks and the loop's cancel() are called with it released.
 */
#include "kit/Timer.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace kit {
namespace {

compat::Nanos after(compat::Nanos delay) {
    const compat::Nanos now = compat::now();
    delay = std::max(delay, compat::Nanos(0));
    // Comparing with the room left avoids overflow in the sum: a huge delay ends at the maximum
    // instead of wrapping round into the past.
    if (delay > compat::Nanos::max() - now) return compat::Nanos::max();
    return now + delay;
}

}  // namespace

compat::Nanos nextRepeatDeadline(compat::Nanos previous, compat::Nanos interval, compat::Nanos now) {
    interval = std::max(interval, Timer::kMinimumInterval);
    if (now < previous + interval) return previous + interval;
    // With previous 0, interval 10 ms and now 35 ms, elapsed is 3 and the next deadline 40 ms. At
    // exactly 10 ms the answer is 20 ms, as it must be later than now.
    const auto elapsed = (now - previous) / interval;  // whole intervals since `previous`
    return previous + (elapsed + 1) * interval;
}

Timer::Timer(Key, compat::Nanos interval, bool repeats, Callback callback)
    : interval_(repeats ? std::max(interval, kMinimumInterval) : interval),
      repeats_(repeats),
      callback_(std::make_shared<const Callback>(std::move(callback))) {}

std::shared_ptr<Timer> Timer::scheduled(compat::Nanos interval, bool repeats, Callback callback, RunLoop& loop) {
    auto timer = std::make_shared<Timer>(Key{}, interval, repeats, std::move(callback));
    // Held until pending_ is stored, so a deadline reached at once on the loop's thread waits in
    // onDeadline() for a complete timer.
    std::lock_guard lock(timer->mutex_);
    timer->loop_ = &loop;
    timer->scheduleLocked(after(timer->interval_));
    return timer;
}

std::shared_ptr<Timer> Timer::scheduledWithFirstFire(compat::Nanos firstDelay, compat::Nanos interval,
                                                     Callback callback, RunLoop& loop) {
    auto timer = std::make_shared<Timer>(Key{}, interval, true, std::move(callback));
    std::lock_guard lock(timer->mutex_);
    timer->loop_ = &loop;
    timer->scheduleLocked(after(firstDelay));
    return timer;
}

// The loop's pending call holds the timer, which is what keeps a scheduled timer alive.
void Timer::scheduleLocked(compat::Nanos deadline) {
    pending_ = loop_->postAt(deadline, [self = shared_from_this(), deadline] { self->onDeadline(deadline); });
}

void Timer::onDeadline(compat::Nanos deadline) {
    std::shared_ptr<const Callback> callback;
    {
        std::lock_guard lock(mutex_);
        // invalidate() may have run after the loop had already taken this call up, too late to
        // cancel it.
        if (!valid_) return;
        pending_ = 0;
        if (repeats_) {
            // Scheduled before the call, so the callback can invalidate it like any other.
            scheduleLocked(nextRepeatDeadline(deadline, interval_, compat::now()));
            callback = callback_;
        } else {
            valid_ = false;
            // The timer gives up its share of the callback here, so what it captured is released
            // once this call ends.
            callback = std::move(callback_);
        }
    }
    if (*callback) (*callback)(*this);
}

void Timer::fire() {
    auto self = weak_from_this().lock();  // dropping the pending call may drop the last owner
    std::shared_ptr<const Callback> callback;
    RunLoop::TaskId pending = 0;
    RunLoop* loop = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (!valid_) return;
        loop = loop_;
        if (repeats_) {
            callback = callback_;
        } else {
            valid_ = false;
            callback = std::move(callback_);
            // A one-shot fired by hand must also take back its scheduled call. For a repeating
            // timer pending stays 0 and nothing is cancelled.
            pending = std::exchange(pending_, 0);
        }
    }
    if (pending) loop->cancel(pending);
    if (*callback) (*callback)(*this);
}

void Timer::invalidate() {
    auto self = weak_from_this().lock();
    std::shared_ptr<const Callback> callback;  // released outside the lock
    RunLoop::TaskId pending = 0;
    RunLoop* loop = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (!valid_) return;
        loop = loop_;
        valid_ = false;
        callback = std::move(callback_);
        pending = std::exchange(pending_, 0);
    }
    if (pending) loop->cancel(pending);
}

bool Timer::isValid() const {
    std::lock_guard lock(mutex_);
    return valid_;
}

}  // namespace kit
