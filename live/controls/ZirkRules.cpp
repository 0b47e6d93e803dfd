/*
 * Reads the option texts of settings items, walks the linked item tree and judges numbers as they
 * are typed. An option text is split at commas into options and at colons into parts; ranges,
 * buttons and switches are all read from that one parse. The item pointers returned point into the
 * caller's tree and last only as long as it does. To reset, build the string with
 * zirkResetDataString before calling recursiveResetZirkValue, which clears the marks the string is
 * built from.
 */
#include "live/controls/ZirkRules.h"

#include <strings.h>

#include "device/CGIParseUtil.h"

namespace livecontrols {

namespace {

// Keeps empty pieces, so "a,,b" gives three and an empty text gives one; the result therefore has
// at least one element. The pieces are views into `text`.
std::vector<std::string_view> splitZirkText(std::string_view text, char separator) {
    std::vector<std::string_view> out;
    for (size_t start = 0;;) {
        const size_t end = text.find(separator, start);
        out.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return out;
        start = end + 1;
    }
}

// Needs both the mark and a differing value: an item set back to its default by hand no longer
// counts.
bool changedFromDefault(ZirkItem& item) { return zirkModified(item) && item.iValue != item.iDefault; }

// Whether some number in [lo, hi] (both >= 0) is written with the digits `digits` in front.
bool digitsLeadInto(std::string_view digits, long long lo, long long hi) {
    // Ten digits are enough for the size of any 32-bit number and keep the sums below well inside
    // long long.
    if (lo > hi || digits.empty() || digits.size() > 10) return false;
    if (digits.size() > 1 && digits[0] == '0') return false;  // no number is written so
    long long value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    // Zero can't be continued, as leading zeros are refused, and multiplying it by ten would never
    // carry the loop past `hi`.
    if (value == 0) return lo <= 0;
    // Each round covers the numbers made by appending one more digit. For "1" in 10 to 50 it tries
    // 1 to 1, then 10 to 19, which fits; "6" tries 6, then 60 is past 50 and it fails.
    for (long long span = 1; value <= hi; span *= 10, value *= 10)
        if (value + span - 1 >= lo) return true;
    return false;
}

}  // namespace

// "Off:0,On:1" becomes two options with the values 0 and 1. An empty text gives none, where
// splitting it would have given one nameless option.
std::vector<ZirkOption> parseZirkOptions(std::string_view text) {
    std::vector<ZirkOption> out;
    if (text.empty()) return out;
    for (std::string_view element : splitZirkText(text, ',')) {
        const auto parts = splitZirkText(element, ':');
        ZirkOption o;
        o.name = std::string(parts[0]);
        // Lets callers tell an option without a value from one whose value is 0.
        o.parts = int(parts.size());
        if (parts.size() > 1) o.value = device::atoi32(parts[1]);
        out.push_back(std::move(o));
    }
    return out;
}

std::string zirkNameCut(std::string_view name) { return std::string(name.substr(0, name.find(';'))); }

std::string zirkShownName(std::string_view name) {
    std::string cut = zirkNameCut(name);
    if (zirkOpensMenu(cut)) cut.erase(0, 1);
    return cut;
}

// Reads the first option as minimum and maximum: in "0:100" the name is 0 and the value 100.
// Without a colon there is no range.
std::optional<ZirkRange> zirkRange(std::string_view text) {
    const auto options = parseZirkOptions(text);
    if (options.empty() || options[0].parts < 2) return std::nullopt;
    return ZirkRange{device::atoi32(options[0].name), options[0].value};
}

std::optional<ZirkOption> zirkButton(std::string_view text) {
    auto options = parseZirkOptions(text);
    if (options.empty()) return std::nullopt;
    return std::move(options[0]);
}

// Takes exactly two options of exactly two parts, in the order of the text; "Off,On" or a third
// option gives nothing.
std::optional<ZirkSwitchStates> zirkSwitchStates(std::string_view text) {
    auto options = parseZirkOptions(text);
    if (options.size() != 2 || options[0].parts != 2 || options[1].parts != 2) return std::nullopt;
    return ZirkSwitchStates{std::move(options[0]), std::move(options[1])};
}

// The first match wins when values repeat, and options without a value are passed over.
int zirkOptionIndex(const std::vector<ZirkOption>& options, int value) {
    for (size_t i = 0; i < options.size(); ++i)
        if (options[i].parts >= 2 && options[i].value == value) return int(i);
    return -1;
}

const char* zirkCategoryName(int category) {
    static const char* const kNames[] = {"Day&Night", "Lighting Control", "Noise Reduction",
                                         "Optical",   "Color",            "Image Enhance"};
    return category >= 0 && category < 6 ? kNames[category] : nullptr;
}

// Searches the top-level items only, ignoring case. The first item of that name decides: if its
// type is kZirkNone the answer is null, and no later namesake is tried.
ZirkItem* findZirkCategory(ZirkItem* root, int category) {
    const char* name = zirkCategoryName(category);
    if (!name) return nullptr;
    for (ZirkItem* item = root; item; item = item->pNext)
        if (item->pName && strcasecmp(item->pName, name) == 0) return item->type == kZirkNone ? nullptr : item;
    return nullptr;
}

// An item that is no Group is its own single row. Children of type kZirkNone are skipped and don't
// count towards kMaxZirkRows.
std::vector<ZirkItem*> zirkPageItems(ZirkItem* item) {
    std::vector<ZirkItem*> rows;
    if (!item || item->type == kZirkNone) return rows;
    if (item->type != kZirkGroup) return {item};
    for (ZirkItem* child = item->pChild; child && rows.size() < kMaxZirkRows; child = child->pNext)
        if (child->type != kZirkNone) rows.push_back(child);
    return rows;
}

// Finds the item behind a control's tag; a List answers to two tags. An item that is no Group is
// returned whatever the tag.
ZirkItem* validZirkItem(ZirkItem* item, int tag) {
    if (!item || item->type == kZirkNone) return nullptr;
    if (item->type != kZirkGroup) return item;
    for (ZirkItem* child = item->pChild; child; child = child->pNext) {
        if (child->type == kZirkNone) continue;
        if (controlTag(*child) == tag || (child->type == kZirkList && auxTag(*child) == tag)) return child;
    }
    return nullptr;
}

// Finds the sub-menu of a List's current option. The option's name, cut at ';' with its menu mark
// kept, must equal the menu item's name exactly.
ZirkItem* zirkOptionMenu(ZirkItem* list) {
    if (!list) return nullptr;
    const auto options = parseZirkOptions(zirkOptionText(*list));
    const int index = zirkOptionIndex(options, list->iValue);
    if (index < 0) return nullptr;
    const std::string name = zirkNameCut(options[size_t(index)].name);
    if (!zirkOpensMenu(name)) return nullptr;
    for (ZirkItem* menu = list->pOption; menu; menu = menu->pNext)
        if (zirkName(*menu) == name) return menu;
    return nullptr;
}

// Collects "code:default" texts, a List before the items under its options. Groups are always
// entered, but a List's options only when the List itself has changed.
void recursiveSetResetZirkData(ZirkItem* first, std::vector<std::string>& out) {
    for (ZirkItem* item = first; item; item = item->pNext) {
        if (item->type == kZirkNone || item->type == kZirkButton) continue;
        if (item->type == kZirkGroup) {
            recursiveSetResetZirkData(item->pChild, out);
            continue;
        }
        if (!changedFromDefault(*item)) continue;
        out.push_back(std::string(zirkCode(*item)) + ":" + std::to_string(item->iDefault));
        if (item->type == kZirkList) recursiveSetResetZirkData(item->pOption, out);
    }
}

// Joins the texts with commas; the string is empty when nothing differs from its default.
std::string zirkResetDataString(ZirkItem* first) {
    std::vector<std::string> texts;
    recursiveSetResetZirkData(first, texts);
    std::string joined;
    for (const auto& t : texts) joined += (joined.empty() ? "" : ",") + t;
    return joined;
}

// Makes the same walk with the same test as recursiveSetResetZirkData, so it resets just the items
// named there. The test comes before the mark is cleared, as it reads it.
void recursiveResetZirkValue(ZirkItem* first) {
    for (ZirkItem* item = first; item; item = item->pNext) {
        if (item->type == kZirkNone || item->type == kZirkButton) continue;
        if (item->type == kZirkGroup) {
            recursiveResetZirkValue(item->pChild);
            continue;
        }
        if (!changedFromDefault(*item)) continue;
        zirkModified(*item) = 0;
        item->iValue = item->iDefault;
        if (item->type == kZirkList) recursiveResetZirkValue(item->pOption);
    }
}

ZirkNumberCheck zirkNumberFieldChange(std::string_view text, int min, int max) {
    // An emptied field is accepted so that the user can start over, but it can't be confirmed.
    if (text.empty()) return {true, false};
    const bool negative = text[0] == '-';
    const std::string_view digits = negative ? text.substr(1) : text;
    for (char c : digits)
        if (c < '0' || c > '9') return {};
    // A lone minus is a fair start only when the range goes below zero.
    if (negative && digits.empty()) return {min < 0, false};
    // Negative input is checked by size against the mirrored range: in -50 to -10, "-5" is tested
    // against 10 to 50 and may lead to 50. The lower bound of 1 refuses "-0", and widening before
    // negating keeps the smallest int from overflowing.
    const bool leads = negative ? digitsLeadInto(digits, std::max(1LL, -(long long)max), -(long long)min)
                                : digitsLeadInto(digits, std::max(0LL, (long long)min), max);
    if (!leads) return {};
    const long long value = negative ? -device::leadingNumber(digits) : device::leadingNumber(digits);
    // So "-5" in that range is accepted, but OK stays off until the number is complete.
    return {true, value >= min && value <= max};
}

}  // namespace livecontrols
