// The item pages: template chooser, event and action choice, values, one property, receiver.
#include "ui/analytics/ScenarioEditViewController.h"
#include "ui/analytics/ScenarioViewController.h"

namespace analytics {

void ScenarioEditViewController::itemsDidLoad() {}
void ScenarioEditViewController::itemsWillAppear() {}
void ScenarioEditViewController::itemsWillDisappear() {}
int ScenarioEditViewController::itemSections() { return 1; }
int ScenarioEditViewController::itemRows(int) { return 0; }
std::shared_ptr<kit::TableViewCell> ScenarioEditViewController::itemCell(kit::IndexPath) { return nullptr; }
double ScenarioEditViewController::itemRowHeight(kit::IndexPath) { return 46; }
double ScenarioEditViewController::itemHeaderHeight(int) { return 0; }
std::string ScenarioEditViewController::itemHeaderTitle(int) { return {}; }
std::shared_ptr<kit::View> ScenarioEditViewController::itemHeader(int) { return nullptr; }
void ScenarioEditViewController::itemSelect(kit::IndexPath) {}
void ScenarioEditViewController::itemAccessory(kit::IndexPath) {}
bool ScenarioEditViewController::itemShouldChange(kit::TextField&, kit::TextRange, const std::string&) { return true; }
void ScenarioEditViewController::itemEndEditing(kit::TextField&) {}
void ScenarioEditViewController::propertiesArrived() {}
void ScenarioEditViewController::detailPressed(int, int) {}

}  // namespace analytics
