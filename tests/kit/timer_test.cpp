/*
 * Checks when timers fire, what keeps them alive and how they end. The deadline arithmetic is
 * tested alone first; most later tests schedule on the main loop and let a test clock's advance
 * run the fires. Others give a timer its own loop, driven by hand or by a second thread. Where a
 * thread runs a loop, the loop must be told to quit before the thread is joined.
 */
#include "kit/Timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "compat/Clock.h"
#include "kit/RunLoop.h"
#include "kit/TestClock.h"

namespace {

using namespace std::chrono_literals;
using compat::Nanos;

// Real-time polling: the program clock may be a manual one that stands still.
template <class Pred> bool eventually(Pred done) {
    // Waits at least 20 s in all before giving up; the last call after the loop catches a change
    // made during the final sleep.
    for (int i = 0; i < 20000 && !done(); ++i) std::this_thread::sleep_for(1ms);
    return done();
}

// The answer is the first point after now on the grid of previous plus whole intervals, and at
// least one interval on. From 10 s with a 1 s interval, a now of 13.5 s gives 14 s, a now of
// exactly 11 s gives 12 s, and a now of 9 s still gives 11 s.
TEST(NextRepeatDeadline, StaysOnTheGridAndSkipsMissedFires) {
    struct Case {
        const char* name;
        Nanos previous, interval, now, expected;
    } cases[] = {
        {"on time", 10s, 1s, 10s, 11s},
        {"a little late", 10s, 1s, 10s + 300ms, 11s},
        {"late by exactly one interval skips it", 10s, 1s, 11s, 12s},
        {"three missed fires skipped", 10s, 1s, 13s + 500ms, 14s},
        {"clock before previous deadline", 10s, 1s, 9s, 11s},
        {"zero interval raised to the minimum", 10s, 0s, 10s, 10s + kit::Timer::kMinimumInterval},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kit::nextRepeatDeadline(c.previous, c.interval, c.now), c.expected) << c.name;
}

TEST(Timer, RepeatingTimerOnTheTestClockFiresOncePerIntervalWithoutRealWaiting) {
    kit::TestClock clock;
    const auto realStart = std::chrono::steady_clock::now();
    const Nanos start = clock.now();
    std::vector<Nanos> fires;
    auto timer = kit::Timer::scheduled(1s, true, [&](kit::Timer&) { fires.push_back(compat::now() - start); });

    clock.advance(10s);
    ASSERT_EQ(fires.size(), 10u);
    // A single advance of ten seconds must show each callback its own deadline, 1 s to 10 s,
    // rather than the final time.
    for (size_t i = 0; i < fires.size(); ++i) EXPECT_EQ(fires[i], Nanos(std::chrono::seconds(i + 1)));
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, 2s);  // ten seconds of timer, no real wait

    EXPECT_TRUE(timer->isValid());
    timer->invalidate();
    timer->invalidate();  // idempotent
    EXPECT_FALSE(timer->isValid());
    clock.advance(10s);
    EXPECT_EQ(fires.size(), 10u);
}

TEST(Timer, FirstFireThenEveryInterval) {
    kit::TestClock clock;
    const Nanos start = clock.now();
    std::vector<Nanos> fires;
    auto timer = kit::Timer::scheduledWithFirstFire(4s, 2s, [&](kit::Timer&) { fires.push_back(compat::now() - start); });
    clock.advance(9s);
    // The next fire would be at 10 s, beyond the 9 s advanced.
    EXPECT_EQ(fires, (std::vector<Nanos>{4s, 6s, 8s}));
    timer->invalidate();
}

TEST(Timer, OneShotTimerKeepsItselfAliveUntilItFiresThenLetsGo) {
    kit::TestClock clock;
    auto captured = std::make_shared<int>(0);
    std::weak_ptr<kit::Timer> weak;
    int fired = 0;
    bool validDuringCall = true;
    {
        // The callback copies the shared pointer, so its use count tells whether the timer still
        // holds the callback: 2 while it does, 1 once it is released.
        auto timer = kit::Timer::scheduled(5s, false, [&, captured](kit::Timer& t) {
            ++fired;
            // A one-shot timer is already invalid when its callback runs, which the check below
            // expects.
            validDuringCall = t.isValid();
        });
        weak = timer;
    }
    ASSERT_FALSE(weak.expired());  // the loop holds it
    EXPECT_EQ(captured.use_count(), 2);
    // Stops one nanosecond short of the deadline, so the next step proves the fire comes exactly
    // at 5 s.
    clock.advance(5s - 1ns);
    EXPECT_EQ(fired, 0);
    clock.advance(1ns);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(validDuringCall);
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(captured.use_count(), 1);  // the callback and its captures are gone
    clock.advance(10s);
    EXPECT_EQ(fired, 1);
}

TEST(Timer, InvalidatingReleasesTheCallbackAndTheTimer) {
    kit::TestClock clock;
    auto captured = std::make_shared<int>(0);
    std::weak_ptr<kit::Timer> weak;
    {
        auto timer = kit::Timer::scheduled(1s, true, [captured](kit::Timer&) {});
        weak = timer;
        // The callback must go at once, while this scope still holds the timer. Otherwise an owner
        // captured by its own timer's callback would stay alive through it.
        timer->invalidate();
        EXPECT_EQ(captured.use_count(), 1);  // an owner that keeps the timer no longer keeps its captures
    }
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(captured.use_count(), 1);
    // No deadline may stay behind in the main loop for a timer that is gone.
    EXPECT_FALSE(kit::RunLoop::main().nextDeadline().has_value());
}

TEST(Timer, CallbackCanInvalidateItsOwnRepeatingTimer) {
    kit::TestClock clock;
    int fired = 0;
    // The returned pointer is dropped, so the loop alone keeps the timer until the third fire, at
    // 3 s, invalidates it from inside its own callback.
    kit::Timer::scheduled(1s, true, [&](kit::Timer& t) {
        if (++fired == 3) t.invalidate();
    });
    clock.advance(10s);
    EXPECT_EQ(fired, 3);
    EXPECT_FALSE(kit::RunLoop::main().nextDeadline().has_value());
}

TEST(Timer, FireCallsNowKeepsTheRepeatingScheduleAndEndsAOneShot) {
    kit::TestClock clock;
    const Nanos start = clock.now();
    std::vector<Nanos> repeats;
    auto repeating = kit::Timer::scheduled(2s, true, [&](kit::Timer&) { repeats.push_back(compat::now() - start); });
    clock.advance(1s);
    repeating->fire();
    clock.advance(3s);
    // The call by hand at 1 s leaves the grid alone: the next fires come at 2 s and 4 s, not at 3
    // s.
    EXPECT_EQ(repeats, (std::vector<Nanos>{1s, 2s, 4s}));
    repeating->invalidate();
    // An invalidated timer ignores fire, so the count stays at 3.
    repeating->fire();
    EXPECT_EQ(repeats.size(), 3u);

    int once = 0;
    auto oneShot = kit::Timer::scheduled(2s, false, [&](kit::Timer&) { ++once; });
    oneShot->fire();
    EXPECT_EQ(once, 1);
    EXPECT_FALSE(oneShot->isValid());
    clock.advance(5s);
    EXPECT_EQ(once, 1);
}

// Uses a manual clock and a local loop, so fires happen only in runUntilIdle and the test can let
// the clock run past several deadlines first.
TEST(Timer, RepeatingTimerSkipsMissedFiresAndDoesNotDrift) {
    compat::ManualClock clock;
    compat::ScopedClock scope(clock);
    kit::RunLoop loop;
    const Nanos start = clock.now();
    std::vector<Nanos> fires;
    auto timer = kit::Timer::scheduled(
        1s, true,
        [&](kit::Timer&) {
            fires.push_back(clock.now() - start);
            // Makes the first call end at 1.3 s; counting from there would put the next deadline
            // at 2.3 s instead of 2 s.
            clock.advance(300ms);  // a slow callback
        },
        loop);
    clock.advance(1s);
    loop.runUntilIdle();
    EXPECT_EQ(loop.nextDeadline(), start + 2s);  // from the deadline, not from the end of the call
    clock.advanceTo(start + 5s + 500ms);         // misses 2, 3, 4 and 5
    loop.runUntilIdle();
    // The four missed deadlines yield one late fire at 5.5 s, and the schedule then rejoins the
    // grid at 6 s.
    EXPECT_EQ(fires, (std::vector<Nanos>{1s, 5s + 500ms}));
    EXPECT_EQ(loop.nextDeadline(), start + 6s);
    timer->invalidate();
}

TEST(Timer, RealClockRepeatingAndOneShotFireOnTheLoopThread) {
    kit::RunLoop loop;
    std::atomic<int> ticks{0};
    std::atomic<int> once{0};
    std::atomic<bool> onLoop{true};
    std::thread runner([&] { loop.run(); });
    auto repeating = kit::Timer::scheduled(
        5ms, true,
        [&](kit::Timer& t) {
            // Notes a wrong thread in an atomic flag, which the test thread reads at the end.
            if (!loop.isCurrent()) onLoop = false;
            if (++ticks == 3) t.invalidate();
        },
        loop);
    kit::Timer::scheduled(10ms, false, [&](kit::Timer&) { ++once; }, loop);
    EXPECT_TRUE(eventually([&] { return ticks.load() == 3 && once.load() == 1; }));
    loop.postAndWait([] {});
    // Six intervals of 5 ms, time enough for a repeat that wrongly survived to show up in the
    // count.
    std::this_thread::sleep_for(30ms);
    loop.postAndWait([] {});
    EXPECT_EQ(ticks.load(), 3);
    EXPECT_EQ(once.load(), 1);
    EXPECT_TRUE(onLoop.load());
    loop.quit();
    runner.join();
}

TEST(Timer, InvalidateFromAnotherThreadStopsFires) {
    kit::RunLoop loop;
    std::atomic<int> ticks{0};
    std::thread runner([&] { loop.run(); });
    auto timer = kit::Timer::scheduled(kit::Timer::kMinimumInterval, true, [&](kit::Timer&) { ++ticks; }, loop);
    ASSERT_TRUE(eventually([&] { return ticks.load() >= 5; }));
    timer->invalidate();
    // Without this wait, a callback already running could raise ticks after stopped has been read.
    loop.postAndWait([] {});  // any call under way has ended
    const int stopped = ticks.load();
    std::this_thread::sleep_for(20ms);
    loop.postAndWait([] {});
    EXPECT_EQ(ticks.load(), stopped);
    loop.quit();
    runner.join();
}

TEST(Timer, MainLoopRunByAnotherThreadFiresWhenTheTestClockPassesTheDeadline) {
    kit::TestClock clock;
    auto& main = kit::RunLoop::main();
    std::atomic<bool> fired{false};
    std::thread runner([&] { main.run(); });
    auto timer = kit::Timer::scheduled(5s, false, [&](kit::Timer&) { fired = true; });
    // Waits until the loop thread sleeps on the test clock, so that the advances below have to
    // wake it.
    ASSERT_TRUE(eventually([&] { return clock.clock().waiterCount() == 1; }));
    clock.advance(4s);
    // Makes the loop take a turn at 4 s, so the check that follows does not pass merely because
    // the thread had not run yet.
    main.postAndWait([] {});
    EXPECT_FALSE(fired.load());
    clock.advance(1s);
    // The fire happens on the other thread, some real time after advance, so it has to be polled
    // for.
    EXPECT_TRUE(eventually([&] { return fired.load(); }));
    main.quit();
    runner.join();
}

}  // namespace
