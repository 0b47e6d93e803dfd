/*
 * Checks which log lines get through at each threshold, where they go, and that suppressed lines
 * cost nothing. Most tests run in this process: ThresholdScope sets the threshold, StderrCapture
 * collects what is printed, and a LogCapture takes lines away from standard error while it lives.
 * The environment variable is read once per process, so its test starts this same executable again
 * for each value and reads the child's standard error from a file. The last test runs captures and
 * threshold changes against threads that keep logging.
 */
#include "compat/Log.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/StderrCapture.h"

namespace {

// Puts a threshold in force for one test and gives the previous one back.
class ThresholdScope {
public:
    // setLogThreshold hands back the level it replaces, so setting the new one and remembering the
    // old one is a single call. Nested scopes unwind in reverse order, each restoring what it
    // found.
    explicit ThresholdScope(compat::LogLevel level) : previous_(compat::setLogThreshold(level)) {}
    ~ThresholdScope() { compat::setLogThreshold(previous_); }

private:
    compat::LogLevel previous_;
};

// Three tests compare against these exact texts or their beginnings, so a change here must be
// repeated in their expected lists. The plain vm_log is the debug level.
void logOneLineAtEachLevel() {
    vm_log("line at debug");
    vm_log_info("line at info");
    vm_log_warning("line at warning");
    vm_log_error("line at error");
}

// The child of EnvironmentChoosesWhatReachesStandardError: a process that reads VISTAMOOR_LOG
// afresh. Disabled, so it runs only when asked for by name.
TEST(LogChild, DISABLED_OneLineAtEachLevel) { logOneLineAtEachLevel(); }

// A file that cannot be opened reads as an empty string, which the caller then sees as zero
// printed lines.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Log, LevelNamesAreTheFourLevelsInAnyCase) {
    // Case is ignored but the whole word must match: a shortened name, a trailing blank, a number
    // and the empty string all give no level.
    const struct {
        const char* value;
        std::optional<compat::LogLevel> level;
    } cases[] = {
        {"debug", compat::LogLevel::debug},   {"info", compat::LogLevel::info},
        {"warning", compat::LogLevel::warning}, {"error", compat::LogLevel::error},
        {"DEBUG", compat::LogLevel::debug},   {"Warning", compat::LogLevel::warning},
        {"", std::nullopt},                   {"warn", std::nullopt},
        {"verbose", std::nullopt},            {"debug ", std::nullopt},
        {"2", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(compat::parseLogLevel(c.value), c.level) << '"' << c.value << '"';
}

// The whole road: the value in the environment of a fresh process, read once, and what that
// process prints on standard error.
TEST(Log, EnvironmentChoosesWhatReachesStandardError) {
    // An unknown value does not silence the log: the process prints this warning first and then
    // behaves as at info, so the verbose case expects four lines.
    const std::string unknownWarning = "VISTAMOOR_LOG=verbose is not one of debug, info, warning, error";
    const struct {
        const char* value;  // null: unset
        std::vector<std::string> printed;
    } cases[] = {
        {nullptr, {"line at info", "line at warning", "line at error"}},
        {"", {"line at info", "line at warning", "line at error"}},
        {"debug", {"line at debug", "line at info", "line at warning", "line at error"}},
        {"info", {"line at info", "line at warning", "line at error"}},
        {"WARNING", {"line at warning", "line at error"}},
        {"error", {"line at error"}},
        {"verbose", {unknownWarning, "line at info", "line at warning", "line at error"}},
    };
    const std::string out = testing::TempDir() + "log_child_stderr.txt";
    for (const auto& c : cases) {
        // The unset case goes through env -u, so a VISTAMOOR_LOG set for the test run itself
        // cannot leak into the child. An empty value is a case of its own and is passed as an
        // empty string.
        std::string command = c.value ? std::string("VISTAMOOR_LOG='") + c.value + "' " : "env -u VISTAMOOR_LOG ";
        // The path uses this process's number because /proc/self would be resolved in the shell
        // that std::system starts and would name the wrong program. The filter must match the name
        // of the disabled child test exactly. The child's test report goes to /dev/null, so the
        // file holds standard error alone.
        command += "/proc/" + std::to_string(getpid()) +
                   "/exe --gtest_also_run_disabled_tests --gtest_filter=LogChild.DISABLED_OneLineAtEachLevel "
                   ">/dev/null 2>'" + out + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::vector<std::string> printed;
        std::istringstream lines(readFile(out));
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) printed.push_back(line);
        // This has to be an ASSERT, since the loop below indexes c.printed by the number of lines
        // actually printed.
        ASSERT_EQ(printed.size(), c.printed.size()) << (c.value ? c.value : "(unset)") << ":\n" << readFile(out);
        // Finding the text at position 0 makes this a prefix check, so a printed line may carry
        // more after the expected words.
        for (size_t i = 0; i < printed.size(); ++i)
            EXPECT_EQ(printed[i].find(c.printed[i]), 0u) << (c.value ? c.value : "(unset)") << ": " << printed[i];
    }
}

TEST(Log, ALineBelowTheThresholdIsNeitherFormattedNorPrinted) {
    ThresholdScope scope(compat::LogLevel::error);
    int evaluated = 0;
    // Counting calls shows whether the logging macros evaluate their arguments. The three lines
    // below the threshold must leave the count at 0, so the error line is the first to raise it
    // and prints 1.
    auto count = [&] { return ++evaluated; };
    testsupport::StderrCapture err;
    vm_log("debug %d", count());
    vm_log_info("info %d", count());
    vm_log_warning("warning %d", count());
    EXPECT_EQ(evaluated, 0) << "no argument of a line below the threshold is evaluated";
    vm_log_error("error %d", count());
    EXPECT_EQ(evaluated, 1);
    EXPECT_EQ(err.text(), "error 1\n");
}

TEST(Log, ACaptureSeesEveryLevelWhateverTheThresholdAndOnlyWhileItLives) {
    ThresholdScope scope(compat::LogLevel::error);
    // Started before the captures, this records the whole test. The single line expected at the
    // end therefore also proves that captured lines, errors included, never reached standard
    // error.
    testsupport::StderrCapture err;
    {
        compat::LogCapture outer;
        {
            compat::LogCapture inner;
            logOneLineAtEachLevel();
            EXPECT_EQ(inner.lines(), (std::vector<std::string>{"line at debug", "line at info", "line at warning",
                                                                "line at error"}));
        }
        vm_log("after the inner capture");
        // The outer capture holds just the later line: while two captures live, the inner one
        // takes the lines and does not pass them on.
        EXPECT_EQ(outer.lines(), std::vector<std::string>{"after the inner capture"})
            << "an ended inner capture leaves the outer one catching every level";
    }
    logOneLineAtEachLevel();
    EXPECT_EQ(err.text(), "line at error\n") << "the threshold holds again once no capture lives";
}

// Threads log while captures come and go and the threshold changes: every captured line is whole
// (and the sanitizer builds see no race).
TEST(Log, ThreadsLogWhileCapturesComeAndGo) {
    // The threads log at debug, below both levels used in this test, so their lines are seen by a
    // capture or not at all.
    ThresholdScope scope(compat::LogLevel::error);
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &done] {
            for (int i = 0; !done; ++i) {
                vm_log("thread %d line %d", t, i);
                std::this_thread::yield();
            }
        });
    for (int round = 0; round < 20; ++round) {
        compat::LogCapture capture;
        compat::setLogThreshold(round % 2 ? compat::LogLevel::error : compat::LogLevel::warning);
        // A round moves on after four captured lines or a million yields, so slow scheduling
        // cannot hang the test.
        for (int spin = 0; spin < 1000000 && capture.lines().size() < 4; ++spin) std::this_thread::yield();
        // Searching backwards from position 0 can match only at the start, so a line that lost its
        // beginning fails.
        for (const std::string& line : capture.lines()) EXPECT_EQ(line.rfind("thread ", 0), 0u) << line;
    }
    // The threads loop until they see this flag, so it must be set before the joins or they would
    // never return.
    done = true;
    for (auto& thread : threads) thread.join();
}

}  // namespace
