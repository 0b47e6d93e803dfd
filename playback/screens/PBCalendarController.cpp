/*
 * Lets the user pick a day in a month calendar and a moment of it on a scrolling strip, then hands
 * that moment and the channel list to the playback. A change of month starts a search for recorded
 * days; the answer marks the calendar and leads on to a search for the selected day's minutes,
 * which become bars on the strip and decide which buttons work. The strip scrolls under a fixed
 * needle, and its offset gives the selected time. Changed channels or event options drop the
 * cached results and run the same chain again.
 */
#include "playback/screens/PBCalendarController.h"

#include <cstdio>

#include "compat/Log.h"
#include "kit/Animation.h"
#include "kit/Control.h"
#include "kit/Label.h"
#include "kit/RunLoop.h"
#include "kit/Screen.h"
#include "playback/engine/objects/DeviceInfo.h"
#include "playback/engine/objects/HostProtocol.h"
#include "playback/engine/objects/UtilityPB.h"
#include "playback/screens/PBCalendarViewController.h"
#include "playback/screens/PBTimelineSearchViewController.h"
#include "kit/NavigationController.h"
#include "playback/screens/PBTimeLineController.h"
#include "playback/widgets/ChannelDynamicalView.h"
#include "playback/widgets/Customized.h"
#include "playback/widgets/ViewCategories.h"

namespace screens {

namespace {

constexpr kit::Color kPageColour = kit::Color::rgb255(46, 46, 51);
constexpr kit::Color kSideCover = kit::Color::rgb255(44, 40, 34, 0.6);
constexpr kit::Color kLabelOff = kit::Color::rgb255(90, 90, 90);
constexpr double kHeader = kit::MonthCalendarView::kHeaderHeight;

// Drops the time of day, so that moments of one day give equal dates and the same day key.
kit::CalendarDate dayOf(std::time_t t) {
    const PBCivil c = pbCivil(t);
    return {c.year, c.month, c.day};
}

// The strip's position of a day: its calendar fields, the time of day zero.
_TimeLineInfos infosOfDay(const kit::CalendarDate& d) {
    // The order is hour, minute, second, day, days in the month, month, year: 10 April 2024 gives
    // 0, 0, 0, 10, 30, 4, 2024.
    return {0, 0, 0, d.day, pbDaysInMonth(d.year, d.month), d.month, d.year};
}

}  // namespace

// The name must match exactly; for any other there is no layout, and instantiate then returns null
// instead of a page.
std::optional<PBCalendarLayout> pbCalendarLayout(const std::string& storyboard) {
    if (storyboard == "UtilityPB_iPhone_SE") return PBCalendarLayout{300, 30, 64, 56, 96, 34};
    if (storyboard == "UtilityPB_iPhone_6S") return PBCalendarLayout{340, 34, 70, 60, 110, 38};
    if (storyboard == "UtilityPB_iPhone_6S+") return PBCalendarLayout{370, 36, 74, 64, 120, 40};
    return std::nullopt;
}

// The day strip's scroll view reports to the page.
class PBCalendarController::ScrollDelegate final : public kit::ScrollViewDelegate {
public:
    explicit ScrollDelegate(PBCalendarController& page) : page_(page) {}
    void scrollViewDidScroll(kit::ScrollView&) override { page_.timelineStringFromContentOffset(); }
    // Play stays off while the strip is moving, because the time under the needle is not settled
    // yet.
    void scrollViewWillBeginDragging(kit::ScrollView&) override {
        page_.timelineLabel->setTransform({});
        page_.playButton->setEnabled(false);
    }
    void scrollViewDidEndDragging(kit::ScrollView&, bool decelerate) override {
        page_.timelineLabel->setTransform({});
        // A drag released without momentum ends here; otherwise the strip is still running and
        // scrollViewDidEndDecelerating settles it.
        if (!decelerate) page_.timelineSettled();
    }
    void scrollViewDidEndDecelerating(kit::ScrollView&) override { page_.timelineSettled(); }

private:
    PBCalendarController& page_;
};

std::shared_ptr<PBCalendarController> PBCalendarController::instantiate(const std::string& storyboard,
                                                                        const kit::Rect& frame, int layoutScreenType) {
    const auto layout = pbCalendarLayout(storyboard);
    if (!layout) return nullptr;
    std::shared_ptr<PBCalendarController> page(new PBCalendarController());
    // Set before the views are built, because the calendar takes the screen type in its
    // constructor.
    page->layoutScreenType = layoutScreenType;
    page->viewDidLoadInCode(*layout, frame);
    return page;
}

PBCalendarController::~PBCalendarController() {
    // The playback controller holds a pointer back to this page, which must not outlive it.
    if (timeLine_) timeLine_->setPbCalendarController(nullptr);
}

// A plain pointer without ownership. It has to be set to null before the controller goes, since
// the destructor still calls through it.
void PBCalendarController::setPbTimeLineController(PBTimeLineController* controller) { timeLine_ = controller; }

// Nothing before globalInit, without a datasource or when the host has no such picture; callers
// then keep a plain look, such as a title on the play button.
std::optional<kit::Image> PBCalendarController::hostImage(int id) const {
    if (!UtilityPB::exists() || !UtilityPB::shared().datasource) return std::nullopt;
    UtilityPB& pb = UtilityPB::shared();
    return pb.datasource->imageForPBTimelineSearch(pb.pbTimelineSearch, id);
}

// Builds the page from top to bottom: calendar, time label and strip area follow each other
// through y, while the bottom bar is placed from the lower edge and keeps to it when the page is
// resized.
void PBCalendarController::viewDidLoadInCode(const PBCalendarLayout& layout, const kit::Rect& frame) {
    const double w = frame.width(), h = frame.height();
    auto root = kit::make<kit::View>(frame);
    root->setBackgroundColor(kPageColour);
    root->setAutoresizingMask(63);
    setView(root);

    blurView = kit::make<kit::View>(kit::Rect{0, 0, w, h});
    blurView->setBackgroundColor(kPageColour);
    blurView->setAutoresizingMask(63);
    root->addSubview(blurView);

    recordCalendar = kit::make<PBRecordCalendar>(kit::Rect{0, 0, w, layout.calendarHeight}, layoutScreenType);
    recordCalendar->appearance().headerDateFormat = "yyyy/MM";
    // The month button stands where the header's title would.
    recordCalendar->header().setHidden(true);
    recordCalendar->reloadData();
    root->addSubview(recordCalendar);

    datePickerBtn = kit::make<kit::Button>(kit::Rect{(w - 140) / 2, 0, 140, kHeader});
    datePickerBtn->setTitleColor(pb_calendar::kFontColor);
    datePickerBtn->titleLabel().setFont(kit::Font::system(17));
    if (auto image = hostImage(39)) datePickerBtn->setImage(*image);
    datePickerBtn->addAction(kit::TouchUpInside, [this](kit::Control&) { btnDatePicker(); });
    // The picker lies over the calendar below its header, so the month button stays reachable to
    // close it. It is invisible and takes no touches until btnDatePicker shows it.
    recordMonthPicker = kit::make<PBRecordMonthPicker>(kit::Rect{0, kHeader, w, layout.calendarHeight - kHeader});
    recordMonthPicker->setAlpha(0);
    recordMonthPicker->setUserInteractionEnabled(false);
    // Turning the wheels changes the button's title only; the calendar takes the month when the
    // picker closes, in datePickerHidden.
    recordMonthPicker->valueChanged = [this](kit::MonthYearPicker& picker) {
        datePickerBtn->setTitle(kit::formatCalendarDate(picker.date(), "yyyy/MM"));
        scaleBounceAnimation(*datePickerBtn);
    };
    recordCalendar->addSubview(recordMonthPicker);
    recordCalendar->addSubview(datePickerBtn);

    double y = layout.calendarHeight;
    timelineLabel = kit::make<kit::Label>(kit::Rect{0, y, w, layout.labelHeight});
    timelineLabel->setTextAlignment(kit::TextAlignment::Center);
    timelineLabel->setFont(kit::Font::monospacedDigit(17));
    timelineLabel->setTextColor(kLabelOff);
    timelineLabel->setText("00:00:00");
    root->addSubview(timelineLabel);
    y += layout.labelHeight;

    timelineBKView = kit::make<TimeLineBKView>(kit::Rect{0, y, w, layout.stripAreaHeight});
    timelineBKView->setClipsToBounds(true);
    timelineScrollView = kit::make<kit::ScrollView>(
        kit::Rect{0, (layout.stripAreaHeight - kStripHeight) / 2, w, kStripHeight});
    timelineScrollView->setExclusiveTouch(true);
    timelineScrollView->decelerationRate = kit::ScrollView::kDecelerationFast;
    timelineScrollView->showsHorizontalScrollIndicator = false;
    scrollDelegate_ = std::make_shared<ScrollDelegate>(*this);
    timelineScrollView->setDelegate(scrollDelegate_);
    timelineBKView->addSubview(timelineScrollView);
    // Centred on the middle of the strip area, the point needleX() computes: with w = 320 it
    // covers 159 to 161.
    timelineIndicator = kit::make<kit::ImageView>(kit::Rect{w / 2 - 1, 0, 2, layout.stripAreaHeight});
    if (auto image = hostImage(41)) {
        timelineIndicator->setImage(*image);
    } else {
        timelineIndicator->setBackgroundColor(pb_calendar::kChosenRecordRing);
    }
    timelineBKView->addSubview(timelineIndicator);
    root->addSubview(timelineBKView);

    bottomBKView = kit::make<CustomizedView>(kit::Rect{0, h - layout.bottomHeight, w, layout.bottomHeight}, 1);
    bottomBKView->setAutoresizingMask(kit::FlexibleTopMargin | kit::FlexibleWidth);
    playButton = kit::make<PlayButton>(kit::Rect{(w - layout.playWidth) / 2, (layout.bottomHeight - layout.playHeight) / 2,
                                                 layout.playWidth, layout.playHeight});
    if (auto image = hostImage(35)) {
        playButton->setImage(*image);
    } else {
        playButton->setTitle("Play");
        playButton->setTitleColor(kit::Color::white());
        playButton->setTitleColor(kit::Color::gray(1, 0.4), kit::StateDisabled);
    }
    playButton->setEnabled(false);
    playButton->addAction(kit::TouchUpInside, [this](kit::Control&) { btnPlay(); });
    bottomBKView->addSubview(playButton);
    root->addSubview(bottomBKView);

    // The date is stored before didSelect runs, because daySelected leads to reloadAvailableTimes,
    // which reads the calendar's current date rather than the one passed in.
    recordCalendar->shouldSelect = [this](kit::MonthCalendarView&, const kit::CalendarDate& d) {
        recordCalendar->setCurrSelectedDate(d);
        return true;
    };
    recordCalendar->didSelect = [this](kit::MonthCalendarView&, const kit::CalendarDate& d) { daySelected(d); };
    recordCalendar->didDeselect = [this](kit::MonthCalendarView&, const kit::CalendarDate& d) { deselectDate_ = d; };
    // Nothing on the page can be tapped while the calendar is being dragged; calendarScrollEnded
    // undoes all three changes.
    recordCalendar->willBeginDragging = [this](kit::MonthCalendarView&) {
        view()->setUserInteractionEnabled(false);
        isScrolling_ = true;
        datePickerBtn->setHidden(true);
    };
    recordCalendar->didEndDragging = [this](kit::MonthCalendarView&, bool decelerate) {
        if (!decelerate) calendarScrollEnded();
    };
    recordCalendar->didEndDecelerating = [this](kit::MonthCalendarView&) { calendarScrollEnded(); };
    recordCalendar->currentPageDidChange = [this](kit::MonthCalendarView&) { pageChanged(); };

    // Comes last because it adds to the strip area and the bottom bar built above.
    initTimelineViews();
}

void PBCalendarController::initTimelineViews() {
    if (!timelineBKView || !timelineScrollView) return;
    const double w = timelineBKView->bounds().width(), d = stripWidth();
    calibrationBtn = kit::make<kit::Button>(kit::Rect{bottomBKView->bounds().width() - 42, 4, 32, 32});
    calibrationBtn->showsTouchWhenHighlighted = true;
    if (auto image = hostImage(26)) {
        calibrationBtn->setBackgroundImage(*image);
        calibrationBtn->setBackgroundImage(*image, kit::StateHighlighted);
    }
    if (auto image = hostImage(25)) calibrationBtn->setBackgroundImage(*image, kit::StateSelected);
    calibrationBtn->addAction(kit::TouchUpInside, [this](kit::Control& button) {
        // Selected means layout style 0, unselected style 1, the two styles this button switches
        // between.
        button.setSelected(!button.isSelected());
        changeLayoutStyle(button.isSelected() ? 0 : 1);
    });
    calibrationBtn->setExclusiveTouch(true);
    calibrationBtn->setEnabled(false);
    bottomBKView->addSubview(calibrationBtn);

    auto strip = [&](double x) {
        auto view = kit::make<TimeLinePlusView>(kit::Rect{x, 0, 1024, kStripHeight});
        view->setExclusiveTouch(true);
        view->changeLayoutStyle(layoutStyle_);
        view->setFrame({x, 0, d, kStripHeight});
        timelineScrollView->addSubview(view);
        return view;
    };
    timeLinePlusView = strip(0);
    // Only the middle strip reports back to the page, so the neighbours' drawing never touches the
    // buttons or a waiting play.
    timeLinePlusView->setDelegate(this);
    timeLinePlusView->setDataSource(this);
    // The neighbours show the scale before and after the day, dimmed, never bars.
    leftTimeLinePlusView = strip(-d);
    rightTimeLinePlusView = strip(d);
    for (auto* side : {leftTimeLinePlusView.get(), rightTimeLinePlusView.get()}) {
        auto cover = kit::make<kit::View>(kit::Rect{0, 0, d, kStripHeight});
        cover->setBackgroundColor(kSideCover);
        side->addSubview(cover);
    }
    // The inset and the content width let the needle reach both ends of the day and no further.
    // With w = 320 and d = 1000 the offset runs from -160 to 1160 - 320 = 840, which puts the
    // needle at 0 and at 1000.
    kit::EdgeInsets inset = timelineScrollView->contentInset();
    inset.left += w / 2;
    timelineScrollView->setContentInset(inset);
    timelineScrollView->setContentSize({w / 2 + d, kStripHeight});
}

// ---- record days ----

void PBCalendarController::reloadAvailableDates() {
    // The old marks go first, so days of another month or channel do not stay marked while the
    // search runs or when there is no controller to ask.
    recordCalendar->setAvailableDates({});
    if (!timeLine_) return;
    isLoadAvailableDates_ = true;
    const kit::CalendarDate m = currMonthDate_;
    // Noon on the first stands for the month; a shift of a few hours would not carry it into
    // another one. Without a channel list, channel "1" is searched.
    timeLine_->recordSearch().startEventRecordDaysProc(pbMoment({m.year, m.month, 1, 12, 0, 0}), chStrVal_.value_or("1"));
}

void PBCalendarController::didReloadAvailableDates(const std::vector<std::time_t>& dates) {
    vm_log("PBCalendarController: %zu record days\n", dates.size());
    isLoadAvailableDates_ = false;
    loadAvailableDatesFromDates(dates);
}

void PBCalendarController::loadAvailableDatesFromDates(const std::vector<std::time_t>& dates) {
    // Adds to the days already marked instead of replacing them, so an answer arriving in parts
    // builds up; the set swallows duplicates.
    std::set<std::string> keys = recordCalendar->availableDates();
    for (std::time_t t : dates) keys.insert(pbDayKey(dayOf(t)));
    recordCalendar->setAvailableDates(std::move(keys));
    reloadCalendar();
}

// Also the step from the month search to the day search: once the marks are in, the selected day
// can be checked against them. If the calendar has a selection but no current date, the first
// selected day becomes the current one.
void PBCalendarController::reloadCalendar() {
    recordCalendar->reloadData();
    const auto& selected = recordCalendar->selectedDates();
    if (!selected.empty() && !recordCalendar->currSelectedDate()) {
        recordCalendar->setCurrSelectedDate(selected.front());
        recordCalendar->selectRecordDate(selected.front(), false, false);
    }
    reloadAvailableTimes();
}

// ---- the chosen day ----

void PBCalendarController::daySelected(const kit::CalendarDate& d) {
    scrollContentOffset = recordCalendar->pagesView().contentOffset();
    vm_log("didSelectData: date = %s\n", pbDayKey(d).c_str());
    reloadAvailableTimes();
}

// Clears the previous day's bars, minutes and buttons before anything else, so they cannot be used
// for the new day. A day marked as recorded starts a minute search, answered in
// didReloadAvailableTimes; any other day, or none, leaves an empty, dimmed strip and ends the
// waiting view.
void PBCalendarController::reloadAvailableTimes() {
    setTimelineButtonsEnabled(false, false);
    timeLinePlusView->clearBarRects();
    availableTimes_.clear();
    availableEventTimes_.reset();
    const auto day = recordCalendar->currSelectedDate();
    if (day) {
        timeLinePlusView->setCurrTimeLineInfos(infosOfDay(*day));
    } else {
        // Without a day the strip gets reset values, so it does not keep the date of the last one.
        _TimeLineInfos none;
        TimeLineView::resetTimeLineInfos(&none);
        timeLinePlusView->setCurrTimeLineInfos(none);
    }
    if (day && checkAvailableDate(*day) && timeLine_) {
        enableTimelineViews(true);
        timeLine_->startRecordWaitingView();
        timeLine_->recordSearch().startEventRecordMinsProc(true, pbMoment({day->year, day->month, day->day, 12, 0, 0}),
                                                            chStrVal_.value_or("1"));
        return;
    }
    isLoadAvailableDates_ = false;
    if (timeLine_) timeLine_->stopRecordWaitingView();
    enableTimelineViews(false);
    timeLinePlusView->reloadTimeLine();
    refreshControls();
}

void PBCalendarController::didReloadAvailableTimes(const std::vector<uint32_t>& masks,
                                                   const std::optional<std::string>& events) {
    // An empty answer leaves the strip as reloadAvailableTimes cleared it, with both buttons off.
    if (masks.empty() || !timeLinePlusView) {
        if (UtilityPB::exists() && UtilityPB::shared().isPad) view()->setUserInteractionEnabled(true);
        return;
    }
    vm_log("PBCalendarController: record minutes of the day\n");
    // Kept so that changeLayoutStyle can draw the bars again at another scale without a new
    // search.
    availableTimes_ = masks;
    availableEventTimes_ = events;
    timeLinePlusView->setBarRectsWithTimes(masks, events.value_or(""));
    timeLinePlusView->reloadTimeLine();
}

// Runs after the strip has been redrawn, when the needle can be tested against the new bars. It
// also carries out a play asked for earlier through waitForPlaying, which had to wait for those
// bars. The argument is unused, so the retries pass null.
void PBCalendarController::didReloadTimeLineFromView(TimeLineView*) {
    refreshControls();
    if (!waitForPlaying) return;
    if (timeLine_ && timeLine_->cgiTreadRunning() && playWaits_ < kPlayWaitLimit) {
        // The closed playback's record search still runs and would refuse the play: it is
        // pressed once the search has ended.
        ++playWaits_;
        // The page may be gone when the delay ends; the weak pointer then makes the retry do
        // nothing.
        std::weak_ptr<kit::ViewController> weak = weak_from_this();
        kit::RunLoop::main().postDelayed(kPlayWaitStep, [weak] {
            if (auto self = std::static_pointer_cast<PBCalendarController>(weak.lock())) self->didReloadTimeLineFromView(nullptr);
        });
        return;
    }
    // Reached when the search has ended or the tries are used up. The flag is cleared before the
    // press, so a later redraw does not play again.
    waitForPlaying = false;
    playWaits_ = 0;
    if (playButton->isEnabled()) btnPlay();
}

void PBCalendarController::refreshControls() {
    timelineStringFromContentOffset();
    // Play needs a recording right under the needle, while the zoom button depends on the strip's
    // own answer about its record time.
    setTimelineButtonsEnabled(needleOnRecord(), timeLinePlusView->getValidRecordTime());
}

void PBCalendarController::setTimelineButtonsEnabled(bool play, bool zoom) {
    playButton->setEnabled(play);
    if (calibrationBtn) calibrationBtn->setEnabled(zoom);
}

// ---- the needle ----

double PBCalendarController::needleX() const {
    // The needle's place along the day, 0 at the left end of the middle strip: an offset of 140 in
    // an area 320 wide gives 300.
    return timelineScrollView->contentOffset().x + timelineBKView->bounds().width() / 2;
}

bool PBCalendarController::needleOnRecord() const {
    // The strip's own positions are shifted by its reserved width, which has to be added before
    // asking it: with 20 reserved, needle 300 becomes 320.
    return timeLinePlusView->checkBarRectsContainsPoint({needleX() + timeLinePlusView->getReservedWidth(), 0});
}

// Turns the scroll offset into the label's text and selectedTime_, the value btnOK hands over.
// Without a selected day both stay as they were.
void PBCalendarController::timelineStringFromContentOffset() {
    const auto day = recordCalendar ? recordCalendar->currSelectedDate() : std::nullopt;
    if (!timelineScrollView || !timelineLabel || !timeLinePlusView || !day) return;
    const double x = needleX();
    const _TimeLineInfos t = timeLinePlusView->timeForPos({x + timeLinePlusView->getReservedWidth(), 0});
    // Left of the day, and from its right end on, the time reads 00:00:00, so selectedTime_ stays
    // within the selected day.
    const bool inside = x >= 0 && x < stripWidth() && t.hour >= 0 && t.hour < 24;
    const int hour = inside ? t.hour : 0, minute = inside ? t.min : 0, second = inside ? t.sec : 0;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", hour, minute, second);
    timelineLabel->setText(text);
    timelineLabel->setTextColor(needleOnRecord() ? kit::Color::white() : kLabelOff);
    selectedTime_ = pbMoment({day->year, day->month, day->day, hour, minute, second});
}

void PBCalendarController::timelineSettled() { playButton->setEnabled(needleOnRecord()); }

// Puts a moment under the needle, the reverse of needleX(): position 320 with 20 reserved and an
// area 320 wide gives the offset 140. Only the time of day reaches selectedTime_ from here; its
// date comes from the calendar's selection, which should already be on that day.
void PBCalendarController::scrollToTime(std::time_t t, bool animated) {
    if (!timeLinePlusView || !timelineScrollView) return;
    const PBCivil c = pbCivil(t);
    // The strip gets the target's day before it is asked for a position within it.
    timeLinePlusView->setCurrTimeLineInfos(infosOfDay({c.year, c.month, c.day}));
    const _TimeLineInfos at{c.hour, c.minute, c.second, c.day, pbDaysInMonth(c.year, c.month), c.month, c.year};
    const double x = timeLinePlusView->posForTime(at).x;
    timelineScrollView->setContentOffset(
        {x - timeLinePlusView->getReservedWidth() - timelineBKView->bounds().width() / 2, 0}, animated);
    timelineStringFromContentOffset();
}

void PBCalendarController::changeLayoutStyle(int style) {
    if (style > 2 || style < 0 || !selectedTime_) return;
    // Saved first, because resizing can move the strip and so rewrite selectedTime_; the last step
    // scrolls back to this moment at the new scale.
    const std::time_t keep = *selectedTime_;
    layoutStyle_ = style;
    // Read after layoutStyle_ is set, since the strip's width follows the style.
    const double d = stripWidth(), w = timelineBKView->bounds().width();
    timeLinePlusView->changeLayoutStyle(style);
    timeLinePlusView->setFrame({0, 0, d, kStripHeight});
    const auto day = recordCalendar->currSelectedDate();
    // Bars were computed for the old scale, so they are built again from the stored minutes.
    if (day && checkAvailableDate(*day) && !availableTimes_.empty()) {
        timeLinePlusView->setBarRectsWithTimes(availableTimes_, availableEventTimes_.value_or(""));
        timeLinePlusView->reloadTimeLine();
    }
    for (auto [side, x] : {std::pair{leftTimeLinePlusView.get(), -d}, std::pair{rightTimeLinePlusView.get(), d}}) {
        side->changeLayoutStyle(style);
        side->setFrame({x, 0, d, kStripHeight});
        for (const auto& cover : side->subviews()) cover->setFrame({0, 0, d, kStripHeight});
    }
    // The same sum as in initTimelineViews; it must follow the new width before scrolling, or the
    // end of the day could be out of reach.
    timelineScrollView->setContentSize({d + w / 2, kStripHeight});
    scrollToTime(keep, false);
}

// Covers the label and the strip only; the play and zoom buttons are switched apart, by
// setTimelineButtonsEnabled.
void PBCalendarController::enableTimelineViews(bool on) {
    timelineLabel->setAlpha(on ? 1 : 0.4);
    timelineBKView->setAlpha(on ? 1 : 0.4);
    timelineBKView->setUserInteractionEnabled(on);
}

// ---- calendar pages ----

void PBCalendarController::calendarScrollEnded() {
    pageChanged();
    view()->setUserInteractionEnabled(true);
    isScrolling_ = false;
    datePickerBtn->setHidden(false);
}

void PBCalendarController::pageChanged() {
    const kit::CalendarDate page = recordCalendar->currentPage();
    // Both the page change and the end of the scroll come here, so the month comparison keeps one
    // swipe from starting two searches.
    if (page.year == currMonthDate_.year && page.month == currMonthDate_.month) return;
    setMonthDate(page);
    reloadAvailableDates();
}

void PBCalendarController::setMonthDate(const kit::CalendarDate& month) {
    // The day is always 1, whatever day the caller passes; reloadAvailableDates and the picker
    // start from this value.
    currMonthDate_ = {month.year, month.month, 1};
    datePickerBtn->setTitle(kit::formatCalendarDate(currMonthDate_, "yyyy/MM"));
}

void PBCalendarController::btnDatePicker() {
    // Taps during the fade are ignored: isShowDatePicker_ changes only when the fade ends, so a
    // second tap would repeat the same direction.
    if (datePickerFading_) return;
    const bool show = !isShowDatePicker_;
    if (auto image = hostImage(show ? 40 : 39)) datePickerBtn->setImage(*image);
    if (show) {
        recordMonthPicker->setDate(currMonthDate_);
        // With the picker open the month is undecided, so the strip and its buttons rest until it
        // closes.
        timelineBKView->setUserInteractionEnabled(false);
        setTimelineButtonsEnabled(false, false);
    }
    recordMonthPicker->setUserInteractionEnabled(show);
    datePickerFading_ = true;
    std::weak_ptr<kit::ViewController> weak = weak_from_this();
    kit::animate(
        kDatePickerFade,
        [this, show] {
            recordMonthPicker->setAlpha(show ? 1 : 0);
            timelineLabel->setAlpha(show ? 0.4 : 1);
            timelineBKView->setAlpha(show ? 0.4 : 1);
            for (kit::View* v : {static_cast<kit::View*>(&recordCalendar->pagesView()), &recordCalendar->weekdayView()})
                v->setAlpha(show ? 0 : 1);
        },
        [weak, show](bool) {
            auto self = std::static_pointer_cast<PBCalendarController>(weak.lock());
            if (!self) return;
            self->datePickerFading_ = false;
            if (show) {
                self->isShowDatePicker_ = true;
            } else {
                self->datePickerHidden();
            }
        });
}

void PBCalendarController::datePickerHidden() {
    isShowDatePicker_ = false;
    timelineBKView->setUserInteractionEnabled(true);
    setTimelineButtonsEnabled(true, true);
    timeLinePlusView->clearBarRects();
    recordCalendar->setCurrentPage(recordMonthPicker->date(), false);
    // Has to precede the posted search, which reads the month from currMonthDate_. The search runs
    // even if the picker closes on the month it opened with.
    setMonthDate(recordMonthPicker->date());
    std::weak_ptr<kit::ViewController> weak = weak_from_this();
    kit::RunLoop::main().post([weak] {
        auto self = std::static_pointer_cast<PBCalendarController>(weak.lock());
        if (!self) return;
        self->enableTimelineViews(false);
        self->reloadAvailableDates();
    });
}

// ---- channels, options, play ----

void PBCalendarController::addChannel(const std::optional<std::string>& list) {
    if (calendarScreen) calendarScreen->enableBarButtonItems(true);
    if (!list || list == chStrVal_) return;
    chStrVal_ = list;
    enableTimelineViews(false);
    // The cached results belong to the former channels and would otherwise answer the new search.
    if (timeLine_) timeLine_->recordSearch().cache().removeAllRecordDictionary();
    reloadAvailableDates();
}

void PBCalendarController::btnCH() {
    if (!UtilityPB::exists() || !UtilityPB::shared().delegate) return;
    UtilityPB& pb = UtilityPB::shared();
    // Set before the host is called and taken back if it declines. While it is set, the next
    // viewDidAppearManual only takes over the chosen channels.
    isExternalCHLayout = true;
    // A tablet's play view beside the calendar may have changed the channels: the page offers
    // those.
    if (pb.isPad && timeLine_ && timeLine_->pbChannelChangedFromPlaybackView) {
        chStrVal_ = timeLine_->attachCHStrVal().value_or("1");
        timeLine_->pbChannelChangedFromPlaybackView = false;
    }
    if (!pb.delegate->pushExternalCHLayoutWithCHStrVal(pb.pbTimelineSearch, chStrVal_.value_or("1"), 1))
        isExternalCHLayout = false;
}

void PBCalendarController::btnOption() {
    if (!UtilityPB::exists() || !UtilityPB::shared().delegate) return;
    isExternalOptionLayout = true;
    // Cleared on the way out, so on return it is true only if the options were changed meanwhile,
    // and only then is anything reloaded.
    eventOptionChanged = false;
    if (!UtilityPB::shared().delegate->pbPushExternalOptionLayout(UtilityPB::shared().pbTimelineSearch))
        isExternalOptionLayout = false;
}

void PBCalendarController::btnPlay() {
    if (calendarScreen && calendarScreen->pbTimelineSearchViewController() && UtilityPB::exists() &&
        UtilityPB::shared().datasource && !UtilityPB::shared().datasource->getSpecifiedFlagForPB(2).value_or(false))
        calendarScreen->pbTimelineSearchViewController()->isAppResigned = false;
    // A press during a running search does nothing, which is why didReloadTimeLineFromView holds a
    // waiting play back until the search ends.
    if (timeLine_ && timeLine_->cgiTreadRunning()) return;
    if (calendarScreen) calendarScreen->btnPlay();
}

void PBCalendarController::btnOK() {
    if (!isActive_) return;
    // One confirmation per appearance: a second press is ignored until viewDidAppearManual sets
    // the flag again.
    isActive_ = false;
    if (!timeLine_ || !selectedTime_) return;
    // The time and channels are handed over before the controller is told that the page was
    // confirmed, so it already has them when it reacts.
    timeLine_->pbCalendarControllerDidSelectedTime(*selectedTime_, chStrVal_);
    timeLine_->didClickedButtonOKForPBCalendarController(static_cast<PBCalendarLink*>(this));
}

void PBCalendarController::recordSearchRunning(bool running) {
    if (calendarScreen) calendarScreen->hideCalendarViewNavigationBarItems(running);
    // Another day or month cannot be chosen while a search is running, so an answer meets the
    // selection it was asked for.
    if (recordCalendar) recordCalendar->setUserInteractionEnabled(!running);
}

// ---- appearance ----

void PBCalendarController::viewWillAppear(bool) {
    if (!kit::Screen::main().isTablet())
        if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, false);
}

void PBCalendarController::viewDidDisappear(bool) {
    if (!calendarScreen || !calendarScreen->disappearSkipFlag) isLoadAvailableDates_ = false;
}

// Brings the page up to date when it shows again. Coming from the channel choice it only applies
// the new list; coming from the options it reloads only after a change and keeps the day and time;
// otherwise it settles the channel list, selects the target day and starts the month search.
void PBCalendarController::viewDidAppearManual(bool animated) {
    if (calendarScreen && (calendarScreen->appearSkipFlag || calendarScreen->isAppInBackground())) return;
    isLoadAvailableDates_ = false;
    if (isExternalCHLayout) {
        addChannel(externalCHLayoutChStrVal);
        externalCHLayoutChStrVal.reset();
        isExternalCHLayout = false;
        return;
    }
    const bool pad = kit::Screen::main().isTablet();
    isActive_ = true;
    // On a tablet the caller asks for a reload through `animated`; elsewhere each ordinary
    // appearance reloads.
    bReloadData_ = pad ? animated : true;
    const bool fromOption = isExternalOptionLayout;
    if (fromOption) {
        isExternalOptionLayout = false;
        if (!eventOptionChanged) return;
        if (timeLine_) timeLine_->recordSearch().cache().removeAllRecordDictionary();
    }
    if (timeLine_) {
        // Whatever covered the playback is gone once the page shows.
        timeLine_->enableResButton();
        timeLine_->setBCoverFlag(false);
        timeLine_->updateUIForCover();
        std::optional<std::string> list;
        // A change made on the calendar goes before the list of the play view, which may still
        // hold the older channels.
        if (pbChannelChangedFromCalendar) {
            pbChannelChangedFromCalendar = false;
            list = chStrVal_;
        } else if (timeLine_->channelDynamicalView()) {
            list = timeLine_->channelDynamicalView()->attachCHStrVal();
        }
        // Once in the page's life the device's stored channel list takes precedence, if it has one
        // that differs.
        if (!bCorrectionCH_) {
            bCorrectionCH_ = true;
            DeviceInfo* device = timeLine_->getDeviceInfo();
            if (device && !device->pbTimelineSearchCHStrVal.empty() && list != device->pbTimelineSearchCHStrVal)
                list = device->pbTimelineSearchCHStrVal;
        }
        if (!list || list->empty()) {
            chStrVal_ = "1";
            bReloadData_ = true;
        } else if (list != chStrVal_) {
            // Other channels need a new search even when the caller asked for no reload.
            chStrVal_ = list;
            bReloadData_ = true;
        }
    }
    // Reached without a list when there is no playback controller.
    if (!chStrVal_) chStrVal_ = "1";
    if (!bReloadData_ && !fromOption) {
        // The strip stays as it is: a play waiting for its reload goes now.
        if (waitForPlaying) {
            std::weak_ptr<kit::ViewController> weak = weak_from_this();
            kit::RunLoop::main().post([weak] {
                if (auto self = std::static_pointer_cast<PBCalendarController>(weak.lock()))
                    self->didReloadTimeLineFromView(nullptr);
            });
        }
        return;
    }
    const std::time_t target = defaultScrollDate.value_or(std::time_t(pbWallSeconds()));
    const kit::CalendarDate day = dayOf(target);
    if (!fromOption) {
        // An earlier selection on another day is removed before the new one is made, so two days
        // are not shown as chosen.
        if (auto chosen = recordCalendar->currSelectedDate(); chosen && *chosen != day) {
            recordCalendar->setCurrSelectedDate(std::nullopt);
            recordCalendar->reloadData();
        }
        recordCalendar->setCurrentPage({day.year, day.month, 1}, false);
        recordCalendar->setCurrSelectedDate(day);
        recordCalendar->selectRecordDate(day, true, false);
        setMonthDate(day);
    }
    std::weak_ptr<kit::ViewController> weak = weak_from_this();
    // Runs on the next turn of the main loop, after the calendar changes above. The strip stays
    // dimmed until the month's answer shows whether the day has recordings; after an option change
    // it returns to the time chosen before.
    kit::RunLoop::main().post([weak, fromOption, target] {
        auto self = std::static_pointer_cast<PBCalendarController>(weak.lock());
        if (!self) return;
        self->enableTimelineViews(false);
        self->scrollToTime(fromOption && self->selectedTime_ ? *self->selectedTime_ : target, false);
        self->reloadAvailableDates();
    });
}

}  // namespace screens
