/*
 * Checks entry-name cleaning and unpacking against real archives on disk. Ordinary archives come
 * from the zip command, run inside a source folder so that entry names stay relative; names and
 * links that have to be forged come from a small Python script. The unpacking tests then judge the
 * answer and, where it matters, what reached the disk. The machine needs zip and /usr/bin/python3.
 */
#include "kit/Zip.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "compat/Log.h"
#include "test_peers.h"

namespace {

namespace fs = std::filesystem;
using testpeers::readAll;
using testpeers::shell;
using testpeers::TempDir;

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Builds an archive with Python's zipfile, which writes any entry name it is given: a harmless
// entry first, then the one under test (a symbolic link when `link` is set).
bool makeArchive(const fs::path& zip, const std::string& name, bool link = false) {
    // The script takes the archive path, the entry name and the link flag as argv[1] to argv[3].
    // Creator system 3 is Unix, and the Unix mode sits in the upper 16 bits of external_attr,
    // where 0o120000 marks a symbolic link; the entry's text is then the link's target.
    const std::string script =
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
        "z.writestr('ok.txt', 'fine')\n"
        "i = zipfile.ZipInfo(sys.argv[2])\n"
        "if sys.argv[3] == '1':\n"
        "    i.create_system = 3\n"
        "    i.external_attr = 0o120777 << 16\n"
        "z.writestr(i, '/etc/passwd' if sys.argv[3] == '1' else 'evil')\n"
        "z.close()\n";
    const fs::path scriptFile = zip.parent_path() / "make_zip.py";
    writeFile(scriptFile, script);
    // Single quotes carry backslashes to Python unchanged, so name must not contain a single quote
    // itself.
    return shell("/usr/bin/python3 '" + scriptFile.string() + "' '" + zip.string() + "' '" + name + "' " +
                 (link ? "1" : "0")) == 0;
}

// Only a whole component ".." is a step up, so "..a/b.." stays, while "dir/.." is refused although
// it never leaves the folder. Names that clean up to nothing, such as "./", are refused too.
TEST(SafeZipEntryPath, KeepsPlainNamesAndRefusesEscapes) {
    struct Case {
        const char* name;
        std::optional<std::string> expected;
    } cases[] = {
        {"a.txt", "a.txt"},
        {"dir/sub/a.txt", "dir/sub/a.txt"},
        {"dir/", "dir"},
        {"./dir//a.txt", "dir/a.txt"},
        {"dir\\win.txt", "dir/win.txt"},
        {"..a/b..", "..a/b.."},
        {"../a.txt", std::nullopt},
        {"dir/../../a.txt", std::nullopt},
        {"dir/..", std::nullopt},
        {"..\\a.txt", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"\\server\\share", std::nullopt},
        {"C:/Windows/a", std::nullopt},
        {"c:a", std::nullopt},
        {"", std::nullopt},
        {"./", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(kit::safeZipEntryPath(c.name), c.expected) << c.name;
    // The explicit length 3 keeps the zero byte in the name; as a plain C string it would end
    // after "a".
    EXPECT_EQ(kit::safeZipEntryPath(std::string_view("a\0b", 3)), std::nullopt);
}

TEST(UnzipArchive, UnpacksFoldersAndFilesMadeByZip) {
    TempDir dir;
    writeFile(dir / "src/top.txt", "top");
    writeFile(dir / "src/sub/deeper/leaf.bin", std::string("\0\1\2binary", 9));
    writeFile(dir / "src/sub/empty.txt", "");
    ASSERT_EQ(shell("cd '" + (dir / "src").string() + "' && zip -qr ../a.zip ."), 0);
    fs::create_directory(dir / "out");

    const auto result = kit::unzipArchive(dir / "a.zip", dir / "out");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.filesWritten, 3u);
    EXPECT_EQ(readAll(dir / "out/top.txt"), "top");
    EXPECT_EQ(readAll(dir / "out/sub/deeper/leaf.bin"), std::string("\0\1\2binary", 9));
    EXPECT_TRUE(fs::is_regular_file(dir / "out/sub/empty.txt"));
}

TEST(UnzipArchive, RefusesHostileEntriesBeforeWritingAnything) {
    struct Case {
        const char* what;
        std::string name;
        bool link;
    } cases[] = {
        {"parent step", "../evil.txt", false},
        {"parent step deeper", "a/../../evil.txt", false},
        {"Windows parent step", "..\\evil.txt", false},
        {"absolute path", "/tmp/vm-evil-absolute.txt", false},
        {"drive letter", "C:/evil.txt", false},
        {"symbolic link", "link", true},
    };
    for (const auto& c : cases) {
        TempDir dir;
        fs::create_directory(dir / "out");
        ASSERT_TRUE(makeArchive(dir / "h.zip", c.name, c.link)) << c.what;
        compat::LogCapture log;
        const auto result = kit::unzipArchive(dir / "h.zip", dir / "out");
        EXPECT_FALSE(result.ok) << c.what;
        EXPECT_FALSE(result.error.empty()) << c.what;
        // A reader that wrote entries as it met them would leave ok.txt here, since it comes first
        // in the archive.
        EXPECT_TRUE(fs::is_empty(dir / "out")) << c.what << ": something was written";
        EXPECT_FALSE(fs::exists(dir / "evil.txt")) << c.what;
        EXPECT_FALSE(fs::exists("/tmp/vm-evil-absolute.txt")) << c.what;
        EXPECT_TRUE(log.contains("???unzipArchive")) << c.what;
    }
}

TEST(UnzipArchive, NeverFollowsALinkAlreadyInTheFolder) {
    TempDir dir;
    fs::create_directories(dir / "out");
    fs::create_directories(dir / "elsewhere");
    // The name sub/a.txt is plain, so the refusal has to come from the link found on disk; writing
    // through it would put a.txt into elsewhere.
    fs::create_directory_symlink(dir / "elsewhere", dir / "out/sub");
    writeFile(dir / "src/sub/a.txt", "a");
    ASSERT_EQ(shell("cd '" + (dir / "src").string() + "' && zip -qr ../a.zip sub/a.txt"), 0);
    compat::LogCapture log;
    EXPECT_FALSE(kit::unzipArchive(dir / "a.zip", dir / "out").ok);
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

TEST(UnzipArchive, BrokenArchivesAnswerAnError) {
    TempDir dir;
    writeFile(dir / "src/a.txt", std::string(5000, 'x'));
    ASSERT_EQ(shell("cd '" + (dir / "src").string() + "' && zip -q ../a.zip a.txt"), 0);
    const std::string whole = readAll(dir / "a.zip");
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"not a zip", "hello, this is text"},
        {"truncated to half", whole.substr(0, whole.size() / 2)},
        {"data corrupted", [&] {
             // The entry's data starts after the 30-byte local header, its name and extra field.
             std::string b = whole;
             // Both lengths are little-endian 16-bit values. With the 5-byte name a.txt and an
             // extra field of n bytes, the data starts at 35 + n. The uint8_t casts keep bytes
             // above 0x7F from turning negative.
             const size_t start = 30 + (uint8_t(b[26]) | uint8_t(b[27]) << 8) + (uint8_t(b[28]) | uint8_t(b[29]) << 8);
             // XOR with a nonzero value changes every byte it touches, while the local header
             // stays intact, so the damage shows only once the data is unpacked.
             for (size_t i = start; i < start + 8 && i < b.size(); ++i) b[i] = char(b[i] ^ 0x5A);
             return b;
         }()},
    };
    for (const auto& c : cases) {
        TempDir out;
        writeFile(dir / "bad.zip", c.bytes);
        compat::LogCapture log;
        const auto result = kit::unzipArchive(dir / "bad.zip", out.path());
        EXPECT_FALSE(result.ok) << c.what;
    }
    TempDir out;
    compat::LogCapture log;
    EXPECT_FALSE(kit::unzipArchive(dir / "missing.zip", out.path()).ok);
}

TEST(UnzipArchive, RefusesArchivesDeclaringMoreThanTheLimit) {
    TempDir dir;
    writeFile(dir / "src/a.txt", std::string(10000, 'x'));
    ASSERT_EQ(shell("cd '" + (dir / "src").string() + "' && zip -q ../a.zip a.txt"), 0);
    fs::create_directory(dir / "out");
    kit::UnzipLimits limits;
    // The file unpacks to 10000 bytes, one over this limit, though zip stores it far smaller; it
    // is the unpacked size that counts.
    limits.maximumTotalBytes = 9999;
    compat::LogCapture log;
    EXPECT_FALSE(kit::unzipArchive(dir / "a.zip", dir / "out", limits).ok);
    EXPECT_TRUE(fs::is_empty(dir / "out"));
}

}  // namespace
