/*
 * Builds the home screen with its helpers, takes it down again, and answers the questions those
 * helpers ask while they run. The constructor makes the store, session, account warning, tunnel
 * reports and login in the order they depend on each other, and the destructor ends them so that
 * no worker finds a part gone. The list's mode lives in the app settings: addrSegmentAction
 * changes it, DeviceList turns it into rows, and reloadTable redraws them together with the tool
 * bar. Methods called from worker threads read locked copies or atomics, or pass their work to
 * onMain, which drops it once the screen is gone. Alerts raised here go through showAlert, which
 * remembers the last one for answerAlert.
 */
#include "ui/home/AddressbookViewController.h"
#include "live/view/BKController.h"

#include <algorithm>

#include "app/ActivityOverlay.h"
#include "app/DeviceLogin.h"
#include "app/MultiItem.h"
#include "app/SnapshotLoop.h"
#include "app/VistamoorAppDelegate.h"
#include "compat/Log.h"
#include "device/CGICommand.h"
#include "kit/Bars.h"
#include "kit/Inputs.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/Screen.h"
#include "kit/Window.h"
#include "live/view/VideoViewController.h"
#include "ui/home/HomeBars.h"

namespace {

// A pointer to one of the screen's host interfaces for an object the screen owns and destroys
// before itself: it keeps nothing alive.
template <class T> std::shared_ptr<T> unowned(T* p) { return std::shared_ptr<T>(std::shared_ptr<void>(), p); }

}  // namespace

// The busy overlay's questions, answered by the screen and the delegate.
class AddressbookViewController::ActivityHostImpl final : public ActivityHost {
public:
    explicit ActivityHostImpl(AddressbookViewController& screen) : screen_(screen) {}
    // The key window stands in while the screen has no view or its view is in no window.
    // isViewLoaded comes first, so view() is not asked of a screen that has not loaded one.
    kit::Window* window() override {
        if (screen_.isViewLoaded() && screen_.view()->window()) return screen_.view()->window();
        return kit::Window::keyWindow();
    }
    bool homeScreenHasAppeared() override { return screen_.bViewFirstAppear; }
    bool isSpecialLoading() override { return screen_.delegate_.isSpecialLoading; }
    bool isNotchedPhone() override { return screen_.delegate_.isIphoneX; }

private:
    AddressbookViewController& screen_;
};

// The order matters: the account flow and the tunnel reports take a reference to the session, so
// the session is made before them. initTable comes last, when the members set up here exist. No
// view exists yet at this point; loadView makes the tables later.
AddressbookViewController::AddressbookViewController(VistamoorAppDelegate& delegate,
                                                     std::shared_ptr<AddressbookScreens> screens)
    : delegate_(delegate), screens_(std::move(screens)) {
    store_ = std::make_unique<AddressBookStore>(delegate_.database(), *this, delegate_.appBackupPath,
                                                delegate_.appBackupTempPath);
    // The session gets the screen through unowned because the screen owns the session. The pointer
    // has no reference count behind it, so the session must end before the screen does, which the
    // destructor sees to.
    session_ = std::make_unique<DeviceSession>(unowned<SessionHost>(this), delegate_.services().tunnel);
    account_ = std::make_unique<DefaultAccountFlow>(*session_, unowned<AccountWarningScreens>(this));
    reports_ = std::make_shared<NATTReports>(*session_, unowned<NATTScreens>(this));
    login_ = makeLoginParts();
    // A caller may pass its own screens; with null the program's real ones are used.
    if (!screens_) screens_ = makeProgramScreens();
    // The overlay keeps to this host for its questions, so the host is made first. It is also
    // declared before the overlay in the class and so is destroyed after it.
    activityHost_ = std::make_unique<ActivityHostImpl>(*this);
    activity_ = std::make_unique<ActivityOverlay>(*activityHost_, ActivityTexts::localizedDefaults());
    locationManager.delegate = &locationDelegate;
    // Workers ask supportEasyDDNS, so the setting is copied into an atomic here instead of being
    // read from the settings on their threads. Without settings it keeps its initial value, true.
    if (delegate_.appSettings) easyDDNS_.store(delegate_.appSettings->supportEasyDDNS);
    takePushAudioFile();
    initTable();
}

// The flag goes down first, so a closure that onMain has queued finds it false and does not touch
// the half-destroyed screen.
AddressbookViewController::~AddressbookViewController() {
    *alive_ = false;
    // The status request's completion reaches the screen: it ends before anything else goes.
    statusSession_.reset();
    // The engine's services and the tunnel reports point into the session: they go first,
    // then the session, which waits for its workers (they may still use the store's entries).
    installNATTReports(nullptr);
    if (cgiServicesInstalled_) setCGIServices(nullptr);
    // Must come before the session's reset. That reset waits for the workers, and a login worker
    // still waiting for the main thread would never finish while the main thread sits here.
    releaseLoginWaits();
    session_.reset();
    // The account warning and the login's parts outlive the session's workers that use them.
    account_.reset();
    login_.reset();
    reports_.reset();
    // Reset by hand while its host, activityHost_, still exists; the host goes later with the
    // other members.
    activity_.reset();
}

// --- Life cycle

void AddressbookViewController::loadView() {
    kit::ViewController::loadView();
    const kit::Rect bounds = view()->bounds();
    table = kit::make<kit::TableView>(bounds);
    table->setAutoresizingMask(kit::FlexibleWidth | kit::FlexibleHeight);
    // In the edit state a tapped row opens its editor.
    table->allowsSelectionDuringEditing = true;
    view()->addSubview(table);
    // The second table slides in while a folder change animates; hidden otherwise.
    table2 = kit::make<kit::TableView>(bounds);
    table2->setAutoresizingMask(kit::FlexibleWidth | kit::FlexibleHeight);
    table2->setHidden(true);
    view()->addSubview(table2);
    deviceList = std::make_shared<DeviceList>(static_cast<DeviceListHost&>(*this));
    deviceList->setTables(table, table2);

    const bool pad = isPad();
    // The order of the titles is a contract with addrSegmentAction, which reads index 0 as all
    // entries, 1 as folders and anything else as multi views. A tablet gets only the first two.
    std::vector<std::string> titles = {kit::localized("All"), kit::localized("Group")};
    if (!pad) titles.push_back(kit::localized("Multi"));
    segmentedControl = std::make_shared<kit::SegmentedControl>(titles);
    for (size_t i = 0; i < titles.size(); ++i) segmentedControl->setWidth(50, i);
    segmentedControl->sizeToFit();
    segmentedControl->momentary = false;
    homebars::styleListModeSwitch(*segmentedControl, delegate_.appCustom ? *delegate_.appCustom : AppCustomInfo{});
    // The saved mode is used directly as the segment index, so the mode constants have to follow
    // the order of the titles. The index is set before the action is added, so this first
    // selection cannot run addrSegmentAction.
    segmentedControl->setSelectedSegmentIndex(delegate_.appSettings ? delegate_.appSettings->addrMode : 0);
    segmentedControl->addAction(kit::ValueChanged, [this](kit::Control&) {
        addrSegmentAction(segmentedControl->selectedSegmentIndex());
    });
    navigationItem().setTitleView(segmentedControl);
}

void AddressbookViewController::didReceiveMemoryWarning() {
    vm_log("AddressbookViewController didReceiveMemoryWarning");
}

unsigned AddressbookViewController::supportedInterfaceOrientations() const {
    return isPad() ? kit::Orientations::All : kit::Orientations::Portrait;
}

kit::StatusBarStyle AddressbookViewController::preferredStatusBarStyle() const {
    return isPad() ? kit::StatusBarStyle::Default : kit::StatusBarStyle::LightContent;
}

void AddressbookViewController::viewWillAppear(bool animated) {
    kit::ViewController::viewWillAppear(animated);
    viewWillAppearManual();
}

void AddressbookViewController::viewDidAppear(bool animated) {
    vm_log("AddressbookViewController:viewDidAppear iViewState=%d, iViewNextState=%d", iViewState(),
           iViewNextState.load());
    kit::ViewController::viewDidAppear(animated);
    viewDidAppearManual();
}

// Takes the same lock as the main thread's changes, so a worker never walks a list that is being
// sorted. A later sort does not alter the order in the copy.
AddrItemList AddressbookViewController::listCopy() const {
    std::lock_guard guard(listLock_);
    return store_->list;
}

void AddressbookViewController::onMain(std::function<void()> fn) {
    // The closure holds its own share of the flag, so the flag can still be read after the screen
    // is gone. It is tested when fn runs, not when it is queued, which lets callers capture the
    // bare screen pointer in fn.
    kit::runOnMain([alive = alive_, fn = std::move(fn)] {
        if (*alive) fn();
    });
}

// --- State model

void AddressbookViewController::ResetViewStatus(bool) {
    // Cleans up after the state the screen is still in, so it must be called before setIViewState
    // stores the next one; afterwards the wrong case would run.
    switch (iViewState()) {
    case home::kStateEditMode:
        editButtonSelected = false;
        // Edits made while the list was in edit mode reach the account now.
        if (delegate_.myCloud && (delegate_.myCloud->bNeedSyncAddress || !delegate_.myCloud->bSyncedCloud)) {
            // Lowered before the exchange starts, so a change that raises it later is not wiped
            // out here.
            delegate_.myCloud->bNeedSyncAddress = false;
            syncUpdateToServer(0, 0);
        }
        if (table) table->setEditing(false, false);
        reloadTable();
        manageMultiItemAfterSort();
        if (listMode() == home::kModeFolders) updateExportButtonStatus();
        break;
    // Both picks end with the mode switch back in the navigation bar as its title view.
    case home::kStateExportPick:
    case home::kStateAddToFolderPick:
        if (segmentedControl) navigationItem().setTitleView(segmentedControl);
        break;
    case home::kStatePushStatusPick:
        pushStatusButtonSelected = false;
        reloadTable();
        break;
    case home::kStatePlayPick:
        playbackButtonSelected = false;
        reloadTable();
        break;
    default:
        deselectSelectedRow();
        break;
    }
}

void AddressbookViewController::deselectSelectedRow() {
    if (!table) return;
    if (auto selected = table->indexPathForSelectedRow()) table->deselectRow(*selected, false);
}

int32_t AddressbookViewController::listMode() const {
    return delegate_.appSettings ? delegate_.appSettings->addrMode : home::kModeAll;
}

// Leaves the old mode before entering the new one: the filter is dropped, an open subfolder is
// left for the root, and only then is the mode stored. The view state changes last because
// ResetViewStatus cleans up by the old state.
void AddressbookViewController::addrSegmentAction(int segment) {
    resetFilterStatus();
    if (listMode() == home::kModeFolders && !bCurrentRoot) {
        // returnToGroupRoot resets only the bar and the flag, so the folder itself is set here.
        // Coming back to folder mode then starts at the root instead of the subfolder left behind.
        curShowGroupItem_ = rootFolder();
        returnToGroupRoot();
    }
    const int32_t mode = segment == 0 ? home::kModeAll : segment == 1 ? home::kModeFolders : home::kModeMulti;
    if (delegate_.appSettings) delegate_.appSettings->addrMode = mode;
    playButtonsEnabled = mode != home::kModeMulti;
    updateTableView(false);
    delegate_.writeAppSettings(false);
    ResetViewStatus(true);
    updateExportButtonStatus();
    setIViewState(home::kStateList);
}

std::shared_ptr<GroupItem> AddressbookViewController::rootFolder() const {
    // The root is the folder whose identifier is empty. The result is null when the store holds no
    // such folder, so callers have to allow for that.
    for (const auto& g : store_->groupList)
        if (g->groupID.empty()) return g;
    return nullptr;
}

void AddressbookViewController::updateTableView(bool) {
    const int32_t mode = listMode();
    if (mode == home::kModeFolders) {
        insertButtonEnabled = true;
        // Only a missing folder is replaced, so a reload inside a subfolder stays there.
        if (!curShowGroupItem_) curShowGroupItem_ = rootFolder();
        reloadTable();
    } else if (mode == home::kModeAll || mode == home::kModeMulti) {
        insertButtonEnabled = true;
        reloadTable();
    }
}

// Does not change curShowGroupItem_ and does not redraw; the caller does both. At the root
// already, it does nothing.
void AddressbookViewController::returnToGroupRoot() {
    if (bCurrentRoot) return;
    setTitle({});
    if (segmentedControl) navigationItem().setTitleView(segmentedControl);
    bCurrentRoot = true;
}

void AddressbookViewController::resortDeviceListByName() {
    {
        // The lock covers the sort alone. The mutex is not recursive and the list can take it
        // through lockList, so holding it across reloadTable could block the main thread on
        // itself.
        std::lock_guard guard(listLock_);
        // A stable sort, so entries of the same name keep their order among themselves.
        std::stable_sort(store_->list.begin(), store_->list.end(),
                         [](const auto& a, const auto& b) { return a->name() < b->name(); });
    }
    store_->updateSortDB();
    reloadTable();
    // The order now comes from the names, so the mark of a manual order is taken back.
    bManualResort = false;
}

// The rows as the list shows them (its rules pick filter, pick list, folder or list).
std::vector<AddressbookViewController::ListRow> AddressbookViewController::currentRows() const {
    // Asks the data source row by row, so the result follows the rules of the list on screen.
    // Before loadView there is no data source and the result is empty.
    std::vector<ListRow> rows;
    if (!deviceList || !table) return rows;
    const int n = deviceList->rowCount(*table);
    rows.reserve(size_t(std::max(n, 0)));
    for (int i = 0; i < n; ++i) rows.push_back(deviceList->itemAt(*table, i));
    return rows;
}

// Null for a row out of range and also for a row that holds something other than a device entry,
// such as a folder. Each call builds the full row list again, so avoid it inside a loop over rows.
std::shared_ptr<AddrItem> AddressbookViewController::entryAtRow(int row) const {
    const auto rows = currentRows();
    if (row < 0 || size_t(row) >= rows.size()) return nullptr;
    if (auto* e = std::get_if<std::shared_ptr<AddrItem>>(&rows[size_t(row)])) return *e;
    return nullptr;
}

void AddressbookViewController::reloadTable() {
    // Before loadView neither the data source nor the table exists, and only the tool bar is
    // brought up to date.
    if (deviceList)
        deviceList->reloadTable();
    else if (table)
        table->reloadData();
    updateToolbarButtons();
}

ListMetrics AddressbookViewController::metrics() {
    ListMetrics m;
    m.isPadModel = isPad();
    m.isIphoneX = delegate_.isIphoneX;
    m.isIPhone6Style = delegate_.isIPhone6Style;
    // A window size of zero or less counts as not known yet and leaves the default of ListMetrics
    // in place.
    if (delegate_.wWindow > 0) m.wWindow = delegate_.wWindow;
    if (delegate_.hWindow > 0) m.hWindow = delegate_.hWindow;
    m.fStatusHeight = delegate_.fStatusHeight;
    m.plusWidthIncrease = delegate_.plusWidthIncrease;
    return m;
}

// The search filter's reset: the full list again, the bar emptied (it stays shown).
void AddressbookViewController::resetFilterStatus() {
    // With the search bar hidden, the filter is dropped without a redraw; a caller that needs the
    // full list shown must reload it.
    if (!bSearchBarShow) {
        bIsFiltered = false;
        filterArray_.clear();
        return;
    }
    if (bIsFiltered) {
        // Cleared before the reload, because the rows are chosen by this flag; the other way round
        // would draw the filtered rows again.
        bIsFiltered = false;
        filterArray_.clear();
        reloadTable();
    }
    if (searchBarView) {
        searchBarView->setText({});
        if (searchBarView->isFirstResponder()) searchBarView->resignFirstResponder();
    }
    updateExportButtonStatus();
}

// --- The relay reports' questions (library threads) and the line refresh (main thread).

AppCloudInfo* AddressbookViewController::myCloud() const { return delegate_.myCloud.get(); }

NATTScreens::SingleView AddressbookViewController::singleView() const {
    SingleView view;
    // One local share of the live view serves all the reads below, so they concern the same view
    // and it cannot be destroyed between them. Without a live view the default answer goes back,
    // with exists not set.
    std::shared_ptr<LiveViewLink> live = videoController();
    if (!live) return view;
    view.exists = true;
    view.multiView = live->curMultiItem() != nullptr;
    view.curAddrItem = live->curAddrItem();
    view.bReadyShow = live->bReadyShow();
    view.bCloseView = live->bCloseView();
    view.bInfoPanelShow = live->bInfoPanelShow();
    return view;
}

// The multi-device view's tiles, each its own relay allowance holder; the current one is the tile
// shown alone.
std::vector<NATTScreens::Holder> AddressbookViewController::multiViewSubItems() {
    std::vector<Holder> holders;
    std::shared_ptr<LiveViewLink> live = videoController();
    auto multi = live ? live->curMultiItem() : nullptr;
    if (!multi) return holders;
    const auto current = live->curSubItem();
    // The entry may be null when the tile's device is gone. The quota pointer is the tile itself
    // and keeps nothing alive; tileOf later uses it only to find the tile by address.
    for (const auto& sub : multi->subItems) holders.push_back({sub->childItem.lock(), sub.get(), sub == current});
    return holders;
}

namespace {

// The tile of the shown multi-device view whose allowance `holder` reports.
std::shared_ptr<MultiSubItem> tileOf(LiveViewLink& live, const NATTScreens::Holder& holder) {
    // Finds the tile by identity, not by device. The tile is cast to its quota base before
    // comparing, since a base part may have another address than the whole object. Null when the
    // view has changed and the tile is no longer in it.
    auto multi = live.curMultiItem();
    if (!multi) return nullptr;
    for (const auto& sub : multi->subItems)
        if (static_cast<NATTQuotaState*>(sub.get()) == holder.quota) return sub;
    return nullptr;
}

}  // namespace

// Three roads: no holder means the single view, a tablet's live view finds the tile by its quota,
// and otherwise the tile is looked up in the multi-device view. A holder whose tile has gone is
// ignored.
void AddressbookViewController::updateNATTInfo(const Holder* holder) {
    std::shared_ptr<LiveViewLink> live = videoController();
    if (!live) return;
    if (!holder) return live->updateNATTInfo(nullptr);
    if (auto video = std::dynamic_pointer_cast<VideoViewController>(live); video && isPad())
        return video->updatePadNATTInfo(holder->quota);
    if (auto sub = tileOf(*live, *holder)) live->updateNATTInfo(sub);
}

// Chooses its target the same way as updateNATTInfo; keep the two in step.
void AddressbookViewController::dropConnect(const Holder* holder) {
    std::shared_ptr<LiveViewLink> live = videoController();
    if (!live) return;
    if (!holder) return live->dropConnect(nullptr);
    if (auto video = std::dynamic_pointer_cast<VideoViewController>(live); video && isPad())
        return video->dropConnectTunnelTile(holder->quota);
    if (auto sub = tileOf(*live, *holder)) live->dropConnect(sub);
}

// --- HomeScreenLink

std::shared_ptr<LiveViewLink> AddressbookViewController::videoController() const {
    // The pointer is copied under the lock, and the caller's share keeps the live view alive after
    // the lock is released.
    std::lock_guard guard(liveLock_);
    return liveLink_;
}

void AddressbookViewController::DisplayDeviceSettingDenied(int kind) { account_->DisplayDeviceSettingDenied(kind); }

// --- SessionHost

bool AddressbookViewController::supportEasyDDNS() { return easyDDNS_.load(); }

std::string AddressbookViewController::pushAudioFile() {
    std::lock_guard guard(pushAudioLock_);
    return pushAudioFile_;
}

void AddressbookViewController::takePushAudioFile() {
    // Without settings the tone taken earlier stays.
    if (!delegate_.appSettings) return;
    std::lock_guard guard(pushAudioLock_);
    pushAudioFile_ = delegate_.appSettings->pushAudioFile;
}

void AddressbookViewController::updateStaticDB(const std::shared_ptr<AddrItem>& item) {
    // The database write moves from the worker to the main thread. The closure shares ownership of
    // the entry, so it survives until then even if it is removed from the list; item must not be
    // null.
    onMain([this, item] { store_->updateStaticDB(*item); });
}

// --- NATTScreens, AccountWarningScreens

bool AddressbookViewController::isPad() const { return kit::Screen::main().isTablet(); }

AddrItemPtr AddressbookViewController::curLoginItem() const {
    std::lock_guard guard(curLoginLock_);
    return curLoginItem_;
}

// Three places keep the entry being logged in: this screen, the account warning and the login.
// Change it only through here so that they agree.
void AddressbookViewController::setCurLoginItem(const std::shared_ptr<AddrItem>& item) {
    {
        // Released before the others are told, so either may ask curLoginItem without locking the
        // same mutex twice.
        std::lock_guard guard(curLoginLock_);
        curLoginItem_ = item;
    }
    account_->setCurLoginItem(item);
    if (login_) loginPart()->setCurLoginItem(item);
}

void AddressbookViewController::presentAlert(const std::string& title, const std::string& message,
                                             std::vector<Button> buttons) {
    auto alert = std::make_shared<kit::AlertController>(title, message);
    // The list was passed by value, so each button's action can be moved into its handler. A
    // button without an action is allowed and does nothing more than answer the alert.
    for (Button& b : buttons) {
        alert->addAction(kit::AlertAction::create(
            b.title, b.cancelStyle ? kit::AlertAction::Style::Cancel : kit::AlertAction::Style::Default,
            [fn = std::move(b.action)](kit::AlertAction&) {
                if (fn) fn();
            }));
    }
    showAlert(alert);
}

void AddressbookViewController::showActivityView(int kind) { activity_->showActivityView(kind); }

void AddressbookViewController::removeActivityView() { activity_->hideActivityView(); }

void HomeActivityIndicator::hideActivityView() {
    // The overlay may be asked for before the home screen exists or after it has gone; both calls
    // then do nothing.
    if (auto home = home_.lock()) home->removeActivityView();
}

void HomeActivityIndicator::showActivityView(int style) {
    if (auto home = home_.lock()) home->showActivityView(style);
}

bool AddressbookViewController::isActivityShown() const { return activity_->isActivityViewShow(); }

bool AddressbookViewController::execSQL(const std::string& sql, const db::Params& params, bool backupFlag) {
    return delegate_.execSQL(sql, params, backupFlag);
}

std::string AddressbookViewController::strOK() const { return delegate_.strOK.empty() ? "OK" : delegate_.strOK; }
std::string AddressbookViewController::strCancel() const {
    return delegate_.strCancel.empty() ? "Cancel" : delegate_.strCancel;
}
std::string AddressbookViewController::preferLang() const { return delegate_.preferLang; }

void AddressbookViewController::handleNATTLineDrop(const std::string& message) {
    // In the wizard state the method returns whether or not a page took the message, so the user
    // sees no alert from here. A front screen that is not a web page link is passed over.
    if (iViewState() == home::kStateWizardPage) {
        // The page in front decides whether the tunnel was its own; no alert.
        if (auto* nav = navigationController(); nav && nav->topViewController() != this)
            if (auto* page = dynamic_cast<app::WebPageSnapshotLink*>(nav->topViewController())) page->onNATTDroped();
        return;
    }
    bAlertShow = true;
    auto alert = std::make_shared<kit::AlertController>("", message);
    // The button leads to the common alert dispatcher under number 118, as a choice and not as a
    // cancel.
    alert->addAction(kit::AlertAction::create(strOK(), kit::AlertAction::Style::Default,
                                              [this](kit::AlertAction&) { handleAlertClick(118, false); }));
    showAlert(alert);
}

// --- AddressBookStoreHost

bool AddressbookViewController::updatedDBV1035() const {
    return delegate_.appSettings ? delegate_.appSettings->updatedDBV1035 : true;
}

// --- Alerts

void AddressbookViewController::showAlert(std::shared_ptr<kit::AlertController> alert) {
    // Remembered even when no window can show it, so answerAlert can still press its buttons. A
    // newer alert replaces the older one here.
    lastAlert_ = alert;
    // The presenter is narrowed step by step: this screen, its navigation controller, the tablet's
    // root, and at last whatever is already presented on top, because a controller that is
    // presenting cannot present a second one.
    kit::ViewController* presenter = this;
    if (navigationController()) presenter = navigationController();
    // A tablet's alerts show over its whole root container, not inside the address book's zone.
    if (auto root = tabletRoot()) presenter = root.get();
    while (presenter->presentedViewController()) presenter = presenter->presentedViewController();
    if (isViewLoaded() && view()->window()) presenter->present(alert, true);
}

void AddressbookViewController::showSimpleAlert(const std::string& title, const std::string& message) {
    auto alert = std::make_shared<kit::AlertController>(title, message);
    alert->addAction(kit::AlertAction::create(strOK(), kit::AlertAction::Style::Default));
    showAlert(alert);
}

kit::AlertController* AddressbookViewController::presentedAlert() const { return lastAlert_.get(); }

void AddressbookViewController::answerAlert(const std::string& buttonTitle) {
    // This share keeps the alert and its actions alive while lastAlert_ is cleared and the handler
    // runs.
    auto alert = lastAlert_;
    if (!alert) return;
    for (const auto& action : alert->actions()) {
        // The first enabled button with exactly this title is pressed. If none matches, the alert
        // stays up and remains the last one.
        if (action->title() != buttonTitle || !action->isEnabled()) continue;
        // Cleared before the handler runs. A handler may show a further alert, which showAlert
        // stores in lastAlert_; clearing afterwards would lose it.
        if (lastAlert_ == alert) lastAlert_.reset();
        // Taken down without animation before the handler, so that an alert the handler shows is
        // not presented over this one. An alert that was never presented skips this step.
        if (alert->presentingViewController()) alert->dismiss(false);
        if (action->handler()) action->handler()(*action);
        return;
    }
}
