// Rule.cgi (category 29): reading scenario rules and timers, switching, deleting, and the
// serialisation of a timer or a rule's items into an add or edit query.
#include <strings.h>

#include "compat/Log.h"
#include "device/CGIQueries.h"
#include "device/CGIQueryUtil.h"
#include "device/CGIRequest.h"
#include "device/CGIRuleRecords.h"

namespace device {
namespace {

using namespace query;
using ZKV::_tagZKV_CGIInfo;
using ZKV::_tagZKV_RuleItem;
using ZKV::_tagZKV_RuleKeyValue;
using ZKV::_tagZKV_RuleMiscItem;
using ZKV::_tagZKV_RuleProperty;
using ZKV::_tagZKV_RuleTimer;

// Refusal code. q may hold the first part of a query when it is returned, so the caller must not
// send q without checking for 1.
constexpr int kNoRequest = -5;
// Stands in for a day whose text is null. It enters the query as it is, while a caller's day text
// is escaped.
constexpr const char* kEmptyDay = "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0";

// substr clamps to the length of the text, so a text shorter than the prefix compares unequal
// instead of throwing.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Only a missing name or rule item is refused. A command or type without a branch leaves q as it
// came in, which is empty from the public ruleQuery, and still returns 1.
int readQuery(const ZKV::_tagZKV_RuleCommand& r, std::string& q) {
    switch (r.cmdIdx) {
    case 1:
        if (r.type == 1) q = "action=query&command=list_setting_item&type=template";
        else if (r.type == 4) q = "action=query&command=list_setting_item&type=timer";
        return 1;
    case 2:
        if (r.type == 1) q = "action=query&command=list_define_item&type=template";
        else if (r.type == 2) q = "action=query&command=list_define_item&type=event";
        else if (r.type == 3) q = "action=query&command=list_define_item&type=action";
        return 1;
    case 3:
        if (r.type == 1) {
            q = fmt("action=query&command=property&type=template&item=T%d", r.templateIdx);
        } else if (r.type == 2 || r.type == 3) {
            // Types 2 and 3 are looked up by name, so without one there is nothing to ask for;
            // type 1 needs only its index.
            if (!r.pName) return kNoRequest;
            q = std::string("action=query&command=property&type=") + (r.type == 2 ? "event" : "action") +
                "&item=" + urlQueryEncode(r.pName);
        }
        return 1;
    case 4:
        if (!r.pRuleItem) return kNoRequest;
        q = fmt("action=query&command=item_value&type=template&template=%d&rule=%d", r.pRuleItem->templateIdx,
                r.pRuleItem->ruleIdx);
        return 1;
    default: return 1;
    }
}

// Add and edit share everything but the head: edit also names the timer's index. A null style or
// name is sent as an empty value, and only a null timer is refused.
int timerQuery(const _tagZKV_RuleTimer* timer, bool edit, std::string& q) {
    if (!timer) return kNoRequest;
    const std::string style = escapeQueryValue(cstr(timer->pStyle));
    const std::string name = urlQueryEncode(cstr(timer->pName));
    q = edit ? fmt("action=set&command=edit&type=timer&timer=%d&style=%s&name=%s&enable=ON", timer->index,
                   style.c_str(), name.c_str())
             : fmt("action=set&command=add&type=timer&style=%s&name=%s&enable=ON", style.c_str(), name.c_str());
    // The style "Daily", compared with case, sends D0 alone. Any other style sends D0 to D6, so
    // day must then have seven usable entries.
    const int days = cstr(timer->pStyle) == "Daily" ? 1 : 7;
    for (int d = 0; d < days; ++d) {
        const char* day = timer->day[d].pDay;
        q += fmt("&D%d=", d) + (day ? escapeQueryValue(day) : std::string(kEmptyDay));
    }
    vm_log("%s", q.c_str());
    return 1;
}

// The key prefix of a group: the second comma-separated element of the defining item's value,
// without its first character. False when the definition does not give one.
bool groupPrefix(const _tagZKV_RuleKeyValue* define, std::string& prefix) {
    if (!define || !define->pValue) return false;
    std::string_view value(define->pValue);
    size_t comma = value.find(',');
    if (comma == std::string_view::npos) return false;
    std::string_view second = value.substr(comma + 1);
    // For "a,Xfoo,b" the second element is "Xfoo" and the prefix "foo". A value ending at its
    // first comma gives an empty prefix and still counts as found.
    second = second.substr(0, second.find(','));
    prefix = std::string(second.substr(second.empty() ? 0 : 1));
    return true;
}

// A property value as its definition wants it on the wire.
std::string propertyValue(const _tagZKV_RuleProperty* defs, const char* key, const char* value) {
    // The first definition whose name equals the key decides. Without a match, or with a kind
    // other than Edit, the value is simply escaped; value itself must not be null.
    for (const auto* d = defs; d; d = d->pNext) {
        if (!d->pName || !key || std::strcmp(d->pName, key) != 0) continue;
        if (d->pKind && strcasecmp(d->pKind, "Edit") == 0) {
            std::string_view type = cstr(d->pText);
            // Base64 text is returned without further escaping, whereas the STR types are
            // percent-encoded by urlQueryEncode. A null pText matches no prefix and falls through
            // to the plain escape.
            if (startsWith(type, "B64_STR") || startsWith(type, "EMAIL_ADDR_B64_STR")) return base64Encode(value);
            if (startsWith(type, "STR")) return urlQueryEncode(value);
        }
        break;
    }
    return escapeQueryValue(value);
}

// Walks the items once and opens a new group whenever pDefine changes, comparing pointers and not
// contents. Items of one group must therefore stand next to each other, or its head would be
// written again. A refusal midway leaves the part already built in q.
int ruleQuery(const _tagZKV_RuleItem* rule, bool edit, std::string& q) {
    if (!rule) return kNoRequest;
    const std::string name = urlQueryEncode(cstr(rule->pName));
    q = edit ? fmt("action=set&command=edit&type=template&template=T%d&rule=%d&Name=%s", rule->templateIdx,
                   rule->ruleIdx, name.c_str())
             : fmt("action=set&command=add&type=template&template=T%d&Name=%s", rule->templateIdx, name.c_str());
    const _tagZKV_RuleKeyValue* previous = nullptr;
    std::string prefix;
    for (const _tagZKV_RuleMiscItem* m = rule->pMiscItem; m; m = m->pNext) {
        // The first item is tested separately because a null pDefine would equal the initial
        // previous, slip past groupPrefix and be written with an empty prefix.
        if (m == rule->pMiscItem || m->pDefine != previous) {
            if (!groupPrefix(m->pDefine, prefix)) {
                // The query may carry secrets (Base64 property values): log where it stopped, not what it holds.
                vm_log_warning("??? rule T%d item %d has no group definition", rule->templateIdx, m->itemIdx + 1);
                return kNoRequest;
            }
            q += "&" + escapeQueryValue(prefix);
            if (m->itemKind == 0) {
                q += ".Items=";
                bool first = true;
                // The names are gathered from the whole list at the group's first item, since
                // Items has to precede the property values that follow. Three items a, b and c of
                // one definition give ".Items=a,b,c".
                for (const _tagZKV_RuleMiscItem* o = rule->pMiscItem; o; o = o->pNext) {
                    if (o->pDefine != m->pDefine) continue;
                    if (!first) q += ',';
                    q += urlQueryEncode(cstr(o->pName));
                    first = false;
                }
            }
        }
        previous = m->pDefine;
        if (m->itemKind == 1) {
            // Completes the "&prefix" just written, so this kind carries a template reference and
            // no property values. Only the low byte is sent: 261 becomes "=T5".
            q += fmt("=T%d", m->templateIdx & 0xFF);
        } else {
            // Items of a list group and items with properties only: their property values.
            for (const _tagZKV_RuleKeyValue* v = m->pValueList; v; v = v->pNext) {
                // Empty values are left out altogether, so the device is not told about a property
                // that was cleared.
                if (!v->pValue || !*v->pValue) continue;
                // itemIdx counts from 0 but the query from 1: prefix "foo", itemIdx 0, name "cam",
                // key "k" and value "v" give "&foo.I1.cam.k=v".
                q += "&" + escapeQueryValue(prefix) + fmt(".I%d.", m->itemIdx + 1) + escapeQueryValue(cstr(m->pName)) +
                     "." + escapeQueryValue(cstr(v->pKey)) + "=" + propertyValue(m->pPropertyDef, v->pKey, v->pValue);
            }
        }
    }
    vm_log("rule query for T%d of %zu characters", rule->templateIdx, q.size());
    return 1;
}

}  // namespace

// Action 0 reads and action 1 changes; another action returns 1 with q empty. The overload with
// three arguments serialises a rule for commands 3 and 4.
int ruleQuery(const _tagZKV_CGIInfo& info, std::string& q) {
    q.clear();
    const auto& r = info.parameter.rule_info;
    if (info.iCGIActionID == 0) return readQuery(r, q);
    if (info.iCGIActionID != 1) return 1;
    switch (r.cmdIdx) {
    case 1:
        if (!r.pRuleItem) return kNoRequest;
        // Only the value 1 enables the rule; another nonzero value is sent as OFF.
        q = fmt("action=set&command=edit&type=template&template=T%d&rule=%d&Enable=%s", r.pRuleItem->templateIdx,
                r.pRuleItem->ruleIdx, r.pRuleItem->bEnable == 1 ? "ON" : "OFF");
        return 1;
    case 2:
        if (r.type == 1) {
            if (!r.pRuleItem) return kNoRequest;
            q = fmt("action=set&command=del&type=template&template=T%d&rule=%d", r.pRuleItem->templateIdx,
                    r.pRuleItem->ruleIdx);
        } else if (r.type == 2) {
            q = fmt("action=set&command=del&type=timer&timer=%d", r.timerIdx);
        }
        return 1;
    case 3:
    case 4:
        // Command 3 edits and command 4 adds, which is all the boolean tells the serialisers. Null
        // items are refused inside them.
        if (r.type == 4) return timerQuery(r.pTimeItem, r.cmdIdx == 3, q);
        if (r.type == 1) return ruleQuery(r.pRuleItem, r.cmdIdx == 3, q);
        vm_log_warning("??? Rule.cgi: no change of type %d", r.type);
        return kNoRequest;
    default: return 1;
    }
}

}  // namespace device
