/*
 * Holds the facts of the simulated device and turns them into the bounds and safe-area insets that
 * layouts read. parseScreenOption starts from a preset and overrides its size and scale; the
 * result takes effect once a caller hands it to Screen::configure. Size and insets are stored for
 * portrait, and bounds() and safeAreaInsets() rotate them on each call, so a change of orientation
 * needs no other update.
 */
#include "kit/Screen.h"

#include <algorithm>
#include <charconv>

namespace kit {

ScreenFacts phoneScreen() { return ScreenFacts{}; }

ScreenFacts tabletScreen() {
    ScreenFacts f;
    f.idiom = Idiom::Tablet;
    f.portraitSize = {820, 1180};
    f.scale = 2;
    f.portraitSafeArea = {24, 0, 20, 0};
    f.statusBarHeight = 24;
    return f;
}

namespace {

// The whole text must be one number above zero: "2x", "0" and an empty text all fail.
bool parseNumber(std::string_view text, double& out) {
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && out > 0;
}

}  // namespace

bool parseScreenOption(std::string_view text, ScreenFacts& out) {
    std::string_view kind = text.substr(0, text.find(':'));
    ScreenFacts facts;
    if (kind == "phone") facts = phoneScreen();
    else if (kind == "tablet") facts = tabletScreen();
    else return false;
    if (kind.size() < text.size()) {
        std::string_view dims = text.substr(kind.size() + 1);
        size_t x = dims.find('x'), at = dims.find('@');
        if (x == std::string_view::npos || at == std::string_view::npos || at < x) return false;
        double w, h, s;
        if (!parseNumber(dims.substr(0, x), w) || !parseNumber(dims.substr(x + 1, at - x - 1), h) ||
            !parseNumber(dims.substr(at + 1), s))
            return false;
        // Sides may come in either order: "phone:667x375@2" gives 375 x 667, and that height of
        // 667 then selects the plain status bar below.
        facts.portraitSize = {std::min(w, h), std::max(w, h)};
        facts.scale = s;
        // A phone without a notch (the short ones) has a plain 20-point status bar.
        if (facts.idiom == Idiom::Phone && facts.portraitSize.height <= 800) {
            facts.portraitSafeArea = {20, 0, 0, 0};
            facts.statusBarHeight = 20;
        }
    }
    out = facts;
    return true;
}

Screen& Screen::main() {
    static Screen screen;
    return screen;
}

Rect Screen::bounds() const {
    const Size& p = facts_.portraitSize;
    if (isLandscape(facts_.orientation)) return {0, 0, p.height, p.width};
    return {0, 0, p.width, p.height};
}

EdgeInsets Screen::safeAreaInsets() const {
    const EdgeInsets& p = facts_.portraitSafeArea;
    switch (facts_.orientation) {
        case Orientation::Portrait: return p;
        case Orientation::PortraitUpsideDown: return {p.bottom, p.right, p.top, p.left};
        // The notch side moves left or right; the home indicator stays at the bottom.
        case Orientation::LandscapeLeft: return {0, p.top, p.bottom > 0 ? 21.0 : 0.0, p.top};
        // Both landscapes give the same insets, with the portrait top inset on either side: the
        // default phone gets 0, 47, 21, 47.
        case Orientation::LandscapeRight: return {0, p.top, p.bottom > 0 ? 21.0 : 0.0, p.top};
    }
    return p;
}

}  // namespace kit
