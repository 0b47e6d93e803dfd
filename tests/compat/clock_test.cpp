/*
 * Drives the clock through timed waits and sleeps, first on a manual clock and then on the real
 * one. In the two-thread tests a ScopedClock installs the manual clock, the thread blocks, the
 * test sees waiterCount() reach 1 in real time, and only then advances and joins. An advance made
 * before the thread blocks would not count towards its wait, and the join could hang.
 */
#include "compat/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Spins (in real time) until `cond` holds; the manual clock is only advanced once a waiter is
// known to sleep on it.
template <class F> void waitForReal(F cond) {
    auto until = std::chrono::steady_clock::now() + 10s;
    while (!cond() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(cond());
}

TEST(ManualClock, TimedWaitEndsWhenTimePassesTheDeadlineNotBefore) {
    compat::ManualClock manual;
    compat::ScopedClock scoped(manual);
    std::mutex m;
    compat::CondVar cv;
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        std::unique_lock lock(m);
        bool satisfied = cv.waitFor(lock, 30s, [] { return false; });
        EXPECT_FALSE(satisfied);
        done = true;
    });
    waitForReal([&] { return manual.waiterCount() == 1; });
    manual.advance(29s);
    // The pause in real time lets a waiter that woke too early set done. Without it the check
    // could pass just because the other thread had not run yet.
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(done);
    // 29 s + 1 s is exactly the 30 s timeout, so reaching the deadline already ends the wait.
    manual.advance(1s);
    waiter.join();
    EXPECT_TRUE(done);
}

TEST(ManualClock, SleepFollowsTheManualClock) {
    compat::ManualClock manual;
    compat::ScopedClock scoped(manual);
    auto realStart = std::chrono::steady_clock::now();
    std::thread sleeper([] { compat::sleepFor(58s); });
    waitForReal([&] { return manual.waiterCount() == 1; });
    manual.advance(58s);
    sleeper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, 5s);
}

TEST(ManualClock, NeverGoesBackAndWallTimeMovesAlong) {
    compat::ManualClock manual(100s);
    compat::ScopedClock scoped(manual);
    auto wall = compat::clock().wallNow();
    manual.advanceTo(50s);
    EXPECT_EQ(compat::now(), 100s);
    manual.advance(2500ms);
    // 100 s + 2500 ms = 102500 ms, which also shows that advanceTo(50s) left no trace.
    EXPECT_EQ(compat::nowMs(), 102500);
    EXPECT_EQ(compat::clock().wallNow() - wall, 2500ms);
    manual.setWall(compat::WallTime(std::chrono::seconds(86400)));
    EXPECT_EQ(compat::clock().wallNow(), compat::WallTime(std::chrono::seconds(86400)));
}

TEST(ScopedClock, RestoresThePreviousClock) {
    compat::Nanos before = compat::now();
    {
        compat::ManualClock manual(1s);
        compat::ScopedClock scoped(manual);
        EXPECT_EQ(compat::now(), 1s);
    }
    EXPECT_GE(compat::now(), before);
}

TEST(RealClock, TimedWaitEndsAtItsDeadline) {
    std::mutex m;
    compat::CondVar cv;
    std::unique_lock lock(m);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(cv.waitFor(lock, 200ms, [] { return false; }));
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 200ms);
    EXPECT_LT(took, 2s);  // a loaded CI machine may be late, never early
}

}  // namespace
