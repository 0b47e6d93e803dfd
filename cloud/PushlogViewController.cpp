/*
 * Shows the push log as a table, fetched page by page over HTTP, and lets the user clear it or
 * play the recording behind a row. Work runs as a chain of steps held in threadAction:
 * pushRequestThread sends the request for the current step, the reply is decoded on the session's
 * thread, and onReply, on the main thread, picks the next step or calls finishPushRequestThread. A
 * key exchange comes before a first page and before a clear, because both need the session id it
 * yields. Playback is handed to the host, and viewWillAppearManual undoes its state when the
 * screen comes back.
 */
#include "cloud/PushlogViewController.h"

#include <cstdlib>

#include "app/AddrItem.h"
#include "compat/Log.h"
#include "kit/AlertController.h"
#include "kit/Bars.h"
#include "kit/Control.h"
#include "kit/Image.h"
#include "kit/Label.h"
#include "kit/LoadMoreControl.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"
#include "kit/RefreshControl.h"
#include "kit/RunLoop.h"
#include "kit/Screen.h"
#include "kit/URLSession.h"
#include "kit/Window.h"

using namespace std::chrono_literals;
using namespace cloud;

// The order of the tests matters: a bottom inset decides before the width does, and the height
// counts only at widths up to 320. With no inset, 375 wide gives 12, 414 wide gives 14, 320x568
// gives 10 and 320x480 gives 8.
int pushLogPageCount(const PushLogScreenShape& s) {
    if (s.tablet) return s.width > 800 ? 15 : 14;
    if (s.bottomInset > 0) return 15;
    if (s.width > 320) return s.width > 375 ? 14 : 12;
    if (s.height > 480) return 10;
    return 8;
}

// pageCount must be the pushLogPageCount result for the same shape, since tablets are told apart
// by it alone: a tablet 1024 wide has 15 rows and so 49.6. A phone of 375x667 with a status bar of
// 20 and no inset gets 50.
double pushLogRowHeight(const PushLogScreenShape& s, int pageCount) {
    if (s.tablet) return pageCount == 15 ? 49.6 : 50.4;
    if (s.bottomInset > 0) return 48.2;
    if (s.height > 480) {
        if (s.statusBarHeight > 20) return 48.4;
        if (s.width <= 320) return 50.4;
        return s.width > 375 ? 48 : 50;
    }
    return 52;
}

// What the session's thread hands to the main thread: the step it answers and what it said.
struct PushlogViewController::Reply {
    // The value of threadAction when the request was sent, so the reply is judged by its own step.
    int step = 0;
    bool ok = false;      // status 200 without a transfer error
    std::string session;  // key steps: the session id ("" when the reply was unusable)
    PushLogReply page;    // page and clear steps
};

// host_ refers to the object that hostRef_ keeps alive and is initialised from it, so hostRef_
// must stay declared before it in the class.
PushlogViewController::PushlogViewController(std::shared_ptr<PushLogHost> host)
    : hostRef_(std::move(host)), host_(*hostRef_), session_(std::make_unique<kit::URLSession>()) {}

// Rows, controls and the trash button go with the screen; the session cancels what is under way
// (its completions only post to the main thread, where this screen is then gone).
PushlogViewController::~PushlogViewController() {
    // Covers a screen destroyed during playback. After a normal return viewWillAppearManual has
    // already reset playItem, so the connection is not closed a second time here.
    if (playItem && playItem->playing && playItem->addrItem && playItem->addrItem->deviceKind != 0)
        host_.closeNATTConnection(playItem->addrItem);
    session_.reset();
}

void PushlogViewController::loadView() {
    kit::ViewController::loadView();
    table_ = kit::make<kit::TableView>(view()->bounds(), kit::TableView::Style::Plain);
    table_->setAutoresizingMask(kit::FlexibleWidth | kit::FlexibleHeight);
    view()->addSubview(table_);
    // shared_from_this needs a shared_ptr that already owns the screen, so this wiring cannot move
    // into the constructor.
    auto self = std::static_pointer_cast<PushlogViewController>(shared_from_this());
    table_->setDataSource(std::static_pointer_cast<kit::TableViewDataSource>(self));
    table_->setTableDelegate(std::static_pointer_cast<kit::TableViewDelegate>(self));
}

// Puts all flags in their idle state, sizes the rows for the screen, builds the pull controls and
// the trash button, then starts the first load. The row metrics must be ready before that load
// ends, because finishPushRequestThread compares the row count with pageCount.
void PushlogViewController::viewDidLoad() {
    bRetryKey = bPlayingLog = bNetworkAction = bAlertShow = false;
    iViewState = 0;
    playItem.reset();
    isAppInBk = false;
    isRightButtonEnable = true;
    requestCount = kPushLogPageSize;
    const kit::Screen& screen = kit::Screen::main();
    PushLogScreenShape shape;
    shape.tablet = screen.isTablet();
    // The window can be narrower than the screen, so its width is preferred; the screen's width
    // serves while the view is in no window.
    shape.width = view()->window() ? view()->window()->bounds().width() : screen.bounds().width();
    shape.height = screen.bounds().height();
    shape.bottomInset = screen.safeAreaInsets().bottom;
    shape.statusBarHeight = screen.statusBarHeight();
    pageCount = pushLogPageCount(shape);
    rowHeight_ = pushLogRowHeight(shape, pageCount);

    top_ = kit::make<kit::RefreshControl>();
    top_->attachTo(*table_);
    // Input is blocked at once, while the reload starts 100 ms later, so no tap reaches a row that
    // refreshAction is about to drop. The delayed call holds the screen weakly and does nothing if
    // it has gone.
    top_->onTriggered = [this](kit::RefreshControl&) {
        navigationItem().setHidesBackButton(true);
        navigationItem().setRightBarButtonItem(nullptr);
        beginBusy();
        kit::RunLoop::main().postDelayed(100ms, [weak = weakSelf()] {
            if (auto self = weak.lock()) self->refreshAction();
        });
    };
    bottom_ = kit::make<kit::LoadMoreControl>();
    bottom_->attachTo(*table_);
    // Stays hidden until a finished load shows that there are enough rows for it.
    bottom_->setHidden(true);
    bottom_->onTriggered = [this](kit::LoadMoreControl&) { loadPushlog(false); };

    auto trash = kit::make<kit::Button>(kit::Rect{0, 0, 44, 44});
    trash->setImage(kit::Image::named("icloud_trash_off"));
    trash->setImageEdgeInsets({1, -5, 1, 7});
    trash->addAction(kit::TouchUpInside, [this](kit::Control&) { removeAllLogAction(); });
    trashButton = kit::BarButtonItem::withCustomView(trash);

    // finishPushRequestThread takes this activity view down again, so each way a load can end has
    // to pass through there.
    host_.showActivityView(0);
    loadPushlog(true);
    bFirstViewAppear = true;
}

// Besides setting the title, this is the clean-up after playback, done when iViewState is 1. It is
// also called directly from viewWillDisappear and handed to leavePlaybackForPush, so it must not
// rely on a real appearance.
void PushlogViewController::viewWillAppearManual() {
    setTitle(kit::localized("Push Log"));
    if (iViewState == 1) {
        host_.returnFromPushLogPlayback();
        playViewController.reset();
        if (playItem) {
            // The local copy keeps the entry alive through both host calls. The connection is
            // closed before an entry marked for deletion is removed.
            const auto entry = playItem->addrItem;
            if (entry && entry->deviceKind != 0) host_.closeNATTConnection(entry);
            if (entry && entry->deleteFlag == 1) host_.removeAddrItem(entry);
            playItem->playing = 0;
            playItem.reset();
        }
        // The list may have changed since the row was chosen, hence the range check before it is
        // marked again.
        if (!host_.returningToRoot() && table_ && row >= 0 && size_t(row) < items.size())
            table_->selectRow(kit::IndexPath{0, row}, false, kit::TableView::ScrollPosition::None);
        handlePlayFinish();
        if (isAppInBk) {
            // The pop is put off by 300 ms instead of being done in the middle of this clean-up.
            kit::RunLoop::main().postDelayed(300ms, [weak = weakSelf()] {
                if (auto self = weak.lock()) self->closeSelf();
            });
        }
    }
    // Back to idle, so a second call skips the playback clean-up and merely sets the title.
    iViewState = 0;
}

// On a tablet, leaving the screen while playback is open ends the playback here. The returning
// flag is set first because viewWillAppearManual reads it to decide on the row selection, and the
// play view is removed before that call resets playViewController.
void PushlogViewController::viewWillDisappear(bool animated) {
    kit::ViewController::viewWillDisappear(animated);
    if (iViewState != 1 || !kit::Screen::main().isTablet() || host_.returningToRoot()) return;
    host_.setReturningToRoot(true);
    if (auto playback = playViewController.lock()) host_.removePlayView(playback);
    viewWillAppearManual();
}

void PushlogViewController::viewDidDisappear(bool animated) {
    kit::ViewController::viewDidDisappear(animated);
    // With playback open the screen will be shown again, so the pull controls stay attached;
    // otherwise they are detached from the table.
    if (iViewState != 0) return;
    if (top_) top_->removeFromSuperview();
    if (bottom_) bottom_->removeFromSuperview();
}

void PushlogViewController::viewDidLayoutSubviews() {
    if (bottom_) bottom_->placeUnderContent();
}

// --- Loading and clearing.

void PushlogViewController::beginBusy() {
    // Blocking the navigation bar as well as the table keeps the user from leaving or tapping rows
    // during a load. endBusy must follow on each path, or the screen stays dead to touch.
    if (table_) table_->setUserInteractionEnabled(false);
    if (auto* nav = navigationController()) nav->navigationBar().setUserInteractionEnabled(false);
}

void PushlogViewController::endBusy() {
    if (table_) table_->setUserInteractionEnabled(true);
    if (auto* nav = navigationController()) nav->navigationBar().setUserInteractionEnabled(true);
}

// Starts a load. With newSession the chain is key exchange, then first page; without it the
// current session id is reused and the next page is asked for directly. The renewal count restarts
// here, so its limit applies to one load and not to the life of the screen.
void PushlogViewController::loadPushlog(bool newSession) {
    bNetworkAction = true;
    loadCount = 0;
    sessionRenewals_ = 0;
    navigationItem().setHidesBackButton(true);
    navigationItem().setRightBarButtonItem(nullptr);
    beginBusy();
    if (newSession) {
        chSessionID.clear();
        threadAction = kPushLogKey;
    } else {
        threadAction = kPushLogNextPage;
    }
    pushRequestThread();
}

// The table is reloaded right after the rows are dropped, so it does not ask for rows that no
// longer exist while the new load runs.
void PushlogViewController::refreshAction() {
    items.clear();
    if (table_) table_->reloadData();
    loadPushlog(true);
}

// Sends one request for the current threadAction and returns without waiting. onReply sets the
// next step and calls this again, so a load is a series of such calls.
void PushlogViewController::pushRequestThread() {
    const std::string token = host_.tokenIDStr();
    switch (threadAction) {
    case kPushLogKey:
    case kPushLogClearKey:
        loadCount = 0;
        // Each exchange gets a fresh key, and the session id it will replace is cleared first, so
        // a failed exchange cannot leave an old id in use.
        chKey = pushLogKey(::random());
        (threadAction == kPushLogKey ? chSessionID : chSessionID2).clear();
        send(pushLogKeyPath(chKey));
        break;
    case kPushLogFirstPage:
        // A first page replaces the list, while later pages are appended to it.
        items.clear();
        send(pushLogPagePath(requestCount, token, "0", chSessionID));
        break;
    case kPushLogNextPage:
        // The serID of the last row tells the service where to go on: if that row has serID 812,
        // "812" is sent. An empty list sends "0", as the first page does.
        send(pushLogPagePath(requestCount, token, items.empty() ? "0" : std::to_string(items.back()->serID),
                             chSessionID));
        // The renewed session has now been used, so a later key exchange leads to a first page
        // again unless another reply asks for a retry.
        bRetryKey = false;
        break;
    // Clearing uses the id from its own key exchange, so the session used for paging is left
    // alone.
    case kPushLogClear: send(pushLogClearPath(token, chSessionID2)); break;
    default: break;
    }
}

void PushlogViewController::send(const std::string& path) {
    const std::string server = host_.pushLogServiceHost();
    // Without a host there will be no reply to end the chain, so it is finished right here, within
    // the caller's call. Callers must have their state set before calling.
    if (server.empty()) {
        vm_log_warning("???PushlogViewController: no push-log service is set (VISTAMOOR_PUSH_LOG_HOST)");
        finishPushRequestThread();
        return;
    }
    kit::URLRequest request;
    request.url = "http://" + server + path;
    // Step and key are copied because the members may have changed by the time the reply arrives,
    // and the session id can be worked out only with the key its request was made from.
    const int step = threadAction;
    const std::string key = chKey;
    auto task = session_->dataTask(std::move(request), [weak = weakSelf(), step, key](const kit::URLResult& r) {
        Reply reply;
        reply.step = step;
        // A failed transfer or any status but 200 leaves the reply's session and page empty;
        // onReply then ends the chain without looking at them.
        reply.ok = !r.error && r.response.statusCode == 200;
        if (!reply.ok) {
            vm_log_warning("???PushlogViewController: step %d failed (status %ld, %s)", step, r.response.statusCode,
                           r.error.message.c_str());
        } else if (step == kPushLogKey || step == kPushLogClearKey) {
            reply.session = pushLogSessionID(key, r.data);
        } else {
            reply.page = decodePushLogReply(r.data, step);
        }
        // The weak reference is locked on the main thread, so screen state is touched there alone
        // and the session's thread never holds the last reference to the screen.
        kit::RunLoop::main().post([weak, reply = std::move(reply)] {
            if (auto self = weak.lock()) self->onReply(reply);
        });
    });
    task->resume();
}

// Turns decoded entries into rows in the order they came. addrItem is set just for rows that can
// be played, and a null addrItem is what hides the play button and makes PlayAction and
// didSelectRow refuse the row.
void PushlogViewController::appendItems(const std::vector<PushLogEntry>& entries) {
    for (const PushLogEntry& e : entries) {
        auto item = std::make_shared<PushItem>();
        item->serID = e.serID;
        item->macAddr = e.macAddr;
        item->badgeNumber = e.badgeNumber;
        item->machineName = e.machineName;
        item->message = e.message;
        item->serverTime = e.serverTime;
        item->playMethod = e.playMethod;
        item->channel = e.channel;
        if (isDownloadPlayBack(e.playMethod)) {
            int found = -1;
            if (auto entry = host_.lookForItemWithMac(e.macAddr, true, &found)) {
                // Kept even when the entry turns out to be barred from playing below.
                item->itemRow = found;
                // An entry on its way out, or one upgrading its firmware, plays nothing.
                if (entry->deleteFlag != 1 && entry->isUpgradeFW != 1) item->addrItem = entry;
            }
        }
        items.push_back(std::move(item));
    }
}

// Moves the chain on by one step. A failed reply leaves threadAction as it is, so
// finishPushRequestThread can tell a failed clear from a failed load.
void PushlogViewController::onReply(const Reply& reply) {
    if (!reply.ok) {
        finishPushRequestThread();
        return;
    }
    switch (reply.step) {
    case kPushLogKey:
        chSessionID = reply.session;
        if (chSessionID.empty()) {
            vm_log_warning("???PushlogViewController: the key exchange gave no session");
            finishPushRequestThread();
            return;
        }
        // After an expired session the load goes on behind the rows already held; a fresh load
        // starts with the first page, which empties the list.
        threadAction = bRetryKey ? kPushLogNextPage : kPushLogFirstPage;
        pushRequestThread();
        return;
    case kPushLogFirstPage:
    case kPushLogNextPage:
        loadCount = reply.page.loadCount;
        bRetryKey = reply.page.retryKey;
        // Rows are added before the expiry check, so any that came with an expiry reply are kept
        // and the renewed request continues after the last of them.
        appendItems(reply.page.entries);
        if (bRetryKey) {
            // Without this limit, a service that answers each new session with "expired" would
            // keep the chain going round forever, with the screen blocked.
            if (sessionRenewals_ >= kMaxSessionRenewals) {
                vm_log_warning("???PushlogViewController: the session keeps expiring; loading stops");
                bRetryKey = false;
                finishPushRequestThread();
                return;
            }
            ++sessionRenewals_;
            threadAction = kPushLogKey;
            pushRequestThread();
            return;
        }
        finishPushRequestThread();
        return;
    case kPushLogClearKey:
        chSessionID2 = reply.session;
        if (chSessionID2.empty()) {
            vm_log_warning("???PushlogViewController: the key exchange gave no session; nothing is cleared");
            finishPushRequestThread();
            return;
        }
        threadAction = kPushLogClear;
        pushRequestThread();
        return;
    case kPushLogClear:
        // This result decides between the success and the failure alert in
        // finishPushRequestThread.
        bRemoveLogOK = reply.page.removeOK;
        finishPushRequestThread();
        return;
    default: return;
    }
}

// An empty list has nothing to clear, so the trash button is taken away.
void PushlogViewController::updateRightItem() {
    navigationItem().setRightBarButtonItem(items.empty() ? nullptr : trashButton);
}

// The common end of loads and clears, successful or not. threadAction still names the step the
// chain stopped at and selects what to do with the pull controls or which alert to show; after
// that the navigation items and touch input are restored for all cases.
void PushlogViewController::finishPushRequestThread() {
    vm_log("PushlogViewController: step %d finished, %zu rows", threadAction, items.size());
    host_.removeActivityView();
    switch (threadAction) {
    case kPushLogClearKey:
    case kPushLogClear:
        // removeAllLogAction sets the flag to false beforehand, so a clear that stops at the key
        // exchange also reports failure and keeps the rows.
        if (bRemoveLogOK) {
            items.clear();
            if (bottom_) bottom_->setHidden(true);
            showAlert(kit::localized("Remove logs success!"));
        } else {
            showAlert(kit::localized("Failed to remove logs!"));
        }
        break;
    case kPushLogNextPage:
        if (bottom_) {
            bottom_->loadingFinished();
            // A page shorter than asked for is the last one. If requestCount were 20, a reply with
            // 7 entries would hide the control and one with 20 would keep it.
            bottom_->setHidden(loadCount < requestCount);
        }
        break;
    default:
        if (top_) top_->endRefreshing();
        // Loading more is offered once the rows fill the screen: with a pageCount of 12, 11 rows
        // hide the control and 12 show it.
        if (bottom_) bottom_->setHidden(int(items.size()) < pageCount);
        break;
    }
    navigationItem().setHidesBackButton(false);
    updateRightItem();
    endBusy();
    bNetworkAction = false;
    if (table_) {
        table_->reloadData();
        // The table must settle its new content size first, because the bottom control is placed
        // under that content just below.
        table_->layoutIfNeeded();
    }
    if (bottom_) bottom_->placeUnderContent();
}

void PushlogViewController::showAlert(const std::string& message) {
    auto alert = std::make_shared<kit::AlertController>("", message);
    alert->addAction(kit::AlertAction::create(kit::localized("OK"), kit::AlertAction::Style::Destructive,
                                              [weak = weakSelf()](kit::AlertAction&) {
                                                  if (auto self = weak.lock()) self->alertClosed();
                                              }));
    // The flag and the reference let closeAlertView take the alert down from code; alertClosed
    // resets both when the user closes it.
    bAlertShow = true;
    alertController = alert;
    present(alert, true);
}

std::weak_ptr<PushlogViewController> PushlogViewController::weakSelf() {
    return std::static_pointer_cast<PushlogViewController>(shared_from_this());
}

void PushlogViewController::alertClosed() {
    bAlertShow = false;
    alertController.reset();
}

// Asks first and sends nothing until Yes is chosen. The clear then runs through the same step
// chain as a load: key exchange, clear, finish.
void PushlogViewController::removeAllLogAction() {
    auto alert = std::make_shared<kit::AlertController>("", kit::localized("Are you sure you want to remove all logs?"));
    alert->addAction(kit::AlertAction::create(kit::localized("Yes"), kit::AlertAction::Style::Destructive,
                                              [weak = weakSelf()](kit::AlertAction&) {
                                                  auto self = weak.lock();
                                                  if (!self) return;
                                                  // Must come before the request: with no host set the
                                                  // chain ends at once and shows a new alert, whose
                                                  // flag and reference a later reset would wipe out.
                                                  self->alertClosed();
                                                  self->bRemoveLogOK = false;
                                                  self->host_.showActivityView(12);
                                                  self->threadAction = kPushLogClearKey;
                                                  self->chSessionID2.clear();
                                                  // The request itself runs in the session.
                                                  self->pushRequestThread();
                                              }));
    alert->addAction(kit::AlertAction::create(kit::localized("Cancel"), kit::AlertAction::Style::Cancel,
                                              [weak = weakSelf()](kit::AlertAction&) {
                                                  if (auto self = weak.lock()) self->alertClosed();
                                              }));
    bAlertShow = true;
    alertController = alert;
    present(alert, true);
}

void PushlogViewController::closeAlertView() {
    if (!bAlertShow) return;
    // An alert that is no longer on screen is not dismissed again, but its state is still reset.
    if (alertController && alertController->presentingViewController()) alertController->dismiss(false);
    alertController.reset();
    bAlertShow = false;
}

// --- Rows.

std::shared_ptr<kit::TableViewCell> pushlogViewCell(double width) {
    // Builds an empty cell laid out from the right edge for the given width. At 375 the time and
    // message labels both end at 313, just short of the play button at 319. cellForRow finds the
    // views by their tags, so the tags and view types here must match what it looks up.
    auto cell = std::make_shared<kit::TableViewCell>(kit::TableViewCell::Style::Default, "PushInfoCell");
    cell->selectionStyle = kit::TableViewCell::SelectionStyle::Gray;
    auto name = kit::make<kit::Label>(kit::Rect{12, 4, width - 180, 20}, "");
    name->setTag(PushlogViewController::kNameTag);
    name->setFont(kit::Font::boldSystem(15));
    cell->contentView().addSubview(name);
    auto time = kit::make<kit::Label>(kit::Rect{width - 212, 4, 150, 20}, "");
    time->setTag(PushlogViewController::kTimeTag);
    time->setFont(kit::Font::system(12));
    time->setTextColor(kit::Color::gray(0.45));
    time->setTextAlignment(kit::TextAlignment::Right);
    cell->contentView().addSubview(time);
    auto message = kit::make<kit::Label>(kit::Rect{12, 24, width - 74, 20}, "");
    message->setTag(PushlogViewController::kMessageTag);
    message->setFont(kit::Font::system(13));
    cell->contentView().addSubview(message);
    auto play = kit::make<kit::Button>(kit::Rect{width - 56, 2, 54, 44});
    play->setTag(PushlogViewController::kPlayTag);
    play->setImage(kit::Image::named("addr_playback"));
    play->setImageEdgeInsets({4, 12, 4, 12});
    cell->contentView().addSubview(play);
    return cell;
}

std::shared_ptr<kit::TableViewCell> PushlogViewController::cellForRow(kit::TableView& table, kit::IndexPath index) {
    auto cell = table.dequeueReusableCell("PushInfoCell");
    if (!cell) cell = pushlogViewCell(table.bounds().width());
    // The list can be emptied before the table is reloaded; such a row gets the cell without new
    // content instead of an access out of range.
    if (index.row < 0 || size_t(index.row) >= items.size()) return cell;
    const PushItem& item = *items[size_t(index.row)];
    auto& content = cell->contentView();
    if (auto* l = dynamic_cast<kit::Label*>(content.viewWithTag(kNameTag))) l->setText(item.machineName);
    if (auto* l = dynamic_cast<kit::Label*>(content.viewWithTag(kTimeTag))) l->setText(pushLogTimeText(item.serverTime));
    if (auto* l = dynamic_cast<kit::Label*>(content.viewWithTag(kMessageTag))) l->setText(item.message);
    if (auto* play = dynamic_cast<kit::Button*>(content.viewWithTag(kPlayTag))) {
        play->setHidden(!item.addrItem);
        // A reused cell still carries the action of the row it showed before; without this, one
        // tap would start that row as well.
        play->removeActions(kit::TouchUpInside);
        const int buttonRow = index.row;
        play->addAction(kit::TouchUpInside, [this, buttonRow](kit::Control&) { PlayAction(buttonRow); });
    }
    return cell;
}

double PushlogViewController::heightForRow(kit::TableView&, kit::IndexPath) { return rowHeight_; }

// Rows that cannot be played lose their selection at once. For the others the row is remembered,
// so that it can be selected again after playback.
void PushlogViewController::didSelectRow(kit::TableView& table, kit::IndexPath index) {
    if (index.row < 0 || size_t(index.row) >= items.size() || !items[size_t(index.row)]->addrItem) {
        table.deselectRow(index, true);
        return;
    }
    row = index.row;
    if (kit::Screen::main().isTablet()) {
        navigationItem().setRightBarButtonItem(nullptr);
        // The visibility has to be read before the controls are hidden below; handlePlayFinish
        // brings back just those that were showing.
        bTopPullVisible = top_ && !top_->isHidden();
        bBottomPullVisible = bottom_ && !bottom_->isHidden();
        if (top_) top_->setHidden(true);
        if (bottom_) bottom_->setHidden(true);
    }
    doPushLogPlayback(items[size_t(index.row)]);
}

void PushlogViewController::PlayAction(int buttonRow) {
    if (buttonRow < 0 || size_t(buttonRow) >= items.size() || !items[size_t(buttonRow)]->addrItem) return;
    row = buttonRow;
    // A tap on the button does not select the row as a tap on the row does, so it is selected
    // here.
    if (table_) table_->selectRow(kit::IndexPath{0, buttonRow}, false, kit::TableView::ScrollPosition::None);
    doPushLogPlayback(items[size_t(buttonRow)]);
}

void PushlogViewController::doPushLogPlayback(const std::shared_ptr<PushItem>& item) {
    if (!item || !item->addrItem) return;
    // Recorded before the host starts, because the destructor and viewWillAppearManual rely on
    // playItem to know which connection to close.
    playItem = item;
    item->playing = 1;
    // The log gives a single moment, while the host needs a channel with a start and an end;
    // pushLogPlayWindow derives them from the event's time and channel.
    const PushLogPlayWindow w = pushLogPlayWindow(item->serverTime, item->channel);
    host_.startPushLogPlayback(item->addrItem, w.channel, w.start, w.end);
}

// Reverses what didSelectRow did to the trash button and pull controls on a tablet; phones had
// nothing hidden.
void PushlogViewController::handlePlayFinish() {
    if (!kit::Screen::main().isTablet()) return;
    updateRightItem();
    if (top_ && bTopPullVisible) top_->setHidden(false);
    if (bottom_ && bBottomPullVisible) bottom_->setHidden(false);
}

void PushlogViewController::closeSelf() {
    if (auto* nav = navigationController()) nav->popViewController(true);
}

// --- Pull controls. On tablets a drag that ended is not followed until the next one begins.

void PushlogViewController::scrollViewWillBeginDragging(kit::ScrollView&) { bSkipScrollAction = false; }

void PushlogViewController::scrollViewDidScroll(kit::ScrollView& scrollView) {
    if (bSkipScrollAction) return;
    if (top_) top_->scrollViewDidScroll(scrollView);
    if (bottom_) bottom_->scrollViewDidScroll(scrollView);
}

void PushlogViewController::scrollViewWillEndDragging(kit::ScrollView& scrollView, kit::Point, kit::Point* target) {
    if (bSkipScrollAction) return;
    if (top_) top_->scrollViewWillEndDragging(scrollView, target);
    if (bottom_) bottom_->scrollViewWillEndDragging(scrollView, target);
    // Set after both controls have seen the end of this drag, so they can still react to it; the
    // scrolling that follows is then ignored.
    if (kit::Screen::main().isTablet()) bSkipScrollAction = true;
}

// --- Push and network events.

bool PushlogViewController::canHandlePushNotification() {
    // A load is not interrupted: the flag is true from loadPushlog until finishPushRequestThread.
    // Otherwise an open alert is closed first, so it does not stand in the way of what the
    // notification brings up.
    if (bNetworkAction) return false;
    closeAlertView();
    return true;
}

void PushlogViewController::handlePushNotification() {
    // The clean-up is passed as a callback, so leaving playback for a notification uses the same
    // steps as an ordinary return.
    leavePlaybackForPush(*this, host_, iViewState == 1, playViewController, [this] { viewWillAppearManual(); });
}

void PushlogViewController::handleNetworkNotification() {
    // A network event matters here just while playback is open; the log list itself stays as it
    // is.
    if (iViewState != 1) return;
    if (auto* nav = navigationController()) nav->popViewController(true);
}
