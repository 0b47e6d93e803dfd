/*
 * Shows one switch per channel and moves the switch bytes between the screen and the device
 * through the host. Loading the view builds the table, and viewDidLoad starts a read; Apply starts
 * a write with the same request routine, getDataFlag telling the two apart. pushValue is the
 * shared state: cells are drawn from it, switch flips change it, and a successful read replaces
 * it. The device call runs in a host task and its result comes back on the main thread.
 * bNetworkAction keeps Apply from starting a second request, and closing the screen makes a late
 * result be dropped.
 */
#include "cloud/PushCHTableViewController.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/AddrItem.h"
#include "app/BarTint.h"
#include "compat/Log.h"
#include "kit/AlertController.h"
#include "kit/Label.h"
#include "kit/Localized.h"
#include "kit/RunLoop.h"
#include "kit/SevenSwitch.h"

namespace cloud {

namespace {

constexpr int kCategoryConfig = 3, kReadSwitches = 52, kWriteSwitches = 53;
constexpr int kSwitchTag = 300;

}  // namespace

std::string pushCHTitle() {
    const std::string title = kit::localized("Push Notification2");
    return title == "Push Notification2" ? kit::localized("Push Notification") : title;
}

PushCHTableViewController::PushCHTableViewController(std::shared_ptr<PushCHHost> host, std::shared_ptr<AddrItem> entry)
    : curItem(std::move(entry)), host_(std::move(host)) {}

void PushCHTableViewController::loadView() {
    kit::ViewController::loadView();
    table_ = kit::make<kit::TableView>(view()->bounds(), kit::TableView::Style::Plain);
    table_->setAutoresizingMask(kit::FlexibleWidth | kit::FlexibleHeight);
    view()->addSubview(table_);
    auto self = std::static_pointer_cast<PushCHTableViewController>(shared_from_this());
    table_->setDataSource(std::static_pointer_cast<kit::TableViewDataSource>(self));
    table_->setTableDelegate(std::static_pointer_cast<kit::TableViewDelegate>(self));
}

void PushCHTableViewController::viewDidLoad() {
    setTitle(pushCHTitle());
    if (host_->isPad())
        yeq_setNavCancelButton(*this);
    else
        yeq_replaceNavBackButton(*this);
    yeq_setNavApplyButton(*this);
    bNetworkAction = true;
    host_->setIsNetworkBusy(true);
    // Set before the request starts, because requestDataThread picks read or write from this flag.
    getDataFlag = true;
    host_->showActivityView(0);
    requestDataThread();
}

void PushCHTableViewController::viewWillAppear(bool animated) {
    kit::ViewController::viewWillAppear(animated);
    app::whiteBarItems(*this);
}

// A phone's back button pops the screen: the live view's return path runs once.
void PushCHTableViewController::viewWillDisappear(bool) {
    app::restoreBarItems(*this);
    if (isMovingFromParent() && !bClose) closeSelf();
}

int PushCHTableViewController::rowCount() const {
    if (!curItem) return 0;
    // With 16 channels, a maximum of 4 gives 4 rows, while 0 or 32 gives 16. A device with 128
    // channels and no maximum gets 64 rows, the size of pushValue.
    const int channels = curItem->videoSupportCH, max = curItem->bPushNotifyMaxCH;
    return std::min(max != 0 && max <= channels ? max : channels, kMaxChannels);
}

std::string PushCHTableViewController::rowTitle(int row) const {
    if (auto titles = curItem ? curItem->pDVRCamera() : nullptr; titles && row >= 0 && row < app::kDVRCameraRows) {
        const auto& t = (*titles)[size_t(row)].title;
        // The length is bounded by the array, so a title that fills it without a NUL does not run
        // past its end.
        if (t[0] != '\0') return std::string(t, strnlen(t, sizeof t));
    }
    char text[16];
    std::snprintf(text, sizeof text, "CH%d", row + 1);
    return text;
}

double PushCHTableViewController::heightForRow(kit::TableView&, kit::IndexPath) { return host_->isPad() ? 48 : 50; }

std::shared_ptr<kit::TableViewCell> PushCHTableViewController::cellForRow(kit::TableView& table, kit::IndexPath index) {
    static const char* const kIdentifier = "PushCHCell";
    auto cell = table.dequeueReusableCell(kIdentifier);
    if (!cell) {
        cell = std::make_shared<kit::TableViewCell>(kit::TableViewCell::Style::Default, kIdentifier);
        cell->selectionStyle = kit::TableViewCell::SelectionStyle::None;
        // On a phone view 375 wide the switch starts at 300 and ends at 365, ten short of the
        // edge.
        const double x = host_->isPad() ? 300 : view()->bounds().width() - 75;
        auto control = kit::make<kit::SevenSwitch>(kit::Rect{x, 0, 65, 50});
        control->setIsRounded(true);
        control->mode = 0;
        control->setTag(kSwitchTag);
        control->addAction(kit::ValueChanged, [this](kit::Control& c) { pushSwitched(static_cast<kit::SevenSwitch&>(c)); });
        cell->contentView().addSubview(control);
    }
    cell->textLabel().setText(rowTitle(index.row));
    if (auto* control = dynamic_cast<kit::SevenSwitch*>(cell->contentView().viewWithTag(kSwitchTag))) {
        // The switch and its action are made once per cell, so a reused cell must be given its new
        // row here or a flip would change another channel's byte.
        control->cellRow = index.row;
        control->setOn(index.row < kMaxChannels && pushValue[size_t(index.row)] != 0);
    }
    return cell;
}

void PushCHTableViewController::pushSwitched(kit::SevenSwitch& sender) {
    if (sender.cellRow < 0 || sender.cellRow >= kMaxChannels) return;
    pushValue[size_t(sender.cellRow)] = sender.isOn() ? 1 : 0;
}

void PushCHTableViewController::applyAction(kit::BarButtonItem*) {
    // A tap while a request runs is dropped, not queued.
    if (bNetworkAction) return;
    bNetworkAction = true;
    host_->setIsNetworkBusy(true);
    getDataFlag = false;
    host_->showActivityView(1);
    requestDataThread();
}

// The request runs on the host's worker over its own copy of the switches; the screen hears the
// result on the main thread while it still exists.
void PushCHTableViewController::requestDataThread() {
    // The worker gets its own array, so a flip made meanwhile on the main thread cannot race with
    // it. A read fills this array; a write sends the values as they were at the tap.
    auto data = std::make_shared<std::array<uint8_t, kMaxChannels>>(pushValue);
    const int action = getDataFlag ? kReadSwitches : kWriteSwitches;
    std::weak_ptr<kit::ViewController> weak = weak_from_this();
    host_->startTask([host = host_, entry = curItem, data, action, weak, alive = alive_] {
        const int result = host->normalCGIRequest(kCategoryConfig, action, entry, nullptr, data->data());
        kit::runOnMain([weak, alive, result, data] {
            // The weak pointer covers a destroyed screen; this flag covers one that has closed but
            // is still held elsewhere.
            if (!*alive) return;
            if (auto screen = std::static_pointer_cast<PushCHTableViewController>(weak.lock()))
                screen->finishDataRequestThread(result, *data);
        });
    });
}

void PushCHTableViewController::finishDataRequestThread(int result, const std::array<uint8_t, kMaxChannels>& data) {
    host_->hideActivityView();
    host_->setIsNetworkBusy(false);
    bNetworkAction = false;
    // Any result other than 1 counts as a failure. After a failed write the switches keep the
    // user's choice, so Apply can be used again.
    isReQuestOK = result == 1;
    vm_log("PushCHTableViewController: %s %d", getDataFlag ? "read" : "write", result);
    if (getDataFlag) {
        if (isReQuestOK) {
            pushValue = data;
            if (table_) table_->reloadData();
        } else {
            showMessage("Failed to load data!");
        }
    } else if (!isReQuestOK) {
        showMessage("Command sending error!");
    }
}

void PushCHTableViewController::showMessage(const std::string& key) {
    auto alert = std::make_shared<kit::AlertController>("", kit::localized(key));
    alert->addAction(kit::AlertAction::create(host_->strOK(), kit::AlertAction::Style::Default));
    host_->presentAlert(*this, alert);
}

void PushCHTableViewController::closeAction(kit::BarButtonItem*) {
    if (host_->isPad()) closeSelf();
}

void PushCHTableViewController::closeSelf() {
    if (bClose) return;
    bClose = true;
    *alive_ = false;
    // The pending result will now be ignored, so the busy state that finishDataRequestThread would
    // have cleared has to be cleared here.
    if (bNetworkAction) {
        host_->hideActivityView();
        host_->setIsNetworkBusy(false);
        bNetworkAction = false;
    }
    host_->pushCHClosed();
}

}  // namespace cloud
