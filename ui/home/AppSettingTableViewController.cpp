/*
 * Drives a grouped settings table whose rows depend on settingType and whose edits gather in
 * values_ or pbOptionMask before they reach the shared records. viewWillAppear loads the values,
 * rebuilds sections_ and reloads the table; the controls made in cellForRow then write straight
 * back into the page's state. viewStatus_ is set just before a screen is pushed on top, so that
 * the next appearance knows what it returns from and whether reloading would throw edits away. The
 * general page commits through applyAction, the other two in viewWillDisappear. Anything outside
 * the page goes through host_, whose settings and cloud records may be null.
 */
#include "ui/home/AppSettingTableViewController.h"

#include "app/SnapshotLoop.h"

#include "app/AddrItem.h"
#include "app/AppCloudInfo.h"
#include "app/SnapshotLoop.h"
#include "compat/Log.h"
#include "kit/AlertController.h"
#include "kit/Bars.h"
#include "kit/Inputs.h"
#include "kit/Label.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "playback/screens/PBCalendarViewController.h"

using appsetting::RowKind;

AppSettingTableViewController::AppSettingTableViewController(std::shared_ptr<AppSettingHost> host, bool padMode)
    : host_(std::move(host)), padMode_(padMode) {}

// The orientation follows the device alone; padMode_ plays no part here.
unsigned AppSettingTableViewController::supportedInterfaceOrientations() const {
    return host_->isPad() ? kit::Orientations::Landscape : kit::Orientations::Portrait;
}

void AppSettingTableViewController::loadView() {
    kit::ViewController::loadView();
    table_ = kit::make<kit::TableView>(view()->bounds(), kit::TableView::Style::Grouped);
    table_->setAutoresizingMask(kit::FlexibleWidth | kit::FlexibleHeight);
    view()->addSubview(table_);
    // shared_from_this needs the controller to be owned by a shared_ptr already, so the view must
    // not be loaded before that.
    auto self = std::static_pointer_cast<AppSettingTableViewController>(shared_from_this());
    table_->setDataSource(std::static_pointer_cast<kit::TableViewDataSource>(self));
    table_->setTableDelegate(std::static_pointer_cast<kit::TableViewDelegate>(self));
}

void AppSettingTableViewController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    setTitle(kit::localized(settingType == 0 ? "Setting" : "Nuzo"));
    // Both must hold: a page not opened in tablet mode keeps the ordinary navigation item even on
    // a tablet.
    if (padMode_ && host_->isPad()) {
        // Laid over the tablet's zones: a close button instead of the way back.
        std::weak_ptr<kit::ViewController> weak = shared_from_this();
        navigationItem().setRightBarButtonItem(kit::BarButtonItem::withImage(kit::Image::named("pad_close2"), [weak](kit::BarButtonItem&) {
            if (auto self = std::static_pointer_cast<AppSettingTableViewController>(weak.lock())) self->closeAction();
        }));
        view()->setBorderWidth(1.2);
        view()->setBorderColor(kit::Color::gray(0.5));
    }
    // Status 0 sends the first viewWillAppear down the branch that loads the values.
    viewStatus_ = 0;
    bClose_ = false;
    values_.bUpdateSort = false;
}

// Fills the page's working copies. With no settings record the earlier values_ stay; with no cloud
// record the sync password counts as off.
void AppSettingTableViewController::loadValues() {
    const AppSettingContent* record = host_->settings();
    const AppCloudInfo* cloud = host_->cloud();
    if (record) values_ = appsetting::loadPage(*record, cloud && cloud->syncPassword);
    // The option mask is copied out of the item, so the item keeps its old bits until
    // viewWillDisappear compares the two.
    if (settingType == 2 && pCurItem) pbOptionMask = pCurItem->pbOptionMask.load();
}

// Rebuilds sections_ from scratch, which ends the life of earlier Row references. Identifiers are
// reused between pages: AutoLoginCell is the automatic login on page 0, the DDNS switch on page 1
// and the motion bit on page 2, so code that looks at an identifier has to check settingType
// first.
void AppSettingTableViewController::buildSections() {
    const AppSettingContent* record = host_->settings();
    const AppCloudInfo* cloud = host_->cloud();
    switch (settingType) {
    case 0:
        sections_ = appsetting::generalPage(host_->isPad(), record && record->deviceSortDisplay, host_->systemVersion());
        break;
    case 1:
        if (cloud && cloud->linked)
            sections_ = {{"", {{"CloudLoginCell", "", RowKind::Button}, {"CloudBuyCell", "", RowKind::Button}}},
                         {" ", {{"AutoLoginCell", "Support DDNS", RowKind::Switch}}},
                         {"Reset device password", {{"WifiCell", "Scan QR Code on display screen", RowKind::Button}}}};
        else
            sections_ = {{"", {{"CloudLoginCell", "", RowKind::Button}}}};
        break;
    default:
        sections_ = {{"", {{"AutoLoginCell", "Motion", RowKind::Switch}}},
                     {"", {{"PushNotifySndCell", "Alarm", RowKind::Switch}}}};
        break;
    }
}

void AppSettingTableViewController::viewWillAppear(bool animated) {
    kit::ViewController::viewWillAppear(animated);
    // The status is taken and cleared before the early returns below; left set, it would make the
    // next appearance look like another return from the same screen.
    const int32_t status = viewStatus_;
    viewStatus_ = 0;
    if (status >= 3 && status <= 6) return;  // a web page returned
    // Back from the login page, the table is rebuilt only if the linked state differs from the one
    // noted before the push. A login given up leaves the rows as they are.
    if (status == 2) {
        const AppCloudInfo* cloud = host_->cloud();
        if ((cloud && cloud->linked) == bPrevCloudLogined_) return;
    } else if (status == 1) {
        // The list wrote its choice into the shared values.
        values_.curTurbo = choices_->curTurbo;
        values_.cacheSize = choices_->cacheSize;
        values_.seqTime = choices_->seqTime;
        values_.sndIndex = choices_->sndIndex;
        values_.sndduration = choices_->sndduration;
        values_.cacheSize2 = choices_->cacheSize2;
        values_.recordDuration = choices_->recordDuration;
    } else {
        // Reloading overwrites edits not yet applied, so it is kept for appearances that do not
        // follow a screen pushed by this page.
        loadValues();
    }
    RefreshTable();
}

void AppSettingTableViewController::viewWillDisappear(bool animated) {
    kit::ViewController::viewWillDisappear(animated);
    // Nothing is written or announced when the mask equals the item's. Otherwise the item is
    // updated first, since the host is handed the item and not the mask.
    if (settingType == 2 && pCurItem && pbOptionMask != pCurItem->pbOptionMask.load()) {
        pCurItem->pbOptionMask = pbOptionMask;
        host_->writePlaybackOptions(*pCurItem);
        // The calendar is held weakly: if it has gone, or is another kind of screen, the cast
        // gives null and the notice is dropped.
        if (auto calendar = std::dynamic_pointer_cast<screens::PBCalendarViewController>(calendarViewCtrl.lock()))
            calendar->popExternalOptionLayoutUpdate();
    }
    // Status 0 means the page itself is leaving. With a web page pushed on top the status is
    // already non-zero, and the DDNS choice waits until the page really goes.
    if (settingType == 1 && viewStatus_ == 0) {
        AppSettingContent* record = host_->settings();
        // The record is changed and saved before the host drops its easy device networks, and an
        // untouched switch causes neither.
        if (record && values_.bDDNSEnable != record->supportEasyDDNS) {
            record->supportEasyDDNS = values_.bDDNSEnable;
            host_->writeAppSettings(true);
            host_->remvoeAllEasyDeviceNetwork();
        }
    }
}

void AppSettingTableViewController::RefreshTable() {
    // The cloud page's rows follow the account (one row unlinked, three sections linked).
    buildSections();
    // The table does not exist before loadView; the sections are rebuilt even so.
    if (table_) table_->reloadData();
}

int AppSettingTableViewController::numberOfRows(kit::TableView&, int section) {
    // The sign is tested before the cast, because a negative section would become a huge size_t. A
    // section out of range has no rows.
    return section >= 0 && size_t(section) < sections_.size() ? int(sections_[size_t(section)].rows.size()) : 0;
}

std::string AppSettingTableViewController::titleForHeader(kit::TableView&, int section) {
    if (section < 0 || size_t(section) >= sections_.size()) return {};
    const std::string& title = sections_[size_t(section)].title;
    // A title of one space is a blank header, not a text key, so it skips the localization lookup
    // just as the empty one does.
    return title.empty() || title == " " ? title : kit::localized(title);
}

double AppSettingTableViewController::heightForRow(kit::TableView&, kit::IndexPath ip) {
    // A hidden row keeps its index and shrinks to height 0, so the index paths of the rows after
    // it do not shift. cellForRow hides its cell as well.
    if (size_t(ip.section) < sections_.size() && size_t(ip.row) < sections_[size_t(ip.section)].rows.size() &&
        sections_[size_t(ip.section)].rows[size_t(ip.row)].hidden)
        return 0;
    return settingType == 2 ? 56 : 46;
}

double AppSettingTableViewController::heightForHeader(kit::TableView&, int section) {
    // On the cloud page only section 2, the password reset, has a visible title and gets 40
    // points; the others close up to 0.01. An unlinked account has section 0 alone.
    if (settingType == 1) return section == 2 ? 40 : 0.01;
    return section == 0 ? 40 : 22;
}

// Reads the state a switch starts with; setSwitch is its counterpart. A new general switch needs a
// branch in both, otherwise it shows as off and its changes are lost.
bool AppSettingTableViewController::switchValue(const std::string& id) const {
    // A mask of 2 shows motion off and alarm on; 3 shows both on.
    if (settingType == 2) return id == "AutoLoginCell" ? (pbOptionMask & 1) : (pbOptionMask & 2);
    if (settingType == 1) return values_.bDDNSEnable;
    if (id == "AutoLoginCell") return values_.autoLogin;
    if (id == "PtzGestureCell") return values_.ptzGesture;
    if (id == "HWDecodeCell") return values_.hwDecode;
    if (id == "PushNotifySndCell") return values_.notifySnd;
    if (id == "SysAutoLockCell") return values_.autoLock;
    if (id == "FirmwareUpdateCell") return values_.fmUpdateNotify;
    if (id == "DeviceSortCell") return values_.deviceSortByAsc2;
    return false;
}

// Stores a change in the page only; nothing is saved here. The path is checked again because the
// sections may have been rebuilt since the switch was made.
void AppSettingTableViewController::setSwitch(kit::IndexPath ip, bool on) {
    if (size_t(ip.section) >= sections_.size() || size_t(ip.row) >= sections_[size_t(ip.section)].rows.size()) return;
    const std::string& id = sections_[size_t(ip.section)].rows[size_t(ip.row)].identifier;
    if (settingType == 2) {
        const uint8_t bit = id == "AutoLoginCell" ? 1 : 2;
        // Only the one bit moves: from mask 3, motion turned off gives 3 & ~1 = 2, and turned on
        // again 2 | 1 = 3.
        pbOptionMask = uint8_t(on ? (pbOptionMask | bit) : (pbOptionMask & ~bit));
        return;
    }
    if (settingType == 1) {
        values_.bDDNSEnable = on;
        return;
    }
    if (id == "AutoLoginCell") values_.autoLogin = on;
    else if (id == "PtzGestureCell") values_.ptzGesture = on;
    else if (id == "HWDecodeCell") values_.hwDecode = on;
    else if (id == "PushNotifySndCell") values_.notifySnd = on;
    else if (id == "SysAutoLockCell") values_.autoLock = on;
    else if (id == "FirmwareUpdateCell") values_.fmUpdateNotify = on;
    else if (id == "DeviceSortCell") {
        values_.deviceSortByAsc2 = on;
        // Marks that the sort switch was touched, even if it ends on the value it started with.
        values_.bUpdateSort = true;
    }
}

std::string AppSettingTableViewController::valueText(kit::IndexPath ip) const {
    if (size_t(ip.section) >= sections_.size() || size_t(ip.row) >= sections_[size_t(ip.section)].rows.size()) return {};
    const appsetting::Row& row = sections_[size_t(ip.section)].rows[size_t(ip.row)];
    // Choice texts come from values_, so a choice made but not yet applied already shows.
    if (row.kind == RowKind::Choice) return appsetting::choiceText(row.listKind, values_);
    if (row.identifier == "CloudLoginCell") {
        const AppCloudInfo* cloud = host_->cloud();
        // A linked account without a nickname shows an empty label.
        if (cloud && cloud->linked) return cloud->nickName.value_or("");
        // While a login runs the label reads as the localized "Login" followed by three dots.
        if (cloud && cloud->bLoginToServer) return kit::localized("Login") + "...";
    }
    return {};
}

std::shared_ptr<kit::TableViewCell> AppSettingTableViewController::cellForRow(kit::TableView&, kit::IndexPath ip) {
    // The path is used unchecked: it must lie within the counts that numberOfSections and
    // numberOfRows give for the current sections_.
    const appsetting::Row& row = sections_[size_t(ip.section)].rows[size_t(ip.row)];
    // A new cell is made on each call, so no control, tag or hidden state is carried over from
    // another row.
    auto cell = std::make_shared<kit::TableViewCell>(kit::TableViewCell::Style::Value1, row.identifier);
    cell->selectionStyle = kit::TableViewCell::SelectionStyle::None;
    // A hidden row returns before any control is added, so nothing in it can be touched or spill
    // out of its zero height.
    if (row.hidden) {
        cell->setHidden(true);
        return cell;
    }
    const double width = view()->bounds().size.width;
    const AppCloudInfo* cloud = host_->cloud();
    switch (row.kind) {
    case RowKind::Switch: {
        cell->textLabel().setText(kit::localized(row.label));
        auto toggle = kit::make<kit::Switch>();
        toggle->setTag(101);
        toggle->setOn(switchValue(row.identifier));
        // The toggle is captured as a raw pointer: it owns this action, and a shared pointer to
        // itself would keep it alive for good. The path goes by value and setSwitch checks it
        // again.
        toggle->addAction(kit::ValueChanged, [this, ip, t = toggle.get()](kit::Control&) { setSwitch(ip, t->isOn()); });
        cell->setAccessoryView(toggle);
        break;
    }
    case RowKind::Segmented: {
        cell->textLabel().setText(kit::localized(row.label));
        auto segments = std::make_shared<kit::SegmentedControl>(std::vector<std::string>{"TCP", "UDP"});
        segments->setTag(101);
        segments->sizeToFit();
        // The segment index is itself the stored value: 0 for TCP, 1 for UDP.
        segments->setSelectedSegmentIndex(values_.rtspProtocol);
        segments->addAction(kit::ValueChanged, [this, s = segments.get()](kit::Control&) {
            values_.rtspProtocol = s->selectedSegmentIndex();
        });
        cell->setAccessoryView(segments);
        break;
    }
    case RowKind::Choice:
        cell->textLabel().setText(kit::localized(row.label));
        cell->detailTextLabel().setText(valueText(ip));
        cell->setAccessoryType(kit::TableViewCell::Accessory::DisclosureIndicator);
        // Choice rows alone highlight when touched, as didSelectRow acts on no other kind.
        cell->selectionStyle = kit::TableViewCell::SelectionStyle::Default;
        break;
    case RowKind::Button: {
        std::string title = kit::localized(row.label);
        const bool loginRow = row.identifier == "CloudLoginCell";
        const bool linked = cloud && cloud->linked;
        if (loginRow) {
            // The login row carries the account's state on its left and the action, named for the
            // opposite state, on its button.
            cell->textLabel().setText(valueText(ip));
            title = kit::localized(linked ? "Logout" : "Login");
        } else if (row.identifier == "CloudBuyCell") {
            title = kit::localized("Details");
        }
        // Two equal buttons with three gaps of 16. At width 320 half is 136: the first button
        // covers 16 to 152, the second 168 to 304. The login button ends at 304 too, from 200 with
        // a width of 104.
        const double half = (width - 48) / 2;
        auto button = kit::make<kit::Button>(kit::Rect{loginRow ? width - 120 : 16, 6,
                                                        loginRow ? 104 : row.identifier == "CloudBuyCell" ? half : width - 32, 34},
                                             kit::Button::Type::System);
        button->setTag(101);
        button->setTitle(title);
        if (loginRow) {
            // A start-up login under way shows in the label; a running sync holds the logout.
            button->setHidden(!linked && cloud && cloud->bLoginToServer);
            button->setEnabled(!(linked && cloud->syncProcess));
        }
        // The identifier is copied, since row points into sections_ and a rebuild would leave it
        // dangling. WifiCell occurs with two meanings: on the general page it opens a web page,
        // elsewhere it starts the QR scanner and logs a warning if there is none.
        button->addAction(kit::TouchUpInside, [this, id = row.identifier](kit::Control&) {
            if (id == "WifiCell" && settingType == 0) pushPage(6, 12);
            else if (id == "WifiCell")
                host_->displayQRCodeScanView() ||
                    (vm_log_warning("AppSettingTableViewController: no QR scanner in this program yet"), true);
            else if (id == "CloudBuyCell") pushPage(4, 6);
            else if (id == "CloudLoginCell") cloudLogin();
        });
        cell->contentView().addSubview(button);
        if (row.identifier == "CloudBuyCell") {
            auto buddy = kit::make<kit::Button>(kit::Rect{32 + half, 6, half, 34}, kit::Button::Type::System);
            buddy->setTag(102);
            buddy->setTitle(kit::localized("Buddy"));
            buddy->addAction(kit::TouchUpInside, [this](kit::Control&) { cloudBuddy(); });
            cell->contentView().addSubview(buddy);
        }
        break;
    }
    }
    return cell;
}

void AppSettingTableViewController::didSelectRow(kit::TableView& table, kit::IndexPath ip) {
    table.deselectRow(ip, true);
    // Checked after the deselection, so a path that no longer exists still loses its highlight.
    if (size_t(ip.section) >= sections_.size() || size_t(ip.row) >= sections_[size_t(ip.section)].rows.size()) return;
    const appsetting::Row& row = sections_[size_t(ip.section)].rows[size_t(ip.row)];
    if (row.kind == RowKind::Choice) openChoiceList(row.listKind);
}

// Copies the current choices into the object shared with the list. The assignment fills the
// existing object instead of replacing it, and viewWillAppear reads the result from that same
// object.
void AppSettingTableViewController::openChoiceList(int32_t listKind) {
    *choices_ = CheckListSettingsOwner{values_.curTurbo, values_.cacheSize,  values_.seqTime,    values_.dlresolution,
                                       values_.sndIndex, values_.sndduration, values_.cacheSize2, values_.recordDuration};
    auto list = kit::make<CheckListController>();
    list->dataKind = listKind;
    list->settingParentView = choices_;
    // Status 1 makes the next appearance take the choices from choices_; without it loadValues
    // would run and the choice would be lost.
    viewStatus_ = 1;
    if (auto* nav = navigationController()) nav->pushViewController(list, true);
}

void AppSettingTableViewController::pushPage(int32_t status, int32_t viewType) {
    auto page = host_->makeWebPage(viewType);
    // With no page to show, viewStatus_ must stay as it is. A status set without a push would make
    // the next appearance skip its reload and keep viewWillDisappear from saving the DDNS choice.
    if (!page) {
        vm_log_warning("AppSettingTableViewController: no web page of type %d in this program yet", viewType);
        return;
    }
    viewStatus_ = status;
    if (auto* nav = navigationController()) nav->pushViewController(page, true);
}

// One button serves both directions. A linked account starts the cloud action and stays on this
// page; otherwise the start-up timer is stopped before the login page opens.
void AppSettingTableViewController::cloudLogin() {
    host_->resetFilterStatus();
    AppCloudInfo* cloud = host_->cloud();
    if (cloud && cloud->linked) {
        host_->doCloudAction(2, true);
        return;
    }
    host_->closeCloudTimer();
    // Noted before the push, for the comparison viewWillAppear makes on return with status 2.
    bPrevCloudLogined_ = cloud && cloud->linked;
    pushPage(2, 3);
}

void AppSettingTableViewController::cloudBuddy() { pushPage(5, 8); }

void AppSettingTableViewController::onNATTDroped() {
    // Status 5 is set by cloudBuddy alone. The top page is still tested by type, as another screen
    // may lie above.
    if (viewStatus_ != 5) return;
    if (auto* nav = navigationController())
        if (auto* page = dynamic_cast<app::WebPageSnapshotLink*>(nav->topViewController())) page->onNATTDroped();
}

bool AppSettingTableViewController::onQRCodeReturn(const std::string& text) {
    AppCloudInfo* cloud = host_->cloud();
    // A text of 59 characters ends in the alert, and so does a longer one when there is no cloud
    // record to carry it.
    if (text.size() >= 60 && cloud) {
        // The text is stored and the old verification code dropped before the action starts,
        // because the call itself passes only the action number.
        cloud->postString = text;
        cloud->verifyCode.reset();
        host_->doCloudAction(11, true);
        return true;
    }
    auto alert = std::make_shared<kit::AlertController>("", kit::localized("QR Code format does not match!"));
    alert->addAction(kit::AlertAction::create(kit::localized("OK"), kit::AlertAction::Style::Default));
    present(alert, true);
    return false;
}

void AppSettingTableViewController::closeAction() {
    if (bClose_) return;
    // Set before the host is called, so a second tap during the fade, or a call coming back in,
    // does nothing. If no container took the page the flag is cleared and the button works again.
    bClose_ = true;
    if (!host_->closeTabletPanel(shared_from_this())) bClose_ = false;
}

void AppSettingTableViewController::applyAction() {
    if (settingType != 0) return;
    const AppSettingContent* record = host_->settings();
    if (!record) return;
    // Applying may start a new tone upload, so it waits only when the tone or its duration changed
    // while an upload is running. A changed cache size alone is applied at once, upload or not.
    if ((values_.sndduration == record->soundDuration && values_.sndIndex == record->soundIndex) ||
        !record->audioCommitThreadRun) {
        doApplyAction();
        return;
    }
    applyPending_ = true;
    // The first look happens immediately; later ones come from the main run loop.
    waitForToneUpload(0);
}

void AppSettingTableViewController::applyNow() {
    if (settingType != 0) return;
    // Clearing the flag first turns a look already posted into a no-op, so the page is not applied
    // a second time.
    applyPending_ = false;
    doApplyAction();
}

// The tone upload still running: a look once a second, at most kToneWaitLimit seconds.
void AppSettingTableViewController::waitForToneUpload(double waited) {
    if (!applyPending_) return;  // applied meanwhile (applyNow)
    // The record is fetched anew at each look and not kept across the delay. If it has gone the
    // wait ends, and doApplyAction returns without effect.
    const AppSettingContent* record = host_->settings();
    // waited grows by 1 with each look, from 0. If the upload never ends, the look with waited at
    // 30 gives up and applies.
    if (!record || !record->audioCommitThreadRun || waited >= kToneWaitLimit) {
        if (waited >= kToneWaitLimit)
            vm_log_warning("AppSettingTableViewController: the tone upload did not end; applied anyway");
        applyPending_ = false;
        doApplyAction();
        return;
    }
    // The page may go before the wait ends: it holds itself until then.
    auto self = std::static_pointer_cast<AppSettingTableViewController>(shared_from_this());
    kit::RunLoop::main().postDelayed(std::chrono::seconds(1), [self, waited] { self->waitForToneUpload(waited + 1); });
}

// Gathers the device and account state into a plain context, lets appsetting::apply work out what
// follows from the page's values, and then carries out the effects it returns. A new effect needs
// a step here to have any result.
void AppSettingTableViewController::doApplyAction() {
    AppSettingContent* record = host_->settings();
    if (!record) return;
    appsetting::ApplyContext context;
    context.isPad = host_->isPad();
    context.systemVersion = host_->systemVersion();
    context.hasPushToken = host_->hasPushToken();
    context.networkReachable = host_->isNetworkReachable();
    context.manualResort = host_->bManualResort();
    AppCloudInfo* cloud = host_->cloud();
    context.syncPassword = cloud && cloud->syncPassword;
    const appsetting::ApplyEffects fx = appsetting::apply(values_, *record, context);
    for (const std::string& line : fx.trace) vm_log("AppSettingTableViewController apply: %s", line.c_str());
    if (fx.updateAllPushLater) host_->setBUpdateAllPushNotify(true);
    if (fx.updatePushNow) host_->updateServerPushNotify();
    if (fx.resetFirmwareMarks) host_->resetFMUpdateStatus();
    // The latency is optional; when absent, the pacer cache is left alone.
    if (fx.newLatency) host_->changePacerCache(*fx.newLatency);
    if (fx.resortByName) host_->resortDeviceListByName();
    // Saved on every apply, whatever the effects say, and before a tone upload is started.
    host_->writeAppSettings(true);
    if (fx.startToneUpload) host_->updatePushAudio();
    // The sync password lives in the cloud record, not in the settings record, so it takes a save
    // of its own.
    if (fx.newSyncPassword && cloud) {
        cloud->syncPassword = *fx.newSyncPassword;
        host_->writeAppConfig();
    }
}

bool AppSettingTableViewController::canHandlePushNotification() {
    // With nothing presented the cast of a null pointer gives null, and the answer is true.
    return !dynamic_cast<kit::AlertController*>(presentedViewController());
}

void AppSettingTableViewController::handlePushNotification() {
    if (host_->isPad()) {
        // Screens pushed above this one are removed without animation first, so that the container
        // closes the settings page itself. With status 0 this page pushed nothing and there is
        // nothing to pop.
        if (auto* nav = navigationController(); nav && viewStatus_ != 0) nav->popToViewController(this, false);
        closeAction();
        return;
    }
    if (auto* nav = navigationController()) nav->popToRootViewController(true);
}
