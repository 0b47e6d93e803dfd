// The rule page's Save against the simulated camera (tools/devsim/scenarios/scenario-rules.json)
// through the real device session and the scenario screen's worker: a new rule made on the page
// reaches the camera as the add query, the page leaves and the rule lists; an edited rule goes
// as the edit query under its number.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BuildPaths.h"
#include "app/AddrItem.h"
#include "app/DeviceSession.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/TextField.h"
#include "kit/Window.h"
#include "tests/app/app_test_support.h"
#include "tests/app/session_support.h"
#include "tests/support/DevSim.h"
#include "tests/ui/analytics/scenario_sim_support.h"
#include "tests/ui/settings/form_support.h"
#include "ui/analytics/ScenarioEditViewController.h"
#include "ui/analytics/ScenarioViewController.h"
#include "ui/settings/DetailTableViewController.h"

using namespace analytics;

namespace {

// Saves rules from the rule page to a simulated camera and checks both the query that arrived and
// the list read back afterwards. The fixture starts the camera, loads the scenario screen's lists
// and action properties, and opens rule pages on the same navigation stack. Each test changes the
// page's rule, applies it, waits for screen, workers and transitions to settle, then compares the
// single set request. Waiting after every step that may start a worker is what keeps these checks
// from racing the device.
const std::string kRule = "/cgi-bin/supervisor/Rule.cgi?";

class RulePageSim : public scenariotest::CameraTest {
protected:
    void SetUp() override {
        startCamera(scenariotest::rulesScenario());
        // A failed ASSERT inside startCamera returns only from startCamera, so SetUp has to stop
        // itself before using a camera that did not start.
        if (HasFatalFailure()) return;
        list = kit::make<ScenarioViewController>(host, 0);
        // The device entry is set before the screen is shown, since showing it may already start
        // the load.
        list->curItem = entry;
        showOnWindow(list);
        kit::RunLoop::main().runUntilIdle();
        // Loads explicitly only if showing the screen neither started a load nor left a rule list,
        // so the lists are not requested twice.
        if (list->isIdle() && !list->getRuleList()) list->loadData(true);
        ASSERT_TRUE(idle());
        // The action catalogue's properties, as the action page has them fetched.
        auto actionPage = kit::make<ScenarioEditViewController>(2, true);
        list->queryActionProperty(actionPage);
        ASSERT_TRUE(idle());
    }
    // Workers may still be using the screen, so they are awaited before the window lets go of its
    // controllers. The last run of the loop handles what they queued while the list member still
    // exists.
    ~RulePageSim() override {
        apptest::pumpUntil([&] { return session.runningWorkers() == 0; });
        if (window) window->setRootViewController(nullptr);
        kit::RunLoop::main().runUntilIdle();
    }
    // One condition is not enough: a save involves a worker, the screen's own state and an
    // animated pop, and they need not end together. False means the wait ran out.
    bool idle() {
        return apptest::pumpUntil(
            [&] { return list->isIdle() && session.runningWorkers() == 0 && !navigation->isTransitioning(); });
    }
    std::vector<std::string> changes() const { return scenariotest::targetsWith(*sim, "action=set"); }
    // Searches the entries of every group and returns the first with that name, or null. The tests
    // dereference the result at once, so the name must be in the scenario's catalogue.
    const _tagZKV_RuleEventOrAction* entryNamed(const _tagZKV_RuleEventOrAction* groups, const std::string& name) {
        for (auto* g = groups; g; g = g->pNext)
            for (auto* e = g->pChild; e; e = e->pNext)
                if (text(e->pName) == name) return e;
        return nullptr;
    }
    // Looks in the list the screen holds now. After a save, search again instead of keeping an
    // older pointer, as the list may have been reloaded.
    _tagZKV_RuleItem* listed(const std::string& name) {
        for (auto* r = list->getRuleList(); r; r = r->pNext)
            if (text(r->pName) == name) return r;
        return nullptr;
    }
    // A null rule means a new one. The wait after the push also covers item values the page may
    // request for an existing rule.
    std::shared_ptr<DetailTableViewController> openPage(const _tagZKV_RuleTemplate* tmpl, _tagZKV_RuleItem* rule) {
        auto form = DetailTableViewController::makeRulePage(std::make_shared<formtest::RecordingHost>(), list, tmpl,
                                                            rule, rule == nullptr);
        navigation->pushViewController(form, false);
        EXPECT_TRUE(idle());
        form->table()->layoutIfNeeded();
        return form;
    }
    // Replaces the whole title through focus, selection and insertion, so the form's input rules
    // apply as they do to typing. The last check fails if the form refused the text.
    void typeTitle(DetailTableViewController& form, const std::string& title) {
        kit::TextField* field = form.fieldWithTag(1000);
        ASSERT_TRUE(field);
        ASSERT_TRUE(field->becomeFirstResponder());
        field->setSelectedRange({0, field->text().size()});
        field->insertText(title);
        field->resignFirstResponder();
        EXPECT_EQ(field->text(), title);
    }
    // What an item page inserts when it is left with a choice.
    void insertItem(_tagZKV_RuleItem& rule, const _tagZKV_RuleTemplate& tmpl, int part, _tagZKV_RuleMiscItem* item) {
        // The part number, counted from 1, and the template part are set before insertion, so that
        // the rule receives an item that already knows its place.
        partIdx(*item) = uint8_t(part);
        item->pDefine = const_cast<_tagZKV_RuleKeyValue*>(templatePart(tmpl, part));
        insertRuleItem(rule, item);
    }

    std::shared_ptr<ScenarioViewController> list;
};

TEST_F(RulePageSim, NewRuleIsSavedAsTheAddQuery) {
    const _tagZKV_RuleTemplate* tmpl = findTemplate(list->getTemplate(), 2);
    ASSERT_TRUE(tmpl);
    auto form = openPage(tmpl, nullptr);
    _tagZKV_RuleItem& rule = *form->pScenarioRule;
    insertItem(rule, *tmpl, 1, newEntryItem(*entryNamed(list->getEvent(), "Video Loss")));
    insertItem(rule, *tmpl, 2, newEntryItem(*entryNamed(list->getAction(), "Buzzer")));
    auto* schedule = new _tagZKV_RuleMiscItem{};
    schedule->itemKind = kItemSchedule;
    schedule->pName = dupText("Night");
    // This number is what the query carries: "T1=T3" is the schedule part T1 set to timer 3. The
    // name "Night" is not sent.
    timerIdx(*schedule) = 3;
    insertItem(rule, *tmpl, 3, schedule);
    form->reloadTable();
    // All three parts now have an item, so the missing title alone keeps Apply off.
    EXPECT_FALSE(form->handleApplyButtonEnable()) << "no title yet";
    typeTitle(*form, "Porch bell");
    EXPECT_TRUE(form->applyButton()->isEnabled());

    form->applyAction();
    ASSERT_TRUE(idle());
    ASSERT_EQ(changes().size(), 1u);
    // Buzzer.Volume=0 and Buzzer.Beep=off appear though the test sets neither. The space in each
    // name is sent as %20.
    EXPECT_EQ(changes()[0], kRule + "action=set&command=add&type=template&template=T2&Name=Porch%20bell"
                                    "&E1.Items=Video%20Loss&A1.Items=Buzzer&A1.I1.Buzzer.Volume=0"
                                    "&A1.I1.Buzzer.Beep=off&T1=T3");
    EXPECT_EQ(navigation->topViewController(), list.get()) << "the page left for the rule list";
    ASSERT_TRUE(listed("Porch bell")) << "the camera lists the new rule";
    EXPECT_EQ(listed("Porch bell")->templateIdx, 2);
}

TEST_F(RulePageSim, EditedRuleIsSavedUnderItsNumber) {
    _tagZKV_RuleItem* door = listed("Door alert");
    ASSERT_TRUE(door);
    // Must be set before the page opens; it marks the rule as one that may be changed.
    bEditable(*door) = 1;
    auto form = openPage(findTemplate(list->getTemplate(), door->templateIdx), door);
    ASSERT_TRUE(idle());
    ASSERT_TRUE(form->handleApplyButtonEnable()) << "the items arrived";
    kit::TextField* field = form->fieldWithTag(1000);
    // The typing is spelled out here because typeTitle expects its text to be accepted, and this
    // one must leave the old title in place.
    ASSERT_TRUE(field && field->becomeFirstResponder());
    field->setSelectedRange({0, field->text().size()});
    field->insertText("Door & gate");
    field->resignFirstResponder();
    EXPECT_EQ(field->text(), "Door alert") << "a title with \"&\" is refused";
    typeTitle(*form, "Front door");

    form->applyAction();
    ASSERT_TRUE(idle());
    ASSERT_EQ(changes().size(), 1u);
    // Searching backwards from position 0 makes this a prefix test. It ends after the name,
    // leaving out the item values that the camera supplied. The rule is addressed by its number,
    // 1, so the new name does not create a second rule.
    EXPECT_EQ(changes()[0].rfind(kRule + "action=set&command=edit&type=template&template=T2&rule=1&Name=Front%20door&",
                                 0),
              0u)
        << changes()[0];
    ASSERT_TRUE(listed("Front door"));
}

}  // namespace
