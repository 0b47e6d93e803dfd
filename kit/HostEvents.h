// What the desktop tells the program about its life: the window's focus, minimising, hiding and
// closing, and the signals that ask it to end (SIGTERM, SIGINT). One mapping turns them into the
// application's lifecycle, so every screen learns of them through the delegate as on the
// platform, and none talks to the window system.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace kit {

class Application;

enum class HostEvent {
    FocusGained,
    FocusLost,
    Minimized,
    Hidden,
    Restored,
    Shown,
    Closed,
    TerminationRequested,  // SIGTERM or SIGINT
};

// Main thread. Focus lost resigns active; minimised or hidden enters the background; restored
// or shown comes back to the foreground and becomes active, as does focus gained; closed and a
// termination request terminate (willTerminate once, then the loop stops). An event the
// application's state makes meaningless (focus gained while active) does nothing.
void deliverHostEvent(Application& app, HostEvent event);

// While one lives, SIGTERM and SIGINT no longer kill the process: the handler only writes the
// signal into a pipe, and a watcher thread hands `onSignal` to the main run loop, where the work
// runs. A second signal of the same kind ends the process the default way, so a program stuck
// on its way out can still be stopped. One at a time; the previous handlers come back on
// destruction, which also stops and joins the watcher.
class TerminationSignals {
public:
    explicit TerminationSignals(std::function<void(int signal)> onSignal);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;
    // False when the pipe or the handlers could not be set up (signals then act as before).
    bool installed() const { return installed_; }

private:
    void watch();
    void restore();

    std::function<void(int)> onSignal_;
    int readFd_ = -1;
    int writeFd_ = -1;
    bool installed_ = false;
    std::shared_ptr<std::atomic<bool>> alive_;
    std::thread watcher_;
};

}  // namespace kit
