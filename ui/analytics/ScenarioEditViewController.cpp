// The rule-filling pages' shell: the table, and the dispatch by view type to the item pages
// (0-5) and the schedule pages (6, 7).
#include "ui/analytics/ScenarioEditViewController.h"

#include "kit/AlertController.h"
#include "kit/Localized.h"
#include "ui/analytics/ScenarioViewController.h"

namespace analytics {

namespace {
// The one test behind the dispatch below: 6 and 7 go to the schedule methods, every other value to
// the item methods. A new schedule view type must be added here, or its callbacks end up with the
// item pages.
bool isSchedulePage(int viewType) { return viewType == 6 || viewType == 7; }
}  // namespace

ScenarioEditViewController::ScenarioEditViewController(int viewType, bool grouped)
    : iViewType(viewType), grouped_(grouped) {}

ScenarioEditViewController::~ScenarioEditViewController() = default;

// Without a rule the answer is false, and the flag must be exactly 1, not merely nonzero.
bool ScenarioEditViewController::editable() const { return pScenarioRule && bEditable(*pScenarioRule) == 1; }

// Builds the table here and not in the constructor, because shared_from_this needs the page to be
// held by a shared_ptr already. The set-up methods called from viewDidLoad rely on table_, for
// example to set the row height of the range page.
void ScenarioEditViewController::loadView() {
    kit::ViewController::loadView();
    table_ = kit::make<kit::TableView>(view()->bounds(),
                                       grouped_ ? kit::TableView::Style::Grouped : kit::TableView::Style::Plain);
    table_->setAutoresizingMask(kit::FlexibleWidth | kit::FlexibleHeight);
    view()->addSubview(table_);
    auto self = std::static_pointer_cast<ScenarioEditViewController>(shared_from_this());
    table_->setDataSource(std::static_pointer_cast<kit::TableViewDataSource>(self));
    table_->setTableDelegate(std::static_pointer_cast<kit::TableViewDelegate>(self));
}

void ScenarioEditViewController::viewDidLoad() {
    if (isSchedulePage(iViewType)) scheduleDidLoad();
    else itemsDidLoad();
}

// When a range page is popped, this is the step in which the editor below it picks up the new
// times.
void ScenarioEditViewController::viewWillAppear(bool animated) {
    kit::ViewController::viewWillAppear(animated);
    if (isSchedulePage(iViewType)) scheduleWillAppear();
    else itemsWillAppear();
}

// The range page hands its times over from here, so the call must reach scheduleWillDisappear
// before the editor's viewWillAppear looks for them.
void ScenarioEditViewController::viewWillDisappear(bool animated) {
    kit::ViewController::viewWillDisappear(animated);
    if (isSchedulePage(iViewType)) scheduleWillDisappear();
    else itemsWillDisappear();
}

int ScenarioEditViewController::numberOfSections(kit::TableView&) {
    return isSchedulePage(iViewType) ? scheduleSections() : itemSections();
}

int ScenarioEditViewController::numberOfRows(kit::TableView&, int section) {
    return isSchedulePage(iViewType) ? scheduleRows(section) : itemRows(section);
}

std::shared_ptr<kit::TableViewCell> ScenarioEditViewController::cellForRow(kit::TableView&, kit::IndexPath indexPath) {
    return isSchedulePage(iViewType) ? scheduleCell(indexPath) : itemCell(indexPath);
}

double ScenarioEditViewController::heightForRow(kit::TableView&, kit::IndexPath indexPath) {
    return isSchedulePage(iViewType) ? scheduleRowHeight(indexPath) : itemRowHeight(indexPath);
}

double ScenarioEditViewController::heightForHeader(kit::TableView&, int section) {
    return isSchedulePage(iViewType) ? scheduleHeaderHeight(section) : itemHeaderHeight(section);
}

// Schedule pages give no title text; their headers are views built in scheduleHeader.
std::string ScenarioEditViewController::titleForHeader(kit::TableView&, int section) {
    return isSchedulePage(iViewType) ? std::string() : itemHeaderTitle(section);
}

std::shared_ptr<kit::View> ScenarioEditViewController::viewForHeader(kit::TableView&, int section) {
    return isSchedulePage(iViewType) ? scheduleHeader(section) : itemHeader(section);
}

void ScenarioEditViewController::didSelectRow(kit::TableView&, kit::IndexPath indexPath) {
    if (isSchedulePage(iViewType)) scheduleSelect(indexPath);
    else itemSelect(indexPath);
}

// Rows of the item pages are never editable, whatever the table's editing state.
bool ScenarioEditViewController::canEditRow(kit::TableView&, kit::IndexPath indexPath) {
    return isSchedulePage(iViewType) && scheduleCanEdit(indexPath);
}

void ScenarioEditViewController::commitEditingStyle(kit::TableView&, kit::TableViewCell::EditingStyle style,
                                                    kit::IndexPath indexPath) {
    // Styles other than Delete, and commits from item pages, are ignored.
    if (style == kit::TableViewCell::EditingStyle::Delete && isSchedulePage(iViewType)) scheduleCommitDelete(indexPath);
}

void ScenarioEditViewController::accessoryButtonTapped(kit::TableView&, kit::IndexPath indexPath) {
    if (!isSchedulePage(iViewType)) itemAccessory(indexPath);
}

// Called before the field changes: false keeps the old text, and field.text() is still the old one
// while the handlers run.
bool ScenarioEditViewController::shouldChangeCharacters(kit::TextField& field, kit::TextRange range,
                                                        const std::string& replacement) {
    return isSchedulePage(iViewType) ? scheduleShouldChange(field, range, replacement)
                                     : itemShouldChange(field, range, replacement);
}

// Also follows from resignFirstResponder calls, which is how the schedule editor gets a typed name
// stored before Apply or before opening a range page.
void ScenarioEditViewController::textFieldDidEndEditing(kit::TextField& field) {
    if (isSchedulePage(iViewType)) scheduleEndEditing(field);
    else itemEndEditing(field);
}

bool ScenarioEditViewController::textFieldShouldReturn(kit::TextField& field) {
    // Return ends the editing, and the text is then stored through textFieldDidEndEditing.
    field.resignFirstResponder();
    return true;
}

// Shows one alert at a time: a message that comes while another is up is dropped, not queued. The
// text goes through kit::localized, so callers pass the untranslated string.
void ScenarioEditViewController::showAlert(const std::string& message) {
    if (isAlertShow) return;
    auto root = scenarioRootController.lock();
    auto alert = std::make_shared<kit::AlertController>("", kit::localized(message));
    std::weak_ptr<ScenarioEditViewController> weak =
        std::static_pointer_cast<ScenarioEditViewController>(shared_from_this());
    // OK is what opens the way for the next alert, by clearing isAlertShow. The action holds the
    // page weakly, since the page keeps the alert in msgAlert and a strong pointer would close a
    // circle.
    alert->addAction(kit::AlertAction::create(root ? root->host().strOK() : kit::localized("OK"),
                                              kit::AlertAction::Style::Default, [weak](kit::AlertAction&) {
                                                  if (auto self = weak.lock()) {
                                                      self->isAlertShow = false;
                                                      self->msgAlert = nullptr;
                                                  }
                                              }));
    msgAlert = alert;
    isAlertShow = true;
    // With the root controller alive, its host supplies the button text and presents the alert;
    // once it is gone, the page falls back to its own localized "OK" and presents the alert
    // itself.
    if (root) root->host().presentAlert(*this, alert);
    else present(alert, true);
}

}  // namespace analytics
