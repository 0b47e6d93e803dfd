/*
 * Drives a three-column picker from one stored date. The nested source answers the picker's
 * questions from that date and passes a selected row back, where it becomes a changed copy that
 * takes the same clamping path as a date set by code. The stored date must be current before the
 * day column reloads, because its row count is read from it.
 */
#include "kit/DatePicker.h"

#include <algorithm>
#include <cstdio>

namespace kit {

class DatePicker::Wheels final : public PickerViewDataSource, public PickerViewDelegate {
public:
    explicit Wheels(DatePicker& picker) : picker_(picker) {}
    int numberOfComponents(PickerView&) override { return 3; }
    int numberOfRows(PickerView&, int component) override {
        if (component == 0) return kLastYear - kFirstYear + 1;
        if (component == 1) return 12;
        return daysInMonth(picker_.date_.year, picker_.date_.month);
    }
    std::string titleForRow(PickerView&, int row, int component) override {
        char text[16];
        std::snprintf(text, sizeof text, component == 0 ? "%d" : "%02d", component == 0 ? kFirstYear + row : row + 1);
        return text;
    }
    void didSelectRow(PickerView&, int row, int component) override { picker_.picked(row, component); }

private:
    DatePicker& picker_;
};

DatePicker::DatePicker() { setUp(); }

DatePicker::DatePicker(const Rect& frame) : PickerView(frame) { setUp(); }

void DatePicker::setUp() {
    wheels_ = std::make_shared<Wheels>(*this);
    setDataSource(wheels_);
    setDelegate(wheels_);
    reloadAllComponents();
    setDate(date_);
}

int DatePicker::daysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Covers an out-of-range month, which would index outside the table.
    if (month < 1 || month > 12) return 31;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return days[month - 1] + (month == 2 && leap ? 1 : 0);
}

void DatePicker::setDate(const CalendarDate& date, bool animated) {
    date_.year = std::clamp(date.year, kFirstYear, kLastYear);
    date_.month = std::clamp(date.month, 1, 12);
    // The day comes last because its limit depends on the year and month just stored: 31 January
    // 2001 moved to February becomes the 28th, in 2000 the 29th.
    date_.day = std::clamp(date.day, 1, daysInMonth(date_.year, date_.month));
    reloadComponent(2);
    selectRow(date_.year - kFirstYear, 0, animated);
    selectRow(date_.month - 1, 1, animated);
    selectRow(date_.day - 1, 2, animated);
}

void DatePicker::picked(int row, int component) {
    CalendarDate next = date_;
    if (component == 0) next.year = kFirstYear + row;
    else if (component == 1) next.month = row + 1;
    else next.day = row + 1;
    setDate(next);
    // Called after the clamped date is stored, so date() already gives the final value.
    if (valueChanged) valueChanged(*this);
}

}  // namespace kit
