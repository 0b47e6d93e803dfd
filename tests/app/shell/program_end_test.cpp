// The program ended by SIGTERM or SIGINT in the middle of its database writes: it terminates the
// way the platform does (willTerminate once, the database closed), exits 0, and leaves a
// database that sqlite3 finds sound and that holds every entry it reported saved.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "VistamoorProgram.h"
#include "tests/app/temp_dir.h"

extern char** environ;

namespace {

using testsupport::TempDir;

// Runs the command line tool, so the database is read by a process other than the one under test.
// The query stands in double quotes and may therefore contain single ones. Errors are sent to the
// same output, so they show up in the failed comparison.
std::string sqlite(const std::string& db, const std::string& sql) {
    std::string out;
    if (FILE* p = popen(("sqlite3 '" + db + "' \"" + sql + "\" 2>&1").c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        pclose(p);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// The program headless over `home`, saving entries until it is ended; its standard output is
// read line by line.
class Program {
public:
    explicit Program(const TempDir& home) {
        int fds[2];
        // Closed on exec, so the child keeps neither end of the pipe except the copy made as its
        // standard output. Its exit then gives the reader an end of file.
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        const std::string log = home.file("program.log");
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        env.emplace_back("VISTAMOOR_TEST_SAVE_ENTRIES=100000");
        // Holds pointers into the strings of env, so it is filled once env has stopped growing.
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = VISTAMOOR_PROGRAM, homeOption = "--home", dir = home.path(), headless = "--headless";
        char* argv[] = {program.data(), homeOption.data(), dir.data(), headless.data(), nullptr};
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent's own write end has to go, or reading would never reach the end of the
        // output.
        close(fds[1]);
        out_ = fds[0];
    }
    ~Program() {
        // Still positive if wait() did not collect the process, as after a failed assertion; it is
        // then killed and reaped.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
    }
    bool started() const { return pid_ > 0; }

    // The next line of standard output; empty at its end or after `seconds`.
    std::string line(int seconds = 60) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            // One read can bring several lines, so what is already buffered is used up before the
            // pipe is asked again.
            if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
                std::string l = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return l;
            }
            // Worked out anew on each round, so output that arrives in small pieces cannot stretch
            // the time limit.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return {};
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, int(left.count())) <= 0) continue;
            char chunk[4096];
            const ssize_t n = read(out_, chunk, sizeof chunk);
            if (n <= 0) return {};
            buffer_.append(chunk, size_t(n));
        }
    }
    void signal(int sig) { kill(pid_, sig); }
    // The exit status, or -1 when it did not exit by itself (a signal ended it) within `seconds`.
    int wait(int seconds = 60) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) return -1;
            usleep(10000);
        }
        // The number may be reused once the process is collected, so it is cleared to keep the
        // destructor from killing a stranger.
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
};

// "saved entry 25" gives 25. Other lines give 0, which leaves a running maximum unchanged.
int savedNumber(const std::string& line) {
    const std::string prefix = "saved entry ";
    return line.rfind(prefix, 0) == 0 ? std::stoi(line.substr(prefix.size())) : 0;
}

TEST(ProgramEnd, ASignalDuringDatabaseWritesEndsCleanlyAndKeepsEverySavedEntry) {
    for (int sig : {SIGTERM, SIGINT}) {
        TempDir home;
        // Declared after the directory, so the process is gone before its home is removed.
        Program program(home);
        ASSERT_TRUE(program.started());
        int last = 0;
        // Twenty-five reports show that saving is under way, and with 100000 entries requested
        // there is plenty left for the signal to interrupt.
        while (last < 25) {
            const std::string l = program.line();
            ASSERT_FALSE(l.empty()) << "no entries saved; log:\n" << testsupport::readFile(home.file("program.log"));
            last = std::max(last, savedNumber(l));
        }
        program.signal(sig);
        // Entries can still be reported between the signal and the exit, and they count too.
        // Reading on also keeps a full pipe from blocking the program.
        for (std::string l = program.line(); !l.empty(); l = program.line()) last = std::max(last, savedNumber(l));
        const std::string log = testsupport::readFile(home.file("program.log"));
        EXPECT_EQ(program.wait(), 0) << "signal " << sig << "; log:\n" << log;

        const std::string db = home.file("Documents/data.sqlite3");
        EXPECT_EQ(sqlite(db, "PRAGMA integrity_check;"), "ok");
        // sqlite3 separates columns with "|", so 40 saved entries must give "40|40". The count
        // equal to the highest index shows there is no gap, and both equal to the last report show
        // that nothing is lost or extra.
        EXPECT_EQ(sqlite(db, "SELECT count(DISTINCT FIELD_NAME), max(FIELD_SORTINDEX) FROM ADDRESSBOOK2 "
                             "WHERE FIELD_NAME LIKE 'Saved entry %';"),
                  std::to_string(last) + "|" + std::to_string(last))
            << "every entry reported saved is there, none more";
    }
}

}  // namespace
