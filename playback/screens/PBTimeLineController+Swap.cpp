// The periods of the timeline's three views: the day before, the selected day and the day after
// (one minute each at scale 2), and their rotation when the scroller swaps them past a boundary.
#include "playback/engine/objects/UtilityPB.h"
#include "playback/screens/PBTimeLineController.h"
#include "playback/screens/TimeLineView.h"

namespace screens {

namespace {

TimeLinePlusView* dayView(InfiniteScrollView& scroller, int position) {
    return dynamic_cast<TimeLinePlusView*>(scroller.layerViewAtIndex(position, 0));
}

}  // namespace

void PBTimeLineController::updateTimeLineInfosForHourMinStyle() {
    PBTimelineRecordViews& v = recordViews_;
    if (!v.leftTimeLinePlusView || !v.currTimeLinePlusView || !v.rightTimeLinePlusView) return;
    v.currTimeLinePlusView->setCurrTimeLineInfos(pbTimeLineInfosOf(selectedDate_));
    v.leftTimeLinePlusView->setCurrTimeLineInfos(pbTimeLineInfosOf(pbSwappedDate(selectedDate_, false)));
    v.rightTimeLinePlusView->setCurrTimeLineInfos(pbTimeLineInfosOf(pbSwappedDate(selectedDate_, true)));
}

std::optional<std::vector<uint32_t>> PBTimeLineController::keptMinutes(std::time_t when) {
    if (auto cached = search_->cache().getMinuteRecords({when, chStrVal_, 1, {}, {}, {}}, false)) return cached;
    if (pbSameDay(when, selectedDate_) && !recordViews_.mins.empty()) return recordViews_.mins;
    return std::nullopt;
}

// Each view shows its own minute: its labels are drawn again and its bar comes from the day's
// kept minutes (the cache answers at once; nothing here asks the device).
void PBTimeLineController::updateTimeLineInfosForSecStyle() {
    PBTimelineRecordViews& v = recordViews_;
    if (!v.leftTimeLinePlusView || !v.currTimeLinePlusView || !v.rightTimeLinePlusView) return;
    const struct {
        TimeLinePlusView* view;
        std::time_t at;
    } minutes[] = {{v.leftTimeLinePlusView, selectedDate_ - 60},
                   {v.currTimeLinePlusView, selectedDate_},
                   {v.rightTimeLinePlusView, selectedDate_ + 60}};
    for (const auto& [view, at] : minutes) {
        view->setCurrTimeLineInfos(pbTimeLineInfosOf(at));
        if (view->layoutStyle() != 2) continue;
        const std::optional<std::vector<uint32_t>> masks = keptMinutes(at);
        if (!masks) {
            view->clearBarRects();
            view->updateLayoutStyle();
            continue;
        }
        view->setBarRectsWithTimes(*masks);
        if (!view->isUsed()) view->setUsedStateThread();
    }
    if (auto masks = keptMinutes(selectedDate_)) recordViews_.mins = *masks;
    if (auto masks = keptMinutes(selectedDate_ - 60)) recordViews_.minsLeft = *masks;
    if (auto masks = keptMinutes(selectedDate_ + 60)) recordViews_.minsRight = *masks;
}

void PBTimeLineController::infiniteScrollViewContentViewsSwapped(InfiniteScrollView& scroller) {
    PBTimelineRecordViews& v = recordViews_;
    TimeLinePlusView* oldCentre = v.currTimeLinePlusView;
    if (!v.leftTimeLinePlusView || !oldCentre || !v.rightTimeLinePlusView) return;
    TimeLinePlusView *left = dayView(scroller, 0), *centre = dayView(scroller, 1), *right = dayView(scroller, 2);
    if (!left || !centre || !right) return;
    for (TimeLinePlusView* view : {left, centre, right}) view->setIsUsed(false);
    // The old centre went to the left: the timeline moved on to the next day (minute).
    const bool forwards = oldCentre != right;
    (forwards ? right : left)->clearBarRects();
    v.leftTimeLinePlusView = left;
    v.currTimeLinePlusView = centre;
    v.rightTimeLinePlusView = right;
    if (layoutStyle_ == 2) {
        // The minute that came under the needle is the selected one, from its first second.
        const _TimeLineInfos c = centre->getCurrTimeLineInfos();
        selectedDate_ = pbMoment({c.year, c.month, c.day, c.hour, c.min, 0});
        updateTimeLineInfosForSecStyle();
        return;
    }
    // Only a move of the user's changes the day; the controller's own offsets do not.
    if (scroller.model().scrolling()) selectedDate_ = pbSwappedDate(selectedDate_, forwards);
    updateTimeLineInfosForHourMinStyle();
}

}  // namespace screens
