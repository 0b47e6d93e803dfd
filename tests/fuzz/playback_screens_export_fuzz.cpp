// The clip export's manual-download range text and the host's split-restoring channel lists,
// with released clip handles: whatever the bytes, a parsed end is a time after 1970, a restored
// split names a grid the channel view knows, and a released handle keeps head <= tail <= head +
// 180 s.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "playback/screens/PBClipExport.h"
#include "playback/screens/PBTimelineRules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 3) {
        case 0: {
            const PBClipRange handles{1704153600, 1704153700};
            const PBManualRange r = pbManualDownloadRange(text, handles);
            if (!r.headFromText && r.range.head != handles.head) std::abort();
            if (!r.tailFromText && r.range.tail != handles.tail) std::abort();
            if (r.headFromText && !(r.range.head >= 0)) std::abort();
            if (r.tailFromText && !(r.range.tail >= 0)) std::abort();
            // The dialog shows any range it is given.
            pbClipRangeText(r.range);
            break;
        }
        case 1: {
            const int attached = data[0] >> 2;
            const auto split = pbRestoredSplit(data[0] & 0x80 ? std::nullopt : std::optional(text), attached);
            if (split) {
                const int t = split->switchType;
                if (t != 1 && t != 3 && t != 4 && t != 5 && t != 7) std::abort();
                if (t != 1 && (split->page < -1 || split->page > 15)) std::abort();
            }
            break;
        }
        default: {
            // Whole seconds (timeline times), in and around the years a recorder keeps.
            if (size < 1 + 4 * sizeof(int32_t)) return 0;
            int32_t raw[4];
            std::memcpy(raw, data + 1, sizeof raw);
            double v[4];
            for (int i = 0; i < 4; ++i) v[i] = double(raw[i]) + 2e9;
            const PBClipRange before{v[0], v[1]};
            const PBClipRange after =
                data[0] & 0x80 ? pbReleasedHead(before, v[2], v[3]) : pbReleasedTail(before, v[2], v[3]);
            if (!(after.head <= after.tail) || after.tail - after.head > pb_clip::kMaxSeconds) std::abort();
            pbSnappedHandleX(v[2], v[3], data[0] & 1);
            break;
        }
    }
    return 0;
}
