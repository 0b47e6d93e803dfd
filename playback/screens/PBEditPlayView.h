// The range screen's play view: plays one recorded range of one channel, shows it on a seconds
// timeline under a fixed needle with a time bubble, seeks where the timeline is let go, shows
// fifteen thumbnails one second apart while the timeline or a cut handle is dragged (those of the
// cut range marked, the centred one previewed in the main picture, a tapped one sought), switches
// channels, and cuts the range between the handles into movie clips for the host.
//
// Threads: the view lives on the main thread. Seeks run on a control queue (a newer seek
// cancels the queued ones); thumbnails are fetched on a thumbnail queue and applied from the
// display thread's 60 Hz link, one change per tick, through the main loop. `preRelease` stops
// and joins all of them; every session callback after it changes nothing.
#pragma once

#include <array>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kit/Inputs.h"
#include "kit/OperationQueue.h"
#include "kit/ScrollView.h"
#include "playback/screens/EditTimeLineBKView.h"
#include "playback/screens/PBEditPlayChannels.h"
#include "playback/screens/PBEditPlayCut.h"
#include "playback/screens/PBEditPlayRange.h"
#include "playback/screens/PBEditPlayThumbnails.h"
#include "playback/screens/PBPlayControllers.h"
#include "playback/screens/PBPlayViewBase.h"
#include "playback/screens/TimeLineView.h"
#include "playback/widgets/CommonAlertView.h"
#include "playback/widgets/LoadingOverlays.h"

class PBIndicator;
class ChannelInfiniteScrollView;

namespace screens {

class PBRangeScrollForwarder;
class PBRangePickerForwarder;

class PBEditPlayView final : public PBPlayViewBase,
                             public ::PBEditPlayView,
                             public PBEditPlayViewPort,
                             public TimeLineDelegate,
                             public EditTimeLineBKViewDelegate,
                             public ReloadViewDelegate {
public:
    // Band: 78 points above the bottom reserve; the timeline strip 40 high and 1024 wide.
    static constexpr double kBandHeight = 78, kStripHeight = 40, kStripWidth = 1024;
    static constexpr double kThumbWidth = 48, kThumbHeight = 27;
    // Colours of the bubble's text: on a recorded bar, off it, over a held handle.
    static constexpr kit::Color kTipOnBar = kit::Color::rgb255(131, 171, 229),
                                kTipOffBar = kit::Color::rgb255(90, 90, 90),
                                kTipHandle = kit::Color::rgb255(253, 131, 8);
    // The border of a thumbnail whose second lies in the cut range.
    static constexpr kit::Color kCutMark = kit::Color::rgb255(253, 131, 8).withAlpha(0.8);
    static constexpr int kProgressAlertTag = 201;

    PBEditPlayView(const kit::Rect& frame, PBPlayController* parent = nullptr);
    ~PBEditPlayView() override;

    // The Documents folder holding "Thumbnail" and "Transcode" (the timeline screen's).
    static std::filesystem::path documents();

    // ---- PBEditPlayViewPort (the controller) ----
    std::shared_ptr<kit::View> playView() override { return shared_from_this(); }
    ::PBEditPlayView* editPlayView() override { return this; }
    void initSubViews() override;
    void initPBFileActionForPushNotifyWithUUID() override { PBPlayViewBase::initPBFileActionForPushNotifyWithUUID(); }
    void setPbDLEndTime(const std::string& t) override;
    void setBKPlaybackPath(const std::string& p) override { bkPBDirPath = p; }
    bool initPlayBackWithDeviceInfo(DeviceInfo& device, int channel, std::time_t start, std::time_t end,
                                    const PBHWDecodingParams* hw) override;
    void restartPlaybackWithDeviceInfo(DeviceInfo& device, int channel, double start, double end) override;
    void setNeedLaunchTimeLineView(bool on) override { needLaunchTimeLineView = on; }
    void setIsRelease(bool on) override { isRelease_ = on; }
    void dismissAllAlertViews() override;
    void preRelease() override;
    void hideDoneButton() override {}
    void hideScaleButton() override {}
    void hideLiveButton() override {}
    bool dismissAlertViews() override;
    void beginExternalAlertView() override;
    void endExternalAlertView() override;

    // ---- ::PBEditPlayView (the session) ----
    int pbRecordResolutionVal() const override { return pbRecordResolution_; }
    std::optional<std::string> pbDLEndTime() const override;
    std::optional<double> pbDownloadProgress() const override;
    void disableFileActionBtn() override {}
    void pausePlayback() override;
    void resumePlayback() override;

    bool isRelease() const { return isRelease_; }
    bool needLaunchTimeLineView = false;

    // ---- restarts ----
    // `restartPlaybackWithChannel:`: drops the session, waits half a second and opens it again
    // on `channel` behind the waiting view; off the main thread.
    void restartPlaybackWithChannel(int channel);
    // The reload overlay's tap (`reload:`).
    void reload();
    void addChannel(const std::optional<std::string>& channels);
    // `channelInfiniteScrollView:didScrollChannelStrValue:` (the user paged the picker): the
    // picture is cleared and the session restarts on the page's channel 0.8 s after the last turn.
    void channelPageTurned(const std::optional<std::string>& channels);
    PBChannelSwitch& channelSwitch() { return *channelSwitch_; }

    // ---- the session's notices ----
    void updatePBPlayView(const PBPlayUpdate& update) override;
    void updateDownloadPos(int percent) override;
    void setPlayEndStateWithSliderMaxPos() override;
    void setPlayStateImages() override;
    void setEndTimeInterval(const SYSTEMTIMERec& length) override;
    void updatePBValidTimes(const std::vector<int64_t>& startAndEnd) override;
    void supportEdit(bool on) override;
    void finishDownload() override;
    void updateSnapshotViewDisplayWithTimeInterval(double seconds) override;
    void updateTranscodeProgress(int percent) override;
    void finishTranscode(const std::optional<std::string>& failure) override;
    void errCodeProc() override;
    void errRecData() override;
    void errDiskSpaceProc() override;
    void errDownloadEnd() override;
    // The range's start comes with the info time.
    void setBKPlaybackInfoTimeText(const std::optional<std::string>& text);

    // ---- range and timeline ----
    const PBEditPlayRange& range() const { return range_; }
    std::optional<double> selectedDate() const { return selectedDate_; }
    void updateTimeRangeThread();
    // Band x <-> edit-view x; -1 without the views.
    double timelineBKXFromTimelineEditX(double x) const;
    double timelineEditXFromTimelineBKX(double x) const;
    double getIntervalCalibration() const;
    // The edit-view x under the needle.
    double centrePosition() const;
    // The time at an edit-view x, seconds since 1970; none off the strip.
    std::optional<double> timeAtEditX(double x) const;
    double editXForTime(double t) const;
    // Scrolls the timeline so that `t` lies under the needle.
    void scrollTimelineTo(double t);
    // The snapped end of a timeline drag for a proposed offset x.
    double snappedTimelineOffset(double x) const;
    void seekWithTimeInterval(double t);
    void playPosDraggedEnterEdit();
    void playPosDraggedExitEdit();
    void btnPlayPause(PBSender sender = PBSender::Control) override;

    // Timeline scrolling (the scroll view's delegate, through a forwarder).
    void timelineWillBeginDragging();
    void timelineDidScroll();
    void timelineWillEndDragging(kit::Point* target);
    void timelineDidEndDragging(bool decelerate);
    void timelineDidEndDecelerating();

    // ---- edit mode, handles and the strip ----
    bool isEditMode() const { return isEditMode_; }
    bool isSnapshotMode() const { return isSnapshotMode_; }
    void edit();
    void enableEditMode(bool animated);
    void disableEditMode(bool animated);
    void enableSnapshotMode(bool animated);
    void disableSnapshotMode(bool animated);
    void updateEditViews();
    // Thumbnail times around the needle, or around a held handle.
    void updateSnapshotViewsTimeInterval();
    // Marks the thumbnails of the seconds in the cut range (edit mode only).
    void markSnapshotViews();
    // While the strip is shown the main picture previews the centred second's thumbnail.
    void updatePBSnapshot();
    // A thumbnail's tap: a recorded second is sought and played from.
    void tapSnapshotView(int item);
    void showTimelineBackgroundMaskViews(bool show, bool animated);
    void hideButtons(bool hide);
    // The limits of a released handle, snapped to a mark.
    static double limitHead(double t, double start, double end, double tail);
    static double limitTail(double t, double start, double end, double head);

    // ---- cut ----
    void cut();
    void cutChoice(int index);
    void startTranscode();
    void stopTranscode();
    // The export folder the last cut handed the host; held until `hostFinishedExport`, or the
    // next cut of this view at the latest.
    std::optional<std::filesystem::path> handedExport() const;

    // ---- views (read by tests and the demo) ----
    EditTimeLineBKView* timelineBKView() const { return band_.get(); }
    kit::ScrollView* timelineScrollView() const { return scroll_.get(); }
    TimeLineEditView* timelineEditView() const { return editView_.get(); }
    kit::Label* timeTipView() const { return tip_.get(); }
    kit::View* snapshotStripView() const { return strip_.get(); }
    kit::ImageView* snapshotItem(int i) const { return items_[size_t(i)].get(); }
    const PBThumbnailStrip& thumbnailStrip() const { return thumbs_; }
    const PBDisplayQueue& displayQueue() const { return displayQueue_; }
    kit::Button* editBtn() const { return editBtn_.get(); }
    kit::Button* cutBtn() const { return cutBtn_.get(); }
    ReloadBKView* reloadBKView() const { return reloadBK_.get(); }
    std::shared_ptr<kit::AlertController> cutAlertView, errRecDataAlertView;
    std::shared_ptr<CommonAlertView> progressAlertView;
    std::shared_ptr<kit::ProgressView> transcodeProgress;
    int faIndex = 0;
    // How many display entries were applied on the main thread.
    uint64_t appliedDisplayEntries() const { return applied_; }

    // kit::View
    void layoutSubviews() override;
    void resetSubViews() override;
    // TimeLineDelegate
    void didReloadTimeLineFromView(TimeLineView* view) override;
    // EditTimeLineBKViewDelegate
    void beganHeadEditView(EditTimeLineBKView*, kit::View* head) override { handleBegan(true, head); }
    void beganTailEditView(EditTimeLineBKView*, kit::View* tail) override { handleBegan(false, tail); }
    void movedHeadEditView(EditTimeLineBKView*, kit::View* head) override { handleMoved(true, head); }
    void movedTailEditView(EditTimeLineBKView*, kit::View* tail) override { handleMoved(false, tail); }
    void endedHeadEditView(EditTimeLineBKView*, kit::View* head) override { handleEnded(true, head); }
    void endedTailEditView(EditTimeLineBKView*, kit::View* tail) override { handleEnded(false, tail); }
    void swapHeadEditView(EditTimeLineBKView*, kit::View*, kit::View*) override;
    // ReloadViewDelegate
    void didClickReloadView(ReloadView&) override { reload(); }
    // The progress alert's (through a forwarder the alert owns: its hide animation may end
    // after the view has gone).
    void commonAlertViewClickedButtonAtIndex(CommonAlertView& alert, int index);
    std::shared_ptr<kit::View> viewOnCommonAlertView(CommonAlertView& alert);

    void showReloadBKView(bool show, bool animated);
    void enableCtrlItemsRange(bool on);

    // ---- channel picker, screen buttons and layout ----
    // A square custom button of the host's picture `image`, exclusive touch.
    static std::shared_ptr<kit::Button> makeButton(int image, double size, std::function<void()> action);
    // The picker is rebuilt at each session start; the picture is shown in its centre page.
    void rebuildChannelPicker();
    void initCHViews();
    void updateChannelInfos();
    // `setContents:` / `resetContents`: the picture goes to the picker when there is one.
    void setPicture(const kit::Image& image);
    void resetContents();
    // The picture shown now (the picker's current channel, else the view's own).
    kit::Image shownPicture() const;
    // Picker data source and delegate (through a forwarder the picker holds).
    int pickerChannelCount() const;
    std::vector<std::string> pickerTitles();
    void btnCH();
    void btnLive() override;
    void btnCloseEventPB();
    void btnSettingPanel();
    void btnGravity();
    void btnCtrl();
    bool getSettingPanelBtnState() const override { return settingPanelBtnState_; }
    void handleRotate(bool after);
    void updateLayoutSubviews();
    void layoutAllCtrlViewsPortrait();
    void forwardAllCtrlViewsLandscape(bool animated);
    void backwardAllCtrlViewsLandscape(bool animated);
    void showPBTimeAndStateOSD(double alpha);
    void hidePBTimeAndStateOSD() { showPBTimeAndStateOSD(0); }
    std::vector<std::string> chTitles;
    int landscapeArrangeRatio = 1;  // 1 fills the picture in landscape, 0 fits it
    bool isExternalCHLayout = false;
    bool isForwardAllCtrlViewsLandscape() const { return isForwardAll_; }
    ChannelInfiniteScrollView* channelPicker() const { return picker_.get(); }
    kit::Label* timeLabel() const { return timeLabel_.get(); }
    kit::Button* closeBtn() const { return closeBtn_.get(); }
    kit::Button* settingPanelBtn() const { return settingPanelBtn_.get(); }
    kit::Button* channelBtn() const { return channelBtn_.get(); }
    kit::Button* gravityBtn() const { return gravityBtn_.get(); }
    kit::Button* ctrlBtn() const { return ctrlBtn_.get(); }
    // Host picture ids now on the buttons that change theirs.
    int ctrlBtnImage() const { return ctrlBtnImage_; }
    int gravityBtnImage() const { return gravityBtnImage_; }
    int settingPanelBtnImage() const { return settingPanelBtnImage_; }

private:
    void initTimelineViews();
    void initSnapshotViews();
    void defaultTimeIntervals();
    void resetRangeViews();
    void updateSelectedDate(double t);
    bool onRecordedBar(double editX) const;
    void handleBegan(bool head, kit::View* handle);
    void handleMoved(bool head, kit::View* handle);
    void handleEnded(bool head, kit::View* handle);
    void showTip(const std::string& text, kit::Color color, double bandX);
    void hideTip();
    void fetchThumbnail(double second);
    void applyDisplayEntry(const PBDisplayEntry& entry);
    void startDisplayLink();
    void stopDisplayLink();
    void showRangeError(int text);
    void removeFailedDownload();
    void reportTranscode(const std::vector<std::string>& names);

    // The device model a start or restart opens; shared with the session's owner, which may
    // replace it (a restart) or go (leaving) while a start runs on a queue.
    std::shared_ptr<DeviceInfo> targetDevice() const;
    void setTargetDevice(DeviceInfo& device);

    bool isRelease_ = false;
    mutable std::mutex deviceMutex_;
    std::shared_ptr<DeviceInfo> targetDevice_;
    std::shared_ptr<DeviceInfo> shownDevice_;  // keeps `pbDeviceInfo` alive; main thread
    int playbackCH_ = 1;
    std::optional<std::time_t> startPBTime_, endPBTime_;
    std::optional<PBHWDecodingParams> hw_;
    int pbRecordResolution_ = 0;
    bool isInitPBRecordResolution_ = false;
    mutable std::mutex textMutex_;
    std::optional<std::string> pbDLEndTime_;
    bool isBKPlay_ = false;
    int bkForwardSpeed_ = 0, bkRewindSpeed_ = 0;

    PBEditPlayRange range_;
    std::optional<double> selectedDate_;
    double baseSelectedDate_ = -1, baseSelectedEnd_ = -1;
    bool isAvailablePBFile_ = false;
    bool infoTimeTaken_ = false;
    bool isUpdateTimeRangeThread_ = false;
    bool scrolling_ = false;
    double draggingBaseOffset_ = 0;
    bool isEditMode_ = false, isSnapshotMode_ = false;
    bool touchedHead_ = false, touchedTail_ = false;
    bool supportEdit_ = false;

    std::shared_ptr<EditTimeLineBKView> band_;
    std::shared_ptr<kit::View> timelineBackground_, maskLeft_, maskRight_, pbBKMask_;
    std::shared_ptr<kit::ScrollView> scroll_;
    std::shared_ptr<PBRangeScrollForwarder> scrollForwarder_;
    std::shared_ptr<TimeLineEditView> editView_;
    std::shared_ptr<PBIndicator> indicator_;
    std::shared_ptr<kit::Label> tip_;
    std::shared_ptr<kit::Button> editBtn_, cutBtn_;
    std::shared_ptr<ReloadBKView> reloadBK_;
    std::shared_ptr<kit::View> strip_;
    std::array<std::shared_ptr<kit::ImageView>, PBDisplayQueue::kStripItems> items_;

    PBDisplayQueue displayQueue_;
    PBThumbnailStrip thumbs_{displayQueue_};
    std::unique_ptr<PBDisplayThread> displayThread_;
    std::unique_ptr<PBThumbnailDisplayLink> link_;
    uint64_t applied_ = 0;
    kit::OperationQueue ctrlQueue_{"pbCtrlThread"};
    kit::OperationQueue thumbQueue_{"com.thumbnail.getfile"};
    std::unique_ptr<PBChannelSwitch> channelSwitch_;

    bool transcoding_ = false;
    std::optional<TranscodeExports::Hold> cutHold_;
    std::optional<std::filesystem::path> handed_;

    std::shared_ptr<ChannelInfiniteScrollView> picker_;
    std::shared_ptr<PBRangePickerForwarder> pickerForwarder_;
    std::shared_ptr<kit::Label> timeLabel_;
    std::shared_ptr<kit::Button> closeBtn_, settingPanelBtn_, channelBtn_, gravityBtn_, ctrlBtn_;
    int ctrlBtnImage_ = 62, gravityBtnImage_ = 6, settingPanelBtnImage_ = 64;
    bool settingPanelBtnState_ = false, isInitPadRatio_ = false, isForwardAll_ = false;
    std::optional<bool> pictureFills_;  // what the picker was told; none before the first time
    void applyPictureGravity();
    void initScreenButtons();
    // The picker hears nothing more from the view (release, tear-down).
    void detachPicker();
    // The picker's page of the current channel (1 for a single-channel device).
    int pickerChannel() const;
    void placeToolbarButtons(double sideInset);
    void placeBand(const PBEditPlayLayout& layout, double reserve, double side);

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Makes the range screen the one the playback library opens for types 1 to 3.
void pbRegisterRangeScreen();

}  // namespace screens
