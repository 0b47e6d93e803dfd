// The e-mail receiver list of a rule item's property (view type 1).
#include "ui/analytics/ScenarioViewController.h"

namespace analytics {

void ScenarioViewController::receiversDidLoad() {}
void ScenarioViewController::receiversWillAppear() {}
void ScenarioViewController::receiversWillDisappear() {}
int ScenarioViewController::receiverRows() { return 0; }
std::shared_ptr<kit::TableViewCell> ScenarioViewController::receiverCell(int) { return nullptr; }
void ScenarioViewController::receiverCommitDelete(int) {}
void ScenarioViewController::addReceiver() {}
void ScenarioViewController::addfromAddressBook() {}

}  // namespace analytics
