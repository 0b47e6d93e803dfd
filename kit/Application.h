// The application host: it launches the program's delegate, runs the main run loop through a
// backend (headless now, a window later) and delivers the lifecycle events — resign, background,
// foreground, active, terminate, memory warning — together with background tasks, background
// fetches and remote-notification callbacks. Tests and backends trigger the events; the host
// keeps the state consistent and calls the delegate in the platform's order.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kit {

class Application;

// What started the program besides the user: a URL to open, the identifier of the application
// that asked for it, and the text (JSON) of a remote notification the user opened.
struct LaunchOptions {
    std::optional<std::string> url;
    std::optional<std::string> sourceApplication;
    std::optional<std::string> remoteNotification;

    bool empty() const { return !url && !sourceApplication && !remoteNotification; }
};

enum class ApplicationState { NotRunning, Inactive, Active, Background, Terminated };

enum class BackgroundFetchResult { NewData, NoData, Failed };

// Option bits of a notification authorisation request.
enum NotificationAuthorizationOption : unsigned { kAuthorizationBadge = 1, kAuthorizationSound = 2, kAuthorizationAlert = 4 };

// The program's side of the host. Every operation is optional; all run on the main thread.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;

    // Answers whether the launch went well (the host goes on either way).
    virtual bool didFinishLaunching(Application& app, const LaunchOptions& options) { return true; }
    virtual void willResignActive(Application& app) {}
    virtual void didEnterBackground(Application& app) {}
    virtual void willEnterForeground(Application& app) {}
    virtual void didBecomeActive(Application& app) {}
    virtual void willTerminate(Application& app) {}
    virtual void didReceiveMemoryWarning(Application& app) {}

    // The delegate must call `completion` exactly once, from any thread.
    virtual void performFetch(Application& app, std::function<void(BackgroundFetchResult)> completion) {
        completion(BackgroundFetchResult::NoData);
    }

    virtual void didRegisterForRemoteNotifications(Application& app, const std::vector<uint8_t>& deviceToken) {}
    virtual void didFailToRegisterForRemoteNotifications(Application& app, const std::string& error) {}
    // `payload` is the notification's JSON text. The delegate must call `completion` once.
    virtual void didReceiveRemoteNotification(Application& app, const std::string& payload,
                                              std::function<void(BackgroundFetchResult)> completion) {
        completion(BackgroundFetchResult::NoData);
    }
};

// What runs the main loop: the headless backend below, or a window backend that also draws and
// turns input into events.
class ApplicationBackend {
public:
    virtual ~ApplicationBackend() = default;
    // Main thread. Runs the main run loop until quit() or, for a backend that only drains, until
    // nothing is left to do. Answers the process's exit status.
    virtual int run(Application& app) = 0;
    // Any thread. Makes run() return soon.
    virtual void quit() = 0;
};

// Runs the main loop without a display. `DrainThenExit` runs what is ready (posts and due
// delayed calls, including those they queue) and returns; `UntilQuit` runs until quit().
class HeadlessBackend final : public ApplicationBackend {
public:
    enum class Mode { DrainThenExit, UntilQuit };
    explicit HeadlessBackend(Mode mode = Mode::DrainThenExit) : mode_(mode) {}
    int run(Application& app) override;
    void quit() override;

private:
    Mode mode_;
};

class Application {
public:
    using BackgroundTaskId = uint64_t;
    static constexpr BackgroundTaskId kInvalidBackgroundTask = 0;
    // The shortest background-fetch interval the host allows.
    static constexpr double kMinimumFetchInterval = 0;

    // `delegate` must outlive the application. Without a backend the headless one drains.
    explicit Application(ApplicationDelegate& delegate, std::unique_ptr<ApplicationBackend> backend = nullptr);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The live application, or null. One at a time.
    static Application* shared();

    // Main thread. Launches (didFinishLaunching, then didBecomeActive), runs the backend, and
    // when it returns terminates (willTerminate) unless that already happened. Answers the
    // backend's status.
    int run(const LaunchOptions& options = {});
    // Main thread. Only the launch part of run(), for tests and backends that drive the loop.
    bool launch(const LaunchOptions& options = {});
    // Any thread. Stops the backend's loop; run() then terminates.
    void quit();

    const LaunchOptions& launchOptions() const { return launchOptions_; }
    ApplicationState state() const { return state_.load(); }
    ApplicationDelegate& delegate() { return delegate_; }

    // Lifecycle events, main thread. Each moves through the states in between as the platform
    // does (entering the background from active resigns first; becoming active from the
    // background enters the foreground first) and does nothing from a state it cannot leave
    // that way. Answers whether the event was delivered.
    bool resignActive();
    bool enterBackground();
    bool enterForeground();
    bool becomeActive();
    // Sends willTerminate once and stops the loop.
    bool terminate();
    void memoryWarning();

    // Any thread. A task that asks for time to finish in the background; the expiry handler runs
    // on the main thread when the host takes the time back (expireBackgroundTasks).
    BackgroundTaskId beginBackgroundTask(const std::string& name, std::function<void()> expiryHandler);
    // Any thread; an unknown or invalid id is ignored.
    void endBackgroundTask(BackgroundTaskId id);
    std::vector<std::string> openBackgroundTasks() const;
    // Main thread. Calls the expiry handler of every open task (the host's time is up).
    void expireBackgroundTasks();

    void setMinimumBackgroundFetchInterval(double seconds) { fetchInterval_ = seconds; }
    std::optional<double> minimumBackgroundFetchInterval() const { return fetchInterval_; }
    // Main thread. Asks the delegate for a fetch; `completion` gets the delegate's answer.
    void performBackgroundFetch(std::function<void(BackgroundFetchResult)> completion = {});

    // Screen-lock timer: disabled keeps the display awake while the program runs.
    void setIdleTimerDisabled(bool disabled) { idleTimerDisabled_ = disabled; }
    bool isIdleTimerDisabled() const { return idleTimerDisabled_.load(); }

    // Notification authorisation. The answer comes at once from the host's configured answer
    // (granted, no error, unless a test set another).
    void requestNotificationAuthorization(unsigned options,
                                          std::function<void(bool granted, const std::string& error)> completion);
    void setNotificationAuthorizationAnswer(bool granted, std::string error);
    unsigned requestedAuthorizationOptions() const { return requestedAuthorization_.load(); }

    // Remote notifications: registration asks the host's push service for a token; the service
    // (or a test) answers through the deliver calls, which run the delegate's callbacks.
    void registerForRemoteNotifications();
    // The push service that answers registerForRemoteNotifications (a kit::PushCenter); none
    // leaves registration to the deliver calls. Main thread.
    void setRemoteNotificationRegistrar(std::function<void()> registrar);
    bool isRegisteredForRemoteNotifications() const { return registeredForRemoteNotifications_.load(); }
    // The number shown on the program's icon. Desktops here show no icon badge: the number is
    // kept (and logged when it changes) for whoever shows it. Any thread.
    void setApplicationIconBadgeNumber(int number);
    int applicationIconBadgeNumber() const { return badgeNumber_.load(); }
    void deliverDeviceToken(const std::vector<uint8_t>& token);
    void deliverRegistrationError(const std::string& error);
    void deliverRemoteNotification(const std::string& payload,
                                   std::function<void(BackgroundFetchResult)> completion = {});

    // Main thread. The open-URL service: the address is logged and recorded, then handed to the
    // URL opener — by default the desktop's (`xdg-open`, started detached) when a desktop
    // session is present (DISPLAY or WAYLAND_DISPLAY), else nothing opens it. Answers whether
    // it was handed on.
    bool openURL(const std::string& url);
    // Replaces the opener (tests record instead of starting a program).
    void setURLOpener(std::function<bool(const std::string& url)> opener);
    // Every address given to openURL, in order.
    std::vector<std::string> openedURLs() const;

    // Any thread. Ends the process with `status` (standard output flushed first) — unless an
    // exit handler is set, which is called instead; tests set one to see the exit happen.
    void exitProcess(int status);
    void setExitHandler(std::function<void(int status)> handler);

private:
    struct BackgroundTask {
        std::string name;
        std::function<void()> expiryHandler;
    };

    ApplicationDelegate& delegate_;
    std::unique_ptr<ApplicationBackend> backend_;
    LaunchOptions launchOptions_;
    std::atomic<ApplicationState> state_{ApplicationState::NotRunning};
    std::atomic<bool> backendRunning_{false};

    mutable std::mutex tasksMutex_;
    std::map<BackgroundTaskId, BackgroundTask> tasks_;
    BackgroundTaskId lastTaskId_ = 0;

    std::optional<double> fetchInterval_;
    std::atomic<bool> idleTimerDisabled_{false};
    std::atomic<unsigned> requestedAuthorization_{0};
    std::atomic<bool> registeredForRemoteNotifications_{false};
    std::function<void()> registrar_;
    std::atomic<int> badgeNumber_{0};
    bool authorizationGranted_ = true;
    std::string authorizationError_;

    std::mutex exitMutex_;
    std::function<void(int)> exitHandler_;

    mutable std::mutex urlMutex_;
    std::function<bool(const std::string&)> urlOpener_;
    std::vector<std::string> openedURLs_;
};

}  // namespace kit
