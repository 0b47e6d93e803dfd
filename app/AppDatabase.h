// The application's one database, Documents/data.sqlite3, with its whole-file backup copy
// data2.sqlite3: opening, the schema version step taken once per launch, the single locked
// write path, the backup copy, the restore from the backup, the download journal (APPLOG2)
// and the clean-up of the clip folder.
//
// Writes go only through execSQL/execSQLBatch, which hold lockSQL; reads prepare statements on
// connection() without the lock. The lock is recursive so that a migration or a restore can
// hold it around several writes of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/AppPaths.h"
#include "app/Database.h"

namespace app {

// One path below the clip folder, relative to it.
struct FolderEntry {
    std::string path;
    bool isDirectory = false;
};

// Which paths of the clip folder no clip record manages, given the FIELD_FILE values of
// BACKUP2 (never empty here: with no record the folder is emptied whole). Paths shorter than
// 5 characters stay; ".avz" and ".zip" archives go; any other path stays only when a recorded
// name and the path agree apart from their last three characters (letter case ignored), so a
// recorded clip keeps its companion files. A folder that holds a path that stays is kept too.
std::vector<std::string> unmanagedBackupPaths(const std::vector<FolderEntry>& entries,
                                              const std::vector<std::string>& recorded);

// The schema version after this launch's step, for the version found (algorithm of the VERSION
// table): 1 -> 2, 2 -> 3, 3 -> 4, 4 -> 5; anything else stays.
int nextSchemaVersion(int found);
constexpr int kCurrentSchemaVersion = 5;
constexpr int kNewDatabaseVersion = 4;

class AppDatabase {
public:
    using FileCopier = std::function<bool(const std::string& from, const std::string& to)>;

    explicit AppDatabase(AppPaths paths);
    ~AppDatabase();
    AppDatabase(const AppDatabase&) = delete;
    AppDatabase& operator=(const AppDatabase&) = delete;

    std::string dataFilePath() const { return paths_.document("data.sqlite3"); }
    std::string dataFilePath2() const { return paths_.document("data2.sqlite3"); }

    // Opens data.sqlite3 (created when missing); logs "???Failed to open database" on failure.
    bool open();
    // Closes the connection; isDBOpened() is then NO.
    void close();

    bool isDBOpened() const { return isDBOpened_.load(); }
    int dbOldVersion() const { return dbOldVersion_.load(); }
    int dbVersion() const { return dbVersion_.load(); }

    // The shared connection for reads, or null when the database is not open. The pointer
    // stays valid after a reopen replaced it (reads then see the old connection to the end).
    std::shared_ptr<db::Connection> connection() const;
    std::recursive_mutex& lockSQL() { return lockSQL_; }

    // Reads, creates or steps the schema version; once per launch, right after open().
    void stepSchemaVersion();

    // The single write path. Answers true when an attempt succeeded. Up to two attempts; each
    // failure is logged and the connection closed and reopened (a failed reopen marks the
    // database not open). With `backupFlag` the backup copy is refreshed while the lock is held.
    bool execSQL(std::string_view sql, bool backupFlag);
    bool execSQL(std::string_view sql, const db::Params& params, bool backupFlag);
    // Several statements in one transaction, under the same rules: all of them or none.
    bool execSQLBatch(const std::vector<db::SqlStatement>& statements, bool backupFlag);

    // Copies the database over the backup: to a temporary name first, renamed only when the
    // copy is complete, so a failed copy leaves the previous backup in place.
    void backupDB();

    // Restores the database from the backup when the settings tables (`settings`) or the
    // device table cannot be prepared and the backup's device table can.
    void checkDBValid(bool settings);

    // Whether SQLite reports the open file (or the path, when it could not be opened) as
    // damaged: a malformed page or header, or a folder where the file should be. A busy or
    // locked file is not damage.
    bool isDamaged();
    // Recovery from a damaged file or a failed load: the file is kept aside under a dated name
    // and replaced by the backup when the backup reads through; otherwise the backup is kept
    // aside as well and an empty database is started. Nothing is deleted. The outcome is kept
    // for one notice to the user.
    enum class Recovery { Restored, StartedFresh, Failed };
    struct RecoveryNotice {
        Recovery outcome = Recovery::Failed;
        std::vector<std::string> keptAside;  // full paths of the damaged files, as they are now
    };
    Recovery recoverFromDamage();
    // The notice of the last recovery, once.
    std::optional<RecoveryNotice> takeRecoveryNotice();

    // Download journal rows (type 1 home-automation pages, 3 logos).
    bool upDateAppLog(int type, const std::string& addrID, const std::optional<std::string>& text, bool add);
    // Launch: removes the partial results of downloads that a journal row marks as interrupted.
    void handleAppLog(const std::string& homeCtrlPath, const std::string& logoPath);
    // Launch: deletes the files of the clip folder that no clip record names.
    void removeNotManageFiles(const std::string& backupPath);

    // Tests replace the file copy to see how a failed copy is handled.
    void setFileCopier(FileCopier copier);

private:
    bool openLocked();
    // Closes and reopens after a failed statement; false (database marked not open) when the
    // reopening fails.
    bool reopenLocked();
    bool copyFile(const std::string& from, const std::string& to);
    bool runAttempt(const std::vector<db::SqlStatement>& statements, std::string& failedSql, std::string& error);
    bool writeWithRetry(const std::vector<db::SqlStatement>& statements, bool backupFlag);

    // Renames a damaged file to a dated name beside it; answers the new path, empty on failure.
    std::string keepAside(const std::string& path);

    AppPaths paths_;
    std::mutex noticeMutex_;
    std::optional<RecoveryNotice> notice_;
    std::recursive_mutex lockSQL_;
    mutable std::mutex connectionMutex_;  // guards the pointer only
    std::shared_ptr<db::Connection> connection_;
    std::atomic<bool> isDBOpened_{false};
    std::atomic<int> dbOldVersion_{0};
    std::atomic<int> dbVersion_{0};
    std::mutex copierMutex_;
    FileCopier copier_;
};

}  // namespace app
