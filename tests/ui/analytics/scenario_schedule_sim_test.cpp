// The schedule pages against the simulated camera (tools/devsim/scenarios/scenario-rules.json)
// through the real device session: a schedule added, edited, renamed and deleted from the pages
// reaches the camera, and the lists follow.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BuildPaths.h"
#include "app/AddrItem.h"
#include "app/DeviceSession.h"
#include "kit/Bars.h"
#include "kit/Inputs.h"
#include "kit/RunLoop.h"
#include "tests/app/app_test_support.h"
#include "tests/app/session_support.h"
#include "tests/support/DevSim.h"
#include "tests/ui/analytics/scenario_schedule_support.h"

using namespace analytics;
using namespace scheduletest;

namespace {

const std::string kRule = "/cgi-bin/supervisor/Rule.cgi?";
// Eighteen hex bytes cover one day in 10-minute slots, eight to a byte with the lowest bit
// earliest, so 18 x 8 = 144 slots make 24 hours.
const std::string kZeroDay = "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0";
// Bytes 6 to 12 are full (slots 48 to 103) and byte 13 holds f (slots 104 to 107), which gives
// 08:00 to 18:00.
const std::string kWorkDay = "0,0,0,0,0,0,ff,ff,ff,ff,ff,ff,ff,f,0,0,0,0";

// Each test starts with the schedule list already open over the rule page, drives a page action,
// pumps the run loop until idle() holds, then compares the first captured request and the
// refreshed rows and summaries. The requests show what reached the camera; the rows and summaries
// show that the pages followed.
class ScheduleSim : public scenariotest::CameraTest {
protected:
    // The camera with a second rule on "Office hours" (ALARM RECORD's schedule moved to it); the
    // rule page open on a working copy of "Door alert" (template 2), whose schedule it is too.
    void SetUp() override {
        std::string scenario = scenariotest::rulesScenario();
        // The search for T1 starts at the rule's name, so the first match after it is the one
        // changed and earlier rules keep their schedules.
        const size_t alarm = scenario.find("\"ALARM RECORD\"");
        ASSERT_NE(alarm, std::string::npos);
        const size_t timer = scenario.find("\"T1\": 1", alarm);
        ASSERT_NE(timer, std::string::npos);
        scenario.replace(timer, 7, "\"T1\": 2");
        startCamera(scenario);
        // A fatal assertion inside startCamera() returns only from that function, so SetUp has to
        // stop here itself.
        if (HasFatalFailure()) return;
        pages = std::make_unique<PageStack>(host);
        root = pages->root;
        root->curItem = entry;
        root->loadData(true);
        ASSERT_TRUE(idle());
        ASSERT_FALSE(root->bBackCGIThreadRun);
        _tagZKV_RuleItem* listed = listedRule(2, 1);
        ASSERT_NE(listed, nullptr);
        pages->useRule(findTemplate(root->getTemplate(), 2), nullptr, listed);
        // The values must be loaded before copyRuleItem() runs, because scheduleItem() later looks
        // for the schedule among the copy's own misc items.
        root->queryRuleItemValueAction(pages->rulePage);
        ASSERT_TRUE(idle());
        ASSERT_TRUE(bValueLoaded(*listed));
        working = copyRuleItem(*listed);
        bEditable(*working) = 1;
        pages->useRule(pages->tmpl, working.get(), listed);
        // The rule page refreshes the part's choices before it opens the list.
        root->composeDisplayEventOrActionList(pages->tmpl, templatePart(*pages->tmpl, 3));
        list = pages->openList(scheduleItem());
        // Drops the requests made while loading, so targets().front() is the first one the test
        // itself causes.
        sim->clearCaptured();
    }
    void TearDown() override {
        // Workers are waited for before the pages go, so none is still running while they are torn
        // down.
        apptest::pumpUntil([&] { return session.runningWorkers() == 0; });
        pages.reset();
    }
    // Both conditions must hold at once: the root page has nothing pending and the session has no
    // worker running.
    bool idle() {
        return apptest::pumpUntil([&] { return root->isIdle() && session.runningWorkers() == 0; });
    }
    _tagZKV_RuleItem* listedRule(int t, int r) const {
        for (auto* rule = root->getRuleList(); rule; rule = rule->pNext)
            if (rule->templateIdx == t && rule->ruleIdx == r) return rule;
        return nullptr;
    }
    // Points into the working copy, not the listed rule, and is null when the copy has no schedule
    // item.
    _tagZKV_RuleMiscItem* scheduleItem() const {
        for (auto* m = working->pMiscItem; m; m = m->pNext)
            if (m->itemKind == kItemSchedule) return m;
        return nullptr;
    }
    std::string summary(int t, int r, const std::string& key) const {
        const _tagZKV_RuleItem* rule = listedRule(t, r);
        for (auto* kv = rule ? rule->pKeyValue : nullptr; kv; kv = kv->pNext)
            if (text(kv->pKey) == key) return std::string(text(kv->pValue));
        return "<none>";
    }
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        for (int r = 0; r < list->table()->numberOfRows(0); ++r)
            out.push_back(cellAt(*list->table(), {0, r})->textLabel().text());
        return out;
    }
    // The position in the vector becomes the day number: D0 is Sunday, D1 Monday, up to D6 for
    // Saturday.
    static std::string days(const std::vector<std::string>& strings) {
        std::string out;
        for (size_t d = 0; d < strings.size(); ++d) out += "&D" + std::to_string(d) + "=" + strings[d];
        return out;
    }
    // Selecting everything first makes the inserted text replace the old name rather than extend
    // it. A failed assertion here leaves only this helper; the calling test goes on.
    void retype(ScenarioEditViewController& editor, const std::string& name) {
        kit::TextField& field = *editor.nameField();
        ASSERT_TRUE(field.becomeFirstResponder());
        field.selectAll();
        field.insertText(name);
        field.resignFirstResponder();
    }

    std::unique_ptr<PageStack> pages;
    std::shared_ptr<ScenarioViewController> root, list;
    // Owns the copy whose raw pointer the pages were given, so TearDown resets the pages while it
    // still exists.
    RuleList working;
};

TEST_F(ScheduleSim, AddedFromThePagesReachesTheCameraAndTheListShowsIt) {
    EXPECT_EQ(rows(), (std::vector<std::string>{"Always", "Office hours", "Night"}));
    // Row 1 is "Office hours", the schedule of the open rule.
    EXPECT_EQ(list->lastCheckRow, 1);
    auto editor = pages->openNewSchedule(*list);
    ASSERT_NE(editor, nullptr);
    retype(*editor, "Late shift");
    // The second argument is one above the day number sent: 2 here fills D1, and 1 in the Daily
    // case below fills D0.
    pages->addRange(*editor, 2, {8, 0}, {9, 0});
    ASSERT_TRUE(editor->applyButton()->isEnabled());
    editor->applyButton()->press();
    ASSERT_TRUE(idle());
    ASSERT_FALSE(targets().empty());
    // Monday 08:00-09:00 is slots 48 to 53, bits 0 to 5 of byte 6; the other days go empty.
    EXPECT_EQ(targets().front(), kRule + "action=set&command=add&type=timer&style=Weekly&name=Late%20shift&enable=ON" +
                                     days({kZeroDay, "0,0,0,0,0,0,3f,0,0,0,0,0,0,0,0,0,0,0", kZeroDay, kZeroDay,
                                           kZeroDay, kZeroDay, kZeroDay}));
    EXPECT_EQ(pages->navigation->topViewController(), list.get()) << "the editor closes";
    EXPECT_EQ(rows(), (std::vector<std::string>{"Always", "Office hours", "Night", "Late shift"}));
    EXPECT_EQ(list->lastCheckRow, 1);
    EXPECT_EQ(pages->rulePage->reloads, 1);
}

TEST_F(ScheduleSim, EditSendsTheScheduleAndARenameReachesEverySummary) {
    // Unchanged: the same days go back, no summary changes.
    auto editor = pages->openEditorFromRow(*list, 1);
    ASSERT_NE(editor, nullptr);
    editor->applyButton()->press();
    ASSERT_TRUE(idle());
    ASSERT_FALSE(targets().empty());
    EXPECT_EQ(targets().front(),
              kRule + "action=set&command=edit&type=timer&timer=2&style=Weekly&name=Office%20hours&enable=ON" +
                  days({kZeroDay, kWorkDay, kWorkDay, kWorkDay, kWorkDay, kWorkDay, kZeroDay}));
    EXPECT_EQ(summary(1, 2, "T1"), "Office hours");

    // Renamed and made Daily 22:00-24:00.
    sim->clearCaptured();
    editor = pages->openEditorFromRow(*list, 1);
    ASSERT_NE(editor, nullptr);
    retype(*editor, "Work hours");
    editor->styleControl()->setSelectedSegmentIndex(0);
    // The event follows the index change, so its handler finds the Daily segment already selected.
    editor->styleControl()->sendActions(kit::ValueChanged);
    // An end of 0:00 means midnight at the end of the day: slots 132 to 143, the upper half of
    // byte 16 and all of byte 17.
    pages->addRange(*editor, 1, {22, 0}, {0, 0});
    editor->applyButton()->press();
    ASSERT_TRUE(idle());
    ASSERT_FALSE(targets().empty());
    EXPECT_EQ(targets().front(), kRule + "action=set&command=edit&type=timer&timer=2&style=Daily&name=Work%20hours" +
                                     "&enable=ON&D0=0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,f0,ff");
    EXPECT_EQ(rows(), (std::vector<std::string>{"Always", "Work hours", "Night"}));
    EXPECT_EQ(summary(1, 2, "T1"), "Work hours");
    EXPECT_EQ(summary(2, 1, "T1"), "Work hours");
    // This rule uses another schedule, so its summary must survive the rename untouched.
    EXPECT_EQ(summary(1, 1, "T1"), "Always");
    EXPECT_STREQ(scheduleItem()->pName, "Work hours") << "the rule page's copy too";
    EXPECT_EQ(list->lastCheckRow, 1);
}

TEST_F(ScheduleSim, DeletedFromTheListReachesTheCamera) {
    list->table()->setEditing(true);
    ASSERT_FALSE(list->canEditRow(*list->table(), {0, 0})) << "Always is the camera's own";
    // Row 2 is "Night", sent as timer=3. It lies below the checked row, so the check stays at 1
    // after the removal.
    list->commitEditingStyle(*list->table(), kit::TableViewCell::EditingStyle::Delete, {0, 2});
    ASSERT_TRUE(idle());
    ASSERT_FALSE(targets().empty());
    EXPECT_EQ(targets().front(), kRule + "action=set&command=del&type=timer&timer=3");
    EXPECT_EQ(rows(), (std::vector<std::string>{"Always", "Office hours"}));
    EXPECT_EQ(list->lastCheckRow, 1);
}

}  // namespace
