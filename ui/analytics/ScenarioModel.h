// The scenario rules' model: who owns the rule chains the device's replies build, the fields only
// the screens use, and the pure rules every scenario page shares (template parts, property kinds
// and defaults, item texts, rule-item assembly and ordering, schedules' day strings and ranges).
//
// The records are the device layer's (device/CGIRuleRecords.h, device/CGIReplyRecords.h): they
// hold what the wire fills. What only the screens keep lives in the records' spare bytes and is
// read and written through the accessors below, under the screens' own names.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/CGIRecords.h"
#include "device/CGIReplyRecords.h"

namespace analytics {

using ZKV::_tagZKV_RuleEventOrAction;
using ZKV::_tagZKV_RuleItem;
using ZKV::_tagZKV_RuleKeyValue;
using ZKV::_tagZKV_RuleMiscItem;
using ZKV::_tagZKV_RuleProperty;
using ZKV::_tagZKV_RuleTemplate;
using ZKV::_tagZKV_RuleTimer;
using ZKV::_tagZKV_StringLinkList;

// ---------------------------------------------------------------------------------------------
// Ownership: every chain has one owner, a holder over the device layer's free function. A reload
// builds new chains on the worker and hands them over whole.

template <class T, void (*Free)(T*)>
struct ChainDeleter {
    void operator()(T* head) const noexcept { Free(head); }
};
using RuleList = std::unique_ptr<_tagZKV_RuleItem, ChainDeleter<_tagZKV_RuleItem, ZKV::freeRuleItems>>;
using TemplateList = std::unique_ptr<_tagZKV_RuleTemplate, ChainDeleter<_tagZKV_RuleTemplate, ZKV::freeRuleTemplates>>;
using TimerList = std::unique_ptr<_tagZKV_RuleTimer, ChainDeleter<_tagZKV_RuleTimer, ZKV::freeRuleTimers>>;
using CatalogueList =
    std::unique_ptr<_tagZKV_RuleEventOrAction, ChainDeleter<_tagZKV_RuleEventOrAction, ZKV::freeRuleEventOrActions>>;
using EmailList = std::unique_ptr<_tagZKV_StringLinkList, ChainDeleter<_tagZKV_StringLinkList, ZKV::freeStringLinkList>>;
using KeyValueList = std::unique_ptr<_tagZKV_RuleKeyValue, ChainDeleter<_tagZKV_RuleKeyValue, ZKV::freeRuleKeyValues>>;
using PropertyList = std::unique_ptr<_tagZKV_RuleProperty, ChainDeleter<_tagZKV_RuleProperty, ZKV::freeRuleProperties>>;
using MiscItemList = std::unique_ptr<_tagZKV_RuleMiscItem, ChainDeleter<_tagZKV_RuleMiscItem, ZKV::freeRuleMiscItems>>;
// One schedule alone (its pNext is null): the editor's record, a new schedule.
using TimerItem = TimerList;

// A heap copy of a text as the records hold texts (new[]; null for a null text).
char* dupText(std::string_view text);
char* dupText(const char* text);
// The record's text, empty for null.
inline std::string_view text(const char* p) { return p ? std::string_view(p) : std::string_view(); }

// ---------------------------------------------------------------------------------------------
// Fields only the screens keep.

// A rule item's kind: an event or action of its part, or the part's schedule.
enum : uint8_t { kItemEntry = 0, kItemSchedule = 1 };

// Rule item: 1-based position of its part in the template; a property value is empty (set by
// composePropertyString); the schedule number of a schedule item (sent as "=T<n>").
inline uint8_t& partIdx(_tagZKV_RuleMiscItem& m) { return m.bFlag; }
inline uint8_t partIdx(const _tagZKV_RuleMiscItem& m) { return m.bFlag; }
inline uint8_t& bIncomplete(_tagZKV_RuleMiscItem& m) { return m.bSpare; }
inline uint8_t bIncomplete(const _tagZKV_RuleMiscItem& m) { return m.bSpare; }
inline int32_t& timerIdx(_tagZKV_RuleMiscItem& m) { return m.templateIdx; }
inline int32_t timerIdx(const _tagZKV_RuleMiscItem& m) { return m.templateIdx; }
// The template part of an item: a node of its template's pPartList (not owned).
inline const _tagZKV_RuleKeyValue* pPart(const _tagZKV_RuleMiscItem& m) { return m.pDefine; }
// Rule: open for editing; its item values were fetched.
inline uint8_t& bEditable(_tagZKV_RuleItem& r) { return r.bSpare2; }
inline uint8_t bEditable(const _tagZKV_RuleItem& r) { return r.bSpare2; }
inline uint8_t& bValueLoaded(_tagZKV_RuleItem& r) { return r.bSpare6; }
inline uint8_t bValueLoaded(const _tagZKV_RuleItem& r) { return r.bSpare6; }
// Rule, as the list reply sets it: a fixed rule (no switch, never opened); more than one event line.
inline uint8_t bFixed(const _tagZKV_RuleItem& r) { return r.bBuiltIn; }
inline uint8_t bMoreEvents(const _tagZKV_RuleItem& r) { return r.bMultiEvent; }
// Template: rules of it in the loaded rule list.
inline uint8_t& ruleCount(_tagZKV_RuleTemplate& t) { return t.bSpare[0]; }
inline uint8_t ruleCount(const _tagZKV_RuleTemplate& t) { return t.bSpare[0]; }
// Schedule: may be chosen for the part being edited.
inline uint8_t& bSelectable(_tagZKV_RuleTimer& t) { return t.bSpare2; }
inline uint8_t bSelectable(const _tagZKV_RuleTimer& t) { return t.bSpare2; }
// Catalogue entry: its properties were fetched (also when it has none).
inline uint8_t& bLoaded(_tagZKV_RuleEventOrAction& e) { return e.bFlag; }
inline uint8_t bLoaded(const _tagZKV_RuleEventOrAction& e) { return e.bFlag; }

// ---------------------------------------------------------------------------------------------
// Templates and their parts. A part's text is "label,#E1": label first, "#" and the key last.

// The parts' texts of a template text, in order ("(" up to the next ")"; a "(" without a later
// ")" ends the split).
std::vector<std::string> templatePartTexts(std::string_view templateText);
// Fills tmpl.pPartList from its text (replacing any): pKey the key without "#", pValue the text.
void splitTemplateParts(_tagZKV_RuleTemplate& tmpl);
// The part's label: its text before the first ",".
std::string partLabel(std::string_view partText);
// The part's key: the last ","-component without its leading "#"; empty when it has no "#".
std::string partKey(std::string_view partText);
enum class PartKind { None, Event, Action, Schedule };
// By the last ","-component's prefix "#E", "#A", "#T".
PartKind partKind(std::string_view partText);
// Part `partIdx` (1-based) of the template; null when it has fewer.
const _tagZKV_RuleKeyValue* templatePart(const _tagZKV_RuleTemplate& tmpl, int partIdx);
int partCount(const _tagZKV_RuleTemplate& tmpl);
// The 1-based position of `part` in the template's parts, 0 when it is not one of them.
int partIndexOf(const _tagZKV_RuleTemplate& tmpl, const _tagZKV_RuleKeyValue* part);
const _tagZKV_RuleTemplate* findTemplate(const _tagZKV_RuleTemplate* list, int templateIdx);
// The template chooser's text: each part cut at its first "," ("(label)").
std::string templateChooserText(std::string_view templateText);
// The rule page's description: the text in runs, each part shown as its label alone.
struct TextRun {
    std::string text;
    bool isLabel = false;
};
std::vector<TextRun> templateDescription(std::string_view templateText);
// The template's limit of items for a part: the property line "T<t>.<key>.Max" when it holds a
// number of at least 1, else 0 (no limit).
int partMaxItems(const _tagZKV_RuleTemplate& tmpl, std::string_view key);
// The value of the template's property line `key` (compared exactly); null when none.
const char* templateProperty(const _tagZKV_RuleTemplate& tmpl, std::string_view key);
// ruleCount of every template := the rules of it in `rules`.
void countRules(_tagZKV_RuleTemplate* templates, const _tagZKV_RuleItem* rules);

// ---------------------------------------------------------------------------------------------
// Properties: kinds, definitions, defaults and value texts.

enum class PropertyKind { List, MultiList, Switch, Bar, Number, Base64Text, Receivers, Text, Unknown };
// By pKind (any case) and, for "Edit", the definition's prefix ("NUM", "B64_STR",
// "EMAIL_ADDR_B64_STR"; others are text).
PropertyKind propertyKind(const _tagZKV_RuleProperty& p);
struct Option {
    std::string label, value;
};
// "label:value,label:value,..." in order.
std::vector<Option> optionList(std::string_view define);
// Bar "min:max", Edit "NUM(min:max)".
struct NumberRange {
    int min = 0, max = 0;
};
NumberRange numberRange(const _tagZKV_RuleProperty& p);
// Edit definitions not beginning with "NUM": the number between the first "(" and the next ")";
// else 0.
int maxLen(const _tagZKV_RuleProperty& p);
// The kind's value when the device has none; nullopt for "no value".
std::optional<std::string> defaultValue(const _tagZKV_RuleProperty& p);
// One value node per property, each with its default (null value when none).
KeyValueList defaultValues(const _tagZKV_RuleProperty* properties);
const _tagZKV_RuleProperty* findProperty(const _tagZKV_RuleProperty* list, std::string_view name);
_tagZKV_RuleKeyValue* findValue(_tagZKV_RuleKeyValue* list, std::string_view key);
// Replaces a node's value (nullopt clears it).
void setValue(_tagZKV_RuleKeyValue& node, const std::optional<std::string>& value);

// composePropertyString:withFullFlag:: the item's values as "name:shown" lines joined by "\r\n";
// sets or clears bIncomplete (from every value, also those the short text leaves out); empty when
// the item has no values. Without `full` three lines and " ..." when more follow.
std::string composePropertyString(_tagZKV_RuleMiscItem& item, bool full);
// heightForDetail:withWidth:: the text's height at `width` in the system font of size 13, spaces
// measured as "$", rounded up, plus 10.
double heightForDetail(const std::string& text, double width);

// ---------------------------------------------------------------------------------------------
// Rules and their items.

// The shown name: the predefined title's text for pName when `ruleTextHandle` and nameFlag are
// set and the table has it, else pName.
std::string shownRuleName(const _tagZKV_RuleItem& rule, bool ruleTextHandle);
// The predefined title's text, nullopt when the table lacks `deviceTitle`.
std::optional<std::string> predefinedTitle(std::string_view deviceTitle);
// A summary line as the list and the rule page show it: ","-items before their first ";", an
// item's second ";"-component from its "(" on, " ..." for an event line of a rule with more.
std::string summaryText(const _tagZKV_RuleKeyValue& line, bool moreEvents);
// The rule list's row height for a rule with `summaryLines` lines.
double ruleRowHeight(int summaryLines, bool wideLayout);

// A new item for a catalogue entry: its name, and when loaded its properties with their
// defaults. partIdx, pDefine and itemIdx are set on insertion.
_tagZKV_RuleMiscItem* newEntryItem(const _tagZKV_RuleEventOrAction& entry);
// Inserts `item` (ownership passes) after the last item whose partIdx <= its own, numbering it
// after the last item of its part.
void insertRuleItem(_tagZKV_RuleItem& rule, _tagZKV_RuleMiscItem* item);
// Unlinks and frees `item`; later items of its part move up one. True when a later item of the
// part remains.
bool removeRuleItem(_tagZKV_RuleItem& rule, _tagZKV_RuleMiscItem* item);
std::vector<_tagZKV_RuleMiscItem*> itemsOfPart(const _tagZKV_RuleItem& rule, int partIdx);
// An event already chosen for the part (same partIdx and name).
bool entryChosen(const _tagZKV_RuleItem& rule, int partIdx, std::string_view name);

// Deep copies (copyRuleItem:withDest:, copyRuleItemMisc:withDest:, copyRuleItemKeyValue:...):
// one rule alone (pNext null) with flags, numbers, name, summary and value lines and items.
RuleList copyRuleItem(const _tagZKV_RuleItem& source);
_tagZKV_RuleMiscItem* copyRuleItemMisc(const _tagZKV_RuleMiscItem& source);
KeyValueList copyRuleItemKeyValue(const _tagZKV_RuleKeyValue* source);

// The rule page's Apply: a title, items, the template, and an item in every part.
bool ruleComplete(const _tagZKV_RuleItem& rule, const _tagZKV_RuleTemplate* tmpl, std::string_view title);
// A rule or schedule title after a change: at most 63 characters, none of "&", "<", ">", ";".
bool acceptTitle(std::string_view text);
// isValidEmail:.
bool isValidEmail(std::string_view text);
// A receiver list ("a;b") and new addresses (one, or several joined by ";") under the property's
// maxLen (0: no limit). An empty `addresses` changes nothing (AlreadyThere).
enum class ReceiverAdd { Added, AlreadyThere, TooMany };
ReceiverAdd addReceivers(std::string& list, std::string_view addresses, int maxLen);

// Rule item assembly from the item values (T<t>.R<r>....). `propertiesOf` gives an entry's
// property list and whether it is loaded; it is asked only for entries not loaded yet, and the
// scenario thread fetches their properties through it (may be empty: such entries get no values).
using PropertiesOf = std::function<const _tagZKV_RuleProperty*(const _tagZKV_RuleEventOrAction& entry, int type,
                                                               bool& loaded)>;
MiscItemList assembleRuleItems(const _tagZKV_RuleItem& rule, const _tagZKV_RuleKeyValue* values,
                               const _tagZKV_RuleTemplate* templates, const _tagZKV_RuleEventOrAction* events,
                               const _tagZKV_RuleEventOrAction* actions, const _tagZKV_RuleTimer* timers,
                               const PropertiesOf& propertiesOf);

// The choices of a template part (composeDisplayEventOrActionList:withButton:). A name of the
// template's list counts up to its first ";", for schedules as for entries.
class FilteredDeleter {
public:
    void operator()(_tagZKV_RuleEventOrAction* head) const noexcept;
};
// A filtered catalogue: copies of groups and entries sharing the full entries' property lists.
using FilteredCatalogue = std::unique_ptr<_tagZKV_RuleEventOrAction, FilteredDeleter>;
struct PartChoices {
    PartKind kind = PartKind::None;
    _tagZKV_RuleEventOrAction* list = nullptr;  // events or actions: the full catalogue or filtered.get()
    FilteredCatalogue filtered;                 // when the part allows only some entries
    _tagZKV_RuleTimer* timers = nullptr;        // schedules: the list, bSelectable refreshed
    bool empty() const { return !list && !timers; }
};
PartChoices composeDisplayEventOrActionList(const _tagZKV_RuleTemplate* tmpl, const _tagZKV_RuleKeyValue* part,
                                            _tagZKV_RuleEventOrAction* events, _tagZKV_RuleEventOrAction* actions,
                                            _tagZKV_RuleTimer* timers);
// updateDisplayEventOrActionItems:withDest:: bLoaded and properties from the full catalogue.
void updateDisplayEventOrActionItems(const _tagZKV_RuleEventOrAction* full, _tagZKV_RuleEventOrAction* filtered);

// ---------------------------------------------------------------------------------------------
// Schedules.

// A time range of a day in ten-minute slots [fromSlot, toSlot), 0..144.
struct TimeSegment {
    int fromSlot = 0, toSlot = 0;
    friend bool operator==(const TimeSegment&, const TimeSegment&) = default;
};
using DayRanges = std::vector<TimeSegment>;
constexpr int kSlotsPerDay = 144;
constexpr std::string_view kEmptyDayString = "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0";

// composeTimeSegment:: the maximal runs of set slots of a day string.
DayRanges composeTimeSegment(std::string_view dayString);
// composeTimeString:: 18 bytes "%x" joined by ",".
std::string composeTimeString(const DayRanges& ranges);
// handleTimeSegment:withDateFrom:withDateTo:'s merge: inserts [from, to) into the sorted day.
void insertTimeSegment(DayRanges& day, TimeSegment range);
// A time's slot: hour * 6 + minute / 10; a TO of 00:00 is 144.
int slotOfTime(int hour, int minute, bool isTo);
// "%02d:%02d - %02d:%02d" (144 reads 24:00).
std::string segmentText(const TimeSegment& range);

// copyTimerItem:withDest:: flags, name, style and day strings (not the ranges), alone.
TimerItem copyTimerItem(const _tagZKV_RuleTimer& source);
const _tagZKV_RuleTimer* findTimer(const _tagZKV_RuleTimer* list, std::string_view name);
// After a schedule's rename: summary lines ("T..." keys) and schedule items holding the old name
// take the new one. True when a summary line changed (the list must redraw).
bool renameSchedule(_tagZKV_RuleItem* rules, std::string_view oldName, std::string_view newName);
// A new schedule's number: the last listed schedule's + 1, 0 when none.
int nextTimerIdx(const _tagZKV_RuleTimer* list);

}  // namespace analytics
