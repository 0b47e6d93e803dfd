// The scenario screen's data and request worker against the simulated camera
// (tools/devsim/scenarios/scenario-rules.json) through the real device session: the first load in
// two steps, actions queued behind the background load, item values assembled into rule items,
// catalogue properties, schedule changes with the refresh, failures, and the screen going while a
// request is held.
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BuildPaths.h"
#include "app/AddrItem.h"
#include "app/DeviceSession.h"
#include "compat/Base64.h"
#include "kit/Bars.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/Window.h"
#include "tests/app/app_test_support.h"
#include "tests/app/session_support.h"
#include "tests/support/DevSim.h"
#include "tests/ui/analytics/scenario_sim_support.h"
#include "ui/analytics/ScenarioEditViewController.h"
#include "ui/analytics/ScenarioViewController.h"

using namespace analytics;
using ZKV::_tagZKV_RuleCommand;

namespace {

using scenariotest::RulePage;

// The tests compare whole request targets as strings, so the order of the parameters in these
// constants and helpers counts as much as their values.
const std::string kRule = "/cgi-bin/supervisor/Rule.cgi?";
const std::string kRules = kRule + "action=query&command=list_setting_item&type=template";
const std::string kTimers = kRule + "action=query&command=list_setting_item&type=timer";
const std::string kEmails = "/cgi-bin/user/Config.cgi?action=get&category=Account.EmailAddr.*";
const std::string kTemplates = kRule + "action=query&command=list_define_item&type=template";
const std::string kEvents = kRule + "action=query&command=list_define_item&type=event";
const std::string kActions = kRule + "action=query&command=list_define_item&type=action";
std::string templateQuery(int t) { return kRule + "action=query&command=property&type=template&item=T" + std::to_string(t); }
// The item goes into the target as given, so callers pass it percent-encoded already:
// "Video%20Loss", not "Video Loss".
std::string entryProperty(const std::string& type, const std::string& item) {
    return kRule + "action=query&command=property&type=" + type + "&item=" + item;
}
std::string enable(int t, int r, bool on) {
    return kRule + "action=set&command=edit&type=template&template=T" + std::to_string(t) + "&rule=" + std::to_string(r) +
           "&Enable=" + (on ? "ON" : "OFF");
}

// Fixture that runs one rule screen against one simulated camera. A test calls open(), waits with
// idle(), acts on the screen, waits again, and then compares both the targets the camera captured
// and the lists the screen holds. Actions answer later through the run loop, so a check made
// before idle() sees only what the screen changed at once.
class ScenarioThreadSim : public scenariotest::CameraTest {
protected:
    // The camera; `rules` adds keys to its "rules" section (faults, delays).
    void open(const std::string& rules = "") {
        std::string scenario = scenariotest::rulesScenario();
        // The searched text is 10 characters long, so the new keys land directly behind the
        // opening brace. The added comma parts them from the key that follows, which means the
        // section must already hold at least one key.
        if (!rules.empty()) scenario.replace(scenario.find("\"rules\": {") + 10, 0, rules + ",");
        startCamera(scenario);
        // A fatal assertion inside startCamera() returns from that function only. Without this
        // check the screen would be built with no camera behind it.
        if (HasFatalFailure()) return;
        screen = kit::make<ScenarioViewController>(host, 0);
        screen->curItem = entry;
        showOnWindow(screen);
        kit::RunLoop::main().runUntilIdle();
        if (!screen->navigationItem().rightBarButtonItem())
            screen->navigationItem().setRightBarButtonItem(
                kit::BarButtonItem::withSystemItem(kit::BarButtonItem::SystemItem::Refresh));
        // The list starts the first load when it appears.
        if (screen->isIdle() && !screen->getRuleList()) screen->loadData(true);
    }
    // Waits for the screen to be idle and for the session to have no worker left, pumping the main
    // loop meanwhile so that completions can run. The result must be checked, as it is false when
    // that state was not reached.
    bool idle() {
        return apptest::pumpUntil([&] { return screen->isIdle() && session.runningWorkers() == 0; });
    }
    // Creates the file that a "hold_file" delay waits for. The name must match the one in the
    // delay, "go" in these tests. The temporary stream is closed at the end of the statement, so
    // the file is complete on return.
    void release(const std::string& file = "go") { std::ofstream(sim->dir() + "/" + file).put('\n'); }
    // Gives the requests behind the first occurrence of the target. The result is empty both when
    // nothing followed and when the target was never sent. With kActions, the last request of the
    // first load, it yields just what the test itself caused.
    std::vector<std::string> targetsAfter(const std::string& target) const {
        std::vector<std::string> all = targets(), out;
        auto at = std::find(all.begin(), all.end(), target);
        if (at != all.end()) out.assign(at + 1, all.end());
        return out;
    }
    // Turns a template and rule number into the zero-based list row that enableSwitched() and
    // deleteRule() take. It walks the current list, so a row must be worked out anew for each
    // call; -1 means the rule is not listed.
    int rowOf(int t, int r) const {
        int row = 0;
        for (auto* rule = screen->getRuleList(); rule; rule = rule->pNext, ++row)
            if (rule->templateIdx == t && rule->ruleIdx == r) return row;
        return -1;
    }
    // The pointer belongs to the screen's list and is good only until that list is read again or
    // the rule is deleted. This is why the tests look a rule up afresh after each step instead of
    // keeping the result.
    _tagZKV_RuleItem* rule(int t, int r) const {
        for (auto* rule = screen->getRuleList(); rule; rule = rule->pNext)
            if (rule->templateIdx == t && rule->ruleIdx == r) return rule;
        return nullptr;
    }
    // The catalogue has two levels: groups linked by pNext, each with its entries under pChild.
    // Only entries are compared, so the name of a group finds nothing.
    const _tagZKV_RuleEventOrAction* catalogueEntry(const _tagZKV_RuleEventOrAction* groups, const std::string& name) const {
        for (auto* g = groups; g; g = g->pNext)
            for (auto* e = g->pChild; e; e = e->pNext)
                if (text(e->pName) == name) return e;
        return nullptr;
    }
    std::vector<std::string> timerNames() const {
        std::vector<std::string> out;
        for (auto* t = screen->getTimerList(); t; t = t->pNext) out.emplace_back(text(t->pName));
        return out;
    }
    // Opens the rule page for the listed rule (t, r) and waits for its items.
    std::shared_ptr<RulePage> openRulePage(int t, int r) {
        auto page = kit::make<RulePage>();
        // Both fields point at the listed rule itself, not a copy, so values read for the page
        // also show up in the screen's list.
        page->rule = page->original = rule(t, r);
        navigation->pushViewController(page, false);
        screen->queryRuleItemValueAction(page);
        EXPECT_TRUE(idle());
        return page;
    }

    // The screen goes while a request is held; then the camera answers and the worker ends.
    void destroyScreenAndRelease() {
        // Watches the screen without owning it. Once the navigation stack and the fixture have let
        // go, expiry proves that the held worker does not keep the screen alive.
        std::weak_ptr<ScenarioViewController> gone = screen;
        navigation->popToRootViewController(false);
        screen.reset();
        kit::RunLoop::main().runUntilIdle();
        ASSERT_TRUE(gone.expired());
        // Must come after the expiry check. If the camera answered earlier, the worker could
        // finish while the screen still existed and the case under test would not arise.
        release();
        ASSERT_TRUE(apptest::pumpUntil([&] { return session.runningWorkers() == 0; }));
        // Runs whatever the ending worker posted to the main loop, so that a completion touching
        // the destroyed screen would show up within this test.
        kit::RunLoop::main().runUntilIdle();
    }

    // This body runs before the members and the base fixture are destroyed, so workers end and
    // posted completions run while the session and camera still exist. A test that has already
    // dropped the screen has waited for its worker itself. The window is tested because a failed
    // start may have left none.
    ~ScenarioThreadSim() override {
        if (screen) apptest::pumpUntil([&] { return session.runningWorkers() == 0; });
        if (window) window->setRootViewController(nullptr);
        kit::RunLoop::main().runUntilIdle();
    }

    std::shared_ptr<ScenarioViewController> screen;
};

// Holds the template list, the fourth request of the first load, until release() is called. The
// three requests before it are answered, which freezes the load exactly between its two steps.
const std::string kHoldTemplates = R"("delays": [{"query_contains": "list_define_item&type=template", "hold_file": "go"}])";

TEST_F(ScenarioThreadSim, RulesSchedulesAndAddressesFirstThenTheRestInTheBackground) {
    open(kHoldTemplates);
    // The list shows while templates, events and actions load.
    ASSERT_TRUE(apptest::pumpUntil([&] { return screen->bBackCGIThreadRun && sim->captured().size() >= 4; }));
    // The comparison is exact because the worker sends one request at a time: while the fourth is
    // held, no later one can have gone out.
    EXPECT_EQ(targets(), (std::vector<std::string>{kRules, kTimers, kEmails, kTemplates}));
    ASSERT_NE(screen->getRuleList(), nullptr);
    EXPECT_NE(screen->getTimerList(), nullptr);
    EXPECT_NE(screen->getEmailList(), nullptr);
    EXPECT_EQ(screen->getTemplate(), nullptr);
    EXPECT_TRUE(screen->bNetworkAction) << "no push alert before the load ends";
    EXPECT_TRUE(home.busy);
    EXPECT_FALSE(screen->isIdle());
    // Either button may be missing, so only those that exist are checked.
    for (const auto& item : {screen->navigationItem().leftBarButtonItem(), screen->navigationItem().rightBarButtonItem()}) {
        if (item) {
            EXPECT_FALSE(item->isEnabled()) << "back and reload wait for the load";
        }
    }

    release();
    ASSERT_TRUE(idle());
    // The properties of each template are asked for directly after the template list and before
    // the events. The numbers come from the list and have gaps: 1, 2, 3 and 6.
    EXPECT_EQ(targets(), (std::vector<std::string>{kRules, kTimers, kEmails, kTemplates, templateQuery(1),
                                                   templateQuery(2), templateQuery(3), templateQuery(6), kEvents,
                                                   kActions}));
    EXPECT_FALSE(screen->bBackCGIThreadRun);
    EXPECT_FALSE(screen->bNetworkAction);
    EXPECT_FALSE(home.busy);
    EXPECT_EQ(screen->iThreadAction, SCENARIO_THREADCMD_GET_INIT);
    EXPECT_EQ(home.activityKinds.front(), 0);
    for (const auto& item : {screen->navigationItem().leftBarButtonItem(), screen->navigationItem().rightBarButtonItem()}) {
        if (item) {
            EXPECT_TRUE(item->isEnabled());
        }
    }

    // Pairs of template number and rule count, in list order; {1, 2} says that template 1 has two
    // rules.
    std::vector<std::pair<int, int>> counts;
    for (auto* t = screen->getTemplate(); t; t = t->pNext) counts.emplace_back(t->index, ruleCount(*t));
    EXPECT_EQ(counts, (std::vector<std::pair<int, int>>{{1, 2}, {2, 1}, {3, 1}, {6, 1}}));
    const _tagZKV_RuleTemplate* t2 = findTemplate(screen->getTemplate(), 2);
    ASSERT_NE(t2, nullptr);
    EXPECT_STREQ(templateProperty(*t2, "T2.A1.Max"), "2");
    EXPECT_EQ(partCount(*t2), 3);
    EXPECT_NE(catalogueEntry(screen->getEvent(), "Video Loss"), nullptr);
    EXPECT_NE(catalogueEntry(screen->getAction(), "Email"), nullptr);
    int emails = 0;
    for (auto* e = screen->getEmailList(); e; e = e->pNext) ++emails;
    EXPECT_EQ(emails, 3);
    EXPECT_EQ(timerNames(), (std::vector<std::string>{"Always", "Office hours", "Night"}));
    ASSERT_NE(rule(3, 1), nullptr);
    EXPECT_TRUE(rule(3, 1)->bMultiEvent) << "two event summary lines";
    EXPECT_TRUE(rule(1, 2)->bBuiltIn);

    // Reload: the rules again, nothing else.
    sim->clearCaptured();
    screen->reloadAction();
    ASSERT_TRUE(idle());
    EXPECT_EQ(targets(), (std::vector<std::string>{kRules}));
    EXPECT_NE(rule(2, 1), nullptr);
}

// Four actions are started while the template list is held. They must wait for the rest of the
// load and then go out one by one in the order in which they were started.
TEST_F(ScenarioThreadSim, ActionsStartedDuringTheBackgroundLoadRunAfterItInOrder) {
    open(kHoldTemplates);
    ASSERT_TRUE(apptest::pumpUntil([&] { return screen->bBackCGIThreadRun; }));
    screen->enableSwitched(rowOf(3, 1), false);
    screen->enableSwitched(rowOf(2, 1), false);
    screen->deleteRule(rowOf(2, 1));
    screen->enableSwitched(rowOf(3, 1), true);
    // The rule was switched off and on again before either request was sent, so the value comes
    // from the screen alone.
    EXPECT_EQ(rule(3, 1)->bEnable, 1) << "the switch shows at once";
    release();
    ASSERT_TRUE(idle());
    // Nothing is merged or dropped: rule (3, 1) is sent OFF first and ON last, although the two
    // cancel out, and the switch of rule (2, 1) goes before its deletion.
    EXPECT_EQ(targetsAfter(kActions),
              (std::vector<std::string>{enable(3, 1, false), enable(2, 1, false),
                                        kRule + "action=set&command=del&type=template&template=T2&rule=1",
                                        enable(3, 1, true)}));
    EXPECT_EQ(rule(2, 1), nullptr);
    EXPECT_EQ(ruleCount(*findTemplate(screen->getTemplate(), 2)), 0);
    EXPECT_FALSE(screen->bNetworkAction);
    EXPECT_FALSE(home.busy);
}

// Each fault has "times" set to 1, so the first matching request is refused and a repeat is
// answered. That lets one test see a refused delete and then the same delete succeed.
TEST_F(ScenarioThreadSim, FailuresLeaveTheListAsItWas) {
    open(R"("faults": [{"query_contains": ["Enable=OFF"], "times": 1},
                       {"query_contains": ["command=del&type=template"], "times": 1}])");
    ASSERT_TRUE(idle());
    // A refused switch goes back.
    screen->enableSwitched(rowOf(3, 1), false);
    // Checked before the loop runs: the switch has moved already, although the camera has yet to
    // refuse it.
    EXPECT_EQ(rule(3, 1)->bEnable, 0);
    ASSERT_TRUE(idle());
    EXPECT_EQ(rule(3, 1)->bEnable, 1);
    // The switch reported kind 1 to the live view, whereas the first load reported kind 0.
    EXPECT_EQ(home.activityKinds.back(), 1);
    // A refused delete keeps the rule and its count.
    screen->deleteRule(rowOf(2, 1));
    ASSERT_TRUE(idle());
    EXPECT_NE(rule(2, 1), nullptr);
    EXPECT_EQ(ruleCount(*findTemplate(screen->getTemplate(), 2)), 1);
    // A value of 1 in iNetworkRet stands for success, so a refusal is recognised by anything else.
    EXPECT_NE(screen->iNetworkRet, 1);
    // The second delete goes through; a second decrement stays at 0.
    screen->deleteRule(rowOf(2, 1));
    ASSERT_TRUE(idle());
    EXPECT_EQ(rule(2, 1), nullptr);
    EXPECT_EQ(ruleCount(*findTemplate(screen->getTemplate(), 2)), 0);
}

TEST_F(ScenarioThreadSim, AReloadWhileAQueuedActionNamesARuleIsClean) {
    open(kHoldTemplates);
    ASSERT_TRUE(apptest::pumpUntil([&] { return screen->bBackCGIThreadRun; }));
    // Both actions are queued from rows of a list that the reload below throws away. They must
    // therefore carry the template and rule numbers themselves rather than point into the list.
    screen->enableSwitched(rowOf(2, 1), false);
    screen->deleteRule(rowOf(3, 1));
    // The rules the queued actions were started from go at once.
    screen->reloadAction();
    // The list is empty while the template request is still held, so the reload clears it before
    // its own request is sent.
    EXPECT_EQ(screen->getRuleList(), nullptr);
    release();
    ASSERT_TRUE(idle());
    // The reload queues behind the two actions, so the list it reads already reflects both: rule
    // (2, 1) comes back switched off and rule (3, 1) is gone.
    EXPECT_EQ(targetsAfter(kActions),
              (std::vector<std::string>{enable(2, 1, false),
                                        kRule + "action=set&command=del&type=template&template=T3&rule=1", kRules}));
    ASSERT_NE(rule(2, 1), nullptr);
    EXPECT_EQ(rule(2, 1)->bEnable, 0);
    EXPECT_EQ(rule(3, 1), nullptr);
}

TEST_F(ScenarioThreadSim, ItemValuesBecomeRuleItemsWithTheirEntriesProperties) {
    open();
    ASSERT_TRUE(idle());
    sim->clearCaptured();
    auto page = openRulePage(2, 1);
    // Parts in template order; entries not read yet are read on the way, the "-93" one too.
    EXPECT_EQ(targets(), (std::vector<std::string>{
                             kRule + "action=query&command=item_value&type=template&template=2&rule=1",
                             entryProperty("event", "Video%20Loss"), entryProperty("action", "Push"),
                             entryProperty("action", "Email")}));
    // The page is told once, after the values and the entries' properties are in, and not once per
    // request.
    EXPECT_EQ(page->reloaded, 1);
    EXPECT_EQ(page->cancelled, 0);
    _tagZKV_RuleItem* listed = rule(2, 1);
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(bValueLoaded(*listed), 1);
    EXPECT_NE(listed->pItemValue, nullptr);

    // A flat copy of the fields that matter in an item. The defaulted comparison lets the whole
    // list be checked in one step, order included. The timer stays 0 for entries, since a timer
    // number is read from schedule items only.
    struct Seen {
        int part, index, kind;
        std::string name;
        int timer;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> items;
    for (auto* m = listed->pMiscItem; m; m = m->pNext)
        items.push_back({partIdx(*m), m->itemIdx, m->itemKind, std::string(text(m->pName)),
                         m->itemKind == kItemSchedule ? timerIdx(*m) : 0});
    // The index counts within a part and starts again at 0: part 2 holds Push as 0 and Email as 1.
    // The schedule item carries timer number 2, the number of "Office hours".
    EXPECT_EQ(items, (std::vector<Seen>{{1, 0, kItemEntry, "Video Loss", 0},
                                        {2, 0, kItemEntry, "Push", 0},
                                        {2, 1, kItemEntry, "Email", 0},
                                        {3, 0, kItemSchedule, "Office hours", 2}}));
    const auto* videoLoss = catalogueEntry(screen->getEvent(), "Video Loss");
    const auto* email = catalogueEntry(screen->getAction(), "Email");
    // Video Loss has no properties, so its pointer is null even after reading. Only bLoaded tells
    // "read and empty" from "not read yet", and without it the entry would be asked for again and
    // again.
    EXPECT_EQ(bLoaded(*videoLoss), 1);
    EXPECT_EQ(videoLoss->pProperty, nullptr);
    EXPECT_EQ(bLoaded(*email), 1);
    // The third item of the list checked above: Video Loss, Push, Email.
    const _tagZKV_RuleMiscItem* emailItem = listed->pMiscItem->pNext->pNext;
    // Compares pointers, not contents. An item refers to the property list held by the catalogue
    // entry, so that list must outlive the item.
    EXPECT_EQ(emailItem->pPropertyDef, email->pProperty) << "items share the catalogue's properties";
    EXPECT_EQ(emailItem->pDefine, templatePart(*findTemplate(screen->getTemplate(), 2), 2));
    auto* receivers = findValue(emailItem->pValueList, "Receivers");
    ASSERT_NE(receivers, nullptr);
    EXPECT_STREQ(receivers->pValue, "guard@example.com;desk@example.com") << "held decoded";

    // Read once: a second rule using Email asks no more.
    sim->clearCaptured();
    openRulePage(3, 1);
    EXPECT_EQ(targets(), (std::vector<std::string>{
                             kRule + "action=query&command=item_value&type=template&template=3&rule=1",
                             entryProperty("event", "Motion%20CH1"), entryProperty("event", "Alarm%20In%201"),
                             entryProperty("action", "Buzzer")}));
}

TEST_F(ScenarioThreadSim, ARulePageWhoseValuesCannotBeReadCloses) {
    open(R"("faults": [{"query_contains": "item_value"}])");
    ASSERT_TRUE(idle());
    auto page = openRulePage(2, 1);
    EXPECT_EQ(page->cancelled, 1);
    // The mark stays clear after the failure, so the rule is not taken for one whose values are
    // known.
    EXPECT_EQ(bValueLoaded(*rule(2, 1)), 0);
}

TEST_F(ScenarioThreadSim, PropertiesOfEntriesNotReadYetStopAtAFailure) {
    open(R"("faults": [{"query_contains": "item=Email"}])");
    ASSERT_TRUE(idle());
    sim->clearCaptured();
    // A null page asks for the properties of the whole event catalogue rather than those of one
    // page.
    screen->queryEventProperty(nullptr);
    ASSERT_TRUE(idle());
    EXPECT_EQ(targets(), (std::vector<std::string>{entryProperty("event", "Motion%20CH1"),
                                                   entryProperty("event", "Video%20Loss"),
                                                   entryProperty("event", "Alarm%20In%201")}));
    for (const char* name : {"Motion CH1", "Video Loss", "Alarm In 1"}) {
        EXPECT_EQ(bLoaded(*catalogueEntry(screen->getEvent(), name)), 1) << name;
    }
    const auto* motion = catalogueEntry(screen->getEvent(), "Motion CH1");
    ASSERT_NE(motion->pProperty, nullptr);
    EXPECT_STREQ(motion->pProperty->pName, "Sensitivity");
    EXPECT_STREQ(motion->pProperty->pNext->pKind, "List");
    // The fault matches only "item=Email", which is an action, so the run over the events
    // succeeds.
    EXPECT_EQ(screen->iNetworkRet, 1);

    sim->clearCaptured();
    screen->queryActionProperty(nullptr);
    ASSERT_TRUE(idle());
    // The run goes through the catalogue in order and ends at the refused Email, so Buzzer, which
    // comes later, is not asked for.
    EXPECT_EQ(targets(), (std::vector<std::string>{entryProperty("action", "Record%20CH1"),
                                                   entryProperty("action", "Push"), entryProperty("action", "Email")}));
    EXPECT_NE(screen->iNetworkRet, 1);
    // What was read before the failure is kept: Push stays loaded, while Email and Buzzer can
    // still be read later.
    EXPECT_EQ(bLoaded(*catalogueEntry(screen->getAction(), "Push")), 1);
    EXPECT_EQ(bLoaded(*catalogueEntry(screen->getAction(), "Email")), 0);
    EXPECT_EQ(bLoaded(*catalogueEntry(screen->getAction(), "Buzzer")), 0);
}

TEST_F(ScenarioThreadSim, AScreenDestroyedWhileARulesValuesAreReadAsksNoMore) {
    open(R"("delays": [{"query_contains": "item_value", "hold_file": "go"}])");
    ASSERT_TRUE(idle());
    // The page is not pushed, and the test owns it, so it outlives the screen and its counters can
    // be read at the end.
    auto page = kit::make<RulePage>();
    page->rule = page->original = rule(2, 1);
    screen->queryRuleItemValueAction(page);
    // The first load sends ten requests and nothing was cleared, so the eleventh is the held read
    // of the item values. Waiting for it makes sure the screen goes in the middle of that request.
    ASSERT_TRUE(sim->waitForCaptured(11));
    // The helper's assertions return only from the helper. This wrapper ends the test too, so the
    // checks below do not run on a half-finished teardown.
    ASSERT_NO_FATAL_FAILURE(destroyScreenAndRelease());
    EXPECT_EQ(targetsAfter(kActions),
              (std::vector<std::string>{kRule + "action=query&command=item_value&type=template&template=2&rule=1"}))
        << "no property query for a screen that went";
    EXPECT_EQ(page->reloaded + page->cancelled, 0);
}

TEST_F(ScenarioThreadSim, SavedRulesReachTheDeviceAndTheListIsReadAgain) {
    open();
    ASSERT_TRUE(idle());
    // Reads the rule's items first; a copy of a rule whose values were not loaded would have none
    // to send.
    openRulePage(2, 1);
    // A new rule made from the listed one's items: Save on its rule page.
    RuleList made = copyRuleItem(*rule(2, 1));
    // The exchange stores the new name and hands back the old one, which is then freed, so the
    // rule never holds a freed pointer.
    delete[] std::exchange(made->pName, dupText("Gate watch"));
    auto page = kit::make<RulePage>();
    navigation->pushViewController(page, false);
    sim->clearCaptured();
    screen->addRuleItem(made.get(), page);
    made.reset();  // the worker sends its own copy
    ASSERT_TRUE(idle());
    const std::string receivers = compat::base64Encode("guard@example.com;desk@example.com");
    // An add names the template but no rule number, since the device assigns that. The push
    // message is only percent-encoded, while the receivers and the subject travel as Base64.
    // "T1=T2" puts schedule 2 into the schedule part. The rule list is read again afterwards.
    EXPECT_EQ(targets(), (std::vector<std::string>{
                             kRule + "action=set&command=add&type=template&template=T2&Name=Gate%20watch"
                                     "&E1.Items=Video%20Loss&A1.Items=Push,Email&A1.I1.Push.Message=Door%20opened"
                                     "&A1.I2.Email.Receivers=" + receivers + "&A1.I2.Email.Subject=" +
                                 compat::base64Encode("Door") + "&T1=T2",
                             kRules}));
    EXPECT_EQ(navigation->topViewController(), screen.get()) << "back to the rule list";
    // The return to the list is animated. The next page is pushed only after that transition has
    // ended.
    ASSERT_TRUE(apptest::pumpUntil([&] { return !navigation->isTransitioning(); }));
    ASSERT_NE(rule(2, 2), nullptr);
    EXPECT_STREQ(rule(2, 2)->pName, "Gate watch");
    EXPECT_EQ(ruleCount(*findTemplate(screen->getTemplate(), 2)), 2);

    // An edit that the device refuses keeps the page and the list.
    openRulePage(2, 2);
    RuleList edited = copyRuleItem(*rule(2, 2));
    // The device has no rule 9 in this template, so it refuses the edit by itself and no fault has
    // to be set up.
    edited->ruleIdx = 9;
    auto editPage = kit::make<RulePage>();
    navigation->pushViewController(editPage, false);
    sim->clearCaptured();
    screen->applyRuleItemEdit(edited.get(), editPage);
    ASSERT_TRUE(idle());
    // The refused edit is the only request: the rule list is not read again.
    EXPECT_EQ(targets().size(), 1u);
    EXPECT_NE(screen->iNetworkRet, 1);
    EXPECT_EQ(navigation->topViewController(), editPage.get());
    EXPECT_NE(rule(2, 2), nullptr);
}

// Adds a schedule list and a schedule editor to the rule screen. Both reach the device through the
// rule screen, their root controller, which does the requests and owns the schedules. The rule
// page is opened first so that rule (2, 1) has its schedule item loaded.
class ScenarioScheduleSim : public ScenarioThreadSim {
protected:
    // The schedule list of rule (2, 1)'s schedule part and an editor over it.
    void openSchedules(const std::string& rules = "") {
        open(rules);
        ASSERT_TRUE(idle());
        openRulePage(2, 1);
        list = kit::make<ScenarioViewController>(host, 2);
        list->scenarioRootController = screen;
        list->pScenarioRule = rule(2, 1);
        // Part 3 of template 2 is its schedule part; parts 1 and 2 hold the event and the actions.
        list->pButton = templatePart(*findTemplate(screen->getTemplate(), 2), 3);
        editor = kit::make<ScenarioEditViewController>(6, true);
        editor->scenarioRootController = screen;
        editor->parentController = list;
        sim->clearCaptured();
    }
    // Builds an owned schedule with text for the first day only; the other days stay null. Index 0
    // serves for a new schedule, which has no number yet, while an edit passes the number of the
    // schedule it changes.
    static TimerItem schedule(const char* name, const char* style, int index = 0) {
        TimerItem t(new _tagZKV_RuleTimer{});
        t->index = static_cast<uint8_t>(index);
        t->bEnable = t->bDeletable = 1;
        t->pName = dupText(name);
        t->pStyle = dupText(style);
        t->day[0].pDay = dupText("0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,fc");
        return t;
    }
    std::shared_ptr<ScenarioViewController> list;
    std::shared_ptr<ScenarioEditViewController> editor;
};

TEST_F(ScenarioScheduleSim, AddEditAndDeleteReachTheDeviceAndRefreshTheSchedules) {
    openSchedules();
    screen->addTimer(schedule("Late shift", "Daily"), editor);
    ASSERT_TRUE(idle());
    // A successful change is followed by two reads: the schedules, then the properties of template
    // 2, from which the selectable choices are taken.
    EXPECT_EQ(targets(), (std::vector<std::string>{
                             kRule + "action=set&command=add&type=timer&style=Daily&name=Late%20shift&enable=ON&D0=" +
                                 "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,fc",
                             kTimers, templateQuery(2)}));
    EXPECT_EQ(screen->iThreadAction, SCENARIO_THREADCMD_ADD_TIMER);
    EXPECT_EQ(screen->iNetworkRet, 1);
    EXPECT_EQ(timerNames(), (std::vector<std::string>{"Always", "Office hours", "Night", "Late shift"}));
    // The part's choices are the template's ("Always,Office hours").
    std::vector<int> selectable;
    for (auto* t = screen->getTimerList(); t; t = t->pNext) selectable.push_back(bSelectable(*t));
    EXPECT_EQ(selectable, (std::vector<int>{1, 1, 0, 0}));

    // A rename: every summary and schedule item that held the old name holds the new one.
    sim->clearCaptured();
    screen->applyTimerEdit(schedule("Work hours", "Weekly", 2), editor, std::string("Office hours"));
    ASSERT_TRUE(idle());
    ASSERT_FALSE(targets().empty());
    // Finding the text at position 0 means the target starts with it; the enable flag and the days
    // behind it are left unchecked. The old name is not sent, as timer=2 identifies the schedule.
    EXPECT_EQ(targets().front().rfind(kRule + "action=set&command=edit&type=timer&timer=2&style=Weekly&name=Work%20hours", 0), 0u);
    EXPECT_EQ(timerNames(), (std::vector<std::string>{"Always", "Work hours", "Night", "Late shift"}));
    const _tagZKV_RuleItem* doorAlert = rule(2, 1);
    std::string summary;
    for (auto* kv = doorAlert->pKeyValue; kv; kv = kv->pNext)
        if (text(kv->pKey) == "T1") summary = text(kv->pValue);
    EXPECT_EQ(summary, "Work hours");
    // The fourth item is the schedule, behind Video Loss, Push and Email.
    EXPECT_STREQ(doorAlert->pMiscItem->pNext->pNext->pNext->pName, "Work hours");

    // Delete: the schedule list again.
    sim->clearCaptured();
    screen->deleteTimer(3, list);
    ASSERT_TRUE(idle());
    EXPECT_EQ(targets(), (std::vector<std::string>{kRule + "action=set&command=del&type=timer&timer=3", kTimers,
                                                   templateQuery(2)}));
    EXPECT_EQ(timerNames(), (std::vector<std::string>{"Always", "Work hours", "Late shift"}));
    EXPECT_FALSE(home.busy);
}

TEST_F(ScenarioScheduleSim, ARefusedChangeLeavesTheSchedulesAndAnswersMinus94) {
    // The first pattern matches an add, where the style follows the type directly. An edit has
    // "&timer=" in between and the list query ends at the type, so neither is caught.
    openSchedules(R"("faults": [{"query_contains": "type=timer&style"}, {"query_contains": "command=del&type=timer"}])");
    // Kept to compare the list head later: the same pointer shows that the list was not replaced.
    const _tagZKV_RuleTimer* before = screen->getTimerList();
    screen->addTimer(schedule("Late shift", "Daily"), editor);
    ASSERT_TRUE(idle());
    EXPECT_EQ(targets().size(), 1u) << "no refresh after a refused add";
    EXPECT_EQ(screen->iNetworkRet, -94);
    EXPECT_EQ(screen->getTimerList(), before);
    screen->deleteTimer(2, list);
    ASSERT_TRUE(idle());
    EXPECT_EQ(screen->iNetworkRet, -94);
    EXPECT_EQ(timerNames(), (std::vector<std::string>{"Always", "Office hours", "Night"}));
}

TEST_F(ScenarioThreadSim, ACompletionAfterTheLiveViewLetTheScreenGoDoesNothing) {
    open(kHoldTemplates);
    ASSERT_TRUE(apptest::pumpUntil([&] { return screen->bBackCGIThreadRun; }));
    // Closed before the camera answers, so the completion of the load finds the live view gone.
    // The worker still has to end normally, but its results must not reach the screen.
    home.open = false;
    release();
    ASSERT_TRUE(idle());
    EXPECT_EQ(screen->getTemplate(), nullptr);
    EXPECT_EQ(screen->getEvent(), nullptr);
}

TEST_F(ScenarioThreadSim, AScreenDestroyedDuringARequestStopsItsWorker) {
    open(kHoldTemplates);
    ASSERT_TRUE(apptest::pumpUntil([&] { return screen->bBackCGIThreadRun && sim->captured().size() >= 4; }));
    ASSERT_NO_FATAL_FAILURE(destroyScreenAndRelease());
    // A full first load has ten requests. The worker stops after the held fourth one, and the
    // remaining six are not sent.
    EXPECT_EQ(targets(), (std::vector<std::string>{kRules, kTimers, kEmails, kTemplates}))
        << "no request after the one under way";
}

}  // namespace
