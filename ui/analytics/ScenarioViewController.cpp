// The scenario screen's shell: the table and toolbar every view type shares, and the dispatch of
// the table and life cycle to the view type's own file.
#include "ui/analytics/ScenarioViewController.h"

#include "kit/Bars.h"
#include "kit/TableView.h"

namespace analytics {

ScenarioViewController::ScenarioViewController(std::shared_ptr<ScenarioHost> host, int viewType)
    : iViewType(viewType), host_(std::move(host)) {}

ScenarioViewController::~ScenarioViewController() = default;

std::shared_ptr<ScenarioViewController> ScenarioViewController::root() {
    if (iViewType == 0) return std::static_pointer_cast<ScenarioViewController>(shared_from_this());
    return scenarioRootController.lock();
}

void ScenarioViewController::loadView() {
    kit::ViewController::loadView();
    table_ = kit::make<kit::TableView>(view()->bounds(), kit::TableView::Style::Plain);
    table_->setAutoresizingMask(kit::FlexibleWidth | kit::FlexibleHeight);
    view()->addSubview(table_);
    auto self = std::static_pointer_cast<ScenarioViewController>(shared_from_this());
    table_->setDataSource(std::static_pointer_cast<kit::TableViewDataSource>(self));
    table_->setTableDelegate(std::static_pointer_cast<kit::TableViewDelegate>(self));
}

void ScenarioViewController::viewDidLoad() {
    switch (iViewType) {
    case 0: listDidLoad(); break;
    case 1: receiversDidLoad(); break;
    case 2: schedulesDidLoad(); break;
    default: break;
    }
}

void ScenarioViewController::viewWillAppear(bool animated) {
    kit::ViewController::viewWillAppear(animated);
    switch (iViewType) {
    case 0: listWillAppear(); break;
    case 1: receiversWillAppear(); break;
    case 2: schedulesWillAppear(); break;
    default: break;
    }
}

void ScenarioViewController::viewWillDisappear(bool animated) {
    kit::ViewController::viewWillDisappear(animated);
    if (iViewType == 1) receiversWillDisappear();
    else if (iViewType == 2) schedulesWillDisappear();
}

int ScenarioViewController::numberOfSections(kit::TableView&) { return 1; }

int ScenarioViewController::numberOfRows(kit::TableView&, int) {
    switch (iViewType) {
    case 0: return listRows();
    case 1: return receiverRows();
    case 2: return scheduleRows();
    default: return 0;
    }
}

std::shared_ptr<kit::TableViewCell> ScenarioViewController::cellForRow(kit::TableView&, kit::IndexPath indexPath) {
    switch (iViewType) {
    case 0: return listCell(indexPath.row);
    case 1: return receiverCell(indexPath.row);
    case 2: return scheduleCell(indexPath.row);
    default: return nullptr;
    }
}

double ScenarioViewController::heightForRow(kit::TableView&, kit::IndexPath indexPath) {
    return iViewType == 0 ? listRowHeight(indexPath.row) : 46;
}

double ScenarioViewController::heightForHeader(kit::TableView&, int) { return iViewType == 0 ? listHeaderHeight() : 0; }

std::shared_ptr<kit::View> ScenarioViewController::viewForHeader(kit::TableView&, int) {
    return iViewType == 0 ? listHeader() : nullptr;
}

void ScenarioViewController::didSelectRow(kit::TableView&, kit::IndexPath indexPath) {
    if (iViewType == 0) listSelect(indexPath.row);
    else if (iViewType == 2) scheduleSelect(indexPath.row);
}

bool ScenarioViewController::canEditRow(kit::TableView&, kit::IndexPath indexPath) {
    switch (iViewType) {
    case 0: return listCanEdit(indexPath.row);
    case 1: return true;
    case 2: return scheduleCanEdit(indexPath.row);
    default: return false;
    }
}

void ScenarioViewController::commitEditingStyle(kit::TableView&, kit::TableViewCell::EditingStyle style,
                                                kit::IndexPath indexPath) {
    if (style != kit::TableViewCell::EditingStyle::Delete) return;
    switch (iViewType) {
    case 0: listCommitDelete(indexPath.row); break;
    case 1: receiverCommitDelete(indexPath.row); break;
    case 2: scheduleCommitDelete(indexPath.row); break;
    default: break;
    }
}

void ScenarioViewController::accessoryButtonTapped(kit::TableView&, kit::IndexPath indexPath) {
    if (iViewType == 2) scheduleAccessory(indexPath.row);
}

}  // namespace analytics

// ---------------------------------------------------------------------------------------------
// The rule list (view type 0).

namespace analytics {

void ScenarioViewController::listDidLoad() {}
void ScenarioViewController::listWillAppear() {}
int ScenarioViewController::listRows() { return 0; }
std::shared_ptr<kit::TableViewCell> ScenarioViewController::listCell(int) { return nullptr; }
double ScenarioViewController::listRowHeight(int) { return 40; }
double ScenarioViewController::listHeaderHeight() { return 20; }
std::shared_ptr<kit::View> ScenarioViewController::listHeader() { return nullptr; }
void ScenarioViewController::listSelect(int) {}
bool ScenarioViewController::listCanEdit(int) { return false; }
void ScenarioViewController::listCommitDelete(int) {}
void ScenarioViewController::reloadTable() {
    if (iViewType == 2) scheduleReloadTable();
    if (table_) table_->reloadData();
}
void ScenarioViewController::EditButtonPressed() {}
void ScenarioViewController::resetEditStatus() {}
void ScenarioViewController::backButtonAction() {}
void ScenarioViewController::closeSelf() {}
void ScenarioViewController::showAlert(const std::string&) {}
void ScenarioViewController::InsertButtonPressed() {}
void ScenarioViewController::openRule(int) {}
void ScenarioViewController::openTemplateChooser() {}

}  // namespace analytics
