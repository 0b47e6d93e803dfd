/*
 * Checks the archive writer from outside: an archive of two generated movies must satisfy the
 * unzip tool, ffprobe and the kit's own unzipArchive, and a failed call must not leave an archive
 * at its target path. The tools ffmpeg, ffprobe and unzip have to be installed.
 */
#include "kit/ZipWriter.h"

#include <gtest/gtest.h>

#include <fstream>

#include "kit/Zip.h"
#include "test_peers.h"

namespace {

namespace fs = std::filesystem;
using testpeers::readAll;
using testpeers::shell;
using testpeers::TempDir;

// The parent folder must exist already, which is why the tests create sub first; an existing file
// is replaced.
void writeFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Two small MOVs from ffmpeg; `unzip -t` checks the archive and ffprobe the unpacked movies.
TEST(ZipWriter, TwoMoviesPassUnzipAndProbeAfterUnpacking) {
    TempDir dir;
    std::vector<fs::path> movies;
    for (const char* name : {"20240307090000_dev_1_CH1.mov", "20240307090000_dev_1_CH2.mov"}) {
        movies.push_back(dir / name);
        // testsrc generates the picture, so no sample file is needed: 10 frames per second for 1
        // second give 10 frames.
        ASSERT_EQ(shell("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=10 -t 1 -c:v libx264 -pix_fmt yuv420p '" +
                        movies.back().string() + "'"),
                  0);
    }
    const fs::path archive = dir / "out.zip";
    const auto result = kit::createZipArchive(archive, movies);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.bytesRead, fs::file_size(movies[0]) + fs::file_size(movies[1]));
    EXPECT_EQ(shell("unzip -tq '" + archive.string() + "' >/dev/null"), 0);

    const fs::path out = dir / "out";
    fs::create_directories(out);
    ASSERT_EQ(shell("cd '" + out.string() + "' && unzip -q '" + archive.string() + "'"), 0);
    for (const auto& movie : movies) {
        const fs::path unpacked = out / movie.filename();
        EXPECT_EQ(readAll(unpacked), readAll(movie));
        EXPECT_EQ(shell("ffprobe -v error '" + unpacked.string() + "' >/dev/null 2>&1"), 0);
    }
    // The package's own reader takes it back too.
    const fs::path again = dir / "again";
    fs::create_directories(again);
    const auto unzipped = kit::unzipArchive(archive, again);
    EXPECT_TRUE(unzipped.ok) << unzipped.error;
    EXPECT_EQ(unzipped.filesWritten, 2u);
}

// Every failure leaves no archive behind (not even one that was there before) and keeps the sources.
TEST(ZipWriter, FailuresRemoveThePartialArchive) {
    TempDir dir;
    writeFile(dir / "a.mov", std::string(100000, 'a'));
    fs::create_directories(dir / "sub");
    writeFile(dir / "sub" / "a.mov", "other");
    // Each list starts with a usable file, so the bad one is met second. Entries are named by file
    // name alone, which is why a.mov and sub/a.mov collide.
    struct Case {
        const char* what;
        std::vector<fs::path> files;
    } cases[] = {
        {"missing file", {dir / "a.mov", dir / "gone.mov"}},
        {"folder instead of file", {dir / "a.mov", dir / "sub"}},
        {"two files of one name", {dir / "a.mov", dir / "sub" / "a.mov"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path archive = dir / "out.zip";
        // Written again each round, because the round before must have removed it.
        writeFile(archive, "stale");
        const auto result = kit::createZipArchive(archive, c.files);
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.error.empty());
        EXPECT_FALSE(fs::exists(archive));
        EXPECT_EQ(fs::file_size(dir / "a.mov"), 100000u);
    }
    // An archive in a folder that does not exist.
    const auto result = kit::createZipArchive(dir / "none" / "out.zip", {dir / "a.mov"});
    // The writer does not create the missing folder, so there is no place where a partial archive
    // could stay.
    EXPECT_FALSE(result.ok);
}

}  // namespace
