// The time page's plate modes, opened by the plate entry of the settings form: the entry's
// effective end time and its daily period.
#include "kit/Localized.h"
#include "kit/NavigationController.h"
#include "ui/home/DLTimeTableViewController.h"

// The mode flags, the parent and the text are filled in before the push, because loadView and the
// appear and disappear hooks read them. The two flags exclude each other.
std::shared_ptr<DLTimeTableViewController> DLTimeTableViewController::pushPlatePage(
    kit::ViewController& over, std::weak_ptr<DLTimeDetailParent> parent, bool validTime, const std::string& text) {
    auto* nav = over.navigationController();
    if (!nav) return nullptr;
    auto page = std::make_shared<DLTimeTableViewController>();
    page->isLprValidTime = validTime;
    page->isLprPeriod = !validTime;
    page->detailParentView = std::move(parent);
    page->initTimeString(text);
    nav->pushViewController(page, true);
    return page;
}

void DLTimeTableViewController::loadPlateView() {
    if (isLprValidTime) {
        // A text that does not parse leaves the pickers as they were.
        if (const auto t = dlrules::parsePlateValidTime(strEditTime_)) showTime(0, *t);
        return;
    }
    const auto period = dlrules::parsePlatePeriod(strEditTime_);
    if (!period) return;
    // A period has no date, so the wheels are set directly: showTime would also write the date
    // pickers.
    const DLTime* ends[] = {&period->first, &period->second};
    for (int i = 0; i < 2; ++i) {
        times_[i]->selectRow(ends[i]->hour, 0, false);
        times_[i]->selectRow(ends[i]->minute, 1, false);
        times_[i]->selectRow(ends[i]->second, 2, false);
    }
}

void DLTimeTableViewController::plateWillAppear() {
    setTitle(kit::localized(isLprValidTime ? "Effective End Time" : "Daily"));
}

void DLTimeTableViewController::plateWillDisappear() {
    // The parent is held weakly; if it is gone, the choice is dropped.
    auto parent = detailParentView.lock();
    if (!parent) return;
    if (isLprValidTime) {
        parent->setLPRValidTime(dlrules::plateValidTimeText(pickedTime(0)));
        return;
    }
    DLTime ends[2];
    // Year, month and day stay 0, since platePeriodText gets times of day.
    for (int i = 0; i < 2; ++i)
        ends[i] = {0, 0, 0, times_[i]->selectedRow(0), times_[i]->selectedRow(1), times_[i]->selectedRow(2)};
    parent->setLPRPeriod(dlrules::platePeriodText(ends[0], ends[1]));
}

std::string DLTimeTableViewController::plateHeader(int section) const {
    if (!isLprPeriod) return {};
    return kit::localized(section == 0 ? "Start" : "End");
}

std::shared_ptr<kit::TableViewCell> DLTimeTableViewController::plateCell(int section) {
    // The valid time: the date, then its time of day; the period: the two times of day.
    const int s = std::clamp(section, 0, 1);
    // cells_ alternates date and time, so section 1 is cells_[1] for the valid time and cells_[2 *
    // 1 + 1] = cells_[3] for the period.
    return isLprValidTime ? cells_[s] : cells_[2 * s + 1];
}
