// The device the program believes it runs on: screen size, scale, phone or tablet idiom,
// orientation, safe-area insets, status-bar height, brightness and system version. Layouts
// read these facts; they come from a command-line option or the defaults (a notched phone,
// 390 x 844 points at scale 3).
#pragma once

#include <string>
#include <string_view>

#include "kit/Geometry.h"

namespace kit {

enum class Idiom { Phone, Tablet };

// The platform's interface-orientation values (1-4) that the layouts compare against.
enum class Orientation : int { Portrait = 1, PortraitUpsideDown = 2, LandscapeRight = 3, LandscapeLeft = 4 };

inline bool isLandscape(Orientation o) { return o == Orientation::LandscapeLeft || o == Orientation::LandscapeRight; }

struct ScreenFacts {
    Idiom idiom = Idiom::Phone;
    Size portraitSize{390, 844};  // points, shorter side first
    double scale = 3;
    EdgeInsets portraitSafeArea{47, 0, 34, 0};
    double statusBarHeight = 47;
    std::string systemVersion = "16.4";
    double brightness = 0.5;
    Orientation orientation = Orientation::Portrait;
};

// Phone 390 x 844 @3 (notched), or tablet 820 x 1180 @2.
ScreenFacts phoneScreen();
ScreenFacts tabletScreen();

// Parses a screen option: "phone", "tablet", or "<phone|tablet>:<width>x<height>@<scale>"
// (for example "phone:375x667@2"). Answers false and leaves `out` alone on a malformed text.
bool parseScreenOption(std::string_view text, ScreenFacts& out);

class Screen {
public:
    // The one screen. Main thread only, except the plain reads of idiom and scale.
    static Screen& main();

    const ScreenFacts& facts() const { return facts_; }
    void configure(const ScreenFacts& facts) { facts_ = facts; }

    Idiom idiom() const { return facts_.idiom; }
    bool isTablet() const { return facts_.idiom == Idiom::Tablet; }
    double scale() const { return facts_.scale; }
    // Bounds in points for the current orientation.
    Rect bounds() const;
    EdgeInsets safeAreaInsets() const;
    double statusBarHeight() const { return facts_.statusBarHeight; }
    const std::string& systemVersion() const { return facts_.systemVersion; }
    Orientation orientation() const { return facts_.orientation; }
    void setOrientation(Orientation o) { facts_.orientation = o; }
    double brightness() const { return facts_.brightness; }
    void setBrightness(double b) { facts_.brightness = b < 0 ? 0 : (b > 1 ? 1 : b); }

private:
    ScreenFacts facts_ = phoneScreen();
};

}  // namespace kit
