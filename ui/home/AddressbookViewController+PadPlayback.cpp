// Playback on a tablet: the calendar sits in the address book's navigation, the play view in the
// root container's right zone (or over the whole screen once the address book turned away), and
// the root is in play mode while a playback shows. Leaving it, by its close or live button,
// gives the zones back. Main thread.
#include "compat/Log.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/View.h"
#include "live/view/BKController.h"
#include "live/view/PadSeams.h"
#include "live/view/VideoViewController.h"
#include "playback/screens/PBCalendarViewController.h"
#include "playback/screens/PBTimelineSearchViewController.h"
#include "ui/home/AddressbookViewController.h"
#include "cloud/PushlogViewController.h"
#include "ui/home/DLOptionTableViewController.h"
#include "ui/home/HomeStateModel.h"
#include "ui/home/PlaybackHost.h"

// A playback container leaves the play area as a popped one would (its playback stops); any
// other playback view only leaves its parent.
void AddressbookViewController::removePadPlayView(kit::View* view) {
    if (!view) return;
    std::shared_ptr<screens::PBTimelineSearchViewController> container = screens::pbOpenContainer();
    if (!container || !container->isViewLoaded() || container->view().get() != view)
        container = std::dynamic_pointer_cast<screens::PBTimelineSearchViewController>(padPlayScreen_);
    if (container && container->isViewLoaded() && container->view().get() == view)
        container->removeFromPlayArea();
    else
        view->removeFromSuperview();
    if (padPlayScreen_ && padPlayScreen_->isViewLoaded() && padPlayScreen_->view().get() == view) padPlayScreen_.reset();
}

void AddressbookViewController::showInPadPlayArea(const std::shared_ptr<screens::PBTimelineSearchViewController>& container) {
    auto root = tabletRoot();
    if (!root || !container) return;
    padPlayScreen_ = container;
    // A pushed event's clip takes the whole screen; the others the right zone.
    const bool whole = iPlayType == kPlayPush;
    if (whole) root->displayStatusView(false);
    container->showInPlayArea(*root->view(), whole ? root->getScreenRect() : root->getRightZoneRect());
    iPBMode = 2;
}

void AddressbookViewController::enterPadPlayMode() {
    auto root = tabletRoot();
    if (!root || root->playMode()) return;
    // A playback and the wall's sessions never run together.
    if (auto live = root->videoViewCtrl())
        if (liveview::PadWallLink* wall = live->wall()) wall->closeAllConnect();
    root->setPlayMode(true);
}

void AddressbookViewController::leavePadPlayMode() {
    if (auto root = tabletRoot()) root->setPlayMode(false);
}

std::optional<kit::Rect> AddressbookViewController::flipPadAddressBook() {
    auto root = tabletRoot();
    if (!root) return std::nullopt;
    return root->flipAddressBookForPlayback();
}

void AddressbookViewController::showPadAddressBook() {
    if (auto root = tabletRoot(); root && root->addrHide()) root->flipAddressBookForPlayback();
}

// The event list in calendar mode shares the calendar's screen: its timeline becomes the host's.
void AddressbookViewController::eventListBackFromClip() {
    CalendarListSwitch& calendarList = playbackHost().calendarList();
    if (!calendarList.eventList) return;
    calendarList.eventList->viewWillAppearManual();
    auto calendar = std::dynamic_pointer_cast<screens::PBCalendarViewController>(pbCalendarScreen.lock());
    if (!calendar) return;
    pbTimelineContainer = calendar->container();
    if (calendarList.selectedSegment() == CalendarListSwitch::kCalendarSegment)
        calendar->calendarSegmentedControlDidChanged(0);
}

std::optional<kit::Rect> AddressbookViewController::padPlayArea(kit::View** parent) {
    auto root = tabletRoot();
    if (!root) return std::nullopt;
    if (iViewState() == home::kStateClipPlayback && iPlayType == kPlayEventList) {
        // The event list's clip gives way to the calendar's playback.
        if (auto clip = pbTimelineContainer.lock(); clip && clip->isViewLoaded()) removePadPlayView(clip->view().get());
        eventListBackFromClip();
    }
    if (parent) *parent = root->view().get();
    return root->getRightZoneRect();
}

void AddressbookViewController::closePadPlayback(kit::View* screenView) {
    if (!isPad()) return;
    bDLPlayback = false;
    auto root = tabletRoot();
    const int state = iViewState();
    if (state == home::kStateClipPlayback) {
        std::shared_ptr<kit::View> open;
        if (!screenView)
            if (auto container = pbTimelineContainer.lock()) open = container->view();
        if (!screenView) screenView = open.get();
        if (!screenView) {
            leavePadPlayMode();
            return;
        }
        removePadPlayView(screenView);
        leavePadPlayMode();
        showPadAddressBook();
        switch (iPlayType) {
        case kPlayPush:
            if (root) root->displayStatusView(true);
            viewWillAppearManual();
            break;
        case kPlayEventList: eventListBackFromClip(); break;
        case kPlayTimeSearch:
            if (auto page = std::dynamic_pointer_cast<DLOptionTableViewController>(timeSearchView)) page->viewWillAppearManual();
            break;
        case kPlayPushLog:
            if (pushLogController) pushLogController->viewWillAppearManual();
            break;
        default:
            // The event list's search page returns through its own screen.
            vm_log("closePadPlayback: play type %d returns to its opener", iPlayType.load());
            break;
        }
        iPlayType = kPlayNone;
    } else if (state == home::kStatePlaybackFromLive && iPlayType == kPlayTimeline && pbCalendarScreen.expired()) {
        removePadPlayView(screenView);
        setIViewState(home::kStateList);
        leavePadPlayMode();
        iPlayType = kPlayNone;
        showPadAddressBook();
    }
}

void AddressbookViewController::leavePadPlaybackForLive(kit::View* screenView) {
    auto root = tabletRoot();
    // A pushed clip's channel, read before the return handler releases the clip record.
    if (iPlayType == kPlayPush)
        if (const auto clip = store_->playFileItem; clip && clip->channel >= 0)
            livePushChannel = clip->channel < 2 ? 1 : clip->channel.load();
    removePadPlayView(screenView);
    if (root) root->displayStatusView(true);
    // The calendar left in the address book's navigation would show a timeline whose session
    // ended: the navigation goes back to the home screen, whose return handler runs as it does.
    kit::NavigationController* nav = navigationController();
    if (nav && nav->topViewController() != this)
        nav->popToViewController(this, false);
    else
        viewWillAppearManual();
    iPlayType = kPlayNone;
    leavePadPlayMode();
    std::weak_ptr<kit::ViewController> weak = weak_from_this();
    kit::RunLoop::main().postDelayed(std::chrono::milliseconds(200), [weak] {
        if (auto self = std::static_pointer_cast<AddressbookViewController>(weak.lock())) self->handlePlayToLive();
    });
}

void AddressbookViewController::handlePlayToLive() {
    auto root = tabletRoot();
    if (root) root->displayStatusView(true);
    const auto item = curLoginItem();
    if (item && item->loginState == 0 && root) {
        // The live library starts with the first login.
        loginPart()->initVideoViewController();
        if (auto live = root->videoViewCtrl())
            if (liveview::PadWallLink* wall = live->wall()) wall->padLoginAction(item, livePushChannel);
    }
    livePushChannel = 0;
}

void AddressbookViewController::padPlaybackFinished() {
    // The event list's right item was disabled while its clip played.
    if (auto& list = playbackHost().calendarList().eventList) list->setRightItemEnabled(true);
}
