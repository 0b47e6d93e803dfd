// The range a range playback opens from the host's start text: a UTC moment and the playback
// window after it, the same in every local time zone; short or malformed texts open nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "playback/screens/PlayRange.h"
#include "playback/screens/TimeLineView.h"
#include "tests/playback/screens/LocalZone.h"

namespace {

constexpr double kJan2 = 1704153600.0;  // 2024-01-02 00:00:00 UTC

struct TextCase {
    const char* text;
    double start;  // -1: no range
};

constexpr TextCase kCases[] = {
    {"2024/1/2 3:4:5", kJan2 + 3 * 3600 + 4 * 60 + 5},
    {"2024/01/02 03:04:05", kJan2 + 3 * 3600 + 4 * 60 + 5},
    {" 2024/1/2   3: 4: 5 and more", kJan2 + 3 * 3600 + 4 * 60 + 5},
    {"2024/2/29 23:59:59", 1709251199},
    {"2023/13/2 0:0:0", kJan2},              // month 13 carries into the next year
    {"2024/1/1 24:0:60", kJan2 + 60},         // so do hours and seconds
    {"2024/1/2 3:4", -1},                     // five fields
    {"2024/1/2", -1},
    {"", -1},
    {"2024-1-2 3:4:5", -1},
    {"2024/1/2T3:4:5", -1},
    {"2024/1/2 3:4:x", -1},
    {"1969/12/31 23:59:59", -1},              // before 1970: no range
    {"2024/1/2 3:4:99999999999", -1},         // a field beyond 32 bits
    {"-2024/1/2 3:4:5", -1},
};

class StartText : public screenstest::LocalZoneTest {};

TEST_P(StartText, RangeFromTheHostsText) {
    for (const TextCase& c : kCases) {
        const PlayRange r = playRangeFromStartText(std::string_view(c.text), 180);
        EXPECT_EQ(r.start, c.start) << c.text;
        EXPECT_EQ(r.end, c.start < 0 ? -1 : c.start + 180) << c.text;
        EXPECT_EQ(r.valid(), c.start >= 0) << c.text;
    }
    EXPECT_FALSE(playRangeFromStartText(std::nullopt, 180).valid());

    const PlayRange r = playRangeFromStartText(std::string_view("2024/1/2 3:4:5"), 180);
    const _TimeLineInfos from = TimeLineView::timeLineInfosFromTimeInterval(r.start);
    const _TimeLineInfos to = TimeLineView::timeLineInfosFromTimeInterval(r.end);
    EXPECT_EQ(from, (_TimeLineInfos{3, 4, 5, 2, 0, 1, 2024}));
    EXPECT_EQ(to, (_TimeLineInfos{3, 7, 5, 2, 0, 1, 2024}));
    EXPECT_EQ(playRangeFromStartText(std::string_view("2024/1/2 3:4:5"), 600).end, r.start + 600);
}

INSTANTIATE_TEST_SUITE_P(Zones, StartText, ::testing::Values("UTC", "America/New_York"),
                         screenstest::zoneTestName);

}  // namespace
