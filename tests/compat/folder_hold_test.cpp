// Folder holds: a held folder and its marker survive the cleaner, even when the folder is
// emptied and remade under the hold; a released or abandoned marker does not keep anything.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "compat/FolderHold.h"

namespace fs = std::filesystem;

namespace {

struct Root {
    fs::path path;
    Root() {
        std::string pattern = (fs::temp_directory_path() / "vm-hold-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        path = fs::path(pattern) / "Transcode";
        fs::create_directories(path);
    }
    ~Root() {
        std::error_code ec;
        fs::remove_all(path.parent_path(), ec);
    }
};

}  // namespace

TEST(FolderHold, CleanerSkipsHeldFoldersOnly) {
    Root root;
    fs::create_directories(root.path / "a");
    fs::create_directories(root.path / "b");
    std::ofstream(root.path / "loose.mov") << "x";
    auto a = compat::FolderHold::acquire(root.path / "a");
    ASSERT_TRUE(a);
    EXPECT_FALSE(compat::FolderHold::acquire(root.path / "a")) << "held already";
    EXPECT_TRUE(compat::folderHeld(root.path / "a"));
    EXPECT_FALSE(compat::folderHeld(root.path / "b"));

    // The holder empties and remakes its folder (as the cutter does): still held.
    fs::remove_all(root.path / "a");
    fs::create_directories(root.path / "a");
    std::ofstream(root.path / "a/rec.mov") << "clip";
    EXPECT_EQ(compat::removeFoldersNotHeld(root.path), 2u);
    EXPECT_TRUE(fs::exists(root.path / "a/rec.mov"));
    EXPECT_TRUE(fs::exists(compat::FolderHold::marker(root.path / "a")));
    EXPECT_FALSE(fs::exists(root.path / "b"));

    a.reset();
    EXPECT_FALSE(compat::folderHeld(root.path / "a"));
    compat::removeFoldersNotHeld(root.path);
    EXPECT_FALSE(fs::exists(root.path));
    EXPECT_EQ(compat::removeFoldersNotHeld(root.path), 0u);
}
