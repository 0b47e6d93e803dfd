// The settings form's rule page, made for the scenario screen over the home screen's form host.
#include "ui/analytics/ScenarioViewController.h"
#include "ui/home/AddressbookViewController.h"
#include "ui/settings/DetailTableViewController.h"

std::shared_ptr<kit::ViewController> AddressbookViewController::makeRulePage(
    const std::shared_ptr<analytics::ScenarioViewController>& owner, const ZKV::_tagZKV_RuleTemplate* tmpl,
    ZKV::_tagZKV_RuleItem* rule, bool isNew) {
    // The form picks its page by these flags first; a rule is neither.
    bGroupEdit = false;
    bMultiEdit = false;
    return DetailTableViewController::makeRulePage(detailFormHost(), owner, tmpl, rule, isNew);
}
