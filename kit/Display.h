// Where the windows are shown: an SDL2 window on a desktop, or nowhere (headless, for tests
// and machines without a display). The program's host creates one, drives it from the main
// run loop with a DisplayLink, and closes it when the user closes the window.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kit/Application.h"
#include "kit/Geometry.h"
#include "kit/HostEvents.h"
#include "kit/RunLoop.h"

union SDL_Event;

namespace kit {

class Timer;

class Display {
public:
    virtual ~Display() = default;
    // "window" or "headless".
    virtual std::string_view kind() const = 0;
    // Main thread. Turns pending input into touches and keys, lays out what is marked and
    // redraws when anything visible changed. Answers false once the user closed the display.
    virtual bool pump() = 0;
    // Main thread; a second call does nothing.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // What the screen shows now, as a PNG at the screen's scale.
    virtual bool saveScreenshot(const std::string& path, std::string* error = nullptr);
    // Main thread. Receives the window's lifecycle events as pump() finds them; the backend that
    // runs the display sets it.
    void setHostEventHandler(std::function<void(HostEvent)> handler) { hostEvents_ = std::move(handler); }

protected:
    void deliver(HostEvent event) {
        if (hostEvents_) hostEvents_(event);
    }

private:
    std::function<void(HostEvent)> hostEvents_;
};

// The lifecycle event an SDL event stands for: the window's focus, minimising, hiding, showing,
// restoring and closing, and the desktop's quit. Nothing for any other event.
std::optional<HostEvent> hostEventFromSdl(const SDL_Event& event);

// Whether a graphical display is there to open: DISPLAY or WAYLAND_DISPLAY is set.
bool displayAvailable();
// An SDL2 window the size of the screen's points times `zoom`; a zoom of 0 fits the screen
// into the display's work area (see fitZoom). Null, with `error` set, when the window cannot
// be made.
std::unique_ptr<Display> openWindowDisplay(std::string* error = nullptr, double zoom = 0);
// The zoom at which a screen of `points` fits into a display work area of `usable` pixels with
// `decoration` pixels of window frame above it: 1 when it fits, else the scale that fits it
// whole, never above 1.
double fitZoom(Size points, Size usable, double decoration);
// Shows nothing; pumping lays out only.
std::unique_ptr<Display> openHeadlessDisplay();

// Pumps a display from a run loop every frame until it closes, then calls `onClosed` once.
class DisplayLink {
public:
    DisplayLink(Display& display, std::function<void()> onClosed, RunLoop& loop = RunLoop::main());
    ~DisplayLink();
    DisplayLink(const DisplayLink&) = delete;
    DisplayLink& operator=(const DisplayLink&) = delete;
    void stop();

private:
    std::shared_ptr<Timer> timer_;
};

// The application's main loop over a display. `UntilClosed` runs the main run loop, pumping the
// display every frame, until the user closes it, the application quits or SIGTERM / SIGINT
// arrives; `DrainThenExit` runs what is ready, lays out and returns (headless runs). Either way
// the first frame is written to `screenshotPath` when one is given, and the display's lifecycle
// events reach the application (deliverHostEvent).
class DisplayBackend final : public ApplicationBackend {
public:
    enum class Mode { UntilClosed, DrainThenExit };
    DisplayBackend(std::unique_ptr<Display> display, Mode mode, std::string screenshotPath = {});
    int run(Application& app) override;
    void quit() override;
    Display& display() { return *display_; }

private:
    std::unique_ptr<Display> display_;
    Mode mode_;
    std::string screenshotPath_;
};

}  // namespace kit
