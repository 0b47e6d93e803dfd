// The rule item pages against the simulated camera (tools/devsim/scenarios/scenario-rules.json)
// through the real device session and scenario list: a choice page asks for the properties the
// catalogue lacks and redraws when they arrive; an entry the device has no properties for is
// chosen as it is; the e-mail action's receivers come from the device's address book.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BuildPaths.h"
#include "app/AddrItem.h"
#include "app/DeviceSession.h"
#include "kit/Animation.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/TextField.h"
#include "kit/Window.h"
#include "tests/app/app_test_support.h"
#include "tests/app/session_support.h"
#include "tests/support/DevSim.h"
#include "tests/ui/analytics/scenario_sim_support.h"
#include "ui/analytics/ScenarioEditViewController.h"
#include "ui/analytics/ScenarioViewController.h"

using namespace analytics;

namespace {

using scenariotest::RulePage;

// Each test runs over a live session with the simulated camera. The scenario list is the
// navigation root and a rule page holding the working rule sits on top of it. Choice pages are
// pushed above both, and going back from them changes the rule.
class ScenarioItemsSim : public scenariotest::CameraTest {
protected:
    void SetUp() override {
        kit::setAnimationsEnabled(false);
        startCamera(scenariotest::rulesScenario());
        // A fatal failure inside startCamera returns only from startCamera, so it has to be
        // checked here before the session is used.
        if (HasFatalFailure()) return;
        screen = kit::make<ScenarioViewController>(host, 0);
        screen->curItem = entry;
        navigation = std::make_shared<kit::NavigationController>(screen);
        window = kit::make<kit::Window>();
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        kit::RunLoop::main().runUntilIdle();
        // Running the loop after the window is shown may already have loaded the list. The load is
        // started by hand only when the list is idle and still has no rules, so two loads never
        // overlap.
        if (screen->isIdle() && !screen->getRuleList()) screen->loadData(true);
        ASSERT_TRUE(idle());
        ASSERT_TRUE(screen->getTemplate());

        rulePage = kit::make<RulePage>();
        // The page gets a plain pointer. The fixture's rule keeps ownership and, being declared
        // before the pages, is destroyed after them.
        rulePage->rule = rule.get();
        rulePage->tmpl = findTemplate(screen->getTemplate(), 2);
        ASSERT_TRUE(rulePage->tmpl);
        rule->templateIdx = 2;
        bEditable(*rule) = 1;
        navigation->pushViewController(rulePage, false);
        settle();
    }
    // SetUp can stop early, so screen and window may be null here. The workers are waited for
    // before the window lets go of the pages.
    void TearDown() override {
        if (screen) apptest::pumpUntil([&] { return session.runningWorkers() == 0; });
        if (window) window->setRootViewController(nullptr);
        kit::RunLoop::main().runUntilIdle();
        kit::setAnimationsEnabled(true);
    }
    bool idle() {
        return apptest::pumpUntil([&] { return screen->isIdle() && session.runningWorkers() == 0; });
    }
    void settle() {
        kit::RunLoop::main().runUntilIdle();
        window->layoutIfNeeded();
    }
    // The choice page of part `part` as the rule page opens it.
    std::shared_ptr<ScenarioEditViewController> openChoice(int part) {
        // The part's kind in the template decides the view type: an event part gives 1, every
        // other kind gives 2. The caller passes only the part number.
        const _tagZKV_RuleKeyValue* button = templatePart(*rulePage->tmpl, part);
        auto page = kit::make<ScenarioEditViewController>(partKind(text(button->pValue)) == PartKind::Event ? 1 : 2,
                                                          false);
        page->scenarioRootController = screen;
        page->detailViewContrl = rulePage;
        page->pScenarioRule = rule.get();
        page->pEventOrAction = screen->composeDisplayEventOrActionList(rulePage->tmpl, button);
        page->pButtonText = std::string(text(button->pValue));
        page->parentSection = part;
        navigation->pushViewController(page, false);
        // The first settle brings the page up and lets it ask for what it lacks, idle waits for
        // the replies, and the second settle lays out the redrawn rows.
        settle();
        EXPECT_TRUE(idle());
        settle();
        return page;
    }
    kit::TableViewCell* cell(kit::TableView& table, kit::IndexPath at) {
        // The row is scrolled in and laid out first, so that a row below the visible area has a
        // cell to return too.
        table.scrollToRow(at, kit::TableView::ScrollPosition::Top, false);
        table.layoutIfNeeded();
        return table.cellForRow(at);
    }
    void back() {
        navigation->popViewController(false);
        settle();
    }
    std::vector<std::string> propertyQueries() const {
        std::vector<std::string> out;
        for (const std::string& request : sim->captured())
            if (request.find("command=property&type=event") != std::string::npos ||
                request.find("command=property&type=action") != std::string::npos) {
                // The 6 is the length of "&item=". The name ends at the space that closes the
                // request target and stays percent-encoded, so "Motion CH1" comes out as
                // "Motion%20CH1".
                const size_t from = request.find("&item=") + 6;
                out.push_back(request.substr(from, request.find(' ', from) - from));
            }
        return out;
    }

    // The new rule of template 2 the rule page holds.
    RuleList rule{new _tagZKV_RuleItem{}};
    std::shared_ptr<ScenarioViewController> screen;
    std::shared_ptr<RulePage> rulePage;
    std::shared_ptr<kit::NavigationController> navigation;
    std::shared_ptr<kit::Window> window;
};

TEST_F(ScenarioItemsSim, ChoicePagesFetchMissingPropertiesAndBuildTheRule) {
    auto events = openChoice(1);
    EXPECT_EQ(events->title(), "event");
    EXPECT_EQ(propertyQueries(), (std::vector<std::string>{"Motion%20CH1", "Video%20Loss", "Alarm%20In%201"}));
    const kit::IndexPath motion = scenariotest::entryRow(*events, "Motion CH1"), loss = scenariotest::entryRow(*events, "Video Loss");
    EXPECT_TRUE(cell(*events->table(), motion)->contentView().viewWithTag(ScenarioEditViewController::kDetailButtonTag))
        << "the page redrew with the properties";
    EXPECT_FALSE(cell(*events->table(), loss)->contentView().viewWithTag(ScenarioEditViewController::kDetailButtonTag))
        << "the device has no properties for it";
    // An entry without properties has no values to fill in, so ticking it and going back is enough
    // to add it to the rule.
    events->didSelectRow(*events->table(), loss);
    back();

    // The e-mail action: a receiver from the device's address book and a subject.
    auto actions = openChoice(2);
    EXPECT_TRUE(actions->pEventOrAction.filtered) << "the part allows three actions only";
    for (auto* g = actions->pEventOrAction.list; g; g = g->pNext)
        for (auto* e = g->pChild; e; e = e->pNext) {
            SCOPED_TRACE(text(e->pName));
            EXPECT_TRUE(bLoaded(*e)) << "the filtered copy took what arrived";
            const std::vector<std::string> asked = propertyQueries();
            // The queries are percent-encoded and the entry names are not, so this comparison
            // works only for names that encoding leaves unchanged.
            EXPECT_NE(std::find(asked.begin(), asked.end(), std::string(text(e->pName))), asked.end());
        }
    const kit::IndexPath email = scenariotest::entryRow(*actions, "Email");
    ASSERT_GE(email.row, 0);
    actions->detailPressed(email.section, email.row);
    settle();
    auto* values = dynamic_cast<ScenarioEditViewController*>(navigation->topViewController());
    ASSERT_TRUE(values && values->iTableType == 3);
    values->didSelectRow(*values->table(), kit::IndexPath{0, 0});  // Receivers
    settle();
    auto* list = dynamic_cast<ScenarioViewController*>(navigation->topViewController());
    ASSERT_TRUE(list);
    list->addfromAddressBook();
    settle();
    auto* book = dynamic_cast<ScenarioEditViewController*>(navigation->topViewController());
    ASSERT_TRUE(book && book->table()->numberOfRows(0) == 3);
    // Row 2 is the third address of the book, the one expected as the receiver in the finished
    // rule.
    book->didSelectRow(*book->table(), kit::IndexPath{0, 2});
    back();
    EXPECT_EQ(list->table()->numberOfRows(0), 1);
    back();
    auto* subject = cell(*values->table(), kit::IndexPath{1, 0})->contentView().viewWithTagAs<kit::TextField>(
        ScenarioEditViewController::kTextFieldTag);
    ASSERT_TRUE(subject && subject->becomeFirstResponder());
    subject->insertText("Gate & door");
    back();
    // Two steps back are needed: leaving the values page stores the subject in the pending item,
    // and leaving the choice page adds that item to the rule.
    back();

    std::vector<std::string> made;
    for (auto* m = rule->pMiscItem; m; m = m->pNext) {
        // Each item becomes one line of part number, name and key=value pairs. Video Loss has no
        // properties, so its line ends after the name.
        std::string line = std::to_string(partIdx(*m)) + " " + std::string(text(m->pName));
        for (auto* v = m->pValueList; v; v = v->pNext) line += " " + std::string(text(v->pKey)) + "=" + std::string(text(v->pValue));
        made.push_back(line);
    }
    EXPECT_EQ(made, (std::vector<std::string>{"1 Video Loss", "2 Email Receivers=owner@example.com Subject=Gate & door"}));
}

}  // namespace
