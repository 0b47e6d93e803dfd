// Writing zip archives (minizip over zlib): the counterpart of unzipArchive in kit/Zip.h, for
// handing several files over as one (the clip export packs its per-channel movies this way).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kit {

struct ZipWriteResult {
    bool ok = false;
    std::string error;  // empty when ok
    uint64_t bytesRead = 0;
};

// Any thread. Writes a new archive at `archive` (an existing file there is replaced) holding
// each of `files` under its last path component, deflated, with its modification time. Large
// files get zip64 records. On any failure (a missing or unreadable file, two files of the same
// name, a full disk) the partial archive is removed and the reason answered; the source files
// are never touched.
ZipWriteResult createZipArchive(const std::filesystem::path& archive, const std::vector<std::filesystem::path>& files);

}  // namespace kit
