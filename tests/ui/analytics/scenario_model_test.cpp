// The scenario model's pure rules: template parts, property kinds and defaults, item texts, item
// ordering, copies, titles, receivers, rule item assembly, part choices and schedules.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "compat/Base64.h"
#include "ui/analytics/ScenarioModel.h"

using namespace analytics;

namespace {

using Pairs = std::vector<std::pair<const char*, const char*>>;

// Builds the linked list in the order given by appending at the tail. The returned handle owns the
// head and, through pNext, the rest; a test that hands the list to a rule or template calls
// release() on it.
KeyValueList keyValues(const Pairs& pairs) {
    KeyValueList list;
    _tagZKV_RuleKeyValue* last = nullptr;
    for (const auto& [k, v] : pairs) {
        auto* n = new _tagZKV_RuleKeyValue{dupText(k), dupText(v), nullptr};
        // Only the first node goes into the owning handle; later ones hang on the node before
        // them, so no node has two owners.
        if (last) last->pNext = n;
        else list.reset(n);
        last = n;
    }
    return list;
}

struct Prop {
    const char* name;
    const char* kind;
    // The definition text, stored as pText. Its form depends on the kind: options such as
    // "Off:0,On:1" for a list, "5:90" for a bar, "NUM(3:60)" or "STR(16)" for an edit field.
    const char* define;
};

// Makes one definition node per Prop, in order. The fields are set one by one after
// value-initialisation, so whatever is not named here stays zero.
PropertyList properties(const std::vector<Prop>& props) {
    PropertyList list;
    _tagZKV_RuleProperty* last = nullptr;
    for (const Prop& p : props) {
        auto* n = new _tagZKV_RuleProperty{};
        n->pName = dupText(p.name);
        n->pKind = dupText(p.kind);
        n->pText = dupText(p.define);
        if (last) last->pNext = n;
        else list.reset(n);
        last = n;
    }
    return list;
}

TemplateList makeTemplate(int index, const char* textOfTemplate, const Pairs& lines = {}, int maxNum = 0) {
    TemplateList t(new _tagZKV_RuleTemplate{});
    t->index = uint8_t(index);
    t->maxNum = uint8_t(maxNum);
    t->pName = dupText(textOfTemplate);
    // The template takes the lines over from the handle, so they must not be freed separately.
    t->pItem = keyValues(lines).release();
    // Splitting reads the template text, so it has to come after pName is set. Without it
    // pPartList stays empty and templatePart() finds nothing.
    splitTemplateParts(*t);
    return t;
}

// A catalogue: groups of entries, every entry loaded with the given properties (shared).
struct Catalogue {
    CatalogueList list;
    // Searches the entries inside the groups, not the group names, and returns the first match or
    // null. The result still belongs to the catalogue, so tests use it to set the loaded flag and
    // properties in place.
    _tagZKV_RuleEventOrAction* entry(const char* name) {
        for (auto* g = list.get(); g; g = g->pNext)
            for (auto* e = g->pChild; e; e = e->pNext)
                if (std::strcmp(e->pName, name) == 0) return e;
        return nullptr;
    }
};

// Links on two levels: groups through pNext, and each group's entries through pChild and then
// pNext. Entries start not loaded and without properties; a test that needs either sets it through
// entry().
Catalogue catalogue(const std::vector<std::pair<const char*, std::vector<const char*>>>& groups) {
    Catalogue c;
    _tagZKV_RuleEventOrAction* lastGroup = nullptr;
    for (const auto& [group, entries] : groups) {
        auto* g = new _tagZKV_RuleEventOrAction{};
        g->pName = dupText(group);
        // Starts afresh for each group; carried over, it would hang the next group's entries on
        // the previous group's chain.
        _tagZKV_RuleEventOrAction* lastEntry = nullptr;
        for (const char* name : entries) {
            auto* e = new _tagZKV_RuleEventOrAction{};
            e->pName = dupText(name);
            if (lastEntry) lastEntry->pNext = e;
            else g->pChild = e;
            lastEntry = e;
        }
        if (lastGroup) lastGroup->pNext = g;
        else c.list.reset(g);
        lastGroup = g;
    }
    return c;
}

// Makes schedules with an index and a name only. Flags, style and days stay zero or null until a
// test fills them in.
TimerList timers(const std::vector<std::pair<int, const char*>>& list) {
    TimerList head;
    _tagZKV_RuleTimer* last = nullptr;
    for (const auto& [index, name] : list) {
        auto* t = new _tagZKV_RuleTimer{};
        t->index = uint8_t(index);
        t->pName = dupText(name);
        if (last) last->pNext = t;
        else head.reset(t);
        last = t;
    }
    return head;
}

// Returns a loose item that the caller has to hand on, normally to insertRuleItem(), which also
// numbers it; until then itemIdx is 0.
_tagZKV_RuleMiscItem* item(int part, const char* name, const _tagZKV_RuleKeyValue* define = nullptr) {
    auto* m = new _tagZKV_RuleMiscItem{};
    partIdx(*m) = uint8_t(part);
    m->pName = dupText(name);
    // Points to the template's part and is not owned, so the template has to outlive the item. The
    // cast is needed only because the field is not const.
    m->pDefine = const_cast<_tagZKV_RuleKeyValue*>(define);
    return m;
}

// The rule's items as "part:index:name" in list order.
std::vector<std::string> itemsText(const _tagZKV_RuleItem& rule) {
    std::vector<std::string> out;
    for (const auto* m = rule.pMiscItem; m; m = m->pNext)
        out.push_back(std::to_string(partIdx(*m)) + ":" + std::to_string(m->itemIdx) + ":" + std::string(text(m->pName)));
    return out;
}

// Puts label runs in square brackets so that one string shows both the text and where the runs
// split.
std::string runsText(const std::vector<TextRun>& runs) {
    std::string out;
    for (const TextRun& r : runs) out += r.isLabel ? "[" + r.text + "]" : r.text;
    return out;
}

std::vector<std::string> partsText(const _tagZKV_RuleTemplate& t) {
    std::vector<std::string> out;
    for (const auto* p = t.pPartList; p; p = p->pNext) out.push_back(std::string(text(p->pKey)) + "=" + std::string(text(p->pValue)));
    return out;
}

}  // namespace

TEST(ScenarioModel, TemplateParts) {
    struct Case {
        const char* name;
        const char* text;
        // A part's text is all that stands between the parentheses, key included. One without a
        // key is listed too, so "(note)" gives "=note" and counts as a part.
        std::vector<std::string> parts;  // key=text
        // Here the parentheses stay and only the key goes: "(Event,#E1)" becomes "(Event)". In the
        // description the parentheses of a part with a key go as well, and its label becomes a run
        // of its own.
        const char* chooser;
        const char* description;  // labels in []
    } cases[] = {
        {"no parentheses", "Record on motion", {}, "Record on motion", "Record on motion"},
        {"two groups", "When (Event,#E1) do (Action,#A1)", {"E1=Event,#E1", "A1=Action,#A1"}, "When (Event) do (Action)",
         "When [Event] do [Action]"},
        {"three parts with a schedule", "If (Motion,#E1) then (Push,#A1) during (Schedule,#T1).",
         {"E1=Motion,#E1", "A1=Push,#A1", "T1=Schedule,#T1"}, "If (Motion) then (Push) during (Schedule).",
         "If [Motion] then [Push] during [Schedule]."},
        {"a lone opening", "Broken (part", {}, "Broken (part", "Broken (part"},
        {"a lone opening after a part", "(A,#E1) and (rest", {"E1=A,#E1"}, "(A) and (rest", "[A] and (rest"},
        {"an opening inside a part is ordinary", "x (in (side,#E2) y", {"E2=in (side,#E2"}, "x (in (side) y",
         "x [in (side] y"},
        {"a part without a key", "plain (note) (Go,#A1)", {"=note", "A1=Go,#A1"}, "plain (note) (Go)",
         "plain (note) [Go]"},
        {"empty", "", {}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = makeTemplate(1, c.text);
        EXPECT_EQ(partsText(*t), c.parts);
        EXPECT_EQ(partCount(*t), int(c.parts.size()));
        EXPECT_EQ(templateChooserText(c.text), c.chooser);
        EXPECT_EQ(runsText(templateDescription(c.text)), c.description);
    }
    // Splitting again replaces the parts.
    auto t = makeTemplate(3, "(E,#E1)(A,#A1)");
    splitTemplateParts(*t);
    EXPECT_EQ(partCount(*t), 2);
    // Part numbers start at 1, so for two parts 0 and 3 both give null, and 0 is what
    // partIndexOf() answers for no part.
    EXPECT_EQ(partIndexOf(*t, templatePart(*t, 2)), 2);
    EXPECT_EQ(templatePart(*t, 3), nullptr);
    EXPECT_EQ(templatePart(*t, 0), nullptr);
    EXPECT_EQ(partIndexOf(*t, nullptr), 0);
}

// The label ends at the first comma and the key needs ",#" before it: "Push,more,#A2" gives "Push"
// and "A2", while "Motion,E1" has no key. The kind comes from the key's first letter, and only a
// capital E, A or T counts.
TEST(ScenarioModel, PartTexts) {
    struct Case {
        const char* text;
        const char* label;
        const char* key;
        PartKind kind;
    } cases[] = {
        {"Motion,#E1", "Motion", "E1", PartKind::Event},
        {"Push,more,#A2", "Push", "A2", PartKind::Action},
        {"Schedule,#T1", "Schedule", "T1", PartKind::Schedule},
        {"Other,#X1", "Other", "X1", PartKind::None},
        {"lower,#e1", "lower", "e1", PartKind::None},
        {"no key", "no key", "", PartKind::None},
        {"Motion,E1", "Motion", "", PartKind::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(partLabel(c.text), c.label);
        EXPECT_EQ(partKey(c.text), c.key);
        EXPECT_EQ(partKind(c.text), c.kind);
    }
}

TEST(ScenarioModel, TemplatesAndRuleCounts) {
    TemplateList list = makeTemplate(1, "(E,#E1)", {{"T1.E1.Max", "2"}, {"T1.A1.Max", "0"}, {"T1.E1", "All"}});
    // The second template is released into the first one's pNext, so the list handle frees both.
    list->pNext = makeTemplate(6, "(E,#E1)(A,#A1)", {{"T6.A1.Max", "x"}}).release();
    EXPECT_EQ(findTemplate(list.get(), 6), list->pNext);
    EXPECT_EQ(findTemplate(list.get(), 2), nullptr);
    // The limit is looked up as "T<template>.<part>.Max", here "T1.E1.Max". A line that is absent
    // and a value that is not a number, as the "x" of template 6, both give 0.
    EXPECT_EQ(partMaxItems(*list, "E1"), 2);
    EXPECT_EQ(partMaxItems(*list, "A1"), 0);
    EXPECT_EQ(partMaxItems(*list, "T1"), 0);
    EXPECT_EQ(partMaxItems(*list->pNext, "A1"), 0);
    EXPECT_STREQ(templateProperty(*list, "T1.E1"), "All");
    // Property names must match in case.
    EXPECT_EQ(templateProperty(*list, "t1.e1"), nullptr);

    RuleList rules(new _tagZKV_RuleItem{});
    rules->templateIdx = 6;
    rules->pNext = new _tagZKV_RuleItem{};
    rules->pNext->templateIdx = 6;
    rules->pNext->pNext = new _tagZKV_RuleItem{};
    rules->pNext->pNext->templateIdx = 9;
    // A stale count, to show that countRules() sets the numbers anew instead of adding to them.
    // Two rules name template 6, none names template 1, and the rule of template 9 has no template
    // in the list.
    ruleCount(*list) = 5;
    countRules(list.get(), rules.get());
    EXPECT_EQ(ruleCount(*list), 0);
    EXPECT_EQ(ruleCount(*list->pNext), 2);
}

TEST(ScenarioModel, PropertyKindsRangesAndDefaults) {
    struct Case {
        Prop prop;
        PropertyKind kind;
        // Zero stands for "does not apply": a range for bars and number fields only, a length for
        // the other edit fields only.
        int min, max, maxLen;
        // A list or switch starts with its first option's value, a multi-list with all of them
        // ("1,2,3"), and a bar or number with its minimum. Text has no default, and neither does a
        // list without options.
        const char* value;  // default, null for none
    } cases[] = {
        {{"Mode", "List", "Off:0,On:1,Auto:2"}, PropertyKind::List, 0, 0, 0, "0"},
        {{"Mode", "list", "Low:l"}, PropertyKind::List, 0, 0, 0, "l"},
        {{"Mode", "List", ""}, PropertyKind::List, 0, 0, 0, nullptr},
        {{"Ch", "MultiList", "CH1:1,CH2:2,CH3:3"}, PropertyKind::MultiList, 0, 0, 0, "1,2,3"},
        {{"On", "SWITCH", "No:0,Yes:1"}, PropertyKind::Switch, 0, 0, 0, "0"},
        {{"Level", "Bar", "5:90"}, PropertyKind::Bar, 5, 90, 0, "5"},
        {{"Delay", "Edit", "NUM(3:60)"}, PropertyKind::Number, 3, 60, 0, "3"},
        {{"Delay", "edit", "NUM(-5:5)"}, PropertyKind::Number, -5, 5, 0, "-5"},
        {{"Text", "Edit", "B64_STR(32)"}, PropertyKind::Base64Text, 0, 0, 32, nullptr},
        {{"Mail", "Edit", "EMAIL_ADDR_B64_STR(32)"}, PropertyKind::Receivers, 0, 0, 32, nullptr},
        {{"Title", "Edit", "STR(16)"}, PropertyKind::Text, 0, 0, 16, nullptr},
        {{"Other", "Edit", "ANY(8"}, PropertyKind::Text, 0, 0, 0, nullptr},
        {{"lower prefix", "Edit", "num(1:2)"}, PropertyKind::Text, 0, 0, 1, nullptr},
        {{"What", "Knob", "1:2"}, PropertyKind::Unknown, 0, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.prop.kind) + " " + c.prop.define);
        auto p = properties({c.prop});
        // Kind names match in any case ("list", "SWITCH"), but the prefix inside an edit
        // definition does not: "num(1:2)" is plain text with a maximum length of 1, not a number.
        EXPECT_EQ(propertyKind(*p), c.kind);
        EXPECT_EQ(numberRange(*p).min, c.min);
        EXPECT_EQ(numberRange(*p).max, c.max);
        // The length is read between the parentheses, so "STR(16)" gives 16, while "ANY(8" without
        // its closing one gives 0.
        EXPECT_EQ(maxLen(*p), c.maxLen);
        const auto value = defaultValue(*p);
        if (c.value) {
            EXPECT_EQ(value, std::string(c.value));
        } else {
            EXPECT_FALSE(value);
        }
    }
    // Each option is "label:value"; one without a colon serves as both, as "bare" does.
    const auto options = optionList("Off:0,On:1,bare");
    ASSERT_EQ(options.size(), 3u);
    EXPECT_EQ(options[1].label, "On");
    EXPECT_EQ(options[1].value, "1");
    EXPECT_EQ(options[2].label, "bare");
    EXPECT_EQ(options[2].value, "bare");
    EXPECT_TRUE(optionList("").empty());

    auto props = properties({{"Mode", "List", "Off:0,On:1"}, {"Text", "Edit", "STR(8)"}});
    // Every property gets a line, in the same order, even when it has no default. Its value is
    // then null, which later marks it as not filled in.
    KeyValueList values = defaultValues(props.get());
    ASSERT_TRUE(values && values->pNext);
    EXPECT_STREQ(values->pKey, "Mode");
    EXPECT_STREQ(values->pValue, "0");
    EXPECT_STREQ(values->pNext->pKey, "Text");
    EXPECT_EQ(values->pNext->pValue, nullptr);
    EXPECT_EQ(findProperty(props.get(), "Text"), props->pNext);
    EXPECT_EQ(findProperty(props.get(), "text"), nullptr);
    // Points into `values`, so setValue() changes the list itself. Passing nullopt takes the value
    // away again instead of storing an empty text.
    _tagZKV_RuleKeyValue* text = findValue(values.get(), "Text");
    ASSERT_EQ(text, values->pNext);
    setValue(*text, "hello");
    EXPECT_STREQ(text->pValue, "hello");
    setValue(*text, std::nullopt);
    EXPECT_EQ(text->pValue, nullptr);
}

TEST(ScenarioModel, ComposePropertyString) {
    auto props = properties({{"Mode", "List", "Off:0,On:1"},
                             {"Ch", "MultiList", "CH1:1,CH2:2,CH3:3"},
                             {"Sw", "Switch", "No:n,Yes:y"},
                             {"Level", "Bar", "0:100"},
                             {"Note", "Edit", "STR(8)"},
                             {"Odd", "Knob", "x"}});
    struct Case {
        const char* name;
        // The item's value lines decide what is shown and in which order; a property without a
        // line here, as in "no values", does not appear.
        Pairs values;
        // False asks for the short text: at most three lines, with " ..." put straight after the
        // third when there are more.
        bool full;
        const char* text;
        // True when some value is null or empty, even one past the third line that the short text
        // leaves out. A value that matches no option or no property shows nothing but does not
        // count as incomplete.
        bool incomplete;
    } cases[] = {
        {"no values", {}, true, "", false},
        {"list and multilist labels", {{"Mode", "1"}, {"Ch", "3,1"}}, true, "Mode:On\r\nCh:CH3,CH1", false},
        {"switch, bar and text as they are", {{"Sw", "y"}, {"Level", "42"}, {"Note", "hi"}}, true, "Sw:Yes\r\nLevel:42\r\nNote:hi",
         false},
        {"empty and missing values", {{"Note", ""}, {"Mode", nullptr}}, true, "Note:\r\nMode:", true},
        {"unknown property and kind show the name only", {{"Gone", "5"}, {"Odd", "5"}}, true, "Gone:\r\nOdd:", false},
        {"a value matching no option", {{"Mode", "7"}}, true, "Mode:", false},
        {"short text: three lines and more", {{"Mode", "0"}, {"Sw", "n"}, {"Level", "1"}, {"Note", "x"}}, false,
         "Mode:Off\r\nSw:No\r\nLevel:1 ...", false},
        {"short text of exactly three", {{"Mode", "0"}, {"Sw", "n"}, {"Level", "1"}}, false, "Mode:Off\r\nSw:No\r\nLevel:1", false},
        {"an empty value past the third line still counts", {{"Mode", "0"}, {"Sw", "n"}, {"Level", "1"}, {"Note", ""}}, false,
         "Mode:Off\r\nSw:No\r\nLevel:1 ...", true},
        {"full text of four", {{"Mode", "0"}, {"Sw", "n"}, {"Level", "1"}, {"Note", "x"}}, true,
         "Mode:Off\r\nSw:No\r\nLevel:1\r\nNote:x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        _tagZKV_RuleMiscItem m{};
        // Starts at 1 so that the complete cases show the flag being cleared and not merely left
        // alone.
        bIncomplete(m) = 1;
        m.pPropertyDef = props.get();
        // Both lists are only lent to the item: the handles own them and must outlive the call
        // below.
        KeyValueList values = keyValues(c.values);
        m.pValueList = values.get();
        // For the values {"Ch", "3,1"} the labels come out as "CH3,CH1", in the order of the value
        // and not of the options. Lines are joined with "\r\n" and the last has none after it.
        EXPECT_EQ(composePropertyString(m, c.full), c.text);
        EXPECT_EQ(bIncomplete(m), c.incomplete ? 1 : 0);
    }
}

TEST(ScenarioModel, DetailHeightGrowsWithLines) {
    const double one = heightForDetail("Mode:On", 240);
    EXPECT_GT(one, 10);
    // The height is a whole number of points, so cutting off the fraction must change nothing.
    EXPECT_EQ(one, double(long(one)));
    EXPECT_GT(heightForDetail("Mode:On\r\nCh:CH1\r\nSw:Yes", 240), one);
    // Spaces count as wide characters, so a spaced text wraps no later than the same text without them.
    EXPECT_GE(heightForDetail("a b c d e f g h i j k l m n o p q r s t u v w x y z a b c d", 60),
              heightForDetail("abcdefghijklmnopqrstuvwxyzabcd", 60));
}

TEST(ScenarioModel, InsertionByPartOrderAndRemoval) {
    _tagZKV_RuleItem rule{};
    RuleList owner(new _tagZKV_RuleItem{});  // frees the items at the end
    // The steps build on each other: each adds one item to the list the step before left, so their
    // order matters.
    struct Step {
        int part;
        const char* name;
        std::vector<std::string> after;
    } steps[] = {
        {2, "a1", {"2:0:a1"}},
        {1, "e1", {"1:0:e1", "2:0:a1"}},
        {2, "a2", {"1:0:e1", "2:0:a1", "2:1:a2"}},
        {3, "t", {"1:0:e1", "2:0:a1", "2:1:a2", "3:0:t"}},
        {1, "e2", {"1:0:e1", "1:1:e2", "2:0:a1", "2:1:a2", "3:0:t"}},
        {0, "zero", {"0:0:zero", "1:0:e1", "1:1:e2", "2:0:a1", "2:1:a2", "3:0:t"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // The item goes behind the last one of its own part and before any higher part, and gets
        // the next number within the part. So "e2" of part 1 lands between "e1" and "a1" as 1:1.
        // The rule owns it from here on.
        insertRuleItem(*owner, item(s.part, s.name));
        EXPECT_EQ(itemsText(*owner), s.after);
    }
    (void)rule;
    EXPECT_EQ(itemsOfPart(*owner, 2).size(), 2u);
    EXPECT_TRUE(entryChosen(*owner, 1, "e2"));
    EXPECT_FALSE(entryChosen(*owner, 2, "e2"));

    // Deleting the first of two renumbers the second to 0; the last one leaves none behind.
    EXPECT_TRUE(removeRuleItem(*owner, itemsOfPart(*owner, 2)[0]));
    EXPECT_EQ(itemsText(*owner), (std::vector<std::string>{"0:0:zero", "1:0:e1", "1:1:e2", "2:0:a2", "3:0:t"}));
    EXPECT_FALSE(removeRuleItem(*owner, itemsOfPart(*owner, 2)[0]));
    EXPECT_TRUE(removeRuleItem(*owner, itemsOfPart(*owner, 1)[0]));
    EXPECT_EQ(itemsText(*owner), (std::vector<std::string>{"0:0:zero", "1:0:e2", "3:0:t"}));
    _tagZKV_RuleMiscItem stranger{};
    EXPECT_FALSE(removeRuleItem(*owner, &stranger));
    // A new item after a removal numbers after the part's last.
    insertRuleItem(*owner, item(1, "e3"));
    EXPECT_EQ(itemsText(*owner), (std::vector<std::string>{"0:0:zero", "1:0:e2", "1:1:e3", "3:0:t"}));
}

TEST(ScenarioModel, NewEntryItemTakesDefaultsWhenLoaded) {
    Catalogue events = catalogue({{"Motion", {"CH1", "CH2"}}});
    auto props = properties({{"Sense", "Bar", "3:9"}, {"Note", "Edit", "STR(4)"}});
    auto* loaded = events.entry("CH1");
    // The flag is what tells a loaded entry from one whose properties are still to come; "CH2"
    // below stays without it.
    bLoaded(*loaded) = 1;
    loaded->pProperty = props.release();

    MiscItemList a(newEntryItem(*loaded));
    EXPECT_STREQ(a->pName, "CH1");
    EXPECT_EQ(a->itemKind, kItemEntry);
    // The definitions are shared with the catalogue entry, not copied, while the values are the
    // item's own.
    EXPECT_EQ(a->pPropertyDef, loaded->pProperty);
    ASSERT_TRUE(a->pValueList && a->pValueList->pNext);
    // "Sense" takes the minimum of "3:9"; "Note" is a text and starts without a value.
    EXPECT_STREQ(a->pValueList->pValue, "3");
    EXPECT_EQ(a->pValueList->pNext->pValue, nullptr);

    MiscItemList b(newEntryItem(*events.entry("CH2")));
    EXPECT_STREQ(b->pName, "CH2");
    // An entry not loaded yet gives an item with a name only. Null definitions and values mean
    // "not known", and properties have to be supplied later.
    EXPECT_EQ(b->pPropertyDef, nullptr);
    EXPECT_EQ(b->pValueList, nullptr);
}

TEST(ScenarioModel, CopiesAreDeep) {
    TemplateList t = makeTemplate(2, "(E,#E1)(A,#A1)");
    RuleList rule(new _tagZKV_RuleItem{});
    rule->bEnable = 1;
    rule->templateIdx = 2;
    rule->ruleIdx = 4;
    rule->ruleValue = 7;
    bEditable(*rule) = 1;
    rule->pName = dupText("Door");
    rule->pKeyValue = keyValues({{"E1", "Motion"}}).release();
    rule->pItemValue = keyValues({{"T2.R4.E1.Items", "CH1"}}).release();
    rule->pNext = new _tagZKV_RuleItem{};  // not copied
    insertRuleItem(*rule, item(1, "CH1", templatePart(*t, 1)));
    rule->pMiscItem->pValueList = keyValues({{"Sense", "4"}}).release();
    insertRuleItem(*rule, item(2, "Push", templatePart(*t, 2)));

    // The copy holds this one rule: its own texts, lines, items and values, but no pNext, so
    // freeing it does not touch the rest of the list.
    RuleList copy = copyRuleItem(*rule);
    EXPECT_EQ(copy->pNext, nullptr);
    EXPECT_EQ(copy->ruleIdx, 4);
    EXPECT_EQ(copy->ruleValue, 7u);
    EXPECT_EQ(bEditable(*copy), 1);
    // The pointers must differ and the texts agree; checking the text alone would also pass for a
    // shared pointer, which both handles would then free.
    EXPECT_NE(copy->pName, rule->pName);
    EXPECT_STREQ(copy->pName, "Door");
    EXPECT_STREQ(copy->pKeyValue->pValue, "Motion");
    EXPECT_STREQ(copy->pItemValue->pKey, "T2.R4.E1.Items");
    EXPECT_EQ(itemsText(*copy), itemsText(*rule));
    EXPECT_NE(copy->pMiscItem, rule->pMiscItem);
    // The part definition belongs to the template and is shared, so the template has to outlive
    // both the rule and its copy.
    EXPECT_EQ(copy->pMiscItem->pDefine, rule->pMiscItem->pDefine);
    EXPECT_NE(copy->pMiscItem->pValueList, rule->pMiscItem->pValueList);
    EXPECT_STREQ(copy->pMiscItem->pValueList->pValue, "4");
    // Changing the copy leaves the original alone.
    removeRuleItem(*copy, copy->pMiscItem);
    EXPECT_EQ(itemsText(*rule).size(), 2u);
    EXPECT_EQ(copyRuleItemKeyValue(nullptr), nullptr);
}

TEST(ScenarioModel, ApplyNeedsTitleTemplateAndEveryPart) {
    TemplateList t = makeTemplate(1, "(E,#E1)(A,#A1)(S,#T1)");
    RuleList rule(new _tagZKV_RuleItem{});
    EXPECT_FALSE(ruleComplete(*rule, t.get(), "Title"));
    insertRuleItem(*rule, item(1, "e"));
    // Parts 1 and 3 are filled and 2 is still empty: having items, or reaching the last part, is
    // not enough. All three need at least one.
    insertRuleItem(*rule, item(3, "s"));
    EXPECT_FALSE(ruleComplete(*rule, t.get(), "Title"));
    insertRuleItem(*rule, item(2, "a"));
    EXPECT_TRUE(ruleComplete(*rule, t.get(), "Title"));
    // An empty title alone is enough to hold the rule back, although acceptTitle() takes an empty
    // text.
    EXPECT_FALSE(ruleComplete(*rule, t.get(), ""));
    EXPECT_FALSE(ruleComplete(*rule, nullptr, "Title"));
}

TEST(ScenarioModel, Titles) {
    // The limit is 63 characters, and one more is refused. The four characters &, <, > and ; are
    // refused wherever they stand.
    const std::string longest(63, 'x');
    struct Case {
        std::string text;
        bool accepted;
    } cases[] = {
        {"Front door", true}, {"", true},     {longest, true}, {longest + "x", false},
        {"A & B", false},     {"a<b", false}, {"a>b", false},  {"a;b", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(acceptTitle(c.text), c.accepted);
    }
    // 63 two-byte characters are 63 characters.
    std::string wide;
    // Each "\xc3\xa9" is one UTF-8 character of two bytes, so the text has 126 bytes and still
    // fits. The "a" added below makes it 64 characters.
    for (int i = 0; i < 63; ++i) wide += "\xc3\xa9";
    EXPECT_TRUE(acceptTitle(wide));
    EXPECT_FALSE(acceptTitle(wide + "a"));
}

TEST(ScenarioModel, EmailAddresses) {
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {
        {"a@b.co", true},
        {"first.last+tag%x_y-z@mail.example.org", true},
        {"a@b-c.d.ee", true},
        {"a@b.c", false},
        {"@b.com", false},
        {"a@.com", false},
        {"a@..com", true},  // the domain part may begin with "."
        {"a@com", false},
        {"a@b.c0m", false},
        {"a b@c.com", false},
        {"a@b@c.com", false},
        {"a@b.com ", false},
        {"", false},
        {"a@b.abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcd", true},   // 64 letters
        {"a@b.abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcde", false}, // 65
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isValidEmail(c.text), c.valid);
    }
}

TEST(ScenarioModel, Receivers) {
    struct Case {
        const char* name;
        std::string list;
        const char* add;
        // The largest size allowed, or 0 for no limit. The size counted is the old list plus 2
        // plus the addition, and it must stay below the limit.
        int maxLen;
        ReceiverAdd result;
        // What the list holds afterwards. When nothing is added, because the address is there
        // already or there is no room, it stays as it was.
        std::string after;
    } cases[] = {
        {"first", "", "a@b.co", 32, ReceiverAdd::Added, "a@b.co"},
        {"second", "a@b.co", "c@d.co", 32, ReceiverAdd::Added, "a@b.co;c@d.co"},
        {"already there", "a@b.co;c@d.co", "c@d.co", 32, ReceiverAdd::AlreadyThere, "a@b.co;c@d.co"},
        // size = 6 + 2 + 6 = 14: maxLen 15 takes it, 14 does not.
        {"just fits", "a@b.co", "c@d.co", 15, ReceiverAdd::Added, "a@b.co;c@d.co"},
        {"at the limit", "a@b.co", "c@d.co", 14, ReceiverAdd::TooMany, "a@b.co"},
        {"first at the limit", "", "a@b.co", 8, ReceiverAdd::TooMany, ""},
        {"no limit", std::string(500, 'x'), "c@d.co", 0, ReceiverAdd::Added, std::string(500, 'x') + ";c@d.co"},
        {"several from the book", "a@b.co", "c@d.co;e@f.co", 64, ReceiverAdd::Added, "a@b.co;c@d.co;e@f.co"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string list = c.list;
        EXPECT_EQ(addReceivers(list, c.add, c.maxLen), c.result);
        EXPECT_EQ(list, c.after);
    }
}

TEST(ScenarioModel, ShownNamesSummariesAndRowHeights) {
    RuleList rule(new _tagZKV_RuleItem{});
    rule->pName = dupText("MOTION RECORD");
    EXPECT_EQ(shownRuleName(*rule, true), "MOTION RECORD");  // no name flag
    // This value carries the flag for a predefined name. A title is replaced only when the flag is
    // set, handling is on and the table knows the text, as the checks around it show one by one.
    rule->ruleValue = 1;
    EXPECT_EQ(shownRuleName(*rule, true), "Motion Record");
    EXPECT_EQ(shownRuleName(*rule, false), "MOTION RECORD");
    // dupText() allocates with new[], so the old name is freed with delete[] before it is
    // replaced; the rule frees the new one.
    delete[] rule->pName;
    rule->pName = dupText("My rule");
    EXPECT_EQ(shownRuleName(*rule, true), "My rule");
    // Not a mere change of case: the shown title can be worded quite differently, so it has to
    // come from the table. The look-up matches case exactly.
    EXPECT_EQ(predefinedTitle("PUSH VIDEO TRIGGERED BY CAMERA ALARM"),
              std::string("Motion & Camera Alarm In Guard Mode Trigger Push Video"));
    EXPECT_FALSE(predefinedTitle("motion record"));

    struct Case {
        const char* key;
        const char* value;
        bool more;
        const char* text;
    } cases[] = {
        {"E1", "Motion;CH1(Front);x", false, "Motion(Front)"},
        {"E1", "Motion;no bracket;(x)", false, "Motion"},
        {"E1", "Motion;x;y,Alarm In;(In 1)", false, "Motion,Alarm In(In 1)"},
        {"e1", "Motion", true, "Motion ..."},
        {"A1", "Push", true, "Push"},
        {"T1", "Weekdays;z", false, "Weekdays"},
        {"E1", "", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        KeyValueList line = keyValues({{c.key, c.value}});
        // An event line holds entries parted by commas and fields parted by semicolons. Each entry
        // keeps its first field and the bracket of its second: "Motion;CH1(Front);x" gives
        // "Motion(Front)", and a bracket in the third field is ignored. The " ..." is added for
        // event keys only, in either case.
        EXPECT_EQ(summaryText(*line, c.more), c.text);
    }

    // Indexed by the number of summary lines. Three and four share a height, because a row shows
    // no more than three lines.
    const double wide[] = {40, 65, 90, 115, 115}, narrow[] = {40, 60, 81, 105, 105};
    for (int lines = 0; lines < 5; ++lines) {
        EXPECT_EQ(ruleRowHeight(lines, true), wide[lines]);
        EXPECT_EQ(ruleRowHeight(lines, false), narrow[lines]);
    }
}

TEST(ScenarioModel, DayStringsAndRanges) {
    struct Case {
        const char* name;
        // Ranges count ten-minute slots from midnight, 144 a day, and leave out their end: {48,
        // 108} runs from 08:00 up to 18:00.
        DayRanges ranges;
        // Eighteen bytes in hex without leading zeros, eight slots each, the earliest in the
        // lowest bit. Slots 138 to 143 are bits 2 to 7 of byte 17, which makes "fc". Slots 6 to 9
        // fill the top two bits of byte 0 and the lowest two of byte 1: "c0,3".
        const char* dayString;
        std::vector<std::string> texts;
    } cases[] = {
        {"empty", {}, "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0", {}},
        {"23:00 to midnight", {{138, 144}}, "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,fc", {"23:00 - 24:00"}},
        {"two ranges sharing byte 0", {{0, 2}, {4, 12}}, "f3,f,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0",
         {"00:00 - 00:20", "00:40 - 02:00"}},
        {"whole day", {{0, 144}}, "ff,ff,ff,ff,ff,ff,ff,ff,ff,ff,ff,ff,ff,ff,ff,ff,ff,ff", {"00:00 - 24:00"}},
        {"across a byte boundary", {{6, 10}}, "c0,3,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0", {"01:00 - 01:40"}},
        {"working hours", {{48, 108}}, "0,0,0,0,0,0,ff,ff,ff,ff,ff,ff,ff,f,0,0,0,0", {"08:00 - 18:00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is checked in both directions, so writing the ranges and reading the string
        // back must give the same day.
        EXPECT_EQ(composeTimeString(c.ranges), c.dayString);
        EXPECT_EQ(composeTimeSegment(c.dayString), c.ranges);
        std::vector<std::string> texts;
        for (const TimeSegment& r : c.ranges) texts.push_back(segmentText(r));
        EXPECT_EQ(texts, c.texts);
    }
    EXPECT_EQ(std::string(kEmptyDayString), composeTimeString({}));
    // What devices may write besides: upper case, a short string, junk and surplus bytes.
    struct Decode {
        // Lenient reading: junk, an empty field and a value too big for a byte count as no slots
        // but keep their place. In "zz,3,,100" the 3 is byte 1 and gives slots 8 and 9. Bytes
        // after the eighteenth are ignored.
        const char* dayString;
        DayRanges ranges;
    } decodes[] = {
        {"FF,1", {{0, 9}}},
        {"3", {{0, 2}}},
        {"", {}},
        {"zz,3,,100", {{8, 10}}},
        {"0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,80,ff,ff", {{143, 144}}},
    };
    for (const Decode& d : decodes) {
        SCOPED_TRACE(d.dayString);
        EXPECT_EQ(composeTimeSegment(d.dayString), d.ranges);
    }
}

TEST(ScenarioModel, TimesToSlots) {
    EXPECT_EQ(slotOfTime(23, 0, false), 138);
    // The flag marks the end of a range. Midnight as an end is slot 144, the end of the day, while
    // as a start it is slot 0.
    EXPECT_EQ(slotOfTime(0, 0, true), 144);
    EXPECT_EQ(slotOfTime(0, 0, false), 0);
    // 8 * 6 + 3 = 51: the minutes are divided by ten and the rest is dropped.
    EXPECT_EQ(slotOfTime(8, 35, true), 51);  // cut down to the ten-minute step
    EXPECT_EQ(slotOfTime(23, 50, true), 143);
}

TEST(ScenarioModel, InsertingRangesMerges) {
    struct Case {
        const char* name;
        // Ranges in a day are sorted and apart, neither overlapping nor touching; every expected
        // result keeps that form.
        DayRanges day;
        TimeSegment added;
        DayRanges after;
    } cases[] = {
        {"into an empty day", {}, {48, 54}, {{48, 54}}},
        {"touching before: 08-09 beside 09-10", {{54, 60}}, {48, 54}, {{48, 60}}},
        {"touching after", {{48, 54}}, {54, 60}, {{48, 60}}},
        {"inside changes nothing", {{48, 60}}, {48, 51}, {{48, 60}}},
        {"before, apart", {{54, 60}}, {0, 6}, {{0, 6}, {54, 60}}},
        {"after, apart", {{0, 6}}, {54, 60}, {{0, 6}, {54, 60}}},
        {"between, apart", {{0, 6}, {100, 110}}, {54, 60}, {{0, 6}, {54, 60}, {100, 110}}},
        {"bridging two", {{0, 6}, {10, 20}, {30, 40}}, {6, 30}, {{0, 40}}},
        {"covering several and more", {{10, 12}, {14, 16}, {18, 20}}, {5, 25}, {{5, 25}}},
        {"overlapping the start of one", {{10, 20}, {30, 40}}, {25, 35}, {{10, 20}, {25, 40}}},
        {"an empty range adds nothing", {{10, 20}}, {30, 30}, {{10, 20}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DayRanges day = c.day;
        // The range takes in whatever it overlaps or touches. {6, 30} meets the end of {0, 6},
        // covers {10, 20} and meets the start of {30, 40}, so one range {0, 40} remains. An empty
        // range such as {30, 30} is dropped.
        insertTimeSegment(day, c.added);
        EXPECT_EQ(day, c.after);
    }
}

TEST(ScenarioModel, ScheduleRecords) {
    TimerList list = timers({{0, "Always"}, {3, "Nights"}});
    // One more than the 3 in use; the gap at 1 and 2 is not filled. Without any schedule the
    // numbering starts at 0.
    EXPECT_EQ(nextTimerIdx(list.get()), 4);
    EXPECT_EQ(nextTimerIdx(nullptr), 0);
    EXPECT_EQ(findTimer(list.get(), "Nights"), list->pNext);
    EXPECT_EQ(findTimer(list.get(), "nights"), nullptr);

    _tagZKV_RuleTimer& nights = *list->pNext;
    nights.bEnable = 1;
    bSelectable(nights) = 1;
    nights.bDeletable = 1;
    nights.pStyle = dupText("Weekly");
    nights.day[6].pDay = dupText("0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,fc");
    nights.day[6].pSegment = new ZKV::_tagZKV_RuleTimeSegment{138, 144, {}, nullptr};
    TimerItem copy = copyTimerItem(nights);
    EXPECT_EQ(copy->index, 3);
    EXPECT_EQ(copy->bEnable, 1);
    EXPECT_EQ(bSelectable(*copy), 1);
    EXPECT_EQ(copy->bDeletable, 1);
    EXPECT_STREQ(copy->pName, "Nights");
    EXPECT_STREQ(copy->pStyle, "Weekly");
    EXPECT_STREQ(copy->day[6].pDay, nights.day[6].pDay);
    EXPECT_NE(copy->day[6].pDay, nights.day[6].pDay);
    // The segments are not copied, only the day string, so code that needs them on the copy has to
    // build them from the string.
    EXPECT_EQ(copy->day[6].pSegment, nullptr);
    EXPECT_EQ(copy->day[0].pDay, nullptr);
    EXPECT_EQ(copy->pNext, nullptr);
}

TEST(ScenarioModel, RenamingAScheduleReachesSummariesAndItems) {
    RuleList rules(new _tagZKV_RuleItem{});
    // The same name stands under an event key and a schedule key, to show that the key decides.
    // The lower-case "t2" counts as a schedule key too.
    rules->pKeyValue = keyValues({{"E1", "Nights"}, {"T1", "Nights"}, {"t2", "Days"}}).release();
    insertRuleItem(*rules, item(1, "Nights"));  // an event item of that name stays
    auto* schedule = item(2, "Nights");
    // The kind, not the part number or the name, marks an item as a schedule, so it has to be set
    // for the rename to reach it.
    schedule->itemKind = kItemSchedule;
    insertRuleItem(*rules, schedule);
    rules->pNext = new _tagZKV_RuleItem{};
    rules->pNext->pKeyValue = keyValues({{"T1", "Nights2"}}).release();

    // Walks all rules and answers whether anything was renamed. Names must match as a whole, so
    // "Nights2" in the second rule stays.
    EXPECT_TRUE(renameSchedule(rules.get(), "Nights", "Late"));
    EXPECT_STREQ(rules->pKeyValue->pValue, "Nights");
    EXPECT_STREQ(rules->pKeyValue->pNext->pValue, "Late");
    EXPECT_STREQ(rules->pMiscItem->pName, "Nights");
    EXPECT_STREQ(rules->pMiscItem->pNext->pName, "Late");
    EXPECT_STREQ(rules->pNext->pKeyValue->pValue, "Nights2");
    EXPECT_TRUE(renameSchedule(rules.get(), "Days", "Daytime"));
    EXPECT_STREQ(rules->pKeyValue->pNext->pNext->pValue, "Daytime");
    // Event items and event summaries are not schedules.
    EXPECT_FALSE(renameSchedule(rules.get(), "Nights", "Other"));
    EXPECT_STREQ(rules->pKeyValue->pValue, "Nights");
    EXPECT_STREQ(rules->pMiscItem->pName, "Nights");
}

TEST(ScenarioModel, ChoicesOfAPart) {
    Catalogue events = catalogue({{"Motion", {"CH1", "CH2"}}, {"Alarm", {"In1", "In2"}}});
    Catalogue actions = catalogue({{"Notify", {"Push", "Mail"}}});
    bLoaded(*events.entry("CH2")) = 1;
    const _tagZKV_RuleProperty* shared = events.entry("CH2")->pProperty = properties({{"Sense", "Bar", "1:5"}}).release();
    TimerList schedules = timers({{1, "Always"}, {2, "Nights"}, {3, "Days"}});
    // Seven parts, each a separate case; choose(n) below takes them by their number from 1. Names
    // in a property line are parted by commas and end at a semicolon, so "CH2;x" means CH2, and
    // the unknown "Nope" is skipped.
    TemplateList t = makeTemplate(4, "(E,#E1)(A,#A1)(S,#T1)(X,#X1)(N,#E2)(O,#A2)(Q,#T2)",
                                  {{"T4.E1", "CH2;x,In2,Nope"},
                                   {"T4.A1", "all"},
                                   {"T4.T1", "Nights,Days;y"},
                                   {"T4.X1", "All"},
                                   {"T4.A2", "Nothing,Here"},
                                   {"T4.T2", "ALL"}});

    // Prints groups and entries on one line, as in "Motion:CH2 Alarm:In2", so a filtered list can
    // be compared at a glance.
    auto names = [](const _tagZKV_RuleEventOrAction* list) {
        std::string out;
        for (const auto* g = list; g; g = g->pNext) {
            out += std::string(g->pName) + ":";
            for (const auto* e = g->pChild; e; e = e->pNext) out += std::string(e->pName) + (e->pNext ? "," : "");
            out += g->pNext ? " " : "";
        }
        return out;
    };
    auto choose = [&](int part) {
        return composeDisplayEventOrActionList(t.get(), templatePart(*t, part), events.list.get(), actions.list.get(),
                                               schedules.get());
    };

    // A list: filtered copies, empty groups dropped, loaded state and properties shared.
    PartChoices e1 = choose(1);
    EXPECT_EQ(e1.kind, PartKind::Event);
    ASSERT_TRUE(e1.filtered);
    // `list` points into `filtered` here, so it can be used only as long as the PartChoices object
    // lives.
    EXPECT_EQ(e1.list, e1.filtered.get());
    EXPECT_EQ(names(e1.list), "Motion:CH2 Alarm:In2");
    EXPECT_EQ(bLoaded(*e1.list->pChild), 1);
    // The property pointer is the catalogue's own while the name is a copy, so the catalogue must
    // outlive the filtered list.
    EXPECT_EQ(e1.list->pChild->pProperty, shared);
    EXPECT_NE(e1.list->pChild->pName, events.entry("CH2")->pName);

    // Properties arriving later reach the filtered copy.
    bLoaded(*events.entry("In2")) = 1;
    const _tagZKV_RuleProperty* late = events.entry("In2")->pProperty = properties({{"Level", "Bar", "0:9"}}).release();
    // The filtered copy has its own loaded flag and property pointer, so news in the catalogue
    // does not show there until this call carries it over.
    updateDisplayEventOrActionItems(events.list.get(), e1.filtered.get());
    EXPECT_EQ(bLoaded(*e1.list->pNext->pChild), 1);
    EXPECT_EQ(e1.list->pNext->pChild->pProperty, late);

    PartChoices a1 = choose(2);  // "all" in any case
    EXPECT_EQ(a1.kind, PartKind::Action);
    // When everything may be chosen no copy is made: `list` is the catalogue itself and `filtered`
    // stays empty.
    EXPECT_EQ(a1.list, actions.list.get());
    EXPECT_FALSE(a1.filtered);

    PartChoices t1 = choose(3);
    EXPECT_EQ(t1.kind, PartKind::Schedule);
    // Schedules are never copied. The choice is marked on the shared list through the selectable
    // flag, so choosing for another schedule part overwrites the marks of this one.
    EXPECT_EQ(t1.timers, schedules.get());
    EXPECT_EQ(bSelectable(*schedules), 0);
    EXPECT_EQ(bSelectable(*schedules->pNext), 1);
    EXPECT_EQ(bSelectable(*schedules->pNext->pNext), 1);
    EXPECT_TRUE(choose(4).empty());  // a key of no known kind

    // Two cases that look alike: no line for the part leaves nothing to choose, while a line whose
    // names match no entry falls back to the whole catalogue.
    PartChoices none = choose(5);  // no property line: nothing to choose
    EXPECT_TRUE(none.empty());
    PartChoices nothingLeft = choose(6);  // no entry named: the whole catalogue
    EXPECT_EQ(nothingLeft.list, actions.list.get());
    EXPECT_FALSE(nothingLeft.filtered);

    choose(7);  // "ALL": every schedule
    for (auto* s = schedules.get(); s; s = s->pNext) EXPECT_EQ(bSelectable(*s), 1);

    // A schedule part without a property line leaves the schedules as they are.
    TemplateList bare = makeTemplate(5, "(S,#T1)(E,#E1)");
    // Cleared first because the call before had set every flag to 1; only a 0 that survives shows
    // that the flags were left alone.
    bSelectable(*schedules) = 0;
    PartChoices plain =
        composeDisplayEventOrActionList(bare.get(), templatePart(*bare, 1), events.list.get(), nullptr, schedules.get());
    EXPECT_EQ(plain.timers, schedules.get());
    EXPECT_EQ(bSelectable(*schedules), 0);
    EXPECT_TRUE(composeDisplayEventOrActionList(nullptr, templatePart(*bare, 1), nullptr, nullptr, schedules.get()).empty());
    EXPECT_TRUE(composeDisplayEventOrActionList(bare.get(), nullptr, nullptr, nullptr, schedules.get()).empty());
    // No catalogue yet: nothing.
    TemplateList allEvents = makeTemplate(6, "(E,#E1)", {{"T6.E1", "All"}});
    EXPECT_TRUE(composeDisplayEventOrActionList(allEvents.get(), allEvents->pPartList, nullptr, nullptr, nullptr).empty());
}

TEST(ScenarioModel, RuleItemAssembly) {
    TemplateList t = makeTemplate(2, "When (Ev,#E1) do (Act,#A1) during (Sch,#T1) and (Odd,#X1)");
    Catalogue events = catalogue({{"Motion", {"CH1", "CH2"}}});
    Catalogue actions = catalogue({{"Notify", {"Mail", "Push"}}});
    // Kept to check later that the item points to these very definitions and not to a copy.
    const _tagZKV_RuleProperty* eventProps = events.entry("CH1")->pProperty =
        properties({{"Sense", "Bar", "1:9"}, {"Note", "Edit", "B64_STR(32)"}, {"Mode", "List", "A:a,B:b"}}).release();
    auto mailProps = properties({{"To", "Edit", "EMAIL_ADDR_B64_STR(64)"}, {"Subject", "Edit", "STR(16)"}});
    bLoaded(*events.entry("CH1")) = 1;
    // Push is loaded without properties; Mail's properties are fetched on the way.
    bLoaded(*actions.entry("Push")) = 1;
    TimerList schedules = timers({{1, "Always"}, {5, "Nights"}});

    RuleList rule(new _tagZKV_RuleItem{});
    rule->templateIdx = 2;
    rule->ruleIdx = 7;
    // A value key reads template, rule, part, item number from 1, entry and property. Order
    // counts: a value is looked for only after its part's "Items" line, so the "Mode" line in
    // front is passed over. Letter case does not matter, as the "sense" line shows.
    KeyValueList values = keyValues({
        {"T2.R7.E1.I1.CH1.Mode", "b"},  // before the Items line: not found
        {"T2.R7.E1.Items", "CH1;extra,Ghost"},
        {"t2.r7.e1.i1.ch1.sense", "4"},
        {"T2.R7.E1.I1.CH1.Note", compat::base64Encode("caf\xc3\xa9 & more").c_str()},
        {"T2.R7.A1.Items", "Mail,Push"},
        {"T2.R7.A1.I1.Mail.To", compat::base64Encode("a@b.co;c@d.co").c_str()},
        {"T2.R7.A1.I1.Mail.Subject", "Hi%20there"},
        {"T2.R7.T10", "Always"},  // another part's key
        {"T2.R7.T1", "Nights;more"},
    });
    std::vector<std::string> fetched;
    // Stands in for asking the device. It notes each call and must set `loaded`; the definitions
    // it returns stay owned by `mailProps`, which therefore has to outlive the items.
    PropertiesOf fetch = [&](const _tagZKV_RuleEventOrAction& entry, int type, bool& loaded) {
        fetched.push_back(std::string(entry.pName) + "/" + std::to_string(type));
        loaded = true;
        return static_cast<const _tagZKV_RuleProperty*>(mailProps.get());
    };
    MiscItemList items =
        assembleRuleItems(*rule, values.get(), t.get(), events.list.get(), actions.list.get(), schedules.get(), fetch);
    // A single call: CH1 and Push are loaded already, and "Ghost" is not in the catalogue, so
    // there is no entry to ask about.
    EXPECT_EQ(fetched, std::vector<std::string>{"Mail/3"});

    // The rule takes the items over and frees them. Those that could not be resolved keep their
    // place without a name: "1:1:" for Ghost and "4:0:" for the part of no known kind.
    rule->pMiscItem = items.release();
    EXPECT_EQ(itemsText(*rule),
              (std::vector<std::string>{"1:0:CH1", "1:1:", "2:0:Mail", "2:1:Push", "3:0:Nights", "4:0:"}));
    const auto* ch1 = rule->pMiscItem;
    EXPECT_EQ(ch1->pDefine, templatePart(*t, 1));
    EXPECT_EQ(ch1->pPropertyDef, eventProps);
    // "Sense" and "Note" come from the device, the latter decoded from Base64. "Mode" falls back
    // to its first option "a", because its line came too early.
    KeyValueList expected = keyValues({{"Sense", "4"}, {"Note", "caf\xc3\xa9 & more"}, {"Mode", "a"}});
    // Runs while either list has a node, so a list that is too short or too long fails the
    // assertion instead of ending the loop quietly.
    for (auto *v = ch1->pValueList, *e = expected.get(); v || e; v = v->pNext, e = e->pNext) {
        ASSERT_TRUE(v && e);
        EXPECT_STREQ(v->pKey, e->pKey);
        EXPECT_STREQ(v->pValue, e->pValue);
    }
    const auto* ghost = ch1->pNext;
    EXPECT_EQ(ghost->pName, nullptr);
    EXPECT_EQ(ghost->pValueList, nullptr);
    const auto* mail = ghost->pNext;
    EXPECT_STREQ(mail->pValueList->pValue, "a@b.co;c@d.co");
    // Only the Base64 kinds are decoded. A plain text stays as the device sent it, "%20" included.
    EXPECT_STREQ(mail->pValueList->pNext->pValue, "Hi%20there");
    EXPECT_EQ(mail->pNext->pValueList, nullptr);
    const auto* nights = mail->pNext->pNext;
    EXPECT_EQ(nights->itemKind, kItemSchedule);
    // The number is looked up by name in the schedule list. The key "T2.R7.T10" is not taken for
    // part T1, or "Always" with number 1 would stand here.
    EXPECT_EQ(timerIdx(*nights), 5);
    EXPECT_EQ(nights->pDefine, templatePart(*t, 3));

    // No template, or no lines: nothing; a schedule name that is not listed: number 0.
    RuleList orphan(new _tagZKV_RuleItem{});
    orphan->templateIdx = 9;
    EXPECT_FALSE(assembleRuleItems(*orphan, values.get(), t.get(), nullptr, nullptr, nullptr, nullptr));
    KeyValueList gone = keyValues({{"T2.R7.T1", "Gone"}, {"T2.R7.E1.I1.CH1.Note", "!!!notbase64"}, {"T2.R7.E1.Items", "CH1"},
                                   {"T2.R7.E1.I1.CH1.Note", "!!!notbase64"}});
    // The null callback is never needed, since CH1 is loaded. Without an actions catalogue and an
    // action line the result goes from the event straight to the schedule, in template order
    // although "T1" came first in the lines.
    MiscItemList few = assembleRuleItems(*rule, gone.get(), t.get(), events.list.get(), nullptr, nullptr, nullptr);
    ASSERT_TRUE(few && few->pNext);
    EXPECT_STREQ(few->pName, "CH1");
    EXPECT_STREQ(few->pValueList->pValue, "1");           // the Bar's default
    EXPECT_EQ(few->pValueList->pNext->pValue, nullptr);   // not Base64: no value
    EXPECT_STREQ(few->pNext->pName, "Gone");
    EXPECT_EQ(timerIdx(*few->pNext), 0);
}
