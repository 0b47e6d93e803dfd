/*
 * Sets a time picker by code and by a finger on its minute wheel, and checks the time shown, the
 * rows selected and what gets reported. The picker has two wheels, hours as 0 and minutes as 1,
 * and the minute interval decides how many rows the second one has. Changes by code must stay
 * silent, while a drag must report the time it settles on.
 */
#include "kit/TimePicker.h"

#include <gtest/gtest.h>

#include "kit/Label.h"
#include "kit/SyntheticTouches.h"
#include "kit/TestClock.h"
#include "kit/Window.h"

namespace {

using namespace std::chrono_literals;

// Times by code land on the minute interval's rows, cut down and clamped; none is reported.
TEST(TimePicker, TimesByCodeAreCutToTheIntervalAndClamped) {
    auto picker = kit::make<kit::TimePicker>(kit::Rect{0, 0, 320, 216});
    int reported = 0;
    picker->valueChanged = [&](kit::TimePicker&) { ++reported; };
    picker->setMinuteInterval(10);
    ASSERT_EQ(picker->numberOfRows(0), 24);
    ASSERT_EQ(picker->numberOfRows(1), 6);
    // 8:59 is cut down to 8:50, not rounded up to 9:00. 24:70 does not roll over into the next day
    // but is clamped to the last row of both wheels, 23:50.
    struct Case {
        kit::TimeOfDay in, shown;
    } cases[] = {
        {{8, 0}, {8, 0}}, {{8, 59}, {8, 50}}, {{23, 5}, {23, 0}}, {{24, 70}, {23, 50}}, {{-1, -5}, {0, 0}},
    };
    for (const auto& c : cases) {
        picker->setTime(c.in);
        EXPECT_EQ(picker->time(), c.shown) << c.in.hour << ":" << c.in.minute;
        EXPECT_EQ(picker->selectedRow(0), c.shown.hour);
        EXPECT_EQ(picker->selectedRow(1), c.shown.minute / 10);
    }
    EXPECT_EQ(reported, 0);
    // Row comes first, then wheel: minute row 5 stands for 5 * 10.
    auto* label = dynamic_cast<kit::Label*>(picker->viewForRow(5, 1));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "50");
    // An interval that does not divide the hour counts as one minute.
    picker->setMinuteInterval(7);
    EXPECT_EQ(picker->numberOfRows(1), 60);
}

// A drag on the minute wheel moves the time by whole intervals and says so.
TEST(TimePicker, ADragPicksAMinuteRowAndReportsIt) {
    kit::TestClock clock;
    auto window = kit::make<kit::Window>(kit::Rect{0, 0, 390, 844});
    window->makeKeyAndVisible();
    kit::SyntheticTouches fingers{*window, &clock};
    auto picker = kit::make<kit::TimePicker>(kit::Rect{0, 400, 390, 216});
    picker->setMinuteInterval(10);
    window->addSubview(picker);
    // The wheels need their frames before the middle of one can be converted to window
    // coordinates.
    picker->layoutIfNeeded();
    picker->setTime({9, 10});
    std::vector<kit::TimeOfDay> reported;
    picker->valueChanged = [&](kit::TimePicker& p) { reported.push_back(p.time()); };
    const kit::Rect wheel = picker->wheel(1)->convertRectTo(picker->wheel(1)->bounds(), nullptr);
    const kit::Point from{wheel.midX(), wheel.midY()};
    const double row = picker->rowHeight(1);
    // From row 1 (10 minutes), 2.4 rows upward lead to 3.4, and the wheel settles on row 3, which
    // is 30. Holding still before lifting keeps a fling from carrying it further.
    fingers.drag(from, {from.x, from.y - 2.4 * row}, 1.0, 20, false);
    fingers.wait(0.3);
    fingers.up(0);
    clock.advance(2s);
    // back() needs at least one report. Only the last one is compared, so reports on the way there
    // are allowed.
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back(), (kit::TimeOfDay{9, 30}));
    EXPECT_EQ(picker->time(), (kit::TimeOfDay{9, 30}));
}

}  // namespace
