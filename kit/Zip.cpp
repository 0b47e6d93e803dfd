/*
 * Unpacks a zip archive into an existing folder in two passes. The first reads the entry headers,
 * refuses names and kinds of entry that could lead outside the folder, and adds up the declared
 * sizes against the caller's limits; nothing is written until it has finished. The second extracts
 * the entries in the same order, walking down from the target folder's descriptor one step at a
 * time. The helpers answer with an error text, empty on success, which failed() logs and turns
 * into the result.
 */
#include "kit/Zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <minizip/unzip.h>

#include "compat/Log.h"

namespace kit {

namespace {

constexpr unsigned kHostUnix = 3;    // "version made by" high byte of archives made on Unix
constexpr unsigned long kEncryptedFlag = 1;

// What the first pass learned of an entry. The second pass relies on it, so its size is the
// declared one, not a measured one.
struct Entry {
    std::string path;  // relative, '/'-separated, never leaving the folder
    bool folder = false;
    uint64_t size = 0;
};

// Owns the minizip handle for the length of a scope. Copying is forbidden because two owners would
// close it twice.
class Archive {
public:
    explicit Archive(const std::filesystem::path& path) : file_(unzOpen64(path.c_str())) {}
    ~Archive() {
        if (file_) unzClose(file_);
    }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;
    unzFile get() const { return file_; }

private:
    unzFile file_;
};

// Owns a file descriptor, with -1 for none. Moving leaves -1 in the source, so only one object
// closes it.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    int get() const { return fd_; }
    // Closes now and answers whether the close succeeded (a full disk can show up here).
    bool close() {
        const int fd = fd_;
        // Cleared first so that the destructor doesn't close the number again; by then it could
        // belong to another file.
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

// Reads errno, so it must be called before anything else can change it.
std::string errnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Reads the current entry's header; answers an error text when the entry is refused.
std::string readEntry(unzFile zip, Entry& out) {
    unz_file_info64 info{};
    char name[4096];
    if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
        return "unreadable entry header";
    // A name that fills the buffer would leave no room for the terminator that strlen below needs,
    // so 4095 bytes is the longest accepted.
    if (info.size_filename >= sizeof name) return "entry name too long";
    if (std::strlen(name) != info.size_filename) return "entry name with a NUL character";
    const std::string_view rawName(name, info.size_filename);
    if (info.flag & kEncryptedFlag) return "encrypted entry \"" + std::string(rawName) + "\"";
    if ((info.version >> 8) == kHostUnix) {
        // Unix archives keep the file mode in the upper 16 bits. A mode of 0120777 masks to
        // S_IFLNK and is refused; 0 means no type was recorded and passes.
        const unsigned mode = unsigned(info.external_fa >> 16) & S_IFMT;
        if (mode == S_IFLNK) return "symbolic link entry \"" + std::string(rawName) + "\"";
        if (mode != 0 && mode != S_IFREG && mode != S_IFDIR)
            return "special file entry \"" + std::string(rawName) + "\"";
    }
    auto path = safeZipEntryPath(rawName);
    if (!path) return "entry outside the folder \"" + std::string(rawName) + "\"";
    out.path = std::move(*path);
    // Has to look at the raw name, because safeZipEntryPath drops the trailing separator: "a/b/"
    // becomes "a/b".
    out.folder = !rawName.empty() && (rawName.back() == '/' || rawName.back() == '\\');
    out.size = info.uncompressed_size;
    return {};
}

// Opens (creating when missing) each folder step of `steps` below `root`, never following a
// symbolic link; answers the innermost folder's descriptor, or -1 with errno set.
Fd openFolders(int root, const std::vector<std::string>& steps, size_t count) {
    // Works on a duplicate, since `current` closes its descriptor at each step and the caller's
    // root must stay open for the next entry.
    Fd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    for (size_t i = 0; i < count && current.get() >= 0; ++i) {
        if (::mkdirat(current.get(), steps[i].c_str(), 0755) != 0 && errno != EEXIST) return Fd();
        // O_NOFOLLOW guards only the last part of a path, which is why each step is opened by
        // itself relative to the one before. A link already lying in the folder makes this fail.
        current = Fd(::openat(current.get(), steps[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return current;
}

// "a/b/c.txt" gives "a", "b" and "c.txt". Empty steps are left out.
std::vector<std::string> splitSteps(const std::string& path) {
    std::vector<std::string> steps;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t slash = path.find('/', start);
        const size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > start) steps.emplace_back(path, start, end - start);
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return steps;
}

// Unpacks the current entry; answers an error text on failure.
std::string extractEntry(unzFile zip, int root, const Entry& entry, UnzipResult& result) {
    const auto steps = splitSteps(entry.path);
    if (entry.folder) {
        Fd dir = openFolders(root, steps, steps.size());
        return dir.get() < 0 ? errnoText(("cannot create folder " + entry.path).c_str()) : std::string();
    }
    // All steps but the last are folders. safeZipEntryPath refuses empty paths, so there is at
    // least one step and the subtraction can't wrap.
    Fd dir = openFolders(root, steps, steps.size() - 1);
    if (dir.get() < 0) return errnoText(("cannot create folder for " + entry.path).c_str());
    // An existing file is emptied and overwritten, but a symbolic link in its place makes the open
    // fail.
    Fd out(::openat(dir.get(), steps.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (out.get() < 0) return errnoText(("cannot create " + entry.path).c_str());
    if (unzOpenCurrentFile(zip) != UNZ_OK) return "cannot read entry " + entry.path;
    std::vector<char> buffer(64 * 1024);
    uint64_t written = 0;
    std::string error;
    for (;;) {
        const int n = unzReadCurrentFile(zip, buffer.data(), unsigned(buffer.size()));
        if (n == 0) break;
        if (n < 0) {
            error = "corrupt data in entry " + entry.path;
            break;
        }
        // The declared size bounded the space check; more data than declared is a lie.
        if (written + uint64_t(n) > entry.size) {
            error = "entry " + entry.path + " is larger than it declares";
            break;
        }
        // write may take only part of the buffer, so it is repeated from where it stopped. An
        // interrupted call is simply tried again.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out.get(), buffer.data() + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                error = errnoText(("cannot write " + entry.path).c_str());
                break;
            }
            done += w;
        }
        if (!error.empty()) break;
        written += uint64_t(n);
    }
    // Runs after a failed read or write too, to release the entry. minizip reports a checksum
    // mismatch only here, once all the data has been read. An earlier error is kept, as it is
    // nearer the cause.
    const int closeResult = unzCloseCurrentFile(zip);
    if (error.empty() && closeResult == UNZ_CRCERROR) error = "checksum mismatch in entry " + entry.path;
    if (error.empty() && closeResult != UNZ_OK) error = "cannot finish entry " + entry.path;
    if (!out.close() && error.empty()) error = errnoText(("cannot write " + entry.path).c_str());
    if (!error.empty()) return error;
    // Counted only when the file is complete, so folders and failed entries don't show in the
    // totals.
    result.filesWritten++;
    result.bytesWritten += written;
    return {};
}

UnzipResult failed(const std::filesystem::path& archive, std::string error) {
    vm_log_error("???unzipArchive %s: %s", archive.c_str(), error.c_str());
    UnzipResult result;
    result.error = std::move(error);
    return result;
}

}  // namespace

// Rebuilds the name from its steps, taking both slashes as separators and dropping empty and "."
// steps: "a//./b\c" becomes "a/b/c". Any ".." is refused, even in "a/../b", which would stay
// inside. Nothing is also the answer when no step is left, as for "./".
std::optional<std::string> safeZipEntryPath(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\') return std::nullopt;
    if (name.size() >= 2 && name[1] == ':') return std::nullopt;  // "C:" drive names
    std::string path;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view step = name.substr(start, end - start);
        if (step == "..") return std::nullopt;
        if (step.find('\0') != std::string_view::npos) return std::nullopt;
        if (!step.empty() && step != ".") {
            if (!path.empty()) path += '/';
            path += step;
        }
        // After the last step this is size + 1, which ends the loop.
        start = end + 1;
    }
    if (path.empty()) return std::nullopt;
    return path;
}

UnzipResult unzipArchive(const std::filesystem::path& archive, const std::filesystem::path& folder,
                         const UnzipLimits& limits) {
    Archive zip(archive);
    if (!zip.get()) return failed(archive, "not a readable zip archive");

    // First pass: every entry is checked before anything is written.
    std::vector<Entry> entries;
    uint64_t total = 0;
    for (int rc = unzGoToFirstFile(zip.get()); rc != UNZ_END_OF_LIST_OF_FILE; rc = unzGoToNextFile(zip.get())) {
        if (rc != UNZ_OK) return failed(archive, "corrupt central directory");
        if (entries.size() >= limits.maximumEntries) return failed(archive, "too many entries");
        Entry entry;
        if (std::string error = readEntry(zip.get(), entry); !error.empty()) return failed(archive, error);
        total += entry.size;
        // The entry's own size is tested as well because a huge one could wrap the 64-bit sum
        // round to a small total.
        if (entry.size > limits.maximumTotalBytes || total > limits.maximumTotalBytes)
            return failed(archive, "entries declare more than the size limit");
        entries.push_back(std::move(entry));
    }

    // The target folder must already exist; only folders below it are created.
    Fd root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0) return failed(archive, errnoText("cannot open the target folder"));

    UnzipResult result;
    size_t index = 0;
    // Goes back to the first entry. `index` moves with the archive's cursor, so entries[index] is
    // the checked header of the entry being extracted.
    for (int rc = unzGoToFirstFile(zip.get()); rc != UNZ_END_OF_LIST_OF_FILE && index < entries.size();
         rc = unzGoToNextFile(zip.get()), ++index) {
        if (rc != UNZ_OK) return failed(archive, "corrupt central directory");
        if (std::string error = extractEntry(zip.get(), root.get(), entries[index], result); !error.empty()) {
            UnzipResult partial = failed(archive, error);
            // failed() starts a new result, so the counts of what was already unpacked are copied
            // over. Those files stay on disk.
            partial.filesWritten = result.filesWritten;
            partial.bytesWritten = result.bytesWritten;
            return partial;
        }
    }
    result.ok = true;
    return result;
}

}  // namespace kit
