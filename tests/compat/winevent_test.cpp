/*
 * Checks the Win32-style events, waits, tick count and critical sections declared in
 * compat/WinEvent.h. The fixture puts a manual clock in force, so long time-outs pass at once: a
 * test starts a waiting thread, lets waitForWaiters confirm that it sleeps, and then sets an event
 * or advances the clock. Two tests at the end use the real clock, to catch lost hand-offs and
 * waits that spin or return early. Where a result variable starts at 1234, that value means the
 * wait has not returned.
 */
#include "compat/WinEvent.h"

#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Every test runs on a manual clock: a thread that sleeps with a finite time-out shows up in
// waiterCount(), so a test knows the waiter is in place before it acts.
class WinEventTest : public ::testing::Test {
protected:
    compat::ManualClock clock_;
    // Must be declared after clock_: members are built in order and destroyed in reverse, so the
    // clock outlives the scope that refers to it.
    compat::ScopedClock scoped_{clock_};

    // The polling itself runs on real time, because the manual clock stands still until a test
    // moves it. After ten seconds the check fails instead of hanging, and a count above n fails as
    // well.
    void waitForWaiters(size_t n) {
        auto until = std::chrono::steady_clock::now() + 10s;
        while (clock_.waiterCount() < n && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
        ASSERT_EQ(clock_.waiterCount(), n);
    }
};

TEST_F(WinEventTest, ManualResetStaysSetUntilReset) {
    // The second argument chooses manual reset and the third the starting state. A wait of 0 ms
    // polls the event without sleeping.
    HANDLE e = CreateEvent(nullptr, true, false, nullptr);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    SetEvent(e);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    ResetEvent(e);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    CloseHandle(e);
}

TEST_F(WinEventTest, AutoResetLetsOneWaitThrough) {
    HANDLE e = CreateEvent(nullptr, false, true, nullptr);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    SetEvent(e);
    // The event is already set, so the wait must return without sleeping. Nobody advances the
    // clock here, and a sleep would never end.
    EXPECT_EQ(WaitForSingleObject(e, 5000), WAIT_OBJECT_0);
    CloseHandle(e);
}

TEST_F(WinEventTest, AutoResetWakesEverySleeperThenIsClear) {
    HANDLE e = CreateEvent(nullptr, false, false, nullptr);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i)
        waiters.emplace_back([&] {
            if (WaitForSingleObject(e, 10000) == WAIT_OBJECT_0) ++woken;
        });
    waitForWaiters(2);
    // One SetEvent lets both sleeping threads through, where Win32 would release just one for an
    // auto-reset event. Once they have gone the event is clear, as the poll below shows.
    SetEvent(e);
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woken, 2);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    CloseHandle(e);
}

TEST_F(WinEventTest, TimeoutFollowsTheClockExactly) {
    HANDLE e = CreateEvent(nullptr, false, false, nullptr);
    std::atomic<DWORD> result{1234};
    auto realStart = std::chrono::steady_clock::now();
    std::thread waiter([&] { result = WaitForSingleObject(e, 30000); });
    waitForWaiters(1);
    clock_.advance(29999ms);
    // A short real pause gives a waiter that woke too early the time to store its result, so the
    // next check can catch it.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(result, 1234u);
    clock_.advance(1ms);
    waiter.join();
    EXPECT_EQ(result, WAIT_TIMEOUT);
    // Thirty seconds of program time must cost almost no real time, which shows that the wait
    // follows the manual clock.
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, 5s);
    CloseHandle(e);
}

TEST_F(WinEventTest, WaitAnyTakesTheFirstSetInArrayOrder) {
    HANDLE h[2] = {CreateEvent(nullptr, false, false, nullptr), CreateEvent(nullptr, false, true, nullptr)};
    // h[0] is clear and h[1] set, so the result is index 1. Taking an auto-reset event clears it.
    EXPECT_EQ(WaitForMultipleObjects(2, h, false, 5000), 1u);
    EXPECT_EQ(WaitForSingleObject(h[1], 0), WAIT_TIMEOUT) << "auto-reset event cleared by the wait";
    SetEvent(h[0]);
    SetEvent(h[1]);
    // With both set, the lowest index wins and only that event is consumed. The next call
    // therefore finds h[1], and the one after it finds nothing.
    EXPECT_EQ(WaitForMultipleObjects(2, h, false, 0), 0u);
    EXPECT_EQ(WaitForMultipleObjects(2, h, false, 0), 1u);
    EXPECT_EQ(WaitForMultipleObjects(2, h, false, 0), WAIT_TIMEOUT);
    for (HANDLE x : h) CloseHandle(x);
}

TEST_F(WinEventTest, WaitAnyWakesForAnEventSetWhileSleeping) {
    HANDLE h[3] = {CreateEvent(nullptr, false, false, nullptr), CreateEvent(nullptr, true, false, nullptr),
                   CreateEvent(nullptr, false, false, nullptr)};
    std::atomic<DWORD> result{1234};
    std::thread waiter([&] { result = WaitForMultipleObjects(3, h, false, 10000); });
    waitForWaiters(1);
    SetEvent(h[0]);
    waiter.join();
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(WaitForSingleObject(h[0], 0), WAIT_TIMEOUT);
    // A waiter registers with the events it waits for and must leave all of those lists when it
    // wakes, including those of events that did not fire.
    EXPECT_TRUE(h[0]->m_waiters.empty() && h[1]->m_waiters.empty() && h[2]->m_waiters.empty());

    std::thread manualWaiter([&] { result = WaitForMultipleObjects(3, h, false, 10000); });
    waitForWaiters(1);
    SetEvent(h[1]);
    manualWaiter.join();
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(WaitForSingleObject(h[1], 0), WAIT_OBJECT_0) << "manual-reset event stays set";
    for (HANDLE x : h) CloseHandle(x);
}

// Two waiters on one auto-reset event: the one that loses the event to the other keeps waiting
// for the rest of its time instead of reporting a time-out at once.
TEST_F(WinEventTest, WaitAnyThatLosesTheEventWaitsOn) {
    HANDLE e = CreateEvent(nullptr, false, false, nullptr);
    // Waits in real time for n threads to have returned, and gives up after ten seconds so that a
    // stuck waiter shows as a failure.
    auto waitUntilReturned = [](const std::atomic<int>& returned, int n) {
        auto until = std::chrono::steady_clock::now() + 10s;
        while (returned < n && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
        ASSERT_EQ(returned, n);
    };
    // The first round lets the loser win a later SetEvent, the second lets it run out of time.
    // Together they show that it still waits for the event and still keeps its first deadline.
    for (const auto lostAfter : {0ms, 4000ms}) {
        std::atomic<int> returned{0};
        std::atomic<DWORD> results[2] = {1234, 1234};
        std::vector<std::thread> waiters;
        for (int i = 0; i < 2; ++i)
            waiters.emplace_back([&, i] {
                results[i] = WaitForMultipleObjects(1, &e, false, 10000);
                ++returned;
            });
        waitForWaiters(2);
        clock_.advance(lostAfter);
        // Here the event goes to a single waiter: one WaitForMultipleObjects call returns and the
        // other goes back to sleep, unlike the WaitForSingleObject sleepers in
        // AutoResetWakesEverySleeperThenIsClear.
        SetEvent(e);
        waitUntilReturned(returned, 1);
        waitForWaiters(1);  // the loser sleeps again
        // Stops one millisecond before the loser's deadline, counted from its first sleep. With
        // 4000 ms already gone this adds 5999, which makes 9999 of 10000.
        clock_.advance(10000ms - lostAfter - 1ms);
        EXPECT_EQ(returned, 1) << "the loser's time is not up yet";
        if (lostAfter == 0ms) {
            SetEvent(e);
        } else {
            clock_.advance(1ms);
        }
        for (auto& t : waiters) t.join();
        const DWORD second = lostAfter == 0ms ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
        // Either thread may win the first SetEvent, so both assignments of the two results are
        // accepted.
        EXPECT_TRUE((results[0] == WAIT_OBJECT_0 && results[1] == second) ||
                    (results[1] == WAIT_OBJECT_0 && results[0] == second))
            << results[0] << " " << results[1];
        EXPECT_TRUE(e->m_waiters.empty());
    }
    CloseHandle(e);
}

TEST_F(WinEventTest, WaitAnyTimesOut) {
    HANDLE h[2] = {CreateEvent(nullptr, false, false, nullptr), CreateEvent(nullptr, false, false, nullptr)};
    EXPECT_EQ(WaitForMultipleObjects(2, h, false, 0), WAIT_TIMEOUT);
    // A wait with a time-out of 0 has left no sleeper behind on the clock.
    EXPECT_EQ(clock_.waiterCount(), 0u);

    std::atomic<DWORD> result{1234}, none{1234};
    std::thread waiter([&] { result = WaitForMultipleObjects(2, h, false, 1000); });
    // With no handles nothing can be signalled, so a wait for any of them sleeps out its full
    // time.
    std::thread nothing([&] { none = WaitForMultipleObjects(0, nullptr, false, 1000); });
    waitForWaiters(2);
    clock_.advance(1000ms);
    waiter.join();
    nothing.join();
    EXPECT_EQ(result, WAIT_TIMEOUT);
    EXPECT_EQ(none, WAIT_TIMEOUT);
    for (HANDLE x : h) CloseHandle(x);
}

TEST_F(WinEventTest, WaitAllTakesEveryEventOrTimesOut) {
    // Waiting for all of no events is satisfied at once, in contrast to the wait for any in
    // WaitAnyTimesOut. The clock is never advanced for this call, so it must not sleep.
    EXPECT_EQ(WaitForMultipleObjects(0, nullptr, true, 1000), 0u);
    HANDLE h[2] = {CreateEvent(nullptr, false, true, nullptr), CreateEvent(nullptr, true, true, nullptr)};
    // Both events are set, so the wait takes both: the auto-reset one is cleared and the
    // manual-reset one stays set.
    EXPECT_EQ(WaitForMultipleObjects(2, h, true, 1000), 0u);
    EXPECT_EQ(WaitForSingleObject(h[0], 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(h[1], 0), WAIT_OBJECT_0);

    std::atomic<DWORD> result{1234};
    // h[0] is clear now while h[1] is still set. One missing event is enough to make the wait for
    // all run into its time-out.
    std::thread waiter([&] { result = WaitForMultipleObjects(2, h, true, 700); });
    waitForWaiters(1);
    clock_.advance(700ms);
    waiter.join();
    EXPECT_EQ(result, WAIT_TIMEOUT);
    for (HANDLE x : h) CloseHandle(x);
}

TEST_F(WinEventTest, NamedEventsAreReferenceCounted) {
    HANDLE a = CreateEvent(nullptr, false, true, "Event_Global_Lock_h264");
    HANDLE b = CreateEvent(nullptr, false, true, "Event_Global_Lock_h264");
    HANDLE found = OpenEvent(0, false, "Event_Global_Lock_h264");
    // Creating the same name twice may give one shared event or two, so the test accepts either
    // handle. What counts is that the name is gone after three closes for three handles.
    EXPECT_TRUE(found == a || found == b);
    CloseHandle(found);
    CloseHandle(a);
    CloseHandle(b);
    EXPECT_EQ(OpenEvent(0, false, "Event_Global_Lock_h264"), nullptr);

    HANDLE lock = CreateEvent(nullptr, false, true, "Event_Global_Lock_JPEG");
    // Opening a name returns the same handle and adds a reference, so each successful open needs
    // its own CloseHandle. The event outlives the close of the handle that created it, and the
    // name vanishes with the last reference.
    HANDLE again = OpenEvent(0, false, "Event_Global_Lock_JPEG");
    EXPECT_EQ(again, lock);
    EXPECT_EQ(OpenEvent(0, false, "Event_Global_Lock_JPE"), nullptr) << "whole names only";
    CloseHandle(lock);
    HANDLE still = OpenEvent(0, false, "Event_Global_Lock_JPEG");
    EXPECT_EQ(still, lock);
    CloseHandle(still);
    CloseHandle(again);
    EXPECT_EQ(OpenEvent(0, false, "Event_Global_Lock_JPEG"), nullptr);
    EXPECT_EQ(CloseHandle(nullptr), 0);
}

TEST_F(WinEventTest, NamedEventServesAsAProcessWideLock) {
    // Opens the lock if it exists and otherwise creates it already set, which means free.
    auto acquire = [] {
        HANDLE l = OpenEvent(0, false, "Event_Global_Lock_MPEG4");
        if (!l) l = CreateEvent(nullptr, false, true, "Event_Global_Lock_MPEG4");
        return l;
    };
    // Holding this reference keeps the named event alive while the threads open and close theirs;
    // without it a late thread could find no event to open.
    HANDLE first = acquire();
    // Every thread asleep on an auto-reset event when it is set goes through, so the lock is not
    // exclusive under contention: count atomically and check only that it is always handed on.
    std::atomic<int> counter{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            HANDLE l = OpenEvent(0, false, "Event_Global_Lock_MPEG4");
            for (int i = 0; i < 1000; ++i) {
                ASSERT_EQ(WaitForSingleObject(l, INFINITE), WAIT_OBJECT_0);
                ++counter;
                // Passes the lock on. The waits are INFINITE, so a missing SetEvent would leave
                // the other threads asleep and the joins would never return.
                SetEvent(l);
            }
            CloseHandle(l);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 4000);
    CloseHandle(first);
}

TEST_F(WinEventTest, MoreThan32HandlesOrANullHandleStopTheProgram) {
    HANDLE h[33];
    for (auto& x : h) x = CreateEvent(nullptr, false, false, nullptr);
    // EXPECT_DEATH runs the call in a child process, so the handles here survive and are closed
    // below. 33 is one more than the limit.
    EXPECT_DEATH(WaitForMultipleObjects(33, h, false, 0), "numObj <= MAXIMUM_WAIT_OBJECTS");
    h[3] = nullptr;
    // 32 handles are within the limit, so it is the null entry that stops the program this time.
    EXPECT_DEATH(WaitForMultipleObjects(32, h, false, 0), "event");
    for (auto& x : h)
        if (x) CloseHandle(x);
}

TEST_F(WinEventTest, TickCountWrapsEvery10000Seconds) {
    // The clock starts at 39999.999 s. The remainder modulo 10000 s is 9999.999 s, or 9999999 ms,
    // and one millisecond more gives 40000 s and a tick count of 0.
    compat::ManualClock at(std::chrono::seconds(3 * 10000 + 9999) + 999ms);
    compat::ScopedClock scoped(at);
    EXPECT_EQ(GetTickCount(), 9999999u);
    at.advance(1ms);
    EXPECT_EQ(GetTickCount(), 0u);
}

TEST_F(WinEventTest, CriticalSectionIsRecursive) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EnterCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    // The section must be free again after as many leaves as enters. If one were still missing,
    // this thread would block and the join would hang.
    std::thread other([&] {
        EnterCriticalSection(&cs);
        LeaveCriticalSection(&cs);
    });
    other.join();
    DeleteCriticalSection(&cs);
}

// Ping-pong between two threads over two auto-reset events: no hand-off is lost.
TEST(WinEventRealClock, HandOffsAreNeverLost) {
    HANDLE ping = CreateEvent(nullptr, false, false, nullptr);
    HANDLE pong = CreateEvent(nullptr, false, false, nullptr);
    constexpr int kRounds = 5000;
    std::thread other([&] {
        for (int i = 0; i < kRounds; ++i) {
            // The time-out turns a lost wake-up into a failure after ten seconds instead of an
            // endless wait.
            ASSERT_EQ(WaitForSingleObject(ping, 10000), WAIT_OBJECT_0);
            SetEvent(pong);
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        SetEvent(ping);
        // Odd rounds pass the same event twice, so one waiter is listed on it two times; the
        // answer must still be index 0. The next ping is sent after the pong was taken, so two
        // signals never merge into one.
        HANDLE both[2] = {pong, pong};
        ASSERT_EQ(WaitForMultipleObjects(i % 2 ? 2 : 1, both, false, 10000), WAIT_OBJECT_0);
    }
    other.join();
    CloseHandle(ping);
    CloseHandle(pong);
}

TEST(WinEventRealClock, TimeoutIsNeverEarlyAndSleepsWithoutCpu) {
    HANDLE e = CreateEvent(nullptr, true, false, nullptr);
    timespec cpu0{}, cpu1{};
    // This clock counts the processor time of the calling thread alone, so the difference around
    // the wait shows whether it slept or spun.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForSingleObject(e, 250), WAIT_TIMEOUT);
    auto took = std::chrono::steady_clock::now() - start;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
    EXPECT_GE(took, 250ms);
    EXPECT_LT(took, 2s);
    // Seconds are scaled up and nanoseconds down to milliseconds; the nanosecond difference may be
    // negative and the sum still comes out right.
    double cpuMs = (cpu1.tv_sec - cpu0.tv_sec) * 1e3 + (cpu1.tv_nsec - cpu0.tv_nsec) / 1e6;
    EXPECT_LT(cpuMs, 25.0) << "a blocked waiter must sleep, not spin";
    CloseHandle(e);
}

}  // namespace
