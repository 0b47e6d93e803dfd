// The document picker over a real folder: folders first, then the files of the asked
// extensions in any case; a folder opens, ".." goes up, a file ends the picker with its URL.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "kit/DocumentPicker.h"
#include "kit/RunLoop.h"
#include "kit/TestClock.h"

namespace {

// A folder of its own for each test, removed with everything in it when the test ends.
struct TempFolder {
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "picker-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in place, so pattern holds the real path
        // afterwards. On failure the path stays empty, which the tests assert against first.
        path_ = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempFolder() {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string path_;
};

TEST(DocumentPicker, ListsFoldersAndFilesAndPicksOne) {
    kit::TestClock clock;
    TempFolder dir;
    ASSERT_FALSE(dir.path().empty());
    std::filesystem::create_directories(dir.path() + "/sub");
    std::filesystem::create_directories(dir.path() + "/.hidden");
    // clip.avz has the wrong extension and .secret.xml is hidden, so neither may be listed;
    // inner.xml shows up once its folder is opened.
    for (const char* name : {"b.xml", "A.XML", "clip.avz", "sub/inner.xml", ".secret.xml"})
        std::ofstream(dir.path() + "/" + name) << "x";
    std::optional<std::string> got;
    int calls = 0;
    auto picker = kit::make<kit::DocumentPicker>(dir.path(), std::vector<std::string>{"xml"},
                                                 [&](const std::optional<std::string>& url) {
                                                     got = url;
                                                     ++calls;
                                                 });
    EXPECT_EQ(picker->rows(), (std::vector<std::string>{"../", "sub/", "A.XML", "b.xml"}));
    // Row 0 is the way up, so row 1 is "sub/" and, back in this folder, row 3 is "b.xml".
    picker->selectRow(1);
    EXPECT_EQ(picker->rows(), (std::vector<std::string>{"../", "inner.xml"}));
    picker->selectRow(0);
    // Four rows again means the picker is back in the folder it started in.
    EXPECT_EQ(picker->rows().size(), 4u);
    picker->selectRow(99);  // out of range: nothing
    EXPECT_EQ(calls, 0);
    picker->selectRow(3);
    EXPECT_EQ(calls, 1);
    // The URL carries the resolved path, so the expected one is resolved too, in case the
    // temporary folder is reached through a link.
    EXPECT_EQ(got, "file://" + std::filesystem::weakly_canonical(dir.path()).string() + "/b.xml");
    // The picker has already ended with a file, so cancelling must not call back a second time.
    picker->cancel();
    EXPECT_EQ(calls, 1) << "answered once";
    // Neither part of this path exists, and the picker ends up at the root.
    picker->openFolder("/nonexistent/folder");
    EXPECT_EQ(picker->folder(), "/");
    kit::RunLoop::main().runUntilIdle();
}

// Started under hidden folders, the picker shows the hidden ones on the way back to its start,
// and only those.
TEST(DocumentPicker, HiddenFoldersOnTheWayToTheStartAreShown) {
    kit::TestClock clock;
    TempFolder dir;
    ASSERT_FALSE(dir.path().empty());
    std::filesystem::create_directories(dir.path() + "/.data/app/Outbox");
    // .cache and .other are hidden too but do not lead to the start, so they must stay out of the
    // rows below.
    std::filesystem::create_directories(dir.path() + "/.data/.cache");
    std::filesystem::create_directories(dir.path() + "/.other");
    std::ofstream(dir.path() + "/.data/app/Outbox/book.xml") << "x";
    auto picker = kit::make<kit::DocumentPicker>(dir.path() + "/.data/app/Outbox", std::vector<std::string>{"xml"},
                                                 [](const std::optional<std::string>&) {});
    EXPECT_EQ(picker->rows(), (std::vector<std::string>{"../", "book.xml"}));
    // Two steps up, from Outbox to app and from app to .data.
    picker->selectRow(0);
    picker->selectRow(0);
    EXPECT_EQ(picker->rows(), (std::vector<std::string>{"../", "app/"}));
    picker->selectRow(0);
    // One level higher .data is listed because the start lies below it, while its neighbour .other
    // is not.
    EXPECT_EQ(picker->rows(), (std::vector<std::string>{"../", ".data/"}));
    kit::RunLoop::main().runUntilIdle();
}

}  // namespace
