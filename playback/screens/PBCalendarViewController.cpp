/*
 * Builds and runs the calendar screen: a calendar page laid over a playback container whose
 * timeline controller does the searching. Play either pushes the container (phones) or has the
 * host place it (tablets), and the host is told of each appearance step through the delegate. The
 * page and the timeline controller hold plain pointers to each other, so both links must be cut
 * before either goes; endSearch does this, from the destructor and when the screen is really left.
 * Much of the appearance code is steered by skip flags, which keep host-supplied layouts and other
 * segments from triggering a full set-up.
 */
#include "playback/screens/PBCalendarViewController.h"

#include <algorithm>
#include <chrono>

#include "compat/Log.h"
#include "kit/Bars.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/Screen.h"
#include "playback/engine/objects/DeviceInfo.h"
#include "playback/engine/objects/HostProtocol.h"
#include "playback/engine/objects/PBTimelineSearch.h"
#include "playback/engine/objects/UtilityPB.h"
#include "playback/screens/PBCalendarController.h"
#include "playback/screens/PBRecordCalendar.h"
#include "playback/screens/PBTimeLineController.h"
#include "playback/screens/PBTimelineSearchViewController.h"

namespace screens {


// Returns null without a data source or delegate, and also when the container cannot be made. The
// page exists only if the container has a timeline controller, so the other methods must test both
// page_ and timeLine() before use.
std::shared_ptr<PBCalendarViewController> PBCalendarViewController::create(PBTimelineSearchDataSource* datasource,
                                                                           PBTimelineSearchDelegate* delegate,
                                                                           void* importContext, bool supportHWDecode) {
    if (!datasource || !delegate) return nullptr;
    std::shared_ptr<PBCalendarViewController> self(new PBCalendarViewController());
    self->datasource_ = datasource;
    self->delegate_ = delegate;
    const kit::Rect screen = kit::Screen::main().bounds();
    auto root = kit::make<kit::View>(kit::Rect{0, 0, screen.width(), screen.height()});
    root->setBackgroundColor(kit::Color::white());
    root->setAutoresizingMask(63);
    self->setView(root);

    UtilityPB& pb = UtilityPB::shared();
    // Set before the container is created, and taken back if creation fails, so a failed call does
    // not leave the calendar mode on.
    pb.withCalendarFlag = true;
    if (auto cut16 = datasource->getSpecifiedFlagForPB(1)) pb.is16CutMode = *cut16;
    pbRegisterTimelineScreen();
    self->container_ =
        PBTimelineSearchViewController::create(datasource, delegate, 0, importContext, supportHWDecode, root->bounds());
    if (!self->container_) {
        pb.withCalendarFlag = false;
        return nullptr;
    }
    // A new container starts without the last device's refusal.
    pbLibraryValues().leavePlayback = false;
    self->container_->pbCalendarViewController = self.get();

    if (PBTimeLineController* timeLine = self->container_->timeLineController()) {
        self->layoutScreenType_ = pbLayoutScreenType(kit::Screen::main().isTablet(), screen.width());
        self->storyboard_ = pbCalendarStoryboard(self->layoutScreenType_);
        self->page_ = PBCalendarController::instantiate(self->storyboard_, root->bounds(), self->layoutScreenType_);
        self->page_->calendarScreen = self.get();
        self->page_->setPbTimeLineController(timeLine);
        self->page_->defaultScrollDate = timeLine->selectedTime();
        // Hidden until viewDidAppear, which gives the page its real frame below the navigation
        // bar; here it still covers the whole root view.
        self->page_->view()->setHidden(true);
        timeLine->setPbCalendarController(self->page_.get());
        // A back that waited for the record search ends here; other leavings go the usual way.
        std::weak_ptr<kit::ViewController> weak = self;
        timeLine->finishLeaving = [weak, timeLine](PBLeaveSender sender) {
            // Only a Back sender pops the calendar here. The raw timeLine pointer is held by a
            // callback stored in that same controller, while the screen is held weakly because it
            // may be gone when the wait ends.
            if (sender != PBLeaveSender::Back) {
                timeLine->leaveAfterWait(sender);
                return;
            }
            auto calendar = weak.lock();
            kit::NavigationController* nav = calendar ? calendar->navigationController() : nullptr;
            // Popping removes whatever is on top, so the calendar must still be the top screen;
            // otherwise another screen would be closed in its place.
            if (nav && nav->topViewController() == calendar.get()) nav->popViewController(true);
        };
    }
    self->setTitle("");
    self->calendarSegmentedControlDidChanged(0);
    if (self->page_) {
        self->addChild(self->page_);
        root->addSubview(self->page_->view());
        self->page_->didMoveToParent(self.get());
    }
    return self;
}

// The page is detached and its back pointers cleared first, because others may still hold the
// shared page after this screen is gone. endSearch then cuts the timeline controller's side and
// stops the search.
PBCalendarViewController::~PBCalendarViewController() {
    vm_log("PBCalendarViewController -- dealloc\n");
    if (page_) {
        page_->view()->removeFromSuperview();
        page_->removeFromParent();
        page_->setPbTimeLineController(nullptr);
        page_->calendarScreen = nullptr;
    }
    endSearch();
    // The container may outlive this screen (the home screen's link keeps it).
    if (container_) container_->pbCalendarViewController = nullptr;
}

PBTimeLineController* PBCalendarViewController::timeLine() const {
    return container_ ? container_->timeLineController() : nullptr;
}

// False also while there is no container, timeline controller or device info, so the channel
// button stays away until the device is known.
bool PBCalendarViewController::isDvr() const {
    PBTimeLineController* t = timeLine();
    return t && t->getDeviceInfo() && t->getDeviceInfo()->isDvr;
}

bool PBCalendarViewController::isAppInBackground() const { return container_ && container_->isAppInBackground; }

bool PBCalendarViewController::checkCalendarForceQuit() { return pbLibraryValues().leavePlayback.load(); }

// Needs a DVR and no isHideNavRightItem; on a tablet the host's flag 4 can also hide it, and an
// unset flag counts as false. When the conditions fail, the right side of the bar is emptied. The
// button's handler holds the screen weakly, so the bar item does not keep it alive.
void PBCalendarViewController::showChannelButton() {
    const bool padHides = kit::Screen::main().isTablet() && datasource_->getSpecifiedFlagForPB(4).value_or(false);
    if (isDvr() && !isHideNavRightItem && !padHides) {
        std::weak_ptr<kit::ViewController> weak = weak_from_this();
        navigationItem().setRightBarButtonItem(
            kit::BarButtonItem::withTitle("CH", kit::BarButtonItem::Style::Plain, [weak](kit::BarButtonItem&) {
                if (auto self = std::static_pointer_cast<PBCalendarViewController>(weak.lock())) self->btnCH();
            }));
    } else {
        navigationItem().setRightBarButtonItems({});
    }
}

// Segment 0 is the calendar. Another segment only raises appearSkipFlag, which makes later
// appearance and bar updates leave this screen's items alone. The page is unhidden here only after
// the screen has appeared once.
void PBCalendarViewController::calendarSegmentedControlDidChanged(int segment) {
    if (segment != 0) {
        appearSkipFlag = true;
        return;
    }
    appearSkipFlag = false;
    if (bViewDidAppear_ && page_ && page_->view()->isHidden()) page_->view()->setHidden(false);
    showChannelButton();
}

// Phones push the container. On a tablet a first press asks the host for a place; a press while a
// playback is showing closes that one and leaves the new start to the page.
void PBCalendarViewController::btnPlay() {
    if (!container_) return;
    if (kit::Screen::main().isTablet()) {
        if (container_->view()->superview()) {
            // A playback is showing: it closes and the page presses play again once its strip has
            // reloaded.
            if (page_) {
                // Both flags are set before the close begins, so whatever the close sets off
                // already finds the page waiting and keeps the time chosen on it.
                page_->waitForPlaying = true;
                page_->doNotUpdateScrollDate = true;
            }
            if (PBTimeLineController* t = timeLine()) t->btnCloseCGIPlayback(true);
            else container_->removeFromPlayArea();
            return;
        }
        if (page_) page_->view()->setUserInteractionEnabled(false);
        kit::View* parent = nullptr;
        UtilityPB& pb = UtilityPB::shared();
        // The host returns a frame and may also fill in a parent view. With a parent the container
        // is shown inside it; without one only the container's frame is set, and it is not added
        // to a view here.
        if (auto frame = datasource_->clickedCGIPlaybackPlayButtonForPBTimelineSearch(pb.pbTimelineSearch, &parent)) {
            if (parent)
                container_->showInPlayArea(*parent, *frame);
            else
                container_->view()->setFrame(*frame);
        }
        return;
    }
    if (kit::NavigationController* nav = navigationController()) nav->pushViewController(container_, true);
}

void PBCalendarViewController::btnCH() {
    if (page_) page_->btnCH();
}

void PBCalendarViewController::btnOption() {
    if (page_) page_->btnOption();
}

// Hiding marks the calendar as loading and removes both the channel button and the way back.
// Showing restores them in steps: after a refusal only the back button returns, and otherwise it
// returns only once no playback is being processed.
void PBCalendarViewController::hideCalendarViewNavigationBarItems(bool hide) {
    if (hide) {
        isLoadingCalender = true;
        if (appearSkipFlag) return;
        navigationItem().setRightBarButtonItems({});
        navigationItem().setHidesBackButton(true);
        return;
    }
    isLoadingCalender = false;
    if (checkCalendarForceQuit()) {
        // The device refused the query: the channel button stays away, but the user keeps the
        // way back.
        if (!appearSkipFlag) navigationItem().setHidesBackButton(false);
        return;
    }
    // isHideNavRightItem is tested here although showChannelButton tests it too: that method would
    // clear the right items, while skipping the call leaves them as they are.
    if (!appearSkipFlag && !isHideNavRightItem) showChannelButton();
    UtilityPB& pb = UtilityPB::shared();
    if (!pb.checkPlaybackViewIsUnderProcessing()) navigationItem().setHidesBackButton(false);
}

// False when the timeline controller takes over the back step because it has to wait; the
// finishLeaving callback set in create then pops the screen. Without a timeline controller the pop
// goes ahead at once.
bool PBCalendarViewController::shouldPopOnBack() {
    PBTimeLineController* t = timeLine();
    return !(t && t->handleWaitThread(PBLeaveSender::Back));
}

void PBCalendarViewController::enableBarButtonItems(bool on) {
    for (const auto& item : navigationItem().rightBarButtonItems()) item->setEnabled(on);
}

void PBCalendarViewController::closeSelf() {
    vm_log("PBCalendarViewController: closeSelf\n");
    if (kit::NavigationController* nav = navigationController()) nav->popViewController(true);
}

// Acts only on a search whose pbType is 0. exists() is asked first, so shared() is not called when
// there is no instance.
void PBCalendarViewController::closeCGIPlaybackView() {
    UtilityPB* pb = UtilityPB::exists() ? &UtilityPB::shared() : nullptr;
    if (!pb || !pb->pbTimelineSearch || pb->pbTimelineSearch->pbType() != 0) return;
    if (PBTimeLineController* t = timeLine()) t->btnCloseCGIPlayback(false);
}

// Takes layout types 0 to 3, and only while the page shows an external channel layout; a 4 or a -1
// is dropped. The channels are kept on the page, and tablets also mark the change as made from the
// calendar.
void PBCalendarViewController::popExternalCHLayoutWithChStrVal(const std::optional<std::string>& channels,
                                                               int layoutType) {
    if (layoutType < 0 || layoutType > 3 || !page_ || !page_->isExternalCHLayout) return;
    page_->externalCHLayoutChStrVal = channels;
    if (kit::Screen::main().isTablet()) page_->pbChannelChangedFromCalendar = true;
}

// The bit value itself is not used; on tablets the call only marks that the channels changed.
void PBCalendarViewController::popExternalCHLayoutWithChBitVal(unsigned long long, int layoutType) {
    if (layoutType < 0 || layoutType > 3 || !page_ || !page_->isExternalCHLayout) return;
    if (kit::Screen::main().isTablet()) page_->pbChannelChangedFromCalendar = true;
}

void PBCalendarViewController::popExternalOptionLayoutUpdate() {
    if (page_ && page_->isExternalOptionLayout) page_->eventOptionChanged = true;
}

// ---- appearance ----

void PBCalendarViewController::viewWillAppear(bool) {
    if (isAppInBackground()) {
        vm_log("PBCalendarViewController: viewWillAppear ready close\n");
        std::weak_ptr<kit::ViewController> weak = weak_from_this();
        // The pop is put off by 300 ms rather than done inside the appearance step, and the weak
        // pointer covers a screen that goes away in the meantime.
        kit::RunLoop::main().postDelayed(std::chrono::milliseconds(300), [weak] {
            if (auto self = std::static_pointer_cast<PBCalendarViewController>(weak.lock())) self->closeSelf();
        });
        return;
    }
    view()->setBackgroundColor(kit::Color::gray(0.2));
    // The live view left its coloured bar: the host's playback look keeps its items readable.
    datasource_->setPBNavTitle(&navigationItem());
    delegate_->calendarViewWillAppear();
}

void PBCalendarViewController::viewDidAppear(bool animated) {
    bViewDidAppear_ = true;
    if (isAppInBackground()) return;
    delegate_->calendarViewDidAppear();
    // Coming back from another segment or an external layout needs only the page's own step;
    // frames and visibility stay as they were.
    if (appearSkipFlag || (page_ && (page_->isExternalCHLayout || page_->isExternalOptionLayout))) {
        if (page_) page_->viewDidAppearManual(animated);
        return;
    }
    const kit::Rect bounds = view()->bounds();
    if (container_) container_->view()->setFrame(bounds);
    if (PBTimeLineController* t = timeLine()) {
        t->view()->setFrame(bounds);
        t->updateLayoutSubviews();
    }
    if (!page_) return;
    // The root view reaches under the navigation bar; the page starts below it.
    kit::Rect pageFrame = bounds;
    if (kit::NavigationController* nav = navigationController(); nav && !nav->isNavigationBarHidden()) {
        // The clamp keeps the page's height from going negative. With bounds 800 high and a bar
        // ending at 64, the page starts at 64 and is 736 high; a bar lying above the view gives a
        // top of 0.
        const double top = std::clamp(nav->navigationBar().frame().maxY(), 0.0, bounds.height());
        pageFrame = {0, top, bounds.width(), bounds.height() - top};
    }
    page_->view()->setFrame(pageFrame);
    // While isInitLoadEventLog is set, this one appearance leaves the page's visibility unchanged;
    // the flag is then cleared, so the next one shows the page.
    if (!isInitLoadEventLog) page_->view()->setHidden(false);
    isInitLoadEventLog = false;
    page_->viewDidAppearManual(animated);
}

void PBCalendarViewController::viewWillDisappear(bool) {
    delegate_->calendarViewWillDisappear();
    if (disappearSkipFlag) return;
    // Being covered, as when play pushes the container, is not leaving: the search must go on for
    // the playback. External layouts also keep it running.
    const bool leaving = isBeingDismissed() || isMovingFromParent();
    const bool hostPage = page_ && (page_->isExternalCHLayout || page_->isExternalOptionLayout);
    if (!leaving || hostPage) return;
    // A tablet's playback showing beside the calendar goes with it.
    if (kit::Screen::main().isTablet() && container_ && container_->isViewLoaded() && container_->view()->superview())
        if (PBTimeLineController* t = timeLine()) t->btnCloseCGIPlayback(false);
    endSearch();
}

void PBCalendarViewController::viewDidDisappear(bool animated) {
    delegate_->calendarViewDidDisappear();
    if (UtilityPB::exists()) UtilityPB::shared().withCalendarFlag = false;
    if (page_) page_->viewDidDisappear(animated);
}

// May run twice, on leaving and again from the destructor. The links between page and timeline
// controller are cut before the container leaves and the search exits, so nothing reported during
// the shutdown reaches the page.
void PBCalendarViewController::endSearch() {
    if (!container_) return;
    if (page_) page_->setPbTimeLineController(nullptr);
    if (PBTimeLineController* t = timeLine()) t->setPbCalendarController(nullptr);
    container_->leave();
    if (PBTimelineSearch* search = container_->pbTimelineSearch()) search->exitPBTimelineSearch();
}

}  // namespace screens
