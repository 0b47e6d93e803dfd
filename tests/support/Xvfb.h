// Test fixture: a private X server (Xvfb) for tests that need a display (the web view). Picks a
// free display number itself (-displayfd), sets DISPLAY for the process and puts it back when the
// object goes. The server stops with the object (and with the test process). Tests of the web
// view use sharedXvfb().
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace testsupport {

class Xvfb {
public:
    Xvfb() {
        if (const char* d = std::getenv("DISPLAY")) saved_ = d;
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::dup2(fds[1], 3);  // -displayfd 3: the chosen number, then a line feed
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        if (pid_ < 0) {
            ::close(fds[0]);
            return;
        }
        std::string number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (number.empty()) return;
        display_ = ":" + number;
        ::setenv("DISPLAY", display_.c_str(), 1);
    }
    ~Xvfb() {
        if (saved_) ::setenv("DISPLAY", saved_->c_str(), 1);
        else ::unsetenv("DISPLAY");
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // False when Xvfb could not start (scripts/install-deps installs it).
    bool ok() const { return !display_.empty(); }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
    std::optional<std::string> saved_;
};

// The one server of a test process: the web engine binds to the first display it meets for the
// life of the process (and, asked first with no display, stays unavailable), so every test of a
// binary shares this one, started before anything makes a web view. Never stopped before exit (it
// ends with the process), so nothing in the engine sees its display vanish.
inline Xvfb& sharedXvfb() {
    static Xvfb* server = new Xvfb;
    return *server;
}

}  // namespace testsupport
