// The latency probe writes one line per picture the window shows, with its send stamp and the
// (one clock's) wall time it was shown, and running CPU totals. Each test runs in its own
// process under CTest; the probe reads VISTAMOOR_LATENCY_LOG on first use.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compat/Clock.h"
#include "kit/LatencyProbe.h"

namespace {

std::vector<std::string> lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(LatencyProbe, NotesEachTilesLastPictureAtThePresentAndTheCpuTotals) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("vm-probe-" + std::to_string(::getpid()) + ".log")).string();
    ::setenv("VISTAMOOR_LATENCY_LOG", path.c_str(), 1);
    compat::ManualClock clock;
    compat::ScopedClock scoped(clock);
    clock.setWall(compat::WallTime(std::chrono::seconds(1700000000)));
    ASSERT_TRUE(kit::probe::enabled());

    kit::probe::addDecode(2000000);
    kit::probe::addDecode(4000000);
    kit::probe::pictureDrawn(0, 1699999999900000);
    kit::probe::pictureDrawn(0, 1699999999940000);  // replaces the one never shown
    kit::probe::pictureDrawn(3, 1699999999950000);
    kit::probe::pictureDrawn(5, 0);                 // no stamp: not counted
    kit::probe::addDraw(1000000);
    kit::probe::presented(5000000, false);
    clock.setWall(compat::WallTime(std::chrono::milliseconds(1700000000040)));
    kit::probe::presented(1000000, true);  // nothing new shown: nothing written, totals due later
    {
        kit::probe::CpuScope scope(kit::probe::addDecode);
        volatile double x = 0;
        for (int i = 0; i < 200000; ++i) x = x + i;
    }

    const std::vector<std::string> got = lines(path);
    std::filesystem::remove(path);
    const std::vector<std::string> want = {"shown 0 1699999999940000 1700000000000000",
                                           "shown 3 1699999999950000 1700000000000000", "cpu 2 6000000 2 6000000 1 0"};
    EXPECT_EQ(got, want);
}

TEST(LatencyProbe, ThreadCpuTimeMoves) {
    const int64_t start = kit::probe::threadCpuNs();
    volatile double x = 0;
    for (int i = 0; i < 2000000; ++i) x = x + i;
    EXPECT_GT(kit::probe::threadCpuNs(), start);
}

}  // namespace
