/*
 * Lists the devices found on the local network and leads from a chosen row to its settings screen,
 * or hands its record to the entry form. Network jobs run on one worker thread: startWorker runs
 * an action and posts its result to the main loop, where workerEnded joins the thread and starts
 * the follow-up. A framed device with a cloud account takes two jobs in a row, the account check
 * and then the query, and both work on detail_. The rows live in the controller's array, with
 * searchCount_ as the bound for row indexes. While a job runs, detail_ and chDeviceMAC_ belong to
 * the worker.
 */
#include "discovery/SearchViewController.h"

#include <strings.h>

#include <cstring>

#include "compat/Clock.h"
#include "compat/Log.h"
#include "discovery/DeviceNetworkViewController.h"
#include "discovery/SearchDetailRules.h"
#include "discovery/SearchDetailViewController.h"
#include "discovery/SelectNetworkQuestion.h"
#include "kit/Image.h"
#include "kit/Label.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/Screen.h"
#include "ui/settings/DetailTableViewController.h"
#include "ui/settings/OneAlert.h"

namespace {

// strnlen stops at the field's end, so a field filled to its last byte without a terminator is
// still read within bounds.
std::string text(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }
// Takes the size from the array type, so it works on a record's fixed fields but not on a plain
// char pointer.
template <size_t N> std::string text(const char (&field)[N]) { return text(field, N); }

kit::Rect windowBounds() { return kit::Screen::main().bounds(); }

}  // namespace

// Both the detail screen and a navigation controller are needed; if either is missing, nothing is
// pushed and the list stays as it is.
void SearchRowScreens::openNetworkSettings(SearchViewController& screen, const std::string& nibName, int typeId,
                                           const std::string& deviceType) {
    auto detail = discovery::makeSearchDetail(screen, nibName, typeId, deviceType);
    auto* nav = screen.navigationController();
    if (!detail || !nav) return;
    nav->pushViewController(detail, true);
}

void SearchRowScreens::openCameraSettings(SearchViewController& screen) {
    auto* nav = screen.navigationController();
    if (!nav) return;
    // shared_from_this yields a base pointer, hence the cast; the search screen must itself be
    // owned by a shared_ptr for this call to work.
    auto camera = kit::make<DeviceNetworkViewController>(
        std::static_pointer_cast<SearchViewController>(screen.shared_from_this()));
    nav->pushViewController(camera, true);
}

// The form is kept as a weak pointer, so this screen does not keep it alive, and copyToForm has to
// lock it and check the result.
SearchViewController::SearchViewController(std::shared_ptr<DetailTableViewController> parent)
    : parentView(std::move(parent)) {}

// The worker uses this object directly, so it must be joined before any member goes, and before
// detail_ is freed, which the worker may still be filling. The join can take a while: a full
// search first waits for the home screen's search. A result posted after this finds its weak
// pointer expired and is dropped.
SearchViewController::~SearchViewController() {
    if (alertTimer_) alertTimer_->invalidate();
    if (worker_.joinable()) worker_.join();
    freeRecordText(detail_);
    vm_log("SearchViewController dealloc");
}

void SearchViewController::loadView() {
    kit::ViewController::loadView();
    view()->setBackgroundColor(kit::Color::white());
    setTitle(kit::localized("Local Network Search"));
    // The screens a row opens go back by a short word: the title leaves no room beside theirs.
    navigationItem().setBackButtonTitle(kit::localized("Back"));
    if (isPad) view()->setBorder(1.2, kit::Color::gray(0.6));
    // The table ends above the bottom safe area; the autoresizing mask then keeps that margin when
    // the view changes size.
    kit::Rect frame = view()->bounds();
    if (kit::Screen::main().safeAreaInsets().bottom > 0) frame.size.height -= kit::Screen::main().safeAreaInsets().bottom;
    table_ = kit::make<kit::TableView>(frame, kit::TableView::Style::Plain);
    table_->setAutoresizingMask(kit::FlexibleWidth | kit::FlexibleHeight);
    view()->addSubview(table_);
    auto self = std::static_pointer_cast<SearchViewController>(shared_from_this());
    table_->setDataSource(std::static_pointer_cast<kit::TableViewDataSource>(self));
    table_->setTableDelegate(std::static_pointer_cast<kit::TableViewDelegate>(self));

    // The cloud account view: two labelled fields and a toolbar of Cancel and Apply.
    cloudAccountView_ = kit::make<kit::View>(view()->bounds());
    // The account view is built here but not added to the screen; showCloudAccount adds it when a
    // row needs it.
    cloudAccountView_->setBackgroundColor(kit::Color::white());
    lbCloudAccount_ = kit::make<kit::Label>(kit::Rect{20, 20, 100, 30}, kit::localized("Account"));
    lbCloudPassword_ = kit::make<kit::Label>(kit::Rect{20, 60, 100, 30}, kit::localized("Password"));
    cloudAccount_ = kit::make<kit::TextField>(kit::Rect{120, 20, 180, 30});
    cloudPassword_ = kit::make<kit::TextField>(kit::Rect{120, 60, 180, 30});
    cloudPassword_->secureTextEntry = true;
    for (auto* field : {cloudAccount_.get(), cloudPassword_.get()}) {
        field->returnKeyType = kit::TextField::ReturnKey::Done;
        // Done only closes the keyboard; the account is sent by Apply alone.
        field->addAction(kit::EditingDidEndOnExit, [](kit::Control& c) { c.resignFirstResponder(); });
    }
    cloudToolBar_ = kit::make<kit::Toolbar>(kit::Rect{0, 110, view()->bounds().width(), kit::Toolbar::kHeight});
    auto cancel = kit::BarButtonItem::withTitle(kit::localized("Cancel"), kit::BarButtonItem::Style::Plain,
                                                [this](kit::BarButtonItem&) { toolbarButtonClicked(1); });
    cancel->tag = 1;
    auto apply = kit::BarButtonItem::withTitle(kit::localized("Apply"), kit::BarButtonItem::Style::Plain,
                                               [this](kit::BarButtonItem&) { toolbarButtonClicked(2); });
    apply->tag = 2;
    cloudToolBar_->setItems({cancel, kit::BarButtonItem::flexibleSpace(), apply});
    // The list type is spelled out because the views have different pointer types, from which a
    // braced list could not deduce one.
    for (const auto& v : std::initializer_list<std::shared_ptr<kit::View>>{lbCloudAccount_, lbCloudPassword_,
                                                                          cloudAccount_, cloudPassword_, cloudToolBar_})
        cloudAccountView_->addSubview(v);

    listModeButtons();
    // The table asks for searchCount_ rows, so it stays empty until the search started below has
    // reported.
    searchCount_ = 0;
    chCloudAccount_.clear();
    chCloudPassword_.clear();
    reloadAction();
}

void SearchViewController::viewWillAppear(bool animated) {
    kit::ViewController::viewWillAppear(animated);
    vm_log("SearchViewController viewWillAppear");
    // Comes first, so that neither a new search nor a table reload starts on a screen that is
    // about to be popped.
    if (homeReturningToRoot && homeReturningToRoot()) return;
    // A new search takes precedence over a mere redraw, since it reloads the table when it ends.
    // With neither asked for, the row the user came back from just loses its highlight.
    if (bNeedReload) {
        bNeedReload = false;
        reloadAction();
    } else if (bReloadTable) {
        bReloadTable = false;
        table_->reloadData();
    } else if (searchCount_ > 0 && selectRow >= 0 && selectRow < searchCount_) {
        table_->deselectRow({0, selectRow}, animated);
    }
}

void SearchViewController::listModeButtons() {
    yeq_setNavRightImageButton(*this);
    navigationItem().setLeftBarButtonItem(nullptr);
}

void SearchViewController::accountModeButtons() {
    navigationItem().setRightBarButtonItem(kit::BarButtonItem::withTitle(
        kit::localized("Apply"), kit::BarButtonItem::Style::Plain, [this](kit::BarButtonItem& i) { applyAction(&i); }));
    navigationItem().setLeftBarButtonItem(kit::BarButtonItem::withTitle(
        kit::localized("Cancel"), kit::BarButtonItem::Style::Plain, [this](kit::BarButtonItem& i) { cancelAction(&i); }));
}

// ---------------------------------------------------------------------------------------------
// The worker.

void SearchViewController::reloadAction() {
    // A request made while the list moves or a job runs is dropped, not queued: a finished search
    // replaces the rows, which should not happen under the user's finger.
    if (scrolling_ || (table_ && (table_->isDragging() || table_->isDecelerating()))) return;
    if (working_) return;
    if (!searchController_) searchController_ = std::make_unique<SearchDeviceController>();
    startWorker(kSearchAll);
}

// Must be called on the main thread, with detail_ and chDeviceMAC_ already filled for the action,
// because the worker reads them without a lock. The join matters because assigning to a
// std::thread that is still joinable terminates the program.
void SearchViewController::startWorker(Action action) {
    if (worker_.joinable()) worker_.join();  // the last job has reported already
    working_ = true;
    if (showBusy) showBusy(true);
    if (!searchController_) searchController_ = std::make_unique<SearchDeviceController>();
    // The worker passes the weak pointer on and never locks it itself, so it can never hold the
    // last reference and make the destructor join the thread from within that same thread.
    std::weak_ptr<SearchViewController> weak = std::static_pointer_cast<SearchViewController>(shared_from_this());
    // Copied here so that the worker does not read the member while the main thread might change
    // it. The callback itself is called on the worker.
    std::function<bool()> homeRunning = homeSearchRunning;
    worker_ = std::thread([this, weak, action, homeRunning] {
        int result = 0;
        switch (action) {
        case kSearchAll:
            // Polls every half second: a home search that runs for another 1.2 s is noticed as
            // ended after the third sleep, at about 1.5 s.
            while (homeRunning && homeRunning()) {
                compat::sleepMs(500);
                vm_log("waitLocalSearchThreadEnd");
            }
            result = searchController_->Search(100, 224);
            break;
        case kQueryOne:
            // The pause is spent on the worker, so the main thread stays responsive during it.
            compat::sleepMs(1000);
            // The text is freed first because clearRecord zeroes the pointer to it, which would
            // leak it. Clearing also ensures that the fields queryEnded finds filled come from
            // this query and not from an earlier device.
            freeRecordText(detail_);
            clearRecord(detail_);
            result = searchController_->Search(1, 225, chDeviceMAC_.data(), &detail_);
            break;
        // detail_ carries the command and text set by applyAction, and cloudCheckEnded reads its
        // ddns field afterwards.
        case kCloudCheck: result = searchController_->setBrocast(226, &detail_); break;
        }
        // Posting is the worker's last step, so the join in workerEnded has next to nothing to
        // wait for.
        kit::RunLoop::main().post([weak, action, result] {
            if (auto screen = weak.lock()) screen->workerEnded(action, result);
        });
    });
}

void SearchViewController::workerEnded(Action action, int result) {
    if (worker_.joinable()) worker_.join();
    // The job is marked as ended before the follow-up runs, because cloudCheckEnded may start the
    // next one. Done afterwards, these two lines would clear the mark and the busy view of the new
    // job.
    working_ = false;
    if (showBusy) showBusy(false);
    switch (action) {
    case kSearchAll:
        searchCount_ = result;
        if (table_) table_->reloadData();
        break;
    case kQueryOne: queryEnded(result); break;
    case kCloudCheck: cloudCheckEnded(result); break;
    }
}

// Merges the queried device's details into its row in the list, then opens the settings for that
// row.
void SearchViewController::queryEnded(int result) {
    searchResult_ = result;
    // The index is checked against the list's own count and not the query's result. With five rows
    // listed and row 3 selected, a query that returns 1 still updates row 3.
    SearchDeviceRecord* row = searchController_ && selectRow >= 0 && selectRow < searchCount_
                                  ? &searchController_->pData()[selectRow]
                                  : nullptr;
    if (result < 1 || !row) {
        showAlert(kit::localized("Failed to get device information!"));
        return;
    }
    // Only fields that the reply filled are copied, so an empty one leaves the row's value from
    // the search in place.
    if (detail_.netmask[0]) copyField(row->netmask, text(detail_.netmask));
    if (detail_.gateway[0]) copyField(row->gateway, text(detail_.gateway));
    if (detail_.dns[0]) copyField(row->dns, text(detail_.dns));
    if (detail_.networkType[0]) copyField(row->networkType, text(detail_.networkType));
    if (detail_.ddns[0]) copyField(row->ddns, text(detail_.ddns));
    // Framed devices are identified by their type name, so the numeric type id is passed as 0.
    rowScreens->openNetworkSettings(*this, "SearchDetailViewController", 0, text(row->deviceType));
}

void SearchViewController::cloudCheckEnded(int result) {
    searchResult_ = result;
    // Frees only the separately allocated text; ddns is a fixed field inside the record and can
    // still be read on the next line.
    freeRecordText(detail_);
    const discovery::FramedReplyOutcome outcome = discovery::framedReplyOutcome(result, text(detail_.ddns));
    if (outcome.accepted) {
        // Removing the view only detaches it. The fields still belong to the screen, so their
        // texts can be read just below.
        removeCloudAccount();
        listModeButtons();
        chCloudAccount_ = cloudAccount_->text();
        chCloudPassword_ = cloudPassword_->text();
        // The MAC has to be in place before startWorker, since the query reads it on the worker
        // thread.
        if (const SearchDeviceRecord* row = selectedRecord()) copyField(chDeviceMAC_.data(), chDeviceMAC_.size(), row->mac);
        startWorker(kQueryOne);
        return;
    }
    // The account view is still up at this point, so after a refusal the user can correct the
    // entries and apply again.
    showAlert(outcome.reason ? *outcome.reason : kit::localized("Authentication failed!"));
}

// ---------------------------------------------------------------------------------------------
// The list.

const SearchDeviceRecord* SearchViewController::selectedRecord() const {
    // The result points into the controller's array, so callers fetch it when they need it and do
    // not keep it across searches.
    if (!searchController_ || selectRow < 0 || selectRow >= searchCount_ || !searchController_->pData()) return nullptr;
    return &searchController_->pData()[selectRow];
}

// Does not check the row itself; cellForRow compares it with searchCount_ before calling.
std::string SearchViewController::addressLine(int row) const {
    const SearchDeviceRecord& r = searchController_->pData()[row];
    if (r.xml) {
        // Read from the record itself: the controller's bound is the last search's count,
        // which a query of one device lowers to 1.
        const std::string_view reply = r.text ? r.text : "";
        const std::string address = discovery::quotedValue(reply, "IPAddress").value_or("");
        const auto port = discovery::quotedValue(reply, "WEBPort");
        // Port 80 and a missing port are left out: "8080" is appended as ":8080", while "80"
        // leaves the address alone. The comparison is on text, as the port comes from the XML
        // reply.
        return !port || *port == "80" ? address : address + ":" + *port;
    }
    return r.port == 80 ? text(r.ip) : text(r.ip) + ":" + std::to_string(r.port);
}

// Where the name comes from depends on the kind of reply: a fixed name for cameras, the device's
// own type name for framed replies, and a lookup by type id for the rest.
std::string SearchViewController::kindLine(int row) const {
    const SearchDeviceRecord& r = searchController_->pData()[row];
    if (r.xml) return "KORVEL-ITS  " + discovery::quotedValue(r.text ? r.text : "", "MacAddress").value_or("");
    if (r.framed) return text(r.deviceType) + "  " + text(r.mac);
    const std::string name = SearchDeviceController::deviceNameFromSearchID(r.typeId);
    if (name == "Unknown") vm_log("pDevice[row].nID=%d", r.typeId);
    return name + "  " + text(r.mac);
}

// The subviews are created once per cell and found again by tag when it is reused. Tags 1 and 2
// must stay on labels, because the casts below do not check the type.
std::shared_ptr<kit::TableViewCell> SearchViewController::cellForRow(kit::TableView& table, kit::IndexPath indexPath) {
    auto cell = table.dequeueReusableCell("SearchCell");
    if (!cell) {
        cell = std::make_shared<kit::TableViewCell>(kit::TableViewCell::Style::Default, "SearchCell");
        auto line1 = kit::make<kit::Label>(kit::Rect{20, 4, 280, 22});
        line1->setFont(kit::Font::boldSystem(18));
        line1->setTag(1);
        auto line2 = kit::make<kit::Label>(kit::Rect{20, 30, 280, 20});
        line2->setFont(kit::Font::boldSystem(14));
        line2->setTextColor(kit::Color::gray(0.5));
        line2->setTag(2);
        auto icon = kit::make<kit::ImageView>(kit::Rect{200, 5, 20, 20});
        icon->setImage(kit::Image::named("cloud_search"));
        icon->setTag(3);
        cell->contentView().addSubview(line1);
        cell->contentView().addSubview(line2);
        cell->contentView().addSubview(icon);
        cell->selectionStyle = kit::TableViewCell::SelectionStyle::Gray;
        cell->setAccessoryType(kit::TableViewCell::Accessory::DisclosureIndicator);
    }
    const int row = indexPath.row;
    // Keeps pData from being indexed before the first search or past the last row.
    if (!searchController_ || row >= searchCount_) return cell;
    static_cast<kit::Label*>(cell->contentView().viewWithTag(1))->setText(addressLine(row));
    static_cast<kit::Label*>(cell->contentView().viewWithTag(2))->setText(kindLine(row));
    // Set in both directions, since a reused cell may still show or hide the icon for its previous
    // row.
    cell->contentView().viewWithTag(3)->setHidden(!searchController_->pData()[row].framed);
    return cell;
}

// The first matching test decides. A phone window 480 high gives 52; one 667 high with a status
// bar of 20 gives 51.5; a taller status bar gives 48.7 with a bottom inset and 48.5 without.
double SearchViewController::heightForRow(kit::TableView&, kit::IndexPath) {
    if (isPad) return 50.3;
    const kit::Rect w = windowBounds();
    if (w.height() <= 480) return 52;
    if (kit::Screen::main().statusBarHeight() <= 20) return 51.5;
    return kit::Screen::main().safeAreaInsets().bottom > 0 ? 48.7 : 48.5;
}

void SearchViewController::didSelectRow(kit::TableView&, kit::IndexPath indexPath) {
    // Cleared so that, on return, viewWillAppear acts only on what the screen opened for this row
    // has asked for.
    bNeedReload = bReloadTable = false;
    selectRow = indexPath.row;
    const SearchDeviceRecord* r = selectedRecord();
    if (!r) return;
    // The order counts: cameras are handled first, and the cloud test must precede the plain
    // framed case, which would otherwise take those devices too and skip the account.
    if (r->xml) {
        rowScreens->openCameraSettings(*this);
    } else if (r->framed && r->cloud) {
        // Emptied so that an account typed for one device is not offered for the next.
        cloudAccount_->setText("");
        cloudPassword_->setText("");
        showCloudAccount();
    } else if (r->framed) {
        // The settings do not open here: the row lacks details until the query has ended, and
        // queryEnded opens them.
        copyField(chDeviceMAC_.data(), chDeviceMAC_.size(), r->mac);
        startWorker(kQueryOne);
    } else {
        const double width = windowBounds().width();
        // Chosen by window width: 320 takes the base layout, 375 the 375 layout and 414 the Plus
        // layout; an iPad takes Plus at any width.
        const std::string nib = isPad || width > 375 ? "SearchDetailViewControllerForPlus"
                                : width <= 320       ? "SearchDetailViewController"
                                                     : "SearchDetailViewControllerFor375";
        rowScreens->openNetworkSettings(*this, nib, r->typeId, {});
    }
}

// ---------------------------------------------------------------------------------------------
// The cloud account.

bool SearchViewController::isCloudAccountShown() const { return cloudAccountView_ && cloudAccountView_->superview(); }

void SearchViewController::showCloudAccount() {
    cloudAccountView_->setFrame(view()->bounds());
    // The shift is applied once for the screen's life. Without the flag each showing would add
    // another 64, moving the account field from 20 to 84 and then to 148.
    if (!accountViewMoved_) {
        accountViewMoved_ = true;
        for (auto* v : std::initializer_list<kit::View*>{lbCloudAccount_.get(), lbCloudPassword_.get(),
                                                         cloudAccount_.get(), cloudPassword_.get()}) {
            kit::Rect f = v->frame();
            f.origin.y += 64;
            v->setFrame(f);
        }
    }
    // The navigation bar's Cancel and Apply take over from the toolbar's buttons while this view
    // shows.
    cloudToolBar_->setHidden(true);
    accountModeButtons();
    view()->addSubview(cloudAccountView_);
}

void SearchViewController::removeCloudAccount() {
    if (cloudAccountView_) cloudAccountView_->removeFromSuperview();
}

// Gives the account last accepted by a device, or empty strings before that; Cancel or a failed
// check does not change it.
void SearchViewController::getCloudAccount(std::string& account, std::string& pwd) const {
    account = chCloudAccount_;
    pwd = chCloudPassword_;
}

void SearchViewController::applyAction(kit::BarButtonItem*) {
    const std::string account = cloudAccount_->text(), pwd = cloudPassword_->text();
    // Both entries must be 1 to 31 bytes long: 31 passes and 32 is refused. size() counts bytes,
    // so a character outside ASCII uses up more than one.
    if (account.empty() || account.size() > 31 || pwd.empty() || pwd.size() > 31) {
        showAlert(kit::localized("Invalid data!"));
        return;
    }
    const SearchDeviceRecord* row = selectedRecord();
    if (!row) return;
    // Free, clear, fill, start, in this order: clearing would wipe anything set earlier, and once
    // the worker runs the record is no longer the main thread's to change.
    freeRecordText(detail_);
    clearRecord(detail_);
    copyField(detail_.mac, text(row->mac));
    detail_.command = 11;
    setRecordText(detail_, "Username=" + account + "&Password=" + pwd);
    startWorker(kCloudCheck);
}

void SearchViewController::cancelAction(kit::BarButtonItem*) {
    if (table_ && selectRow >= 0) table_->deselectRow({0, selectRow}, true);
    removeCloudAccount();
    listModeButtons();
}

void SearchViewController::toolbarButtonClicked(int tag) {
    if (tag == 2) {
        // applyAction never looks at its item, so null will do here.
        applyAction(nullptr);
        return;
    }
    if (table_ && selectRow >= 0) table_->deselectRow({0, selectRow}, true);
    removeCloudAccount();
    if (auto* nav = navigationController()) nav->navigationBar().setUserInteractionEnabled(true);
}

// ---------------------------------------------------------------------------------------------
// Alerts and the hand-over.

void SearchViewController::showAlert(const std::string& message) {
    // The alert's state lives in the two members, which lets closeAlertView close it later through
    // another temporary object.
    settings::OneAlert{msgAlert, isAlertShow}.show(*this, message);
}

void SearchViewController::closeAlertView() {
    // The timer is stopped first, so it cannot fire later and close an alert shown after this one.
    if (alertTimer_) alertTimer_->invalidate();
    alertTimer_.reset();
    settings::OneAlert{msgAlert, isAlertShow}.close();
}

PushAwareScreen* SearchViewController::screenOnTop() const {
    auto* nav = navigationController();
    kit::ViewController* top = nav ? nav->topViewController() : nullptr;
    // Null when this screen is on top or when the top one does not take part in push handling.
    // Excluding this screen is essential: the two methods below would otherwise call themselves
    // without end.
    return top && top != this ? dynamic_cast<PushAwareScreen*>(top) : nullptr;
}

bool SearchViewController::canHandlePushNotification() {
    if (isAlertShow) return false;
    PushAwareScreen* top = screenOnTop();
    // With no other push-aware screen on top, this screen's own answer is yes, since its alert was
    // ruled out above.
    return !top || top->canHandlePushNotification();
}

void SearchViewController::handlePushNotification() {
    // The own alert goes before the notification is passed on, so it does not stay over whatever
    // the top screen opens.
    closeAlertView();
    if (PushAwareScreen* top = screenOnTop()) top->handlePushNotification();
}

void SearchViewController::copyToForm(bool isStatic, const char* ddns) {
    const SearchDeviceRecord* row = selectedRecord();
    auto form = parentView.lock();
    if (!row || !form) return;
    // Only a result of 1 returns to the form; with any other the search screen stays, so another
    // row can be chosen.
    if (form->copySearchData(*row, isStatic, ddns, 0, nullptr) != 1) return;
    if (auto* nav = navigationController()) nav->popToViewController(form.get(), true);
}

void SearchViewController::addTo() {
    const SearchDeviceRecord* row = selectedRecord();
    if (!row) return;
    // Any network type other than exactly "STATIC", an empty one included, is added at once
    // without a question.
    if (text(row->networkType) != "STATIC") {
        copyToForm(false, row->ddns);
        return;
    }
    // Unanswered, the question closes by itself after 3 s.
    std::weak_ptr<SearchViewController> weak = std::static_pointer_cast<SearchViewController>(shared_from_this());
    // The timer member is passed along so that closeAlertView and the destructor can stop the
    // countdown.
    discovery::askSelectNetwork(*this, msgAlert, isAlertShow, alertTimer_, std::chrono::seconds(3), [weak](bool ddns) {
        auto s = weak.lock();
        // The row is looked up again when the answer comes, because the screen, the selection or
        // the rows may have changed while the question was open.
        const SearchDeviceRecord* r = s ? s->selectedRecord() : nullptr;
        if (r) s->copyToForm(ddns, ddns ? r->ddns : nullptr);
    });
}

namespace discovery {

std::shared_ptr<SearchViewController> openSearchScreen(kit::NavigationController& nav,
                                                       std::shared_ptr<DetailTableViewController> parentView) {
    // The screen has to be made as a shared object, since loadView and startWorker call
    // shared_from_this.
    auto screen = kit::make<SearchViewController>(std::move(parentView));
    nav.pushViewController(screen, true);
    return screen;
}

}  // namespace discovery
