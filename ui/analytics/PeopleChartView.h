// One page of the people-counting chart: a green (in) and blue (out) bar per month, day or hour
// of one period over a five-tick scale, drawn only from what the counting cache already holds.
// Pages are created, recycled and placed by the counting screen's paging.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kit/View.h"

class VistamoorAppDelegate;

namespace kit {
class Label;
}  // namespace kit

namespace analytics {

class IVSDataObj;

// The screen facts a page is laid out by (the application delegate's).
struct PeopleChartLayout {
    bool tablet = false;
    bool isIphoneX = false;  // the tall screen with a bottom inset
    int plusWidthIncrease = 0;
    double wWindow = 375, hWindow = 667;  // the window in portrait
    double fStatusHeight = 20;
    double bottomPadding = 0;
    std::vector<std::string> arrMonthShort;  // "Jan." ... "Dec."

    static PeopleChartLayout of(const VistamoorAppDelegate& delegate);
};

// What a page reads of its screen: the level, the cache lookup and the screen facts.
class PeopleChartSource {
public:
    virtual ~PeopleChartSource() = default;
    virtual int statusLevel() const = 0;
    virtual std::shared_ptr<IVSDataObj> cachedDataFor(int channel, int year, int month, int day) const = 0;
    virtual PeopleChartLayout chartLayout() const { return {}; }
};

// The scale step of a chart whose largest value is `t`: the top of the scale, five steps, is at
// least `t`.
int64_t chartScaleStep(int64_t t);

// How a page of `level` lays out a period whose largest value is `t`: entries, slot width, scale
// step and the x of the vertical axis.
struct PeopleChartGeometry {
    int entries = 0;
    int slot = 0;
    int64_t step = 0;
    double axisX = 0;
};
PeopleChartGeometry chartGeometry(const PeopleChartLayout& layout, int level, int year, int month, int64_t t);

class PeopleChartView : public kit::View {
public:
    PeopleChartView();
    std::weak_ptr<PeopleChartSource> parentView;
    int32_t year = 0, month = 0, day = 0, channel = 0;

    // prepareForReuse:withMon:withDay:withCH: sets the period and title and marks the page for
    // drawing; resetDefault clears the period when the page is recycled.
    void prepareForReuse(int year, int month, int day, int channel);
    void resetDefault();
    void draw(kit::Canvas& canvas, const kit::Rect& rect) override;

    const kit::Label& titleLabel() const { return *titleLabel_; }

private:
    std::shared_ptr<kit::Label> titleLabel_;
};

}  // namespace analytics
