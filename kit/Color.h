// Colours as unit-range red, green, blue and alpha, not premultiplied.
#pragma once

namespace kit {

struct Color {
    double r = 0, g = 0, b = 0, a = 0;

    // From 0-255 channel values, as the screens state them.
    static constexpr Color rgb255(int red, int green, int blue, double alpha = 1) {
        return {red / 255.0, green / 255.0, blue / 255.0, alpha};
    }
    static constexpr Color gray(double white, double alpha = 1) { return {white, white, white, alpha}; }
    static constexpr Color clear() { return {0, 0, 0, 0}; }
    static constexpr Color black() { return {0, 0, 0, 1}; }
    static constexpr Color white() { return {1, 1, 1, 1}; }
    static constexpr Color lightGray() { return gray(2.0 / 3); }
    static constexpr Color darkGray() { return gray(1.0 / 3); }
    static constexpr Color midGray() { return gray(0.5); }
    static constexpr Color red() { return {1, 0, 0, 1}; }
    static constexpr Color green() { return {0, 1, 0, 1}; }
    static constexpr Color blue() { return {0, 0, 1, 1}; }
    // The platform's default tint: the blue of buttons and switches.
    static constexpr Color systemBlue() { return rgb255(0, 122, 255); }
    static constexpr Color systemRed() { return rgb255(255, 59, 48); }
    static constexpr Color systemGreen() { return rgb255(52, 199, 89); }
    static constexpr Color separator() { return rgb255(200, 199, 204); }
    static constexpr Color groupedBackground() { return rgb255(239, 239, 244); }

    constexpr Color withAlpha(double alpha) const { return {r, g, b, alpha}; }
    constexpr bool isClear() const { return a <= 0; }
    friend constexpr bool operator==(const Color&, const Color&) = default;
};

}  // namespace kit
