// The playback library's entry object: one per opened playback screen. It becomes the current
// session of the shared state, copies the host's settings, builds the device model from the
// host's answers and creates the screen controller of its type (0 the timeline, 1..3 range
// playback), then forwards the host's commands to it and answers the device model's retry
// questions. `PBTimelineSearchRefCnt` counts the open sessions and sets the library up.
#pragma once

#include <memory>
#include <mutex>

#include "kit/Geometry.h"
#include "playback/engine/objects/DeviceInfo.h"
#include "playback/engine/objects/HostProtocol.h"
#include "playback/engine/objects/PBScreens.h"

namespace kit {
class View;
}

class PBTimelineSearch {
public:
    // Null without datasource or view, when a required device answer is missing or empty, when
    // the resource bundle is missing or no screen constructor is registered. Main thread.
    static std::unique_ptr<PBTimelineSearch> initWithFrame(const kit::Rect& frame, PBTimelineSearchDataSource* datasource,
                                                           PBTimelineSearchDelegate* delegate, kit::View* onView,
                                                           int playbackType, void* importContext,
                                                           void* hwDecodingParams);
    ~PBTimelineSearch();
    PBTimelineSearch(const PBTimelineSearch&) = delete;
    PBTimelineSearch& operator=(const PBTimelineSearch&) = delete;

    void exitPBTimelineSearch();
    void hideDoneButton();
    void hideScaleButton();
    // Any thread: from another thread it runs on the main thread and waits.
    bool dismissAlertViews();
    void beginExternalAlertView();
    void endExternalAlertView();
    bool getExternalAlertStatus() const { return isShowExternalAlertView_; }
    double pbDLNormalProgress() const;
    void disableFileActionBtn();
    void pausePlayback();
    void resumePlayback();
    void restartPlayback();
    bool isDVR() const { return deviceInfo_ && deviceInfo_->isDvr; }
    DeviceInfo* getDeviceInfo() const { return deviceInfo_.get(); }

    int pbType() const { return pbType_; }
    bool viewAutoRotation = false;
    PBTimeLineController* pbTimeLineController() const { return timeLine_.get(); }
    PBEditPlayController* pbEditPlayController() const { return editPlay_.get(); }
    void* pbTimelineSearchContext() const { return context_; }
    // Set by the container screen that created this object.
    std::shared_ptr<PBTimelineSearchViewController> pbTimelineSearchViewController;

    // The retry step of the device model's failed requests (its cgiErrorCode observer).
    void observeCgiErrorCode(DeviceInfo& model, int code);

private:
    PBTimelineSearch(PBTimelineSearchDataSource* datasource, PBTimelineSearchDelegate* delegate, int type,
                     void* context);
    void initVistamoorPadAppDelegate();
    bool initDeviceInfo();
    bool initBundle();
    void releaseDeviceInfo();

    PBTimelineSearchDataSource* datasource_;
    PBTimelineSearchDelegate* delegate_;
    const int pbType_;
    void* context_;
    bool isShowExternalAlertView_ = false;
    std::shared_ptr<DeviceInfo> deviceInfo_;  // shared with the screen controller and its jobs
    std::shared_ptr<PBTimeLineController> timeLine_;
    std::shared_ptr<PBEditPlayController> editPlay_;
    std::string bundlePath_;
};

// The count of open sessions; the library's set-up on first initialisation. Any thread.
class PBTimelineSearchRefCnt {
public:
    // Once: the count becomes 0 and UtilityBase, UtilityCommon, UtilityPB and the range-playback
    // view's class state are set up, in that order.
    static void initTimelineSearchRefCnt();
    static void addTimelineSearchRefCnt();
    static void subTimelineSearchRefCnt();
    // -1 before initialisation.
    static int timelineSearchRefCnt();
    static void releaseTimelineSearchRefCnt();
};
