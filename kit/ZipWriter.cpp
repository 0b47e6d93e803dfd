/*
 * Packs a list of files into a fresh zip archive, one deflated entry per file, through minizip.
 * createZipArchive checks the names, opens the archive and hands its handle to addFile for one
 * source after another; addFile streams each in chunks and answers an error text, where empty
 * means success. The first error ends the loop, yet the archive is still closed before it is
 * deleted. The byte count in the result grows as the chunks go in, so it also covers a run that
 * fails later.
 */
#include "kit/ZipWriter.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <set>

#include <minizip/zip.h>

#include "compat/Log.h"

namespace kit {

namespace {

constexpr size_t kChunk = 256 * 1024;
// A 32-bit zip size field holds at most 0xFFFFFFFF, and that very value marks "see the zip64
// record", so a file of exactly 4294967295 bytes already needs zip64.
constexpr uint64_t kZip64Threshold = 0xFFFFFFFFull;

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

zip_fileinfo entryInfo(const struct stat& st) {
    zip_fileinfo info{};
    struct tm local{};
    const time_t mtime = st.st_mtime;
    localtime_r(&mtime, &local);
    info.tmz_date.tm_sec = static_cast<unsigned>(local.tm_sec);
    info.tmz_date.tm_min = static_cast<unsigned>(local.tm_min);
    info.tmz_date.tm_hour = static_cast<unsigned>(local.tm_hour);
    info.tmz_date.tm_mday = static_cast<unsigned>(local.tm_mday);
    info.tmz_date.tm_mon = static_cast<unsigned>(local.tm_mon);
    // tm_year counts from 1900, so 124 becomes 2024; the month stays zero-based, as minizip takes
    // it.
    info.tmz_date.tm_year = static_cast<unsigned>(local.tm_year + 1900);
    // Unix permissions in the high half of the external attributes, as `zip` writes them.
    info.external_fa = static_cast<unsigned long>(st.st_mode & 0xFFFF) << 16;
    return info;
}

// Adds one file; answers an error text, empty on success.
std::string addFile(zipFile zip, const std::filesystem::path& file, uint64_t& bytesRead) {
    std::unique_ptr<FILE, FileCloser> in(std::fopen(file.c_str(), "rb"));
    if (!in) return file.string() + ": " + std::strerror(errno);
    struct stat st{};
    // Asks the open stream, not the path, so the type, size and time belong to the very file that
    // is read below, even if the path is changed meanwhile.
    if (::fstat(fileno(in.get()), &st) != 0 || !S_ISREG(st.st_mode)) return file.string() + ": not a regular file";
    const zip_fileinfo info = entryInfo(st);
    const std::string name = file.filename().string();
    // Decided before any data goes in, because the entry's local header, which is written first,
    // must already have room for the larger sizes.
    const int zip64 = static_cast<uint64_t>(st.st_size) >= kZip64Threshold ? 1 : 0;
    if (zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                              Z_DEFAULT_COMPRESSION, zip64) != ZIP_OK)
        return name + ": cannot start the entry";
    std::vector<char> buffer(kChunk);
    std::string error;
    for (;;) {
        const size_t n = std::fread(buffer.data(), 1, buffer.size(), in.get());
        if (n > 0) {
            if (zipWriteInFileInZip(zip, buffer.data(), static_cast<unsigned>(n)) != ZIP_OK) {
                error = name + ": write failed";
                break;
            }
            bytesRead += n;
        }
        // A short read is the end or an error, and only ferror tells which. A file of exactly two
        // chunks takes a third read, which gives 0 bytes and ends the loop.
        if (n < buffer.size()) {
            if (std::ferror(in.get())) error = file.string() + ": read failed";
            break;
        }
    }
    // Closes the entry after a failure too; the earlier error is kept, since it names the cause.
    if (zipCloseFileInZip(zip) != ZIP_OK && error.empty()) error = name + ": cannot finish the entry";
    return error;
}

}  // namespace

ZipWriteResult createZipArchive(const std::filesystem::path& archive, const std::vector<std::filesystem::path>& files) {
    ZipWriteResult result;
    std::error_code ec;
    std::filesystem::remove(archive, ec);
    // Entries carry only the last path component, so a/x.mov and b/x.mov would collide.
    std::set<std::string> names;
    for (const auto& file : files) {
        if (!names.insert(file.filename().string()).second) {
            result.error = "two files named " + file.filename().string();
            return result;
        }
    }
    zipFile zip = zipOpen64(archive.c_str(), APPEND_STATUS_CREATE);
    if (!zip) {
        result.error = archive.string() + ": cannot create";
        return result;
    }
    for (const auto& file : files) {
        result.error = addFile(zip, file, result.bytesRead);
        if (!result.error.empty()) break;
    }
    // Writes the central directory and frees the handle, so it must run even when an entry failed,
    // and before the file is removed.
    if (zipClose(zip, nullptr) != ZIP_OK && result.error.empty()) result.error = archive.string() + ": cannot finish";
    if (!result.error.empty()) {
        vm_log_error("createZipArchive: %s", result.error.c_str());
        std::filesystem::remove(archive, ec);
        return result;
    }
    result.ok = true;
    return result;
}

}  // namespace kit
