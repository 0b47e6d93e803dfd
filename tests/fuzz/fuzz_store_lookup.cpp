// Arbitrary bytes as the store's lookup reply, against a few installed versions.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/VersionCheck.h"

// Checks that offers are strictly newer than the installed version and that version comparison is
// antisymmetric.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The last one's leading number does not fit in 64 bits.
    for (const char* installed : {"0", "1.9", "99999999999999999999.1"}) {
        const auto offer = app::storeOfferFromReply(text, installed, std::nullopt);
        if (offer && app::compareVersions(installed, offer->version) >= 0) std::abort();
    }
    const std::string_view half = text.substr(0, size / 2), rest = text.substr(size / 2);
    // Magnitudes must match too: 2 one way needs -2 the other.
    if (app::compareVersions(half, rest) != -app::compareVersions(rest, half)) std::abort();
    return 0;
}
