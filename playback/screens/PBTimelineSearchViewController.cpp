/*
 * Runs one playback screen from its creation to its final stop, standing between the host
 * application and the library's session object. create() makes the view first and the session on
 * top of it; the appearance methods then prepare and start the timeline, and leave() ends it.
 * Methods that concern the timeline ask timeLineController(), which is null unless the type is 0,
 * so the range types fall through to the session or do nothing. isAppResigned, bLiveAction and
 * left_ decide together whether a disappearance is final. The functions at the end find the
 * current container through UtilityPB instead of holding one.
 */
#include "playback/screens/PBTimelineSearchViewController.h"

#include "compat/Log.h"
#include "kit/Canvas.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/View.h"
#include "playback/engine/objects/HostProtocol.h"
#include "playback/engine/objects/PBTimelineSearch.h"
#include "playback/engine/objects/UtilityPB.h"
#include "kit/Screen.h"
#include "playback/screens/PBCalendarViewController.h"
#include "playback/screens/PBEditPlayView.h"
#include "playback/screens/PBPlayViewBase.h"
#include "playback/screens/PBTimeLineController.h"
#include "playback/screens/PBWidgetHost.h"

namespace screens {

// Stores its arguments and no more. View and session are made in create(), once a shared_ptr owns
// the object, because weak_from_this() yields nothing before that.
PBTimelineSearchViewController::PBTimelineSearchViewController(PBTimelineSearchDataSource* datasource,
                                                               PBTimelineSearchDelegate* delegate, int type,
                                                               void* context)
    : datasource_(datasource), delegate_(delegate), pbType_(type), context_(context) {}

std::shared_ptr<PBTimelineSearchViewController> PBTimelineSearchViewController::create(
    PBTimelineSearchDataSource* datasource, PBTimelineSearchDelegate* delegate, int playbackType, void* importContext,
    bool supportHWDecode, const kit::Rect& frame) {
    // Without a datasource there is nobody to ask for titles or decoder details, so no object is
    // made.
    if (!datasource) return nullptr;
    std::shared_ptr<PBTimelineSearchViewController> self(
        new PBTimelineSearchViewController(datasource, delegate, playbackType, importContext));
    self->pbTimelineSearchView_ = std::make_shared<kit::View>(frame);
    self->pbTimelineSearchView_->setBackgroundColor(kit::Color::gray(1));
    self->pbTimelineSearchView_->setAutoresizingMask(63);
    self->setView(self->pbTimelineSearchView_);
    // This value belongs to the library and outlives a container, so a new playback puts it back
    // to false rather than inherit the last one's state.
    pbLibraryValues().externalAlert = false;
    PBHWDecodingParams hwParams;
    // Stays null without hardware decoding, and that null is how the session is told. The struct
    // is local to this call, so its address is good only until create() returns; the values are
    // also kept in the hw members.
    PBHWDecodingParams* hw = nullptr;
    if (supportHWDecode) {
        hwParams.support = self->hwSupport_ = true;
        // An empty answer from the datasource becomes a null pointer and is stored as 0.
        hwParams.videoDecode = self->hwCallback_ =
            intptr_t(datasource->getHardwareDecodeInfoCallback(self.get()).value_or(nullptr));
        hwParams.context = self->hwContext_ = intptr_t(datasource->getMainUIContext(self.get()).value_or(nullptr));
        hw = &hwParams;
    }
    // The view must exist by now: the session takes its bounds and a plain pointer to it.
    self->pbTimelineSearch_ = PBTimelineSearch::initWithFrame(self->pbTimelineSearchView_->bounds(), datasource,
                                                              delegate, self->pbTimelineSearchView_.get(),
                                                              playbackType, importContext, hw);
    // Returning null here destroys the half-made container. Its destructor calls leave(), which
    // returns at once because there is no session.
    if (!self->pbTimelineSearch_) {
        vm_log("PBTimelineSearchViewController: no playback session\n");
        return nullptr;
    }
    // The session object lives inside the container: it points back without owning it.
    self->pbTimelineSearch_->pbTimelineSearchViewController =
        std::shared_ptr<::PBTimelineSearchViewController>(self.get(), [](::PBTimelineSearchViewController*) {});
    self->pbTimelineSearch_->hideDoneButton();
    self->pbTimelineSearch_->hideScaleButton();
    // The library presents its alerts from the open session's top screen; asked each time, so
    // it never points at a container that is gone.
    UtilityPB::shared().topViewController = []() -> kit::ViewController* {
        std::shared_ptr<PBTimelineSearchViewController> open = pbOpenContainer();
        return open ? open->topViewController() : nullptr;
    };
    return self;
}

PBTimelineSearchViewController::~PBTimelineSearchViewController() {
    // Covers a container that is destroyed without a final disappearance. If leave() has already
    // run, left_ makes this call do nothing.
    leave();
    vm_log("PBTimelineSearchViewController -- dealloc\n");
}

// Callers use a null result as the test for "not a timeline", so it has to be checked at every
// use. The controller is looked up afresh instead of being kept, since the session may drop it.
PBTimeLineController* PBTimelineSearchViewController::timeLineController() const {
    if (pbType_ != 0 || !pbTimelineSearch_) return nullptr;
    return dynamic_cast<PBTimeLineController*>(pbTimelineSearch_->pbTimeLineController());
}

// Checks whether a screen is the top one of its own navigation stack. For type 0 the calendar is
// tried before the container, and without a calendar the result is null even if the container is
// on top. A type outside 0 to 3 also gives null.
kit::ViewController* PBTimelineSearchViewController::topViewController() {
    auto onTop = [](kit::ViewController* screen) -> kit::ViewController* {
        kit::NavigationController* nav = screen->navigationController();
        return nav && nav->topViewController() == screen ? screen : nullptr;
    };
    if (pbType_ == 0) {
        if (!pbCalendarViewController) return nullptr;
        kit::ViewController* calendar = onTop(pbCalendarViewController);
        return calendar ? calendar : onTop(this);
    }
    return pbType_ >= 1 && pbType_ <= 3 ? onTop(this) : nullptr;
}

// ---- appearance ----

void PBTimelineSearchViewController::viewWillAppear(bool) {
    vm_log("PBTimelineSearchViewController viewWillAppear start\n");
    viewWillAppearManual();
}

void PBTimelineSearchViewController::viewDidAppear(bool) {
    vm_log("PBTimelineSearchViewController viewDidAppear start\n");
    viewDidAppearManual();
}

// The title and the rotation flag are set for every type; the rest is for the timeline. The
// loading flag goes down here and up again in viewDidAppearManual(), just before playback
// restarts.
void PBTimelineSearchViewController::viewWillAppearManual() {
    if (datasource_) datasource_->setPBNavTitle(&navigationItem());
    if (pbTimelineSearch_) pbTimelineSearch_->viewAutoRotation = true;
    PBTimeLineController* timeLine = timeLineController();
    if (!timeLine) return;
    timeLine->timeLinePlayViewIsLoadingFlag = false;
    timeLine->viewWillDisappear = false;
    // Left untouched on the way back from the host's time page, because viewDidAppearManual()
    // calls btnCut() next to open the dialog again.
    if (!timeLine->isExternalTimeLayout) timeLine->supportEditAndDump = false;
    timeLine->active = true;
    // The screen is back, so an earlier request for live view must not make its next disappearance
    // count as final.
    bLiveAction = false;
}

// Sorts out why the timeline is on screen again. A return from the host's channel page or time
// page is handled and its flag cleared, and edit mode is left alone; in those three cases playback
// is not restarted here. Any other appearance goes through to restartOperations().
void PBTimelineSearchViewController::viewDidAppearManual() {
    PBTimeLineController* timeLine = timeLineController();
    if (!timeLine) return;
    if (timeLine->isExternalCHLayout) {
        // The string is there only if the page delivered one, so a cancelled page adds no channel.
        // It is reset afterwards so that the next visit cannot pick up an old choice.
        if (!isAppResigned && timeLine->externalCHLayoutChStrVal) timeLine->addChannel(*timeLine->externalCHLayoutChStrVal);
        timeLine->externalCHLayoutChStrVal.reset();
        timeLine->isExternalCHLayout = false;
        return;
    }
    if (timeLine->isExternalTimeLayout) {
        // Back from the host's time page: the dialog again, with the page's range if one came.
        if (!isAppResigned) timeLine->btnCut();
        timeLine->isExternalTimeLayout = false;
        return;
    }
    if (timeLine->isEditMode()) return;
    // After a play from the calendar its page hands over the chosen time.
    if (PBCalendarLink* calendar = timeLine->calendarLink()) calendar->btnOK();
    timeLine->updateTimelineCalibration(1);
    // The flag, the semaphore and the waiting view are all set up before restartOperations(), so
    // they are in place when the restart begins.
    timeLine->timeLinePlayViewIsLoadingFlag = true;
    timeLine->initSemaphore();
    timeLine->startPBWaitingView();
    timeLine->restartOperations(false);
}

void PBTimelineSearchViewController::viewWillDisappear(bool animated) {
    // Leaving means popped, dismissed, resigned or going to live view. When none of these holds,
    // as with a page pushed on top, the session is kept for the return.
    const bool leaving = isBeingDismissed() || isMovingFromParent() || isAppResigned || bLiveAction;
    if (leaving) leave();
    // The controller is asked for after leave(), which may have ended the session's timeline; a
    // pointer taken earlier could be stale.
    if (PBTimeLineController* timeLine = timeLineController()) timeLine->timeLinePlayViewIsLoadingFlag = false;
}

// The frame is set before the parent is compared, so a repeated call with the same parent just
// resizes the view.
void PBTimelineSearchViewController::showInPlayArea(kit::View& parent, kit::Rect frame) {
    const auto& v = view();
    v->setFrame(frame);
    // A second appearance in the same parent would run viewDidAppearManual() again and restart a
    // playback that is already running.
    if (v->superview() == &parent) return;
    beginAppearanceTransition(true, false);
    parent.addSubview(v);
    endAppearanceTransition();
}

void PBTimelineSearchViewController::removeFromPlayArea() {
    const auto& v = view();
    // A view that is in no parent has nothing to stop or remove, so a second call has no effect.
    if (!v->superview()) return;
    beginAppearanceTransition(false, false);
    // A timeline's calendar keeps it for the next play; any other playback ends with its view.
    if (PBTimeLineController* timeLine = timeLineController())
        timeLine->stopPBMultiCH();
    else
        leave();
    v->removeFromSuperview();
    endAppearanceTransition();
}

// Ends the playback once. Types 1 to 3 exit the session directly. A timeline is stopped first,
// then sent to its calendar by btnCalendar(), and the session is exited here only when there is no
// calendar controller.
void PBTimelineSearchViewController::leave() {
    if (left_ || !pbTimelineSearch_) return;
    // Set before any of the calls below, so that a stop which leads back into leave() returns at
    // the first line.
    left_ = true;
    if (pbType_ >= 1 && pbType_ <= 3) {
        pbTimelineSearch_->exitPBTimelineSearch();
        return;
    }
    PBTimeLineController* timeLine = timeLineController();
    if (!timeLine) return;
    timeLine->viewWillDisappear = true;
    // The stop waits for a start in flight by itself: the occupied flag is left as it is.
    timeLine->stopPBMultiCH();
    timeLine->btnCalendar();
    // Asked after btnCalendar(), so the test sees the state which that call leaves behind.
    if (!timeLine->pbCalendarController()) pbTimelineSearch_->exitPBTimelineSearch();
}

// ---- forwarded to the session ----

float PBTimelineSearchViewController::pbDLNormalProgress() const {
    return pbTimelineSearch_ ? float(pbTimelineSearch_->pbDLNormalProgress()) : 0;
}

void PBTimelineSearchViewController::beginExternalAlertView() {
    if (pbTimelineSearch_) pbTimelineSearch_->beginExternalAlertView();
}

void PBTimelineSearchViewController::endExternalAlertView() {
    if (pbTimelineSearch_) pbTimelineSearch_->endExternalAlertView();
}

bool PBTimelineSearchViewController::dismissAlertViews() {
    // Without a session there is no alert left to dismiss, so the answer is true.
    return pbTimelineSearch_ ? pbTimelineSearch_->dismissAlertViews() : true;
}

void PBTimelineSearchViewController::pausePlayback() {
    if (PBTimeLineController* timeLine = timeLineController()) return timeLine->pausePlayback();
    if (pbTimelineSearch_) pbTimelineSearch_->pausePlayback();
}

void PBTimelineSearchViewController::resumePlayback() {
    if (PBTimeLineController* timeLine = timeLineController()) return timeLine->resumePlayback();
    if (pbTimelineSearch_) pbTimelineSearch_->resumePlayback();
}

void PBTimelineSearchViewController::restartPlayback() {
    if (!pbTimelineSearch_) return;
    pbTimelineSearch_->restartPlayback();
    if (datasource_) datasource_->setPBNavTitle(&navigationItem());
}

bool PBTimelineSearchViewController::support16CutPB() const { return pbIs16CutMode(); }

// ---- host pages ----

void PBTimelineSearchViewController::popExternalCHLayoutWithChStrVal(const std::optional<std::string>& channels,
                                                                      int layoutType) {
    // The channel string is only stored here; viewDidAppearManual() applies it. The page must
    // therefore deliver it before this screen appears again, and while isExternalCHLayout is still
    // set.
    if (layoutType > 3) return;
    PBTimeLineController* timeLine = timeLineController();
    if (timeLine && timeLine->isExternalCHLayout) timeLine->externalCHLayoutChStrVal = channels;
}

// An empty range is passed on too, since that is how a cancelled page is reported. Outside a visit
// to the time page the call is ignored.
void PBTimelineSearchViewController::popExternalTimeLayoutWithTimeStrVal(const std::optional<std::string>& range) {
    PBTimeLineController* timeLine = timeLineController();
    if (!timeLine || !timeLine->isExternalTimeLayout) return;
    timeLine->setManualDownloadTime(range);
}

// Unlike the range, the size is accepted whether or not the time page is open.
void PBTimelineSearchViewController::popExternalTimeLayoutWithFileSize(int64_t bytes) {
    if (PBTimeLineController* timeLine = timeLineController()) timeLine->setManualDownloadSize(bytes);
}

// ---- pictures and ticks ----

void PBTimelineSearchViewController::hardwareDecodeDrawWithContext(kit::BitmapContext& context, int channel) {
    PBTimeLineController* timeLine = timeLineController();
    // Pictures are dropped while there is no timeline or no channel view to show them.
    if (!timeLine || !timeLine->channelDynamicalView()) return;
    timeLine->channelDynamicalView()->setContents(context.makeImage(), channel);
}

void PBTimelineSearchViewController::updateRtspPlayTime(const std::string& time) {
    PBTimeLineController* timeLine = timeLineController();
    if (timeLine && timeLine->pbTimeLinePlayView()) timeLine->pbTimeLinePlayView()->updatePlayTime(time);
}

// ---- application state ----

void PBTimelineSearchViewController::appResignActive() {
    // The timeline is told first, because handleAppResign() may pop this screen.
    if (PBTimeLineController* timeLine = timeLineController()) timeLine->handleAppResignActive();
    if (!isAppResigned) handleAppResign();
}

// Closes the screen only if the datasource answers true for flag 2. A missing library object,
// datasource or answer counts as no.
void PBTimelineSearchViewController::handleAppResign() {
    UtilityPB* pb = UtilityPB::exists() ? &UtilityPB::shared() : nullptr;
    const bool resigned = pb && pb->datasource && pb->datasource->getSpecifiedFlagForPB(2).value_or(false);
    if (!resigned || isAppResigned) return;
    // Set before closeSelf(): the pop leads to viewWillDisappear(), which reads this flag to treat
    // the disappearance as final.
    isAppResigned = true;
    closeSelf();
}

bool PBTimelineSearchViewController::handleAppInBackGround() {
    if (isAppInBackground) return false;
    isAppInBackground = true;
    // A range playback closes with an animated pop, a timeline with a plain one. If isAppResigned
    // is set, handleAppResign() has already asked for the pop, so a second one would take away the
    // screen below.
    if (pbType_ != 0) {
        if (!isAppResigned) closeSelf();
        return false;
    }
    if (!isAppResigned) {
        if (kit::NavigationController* nav = navigationController()) nav->popViewController(false);
    }
    return false;
}

void PBTimelineSearchViewController::closeSelf() {
    vm_log("PBTimelineSearchViewController: closeSelf\n");
    if (kit::NavigationController* nav = navigationController()) nav->popViewController(true);
}

void PBTimelineSearchViewController::quitPlayback() {
    kit::NavigationController* nav = navigationController();
    // The timeline inside a calendar is on no stack of its own: the calendar goes with it.
    if (!nav && pbCalendarViewController) nav = pbCalendarViewController->navigationController();
    if (nav) nav->popViewController(true);
}

void PBTimelineSearchViewController::btnLive(bool fromButton) {
    // True means the timeline has taken the request over, so the host is not asked now. The sender
    // value tells it which way the user is leaving.
    if (PBTimeLineController* timeLine = timeLineController();
        timeLine && timeLine->handleWaitThread(fromButton ? PBLeaveSender::LiveButton : PBLeaveSender::Back))
        return;
    PBTimelineSearchDelegate* delegate = UtilityPB::exists() ? UtilityPB::shared().delegate : nullptr;
    if (!delegate) return;
    // Set first: the host's live view pops this screen, which then leaves for good.
    bLiveAction = true;
    // A refusal by the host undoes the flag; otherwise the next ordinary disappearance would end
    // the playback.
    if (!delegate->clickedDownButtonLiveForPBTimelineSearch(fromButton ? pbTimelineSearch_.get() : nullptr))
        bLiveAction = false;
}

// ---- rotation ----

namespace {
// Null without a session, without a range controller, or when its view is of another class.
PBEditPlayView* rangeView(PBTimelineSearch* search) {
    PBEditPlayController* range = search ? search->pbEditPlayController() : nullptr;
    return range ? dynamic_cast<PBEditPlayView*>(range->editPlayView()) : nullptr;
}
}  // namespace

// The flag is raised in viewWillAppearManual(), so a container with no session does not rotate.
bool PBTimelineSearchViewController::shouldAutorotate() const {
    return pbTimelineSearch_ && pbTimelineSearch_->viewAutoRotation;
}

unsigned PBTimelineSearchViewController::supportedInterfaceOrientations() const { return kit::Orientations::All; }

bool PBTimelineSearchViewController::prefersStatusBarHidden() const {
    return kit::isLandscape(kit::Screen::main().orientation());
}

void PBTimelineSearchViewController::viewWillTransitionToSize(kit::Size size, kit::TransitionCoordinator& coordinator) {
    kit::ViewController::viewWillTransitionToSize(size, coordinator);
    viewWillRotate(size);
    // The completion runs after the transition, when the container may be gone, so it holds a weak
    // pointer. The cast is valid because the pointer was taken from this very object.
    std::weak_ptr<kit::ViewController> weak = weak_from_this();
    coordinator.animateAlongside({}, [weak] {
        if (auto self = std::static_pointer_cast<PBTimelineSearchViewController>(weak.lock())) self->viewDidRotate();
    });
}

// The first half of a rotation: the views get handleRotate(false) here and handleRotate(true) from
// viewDidRotate().
void PBTimelineSearchViewController::viewWillRotate(kit::Size size) {
    PBTimeLineController* timeLine = timeLineController();
    PBEditPlayView* range = rangeView(pbTimelineSearch_.get());
    if (range) range->handleRotate(false);
    if (timeLine) timeLine->handleRotate(false);
    // Raised before the early return below, so the widgets see the rotation even when there is no
    // navigation bar to adjust.
    isDeviceRotating_ = true;
    kit::NavigationController* nav = navigationController();
    if (!nav) return;
    const bool landscape = size.width > size.height;
    // A host page over the screen keeps the bar it came with.
    const bool hostPage = (timeLine && timeLine->isExternalCHLayout) || (pbType_ == 1 && range && range->isExternalCHLayout);
    // Portrait brings the bar back. Landscape, say 800 by 400, hides it, except that types 0 and 1
    // leave it alone while a host page is open.
    if (!landscape)
        nav->setNavigationBarHidden(false, true);
    else if (pbType_ >= 2 || !hostPage)
        nav->setNavigationBarHidden(true, true);
}

void PBTimelineSearchViewController::viewDidRotate() {
    isDeviceRotating_ = false;
    // prefersStatusBarHidden() depends on the orientation, so the system has to ask again.
    setNeedsStatusBarAppearanceUpdate();
    PBTimeLineController* timeLine = timeLineController();
    PBEditPlayView* range = rangeView(pbTimelineSearch_.get());
    PBTimelineSearchDelegate* delegate = UtilityPB::exists() ? UtilityPB::shared().delegate : nullptr;
    // An edge-to-edge phone lays out again for its insets, which differ by landscape side.
    if (!kit::Screen::main().isTablet() && delegate && kit::isLandscape(kit::Screen::main().orientation()) &&
        delegate->iPhoneXLayout(view().get()).value_or(false)) {
        // The new layout comes before handleRotate(true), which then works on the final positions.
        if (range) range->updateLayoutSubviews();
        if (timeLine) timeLine->updateLayoutSubviews();
    }
    if (range) range->handleRotate(true);
    if (timeLine) timeLine->handleRotate(true);
}

// ---- the current session, for the widgets' host ----

namespace {
::PBTimelineSearchViewController* currentContainer() {
    // exists() is tested first, so shared() is reached only when the library object is there.
    if (!UtilityPB::exists() || !UtilityPB::shared().pbTimelineSearch) return nullptr;
    return UtilityPB::shared().pbTimelineSearch->pbTimelineSearchViewController.get();
}
}  // namespace

kit::View* pbCurrentContainerView() {
    ::PBTimelineSearchViewController* container = currentContainer();
    return container ? container->view().get() : nullptr;
}

bool pbCurrentContainerRotating() {
    ::PBTimelineSearchViewController* container = currentContainer();
    return container && container->isDeviceRotating();
}

// The session's own pointer to the container has an empty deleter and keeps nothing alive. The
// result is therefore taken from weak_from_this(), which gives the caller real shared ownership.
std::shared_ptr<PBTimelineSearchViewController> pbOpenContainer() {
    auto* container = dynamic_cast<PBTimelineSearchViewController*>(currentContainer());
    // Null while the container is being destroyed (its session still names it then).
    return container ? std::static_pointer_cast<PBTimelineSearchViewController>(container->weak_from_this().lock())
                     : nullptr;
}

kit::Image pbCurrentHostImage(int id) { return pbHostImage(id); }
// This flag and the next one read as false until the library object exists.
bool pbIs16CutMode() { return UtilityPB::exists() && UtilityPB::shared().is16CutMode.load(); }
bool pbIsRTSPPlayback() { return UtilityPB::exists() && UtilityPB::shared().isRTSPPlayback.load(); }

}  // namespace screens
