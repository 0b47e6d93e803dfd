// Arbitrary bytes into the JSON parser: it must end, stay inside its buffers and, for whatever
// it accepts, write a text that parses back to the same value, whose compact form is the same
// text again.
#include "compat/Json.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    compat::JsonLimits limits;
    limits.maxDepth = 32;
    compat::JsonError error;
    auto value = compat::parseJson(text, limits, &error);
    if (!value) {
        if (error.message.empty() || error.offset > size) std::abort();
        return 0;
    }
    const std::string canonical = compat::writeJson(*value);
    for (int indent : {0, 2}) {
        auto again = compat::parseJson(compat::writeJson(*value, indent), limits);
        if (!again || !(*again == *value)) std::abort();
        if (compat::writeJson(*again) != canonical) std::abort();  // equal values, equal texts
    }
    return 0;
}
