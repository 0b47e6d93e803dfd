// Folders in use: a holder keeps an advisory lock on a marker file beside the folder ("<dir>.hold",
// so emptying or remaking the folder keeps the hold) for as long as it lives, and cleaners skip
// held folders. The kernel drops the lock with the process,
// so a crash never leaves a folder held for ever. Any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>

namespace compat {

class FolderHold {
public:
    // The marker file's suffix.
    static constexpr const char* kMarkerSuffix = ".hold";
    static std::filesystem::path marker(const std::filesystem::path& dir);

    // Holds `dir`; none when it cannot be locked or is held already.
    static std::optional<FolderHold> acquire(const std::filesystem::path& dir);
    FolderHold(FolderHold&& other) noexcept;
    FolderHold& operator=(FolderHold&& other) noexcept;
    FolderHold(const FolderHold&) = delete;
    FolderHold& operator=(const FolderHold&) = delete;
    ~FolderHold();

    const std::filesystem::path& dir() const { return dir_; }

private:
    FolderHold(std::filesystem::path dir, int fd) : dir_(std::move(dir)), fd_(fd) {}
    std::filesystem::path dir_;
    int fd_ = -1;
};

// Whether someone (this process included) holds `dir`.
bool folderHeld(const std::filesystem::path& dir);

// Removes every entry of `root` except held folders and their markers, then `root` itself when
// it is empty.
// Answers the number of entries removed.
size_t removeFoldersNotHeld(const std::filesystem::path& root);

}  // namespace compat
