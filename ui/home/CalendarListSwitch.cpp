/*
 * Puts a two-segment switch into a calendar screen's title and lays an event list over the
 * calendar when its second segment is chosen. calendarUpdateNavigation builds the switch, and
 * playSegmentAction then shows or hides the list, adding its view on first use. As the list is
 * only a subview, the calendar's appearance calls are passed on to it by hand. The methods share
 * the calendar, the switch and eventList, and cope with a missing one.
 */
#include "ui/home/CalendarListSwitch.h"

#include <string>
#include <vector>

#include "kit/Bars.h"
#include "kit/Image.h"
#include "kit/Inputs.h"
#include "playback/screens/PBCalendarViewController.h"
#include "playback/screens/PBTimelineSearchViewController.h"
#include "ui/home/HomeBars.h"
#include "ui/home/PlaybackHost.h"

namespace {

// The picture redrawn with the same pixels at the switch's scale, so it shows smaller.
kit::Image segmentImage(const char* name) {
    const kit::Image image = kit::Image::named(name);
    // A missing picture is handed back as it is, having no size to scale.
    if (image.isNull()) return image;
    const double s = CalendarListSwitch::kImageScale;
    // At a scale of 2, a picture 60 pixels wide would be asked for at 30 points and keep its 60
    // pixels.
    return image.scaled({image.pixelWidth() / s, image.pixelHeight() / s}, s);
}

}  // namespace

void CalendarListSwitch::calendarUpdateNavigation(const std::shared_ptr<screens::PBCalendarViewController>& calendar) {
    if (!calendar) return;
    calendar_ = calendar;
    auto control = kit::make<kit::SegmentedControl>(std::vector<std::string>{"Calendar", "List"});
    homebars::styleListModeSwitch(*control, env_.barColors());
    control->momentary = false;
    control->setImage(segmentImage("addr_play2_w"), kCalendarSegment);
    control->setImage(segmentImage("addr_log_remote_w"), kListSegment);
    control->setWidth(kSegmentWidth, kCalendarSegment);
    control->setWidth(kSegmentWidth, kListSegment);
    control->setFrame({0, 0, 2 * kSegmentWidth, control->sizeThatFits({}).height});
    // Selected before the action is attached, so the initial choice cannot run playSegmentAction.
    control->setSelectedSegmentIndex(kCalendarSegment);
    // The control may outlive this object; the weak flag is tested before the raw this is used.
    std::weak_ptr<bool> alive = alive_;
    control->addAction(kit::ValueChanged, [this, alive](kit::Control& sender) {
        if (alive.lock()) playSegmentAction(static_cast<kit::SegmentedControl&>(sender));
    });
    segmented_ = control;
    calendar->navigationItem().setTitle("");
    calendar->navigationItem().setTitleView(control);
}

std::optional<int> CalendarListSwitch::selectedSegment() const {
    // Without the calendar the switch's last index means nothing, so no segment is reported.
    if (!segmented_ || !calendar()) return std::nullopt;
    return segmented_->selectedSegmentIndex();
}

bool CalendarListSwitch::listShown() const {
    // An empty selectedSegment compares unequal to kListSegment, so a lost calendar counts as list
    // not shown.
    return eventList && eventList->isInitView() && selectedSegment() == kListSegment;
}

void CalendarListSwitch::playSegmentAction(kit::SegmentedControl& control) {
    const int segment = control.selectedSegmentIndex();
    auto shown = calendar();
    // The calendar hears of each change first, before the list is touched.
    if (shown) shown->calendarSegmentedControlDidChanged(segment);
    if (segment == kListSegment) {
        if (!eventList) return;
        if (!eventList->isInitView()) {
            // Calendar mode is set before view() is asked for, so the view is first used in that
            // mode. The steps after this block are for a list shown again.
            eventList->setIsCalendarMode(true);
            if (shown) {
                auto view = eventList->view();
                view->setFrame(shown->view()->bounds());
                shown->view()->addSubview(view);
            }
            return;
        }
        eventList->updateNavRightButtons(0);
        eventList->view()->setHidden(false);
        eventList->setSkipDisappear(false);
        if (env_.activityViewUp()) env_.reShowActivityViewForEventList();
        return;
    }
    if (segment != kCalendarSegment || !eventList) return;
    // Hidden, not removed, so that returning to the list only has to show it again.
    if (eventList->isInitView()) eventList->view()->setHidden(true);
    eventList->setSkipDisappear(true);
    if (env_.activityViewUp()) env_.hideActivityViewForTempForEventList();
}

// The appearance notices matter only for the calendar carrying the switch: the download roads
// open a calendar too, and their play type must stay.
void CalendarListSwitch::calendarViewWillAppear() {
    auto shown = calendar();
    if (!shown) return;
    if (listShown()) {
        // A list that was playing a clip gets the timeline screen back before it is told that it
        // appears.
        if (eventList->viewState() == PlaybackEventList::kStatePlayingClip) env_.setTimelineScreen(shown->container());
        eventList->viewWillAppearManual();
    }
    // Set with the calendar in front as well as with the list.
    env_.setPlayType(kPlayTimeline);
}

void CalendarListSwitch::calendarViewDidAppear() {
    // Forwarded only when the list's own pending action asks for it.
    if (listShown() && eventList->viewDidAction() == PlaybackEventList::kActionDidAppear)
        eventList->viewDidAppearManual();
}

void CalendarListSwitch::calendarViewWillDisappear() {
    // Tablet only. The list's state decides, not the chosen segment, so a playing clip is told
    // even while the list is hidden.
    if (!env_.isPad() || !eventList) return;
    if (eventList->viewState() == PlaybackEventList::kStatePlayingClip) eventList->viewWillDisappearManual();
}

bool CalendarListSwitch::checkPlaybackViewIsUnderProcessing() const {
    // Needs both an active list and a busy network; with no list the answer is false.
    return eventList && eventList->isActive() && env_.isNetworkBusy();
}
