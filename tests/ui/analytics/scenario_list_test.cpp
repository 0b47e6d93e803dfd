// The scenario rule list against the simulated camera (tools/devsim/scenarios/scenario-rules.json)
// through the real device session: names through the title table, summaries and row heights,
// fixed and read-only rules, edit mode, Add during the background load, Reload, closing and
// pushes.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BuildPaths.h"
#include "app/AddrItem.h"
#include "app/DeviceSession.h"
#include "app/OemAppearance.h"
#include "compat/Json.h"
#include "kit/Inputs.h"
#include "kit/Label.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/Window.h"
#include "tests/app/app_test_support.h"
#include "tests/app/session_support.h"
#include "tests/support/DevSim.h"
#include "tests/ui/analytics/scenario_sim_support.h"
#include "ui/analytics/ScenarioEditViewController.h"
#include "ui/analytics/ScenarioViewController.h"

using analytics::ScenarioViewController;

namespace {

// The rule page as the list opens it: what it was made with.
struct RulePageStub final : kit::ViewController {
    // The stub stores the raw pointers it is handed and frees neither, so a test may read them
    // only while the model behind them lives.
    const analytics::_tagZKV_RuleTemplate* tmpl = nullptr;
    analytics::_tagZKV_RuleItem* rule = nullptr;
    bool isNew = false;
};

// A user rule of template 2 added to the bundled camera: `summary` lines given, `deletable`.
compat::JsonValue extraRule(int rule, const std::string& name, bool deletable, const std::vector<std::string>& summary) {
    // The device answers the lines in key order.
    compat::JsonObject lines;
    // The keys are already in sorted order, so the lines keep the order given: {"Push", "Email"}
    // becomes A1 and A2. The loop does not check its bound, so `summary` may hold at most five
    // lines.
    const char* keys[] = {"A1", "A2", "A3", "E1", "T1"};
    for (size_t i = 0; i < summary.size(); ++i) lines[keys[i]] = summary[i];
    return compat::JsonObject{{"template", 2},
                              {"rule", rule},
                              {"name", name},
                              {"enable", false},
                              {"deletable", deletable},
                              {"parts", compat::JsonObject{{"E1", compat::JsonArray{compat::JsonObject{
                                                                      {"entry", "Video Loss"},
                                                                      {"values", compat::JsonObject{}}}}},
                                                           {"T1", 1}}},
                              {"summary", lines}};
}

// Runs the real list screen against a simulated camera. open() edits the scenario, starts the
// camera and shows the screen; the helpers then read cells and captured requests. A test must call
// open() before any helper, since `screen` is null until then.
class ScenarioList : public scenariotest::CameraTest {
protected:
    ScenarioList() {
        // The page factory is in place before open(), so a tap on a row pushes a stub that records
        // its arguments instead of a full rule page.
        home.rulePages = [](const auto&, const analytics::_tagZKV_RuleTemplate* tmpl, analytics::_tagZKV_RuleItem* rule,
                            bool isNew) {
            auto page = kit::make<RulePageStub>();
            page->tmpl = tmpl, page->rule = rule, page->isNew = isNew;
            return page;
        };
    }
    // The bundled camera with the rules of `extra` added; `hold` makes the background load's
    // template list wait until the file "go" exists.
    void open(const std::vector<compat::JsonValue>& extra = {}, bool hold = false, bool ruleTextHandle = true) {
        auto scenario = compat::parseJson(scenariotest::rulesScenario());
        ASSERT_TRUE(scenario && scenario->asObject());
        // `rules` refers into the parsed scenario, so the additions below change it in place and
        // writeJson sends them along. The chain is not checked step by step: it relies on the
        // scenario holding an http.rules object.
        auto& rules = *(*(*scenario->asObject())["http"].asObject())["rules"].asObject();
        for (const auto& r : extra) (*rules["rules"].asArray()).push_back(r);
        // With a delay of 0 and a hold file the answer waits for release(), not for a clock, so a
        // test can look at the half-loaded screen as long as it needs.
        if (hold)
            rules["delays"] = compat::JsonArray{compat::JsonObject{
                {"query_contains", compat::JsonArray{"command=list_define_item&type=template"}},
                {"delay_ms", 0},
                {"hold_file", "go"}}};
        startCamera(compat::writeJson(*scenario));
        // A fatal assertion inside a called function leaves only that function, so the failure has
        // to be checked here before going on.
        if (HasFatalFailure()) return;
        // Set before the screen is made, so that the names of the first load already follow it.
        entry->bRuleTextHandle = ruleTextHandle ? 1 : 0;
        screen = kit::make<ScenarioViewController>(host, 0);
        screen->curItem = entry;
        showOnWindow(screen);
        // While the template list is held back the background load cannot end and idle() would
        // time out; such a test waits for its own condition instead.
        if (!hold) {
            ASSERT_TRUE(idle());
        }
    }
    bool idle() {
        return apptest::pumpUntil([&] {
            return !screen->bNetworkAction && !screen->bBackCGIThreadRun && screen->isIdle() &&
                   session.runningWorkers() == 0;
        });
    }
    void release() {
        // Opening for writing creates the empty file. Its existence is the signal, and the name
        // has to match the "hold_file" set in open().
        std::FILE* f = std::fopen((sim->dir() + "/go").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    kit::TableViewCell* cell(int row) { return scenariotest::ruleCell(*screen, row); }
    std::string name(int row) { return scenariotest::ruleName(*screen, row); }
    // Null means no cell or no switch view at all. A switch that is merely hidden is still
    // returned, so tests check for null first and then isHidden().
    kit::Switch* onOff(int row) {
        auto* c = cell(row);
        return c ? dynamic_cast<kit::Switch*>(c->contentView().viewWithTag(ScenarioViewController::kSwitchTag)) : nullptr;
    }
    std::vector<std::string> summaries(int row) { return scenariotest::ruleSummaries(*screen, row); }
    int rowOf(const std::string& shown) { return scenariotest::ruleRow(*screen, shown); }
    std::vector<std::string> ruleQueries(const std::string& needle) const { return scenariotest::targetsWith(*sim, needle); }
    // Calls the table's delegate method directly, so the tap arrives whether or not the cell takes
    // touches.
    void tapRow(int row) { screen->didSelectRow(*screen->table(), kit::IndexPath{0, row}); }

    // The wait comes first so that no worker is still running when the window drops its screens.
    // Both pointers are tested because open() can fail before they are set.
    ~ScenarioList() override {
        if (screen) apptest::pumpUntil([&] { return session.runningWorkers() == 0 && screen->isIdle(); });
        if (window) window->setRootViewController(nullptr);
        kit::RunLoop::main().runUntilIdle();
    }

    // Shared ownership keeps the screen alive after navigation has popped it, so tests can still
    // read bClose or call closeSelf().
    std::shared_ptr<ScenarioViewController> screen;
};

TEST_F(ScenarioList, ListsTheRulesWithTheirSwitchesAndTheBars) {
    open();
    EXPECT_EQ(screen->title(), "Scenario");
    // Of the five bundled rules, row 2 is the deletable one the tests work on; rows 0, 1 and 4 are
    // fixed.
    ASSERT_EQ(screen->table()->numberOfRows(0), 5);
    EXPECT_EQ(name(2), "Door alert");
    ASSERT_NE(onOff(2), nullptr);
    EXPECT_FALSE(onOff(2)->isHidden());
    EXPECT_TRUE(onOff(2)->isOn());
    EXPECT_EQ(int(home.activityKinds.size()), 1);
    EXPECT_GE(home.activityHidden, 1);
    EXPECT_FALSE(home.busy);
    // The header: "Name" and, while not editing, "Enable".
    EXPECT_DOUBLE_EQ(screen->heightForHeader(*screen->table(), 0), 20);
    auto header = screen->viewForHeader(*screen->table(), 0);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->subviews().size(), 2u);
    // The toolbar: Add and Edit, half the window each, 55 high, up 11 once it appeared.
    const double width = window->bounds().width();
    EXPECT_DOUBLE_EQ(screen->addToolButton()->frame().width(), width / 2);
    EXPECT_DOUBLE_EQ(screen->editToolButton()->frame().minX(), width / 2);
    EXPECT_DOUBLE_EQ(screen->toolbar()->frame().height(), ScenarioViewController::kToolbarHeight);
    EXPECT_DOUBLE_EQ(screen->toolbar()->frame().maxY(), screen->view()->bounds().height());
    EXPECT_EQ(screen->addToolButton()->currentTitle(), "Add");
    EXPECT_EQ(screen->editToolButton()->currentTitle(), "Edit");
    EXPECT_TRUE(screen->addToolButton()->isEnabled());
    EXPECT_TRUE(screen->reloadBarButton()->isEnabled());
    EXPECT_EQ(screen->supportedInterfaceOrientations(), kit::Orientations::Portrait);
    // The switch, right edge: within the window, 10 points clear of its edge at most.
    EXPECT_LE(onOff(2)->frame().maxX(), width - 5);
}

// The switch and the summary labels keep clear of the window's right edge: the base cell follows
// the edge; the wide cell, drawn wider than the window, is brought back 10 points before it.
class ScenarioListEdge : public ScenarioList, public ::testing::WithParamInterface<int> {};

TEST_P(ScenarioListEdge, SwitchesAndSummariesEndBeforeTheRightEdge) {
    // Has to be set before open(), which makes the screen and its cells: 0 gives the base cell, 1
    // the wide one.
    home.plus = GetParam();
    open();
    const double width = window->bounds().width();
    ASSERT_GT(width, 375);
    auto* c = cell(2);
    ASSERT_NE(c, nullptr);
    const double switchEnd = c->contentView().viewWithTag(ScenarioViewController::kSwitchTag)->frame().maxX();
    const double summaryEnd = c->contentView().viewWithTag(ScenarioViewController::kSummaryTag)->frame().maxX();
    // The margins differ by layout: in a window 400 points wide the base cell's views would end at
    // 385, the wide cell's at 390.
    if (GetParam() == 0) {
        EXPECT_DOUBLE_EQ(switchEnd, width - 15);
        EXPECT_DOUBLE_EQ(summaryEnd, width - 15);
    } else {
        EXPECT_DOUBLE_EQ(switchEnd, width - 10);
        EXPECT_DOUBLE_EQ(summaryEnd, width - 10);
    }
    EXPECT_DOUBLE_EQ(screen->rc1.maxX(), summaryEnd) << "the saved frame is the one shown";
}

INSTANTIATE_TEST_SUITE_P(Phones, ScenarioListEdge, ::testing::Values(0, 1));

struct NameCase {
    // Becomes the ending of the test's name, so it may hold only letters, digits and underscores
    // and must differ between cases.
    const char* what;
    bool ruleTextHandle;
    // One name per row in list order: the five bundled rules, with the added one in fourth place
    // after "Door alert".
    std::vector<std::string> names;
};

class ScenarioListNames : public ScenarioList, public ::testing::WithParamInterface<NameCase> {};

// Rows 0 and 3 carry the same text from the device. With handling on only row 0 changes, which
// shows that the rule's flag decides and not the text alone.
TEST_P(ScenarioListNames, PredefinedTitlesFollowTheDevicesTitleHandling) {
    const NameCase& c = GetParam();
    // A user rule of a predefined title but without its flag keeps the device's text.
    open({extraRule(2, "MOTION RECORD", true, {})}, false, c.ruleTextHandle);
    std::vector<std::string> shown;
    for (int r = 0; r < screen->table()->numberOfRows(0); ++r) shown.push_back(name(r));
    EXPECT_EQ(shown, c.names);
}

INSTANTIATE_TEST_SUITE_P(Handling, ScenarioListNames,
                         ::testing::Values(NameCase{"on", true,
                                                    {"Motion Record", "Alarm Record", "Door alert", "MOTION RECORD",
                                                     "Double check", "Send Push Status For Health Check"}},
                                           NameCase{"off", false,
                                                    {"MOTION RECORD", "ALARM RECORD", "Door alert", "MOTION RECORD",
                                                     "Double check", "SEND PUSH STATUS FOR HEALTH CHECK"}}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(ScenarioList, FiveSummaryLinesShowThreeAtTheTallestHeight) {
    open({extraRule(2, "Five lines", true, {"Push", "Email", "Buzzer", "Video Loss", "Office hours"}),
          extraRule(3, "One line", true, {"Video Loss"})});
    const int five = rowOf("Five lines"), one = rowOf("One line");
    ASSERT_GE(five, 0);
    ASSERT_GE(one, 0);
    EXPECT_EQ(summaries(five), (std::vector<std::string>{"Push", "Email", "Buzzer"}));
    EXPECT_EQ(summaries(one), (std::vector<std::string>{"Video Loss"}));
    kit::TableView& table = *screen->table();
    EXPECT_DOUBLE_EQ(screen->heightForRow(table, {0, five}), 105);
    EXPECT_DOUBLE_EQ(screen->heightForRow(table, {0, one}), 60);
    // A rule whose reply held two event lines shows its event with " ...".
    const int twoEvents = rowOf("Double check");
    ASSERT_GE(twoEvents, 0);
    ASSERT_FALSE(summaries(twoEvents).empty());
    EXPECT_NE(summaries(twoEvents)[0].find(" ..."), std::string::npos) << summaries(twoEvents)[0];
    // The wide layout's heights.
    home.plus = 1;
    // Set by hand because the screen was already laid out as the narrow one. heightForRow works
    // the height out on each call, so the table needs no reload.
    screen->bWideLayout = true;
    EXPECT_DOUBLE_EQ(screen->heightForRow(table, {0, five}), 115);
    EXPECT_DOUBLE_EQ(screen->heightForRow(table, {0, one}), 65);
}

TEST_F(ScenarioList, FixedRulesHaveNoSwitchAndDoNotOpen) {
    open();
    for (int row : {0, 1, 4}) {
        ASSERT_NE(onOff(row), nullptr);
        EXPECT_TRUE(onOff(row)->isHidden()) << row;
        tapRow(row);
    }
    EXPECT_EQ(home.pagesAsked, 0);
    EXPECT_EQ(navigation->topViewController(), screen.get());
    EXPECT_EQ(screen->iViewState, 0);
}

TEST_F(ScenarioList, RulesOpenForEditingOnlyWhenDeletableAndFromEditMode) {
    open({extraRule(2, "Guard", false, {"Video Loss"})});
    const int deletable = rowOf("Door alert"), readOnly = rowOf("Guard");
    ASSERT_GE(deletable, 0);
    ASSERT_GE(readOnly, 0);
    struct Case {
        int row;
        bool editMode;
        uint8_t editable;
    };
    // Editing needs both conditions: a deletable rule gives 0 outside edit mode and 1 inside it,
    // and a rule that is not deletable gives 0 even there. The page opens in all three cases.
    for (const Case& c : {Case{deletable, false, 0}, Case{deletable, true, 1}, Case{readOnly, true, 0}}) {
        // The button toggles, so each round relies on the previous tap having ended edit mode;
        // otherwise this press would switch it off.
        if (c.editMode) screen->EditButtonPressed();
        ASSERT_EQ(screen->table()->isEditing(), c.editMode);
        if (c.editMode) {
            EXPECT_TRUE(onOff(c.row)->isHidden()) << "no switches while editing";
            EXPECT_EQ(screen->canEditRow(*screen->table(), {0, c.row}), c.editable == 1) << "delete only if deletable";
        }
        tapRow(c.row);
        RulePageStub* page = nullptr;
        // The push may need turns of the run loop, so the test polls. The page belongs to the
        // navigation stack, and the pointer is used only until the pop below.
        ASSERT_TRUE(apptest::pumpUntil([&] { return (page = dynamic_cast<RulePageStub*>(navigation->topViewController())); }));
        EXPECT_EQ(analytics::bEditable(*page->rule), c.editable) << c.row << " " << c.editMode;
        EXPECT_FALSE(page->isNew);
        ASSERT_NE(page->tmpl, nullptr);
        EXPECT_EQ(page->tmpl->index, 2);
        EXPECT_EQ(screen->iViewState, 2);
        EXPECT_FALSE(screen->table()->isEditing()) << "the edit state is reset";
        navigation->popViewController(false);
        ASSERT_TRUE(apptest::pumpUntil([&] { return navigation->topViewController() == screen.get(); }));
    }
    EXPECT_EQ(home.closed, 0) << "a rule page going back does not close the list";

    // Without a rule page nothing is pushed.
    home.rulePages = nullptr;
    tapRow(deletable);
    EXPECT_EQ(navigation->topViewController(), screen.get());
}

TEST_F(ScenarioList, EditModeSwapsTheButtonAndDeletesOnlyDeletableRules) {
    open();
    screen->EditButtonPressed();
    EXPECT_TRUE(screen->table()->isEditing());
    auto header = screen->viewForHeader(*screen->table(), 0);
    EXPECT_EQ(header->subviews().size(), 1u) << "no \"Enable\" while editing";
    const int door = rowOf("Door alert");
    EXPECT_FALSE(screen->canEditRow(*screen->table(), {0, 0}));
    ASSERT_TRUE(screen->canEditRow(*screen->table(), {0, door}));
    // Stands for the user's confirmed delete. The camera is asked first, so the rows are counted
    // only after the screen is idle again.
    screen->commitEditingStyle(*screen->table(), kit::TableViewCell::EditingStyle::Delete, {0, door});
    ASSERT_TRUE(idle());
    EXPECT_EQ(ruleQueries("command=del").size(), 1u);
    EXPECT_EQ(screen->table()->numberOfRows(0), 4);
    EXPECT_EQ(rowOf("Door alert"), -1);
    screen->EditButtonPressed();
    EXPECT_FALSE(screen->table()->isEditing());
}

TEST_F(ScenarioList, AddDuringTheBackgroundLoadWaitsForTheTemplates) {
    open({}, true);
    // The rules arrive before the held template list. Asking for both conditions catches the
    // moment when the rows are there but the background load still runs.
    ASSERT_TRUE(apptest::pumpUntil([&] { return screen->bBackCGIThreadRun && screen->table()->numberOfRows(0) == 5; }));
    // Rows take no touches, the bar buttons are off.
    ASSERT_NE(cell(2), nullptr);
    EXPECT_FALSE(cell(2)->isUserInteractionEnabled());
    EXPECT_FALSE(screen->reloadBarButton()->isEnabled());
    const int shown = int(home.activityKinds.size());
    // Add needs the templates, so this press only shows one more activity and sets iViewState to
    // 1. The chooser follows by itself once release() lets the list through, without a second
    // press.
    screen->InsertButtonPressed();
    EXPECT_EQ(int(home.activityKinds.size()), shown + 1);
    EXPECT_EQ(screen->iViewState, 1);
    EXPECT_EQ(navigation->topViewController(), screen.get());
    release();
    ASSERT_TRUE(apptest::pumpUntil([&] { return navigation->topViewController() != screen.get(); }));
    auto* chooser = dynamic_cast<analytics::ScenarioEditViewController*>(navigation->topViewController());
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->iViewType, 0);
    EXPECT_EQ(chooser->scenarioRootController.lock(), screen);
    EXPECT_FALSE(screen->bBackCGIThreadRun);
    EXPECT_TRUE(screen->reloadBarButton()->isEnabled());
    EXPECT_TRUE(cell(2)->isUserInteractionEnabled());
}

TEST_F(ScenarioList, AddAfterTheLoadOpensTheChooserAtOnce) {
    open();
    // With the templates loaded the chooser is pushed inside the call, so no run loop turn is
    // needed before the check.
    screen->InsertButtonPressed();
    auto* chooser = dynamic_cast<analytics::ScenarioEditViewController*>(navigation->topViewController());
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->iViewType, 0);
}

TEST_F(ScenarioList, ReloadFromTheBarAsksForTheRulesAgain) {
    open();
    // Drops the requests made while opening, so the counts below cover the reload alone.
    sim->clearCaptured();
    // The customer's bar routes its right button to the screen's reload.
    EXPECT_EQ(yeq_navRightButtonClicked(*screen), NavClickAction::Reload);
    ASSERT_TRUE(idle());
    EXPECT_EQ(ruleQueries("command=list_setting_item&type=template").size(), 1u);
    EXPECT_TRUE(ruleQueries("list_define_item").empty()) << "templates and catalogues stay";
    EXPECT_EQ(screen->table()->numberOfRows(0), 5);
}

TEST_F(ScenarioList, PushesWaitForUserRequestsAndReturnHome) {
    open();
    EXPECT_TRUE(screen->canHandlePushNotification());
    // Set by hand to stand for a request under way, and cleared again before the push is handled.
    screen->bNetworkAction = true;
    EXPECT_FALSE(screen->canHandlePushNotification());
    screen->bNetworkAction = false;
    screen->handlePushNotification();
    kit::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(home.returnRoot);
    EXPECT_EQ(navigation->topViewController(), windowRoot.get());
    EXPECT_EQ(home.closed, 1) << "leaving tells the live view once";
}

TEST_F(ScenarioList, TheBackButtonClosesOnceAndOneAlertShowsAtATime) {
    open();
    screen->showAlert("Command sending error!");
    // Kept for comparison: a second alert asked for while one is up must leave this same object in
    // place.
    auto first = screen->msgAlert;
    screen->showAlert("Command sending error!");
    EXPECT_EQ(screen->msgAlert, first);
    EXPECT_TRUE(screen->isAlertShow);
    screen->closeAlertView();
    EXPECT_FALSE(screen->isAlertShow);
    kit::RunLoop::main().runUntilIdle();
    screen->backButtonAction();
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(navigation->topViewController(), windowRoot.get());
    EXPECT_TRUE(screen->bClose);
    EXPECT_EQ(home.closed, 1);
    // Closing a screen that is already closed must not report again, so the count stays at 1.
    screen->closeSelf();
    EXPECT_EQ(home.closed, 1);
}

}  // namespace
