// The image-settings menu's rules: option texts, names, the number field's limits, and the walks
// over a tree built by the device's own capability parser.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "device/CGICommand.h"
#include "live/controls/ZirkRules.h"

using namespace livecontrols;

namespace {

// Commas separate options and colons the parts of one. The second part is the value, 0 when it is
// missing or no number, and a number too large for int is held at 2147483647. An empty option
// between commas is kept with one part, yet an empty text gives no options at all.
TEST(ZirkOptions, ItemsAndParts) {
    struct Case {
        const char* text;
        std::vector<ZirkOption> options;
    } cases[] = {
        {"", {}},
        {"#Auto:0,Day:1,Night;mono:2", {{"#Auto", 0, 2}, {"Day", 1, 2}, {"Night;mono", 2, 2}}},
        {"Apply", {{"Apply", 0, 1}}},
        {"a:1:2,,b:x", {{"a", 1, 3}, {"", 0, 1}, {"b", 0, 2}}},
        {"huge:99999999999999", {{"huge", 2147483647, 2}}},
    };
    for (const auto& c : cases) {
        const auto got = parseZirkOptions(c.text);
        // Stops the test on a wrong count, since the loop indexes got by the expected size.
        ASSERT_EQ(got.size(), c.options.size()) << c.text;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].name, c.options[i].name) << c.text;
            EXPECT_EQ(got[i].value, c.options[i].value) << c.text;
            EXPECT_EQ(got[i].parts, c.options[i].parts) << c.text;
        }
    }
}

// The shown name loses both the leading # and all from the semicolon on, while the cut name keeps
// the #. A lone # leaves an empty name.
TEST(ZirkOptions, NamesRangesButtonsAndSwitches) {
    EXPECT_EQ(zirkShownName("#Night;black and white"), "Night");
    EXPECT_EQ(zirkNameCut("#Night;black and white"), "#Night");
    EXPECT_EQ(zirkShownName("Day"), "Day");
    EXPECT_EQ(zirkShownName("#"), "");

    // A range reuses the option format: the first option's name is the minimum and its value the
    // maximum. Later options are ignored, and without a second part there is no range.
    struct RangeCase {
        const char* text;
        bool valid;
        int min, max;
    } ranges[] = {{"10:50", true, 10, 50}, {"-5:5,x:y", true, -5, 5}, {"10", false, 0, 0}, {"", false, 0, 0}};
    for (const auto& c : ranges) {
        const auto r = zirkRange(c.text);
        ASSERT_EQ(r.has_value(), c.valid) << c.text;
        if (r) {
            EXPECT_EQ(r->min, c.min) << c.text;
            EXPECT_EQ(r->max, c.max) << c.text;
        }
    }
    ASSERT_TRUE(zirkButton("Apply:7"));
    EXPECT_EQ(zirkButton("Apply:7")->value, 7);

    // A switch needs exactly two options, each with a value of its own. "on;off" is one option,
    // because a semicolon does not separate.
    struct SwitchCase {
        const char* text;
        bool valid;
    } switches[] = {{"Off:0,On:1", true}, {"on;off", false}, {"Off:0,On:1,Auto:2", false}, {"Off:0,On", false}};
    for (const auto& c : switches) EXPECT_EQ(zirkSwitchStates(c.text).has_value(), c.valid) << c.text;
    const auto s = zirkSwitchStates("Off:3,On:9");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->off.value, 3);
    EXPECT_EQ(s->on.value, 9);
    EXPECT_EQ(s->on.name, "On");

    // B has no value and therefore parses as 0, the same as A; looking up 0 returns the first
    // match, index 0.
    const auto options = parseZirkOptions("A:0,B,C:2");
    EXPECT_EQ(zirkOptionIndex(options, 2), 2);
    EXPECT_EQ(zirkOptionIndex(options, 0), 0);
    EXPECT_EQ(zirkOptionIndex(options, 5), -1);
}

// Typing on the way to a number in range is taken; OK waits for the number itself.
TEST(ZirkNumberField, PartialInputAndOK) {
    // Text is accepted when more digits could still lead into the range. Between 10 and 50, "5"
    // can become 50, but "6" is too small and 60 already too large. A lone minus needs a negative
    // minimum, and "-1" can grow to -10 where "-3" can only pass -20. Leading zeros are refused,
    // and so are numbers beyond int.
    struct Case {
        const char* text;
        int min, max;
        bool accepted, ok;
    } cases[] = {
        {"", 10, 50, true, false},     {"1", 10, 50, true, false},   {"15", 10, 50, true, true},
        {"6", 10, 50, false, false},   {"5", 10, 50, true, false},   {"50", 10, 50, true, true},
        {"51", 10, 50, false, false},  {"150", 10, 50, false, false}, {"05", 0, 50, false, false},
        {"0", 0, 50, true, true},      {"0", 10, 50, false, false},  {"1a", 10, 50, false, false},
        {"-", -20, 20, true, false},   {"-", 0, 20, false, false},   {"-15", -20, 20, true, true},
        {"-3", -20, -10, false, false}, {"-1", -20, -10, true, false}, {"99999999999", 0, 100, false, false},
        {"2147483647", 0, 2147483647, true, true},
    };
    for (const auto& c : cases) {
        const ZirkNumberCheck got = zirkNumberFieldChange(c.text, c.min, c.max);
        EXPECT_EQ(got.accepted, c.accepted) << '"' << c.text << "\" in " << c.min << "-" << c.max;
        EXPECT_EQ(got.okEnabled, c.ok) << '"' << c.text << "\" in " << c.min << "-" << c.max;
    }
}

// A channel's tree as the capability parser builds it from the device's keys.
struct Tree {
    // The braces zero the record, so the parser starts from null pointers and empty fields. Keys
    // are fed in the order given.
    explicit Tree(const std::vector<std::pair<const char*, const char*>>& keys) : cap(new ZKV::_tagZKV_Capability{}) {
        CGICommand cmd;
        for (const auto& [key, value] : keys) cmd.ParseCapabilityCGI2(key, value, cap.get());
    }
    // Runs before the member cap is destroyed, so the record still exists while its contents are
    // freed.
    ~Tree() { ZKV::freeCapabilityRecord(cap.get()); }
    // Keys count channels from 1 and the array from 0, so CH1 is ch[0].
    ZirkItem* root() const { return cap->ch[0].zirk.pItem; }
    // By names from the top: children of Groups, or a List's option menus.
    ZirkItem* find(std::initializer_list<const char*> path) const {
        ZirkItem* found = nullptr;
        ZirkItem* level = root();
        for (const char* name : path) {
            ZirkItem* next = nullptr;
            for (ZirkItem* n = level; n && !next; n = n->pNext)
                if (zirkName(*n) == name) next = n;
            // Option menus are searched when no child has the name. Once a menu is found, its
            // children form the next level, which is how a path goes from Mode through #Auto to
            // Sensitivity.
            for (ZirkItem* o = found ? found->pOption : nullptr; o && !next; o = o->pNext)
                if (zirkName(*o) == name) next = o;
            if (!next) return nullptr;
            found = next;
            level = found->pChild;
        }
        return found;
    }
    std::unique_ptr<ZKV::_tagZKV_Capability> cap;
};

// An item's key ends in its code, type and default, and the text holds its options or range: Mode
// has the code DNMode, is a List and defaults to 1, Day. Level, Optical and the #Night menu are
// named without being described, for the tests of incomplete trees.
const std::vector<std::pair<const char*, const char*>> kKeys = {
    {"Zirk.CH1.items", "Day&Night,Color,Noise Reduction,Optical"},
    {"Zirk.CH1.Day&Night.items", "Mode,Delay,Apply"},
    {"Zirk.CH1.Day&Night.Mode.DNMode.List.1", "#Auto:0,Day:1,#Night;mono:2"},
    {"Zirk.CH1.Day&Night.Mode.#Auto.items", "Sensitivity"},
    {"Zirk.CH1.Day&Night.Mode.#Auto.Sensitivity.DNSens.Bar.50", "0:100"},
    {"Zirk.CH1.Day&Night.Delay.DNDelay.Edit.30", "10:50"},
    {"Zirk.CH1.Day&Night.Apply.DNApply.Button.0", "Apply:1"},
    {"Zirk.CH1.Color.items", "Brightness"},
    {"Zirk.CH1.Color.Brightness.Bright.Bar.50", "0:100"},
    {"Zirk.CH1.Noise Reduction.items", "Level"},
};

TEST(ZirkTree, CategoriesAndPages) {
    Tree t(kKeys);
    struct Case {
        int category;
        const char* item;  // null: refused
        size_t rows;
    } cases[] = {{0, "Day&Night", 3}, {4, "Color", 1}, {2, nullptr, 0}, {3, nullptr, 0}, {1, nullptr, 0}, {6, nullptr, 0}, {-1, nullptr, 0}};
    for (const auto& c : cases) {
        ZirkItem* item = findZirkCategory(t.root(), c.category);
        if (c.category == 2) {
            // Present, but its one child is not described: no page.
            ASSERT_NE(item, nullptr);
            EXPECT_TRUE(zirkPageItems(item).empty());
            continue;
        }
        // Compares presence first, so that a refused category can skip the checks that dereference
        // the item.
        ASSERT_EQ(item != nullptr, c.item != nullptr) << c.category;
        if (!item) continue;
        EXPECT_EQ(zirkName(*item), c.item);
        EXPECT_EQ(zirkPageItems(item).size(), c.rows) << c.category;
    }
    EXPECT_EQ(findZirkCategory(nullptr, 0), nullptr);
    ZirkItem* sens = t.find({"Day&Night", "Mode", "#Auto", "Sensitivity"});
    ASSERT_NE(sens, nullptr);
    EXPECT_EQ(zirkPageItems(sens), std::vector<ZirkItem*>{sens});  // a single item's own page
    EXPECT_EQ(zirkCode(*sens), "DNSens");
}

TEST(ZirkTree, ControlsFindTheirItemsAndMenus) {
    Tree t(kKeys);
    ZirkItem* group = t.find({"Day&Night"});
    ZirkItem* mode = t.find({"Day&Night", "Mode"});
    ZirkItem* delay = t.find({"Day&Night", "Delay"});
    ASSERT_TRUE(group && mode && delay);
    // The test numbers the controls itself; the values just have to differ, so that each lookup
    // can match one control only.
    controlTag(*mode) = 11, auxTag(*mode) = 12, controlTag(*delay) = 14, auxTag(*delay) = 15;
    EXPECT_EQ(validZirkItem(group, 11), mode);
    EXPECT_EQ(validZirkItem(group, 12), mode);  // the List's "more" button
    EXPECT_EQ(validZirkItem(group, 14), delay);
    EXPECT_EQ(validZirkItem(group, 15), nullptr);  // an Edit has no second control
    EXPECT_EQ(validZirkItem(group, 99), nullptr);
    // A page made of one item returns that item for an unknown tag, whereas the group above
    // returns null.
    EXPECT_EQ(validZirkItem(delay, 99), delay);  // a single item's page: the item

    // The current option (Day) opens nothing; "#Auto" opens its menu; "#Night;mono" names a menu
    // the device never described.
    EXPECT_EQ(zirkOptionMenu(mode), nullptr);
    // The menu follows the current value, matched against the option values: 0 picks #Auto, 2
    // picks #Night, and 7 matches no option.
    mode->iValue = 0;
    ASSERT_NE(zirkOptionMenu(mode), nullptr);
    EXPECT_EQ(zirkName(*zirkOptionMenu(mode)), "#Auto");
    mode->iValue = 2;
    ASSERT_NE(zirkOptionMenu(mode), nullptr);
    EXPECT_EQ(zirkName(*zirkOptionMenu(mode)), "#Night");
    // The menu exists under the name cut at the semicolon but has no rows, so a caller has to
    // check the page as well as the pointer.
    EXPECT_EQ(zirkPageItems(zirkOptionMenu(mode)).size(), 0u);
    mode->iValue = 7;
    EXPECT_EQ(zirkOptionMenu(mode), nullptr);
}

// Only changed items that left their default are reset, walking Groups and changed Lists' menus;
// Buttons never are.
TEST(ZirkTree, ResetWalk) {
    // Each entry is an item's code with its default, not its current value, in tree order.
    // Sensitivity shows up only after Mode is marked as changed too, and Delay drops out because
    // 30 is its default.
    Tree t(kKeys);
    ZirkItem* mode = t.find({"Day&Night", "Mode"});
    ZirkItem* sens = t.find({"Day&Night", "Mode", "#Auto", "Sensitivity"});
    ZirkItem* delay = t.find({"Day&Night", "Delay"});
    ZirkItem* apply = t.find({"Day&Night", "Apply"});
    ZirkItem* bright = t.find({"Color", "Brightness"});
    ASSERT_TRUE(mode && sens && delay && apply && bright);
    EXPECT_EQ(zirkResetDataString(t.root()), "");

    // Sets the flag along with the value, because a different value alone does not put an item
    // into the reset.
    auto change = [](ZirkItem* item, int value) {
        item->iValue = value;
        zirkModified(*item) = 1;
    };
    change(sens, 70);
    EXPECT_EQ(zirkResetDataString(t.root()), "");  // its List is unchanged: its menu is not walked
    change(mode, 0);
    change(delay, 30);  // changed and back at its default
    change(apply, 1);
    change(bright, 20);
    // An item without a type is passed over even though it is changed and off its default;
    // restoring the type brings it back.
    bright->type = kZirkNone;
    EXPECT_EQ(zirkResetDataString(t.root()), "DNMode:1,DNSens:50");
    bright->type = kZirkBar;
    EXPECT_EQ(zirkResetDataString(t.root()), "DNMode:1,DNSens:50,Bright:50");

    // The string has to be taken before this call, which restores the defaults and clears the
    // flags the string is built from. Afterwards it is empty, although Delay keeps its flag and
    // the Button its value.
    recursiveResetZirkValue(t.root());
    EXPECT_EQ(mode->iValue, 1);
    EXPECT_EQ(sens->iValue, 50);
    EXPECT_EQ(bright->iValue, 50);
    EXPECT_EQ(zirkModified(*mode), 0);
    EXPECT_EQ(zirkModified(*delay), 1);  // never sent differently: left alone
    EXPECT_EQ(apply->iValue, 1);
    EXPECT_EQ(zirkResetDataString(t.root()), "");
}

}  // namespace
