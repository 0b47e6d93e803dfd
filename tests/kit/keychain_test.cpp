// The keychain: items survive a restart, the files are private and hold nothing readable, and a
// damaged file reads as empty (logged) without stopping later writes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "compat/Log.h"
#include "kit/Keychain.h"

namespace {

namespace fs = std::filesystem;

std::string bytesOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// st starts zeroed, so a file that cannot be looked at gives 0, which matches neither of the modes
// expected below.
unsigned modeOf(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

class KeychainTest : public ::testing::Test {
protected:
    // The process id keeps test processes running side by side apart. The keychain has to create
    // the inner folder itself, which lets a test check the mode it gets; TearDown removes the
    // parent with it.
    fs::path folder = fs::temp_directory_path() / ("keychain-" + std::to_string(::getpid())) / "Keychain";
    void TearDown() override { fs::remove_all(folder.parent_path()); }
};

TEST_F(KeychainTest, ItemsSurviveARestartInPrivateSealedFiles) {
    const std::string secret = "P:1;K:confirm-4471;SSID=home\twifi";
    {
        kit::Keychain chain(folder);
        ASSERT_TRUE(chain.set("wifisetupqrcode", secret));
        ASSERT_TRUE(chain.set("other", "x"));
        ASSERT_TRUE(chain.remove("other"));
        // Removing an item that was never set counts as success.
        EXPECT_TRUE(chain.remove("never-set"));
    }
    // A second keychain over the same folder stands for the restart: the first is gone, so what it
    // answers comes from the files.
    kit::Keychain again(folder);
    EXPECT_EQ(again.get("wifisetupqrcode"), secret);
    EXPECT_EQ(again.get("other"), std::nullopt);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(again.itemsFile()), 0600u);
    EXPECT_EQ(modeOf(again.keyFile()), 0600u);
    // The item's name must be as unreadable in the file as its value.
    for (const char* part : {"confirm-4471", "wifisetupqrcode", "SSID"})
        EXPECT_EQ(bytesOf(again.itemsFile()).find(part), std::string::npos) << part;
    EXPECT_FALSE(fs::exists(again.itemsFile().string() + ".tmp"));
}

TEST_F(KeychainTest, ADamagedFileReadsAsEmptyAndIsLogged) {
    struct Case {
        const char* what;
        std::function<void(const kit::Keychain&)> damage;
    } cases[] = {
        {"a flipped byte",
         [](const kit::Keychain& c) {
             std::string b = bytesOf(c.itemsFile());
             // Flips one bit in the middle of the file, leaving its length as it was.
             b[b.size() / 2] ^= 0x01;
             std::ofstream(c.itemsFile(), std::ios::binary | std::ios::trunc) << b;
         }},
        {"cut short",
         [](const kit::Keychain& c) {
             const std::string b = bytesOf(c.itemsFile());
             std::ofstream(c.itemsFile(), std::ios::binary | std::ios::trunc) << b.substr(0, 10);
         }},
        {"another key",
         [](const kit::Keychain& c) {
             std::ofstream(c.keyFile(), std::ios::binary | std::ios::trunc) << std::string(32, 'k');
         }},
        {"no key", [](const kit::Keychain& c) { fs::remove(c.keyFile()); }},
    };
    for (const auto& c : cases) {
        // Each case starts without a folder, so neither the damage nor the key of the case before
        // carries over.
        fs::remove_all(folder);
        {
            kit::Keychain chain(folder);
            ASSERT_TRUE(chain.set("wifisetupqrcode", "data")) << c.what;
            c.damage(chain);
        }
        // The capture begins before the keychain is reopened, so the message is caught whether
        // opening or the first read logs it.
        compat::LogCapture log;
        kit::Keychain reopened(folder);
        EXPECT_EQ(reopened.get("wifisetupqrcode"), std::nullopt) << c.what;
        EXPECT_TRUE(log.contains("counts as empty")) << c.what;
        // Writing goes on with a sound file.
        ASSERT_TRUE(reopened.set("next", "1")) << c.what;
        // Read through yet another keychain, so the value must have reached the disk in a form
        // that opens again.
        EXPECT_EQ(kit::Keychain(folder).get("next"), "1") << c.what;
    }
}

TEST_F(KeychainTest, AFailedWriteChangesNothing) {
    kit::Keychain chain(folder);
    ASSERT_TRUE(chain.set("a", "1"));
    // The temporary the write goes through cannot be made (a folder holds its name).
    fs::create_directories(chain.itemsFile().string() + ".tmp");
    // The refused write must leave both sides alone: the next line asks the open keychain, the one
    // after it a fresh one reading the file.
    EXPECT_FALSE(chain.set("a", "2"));
    EXPECT_EQ(chain.get("a"), "1");
    EXPECT_EQ(kit::Keychain(folder).get("a"), "1");
}

}  // namespace
