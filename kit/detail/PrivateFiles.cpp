/*
 * Reads and writes small files whole, turning each failure into an errno code and a text. Reading
 * opens first and then judges the open descriptor, so what was checked is what is read. Writing
 * fills a temporary file beside the target and gives it the final name as the last step.
 */
#include "kit/detail/PrivateFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace kit::detail {

namespace {

// Answers false so that callers can report and return, or clear a flag, in one expression; a null
// `error` drops the details.
bool failWith(FileError* error, int code, std::string message) {
    if (error) *error = FileError{code, std::move(message)};
    return false;
}

}  // namespace

std::optional<std::string> readPrivateFile(const std::filesystem::path& file, size_t maxBytes, FileError* error,
                                           struct stat* st) {
    // Non-blocking so a FIFO planted in the folder cannot stall the reader.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // O_NOFOLLOW makes open fail with ELOOP on a link; callers get EINVAL, the same code as
        // for a folder or a FIFO.
        const int code = errno == ELOOP ? EINVAL : errno;
        failWith(error, code, code == EINVAL ? "a link, not a file" : std::strerror(code));
        return std::nullopt;
    }
    struct stat local {};
    struct stat& s = st ? *st : local;
    std::optional<std::string> out;
    if (::fstat(fd, &s) != 0) {
        failWith(error, errno, std::strerror(errno));
    } else if (!S_ISREG(s.st_mode)) {
        failWith(error, EINVAL, "not a regular file");
    } else if (static_cast<uint64_t>(s.st_size) > maxBytes) {
        failWith(error, EFBIG, "larger than " + std::to_string(maxBytes) + " bytes");
    } else {
        std::string text;
        std::vector<char> buf(16384);
        bool ok = true;
        for (;;) {
            const ssize_t got = ::read(fd, buf.data(), buf.size());
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                ok = failWith(error, errno, std::strerror(errno));
                break;
            }
            if (got == 0) break;
            text.append(buf.data(), static_cast<size_t>(got));
            // Grown since fstat: still bounded.
            if (text.size() > maxBytes) {
                ok = failWith(error, EFBIG, "larger than " + std::to_string(maxBytes) + " bytes");
                break;
            }
        }
        if (ok) out = std::move(text);
    }
    ::close(fd);
    return out;
}

bool writePrivateFile(const std::filesystem::path& file, const std::string& content, bool replace, FileError* error) {
    // The temporary file lies in the target's own folder, because neither rename() nor link()
    // crosses file systems. For /d/key the pattern is /d/.key.XXXXXX, whose X's mkstemp fills in.
    std::string temp = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());  // 0600
    if (fd < 0) return failWith(error, errno, std::strerror(errno));
    size_t done = 0;
    int code = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            code = errno;
            break;
        }
        done += static_cast<size_t>(n);
    }
    // The bytes must be on disk before the name points to them; otherwise a power cut could leave
    // the final name on an empty file.
    if (code == 0 && ::fsync(fd) != 0) code = errno;
    if (::close(fd) != 0 && code == 0) code = errno;
    if (code == 0) {
        // link() never replaces: an existing file stays as it is.
        if (replace ? ::rename(temp.c_str(), file.c_str()) != 0 : ::link(temp.c_str(), file.c_str()) != 0)
            code = errno;
    }
    // After a successful rename the temporary name is gone already. After link() the file has two
    // names, so the temporary one is dropped here, as it is after any failure.
    if (code != 0 || !replace) ::unlink(temp.c_str());
    if (code != 0) return failWith(error, code, std::strerror(code));
    return true;
}

}  // namespace kit::detail
