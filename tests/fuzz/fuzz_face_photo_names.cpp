// Arbitrary entry texts as person and log entries: every picture the cache would fetch has a
// plain local name and a device path that fits its buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/FileUtilities.h"
#include "ui/analytics/FacePhotoCache.h"

namespace {

void check(const std::optional<analytics::PhotoFetch>& fetch) {
    if (!fetch) return;
    if (!isPlainFileName(fetch->fileName)) std::abort();
    if (fetch->requestPath.size() >= analytics::kPhotoPathSize) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view entry(reinterpret_cast<const char*>(data), size);
    for (const std::string& name : analytics::personPhotoNames(entry)) {
        if (name.size() > size) std::abort();
        check(analytics::personPhotoFetch(name));
    }
    check(analytics::logPhotoFetch(entry, "Photo", false));
    check(analytics::logPhotoFetch(entry, "PhotoF", false));
    check(analytics::logPhotoFetch(entry, "Photo", true));
    return 0;
}
