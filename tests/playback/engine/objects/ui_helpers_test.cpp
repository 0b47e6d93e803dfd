// The library's UI helpers: button pictures, square toolbar buttons, the font-size search, fresh
// identifiers, the open-in menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "kit/AlertController.h"
#include "kit/DocumentInteraction.h"
#include "kit/Font.h"
#include "kit/NavigationController.h"
#include "kit/Screen.h"
#include "kit/TestClock.h"
#include "kit/Window.h"
#include "playback/engine/objects/UtilityBase.h"

namespace {

// The side follows from the bar height alone: 49 gives 44, while 44 and 32 both give 27. The 4 by
// 4 picture shows that the image size does not set it.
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
        // Fires the handler directly, without a touch. The counter is new for each case, so 1
        // means that this button called back exactly once.
        button->sendActions(kit::TouchUpInside);
        EXPECT_EQ(taps, 1) << c.barHeight;
    }
}

struct Measured {
    int h, w;
};
// Rounds up to whole points, so a text 29.2 high counts as 30. The font-size checks compare these
// rounded values and not the raw ones.
Measured measure(const char* text, double size) {
    kit::Size s = kit::measureText(text, kit::Font::named("Helvetica", size));
    return {int(std::ceil(s.height)), int(std::ceil(s.width))};
}

// Each search moves in steps of 2, so a result is proved by two measurements: it meets the limit,
// and the size one step back does not.
TEST(UtilityBase, FontSizeSearchByDirection) {
    const char* text = "Channel 12";
    const kit::Rect rect{0, 0, 200, 30};
    // The height limit is the full 30, but the width limit is 80% of the rectangle: 200 * 0.8 =
    // 160.
    const int height = 30, width80 = 160;
    // Direction 0 with size 0: from 50 down in steps of 2 until the text is no taller.
    const double d2 = UtilityBase::maxFontSizeThatFitsForString(text, rect, "Helvetica", 0, 0);
    // The result must lie on the series 50, 48, 46 and so on, which shows where the search began.
    EXPECT_EQ(std::fmod(50 - d2, 2), 0);
    EXPECT_LE(measure(text, d2).h, height);
    EXPECT_GT(measure(text, d2 + 2).h, height);
    EXPECT_EQ(UtilityBase::maxFontSizeThatFitsForString(text, rect, "Helvetica", 50, 2), d2);
    // Directions 1 and 3 grow from a size that is too small, by height and by width in turn.
    // Directions 2 and 4 shrink in the same way.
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
    // Exact equality works because all three searches start at 8 and so visit the same sizes.
    EXPECT_EQ(d5, std::max(d1, d3)) << "grows until both reach";
    const double d6 = UtilityBase::maxFontSizeThatFitsForString(text, rect, "Helvetica", 60, 6);
    // The starts differ, 50 for d2 and 60 for the others, but both are even, so steps of 2 land on
    // the same sizes.
    EXPECT_EQ(d6, std::min(d2, d4)) << "shrinks until both fit";
    EXPECT_EQ(UtilityBase::maxFontSizeThatFitsForString(text, rect, "Helvetica", 20, 7), 20) << "direction 7";
    EXPECT_EQ(UtilityBase::maxFontSizeThatFitsForString(text, rect, "Helvetica", 20, 2), 20) << "already fits";
    // Size 0 makes direction 0 begin at 50 for a real text, but an empty text gets the 0 back.
    EXPECT_EQ(UtilityBase::maxFontSizeThatFitsForString("", rect, "Helvetica", 0, 0), 0) << "an empty text";
    EXPECT_GT(UtilityBase::maxFontSizeThatFitsForString(text, {0, 0, 0, 0}, "Helvetica", 50, 6), 0)
        << "a rectangle nothing fits ends the search";
}

TEST(UtilityBase, IdentifiersAreFresh) {
    const std::string a = UtilityBase::GetUUID(), b = UtilityBase::GetUUID();
    // The usual text form of a UUID: 32 hexadecimal digits and 4 hyphens.
    EXPECT_EQ(a.size(), 36u);
    EXPECT_NE(a, b);
}

// Compares each finished picture with its source pixel by pixel, at the offset the table gives.
TEST(UtilityBase, ButtonPicturesOnTheirCanvases) {
    kit::ScreenFacts saved = kit::Screen::main().facts();
    kit::ScreenFacts facts = kit::phoneScreen();
    // At scale 1 a point is one pixel, so the sizes and offsets in the table can be used directly
    // as pixel positions.
    facts.scale = 1;
    kit::Screen::main().configure(facts);
    struct Case {
        const char* name;
        const char* source;
        // A centred 88 by 88 source has the offset (side - 88) / 2: a side of 72 gives -8 and 52
        // gives -18. Two rows differ vertically: trashcan_on.png keeps its top edge at 0, and
        // ptz_full.png sits 2 lower than centred.
        double side, x, y;
    } const cases[] = {
        {"audio_on_center.png", "audio_on.png", 72, -8, -8},
        {"audio_off_center.png", "audio_off.png", 72, -8, -8},
        {"play.png", "play.png", 52, -18, -18},
        {"fileAction.png", "fileAction.png", 60, -14, -14},
        {"edit_up.png", "edit_up.png", 64, -12, -12},
        {"trashcan_on.png", "trashcan_on.png", 80, -4, 0},
        {"ptz_full.png", "ptz_full.png", 64, -12, -10},
    };
    for (const Case& c : cases) {
        const kit::Image got = UtilityBase::getIphoneImage(c.name);
        const kit::Image source = kit::Image::named(c.source);
        ASSERT_FALSE(got.isNull()) << c.name;
        ASSERT_EQ(source.size(), (kit::Size{88, 88})) << c.source;
        EXPECT_EQ(got.size(), (kit::Size{c.side, c.side})) << c.name;
        EXPECT_EQ(got.scale(), 1);
        // The canvas shows the source moved by (x, y).
        int differing = 0, drawn = 0;
        for (int y = 0; y < int(c.side); ++y)
            for (int x = 0; x < int(c.side); ++x) {
                // Undoes the move: with x and y at -8, canvas pixel (0, 0) is source pixel (8, 8).
                const kit::RGBA8 a = got.pixel(x, y), b = source.pixel(x - int(c.x), y - int(c.y));
                // Only alpha is compared, and a difference of up to 8 is accepted.
                differing += std::abs(a.a - b.a) > 8;
                drawn += a.a > 0;
            }
        EXPECT_EQ(differing, 0) << c.name;
        // Two blank areas would also show no difference, so something visible must have been
        // drawn.
        EXPECT_GT(drawn, 0) << c.name;
    }
    // Other names come as loaded; no name, no picture.
    EXPECT_EQ(UtilityBase::getIphoneImage("addr_add").size(), kit::Image::named("addr_add").size());
    EXPECT_TRUE(UtilityBase::getIphoneImage("").isNull());
    EXPECT_TRUE(UtilityBase::getIphoneImage("no_such_picture.png").isNull());
    // The main screen is shared by the whole process, so later tests need the saved facts back.
    kit::Screen::main().configure(saved);
}

// Goes through the menu's life in order: refused before globalInit, shown, refused while one is
// open, finished by a choice, shown again, dismissed, and refused after globalRelease.
TEST(UtilityBase, OpenInMenuOnlyWhileTheLibraryIsUp) {
    using namespace std::chrono_literals;
    // The test moves time forward itself, so work that is due later happens at the advance calls
    // and not in real time.
    kit::TestClock clock;
    namespace fs = std::filesystem;
    // The fresh identifier gives each run its own folder, so files left by another run cannot
    // satisfy the checks.
    const fs::path dir = fs::temp_directory_path() / ("openin-" + UtilityBase::GetUUID());
    fs::create_directories(dir);
    kit::DocumentInteraction::setOutboxFolder(dir / "Outbox");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // menu uses it.
    std::ofstream(dir / "clip.mp4") << "clip";
    auto screen = std::make_shared<kit::ViewController>();
    auto nav = std::make_shared<kit::NavigationController>(screen);
    auto window = kit::make<kit::Window>();
    window->setFrame({0, 0, 320, 568});
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    const std::string url = "file://" + (dir / "clip.mp4").string();

    EXPECT_FALSE(UtilityBase::presentOpenInMenuFromRect({}, *screen->view(), false, url)) << "no library yet";
    UtilityBase::globalInit();
    ASSERT_TRUE(UtilityBase::presentOpenInMenuFromRect({0, 0, 10, 10}, *screen->view(), false, url));
    EXPECT_TRUE(UtilityBase::isOpenInMenuVisible());
    EXPECT_FALSE(UtilityBase::presentOpenInMenuFromRect({}, *screen->view(), false, url)) << "one at a time";
    // The menu is given a view of the inner screen but is presented on the navigation controller,
    // so it is looked up there. The cast gives null if nothing, or something else, is presented.
    auto* sheet = dynamic_cast<kit::AlertController*>(nav->presentedViewController());
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->chooseAction("Outbox"));
    clock.advance(1s);
    EXPECT_TRUE(fs::exists(dir / "Outbox" / "clip.mp4"));
    // The state must be cleared by the finished choice, otherwise the next menu would be refused
    // as a second one.
    EXPECT_FALSE(UtilityBase::isOpenInMenuVisible());

    // Closed by the user: the next file gets a menu; the library takes it down.
    ASSERT_TRUE(UtilityBase::presentOpenInMenuFromRect({}, *screen->view(), false, url));
    UtilityBase::dismissMenuAnimated(true);
    clock.advance(1s);
    EXPECT_EQ(nav->presentedViewController(), nullptr);
    // The library is up and no menu is open here, so the missing file is the only reason to
    // refuse.
    EXPECT_FALSE(UtilityBase::presentOpenInMenuFromRect({}, *screen->view(), false, (dir / "gone").string()));
    UtilityBase::globalRelease();
    EXPECT_FALSE(UtilityBase::presentOpenInMenuFromRect({}, *screen->view(), false, url));
    kit::DocumentInteraction::setOutboxFolder({});
    std::error_code ec;
    // The overload with an error code does not throw, so a failed clean-up does not fail the test.
    fs::remove_all(dir, ec);
}

}  // namespace
