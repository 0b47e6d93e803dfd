// The range screen's range reports as the view takes them: info times, length records of eight
// 16-bit fields, valid-time intervals in any order and any size, and the thumbnail strip laid
// over the resulting range. A length never ends the range before its start, and the display
// queue never holds more than its bound.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "playback/screens/PBEditPlayRange.h"
#include "playback/screens/PBEditPlayThumbnails.h"

namespace {

struct Reader {
    const uint8_t* p;
    size_t left;
    // Copies n bytes or nothing: when too few are left, the cursor and the output stay as they
    // were. memcpy copes with unaligned input, and a double read this way can be any bit pattern,
    // NaN and infinity included.
    bool take(void* out, size_t n) {
        if (left < n) return false;
        std::memcpy(out, p, n);
        p += n;
        left -= n;
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    PBEditPlayRange range;
    PBDisplayQueue queue;
    PBThumbnailStrip strip(queue);
    uint8_t op = 0;
    while (in.take(&op, 1)) {
        // Remainder 4 lands in default, where the top bit of op is read as well: 0x86 is 134,
        // which leaves 4 with that bit set.
        switch (op % 5) {
            case 0: {
                uint8_t n = 0;
                if (!in.take(&n, 1)) return 0;
                // Clamped to the bytes left, so the view below stays inside the input: a length of
                // 200 with 10 left becomes 10.
                n = uint8_t(std::min<size_t>(n, in.left));
                range.setInfoTime(std::string_view(reinterpret_cast<const char*>(in.p), n));
                in.p += n;
                in.left -= n;
                break;
            }
            case 1: {
                SYSTEMTIMERec rec;
                if (!in.take(&rec, sizeof rec)) return 0;
                const double start = range.start(), endBefore = range.end();
                const bool taken = range.setLength(&rec);
                // Negating >= makes a NaN on either side abort too, which a plain end < start
                // would let through.
                if (taken && range.intervals().empty() && !(range.end() >= start)) std::abort();
                // A refused record must leave the end alone. NaN compares unequal to itself, so an
                // end that was NaN before and after needs the isnan pair to count as unchanged.
                if (!taken && range.end() != endBefore && !(std::isnan(endBefore) && std::isnan(range.end())))
                    std::abort();
                break;
            }
            case 2: {
                uint8_t n = 0;
                if (!in.take(&n, 1)) return 0;
                // Gives 0 to 3 times, so wrong counts are tried too; only a pair may be accepted
                // and add one interval.
                std::vector<double> times(n % 4);
                for (double& t : times)
                    if (!in.take(&t, sizeof t)) return 0;
                const size_t before = range.intervals().size();
                if (range.addValidTimes(times) != (times.size() == 2)) std::abort();
                if (range.intervals().size() != before + (times.size() == 2)) std::abort();
                break;
            }
            case 3:
                range.updateHandles();
                break;
            default: {
                double selected = 0, offset = 0, calibration = 0;
                if (!in.take(&selected, sizeof selected) || !in.take(&offset, sizeof offset) ||
                    !in.take(&calibration, sizeof calibration))
                    return 0;
                PBThumbnailStrip::Range r;
                r.spanStart = range.start();
                r.spanEnd = range.end();
                r.playStart = range.head();
                r.playEnd = range.tail();
                r.intervals = &range.intervals();
                // The request callback answers with an empty picture straight away, so
                // thumbnailArrived can run while assign is still working.
                if (auto times = PBThumbnailStrip::timesAtCentre(selected, offset, 160, calibration))
                    strip.assign(*times, r, [&](double s) { strip.thumbnailArrived(s, {}); });
                if (queue.pending() > PBDisplayQueue::kMaxPending) std::abort();
                // Dequeuing only on the top bit lets requests pile up over several operations and
                // press against the bound.
                if (op & 0x80) queue.dequeue();
                break;
            }
        }
    }
    return 0;
}
