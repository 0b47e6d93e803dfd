/*
 * Supplies the time and the timed waits through one atomic pointer, which starts at the real
 * steady clock and is swapped by ScopedClock. A wait on the manual clock registers its condition
 * variable and sleeps without a time-out of its own; advance and advanceTo move the time under the
 * same mutex and then wake the registered waits, which compare the new time with their deadlines.
 * Nested ScopedClocks must end in reverse order, since each puts back the pointer it replaced.
 */
#include "compat/Clock.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace compat {
namespace {

class RealClock final : public Clock {
public:
    Nanos now() const override { return std::chrono::steady_clock::now().time_since_epoch(); }
    WallTime wallNow() const override { return std::chrono::system_clock::now(); }
    std::cv_status waitUntil(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock,
                             Nanos deadline) override {
        return cv.wait_until(lock, std::chrono::steady_clock::time_point(deadline));
    }
};

RealClock& realClock() {
    static RealClock* c = new RealClock;  // never destroyed: detached threads may wait at exit
    return *c;
}

std::atomic<Clock*>& current() {
    static std::atomic<Clock*> c{&realClock()};
    return c;
}

// Locks the caller's mutex and the manual clock's registry together, so that a waiter checks
// the time and starts sleeping without an advance slipping in between (no lost wake-up).
struct BothLocks {
    std::unique_lock<std::mutex>& user;
    std::unique_lock<std::mutex>& registry;
    void lock() {
        user.lock();
        registry.lock();
    }
    void unlock() {
        registry.unlock();
        user.unlock();
    }
};

}  // namespace

Clock& clock() { return *current().load(std::memory_order_acquire); }
bool realClockInForce() { return &clock() == &realClock(); }
Nanos now() { return clock().now(); }
int64_t nowMs() { return std::chrono::duration_cast<std::chrono::milliseconds>(now()).count(); }

void sleepFor(Nanos d) {
    Clock& c = clock();
    if (&c == &realClock()) {
        std::this_thread::sleep_for(d);
        return;
    }
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    Nanos deadline = c.now() + d;
    // An advance wakes this wait even when it falls short: with a start of 1000 s and a sleep of
    // 30 s, advancing 10 s gives no_timeout and another wait, and 20 s more reaches 1030 s.
    while (c.waitUntil(cv, lock, deadline) != std::cv_status::timeout) {
    }
}

ManualClock::ManualClock(Nanos start) : now_(start), wallAtStart_(std::chrono::system_clock::now()), start_(start) {}

Nanos ManualClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

WallTime ManualClock::wallNow() const {
    std::lock_guard lock(mutex_);
    return wallAtStart_ + std::chrono::duration_cast<WallTime::duration>(now_ - start_);
}

void ManualClock::setWall(WallTime t) {
    std::lock_guard lock(mutex_);
    // Back-dates the base by the time already elapsed, so wallNow() answers t at this moment: 10 s
    // after the start, 12:00:00 is stored as 11:59:50.
    wallAtStart_ = t - std::chrono::duration_cast<WallTime::duration>(now_ - start_);
}

std::cv_status ManualClock::waitUntil(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock,
                                      Nanos deadline) {
    std::unique_lock registry(mutex_);
    if (now_ >= deadline) return std::cv_status::timeout;
    ++waitsStarted_;
    waiters_.push_back(&cv);
    // The caller already holds its mutex, so the locks are taken in the order user, registry;
    // BothLocks::lock keeps that order on waking.
    BothLocks both{lock, registry};
    cv.wait(both);
    // Threads sharing a condition variable have an entry apiece, so one is removed, not all equal
    // ones.
    waiters_.erase(std::find(waiters_.begin(), waiters_.end(), &cv));
    return now_ >= deadline ? std::cv_status::timeout : std::cv_status::no_timeout;
}

void ManualClock::advance(Nanos d) {
    std::lock_guard lock(mutex_);
    now_ += d;
    for (auto* cv : waiters_) cv->notify_all();
}

void ManualClock::advanceTo(Nanos t) {
    std::lock_guard lock(mutex_);
    if (t <= now_) return;
    now_ = t;
    for (auto* cv : waiters_) cv->notify_all();
}

uint64_t ManualClock::waitsStarted() const {
    std::lock_guard lock(mutex_);
    return waitsStarted_;
}

size_t ManualClock::waiterCount() const {
    std::lock_guard lock(mutex_);
    return waiters_.size();
}

ScopedClock::ScopedClock(Clock& clock) : previous_(current().exchange(&clock, std::memory_order_acq_rel)) {}
ScopedClock::~ScopedClock() { current().store(previous_, std::memory_order_release); }

}  // namespace compat
