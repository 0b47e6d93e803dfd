// One page of the people-counting chart: a green (in) and blue (out) bar per month, day or hour
// of one period over a five-tick scale, drawn only from what the counting cache already holds.
// Pages are created, recycled and placed by the counting screen's paging.
#pragma once

#include <cstdint>
#include <memory>

#include "kit/View.h"

namespace kit {
class Label;
}  // namespace kit

namespace analytics {

class IVSDataObj;

// What a page reads of its screen: the level and the cache lookup.
class PeopleChartSource {
public:
    virtual ~PeopleChartSource() = default;
    virtual int statusLevel() const = 0;
    virtual std::shared_ptr<IVSDataObj> cachedDataFor(int channel, int year, int month, int day) const = 0;
};

// The scale step of a chart whose largest value is `t`: the top of the scale, five steps, is at
// least `t`.
int64_t chartScaleStep(int64_t t);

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

private:
    std::shared_ptr<kit::Label> titleLabel_;
};

}  // namespace analytics
