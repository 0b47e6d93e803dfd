// The desktop's lifecycle events reach the application: SDL window events (made here, no display
// needed) through the one mapping, a display's events through the backend that runs it, and
// SIGTERM / SIGINT through the signal watcher, each in the platform's order and once.
#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "kit/Display.h"
#include "kit/HostEvents.h"
#include "kit/RunLoop.h"
#include "kit/TestClock.h"

namespace {

// didFinishLaunching is not overridden, so a recorded run begins with "active" and has no launch
// entry.
class Recorder : public kit::ApplicationDelegate {
public:
    std::vector<std::string> calls;
    void willResignActive(kit::Application&) override { calls.push_back("resign"); }
    void didEnterBackground(kit::Application&) override { calls.push_back("background"); }
    void willEnterForeground(kit::Application&) override { calls.push_back("foreground"); }
    void didBecomeActive(kit::Application&) override { calls.push_back("active"); }
    void willTerminate(kit::Application&) override { calls.push_back("terminate"); }
};

SDL_Event windowEvent(uint8_t which) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = which;
    return e;
}

SDL_Event plainEvent(uint32_t type) {
    SDL_Event e{};
    e.type = type;
    return e;
}

using Calls = std::vector<std::string>;

// The cases fix which events are redundant. Minimised without a focus loss still resigns before
// entering the background, while a focus loss that came first is not repeated. Shown, restored and
// focus gained together bring one foreground and one active, and a second close adds no second
// terminate.
TEST(HostEvents, SdlEventsDriveTheLifecycleInThePlatformsOrder) {
    struct Case {
        const char* name;
        std::vector<SDL_Event> events;
        Calls calls;  // after the launch's "active"
    };
    const SDL_Event focusLost = windowEvent(SDL_WINDOWEVENT_FOCUS_LOST), focusGained = windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED),
                    minimized = windowEvent(SDL_WINDOWEVENT_MINIMIZED), restored = windowEvent(SDL_WINDOWEVENT_RESTORED),
                    hidden = windowEvent(SDL_WINDOWEVENT_HIDDEN), shown = windowEvent(SDL_WINDOWEVENT_SHOWN),
                    close = windowEvent(SDL_WINDOWEVENT_CLOSE);
    const Case cases[] = {
        {"focus lost, then gained", {focusLost, focusGained}, {"resign", "active"}},
        {"minimised, as X11 sends it", {focusLost, minimized}, {"resign", "background"}},
        {"minimised alone resigns first", {minimized}, {"resign", "background"}},
        {"minimised and restored", {focusLost, minimized, shown, restored, focusGained},
         {"resign", "background", "foreground", "active"}},
        {"hidden and shown", {hidden, shown}, {"resign", "background", "foreground", "active"}},
        {"shown at start and focus gained while active change nothing", {shown, focusGained, restored}, {}},
        {"focus lost while in the background changes nothing", {minimized, focusLost}, {"resign", "background"}},
        {"window closed, once", {close, close}, {"terminate"}},
        {"the desktop's quit", {plainEvent(SDL_QUIT)}, {"terminate"}},
        {"closed in the background", {minimized, close}, {"resign", "background", "terminate"}},
        {"other events", {windowEvent(SDL_WINDOWEVENT_EXPOSED), windowEvent(SDL_WINDOWEVENT_MOVED),
                          plainEvent(SDL_KEYDOWN), plainEvent(SDL_MOUSEMOTION)}, {}},
    };
    for (const Case& c : cases) {
        Recorder delegate;
        // A new application for each case, so that a state such as background or terminated does
        // not carry over to the next.
        kit::Application app(delegate);
        app.launch();
        // The mapping returns an optional: SDL events without a lifecycle meaning, such as a key
        // press or a window move, come back empty and are skipped.
        for (const SDL_Event& e : c.events)
            if (auto event = kit::hostEventFromSdl(e)) kit::deliverHostEvent(app, *event);
        // launch() itself makes the application active, so that call stands before those of the
        // case.
        Calls want{"active"};
        want.insert(want.end(), c.calls.begin(), c.calls.end());
        EXPECT_EQ(delegate.calls, want) << c.name;
    }
}

// A display whose first pump brings the events a window would.
class ScriptedDisplay final : public kit::Display {
public:
    explicit ScriptedDisplay(std::vector<kit::HostEvent> events) : events_(std::move(events)) {}
    std::string_view kind() const override { return "scripted"; }
    bool pump() override {
        // exchange empties events_ before the first delivery, so each event goes out once, even if
        // delivering one leads to another pump. Later pumps deliver nothing and only report
        // whether the display is open.
        for (kit::HostEvent e : std::exchange(events_, {})) deliver(e);
        return open_;
    }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }

private:
    std::vector<kit::HostEvent> events_;
    bool open_ = true;
};

TEST(HostEvents, TheDisplayBackendHandsTheWindowsEventsToTheApplication) {
    using kit::HostEvent;
    // The application refers to the delegate, so the delegate is declared first and destroyed
    // last.
    Recorder delegate;
    kit::Application app(delegate, std::make_unique<kit::DisplayBackend>(
                                        std::make_unique<ScriptedDisplay>(std::vector<HostEvent>{
                                            HostEvent::FocusLost, HostEvent::Minimized, HostEvent::Restored,
                                            HostEvent::Closed}),
                                        kit::DisplayBackend::Mode::DrainThenExit));
    EXPECT_EQ(app.run(), 0);
    // Restored alone brings both "foreground" and "active", with no focus event needed. The run's
    // own ending after Closed adds no second "terminate".
    EXPECT_EQ(delegate.calls, (Calls{"active", "resign", "background", "foreground", "active", "terminate"}));
}

// The signal is raised from the main loop once the backend runs; the watcher hands the request
// back to the main loop, which terminates and ends the run. The old disposition comes back.
TEST(HostEvents, SigtermAndSigintEndAWindowRunCleanly) {
    for (int sig : {SIGTERM, SIGINT}) {
        kit::TestClock clock;
        // The word struct is needed because the function sigaction hides the type of the same
        // name. Passing a null new action only reads the current disposition.
        struct sigaction before {};
        ASSERT_EQ(::sigaction(sig, nullptr, &before), 0);
        Recorder delegate;
        kit::Application app(delegate, std::make_unique<kit::DisplayBackend>(kit::openHeadlessDisplay(),
                                                                             kit::DisplayBackend::Mode::UntilClosed));
        // Posted rather than raised here, so that it happens inside run(), when the watcher is in
        // place. Before that, a signal with its default disposition would end the whole test
        // process.
        kit::RunLoop::main().post([sig] { ::raise(sig); });
        EXPECT_EQ(app.run(), 0);
        // Exactly one "terminate" and a result of 0 show that the signal went through the ordinary
        // shutdown path.
        EXPECT_EQ(delegate.calls, (Calls{"active", "terminate"})) << sig;
        EXPECT_EQ(app.state(), kit::ApplicationState::Terminated);
        struct sigaction after {};
        ASSERT_EQ(::sigaction(sig, nullptr, &after), 0);
        // Read after run() has returned but while app still exists, so the handler has to be
        // restored by the end of the run and not just by the destructor.
        EXPECT_EQ(after.sa_handler, before.sa_handler) << "the previous handler is back";
    }
}

}  // namespace
