// The timeline strips' bar builders over masks and event strings of any length, the conversions
// between positions and times, the range controllers' start-text parsing and the play views'
// slider positions. Every bar lies
// within the day; nothing touches memory it does not own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "playback/screens/PBPlayViewBase.h"
#include "playback/screens/PlayRange.h"
#include "playback/screens/TimeLineView.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One view serves all inputs of the process, so flags and bars set by one input are still
    // there for the next. Its width of 720 is the right edge the bar checks below use.
    static auto day = kit::make<TimeLineView>(kit::Rect{0, 0, 720, 130});
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 4) {
        case 0: {
            // Only whole 32-bit masks are taken: 11 bytes after the selector give 2 masks. The
            // same bytes, leftovers included, also go in as the event text.
            std::vector<uint32_t> masks((size - 1) / 4);
            if (!masks.empty()) std::memcpy(masks.data(), data + 1, masks.size() * 4);
            // Bit 7 adds 128, a multiple of 4, so it switches event bars without changing which
            // case runs.
            day->setBDrawEventBars(data[0] & 0x80);
            day->setBarRectsWithTimes(masks, text);
            for (const kit::Rect& r : day->barRects())
                if (r.minX() < 0 || r.maxX() > 720 || r.width() <= 0) std::abort();
            for (const kit::Rect& r : day->barRectsForEvent())
                if (r.minX() < 0 || r.maxX() > 720 || r.width() <= 0) std::abort();
            break;
        }
        case 1: {
            const PlayRange r = playRangeFromStartText(text, 180);
            if (r.valid() != (r.start >= 0) || (r.valid() && r.end != r.start + 180)) std::abort();
            if (r.valid()) {
                const _TimeLineInfos t = TimeLineView::timeLineInfosFromTimeInterval(r.start);
                // Calendar fields hold whole seconds, so the way back may lose the fraction and
                // nothing else: a start of 1000.5 must return as 1000.
                if (TimeLineView::timeIntervalFromTimeLineInfos(t) != double(int64_t(r.start))) std::abort();
            }
            break;
        }
        case 3: {
            if (size < 1 + 2 * sizeof(double)) return 0;
            double value, progress;
            std::memcpy(&value, data + 1, sizeof value);
            std::memcpy(&progress, data + 1 + sizeof value, sizeof progress);
            const auto pos = PBPlayViewBase::sliderPosition(value, progress);
            // Below a progress of 1.0 the position may not pass 100. For 1.0 and above, and for
            // NaN, where the comparison is false, only the outer bound applies.
            if (pos && (*pos < 0 || *pos > 1000000 || (progress < 1.0 && *pos > 100))) std::abort();
            break;
        }
        default: {
            if (size < 1 + sizeof(double) + sizeof(_TimeLineInfos)) return 0;
            double seconds;
            std::memcpy(&seconds, data + 1, sizeof seconds);
            _TimeLineInfos t;
            std::memcpy(&t, data + 1 + sizeof seconds, sizeof t);
            const _TimeLineInfos back = TimeLineView::timeLineInfosFromTimeInterval(seconds);
            // A result with a negative year is left out; otherwise the round trip may drop part of
            // a second but never land later than the input.
            if (back.year >= 0 && TimeLineView::timeIntervalFromTimeLineInfos(back) > seconds) std::abort();
            // The fields of t are raw input bytes and need not form a real date; these calls only
            // have to survive them.
            TimeLineView::timeIntervalFromTimeLineInfos(t);
            day->posForTime(t);
            day->timeForPos({seconds, 0});
            break;
        }
    }
    return 0;
}
