// The scenario data and its request worker.
#include "ui/analytics/ScenarioEditViewController.h"
#include "ui/analytics/ScenarioViewController.h"

namespace analytics {

void ScenarioViewController::loadData(bool) {}
void ScenarioViewController::reloadAction() {}
void ScenarioViewController::queryRuleItemValueAction(const std::shared_ptr<ScenarioRulePage>&) {}
void ScenarioViewController::enableSwitched(int, bool) {}
void ScenarioViewController::deleteRule(int) {}
void ScenarioViewController::queryEventProperty(const std::shared_ptr<ScenarioEditViewController>&) {}
void ScenarioViewController::queryActionProperty(const std::shared_ptr<ScenarioEditViewController>&) {}
void ScenarioViewController::applyRuleItemEdit(_tagZKV_RuleItem*, const std::shared_ptr<ScenarioRulePage>&) {}
void ScenarioViewController::addRuleItem(_tagZKV_RuleItem*, const std::shared_ptr<ScenarioRulePage>&) {}
void ScenarioViewController::deleteTimer(int, const std::shared_ptr<ScenarioViewController>&) {}
void ScenarioViewController::addTimer(TimerItem, const std::shared_ptr<ScenarioEditViewController>&) {}
void ScenarioViewController::applyTimerEdit(TimerItem, const std::shared_ptr<ScenarioEditViewController>&,
                                            std::optional<std::string>) {}
PartChoices ScenarioViewController::composeDisplayEventOrActionList(const _tagZKV_RuleTemplate* tmpl,
                                                                    const _tagZKV_RuleKeyValue* part) {
    return analytics::composeDisplayEventOrActionList(tmpl, part, pEvents.get(), pAction.get(), pTimer.get());
}
bool ScenarioViewController::isIdle() const { return true; }

}  // namespace analytics
