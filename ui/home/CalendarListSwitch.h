// The calendar screen's Calendar/List switch: when the host holds an event list, the calendar
// screen of a timeline playback shares its screen with it, a segmented control in the calendar's
// navigation bar choosing which one shows. The switch also answers the calendar's appearance
// notices for the event list and whether the event list is busy. Owned by the playback host;
// main thread.
#pragma once

#include <memory>
#include <optional>

#include "app/PlaybackEventList.h"

class PlaybackHostEnv;
namespace kit {
class SegmentedControl;
}

class CalendarListSwitch {
public:
    static constexpr int kCalendarSegment = 0, kListSegment = 1;
    // Each segment's width, points.
    static constexpr double kSegmentWidth = 50;
    // The segment pictures are drawn this many pixels per point.
    static constexpr double kImageScale = 2.6;

    explicit CalendarListSwitch(PlaybackHostEnv& env) : env_(env) {}

    // The event list the host holds, if any.
    std::shared_ptr<PlaybackEventList> eventList;

    // `calendarUpdateNavigation`: the switch becomes the calendar's title view, segment 0 chosen.
    void calendarUpdateNavigation(const std::shared_ptr<screens::PBCalendarViewController>& calendar);
    // `segmentedForPlay`; null before the first calendarUpdateNavigation.
    const std::shared_ptr<kit::SegmentedControl>& segmentedForPlay() const { return segmented_; }
    // The chosen segment while the calendar carrying the switch is open.
    std::optional<int> selectedSegment() const;
    // `playSegmentAction:` — the switch's value changed.
    void playSegmentAction(kit::SegmentedControl& control);

    void calendarViewWillAppear();
    void calendarViewDidAppear();
    void calendarViewWillDisappear();
    // `checkPlaybackViewIsUnderProcessing:`: the event list is active while the network is busy.
    bool checkPlaybackViewIsUnderProcessing() const;

private:
    // The calendar carrying the switch, while it is open.
    std::shared_ptr<screens::PBCalendarViewController> calendar() const { return calendar_.lock(); }
    bool listShown() const;

    PlaybackHostEnv& env_;
    std::weak_ptr<screens::PBCalendarViewController> calendar_;
    std::shared_ptr<kit::SegmentedControl> segmented_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
