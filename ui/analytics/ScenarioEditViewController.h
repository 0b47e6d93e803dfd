// The pages that fill in a scenario rule, one class by view type:
//   0 template chooser, 1 event choice of a part, 2 action choice of a part, 3 values of one
//   rule item, 4 one property of a rule item (or the device's address book), 5 one new receiver
//   (ScenarioEditViewController+Items.cpp);
//   6 schedule editor, 7 time range page (ScenarioEditViewController+Schedule.cpp).
// They edit the records of the rule in place and report changes upward through
// isNeedReloadTable of the page that opened them; requests go through scenarioRootController.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/OemAppearance.h"
#include "kit/TableView.h"
#include "kit/TextField.h"
#include "kit/TimePicker.h"
#include "kit/ViewController.h"
#include "ui/analytics/ScenarioModel.h"

namespace kit {
class AlertController;
class BarButtonItem;
class Button;
class SegmentedControl;
}  // namespace kit

namespace analytics {

class ScenarioViewController;
class ScenarioRulePage;

class ScenarioEditViewController : public kit::ViewController,
                                   public kit::TableViewDataSource,
                                   public kit::TableViewDelegate,
                                   public kit::TextFieldDelegate,
                                   public OemNavActions {
public:
    // `grouped`: the table's style (the chooser, the all-properties page and the schedule pages).
    ScenarioEditViewController(int viewType, bool grouped);
    ~ScenarioEditViewController() override;
    std::string_view className() const override { return "ScenarioEditViewController"; }

    // --- Inputs, set by the opener before the page shows.
    int iViewType = 0;
    int iTableType = 0;
    std::weak_ptr<ScenarioViewController> scenarioRootController;
    std::weak_ptr<ScenarioViewController> parentController;
    std::weak_ptr<ScenarioEditViewController> scenarioEditViewContrl;
    std::weak_ptr<ScenarioRulePage> detailViewContrl;
    _tagZKV_RuleItem* pScenarioRule = nullptr;
    // The part's choices (event and action pages); a filtered list is owned here.
    PartChoices pEventOrAction;
    _tagZKV_RuleMiscItem* pRuleSubItem = nullptr;
    // A property definition (view type 4), or the entry's property list (view type 3).
    const _tagZKV_RuleProperty* pProperty = nullptr;
    std::string pButtonText;
    int parentSection = 0;
    int parentRow = -1;

    // --- State.
    bool isNeedReloadTable = false;
    int iViewState = 0;
    int lastCheckSection = -1, lastCheckRow = -1;
    bool isWideLayout = false;
    std::shared_ptr<kit::AlertController> msgAlert;
    bool isAlertShow = false;

    kit::TableView* table() const { return table_.get(); }
    // The rule may be changed here (bEditable of pScenarioRule).
    bool editable() const;
    // The data owner's word that the catalogue entries' properties arrived (actions 9, 10).
    void propertiesArrived();
    // Alerts with no title and one OK button.
    void showAlert(const std::string& message);

    // --- Life cycle and table (dispatched by view type).
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    int numberOfSections(kit::TableView& table) override;
    int numberOfRows(kit::TableView& table, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRow(kit::TableView& table, kit::IndexPath indexPath) override;
    double heightForRow(kit::TableView& table, kit::IndexPath indexPath) override;
    double heightForHeader(kit::TableView& table, int section) override;
    std::string titleForHeader(kit::TableView& table, int section) override;
    std::shared_ptr<kit::View> viewForHeader(kit::TableView& table, int section) override;
    void didSelectRow(kit::TableView& table, kit::IndexPath indexPath) override;
    bool canEditRow(kit::TableView& table, kit::IndexPath indexPath) override;
    void commitEditingStyle(kit::TableView& table, kit::TableViewCell::EditingStyle style,
                            kit::IndexPath indexPath) override;
    void accessoryButtonTapped(kit::TableView& table, kit::IndexPath indexPath) override;
    bool shouldChangeCharacters(kit::TextField& field, kit::TextRange range, const std::string& replacement) override;
    void textFieldDidEndEditing(kit::TextField& field) override;
    bool textFieldShouldReturn(kit::TextField& field) override;

    // --- Item pages, view types 0-5 (ScenarioEditViewController+Items.cpp) (items)
    // The pending rule item of an event or action page (owned until inserted).
    MiscItemList pendingItem;
    // One text per option of a MultiList page: "1" chosen, "0" not.
    std::vector<std::string> checkMultiListArray;
    void detailPressed(int section, int row);
    // The text field being edited (all-properties and receiver pages).
    std::weak_ptr<kit::TextField> editTextField;
    // Views of a choice row, and the controls of an all-properties row (each knows its section).
    static constexpr int kEntryNameTag = 10, kEntrySummaryTag = 11, kDetailButtonTag = 12;
    static constexpr int kLabelTag = 100, kSecondLabelTag = 101, kStepperTag = 102, kTextFieldTag = 103,
                         kSwitchTag = 104, kSliderTag = 105;

    // --- Schedule pages, view types 6-7 (ScenarioEditViewController+Schedule.cpp) (schedule)
    // The schedule being edited: a copy of a listed one, or a new record.
    TimerItem pRuleTime;
    std::string editName;
    bool isTimeStyleWeekly = true;
    // The record's own ranges, decoded from its day strings once; the editing ranges start from
    // them when the style matches the record's.
    std::array<DayRanges, 7> recordTimeSegment;
    std::array<DayRanges, 7> pEditTimeSegment;
    int timeEditSection = -1;
    std::weak_ptr<ScenarioEditViewController> timeSegmentViewContrl;
    // The name and style cells, made once so that a reload keeps the name being typed.
    std::vector<std::shared_ptr<kit::TableViewCell>> timeCellArray;
    // Time range page: FROM and TO as hour and minute.
    using TimeOfDay = kit::TimeOfDay;
    TimeOfDay stDate, etDate;
    // The request of the editor ended (actions 14, 15): success closes the editor.
    void timerRequestDone(int result);
    // The editor's bar items (the OEM bar routes its buttons here too); the item pages' left
    // button goes back.
    void applyAction(kit::BarButtonItem* item) override;
    void cancelAction(kit::BarButtonItem* item) override;
    // Style switched: the day sections and their ranges follow.
    void segmentAction();
    void ResetEditTimeSegment();
    // Apply is enabled while the name (`typing`, else editName) is set and a shown day has a
    // range; answers the state.
    bool handleApplyButtonEnable(const std::string* typing = nullptr);
    // The day headers' buttons (tags 100 + section, 200 + section).
    void addTimeSegmentClicked(int section);
    void removeTimeSegmentClicked(int section);
    // A range of day section `section` from the time range page (`row` -1 for a new one);
    // false when nothing changed.
    bool handleTimeSegment(int section, int row, TimeOfDay from, TimeOfDay to);
    // Time range page: a picker moved.
    void dateValueChanged();
    kit::TimePicker* fromPicker() const { return fromPicker_.get(); }
    kit::TimePicker* toPicker() const { return toPicker_.get(); }
    kit::SegmentedControl* styleControl() const { return styleControl_.get(); }
    kit::TextField* nameField() const { return nameField_.get(); }
    kit::BarButtonItem* applyButton() const { return applyButton_.get(); }

private:
    std::shared_ptr<kit::TableView> table_;
    bool grouped_ = false;

    // --- (items private)
    void itemsDidLoad();
    void itemsWillAppear();
    void itemsWillDisappear();
    int itemSections();
    int itemRows(int section);
    std::shared_ptr<kit::TableViewCell> itemCell(kit::IndexPath indexPath);
    double itemRowHeight(kit::IndexPath indexPath);
    double itemHeaderHeight(int section);
    std::string itemHeaderTitle(int section);
    std::shared_ptr<kit::View> itemHeader(int section);
    void itemSelect(kit::IndexPath indexPath);
    void itemAccessory(kit::IndexPath indexPath);
    bool itemShouldChange(kit::TextField& field, kit::TextRange range, const std::string& replacement);
    void itemEndEditing(kit::TextField& field);
    std::shared_ptr<ScenarioViewController> rootController() const;
    std::shared_ptr<kit::TableViewCell> templateCell(int row);
    void templateSelect(int row);
    _tagZKV_RuleEventOrAction* groupAt(int section) const;
    _tagZKV_RuleEventOrAction* entryAt(int section, int row) const;
    bool entryTaken(const _tagZKV_RuleEventOrAction& entry) const;
    std::shared_ptr<kit::TableViewCell> choiceCell(kit::IndexPath indexPath);
    void choiceSelect(kit::IndexPath indexPath);
    void tickEntry(int section, int row);
    void applyAction();
    const _tagZKV_RuleProperty* pageProperty() const;
    _tagZKV_RuleKeyValue* valueNode(const _tagZKV_RuleProperty* property) const;
    void loadChoices();
    std::shared_ptr<kit::TableViewCell> optionCell(kit::IndexPath indexPath);
    void optionSelect(int row);
    void commitOptions();
    const _tagZKV_RuleProperty* propertyAt(int section) const;
    void loadEditValues();
    std::shared_ptr<kit::TableViewCell> propertyCell(int section);
    void propertySelect(int section);
    void commitAllProperties();
    void openPropertyPage(int section);
    std::shared_ptr<kit::TableViewCell> addressCell(int row);
    void addressSelect(int row);
    void commitReceivers(const std::string& addresses);
    void markChanged();
    void alertOver(kit::ViewController& presenter, const std::string& message);
    // The all-properties page's values as its controls hold them, one per property (nullopt for
    // the kinds edited on pages of their own); committed on going back.
    std::vector<std::optional<std::string>> editValues_;
    std::vector<Option> options_;
    std::shared_ptr<kit::TextField> receiverField_;

    // --- (schedule private)
    std::shared_ptr<kit::TimePicker> fromPicker_, toPicker_;
    std::shared_ptr<kit::SegmentedControl> styleControl_;
    std::shared_ptr<kit::TextField> nameField_;
    std::shared_ptr<kit::BarButtonItem> applyButton_;
    void editorDidLoad();
    void rangePageDidLoad();
    void makeTimeCells();
    void openTimeSegmentPage(int section, int row, TimeOfDay from, TimeOfDay to);
    DayRanges* dayOfSection(int section);
    void scheduleDidLoad();
    void scheduleWillAppear();
    void scheduleWillDisappear();
    int scheduleSections();
    int scheduleRows(int section);
    std::shared_ptr<kit::TableViewCell> scheduleCell(kit::IndexPath indexPath);
    double scheduleRowHeight(kit::IndexPath indexPath);
    double scheduleHeaderHeight(int section);
    std::shared_ptr<kit::View> scheduleHeader(int section);
    void scheduleSelect(kit::IndexPath indexPath);
    bool scheduleCanEdit(kit::IndexPath indexPath);
    void scheduleCommitDelete(kit::IndexPath indexPath);
    bool scheduleShouldChange(kit::TextField& field, kit::TextRange range, const std::string& replacement);
    void scheduleEndEditing(kit::TextField& field);
};

}  // namespace analytics
