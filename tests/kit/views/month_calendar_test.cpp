// The month calendar: pages of a month with neighbouring days as placeholders, rings for the
// selected, today's and marked days (never on a placeholder), single and multiple selection by
// code (no animation) and by tap (a pop), paging by a swipe and by code with the page-changed
// callback, the "en_US" header, a calendar that follows a time-zone change, and the month wheel.
#include "kit/MonthCalendar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "BuildPaths.h"
#include "kit/Animation.h"
#include "kit/Render.h"
#include "kit/SyntheticTouches.h"
#include "kit/TestClock.h"
#include "kit/Window.h"
#include "tests/support/ReviewedPicture.h"

namespace {

using namespace std::chrono_literals;
using kit::CalendarDate;

// Checks the date arithmetic without any time zone. The weekday numbers count from Sunday as 0, so
// Saturday is 6.
TEST(GregorianCalendar, ArithmeticAndEnglishFormats) {
    EXPECT_EQ(kit::GregorianCalendar::weekday({2026, 12, 15}), 2);  // a Tuesday
    EXPECT_EQ(kit::GregorianCalendar::weekday({2000, 1, 1}), 6);
    EXPECT_EQ(kit::GregorianCalendar::weekday({2024, 2, 29}), 4);
    // Adding months always lands on the first of the month, so January 31 less one month needs no
    // rule for shorter months.
    EXPECT_EQ(kit::GregorianCalendar::addMonths({2026, 12, 15}, 1), (CalendarDate{2027, 1, 1}));
    EXPECT_EQ(kit::GregorianCalendar::addMonths({2026, 1, 31}, -1), (CalendarDate{2025, 12, 1}));
    // Steps back over more than two year ends: 27 months before March 2026 is two years and three
    // months, December 2023.
    EXPECT_EQ(kit::GregorianCalendar::addMonths({2026, 3, 1}, -27), (CalendarDate{2023, 12, 1}));
    EXPECT_EQ(kit::GregorianCalendar::addDays({2024, 2, 28}, 1), (CalendarDate{2024, 2, 29}));
    EXPECT_EQ(kit::GregorianCalendar::addDays({2026, 12, 1}, -2), (CalendarDate{2026, 11, 29}));
    // 37 whole years are 444 months, and January to December adds 11.
    EXPECT_EQ(kit::GregorianCalendar::monthsBetween({2000, 1, 1}, {2037, 12, 1}), 455);
    struct Case {
        CalendarDate d;
        // The number of repeated letters picks the form: MMMM is the full month name, MMM the
        // short one, MM two digits and M a number without padding.
        const char* format;
        const char* text;
    };
    const Case cases[] = {
        {{2026, 12, 5}, "MMMM yyyy", "December 2026"},
        {{2026, 12, 5}, "yyyy/MM/dd", "2026/12/05"},
        {{2026, 3, 5}, "EEE, MMM d, yy", "Thu, Mar 5, 26"},
        {{2026, 3, 5}, "M-d", "3-5"},
    };
    for (const Case& c : cases) EXPECT_EQ(kit::formatCalendarDate(c.d, c.format), c.text) << c.format;
}

// Reads one instant through two calendars made under different zones. The checks are EXPECT and
// not ASSERT, so a failure still reaches the lines that restore TZ for the tests that follow.
TEST(GregorianCalendar, ACalendarMadeAfterAZoneChangeFollowsIt) {
    const char* old = std::getenv("TZ");
    // Copied before the first setenv, which may invalidate the pointer from getenv. Afterwards old
    // is only tested for null.
    const std::string saved = old ? old : "";
    const std::time_t lateEvening = 1765839600;  // 2025-12-15 23:00 UTC
    setenv("TZ", "UTC", 1);
    const kit::GregorianCalendar utc;
    EXPECT_EQ(utc.dateOf(lateEvening), (CalendarDate{2025, 12, 15}));
    setenv("TZ", "Pacific/Auckland", 1);
    const kit::GregorianCalendar auckland;
    // Auckland is 13 hours ahead of UTC in December, so 23:00 on the 15th is noon on the 16th
    // there.
    EXPECT_EQ(auckland.dateOf(lateEvening), (CalendarDate{2025, 12, 16}));
    // Twelve hours before lateEvening, which is 11:00 UTC on the 15th.
    EXPECT_EQ(auckland.startOf({2025, 12, 16}), 1765796400);  // local midnight, NZDT
    // An unset TZ and an empty one mean different things to the C library, so a variable that was
    // absent is removed rather than set to an empty string.
    if (old) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    // Makes the C library take up the restored zone.
    tzset();
}

// Puts a calendar showing December 2026 in a window, with touches and animations driven by a test
// clock. The callbacks append to one list, so tests can check their order as well as their number.
struct CalendarFixture : ::testing::Test {
    kit::TestClock clock;
    std::shared_ptr<kit::Window> window = kit::make<kit::Window>(kit::Rect{0, 0, 320, 480});
    // Built from the window and the clock, so it must stay declared after both.
    kit::SyntheticTouches fingers{*window, &clock};
    std::shared_ptr<kit::MonthCalendarView> calendar = kit::make<kit::MonthCalendarView>(kit::Rect{0, 0, 320, 320});
    std::vector<std::string> calls;
    CalendarFixture() {
        window->addSubview(calendar);
        window->makeKeyAndVisible();
        // A fixed today keeps the results independent of the day the tests run.
        calendar->setToday(CalendarDate{2026, 12, 15});
        calendar->setCurrentPage({2026, 12, 1}, false);
        calendar->layoutIfNeeded();
        // The callbacks are attached after the first page is set, so the set-up leaves nothing in
        // calls.
        calendar->didSelect = [this](kit::MonthCalendarView&, const CalendarDate& d) { calls.push_back("select " + text(d)); };
        calendar->didDeselect = [this](kit::MonthCalendarView&, const CalendarDate& d) { calls.push_back("deselect " + text(d)); };
        calendar->currentPageDidChange = [this](kit::MonthCalendarView& c) { calls.push_back("page " + text(c.currentPage())); };
        calendar->willBeginDragging = [this](kit::MonthCalendarView&) { calls.push_back("drag"); };
    }
    static std::string text(const CalendarDate& d) { return kit::formatCalendarDate(d, "yyyy/MM/dd"); }
    // The middle of a day's cell in window coordinates.
    kit::Point at(const CalendarDate& d) {
        kit::DayCell* c = calendar->cellForDate(d);
        EXPECT_NE(c, nullptr) << text(d);
        // A null target means window coordinates, which is what the synthetic touches take. A
        // missing cell has already been reported as a failure, and the origin is returned so that
        // the null pointer is not used.
        return c ? c->convertPointTo({c->bounds().midX(), c->bounds().midY()}, nullptr) : kit::Point{};
    }
    // Collects the days whose ring is really visible. Placeholders go in as negative numbers, so a
    // ring on November 30 would show up as -30 and not pass for December 30.
    std::set<int> ringedDays() {
        std::set<int> days;
        for (kit::DayCell* c : calendar->visibleCells())
            if (c->ringShows() && !c->ring().isHidden()) days.insert(c->isPlaceholder() ? -c->date().day : c->date().day);
        return days;
    }
};

TEST_F(CalendarFixture, APageShowsItsMonthWithNeighbouringDaysAsPlaceholders) {
    EXPECT_EQ(calendar->header().text(), "December 2026");
    const auto cells = calendar->visibleCells();
    // Six weeks of seven days. Two days of November come first, then 31 of December, which leaves
    // nine of January.
    ASSERT_EQ(cells.size(), 42u);
    EXPECT_EQ(cells.front()->date(), (CalendarDate{2026, 11, 29}));  // December 1st is a Tuesday
    EXPECT_TRUE(cells.front()->isPlaceholder());
    EXPECT_EQ(cells[2]->date(), (CalendarDate{2026, 12, 1}));
    EXPECT_FALSE(cells[2]->isPlaceholder());
    EXPECT_EQ(cells.back()->date(), (CalendarDate{2027, 1, 9}));
    EXPECT_EQ(ringedDays(), (std::set<int>{15}));  // today only
    // Index 8 is the second cell of the second row. Its height shows that the six rows share what
    // is left of the 320 points after 64 are set aside.
    const kit::Rect f = cells[8]->frame();
    EXPECT_DOUBLE_EQ(f.width(), 320.0 / 7);
    EXPECT_DOUBLE_EQ(f.height(), (320.0 - 64) / 6);
}

TEST_F(CalendarFixture, MarkedDaysWearRingsButPlaceholdersNever) {
    // Answers by day number alone, so it also says yes for days of the neighbouring months. The
    // rings must leave those out by themselves.
    calendar->isMarkedDate = [](kit::MonthCalendarView&, const CalendarDate& d) {
        return d.day == 2 || d.day == 9 || d.day == 30 || d.day == 31;  // also Nov 30 and Jan 2, 9: placeholders
    };
    calendar->configureCell = [](kit::MonthCalendarView&, kit::DayCell& c) {
        if (c.isMarked()) c.ring().strokeColor = kit::Color::rgb255(131, 171, 214);
    };
    // The hooks were set after the page was laid out, so the cells have to be refreshed to take
    // them up.
    calendar->reloadData();
    // 15 is there because it is today, although the hook does not mark it.
    EXPECT_EQ(ringedDays(), (std::set<int>{2, 9, 15, 30, 31}));
    // A marked day counts as selected for its colours; the hook's colour wins.
    kit::DayCell* marked = calendar->cellForDate({2026, 12, 9});
    EXPECT_EQ(marked->ring().fillColor, calendar->appearance().selectionFillColor);
    EXPECT_EQ(marked->ring().strokeColor, kit::Color::rgb255(131, 171, 214));
}

TEST_F(CalendarFixture, SelectionByCodeIsQuietAndByTapPops) {
    // Twenty days marked by code: rings, no animation, no callback.
    calendar->allowsMultipleSelection = true;
    // The last two arguments are scroll and animate, both off here.
    for (int d = 1; d <= 20; ++d) calendar->selectDate({2026, 12, d}, false, false);
    EXPECT_EQ(calendar->selectedDates().size(), 20u);
    // Today, the 15th, is among the twenty selected days, so its ring does not make a
    // twenty-first.
    EXPECT_EQ(ringedDays().size(), 20u);
    EXPECT_EQ(kit::Animator::runningCount(), 0u);
    EXPECT_TRUE(calls.empty());
    // A tap on a selected day deselects it (multiple selection); on a free day selects it with a pop.
    fingers.tap(at({2026, 12, 3}));
    fingers.tap(at({2026, 12, 24}));
    EXPECT_GT(kit::Animator::runningCount(), 0u);
    // Lets the pop run to its end before the rings are checked again.
    clock.advance(1s);
    EXPECT_EQ(calls, (std::vector<std::string>{"deselect 2026/12/03", "select 2026/12/24"}));
    calendar->clearSelection();
    // Clearing removes the selection rings, while today keeps its own.
    EXPECT_EQ(ringedDays(), (std::set<int>{15}));

    // Single selection: a new day replaces the last; a tap on a placeholder or a refused day does nothing.
    calls.clear();
    calendar->allowsMultipleSelection = false;
    // Selected by code and then replaced by the tap on the 10th. The log below holds only the
    // select for the 10th, so the replaced day is not reported as deselected.
    calendar->selectDate({2026, 12, 4}, false, false);
    fingers.tap(at({2026, 12, 10}));
    clock.advance(1s);
    EXPECT_EQ(calendar->selectedDates(), (std::vector<CalendarDate>{{2026, 12, 10}}));
    const kit::DayCell* first = calendar->visibleCells().front();
    // The first cell is November 29, a placeholder. The point is given within that cell and
    // converted to the window.
    fingers.tap(first->convertPointTo({10, 10}, nullptr));
    // Refuses only the 11th, so the tap that follows must leave both the log and the selection as
    // they were.
    calendar->shouldSelect = [](kit::MonthCalendarView&, const CalendarDate& d) { return d.day != 11; };
    fingers.tap(at({2026, 12, 11}));
    clock.advance(1s);
    EXPECT_EQ(calls, (std::vector<std::string>{"select 2026/12/10"}));
    EXPECT_EQ(calendar->selectedDates(), (std::vector<CalendarDate>{{2026, 12, 10}}));
}

TEST_F(CalendarFixture, PagesTurnBySwipeAndByCode) {
    // A quick flick of 130 points in a tenth of a second, less than half of the calendar's
    // 320-point width, is enough to turn one page.
    fingers.drag({250, 200}, {120, 200}, 0.1, 5);
    clock.advance(1s);
    EXPECT_EQ(calendar->currentPage(), (CalendarDate{2027, 1, 1}));
    EXPECT_EQ(calendar->header().text(), "January 2027");
    // The drag is reported before the page change, and the page change only once.
    EXPECT_EQ(calls, (std::vector<std::string>{"drag", "page 2027/01/01"}));
    // Selecting a day with a scroll goes to its page; without an animation at once.
    calls.clear();
    calendar->selectDate({2026, 10, 3}, true, false);
    // No clock advance comes before this check, so an unanimated page change must be reported
    // before selectDate returns. The selection itself, made by code, adds nothing to the list.
    EXPECT_EQ(calls, (std::vector<std::string>{"page 2026/10/01"}));
    EXPECT_NE(calendar->cellForDate({2026, 10, 3}), nullptr);
    EXPECT_TRUE(calendar->cellForDate({2026, 10, 3})->isSelected());
    calls.clear();
    // With animation the callback has to wait: nothing is reported at once, and the page follows
    // when the clock has moved on.
    calendar->setCurrentPage({2026, 11, 1}, true);
    EXPECT_TRUE(calls.empty());
    clock.advance(1s);
    EXPECT_EQ(calls, (std::vector<std::string>{"page 2026/11/01"}));
    // Outside the range the page stops at its end.
    calendar->setCurrentPage({2050, 1, 1}, false);
    // December 2037 is the last page, and a later date is pulled back to it instead of being
    // ignored.
    EXPECT_EQ(calendar->currentPage(), (CalendarDate{2037, 12, 1}));
}

// Checks the styled month twice, first by which days have rings and then by comparing the drawn
// result with a stored picture.
TEST_F(CalendarFixture, RingsOfAMonthAsTheyLook) {
    // The record calendar's look: clear fill, blue rings on record days, pink on the chosen
    // record day, the chosen day's ring grey when it has no records.
    auto& a = calendar->appearance();
    // Clear fills leave just the ring strokes, so the title colours are set to black to stay
    // readable without a filled disc.
    a.selectionFillColor = a.todayFillColor = kit::Color::clear();
    a.titleSelectedColor = a.titleTodayColor = kit::Color::black();
    a.ringWidth = 1.6;
    const std::set<int> records{2, 5, 9, 12, 16, 23, 30};
    calendar->isMarkedDate = [&](kit::MonthCalendarView&, const CalendarDate& d) { return records.count(d.day) > 0; };
    calendar->configureCell = [&](kit::MonthCalendarView&, kit::DayCell& c) {
        const bool chosen = c.date() == CalendarDate{2026, 12, 16};
        // Sets a stroke on every cell, with or without a ring. Whether a ring shows is decided
        // elsewhere, so this cannot add one.
        c.ring().strokeColor = chosen ? kit::Color::rgb255(241, 89, 121) : kit::Color::rgb255(131, 171, 214);
    };
    calendar->reloadData();
    // The seven record days and today. Record numbers that also occur among the placeholders, such
    // as January 2, 5 and 9, must not appear as negative entries.
    EXPECT_EQ(ringedDays(), (std::set<int>{2, 5, 9, 12, 15, 16, 23, 30}));
    // Scale 2 draws the 320-point view at 640 x 640 pixels, and the stored picture has to match
    // that.
    const kit::Image drawn = kit::renderToImage(*calendar, 2);
    const auto check = testsupport::checkReviewedPicture(
        drawn, std::filesystem::path(VM_SOURCE_DIR "/tests/kit/views/fixtures") / "month_calendar_rings.png");
    // An empty mismatch text means the pictures agree. Otherwise the text explains the failure.
    EXPECT_TRUE(check.mismatch.empty()) << check.mismatch;
}

TEST(MonthYearPicker, WheelsPickAMonthAndClampTheYear) {
    auto picker = kit::make<kit::MonthYearPicker>(kit::Rect{0, 0, 320, 216});
    EXPECT_EQ(picker->numberOfComponents(), 2);
    EXPECT_EQ(picker->numberOfRows(0), 12);
    EXPECT_EQ(picker->numberOfRows(1), kit::MonthYearPicker::kLastYear - kit::MonthYearPicker::kFirstYear + 1);
    struct Case {
        // Each case pairs a date set with the date expected back. The day always becomes 1, month
        // 0 rises to 1 and month 13 falls to 12, and years are held between 2000 and 2037.
        CalendarDate in, shown;
    } cases[] = {{{2026, 12, 15}, {2026, 12, 1}}, {{1990, 0, 3}, {2000, 1, 1}}, {{2100, 13, 1}, {2037, 12, 1}}};
    for (const Case& c : cases) {
        picker->setDate(c.in);
        EXPECT_EQ(picker->date(), c.shown);
        // Rows count from 0, so December is row 11 and the first year is row 0.
        EXPECT_EQ(picker->selectedRow(0), c.shown.month - 1);
        EXPECT_EQ(picker->selectedRow(1), c.shown.year - kit::MonthYearPicker::kFirstYear);
    }
    picker->setDate({2026, 3, 1});
    // The arguments are row, then component, so this is the third row of the month wheel. The cast
    // gives null if the row's view is not a label, which the next check catches.
    auto* march = dynamic_cast<kit::Label*>(picker->viewForRow(2, 0));
    ASSERT_NE(march, nullptr);
    EXPECT_EQ(march->text(), "March");
    EXPECT_TRUE(march->adjustsFontSizeToFitWidth());
    // Without selected-row colouring every row takes the font colour.
    picker->setFontColor(kit::Color::rgb255(14, 69, 221));
    // March is the selected row at this point, so the check below would fail if the selected row
    // still had its own colour.
    picker->setColorsSelectedRow(false);
    EXPECT_EQ(dynamic_cast<kit::Label*>(picker->viewForRow(2, 0))->textColor(), kit::Color::rgb255(14, 69, 221));
    picker->setComponentWidths(76, 90);
    // The new widths are read from the wheel frames, which are settled by layout.
    picker->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(picker->wheel(0)->frame().width(), 76);
    EXPECT_DOUBLE_EQ(picker->wheel(1)->frame().width(), 90);
}

// Turns the month wheel with a finger and checks the date that is reported once it has come to
// rest.
TEST(MonthYearPicker, ADragReportsTheNewMonth) {
    kit::TestClock clock;
    auto window = kit::make<kit::Window>(kit::Rect{0, 0, 320, 480});
    kit::SyntheticTouches fingers{*window, &clock};
    auto picker = kit::make<kit::MonthYearPicker>(kit::Rect{0, 0, 320, 216});
    window->addSubview(picker);
    window->makeKeyAndVisible();
    picker->setDate({2026, 6, 1});
    // The wheel's frame and row height are read below to aim the drag, so layout has to come
    // first.
    picker->layoutIfNeeded();
    std::vector<CalendarDate> changes;
    picker->valueChanged = [&](kit::MonthYearPicker& p) { changes.push_back(p.date()); };
    // Two rows up on the month wheel.
    const kit::Rect w = picker->wheel(0)->frame();
    const double row = picker->rowHeight(0);
    // 108 is the middle of the 216-point picker. Moving up by two row heights brings the second
    // row below into the middle, from June to August. Spreading the drag over a full second keeps
    // it slow.
    fingers.drag({w.midX(), 108}, {w.midX(), 108 - 2 * row}, 1.0, 20);
    // Gives the wheel time to settle on a row before the reports are read.
    clock.advance(2s);
    // Must be an ASSERT, since calling back() on an empty vector is undefined.
    ASSERT_FALSE(changes.empty());
    // Only the last report is compared, so reports for months passed on the way are allowed.
    EXPECT_EQ(changes.back(), (CalendarDate{2026, 8, 1}));
}

}  // namespace
