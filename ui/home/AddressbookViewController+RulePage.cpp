// The settings form's rule page, made for the scenario screen.
#include "ui/analytics/ScenarioViewController.h"
#include "ui/home/AddressbookViewController.h"

std::shared_ptr<kit::ViewController> AddressbookViewController::makeRulePage(
    const std::shared_ptr<analytics::ScenarioViewController>& owner, const ZKV::_tagZKV_RuleTemplate* tmpl,
    ZKV::_tagZKV_RuleItem* rule, bool isNew) {
    (void)owner, (void)tmpl, (void)rule, (void)isNew;
    return nullptr;
}
