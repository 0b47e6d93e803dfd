// The download pages' rules as tables: the 30-minute range, the texts exchanged with the
// timeline screen and the device, the free-space decision and the option page's window.
#include "ui/home/DownloadRules.h"

#include <gtest/gtest.h>

namespace {

using namespace dlrules;

// Checks the functions of dlrules with fixed inputs and exact expected results, so no screen or
// device is involved. Several tests build on one shared start, 09:00:00 on 7 March 2024, and some
// reach other times by way of a count of seconds, which relies on secondsOf and timeOf undoing
// each other. A refusal is an optional text, nullopt meaning accepted, and a text that cannot be
// read gives an empty result. No test changes shared state, so their order does not matter.
const DLTime kStart{2024, 3, 7, 9, 0, 0};

// Goes through a count of seconds, so timeOf does the carry into minutes, days and months; a
// negative count moves back.
DLTime plus(const DLTime& t, int64_t seconds) { return timeOf(secondsOf(t) + seconds); }

TEST(DownloadTimePage, RangeUpToThirtyMinutes) {
    struct Case {
        int64_t span;
        std::optional<std::string> refusal;
    } cases[] = {
        {1, std::nullopt},
        {1800, std::nullopt},
        {1801, "Download time cannot exceed 30 minutes!"},
        {0, "End Time must be greater than Start Time!"},
        {-60, "End Time must be greater than Start Time!"},
        {86400, "Download time cannot exceed 30 minutes!"},
    };
    // The limit is inclusive: 1800 s passes and 1801 s does not. An end equal to the start is
    // refused as not greater.
    for (const auto& c : cases) EXPECT_EQ(rangeRefusal(kStart, plus(kStart, c.span)), c.refusal) << c.span;
    // Across midnight and a month's end.
    const DLTime late{2024, 2, 29, 23, 50, 0};
    // 2024 is a leap year, so 29 February exists and 23:50 plus 20 minutes lands on 1 March.
    EXPECT_EQ(plus(late, 1200), (DLTime{2024, 3, 1, 0, 10, 0}));
    EXPECT_EQ(rangeRefusal(late, plus(late, 1800)), std::nullopt);
}

TEST(DownloadTimePage, RangeTextRoundTripsAndRefusesOtherTexts) {
    const DLTime end{2024, 3, 7, 9, 30, 0};
    const std::string text = rangeText(kStart, end);
    EXPECT_EQ(text, "2024/03/07 09:00:00\n|\n2024/03/07 09:30:00");
    const auto back = parseRangeText(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->first, kStart);
    EXPECT_EQ(back->second, end);
    // Reading is laxer than writing: rangeText pads with zeros, but unpadded fields are accepted
    // too.
    EXPECT_TRUE(parseRangeText("2024/3/7 9:0:0\n|\n2024/3/7 9:5:0"));
    for (const char* bad : {"", "2024/03/07 09:00:00", "2024/03/07\n|\n2024/03/07 09:30:00",
                            "2024/03/07 09:00:00\n|\nx", "2024/03/07 09:00:00x\n|\n2024/03/07 09:30:00"})
        EXPECT_FALSE(parseRangeText(bad)) << bad;
}

TEST(DownloadTimePage, PlateTextsAndTheirReading) {
    const DLTime valid{2027, 12, 31, 23, 59, 59};
    EXPECT_EQ(plateValidTimeText(valid), "2027-12-31 23:59:59");
    EXPECT_EQ(parsePlateValidTime("2027-12-31 23:59:59"), valid);
    EXPECT_EQ(parsePlateValidTime("2027-1-2 3:4:5"), (DLTime{2027, 1, 2, 3, 4, 5}));
    // A period has no date; its date fields must be read back as zeros for the comparison below to
    // hold.
    const DLTime start{0, 0, 0, 8, 0, 0}, end{0, 0, 0, 8, 0, 1};
    EXPECT_EQ(platePeriodText(start, end), "08:00:00-08:00:01");
    EXPECT_EQ(parsePlatePeriod("08:00:00-08:00:01"), (std::pair{start, end}));
    // Month 13 and hour 24 have the right shape, so the values are checked as well.
    for (const char* bad : {"", "2027-12-31", "2027-13-01 00:00:00", "2027-12-31 24:00:00", "x-1-1 0:0:0"})
        EXPECT_FALSE(parsePlateValidTime(bad)) << bad;
    for (const char* bad : {"", "08:00:00", "08:00:00-08:60:00", "-1:00:00-08:00:00", "a:b:c-d:e:f"})
        EXPECT_FALSE(parsePlatePeriod(bad)) << bad;
}

TEST(DownloadTimePage, SizeQueryText) {
    const DLTime end{2024, 3, 7, 9, 30, 0};
    // The part before the colon goes into ch unchanged; the number after it picks the resolution,
    // 1 giving 800 x 600 and 0 giving 2592 x 1944.
    EXPECT_EQ(calculateSizeRequest(kStart, end, "1,2:1"),
              "action=calculate_size&start_time=2024 3 7 9 0 0&end_time=2024 3 7 9 30 0&num=255&ch=1,2"
              "&MaxResolution-X=800&MaxResolution-Y=600");
    EXPECT_EQ(calculateSizeRequest(kStart, end, "3:0"),
              "action=calculate_size&start_time=2024 3 7 9 0 0&end_time=2024 3 7 9 30 0&num=255&ch=3"
              "&MaxResolution-X=2592&MaxResolution-Y=1944");
    // A missing or unreadable number after the channels counts as 0.
    EXPECT_EQ(splitDownloadInfo("1,2"), (std::pair<std::string, int>{"1,2", 0}));
    EXPECT_EQ(splitDownloadInfo("1:x"), (std::pair<std::string, int>{"1", 0}));
}

TEST(DownloadTimePage, FreeSpaceMustExceedThreeTimesTheSizeAndTwoHundredMiB) {
    constexpr uint64_t MiB = 1 << 20;
    struct Case {
        int64_t size;
        uint64_t free;
        bool fits;
    } cases[] = {
        {100 * MiB, 500 * MiB, false},     {100 * MiB, 500 * MiB + 1, true}, {100 * MiB, 499 * MiB, false},
        {0, 200 * MiB + 1, true},          {0, 200 * MiB, false},            {-1, UINT64_MAX, false},
        {INT64_MAX, UINT64_MAX, false},
    };
    // For 100 MiB the bound is 3 * 100 + 200 = 500 MiB, and one byte more is needed. Tripling
    // INT64_MAX overflows 64 bits, and a wrapped product would wrongly fit, so that row must be
    // refused.
    for (const auto& c : cases) EXPECT_EQ(downloadFits(c.size, c.free), c.fits) << c.size << " " << c.free;
}

TEST(DownloadOptionPage, PlayChecksTheRangeAndFillsTheWindow) {
    const int64_t s = secondsOf(kStart);
    EXPECT_EQ(optionRefusal(s, s), "Time range error!");
    EXPECT_EQ(optionRefusal(s + 1, s), "Time range error!");
    EXPECT_EQ(optionRefusal(s, s + 180), std::nullopt);

    const DLTime startWithSeconds{2024, 3, 7, 9, 0, 42};
    const DLTime end{2024, 3, 7, 9, 3, 42};
    // Seconds are dropped from both ends: 09:00:42 to 09:03:42 becomes 09:00:00 to 09:03:00.
    const DLParam many = optionWindow(5, 16, startWithSeconds, end);
    EXPECT_EQ(many.channel, 5);
    EXPECT_EQ(many.endValid, 1);
    EXPECT_EQ(std::vector<int32_t>(many.start, many.start + 6), (std::vector<int32_t>{2024, 3, 7, 9, 0, 0}));
    EXPECT_EQ(std::vector<int32_t>(many.end, many.end + 6), (std::vector<int32_t>{2024, 3, 7, 9, 3, 0}));
    EXPECT_EQ(optionWindow(1, 1, kStart, end).channel, 0);  // a single-channel device gives none
    EXPECT_EQ(timeOf(secondsOf(kStart) + kLockedEndSeconds), (DLTime{2024, 3, 7, 9, 3, 0}));
}

}  // namespace
