// A serial operation queue: operations run one at a time, in the order added, on a worker
// thread of the queue's own (made at the first operation). The live view's auto-move commands
// go through one so that speed updates reach the device in order. Any thread.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "compat/Clock.h"

namespace kit {

class OperationQueue {
public:
    explicit OperationQueue(std::string name = "kit.operation-queue");
    // Drops the operations not started, waits for the one running and ends the worker.
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    void addOperation(std::function<void()> operation);
    // Drops the operations not started yet; the running one finishes.
    void cancelAllOperations();
    // Operations waiting or running.
    size_t operationCount() const;
    // Waits, bounded by the program clock, until none waits or runs; false on time-out.
    bool waitUntilAllOperationsAreFinished(compat::Nanos limit);
    const std::string& name() const { return name_; }

private:
    void run();

    const std::string name_;
    mutable std::mutex lock_;
    compat::CondVar wake_, idle_;
    std::deque<std::function<void()>> pending_;
    bool running_ = false;  // an operation runs
    bool stop_ = false;
    std::thread worker_;
};

}  // namespace kit
