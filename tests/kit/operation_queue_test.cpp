// The serial operation queue: operations run one at a time in the order added, cancelling drops
// the waiting ones only, the bounded wait follows the program clock, and the queue's end waits
// for the running operation.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "compat/Clock.h"
#include "kit/OperationQueue.h"

using namespace std::chrono_literals;

namespace {

TEST(OperationQueue, RunsOneAtATimeInOrder) {
    kit::OperationQueue queue("test.serial");
    std::mutex lock;
    std::vector<int> order;
    std::atomic<int> inside{0}, most{0};
    for (int i = 1; i <= 200; ++i) {
        queue.addOperation([&, i] {
            const int now = ++inside;
            int seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            {
                std::lock_guard guard(lock);
                order.push_back(i);
            }
            --inside;
        });
    }
    ASSERT_TRUE(queue.waitUntilAllOperationsAreFinished(10s));
    EXPECT_EQ(queue.operationCount(), 0u);
    EXPECT_EQ(most.load(), 1);
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i + 1);
}

TEST(OperationQueue, CancelDropsOnlyTheWaitingOperations) {
    compat::ManualClock clock;
    compat::ScopedClock scope(clock);
    kit::OperationQueue queue;
    std::mutex gate;
    std::unique_lock hold(gate);
    std::atomic<bool> started{false};
    std::atomic<int> ran{0};
    queue.addOperation([&] {
        started = true;
        std::lock_guard wait(gate);  // runs until the test lets it go
        ++ran;
    });
    for (int i = 0; i < 5; ++i) queue.addOperation([&] { ++ran; });
    while (!started) std::this_thread::yield();
    EXPECT_EQ(queue.operationCount(), 6u);
    queue.cancelAllOperations();
    EXPECT_EQ(queue.operationCount(), 1u);  // the running one stays
    // The bounded wait times out on the program clock while the operation still runs.
    std::atomic<bool> waited{false}, finished{true};
    std::thread waiter([&] {
        finished = queue.waitUntilAllOperationsAreFinished(1s);
        waited = true;
    });
    while (clock.waiterCount() == 0) std::this_thread::yield();
    clock.advance(1s);
    waiter.join();
    EXPECT_TRUE(waited);
    EXPECT_FALSE(finished);
    hold.unlock();
    EXPECT_TRUE(queue.waitUntilAllOperationsAreFinished(1s));  // woken by the end, not the clock
    queue.addOperation([&] { ran += 10; });
    EXPECT_TRUE(queue.waitUntilAllOperationsAreFinished(1s));
    EXPECT_EQ(ran.load(), 11);
}

TEST(OperationQueue, EndingTheQueueWaitsForTheRunningOperation) {
    std::atomic<bool> done{false};
    std::atomic<bool> started{false};
    {
        kit::OperationQueue queue;
        queue.addOperation([&] {
            started = true;
            compat::sleepFor(20ms);
            done = true;
        });
        while (!started) std::this_thread::yield();
    }
    EXPECT_TRUE(done);
}

}  // namespace
