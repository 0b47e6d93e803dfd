// A rule and schedules made with the scenario model's rules reach the wire as the device reads
// them, through the device layer's own query builder; the rule list reply marks fixed rules.
#include <array>
#include <string>

#include <gtest/gtest.h>

#include "compat/Base64.h"
#include "device/CGICommand.h"
#include "device/CGIQueries.h"
#include "ui/analytics/ScenarioModel.h"

using namespace analytics;

namespace {

// Builds a property list in the order given, each from a name, a kind and a definition text. The
// result owns the list through its head; the last element is remembered so that appending keeps
// the order.
PropertyList properties(std::initializer_list<std::array<const char*, 3>> props) {
    PropertyList list;
    _tagZKV_RuleProperty* last = nullptr;
    for (const auto& [name, kind, define] : props) {
        auto* p = new _tagZKV_RuleProperty{};
        p->pName = dupText(name);
        p->pKind = dupText(kind);
        p->pText = dupText(define);
        if (last) last->pNext = p;
        else list.reset(p);
        last = p;
    }
    return list;
}

// The entry takes over the raw property list, which is why callers release() theirs. It is marked
// loaded because its properties are already there. The returned pointer has no owner until group()
// links it in.
_tagZKV_RuleEventOrAction* entry(const char* name, _tagZKV_RuleProperty* props) {
    auto* e = new _tagZKV_RuleEventOrAction{};
    e->pName = dupText(name);
    bLoaded(*e) = 1;
    e->pProperty = props;
    return e;
}

CatalogueList group(const char* name, std::initializer_list<_tagZKV_RuleEventOrAction*> entries) {
    CatalogueList g(new _tagZKV_RuleEventOrAction{});
    g->pName = dupText(name);
    // Points at the slot to fill next: first the group's child pointer, then the pNext of the
    // entry just added. An empty list of entries leaves the child pointer null.
    _tagZKV_RuleEventOrAction** tail = &g->pChild;
    for (auto* e : entries) {
        *tail = e;
        tail = &e->pNext;
    }
    return g;
}

// Returns the query text for one command. As the expected texts below show, command 3 is an edit
// and 4 an add, while type 1 means a rule and 4 a schedule. The rule and timer are only lent for
// the call. A failed build is reported but does not stop the test.
std::string query(int cmdIdx, int type, _tagZKV_RuleItem* rule, _tagZKV_RuleTimer* timer = nullptr) {
    ZKV::_tagZKV_CGIInfo info{};
    info.iCGICatagoryID = 29;
    info.iCGIActionID = 1;
    info.parameter.rule_info.cmdIdx = uint8_t(cmdIdx);
    info.parameter.rule_info.type = uint8_t(type);
    info.parameter.rule_info.pRuleItem = rule;
    info.parameter.rule_info.pTimeItem = timer;
    std::string q;
    EXPECT_EQ(device::ruleQuery(info, q), 1);
    return q;
}

// A rule of template 2 put together as the pages do: the template's parts, an event with a text
// and a Base64 text, two actions of one part and a schedule.
struct MadeRule {
    // The order of these members matters: they are destroyed in reverse, so the rule, whose items
    // point into the template and the catalogues, goes first.
    TemplateList tmpl{new _tagZKV_RuleTemplate{}};
    CatalogueList events, actions;
    RuleList rule{new _tagZKV_RuleItem{}};

    MadeRule() {
        tmpl->index = 2;
        // The bracketed pieces become parts 1 (E1), 2 (A1) and 3 (T1), the numbers used below. The
        // name must be set before it is split.
        tmpl->pName = dupText("When (Event,#E1) do (Action,#A1) during (Schedule,#T1)");
        splitTemplateParts(*tmpl);
        events = group("Motion", {entry("CH1", properties({{"Note", "Edit", "STR(16)"}, {"Secret", "Edit", "B64_STR(32)"}}).release())});
        actions = group("Notify", {entry("a", properties({{"Level", "List", "Low:1,High:2"}}).release()),
                                   entry("b", properties({{"Level", "List", "Low:1,High:2"}}).release())});
        rule->templateIdx = 2;
        rule->pName = dupText("Door");
        add(1, *events->pChild);
        // The event is the only item so far, so the head of the item list is the one to fill in.
        setValue(*findValue(rule->pMiscItem->pValueList, "Note"), "on duty");
        // Holds "&" and "=", which would break up the query if they were sent as they are.
        setValue(*findValue(rule->pMiscItem->pValueList, "Secret"), "s&cr=t");
        // Its level is left alone, and the query later carries Level=1, the first choice of
        // "Low:1,High:2".
        add(2, *actions->pChild);
        _tagZKV_RuleMiscItem* b = add(2, *actions->pChild->pNext);
        setValue(*findValue(b->pValueList, "Level"), "2");
        // A schedule has no catalogue entry to be made from, so its item is filled in by hand. Its
        // number is what gets sent, as "T1=T3"; the name "Nights" does not appear in the query.
        auto* schedule = new _tagZKV_RuleMiscItem{};
        schedule->itemKind = kItemSchedule;
        partIdx(*schedule) = 3;
        schedule->pDefine = const_cast<_tagZKV_RuleKeyValue*>(templatePart(*tmpl, 3));
        schedule->pName = dupText("Nights");
        timerIdx(*schedule) = 3;
        insertRuleItem(*rule, schedule);
    }
    _tagZKV_RuleMiscItem* add(int part, const _tagZKV_RuleEventOrAction& e) {
        _tagZKV_RuleMiscItem* item = newEntryItem(e);
        // The part is set before the insertion, because insertRuleItem() receives just the rule
        // and the item and can learn the part only from the item. The rule then owns it, and the
        // returned pointer lasts until the item is removed.
        partIdx(*item) = uint8_t(part);
        item->pDefine = const_cast<_tagZKV_RuleKeyValue*>(templatePart(*tmpl, part));
        insertRuleItem(*rule, item);
        return item;
    }
};

}  // namespace

TEST(ScenarioWire, MadeRuleIsSentAsTheDeviceReadsIt) {
    MadeRule made;
    ASSERT_TRUE(ruleComplete(*made.rule, made.tmpl.get(), "Door"));
    // Items are numbered from 1 within their part, so the actions a and b go as I1 and I2. The
    // text typed as B64_STR is sent as Base64, the plain one percent-encoded.
    const std::string items = "&E1.Items=CH1&E1.I1.CH1.Note=on%20duty&E1.I1.CH1.Secret=" + compat::base64Encode("s&cr=t") +
                              "&A1.Items=a,b&A1.I1.a.Level=1&A1.I2.b.Level=2&T1=T3";
    EXPECT_EQ(query(4, 1, made.rule.get()), "action=set&command=add&type=template&template=T2&Name=Door" + items);
    // Only an edit names the rule, as "rule=5"; the add above had no number to send.
    made.rule->ruleIdx = 5;
    EXPECT_EQ(query(3, 1, made.rule.get()), "action=set&command=edit&type=template&template=T2&rule=5&Name=Door" + items);

    // Deleting the first action renumbers the second: it goes as I1.
    removeRuleItem(*made.rule, itemsOfPart(*made.rule, 2)[0]);
    EXPECT_EQ(query(3, 1, made.rule.get()),
              "action=set&command=edit&type=template&template=T2&rule=5&Name=Door&E1.Items=CH1&E1.I1.CH1.Note=on%20duty"
              "&E1.I1.CH1.Secret=" + compat::base64Encode("s&cr=t") + "&A1.Items=b&A1.I1.b.Level=2&T1=T3");

    // A name holding "&" arrives whole: the device decodes %26 back to "&" and no parameter is added.
    delete[] made.rule->pName;
    made.rule->pName = dupText("Front & back");
    const std::string head = "action=set&command=add&type=template&template=T2&Name=Front%20%26%20back&E1.Items=CH1&";
    // Only the beginning is compared. That the event part follows the name directly shows that the
    // "&" in the name did not start a parameter of its own.
    EXPECT_EQ(query(4, 1, made.rule.get()).substr(0, head.size()), head);
}

TEST(ScenarioWire, SchedulesSendTheirDays) {
    TimerList listed(new _tagZKV_RuleTimer{});
    listed->index = 2;
    listed->pName = dupText("Nights");
    listed->pStyle = dupText("Weekly");
    // A day has 144 slots in 18 hexadecimal bytes, lowest bit first, and a range excludes its end.
    // Slots 138 to 143 are bits 2 to 7 of the last byte, which gives "fc".
    listed->day[0].pDay = dupText(composeTimeString({{138, 144}}));
    // Slots 0 and 1 give 3 and slots 4 to 7 give f0, so the first byte is "f3". Slots 8 to 11 are
    // the low half of the second byte, "f" without a leading zero.
    listed->day[3].pDay = dupText(composeTimeString({{0, 2}, {4, 12}}));
    const std::string zeros(kEmptyDayString);

    TimerItem weekly = copyTimerItem(*listed);
    // A weekly schedule sends all seven days. Those without text go as zeros instead of being left
    // out.
    EXPECT_EQ(query(3, 4, nullptr, weekly.get()),
              "action=set&command=edit&type=timer&timer=2&style=Weekly&name=Nights&enable=ON"
              "&D0=0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,fc&D1=" + zeros + "&D2=" + zeros +
                  "&D3=f3,f,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0&D4=" + zeros + "&D5=" + zeros + "&D6=" + zeros);

    TimerItem daily(new _tagZKV_RuleTimer{});
    // The only listed schedule has number 2 and the next one is 3, so the unused number 1 is not
    // filled.
    daily->index = uint8_t(nextTimerIdx(listed.get()));
    daily->pName = dupText("Work");
    daily->pStyle = dupText("Daily");
    // Slots 48 to 107 start at byte 6: seven full bytes, 6 to 12, and then slots 104 to 107 as "f"
    // in byte 13.
    daily->day[0].pDay = dupText(composeTimeString({{48, 108}}));
    daily->day[1].pDay = dupText(composeTimeString({{0, 6}}));  // not sent
    EXPECT_EQ(daily->index, 3);
    EXPECT_EQ(query(4, 4, nullptr, daily.get()),
              "action=set&command=add&type=timer&style=Daily&name=Work&enable=ON&D0=0,0,0,0,0,0,ff,ff,ff,ff,ff,ff,ff,f,0,0,0,0");
}

TEST(ScenarioWire, RuleListReplyMarksFixedRulesAndMoreEvents) {
    ZKV::_tagZKV_CGIInfo info{};
    info.iCGICatagoryID = 29;
    info.parameter.rule_info.cmdIdx = 1;
    info.parameter.rule_info.type = 1;
    CGICommand cmd;
    cmd.cmdInfo = info;
    // The four rules cover both ways of marking. With a suffix the name decides: ";1" makes T1.R2
    // fixed and ";0" leaves T6.R2 free. Without one, T6.R1 is fixed and T1.R3 is not, so the
    // template decides.
    cmd.recString = std::string(
        "0\nOK\n"
        "Template.T1.R2.Name=MOTION RECORD;1\nTemplate.T1.R2.Enable=ON\nTemplate.T1.R2.E1=Motion\nTemplate.T1.R2.E2=Alarm\nTemplate.T1.R2.A1=Record\n"
        "Template.T1.R3.Name=Door\nTemplate.T1.R3.Enable=OFF\nTemplate.T1.R3.E1=Door\n"
        "Template.T6.R1.Name=Guard\nTemplate.T6.R2.Name=Other;0\nTemplate.T6.R2.T1=Nights\n");
    _tagZKV_RuleItem* head = nullptr;
    ASSERT_EQ(cmd.ParseCGIData(&head), 1);
    // Takes ownership of the parsed list, so that it is freed even if a later assertion ends the
    // test.
    RuleList rules(head);
    // Lines counts the summary lines kept. T1.R2 comes with E1, E2 and A1 but has only 2, because
    // the second event sets the more-events mark instead of adding a line.
    struct Expect {
        int t, r;
        bool fixed, moreEvents, enabled;
        const char* shown;
        int lines;
    } expected[] = {
        {1, 2, true, true, true, "Motion Record", 2},
        {1, 3, false, false, false, "Door", 1},
        {6, 1, true, false, false, "Guard", 0},
        {6, 2, false, false, false, "Other", 1},
    };
    const _tagZKV_RuleItem* r = rules.get();
    for (const Expect& e : expected) {
        SCOPED_TRACE(std::to_string(e.t) + "," + std::to_string(e.r));
        // Ends the test if the list is shorter than expected, before the null pointer is used. The
        // null check after the loop catches a list that is too long.
        ASSERT_TRUE(r);
        EXPECT_EQ(r->templateIdx, e.t);
        EXPECT_EQ(r->ruleIdx, e.r);
        EXPECT_EQ(bFixed(*r) != 0, e.fixed);
        EXPECT_EQ(bMoreEvents(*r) != 0, e.moreEvents);
        EXPECT_EQ(r->bEnable != 0, e.enabled);
        // The fixed rule's name arrives as "MOTION RECORD" and is shown as "Motion Record"; the
        // suffix is not part of it.
        EXPECT_EQ(shownRuleName(*r, true), e.shown);
        int lines = 0;
        for (const auto* l = r->pKeyValue; l; l = l->pNext) ++lines;
        EXPECT_EQ(lines, e.lines);
        r = r->pNext;
    }
    EXPECT_EQ(r, nullptr);
    // The dots stand for the second event, Alarm, which has no summary line of its own.
    EXPECT_EQ(summaryText(*rules->pKeyValue, bMoreEvents(*rules)), "Motion ...");
    EXPECT_EQ(ruleRowHeight(2, false), 81);
}
