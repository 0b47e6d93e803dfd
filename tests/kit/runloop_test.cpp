/*
 * Exercises a run loop that accepts tasks from many threads and runs delayed calls by deadline,
 * and then the test clock that moves the main loop's time by hand. Some tests give the loop a
 * background thread and poll in real time for the result; others drain it on the test thread,
 * where order and counts can be compared directly. Manual clocks replace the program clock for
 * their scope, so they are put in place before the work is scheduled, except where a later switch
 * is the point of the test.
 */
#include "kit/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "compat/Clock.h"
#include "compat/Log.h"
#include "kit/TestClock.h"

namespace {

using namespace std::chrono_literals;

// Runs `loop` on its own thread until the fixture is destroyed.
class LoopThread {
public:
    // The new thread uses loop_ at once, so loop_ has to be declared, and thereby initialised,
    // before thread_. The loop itself must outlive this object.
    explicit LoopThread(kit::RunLoop& loop) : loop_(loop), thread_([this] { loop_.run(); }) {}
    ~LoopThread() {
        // quit comes before join: run() would otherwise go on and the join never end.
        loop_.quit();
        thread_.join();
    }
    std::thread::id id() const { return thread_.get_id(); }

private:
    kit::RunLoop& loop_;
    std::thread thread_;
};

// Waits for `done`, polling in real time: the program clock may be a manual one here, which
// stands still. Generous, so a slow sanitizer build does not fail it.
template <class Pred> bool eventually(Pred done) {
    // Up to 20000 sleeps of 1 ms, so at least 20 seconds before giving up, though it returns as
    // soon as the condition holds. The last call after the loop decides the result.
    for (int i = 0; i < 20000 && !done(); ++i) std::this_thread::sleep_for(1ms);
    return done();
}

enum class Driver { RunOnDedicatedThread, RunUntilIdleOnTestThread };
// GoogleTest finds this by argument lookup and uses it when printing the parameter in messages.
void PrintTo(Driver d, std::ostream* os) { *os << (d == Driver::RunOnDedicatedThread ? "run()" : "runUntilIdle()"); }

class RunLoopPostTest : public testing::TestWithParam<Driver> {};

TEST_P(RunLoopPostTest, PostsFromManyThreadsArriveInOrderPerThreadAndNoneIsLost) {
    constexpr int kThreads = 8;
    constexpr int kPosts = 10000;
    kit::RunLoop loop;
    std::vector<std::vector<int>> seen(kThreads);  // touched only on the loop's thread
    std::atomic<int> received{0};

    // Stays null when the test thread is to drain the loop. Declared after the loop, so it stops
    // the thread before the loop is destroyed.
    std::unique_ptr<LoopThread> runner;
    if (GetParam() == Driver::RunOnDedicatedThread) runner = std::make_unique<LoopThread>(loop);

    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t) {
        producers.emplace_back([&, t] {
            for (int i = 0; i < kPosts; ++i)
                loop.post([&, t, i] {
                    seen[t].push_back(i);
                    received.fetch_add(1, std::memory_order_relaxed);
                });
        });
    }
    if (GetParam() == Driver::RunUntilIdleOnTestThread) {
        // Drains while the producers are still posting, so both sides meet on the queue, until all
        // 8 * 10000 = 80000 tasks have run.
        while (received.load() < kThreads * kPosts) {
            loop.runUntilIdle();
            std::this_thread::yield();
        }
    }
    for (auto& p : producers) p.join();
    if (runner) {
        ASSERT_TRUE(eventually([&] { return received.load() == kThreads * kPosts; }));
        // Joins the loop's thread, which makes its writes to seen visible here. The relaxed
        // counter proves the number of tasks but orders nothing else.
        runner.reset();
    }
    EXPECT_EQ(loop.runUntilIdle(), 0u);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), size_t(kPosts)) << "thread " << t;
        for (int i = 0; i < kPosts; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, RunLoopPostTest,
                         testing::Values(Driver::RunOnDedicatedThread, Driver::RunUntilIdleOnTestThread),
                         [](const auto& info) {
                             // The text becomes part of the test name, which cannot hold the
                             // parentheses that PrintTo writes.
                             return info.param == Driver::RunOnDedicatedThread ? std::string("Run")
                                                                               : std::string("RunUntilIdle");
                         });

TEST(RunLoop, PostAndWaitFromAnotherThreadRunsOnTheLoopAndRethrows) {
    kit::RunLoop loop;
    LoopThread runner(loop);
    std::thread::id ranOn;
    bool ranInsideLoop = false;
    // The call returns only after the task has run, so plain locals can be written by it and read
    // below without atomics.
    loop.postAndWait([&] {
        ranOn = std::this_thread::get_id();
        ranInsideLoop = loop.isCurrent();
    });
    EXPECT_EQ(ranOn, runner.id());
    EXPECT_TRUE(ranInsideLoop);
    EXPECT_FALSE(loop.isCurrent());
    // The exception is carried back to the waiting thread, not left to end the loop's thread.
    EXPECT_THROW(loop.postAndWait([] { throw std::runtime_error("boom"); }), std::runtime_error);
    int after = 0;
    loop.postAndWait([&] { after = 1; });  // the loop survived the throwing task
    EXPECT_EQ(after, 1);
}

TEST(RunLoop, PostAndWaitOnTheLoopsThreadRunsInlineAheadOfQueuedWork) {
    kit::RunLoop loop;
    std::vector<std::string> order;
    loop.post([&] {
        loop.post([&] { order.push_back("queued"); });
        loop.postAndWait([&] { order.push_back("inline"); });  // would deadlock if posted
        order.push_back("after wait");
    });
    loop.runUntilIdle();
    // "queued" was posted first but waits for the current task to end, while the waiting call runs
    // within it.
    EXPECT_EQ(order, (std::vector<std::string>{"inline", "after wait", "queued"}));
}

TEST(RunLoop, DelayedCallsRunInDeadlineOrderAndCancelledOnesNever) {
    // Time stands still unless advanced, so the deadlines below are exact and the test never
    // sleeps.
    compat::ManualClock clock;
    compat::ScopedClock scope(clock);
    kit::RunLoop loop;
    std::vector<std::string> order;
    auto record = [&](std::string name) { return [&order, name] { order.push_back(name); }; };

    loop.postDelayed(30ms, record("c"));
    loop.postDelayed(10ms, record("a1"));
    const auto b = loop.postDelayed(20ms, record("b"));
    loop.postDelayed(10ms, record("a2"));  // same deadline: order scheduled
    // A deadline already past is due at the next pass and runs ahead of the posted task, although
    // both were added last.
    loop.postAt(clock.now() - 1s, record("past"));
    loop.post(record("posted"));

    // Cancelling answers true only while the call is still pending, so the repeat is false, as is
    // the id 0.
    EXPECT_TRUE(loop.cancel(b));
    EXPECT_FALSE(loop.cancel(b));
    EXPECT_FALSE(loop.cancel(0));
    EXPECT_EQ(loop.nextDeadline(), clock.now() - 1s);

    loop.runUntilIdle();
    EXPECT_EQ(order, (std::vector<std::string>{"past", "posted"}));
    EXPECT_EQ(loop.nextDeadline(), clock.now() + 10ms);

    // 25 ms passes the two calls at 10 ms and the cancelled one at 20 ms, but not "c" at 30 ms.
    // Another 5 ms lands exactly on that deadline, which counts as due.
    clock.advance(25ms);
    loop.runUntilIdle();
    EXPECT_EQ(order, (std::vector<std::string>{"past", "posted", "a1", "a2"}));
    clock.advance(5ms);
    loop.runUntilIdle();
    EXPECT_EQ(order.back(), "c");
    EXPECT_EQ(order.size(), 5u);
    EXPECT_FALSE(loop.nextDeadline().has_value());
}

TEST(RunLoop, DelayedCallsOnTheRealClockRunInDeadlineOrder) {
    kit::RunLoop loop;
    std::vector<int> order;  // loop thread only
    std::atomic<bool> done{false};
    {
        LoopThread runner(loop);
        // The calls are scheduled while the loop is held inside a call of its own, with deadlines
        // fixed from one instant: however late this thread gets to each line, none can run
        // before the others are scheduled, nor the cancelled one before it is cancelled.
        std::promise<void> entered, open;
        // Shared because the task needs its own copy: a plain std::future can only be moved, which
        // would make the lambda uncopyable.
        std::shared_future<void> opened = open.get_future().share();
        loop.post([&entered, opened] {
            entered.set_value();
            opened.wait();
        });
        entered.get_future().wait();
        const compat::Nanos base = compat::now();
        loop.postAt(base + 40ms, [&] {
            order.push_back(3);
            // Set by the latest deadline. Had the call at 30 ms survived its cancelling, its 99
            // would already be in the list by then.
            done = true;
        });
        loop.postAt(base + 20ms, [&] { order.push_back(2); });
        const auto cancelled = loop.postAt(base + 30ms, [&] { order.push_back(99); });
        loop.postAt(base + 1ms, [&] { order.push_back(1); });
        EXPECT_TRUE(loop.cancel(cancelled));
        open.set_value();
        ASSERT_TRUE(eventually([&] { return done.load(); }));
    }
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(RunLoop, ALoopAsleepTowardsAFarDeadlineWakesForANearerOne) {
    kit::RunLoop loop;
    std::atomic<bool> farRan{false}, nearRan{false};
    LoopThread runner(loop);
    const auto far = loop.postDelayed(std::chrono::hours(1), [&] { farRan = true; });
    // The loop may be asleep for an hour by now, so scheduling a nearer call has to wake it to
    // work out its sleep again.
    loop.postDelayed(1ms, [&] { nearRan = true; });
    EXPECT_TRUE(eventually([&] { return nearRan.load(); }));
    EXPECT_FALSE(farRan.load());
    EXPECT_TRUE(loop.cancel(far));
}

TEST(RunLoop, IdleRunWakesForAPostAndQuitEndsIt) {
    kit::RunLoop loop;
    std::atomic<bool> ran{false};
    // No explicit quit follows: the destructor calls it while the loop is idle, so the test ends
    // only if quit also wakes a sleeping loop.
    LoopThread runner(loop);
    std::this_thread::sleep_for(20ms);  // let it go to sleep with nothing to do
    loop.post([&] { ran = true; });
    EXPECT_TRUE(eventually([&] { return ran.load(); }));
}

TEST(RunLoop, SleepingLoopFollowsTheManualClockAndWakesForPosts) {
    compat::ManualClock clock;
    compat::ScopedClock scope(clock);
    kit::RunLoop loop;
    std::atomic<int> fired{0};
    std::atomic<bool> posted{false};
    // Scheduled before the thread starts, so the loop's first sleep is already a timed one and
    // shows up in the clock's count of waiters.
    loop.postDelayed(10s, [&] { fired++; });
    LoopThread runner(loop);
    ASSERT_TRUE(eventually([&] { return clock.waiterCount() == 1; }));  // asleep until 10 s

    loop.post([&] { posted = true; });
    ASSERT_TRUE(eventually([&] { return posted.load(); }));
    EXPECT_EQ(fired.load(), 0);

    // The post woke the loop, so wait until it sleeps on the clock again before moving the time.
    ASSERT_TRUE(eventually([&] { return clock.waiterCount() == 1; }));
    clock.advance(9s);
    // Real time for a wrongly early call to show itself; only the tenth second, added below, makes
    // it due.
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(fired.load(), 0);
    clock.advance(1s);
    EXPECT_TRUE(eventually([&] { return fired.load() == 1; }));
}

TEST(RunLoop, QuitBeforeRunMakesRunReturnAtOnce) {
    kit::RunLoop loop;
    int ran = 0;
    loop.post([&] { ++ran; });
    // The request is remembered until run() sees it, and it outranks the task already queued. It
    // does not hold back the later runUntilIdle.
    loop.quit();
    loop.run();
    EXPECT_EQ(ran, 0);  // still queued, not lost
    EXPECT_EQ(loop.runUntilIdle(), 1u);
    EXPECT_EQ(ran, 1);
}

TEST(RunLoop, RunOnMainIsInlineOnTheMainThreadAndPostedElsewhere) {
    kit::RunLoop& main = kit::RunLoop::main();
    main.runUntilIdle();  // the test thread drives the main loop
    ASSERT_TRUE(main.isCurrent());
    int value = 0;
    kit::runOnMain([&] { value = 1; });
    EXPECT_EQ(value, 1);

    std::atomic<bool> ranOnTestThread{false};
    std::thread worker([&] {
        EXPECT_FALSE(main.isCurrent());
        // The worker finishes without anyone draining the main loop, so off the main thread this
        // call must queue the task and not wait for it.
        kit::runOnMain([&] { ranOnTestThread = main.isCurrent(); });
    });
    worker.join();
    EXPECT_FALSE(ranOnTestThread.load());
    EXPECT_EQ(main.runUntilIdle(), 1u);
    EXPECT_TRUE(ranOnTestThread.load());
}

TEST(TestClock, AdvanceStepsThroughMainLoopDeadlinesInOrder) {
    kit::TestClock clock;
    const auto start = clock.now();
    std::vector<std::pair<int, compat::Nanos>> fired;
    auto& main = kit::RunLoop::main();
    main.postDelayed(3s, [&] { fired.emplace_back(3, compat::now() - start); });
    main.postDelayed(1s, [&] {
        fired.emplace_back(1, compat::now() - start);
        // Scheduled while advance is under way, and still run in its proper place before the call
        // at 3 s.
        main.postDelayed(1s, [&] { fired.emplace_back(2, compat::now() - start); });  // lands at 2 s
    });
    main.postDelayed(20s, [&] { fired.emplace_back(20, compat::now() - start); });

    // Stops at each deadline on the way, so the calls read 1 s, 2 s and 3 s; a single jump would
    // show them all 10 s. The call at 20 s stays pending.
    clock.advance(10s);
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(fired[0], std::make_pair(1, compat::Nanos(1s)));
    EXPECT_EQ(fired[1], std::make_pair(2, compat::Nanos(2s)));
    EXPECT_EQ(fired[2], std::make_pair(3, compat::Nanos(3s)));
    EXPECT_EQ(clock.now() - start, 10s);
    clock.advance(10s);
    ASSERT_EQ(fired.size(), 4u);
    EXPECT_EQ(fired[3], std::make_pair(20, compat::Nanos(20s)));
}

TEST(TestClock, WakesThreadsInTimedWaitsWhenTimePassesTheirDeadline) {
    std::atomic<bool> woke{false};
    std::thread sleeper;
    {
        kit::TestClock clock;
        sleeper = std::thread([&] {
            std::mutex m;
            compat::CondVar cv;
            std::unique_lock lock(m);
            // The predicate never holds, so nothing but the deadline can end this wait.
            cv.waitFor(lock, 30s, [] { return false; });
            woke = true;
        });
        // The sleeper has to be on the clock before time moves, or its 30 seconds would be counted
        // from a later start.
        ASSERT_TRUE(eventually([&] { return clock.clock().waiterCount() == 1; }));
        clock.advance(29s);
        std::this_thread::sleep_for(10ms);
        EXPECT_FALSE(woke.load());
        clock.advance(1s);
        EXPECT_TRUE(eventually([&] { return woke.load(); }));
    }
    sleeper.join();
}

TEST(TestClock, LoopAsleepOnTheRealClockFollowsATestClockPutInForceLater) {
    kit::RunLoop loop;
    std::atomic<bool> fired{false};
    LoopThread runner(loop);
    loop.postDelayed(1h, [&] { fired = true; });
    loop.postAndWait([] {});  // the loop is past this and about to sleep on the real clock
    // Takes over while the loop is heading for a sleep on the real clock; the waiter count below
    // shows that it moved across.
    kit::TestClock clock;
    ASSERT_TRUE(eventually([&] { return clock.clock().waiterCount() == 1; }));
    // The deadline was computed from the real clock, so one second beyond the hour leaves some
    // margin.
    clock.advance(1h + 1s);
    EXPECT_TRUE(eventually([&] { return fired.load(); }));
}

TEST(TestClock, EndingReleasesASleepStillOnItAndSaysSo) {
    // Begins before the clock and outlives it, so the message written when the clock ends is
    // captured.
    compat::LogCapture log;
    std::thread sleeper;
    {
        kit::TestClock clock;
        sleeper = std::thread([&] {
            compat::sleepFor(1h);  // holds on to the test clock until its deadline passes
        });
        ASSERT_TRUE(eventually([&] { return clock.clock().waiterCount() == 1; }));
    }
    // The hour is never advanced, so this join can return only because the end of the clock
    // released the sleeper.
    sleeper.join();
    EXPECT_TRUE(log.contains("still sleeping on the test clock"));
}

}  // namespace
