// The device event list as the home screen opens and serves it: the event-log request and the
// play button's road of an old recorder push it (state 9), the calendar's List segment shows it
// inside the calendar (state 24); its plays go through the download playback (play type 2).
#include "app/AddrItemLayouts.h"
#include "app/AddressBookStore.h"
#include "app/AppCloudInfo.h"
#include "app/DeviceSession.h"
#include "app/ErrorTexts.h"
#include "app/LoginReplies.h"
#include "app/VistamoorAppDelegate.h"
#include "cloud/EventListViewController.h"
#include "compat/Log.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"
#include "kit/Screen.h"
#include "playback/screens/PBCalendarViewController.h"
#include "ui/home/AddressbookViewController.h"
#include "ui/home/DLOptionTableViewController.h"
#include "ui/home/DLTimeTableViewController.h"
#include "ui/home/HomeStateModel.h"
#include "ui/settings/CheckListController.h"
#include "ui/settings/PreviewGrid.h"
#include "ui/settings/PreviewViewController.h"

// Holds the home screen weakly: the list may outlive it in the navigation stack, and then asks
// nothing of it.
class AddressbookViewController::HomeEventListHost final : public EventListHost {
public:
    // Methods that need the home screen lock home_ for the length of the call. Once it is gone
    // they do nothing or give back null or false, so callers have to cope with those answers.
    explicit HomeEventListHost(std::weak_ptr<AddressbookViewController> home) : home_(std::move(home)) {}

    std::shared_ptr<AddrItem> curProcessItem() override {
        auto home = home_.lock();
        return home ? home->curProcessItem : nullptr;
    }
    // Called only on the session's workers, which the session joins before it goes.
    int normalCGIRequest(int category, int action, const std::shared_ptr<AddrItem>& item, void* in,
                         void* ret) override {
        // Goes straight to the session without locking the home screen; -1 is the answer while no
        // session is set.
        return session_ ? session_->normalCGIRequest(category, action, item, in, ret) : -1;
    }
    void runWorker(std::function<void()> job) override {
        // A job is dropped without notice when the home screen is gone or no session is set, so a
        // caller must not count on it having run.
        if (home_.lock() && session_) session_->startTask(std::move(job));
    }
    void setNetworkBusy(bool on) override {
        if (auto home = home_.lock()) home->delegate_.isNetworkBusy = on;
    }
    void showActivityView(int kind) override {
        if (auto home = home_.lock()) home->showActivityView(kind);
    }
    void removeActivityView() override {
        if (auto home = home_.lock()) home->removeActivityView();
    }

    // Both arrays must hold six values, since six are copied from each whatever endValid says. The
    // finished window replaces the home screen's downloadParam as a whole.
    void setDownloadParam(uint8_t channel, bool endValid, const int32_t start[6], const int32_t end[6]) override {
        auto home = home_.lock();
        if (!home) return;
        DLParam window;
        window.channel = channel;
        window.endValid = endValid ? 1 : 0;
        std::copy(start, start + 6, window.start);
        std::copy(end, end + 6, window.end);
        home->downloadParam = window;
    }
    void downloadPlayAction() override {
        auto home = home_.lock();
        if (!home) return;
        // The play type has to be in place before the playback starts: eventListPlaybackOpening
        // reacts to kPlayEventList and to no other type.
        home->iPlayType = kPlayEventList;
        home->downloadPlayAction(0, home->curProcessItem);
    }
    bool playOptionChoice(kit::ViewController& page) override {
        auto home = home_.lock();
        auto* options = dynamic_cast<DLOptionTableViewController*>(&page);
        // False means that downloadParam was left as it was: the home screen is gone, the page is
        // of another class, or it was closed without a download choice.
        if (!home || !options || !options->isDownloadRet) return false;
        // Without a device on the page the window is worked out for a single channel.
        const int channels = options->curItem ? int(options->curItem->videoSupportCH) : 1;
        home->downloadParam = dlrules::optionWindow(options->channel, channels, dlrules::localTimeOf(options->stDate()),
                                                    dlrules::localTimeOf(options->etDate()));
        return true;
    }
    bool optionsPagePlaying(kit::ViewController& page) override {
        auto* options = dynamic_cast<DLOptionTableViewController*>(&page);
        // A page of another class counts as not playing.
        return options && options->iViewState == 3;
    }
    void leaveOptionsPagePlayback(kit::ViewController& page) override {
        auto* options = dynamic_cast<DLOptionTableViewController*>(&page);
        if (!options) return;
        // The options page holds its playback weakly, so one that has already gone leaves nothing
        // to remove.
        if (auto play = options->playViewController.lock()) removePlayView(play);
    }
    // The playback flag falls first, then the state returns to the list, and the played file item
    // is released last. The local pointer keeps the home screen alive through all three steps,
    // although setEventListViewState locks it again.
    void returnFromEventPlayback(bool calendarMode) override {
        auto home = home_.lock();
        if (!home) return;
        home->bDLPlayback = false;
        setEventListViewState(calendarMode);
        home->store_->releasePlayFileItem();
    }
    void setEventListViewState(bool calendarMode) override {
        // The same list has two home states: kStateTimeline while it sits inside the calendar,
        // kStateEventList when it was pushed by itself.
        if (auto home = home_.lock()) home->setIViewState(calendarMode ? home::kStateTimeline : home::kStateEventList);
    }
    void handleMemoryWarning() override {
        if (auto home = home_.lock()) home->didReceiveMemoryWarning();
    }

    std::shared_ptr<kit::ViewController> makeOptionsPage(int64_t start, int64_t end, bool searchPlay) override {
        auto home = home_.lock();
        if (!home) return nullptr;
        auto page = std::make_shared<DLOptionTableViewController>(home->downloadOptionHost());
        page->curItem = home->curProcessItem;
        // The page opens on channel 1; playOptionChoice later reads back whichever channel it
        // holds by then.
        page->channel = 1;
        page->isEventListSearchPlay = searchPlay;
        page->setStDate(start);
        page->setEtDate(end);
        return page;
    }
    std::shared_ptr<kit::ViewController> makeTimePage(DLTimeEventParent& parent, int second) override {
        auto home = home_.lock();
        if (!home) return nullptr;
        auto page = std::make_shared<DLTimeTableViewController>();
        page->isTimeSearch = page->isEventLog = true;
        // The page keeps a plain pointer to its parent, so the parent has to live for as long as
        // the page may use it.
        page->eventParentView = &parent;
        page->curItem = home->curProcessItem;
        page->second = second;
        return page;
    }
    std::shared_ptr<kit::ViewController> makeResolutionList() override {
        auto home = home_.lock();
        if (!home) return nullptr;
        auto list = std::make_shared<CheckListController>();
        list->dataKind = 14;
        // The list works on the device that is current now; a later change of the home screen's
        // curProcessItem is a separate matter.
        list->processItem = home->curProcessItem;
        list->setTitle(kit::localized("Resolution"));
        return list;
    }
    // Pushes a grid of channel previews for the current device. False means nothing was pushed,
    // because the list, the device or a navigation stack to push on is absent.
    bool openChannelGrid(const std::string& channels) override {
        auto home = home_.lock();
        auto list = home ? home->eventListController : nullptr;
        const auto device = home ? home->curProcessItem : nullptr;
        if (!list || !device) return false;
        // In calendar mode the list lives inside the calendar's stack.
        kit::NavigationController* nav = list->isCalendarMode() ? calendarNavigation() : nullptr;
        // Also reached in calendar mode when the calendar has gone or has no stack; the list's own
        // stack is the second choice.
        if (!nav) nav = list->navigationController();
        if (!nav) return false;
        auto grid = kit::make<PreviewViewController>(home->previewHost());
        grid->mode = 6;
        grid->curItem = device;
        // The channels come as one string with blanks between them, and the tile count below
        // depends on how many the split yields.
        grid->shotCHArr = settings::gridChannelList(channels, ' ');
        // The first argument must match grid->mode set above, as the count is worked out per mode.
        grid->multiCHCount = settings::gridTileCount(6, device->videoSupportCH, grid->shotCHArr.size());
        grid->eventParentView = list;
        // The calendar has to know before the push that it is being covered by a page of its own
        // stack; calendarVisibleAgain takes the flag back.
        if (list->isCalendarMode()) updateCalendarViewDisappearFlag(true);
        nav->pushViewController(grid, true);
        return true;
    }
    // The one write path, with the packed field bound.
    void saveResolution(const AddrItem& item) override {
        // The row is found by the item's uuid and one column is written, so other edits to the
        // same device are not carried along. Nothing is written once the home screen is gone.
        if (auto home = home_.lock())
            home->delegate_.execSQL("UPDATE ADDRESSBOOK2 SET FIELD_RESOLUTION=? WHERE FIELD_UUID=?",
                                    {int32_t(app::packResolution(item)), item.uuid()}, true);
    }

    bool calendarForceQuit() override { return screens::PBCalendarViewController::checkCalendarForceQuit(); }
    void updateCalendarViewDisappearFlag(bool on) override {
        if (auto calendar = this->calendar()) calendar->updateCalendarViewDisappearFlag(on);
    }
    void closeCGIPlaybackView() override {
        if (auto calendar = this->calendar()) calendar->closeCGIPlaybackView();
    }
    bool calendarHidesRightItems() override {
        auto calendar = this->calendar();
        return calendar && calendar->isHideNavRightItem;
    }
    // The pointer is borrowed from the calendar and not owned. Null stands for no calendar or no
    // stack, and openChannelGrid then falls back to the list's own.
    kit::NavigationController* calendarNavigation() override {
        auto calendar = this->calendar();
        return calendar ? calendar->navigationController() : nullptr;
    }
    kit::NavigationItem* calendarNavigationItem() override {
        auto calendar = this->calendar();
        // Points into the calendar itself, so it must not be kept beyond the calendar's life.
        return calendar ? &calendar->navigationItem() : nullptr;
    }
    void calendarVisibleAgain() override {
        auto calendar = this->calendar();
        if (!calendar) return;
        // Counterpart of the flag raised in openChannelGrid. The navigation bar is shown again as
        // well, in case the covering page had hidden it.
        calendar->updateCalendarViewDisappearFlag(false);
        if (auto* nav = calendar->navigationController()) nav->setNavigationBarHidden(false, false);
    }

    bool returningToRoot() const override {
        auto home = home_.lock();
        return home && home->bReturnRoot;
    }
    void setReturningToRoot(bool on) override {
        if (auto home = home_.lock()) home->bReturnRoot = on;
    }
    void removePlayView(const std::shared_ptr<kit::ViewController>& playback) override {
        auto home = home_.lock();
        // A playback whose view was never loaded has nothing on the screen to remove.
        if (home && playback && playback->isViewLoaded()) home->removePadPlayView(playback->view().get());
    }
    void showAddressBook() override {
        if (auto home = home_.lock()) home->showPadAddressBook();
    }
    void popToAddressBook() override {
        auto home = home_.lock();
        // The home screen is the target, not the bottom of the stack, so pages below it stay.
        if (auto* nav = home ? home->navigationController() : nullptr) nav->popToViewController(home.get(), true);
    }

    // Borrowed from the home screen by makeEventList when the host is created. Null until then,
    // which normalCGIRequest and runWorker check for.
    DeviceSession* session_ = nullptr;

private:
    // Finds the calendar for the methods above. The home screen holds it weakly, and the cast
    // gives null when the screen is of another class, so each caller tests the result.
    std::shared_ptr<screens::PBCalendarViewController> calendar() const {
        auto home = home_.lock();
        return home ? std::dynamic_pointer_cast<screens::PBCalendarViewController>(home->pbCalendarScreen.lock())
                    : nullptr;
    }

    std::weak_ptr<AddressbookViewController> home_;
};

std::shared_ptr<EventListViewController> AddressbookViewController::makeEventList(int mask) {
    // The host is made at the first list and shared by later ones. shared_from_this requires that
    // the home screen is already owned by a shared pointer, so this cannot run from its
    // constructor.
    if (!eventListHost_) {
        eventListHost_ = std::make_shared<HomeEventListHost>(
            std::static_pointer_cast<AddressbookViewController>(shared_from_this()));
        eventListHost_->session_ = session_.get();
    }
    auto list = std::make_shared<EventListViewController>(eventListHost_);
    // The filter mask goes in before the list is published to the home screen and the calendar, so
    // neither sees it without one.
    list->initView(mask);
    eventListController = list;
    // The calendar gets the very same list object, not a second one, so its List segment and the
    // home screen work on shared state.
    playbackHost().calendarList().eventList = list;
    return list;
}

// Needs makeEventList first; without a list neither the state nor the stack changes. The state is
// set before the push, so the list comes up under its own state.
void AddressbookViewController::openEventList() {
    if (!eventListController) return;
    setIViewState(home::kStateEventList);
    if (auto* nav = navigationController()) nav->pushViewController(eventListController, true);
}

// Logs in to the device on a worker and finishes on the main thread in
// finishEventLogCGIRequestThread.
void AddressbookViewController::eventLogCGIRequestThread(const std::shared_ptr<AddrItem>& item) {
    if (!item) return;
    prepareEntryQuery(item);
    auto weak = std::weak_ptr<AddressbookViewController>(
        std::static_pointer_cast<AddressbookViewController>(shared_from_this()));
    // The worker body uses the plain this and relies on the session joining its workers before it
    // goes. The step posted to the main thread can run later than that, so it holds the home
    // screen weakly.
    session_->startTask([this, weak, item] {
        // Emptied before the login, so the filter mask worked out at the end cannot rest on the
        // events of a device asked earlier.
        setMobileDownloadEvent({});
        bool save = true;
        const int result = loginReplies().readLoginCGI(item, false, &save, nullptr);
        onMain([weak, item, result] {
            if (auto home = weak.lock()) home->finishEventLogCGIRequestThread(item, result);
        });
    });
}

void AddressbookViewController::finishEventLogCGIRequestThread(const std::shared_ptr<AddrItem>& item, int result) {
    removeActivityView();
    delegate_.isNetworkBusy = false;
    // Only 1 is success. Any other result returns the home screen to its list and is turned into
    // the alert's text.
    if (result != 1) {
        setIViewState(home::kStateList);
        showSimpleAlert("", app::errTOString(result, item.get()));
        return;
    }
    bReturnRoot = false;
    // Must come before the list is made and opened, because the list asks its host for the device
    // and the host reads this field.
    curProcessItem = item;
    makeEventList(dlflow::eventListFilterMask(false, mobileDownloadEvent()));
    openEventList();
}

// Called with the type of the playback that opens. Other types, or no list, leave everything
// untouched.
void AddressbookViewController::eventListPlaybackOpening(int playType) {
    if (playType != kPlayEventList || !eventListController) return;
    eventListController->setViewState(EventListViewController::kStatePlayback);
    eventListController->setIsPlayback(true);
    // On a tablet the list's right button is switched off for the playback; on a phone it stays as
    // it was.
    if (kit::Screen::main().isTablet()) eventListController->setRightItemEnabled(false);
}
