// A counting semaphore whose timed waits follow the program clock (compat/Clock.h), for the
// hand-offs between the threads of the connect race, the talk recorder and the playback library.
// Waiters are woken in arrival order.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>

#include "compat/Clock.h"

namespace compat {

class Semaphore {
public:
    explicit Semaphore(uint32_t initial = 0) : count_(initial) {}
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    void post();
    void wait();
    // Takes one count when there is one; never blocks.
    bool tryWait();
    // Takes one count, waiting until the program clock passes `deadline`; false on time-out.
    bool waitUntil(Nanos deadline);
    bool waitFor(Nanos d) { return waitUntil(clock().now() + d); }
    uint32_t value() const;

private:
    mutable std::mutex mutex_;
    CondVar cond_;
    uint32_t count_;
    // Waiters in arrival order: only the first may take a count, so wake-ups are first-in
    // first-out; a waiter that gives up leaves the queue.
    std::deque<uint64_t> queue_;
    uint64_t nextTicket_ = 0;
};

}  // namespace compat
