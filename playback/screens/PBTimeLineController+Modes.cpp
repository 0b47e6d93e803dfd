// Edit, delete and audio modes of the timeline screen, and the clip range the edit handles show.
#include <cmath>

#include "compat/Log.h"
#include "kit/Control.h"
#include "playback/engine/objects/DeviceInfo.h"
#include "playback/screens/PBRecordCache.h"
#include "playback/screens/PBPlayViewBase.h"
#include "playback/screens/PBTimeLineController.h"
#include "playback/screens/TimeLineView.h"
#include "playback/widgets/ChannelStateView.h"

namespace screens {

namespace {

// Points kept free between a clip handle and each end of the strip. On a strip at x 0 that is 375
// wide, the handles stay between 15 and 360.
constexpr double kHandleInset = 15;
// Host pictures of the audio button while the grid chooses the audio (audio mode off, on).
constexpr int kAudioModeOffImage = 57, kAudioModeOnImage = 58;
// Distance from the selected time to each end of the default clip, in the unit of the timeline's
// time values, so the default clip is 60 long before rounding.
constexpr double kDefaultClipHalf = 30;

// Skips a button that has not been created, so a mode can be switched before the strip's buttons
// exist.
void setShown(const std::shared_ptr<kit::Button>& button, bool shown) {
    if (button) button->setHidden(!shown);
}

void setEnabled(const std::shared_ptr<kit::Button>& button, bool on) {
    if (button) button->setEnabled(on);
}

// A square view counts as portrait, and so does a null one, which skips the landscape-only moves
// of the bottom controls.
bool landscape(const kit::View* view) {
    return view && view->bounds().size.height < view->bounds().size.width;
}

// The fields go in as hour, minute, second, day, a fixed 0, month and year. They are plain
// numbers, so a swapped pair would still compile and give a wrong time.
double timelineTime(std::time_t when) {
    const PBCivil c = pbCivil(when);
    return TimeLineView::timeIntervalFromTimeLineInfos({c.hour, c.minute, c.second, c.day, 0, c.month, c.year});
}

}  // namespace

// Rewind and forward stay locked in edit mode only where the clip is fetched by CGI download.
bool PBTimeLineController::cgiDownloadLocksWinding() const {
    return deviceInfo_ && deviceInfo_->isSupportCGIDownloadPB.load() && !deviceInfo_->testNotSupportCGIDownloadPB;
}

// Hands the playback over first, then shows the handles, goes to scale 2 and locks the transport.
// disableEditMode undoes these steps, so a control locked here must be released there under the
// same condition.
void PBTimeLineController::enableEditMode(bool) {
    if (!deviceInfo_) return;
    // A running playback is handled like a press of play/pause with no sender; otherwise the
    // transport is told of the edit directly.
    if (transport_ && transport_->isPlaying()) {
        btnPlayPause(PBPlaySender::None);
    } else if (transport_) {
        transport_->handleEdit();
    }
    setShown(buttons.cutBtn, true);
    if (timelineBKView_) timelineBKView_->showEditViews();
    if (buttons.calibrationBtn) buttons.calibrationBtn->setAlpha(0);
    // Entered at scale 1, the flag is true, bkLayoutStyle_ becomes 1 and leaving restores 1.
    // Entered at 2, the flag is false and bkLayoutStyle_ is not written.
    editChangedScale_ = layoutStyle_ != 2;
    if (editChangedScale_) {
        // Saved before the next call, which overwrites layoutStyle_.
        bkLayoutStyle_ = layoutStyle_;
        updateTimelineCalibration(2);
    }
    setEnabled(buttons.playpauseBtn, false);
    if (cgiDownloadLocksWinding()) {
        setEnabled(buttons.rewindBtn, false);
        setEnabled(buttons.forwardBtn, false);
    }
    if (transport_) transport_->setControlToolbarEnabled(false);
    // The handles are placed after the scale change, because their x depends on layoutStyle_ and
    // on the periods the three views hold by then.
    updateEditViews();
    isEditMode_ = true;
}

// When edit mode is not on, the buttons and handles are still put back, but the scale stays as it
// is. The flag is therefore cleared last, after the scale has been restored.
void PBTimeLineController::disableEditMode(bool) {
    if (!deviceInfo_) return;
    setShown(buttons.cutBtn, false);
    if (timelineBKView_) timelineBKView_->hideEditViews();
    if (buttons.calibrationBtn) buttons.calibrationBtn->setAlpha(1);
    // Back to the scale edit mode replaced; entered at the minute scale, it stays there (a saved
    // scale from an earlier edit would otherwise throw the user to another scale).
    if (isEditMode_) updateTimelineCalibration(editChangedScale_ ? bkLayoutStyle_ : 2);
    setEnabled(buttons.playpauseBtn, true);
    // The same test as on entry; if the two differed, rewind and forward could stay disabled after
    // the edit.
    if (cgiDownloadLocksWinding()) {
        setEnabled(buttons.rewindBtn, true);
        setEnabled(buttons.forwardBtn, true);
    }
    if (transport_) transport_->setControlToolbarEnabled(true);
    isEditMode_ = false;
}

void PBTimeLineController::enableDeleteMode(bool) {
    if (channelDynamicalView_) channelDynamicalView_->enableDeleteMode();
    if (landscape(bkView_.get())) backwardBottomCtrlViewsLandscape(false);
    isDeleteMode_ = true;
}

void PBTimeLineController::disableDeleteMode(bool) {
    if (channelDynamicalView_) channelDynamicalView_->disableDeleteMode();
    // A toolbar faded to alpha 0 means the controls are out of sight, so leaving delete mode must
    // not bring the bottom ones back alone. A missing play view or toolbar counts as shown.
    const bool toolbarShown = !(playView_ && playView_->ctrlToolbar && playView_->ctrlToolbar->alpha() == 0);
    if (landscape(bkView_.get()) && toolbarShown) forwardBottomCtrlViewsLandscape(false);
    isDeleteMode_ = false;
}

void PBTimeLineController::enableAudioMode(bool) {
    // Audio mode belongs to the grid, which is audio type 0. With type 1 both this call and
    // disableAudioMode return before they touch the grid or isAudioMode_.
    if (audioType_ != 0) return;
    if (channelDynamicalView_) channelDynamicalView_->enableAudioMode();
    if (landscape(bkView_.get())) backwardBottomCtrlViewsLandscape(false);
    isAudioMode_ = true;
}

void PBTimeLineController::disableAudioMode(bool) {
    if (audioType_ != 0) return;
    if (channelDynamicalView_) channelDynamicalView_->disableAudioMode();
    // The first leave happens while the screen opens: the bottom controls are not up yet.
    if (disableAudioModeInitFlag_ && landscape(bkView_.get())) forwardBottomCtrlViewsLandscape(false);
    disableAudioModeInitFlag_ = true;
    isAudioMode_ = false;
}

// Type 0 lets the grid choose the audio, type 1 is for one channel. Other values are dropped and
// the current type stays.
void PBTimeLineController::switchAudioType(int type) {
    if (type != 0 && type != 1) return;
    audioType_ = type;
    if (channelDynamicalView_) channelDynamicalView_->showAllAudioViews(type == 0);
    kit::Button* audio = playView_ ? playView_->audioBtn.get() : nullptr;
    if (type == 0) {
        // A channel without sound shown alone left it disabled; the grid's audio mode needs it.
        if (audio) audio->setEnabled(true);
        // If the host has no picture for the id, the button keeps the one it has.
        if (const kit::Image image = pbHostImage(isAudioMode_ ? kAudioModeOnImage : kAudioModeOffImage); !image.isNull())
            setAudioBtnImage(image);
        return;
    }
    // One channel: the button follows the grid's selected speaker, and without one it rests.
    ChannelAudioSelectView* speaker = channelDynamicalView_ ? channelDynamicalView_->selectedChannelAudioSelectView() : nullptr;
    if (audio) audio->setEnabled(speaker != nullptr);
    // Here an empty image does reach the button, unlike in the grid branch above and in
    // updateAudioBtnImage, where it is filtered out.
    setAudioBtnImage(speaker && playView_ ? playView_->getAudioImageWithStatus(speaker->selected()) : kit::Image());
}

// Refreshes the picture only; whether the button is enabled is decided in switchAudioType.
void PBTimeLineController::updateAudioBtnImage() {
    if (!playView_) return;
    kit::Image image;
    if (audioType_ == 1) {
        ChannelAudioSelectView* speaker =
            channelDynamicalView_ ? channelDynamicalView_->selectedChannelAudioSelectView() : nullptr;
        // On a DVR the selected speaker decides, and without one the status is false, because
        // !isDvr() fails first. Other devices follow the play view's own audio state.
        if (isDvr() && speaker) image = playView_->getAudioImageWithStatus(speaker->selected());
        else image = playView_->getAudioImageWithStatus(!isDvr() && playView_->isAudioOn());
    } else {
        image = pbHostImage(isAudioMode_ ? kAudioModeOnImage : kAudioModeOffImage);
    }
    if (!image.isNull()) setAudioBtnImage(image);
}

// The play view's own buttons carry their pictures in front (the base view sets them so), so the
// pictures go there rather than behind, where both would show.
void PBTimeLineController::setAudioBtnImage(const kit::Image& image) {
    kit::Button* audio = playView_ ? playView_->audioBtn.get() : nullptr;
    if (!audio) return;
    audio->setImage(image, kit::StateNormal);
    audio->setImage(image, kit::StateHighlighted);
}

// Here the picture goes behind, as the background, and both states get the same one so that it
// does not change under a press.
void PBTimeLineController::setPlayPauseBtnImage(const kit::Image& image) {
    if (!buttons.playpauseBtn) return;
    buttons.playpauseBtn->setBackgroundImage(image, kit::StateNormal);
    buttons.playpauseBtn->setBackgroundImage(image, kit::StateHighlighted);
}

// Edit needs supportEditAndDump and a single channel in view, either by the grid's switch state 1
// or because there is just one. Cut follows edit and also needs edit mode. hideButtons applies the
// same rule, so the two must change together.
void PBTimeLineController::updateEditBtns() {
    if (!buttons.editBtn || !buttons.cutBtn) return;
    const bool single = channelDynamicalView_ && channelDynamicalView_->channelSwitchState() == 1;
    // Read before the change, so that the log line is written only on the step from hidden to
    // shown.
    const bool wasHidden = buttons.editBtn->isHidden();
    buttons.editBtn->setHidden(!(supportEditAndDump && (single || getCHCnt() == 1)));
    buttons.cutBtn->setHidden(buttons.editBtn->isHidden() || !isEditMode_);
    if (wasHidden && !buttons.editBtn->isHidden()) vm_log("PBTimeLineController: edit button shown\n");
}

void PBTimeLineController::supportEdit(bool on) {
    // A repeated value must not reach updateEditBtns, which could show the edit button again while
    // hideButtons keeps the strip's buttons hidden.
    if (supportEditAndDump == on) return;
    supportEditAndDump = on;
    updateEditBtns();
}

// ---- the clip range ----

void PBTimeLineController::setEditTimeIntervals(double head, double tail) {
    // Both pairs are written together, so each new clip range also resets headDL_ and tailDL_.
    headEdit_ = headDL_ = head;
    tailEdit_ = tailDL_ = tail;
}

void PBTimeLineController::defaultTimeIntervals() {
    const double t = timelineTime(selectedDate_);
    setEditTimeIntervals(t - kDefaultClipHalf, t + kDefaultClipHalf);
    updateEditTimeIntervals();
}

// Cuts both ends down to the unit of the scale: 10:05:42 becomes 10:00:00 at scale 0, 10:05:00 at
// scale 1 and stays 10:05:42 at scale 2.
void PBTimeLineController::updateEditTimeIntervals() {
    auto rounded = [this](double t) {
        _TimeLineInfos i = TimeLineView::timeLineInfosFromTimeInterval(t);
        if (layoutStyle_ == 0) i.min = 0;
        if (layoutStyle_ <= 1) i.sec = 0;
        i.days = 0;
        return TimeLineView::timeIntervalFromTimeLineInfos(i);
    };
    setEditTimeIntervals(rounded(headEdit_), rounded(tailEdit_));
}

TimeLinePlusView* PBTimeLineController::timeLineViewFromTimeInterval(double t) const {
    // A negative time stands for no clip and matches no view. On null, updateEditViews falls back
    // to editViewXBoundFromTimeInterval.
    if (t < 0) return nullptr;
    const _TimeLineInfos i = TimeLineView::timeLineInfosFromTimeInterval(t);
    for (TimeLinePlusView* view : {recordViews_.leftTimeLinePlusView, recordViews_.rightTimeLinePlusView,
                                   recordViews_.currTimeLinePlusView}) {
        if (!view) continue;
        const _TimeLineInfos v = view->getCurrTimeLineInfos();
        if (layoutStyle_ == 2 ? v.min == i.min : v.day == i.day) return view;
    }
    return nullptr;
}

// Turns an x inside one of the three views into an x in the strip. With a strip 400 wide and an
// offset of 500, x 520 in the centre view gives 200 + 520 - 500 = 220; in a left view 1000 wide it
// gives -780. The result may lie outside the strip, and the caller clamps it.
double PBTimeLineController::timelineBKXFromTimelineEditX(double x, const TimeLinePlusView* view) const {
    if (!view || !timelineInfiniteScrollView_ || !timelineBKView_) return 0;
    const double b = timelineBKView_->frame().size.width / 2 + x -
                     timelineInfiniteScrollView_->getContentOffsetBetweenBoundaries();
    const double width = view->frame().size.width;
    if (view == recordViews_.leftTimeLinePlusView) return b - width;
    if (view == recordViews_.rightTimeLinePlusView) return b + width;
    if (view == recordViews_.currTimeLinePlusView) return b;
    return 0;
}

// The reverse of timelineBKXFromTimelineEditX. With a strip 400 wide and views 1000 wide, offset
// 500 and x 220 give 520 in the centre view, while offset 100 and x 50 give -50, which is 950 in
// the left view.
double PBTimeLineController::timelineEditXFromTimelineBKX(double x, TimeLinePlusView** view) const {
    TimeLinePlusView* centre = recordViews_.currTimeLinePlusView;
    // Cleared first, so that an early return of 0 does not leave the caller with an old view.
    if (view) *view = nullptr;
    if (!centre || !timelineInfiniteScrollView_ || !timelineBKView_) return 0;
    double r = timelineInfiniteScrollView_->getContentOffsetBetweenBoundaries() + x -
               timelineBKView_->frame().size.width / 2;
    const double width = centre->frame().size.width;
    TimeLinePlusView* holder = centre;
    if (r < 0) {
        holder = recordViews_.leftTimeLinePlusView;
        // Only one width is added or taken away, so x must lie no further than one view from the
        // centre.
        r += width;
    } else if (r > width) {
        holder = recordViews_.rightTimeLinePlusView;
        r -= width;
    }
    if (view) *view = holder;
    return r;
}

// Adds the strip's own x origin. buildViewTree frames the strip at x 0, so the bound can be
// compared with the strip-relative x in updateEditViews.
double PBTimeLineController::leftEditViewXBound() const {
    return timelineBKView_ ? timelineBKView_->frame().origin.x + kHandleInset : 0;
}

double PBTimeLineController::rightEditViewXBound() const {
    return timelineBKView_ ? timelineBKView_->frame().origin.x + timelineBKView_->frame().size.width - kHandleInset
                           : 0;
}

// Serves times that no view shows: earlier than the left view's time gives the left bound, later
// than the right view's the right bound.
double PBTimeLineController::editViewXBoundFromTimeInterval(double t) const {
    if (t < 0 || !timelineInfiniteScrollView_ || !timelineBackgroundView_) return 0;
    const TimeLinePlusView* left = recordViews_.leftTimeLinePlusView;
    const TimeLinePlusView* right = recordViews_.rightTimeLinePlusView;
    if (left && t < TimeLineView::timeIntervalFromTimeLineInfos(left->getCurrTimeLineInfos())) return leftEditViewXBound();
    if (right && t > TimeLineView::timeIntervalFromTimeLineInfos(right->getCurrTimeLineInfos()))
        return rightEditViewXBound();
    return 0;
}

// Places both handles from headEdit_ and tailEdit_. It has to run again after the scroll offset,
// the scale or the views' periods change, since the handles do not follow these by themselves.
void PBTimeLineController::updateEditViews() {
    if (!timelineInfiniteScrollView_ || !timelineBKView_) return;
    // A negative end means no clip has been set yet, so the default around selectedDate_ is used.
    if (headEdit_ < 0 || tailEdit_ < 0) defaultTimeIntervals();
    const double left = leftEditViewXBound(), right = rightEditViewXBound();
    // The member pointers pick the head's or the tail's look, so both ends take the same steps.
    // With bounds 15 and 360, an x of 372 gets the outside look and is put at 360; an x equal to a
    // bound also counts as outside.
    auto place = [&](double t, void (EditTimeLineBKView::*outside)(), void (EditTimeLineBKView::*normal)()) {
        double x;
        if (TimeLinePlusView* view = timeLineViewFromTimeInterval(t)) {
            x = timelineBKXFromTimelineEditX(view->posForTime(TimeLineView::timeLineInfosFromTimeInterval(t)).x, view);
        } else {
            x = editViewXBoundFromTimeInterval(t);
        }
        if (x <= left || x >= right) {
            (timelineBKView_.get()->*outside)();
            x = x <= left ? left : right;
        } else {
            (timelineBKView_.get()->*normal)();
        }
        return x;
    };
    const double head = place(headEdit_, &EditTimeLineBKView::setHeadEditViewBKOutside,
                              &EditTimeLineBKView::setHeadEditViewBKNormal);
    const double tail = place(tailEdit_, &EditTimeLineBKView::setTailEditViewBKOutside,
                              &EditTimeLineBKView::setTailEditViewBKNormal);
    timelineBKView_->setHeadEditViewX(head);
    timelineBKView_->setTailEditViewX(tail);
}

}  // namespace screens
