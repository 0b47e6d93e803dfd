/*
 * Judges door names and computes door page geometry from its arguments alone, keeping no state
 * between calls. Typing, selection changes and confirmation each have their own check, and all
 * three share one limit counted in UTF-8 code points rather than bytes. The geometry treats pages
 * as lying side by side, page k starting at k times the page width.
 */
#include "live/controls/DoorPanelRules.h"

#include <algorithm>
#include <cmath>

namespace livecontrols {

namespace {
// UTF-8 bytes after the first of a character have the bit pattern 10xxxxxx, so counting the other
// bytes counts code points.
bool continuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
}  // namespace

size_t doorNameLength(std::string_view text) {
    return size_t(std::count_if(text.begin(), text.end(), [](char c) { return !continuationByte(c); }));
}

std::string doorNameCut(std::string_view text, int limit) {
    size_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (continuationByte(text[i])) continue;
        // The cut falls just before the first byte of the character past the limit, so no
        // multi-byte character is split. A negative limit acts as 0.
        if (seen == size_t(std::max(limit, 0))) return std::string(text.substr(0, i));
        ++seen;
    }
    return std::string(text);
}

bool doorNameHasRefused(std::string_view text) { return text.find_first_of("&<>") != std::string_view::npos; }

bool doorNameChangeAllowed(std::string_view current, size_t location, size_t length, std::string_view replacement,
                           bool limitLength) {
    if (replacement == "\n") return true;
    // Location is clamped before length, because the unsigned subtraction on the next line would
    // wrap if location lay past the end.
    location = std::min(location, current.size());
    length = std::min(length, current.size() - location);
    std::string result(current.substr(0, location));
    result += replacement;
    result += current.substr(location + length);
    if (doorNameHasRefused(result)) return false;
    return !limitLength || doorNameLength(result) <= size_t(kDoorNameLimit);
}

std::optional<std::string> doorNameAfterSelection(std::string_view text, bool composing) {
    if (composing || doorNameLength(text) <= size_t(kDoorNameLimit)) return std::nullopt;
    return doorNameCut(text);
}

DoorRename doorRenameDecision(std::string_view typed, std::string_view stored) {
    // These checks come before the comparison, so an unchanged stored name of 13 characters gives
    // Restore, not Nothing.
    if (typed.empty() || doorNameLength(typed) > size_t(kDoorNameLimit) || doorNameHasRefused(typed))
        return DoorRename::Restore;
    if (typed == stored) return DoorRename::Nothing;
    return DoorRename::Upload;
}

// Door 3 named Gate with a bitmap length of 128 gives "3&Gate&door3_L&128". The name goes in
// unescaped, so it must have passed doorNameHasRefused first.
std::string doorUploadParam(int doorNumber, std::string_view name, size_t fontLength) {
    return std::to_string(doorNumber) + "&" + std::string(name) + "&door" + std::to_string(doorNumber) + "_L&" +
           std::to_string(fontLength);
}

DoorButtonRow doorButtonRow(double pageWidth, int page, bool paged) {
    DoorButtonRow r;
    // Four buttons and five gaps of 10 fill the page: a width of 320 gives buttons 67.5 wide at
    // 10, 87.5, 165 and 242.5.
    r.width = (pageWidth - 50) / 4;
    const double x = paged ? page * pageWidth : 0;
    r.xSwitch = x + 10;
    r.xStop = x + 20 + r.width;
    r.xUp = x + 30 + 2 * r.width;
    r.xDown = x + 40 + 3 * r.width;
    return r;
}

DoorArrows doorArrows(int level, int total, double pageWidth, double arrowWidth) {
    DoorArrows a;
    // On the first page the left arrow waits at page 1's edge, out of view.
    a.leftCenter = (level == 0 ? 1 : level) * pageWidth + arrowWidth / 2;
    a.rightCenter = (level + 1) * pageWidth - arrowWidth / 2;
    a.rightShown = level < total - 1;
    return a;
}

int doorLevelForOffset(double offset, double pageWidth) {
    if (pageWidth <= 0 || offset <= 0) return 0;
    // The small addition keeps a quotient that rounding left just under a whole number from
    // falling back one page.
    return std::min(int(std::floor(offset / pageWidth + 1e-9)), kDoorLastLevel);
}

}  // namespace livecontrols
