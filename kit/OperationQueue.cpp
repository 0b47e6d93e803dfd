/*
 * Callers push closures under lock_; run takes them off the front and calls them with the lock
 * released, so an operation may itself add, cancel or count. pending_ and running_ together tell
 * whether the queue is idle, and idle_ wakes waiters to check both again. Once destruction sets
 * stop_, nothing more is accepted or started.
 */
#include "kit/OperationQueue.h"

#include <utility>

namespace kit {

OperationQueue::OperationQueue(std::string name) : name_(std::move(name)) {}

OperationQueue::~OperationQueue() {
    {
        std::lock_guard guard(lock_);
        pending_.clear();
        stop_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void OperationQueue::addOperation(std::function<void()> operation) {
    if (!operation) return;
    {
        std::lock_guard guard(lock_);
        if (stop_) return;
        pending_.push_back(std::move(operation));
        if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
    }
    wake_.notify_one();
}

void OperationQueue::cancelAllOperations() {
    {
        std::lock_guard guard(lock_);
        pending_.clear();
    }
    idle_.notify_all();
}

size_t OperationQueue::operationCount() const {
    std::lock_guard guard(lock_);
    return pending_.size() + (running_ ? 1 : 0);
}

bool OperationQueue::waitUntilAllOperationsAreFinished(compat::Nanos limit) {
    std::unique_lock guard(lock_);
    return idle_.waitFor(guard, limit, [this] { return pending_.empty() && !running_; });
}

void OperationQueue::run() {
    std::unique_lock guard(lock_);
    for (;;) {
        wake_.wait(guard, [this] { return stop_ || !pending_.empty(); });
        if (stop_) return;
        std::function<void()> operation = std::move(pending_.front());
        pending_.pop_front();
        // Set before the lock is released, so a waiter can't see an empty queue while this
        // operation still runs.
        running_ = true;
        guard.unlock();
        operation();
        guard.lock();
        running_ = false;
        if (pending_.empty()) idle_.notify_all();
    }
}

}  // namespace kit
