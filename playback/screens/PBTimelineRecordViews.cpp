/*
 * Stores each search answer in the members and draws it into the centre, left and right views.
 * Drawing reads the stored copies, so showKeptMinutes() can repeat it later without a new search.
 * A null view is skipped, but its answer is still kept.
 */
#include "playback/screens/PBTimelineRecordViews.h"

#include "playback/screens/TimeLineView.h"

namespace {

void markUsed(TimeLinePlusView* view) {
    if (view && !view->isUsed()) view->setUsedStateThread();
}

void showMonth(TimeLinePlusView* view, const PBMonthRecords& month) {
    // An empty month returns before any drawing, so the view keeps the bars it had.
    if (!view || month.empty()) return;
    view->setBarRectsWithMultiTimes(month.dayNumbers(), month.dayMasks());
    view->reloadTimeLine();
}

void showMinutes(TimeLinePlusView* view, const std::vector<uint32_t>& masks, const std::optional<std::string>& event) {
    if (!view) return;
    view->setBarRectsWithTimes(masks, event ? std::string_view(*event) : std::string_view());
    markUsed(view);
}

std::optional<std::string> nonEmpty(const std::optional<std::string>& s) {
    return s && !s->empty() ? s : std::nullopt;
}

}  // namespace

void PBTimelineRecordViews::getEventRecordDaysFinished(const PBDaysResult& result) {
    days = result.days;
    daysLeft = result.days_left;
    daysRight = result.days_right;
    showMonth(currTimeLinePlusView, days);
    showMonth(leftTimeLinePlusView, daysLeft);
    showMonth(rightTimeLinePlusView, daysRight);
    // Done apart from showMonth() so that a view whose month came back empty counts as used too.
    markUsed(currTimeLinePlusView);
    markUsed(leftTimeLinePlusView);
    markUsed(rightTimeLinePlusView);
}

void PBTimelineRecordViews::getEventRecordMinsFinished(const PBMinsResult& result) {
    // Events are stored before the first draw because showMinutes() is given the members, not the
    // result.
    minsEvent = nonEmpty(result.mins_event);
    minsEventLeft = nonEmpty(result.mins_event_left);
    minsEventRight = nonEmpty(result.mins_event_right);
    mins = result.mins;
    showMinutes(currTimeLinePlusView, mins, minsEvent);
    minsLeft = result.mins_left;
    minsRight = result.mins_right;
    showMinutes(leftTimeLinePlusView, minsLeft, minsEventLeft);
    showMinutes(rightTimeLinePlusView, minsRight, minsEventRight);
}

void PBTimelineRecordViews::showKeptMinutes() {
    showMinutes(currTimeLinePlusView, mins, minsEvent);
    // Side views without kept masks are left as they are, while the centre is redrawn even with an
    // empty list.
    if (!minsLeft.empty()) showMinutes(leftTimeLinePlusView, minsLeft, minsEventLeft);
    if (!minsRight.empty()) showMinutes(rightTimeLinePlusView, minsRight, minsEventRight);
}

// Clears the stored answers only; the views keep their bars until something draws them again.
void PBTimelineRecordViews::removeAllRecords() {
    days = daysLeft = daysRight = {};
    mins.clear();
    minsLeft.clear();
    minsRight.clear();
    minsEvent = minsEventLeft = minsEventRight = std::nullopt;
}
