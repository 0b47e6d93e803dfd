// The playback library's queue threads: long-lived threads, each running its own run loop, to
// which blocking work of one purpose (record search, play control, ...) is handed. Work queued
// on one thread runs in queue order, one item after another; a caller can drop its pending work.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "kit/RunLoop.h"

// The body of a queue thread: its run flag and the run loop it publishes once it runs.
class PoolThread {
public:
    // The thread body: publishes the run loop, sets the priority when given, then runs the loop
    // until the run flag is cleared.
    void poolThread(std::optional<double> priority);
    // Clears the run flag; the loop ends after the work in progress.
    void stopThreadRun();
    bool getThreadRunState() const;
    void setThreadRunState(bool run);
    // The run loop, once the thread has published it; null before.
    kit::RunLoop* currRunLoop() const;

private:
    friend class QueueThread;
    mutable std::mutex mutex_;
    bool isThreadRun_ = false;
    bool published_ = false;
    kit::RunLoop loop_;
};

class QueueThread {
public:
    // Null for a priority outside 0..1. The caller starts it.
    static std::unique_ptr<QueueThread> initWithPriority(double priority);
    // Runs the work already queued, then stops the loop and joins the thread.
    ~QueueThread();
    QueueThread(const QueueThread&) = delete;
    QueueThread& operator=(const QueueThread&) = delete;

    void start();
    // The pool thread's run loop; null until the thread runs.
    kit::RunLoop* getRunLoop() const { return pool_.currRunLoop(); }
    PoolThread& poolThread() { return pool_; }
    // Queues `work` marked as `target`'s. Work may be queued from creation on: the queue exists
    // before the thread publishes its run loop.
    void post(std::function<void()> work, const void* target);
    // Runs `work` after everything queued before it and returns once it has run.
    void postAndWait(std::function<void()> work);
    // Drops the queued work of `target` that has not started; answers how many.
    size_t cancelPending(const void* target);
    // Whether the caller runs on this thread.
    bool isCurrent() const;

private:
    explicit QueueThread(double priority) : priority_(priority) {}
    // Runs the oldest queued work, if any: one loop post per queued item keeps the order while
    // letting a cancel take items out of the middle.
    void runNext();

    struct Pending {
        std::function<void()> work;
        const void* target;
    };
    double priority_;
    std::mutex pendingMutex_;
    std::deque<Pending> pending_;
    PoolThread pool_;
    std::thread thread_;
};

// Runs `work` for `target` on `thread`: queued (the caller goes on) or, with `waitUntilDone`,
// returning once it has run. Nothing happens for a null thread. A synchronous request from the
// thread itself is refused (it would wait for itself). Answers whether the work was taken.
bool performOnQueueThread(const void* target, QueueThread* thread, std::function<void()> work, bool waitUntilDone);
// Drops the work queued for `target` on `thread` that has not started; answers how many.
size_t cancelPerformsWithTarget(QueueThread* thread, const void* target);
// Stops the thread's run loop; nothing for null or a thread that has not run.
void stopRunLoopWithQueueThread(QueueThread* thread);
