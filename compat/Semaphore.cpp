/*
 * Keeps a count and a queue of tickets under one mutex; a blocked waiter takes a count only when
 * its ticket is at the front.
 */
#include "compat/Semaphore.h"

#include <algorithm>

namespace compat {

void Semaphore::post() {
    std::lock_guard lock(mutex_);
    ++count_;
    // All waiters are woken because only the front ticket may proceed, and notifying one could
    // wake the wrong thread.
    cond_.notify_all();
}

void Semaphore::wait() { waitUntil(Nanos::max()); }

bool Semaphore::tryWait() {
    std::lock_guard lock(mutex_);
    // Refusing while others queue keeps this call from overtaking them.
    if (count_ == 0 || !queue_.empty()) return false;
    --count_;
    return true;
}

bool Semaphore::waitUntil(Nanos deadline) {
    std::unique_lock lock(mutex_);
    const uint64_t ticket = nextTicket_++;
    queue_.push_back(ticket);
    auto mayTake = [&] { return count_ > 0 && queue_.front() == ticket; };
    bool taken;
    if (deadline == Nanos::max()) {
        cond_.wait(lock, mayTake);
        taken = true;
    } else {
        taken = cond_.waitUntil(lock, deadline, mayTake);
    }
    queue_.erase(std::find(queue_.begin(), queue_.end(), ticket));
    if (taken) --count_;
    // The next waiter in line may now be first, or a count may be left for it.
    cond_.notify_all();
    return taken;
}

uint32_t Semaphore::value() const {
    std::lock_guard lock(mutex_);
    return count_;
}

}  // namespace compat
