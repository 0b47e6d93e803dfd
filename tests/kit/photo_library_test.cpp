/*
 * Exercises a photo library kept in a folder on disk, together with the text index that records
 * its albums and assets. The library answers through completion callbacks; the helpers below turn
 * each into a blocking call with a promise, so a test reads as plain steps. Several tests then
 * open a second library on the same folder, to show that a change reached the disk and not just
 * memory. Pictures and clips are made by ffmpeg, which has to be installed.
 */
#include "kit/PhotoLibrary.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "compat/Log.h"
#include "test_peers.h"

namespace {

namespace fs = std::filesystem;
using kit::PhotoAuthorizationStatus;
using kit::PhotoLibrary;
using testpeers::shell;
using testpeers::TempDir;

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A 64 x 48 picture of one colour, encoded by ffmpeg as `ext` (jpg or png).
std::vector<uint8_t> makePicture(const TempDir& dir, const std::string& ext, const std::string& colour = "red") {
    const fs::path file = dir / ("picture." + ext);
    // The name depends on the extension alone, so a second picture of the same kind overwrites the
    // first; callers hold the bytes, not the path. EXPECT is used because ASSERT cannot return
    // from a function that has a result.
    EXPECT_EQ(shell("ffmpeg -loglevel error -y -f lavfi -i color=c=" + colour + ":s=64x48 -frames:v 1 '" +
                    file.string() + "'"),
              0);
    return readBytes(file);
}

// Holds the arguments of a save's completion, so they outlive the callback.
struct Saved {
    bool ok = false;
    std::string error;
    std::string assetId;
};

// Waits with no time limit, so a completion that never comes hangs the test, and one that comes
// twice makes set_value throw. The promise can be captured by reference because this frame stays
// until the answer has arrived.
Saved saveImage(PhotoLibrary& library, std::vector<uint8_t> data, const std::string& album) {
    std::promise<Saved> done;
    library.saveImageData(std::move(data), album, [&](bool ok, const std::string& error, const std::string& id) {
        done.set_value(Saved{ok, error, id});
    });
    return done.get_future().get();
}

Saved saveVideo(PhotoLibrary& library, const fs::path& file, const std::string& album) {
    std::promise<Saved> done;
    library.saveVideoFile(file, album, [&](bool ok, const std::string& error, const std::string& id) {
        done.set_value(Saved{ok, error, id});
    });
    return done.get_future().get();
}

PhotoAuthorizationStatus requestAuthorization(PhotoLibrary& library) {
    std::promise<PhotoAuthorizationStatus> answer;
    library.requestAuthorization([&](PhotoAuthorizationStatus s) { answer.set_value(s); });
    return answer.get_future().get();
}

// An empty optional is the library's way of saying there is no picture; w and h are the box to
// fit, not the size returned.
std::optional<kit::PhotoPicture> requestImage(PhotoLibrary& library, const std::string& id, int w, int h) {
    std::promise<std::optional<kit::PhotoPicture>> answer;
    library.requestImage(id, w, h, [&](std::optional<kit::PhotoPicture> p) { answer.set_value(std::move(p)); });
    return answer.get_future().get();
}

TEST(PhotoIndex, FormatsAndParsesBackTheSameIndex) {
    kit::PhotoIndex index;
    index.authorization = PhotoAuthorizationStatus::Denied;
    index.nextNumber = 42;
    // The title holds a tab, a newline and a percent sign, which a tab-separated line format must
    // escape to read back unchanged. The folder name is a separate, already cleaned field.
    index.albums.push_back({"A1", "Tabs\tand\nlines 100%", "Tabs_and_lines 100%", {"X1", "X2"}});
    index.albums.push_back({"A2", "Empty", "Empty", {}});
    index.assets.push_back({"X1", kit::PhotoMediaType::Image, "Tabs_and_lines 100%/IMG_0001.jpg", 1700000000000});
    index.assets.push_back({"X2", kit::PhotoMediaType::Video, "Tabs_and_lines 100%/VID_0002.mp4", 1700000000001});
    // Starts at -1 so that the 0 below proves the parser wrote to it.
    int skipped = -1;
    EXPECT_EQ(kit::parsePhotoIndex(kit::formatPhotoIndex(index), &skipped), index);
    EXPECT_EQ(skipped, 0);
}

// Each bad line is added alone to a good index, and must be dropped without disturbing the rest.
// The oversized number, 9700000700000000000, is above the signed 64-bit maximum of
// 9223372036854775807 though it would fit an unsigned one, so it catches a parser that reads
// unsigned and converts.
TEST(PhotoIndex, DropsLinesThatAreMalformedOrPointOutside) {
    struct Case {
        const char* what;
        const char* line;
    } cases[] = {
        {"asset outside the library", "asset\tX9\t1\t../outside.jpg\t1"},
        {"asset with an absolute path", "asset\tX9\t1\t/etc/passwd\t1"},
        {"asset naming the index", "asset\tX9\t1\tindex.txt\t1"},
        {"album outside the library", "album\tA9\tT\t../up"},
        {"unknown media type", "asset\tX9\t7\tA/x.jpg\t1"},
        {"bad escape", "album\tA9\tT%4\tT"},
        {"bad number", "asset\tX9\t1\tA/x.jpg\tsoon"},
        {"number past 64 bits", "asset\tX9\t1\tA/x.jpg\t9700000700000000000"},
        {"signed number", "asset\tX9\t1\tA/x.jpg\t+5"},
        {"member of an unknown album", "member\tA9\tX1"},
        {"member naming an unknown asset", "member\tA1\tX9"},
        {"duplicate album folder", "album\tA9\tOther\tA"},
        {"too few fields", "asset\tX9\t1"},
        {"unknown kind", "thumbnail\tX1"},
        {"status out of range", "authorization\t9"},
    };
    // Holds just enough for each case to be wrong in one respect: folder A is already taken for
    // the duplicate, and album A1 exists for the member with the unknown asset.
    const std::string base = "photolibrary 1\nalbum\tA1\tT\tA\nasset\tX1\t1\tA/IMG_0001.jpg\t5\nmember\tA1\tX1\n";
    const kit::PhotoIndex expected = kit::parsePhotoIndex(base);
    // Without these two checks a parser that returned nothing at all would pass every comparison
    // in the loop.
    ASSERT_EQ(expected.albums.size(), 1u);
    ASSERT_EQ(expected.albums[0].assets.size(), 1u);
    for (const auto& c : cases) {
        int skipped = 0;
        EXPECT_EQ(kit::parsePhotoIndex(base + c.line + "\n", &skipped), expected) << c.what;
        // Exactly one: the bad line is counted, and the four good ones are not.
        EXPECT_EQ(skipped, 1) << c.what;
    }
}

TEST(PhotoLibrary, AuthorisationIsAskedOnceAndTheSystemSettingStands) {
    TempDir dir;
    {
        PhotoLibrary library(dir / "Photos");
        EXPECT_EQ(library.authorizationStatus(), PhotoAuthorizationStatus::NotDetermined);
        EXPECT_EQ(requestAuthorization(library), PhotoAuthorizationStatus::Authorized);
        // Stands for the user changing the setting elsewhere; the request that follows must report
        // it and not grant access again.
        library.setAuthorizationStatus(PhotoAuthorizationStatus::Denied);
        EXPECT_EQ(requestAuthorization(library), PhotoAuthorizationStatus::Denied);
    }
    // The first library was closed with its block, so the refusal can only come from the disk.
    PhotoLibrary reopened(dir / "Photos");
    EXPECT_EQ(reopened.authorizationStatus(), PhotoAuthorizationStatus::Denied);
    compat::LogCapture log;
    const Saved saved = saveImage(reopened, makePicture(dir, "png"), "Vistamoor");
    EXPECT_FALSE(saved.ok);
    EXPECT_FALSE(saved.error.empty());
    // A refused save must not leave the album behind as a side effect.
    EXPECT_FALSE(reopened.albumWithTitle("Vistamoor"));
}

TEST(PhotoLibrary, AFolderThatCannotBeMadeIsRestricted) {
    TempDir dir;
    // An ordinary file where a parent folder is needed makes creation fail for any user, root
    // included, which permission bits would not.
    std::ofstream(dir / "file") << "not a folder";
    PhotoLibrary library(dir / "file" / "Photos");
    compat::LogCapture log;
    EXPECT_EQ(requestAuthorization(library), PhotoAuthorizationStatus::Restricted);
}

TEST(PhotoLibrary, CreatingAnAlbumTwiceLeavesOne) {
    TempDir dir;
    PhotoLibrary library(dir / "Photos");
    std::promise<void> both;
    std::atomic<int> done{0};
    std::atomic<int> succeeded{0};
    auto completion = [&](bool ok, const std::string&) {
        // Adds 1 for a success, and does so before done is counted, so the total is complete once
        // both is fulfilled.
        succeeded += ok;
        // The atomic increment gives 2 to one callback only, whichever thread it runs on;
        // fulfilling the promise twice would throw.
        if (++done == 2) both.set_value();
    };
    // Two threads ask for the same title at once. Both have to be told it worked, yet only one
    // album may exist.
    std::thread other([&] { library.createAlbum("Vistamoor", completion); });
    library.createAlbum("Vistamoor", completion);
    other.join();
    both.get_future().get();
    EXPECT_EQ(succeeded, 2);
    ASSERT_EQ(library.albums().size(), 1u);
    EXPECT_TRUE(fs::is_directory(dir / "Photos" / library.albums()[0].folder));
    PhotoLibrary reopened(dir / "Photos");
    EXPECT_EQ(reopened.albums().size(), 1u);
}

TEST(PhotoLibrary, SavesPicturesAndVideosIntoTheAlbumAndLoadsThemBack) {
    TempDir dir;
    PhotoLibrary library(dir / "Photos");
    ASSERT_EQ(requestAuthorization(library), PhotoAuthorizationStatus::Authorized);
    const auto jpeg = makePicture(dir, "jpg");
    const auto png = makePicture(dir, "png", "blue");
    // The capital extension is deliberate: the stored copy is expected to end in .mp4.
    const fs::path video = dir / "clip.MP4";
    std::ofstream(video, std::ios::binary) << "not really a video, kept byte for byte";

    const Saved a = saveImage(library, jpeg, "Vistamoor");
    const Saved b = saveImage(library, png, "Vistamoor");
    const Saved c = saveVideo(library, video, "Vistamoor");
    ASSERT_TRUE(a.ok && b.ok && c.ok) << a.error << b.error << c.error;

    // No createAlbum call was needed: the first save made the album and the other two joined it.
    auto album = library.albumWithTitle("Vistamoor");
    ASSERT_TRUE(album);
    const auto assets = library.assetsInAlbum(album->localIdentifier);
    ASSERT_EQ(assets.size(), 3u);
    // Assets are listed in the order they were saved, so 0 is the JPEG and 2 the video.
    EXPECT_EQ(assets[0].mediaType, kit::PhotoMediaType::Image);
    EXPECT_EQ(assets[2].mediaType, kit::PhotoMediaType::Video);
    // The stored file equals the bytes handed in, so the picture is not encoded again.
    EXPECT_EQ(readBytes(library.pathOf(assets[0])), jpeg);
    EXPECT_EQ(fs::path(assets[2].file).extension(), ".mp4");
    EXPECT_EQ(readBytes(library.pathOf(assets[2])), readBytes(video));
    EXPECT_TRUE(fs::exists(video)) << "the original stays";
    EXPECT_EQ(fs::path(library.pathOf(assets[0])).parent_path(), dir / "Photos" / "Vistamoor");

    // Fitted inside the target, aspect kept, never enlarged.
    auto fitted = requestImage(library, a.assetId, 32, 32);
    ASSERT_TRUE(fitted);
    // 64 x 48 into 32 x 32 scales by the smaller of 32/64 and 32/48, which is one half, giving 32
    // x 24.
    EXPECT_EQ(fitted->width, 32);
    EXPECT_EQ(fitted->height, 24);
    // Four bytes a pixel with no padding between rows: 3072 in all.
    ASSERT_EQ(fitted->rgba.size(), 32u * 24u * 4u);
    // Bounds instead of exact values, because JPEG is lossy and its colours shift slightly.
    EXPECT_GT(fitted->rgba[0], 200);  // red
    EXPECT_LT(fitted->rgba[2], 60);
    EXPECT_EQ(fitted->rgba[3], 255);
    auto full = requestImage(library, b.assetId, 1000, 1000);
    ASSERT_TRUE(full);
    // The 1000 x 1000 box is larger than the picture, so it keeps its own size.
    EXPECT_EQ(full->width, 64);
    EXPECT_EQ(full->height, 48);
    EXPECT_GT(full->rgba[2], 200);  // blue
    EXPECT_FALSE(requestImage(library, c.assetId, 32, 32)) << "a video file that does not decode has no picture";
    EXPECT_FALSE(requestImage(library, "no such asset", 32, 32));

    PhotoLibrary reopened(dir / "Photos");
    // Compares whole records and their order, not just identifiers.
    EXPECT_EQ(reopened.assetsInAlbum(album->localIdentifier), assets);
}

TEST(PhotoLibrary, RefusesWhatIsNotAPictureOrAFile) {
    TempDir dir;
    PhotoLibrary library(dir / "Photos");
    requestAuthorization(library);
    compat::LogCapture log;
    EXPECT_FALSE(saveImage(library, {'G', 'I', 'F', '8'}, "Vistamoor").ok);
    EXPECT_FALSE(saveVideo(library, dir / "missing.mp4", "Vistamoor").ok);
    // The path exists but is a folder, a different case from the missing file above.
    EXPECT_FALSE(saveVideo(library, dir.path(), "Vistamoor").ok);
    // The input has to be checked before the album is made, or a failed save would leave an empty
    // one.
    EXPECT_TRUE(library.albums().empty());
}

TEST(PhotoLibrary, FilesRemovedBehindItsBackAreDroppedOnOpening) {
    TempDir dir;
    std::string kept;
    {
        PhotoLibrary library(dir / "Photos");
        requestAuthorization(library);
        const Saved a = saveImage(library, makePicture(dir, "png"), "Vistamoor");
        const Saved b = saveImage(library, makePicture(dir, "png"), "Vistamoor");
        ASSERT_TRUE(a.ok && b.ok);
        // Deletes the file directly, so the open library's index still lists it when the block
        // ends.
        fs::remove(library.pathOf(*library.asset(a.assetId)));
        kept = b.assetId;
    }
    compat::LogCapture log;
    PhotoLibrary reopened(dir / "Photos");
    // The album outlives the lost picture; only the entry whose file has gone is dropped.
    const auto album = reopened.albumWithTitle("Vistamoor");
    ASSERT_TRUE(album);
    ASSERT_EQ(album->assets.size(), 1u);
    EXPECT_EQ(album->assets[0], kept);
}

TEST(PhotoLibrary, AnAlbumTitleNeverNamesAFolderOutsideTheLibrary) {
    TempDir dir;
    PhotoLibrary library(dir / "Photos");
    requestAuthorization(library);
    // These titles are accepted, not refused: it is the folder name derived from them that must be
    // changed.
    for (const char* title : {"../escape", "/abs", ".hidden", "a/b"}) {
        std::promise<bool> done;
        library.createAlbum(title, [&](bool ok, const std::string&) { done.set_value(ok); });
        EXPECT_TRUE(done.get_future().get()) << title;
    }
    for (const auto& album : library.albums()) {
        // With no slash and no leading dot the name is a single visible component, which also
        // rules out "..".
        EXPECT_EQ(album.folder.find('/'), std::string::npos) << album.folder;
        EXPECT_NE(album.folder.front(), '.') << album.folder;
    }
    // Where "../escape" would have landed, taken literally from the Photos folder.
    EXPECT_FALSE(fs::exists(dir / "escape"));
}

TEST(DecodePicture, RefusesBytesThatAreNotAPicture) {
    EXPECT_FALSE(kit::decodePicture({}, 0, 0));
    // A familiar beginning is not enough: data that breaks off after it has to fail as the empty
    // input does.
    EXPECT_FALSE(kit::decodePicture({0xFF, 0xD8, 0xFF, 0xE0, 0, 0}, 0, 0));
    EXPECT_FALSE(kit::decodePicture({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0}, 0, 0));
}

}  // namespace

namespace {

TEST(PhotoIndex, KeepsTheDeletableFlagTheRunningTimeAndAMissingDateAndReadsOlderLines) {
    kit::PhotoIndex index;
    index.albums.push_back({"A1", "Album", "Album", {"X1", "X2"}});
    // Carries the unusual values: no date, not deletable, and a running time with a fraction. X2
    // has the ordinary ones.
    index.assets.push_back({"X1", kit::PhotoMediaType::Video, "Album/VID_0001.mp4", kit::kPhotoNoDate, false, 59.5});
    index.assets.push_back({"X2", kit::PhotoMediaType::Image, "Album/IMG_0002.jpg", 5, true, 0});
    int skipped = -1;
    EXPECT_EQ(kit::parsePhotoIndex(kit::formatPhotoIndex(index), &skipped), index);
    EXPECT_EQ(skipped, 0);

    // X1 has the older five fields, so it takes the defaults: deletable, with a negative running
    // time for unknown. X2 fails on its flag of 2 and X3 on its running time of -4, which leaves
    // one asset and two skipped lines.
    const auto older = kit::parsePhotoIndex("photolibrary 1\nasset\tX1\t2\tA/VID_0001.mp4\t7\n"
                                            "asset\tX2\t2\tA/VID_0002.mp4\t7\t2\t1\n"
                                            "asset\tX3\t2\tA/VID_0003.mp4\t7\t1\t-4\n",
                                            &skipped);
    ASSERT_EQ(older.assets.size(), 1u);
    EXPECT_TRUE(older.assets[0].canDelete);
    EXPECT_LT(older.assets[0].duration, 0) << "not known yet";
    EXPECT_EQ(skipped, 2) << "a flag other than 0/1 and a negative running time are refused";
}

TEST(PhotoLibrary, FindsEveryAlbumOfATitleProbesRunningTimesAndDeletesOnlyWhenConfirmed) {
    TempDir dir;
    PhotoLibrary library(dir / "Photos");
    requestAuthorization(library);
    const fs::path clip = dir / "clip.mp4";
    ASSERT_EQ(shell("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=25 -t 2 -pix_fmt yuv420p '" +
                    clip.string() + "'"),
              0);
    const Saved video = saveVideo(library, clip, "Vistamoor");
    // The title differs only in its first letter, so this picture goes into an album of its own.
    const Saved picture = saveImage(library, makePicture(dir, "jpg"), "vistamoor");
    ASSERT_TRUE(video.ok && picture.ok);
    EXPECT_EQ(library.albumsWithTitle("Vistamoor").size(), 1u) << "letter case counts";
    // The tolerance is a little over one picture period, 40 ms at 25 a second.
    EXPECT_NEAR(library.duration(*library.asset(video.assetId)), 2.0, 0.05);
    EXPECT_EQ(library.duration(*library.asset(picture.assetId)), 0.0);
    const auto frame = requestImage(library, video.assetId, 32, 32);
    ASSERT_TRUE(frame) << "a video's first picture";
    EXPECT_EQ(frame->width, 32);
    EXPECT_EQ(frame->height, 24);
    // A failed probe becomes 0, which misses 2.0 and fails the check without reading an empty
    // optional.
    EXPECT_NEAR(kit::probeMediaDuration(clip).value_or(0), 2.0, 0.05);
    EXPECT_FALSE(kit::probeMediaDuration(dir / "missing.mp4"));

    // Waits for the deletion and returns its code alone; 0 means it was done.
    auto remove = [&](std::vector<std::string> ids) {
        std::promise<int> done;
        library.deleteAssets(std::move(ids), [&](bool, int code, const std::string&) { done.set_value(code); });
        return done.get_future().get();
    };
    // Taken now, because after the deletion asset() has no record left to ask for a path.
    const fs::path file = library.pathOf(*library.asset(video.assetId));
    EXPECT_EQ(remove({video.assetId}), kit::kPhotoErrorDeclined) << "no one to ask: declined";
    library.setDeleteConfirmation([](size_t, std::function<void(bool)> answer) { answer(false); });
    EXPECT_EQ(remove({video.assetId}), kit::kPhotoErrorDeclined);
    EXPECT_TRUE(fs::exists(file));
    library.setDeleteConfirmation([](size_t, std::function<void(bool)> answer) { answer(true); });
    // One unknown identifier fails the whole request even though the user agreed, so the valid
    // video beside it has to survive.
    EXPECT_EQ(remove({video.assetId, "no-such-asset"}), kit::kPhotoErrorFailed);
    EXPECT_TRUE(fs::exists(file)) << "a failed request changes nothing";
    EXPECT_EQ(remove({video.assetId}), 0);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(library.asset(video.assetId));
    // The membership goes with the asset, while the album itself stays, now empty.
    EXPECT_TRUE(library.albumWithTitle("Vistamoor")->assets.empty());
    // Opened while the first library is still alive, so the index must have been written by the
    // time the deletion was reported, not at closing.
    PhotoLibrary reopened(dir / "Photos");
    EXPECT_FALSE(reopened.asset(video.assetId)) << "the index on disk agrees";
    EXPECT_TRUE(reopened.asset(picture.assetId));
}

}  // namespace
