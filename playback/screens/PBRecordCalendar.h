// The calendar page's month view: days with recordings wear a ring without being selected, the
// chosen day's ring is pink when it has recordings and grey when not, every other ring blue;
// rings grow with the screen. Today is not marked. Also which of the three page layouts a
// screen width takes.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kit/Control.h"
#include "kit/MonthCalendar.h"
#include "playback/screens/PBRecordSearch.h"

// The page layout by device and main-screen width: pads and phones below 375 points take 1,
// phones up to 414 take 2, wider ones 3; and the layout's storyboard name.
int pbLayoutScreenType(bool pad, double width);
const char* pbCalendarStoryboard(int layoutScreenType);
double pbRingWidth(int layoutScreenType);

namespace pb_calendar {
inline constexpr kit::Color kRingColor = kit::Color::rgb255(131, 171, 214);
inline constexpr kit::Color kChosenRecordRing = kit::Color::rgb255(241, 89, 121);
inline constexpr kit::Color kChosenEmptyRing = kit::Color::rgb255(205, 205, 205);
inline constexpr kit::Color kFontColor = kit::Color::rgb255(14, 69, 221);
}  // namespace pb_calendar

// "yyyy/MM/dd" of a day, the key of the record days.
std::string pbDayKey(const kit::CalendarDate& d);
// The record days of a day search's three months.
std::vector<std::time_t> pbRecordDays(const PBDaysResult& r);
std::set<std::string> pbRecordDayKeys(const PBDaysResult& r);

class PBRecordCalendar : public kit::MonthCalendarView {
public:
    PBRecordCalendar(const kit::Rect& frame, int layoutScreenType);

    int layoutScreenType() const { return screenType_; }
    void setAvailableDates(std::set<std::string> keys);
    const std::set<std::string>& availableDates() const { return available_; }
    bool checkAvailableDate(const kit::CalendarDate& d) const { return available_.count(pbDayKey(d)) > 0; }
    void setCurrSelectedDate(std::optional<kit::CalendarDate> d);
    std::optional<kit::CalendarDate> currSelectedDate() const { return chosen_; }
    // Selects the day without the selection pop; with the record flag it also becomes a record day.
    void selectRecordDate(const kit::CalendarDate& d, bool scrollToDate, bool recordFlag);

private:
    void colourRing(kit::DayCell& cell) const;
    int screenType_;
    std::set<std::string> available_;
    std::optional<kit::CalendarDate> chosen_;
};

// The page's month wheel: no band, no coloured picked row, the page's blue, 76 points for the
// month and 90 for the year.
class PBRecordMonthPicker : public kit::MonthYearPicker {
public:
    explicit PBRecordMonthPicker(const kit::Rect& frame = {});
};

// The page's play button: a thin white border, half transparent while disabled. Its picture
// (host image 35) is set by the page.
class PlayButton : public kit::Button {
public:
    explicit PlayButton(const kit::Rect& frame = {});

protected:
    void stateDidChange() override;
};
