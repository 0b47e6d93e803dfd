// The scenario screens against the simulated camera (tools/devsim/scenarios/scenario-rules.json):
// a home screen over the real device session, the camera and its entry, the request targets it
// received, and the settings form's rule page as the scenario screens see it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "BuildPaths.h"
#include "app/AddrItem.h"
#include "app/DeviceSession.h"
#include "kit/Control.h"
#include "kit/Label.h"
#include "kit/NavigationController.h"
#include "kit/TableView.h"
#include "kit/ViewController.h"
#include "kit/Window.h"
#include "tests/app/app_test_support.h"
#include "tests/app/session_support.h"
#include "tests/support/DevSim.h"
#include "ui/analytics/ScenarioEditViewController.h"
#include "ui/analytics/ScenarioViewController.h"

namespace scenariotest {

using namespace analytics;

// The home screen as the scenario screens see it: its session's dispatcher, and what was asked.
struct SessionHome final : ScenarioHost {
    explicit SessionHome(DeviceSession& session) : session(session) {}
    int normalCGIRequest(int category, int action, const std::shared_ptr<AddrItem>& entry, void* in, void* ret) override {
        return session.normalCGIRequest(category, action, entry, in, ret);
    }
    void startTask(std::function<void()> work) override { session.startTask(std::move(work)); }
    void showActivityView(int kind) override { activityKinds.push_back(kind); }
    void hideActivityView() override { ++activityHidden; }
    void setIsNetworkBusy(bool on) override { busy = on; }
    int plusWidthIncrease() const override { return plus; }
    void setBReturnRoot(bool on) override { returnRoot = on; }
    bool liveViewMarksOpen() const override { return open; }
    void scenarioClosed() override { ++closed; }
    std::shared_ptr<kit::ViewController> makeRulePage(const std::shared_ptr<ScenarioViewController>& owner,
                                                      const _tagZKV_RuleTemplate* tmpl, _tagZKV_RuleItem* rule,
                                                      bool isNew) override {
        ++pagesAsked;
        return rulePages ? rulePages(owner, tmpl, rule, isNew) : nullptr;
    }

    DeviceSession& session;
    // Makes the rule page the list opens; none when empty.
    std::function<std::shared_ptr<kit::ViewController>(const std::shared_ptr<ScenarioViewController>&,
                                                       const _tagZKV_RuleTemplate*, _tagZKV_RuleItem*, bool)>
        rulePages;
    int plus = 0;
    bool busy = false, returnRoot = false, open = true;
    std::vector<int> activityKinds;
    int activityHidden = 0, closed = 0, pagesAsked = 0;
};

// The settings form's rule page as the scenario screens see it: the working rule `rule` of
// template `tmpl` (`original` the listed one of an existing rule), and what was asked of it.
class RulePage final : public kit::ViewController, public ScenarioRulePage {
public:
    kit::ViewController& rulePageController() override { return *this; }
    _tagZKV_RuleItem* scenarioRule() override { return rule; }
    _tagZKV_RuleItem* originalScenarioRule() override { return original; }
    const _tagZKV_RuleTemplate* scenarioTemplate() override { return tmpl; }
    void setNeedReloadTable() override { ++reloads; }
    void reloadRuleTable() override { ++reloaded; }
    void cancelRulePage() override { ++cancelled; }

    _tagZKV_RuleItem* rule = nullptr;
    _tagZKV_RuleItem* original = nullptr;
    const _tagZKV_RuleTemplate* tmpl = nullptr;
    int reloads = 0, reloaded = 0, cancelled = 0;
};

inline std::string rulesScenario() { return testsupport::readFile(VM_DEVSIM_SCENARIOS "/scenario-rules.json"); }

// Those holding `needle`.
inline std::vector<std::string> targetsWith(const testsupport::DevSim& sim, const std::string& needle) {
    std::vector<std::string> out;
    for (std::string& t : testsupport::capturedTargets(sim))
        if (t.find(needle) != std::string::npos) out.push_back(std::move(t));
    return out;
}

// The button titled `title` under `view`.
inline kit::Button* findButton(kit::View& view, const std::string& title) {
    if (auto* b = dynamic_cast<kit::Button*>(&view); b && b->currentTitle() == title) return b;
    for (const auto& sub : view.subviews())
        if (auto* found = findButton(*sub, title)) return found;
    return nullptr;
}

// The rule list's cell of `row`, scrolled into view.
inline kit::TableViewCell* ruleCell(ScenarioViewController& list, int row) {
    kit::TableView& table = *list.table();
    table.scrollToRow(kit::IndexPath{0, row}, kit::TableView::ScrollPosition::Top, false);
    table.layoutIfNeeded();
    return table.cellForRow(kit::IndexPath{0, row});
}

inline std::string ruleName(ScenarioViewController& list, int row) {
    auto* c = ruleCell(list, row);
    auto* l = c ? dynamic_cast<kit::Label*>(c->contentView().viewWithTag(ScenarioViewController::kNameTag)) : nullptr;
    return l ? l->text() : "<none>";
}

// The summary labels a rule row shows, in order.
inline std::vector<std::string> ruleSummaries(ScenarioViewController& list, int row) {
    std::vector<std::string> out;
    auto* c = ruleCell(list, row);
    for (int i = 0; c && i < 3; ++i) {
        auto* l = dynamic_cast<kit::Label*>(c->contentView().viewWithTag(ScenarioViewController::kSummaryTag + i));
        if (l && !l->isHidden()) out.push_back(l->text());
    }
    return out;
}

// The row showing the name `shown`, or -1.
inline int ruleRow(ScenarioViewController& list, const std::string& shown) {
    for (int r = 0; r < list.table()->numberOfRows(0); ++r)
        if (ruleName(list, r) == shown) return r;
    return -1;
}

// The row of entry `name` on an event or action choice page, or {-1, -1}.
inline kit::IndexPath entryRow(ScenarioEditViewController& page, std::string_view name) {
    int section = 0;
    for (auto* g = page.pEventOrAction.list; g; g = g->pNext, ++section) {
        int row = 0;
        for (auto* e = g->pChild; e; e = e->pNext, ++row)
            if (text(e->pName) == name) return {section, row};
    }
    return {-1, -1};
}

// A test over one simulated camera reached through the real device session.
class CameraTest : public ::testing::Test {
protected:
    // Starts the camera of `scenario` and makes its address-book entry.
    void startCamera(const std::string& scenario) {
        sim = std::make_unique<testsupport::DevSim>(scenario);
        ASSERT_TRUE(sim->ok()) << sim->error();
        entry = testsupport::makeSimulatedEntry(sim->port());
    }
    std::vector<std::string> targets() const { return testsupport::capturedTargets(*sim); }
    // A window with a navigation stack over a plain root, `first` pushed on it.
    void showOnWindow(const std::shared_ptr<kit::ViewController>& first) {
        windowRoot = std::make_shared<kit::ViewController>();
        navigation = std::make_shared<kit::NavigationController>(windowRoot);
        window = kit::make<kit::Window>();
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        navigation->pushViewController(first, false);
    }

    std::shared_ptr<testsupport::TestHost> sessionHost = std::make_shared<testsupport::TestHost>();
    std::shared_ptr<testsupport::ScriptedTunnel> tunnel = std::make_shared<testsupport::ScriptedTunnel>();
    DeviceSession session{sessionHost, tunnel};
    std::shared_ptr<SessionHome> host = std::make_shared<SessionHome>(session);
    SessionHome& home = *host;
    std::unique_ptr<testsupport::DevSim> sim;
    std::shared_ptr<AddrItem> entry;
    std::shared_ptr<kit::ViewController> windowRoot;
    std::shared_ptr<kit::NavigationController> navigation;
    std::shared_ptr<kit::Window> window;
};

}  // namespace scenariotest
