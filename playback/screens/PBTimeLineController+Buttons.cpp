// The timeline screen's transport and edit buttons, the RTSP resolution hand-over around fast
// play, and the leaving that waits for a running record search.
#include <cstdlib>

#include "compat/Log.h"
#include "compat/RTSPPBInfo.h"
#include "kit/Control.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/Screen.h"
#include "kit/Timer.h"
#include "playback/engine/objects/HostProtocol.h"
#include "playback/engine/objects/PlayBack.h"
#include "playback/engine/objects/UtilityPB.h"
#include "playback/screens/PBPlayViewBase.h"
#include "playback/screens/PBTimelineSearchViewController.h"
#include "playback/screens/PBTimeLineController.h"
#include "playback/widgets/Customized.h"

namespace screens {

// ---- the bounded leave wait ----

void PBLeaveWait::start(std::function<int()> count, Done done) {
    // A second start replaces a wait still under way; the earlier done is overwritten without
    // being called.
    cancel();
    count_ = std::move(count);
    done_ = std::move(done);
    deadline_ = compat::now() + kLimit;
    // The repeating timer calls back through a bare this, so it has to be cancelled before this
    // object goes away.
    timer_ = kit::Timer::scheduled(kStep, true, [this](kit::Timer&) { poll(); });
}

// Ends the polling without reporting: done_ is not called, and calling it with no timer running
// does nothing.
void PBLeaveWait::cancel() {
    if (timer_) timer_->invalidate();
    timer_.reset();
}

// One poll ends in one of three ways: still counting and within the limit, it waits for the next
// tick; count zero, done(false); past the deadline, done(true). An idle count wins over the
// deadline, so a search that ends just as the limit passes is not reported as timed out.
void PBLeaveWait::poll() {
    const bool idle = count_() == 0;
    const bool timedOut = !idle && compat::now() >= deadline_;
    if (!idle && !timedOut) return;
    // The callback is moved out and the timer dropped before the call. A done that starts a new
    // wait would otherwise have its fresh timer and callback wiped on return.
    Done done = std::move(done_);
    cancel();
    if (done) done(timedOut);
}

// Refuses a command in one case: RTSP playback in 16-cut mode with one cell enlarged, whose
// channel is not in the host's list. Without a list there is nothing to check against, so the
// command passes.
bool pbCmdValid(bool rtsp, bool cut16, bool singleShown, const std::optional<std::string>& hostList,
                int enlargedChannel) {
    if (!rtsp || !cut16 || !singleShown || !hostList) return true;
    return ChannelDynamicalView::channelInStr(hostList, enlargedChannel);
}

// ---- the play view as the transport drives it ----

namespace {

// Lets the controller drive the play view through the transport interface. It keeps a plain
// reference, so the view must outlive the object that makePlayViewTransport returns.
class PlayViewTransport final : public PBTransportPlayer {
public:
    explicit PlayViewTransport(PBTimeLinePlayView& view) : view_(view) {}
    // A playback object alone is not enough: it must also have type 1, otherwise btnPlayPause
    // starts playback anew instead of toggling.
    bool hasPlayingSession() const override { return view_.playBack() && view_.playBack()->pbType() == 1; }
    bool isPlaying() const override { return view_.isPBTimelinePlay(); }
    int playMode() const override { return view_.getPlayMode(); }
    void togglePlayPause(bool imagesOnly) override {
        view_.btnPlayPause(imagesOnly ? PBSender::TimeLineController : PBSender::None);
    }
    void rewind() override { view_.btnRewind(); }
    void forward() override { view_.btnForward(); }
    void handleEdit() override { view_.handleEdit(); }
    void setControlToolbarEnabled(bool on) override {
        if (!view_.ctrlToolbar) return;
        // Switched off, the toolbar stays visible at 0.2 opacity but takes no touches.
        view_.ctrlToolbar->setAlpha(on ? 1 : 0.2);
        view_.ctrlToolbar->setUserInteractionEnabled(on);
    }

private:
    PBTimeLinePlayView& view_;
};

}  // namespace

std::unique_ptr<PBTransportPlayer> makePlayViewTransport(PBTimeLinePlayView& view) {
    return std::make_unique<PlayViewTransport>(view);
}

// ---- transport ----

bool PBTimeLineController::resolutionButtonShown() const {
    return buttons.resolutionBtnYEQ && !buttons.resolutionBtnYEQ->isHidden();
}

// A button that is shown but disabled doubles as a marker: wind() disables it when fast play takes
// the low stream, and the recovery paths look for exactly that state before they bring the high
// stream back.
bool PBTimeLineController::resolutionButtonEnabled() const {
    return resolutionButtonShown() && buttons.resolutionBtnYEQ->isEnabled();
}

// Collects the inputs for pbCmdValid and returns early when the rule cannot apply. That also keeps
// UtilityPB::shared() below from being reached without an instance, since cut16 is true only when
// one exists.
bool PBTimeLineController::cmdValid() const {
    const bool cut16 = UtilityPB::exists() && UtilityPB::shared().is16CutMode.load();
    const bool single = channelDynamicalView_ && channelDynamicalView_->channelSwitchState() == 1;
    if (!isRTSPPlayback() || !cut16 || !single) return true;
    const std::optional<std::string> shown = channelDynamicalView_->attachCHStrVal();
    // With one cell enlarged the grid's text starts with its channel, so "5" gives 5; no text
    // gives 0.
    const int enlarged = shown ? std::atoi(shown->c_str()) : 0;
    return pbCmdValid(true, true, true, UtilityPB::shared().getSpecifiedStringForPB(0), enlarged);
}

// Each slot holds one pending action: arming it again drops the earlier one. The work runs with
// the controller passed in, and is skipped when the controller has gone by the time the timer
// fires.
void PBTimeLineController::afterDelay(std::shared_ptr<kit::Timer>& slot, compat::Nanos delay,
                                      std::function<void(PBTimeLineController&)> work) {
    if (slot) slot->invalidate();
    std::weak_ptr<PBTimeLineController> weak = self_;
    slot = kit::Timer::scheduled(delay, false, [weak, work = std::move(work)](kit::Timer&) {
        if (auto self = weak.lock()) work(*self);
    });
}

// Path 1 asks the host for the high-resolution stream and path 0 for the low one, as
// switchResolution maps them. Without a datasource the request is dropped silently.
void PBTimeLineController::sendRecordPath(int path) {
    if (!UtilityPB::exists() || !UtilityPB::shared().datasource) return;
    RTSPPBInfo info;
    info.actionID = RTSPPBInfo::kRecordPath;
    info.recordPath = path;
    UtilityPB::shared().datasource->rtspPlaybackCommand(info);
}

void PBTimeLineController::RecoverResForPlay() { sendRecordPath(1); }

void PBTimeLineController::RecoverResStatus() {
    if (!resolutionButtonShown() || resolutionButtonEnabled()) return;
    buttons.resolutionBtnYEQ->setEnabled(true);
    // A user who chose the low resolution keeps it: the high stream is asked for only when the
    // chosen value is 0. The value is read when the timer is armed, not when it fires.
    if (pbRecordResolutionVal_ == 0)
        afterDelay(recoverTimer_, kPBRecoverAfterStatus, [](PBTimeLineController& c) { c.RecoverResForPlay(); });
}

// Without a playing session this starts playback. In edit mode while paused, it starts from the
// recording under the cursor, or stops and refreshes today's records when there is none. In the
// remaining cases it toggles the transport and then matches the edit views to the result.
void PBTimeLineController::btnPlayPause(PBPlaySender sender) {
    // Presses from the screen's button are checked; calls made by the code itself pass other
    // senders and go through regardless.
    if (sender == PBPlaySender::Button && !cmdValid()) return;
    if (!transport_ || !transport_->hasPlayingSession()) {
        control_->startPBMultiCH();
        return;
    }
    if (isEditMode_ && !transport_->isPlaying()) {
        if (!hasTimelineViews()) return;
        if (!recordUnderCursor()) {
            stopPBMultiCH();
            stopPBWaitingView();
            resetPBTimeLineInfos();
            search_->updateRecordsToday(selectedDate_, chStrVal_);
        } else {
            if (timelineBKView_) timelineBKView_->disableEditViews();
            control_->startPBMultiCH();
        }
        return;
    }
    const bool rtsp = isRTSPPlayback();
    if (sender == PBPlaySender::Controller && rtsp) {
        transport_->togglePlayPause(true);
    } else {
        const int mode = transport_->playMode();
        bool recover = false;
        // Leaving fast play: the high-resolution stream comes back once normal play has resumed.
        if (rtsp && mode != 1 && mode != 2 && resolutionButtonShown() && !resolutionButtonEnabled()) {
            buttons.resolutionBtnYEQ->setEnabled(true);
            // Decided from the mode read before the toggle, because the toggle may change it; the
            // timer is armed after the toggle.
            recover = pbRecordResolutionVal_ == 0;
        }
        transport_->togglePlayPause(false);
        if (recover)
            afterDelay(recoverTimer_, kPBRecoverAfterPlay, [](PBTimeLineController& c) { c.RecoverResForPlay(); });
    }
    if (isEditMode_ && timelineBKView_) {
        // The play state is read again after the toggle, so the edit views are usable while paused
        // and locked while playing.
        if (transport_->isPlaying()) {
            timelineBKView_->disableEditViews();
        } else {
            timelineBKView_->enableEditViews();
        }
    }
}

void PBTimeLineController::btnRewind() { wind(false); }

void PBTimeLineController::btnForward() { wind(true); }

// Winds at once, except when RTSP playback leaves mode 1 with the resolution button enabled. Then
// the button is disabled, the low stream is requested if the high one is chosen, and the wind runs
// after kPBWindDelay. A further press finds the button disabled and winds directly.
void PBTimeLineController::wind(bool forward) {
    if (!transport_) return;
    auto go = [forward](PBTransportPlayer& t) { forward ? t.forward() : t.rewind(); };
    // Fast play over RTSP takes the low-resolution stream; the wind waits for the switch.
    if (isRTSPPlayback() && transport_->playMode() == 1 && resolutionButtonEnabled()) {
        buttons.resolutionBtnYEQ->setEnabled(false);
        if (pbRecordResolutionVal_ == 0) sendRecordPath(0);
        afterDelay(windTimer_, kPBWindDelay, [go](PBTimeLineController& c) {
            // The transport may have been dropped during the delay, so it is checked again.
            if (c.transport_) go(*c.transport_);
        });
        return;
    }
    go(*transport_);
}

void PBTimeLineController::btnEdit() {
    if (isEditMode_) {
        disableEditMode(true);
        // The sender None skips the channel check. Without a transport the call is left out, since
        // btnPlayPause would then start playback.
        if (transport_) btnPlayPause(PBPlaySender::None);
    } else {
        if (timelineBKView_) timelineBKView_->enableEditViews();
        enableEditMode(true);
        vm_log("PBTimeLineController: edit mode on\n");
    }
}

void PBTimeLineController::timeScrollBarUnitCalibration() {
    if (!buttons.calibrationBtn) return;
    buttons.calibrationBtn->setSelected(!buttons.calibrationBtn->isSelected());
    // The new state decides the value: a press that selects the button passes 0, the next one
    // passes 1.
    updateTimelineCalibration(buttons.calibrationBtn->isSelected() ? 0 : 1);
}

void PBTimeLineController::btnCalendar() {
    if (!calendar_) return;
    std::optional<std::time_t> date = selectedDate_;
    // The calendar's flag is asked on tablets only; when it is set, the calendar's own time
    // replaces selectedDate_. With no date the scroll position is left alone.
    if (kit::Screen::main().isTablet() && calendar_->takeDoNotUpdateScrollDate())
        date = calendar_->getCalendarSelectedTime();
    if (date) calendar_->setDefaultScrollDate(*date);
}

void PBTimeLineController::btnLive() {
    if (UtilityPB::exists() && UtilityPB::shared().delegate)
        UtilityPB::shared().delegate->clickedDownButtonLiveForPBTimelineSearch(UtilityPB::shared().pbTimelineSearch);
}

void PBTimeLineController::clickedDownBtnDone() {
    if (UtilityPB::exists() && UtilityPB::shared().delegate)
        UtilityPB::shared().delegate->clickedDownButtonDoneForPBTimelineSearch(UtilityPB::shared().pbTimelineSearch);
}

// ---- leaving ----

void PBTimeLineController::showPBLoading(bool on) {
    if (UtilityPB::exists() && UtilityPB::shared().delegate) UtilityPB::shared().delegate->showPBLoading(on);
}

// Returns false when no search job is counted, so the caller can leave at once. True means the
// leave has been put off and finishWaitCGIThread will complete it. Active is cleared in both
// cases.
bool PBTimeLineController::handleWaitThread(PBLeaveSender sender) {
    active = false;
    if (search_->recordCGIThreadCnt() == 0) return false;
    // A repeated request joins the running wait: the deadline is not extended and the first sender
    // decides how the screen leaves.
    if (leaveWait_.waiting()) return true;
    showPBLoading(true);
    leaveWaitTimedOut_ = false;
    std::weak_ptr<PBTimeLineController> weak = self_;
    leaveWait_.start([weak]() -> int {
        auto self = weak.lock();
        // A controller that has gone counts as zero jobs, which ends the wait, and the done
        // callback then does nothing.
        return self ? self->search_->recordCGIThreadCnt() : 0;
    },
                     [weak, sender](bool timedOut) {
                         if (auto self = weak.lock()) self->finishWaitCGIThread(sender, timedOut);
                     });
    return true;
}

void PBTimeLineController::popPlaybackContainer() {
    // Only this controller's own container: a newer session's must not be closed by a late leave.
    auto container = pbOpenContainer();
    if (!container || container->timeLineController() != this) return;
    if (kit::NavigationController* nav = container->navigationController()) nav->popViewController(true);
}

void PBTimeLineController::finishWaitCGIThread(PBLeaveSender sender, bool timedOut) {
    showPBLoading(false);
    if (timedOut) {
        // The screen still leaves: the release waits for the search by itself.
        leaveWaitTimedOut_ = true;
        vm_log_warning(
            "PBTimeLineController: the record search did not end within %lld s; leaving anyway\n",
            static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(PBLeaveWait::kLimit).count()));
    }
    // When the hook is set it replaces the built-in leaving altogether.
    if (finishLeaving) {
        finishLeaving(sender);
    } else {
        leaveAfterWait(sender);
    }
}

void PBTimeLineController::leaveAfterWait(PBLeaveSender sender) {
    if (sender != PBLeaveSender::LiveButton) return popPlaybackContainer();
    // The live button waited for the search: its container now hands over to live view.
    auto container = pbOpenContainer();
    if (container && container->timeLineController() == this) container->btnLive(true);
}

}  // namespace screens
