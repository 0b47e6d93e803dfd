// The schedule pages through the objects the program runs: the schedule list (a scenario screen
// of view type 2) over a rule page, its editor and the time range page, with the data held by a
// real scenario screen of view type 0.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/AlertController.h"
#include "kit/Animation.h"
#include "kit/Bars.h"
#include "kit/Inputs.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/TableView.h"
#include "kit/TimePicker.h"
#include "kit/Window.h"
#include "tests/ui/analytics/scenario_schedule_support.h"
#include "ui/analytics/ScenarioEditViewController.h"
#include "ui/analytics/ScenarioViewController.h"

using namespace analytics;
using namespace scheduletest;

namespace {

struct OfflineHost final : ScenarioHost {
    int normalCGIRequest(int, int, const std::shared_ptr<AddrItem>&, void*, void*) override { return -1; }
    void startTask(std::function<void()>) override {}
};

// Three schedules: a Daily one in use by the rule, a Weekly one, and one the device keeps
// (not enabled, not deletable) and the part does not allow.
class SchedulePages : public ::testing::Test, public PageStack {
protected:
    SchedulePages() : PageStack(std::make_shared<OfflineHost>()) {
        useOwnTemplate();
        TimerList timers(makeTimer(1, "Office", "Daily", true, true, {"f3,f,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"}));
        timers->pNext = makeTimer(2, "Weekend", "Weekly", true, true, {"", "", "", "", "", "", "ff,ff"}).release();
        timers->pNext->pNext = makeTimer(5, "Always", "Weekly", false, false, {}).release();
        bSelectable(*timers) = 1;
        bSelectable(*timers->pNext) = 1;
        root->pTimer = std::move(timers);
    }
};

TEST_F(SchedulePages, ListShowsTheSchedulesAndTheRulesPick) {
    addScheduleItem("Office", 1);
    auto list = openList();
    EXPECT_EQ(list->title(), "Schedule");
    ASSERT_EQ(list->table()->numberOfRows(0), 3);
    struct Row {
        const char* name;
        kit::Color color;
        bool checked, detail;
    } rows[] = {{"Office", kit::Color::black(), true, true},
                {"Weekend", kit::Color::black(), false, true},
                {"Always", kit::Color::lightGray(), false, false}};
    for (int r = 0; r < 3; ++r) {
        kit::TableViewCell* cell = cellAt(*list->table(), {0, r});
        ASSERT_NE(cell, nullptr) << r;
        EXPECT_EQ(cell->textLabel().text(), rows[r].name);
        EXPECT_EQ(cell->textLabel().textColor(), rows[r].color) << rows[r].name;
        EXPECT_EQ(cell->accessoryType() == kit::TableViewCell::Accessory::Checkmark, rows[r].checked) << rows[r].name;
        EXPECT_EQ(!cell->contentView().viewWithTag(100)->isHidden(), rows[r].detail) << rows[r].name;
    }
    EXPECT_EQ(list->lastCheckRow, 0);
    EXPECT_DOUBLE_EQ(list->table()->rectForRow({0, 0}).height(), 46);
    // A schedule the part does not allow cannot be ticked; another can.
    tap(*list->table(), {0, 2});
    EXPECT_EQ(list->lastCheckRow, 0);
    tap(*list->table(), {0, 1});
    EXPECT_EQ(list->lastCheckRow, 1);
    EXPECT_EQ(rulePage->reloads, 0);
    // Leaving backwards applies the pick to the rule's item.
    navigation->popViewController(false);
    const auto* item = rule->pMiscItem;
    ASSERT_NE(item, nullptr);
    EXPECT_STREQ(item->pName, "Weekend");
    EXPECT_EQ(timerIdx(*item), 2);
    EXPECT_EQ(rulePage->reloads, 1);
}

TEST_F(SchedulePages, APickWithoutAnItemInsertsOneForThePartAndAnUnchangedPickChangesNothing) {
    auto list = openList();
    EXPECT_EQ(list->lastCheckRow, -1);
    tap(*list->table(), {0, 1});
    navigation->popViewController(false);
    ASSERT_NE(rule->pMiscItem, nullptr);
    const _tagZKV_RuleMiscItem& item = *rule->pMiscItem;
    EXPECT_EQ(item.itemKind, kItemSchedule);
    EXPECT_EQ(partIdx(item), 3);
    EXPECT_EQ(pPart(item), templatePart(*tmpl, 3));
    EXPECT_STREQ(item.pName, "Weekend");
    EXPECT_EQ(timerIdx(item), 2);
    EXPECT_EQ(rulePage->reloads, 1);

    // Opened again on that item and left as it was: nothing changes.
    auto again = openList(rule->pMiscItem);
    EXPECT_EQ(again->lastCheckRow, 1);
    navigation->popViewController(false);
    EXPECT_EQ(rulePage->reloads, 1);
    EXPECT_EQ(rule->pMiscItem->pNext, nullptr);

    // A rule open read-only keeps its schedule whatever is ticked.
    bEditable(*rule) = 0;
    auto readOnly = openList(rule->pMiscItem);
    tap(*readOnly->table(), {0, 0});
    navigation->popViewController(false);
    EXPECT_STREQ(rule->pMiscItem->pName, "Weekend");
    EXPECT_EQ(rulePage->reloads, 1);
}

TEST_F(SchedulePages, DeleteOnlyWhileASchedulesIsDeletableAndOnlyThoseOfferDelete) {
    auto list = openList();
    kit::Button& remove = deleteButton(*list);
    EXPECT_TRUE(remove.isEnabled());
    EXPECT_EQ(remove.currentTitle(), "Delete");
    EXPECT_TRUE(list->canEditRow(*list->table(), {0, 0}));
    EXPECT_FALSE(list->canEditRow(*list->table(), {0, 2}));
    // The list read again without the first schedule: the tick stays on the schedule, not the row.
    tap(*list->table(), {0, 1});
    TimerList rest(root->pTimer->pNext);
    root->pTimer->pNext = nullptr;
    root->pTimer = std::move(rest);
    list->reloadTable();
    EXPECT_EQ(list->lastCheckRow, 0);
    EXPECT_EQ(cellAt(*list->table(), {0, 0})->accessoryType(), kit::TableViewCell::Accessory::Checkmark);
    // The device's list read again without deletable schedules: Delete is off.
    for (auto* t = root->pTimer.get(); t; t = t->pNext) t->bDeletable = 0;
    list->reloadTable();
    EXPECT_FALSE(remove.isEnabled());
}

TEST_F(SchedulePages, EditorOpensOnACopyWithItsStyleAndRanges) {
    auto list = openList();
    auto editor = openEditorFromRow(*list, 0);
    ASSERT_NE(editor, nullptr);
    EXPECT_NE(editor->pRuleTime.get(), root->pTimer.get()) << "a copy";
    EXPECT_EQ(list->iViewState, 4);
    EXPECT_EQ(editor->nameField()->text(), "Office");
    EXPECT_EQ(editor->styleControl()->selectedSegmentIndex(), 0);
    ASSERT_EQ(editor->table()->numberOfSections(), 2);
    EXPECT_EQ(dayRows(*editor, 1), (std::vector<std::string>{"00:00 - 00:20", "00:40 - 02:00"}));
    EXPECT_TRUE(editor->applyButton()->isEnabled());
    EXPECT_DOUBLE_EQ(editor->table()->rectForRow({0, 0}).height(), 46);
    EXPECT_DOUBLE_EQ(editor->table()->rectForRow({1, 0}).height(), 40);
    EXPECT_DOUBLE_EQ(editor->table()->rectForHeader(1).height(), 27.5);

    // Weekly: seven empty days titled by the weekday names, Apply off; back to Daily: the ranges.
    editor->styleControl()->setSelectedSegmentIndex(1);
    editor->styleControl()->sendActions(kit::ValueChanged);
    ASSERT_EQ(editor->table()->numberOfSections(), 8);
    for (int s = 1; s <= 7; ++s) EXPECT_EQ(dayRows(*editor, s), (std::vector<std::string>{"Empty"})) << s;
    EXPECT_EQ(headerTitle(*editor, 1), "Sunday");
    EXPECT_EQ(headerTitle(*editor, 7), "Saturday");
    EXPECT_FALSE(editor->applyButton()->isEnabled());
    EXPECT_FALSE(headerButton(*editor, 200 + 3)->isEnabled()) << "nothing to remove";
    editor->styleControl()->setSelectedSegmentIndex(0);
    editor->styleControl()->sendActions(kit::ValueChanged);
    ASSERT_EQ(editor->table()->numberOfSections(), 2);
    EXPECT_EQ(headerTitle(*editor, 1), "Schedule");
    EXPECT_EQ(dayRows(*editor, 1), (std::vector<std::string>{"00:00 - 00:20", "00:40 - 02:00"}));
    EXPECT_TRUE(editor->applyButton()->isEnabled());

    // Cancel goes back to the list and leaves the schedules as they were.
    editor->cancelAction(nullptr);
    EXPECT_EQ(navigation->topViewController(), list.get());
    EXPECT_STREQ(root->pTimer->pName, "Office");
}

TEST_F(SchedulePages, NameInputRulesAndApplyState) {
    auto list = openList();
    auto editor = openNewSchedule(*list);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->styleControl()->selectedSegmentIndex(), 1) << "a new schedule is Weekly";
    EXPECT_EQ(editor->nameField()->placeholder(), "Required");
    EXPECT_FALSE(editor->applyButton()->isEnabled());
    kit::TextField& name = *editor->nameField();
    ASSERT_TRUE(name.becomeFirstResponder());
    name.insertText(std::string(63, 'a'));
    EXPECT_EQ(name.text().size(), 63u);
    name.insertText("b");
    EXPECT_EQ(name.text().size(), 63u) << "a 64th character is refused";
    name.selectAll();
    for (const char* refused : {"Night;", "A&B", "<x>"}) {
        name.insertText(refused);
        EXPECT_EQ(name.text().size(), 63u) << refused;
    }
    name.insertText("Night");
    EXPECT_EQ(name.text(), "Night");
    EXPECT_FALSE(editor->applyButton()->isEnabled()) << "a name but no range";
    // A range on Monday: Apply comes on; an empty name turns it off again.
    addRange(*editor, 2, {8, 0}, {9, 0});
    EXPECT_EQ(dayRows(*editor, 2), (std::vector<std::string>{"08:00 - 09:00"}));
    EXPECT_TRUE(editor->applyButton()->isEnabled());
    ASSERT_TRUE(name.becomeFirstResponder());
    name.selectAll();
    name.deleteBackward();
    EXPECT_FALSE(editor->applyButton()->isEnabled());
    // Applied anyway (through the bar's routing): refused with the alert.
    name.resignFirstResponder();
    editor->applyAction(nullptr);
    auto* alert = dynamic_cast<kit::AlertController*>(navigation->presentedViewController());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), "Invalid data!");
    alert->chooseAction("OK");
    EXPECT_FALSE(editor->isAlertShow);
}

TEST_F(SchedulePages, TimeRangePageMergesChangesAndKeepsUnchangedRanges) {
    auto list = openList();
    auto editor = openEditorFromRow(*list, 0);
    // A range opened and left at the same times: nothing changes.
    auto page = openRange(*editor, {1, 1});
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->fromPicker()->tag(), 100);
    EXPECT_EQ(page->toPicker()->tag(), 101);
    EXPECT_EQ(page->fromPicker()->minuteInterval(), 10);
    EXPECT_EQ(page->fromPicker()->time(), (kit::TimeOfDay{0, 40}));
    EXPECT_EQ(page->toPicker()->time(), (kit::TimeOfDay{2, 0}));
    EXPECT_FALSE(page->navigationItem().hidesBackButton());
    pick(*page->toPicker(), {3, 0});
    pick(*page->toPicker(), {2, 0});
    navigation->popViewController(false);
    EXPECT_FALSE(editor->handleTimeSegment(1, 1, {0, 40}, {2, 0})) << "the same times mark nothing";
    EXPECT_EQ(dayRows(*editor, 1), (std::vector<std::string>{"00:00 - 00:20", "00:40 - 02:00"}));

    // Moved to touch the first range: the two merge.
    page = openRange(*editor, {1, 1});
    pick(*page->fromPicker(), {0, 20});
    navigation->popViewController(false);
    EXPECT_EQ(dayRows(*editor, 1), (std::vector<std::string>{"00:00 - 02:00"}));
    EXPECT_EQ(editor->table()->numberOfRows(1), 1);

    // A new range: the back button shows only while FROM is before TO; TO 00:00 ends the day.
    page = openNewRange(*editor, 1);
    EXPECT_TRUE(page->navigationItem().hidesBackButton());
    pick(*page->fromPicker(), {23, 0});
    pick(*page->toPicker(), {22, 0});
    EXPECT_TRUE(page->navigationItem().hidesBackButton());
    pick(*page->toPicker(), {0, 0});
    EXPECT_FALSE(page->navigationItem().hidesBackButton());
    navigation->popViewController(false);
    EXPECT_EQ(dayRows(*editor, 1), (std::vector<std::string>{"00:00 - 02:00", "23:00 - 24:00"}));
}

TEST_F(SchedulePages, DeleteModeIsPerDayAndEndsWithTheDaysLastRange) {
    auto list = openList();
    auto editor = openEditorFromRow(*list, 0);
    headerButton(*editor, 201)->sendActions(kit::TouchUpInside);
    EXPECT_EQ(editor->timeEditSection, 1);
    EXPECT_TRUE(editor->table()->isEditing());
    EXPECT_TRUE(editor->canEditRow(*editor->table(), {1, 0}));
    EXPECT_FALSE(editor->canEditRow(*editor->table(), {0, 0}));
    editor->commitEditingStyle(*editor->table(), kit::TableViewCell::EditingStyle::Delete, {1, 0});
    EXPECT_EQ(dayRows(*editor, 1), (std::vector<std::string>{"00:40 - 02:00"}));
    EXPECT_EQ(editor->timeEditSection, 1);
    EXPECT_TRUE(editor->applyButton()->isEnabled());
    editor->commitEditingStyle(*editor->table(), kit::TableViewCell::EditingStyle::Delete, {1, 0});
    EXPECT_EQ(dayRows(*editor, 1), (std::vector<std::string>{"Empty"}));
    EXPECT_EQ(editor->timeEditSection, -1);
    EXPECT_FALSE(editor->table()->isEditing());
    EXPECT_FALSE(editor->applyButton()->isEnabled());
}

TEST_F(SchedulePages, RequestEndClosesTheEditorOrKeepsItOnAFailedRequest) {
    auto list = openList();
    auto editor = openEditorFromRow(*list, 1);
    editor->timerRequestDone(-94);
    auto* alert = dynamic_cast<kit::AlertController*>(navigation->presentedViewController());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), "Command sending error!");
    alert->chooseAction("OK");
    EXPECT_EQ(navigation->topViewController(), editor.get());
    EXPECT_FALSE(list->isNeedReloadTable);

    editor->timerRequestDone(1);
    EXPECT_EQ(navigation->topViewController(), list.get());
    EXPECT_FALSE(list->isNeedReloadTable) << "taken on the list's return";
    EXPECT_EQ(list->iViewState, 0);
    EXPECT_EQ(rulePage->reloads, 1);
}

}  // namespace
