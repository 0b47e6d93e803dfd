// Scenario rule replies (Rule.cgi action 0): the rule list, timers, templates, events and
// actions, template items, properties and a rule's item values, built into linked records.
#include <cstring>

#include "device/CGICommand.h"
#include "device/CGIScan.h"

using namespace ZKV;
using namespace device;

namespace {

// Ignores case on both sides, and an empty text matches no letter.
bool firstLetterIs(std::string_view text, char upper) {
    return !text.empty() && asciiLower(text[0]) == asciiLower(upper);
}

// The node gets its own copies of key and value, so it outlives the reply line. head is a
// reference to the owner's pointer, which lets the first node of an empty chain land in the record
// itself.
void appendKeyValue(ReplyScratch& scratch, _tagZKV_RuleKeyValue*& head, std::string_view key,
                    std::string_view value) {
    auto* node = new _tagZKV_RuleKeyValue{};
    node->pKey = heapCopy(key);
    node->pValue = heapCopy(value);
    appendChain(scratch, &head, head, node);
}

// A chain of event or action nodes named by the elements of a comma list (each element's
// text before its first ";").
_tagZKV_RuleEventOrAction* namedChain(std::string_view list) {
    // slot points at the pointer to be filled next, first head and then each node's pNext, so the
    // first element needs no special case. "Motion;1,Door;0" becomes Motion followed by Door.
    _tagZKV_RuleEventOrAction* head = nullptr;
    _tagZKV_RuleEventOrAction** slot = &head;
    for (auto element : splitAll(list, ',')) {
        auto* node = new _tagZKV_RuleEventOrAction{};
        node->pName = heapCopy(beforeFirst(element, ';'));
        *slot = node;
        slot = &node->pNext;
    }
    return head;
}

// "T%d" and "R%d" parts.
bool readIndexPart(std::string_view part, const char* format, int32_t& value) { return scanInt(part, format, value); }

}  // namespace

// A "Name" line returns a new rule for the caller to link; other lines change the rule passed as
// tail and return null. Their T and R numbers are not compared with that rule, so its lines have
// to follow its "Name" line before the next rule begins.
_tagZKV_RuleItem* CGICommand::ParseRuleListCGI(const char* key, const char* value, _tagZKV_RuleItem* tail) {
    if (!key || !value) return nullptr;
    const std::string_view k(key), v(value);
    if (!startsWith(k, "Template.T")) return nullptr;
    const auto parts = splitAll(k, '.');
    int32_t t = 0, r = 0;
    // "Template.T1.R2.Name" splits into four parts, giving t = 1 and r = 2. Keys without an R part
    // describe the template itself and are left to ParseRuleTemplateCGI.
    if (parts.size() < 3 || !readIndexPart(parts[1], "T%d", t) || !readIndexPart(parts[2], "R%d", r)) return nullptr;
    const std::string_view last = parts.back();

    if (equalsNoCase(last, "Name")) {
        auto* rule = new _tagZKV_RuleItem{};
        const auto fields = splitAll(v, ';');
        rule->pName = heapCopy(fields[0]);
        rule->ruleIdx = static_cast<uint8_t>(r);
        rule->templateIdx = static_cast<uint8_t>(t);
        if (fields.size() >= 2) rule->ruleValue = static_cast<uint32_t>(atoi32(fields[1]));
        // The conditional binds last, so the whole condition selects 1 or 0. The built-in rules
        // are R1 of T6 and both R1 and R2 of T1.
        rule->bBuiltIn = (t == 6 && r == 1) || (t == 1 && (r == 1 || r == 2)) ? 1 : 0;
        return rule;
    }
    if (!tail) return nullptr;
    if (equalsNoCase(last, "Enable")) {
        // Anything that does not start with "OFF" switches the rule on. Timers work the other way
        // round: ParseRuleTimerCGI wants an exact "ON".
        tail->bEnable = startsWith(v, "OFF") ? 0 : 1;
    } else if (equalsNoCase(last, "Deletable")) {
        tail->bDeletable = startsWith(v, "NO") ? 0 : 1;
    } else if (firstLetterIs(last, 'E') || firstLetterIs(last, 'A') || firstLetterIs(last, 'T')) {
        // "Enable" also starts with E, so it must have been handled above or it would count as an
        // event here. Parts starting with A or T skip this check and are appended each time.
        if (firstLetterIs(last, 'E')) {
            // One event is referenced; further ones only mark the rule (once marked, the
            // chain is known to hold an event and is not searched again).
            if (tail->bMultiEvent) return nullptr;
            for (auto* kv = tail->pKeyValue; kv; kv = kv->pNext) {
                if (firstLetterIs(kv->pKey, 'E')) {
                    tail->bMultiEvent = 1;
                    return nullptr;
                }
            }
        }
        appendKeyValue(replyScratch_, tail->pKeyValue, last, v);
    }
    return nullptr;
}

// Returns a new timer for the caller to link, or null when an existing one was changed or the line
// was ignored. The search runs forward from the node passed as tail, so timers ahead of that node
// are not found.
_tagZKV_RuleTimer* CGICommand::ParseRuleTimerCGI(const char* key, const char* value, _tagZKV_RuleTimer* tail) {
    if (!key || !value) return nullptr;
    const std::string_view k(key), v(value);
    if (!startsWith(k, "Timer.T")) return nullptr;
    const auto parts = splitAll(k, '.');
    int32_t t = 0;
    // The prefix "Timer.T" contains a dot, so parts has at least two elements here.
    if (!readIndexPart(parts[1], "T%d", t)) return nullptr;
    const uint8_t index = static_cast<uint8_t>(t);
    _tagZKV_RuleTimer* timer = tail;
    while (timer && timer->index != index) timer = timer->pNext;
    const std::string_view last = parts.back();

    if (equalsNoCase(last, "Name")) {
        // A repeated "Name" for a known index is ignored, which keeps one timer per index and the
        // first name.
        if (timer) return nullptr;
        auto* made = new _tagZKV_RuleTimer{};
        made->index = index;
        made->pName = heapCopy(beforeFirst(v, ';'));
        return made;
    }
    if (!timer) return nullptr;
    int32_t day = 0;
    if (equalsNoCase(last, "Deletable")) {
        if (v == "YES") timer->bDeletable = 1;
    } else if (equalsNoCase(last, "Enable")) {
        if (v == "ON") timer->bEnable = 1;
    } else if (equalsNoCase(last, "Style")) {
        // Style and day texts are replaced, so the last line for a field wins.
        replaceHeapText(timer->pStyle, v);
    } else if (scanInt(last, "D%d", day) && day >= 0 && day <= 6) {
        // The range test keeps day inside the seven entries: "D0" is the first, "D6" the last, and
        // "D7" is ignored.
        replaceHeapText(timer->day[day].pDay, v);
    }
    return nullptr;
}

// Only the T number identifies a template, so every key below "Template.T1" leads to the same
// record. A non-null result is a new node that the caller must link, or the next line would create
// it again.
_tagZKV_RuleTemplate* CGICommand::ParseRuleTemplateCGI(const char* key, const char* value,
                                                       _tagZKV_RuleTemplate* tail) {
    if (!key || !value) return nullptr;
    const std::string_view k(key), v(value);
    if (!startsWith(k, "Template.T")) return nullptr;
    const auto parts = splitAll(k, '.');
    int32_t t = 0;
    if (!readIndexPart(parts[1], "T%d", t)) return nullptr;
    const uint8_t index = static_cast<uint8_t>(t);
    _tagZKV_RuleTemplate* found = tail;
    while (found && found->index != index) found = found->pNext;
    _tagZKV_RuleTemplate* made = nullptr;
    if (!found) {
        // Whatever the property, the first line of a template names it.
        made = found = new _tagZKV_RuleTemplate{};
        made->index = index;
        made->pName = heapCopy(beforeFirst(v, ';'));
    }
    // Runs for new and known templates alike, so a limit that arrives on a template's first line
    // is not lost.
    if (equalsNoCase(parts.back(), "MaxNum")) found->maxNum = static_cast<uint8_t>(atoi32(v));
    return made;
}

// The "Items" line comes first and returns the complete chain. Later lines such as "Event.Motion"
// need that chain as head, hang sub-items below the named node and return null. A name not in the
// chain is ignored.
_tagZKV_RuleEventOrAction* CGICommand::ParseRuleEventOrActionCGI(const char* key, const char* value,
                                                                 _tagZKV_RuleEventOrAction* head) {
    if (!key || !value) return nullptr;
    const std::string_view k(key), v(value);
    // Has to precede the general prefix test, or "Items" would be looked up as the name of an
    // event or action.
    if (startsWith(k, "Event.Items") || startsWith(k, "Action.Items")) return namedChain(v);
    if (!startsWith(k, "Event.") && !startsWith(k, "Action.")) return nullptr;
    const auto parts = splitAll(k, '.');
    _tagZKV_RuleEventOrAction* item = findByName(replyScratch_, head, head, parts[1]);
    if (!item) return nullptr;
    _tagZKV_RuleEventOrAction* subItems = namedChain(v);
    if (!item->pChild) {
        item->pChild = subItems;
    } else {
        // A second key for the same item keeps its first sub-item and puts the new ones
        // behind it; the sub-items they replace are freed.
        freeRuleEventOrActions(item->pChild->pNext);
        // With sub-items A and B present and C and D arriving, the chain becomes A, C, D.
        item->pChild->pNext = subItems;
    }
    return nullptr;
}

// Keeps key and value whole and in order of arrival, without interpreting either.
void CGICommand::ParseRuleTemplateItemCGI(const char* key, const char* value, _tagZKV_RuleTemplate* record) {
    if (!record || !key || !value) return;
    appendKeyValue(replyScratch_, record->pItem, key, value);
}

// Expects "name.Items" first, which creates the properties, and then "name.property.kind", which
// fills one of them. Lines for another record's name are skipped, so the same line can be offered
// to several records.
void CGICommand::ParseRulePropertyCGI(const char* key, const char* value, _tagZKV_RuleEventOrAction* record) {
    if (!record || !record->pName || !key || !value) return;
    const std::string_view k(key), v(value);
    const auto parts = splitAll(k, '.');
    if (parts[0] != record->pName || parts.size() < 2) return;
    if (parts[1] == "Items") {
        _tagZKV_RuleProperty* chain = nullptr;
        _tagZKV_RuleProperty** slot = &chain;
        for (auto element : splitAll(v, ',')) {
            auto* property = new _tagZKV_RuleProperty{};
            property->pName = heapCopy(beforeFirst(element, ';'));
            *slot = property;
            slot = &property->pNext;
        }
        // A second "Items" line adds to the properties already there instead of replacing them.
        appendChain(replyScratch_, &record->pProperty, record->pProperty, chain);
        return;
    }
    _tagZKV_RuleProperty* property = findByName(replyScratch_, &record->pProperty, record->pProperty, parts[1]);
    if (!property) return;
    const std::string_view kind = parts.back();
    if (!equalsNoCase(kind, "MultiList") && !equalsNoCase(kind, "List") && !equalsNoCase(kind, "Edit") &&
        !equalsNoCase(kind, "Switch") && !equalsNoCase(kind, "Bar"))
        return;
    replaceHeapText(property->pKind, kind);
    replaceHeapText(property->pText, v);
    // The number in "(...)" is the property's value; "NUM" forms carry a range, not a value.
    if (!equalsNoCase(kind, "Edit") && !startsWith(v, "NUM")) {
        // "Level(5)" under "List" gives iValue 5. Without a parenthesis the former value stays.
        const size_t open = v.find('(');
        if (open != std::string_view::npos) property->iValue = atoi32(beforeFirst(v.substr(open + 1), ')'));
    }
}

// These keys start directly with the T part, as in "T1.R2.E1", so the indexes sit one place
// earlier than in ParseRuleListCGI. Both must equal those of the record, and the full key is
// stored.
void CGICommand::ParseRuleItemValueCGI(const char* key, const char* value, _tagZKV_RuleItem* record) {
    if (!record || !key || !value) return;
    const std::string_view k(key);
    const auto parts = splitAll(k, '.');
    int32_t t = 0, r = 0;
    if (parts.size() < 3 || !readIndexPart(parts[0], "T%d", t) || t != record->templateIdx ||
        !readIndexPart(parts[1], "R%d", r) || r != record->ruleIdx)
        return;
    // Name and enable state already have their own fields, filled by ParseRuleListCGI.
    if (equalsNoCase(parts[2], "Name") || equalsNoCase(parts[2], "Enable")) return;
    appendKeyValue(replyScratch_, record->pItemValue, k, value);
}
