// The countdown that runs while the application is in the background: one tick every 0.25 s
// of the program clock on a thread of its own, with actions on the way and at the end. A
// return to the foreground cancels it at its next tick; the owner's stop() ends it at once and
// joins the thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "compat/Clock.h"

namespace app {

class BackgroundCountdown {
public:
    // Called on the countdown's thread.
    struct Actions {
        std::function<bool()> stillInBackground;
        std::function<void(int tick)> onTick;  // after the tick's check passed
        std::function<void()> onTimeout;       // after the last tick, still in the background
        std::function<void()> onCancel;        // the application came back first
        std::function<void()> onFinish;        // always, last
    };

    BackgroundCountdown() = default;
    ~BackgroundCountdown() { stop(); }
    BackgroundCountdown(const BackgroundCountdown&) = delete;
    BackgroundCountdown& operator=(const BackgroundCountdown&) = delete;

    // Stops a previous countdown, then starts one of `ticks` ticks, counted from now.
    void start(int ticks, compat::Nanos tick, Actions actions);
    // Wakes the countdown so it sees the cancellation now rather than at its next tick.
    void wake();
    // Ends the countdown without its remaining actions (onFinish still runs) and joins it. Any
    // thread but the countdown's own.
    void stop();

    int ticksDone() const { return state_ ? state_->ticksDone.load() : 0; }

    // From the countdown's thread: runs `fn` on the main loop and waits for it, unless the
    // countdown is stopped meanwhile.
    bool runOnMainAndWait(std::function<void()> fn);

private:
    struct State {
        std::mutex mutex;
        compat::CondVar cv;
        bool stopping = false;
        bool woken = false;
        std::atomic<int> ticksDone{0};
    };
    static void run(std::shared_ptr<State> state, compat::Nanos start, int ticks, compat::Nanos tick, Actions actions);

    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace app
