#include "kit/RunLoop.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <memory>
#include <vector>

namespace kit {
namespace {

// A per-thread number that is never reused, unlike std::thread::id, so a loop's "last thread"
// cannot be mistaken for a later thread that happens to get the same id.
uint64_t threadToken() {
    static std::atomic<uint64_t> next{1};
    thread_local const uint64_t token = next.fetch_add(1, std::memory_order_relaxed);
    return token;
}

struct Registry {
    std::mutex mutex;
    std::vector<RunLoop*> loops;
};

Registry& registry() {
    static auto* r = new Registry;  // never destroyed: the main loop outlives static destruction
    return *r;
}

compat::Nanos saturatingAdd(compat::Nanos a, compat::Nanos b) {
    using Rep = compat::Nanos::rep;
    if (b.count() > 0 && a.count() > std::numeric_limits<Rep>::max() - b.count()) return compat::Nanos::max();
    return a + b;
}

}  // namespace

RunLoop::RunLoop() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.loops.push_back(this);
}

RunLoop::~RunLoop() {
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        r.loops.erase(std::find(r.loops.begin(), r.loops.end(), this));
    }
    // Destroy the dropped work outside the lock: a task's captures may do anything when freed.
    std::deque<Task> ready;
    std::map<DelayedKey, Task> delayed;
    {
        std::lock_guard lock(mutex_);
        ready.swap(ready_);
        delayed.swap(delayed_);
        deadlineOf_.clear();
    }
}

RunLoop& RunLoop::main() {
    static auto* loop = new RunLoop;  // never destroyed: detached threads may post at exit
    return *loop;
}

void RunLoop::post(Task fn) {
    if (!fn) return;
    std::lock_guard lock(mutex_);
    ready_.push_back(std::move(fn));
    if (sleeping_) workCv_.notify_one();
}

void RunLoop::postAndWait(Task fn) {
    if (!fn) return;
    if (isCurrent()) {
        fn();
        return;
    }
    struct Completion {
        std::mutex mutex;
        compat::CondVar cv;
        bool done = false;
        std::exception_ptr error;
    };
    auto completion = std::make_shared<Completion>();
    // `fn` stays on this stack until the completion is signalled, so the task may refer to it.
    post([completion, &fn] {
        try {
            fn();
        } catch (...) {
            completion->error = std::current_exception();
        }
        std::lock_guard lock(completion->mutex);
        completion->done = true;
        completion->cv.notify_one();
    });
    std::unique_lock lock(completion->mutex);
    completion->cv.wait(lock, [&] { return completion->done; });
    if (completion->error) std::rethrow_exception(completion->error);
}

RunLoop::TaskId RunLoop::postDelayed(compat::Nanos delay, Task fn) {
    return postAt(saturatingAdd(compat::now(), delay), std::move(fn));
}

RunLoop::TaskId RunLoop::postAt(compat::Nanos deadline, Task fn) {
    if (!fn) return 0;
    std::lock_guard lock(mutex_);
    const TaskId id = ++lastId_;
    delayed_.emplace(DelayedKey{deadline, id}, std::move(fn));
    deadlineOf_.emplace(id, deadline);
    // A sleeper only needs waking when its deadline moved earlier.
    if (sleeping_ && delayed_.begin()->first.second == id) workCv_.notify_one();
    return id;
}

bool RunLoop::cancel(TaskId id) {
    Task dropped;  // destroyed after the lock is released
    std::lock_guard lock(mutex_);
    auto found = deadlineOf_.find(id);
    if (found == deadlineOf_.end()) return false;
    auto it = delayed_.find(DelayedKey{found->second, id});
    dropped = std::move(it->second);
    delayed_.erase(it);
    deadlineOf_.erase(found);
    return true;
}

bool RunLoop::enter(bool wait) {
    const uint64_t me = threadToken();
    std::unique_lock lock(mutex_);
    if (depth_ > 0 && owner_.load(std::memory_order_relaxed) != me) {
        if (!wait) return false;
        runnerCv_.wait(lock, [&] { return depth_ == 0; });
    }
    owner_.store(me, std::memory_order_release);
    ++depth_;
    return true;
}

void RunLoop::leave() {
    std::lock_guard lock(mutex_);
    if (--depth_ == 0) runnerCv_.notify_all();
}

bool RunLoop::anyDueLocked(compat::Nanos now) const {
    return !delayed_.empty() && delayed_.begin()->first.first <= now;
}

size_t RunLoop::runPass(bool stopOnQuit) {
    const compat::Nanos now = compat::now();
    size_t ran = 0;
    TaskId lastId;
    size_t posts;
    {
        std::lock_guard lock(mutex_);
        lastId = lastId_;
        posts = ready_.size();
    }
    // Due delayed calls first, in deadline order. One scheduled during this pass waits for the
    // next, so work that keeps rescheduling itself cannot starve the posts.
    for (;;) {
        Task task;
        {
            std::lock_guard lock(mutex_);
            if (stopOnQuit && quit_) return ran;
            auto it = delayed_.begin();
            if (it == delayed_.end() || it->first.first > now || it->first.second > lastId) break;
            task = std::move(it->second);
            deadlineOf_.erase(it->first.second);
            delayed_.erase(it);
        }
        task();
        ++ran;
    }
    // Then the posts that were queued when the pass began; later ones wait for the next pass.
    for (; posts > 0; --posts) {
        Task task;
        {
            std::lock_guard lock(mutex_);
            if (stopOnQuit && quit_) return ran;
            if (ready_.empty()) break;
            task = std::move(ready_.front());
            ready_.pop_front();
        }
        task();
        ++ran;
    }
    return ran;
}

void RunLoop::run() {
    enter(true);
    struct Leave {
        RunLoop* loop;
        ~Leave() { loop->leave(); }
    } leaveOnExit{this};
    for (;;) {
        if (runPass(true) > 0) continue;
        std::unique_lock lock(mutex_);
        if (quit_) {
            quit_ = false;
            return;
        }
        if (!ready_.empty() || anyDueLocked(compat::now())) continue;
        sleeping_ = true;
        if (delayed_.empty())
            workCv_.wait(lock);
        else
            workCv_.waitUntil(lock, delayed_.begin()->first.first);
        sleeping_ = false;
    }
}

void RunLoop::quit() {
    std::lock_guard lock(mutex_);
    quit_ = true;
    workCv_.notify_all();
}

size_t RunLoop::runUntilIdle() {
    if (!enter(false)) return 0;
    struct Leave {
        RunLoop* loop;
        ~Leave() { loop->leave(); }
    } leaveOnExit{this};
    size_t total = 0;
    while (size_t ran = runPass(false)) total += ran;
    return total;
}

bool RunLoop::isCurrent() const { return owner_.load(std::memory_order_acquire) == threadToken(); }

bool RunLoop::runByAnotherThread() const {
    std::lock_guard lock(mutex_);
    return depth_ > 0 && owner_.load(std::memory_order_relaxed) != threadToken();
}

std::optional<compat::Nanos> RunLoop::nextDeadline() const {
    std::lock_guard lock(mutex_);
    if (delayed_.empty()) return std::nullopt;
    return delayed_.begin()->first.first;
}

void RunLoop::wake() {
    std::lock_guard lock(mutex_);
    workCv_.notify_all();
}

void RunLoop::wakeAll() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (RunLoop* loop : r.loops) loop->wake();
}

void runOnMain(RunLoop::Task fn) {
    if (!fn) return;
    RunLoop& loop = RunLoop::main();
    if (loop.isCurrent())
        fn();
    else
        loop.post(std::move(fn));
}

}  // namespace kit
