/*
 * Builds the timeline screen and runs it from fade-in to release, turning drags of the timeline
 * into record searches and playback starts. A drag ends in timelineSettled, which reads the time
 * under the needle into selectedDate_ and then asks for the day's minutes, stops the playback or
 * calls playAtNeedle. Search results return through getEventRecordMinsFinished and playback
 * positions through updateTimeLinePos. These paths share selectedDate_, layoutStyle_ and the three
 * views in recordViews_. Leaving takes two steps, preRelease and later postRelease, because search
 * and session threads may still be working when the screen goes.
 */
#include "playback/screens/PBTimeLineController.h"

#include <algorithm>
#include <cstdio>
#include <tuple>
#include <utility>

#include "compat/Clock.h"
#include "compat/Log.h"
#include "kit/Animation.h"
#include "kit/Label.h"
#include "kit/PopTipView.h"
#include "kit/RunLoop.h"
#include "kit/Screen.h"
#include "playback/engine/objects/DeviceInfo.h"
#include "playback/engine/objects/PBScreens.h"
#include "playback/engine/objects/UtilityBase.h"
#include "playback/engine/objects/UtilityPB.h"
#include "playback/screens/PBChannelTable.h"
#include "playback/screens/PBPlayControllers.h"
#include "playback/screens/PBRTSPDrag.h"
#include "playback/screens/PBRecordCalendar.h"
#include "playback/screens/PBTimelineSearchViewController.h"
#include "playback/screens/PBWidgetHost.h"
#include "playback/screens/TimeLineView.h"

namespace screens {

namespace {

// Height without the bottom reserve: 38 points for the transport buttons above 40 for the
// timeline. buildStripButtons has that 40 written out, so the two must change together.
constexpr double kStripHeight = 78;
constexpr double kStripTimelineHeight = 40;
// The timeline's holder is centred on the strip, so on a width of 375 it starts at x -772.5 and
// overhangs both sides.
constexpr double kStripTimelineWidth = 1920;

// The timeline play view as the playback control drives it.
class PlayViewPlayer final : public PBMultiCHPlayer {
public:
    // The view is held by reference and must outlive the player; the device is shared and the
    // decoding parameters are copied.
    PlayViewPlayer(PBTimeLinePlayView& view, std::shared_ptr<DeviceInfo> device, const PBHWDecodingParams& hw)
        : view_(view), device_(std::move(device)), hw_(hw) {}
    bool initPlayBackMultiCH(const std::string& channels, std::time_t start, std::time_t end, int type) override {
        return view_.initPlayBackMultiCH(device_.get(), channels, start, end, type, &hw_);
    }
    // The view's session belongs to the main thread: the queue thread takes or reads it there
    // and stops it here, so the main thread never waits for the stop.
    void deallocPlayBack() override {
        std::shared_ptr<PlayBack> session;
        kit::RunLoop::main().postAndWait([&] { session = view_.takePlayBack(); });
        // The local pointer keeps the session alive through preRelease, although the view has
        // already given it up.
        if (session) session->preRelease();
    }
    int errCode() const override { return view_.errCode(); }
    int playBackType() const override {
        std::shared_ptr<PlayBack> session = current();
        return session ? session->pbType() : 0;
    }
    void recoverRTSPPlay(bool play) override {
        if (std::shared_ptr<PlayBack> session = current()) session->recoverRTSPPlay(play);
    }
    int switchChannel(const std::string& channels, int audio) override { return view_.switchChannel(channels, audio); }
    void switchAudioChannel(int flags) override { view_.switchAudioChannel(flags); }
    void resetSubViews() override { view_.resetSubViews(); }
    void enableUpdateTimeLinePosState() override { view_.enableUpdateTimeLinePosState(); }
    void enablePlaybackStateThread() override { view_.enablePlaybackStateThread(); }
    void disablePlaybackState(bool animated) override { view_.disablePlaybackState(animated); }
    void errCodeProcShow(int code) override { view_.errCodeProcShow(code); }

private:
    // Fetches the session on the main thread but leaves its use to the calling thread, with the
    // returned pointer keeping it alive. It is null when the view has none. The call waits for the
    // main loop, so the main thread must not be waiting for the caller at that moment.
    std::shared_ptr<PlayBack> current() const {
        std::shared_ptr<PlayBack> session;
        kit::RunLoop::main().postAndWait([&] { session = view_.sharedPlayBack(); });
        return session;
    }
    PBTimeLinePlayView& view_;
    std::shared_ptr<DeviceInfo> device_;
    PBHWDecodingParams hw_;
};

// Writes the same year-first form, with slashes and colons, that updateTimeLinePos reads back.
std::string timeText(std::time_t when) {
    const PBCivil t = pbCivil(when);
    char text[64];
    std::snprintf(text, sizeof text, "%4d/%02d/%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
    return text;
}

}  // namespace

// Returns null without a device or a parent view. A record device, thread, player or transport
// missing from `parts` gets its default here; the default player and transport need the play view,
// so they are made after the view tree.
std::shared_ptr<PBTimeLineController> PBTimeLineController::create(DeviceInfo* deviceInfo, kit::View* parentView,
                                                                   const kit::Rect& frame,
                                                                   const PBHWDecodingParams* hw,
                                                                   PBTimeLineParts parts) {
    if (!deviceInfo || !parentView) return nullptr;
    std::shared_ptr<PBTimeLineController> self(new PBTimeLineController(deviceInfo, hw));
    // The controller holds itself until postRelease lets go, so the screen lives on even if the
    // caller drops the returned pointer.
    self->self_ = self;
    std::shared_ptr<PBRecordDevice> records =
        parts.recordDevice ? parts.recordDevice : std::make_shared<PBDeviceInfoRecords>(*deviceInfo);
    QueueThread* searchThread = parts.recordSearchThread ? parts.recordSearchThread : UtilityBase::recordSearchQueueThread();
    QueueThread* sessionThread = parts.sessionThread ? parts.sessionThread : UtilityBase::multiChannelQueueThread();
    // The search and the control get the same lock_ and a plain pointer or reference to this
    // controller as their host, so neither of them keeps it alive.
    self->search_ = PBRecordSearch::create(self->lock_, searchThread, std::move(records), self.get());
    self->control_ = std::make_unique<PBMultiCHControl>(self->lock_, sessionThread, *self);
    self->buildViewTree(*parentView, frame, parts);
    // A player from the caller is not owned, while the default one is kept in ownPlayer_. The
    // control gets a bare pointer in both cases, and postRelease clears it.
    if (parts.player) {
        self->control_->setPlayer(parts.player);
    } else if (self->playView_) {
        self->ownPlayer_ = std::make_unique<PlayViewPlayer>(*self->playView_, self->deviceInfo_, self->hw_);
        self->control_->setPlayer(self->ownPlayer_.get());
    }
    if (parts.transport) {
        self->transport_ = parts.transport;
    } else if (self->playView_) {
        self->ownTransport_ = makePlayViewTransport(*self->playView_);
        self->transport_ = self->ownTransport_.get();
    }
    self->forwardTimeLineController();
    return self;
}

PBTimeLineController::PBTimeLineController(DeviceInfo* deviceInfo, const PBHWDecodingParams* hw)
    : deviceInfo_(pbSharedDeviceInfo(*deviceInfo)) {
    if (hw) hw_ = *hw;
    isSingleCH_ = !deviceInfo_->isDvr;
    UtilityPB* pb = UtilityPB::exists() ? &UtilityPB::shared() : nullptr;
    const bool cut16 = pb && pb->is16CutMode.load();
    // With fewer than two channels, channel 1 is played. With more and no saved list, chStrValOpt_
    // stays empty and goes to pbPlayedChannels like that.
    if (deviceInfo_->videoChCount < 2) {
        setChStrVal(std::string("1"));
    } else if (!deviceInfo_->pbTimelineSearchCHStrVal.empty()) {
        setChStrVal(deviceInfo_->pbTimelineSearchCHStrVal);
    }
    pbRecordResolutionVal_ = cut16 ? 6 : pbLibraryValues().downloadResolutionIndex.load();
    if (pb) chTitles_ = pb->pbChTitles;
    chNums_ = pbChannelSlots(pbPlayedChannels(chStrValOpt_), deviceInfo_->videoChCount, cut16);
    // The needle starts 600 seconds back: a screen opened at 12:00 begins at 11:50.
    selectedDate_ = std::time_t(pbWallSeconds()) - 600;
}

// Others may still hold the root view after the controller is gone, so its plain pointer back must
// be cleared.
PBTimeLineController::~PBTimeLineController() {
    if (timelineInfiniteScrollView_) timelineInfiniteScrollView_->removeFromSuperview();
    if (bkView_) bkView_->pbTimeLineController = nullptr;
}

std::shared_ptr<kit::View> PBTimeLineController::view() { return bkView_; }

// Keeps both forms in step: the optional tells a missing list from an empty one, and chStrVal_ is
// the plain string the searches take, empty when there is no list.
void PBTimeLineController::setChStrVal(std::optional<std::string> list) {
    chStrValOpt_ = std::move(list);
    chStrVal_ = chStrValOpt_.value_or("");
}

// The order matters: first the play view or a plain area, then the strip and its timeline, then
// the buttons measured from them. showSelectedDate comes last because it needs the scroller and
// its centre view.
void PBTimeLineController::buildViewTree(kit::View& parentView, const kit::Rect& frame, const PBTimeLineParts& parts) {
    bkView_ = std::make_shared<PBBKView>(frame, 2);
    bkView_->pbTimeLineController = this;
    // The strip is built at its final height: the clip handles keep their place from the bottom.
    const double reserve = bottomReserve();
    const double strip = kStripHeight + reserve;
    bkView_->setClipsToBounds(true);
    // Starts transparent; fadeTimeLineController raises it to 1.
    bkView_->setAlpha(0);
    bkView_->setBackgroundColor(kit::Color::gray(0));
    bkView_->setAutoresizingMask(63);
    const double width = frame.size.width, height = frame.size.height;
    // On a frame of 375 by 667 without a reserve, the strip starts at 589 and the play area is 633
    // high, so it runs 44 points under the strip. The grid starts at 64, is 525 high and ends at
    // 589. The maximum with 0 keeps a very low frame from giving a negative height.
    const kit::Rect playFrame{{0, 0}, {width, std::max(0.0, height - strip + 44)}};
    const kit::Rect gridFrame{{0, 20 + 44}, {width, std::max(0.0, playFrame.size.height - 88 - 20)}};

    if (parts.withPlayController) {
        playController_ = std::make_shared<PBTimeLinePlayController>(this);
        playView_ = playController_->pbTimeLinePlayView();
    }
    timeLabel_ = std::make_shared<kit::Label>(kit::Rect{{0, 0}, {width, 20}});
    timeLabel_->setBackgroundColor(kit::Color::rgb255(37, 34, 30));
    timeLabel_->setTextColor(kit::Color::white());
    timeLabel_->setTextAlignment(kit::TextAlignment::Center);
    const int chType = isSingleCH_ ? 1 : (UtilityPB::exists() && UtilityPB::shared().is16CutMode.load() ? 7 : 3);
    // A device that reports no channels still gets a grid for one.
    channelDynamicalView_ = ChannelDynamicalView::create(gridFrame, this, std::max(1, deviceInfo_->videoChCount), chType);
    if (playView_) {
        playView_->setFrame(playFrame);
        playView_->addSubview(timeLabel_);
        if (channelDynamicalView_) {
            playView_->addSubview(channelDynamicalView_);
            // The play view gets a plain pointer; channelDynamicalView_ is what keeps the grid
            // alive for it.
            playView_->channelDynamicalView = channelDynamicalView_.get();
        }
        bkView_->addSubview(std::static_pointer_cast<kit::View>(playView_->shared_from_this()));
    } else {
        // Without a play controller a plain view takes the same frame, so the grid and the time
        // label keep their places.
        channelArea_ = std::make_shared<kit::View>(playFrame);
        channelArea_->addSubview(timeLabel_);
        if (channelDynamicalView_) channelArea_->addSubview(channelDynamicalView_);
        bkView_->addSubview(channelArea_);
    }
    if (channelDynamicalView_) {
        // Slots of chNums_ that hold 0 or less carry no channel and are left out.
        std::vector<int> attach;
        for (int ch : chNums_)
            if (ch > 0) attach.push_back(ch);
        channelDynamicalView_->addCHNums(attach, false);
    }
    buildChannelPages(playView_ ? static_cast<kit::View&>(*playView_) : *channelArea_, gridFrame);

    timelineBKView_ = std::make_shared<EditTimeLineBKView>(kit::Rect{{0, height - strip}, {width, strip}}, this);
    timelineBKView_->setBackgroundColor(kit::Color::gray(0));
    timelineBKView_->setCustomizedStyle(1);
    timelineBackgroundView_ = std::make_shared<TimeLineBKView>(
        kit::Rect{{(width - kStripTimelineWidth) / 2, strip - reserve - kStripTimelineHeight},
                  {kStripTimelineWidth, kStripTimelineHeight}});
    timelineBackgroundView_->setClipsToBounds(true);
    timelineBackgroundView_->setBackgroundColor(kit::Color::clear());
    timelineBKView_->addSubview(timelineBackgroundView_);
    // The shading outside the clip while the export dialog is open; framed when shown.
    for (auto* mask : {&maskLeft_, &maskRight_}) {
        *mask = std::make_shared<kit::View>(kit::Rect{});
        (*mask)->setBackgroundColor(kit::Color::rgb255(44, 40, 34));
        (*mask)->setAlpha(0);
        (*mask)->setUserInteractionEnabled(false);
        timelineBKView_->addSubview(*mask);
    }
    // The longer side is used so that the scroller also fills the width after a rotation. With 667
    // it starts at x 626.5 in the 1920 wide holder.
    const double scrollWidth = width > height ? width : height;
    timelineInfiniteScrollView_ = InfiniteScrollView::create(
        kit::Rect{{(kStripTimelineWidth - scrollWidth) / 2, 0}, {scrollWidth, kStripTimelineHeight}}, 1, 0, this, this,
        100);
    if (timelineInfiniteScrollView_) timelineBackgroundView_->addSubview(timelineInfiniteScrollView_);
    if (parts.withPlayController) {
        // Covers y 34 to 78 when there is no reserve: the whole 40-point timeline and 4 points
        // above it. It takes no touches, so a drag that begins on the needle reaches the timeline.
        pbIndicator_ = std::make_shared<PBIndicator>(
            kit::Rect{{(width - 5) / 2, strip - reserve - 44}, {5, 44}});
        pbIndicator_->setUserInteractionEnabled(false);
        timelineBKView_->addSubview(pbIndicator_);
    }
    timeTipView_ = pbMakeTimeTip();
    buildStripButtons(reserve);
    bkView_->addSubview(timelineBKView_);
    buildControlButtons();
    wireChannelButtons();
    // The transport buttons stay hidden until a call with false, such as the one in
    // timelineSettled.
    hideButtons(true);
    parentView.addSubview(bkView_);
    parentView.setBackgroundColor(kit::Color::gray(0));
    showSelectedDate();
}

// Makes the view for one place of the scroller, 0 left, 1 centre and 2 right, and notes it in
// recordViews_. Other positions or content types give null.
std::shared_ptr<kit::View> PBTimeLineController::layerViewAtPos(InfiniteScrollView&, int position,
                                                                const kit::Rect& bounds, int contentType) {
    if (contentType != 0 || position < 0 || position > 2) return nullptr;
    auto view = std::make_shared<TimeLinePlusView>(bounds);
    view->changeLayoutStyle(layoutStyle_);
    TimeLinePlusView** slot[] = {&recordViews_.leftTimeLinePlusView, &recordViews_.currTimeLinePlusView,
                                 &recordViews_.rightTimeLinePlusView};
    *slot[position] = view.get();
    // recordViews_ holds only plain pointers, so this list is what keeps the three views alive for
    // it.
    dayViews_.push_back(view);
    return view;
}

// ---- life cycle ----

void PBTimeLineController::forwardTimeLineController() { fadeTimeLineController(true); }

void PBTimeLineController::backwardTimeLineController() { fadeTimeLineController(false); }

// A call during a running fade is dropped, not queued, so a leave asked for while the screen still
// fades in has no effect.
void PBTimeLineController::fadeTimeLineController(bool in) {
    if (isAnimatedTimeLineController_ || !bkView_) return;
    isAnimatedTimeLineController_ = true;
    isShowTimeLineController_ = in;
    bkView_->setUserInteractionEnabled(false);
    // The end of the fade may come after the controller is gone, so the completion holds it
    // weakly.
    std::weak_ptr<PBTimeLineController> weak = self_;
    kit::animate(
        0.5, [this, in] { bkView_->setAlpha(in ? 1 : 0); },
        [weak](bool) {
            auto self = weak.lock();
            if (!self) return;
            self->isAnimatedTimeLineController_ = false;
            self->bkView_->setUserInteractionEnabled(true);
            // Reads the direction stored when the fade began; only a fade out goes on to the
            // release.
            if (!self->isShowTimeLineController_) self->preRelease();
        },
        {0, kit::AnimationCurve::EaseInOut});
}

// First half of leaving, done once: it stops what the screen shows and tells the control to
// finish. The object itself stays until postRelease finds the threads done.
void PBTimeLineController::preRelease() {
    if (preReleased_) return;
    preReleased_ = true;
    // A start still waiting for its delay has to go first, or it would begin a playback on a
    // screen that is being taken down.
    delayedStart_.release();
    rtspDrag_.settle();
    closeExportAlerts();
    if (timeTipView_) timeTipView_->dismissAnimated(false);
    // A start or search cut short by the leave never stops its indicator itself.
    stopRecordWaitingView();
    // Clears the flag and the indicator directly; stopPBWaitingView would also run the tablet's
    // opening layout through setTimeLineViewLoad.
    if (pbWaiting_) {
        pbWaiting_ = false;
        showPBLoading(false);
    }
    if (bkView_) bkView_->removeFromSuperview();
    if (search_->recordCGIThreadCnt() > 0 || control_->getThreadCnt() > 0) {
        search_->releaseEventRecordProc();
    }
    control_->releasePBMultiCHProc();
}

// Second half of leaving. It may be called many times and returns until no search thread is
// counted, the control is idle and released, and the play view's isRelease is false.
void PBTimeLineController::postRelease() {
    if (releasedOnce_ || !preReleased_) return;
    if (search_->recordCGIThreadCnt() > 0 || !control_->idle() || !control_->released()) return;
    if (playView_ && playView_->isRelease()) return;
    releasedOnce_ = true;
    if (playView_) playView_->preRelease();
    // The control lets go of the player before the controller ends, because ownPlayer_ and the
    // view it refers to may go with it.
    control_->setPlayer(nullptr);
    vm_log("PBTimeLineController: released\n");
    // The last reference may be this one: let go after the current call has returned.
    kit::RunLoop::main().post([keep = std::move(self_)] {});
}

// A null calendar skips the preparation of the grid, but the minutes of the selected day are asked
// for in both cases.
void PBTimeLineController::didClickedButtonOKForPBCalendarController(void* calendar) {
    if (calendar) prepareGridFromCalendar();
    active = true;
    // The minutes of the picked day draw the bars; the month's days are the calendar's search
    // (a days search queued after this one would make it skip).
    setSelectedDate(selectedDate_);
}

// ---- channels ----

int PBTimeLineController::videoChCount() const { return deviceInfo_ ? deviceInfo_->videoChCount : 0; }

bool PBTimeLineController::checkNormalPBMethod() const { return deviceInfo_ && !deviceInfo_->isSupportCGIDownloadPB; }

// ---- timeline ----

void PBTimeLineController::setSelectedDate(std::time_t when) {
    // The timeline moves at once to the new time; the bars follow when the search reports to
    // getEventRecordMinsFinished.
    selectedDate_ = when;
    showSelectedDate();
    search_->startEventRecordMinsProc(true, selectedDate_, chStrVal_);
}

// Puts selectedDate_ under the needle, the reverse of the reading in timelineSettled: there x is
// the offset plus the reserved width, here the offset is x less that width. An x of 700 with 60
// reserved gives an offset of 640.
void PBTimeLineController::showSelectedDate() {
    TimeLinePlusView* centre = recordViews_.currTimeLinePlusView;
    if (!timelineInfiniteScrollView_ || !centre) return;
    const _TimeLineInfos t = pbTimeLineInfosOf(selectedDate_);
    const _TimeLineInfos shown = centre->getCurrTimeLineInfos();
    // At scale 2 a new minute moves all three views on by as much.
    if (layoutStyle_ == 2 && (shown.min != t.min || shown.hour != t.hour || shown.day != t.day ||
                              shown.month != t.month || shown.year != t.year))
        updateTimeLineInfosForSecStyle();
    centre->setCurrTimeLineInfos(t);
    const double x = centre->posForTime(t).x - centre->getReservedWidth();
    // The offset is set between the scroller's enter and leave calls, which have to stay paired.
    timelineInfiniteScrollView_->enterScrollingProc();
    timelineInfiniteScrollView_->setContentOffsetFromPrevBoundary(x, false);
    timelineInfiniteScrollView_->leaveScrollingProc();
}

// Values outside 0 to 2 are clamped, so 5 acts as 2.
void PBTimeLineController::updateTimelineCalibration(int style) {
    layoutStyle_ = std::clamp(style, 0, 2);
    updateTimelineCalibrations();
}

// Applies layoutStyle_ to the views: first their style, then their periods and bars, then the
// scroller's width and last the offset. Each step uses what the one before has set.
void PBTimeLineController::updateTimelineCalibrations() {
    TimeLinePlusView* centre = recordViews_.currTimeLinePlusView;
    if (!centre || !timelineInfiniteScrollView_ || !timelineBackgroundView_) return;
    search_->resetEventRecordProc();
    // Must come before the periods are set, because updateTimeLineInfosForSecStyle draws bars only
    // in views that already have style 2.
    for (auto& view : dayViews_) view->changeLayoutStyle(layoutStyle_);
    if (layoutStyle_ == 2) {
        updateTimeLineInfosForSecStyle();
    } else {
        // The neighbours show other days: their own masks when known, else none.
        updateTimeLineInfosForHourMinStyle();
        PBTimelineRecordViews& v = recordViews_;
        // The flag goes to pbSwappedDate: false for the day before, true for the day after.
        for (auto [view, list, forwards] : {std::tuple{v.leftTimeLinePlusView, &v.minsLeft, false},
                                            std::tuple{v.rightTimeLinePlusView, &v.minsRight, true}}) {
            *list = keptMinutes(pbSwappedDate(selectedDate_, forwards)).value_or(std::vector<uint32_t>{});
            if (list->empty() && view) view->clearBarRects();
        }
        recordViews_.showKeptMinutes();
    }
    // The scroller takes the day's new width, centred on its holder, so that a whole day scrolls.
    const double dayWidth = centre->frame().width();
    // A day 2880 wide in the 1920 wide holder gives x -480, so 480 points overhang on each side.
    const kit::Rect f = timelineInfiniteScrollView_->frame();
    timelineInfiniteScrollView_->setFrame(
        {-(dayWidth - timelineBackgroundView_->frame().width()) / 2, f.y(), dayWidth, f.height()});
    // The holder already clips to its own bounds, so the scroller need not.
    timelineInfiniteScrollView_->setClipsToBounds(false);
    // Lays the views out at the new width first, so that showSelectedDate sets its offset against
    // the new frames.
    timelineInfiniteScrollView_->layoutSubviews();
    showSelectedDate();
}

// Holds back what could move the timeline or start a playback while the finger is down: position
// reports, the delayed start and the minute search. timelineSettled is its counterpart.
void PBTimeLineController::infiniteScrollViewWillBeginDragging(InfiniteScrollView&) {
    // The playback's position reports must not move the timeline under the finger; an RTSP
    // playback follows the finger instead, by seeks.
    if (isRTSPPlayback()) {
        if (PBHostRef host; host) host->seekProcessStatus("YES");
        rtspDrag_.begin();
    } else if (playView_) {
        playView_->disableUpdateTimeLinePosState();
    }
    // Drops the wait left by an earlier settle; otherwise its minutes could start a playback where
    // the needle no longer rests.
    settleAwaitsMinutes_ = false;
    delayedStart_.release();
    search_->resetEventRecordProc();
    hideButtons(true);
    if (timeTipView_ && pbIndicator_ && timelineBKView_)
        timeTipView_->presentPointingAtView(*pbIndicator_, *timelineBKView_, true);
}

// Shows the time under the needle in the tip, and whether a bar lies there. It does not write
// selectedDate_; that is left to the settle and to the swap of the views.
void PBTimeLineController::infiniteScrollViewDidScroll(InfiniteScrollView&) {
    TimeLinePlusView* centre = recordViews_.currTimeLinePlusView;
    if (!timelineInfiniteScrollView_ || !centre || !timeTipView_) return;
    const double x = timelineInfiniteScrollView_->getContentOffsetBetweenBoundaries() + centre->getReservedWidth();
    const std::time_t needle = pbScrolledDate(selectedDate_, centre->timeForPos({x, 0}), layoutStyle_);
    pbShowTimeInTip(*timeTipView_, needle, centre->checkBarRectsContainsPoint({x, 0}));
    rtspDrag_.follow(pbTimeLineInfosOf(needle));
}

// A timeline that still coasts settles in infiniteScrollViewDidEndDecelerating instead, so one
// drag does not settle twice.
void PBTimeLineController::infiniteScrollViewDidEndDragging(InfiniteScrollView&, bool decelerate) {
    if (!decelerate) timelineSettled();
}

void PBTimeLineController::infiniteScrollViewDidEndDecelerating(InfiniteScrollView&) { timelineSettled(); }

// Decides what follows once the timeline rests. A period without minutes is searched, a place
// without a recording ends the playback, and a recording under the needle plays. In edit mode with
// the playback stopped, a period whose minutes are in only gets its new selectedDate_.
void PBTimeLineController::timelineSettled() {
    // settle() stands first in the condition so that the drag state also ends in edit mode, where
    // the host is not told.
    if (rtspDrag_.settle() && !isEditMode_) {
        if (PBHostRef host; host) host->seekProcessStatus("NO");
    }
    TimeLinePlusView* centre = recordViews_.currTimeLinePlusView;
    if (!timelineInfiniteScrollView_ || !centre) return;
    hideButtons(false);
    if (timeTipView_) timeTipView_->dismissAnimated(!isRTSPPlayback());
    const double x = timelineInfiniteScrollView_->getContentOffsetBetweenBoundaries() + centre->getReservedWidth();
    selectedDate_ = pbScrolledDate(selectedDate_, centre->timeForPos({x, 0}), layoutStyle_);
    // Without a play view this counts as playing, so the branches for editing with a stopped
    // playback are not taken.
    const bool playing = !playView_ || playView_->isPBTimelinePlay();
    // infiniteScrollViewContentViewsSwapped clears this mark on all three views, so a false here
    // tells that the period under the needle has changed.
    if (!centre->isUsed()) {
        // A day the views rotated to: its minutes are not here yet. The old day's playback ends;
        // the day's bars, and its playback, follow its minute search.
        if (isEditMode_ && !playing) {
            if (playView_) playView_->enableUpdateTimeLinePosState();
        } else if (!isRTSPPlayback()) {
            stopPBMultiCH();
            stopPBWaitingView();
        }
        resetPBTimeLineInfos();
        vm_log("PBTimeLineController: needle at %s, the day's minutes asked\n", timeText(selectedDate_).c_str());
        // Set before the search starts, so that the result finds the flag however soon it comes.
        // getEventRecordMinsFinished then plays if a bar lies under the needle.
        settleAwaitsMinutes_ = true;
        search_->startEventRecordMinsProc(false, selectedDate_, chStrVal_);
        return;
    }
    if (isEditMode_ && !playing) {
        vm_log("PBTimeLineController: needle at %s, editing\n", timeText(selectedDate_).c_str());
        return;
    }
    const bool onBar = recordUnderCursor();
    vm_log("PBTimeLineController: needle at %s%s\n", timeText(selectedDate_).c_str(), onBar ? ", on a bar" : "");
    if (!onBar) {
        // An RTSP playback is the host's and is left alone here; the others are stopped together
        // with their waiting view.
        if (!isRTSPPlayback()) {
            stopPBMultiCH();
            stopPBWaitingView();
        }
        resetPBTimeLineInfos();
        search_->updateRecordsToday(selectedDate_, chStrVal_);
        return;
    }
    playAtNeedle();
}

// Drops an earlier delayed start before arranging a new one, so several quick moves lead to one
// start.
void PBTimeLineController::playAtNeedle() {
    delayedStart_.release();
    if (isRTSPPlayback()) {
        // The host's playback seeks to the needle and goes on from there.
        const _TimeLineInfos at = pbTimeLineInfosOf(selectedDate_);
        if (PBHostRef host; host) host->rtspPlaybackCommand(PBRTSPDrag::seekInfo(at));
        // Noted at once, so takePlayPosition does not replace it while reports stay within the
        // same minute.
        pbTimeLineInfos_ = at;
        if (playView_) {
            playView_->enableUpdateTimeLinePosState();
            if (!isEditMode_ && !playView_->getPlayState()) btnPlayPause(PBPlaySender::Controller);
        }
        return;
    }
    std::weak_ptr<PBTimeLineController> weak = self_;
    delayedStart_.activate([weak] {
        if (auto self = weak.lock()) self->startPBMultiCH();
    });
}

// Nothing happens unless reloadGuard_ lets the call through. Otherwise the timeline, the minute
// search and the playback are all started again from selectedDate_.
void PBTimeLineController::restartOperations(bool) {
    if (!reloadGuard_.pass()) return;
    showSelectedDate();
    // A scale change drops the running minute search: ask again for the needle's day.
    search_->startEventRecordMinsProc(true, selectedDate_, chStrVal_);
    // A result other than 1 is taken as no start, and the waiting view is ended here so that it
    // does not stay up.
    if (control_->startPBMultiCH() != 1) stopPBWaitingView();
}

void PBTimeLineController::resetPBTimeLineInfos() { TimeLineView::resetTimeLineInfos(&pbTimeLineInfos_); }

// Takes a position report of the playback as text and moves the needle to it, unless an RTSP drag
// is under way.
void PBTimeLineController::updateTimeLinePos(const std::string& time) {
    // The timeline may have been held still until the playback reported (an RTSP start).
    if (timelineInfiniteScrollView_ && !timelineInfiniteScrollView_->isUserInteractionEnabled())
        timelineInfiniteScrollView_->setUserInteractionEnabled(true);
    int y, mo, d, h, mi, s;
    // All six numbers must be read; otherwise the report is ignored and the label keeps its old
    // text.
    if (std::sscanf(time.c_str(), "%d/%d/%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6) return;
    // The label is set before the drag test, so it goes on showing the playback's time while the
    // finger moves the timeline.
    if (timeLabel_) timeLabel_->setText(time);
    if (rtspDrag_.bTimebarDragging()) return;  // the finger holds the timeline
    const std::time_t when = pbMoment({y, mo, d, h, mi, s});
    // A repeated report of the same second leaves the timeline where it is.
    if (when == selectedDate_) return;
    // Has to be worked out before selectedDate_ is overwritten, or the two days would compare as
    // equal every time.
    const bool otherDay = !pbSameDay(when, selectedDate_);
    selectedDate_ = when;
    if (otherDay) {
        search_->updateRecordsDate(when, selectedDate_, chStrVal_);
    } else {
        showSelectedDate();
    }
}

void PBTimeLineController::startPBWaitingView() {
    // Remembered so that preRelease can take down an indicator whose start never finished.
    pbWaiting_ = true;
    showPBLoading(true);
}

void PBTimeLineController::stopPBWaitingView() {
    pbWaiting_ = false;
    showPBLoading(false);
    setTimeLineViewLoad();
}

// Runs at each end of a wait, but the tablet steps run only once: the two flags are set on the
// first pass. On a phone only hadLaunchedTimeLineView changes.
void PBTimeLineController::setTimeLineViewLoad() {
    if (kit::Screen::main().isTablet()) {
        if (!hadLaunchedTimeLineView) btnCtrl();
        if (!isInitPadRatio_) {
            isInitPadRatio_ = true;
            landscapeArrangeRatio = 1;
            btnGravity();
        }
    }
    hadLaunchedTimeLineView = true;
}

// ---- PBMultiCHHost ----

bool PBTimeLineController::hasTimelineViews() const {
    return timelineInfiniteScrollView_ && recordViews_.currTimeLinePlusView;
}

// Tests the centre view only, at the offset plus its reserved width: an offset of 640 with 60
// reserved looks for a bar at x 700.
bool PBTimeLineController::barUnderNeedle() const {
    TimeLinePlusView* centre = recordViews_.currTimeLinePlusView;
    if (!timelineInfiniteScrollView_ || !centre) return false;
    const double x = timelineInfiniteScrollView_->getContentOffsetBetweenBoundaries() + centre->getReservedWidth();
    return centre->checkBarRectsContainsPoint({x, 0});
}

bool PBTimeLineController::recordUnderCursor() { return barUnderNeedle(); }

// The play view's Play after an ended playback starts anew at the needle when this holds.
bool PBTimeLineController::checkMinAvailable() const {
    const TimeLinePlusView* centre = recordViews_.currTimeLinePlusView;
    // A bar alone is not enough. The view must also be marked used, since the swap clears that
    // mark until the period's minutes are in.
    return centre && centre->isUsed() && barUnderNeedle();
}

std::string PBTimeLineController::startChannels() {
    // An RTSP start takes the channels the grid shows now. If the grid names none, or for another
    // kind of playback, the selected list is used.
    if (isRTSPPlayback() && channelDynamicalView_) {
        if (auto shown = channelDynamicalView_->displayCHStrVal(nullptr)) return *shown;
    }
    return chStrVal_;
}

bool PBTimeLineController::isRTSPPlayback() const {
    return UtilityPB::exists() && UtilityPB::shared().isRTSPPlayback.load();
}

bool PBTimeLineController::isDvr() const { return deviceInfo_ && deviceInfo_->isDvr; }

// Writes only when the minute or a larger field has changed, so the stored seconds can lag. With
// 10:05:12 stored, a report of 10:05:50 changes nothing and 10:06:00 is taken.
void PBTimeLineController::takePlayPosition(std::time_t when) {
    const PBCivil c = pbCivil(when);
    const _TimeLineInfos& p = pbTimeLineInfos_;
    if (!(c.year == p.year && c.month == p.month && c.day == p.day && c.hour == p.hour && c.minute == p.min))
        pbTimeLineInfos_ = pbTimeLineInfosOf(when);
}

void PBTimeLineController::enablePlayViews() {
    if (playView_) playView_->setUserInteractionEnabled(true);
}

// Shows the play view but locks it against touches while the start runs; enablePlayViews lifts the
// lock.
void PBTimeLineController::prepareViewsForStart(std::time_t start) {
    if (playView_) {
        playView_->setHidden(false);
        playView_->setUserInteractionEnabled(false);
    }
    // A set flag is used up here in place of showing the waiting view, so the next start shows it
    // again.
    if (timeLinePlayViewIsLoadingFlag.load()) {
        timeLinePlayViewIsLoadingFlag = false;
    } else {
        startPBWaitingView();
    }
    if (isRTSPPlayback() && timeLabel_) timeLabel_->setText(timeText(start));
}

void PBTimeLineController::clearTimeLabel() {
    if (timeLabel_) timeLabel_->setText("");
}

// ---- PBRecordSearchHost ----

void PBTimeLineController::startRecordWaitingView() {
    // The indicator is placed on the calendar's page, so a search without a calendar shows none.
    if (!calendar_) return;
    calendar_->recordSearchRunning(true);
    // A second call while the indicator is up only tells the calendar again and does not stack
    // another one.
    if (recordCGILoadingView_) return;
    const std::shared_ptr<kit::View> host = calendar_->waitingHostView();
    if (!host) return;
    const double w = host->frame().width(), h = host->frame().height();
    // Upright on a host of 400 by 800 this gives a square of 400 at x 0, y 160. In landscape on
    // 900 by 600 it gives 300 by 200 at x 300, y 180.
    const kit::Rect frame = kit::isLandscape(kit::Screen::main().orientation())
                                ? kit::Rect{w / 3, h * 0.3, w / 3, h / 3}
                                : kit::Rect{(w - h / 2) / 2, h * 0.2, h / 2, h / 2};
    recordCGILoadingView_ = kit::make<LoadingView>();
    recordCGILoadingView_->isNotLockParentView = true;
    recordCGILoadingView_->bkStyle = LoadingView::kDim;
    recordCGILoadingView_->startLoadingWithin(host, frame, 1);
}

// May be called with no indicator up, as preRelease does; the calendar is told that the search
// ended in any case.
void PBTimeLineController::stopRecordWaitingView() {
    if (recordCGILoadingView_) {
        recordCGILoadingView_->stopLoading();
        recordCGILoadingView_.reset();
    }
    if (calendar_) calendar_->recordSearchRunning(false);
}

void PBTimeLineController::channelSwitchEnabled(bool on) {
    if (channelDynamicalView_) channelDynamicalView_->setUserInteractionEnabled(on);
}

void PBTimeLineController::getEventRecordDaysFinished(const PBDaysResult& result) {
    recordViews_.getEventRecordDaysFinished(result);
    // The page's next step (its day's minutes) keeps the waiting indicator; otherwise it goes.
    if (calendar_ && calendar_->isLoadAvailableDates()) {
        calendar_->didReloadAvailableDates(pbRecordDays(result));
    } else {
        stopRecordWaitingView();
    }
    // A start from the calendar: the day search took the place of the minutes; ask again.
    if (startFromCalendar_) setSelectedDate(selectedDate_);
}

// While the calendar is active the minutes go to its page alone. The return comes before the
// timeline's views and flags are touched, so settleAwaitsMinutes_ keeps its value.
void PBTimeLineController::getEventRecordMinsFinished(const PBMinsResult& result) {
    if (calendar_ && calendar_->isActive()) {
        calendar_->didReloadAvailableTimes(result.mins, result.mins_event);
        return;
    }
    vm_log("PBTimeLineController: record minutes: %zu words\n", result.mins.size());
    // The views take the new minutes first, because the test for a bar under the needle further
    // down depends on them.
    recordViews_.getEventRecordMinsFinished(result);
    showSelectedDate();
    // The day a settle asked for: its recording under the needle plays.
    if (std::exchange(settleAwaitsMinutes_, false) && barUnderNeedle()) playAtNeedle();
    // A start from the calendar goes on only here, once the minutes have reached the views.
    if (startFromCalendar_) startAfterCalendarRecords();
}

// ---- the channel grid ----

std::optional<std::string> PBTimeLineController::supportAudioChStrValForChannelDynamicalView(ChannelDynamicalView&) {
    if (!deviceInfo_ || deviceInfo_->supportAudioChStrVal.empty()) return std::nullopt;
    return deviceInfo_->supportAudioChStrVal;
}

// ---- the container ----

kit::ViewController* PBTimeLineController::alertViewController() {
    // Only this controller's own container: a newer session's screen is not this one's to use.
    auto container = pbOpenContainer();
    // A plain pointer from a shared container, so it should be used at once and not kept.
    return container && container->timeLineController() == this ? container.get() : nullptr;
}

// ---- registration ----

void pbRegisterTimelineScreen() {
    // Installs the widget host and then the factory through which the engine opens this screen.
    pbInstallWidgetHost();
    // The factory's void pointer must be null or point to a PBHWDecodingParams, since the cast
    // checks nothing. Null leaves hw_ at its default.
    pbScreens().makeTimeLineController = [](DeviceInfo& device, kit::View& parent, const kit::Rect& frame,
                                            void* hw) -> std::shared_ptr<::PBTimeLineController> {
        return PBTimeLineController::create(&device, &parent, frame, static_cast<const PBHWDecodingParams*>(hw));
    };
}

}  // namespace screens
