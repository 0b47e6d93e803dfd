/*
 * Runs blocking work on long-lived threads, one item at a time. QueueThread keeps the work in a
 * list of its own and posts one loop item per entry, so a cancel edits that list and never touches
 * the loop. PoolThread is the thread body, which re-enters its run loop until the run flag is
 * cleared. The rest holds the library's shared threads behind one mutex: globalInit() starts them,
 * globalRelease() ends them, and the accessors answer null outside that span.
 */
#include "playback/engine/objects/UtilityBase.h"

#include "compat/Log.h"
#include "kit/ThreadPriority.h"
#include "playback/engine/objects/UtilityPB.h"

// ---- PoolThread ----

void PoolThread::poolThread(std::optional<double> priority) {
    {
        std::lock_guard lock(mutex_);
        published_ = true;
    }
    if (priority) kit::setCurrentThreadPriority(*priority);
    // The flag may already be clear: a stop queued before the thread ran.
    while (getThreadRunState()) loop_.run();
}

// Clears the flag before quitting the loop: poolThread() tests the flag as soon as run() returns,
// and would enter the loop again if it were still set.
void PoolThread::stopThreadRun() {
    setThreadRunState(false);
    loop_.quit();
}

bool PoolThread::getThreadRunState() const {
    std::lock_guard lock(mutex_);
    return isThreadRun_;
}

void PoolThread::setThreadRunState(bool run) {
    std::lock_guard lock(mutex_);
    isThreadRun_ = run;
}

kit::RunLoop* PoolThread::currRunLoop() const {
    std::lock_guard lock(mutex_);
    return published_ ? const_cast<kit::RunLoop*>(&loop_) : nullptr;
}

// ---- QueueThread ----

std::unique_ptr<QueueThread> QueueThread::initWithPriority(double priority) {
    // Written as a negated range so that NaN, which fails both comparisons, is refused as well.
    if (!(priority >= 0 && priority <= 1)) return nullptr;
    return std::unique_ptr<QueueThread>(new QueueThread(priority));
}

void QueueThread::start() {
    if (thread_.joinable()) return;
    // Set before the thread exists; otherwise the body could find the flag clear and return at
    // once.
    pool_.setThreadRunState(true);
    thread_ = std::thread([this] { pool_.poolThread(priority_); });
}

bool QueueThread::isCurrent() const { return pool_.loop_.isCurrent(); }

void QueueThread::post(std::function<void()> work, const void* target) {
    {
        std::lock_guard lock(pendingMutex_);
        pending_.push_back({std::move(work), target});
    }
    // The entry is already in pending_ here, so the loop item finds it even if it runs
    // immediately.
    pool_.loop_.post([this] { runNext(); });
}

// Goes straight to the loop without an entry in pending_, so cancelPending() cannot drop it while
// its caller waits.
void QueueThread::postAndWait(std::function<void()> work) { pool_.loop_.postAndWait(std::move(work)); }

// Takes the oldest entry, not the one its own post added. With A, B and C queued and B cancelled,
// three loop items remain: the first runs A, the second C, the third finds the list empty.
void QueueThread::runNext() {
    std::function<void()> work;
    {
        std::lock_guard lock(pendingMutex_);
        if (pending_.empty()) return;  // its item was cancelled
        work = std::move(pending_.front().work);
        pending_.pop_front();
    }
    // Runs with pendingMutex_ released, so the work may itself post to this thread or cancel
    // entries on it.
    work();
}

// The remaining entries keep their order. Work queued with a null target cannot be cancelled here,
// as null answers 0.
size_t QueueThread::cancelPending(const void* target) {
    if (!target) return 0;
    std::deque<Pending> dropped;  // destroyed outside the lock
    {
        std::lock_guard lock(pendingMutex_);
        std::deque<Pending> kept;
        for (Pending& p : pending_) (p.target == target ? dropped : kept).push_back(std::move(p));
        pending_.swap(kept);
    }
    return dropped.size();
}

QueueThread::~QueueThread() {
    if (!thread_.joinable()) return;
    if (isCurrent()) {
        // Released from its own work: it cannot join itself.
        pool_.stopThreadRun();
        thread_.detach();
        return;
    }
    // The stop is queued like any other item, so work posted earlier still runs before the flag is
    // cleared and join() returns.
    pool_.loop_.post([this] { pool_.stopThreadRun(); });
    thread_.join();
}

bool performOnQueueThread(const void* target, QueueThread* thread, std::function<void()> work, bool waitUntilDone) {
    if (!thread || !work) return false;
    if (!waitUntilDone) {
        thread->post(std::move(work), target);
        return true;
    }
    if (thread->isCurrent()) {
        vm_log_warning("???performOnQueueThread: a queue thread may not wait for itself");
        return false;
    }
    thread->postAndWait(std::move(work));
    return true;
}

size_t cancelPerformsWithTarget(QueueThread* thread, const void* target) {
    return thread ? thread->cancelPending(target) : 0;
}

void stopRunLoopWithQueueThread(QueueThread* thread) {
    if (kit::RunLoop* loop = thread ? thread->getRunLoop() : nullptr) loop->quit();
}

// ---- UtilityBase ----

namespace {

struct LibraryThreads {
    std::mutex mutex;
    std::unique_ptr<QueueThread> playControl, multiChannel, recordSearch;
    std::vector<std::unique_ptr<QueueThread>> audio;
};

LibraryThreads& threads() {
    static auto* t = new LibraryThreads;  // never destroyed: the threads live until exit
    return *t;
}

std::unique_ptr<QueueThread> startedThread() {
    std::unique_ptr<QueueThread> t = QueueThread::initWithPriority(1.0);
    t->start();
    return t;
}

}  // namespace

void UtilityBase::globalInit() {
    LibraryThreads& t = threads();
    std::lock_guard lock(t.mutex);
    // playControl stands for the whole set: the threads are created and dropped together under
    // this mutex.
    if (t.playControl) return;
    t.playControl = startedThread();
    t.multiChannel = startedThread();
    t.recordSearch = startedThread();
    t.audio.push_back(startedThread());
    setUpOpenInMenu(true);
}

void UtilityBase::globalRelease() {
    LibraryThreads& t = threads();
    {
        std::lock_guard lock(t.mutex);
        t.playControl.reset();
        t.multiChannel.reset();
        t.recordSearch.reset();
        t.audio.clear();
    }
    setUpOpenInMenu(false);
    // These values are a process-wide static that outlives the release, so the four sizes are
    // rewritten by hand; other fields, such as externalAlert, keep their setting.
    PBLibraryValues& v = pbLibraryValues();
    v.layoutWidth = 1024;
    v.layoutHeight = 768;
    v.screenWidth = 320;
    v.screenHeight = 568;
}

QueueThread* UtilityBase::playControlQueueThread() {
    std::lock_guard lock(threads().mutex);
    return threads().playControl.get();
}
QueueThread* UtilityBase::multiChannelQueueThread() {
    std::lock_guard lock(threads().mutex);
    return threads().multiChannel.get();
}
QueueThread* UtilityBase::recordSearchQueueThread() {
    std::lock_guard lock(threads().mutex);
    return threads().recordSearch.get();
}
const std::vector<std::unique_ptr<QueueThread>>& UtilityBase::audioThreadPool() { return threads().audio; }
