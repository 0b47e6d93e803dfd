// A damaged database at start-up: every case ends with the backup's entries (or an empty,
// writable database), the damaged files kept aside, a good backup untouched and one notice.
#include <fstream>
#include <random>

#include "HomeScreenFixture.h"

namespace hometest {
namespace {

using apptest::readFile;

enum class Damage { DataPage, Header, Truncated, BothGarbage, Folder, DataPageWhileRunning, NoRoomForTheBackup };

struct Case {
    const char* name;
    Damage damage;
    bool restored;  // else an empty database is started
};

std::string garbage(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

void overwrite(const std::string& path, std::streamoff at, const std::string& bytes) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(at);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class RecoveryTest : public HomeScreenTest {
protected:
    std::string backup() const { return documents() + "/data2.sqlite3"; }
    void launchConverted() {
        launch([](AppSettingContent& s) { s.updatedDBV1027 = s.updatedDBV1035 = true; });
    }
    void relaunch() {
        closeScreen();
        delegate.reset();
        app.reset();
        kit::RunLoop::main().runUntilIdle();
    }
    std::vector<std::string> keptAside(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(documents())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(prefix + ".damaged-", 0) == 0 && name.find("-journal") == std::string::npos)
                found.push_back(entry.path().string());
        }
        return found;
    }
};

TEST_F(RecoveryTest, ADamagedDatabaseIsKeptAsideAndReplacedByTheBackupOrAnEmptyOne) {
    const Case cases[] = {
        {"garbage page in the data area", Damage::DataPage, true},
        {"garbage in the header", Damage::Header, true},
        {"truncated file", Damage::Truncated, true},
        {"garbage database and garbage backup", Damage::BothGarbage, false},
        {"a folder in the database's place", Damage::Folder, true},
        {"a page damaged after the launch's check", Damage::DataPageWhileRunning, true},
        // The good backup cannot be copied in: it must not stay where the empty database's
        // first backup would replace it.
        {"a damaged page and no room to copy the backup", Damage::NoRoomForTheBackup, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(documents());
        fs::create_directories(documents());
        // Enough entries for the device table to span many pages; the first start backs it up.
        loadFixture("new_schema.sql");
        ASSERT_EQ(sqlite(database(),
                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                         "INSERT INTO ADDRESSBOOK2 (FIELD_UUID, FIELD_DELETE, FIELD_KIND, FIELD_NAME, FIELD_IP, "
                         "FIELD_PORT, FIELD_SORTINDEX) SELECT printf('e%07d-0000-0000-0000-000000000000', i), 0, 0, "
                         "printf('Filler %03d ', i) || hex(randomblob(120)), '10.1.0.1', 80, 10 + i FROM n;"),
                  "");
        launchConverted();
        openScreen();
        const size_t entries = home->list().size();
        ASSERT_EQ(entries, 304u);
        ASSERT_TRUE(fs::exists(backup()));
        relaunch();

        // A leaf page of the device table, as SQLite's page statistics name it.
        const std::string page = sqlite(database(), "SELECT pageno FROM dbstat WHERE name='ADDRESSBOOK2' AND "
                                                    "pagetype='leaf' LIMIT 1 OFFSET 5;");
        ASSERT_FALSE(page.empty());
        const std::streamoff dataPage = 4096 * (std::stoll(page) - 1);
        switch (c.damage) {
        case Damage::DataPage:
            overwrite(database(), dataPage, garbage(4096, 1));
            break;
        case Damage::Header:
            overwrite(database(), 0, garbage(100, 2));
            break;
        case Damage::Truncated:
            fs::resize_file(database(), fs::file_size(database()) / 2);
            break;
        case Damage::BothGarbage:
            apptest::writeFile(database(), garbage(50000, 3));
            apptest::writeFile(backup(), garbage(30000, 4));
            break;
        case Damage::Folder:
            fs::remove(database());
            fs::create_directories(database() + "/inside");
            break;
        case Damage::DataPageWhileRunning:
        case Damage::NoRoomForTheBackup:
            break;
        }
        const std::string backupBytes = readFile(backup());
        std::string damaged = c.damage == Damage::Folder ? "" : readFile(database());
        launchConverted();
        if (c.damage == Damage::NoRoomForTheBackup)
            delegate->database().setFileCopier([](const std::string&, const std::string&) { return false; });
        if (c.damage == Damage::DataPageWhileRunning || c.damage == Damage::NoRoomForTheBackup) {
            // The launch's check passed; then a page goes bad and the change counter moves, so
            // the connection reads the pages afresh: only the address book's load sees it.
            overwrite(database(), dataPage, garbage(4096, 1));
            overwrite(database(), 24, std::string("\x7f\x7f\x7f\x7f", 4));
            damaged = readFile(database());
        }
        openScreen();

        const auto aside = keptAside("data.sqlite3");
        ASSERT_EQ(aside.size(), 1u);
        if (c.damage == Damage::Folder)
            EXPECT_TRUE(fs::is_directory(aside.front() + "/inside"));
        else
            EXPECT_TRUE(readFile(aside.front()) == damaged) << "kept as it was";
        if (c.restored) {
            EXPECT_EQ(home->list().size(), entries) << "every entry of the backup";
            EXPECT_TRUE(findByName(home->list(), "Yard"));
            // The good backup is never replaced by the damaged file: it still reads whole.
            EXPECT_EQ(sqlite(backup(), "PRAGMA quick_check; SELECT count(*) FROM ADDRESSBOOK2;"),
                      "ok\n" + std::to_string(entries));
        } else {
            EXPECT_TRUE(home->list().empty());
            const auto backupAside = keptAside("data2.sqlite3");
            ASSERT_EQ(backupAside.size(), 1u);
            EXPECT_TRUE(readFile(backupAside.front()) == backupBytes) << "the backup is kept aside as it was";
        }
        // The database in place is usable: a new entry is stored.
        ASSERT_TRUE(delegate->isDBOpened());
        EXPECT_TRUE(delegate->execSQL(
            "INSERT INTO ADDRESSBOOK2 (FIELD_UUID, FIELD_NAME) VALUES ('n0000000-0000-0000-0000-000000000000', 'New')",
            {}, false));
        EXPECT_EQ(sqlite(database(), "SELECT FIELD_NAME FROM ADDRESSBOOK2 WHERE FIELD_UUID LIKE 'n%';"), "New");

        // One notice, naming the file kept aside; a return to the screen does not repeat it.
        ASSERT_TRUE(home->presentedAlert());
        const std::string notice = home->presentedAlert()->message();
        EXPECT_NE(notice.find(fs::path(aside.front()).filename().string()), std::string::npos) << notice;
        EXPECT_NE(notice.find(c.restored ? "restored from its backup" : "new, empty address book"), std::string::npos)
            << notice;
        EXPECT_FALSE(delegate->database().takeRecoveryNotice());
        relaunch();
    }
}

}  // namespace
}  // namespace hometest
