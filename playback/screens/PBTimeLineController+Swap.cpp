// The timeline's three day views after the scroller rotated them past a boundary: the selected
// day moves by one and the view that came in on the far side loses its stale bars.
#include "playback/engine/objects/UtilityPB.h"
#include "playback/screens/PBTimeLineController.h"
#include "playback/screens/TimeLineView.h"

namespace screens {

namespace {

TimeLinePlusView* dayView(InfiniteScrollView& scroller, int position) {
    return dynamic_cast<TimeLinePlusView*>(scroller.layerViewAtIndex(position, 0));
}

}  // namespace

void PBTimeLineController::infiniteScrollViewContentViewsSwapped(InfiniteScrollView& scroller) {
    PBTimelineRecordViews& v = recordViews_;
    TimeLinePlusView* oldCentre = v.currTimeLinePlusView;
    if (!v.leftTimeLinePlusView || !oldCentre || !v.rightTimeLinePlusView) return;
    TimeLinePlusView *left = dayView(scroller, 0), *centre = dayView(scroller, 1), *right = dayView(scroller, 2);
    if (!left || !centre || !right) return;
    for (TimeLinePlusView* view : {left, centre, right}) view->setIsUsed(false);
    // The old centre went to the left: the timeline moved on to the next day.
    const bool forwards = oldCentre != right;
    // Only a move of the user's changes the day; the controller's own offsets do not.
    if (layoutStyle_ != 2 && scroller.model().scrolling()) selectedDate_ = pbSwappedDate(selectedDate_, forwards);
    (forwards ? right : left)->clearBarRects();
    v.leftTimeLinePlusView = left;
    v.currTimeLinePlusView = centre;
    v.rightTimeLinePlusView = right;
    if (layoutStyle_ == 2) return;
    centre->setCurrTimeLineInfos(pbTimeLineInfosOf(selectedDate_));
    left->setCurrTimeLineInfos(pbTimeLineInfosOf(pbSwappedDate(selectedDate_, false)));
    right->setCurrTimeLineInfos(pbTimeLineInfosOf(pbSwappedDate(selectedDate_, true)));
}

}  // namespace screens
