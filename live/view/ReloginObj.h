// The relogin queue and worker of the live view: restarts dropped live sessions one at a time on
// a thread of its own. In single-login mode (one device shown) a pass relogs the view's device
// once; in multi mode the worker takes the queued targets (tiles of a multi-device view, or
// tablet tiles) in order until the queue is empty.
//
// Threads: startRelogin, stopRelogin and the flags' writers run on the main thread; the worker
// runs ReloginWorkerHost::reloginOne for each target and never waits for the main thread. The
// queue is used only under lockQueue, which also covers the worker's decision to end, so a target
// queued while the worker is leaving starts a new worker instead of being lost.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "compat/Clock.h"
#include "compat/Log.h"

class MultiSubItem;
class MyPadVideoView;

namespace liveview {

// What the worker uses of its live view.
class ReloginWorkerHost {
public:
    virtual ~ReloginWorkerHost() = default;
    // Full-login threads of a multi-device view still running; the worker starts after them.
    virtual int multiLoginThreadCount() const { return 0; }
    // One relogin of a tile of a multi-device view, or of the single device (null). `stop` is
    // the worker's stop flag, read between steps. Worker thread.
    virtual void reloginOne(const std::shared_ptr<MultiSubItem>& target, const std::atomic<bool>& stop) {}
    // One relogin of a tablet tile (held weakly: a tile gone by then is skipped). Worker thread.
    virtual void reloginPadOne(const std::weak_ptr<MyPadVideoView>& tile, const std::atomic<bool>& stop) {}
    // The single device's pass was stopped before it began: nothing else ends its relogin
    // state. Worker thread.
    virtual void reloginNotRun() {}
};

// A queued relogin: a tile of a multi-device view or a tablet tile.
struct ReloginTarget {
    std::shared_ptr<MultiSubItem> sub;
    std::weak_ptr<MyPadVideoView> tile;
    bool isTile = false;
};

}  // namespace liveview

class ReloginObj {
public:
    // `parentView` (not owned) outlives the object.
    explicit ReloginObj(liveview::ReloginWorkerHost* parentView) : parentView_(parentView) {}
    // Stops the worker and waits for it.
    ~ReloginObj() {
        stopRelogin();
        joinWorker();
    }
    ReloginObj(const ReloginObj&) = delete;
    ReloginObj& operator=(const ReloginObj&) = delete;

    // Queues a tile (multi mode only; null queues nothing) and starts the worker unless it runs.
    void startRelogin(const std::shared_ptr<MultiSubItem>& target);
    // Queues a tablet tile (multi mode only) and starts the worker unless it runs.
    void startRelogin(const std::shared_ptr<MyPadVideoView>& tile);
    // Asks the worker to stop between steps; a Live_Login under way finishes.
    void stopRelogin() { bStopAllRelogin = true; }
    // Waits for a worker that has ended or is ending (tests and teardown).
    void joinWorker();
    size_t queued() const;

    std::atomic<bool> bSingleLoginMode{true};
    std::atomic<bool> bReloginThreadRun{false};
    std::atomic<bool> bStopAllRelogin{false};

private:
    void reloginThread();

    liveview::ReloginWorkerHost* parentView_;
    mutable std::mutex lockQueue;
    void enqueue(liveview::ReloginTarget target, bool queue);
    std::deque<liveview::ReloginTarget> reloginQueue;
    std::mutex workerLock_;  // the thread object: startRelogin and joinWorker
    std::thread worker_;
};

inline void ReloginObj::startRelogin(const std::shared_ptr<MultiSubItem>& target) {
    enqueue({target, {}, false}, target != nullptr);
}

inline void ReloginObj::startRelogin(const std::shared_ptr<MyPadVideoView>& tile) {
    enqueue({nullptr, tile, true}, tile != nullptr);
}

inline void ReloginObj::enqueue(liveview::ReloginTarget target, bool queue) {
    std::lock_guard guard(lockQueue);
    if (queue && !bSingleLoginMode) reloginQueue.push_back(std::move(target));
    if (bReloginThreadRun) return;
    bStopAllRelogin = false;
    bReloginThreadRun = true;
    std::lock_guard worker(workerLock_);
    if (worker_.joinable()) worker_.join();  // it has cleared its flag: it is leaving
    worker_ = std::thread([this] { reloginThread(); });
}

inline void ReloginObj::joinWorker() {
    std::lock_guard worker(workerLock_);
    if (!worker_.joinable()) return;
    // The worker itself may end its owner (it held the last reference): it cannot join itself.
    if (worker_.get_id() == std::this_thread::get_id()) worker_.detach();
    else worker_.join();
}

inline size_t ReloginObj::queued() const {
    std::lock_guard guard(lockQueue);
    return reloginQueue.size();
}

inline void ReloginObj::reloginThread() {
    while (parentView_->multiLoginThreadCount() > 0 && !bStopAllRelogin) compat::sleepMs(500);
    vm_log("reloginThread Enter");
    bool singleRan = false;
    for (;;) {
        if (bStopAllRelogin) break;
        liveview::ReloginTarget target;
        if (!bSingleLoginMode) {
            std::lock_guard guard(lockQueue);
            if (reloginQueue.empty()) {
                // Decided under the queue's lock: a target queued from now on starts a new worker.
                bReloginThreadRun = false;
                vm_log("reloginThread Thread End");
                return;
            }
            target = reloginQueue.front();
            reloginQueue.pop_front();
        }
        if (bStopAllRelogin) break;
        if (target.isTile) parentView_->reloginPadOne(target.tile, bStopAllRelogin);
        else parentView_->reloginOne(target.sub, bStopAllRelogin);
        if (bSingleLoginMode && !target.isTile && !target.sub) {
            singleRan = true;
            break;
        }
    }
    if (bSingleLoginMode && !singleRan) parentView_->reloginNotRun();
    std::lock_guard guard(lockQueue);
    reloginQueue.clear();
    bReloginThreadRun = false;
    vm_log("reloginThread Thread End");
}
