/*
 * Holds the controllers behind two playback screens: one owns a timeline play view and passes a
 * cancel on to the timeline's controller, the other opens, restarts and ends playback of a time
 * range. The range side asks the shared data source for the start, end and file path, opens the
 * session on a background queue, then posts to the main loop to unlock the interface. An exit
 * sends the tear-down through the same queue, and the destructor waits for that queue. The flags
 * opening_ and exited_ keep a second opening out and make an exit final.
 */
#include "playback/screens/PBPlayControllers.h"

#include <filesystem>

#include "compat/Clock.h"
#include "compat/Log.h"
#include "kit/Screen.h"
#include "kit/Window.h"
#include "playback/engine/objects/DeviceInfo.h"
#include "playback/engine/objects/PBScreens.h"
#include "playback/engine/objects/PBTimelineSearch.h"
#include "playback/engine/objects/PlayBack.h"
#include "playback/engine/objects/UtilityPB.h"
#include "playback/screens/PBTimeLinePlayView.h"
#include "playback/widgets/LoadingOverlays.h"

namespace fs = std::filesystem;

void PBPlayController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    // The view or its button may be absent; then nothing is unhidden.
    if (auto* v = playView(); v && v->fileActionBtn) v->fileActionBtn->setHidden(false);
}

PBTimeLinePlayController::PBTimeLinePlayController(PBTimeLineControllerPort* timeLineController)
    : pbTimeLineController(timeLineController) {
    // Must come first: view_ is filled in by loadView, which this call triggers, and the next two
    // lines dereference it.
    view();  // loads the view: the nib's
    view_->pbTimeLinePlayController = this;
    view_->initSubViews();
}

PBTimeLinePlayController::~PBTimeLinePlayController() {
    // The view is shared and may outlive this controller, so its raw back pointer is cleared here.
    if (view_) view_->pbTimeLinePlayController = nullptr;
}

void PBTimeLinePlayController::loadView() {
    view_ = kit::make<PBTimeLinePlayView>(kit::Rect{0, 0, 320, 240}, this);
    setView(view_);
}

PBPlayViewBase* PBTimeLinePlayController::playView() const { return view_.get(); }

void PBTimeLinePlayController::btnCancel() {
    if (!view_) return;
    view_->switchBtnItems();
    view_->disablePBDownloadState(true);
    // Without a timeline controller the cancel still resets the play view; only the timeline's own
    // controls are left out.
    if (!pbTimeLineController) return;
    pbTimeLineController->enableTimeLineView(true);
    pbTimeLineController->enableChannelInfiniteScrollView(true);
    pbTimeLineController->stopPBWaitingView();
}

// ---------------------------------------------------------------------------------------------
// The range controller.

PBRangePlayController::PBRangePlayController(std::shared_ptr<PBEditPlayViewPort> view, DeviceInfo* device, int pbType,
                                             const PBHWDecodingParams* hw)
    : view_(std::move(view)), device_(device ? pbSharedDeviceInfo(*device) : nullptr) {
    // Without a view the controller stays inert: the other methods test view_ before they use it.
    if (!view_) return;
    setView(view_->playView());
    view_->initSubViews();
    view_->disableDoneItem();
    if (PBEditPlayView* v = view_->editPlayView()) {
        v->isPushHQ = false;
        v->isReloadAction = false;
    }
    // Type 3 prepares the file action and then opens as type 1 does; other types open nothing
    // here.
    if (pbType == 3) view_->initPBFileActionForPushNotifyWithUUID();
    if (pbType == 1 || pbType == 3) initPBEditPlayViewDL(hw);
}

PBRangePlayController::~PBRangePlayController() {
    *alive_ = false;
    // Waits for a running opening or tear-down; nothing queued is left to run. The tear-down's
    // release waits for the main loop: going on the main thread (the program ending right after
    // the exit), the loop's work is run here meanwhile, or the two would wait for each other.
    const compat::Nanos until = compat::now() + std::chrono::seconds(PlayBack::kReleaseBoundSeconds * 2);
    // Waits in 10 ms slices so that the main loop's posted work can run between them, and gives up
    // at the deadline. Blocks posted by an opening may run inside this loop, while the members
    // still exist.
    while (!queue_.waitUntilAllOperationsAreFinished(std::chrono::milliseconds(10)) && compat::now() < until)
        if (kit::RunLoop::main().isCurrent()) kit::RunLoop::main().runUntilIdle();
    vm_log("PBEditPlayController -- dealloc\n");
}

std::shared_ptr<kit::View> PBRangePlayController::view() { return kit::ViewController::view(); }
PBEditPlayView* PBRangePlayController::editPlayView() { return view_ ? view_->editPlayView() : nullptr; }

// Besides returning the range, this stores the end time in the view and the download path in the
// shared state. Both happen even if the range turns out invalid, since callers test valid() only
// afterwards.
PlayRange PBRangePlayController::rangeFromHost(bool restart) {
    if (!UtilityPB::exists()) return {};
    UtilityPB& pb = UtilityPB::shared();
    PBTimelineSearchDataSource* host = pb.datasource;
    if (!host) return {};
    // The first start names this controller, the restart the search; the host ignores both.
    PBTimelineSearch* session = restart ? pb.pbTimelineSearch : nullptr;
    const auto startText = host->pbDLStartTimeForPBTimelineSearch(session);
    const PlayRange range = playRangeFromStartText(
        startText ? std::optional<std::string_view>(*startText) : std::nullopt, pbLibraryValues().playbackWindowSeconds);
    // The end text goes to the view only; the returned range comes from the start text and the
    // playback window.
    if (auto endText = host->pbDLEndTimeForPBTimelineSearch(session); endText && view_) view_->setPbDLEndTime(*endText);
    if (auto path = host->pbDLFilePathForPBTimelineSearch(session)) {
        pb.downloadFilePath = *path;
        // The view gets the folder, not the file: "/a/b/clip.mp4" gives "/a/b".
        if (view_) view_->setBKPlaybackPath(fs::path(*path).parent_path().string());
    }
    return range;
}

// True means that the opening was queued, not that the session is open. Each refusal returns
// before the interface is locked, so there is nothing to undo.
bool PBRangePlayController::initPBEditPlayViewDL(const PBHWDecodingParams* hw) {
    if (!device_ || !view_ || opening_ || exited_) return false;
    const PlayRange range = rangeFromHost(false);
    if (!range.valid()) return false;
    opening_ = true;
    // The interface is locked while the session opens: rotation and touches are off.
    UtilityPB* pb = UtilityPB::exists() ? &UtilityPB::shared() : nullptr;
    if (pb && pb->pbTimelineSearch) pb->pbTimelineSearch->viewAutoRotation = false;
    kit::Window* window = kit::Window::allWindows().empty() ? nullptr : kit::Window::allWindows().front();
    kit::View* root = window && window->rootViewController() ? window->rootViewController()->view().get() : nullptr;
    if (root) root->setUserInteractionEnabled(false);

    const bool pad = pb && pb->isPad;
    const kit::Size size = pad ? view()->frame().size
                               : kit::Size{pbLibraryValues().layoutWidth, pbLibraryValues().layoutHeight};
    double top = 0;
    // Centres the 60 x 60 spinner below the bars. With a 320 x 568 layout and a status bar of 20,
    // top is 84 and the spinner sits at (130, 212); at 568 x 320 top stays 0 and it sits at (254,
    // 130). Equal sides count as upright.
    if (!(size.width > size.height)) top = kit::Screen::main().statusBarHeight() + 44 + 20;
    if (pad && !view_->getSettingPanelBtnState()) top = 78 - view_->ctrlToolbarHeight();
    startPBWaitingViewWithin(view_->playView(), {(size.width - 60) / 2, (size.height - top - 60) / 2, 60, 60}, 1);

    // The opening waits for the device: it runs on the background queue so the main loop keeps
    // drawing and firing timers meanwhile.
    std::weak_ptr<bool> alive = alive_;
    auto viewPort = view_;
    std::shared_ptr<DeviceInfo> device = device_;
    // The caller's parameters are copied because the job may run after this method has returned,
    // when the pointer may no longer hold.
    const std::optional<PBHWDecodingParams> params = hw ? std::optional<PBHWDecodingParams>(*hw) : std::nullopt;
    queue_.addOperation([this, alive, viewPort, device, range, params, pad, root] {
        viewPort->initPlayBackWithDeviceInfo(*device, device->pbTimelineSearchCHNum, std::time_t(range.start),
                                             std::time_t(range.end), params ? &*params : nullptr);
        kit::RunLoop::main().post([this, alive, viewPort, pad, root] {
            if (UtilityPB::exists() && UtilityPB::shared().pbTimelineSearch)
                UtilityPB::shared().pbTimelineSearch->viewAutoRotation = true;
            kit::Window* w = kit::Window::allWindows().empty() ? nullptr : kit::Window::allWindows().front();
            kit::View* r = w && w->rootViewController() ? w->rootViewController()->view().get() : nullptr;
            // The captured root is only compared, never dereferenced, as it may have been replaced
            // or freed during the opening.
            if (r && r == root) r->setUserInteractionEnabled(true);
            // Checked after the unlocking, so rotation and touches come back even if the
            // controller is gone; everything below uses its members.
            if (alive.expired()) return;
            stopPBWaitingView();
            viewPort->setNeedLaunchTimeLineView(pad);
            opening_ = false;
        });
    });
    return true;
}

void PBRangePlayController::restartPBEditPlayViewDL(DeviceInfo& deviceInfo) {
    if (!view_ || exited_) return;
    const PlayRange range = rangeFromHost(true);
    if (UtilityPB::exists() && UtilityPB::shared().datasource) {
        UtilityPB& pb = UtilityPB::shared();
        // Resolution and titles are stored before the view restarts; an absent answer keeps the
        // earlier value.
        if (auto resolution = pb.datasource->resolutionForPBTimelineSearch(pb.pbTimelineSearch))
            pbLibraryValues().downloadResolutionIndex = *resolution;
        if (auto titles = pb.datasource->chTitlesForPBTimelineSearch(pb.pbTimelineSearch)) pb.pbChTitles = *titles;
    }
    if (range.valid())
        view_->restartPlaybackWithDeviceInfo(deviceInfo, deviceInfo.pbTimelineSearchCHNum, range.start, range.end);
}

void PBRangePlayController::exitPBEditPlayController() {
    vm_log("exitPBEditPlayController.....>>\n\n");
    if (!view_ || exited_) return;
    // Set before anything else so that a repeated exit, a new opening or a restart returns early.
    exited_ = true;
    view_->setIsRelease(true);
    view_->dismissAllAlertViews();
    // The session's stop waits for the engine's threads: never on the main thread. The view is
    // kept alive until it has run, then let go on the main thread.
    auto viewPort = view_;
    queue_.addOperation([viewPort]() mutable {
        viewPort->preRelease();
        kit::RunLoop::main().post([viewPort]() mutable { viewPort.reset(); });
    });
    // Takes effect at once, without waiting for the queued tear-down.
    if (UtilityPB::exists() && UtilityPB::shared().pbTimelineSearchCGI)
        UtilityPB::shared().pbTimelineSearch = UtilityPB::shared().pbTimelineSearchCGI;
}

void PBRangePlayController::startPBWaitingViewWithin(const std::shared_ptr<kit::View>& parent, const kit::Rect& frame,
                                                     int style) {
    // loading_ doubles as the "shown" mark: a second start is ignored, even for another parent,
    // until stopPBWaitingView resets it.
    if (loading_) return;
    loading_ = kit::make<LoadingView>();
    loading_->isNotLockParentView = true;
    loading_->bkStyle = 2;
    loading_->startLoadingWithin(parent, frame, style);
    loading_->setAutoresizingMask(45);
}

void PBRangePlayController::stopPBWaitingView() {
    if (!loading_) return;
    loading_->stopLoading();
    loading_.reset();
}

void PBRangePlayController::hideDoneButton() {
    if (view_) view_->hideDoneButton();
}
void PBRangePlayController::hideScaleButton() {
    if (view_) view_->hideScaleButton();
}
void PBRangePlayController::hideLiveButton() {
    if (view_) view_->hideLiveButton();
}
// With no view the answer is true, so true alone does not prove that an alert was closed.
bool PBRangePlayController::dismissAlertViews() { return view_ ? view_->dismissAlertViews() : true; }
void PBRangePlayController::beginExternalAlertView() {
    if (view_) view_->beginExternalAlertView();
}
void PBRangePlayController::endExternalAlertView() {
    if (view_) view_->endExternalAlertView();
}
