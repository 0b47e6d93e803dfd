// The photo library's index file, read back from disk where anything may have changed it:
// what parses must format and parse again to the same index, naming no file outside.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "kit/PhotoLibrary.h"
#include "kit/Zip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const kit::PhotoIndex index = kit::parsePhotoIndex(text);
    int skipped = 0;
    if (!(kit::parsePhotoIndex(kit::formatPhotoIndex(index), &skipped) == index) || skipped != 0) std::abort();
    for (const auto& asset : index.assets)
        if (kit::safeZipEntryPath(asset.file) != asset.file) std::abort();
    for (const auto& album : index.albums)
        if (kit::safeZipEntryPath(album.folder) != album.folder) std::abort();
    return 0;
}
