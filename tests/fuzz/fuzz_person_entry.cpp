// Arbitrary person entry texts from the device as the person editor reads them: the remarks in
// either alphabet, the pose hint of its photos, a photo's removal, an update applied, the
// discard command of a capture's person. The first line of the input is a command or a name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ui/analytics/EntryText.h"
#include "ui/analytics/FacePhotoCache.h"
#include "ui/analytics/PersonRules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t newline = input.find('\n');
    const std::string_view first = input.substr(0, newline);
    const std::string_view entry = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);

    const std::string remarks = analytics::decodeRemarks(analytics::entryValue(entry, "Remarks").value_or(""));
    if (remarks.size() > entry.size()) std::abort();
    (void)analytics::addTileImageName(analytics::personPhotoNames(entry), static_cast<int>(size % 12));
    const std::string removed = analytics::removePhotoName(std::string(entry), first);
    if (removed.size() > entry.size()) std::abort();
    if (auto updated = analytics::applyPersonUpdate(entry, first)) (void)analytics::entryPairs(*updated);
    const std::string discard = analytics::discardTempCommand(entry);
    if (discard.rfind("1&", 0) != 0) std::abort();
    // What the editor writes back must read back the same.
    if (auto encoded = analytics::encodeRemarks(first))
        if (!first.empty() && analytics::decodeRemarks(*encoded) != first) std::abort();
    return 0;
}
