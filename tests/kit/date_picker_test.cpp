/*
 * Sets dates on a picker with year, month and day wheels and checks the date shown, the length of
 * the day wheel and the selected rows.
 */
#include "kit/DatePicker.h"

#include <gtest/gtest.h>

namespace {

// The day wheel follows the month; dates out of the wheels' range are clamped.
TEST(DatePicker, DayWheelFollowsTheMonthAndDatesAreClamped) {
    auto picker = kit::make<kit::DatePicker>(kit::Rect{0, 0, 320, 216});
    // For example {1999, 13, 0} has each part clamped by itself and shows {2000, 12, 1} with 31
    // day rows, while 29 February 2023 falls back to the 28th.
    struct Case {
        kit::CalendarDate in, shown;
        int days;
    } cases[] = {
        {{2024, 2, 29}, {2024, 2, 29}, 29}, {{2023, 2, 29}, {2023, 2, 28}, 28}, {{2100, 2, 1}, {2037, 2, 1}, 28},
        {{2024, 4, 31}, {2024, 4, 30}, 30}, {{1999, 13, 0}, {2000, 12, 1}, 31}, {{2000, 2, 10}, {2000, 2, 10}, 29},
    };
    for (const auto& c : cases) {
        picker->setDate(c.in);
        EXPECT_EQ(picker->date(), c.shown) << c.in.year << "-" << c.in.month << "-" << c.in.day;
        EXPECT_EQ(picker->numberOfRows(2), c.days);
        EXPECT_EQ(picker->selectedRow(0), c.shown.year - kit::DatePicker::kFirstYear);
        EXPECT_EQ(picker->selectedRow(1), c.shown.month - 1);
        EXPECT_EQ(picker->selectedRow(2), c.shown.day - 1);
    }
}

}  // namespace
