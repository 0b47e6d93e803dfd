// The scenario rules' model: template parts, property kinds and defaults, item texts, rule items
// and their ordering, copies, title and receiver rules, rule item assembly and part choices.
#include "ui/analytics/ScenarioModel.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "compat/Base64.h"
#include "compat/Log.h"
#include "kit/Font.h"
#include "kit/Localized.h"

namespace analytics {

namespace {

// Builds, edits and describes the linked lists behind scenario rules. A template text is cut into
// bracketed parts, and the last component of a part ("#E", "#A" or "#T" at its start) decides
// whether events, actions or a schedule fill it. Part look-ups, the completeness check and
// assembleRuleItems all read pPartList, which splitTemplateParts fills. Rule items carry a part
// number counted from 1 and an index within the part counted from 0, and insertion and removal
// keep both in order. Node texts are new[] copies made by dupText, while property definitions are
// borrowed from the catalogue and must outlive the items.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool equalsNoCase(std::string_view a, std::string_view b) {
    // Comparing the sizes first keeps strncasecmp inside both views, which need not end in a zero
    // byte.
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Splits at `sep`; an empty text gives no pieces.
std::vector<std::string_view> split(std::string_view text, char sep) {
    // Empty pieces are kept: "a,,b" gives three pieces and "a," gives "a" and an empty one.
    std::vector<std::string_view> out;
    if (text.empty()) return out;
    size_t from = 0;
    while (true) {
        const size_t at = text.find(sep, from);
        out.push_back(text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos) break;
        from = at + 1;
    }
    return out;
}

// Without `c`, find returns npos and substr then gives the whole text.
std::string_view beforeFirst(std::string_view text, char c) { return text.substr(0, text.find(c)); }

// "Door,#E1" gives "#E1"; a text without a comma is its own last component.
std::string_view lastComponent(std::string_view partText) {
    const size_t comma = partText.rfind(',');
    return comma == std::string_view::npos ? partText : partText.substr(comma + 1);
}

// A number as the device writes it: leading digits, anything else 0.
int number(std::string_view text) {
    long v = 0;
    size_t i = 0;
    // A leading minus is taken before the digits: "-12px" reads as -12, and a text with no digits
    // as 0.
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) i = 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + (text[i] - '0');
        if (v > 1000000000L) break;
    }
    return int(negative ? -v : v);
}

// The text between the first "(" and the next ")".
std::string_view parenthesised(std::string_view define) {
    // "NUM(1:60)" gives "1:60". A missing bracket gives an empty text, which number() then reads
    // as 0.
    const size_t open = define.find('(');
    if (open == std::string_view::npos) return {};
    const size_t close = define.find(')', open + 1);
    if (close == std::string_view::npos) return {};
    return define.substr(open + 1, close - open - 1);
}

_tagZKV_RuleKeyValue* newKeyValue(std::string_view key, const char* value) {
    // A null value stays null in the node, so "no value" remains distinct from an empty text. The
    // caller owns the node.
    auto* node = new _tagZKV_RuleKeyValue{};
    node->pKey = dupText(key);
    node->pValue = dupText(value);
    return node;
}

// Walks the bracketed parts of a template text: `part` gets each part's text, `plain` the text
// between them. A "(" without a later ")" ends the split; the rest is plain.
template <class Part, class Plain> void walkParts(std::string_view text, Part part, Plain plain) {
    // "When (Door,#E1) opens" calls plain with "When ", part with "Door,#E1" and plain with "
    // opens". Brackets do not nest: "(a(b)c)" gives the part "a(b" and the plain text "c)".
    size_t from = 0;
    while (from < text.size()) {
        const size_t open = text.find('(', from);
        // Without an opening bracket the search for a closing one is skipped, because npos + 1
        // wraps to 0 and would search from the start.
        const size_t close = open == std::string_view::npos ? open : text.find(')', open + 1);
        if (close == std::string_view::npos) break;
        if (open > from) plain(text.substr(from, open - from));
        part(text.substr(open + 1, close - open - 1));
        from = close + 1;
    }
    if (from < text.size()) plain(text.substr(from));
}

}  // namespace

// The view need not be zero-terminated, so the terminator is added here. The result comes from
// new[] and has to be released with delete[].
char* dupText(std::string_view t) {
    char* p = new char[t.size() + 1];
    std::memcpy(p, t.data(), t.size());
    p[t.size()] = '\0';
    return p;
}
// Null in, null out, so copied records keep the difference between an absent and an empty text.
char* dupText(const char* t) { return t ? dupText(std::string_view(t)) : nullptr; }

// ---------------------------------------------------------------------------------------------
// Templates and their parts.

std::vector<std::string> templatePartTexts(std::string_view templateText) {
    std::vector<std::string> parts;
    walkParts(templateText, [&](std::string_view p) { parts.emplace_back(p); }, [](std::string_view) {});
    return parts;
}

// Rebuilds the list from pName, so it can be called again after the text changes. Rule items whose
// pDefine points at an old node must not use it afterwards, since the old nodes are freed first.
void splitTemplateParts(_tagZKV_RuleTemplate& tmpl) {
    ZKV::freeRuleKeyValues(tmpl.pPartList);
    tmpl.pPartList = nullptr;
    _tagZKV_RuleKeyValue** tail = &tmpl.pPartList;
    // Every bracketed text gets a node, even one whose key is empty, so a node's position equals
    // the number of its bracket. The value keeps the whole part text, from which label and kind
    // are read later.
    for (const std::string& part : templatePartTexts(text(tmpl.pName))) {
        *tail = newKeyValue(partKey(part), part.c_str());
        tail = &(*tail)->pNext;
    }
}

std::string partLabel(std::string_view partText) { return std::string(beforeFirst(partText, ',')); }

// "Door,#E1" gives "E1"; a last component without "#" gives an empty key.
std::string partKey(std::string_view partText) {
    const std::string_view last = lastComponent(partText);
    return startsWith(last, "#") ? std::string(last.substr(1)) : std::string();
}

PartKind partKind(std::string_view partText) {
    // Just the letter after "#" counts, and it is case-sensitive: "#E1" and "#E2" are both events,
    // "#e1" is no known kind.
    const std::string_view last = lastComponent(partText);
    if (startsWith(last, "#E")) return PartKind::Event;
    if (startsWith(last, "#A")) return PartKind::Action;
    if (startsWith(last, "#T")) return PartKind::Schedule;
    return PartKind::None;
}

const _tagZKV_RuleKeyValue* templatePart(const _tagZKV_RuleTemplate& tmpl, int partIdx) {
    // Part numbers start at 1. A number past the end walks off the list and gives null as well.
    if (partIdx < 1) return nullptr;
    const _tagZKV_RuleKeyValue* p = tmpl.pPartList;
    for (int i = 1; p && i < partIdx; ++i) p = p->pNext;
    return p;
}

int partCount(const _tagZKV_RuleTemplate& tmpl) {
    int n = 0;
    for (const auto* p = tmpl.pPartList; p; p = p->pNext) ++n;
    return n;
}

// The inverse of templatePart. Nodes are compared by address, so an equal part of another
// template, or a node from before a rebuild, gives 0.
int partIndexOf(const _tagZKV_RuleTemplate& tmpl, const _tagZKV_RuleKeyValue* part) {
    int i = 1;
    for (const auto* p = tmpl.pPartList; p; p = p->pNext, ++i) {
        if (p == part) return i;
    }
    return 0;
}

const _tagZKV_RuleTemplate* findTemplate(const _tagZKV_RuleTemplate* list, int templateIdx) {
    for (; list; list = list->pNext) {
        if (list->index == templateIdx) return list;
    }
    return nullptr;
}

std::string templateChooserText(std::string_view templateText) {
    std::string out;
    // Keys are dropped but brackets stay: "When (Door,#E1) opens" becomes "When (Door) opens".
    walkParts(
        templateText, [&](std::string_view p) { out += "(" + std::string(beforeFirst(p, ',')) + ")"; },
        [&](std::string_view t) { out += t; });
    return out;
}

std::vector<TextRun> templateDescription(std::string_view templateText) {
    std::vector<TextRun> runs;
    // Plain text is joined to a preceding plain run, so two plain runs do not follow each other.
    auto plain = [&](std::string_view t) {
        if (t.empty()) return;
        if (!runs.empty() && !runs.back().isLabel) runs.back().text += t;
        else runs.push_back({std::string(t), false});
    };
    walkParts(
        templateText,
        [&](std::string_view p) {
            // Only a "label,#key" part turns into its label; other bracketed text stays as written.
            if (p.find(',') != std::string_view::npos && startsWith(lastComponent(p), "#")) {
                // "If (Door,#E1) then (x)" gives the plain run "If ", the label "Door" and the
                // plain run " then (x)".
                runs.push_back({partLabel(p), true});
            } else {
                // Passing the brackets through plain() merges them with the text around them into
                // one run.
                plain("(");
                plain(p);
                plain(")");
            }
        },
        plain);
    return runs;
}

const char* templateProperty(const _tagZKV_RuleTemplate& tmpl, std::string_view key) {
    for (const auto* p = tmpl.pItem; p; p = p->pNext) {
        // A key that exists without a value gives "", while null means that the key is absent;
        // partMaxItems and the part choices depend on that difference.
        if (text(p->pKey) == key) return p->pValue ? p->pValue : "";
    }
    return nullptr;
}

int partMaxItems(const _tagZKV_RuleTemplate& tmpl, std::string_view key) {
    // Template 3 and key "E1" look up "T3.E1.Max".
    const char* value = templateProperty(tmpl, "T" + std::to_string(tmpl.index) + "." + std::string(key) + ".Max");
    if (!value) return 0;
    const int max = number(value);
    // An absent, unreadable, zero or negative maximum all come back as 0, so callers have one
    // value to test for.
    return max >= 1 ? max : 0;
}

// Recounts from scratch for each template, so call it again after rules are added, removed or
// moved to another template.
void countRules(_tagZKV_RuleTemplate* templates, const _tagZKV_RuleItem* rules) {
    for (auto* t = templates; t; t = t->pNext) {
        int n = 0;
        for (const auto* r = rules; r; r = r->pNext) {
            if (r->templateIdx == t->index) ++n;
        }
        // The count is stored in one byte; without the cap, 256 rules would wrap to 0.
        ruleCount(*t) = uint8_t(std::min(n, 255));
    }
}

// ---------------------------------------------------------------------------------------------
// Properties.

PropertyKind propertyKind(const _tagZKV_RuleProperty& p) {
    const std::string_view kind = text(p.pKind);
    if (equalsNoCase(kind, "List")) return PropertyKind::List;
    if (equalsNoCase(kind, "MultiList")) return PropertyKind::MultiList;
    if (equalsNoCase(kind, "Switch")) return PropertyKind::Switch;
    if (equalsNoCase(kind, "Bar")) return PropertyKind::Bar;
    // The kinds above are settled by pKind in any letter case. Edit is divided further by how
    // pText begins, and that comparison is case-sensitive.
    if (!equalsNoCase(kind, "Edit")) return PropertyKind::Unknown;
    const std::string_view define = text(p.pText);
    if (startsWith(define, "NUM")) return PropertyKind::Number;
    if (startsWith(define, "B64_STR")) return PropertyKind::Base64Text;
    if (startsWith(define, "EMAIL_ADDR_B64_STR")) return PropertyKind::Receivers;
    return PropertyKind::Text;
}

std::vector<Option> optionList(std::string_view define) {
    std::vector<Option> options;
    for (std::string_view o : split(define, ',')) {
        // The first colon divides, so "a:b:c" gives "a" and "b:c". An option without a colon uses
        // its text for both members.
        const size_t colon = o.find(':');
        if (colon == std::string_view::npos) options.push_back({std::string(o), std::string(o)});
        else options.push_back({std::string(o.substr(0, colon)), std::string(o.substr(colon + 1))});
    }
    return options;
}

NumberRange numberRange(const _tagZKV_RuleProperty& p) {
    // Bar keeps its range as the whole of pText, Number inside brackets: "1:60" and "NUM(1:60)"
    // both give 1 and 60. Other kinds get a default NumberRange.
    const PropertyKind kind = propertyKind(p);
    std::string_view range;
    if (kind == PropertyKind::Bar) range = text(p.pText);
    else if (kind == PropertyKind::Number) range = parenthesised(text(p.pText));
    else return {};
    const size_t colon = range.find(':');
    // A single number serves as both ends of the range.
    if (colon == std::string_view::npos) return {number(range), number(range)};
    return {number(range.substr(0, colon)), number(range.substr(colon + 1))};
}

int maxLen(const _tagZKV_RuleProperty& p) {
    // The brackets of a NUM definition hold a range and not a length, so it reports 0 like every
    // kind but Edit.
    if (!equalsNoCase(text(p.pKind), "Edit") || startsWith(text(p.pText), "NUM")) return 0;
    // "B64_STR(32)" gives 32; missing brackets or a negative number give 0.
    return std::max(0, number(parenthesised(text(p.pText))));
}

// nullopt means that the kind has no default or that its option list is empty. Text, Base64 and
// receiver properties have none, so the user has to supply them.
std::optional<std::string> defaultValue(const _tagZKV_RuleProperty& p) {
    switch (propertyKind(p)) {
    case PropertyKind::List:
    case PropertyKind::Switch: {
        const auto options = optionList(text(p.pText));
        if (options.empty()) return std::nullopt;
        return options.front().value;
    }
    case PropertyKind::MultiList: {
        std::string all;
        // A multiple choice starts with every option selected, joined by commas in the order of
        // the definition.
        for (const Option& o : optionList(text(p.pText))) all += (all.empty() ? "" : ",") + o.value;
        if (all.empty()) return std::nullopt;
        return all;
    }
    // Bar returns the lower end as it is written, whereas Number goes through numberRange and is
    // normalised: "NUM(05:10)" gives "5".
    case PropertyKind::Bar: return std::string(beforeFirst(text(p.pText), ':'));
    case PropertyKind::Number: return std::to_string(numberRange(p).min);
    default: return std::nullopt;
    }
}

// Each property gets a node, in the order of the definitions. One without a default has a null
// pValue, so the line still exists to be shown and filled in.
KeyValueList defaultValues(const _tagZKV_RuleProperty* properties) {
    KeyValueList list;
    _tagZKV_RuleKeyValue* last = nullptr;
    for (const auto* p = properties; p; p = p->pNext) {
        const auto value = defaultValue(*p);
        auto* node = newKeyValue(text(p->pName), value ? value->c_str() : nullptr);
        if (last) last->pNext = node;
        else list.reset(node);
        last = node;
    }
    return list;
}

const _tagZKV_RuleProperty* findProperty(const _tagZKV_RuleProperty* list, std::string_view name) {
    for (; list; list = list->pNext) {
        // Nameless properties are passed over, even when the name looked for is empty.
        if (list->pName && text(list->pName) == name) return list;
    }
    return nullptr;
}

// Gives the first match as a node the caller may change, for example through setValue; it stays
// owned by the list.
_tagZKV_RuleKeyValue* findValue(_tagZKV_RuleKeyValue* list, std::string_view key) {
    for (; list; list = list->pNext) {
        if (list->pKey && text(list->pKey) == key) return list;
    }
    return nullptr;
}

void setValue(_tagZKV_RuleKeyValue& node, const std::optional<std::string>& value) {
    // The new text is a string of its own and not a view into the node, so the old one can be
    // released first.
    delete[] node.pValue;
    node.pValue = value ? dupText(*value) : nullptr;
}

std::string composePropertyString(_tagZKV_RuleMiscItem& item, bool full) {
    // The flag is cleared on each call and raised again by the loop, so it reflects the values as
    // they stood at the latest call; changing a value does not update it.
    bIncomplete(item) = 0;
    std::string out;
    int lines = 0;
    bool cut = false;
    for (const auto* v = item.pValueList; v; v = v->pNext) {
        const std::string_view value = text(v->pValue);
        // Every value counts towards bIncomplete, also those past the short text's three lines.
        if (value.empty()) bIncomplete(item) = 1;
        // The short text shows three lines: five values give three lines followed by " ...", while
        // exactly three values give no dots.
        if (!full && lines == 3) {
            cut = true;
            continue;
        }
        if (lines) out += "\r\n";
        ++lines;
        out += std::string(text(v->pKey)) + ":";
        const _tagZKV_RuleProperty* p = findProperty(item.pPropertyDef, text(v->pKey));
        // A line without a value, or with a key that has no definition, shows its key and colon
        // alone.
        if (value.empty() || !p) continue;
        switch (propertyKind(*p)) {
        case PropertyKind::MultiList: {
            const auto options = optionList(text(p->pText));
            std::string labels;
            // Labels follow the order of the stored values and not that of the options. A stored
            // value that matches no option is left out.
            for (std::string_view chosen : split(value, ',')) {
                for (const Option& o : options) {
                    if (o.value == chosen) {
                        labels += (labels.empty() ? "" : ",") + o.label;
                        break;
                    }
                }
            }
            out += labels;
            break;
        }
        case PropertyKind::List:
        case PropertyKind::Switch:
            // A value outside the options leaves the line with its key alone, which does not raise
            // bIncomplete because the value is not empty.
            for (const Option& o : optionList(text(p->pText))) {
                if (o.value == value) {
                    out += o.label;
                    break;
                }
            }
            break;
        case PropertyKind::Unknown: break;
        // Numbers, bars and texts are shown as stored. Base64 values are already plain here,
        // because assembleRuleItems decodes them before they enter the list.
        default: out += value; break;
        }
    }
    if (cut) out += " ...";
    return out;
}

double heightForDetail(const std::string& detail, double width) {
    std::string measured = detail;
    // Spaces are swapped for "$" in a copy used for measuring alone, so the measured text has no
    // spaces to wrap at. The height is rounded up before the margin is added: 31.2 gives 32 + 10 =
    // 42.
    std::replace(measured.begin(), measured.end(), ' ', '$');
    const kit::Size size = kit::measureText(measured, kit::Font::system(13), width);
    return std::ceil(size.height) + 10;
}

// ---------------------------------------------------------------------------------------------
// Rules.

std::optional<std::string> predefinedTitle(std::string_view deviceTitle) {
    // The left texts are compared byte for byte, letter case included, so they must stay exactly
    // as they are; the right ones are keys for kit::localized.
    static const std::pair<std::string_view, std::string_view> kTitles[] = {
        {"MOTION RECORD", "Motion Record"},
        {"ALARM RECORD", "Alarm Record"},
        {"GUARD RECORD", "Guard Record"},
        {"MANUAL RECORD", "Manual Record"},
        {"SEND PUSH STATUS FOR HEALTH CHECK", "Send Push Status For Health Check"},
        {"MOTION DETECTION OFF WHEN GUARD OFF", "Guard OFF Disable Motion Detection"},
        {"INTERNAL ALARM (PIR) DETECTION OFF WHEN GUARD OFF", "Guard OFF Disable PIR Detection"},
        {"MOTION DETECTION ON WHEN GUARD ON", "Guard ON Enable Motion Detection"},
        {"INTERNAL ALARM (PIR) DETECTION ON WHEN GUARD ON", "Guard ON Enable PIR Detection"},
        {"PUSH VIDEO TRIGGERED BY EXTERNAL ALARM", "Motion & Alarm In Guard Mode Trigger Push Video"},
        {"PUSH VIDEO TRIGGERED BY CAMERA ALARM", "Motion & Camera Alarm In Guard Mode Trigger Push Video"},
        {"PUSH VIDEO TRIGGERED BY BUILT-IN PIR SENSOR", "Motion & PIR In Guard Mode Trigger Push Video"},
        {"PLAYBACK ON EVENT MONITOR (MOTION and EXTERNAL ALARM EVENT)", "Motion&Alarm Event Monitor Pop Up"},
        {"POP-UP ON LIVE MONITOR (MOTION AND EXTERNAL ALARM EVENT)", "Motion&Alarm Event Status Pop Up"},
    };
    for (const auto& [device, shown] : kTitles) {
        if (device == deviceTitle) return kit::localized(shown);
    }
    return std::nullopt;
}

std::string shownRuleName(const _tagZKV_RuleItem& rule, bool ruleTextHandle) {
    // Both conditions are needed for a replacement title. A name that is not in the table falls
    // through to the text stored in the rule.
    if (ruleTextHandle && rule.ruleValue != 0) {
        if (auto title = predefinedTitle(text(rule.pName))) return *title;
    }
    return std::string(text(rule.pName));
}

// Reduces each listed item to its name and a bracketed suffix: "Door;x(3),Lamp" becomes
// "Door(3),Lamp".
std::string summaryText(const _tagZKV_RuleKeyValue& line, bool moreEvents) {
    std::string out;
    bool first = true;
    for (std::string_view item : split(text(line.pValue), ',')) {
        // A flag is used instead of testing `out`, because an empty first item leaves `out` empty
        // and its comma would be lost.
        if (!first) out += ',';
        first = false;
        out += beforeFirst(item, ';');
        const auto components = split(item, ';');
        if (components.size() >= 2) {
            // Just the second component is searched for a bracket; later ones are ignored.
            const size_t open = components[1].find('(');
            if (open != std::string_view::npos) out += components[1].substr(open);
        }
    }
    const std::string_view key = text(line.pKey);
    // The dots go on event lines, recognised by a key that begins with E in either case.
    if (moreEvents && !key.empty() && (key[0] == 'E' || key[0] == 'e')) out += " ...";
    return out;
}

double ruleRowHeight(int summaryLines, bool wideLayout) {
    static constexpr double kWide[] = {40, 65, 90, 115}, kNarrow[] = {40, 60, 81, 105};
    // The title counts as one line, and the clamp keeps the index inside the tables. Two summary
    // lines give n = 3, so 90 wide or 81 narrow; from three lines on the height stays the same.
    const int n = std::clamp(1 + summaryLines, 1, 4);
    return (wideLayout ? kWide : kNarrow)[n - 1];
}

// ---------------------------------------------------------------------------------------------
// Rule items.

_tagZKV_RuleMiscItem* newEntryItem(const _tagZKV_RuleEventOrAction& entry) {
    // The part number is not set here, and the caller has to set it before insertRuleItem, which
    // places the item by it.
    auto* item = new _tagZKV_RuleMiscItem{};
    item->itemKind = kItemEntry;
    item->pName = dupText(entry.pName);
    // An entry that is not loaded gives an item with a name but no definitions or values. For a
    // loaded one the definitions are borrowed from the entry, while the default values belong to
    // the item.
    if (bLoaded(entry)) {
        item->pPropertyDef = entry.pProperty;
        item->pValueList = defaultValues(entry.pProperty).release();
    }
    return item;
}

void insertRuleItem(_tagZKV_RuleItem& rule, _tagZKV_RuleMiscItem* item) {
    if (!item) return;
    // The item is linked in without a copy, so the rule owns it from here on. The list must
    // already be ordered by part number, which this insertion preserves.
    const int p = partIdx(*item);
    _tagZKV_RuleMiscItem* after = nullptr;
    int next = 0;
    for (auto* m = rule.pMiscItem; m; m = m->pNext) {
        // The last item whose part is not greater than p marks the place. With items of parts 1, 1
        // and 3, a new one for part 1 goes after the second and gets index 2; one for part 2 goes
        // to the same place with index 0.
        if (partIdx(*m) <= p) after = m;
        if (partIdx(*m) == p) next = m->itemIdx + 1;
    }
    item->itemIdx = uint8_t(next);
    if (after) {
        item->pNext = after->pNext;
        after->pNext = item;
    } else {
        // No item belongs before the new one, so it becomes the head; an empty list comes here
        // too.
        item->pNext = rule.pMiscItem;
        rule.pMiscItem = item;
    }
}

bool removeRuleItem(_tagZKV_RuleItem& rule, _tagZKV_RuleMiscItem* item) {
    // Walking the links instead of the nodes lets the head be unlinked in the same way as any
    // later item.
    _tagZKV_RuleMiscItem** link = &rule.pMiscItem;
    while (*link && *link != item) link = &(*link)->pNext;
    // An item that is not in this rule is neither changed nor freed.
    if (!*link) return false;
    *link = item->pNext;
    bool laterRemains = false;
    // item->pNext still leads to the followers here, so it may be cleared only after this loop.
    // Removing index 1 of 0, 1, 2 turns index 2 into 1 and closes the gap.
    for (auto* m = item->pNext; m; m = m->pNext) {
        if (partIdx(*m) != partIdx(*item)) continue;
        // The test keeps an index of 0 from wrapping to 255.
        if (m->itemIdx > 0) --m->itemIdx;
        laterRemains = true;
    }
    // Cut off from its followers first, since those remain in the rule and must not be freed with
    // it.
    item->pNext = nullptr;
    ZKV::freeRuleMiscItems(item);
    // True means that a later item of the same part moved up. Removing the last of several gives
    // false although earlier ones remain.
    return laterRemains;
}

// The pointers stay owned by the rule, and one becomes invalid once its item is removed.
std::vector<_tagZKV_RuleMiscItem*> itemsOfPart(const _tagZKV_RuleItem& rule, int p) {
    std::vector<_tagZKV_RuleMiscItem*> items;
    for (auto* m = rule.pMiscItem; m; m = m->pNext) {
        if (partIdx(*m) == p) items.push_back(m);
    }
    return items;
}

bool entryChosen(const _tagZKV_RuleItem& rule, int p, std::string_view name) {
    for (const auto* m = rule.pMiscItem; m; m = m->pNext) {
        // Names count within one part alone, so the same entry may be chosen in another part of
        // the rule.
        if (partIdx(*m) == p && m->pName && text(m->pName) == name) return true;
    }
    return false;
}

// Copies nodes and texts in order, so either list can be edited or freed without touching the
// other.
KeyValueList copyRuleItemKeyValue(const _tagZKV_RuleKeyValue* source) {
    KeyValueList list;
    _tagZKV_RuleKeyValue* last = nullptr;
    for (; source; source = source->pNext) {
        auto* node = new _tagZKV_RuleKeyValue{};
        node->pKey = dupText(source->pKey);
        node->pValue = dupText(source->pValue);
        if (last) last->pNext = node;
        else list.reset(node);
        last = node;
    }
    return list;
}

_tagZKV_RuleMiscItem* copyRuleItemMisc(const _tagZKV_RuleMiscItem& source) {
    // The member-wise copy brings the numbers and flags over; the owned texts and values are then
    // replaced by duplicates. pDefine and pPropertyDef remain shared with the source.
    auto* item = new _tagZKV_RuleMiscItem(source);
    item->pName = dupText(source.pName);
    item->pValueList = copyRuleItemKeyValue(source.pValueList).release();
    item->pNext = nullptr;
    return item;
}

RuleList copyRuleItem(const _tagZKV_RuleItem& source) {
    RuleList rule(new _tagZKV_RuleItem(source));
    // The member-wise copy still holds the source's pointers. They are cleared before anything is
    // allocated, so that an exception on the way cannot make RuleList free what the source owns.
    rule->pNext = nullptr;
    rule->pName = nullptr;
    rule->pKeyValue = rule->pItemValue = nullptr;
    rule->pMiscItem = nullptr;
    rule->pName = dupText(source.pName);
    rule->pKeyValue = copyRuleItemKeyValue(source.pKeyValue).release();
    rule->pItemValue = copyRuleItemKeyValue(source.pItemValue).release();
    _tagZKV_RuleMiscItem** tail = &rule->pMiscItem;
    // Appending through `tail` keeps the items in the source's order, on which insertion and
    // numbering rely.
    for (const auto* m = source.pMiscItem; m; m = m->pNext) {
        *tail = copyRuleItemMisc(*m);
        tail = &(*tail)->pNext;
    }
    return rule;
}

// Needs a title and at least one item for every part number from 1 to the part count. Missing
// property values are not looked at here; composePropertyString records those in bIncomplete.
bool ruleComplete(const _tagZKV_RuleItem& rule, const _tagZKV_RuleTemplate* tmpl, std::string_view title) {
    if (title.empty() || !rule.pMiscItem || !tmpl) return false;
    const int parts = partCount(*tmpl);
    for (int p = 1; p <= parts; ++p) {
        bool has = false;
        for (const auto* m = rule.pMiscItem; m && !has; m = m->pNext) has = partIdx(*m) == p;
        if (!has) return false;
    }
    return true;
}

bool acceptTitle(std::string_view t) {
    size_t characters = 0;
    // Counts UTF-8 characters by leaving out continuation bytes (10xxxxxx): "é" takes two bytes
    // but counts as one. The limit of 63 is therefore not a byte limit.
    for (unsigned char c : t) characters += (c & 0xC0) != 0x80;
    // An empty title passes here, whereas ruleComplete rejects it.
    return characters <= 63 && t.find_first_of("&<>;") == std::string_view::npos;
}

bool isValidEmail(std::string_view t) {
    // The whole text against [A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,64}.
    auto alnum = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    const size_t at = t.find('@');
    // The first "@" divides the address; a second one falls into the domain, where no accepted
    // character set contains it.
    if (at == 0 || at == std::string_view::npos) return false;
    for (char c : t.substr(0, at)) {
        if (!alnum(c) && !std::strchr("._%+-", c)) return false;
    }
    const std::string_view domain = t.substr(at + 1);
    // The top level is letters only, so it follows the last ".".
    const size_t dot = domain.rfind('.');
    // A domain that has no dot, or whose one dot comes first, has no name before its top level.
    if (dot == 0 || dot == std::string_view::npos) return false;
    for (char c : domain.substr(0, dot)) {
        if (!alnum(c) && c != '.' && c != '-') return false;
    }
    const std::string_view top = domain.substr(dot + 1);
    if (top.size() < 2 || top.size() > 64) return false;
    return std::all_of(top.begin(), top.end(), alpha);
}

ReceiverAdd addReceivers(std::string& list, std::string_view addresses, int maxLen) {
    // An empty addition changes nothing and is reported like a duplicate.
    if (addresses.empty()) return ReceiverAdd::AlreadyThere;
    for (std::string_view r : split(list, ';')) {
        if (r == addresses) return ReceiverAdd::AlreadyThere;
    }
    // The two extra characters are part of the limit. With maxLen 64, a list of 40 characters
    // takes an address of 21 (63 in all) but refuses one of 22 (64).
    const size_t size = addresses.size() + 2 + list.size();
    // Unsigned as the limit is read: maxLen 0 never limits.
    if (static_cast<size_t>(static_cast<unsigned>(maxLen) - 1u) < size) return ReceiverAdd::TooMany;
    // The separator is added just between addresses, so that split does not find an empty one at
    // the front.
    if (list.empty()) list = std::string(addresses);
    else list += ";" + std::string(addresses);
    return ReceiverAdd::Added;
}

// ---------------------------------------------------------------------------------------------
// Rule item assembly.

namespace {

// The key begins with `prefix`, followed by its end or a further component.
bool keyIs(std::string_view key, std::string_view prefix) {
    // With prefix "T1.R2.E1", the key "T1.R2.E1.Items" matches and "T1.R2.E10" does not.
    // startsWith has to come first, because it guarantees that the index lies within the key.
    return startsWith(key, prefix) && (key.size() == prefix.size() || key[prefix.size()] == '.');
}

const _tagZKV_RuleEventOrAction* findEntry(const _tagZKV_RuleEventOrAction* catalogue, std::string_view name) {
    // The catalogue has two levels, groups and their entries. Group names are not compared, and
    // the first entry with the name wins.
    for (const auto* g = catalogue; g; g = g->pNext) {
        for (const auto* e = g->pChild; e; e = e->pNext) {
            if (e->pName && text(e->pName) == name) return e;
        }
    }
    return nullptr;
}

// The value of property `p` for item `i` of the part: the first line after the Items line with
// the item's full key (any case); the kind's default without one.
std::optional<std::string> itemValue(const _tagZKV_RuleKeyValue* afterItems, const std::string& itemKey,
                                     const _tagZKV_RuleProperty& p) {
    // Item key "T3.R2.E1.I1.Door" and property "Delay" look for "T3.R2.E1.I1.Door.Delay".
    const std::string key = itemKey + "." + std::string(text(p.pName));
    for (const auto* v = afterItems; v; v = v->pNext) {
        if (!equalsNoCase(text(v->pKey), key)) continue;
        const PropertyKind kind = propertyKind(p);
        if (kind != PropertyKind::Base64Text && kind != PropertyKind::Receivers) return std::string(text(v->pValue));
        // An empty value is a valid empty text, so it returns before decoding, where an empty
        // result counts as a failure.
        if (text(v->pValue).empty()) return std::string();
        std::string decoded = compat::base64Decode(text(v->pValue));
        if (decoded.empty()) {
            vm_log_warning("??? property %s of %s is not Base64", text(p.pName).data(), itemKey.c_str());
            // A line that cannot be decoded gives no value at all instead of the default, so the
            // property is left without a value.
            return std::nullopt;
        }
        return decoded;
    }
    return defaultValue(p);
}

}  // namespace

// Goes through the template's parts in order and turns the matching value lines into items, which
// gives the order by part that insertRuleItem needs. The items own their names and values but
// point into the template and the property lists, so those have to live longer.
MiscItemList assembleRuleItems(const _tagZKV_RuleItem& rule, const _tagZKV_RuleKeyValue* values,
                               const _tagZKV_RuleTemplate* templates, const _tagZKV_RuleEventOrAction* events,
                               const _tagZKV_RuleEventOrAction* actions, const _tagZKV_RuleTimer* timers,
                               const PropertiesOf& propertiesOf) {
    MiscItemList items;
    const _tagZKV_RuleTemplate* tmpl = findTemplate(templates, rule.templateIdx);
    // A rule whose template is not in the list gives no items.
    if (!tmpl) return items;
    _tagZKV_RuleMiscItem* last = nullptr;
    auto append = [&](_tagZKV_RuleMiscItem* item) {
        if (last) last->pNext = item;
        else items.reset(item);
        last = item;
    };
    // Template 3 and rule 2 give "T3.R2.", the start of every key that belongs to this rule.
    const std::string rulePrefix = "T" + std::to_string(rule.templateIdx) + ".R" + std::to_string(rule.ruleIdx) + ".";
    int p = 0;
    for (const _tagZKV_RuleKeyValue* part = tmpl->pPartList; part; part = part->pNext) {
        // Counted for every part, also one that yields no item, so the numbers agree with
        // templatePart.
        ++p;
        const std::string_view partText = text(part->pValue);
        const PartKind kind = partKind(partText);
        const std::string key = rulePrefix + partKey(partText);
        if (kind == PartKind::Schedule) {
            for (const auto* v = values; v; v = v->pNext) {
                // The first matching line supplies the schedule and the break ends the search, so
                // such a part has one item at most.
                if (!keyIs(text(v->pKey), key)) continue;
                auto* item = new _tagZKV_RuleMiscItem{};
                partIdx(*item) = uint8_t(p);
                item->itemKind = kItemSchedule;
                item->pDefine = const_cast<_tagZKV_RuleKeyValue*>(part);
                item->pName = dupText(beforeFirst(text(v->pValue), ';'));
                const _tagZKV_RuleTimer* timer = findTimer(timers, text(item->pName));
                // A name without a timer keeps its item and gets index 0.
                timerIdx(*item) = timer ? timer->index : 0;
                append(item);
                break;
            }
            continue;
        }
        if (kind == PartKind::None) {
            // A part of no known kind still holds its place, as an item without a name.
            auto* item = new _tagZKV_RuleMiscItem{};
            partIdx(*item) = uint8_t(p);
            item->pDefine = const_cast<_tagZKV_RuleKeyValue*>(part);
            append(item);
            continue;
        }
        const _tagZKV_RuleEventOrAction* catalogue = kind == PartKind::Event ? events : actions;
        const int type = kind == PartKind::Event ? 2 : 3;
        const _tagZKV_RuleKeyValue* itemsLine = values;
        // The ".Items" line lists the chosen entries, and their property lines are searched from
        // the node after it, so the order of `values` matters.
        const std::string itemsKey = key + ".Items";
        while (itemsLine && !keyIs(text(itemsLine->pKey), itemsKey)) itemsLine = itemsLine->pNext;
        // A part without this line gets no item, and ruleComplete then reports the rule as
        // incomplete.
        if (!itemsLine) continue;
        int i = 0;
        for (std::string_view entryText : split(text(itemsLine->pValue), ',')) {
            auto* item = new _tagZKV_RuleMiscItem{};
            partIdx(*item) = uint8_t(p);
            item->itemIdx = uint8_t(i);
            item->itemKind = kItemEntry;
            item->pDefine = const_cast<_tagZKV_RuleKeyValue*>(part);
            const std::string_view name = beforeFirst(entryText, ';');
            // An entry missing from the catalogue still becomes an item, without a name. It keeps
            // its place, so the later items retain the numbers that their keys use.
            if (const _tagZKV_RuleEventOrAction* entry = findEntry(catalogue, name)) {
                item->pName = dupText(entry->pName);
                bool loaded = bLoaded(*entry);
                const _tagZKV_RuleProperty* properties = entry->pProperty;
                // The callback is asked just for entries that are not loaded yet. Definitions are
                // used below only if `loaded` holds after that.
                if (!loaded && propertiesOf) properties = propertiesOf(*entry, type, loaded);
                if (loaded && properties) {
                    item->pPropertyDef = const_cast<_tagZKV_RuleProperty*>(properties);
                    // Keys count items from 1 while itemIdx counts from 0: the first item of
                    // "T3.R2.E1" named "Door" has the key "T3.R2.E1.I1.Door".
                    const std::string itemKey = key + ".I" + std::to_string(i + 1) + "." + std::string(name);
                    _tagZKV_RuleKeyValue* lastValue = nullptr;
                    for (const auto* prop = properties; prop; prop = prop->pNext) {
                        const auto value = itemValue(itemsLine->pNext, itemKey, *prop);
                        // Each property gets a node even without a value, as in defaultValues, so
                        // the values follow the order of the definitions.
                        auto* node = newKeyValue(text(prop->pName), value ? value->c_str() : nullptr);
                        if (lastValue) lastValue->pNext = node;
                        else item->pValueList = node;
                        lastValue = node;
                    }
                }
            }
            append(item);
            ++i;
        }
    }
    return items;
}

// ---------------------------------------------------------------------------------------------
// The choices of a template part.

void FilteredDeleter::operator()(_tagZKV_RuleEventOrAction* head) const noexcept {
    // Names are the copy's own; property lists belong to the full catalogue.
    while (head) {
        // The successor is read before the node is deleted. Siblings are handled by the loop and
        // children by the call below, so recursion goes only as deep as the nesting.
        _tagZKV_RuleEventOrAction* next = head->pNext;
        (*this)(head->pChild);
        delete[] head->pName;
        delete head;
        head = next;
    }
}

PartChoices composeDisplayEventOrActionList(const _tagZKV_RuleTemplate* tmpl, const _tagZKV_RuleKeyValue* part,
                                            _tagZKV_RuleEventOrAction* events, _tagZKV_RuleEventOrAction* actions,
                                            _tagZKV_RuleTimer* timers) {
    PartChoices choices;
    if (!tmpl || !part) return choices;
    const std::string_view last = lastComponent(text(part->pValue));
    // At least one character after "#" is required, since key[0] is read below.
    if (!startsWith(last, "#") || last.size() < 2) return choices;
    const std::string_view key = last.substr(1);
    // For template 3 and part key "E1", the property "T3.E1" lists the names allowed in this part.
    const char* allowed = templateProperty(*tmpl, "T" + std::to_string(tmpl->index) + "." + std::string(key));
    const auto names = split(text(allowed), ',');
    auto named = [&](std::string_view name) {
        for (std::string_view n : names) {
            // Allowed names may carry further components after ";", which take no part in the
            // comparison.
            if (beforeFirst(n, ';') == name) return true;
        }
        return false;
    };
    // "All" in any letter case lifts the restriction, but just when it is the whole value.
    const bool all = allowed && equalsNoCase(text(allowed), "All");
    if (key[0] == 'T') {
        choices.kind = PartKind::Schedule;
        choices.timers = timers;
        if (!allowed) return choices;
        // Schedules are not filtered into a copy: the caller's own timers are marked, and the
        // marks hold until the next call for a schedule part. Without the property they stay as
        // they were.
        for (auto* t = timers; t; t = t->pNext) bSelectable(*t) = all || named(text(t->pName));
        return choices;
    }
    _tagZKV_RuleEventOrAction* catalogue = nullptr;
    if (key[0] == 'E') {
        choices.kind = PartKind::Event;
        catalogue = events;
    } else if (key[0] == 'A') {
        choices.kind = PartKind::Action;
        catalogue = actions;
    } else {
        return choices;
    }
    // Without the property the kind is set but no catalogue is offered.
    if (!catalogue || !allowed) return choices;
    if (all) {
        // The list is the caller's catalogue itself and `filtered` stays empty, so nothing is
        // freed along with the choices.
        choices.list = catalogue;
        return choices;
    }
    FilteredCatalogue filtered;
    _tagZKV_RuleEventOrAction* lastGroup = nullptr;
    for (const auto* g = catalogue; g; g = g->pNext) {
        _tagZKV_RuleEventOrAction* group = nullptr;
        _tagZKV_RuleEventOrAction* lastEntry = nullptr;
        for (const auto* e = g->pChild; e; e = e->pNext) {
            if (!named(text(e->pName))) continue;
            // A group is created at its first allowed entry, so groups without one do not appear.
            if (!group) {
                group = new _tagZKV_RuleEventOrAction{};
                group->pName = dupText(g->pName);
                if (lastGroup) lastGroup->pNext = group;
                else filtered.reset(group);
                lastGroup = group;
            }
            auto* entry = new _tagZKV_RuleEventOrAction{};
            entry->pName = dupText(e->pName);
            bLoaded(*entry) = bLoaded(*e);
            // Shared with the catalogue, which is why FilteredDeleter leaves pProperty alone.
            entry->pProperty = e->pProperty;
            if (lastEntry) lastEntry->pNext = entry;
            else group->pChild = entry;
            lastEntry = entry;
        }
    }
    // When no allowed name occurs in the catalogue, the whole catalogue is offered instead of an
    // empty list.
    if (!filtered) {
        choices.list = catalogue;
        return choices;
    }
    // The pointer is taken before the move, because `filtered` is empty afterwards. It is valid as
    // long as `choices.filtered` holds the copy.
    choices.list = filtered.get();
    choices.filtered = std::move(filtered);
    return choices;
}

// A filtered copy keeps the load state it had when it was made. Call this after entries of the
// full catalogue have been loaded, so that the copy sees their properties.
void updateDisplayEventOrActionItems(const _tagZKV_RuleEventOrAction* full, _tagZKV_RuleEventOrAction* filtered) {
    // Unfiltered choices use the catalogue itself and are current already.
    if (full == filtered) return;
    for (auto* g = filtered; g; g = g->pNext) {
        // Groups are paired by name first and entries within the pair, so an entry name that
        // occurs in two groups takes its state from the right one.
        const _tagZKV_RuleEventOrAction* fullGroup = full;
        while (fullGroup && text(fullGroup->pName) != text(g->pName)) fullGroup = fullGroup->pNext;
        if (!fullGroup) continue;
        for (auto* e = g->pChild; e; e = e->pNext) {
            const _tagZKV_RuleEventOrAction* fullEntry = fullGroup->pChild;
            while (fullEntry && text(fullEntry->pName) != text(e->pName)) fullEntry = fullEntry->pNext;
            if (!fullEntry) continue;
            // Flag and property list are copied together, because newEntryItem reads the list as
            // soon as the flag is set.
            bLoaded(*e) = bLoaded(*fullEntry);
            e->pProperty = fullEntry->pProperty;
        }
    }
}

}  // namespace analytics
