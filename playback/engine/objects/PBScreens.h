// What the playback library uses of the playback screens: the container screen, the timeline
// and range-playback controllers, and the play views a `PlayBack` session writes into. The
// screens implement these interfaces and register their constructors in `pbScreens()`; until
// they do, nothing is registered and a session cannot create its controller.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "decode/SystemTimeRec.h"
#include "kit/Geometry.h"
#include "kit/Image.h"

namespace kit {
class View;
class ViewController;
}  // namespace kit
class DeviceInfo;
class PBTimeLineController;

// `updatePBPlayView:` — one picture of a single-channel play.
struct PBPlayUpdate {
    int percent = 0;
    std::string date;
    std::optional<kit::Image> image;
};
// `updatePBMultiCHPlayView:` — one picture of a channel of a multi-channel play.
struct PBMultiCHPlayUpdate {
    int progress = 0;
    std::string date;
    int channel = 0;
    int status = 0;
    std::string title;
    std::optional<kit::Image> image;
};

// The play view a session writes into; the session keeps it without owning it. The
// notifications do nothing here; the timeline and range-playback views act on them. Main thread
// unless stated.
class PBPlayView {
public:
    virtual ~PBPlayView() = default;

    // Set by the session thread, read on the main thread.
    void setErrCode(int32_t code) { std::atomic_ref(errCode_).store(code); }
    int32_t errCode() const { return std::atomic_ref(errCode_).load(); }

    virtual void updateDownloadPos(int /*percent*/) {}
    virtual void updatePBPlayView(const PBPlayUpdate&) {}
    virtual void updatePBMultiCHPlayView(const PBMultiCHPlayUpdate&) {}
    virtual void setPlayEndStateWithSliderMaxPos() {}
    virtual void setPlayEndStateWithSliderMinPos() {}
    virtual void setPlayStateImages() {}
    virtual void showAudioIcon() {}
    virtual void setChangedPlayPosState(bool) {}
    virtual void setEndTimeInterval(const SYSTEMTIMERec&) {}

    // Kept copies; an absent text is ignored.
    void setBKPlaybackInfoTime(const std::optional<std::string>& t) { if (t) bkTime_ = *t; }
    void setBKPlaybackInfoChannel(const std::optional<std::string>& t) { if (t) bkChannel_ = *t; }
    void setBKPlaybackFileName(const std::optional<std::string>& t) { if (t) bkFileName_ = *t; }
    std::optional<std::string> getBKPlaybackInfoTime() const { return bkTime_; }
    std::optional<std::string> getBKPlaybackInfoChannel() const { return bkChannel_; }
    std::optional<std::string> getBKPlaybackFileName() const { return bkFileName_; }
    virtual std::string getBKPlaybackPath() const { return {}; }

    // Notifications.
    // A broken recording.
    virtual void errFile() {}
    // The recording (or the cutter's range) ended normally.
    virtual void endOfStream() {}
    virtual void errDiskSpaceProc() {}
    virtual void errDownloadEnd() {}
    virtual void errRecData() {}
    virtual void finishDownload() {}
    virtual void supportEdit(bool) {}
    virtual void updatePBValidTimes(const std::vector<int64_t>& /*startAndEndSeconds*/) {}
    virtual void updateTranscodeProgress(int /*percent*/) {}
    // Null on success, a reason on failure.
    virtual void finishTranscode(const std::optional<std::string>& /*failure*/) {}
    virtual void updateSnapshotViewDisplayWithTimeInterval(double /*seconds*/) {}

    bool isReloadAction = false;
    bool isPushHQ = false;
    bool isSkipCBEndMsg = false;
    virtual bool getPushFlag() const { return false; }
    // The timeline controller of a timeline play view (its play controller's); null elsewhere.
    virtual PBTimeLineController* timeLineController() const { return nullptr; }

private:
    mutable int32_t errCode_ = 0;  // atomic_ref: the views stay copyable
    std::optional<std::string> bkTime_, bkChannel_, bkFileName_;
};

// The range-playback view. Derived virtually: the screens' range view is also a play view of
// their own base.
class PBEditPlayView : public virtual PBPlayView {
public:
    virtual int pbRecordResolutionVal() const { return 0; }
    virtual std::optional<std::string> pbDLEndTime() const { return {}; }
    // The download position bar's progress, 0..1; none without a bar.
    virtual std::optional<double> pbDownloadProgress() const { return {}; }
    virtual void disableFileActionBtn() {}
    virtual void pausePlayback() {}
    virtual void resumePlayback() {}
    // The class-level set-up, once, when the library's session count is initialised.
    static void globalInit();
};

// What both screen controllers answer.
class PBScreenController {
public:
    virtual ~PBScreenController() = default;
    virtual std::shared_ptr<kit::View> view() = 0;
    virtual void hideDoneButton() {}
    virtual void hideScaleButton() {}
    // YES when the alerts are gone.
    virtual bool dismissAlertViews() { return true; }
    virtual void beginExternalAlertView() {}
    virtual void endExternalAlertView() {}
};

// The timeline search-and-play controller of a type-0 session.
class PBTimeLineController : public PBScreenController {
public:
    // Starts the timeline for the calendar's date, or today without a calendar (null).
    virtual void didClickedButtonOKForPBCalendarController(void* calendar) = 0;
    virtual void* pbCalendarController() const { return nullptr; }
    // Unlinks the calendar controller from this one (both directions).
    virtual void unlinkCalendarController() {}
    virtual void exitPBTimeLineController() = 0;
    virtual int pbRecordResolutionVal() const { return 0; }
    virtual int getPBMultiCHDLResolution() const { return 0; }
};

// The range-playback controller of types 1..3; starts its download playback when made.
class PBEditPlayController : public PBScreenController {
public:
    virtual void exitPBEditPlayController() = 0;
    virtual void restartPBEditPlayViewDL(DeviceInfo& deviceInfo) = 0;
    virtual PBEditPlayView* editPlayView() { return nullptr; }
};

// The container screen of playback, as the library and the widget kit reach it.
class PBTimelineSearchViewController {
public:
    virtual ~PBTimelineSearchViewController() = default;
    virtual std::shared_ptr<kit::View> view() = 0;
    // YES from the start of an interface rotation until it has finished.
    virtual bool isDeviceRotating() const { return false; }
    virtual kit::ViewController* topViewController() { return nullptr; }
};

// The screens' constructors. Unset: the session cannot be created.
struct PBScreenFactory {
    // (device model, host view, frame, hardware-decoding parameters); the controller adds its
    // view to the host view.
    std::function<std::shared_ptr<PBTimeLineController>(DeviceInfo&, kit::View& parent, const kit::Rect& frame,
                                                        void* hwDecodingParams)>
        makeTimeLineController;
    // (nib name, resource bundle path, device model, playback type 1..3, hardware-decoding
    // parameters).
    std::function<std::shared_ptr<PBEditPlayController>(const std::string& nib, const std::string& bundle,
                                                        DeviceInfo&, int type, void* hwDecodingParams)>
        makeEditPlayController;
    // `+[PBEditPlayView globalInit]`.
    std::function<void()> editPlayViewGlobalInit;
};
PBScreenFactory& pbScreens();
