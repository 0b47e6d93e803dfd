/*
 * Keeps the application's folders in order: files written whole, archives unpacked within limits
 * worked out beforehand, preview pictures found and thinned out by name. The preview functions all
 * list the folder through matchingPreviews, which trusts nothing but what parsePreviewName reads
 * from a name. unzipFile measures the room, asks unzipHasRoom and unzipDeclaredBound, then
 * unpacks. File-system errors go into an error_code and end as false, nothing or a skipped file.
 */
#include "app/FileUtilities.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "compat/Clock.h"
#include "compat/Log.h"
#include "kit/UUID.h"
#include "kit/Zip.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kUnzipSpareBytes = 67108864;  // 64 MiB
// Recordings barely compress and page bundles about tenfold; beyond these an archive is a bomb.
constexpr uint64_t kUnzipMaximumRatio = 100;
constexpr uint64_t kUnzipMaximumBytes = uint64_t(8) << 30;

// Leading decimal digits, as a text's integer value reads them (0 when there are none).
int64_t leadingNumber(std::string_view text) {
    // Skips blanks, takes one sign, then reads digits up to the first other character: " -12ab"
    // gives -12.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Stops before the next step could overflow; the digits read so far are the value, so a
        // 25-digit text without leading zeros yields its first 18 or 19 digits.
        if (value > (INT64_MAX - 9) / 10) break;
        value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

// The names of the entry's preview pictures of `channel` in the folder, in name order.
std::vector<std::string> matchingPreviews(const fs::path& folder, std::string_view uuid, std::optional<int> channel) {
    std::vector<std::string> names;
    std::error_code ec;
    // A folder that is missing or cannot be read sets ec at once, so the list comes back empty.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        auto parts = parsePreviewName(name);
        if (parts && parts->uuid == uuid && (!channel || parts->channel == *channel)) names.push_back(name);
    }
    // Directory order is unspecified. Names sort as text, which is also time order within one
    // channel while the times have equally many digits.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

uint64_t getFreeDiskSpace(const fs::path& path) {
    struct statvfs info;
    if (::statvfs(path.c_str(), &info) != 0) return 0;
    // f_bavail counts the blocks open to ordinary processes, in units of f_frsize; widening both
    // first keeps the product from overflowing.
    return uint64_t(info.f_bavail) * uint64_t(info.f_frsize);
}

bool isPlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The length 3 is needed: without it the view would end at the NUL and that character would
    // pass.
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

FILE* openUniqueFile(const fs::path& folder, const std::string& stem, const std::string& suffix, fs::path& path) {
    std::string pattern = (folder / (stem + "-XXXXXX" + suffix)).string();
    // mkstemps fills in the six X's in place and creates the file; the suffix length tells it
    // where they end.
    const int fd = ::mkstemps(pattern.data(), static_cast<int>(suffix.size()));
    if (fd < 0) return nullptr;
    FILE* fp = ::fdopen(fd, "wb");
    if (!fp) {
        ::close(fd);
        ::unlink(pattern.c_str());
        return nullptr;
    }
    path = pattern;
    return fp;
}

bool writeFileAtomically(const fs::path& path, const std::function<bool(FILE*)>& fill) {
    fs::path temporary;
    FILE* file = openUniqueFile(path.parent_path(), path.filename().string(), "", temporary);
    if (!file) return false;
    bool ok = fill(file);
    // Closes even when `fill` failed. The close also flushes buffered bytes, so a full disk may
    // show up first here.
    ok = std::fclose(file) == 0 && ok;
    // The temporary file lies in the same folder, hence on the same file system, where rename
    // replaces the old file in one step.
    if (ok) ok = std::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

void removeFilesAtPath(const fs::path& folder, bool removeFolder) {
    std::error_code ec;
    // Collected first, so that nothing is deleted from under the iterator.
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    for (const auto& entry : entries) fs::remove_all(entry, ec);
    // remove, not remove_all: a folder that still holds something stays.
    if (removeFolder) fs::remove(folder, ec);
}

void removeAddrItemHAPath(const fs::path& haFolder, std::string_view uuid) {
    if (!isPlainFileName(uuid)) {
        vm_log_warning("???removeAddrItemHAPath: refused \"%.*s\"", int(uuid.size()), uuid.data());
        return;
    }
    std::error_code ec;
    const fs::path folder = haFolder / std::string(uuid);
    // symlink_status does not follow links, so a dangling link counts as existing; remove_all
    // deletes a link itself, not its target.
    if (fs::exists(fs::symlink_status(folder, ec))) fs::remove_all(folder, ec);
}

bool unzipHasRoom(uint64_t freeBytes, uint64_t zipBytes) {
    // Refuses sizes for which the sum below would wrap. A 100 MiB zip needs 264 MiB free.
    if (zipBytes > (UINT64_MAX - kUnzipSpareBytes) / 2) return false;
    return freeBytes >= 2 * zipBytes + kUnzipSpareBytes;
}

uint64_t unzipDeclaredBound(uint64_t freeBytes, uint64_t zipBytes) {
    // With 500 MiB free and a 10 MiB zip, room is 436 MiB and compressed 1000 MiB, so the bound is
    // 436 MiB. A 100 KiB zip is raised to 64 MiB. The division before comparing keeps a huge
    // zipBytes from overflowing the product.
    const uint64_t room = freeBytes > kUnzipSpareBytes ? freeBytes - kUnzipSpareBytes : 0;
    const uint64_t compressed =
        zipBytes > kUnzipMaximumBytes / kUnzipMaximumRatio ? kUnzipMaximumBytes : zipBytes * kUnzipMaximumRatio;
    return std::min({room, std::max(compressed, kUnzipSpareBytes), kUnzipMaximumBytes});
}

bool unzipFile(const fs::path& zip, const fs::path& folder,
               const std::function<uint64_t(const fs::path&)>& freeSpace) {
    std::error_code ec;
    if (!fs::is_regular_file(zip, ec)) return false;
    if (fs::is_directory(folder, ec)) {
        // Emptied before the free space is read below, so that the room the old content held
        // counts as free.
        removeFilesAtPath(folder, false);
    } else if (!fs::create_directory(folder, ec) || ec) {
        return false;
    }
    const uint64_t size = fs::file_size(zip, ec);
    const uint64_t freeBytes = freeSpace(folder);
    if (ec || !unzipHasRoom(freeBytes, size)) return false;
    // What the entries declare is checked before the first write and bounds every write: the
    // archive's own size says nothing of what a highly compressed one unpacks to.
    kit::UnzipLimits limits;
    limits.maximumTotalBytes = unzipDeclaredBound(freeBytes, size);
    const kit::UnzipResult result = kit::unzipArchive(zip, folder, limits);
    fs::remove(zip, ec);
    if (!result.ok) removeFilesAtPath(folder, false);  // nothing half-unpacked stays
    return result.ok;
}

std::string GetUUID() { return kit::makeUUIDString(); }

std::optional<PreviewName> parsePreviewName(std::string_view fileName) {
    constexpr std::string_view kExtension = ".jpg";
    // A bare ".jpg" is refused too, and the match is case-sensitive.
    if (fileName.size() <= kExtension.size() || fileName.substr(fileName.size() - kExtension.size()) != kExtension)
        return std::nullopt;
    const std::string_view stem = fileName.substr(0, fileName.size() - kExtension.size());
    const size_t first = stem.find('_');
    const size_t last = stem.rfind('_');
    // Exactly two underscores: "A_1700000000_2.jpg" gives uuid "A", time 1700000000, channel 2;
    // "A_5.jpg" and a uuid with an underscore are refused.
    if (first == std::string_view::npos || first == last || stem.find('_', first + 1) != last) return std::nullopt;
    PreviewName name;
    name.uuid = std::string(stem.substr(0, first));
    name.time = leadingNumber(stem.substr(first + 1, last - first - 1));
    const int64_t channel = leadingNumber(stem.substr(last + 1));
    name.channel = channel > INT32_MAX || channel < INT32_MIN ? 0 : int(channel);
    return name;
}

std::optional<std::string> validImageFile(const fs::path& previewFolder, std::string_view uuid, int channel,
                                          bool removeOld, int64_t nowSeconds) {
    std::error_code ec;
    if (!fs::is_directory(previewFolder, ec)) return std::nullopt;
    for (const auto& name : matchingPreviews(previewFolder, uuid, channel)) {
        // The name parsed once in matchingPreviews, so the result can be dereferenced. At 1000 s a
        // picture of 699 goes and one of 700 stays.
        if (removeOld && nowSeconds - parsePreviewName(name)->time > 300) {
            fs::remove(previewFolder / name, ec);
            continue;
        }
        return name;
    }
    return std::nullopt;
}

void removePreviewFile(const fs::path& previewFolder, std::string_view uuid) {
    std::error_code ec;
    for (const auto& name : matchingPreviews(previewFolder, uuid, std::nullopt)) fs::remove(previewFolder / name, ec);
}

void manageChannelPreviewFile(const fs::path& previewFolder, std::string_view uuid, int channel) {
    auto names = matchingPreviews(previewFolder, uuid, channel);
    if (names.empty()) return;
    names.pop_back();  // the last in name order stays
    std::error_code ec;
    for (const auto& name : names) fs::remove(previewFolder / name, ec);
}

void managePreviewFile(const fs::path& previewFolder, std::string_view uuid, int videoSupportCH) {
    if (videoSupportCH <= 0) {
        manageChannelPreviewFile(previewFolder, uuid, 0);
        return;
    }
    for (int channel = 1; channel <= videoSupportCH; ++channel) manageChannelPreviewFile(previewFolder, uuid, channel);
}

namespace {
bool asciiLetterOrDigit(char32_t ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
}
// The range test comes first because char(ch) drops the upper bits: U+0140 would otherwise pass as
// '@' (0x40).
bool oneOf(char32_t ch, std::string_view marks) { return ch < 0x80 && marks.find(char(ch)) != std::string_view::npos; }
}  // namespace

bool AccountValidChar(char32_t ch) { return asciiLetterOrDigit(ch) || oneOf(ch, "~!@#$%^[]?*-+=();:/_\\,."); }

bool AccountValidChar2(char32_t ch) { return asciiLetterOrDigit(ch) || oneOf(ch, ".,_~!@$%^[]*+=()"); }

std::string backToLaunchAddress(std::string_view launchName, std::string_view launchURL) {
    std::string lower(launchName);
    // tolower is undefined for negative values, hence the unsigned char.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (lower.find("mobilesafari") != std::string::npos) return std::string(launchURL) + "?mode=back";
    return std::string(launchName) + "://";
}
