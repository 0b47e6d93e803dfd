// A scenario rule made end to end against the simulated camera
// (tools/devsim/scenarios/scenario-rules.json), the way a user makes it: the rule list's Add, the
// template chooser, the settings form's rule page and its item pages, a title and Apply. The
// camera receives the add query and the list shows the new rule.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Animation.h"
#include "kit/Bars.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/TextField.h"
#include "kit/Window.h"
#include "tests/ui/analytics/scenario_sim_support.h"
#include "tests/ui/settings/form_support.h"
#include "ui/analytics/ScenarioEditViewController.h"
#include "ui/analytics/ScenarioViewController.h"
#include "ui/settings/DetailTableViewController.h"

using namespace analytics;

namespace {

class ScenarioRuleEndToEnd : public scenariotest::CameraTest {
protected:
    void SetUp() override {
        kit::setAnimationsEnabled(false);
        // The rule page as the home screen makes it.
        home.rulePages = [](const std::shared_ptr<ScenarioViewController>& owner, const _tagZKV_RuleTemplate* tmpl,
                            _tagZKV_RuleItem* rule, bool isNew) {
            return DetailTableViewController::makeRulePage(std::make_shared<formtest::RecordingHost>(), owner, tmpl,
                                                           rule, isNew);
        };
        startCamera(scenariotest::rulesScenario());
        if (HasFatalFailure()) return;
        list = kit::make<ScenarioViewController>(host, 0);
        list->curItem = entry;
        showOnWindow(list);
        ASSERT_TRUE(idle());
        ASSERT_NE(list->getTemplate(), nullptr);
    }
    void TearDown() override {
        apptest::pumpUntil([&] { return session.runningWorkers() == 0; });
        if (window) window->setRootViewController(nullptr);
        kit::RunLoop::main().runUntilIdle();
        kit::setAnimationsEnabled(true);
    }
    bool idle() {
        return apptest::pumpUntil([&] {
            return list->isIdle() && !list->bBackCGIThreadRun && session.runningWorkers() == 0 &&
                   !navigation->isTransitioning();
        });
    }
    kit::ViewController* top() {
        EXPECT_TRUE(idle());
        window->layoutIfNeeded();
        return navigation->topViewController();
    }
    template <typename Page>
    Page* topAs() {
        return dynamic_cast<Page*>(top());
    }
    void back() {
        navigation->popViewController(true);
        ASSERT_TRUE(idle());
    }
    // The rule page's add button of part `section`, as the header shows it.
    kit::Button* addButton(DetailTableViewController& form, int section) {
        form.table()->scrollToRow({section, 0}, kit::TableView::ScrollPosition::Top, false);
        form.table()->layoutIfNeeded();
        kit::View* header = form.table()->headerView(section);
        return header ? dynamic_cast<kit::Button*>(header->viewWithTag(100 + section)) : nullptr;
    }
    // Opens part `section`'s item page from the rule page.
    template <typename Page>
    Page* openPart(DetailTableViewController& form, int section) {
        kit::Button* add = addButton(form, section);
        EXPECT_TRUE(add && add->isEnabled() && !add->isHidden());
        if (!add) return nullptr;
        add->sendActions(kit::TouchUpInside);
        return topAs<Page>();
    }
    // On the open choice page: ticks `name` and goes back.
    void pick(ScenarioEditViewController* page, std::string_view name) {
        ASSERT_TRUE(page);
        const kit::IndexPath at = scenariotest::entryRow(*page, name);
        ASSERT_GE(at.row, 0) << name;
        page->didSelectRow(*page->table(), at);
        back();
    }
    void type(kit::TextField* field, const std::string& textTyped) {
        ASSERT_TRUE(field && field->becomeFirstResponder());
        field->insertText(textTyped);
        field->resignFirstResponder();
    }

    std::shared_ptr<ScenarioViewController> list;
};

TEST_F(ScenarioRuleEndToEnd, ARuleMadeOnThePagesReachesTheCameraAndLists) {
    const int rulesBefore = list->table()->numberOfRows(0);
    scenariotest::findButton(*list->view(), "Add")->sendActions(kit::TouchUpInside);
    auto* chooser = topAs<ScenarioEditViewController>();
    ASSERT_TRUE(chooser && chooser->iViewType == 0);
    // Templates 1, 2, 3, 6: the third takes one rule and has it.
    chooser->didSelectRow(*chooser->table(), {0, 2});
    EXPECT_EQ(top(), chooser) << "a template at its maximum opens nothing";
    chooser->didSelectRow(*chooser->table(), {0, 1});
    auto* form = topAs<DetailTableViewController>();
    ASSERT_TRUE(form && form->isRuleEdit);
    kit::BarButtonItem& apply = *form->applyButton();
    EXPECT_FALSE(apply.isEnabled());

    // The event, with its properties' first values.
    pick(openPart<ScenarioEditViewController>(*form, 1), "Motion CH1");
    EXPECT_FALSE(apply.isEnabled()) << "no action nor schedule yet";

    // Two actions, one at a time: the push message typed on its values page.
    pick(openPart<ScenarioEditViewController>(*form, 2), "Buzzer");
    auto* actions = openPart<ScenarioEditViewController>(*form, 2);
    ASSERT_TRUE(actions);
    const kit::IndexPath push = scenariotest::entryRow(*actions, "Push");
    ASSERT_GE(push.row, 0);
    actions->detailPressed(push.section, push.row);
    auto* values = topAs<ScenarioEditViewController>();
    ASSERT_TRUE(values && values != actions && values->iViewType == 3);
    values->table()->layoutIfNeeded();
    kit::TableViewCell* message = values->table()->cellForRow({0, 0});
    ASSERT_TRUE(message);
    type(message->contentView().viewWithTagAs<kit::TextField>(ScenarioEditViewController::kTextFieldTag), "Door open");
    back();
    back();
    EXPECT_FALSE(apply.isEnabled()) << "no schedule yet";

    // The schedule.
    auto* schedules = openPart<ScenarioViewController>(*form, 3);
    ASSERT_TRUE(schedules && schedules->iViewType == 2);
    schedules->didSelectRow(*schedules->table(), {0, 1});  // Always, Office hours, Night
    back();
    EXPECT_FALSE(apply.isEnabled()) << "no title yet";
    type(form->fieldWithTag(1000), "Porch watch");
    EXPECT_TRUE(apply.isEnabled());

    sim->clearCaptured();
    apply.press();
    ASSERT_TRUE(idle());
    EXPECT_EQ(scenariotest::targetsWith(*sim, "action=set"),
              std::vector<std::string>{
                  "/cgi-bin/supervisor/Rule.cgi?action=set&command=add&type=template&template=T2&Name=Porch%20watch"
                  "&E1.Items=Motion%20CH1&E1.I1.Motion%20CH1.Sensitivity=1&E1.I1.Motion%20CH1.Area=0"
                  "&A1.Items=Buzzer,Push&A1.I1.Buzzer.Volume=0&A1.I1.Buzzer.Beep=off&A1.I2.Push.Message=Door%20open"
                  "&T1=T2"});
    ASSERT_EQ(top(), list.get()) << "the rule page left for the list";
    ASSERT_EQ(list->table()->numberOfRows(0), rulesBefore + 1);
    const int row = scenariotest::ruleRow(*list, "Porch watch");
    ASSERT_GE(row, 0);
    EXPECT_EQ(scenariotest::ruleSummaries(*list, row),
              (std::vector<std::string>{"Motion CH1(Porch)", "Buzzer,Push", "Office hours"}));
}

}  // namespace
