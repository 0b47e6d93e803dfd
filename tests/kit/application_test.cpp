/*
 * Drives kit::Application through its public calls and checks what reaches a delegate, in which
 * order, and which state results. A recording delegate turns each lifecycle callback into a short
 * word, so a whole sequence can be compared as one list. The first tests call the lifecycle
 * methods directly; the run tests queue work on the main run loop before or while the application
 * runs it. That loop is shared by the whole process, so a quit or task left behind by one test
 * would reach the next. The last tests cover the exit handler, background fetch and notifications.
 */
#include "kit/Application.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "kit/RunLoop.h"

namespace {

// Records the delegate calls in order.
class RecordingDelegate : public kit::ApplicationDelegate {
public:
    std::vector<std::string> calls;
    kit::LaunchOptions options;

    // Keeps a copy of the options so the test can compare them after launch has returned; the true
    // result lets the launch succeed.
    bool didFinishLaunching(kit::Application&, const kit::LaunchOptions& o) override {
        options = o;
        calls.push_back("launch");
        return true;
    }
    void willResignActive(kit::Application&) override { calls.push_back("resign"); }
    void didEnterBackground(kit::Application&) override { calls.push_back("background"); }
    void willEnterForeground(kit::Application&) override { calls.push_back("foreground"); }
    void didBecomeActive(kit::Application&) override { calls.push_back("active"); }
    void willTerminate(kit::Application&) override { calls.push_back("terminate"); }
    void didReceiveMemoryWarning(kit::Application&) override { calls.push_back("memory"); }
};

using Calls = std::vector<std::string>;

// Launching calls the delegate twice, first for the launch and then for becoming active, and
// leaves the state Active. A second launch of the same application returns false.
TEST(Application, LaunchHandsOverTheOptionsAndBecomesActive) {
    RecordingDelegate d;
    kit::Application app(d);
    EXPECT_EQ(kit::Application::shared(), &app);
    kit::LaunchOptions o;
    o.url = "vistamoor://x";
    o.sourceApplication = "com.example.caller";
    EXPECT_FALSE(o.empty());
    EXPECT_TRUE(kit::LaunchOptions{}.empty());
    ASSERT_TRUE(app.launch(o));
    EXPECT_EQ(d.calls, (Calls{"launch", "active"}));
    EXPECT_EQ(d.options.url, o.url);
    EXPECT_EQ(d.options.sourceApplication, o.sourceApplication);
    EXPECT_EQ(app.state(), kit::ApplicationState::Active);
    EXPECT_FALSE(app.launch(o)) << "a second launch";
}

// Each row names an event, whether it is delivered, the callbacks it causes and the state after
// it. Going from Active to Background passes through resign, and coming back passes through
// foreground. An event that does not fit the current state returns false and calls nothing, and
// after terminate that holds for good.
TEST(Application, LifecycleEventsPassThroughTheStatesInBetween) {
    struct Step {
        const char* event;
        bool delivered;
        Calls calls;
        kit::ApplicationState state;
    } steps[] = {
        {"background", true, {"resign", "background"}, kit::ApplicationState::Background},
        {"background", false, {}, kit::ApplicationState::Background},
        {"resign", false, {}, kit::ApplicationState::Background},
        {"active", true, {"foreground", "active"}, kit::ApplicationState::Active},
        {"foreground", false, {}, kit::ApplicationState::Active},
        {"resign", true, {"resign"}, kit::ApplicationState::Inactive},
        {"active", true, {"active"}, kit::ApplicationState::Active},
        {"memory", true, {"memory"}, kit::ApplicationState::Active},
        {"terminate", true, {"terminate"}, kit::ApplicationState::Terminated},
        {"terminate", false, {}, kit::ApplicationState::Terminated},
        {"active", false, {}, kit::ApplicationState::Terminated},
    };
    RecordingDelegate d;
    kit::Application app(d);
    app.launch();
    // The rows share one application, so each starts in the state the row before it left;
    // reordering them changes what is expected.
    for (const auto& s : steps) {
        d.calls.clear();
        // Stays true for the memory event, whose call gives no result to compare.
        bool delivered = true;
        const std::string e = s.event;
        if (e == "background") delivered = app.enterBackground();
        else if (e == "foreground") delivered = app.enterForeground();
        else if (e == "resign") delivered = app.resignActive();
        else if (e == "active") delivered = app.becomeActive();
        else if (e == "terminate") delivered = app.terminate();
        else if (e == "memory") app.memoryWarning();
        EXPECT_EQ(delivered, s.delivered) << e;
        EXPECT_EQ(d.calls, s.calls) << e;
        EXPECT_EQ(app.state(), s.state) << e;
    }
}

// Handles must be valid and distinct. Ending a task removes just that one, and ending it again or
// ending the invalid handle leaves the list as it was.
TEST(Application, BackgroundTasksEndOrExpire) {
    RecordingDelegate d;
    kit::Application app(d);
    int expired = 0;
    const auto a = app.beginBackgroundTask("A", [&] { ++expired; });
    const auto b = app.beginBackgroundTask("B", [&] { ++expired; });
    EXPECT_NE(a, kit::Application::kInvalidBackgroundTask);
    EXPECT_NE(a, b);
    EXPECT_EQ(app.openBackgroundTasks(), (std::vector<std::string>{"A", "B"}));
    app.endBackgroundTask(a);
    app.endBackgroundTask(a);  // twice: ignored
    app.endBackgroundTask(kit::Application::kInvalidBackgroundTask);
    EXPECT_EQ(app.openBackgroundTasks(), (std::vector<std::string>{"B"}));
    app.expireBackgroundTasks();
    // Task A was ended before the expiry, so only B's handler runs: the count is 1, not 2.
    EXPECT_EQ(expired, 1);
    EXPECT_TRUE(app.openBackgroundTasks().empty());
}

// Four threads each begin and end 200 tasks, 800 pairs in all. A lost or doubled entry in the
// shared task list would leave it non-empty at the end.
TEST(Application, BackgroundTasksFromManyThreads) {
    RecordingDelegate d;
    kit::Application app(d);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // An empty handler is allowed here, since each task is ended at once and never
            // expires.
            for (int i = 0; i < 200; ++i) app.endBackgroundTask(app.beginBackgroundTask("t", {}));
        });
    for (auto& t : threads) t.join();
    EXPECT_TRUE(app.openBackgroundTasks().empty());
}

TEST(Application, HeadlessRunDrainsTheLoopAndTerminates) {
    RecordingDelegate d;
    kit::Application app(d);
    bool ran = false;
    // Posted before run, so it waits in the queue until the loop starts. The inner post checks
    // that the loop also drains work queued by its own work before it terminates.
    kit::RunLoop::main().post([&] {
        ran = true;
        kit::RunLoop::main().post([&] { d.calls.push_back("queued by queued work"); });
    });
    EXPECT_EQ(app.run(), 0);
    EXPECT_TRUE(ran);
    EXPECT_EQ(d.calls, (Calls{"launch", "active", "queued by queued work", "terminate"}));
    EXPECT_EQ(app.state(), kit::ApplicationState::Terminated);
    // No quit is left pending for the next run of the main loop.
    bool later = false;
    // If the earlier run had left a quit behind, this loop could stop before the task sets the
    // flag. The task asks for the quit itself, as the main loop's own run would otherwise go on
    // waiting.
    kit::RunLoop::main().post([&] {
        later = true;
        kit::RunLoop::main().quit();
    });
    kit::RunLoop::main().run();
    EXPECT_TRUE(later);
}

TEST(Application, UntilQuitRunsUntilAskedToStop) {
    RecordingDelegate d;
    kit::Application app(d, std::make_unique<kit::HeadlessBackend>(kit::HeadlessBackend::Mode::UntilQuit));
    // The quit is posted from another thread but executes on the main loop, so it works whether
    // the post comes before or after run begins.
    std::thread asker([&] { kit::RunLoop::main().post([&] { app.quit(); }); });
    EXPECT_EQ(app.run(), 0);
    asker.join();
    EXPECT_EQ(d.calls, (Calls{"launch", "active", "terminate"}));
}

// Terminating from inside the loop must also end run, without a separate quit. The single
// "terminate" in the list shows that run does not notify the delegate a second time on its way
// out.
TEST(Application, TerminatingInsideTheLoopStopsIt) {
    RecordingDelegate d;
    kit::Application app(d, std::make_unique<kit::HeadlessBackend>(kit::HeadlessBackend::Mode::UntilQuit));
    kit::RunLoop::main().post([&] { app.terminate(); });
    EXPECT_EQ(app.run(), 0);
    EXPECT_EQ(d.calls, (Calls{"launch", "active", "terminate"}));
}

TEST(Application, ExitHandlerSeesTheExit) {
    RecordingDelegate d;
    kit::Application app(d);
    std::atomic<int> status{-1};
    // The handler receives the status in place of a real process exit, which would take the test
    // program down with it. The status is atomic because exitProcess is called on another thread.
    app.setExitHandler([&](int s) { status = s; });
    std::thread t([&] { app.exitProcess(3); });
    t.join();
    EXPECT_EQ(status.load(), 3);
}

TEST(Application, FetchAndNotificationCallbacksReachTheDelegate) {
    class FetchDelegate : public kit::ApplicationDelegate {
    public:
        std::vector<uint8_t> token;
        std::string error, payload;
        void performFetch(kit::Application&, std::function<void(kit::BackgroundFetchResult)> done) override {
            // The delegate answers twice on purpose: only NewData may reach the caller, so the
            // result list must hold one entry.
            done(kit::BackgroundFetchResult::NewData);
            done(kit::BackgroundFetchResult::Failed);  // a second answer is ignored
        }
        void didRegisterForRemoteNotifications(kit::Application&, const std::vector<uint8_t>& t) override { token = t; }
        void didFailToRegisterForRemoteNotifications(kit::Application&, const std::string& e) override { error = e; }
        void didReceiveRemoteNotification(kit::Application&, const std::string& p,
                                          std::function<void(kit::BackgroundFetchResult)> done) override {
            payload = p;
            done(kit::BackgroundFetchResult::NoData);
        }
    } d;
    kit::Application app(d);
    app.setMinimumBackgroundFetchInterval(kit::Application::kMinimumFetchInterval);
    EXPECT_EQ(app.minimumBackgroundFetchInterval(), 0.0);
    std::vector<kit::BackgroundFetchResult> results;
    app.performBackgroundFetch([&](kit::BackgroundFetchResult r) { results.push_back(r); });
    EXPECT_EQ(results, (std::vector<kit::BackgroundFetchResult>{kit::BackgroundFetchResult::NewData}));

    bool granted = false;
    // Starts as a non-empty text so that the empty error checked below can only come from the
    // callback.
    std::string error = "unset";
    app.requestNotificationAuthorization(kit::kAuthorizationBadge | kit::kAuthorizationAlert,
                                         [&](bool g, const std::string& e) { granted = g, error = e; });
    EXPECT_TRUE(granted);
    EXPECT_EQ(error, "");
    // The badge and alert flags combine to 5, that is 4 + 1, and the application must keep them as
    // asked.
    EXPECT_EQ(app.requestedAuthorizationOptions(), 5u);
    // Sets the answer for later requests, so the refusal path can be tested without a user.
    app.setNotificationAuthorizationAnswer(false, "denied by test");
    app.requestNotificationAuthorization(7, [&](bool g, const std::string& e) { granted = g, error = e; });
    EXPECT_FALSE(granted);
    EXPECT_EQ(error, "denied by test");

    app.registerForRemoteNotifications();
    EXPECT_TRUE(app.isRegisteredForRemoteNotifications());
    app.deliverDeviceToken({1, 2, 3});
    EXPECT_EQ(d.token, (std::vector<uint8_t>{1, 2, 3}));
    app.deliverRegistrationError("no service");
    EXPECT_EQ(d.error, "no service");
    // Starts as Failed, so NoData at the end proves that the delegate's answer travelled back
    // through the completion.
    kit::BackgroundFetchResult r = kit::BackgroundFetchResult::Failed;
    app.deliverRemoteNotification("{\"PLAY\":\"Live\"}", [&](kit::BackgroundFetchResult x) { r = x; });
    EXPECT_EQ(d.payload, "{\"PLAY\":\"Live\"}");
    EXPECT_EQ(r, kit::BackgroundFetchResult::NoData);

    app.setIdleTimerDisabled(true);
    EXPECT_TRUE(app.isIdleTimerDisabled());
}

}  // namespace
