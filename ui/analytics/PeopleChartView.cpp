/*
 * Draws one period of people counts as paired bars over a five-step scale. prepareForReuse stores
 * the period, sets the title and asks for a redraw; draw then looks the period up in the parent's
 * cache, has chartGeometry turn its largest value and the screen facts into slot width, scale step
 * and axis position, and paints axes, ticks, numbers and bars from those. The parent is held
 * weakly, and without it the title stays as it was and nothing is drawn.
 */
#include "ui/analytics/PeopleChartView.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/VistamoorAppDelegate.h"
#include "kit/Canvas.h"
#include "kit/Label.h"
#include "ui/analytics/PeopleCounting.h"

namespace analytics {

int64_t chartScaleStep(int64_t t) {
    // Tops of the scale: 1, 2.5, 5 and 7.5 times a power of ten (no 7.5 below 500), each split in
    // five. Beyond 100,000,000 the same series goes on, so the top is never below t.
    static const int64_t kTops[] = {25,      50,      100,      250,      500,      750,      1000,
                                    2500,    5000,    7500,     10000,    25000,    50000,    75000,
                                    100000,  250000,  500000,   750000,   1000000,  2500000,  5000000,
                                    7500000, 10000000, 25000000, 50000000, 75000000, 100000000};
    // The first top not below t wins, and a value equal to a top keeps it. A largest value of 260
    // gives the top 500 and a step of 100; 0 gives 25 and a step of 5, so an empty chart still has
    // a scale.
    for (int64_t top : kTops)
        if (t <= top) return top / 5;
    // For 120,000,000 the first round already finds 250,000,000, a step of 50,000,000. Each later
    // round starts ten times higher.
    int64_t power = 100000000;
    for (;;) {
        for (int64_t top : {power * 5 / 2, power * 5, power * 15 / 2, power * 10})
            if (t <= top) return top / 5;
        power *= 10;
    }
}

PeopleChartLayout PeopleChartLayout::of(const VistamoorAppDelegate& delegate) {
    PeopleChartLayout l;
    l.tablet = delegate.isPadModel;
    l.isIphoneX = delegate.isIphoneX;
    l.plusWidthIncrease = delegate.plusWidthIncrease;
    l.wWindow = delegate.wWindow;
    l.hWindow = delegate.hWindow;
    l.fStatusHeight = delegate.fStatusHeight;
    l.bottomPadding = delegate.bottomPadding;
    l.arrMonthShort = delegate.arrMonthShort;
    return l;
}

namespace {

constexpr kit::Color kTitleColor{1, 1, 0.2, 1};
constexpr kit::Color kPadBackground{0.15, 0.15, 0.15, 1};
constexpr kit::Color kInflowColor{0, 1, 0, 1};
constexpr kit::Color kOutflowColor{0, 0, 0.8, 1};

std::string monthShort(const PeopleChartLayout& layout, int month) {
    // A month outside the name table is shown as its number, so a short or empty table is never
    // read past its end.
    if (month >= 1 && month <= int(layout.arrMonthShort.size())) return layout.arrMonthShort[size_t(month - 1)];
    return std::to_string(month);
}

// The slot of one entry: its bar pair and the gap to the next.
int slotWidth(const PeopleChartLayout& l, int level, int year, int month) {
    static const int kTall[] = {52, 20, 26};
    static const int kWide[2][3] = {{48, 18, 24}, {52, 20, 26}};
    static const int kOther[2][3] = {{32, 12, 16}, {38, 15, 20}};
    // The tables are indexed by level, which chartGeometry has clamped to 0 to 2. In the two-row
    // tables the comparison picks the row, the second being for the larger window.
    int f = l.tablet || l.isIphoneX    ? kTall[level]
            : l.plusWidthIncrease >= 1 ? kWide[l.wWindow > 375][level]
                                       : kOther[l.hWindow > 480][level];
    // A shorter month has fewer slots to fit, so each can be one unit wider.
    if (level == kIVSLevelMonth && (month == 2 || (daysOfMonth(year, month) == 30 && l.hWindow <= 480))) f += 1;
    return f;
}

}  // namespace

PeopleChartGeometry chartGeometry(const PeopleChartLayout& l, int level, int year, int month, int64_t t) {
    level = std::clamp(level, 0, 2);
    PeopleChartGeometry g;
    g.entries = entryCountOf(level, year, month);
    g.slot = slotWidth(l, level, year, month);
    g.step = chartScaleStep(t);
    // The scale numbers are drawn left of the axis in a box that ends 5 units before it, so larger
    // values move the axis right to make room.
    g.axisX = 60;
    if (level == kIVSLevelMonth) {
        g.axisX = t >= 10000000 ? 60 : 50;
    } else if (level == kIVSLevelDay) {
        g.axisX = t >= 10000000 ? 60 : t >= 1000000 ? 50 : 40;
        // Taking one unit from each slot wins back width that the wider number margin used up.
        if (t >= 10000000) g.slot -= 1;
    }
    return g;
}

PeopleChartView::PeopleChartView() {
    titleLabel_ = kit::make<kit::Label>(kit::Rect{0, 10, 736, 21});
    titleLabel_->setNumberOfLines(1);
    titleLabel_->setTextAlignment(kit::TextAlignment::Center);
    titleLabel_->setLineBreakMode(kit::LineBreakMode::TruncateTail);
    titleLabel_->setAdjustsFontSizeToFitWidth(false);
    titleLabel_->setFont(kit::Font::named("Helvetica", 16));
    titleLabel_->setTextColor(kTitleColor);
    titleLabel_->setBackgroundColor(kit::Color::clear());
    addSubview(titleLabel_);
}

void PeopleChartView::prepareForReuse(int y, int m, int d, int ch) {
    year = y, month = m, day = d, channel = ch;
    if (auto parent = parentView.lock()) {
        const PeopleChartLayout l = parent->chartLayout();
        if (l.tablet) {
            titleLabel_->setFrame({0, 10, 736, 21});
        } else {
            // A phone shows the chart in landscape: its window height is the page's width.
            const double width = l.hWindow - (l.isIphoneX ? l.fStatusHeight + l.bottomPadding : 0);
            titleLabel_->setFrame({0, 5, width, 21});
        }
        char text[64];
        switch (parent->statusLevel()) {
        case kIVSLevelYear: std::snprintf(text, sizeof text, "%d", y); break;
        case kIVSLevelMonth: std::snprintf(text, sizeof text, "%d/%s", y, monthShort(l, m).c_str()); break;
        default: std::snprintf(text, sizeof text, "%d/%s/%d", y, monthShort(l, m).c_str(), d); break;
        }
        titleLabel_->setText(text);
    }
    // The bars are looked up when the page is drawn, so the new period must be stored before this.
    setNeedsDisplay();
}

void PeopleChartView::resetDefault() { year = month = day = channel = 0; }

void PeopleChartView::draw(kit::Canvas& canvas, const kit::Rect& rect) {
    const auto parent = parentView.lock();
    if (!parent) return;
    const PeopleChartLayout l = parent->chartLayout();
    const double W = bounds().width(), H = bounds().height();
    const double p = l.isIphoneX ? l.bottomPadding : 0;
    // The views below are redrawn before the page, so its old drawing is gone already; clearing
    // here would punch through the black scroll view behind the transparent page.
    if (l.tablet) canvas.fillRect({0, 0, W, H}, kPadBackground);
    const kit::Color white = kit::Color::white();

    const int level = parent->statusLevel();
    // obj stays in scope for the whole drawing because data points into what it holds.
    const auto obj = parent->cachedDataFor(channel, year, month, day);
    const _tagZKV_PEOPLESTATIC* data = obj ? obj->ivsData.get() : nullptr;
    // Without cached data the largest value counts as 0, and the axes and scale are still drawn.
    const int64_t t = data ? data->max : 0;
    const PeopleChartGeometry g = chartGeometry(l, level, year, month, t);
    const int n = g.entries, f = g.slot;
    const int64_t u = g.step;
    const double v = g.axisX;

    // C is the height of the horizontal axis; the strip below it holds the entry numbers and, on
    // the tall screen, the bottom inset.
    const double B = H - 28, C = B - p / 2;
    canvas.drawLine({v, 30}, {v, C + 1}, white, 2);
    // The length is n slots, n - 1 gaps of one unit and 5 more: 12 slots of 52 give 624 + 11 + 5 =
    // 640.
    canvas.drawLine({v, C}, {v + n * f + (n - 1) + 5, C}, white, 2);

    const kit::Font scaleFont = kit::Font::system(10);
    // Ticks run from the top down. With C at 300 they are 54 apart, so k = 0 puts 5u at 30 and k =
    // 2 puts 3u at 138; zero is the axis itself and gets no number.
    for (int k = 0; k < 5; ++k) {
        const double y = 30 + k * (C - 30) / 5;
        canvas.drawText(std::to_string((5 - k) * u), {0, y - 6, v - 5, 16}, scaleFont, white,
                        kit::TextAlignment::Right, kit::LineBreakMode::TruncateTail);
        canvas.drawLine({v - 3, y}, {v + 3, y}, white, 2);
    }

    const kit::Font numberFont = kit::Font::system(level == kIVSLevelMonth && l.hWindow <= 480 ? 8 : 10);
    // Uses the same pitch of f + 1 as the bars below, which keeps each number under its pair.
    for (int j = 1; j <= n; ++j)
        canvas.drawText(std::to_string(j), {v + 2 + (j - 1) * (f + 1), H - 20 - p / 2, double(f + 1), 16},
                        numberFont, white, kit::TextAlignment::Center, kit::LineBreakMode::TruncateTail);

    // Must stay ahead of the bars, which read through data.
    if (!data || t < 1) return;
    // Bars stand on the axis line and are measured against the drawn scale, so a bar's top
    // meets the tick of its value whatever the bottom inset.
    const double bottom = C - 1, span = C - 30, top = double(5 * u), half = f / 2.0;
    auto bars = [&](const int32_t* series, double shift, kit::Color color) {
        for (int j = 0; j < n; ++j) {
            if (series[j] < 1) continue;
            // With C at 300 and a top of 500, a value of 300 reaches up 270 * 300 / 500 = 162, to
            // y = 138, the tick of 300. The bar starts one unit above C, so its height is 161. The
            // minimum of 1 keeps tiny values visible: 1 of 500 would otherwise come out negative.
            const double h = std::max(1.0, bottom - (C - span * series[j] / top));
            canvas.fillRect({v + 3 + j * (f + 1) + shift, bottom - h, half, h}, color);
        }
    };
    bars(data->in, 0, kInflowColor);
    // Shifted by half a slot, so it stands beside the inflow bar and does not cover it.
    bars(data->out, half, kOutflowColor);
}

}  // namespace analytics
