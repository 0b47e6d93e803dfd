/*
 * Checks that compat::Semaphore counts posts, times out, and serves waiters in the order they
 * came. The timed tests put a ManualClock in force through ScopedClock, wait until waiterCount
 * shows the other thread asleep, and only then advance the clock or post, so that the outcome does
 * not depend on scheduling.
 */
#include "compat/Semaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(Semaphore, CountsPostsAndTakes) {
    compat::Semaphore sem;
    EXPECT_FALSE(sem.tryWait());
    sem.post();
    sem.post();
    EXPECT_EQ(sem.value(), 2u);
    EXPECT_TRUE(sem.tryWait());
    EXPECT_TRUE(sem.waitFor(0ms));
    EXPECT_FALSE(sem.tryWait());
}

TEST(Semaphore, TimedWaitFollowsTheProgramClock) {
    compat::ManualClock clock;
    compat::ScopedClock scoped(clock);
    compat::Semaphore sem;
    // -1 stands for a wait that has not returned, distinct from 0 for a time-out and 1 for a post
    // taken.
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = sem.waitFor(200ms) ? 1 : 0; });
    while (clock.waiterCount() == 0) std::this_thread::yield();
    clock.advance(199ms);
    EXPECT_EQ(result, -1);
    clock.advance(1ms);
    waiter.join();
    EXPECT_EQ(result, 0);
}

TEST(Semaphore, APostWakesAWaiter) {
    compat::Semaphore sem;
    std::thread waiter([&] { sem.wait(); });
    // The post may come before the other thread waits; the count then keeps it, so both orders end
    // at 0.
    sem.post();
    waiter.join();
    EXPECT_EQ(sem.value(), 0u);
}

TEST(Semaphore, WaitersAreServedInArrivalOrder) {
    compat::ManualClock clock;
    compat::ScopedClock scoped(clock);
    compat::Semaphore sem;
    std::vector<int> order;
    std::mutex orderLock;
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&, i] {
            // No one advances the clock here, so the hour never passes; the finite time makes the
            // sleeper visible in waiterCount, which fixes the arrival order.
            sem.waitFor(std::chrono::hours(1));
            std::lock_guard g(orderLock);
            order.push_back(i);
        });
        while (clock.waiterCount() != static_cast<size_t>(i + 1)) std::this_thread::yield();
    }
    for (int i = 0; i < 3; ++i) {
        sem.post();
        // The next post waits until this thread has recorded itself. Otherwise two released
        // threads could race for orderLock and be listed in the wrong order.
        while (true) {
            std::lock_guard g(orderLock);
            if (order.size() == static_cast<size_t>(i + 1)) break;
        }
    }
    for (auto& t : waiters) t.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(Semaphore, AWaiterThatGivesUpDoesNotBlockTheNext) {
    compat::ManualClock clock;
    compat::ScopedClock scoped(clock);
    compat::Semaphore sem;
    std::atomic<int> first{-1}, second{-1};
    std::thread a([&] { first = sem.waitFor(100ms); });
    while (clock.waiterCount() != 1) std::this_thread::yield();
    std::thread b([&] { second = sem.waitFor(1000ms); });
    while (clock.waiterCount() != 2) std::this_thread::yield();
    // The first waiter's time is now up while the second has 900 ms left, so the post must reach
    // the second and not be spent on the one that left.
    clock.advance(100ms);
    a.join();
    sem.post();
    b.join();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

}  // namespace
