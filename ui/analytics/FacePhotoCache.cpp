/*
 * Turns names and log entries from a camera into a request path with a local file name, then
 * fetches that path into place. personPhotoFetch and logPhotoFetch build their paths through
 * photoRequestPath and answer an empty optional for input they refuse. fetchPhotoFile does the
 * transfer through the caller's request function and puts new data at the target only by a rename.
 */
#include "ui/analytics/FacePhotoCache.h"

#include <cstdio>
#include <system_error>

#include "app/FileUtilities.h"
#include "compat/Log.h"
#include "ui/analytics/EntryText.h"

namespace fs = std::filesystem;

namespace analytics {

std::optional<std::string> photoRequestPath(PhotoPathKind kind, std::string_view first, std::string_view second) {
    std::string path;
    switch (kind) {
    case PhotoPathKind::Person: path = "/photo/"; break;
    case PhotoPathKind::FaceLog: path = "/face_photo/"; break;
    case PhotoPathKind::FaceLogPath: break;
    case PhotoPathKind::PlateLog: path = "/lpr_photo/"; break;
    }
    path.append(first).append("/").append(second);
    // The limit counts the end byte, so 127 characters pass and 128 do not. An embedded null would
    // cut the path short wherever it is read as a C string.
    if (path.size() >= kPhotoPathSize || path.find('\0') != std::string::npos) return std::nullopt;
    return path;
}

std::string photoOwnerUID(std::string_view name) { return std::string(name.substr(0, name.find('_'))); }

std::vector<std::string> personPhotoNames(std::string_view entry) {
    for (const auto& [key, value] : entryPairs(entry))
        if (sameKey(key, "Photo")) return splitText(value, ',');
    return {};
}

std::optional<PhotoFetch> personPhotoFetch(std::string_view name) {
    if (!isPlainFileName(name)) return std::nullopt;
    auto path = photoRequestPath(PhotoPathKind::Person, photoOwnerUID(name), name);
    if (!path) return std::nullopt;
    return PhotoFetch{*path, std::string(name)};
}

std::optional<PhotoFetch> logPhotoFetch(std::string_view entry, std::string_view trigger, bool plate) {
    std::optional<std::string_view> timestamp, photoPath;
    // One pass in entry order, so only pairs before the trigger count. Timestamp 100 followed by
    // photo a.jpg gives the name 100_a.jpg and, without a PhotoPath, the path
    // /face_photo/100/a.jpg.
    for (const auto& [key, value] : entryPairs(entry)) {
        if (sameKey(key, "Timestamp")) {
            timestamp = value;
        } else if (sameKey(key, "PhotoPath")) {
            photoPath = value;
        } else if (sameKey(key, trigger)) {
            if (!timestamp) return std::nullopt;
            std::string name = std::string(*timestamp) + "_" + std::string(value);
            // An empty value is tested on its own because the joined name would still hold the
            // timestamp and the underscore.
            if (value.empty() || !isPlainFileName(name)) return std::nullopt;
            std::optional<std::string> path;
            if (plate) path = photoRequestPath(PhotoPathKind::PlateLog, *timestamp, value);
            else if (photoPath && !photoPath->empty()) path = photoRequestPath(PhotoPathKind::FaceLogPath, *photoPath, value);
            else path = photoRequestPath(PhotoPathKind::FaceLog, *timestamp, value);
            if (!path) return std::nullopt;
            return PhotoFetch{*path, std::move(name)};
        }
    }
    return std::nullopt;
}

bool fetchPhotoFile(const PhotoRequest& request, const fs::path& tempFolder, const std::string& requestPath,
                    const fs::path& target, IfPresent ifPresent, bool* opened) {
    if (opened) *opened = false;
    std::error_code ec;
    if (ifPresent == IfPresent::Skip && fs::exists(target, ec)) return true;
    fs::path temporary;
    FILE* file = openUniqueFile(tempFolder, target.filename().string(), "", temporary);
    if (!file) {
        vm_log_warning("???fetchPhotoFile: no temporary file in %s", tempFolder.c_str());
        return false;
    }
    if (opened) *opened = true;
    const int result = request(file, requestPath);
    // Closing writes out what is still buffered, so a full disk may show only here; the rename has
    // to wait for it.
    const bool written = std::fclose(file) == 0;
    // Each fetch renames its own whole file: the last one to finish wins, none is mixed.
    if (result == 1 && written && std::rename(temporary.c_str(), target.c_str()) == 0) return true;
    // An older target is still intact here; only the temporary file goes.
    fs::remove(temporary, ec);
    return false;
}

}  // namespace analytics
