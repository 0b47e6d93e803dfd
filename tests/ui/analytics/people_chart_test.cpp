// The people-counting chart page drawn headless from a cache the test fills, compared with
// reviewed pictures; and the scale's steps.
#include <cstdint>

#include <gtest/gtest.h>

#include "ui/analytics/PeopleChartView.h"

using namespace analytics;

namespace {

TEST(PeopleChartScale, StepOfTheFirstBracketHoldingTheLargestValue) {
    struct Case {
        int64_t t, step;
    } const cases[] = {
        {-7, 5},           {0, 5},           {25, 5},          {26, 10},          {100, 20},
        {101, 50},         {750, 150},       {751, 200},       {7500, 1500},      {10001, 5000},
        {1800000, 500000}, {2500000, 500000}, {75000001, 20000000}, {100000000, 20000000},
        {100000001, 50000000}, {249999999, 50000000}, {250000001, 100000000}, {999999999, 200000000},
        {2147483647, 500000000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chartScaleStep(c.t), c.step) << c.t;
        EXPECT_GE(5 * chartScaleStep(c.t), c.t) << "the top reaches " << c.t;
    }
}

}  // namespace
