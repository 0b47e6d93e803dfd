/*
 * Marks a folder as in use by an exclusive flock on a marker file beside it, and clears a root of
 * folders without such a lock. A FolderHold owns the descriptor that carries the lock, so moving
 * it hands the lock over and closing it lets go. The probes try a shared lock without waiting and
 * read a refusal as a holder being there.
 */
#include "compat/FolderHold.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <system_error>

namespace fs = std::filesystem;

namespace compat {

namespace {

// Whether someone holds the lock on this marker file.
bool markerLocked(const fs::path& marker) {
    // Only open a marker that is there: a probe must not create one.
    const int fd = ::open(marker.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // A lock on another open file description conflicts even within this process.
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

bool isMarker(const fs::path& p) {
    const std::string name = p.filename().string();
    const std::string suffix = FolderHold::kMarkerSuffix;
    return name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

fs::path FolderHold::marker(const fs::path& dir) {
    return dir.parent_path() / (dir.filename().string() + kMarkerSuffix);
}

std::optional<FolderHold> FolderHold::acquire(const fs::path& dir) {
    const int fd = ::open(marker(dir).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return std::nullopt;
    // The marker may be left from an earlier holder; its presence means nothing, the lock decides.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return FolderHold(dir, fd);
}

FolderHold::FolderHold(FolderHold&& other) noexcept : dir_(std::move(other.dir_)), fd_(other.fd_) { other.fd_ = -1; }

FolderHold& FolderHold::operator=(FolderHold&& other) noexcept {
    if (this != &other) {
        // Closing releases the folder held until now, before the other hold is taken over.
        if (fd_ >= 0) ::close(fd_);
        dir_ = std::move(other.dir_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

FolderHold::~FolderHold() {
    if (fd_ >= 0) ::close(fd_);  // closing drops the lock
}

bool folderHeld(const fs::path& dir) { return markerLocked(FolderHold::marker(dir)); }

size_t removeFoldersNotHeld(const fs::path& root) {
    std::error_code ec;
    if (!fs::is_directory(root, ec)) return 0;
    size_t removed = 0;
    bool kept = false;
    for (const auto& entry : fs::directory_iterator(root, ec)) {
        std::error_code eec;
        // A marker is judged by its own lock; folderHeld would look for "<dir>.hold.hold" instead.
        if (isMarker(entry.path()) ? markerLocked(entry.path()) : folderHeld(entry.path())) {
            kept = true;
            continue;
        }
        if (fs::remove_all(entry.path(), eec) > 0) ++removed;
    }
    // fs::remove fails on a directory that still has entries, so anything left inside keeps the
    // root.
    if (!kept && fs::remove(root, ec)) ++removed;
    return removed;
}

}  // namespace compat
