/*
 * Turns a two-wheel picker into a clock-time chooser by feeding the base picker through a private
 * adapter. A row picked on either wheel goes through picked() to setTime(), which brings the time
 * into range, stores it and puts both wheels on it; then valueChanged is called. Both the minute
 * rows and their titles are worked out from the interval in force.
 */
#include "kit/TimePicker.h"

#include <algorithm>
#include <cstdio>

namespace kit {

class TimePicker::Wheels final : public PickerViewDataSource, public PickerViewDelegate {
public:
    explicit Wheels(TimePicker& picker) : picker_(picker) {}
    int numberOfComponents(PickerView&) override { return 2; }
    int numberOfRows(PickerView&, int component) override { return component == 0 ? 24 : 60 / picker_.interval_; }
    std::string titleForRow(PickerView&, int row, int component) override {
        char text[8];
        std::snprintf(text, sizeof text, "%02d", component == 0 ? row : row * picker_.interval_);
        return text;
    }
    void didSelectRow(PickerView&, int row, int component) override { picker_.picked(row, component); }

private:
    TimePicker& picker_;
};

TimePicker::TimePicker() : TimePicker(Rect{}) {}

TimePicker::TimePicker(const Rect& frame) : PickerView(frame), wheels_(std::make_shared<Wheels>(*this)) {
    setDataSource(wheels_);
    setDelegate(wheels_);
    reloadAllComponents();
    setTime(time_);
}

void TimePicker::setMinuteInterval(int minutes) {
    // The range test comes first, which keeps zero out of the modulo. An interval of 15 gives four
    // rows; 7 does not divide 60 and becomes 1.
    interval_ = minutes >= 1 && minutes <= 60 && 60 % minutes == 0 ? minutes : 1;
    reloadComponent(1);
    setTime(time_);
}

void TimePicker::setTime(const TimeOfDay& time, bool animated) {
    time_.hour = std::clamp(time.hour, 0, 23);
    // Integer division drops the remainder: with interval 15, minute 59 becomes 59 / 15 * 15 = 45,
    // on row 3.
    time_.minute = std::clamp(time.minute, 0, 59) / interval_ * interval_;
    selectRow(time_.hour, 0, animated);
    selectRow(time_.minute / interval_, 1, animated);
}

void TimePicker::picked(int row, int component) {
    TimeOfDay next = time_;
    if (component == 0) next.hour = row;
    else next.minute = row * interval_;
    setTime(next);
    if (valueChanged) valueChanged(*this);
}

}  // namespace kit
