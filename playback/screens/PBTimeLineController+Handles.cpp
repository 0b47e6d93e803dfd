// The clip handles of edit mode: a dragged handle's time follows it over the timeline; a released
// one snaps to the calibration and keeps the clip ordered and at most 180 s long.
#include "playback/screens/PBTimeLineController.h"
#include "playback/screens/PBTimelineRules.h"
#include "playback/screens/TimeLineView.h"

namespace screens {

namespace {

// The handle's x in the strip (the strip lays its handles out in its own coordinates).
double handleX(const kit::View* handle) { return handle ? handle->center().x : 0; }

}  // namespace

// Maps the handle's centre from strip coordinates into the TimeLinePlusView under it, which then
// turns that x into a time. viewX and view are written only when such a view is found. A null
// handle is read as x 0.
std::optional<double> PBTimeLineController::handleTime(const kit::View* handle, double* viewX,
                                                      TimeLinePlusView** view) const {
    TimeLinePlusView* holder = nullptr;
    const double x = timelineEditXFromTimelineBKX(handleX(handle), &holder);
    if (!holder) return std::nullopt;
    if (viewX) *viewX = x;
    if (view) *view = holder;
    return TimeLineView::timeIntervalFromTimeLineInfos(holder->timeForPos({x, 0}));
}

// Both stored times of the touched end start from the handle's place. If no time is found there,
// the touched flag and the base position stay as they were.
void PBTimeLineController::handleBegan(kit::View* handle, bool head) {
    double x = 0;
    const std::optional<double> t = handleTime(handle, &x, nullptr);
    if (!t) return;
    (head ? headEdit_ : tailEdit_) = *t;
    (head ? headDL_ : tailDL_) = *t;
    (head ? isTouchedHeadEditView_ : isTouchedTailEditView_) = true;
    (head ? baseHeadEditPos_ : baseTailEditPos_) = x;
}

void PBTimeLineController::handleMoved(kit::View* handle, bool head) {
    if (!handle || !timelineBackgroundView_ || !timelineBKView_) return;
    const kit::Point c = handle->center();
    // The centre is corrected before the time is read, so the stored time belongs to the place
    // where the handle is shown.
    const double kept = pbClampedHandleCentre(c.x, timelineBackgroundView_->frame());
    if (kept != c.x) handle->setCenter({kept, c.y});
    const std::optional<double> t = handleTime(handle, nullptr, nullptr);
    if (!t) return;
    (head ? headEdit_ : tailEdit_) = *t;
    (head ? headDL_ : tailDL_) = *t;
    if (head) {
        timelineBKView_->setHeadEditViewBKNormal();
    } else {
        timelineBKView_->setTailEditViewBKNormal();
    }
}

void PBTimeLineController::handleEnded(kit::View* handle, bool head) {
    if (!timelineBKView_) return;
    double x = 0;
    TimeLinePlusView* view = nullptr;
    // The time returned here serves only as a check; the released time is read again below from
    // the snapped x.
    if (!handleTime(handle, &x, &view)) return;
    const double snapped = pbSnappedHandleX(x, view->getIntervalCalibration(), view->layoutStyle());
    const double released = TimeLineView::timeIntervalFromTimeLineInfos(view->timeForPos({snapped, 0}));
    // The drag has already written the moving end into headEdit_ or tailEdit_, so this range holds
    // the last dragged time and not the one from before the touch.
    const PBClipRange before{headEdit_, tailEdit_};
    const PBClipRange after = head ? pbReleasedHead(before, released, headEdit_)
                                   : pbReleasedTail(before, released, tailEdit_);
    // The touched flag is cleared only after updateEditViews, which still finds the handle marked
    // as touched.
    setEditTimeIntervals(after.head, after.tail);
    // The move's animation is instant here; its end clears the touch.
    updateEditViews();
    (head ? isTouchedHeadEditView_ : isTouchedTailEditView_) = false;
    (head ? baseHeadEditPos_ : baseTailEditPos_) = 0;
}

// The six callbacks share three methods; true selects the head's fields and false the tail's. The
// strip passed in is not used.
void PBTimeLineController::beganHeadEditView(EditTimeLineBKView*, kit::View* head) { handleBegan(head, true); }
void PBTimeLineController::beganTailEditView(EditTimeLineBKView*, kit::View* tail) { handleBegan(tail, false); }
void PBTimeLineController::movedHeadEditView(EditTimeLineBKView*, kit::View* head) { handleMoved(head, true); }
void PBTimeLineController::movedTailEditView(EditTimeLineBKView*, kit::View* tail) { handleMoved(tail, false); }
void PBTimeLineController::endedHeadEditView(EditTimeLineBKView*, kit::View* head) { handleEnded(head, true); }
void PBTimeLineController::endedTailEditView(EditTimeLineBKView*, kit::View* tail) { handleEnded(tail, false); }

// The touch state changes ends together with the times, so a drag under way goes on under the
// other role. With head 100 and tail 40 the new range is 40 to 100.
void PBTimeLineController::swapHeadEditView(EditTimeLineBKView*, kit::View*, kit::View*) {
    std::swap(isTouchedHeadEditView_, isTouchedTailEditView_);
    std::swap(baseHeadEditPos_, baseTailEditPos_);
    setEditTimeIntervals(tailEdit_, headEdit_);
}

}  // namespace screens
