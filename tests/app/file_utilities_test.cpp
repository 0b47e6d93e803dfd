/*
 * Exercises the file helpers on real files in temporary folders: unpacking archives within space
 * limits, clearing folders, thinning out preview pictures by name and age, and replacing a file in
 * one step. The UnzipFile fixture builds an archive for each of its tests, which pass the free
 * space in as a function, so a full disk can be played without one. Checks of characters, launch
 * addresses and fresh keys need no files.
 */
#include "app/FileUtilities.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "compat/Log.h"
#include "tests/kit/test_peers.h"

namespace {

namespace fs = std::filesystem;
using testpeers::shell;
using testpeers::TempDir;

constexpr uint64_t MiB = 1024 * 1024;

void touch(const fs::path& path, const std::string& text = "x") {
    fs::create_directories(path.parent_path());
    // The stream is a temporary, so the file is flushed and closed at the end of this line and
    // ready for whatever the test does next.
    std::ofstream(path) << text;
}

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

TEST(UnzipHasRoom, NeedsTwiceTheArchivePlus64MiB) {
    // Twice 100 MiB plus 64 MiB is exactly 264 MiB, which is enough; one byte less is not.
    EXPECT_TRUE(unzipHasRoom(264 * MiB, 100 * MiB));
    EXPECT_FALSE(unzipHasRoom(264 * MiB - 1, 100 * MiB));
    EXPECT_TRUE(unzipHasRoom(64 * MiB, 0));
    // Doubled and raised by 64 MiB, this size would wrap around in 64 bits to a small need and
    // seem to fit.
    EXPECT_FALSE(unzipHasRoom(UINT64_MAX, UINT64_MAX / 2));
}

TEST(UnzipDeclaredBound, TheDiskTheRatioAndTheCeiling) {
    constexpr uint64_t GiB = 1024 * MiB, plenty = uint64_t(1) << 50;
    // bound is the least of three values: a hundred times the archive but at least 64 MiB, then 8
    // GiB, then the free space beyond 64 MiB. With 100 MiB free and a 2 MiB archive that is 36
    // MiB, not 200; with 10 MiB free nothing is left and the answer is 0, not a wrapped
    // difference.
    struct Case {
        uint64_t freeBytes, zipBytes, bound;
    } const cases[] = {
        {plenty, 2 * MiB, 200 * MiB},          // a hundred times the archive
        {plenty, 1024, 64 * MiB},               // small archives may still hold 64 MiB
        {plenty, 1 * GiB, 8 * GiB},             // never more than 8 GiB
        {plenty, UINT64_MAX / 2, 8 * GiB},      // no overflow
        {100 * MiB, 2 * MiB, 36 * MiB},         // what the disk holds beyond the spare 64 MiB
        {10 * MiB, 1024, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(unzipDeclaredBound(c.freeBytes, c.zipBytes), c.bound) << c.freeBytes << " free, " << c.zipBytes;
}

class UnzipFile : public ::testing::Test {
protected:
    void SetUp() override {
        touch(dir / "src/page/index.html", "<html/>");
        touch(dir / "src/page/img/logo.png", "png");
        // Zipping from inside src makes page the top entry of the archive, and that is the name
        // the tests look for after unpacking.
        ASSERT_EQ(shell("cd '" + (dir / "src").string() + "' && zip -qr ../pages.zip page"), 0);
    }
    // Takes the place of the disk query and reports 1 TiB for any path, so the tests don't depend
    // on the machine's real free space.
    static uint64_t plenty(const fs::path&) { return uint64_t(1) << 40; }
    TempDir dir;
    compat::LogCapture log;
};

TEST_F(UnzipFile, UnpacksIntoAnEmptiedOrNewFolderAndDeletesTheArchive) {
    touch(dir / "HA/dev1/stale.html");
    ASSERT_TRUE(unzipFile(dir / "pages.zip", dir / "HA/dev1", plenty));
    EXPECT_EQ(namesIn(dir / "HA/dev1"), std::set<std::string>{"page"});
    EXPECT_TRUE(fs::is_regular_file(dir / "HA/dev1/page/img/logo.png"));
    EXPECT_FALSE(fs::exists(dir / "pages.zip"));

    // The first unpacking deleted the archive, so it is built again. HA exists by now, so only the
    // last level, dev2, has to be created.
    ASSERT_EQ(shell("cd '" + (dir / "src").string() + "' && zip -qr ../pages.zip page"), 0);
    ASSERT_TRUE(unzipFile(dir / "pages.zip", dir / "HA/dev2", plenty)) << "a new folder is created";
}

TEST_F(UnzipFile, AnswersNoWithoutArchiveFolderOrRoom) {
    EXPECT_FALSE(unzipFile(dir / "missing.zip", dir / "out", plenty));
    EXPECT_FALSE(unzipFile(dir / "pages.zip", dir / "no/parent", plenty)) << "no intermediate folders";
    const uint64_t size = fs::file_size(dir / "pages.zip");
    // The need is twice the archive plus 64 MiB; this is one byte short, and the last call with
    // the exact amount succeeds.
    EXPECT_FALSE(unzipFile(dir / "pages.zip", dir / "out", [&](const fs::path&) { return 2 * size + 64 * MiB - 1; }));
    EXPECT_TRUE(fs::exists(dir / "pages.zip")) << "the archive stays when there is no room";
    EXPECT_TRUE(unzipFile(dir / "pages.zip", dir / "out", [&](const fs::path&) { return 2 * size + 64 * MiB; }));
}

// A stored entry whose data no longer matches its checksum, after a good one: the folder is left
// empty rather than half unpacked.
TEST_F(UnzipFile, AFailureMidwayLeavesTheFolderEmpty) {
    const fs::path zip = dir / "broken.zip";
    // Python's ZipFile stores entries uncompressed unless told otherwise, so the hundred letters b
    // stand in the archive as they are and can be found below.
    ASSERT_EQ(shell("/usr/bin/python3 -c \"import zipfile; z = zipfile.ZipFile('" + zip.string() +
                    "', 'w'); z.writestr('good.txt', 'a' * 100); z.writestr('bad.txt', 'b' * 100); z.close()\""),
              0);
    std::string bytes;
    {
        std::ifstream in(zip, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const size_t at = bytes.find(std::string(100, 'b'));
    ASSERT_NE(at, std::string::npos);
    // One byte in the middle of the data changes: sizes and headers still fit, and only the
    // checksum can show the damage.
    bytes[at + 50] = 'c';
    std::ofstream(zip, std::ios::binary | std::ios::trunc) << bytes;
    fs::create_directory(dir / "out");
    EXPECT_FALSE(unzipFile(zip, dir / "out", plenty));
    EXPECT_TRUE(log.contains("checksum mismatch"));
    EXPECT_TRUE(fs::is_empty(dir / "out"));
}

TEST_F(UnzipFile, RefusesAnArchiveWithAnEntryOutsideTheFolder) {
    ASSERT_EQ(shell("/usr/bin/python3 -c \"import zipfile; z = zipfile.ZipFile('" + (dir / "evil.zip").string() +
                    "', 'w'); z.writestr('fine.txt', 'a'); z.writestr('../escaped.txt', 'b'); z.close()\""),
              0);
    fs::create_directory(dir / "out");
    EXPECT_FALSE(unzipFile(dir / "evil.zip", dir / "out", plenty));
    EXPECT_FALSE(fs::exists(dir / "escaped.txt"));
    EXPECT_TRUE(fs::is_empty(dir / "out"));
}

TEST(RemoveFilesAtPath, EmptiesOrRemovesTheFolderWithoutFollowingLinks) {
    TempDir dir;
    touch(dir / "keep/outside.txt");
    touch(dir / "box/a.txt");
    touch(dir / "box/sub/b.txt");
    // The link leads to a folder outside box; emptying box has to remove the link and leave its
    // target's files alone.
    fs::create_directory_symlink(dir / "keep", dir / "box/link");
    removeFilesAtPath(dir / "box", false);
    EXPECT_TRUE(fs::is_directory(dir / "box"));
    EXPECT_TRUE(fs::is_empty(dir / "box"));
    EXPECT_TRUE(fs::exists(dir / "keep/outside.txt"));
    removeFilesAtPath(dir / "box", true);
    EXPECT_FALSE(fs::exists(dir / "box"));
    removeFilesAtPath(dir / "nothing here", true);  // no folder: nothing happens
}

TEST(RemoveAddrItemHAPath, DeletesOnlyTheEntrysOwnFolder) {
    TempDir dir;
    touch(dir / "HA/ABC/page.html");
    touch(dir / "precious.txt");
    compat::LogCapture log;
    // Joined to HA, these names lead to the parent folder, to HA itself (the dot and the empty
    // name) or to a file beside it, so none of them may delete anything.
    for (const char* uuid : {"..", ".", "", "../precious.txt", "a/../.."}) removeAddrItemHAPath(dir / "HA", uuid);
    EXPECT_TRUE(fs::exists(dir / "precious.txt"));
    EXPECT_TRUE(fs::exists(dir / "HA/ABC/page.html"));
    removeAddrItemHAPath(dir / "HA", "ABC");
    EXPECT_FALSE(fs::exists(dir / "HA/ABC"));
    EXPECT_TRUE(fs::is_directory(dir / "HA"));
}

TEST(ParsePreviewName, ReadsTheThreeParts) {
    // The ending must be .jpg in lower case, and the rest must split at the underscores into
    // exactly three parts. Numbers are read as far as their digits go: 12x gives 12, soon gives 0.
    struct Case {
        const char* name;
        std::optional<PreviewName> expected;
    } cases[] = {
        {"U1_1700000000_3.jpg", PreviewName{"U1", 1700000000, 3}},
        {"U1_1700000000_12x.jpg", PreviewName{"U1", 1700000000, 12}},
        {"U1_soon_x.jpg", PreviewName{"U1", 0, 0}},
        {"U1_1700000000_3.png", std::nullopt},
        {"U1_1700000000_3.JPG", std::nullopt},
        {"U1_3.jpg", std::nullopt},
        {"U1_1_2_3.jpg", std::nullopt},
        {".jpg", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parsed = parsePreviewName(c.name);
        ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.name;
        if (!parsed) continue;
        EXPECT_EQ(parsed->uuid, c.expected->uuid) << c.name;
        EXPECT_EQ(parsed->time, c.expected->time) << c.name;
        EXPECT_EQ(parsed->channel, c.expected->channel) << c.name;
    }
}

TEST(PreviewFiles, KeepTheNewestPictureOfEachChannel) {
    TempDir dir;
    const fs::path preview = dir / "preview";
    for (const char* name : {"U1_1000_1.jpg", "U1_2000_1.jpg", "U1_1500_2.jpg", "U2_1000_1.jpg", "U1_0900_1.png"})
        touch(preview / name);
    // Only channel 1 of U1 is thinned: 2000 beats 1000. Channel 2, the other key and the png file
    // stay.
    manageChannelPreviewFile(preview, "U1", 1);
    EXPECT_EQ(namesIn(preview),
              (std::set<std::string>{"U1_2000_1.jpg", "U1_1500_2.jpg", "U2_1000_1.jpg", "U1_0900_1.png"}));

    touch(preview / "U1_1400_2.jpg");
    touch(preview / "U1_1000_1.jpg");
    // One call covers both channels: 1000 goes again on channel 1, and 1400 loses to 1500 on
    // channel 2.
    managePreviewFile(preview, "U1", 2);
    EXPECT_EQ(namesIn(preview),
              (std::set<std::string>{"U1_2000_1.jpg", "U1_1500_2.jpg", "U2_1000_1.jpg", "U1_0900_1.png"}));

    touch(preview / "U3_100_0.jpg");
    touch(preview / "U3_200_0.jpg");
    managePreviewFile(preview, "U3", 0);
    EXPECT_FALSE(fs::exists(preview / "U3_100_0.jpg"));
    EXPECT_TRUE(fs::exists(preview / "U3_200_0.jpg"));

    removePreviewFile(preview, "U1");
    EXPECT_EQ(namesIn(preview), (std::set<std::string>{"U2_1000_1.jpg", "U1_0900_1.png", "U3_200_0.jpg"}));
}

TEST(PreviewFiles, ValidImageFileDropsPicturesOlderThan300Seconds) {
    TempDir dir;
    const fs::path preview = dir / "preview";
    touch(preview / "U1_1000_1.jpg");
    // The last argument is the current time in seconds, so ageing needs no waiting: 1301 - 1000 is
    // 301, too old once the flag is set.
    EXPECT_EQ(validImageFile(preview, "U1", 1, false, 1301), "U1_1000_1.jpg") << "without the flag it stays";
    EXPECT_EQ(validImageFile(preview, "U1", 1, true, 1300), "U1_1000_1.jpg") << "exactly 300 s is not older";
    EXPECT_EQ(validImageFile(preview, "U1", 1, true, 1301), std::nullopt);
    EXPECT_FALSE(fs::exists(preview / "U1_1000_1.jpg"));

    touch(preview / "U1_1000_1.jpg");
    touch(preview / "U1_1200_1.jpg");
    EXPECT_EQ(validImageFile(preview, "U1", 1, true, 1450), "U1_1200_1.jpg") << "goes on with the next match";
    EXPECT_EQ(validImageFile(preview, "U1", 2, false, 1450), std::nullopt);
    EXPECT_EQ(validImageFile(dir / "absent", "U1", 1, false, 0), std::nullopt);
}

// Two writers of one file at once (two logins fetching a device's colour bar): each writes a
// file of its own and moves it into place, so the file is always one writer's whole content
// and no part is left.
TEST(WriteFileAtomically, ConcurrentWritersNeverShareAFile) {
    TempDir dir;
    const std::string path = (dir / "dev_tb_0.jpg").string();
    // Each writer uses a single letter throughout, so a mix of the two or a short file equals
    // neither string.
    const std::string first(256 * 1024, 'a'), second(256 * 1024, 'b');
    auto writer = [&](const std::string& content) {
        for (int i = 0; i < 20; ++i) {
            ASSERT_TRUE(writeFileAtomically(path, [&](FILE* f) {
                return std::fwrite(content.data(), 1, content.size(), f) == content.size();
            }));
        }
    };
    std::thread t1(writer, first), t2(writer, second);
    t1.join();
    t2.join();
    std::ifstream in(path, std::ios::binary);
    std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(got == first || got == second);
    // A callback answering false marks the write as failed, and the file already in place has to
    // survive it.
    EXPECT_FALSE(writeFileAtomically(path, [](FILE*) { return false; }));
    std::ifstream again(path, std::ios::binary);
    std::string kept((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, got) << "a failed fetch leaves the earlier file";
    size_t files = 0;
    for (auto& f : std::filesystem::directory_iterator(dir.path())) files += f.is_regular_file();
    EXPECT_EQ(files, 1u) << "no temporary file is left behind";
}

TEST(AccountValidChar, TheTwoSetsOfMarks) {
    struct Case {
        char32_t ch;
        bool first, second;
    } cases[] = {
        {'a', true, true}, {'Z', true, true}, {'7', true, true}, {'#', true, false}, {'?', true, false},
        {'-', true, false}, {':', true, false}, {'/', true, false}, {'\\', true, false}, {';', true, false},
        {'.', true, true}, {'_', true, true}, {'(', true, true}, {' ', false, false}, {'"', false, false},
        {U'\u00e9', false, false}, {U'\u00df', false, false}, {0, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AccountValidChar(c.ch), c.first) << uint32_t(c.ch);
        EXPECT_EQ(AccountValidChar2(c.ch), c.second) << uint32_t(c.ch);
    }
}

TEST(BackToLaunchAddress, BrowserGetsItsURLBackOthersTheirScheme) {
    EXPECT_EQ(backToLaunchAddress("MobileSafari", "https://example.org/page"), "https://example.org/page?mode=back");
    // The browser's name is matched regardless of case. partnerapp is not the browser, so its
    // address is cut after the :// and gets no mode.
    EXPECT_EQ(backToLaunchAddress("mobilesafari", "x"), "x?mode=back");
    EXPECT_EQ(backToLaunchAddress("partnerapp", "partnerapp://open"), "partnerapp://");
}

TEST(GetUUID, UpperCaseHyphenatedAndFresh) {
    // 8-4-4-4-12 upper-case hex digits, version 4, RFC 4122 variant.
    auto shape = [](const std::string& u) {
        // The length is checked first, which keeps the two fixed positions in range: 14 holds the
        // version digit, 19 the variant digit.
        if (u.size() != 36 || u[14] != '4' || std::string("89AB").find(u[19]) == std::string::npos) return false;
        for (size_t i = 0; i < u.size(); ++i) {
            const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
            if (hyphen ? u[i] != '-' : std::string("0123456789ABCDEF").find(u[i]) == std::string::npos) return false;
        }
        return true;
    };
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string uuid = GetUUID();
        EXPECT_TRUE(shape(uuid)) << uuid;
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
