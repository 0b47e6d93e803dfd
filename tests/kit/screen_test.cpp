/*
 * Checks how screen facts are read from an option text and how a configured screen reports its
 * geometry. The option cases parse into a fresh facts object, while the orientation test works on
 * a local screen and leaves the shared main one alone.
 */
#include "kit/Screen.h"

#include <gtest/gtest.h>

namespace {

TEST(Screen, ParsesTheScreenOption) {
    struct Case {
        const char* text;
        bool ok;
        kit::Idiom idiom;
        kit::Size size;
        double scale;
        double status;
    } cases[] = {
        {"phone", true, kit::Idiom::Phone, {390, 844}, 3, 47},
        {"tablet", true, kit::Idiom::Tablet, {820, 1180}, 2, 24},
        {"phone:375x667@2", true, kit::Idiom::Phone, {375, 667}, 2, 20},
        {"phone:844x390@3", true, kit::Idiom::Phone, {390, 844}, 3, 47},
        {"tablet:1024x1366@2", true, kit::Idiom::Tablet, {1024, 1366}, 2, 24},
        {"watch", false, {}, {}, 0, 0},
        {"phone:375x@2", false, {}, {}, 0, 0},
        {"phone:375x667", false, {}, {}, 0, 0},
        {"phone:-1x667@2", false, {}, {}, 0, 0},
        {"", false, {}, {}, 0, 0},
    };
    for (const auto& c : cases) {
        kit::ScreenFacts f;
        // No row uses 99, so finding it afterwards proves a refused text left the scale untouched.
        f.scale = 99;
        EXPECT_EQ(kit::parseScreenOption(c.text, f), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_EQ(f.scale, 99) << c.text;
            continue;
        }
        // Sizes are kept in portrait: 844x390 comes back as 390 by 844.
        EXPECT_EQ(f.idiom, c.idiom) << c.text;
        EXPECT_EQ(f.portraitSize, c.size) << c.text;
        EXPECT_EQ(f.scale, c.scale) << c.text;
        EXPECT_EQ(f.statusBarHeight, c.status) << c.text;
    }
}

TEST(Screen, BoundsAndInsetsFollowOrientation) {
    kit::Screen s;
    s.configure(kit::phoneScreen());
    EXPECT_EQ(s.bounds(), kit::Rect(0, 0, 390, 844));
    EXPECT_EQ(s.safeAreaInsets().bottom, 34);
    s.setOrientation(kit::Orientation::LandscapeLeft);
    EXPECT_EQ(s.bounds(), kit::Rect(0, 0, 844, 390));
    EXPECT_EQ(s.safeAreaInsets().left, 47);
    // Brightness is capped at 1, so 3 reads back as 1.
    s.setBrightness(3);
    EXPECT_EQ(s.brightness(), 1);
}

}  // namespace
