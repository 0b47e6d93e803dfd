// Unpacking zip archives (minizip over zlib) into a folder, refusing any archive with an entry
// that would land outside it: a ".." step, an absolute or drive-lettered name, a symbolic link,
// or a name with a NUL in it. The whole archive is checked before anything is written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kit {

// The path under the target folder that an entry named `name` unpacks to, with '/' between
// steps; empty names, "." steps and a trailing '/' (a folder entry) are normalised away.
// Nothing when the name would leave the folder or is not a plain relative name. Both '/' and
// '\' separate steps, since archives made on Windows use the latter.
std::optional<std::string> safeZipEntryPath(std::string_view name);

struct UnzipResult {
    bool ok = false;
    std::string error;          // empty when ok
    size_t filesWritten = 0;
    uint64_t bytesWritten = 0;
};

struct UnzipLimits {
    // Refuse the archive when its entries declare more than this in total.
    uint64_t maximumTotalBytes = uint64_t(8) << 30;
    // Refuse the archive when it has more entries than this.
    size_t maximumEntries = 100000;
};

// Any thread. Unpacks `archive` into the existing folder `folder`. A refused or broken archive
// answers ok = false with the reason; files unpacked before a failure midway stay (the checks
// that refuse hostile names run before the first write). Existing files of the same name are
// replaced; an existing symbolic link in the way is never followed.
UnzipResult unzipArchive(const std::filesystem::path& archive, const std::filesystem::path& folder,
                         const UnzipLimits& limits = {});

}  // namespace kit
