// The settings form's rule page over a real scenario screen whose lists come from device replies
// read by the device layer's own parser: Apply per part, the part limits and header buttons,
// deletion and renumbering (checked on the wire text), read-only rules, the title rules, the
// item pages it opens and the late arrival of the item values.
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/AddrItem.h"
#include "device/CGICommand.h"
#include "device/CGIQueries.h"
#include "kit/AlertController.h"
#include "kit/Bars.h"
#include "kit/Control.h"
#include "kit/Label.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/Window.h"
#include "tests/app/app_test_support.h"
#include "tests/ui/settings/form_support.h"
#include "ui/analytics/ScenarioEditViewController.h"
#include "ui/analytics/ScenarioViewController.h"
#include "ui/settings/DetailTableViewController.h"

using namespace analytics;

namespace {

// --- Device replies (after the "0" / "OK" status lines).
const char* const kTemplates =
    "Template.T1.Name=When (Motion,#E1) happens, tell (Notify,#A1) during (Schedule,#T1)\n"
    "Template.T1.MaxNum=4\n";
const char* const kTemplateProperties = "T1.E1=All\nT1.A1=All\nT1.A1.Max=2\nT1.T1=All\n";
const char* const kEvents = "Event.Items=Video\nEvent.Video=Motion Detect,Video Loss\n";
const char* const kActions = "Action.Items=Notify\nAction.Notify=Email,Push\n";
const char* const kEntryProperties[] = {
    "Motion Detect.Items=Sensitivity\nMotion Detect.Sensitivity.Bar=1:10\n",
    "Email.Items=Level\nEmail.Level.List=Low:0,High:1\n",
    "Push.Items=Sound\nPush.Sound.Switch=Off:0,On:1\n",
};
const char* const kTimers =
    "Timer.T3.Name=Night\nTimer.T3.Enable=ON\nTimer.T3.Deletable=YES\nTimer.T3.Style=Daily\n"
    "Timer.T3.D0=0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,fc\n";
const char* const kRules =
    "Template.T1.R2.Name=Door watch\nTemplate.T1.R2.Enable=ON\nTemplate.T1.R2.Deletable=YES\n"
    "Template.T1.R2.E1=Motion Detect\nTemplate.T1.R2.A1=Email,Push\nTemplate.T1.R2.T1=Night\n";
// Item values by part.
const char* const kEventValues = "T1.R2.E1.Items=Motion Detect\nT1.R2.E1.I1.Motion Detect.Sensitivity=5\n";
const char* const kOneAction = "T1.R2.A1.Items=Email\nT1.R2.A1.I1.Email.Level=1\n";
const char* const kTwoActions =
    "T1.R2.A1.Items=Email,Push\nT1.R2.A1.I1.Email.Level=1\nT1.R2.A1.I2.Push.Sound=1\n";
const char* const kScheduleValue = "T1.R2.T1=Night\n";

// Runs the device layer's parser over `body` as the reply of the rule query (cmdIdx, type).
int parseReply(const std::string& body, int cmdIdx, int type, void* record) {
    CGICommand cmd;
    cmd.cmdInfo.iCGICatagoryID = 29;
    cmd.cmdInfo.iCGIActionID = 0;
    cmd.cmdInfo.videoFmt = 255;
    cmd.cmdInfo.parameter.rule_info.cmdIdx = uint8_t(cmdIdx);
    cmd.cmdInfo.parameter.rule_info.type = uint8_t(type);
    cmd.recString = "0\nOK\n" + body;
    return cmd.ParseCGIData(record);
}

template <class Head> Head* parseList(const std::string& body, int cmdIdx, int type) {
    Head* head = nullptr;
    EXPECT_EQ(parseReply(body, cmdIdx, type, &head), 1);
    return head;
}

// The rule as the device would receive it on Save (edit).
std::string editQuery(_tagZKV_RuleItem* rule) {
    ZKV::_tagZKV_CGIInfo info{};
    info.iCGICatagoryID = 29;
    info.iCGIActionID = 1;
    info.parameter.rule_info.cmdIdx = 3;
    info.parameter.rule_info.type = 1;
    info.parameter.rule_info.pRuleItem = rule;
    std::string query;
    device::ruleQuery(info, query);
    return query;
}

// The scenario screen's host: nothing in these tests reaches the device.
struct QuietHost final : ScenarioHost {
    int normalCGIRequest(int, int, const std::shared_ptr<AddrItem>&, void*, void*) override {
        ++requests;
        return -1;
    }
    void startTask(std::function<void()> work) override { workers.emplace_back(std::move(work)); }
    ~QuietHost() override {
        for (auto& w : workers) w.join();
    }
    int requests = 0;
    std::vector<std::thread> workers;
};

class RulePage : public ::testing::Test {
protected:
    void SetUp() override {
        list = kit::make<ScenarioViewController>(std::make_shared<QuietHost>(), 0);
        list->curItem = std::make_shared<AddrItem>();
        list->pTemplate.reset(parseList<_tagZKV_RuleTemplate>(kTemplates, 2, 1));
        ASSERT_TRUE(list->pTemplate);
        tmpl = list->pTemplate.get();
        splitTemplateParts(*tmpl);
        ASSERT_EQ(parseReply(kTemplateProperties, 3, 1, tmpl), 1);
        list->pEvents.reset(parseList<_tagZKV_RuleEventOrAction>(kEvents, 2, 2));
        list->pAction.reset(parseList<_tagZKV_RuleEventOrAction>(kActions, 2, 3));
        for (auto* catalogue : {list->pEvents.get(), list->pAction.get()})
            for (auto* group = catalogue; group; group = group->pNext)
                for (auto* entry = group->pChild; entry; entry = entry->pNext) {
                    for (const char* reply : kEntryProperties) parseReply(reply, 3, 2, entry);
                    bLoaded(*entry) = 1;
                }
        list->pTimer.reset(parseList<_tagZKV_RuleTimer>(kTimers, 1, 4));
        list->pRule.reset(parseList<_tagZKV_RuleItem>(kRules, 1, 1));
        ASSERT_TRUE(list->pRule);
        rule = list->pRule.get();

        navigation = std::make_shared<kit::NavigationController>(std::make_shared<kit::ViewController>());
        window = kit::make<kit::Window>();
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
    }

    // The listed rule's items from `values` (as the scenario thread assembles them).
    void loadValues(const std::string& values) {
        ZKV::freeRuleKeyValues(rule->pItemValue);
        rule->pItemValue = nullptr;
        ZKV::freeRuleMiscItems(rule->pMiscItem);
        rule->pMiscItem = nullptr;
        ASSERT_EQ(parseReply(values, 4, 1, rule), 1);
        auto propertiesOf = [](const _tagZKV_RuleEventOrAction& entry, int, bool& loaded) {
            loaded = bLoaded(entry) != 0;
            return static_cast<const _tagZKV_RuleProperty*>(entry.pProperty);
        };
        rule->pMiscItem = assembleRuleItems(*rule, rule->pItemValue, list->getTemplate(), list->getEvent(),
                                            list->getAction(), list->getTimerList(), propertiesOf)
                              .release();
        bValueLoaded(*rule) = 1;
    }

    // The rule page for the listed rule (editable as the list opens it from edit mode), or a new
    // rule of the template.
    void open(bool editable, bool isNew = false) {
        bEditable(*rule) = editable ? 1 : 0;
        form = DetailTableViewController::makeRulePage(formHost, list, tmpl, rule, isNew);
        navigation->pushViewController(form, false);
        settle();
        form->table()->layoutIfNeeded();
    }
    // Pushes and pops are animated: they end before the next step.
    void settle() { ASSERT_TRUE(apptest::pumpUntil([&] { return !navigation->isTransitioning(); })); }

    bool applyEnabled() const { return form->applyButton()->isEnabled(); }
    kit::View* headerButton(int tag) {
        form->table()->layoutIfNeeded();
        for (int s = 1; s < form->table()->numberOfSections(); ++s)
            if (kit::View* header = form->table()->headerView(s))
                if (kit::View* button = header->viewWithTag(tag)) return button;
        return nullptr;
    }
    bool enabled(int tag) {
        auto* button = dynamic_cast<kit::Control*>(headerButton(tag));
        return button && button->isEnabled() && !button->isHidden();
    }
    // The texts of a row's labels, top to bottom.
    std::vector<std::string> rowTexts(int section, int row) {
        form->table()->layoutIfNeeded();
        std::vector<std::string> out;
        if (auto* cell = form->table()->cellForRow(kit::IndexPath{section, row}))
            for (const auto& view : cell->contentView().subviews())
                if (auto* label = dynamic_cast<kit::Label*>(view.get()); label && !label->text().empty())
                    out.push_back(label->text());
        return out;
    }
    kit::TableViewCell::Accessory accessory(int section, int row) {
        form->table()->layoutIfNeeded();
        auto* cell = form->table()->cellForRow(kit::IndexPath{section, row});
        return cell ? cell->accessoryType() : kit::TableViewCell::Accessory::None;
    }
    const _tagZKV_RuleEventOrAction* action(const std::string& name) const {
        for (auto* entry = list->getAction()->pChild; entry; entry = entry->pNext)
            if (text(entry->pName) == name) return entry;
        return nullptr;
    }

    std::shared_ptr<formtest::RecordingHost> formHost = std::make_shared<formtest::RecordingHost>();
    std::shared_ptr<ScenarioViewController> list;
    _tagZKV_RuleTemplate* tmpl = nullptr;
    _tagZKV_RuleItem* rule = nullptr;
    std::shared_ptr<kit::NavigationController> navigation;
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<DetailTableViewController> form;
};

// Three parts, items in the first and the third: Apply waits until the action page puts an item
// into the second; the page is opened for that part with its choices.
TEST_F(RulePage, ApplyWaitsUntilEveryPartHasAnItem) {
    loadValues(std::string(kEventValues) + kScheduleValue);
    open(true);
    EXPECT_EQ(form->table()->numberOfSections(), 4);
    EXPECT_FALSE(applyEnabled());
    EXPECT_EQ(rowTexts(2, 0), std::vector<std::string>{"Empty"});
    EXPECT_EQ(rowTexts(1, 0), (std::vector<std::string>{"Motion Detect", "Sensitivity:5"}));

    form->addClicked(2);
    settle();
    auto* page = dynamic_cast<ScenarioEditViewController*>(navigation->topViewController());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->iViewType, 2);
    EXPECT_EQ(page->parentSection, 2);
    EXPECT_EQ(page->pButtonText, "Notify,#A1");
    EXPECT_EQ(page->pScenarioRule, form->pScenarioRule);
    EXPECT_EQ(page->pEventOrAction.list, list->getAction()) << "the part allows every action";
    EXPECT_EQ(form->getViewStatus(), 8);

    // What the action page does when the user chose "Email" and went back.
    _tagZKV_RuleMiscItem* item = newEntryItem(*action("Email"));
    partIdx(*item) = 2;
    item->pDefine = const_cast<_tagZKV_RuleKeyValue*>(templatePart(*tmpl, 2));
    insertRuleItem(*form->pScenarioRule, item);
    form->setNeedReloadTable();
    navigation->popViewController(false);
    settle();
    EXPECT_TRUE(applyEnabled());
    EXPECT_EQ(rowTexts(2, 0), (std::vector<std::string>{"Email", "Level:Low"}));
    EXPECT_EQ(rule->pMiscItem->pNext->itemKind, kItemSchedule) << "the listed rule is left as it was";
}

// Header buttons: add stops at the part's maximum, delete mode needs items, a schedule part's
// item hides both.
TEST_F(RulePage, HeaderButtonsFollowThePartsItems) {
    struct Case {
        const char* name;
        std::string values;
        bool addAction, removeAction;
    } cases[] = {
        {"one action of at most two", std::string(kEventValues) + kOneAction + kScheduleValue, true, true},
        {"two actions of at most two", std::string(kEventValues) + kTwoActions + kScheduleValue, false, true},
        {"no action", std::string(kEventValues) + kScheduleValue, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        loadValues(c.values);
        open(true);
        EXPECT_EQ(enabled(102), c.addAction);
        EXPECT_EQ(enabled(202), c.removeAction);
        EXPECT_TRUE(enabled(101)) << "the event part has no maximum";
        ASSERT_NE(headerButton(103), nullptr);
        EXPECT_TRUE(headerButton(103)->isHidden());
        EXPECT_TRUE(headerButton(203)->isHidden());
        navigation->popViewController(false);
        settle();
    }
}

// Deleting the first of two actions renumbers the second (I1 on the wire) and keeps deletion
// mode; deleting the last ends it and Apply goes off.
TEST_F(RulePage, DeletionRenumbersAndEndsWithThePartsLastItem) {
    loadValues(std::string(kEventValues) + kTwoActions + kScheduleValue);
    open(true);
    EXPECT_TRUE(applyEnabled());
    EXPECT_EQ(accessory(2, 0), kit::TableViewCell::Accessory::DetailButton);
    EXPECT_EQ(accessory(3, 0), kit::TableViewCell::Accessory::DetailButton) << "the schedule row";

    form->editClicked(2);
    EXPECT_TRUE(form->table()->isEditing());
    EXPECT_EQ(form->ruleEditSection, 2);
    EXPECT_TRUE(form->canEditRow(*form->table(), {2, 1}));
    EXPECT_FALSE(form->canEditRow(*form->table(), {1, 0})) << "only the chosen part";
    EXPECT_EQ(accessory(2, 0), kit::TableViewCell::Accessory::None);

    form->commitEditingStyle(*form->table(), kit::TableViewCell::EditingStyle::Delete, {2, 0});
    EXPECT_TRUE(form->table()->isEditing());
    EXPECT_EQ(form->ruleEditSection, 2);
    EXPECT_EQ(rowTexts(2, 0).front(), "Push");
    const std::string wire = editQuery(form->pScenarioRule);
    EXPECT_NE(wire.find("&A1.Items=Push&A1.I1.Push.Sound=1"), std::string::npos) << wire;
    EXPECT_EQ(wire.find("A1.I2"), std::string::npos) << wire;

    form->commitEditingStyle(*form->table(), kit::TableViewCell::EditingStyle::Delete, {2, 0});
    EXPECT_FALSE(form->table()->isEditing());
    EXPECT_EQ(form->ruleEditSection, -1);
    EXPECT_FALSE(applyEnabled());
    EXPECT_EQ(rowTexts(2, 0), std::vector<std::string>{"Empty"});
    EXPECT_NE(text(rule->pMiscItem->pNext->pName), "") << "the listed rule keeps its actions";
}

// A rule opened outside edit mode: no header buttons, the title cannot be typed, Save refuses.
TEST_F(RulePage, ReadOnlyRuleRefusesChanges) {
    loadValues(std::string(kEventValues) + kTwoActions + kScheduleValue);
    open(false);
    EXPECT_EQ(form->pScenarioRule, rule) << "the listed rule itself";
    EXPECT_EQ(headerButton(101), nullptr);
    EXPECT_EQ(headerButton(202), nullptr);
    ASSERT_NE(form->fieldWithTag(1000), nullptr);
    EXPECT_FALSE(form->fieldWithTag(1000)->isEnabled());
    EXPECT_EQ(form->fieldWithTag(1000)->text(), "Door watch");

    form->applyAction();
    settle();
    auto* alert = dynamic_cast<kit::AlertController*>(navigation->presentedViewController());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), "Invalid data!");
    EXPECT_EQ(navigation->topViewController(), form.get()) << "the page stays";
}

// The title refuses "&", "<", ">", ";" and a 64th character; an accepted change decides Apply.
TEST_F(RulePage, TitleInputRules) {
    loadValues(std::string(kEventValues) + kOneAction + kScheduleValue);
    open(true);
    kit::TextField& field = *form->fieldWithTag(1000);
    const std::string name = "Door watch";
    struct Case {
        std::string typed;
        bool accepted;
    } cases[] = {{"&", false}, {"<", false}, {">", false}, {";", false}, {" 2", true},
                 {std::string(63 - name.size(), 'x'), true}, {std::string(64 - name.size(), 'x'), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(form->shouldChangeCharacters(field, {name.size(), 0}, c.typed), c.accepted);
    }
    EXPECT_TRUE(form->shouldChangeCharacters(field, {0, name.size()}, ""));
    EXPECT_FALSE(applyEnabled()) << "an empty title";
    EXPECT_TRUE(form->shouldChangeCharacters(field, {0, name.size()}, "G"));
    EXPECT_TRUE(applyEnabled());
}

// The detail button opens the item's values page (a single List as a plain list of options,
// other properties grouped) or, for the schedule, the schedule list with the item.
TEST_F(RulePage, AccessoryOpensTheItemsPage) {
    loadValues(std::string(kEventValues) + kOneAction + kScheduleValue);
    open(true);
    struct Case {
        kit::IndexPath row;
        int tableType;
        const char* buttonText;
    } cases[] = {{{2, 0}, 0, "Email"}, {{1, 0}, 3, "Motion Detect"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buttonText);
        form->accessoryButtonTapped(*form->table(), c.row);
        settle();
        auto* page = dynamic_cast<ScenarioEditViewController*>(navigation->topViewController());
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->iViewType, 3);
        EXPECT_EQ(page->iTableType, c.tableType);
        EXPECT_EQ(page->pButtonText, c.buttonText);
        EXPECT_EQ(page->pRuleSubItem, itemsOfPart(*form->pScenarioRule, c.row.section).front());
        EXPECT_EQ(form->getViewStatus(), 10);
        navigation->popViewController(false);
        settle();
    }
    form->accessoryButtonTapped(*form->table(), {3, 0});
    settle();
    auto* schedules = dynamic_cast<ScenarioViewController*>(navigation->topViewController());
    ASSERT_NE(schedules, nullptr);
    EXPECT_EQ(schedules->iViewType, 2);
    EXPECT_EQ(schedules->parentSection, 3);
    EXPECT_EQ(schedules->pButton, templatePart(*tmpl, 3));
    ASSERT_NE(schedules->pRuleSubItem, nullptr);
    EXPECT_EQ(text(schedules->pRuleSubItem->pName), "Night");
}

// Values not read yet: the listed rule's old values go and the screen is asked; when they have
// arrived the working copy takes the items. A predefined title shows the table's text.
TEST_F(RulePage, ItemValuesArriveAfterOpening) {
    delete[] rule->pName;
    rule->pName = dupText("MOTION RECORD");
    rule->ruleValue = 1;
    list->curItem->bRuleTextHandle = 1;
    loadValues(std::string(kEventValues) + kOneAction + kScheduleValue);
    ZKV::freeRuleMiscItems(rule->pMiscItem);
    rule->pMiscItem = nullptr;
    bValueLoaded(*rule) = 0;
    open(true);
    EXPECT_EQ(rule->pItemValue, nullptr);
    EXPECT_NE(form->pScenarioRule, rule) << "a copy";
    EXPECT_EQ(form->fieldWithTag(1000)->text(), "Motion Record");
    EXPECT_EQ(rowTexts(2, 0), std::vector<std::string>{"Empty"});

    loadValues(std::string(kEventValues) + kOneAction + kScheduleValue);
    form->reloadRuleTable();
    EXPECT_TRUE(applyEnabled());
    EXPECT_EQ(itemsOfPart(*form->pScenarioRule, 2).size(), 1u);
    EXPECT_NE(itemsOfPart(*form->pScenarioRule, 2).front(), itemsOfPart(*rule, 2).front());
    EXPECT_EQ(rowTexts(2, 0).front(), "Email");
}

// A new rule starts empty with the template's number and Apply off; the form closes by popping.
TEST_F(RulePage, NewRuleStartsEmpty) {
    open(true, true);
    ASSERT_NE(form->pScenarioRule, nullptr);
    EXPECT_NE(form->pScenarioRule, rule);
    EXPECT_EQ(form->pScenarioRule->templateIdx, 1);
    EXPECT_EQ(form->pScenarioRule->bDeletable, 1);
    EXPECT_EQ(form->originalScenarioRule(), nullptr);
    EXPECT_FALSE(applyEnabled());
    EXPECT_TRUE(form->fieldWithTag(1000)->isEnabled());
    EXPECT_EQ(rowTexts(1, 0), std::vector<std::string>{"Empty"});
    form->cancelRulePage();
    settle();
    EXPECT_NE(navigation->topViewController(), form.get());
    EXPECT_EQ(formHost->closed, 0) << "the home screen's editor return is not run";
}

}  // namespace
