#include "app/BackgroundCountdown.h"

#include "kit/RunLoop.h"

namespace app {

void BackgroundCountdown::start(int ticks, compat::Nanos tick, Actions actions) {
    stop();
    state_ = std::make_shared<State>();
    // The schedule starts when the caller asks, not when the thread gets to run.
    const compat::Nanos start = compat::now();
    thread_ = std::thread([state = state_, start, ticks, tick, actions = std::move(actions)]() mutable {
        run(std::move(state), start, ticks, tick, std::move(actions));
    });
}

void BackgroundCountdown::wake() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->woken = true;
    state_->cv.notify_all();
}

void BackgroundCountdown::stop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        state_->cv.notify_all();
    }
    thread_.join();
}

bool BackgroundCountdown::runOnMainAndWait(std::function<void()> fn) {
    // Called only from the countdown's thread, which start() joins before replacing state_.
    std::shared_ptr<State> state = state_;
    if (!state) return false;
    auto done = std::make_shared<bool>(false);  // guarded by state->mutex
    // The posted work may run after this wait gave up; it keeps what it touches alive.
    kit::RunLoop::main().post([fn = std::move(fn), done, state] {
        fn();
        std::lock_guard lock(state->mutex);
        *done = true;
        state->cv.notify_all();
    });
    std::unique_lock lock(state->mutex);
    state->cv.wait(lock, [&] { return *done || state->stopping; });
    return *done;
}

void BackgroundCountdown::run(std::shared_ptr<State> state, compat::Nanos start, int ticks, compat::Nanos tick,
                              Actions actions) {
    auto finish = [&] {
        if (actions.onFinish) actions.onFinish();
    };
    if (!actions.stillInBackground()) {
        finish();
        return;
    }
    for (int n = 1; n <= ticks; ++n) {
        {
            // Each tick falls on a fixed point of the schedule, so a late wake-up catches up
            // instead of stretching the countdown.
            std::unique_lock lock(state->mutex);
            state->cv.waitUntil(lock, start + tick * n, [&] { return state->stopping || state->woken; });
            state->woken = false;
            if (state->stopping) break;
        }
        if (!actions.stillInBackground()) {
            if (actions.onCancel) actions.onCancel();
            finish();
            return;
        }
        // A wake-up that was not a cancellation waits for the tick's time.
        if (compat::now() < start + tick * n) {
            --n;
            continue;
        }
        if (actions.onTick) actions.onTick(n);
        state->ticksDone = n;
    }
    bool stopping;
    {
        std::lock_guard lock(state->mutex);
        stopping = state->stopping;
    }
    if (!stopping && actions.onTimeout) actions.onTimeout();
    finish();
}

}  // namespace app
