// The account form's mode 1: a recorder channel's title, its rendered font uploaded first.
#include "ui/settings/AccountTableViewController.h"

#include "kit/NavigationController.h"

void AccountTableViewController::titleViewDidLoad() {}
int AccountTableViewController::titleSections() const { return 0; }
int AccountTableViewController::titleRows(int) const { return 0; }
double AccountTableViewController::titleRowHeight(kit::IndexPath) const { return 44; }
std::shared_ptr<kit::TableViewCell> AccountTableViewController::titleCell(kit::TableView&, kit::IndexPath) {
    return kit::make<kit::TableViewCell>(kit::TableViewCell::Style::Default, "AccountTitleCell");
}
bool AccountTableViewController::titleShouldChange(kit::TextField&, kit::TextRange, const std::string&) { return true; }
void AccountTableViewController::titleApply() {}
void AccountTableViewController::titleCancel() {
    isCloseView = true;
    if (auto* nav = navigationController()) nav->popViewController(true);
}
void AccountTableViewController::titleWillDisappear() {}
