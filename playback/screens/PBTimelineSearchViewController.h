// The playback container: the screen the application pushes for one playback. It creates the
// library's session object with a playback type, which builds the timeline screen (type 0) or
// the range screen (1..3) on the container's view, and relays the screen's appearance, rotation,
// the application's state, the host pages' results, the hardware decoder's pictures, the RTSP
// time ticks and the host's commands (pause, resume, restart, live view). Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "decode/view/VideoSeams.h"
#include "kit/ViewController.h"
#include "playback/engine/objects/PBScreens.h"

class PBTimelineSearch;
class PBTimelineSearchLink;
class PBTimelineSearchDataSource;
class PBTimelineSearchDelegate;

namespace screens {

class PBCalendarViewController;
class PBTimeLineController;

class PBTimelineSearchViewController final : public kit::ViewController,
                                             public ::PBTimelineSearchViewController,
                                             public decode::PlaybackScreenLink {
public:
    // `initWithDatasource:delegate:playbackType:importContext:supportHWDecodeFlag:` — null
    // without a datasource, or when the session object cannot be made.
    static std::shared_ptr<PBTimelineSearchViewController> create(PBTimelineSearchDataSource* datasource,
                                                                  PBTimelineSearchDelegate* delegate, int playbackType,
                                                                  void* importContext, bool supportHWDecode,
                                                                  const kit::Rect& frame);
    ~PBTimelineSearchViewController() override;

    std::string_view className() const override { return "PBTimelineSearchViewController"; }
    std::shared_ptr<kit::View> view() override { return pbTimelineSearchView_; }
    bool isDeviceRotating() const override { return isDeviceRotating_; }
    // Where the session's alerts are presented: the calendar screen or the container, whichever
    // is on top of its navigation stack (the timeline type needs a calendar screen); else null.
    kit::ViewController* topViewController() override;

    int pbType() const { return pbType_; }
    PBTimelineSearch* pbTimelineSearch() const { return pbTimelineSearch_.get(); }
    // The timeline screen's controller; null for other types or once dropped.
    PBTimeLineController* timeLineController() const;

    // ---- appearance ----
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewWillAppearManual();
    void viewDidAppearManual();
    // Tablets place the container in the host's play area instead of pushing it: it appears there
    // as a pushed one does, and leaving the area stops its playback as a pop does (the calendar
    // keeps it for the next play).
    void showInPlayArea(kit::View& parent, kit::Rect frame);
    void removeFromPlayArea();
    // Leaving for good (popped, dismissed, resigned or live view asked): stops and releases.
    void leave();

    // ---- forwarded to the session ----
    float pbDLNormalProgress() const;
    void beginExternalAlertView();
    void endExternalAlertView();
    bool dismissAlertViews();
    // The timeline type pauses and resumes the timeline's own playback (a clip export holds it
    // while the host hands the clip on); the range types their range view's.
    void pausePlayback();
    void resumePlayback();
    // Range types: the session reloads its device and the range view starts again.
    void restartPlayback();
    bool support16CutPB() const;

    // ---- host pages ----
    void popExternalCHLayoutWithChStrVal(const std::optional<std::string>& channels, int layoutType);
    // The host's download time page: the chosen range (none: cancelled) and its estimated size.
    void popExternalTimeLayoutWithTimeStrVal(const std::optional<std::string>& range);
    void popExternalTimeLayoutWithFileSize(int64_t bytes);

    // ---- pictures and ticks ----
    void hardwareDecodeDrawWithContext(kit::BitmapContext& context, int channel) override;
    void updateRtspPlayTime(const std::string& time);

    // ---- application state ----
    void appResignActive();
    void handleAppResign();
    // Once: YES while a calendar's host page keeps the screen; the first call pops the screen.
    bool handleAppInBackGround();
    void closeSelf();
    // Ends the playback: the screen that holds it (this one, or its calendar) is popped.
    void quitPlayback();
    // The live button: the timeline leaves first once its record search has ended; then the
    // host opens live view. `fromButton` NO: the host is told without a session.
    void btnLive(bool fromButton);

    // ---- rotation ----
    bool shouldAutorotate() const override;
    unsigned supportedInterfaceOrientations() const override;
    bool prefersStatusBarHidden() const override;
    void viewWillTransitionToSize(kit::Size size, kit::TransitionCoordinator& coordinator) override;
    void viewWillRotate(kit::Size size);
    void viewDidRotate();

    bool isAppResigned = false;
    bool isAppInBackground = false;
    bool isRestartActionProcess = false;
    bool bLiveAction = false;
    PBCalendarViewController* pbCalendarViewController = nullptr;  // the one that made this; not owned

private:
    PBTimelineSearchViewController(PBTimelineSearchDataSource* datasource, PBTimelineSearchDelegate* delegate,
                                   int type, void* context);

    PBTimelineSearchDataSource* datasource_;
    [[maybe_unused]] PBTimelineSearchDelegate* delegate_;
    int pbType_;
    [[maybe_unused]] void* context_;
    bool isDeviceRotating_ = false;
    bool left_ = false;
    // The hardware-decoding parameters handed to the session: on, callback, context.
    bool hwSupport_ = false;
    intptr_t hwCallback_ = 0, hwContext_ = 0;
    std::shared_ptr<kit::View> pbTimelineSearchView_;
    std::unique_ptr<PBTimelineSearch> pbTimelineSearch_;
};

// Registers the timeline screen's constructor with the playback library (once is enough; again
// is harmless).
void pbRegisterTimelineScreen();

// The container of the current playback session, or null when none is open. Main thread.
std::shared_ptr<PBTimelineSearchViewController> pbOpenContainer();

// The container as the home screen reaches it (app/PlaybackSeam.h's `PBTimelineSearchLink`);
// the link keeps the container alive.
std::shared_ptr<PBTimelineSearchLink> pbTimelineSearchLink(std::shared_ptr<PBTimelineSearchViewController> container);

}  // namespace screens
