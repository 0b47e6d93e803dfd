// Arbitrary reply records, channel counts and periods through the people-count reduction and the
// chart's scale: no read beyond the record, the sums of the first rows only (at most 16), a
// largest value no entry exceeds and a scale whose top reaches it.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ui/analytics/PeopleChartView.h"
#include "ui/analytics/PeopleCounting.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace analytics;
    struct Head {
        int32_t videoSupportCH;
        uint8_t level;
        uint16_t year;
        uint8_t month;
    } head{};
    if (size < sizeof head) return 0;
    std::memcpy(&head, data, sizeof head);
    auto map = std::make_unique<ZKV::_tagZKV_RecordMap>();
    std::memcpy(map.get(), data + sizeof head, std::min(size - sizeof head, sizeof *map));

    const int entries = entryCountOf(head.level, head.year, head.month);
    if (entries < 1 || entries > 31) std::abort();
    _tagZKV_PEOPLESTATIC result;
    reducePeopleCount(*map, head.videoSupportCH, entries, result.in, result.max);
    reducePeopleCount(*map, head.videoSupportCH, entries, result.out, result.max);

    const int rows = head.videoSupportCH >= 1 && head.videoSupportCH <= 16 ? head.videoSupportCH : 16;
    for (int e = 0; e < 31; ++e) {
        if (e >= entries) {
            if (result.in[e] != 0 || result.out[e] != 0) std::abort();
            continue;
        }
        int64_t sum = 0;
        for (int r = 0; r < rows; ++r) sum += map->value[r][e];
        if (result.in[e] != std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX) || result.out[e] != result.in[e])
            std::abort();
        if (result.in[e] > result.max) std::abort();
    }
    if (result.max < 0) std::abort();

    const int64_t step = chartScaleStep(result.max);
    if (step < 5 || 5 * step < result.max) std::abort();
    const PeopleChartGeometry g = chartGeometry(PeopleChartLayout{}, head.level % 3, head.year, head.month, result.max);
    if (g.entries != entryCountOf(head.level % 3, head.year, head.month) || g.slot < 10) std::abort();
    return 0;
}
