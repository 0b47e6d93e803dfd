// The people-counting chart page drawn headless from the counting cache, compared with reviewed
// pictures (VM_UPDATE_FIXTURES=1 rewrites them, for review); its layout rules and scale steps.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "kit/Image.h"
#include "kit/Label.h"
#include "kit/Render.h"
#include "tests/ui/home/render_compare.h"
#include "ui/analytics/PeopleChartView.h"
#include "ui/analytics/PeopleCounting.h"

using namespace analytics;

namespace {

// Several cases sit on both sides of a bracket's edge: 25 still takes 5 while 26 takes 10, and 750
// takes 150 while 751 takes 200. Zero and a negative value take the smallest step, so the step
// does not become 0.
TEST(PeopleChartScale, StepOfTheFirstBracketHoldingTheLargestValue) {
    struct Case {
        int64_t t, step;
    } const cases[] = {
        {-7, 5},
        {0, 5},
        {25, 5},
        {26, 10},
        {100, 20},
        {101, 50},
        {750, 150},
        {751, 200},
        {7500, 1500},
        {10001, 5000},
        {1800000, 500000},
        {2500000, 500000},
        {75000001, 20000000},
        {100000000, 20000000},
        {100000001, 50000000},
        {249999999, 50000000},
        {250000001, 100000000},
        {999999999, 200000000},
        {2000000999, 500000000},
        {2147483647, 500000000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chartScaleStep(c.t), c.step) << c.t;
        // The scale has five steps, so its top is 5 * step: 750 is met exactly by 5 * 150, and 751
        // needs 5 * 200 = 1000. For 2147483647 the top is 2500000000, beyond 32 bits, hence the
        // int64_t values.
        EXPECT_GE(5 * chartScaleStep(c.t), c.t) << "the top reaches " << c.t;
    }
}

// Month 1 is at index 0, as the titles "2024/Jan." and "2024/Feb." in the page tests confirm.
const std::vector<std::string> kMonths = {"Jan.", "Feb.", "Mar.", "Apr.", "May", "Jun.",
                                          "Jul.", "Aug.", "Sep.", "Oct.", "Nov.", "Dec."};

// A notched phone held in landscape: a page is the window's height wide.
PeopleChartLayout notchedPhone() {
    // Width and height are given as for portrait. The status height and bottom padding are the
    // insets at the two ends of the long side: 812 - 44 - 34 leaves the 734 points the title test
    // expects.
    PeopleChartLayout l;
    l.isIphoneX = true;
    l.wWindow = 375;
    l.hWindow = 812;
    l.fStatusHeight = 44;
    l.bottomPadding = 34;
    l.arrMonthShort = kMonths;
    return l;
}

// `plus` is handed on as plusWidthIncrease; the cases use 1 for the wide phones and 0 for the
// small ones. The insets keep their defaults.
PeopleChartLayout phone(double w, double h, int plus) {
    PeopleChartLayout l;
    l.wWindow = w;
    l.hWindow = h;
    l.plusWidthIncrease = plus;
    l.arrMonthShort = kMonths;
    return l;
}

// Unlike the phones, the tablet gives its long side as the width.
PeopleChartLayout tablet() {
    PeopleChartLayout l;
    l.tablet = true;
    l.wWindow = 1024;
    l.hWindow = 768;
    l.arrMonthShort = kMonths;
    return l;
}

// Entries follow from the level: 12 for level 0, the days of the month for level 1 and 24 for
// level 2. Month 0 is no real month and counts as 30 days. The axis moves right for long labels:
// on the notched phone from 50 to 60 when the step reaches 2000000.
TEST(PeopleChartLayout, SlotAxisAndStepByLevelAndScreen) {
    struct Case {
        const char* what;
        PeopleChartLayout layout;
        int level, month;
        int64_t t;
        int entries, slot;
        int64_t step;
        double axisX;
    } const cases[] = {
        {"January", notchedPhone(), 1, 1, 0, 31, 20, 5, 50},
        {"February 2024, one point wider", notchedPhone(), 1, 2, 0, 29, 21, 5, 50},
        {"1,800,000", notchedPhone(), 1, 3, 1800000, 31, 20, 500000, 50},
        {"month of ten millions", notchedPhone(), 1, 3, 10000000, 31, 20, 2000000, 60},
        {"day of a million", notchedPhone(), 2, 3, 1000000, 24, 26, 200000, 50},
        {"day of ten millions, one point narrower", notchedPhone(), 2, 3, 10000000, 24, 25, 2000000, 60},
        {"tablet year", tablet(), 0, 1, 30, 12, 52, 10, 60},
        {"wide phone year", phone(414, 736, 1), 0, 1, 0, 12, 52, 5, 60},
        {"narrow wide phone day", phone(375, 667, 1), 2, 1, 0, 24, 24, 5, 40},
        {"small phone, 30-day month", phone(320, 480, 0), 1, 4, 0, 30, 13, 5, 50},
        {"small phone, 31-day month", phone(320, 480, 0), 1, 5, 0, 31, 12, 5, 50},
        {"phone, 30-day month", phone(320, 568, 0), 1, 4, 0, 30, 15, 5, 50},
        {"small phone, month 0", phone(320, 480, 0), 1, 0, 0, 30, 13, 5, 50},
    };
    for (const Case& c : cases) {
        // The year is fixed at 2024, a leap year, which is why the February case expects 29
        // entries.
        const PeopleChartGeometry g = chartGeometry(c.layout, c.level, 2024, c.month, c.t);
        EXPECT_EQ(g.entries, c.entries) << c.what;
        EXPECT_EQ(g.slot, c.slot) << c.what;
        EXPECT_EQ(g.step, c.step) << c.what;
        EXPECT_EQ(g.axisX, c.axisX) << c.what;
    }
}

// The counting screen as a page sees it: its level, the shared cache and the screen facts.
struct Screen final : PeopleChartSource {
    int level = kIVSLevelMonth;
    PeopleChartLayout layout = notchedPhone();
    int statusLevel() const override { return level; }
    std::shared_ptr<IVSDataObj> cachedDataFor(int channel, int year, int month, int day) const override {
        // Adds its own level to the page's request, so a period is found only if it was cached
        // under the level this screen has at that moment.
        return IVSCache::cachedDataFor(level, channel, year, month, day);
    }
    PeopleChartLayout chartLayout() const override { return layout; }
};

// Caches a period whose inflow is in(e) and outflow out(e).
template <class In, class Out>
void cachePeriod(int level, int year, int month, int day, In in, Out out) {
    // The channel is 1 because draw() prepares the page for channel 1; data under another channel
    // would not be what the page asks for.
    auto obj = std::make_shared<IVSDataObj>();
    obj->ivsLevel = uint8_t(level);
    obj->channel = 1;
    obj->year = uint16_t(year);
    obj->month = uint8_t(month);
    obj->day = uint8_t(day);
    obj->outflowLoaded = true;
    // make_unique value-initialises the block, so max has a defined start for the running maximum
    // below.
    obj->ivsData = std::make_unique<_tagZKV_PEOPLESTATIC>();
    const int n = entryCountOf(level, year, month);
    for (int e = 0; e < n; ++e) {
        obj->ivsData->in[e] = in(e);
        obj->ivsData->out[e] = out(e);
        // The maximum covers both directions, as one scale serves both kinds of bar. std::max over
        // a list needs a single type, so `in` and `out` must return exactly the type of max.
        obj->ivsData->max = std::max({obj->ivsData->max, in(e), out(e)});
    }
    // A failed assertion leaves only this helper; the calling test runs on and then fails in its
    // own checks.
    ASSERT_TRUE(IVSCache::append(obj));
}

class PeopleChartPage : public ::testing::Test {
protected:
    // The cache is static and outlives a test. Several tests cache January 2024, which would
    // otherwise turn up in the test that expects that month to be uncached.
    ~PeopleChartPage() override { IVSCache::freeCache(); }
    // The page on the chart's black scroll view.
    kit::Image draw(int year, int month, int day, double width = 812, double height = 375) {
        // Level, layout and cached data must be in place before this call, and the page gets its
        // source before prepareForReuse(). Rendering at scale 1 makes one pixel one point, so rows
        // of the image can be compared with layout coordinates.
        auto root = kit::make<kit::View>(kit::Rect{0, 0, width, height});
        root->setBackgroundColor(kit::Color::black());
        page->setFrame({0, 0, width, height});
        root->addSubview(page);
        page->parentView = screen;
        page->prepareForReuse(year, month, day, 1);
        return kit::renderToImage(*root, 1);
    }
    std::shared_ptr<Screen> screen = std::make_shared<Screen>();
    std::shared_ptr<PeopleChartView> page = kit::make<PeopleChartView>();
};

// Rows holding a pixel of a bar colour, as (top, count); top -1 without any.
std::pair<int, int> barPixels(const kit::Image& image) {
    // Rows are scanned from the top, so the first hit belongs to the highest bar. `count` adds up
    // pixels, not rows.
    int top = -1, count = 0;
    for (int y = 0; y < image.pixelHeight(); ++y)
        for (int x = 0; x < image.pixelWidth(); ++x) {
            const kit::RGBA8 p = image.pixel(x, y);
            // The limits demand one strong channel and two weak ones, so black, white and grey do
            // not count. A grey of 128 fails both tests because its red is not below 60.
            const bool green = p.g > 200 && p.r < 60 && p.b < 60, blue = p.b > 150 && p.r < 60 && p.g < 60;
            if (!green && !blue) continue;
            if (top < 0) top = y;
            ++count;
        }
    return {top, count};
}

TEST_F(PeopleChartPage, UncachedPeriodDrawsTheBareScale) {
    const kit::Image image = draw(2024, 1, 1);
    EXPECT_EQ(page->titleLabel().text(), "2024/Jan.");
    // The insets of the notched phone come off the page's width: 812 - 44 - 34 = 734.
    EXPECT_EQ(page->titleLabel().frame(), (kit::Rect{0, 5, 812 - 44 - 34, 21}));
    EXPECT_EQ(barPixels(image).second, 0);
    hometest::expectMatchesFixture(image, "chart-uncached.png", "tests/ui/analytics/fixtures");
}

TEST_F(PeopleChartPage, MillionsUseTheStepOfHalfAMillion) {
    // Inflow is 60000 * e, so day 31 (e = 30) reaches 1800000. That takes the step 500000 and a
    // top of 2500000, which leaves every bar below the top tick at y = 30.
    cachePeriod(kIVSLevelMonth, 2024, 3, 1, [](int e) { return 60000 * (e + 1) - 60000; },
                [](int e) { return e == 10 ? 1 : 50000 * e; });  // day 11's outflow: one point high
    const kit::Image image = draw(2024, 3, 1);
    EXPECT_GE(barPixels(image).first, 30);
    hometest::expectMatchesFixture(image, "chart-month-1800000.png", "tests/ui/analytics/fixtures");
}

// On a phone with a bottom inset too, a bar of the scale's top value ends at the top tick.
TEST_F(PeopleChartPage, AFullScaleBarMeetsTheTopTick) {
    // 25 is the largest value of its bracket: the step is 5 and the top 5 * 5 = 25, so this single
    // bar has to fill the scale exactly.
    cachePeriod(kIVSLevelMonth, 2024, 1, 1, [](int e) { return e == 0 ? 25 : 0; }, [](int) { return 0; });
    EXPECT_EQ(barPixels(draw(2024, 1, 1)).first, 30);
}

TEST_F(PeopleChartPage, FebruaryOfALeapYearHasTwentyNineDays) {
    // Inflow climbs from 10 to 38 while outflow falls from 29 to 1, so the taller bar changes
    // sides between day 10 (19 against 20) and day 11 (20 against 19).
    cachePeriod(kIVSLevelMonth, 2024, 2, 1, [](int e) { return 10 + e; }, [](int e) { return 29 - e; });
    const kit::Image image = draw(2024, 2, 1);
    EXPECT_EQ(page->titleLabel().text(), "2024/Feb.");
    hometest::expectMatchesFixture(image, "chart-february-2024.png", "tests/ui/analytics/fixtures");
}

TEST_F(PeopleChartPage, AboveAHundredMillionTheTopStaysAboveEveryBar) {
    // Set before drawing, because the screen looks the period up under its own level.
    screen->level = kIVSLevelDay;
    // The peak of 2000000999 takes the step 500000000, so the top is 2500000000, more than a
    // 32-bit int holds. The other values stay within int: the largest is 60000000 * 23 =
    // 1380000000.
    cachePeriod(kIVSLevelDay, 2024, 2, 29, [](int e) { return e == 12 ? 2000000999 : 60000000 * e; },
                [](int e) { return 50000000 * e; });
    const kit::Image image = draw(2024, 2, 29);
    EXPECT_EQ(page->titleLabel().text(), "2024/Feb./29");
    const auto [top, count] = barPixels(image);
    EXPECT_GT(count, 0);
    // The scale's top tick is at y = 30; the tallest bar ends at or below it.
    EXPECT_GE(top, 30);
    hometest::expectMatchesFixture(image, "chart-day-above-100000000.png", "tests/ui/analytics/fixtures");
}

TEST_F(PeopleChartPage, TabletYearPageOnGrey) {
    screen->level = kIVSLevelYear;
    screen->layout = tablet();
    cachePeriod(kIVSLevelYear, 2023, 1, 1, [](int e) { return 30 + 5 * e; }, [](int e) { return 25 + 4 * e; });
    const kit::Image image = draw(2023, 1, 1, 736, 600);
    EXPECT_EQ(page->titleLabel().text(), "2023");
    // This layout sets no insets, so the title spans the full 736 points.
    EXPECT_EQ(page->titleLabel().frame(), (kit::Rect{0, 10, 736, 21}));
    hometest::expectMatchesFixture(image, "chart-tablet-year.png", "tests/ui/analytics/fixtures");
}

TEST_F(PeopleChartPage, WithoutItsScreenDrawsNothing) {
    // The data is cached on purpose: the blank result then comes from the missing parentView and
    // not from a missing period.
    cachePeriod(kIVSLevelMonth, 2024, 1, 1, [](int) { return 5; }, [](int) { return 5; });
    page->setFrame({0, 0, 200, 100});
    page->prepareForReuse(2024, 1, 1, 1);
    // The page is rendered by itself, without the black view that draw() puts behind it, so an
    // untouched pixel keeps alpha 0. Every seventh pixel each way is sampled.
    const kit::Image image = kit::renderToImage(*page, 1);
    for (int y = 0; y < 100; y += 7)
        for (int x = 0; x < 200; x += 7) EXPECT_EQ(image.pixel(x, y).a, 0) << x << "," << y;
    page->resetDefault();
    // prepareForReuse() was given a non-zero value for each of these four, so a sum of 0 shows the
    // reset.
    EXPECT_EQ(page->year + page->month + page->day + page->channel, 0);
}

}  // namespace
