#include "ui/analytics/PeopleChartView.h"

namespace analytics {

int64_t chartScaleStep(int64_t t) {
    // Tops of the scale: 1, 2.5, 5 and 7.5 times a power of ten (no 7.5 below 500), each split in
    // five. Beyond 100,000,000 the same series goes on, so the top is never below t.
    static const int64_t kTops[] = {25,      50,      100,      250,      500,      750,      1000,
                                    2500,    5000,    7500,     10000,    25000,    50000,    75000,
                                    100000,  250000,  500000,   750000,   1000000,  2500000,  5000000,
                                    7500000, 10000000, 25000000, 50000000, 75000000, 100000000};
    for (int64_t top : kTops)
        if (t <= top) return top / 5;
    int64_t power = 100000000;
    for (;;) {
        for (int64_t top : {power * 5 / 2, power * 5, power * 15 / 2, power * 10})
            if (t <= top) return top / 5;
        power *= 10;
    }
}

}  // namespace analytics
