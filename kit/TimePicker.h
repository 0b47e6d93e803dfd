// A time-of-day picker: an hour wheel (00-23) and a minute wheel in steps of `minuteInterval`,
// a 24-hour clock as the "NL" locale shows it. Changes by a drag reach `valueChanged`; setTime()
// by code does not.
#pragma once

#include <functional>
#include <memory>

#include "kit/PickerView.h"

namespace kit {

struct TimeOfDay {
    int hour = 0, minute = 0;
    friend bool operator==(const TimeOfDay&, const TimeOfDay&) = default;
    int minutes() const { return hour * 60 + minute; }
};

class TimePicker : public PickerView {
public:
    TimePicker();
    explicit TimePicker(const Rect& frame);

    // Minutes are cut down to the interval; hours and minutes out of range are clamped.
    void setTime(const TimeOfDay& time, bool animated = false);
    TimeOfDay time() const { return time_; }
    // A divisor of 60 (others count as 1); the minute wheel is rebuilt and the time cut down.
    void setMinuteInterval(int minutes);
    int minuteInterval() const { return interval_; }
    std::function<void(TimePicker&)> valueChanged;

private:
    class Wheels;
    void picked(int row, int component);
    std::shared_ptr<Wheels> wheels_;
    TimeOfDay time_;
    int interval_ = 1;
};

}  // namespace kit
