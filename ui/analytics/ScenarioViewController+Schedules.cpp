// The schedule list of a rule's schedule part (view type 2).
#include "ui/analytics/ScenarioViewController.h"

namespace analytics {

void ScenarioViewController::schedulesDidLoad() {}
void ScenarioViewController::schedulesWillAppear() {}
void ScenarioViewController::schedulesWillDisappear() {}
int ScenarioViewController::scheduleRows() { return 0; }
std::shared_ptr<kit::TableViewCell> ScenarioViewController::scheduleCell(int) { return nullptr; }
void ScenarioViewController::scheduleSelect(int) {}
bool ScenarioViewController::scheduleCanEdit(int) { return false; }
void ScenarioViewController::scheduleCommitDelete(int) {}
void ScenarioViewController::scheduleAccessory(int) {}
void ScenarioViewController::initTimerToolbarButtons() {}

}  // namespace analytics
