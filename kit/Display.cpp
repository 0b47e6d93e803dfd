/*
 * Checks for a desktop display, supplies one that shows nothing, and runs an application over the
 * display it is given. The run drains the main loop, pumps the first frame, optionally saves it,
 * then either returns or lets a repeating timer pump until the display closes or the loop is told
 * to quit. Host events, and in the long-running mode termination signals, are passed to the
 * application while the run lasts.
 */
#include "kit/Display.h"

#include <csignal>
#include <cstdlib>
#include <optional>

#include "compat/Log.h"
#include "kit/Animation.h"
#include "kit/Render.h"
#include "kit/Timer.h"
#include "kit/Window.h"

namespace kit {

bool Display::saveScreenshot(const std::string& path, std::string* error) { return renderScreenToPNG(path, 0, error); }

bool displayAvailable() {
    for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* v = std::getenv(var);
        // A variable set to an empty string counts as absent.
        if (v && *v) return true;
    }
    return false;
}

namespace {

class HeadlessDisplay final : public Display {
public:
    std::string_view kind() const override { return "headless"; }
    bool pump() override {
        if (!open_) return false;
        for (Window* w : Window::allWindows()) w->layoutIfNeeded();
        return true;
    }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }

private:
    bool open_ = true;
};

}  // namespace

std::unique_ptr<Display> openHeadlessDisplay() { return std::make_unique<HeadlessDisplay>(); }

DisplayLink::DisplayLink(Display& display, std::function<void()> onClosed, RunLoop& loop) {
    // The timer keeps this plain pointer, so the display must outlive the link.
    Display* d = &display;
    timer_ = Timer::scheduled(compat::Nanos(int64_t(kFrameInterval * 1e9)), true,
                              [d, onClosed = std::move(onClosed)](Timer& t) {
                                  if (d->pump()) return;
                                  // Invalidated before the callback, so a closed display is
                                  // reported once.
                                  t.invalidate();
                                  if (onClosed) onClosed();
                              },
                              loop);
}

DisplayLink::~DisplayLink() { stop(); }

void DisplayLink::stop() {
    if (timer_) timer_->invalidate();
    timer_.reset();
}

// A null display falls back to the headless one, so display_ can be dereferenced without a check.
DisplayBackend::DisplayBackend(std::unique_ptr<Display> display, Mode mode, std::string screenshotPath)
    : display_(display ? std::move(display) : openHeadlessDisplay()), mode_(mode),
      screenshotPath_(std::move(screenshotPath)) {}

int DisplayBackend::run(Application& app) {
    display_->setHostEventHandler([&app](HostEvent event) { deliverHostEvent(app, event); });
    // The handler refers to app, so it is removed on each way out of run(), the early returns
    // included.
    struct Unhook {
        Display& display;
        ~Unhook() { display.setHostEventHandler({}); }
    } unhook{*display_};
    // A run that lasts until it is ended ends cleanly on SIGTERM and SIGINT too.
    std::optional<TerminationSignals> signals;
    if (mode_ == Mode::UntilClosed)
        signals.emplace([&app](int sig) {
            vm_log("Display: %s received, terminating", sig == SIGINT ? "SIGINT" : "SIGTERM");
            deliverHostEvent(app, HostEvent::TerminationRequested);
        });
    RunLoop& loop = RunLoop::main();
    // The launch's own posts settle before the first frame is drawn.
    loop.runUntilIdle();
    // This pump lays out the windows, so it has to precede the screenshot; a display already
    // closed ends the run here.
    if (!display_->pump()) return 0;
    if (!screenshotPath_.empty()) {
        std::string error;
        if (display_->saveScreenshot(screenshotPath_, &error))
            vm_log("Display: screenshot of the root screen written to %s", screenshotPath_.c_str());
        else
            vm_log_error("???Display: cannot write the screenshot %s: %s", screenshotPath_.c_str(), error.c_str());
    }
    if (mode_ == Mode::DrainThenExit) return 0;
    DisplayLink link(*display_, [&loop] { loop.quit(); }, loop);
    loop.run();
    // Stopping first keeps the timer from pumping a display that is being closed.
    link.stop();
    display_->close();
    return 0;
}

void DisplayBackend::quit() {
    // A drained loop has nothing to stop, and a quit would stay pending for its next run.
    if (mode_ == Mode::UntilClosed) RunLoop::main().quit();
}

}  // namespace kit
