// The run loop: one thread runs queued work in order. The main loop serves every screen and
// timer; workers hand results to it with post(). Its timed sleep reads the program clock
// (compat::now), so a test clock moves it and a test needs no real waiting.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include "compat/Clock.h"

namespace kit {

class TestClock;

class RunLoop {
public:
    using Task = std::function<void()>;
    // Names a delayed call for cancel(); 0 is never a valid id.
    using TaskId = uint64_t;

    RunLoop();
    // Pending work is dropped unrun. No thread may be running or posting to the loop any more.
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // The program's main loop; never destroyed, so threads may post to it until exit.
    static RunLoop& main();

    // Any thread. Runs `fn` on the loop's thread after the work queued before it; posts from
    // one thread run in the order posted, and none is lost.
    void post(Task fn);

    // Any thread. Runs `fn` inline when the caller is the loop's thread; otherwise posts it and
    // blocks until it has run (an exception it throws is rethrown here). Some thread must be
    // running the loop, and the caller must hold nothing that work on the loop waits for.
    void postAndWait(Task fn);

    // Any thread. Runs `fn` on the loop once the program clock reaches `now() + delay` /
    // `deadline`; calls run in deadline order, equal deadlines in the order scheduled.
    TaskId postDelayed(compat::Nanos delay, Task fn);
    TaskId postAt(compat::Nanos deadline, Task fn);

    // Any thread. Drops a delayed call that has not started; answers whether it did. The
    // call's function is destroyed outside the loop's lock.
    bool cancel(TaskId id);

    // The calling thread becomes the loop's thread and runs work until quit(); it sleeps when
    // there is nothing due. If another thread is running the loop, waits for it to stop first.
    void run();

    // Any thread. Makes run() return after the work item in progress; a quit() that comes while
    // the loop is not running makes the next run() return at once.
    void quit();

    // Runs ready posts and due delayed calls, including those they queue, until nothing is
    // ready; never sleeps. The calling thread becomes the loop's thread. Does nothing and answers
    // 0 while another thread is running the loop. Answers the number of work items run.
    size_t runUntilIdle();

    // Whether the caller is the loop's thread: the one running it now or, when none is, the one
    // that ran it last (so a test thread driving the loop acts as its thread between drives).
    bool isCurrent() const;

    // Deadline of the earliest pending delayed call on the program clock, if any.
    std::optional<compat::Nanos> nextDeadline() const;

private:
    friend class TestClock;

    using DelayedKey = std::pair<compat::Nanos, TaskId>;  // deadline, then order scheduled

    // Claims the loop for the calling thread; with `wait`, waits for another runner to leave.
    bool enter(bool wait);
    void leave();
    // Runs one pass: due delayed calls, then the posts queued when the pass began.
    size_t runPass(bool stopOnQuit);
    bool anyDueLocked(compat::Nanos now) const;
    // Wakes a sleeping run() so it waits again on the clock now in force.
    void wake();
    // Whether a thread other than the caller is inside run() or runUntilIdle() now.
    bool runByAnotherThread() const;
    // Every live loop, so a clock change can wake them all.
    static void wakeAll();

    mutable std::mutex mutex_;
    compat::CondVar workCv_;    // the runner sleeps here for posts and deadlines
    compat::CondVar runnerCv_;  // a would-be runner waits here for the current one to leave
    std::deque<Task> ready_;
    std::map<DelayedKey, Task> delayed_;
    std::unordered_map<TaskId, compat::Nanos> deadlineOf_;
    TaskId lastId_ = 0;
    bool quit_ = false;
    bool sleeping_ = false;
    int depth_ = 0;                        // nested run()/runUntilIdle() frames of the runner
    std::atomic<uint64_t> owner_{0};       // thread token of the runner, or of the last one
};

// Runs `fn` at once when called on the main loop's thread, else posts it to the main loop.
void runOnMain(RunLoop::Task fn);

}  // namespace kit
