// A month calendar: a header with the month, a row of weekday names and pages of day cells, one
// page per month, scrolled page by page. Each day cell has a ring behind its number that shows
// for the selected days, today and marked days; what the ring looks like comes from the
// appearance and, after that, from the owner's cell-configure callback. A month-and-year wheel
// picker goes with it.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/DatePicker.h"
#include "kit/Label.h"
#include "kit/ScrollView.h"
#include "kit/Shapes.h"

namespace kit {

// Gregorian dates in the time zone the system had when the calendar was made: a calendar made
// after the zone changed follows the new zone. Date arithmetic needs no zone and is static.
class GregorianCalendar {
public:
    GregorianCalendar();
    CalendarDate dateOf(std::time_t t) const;
    // Local midnight of the day.
    std::time_t startOf(const CalendarDate& d) const;
    static int weekday(const CalendarDate& d);  // 0 Sunday .. 6 Saturday
    // The first day of the month `months` after d's month.
    static CalendarDate addMonths(const CalendarDate& d, int months);
    static int monthsBetween(const CalendarDate& from, const CalendarDate& to);
    static CalendarDate addDays(const CalendarDate& d, int days);
    static long daysSinceEpoch(const CalendarDate& d);
    // Days from 1970-01-01 to a proleptic Gregorian date (month 1..12), and back.
    static int64_t daysFromCivil(int64_t y, int64_t m, int64_t d);
    static void civilFromDays(int64_t days, int64_t& y, int& m, int& d);
};

// A date in an "en_US" format: yyyy, MMMM (January), MMM (Jan), MM, M, dd, d, EEE (Sun); other
// letters and text stand as they are.
std::string formatCalendarDate(const CalendarDate& d, std::string_view format);

struct CalendarAppearance {
    std::string headerDateFormat = "MMMM yyyy";
    Color headerTitleColor = Color::rgb255(14, 69, 221);
    Color weekdayTextColor = Color::rgb255(14, 69, 221);
    Font headerFont = Font::system(17), weekdayFont = Font::system(13), titleFont = Font::system(15);
    Color titleDefaultColor = Color::black();
    Color titleSelectedColor = Color::white();
    Color titleTodayColor = Color::white();
    Color titlePlaceholderColor = Color::lightGray();
    // The ring's fill and stroke by state; a marked day counts as selected.
    Color selectionFillColor = Color::rgb255(255, 51, 85);
    Color todayFillColor = Color::rgb255(198, 51, 42);
    Color selectionBorderColor = Color::clear();
    Color todayBorderColor = Color::clear();
    double ringWidth = 1;
};

class DayCell : public View {
public:
    explicit DayCell(const Rect& frame = {});
    const CalendarDate& date() const { return date_; }
    // A day of the neighbouring month shown to fill the page.
    bool isPlaceholder() const { return placeholder_; }
    bool isToday() const { return today_; }
    bool isSelected() const { return selected_; }
    bool isMarked() const { return marked_; }
    // Whether the ring shows: never on a placeholder; on a selected, marked or today cell.
    bool ringShows() const { return !placeholder_ && (selected_ || marked_ || today_); }
    ShapeView& ring() { return *ring_; }
    Label& title() { return *title_; }
    void layoutSubviews() override;

private:
    friend class MonthCalendarView;
    void configure(const CalendarAppearance& a);
    CalendarDate date_;
    bool placeholder_ = false, today_ = false, selected_ = false, marked_ = false;
    std::shared_ptr<ShapeView> ring_;
    std::shared_ptr<Label> title_;
};

class MonthCalendarView : public View {
public:
    static constexpr double kHeaderHeight = 40, kWeekdayHeight = 24;
    static constexpr int kRows = 6, kColumns = 7;

    explicit MonthCalendarView(const Rect& frame = {});
    ~MonthCalendarView() override;

    // The calendar of today and of the wall clock's days; one made with the view by default.
    void setCalendar(std::shared_ptr<const GregorianCalendar> calendar);
    const GregorianCalendar& calendar() const { return *calendar_; }
    // Today from the calendar and the wall clock unless set.
    void setToday(std::optional<CalendarDate> today);
    CalendarDate today() const;

    // The months the pages cover (first days); the current page is kept inside.
    void setMonthRange(const CalendarDate& first, const CalendarDate& last);
    // The first day of the month shown.
    CalendarDate currentPage() const;
    void setCurrentPage(const CalendarDate& month, bool animated);

    CalendarAppearance& appearance() { return appearance_; }
    // Re-applies the appearance and configures every built cell again.
    void reloadData();

    bool allowsMultipleSelection = false;
    // Whether today's cell is marked as today (its ring and colours).
    bool marksToday = true;
    // Selects the day (a single selection replaces the last), scrolls to its page when asked;
    // animated, the ring pops. By code: no delegate callback.
    void selectDate(const CalendarDate& d, bool scrollToDate = true, bool animated = false);
    void deselectDate(const CalendarDate& d);
    const std::vector<CalendarDate>& selectedDates() const { return selected_; }
    void clearSelection();

    // The cell of a day on a built page (not a placeholder), or null.
    DayCell* cellForDate(const CalendarDate& d) const;
    // The cells of the current page, placeholders included, in grid order.
    std::vector<DayCell*> visibleCells() const;
    bool isScrolling() const;

    Label& header() { return *header_; }
    View& weekdayView() { return *weekdays_; }
    ScrollView& pagesView() { return *pages_; }

    // Days that wear a ring like a selected day without being selected (record days); asked
    // whenever a cell is configured.
    std::function<bool(MonthCalendarView&, const CalendarDate&)> isMarkedDate;
    // After the component's own configuration of a cell (new page, selection, reload).
    std::function<void(MonthCalendarView&, DayCell&)> configureCell;
    // A tap on a day: asked first, then told.
    std::function<bool(MonthCalendarView&, const CalendarDate&)> shouldSelect;
    std::function<void(MonthCalendarView&, const CalendarDate&)> didSelect, didDeselect;
    std::function<void(MonthCalendarView&)> currentPageDidChange;
    std::function<void(MonthCalendarView&)> willBeginDragging, didEndDecelerating, didEndScrollingAnimation;
    std::function<void(MonthCalendarView&, bool willDecelerate)> didEndDragging;

    void layoutSubviews() override;

private:
    class Scrolling;
    struct Page;
    int pageCount() const;
    int pageIndexOf(const CalendarDate& month) const;
    void buildPagesAround(int index);
    void fillPage(Page& page);
    void configure(DayCell& cell);
    void pageSettled();
    void tapped(Point inPages);
    void updateHeader();

    std::shared_ptr<const GregorianCalendar> calendar_;
    std::optional<CalendarDate> today_;
    CalendarDate firstMonth_{2000, 1, 1}, lastMonth_{2037, 12, 1};
    int current_ = 0;
    CalendarAppearance appearance_;
    std::vector<CalendarDate> selected_;
    std::shared_ptr<Label> header_;
    std::shared_ptr<View> weekdays_;
    std::shared_ptr<ScrollView> pages_;
    std::shared_ptr<Scrolling> scrolling_;
    std::vector<std::unique_ptr<Page>> built_;
};

// A wheel of months (en_US names) and one of years. Changes by a drag reach `valueChanged`;
// setDate() by code does not.
class MonthYearPicker : public PickerView {
public:
    static constexpr int kFirstYear = DatePicker::kFirstYear, kLastYear = DatePicker::kLastYear;

    explicit MonthYearPicker(const Rect& frame = {});
    // The first day of the month picked; out-of-range years are clamped.
    void setDate(const CalendarDate& d, bool animated = false);
    CalendarDate date() const { return date_; }
    std::function<void(MonthYearPicker&)> valueChanged;

    void setFontColor(Color c);
    Color fontColor() const { return fontColor_; }
    // The band behind the picked rows.
    bool showsSelectionIndicator = true;
    // The picked rows in the tint colour.
    void setColorsSelectedRow(bool on);
    // Widths of the month and year wheels; negative shares the width.
    void setComponentWidths(double month, double year);

    void draw(Canvas& canvas, const Rect& rect) override;

private:
    class Wheels;
    void picked(int row, int component);
    std::shared_ptr<Wheels> wheels_;
    CalendarDate date_{2000, 1, 1};
    Color fontColor_ = Color::black();
    bool colorsSelectedRow_ = true;
    double widths_[2] = {-1, -1};
};

}  // namespace kit
