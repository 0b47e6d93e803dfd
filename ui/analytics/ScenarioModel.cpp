// The scenario rules' model (first cut: every rule declared, bodies to come).
#include "ui/analytics/ScenarioModel.h"

#include <cstring>

namespace analytics {

char* dupText(std::string_view t) {
    char* p = new char[t.size() + 1];
    std::memcpy(p, t.data(), t.size());
    p[t.size()] = '\0';
    return p;
}
char* dupText(const char* t) { return t ? dupText(std::string_view(t)) : nullptr; }

std::vector<std::string> templatePartTexts(std::string_view) { return {}; }
void splitTemplateParts(_tagZKV_RuleTemplate&) {}
std::string partLabel(std::string_view) { return {}; }
std::string partKey(std::string_view) { return {}; }
PartKind partKind(std::string_view) { return PartKind::None; }
const _tagZKV_RuleKeyValue* templatePart(const _tagZKV_RuleTemplate&, int) { return nullptr; }
int partCount(const _tagZKV_RuleTemplate&) { return 0; }
int partIndexOf(const _tagZKV_RuleTemplate&, const _tagZKV_RuleKeyValue*) { return 0; }
const _tagZKV_RuleTemplate* findTemplate(const _tagZKV_RuleTemplate*, int) { return nullptr; }
std::string templateChooserText(std::string_view t) { return std::string(t); }
std::vector<TextRun> templateDescription(std::string_view t) { return {TextRun{std::string(t), false}}; }
int partMaxItems(const _tagZKV_RuleTemplate&, std::string_view) { return 0; }
const char* templateProperty(const _tagZKV_RuleTemplate&, std::string_view) { return nullptr; }
void countRules(_tagZKV_RuleTemplate*, const _tagZKV_RuleItem*) {}

PropertyKind propertyKind(const _tagZKV_RuleProperty&) { return PropertyKind::Unknown; }
std::vector<Option> optionList(std::string_view) { return {}; }
NumberRange numberRange(const _tagZKV_RuleProperty&) { return {}; }
int maxLen(const _tagZKV_RuleProperty&) { return 0; }
std::optional<std::string> defaultValue(const _tagZKV_RuleProperty&) { return std::nullopt; }
KeyValueList defaultValues(const _tagZKV_RuleProperty*) { return nullptr; }
const _tagZKV_RuleProperty* findProperty(const _tagZKV_RuleProperty*, std::string_view) { return nullptr; }
_tagZKV_RuleKeyValue* findValue(_tagZKV_RuleKeyValue*, std::string_view) { return nullptr; }
void setValue(_tagZKV_RuleKeyValue&, const std::optional<std::string>&) {}
std::string composePropertyString(_tagZKV_RuleMiscItem&, bool) { return {}; }
double heightForDetail(const std::string&, double) { return 10; }

std::string shownRuleName(const _tagZKV_RuleItem& rule, bool) { return std::string(text(rule.pName)); }
std::optional<std::string> predefinedTitle(std::string_view) { return std::nullopt; }
std::string summaryText(const _tagZKV_RuleKeyValue& line, bool) { return std::string(text(line.pValue)); }
double ruleRowHeight(int, bool) { return 40; }
_tagZKV_RuleMiscItem* newEntryItem(const _tagZKV_RuleEventOrAction&) { return new _tagZKV_RuleMiscItem{}; }
void insertRuleItem(_tagZKV_RuleItem&, _tagZKV_RuleMiscItem* item) { ZKV::freeRuleMiscItems(item); }
bool removeRuleItem(_tagZKV_RuleItem&, _tagZKV_RuleMiscItem*) { return false; }
std::vector<_tagZKV_RuleMiscItem*> itemsOfPart(const _tagZKV_RuleItem&, int) { return {}; }
bool entryChosen(const _tagZKV_RuleItem&, int, std::string_view) { return false; }
RuleList copyRuleItem(const _tagZKV_RuleItem&) { return RuleList(new _tagZKV_RuleItem{}); }
_tagZKV_RuleMiscItem* copyRuleItemMisc(const _tagZKV_RuleMiscItem&) { return new _tagZKV_RuleMiscItem{}; }
KeyValueList copyRuleItemKeyValue(const _tagZKV_RuleKeyValue*) { return nullptr; }
bool ruleComplete(const _tagZKV_RuleItem&, const _tagZKV_RuleTemplate*, std::string_view) { return false; }
bool acceptTitle(std::string_view) { return true; }
bool isValidEmail(std::string_view) { return false; }
ReceiverAdd addReceivers(std::string&, std::string_view, int) { return ReceiverAdd::TooMany; }
MiscItemList assembleRuleItems(const _tagZKV_RuleItem&, const _tagZKV_RuleKeyValue*, const _tagZKV_RuleTemplate*,
                               const _tagZKV_RuleEventOrAction*, const _tagZKV_RuleEventOrAction*,
                               const _tagZKV_RuleTimer*, const PropertiesOf&) {
    return nullptr;
}
void FilteredDeleter::operator()(_tagZKV_RuleEventOrAction* head) const noexcept { (void)head; }
PartChoices composeDisplayEventOrActionList(const _tagZKV_RuleTemplate*, const _tagZKV_RuleKeyValue*,
                                            _tagZKV_RuleEventOrAction*, _tagZKV_RuleEventOrAction*,
                                            _tagZKV_RuleTimer*) {
    return {};
}
void updateDisplayEventOrActionItems(const _tagZKV_RuleEventOrAction*, _tagZKV_RuleEventOrAction*) {}

DayRanges composeTimeSegment(std::string_view) { return {}; }
std::string composeTimeString(const DayRanges&) { return std::string(kEmptyDayString); }
void insertTimeSegment(DayRanges&, TimeSegment) {}
int slotOfTime(int hour, int minute, bool) { return hour * 6 + minute / 10; }
std::string segmentText(const TimeSegment&) { return {}; }
TimerItem copyTimerItem(const _tagZKV_RuleTimer&) { return TimerItem(new _tagZKV_RuleTimer{}); }
const _tagZKV_RuleTimer* findTimer(const _tagZKV_RuleTimer*, std::string_view) { return nullptr; }
bool renameSchedule(_tagZKV_RuleItem*, std::string_view, std::string_view) { return false; }
int nextTimerIdx(const _tagZKV_RuleTimer*) { return 0; }

}  // namespace analytics
