/*
 * Runs SQLite writes over one shared connection and puts the database file back from a second copy
 * when it is damaged. A write goes from execSQL or execSQLBatch through writeWithRetry to
 * runAttempt; a failure drops the connection and opens a new one before the second try. lockSQL_
 * is taken first and connectionMutex_ inside it, just for the moment the pointer is read or
 * swapped. File replacement copies to a temporary name and then renames. Writes are refused until
 * isDBOpened_ is set, so open() has to come before stepSchemaVersion() and the journal calls.
 */
#include "app/AppDatabase.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <utility>

#include "app/FileUtilities.h"
#include "compat/Log.h"
#include "compat/helpers.h"

namespace app {

namespace fs = std::filesystem;

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Only the text is lowered, so the suffix must be passed in lower case.
bool endsWithNoCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && lower(text.substr(text.size() - suffix.size())) == suffix;
}

bool defaultCopy(const std::string& from, const std::string& to) {
    std::error_code ec;
    return fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec) && !ec;
}

// The database holds device and cloud passwords: no other local user may read it or its copies.
void ownerOnly(const std::string& path) {
    // The error is dropped: a file whose mode cannot be changed is still used.
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
}

bool isDamageCode(sqlite3* handle) {
    // The low byte is the primary result code. An extended code such as SQLITE_CORRUPT_INDEX, 779,
    // becomes 11, SQLITE_CORRUPT.
    const int code = sqlite3_errcode(handle) & 0xFF;
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

// SQLite's own check of every page of every table and index.
bool passesQuickCheck(db::Connection& connection) {
    db::Statement check = connection.prepare("PRAGMA quick_check");
    // An intact file gives the single row "ok"; a damaged one gives a description first, so
    // reading one row is enough.
    return check && check.step() == db::Statement::Step::Row && check.columnText(0) == "ok";
}

// A backup worth restoring: it passes the check and its device table reads to the end.
bool backupReadsThrough(const std::string& path) {
    // Opened read-only so that the test can neither create a missing backup nor change an existing
    // one.
    auto copy = db::Connection::open(path, SQLITE_OPEN_READONLY);
    if (!copy || !passesQuickCheck(*copy)) return false;
    db::Statement rows = copy->prepare("SELECT * FROM ADDRESSBOOK2");
    if (!rows) return false;
    for (;;) {
        switch (rows.step()) {
        case db::Statement::Step::Row: continue;
        case db::Statement::Step::Done: return true;
        case db::Statement::Step::Error: return false;
        }
    }
}

// The journal files SQLite keeps beside a database: a hot journal of the damaged file must
// not be played into the file restored in its place.
constexpr const char* kCompanions[] = {"-journal", "-wal", "-shm"};

}  // namespace

// Works in two passes: the first sorts each path into kept or doomed by its name alone, the second
// takes back doomed folders that hold a kept path. The result keeps the order of the entries.
std::vector<std::string> unmanagedBackupPaths(const std::vector<FolderEntry>& entries,
                                              const std::vector<std::string>& recorded) {
    // A stem is the lowered name without its last three characters, dot included. A recorded
    // "Cam1.mov" gives "cam1.", which spares "cam1.jpg" but not "cam1.jpeg", whose own stem is
    // "cam1.j".
    std::vector<std::string> stems;
    for (const auto& name : recorded)
        if (name.size() >= 3) stems.push_back(lower(std::string_view(name).substr(0, name.size() - 3)));

    std::vector<std::string> doomed;
    std::vector<std::string> kept;
    for (const auto& entry : entries) {
        const std::string& path = entry.path;
        bool keep;
        // This test also keeps the substr below from a negative length, so it has to stay first.
        if (path.size() < 5)
            keep = true;
        else if (endsWithNoCase(path, "avz") || endsWithNoCase(path, "zip"))
            keep = false;
        else
            keep = std::find(stems.begin(), stems.end(), lower(std::string_view(path).substr(0, path.size() - 3))) !=
                   stems.end();
        (keep ? kept : doomed).push_back(path);
    }
    // Deleting a folder deletes what it holds: spare a folder that holds something kept.
    std::vector<std::string> out;
    for (const auto& entry : entries) {
        if (std::find(doomed.begin(), doomed.end(), entry.path) == doomed.end()) continue;
        if (entry.isDirectory) {
            // The slash keeps neighbours apart: a kept "clips2/a.mov" must not spare the folder
            // "clips".
            const std::string prefix = entry.path + "/";
            const bool holdsKept = std::any_of(kept.begin(), kept.end(), [&](const std::string& k) {
                return k.compare(0, prefix.size(), prefix) == 0;
            });
            if (holdsKept) continue;
        }
        out.push_back(entry.path);
    }
    return out;
}

// Moves one step for each call, so a database at 2 needs three calls to reach 5. Values outside 1
// to 4, such as 0 for no version read, come back unchanged, which the caller takes as nothing to
// do.
int nextSchemaVersion(int found) {
    switch (found) {
        case 1: return 2;
        case 2: return 3;
        case 3: return 4;
        case 4: return 5;
        default: return found;
    }
}

AppDatabase::AppDatabase(AppPaths paths) : paths_(std::move(paths)) {}

AppDatabase::~AppDatabase() { close(); }

// Hands out a shared owner, so a reader can finish its statements after the member has been reset
// or replaced.
std::shared_ptr<db::Connection> AppDatabase::connection() const {
    std::lock_guard lock(connectionMutex_);
    return connection_;
}

// The caller holds lockSQL_ but not connectionMutex_, which is taken here after the slow opening
// so that readers asking for the pointer do not wait for it. A failed opening stores null over the
// earlier connection.
bool AppDatabase::openLocked() {
    std::string error;
    auto conn = db::Connection::open(dataFilePath(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &error);
    if (conn) ownerOnly(dataFilePath());
    std::lock_guard lock(connectionMutex_);
    connection_ = std::move(conn);
    return connection_ != nullptr;
}

bool AppDatabase::open() {
    std::lock_guard lock(lockSQL_);
    // Both versions stay 0 until stepSchemaVersion() has read the table.
    dbOldVersion_ = 0;
    dbVersion_ = 0;
    if (!openLocked()) {
        vm_log_error("???Failed to open database");
        isDBOpened_ = false;
        return false;
    }
    isDBOpened_ = true;
    return true;
}

void AppDatabase::close() {
    // Waits for a running write to end, since writeWithRetry holds this lock through both
    // attempts.
    std::lock_guard lock(lockSQL_);
    isDBOpened_ = false;
    std::lock_guard c(connectionMutex_);
    connection_.reset();
}

// Called with lockSQL_ held. The old connection is let go before the new one is opened.
bool AppDatabase::reopenLocked() {
    {
        // This lock must end with its block: openLocked() takes the same mutex, which is not
        // recursive.
        std::lock_guard lock(connectionMutex_);
        connection_.reset();
    }
    if (openLocked()) return true;
    vm_log_error("???VistamoorAppDelegate execSQL: Failed to open database");
    isDBOpened_ = false;
    return false;
}

// Leaves the version found in dbOldVersion_ and the new one in dbVersion_, so the two differ after
// a step: a stored 2 gives 2 and 3. A table without rows leaves both at the 0 from open(), and
// nothing is written.
void AppDatabase::stepSchemaVersion() {
    auto conn = connection();
    if (!conn) return;
    db::Statement select = conn->prepare("SELECT * FROM VERSION");
    if (!select) {
        // No VERSION table: a new database, or one from before versions were kept.
        if (execSQL("CREATE TABLE IF NOT EXISTS VERSION (FIELD_VERSION INTEGER)", false)) {
            dbOldVersion_ = kNewDatabaseVersion;
            dbVersion_ = kNewDatabaseVersion;
            execSQL("INSERT OR REPLACE INTO VERSION (FIELD_VERSION) VALUES (?);", {kNewDatabaseVersion}, false);
        }
        // A database given its table here is not stepped in the same call; a later call that reads
        // 4 moves it to 5.
        return;
    }
    if (select.step() == db::Statement::Step::Row) {
        dbOldVersion_ = select.columnInt(0);
        dbVersion_ = dbOldVersion_.load();
    }
    // SQLite refuses to drop a table while a SELECT is still active on the same connection, so the
    // statement is let go before the writes below.
    select = db::Statement();

    const int found = dbVersion_;
    const int next = nextSchemaVersion(found);
    if (next == found) return;
    if (found == 1) execSQL("DROP TABLE IF EXISTS ADDRESSBOOK", false);
    dbVersion_ = next;
    execSQL("UPDATE VERSION SET FIELD_VERSION=?", {next}, false);
}

bool AppDatabase::execSQL(std::string_view sql, bool backupFlag) {
    return writeWithRetry({db::SqlStatement{std::string(sql), {}}}, backupFlag);
}

bool AppDatabase::execSQL(std::string_view sql, const db::Params& params, bool backupFlag) {
    return writeWithRetry({db::SqlStatement{std::string(sql), params}}, backupFlag);
}

bool AppDatabase::execSQLBatch(const std::vector<db::SqlStatement>& statements, bool backupFlag) {
    return writeWithRetry(statements, backupFlag);
}

// Fetches the connection anew on each call, which is how the second attempt gets the reopened one.
// On failure failedSql names the statement, or BEGIN or COMMIT when the transaction itself failed.
bool AppDatabase::runAttempt(const std::vector<db::SqlStatement>& statements, std::string& failedSql,
                             std::string& error) {
    auto conn = connection();
    if (!conn) {
        failedSql = statements.empty() ? std::string() : statements.front().sql;
        error = "no database connection";
        return false;
    }
    auto run = [&](const db::SqlStatement& s) {
        const bool ok = s.params.empty() ? conn->exec(s.sql, &error) : conn->exec(s.sql, s.params, &error);
        if (!ok) failedSql = s.sql;
        return ok;
    };
    // A single statement is atomic in SQLite by itself and needs no explicit transaction. An empty
    // list goes on to begin and commit one with nothing in it.
    if (statements.size() == 1) return run(statements.front());
    db::Transaction transaction(*conn, &error);
    if (!transaction.active()) {
        failedSql = "BEGIN";
        return false;
    }
    for (const auto& s : statements)
        if (!run(s)) return false;  // the transaction rolls back
    if (!transaction.commit(&error)) {
        failedSql = "COMMIT";
        return false;
    }
    return true;
}

// A batch that fails midway is rolled back, so the second attempt starts from the state before the
// first. The return value speaks for the statements alone; a failed backup copy is logged but does
// not turn it false.
bool AppDatabase::writeWithRetry(const std::vector<db::SqlStatement>& statements, bool backupFlag) {
    // Answers at once when the database is closed, without waiting for the lock; the test is
    // repeated under it.
    if (!isDBOpened_) return false;
    std::lock_guard lock(lockSQL_);
    if (!isDBOpened_) return false;  // a reopening failed while we waited for the lock
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::string failedSql, error;
        if (runAttempt(statements, failedSql, error)) {
            // backupDB() takes lockSQL_ again, which works because the mutex is recursive. Holding
            // it throughout keeps other execSQL calls out between this write and its copy.
            if (backupFlag) backupDB();
            return true;
        }
        // The statement text carries placeholders, never the bound values.
        vm_log_error("???VistamoorAppDelegate execSQL: %s, errorMsg=%s", failedSql.c_str(), error.c_str());
        // Also runs after the second failure, so the next caller starts on a new connection even
        // though this write is given up.
        if (!reopenLocked()) return false;
    }
    return false;
}

bool AppDatabase::copyFile(const std::string& from, const std::string& to) {
    FileCopier copier;
    {
        std::lock_guard lock(copierMutex_);
        // The function is copied out so that copierMutex_ is not held during a long file copy.
        copier = copier_;
    }
    return copier ? copier(from, to) : defaultCopy(from, to);
}

void AppDatabase::setFileCopier(FileCopier copier) {
    std::lock_guard lock(copierMutex_);
    copier_ = std::move(copier);
}

void AppDatabase::backupDB() {
    // Keeps writes through execSQL out while the file is being copied; a change halfway could
    // leave pages of two states in the backup.
    std::lock_guard lock(lockSQL_);
    const std::string backup = dataFilePath2();
    const std::string partial = backup + ".partial";
    std::error_code ec;
    if (!copyFile(dataFilePath(), partial)) {
        fs::remove(partial, ec);
        vm_log_error("???backupDB: copy of the database failed; the previous backup is kept");
        return;
    }
    // The mode is set while the copy still has its temporary name, before it takes the place of
    // the backup.
    ownerOnly(partial);
    // Both names lie in one folder, so the rename replaces the old backup in one step.
    fs::rename(partial, backup, ec);
    if (ec) {
        fs::remove(partial, ec);
        vm_log_error("???backupDB: cannot put the new backup in place; the previous backup is kept");
    }
}

// Does nothing without a backup or when the database is marked closed. A null connection counts as
// invalid and goes on to the restore.
void AppDatabase::checkDBValid(bool settings) {
    std::lock_guard lock(lockSQL_);
    const std::string backup = dataFilePath2();
    if (!pathExists(backup) || !isDBOpened_) return;

    auto conn = connection();
    // Preparing compiles the query without running it. It fails when the table is missing or the
    // schema cannot be read, but does not look at the rows.
    auto prepares = [](db::Connection& c, const char* sql) { return static_cast<bool>(c.prepare(sql)); };
    if (conn) {
        const bool valid = settings ? prepares(*conn, "SELECT count(*) FROM APPSETTINGS") &&
                                          prepares(*conn, "SELECT count(*) FROM APPCONFIG")
                                    : prepares(*conn, "SELECT count(*) FROM ADDRESSBOOK2");
        if (valid) return;
    }

    // Only a backup whose device table can be read is worth restoring; one that cannot even be
    // opened cannot be checked and is not copied over the database either.
    {
        // The block closes this connection before the backup file is copied.
        auto copy = db::Connection::open(backup, SQLITE_OPEN_READONLY);
        if (!copy || !prepares(*copy, "SELECT count(*) FROM ADDRESSBOOK2")) {
            vm_log_error("???checkDBValid: the backup cannot be read; nothing restored");
            return;
        }
    }

    const std::string database = dataFilePath();
    const std::string partial = database + ".restore";
    std::error_code ec;
    if (!copyFile(backup, partial)) {
        fs::remove(partial, ec);
        vm_log_error("???checkDBValid: copy of the backup failed; the database is left as it was");
        return;
    }
    // The local pointer and the member each keep the connection alive, so both are dropped before
    // the file beneath it is replaced.
    conn.reset();
    {
        std::lock_guard c(connectionMutex_);
        connection_.reset();
    }
    fs::rename(partial, database, ec);
    if (ec) {
        fs::remove(partial, ec);
        vm_log_error("???checkDBValid: cannot put the restored database in place");
    } else {
        vm_log_warning("checkDBValid: database restored from its backup");
    }
    // Needed after a failed rename too, since the connection was dropped above; the old file is
    // then opened again.
    if (!openLocked()) {
        vm_log_error("???Failed to open database");
        isDBOpened_ = false;
    }
}

bool AppDatabase::isDamaged() {
    std::lock_guard lock(lockSQL_);
    auto conn = connection();
    if (!conn) {
        std::error_code ec;
        const auto type = fs::status(dataFilePath(), ec).type();
        // Without a connection, only something present that is not a regular file counts, such as
        // a folder. A missing file, a regular file that would not open and a failed lookup all
        // answer false.
        return type != fs::file_type::not_found && type != fs::file_type::regular && !ec;
    }
    // quick_check reports damage as rows of text; a failure to run it says why in its code.
    db::Statement check = conn->prepare("PRAGMA quick_check");
    if (!check) return isDamageCode(conn->handle());
    switch (check.step()) {
    case db::Statement::Step::Row: return check.columnText(0) != "ok";
    // A check that ends without a row has reported nothing wrong.
    case db::Statement::Step::Done: return false;
    case db::Statement::Step::Error: break;
    }
    // The code belongs to the latest call on this handle, so it has to be read before anything
    // else uses the connection.
    return isDamageCode(conn->handle());
}

// The name carries the UTC time to the second, as in "data.sqlite3.damaged-" with date and time
// after it. A second file within the same second gets "-2", the next "-3", so an earlier one is
// not overwritten.
std::string AppDatabase::keepAside(const std::string& path) {
    const time_t now = static_cast<time_t>(current_utc_time());
    struct tm parts {};
    gmtime_r(&now, &parts);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &parts);
    std::string aside = path + ".damaged-" + stamp;
    for (int n = 2; pathExists(aside); ++n) aside = path + ".damaged-" + stamp + "-" + std::to_string(n);
    std::error_code ec;
    fs::rename(path, aside, ec);
    if (ec) {
        vm_log_warning("???keepAside: cannot rename %s (%s)", path.c_str(), ec.message().c_str());
        return {};
    }
    // The journals take the new name as their stem, so SQLite still finds them beside the file
    // kept aside. A failure here is ignored, as the main file has already moved.
    for (const char* companion : kCompanions)
        if (pathExists(path + companion)) fs::rename(path + companion, aside + companion, ec);
    return aside;
}

// The order matters: the connection is dropped, the damaged file moved away, and only then is the
// backup read and renamed into the free place. The caller has to run stepSchemaVersion() again to
// learn the version of the file now in use.
AppDatabase::Recovery AppDatabase::recoverFromDamage() {
    std::lock_guard lock(lockSQL_);
    {
        std::lock_guard c(connectionMutex_);
        connection_.reset();
    }
    isDBOpened_ = false;
    RecoveryNotice notice;
    const std::string database = dataFilePath(), backup = dataFilePath2();
    if (pathExists(database)) {
        const std::string aside = keepAside(database);
        if (aside.empty()) {
            vm_log_error("???recoverFromDamage: the damaged database cannot be moved aside; left closed");
            // Stops before the backup is touched. The database stays closed, and an earlier notice
            // is left as it was.
            return Recovery::Failed;
        }
        notice.keptAside.push_back(aside);
    }
    // Assumed until the backup has been renamed into place; any failure on the way leaves this
    // outcome standing.
    notice.outcome = Recovery::StartedFresh;
    if (backupReadsThrough(backup)) {
        const std::string partial = database + ".restore";
        std::error_code ec;
        if (copyFile(backup, partial)) {
            fs::rename(partial, database, ec);
            if (!ec) notice.outcome = Recovery::Restored;
        }
        if (notice.outcome != Recovery::Restored) {
            fs::remove(partial, ec);
            vm_log_error("???recoverFromDamage: copy of the backup failed; an empty database is started");
        }
    }
    if (notice.outcome != Recovery::Restored && pathExists(backup)) {
        // A new backup of the empty database would replace it: keep it aside too (a rename
        // needs no room, where the copy may have failed for the lack of it).
        const std::string aside = keepAside(backup);
        if (!aside.empty()) notice.keptAside.push_back(aside);
    }
    // Creates an empty database when nothing was put in place, because openLocked() passes
    // SQLITE_OPEN_CREATE.
    if (!openLocked()) {
        vm_log_error("???Failed to open database");
        return Recovery::Failed;
    }
    isDBOpened_ = true;
    dbOldVersion_ = 0;
    dbVersion_ = 0;
    vm_log_warning(notice.outcome == Recovery::Restored
                       ? "recoverFromDamage: database restored from its backup"
                       : "???recoverFromDamage: the backup cannot be read; empty database started");
    // Stored only once the database is open again, so neither failed exit leaves a notice. The
    // separate mutex lets takeRecoveryNotice() run without waiting for a write.
    std::lock_guard n(noticeMutex_);
    notice_ = notice;
    return notice.outcome;
}

std::optional<AppDatabase::RecoveryNotice> AppDatabase::takeRecoveryNotice() {
    std::lock_guard lock(noticeMutex_);
    return std::exchange(notice_, std::nullopt);
}

// Adding without a text leaves FIELD_TEXT out of the row. Removing goes by address alone for types
// 1 and 3, so removing type 3 for an address also removes its type 1 row; other types lose all
// their rows, whatever the address.
bool AppDatabase::upDateAppLog(int type, const std::string& addrID, const std::optional<std::string>& text,
                               bool add) {
    if (add) {
        if (text)
            return execSQL("INSERT INTO APPLOG2 (FIELD_TYPE, FIELD_ADDRID, FIELD_TEXT) VALUES (?, ?, ?);",
                           {type, addrID, *text}, false);
        return execSQL("INSERT INTO APPLOG2 (FIELD_TYPE, FIELD_ADDRID) VALUES (?, ?);", {type, addrID}, false);
    }
    if (type == 1 || type == 3) return execSQL("DELETE FROM APPLOG2 WHERE FIELD_ADDRID=?", {addrID}, false);
    return execSQL("DELETE FROM APPLOG2 WHERE FIELD_TYPE=?", {type}, false);
}

void AppDatabase::handleAppLog(const std::string& homeCtrlPath, const std::string& logoPath) {
    auto conn = connection();
    if (!conn) return;
    db::Statement rows = conn->prepare(
        "SELECT FIELD_TYPE, FIELD_ADDRID, FIELD_TEXT FROM APPLOG2 WHERE FIELD_TYPE=? or FIELD_TYPE=?", {1, 3});
    if (!rows) return;
    while (rows.step() == db::Statement::Step::Row) {
        const bool homeCtrl = rows.columnInt(0) == 1;
        // The name is in a different column for each type: FIELD_ADDRID for type 1, FIELD_TEXT for
        // type 3.
        const std::string name = rows.columnText(homeCtrl ? 1 : 2);
        // The names come from the database: only a plain name below its folder is removed.
        if (!isPlainName(name)) {
            vm_log_warning("???handleAppLog: journal row with an unusable name skipped");
            continue;
        }
        removeTree((homeCtrl ? homeCtrlPath : logoPath) + "/" + name);
    }
    rows = db::Statement();
    // The rows go after the files: if the program stops in between, the next launch finds them
    // again, and removing a path already gone does no harm. Rows skipped for their names are
    // deleted as well.
    execSQL("DELETE FROM APPLOG2 WHERE FIELD_TYPE=? or FIELD_TYPE=?", {1, 3}, false);
}

// Reads all the records before it touches the folder, because a list cut short by an error would
// make recorded clips look unmanaged.
void AppDatabase::removeNotManageFiles(const std::string& backupPath) {
    auto conn = connection();
    if (!conn) return;
    db::Statement rows = conn->prepare("SELECT FIELD_FILE FROM BACKUP2");
    if (!rows) {
        // Without the clip records nothing can be told apart; delete nothing.
        vm_log_warning("???removeNotManageFiles: clip records cannot be read; clip folder left alone");
        return;
    }
    std::vector<std::string> recorded;
    for (;;) {
        const auto step = rows.step();
        if (step == db::Statement::Step::Error) {
            vm_log_warning("???removeNotManageFiles: clip records cannot be read; clip folder left alone");
            return;
        }
        if (step == db::Statement::Step::Done) break;
        if (!rows.columnIsNull(0)) recorded.push_back(rows.columnText(0));
    }
    rows = db::Statement();
    if (recorded.empty()) {
        removeFilesAtPath(backupPath, false);
        return;
    }
    std::vector<FolderEntry> entries;
    std::error_code ec;
    // A folder that cannot be opened sets ec, so the loop does not run and nothing is deleted.
    fs::recursive_directory_iterator it(backupPath, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        // Paths are made relative to the clip folder, the form in which they are compared with the
        // FIELD_FILE values.
        entries.push_back({it->path().lexically_relative(backupPath).string(), it->is_directory(typeError)});
    }
    const auto doomed = unmanagedBackupPaths(entries, recorded);
    vm_log("delArray=%zu", doomed.size());
    // Deletion waits until the walk is over, so the iterator does not meet vanishing folders. A
    // path whose folder went earlier in this loop is simply absent, which removeTree() ignores.
    for (const auto& path : doomed) removeTree(backupPath + "/" + path);
}

}  // namespace app
