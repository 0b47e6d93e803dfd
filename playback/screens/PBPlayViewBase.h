// The base of the two play views: owns the `PlayBack` session, shows the pictures it hands
// back, carries the transport controls and a position slider laid over the download progress
// bar, and shows the session's error alerts. `PBPlayView` (playback/engine/objects/PBScreens.h)
// is what the session sees of it; the timeline and range views build on this class.
//
// Main thread throughout. The only state shared with the engine's threads is the pending
// slider position, kept under the view's lock.
#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kit/AlertController.h"
#include "kit/Bars.h"
#include "kit/Control.h"
#include "kit/Inputs.h"
#include "kit/Label.h"
#include "kit/View.h"
#include "playback/engine/objects/PBScreens.h"

class CustomizedToolbar;
class DeviceInfo;
class PBPlayController;
class PlayBack;

// Who pressed play/pause: a control, or the timeline controller, whose press only refreshes
// the pictures and sends nothing to the session.
enum class PBSender { None, Control, TimeLineController };

// Host picture ids of the play views.
namespace pbimage {
inline constexpr int kAudioOff = 18, kAudioOn = 19, kPlayFace = 35, kPauseFace = 36, kIndicator = 41;
inline constexpr int kStatePlay = 43, kStatePause = 44, kStateForward = 44, kStateRewind = 50, kStateStop = 56;
inline constexpr int kTimeLabelBacking = 66;
}  // namespace pbimage

// The host's picture `id` (datasource of `UtilityPB` with the current search); null when
// unanswered.
kit::Image pbHostImage(int id);
// The host's text `id`; none when unanswered.
std::optional<std::string> pbHostText(int id);

// Where the playback screens present their alerts: tablets from the host's root view controller,
// phones from the container's top view controller; null when neither is there.
kit::ViewController* pbAlertPresenter();

class PBPlayViewBase : public kit::View, public virtual PBPlayView {
public:
    // `initWithFrame:parentViewController:`.
    PBPlayViewBase(const kit::Rect& frame, PBPlayController* parent);
    ~PBPlayViewBase() override;

    // ---- the session ----
    PlayBack* playBack() const { return playBack_.get(); }
    // Main thread: the session, no longer the view's; its owner stops it.
    std::shared_ptr<PlayBack> takePlayBack() { return std::move(playBack_); }
    std::shared_ptr<PlayBack> sharedPlayBack() const { return playBack_; }
    // `preRelease` to the session, then drops it.
    void deallocPlayBack();
    DeviceInfo* pbDeviceInfo = nullptr;  // not owned
    std::string chStrVal;                // "1,2,5"
    int getCHCnt() const;
    // The value of item i; 0 beyond the list.
    int getCHNum(int i) const;
    std::optional<std::time_t> playStartTime;
    PBPlayController* parentController = nullptr;  // not owned

    // ---- play state ----
    bool isPlay = true;
    bool isPlayEnd = false;
    bool isReplay = false;
    bool isNonUpdatePlayPos = false;
    bool isMultiCH = false;
    int audioCH = 0;
    int videoCH = 0;
    bool isShowCtrlViews = false;
    bool isTouchCtrlItems = false;
    bool isPushNotify = false;
    bool isStateImgAnimated = false;
    bool isExport = false;
    int fileActionBtnOption = 0;
    bool isAudioOn() const { return isAudioOn_; }
    bool getChangedPlayPosState() const;
    void setChangedPlayPosState(bool on) override;

    // ---- background-file strings (an absent value is ignored) ----
    std::optional<std::string> getBKPlaybackFileSize() const { return bkPBFileSize_; }
    void setBKPlaybackFileSize(const std::optional<std::string>& t) { if (t) bkPBFileSize_ = *t; }
    std::optional<std::string> getBKTranscodeFileName() const { return bkTCFileName_; }
    void setBKTranscodeFileName(const std::optional<std::string>& t) { if (t) bkTCFileName_ = *t; }
    std::optional<std::string> getBKTranscodeInfoTime() const { return bkTCInfoTime_; }
    void setBKTranscodeInfoTime(const std::optional<std::string>& t) { if (t) bkTCInfoTime_ = *t; }
    std::string bkPBDirPath;
    std::string getBKPlaybackPath() const override { return bkPBDirPath; }

    // ---- views (the nib's, built in code by `buildControls`) ----
    std::shared_ptr<kit::ProgressView> pbDownloadPos;
    std::shared_ptr<kit::Slider> pbPlayPos;  // made by initSubViews inside pbDownloadPos
    std::shared_ptr<kit::Label> serverTimeLabel, progressTimeLabel, remainingTimeLabel;
    std::shared_ptr<kit::ImageView> stateImageView;
    std::shared_ptr<kit::View> ctrlView;
    std::shared_ptr<CustomizedToolbar> ctrlToolbar, playToolbar;
    std::shared_ptr<kit::Button> playpauseBtn, forwardBtn, rewindBtn, fileActionBtn, audioBtn, videoBtn, liveBtn;
    std::shared_ptr<kit::BarButtonItem> doneBarButtonItem, scaleBarButtonItem;
    // The shown error alert (at most one).
    std::shared_ptr<kit::AlertController> errAlertView;

    // ---- set-up ----
    virtual void initSubViews();
    virtual void resetSubViews();
    virtual void resetCtrlViews();

    // ---- transport ----
    virtual void btnPlayPause(PBSender sender = PBSender::Control);
    virtual void btnForward();
    virtual void btnRewind();
    virtual void forwardWithSpeed(int speed);
    virtual void rewindWithSpeed(int speed);
    void pausePlayback();   // only while playing
    void resumePlayback();  // only while paused
    virtual void btnAudioDown();
    virtual void btnAudioUpInside();
    virtual void btnAudioUpOutside();
    virtual void btnVideoDown();
    virtual void btnVideoUpInside();
    virtual void btnVideoUpOutside();
    void btnResolution(int width, int height);
    void seek(std::time_t date);
    void enableCtrlItems(bool on);
    virtual void btnDone();
    virtual void btnLive() {}
    virtual void btnFileAction() {}
    virtual void btnScale() { showPBList(); }

    bool checkPlaybackState() const { return playBack_ != nullptr; }
    bool checkPlaybackRewind() const;
    bool checkPlaybackEnd() const;
    bool getPlayState() const { return isPlay; }

    // ---- slider ----
    // The position sent to the engine for the slider's value: value / progress, at most 100
    // while the download is not complete; none while nothing is downloaded.
    static std::optional<int> sliderPosition(double value, double progress);
    void playPosChanged();
    void playPosDraggedEnter();
    void playPosDraggedExit();

    // ---- pictures ----
    kit::Image getPlayImageWithStatus(bool playing) const;
    kit::Image getAudioImageWithStatus(bool on) const;
    // The status picture last set (host id), for readers that cannot compare pictures.
    int stateImageID() const { return stateImageID_; }
    int playImageID() const { return playImageID_; }

    // ---- alerts ----
    virtual void dismissErrorAlertViews();
    void initPBFileActionForPushNotifyWithUUID();
    bool getPushFlag() const override { return isPushNotify; }
    void deallocPBFileAction() { isPushNotify = false; }

    // ---- controls visibility ----
    virtual void showCtrlViews();
    virtual void hideCtrlViews();

    // ---- the session's notices (PBPlayView) ----
    void updatePBPlayView(const PBPlayUpdate& update) override;
    void updateDownloadPos(int percent) override;
    void setPlayEndStateWithSliderMinPos() override;
    void setPlayEndStateWithSliderMaxPos() override;
    void setPlayStateImages() override;
    void showAudioIcon() override;
    // A broken recording: the host's cannot-play text.
    void errFile() override;
    virtual void errCodeProc() {}
    // Hooks the subclasses fill.
    virtual void errDeactiveProc() {}
    virtual void errEmail() {}
    virtual void validatePBFile() {}
    virtual void showPBList() {}
    virtual void hidePBList() {}
    virtual void updateTimelineViews() {}

    // kit::View
    void touchesBegan(const kit::TouchSet& touches, const kit::Event& event) override;
    void touchesEnded(const kit::TouchSet& touches, const kit::Event& event) override;

protected:
    // Builds the nib's subviews in code (progress bar, labels, buttons, toolbars).
    void buildControls();
    // Shows `text` as an alert with one button; dismisses `slot`'s previous alert first and
    // keeps the new one there. Presented from `from`, else `alertPresenter()`. Nothing during
    // an external alert or without a presenter.
    std::shared_ptr<kit::AlertController> presentAlert(std::shared_ptr<kit::AlertController>& slot,
                                                       const std::string& text, const std::string& button,
                                                       std::function<void()> onButton = {},
                                                       kit::ViewController* from = nullptr);
    // Where alerts are presented from: the host's pad root on a tablet, else the container's top.
    virtual kit::ViewController* alertPresenter() const;
    void setStateImage(int id);
    void setPlayImage(int id);
    void setAudioIcon(bool on);
    void startSession(std::shared_ptr<PlayBack> session);

    std::shared_ptr<PlayBack> playBack_;
    bool isAudioOn_ = false;

private:
    void animateStateImage();
    std::optional<int> currentSliderPosition() const;

    mutable std::mutex posMutex_;
    bool isChangedPlayPos_ = false;
    std::optional<std::string> bkPBFileSize_, bkTCFileName_, bkTCInfoTime_;
    int stateImageID_ = 0;
    int playImageID_ = 0;
    bool touchBeganOnSubview_ = false;
};
