/*
 * Builds the calendar page's month view, month wheel and play button. The days found by a search
 * become text keys, and the view compares each date with them through two callbacks given to its
 * base class, one telling which days are marked and one colouring the ring. Both depend on the set
 * of record days and the chosen day, so the setters that replace either reload the view.
 */
#include "playback/screens/PBRecordCalendar.h"

int pbLayoutScreenType(bool pad, double width) {
    if (pad) return 1;
    // Widest first: a phone of 390 points fails the first test and takes 2, while exactly 414
    // takes 3.
    if (width >= 414) return 3;
    if (width >= 375) return 2;
    return 1;
}

const char* pbCalendarStoryboard(int layoutScreenType) {
    switch (layoutScreenType) {
        case 3: return "UtilityPB_iPhone_6S+";
        case 2: return "UtilityPB_iPhone_6S";
        default: return "UtilityPB_iPhone_SE";
    }
}

double pbRingWidth(int layoutScreenType) {
    if (layoutScreenType == 1) return 1.6;
    if (layoutScreenType == 2) return 1.85;
    return 2.0;
}

std::string pbDayKey(const kit::CalendarDate& d) { return kit::formatCalendarDate(d, "yyyy/MM/dd"); }

std::vector<std::time_t> pbRecordDays(const PBDaysResult& r) {
    std::vector<std::time_t> days;
    // Previous, shown and next month in this order keep the days ascending when each list is.
    for (const PBMonthRecords* m : {&r.days_left, &r.days, &r.days_right})
        days.insert(days.end(), m->dayTotal.begin(), m->dayTotal.end());
    return days;
}

std::set<std::string> pbRecordDayKeys(const PBDaysResult& r) {
    std::set<std::string> keys;
    // A day can occur once per recording channel; the set folds the repeats into one key.
    for (std::time_t day : pbRecordDays(r)) {
        const PBCivil c = pbCivil(day);
        keys.insert(pbDayKey({c.year, c.month, c.day}));
    }
    return keys;
}

PBRecordCalendar::PBRecordCalendar(const kit::Rect& frame, int layoutScreenType)
    : kit::MonthCalendarView(frame), screenType_(layoutScreenType) {
    marksToday = false;
    allowsMultipleSelection = false;
    auto& a = appearance();
    // With selection and today fills clear, the ring alone shows a day's state.
    a.selectionFillColor = a.todayFillColor = kit::Color::clear();
    a.titleSelectedColor = a.titleTodayColor = a.titleDefaultColor = kit::Color::black();
    a.headerTitleColor = a.weekdayTextColor = pb_calendar::kFontColor;
    a.ringWidth = pbRingWidth(layoutScreenType);
    // Both callbacks are in place before the reloadData below, so the first load already uses
    // them.
    isMarkedDate = [this](kit::MonthCalendarView&, const kit::CalendarDate& d) { return checkAvailableDate(d); };
    configureCell = [this](kit::MonthCalendarView&, kit::DayCell& cell) { colourRing(cell); };
    reloadData();
}

void PBRecordCalendar::colourRing(kit::DayCell& cell) const {
    kit::ShapeView& ring = cell.ring();
    ring.fillColor = kit::Color::clear();
    ring.lineWidth = pbRingWidth(screenType_);
    // The chosen day is the one given to setCurrSelectedDate; selectRecordDate changes the base
    // view's selection and leaves this one alone.
    if (chosen_ && cell.date() == *chosen_)
        ring.strokeColor = checkAvailableDate(cell.date()) ? pb_calendar::kChosenRecordRing : pb_calendar::kChosenEmptyRing;
    else
        ring.strokeColor = pb_calendar::kRingColor;
}

void PBRecordCalendar::setAvailableDates(std::set<std::string> keys) {
    available_ = std::move(keys);
    reloadData();
}

void PBRecordCalendar::setCurrSelectedDate(std::optional<kit::CalendarDate> d) {
    chosen_ = d;
    reloadData();
}

void PBRecordCalendar::selectRecordDate(const kit::CalendarDate& d, bool scrollToDate, bool recordFlag) {
    // Inserted first, so a redraw caused by the selection already finds the day among the record
    // days.
    if (recordFlag) available_.insert(pbDayKey(d));
    selectDate(d, scrollToDate, false);
}

PBRecordMonthPicker::PBRecordMonthPicker(const kit::Rect& frame) : kit::MonthYearPicker(frame) {
    showsSelectionIndicator = false;
    setColorsSelectedRow(false);
    setFontColor(pb_calendar::kFontColor);
    setComponentWidths(76, 90);
}

PlayButton::PlayButton(const kit::Rect& frame) : kit::Button(frame) {
    setContentMode(kit::ContentMode::ScaleAspectFit);
    setBorder(0.5, kit::Color::white());
    setCornerRadius(3);
}

void PlayButton::stateDidChange() {
    // The base class goes first, so the border colour set here is the one that stays.
    kit::Button::stateDidChange();
    setBorderColor(kit::Color::gray(1, isEnabled() ? 1 : 0.5));
}
