// Fonts and text measurement. Text is drawn with the DejaVu faces the program ships with
// (fonts-dejavu-core), read directly rather than through the system's font matching, so that a
// screen renders the same on every machine. Platform face names are mapped onto them: a name
// with "Bold", "Medium", "Semibold", "Heavy" or "Black" is bold, one with "Courier", "Menlo" or
// "Mono" is monospaced, and "Georgia", "Times" or "Serif" are serif.
#pragma once

#include <string>
#include <string_view>

#include "kit/Geometry.h"

namespace kit {

struct Font {
    enum class Face { Sans, SansBold, Mono, MonoBold, Serif, SerifBold };

    Face face = Face::Sans;
    double size = 17;
    std::string name;  // the name a screen asked for, kept for tests

    static Font system(double size) { return {Face::Sans, size, "System"}; }
    static Font boldSystem(double size) { return {Face::SansBold, size, "System-Bold"}; }
    // Digits of equal width (counters and clocks).
    static Font monospacedDigit(double size, bool bold = false) {
        return {bold ? Face::MonoBold : Face::Mono, size, "MonospacedDigit"};
    }
    static Font named(std::string_view name, double size);

    Font withSize(double s) const { return {face, s, name}; }
    bool isBold() const { return face == Face::SansBold || face == Face::MonoBold || face == Face::SerifBold; }
    friend bool operator==(const Font&, const Font&) = default;
};

struct FontMetrics {
    double ascent = 0, descent = 0, lineHeight = 0;
};

FontMetrics metrics(const Font& font);

// Any thread. Width of one line of `text` (UTF-8; line breaks count as nothing).
double textWidth(std::string_view text, const Font& font);

// Any thread. The size `text` takes when wrapped at word boundaries to `maxWidth` (0: no limit)
// in at most `maxLines` lines (0: any number). Explicit line breaks always break.
Size measureText(std::string_view text, const Font& font, double maxWidth = 0, int maxLines = 0);

}  // namespace kit
