// Scenario-rule records: the rules, timers, key/value pairs and property definitions that the
// rule replies build and the scenario editor edits and sends back. Plain records, allocated
// zero-filled; their texts are heap copies owned by the node, and chains are linked through
// pNext. The scenario editor owns and frees every chain.
#pragma once

#include <cstdint>

namespace ZKV {

struct _tagZKV_RuleKeyValue {
    char* pKey;
    char* pValue;
    _tagZKV_RuleKeyValue* pNext;
};

// One property definition of an event, action or template item.
struct _tagZKV_RuleProperty {
    int32_t iValue;
    char* pName;
    char* pKind;  // "MultiList", "List", "Edit", "Switch" or "Bar"
    char* pText;  // the type text ("STR(32)", "B64_STR(64)", ...) or the choices
    _tagZKV_RuleProperty* pNext;
};

// One configured item of a rule, as the scenario editor fills it.
struct _tagZKV_RuleMiscItem {
    uint8_t bFlag;
    uint8_t itemIdx;   // 0-based; sent as I<itemIdx + 1>
    uint8_t itemKind;  // 0 an item of a list group, 1 a reference to a template, else properties only
    uint8_t bSpare;
    int32_t templateIdx;  // the referenced template (itemKind 1); its low 8 bits are sent
    char* pName;
    _tagZKV_RuleKeyValue* pDefine;        // the template item defining the group; not owned
    _tagZKV_RuleProperty* pPropertyDef;   // the group's property definitions; not owned
    _tagZKV_RuleKeyValue* pValueList;           // property name -> value; owned
    _tagZKV_RuleMiscItem* pNext;
};

struct _tagZKV_RuleItem {
    uint8_t bEnable;
    uint8_t bDeletable;
    uint8_t bSpare2;
    uint8_t ruleIdx;
    uint8_t templateIdx;
    uint8_t bMultiEvent;
    uint8_t bSpare6;
    uint8_t bBuiltIn;
    uint32_t ruleValue;
    char* pName;
    _tagZKV_RuleKeyValue* pKeyValue;   // event, action and timer references
    _tagZKV_RuleKeyValue* pItemValue;  // item values
    _tagZKV_RuleMiscItem* pMiscItem;   // the editor's items
    _tagZKV_RuleItem* pNext;
};

struct _tagZKV_RuleTimeSegment {
    uint8_t fromSlot;
    uint8_t toSlot;
    uint8_t bSpare[2];
    _tagZKV_RuleTimeSegment* pNext;
};

struct _tagZKV_RuleTimerDay {
    char* pDay;  // the day's slots as the device writes them
    _tagZKV_RuleTimeSegment* pSegment;
};

// One named schedule.
struct _tagZKV_RuleTimer {
    uint8_t index;
    uint8_t bEnable;
    uint8_t bSpare2;
    uint8_t bDeletable;
    char* pName;
    char* pStyle;  // "Daily" or another style
    _tagZKV_RuleTimerDay day[7];
    _tagZKV_RuleTimer* pNext;
};

}  // namespace ZKV
