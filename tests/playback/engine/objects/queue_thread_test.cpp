// The library's queue threads: order from many posting threads, synchronous work, cancelling by
// target, priorities, work queued before the thread runs, refused self-waits, and the four
// library threads started once.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "compat/Log.h"
#include "playback/engine/objects/UtilityBase.h"

namespace {

TEST(QueueThread, PriorityOutsideZeroToOneGivesNoThread) {
    for (double p : {1.5, -0.1, 1.0000001}) EXPECT_EQ(QueueThread::initWithPriority(p), nullptr) << p;
    for (double p : {0.0, 0.5, 1.0}) {
        auto t = QueueThread::initWithPriority(p);
        ASSERT_NE(t, nullptr) << p;
        EXPECT_EQ(t->getRunLoop(), nullptr) << "no run loop before it runs";
    }
}

TEST(QueueThread, EachPosterKeepsItsOrderAndWorkNeverOverlaps) {
    auto queue = QueueThread::initWithPriority(1.0);
    queue->start();
    constexpr int kPosters = 8, kEach = 200;
    std::vector<std::vector<int>> seen(kPosters);
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([&, p] {
            for (int i = 0; i < kEach; ++i) {
                performOnQueueThread(&seen, queue.get(), [&, p, i] {
                    if (running.fetch_add(1) != 0) overlapped = true;
                    seen[size_t(p)].push_back(i);
                    running.fetch_sub(1);
                }, false);
            }
        });
    }
    for (std::thread& t : posters) t.join();
    bool ran = false;
    ASSERT_TRUE(performOnQueueThread(nullptr, queue.get(), [&] { ran = true; }, true));
    EXPECT_TRUE(ran) << "a synchronous request returns after it ran";
    EXPECT_FALSE(overlapped);
    for (int p = 0; p < kPosters; ++p) {
        ASSERT_EQ(seen[size_t(p)].size(), size_t(kEach)) << p;
        for (int i = 0; i < kEach; ++i) EXPECT_EQ(seen[size_t(p)][size_t(i)], i) << p;
    }
    EXPECT_NE(queue->getRunLoop(), nullptr);
}

TEST(QueueThread, CancelDropsOnlyTheTargetsPendingWork) {
    auto queue = QueueThread::initWithPriority(0.5);
    int a = 0, b = 0;  // two targets
    std::vector<std::string> ran;
    // Queued before the thread starts: kept, and the cancel sees all of it pending.
    for (int i = 0; i < 3; ++i) {
        performOnQueueThread(&a, queue.get(), [&] { ran.push_back("a"); }, false);
        performOnQueueThread(&b, queue.get(), [&] { ran.push_back("b"); }, false);
    }
    EXPECT_EQ(cancelPerformsWithTarget(queue.get(), &a), 3u);
    EXPECT_EQ(cancelPerformsWithTarget(queue.get(), &a), 0u);
    queue->start();
    performOnQueueThread(&a, queue.get(), [&] { ran.push_back("a late"); }, true);
    EXPECT_EQ(ran, (std::vector<std::string>{"b", "b", "b", "a late"}));
}

TEST(QueueThread, WaitingOnItselfIsRefusedAndANullThreadTakesNothing) {
    compat::LogCapture log;
    auto queue = QueueThread::initWithPriority(1.0);
    queue->start();
    bool inner = false, refused = false;
    performOnQueueThread(nullptr, queue.get(), [&] {
        refused = !performOnQueueThread(nullptr, queue.get(), [&] { inner = true; }, true);
    }, true);
    EXPECT_TRUE(refused);
    EXPECT_FALSE(inner);
    EXPECT_TRUE(log.contains("may not wait for itself"));
    bool ranNull = false;
    EXPECT_FALSE(performOnQueueThread(nullptr, nullptr, [&] { ranNull = true; }, true));
    EXPECT_FALSE(performOnQueueThread(nullptr, nullptr, [&] { ranNull = true; }, false));
    EXPECT_FALSE(ranNull);
    stopRunLoopWithQueueThread(nullptr);
}

TEST(QueueThread, ReleasedWithWorkQueuedRunsItFirst) {
    std::atomic<int> done{0};
    {
        auto queue = QueueThread::initWithPriority(1.0);
        queue->start();
        performOnQueueThread(nullptr, queue.get(), [&] { ++done; }, true);
        for (int i = 0; i < 10; ++i) performOnQueueThread(nullptr, queue.get(), [&] { ++done; }, false);
    }
    EXPECT_EQ(done, 11);
}

TEST(UtilityBase, GlobalInitStartsTheFourThreadsOnce) {
    UtilityBase::globalInit();
    QueueThread* const threads[] = {UtilityBase::playControlQueueThread(), UtilityBase::multiChannelQueueThread(),
                                    UtilityBase::recordSearchQueueThread(), UtilityBase::audioThreadPool().at(0).get()};
    UtilityBase::globalInit();
    EXPECT_EQ(UtilityBase::playControlQueueThread(), threads[0]);
    EXPECT_EQ(UtilityBase::recordSearchQueueThread(), threads[2]);
    EXPECT_EQ(UtilityBase::audioThreadPool().size(), 1u);
    std::vector<std::thread::id> ids;
    for (QueueThread* t : threads) {
        ASSERT_NE(t, nullptr);
        std::thread::id id;
        ASSERT_TRUE(performOnQueueThread(nullptr, t, [&] { id = std::this_thread::get_id(); }, true));
        EXPECT_NE(id, std::this_thread::get_id());
        for (std::thread::id other : ids) EXPECT_NE(id, other) << "four distinct threads";
        ids.push_back(id);
    }
    UtilityBase::globalRelease();
    EXPECT_EQ(UtilityBase::recordSearchQueueThread(), nullptr);
}

}  // namespace
