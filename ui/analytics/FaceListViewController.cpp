/*
 * Runs one table that shows either the persons or plates stored on a device or the paged event
 * log, with bConfigMode choosing between them. viewDidLoad resets the state and starts
 * requestListThread; its worker posts the records to the main thread, and face mode then fetches
 * photos before finishFaceListRequestThread. The log goes from refreshLog through requestLogThread
 * to finishLogRequestThread, which appends each page to items. The two loads share the busy flag
 * and the bars, so bListLoading and bLogLoading make the later one to end release them. viewState
 * remembers which page was opened on top, so that viewWillAppear can follow it up.
 */
#include "ui/analytics/FaceListViewController.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>

#include "app/AddrItem.h"
#include "app/BarTint.h"
#include "compat/Log.h"
#include "kit/AlertController.h"
#include "kit/Bars.h"
#include "kit/Control.h"
#include "kit/Image.h"
#include "kit/Inputs.h"
#include "kit/Label.h"
#include "kit/LoadMoreControl.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/Screen.h"
#include "ui/analytics/FaceDetailViewController.h"
#include "kit/TextField.h"
#include "live/view/VideoViewController.h"
#include "ui/analytics/EntryText.h"
#include "ui/analytics/FaceListRules.h"

using namespace std::chrono_literals;

namespace analytics {

namespace {

// Cell views by tag.
constexpr int kPhotoTag = 1, kNameTag = 2, kTimeTag = 3, kIconTag = 4;
// Column i of a plate cell carries tag 11 + i. cellForRow creates and finds the labels through
// that sum, so the tags must stay consecutive.
constexpr int kPlateColumnTag = 11;  // 11, 12, 13
constexpr double kToolbarHeight = 44, kSearchBarHeight = 44;
const kit::Color kHeaderGrey = kit::Color::gray(0.878);
const kit::Color kMissingPhoto = kit::Color::gray(0.9);

// Nodes without text are left out, so the result can be shorter than the chain.
std::vector<std::string> chainTexts(const ZKV::_tagZKV_StringLinkList* node) {
    std::vector<std::string> out;
    for (; node; node = node->pNext)
        if (node->pText) out.emplace_back(node->pText);
    return out;
}

// Counts nodes with and without text. finishLogRequestThread relies on this to compare the records
// received with the page size.
int chainLength(const ZKV::_tagZKV_StringLinkList* node) {
    int n = 0;
    for (; node; node = node->pNext) ++n;
    return n;
}

kit::Image photoAt(const std::string& path) {
    // An empty path means no photo is known, and gives a null image without trying to load
    // anything. cellForRow shows the grey box for it.
    if (path.empty()) return {};
    return kit::Image::load(path);
}

// A toolbar button: its image above its title.
std::shared_ptr<kit::Button> toolButton(const kit::Rect& frame, const std::string& image, const std::string& title) {
    auto button = kit::make<kit::Button>(frame);
    auto picture = kit::make<kit::ImageView>(kit::Rect{(frame.width() - 24) / 2, 3, 24, 24});
    picture->setImage(kit::Image::named(image).tinted(kit::Color::white()));
    picture->setTag(1);
    button->addSubview(picture);
    auto label = kit::make<kit::Label>(kit::Rect{0, 28, frame.width(), 13}, title);
    label->setFont(kit::Font::system(11));
    label->setTextColor(kit::Color::white());
    label->setTextAlignment(kit::TextAlignment::Center);
    label->setTag(2);
    button->addSubview(label);
    return button;
}

void setToolEnabled(kit::Button* button, bool on) {
    // Callers pass the button's raw pointer, which is null until loadView has built the toolbar.
    if (!button) return;
    button->setEnabled(on);
    button->setAlpha(on ? 1 : 0.4);
}

}  // namespace

// The search bar's events, handed to the screen (the bar holds its delegate weakly).
struct FaceListViewController::SearchBridge : kit::SearchBarDelegate {
    // The screen owns this bridge through searchBridge_, so a strong pointer back would form a
    // cycle and neither would be freed.
    std::weak_ptr<FaceListViewController> screen;
    void searchBarTextDidChange(kit::SearchBar&, const std::string& text) override {
        if (auto s = screen.lock()) s->searchTextChanged(text);
    }
    void searchBarCancelButtonClicked(kit::SearchBar&) override {
        if (auto s = screen.lock()) s->searchCancel();
    }
    // The filter already follows each text change, so the search key only has to put the keyboard
    // away.
    void searchBarSearchButtonClicked(kit::SearchBar& bar) override { bar.searchField().resignFirstResponder(); }
};

// What the list worker read; its records are freed unless the screen took them.
struct FaceListViewController::ListReply {
    // configRead says that the configuration was asked for, configOK that the answer was good. A
    // reload after an edit leaves both false.
    bool configRead = false, configOK = false, listOK = false;
    ZKV::_tagZKV_FR fr{};
    ZKV::_tagZKV_LPR lpr{};
    ZKV::_tagZKV_StringLinkList* list = nullptr;
    ListReply() = default;
    // A copy would hold the same chains, and the two destructors would free them twice.
    ListReply(const ListReply&) = delete;
    ~ListReply() {
        ZKV::freeFRRecord(&fr);
        ZKV::freeLPRRecord(&lpr);
        ZKV::freeStringLinkList(list);
    }
};

FaceListViewController::FaceListViewController(std::shared_ptr<FaceListHost> host) : host_(std::move(host)) {}

FaceListViewController::~FaceListViewController() {
    // The screen owns both chains and both records. A running worker holds a strong reference to
    // the screen, so this cannot happen while a worker is walking a chain.
    ZKV::freeStringLinkList(pList);
    ZKV::freeStringLinkList(pLog);
    ZKV::freeFRRecord(&frConfig);
    ZKV::freeLPRRecord(&lprConfig);
}

std::weak_ptr<FaceListViewController> FaceListViewController::weakSelf() { return strongSelf(); }

std::shared_ptr<FaceListViewController> FaceListViewController::strongSelf() {
    return std::static_pointer_cast<FaceListViewController>(shared_from_this());
}

// ------------------------------------------------------------------------------ opening

void FaceListViewController::loadView() {
    kit::ViewController::loadView();
    const kit::Rect b = view()->bounds();
    view()->setBackgroundColor(kit::Color::white());
    // The table ends 44 points above the bottom edge to leave room for the toolbar, and the
    // resizing masks keep that split when the view changes size.
    table_ = kit::make<kit::TableView>(kit::Rect{0, 0, b.width(), b.height() - kToolbarHeight},
                                       kit::TableView::Style::Plain);
    table_->setAutoresizingMask(kit::FlexibleWidth | kit::FlexibleHeight);
    view()->addSubview(table_);
    auto self = strongSelf();
    table_->setDataSource(std::static_pointer_cast<kit::TableViewDataSource>(self));
    table_->setTableDelegate(std::static_pointer_cast<kit::TableViewDelegate>(self));
    // Made once and kept, because it holds the chosen search time while viewForHeader builds a new
    // header around it on each redraw.
    displayLabel_ = kit::make<kit::Label>(kit::Rect{0, 0, 150, kFaceHeaderHeight}, "");
    displayLabel_->setFont(kit::Font::system(12));
    displayLabel_->setTextAlignment(kit::TextAlignment::Right);
    buildToolbar();
}

void FaceListViewController::buildToolbar() {
    const kit::Rect b = view()->bounds();
    toolbar_ = kit::make<kit::View>(kit::Rect{0, b.height() - kToolbarHeight, b.width(), kToolbarHeight});
    toolbar_->setAutoresizingMask(kit::FlexibleWidth | kit::FlexibleTopMargin);
    toolbar_->setBackgroundColor(kit::Color{0, 0.56, 0.66, 1});
    // The toolbar has two halves. Add and Reload share the left one, and updateToolbar shows Add
    // in list view and Reload in log view.
    const double w = b.width() / 2;
    addButton_ = toolButton({0, 0, w, kToolbarHeight}, "addr_add", kit::localized("Add"));
    addButton_->addAction(kit::TouchUpInside, [this](kit::Control&) { addAction(); });
    reloadButton_ = toolButton({0, 0, w, kToolbarHeight}, "addr_refresh", kit::localized("Reload"));
    reloadButton_->addAction(kit::TouchUpInside, [this](kit::Control&) { refreshAction(); });
    reloadButton_->setHidden(true);
    deleteButton_ = toolButton({w, 0, w, kToolbarHeight}, "trash_off", kit::localized("Delete"));
    deleteButton_->addAction(kit::TouchUpInside, [this](kit::Control&) { editAction(); });
    for (const auto& button : {addButton_, reloadButton_, deleteButton_}) {
        button->setAutoresizingMask(kit::FlexibleWidth);
        toolbar_->addSubview(button);
    }
    // Both stay disabled until the list has arrived. updateDeleteButton enables them once
    // bListLoading is false.
    setToolEnabled(addButton_.get(), false);
    setToolEnabled(deleteButton_.get(), false);
    view()->addSubview(toolbar_);
}

void FaceListViewController::viewDidLoad() {
    const bool pad = host_->isPad();
    // Without events or plates there is no segment control and so no way into segmentAction, which
    // is what switches to the log.
    if (bFREvents || bLPRMode) {
        segment_ = kit::make<kit::SegmentedControl>(
            std::vector<std::string>{kit::localized("Config"), kit::localized("Log")});
        segment_->setImage(kit::Image::named(bLPRMode ? "lpr_config" : "face_config"), 0);
        segment_->setImage(kit::Image::named("face_log"), 1);
        segment_->setWidth(50, 0);
        segment_->setWidth(50, 1);
        segment_->setFrame({0, 0, 100, 30});
        segment_->setTintColor(kit::Color::white());
        segment_->setSelectedSegmentIndex(0);
        segment_->addAction(kit::ValueChanged, [this](kit::Control&) { segmentAction(segment_->selectedSegmentIndex()); });
        navigationItem().setTitleView(segment_);
    } else {
        setTitle(kit::localized("Face Recognition"));
    }

    // A view that is loaded again starts from list view with no rows, no filter and no log read.
    bConfigMode = true;
    bLogLoad = bLogLoadEnd = isFiltered = bSearchBarShow = isReloadWithTime = isSearchAction = false;
    items.clear();
    filterArray.clear();
    // A starting value only; viewDidAppear replaces it once the height of the table is known.
    pageCount = kFirstLogPageCount;

    if (pad) {
        closeItem_ = kit::BarButtonItem::withImage(kit::Image::named("pad_close2"), [this](auto&) { closeAction(); });
        navigationItem().setLeftBarButtonItem(closeItem_);
        view()->setBorder(1, kit::Color::gray(0.5));
    } else {
        navigationItem().setHidesBackButton(true);
    }

    // Made in both modes: plate mode shows it at once, while face mode shows a spinner first and
    // gets this button in log view through showRightButton.
    searchItem_ = kit::BarButtonItem::withSystemItem(kit::BarButtonItem::SystemItem::Search,
                                                     [this](auto&) { searchAction(); });
    if (bLPRMode) {
        searchBar_ = kit::make<kit::SearchBar>(kit::Rect{0, 0, pad ? 414 : view()->bounds().width(), kSearchBarHeight});
        searchBar_->setPlaceholder(kit::localized("Plate"));
        searchBar_->setShowsCancelButton(true);
        searchBridge_ = std::make_shared<SearchBridge>();
        searchBridge_->screen = weakSelf();
        searchBar_->setDelegate(searchBridge_);
        navigationItem().setRightBarButtonItem(searchItem_);
    } else {
        auto indicator = kit::make<kit::ActivityIndicator>(kit::ActivityIndicator::Style::White);
        indicator->startAnimating();
        indicatorItem_ = kit::BarButtonItem::withCustomView(indicator);
        navigationItem().setRightBarButtonItem(indicatorItem_);
    }
    updateToolbar();

    loadMore_ = kit::make<kit::LoadMoreControl>();
    loadMore_->attachTo(*table_);
    loadMore_->setHidden(true);
    loadMore_->onTriggered = [this](kit::LoadMoreControl&) {
        // A pull is ignored in list view, after the last page and while a page is on its way. A
        // second refreshLog at that point would free pLog under the running load.
        if (!bConfigMode && !bLogLoadEnd && !bLogLoading) refreshLog(false);
    };

    prepareFaceFolders();

    // The old records are freed before being zeroed; zeroing first would lose the pointers to
    // their chains.
    ZKV::freeFRRecord(&frConfig);
    ZKV::freeLPRRecord(&lprConfig);
    frConfig = {};
    lprConfig = {};
    ZKV::freeStringLinkList(pList);
    ZKV::freeStringLinkList(pLog);
    pList = pLog = nullptr;
    // Set before the worker starts, so that row taps and the detail button are refused from the
    // first moment until finishFaceListRequestThread clears them.
    bListLoading = bNetworkAction = true;
    host_->setIsNetworkBusy(true);
    host_->showActivityView(0);
    navigationItem().setHidesBackButton(true);
    requestListThread(true);
}

void FaceListViewController::viewWillAppear(bool animated) {
    kit::ViewController::viewWillAppear(animated);
    app::whiteBarItems(*this);
    const int state = viewState;
    // Cleared before the switch, so that each return is handled once and the next disappearance
    // counts as leaving unless another page is opened. State 1 follows the log time page, 2 the
    // person editor and 4 the plate form; 3 needs no follow-up.
    viewState = 0;
    switch (state) {
    case 1:
        // timeAction clears isSearchAction before it opens the page, so it is true here only if a
        // search was asked for in the meantime. Coming back without one leaves the log as it was.
        if (isSearchAction && !host_->bReturnRoot()) {
            isSearchAction = false;
            isReloadWithTime = true;
            // Makes sure that startTime_ holds a value before it is dereferenced for the label.
            if (!startTime_) startTime_ = static_cast<int64_t>(std::time(nullptr));
            displayLabel_->setText(faceSearchTimeText(*startTime_));
            refreshLog(true);
        }
        break;
    case 2:
        if (bNeedReloadList) {
            // The reload redraws the table itself, so the plain redraw is needed only when the
            // list has not changed.
            reloadListAfterEdit(false);
        } else if (bReloadTable) {
            bReloadTable = false;
            redrawTable();
        }
        break;
    case 4:
        if (bNeedReloadList) reloadListAfterEdit(true);
        break;
    default: break;
    }
}

void FaceListViewController::reloadListAfterEdit(bool plateForm) {
    ZKV::freeStringLinkList(pList);
    // The pointer is cleared with the chain, since redrawTable below counts rows through pList.
    // The filter goes too, because its rows were copied from the old list.
    pList = nullptr;
    isFiltered = false;
    filterArray.clear();
    setToolEnabled(addButton_.get(), false);
    setToolEnabled(deleteButton_.get(), false);
    if (plateForm) {
        navigationItem().setRightBarButtonItem(nullptr);
        navigationItem().setHidesBackButton(true);
    }
    // Set before redrawTable, because viewForHeader hides the detail button according to this
    // flag.
    bListLoading = true;
    host_->setIsNetworkBusy(true);
    redrawTable();
    // The configuration is not read again, and in face mode this path also goes without the photo
    // prefetch.
    requestListThread(false);
}

void FaceListViewController::viewDidAppear(bool animated) {
    kit::ViewController::viewDidAppear(animated);
    // The sizes are worked out only on the first appearance, so the page size does not change
    // between the pages of one log.
    if (!firstAppear_) return;
    firstAppear_ = false;
    FaceScreenShape shape;
    const kit::Screen& screen = kit::Screen::main();
    shape.tablet = host_->isPad();
    // A phone starts from the whole screen and hands over the status bar and bottom inset
    // separately; a tablet starts from the view's own height, since the screen can be smaller than
    // the display.
    shape.viewHeight = shape.tablet ? view()->bounds().height() : screen.bounds().height();
    shape.statusBarHeight = screen.statusBarHeight();
    shape.bottomInset = screen.safeAreaInsets().bottom;
    tableHeight = faceTableHeight(shape);
    // pageCount goes in as the current value and comes back fitted to the table height, together
    // with the row height that heightForRow uses for the log.
    const FaceLogPaging paging = faceLogPaging(tableHeight, bLPRMode, pageCount);
    pageCount = paging.pageCount;
    logCellHeight = paging.logCellHeight;
}

void FaceListViewController::viewWillDisappear(bool animated) {
    kit::ViewController::viewWillDisappear(animated);
    app::restoreBarItems(*this);
    // A value other than 0 means that one of the screen's own pages is covering it, so the search
    // bar and the live view behind are left alone.
    if (viewState != 0) return;
    if (bLPRMode && bSearchBarShow) closeSearchBar();
    // A phone's back button pops the screen: the live view takes its place again.
    if (isMovingFromParent()) closeAction();
}

void FaceListViewController::viewDidDisappear(bool animated) {
    kit::ViewController::viewDidDisappear(animated);
    // The table is taken apart only when the screen is really popped. A covered screen needs its
    // data source again on return.
    if (viewState != 0 || !isMovingFromParent()) return;
    if (loadMore_) loadMore_->removeFromSuperview();
    if (table_) {
        table_->setDataSource({});
        table_->setTableDelegate({});
    }
}

void FaceListViewController::viewDidLayoutSubviews() {
    if (loadMore_) loadMore_->placeUnderContent();
}

void FaceListViewController::closeAction() {
    // The parent is held weakly; if it has already gone, closing does nothing here.
    if (auto parent = parentView.lock()) parent->handleFaceClose(bLPRMode);
}

// ------------------------------------------------------------------------------ list load

void FaceListViewController::requestListThread(bool readConfig) {
    auto self = strongSelf();
    auto host = host_;
    auto entry = curItem;
    // The mode, host and device entry are captured up front, so the worker does not read these
    // fields of the screen while the main thread may change them.
    const bool lpr = bLPRMode;
    host_->startTask([self, host, entry, lpr, readConfig]() mutable {
        auto reply = std::make_shared<ListReply>();
        if (readConfig) {
            // Set even if the read below fails; configOK carries the outcome. The list is
            // requested in either case.
            reply->configRead = true;
            const int r = lpr ? host->normalCGIRequest(3, 70, entry, nullptr, &reply->lpr)
                              : host->normalCGIRequest(3, 54, entry, nullptr, &reply->fr);
            reply->configOK = r == 1;
        }
        const int r = host->normalCGIRequest(lpr ? 41 : 32, 37, entry, nullptr, &reply->list);
        reply->listOK = r == 1;
        if (!reply->listOK) vm_log_warning("FaceListViewController: the %s list was not read (%d)", lpr ? "plate" : "face", r);
        kit::RunLoop::main().post([self = std::move(self), reply, readConfig] {
            if (reply->configRead) {
                if (self->bLPRMode) {
                    ZKV::freeLPRRecord(&self->lprConfig);
                    // The assignment copies the record with its pointers. The reply's copy must be
                    // emptied next, or its destructor would free chains that now belong to the
                    // screen; the list pointer is handed over in the same way.
                    self->lprConfig = reply->lpr;
                    reply->lpr = {};
                } else {
                    ZKV::freeFRRecord(&self->frConfig);
                    self->frConfig = reply->fr;
                    reply->fr = {};
                    // The display text is refreshed only from a configuration that was read
                    // successfully.
                    if (reply->configOK) self->updateConfigInfo();
                }
            }
            ZKV::freeStringLinkList(self->pList);
            self->pList = reply->list;
            reply->list = nullptr;
            self->isReQuestOK = reply->listOK;
            // Plates have no list photos, and a reload after an edit skips them, so both finish at
            // once. Only the first face load goes through the photo worker.
            if (self->bLPRMode || !readConfig) {
                self->finishFaceListRequestThread();
                return;
            }
            self->prevFinishFaceListRequestThread(reply->listOK);
        });
    });
}

// Face mode: the list shows before its photos arrive; the photos come on a further worker.
void FaceListViewController::prevFinishFaceListRequestThread(bool ok) {
    // A first log page, with queryAction 0, uses the same activity view. While one is loading the
    // view stays up, and finishLogRequestThread hides it.
    if (!bLogLoading || queryAction != 0) host_->hideActivityView();
    if (bConfigMode) redrawTable();
    auto self = strongSelf();
    // bListLoading stays true while this worker runs, so taps on rows are still refused although
    // the list is already visible.
    host_->startTask([self = std::move(self)]() mutable {
        self->prefetchListPhotos();
        kit::RunLoop::main().post([self = std::move(self)] { self->finishFaceListRequestThread(); });
    });
}

void FaceListViewController::finishFaceListRequestThread() {
    vm_log("FaceListViewController: list loaded, %d rows", rowCount());
    if (!(bLogLoading && queryAction == 0)) host_->hideActivityView();
    // If the log is still loading, the busy flag, the bars and the right button are left as they
    // are, and finishLogRequestThread releases them.
    if (!bLogLoading) {
        bNetworkAction = false;
        host_->setIsNetworkBusy(false);
        setBarsEnabled(true);
        if (!bLPRMode) showRightButton(!bConfigMode);
    }
    // Must come before updateToolbar, which enables Add and Delete according to this flag.
    bListLoading = false;
    if (bConfigMode && isReQuestOK) redrawTable();
    bNeedReloadList = false;
    updateToolbar();
    if (!bLogLoading) {
        if (closeItem_) closeItem_->setEnabled(true);
        if (bLPRMode) navigationItem().setRightBarButtonItem(searchItem_);
        // Only phones get the back button; a tablet has its close button instead.
        if (!host_->isPad()) navigationItem().setHidesBackButton(false);
    }
}

// ------------------------------------------------------------------------------ log load

void FaceListViewController::refreshLog(bool firstPage) {
    // pLog holds just the latest page, while items collects the rows of all pages loaded so far.
    // The old page can therefore be freed without losing rows on screen.
    ZKV::freeStringLinkList(pLog);
    pLog = nullptr;
    if (firstPage) {
        // A first page starts paging afresh: the end mark is lifted, the rows are dropped and the
        // emptied table is shown while the load runs.
        bLogLoadEnd = false;
        queryAction = 0;
        items.clear();
        host_->showActivityView(0);
        redrawTable();
    } else {
        // With 2 the rows in items stay, and finishLogRequestThread appends to them and tells the
        // load-more control that its pull is done.
        queryAction = 2;
    }
    bNetworkAction = true;
    host_->setIsNetworkBusy(true);
    bLogLoading = true;
    isLogQueryOK = false;
    // Touches on the table and navigation bar are switched off, so the mode cannot be changed from
    // the bar while the page is loading.
    setBarsEnabled(false);
    requestLogThread();
}

void FaceListViewController::requestLogThread() {
    FaceLogQueryState state;
    state.pageCount = pageCount;
    state.queryAction = queryAction;
    state.isReloadWithTime = isReloadWithTime;
    state.startTime = startTime_.value_or(static_cast<int64_t>(std::time(nullptr)));
    // A further page continues from the last row held: if that row has EventID=120, "120" goes
    // into the query. With no rows the field keeps its default.
    if (!items.empty()) state.lastEventID = entryValue(items.back(), "EventID").value_or("");
    state.filter = bLPRMode ? strLprLogPlate : strFrLogName;
    const bool needsClock = faceLogNeedsClock(state);
    // The query is shared with the worker because it has to outlive this method.
    auto query = std::make_shared<ZKV::_tagZKV_REQ_EventLog>(faceLogQuery(state));

    auto self = strongSelf();
    auto host = host_;
    auto entry = curItem;
    const bool lpr = bLPRMode;
    host_->startTask([self, host, entry, lpr, needsClock, query]() mutable {
        std::string pDeviceTime;
        ZKV::_tagZKV_StringLinkList* log = nullptr;
        int result = 1;
        bool clockFailed = false;
        // When the query needs the device clock, it is read first. If that fails the log request
        // is skipped, log stays null and the result counts as a failure.
        if (needsClock) {
            char* text = nullptr;
            result = host->normalCGIRequest(16, 0, entry, nullptr, &text);
            if (text) pDeviceTime = text;
            // The text has been copied, so the buffer can go; delete[] on a null pointer does
            // nothing, which covers a call that returned no text.
            delete[] text;
            clockFailed = result != 1;
        }
        if (!clockFailed) result = host->normalCGIRequest(lpr ? 41 : 32, 17, entry, query.get(), &log);
        const bool ok = result == 1;
        kit::RunLoop::main().post([self = std::move(self), host, log, ok, clockFailed, pDeviceTime]() mutable {
            ZKV::freeStringLinkList(self->pLog);
            self->pLog = log;
            self->isLogQueryOK = ok;
            // A failure has no photos to fetch and plate rows show none, so both finish now. A
            // face log first fetches its snapshots on another worker, and its rows appear after
            // that.
            if (!ok || self->bLPRMode) {
                if (!ok && clockFailed) vm_log_warning("FaceListViewController: the device clock was not read");
                self->finishLogRequestThread(pDeviceTime, clockFailed);
                return;
            }
            host->startTask([self = std::move(self), pDeviceTime]() mutable {
                self->prefetchLogPhotos();
                kit::RunLoop::main().post(
                    [self = std::move(self), pDeviceTime] { self->finishLogRequestThread(pDeviceTime, false); });
            });
        });
    });
}

// A clock that could not be read ended the load without a message.
void FaceListViewController::finishLogRequestThread(const std::string& pDeviceTime, bool clockFailed) {
    vm_log("FaceListViewController: log page, %s", isLogQueryOK ? "loaded" : "failed");
    host_->hideActivityView();
    // Mirrors finishFaceListRequestThread: if the list is still loading, the shared busy state is
    // left for that method to release.
    if (!bListLoading) {
        bNetworkAction = false;
        host_->setIsNetworkBusy(false);
        setBarsEnabled(true);
        if (bLPRMode) navigationItem().setRightBarButtonItem(searchItem_);
        else showRightButton(!bConfigMode);
        if (!host_->isPad()) navigationItem().setHidesBackButton(false);
    }
    bLogLoading = false;
    // A chosen search time applies to one load only; the next first page decides afresh.
    isReloadWithTime = false;
    const int received = chainLength(pLog);
    if (isLogQueryOK) {
        // Only a first page takes over the device's clock as the start time. The text is empty
        // when the clock was not requested, which leaves a time chosen by the user in place.
        if (queryAction == 0 && !pDeviceTime.empty()) {
            if (const auto clock = parseDeviceClock(pDeviceTime)) {
                startTime_ = secondsOfTime(*clock);
                queryTime = *clock;
            }
        }
        // chainTexts returns its own copies, so moving them out leaves the chain in pLog intact.
        for (std::string& text : chainTexts(pLog)) items.push_back(std::move(text));
        if (!bConfigMode) redrawTable();
    } else if (!clockFailed) {
        showAlert(kit::localized("Failed to load event log(s)!"), host_->strOK(), "", {});
    }
    if (loadMore_) {
        if (queryAction == 2) loadMore_->loadingFinished();
        // A failed page leaves paging where it was, so the user can pull again.
        if (isLogQueryOK) {
            // A page shorter than requested is the last. With a pageCount of 20, 19 records end
            // the paging; exactly 20 keep the control, and an empty next page would then end it.
            bLogLoadEnd = received < pageCount;
            loadMore_->setHidden(bLogLoadEnd || bConfigMode);
            if (queryAction == 0 && !bLogLoadEnd) loadMore_->placeUnderContent();
        }
    }
    // In list view the same button deletes persons or plates, so the log must not change its state
    // there.
    if (!bConfigMode) setToolEnabled(deleteButton_.get(), !items.empty());
}

// ------------------------------------------------------------------------------ bars

void FaceListViewController::setBarsEnabled(bool on) {
    if (table_) table_->setUserInteractionEnabled(on);
    if (auto* nav = navigationController()) nav->navigationBar().setUserInteractionEnabled(on);
}

// Face mode's right button: the search button in log view, nothing in list view.
void FaceListViewController::showRightButton(bool search) {
    navigationItem().setRightBarButtonItem(search ? searchItem_ : nullptr);
}

void FaceListViewController::updateToolbar() {
    // Before loadView there are no buttons to update.
    if (!addButton_) return;
    addButton_->setHidden(!bConfigMode);
    reloadButton_->setHidden(bConfigMode);
    updateDeleteButton();
}

void FaceListViewController::updateDeleteButton() {
    // Delete follows whatever is on screen: in list view it needs a finished load and a list that
    // is not empty, in log view at least one row.
    if (bConfigMode) {
        setToolEnabled(addButton_.get(), !bListLoading);
        setToolEnabled(deleteButton_.get(), !bListLoading && pList != nullptr);
    } else {
        setToolEnabled(deleteButton_.get(), !items.empty());
    }
    setToolEnabled(reloadButton_.get(), true);
    // The highlighted trash picture marks the table's edit mode, which exists only in list view.
    const bool editing = bConfigMode && table_ && table_->isEditing();
    if (!deleteButton_) return;  // the view is not loaded
    if (auto* picture = dynamic_cast<kit::ImageView*>(deleteButton_->viewWithTag(1)))
        picture->setImage(editing ? kit::Image::named("trash_on")
                                  : kit::Image::named("trash_off").tinted(kit::Color::white()));
}

// ------------------------------------------------------------------------------ actions

void FaceListViewController::segmentAction(int index) {
    if (index == 1) {
        // The search bar and edit mode are closed while bConfigMode is still true, so that any
        // redraw they cause still shows list rows.
        if (bLPRMode) closeSearchBar();
        if (table_) table_->setEditing(false);
        bConfigMode = false;
        if (!startTime_) startTime_ = static_cast<int64_t>(std::time(nullptr));
        updateToolbar();
        // The log is read only when it is first opened. refreshLog redraws the table itself, hence
        // the return; later switches reuse the rows in items.
        if (!bLogLoad) {
            bLogLoad = true;
            refreshLog(true);
            return;
        }
        // The control comes back only if the last load left more pages to fetch, and list view
        // hides it again.
        if (loadMore_) loadMore_->setHidden(bLogLoadEnd);
        if (!bLPRMode && !bListLoading) showRightButton(true);
    } else {
        bConfigMode = true;
        if (!bLPRMode && !bListLoading) showRightButton(false);
        if (loadMore_) loadMore_->setHidden(true);
        updateToolbar();
    }
    redrawTable();
}

void FaceListViewController::addAction() {
    if (table_) table_->setEditing(false);
    if (bLPRMode) closeSearchBar();
    // Cleared before the page opens, so that viewWillAppear reacts only to what was changed on
    // this visit.
    bNeedReloadList = bReloadTable = false;
    if (bLPRMode) {
        // viewState is set only if the form really opened. Otherwise viewWillDisappear would take
        // a real departure for a covered screen.
        if (host_->openPlateEntry(*this, -1)) viewState = 4;
    } else {
        openPersonEditor(nullptr);
    }
    updateDeleteButton();
}

void FaceListViewController::refreshAction() {
    if (bConfigMode || bLogLoading) return;
    // Reload drops the name or plate filter of the current mode as well as the chosen time, so the
    // log is read again without them.
    if (bLPRMode) strLprLogPlate.clear();
    else strFrLogName.clear();
    isReloadWithTime = false;
    displayLabel_->setText("");
    refreshLog(true);
}

void FaceListViewController::editAction() {
    if (bConfigMode) {
        // In list view the button switches edit mode on and off; a single row is then deleted
        // through commitEditingStyle. In log view it asks about all logs at once.
        if (table_) table_->setEditing(!table_->isEditing(), true);
        updateDeleteButton();
        return;
    }
    showAlert(kit::localized("Delete all logs?"), kit::localized("Yes"), kit::localized("No"),
              [weak = weakSelf()] {
                  // The screen keeps the alert in msgAlert and the alert keeps this block, so a
                  // strong capture would tie the two together and keep both alive.
                  if (auto self = weak.lock()) self->applyWithCmdString("9");
              });
}

void FaceListViewController::detailClick() {
    if (bListLoading || bLogLoading) return;
    // The header's info button serves both views: it opens the time page over the log and the
    // configuration form over the list.
    if (!bConfigMode) {
        timeAction(false);
        return;
    }
    if (bLPRMode) closeSearchBar();
    // State 3 triggers nothing in viewWillAppear, but it is not 0, which stops viewWillDisappear
    // from treating the opened form as the end of the screen.
    if (host_->openConfigForm(*this)) viewState = 3;
}

void FaceListViewController::searchAction() {
    if (!bConfigMode) {
        timeAction(true);
        return;
    }
    if (!bLPRMode || !searchBar_) return;
    // In the plate list the button is a toggle, so a second press closes the bar again.
    if (bSearchBarShow) {
        closeSearchBar();
        return;
    }
    bSearchBarShow = true;
    const kit::Rect t = table_->frame();
    searchBar_->setFrame({0, t.y(), host_->isPad() ? 414 : t.width(), kSearchBarHeight});
    view()->addSubview(searchBar_);
    // The table makes room for the bar: at y 0 and height 600 it moves to y 44 and height 556.
    // closeSearchBar reverses exactly this.
    table_->setFrame({t.x(), t.y() + kSearchBarHeight, t.width(), t.height() - kSearchBarHeight});
}

void FaceListViewController::closeSearchBar() {
    // The guard matters because many callers close the bar without checking. Without it the table
    // would move up and grow by 44 points each time.
    if (!bSearchBarShow || !searchBar_) return;
    bSearchBarShow = false;
    searchBar_->setText("");
    searchBar_->searchField().resignFirstResponder();
    searchBar_->removeFromSuperview();
    const kit::Rect t = table_->frame();
    table_->setFrame({t.x(), t.y() - kSearchBarHeight, t.width(), t.height() + kSearchBarHeight});
    if (isFiltered) {
        // The filter is lifted before the redraw, so that rowCount and rowText go back to the
        // whole list.
        isFiltered = false;
        filterArray.clear();
        redrawTable();
    }
}

void FaceListViewController::searchTextChanged(const std::string& text) {
    if (text.empty()) {
        isFiltered = false;
        filterArray.clear();
    } else {
        isFiltered = true;
        // Each change filters the whole list again and not the last result, so deleting a letter
        // brings rows back.
        filterArray = filterPlates(chainTexts(pList), text);
    }
    redrawTable();
}

// Cancel removes the filter but leaves the bar open; the search button closes it.
void FaceListViewController::searchCancel() {
    if (searchBar_) searchBar_->setText("");
    searchTextChanged("");
}

void FaceListViewController::timeAction(bool fromSearchButton) {
    viewState = 1;
    // Set back here so that returning from the page without a search does not reload the log.
    isSearchAction = false;
    using Mode = FaceListHost::LogTimeMode;
    Mode mode = Mode::PlateLogSearch;
    if (!bLPRMode) {
        mode = fromSearchButton ? Mode::FaceLogSearch : Mode::FaceLogSettings;
        // The settings form of the face log uses state 3, so coming back from it skips the search
        // handling of state 1.
        if (!fromSearchButton) viewState = 3;
    }
    if (!host_->openLogTimePage(*this, mode)) {
        // No page was opened, so the state set above is taken back.
        viewState = 0;
        vm_log_warning("no log time page yet");
    }
}

void FaceListViewController::setLogName(const std::string& name) {
    // A name that does not fit the query is ignored as a whole, and the previous filter stays in
    // force. requestLogThread uses the name in face mode only.
    if (!logNameFits(name)) {
        vm_log_warning("FaceListViewController: a log name of %zu bytes does not fit the query; ignored", name.size());
        return;
    }
    strFrLogName = name;
}

std::optional<std::string> FaceListViewController::getHttpValue(const std::string& key) const {
    const std::string wanted = upper(key) + "=";
    for (const auto* node = frConfig.pHttpData; node; node = node->pNext) {
        if (!node->pText) continue;
        const std::string line = node->pText;
        // Both sides are compared in upper case, but the value is cut from the original line, so
        // its case survives: key "mode" on the line "Mode=Fast" gives "Fast". The first matching
        // line wins, and a missing key gives nullopt, which differs from an empty value.
        const size_t at = upper(line).find(wanted);
        if (at != std::string::npos) return line.substr(at + wanted.size());
    }
    return std::nullopt;
}

void FaceListViewController::openPersonEditor(const ZKV::_tagZKV_StringLinkList* person) {
    kit::NavigationController* nav = navigationController();
    if (!nav) return;
    auto editor = kit::make<FaceDetailViewController>();
    editor->parentViewCtrl = weakSelf();
    // The editor gets its own copy of the text, so it does not depend on the list node. A null
    // person leaves pCurItem unset, as addAction does for a new one.
    if (person && person->pText) editor->pCurItem = std::string(person->pText);
    detailViewCtrl = editor;
    // Set before the push, so that viewWillDisappear sees a covered screen and not one being left.
    viewState = 2;
    nav->pushViewController(editor, true);
}

int FaceListViewController::maxPhoto() {
    // A limit of 0 is taken as not set. It is replaced by 3 in the record itself, so later reads
    // of frConfig see the same value.
    if (frConfig.maxPhoto == 0) frConfig.maxPhoto = 3;
    return frConfig.maxPhoto;
}

// ------------------------------------------------------------------------------ alerts

void FaceListViewController::showAlert(const std::string& message, const std::string& yes, const std::string& no,
                                       std::function<void()> onYes, std::function<void()> onNo) {
    // Only one alert is up at a time; an earlier one is closed without running its callbacks.
    closeAlertView();
    auto alert = std::make_shared<kit::AlertController>("", message);
    auto weak = weakSelf();
    alert->addAction(kit::AlertAction::create(yes, kit::AlertAction::Style::Default,
                                              [weak, onYes = std::move(onYes)](kit::AlertAction&) {
                                                  auto self = weak.lock();
                                                  if (!self) return;
                                                  self->msgAlert.reset();
                                                  // The alert's state is cleared before the callback
                                                  // runs, so onYes can show another alert without
                                                  // closeAlertView trying to dismiss this one.
                                                  self->isAlertShow = false;
                                                  if (onYes) onYes();
                                              }));
    // An empty text leaves out the second button, as for the message about a failed log load.
    if (!no.empty())
        alert->addAction(kit::AlertAction::create(no, kit::AlertAction::Style::Cancel,
                                                  [weak, onNo = std::move(onNo)](kit::AlertAction&) {
                                                      auto self = weak.lock();
                                                      if (!self) return;
                                                      self->msgAlert.reset();
                                                      self->isAlertShow = false;
                                                      if (onNo) onNo();
                                                  }));
    msgAlert = alert;
    isAlertShow = true;
    host_->presentAlert(*this, std::move(alert));
}

void FaceListViewController::closeAlertView() {
    if (!isAlertShow) return;
    // Dismissed only if it is actually being presented; the bookkeeping below is reset in either
    // case.
    if (msgAlert && msgAlert->presentingViewController()) msgAlert->dismiss(false);
    msgAlert.reset();
    isAlertShow = false;
}

// ------------------------------------------------------------------------------ main-thread steps

void FaceListViewController::reloadTableForImage() {
    // Arriving person photos matter only to list view. In log view the redraw is skipped, and the
    // photos show on the next redraw of the list.
    if (bConfigMode) redrawTable();
}

void FaceListViewController::redrawTable() {
    if (!table_) return;
    table_->reloadData();
    // Layout is forced now so that the table's content height is up to date when the load-more
    // control is placed under it.
    table_->layoutIfNeeded();
    if (loadMore_) loadMore_->placeUnderContent();
}

void FaceListViewController::deleteListRow(int row) {
    // The whole table is redrawn from pList, so the deleted entry has to be out of the chain
    // before this is called.
    redrawTable();
    iDelSelected = -1;
    strDelUserID.clear();
    // Once the last entry has gone there is nothing to edit or search, so edit mode and the search
    // bar are closed as well.
    if (!pList) resetEmptyTable();
    else updateDeleteButton();
}

void FaceListViewController::resetEmptyTable() {
    if (table_) table_->setEditing(false);
    if (bLPRMode) closeSearchBar();
    updateDeleteButton();
}

void FaceListViewController::logsCleared() {
    items.clear();
    ZKV::freeStringLinkList(pLog);
    pLog = nullptr;
    // Nothing is left to page through. bLogLoad stays set, so switching views does not read the
    // log again; Reload does, and lifts this mark.
    bLogLoadEnd = true;
    if (loadMore_) loadMore_->setHidden(true);
    redrawTable();
    setToolEnabled(deleteButton_.get(), false);
}

void FaceListViewController::updateConfigInfo() {
    // The array's size is passed along so that the read stays within the fixed field.
    strDisplay = upper(fieldText(frConfig.display, sizeof frConfig.display));
    redrawTable();
}

// ------------------------------------------------------------------------------ rows

ZKV::_tagZKV_StringLinkList* FaceListViewController::listNode(int row) const {
    auto* node = pList;
    for (int i = 0; node && i < row; ++i) node = node->pNext;
    // Row 0 is the head, and a row past the end gives null: with three nodes, row 2 is the last
    // and row 3 is null. A negative row never enters the loop and would otherwise return the head.
    return row >= 0 ? node : nullptr;
}

// rowText tests the modes in the same order: log first, then filter, then the whole list. The two
// must stay in step, or an index would point into the wrong set.
int FaceListViewController::rowCount() const {
    if (!bConfigMode) return static_cast<int>(items.size());
    if (isFiltered) return static_cast<int>(filterArray.size());
    return chainLength(pList);
}

std::string FaceListViewController::rowText(int row) const {
    // A row outside the current set gives an empty text, which shows as an empty cell.
    if (row < 0 || row >= rowCount()) return {};
    if (!bConfigMode) return items[size_t(row)];
    if (isFiltered) return filterArray[size_t(row)];
    const auto* node = listNode(row);
    return node && node->pText ? node->pText : "";
}

double FaceListViewController::heightForRow(kit::TableView&, kit::IndexPath) {
    if (!bConfigMode) return logCellHeight;
    return bLPRMode ? kPlateRowHeight : kFaceRowHeight;
}

double FaceListViewController::heightForHeader(kit::TableView&, int) { return kFaceHeaderHeight; }

std::shared_ptr<kit::View> FaceListViewController::viewForHeader(kit::TableView& table, int) {
    const double width = table.bounds().width();
    auto header = kit::make<kit::View>(kit::Rect{0, 0, width, kFaceHeaderHeight});
    header->setBackgroundColor(kHeaderGrey);
    const FaceHeaderTexts texts = faceHeaderTexts(bLPRMode, bConfigMode, frConfig.bEnable == 1);
    const auto label = [&](const std::string& text, double x, double w, kit::TextAlignment align) {
        auto l = kit::make<kit::Label>(kit::Rect{x, 0, w, kFaceHeaderHeight}, text);
        l->setFont(kit::Font::boldSystem(13));
        l->setTextAlignment(align);
        header->addSubview(l);
    };
    const double detail = texts.detailButton ? 40 : 0;
    if (texts.columns.size() == 3) {
        double x = 8;
        for (size_t i = 0; i < 3; ++i) {
            // The three columns share the width that remains after an 8-point margin on each side,
            // in the same proportions as the labels in cellForRow, so headings and rows line up.
            const double w = (width - 16) * kPlateLogColumns[i];
            label(texts.columns[i], x, w, kit::TextAlignment::Left);
            x += w;
        }
    } else if (texts.columns.size() == 2) {
        label(texts.columns[0], 8, width / 2 - 8, kit::TextAlignment::Left);
        label(texts.columns[1], width / 2, width / 2 - 8 - detail, kit::TextAlignment::Right);
    } else if (!texts.columns.empty()) {
        label(texts.columns[0], 8, width - 16 - detail, kit::TextAlignment::Left);
        // The label ends 8 points before the button. With width 400 and a 40-point button it
        // starts at 202 and ends at 352, and the button begins at 360.
        displayLabel_->setFrame({width - 158 - detail, 0, 150, kFaceHeaderHeight});
        header->addSubview(displayLabel_);
    }
    if (texts.detailButton) {
        auto button = kit::make<kit::Button>(kit::Rect{width - detail, 0, detail, kFaceHeaderHeight});
        button->setImage(kit::Image::named("leftbar_info"));
        // Hidden during either load, when detailClick would refuse the tap anyway.
        button->setHidden(bListLoading || bLogLoading);
        button->addAction(kit::TouchUpInside, [weak = weakSelf()](kit::Control&) {
            if (auto self = weak.lock()) self->detailClick();
        });
        header->addSubview(button);
    }
    return header;
}

std::shared_ptr<kit::TableViewCell> FaceListViewController::cellForRow(kit::TableView& table, kit::IndexPath index) {
    const double width = table.bounds().width();
    const double height = heightForRow(table, index);
    const std::string entry = rowText(index.row);
    if (bLPRMode) {
        // Plate and face cells have different subviews, so each kind has its own reuse name and
        // its labels are created only once.
        auto cell = table.dequeueReusableCell("PlateInfoCell");
        if (!cell) {
            cell = std::make_shared<kit::TableViewCell>(kit::TableViewCell::Style::Default, "PlateInfoCell");
            for (int i = 0; i < 3; ++i) {
                auto l = kit::make<kit::Label>(kit::Rect{}, "");
                l->setTag(kPlateColumnTag + i);
                l->setFont(kit::Font::system(14));
                cell->contentView().addSubview(l);
            }
        }
        std::vector<std::string> texts;
        std::vector<double> shares;
        if (bConfigMode) {
            texts = {entryValue(entry, "Username").value_or(""), entryValue(entry, "Plate").value_or(""), ""};
            // A share of 0 hides the third label in list view. At width 316 there are 300 points
            // to divide, giving 150, 150 and 0. One cell serves both views, so the loop below sets
            // each label afresh.
            shares = {0.5, 0.5, 0};
        } else {
            // A log entry without a Name field falls back to its Username.
            auto name = entryValue(entry, "Name");
            if (!name) name = entryValue(entry, "Username");
            texts = {faceLogTimeText(entryValue(entry, "Timestamp").value_or("")), name.value_or(""),
                     entryValue(entry, "Plate").value_or("")};
            shares = {kPlateLogColumns[0], kPlateLogColumns[1], kPlateLogColumns[2]};
        }
        double x = 8;
        for (int i = 0; i < 3; ++i) {
            auto* l = dynamic_cast<kit::Label*>(cell->contentView().viewWithTag(kPlateColumnTag + i));
            if (!l) continue;
            const double w = (width - 16) * shares[size_t(i)];
            l->setFrame({x, 0, w, height});
            l->setText(texts[size_t(i)]);
            l->setHidden(w <= 0);
            // Only the name column of the log is coloured, by the entry's List value. The others
            // are set back to black because a reused cell may still carry a colour.
            l->setTextColor(!bConfigMode && i == 1 ? faceLogNameColor(entryValue(entry, "List").value_or(""))
                                                   : kit::Color::black());
            x += w;
        }
        return cell;
    }

    auto cell = table.dequeueReusableCell("FaceInfoCell");
    if (!cell) {
        cell = std::make_shared<kit::TableViewCell>(kit::TableViewCell::Style::Default, "FaceInfoCell");
        auto photo = kit::make<kit::ImageView>(kit::Rect{8, 3, 45, 60});
        photo->setTag(kPhotoTag);
        photo->setCornerRadius(5);
        photo->setBorder(1, kit::Color::lightGray());
        photo->setClipsToBounds(true);
        cell->contentView().addSubview(photo);
        auto name = kit::make<kit::Label>(kit::Rect{}, "");
        name->setTag(kNameTag);
        name->setFont(kit::Font::boldSystem(15));
        cell->contentView().addSubview(name);
        auto time = kit::make<kit::Label>(kit::Rect{}, "");
        time->setTag(kTimeTag);
        time->setFont(kit::Font::system(12));
        time->setTextColor(kit::Color::gray(0.45));
        cell->contentView().addSubview(time);
        auto icon = kit::make<kit::ImageView>(kit::Rect{});
        icon->setTag(kIconTag);
        cell->contentView().addSubview(icon);
    }
    auto& content = cell->contentView();
    auto* photo = dynamic_cast<kit::ImageView*>(content.viewWithTag(kPhotoTag));
    auto* name = dynamic_cast<kit::Label*>(content.viewWithTag(kNameTag));
    auto* time = dynamic_cast<kit::Label*>(content.viewWithTag(kTimeTag));
    auto* icon = dynamic_cast<kit::ImageView*>(content.viewWithTag(kIconTag));
    if (!photo || !name || !time || !icon) return cell;
    double boxH = 60, boxW = 45;
    // Log rows lower than a face row shrink the photo and keep its 3 to 4 shape: a height of 42
    // gives a box 40 high and 30 wide. The lower limit of 1 keeps the size positive.
    if (!bConfigMode && height < kFaceRowHeight) {
        boxH = std::max(1.0, height - 2);
        boxW = boxH * 0.75;
    }
    photo->setFrame({8, (height - boxH) / 2, boxW, boxH});
    // The text starts 8 points to the right of the photo: a 45-point box ends at 53 and the text
    // begins at 61.
    const double textX = 16 + boxW;
    std::string path;
    if (bConfigMode) {
        name->setText(entryValue(entry, "Username").value_or(""));
        name->setTextColor(kit::Color::black());
        name->setFrame({textX, 0, width - textX - 8, height});
        // List rows have no time or icon, but a reused cell may have been a log row, so both are
        // hidden here and shown again in the other branch.
        time->setHidden(true);
        icon->setHidden(true);
        const std::string photos = entryValue(entry, "Photo").value_or("");
        // Only the first name in the comma-separated field is shown. front() relies on splitText
        // returning at least one part.
        path = facePhotoPath(splitText(photos, ',').front());
    } else {
        const std::string stamp = entryValue(entry, "Timestamp").value_or("");
        name->setText(entryValue(entry, "Name").value_or(""));
        name->setTextColor(faceLogNameColor(entryValue(entry, "List").value_or("")));
        // Keeps 40 points free on the right for the event icon, which starts 34 points from the
        // edge and is 24 wide.
        name->setFrame({textX, 2, width - textX - 40, height / 2 - 2});
        time->setHidden(false);
        time->setText(faceLogTimeText(stamp));
        time->setFrame({textX, height / 2, width - textX - 40, height / 2 - 2});
        icon->setHidden(false);
        icon->setImage(kit::Image::named(faceLogEventIcon(entryValue(entry, "EventType").value_or(""))));
        icon->setFrame({width - 34, (height - 24) / 2, 24, 24});
        path = faceLogPhotoPath(stamp, entryValue(entry, "Photo").value_or(""));
    }
    const kit::Image image = photoAt(path);
    photo->setImage(image);
    // The background is set in both cases, so a reused cell does not keep the grey of a missing
    // photo behind a loaded one.
    photo->setBackgroundColor(image.isNull() ? kMissingPhoto : kit::Color::clear());
    return cell;
}

void FaceListViewController::didSelectRow(kit::TableView& table, kit::IndexPath index) {
    const auto deselect = [weak = weakSelf(), index] {
        // The highlight stays for a tenth of a second before it fades. The screen or its table may
        // be gone by then, so both are checked.
        kit::RunLoop::main().postDelayed(100ms, [weak, index] {
            auto self = weak.lock();
            if (self && self->table_) self->table_->deselectRow(index, true);
        });
    };
    // Taps are refused while either load is running, since the rows and the chain behind them are
    // about to be replaced.
    if (bListLoading || bLogLoading || index.row < 0 || index.row >= rowCount()) {
        table.deselectRow(index, false);
        return;
    }
    if (!bConfigMode) {
        host_->openLogItem(*this, index.row);
        deselect();
        return;
    }
    if (bLPRMode) {
        if (host_->openPlateEntry(*this, index.row)) viewState = 4;
        deselect();
        return;
    }
    // Must be set before requestFRPhotoThread, which copies the entry's text from it. The editor
    // opens later, from finishFRPhotoRequestThread, once the missing photos have been tried.
    pCurItem = listNode(index.row);
    host_->setIsNetworkBusy(true);
    requestFRPhotoThread();
    deselect();
}

void FaceListViewController::commitEditingStyle(kit::TableView& table, kit::TableViewCell::EditingStyle style,
                                                kit::IndexPath index) {
    if (style != kit::TableViewCell::EditingStyle::Delete || !bConfigMode) return;
    const auto prompt = deletePrompt(rowText(index.row));
    if (!prompt) return;
    // The row and id are kept while the question is open: Yes reads the id, No clears both, and
    // deleteListRow clears them after a deletion.
    iDelSelected = index.row;
    strDelUserID = prompt->uid;
    showAlert(prompt->question, kit::localized("Yes"), kit::localized("No"),
              [weak = weakSelf()] {
                  auto self = weak.lock();
                  // The command is "1&" followed by the id, so id "7" gives "1&7". Nothing is sent
                  // if the id has been cleared in the meantime.
                  if (self && !self->strDelUserID.empty()) self->applyWithCmdString("1&" + self->strDelUserID);
              },
              [weak = weakSelf()] {
                  auto self = weak.lock();
                  if (!self) return;
                  self->strDelUserID.clear();
                  self->iDelSelected = -1;
              });
}

void FaceListViewController::scrollViewDidScroll(kit::ScrollView& scrollView) {
    // The screen is the table's delegate, so the load-more control learns about scrolling and the
    // end of a drag only through these two methods.
    if (loadMore_) loadMore_->scrollViewDidScroll(scrollView);
}

void FaceListViewController::scrollViewWillEndDragging(kit::ScrollView& scrollView, kit::Point, kit::Point* target) {
    if (loadMore_) loadMore_->scrollViewWillEndDragging(scrollView, target);
}

}  // namespace analytics
