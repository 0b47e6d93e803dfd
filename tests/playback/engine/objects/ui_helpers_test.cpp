// The library's UI helpers: square toolbar buttons, the font-size search, fresh identifiers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "kit/Font.h"
#include "playback/engine/objects/UtilityBase.h"

namespace {

TEST(UtilityBase, ToolbarButtonsAreSquare) {
    struct Case {
        int barHeight;
        double side;
    } const cases[] = {{44, 27}, {49, 44}, {32, 27}};
    const kit::Image image = kit::Image::blank(4, 4, 1, kit::Color::black());
    for (const Case& c : cases) {
        int taps = 0;
        auto button = UtilityBase::createBtnWithImage(image, c.barHeight, [&](kit::Control&) { ++taps; });
        EXPECT_EQ(button->bounds().width(), c.side) << c.barHeight;
        EXPECT_EQ(button->bounds().height(), c.side) << c.barHeight;
        EXPECT_TRUE(button->showsTouchWhenHighlighted);
        EXPECT_FALSE(button->backgroundImage(kit::StateHighlighted).isNull());
        button->sendActions(kit::TouchUpInside);
        EXPECT_EQ(taps, 1) << c.barHeight;
    }
}

struct Measured {
    int h, w;
};
Measured measure(const char* text, double size) {
    kit::Size s = kit::measureText(text, kit::Font::named("Helvetica", size));
    return {int(std::ceil(s.height)), int(std::ceil(s.width))};
}

TEST(UtilityBase, FontSizeSearchByDirection) {
    const char* text = "Channel 12";
    const kit::Rect rect{0, 0, 200, 30};
    const int height = 30, width80 = 160;
    // Direction 0 with size 0: from 50 down in steps of 2 until the text is no taller.
    const double d2 = UtilityBase::maxFontSizeThatFitsForString(text, rect, "Helvetica", 0, 0);
    EXPECT_EQ(std::fmod(50 - d2, 2), 0);
    EXPECT_LE(measure(text, d2).h, height);
    EXPECT_GT(measure(text, d2 + 2).h, height);
    EXPECT_EQ(UtilityBase::maxFontSizeThatFitsForString(text, rect, "Helvetica", 50, 2), d2);
    const double d1 = UtilityBase::maxFontSizeThatFitsForString(text, rect, "Helvetica", 8, 1);
    EXPECT_GE(measure(text, d1).h, height);
    EXPECT_LT(measure(text, d1 - 2).h, height);
    const double d3 = UtilityBase::maxFontSizeThatFitsForString(text, rect, "Helvetica", 8, 3);
    EXPECT_GE(measure(text, d3).w, width80);
    EXPECT_LT(measure(text, d3 - 2).w, width80);
    const double d4 = UtilityBase::maxFontSizeThatFitsForString(text, rect, "Helvetica", 60, 4);
    EXPECT_LE(measure(text, d4).w, width80);
    EXPECT_GT(measure(text, d4 + 2).w, width80);
    const double d5 = UtilityBase::maxFontSizeThatFitsForString(text, rect, "Helvetica", 8, 5);
    EXPECT_EQ(d5, std::max(d1, d3)) << "grows until both reach";
    const double d6 = UtilityBase::maxFontSizeThatFitsForString(text, rect, "Helvetica", 60, 6);
    EXPECT_EQ(d6, std::min(d2, d4)) << "shrinks until both fit";
    EXPECT_EQ(UtilityBase::maxFontSizeThatFitsForString(text, rect, "Helvetica", 20, 7), 20) << "direction 7";
    EXPECT_EQ(UtilityBase::maxFontSizeThatFitsForString(text, rect, "Helvetica", 20, 2), 20) << "already fits";
    EXPECT_EQ(UtilityBase::maxFontSizeThatFitsForString("", rect, "Helvetica", 0, 0), 0) << "an empty text";
    EXPECT_GT(UtilityBase::maxFontSizeThatFitsForString(text, {0, 0, 0, 0}, "Helvetica", 50, 6), 0)
        << "a rectangle nothing fits ends the search";
}

TEST(UtilityBase, IdentifiersAreFresh) {
    const std::string a = UtilityBase::GetUUID(), b = UtilityBase::GetUUID();
    EXPECT_EQ(a.size(), 36u);
    EXPECT_NE(a, b);
}

}  // namespace
