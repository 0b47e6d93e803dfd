// The timeline playback screen's controller: plays the recordings of one device along a
// scrollable day timeline, with the channel grid above it. It builds its view tree itself,
// owns the timeline position, the record search and its cache, the multi-channel playback
// control and the channel table, and releases itself once: when the last release job has ended,
// on the main thread.
//
// The widgets reach it through their delegate and data-source interfaces; the play view through
// `PBTimeLineControllerPort`; the playback library through `PBTimeLineController` (PBScreens.h).
// Main thread unless stated.
#pragma once

#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "playback/engine/objects/PlayBack.h"
#include "playback/screens/EditTimeLineBKView.h"
#include "playback/screens/PBCalendarLink.h"
#include "playback/screens/PBMultiCHControl.h"
#include "playback/screens/PBRecordSearch.h"
#include "playback/screens/PBRTSPDrag.h"
#include "playback/screens/PBTimelineControls.h"
#include "playback/screens/PBTimeLinePlayView.h"
#include "playback/screens/PBTimelinePosition.h"
#include "playback/screens/PBTimelineRecordViews.h"
#include "playback/widgets/ChannelDynamicalView.h"
#include "playback/widgets/CommonAlertView.h"
#include "playback/widgets/ChannelPages.h"
#include "playback/widgets/InfiniteScrollView.h"
#include "playback/widgets/LoadingOverlays.h"

class ComboView;
class ComboViewDataSource;
class ComboViewDelegate;
class DeviceInfo;
class QueueThread;
class TimeLineBKView;
class TimeLinePlusView;
class PBTimeLinePlayController;
namespace kit {
class Label;
class PopTipView;
}

namespace screens {

// What the controller is built on; the program's defaults are the device model, the library's
// queue threads and the play controller's timeline play view. Tests put their own in.
struct PBTimeLineParts {
    std::shared_ptr<PBRecordDevice> recordDevice;    // none: the device model
    QueueThread* recordSearchThread = nullptr;       // none: the library's
    QueueThread* sessionThread = nullptr;            // none: the library's
    PBMultiCHPlayer* player = nullptr;               // none: the timeline play view
    PBTransportPlayer* transport = nullptr;          // none: the timeline play view
    bool withPlayController = true;                  // build the play controller and its view
};

class PBTimeLineController final : public PBTimeLineControllerPort,
                                   public PBMultiCHHost,
                                   public PBRecordSearchHost,
                                   public InfiniteScrollDataSource,
                                   public InfiniteScrollDelegate,
                                   public ChannelDynamicalViewDelegate,
                                   public ChannelInfiniteScrollDataSource,
                                   public ChannelInfiniteScrollDelegate,
                                   public EditTimeLineBKViewDelegate {
public:
    // `initWithNibName:bundle:deviceInfo:parentView:frame:hwDecodingParams:` — null without a
    // device or parent view. The root view is already in the parent and fading in.
    static std::shared_ptr<PBTimeLineController> create(DeviceInfo* deviceInfo, kit::View* parentView,
                                                        const kit::Rect& frame, const PBHWDecodingParams* hw,
                                                        PBTimeLineParts parts = {});
    ~PBTimeLineController() override;

    // ---- the library's side ----
    std::shared_ptr<kit::View> view() override;
    void didClickedButtonOKForPBCalendarController(void* calendar) override;
    void* pbCalendarController() const override { return calendar_; }
    void unlinkCalendarController() override;
    void exitPBTimeLineController() override { preRelease(); }
    int pbRecordResolutionVal() const override { return pbRecordResolutionVal_; }

    // ---- the calendar page (PBTimeLineCalendar.cpp) ----
    void setPbCalendarController(PBCalendarLink* calendar) { calendar_ = calendar; }
    PBCalendarLink* calendarLink() const { return calendar_; }
    // The page's chosen time: the grid is emptied for the start, the page's channels taken.
    void pbCalendarControllerDidSelectedTime(std::time_t time, const std::optional<std::string>& channels);

    // ---- life cycle ----
    void forwardTimeLineController();
    void backwardTimeLineController() override;
    // Begins the release: the root view leaves, the release jobs are queued.
    void preRelease();
    // The last release job has ended: the play view is released and the controller lets go of
    // itself (once, on the main thread).
    void postRelease() override;
    void initSemaphore() { control_->initSemaphore(); }
    // Leaving the foreground presses the cancel of the export dialog and of the download's progress
    // alert, whichever is fully shown.
    void handleAppResignActive();
    DeviceInfo* getDeviceInfo() const { return deviceInfo_.get(); }
    // Whether the release has completed (the controller no longer keeps itself).
    bool released() const { return releasedOnce_; }

    // ---- the container's relays (PBTimeLineController+Host.cpp) ----
    // The host holds the playback (a clip export) and gives it back: only a playback this pause
    // stopped plays on; one the user had paused stays paused.
    void pausePlayback();
    void resumePlayback();
    // Around an interface rotation: the enlarged RTSP picture is kept across it.
    void handleRotate(bool after);
    // The play view's error alerts and the library's connection alerts go.
    bool dismissAlertViews() override;
    // Another screen's alert over the playback: the download's progress alert steps back to the
    // main window level while it shows, and comes forward again after.
    void beginExternalAlertView() override;
    void endExternalAlertView() override;

    // ---- properties the container sets ----
    std::atomic<bool> timeLinePlayViewIsLoadingFlag{false};
    std::atomic<bool> viewWillDisappear{false};
    std::atomic<bool> active{false};
    bool supportEditAndDump = false;
    bool isExternalCHLayout = false;
    std::optional<std::string> externalCHLayoutChStrVal;
    bool isExternalTimeLayout = false;
    bool playbackOccupiedFlag() const { return control_->playbackOccupiedFlag(); }
    void setPlaybackOccupiedFlag(bool on) { control_->setPlaybackOccupiedFlag(on); }

    // ---- playback (multi-channel control) ----
    // 1 started, 0 nothing under the needle, -1 the screen is going.
    int startPBMultiCHResult() { return control_->startPBMultiCH(); }
    void startPBMultiCH() override { control_->startPBMultiCH(); }
    void stopPBMultiCH() { control_->stopPBMultiCH(); }
    void switchPBMultiCH(const std::optional<std::string>& channels) { control_->switchPBMultiCH(channels, chStrVal_); }
    void switchAudioCH(int ch) { control_->switchAudioCH(ch); }
    int getThreadCnt() const override { return control_->getThreadCnt(); }
    bool cgiTreadRunning() const override { return search_->cgiTreadRunning(); }
    // A recording under the needle once the centre day has had its records.
    bool checkMinAvailable() const override;
    int videoChCount() const override;
    bool checkNormalPBMethod() const override;
    bool isSingleCH() const override { return isSingleCH_; }
    bool isEditMode() const override { return isEditMode_; }
    // Playback at the needle once the timeline has settled after a release over a recording.
    void restartOperations(bool flag) override;
    void resetPBTimeLineInfos() override;
    void updateTimeLinePos(const std::string& time) override;
    // The playback's waiting indicator is the host's (`showPBLoading:`); its stop also lets the
    // screen's first showing finish.
    void startPBWaitingView();
    void stopPBWaitingView() override;
    // While the timeline is dragged the transport (and edit) buttons give way (YES).
    void hideButtons(bool hide) override;

    // ---- channels (PBTimeLineController+Channels.cpp) ----
    const std::optional<std::string>& chStrVal() const { return chStrValOpt_; }
    const std::optional<std::string>& bkChStrVal() const { return bkChStrVal_; }
    const std::vector<int>& chNums() const { return chNums_; }
    // `addChannel:` from the host's channel page: one channel or a list ("3,5"); a text holding
    // anything but channels 1..64 is refused whole and changes nothing. The list already shown
    // only toggles play/pause.
    void addChannel(const std::string& text);
    int getCHCnt() const;
    int getCHNum(unsigned i) const;
    // The enlarged cell's channel outside 16-cut mode, else the played list.
    std::optional<std::string> attachCHStrVal() const;
    // `chNums` and the grid's cells again from the played list.
    void reloadChannelStates();
    // After the played list changed by a page turn: the old page's playback stops and the
    // records are asked again for the new one.
    void updateChannelState();
    bool isShowCHScrollToolbar = false;
    bool pbChannelChangedFromPlaybackView = false;
    ChannelStateView* clickedChannelStateView() const { return clickedChannelStateView_; }
    // The control toolbar's channel buttons: delete mode on and off, the split types (3 = 2 x 2,
    // 4, 5, 7 only in 16-cut mode) and the picture's gravity.
    void btnDelete();
    void btnSplit(int switchType);
    void btnGravity();
    // 16-cut mode: the recording resolution between high (0) and low (6); RTSP playback asks the
    // host for the matching stream, otherwise the play view decodes at that size.
    void switchResolution();

    // ---- timeline position ----
    std::time_t selectedTime() const { return selectedDate_; }
    // Puts the needle on `when` (the centre view's day) and asks for that day's records.
    void setSelectedDate(std::time_t when);
    int layoutStyle() const { return layoutStyle_; }
    void updateTimelineCalibration(int style);
    PBTimelineRecordViews& recordViews() { return recordViews_; }
    PBRecordSearch& recordSearch() { return *search_; }
    PBMultiCHControl& playbackControl() { return *control_; }

    // ---- views ----
    PBBKView* bkView() const { return bkView_.get(); }
    PBTimeLinePlayView* pbTimeLinePlayView() const { return playView_; }
    ChannelDynamicalView* channelDynamicalView() const { return channelDynamicalView_.get(); }
    ChannelInfiniteScrollView* channelInfiniteScrollView() const { return channelInfiniteScrollView_.get(); }
    InfiniteScrollView* timelineInfiniteScrollView() const { return timelineInfiniteScrollView_.get(); }
    TimeLinePlusView* currTimeLinePlusView() const { return recordViews_.currTimeLinePlusView; }
    kit::Label* timeLabel() const { return timeLabel_.get(); }
    // Shown over the needle while the timeline is dragged.
    kit::PopTipView* timeTipView() const { return timeTipView_.get(); }
    bool isAnimatedTimeLineController() const { return isAnimatedTimeLineController_; }
    void updateLayoutSubviews() override;

    // ---- PBMultiCHHost ----
    bool hasTimelineViews() const override;
    bool recordUnderCursor() override;
    bool viewWillDisappearFlag() const override { return viewWillDisappear.load(); }
    std::optional<std::time_t> selectedDate() const override { return selectedDate_; }
    std::string startChannels() override;
    bool isShowTimeLineController() const override { return isShowTimeLineController_; }
    bool isRTSPPlayback() const override;
    bool isDvr() const override;
    void takePlayPosition(std::time_t when) override;
    void enablePlayViews() override;
    void prepareViewsForStart(std::time_t start) override;
    // After a start: the controller as sender (a toggle) or none (the state applied again).
    void btnAudio(bool bySelf) override;
    // The play view's audio button pressed.
    void btnAudio() override { audioPressed(AudioSender::Button); }
    void clearTimeLabel() override;
    void releasePBMultiCHFinished() override { postRelease(); }

    // ---- PBRecordSearchHost ----
    // The record search's indicator over the calendar page (none without one); the page's bar
    // items and calendar wait meanwhile. One at a time: a second start only repeats the page's.
    void startRecordWaitingView() override;
    void stopRecordWaitingView() override;
    LoadingView* recordCGILoadingView() const { return recordCGILoadingView_.get(); }
    void startPlaybackWaitingIndicator() override { startPBWaitingView(); }
    void stopPlaybackWaitingIndicator() override { stopPBWaitingView(); }
    void channelSwitchEnabled(bool on) override;
    void enablePlayView() override { enablePlayViews(); }
    void getEventRecordDaysFinished(const PBDaysResult& result) override;
    void getEventRecordMinsFinished(const PBMinsResult& result) override;
    void getEventRecordDaysEarlySkip() override { recordViews_.getEventRecordDaysEarlySkip(); }
    void getEventRecordMinsEarlySkip() override {
        settleAwaitsMinutes_ = false;
        recordViews_.getEventRecordMinsEarlySkip();
    }
    bool bActiveFlag() const override { return active.load(); }
    bool timeLinePlayViewIsLoading() const override { return timeLinePlayViewIsLoadingFlag.load(); }
    bool minuteScale() const override { return layoutStyle_ == 2; }
    bool calendarActive() const override { return calendar_ && calendar_->isActive(); }

    // ---- the timeline scroller ----
    std::shared_ptr<kit::View> layerViewAtPos(InfiniteScrollView& scroller, int position, const kit::Rect& bounds,
                                              int contentType) override;
    void infiniteScrollViewDidEndDragging(InfiniteScrollView& scroller, bool decelerate) override;
    void infiniteScrollViewDidEndDecelerating(InfiniteScrollView& scroller) override;
    void infiniteScrollViewWillBeginDragging(InfiniteScrollView& scroller) override;
    // Every scroll step: the tip shows the time under the needle (nothing asks the device).
    void infiniteScrollViewDidScroll(InfiniteScrollView& scroller) override;
    // The day views rotated while the user scrolls: one day on (PBTimeLineController+Swap.cpp).
    void infiniteScrollViewContentViewsSwapped(InfiniteScrollView& scroller) override;

    // ---- the channel grid ----
    std::optional<std::string> supportAudioChStrValForChannelDynamicalView(ChannelDynamicalView& grid) override;
    void channelDynamicalViewDidSwitchChStrVal(ChannelDynamicalView& grid, const std::string& channels) override;
    void channelDynamicalViewDidSwitchAudioChNum(ChannelDynamicalView& grid, int value) override;
    void channelDynamicalViewDidSwitchCutMode(ChannelDynamicalView& grid, int curSwitchType) override;
    // Add: the play view pauses and the host's channel page opens for the cell.
    void channelDynamicalViewDidClickChannelAddView(ChannelDynamicalView& grid, ChannelStateView& cell,
                                                    kit::View& button) override;
    // Remove: the rest plays on; the last channel stops the playback (RTSP: leaves the screen).
    void channelDynamicalViewDidClickChannelDeleteView(ChannelDynamicalView& grid, ChannelStateView& cell,
                                                       kit::View& button) override;

    // ---- the channel pages ----
    std::optional<int> channelCountForChannelInfiniteScrollView(ChannelInfiniteScrollView& view) override;
    std::optional<int> channelMaxSwitchTypeForChannelInfiniteScrollView(ChannelInfiniteScrollView& view) override;
    std::optional<double> pageDistanceForChannelInfiniteScrollView(ChannelInfiniteScrollView& view) override;
    void channelInfiniteScrollViewDidScrollChannelStrValue(ChannelInfiniteScrollView& view,
                                                           const std::optional<std::string>& channels) override;
    void channelInfiniteScrollViewDidSwitchChannelStrValue(ChannelInfiniteScrollView& view,
                                                           const std::optional<std::string>& channels) override;

    // ---- modes (PBTimeLineController+Modes.cpp) ----
    PBTimelineButtons buttons;  // filled by the view tree
    void enableEditMode(bool animated);
    void disableEditMode(bool animated);
    void enableDeleteMode(bool animated);
    void disableDeleteMode(bool animated);
    void enableAudioMode(bool animated);
    void disableAudioMode(bool animated);
    void switchAudioType(int type);
    // The audio button's picture: the selected speaker's state with one channel, else whether
    // the grid's audio mode is on.
    void updateAudioBtnImage() override;
    void setAudioBtnImage(const kit::Image& image) override;
    void setPlayPauseBtnImage(const kit::Image& image) override;
    void updateEditBtns();
    void supportEdit(bool on) override;
    bool isDeleteMode() const { return isDeleteMode_; }
    bool isAudioMode() const { return isAudioMode_; }
    int bkLayoutStyle() const { return bkLayoutStyle_; }
    int audioType() const { return audioType_; }
    // The clip range, timeline time (local wall-clock fields counted as UTC seconds).
    double headEditTimeInterval() const override { return headEdit_; }
    double tailEditTimeInterval() const override { return tailEdit_; }
    double headDLTimeInterval() const { return headDL_; }
    double tailDLTimeInterval() const { return tailDL_; }
    void setEditTimeIntervals(double head, double tail);
    void defaultTimeIntervals();
    void updateEditTimeIntervals();
    void updateEditViews();
    TimeLinePlusView* timeLineViewFromTimeInterval(double t) const;
    double timelineBKXFromTimelineEditX(double x, const TimeLinePlusView* view) const;
    double timelineEditXFromTimelineBKX(double x, TimeLinePlusView** view) const;
    double editViewXBoundFromTimeInterval(double t) const;
    double leftEditViewXBound() const;
    double rightEditViewXBound() const;
    EditTimeLineBKView* timelineBKView() const { return timelineBKView_.get(); }

    // ---- layout (PBTimeLineController+Layout.cpp) ----
    // The layout area is the main screen's (kit::Screen), less the status and navigation bars
    // except on a phone in landscape. Animated, the landscape controls move over 0.3 s and their
    // flags change at the end.
    void layoutAllCtrlViewsPortrait();
    void forwardAllCtrlViewsLandscape(bool animated);
    void backwardAllCtrlViewsLandscape(bool animated);
    void forwardBottomCtrlViewsLandscape(bool animated);
    void backwardBottomCtrlViewsLandscape(bool animated);
    void showPBTimeAndStateOSD(double alpha);
    void btnCtrl();
    // The control toolbar's row, left to right: gravity, the split buttons, the resolution button
    // (16-cut) and the audio button, each after the visible ones before it.
    void layoutToolbarRow();
    bool isForwardAllCtrlViewsLandscape() const { return isForwardAllCtrlViewsLandscape_; }
    bool isForwardBottomCtrlViewsLandscape() const { return isForwardBottomCtrlViewsLandscape_; }
    bool isHideTimelineCtrlViews() const { return isHideTimelineCtrlViews_; }
    bool hadLaunchedTimeLineView = false;
    bool settingPanelBtnState = false;
    int landscapeArrangeRatio = 0;
    TimeLineBKView* timelineBackgroundView() const { return timelineBackgroundView_.get(); }
    PBIndicator* pbIndicator() const { return pbIndicator_.get(); }

    // ---- cover mode, full screen, the control views (PBTimeLineController+Cover.cpp) ----
    // Covered by another view (the RTSP session's flag, cleared when the calendar appears).
    bool bCoverFlag() const override { return bCoverFlag_; }
    void setBCoverFlag(bool on) override { bCoverFlag_ = on; }
    // Covered: the strip dims and takes no touches, the resolution and audio buttons go.
    void updateUIForCover() override;
    // 16-cut mode only; shown in RTSP playback it takes presses only in normal play.
    void showResolutionBtn(bool show);
    void enableResButton();
    // The strip for the play view's full screen and its return.
    void showTimelineBKView() override;
    void hideTimelineBKView() override;
    // Animated: a 0.5 s fade, during which the screen takes no touches and another show or hide
    // changes nothing.
    void showTimelineCtrlViews(bool animated);
    void hideTimelineCtrlViews(bool animated);
    bool isTimelineCtrlViewsAnimated() const { return isTimelineCtrlViewsAnimated_; }
    void animationTimelineCtrlViewsDidStop();
    void hidePBTimeAndStateOSD() { showPBTimeAndStateOSD(0); }
    // Tablets: the host hears of the close, the container's view leaves its parent; a close by
    // the user (not by the leaving calendar screen) shows the calendar page again.
    void btnCloseCGIPlayback(bool withSender);
    // Tablets: the host turns its address book away (or back) and answers the container's new
    // frame; the container moves there over 0.35 s, and edit mode, left meanwhile, comes back.
    void btnSettingPanel();
    void btnCloseCGIPlayback() override { btnCloseCGIPlayback(true); }

    // ---- the clip handles (PBTimeLineController+Handles.cpp) ----
    void beganHeadEditView(EditTimeLineBKView* strip, kit::View* head) override;
    void beganTailEditView(EditTimeLineBKView* strip, kit::View* tail) override;
    void movedHeadEditView(EditTimeLineBKView* strip, kit::View* head) override;
    void movedTailEditView(EditTimeLineBKView* strip, kit::View* tail) override;
    void endedHeadEditView(EditTimeLineBKView* strip, kit::View* head) override;
    void endedTailEditView(EditTimeLineBKView* strip, kit::View* tail) override;
    void swapHeadEditView(EditTimeLineBKView* strip, kit::View* newHead, kit::View* newTail) override;
    bool isTouchedHeadEditView() const { return isTouchedHeadEditView_; }
    bool isTouchedTailEditView() const { return isTouchedTailEditView_; }

    // ---- the clip download (PBTimeLineController+Export.cpp) ----
    // The handles' range, or the halves of the manual dialog's range text ("\n|\n"); NO when the
    // host names no file (nothing starts).
    bool startPBMultiCHDownload(const std::optional<std::string>& rangeText = std::nullopt);
    void stopPBMultiCHDownload();
    void cancelDownload();
    // The progress alert closes (a no-record notice during an export); with the error: the play
    // view's error follows, 0.3 s later when the progress alert was up.
    void hideDownloadAlertView() override;
    void hideDownloadAlertViewAndShowErrAlert(int code);
    void removePBMultiCHDownloadFile() override;
    // Downloaded: the progress alert turns into the conversion's.
    void didDownloadFile() override;
    // The play view has ended the clip's conversion (made or failed): the export is over.
    void exportFinished() override { isDownloading_ = false; }
    void updateDownloadProgress(int percent) override;
    kit::ProgressView* transcodeProgressView() override { return transcodeProgressView_; }
    void setTranscodeProgressView(kit::ProgressView* view) { transcodeProgressView_ = view; }
    void enableTimeLineView(bool on) override;
    // The play view's end of a conversion or a cancel gives the grid its touches back.
    void enableChannelInfiniteScrollView(bool) override { channelSwitchEnabled(true); }
    bool isDisableTimeLineView() const { return isDisableTimeLineView_; }
    bool bTranscodeProc() const { return bTranscodeProc_; }
    bool isDownloading() const override { return isDownloading_; }
    bool downloadFailed() const { return downloadFailed_; }
    bool removingDownloadFiles() const { return removalsRunning_ > 0; }

    // ---- the export dialog and its progress alert (PBTimeLineController+ExportDialog.cpp) ----
    // The cut button: pauses, shows the clip's range and the three ways to export it.
    void btnCut();
    CommonAlertView* transcodeAlertView() const { return transcodeAlertView_.get(); }
    CommonAlertView* transcodeProgressAlertView() const { return transcodeProgressAlertView_.get(); }
    // The play view ends a conversion only through this alert: without it no clip is handed on.
    CommonAlertView* transcodeProgressCommonAlertView() override { return transcodeProgressAlertView_.get(); }
    kit::AlertController* mailSizeAlert() const { return mailSizeAlert_.get(); }
    // The host's time page returned a range (kept only while that page is open; none: the page
    // was cancelled and the next dialog shows the clip's own range) and its size.
    void setManualDownloadTime(const std::optional<std::string>& range);
    void setManualDownloadSize(int64_t bytes) { lDownloadDataSize_ = bytes; }
    void closeProgressView();
    // The screen leaves: its alerts, in windows of their own, go with it.
    void closeExportAlerts();
    int faIndex() const override { return faIndex_; }
    // The dialog's and the progress alert's answers.
    bool exportAlertWillClick(CommonAlertView& alert, int index);
    void exportAlertClicked(CommonAlertView& alert, int index);
    // The dialog's resolution combo (answered by the alert's own port) or the progress bar.
    std::shared_ptr<kit::View> exportAlertView(CommonAlertView& alert, ComboViewDelegate* comboDelegate,
                                               ComboViewDataSource* comboDataSource);
    // The dialog's time line: the host's time page opens with the shown range, the channel and
    // the resolution ("%d:%d"); while it is open the dialog keeps its resolution choice.
    void exportAlertPushTimeSelect(CommonAlertView& alert, const std::string& range);
    // The dialog's resolution combo: 0 high, 6 low; the download asks the device for that size.
    int getPBMultiCHDLResolution() const override { return dlResolution_; }
    ComboView* resolutionComboView() const { return resolutionComboView_.lock().get(); }
    kit::Label* resolutionPullUpLabel() const { return resolutionPullUpLabel_.lock().get(); }
    kit::Label* resolutionDropDownLabel() const { return resolutionDropDownLabel_.lock().get(); }
    // The combo's base row (no row) or drop-down row, and a chosen drop-down row.
    std::shared_ptr<kit::View> resolutionRowView(ComboView& combo, const kit::Rect& bounds, std::optional<int> row);
    void resolutionChosen(int row);
    // Shades the timeline outside the clip (left of the head, right of the tail) and hides the
    // cursor line meanwhile; NO takes the shading away.
    void showTimelineBackgroundMaskViews(bool show, bool animated) override;
    kit::View* timelineBackgroundMaskViewLeft() const { return maskLeft_.get(); }
    kit::View* timelineBackgroundMaskViewRight() const { return maskRight_.get(); }

    // ---- transport and leaving (PBTimeLineController+Buttons.cpp) ----
    void btnPlayPause(PBPlaySender sender);
    void btnRewind();
    void btnForward();
    void btnEdit();
    void timeScrollBarUnitCalibration();
    // The calendar page shows the timeline's time when it comes back (on pads the page's own
    // time while a play from it waits).
    void btnCalendar();
    // The host's live view and done button (the play view's buttons).
    void btnLive() override;
    void clickedDownBtnDone() override;
    bool cmdValid() const;
    void RecoverResForPlay();
    void RecoverResStatus() override;
    // The resolution button is shown and takes presses.
    bool resolutionButtonShown() const;
    bool resolutionButtonEnabled() const;
    // Leaving while a record search runs: YES when the controller finishes the leaving itself,
    // after the search (or with an error once the wait's bound has passed).
    bool handleWaitThread(PBLeaveSender sender);
    bool handleWaitThread() override { return handleWaitThread(PBLeaveSender::PlayView); }
    bool leaveWaiting() const { return leaveWait_.waiting(); }
    bool leaveWaitTimedOut() const { return leaveWaitTimedOut_; }
    // How the leaving ends for each sender (the calendar sets it); none: leaveAfterWait.
    std::function<void(PBLeaveSender)> finishLeaving;
    // The live button's leaving hands over to live view through the container; the others pop it.
    void leaveAfterWait(PBLeaveSender sender);
    // The container this controller plays in leaves its navigation stack (animated).
    void popPlaybackContainer() override;
    // A phone's play view presents its alerts from the container this controller plays in.
    kit::ViewController* alertViewController() override;
    // The host's waiting indicator (`showPBLoading:`).
    void showPBLoading(bool on);

private:
    PBTimeLineController(DeviceInfo* deviceInfo, const PBHWDecodingParams* hw);
    void finishWaitCGIThread(PBLeaveSender sender, bool timedOut);
    bool cgiDownloadLocksWinding() const;
    bool barUnderNeedle() const;
    // The three views' periods around `selectedDate_`: days at scales 0 and 1, minutes at scale 2
    // (PBTimeLineController+Swap.cpp).
    void updateTimeLineInfosForHourMinStyle();
    void updateTimeLineInfosForSecStyle();
    // The day's minute masks of `when` as already known (cache or the last answer); none else.
    std::optional<std::vector<uint32_t>> keptMinutes(std::time_t when);
    // The timeline time under a handle, with its x in the timeline view holding it.
    std::optional<double> handleTime(const kit::View* handle, double* viewX, TimeLinePlusView** view) const;
    void handleBegan(kit::View* handle, bool head);
    void handleMoved(kit::View* handle, bool head);
    void handleEnded(kit::View* handle, bool head);
    void downloadOpened(bool ok, int code);
    struct Insets {
        double left = 0, right = 0;
    };
    double bottomReserve() const;
    double timelineAreaHeight() const;
    Insets edgeInsets() const;
    kit::View* playArea() const;
    kit::View* controlToolbar() const;
    kit::Rect timelineFrame() const;
    void layoutEdgeInsetRows(const Insets& insets, double reserve);
    void placeCtrlBtn(double alpha);
    // The strip's alpha when shown: dimmed while covered.
    double shownStripAlpha() const;
    void fadeTimelineCtrlViews(bool animated, const std::function<void()>& change);
    // The landscape controls' 0.3 s move; `done` (the flags) at its end, at once when not animated.
    void moveLandscapeCtrlViews(bool animated, const std::function<void()>& change,
                                std::function<void(PBTimeLineController&)> done);
    void downloadEnded();
    // The playback waiting indicator has gone: on a tablet the controls show the first time.
    void setTimeLineViewLoad();
    // The split buttons for the live view's split restored in 16-cut mode.
    void showRestoredSplitButtons();
    // The device cannot download playback by CGI, or is made to act so for tests.
    bool noCGIDownloadPB() const;
    // The 2x2 split as given (none: unchanged); in 16-cut mode the larger splits where the
    // device has their channels and downloads by CGI.
    void applySplitButtons(std::optional<bool> hide2x2, bool noCGI);
    void sendRecordPath(int path);
    void wind(bool forward);
    void afterDelay(std::shared_ptr<kit::Timer>& slot, compat::Nanos delay, std::function<void(PBTimeLineController&)> work);
    void buildViewTree(kit::View& parentView, const kit::Rect& frame, const PBTimeLineParts& parts);
    // ---- the buttons as the view tree makes them (PBTimeLineController+Strip.cpp) ----
    void buildStripButtons(double reserve);
    void buildControlButtons();
    // The needle's time from the scroller's offset; over a recording the delayed start, over an
    // empty stretch the playback ends, on a day without its minutes yet their search.
    void timelineSettled();
    // The delayed start at the needle (a newer one replaces it).
    void playAtNeedle();
    bool settleAwaitsMinutes_ = false;  // a settle's minute search: its bar under the needle plays
    // The root view fades in or out over 0.5 s; faded out, the release follows.
    void fadeTimeLineController(bool in);
    // Moves the scroller so that the needle stands on `selectedDate_`.
    void showSelectedDate();
    // Redraws the three day views for the current scale and fits the scroller to them.
    void updateTimelineCalibrations();
    void setChStrVal(std::optional<std::string> list);
    void channelPageMoved(const std::optional<std::string>& channels, bool switched);
    void buildChannelPages(kit::View& holder, const kit::Rect& frame);
    void wireChannelButtons();
    enum class AudioSender { Button, Controller, None };
    void audioPressed(AudioSender sender);
    bool settingUpPages_ = false;
    std::shared_ptr<kit::Timer> audioResumeTimer_, resRecoverTimer_;
    bool cut16() const;

    // The grid for a start from the calendar: filled from the channels, one cell enlarged or the
    // live view's split restored.
    void prepareGridFromCalendar();
    // The day's minutes after a start from the calendar have arrived: play at the needle.
    void startAfterCalendarRecords();
    bool startFromCalendar_ = false;

    PBCalendarLink* calendar_ = nullptr;           // not owned; the page unlinks itself
    std::shared_ptr<PBTimeLineController> self_;  // kept from construction until postRelease
    std::shared_ptr<DeviceInfo> deviceInfo_;       // shared: the jobs outlive the session object
    PBHWDecodingParams hw_;
    bool isSingleCH_ = false;
    int layoutStyle_ = 0;
    int pbRecordResolutionVal_ = 6;
    std::optional<std::string> chStrValOpt_;
    std::string chStrVal_;
    std::vector<int> chNums_;
    std::optional<std::string> bkChStrVal_;
    ChannelStateView* clickedChannelStateView_ = nullptr;  // a cell of the grid, which outlives it
    std::vector<std::string> chTitles_;
    std::time_t selectedDate_ = 0;
    _TimeLineInfos pbTimeLineInfos_{};
    bool isEditMode_ = false;
    bool isShowTimeLineController_ = false;
    bool isAnimatedTimeLineController_ = false;
    bool preReleased_ = false;
    bool releasedOnce_ = false;
    std::shared_ptr<LoadingView> recordCGILoadingView_;
    bool pbWaiting_ = false;  // the host's indicator was asked for by a playback start
    bool isInitPadRatio_ = false;
    bool isDeleteMode_ = false, isAudioMode_ = false;
    bool editChangedScale_ = false;
    bool disableAudioModeInitFlag_ = false;
    bool isForwardBottomCtrlViewsLandscape_ = false, isForwardAllCtrlViewsLandscape_ = false;
    bool isHideTimelineCtrlViews_ = false, isTimelineCtrlViewsAnimated_ = false;
    bool bCoverFlag_ = false;
    bool leaveWaitTimedOut_ = false;
    bool isTouchedHeadEditView_ = false, isTouchedTailEditView_ = false;
    double baseHeadEditPos_ = 0, baseTailEditPos_ = 0;
    bool bTranscodeProc_ = false, isDownloading_ = false, downloadFailed_ = false, isDisableTimeLineView_ = false;
    int removalsRunning_ = 0;
    kit::ProgressView* transcodeProgressView_ = nullptr;  // the progress alert's, not owned
    std::shared_ptr<CommonAlertView> transcodeAlertView_, transcodeProgressAlertView_;
    std::shared_ptr<kit::ProgressView> ownProgressView_;
    std::shared_ptr<kit::AlertController> mailSizeAlert_;
    std::optional<std::string> strManualDownloadTime_;
    bool isExternalTimeValid_ = false;
    int64_t lDownloadDataSize_ = 0;
    int faIndex_ = 0;
    std::shared_ptr<kit::Timer> closeProgressTimer_;
    int dlResolution_ = 0, dlCurrentResolution_ = 0;
    // Inside the dialog, which may outlive the controller by its hide animation.
    std::weak_ptr<ComboView> resolutionComboView_;
    std::weak_ptr<kit::Label> resolutionPullUpLabel_, resolutionDropDownLabel_;
    std::shared_ptr<kit::View> maskLeft_, maskRight_;
    int bkLayoutStyle_ = 0;
    int audioType_ = 0;
    double headEdit_ = -1, tailEdit_ = -1, headDL_ = -1, tailDL_ = -1;
    PBTransportPlayer* transport_ = nullptr;
    bool pausedForHost_ = false;
    std::unique_ptr<PBTransportPlayer> ownTransport_;
    PBLeaveWait leaveWait_;
    std::shared_ptr<kit::Timer> windTimer_, recoverTimer_;

    std::mutex lock_;  // the controller's lock: job counters and flags of search and playback
    std::shared_ptr<PBRecordSearch> search_;
    std::unique_ptr<PBMultiCHControl> control_;
    std::unique_ptr<PBMultiCHPlayer> ownPlayer_;
    PBTimelineRecordViews recordViews_;
    PBDelayedStart delayedStart_;
    // RTSP playback: the drag's seeks, every 0.5 s while the finger is down.
    PBRTSPDrag rtspDrag_{[](const RTSPPBInfo& info) {
        if (PBHostRef host; host) host->rtspPlaybackCommand(info);
    }};
    PBReloadGuard reloadGuard_;

    std::shared_ptr<PBBKView> bkView_;
    std::shared_ptr<PBTimeLinePlayController> playController_;
    PBTimeLinePlayView* playView_ = nullptr;  // the play controller's view
    std::shared_ptr<kit::Label> timeLabel_;
    std::shared_ptr<kit::PopTipView> timeTipView_;
    std::shared_ptr<EditTimeLineBKView> timelineBKView_;
    std::shared_ptr<TimeLineBKView> timelineBackgroundView_;
    std::shared_ptr<InfiniteScrollView> timelineInfiniteScrollView_;
    std::shared_ptr<PBIndicator> pbIndicator_;
    std::shared_ptr<ChannelDynamicalView> channelDynamicalView_;
    std::shared_ptr<ChannelInfiniteScrollView> channelInfiniteScrollView_;
    std::shared_ptr<kit::View> channelArea_;  // the grid's frame when there is no play view
    std::vector<std::shared_ptr<TimeLinePlusView>> dayViews_;
};

}  // namespace screens
