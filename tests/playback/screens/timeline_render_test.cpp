// The strips' renderings: a day (plain and zoomed), a minute and a seconds strip compared with
// their reviewed pictures, bar edges where posForTime puts them, and the pixel cap of wide strips.
#include <gtest/gtest.h>

#include <filesystem>

#include "BuildPaths.h"
#include "kit/Canvas.h"
#include "kit/Screen.h"
#include "playback/engine/objects/UtilityPB.h"
#include "playback/screens/TimeLineView.h"
#include "tests/support/ReviewedPicture.h"

namespace {

using kit::Rect;

// One mask covers a half hour, with a bit per minute counted down from bit 31 (minute 0) to bit 2
// (minute 29). The two lowest bits carry no minute, so a fully recorded half hour is 30 set bits.
constexpr uint32_t kAll = 0xFFFFFFFCu;
// The shift is done on an unsigned 32-bit one because bit(31) would not fit in a signed int; b has
// to stay within 0 to 31.
constexpr uint32_t bit(int b) { return uint32_t(1) << b; }
// Seconds since 1970 for a time on 2 January 2024 UTC. Hours may run past 23: jan2(24, 1, 10) is
// 00:01:10 on the 3rd.
double jan2(int hour, int min, int sec) { return 1704153600.0 + hour * 3600 + min * 60 + sec; }

// The strip over the dark plate it lies on in the screens, at one pixel a point.
kit::Image onPlate(const TimeLineView& view) {
    const kit::Size size = view.bounds().size;
    kit::BitmapContext plate(size, 1, true);
    plate.canvas().fillRect({0, 0, size.width, size.height}, kit::Color::rgb255(40, 44, 52));
    // The destination is the size in points, so a strip rendered at a higher scale is resampled to
    // one pixel a point before the comparison.
    plate.canvas().drawImage(view.internalImage(), {0, 0, size.width, size.height});
    return plate.makeImage();
}

void expectReviewed(const TimeLineView& view, const char* name) {
    const auto check = testsupport::checkReviewedPicture(
        onPlate(view), std::filesystem::path(VM_SOURCE_DIR) / "tests/playback/screens/fixtures" / name);
    // GTEST_SKIP returns from this helper only; the calling test runs on, and its later checks can
    // still fail.
    if (check.rewritten) GTEST_SKIP() << "fixture rewritten: review it before committing";
    EXPECT_EQ(check.mismatch, "");
}

std::vector<uint32_t> dayMasks() {
    std::vector<uint32_t> masks(48, 0);
    masks[0] = kAll;  // 00:00-00:30
    masks[1] = bit(31) | bit(30);
    for (int k = 16; k < 24; ++k) masks[k] = kAll;  // 08:00-12:00
    // Bits 15 to 2 of the 14:30 slot: bit 15 is minute 31 - 15 = 16, hence 14:46, and bit 2 is
    // minute 29, whose end is 15:00.
    masks[29] = 0x0000FFFCu;                        // 14:46-15:00
    masks[47] = bit(2);                             // 23:59
    return masks;
}

// Shared library state is set up and released around each strip test, with a fixed bar colour that
// the pictures and the blue value checked below depend on.
struct StripRenders : ::testing::Test {
    void SetUp() override {
        UtilityPB::globalInit();
        UtilityPB::shared().pbTimelineBarColor = kit::Color::rgb255(131, 171, 214);
    }
    void TearDown() override {
        UtilityPB::globalRelease();
        // The Minute test changes this global to 900, so it is put back here for whichever test
        // runs next.
        pbLibraryValues().layoutWidth = 1024;
    }
};

TEST_F(StripRenders, DayPlainAndZoomed) {
    auto view = kit::make<TimeLinePlusView>(Rect{0, 0, 480, 130});
    view->setCurrTimeLineInfos({0, 0, 0, 2, 31, 1, 2024});
    view->setBarRectsWithTimes(dayMasks());
    view->reloadTimeLine();
    expectReviewed(*view, "day_strip.png");

    // Bar edges lie where the conversions put them, in the strip's own pixels.
    const kit::Image& img = view->internalImage();
    const double scale = img.scale();
    const int y = int(100 * scale);
    const double x0 = view->posForTime({8, 0, 0, 0, 0, 0, 0}).x, x1 = view->posForTime({12, 0, 0, 0, 0, 0, 0}).x;
    // Samples sit a pixel or two to either side of each edge, so rounding and a blended edge pixel
    // don't decide the result.
    EXPECT_GT(img.pixel(int(x0 * scale) + 1, y).a, 200);
    EXPECT_EQ(img.pixel(int(x0 * scale) - 2, y).a, 0);
    EXPECT_GT(img.pixel(int(x1 * scale) - 2, y).a, 200);
    EXPECT_EQ(img.pixel(int(x1 * scale) + 1, y).a, 0);
    EXPECT_EQ(img.pixel(int(x0 * scale) + 1, y).b, 214);

    view->changeLayoutStyle(1);
    // The bars are handed over again after the style change because they are laid out for the
    // scale in force when they are set.
    view->setBarRectsWithTimes(dayMasks());
    expectReviewed(*view, "day_strip_zoomed.png");
}

TEST_F(StripRenders, Minute) {
    pbLibraryValues().layoutWidth = 900;
    auto view = kit::make<TimeLinePlusView>(Rect{0, 0, 600, 60});
    view->setCurrTimeLineInfos({14, 59, 0, 2, 31, 1, 2024});
    view->changeLayoutStyle(2);
    std::vector<uint32_t> masks(48, 0);
    masks[29] = bit(2);  // 14:59
    view->setBarRectsWithTimes(masks);
    EXPECT_EQ(view->barRects().size(), 1u);
    expectReviewed(*view, "minute_strip.png");
}

TEST_F(StripRenders, Seconds) {
    auto view = kit::make<TimeLineEditView>(Rect{0, 0, 600, 60});
    view->setTimeRangeFromStart(jan2(23, 59, 30), jan2(24, 1, 10));
    // A 70-second bar that crosses midnight, inside a 100-second range that crosses it too.
    view->addBarRectWithHeadTime(jan2(23, 59, 40), jan2(24, 0, 50));
    view->reloadTimeLine();
    expectReviewed(*view, "seconds_strip.png");

    // The shade ends where the range starts.
    const kit::Image& img = view->internalImage();
    const double s = img.scale();
    EXPECT_GT(img.pixel(int(749 * s), int(30 * s)).a, 100);
    EXPECT_LT(img.pixel(int(752 * s), int(2 * s)).a, 10);
}

TEST_F(StripRenders, WideStripsStayUnderThePixelCap) {
    // The pixel figures below assume three pixels a point, so the test stops here on any other
    // scale. Uncapped, the 10240-point strip would need 30720 pixels across.
    ASSERT_EQ(kit::Screen::main().scale(), 3);
    auto view = kit::make<TimeLinePlusView>(Rect{0, 0, 1024, 130});
    view->changeLayoutStyle(1);
    view->setBarRectsWithTimes(dayMasks());  // bars are rebuilt for the new scale by their owner
    EXPECT_FLOAT_EQ(view->frame().width(), 10240);
    EXPECT_LE(view->internalImage().pixelWidth(), TimeLineView::kMaxRenderPixelWidth);
    EXPECT_LE(view->internalImage().pixelHeight(), TimeLineView::kMaxRenderPixelHeight);
    // 8/24 of 10240 points is 3413.33, unaffected by the reduced pixel width; the 3413.5 probed
    // next lies just inside the bar's left edge.
    EXPECT_FLOAT_EQ(view->posForTime({8, 0, 0, 0, 0, 0, 0}).x, 3413.3333f);  // points stay exact
    EXPECT_TRUE(view->checkBarRectsContainsPoint({3413.5, 0}));

    // A day strip at full scale below the cap.
    auto narrow = kit::make<TimeLineView>(Rect{0, 0, 720, 130});
    EXPECT_EQ(narrow->internalImage().pixelWidth(), 2160);

    auto edit = kit::make<TimeLineEditView>(Rect{0, 0, 600, 60});
    edit->setTimeRangeFromStart(jan2(10, 0, 0), jan2(10, 30, 0));
    EXPECT_EQ(edit->frame().width(), 10500);
    EXPECT_LE(edit->internalImage().pixelWidth(), TimeLineView::kMaxRenderPixelWidth);
}

}  // namespace

namespace {

TEST(TimeLinePlate, FillsItsBoundsLightGrey) {
    auto plate = kit::make<TimeLineBKView>(kit::Rect{0, 0, 40, 20});
    kit::BitmapContext context({40, 20}, 1);
    plate->draw(context.canvas(), plate->bounds());
    // The last pixel of the 40 by 20 plate, so a fill that stops short of the right or bottom edge
    // fails.
    const kit::RGBA8 p = context.makeImage().pixel(39, 19);
    EXPECT_EQ(p, (kit::RGBA8{170, 170, 170, 255}));
}

}  // namespace
