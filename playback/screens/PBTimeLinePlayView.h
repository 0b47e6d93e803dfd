// The timeline screen's video area: opens the multi-channel session for playing or
// downloading, puts each channel's picture into the channel grid, moves the timeline with the
// played time, switches channels and audio, shows the playing and download modes of its
// controls, goes to and from full screen, converts a downloaded recording into movie files and
// shows the session's errors. Also the timeline needle (`PBIndicator`) and the timeline screen's
// root view (`PBBKView`).
//
// The view reaches the timeline screen through `PBTimeLineControllerPort`, which the timeline
// controller implements; every call is skipped while there is none.
#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/OperationQueue.h"
#include "playback/engine/objects/PlayBack.h"
#include "playback/screens/PBPlayViewBase.h"
#include "playback/widgets/Customized.h"

class ChannelDynamicalView;
class ChannelInfiniteScrollView;
class CommonAlertView;
struct PBHWDecodingParams;
class PBTimeLinePlayController;
namespace kit {
class ProgressView;
}

// The high-priority background queue of the playback screens (transcode start and stop, the
// search for output files).
kit::OperationQueue& pbHighPriorityQueue();

// What the timeline play view asks of the timeline screen's controller (and, through it, of
// the playback container). The defaults do nothing and answer "no"; the controller overrides
// what it has.
class PBTimeLineControllerPort : public PBTimeLineController {
public:
    // Playback.
    virtual void startPBMultiCH() {}
    virtual bool checkNormalPBMethod() const { return false; }
    virtual bool checkMinAvailable() const { return false; }
    virtual void resetPBTimeLineInfos() {}
    virtual void restartOperations(bool /*flag*/) {}
    // The played time, "yyyy/MM/dd HH:mm:ss".
    virtual void updateTimeLinePos(const std::string& /*time*/) {}
    virtual void RecoverResStatus() {}
    virtual bool cgiTreadRunning() const { return false; }
    virtual int getThreadCnt() const { return 0; }
    virtual int videoChCount() const { return 0; }
    virtual bool isEditMode() const { return false; }
    virtual bool isSingleCH() const { return false; }
    virtual bool bCoverFlag() const { return false; }
    virtual void setBCoverFlag(bool) {}
    virtual void updateUIForCover() {}
    virtual void supportEdit(bool) {}

    // Download and transcode.
    virtual void updateDownloadProgress(int /*percent*/) {}
    virtual void didDownloadFile() {}
    virtual void removePBMultiCHDownloadFile() {}
    virtual void exportFinished() {}
    virtual kit::ProgressView* transcodeProgressView() { return nullptr; }
    virtual CommonAlertView* transcodeProgressCommonAlertView() { return nullptr; }
    // The edit range, timeline time (local wall-clock fields counted as UTC seconds).
    virtual double headEditTimeInterval() const { return -1; }
    virtual double tailEditTimeInterval() const { return -1; }
    virtual int faIndex() const { return 0; }
    virtual void hideDownloadAlertView() {}

    // The screen around the view.
    virtual void enableTimeLineView(bool) {}
    virtual void enableChannelInfiniteScrollView(bool) {}
    virtual void hideButtons(bool) {}
    virtual void hideTimelineBKView() {}
    virtual void showTimelineBKView() {}
    virtual void showTimelineBackgroundMaskViews(bool /*show*/, bool /*animated*/) {}
    virtual void setPlayPauseBtnImage(const kit::Image&) {}
    virtual void setAudioBtnImage(const kit::Image&) {}
    virtual void updateAudioBtnImage() {}
    virtual void btnAudio() {}
    virtual void btnLive() {}
    virtual void btnCloseCGIPlayback() {}
    // YES when the controller took over leaving the screen.
    virtual bool handleWaitThread() { return false; }
    virtual void clickedDownBtnDone() {}
    virtual void backwardTimeLineController() {}
    virtual void stopPBWaitingView() {}
    // `PBBKView`'s layout.
    virtual void updateLayoutSubviews() {}

    // The playback container (`PBTimelineSearchViewController`).
    // Leaves the screen: pops the container's navigation controller, animated.
    virtual void popPlaybackContainer() {}
    // The container's navigation bar takes touches and the container has not resigned.
    virtual bool containerTakesAppResign() const { return false; }
    virtual void containerHandleAppResign() {}
    // The alert presenter of a phone (the timeline controller itself); null: none.
    virtual kit::ViewController* alertViewController() { return nullptr; }
};

// One output of a transcode: the files written into `dir` named after `base`, reported to the
// host as names without ".mov". Any thread.
struct PBTranscodeOutputs {
    // DVR (or `webServerID` 98): base_ch, base_ch_1, base_ch_2, ... while each file exists.
    static std::vector<std::string> dvrNames(const std::filesystem::path& dir, const std::string& base,
                                             const std::string& ch);
    // Other devices: every base*.mov is first moved to its name without the "CH" part (a name
    // already taken gets the next free _n, so no output is lost), then base, base_1, ... .
    static std::vector<std::string> cameraNames(const std::filesystem::path& dir, const std::string& base);
};

class PBTimeLinePlayView : public PBPlayViewBase {
public:
    PBTimeLinePlayView(const kit::Rect& frame, PBPlayController* parent);
    ~PBTimeLinePlayView() override;

    PBTimeLinePlayController* pbTimeLinePlayController = nullptr;  // not owned
    // The timeline controller of the play controller; null when either is missing.
    PBTimeLineControllerPort* timeLineControllerPort() const;
    PBTimeLineController* timeLineController() const override { return timeLineControllerPort(); }

    bool isRelease() const { return isRelease_; }
    void setIsRelease(bool on) { isRelease_ = on; }
    bool isPBState() const { return isPBState_; }
    bool isPBDownloadState() const { return isPBDownloadState_; }
    bool isUpdateTimeLinePos = false;
    void setUpdateTimeLinePosState(bool on) { isUpdateTimeLinePos = on; }
    void enableUpdateTimeLinePosState() { isUpdateTimeLinePos = true; }
    void disableUpdateTimeLinePosState() { isUpdateTimeLinePos = false; }
    int getPlayMode() const { return playMode_; }
    int isPBTimelinePlayMode() const { return playMode_; }
    bool isPBTimelinePlay() const { return isPlay; }
    bool bManualPause = false;
    bool isFullscreenState = false;
    bool isFullscreenAnimated = false;
    kit::Rect pbTimeLinePlayViewRect, channelInfiniteScrollViewRect;
    std::optional<kit::Rect> rectForTimeLabelParentView;

    // Set by the timeline controller.
    ChannelInfiniteScrollView* channelInfiniteScrollView = nullptr;
    ChannelDynamicalView* channelDynamicalView = nullptr;

    // Overlay buttons and the time label's backing.
    std::shared_ptr<kit::Button> floatPlaypauseBtn, floatForwardBtn, floatRewindBtn, floatFileActionBtn,
        floatAudioBtn, floatBackwardFullscreenBtn;
    std::shared_ptr<kit::View> serverTimeLabelBKView;
    std::shared_ptr<kit::AlertController> errDLEndAlertView, errRecDataAlertView;

    // ---- called by the timeline controller and the container ----
    // Type 1 play, 2 download. May be called on a worker thread (the playback-session queue):
    // the view work it does is posted to the main loop.
    bool initPlayBackMultiCH(DeviceInfo* deviceInfo, const std::string& channels, std::optional<std::time_t> start,
                             std::optional<std::time_t> end, int playbackType, const PBHWDecodingParams* hw);
    void enablePlaybackState(bool animated);
    void enablePlaybackStateThread() { enablePlaybackState(true); }
    void disablePlaybackState(bool animated);
    void enablePBDownloadState(bool animated);
    void enablePBDownloadStateThread() { enablePBDownloadState(true); }
    void disablePBDownloadState(bool animated);
    // The channel number when `channels` holds one channel, else 0.
    int switchChannel(const std::string& channels, int withAudio);
    void switchAudioChannel(int flags);
    void startTranscode();
    void stopTranscode();
    void forwardFullscreen();
    void backwardFullscreen();
    void animateFullscreen(std::function<void()> change);
    void switchFullscreen();
    void updateFullscreenState();
    void handleEdit();
    // The error of an opening that ended with `code` (1 success: nothing shows); the view's
    // own code when none is given.
    void errCodeProcShow(std::optional<int> code = std::nullopt);
    void errCodeDelayShow(int code);
    void preRelease();
    void switchCancelBtnItem() {}
    void switchBtnItems() {}
    // RTSP playback time from the host's live stream, "yyyy/MM/dd HH:mm:ss".
    void updatePlayTime(const std::string& time);
    void updatePlayStateImages(int code);

    // ---- buttons ----
    void btnPlayPause(PBSender sender = PBSender::Control) override;
    void btnAudioUpInside() override;
    void btnLive() override;
    void btnDone() override;
    void btnBackwardFullscreen() { backwardFullscreen(); }
    void btnScale() override {}
    void btnFileAction() override {}

    // ---- the session's notices ----
    void updatePBMultiCHPlayView(const PBMultiCHPlayUpdate& update) override;
    void updateDownloadPos(int percent) override;
    void updateTranscodeProgress(int percent) override;
    void finishTranscode(const std::optional<std::string>& failure) override;
    void errDownloadEnd() override;
    void errRecData() override;
    void errDiskSpaceProc() override;
    void setPlayEndStateWithSliderMaxPos() override;
    void setPlayStateImages() override;
    void showAudioIcon() override;
    void supportEdit(bool on) override;
    void dismissErrorAlertViews() override;
    void errCodeProc() override {}

    void initSubViews() override;
    void resetSubViews() override;
    void touchesEnded(const kit::TouchSet& touches, const kit::Event& event) override;

    // Which alert's button was pressed.
    enum class AlertKind { Error, DiskSpace, DownloadEnd, NoRecord };
    void alertClicked(AlertKind kind);

    // The folder the movies go to: Documents/Transcode. The application sets its Documents
    // folder at start-up (until then: Documents under the temporary folder).
    static std::filesystem::path transcodeDir();
    static void setDocumentsDirectory(const std::filesystem::path& path);
    // What `startTranscode` hands the session, for the recording named `fileName` (".zkv") of
    // the channel text `channel`.
    PBDictionary transcodeRequest(const std::string& fileName, const std::string& channel) const;

protected:
    kit::ViewController* alertPresenter() const override;

private:
    void applyDownloadMode(bool on, bool animated);
    void applyPlaybackState(bool on, bool animated);
    void leaveScreen();
    // The transcode's report, after the outputs were named (main thread).
    void reportTranscode(const std::vector<std::string>& names);

    bool isRelease_ = false;
    bool isPBState_ = false;
    bool isPBDownloadState_ = false;
    int playMode_ = 0;
    bool pictureShown_ = false;  // a picture of the current session reached the grid
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // The recording an export converts, taken once at its start: the finish looks for the
    // movies under the same name, whatever playback named since.
    std::string transcodeFileName_, transcodeChannel_;
};

// The needle over the timeline: host picture 41 drawn into its bounds.
class PBIndicator : public kit::View {
public:
    explicit PBIndicator(const kit::Rect& frame);
    void draw(kit::Canvas& canvas, const kit::Rect& rect) override;
};

// The timeline screen's root view: its layout is the timeline controller's.
class PBBKView : public CustomizedView {
public:
    explicit PBBKView(const kit::Rect& frame = {}, int customizedStyle = 0) : CustomizedView(frame, customizedStyle) {}
    PBTimeLineControllerPort* pbTimeLineController = nullptr;  // not owned
    void layoutSubviews() override;
};
