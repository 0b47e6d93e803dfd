// The scenario data and its request worker: one numbered thread action at a time runs on a
// worker of the host; it fills chains of its own (ThreadJob) and its completion installs them on
// the main thread, so the worker never writes a chain the screens may be drawing. Actions
// started while another runs wait in order; queued actions name rules by their numbers and find
// them again when they end.
#include <algorithm>

#include "compat/Log.h"
#include "kit/Bars.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "ui/analytics/ScenarioEditViewController.h"
#include "ui/analytics/ScenarioViewController.h"

namespace analytics {

using ZKV::_tagZKV_RuleCommand;

namespace {

constexpr int kRuleCategory = 29;
// The two values of the request's action argument: reading from the device or changing something
// on it.
constexpr int kQuery = 0, kChange = 1;
constexpr int kEmailCategory = 3, kEmailAction = 49;
constexpr int kNoProperties = -93;   // an entry the device has no properties for
constexpr int kChangeFailed = -94;   // a schedule change the device refused

// The fields not named here start at zero. Both numbers are cut to a byte, so they must lie
// between 0 and 255.
_tagZKV_RuleCommand ruleCommand(int cmdIdx, int type) {
    _tagZKV_RuleCommand c{};
    c.cmdIdx = static_cast<uint8_t>(cmdIdx);
    c.type = static_cast<uint8_t>(type);
    return c;
}

// Searches the children of the groups, not the groups themselves, and compares addresses, so an
// equal name in another entry is no match.
bool catalogueHolds(const _tagZKV_RuleEventOrAction* catalogue, const _tagZKV_RuleEventOrAction* entry) {
    for (const auto* group = catalogue; group; group = group->pNext)
        for (const auto* e = group->pChild; e; e = e->pNext)
            if (e == entry) return true;
    return false;
}

// Tells the listed rule from a page's own copy of it: the copy has the same numbers but another
// address.
bool listHolds(const _tagZKV_RuleItem* rules, const _tagZKV_RuleItem* rule) {
    for (const auto* r = rules; r; r = r->pNext)
        if (r == rule) return true;
    return false;
}

}  // namespace

// Shared by the main thread and the worker. The main thread fills the inputs before the start, the
// worker writes the results, and the main thread reads them after run() has returned; that order
// replaces a lock. The stop flag is the one field both use at the same time, hence atomic.
struct ScenarioViewController::ThreadJob {
    // A catalogue entry whose properties the worker fetched: installed into `entry` on completion.
    struct FetchedProperties {
        const _tagZKV_RuleEventOrAction* entry = nullptr;
        PropertyList properties;
        // True with an empty list means the device has no properties for the entry; false means
        // the read failed and must be tried again.
        bool loaded = false;
    };

    int action = 0;        // the starting action
    int threadAction = 0;  // iThreadAction as the worker goes on
    _tagZKV_RuleCommand cmdInfo{};
    // Held by the job itself, since the screen may be destroyed while a request still uses them.
    std::shared_ptr<ScenarioHost> host;
    std::shared_ptr<AddrItem> entry;
    // Looked at between requests; a request already under way runs to its end.
    std::atomic<bool> stop{false};

    // The objects an action reports to (main thread only).
    std::weak_ptr<ScenarioRulePage> rulePage;
    // Weak, so a waiting action does not keep a closed page alive; the completion then skips the
    // page.
    std::weak_ptr<ScenarioEditViewController> editPage;
    std::weak_ptr<ScenarioViewController> listPage;

    // Inputs, taken on the main thread when the action is made or starts.
    int templateIdx = 0, ruleIdx = 0;
    bool enable = false;
    bool needTimers = false, needEmail = false;
    RuleList rule;  // 3: the rule's numbers, filled with its item values; 11, 12: a copy to send
    TimerItem timer;
    std::optional<std::string> oldName, newName;
    int refreshTemplateIdx = -1;  // 13-15: the template whose property lines are read again
    const _tagZKV_RuleTemplate* templates = nullptr;  // 3: read while the action runs
    const _tagZKV_RuleEventOrAction *events = nullptr, *actions = nullptr;
    const _tagZKV_RuleTimer* timers = nullptr;
    std::vector<std::pair<const _tagZKV_RuleEventOrAction*, std::string>> unloaded;  // 9, 10

    // Results.
    int result = 1;
    RuleList rules;
    TimerList timerList;
    EmailList emails;
    TemplateList templateList;
    CatalogueList eventList, actionList;
    // An empty list and a failed read both leave a null holder. These flags tell them apart, and
    // the completion replaces a list of the screen when its flag is set.
    bool rulesRead = false, timersRead = false, emailsRead = false, templatesRead = false;
    bool eventsRead = false, actionsRead = false, templateItemsRead = false;
    MiscItemList items;
    KeyValueList templateItems;
    std::vector<FetchedProperties> fetched;

    // The chains the worker reads, handed over when the screen goes first.
    TemplateList keepTemplates;
    CatalogueList keepEvents, keepActions;
    TimerList keepTimers;

    // Gives the return code of the host, where 1 is success. The command is taken by value, so its
    // address holds for the length of the call and the caller's copy stays unchanged.
    int request(int action, _tagZKV_RuleCommand c, void* ret) {
        return host->normalCGIRequest(kRuleCategory, action, entry, &c, ret);
    }
    // Reads one chain into a holder of the job. The returned head is owned at once, so a partial
    // chain that comes with a failure is freed, while `into` and `read` stay as they were.
    template <class Holder, class Record = typename Holder::element_type>
    int readList(int cmdIdx, int type, Holder& into, bool& read) {
        Record* head = nullptr;
        const int rc = request(kQuery, ruleCommand(cmdIdx, type), &head);
        Holder got(head);
        if (rc == 1) {
            into = std::move(got);
            read = true;
        }
        return rc;
    }
    // The properties of one catalogue entry (type 2 events, 3 actions); -93 counts as loaded
    // without properties.
    FetchedProperties& fetch(const _tagZKV_RuleEventOrAction& e, int type, int& rc) {
        // The device's answer goes into an empty probe that carries just the entry's name, because
        // the catalogue entry itself may be on the screen and must not be written from the worker.
        std::unique_ptr<_tagZKV_RuleEventOrAction, ChainDeleter<_tagZKV_RuleEventOrAction, ZKV::freeRuleEventOrActions>>
            probe(new _tagZKV_RuleEventOrAction{});
        probe->pName = dupText(e.pName);
        _tagZKV_RuleCommand c = ruleCommand(3, type);
        c.pName = e.pName;
        rc = request(kQuery, c, probe.get());
        FetchedProperties f;
        f.entry = &e;
        f.loaded = rc == 1 || rc == kNoProperties;
        // The list is taken out of the probe; otherwise the probe's deleter would free it on
        // return.
        if (rc == 1) f.properties.reset(std::exchange(probe->pProperty, nullptr));
        // For the caller an entry without properties is a success, so -93 becomes 1 and the loop
        // over the entries goes on.
        if (rc == kNoProperties) rc = 1;
        fetched.push_back(std::move(f));
        // The reference points into a vector and is good until the next fetch, which may move the
        // elements. The property lists stay where they are, as only their holders move.
        return fetched.back();
    }
    // A template's property lines read again into `templateItems`.
    int readTemplateItems(int index) {
        _tagZKV_RuleCommand c = ruleCommand(3, 1);
        c.templateIdx = static_cast<uint8_t>(index);
        // A probe template takes the answer, so the template on the screen keeps its lines until
        // the completion swaps them.
        TemplateList probe(new _tagZKV_RuleTemplate{});
        probe->index = static_cast<uint8_t>(index);
        const int rc = request(kQuery, c, probe.get());
        if (rc == 1) {
            templateItems.reset(std::exchange(probe->pItem, nullptr));
            templateItemsRead = true;
        }
        return rc;
    }

    void run();
    void runInit();
    void runItemValues();
    void runTimerChange();
};

// --- The worker (dataRequestThread:). Reads and writes only the job, and the chains handed to
// it read-only.

void ScenarioViewController::ThreadJob::run() {
    threadAction = action;
    switch (action) {
    case SCENARIO_THREADCMD_GET_INIT: runInit(); break;
    case SCENARIO_THREADCMD_GET_RULE:
        result = readList(1, 1, rules, rulesRead);
        // Schedules and addresses are read when launchThreadAction found none, and each read needs
        // the one before it to have succeeded. Rules already read are kept even if a later read
        // fails.
        if (result == 1 && needTimers && !stop) result = readList(1, 4, timerList, timersRead);
        if (result == 1 && needEmail && !stop) {
            threadAction = SCENARIO_THREADCMD_GET_EMAIL;
            _tagZKV_StringLinkList* head = nullptr;
            result = host->normalCGIRequest(kEmailCategory, kEmailAction, entry, nullptr, &head);
            EmailList got(head);
            if (result == 1) {
                emails = std::move(got);
                emailsRead = true;
            }
        }
        break;
    case SCENARIO_THREADCMD_GET_ITEM_VALUE: runItemValues(); break;
    case SCENARIO_THREADCMD_SET_ENABLE:
    case SCENARIO_THREADCMD_DEL_RULE: {
        // The rule by its numbers: the listed one may go while the request runs.
        RuleList named(new _tagZKV_RuleItem{});
        // The numbers identify the rule for both commands. The record must outlive the request,
        // which reads it through the command.
        named->templateIdx = static_cast<uint8_t>(templateIdx);
        named->ruleIdx = static_cast<uint8_t>(ruleIdx);
        named->bEnable = enable ? 1 : 0;
        _tagZKV_RuleCommand c = action == SCENARIO_THREADCMD_SET_ENABLE ? ruleCommand(1, 0) : ruleCommand(2, 1);
        c.pRuleItem = named.get();
        result = request(kChange, c, nullptr);
        break;
    }
    case SCENARIO_THREADCMD_GET_EVENT_PROPERTY:
    case SCENARIO_THREADCMD_GET_ACTION_PROPERTY:
        result = 1;
        // Entries fetched before a failure or a stop remain in `fetched`, and the completion still
        // installs them. A later query then asks for the remaining ones.
        for (const auto& [e, name] : unloaded) {
            if (stop) break;
            int rc = 1;
            fetch(*e, action == SCENARIO_THREADCMD_GET_EVENT_PROPERTY ? 2 : 3, rc);
            if (rc != 1) {
                result = rc;
                break;
            }
        }
        break;
    case SCENARIO_THREADCMD_EDIT_RULE:
    case SCENARIO_THREADCMD_ADD_RULE: {
        _tagZKV_RuleCommand c = ruleCommand(action == SCENARIO_THREADCMD_EDIT_RULE ? 3 : 4, 1);
        c.pRuleItem = rule.get();
        result = request(kChange, c, nullptr);
        break;
    }
    case SCENARIO_THREADCMD_DEL_TIMER:
    case SCENARIO_THREADCMD_ADD_TIMER:
    case SCENARIO_THREADCMD_EDIT_TIMER: runTimerChange(); break;
    default: result = -1; break;
    }
    // The sub-steps moved threadAction on; the completion gets the starting action back.
    threadAction = action;
}

// Templates with their parts and property lines, then the event and action catalogues; the chain
// goes on after a failure.
void ScenarioViewController::ThreadJob::runInit() {
    result = readList(2, 1, templateList, templatesRead);
    // A failed read leaves an empty list, so both loops do nothing and the catalogues are still
    // read.
    for (auto* t = templateList.get(); t; t = t->pNext) splitTemplateParts(*t);
    for (auto* t = templateList.get(); t && !stop; t = t->pNext) {
        _tagZKV_RuleCommand c = ruleCommand(3, 1);
        c.templateIdx = t->index;
        // The answer is written straight into the template, which the job still owns alone. A
        // failure ends this loop but not the steps after it.
        result = request(kQuery, c, t);
        if (result != 1) break;
    }
    if (stop) return;
    threadAction = SCENARIO_THREADCMD_GET_EVENT;
    result = readList(2, 2, eventList, eventsRead);
    if (stop) return;
    threadAction = SCENARIO_THREADCMD_GET_ACTION;
    // The result is overwritten by each step and ends as that of the last one. The completion
    // therefore goes by the read flags and not by the result.
    result = readList(2, 3, actionList, actionsRead);
}

// The rule's item values, then its items assembled from them; entries whose properties were not
// read yet are read on the way.
void ScenarioViewController::ThreadJob::runItemValues() {
    _tagZKV_RuleCommand c = ruleCommand(4, 1);
    c.pRuleItem = rule.get();
    // The same record is question and answer: its two numbers name the rule, and pItemValue comes
    // back filled.
    result = request(kQuery, c, rule.get());
    if (result != 1 || stop) return;
    int failed = 1;
    // Looks for properties in three places: the loaded entry itself, the lists this job has
    // fetched, and last the device. A rule that uses one entry twice thus costs one request.
    const PropertiesOf propertiesOf = [&](const _tagZKV_RuleEventOrAction& e, int type,
                                          bool& loaded) -> const _tagZKV_RuleProperty* {
        if (bLoaded(e)) {
            loaded = true;
            return e.pProperty;
        }
        for (auto& f : fetched) {
            if (f.entry != &e) continue;
            loaded = f.loaded;
            return f.properties.get();
        }
        loaded = false;
        // After the first failure or a stop no further request is sent; the remaining entries are
        // reported as not loaded.
        if (stop || failed != 1) return nullptr;
        int rc = 1;
        FetchedProperties& f = fetch(e, type, rc);
        if (rc != 1) failed = rc;
        loaded = f.loaded;
        return f.properties.get();
    };
    // The new items may point at property lists held in `fetched`, so these lists must live until
    // installFetchedProperties has passed them on or cleared the pointers.
    items = assembleRuleItems(*rule, rule->pItemValue, templates, events, actions, timers, propertiesOf);
    // An item whose properties could not be read would lose its values when saved.
    if (failed != 1) result = failed;
}

// A schedule change, then the schedule list and the edited rule's template read again.
void ScenarioViewController::ThreadJob::runTimerChange() {
    // Command and type by action: delete is 2 and 2, add is 4 and 4, edit is 3 and 4. For a
    // deletion the timer is null and the index alone names the schedule.
    _tagZKV_RuleCommand c = ruleCommand(action == SCENARIO_THREADCMD_DEL_TIMER ? 2 : action == SCENARIO_THREADCMD_ADD_TIMER ? 4 : 3,
                                    action == SCENARIO_THREADCMD_DEL_TIMER ? 2 : 4);
    c.timerIdx = cmdInfo.timerIdx;
    c.pTimeItem = timer.get();
    if (oldName) c.pName = oldName->data();
    result = request(kChange, c, nullptr);
    timer.reset();
    if (result != 1) {
        // A refused change is reported as -94 whatever the device returned. A failed read after a
        // successful change keeps its own code, so the two can be told apart.
        result = kChangeFailed;
        return;
    }
    if (stop) return;
    result = readList(1, 4, timerList, timersRead);
    // A refresh index of -1 means that no edited template needs its lines again, and the action
    // ends with the schedule list.
    if (result != 1 || stop || refreshTemplateIdx < 0) return;
    result = readTemplateItems(refreshTemplateIdx);
}

// --- Starting operations (main thread).

ScenarioViewController::ThreadJobPtr ScenarioViewController::makeThreadJob(int action, ZKV::_tagZKV_RuleCommand c) {
    auto job = std::make_shared<ThreadJob>();
    job->action = action;
    job->cmdInfo = c;
    job->host = host_;
    job->entry = curItem;
    return job;
}

// Both numbers must match, as the rule index alone does not name a rule. Completions use this
// instead of a kept pointer, because a reload frees the listed rules.
_tagZKV_RuleItem* ScenarioViewController::findRule(int templateIdx, int ruleIdx) const {
    for (auto* r = pRule.get(); r; r = r->pNext)
        if (r->templateIdx == templateIdx && r->ruleIdx == ruleIdx) return r;
    return nullptr;
}

_tagZKV_RuleItem* ScenarioViewController::ruleAtRow(int row) const {
    auto* r = pRule.get();
    for (int i = 0; r && i < row; ++i) r = r->pNext;
    return row >= 0 ? r : nullptr;
}

void ScenarioViewController::startThreadAction(ThreadJobPtr job, int activityKind) {
    // The busy state is shown for a waiting action too, since to the user it has begun.
    bNetworkAction = true;
    host_->showActivityView(activityKind);
    host_->setIsNetworkBusy(true);
    // A non-empty queue counts as busy even with nothing running. That happens inside a
    // completion: a reload started there must line up behind the earlier actions instead of
    // overtaking them.
    if (runningJob_ || bBackCGIThreadRun || !queuedJobs_.empty()) {
        vm_log("ScenarioViewController: action %d waits behind %zu", job->action, queuedJobs_.size() + 1);
        queuedJobs_.push_back(std::move(job));
        return;
    }
    launchThreadAction(std::move(job));
}

// Inputs that depend on the screen's chains are taken here and not when the job is made, because
// an action ahead of it in the queue may have replaced those chains. Call it on the main thread
// with no other job running.
void ScenarioViewController::launchThreadAction(ThreadJobPtr job) {
    if (job->action == SCENARIO_THREADCMD_GET_ITEM_VALUE) {
        job->rule.reset(new _tagZKV_RuleItem{});
        job->rule->templateIdx = static_cast<uint8_t>(job->templateIdx);
        job->rule->ruleIdx = static_cast<uint8_t>(job->ruleIdx);
        job->templates = pTemplate.get();
        job->events = pEvents.get();
        job->actions = pAction.get();
        job->timers = pTimer.get();
    }
    if (job->action == SCENARIO_THREADCMD_GET_RULE) {
        // Schedules and addresses are read once and then kept over reloads. An empty list is null
        // as well, so it is asked for again each time.
        job->needTimers = !pTimer;
        job->needEmail = !pEmailAddr;
    }
    runningJob_ = job;
    iThreadAction = job->action;
    // The task keeps the job alive but not the screen. If the screen has gone when the worker
    // ends, nothing is installed and the job frees its results.
    std::weak_ptr<kit::ViewController> weak = weak_from_this();
    host_->startTask([weak, job] {
        job->run();
        kit::runOnMain([weak, job] {
            if (auto self = std::static_pointer_cast<ScenarioViewController>(weak.lock()))
                self->finishDataRequestThread(job);
        });
    });
}

void ScenarioViewController::loadData(bool full) {
    _tagZKV_RuleCommand c = ruleCommand(1, 1);
    // The flag travels with the job: finishDataRequestThread sees it and goes on to templates and
    // catalogues.
    c.firstLoad = full ? 1 : 0;
    startThreadAction(makeThreadJob(SCENARIO_THREADCMD_GET_RULE, c), 0);
}

// Reload: the rules go at once; templates, schedules, catalogues and addresses stay.
void ScenarioViewController::reloadAction() {
    // The table is reloaded right after the rules are freed, so no row goes on showing one of them
    // while the request runs.
    pRule.reset();
    reloadTable();
    loadData(false);
}

void ScenarioViewController::queryRuleItemValueAction(const std::shared_ptr<ScenarioRulePage>& page) {
    _tagZKV_RuleItem* rule = page ? page->originalScenarioRule() : nullptr;
    if (!rule) return;
    auto job = makeThreadJob(SCENARIO_THREADCMD_GET_ITEM_VALUE, ruleCommand(4, 0));
    // The numbers are stored, not the pointer: the rule may be replaced while this action waits.
    job->templateIdx = rule->templateIdx;
    job->ruleIdx = rule->ruleIdx;
    job->rulePage = page;
    startThreadAction(std::move(job), 0);
}

void ScenarioViewController::enableSwitched(int row, bool on) {
    _tagZKV_RuleItem* rule = ruleAtRow(row);
    if (!rule) return;
    // The switch takes effect in the list at once; the completion turns it back if the device
    // refuses.
    rule->bEnable = on ? 1 : 0;
    auto job = makeThreadJob(SCENARIO_THREADCMD_SET_ENABLE, ruleCommand(1, 0));
    job->templateIdx = rule->templateIdx;
    job->ruleIdx = rule->ruleIdx;
    job->enable = on;
    startThreadAction(std::move(job), 1);
}

void ScenarioViewController::deleteRule(int row) {
    _tagZKV_RuleItem* rule = ruleAtRow(row);
    if (!rule) return;
    // The rule stays in the list until the device has confirmed the deletion.
    deleteRow = row;
    auto job = makeThreadJob(SCENARIO_THREADCMD_DEL_RULE, ruleCommand(2, 1));
    job->templateIdx = rule->templateIdx;
    job->ruleIdx = rule->ruleIdx;
    startThreadAction(std::move(job), 1);
}

void ScenarioViewController::queryEventProperty(const std::shared_ptr<ScenarioEditViewController>& page) {
    queryCatalogueProperty(SCENARIO_THREADCMD_GET_EVENT_PROPERTY, 2, pEvents.get(), page);
}

void ScenarioViewController::queryActionProperty(const std::shared_ptr<ScenarioEditViewController>& page) {
    queryCatalogueProperty(SCENARIO_THREADCMD_GET_ACTION_PROPERTY, 3, pAction.get(), page);
}

// Only the entries not loaded yet are asked for, named by value: a reload may free them.
void ScenarioViewController::queryCatalogueProperty(int threadCmd, int entryType, const _tagZKV_RuleEventOrAction* groups,
                                                    const std::shared_ptr<ScenarioEditViewController>& page) {
    auto job = makeThreadJob(threadCmd, ruleCommand(3, entryType));
    job->editPage = page;
    for (const auto* group = groups; group; group = group->pNext)
        for (const auto* e = group->pChild; e; e = e->pNext)
            if (!bLoaded(*e)) job->unloaded.emplace_back(e, std::string(text(e->pName)));
    // Started even when every entry is loaded: the job then sends no request, ends with 1 and
    // still tells the page that its properties are there.
    startThreadAction(std::move(job), 0);
}

void ScenarioViewController::applyRuleItemEdit(_tagZKV_RuleItem* rule, const std::shared_ptr<ScenarioRulePage>& sender) {
    sendRule(SCENARIO_THREADCMD_EDIT_RULE, 3, rule, sender);
}

void ScenarioViewController::addRuleItem(_tagZKV_RuleItem* rule, const std::shared_ptr<ScenarioRulePage>& sender) {
    sendRule(SCENARIO_THREADCMD_ADD_RULE, 4, rule, sender);
}

// The worker sends a copy: the page may go while the request runs.
void ScenarioViewController::sendRule(int threadCmd, int cmdIdx, const _tagZKV_RuleItem* rule,
                                      const std::shared_ptr<ScenarioRulePage>& sender) {
    if (!rule) return;
    auto job = makeThreadJob(threadCmd, ruleCommand(cmdIdx, 1));
    job->rule = copyRuleItem(*rule);
    job->rulePage = sender;
    startThreadAction(std::move(job), 1);
}

namespace {

// The template of the rule being edited, when the part button is known too: its property lines
// are read again after a schedule change.
int refreshTemplate(const _tagZKV_RuleTemplate* templates, const _tagZKV_RuleItem* rule,
                    const _tagZKV_RuleKeyValue* button) {
    // Gives -1 when the rule, its part or its template is unknown, which makes the worker skip the
    // template step.
    if (!rule || !button) return -1;
    const _tagZKV_RuleTemplate* t = findTemplate(templates, rule->templateIdx);
    return t ? t->index : -1;
}

// The editor's own rule comes first, then that of the page that opened it; null when neither has
// one.
_tagZKV_RuleItem* editedRule(ScenarioEditViewController& editor) {
    if (editor.pScenarioRule) return editor.pScenarioRule;
    auto parent = editor.parentController.lock();
    return parent ? parent->pScenarioRule : nullptr;
}

}  // namespace

void ScenarioViewController::deleteTimer(int timerIdx, const std::shared_ptr<ScenarioViewController>& page) {
    _tagZKV_RuleCommand c = ruleCommand(2, 2);
    c.timerIdx = static_cast<uint8_t>(timerIdx);
    auto job = makeThreadJob(SCENARIO_THREADCMD_DEL_TIMER, c);
    job->listPage = page;
    // Worked out now, while the page still exists; the job carries just the template's index.
    if (page) job->refreshTemplateIdx = refreshTemplate(pTemplate.get(), page->pScenarioRule, page->pButton);
    startThreadAction(std::move(job), 1);
}

// Takes over the record; a null record starts nothing.
void ScenarioViewController::addTimer(TimerItem timer, const std::shared_ptr<ScenarioEditViewController>& editor) {
    if (!timer) return;
    auto job = makeThreadJob(SCENARIO_THREADCMD_ADD_TIMER, ruleCommand(4, 4));
    job->timer = std::move(timer);
    sendTimer(std::move(job), editor);
}

void ScenarioViewController::applyTimerEdit(TimerItem timer, const std::shared_ptr<ScenarioEditViewController>& editor,
                                            std::optional<std::string> oldName) {
    if (!timer) return;
    // Cleared so that a later true can come from this edit alone: finishTimerChange raises it when
    // a listed rule uses the renamed schedule.
    isNeedReloadTable = false;
    auto job = makeThreadJob(SCENARIO_THREADCMD_EDIT_TIMER, ruleCommand(3, 4));
    job->cmdInfo.timerIdx = timer->index;
    if (oldName) {
        job->oldName = std::move(oldName);
        // Copied before the record is moved into the job. The worker frees the record once it is
        // sent, yet the completion still needs the new name.
        job->newName = std::string(text(timer->pName));
    }
    job->timer = std::move(timer);
    sendTimer(std::move(job), editor);
}

// The editor's rule page learns the schedules again when its template uses the schedule.
void ScenarioViewController::sendTimer(ThreadJobPtr job, const std::shared_ptr<ScenarioEditViewController>& editor) {
    job->editPage = editor;
    if (editor) {
        auto parent = editor->parentController.lock();
        job->refreshTemplateIdx = refreshTemplate(pTemplate.get(), editedRule(*editor), parent ? parent->pButton : nullptr);
    }
    startThreadAction(std::move(job), 1);
}

// --- Completions (finishDataRequestThread:, main thread).

void ScenarioViewController::installFetchedProperties(ThreadJob& job) {
    // Must run before the items of the job reach a rule, because it settles whether their property
    // pointers stay or are cleared.
    for (auto& f : job.fetched) {
        auto* e = const_cast<_tagZKV_RuleEventOrAction*>(f.entry);
        if (!f.loaded || bLoaded(*e) || !(catalogueHolds(pEvents.get(), e) || catalogueHolds(pAction.get(), e))) {
            // Not installed: no item may keep pointing at the list about to go.
            for (auto* m = job.items.get(); m; m = m->pNext)
                if (f.properties && m->pPropertyDef == f.properties.get()) m->pPropertyDef = nullptr;
            continue;
        }
        // The entry takes over the list and its previous one is freed. The list keeps its address,
        // so the items assembled from it go on pointing at the right place.
        ZKV::freeRuleProperties(std::exchange(e->pProperty, f.properties.release()));
        bLoaded(*e) = 1;
    }
    job.fetched.clear();
}

void ScenarioViewController::finishRuleItemValues(ThreadJob& job) {
    installFetchedProperties(job);
    _tagZKV_RuleItem* rule = findRule(job.templateIdx, job.ruleIdx);
    if (rule && job.rule && job.result == 1) {
        // Values and items are swapped in as a pair and the old ones freed. The job's own pointers
        // are emptied in the same step, so destroying the job does not free what the rule now
        // holds.
        ZKV::freeRuleKeyValues(std::exchange(rule->pItemValue, std::exchange(job.rule->pItemValue, nullptr)));
        ZKV::freeRuleMiscItems(std::exchange(rule->pMiscItem, job.items.release()));
        bValueLoaded(*rule) = 1;
    } else if (job.result == 1) {
        job.result = -1;  // the rule went meanwhile
    }
    auto page = job.rulePage.lock();
    if (!page) return;
    auto* nav = navigationController();
    // A page that is covered by another one is neither reloaded nor cancelled.
    if (nav && nav->topViewController() != &page->rulePageController()) return;
    if (job.result == 1) page->reloadRuleTable();
    else page->cancelRulePage();
}

void ScenarioViewController::finishTimerChange(ThreadJob& job) {
    // Installed even if the template step failed later, since the device has already made the
    // change. Pointers into the former list end here.
    if (job.timersRead) pTimer = std::move(job.timerList);
    _tagZKV_RuleItem* edited = nullptr;
    const _tagZKV_RuleKeyValue* button = nullptr;
    // A deletion comes from the schedule list, an add or edit from the editor; both lead to the
    // rule being edited and its part.
    if (auto page = job.listPage.lock()) {
        edited = page->pScenarioRule;
        button = page->pButton;
    } else if (auto editor = job.editPage.lock()) {
        edited = editedRule(*editor);
        if (auto parent = editor->parentController.lock()) button = parent->pButton;
    }
    if (job.timersRead && job.oldName && job.newName) {
        // Rules refer to a schedule by name, so after a rename from "Day" to "Work" each rule item
        // named "Day" has to follow, or it would no longer find its schedule.
        if (renameSchedule(pRule.get(), *job.oldName, *job.newName)) isNeedReloadTable = true;
        // The rule page edits a copy of its rule: it shows the new name too.
        if (edited && !listHolds(pRule.get(), edited)) renameSchedule(edited, *job.oldName, *job.newName);
    }
    if (job.templateItemsRead && edited && button) {
        if (auto* tmpl = const_cast<_tagZKV_RuleTemplate*>(findTemplate(pTemplate.get(), job.refreshTemplateIdx))) {
            // The new property lines replace the old ones, and release() passes their ownership to
            // the template.
            ZKV::freeRuleKeyValues(std::exchange(tmpl->pItem, job.templateItems.release()));
            if (partIndexOf(*tmpl, button) > 0) composeDisplayEventOrActionList(tmpl, button);
        }
    }
    auto* nav = navigationController();
    if (job.action == SCENARIO_THREADCMD_DEL_TIMER) {
        // The page reloads after a failure as well, which brings its rows back in line with the
        // list.
        if (auto page = job.listPage.lock())
            if (!nav || nav->topViewController() == page.get()) page->reloadTable();
        if (job.result != 1) showAlert(kit::localized("Command sending error!"));
        return;
    }
    // An open editor gets the result and deals with it; the alert here covers the case that the
    // editor has gone.
    if (auto editor = job.editPage.lock()) editor->timerRequestDone(job.result);
    else if (job.result != 1) showAlert(kit::localized("Command sending error!"));
    if (job.action == SCENARIO_THREADCMD_EDIT_TIMER && isNeedReloadTable) {
        isNeedReloadTable = false;
        reloadTable();
    }
}

void ScenarioViewController::finishDataRequestThread(const ThreadJobPtr& job) {
    // Cleared first, so that an action started further down can launch at once instead of waiting
    // for the one that has just ended.
    if (runningJob_ == job) runningJob_.reset();
    // When the host reports the view as no longer open, the results are dropped with the job and
    // the waiting actions are discarded.
    if (!host_->liveViewMarksOpen()) {
        queuedJobs_.clear();
        return;
    }
    iThreadAction = job->threadAction;
    iNetworkRet = job->result;
    bool finishedByReload = false;
    auto* nav = navigationController();
    switch (job->action) {
    case SCENARIO_THREADCMD_GET_INIT:
        vm_log("ScenarioViewController SCENARIO_THREADCMD_GET_INIT End");
        // Each list depends on its own flag, so a failed read leaves the former list in place
        // while the others are replaced.
        if (job->templatesRead) pTemplate = std::move(job->templateList);
        if (job->eventsRead) pEvents = std::move(job->eventList);
        if (job->actionsRead) pAction = std::move(job->actionList);
        // The counts are kept in the templates, so a new template list has to be counted again
        // from the rules.
        countRules(pTemplate.get(), pRule.get());
        bBackCGIThreadRun = false;
        bNetworkAction = false;
        host_->setIsNetworkBusy(false);
        reloadTable();
        setNavigationButtonsEnabled(true);
        // State 1 stands for a template chooser still to be opened; it opens now that the
        // templates are there, unless other actions are waiting.
        if (queuedJobs_.empty() && iViewState == 1) {
            host_->hideActivityView();
            openTemplateChooser();
        }
        break;
    case SCENARIO_THREADCMD_GET_RULE:
        if (job->rulesRead) pRule = std::move(job->rules);
        if (job->timersRead) pTimer = std::move(job->timerList);
        if (job->emailsRead) pEmailAddr = std::move(job->emails);
        countRules(pTemplate.get(), pRule.get());
        if (job->cmdInfo.firstLoad == 1) {
            vm_log("ScenarioViewController SCENARIO_THREADCMD_GET_INIT Start");
            bBackCGIThreadRun = true;
            setNavigationButtonsEnabled(false);
            // Launched directly, ahead of the queue: the flag set above makes startThreadAction
            // put everything else behind it until the templates and catalogues are in.
            launchThreadAction(makeThreadJob(SCENARIO_THREADCMD_GET_INIT, ruleCommand(2, 1)));
        }
        reloadTable();
        break;
    case SCENARIO_THREADCMD_GET_ITEM_VALUE: finishRuleItemValues(*job); break;
    case SCENARIO_THREADCMD_SET_ENABLE:
        if (job->result != 1) {
            // Undoes what enableSwitched wrote in advance. The rule is found by its numbers, as a
            // reload may have replaced it.
            if (auto* rule = findRule(job->templateIdx, job->ruleIdx)) rule->bEnable = job->enable ? 0 : 1;
            reloadTable();
        }
        break;
    case SCENARIO_THREADCMD_DEL_RULE:
        if (job->result == 1) {
            if (auto* rule = findRule(job->templateIdx, job->ruleIdx)) {
                if (auto* t = const_cast<_tagZKV_RuleTemplate*>(findTemplate(pTemplate.get(), rule->templateIdx)))
                    if (ruleCount(*t) > 0) --ruleCount(*t);
                // For the first rule the holder is released before it takes the next one, because
                // a plain reset would free the whole chain.
                if (pRule.get() == rule) {
                    (void)pRule.release();
                    pRule.reset(rule->pNext);
                } else {
                    for (auto* r = pRule.get(); r; r = r->pNext)
                        if (r->pNext == rule) {
                            r->pNext = rule->pNext;
                            break;
                        }
                }
                // freeRuleItems frees a chain, so the rule is cut off first. Deleting B from A, B,
                // C links A to C and then frees B alone.
                rule->pNext = nullptr;
                ZKV::freeRuleItems(rule);
            }
            reloadTable();
        } else {
            showAlert(kit::localized("Command sending error!"));
        }
        break;
    case SCENARIO_THREADCMD_GET_EVENT_PROPERTY:
    case SCENARIO_THREADCMD_GET_ACTION_PROPERTY: {
        // Installed before the result is checked: entries read ahead of a failure need not be
        // asked for again.
        installFetchedProperties(*job);
        auto page = job->editPage.lock();
        if (job->result == 1 && page && (!nav || nav->topViewController() == page.get())) {
            if (page->pEventOrAction.filtered)
                updateDisplayEventOrActionItems(job->action == SCENARIO_THREADCMD_GET_EVENT_PROPERTY ? pEvents.get()
                                                                                                    : pAction.get(),
                                                page->pEventOrAction.filtered.get());
            page->propertiesArrived();
        }
        break;
    }
    case SCENARIO_THREADCMD_EDIT_RULE:
    case SCENARIO_THREADCMD_ADD_RULE:
        if (job->result == 1) {
            // An edit goes back one page, while an add may lie several pages deep and returns to
            // this list.
            if (nav) {
                if (job->action == SCENARIO_THREADCMD_EDIT_RULE) nav->popViewController(true);
                else nav->popToViewController(this, true);
            }
            reloadAction();
            // The reload has just shown the activity view and the busy state for itself; the steps
            // below must not take them away.
            finishedByReload = true;
        } else {
            showAlert(kit::localized("Command sending error!"));
        }
        break;
    case SCENARIO_THREADCMD_DEL_TIMER:
    case SCENARIO_THREADCMD_ADD_TIMER:
    case SCENARIO_THREADCMD_EDIT_TIMER: finishTimerChange(*job); break;
    default: break;
    }
    if (job->action != SCENARIO_THREADCMD_GET_INIT && !finishedByReload) {
        // After the first load the catalogue action is already running here, so the busy state
        // stays until that one ends. The activity view goes regardless, and the rules can be seen
        // meanwhile.
        if (!bBackCGIThreadRun && !runningJob_) {
            bNetworkAction = false;
            host_->setIsNetworkBusy(false);
        }
        host_->hideActivityView();
    }
    // Skipped when one of the cases above has started an action. A reload that had to queue leaves
    // nothing running, so the action at the front starts here.
    if (!runningJob_ && !bBackCGIThreadRun && !queuedJobs_.empty()) {
        ThreadJobPtr next = std::move(queuedJobs_.front());
        queuedJobs_.pop_front();
        launchThreadAction(std::move(next));
    }
}

void ScenarioViewController::setNavigationButtonsEnabled(bool on) {
    if (auto item = navigationItem().leftBarButtonItem()) item->setEnabled(on);
    if (auto item = navigationItem().rightBarButtonItem()) item->setEnabled(on);
}

// Hands the chains the worker may be reading to the job, which frees them when it is done with
// them. It has to run while the owner's chains still exist. The rules stay behind, because the
// worker uses records of its own for them.
ScenarioViewController::ThreadStop::~ThreadStop() {
    if (!owner->runningJob_) return;
    ThreadJob& job = *owner->runningJob_;
    job.stop = true;
    job.keepTemplates = std::move(owner->pTemplate);
    job.keepEvents = std::move(owner->pEvents);
    job.keepActions = std::move(owner->pAction);
    job.keepTimers = std::move(owner->pTimer);
}

// Supplies the lists this screen holds to the free function of the same name.
PartChoices ScenarioViewController::composeDisplayEventOrActionList(const _tagZKV_RuleTemplate* tmpl,
                                                                    const _tagZKV_RuleKeyValue* part) {
    return analytics::composeDisplayEventOrActionList(tmpl, part, pEvents.get(), pAction.get(), pTimer.get());
}

// Waiting actions count as well, so between two queued actions the screen is not idle.
bool ScenarioViewController::isIdle() const { return !runningJob_ && queuedJobs_.empty(); }

}  // namespace analytics
