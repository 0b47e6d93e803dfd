// Photo albums for the gallery's tests, made at test time under $TMPDIR: pictures and clips
// encoded by ffmpeg, saved on chosen days (the program clock's wall time moved by hand).
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <iomanip>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "app/MediaSaver.h"
#include "kit/PhotoLibrary.h"
#include "kit/TestClock.h"
#include "tests/kit/test_peers.h"

namespace gallerytest {

namespace fs = std::filesystem;

inline std::vector<uint8_t> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// "YYYY-MM-DD HH:MM" in the local zone, as the program's wall time.
inline compat::WallTime localTime(const std::string& text) {
    std::tm tm{};
    std::istringstream in(text);
    in >> std::get_time(&tm, "%Y-%m-%d %H:%M");
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

// One frame of an ffmpeg source ("testsrc=size=64x48") as JPEG bytes.
inline std::vector<uint8_t> makePicture(const fs::path& dir, const std::string& source, int n) {
    const fs::path file = dir / ("picture" + std::to_string(n) + ".jpg");
    EXPECT_EQ(testpeers::shell("ffmpeg -loglevel error -y -f lavfi -i " + source + " -frames:v 1 -q:v 3 '" +
                               file.string() + "'"),
              0);
    return readBytes(file);
}

// A clip of `seconds` with a moving picture and a tone, H.264 and AAC in MP4.
inline fs::path makeClip(const fs::path& dir, double seconds, const std::string& name = "clip.mp4") {
    const fs::path file = dir / name;
    const std::string t = std::to_string(seconds);
    EXPECT_EQ(testpeers::shell("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i "
                               "sine=frequency=440:sample_rate=8000 -t " +
                               t + " -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest '" + file.string() + "'"),
              0);
    return file;
}

// Rewrites the library's index through `edit` (the library must be closed meanwhile).
inline void editIndex(const fs::path& root, const std::function<void(kit::PhotoIndex&)>& edit) {
    auto bytes = readBytes(root / "index.txt");
    kit::PhotoIndex index = kit::parsePhotoIndex(std::string(bytes.begin(), bytes.end()));
    edit(index);
    std::ofstream(root / "index.txt", std::ios::binary | std::ios::trunc) << kit::formatPhotoIndex(index);
}

inline void grant(kit::PhotoLibrary& library) {
    std::promise<void> granted;
    library.requestAuthorization([&](kit::PhotoAuthorizationStatus) { granted.set_value(); });
    granted.get_future().get();
}

// A small album "Vistamoor" of 64 x 48 pictures (or a 1-s clip), one item per save.
class ScratchAlbum {
public:
    ScratchAlbum() {
        library_ = std::make_unique<kit::PhotoLibrary>(dir_ / "Photos");
        grant(*library_);
    }
    // Saves an item dated `when`; `deletable` false makes it one the program may not delete.
    std::string save(const std::string& when, bool video = false, bool deletable = true,
                     const std::string& source = "testsrc=size=64x48") {
        kit::TestClock clock;
        clock.clock().setWall(localTime(when));
        std::promise<std::string> done;
        auto completion = [&](bool ok, const std::string& error, const std::string& id) {
            EXPECT_TRUE(ok) << error;
            done.set_value(id);
        };
        if (video)
            library_->saveVideoFile(makeClip(dir_.path(), 1.0, "clip" + std::to_string(++n_) + ".mp4"), "Vistamoor",
                                    completion);
        else
            library_->saveImageData(makePicture(dir_.path(), source, ++n_), "Vistamoor", completion);
        std::string id = done.get_future().get();
        if (!deletable) protectedIds_.push_back(id);
        return id;
    }
    // The library with every save's flags in force; opened again after saves.
    kit::PhotoLibrary& library() {
        if (!protectedIds_.empty()) {
            library_.reset();
            editIndex(dir_ / "Photos", [&](kit::PhotoIndex& index) {
                for (auto& asset : index.assets)
                    if (std::find(protectedIds_.begin(), protectedIds_.end(), asset.localIdentifier) !=
                        protectedIds_.end())
                        asset.canDelete = false;
            });
            protectedIds_.clear();
            library_ = std::make_unique<kit::PhotoLibrary>(dir_ / "Photos");
        }
        return *library_;
    }
    // From now on the library cannot write its index: every change fails and changes nothing.
    void breakIndexWrites() { fs::create_directories(dir_ / "Photos" / "index.txt.tmp"); }
    const fs::path& dir() const { return dir_.path(); }

private:
    testpeers::TempDir dir_;
    std::unique_ptr<kit::PhotoLibrary> library_;
    std::vector<std::string> protectedIds_;
    int n_ = 0;
};

// The album the gallery's tests share, saved through the media saver:
//   "Vistamoor"   2024-03-07 09:00 a 3-s clip with sound, 18:00 a picture;
//                 2024-03-05 12:00 a 12-MP picture; 2023-02-28 12:00 a picture;
//                 2099-06-01 a picture (left out); an undated picture (left out)
//   "Vistamoor"   (a second album of the same title) 2024-03-07 08:00 a picture
//   "vistamoor"   2024-03-07 a picture (another title: never read)
class AlbumFixture {
public:
    static AlbumFixture& shared() {
        static AlbumFixture fixture;  // removed at exit
        return fixture;
    }
    kit::PhotoLibrary& library() { return *library_; }
    fs::path root() const { return dir_ / "Photos"; }
    std::string lowerCaseAlbumAsset;
    fs::path twelveMegapixels;

private:
    AlbumFixture() {
        const fs::path photos = dir_ / "Photos";
        fs::create_directories(dir_ / "Documents");
        std::string secondAlbumAsset, undated;
        {
            kit::PhotoLibrary library(photos);
            grant(library);
            MediaSaver saver(library, dir_ / "Documents");
            kit::TestClock clock;
            int n = 0;
            auto saveAt = [&](const std::string& when, std::variant<MediaPicture, fs::path> media) {
                clock.clock().setWall(localTime(when));
                saver.saveMedia(media);
                EXPECT_TRUE(testpeers::eventually([&] { return saver.mediaProcessCount() == 0; }));
            };
            auto small = [&] { return MediaPicture{makePicture(dir_.path(), "testsrc=size=320x240", ++n)}; };
            saveAt("2023-02-28 12:00", small());
            twelveMegapixels = dir_ / "twelve.jpg";
            {
                auto bytes = makePicture(dir_.path(), "testsrc=size=4000x3000", ++n);
                std::ofstream(twelveMegapixels, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                                        std::streamsize(bytes.size()));
                saveAt("2024-03-05 12:00", MediaPicture{bytes});
            }
            saveAt("2024-03-07 09:00", makeClip(dir_.path(), 3.0));
            saveAt("2024-03-07 18:00", small());
            saveAt("2099-06-01 12:00", small());
            saveAt("2024-03-06 12:00", small());
            const int64_t undatedMillis = std::chrono::duration_cast<std::chrono::milliseconds>(
                                              localTime("2024-03-06 12:00").time_since_epoch())
                                              .count();
            for (const auto& asset : library.assetsInAlbum(library.albumWithTitle("Vistamoor")->localIdentifier))
                if (asset.creationDate == undatedMillis) undated = asset.localIdentifier;
            // The other two albums, straight into the library.
            auto direct = [&](const std::string& when, const std::string& album) {
                clock.clock().setWall(localTime(when));
                std::promise<std::string> done;
                library.saveImageData(small().encoded, album,
                                      [&](bool, const std::string&, const std::string& id) { done.set_value(id); });
                return done.get_future().get();
            };
            secondAlbumAsset = direct("2024-03-07 08:00", "Second");
            lowerCaseAlbumAsset = direct("2024-03-07 10:00", "vistamoor");
        }
        editIndex(photos, [&](kit::PhotoIndex& index) {
            for (auto& album : index.albums)
                if (album.title == "Second") album.title = "Vistamoor";
            for (auto& asset : index.assets)
                if (asset.localIdentifier == undated) asset.creationDate = kit::kPhotoNoDate;
        });
        library_ = std::make_unique<kit::PhotoLibrary>(photos);
    }

    testpeers::TempDir dir_;
    std::unique_ptr<kit::PhotoLibrary> library_;
};

}  // namespace gallerytest
