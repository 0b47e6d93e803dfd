// The calendar page: a month whose record days wear rings, a day strip scrolled under a fixed
// needle to the second to start from, and a play button. The timeline controller does the
// device work (record days of the months around the page, minutes of the chosen day) and gets
// the chosen time when the playback container comes on screen. Built by the calendar screen
// from one of its three layouts. Main thread.
#pragma once

#include <chrono>

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/ScrollView.h"
#include "kit/ViewController.h"
#include "playback/screens/PBCalendarLink.h"
#include "playback/screens/PBRecordCalendar.h"
#include "playback/screens/TimeLineView.h"

namespace kit {
class Label;
class ImageView;
}
class CustomizedView;

namespace screens {

class PBTimeLineController;
class PBCalendarViewController;

// Where the page's views go: one per layout (small phone or pad, medium and large phone).
struct PBCalendarLayout {
    double calendarHeight;  // the month, its header included
    double labelHeight;     // the time under the needle
    double stripAreaHeight; // the plate behind the day strip
    double bottomHeight;    // the bar holding play and zoom
    double playWidth, playHeight;
};
// The layout named by a storyboard name, or none for an unknown name.
std::optional<PBCalendarLayout> pbCalendarLayout(const std::string& storyboard);

class PBCalendarController final : public kit::ViewController,
                                   public PBCalendarLink,
                                   public TimeLineDelegate,
                                   public TimeLineDataSource {
public:
    static constexpr double kDayWidthZoomed = 10240, kDayWidth = 1024, kStripHeight = 40;
    // The month picker fades in over the month, and out, in this many seconds.
    static constexpr double kDatePickerFade = 0.25;

    // The page of a layout, its views built and laid out in `frame`.
    static std::shared_ptr<PBCalendarController> instantiate(const std::string& storyboard, const kit::Rect& frame,
                                                             int layoutScreenType);
    ~PBCalendarController() override;
    std::string_view className() const override { return "PBCalendarController"; }

    // ---- links ----
    void setPbTimeLineController(PBTimeLineController* controller);
    PBTimeLineController* pbTimeLineController() const { return timeLine_; }
    PBCalendarViewController* calendarScreen = nullptr;  // not owned

    // ---- the timeline controller's side (PBCalendarLink) ----
    bool isLoadAvailableDates() const override { return isLoadAvailableDates_; }
    bool isActive() const override { return isActive_; }
    void didReloadAvailableDates(const std::vector<std::time_t>& dates) override;
    void didReloadAvailableTimes(const std::vector<uint32_t>& masks, const std::optional<std::string>& events) override;
    void recordSearchRunning(bool running) override;
    // The page itself: its backdrop lies behind the calendar, where an indicator would not show.
    std::shared_ptr<kit::View> waitingHostView() override { return view(); }
    void btnOK() override;
    std::optional<std::string> currChStrVal() const override { return chStrVal_; }
    void timeLineControllerGone() override { timeLine_ = nullptr; }

    // ---- operations ----
    void reloadAvailableDates();
    void reloadCalendar();
    void reloadAvailableTimes();
    std::optional<std::time_t> getCalendarSelectedTime() const override { return selectedTime_; }
    void setDefaultScrollDate(std::time_t date) override { defaultScrollDate = date; }
    bool takeDoNotUpdateScrollDate() override { return std::exchange(doNotUpdateScrollDate, false); }
    void addChannel(const std::optional<std::string>& list);
    void changeLayoutStyle(int style);
    void btnPlay();
    void btnCH();
    void btnOption();
    // Shows or hides the month picker (ignored while it fades); hidden, it turns the page to its
    // month and reloads the record days.
    void btnDatePicker();
    void setMonthDate(const kit::CalendarDate& month);
    bool checkAvailableDate(const kit::CalendarDate& d) const { return recordCalendar->checkAvailableDate(d); }
    // Puts the needle on `t` (its day goes to the strip).
    void scrollToTime(std::time_t t, bool animated);
    // The label's text and colour and `selectedTime` from the strip's offset.
    void timelineStringFromContentOffset();
    void enableTimelineViews(bool on);
    // Appearance steps; `animated` as the platform gives it.
    void viewDidAppearManual(bool animated) override;

    void viewDidAppear(bool animated) override { viewDidAppearManual(animated); }
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // ---- TimeLineDelegate ----
    void didReloadTimeLineFromView(TimeLineView* view) override;

    // ---- state (read by the screen, the timeline controller and tests) ----
    std::optional<std::time_t> defaultScrollDate;
    std::optional<kit::CalendarDate> currSelectedDate() const { return recordCalendar->currSelectedDate(); }
    kit::CalendarDate currMonthDate() const { return currMonthDate_; }
    const std::optional<std::string>& chStrVal() const { return chStrVal_; }
    const std::vector<uint32_t>& availableTimes() const { return availableTimes_; }
    int layoutStyle() const { return layoutStyle_; }
    int layoutScreenType = 1;
    kit::Point scrollContentOffset;  // the month's offset at the last day chosen
    bool waitForPlaying = false;
    // How long a waiting play waits for a running record search: 0.2 s steps, 30 s at most.
    static constexpr std::chrono::milliseconds kPlayWaitStep{200};
    static constexpr int kPlayWaitLimit = 150;
    bool doNotUpdateScrollDate = false;
    bool pbChannelChangedFromCalendar = false;
    bool isExternalCHLayout = false;
    std::optional<std::string> externalCHLayoutChStrVal;
    bool isExternalOptionLayout = false;
    bool eventOptionChanged = false;
    bool isShowDatePicker() const { return isShowDatePicker_; }
    bool isScrolling() const { return isScrolling_; }

    // ---- outlets ----
    std::shared_ptr<PBRecordCalendar> recordCalendar;
    std::shared_ptr<PBRecordMonthPicker> recordMonthPicker;
    std::shared_ptr<kit::Button> datePickerBtn;
    std::shared_ptr<kit::ScrollView> timelineScrollView;
    std::shared_ptr<TimeLineBKView> timelineBKView;
    std::shared_ptr<kit::ImageView> timelineIndicator;
    std::shared_ptr<kit::Label> timelineLabel;
    std::shared_ptr<PlayButton> playButton;
    std::shared_ptr<kit::View> blurView;
    std::shared_ptr<CustomizedView> bottomBKView;
    std::shared_ptr<kit::Button> calibrationBtn;
    std::shared_ptr<TimeLinePlusView> timeLinePlusView, leftTimeLinePlusView, rightTimeLinePlusView;

private:
    int playWaits_ = 0;
    class ScrollDelegate;
    PBCalendarController() = default;
    void viewDidLoadInCode(const PBCalendarLayout& layout, const kit::Rect& frame);
    void initTimelineViews();
    void loadAvailableDatesFromDates(const std::vector<std::time_t>& dates);
    void daySelected(const kit::CalendarDate& d);
    void pageChanged();
    void calendarScrollEnded();
    void datePickerHidden();
    void timelineSettled();
    double stripWidth() const { return layoutStyle_ ? kDayWidthZoomed : kDayWidth; }
    // x of the needle on the strip, from the scroll view's offset.
    double needleX() const;
    bool needleOnRecord() const;
    void refreshControls();
    void setTimelineButtonsEnabled(bool play, bool zoom);
    std::optional<kit::Image> hostImage(int id) const;

    PBTimeLineController* timeLine_ = nullptr;  // not owned
    std::optional<std::string> chStrVal_;
    bool bCorrectionCH_ = false;
    std::vector<uint32_t> availableTimes_;
    std::optional<std::string> availableEventTimes_;
    std::optional<std::time_t> selectedTime_;
    kit::CalendarDate currMonthDate_{2000, 1, 1};
    std::optional<kit::CalendarDate> deselectDate_;
    int layoutStyle_ = 1;
    bool isActive_ = false;
    bool bReloadData_ = false;
    bool isLoadAvailableDates_ = false;
    bool isShowDatePicker_ = false;
    bool datePickerFading_ = false;
    bool isScrolling_ = false;
    std::shared_ptr<ScrollDelegate> scrollDelegate_;
};

}  // namespace screens
