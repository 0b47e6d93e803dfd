// The door panel's rules that need no view: the tags of a door page's controls, the door a tag
// names, the limits on a door name, what confirming a name does, the upload's parameter text,
// the horizontal layout of a page, the arrows and the page a scroll ends on. The panel applies
// them; tests check them as tables.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace livecontrols {

// Names longer than this many characters are neither typed nor uploaded.
constexpr int kDoorNameLimit = 12;
// Tags of door page k: 1000 x (k + 1) for the name field, plus one of these for its buttons.
constexpr int kDoorTagStep = 1000;
enum DoorOp : int { kDoorName = 0, kDoorUp = 1, kDoorStop = 2, kDoorDown = 3, kDoorSwitch = 4 };
// A scroll never ends beyond this page.
constexpr int kDoorLastLevel = 16;

constexpr int doorTag(int page, int op) { return kDoorTagStep * (page + 1) + op; }
// The 0-based door position of a tag (-1 for a tag of no door page) and its operation.
constexpr int doorOfTag(int tag) { return tag >= kDoorTagStep ? tag / kDoorTagStep - 1 : -1; }
constexpr int doorOpOfTag(int tag) { return tag % kDoorTagStep; }

// Characters (not bytes) of a UTF-8 text.
size_t doorNameLength(std::string_view text);
// The first `limit` characters of a UTF-8 text.
std::string doorNameCut(std::string_view text, int limit = kDoorNameLimit);
// "&", "<" or ">": they break the device's name parameter and its pages.
bool doorNameHasRefused(std::string_view text);

// Whether typing `replacement` over `length` bytes at `location` of `current` may go ahead.
// The return key ("\n") always may; `limitLength` refuses a result above the limit (systems
// that cannot cut after the change).
bool doorNameChangeAllowed(std::string_view current, size_t location, size_t length, std::string_view replacement,
                           bool limitLength);
// After a change of selection: the text cut to the limit, or none to leave it (short enough,
// or an input method still composing).
std::optional<std::string> doorNameAfterSelection(std::string_view text, bool composing);

enum class DoorRename { Restore, Nothing, Upload };
// What confirming `typed` in a field whose door is named `stored` does: an empty, too long or
// refused text gets the stored name back; the same name does nothing; any other is uploaded.
DoorRename doorRenameDecision(std::string_view typed, std::string_view stored);

// The upload's parameter text: door number, new name, the bitmap's file name, its length.
std::string doorUploadParam(int doorNumber, std::string_view name, size_t fontLength);

// Page k's button x positions (Switch, Stop, Up, Down) and width for a page `pageWidth` wide;
// the page offset applies only when there are several doors.
struct DoorButtonRow {
    double width = 0;
    double xSwitch = 0, xStop = 0, xUp = 0, xDown = 0;
    bool operator==(const DoorButtonRow&) const = default;
};
DoorButtonRow doorButtonRow(double pageWidth, int page, bool paged);

// Arrow centres (x) for page `level` of `total`, and whether the right one shows.
struct DoorArrows {
    double leftCenter = 0, rightCenter = 0;
    bool rightShown = false;
    bool operator==(const DoorArrows&) const = default;
};
DoorArrows doorArrows(int level, int total, double pageWidth, double arrowWidth);

// The page a scroll ended on: the whole pages in `offset`, at most kDoorLastLevel.
int doorLevelForOffset(double offset, double pageWidth);

// Phone keyboard: how far the panel goes up for a keyboard `keyboardHeight` high.
constexpr double doorKeyboardLift(double keyboardHeight) { return keyboardHeight - 55 - 60; }

}  // namespace livecontrols
