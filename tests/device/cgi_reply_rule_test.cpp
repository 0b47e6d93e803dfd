// Scenario rule replies: the rule list (built-in and multi-event rules), timers, templates,
// events and actions, template items, properties and item values build the expected chains.
#include <string>

#include "tests/device/reply_test_support.h"

using namespace ZKV;
using replytest::ReplyCase;

namespace {

// Checks how rule replies turn into linked chains, printed in the dumps as items numbered from 1.
// The callback built here sets the command index and type that select the parser, and the
// template, rule or name that narrows its result. Within a reply the order of lines matters, since
// a first line that opens no item leaves the whole reply without a result. The last two tests call
// the parsers directly, so they hold the chain themselves and must free it.
auto rule(uint8_t cmdIdx, uint8_t type, uint8_t templateIdx = 0, uint8_t ruleIdx = 0, char* name = nullptr) {
    return [=](_tagZKV_CGIInfo& i) {
        auto& r = i.parameter.rule_info;
        r.cmdIdx = cmdIdx;
        r.type = type;
        r.templateIdx = templateIdx;
        r.ruleIdx = ruleIdx;
        // Only the pointer is stored, so the text must live until the case has run.
        r.pName = name;
    };
}

TEST(RuleReplies, Table) {
    // A writable array, because the request takes a non-const char pointer, and static, so it
    // outlives the callback that carries it.
    static char motion[] = "Motion";
    const ReplyCase cases[] = {
        {"rule list with built-in and multi-event rules", 29, 0, "@rule_list.txt", "@rule_list.dump", 1, rule(1, 1)},
        {"built-in rule and its value", 29, 0, "0\nOK\nTemplate.T1.R2.Name=Door;5\nTemplate.T1.R3.Name=Gate\n",
         "[1].ruleIdx=2\n[1].templateIdx=1\n[1].bBuiltIn=1\n[1].ruleValue=5\n[1].pName=Door\n"
         "[2].ruleIdx=3\n[2].templateIdx=1\n[2].pName=Gate\n",
         1, rule(1, 1)},
        {"second event sets the multi-event mark", 29, 0,
         "0\nOK\nTemplate.T1.R2.Name=Door\nTemplate.T1.R2.E1=Motion\nTemplate.T1.R2.E2=Door\n",
         "[1].ruleIdx=2\n[1].templateIdx=1\n[1].bMultiEvent=1\n[1].bBuiltIn=1\n[1].pName=Door\n"
         "[1].pKeyValue=E1=Motion\n",
         1, rule(1, 1)},
        {"OFF2 clears the switch", 29, 0, "0\nOK\nTemplate.T4.R1.Name=A\nTemplate.T4.R1.Enable=OFF2\n",
         "[1].ruleIdx=1\n[1].templateIdx=4\n[1].pName=A\n", 1, rule(1, 1)},
        {"on sets the switch", 29, 0, "0\nOK\nTemplate.T4.R1.Name=A\nTemplate.T4.R1.Enable=on\n",
         "[1].bEnable=1\n[1].ruleIdx=1\n[1].templateIdx=4\n[1].pName=A\n", 1, rule(1, 1)},
        {"a rule list that does not begin with a name yields nothing", 29, 0,
         "0\nOK\nTemplate.T1.R2.Enable=ON\nTemplate.T1.R2.Name=Door\n", "", 1, rule(1, 1)},
        {"unreadable rule numbers", 29, 0, "0\nOK\nTemplate.Tx.R1.Name=A\n", "", 1, rule(1, 1)},
        {"timers", 29, 0, "@rule_timers.txt", "@rule_timers.dump", 1, rule(1, 4)},
        {"a timer reply that begins with a switch yields nothing", 29, 0,
         "0\nOK\nTimer.T1.Enable=ON\nTimer.T1.Name=Night\n", "", 1, rule(1, 4)},
        {"day 7 is ignored, day 0 kept", 29, 0, "0\nOK\nTimer.T1.Name=N\nTimer.T1.D7=x\nTimer.T1.D0=y\n",
         "[1].index=1\n[1].pName=N\n[1].D0=y\n", 1, rule(1, 4)},
        {"templates", 29, 0,
         "0\nOK\nTemplate.T1.Name=Security;x\nTemplate.T1.MaxNum=2\nTemplate.T3.MaxNum=4\nTemplate.T3.Name=Ignored\n",
         "[1].index=1\n[1].maxNum=2\n[1].pName=Security\n[2].index=3\n[2].maxNum=4\n[2].pName=4\n", 1, rule(2, 1)},
        {"a template reply of keys it does not know yields nothing", 29, 0, "0\nOK\nRule.T1.Name=A\nTemplate.T1.Name=B\n",
         "", 1, rule(2, 1)},
        {"events with sub-items", 29, 0, "@rule_events.txt", "@rule_events.dump", 1, rule(2, 2)},
        {"actions", 29, 0, "0\nOK\nAction.Items=Push,Siren;s\nAction.Siren=Out1\n",
         "[1].pName=Push\n[2].pName=Siren\n[2].pChild[1].pName=Out1\n", 1, rule(2, 3)},
        {"an event reply that does not begin with the items yields nothing", 29, 0,
         "0\nOK\nEvent.Motion=CH1\nEvent.Items=Motion\n", "", 1, rule(2, 2)},
        {"template items, whatever the key", 29, 0, "0\nOK\nT2.Items=List,xMotion\nAnything=1\n",
         "[1].index=2\n[1].pItem=T2.Items=List,xMotion\n[1].pItem=Anything=1\n", 1, rule(3, 1, 2)},
        {"properties of an event", 29, 0, "@rule_properties.txt", "@rule_properties.dump", 1, rule(3, 2, 0, 0, motion)},
        {"item values of a rule", 29, 0,
         "0\nOK\nT1.R2.Name=Door\nT1.R2.Enable=ON\nT1.R2.I1.Motion.Sensitivity=5\nT1.R3.I1.Motion.Sensitivity=6\n"
         "T2.R2.I1.X=7\nT1.R2=short\nT1.R2.I2.Door.Area=2\n",
         "[1].ruleIdx=2\n[1].templateIdx=1\n[1].pItemValue=T1.R2.I1.Motion.Sensitivity=5\n"
         "[1].pItemValue=T1.R2.I2.Door.Area=2\n",
         1, rule(4, 9, 1, 2)},
        {"other command indexes parse nothing", 29, 0, "0\nOK\nTemplate.T1.R1.Name=A\n", "", 1, rule(5, 1)},
    };
    replytest::runReplyCases(cases);
}

// The parsers on their own, with the chain the dispatcher would hand them.
TEST(RuleReplies, ListParserWorksOnTheTailItIsGiven) {
    CGICommand cmd;
    // An event key without a rule to hang it on yields nothing.
    EXPECT_EQ(cmd.ParseRuleListCGI("Template.T1.R2.E1", "x", nullptr), nullptr);
    // A name line makes a new item and returns it; a null return means there is nothing new to
    // link.
    _tagZKV_RuleItem* first = cmd.ParseRuleListCGI("Template.T1.R1.Name", "A", nullptr);
    ASSERT_NE(first, nullptr);
    // The action is stored in the given tail, so the result is null although the line was used.
    EXPECT_EQ(cmd.ParseRuleListCGI("Template.T1.R1.A1", "Push", first), nullptr);
    EXPECT_EQ(cmd.ParseRuleListCGI("Template.T1.R1.Q1", "ignored", first), nullptr);
    ASSERT_NE(first->pKeyValue, nullptr);
    EXPECT_STREQ(first->pKeyValue->pKey, "A1");
    // The list ends after A1, which shows that the Q1 line was dropped and not stored.
    EXPECT_EQ(first->pKeyValue->pNext, nullptr);
    freeRuleItems(first);
}

TEST(RuleReplies, PropertyNumberOnlyFromParenthesesOfNonEditKinds) {
    // The number is read from after the opening parenthesis, and the closing one may be missing:
    // "(12" gives 12. MultiList, Edit and the unknown Dial leave the field alone even when a
    // number stands there.
    struct Case {
        const char* key;
        const char* value;
        int iValue;
    } cases[] = {
        {"Motion.P.Bar", "(7)0~9", 7},     {"Motion.P.Switch", "x(1)", 1},   {"Motion.P.MultiList", "NUM(3)", -1},
        {"Motion.P.Edit", "STR(8)", -1},   {"Motion.P.List", "no number", -1}, {"Motion.P.bar", "(12", 12},
        {"Motion.P.Dial", "(4)", -1},
    };
    for (const auto& c : cases) {
        _tagZKV_RuleEventOrAction node{};
        // Six letters and the null make seven. The name has to equal the first part of the keys
        // below for them to reach this node.
        node.pName = new char[7]{'M', 'o', 't', 'i', 'o', 'n', '\0'};
        CGICommand cmd;
        // This line creates property P; without it pProperty would be null on the next line and
        // the second call would have no property to fill.
        cmd.ParseRulePropertyCGI("Motion.Items", "P", &node);
        // A mark outside the expected numbers tells a field left untouched from one that was set.
        node.pProperty->iValue = -1;
        cmd.ParseRulePropertyCGI(c.key, c.value, &node);
        EXPECT_EQ(node.pProperty->iValue, c.iValue) << c.key << "=" << c.value;
        // The node is on the stack, so its name and its property chain are released separately.
        delete[] node.pName;
        freeRuleProperties(node.pProperty);
    }
}

}  // namespace
