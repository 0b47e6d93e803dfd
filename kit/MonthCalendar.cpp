/*
 * Draws months as 6 by 7 grids on a horizontally paged scroll view, and offers a two-wheel month
 * and year picker beside it. A page is numbered by its distance in months from `firstMonth_`, and
 * `current_` holds the number of the settled page. Pages exist only around the page in view:
 * scrolling builds and drops them, and once movement ends `pageSettled()` updates `current_`, the
 * header and the owner. Cells keep no selection of their own; `configure()` derives their state
 * from `selected_`, today and the owner's callbacks, so a change to those must be followed by
 * configuring the cells it touches. The date arithmetic underneath works on plain day numbers,
 * free of time zones.
 */
#include "kit/MonthCalendar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "compat/Clock.h"
#include "kit/Animation.h"
#include "kit/Gesture.h"

namespace kit {

namespace {

constexpr const char* kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};
// Indexed by `weekday()`, and also the order of the column titles, so it has to agree with
// `fillPage()`, which starts each row on Sunday.
constexpr const char* kWeekdayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

CalendarDate firstOfMonth(const CalendarDate& d) { return {d.year, d.month, 1}; }

}  // namespace

// ---- GregorianCalendar ----

GregorianCalendar::GregorianCalendar() { tzset(); }

// localtime_r need not read the zone settings itself, which is why the constructor calls tzset.
// The tm fields count years from 1900 and months from 0, hence the offsets.
CalendarDate GregorianCalendar::dateOf(std::time_t t) const {
    std::tm local{};
    localtime_r(&t, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::time_t GregorianCalendar::startOf(const CalendarDate& d) const {
    std::tm local{};
    local.tm_year = d.year - 1900;
    local.tm_mon = d.month - 1;
    local.tm_mday = d.day;
    // A negative value lets mktime work out whether daylight saving applies on that day; a fixed 0
    // would shift the result by an hour in summer.
    local.tm_isdst = -1;
    return mktime(&local);
}

// Counts years from March, so the leap day falls at the end of a year and the month lengths follow
// one formula. For 2000-03-01: era 5, yoe 0, doy 0, doe 0, giving 5 * 146097 - 719468 = 11017.
int64_t GregorianCalendar::daysFromCivil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2;
    // Rounds down for negative years too, which plain division would not: year -1 gives era -1 and
    // leaves yoe at 399, within 0..399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The inverse of `daysFromCivil()`, with the same March-based year and 400-year eras of 146,097
// days.
void GregorianCalendar::civilFromDays(int64_t z, int64_t& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // Takes out the leap days passed so far before dividing by 365. The last term matters on the
    // final day of an era: doe 146096 becomes 146096 - 100 + 4 - 1 = 145999, so yoe is 399 and not
    // 400.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    // `mp` counts from March, so January and February (10 and 11) belong to the next calendar
    // year.
    y = yoe + era * 400 + (m <= 2);
}

long GregorianCalendar::daysSinceEpoch(const CalendarDate& d) { return long(daysFromCivil(d.year, d.month, d.day)); }

int GregorianCalendar::weekday(const CalendarDate& d) {
    const long days = daysSinceEpoch(d);  // 1970-01-01 was a Thursday
    // Day 0 is a Thursday, hence the 4. The second modulo keeps dates before 1970 in range: day -5
    // gives -1, then 6, a Saturday.
    return int(((days + 4) % 7 + 7) % 7);
}

// Works on a running month count from year 0 and drops the day, so no month length can overflow.
// November 2024 plus 3 is 24301, which is year 2025 with remainder 1, February. Negative counts
// round down so the month stays in 1..12.
CalendarDate GregorianCalendar::addMonths(const CalendarDate& d, int months) {
    const long index = long(d.year) * 12 + (d.month - 1) + months;
    const long year = index >= 0 ? index / 12 : (index - 11) / 12;
    return {int(year), int(index - year * 12) + 1, 1};
}

// Ignores the days: January 31 to February 1 counts as one month. Negative when `to` is in an
// earlier month.
int GregorianCalendar::monthsBetween(const CalendarDate& from, const CalendarDate& to) {
    return (to.year - from.year) * 12 + (to.month - from.month);
}

// Goes through the day number, so month ends, leap days and negative `days` need no cases of their
// own.
CalendarDate GregorianCalendar::addDays(const CalendarDate& d, int days) {
    int64_t y = 0;
    CalendarDate out;
    civilFromDays(daysSinceEpoch(d) + days, y, out.month, out.day);
    out.year = int(y);
    return out;
}

// Reads the format as runs of one repeated character, the run's length choosing the form: "MMM d"
// is a run of three, a space and a run of one. There is no quoting, so y, M, d and E are taken as
// fields wherever they stand.
std::string formatCalendarDate(const CalendarDate& d, std::string_view format) {
    std::string out;
    char number[24];
    for (size_t i = 0; i < format.size();) {
        const char c = format[i];
        size_t run = 1;
        while (i + run < format.size() && format[i + run] == c) ++run;
        i += run;
        const bool field = c == 'y' || c == 'M' || c == 'd' || c == 'E';
        if (!field) {
            out.append(run, c);
            continue;
        }
        if (c == 'y') {
            std::snprintf(number, sizeof number, run == 2 ? "%02d" : "%04d", run == 2 ? d.year % 100 : d.year);
        } else if (c == 'M' && run >= 3) {
            // A month outside 1..12 yields an empty name instead of reading past the table.
            const std::string name = d.month >= 1 && d.month <= 12 ? kMonthNames[d.month - 1] : "";
            out += run == 3 ? name.substr(0, 3) : name;
            continue;
        } else if (c == 'E') {
            out += kWeekdayNames[GregorianCalendar::weekday(d)];
            continue;
        } else {
            std::snprintf(number, sizeof number, run >= 2 ? "%02d" : "%d", c == 'M' ? d.month : d.day);
        }
        out += number;
    }
    return out;
}

// ---- DayCell ----

DayCell::DayCell(const Rect& frame) : View(frame) {
    ring_ = make<ShapeView>();
    ring_->fillColor = Color::clear();
    title_ = make<Label>();
    title_->setTextAlignment(TextAlignment::Center);
    title_->setUserInteractionEnabled(false);
    // The ring goes in first so that the number is drawn over it.
    addSubview(ring_);
    addSubview(title_);
}

void DayCell::layoutSubviews() {
    const Rect b = bounds();
    title_->setFrame(b);
    ring_->setFrame(b);
    // The circle fits the shorter side, less a margin and the stroke width, since a stroke lies
    // half outside its path. A 50 by 40 cell with a ring of 1 gets a side of 35 at (7.5, 2.5).
    // Tiny cells stop at 0.
    const double side = std::max(0.0, std::min(b.width(), b.height()) - 4 - ring_->lineWidth);
    Path oval;
    oval.addEllipse({(b.width() - side) / 2, (b.height() - side) / 2, side, side});
    ring_->setPath(std::move(oval));
}

// Sets every visual property afresh, so nothing from an earlier state remains. For the text,
// placeholder wins over selected or marked, and those win over today; a selected today therefore
// looks selected.
void DayCell::configure(const CalendarAppearance& a) {
    char text[8];
    std::snprintf(text, sizeof text, "%d", date_.day);
    title_->setText(text);
    title_->setFont(a.titleFont);
    const bool asSelected = selected_ || marked_;
    title_->setTextColor(placeholder_ ? a.titlePlaceholderColor
                         : asSelected ? a.titleSelectedColor
                         : today_     ? a.titleTodayColor
                                      : a.titleDefaultColor);
    ring_->fillColor = asSelected ? a.selectionFillColor : today_ ? a.todayFillColor : Color::clear();
    ring_->strokeColor = asSelected ? a.selectionBorderColor : today_ ? a.todayBorderColor : Color::clear();
    ring_->lineWidth = a.ringWidth;
    ring_->setHidden(!ringShows());
    // The circle's size depends on the line width set above, so the path has to be made again.
    setNeedsLayout();
}

// ---- MonthCalendarView ----

struct MonthCalendarView::Page {
    // Months from `firstMonth_`; it also gives the page's x position as index times width. It
    // loses its meaning when the range's first month changes.
    int index = 0;
    CalendarDate month;
    std::shared_ptr<View> view;
    std::vector<std::shared_ptr<DayCell>> cells;
};

// Passes scroll events to the calendar. It holds a plain reference to its owner, so it must be
// detached before the owner is gone.
class MonthCalendarView::Scrolling final : public ScrollViewDelegate {
public:
    explicit Scrolling(MonthCalendarView& owner) : owner_(owner) {}
    void scrollViewDidScroll(ScrollView& s) override {
        const double w = s.bounds().width();
        // Builds the neighbours while the content is still moving, so the next page is there
        // before it slides in. `current_` is left alone until the movement ends.
        if (w > 0) owner_.buildPagesAround(int(std::lround(s.contentOffset().x / w)));
    }
    void scrollViewWillBeginDragging(ScrollView&) override {
        if (owner_.willBeginDragging) owner_.willBeginDragging(owner_);
    }
    void scrollViewDidEndDragging(ScrollView&, bool decelerate) override {
        // When the pages go on decelerating, settling waits for the end of that. In each of these
        // handlers settling comes before the owner's callback, which then sees the new
        // `currentPage()`.
        if (!decelerate) owner_.pageSettled();
        if (owner_.didEndDragging) owner_.didEndDragging(owner_, decelerate);
    }
    void scrollViewDidEndDecelerating(ScrollView&) override {
        owner_.pageSettled();
        if (owner_.didEndDecelerating) owner_.didEndDecelerating(owner_);
    }
    void scrollViewDidEndScrollingAnimation(ScrollView&) override {
        owner_.pageSettled();
        if (owner_.didEndScrollingAnimation) owner_.didEndScrollingAnimation(owner_);
    }

private:
    MonthCalendarView& owner_;
};

MonthCalendarView::MonthCalendarView(const Rect& frame) : View(frame) {
    calendar_ = std::make_shared<GregorianCalendar>();
    setBackgroundColor(Color::white());
    setClipsToBounds(true);
    header_ = make<Label>();
    header_->setTextAlignment(TextAlignment::Center);
    weekdays_ = make<View>();
    for (const char* name : kWeekdayNames) {
        auto l = make<Label>(Rect{}, name);
        l->setTextAlignment(TextAlignment::Center);
        weekdays_->addSubview(l);
    }
    pages_ = make<ScrollView>();
    pages_->pagingEnabled = true;
    pages_->showsHorizontalScrollIndicator = pages_->showsVerticalScrollIndicator = false;
    scrolling_ = std::make_shared<Scrolling>(*this);
    pages_->setDelegate(scrolling_);
    pages_->addGestureRecognizer(make<TapGestureRecognizer>([this](GestureRecognizer& g) {
        // The location is taken in the scroll view's own coordinates, from which `tapped()` works
        // out the page.
        if (g.state() == GestureRecognizer::State::Ended) tapped(g.location(pages_.get()));
    }));
    addSubview(header_);
    addSubview(weekdays_);
    addSubview(pages_);
    current_ = std::clamp(pageIndexOf(today()), 0, pageCount() - 1);
    // No pages are built yet, so this sets up only the header and the weekday titles; layout makes
    // the first pages.
    reloadData();
}

// The scroll view is shared and could outlive this view, while the delegate refers back to it.
MonthCalendarView::~MonthCalendarView() { pages_->setDelegate({}); }

// Null keeps the present calendar but still reloads, which picks up a changed day.
void MonthCalendarView::setCalendar(std::shared_ptr<const GregorianCalendar> calendar) {
    if (calendar) calendar_ = std::move(calendar);
    reloadData();
}

void MonthCalendarView::setToday(std::optional<CalendarDate> today) {
    today_ = today;
    reloadData();
}

CalendarDate MonthCalendarView::today() const {
    if (today_) return *today_;
    return calendar_->dateOf(std::chrono::system_clock::to_time_t(compat::clock().wallNow()));
}

// Page numbers are relative to the first month, so the shown month is saved as a date before the
// range changes. With May 2020 shown, moving the start from January 2000 to January 2010 turns
// page 244 into page 124. `currentPageDidChange` is not called from here, even if the month had to
// be clamped.
void MonthCalendarView::setMonthRange(const CalendarDate& first, const CalendarDate& last) {
    const CalendarDate keep = currentPage();
    firstMonth_ = firstOfMonth(first);
    // A last month before the first leaves a range of one month, so there is always at least one
    // page.
    lastMonth_ = GregorianCalendar::monthsBetween(firstMonth_, last) < 0 ? firstMonth_ : firstOfMonth(last);
    built_.clear();
    // Walks a copy, because removing a view changes the list being walked.
    for (auto& v : std::vector<std::shared_ptr<View>>(pages_->subviews())) v->removeFromSuperview();
    current_ = std::clamp(pageIndexOf(keep), 0, pageCount() - 1);
    setNeedsLayout();
    reloadData();
}

int MonthCalendarView::pageCount() const { return GregorianCalendar::monthsBetween(firstMonth_, lastMonth_) + 1; }

// Can be negative or past the last page for a month out of range; callers clamp it.
int MonthCalendarView::pageIndexOf(const CalendarDate& month) const {
    return GregorianCalendar::monthsBetween(firstMonth_, month);
}

CalendarDate MonthCalendarView::currentPage() const { return GregorianCalendar::addMonths(firstMonth_, current_); }

void MonthCalendarView::setCurrentPage(const CalendarDate& month, bool animated) {
    const int index = std::clamp(pageIndexOf(month), 0, pageCount() - 1);
    const double w = bounds().width();
    // The animated path leaves `current_` as it is: the target page is built ahead, and
    // `pageSettled()` takes over the new number when the animation ends.
    if (animated && w > 0 && index != current_) {
        buildPagesAround(index);
        pages_->setContentOffset({index * w, 0}, true);
        return;
    }
    pages_->setContentOffset({index * std::max(w, 0.0), 0});
    // Without a width an offset cannot tell pages apart, so the number is stored directly and
    // `layoutSubviews()` later turns it into an offset.
    if (w <= 0) current_ = index;
    pageSettled();
}

bool MonthCalendarView::isScrolling() const { return pages_->isDragging() || pages_->isDecelerating(); }

void MonthCalendarView::layoutSubviews() {
    const Rect b = bounds();
    header_->setFrame({0, 0, b.width(), kHeaderHeight});
    weekdays_->setFrame({0, kHeaderHeight, b.width(), kWeekdayHeight});
    const double cw = b.width() / kColumns;
    for (size_t i = 0; i < weekdays_->subviews().size(); ++i)
        weekdays_->subviews()[i]->setFrame({double(i) * cw, 0, cw, kWeekdayHeight});
    const double top = kHeaderHeight + kWeekdayHeight, ph = std::max(0.0, b.height() - top);
    pages_->setFrame({0, top, b.width(), ph});
    pages_->setContentSize({b.width() * pageCount(), ph});
    // The offset is derived from the page number again, so a change of width keeps the same month:
    // page 3 moves from 960 to 1200 when the width goes from 320 to 400.
    pages_->setContentOffset({current_ * b.width(), 0});
    for (auto& page : built_) {
        page->view->setFrame({page->index * b.width(), 0, b.width(), ph});
        for (int k = 0; k < kRows * kColumns; ++k)
            page->cells[size_t(k)]->setFrame({(k % kColumns) * cw, (k / kColumns) * (ph / kRows), cw, ph / kRows});
    }
    buildPagesAround(current_);
}

// Keeps at most three pages, the given one and its neighbours inside the range. Pages already
// built stay with their cells; dropped ones are rebuilt from `selected_` and the callbacks when
// needed again.
void MonthCalendarView::buildPagesAround(int index) {
    const int lo = std::max(0, index - 1), hi = std::min(pageCount() - 1, index + 1);
    std::erase_if(built_, [&](const std::unique_ptr<Page>& p) {
        if (p->index >= lo && p->index <= hi) return false;
        // The scroll view holds the page's view as well, so erasing the record alone would leave
        // it on screen.
        p->view->removeFromSuperview();
        return true;
    });
    const double w = bounds().width(), ph = pages_->bounds().height(), cw = w / kColumns;
    for (int i = lo; i <= hi; ++i) {
        if (std::any_of(built_.begin(), built_.end(), [&](const auto& p) { return p->index == i; })) continue;
        auto page = std::make_unique<Page>();
        page->index = i;
        page->month = GregorianCalendar::addMonths(firstMonth_, i);
        page->view = make<View>(Rect{i * w, 0, w, ph});
        for (int k = 0; k < kRows * kColumns; ++k) {
            auto cell = make<DayCell>(Rect{(k % kColumns) * cw, (k / kColumns) * (ph / kRows), cw, ph / kRows});
            page->view->addSubview(cell);
            page->cells.push_back(std::move(cell));
        }
        // Runs before the page joins `built_`, so a `configureCell` callback made from here cannot
        // find these cells through `cellForDate()`.
        fillPage(*page);
        pages_->addSubview(page->view);
        built_.push_back(std::move(page));
    }
}

void MonthCalendarView::fillPage(Page& page) {
    // Steps back to the Sunday on or before the 1st. June 2024 begins on a Saturday, weekday 6, so
    // its grid starts at May 26. At most 6 leading days and 31 of the month make 37, within the 42
    // cells.
    const CalendarDate first = GregorianCalendar::addDays(page.month, -GregorianCalendar::weekday(page.month));
    for (int k = 0; k < kRows * kColumns; ++k) {
        DayCell& cell = *page.cells[size_t(k)];
        cell.date_ = GregorianCalendar::addDays(first, k);
        cell.placeholder_ = cell.date_.month != page.month.month;
        configure(cell);
    }
}

// Works out the cell's state anew each time, then applies the appearance, then lets the owner
// adjust it. The owner's changes have to come last, and are made again on each call, because
// `cell.configure()` overwrites colours, fonts and the ring.
void MonthCalendarView::configure(DayCell& cell) {
    cell.today_ = marksToday && cell.date_ == today();
    cell.selected_ = !cell.placeholder_ && std::find(selected_.begin(), selected_.end(), cell.date_) != selected_.end();
    cell.marked_ = !cell.placeholder_ && isMarkedDate && isMarkedDate(*this, cell.date_);
    cell.configure(appearance_);
    if (configureCell) configureCell(*this, cell);
}

void MonthCalendarView::reloadData() {
    updateHeader();
    header_->setFont(appearance_.headerFont);
    header_->setTextColor(appearance_.headerTitleColor);
    for (auto& v : weekdays_->subviews()) {
        // The cast relies on the constructor putting nothing but labels into this view.
        auto* l = static_cast<Label*>(v.get());
        l->setFont(appearance_.weekdayFont);
        l->setTextColor(appearance_.weekdayTextColor);
    }
    for (auto& page : built_)
        for (auto& cell : page->cells) configure(*cell);
}

void MonthCalendarView::updateHeader() { header_->setText(formatCalendarDate(currentPage(), appearance_.headerDateFormat)); }

// Placeholders are passed over because the same day can also appear on a neighbouring page. Null
// means only that the day has no built cell; it may still be selected.
DayCell* MonthCalendarView::cellForDate(const CalendarDate& d) const {
    for (auto& page : built_)
        for (auto& cell : page->cells)
            if (!cell->placeholder_ && cell->date_ == d) return cell.get();
    return nullptr;
}

// Empty until the current page has been built. The cells go away when their page is dropped, so
// the pointers should not be kept across scrolling or a change of range.
std::vector<DayCell*> MonthCalendarView::visibleCells() const {
    std::vector<DayCell*> cells;
    for (auto& page : built_)
        if (page->index == current_)
            for (auto& cell : page->cells) cells.push_back(cell.get());
    return cells;
}

void MonthCalendarView::selectDate(const CalendarDate& d, bool scrollToDate, bool animated) {
    if (!allowsMultipleSelection) {
        // The list is emptied before the old cells are configured, since `configure()` looks the
        // dates up in it and would otherwise draw them selected.
        const std::vector<CalendarDate> old = std::exchange(selected_, {});
        for (const CalendarDate& o : old)
            if (DayCell* c = cellForDate(o)) configure(*c);
    }
    if (std::find(selected_.begin(), selected_.end(), d) == selected_.end()) selected_.push_back(d);
    // A day without a built cell needs nothing more here: its cell reads `selected_` when its page
    // is filled.
    if (DayCell* c = cellForDate(d)) {
        configure(*c);
        if (animated) animateKeyframes(c->ring(), KeyframeProperty::Scale, {0.5, 1.15, 1}, 0.25);
    }
    if (scrollToDate) setCurrentPage(firstOfMonth(d), animated);
}

void MonthCalendarView::deselectDate(const CalendarDate& d) {
    std::erase(selected_, d);
    if (DayCell* c = cellForDate(d)) configure(*c);
}

void MonthCalendarView::clearSelection() {
    const std::vector<CalendarDate> old = std::exchange(selected_, {});
    for (const CalendarDate& o : old)
        if (DayCell* c = cellForDate(o)) configure(*c);
}

// Takes the page nearest to the scroll offset. The number and the header change before the
// callback, and coming to rest on the same page tells the owner nothing.
void MonthCalendarView::pageSettled() {
    const double w = bounds().width();
    const int index = w > 0 ? std::clamp(int(std::lround(pages_->contentOffset().x / w)), 0, pageCount() - 1) : current_;
    buildPagesAround(index);
    if (index == current_) return;
    current_ = index;
    updateHeader();
    if (currentPageDidChange) currentPageDidChange(*this);
}

// Finds the cell by arithmetic. With pages 350 by 300, a tap at (820, 130) is on page 2, 120 into
// it, so column 2 and row 2, cell 16. The clamps hold the edges inside the grid.
void MonthCalendarView::tapped(Point p) {
    const double w = bounds().width(), ph = pages_->bounds().height();
    if (w <= 0 || ph <= 0 || p.y < 0) return;
    const int index = int(std::floor(p.x / w));
    for (auto& page : built_) {
        if (page->index != index) continue;
        const int col = std::clamp(int((p.x - index * w) / (w / kColumns)), 0, kColumns - 1);
        const int row = std::clamp(int(p.y / (ph / kRows)), 0, kRows - 1);
        DayCell& cell = *page->cells[size_t(row * kColumns + col)];
        if (cell.placeholder_) return;
        // A copy, as the callbacks below may lead to the cell being configured again or its page
        // dropped.
        const CalendarDate d = cell.date_;
        // Asked before the selected state is looked at, so a refusal also blocks deselecting.
        if (shouldSelect && !shouldSelect(*this, d)) return;
        if (cell.selected_) {
            // With single selection a tap on the selected day changes nothing and reports nothing.
            if (!allowsMultipleSelection) return;
            deselectDate(d);
            if (didDeselect) didDeselect(*this, d);
            return;
        }
        selectDate(d, false, true);
        if (didSelect) didSelect(*this, d);
        return;
    }
}

// ---- MonthYearPicker ----

class MonthYearPicker::Wheels final : public PickerViewDataSource, public PickerViewDelegate {
public:
    explicit Wheels(MonthYearPicker& picker) : picker_(picker) {}
    int numberOfComponents(PickerView&) override { return 2; }
    int numberOfRows(PickerView&, int component) override { return component == 0 ? 12 : kLastYear - kFirstYear + 1; }
    std::shared_ptr<View> viewForRow(PickerView&, int row, int component) override {
        auto l = make<Label>(Rect{}, component == 0 ? std::string(kMonthNames[row]) : std::to_string(kFirstYear + row));
        l->setTextAlignment(TextAlignment::Center);
        l->setFont(Font::system(21));
        l->setAdjustsFontSizeToFitWidth(true);
        l->setMinimumScaleFactor(0.5);
        // The colour is fixed when the row's view is made, so a change of date shows only after
        // the wheels are reloaded.
        const int picked = component == 0 ? picker_.date_.month - 1 : picker_.date_.year - kFirstYear;
        l->setTextColor(picker_.colorsSelectedRow_ && row == picked ? picker_.tintColor() : picker_.fontColor_);
        return l;
    }
    double widthForComponent(PickerView&, int component) override { return picker_.widths_[component == 0 ? 0 : 1]; }
    void didSelectRow(PickerView&, int row, int component) override { picker_.picked(row, component); }

private:
    MonthYearPicker& picker_;
};

MonthYearPicker::MonthYearPicker(const Rect& frame) : PickerView(frame) {
    wheels_ = std::make_shared<Wheels>(*this);
    setDataSource(wheels_);
    setDelegate(wheels_);
    reloadAllComponents();
    setDate(date_);
}

// The date is stored before the reload because the row views read it to colour the picked row; the
// wheels are then turned to match. Month 13 becomes 12, and the day is always set to 1.
void MonthYearPicker::setDate(const CalendarDate& d, bool animated) {
    date_ = {std::clamp(d.year, kFirstYear, kLastYear), std::clamp(d.month, 1, 12), 1};
    reloadAllComponents();
    selectRow(date_.month - 1, 0, animated);
    selectRow(date_.year - kFirstYear, 1, animated);
}

// Replaces just the part whose wheel moved, then goes through `setDate()` so the highlight
// follows, and reports last so the owner reads the new date.
void MonthYearPicker::picked(int row, int component) {
    CalendarDate next = date_;
    if (component == 0) next.month = row + 1;
    else next.year = kFirstYear + row;
    setDate(next);
    if (valueChanged) valueChanged(*this);
}

void MonthYearPicker::setFontColor(Color c) {
    fontColor_ = c;
    // Setting the same date again reloads the rows, which is what applies the new colour.
    setDate(date_);
}

void MonthYearPicker::setColorsSelectedRow(bool on) {
    colorsSelectedRow_ = on;
    setDate(date_);
}

void MonthYearPicker::setComponentWidths(double month, double year) {
    widths_[0] = month;
    widths_[1] = year;
    setNeedsLayout();
}

void MonthYearPicker::draw(Canvas& canvas, const Rect& rect) {
    // With the indicator off, the base class's drawing is skipped as a whole.
    if (showsSelectionIndicator) PickerView::draw(canvas, rect);
}

}  // namespace kit
