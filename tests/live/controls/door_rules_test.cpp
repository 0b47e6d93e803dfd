// The door panel's rules as tables: tags, name limits, what confirming a name does, the upload's
// parameter text, the page layout, the arrows and the page a swipe ends on.
#include <gtest/gtest.h>

#include "live/controls/DoorPanelRules.h"

using namespace livecontrols;

// A tag is (page + 1) * 1000 plus the operation, so page 15 with stop (2) gives 16002. Starting at
// 1000 leaves the small tags free for the arrows.
TEST(DoorRules, TagsNameTheDoorAndItsOperation) {
    const struct {
        int page, op, tag;
    } cases[] = {{0, kDoorName, 1000}, {0, kDoorUp, 1001}, {0, kDoorSwitch, 1004}, {1, kDoorDown, 2003}, {15, kDoorStop, 16002}};
    // Checks both directions, since a tap has only the tag from which to recover the door and the
    // operation.
    for (const auto& c : cases) {
        EXPECT_EQ(doorTag(c.page, c.op), c.tag);
        EXPECT_EQ(doorOfTag(c.tag), c.page) << c.tag;
        EXPECT_EQ(doorOpOfTag(c.tag), c.op) << c.tag;
    }
    EXPECT_EQ(doorOfTag(2), -1) << "an arrow is no door";
}

// Location and length give the range that the replacement takes over. The limit applies to the
// resulting name: replacing one of twelve characters leaves 12 - 1 + 1 = 12 and passes. Markup and
// ampersand are refused with or without the limit, while the return key passes even when the name
// already holds an ampersand.
TEST(DoorRules, TypingIsRefusedForMarkupAndAmpersandAndLengthOnOldSystems) {
    const struct {
        const char* name;
        const char* current;
        size_t location, length;
        const char* replacement;
        bool limitLength, allowed;
    } cases[] = {
        {"plain", "Gar", 3, 0, "age", true, true},
        {"ampersand", "Gar", 3, 0, "&", false, false},
        {"less than pasted", "Gate", 0, 4, "a<b", false, false},
        {"greater than", "Gate", 2, 0, ">", true, false},
        {"return key always", "A&B", 3, 0, "\n", true, true},
        {"twelve on an old system", "Garage doors", 12, 0, "", true, true},
        {"thirteenth on an old system", "Garage doors", 12, 0, "x", true, false},
        {"thirteenth on a new system", "Garage doors", 12, 0, "x", false, true},
        {"replacing keeps twelve", "Garage doors", 0, 1, "g", true, true},
        // Twelve characters of two bytes each are twelve, not twenty-four.
        {"characters not bytes", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 22, 0,
         "\xc3\xa9", true, true},
        {"range past the end", "Gate", 9, 9, "s", true, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(doorNameChangeAllowed(c.current, c.location, c.length, c.replacement, c.limitLength), c.allowed) << c.name;
}

// An empty result means the field's text is left as it is, either because it fits or because input
// is still being composed. The cut counts the space, so "Back garage " is exactly twelve
// characters.
TEST(DoorRules, ALongNameIsCutToTwelveUnlessComposing) {
    EXPECT_EQ(doorNameAfterSelection("Back garage door", false), "Back garage ");
    EXPECT_EQ(doorNameAfterSelection("Back garage door", true), std::nullopt);
    EXPECT_EQ(doorNameAfterSelection("Garage doors", false), std::nullopt);
    // A cut never splits a character.
    EXPECT_EQ(doorNameAfterSelection("abcdefghijk\xe9\x97\xa8\xe9\x97\xa8", false), "abcdefghijk\xe9\x97\xa8");
}

// The current name is "Garage", so typing it again uploads nothing. Twelve characters are still
// uploaded and thirteen restore the old name.
TEST(DoorRules, ConfirmingANameRestoresUploadsOrDoesNothing) {
    const struct {
        const char* typed;
        DoorRename decision;
    } cases[] = {
        {"", DoorRename::Restore},
        {"Thirteen char", DoorRename::Restore},
        {"A&B", DoorRename::Restore},
        {"Garage", DoorRename::Nothing},
        {"Twelve chars", DoorRename::Upload},
        {"Shed", DoorRename::Upload},
    };
    for (const auto& c : cases) EXPECT_EQ(doorRenameDecision(c.typed, "Garage"), c.decision) << c.typed;
}

TEST(DoorRules, UploadParameterTextNamesTheDoorsBitmap) {
    // The fields are joined by ampersands, so one inside a name would shift the fields after it;
    // renaming refuses such names. The door number is also part of the bitmap name.
    EXPECT_EQ(doorUploadParam(2, "Big Shed", 384), "2&Big Shed&door2_L&384");
}

// Four widths and five gaps of 10 fill the page: 4 * 67.5 + 50 = 320. With several doors the
// positions move by whole pages, so page 1 at width 375 starts at 375 + 10 = 385.
TEST(DoorRules, ButtonsArePlacedAcrossThePage) {
    EXPECT_EQ(doorButtonRow(320, 0, false), (DoorButtonRow{67.5, 10, 87.5, 165, 242.5}));
    EXPECT_EQ(doorButtonRow(320, 3, false), (DoorButtonRow{67.5, 10, 87.5, 165, 242.5})) << "one door: no page offset";
    EXPECT_EQ(doorButtonRow(375, 1, true), (DoorButtonRow{81.25, 385, 476.25, 567.5, 658.75}));
}

// The left arrow sits 5 past its page's start and the right one 5 before its page's end: on level
// 1, 320 + 5 = 325 and 640 - 5 = 635. On the last page the right arrow keeps a position but is not
// shown.
TEST(DoorRules, ArrowsFollowThePage) {
    const struct {
        int level, total;
        DoorArrows arrows;
    } cases[] = {
        {0, 3, {325, 315, true}},   // the left one waits out of view on the next page
        {1, 3, {325, 635, true}},
        {2, 3, {645, 955, false}},  // no right arrow on the last page
    };
    for (const auto& c : cases) EXPECT_EQ(doorArrows(c.level, c.total, 320, 10), c.arrows) << c.level;
}

// The offset is divided by the width and rounded down, so 319 still belongs to level 0. A pull
// before the first page gives 0, and twenty pages are capped at 16.
TEST(DoorRules, ASwipeEndsOnWholePagesUpToSixteen) {
    const struct {
        double offset;
        int level;
    } cases[] = {{0, 0}, {-40, 0}, {319, 0}, {320, 1}, {960, 3}, {320 * 20, 16}};
    for (const auto& c : cases) EXPECT_EQ(doorLevelForOffset(c.offset, 320), c.level) << c.offset;
    // A width of 0 cannot be divided by, so it has to give the first page.
    EXPECT_EQ(doorLevelForOffset(640, 0), 0) << "a panel without width";
}
