/*
 * Checks the client's log lines, from prefix and level filter to the in-memory ring, and the
 * tolerance used when a deadline is compared with the clock. The log's quiet flag is shared by the
 * process, so tests set it with live_log_init(0) at the start and put it back after changing it.
 * LogCapture sees the lines as written, while live_log_ring() returns the text kept in memory.
 */
#include "live/client/live_log.h"

#include <gtest/gtest.h>

#include "compat/Log.h"
#include "live/client/live_event.h"

namespace {

TEST(LiveLog, PrefixFormat) {
    // The month counts from 0, the day is padded with a space and the time with zeros.
    EXPECT_EQ(live_log_prefix(0, 5, 9, 3, 7, 42), "Jan  5 09:03:07 livec[42]: ");
    EXPECT_EQ(live_log_prefix(11, 25, 23, 59, 59, 1234), "Dec 25 23:59:59 livec[1234]: ");
}

TEST(LiveLog, ErrorLinesAreWrittenTraceLinesAreNot) {
    live_log_init(0);
    compat::LogCapture capture;
    live_log(0, "trace %d", 1);
    // The newline in the message is not doubled: the captured line has none and the ring has
    // exactly one.
    live_log(1, "???CH%d failed\n", 7);
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(" livec["), std::string::npos);
    EXPECT_TRUE(lines[0].ends_with(": ???CH7 failed")) << lines[0];
    EXPECT_TRUE(live_log_ring().ends_with(": ???CH7 failed\n"));

    live_log_init(1);  // quiet: nothing at all
    live_log(1, "hidden");
    // Still the one line from before quiet mode.
    EXPECT_EQ(capture.lines().size(), 1u);
    live_log_init(0);
}

TEST(LiveLog, RingKeepsWholeLines) {
    live_log_init(0);
    compat::LogCapture capture;
    const std::string filler(100, 'x');
    for (int i = 0; i < 200; ++i) live_log(1, "%03d %s", i, filler.c_str());
    std::string ring = live_log_ring();
    EXPECT_LE(ring.size(), LOG_BUFFER_SIZE);
    // Old lines are dropped whole, so the ring may fall short of its size by part of a line; a
    // line here is well under 200 characters.
    EXPECT_GT(ring.size(), LOG_BUFFER_SIZE - 200);
    // Starts at a line's beginning and ends with the newest line.
    EXPECT_EQ(ring.find(" livec["), 15u);
    EXPECT_NE(ring.find("199 x"), std::string::npos);
    EXPECT_EQ(ring.back(), '\n');
    EXPECT_EQ(ring.find("000 x"), std::string::npos);

    // A line longer than 1023 characters is cut.
    live_log(1, "%s", std::string(3000, 'y').c_str());
    EXPECT_LE(capture.lines().back().size(), 1023u);
    live_log_init(0);
}

TEST(LiveEvent, DeadlinesCountAsReachedAFewMillisecondsEarly) {
    using namespace std::chrono;
    const compat::Nanos deadline = seconds(100);
    // The tolerance lies between 4 and 6 ms: 6 ms early is not yet reached, 4 ms early is.
    struct Case {
        compat::Nanos now;
        bool reached;
    } cases[] = {
        {deadline - milliseconds(20), false},
        {deadline - milliseconds(6), false},
        {deadline - milliseconds(4), true},
        {deadline, true},
        {deadline + seconds(5), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(live::time_reached(deadline, c.now), c.reached) << (c.now - deadline).count();
}

}  // namespace
