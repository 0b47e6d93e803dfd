/*
 * Shows a date picker and a time picker per chosen moment, each in its own table section, and
 * hands the result over when the user applies or leaves. The mode flags steer nearly every method,
 * so they must be set before loadView builds the one or two picker pairs. The option and plate
 * modes write back in viewWillDisappear, while the range mode writes back through applyAction.
 * That one may first ask for the download size on a worker and resume on the main thread in
 * finishQueryCommandThread. The log modes branch off to their own methods first.
 */
#include "ui/home/DLTimeTableViewController.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "compat/Log.h"
#include "kit/AlertController.h"
#include "kit/Bars.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "live/view/BKController.h"

// One instance serves both time pickers of a page. Its two flags are fixed when loadView creates
// it, so changing the page's mode later would leave the columns out of step with withSeconds().
class DLTimeTableViewController::TimeWheels final : public kit::PickerViewDataSource, public kit::PickerViewDelegate {
public:
    TimeWheels(bool withSeconds, bool rangeWidths) : withSeconds_(withSeconds), rangeWidths_(rangeWidths) {}
    int numberOfComponents(kit::PickerView&) override { return withSeconds_ ? 3 : 2; }
    int numberOfRows(kit::PickerView&, int component) override { return component == 0 ? 24 : 60; }
    std::string titleForRow(kit::PickerView&, int row, int) override {
        char text[8];
        // Pads to two digits, so row 7 reads "07".
        std::snprintf(text, sizeof text, "%02d", row);
        return text;
    }
    double rowHeight(kit::PickerView&, int) override { return 36; }
    double widthForComponent(kit::PickerView& picker, int) override {
        // Three columns of a sixth each fill half of the picker: a width of 360 gives 60 per
        // column, 180 together.
        return rangeWidths_ ? picker.bounds().width() / 6 : 90;
    }

private:
    bool withSeconds_, rangeWidths_;
};

DLTimeTableViewController::DLTimeTableViewController(DLTimeServices services) : services_(std::move(services)) {
    // Just the missing services get a default. sizeQuery may stay empty, which applyAction checks
    // before it starts a query.
    if (!services_.freeBytes)
        services_.freeBytes = [] {
            std::error_code ec;
            const auto space = std::filesystem::space(std::filesystem::temp_directory_path(), ec);
            // If the space query reports an error, the free space counts as 0 bytes.
            return ec ? uint64_t(0) : uint64_t(space.available);
        };
    // Nobody joins the detached thread, so the work passed to it must not rely on the page still
    // being alive.
    if (!services_.runWorker) services_.runWorker = [](std::function<void()> fn) { std::thread(std::move(fn)).detach(); };
}

void DLTimeTableViewController::loadView() {
    kit::ViewController::loadView();
    table_ = kit::make<kit::TableView>(view()->bounds(), kit::TableView::Style::Grouped);
    table_->setAutoresizingMask(kit::FlexibleWidth | kit::FlexibleHeight);
    table_->scrollEnabled = isPBDownloadTime;  // the range's four pickers are taller than a phone
    view()->addSubview(table_);
    wheels_ = std::make_shared<TimeWheels>(withSeconds(), isPBDownloadTime);
    const double width = view()->bounds().width();
    // With one pair, the second slots of dates_ and times_ stay null, and datePicker(2) and
    // timePicker(2) return null.
    const int pairs = isPBDownloadTime || isLprPeriod ? 2 : 1;
    for (int i = 0; i < pairs; ++i) {
        dates_[i] = kit::make<kit::DatePicker>(kit::Rect{0, 0, width, 216});
        times_[i] = kit::make<kit::PickerView>(kit::Rect{0, 0, width, 216});
        times_[i]->setDataSource(wheels_);
        times_[i]->setDelegate(wheels_);
        times_[i]->reloadAllComponents();
        for (int k = 0; k < 2; ++k) {
            auto cell = std::make_shared<kit::TableViewCell>(kit::TableViewCell::Style::Default, "TimeOptionViewCell");
            cell->contentView().addSubview(k == 0 ? std::static_pointer_cast<kit::View>(dates_[i]) : times_[i]);
            // Even indexes hold dates and odd ones times: the second pair's time picker (i = 1, k
            // = 1) lands in cells_[3].
            cells_[2 * i + k] = cell;
        }
    }
    // Initial values: the range text, else the option page's start or end.
    if (isPBDownloadTime) {
        // A text that does not parse leaves both pairs at their own starting values.
        if (const auto range = dlrules::parseRangeText(strEditTime_)) {
            showTime(0, range->first);
            showTime(2, range->second);
        }
    } else if (plateMode()) {
        loadPlateView();
    } else if (logMode() != LogMode::None) {
        loadLogView();
    } else if (timeParentView) {
        showTime(0, dlrules::localTimeOf(timeParentView->startTimeConfig() ? timeParentView->stDate()
                                                                            : timeParentView->etDate()));
    }
    auto self = std::static_pointer_cast<DLTimeTableViewController>(shared_from_this());
    // The table is connected last, once the cells it will ask for exist and their pickers show the
    // initial values.
    table_->setDataSource(std::static_pointer_cast<kit::TableViewDataSource>(self));
    table_->setTableDelegate(std::static_pointer_cast<kit::TableViewDelegate>(self));
}

void DLTimeTableViewController::viewWillAppear(bool) {
    if (iViewState == 0 && logMode() != LogMode::None) logWillAppear();
    if (iViewState == 0 && plateMode()) plateWillAppear();
    // Title and buttons below belong to the range mode. A nonzero iViewState skips the setup of
    // every mode here, and the write-back in viewWillDisappear too.
    if (iViewState != 0 || !isPBDownloadTime) return;
    setTitle(kit::localized("Download Time(Max: 30 Min.)"));
    navigationItem().setRightBarButtonItem(kit::BarButtonItem::withTitle(
        kit::localized("Apply"), kit::BarButtonItem::Style::Plain, [this](kit::BarButtonItem&) { applyAction(); }));
    navigationItem().setLeftBarButtonItem(kit::BarButtonItem::withTitle(
        kit::localized("Cancel"), kit::BarButtonItem::Style::Plain, [this](kit::BarButtonItem&) { cancelAction(); }));
}

void DLTimeTableViewController::viewWillDisappear(bool) {
    if (iViewState == 0 && logMode() != LogMode::None) return logWillDisappear();
    if (iViewState == 0 && plateMode()) return plateWillDisappear();
    // The range mode hands nothing over here, because leaving it may also be a cancel; applyAction
    // does that.
    if (iViewState != 0 || isPBDownloadTime || !timeParentView) return;
    DLTime t = pickedTime(0);
    // The option mode's wheels have no seconds, so pickedTime returns 0 for them. With second at
    // 30, a picked 08:15 is stored as 08:15:30.
    t.second = second;
    const int64_t chosen = dlrules::localSecondsOf(t);
    if (timeParentView->startTimeConfig())
        timeParentView->setStDate(chosen);
    else
        timeParentView->setEtDate(chosen);
    // Forgetting the parent makes the write-back happen once and keeps the unowned pointer from
    // being used on a later disappearance.
    timeParentView = nullptr;
}

int DLTimeTableViewController::numberOfSections(kit::TableView&) {
    if (logMode() != LogMode::None) return logSections();
    return isPBDownloadTime ? 4 : 2;
}

double DLTimeTableViewController::heightForRow(kit::TableView&, kit::IndexPath index) {
    return logMode() != LogMode::None ? logRowHeight(index.section) : 216;
}

std::string DLTimeTableViewController::titleForHeader(kit::TableView&, int section) {
    if (logMode() != LogMode::None) return logHeader(section);
    if (plateMode()) return plateHeader(section);
    if (!isPBDownloadTime) return {};
    // The time sections 1 and 3 get a blank header rather than an empty string.
    return section == 0 ? kit::localized("Start Time") : section == 2 ? kit::localized("End Time") : " ";
}

std::shared_ptr<kit::TableViewCell> DLTimeTableViewController::cellForRow(kit::TableView&, kit::IndexPath index) {
    if (logMode() != LogMode::None) return logCell(index.section);
    if (plateMode()) return plateCell(index.section);
    // Clamping keeps the index on cells that loadView filled: four in the range mode, two in the
    // option mode.
    return cells_[std::clamp(index.section, 0, isPBDownloadTime ? 3 : 1)];
}

// Halving maps a date section and the time section after it to the same pair: 0 and 1 give pair 0,
// 2 and 3 give pair 1. Sections outside 0 to 3 are not checked.
kit::DatePicker* DLTimeTableViewController::datePicker(int section) const { return dates_[section / 2].get(); }

kit::PickerView* DLTimeTableViewController::timePicker(int section) const { return times_[section / 2].get(); }

// The date section also serves to find the time picker, as both share a pair. Before loadView, or
// for a pair the mode lacks, the result is a default DLTime.
DLTime DLTimeTableViewController::pickedTime(int dateSection) const {
    const auto* date = datePicker(dateSection);
    const auto* time = timePicker(dateSection);
    if (!date || !time) return {};
    const kit::CalendarDate d = date->date();
    return {d.year, d.month, d.day, time->selectedRow(0), time->selectedRow(1),
            withSeconds() ? time->selectedRow(2) : 0};
}

void DLTimeTableViewController::showTime(int dateSection, const DLTime& t) {
    if (auto* date = datePicker(dateSection)) date->setDate({t.year, t.month, t.day});
    if (auto* time = timePicker(dateSection)) {
        time->selectRow(t.hour, 0, false);
        time->selectRow(t.minute, 1, false);
        // The third column exists just in the modes with seconds, so row selection must follow the
        // same test as the wheels.
        if (withSeconds()) time->selectRow(t.second, 2, false);
    }
}

void DLTimeTableViewController::alert(const std::string& key) {
    auto alert = std::make_shared<kit::AlertController>("", kit::localized(key));
    alert->addAction(kit::AlertAction::create(kit::localized("OK")));
    present(alert, true);
}

bool DLTimeTableViewController::initForPad(const std::shared_ptr<BKController>& root, std::shared_ptr<kit::View> dimmed) {
    // The panel is opened first, so a refusal leaves the page's state and the dimmed view
    // unchanged.
    if (!root || !root->openPanel(shared_from_this(), liveview::padroot::kPanelDownloadTime)) return false;
    padRoot_ = root;
    padDimmed_ = std::move(dimmed);
    if (padDimmed_) {
        padDimmed_->setAlpha(0.3);
        padDimmed_->setUserInteractionEnabled(false);
    }
    return true;
}

void DLTimeTableViewController::close() {
    // The local root keeps the container alive through closePanel. The members are cleared before
    // that call, so a nested close() would not take this branch again.
    if (auto root = padRoot_.lock()) {
        if (padDimmed_) {
            padDimmed_->setAlpha(1);
            padDimmed_->setUserInteractionEnabled(true);
        }
        padDimmed_.reset();
        padRoot_.reset();
        root->closePanel(shared_from_this());
        return;
    }
    if (auto* nav = navigationController()) nav->popViewController(true);
}

void DLTimeTableViewController::applyAction() {
    // One query at a time: further taps on Apply are ignored until finishQueryCommandThread clears
    // the flag.
    if (networkBusy_) return;
    const DLTime start = pickedTime(0), end = pickedTime(2);
    if (const auto refusal = dlrules::rangeRefusal(start, end)) {
        alert(*refusal);
        return;
    }
    // Kept in a member because the asynchronous path hands it over later, after the pickers may
    // have been turned again.
    strApplyTime_ = dlrules::rangeText(start, end);
    if (curItem && curItem->downloadSizeValid == 1 && services_.sizeQuery) {
        networkBusy_ = true;
        const std::string request = dlrules::calculateSizeRequest(start, end, strEditDownload_);
        // The worker holds the page weakly, so closing the page during a query does not prolong
        // its life, and the late answer is dropped. The query function, item and request are
        // captured separately and stay valid without the page.
        std::weak_ptr<DLTimeTableViewController> page =
            std::static_pointer_cast<DLTimeTableViewController>(shared_from_this());
        services_.runWorker([page, query = services_.sizeQuery, item = curItem, request] {
            std::string reply;
            const int result = query(item, request, reply);
            int64_t size = 0;
            if (result == 1) {
                // Reads the leading decimal number of the reply; a reply without digits gives 0.
                size = std::strtoll(reply.c_str(), nullptr, 10);
                vm_log("queryCommandThread: lRetSize=%lld", static_cast<long long>(size));
            }
            // Back to the main thread, where the page's state and views are touched.
            kit::runOnMain([page, result, size] {
                if (auto p = page.lock()) p->finishQueryCommandThread(result, size);
            });
        });
        return;
    }
    if (playViewCtrl) {
        playViewCtrl->popExternalTimeLayoutWithTimeStrVal(strApplyTime_);
        playViewCtrl->popExternalTimeLayoutWithFileSize(0);
    }
    close();
}

// Runs on the main thread. A result of 1 means the size is usable and is weighed against the free
// space; other results do not block the download, but report a size of 0.
void DLTimeTableViewController::finishQueryCommandThread(int result, int64_t size) {
    networkBusy_ = false;
    if (result == 1) {
        const uint64_t free = services_.freeBytes();
        // The logged need is three times the size plus the reserve, or -1 for a negative size. For
        // a size of 1000 that is 3000 plus kReserveBytes.
        vm_log("finishQueryCommandThread: freeSize=%llu, needSize=%lld", static_cast<unsigned long long>(free),
               static_cast<long long>(size < 0 ? -1 : 3 * size + dlrules::kReserveBytes));
        if (!dlrules::downloadFits(size, free)) {
            alert("Your device has insufficient storage space!");
            // The page stays open with the busy flag already cleared, so the user can pick a
            // shorter range and apply again.
            return;
        }
    } else {
        size = 0;
    }
    if (playViewCtrl) {
        playViewCtrl->popExternalTimeLayoutWithTimeStrVal(strApplyTime_);
        playViewCtrl->popExternalTimeLayoutWithFileSize(size);
    }
    close();
}

void DLTimeTableViewController::cancelAction() {
    // This must come before close(), which resets padRoot_ and with it the sign that the page is a
    // tablet panel.
    if (!padRoot_.expired() && playViewCtrl) playViewCtrl->popExternalTimeLayoutWithTimeStrVal(std::nullopt);
    close();
}
