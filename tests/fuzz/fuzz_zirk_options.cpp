// Arbitrary bytes as a device's option text of an image-settings item and as text typed into the
// menu's number field: read without a fault, and the field never enables OK for text it refuses
// or for a number out of range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "device/CGIParseUtil.h"
#include "live/controls/ZirkRules.h"

using namespace livecontrols;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int32_t bounds[2] = {0, 0};
    const size_t head = size < sizeof bounds ? size : sizeof bounds;
    std::memcpy(bounds, data, head);
    const std::string_view text(reinterpret_cast<const char*>(data) + head, size - head);

    const auto options = parseZirkOptions(text);
    for (const auto& o : options) {
        if (o.parts < 1) std::abort();
        (void)zirkShownName(o.name);
        (void)zirkNameCut(o.name);
    }
    if (!options.empty()) (void)zirkOptionIndex(options, options.front().value);
    (void)zirkRange(text);
    (void)zirkButton(text);
    if (auto s = zirkSwitchStates(text); s && (s->off.parts != 2 || s->on.parts != 2)) std::abort();

    const int min = bounds[0] < bounds[1] ? bounds[0] : bounds[1];
    const int max = bounds[0] < bounds[1] ? bounds[1] : bounds[0];
    const ZirkNumberCheck check = zirkNumberFieldChange(text, min, max);
    if (check.okEnabled) {
        if (!check.accepted) std::abort();
        const long long value = device::leadingNumber(text);
        if (value < min || value > max) std::abort();
    }
    return 0;
}
