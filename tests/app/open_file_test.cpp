// Files handed to the program by a "file:" address: clip archives made with the zip tool (and
// with Python's zipfile for a hostile entry name) open playback by their channel count; an
// exchange file reaches the home screen's import; anything else is refused.
#include <gtest/gtest.h>

#include <map>

#include "app/VistamoorAppDelegate.h"
#include "app_test_support.h"
#include "compat/Log.h"
#include "kit/Application.h"
#include "kit/RunLoop.h"

namespace {

using apptest::readFile;
using apptest::writeFile;
namespace fs = std::filesystem;

// A recording whose header announces `channelBits` (flags: wrap point and channel bits).
std::string recording(uint32_t channelBits) {
    // The header takes 92 bytes: 80, then 8 zero bytes, then the channel bits as four bytes,
    // lowest first, at offsets 88 to 91. For 0x13 these four are 13 00 00 00. Shifting them out
    // one by one keeps the layout the same whatever the machine's byte order.
    std::string b(80, '\0');
    b[0] = 'K', b[1] = 'Z';
    b[76] = 0x06;
    b += std::string(8, '\0');
    for (int i = 0; i < 4; ++i) b += char((channelBits >> (8 * i)) & 0xFF);
    return b + "\xff\xff" + "frames";
}

class OpenFileTest : public testing::Test {
protected:
    OpenFileTest() {
        VistamoorAppDelegate::Config c;
        c.paths = app::AppPaths::under(dir.path());
        c.preferredLanguages = std::vector<std::string>{"en-US"};
        c.deviceName = "Test phone";
        c.toneFolder = dir / "sounds";
        delegate = std::make_unique<VistamoorAppDelegate>(c, AppServices::nullServices());
        app = std::make_unique<kit::Application>(*delegate);
        // The recording screen has to be set before launch, since launch already sends it notices.
        // Draining the main loop afterwards runs work queued during launch, so each test body
        // starts from a settled program.
        delegate->setAddrView(home);
        app->launch({});
        kit::RunLoop::main().runUntilIdle();
    }
    ~OpenFileTest() override {
        delegate.reset();
        app.reset();
        kit::RunLoop::main().runUntilIdle();
    }

    // A clip archive "<name>.avz" made by the zip tool from the given files.
    std::string archive(const std::string& name, const std::map<std::string, std::string>& files) {
        // Archives of different names get folders of their own, so their files do not mix. The
        // shell changes into the folder first, which gives the entries bare names such as
        // "clip1.idx" instead of full paths. Names stand between single quotes: spaces are fine,
        // but a single quote in a name would end the argument early.
        const std::string folder = dir / ("make-" + name);
        std::string list;
        for (const auto& [file, content] : files) {
            writeFile(folder + "/" + file, content);
            list += " '" + file + "'";
        }
        const std::string zip = dir / ("outside/" + name + ".avz");
        fs::create_directories(fs::path(zip).parent_path());
        EXPECT_EQ(std::system(("cd '" + folder + "' && zip -q '" + zip + "'" + list).c_str()), 0);
        return zip;
    }

    // Members are destroyed in reverse order, so the folder goes last, after the objects that work
    // in it. The log capture exists before the constructor's body builds the delegate and
    // launches.
    apptest::TempDir dir;
    compat::LogCapture log;
    std::shared_ptr<apptest::RecordingHomeScreen> home = std::make_shared<apptest::RecordingHomeScreen>();
    std::unique_ptr<VistamoorAppDelegate> delegate;
    std::unique_ptr<kit::Application> app;

    // What the home screen was asked about handed-over files (the launch's notices left out).
    std::vector<std::string> fileCalls() const {
        std::vector<std::string> out;
        // Matching at position 0 makes these prefix tests: "importAction my book.xml" and
        // "playChannelChoose" both pass, while a call that merely contains "play" further on does
        // not.
        for (const std::string& call : home->seen())
            if (call.rfind("import", 0) == 0 || call.rfind("play", 0) == 0 || call == "handleImportFileEnd")
                out.push_back(call);
        return out;
    }
};

// The number of set bits decides the call, not their value: 0x4 has one bit and plays at once, as
// does 0x0, while 0x13 (binary 10011) has three and asks for a channel first.
TEST_F(OpenFileTest, ClipArchivesOpenPlaybackByTheirChannels) {
    struct Case {
        const char* what;
        uint32_t channels;
        const char* call;
    };
    const Case cases[] = {
        {"one channel", 0x4, "playAction"},
        {"no channel bits", 0x0, "playAction"},
        {"three channels", 0x13, "playChannelChoose"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new name for each case (clip1, clip2, clip3) keeps files unpacked by an earlier case
        // from satisfying the checks of a later one.
        const std::string name = "clip" + std::to_string(++n);
        const std::string zip = archive(name, {{name + ".ZKV", recording(c.channels)}, {name + ".idx", "index"}});
        // Without this the calls of the previous case would still be listed and the comparison
        // with a single call would fail.
        home->calls.clear();
        EXPECT_TRUE(delegate->openURL("file://" + zip));
        EXPECT_EQ(fileCalls(), std::vector<std::string>{c.call});
        EXPECT_EQ(delegate->emailFileCHMask, c.channels);
        EXPECT_EQ(delegate->emailFilePath, delegate->appEmailBackupPath + "/" + name + ".ZKV");
        EXPECT_EQ(readFile(delegate->emailFilePath), recording(c.channels));
        EXPECT_TRUE(fs::exists(delegate->appEmailBackupPath + "/" + name + ".idx"));
        EXPECT_TRUE(delegate->isDownloadDone);
    }
}

TEST_F(OpenFileTest, IncompleteOrHostileArchivesOpenNothing) {
    // A recording without its index is not played. openURL still answers true, so its result tells
    // that the address was taken, not that something opened; the empty call list is what shows the
    // refusal.
    const std::string noIndex = archive("noindex", {{"a.zkv", recording(1)}});
    EXPECT_TRUE(delegate->openURL("file://" + noIndex));
    EXPECT_TRUE(fileCalls().empty());

    // An entry that climbs out of the unpacking folder refuses the archive whole.
    const std::string evil = dir / "outside/evil.avz";
    const std::string script = "import zipfile\nz = zipfile.ZipFile('" + evil +
                               "', 'w')\nz.writestr('../../escaped.zkv', 'x')\nz.writestr('b.idx', 'i')\nz.close()\n";
    writeFile(dir / "make-evil.py", script);
    ASSERT_EQ(std::system(("python3 '" + (dir / "make-evil.py") + "'").c_str()), 0);
    EXPECT_TRUE(delegate->openURL("file://" + evil));
    EXPECT_TRUE(fileCalls().empty());
    // The entry name climbs two levels, so the file is looked for beside the temporary folder, in
    // Documents and in the root of the test folder.
    EXPECT_FALSE(fs::exists(delegate->appBackupTempPath + "/../escaped.zkv"));
    EXPECT_FALSE(fs::exists(dir / "Documents/escaped.zkv"));
    EXPECT_FALSE(fs::exists(dir / "escaped.zkv"));

    // A few hundred KiB that unpack to 512 MiB: refused before a byte is written.
    const std::string bomb = dir / "outside/bomb.avz";
    // The script streams 512 blocks of 1 MiB zeros, which deflate to very little. The size is not
    // known when the entry is opened, hence force_zip64.
    writeFile(dir / "make-bomb.py", "import zipfile\nwith zipfile.ZipFile('" + bomb +
                                        "', 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                        "    with z.open('a.zkv', 'w', force_zip64=True) as f:\n"
                                        "        for _ in range(512): f.write(bytes(1 << 20))\n"
                                        "    z.writestr('a.idx', 'i')\n");
    ASSERT_EQ(std::system(("python3 '" + (dir / "make-bomb.py") + "'").c_str()), 0);
    // Guards the premise: the archive itself must stay under 4 MiB, so that its declared contents
    // and not its own size cause the refusal.
    ASSERT_LT(fs::file_size(bomb), 4u << 20);
    EXPECT_TRUE(delegate->openURL("file://" + bomb));
    EXPECT_TRUE(fileCalls().empty());
    EXPECT_TRUE(log.contains("entries declare more than the size limit"));
    uint64_t left = 0;
    // The limit is 1 MiB rather than zero because Documents may also hold small files of the
    // program itself.
    for (const auto& e : fs::recursive_directory_iterator(dir / "Documents"))
        if (e.is_regular_file()) left += e.file_size();
    EXPECT_LT(left, 1u << 20) << "nothing of the archive stays";
}

TEST_F(OpenFileTest, ExchangeFilesGoToTheHomeScreen) {
    writeFile(dir / "outside/my book.xml", "<vistamoor/>");
    // The address carries the space as %20 and must be decoded before the file is looked up. The
    // home screen is then told the plain name, and the content is found under that name in the
    // temporary folder.
    EXPECT_TRUE(delegate->openURL("file://" + dir / "outside/my%20book.xml"));
    EXPECT_EQ(fileCalls(), std::vector<std::string>{"importAction my book.xml"});
    EXPECT_EQ(delegate->emailFilePath, delegate->appBackupTempPath + "/my book.xml");
    EXPECT_EQ(readFile(delegate->emailFilePath), "<vistamoor/>");
}

TEST_F(OpenFileTest, OtherAddressesAreRefused) {
    writeFile(dir / "outside/notes.txt", "text");
    // Each address fails for one reason only: the first has an accepted ending but no file, the
    // second has the same ending but another scheme, and the third names a real file of a kind
    // that is not handled.
    EXPECT_FALSE(delegate->openURL("file://" + dir / "outside/missing.xml")) << "no such file";
    EXPECT_FALSE(delegate->openURL("https://example.invalid/book.xml"));
    EXPECT_TRUE(delegate->openURL("file://" + dir / "outside/notes.txt")) << "taken, then cancelled";
    EXPECT_TRUE(log.contains("handleOpenURL: cancel"));
    EXPECT_TRUE(fileCalls().empty());
}

}  // namespace
