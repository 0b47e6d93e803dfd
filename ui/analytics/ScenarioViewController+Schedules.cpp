// The schedule list of a rule's schedule part (view type 2): pick the part's schedule, add,
// edit and delete the device's schedules. The list reads the schedules of the data owner
// (root()); changes go through its worker (actions 13 to 15).
#include <memory>

#include "kit/Bars.h"
#include "kit/Control.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"
#include "kit/TableView.h"
#include "ui/analytics/ScenarioEditViewController.h"
#include "ui/analytics/ScenarioViewController.h"

namespace analytics {

namespace {

constexpr double kTimerToolbarHeight = 55, kTimerPadButtonWidth = 207, kTimerDetailSize = 22;
// scheduleCell finds the detail button of a reused cell again by this tag.
constexpr int kTimerDetailTag = 100;
// The rule list's bar colour: the sub-lists look the same.
constexpr kit::Color kTimerBarColor{0, 0.56, 0.66, 1};

// Stops at the first deletable schedule; an empty list gives false, which switches the Delete
// button off.
bool anyTimerDeletable(const _tagZKV_RuleTimer* timer) {
    for (; timer; timer = timer->pNext)
        if (timer->bDeletable) return true;
    return false;
}

}  // namespace

// Walks the chain from its head. A missing owner, a negative row such as a lastCheckRow of -1, and
// a row past the end (row 2 of two schedules) give null. The result points into the owner's list,
// so don't keep it across a request: finishTimerChange replaces that list.
const _tagZKV_RuleTimer* ScenarioViewController::timerAt(int row) {
    auto owner = root();
    if (!owner || row < 0) return nullptr;
    const _tagZKV_RuleTimer* timer = owner->getTimerList();
    for (; timer && row > 0; --row) timer = timer->pNext;
    return timer;
}

// The reverse of timerAt, but by the device's index, which need not equal the row: with indexes 3
// and 7 in the list, 7 gives row 1. An index that is not listed gives -1.
int ScenarioViewController::timerRow(int timerIdx) {
    auto owner = root();
    int row = 0;
    for (const _tagZKV_RuleTimer* t = owner ? owner->getTimerList() : nullptr; t; t = t->pNext, ++row)
        if (t->index == timerIdx) return row;
    return -1;
}

void ScenarioViewController::schedulesDidLoad() {
    // The part: the rule item's own, else the one the rule page handed over.
    const _tagZKV_RuleKeyValue* part = pRuleSubItem && pPart(*pRuleSubItem) ? pPart(*pRuleSubItem) : pButton;
    setTitle(partLabel(text(part ? part->pValue : nullptr)));
    bWideLayout = host().isPad() || host().plusWidthIncrease() > 0;
    initTimerToolbarButtons();
    lastCheckRow = -1;
    if (pRuleSubItem) {
        auto owner = root();
        int row = 0;
        // The rule item's schedule is looked up by its name. A match in the second place with
        // index 7 sets lastCheckRow to 1 and checkedTimerIdx_ to 7; without a match nothing is
        // checked.
        for (const _tagZKV_RuleTimer* t = owner ? owner->getTimerList() : nullptr; t; t = t->pNext, ++row)
            if (text(t->pName) == text(pRuleSubItem->pName)) {
                lastCheckRow = row;
                checkedTimerIdx_ = t->index;
                break;
            }
    }
    // Comes after the toolbar and the lookup: it works the checked row out again from
    // checkedTimerIdx_ and sets the state of editButton, which must exist by then.
    scheduleReloadTable();
}

void ScenarioViewController::initTimerToolbarButtons() {
    const kit::Rect b = view()->bounds();
    // The table gives up the strip the toolbar takes: with bounds 480 high the table ends at 425
    // and the toolbar starts there.
    table_->setFrame({0, 0, b.width(), b.height() - kTimerToolbarHeight});
    toolBar = kit::make<kit::Toolbar>(kit::Rect{0, b.height() - kTimerToolbarHeight, b.width(), kTimerToolbarHeight});
    toolBar->setAutoresizingMask(kit::FlexibleWidth | kit::FlexibleTopMargin);
    toolBar->setBarTintColor(kTimerBarColor);
    toolBar->setBackgroundColor(kTimerBarColor);
    view()->addSubview(toolBar);
    const double width = host().isPad() ? kTimerPadButtonWidth : b.width() / 2;
    addButton = toolbarButton({0, 0, width, kTimerToolbarHeight}, "addr_add", kit::localized("Add"));
    editButton = toolbarButton({width, 0, width, kTimerToolbarHeight}, "trash", kit::localized("Delete"));
    // The controller holds the buttons and the buttons hold these actions, so a strong pointer
    // here would keep the controller alive for good.
    std::weak_ptr<ScenarioViewController> weak = std::static_pointer_cast<ScenarioViewController>(shared_from_this());
    addButton->addAction(kit::TouchUpInside, [weak](kit::Control&) {
        if (auto self = weak.lock()) self->timerInsertPressed();
    });
    editButton->addAction(kit::TouchUpInside, [weak](kit::Control&) {
        if (auto self = weak.lock()) self->EditButtonPressed();
    });
    toolBar->addSubview(addButton);
    toolBar->addSubview(editButton);
}

void ScenarioViewController::schedulesWillAppear() {
    // State 4 is set by openTimerEditor, so the rest runs on the way back from the editor and not
    // on the first appearance.
    if (iViewState != 4) return;
    iViewState = 0;
    if (!isNeedReloadTable) return;
    isNeedReloadTable = false;
    if (auto page = detailViewContrl.lock()) page->setNeedReloadTable();
    reloadTable();
}

void ScenarioViewController::schedulesWillDisappear() {
    // Disappearing under the pushed editor must not touch the rule; the pick is written when the
    // page itself is leaving.
    if (isMovingFromParent()) applySchedulePick();
}

// Writes the checked schedule into the rule: an existing item gets the new name and index,
// otherwise a new schedule item is inserted. Without a checked row timerAt gives null and the rule
// stays as it is.
void ScenarioViewController::applySchedulePick() {
    const _tagZKV_RuleTimer* timer = timerAt(lastCheckRow);
    // A rule open read-only is the listed rule itself, and cannot be saved: a pick would show a
    // schedule the device does not have.
    if (!timer || !pScenarioRule || !bEditable(*pScenarioRule)) return;
    auto page = detailViewContrl.lock();
    if (pRuleSubItem) {
        if (text(pRuleSubItem->pName) == text(timer->pName)) return;
        // The item owns its name, so the old one is freed and the new one copied; the schedule's
        // own text goes when the list is replaced. Name and index must change together.
        delete[] pRuleSubItem->pName;
        pRuleSubItem->pName = dupText(timer->pName);
        timerIdx(*pRuleSubItem) = timer->index;
    } else {
        auto owner = root();
        // The rule page's template comes first, the owner's list is the fallback. If neither has
        // the part, no item is made.
        const _tagZKV_RuleTemplate* tmpl = page ? page->scenarioTemplate() : nullptr;
        if (!tmpl && owner) tmpl = findTemplate(owner->getTemplate(), pScenarioRule->templateIdx);
        if (!tmpl || !templatePart(*tmpl, parentSection)) return;
        auto* item = new _tagZKV_RuleMiscItem{};
        item->itemKind = kItemSchedule;
        partIdx(*item) = uint8_t(parentSection);
        // The part node belongs to the template; the item only points at it.
        item->pDefine = const_cast<_tagZKV_RuleKeyValue*>(pButton ? pButton : templatePart(*tmpl, parentSection));
        item->pName = dupText(timer->pName);
        timerIdx(*item) = timer->index;
        insertRuleItem(*pScenarioRule, item);
    }
    if (page) page->setNeedReloadTable();
}

void ScenarioViewController::scheduleReloadTable() {
    auto owner = root();
    // The row is derived from the index because the list may have changed: if index 7 was in row 2
    // and row 0 was deleted, the check moves to row 1. If the checked schedule itself is gone the
    // row becomes -1.
    lastCheckRow = checkedTimerIdx_ >= 0 ? timerRow(checkedTimerIdx_) : -1;
    if (!editButton) return;
    const bool deletable = anyTimerDeletable(owner ? owner->getTimerList() : nullptr);
    editButton->setEnabled(deletable);
    if (!deletable && table_ && table_->isEditing()) resetEditStatus();
}

int ScenarioViewController::scheduleRows() {
    auto owner = root();
    int rows = 0;
    for (const _tagZKV_RuleTimer* t = owner ? owner->getTimerList() : nullptr; t; t = t->pNext) ++rows;
    return rows;
}

std::shared_ptr<kit::TableViewCell> ScenarioViewController::scheduleCell(int row) {
    auto cell = table_->dequeueReusableCell("TimerCell");
    if (!cell) {
        cell = kit::make<kit::TableViewCell>(kit::TableViewCell::Style::Default, "TimerCell");
        auto detail = kit::make<kit::Button>(kit::Button::Type::DetailDisclosure);
        detail->setTag(kTimerDetailTag);
        // Centred in a row height of 46: (46 - 22) / 2 puts the button at y 12. The flexible left
        // margin keeps it at the right edge when the cell widens.
        detail->setFrame({cell->contentView().bounds().width() - kTimerDetailSize - 10,
                          (46 - kTimerDetailSize) / 2, kTimerDetailSize, kTimerDetailSize});
        detail->setAutoresizingMask(kit::FlexibleLeftMargin);
        std::weak_ptr<ScenarioViewController> weak =
            std::static_pointer_cast<ScenarioViewController>(shared_from_this());
        // The cell holds the button and the button its action, hence the weak pointer. The row is
        // asked for at the tap, since a reused cell shows other rows later.
        std::weak_ptr<kit::TableViewCell> weakCell = cell;
        detail->addAction(kit::TouchUpInside, [weak, weakCell](kit::Control&) {
            auto self = weak.lock();
            auto owner = weakCell.lock();
            if (!self || !owner) return;
            if (auto at = self->table_->indexPathForCell(*owner)) self->scheduleAccessory(at->row);
        });
        cell->contentView().addSubview(detail);
    }
    const _tagZKV_RuleTimer* timer = timerAt(row);
    const bool editing = table_->isEditing();
    const bool selectable = timer && bSelectable(*timer);
    cell->textLabel().setText(std::string(text(timer ? timer->pName : nullptr)));
    cell->textLabel().setTextColor(selectable ? kit::Color::black() : kit::Color::lightGray());
    cell->selectionStyle = selectable ? kit::TableViewCell::SelectionStyle::Default : kit::TableViewCell::SelectionStyle::None;
    cell->setAccessoryType(row == lastCheckRow && !editing ? kit::TableViewCell::Accessory::Checkmark
                                                           : kit::TableViewCell::Accessory::None);
    if (auto* detail = cell->contentView().viewWithTag(kTimerDetailTag))
        detail->setHidden(editing || !timer || !timer->bEnable);
    return cell;
}

void ScenarioViewController::scheduleSelect(int row) {
    table_->deselectRow({0, row}, false);
    const _tagZKV_RuleTimer* timer = timerAt(row);
    if (!timer || !bSelectable(*timer)) return;
    lastCheckRow = row;
    // The index is kept beside the row so that the pick survives a list read again. The rule is
    // not changed until the page is left.
    checkedTimerIdx_ = timer->index;
    table_->reloadData();
}

bool ScenarioViewController::scheduleCanEdit(int row) {
    const _tagZKV_RuleTimer* timer = timerAt(row);
    return timer && timer->bDeletable;
}

void ScenarioViewController::scheduleCommitDelete(int row) {
    const _tagZKV_RuleTimer* timer = timerAt(row);
    auto owner = root();
    if (!timer || !timer->bDeletable || !owner) return;
    // No row is removed here. The owner sends the request and reloads this page when it ends, so a
    // refused deletion leaves the list as it was.
    owner->deleteTimer(timer->index, std::static_pointer_cast<ScenarioViewController>(shared_from_this()));
}

// The detail button of an enabled schedule: the editor on a copy of it.
void ScenarioViewController::scheduleAccessory(int row) {
    const _tagZKV_RuleTimer* timer = timerAt(row);
    if (!timer || !timer->bEnable || table_->isEditing()) return;
    // The editor owns its record; working on a copy leaves the owner's list unchanged until the
    // device has taken the edit.
    openTimerEditor(copyTimerItem(*timer));
}

void ScenarioViewController::timerInsertPressed() {
    if (table_->isEditing()) resetEditStatus();
    // The record starts zeroed, so it has index 0 and no name until the editor fills it in.
    TimerItem record(new _tagZKV_RuleTimer{});
    record->pStyle = dupText("Weekly");
    record->bEnable = 1;
    bSelectable(*record) = 1;
    record->bDeletable = 1;
    openTimerEditor(std::move(record));
}

void ScenarioViewController::openTimerEditor(TimerItem record) {
    auto* nav = navigationController();
    if (!nav || !record) return;
    auto editor = kit::make<ScenarioEditViewController>(6, true);
    editor->scenarioRootController = root();
    editor->parentController = std::static_pointer_cast<ScenarioViewController>(shared_from_this());
    editor->pScenarioRule = pScenarioRule;
    editor->pRuleTime = std::move(record);
    editor->isWideLayout = bWideLayout;
    // Read by schedulesWillAppear, which resets it when the editor is left.
    iViewState = 4;
    nav->pushViewController(editor, true);
}

}  // namespace analytics
