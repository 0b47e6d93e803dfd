// The schedule pages' test bench: a data owner (a scenario screen of view type 0, its view never
// loaded), a rule page standing in for the settings form, and the navigation the pages are
// pushed on; plus the gestures the tests make on them.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Animation.h"
#include "kit/Label.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/TableView.h"
#include "kit/TimePicker.h"
#include "kit/Window.h"
#include "tests/ui/analytics/scenario_sim_support.h"
#include "ui/analytics/ScenarioEditViewController.h"
#include "ui/analytics/ScenarioViewController.h"

namespace scheduletest {

using namespace analytics;

using scenariotest::RulePage;

// Builds schedule records by hand and drives the list, editor and range pages through the same
// buttons, row taps and picker callbacks a user would trigger. A test first picks a template and
// rule with useOwnTemplate or useRule, may add a schedule item, and then calls openList; the other
// openers start from the page that returned. Pages are pushed on one navigation stack, and leaving
// a page backwards is what applies its changes. The template and rule are shared as raw pointers,
// so their owners must outlive the pages.
inline TimerItem makeTimer(int index, const char* name, const char* style, bool enable, bool deletable,
                           std::initializer_list<const char*> days) {
    TimerItem t(new _tagZKV_RuleTimer{});
    t->index = uint8_t(index);
    t->pName = dupText(name);
    t->pStyle = dupText(style);
    t->bEnable = enable;
    t->bDeletable = deletable;
    int d = 0;
    for (const char* day : days) {
        // An empty string still uses up its day: six empty strings and then "ff,ff" fill only
        // day[6].
        if (day[0]) t->day[d].pDay = dupText(day);
        ++d;
    }
    return t;
}

inline kit::TableViewCell* cellAt(kit::TableView& table, kit::IndexPath at) {
    // Scrolling and laying out come first so that the row is on screen when its cell is asked for.
    table.scrollToRow(at, kit::TableView::ScrollPosition::Top, false);
    table.layoutIfNeeded();
    return table.cellForRow(at);
}

inline void tap(kit::TableView& table, kit::IndexPath at) {
    if (auto d = table.tableDelegate()) d->didSelectRow(table, at);
}

// A picker moved by hand to `time`.
inline void pick(kit::TimePicker& picker, kit::TimeOfDay time) {
    picker.setTime(time);
    // Setting the time is followed by calling the handler by hand, so the page reads the new time
    // from the picker.
    if (picker.valueChanged) picker.valueChanged(picker);
}

using scenariotest::findButton;

// Owns the rule and the template; the pages come and go on `navigation`.
class PageStack {
public:
    // The root uses this->host because the parameter of the same name has already been moved from.
    explicit PageStack(std::shared_ptr<ScenarioHost> host)
        : host(std::move(host)), root(kit::make<ScenarioViewController>(this->host, 0)) {
        // This switch is global, so the destructor turns it back on for later tests.
        kit::setAnimationsEnabled(false);
        navigation = std::make_shared<kit::NavigationController>(rulePage);
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
    }
    // The rule page works on `working` of template `t` (the listed rule `listed` when it is an
    // existing one).
    void useRule(const _tagZKV_RuleTemplate* t, _tagZKV_RuleItem* working, _tagZKV_RuleItem* listed = nullptr) {
        tmpl = t;
        rule = working;
        rulePage->tmpl = t;
        rulePage->rule = working;
        rulePage->original = listed;
    }
    // A template of three parts (event, action, schedule) held by the root, and a new rule of it.
    void useOwnTemplate() {
        TemplateList templates(new _tagZKV_RuleTemplate{});
        templates->index = 1;
        templates->maxNum = 4;
        templates->pName = dupText("When (Motion,#E1) do (Record,#A1) in (Schedule,#T1)");
        splitTemplateParts(*templates);
        // Taken before the move, which leaves `templates` empty; the record itself stays at the
        // same address under the root's ownership.
        const _tagZKV_RuleTemplate* t = templates.get();
        root->pTemplate = std::move(templates);
        ownRule.reset(new _tagZKV_RuleItem{});
        ownRule->templateIdx = 1;
        ownRule->bDeletable = 1;
        bEditable(*ownRule) = 1;
        useRule(t, ownRule.get());
    }
    ~PageStack() {
        window->setRootViewController(nullptr);
        // Pending work is drained while the pages and their data are still alive, since members
        // are destroyed only after this body.
        kit::RunLoop::main().runUntilIdle();
        kit::setAnimationsEnabled(true);
    }

    // The rule's schedule item for the template's third part.
    _tagZKV_RuleMiscItem* addScheduleItem(const char* name, int timer) {
        auto* item = new _tagZKV_RuleMiscItem{};
        item->itemKind = kItemSchedule;
        // Parts count from 1: event 1, action 2, schedule 3.
        partIdx(*item) = 3;
        // Points into the template instead of copying the part, so the template must outlive the
        // item.
        item->pDefine = const_cast<_tagZKV_RuleKeyValue*>(templatePart(*tmpl, 3));
        item->pName = dupText(name);
        timerIdx(*item) = timer;
        insertRuleItem(*rule, item);
        return item;
    }

    // The schedule list as the rule page opens it for the schedule part.
    std::shared_ptr<ScenarioViewController> openList(_tagZKV_RuleMiscItem* item = nullptr) {
        auto list = kit::make<ScenarioViewController>(host, 2);
        list->scenarioRootController = root;
        list->detailViewContrl = rulePage;
        list->pScenarioRule = rule;
        list->parentSection = 3;
        list->pButton = templatePart(*tmpl, 3);
        // Without an argument the rule's first item is used; when the rule has none this is null,
        // and a pick then inserts a new item.
        list->pRuleSubItem = item ? item : rule->pMiscItem;
        navigation->pushViewController(list, false);
        return list;
    }
    std::shared_ptr<ScenarioEditViewController> topEditor() {
        // The cast gives null when the top page is of another class. Range pages share the
        // editor's class, so if a push did not happen the old editor comes back.
        return std::dynamic_pointer_cast<ScenarioEditViewController>(
            navigation->topViewController() ? navigation->topViewController()->shared_from_this() : nullptr);
    }
    std::shared_ptr<ScenarioEditViewController> openEditorFromRow(ScenarioViewController& list, int row) {
        kit::TableViewCell* cell = cellAt(*list.table(), {0, row});
        if (!cell) return nullptr;
        auto* detail = dynamic_cast<kit::Button*>(cell->contentView().viewWithTag(100));
        // A row whose detail button is hidden, such as a schedule that cannot be deleted, gives
        // null and opens nothing.
        if (!detail || detail->isHidden()) return nullptr;
        detail->sendActions(kit::TouchUpInside);
        return topEditor();
    }
    std::shared_ptr<ScenarioEditViewController> openNewSchedule(ScenarioViewController& list) {
        findButton(*list.view(), "Add")->sendActions(kit::TouchUpInside);
        return topEditor();
    }
    kit::Button& deleteButton(ScenarioViewController& list) { return *findButton(*list.view(), "Delete"); }

    // The texts of a day section's rows.
    std::vector<std::string> dayRows(ScenarioEditViewController& editor, int section) {
        std::vector<std::string> out;
        // A day without ranges still has one row, so the result is then {"Empty"} and not an empty
        // vector.
        for (int r = 0; r < editor.table()->numberOfRows(section); ++r) {
            kit::TableViewCell* cell = cellAt(*editor.table(), {section, r});
            out.push_back(cell ? cell->textLabel().text() : "<no cell>");
        }
        return out;
    }
    std::string headerTitle(ScenarioEditViewController& editor, int section) {
        auto header = editor.viewForHeader(*editor.table(), section);
        for (const auto& sub : header ? header->subviews() : std::vector<std::shared_ptr<kit::View>>{})
            if (auto* label = dynamic_cast<kit::Label*>(sub.get())) return label->text();
        return "<none>";
    }
    kit::Button* headerButton(ScenarioEditViewController& editor, int tag) {
        // The tag carries the section in its last two digits: 100 + section adds a range, 200 +
        // section starts deleting, so 203 gives section 3.
        const int section = tag % 100;
        editor.table()->scrollToRow({section, 0}, kit::TableView::ScrollPosition::Top, false);
        editor.table()->layoutIfNeeded();
        kit::View* header = editor.table()->headerView(section);
        return header ? dynamic_cast<kit::Button*>(header->viewWithTag(tag)) : nullptr;
    }
    std::shared_ptr<ScenarioEditViewController> openRange(ScenarioEditViewController& editor, kit::IndexPath at) {
        tap(*editor.table(), at);
        return topEditor();
    }
    std::shared_ptr<ScenarioEditViewController> openNewRange(ScenarioEditViewController& editor, int section) {
        headerButton(editor, 100 + section)->sendActions(kit::TouchUpInside);
        return topEditor();
    }
    void addRange(ScenarioEditViewController& editor, int section, kit::TimeOfDay from, kit::TimeOfDay to) {
        auto page = openNewRange(editor, section);
        // A failed ASSERT leaves only this helper, not the calling test, which goes on.
        ASSERT_NE(page, nullptr);
        // Catches a press that pushed nothing, where topEditor returns the editor itself.
        ASSERT_NE(page.get(), &editor);
        pick(*page->fromPicker(), from);
        pick(*page->toPicker(), to);
        // The back button shows only while FROM is before TO, with TO 00:00 counting as the day's
        // end; popping then hands the range to the editor.
        ASSERT_FALSE(page->navigationItem().hidesBackButton());
        navigation->popViewController(false);
    }

    // Must stay declared before `root`, whose initializer reads it, because members are
    // initialized in declaration order.
    std::shared_ptr<ScenarioHost> host;
    std::shared_ptr<ScenarioViewController> root;
    std::shared_ptr<RulePage> rulePage = kit::make<RulePage>();
    const _tagZKV_RuleTemplate* tmpl = nullptr;
    // Filled only by useOwnTemplate; after a plain useRule the caller owns the rule that `rule`
    // points to.
    RuleList ownRule;
    _tagZKV_RuleItem* rule = nullptr;
    std::shared_ptr<kit::NavigationController> navigation;
    std::shared_ptr<kit::Window> window = kit::make<kit::Window>();
};

}  // namespace scheduletest
