// The account and device-option forms: the shell, the common rules and modes 0, 2, 3, 4, 8, 9.
#include "ui/settings/AccountTableViewController.h"

#include "compat/Log.h"
#include "kit/NavigationController.h"

AccountTableViewController::AccountTableViewController(int mode) : iMode(mode) {
    if (mode != 0) arrExclude = {"&", "<", ">"};
}

AccountTableViewController::~AccountTableViewController() { vm_log("AccountTableViewController dealloc"); }

void AccountTableViewController::closeAlertView() {
    if (msgAlert) msgAlert->dismiss(false);
    msgAlert.reset();
    isAlertShow = false;
}

void AccountTableViewController::loadView() {
    kit::ViewController::loadView();
    table_ = kit::make<kit::TableView>(view()->bounds(), kit::TableView::Style::Grouped);
    table_->setAutoresizingMask(kit::FlexibleWidth | kit::FlexibleHeight);
    view()->addSubview(table_);
    auto self = std::static_pointer_cast<AccountTableViewController>(shared_from_this());
    table_->setDataSource(std::static_pointer_cast<kit::TableViewDataSource>(self));
    table_->setTableDelegate(std::static_pointer_cast<kit::TableViewDelegate>(self));
}

void AccountTableViewController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    if (iMode == 1) titleViewDidLoad();
}

void AccountTableViewController::viewWillDisappear(bool animated) {
    kit::ViewController::viewWillDisappear(animated);
    isCloseView = true;
    if (iMode == 1) titleWillDisappear();
}

void AccountTableViewController::viewDidDisappear(bool animated) { kit::ViewController::viewDidDisappear(animated); }

int AccountTableViewController::numberOfSections(kit::TableView&) { return iMode == 1 ? titleSections() : 0; }

int AccountTableViewController::numberOfRows(kit::TableView&, int section) {
    return iMode == 1 ? titleRows(section) : 0;
}

std::shared_ptr<kit::TableViewCell> AccountTableViewController::cellForRow(kit::TableView& table,
                                                                           kit::IndexPath indexPath) {
    if (iMode == 1) return titleCell(table, indexPath);
    return kit::make<kit::TableViewCell>(kit::TableViewCell::Style::Default, "AccountDefaultCell");
}

double AccountTableViewController::heightForRow(kit::TableView&, kit::IndexPath indexPath) {
    return iMode == 1 ? titleRowHeight(indexPath) : 44;
}

bool AccountTableViewController::shouldChangeCharacters(kit::TextField& field, kit::TextRange range,
                                                        const std::string& replacement) {
    if (iMode == 1) return titleShouldChange(field, range, replacement);
    return true;
}

void AccountTableViewController::textFieldDidEndEditing(kit::TextField&) {}

void AccountTableViewController::applyAction() {
    if (iMode == 1) titleApply();
}

void AccountTableViewController::cancelAction() {
    if (iMode == 1) titleCancel();
}

void AccountTableViewController::closeAction() {}

void AccountTableViewController::finishQueryLogPhoto(const std::optional<std::string>&) {}

void AccountTableViewController::hideVirtualKeyBoard() {
    if (view()) view()->endEditing(true);
}
