// The login side tasks: LAN addresses by MAC, logos kept by checksum (downloaded from the
// simulated device), the home-automation page unpacked from a real zip, the damaged-disk notice
// and channel titles.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <fstream>

#include "app/FileUtilities.h"
#include "app/LoginSideTasks.h"
#include "device/CGIRecords.h"
#include "session_support.h"
#include "side_tasks_support.h"
#include "tests/support/DevSim.h"

namespace fs = std::filesystem;
using testsupport::makeEntry;

namespace {

// ---------------------------------------------------------------------------------------------
// Pure decisions.

TEST(SideTaskRules, LastPathPartTakesOnlyAPlainFileName) {
    // The limit counts characters of the last part alone, not of the whole path. An expected
    // nullopt means that the path is refused outright rather than shortened or repaired.
    struct Case {
        const char* path;
        size_t limit;
        std::optional<std::string> expected;
    } cases[] = {
        {"/logo/brand.png", 127, "brand.png"},
        {"C:\\logo\\brand.png", 127, "brand.png"},
        {"brand.png", 127, "brand.png"},
        {"/a/b\\c/d.png", 127, "d.png"},
        {"/logo/", 127, std::nullopt},              // ends in a separator
        {"/logo\\", 127, std::nullopt},
        {"", 127, std::nullopt},
        {"/logo/..", 127, std::nullopt},            // would leave the folder
        {"/logo/.", 127, std::nullopt},
        {"../../../etc/passwd", 127, "passwd"},     // only the last part is ever used
        {"/x/abcdefgh", 8, "abcdefgh"},             // at the limit
        {"/x/abcdefghi", 8, std::nullopt},          // longer parts are not taken
    };
    for (const Case& c : cases) EXPECT_EQ(app::lastPathPart(c.path, c.limit), c.expected) << c.path;
    // The explicit length of 3 keeps the NUL inside the name. Built from the literal alone, the
    // view would end after "a" and test an ordinary name.
    EXPECT_FALSE(isPlainFileName(std::string_view("a\0b", 3)));
}

// Bytes pair up low byte first, so 01 02 is 0x0201, and a lone last byte is added as it is: 01 02
// 03 gives 0x0204. In the wrapping row 0xffff + 0x0002 is 0x10001, of which 16 bits keep 0x0001.
TEST(SideTaskRules, LogoChecksumSumsLittleEndianWordsAndAnOddLastByte) {
    struct Case {
        std::vector<uint8_t> bytes;
        uint16_t expected;
    } cases[] = {
        {{}, 0},
        {{0x01, 0x02}, 0x0201},
        {{0x01, 0x02, 0x03}, 0x0201 + 0x03},  // odd size: the last byte once
        {{0xff, 0xff, 0x02, 0x00}, 0x0001},   // wraps at 16 bits
        {{0x10}, 0x10},
    };
    // The empty row may pass a null pointer, since data() of an empty vector need not point
    // anywhere. The size of 0 has to be enough to answer 0.
    for (const Case& c : cases) EXPECT_EQ(app::logoChecksum(c.bytes.data(), c.bytes.size()), c.expected);
    // The number is taken after the last underscore, so "a_b_77" gives 77 and underscores earlier
    // in the name do no harm. Without an underscore the answer is 0.
    EXPECT_EQ(app::logoFolderChecksum("0f0e-aa_123"), 123u);
    EXPECT_EQ(app::logoFolderChecksum("a_b_77"), 77u);
    EXPECT_EQ(app::logoFolderChecksum("nounderscore"), 0u);
}

TEST(SideTaskRules, LanSearchResultUpdatesOnlyWhatChanged) {
    // The search result stays fixed while the rows vary what the entry holds. Address and port
    // matter only with method 2, where a difference in either one asks for storing. The rows with
    // methods 0, 1 and 3 ask for a reset, even where address and port already match.
    const SearchDeviceResult found{"192.168.1.20", "00:11:22:33:44:55", 8080};
    struct Case {
        uint8_t method;
        std::string address;
        int port;
        app::LanSearchUpdate expected;
    } cases[] = {
        {2, "192.168.1.20", 8080, app::LanSearchUpdate::none},
        {2, "192.168.1.20", 80, app::LanSearchUpdate::storeAddress},
        {2, "192.168.1.21", 8080, app::LanSearchUpdate::storeAddress},
        {2, "", 8080, app::LanSearchUpdate::storeAddress},
        {3, "192.168.1.20", 8080, app::LanSearchUpdate::resetMethod},
        {1, "", 0, app::LanSearchUpdate::resetMethod},
        {0, "", 0, app::LanSearchUpdate::resetMethod},
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::lanSearchUpdate(c.method, c.address, c.port, found), c.expected)
            << int(c.method) << " " << c.address << ":" << c.port;
}

// The line break divides title from message and belongs to neither. Text without one is all
// message, with an empty title, so nothing of the notice is lost.
TEST(SideTaskRules, HDDInfoSplitsTitleAndMessage) {
    EXPECT_EQ(app::splitHDDInfo("Gate\nHDD(1) is damaged").title, "Gate");
    EXPECT_EQ(app::splitHDDInfo("Gate\nHDD(1) is damaged").message, "HDD(1) is damaged");
    EXPECT_EQ(app::splitHDDInfo("HDD(1) is damaged").title, "");
    EXPECT_EQ(app::splitHDDInfo("HDD(1) is damaged").message, "HDD(1) is damaged");
}

// ---------------------------------------------------------------------------------------------
// Fixture: a session over a test host, the side tasks over a home screen with real folders.

class SideTasks : public ::testing::Test {
protected:
    // Work that an earlier test left queued on the shared main loop runs here, before this test
    // sets anything up that it could disturb.
    SideTasks() { kit::RunLoop::main().runUntilIdle(); }
    // This body runs before the members are destroyed, so callbacks still queued on the main loop
    // find the tasks and the screen alive.
    ~SideTasks() override { kit::RunLoop::main().runUntilIdle(); }

    // Makes an entry on the simulated device's address and lists it on the screen. The list is
    // changed without the host's lock, so call this before starting work that may read it from
    // another thread.
    std::shared_ptr<AddrItem> entry(int port, const std::string& uuid = "0f0e0d0c-0000-4000-8000-00000000abcd") {
        auto item = makeEntry(0, "127.0.0.1", port);
        item->setUuid(uuid);
        screen->entries.push_back(item);
        return item;
    }
    std::string logoRoot() { return screen->appLOGOPath(); }

    // The order of these members matters. The screen creates its folders below dir, the session
    // takes sessionHost, and the tasks take both session and screen. Destruction runs backwards,
    // so the tasks go first, while what they refer to still exists.
    testsupport::TempDir dir;
    std::shared_ptr<testsupport::TestHost> sessionHost = std::make_shared<testsupport::TestHost>();
    DeviceSession session{sessionHost, nullptr};
    std::shared_ptr<testsupport::SideHost> screen = std::make_shared<testsupport::SideHost>(dir.path());
    LoginSideTasks tasks{session, screen};
};

// Encodes bytes for the body_b64 fields of the simulator's JSON, which could not carry raw bytes
// such as 0x89 or NUL directly. Three bytes form 24 bits, read as four groups of 6 from the top.
std::string b64(const std::string& bytes) {
    static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap round to a huge number for inputs
    // shorter than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts to uint8_t keep bytes from 0x80 up from being sign-extended where char is
        // signed, which would set all the higher bits of v.
        uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out += a[(v >> s) & 63];
    }
    // One or two bytes are left over. The missing ones count as zero bits and padding fills the
    // group to four characters: the single byte 0x01 becomes "AQ==", and two bytes give three
    // characters and one "=".
    if (i < bytes.size()) {
        uint32_t v = uint8_t(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= uint8_t(bytes[i + 1]) << 8;
        out += a[(v >> 18) & 63];
        out += a[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? a[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Uses the same checksum function as the code under test, so the logo tests check how a sum is
// used and not how it is computed. The fixed values in the checksum table cover the latter.
uint16_t sumOf(const std::string& bytes) {
    return app::logoChecksum(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// A logo-shaped body of odd size (so the last byte counts once).
const std::string kLogo = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(1000, '\x5a') + "\x01";

TEST_F(SideTasks, LogoRulesAsATable) {
    // The size is 8 + 1000 + 1 = 1009. Should the body ever be edited to an even size, the odd
    // last byte would silently drop out of these tests, so this stops them.
    ASSERT_EQ(kLogo.size() % 2, 1u);
    const uint16_t good = sumOf(kLogo);
    testsupport::DevSim sim(R"({"http": {"routes": [
      {"path": "/logo/brand.png", "body_b64": ")" + b64(kLogo) + R"(", "content_type": "image/png"},
      {"path": "/logo/missing.png", "status": 404, "reason": "Not Found", "body": "no"}]}})");
    ASSERT_TRUE(sim.ok()) << sim.error();

    struct Case {
        const char* name;
        const char* devicePath;
        uint16_t checksum;
        // A name ending in "/" stands for an empty folder, and its content is ignored.
        std::vector<std::pair<std::string, std::string>> before;  // files under the logo folder
        bool requested;                                           // the device was asked
        // Folders are listed as well as files, in sorted order, so a stored logo shows up as two
        // names: its folder and the file in it.
        std::vector<std::string> after;                           // files under the logo folder
        // False does not mean that no logo is on disk. In the row that is kept without asking,
        // brand.png stays in its folder, but this call does not point logoFilePath at it.
        bool logoKept;                                            // logoFilePath names the logo
    };
    const std::string id = "0f0e0d0c-0000-4000-8000-00000000abcd";
    // A logo's folder is named by the uuid, an underscore and the checksum in decimal. The name
    // alone therefore tells whether the stored logo is the one the device offers now.
    const std::string goodFolder = id + "_" + std::to_string(good);
    // The two kinds of failure leave different traces. A body with the wrong checksum leaves its
    // folder behind, empty, while a failed request leaves no folder. The empty folder does not
    // block a later try, as the row that downloads again shows.
    const Case cases[] = {
        {"odd-sized logo with its checksum is stored", "/logo/brand.png", good, {}, true,
         {goodFolder, goodFolder + "/brand.png"}, true},
        {"checksum mismatch keeps no logo", "/logo/brand.png", uint16_t(good + 1), {}, true,
         {id + "_" + std::to_string(uint16_t(good + 1))}, false},
        {"same checksum, folder with the logo: kept, not asked", "/logo/brand.png", good,
         {{goodFolder + "/brand.png", "old"}}, false, {goodFolder, goodFolder + "/brand.png"}, false},
        {"same checksum, empty folder: downloaded again", "/logo/brand.png", good, {{goodFolder + "/", ""}}, true,
         {goodFolder, goodFolder + "/brand.png"}, true},
        {"other checksum: old folder replaced", "/logo/brand.png", good, {{id + "_9/brand.png", "old"}}, true,
         {goodFolder, goodFolder + "/brand.png"}, true},
        {"path ending in a separator: nothing", "/logo/", good, {}, false, {}, false},
        {"path naming the parent: nothing", "/logo/..", good, {}, false, {}, false},
        {"failed request removes the folder", "/logo/missing.png", good, {}, true, {}, false},
        {"another device's logo is left alone", "/logo/brand.png", good, {{"other-uuid_5/x.png", "x"}}, true,
         {goodFolder, goodFolder + "/brand.png", "other-uuid_5", "other-uuid_5/x.png"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one logo folder. What an earlier row stored would otherwise decide
        // whether this row asks the device.
        removeFilesAtPath(logoRoot(), false);
        for (const auto& [file, content] : c.before) {
            // For a name ending in "/" the parent path is the folder itself, so this line creates
            // it and the next one has nothing to write.
            fs::create_directories(fs::path(logoRoot() + "/" + file).parent_path());
            if (file.back() != '/') testsupport::writeFile(logoRoot() + "/" + file, content);
        }
        // Forgets the requests of earlier rows, so that the captured list answers for this row
        // alone.
        sim.clearCaptured();
        screen->entries.clear();
        auto item = entry(sim.port());
        // A path that no row expects. Rows that keep a logo must replace it; in the others only a
        // difference from the good path is checked, so it may stay or be cleared.
        item->setLogoFilePath("stale");

        tasks.handleLOGO(item, c.devicePath, c.checksum);
        // The download goes on after handleLOGO returns, and its end is seen by the flag falling
        // to 0. The loop must be driven meanwhile, because work queued for the main thread runs on
        // this thread only while it is driven.
        ASSERT_TRUE(testsupport::driveUntil([&] { return item->isLOGODownload == 0; }));
        EXPECT_EQ(!sim.captured().empty(), c.requested);
        EXPECT_EQ(testsupport::filesBelow(logoRoot()), c.after);
        if (c.logoKept) {
            EXPECT_EQ(item->logoFilePath(), logoRoot() + "/" + goodFolder + "/brand.png");
            EXPECT_EQ(testsupport::readFile(item->logoFilePath()), kLogo);
            EXPECT_TRUE(item->bUpdateLogo);
        } else if (c.requested || !c.before.empty()) {
            // The two rows with a refused path are left out: they neither ask the device nor start
            // with files, so this test claims nothing about their logoFilePath.
            EXPECT_NE(item->logoFilePath(), logoRoot() + "/" + goodFolder + "/brand.png");
        }
        // The fields describing a download in progress must be empty at the end of every row,
        // whether it succeeded, failed or did not start.
        EXPECT_TRUE(item->logoServerPath().empty());
        EXPECT_TRUE(item->logoDownFilePath().empty());
        EXPECT_TRUE(testsupport::filesBelow(screen->documentsPath()).empty()) << "temporary file left";
    }
}

TEST_F(SideTasks, LogoDownloadIsJournalledAndRedrawsTheActivityOfARunningLogin) {
    testsupport::DevSim sim(R"({"http": {"routes": [{"path": "/logo/brand.png", "body_b64": ")" + b64(kLogo) +
                            R"("}]}})");
    ASSERT_TRUE(sim.ok()) << sim.error();
    auto item = entry(sim.port());
    struct LoginRuns : testsupport::SideHost {
        using SideHost::SideHost;
        // Reports a login as running for the whole test, the condition under which the end of a
        // download is expected to redraw the activity view.
        bool bLoginThreadRun() override { return true; }
    };
    auto host = std::make_shared<LoginRuns>(dir.path());
    // entry() listed the item on the fixture's screen, but the tasks below ask this host, so it
    // has to be listed here too.
    host->entries.push_back(item);
    {
        // A second set of tasks is bound to the host with the running login. The block destroys it
        // before the host's records are read below.
        LoginSideTasks login{session, host};
        login.handleLOGO(item, "/logo/brand.png", sumOf(kLogo));
        ASSERT_TRUE(testsupport::driveUntil([&] { return item->isLOGODownload == 0; }));
    }
    const std::string folder = item->uuid() + "_" + std::to_string(sumOf(kLogo));
    // Exactly two records: one opening the download, with the folder name as text and add set, and
    // one closing it, with no text and add cleared. This must be an ASSERT, since the next lines
    // index into the journal.
    ASSERT_EQ(host->journal.size(), 2u);
    EXPECT_EQ(host->journal[0].type, 3);
    EXPECT_EQ(host->journal[0].text, folder);
    EXPECT_TRUE(host->journal[0].add);
    EXPECT_EQ(host->journal[1].text, std::nullopt);
    EXPECT_FALSE(host->journal[1].add);
    // The redraw is one hide followed by one show, so both counters stand at 1.
    EXPECT_EQ(host->activityHides, 1);
    EXPECT_EQ(host->activityShows, 1);
}

// Two devices' logos downloading at the same time each end up with their own bytes: each
// download has a temporary file of its own.
TEST_F(SideTasks, ConcurrentLogoDownloadsNeverShareATemporaryFile) {
    // The bodies differ in letter and length, so bytes of one ending up in the other would show.
    // Sent 500 bytes at a time with 20 ms pauses, they take 7 and 11 or fewer pieces, long enough
    // for the two downloads to overlap.
    const std::string logoA = std::string(3000, 'A') + "a";
    const std::string logoB = std::string(5000, 'B');
    testsupport::DevSim sim(R"({"http": {"routes": [
      {"path": "/a.png", "body_b64": ")" + b64(logoA) + R"(", "chunk_size": 500, "chunk_delay_ms": 20},
      {"path": "/b.png", "body_b64": ")" + b64(logoB) + R"(", "chunk_size": 500, "chunk_delay_ms": 20}]}})");
    ASSERT_TRUE(sim.ok()) << sim.error();
    auto a = entry(sim.port(), "aaaaaaaa-0000-4000-8000-000000000001");
    auto b = entry(sim.port(), "bbbbbbbb-0000-4000-8000-000000000002");
    // The device path comes without a leading slash here, while the simulator's route has one. The
    // request must still reach "/a.png" for the bytes to match.
    tasks.handleLOGO(a, "a.png", sumOf(logoA));
    tasks.handleLOGO(b, "b.png", sumOf(logoB));
    // Wait for both flags: the downloads may end in either order, and the files are compared only
    // when both are in place.
    ASSERT_TRUE(testsupport::driveUntil([&] { return a->isLOGODownload == 0 && b->isLOGODownload == 0; }));
    EXPECT_EQ(testsupport::readFile(a->logoFilePath()), logoA);
    EXPECT_EQ(testsupport::readFile(b->logoFilePath()), logoB);
    EXPECT_TRUE(testsupport::filesBelow(screen->documentsPath()).empty());
}

TEST_F(SideTasks, EntryDeletedDuringItsLogoDownloadIsRemovedUnlessUpgrading) {
    testsupport::DevSim sim(R"({"http": {"routes": [{"path": "/logo/brand.png", "body_b64": ")" + b64(kLogo) +
                            R"("}]}})");
    ASSERT_TRUE(sim.ok()) << sim.error();
    // Both rounds drop the logo and leave logoFilePath empty. The upgrade flag decides only
    // whether the entry itself is taken off the list.
    for (uint8_t upgrading : {0, 1}) {
        SCOPED_TRACE(int(upgrading));
        screen->entries.clear();
        screen->removed.clear();
        removeFilesAtPath(logoRoot(), false);
        auto item = entry(sim.port());
        // Set before the request starts, so the end of the download sees the flag whatever the
        // timing.
        item->deleteFlag = 1;
        item->isUpgradeFW = upgrading;
        tasks.handleLOGO(item, "/logo/brand.png", sumOf(kLogo));
        ASSERT_TRUE(testsupport::driveUntil([&] { return item->isLOGODownload == 0; }));
        EXPECT_EQ(screen->removed.size(), upgrading ? 0u : 1u);
        EXPECT_TRUE(testsupport::filesBelow(logoRoot()).empty()) << "the deleted entry's logo stays";
        EXPECT_TRUE(item->logoFilePath().empty());
    }
}

// Matching goes by the uuid within the name. The other device's file carries the same checksum 5
// and survives, and in the face folder the uuid stands between a prefix and an extension.
TEST_F(SideTasks, RemovesOnlyTheEntrysLogoAndFaceFiles) {
    auto item = entry(1);
    fs::create_directories(logoRoot() + "/" + item->uuid() + "_5");
    testsupport::writeFile(logoRoot() + "/" + item->uuid() + "_5/x.png", "x");
    testsupport::writeFile(logoRoot() + "/someone-else_5", "x");
    testsupport::writeFile(screen->appFacePath() + "/face_" + item->uuid() + ".jpg", "x");
    testsupport::writeFile(screen->appFacePath() + "/face_other.jpg", "x");
    item->setLogoFilePath("x");
    tasks.removeLOGOPathFile(item);
    tasks.removeFacePathFile(item);
    // The listing includes folders, so this also proves that the entry's logo folder itself is
    // gone and not merely emptied.
    EXPECT_EQ(testsupport::filesBelow(logoRoot()), std::vector<std::string>{"someone-else_5"});
    EXPECT_EQ(testsupport::filesBelow(screen->appFacePath()), std::vector<std::string>{"face_other.jpg"});
    EXPECT_TRUE(item->logoFilePath().empty());

    // An entry without a uuid matches no file (every name contains the empty text).
    auto nameless = entry(1, "");
    tasks.removeLOGOPathFile(nameless);
    EXPECT_EQ(testsupport::filesBelow(logoRoot()), std::vector<std::string>{"someone-else_5"});
}

// ---------------------------------------------------------------------------------------------
// Home-automation page.

class HomePage : public SideTasks {
protected:
    HomePage() { cap->bValid = 1; }
    // Releases what the record holds; the record itself belongs to the unique_ptr. Both are gone
    // before the base destructor drains the main loop, so queued work must not keep a pointer to
    // cap.
    ~HomePage() override { ZKV::freeCapabilityRecord(cap.get()); }

    // A zip made by the real `zip` tool (or python's zipfile for names zip will not store).
    std::string makeZip(const std::string& name, const std::string& script) {
        // Every archive name gets a working folder of its own, so the "ha" folder that one script
        // makes does not end up in another's archive.
        const std::string work = dir.file("zipwork-" + name);
        fs::create_directories(work);
        // The redirection hides the output of the chain's last command, so a failure reports the
        // script text instead. It is an EXPECT because ASSERT returns without a value and cannot
        // be used in a function that returns a string.
        EXPECT_EQ(testsupport::run("cd '" + work + "' && " + script + " >/dev/null 2>&1"), 0) << script;
        return work + "/" + name;
    }
    // Fills the offer in the capability record, to be called before run(). snprintf cuts text that
    // does not fit its field without a word, so keep versions and paths short.
    void offer(const std::string& version, const std::string& downloadPath) {
        std::snprintf(cap->homeCtrl.chVersion, sizeof cap->homeCtrl.chVersion, "%s", version.c_str());
        std::snprintf(cap->homeCtrl.chDownloadPath, sizeof cap->homeCtrl.chDownloadPath, "%s", downloadPath.c_str());
    }
    // Calls the page handling as for a device on 127.0.0.1. The block and the command live only
    // until this returns, and the tests read the outcome right afterwards without driving the main
    // loop, so the whole download and unpacking has to happen inside the call.
    void run(const std::shared_ptr<AddrItem>& item, int port) {
        ZKV::_tagZKV_CGIInfo block{};
        block.iCGICatagoryID = 10;
        block.connectMethod = 1;
        std::snprintf(block.chIPAddr, sizeof block.chIPAddr, "127.0.0.1");
        std::snprintf(block.chPort, sizeof block.chPort, "%d", port);
        std::snprintf(block.chUserName, sizeof block.chUserName, "admin");
        auto used = std::make_unique<CGICommand>();
        tasks.handleHAWebPage(item, cap.get(), used.get(), &block);
    }
    std::string haRoot() { return screen->appHomeCtrlPath(); }

    std::unique_ptr<ZKV::_tagZKV_Capability> cap = std::make_unique<ZKV::_tagZKV_Capability>();
};

TEST_F(HomePage, PageArchiveIsUnpackedIntoItsVersionFolder) {
    // The script zips the folder "ha" and not its contents, so the entry names start with "ha/"
    // and that folder appears again below the version folder.
    const std::string zipFile = makeZip("page.zip",
                                        "mkdir -p ha/img && echo '<html>home</html>' > ha/index.htm && "
                                        "echo pic > ha/img/a.png && zip -r page.zip ha");
    testsupport::DevSim sim(R"({"http": {"routes": [{"path": "/ha/page.zip", "body_file": ")" + zipFile +
                            R"(", "content_type": "application/zip"}]}})");
    ASSERT_TRUE(sim.ok()) << sim.error();
    auto item = entry(sim.port());
    offer("v2.1", "/ha/page.zip");
    run(item, sim.port());

    const std::string page = haRoot() + "/" + item->uuid() + "/v2.1/ha/index.htm";
    EXPECT_EQ(item->haWebPath(), page);
    // The line break at the end comes from echo.
    EXPECT_EQ(testsupport::readFile(page), "<html>home</html>\n");
    EXPECT_EQ(testsupport::filesBelow(haRoot() + "/" + item->uuid()),
              (std::vector<std::string>{"v2.1", "v2.1/ha", "v2.1/ha/img", "v2.1/ha/img/a.png", "v2.1/ha/index.htm"}))
        << "the archive is deleted after unpacking";
    // One record opens the download and one closes it, as for a logo, but with type 1 instead of
    // 3.
    ASSERT_EQ(screen->journal.size(), 2u);
    EXPECT_EQ(screen->journal[0].type, 1);
    EXPECT_TRUE(screen->journal[0].add);
    EXPECT_FALSE(screen->journal[1].add);

    // The same version again: the page on disk is used, the device is not asked.
    sim.clearCaptured();
    // Cleared so that the next check proves the second call set the path again, and did not just
    // find the value of the first.
    item->setHaWebPath({});
    run(item, sim.port());
    EXPECT_EQ(item->haWebPath(), page);
    EXPECT_TRUE(sim.captured().empty());

    // A new version replaces the old one.
    offer("v3", "/ha/page.zip");
    run(item, sim.port());
    // The device serves the same archive as before, so only the version text leads to the new
    // folder.
    EXPECT_EQ(item->haWebPath(), haRoot() + "/" + item->uuid() + "/v3/ha/index.htm");
    EXPECT_FALSE(fs::exists(haRoot() + "/" + item->uuid() + "/v2.1"));
}

TEST_F(HomePage, HostileArchivesAndNamesLeaveNothingBehind) {
    // Holds a good page before the bad entry, so the test shows that the whole archive is given up
    // and not just the one entry. Unpacked in HA/uuid/v1, "../../escaped.txt" would land in HA;
    // taken from HA/uuid it would land in the temporary folder itself. Both places are checked
    // below.
    const std::string dotdot = makeZip(
        "dotdot.zip", "/usr/bin/python3 -c \"import zipfile; z=zipfile.ZipFile('dotdot.zip','w'); "
                      "z.writestr('ha/index.htm','ok'); z.writestr('../../escaped.txt','bad'); z.close()\"");
    const std::string absolute = makeZip(
        "absolute.zip", "/usr/bin/python3 -c \"import zipfile; z=zipfile.ZipFile('absolute.zip','w'); "
                        "z.writestr('ha/index.htm','ok'); z.writestr('/tmp/escaped-abs.txt','bad'); z.close()\"");
    // With --symlinks zip stores the link itself. Without it zip would follow the link and try to
    // pack the whole file system.
    const std::string symlink =
        makeZip("link.zip", "mkdir -p ha && echo ok > ha/index.htm && ln -s / ha/root && zip -r --symlinks link.zip ha");
    testsupport::DevSim sim(R"({"http": {"routes": [
      {"path": "/dotdot.zip", "body_file": ")" + dotdot + R"("},
      {"path": "/absolute.zip", "body_file": ")" + absolute + R"("},
      {"path": "/link.zip", "body_file": ")" + symlink + R"("},
      {"path": "/broken.zip", "body": "PK not really a zip"},
      {"path": "/gone.zip", "status": 404, "reason": "Not Found", "body": "no"}]}})");
    ASSERT_TRUE(sim.ok()) << sim.error();

    struct Case {
        const char* name;
        std::string version, downloadPath;
        // False marks offers turned down before any request: the version or the path alone is
        // enough to refuse them.
        bool asked;
    } cases[] = {
        {"entry with ..", "v1", "/dotdot.zip", true},
        {"absolute entry", "v1", "/absolute.zip", true},
        {"symbolic link entry", "v1", "/link.zip", true},
        {"not a zip", "v1", "/broken.zip", true},
        {"download fails", "v1", "/gone.zip", true},
        {"download path ends in a separator", "v1", "/pages/", false},
        {"no download path", "v1", "", false},
        {"version naming the parent folder", "..", "/dotdot.zip", false},
        {"version with a separator", "../../outside", "/dotdot.zip", false},
    };
    // One entry goes through all rows with no cleaning in between, so anything a row leaves
    // behind, on disk or in haWebPath, fails the checks.
    auto item = entry(sim.port());
    const std::string deviceFolder = haRoot() + "/" + item->uuid();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.clearCaptured();
        offer(c.version, c.downloadPath);
        run(item, sim.port());
        EXPECT_EQ(!sim.captured().empty(), c.asked);
        EXPECT_TRUE(item->haWebPath().empty());
        EXPECT_TRUE(testsupport::filesBelow(deviceFolder).empty()) << "the next capability read tries again";
        // filesBelow answers an empty list for a missing folder too, so this line adds that the
        // device's own folder exists and is the only thing below the root.
        EXPECT_EQ(testsupport::filesBelow(haRoot()), std::vector<std::string>{item->uuid()});
        EXPECT_FALSE(fs::exists(dir.file("escaped.txt")));
        EXPECT_FALSE(fs::exists(haRoot() + "/escaped.txt"));
        EXPECT_FALSE(fs::exists("/tmp/escaped-abs.txt"));
    }
}

// ---------------------------------------------------------------------------------------------
// LAN search.

TEST_F(SideTasks, LanSearchFindsAddressesByMacForIdleEntries) {
    // The first address is in capitals here and in small letters in its entry, the second the
    // other way round, so the comparison must ignore case on both sides.
    screen->found = {{"10.0.0.5", "AA:BB:CC:00:00:01", 80},
                     {"10.0.0.6", "aa:bb:cc:00:00:02", 8080},
                     {"10.0.0.7", "aa:bb:cc:00:00:03", 81},
                     {"10.0.0.8", "aa:bb:cc:00:00:04", 82}};
    // lanAddress, lanPort and method are what the entry holds before the search. In the tunnel row
    // the address was found, yet only the method goes back to 0 and the address stays empty.
    struct Row {
        const char* mac;
        uint8_t method;
        std::string lanAddress;
        int lanPort;
        uint8_t loginState;
        uint8_t expectedMethod;
        std::string expectedAddress;
        int expectedPort;
    } rows[] = {
        {"aa:bb:cc:00:00:01", 2, "10.0.0.5", 80, 0, 2, "10.0.0.5", 80},       // same: left
        {"AA:BB:CC:00:00:02", 2, "10.0.0.99", 8080, 0, 2, "10.0.0.6", 8080},  // moved: stored
        {"aa:bb:cc:00:00:03", 3, "", 0, 0, 0, "", 0},                         // tunnel: race again
        {"aa:bb:cc:00:00:04", 3, "", 0, 1, 3, "", 0},                         // logging in: untouched
        {"aa:bb:cc:00:00:09", 1, "", 0, 0, 1, "", 0},                         // not found
        {"", 3, "", 0, 0, 3, "", 0},                                          // no MAC
    };
    std::vector<std::shared_ptr<AddrItem>> items;
    for (const Row& r : rows) {
        // All entries share the uuid "x", so only the MAC can tell them apart.
        auto item = entry(1, "x");
        item->setMacAddress(r.mac);
        item->connectMethod = r.method;
        item->setLoginIpAddress(r.lanAddress);
        item->loginPort = r.lanPort;
        item->loginState = r.loginState;
        items.push_back(item);
    }
    tasks.firstSearch();
    // The search clears its flag before its finish reaches the main thread: wait for the finish
    // (the moved entry's address becomes valid) too.
    ASSERT_TRUE(testsupport::driveUntil([&] {
        return !tasks.isLocalSearchThreadRun() && screen->searches == 1 && items[1]->isGetIPValid;
    }));
    kit::RunLoop::main().runUntilIdle();
    // The pair holds maxResults and then mode, as the host recorded them.
    EXPECT_EQ(screen->searchArgs, std::make_pair(100, 224));
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(items[i]->connectMethod, rows[i].expectedMethod);
        EXPECT_EQ(items[i]->loginIpAddress(), rows[i].expectedAddress);
        EXPECT_EQ(items[i]->loginPort, rows[i].expectedPort);
    }
    EXPECT_TRUE(items[1]->isGetIPValid);
    // All four results are kept, including the one whose entry was logging in and was left alone.
    EXPECT_EQ(tasks.searchResults().size(), 4u);
}

TEST_F(SideTasks, ReSearchResetsIdleEntriesAndSearchesOnceMoreWhenOneRuns) {
    auto idle = entry(1);
    idle->connectMethod = 3;
    idle->isGetIPValid = true;
    auto busy = entry(1, "busy");
    busy->connectMethod = 2;
    // A value other than 0 here marks the entry as busy, so the reset must pass it by and leave
    // its method at 2.
    busy->cgiAction = 4;

    // A search that holds until released, so the second request comes while it runs.
    struct SlowSearch : testsupport::SideHost {
        using SideHost::SideHost;
        // Stops the searching thread until the test opens the gate, then lets the base class count
        // the search and answer. The gate stays open, so the later searches run straight through.
        std::vector<SearchDeviceResult> searchLAN(int maxResults, int mode) override {
            std::unique_lock l(gate);
            opened.wait(l, [&] { return open; });
            return SideHost::searchLAN(maxResults, mode);
        }
        std::mutex gate;
        std::condition_variable opened;
        bool open = false;
    };
    auto host = std::make_shared<SlowSearch>(dir.path());
    host->entries = {idle, busy};
    {
        LoginSideTasks side{session, host};
        // The resets checked next are visible at once, while the search is still held and before
        // the main loop is driven, so they happen within the call itself.
        side.reSearch();
        EXPECT_EQ(idle->connectMethod, 0);
        EXPECT_FALSE(idle->isGetIPValid);
        EXPECT_EQ(busy->connectMethod, 2);
        EXPECT_TRUE(side.isLocalSearchThreadRun());
        side.reSearch();  // while it runs: once more at its end
        EXPECT_TRUE(side.bNeedResearch);
        {
            // The flag changes under the gate's mutex. Otherwise the searching thread could find
            // it false, miss the notification and then wait for good.
            std::lock_guard l(host->gate);
            host->open = true;
        }
        host->opened.notify_all();
        ASSERT_TRUE(testsupport::driveUntil([&] { return !side.isLocalSearchThreadRun(); }));
        // One search was held and one followed for the request made meanwhile, which makes 2.
        EXPECT_EQ(host->searches, 2);

        // Off Wi-Fi the results of the last search are dropped.
        host->found = {{"10.0.0.5", "aa", 80}};
        side.firstSearch();
        // The count shows that the third search really ran, which the fallen flag alone would not
        // tell.
        ASSERT_TRUE(testsupport::driveUntil([&] { return !side.isLocalSearchThreadRun() && host->searches == 3; }));
        EXPECT_EQ(side.searchResults().size(), 1u);
        host->onWifi = false;
        side.reSearch();
        EXPECT_TRUE(side.searchResults().empty());
        // Off Wi-Fi the request only empties the results: the count still stands at 3, so no
        // search was begun.
        EXPECT_EQ(host->searches, 3);
    }
}

// ---------------------------------------------------------------------------------------------
// Disk notice and channel titles.

TEST_F(SideTasks, DamagedDiskNoticeShowsTitleAndMessageUntilOK) {
    tasks.displayHDDInfo("Gate\nHDD(1,2) is damaged and it is recommended to be replaced.");
    ASSERT_EQ(screen->alerts.size(), 1u);
    EXPECT_EQ(screen->alerts[0].title, "Gate");
    EXPECT_EQ(screen->alerts[0].message, "HDD(1,2) is damaged and it is recommended to be replaced.");
    // Two flags go up together, one on the home screen and one in the tasks, and OK must lower
    // both.
    EXPECT_TRUE(screen->alertShown);
    EXPECT_TRUE(tasks.hddAlertShown());
    // Calls the recorded handler, as pressing OK on a real screen would.
    screen->alerts[0].onOK();
    EXPECT_FALSE(screen->alertShown);
    EXPECT_FALSE(tasks.hddAlertShown());
}

TEST_F(SideTasks, ChannelTitlesMergeAndMarkChanges) {
    auto item = entry(1);
    // Only the first three rows count as channels. The fourth title is filled in below to show
    // that it is neither compared nor marked.
    item->videoSupportCH = 3;
    // Builds a table as a read from the device would deliver it. The limit of 64 includes the
    // closing NUL, so a 70-byte title is already cut to 63 bytes here, before handleDVRTitle sees
    // it.
    auto titles = [](std::vector<std::string> names) {
        auto t = app::newDVRCameraTable();
        for (size_t i = 0; i < names.size(); ++i) std::snprintf((*t)[i].title, 64, "%s", names[i].c_str());
        return t;
    };
    // Reads one row beyond the three channels. It dereferences the entry's table, so call it only
    // after a first handleDVRTitle has put one there.
    auto flags = [&] {
        std::vector<uint32_t> f;
        for (int i = 0; i < 4; ++i) f.push_back((*item->pDVRCamera())[size_t(i)].changed);
        return f;
    };
    // First read: the buffer becomes the table, its rows all marked.
    EXPECT_TRUE(tasks.handleDVRTitle(item, titles({"Door", "Yard", "Hall", "Spare"})));
    EXPECT_EQ(flags(), (std::vector<uint32_t>{1, 1, 1, 0}));
    // Same titles: nothing changed, flags cleared.
    EXPECT_FALSE(tasks.handleDVRTitle(item, titles({"Door", "Yard", "Hall", "Other"})));
    // The fourth title went from "Spare" to "Other", but it lies beyond the three channels, so the
    // answer is false and its flag stays 0.
    EXPECT_EQ(flags(), (std::vector<uint32_t>{0, 0, 0, 0}));
    // One title changed (also only by length); a 70-byte title keeps 63 bytes.
    EXPECT_TRUE(tasks.handleDVRTitle(item, titles({"Door", "Yard2", std::string(70, 'h')})));
    // Row 0 kept "Door", while rows 1 and 2 differ from the titles stored before.
    EXPECT_EQ(flags(), (std::vector<uint32_t>{0, 1, 1, 0}));
    EXPECT_EQ(std::string((*item->pDVRCamera())[2].title), std::string(63, 'h'));
    // These 63 bytes fit whole and equal the title stored from the cut one, so nothing counts as
    // changed.
    EXPECT_FALSE(tasks.handleDVRTitle(item, titles({"Door", "Yard2", std::string(63, 'h')})));
}

}  // namespace
