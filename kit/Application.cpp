/*
 * Carries a program through its life: launch, the backend's loop, then termination, with the
 * delegate told of each change of state. The lifecycle methods check the current state, store the
 * new one and only then call the delegate, so a delegate that asks sees the state it is being told
 * about. Background tasks, the URL opener and the exit handler have a mutex each, and their
 * callbacks are copied out and called with it released. Token, notification and fetch calls pass
 * straight to the delegate without looking at the state.
 */
#include "kit/Application.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "compat/Log.h"
#include "kit/RunLoop.h"

namespace kit {
namespace {

// A function-local static is set up on first use, so it is ready even for code that runs during
// static initialisation.
std::atomic<Application*>& sharedApplication() {
    static std::atomic<Application*> app{nullptr};
    return app;
}

}  // namespace

// The exit status is 0 in either mode.
int HeadlessBackend::run(Application&) {
    RunLoop& loop = RunLoop::main();
    if (mode_ == Mode::UntilQuit)
        loop.run();
    else
        loop.runUntilIdle();
    return 0;
}

void HeadlessBackend::quit() {
    // A drained loop has nothing to stop, and a quit would stay pending for its next run.
    if (mode_ == Mode::UntilQuit) RunLoop::main().quit();
}

// Only the first live application claims the shared slot. A later one still works through its own
// reference.
Application::Application(ApplicationDelegate& delegate, std::unique_ptr<ApplicationBackend> backend)
    : delegate_(delegate), backend_(backend ? std::move(backend) : std::make_unique<HeadlessBackend>()) {
    Application* expected = nullptr;
    if (!sharedApplication().compare_exchange_strong(expected, this))
        vm_log_warning("???Application: another application is already running; this one is not shared");
}

// Clears the slot only if it holds this object, so destroying an application that was never shared
// leaves the shared one in place.
Application::~Application() {
    Application* self = this;
    sharedApplication().compare_exchange_strong(self, nullptr);
}

Application* Application::shared() { return sharedApplication().load(); }

// Works once per object, since no path leads back to NotRunning. The delegate's answer is not
// used, and if it terminates the application during the call, becomeActive() finds the state
// changed and does nothing.
bool Application::launch(const LaunchOptions& options) {
    if (state_ != ApplicationState::NotRunning) return false;
    launchOptions_ = options;
    state_ = ApplicationState::Inactive;
    delegate_.didFinishLaunching(*this, launchOptions_);
    becomeActive();
    return true;
}

// An application already launched by launch() goes straight to the backend. The flag is down again
// before terminate(), so no quit is sent to a loop that has already returned.
int Application::run(const LaunchOptions& options) {
    launch(options);
    backendRunning_ = true;
    const int status = backend_->run(*this);
    backendRunning_ = false;
    terminate();
    return status;
}

void Application::quit() { backend_->quit(); }

bool Application::resignActive() {
    if (state_ != ApplicationState::Active) return false;
    state_ = ApplicationState::Inactive;
    delegate_.willResignActive(*this);
    return true;
}

// The state is tested again after resignActive(), because the delegate may have changed it: if it
// terminated there, didEnterBackground is not sent.
bool Application::enterBackground() {
    if (state_ == ApplicationState::Active) resignActive();
    if (state_ != ApplicationState::Inactive) return false;
    state_ = ApplicationState::Background;
    delegate_.didEnterBackground(*this);
    return true;
}

bool Application::enterForeground() {
    if (state_ != ApplicationState::Background) return false;
    state_ = ApplicationState::Inactive;
    delegate_.willEnterForeground(*this);
    return true;
}

// From the background the delegate gets willEnterForeground first, then didBecomeActive.
bool Application::becomeActive() {
    if (state_ == ApplicationState::Background) enterForeground();
    if (state_ != ApplicationState::Inactive) return false;
    state_ = ApplicationState::Active;
    delegate_.didBecomeActive(*this);
    return true;
}

// The state is set before willTerminate goes out, so a second call, even from inside that
// callback, returns false.
bool Application::terminate() {
    const ApplicationState s = state_;
    if (s == ApplicationState::Terminated || s == ApplicationState::NotRunning) return false;
    state_ = ApplicationState::Terminated;
    delegate_.willTerminate(*this);
    if (backendRunning_) backend_->quit();
    return true;
}

void Application::memoryWarning() {
    const ApplicationState s = state_;
    if (s == ApplicationState::Terminated || s == ApplicationState::NotRunning) return;
    delegate_.didReceiveMemoryWarning(*this);
}

// Counting up before use makes the first id 1, which keeps 0 free for kInvalidBackgroundTask.
Application::BackgroundTaskId Application::beginBackgroundTask(const std::string& name,
                                                               std::function<void()> expiryHandler) {
    std::lock_guard lock(tasksMutex_);
    const BackgroundTaskId id = ++lastTaskId_;
    tasks_.emplace(id, BackgroundTask{name, std::move(expiryHandler)});
    return id;
}

// Releasing captures under the lock could deadlock: a destructor that calls back into the task
// methods would ask for the same non-recursive mutex.
void Application::endBackgroundTask(BackgroundTaskId id) {
    BackgroundTask ended;  // its handler's captures are released outside the lock
    std::lock_guard lock(tasksMutex_);
    auto it = tasks_.find(id);
    if (it == tasks_.end()) return;
    ended = std::move(it->second);
    tasks_.erase(it);
}

// Names come in the order the tasks began, as the map is sorted by rising id.
std::vector<std::string> Application::openBackgroundTasks() const {
    std::lock_guard lock(tasksMutex_);
    std::vector<std::string> names;
    for (const auto& [id, task] : tasks_) names.push_back(task.name);
    return names;
}

// Handlers are copied and run unlocked, so one can call endBackgroundTask() for its own task
// without deadlock and without destroying itself while running.
void Application::expireBackgroundTasks() {
    std::vector<std::function<void()>> handlers;
    {
        std::lock_guard lock(tasksMutex_);
        for (auto& [id, task] : tasks_) handlers.push_back(task.expiryHandler);
    }
    // A handler ends its task (or not); either way the host takes the time back.
    for (auto& handler : handlers)
        if (handler) handler();
    std::lock_guard lock(tasksMutex_);
    tasks_.clear();
}

// The flag is shared by all copies of the callback, and exchange() lets just one call through even
// if two threads call at the same time.
void Application::performBackgroundFetch(std::function<void(BackgroundFetchResult)> completion) {
    auto called = std::make_shared<std::atomic<bool>>(false);
    delegate_.performFetch(*this, [completion = std::move(completion), called](BackgroundFetchResult result) {
        if (called->exchange(true)) {
            vm_log_warning("???Application: background fetch completion called twice");
            return;
        }
        if (completion) completion(result);
    });
}

// The completion runs before this returns, so callers must be ready for it at once.
void Application::requestNotificationAuthorization(
    unsigned options, std::function<void(bool granted, const std::string& error)> completion) {
    requestedAuthorization_ = options;
    if (completion) completion(authorizationGranted_, authorizationError_);
}

void Application::setNotificationAuthorizationAnswer(bool granted, std::string error) {
    authorizationGranted_ = granted;
    authorizationError_ = std::move(error);
}

// The flag records that registration was asked for, not that it succeeded;
// deliverRegistrationError() leaves it set.
void Application::registerForRemoteNotifications() {
    registeredForRemoteNotifications_ = true;
    if (registrar_) registrar_();
}

void Application::setRemoteNotificationRegistrar(std::function<void()> registrar) {
    registrar_ = std::move(registrar);
}

void Application::deliverDeviceToken(const std::vector<uint8_t>& token) {
    delegate_.didRegisterForRemoteNotifications(*this, token);
}

void Application::deliverRegistrationError(const std::string& error) {
    delegate_.didFailToRegisterForRemoteNotifications(*this, error);
}

// The wrapper gives the delegate something it can call even when no completion was passed.
void Application::deliverRemoteNotification(const std::string& payload,
                                            std::function<void(BackgroundFetchResult)> completion) {
    delegate_.didReceiveRemoteNotification(*this, payload, [completion = std::move(completion)](BackgroundFetchResult r) {
        if (completion) completion(r);
    });
}

// With a handler set this returns to its caller, so code after a call to it can still run. Without
// one, the streams are flushed by hand because _Exit does not do it.
void Application::exitProcess(int status) {
    std::function<void(int)> handler;
    {
        std::lock_guard lock(exitMutex_);
        handler = exitHandler_;
    }
    if (handler) {
        handler(status);
        return;
    }
    // Other threads may still run; static destructors must not race them, so end at once.
    std::fflush(nullptr);
    std::_Exit(status);
}

namespace {

// A variable that is set but empty counts as no desktop.
bool desktopPresent() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

// Starts `xdg-open url` in a grandchild, so the opener outlives nothing of ours and leaves no
// zombie; the address is one argument, never read by a shell.
bool openWithDesktop(const std::string& url) {
    if (!desktopPresent()) return false;
    const char* text = url.c_str();
    const pid_t child = fork();
    if (child < 0) return false;
    // The first child exits at once, so the wait below is short and the orphaned grandchild is
    // reaped by the system. _exit keeps both from flushing stdio buffers copied from the parent.
    if (child == 0) {
        if (fork() == 0) {
            execlp("xdg-open", "xdg-open", text, static_cast<char*>(nullptr));
            _exit(127);
        }
        _exit(0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // This is the short-lived child's status; it does not tell whether xdg-open itself started.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// The address is recorded even if nothing opens it. The opener runs unlocked, so it may call
// openedURLs() itself.
bool Application::openURL(const std::string& url) {
    vm_log("openURL %s", url.c_str());
    std::function<bool(const std::string&)> opener;
    {
        std::lock_guard lock(urlMutex_);
        openedURLs_.push_back(url);
        opener = urlOpener_;
    }
    return opener ? opener(url) : openWithDesktop(url);
}

void Application::setURLOpener(std::function<bool(const std::string& url)> opener) {
    std::lock_guard lock(urlMutex_);
    urlOpener_ = std::move(opener);
}

std::vector<std::string> Application::openedURLs() const {
    std::lock_guard lock(urlMutex_);
    return openedURLs_;
}

void Application::setExitHandler(std::function<void(int status)> handler) {
    std::lock_guard lock(exitMutex_);
    exitHandler_ = std::move(handler);
}

// exchange() returns the previous number, so setting the same one again logs nothing; nor does a
// first call with 0.
void Application::setApplicationIconBadgeNumber(int number) {
    if (badgeNumber_.exchange(number) != number) vm_log("Application: icon badge %d", number);
}

}  // namespace kit
