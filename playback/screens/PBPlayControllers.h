// The view controllers that own the play views: the base `PBPlayController`;
// `PBTimeLinePlayController`, which holds the timeline screen's `PBTimeLinePlayView` and links
// it to that screen's controller; and `PBRangePlayController`, the range playback's controller
// (the library's `PBEditPlayController`): it takes the range and file from the host, opens the
// playback behind a waiting view, restarts it with a new range and tears it down in the
// background.
#pragma once

#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "kit/OperationQueue.h"
#include "kit/ViewController.h"
#include "playback/engine/objects/PBScreens.h"
#include "playback/screens/PlayRange.h"

class LoadingView;
class PBPlayViewBase;
class PBTimeLineControllerPort;
class PBTimeLinePlayView;
struct PBHWDecodingParams;

class PBPlayController : public kit::ViewController {
public:
    // The view's file-action button is shown.
    void viewDidLoad() override;
    // The play view (the controller's view); null before it is loaded.
    virtual PBPlayViewBase* playView() const = 0;
};

class PBTimeLinePlayController : public PBPlayController {
public:
    // `initWithNibName:bundle:pbTimeLineController:` — builds the view, links it to this
    // controller and sends it `initSubViews`.
    explicit PBTimeLinePlayController(PBTimeLineControllerPort* timeLineController);
    ~PBTimeLinePlayController() override;

    PBTimeLinePlayView* pbTimeLinePlayView() const { return view_.get(); }
    PBPlayViewBase* playView() const override;
    PBTimeLineControllerPort* pbTimeLineController = nullptr;  // not owned

    // Cancels a download: the view leaves download mode; the timeline and the channel scroller
    // take touches again and the waiting view stops.
    void btnCancel();

    void loadView() override;

private:
    std::shared_ptr<PBTimeLinePlayView> view_;
};

// What the range controller asks of the range-playback view; the range screen's view
// implements it.
class PBEditPlayViewPort {
public:
    virtual ~PBEditPlayViewPort() = default;
    virtual std::shared_ptr<kit::View> playView() = 0;
    // The library's side of the view (the session's play view).
    virtual PBEditPlayView* editPlayView() = 0;
    virtual void initSubViews() {}
    virtual void initPBFileActionForPushNotifyWithUUID() {}
    virtual void disableDoneItem() {}
    virtual void setPbDLEndTime(const std::string&) {}
    virtual void setBKPlaybackPath(const std::string&) {}
    // Opens the session. Runs on the controller's background queue, never on the main thread:
    // view work it does goes to the main loop.
    virtual bool initPlayBackWithDeviceInfo(DeviceInfo& device, int channel, std::time_t start, std::time_t end,
                                            const PBHWDecodingParams* hw) = 0;
    virtual void restartPlaybackWithDeviceInfo(DeviceInfo& device, int channel, double start, double end) = 0;
    virtual void setNeedLaunchTimeLineView(bool) {}
    virtual bool getSettingPanelBtnState() const { return false; }
    virtual double ctrlToolbarHeight() const { return 44; }
    virtual void setIsRelease(bool) {}
    virtual void dismissAllAlertViews() {}
    // Stops and drops the session; runs on the background queue.
    virtual void preRelease() = 0;
    virtual void hideDoneButton() {}
    virtual void hideScaleButton() {}
    virtual void hideLiveButton() {}
    virtual bool dismissAlertViews() { return true; }
    virtual void beginExternalAlertView() {}
    virtual void endExternalAlertView() {}
};

class PBRangePlayController : public kit::ViewController, public PBEditPlayController {
public:
    // `initWithNibName:bundle:targetDeviceInfo:pbType:hwDecodingParams:`: types 1 and 3 open
    // the playback at once (3: opened from a push notice), type 2 (an imported file) opens
    // nothing here. The controller and its openings keep a share of `device` (see
    // `pbSharedDeviceInfo`).
    PBRangePlayController(std::shared_ptr<PBEditPlayViewPort> view, DeviceInfo* device, int pbType,
                          const PBHWDecodingParams* hw);
    ~PBRangePlayController() override;

    std::shared_ptr<kit::View> view() override;
    PBEditPlayView* editPlayView() override;
    PBEditPlayViewPort* pbEditPlayView() const { return view_.get(); }
    LoadingView* pbLoadingView() const { return loading_.get(); }

    // The range the host names: start, end (-1, -1 without one); also copies the end text and
    // the file path. Main thread.
    PlayRange rangeFromHost(bool restart);
    // Opens the playback of the host's range: the interface is locked and a waiting view shown
    // while the session opens on the background queue. False when nothing was opened.
    bool initPBEditPlayViewDL(const PBHWDecodingParams* hw);
    // Whether an opening is under way.
    bool isOpening() const { return opening_; }
    void restartPBEditPlayViewDL(DeviceInfo& deviceInfo) override;
    void exitPBEditPlayController() override;

    void startPBWaitingViewWithin(const std::shared_ptr<kit::View>& parent, const kit::Rect& frame, int style);
    void stopPBWaitingView();
    void hideDoneButton() override;
    void hideScaleButton() override;
    void hideLiveButton();
    bool dismissAlertViews() override;
    void beginExternalAlertView() override;
    void endExternalAlertView() override;

    // The background queue, "com.editplay.bkproc".
    kit::OperationQueue& queueBKProc() { return queue_; }

private:
    std::shared_ptr<PBEditPlayViewPort> view_;
    std::shared_ptr<DeviceInfo> device_;
    std::shared_ptr<LoadingView> loading_;
    kit::OperationQueue queue_{"com.editplay.bkproc"};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool opening_ = false;
    bool exited_ = false;
};
