// The schedule editor (view type 6): a name, Daily or Weekly, and each day's time ranges in
// ten-minute steps; and its time range page (view type 7): a FROM and a TO picker. Apply hands a
// new schedule record to the data owner (actions 14, 15); the list above reloads on success.
#include <ctime>

#include "compat/Clock.h"
#include "kit/AlertController.h"
#include "kit/Bars.h"
#include "kit/Control.h"
#include "kit/Font.h"
#include "kit/Image.h"
#include "kit/Inputs.h"
#include "kit/Label.h"
#include "kit/Locale.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"
#include "kit/TimePicker.h"
#include "kit/Window.h"
#include "ui/analytics/ScenarioEditViewController.h"
#include "ui/analytics/ScenarioViewController.h"

namespace analytics {

namespace {

constexpr double kTimeNameRowHeight = 46, kTimeRangeRowHeight = 40, kTimeDayHeaderHeight = 27.5;
// The day section is added to these, so weekly section 3 has buttons tagged 103 and 203. Sections
// stop at 7, which keeps the two groups apart.
constexpr int kTimeAddTag = 100, kTimeRemoveTag = 200;
// 101 is also the add button's tag of section 1. The two do not meet, since the pickers belong to
// view type 7 and the day headers to view type 6.
constexpr int kFromPickerTag = 100, kToPickerTag = 101;
const kit::Color kDayTitleColor = kit::Color::darkGray();

// Tells a listed schedule from a new one: a null record, a null name and an empty name all count
// as new. editorDidLoad uses it to decide whether there is anything to decode, applyAction to
// choose between edit and add.
bool hasTimerName(const _tagZKV_RuleTimer* record) { return record && record->pName && record->pName[0]; }

// A slot as a time of the day; 144 (the end of the day) shows as 00:00 on a picker.
kit::TimeOfDay timeOfSlot(int slot) { return {(slot / 6) % 24, (slot % 6) * 10}; }

// Local wall time, read through compat::clock(). The minute is passed on unrounded, so 14:37 stays
// 14:37 here although the pickers move in steps of ten.
kit::TimeOfDay nowOfDay() {
    const std::time_t t = std::chrono::system_clock::to_time_t(compat::clock().wallNow());
    std::tm local{};
    localtime_r(&t, &local);
    return {local.tm_hour, local.tm_min};
}

// A TO of 00:00 is the end of the day.
bool fromBeforeTo(kit::TimeOfDay from, kit::TimeOfDay to) {
    // With FROM 22:00 and TO 00:00, end becomes 1440 and 1320 < 1440 holds. Without this case no
    // range could run up to midnight. Equal times fail, except 00:00 to 00:00, which is the whole
    // day.
    const int end = to.minutes() == 0 ? 24 * 60 : to.minutes();
    return from.minutes() < end;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Set-up and return.

void ScenarioEditViewController::scheduleDidLoad() {
    if (iViewType == 6) editorDidLoad();
    else rangePageDidLoad();
}

// The order matters: the style and recordTimeSegment must be set before ResetEditTimeSegment
// copies from them, editName before makeTimeCells puts it in the field, and the button and ranges
// must exist before the final enable check.
void ScenarioEditViewController::editorDidLoad() {
    // The callbacks hold the page weakly. The page owns its buttons and they own their callbacks,
    // so a strong pointer here would keep the page alive for good.
    std::weak_ptr<ScenarioEditViewController> weak =
        std::static_pointer_cast<ScenarioEditViewController>(shared_from_this());
    applyButton_ = kit::BarButtonItem::withTitle(kit::localized("Apply"), kit::BarButtonItem::Style::Done,
                                                 [weak](kit::BarButtonItem& item) {
                                                     if (auto self = weak.lock()) self->applyAction(&item);
                                                 });
    navigationItem().setRightBarButtonItem(applyButton_);
    navigationItem().setLeftBarButtonItem(kit::BarButtonItem::withTitle(
        kit::localized("Cancel"), kit::BarButtonItem::Style::Plain, [weak](kit::BarButtonItem& item) {
            if (auto self = weak.lock()) self->cancelAction(&item);
        }));
    isTimeStyleWeekly = true;
    // A new schedule, or a day without a string, leaves its ranges empty, and the style stays
    // Weekly unless the record says Daily.
    for (DayRanges& day : recordTimeSegment) day.clear();
    if (hasTimerName(pRuleTime.get())) {
        if (text(pRuleTime->pStyle) == "Daily") isTimeStyleWeekly = false;
        for (size_t d = 0; d < recordTimeSegment.size(); ++d)
            if (pRuleTime->day[d].pDay) recordTimeSegment[d] = composeTimeSegment(pRuleTime->day[d].pDay);
        editName = pRuleTime->pName;
    }
    ResetEditTimeSegment();
    makeTimeCells();
    handleApplyButtonEnable();
}

void ScenarioEditViewController::rangePageDidLoad() {
    const double windowHeight = view()->window() ? view()->window()->bounds().height() : view()->bounds().height();
    // The short window is tested first, so a height of 480 gives 190 even in the wide layout;
    // above that the wide layout gets 300 and the others 200. Before the view has a window, its
    // own height stands in.
    table_->setRowHeight(windowHeight <= 480 ? 190 : isWideLayout ? 300 : 200);
    std::weak_ptr<ScenarioEditViewController> weak =
        std::static_pointer_cast<ScenarioEditViewController>(shared_from_this());
    auto makePicker = [&](int tag, TimeOfDay time) {
        auto picker = kit::make<kit::TimePicker>(kit::Rect{0, 0, view()->bounds().width(), table_->rowHeight()});
        picker->setTag(tag);
        // Locale "NL": the 24-hour wheels.
        picker->setMinuteInterval(10);
        picker->setTime(time);
        picker->setAutoresizingMask(kit::FlexibleWidth);
        picker->valueChanged = [weak](kit::TimePicker&) {
            if (auto self = weak.lock()) self->dateValueChanged();
        };
        return picker;
    };
    fromPicker_ = makePicker(kFromPickerTag, stDate);
    toPicker_ = makePicker(kToPickerTag, etDate);
    // A new range opens with FROM and TO at the same time, so the way back stays hidden until
    // dateValueChanged sees a valid pair. An existing range can be left at once.
    navigationItem().setHidesBackButton(parentRow < 0);
}

// Takes over the result of the range page. iViewState is 1 only after openTimeSegmentPage, and
// isNeedReloadTable is set by the range page as it is popped, so this relies on that page's
// scheduleWillDisappear having run first. Both marks are cleared here, so a result is used once.
void ScenarioEditViewController::scheduleWillAppear() {
    if (iViewType != 6 || iViewState != 1) return;
    iViewState = 0;
    auto page = timeSegmentViewContrl.lock();
    if (!isNeedReloadTable || !page) return;
    isNeedReloadTable = false;
    // False means the ranges are as before, and the reload is skipped.
    if (!handleTimeSegment(page->parentSection, page->parentRow, page->stDate, page->etDate)) return;
    handleApplyButtonEnable();
    table_->reloadData();
}

// Runs for the range page. isMovingFromParent limits it to the page really being removed, not
// merely covered, and the null check covers a page whose view was never loaded. The times are left
// in stDate and etDate, where the editor reads them through its weak pointer to this page.
void ScenarioEditViewController::scheduleWillDisappear() {
    if (iViewType != 7 || !isMovingFromParent() || !fromPicker_) return;
    stDate = fromPicker_->time();
    etDate = toPicker_->time();
    if (auto editor = scenarioEditViewContrl.lock()) editor->isNeedReloadTable = true;
}

// ---------------------------------------------------------------------------------------------
// The editor's table: section 0 name and style, then one section per day.

void ScenarioEditViewController::makeTimeCells() {
    auto nameCell = kit::make<kit::TableViewCell>(kit::TableViewCell::Style::Default, "NameCell");
    // Laid out in the cell's own width: the table resizes the cell, the controls follow it.
    const double width = nameCell->contentView().bounds().width();
    nameCell->selectionStyle = kit::TableViewCell::SelectionStyle::None;
    auto nameLabel = kit::make<kit::Label>(kit::Rect{15, 0, 80, kTimeNameRowHeight}, kit::localized("Name"));
    nameCell->contentView().addSubview(nameLabel);
    // The field starts at 100 and is 115 narrower than the cell, so it ends 15 short of the right
    // edge: in a cell 320 wide it spans 100 to 305.
    nameField_ = kit::make<kit::TextField>(kit::Rect{100, 8, width - 115, kTimeNameRowHeight - 16});
    nameField_->setAutoresizingMask(kit::FlexibleWidth);
    nameField_->setPlaceholder(kit::localized("Required"));
    nameField_->returnKeyType = kit::TextField::ReturnKey::Done;
    nameField_->autocorrection = false;
    nameField_->setText(editName);
    nameField_->setDelegate(std::static_pointer_cast<kit::TextFieldDelegate>(
        std::static_pointer_cast<ScenarioEditViewController>(shared_from_this())));
    nameCell->contentView().addSubview(nameField_);

    auto styleCell = kit::make<kit::TableViewCell>(kit::TableViewCell::Style::Default, "StyleCell");
    styleCell->selectionStyle = kit::TableViewCell::SelectionStyle::None;
    auto styleLabel = kit::make<kit::Label>(kit::Rect{15, 0, 80, kTimeNameRowHeight}, kit::localized("Style"));
    styleCell->contentView().addSubview(styleLabel);
    styleControl_ = kit::make<kit::SegmentedControl>(
        std::vector<std::string>{kit::localized("Daily"), kit::localized("Weekly")});
    // Ends at the same right margin as the name field: at width 320 it spans 145 to 305. The
    // flexible left margin keeps it there when the cell is resized.
    styleControl_->setFrame({width - 175, 8, 160, kTimeNameRowHeight - 16});
    styleControl_->setAutoresizingMask(kit::FlexibleLeftMargin);
    styleControl_->setSelectedSegmentIndex(isTimeStyleWeekly ? 1 : 0);
    std::weak_ptr<ScenarioEditViewController> weak =
        std::static_pointer_cast<ScenarioEditViewController>(shared_from_this());
    styleControl_->addAction(kit::ValueChanged, [weak](kit::Control&) {
        if (auto self = weak.lock()) self->segmentAction();
    });
    styleCell->contentView().addSubview(styleControl_);
    timeCellArray = {nameCell, styleCell};
}

// Maps table sections 1 to 7 to days 0 to 6; Daily has section 1 alone, kept in day 0. Section 0,
// a section beyond the current style and the range page answer null, which callers take as "no day
// here". The pointer leads into pEditTimeSegment, so changes through it are edits.
DayRanges* ScenarioEditViewController::dayOfSection(int section) {
    if (iViewType != 6 || section < 1 || section > (isTimeStyleWeekly ? 7 : 1)) return nullptr;
    return &pEditTimeSegment[size_t(section - 1)];
}

int ScenarioEditViewController::scheduleSections() {
    if (iViewType == 7) return 2;
    return 1 + (isTimeStyleWeekly ? 7 : 1);
}

int ScenarioEditViewController::scheduleRows(int section) {
    if (iViewType == 7) return 1;
    if (section == 0) return 2;
    const DayRanges* day = dayOfSection(section);
    // A day without ranges still takes one row, the "Empty" one. That row has no range behind it,
    // which is why the other methods compare the row with day->size() before indexing.
    return day && !day->empty() ? int(day->size()) : 1;
}

std::shared_ptr<kit::TableViewCell> ScenarioEditViewController::scheduleCell(kit::IndexPath at) {
    if (iViewType == 7) {
        auto cell = kit::make<kit::TableViewCell>(kit::TableViewCell::Style::Default, "TimeOptionViewCell");
        cell->selectionStyle = kit::TableViewCell::SelectionStyle::None;
        auto& picker = at.section == 0 ? fromPicker_ : toPicker_;
        // The cell is made anew on each call while the picker belongs to the page, so it is moved
        // from the old cell to the new one and keeps its wheels' position through a reload.
        picker->removeFromSuperview();
        picker->setFrame(cell->contentView().bounds());
        cell->contentView().addSubview(picker);
        return cell;
    }
    // These two cells are never put through the reuse queue; the ones from makeTimeCells are
    // handed back each time.
    if (at.section == 0) return timeCellArray.at(size_t(at.row == 0 ? 0 : 1));
    auto cell = table_->dequeueReusableCell("ScenarioViewTimeEditCell");
    if (!cell) cell = kit::make<kit::TableViewCell>(kit::TableViewCell::Style::Default, "ScenarioViewTimeEditCell");
    const DayRanges* day = dayOfSection(at.section);
    // A reused cell may have shown either kind of row, so both branches set text, colour and
    // selection style.
    if (day && at.row < int(day->size())) {
        cell->textLabel().setText(segmentText((*day)[size_t(at.row)]));
        cell->textLabel().setTextColor(kit::Color::black());
        cell->selectionStyle = kit::TableViewCell::SelectionStyle::Default;
    } else {
        cell->textLabel().setText(kit::localized("Empty"));
        cell->textLabel().setTextColor(kit::Color::lightGray());
        cell->selectionStyle = kit::TableViewCell::SelectionStyle::None;
    }
    return cell;
}

double ScenarioEditViewController::scheduleRowHeight(kit::IndexPath at) {
    if (iViewType == 7) return table_->rowHeight();
    return at.section == 0 ? kTimeNameRowHeight : kTimeRangeRowHeight;
}

double ScenarioEditViewController::scheduleHeaderHeight(int section) {
    if (iViewType == 7) return -1;
    return section == 0 ? -1 : kTimeDayHeaderHeight;
}

std::shared_ptr<kit::View> ScenarioEditViewController::scheduleHeader(int section) {
    const double width = view()->bounds().width();
    if (iViewType == 7) {
        auto header = kit::make<kit::View>(kit::Rect{0, 0, width, 36});
        auto label = kit::make<kit::Label>(kit::Rect{15, 8, width - 30, 24}, kit::localized(section == 0 ? "FROM" : "TO"));
        label->setFont(kit::Font::named("HelveticaNeue", 16));
        header->addSubview(label);
        return header;
    }
    const DayRanges* day = dayOfSection(section);
    if (!day) return nullptr;
    const std::string title = isTimeStyleWeekly ? kit::standaloneWeekdaySymbols()[size_t(section - 1)]
                                                : kit::localized("Schedule");
    auto header = kit::make<kit::View>(kit::Rect{0, 0, width, kTimeDayHeaderHeight});
    // At width 320 the title spans 15 to 225, the add button 230 to 265 and the remove button 270
    // to 305.
    auto label = kit::make<kit::Label>(kit::Rect{15, 0, width - 110, kTimeDayHeaderHeight}, title);
    label->setFont(kit::Font::named("HelveticaNeue", 14));
    label->setTextColor(kDayTitleColor);
    header->addSubview(label);
    std::weak_ptr<ScenarioEditViewController> weak =
        std::static_pointer_cast<ScenarioEditViewController>(shared_from_this());
    auto add = kit::make<kit::Button>(kit::Rect{width - 90, 0, 35, kTimeDayHeaderHeight});
    add->setImage(kit::Image::named("edit_add"));
    add->setTag(kTimeAddTag + section);
    add->addAction(kit::TouchUpInside, [weak, section](kit::Control&) {
        if (auto self = weak.lock()) self->addTimeSegmentClicked(section);
    });
    auto remove = kit::make<kit::Button>(kit::Rect{width - 50, 0, 35, kTimeDayHeaderHeight});
    remove->setImage(kit::Image::named("edit_remove"));
    remove->setTag(kTimeRemoveTag + section);
    // The state is fixed when the header is built, so changes to a day's ranges need a table
    // reload to show here.
    remove->setEnabled(!day->empty());
    remove->addAction(kit::TouchUpInside, [weak, section](kit::Control&) {
        if (auto self = weak.lock()) self->removeTimeSegmentClicked(section);
    });
    header->addSubview(add);
    header->addSubview(remove);
    return header;
}

// Opens the range page on the tapped range: slots 48 to 75 arrive as 08:00 and 12:30. A tap on an
// "Empty" row or in section 0 only clears the selection.
void ScenarioEditViewController::scheduleSelect(kit::IndexPath at) {
    table_->deselectRow(at, false);
    const DayRanges* day = dayOfSection(at.section);
    if (!day || at.row >= int(day->size())) return;
    const TimeSegment range = (*day)[size_t(at.row)];
    openTimeSegmentPage(at.section, at.row, timeOfSlot(range.fromSlot), timeOfSlot(range.toSlot));
}

// Limits delete mode to the day whose remove button was pressed, although setEditing applies to
// the whole table. The "Empty" row is never deletable.
bool ScenarioEditViewController::scheduleCanEdit(kit::IndexPath at) {
    const DayRanges* day = dayOfSection(at.section);
    return iViewType == 6 && at.section == timeEditSection && day && at.row < int(day->size());
}

void ScenarioEditViewController::scheduleCommitDelete(kit::IndexPath at) {
    DayRanges* day = dayOfSection(at.section);
    if (!day || at.row >= int(day->size())) return;
    day->erase(day->begin() + at.row);
    // With the last range gone there is nothing left to delete, so delete mode ends; otherwise it
    // stays on for further rows.
    if (day->empty()) {
        timeEditSection = -1;
        table_->setEditing(false);
    }
    handleApplyButtonEnable();
    table_->reloadData();
}

// ---------------------------------------------------------------------------------------------
// Name and style.

bool ScenarioEditViewController::scheduleShouldChange(kit::TextField& field, kit::TextRange range,
                                                      const std::string& replacement) {
    if (iViewType != 6 || &field != nameField_.get()) return true;
    // The Return key arrives as a newline; it is let through before the title check, which is
    // meant for text.
    if (replacement == "\n") return true;
    const std::string next = kit::textReplacing(field.text(), range, replacement);
    if (!acceptTitle(next)) return false;
    // The field still holds the old text at this point, so the coming text is passed along.
    // Otherwise the Apply button would lag one keystroke behind, for example staying disabled
    // after the first letter.
    handleApplyButtonEnable(&next);
    return true;
}

void ScenarioEditViewController::scheduleEndEditing(kit::TextField& field) {
    if (iViewType != 6 || &field != nameField_.get()) return;
    // After set-up this is where editName changes, so code that needs the typed name ends the
    // editing first.
    editName = field.text();
    handleApplyButtonEnable();
}

void ScenarioEditViewController::segmentAction() {
    isTimeStyleWeekly = styleControl_->selectedSegmentIndex() == 1;
    // Delete mode must end before the sections change: a day section such as 5 does not exist once
    // the style is Daily.
    timeEditSection = -1;
    table_->setEditing(false);
    ResetEditTimeSegment();
    handleApplyButtonEnable();
    table_->reloadData();
}

// Sets the editing ranges back to the record's own, or to nothing when the chosen style is not the
// record's, since one Daily list and seven Weekly lists do not convert. A Weekly schedule switched
// to Daily starts empty; switched back, it shows its recorded ranges again, without edits made in
// between.
void ScenarioEditViewController::ResetEditTimeSegment() {
    for (DayRanges& day : pEditTimeSegment) day.clear();
    const std::string_view style = text(pRuleTime ? pRuleTime->pStyle : nullptr);
    if ((style == "Daily" && isTimeStyleWeekly) || (style == "Weekly" && !isTimeStyleWeekly)) return;
    pEditTimeSegment = recordTimeSegment;
}

bool ScenarioEditViewController::handleApplyButtonEnable(const std::string* typing) {
    // The name comes from the first source that applies: the text about to be typed, the field
    // while it is being edited, then editName.
    std::string name = typing ? *typing : nameField_ && nameField_->isEditing() ? nameField_->text() : editName;
    bool ranges = false;
    // Only shown days count: in Daily style that is day 0, in Weekly style one filled day out of
    // seven is enough.
    for (int d = 0; d < (isTimeStyleWeekly ? 7 : 1); ++d) ranges = ranges || !pEditTimeSegment[size_t(d)].empty();
    const bool enabled = !name.empty() && ranges;
    if (applyButton_) applyButton_->setEnabled(enabled);
    return enabled;
}

// ---------------------------------------------------------------------------------------------
// Day ranges.

void ScenarioEditViewController::addTimeSegmentClicked(int section) {
    if (!dayOfSection(section)) return;
    // Row -1 marks a new range, and both ends start at the current time.
    const TimeOfDay time = nowOfDay();
    openTimeSegmentPage(section, -1, time, time);
}

void ScenarioEditViewController::removeTimeSegmentClicked(int section) {
    const DayRanges* day = dayOfSection(section);
    if (!day) return;
    // The button is a toggle: a second press on the same day ends delete mode, while a press on
    // another day moves the mode there. The reload makes the table ask scheduleCanEdit again for
    // the new section.
    if (table_->isEditing() && timeEditSection == section) {
        timeEditSection = -1;
        table_->setEditing(false);
    } else {
        if (day->empty()) return;
        timeEditSection = section;
        table_->setEditing(true);
    }
    table_->reloadData();
}

void ScenarioEditViewController::openTimeSegmentPage(int section, int row, TimeOfDay from, TimeOfDay to) {
    auto* nav = navigationController();
    if (!nav) return;
    // Ends the editing so that scheduleEndEditing stores the typed name before the page is
    // covered.
    if (nameField_ && nameField_->isEditing()) nameField_->resignFirstResponder();
    auto page = kit::make<ScenarioEditViewController>(7, true);
    page->scenarioRootController = scenarioRootController;
    page->scenarioEditViewContrl = std::static_pointer_cast<ScenarioEditViewController>(shared_from_this());
    // The inputs must be in place before the push, because rangePageDidLoad reads the times, the
    // row and the layout when the view loads.
    page->parentSection = section;
    page->parentRow = row;
    page->stDate = from;
    page->etDate = to;
    page->isWideLayout = isWideLayout;
    timeSegmentViewContrl = page;
    // Clears an old mark, so that on return only a report from this page counts. iViewState then
    // tells scheduleWillAppear that a range page was opened.
    isNeedReloadTable = false;
    iViewState = 1;
    nav->pushViewController(page, true);
}

// Writes a picked range into its day: an existing row is taken out and the new range goes in
// through insertTimeSegment, so a changed range need not keep its row. A row of -1, or one past
// the end, takes nothing out.
bool ScenarioEditViewController::handleTimeSegment(int section, int row, TimeOfDay from, TimeOfDay to) {
    DayRanges* day = dayOfSection(section);
    if (!day) return false;
    const TimeSegment range{slotOfTime(from.hour, from.minute, false), slotOfTime(to.hour, to.minute, true)};
    // The page cannot be left with FROM not before TO; anything else reaching here is dropped.
    if (range.fromSlot >= range.toSlot) return false;
    if (row >= 0 && row < int(day->size())) {
        // Opening a range and going back without a change ends here, so the table is not reloaded
        // for nothing.
        if ((*day)[size_t(row)] == range) return false;
        day->erase(day->begin() + row);
    }
    insertTimeSegment(*day, range);
    return true;
}

void ScenarioEditViewController::dateValueChanged() {
    stDate = fromPicker_->time();
    etDate = toPicker_->time();
    navigationItem().setHidesBackButton(!fromBeforeTo(stDate, etDate));
}

// ---------------------------------------------------------------------------------------------
// Apply and Cancel.

void ScenarioEditViewController::applyAction(kit::BarButtonItem*) {
    if (iViewType != 6) return;
    // editName is filled when editing ends, so this must come before the name is tested and
    // copied.
    if (nameField_ && nameField_->isEditing()) nameField_->resignFirstResponder();
    auto root = scenarioRootController.lock();
    // The checks do not lean on the Apply button being disabled, as the OEM bar can call this
    // method too. pRuleTime is also null once cancelAction has run.
    if (editName.empty() || !pRuleTime || !root) {
        showAlert("Invalid data!");
        return;
    }
    // The record starts zeroed, so a day skipped below keeps a null pDay, which is how
    // editorDidLoad recognises a day without ranges. The flags the editor does not show are
    // carried over from pRuleTime.
    TimerItem record(new _tagZKV_RuleTimer{});
    record->pName = dupText(editName);
    record->bEnable = pRuleTime->bEnable;
    bSelectable(*record) = bSelectable(*pRuleTime);
    record->bDeletable = pRuleTime->bDeletable;
    bool ranges = false;
    // Daily writes day 0 alone; the other six strings stay null.
    for (int d = 0; d < (isTimeStyleWeekly ? 7 : 1); ++d) {
        const DayRanges& day = pEditTimeSegment[size_t(d)];
        if (day.empty()) continue;
        ranges = true;
        record->day[d].pDay = dupText(composeTimeString(day));
    }
    if (!ranges) {
        showAlert("Invalid data!");
        return;
    }
    record->pStyle = dupText(isTimeStyleWeekly ? "Weekly" : "Daily");
    auto self = std::static_pointer_cast<ScenarioEditViewController>(shared_from_this());
    // A listed schedule keeps its index, and its old name is passed only when the name was
    // changed. A new one gets its index from the list the root controller holds now.
    if (hasTimerName(pRuleTime.get())) {
        record->index = pRuleTime->index;
        std::optional<std::string> oldName;
        if (editName != pRuleTime->pName) oldName = std::string(pRuleTime->pName);
        root->applyTimerEdit(std::move(record), self, std::move(oldName));
    } else {
        record->index = uint8_t(nextTimerIdx(root->getTimerList()));
        root->addTimer(std::move(record), self);
    }
}

// For results other than -94 the editor closes, even when the result is not 1. The error alert is
// then shown by the list, because this page is on its way out. The list's reload mark is set
// before cancelAction pops the page.
void ScenarioEditViewController::timerRequestDone(int result) {
    // -94: the request itself failed; the editor stays for another try.
    if (result != -94) {
        auto list = parentController.lock();
        if (list) list->isNeedReloadTable = true;
        if (result != 1 && list) list->showAlert("Command sending error!");
        cancelAction(nullptr);
        return;
    }
    showAlert("Command sending error!");
}

// Also the closing step of timerRequestDone, which passes null for the button. In the editor it
// drops the ranges and the record, so nothing may read pRuleTime afterwards without a null check.
void ScenarioEditViewController::cancelAction(kit::BarButtonItem*) {
    if (iViewType == 6) {
        for (DayRanges& day : pEditTimeSegment) day.clear();
        pRuleTime.reset();
    }
    // Pops only while this page is on top; if another page covers it, or it has already gone, a
    // pop would remove the wrong one.
    if (auto* nav = navigationController(); nav && nav->topViewController() == this) nav->popViewController(true);
}

}  // namespace analytics
