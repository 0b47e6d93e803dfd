/*
 * Maps host events to application lifecycle calls and brings SIGTERM and SIGINT out of signal
 * context. A signal travels from the handler through a pipe to the watcher thread, which posts a
 * job to the main run loop, where the callback runs. The handler finds the pipe through
 * gSignalPipe, where -1 means that no watcher is installed; setup claims it before the handlers go
 * in, and teardown gives it up before the descriptors are closed.
 */
#include "kit/HostEvents.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

#include "compat/Log.h"
#include "kit/Application.h"
#include "kit/RunLoop.h"

namespace kit {

void deliverHostEvent(Application& app, HostEvent event) {
    switch (event) {
    case HostEvent::FocusLost: app.resignActive(); break;
    case HostEvent::Minimized:
    case HostEvent::Hidden: app.enterBackground(); break;
    case HostEvent::Restored:
    case HostEvent::Shown:
    case HostEvent::FocusGained: app.becomeActive(); break;
    case HostEvent::Closed:
    case HostEvent::TerminationRequested: app.terminate(); break;
    }
}

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT};
std::atomic<int> gSignalPipe{-1};
struct sigaction gPrevious[std::size(kSignals)];

// Async-signal-safe: one byte into the pipe, errno kept for the interrupted code.
void onTerminationSignal(int sig) {
    const int saved = errno;
    const int fd = gSignalPipe.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(sig);
        [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);
    }
    errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> onSignal)
    : onSignal_(std::move(onSignal)), alive_(std::make_shared<std::atomic<bool>>(true)) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        vm_log_warning("???TerminationSignals: no pipe (errno %d)", errno);
        return;
    }
    readFd_ = fds[0];
    writeFd_ = fds[1];
    // A full pipe drops the byte rather than blocking the handler; one pending byte is enough.
    ::fcntl(writeFd_, F_SETFL, ::fcntl(writeFd_, F_GETFL) | O_NONBLOCK);
    int expected = -1;
    // Swapping only from -1 makes the claim exclusive: a second instance leaves the first one's
    // pipe in place, closes its own and stays uninstalled.
    if (!gSignalPipe.compare_exchange_strong(expected, writeFd_)) {
        vm_log_warning("???TerminationSignals: another watcher is installed");
        ::close(readFd_), ::close(writeFd_);
        readFd_ = writeFd_ = -1;
        return;
    }
    watcher_ = std::thread([this] { watch(); });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND puts the default action back when the handler is entered, which is what lets a
    // second signal of that kind end the process.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &action, &gPrevious[i]);
    installed_ = true;
}

TerminationSignals::~TerminationSignals() {
    alive_->store(false);
    if (installed_) restore();
    if (watcher_.joinable()) {
        // Signal numbers are nonzero (SIGINT is 2, SIGTERM 15), so a 0 byte can mean stop. It
        // wakes the poll, which has no timeout; join would otherwise keep waiting.
        const unsigned char stop = 0;
        while (::write(writeFd_, &stop, 1) < 0 && errno == EINTR) {
        }
        watcher_.join();
    }
    if (readFd_ >= 0) ::close(readFd_);
    if (writeFd_ >= 0) ::close(writeFd_);
}

void TerminationSignals::restore() {
    for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &gPrevious[i], nullptr);
    int fd = writeFd_;
    gSignalPipe.compare_exchange_strong(fd, -1);
}

void TerminationSignals::watch() {
    for (;;) {
        pollfd p{readFd_, POLLIN, 0};
        if (::poll(&p, 1, -1) < 0) {
            if (errno == EINTR) continue;
            vm_log_warning("???TerminationSignals: poll failed (errno %d)", errno);
            return;
        }
        unsigned char byte = 0;
        const ssize_t n = ::read(readFd_, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || byte == 0) return;
        const int sig = byte;
        // The job may run after this object is gone, so it captures copies instead of this and
        // checks alive first.
        RunLoop::main().post([alive = alive_, onSignal = onSignal_, sig] {
            if (alive->load() && onSignal) onSignal(sig);
        });
    }
}

}  // namespace kit
