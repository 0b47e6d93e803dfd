// The image-settings menu's rules over the device's tree of settings: reading option texts,
// choosing a category and the rows of a page, finding the item behind a control's tag, the
// number field's limits, and the reset walk. Pure functions over the capability parser's nodes;
// the views (ZirkPanelView, ZirkItemView) and the feature bar's reset call them.
//
// Node fields by the menu's names: `kind` is `type`, the device's `code` is `pLabel` (the key
// component after the node's name), `children` is `pChild`, `optionMenus` is `pOption`; the
// row's view tags and the changed mark live in `state` (see the accessors below).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/CGIRecords.h"

namespace livecontrols {

using ZirkItem = ZKV::_tagZKV_ZirkItem;

enum ZirkKind : uint8_t {
    kZirkNone = 0,
    kZirkList = 1,
    kZirkBar = 2,
    kZirkButton = 3,
    kZirkSwitch = 4,
    kZirkEdit = 5,
    kZirkGroup = 6,
};

inline uint8_t& labelTag(ZirkItem& item) { return item.state[0]; }
inline uint8_t& controlTag(ZirkItem& item) { return item.state[1]; }
inline uint8_t& auxTag(ZirkItem& item) { return item.state[2]; }
inline uint8_t& aux2Tag(ZirkItem& item) { return item.state[3]; }
inline uint8_t& zirkModified(ZirkItem& item) { return item.state[4]; }
inline std::string_view zirkName(const ZirkItem& item) { return item.pName ? item.pName : ""; }
inline std::string_view zirkCode(const ZirkItem& item) { return item.pLabel ? item.pLabel : ""; }
inline std::string_view zirkOptionText(const ZirkItem& item) { return item.pOptions ? item.pOptions : ""; }

// One item of an option text: "name:value" (parts counts the ":"-separated parts).
struct ZirkOption {
    std::string name;  // as written, up to the first ":" (a "#" and a ";" tail stay)
    int value = 0;     // the integer after the first ":", 0 without one
    int parts = 0;
};
// Items separated by ",", the parts of an item by ":".
std::vector<ZirkOption> parseZirkOptions(std::string_view text);

// A name up to its first ";" (a leading "#" stays): what sub-menus are found by.
std::string zirkNameCut(std::string_view name);
// A name as a caption shows it, before localisation: up to the first ";", without a leading "#".
std::string zirkShownName(std::string_view name);
inline bool zirkOpensMenu(std::string_view name) { return !name.empty() && name[0] == '#'; }

// The range of a Bar or an Edit: the first item's two parts. None when the text has no such item.
struct ZirkRange {
    int min = 0, max = 0;
};
std::optional<ZirkRange> zirkRange(std::string_view text);
// A Button: its caption and the value pressing it sets.
std::optional<ZirkOption> zirkButton(std::string_view text);
// A Switch: exactly two items of two parts each, the off state first.
struct ZirkSwitchStates {
    ZirkOption off, on;
};
std::optional<ZirkSwitchStates> zirkSwitchStates(std::string_view text);
// The List option whose value equals `value`, or -1.
int zirkOptionIndex(const std::vector<ZirkOption>& options, int value);

// The top-level name of a category of the feature bar (0 "Day&Night" … 5 "Image Enhance"); null
// for another number.
const char* zirkCategoryName(int category);
// The first top-level item named, ignoring case, after `category`; null when there is none or
// when it is not described (kind 0).
ZirkItem* findZirkCategory(ZirkItem* root, int category);

// Rows a page of `item` shows: a Group's described children, any other described item itself;
// none for an item that is not described. At most kMaxZirkRows: a row takes up to four view
// tags, which the node keeps in bytes.
inline constexpr size_t kMaxZirkRows = 60;
std::vector<ZirkItem*> zirkPageItems(ZirkItem* item);
// The item behind a control's `tag` on a page of `item` (validItem:).
ZirkItem* validZirkItem(ZirkItem* item, int tag);
// The sub-menu of a List's current option: the option node named like that option (with its
// "#", up to the first ";"); null when the option opens none.
ZirkItem* zirkOptionMenu(ZirkItem* list);

// The reset walk over a sibling list: "code:default" for every changed item whose value left its
// default (Buttons and undescribed items skipped, Groups and changed Lists' sub-menus walked).
void recursiveSetResetZirkData(ZirkItem* first, std::vector<std::string>& out);
// The texts above joined by ","; empty when nothing changed.
std::string zirkResetDataString(ZirkItem* first);
// After the device confirmed a reset: the same items take their defaults and lose their mark.
void recursiveResetZirkValue(ZirkItem* first);

// The number field of an Edit item after a change to `text`: refused when it cannot lead to a
// number in [min, max] (so "1" on the way to "15" in 10-50 is taken, a lone "6" is not); OK
// only when the text is a number in range.
struct ZirkNumberCheck {
    bool accepted = false;
    bool okEnabled = false;
};
ZirkNumberCheck zirkNumberFieldChange(std::string_view text, int min, int max);

}  // namespace livecontrols
