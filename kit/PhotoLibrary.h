// The photo library: the pictures and videos the program saves for the user, kept as files in
// a folder with an index. Each album is a folder of its own under the library's root, so the
// user finds the program's album in a file manager; the index ("index.txt", rewritten whole and
// atomically after each change) records albums, assets, membership and the access status.
//
// Changes and picture requests run one at a time on the library's worker thread, in the order
// asked, and their completions are called there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

enum class PhotoAuthorizationStatus : int {
    NotDetermined = 0,
    Restricted = 1,  // the library folder cannot be created or written
    Denied = 2,
    Authorized = 3,
    Limited = 4,
};

enum class PhotoMediaType : int { Unknown = 0, Image = 1, Video = 2 };

// creationDate of an asset whose date is not known.
inline constexpr int64_t kPhotoNoDate = INT64_MIN;

// The error code of a change the user declined when asked to confirm it.
inline constexpr int kPhotoErrorDeclined = 3072;
// Any other failed change (unknown or protected asset, unwritable index).
inline constexpr int kPhotoErrorFailed = -1;

struct PhotoAsset {
    std::string localIdentifier;
    PhotoMediaType mediaType = PhotoMediaType::Unknown;
    std::string file;           // under the library's root, '/'-separated
    int64_t creationDate = 0;   // milliseconds since 1970 (wall clock), or kPhotoNoDate
    bool canDelete = true;      // this program may delete the asset
    double duration = -1;       // seconds of a video; 0 for a picture; below 0 not yet known
    bool operator==(const PhotoAsset&) const = default;
};

struct PhotoAlbum {
    std::string localIdentifier;
    std::string title;
    std::string folder;               // under the library's root
    std::vector<std::string> assets;  // identifiers, in the order added
    bool operator==(const PhotoAlbum&) const = default;
};

// What the index file holds.
struct PhotoIndex {
    PhotoAuthorizationStatus authorization = PhotoAuthorizationStatus::NotDetermined;
    uint64_t nextNumber = 1;  // numbers the next file name
    std::vector<PhotoAlbum> albums;
    std::vector<PhotoAsset> assets;
    bool operator==(const PhotoIndex&) const = default;
};

std::string formatPhotoIndex(const PhotoIndex& index);
// Reads index text. Lines that are malformed, or that name a file outside the library or an
// unknown album or asset, are dropped and counted in `skippedLines`; the rest is kept.
PhotoIndex parsePhotoIndex(std::string_view text, int* skippedLines = nullptr);

// A decoded picture: straight (not premultiplied) RGBA, 4 bytes a pixel, rows packed.
struct PhotoPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

// The running time in seconds of the media file, from FFmpeg's probe of its container (the
// longest stream when the container states none); nothing for a file FFmpeg cannot read.
std::optional<double> probeMediaDuration(const std::filesystem::path& file);

// The first picture of a video file, fitted like decodePicture; nothing when none decodes.
std::optional<PhotoPicture> decodeVideoFrame(const std::filesystem::path& file, int targetWidth, int targetHeight);

// Decodes JPEG or PNG bytes and scales the picture to fit inside target width x height,
// keeping its aspect and never enlarging it; a target of 0 x 0 keeps the full size. Nothing
// for bytes that are not a picture, or a picture too large to hold.
std::optional<PhotoPicture> decodePicture(const std::vector<uint8_t>& data, int targetWidth, int targetHeight);

class PhotoLibrary {
public:
    using ChangeCompletion = std::function<void(bool success, const std::string& error)>;
    using AssetCompletion = std::function<void(bool success, const std::string& error, const std::string& assetId)>;
    using PictureHandler = std::function<void(std::optional<PhotoPicture> picture)>;
    // `code` is 0 on success, kPhotoErrorDeclined or kPhotoErrorFailed.
    using DeleteCompletion = std::function<void(bool success, int code, const std::string& error)>;
    // Asks the user whether `count` assets may be deleted; `answer` may be called later, from
    // any thread, once.
    using DeleteConfirmation = std::function<void(size_t count, std::function<void(bool yes)> answer)>;

    // Opens the library kept under `root` (created on the first change). Reads the index now.
    explicit PhotoLibrary(std::filesystem::path root);
    // Waits for the change or request under way; those still queued complete as failures.
    ~PhotoLibrary();
    PhotoLibrary(const PhotoLibrary&) = delete;
    PhotoLibrary& operator=(const PhotoLibrary&) = delete;

    // The program's library, under setSharedRoot()'s folder or defaultRoot(); never destroyed.
    static PhotoLibrary& shared();
    // Before the first shared(): where the program's library lives.
    static void setSharedRoot(std::filesystem::path root);
    // "Photos" under $VISTAMOOR_HOME, else under $XDG_DATA_HOME/vistamoor, else under
    // ~/.local/share/vistamoor.
    static std::filesystem::path defaultRoot();

    const std::filesystem::path& root() const { return root_; }

    // Any thread.
    PhotoAuthorizationStatus authorizationStatus() const;
    // Asks for access; `handler` gets the answer on the worker thread. While not determined, the
    // library grants access when its folder can be created and written (the answer is then
    // recorded) and answers Restricted when it cannot; afterwards the recorded status stands.
    void requestAuthorization(std::function<void(PhotoAuthorizationStatus)> handler);
    // Stands in for the system's settings page: records another status.
    void setAuthorizationStatus(PhotoAuthorizationStatus status);

    // Any thread: the state as of the last completed change.
    std::optional<PhotoAlbum> albumWithTitle(std::string_view title) const;
    // Every album of exactly that title (letter case counts), in the index's order.
    std::vector<PhotoAlbum> albumsWithTitle(std::string_view title) const;
    std::vector<PhotoAlbum> albums() const;
    std::optional<PhotoAsset> asset(std::string_view localIdentifier) const;
    // The album's assets, oldest first.
    std::vector<PhotoAsset> assetsInAlbum(std::string_view albumIdentifier) const;
    std::filesystem::path pathOf(const PhotoAsset& asset) const { return root_ / asset.file; }

    // Creates an album of that title unless one exists (then it succeeds without a change).
    void createAlbum(std::string title, ChangeCompletion completion = nullptr);
    // Saves a picture (JPEG or PNG bytes) as a new asset in the album titled `albumTitle`,
    // creating the album when it does not exist yet. Needs access (Authorized or Limited).
    void saveImageData(std::vector<uint8_t> data, std::string albumTitle, AssetCompletion completion = nullptr);
    // The same for a video file, which is copied into the album; the original is left as is.
    void saveVideoFile(std::filesystem::path file, std::string albumTitle, AssetCompletion completion = nullptr);
    // Loads an asset's picture fitted inside the target size (see decodePicture): a video's
    // first picture; nothing for a missing asset or an unreadable file.
    void requestImage(std::string assetId, int targetWidth, int targetHeight, PictureHandler handler);

    // A video's running time in seconds: the one recorded at saving, else FFmpeg's probe of
    // the file (0 when it cannot be read); 0 for a picture. Any thread.
    double duration(const PhotoAsset& asset) const;

    // Who confirms deletions (the program shows an alert). Without one every deletion is
    // declined, so nothing is ever deleted unasked.
    void setDeleteConfirmation(DeleteConfirmation confirm);
    // Deletes the assets from the library, from every album holding them, and their files,
    // once the confirmation says yes. Declined: kPhotoErrorDeclined and nothing changes. An
    // unknown or protected (canDelete false) asset, or an index that cannot be written, fails
    // the whole request with kPhotoErrorFailed and nothing changes. The completion runs on the
    // worker thread.
    void deleteAssets(std::vector<std::string> assetIds, DeleteCompletion completion);

private:
    struct Impl;
    std::filesystem::path root_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kit
