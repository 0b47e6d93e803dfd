/*
 * Builds waitable events, a recursive lock, joinable threads and a polled interval timer on
 * pthreads, the standard library and the program clock. Setting, waiting and locking work only
 * between Create and Destroy; outside that span they do nothing and answer kStreamNotCreated. A
 * thread announces its end through a manual-reset event, set once its entry has returned, and Join
 * waits on that event before it collects the system thread. The thread's own lock guards its
 * running flag and its count of joiners.
 */
#include "stream/legacy/StreamRuntime.h"

#include <sched.h>
#include <unistd.h>

#include <thread>

// --- Event

void StreamEvent::Init() {
    std::lock_guard guard(mutex_);
    state_ = -1;
}

int StreamEvent::Create(bool manualReset, bool initiallySignalled) {
    std::lock_guard guard(mutex_);
    manualReset_ = manualReset;
    state_ = initiallySignalled ? 1 : 0;
    return kStreamOk;
}

int StreamEvent::Set() {
    std::lock_guard guard(mutex_);
    if (state_ < 0) return kStreamNotCreated;
    // Signals do not add up: two calls before an auto-reset waiter arrives let one wait through,
    // not two.
    if (state_ == 0) {
        state_ = 1;
        if (manualReset_)
            cv_.notify_all();
        else
            cv_.notify_one();
    }
    return kStreamOk;
}

int StreamEvent::Reset() {
    std::lock_guard guard(mutex_);
    if (state_ < 0) return kStreamNotCreated;
    state_ = 0;
    return kStreamOk;
}

int StreamEvent::Wait() {
    std::unique_lock lock(mutex_);
    if (state_ < 0) return kStreamNotCreated;
    // The test is "not 0" rather than "is 1", so that Destroy, which sets -1, also ends the wait;
    // the next line tells the two apart.
    cv_.wait(lock, [this] { return state_ != 0; });
    if (state_ < 0) return kStreamNotCreated;
    if (!manualReset_) state_ = 0;
    return kStreamOk;
}

int StreamEvent::TimedWait(int64_t milliseconds) {
    std::unique_lock lock(mutex_);
    if (state_ < 0) return kStreamNotCreated;
    // An event already set skips the wait altogether, and a negative time counts as 0.
    const bool set = state_ == 1 ||
                     cv_.waitFor(lock, std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds),
                                 [this] { return state_ != 0; });
    if (state_ < 0) return kStreamNotCreated;
    if (!manualReset_) state_ = 0;
    return set ? kStreamOk : kStreamTimedOut;
}

void StreamEvent::Destroy() {
    std::lock_guard guard(mutex_);
    if (state_ < 0) return;
    state_ = -1;
    cv_.notify_all();  // a waiter must not sleep on a destroyed event
}

int StreamEvent::state() const {
    std::lock_guard guard(mutex_);
    return state_;
}

// --- Mutex

int StreamMutex::Create() {
    initialised_ = true;
    return kStreamOk;
}

int StreamMutex::Lock() {
    if (!initialised_) return kStreamNotCreated;
    mutex_.lock();
    return kStreamOk;
}

int StreamMutex::Unlock() {
    if (!initialised_) return kStreamNotCreated;
    mutex_.unlock();
    return kStreamOk;
}

// --- Thread

void StreamThread::Init() {
    running_ = false;
    joiners_ = 0;
    exit_.Init();
    mutex_.Init();
}

void* StreamThread::body(void* self) {
    auto* thread = static_cast<StreamThread*>(self);
    thread->entry_(thread->argument_);
    // Must come after the entry returns, since joiners take this signal to mean that the entry no
    // longer runs.
    thread->exit_.Set();
    return nullptr;
}

int StreamThread::Create(Entry entry, void* argument) {
    if (!entry) return 0;
    exit_.Create(true, false);
    mutex_.Create();
    {
        // Held until thread_ and running_ are both stored, so a Join from another thread cannot
        // see one without the other. The entry and argument are set before pthread_create because
        // the new thread reads them without the lock.
        std::lock_guard guard(mutex_);
        entry_ = entry;
        argument_ = argument;
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        bool realTime = false;
        if (geteuid() == 0) {
            // Round-robin scheduling where the process may ask for it; where the system refuses
            // (no CAP_SYS_NICE), the default policy rather than no thread at all.
            pthread_attr_setinheritsched(&attributes, PTHREAD_EXPLICIT_SCHED);
            pthread_attr_setschedpolicy(&attributes, SCHED_RR);
            sched_param parameter{};
            parameter.sched_priority = sched_get_priority_min(SCHED_RR);
            pthread_attr_setschedparam(&attributes, &parameter);
            realTime = pthread_create(&thread_, &attributes, &StreamThread::body, this) == 0;
            pthread_attr_destroy(&attributes);
            // The attributes are made afresh so that the second attempt does not carry the refused
            // round-robin settings.
            pthread_attr_init(&attributes);
        }
        running_ = realTime || pthread_create(&thread_, &attributes, &StreamThread::body, this) == 0;
        pthread_attr_destroy(&attributes);
    }
    if (!running_) return 0;
    SetPriority(4);
    return 1;
}

bool StreamThread::IsRunning() {
    bool ended = false;
    {
        std::lock_guard guard(mutex_);
        // A look without waiting; the event is manual-reset, so looking does not use up the signal
        // that Join needs.
        ended = running_ && exit_.TimedWait(0) == kStreamOk;
    }
    if (ended) Join();
    std::lock_guard guard(mutex_);
    return running_;
}

void StreamThread::Join() {
    {
        std::lock_guard guard(mutex_);
        if (!running_) return;
        ++joiners_;
    }
    // Waited for without the lock, so that other callers can still register as joiners or ask
    // IsRunning. The entry must not join its own thread: the event is set only after it returns.
    exit_.Wait();
    std::lock_guard guard(mutex_);
    // The last of the callers waiting here joins the system thread, once.
    if (--joiners_ == 0 && running_) {
        pthread_join(thread_, nullptr);
        running_ = false;
    }
}

int StreamThread::SetPriority(int level) {
    std::lock_guard guard(mutex_);
    if (!running_) return 1;
    int policy = 0;
    sched_param parameter{};
    if (pthread_getschedparam(thread_, &policy, &parameter) != 0) return 0;
    // The levels spread over the range of the thread's current policy. With a range of 1 to 99,
    // mid is 50, so levels 0 to 4 give 99, 74, 50, 25 and 1; a policy with a single priority gives
    // the same value for each level.
    const int low = sched_get_priority_min(policy), high = sched_get_priority_max(policy);
    const int mid = (low + high) / 2;
    switch (level) {
    case 0: parameter.sched_priority = high; break;
    case 1: parameter.sched_priority = (high + mid) / 2; break;
    case 2: parameter.sched_priority = mid; break;
    case 3: parameter.sched_priority = (low + mid) / 2; break;
    case 4: parameter.sched_priority = low; break;
    default: return 0;
    }
    return pthread_setschedparam(thread_, policy, &parameter) == 0 ? 1 : 0;
}

void StreamThread::Destroy() {
    // Joining comes first because the running body still uses exit_.
    Join();
    exit_.Destroy();
    mutex_.Destroy();
}

// --- Time

void StreamSleep(int64_t milliseconds) {
    if (milliseconds <= 0)
        std::this_thread::yield();
    else
        compat::sleepMs(milliseconds);
}

uint64_t StreamNowMicroseconds() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(compat::now()).count());
}

uint64_t StreamTimer::Elapsed(bool restart) {
    const uint64_t now = StreamNowMicroseconds();
    if (restart) {
        ticksPerSecond = 1'000'000;
        startTick = lastTick = now;
        return 1;
    }
    if (ticksPerSecond == 0) {
        ticksPerSecond = 1'000'000;
        startTick = now;
    }
    lastTick = now;
    // Ticks become milliseconds: 2,500,000 ticks after the start give 2500.
    return (now - startTick) * 1000 / ticksPerSecond;
}

int StreamTimer::IntervalPassed(uint64_t milliseconds) {
    if (ticksPerSecond == 0) {
        Elapsed(true);
        return 0;
    }
    if (Elapsed(false) < milliseconds) return 0;
    // The new interval starts now, not when the old one fell due: a 1000 ms interval first polled
    // at 1300 ms is next due at 2300 ms.
    Elapsed(true);
    return 1;
}
