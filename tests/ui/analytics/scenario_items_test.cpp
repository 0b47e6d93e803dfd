// The rule item pages on a rule being made: the template chooser, the event and action choice of
// a part, the values pages, the receiver list with its pages. The data is held by a real scenario
// list filled from canned device replies through the reply parser; the rule page that opens the
// item pages is a stand-in holding the working rule.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/CGICommand.h"
#include "kit/AlertController.h"
#include "kit/Animation.h"
#include "kit/Control.h"
#include "kit/Inputs.h"
#include "kit/Label.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/TextField.h"
#include "kit/Window.h"
#include "ui/analytics/ScenarioEditViewController.h"
#include "ui/analytics/ScenarioViewController.h"

using namespace analytics;

namespace {

// What the device answers, one reply per query.
constexpr const char* kTemplates =
    "0\nOK\n"
    "Template.T1.Name=When (Event,#E1) happens do (Action,#A1) during (Schedule,#T1)\nTemplate.T1.MaxNum=4\n"
    "Template.T2.Name=On (Door event,#E1) do (Action,#A1)\nTemplate.T2.MaxNum=1\n";
// Template 2 allows one rule and this is that rule, so the template is full from the start while
// template 1 has none of its four.
constexpr const char* kRules = "0\nOK\nTemplate.T2.R1.Name=Front door\nTemplate.T2.R1.Enable=ON\n"
                               "Template.T2.R1.Deletable=YES\n";
// Each group becomes a table section. Motion and VideoLoss are rows 0 and 1 of section 0, and Door
// is row 0 of section 1.
constexpr const char* kEvents = "0\nOK\nEvent.Items=Video,Sensor\nEvent.Video=Motion,VideoLoss\nEvent.Sensor=Door\n";
// A single group, so Push is section 0 row 0 and Email is section 0 row 1.
constexpr const char* kActions = "0\nOK\nAction.Items=Notify\nAction.Notify=Push,Email\n";
// The entry must be spelled as in the event or action reply above, because SetUp looks it up there
// by name before parsing the body into it.
struct PropertyReply {
    const char* entry;
    int type;  // 2 event, 3 action
    const char* body;
};
// The kinds are chosen for the tests: bars and lists bring a default value, while the Edit texts
// of Door and Email start empty. The lengths in brackets are the limits that the text and receiver
// tests run into.
const PropertyReply kProperties[] = {
    {"Motion", 2, "0\nOK\nMotion.Items=Level,Mode\nMotion.Level.Bar=1:10\nMotion.Mode.List=Low:0,High:1\n"},
    {"VideoLoss", 2, "0\nOK\nVideoLoss.Items=Mode\nVideoLoss.Mode.List=Low:0,High:1\n"},
    {"Door", 2, "0\nOK\nDoor.Items=Note\nDoor.Note.Edit=STR(16)\n"},
    {"Push", 3, "0\nOK\nPush.Items=Channels\nPush.Channels.MultiList=CH1:1,CH2:2,CH3:3\n"},
    {"Email", 3,
     "0\nOK\nEmail.Items=To,Subject,Body,Attach,Count\nEmail.To.Edit=EMAIL_ADDR_B64_STR(24)\n"
     "Email.Subject.Edit=STR(10)\nEmail.Body.Edit=B64_STR(20)\nEmail.Attach.Switch=No:0,Yes:1\n"
     "Email.Count.Edit=NUM(1:5)\n"},
};

// Parses `body` as the reply to Rule.cgi query (cmdIdx, type) into `record`.
void parseRule(int cmdIdx, int type, const char* body, void* record, const char* name = nullptr) {
    // The caller picks the record to suit the query: the address of a null list head for
    // templates, rules, events and actions, or an existing entry for its properties.
    CGICommand cmd;
    cmd.cmdInfo.iCGICatagoryID = 29;
    cmd.cmdInfo.iCGIActionID = 0;
    auto& rule = cmd.cmdInfo.parameter.rule_info;
    rule.cmdIdx = uint8_t(cmdIdx);
    rule.type = uint8_t(type);
    // The field is not const, hence the cast. The name is given only for property replies, where
    // it is the entry the reply is about, and is null for the list queries.
    rule.pName = const_cast<char*>(name);
    cmd.recString = body;
    ASSERT_EQ(cmd.ParseCGIData(record), 1) << body;
}

// Searches the entries of every group and gives the first one with that name, or null when there
// is none. The groups' own names are not compared.
_tagZKV_RuleEventOrAction* findEntry(_tagZKV_RuleEventOrAction* groups, std::string_view name) {
    for (auto* g = groups; g; g = g->pNext)
        for (auto* e = g->pChild; e; e = e->pNext)
            if (text(e->pName) == name) return e;
    return nullptr;
}

// The scenario list's host: no device behind it; alerts and rule pages are recorded.
struct Host final : ScenarioHost {
    // Every request fails and startTask below drops its task, so the pages have only the data that
    // SetUp puts into the list.
    int normalCGIRequest(int, int, const std::shared_ptr<AddrItem>&, void*, void*) override { return -1; }
    void startTask(std::function<void()>) override {}
    void presentAlert(kit::ViewController&, std::shared_ptr<kit::AlertController> alert) override {
        alerts.push_back(alert->message());
    }
    std::shared_ptr<kit::ViewController> makeRulePage(const std::shared_ptr<ScenarioViewController>&,
                                                      const _tagZKV_RuleTemplate* tmpl, _tagZKV_RuleItem* rule,
                                                      bool isNew) override {
        // A missing template is recorded as -1. The flag is true only when the page is asked for a
        // new rule and no existing rule comes with it.
        opened.push_back({tmpl ? tmpl->index : -1, rule == nullptr && isNew});
        // A plain controller is enough to push. The tests only look at whether the chooser is
        // still on top.
        return std::make_shared<kit::ViewController>();
    }
    std::vector<std::string> alerts;
    std::vector<std::pair<int, bool>> opened;  // template, a new rule
};

// The settings form's rule page as the item pages see it: the working rule of a template.
struct RulePage final : kit::ViewController, ScenarioRulePage {
    kit::ViewController& rulePageController() override { return *this; }
    _tagZKV_RuleItem* scenarioRule() override { return rule.get(); }
    // Null because the rule is being made and there is no earlier state to compare it with.
    _tagZKV_RuleItem* originalScenarioRule() override { return nullptr; }
    const _tagZKV_RuleTemplate* scenarioTemplate() override { return tmpl; }
    // Counts how often an item page reported a change to the rule. An expected 0 shows that a
    // refused entry left the rule page alone.
    void setNeedReloadTable() override { ++reloads; }
    void reloadRuleTable() override {}
    void cancelRulePage() override {}
    RuleList rule{new _tagZKV_RuleItem{}};
    const _tagZKV_RuleTemplate* tmpl = nullptr;
    int reloads = 0;
};

// The shared setup for pages opened over a rule of template 1. Canned replies fill a real scenario
// list, a rule page stands at the bottom of the navigation stack, and each test opens a page, taps
// rows and goes back, then reads the rule or the pending item.
class ScenarioItems : public ::testing::Test {
protected:
    void SetUp() override {
        kit::setAnimationsEnabled(false);
        root = kit::make<ScenarioViewController>(host, 0);
        // The parser hands the new list over through a raw pointer, and the reset below gives it
        // to the scenario list, which owns it from then on. Rules, events and actions follow the
        // same pattern.
        _tagZKV_RuleTemplate* templates = nullptr;
        parseRule(2, 1, kTemplates, &templates);
        root->pTemplate.reset(templates);
        _tagZKV_RuleItem* rules = nullptr;
        parseRule(1, 1, kRules, &rules);
        root->pRule.reset(rules);
        // The parts have to be split before a page can be opened, since openChoice looks up its
        // button by part number.
        for (auto* t = root->getTemplate(); t; t = t->pNext) splitTemplateParts(*t);
        // Needs both lists in place. It gives template 2 a count of 1, which equals its MaxNum,
        // and the chooser test depends on that.
        countRules(root->getTemplate(), root->getRuleList());
        _tagZKV_RuleEventOrAction *events = nullptr, *actions = nullptr;
        parseRule(2, 2, kEvents, &events);
        root->pEvents.reset(events);
        parseRule(2, 3, kActions, &actions);
        root->pAction.reset(actions);
        // Must follow the event and action replies, because each body is parsed into an entry
        // those replies created.
        for (const PropertyReply& p : kProperties) {
            auto* entry = findEntry(p.type == 2 ? root->getEvent() : root->getAction(), p.entry);
            ASSERT_TRUE(entry) << p.entry;
            parseRule(3, p.type, p.body, entry, p.entry);
            // The flag is set by hand because no request brought these properties. With it the
            // pages take the entry as complete.
            bLoaded(*entry) = 1;
        }
        // The device's address book.
        for (const char* address : {"c@d.org", "a@b.com"}) {
            auto* node = new _tagZKV_StringLinkList{};
            node->pText = dupText(address);
            node->pNext = root->pEmailAddr.release();
            root->pEmailAddr.reset(node);
        }

        rulePage = kit::make<RulePage>();
        rulePage->tmpl = root->getTemplate();
        // The rule's template index has to agree with tmpl, which is the first template of the
        // list, index 1.
        rulePage->rule->templateIdx = 1;
        bEditable(*rulePage->rule) = 1;
        navigation = std::make_shared<kit::NavigationController>(rulePage);
        window = kit::make<kit::Window>();
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        // The window goes first, while the list and the rule its pages point to are still alive.
        // Animations are a global setting and are turned back on for later tests.
        window.reset();
        kit::setAnimationsEnabled(true);
    }

    // A page opened from the rule page as the rule page opens it.
    std::shared_ptr<ScenarioEditViewController> openChoice(int viewType, int part) {
        // View type 1 shows events and 2 shows actions. The caller must pass the type that fits
        // the part, which for template 1 means (1, 1) or (2, 2).
        auto page = kit::make<ScenarioEditViewController>(viewType, false);
        page->scenarioRootController = root;
        page->detailViewContrl = rulePage;
        page->pScenarioRule = rulePage->rule.get();
        // The page borrows the scenario list's own entries, so nothing is copied or filtered here.
        page->pEventOrAction.list = viewType == 1 ? root->getEvent() : root->getAction();
        page->pButtonText = std::string(text(templatePart(*rulePage->tmpl, part)->pValue));
        page->parentSection = part;
        push(page);
        return page;
    }
    void push(const std::shared_ptr<kit::ViewController>& page) {
        navigation->pushViewController(page, false);
        settle();
    }
    // Leaving a page is what stores its changes, so a test sees the outcome only after this call.
    // A popped page that nobody else holds is gone afterwards.
    void back() {
        navigation->popViewController(false);
        settle();
    }
    void settle() {
        kit::RunLoop::main().runUntilIdle();
        window->layoutIfNeeded();
    }
    // Gives null when the top page is of another type, which lets a test check that the expected
    // page has opened.
    template <class T> T* top() { return dynamic_cast<T*>(navigation->topViewController()); }
    // The row is scrolled into view and laid out before it is asked for, so the cell shows the
    // current state even for rows further down.
    kit::TableViewCell* cell(kit::TableView& table, int section, int row) {
        table.scrollToRow(kit::IndexPath{section, row}, kit::TableView::ScrollPosition::Top, false);
        table.layoutIfNeeded();
        return table.cellForRow(kit::IndexPath{section, row});
    }
    void tap(ScenarioEditViewController& page, int section, int row) {
        // The selection handler is called directly, without touch handling. A greyed row therefore
        // has to be refused by the handler itself.
        page.didSelectRow(*page.table(), kit::IndexPath{section, row});
        settle();
    }
    // Lists the rule's items in their stored order. The number beside the name tells repeated
    // actions apart.
    std::vector<std::pair<std::string, int>> items() const {
        std::vector<std::pair<std::string, int>> out;
        for (auto* m = rulePage->rule->pMiscItem; m; m = m->pNext) out.push_back({std::string(text(m->pName)), m->itemIdx});
        return out;
    }
    std::string value(const _tagZKV_RuleMiscItem* item, const char* key) const {
        auto* node = findValue(item->pValueList, key);
        return node ? std::string(text(node->pValue)) : "<none>";
    }

    std::shared_ptr<Host> host = std::make_shared<Host>();
    std::shared_ptr<ScenarioViewController> root;
    std::shared_ptr<RulePage> rulePage;
    std::shared_ptr<kit::NavigationController> navigation;
    std::shared_ptr<kit::Window> window;
};

TEST_F(ScenarioItems, TemplateChooserOffersOnlyTemplatesBelowTheirLimit) {
    auto chooser = kit::make<ScenarioEditViewController>(0, true);
    chooser->scenarioRootController = root;
    push(chooser);
    EXPECT_EQ(chooser->title(), "Choose one template");
    ASSERT_EQ(chooser->table()->numberOfRows(0), 2);
    struct Row {
        int row;
        bool offered;
    };
    for (const Row r : {Row{0, true}, Row{1, false}}) {
        SCOPED_TRACE(r.row);
        auto* c = cell(*chooser->table(), 0, r.row);
        ASSERT_TRUE(c);
        // Template 1 has no rules of its four and is shown in black. Template 2 has one of one and
        // is grey.
        EXPECT_EQ(c->textLabel().textColor(), r.offered ? kit::Color::black() : kit::Color::lightGray());
        EXPECT_EQ(chooser->heightForRow(*chooser->table(), kit::IndexPath{0, r.row}), 60);
    }
    // The chooser drops the part marks from the name, so "(Event,#E1)" is shown as "(Event)".
    EXPECT_EQ(cell(*chooser->table(), 0, 0)->textLabel().text(), "When (Event) happens do (Action) during (Schedule)");
    tap(*chooser, 0, 1);  // T2 holds its one rule already
    EXPECT_TRUE(host->opened.empty());
    EXPECT_EQ(navigation->topViewController(), chooser.get());
    tap(*chooser, 0, 0);
    ASSERT_EQ(host->opened.size(), 1u);
    // Template index 1, opened for a new rule.
    EXPECT_EQ(host->opened[0], std::make_pair(1, true));
    EXPECT_NE(navigation->topViewController(), chooser.get());
}

TEST_F(ScenarioItems, AnEventOnceAPartAndActionsAsOftenAsWanted) {
    auto events = openChoice(1, 1);
    EXPECT_EQ(events->title(), "Event");
    ASSERT_EQ(events->table()->numberOfSections(), 2);
    tap(*events, 0, 0);  // Motion: its defaults fill every value
    EXPECT_EQ(events->lastCheckRow, 0);
    ASSERT_TRUE(events->pendingItem);
    auto* summary = cell(*events->table(), 0, 0)->contentView().viewWithTagAs<kit::Label>(
        ScenarioEditViewController::kEntrySummaryTag);
    ASSERT_TRUE(summary);
    // Level starts at the low end of its 1:10 bar and Mode at its first option. The summary has
    // one line per property and shows the option's label Low, not its stored value 0.
    EXPECT_EQ(summary->text(), "Level:1\r\nMode:Low");
    // The row grows to make room for the summary lines.
    EXPECT_GT(events->heightForRow(*events->table(), kit::IndexPath{0, 0}), 46);
    back();
    EXPECT_EQ(items(), (std::vector<std::pair<std::string, int>>{{"Motion", 0}}));
    EXPECT_EQ(partIdx(*rulePage->rule->pMiscItem), 1);
    // The item points at the template's own part, not at a copy of it, so the template must
    // outlive the rule.
    EXPECT_EQ(rulePage->rule->pMiscItem->pDefine, templatePart(*rulePage->tmpl, 1));
    EXPECT_EQ(rulePage->reloads, 1);

    // The same event again: shown grey, not taken.
    events = openChoice(1, 1);
    auto* name = cell(*events->table(), 0, 0)->contentView().viewWithTagAs<kit::Label>(
        ScenarioEditViewController::kEntryNameTag);
    ASSERT_TRUE(name);
    EXPECT_EQ(name->textColor(), kit::Color::lightGray());
    tap(*events, 0, 0);
    // The row stays unticked, so going back has nothing to add and the rule keeps its single
    // event.
    EXPECT_EQ(events->lastCheckRow, -1);
    back();
    EXPECT_EQ(items().size(), 1u);

    // One action twice in the action part: numbered 0 and 1, after the event.
    for (int i = 0; i < 2; ++i) {
        // A new page is opened for each round, because one visit adds one item on going back.
        auto actions = openChoice(2, 2);
        tap(*actions, 0, 0);  // Push
        back();
    }
    // The numbers count items of the same name, so the first Push is 0 although it follows Motion.
    EXPECT_EQ(items(), (std::vector<std::pair<std::string, int>>{{"Motion", 0}, {"Push", 0}, {"Push", 1}}));
    EXPECT_TRUE(host->alerts.empty());

    // Unticking drops the pending item: nothing is added.
    auto actions = openChoice(2, 2);
    // The first tap ticks Email and makes a pending item, and the second tap on the same row takes
    // both away.
    tap(*actions, 0, 1);
    tap(*actions, 0, 1);
    EXPECT_FALSE(actions->pendingItem);
    back();
    EXPECT_EQ(items().size(), 3u);
}

TEST_F(ScenarioItems, AnEntryLeftWithAnEmptyValueIsRefused) {
    auto events = openChoice(1, 1);
    tap(*events, 1, 0);  // Door: its note has no default
    auto* detail = cell(*events->table(), 1, 0)->contentView().viewWithTag(ScenarioEditViewController::kDetailButtonTag);
    ASSERT_TRUE(detail);
    // The red detail button marks an entry that still has an empty value. Ticking it is allowed,
    // and the refusal comes on going back.
    EXPECT_EQ(detail->tintColor(), kit::Color::red());
    back();
    EXPECT_EQ(host->alerts, std::vector<std::string>{"Invalid data!"});
    EXPECT_TRUE(items().empty());
    // The rule was not touched, so the rule page is not asked to redraw.
    EXPECT_EQ(rulePage->reloads, 0);
}

TEST_F(ScenarioItems, AMultiListKeepsOneOptionTickedAndCommitsOnGoingBack) {
    auto actions = openChoice(2, 2);
    // Pressing the detail button of an unticked entry ticks it as well, so there is a pending item
    // whose values can be edited.
    actions->detailPressed(0, 0);  // Push, ticked by its detail button
    settle();
    auto* values = top<ScenarioEditViewController>();
    ASSERT_TRUE(values && values != actions.get());
    EXPECT_EQ(values->iViewType, 3);
    EXPECT_EQ(values->iTableType, 1);
    EXPECT_EQ(values->title(), "Channels");
    // A multiple choice starts with every option ticked. The strings are "1" for ticked and "0"
    // for not, in the order of the options.
    EXPECT_EQ(values->checkMultiListArray, (std::vector<std::string>{"1", "1", "1"}));
    // The first two taps untick CH1 and CH2. The third would leave nothing ticked and is ignored,
    // so CH3 stays.
    for (int row : {0, 1, 2}) tap(*values, 0, row);
    EXPECT_EQ(values->checkMultiListArray, (std::vector<std::string>{"0", "0", "1"}));
    // Ticking CH1 again gives 1,0,1, which is stored as the values "1,3" and summarised as the
    // labels CH1,CH3.
    tap(*values, 0, 0);
    back();
    EXPECT_EQ(value(actions->pendingItem.get(), "Channels"), "1,3");
    auto* summary = cell(*actions->table(), 0, 0)->contentView().viewWithTagAs<kit::Label>(
        ScenarioEditViewController::kEntrySummaryTag);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->text(), "Channels:CH1,CH3") << "the choice page redraws the changed item";
    back();
    ASSERT_EQ(items().size(), 1u);
    // The first step back changed only the pending item. The rule gets the choice with this second
    // one.
    EXPECT_EQ(value(rulePage->rule->pMiscItem, "Channels"), "1,3");
}

// The Email action's values: its receivers, texts, a switch and a number.
class ScenarioEmailValues : public ScenarioItems {
protected:
    void SetUp() override {
        // The base setup has to run first, because openChoice needs its filled list and its
        // navigation.
        ScenarioItems::SetUp();
        actions = openChoice(2, 2);
        // Row 1 of the only action group is Email. Its detail button ticks it and opens the values
        // page.
        actions->detailPressed(0, 1);
        settle();
        values = top<ScenarioEditViewController>();
        ASSERT_TRUE(values && values->iTableType == 3);
    }
    // Each property has a section of its own with one row, in the order of the Email reply: To 0,
    // Subject 1, Body 2, Attach 3, Count 4. The result is null where the row has no text field.
    kit::TextField* field(int section) {
        auto* c = cell(*values->table(), section, 0);
        return c ? c->contentView().viewWithTagAs<kit::TextField>(ScenarioEditViewController::kTextFieldTag) : nullptr;
    }
    // Opens the receiver list from the To row.
    ScenarioViewController* receivers() {
        tap(*values, 0, 0);
        return top<ScenarioViewController>();
    }
    kit::Button* button(ScenarioViewController& list, int tag) {
        return list.receiverBar() ? list.receiverBar()->viewWithTagAs<kit::Button>(tag) : nullptr;
    }
    // The states come in the order Add, Addressbook, Delete. A missing button counts as disabled.
    std::vector<bool> buttonStates(ScenarioViewController& list) {
        std::vector<bool> out;
        for (int tag : {ScenarioViewController::kReceiverAddTag, ScenarioViewController::kReceiverAddressbookTag,
                        ScenarioViewController::kReceiverDeleteTag}) {
            kit::Button* b = button(list, tag);
            out.push_back(b && b->isEnabled());
        }
        return out;
    }
    // Types an address on the new receiver page and goes back.
    void addAddress(ScenarioViewController& list, const std::string& address) {
        list.addReceiver();
        settle();
        auto* page = top<ScenarioEditViewController>();
        ASSERT_TRUE(page && page->iViewType == 5);
        // The page gives its field only weakly. The lock fails if the field is gone, and the local
        // pointer keeps it alive while the page is popped.
        auto field = page->editTextField.lock();
        ASSERT_TRUE(field);
        field->insertText(address);
        back();
    }
    // Reads the pending item, which changes as soon as a receiver page is left. The rule itself
    // still knows nothing of it.
    std::string to() { return value(actions->pendingItem.get(), "To"); }

    std::shared_ptr<ScenarioEditViewController> actions;
    // Not owned: the navigation stack keeps this page alive, so the pointer must not be used once
    // the page has been popped.
    ScenarioEditViewController* values = nullptr;
};

TEST_F(ScenarioEmailValues, TextFieldsKeepTheirKindsRules) {
    struct Case {
        const char* name;
        int section;
        std::string typed;
        bool accepted;
    } cases[] = {
        {"& in a plain text", 1, "a&b", false},
        {"plain text", 1, "ab", true},
        {"& in a Base64 text", 2, "a&b", true},
        {"a plain text over its length", 1, "abcdefghijk", false},
        {"a plain text at its length", 1, "abcdefghij", true},
        {"a return", 1, "\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kit::TextField* f = field(c.section);
        ASSERT_TRUE(f);
        // The handler is only asked and the text is never changed, so every case starts from an
        // empty field. With the STR(10) limit, ten letters are accepted and eleven refused.
        EXPECT_EQ(values->shouldChangeCharacters(*f, {0, 0}, c.typed), c.accepted);
    }
    EXPECT_EQ(field(1)->placeholder(), "Required");
    EXPECT_FALSE(field(0)->isEnabled()) << "receivers are edited in their list";
}

TEST_F(ScenarioEmailValues, GoingBackWritesTheControlsValues) {
    kit::TextField* subject = field(1);
    ASSERT_TRUE(subject);
    // Editing has to be under way here, because the switch further down is expected to end it.
    ASSERT_TRUE(subject->becomeFirstResponder());
    subject->insertText("Hi");
    auto* onOff = cell(*values->table(), 3, 0)->contentView().viewWithTagAs<kit::Switch>(
        ScenarioEditViewController::kSwitchTag);
    ASSERT_TRUE(onOff);
    onOff->setOn(true);
    // The action is sent by hand, as a user's switch would send it, since the page reacts to the
    // event.
    onOff->sendActions(kit::ValueChanged);
    EXPECT_FALSE(subject->isFirstResponder()) << "switching ends text editing";
    auto* stepper = cell(*values->table(), 4, 0)->contentView().viewWithTagAs<kit::Stepper>(
        ScenarioEditViewController::kStepperTag);
    ASSERT_TRUE(stepper);
    // 4 lies inside the 1:5 range of Count, so the label shows it unchanged.
    stepper->setValue(4);
    stepper->sendActions(kit::ValueChanged);
    EXPECT_EQ(cell(*values->table(), 4, 0)->contentView().viewWithTagAs<kit::Label>(
                  ScenarioEditViewController::kLabelTag)->text(),
              "4");
    back();
    // The values page has been popped and may no longer exist, so the results are read from the
    // choice page's pending item.
    const _tagZKV_RuleMiscItem* item = actions->pendingItem.get();
    EXPECT_EQ(value(item, "Subject"), "Hi");
    // The stored value is the option's 1, while the summary below shows its label Yes.
    EXPECT_EQ(value(item, "Attach"), "1");
    EXPECT_EQ(value(item, "Count"), "4");
    EXPECT_EQ(value(item, "Body"), "");
    auto* summary = cell(*actions->table(), 0, 1)->contentView().viewWithTagAs<kit::Label>(
        ScenarioEditViewController::kEntrySummaryTag);
    ASSERT_TRUE(summary);
    // Empty properties keep their line with nothing after the colon. Leaving the values page with
    // them is allowed, as only the choice page refuses empty values.
    EXPECT_EQ(summary->text(), "To:\r\nSubject:Hi\r\nBody:\r\nAttach:Yes\r\nCount:4");
}

TEST_F(ScenarioEmailValues, ReceiversAreAddedOnceAndWithinTheirLength) {
    ScenarioViewController* list = receivers();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->iViewType, 1);
    EXPECT_EQ(list->title(), "To");
    EXPECT_EQ(buttonStates(*list), (std::vector<bool>{true, true, false})) << "no receivers: no Delete";

    // The pending item has the address as soon as the receiver page is left, and Delete becomes
    // available with the first row.
    addAddress(*list, "a@b.com");
    EXPECT_EQ(to(), "a@b.com");
    EXPECT_EQ(list->table()->numberOfRows(0), 1);
    EXPECT_EQ(buttonStates(*list), (std::vector<bool>{true, true, true}));

    addAddress(*list, "a@b.com");  // there already
    addAddress(*list, "not an address");
    // Both entries are dropped silently: the repeated one because it is listed already, the other
    // because it is no address. Neither raises an alert.
    EXPECT_EQ(to(), "a@b.com");
    EXPECT_TRUE(host->alerts.empty());

    addAddress(*list, "long.name@b.com");  // 15 + 2 + 7 > 24 - 1
    // Only an address that is too long for the list is reported, and the list stays as it was.
    EXPECT_EQ(host->alerts, std::vector<std::string>{"Too many receivers!"});
    EXPECT_EQ(to(), "a@b.com");

    // From the address book: the address in the list cannot be ticked again.
    list->addfromAddressBook();
    settle();
    auto* book = top<ScenarioEditViewController>();
    ASSERT_TRUE(book && book->iTableType == 2);
    EXPECT_EQ(book->title(), "Addressbook");
    EXPECT_EQ(cell(*book->table(), 0, 0)->textLabel().textColor(), kit::Color::lightGray());
    tap(*book, 0, 0);
    tap(*book, 0, 1);
    EXPECT_EQ(cell(*book->table(), 0, 0)->accessoryType(), kit::TableViewCell::Accessory::None);
    EXPECT_EQ(cell(*book->table(), 0, 1)->accessoryType(), kit::TableViewCell::Accessory::Checkmark);
    back();
    // Receivers are joined with a semicolon. The 15 characters leave room below the limit of 24,
    // so Add and Addressbook stay enabled.
    EXPECT_EQ(to(), "a@b.com;c@d.org");
    EXPECT_EQ(list->table()->numberOfRows(0), 2);
    EXPECT_EQ(buttonStates(*list), (std::vector<bool>{true, true, true}));

    // Edit mode, from the Delete button, deletes.
    button(*list, ScenarioViewController::kReceiverDeleteTag)->sendActions(kit::TouchUpInside);
    EXPECT_TRUE(list->table()->isEditing());
    list->commitEditingStyle(*list->table(), kit::TableViewCell::EditingStyle::Delete, kit::IndexPath{0, 0});
    EXPECT_EQ(to(), "c@d.org");
    list->commitEditingStyle(*list->table(), kit::TableViewCell::EditingStyle::Delete, kit::IndexPath{0, 0});
    // The key stays in the item with an empty value. With the last receiver gone the table also
    // leaves edit mode and Delete is disabled.
    EXPECT_EQ(value(actions->pendingItem.get(), "To"), "");
    EXPECT_FALSE(list->table()->isEditing());
    EXPECT_EQ(buttonStates(*list), (std::vector<bool>{true, true, false}));
}

TEST_F(ScenarioEmailValues, ButtonStatesFollowTheListAndTheAddressBook) {
    struct Case {
        const char* name;
        const char* list;  // the value the device gave
        bool addressBook;
        // Add and Addressbook need room in the list, Addressbook also needs an address book, and
        // Delete needs at least one receiver. The third address is 24 characters long, which uses
        // up the whole limit.
        std::vector<bool> states;  // Add, Addressbook, Delete
    } cases[] = {
        {"empty", nullptr, true, {true, true, false}},
        {"some", "a@b.com", true, {true, true, true}},
        {"at its length", "abcdefghij@klmnopqrst.uv", true, {false, false, true}},
        {"no address book", "a@b.com", false, {true, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The value is put into the pending item before the list opens, as if the device had sent
        // it. No value at all stands for an empty list.
        setValue(*findValue(actions->pendingItem->pValueList, "To"),
                 c.list ? std::optional<std::string>(c.list) : std::nullopt);
        EmailList book;
        // Moving the book out leaves the scenario list without one while this case runs. The local
        // variable owns it until it is put back at the end of the loop.
        if (!c.addressBook) book = std::move(root->pEmailAddr);
        ScenarioViewController* list = receivers();
        ASSERT_TRUE(list);
        EXPECT_EQ(buttonStates(*list), c.states);
        if (c.list) {
            // Deleting makes room again.
            list->commitEditingStyle(*list->table(), kit::TableViewCell::EditingStyle::Delete, kit::IndexPath{0, 0});
            // Each filled case holds one address, so deleting row 0 empties the list. Add comes
            // back even in the full case, while Addressbook still depends on there being a book.
            EXPECT_EQ(buttonStates(*list), (std::vector<bool>{true, c.addressBook, false}));
        }
        // Returns to the values page so that the next case opens a new list on its own value.
        back();
        if (book) root->pEmailAddr = std::move(book);
    }
}

TEST_F(ScenarioEmailValues, TheReceiverPageColoursTheAddress) {
    ScenarioViewController* list = receivers();
    ASSERT_TRUE(list);
    list->addReceiver();
    settle();
    auto* page = top<ScenarioEditViewController>();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->title(), "Receiver");
    // The field takes the focus by itself when the page opens, so an address can be typed at once.
    auto field = page->editTextField.lock();
    ASSERT_TRUE(field && field->isFirstResponder());
    struct Case {
        const char* typed;
        bool valid;
    } cases[] = {{"a@b", false}, {".co", true}, {"m&", true}};  // refused: the text stays as it was
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        field->insertText(c.typed);
        EXPECT_EQ(field->textColor(), c.valid ? kit::Color::black() : kit::Color::red());
    }
    EXPECT_EQ(field->text(), "a@b.co") << "& is refused";
}

TEST_F(ScenarioItems, AReadOnlyRuleTakesNoValues) {
    // Set before the page is opened, so that every page on the way down sees a rule that cannot be
    // edited.
    bEditable(*rulePage->rule) = 0;
    auto actions = openChoice(2, 2);
    // The detail button still works on such a rule, so its values can be looked at.
    actions->detailPressed(0, 1);
    settle();
    auto* values = top<ScenarioEditViewController>();
    ASSERT_TRUE(values && values != actions.get());
    // Section 1 is the subject, whose row takes no input at all.
    EXPECT_FALSE(cell(*values->table(), 1, 0)->isUserInteractionEnabled());
    EXPECT_TRUE(cell(*values->table(), 0, 0)->isUserInteractionEnabled()) << "the receivers still open";
    tap(*values, 0, 0);
    auto* list = top<ScenarioViewController>();
    ASSERT_TRUE(list);
    // An empty list with an address book would normally enable the first two buttons. Here the
    // read-only rule overrides that and all three are off.
    for (int tag : {ScenarioViewController::kReceiverAddTag, ScenarioViewController::kReceiverAddressbookTag,
                    ScenarioViewController::kReceiverDeleteTag}) {
        auto* b = list->receiverBar()->viewWithTagAs<kit::Button>(tag);
        ASSERT_TRUE(b);
        EXPECT_FALSE(b->isEnabled()) << tag;
    }
}

}  // namespace
