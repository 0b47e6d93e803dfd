// The face and plate screen's pure rules: log page size, row texts and colours, header texts, the
// log query from the screen's state, the device clock's reading, the plate search and the
// swipe-delete question.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/analytics/FaceListRules.h"

namespace {

using namespace analytics;

// The screens' local time is UTC in these tests, so broken-down fields are predictable.
class UtcZone : public ::testing::Environment {
public:
    void SetUp() override {
        // The C library takes up a changed TZ only with tzset(), so the two calls belong together
        // and must come before any local time is computed.
        setenv("TZ", "UTC", 1);
        tzset();
    }
};
// Registration happens while globals are initialised, before the tests run. GoogleTest takes
// ownership of the environment, so the pointer is not deleted; it exists to give the call a place.
const auto* const kUtc = ::testing::AddGlobalTestEnvironment(new UtcZone);

// The count starts at five and grows until the table's height divided by it fits the largest row.
// At 600 points, nine face rows would be 66.7 high, so ten of 60 are used; at 660 ten rows are
// exactly 66, which is accepted. Plate rows have a lower limit, hence fourteen for the same 600.
TEST(FaceListRules, LogPageGrowsUntilRowsFitTheLargestRow) {
    struct Case {
        const char* name;
        double tableHeight;
        bool lpr;
        int pageCount;
    } cases[] = {
        {"short table keeps five", 300, false, 5},
        {"face rows at most 66", 600, false, 10},  // 600/9 = 66.7 > 66
        {"exact fit stops", 660, false, 10},
        {"plate rows at most 46", 600, true, 14},  // 600/13 = 46.2
        {"no height keeps the start", 0, true, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FaceLogPaging p = faceLogPaging(c.tableHeight, c.lpr);
        EXPECT_EQ(p.pageCount, c.pageCount);
        EXPECT_LE(p.logCellHeight, c.lpr ? kPlateRowHeight : kFaceRowHeight);
        // With no height there is no meaningful row height to compare, so only the count and the
        // upper bound are checked.
        if (c.tableHeight > 0) {
            EXPECT_DOUBLE_EQ(p.logCellHeight, c.tableHeight / p.pageCount);
        }
    }
}

TEST(FaceListRules, TableHeightLeavesTheBarsAndHeader) {
    // The fields are the screen height, the top inset, the bottom inset and whether it is a pad.
    // This phone leaves 529 points for the table.
    FaceScreenShape phone{667, 20, 0, false};
    EXPECT_DOUBLE_EQ(faceTableHeight(phone), 667 - 20 - 44 - 44 - 30);
    // A tall-screen phone: half the inset to the toolbar, half and 15 more to the status bar.
    FaceScreenShape tall{844, 47, 34, false};
    // Half of the 34-point bottom inset is 17, so 79 points go at the top and 61 at the toolbar,
    // which leaves 630.
    EXPECT_DOUBLE_EQ(faceTableHeight(tall), 844 - (47 + 17 + 15) - 44 - (44 + 17) - 30);
    FaceScreenShape pad{600, 20, 20, true};
    // The pad's bottom inset of 20 is not subtracted, unlike the tall phone's: 462 points remain.
    EXPECT_DOUBLE_EQ(faceTableHeight(pad), 600 - 20 - 44 - 44 - 30);
}

TEST(FaceListRules, RowTextsAndColours) {
    EXPECT_EQ(faceLogTimeText("1797328800"), "2026-12-15 10:00:00");
    EXPECT_EQ(faceLogTimeText("0"), "1970-01-01 00:00:00");
    // Text that is empty, not wholly numeric or too large for the number gives an empty string,
    // whereas "0" is a valid time.
    for (const char* bad : {"", "12x", "x", "99999999999999999999999"}) EXPECT_EQ(faceLogTimeText(bad), "") << bad;

    // List names are matched without regard to case, and anything else, including an empty name,
    // gets dark grey.
    const kit::Color green{0, 0.667, 0, 1}, red{0.878, 0, 0, 1};
    struct Case {
        const char* list;
        kit::Color color;
    } colours[] = {{"WHITE", green}, {"white", green}, {"Black", red}, {"VISITOR", kit::Color::darkGray()},
                   {"", kit::Color::darkGray()}};
    for (const auto& c : colours) {
        const kit::Color got = faceLogNameColor(c.list);
        EXPECT_EQ(got.r, c.color.r) << c.list;
        EXPECT_EQ(got.g, c.color.g) << c.list;
    }
    EXPECT_EQ(faceLogEventIcon("Card"), "face_ic_card.png");
    EXPECT_EQ(faceLogEventIcon("Face"), "face_ic_face.png");
    // The event name is case-sensitive, unlike the list names: "card" falls back to the face icon.
    EXPECT_EQ(faceLogEventIcon("card"), "face_ic_face.png");
}

TEST(FaceListRules, HeaderTextsByModeAndView) {
    struct Case {
        bool lpr, config, enabled;
        std::vector<std::string> columns;
        bool detail;
    } cases[] = {
        {false, true, true, {"Face Recognition", "ON"}, true},
        {false, true, false, {"Face Recognition", "OFF"}, true},
        {false, false, true, {"Face Recognition Log"}, true},
        {true, true, false, {"Name", "License Plate"}, true},
        {true, false, false, {"Time", "Name", "License Plate"}, false},
    };
    // The enabled flag shows as ON or OFF in the face configuration header, and the log headers
    // carry no such column. The plate log has three columns and is the one view here without a
    // detail button.
    for (const Case& c : cases) {
        const FaceHeaderTexts h = faceHeaderTexts(c.lpr, c.config, c.enabled);
        EXPECT_EQ(h.columns, c.columns);
        EXPECT_EQ(h.detailButton, c.detail);
    }
}

TEST(FaceListRules, LogQueryFromTheScreenState) {
    // Twenty minutes after the 10:00:00 used in the row text test.
    const int64_t start = 1797330000;  // 2026-12-15 10:20:00 UTC
    struct Case {
        const char* name;
        FaceLogQueryState state;
        int directory, startFlag, eventID;
        const char* filter;
        bool clock;
    } cases[] = {
        {"first page: newest, unfiltered, after the clock", {7, 0, false, start, "", "ann"}, 0, 0, 0, "", true},
        {"next page continues from the last entry", {7, 2, false, start, "42", "ann"}, 2, 0, 42, "ann", false},
        {"time search starts at the time", {7, 0, true, start, "", "AB1"}, 2, 1, 0, "AB1", false},
        {"time search's next page continues by cursor", {7, 2, true, start, "9", ""}, 2, 0, 9, "", false},
        {"a cursor that is not a number", {7, 2, false, start, "x", ""}, 2, 0, 0, "", false},
    };
    // The cursor text decides how a query goes on. The first page of a time search sends the start
    // time with flag 1, while its next page drops the flag and sends the last entry's ID instead.
    // An unreadable cursor becomes 0. The plain first page ignores the filter "ann".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ZKV::_tagZKV_REQ_EventLog q = faceLogQuery(c.state);
        EXPECT_EQ(q.listNum, 7);
        EXPECT_EQ(q.directory, c.directory);
        EXPECT_EQ(q.startTime, c.startFlag);
        EXPECT_EQ(q.eventID, c.eventID);
        EXPECT_STREQ(q.chArray, c.filter);
        EXPECT_EQ(faceLogNeedsClock(c.state), c.clock);
        // The broken-down time is checked just where the flag says that the query uses it.
        if (c.startFlag) {
            EXPECT_EQ(q.year, 2026);
            EXPECT_EQ(q.month, 12);
            EXPECT_EQ(q.day, 15);
            EXPECT_EQ(q.hour, 10);
            EXPECT_EQ(q.minute, 20);
            EXPECT_EQ(q.second, 0);
        }
    }
    // A filter longer than the record's field is cut to it, still terminated.
    FaceLogQueryState longFilter{5, 2, false, start, "1", std::string(400, 'x')};
    const auto q = faceLogQuery(longFilter);
    // 400 characters become 255, which with the terminator takes 256 bytes.
    EXPECT_EQ(std::string(q.chArray).size(), 255u);
}

TEST(FaceListRules, DeviceClockNeedsAllSixNumbers) {
    struct Case {
        const char* reply;
        bool ok;
    } cases[] = {
        {"2026/12/15 Tue 10:20:30", true},
        {"2026/1/5 x 1:2:3", true},
        {"2026/12/15 10:20:30", false},  // no weekday word: the hour is taken as one
        {"2026/12/15 Tue 10:20", false},
        {"", false},
        {"garbage", false},
        {"2026/13/15 Tue 10:20:30", false},
        {"2026/12/15 Tue 25:20:30", false},
    };
    // Single-digit fields are accepted and the weekday may be any word, but a missing number or
    // one out of range, such as month 13 or hour 25, rejects the whole reply.
    for (const Case& c : cases) {
        const auto t = parseDeviceClock(c.reply);
        EXPECT_EQ(t.has_value(), c.ok) << c.reply;
    }
    const auto t = parseDeviceClock("2026/12/15 Tue 10:20:30");
    ASSERT_TRUE(t);
    // Thirty seconds after the start time used in the query test; the search text then leads back
    // to the same date and time without the weekday.
    EXPECT_EQ(secondsOfTime(*t), 1797330030);
    EXPECT_EQ(faceSearchTimeText(1797330030), "2026/12/15 10:20:30");
}

TEST(FaceListRules, PlateSearchKeepsPlatesContainingTheText) {
    const std::vector<std::string> plates = {
        "UID=1&Username=Bob&Plate=AB123&List=WHITE", "UID=2&Username=Eve&Plate=XY987&List=BLACK",
        "UID=3&Username=Gus&Plate=CAB55&List=VISITOR", "UID=4&Username=Ivy&plate=ab400&List=WHITE",
        "UID=5&Username=NoPlate&List=WHITE"};
    // The text may stand anywhere in the plate, so CAB55 matches "AB". The plate's letters are
    // case-sensitive but the field name is not: "ab" finds the entry written with a lower-case
    // key. An entry without a plate does not match, even with "Plate" in its user name.
    EXPECT_EQ(filterPlates(plates, "AB"), (std::vector<std::string>{plates[0], plates[2]}));
    EXPECT_EQ(filterPlates(plates, "ab"), (std::vector<std::string>{plates[3]}));
    EXPECT_TRUE(filterPlates(plates, "ZZ").empty());
}

TEST(FaceListRules, NameFilterAndDeleteQuestion) {
    // The longest accepted name has 21 characters.
    EXPECT_TRUE(logNameFits(std::string(21, 'a')));
    EXPECT_FALSE(logNameFits(std::string(22, 'a')));

    const auto p = deletePrompt("UID=12&Username=Ann Lee&List=WHITE");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->uid, "12");
    EXPECT_EQ(p->question, "Delete this item(Ann Lee)?");
    // The question needs both a non-empty UID to delete by and a user name to show; without either
    // there is no prompt at all.
    for (const char* bad : {"Username=Ann", "UID=&Username=Ann", "UID=3&List=WHITE", ""})
        EXPECT_FALSE(deletePrompt(bad)) << bad;
}

}  // namespace
