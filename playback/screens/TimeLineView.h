// The timeline strips: one day (or ten times zoomed), one minute, and the seconds strip of the
// clip editor. Each strip turns per-minute record masks into bar rectangles, converts between a
// position in points and a time, and renders its layers offscreen into an image that becomes its
// contents; it never draws on demand. Main thread only, except preRelease.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Canvas.h"
#include "kit/View.h"

// A timeline position: local wall-clock fields counted at GMT; -1 in a field means unset.
// hour 24 marks the end of the day, sec 60 the end of a minute; `days` is the month's length
// (0 when not filled).
struct _TimeLineInfos {
    int32_t hour = 0, min = 0, sec = 0, day = 0, days = 0, month = 0, year = 0;
    friend bool operator==(const _TimeLineInfos&, const _TimeLineInfos&) = default;
};

class TimeLineView;

class TimeLineDelegate {
public:
    virtual ~TimeLineDelegate() = default;
    virtual void timeLineViewDidResizeWithFrame(TimeLineView* view, const kit::Rect& frame) {}
    virtual void didReloadTimeLineFromView(TimeLineView* view) {}
};

// The owner's side; the strips keep it for the owner and never ask it.
class TimeLineDataSource {
public:
    virtual ~TimeLineDataSource() = default;
};

// Layers of the next rendering.
namespace timeline_draw {
inline constexpr int kHours = 0x1, kBars = 0x2, kLines = 0x4, kSeconds = 0x20, kReloadNotice = 0x40,
                     kEditStrip = 0x1000;
}

class TimeLineView : public kit::View {
public:
    // A rendering is at most this many pixels wide (and kMaxRenderPixelHeight high): wider strips
    // (a day zoomed ten times, a long edit range) render at a lower pixel scale, so one strip never
    // holds more than about 16 MB of pixels. Positions, bars and hit tests stay exact in points.
    // At scale 3 a strip up to 2730 points wide keeps its full scale.
    static constexpr int kMaxRenderPixelWidth = 8192;
    static constexpr int kMaxRenderPixelHeight = 512;

    explicit TimeLineView(const kit::Rect& frame = {});

    static void resetTimeLineInfos(_TimeLineInfos* infos);
    static _TimeLineInfos timeLineInfosFromTimeInterval(double seconds);
    static double timeIntervalFromTimeLineInfos(const _TimeLineInfos& infos);

    void layoutSubviews() override;
    virtual void internalInit();
    void initTimeLineWithFrame(const kit::Rect& frame);

    void setCurrTimeLineInfos(const _TimeLineInfos& infos) { currTimeLineInfos_ = infos; }
    _TimeLineInfos getCurrTimeLineInfos() const { return currTimeLineInfos_; }
    bool isSameTimeLineInfos(const _TimeLineInfos& infos) const;

    virtual _TimeLineInfos timeForPos(kit::Point p) const;
    virtual kit::Point posForTime(const _TimeLineInfos& t) const;
    virtual kit::Rect rectForStartTime(const _TimeLineInfos& start, const _TimeLineInfos& end) const;
    kit::Rect rectForEventMark(const _TimeLineInfos& start, const _TimeLineInfos& end) const;

    // Masks: one per half hour from 00:00, bit 31 the first minute. Empty: nothing changes.
    virtual void setBarRectsWithTimes(const std::vector<uint32_t>& masks, std::string_view events = {});
    void setEventBarRectsWithTimes(std::string_view events);
    virtual void clearBarRects();
    virtual void reloadTimeLine();
    void didReloadTimeLine();
    virtual bool checkBarRectsContainsPoint(kit::Point p) const;
    virtual void changeLayoutStyle(int style);
    void toggleLayoutStyle() { changeLayoutStyle(layoutStyle_ == 0 ? 1 : 0); }

    int getReservedWidth() const { return 0; }
    float getHourWidth() const { return widthHour_; }
    virtual float getIntervalCalibration() const { return intervalCalibration_; }
    float getTotalCalibrations() const { return 24 * intervalCalibration_; }
    bool getValidRecordTime() const { return !barRects_.empty(); }
    bool isUsed() const { return isUsed_; }
    void setIsUsed(bool used) { isUsed_ = used; }
    void setUsedStateThread() { isUsed_ = true; }
    void resetDrawMethod() { drawMethod_ &= ~timeline_draw::kReloadNotice; }
    int layoutStyle() const { return layoutStyle_; }
    int drawMethod() const { return drawMethod_; }

    bool bDrawEventBars() const { return bDrawEventBars_; }
    void setBDrawEventBars(bool on) { bDrawEventBars_ = on; }
    const std::vector<kit::Rect>& barRects() const { return barRects_; }
    const std::vector<kit::Rect>& barRectsForEvent() const { return barRectsForEvent_; }
    const kit::Image& internalImage() const { return internalImage_; }
    // Renderings so far (a change that does not redraw leaves it alone).
    int renderCount() const { return renderCount_; }

    void setDelegate(TimeLineDelegate* delegate) { delegate_ = delegate; }
    TimeLineDelegate* delegate() const { return delegate_; }
    void setDataSource(TimeLineDataSource* dataSource) { dataSource_ = dataSource; }
    TimeLineDataSource* dataSource() const { return dataSource_; }

    void drawInternalImage();
    virtual void drawInternal(kit::Canvas* canvas);
    void drawBars(kit::Canvas* canvas);
    virtual void drawBKLines(kit::Canvas* canvas);
    void drawHours(kit::Canvas* canvas);

    // The pixel scale a rendering of `size` points uses (the screen's, lowered under the caps).
    static double renderScaleFor(kit::Size size);

protected:
    // Runs of set minutes over the masks as (start, end) pairs; `day` goes into both ends.
    static std::vector<std::pair<_TimeLineInfos, _TimeLineInfos>> runsFromMasks(const std::vector<uint32_t>& masks, int day);
    virtual void sendReloadNotice();
    // Text with its baseline at `baseline` (points from the top) and its left edge at x.
    static void drawLabel(kit::Canvas& canvas, const std::string& text, double x, double baseline, double size, kit::Color color);

    float widthHour_ = 30, heightHour_ = 30, distHourCalibration_ = 10, heightCalibration_ = 30, heightBar_ = 60;
    float bkIntervalCalibration_ = 30, intervalCalibration_ = 30;
    int drawMethod_ = 5;
    int layoutStyle_ = 0;
    _TimeLineInfos currTimeLineInfos_{};
    std::vector<kit::Rect> barRects_, barRectsForEvent_;
    bool bDrawEventBars_ = false;
    kit::Image internalImage_;
    bool isInit_ = false;
    bool isNonLayoutSubviews_ = false;
    bool isUsed_ = false;
    int renderCount_ = 0;
    TimeLineDataSource* dataSource_ = nullptr;
    TimeLineDelegate* delegate_ = nullptr;
};

// The strip the screens place: adds style 2, one minute across the playback view's long side.
class TimeLinePlusView : public TimeLineView {
public:
    explicit TimeLinePlusView(const kit::Rect& frame = {});

    void internalInit() override;
    void changeLayoutStyle(int style) override;
    void updateLayoutStyle();

    _TimeLineInfos timeForPos(kit::Point p) const override;
    kit::Point posForTime(const _TimeLineInfos& t) const override;
    kit::Rect rectForStartTime(const _TimeLineInfos& start, const _TimeLineInfos& end) const override;
    void setBarRectsWithTimes(const std::vector<uint32_t>& masks, std::string_view events = {}) override;
    // Record days: "day_total" lists the days (of month) and "day_<d>" holds each day's masks.
    // The bars of all listed days fall onto one day's axis. No rendering.
    void setBarRectsWithMultiTimes(const std::vector<int>& dayTotal, const std::map<std::string, std::vector<uint32_t>>& days);
    void clearBarRects() override;
    void reloadTimeLine() override;
    bool checkBarRectsContainsPoint(kit::Point p) const override;
    float getIntervalCalibration() const override;
    float intervalSecCalibration() const { return intervalSecCalibration_; }

    void drawInternal(kit::Canvas* canvas) override;
    void drawBKLines(kit::Canvas* canvas) override;
    void drawSeconds(kit::Canvas* canvas);

protected:
    void sendReloadNotice() override;

    float widthSec_ = 16, heightSec_ = 10, distSecCalibration_ = 10, heightSecCalibration_ = 8;
    float intervalSecCalibration_ = 0;
    bool plusInit_ = false;
};

// The seconds strip of the clip editor: a range with two to three minutes either side, 5 points
// a second, shaded outside the range; its bars are kept as an image between renderings.
class TimeLineEditView : public TimeLinePlusView {
public:
    // Ranges longer than this many minutes are refused: the strip would be hundreds of
    // thousands of points wide and its ticks alone would take seconds to draw.
    static constexpr int kMaxRangeMinutes = 24 * 60;

    explicit TimeLineEditView(const kit::Rect& frame = {});

    void internalInit() override;
    void resetDefaultTimeParams();
    // Any thread; from then on range, clear and reload requests are ignored.
    void preRelease() { isRelease_ = true; }
    bool isReleased() const { return isRelease_; }

    void setTimeRangeFromStart(double start, double end);
    double startTimeInterval() const { return layoutStyle_ == 2 ? startTimeInterval_ : 0; }
    double endTimeInterval() const { return layoutStyle_ == 2 ? endTimeInterval_ : 0; }
    double baseTimeInterval() const { return baseTimeInterval_; }
    _TimeLineInfos baseTimeLineInfos() const { return baseTimeLineInfos_; }
    int startTimeCalibrations() const;
    int timeRangeCalibrations() const;
    static int unitsFromCalibrations(double seconds);
    static int calibrationsFromUnits(int minutes) { return minutes * 60; }
    // Whole minutes from the start's minute to the end's minute of the current range.
    int rangeMinutes() const { return rangeMinutes_; }

    void addBarRectWithHeadTime(double head, double tail);
    _TimeLineInfos timeForPos(kit::Point p) const override;
    kit::Point posForTime(const _TimeLineInfos& t) const override;
    kit::Rect rectForStartTime(const _TimeLineInfos& start, const _TimeLineInfos& end) const override;
    void clearBarRects() override;
    void reloadTimeLine() override;

    const kit::Image& cacheBarsImage() const { return cacheBarsImage_; }
    void drawInternal(kit::Canvas* canvas) override;

private:
    void drawSecondsStrip(kit::Canvas& canvas);

    double startTimeInterval_ = -1, endTimeInterval_ = -1, baseTimeInterval_ = -1;
    _TimeLineInfos startTimeLineInfos_{}, endTimeLineInfos_{}, baseTimeLineInfos_{};
    int rangeMinutes_ = 0;
    kit::Image cacheBarsImage_;
    kit::Rect cacheBarsRect_;
    std::atomic<bool> isRelease_{false};
    bool editInit_ = false;
};

// The plain plate behind a timeline.
class TimeLineBKView : public kit::View {
public:
    explicit TimeLineBKView(const kit::Rect& frame = {}) : kit::View(frame) {}
    void draw(kit::Canvas& canvas, const kit::Rect& rect) override;
};
