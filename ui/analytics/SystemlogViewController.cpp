/*
 * Shows a device's system log as a table that is filled page by page. The first load, a pull at
 * the top and the control at the bottom all end in loadSystemlog, which lets one query through at
 * a time; doLogRequestThread runs it on a host task and finishLogRequestThread adds the records to
 * the rows on the main thread. bNetworkAction marks the running query, and buffers_ belongs to its
 * worker until the finish. The shared alive_ flag, cleared on closing or destruction, stops a late
 * finish from touching the screen.
 */
#include "ui/analytics/SystemlogViewController.h"

#include <chrono>
#include <cstdlib>

#include "app/AddrItem.h"
#include "app/BarTint.h"
#include "compat/Log.h"
#include "device/CGIInfo.h"
#include "device/CGIReplyRecords.h"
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
#include "kit/Window.h"

using namespace std::chrono_literals;
using namespace ZKV;

namespace analytics {

namespace {

constexpr int kCategoryNVR = 28, kDiskNames = 50, kDisks = 51;
constexpr int kCategoryLog = 30, kLogQuery = 0;

}  // namespace

// The page and both disk records, zeroed at set-up. A query's worker writes them; the main
// thread reads them only in the finish.
struct SystemlogViewController::Buffers {
    _tagZKV_EventLogList data{};
    _tagZKV_NVRHDDInfo pNVRHDDInfo{};
    _tagZKV_HDDPHYInfo pHDDPhysicalInfo{};
};

SystemlogViewController::SystemlogViewController(std::shared_ptr<SystemlogHost> host) : host_(std::move(host)) {}

// A query still running keeps its own reference to the buffers; its finish finds the screen gone.
SystemlogViewController::~SystemlogViewController() { *alive_ = false; }

void SystemlogViewController::loadView() {
    kit::ViewController::loadView();
    table_ = kit::make<kit::TableView>(view()->bounds(), kit::TableView::Style::Plain);
    table_->setAutoresizingMask(kit::FlexibleWidth | kit::FlexibleHeight);
    view()->addSubview(table_);
    auto self = std::static_pointer_cast<SystemlogViewController>(shared_from_this());
    table_->setDataSource(std::static_pointer_cast<kit::TableViewDataSource>(self));
    table_->setTableDelegate(std::static_pointer_cast<kit::TableViewDelegate>(self));
}

void SystemlogViewController::viewDidLoad() {
    bNetworkAction = false;
    const double version = host_->systemVersion();
    if (version >= 10) table_->alwaysBounceVertical = true;
    setTitle(kit::localized("System Log"));
    const bool pad = host_->isPad();
    if (pad) {
        auto close = kit::make<kit::Button>();
        const kit::Image image = kit::Image::named(version >= 11 ? "pad_close2" : "pad_close");
        close->setImage(image);
        close->setBounds({0, 0, image.size().width / 2 + 5, image.size().height / 2 + 5});
        close->setImageEdgeInsets({2, 7, -2, -7});
        close->addAction(kit::TouchUpInside, [this](kit::Control&) { closeAction(nullptr); });
        navigationItem().setRightBarButtonItem(kit::BarButtonItem::withCustomView(close));
        view()->setBorder(0.85, kit::Color::gray(0.5));
    }
    const kit::Screen& screen = kit::Screen::main();
    PushLogScreenShape shape;
    shape.tablet = pad;
    // The view may not be in a window yet when it loads, so the screen's width stands in for the
    // window's.
    shape.width = view()->window() ? view()->window()->bounds().width() : screen.bounds().width();
    shape.height = screen.bounds().height();
    shape.bottomInset = screen.safeAreaInsets().bottom;
    shape.statusBarHeight = screen.statusBarHeight();
    // Must be set before the first load below: the count is sent as the number of records to ask
    // for, and the finish compares against it to decide whether more may follow.
    pageCount = systemLogPageCount(shape);
    rowHeight_ = systemLogRowHeight(shape);

    top_ = kit::make<kit::RefreshControl>(kPullHeight);
    top_->attachTo(*table_);
    top_->onTriggered = [this](kit::RefreshControl&) {
        // Touches go off at once, not only when the query starts, so nothing can be tapped during
        // the 100 ms delay. The weak reference lets the screen be destroyed in the meantime.
        setTouchesEnabled(false);
        kit::RunLoop::main().postDelayed(100ms, [weak = weak_from_this()] {
            if (auto self = std::static_pointer_cast<SystemlogViewController>(weak.lock())) self->refreshAction();
        });
    };
    bottom_ = kit::make<kit::LoadMoreControl>();
    bottom_->attachTo(*table_);
    // Stays hidden until a finish has seen a full page.
    bottom_->setHidden(true);
    bottom_->onTriggered = [this](kit::LoadMoreControl&) { loadSystemlog(false); };

    // The buffers have to exist before loadSystemlog is called, as it returns at once without
    // them.
    buffers_ = std::make_shared<Buffers>();
    bGetHDDInfo = bHDDInfoValid = false;
    items.clear();
    host_->showActivityView(0);
    loadSystemlog(true);
}

void SystemlogViewController::viewWillAppear(bool animated) {
    kit::ViewController::viewWillAppear(animated);
    app::whiteBarItems(*this);
}

// A phone's back button pops the screen: the live view's return path runs once.
void SystemlogViewController::viewWillDisappear(bool animated) {
    kit::ViewController::viewWillDisappear(animated);
    app::restoreBarItems(*this);
    // isMovingFromParent is true for a pop but not when another page merely covers this one.
    // bClose skips the call if the screen was already closed by its button.
    if (isMovingFromParent() && !bClose) closeSelf();
}

void SystemlogViewController::viewDidDisappear(bool animated) {
    kit::ViewController::viewDidDisappear(animated);
    if (top_) top_->removeFromSuperview();
    if (bottom_) bottom_->removeFromSuperview();
}

void SystemlogViewController::viewDidLayoutSubviews() {
    if (bottom_) bottom_->placeUnderContent();
}

void SystemlogViewController::setTouchesEnabled(bool on) {
    if (table_) table_->setUserInteractionEnabled(on);
    if (auto* nav = navigationController()) nav->navigationBar().setUserInteractionEnabled(on);
}

// --- Loading.

// One query at a time: the page is the running query's until its finish.
void SystemlogViewController::loadSystemlog(bool first) {
    if (bClose || !buffers_ || bNetworkAction) return;
    bNetworkAction = true;
    loadCount = 0;
    setTouchesEnabled(false);
    if (first) {
        // Action 0 starts the log again with an empty list; action 1 asks for the next page and
        // keeps the rows already shown.
        items.clear();
        queryAction = 0;
    } else {
        queryAction = 1;
    }
    doLogRequestThread();
}

void SystemlogViewController::refreshAction() {
    if (bNetworkAction) return;
    items.clear();
    // The table is reloaded as soon as the items are gone, so it does not keep showing old rows
    // while the query runs.
    if (table_) table_->reloadData();
    loadSystemlog(true);
}

// The disk queries run before the first log query only; the log query carries no cursor: the
// device continues from the page it sent last.
void SystemlogViewController::doLogRequestThread() {
    bNetworkAction = true;
    host_->setIsNetworkBusy(true);
    isReQuestOK = false;
    loadCount = 0;
    // Read before the flag is set, so only the first query sees true. The flag is set whatever the
    // outcome: if the disk queries fail, later pages do not repeat them.
    const bool askDisks = !bGetHDDInfo;
    bGetHDDInfo = true;
    _tagZKV_REQ_EventLog request{};
    request.directory = static_cast<uint8_t>(queryAction);
    request.listNum = static_cast<uint8_t>(pageCount);
    // Clears the previous page before the worker starts. No other worker can be writing here,
    // since loadSystemlog turns away a second query.
    buffers_->data = _tagZKV_EventLogList{};
    std::weak_ptr<kit::ViewController> weak = weak_from_this();
    // The task captures shared references and copies, not the screen itself, so it can outlive the
    // screen. disksValid starts with the result of the earlier disk queries and is replaced only
    // when this task asks again.
    host_->startTask([host = host_, entry = curItem, buffers = buffers_, request, askDisks, disksValid = bHDDInfoValid,
                      weak, alive = alive_]() mutable {
        if (askDisks) {
            // The second query runs only if the first returned 1, and a reply that lists no disks
            // counts as not valid.
            disksValid = host->normalCGIRequest(kCategoryNVR, kDiskNames, entry, nullptr, &buffers->pNVRHDDInfo) == 1 &&
                         host->normalCGIRequest(kCategoryNVR, kDisks, entry, nullptr, &buffers->pHDDPhysicalInfo) == 1 &&
                         buffers->pHDDPhysicalInfo.iTotalNum > 0;
        }
        if (disksValid) {
            // Lends the disk records to the log request through the page record. The pointers are
            // cleared right after the request, so none remain in the page that the finish reads.
            buffers->data.pHDDName = &buffers->pNVRHDDInfo;
            buffers->data.pHDDPhy = &buffers->pHDDPhysicalInfo;
        }
        const int result = host->normalCGIRequest(kCategoryLog, kLogQuery, entry, &request, &buffers->data);
        buffers->data.pHDDName = nullptr;
        buffers->data.pHDDPhy = nullptr;
        kit::runOnMain([weak, alive, result, askDisks, disksValid] {
            // Checked on the main thread before anything else: after closeSelf the screen may
            // still exist, so the weak reference alone would not stop the finish.
            if (!*alive) return;
            if (auto screen = std::static_pointer_cast<SystemlogViewController>(weak.lock()))
                screen->finishLogRequestThread(result, askDisks, disksValid);
        });
    });
}

void SystemlogViewController::finishLogRequestThread(int result, bool askedDisks, bool disksValid) {
    host_->hideActivityView();
    host_->setIsNetworkBusy(false);
    // Only the query that asked for the disks stores the answer; later ones merely carry the
    // stored value back.
    if (askedDisks) bHDDInfoValid = disksValid;
    isReQuestOK = result == 1;
    vm_log("SystemlogViewController: page %d, result %d, %d records", queryAction, result,
           isReQuestOK ? buffers_->data.count : 0);
    if (isReQuestOK) {
        const _tagZKV_EventLogList& page = buffers_->data;
        // The count comes from the reply and bounds the loop over page.entry, so it is held
        // between 0 and kEventLogPageSize. A count of -1, for instance, adds no rows.
        loadCount = page.count < 0 ? 0 : page.count > kEventLogPageSize ? kEventLogPageSize : page.count;
        for (int i = 0; i < loadCount; ++i) items.push_back(systemLogItem(page.entry[i]));
    } else {
        showFailure();
    }
    if (table_) {
        // Laid out at once, so that the content height includes the new rows before the bottom
        // control is placed under them.
        table_->reloadData();
        table_->layoutIfNeeded();
    }
    if (queryAction == 1) {
        if (bottom_) {
            bottom_->loadingFinished();
            // A short page means the log has ended: with a pageCount of 14, 9 records hide the
            // control and 14 keep it. After a failure loadCount is still 0, which hides it too.
            bottom_->setHidden(loadCount < pageCount);
        }
    } else {
        if (bottom_ && loadCount >= pageCount) bottom_->placeUnderContent();
        if (top_) top_->endRefreshing();
        // The list was emptied before this query, so its size is the size of the first page.
        if (bottom_) bottom_->setHidden(int(items.size()) < pageCount);
    }
    // Released last, on success and failure alike. Until bNetworkAction is false, loadSystemlog
    // and refreshAction return without doing anything.
    setTouchesEnabled(true);
    bNetworkAction = false;
}

void SystemlogViewController::showFailure() {
    auto alert = std::make_shared<kit::AlertController>("", kit::localized("Failed to load event log(s)!"));
    alert->addAction(kit::AlertAction::create(host_->strOK(), kit::AlertAction::Style::Default));
    host_->presentAlert(*this, alert);
}

// --- Rows.

std::shared_ptr<kit::TableViewCell> SystemlogViewController::cellForRow(kit::TableView& table, kit::IndexPath index) {
    auto cell = table.dequeueReusableCell("PushInfoCell");
    if (!cell) {
        // Sizes are set only when a cell is made; a reused cell keeps them and just gets new
        // texts. The text label spans the window less a margin: at a width of 390 it is 370, or
        // 350 when plusWidthIncrease is 1 or more.
        cell = pushlogViewCell(table.bounds().width());
        cell->selectionStyle = kit::TableViewCell::SelectionStyle::None;
        const double windowWidth =
            view()->window() ? view()->window()->bounds().width() : kit::Screen::main().bounds().width();
        auto& content = cell->contentView();
        if (auto* text = content.viewWithTag(kTextTag)) {
            kit::Rect frame = text->frame();
            frame.size.width = windowWidth - (host_->plusWidthIncrease() < 1 ? 20 : 40);
            text->setFrame(frame);
        }
        // The push log's own time and play views.
        for (int hidden : {2, 4})
            if (auto* v = content.viewWithTag(hidden)) v->setHidden(true);
    }
    // Keeps the access to items in range if the table asks for a row the list no longer has.
    if (index.row < 0 || size_t(index.row) >= items.size()) return cell;
    const SystemLogItem& item = items[size_t(index.row)];
    auto& content = cell->contentView();
    if (auto* l = dynamic_cast<kit::Label*>(content.viewWithTag(kTextTag))) l->setText(systemLogText(item));
    if (auto* l = dynamic_cast<kit::Label*>(content.viewWithTag(kTimeTag))) l->setText(systemLogTimeText(item));
    return cell;
}

// --- Pull controls.

void SystemlogViewController::scrollViewDidScroll(kit::ScrollView& scrollView) {
    // The table reports scrolling to this screen as its delegate, and both pull controls depend on
    // these calls being passed on. Either may be null before set-up.
    if (top_) top_->scrollViewDidScroll(scrollView);
    if (bottom_) bottom_->scrollViewDidScroll(scrollView);
}

void SystemlogViewController::scrollViewWillEndDragging(kit::ScrollView& scrollView, kit::Point, kit::Point* target) {
    if (top_) top_->scrollViewWillEndDragging(scrollView, target);
    if (bottom_) bottom_->scrollViewWillEndDragging(scrollView, target);
}

// --- Closing.

void SystemlogViewController::closeAction(kit::BarButtonItem*) {
    // Does nothing on a phone, where the screen closes by being popped.
    if (host_->isPad()) closeSelf();
}

void SystemlogViewController::closeSelf() {
    // Closing can be reached from the close button and from viewWillDisappear. Setting bClose
    // first makes systemLogClosed run once, and it also keeps loadSystemlog from starting another
    // query.
    if (bClose) return;
    bClose = true;
    if (bNetworkAction) {
        // The query's finish will not run: the busy marks go now.
        *alive_ = false;
        host_->hideActivityView();
        host_->setIsNetworkBusy(false);
        bNetworkAction = false;
    }
    host_->systemLogClosed();
}

void SystemlogViewController::handlePushNotification() {
    // Set before the pop, because popping leads through viewWillDisappear to closeSelf, and the
    // host should have the flag by the time systemLogClosed is called.
    host_->setBReturnRoot(true);
    if (auto* nav = navigationController()) nav->popToRootViewController(true);
}

}  // namespace analytics
