// Files only the program's user may read: written whole under a temporary dot name and moved into
// place (a reader never sees half a file), read with a size bound and never through a link or
// from anything but a regular file.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace kit::detail {

struct FileError {
    int code = 0;  // errno: ENOENT missing, EEXIST kept, EFBIG too large, EINVAL no regular file
    std::string message;
};

// The file's bytes; nothing when it cannot be read or is larger than `maxBytes`. `st` gets its
// status when given.
std::optional<std::string> readPrivateFile(const std::filesystem::path& file, size_t maxBytes, FileError* error,
                                           struct stat* st = nullptr);

// Writes `content` into a 0600 file. With `replace` false an existing file stays and the answer
// is false with EEXIST.
bool writePrivateFile(const std::filesystem::path& file, const std::string& content, bool replace, FileError* error);

}  // namespace kit::detail
