// The face photo cache: pictures that live on a face or plate camera (person photos, face-log
// and plate-log snapshots) fetched over its HTTP interface into local folders. Names that come
// from the device become local file names only when they are plain names, and a fetch writes a
// file of its own before it renames it into place, so concurrent fetches of one picture leave
// one whole file.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace analytics {

// The device's picture paths are formatted into a buffer of this many bytes (with the end
// byte); a longer path is refused rather than cut.
constexpr size_t kPhotoPathSize = 128;

enum class PhotoPathKind {
    Person,       // "/photo/<uid>/<name>"
    FaceLog,      // "/face_photo/<timestamp>/<name>"
    FaceLogPath,  // "<PhotoPath>/<name>"
    PlateLog,     // "/lpr_photo/<timestamp>/<name>"
};

// The device path of a picture; none when it does not fit the path buffer.
std::optional<std::string> photoRequestPath(PhotoPathKind kind, std::string_view first, std::string_view second);

// A person photo's UID: the name up to its first "_".
std::string photoOwnerUID(std::string_view name);

// The names of a person entry's photos: its first "Photo" value split at ",".
std::vector<std::string> personPhotoNames(std::string_view entry);

// One picture to fetch: the device path and the local file name.
struct PhotoFetch {
    std::string requestPath;
    std::string fileName;
};

// A person photo; none when the name is not plain or the path does not fit.
std::optional<PhotoFetch> personPhotoFetch(std::string_view name);

// A face-log entry's snapshot: at the first `trigger` pair ("Photo" or "PhotoF") after a
// "Timestamp", the file "<timestamp>_<photo>", fetched from "PhotoPath" when one came before,
// else from the face-log photos. A log snapshot of a plate-log entry (trigger "Photo") from the
// plate-log photos with `plate`. None without a timestamp, for names that are not plain and for
// paths that do not fit.
std::optional<PhotoFetch> logPhotoFetch(std::string_view entry, std::string_view trigger, bool plate);

// Sends the GET of `requestPath` with the body written into `file`; answers the dispatcher's
// result (1 for success).
using PhotoRequest = std::function<int(FILE* file, const std::string& requestPath)>;

enum class IfPresent { Skip, Replace };

// Fetches one picture into `target`: into a fresh file of its own in `tempFolder`, renamed onto
// `target` when the request succeeded (and removed when it did not). With Skip an existing
// target is kept and counts as fetched. Answers whether the file is in place; `opened` (when
// given) tells whether the temporary file could be opened.
bool fetchPhotoFile(const PhotoRequest& request, const std::filesystem::path& tempFolder, const std::string& requestPath,
                    const std::filesystem::path& target, IfPresent ifPresent, bool* opened = nullptr);

}  // namespace analytics
