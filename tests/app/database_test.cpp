// The SQLite owner (bound values, statements, transactions) and the application database:
// write path, backup copy, restore, schema versions, download journal and clip-folder clean-up.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "app/AppDatabase.h"
#include "app/Database.h"
#include "app_test_support.h"
#include "compat/Log.h"

namespace {

using apptest::sqlite;
using apptest::TempDir;
namespace fs = std::filesystem;

// --- db::Connection and friends

TEST(Database, BoundValuesAreStoredExactlyAndReadBack) {
    TempDir dir;
    auto conn = db::Connection::open(dir / "t.sqlite3");
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->exec("CREATE TABLE T (A, B, C, D, E)"));
    // The text holds both kinds of quote, a semicolon and a comment marker. Pasted into the SQL,
    // it would end the literal early and start a DROP TABLE, so reading it back unchanged depends
    // on binding.
    const std::string quoted = "it's a \"test\"; DROP TABLE T; --";
    // One row covers five kinds of value: text, an integer of 2^40 that would not fit in 32 bits,
    // a real, NULL, and a blob whose first byte is zero, which a copy ending at a zero byte would
    // lose.
    ASSERT_TRUE(conn->exec("INSERT INTO T VALUES (?, ?, ?, ?, ?)",
                           {quoted, int64_t{1} << 40, 2.5, db::Null{}, db::Blob{0, 1, 2, 255}}));
    db::Statement s = conn->prepare("SELECT A, B, C, D, E FROM T");
    ASSERT_TRUE(s);
    ASSERT_EQ(s.step(), db::Statement::Step::Row);
    EXPECT_EQ(s.columnCount(), 5);
    EXPECT_EQ(s.columnText(0), quoted);
    EXPECT_EQ(s.columnInt64(1), int64_t{1} << 40);
    EXPECT_EQ(s.columnDouble(2), 2.5);
    EXPECT_TRUE(s.columnIsNull(3));
    // NULL also reads as empty text, so a caller that must tell NULL from an empty string has to
    // ask columnIsNull.
    EXPECT_EQ(s.columnText(3), "");
    EXPECT_EQ(s.columnBlob(4), (db::Blob{0, 1, 2, 255}));
    EXPECT_EQ(s.step(), db::Statement::Step::Done);
    // The sqlite3 tool sees the same text: nothing was pasted into the statement.
    EXPECT_EQ(sqlite(dir / "t.sqlite3", "SELECT A FROM T;"), quoted);
}

TEST(Database, MisusesAreRefusedWithAMessage) {
    TempDir dir;
    auto conn = db::Connection::open(dir / "t.sqlite3");
    ASSERT_TRUE(conn->exec("CREATE TABLE T (A)"));
    // T exists with one column and U does not, so each row has a single reason to be refused.
    struct Case {
        const char* name;
        const char* sql;
        db::Params params;
    } cases[] = {
        {"too few values", "INSERT INTO T VALUES (?)", {}},
        {"too many values", "INSERT INTO T VALUES (?)", {1, 2}},
        {"a second statement after bound values", "INSERT INTO T VALUES (?); DELETE FROM T", {1}},
        {"syntax error", "INSRT INTO T VALUES (?)", {1}},
        {"no such table", "INSERT INTO U VALUES (?)", {1}},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(conn->exec(c.sql, c.params, &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
    // The case with two statements starts with a valid INSERT, so a count of zero shows that
    // refusing the tail leaves no row from the first part behind.
    EXPECT_EQ(sqlite(dir / "t.sqlite3", "SELECT count(*) FROM T;"), "0");
    std::string error;
    // A failed prepare gives a statement that tests as false, and the error text carries SQLite's
    // own wording.
    EXPECT_FALSE(conn->prepare("SELECT * FROM U", &error));
    EXPECT_NE(error.find("no such table"), std::string::npos) << error;
    // Blank text and semicolons after the one statement are fine.
    EXPECT_TRUE(conn->exec("INSERT INTO T VALUES (?);  \n", {1}));
}

TEST(Database, TransactionRollsBackUnlessCommitted) {
    TempDir dir;
    auto conn = db::Connection::open(dir / "t.sqlite3");
    ASSERT_TRUE(conn->exec("CREATE TABLE T (A); INSERT INTO T VALUES (1);"));
    {
        // The block is what is being tested: t goes out of scope without commit(), and its
        // destructor has to undo the DELETE.
        db::Transaction t(*conn);
        ASSERT_TRUE(t.active());
        ASSERT_TRUE(conn->exec("DELETE FROM T"));
        EXPECT_TRUE(conn->inTransaction());
    }
    EXPECT_FALSE(conn->inTransaction());
    // The count comes from the sqlite3 tool, outside this connection, so it shows what was really
    // left in the file and not a pending state.
    EXPECT_EQ(sqlite(dir / "t.sqlite3", "SELECT count(*) FROM T;"), "1");
    {
        db::Transaction t(*conn);
        ASSERT_TRUE(conn->exec("DELETE FROM T"));
        ASSERT_TRUE(t.commit());
    }
    EXPECT_EQ(sqlite(dir / "t.sqlite3", "SELECT count(*) FROM T;"), "0");
}

TEST(Database, StatementKeepsItsConnectionAlive) {
    TempDir dir;
    // Declared outside the block so that it outlives conn. When conn is gone, stepping works only
    // if the statement holds its own share of the connection.
    db::Statement s;
    {
        auto conn = db::Connection::open(dir / "t.sqlite3");
        ASSERT_TRUE(conn->exec("CREATE TABLE T (A); INSERT INTO T VALUES (7);"));
        s = conn->prepare("SELECT A FROM T");
    }
    ASSERT_EQ(s.step(), db::Statement::Step::Row);
    EXPECT_EQ(s.columnInt(0), 7);
}

TEST(Database, OpeningAFolderFails) {
    TempDir dir;
    std::string error;
    // The create flag makes no difference here: the path exists but is a folder, so no database
    // file can be opened under that name. The caller gets an empty result and a message.
    EXPECT_FALSE(db::Connection::open(dir.path(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &error));
    EXPECT_FALSE(error.empty());
}

// --- AppDatabase

class AppDatabaseTest : public testing::Test {
protected:
    // Only the documents folder is made here; nothing is opened. Each test can therefore lay down
    // a fixture file first and call open() when it is ready.
    AppDatabaseTest() : paths(app::AppPaths::under(home.path())), database(paths) {
        fs::create_directories(paths.documents);
    }
    std::string file() const { return paths.document("data.sqlite3"); }
    std::string backup() const { return paths.document("data2.sqlite3"); }

    // The order of these members matters. They are built from top to bottom and destroyed in
    // reverse, so the temporary folder exists before the paths are derived from it, and it is
    // still there when the database goes away.
    TempDir home;
    app::AppPaths paths;
    app::AppDatabase database;
    compat::LogCapture log;
};

TEST_F(AppDatabaseTest, WritesAreRefusedWithoutAnOpenDatabase) {
    // open() has not been called, so the write must return false at once. It must not open the
    // database by itself, which would create the file checked below.
    EXPECT_FALSE(database.execSQL("CREATE TABLE T (A)", false));
    EXPECT_TRUE(log.lines().empty()) << "refused without logging";
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(AppDatabaseTest, AFailingStatementIsTriedTwiceOnFreshConnectionsAndTheNextOneSucceeds) {
    ASSERT_TRUE(database.open());
    // Kept from before the failure so that it can be compared with the connection in use
    // afterwards.
    auto before = database.connection();
    EXPECT_FALSE(database.execSQL("CREATE TABLEX T (A)", false));
    int failures = 0;
    // Only the start of each line is compared, because the text after errorMsg= comes from SQLite.
    // Two matches mean the first try and one retry, each logged.
    for (const auto& line : log.lines())
        if (line.find("???VistamoorAppDelegate execSQL: CREATE TABLEX T (A), errorMsg=") == 0) ++failures;
    EXPECT_EQ(failures, 2);
    EXPECT_TRUE(database.isDBOpened());
    EXPECT_NE(database.connection(), before) << "reopened";
    // No open() call comes in between: after both tries have failed, the database is left open and
    // ready for the next write.
    EXPECT_TRUE(database.execSQL("CREATE TABLE T (A)", false));
    EXPECT_TRUE(database.execSQL("INSERT INTO T VALUES (?)", {"x'y"}, false));
    EXPECT_EQ(sqlite(file(), "SELECT A FROM T;"), "x'y");
}

TEST_F(AppDatabaseTest, ALogLineCarriesPlaceholdersNeverTheBoundValues) {
    ASSERT_TRUE(database.open());
    // The missing table makes the write fail, which is what produces log lines. The statement may
    // appear there with its question mark, but the value bound to it may not.
    EXPECT_FALSE(database.execSQL("INSERT INTO MISSING (A) VALUES (?)", {"secret-password"}, false));
    for (const auto& line : log.lines()) EXPECT_EQ(line.find("secret-password"), std::string::npos) << line;
}

TEST_F(AppDatabaseTest, AFailedReopenMarksTheDatabaseClosed) {
    ASSERT_TRUE(database.open());
    // The folder goes away under the open connection: the reopen cannot create the file.
    fs::remove_all(paths.documents);
    // The syntax error is only the trigger. It starts the retry, and the retry needs a new
    // connection, which cannot be had without the folder.
    EXPECT_FALSE(database.execSQL("CREATE TABLEX T (A)", false));
    EXPECT_TRUE(log.contains("???VistamoorAppDelegate execSQL: Failed to open database"));
    EXPECT_FALSE(database.isDBOpened());
    // This statement is valid, yet it is refused: after a failed reopen the object behaves as if
    // it had never been opened.
    EXPECT_FALSE(database.execSQL("CREATE TABLE T (A)", false));
}

TEST_F(AppDatabaseTest, AWriteWithTheBackupFlagLeavesAByteIdenticalBackup) {
    ASSERT_TRUE(database.open());
    ASSERT_TRUE(database.execSQL("CREATE TABLE T (A)", false));
    EXPECT_FALSE(fs::exists(backup()));
    // Only the last insert, i == 49, carries the backup flag, so one copy has to pick up all 50
    // rows, including the 49 written without it.
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(database.execSQL("INSERT INTO T VALUES (?)", {i}, i == 49));
    EXPECT_TRUE(apptest::sameBytes(file(), backup()));
    // The same comparison made by an outside tool, so the result does not rest on the test helper
    // alone; cmp exits with 0 only for identical files.
    EXPECT_EQ(std::system(("cmp -s '" + file() + "' '" + backup() + "'").c_str()), 0);
    EXPECT_EQ(sqlite(backup(), "SELECT count(*) FROM T;"), "50");
    ASSERT_TRUE(database.execSQL("INSERT INTO T VALUES (1)", false));
    EXPECT_FALSE(apptest::sameBytes(file(), backup())) << "no backup without the flag";
}

TEST_F(AppDatabaseTest, AFailedBackupCopyKeepsThePreviousBackup) {
    ASSERT_TRUE(database.open());
    ASSERT_TRUE(database.execSQL("CREATE TABLE T (A)", true));
    // The first write was made with the flag, so a complete backup exists at this point and its
    // bytes can be remembered.
    const std::string previous = apptest::readFile(backup());
    // Stands in for a disk that fails halfway: the destination is damaged and then failure is
    // reported. The old backup can survive this only if the copier is given another path and the
    // result is moved into place after success.
    database.setFileCopier([](const std::string&, const std::string& to) {
        apptest::writeFile(to, "half a cop");  // a partial copy, then the failure
        return false;
    });
    // The return value speaks for the SQL alone. A failed backup is logged but does not turn a
    // stored row into a failed write.
    ASSERT_TRUE(database.execSQL("INSERT INTO T VALUES (1)", true)) << "the write itself succeeded";
    EXPECT_EQ(apptest::readFile(backup()), previous);
    EXPECT_FALSE(fs::exists(backup() + ".partial"));
    EXPECT_TRUE(log.contains("???backupDB"));
}

TEST_F(AppDatabaseTest, BatchIsAllOrNothingUnderTheSameRetry) {
    ASSERT_TRUE(database.open());
    ASSERT_TRUE(database.execSQL("CREATE TABLE T (A); INSERT INTO T VALUES ('old');", false));
    // The DELETE works and the second statement fails, so 'old' survives only if the DELETE is
    // rolled back. As the batch is tried twice, this must hold for both tries.
    EXPECT_FALSE(database.execSQLBatch({{"DELETE FROM T", {}}, {"INSERT INTO MISSING VALUES (?)", {"new"}}}, false));
    EXPECT_EQ(sqlite(file(), "SELECT A FROM T;"), "old");
    EXPECT_TRUE(database.execSQLBatch({{"DELETE FROM T", {}}, {"INSERT INTO T VALUES (?)", {"new"}}}, false));
    EXPECT_EQ(sqlite(file(), "SELECT A FROM T;"), "new");
}

TEST_F(AppDatabaseTest, WritesFromManyThreadsAreSerialisedAndAllKept) {
    ASSERT_TRUE(database.open());
    ASSERT_TRUE(database.execSQL("CREATE TABLE T (A)", false));
    std::vector<std::thread> threads;
    // Four threads add 25 rows each, which gives the 100 counted at the end. The values do not
    // overlap: thread 0 writes 0 to 24, thread 1 writes 100 to 124, and so on.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                // The backup flag is set for i = 0, 10 and 20, so twelve backup copies are mixed
                // in with the writes of the other threads.
                EXPECT_TRUE(database.execSQL("INSERT INTO T VALUES (?)", {t * 100 + i}, i % 10 == 0));
                auto conn = database.connection();  // a reader next to the writers
                db::Statement s = conn->prepare("SELECT count(*) FROM T");
                EXPECT_EQ(s.step(), db::Statement::Step::Row);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(sqlite(file(), "SELECT count(*) FROM T;"), "100");
}

// Fixture databases made with the sqlite3 tool at each older version step exactly once.
TEST_F(AppDatabaseTest, SchemaVersionStepsOncePerLaunch) {
    struct Case {
        const char* name;
        const char* setup;  // empty: no database file at all
        // The values expected from dbOldVersion() and dbVersion(). Without a VERSION table both
        // are 4 and a row with 4 is stored, so no step is taken in that launch; a stored 4 does
        // step, to 5. Versions 0, 5 and 7 stay as they are.
        int oldVersion, newVersion;
        // The whole output of the query, so "4" also means exactly one row. The empty string
        // stands for a table that had no row and did not get one.
        const char* stored;  // VERSION rows after the step
        // Looked at only when the setup creates ADDRESSBOOK. The step from 1 to 2 removes that
        // table, while the step from 2 to 3 and the case without a VERSION table leave it.
        bool addressbookKept;
    } cases[] = {
        {"new database", "", 4, 4, "4", false},
        {"no VERSION table", "CREATE TABLE ADDRESSBOOK (A);", 4, 4, "4", true},
        {"version 1", "CREATE TABLE VERSION (FIELD_VERSION INTEGER); INSERT INTO VERSION VALUES (1); CREATE TABLE ADDRESSBOOK (A);", 1, 2, "2", false},
        {"version 2", "CREATE TABLE VERSION (FIELD_VERSION INTEGER); INSERT INTO VERSION VALUES (2); CREATE TABLE ADDRESSBOOK (A);", 2, 3, "3", true},
        {"version 3", "CREATE TABLE VERSION (FIELD_VERSION INTEGER); INSERT INTO VERSION VALUES (3);", 3, 4, "4", false},
        {"version 4", "CREATE TABLE VERSION (FIELD_VERSION INTEGER); INSERT INTO VERSION VALUES (4);", 4, 5, "5", false},
        {"current version", "CREATE TABLE VERSION (FIELD_VERSION INTEGER); INSERT INTO VERSION VALUES (5);", 5, 5, "5", false},
        {"a later version", "CREATE TABLE VERSION (FIELD_VERSION INTEGER); INSERT INTO VERSION VALUES (7);", 7, 7, "7", false},
        {"version 0", "CREATE TABLE VERSION (FIELD_VERSION INTEGER); INSERT INTO VERSION VALUES (0);", 0, 0, "0", false},
        {"no row", "CREATE TABLE VERSION (FIELD_VERSION INTEGER);", 0, 0, "", false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto p = app::AppPaths::under(dir.path());
        fs::create_directories(p.documents);
        // With an empty setup nothing is written, and open() has to create the file itself.
        if (*c.setup) sqlite(p.document("data.sqlite3"), c.setup);
        app::AppDatabase d(p);
        ASSERT_TRUE(d.open()) << c.name;
        d.stepSchemaVersion();
        EXPECT_EQ(d.dbOldVersion(), c.oldVersion) << c.name;
        EXPECT_EQ(d.dbVersion(), c.newVersion) << c.name;
        // Closed before the sqlite3 tool reads the file, so the checks below see what the launch
        // left on disk.
        d.close();
        EXPECT_EQ(sqlite(p.document("data.sqlite3"), "SELECT FIELD_VERSION FROM VERSION;"), c.stored) << c.name;
        const bool kept =
            sqlite(p.document("data.sqlite3"), "SELECT count(*) FROM sqlite_master WHERE name='ADDRESSBOOK';") == "1";
        // In the other cases the table was never there, and its absence would say nothing about
        // the step.
        if (std::string(c.setup).find("ADDRESSBOOK") != std::string::npos) {
            EXPECT_EQ(kept, c.addressbookKept) << c.name;
        }
    }
}

TEST(SchemaVersion, ClimbsOneVersionPerLaunchToTheCurrentOne) {
    TempDir dir;
    const auto p = app::AppPaths::under(dir.path());
    fs::create_directories(p.documents);
    sqlite(p.document("data.sqlite3"), "CREATE TABLE VERSION (FIELD_VERSION INTEGER); INSERT INTO VERSION VALUES (1);");
    std::vector<int> seen;
    // Each pass builds a new AppDatabase on the same file, as a new launch would. Starting from 1,
    // the first four launches reach 2, 3, 4 and 5, and the last two stay at 5.
    for (int launch = 0; launch < 6; ++launch) {
        app::AppDatabase d(p);
        ASSERT_TRUE(d.open());
        d.stepSchemaVersion();
        seen.push_back(d.dbVersion());
    }
    EXPECT_EQ(seen, (std::vector<int>{2, 3, 4, 5, 5, 5}));
    // The list above is written out by hand, so this line makes a change of the current version
    // show up here together with the steps it needs.
    EXPECT_EQ(app::kCurrentSchemaVersion, 5);
}

// --- Restore from the backup

class RestoreTest : public AppDatabaseTest {
protected:
    // A database with settings, configuration and devices, and its backup.
    void makeDatabaseAndBackup(const std::string& backupSql = "") {
        // Made with the sqlite3 tool, and therefore to be called before database.open() and only
        // once per test: a second call would meet existing tables, and copy_file refuses a target
        // that exists.
        sqlite(file(),
               "CREATE TABLE APPSETTINGS (FIELD_TEXT TEXT); INSERT INTO APPSETTINGS VALUES ('from-database');"
               "CREATE TABLE APPCONFIG (FIELD_TYPE INTEGER, FIELD_TEXT TEXT);"
               "CREATE TABLE ADDRESSBOOK2 (FIELD_UUID TEXT); INSERT INTO ADDRESSBOOK2 VALUES ('device-db');");
        fs::copy_file(file(), backup());
        // The copy has the same tables but different values, so one query tells which file the
        // live database came from: 'from-database' or 'from-backup', 'device-db' or
        // 'device-backup'.
        sqlite(backup(), "UPDATE APPSETTINGS SET FIELD_TEXT='from-backup'; UPDATE ADDRESSBOOK2 SET FIELD_UUID='device-backup';" +
                             backupSql);
    }
    // Returns every row, one per line. It equals a single value only while the table has one row,
    // so tests call it before adding another.
    std::string settingsRow() { return sqlite(file(), "SELECT FIELD_TEXT FROM APPSETTINGS;"); }
};

TEST_F(RestoreTest, AValidDatabaseIsLeftAlone) {
    makeDatabaseAndBackup();
    ASSERT_TRUE(database.open());
    // The flag selects the check: true looks at the settings tables, false at the device table.
    // Both are run because neither may replace a database that is whole.
    database.checkDBValid(true);
    database.checkDBValid(false);
    EXPECT_EQ(settingsRow(), "from-database");
}

TEST_F(RestoreTest, MissingSettingsTableWithAReadableBackupRestoresIt) {
    makeDatabaseAndBackup();
    // Dropped after the backup was made, so only the live file lacks the table.
    sqlite(file(), "DROP TABLE APPSETTINGS;");
    ASSERT_TRUE(database.open());
    database.checkDBValid(true);
    EXPECT_TRUE(database.isDBOpened());
    EXPECT_EQ(settingsRow(), "from-backup");
    EXPECT_TRUE(database.execSQL("INSERT INTO APPSETTINGS VALUES ('after')", false)) << "usable after the restore";
    // The copy goes through a file with this suffix, which must not stay behind once the restore
    // is done.
    EXPECT_FALSE(fs::exists(file() + ".restore"));
}

TEST_F(RestoreTest, MissingDeviceTableIsCheckedWithoutTheSettingsFlag) {
    makeDatabaseAndBackup();
    sqlite(file(), "DROP TABLE ADDRESSBOOK2;");
    ASSERT_TRUE(database.open());
    database.checkDBValid(true);
    EXPECT_EQ(settingsRow(), "from-database") << "the settings check does not look at devices";
    // The same damage, now seen: with false the device table is looked for, found missing, and
    // brought back from the backup.
    database.checkDBValid(false);
    EXPECT_EQ(sqlite(file(), "SELECT FIELD_UUID FROM ADDRESSBOOK2;"), "device-backup");
}

TEST_F(RestoreTest, NothingIsRestoredWithoutABackup) {
    sqlite(file(), "CREATE TABLE T (A);");
    ASSERT_TRUE(database.open());
    database.checkDBValid(true);
    // The settings tables are missing here too, but with no backup to copy, the file must stay as
    // it is, neither replaced nor emptied.
    EXPECT_EQ(sqlite(file(), "SELECT count(*) FROM sqlite_master WHERE name='T';"), "1");
}

TEST_F(RestoreTest, ABackupWhoseDeviceTableCannotBeReadIsNeverCopied) {
    struct Case {
        const char* name;
        // Run on a sound copy of the database, so the damage it does is the only reason to refuse
        // that backup.
        std::function<void(const std::string& backup)> spoil;
    } cases[] = {
        {"no device table", [](const std::string& b) { sqlite(b, "DROP TABLE ADDRESSBOOK2;"); }},
        {"not a database", [](const std::string& b) { apptest::writeFile(b, std::string(4096, 'x')); }},
        {"unreadable file", [](const std::string& b) { fs::permissions(b, fs::perms::none); }},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto p = app::AppPaths::under(dir.path());
        fs::create_directories(p.documents);
        const std::string f = p.document("data.sqlite3"), b = p.document("data2.sqlite3");
        // There are no settings tables, so checkDBValid(true) has cause to restore. What must stop
        // it is the state of the backup, and 'keep' shows whether the live file was touched.
        sqlite(f, "CREATE TABLE ADDRESSBOOK2 (FIELD_UUID TEXT); INSERT INTO ADDRESSBOOK2 VALUES ('keep');");
        fs::copy_file(f, b);
        c.spoil(b);
        app::AppDatabase d(p);
        ASSERT_TRUE(d.open()) << c.name;
        d.checkDBValid(true);  // no settings tables in the database
        // The refusal must also leave the database open, not closed halfway through a restore.
        EXPECT_TRUE(d.isDBOpened()) << c.name;
        d.close();
        EXPECT_EQ(sqlite(f, "SELECT FIELD_UUID FROM ADDRESSBOOK2;"), "keep") << c.name;
        fs::permissions(b, fs::perms::owner_all, fs::perm_options::add);
    }
}

TEST_F(RestoreTest, AFailedRestoreCopyLeavesAUsableDatabase) {
    makeDatabaseAndBackup();
    sqlite(file(), "DROP TABLE APPSETTINGS;");
    ASSERT_TRUE(database.open());
    // Fails after writing part of the destination. If that destination were the live file, the
    // device row read below would be gone.
    database.setFileCopier([](const std::string&, const std::string& to) {
        apptest::writeFile(to, "partial");
        return false;
    });
    database.checkDBValid(true);
    EXPECT_TRUE(database.isDBOpened());
    EXPECT_TRUE(log.contains("???checkDBValid: copy of the backup failed"));
    EXPECT_FALSE(fs::exists(file() + ".restore"));
    EXPECT_EQ(sqlite(file(), "SELECT FIELD_UUID FROM ADDRESSBOOK2;"), "device-db");
    // The database is still damaged, since the restore failed, but it takes writes, so the missing
    // table can be created anew.
    EXPECT_TRUE(database.execSQL("CREATE TABLE APPSETTINGS (FIELD_TEXT TEXT)", false));
    EXPECT_TRUE(fs::exists(backup())) << "the backup is kept too";
}

TEST_F(RestoreTest, RestoreWaitsForAWriteInProgress) {
    makeDatabaseAndBackup();
    sqlite(file(), "DROP TABLE APPSETTINGS;");
    ASSERT_TRUE(database.open());
    std::atomic<bool> restored{false};
    std::thread restorer;
    {
        // The test thread plays the writer by holding the lock that writes use. The restore runs
        // on a second thread, so that it can block while this one looks on.
        std::lock_guard lock(database.lockSQL());  // a writer holds the lock
        restorer = std::thread([&] {
            database.checkDBValid(true);
            restored = true;
        });
        // Gives the restorer time to reach the lock. One that ignored the lock would normally be
        // done by then and would have set the flag.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(restored.load());
    }
    // Joined outside the block on purpose: with the lock still held, the restorer could not finish
    // and the join would never return.
    restorer.join();
    EXPECT_EQ(settingsRow(), "from-backup");
}

// --- Download journal

TEST_F(AppDatabaseTest, JournalRowsAreAddedAndRemovedByDevice) {
    ASSERT_TRUE(database.open());
    ASSERT_TRUE(database.execSQL("CREATE TABLE APPLOG2 (FIELD_TYPE INTEGER, FIELD_ADDRID TEXT, FIELD_TEXT TEXT)", false));
    // An empty string and nullopt are different entries: the first is stored as '' and the second
    // as NULL. The query below uses quote() to keep them apart. The apostrophe in the device name
    // checks that it is bound.
    ASSERT_TRUE(database.upDateAppLog(1, "dev'1", std::string(), true));
    ASSERT_TRUE(database.upDateAppLog(3, "dev'1", std::string("logo.png"), true));
    ASSERT_TRUE(database.upDateAppLog(3, "dev2", std::nullopt, true));
    ASSERT_TRUE(database.upDateAppLog(7, "dev3", std::nullopt, true));
    EXPECT_EQ(sqlite(file(), "SELECT FIELD_TYPE, FIELD_ADDRID, quote(FIELD_TEXT) FROM APPLOG2 ORDER BY rowid;"),
              "1|dev'1|''\n3|dev'1|'logo.png'\n3|dev2|NULL\n7|dev3|NULL");
    // Removing type 3 of a device removes its type-1 row as well.
    ASSERT_TRUE(database.upDateAppLog(3, "dev'1", std::nullopt, false));
    // Other types are removed by type.
    ASSERT_TRUE(database.upDateAppLog(7, "anything", std::nullopt, false));
    // Removing type 3 for dev'1 took both of its rows but not the type 3 row of dev2. Removing
    // type 7 ignored the device name, so the row of dev3 went although "anything" matches nothing.
    EXPECT_EQ(sqlite(file(), "SELECT FIELD_TYPE, FIELD_ADDRID FROM APPLOG2;"), "3|dev2");
}

TEST_F(AppDatabaseTest, InterruptedDownloadsAreCleanedUpAtLaunch) {
    const std::string ha = paths.document("HA"), logo = paths.document("LOGO");
    apptest::writeFile(ha + "/dev1/index.html", "partial");
    apptest::writeFile(ha + "/dev2/index.html", "complete");
    apptest::writeFile(logo + "/dev1.png", "partial");
    apptest::writeFile(logo + "/keep.png", "keep");
    // The file that the '../../outside.txt' row points at, above the logo folder.
    apptest::writeFile(paths.home + "/outside.txt", "must survive");
    // A type 1 row names a folder under HA by its device, a type 3 row a file under LOGO by its
    // text. Joined without a check, '..' would mean the parent of HA and an empty name HA itself.
    sqlite(file(),
           "CREATE TABLE APPLOG2 (FIELD_TYPE INTEGER, FIELD_ADDRID TEXT, FIELD_TEXT TEXT);"
           "INSERT INTO APPLOG2 VALUES (1, 'dev1', '');"
           "INSERT INTO APPLOG2 VALUES (3, 'dev1', 'dev1.png');"
           "INSERT INTO APPLOG2 VALUES (3, 'gone', 'vanished.png');"   // file already gone
           "INSERT INTO APPLOG2 VALUES (3, 'evil', '../../outside.txt');"
           "INSERT INTO APPLOG2 VALUES (1, '..', '');"
           "INSERT INTO APPLOG2 VALUES (1, '', '');"
           "INSERT INTO APPLOG2 VALUES (2, 'other', 'x');");
    ASSERT_TRUE(database.open());
    database.handleAppLog(ha, logo);
    EXPECT_FALSE(fs::exists(ha + "/dev1"));
    EXPECT_TRUE(fs::exists(ha + "/dev2/index.html"));
    EXPECT_FALSE(fs::exists(logo + "/dev1.png"));
    EXPECT_TRUE(fs::exists(logo + "/keep.png"));
    EXPECT_TRUE(fs::exists(paths.home + "/outside.txt"));
    EXPECT_TRUE(fs::exists(ha)) << "an empty name does not remove the folder itself";
    // Rows of types 1 and 3 are all gone, including those whose file was missing or whose name was
    // refused, so they are not tried again at the next launch. Type 2 is not part of this
    // clean-up.
    EXPECT_EQ(sqlite(file(), "SELECT FIELD_TYPE FROM APPLOG2;"), "2");
}

// --- Clip folder

TEST(UnmanagedBackupPaths, KeepsRecordedClipsAndTheirCompanions) {
    // Paths are relative to the clip folder. The record "x" has no extension, so x.zip differs
    // from it only by its extension, and it is still expected to go.
    const std::vector<std::string> recorded = {"a.zkv", "Sub/c.mp4", "x"};
    struct Case {
        const char* path;
        bool isDirectory;
        bool deleted;
    } cases[] = {
        {"a.zkv", false, false},      {"a.idx", false, false},  // a companion differing only in extension
        {"A.IDX", false, false},                                  // letter case ignored
        {"b.zkv", false, true},       {"x.zip", false, true},
        {"a.avz", false, true},                                    // the archive rule comes first
        {"abcd", false, false},                                    // shorter than 5 characters
        {"Sub", true, false},         {"Sub/c.mp4", false, false}, {"Sub/d.mp4", false, true},
        {"Other", true, true},        {"Other/e.txt", false, true},
        {"Holder", true, true},       {"Holder/a.zkv", false, true},  // nothing kept inside
    };
    // All entries are passed in one call because the fate of a folder depends on its contents. Sub
    // stays for the sake of Sub/c.mp4. Holder goes, since the record "a.zkv" covers the file at
    // the top and not Holder/a.zkv.
    std::vector<app::FolderEntry> entries;
    for (const auto& c : cases) entries.push_back({c.path, c.isDirectory});
    const auto doomed = app::unmanagedBackupPaths(entries, recorded);
    for (const auto& c : cases) {
        const bool deleted = std::find(doomed.begin(), doomed.end(), c.path) != doomed.end();
        EXPECT_EQ(deleted, c.deleted) << c.path;
    }
}

TEST(UnmanagedBackupPaths, AFolderHoldingAKeptFileStays) {
    // "Clips" would go by the name rule, but it holds a recorded clip.
    const auto doomed = app::unmanagedBackupPaths({{"Clips", true}, {"Clips/day1.zkv", false}, {"Clips/old.zip", false}},
                                                  {"Clips/day1.zkv"});
    // The whole result is compared, so this also shows that paths come back in the relative form
    // in which they were given.
    EXPECT_EQ(doomed, (std::vector<std::string>{"Clips/old.zip"}));
}

TEST_F(AppDatabaseTest, ClipFolderCleanUpAgainstTheClipRecords) {
    const std::string clips = paths.document("Backup");
    for (const char* name : {"a.zkv", "a.idx", "b.zkv", "x.zip", "a.avz", "abcd", "Deep/q.zkv", "Deep/r.zkv"})
        apptest::writeFile(clips + "/" + name, "data");
    // Two clips are recorded, one of them in a subfolder. The third record has NULL as its file
    // name and must neither stop the clean-up nor protect anything.
    sqlite(file(),
           "CREATE TABLE BACKUP2 (FIELD_ID INTEGER PRIMARY KEY, FIELD_ADDRID TEXT, FIELD_CH INTEGER, FIELD_TIME TEXT, "
           "FIELD_FILE TEXT, FIELD_EXTRA TEXT);"
           "INSERT INTO BACKUP2 (FIELD_ID, FIELD_FILE) VALUES (1, 'a.zkv');"
           "INSERT INTO BACKUP2 (FIELD_ID, FIELD_FILE) VALUES (2, 'Deep/q.zkv');"
           "INSERT INTO BACKUP2 (FIELD_ID, FIELD_FILE) VALUES (3, NULL);");
    ASSERT_TRUE(database.open());
    database.removeNotManageFiles(clips);
    std::vector<std::string> left;
    // The walk lists folders as well as files, which is why "Deep" appears as an entry of its own.
    for (auto it = fs::recursive_directory_iterator(clips); it != fs::recursive_directory_iterator(); ++it)
        left.push_back(it->path().lexically_relative(clips).string());
    // The order of a directory walk is not specified. Sorting by bytes puts capitals first, so
    // "Deep" comes before "a.idx".
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"Deep", "Deep/q.zkv", "a.idx", "a.zkv", "abcd"}));
    // The four are b.zkv, x.zip, a.avz and Deep/r.zkv.
    EXPECT_TRUE(log.contains("delArray=4"));
}

TEST_F(AppDatabaseTest, ClipFolderWithoutRecordsIsEmptiedButWithoutATableIsLeftAlone) {
    const std::string clips = paths.document("Backup");
    apptest::writeFile(clips + "/a.zkv", "data");
    ASSERT_TRUE(database.open());
    database.removeNotManageFiles(clips);  // no BACKUP2 table: nothing can be told apart
    EXPECT_TRUE(fs::exists(clips + "/a.zkv"));
    // An empty table differs from a missing one: the records can now be read and name no clip, so
    // a.zkv counts as unmanaged.
    ASSERT_TRUE(database.execSQL("CREATE TABLE BACKUP2 (FIELD_ID INTEGER PRIMARY KEY, FIELD_FILE TEXT)", false));
    database.removeNotManageFiles(clips);
    EXPECT_TRUE(fs::exists(clips));
    EXPECT_TRUE(fs::is_empty(clips));
}

}  // namespace
