// A date picker in date mode: three wheels (year, month, day), the day wheel always as long as
// the chosen month. Changes by a drag reach `valueChanged`; setDate() by code does not.
#pragma once

#include <functional>
#include <memory>

#include "kit/PickerView.h"

namespace kit {

struct CalendarDate {
    int year = 2000, month = 1, day = 1;
    friend bool operator==(const CalendarDate&, const CalendarDate&) = default;
};

class DatePicker : public PickerView {
public:
    static constexpr int kFirstYear = 2000, kLastYear = 2037;

    DatePicker();
    explicit DatePicker(const Rect& frame);

    // Out-of-range parts are clamped (a day past the month's end becomes its last day).
    void setDate(const CalendarDate& date, bool animated = false);
    CalendarDate date() const { return date_; }
    std::function<void(DatePicker&)> valueChanged;

    static int daysInMonth(int year, int month);

private:
    class Wheels;
    void setUp();
    void picked(int row, int component);
    std::shared_ptr<Wheels> wheels_;
    CalendarDate date_;
};

}  // namespace kit
