// The schedule editor (view type 6) and its time range page (view type 7).
#include "ui/analytics/ScenarioEditViewController.h"
#include "ui/analytics/ScenarioViewController.h"

namespace analytics {

void ScenarioEditViewController::scheduleDidLoad() {}
void ScenarioEditViewController::scheduleWillAppear() {}
void ScenarioEditViewController::scheduleWillDisappear() {}
int ScenarioEditViewController::scheduleSections() { return 1; }
int ScenarioEditViewController::scheduleRows(int) { return 0; }
std::shared_ptr<kit::TableViewCell> ScenarioEditViewController::scheduleCell(kit::IndexPath) { return nullptr; }
double ScenarioEditViewController::scheduleRowHeight(kit::IndexPath) { return 40; }
double ScenarioEditViewController::scheduleHeaderHeight(int) { return 0; }
std::shared_ptr<kit::View> ScenarioEditViewController::scheduleHeader(int) { return nullptr; }
void ScenarioEditViewController::scheduleSelect(kit::IndexPath) {}
bool ScenarioEditViewController::scheduleCanEdit(kit::IndexPath) { return false; }
void ScenarioEditViewController::scheduleCommitDelete(kit::IndexPath) {}
bool ScenarioEditViewController::scheduleShouldChange(kit::TextField&, kit::TextRange, const std::string&) { return true; }
void ScenarioEditViewController::scheduleEndEditing(kit::TextField&) {}
void ScenarioEditViewController::timerRequestDone(int) {}

}  // namespace analytics
