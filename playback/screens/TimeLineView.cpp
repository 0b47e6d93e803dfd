/*
 * Draws the strip that shows which parts of a day were recorded, and converts between positions on
 * it and times. TimeLineView holds the whole day, TimeLinePlusView adds a scale for a single
 * minute as style 2, and TimeLineEditView uses seconds to show a range of minutes. Recording masks
 * become runs, runs become rectangles through posForTime(), and drawInternalImage() renders them
 * into one image with the steps chosen by drawMethod_. Rectangles are computed for the scale in
 * force at that moment, so after a change of scale the bars have to be set again.
 */
#include "playback/screens/TimeLineView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kit/Font.h"
#include "kit/Image.h"
#include "kit/MonthCalendar.h"
#include "kit/RunLoop.h"
#include "kit/Screen.h"
#include "playback/engine/objects/UtilityPB.h"

namespace {

using kit::Color;
using kit::Point;
using kit::Rect;

// Every field is -1. The conversions recognise an unset time by its negative fields.
constexpr _TimeLineInfos kUnset{-1, -1, -1, -1, -1, -1, -1};

using kit::GregorianCalendar;

// Rounds outward to whole points: 10.4 to 12.2 becomes 10 to 13.
Rect integral(const Rect& r) {
    const double x0 = std::floor(r.minX()), y0 = std::floor(r.minY());
    const double x1 = std::ceil(r.maxX()), y1 = std::ceil(r.maxY());
    return {x0, y0, x1 - x0, y1 - y0};
}

Color barColor() {
    if (UtilityPB::exists()) {
        const Color c = UtilityPB::shared().pbTimelineBarColor;
        // A fully transparent colour counts as not set, and the default blue is used.
        if (c.a > 0) return c;
    }
    return Color::rgb255(0, 150, 225, 0.6);
}

double barRatio() { return UtilityPB::exists() ? UtilityPB::shared().pbTimelineBarRatio : 1.0; }

std::string hourMinute(int hour, int minute) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d", hour, minute);
    return text;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TimeLineView

TimeLineView::TimeLineView(const kit::Rect& frame) : kit::View(frame) {
    setBackgroundColor(Color::clear());
    // A call made in a constructor reaches this class's own internalInit(), not a derived one.
    // With an empty frame the setup waits for the first layout.
    if (!frame.isEmpty()) internalInit();
}

void TimeLineView::resetTimeLineInfos(_TimeLineInfos* infos) {
    if (infos) *infos = kUnset;
}

_TimeLineInfos TimeLineView::timeLineInfosFromTimeInterval(double seconds) {
    // Years beyond 1e7 are no timeline anyone records; they also keep the arithmetic exact.
    if (!(seconds >= 0) || seconds > 3e14) return kUnset;
    const auto whole = int64_t(std::floor(seconds));
    // Traced with 90061 seconds: 1 day and 3661 seconds over, which is 2 January 1970, 01:01:01.
    const int64_t days = whole / 86400, rest = whole % 86400;
    _TimeLineInfos t;
    int64_t year = 0;
    GregorianCalendar::civilFromDays(days, year, t.month, t.day);
    t.year = int32_t(year);
    t.hour = int32_t(rest / 3600);
    t.min = int32_t(rest % 3600 / 60);
    t.sec = int32_t(rest % 60);
    t.days = 0;
    return t;
}

double TimeLineView::timeIntervalFromTimeLineInfos(const _TimeLineInfos& t) {
    // One negative field marks the whole time as unset, and -1 is returned. The days field takes
    // no part in the conversion.
    if (t.year < 0 || t.month < 0 || t.day < 0 || t.hour < 0 || t.min < 0 || t.sec < 0) return -1.0;
    // Out-of-range fields carry over as the calendar does (month 13 is January of the next year).
    int64_t month0 = int64_t(t.month) - 1;
    // C++ division rounds toward zero, so the negative case subtracts 11 first to round down.
    // Month 0 gives month0 -1, then -12 / 12 = -1: the previous year.
    int64_t year = int64_t(t.year) + (month0 >= 0 ? month0 / 12 : (month0 - 11) / 12);
    month0 = ((month0 % 12) + 12) % 12;
    const int64_t days = GregorianCalendar::daysFromCivil(year, month0 + 1, 1) + int64_t(t.day) - 1;
    return double(days * 86400 + int64_t(t.hour) * 3600 + int64_t(t.min) * 60 + int64_t(t.sec));
}

void TimeLineView::layoutSubviews() {
    // A change of style sets the frame itself and raises this flag. Running internalInit() then
    // would take the zoomed width for the normal one and overwrite both hour widths.
    if (!isNonLayoutSubviews_) internalInit();
    if (delegate_) delegate_->timeLineViewDidResizeWithFrame(this, frame());
}

// The defaults are set once; the scaling and the drawing are repeated at every call. Derived
// classes set their own fields and then call this, because it ends by drawing.
void TimeLineView::internalInit() {
    if (!isInit_) {
        widthHour_ = 30;
        heightHour_ = 30;
        distHourCalibration_ = 10;
        heightCalibration_ = 30;
        heightBar_ = 60;
        bkIntervalCalibration_ = intervalCalibration_ = 30;
        drawMethod_ = timeline_draw::kHours | timeline_draw::kLines;
        layoutStyle_ = 0;
        barRects_.clear();
        barRectsForEvent_.clear();
        bDrawEventBars_ = false;
        isInit_ = true;
    }
    initTimeLineWithFrame(frame());
    drawInternalImage();
}

void TimeLineView::initTimeLineWithFrame(const kit::Rect& f) {
    const float w = float(f.width()), h = float(f.height());
    // The four heights are used as proportions. They start as 30, 10, 30 and 60, a sum of 130, so
    // a view 65 high halves them to 15, 5, 15 and 30. The sum is taken before any of them changes,
    // and a later call scales from the values left by the last one.
    const float t = heightHour_ + distHourCalibration_ + heightCalibration_ + heightBar_;
    if (t > 0) {
        heightHour_ = heightHour_ / t * h;
        widthHour_ = heightHour_;
        distHourCalibration_ *= h / t;
        heightCalibration_ *= h / t;
        heightBar_ *= h / t;
    }
    // The width holds 24 hours: 480 points give 20 for an hour. The bk copy keeps this normal
    // scale while the strip is zoomed.
    bkIntervalCalibration_ = intervalCalibration_ = w / 24;
}

// Compares date and time down to the second; the days field is left out.
bool TimeLineView::isSameTimeLineInfos(const _TimeLineInfos& t) const {
    const _TimeLineInfos& c = currTimeLineInfos_;
    return t.year == c.year && t.month == c.month && t.day == c.day && t.hour == c.hour && t.min == c.min &&
           t.sec == c.sec;
}

_TimeLineInfos TimeLineView::timeForPos(kit::Point p) const {
    const float x = float(p.x), I = intervalCalibration_;
    _TimeLineInfos t;
    // The limit keeps the conversion to int32_t in range, since converting a float that does not
    // fit is undefined.
    if (!(I > 0) || !std::isfinite(x) || std::fabs(x / I) > 1e6f) return kUnset;
    // With 20 points an hour, x = 50 is hour 2 with 10 points over, which makes 30 minutes:
    // 02:30:00. A position holds no date, so day, month and year come from the current time.
    t.hour = int32_t(x / I);
    const float r = x - float(t.hour) * I;
    t.min = int32_t(r * 60 / I);
    t.sec = int32_t((r - I * float(t.min) / 60) * 3600 / I);
    t.day = currTimeLineInfos_.day;
    t.month = currTimeLineInfos_.month;
    t.year = currTimeLineInfos_.year;
    t.days = 0;
    return t;
}

// Gives a horizontal position only; y is -1. An unset hour or minute gives -1 for x too.
kit::Point TimeLineView::posForTime(const _TimeLineInfos& t) const {
    if (t.hour < 0 || t.min < 0) return {-1, -1};
    const float I = intervalCalibration_;
    float x = float(t.hour) * I + float(t.min) * I / 60;
    if (t.sec >= 0 && t.sec <= 60) x += float(t.sec) * I / 3600;
    // Used when several days lie side by side: the current day is 0 and the time carries a day
    // number. At 20 points an hour, 01:00 on day 2 lies at 20 + 2 * 480 + 1 = 981.
    if (currTimeLineInfos_.day == 0 && t.day != 0)
        x += float(std::abs(int64_t(t.day))) * 24 * I + (t.day > 0 ? 1.0f : -1.0f);
    return {x, -1};
}

kit::Rect TimeLineView::rectForStartTime(const _TimeLineInfos& start, const _TimeLineInfos& end) const {
    if (start.hour < 0 || start.min < 0 || end.hour < 0 || end.min < 0) return {-1, -1, 0, 0};
    const double x0 = posForTime(start).x, x1 = posForTime(end).x;
    const double H = bounds().height(), r = barRatio();
    // The bar is centred in the height: 60 high with a ratio of 0.5 gives y = 15 and a height of
    // 30.
    return {x0, (H - H * r) / 2, x1 - x0, H * r};
}

// A recording bar made 2 points shorter at the top and at the bottom.
kit::Rect TimeLineView::rectForEventMark(const _TimeLineInfos& start, const _TimeLineInfos& end) const {
    Rect r = rectForStartTime(start, end);
    r.origin.y += 2;
    r.size.height -= 4;
    return r;
}

// Each element covers half an hour, with its first minute in bit 31 and its thirtieth in bit 2. In
// element 3, bit 26 is i = 5, so 01:35. A run ends at the first minute that is not set and may
// pass from one element into the next; a run still open at the end is closed at 24:00.
std::vector<std::pair<_TimeLineInfos, _TimeLineInfos>> TimeLineView::runsFromMasks(const std::vector<uint32_t>& masks,
                                                                                   int day) {
    std::vector<std::pair<_TimeLineInfos, _TimeLineInfos>> runs;
    bool open = false;
    _TimeLineInfos from{};
    for (size_t k = 0; k < masks.size(); ++k) {
        // Elements past the day's 48 stand for no minute of it.
        if (k >= 48) break;
        const int hour = int(k / 2), first = k % 2 ? 30 : 0;
        for (int i = 0; i < 30; ++i) {
            const bool set = masks[k] & (uint32_t(1) << (31 - i));
            if (set && !open) {
                from = {hour, first + i, 0, day, 0, 0, 0};
                open = true;
            } else if (!set && open) {
                runs.emplace_back(from, _TimeLineInfos{hour, first + i, 0, day, 0, 0, 0});
                open = false;
            }
        }
    }
    if (open) runs.emplace_back(from, _TimeLineInfos{24, 0, 0, day, 0, 0, 0});
    return runs;
}

// Computes the rectangles without drawing them. An empty mask list leaves the present bars as they
// are. Day 0 is passed on so that posForTime() adds no shift for the day.
void TimeLineView::setBarRectsWithTimes(const std::vector<uint32_t>& masks, std::string_view events) {
    if (masks.empty() || !isInit_) return;
    barRects_.clear();
    for (const auto& [from, to] : runsFromMasks(masks, 0)) barRects_.push_back(rectForStartTime(from, to));
    if (bDrawEventBars_) setEventBarRectsWithTimes(events);
}

// One character stands for one minute, and '1' marks an event: index 75 is 01:15. Runs are built
// as for the masks, with the end at the first minute after the event.
void TimeLineView::setEventBarRectsWithTimes(std::string_view events) {
    barRectsForEvent_.clear();
    bool open = false;
    _TimeLineInfos from{};
    // A day has 1440 minutes; characters past it stand for no minute of the day.
    const size_t n = std::min<size_t>(events.size(), 1440);
    for (size_t i = 0; i < n; ++i) {
        const bool set = events[i] == '1';
        const _TimeLineInfos at{int(i / 60), int(i % 60), 0, 0, 0, 0, 0};
        if (set && !open) {
            from = at;
            open = true;
        } else if (!set && open) {
            barRectsForEvent_.push_back(rectForEventMark(from, at));
            open = false;
        }
    }
    if (open) barRectsForEvent_.push_back(rectForEventMark(from, {24, 0, 0, 0, 0, 0, 0}));
}

void TimeLineView::clearBarRects() {
    if (barRects_.empty()) return;
    barRects_.clear();
    barRectsForEvent_.clear();
    // The bars' bit is left out, so the new image holds the scale alone.
    drawMethod_ = timeline_draw::kHours | timeline_draw::kLines;
    drawInternalImage();
}

void TimeLineView::reloadTimeLine() {
    drawMethod_ = 71;
    drawInternalImage();
}

void TimeLineView::didReloadTimeLine() {
    if (delegate_) delegate_->didReloadTimeLineFromView(this);
}

// Only the horizontal position matters, since the probe is placed at half the height. From 800
// points an hour on, bars are first rounded outward to whole points, so a hit just beside an edge
// still counts.
bool TimeLineView::checkBarRectsContainsPoint(kit::Point p) const {
    const Point probe{p.x, bounds().height() / 2};
    for (const Rect& bar : barRects_)
        if ((intervalCalibration_ >= 800 ? integral(bar) : bar).contains(probe)) return true;
    return false;
}

// Styles 0 and 1 are the ones that get past this test; style 2 belongs to TimeLinePlusView.
void TimeLineView::changeLayoutStyle(int style) {
    if (style > 2 || style < 0 || style == layoutStyle_ || style == 2) return;
    // Style 1 is ten times the normal scale: 20 points an hour become 200, and the strip becomes
    // 4800 wide.
    intervalCalibration_ = style == 1 ? 10 * bkIntervalCalibration_ : bkIntervalCalibration_;
    // Raised before setFrame(), so that the layout caused by the new frame does not set the scale
    // up again.
    isNonLayoutSubviews_ = true;
    layoutStyle_ = style;
    const Rect f = frame();
    setFrame({f.origin.x, f.origin.y, 24 * double(intervalCalibration_), f.height()});
    drawMethod_ = timeline_draw::kHours | timeline_draw::kBars | timeline_draw::kLines;
    drawInternalImage();
}

// A zoomed strip can be many screens wide, so the scale is lowered until the image fits the pixel
// limits. The height is tested with the scale the width has already reduced, so both limits hold.
double TimeLineView::renderScaleFor(kit::Size size) {
    double scale = kit::Screen::main().scale();
    if (size.width * scale > kMaxRenderPixelWidth) scale = kMaxRenderPixelWidth / size.width;
    if (size.height * scale > kMaxRenderPixelHeight) scale = kMaxRenderPixelHeight / size.height;
    return scale;
}

void TimeLineView::drawInternalImage() {
    const kit::Size size = bounds().size;
    // Nothing can be rendered at such a size. The old picture is removed, and neither the render
    // count nor the reload notice follows.
    if (size.width <= 0 || size.height <= 0 || !std::isfinite(size.width) || !std::isfinite(size.height)) {
        internalImage_ = {};
        setContents({});
        return;
    }
    kit::BitmapContext context(size, renderScaleFor(size));
    if (context.isValid()) drawInternal(&context.canvas());
    internalImage_ = context.makeImage();
    setContents(internalImage_);
    ++renderCount_;
    // Sent last, when the new picture is already in place for the delegate to use.
    if (drawMethod_ & timeline_draw::kReloadNotice) sendReloadNotice();
}

void TimeLineView::sendReloadNotice() { didReloadTimeLine(); }

// The order matters: drawBars() clears the canvas, so lines and labels drawn before it would be
// lost.
void TimeLineView::drawInternal(kit::Canvas* canvas) {
    if (!canvas) return;
    drawBars(canvas);
    drawBKLines(canvas);
    drawHours(canvas);
}

void TimeLineView::drawBars(kit::Canvas* canvas) {
    if (!canvas || !(drawMethod_ & timeline_draw::kBars)) return;
    const Color fill = barColor();
    canvas->clearRect(bounds());
    for (const Rect& r : barRects_) canvas->fillRect(r, fill);
    // Event marks are painted after the recording bars and so lie on top of them.
    if (bDrawEventBars_)
        for (const Rect& r : barRectsForEvent_) canvas->fillRect(r, Color::rgb255(6, 73, 140));
}

void TimeLineView::drawBKLines(kit::Canvas* canvas) {
    if (!canvas || !(drawMethod_ & timeline_draw::kLines)) return;
    const double I = intervalCalibration_, Hh = heightHour_, Dh = distHourCalibration_, Hc = heightCalibration_,
                 Hb = heightBar_;
    const Color white = Color::white();
    const double bottom = Hh + Dh + Hc + Hb, top = Hh + Dh;
    canvas->drawLine({0, bottom}, {0, top}, white, 3);
    canvas->drawLine({24 * I, bottom}, {24 * I, top}, white, 3);

    const double y0 = Hh + Dh + 6;
    // The ticks are collected into one path and stroked together at the end; the two thick end
    // lines above are drawn at once.
    canvas->beginPath();
    auto tick = [&](double x, double from, double to) {
        canvas->moveTo({x, from});
        canvas->lineTo({x, to});
    };
    const bool zoomed = layoutStyle_ == 1;
    auto minuteTicks = [&](double hourX, bool quarterFull) {
        for (int j = 1; j < 60; ++j) {
            const bool quarter = j % 15 == 0;
            // With Hc = 30, an ordinary minute tick starts at y0 + 15. A quarter starts at y0 + 10
            // in the first hour and at y0 in later ones. All of them end at y0 + 30.
            const double from = quarter ? (quarterFull ? y0 : y0 + Hc / 2 - 5) : y0 + Hc / 2;
            tick(hourX + j * I / 60, from, y0 + Hc);
        }
    };
    if (zoomed) minuteTicks(0, false);
    for (int n = 1; n <= 23; ++n) {
        tick(n * I, y0, y0 + Hc + (zoomed ? 5 : 0));
        if (zoomed) minuteTicks(n * I, true);
    }
    canvas->strokePath(white, 1.3);
}

// drawText() takes a box, not a baseline, so the font's ascent is subtracted to find the top. Text
// wider than 80 points is clipped.
void TimeLineView::drawLabel(kit::Canvas& canvas, const std::string& text, double x, double baseline, double size,
                             kit::Color color) {
    const kit::Font font = kit::Font::named("Helvetica", size);
    const kit::FontMetrics m = kit::metrics(font);
    canvas.drawText(text, {x, baseline - m.ascent, 80, m.lineHeight + 2}, font, color, kit::TextAlignment::Left,
                    kit::LineBreakMode::Clip);
}

void TimeLineView::drawHours(kit::Canvas* canvas) {
    if (!canvas || !(drawMethod_ & timeline_draw::kHours)) return;
    const double I = intervalCalibration_, half = std::trunc(widthHour_ / 2), quarter = std::trunc(widthHour_ / 4);
    // The flipped baseline H - Hh - 5 seen from the top.
    const double baseline = heightHour_ + 5;
    const Color white = Color::white();
    auto hourLabel = [&](unsigned long n, double x) {
        // A single digit is narrower than two, so it is moved right to sit under its tick.
        if (n >= 1 && n <= 9) x += quarter + 2;
        drawLabel(*canvas, std::to_string(n), x, baseline, 12, white);
    };
    auto minuteLabels = [&](double hourX) {
        for (int q = 15; q <= 45; q += 15)
            drawLabel(*canvas, std::to_string(q) + "m", hourX + q * I / 60 - half - 6, baseline, 10, white);
    };
    if (layoutStyle_ == 1) {
        // The left edge of the zoomed strip is midnight and is labelled 24, as the right edge is.
        hourLabel(24, -half - 3);
        minuteLabels(0);
        for (unsigned long n = 1; n <= 24; ++n) {
            hourLabel(n, double(n) * I - half - 3);
            minuteLabels(double(n) * I);
        }
    } else {
        // At the normal scale just the odd hours are labelled, from 1 to 23.
        for (unsigned long n = 1; n <= 23; n += 2) hourLabel(n, double(n) * I - half - 3);
    }
}

// ---------------------------------------------------------------------------------------------
// TimeLinePlusView

TimeLinePlusView::TimeLinePlusView(const kit::Rect& frame) : TimeLineView(kit::Rect{}) {
    // The base class was given an empty frame so that it would not start its own setup. The real
    // frame is set here, where internalInit() reaches this class's version.
    if (!frame.isEmpty()) {
        setFrame(frame);
        internalInit();
    }
}

void TimeLinePlusView::internalInit() {
    // These sizes are set before the base setup, because that setup ends with a drawing.
    if (!plusInit_) {
        widthSec_ = 16;
        heightSec_ = 10;
        distSecCalibration_ = 10;
        heightSecCalibration_ = 8;
        intervalSecCalibration_ = 0;
        plusInit_ = true;
    }
    TimeLineView::internalInit();
}

// Takes style 2 itself and ignores style 4. Other values go to the base class, which also handles
// the way back from seconds to hours.
void TimeLinePlusView::changeLayoutStyle(int style) {
    if (style == 4) return;
    if (style == 2) {
        if (layoutStyle_ == 2) return;
        layoutStyle_ = 2;
        updateLayoutStyle();
        return;
    }
    TimeLineView::changeLayoutStyle(style);
}

void TimeLinePlusView::updateLayoutStyle() {
    if (layoutStyle_ == 2) {
        // One minute fills the layout width: 600 points give 10 for a second. The strip does not
        // use the view's present width for this.
        intervalSecCalibration_ = float(pbLibraryValues().layoutWidth.load()) / 60;
        isNonLayoutSubviews_ = true;
        const Rect f = frame();
        setFrame({f.origin.x, f.origin.y, 60 * double(intervalSecCalibration_), f.height()});
        drawMethod_ = 38;
    }
    drawInternalImage();
}

_TimeLineInfos TimeLinePlusView::timeForPos(kit::Point p) const {
    if (layoutStyle_ != 2) return TimeLineView::timeForPos(p);
    _TimeLineInfos t = currTimeLineInfos_;
    const float s = float(p.x) / intervalSecCalibration_;
    // Only the second comes from the position; date, hour and minute are those of the current
    // time. At 10 points a second, x = 155 is second 15. A zero scale makes the quotient infinite
    // or NaN, which gives -1.
    t.sec = std::isfinite(s) && std::fabs(s) < 1e9f ? int32_t(s) : -1;
    t.days = 0;
    return t;
}

kit::Point TimeLinePlusView::posForTime(const _TimeLineInfos& t) const {
    if (layoutStyle_ != 2) return TimeLineView::posForTime(t);
    if (t.sec < 0) return {-1, -1};
    // Minutes are counted from the current one. At 10 points a second, second 5 of the next minute
    // lies at 650; the hour is not looked at.
    const double minutes = double(t.min) - double(currTimeLineInfos_.min);
    return {double(intervalSecCalibration_) * (minutes * 60 + double(t.sec)), -1};
}

// On the seconds scale a bar takes the full height, without the ratio used for the day.
kit::Rect TimeLinePlusView::rectForStartTime(const _TimeLineInfos& start, const _TimeLineInfos& end) const {
    if (layoutStyle_ != 2) return TimeLineView::rectForStartTime(start, end);
    if (start.sec < 0 || end.sec < 0) return {-1, -1, 0, 0};
    const double x0 = posForTime(start).x, x1 = posForTime(end).x;
    return {x0, 0, x1 - x0, bounds().height()};
}

// Unlike the base method this one also draws. In style 2 the mask's one bit for the current minute
// decides whether the whole strip is filled or empty.
void TimeLinePlusView::setBarRectsWithTimes(const std::vector<uint32_t>& masks, std::string_view events) {
    if (layoutStyle_ != 2) {
        TimeLineView::setBarRectsWithTimes(masks, events);
        drawInternalImage();
        return;
    }
    const _TimeLineInfos& c = currTimeLineInfos_;
    if (masks.empty() || !isInit_ || c.hour < 0 || c.min < 0) return;
    // For 13:47 the index is 26 + 1 = 27, and the minute is 17 within that half hour, so bit 14 is
    // tested below.
    const size_t index = size_t(c.hour) * 2 + size_t(c.min) / 30;
    if (index >= masks.size()) return;
    barRects_.clear();
    if (masks[index] & (uint32_t(1) << (31 - c.min % 30))) {
        const _TimeLineInfos from{c.hour, c.min, 0, c.day, 0, c.month, c.year};
        _TimeLineInfos to = from;
        // Second 60 is the end of the same minute, so the bar reaches the strip's right edge.
        to.sec = 60;
        barRects_.push_back(rectForStartTime(from, to));
    }
    // A strip whose bars were cleared draws them again.
    drawMethod_ |= timeline_draw::kBars;
    drawInternalImage();
}

// Puts the runs of several days into one list without drawing them. A day with no "day_N" entry is
// skipped. Each run carries its day number, which posForTime() turns into a shift when the current
// day is 0.
void TimeLinePlusView::setBarRectsWithMultiTimes(const std::vector<int>& dayTotal,
                                                 const std::map<std::string, std::vector<uint32_t>>& days) {
    if (dayTotal.empty() || !isInit_) return;
    barRects_.clear();
    for (int d : dayTotal) {
        const auto found = days.find("day_" + std::to_string(d));
        if (found == days.end()) continue;
        for (const auto& [from, to] : runsFromMasks(found->second, d)) barRects_.push_back(rectForStartTime(from, to));
    }
}

void TimeLinePlusView::clearBarRects() {
    if (layoutStyle_ != 2) return TimeLineView::clearBarRects();
    if (barRects_.empty()) return;
    barRects_.clear();
    drawMethod_ = 36;
    drawInternalImage();
}

void TimeLinePlusView::reloadTimeLine() {
    if (layoutStyle_ != 2) return TimeLineView::reloadTimeLine();
    drawMethod_ = 102;
    drawInternalImage();
}

bool TimeLinePlusView::checkBarRectsContainsPoint(kit::Point p) const {
    if (layoutStyle_ != 2) return TimeLineView::checkBarRectsContainsPoint(p);
    const Point probe{p.x, bounds().height() / 2};
    for (const Rect& bar : barRects_)
        if (integral(bar).contains(probe)) return true;
    return false;
}

float TimeLinePlusView::getIntervalCalibration() const {
    return layoutStyle_ == 2 ? intervalSecCalibration_ : TimeLineView::getIntervalCalibration();
}

void TimeLinePlusView::sendReloadNotice() {
    // Handed to the main loop without waiting; the view may be gone by then.
    std::weak_ptr<kit::View> weak = weak_from_this();
    kit::RunLoop::main().post([weak] {
        if (auto view = weak.lock()) static_cast<TimeLinePlusView*>(view.get())->didReloadTimeLine();
    });
}

void TimeLinePlusView::drawInternal(kit::Canvas* canvas) {
    if (!canvas) return;
    TimeLineView::drawInternal(canvas);
    if (layoutStyle_ == 2) drawSeconds(canvas);
}

void TimeLinePlusView::drawBKLines(kit::Canvas* canvas) {
    if (layoutStyle_ != 2) return TimeLineView::drawBKLines(canvas);
    if (!canvas || !(drawMethod_ & timeline_draw::kLines)) return;
    const double Is = intervalSecCalibration_, row = heightSec_ + distSecCalibration_, Hsc = heightSecCalibration_;
    canvas->beginPath();
    for (int s = 1; s < 60; ++s) {
        canvas->moveTo({s * Is, s % 15 == 0 ? row - 4 : row});
        canvas->lineTo({s * Is, row + Hsc});
    }
    // The closing line stands one point inside the strip, since at the very edge half of its width
    // would be cut off.
    canvas->moveTo({60 * Is - 1, row - Hsc / 2});
    canvas->lineTo({60 * Is - 1, row - Hsc / 2 + 2 * Hsc});
    canvas->strokePath(Color::white(), 1.2);
}

void TimeLinePlusView::drawSeconds(kit::Canvas* canvas) {
    if (!canvas || !(drawMethod_ & timeline_draw::kSeconds)) return;
    const double Is = intervalSecCalibration_, half = std::trunc(widthSec_ / 2), baseline = heightSec_;
    const _TimeLineInfos& c = currTimeLineInfos_;
    int nextHour = c.hour, nextMin = c.min + 1;
    if (nextMin >= 60) {
        nextMin = 0;
        ++nextHour;  // after 23:59 the end reads 24:00
    }
    drawLabel(*canvas, hourMinute(c.hour, c.min), -half - 6, baseline, 11, Color::white());
    drawLabel(*canvas, hourMinute(nextHour, nextMin), 60 * Is - half - 6, baseline, 11, Color::white());
    for (unsigned long k = 15; k <= 45; k += 15)
        drawLabel(*canvas, std::to_string(k) + "s", double(k) * Is - half, baseline, 11, Color::gray(1, 0.85));
}

// ---------------------------------------------------------------------------------------------
// TimeLineEditView

TimeLineEditView::TimeLineEditView(const kit::Rect& frame) : TimeLinePlusView(kit::Rect{}) {
    // The range is reset first because internalInit() draws, and drawSecondsStrip() draws nothing
    // while the range is unset.
    resetDefaultTimeParams();
    if (!frame.isEmpty()) {
        setFrame(frame);
        internalInit();
    }
}

void TimeLineEditView::internalInit() {
    TimeLinePlusView::internalInit();
    // The switch to seconds is made once. It also raises isNonLayoutSubviews_, so later layouts no
    // longer come through here.
    if (!editInit_) {
        editInit_ = true;
        TimeLinePlusView::changeLayoutStyle(2);
        drawMethod_ = timeline_draw::kEditStrip;
    }
}

void TimeLineEditView::resetDefaultTimeParams() {
    startTimeInterval_ = endTimeInterval_ = baseTimeInterval_ = -1;
    resetTimeLineInfos(&startTimeLineInfos_);
    resetTimeLineInfos(&endTimeLineInfos_);
    resetTimeLineInfos(&baseTimeLineInfos_);
    rangeMinutes_ = 0;
    // A picture left from the old range would be painted under the strip of the next one.
    cacheBarsImage_ = {};
    cacheBarsRect_ = {};
}

void TimeLineEditView::setTimeRangeFromStart(double start, double end) {
    // The negated comparisons also turn away NaN. A refused call leaves the previous range in
    // place.
    if (!(end >= start) || !(start >= 0) || !std::isfinite(end) || isRelease_ || layoutStyle_ != 2) return;
    // Counted over whole minutes since 1970, so a range across midnight (or a month's end) keeps
    // its length; the hour and minute fields alone would wrap.
    const int64_t minutes = int64_t(std::floor(end / 60)) - int64_t(std::floor(start / 60));
    if (minutes > kMaxRangeMinutes) return;
    intervalSecCalibration_ = 5;
    startTimeInterval_ = start;
    endTimeInterval_ = end;
    startTimeLineInfos_ = timeLineInfosFromTimeInterval(start);
    endTimeLineInfos_ = timeLineInfosFromTimeInterval(end);
    // The strip begins two whole minutes before the start's own minute: a start at 10:05:20 puts
    // the base at 10:03:00. The other positions on the strip are measured from there.
    baseTimeInterval_ = start - startTimeLineInfos_.sec - 120;
    baseTimeLineInfos_ = timeLineInfosFromTimeInterval(baseTimeInterval_);
    rangeMinutes_ = int(minutes);
    const Rect f = frame();
    // Two minutes before the range, two after it and the one in which it ends are added, so a
    // range of 4 minutes gives a strip of 9.
    setFrame({f.origin.x, f.origin.y, double(calibrationsFromUnits(rangeMinutes_ + 2 + 2 + 1)) * 5, f.height()});
    drawMethod_ = 4160;
    const int window = pbLibraryValues().playbackWindowSeconds.load();
    // For a window above 1800 seconds the strip is drawn here only if the range nearly fills it. A
    // window of 3600 needs at least 59 minutes; with a shorter range just the frame and the times
    // are set.
    if (window <= 1800 || int64_t(rangeMinutes_) * 60 >= int64_t(window) - 60) drawInternalImage();
}

// The distance in points from the strip's left edge to the start: for a start at second 20, 5 *
// (20 + 120) = 700.
int TimeLineEditView::startTimeCalibrations() const {
    if (startTimeInterval_ < 0) return -1;
    return int(intervalSecCalibration_ * float(startTimeLineInfos_.sec + 120));
}

int TimeLineEditView::timeRangeCalibrations() const {
    if (startTimeInterval_ < 0 || endTimeInterval_ < 0 || endTimeInterval_ < startTimeInterval_) return -1;
    // The width of the range in points: 90 seconds at 5 points each are 450.
    return int((endTimeInterval_ - startTimeInterval_) * double(intervalSecCalibration_));
}

int TimeLineEditView::unitsFromCalibrations(double seconds) {
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e11) return -1;
    const auto whole = int64_t(seconds);
    // Whole minutes, rounded up: 60 seconds give 1 and 61 give 2. The limit above keeps the result
    // within an int.
    return int(whole / 60 + (whole % 60 != 0 ? 1 : 0));
}

void TimeLineEditView::addBarRectWithHeadTime(double head, double tail) {
    if (!(head >= 0) || !(tail >= 0)) return;
    // The recording is cut to the chosen range. An unset start of -1 leaves head as it is, but an
    // unset end needs its own test, because min() would pick the -1.
    const double from = std::max(head, startTimeInterval_);
    const double to = endTimeInterval_ >= 0 ? std::min(tail, endTimeInterval_) : tail;
    barRects_.push_back(rectForStartTime(timeLineInfosFromTimeInterval(from), timeLineInfosFromTimeInterval(to)));
}

_TimeLineInfos TimeLineEditView::timeForPos(kit::Point p) const {
    const _TimeLineInfos& b = baseTimeLineInfos_;
    if (!(p.x >= 0) || layoutStyle_ != 2 || b.year < 0 || b.month < 0 || b.day < 0 || b.hour < 0 || b.min < 0 ||
        !(intervalSecCalibration_ > 0))
        return kUnset;
    // Going through seconds since 1970 gets the date right across midnight. With the base at
    // 23:58:00 and 5 points a second, x = 750 is 150 seconds later, 00:00:30 on the next day.
    return timeLineInfosFromTimeInterval(baseTimeInterval_ + p.x / intervalSecCalibration_);
}

kit::Point TimeLineEditView::posForTime(const _TimeLineInfos& t) const {
    const _TimeLineInfos& b = baseTimeLineInfos_;
    if (b.min < 0 || t.sec < 0) return {-1, -1};
    int64_t d = 0;
    if (t.year > 0 && t.month > 0 && t.day > 0 && t.hour >= 0 && t.min >= 0) {
        // A dated time counts whole minutes from the base, across midnight too.
        _TimeLineInfos minute = t;
        minute.sec = 0;
        // With the base at 10:03:00, the time 10:05:20 is 2 minutes on, so x is 5 * (20 + 120) =
        // 700, the same as startTimeCalibrations() gives.
        d = int64_t(std::floor((timeIntervalFromTimeLineInfos(minute) - (baseTimeInterval_ - b.sec)) / 60));
    } else {
        // Without a date, the clock fields have to do. From a base of 10:50 to 11:05 the minutes
        // differ by -45, and the later hour adds 60, which makes 15.
        d = int64_t(t.min) - b.min;
        if (t.min < b.min || t.hour > b.hour) d += (int64_t(t.hour) - b.hour) * 60;
    }
    return {double(intervalSecCalibration_) * (double(t.sec) + 60 * double(d)), -1};
}

// Bars keep the centred height from barRatio() here, unlike the full-height bars of the parent's
// seconds scale.
kit::Rect TimeLineEditView::rectForStartTime(const _TimeLineInfos& start, const _TimeLineInfos& end) const {
    if (start.hour < 0 || start.min < 0 || start.sec < 0 || end.hour < 0 || end.min < 0 || end.sec < 0)
        return {-1, -1, 0, 0};
    const double x0 = posForTime(start).x, x1 = posForTime(end).x;
    const double H = bounds().height(), r = barRatio();
    return {x0, (H - H * r) / 2, x1 - x0, H * r};
}

void TimeLineEditView::clearBarRects() {
    if (isRelease_ || barRects_.empty()) return;
    barRects_.clear();
    drawMethod_ = timeline_draw::kEditStrip;
    drawInternalImage();
}

void TimeLineEditView::reloadTimeLine() {
    if (isRelease_) return;
    drawMethod_ = 4098;
    drawInternalImage();
}

void TimeLineEditView::drawInternal(kit::Canvas* canvas) {
    if (!canvas) return;
    if (!cacheBarsImage_.isNull()) canvas->drawImage(cacheBarsImage_, cacheBarsRect_);
    if (drawMethod_ & timeline_draw::kBars) {
        // This clears the canvas first, so the kept picture drawn above does not show through the
        // new bars.
        drawBars(canvas);
        // The bars alone, kept to be drawn back under renderings that only change the scale.
        const kit::Size size = bounds().size;
        // Same size and scale as the main image, so the kept bars line up when they are drawn
        // back.
        kit::BitmapContext bars(size, renderScaleFor(size));
        if (bars.isValid()) {
            const Color fill = barColor();
            for (const Rect& r : barRects_) bars.canvas().fillRect(r, fill);
            cacheBarsImage_ = bars.makeImage();
            cacheBarsRect_ = bounds();
        }
    }
    if (drawMethod_ & timeline_draw::kEditStrip) drawSecondsStrip(*canvas);
}

void TimeLineEditView::drawSecondsStrip(kit::Canvas& canvas) {
    if (baseTimeInterval_ < 0 || startTimeInterval_ < 0) return;
    const double Is = intervalSecCalibration_, H = bounds().height(), W = bounds().width();
    const double Ws = widthSec_, Hs = heightSec_, Ds = distSecCalibration_, Hsc = heightSecCalibration_;
    // The same count of minutes as the frame was made for in setTimeRangeFromStart().
    const int minutes = rangeMinutes_ + 5;

    const Color shade = Color::rgb255(54, 54, 54, 0.6);
    canvas.fillRect({0, 0, Is * (startTimeLineInfos_.sec + 60 * 2), H}, shade);
    // Everything outside the range is shaded. For 10:05:20 to 10:07:10 the range counts 2 minutes,
    // so the end lies at 5 * (10 + 240) = 1250. The width is held at 0 or more in case the view is
    // narrower than that.
    const double endX = Is * (endTimeLineInfos_.sec + 60.0 * (rangeMinutes_ + 2));
    canvas.fillRect({endX, 0, std::max(0.0, W - endX), H}, shade);

    // Tick heights are measured from the bottom of the view.
    const double y1 = Hs + Ds - 14;
    auto stroke = [&](double x, double from, double to, double width, Color c) {
        canvas.drawLine({x, H - from}, {x, H - to}, c, width);
    };
    for (int i = 0; i < minutes; ++i) {
        // The first and last minutes are padding around the range and get fainter ticks.
        const Color c = (i == 0 || i == minutes - 1) ? Color::gray(1, 0.3) : Color::white();
        const double x0 = 60 * Is * i;
        for (int s = 0; s < 60; ++s) {
            const double x = x0 + s * Is;
            // With the default sizes y1 is 6. A minute tick then runs from 3 to 20 above the
            // bottom, a quarter tick from 6 to 19 and a second tick from 6 to 14.
            if (s == 0)
                stroke(x, y1 - Hsc / 2 + 1, y1 - Hsc / 2 + 1 + 2 * Hsc + 1, 1.5, c);
            else if (s % 15 == 0)
                stroke(x, y1, y1 + Hsc + 5, 1.4, c);
            else
                stroke(x, y1, y1 + Hsc, 1.2, c);
        }
        // Each minute's label comes from the base time itself, so 23:59 is followed by 00:00.
        const _TimeLineInfos at = timeLineInfosFromTimeInterval(baseTimeInterval_ + 60.0 * i);
        const double half = std::trunc(Ws / 2), baseline = Hs + 5;
        drawLabel(canvas, hourMinute(at.hour, at.min), x0 - half - 6, baseline, 12, Color::white());
        for (unsigned long s = 15; s <= 45; s += 15)
            drawLabel(canvas, std::to_string(s) + "s", x0 + double(s) * Is - half, baseline, 11, Color::gray(1, 0.85));
    }
}

// ---------------------------------------------------------------------------------------------

void TimeLineBKView::draw(kit::Canvas& canvas, const kit::Rect& rect) { canvas.fillRect(bounds(), kit::Color::lightGray()); }
