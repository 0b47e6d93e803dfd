// Settings and cloud configuration rows, the one-time address-book migrations and the
// channel-title store.
#include "app/FileUtilities.h"
#include "app/VistamoorAppDelegate.h"
#include "compat/Log.h"
#include "compat/helpers.h"

namespace {

// Keys of the built-in folders. The child rows name kRootFolder as their FIELD_GROUPID, so a
// changed value would no longer match rows already stored.
constexpr const char* kRootFolder = "aaaaaaaa-aaaa-aaaa-aaaa-aaaaaaaaaaaa";
constexpr const char* kCloudFolder = "cccccccc-cccc-cccc-cccc-cccccccccccc";
constexpr const char* kBuddyFolder = "bbbbbbbb-bbbb-bbbb-bbbb-bbbbbbbbbbbb";
// The spelling FILELD_ in two column names is part of the stored table, and the inserts below
// repeat it; both must change together or the inserts fail.
constexpr const char* kCreateAddressGroup =
    "CREATE TABLE IF NOT EXISTS ADDRESSGROUP (FIELD_UUID TEXT PRIMARY KEY, FIELD_NAME TEXT, FIELD_GROUPID TEXT, "
    "FILELD_ORDER INTEGER, FILELD_MODIFYTIME INTEGER, FIELD_DELETE INTEGER)";

}  // namespace

// --- Settings

int VistamoorAppDelegate::readAppSettings() {
    // Returns 1 when at least one stored row made applyAppSettingsRow answer non-zero, which the
    // launch takes as a sign to write the settings back; otherwise 0. With the database closed,
    // appSettings is left as it was, possibly null, so its users test it.
    if (!isDBOpened()) return 0;
    if (!appSettings) appSettings = std::make_unique<AppSettingContent>(AppSettingContent::defaults(fOSVersion));
    auto conn = database_.connection();
    if (!conn) return 0;
    db::Statement rows = conn->prepare("SELECT * FROM APPSETTINGS");
    // A query that cannot be prepared is taken as a missing table: the table is created and the
    // values now in memory become its first row. On a first launch these are the defaults set
    // above.
    if (!rows) {
        std::string error;
        bool created;
        {
            std::lock_guard lock(database_.lockSQL());
            created = conn->exec("CREATE TABLE IF NOT EXISTS APPSETTINGS (FIELD_TEXT TEXT);", &error);
        }
        if (!created)
            vm_log_error("???APP readAppSettings: Create table APPSETTINGS error, errorMsg=%s", error.c_str());
        else
            writeAppSettings(false);
        return 0;
    }
    const app::SettingsReadContext context{isPadModel, fOSVersion};
    int result = 0;
    while (rows.step() == db::Statement::Step::Row)
        if (app::applyAppSettingsRow(rows.columnText(0), *appSettings, context) != 0) result = 1;
    return result;
}

// Replaces the stored settings with one row composed from memory. False means that nothing was
// open or loaded, or that a step on the database failed.
bool VistamoorAppDelegate::writeAppSettings(bool backupFlag) {
    if (!isDBOpened() || !appSettings) return false;
    const std::string row = app::composeAppSettingsRow(*appSettings);
    // The row is composed before this reset, so it is built from wizardMac as it stood; only the
    // copy in memory loses it, unless startupAction is 2.
    if (appSettings->startupAction != 2 && appSettings->wizardMac) appSettings->wizardMac.reset();

    // The count and the replacement under one hold of the lock, so no other write slips in.
    std::lock_guard lock(database_.lockSQL());
    auto conn = database_.connection();
    if (!conn) return false;
    db::Statement count = conn->prepare("SELECT count(*) FROM APPSETTINGS");
    if (!count || count.step() != db::Statement::Step::Row) return false;
    const bool hasRows = count.columnInt64(0) > 0;
    // Ends the count query, so that no read is left open on the connection when the batch starts.
    count = db::Statement();
    // Delete and insert in one transaction: a failed insert keeps the old row.
    std::vector<db::SqlStatement> batch;
    // FIELD_TEXT has no key in the table created above, so INSERT OR REPLACE alone would add a
    // second row beside the old one. The delete is what keeps the table at one row.
    if (hasRows) batch.push_back({"DELETE FROM APPSETTINGS", {}});
    batch.push_back({"INSERT OR REPLACE INTO APPSETTINGS (FIELD_TEXT) VALUES (?);", {row}});
    return execSQLBatch(batch, backupFlag);
}

// --- Cloud configuration

void VistamoorAppDelegate::readAppConfig() {
    if (!isDBOpened()) return;
    if (!myCloud) myCloud = std::make_unique<AppCloudInfo>();
    auto conn = database_.connection();
    if (!conn) return;
    db::Statement rows = conn->prepare("SELECT * FROM APPCONFIG");
    // As with the settings, a failed prepare means no table yet. The lock is held for the creation
    // alone; writeAppConfig takes it for itself.
    if (!rows) {
        myCloud->firstSync = false;
        std::string error;
        bool created;
        {
            std::lock_guard lock(database_.lockSQL());
            created = conn->exec("CREATE TABLE IF NOT EXISTS APPCONFIG (FIELD_TYPE INTEGER, FIELD_TEXT TEXT);", &error);
        }
        if (!created)
            vm_log_error("???APP readAppConfig: Create table APPCONFIG error, errorMsg=%s", error.c_str());
        else
            writeAppConfig(1, false);
        return;
    }
    // Rows of another type are stepped over and stay in the table.
    while (rows.step() == db::Statement::Step::Row)
        if (rows.columnInt(0) == 1) app::applyAppConfigRow(rows.columnText(1), *myCloud);
}

// The type selects which stored row is replaced, while the text is composed from myCloud whatever
// the type.
bool VistamoorAppDelegate::writeAppConfig(int type, bool backupFlag) {
    if (!isDBOpened() || !myCloud) return false;
    const std::string row = app::composeAppConfigRow(*myCloud);
    // An overlong row is refused whole, not cut, and before anything is deleted. A row of exactly
    // kAppConfigRowMax bytes still passes.
    if (row.size() > app::kAppConfigRowMax) {
        vm_log_error("???APP writeAppConfig: the row of %zu bytes is longer than %zu; the stored row is kept",
                     row.size(), app::kAppConfigRowMax);
        return false;
    }

    std::lock_guard lock(database_.lockSQL());
    auto conn = database_.connection();
    if (!conn) return false;
    // Count and delete are both limited to this type, so rows of other types survive the
    // replacement.
    db::Statement count = conn->prepare("SELECT count(*) FROM APPCONFIG WHERE FIELD_TYPE=?", {type});
    if (!count || count.step() != db::Statement::Step::Row) return false;
    const bool hasRows = count.columnInt64(0) > 0;
    count = db::Statement();
    std::vector<db::SqlStatement> batch;
    if (hasRows) batch.push_back({"DELETE FROM APPCONFIG WHERE FIELD_TYPE=?", {type}});
    batch.push_back({"INSERT OR REPLACE INTO APPCONFIG (FIELD_TYPE, FIELD_TEXT) VALUES (?, ?);", {type, row}});
    return execSQLBatch(batch, backupFlag);
}

// --- Address-book migrations

void VistamoorAppDelegate::changeAddrIDToUUID(AddressBookConversion& list) {
    // Runs until updatedDBV1027 is set, then returns at once. The lock is held throughout and
    // writeAppSettings takes it again at the end, so it must be one that its own thread can lock
    // twice.
    if (!isDBOpened() || !appSettings || appSettings->updatedDBV1027) return;
    std::lock_guard lock(database_.lockSQL());
    const int64_t stamp = current_utc_time();

    // The target tables are emptied first and the old BACKUP table is only read, so a run broken
    // off before the flag is stored can start over without leaving doubled rows.
    execSQL("DROP TABLE IF EXISTS ADDRESSBOOK2", false);
    execSQL("DELETE FROM BACKUP2", false);
    if (execSQL(kCreateAddressGroup, false)) {
        execSQL("DELETE FROM ADDRESSGROUP", false);
        // The root folder is inserted without a FIELD_GROUPID, which leaves that column null: it
        // has no parent.
        execSQL("INSERT OR REPLACE INTO ADDRESSGROUP (FIELD_UUID, FIELD_NAME, FILELD_ORDER, FILELD_MODIFYTIME, "
                "FIELD_DELETE) VALUES (?, ?, ?, ?, ?);",
                {kRootFolder, "Undefined", 0, stamp, 0}, false);
        if (auto home = addrView()) home->loadAddressbookGroupTable();
    }
    if (list.createAddressbook2Table() && list.count() > 0) {
        for (size_t i = 0; i < list.count(); ++i) {
            // An entry that already has a key keeps it; only an empty one gets a new one. This
            // must come before insertEntry and the clip rows, which carry the key.
            if (list.uuid(i).empty()) list.setUUID(i, GetUUID());
            list.setTimes(i, stamp);
            list.insertEntry(i);

            // The entry's clip rows move to BACKUP2 under its new key, keeping their ids. They
            // are read whole first: the writes must not run under a read in progress.
            auto conn = database_.connection();
            if (!conn) break;
            std::vector<db::Params> rows;
            {
                // Clips are found by the entry's old id. Column 1, the old address id, is replaced
                // by the new key, while columns 0, 2, 3 and 4 are carried over by position.
                db::Statement clips =
                    conn->prepare("SELECT * FROM BACKUP WHERE FIELD_ADDRID=? ORDER BY FIELD_ID DESC", {list.oldId(i)});
                const std::string uuid = list.uuid(i);
                while (clips && clips.step() == db::Statement::Step::Row)
                    rows.push_back({clips.columnInt(0), uuid, clips.columnInt(2), clips.columnText(3), clips.columnText(4)});
            }
            for (const auto& row : rows)
                execSQL("INSERT OR REPLACE INTO BACKUP2 (FIELD_ID, FIELD_ADDRID, FIELD_CH, FIELD_TIME, FIELD_FILE) "
                        "VALUES (?, ?, ?, ?, ?);",
                        row, false);
        }
    }
    // Set last and stored at once, so the next launch does not empty the new tables again.
    appSettings->updatedDBV1027 = true;
    writeAppSettings(false);
}

// Rebuilds the folder table with its three built-in rows. The old table is dropped because CREATE
// TABLE IF NOT EXISTS would keep its former columns; folders stored in it are lost. The flag is
// only read here: recoverDatabase clears it first to force the rebuild.
void VistamoorAppDelegate::updateGroupDBStructure() {
    if (!isDBOpened() || !appSettings || appSettings->updatedDBV1035) return;
    std::lock_guard lock(database_.lockSQL());
    const int64_t stamp = current_utc_time();
    execSQL("DROP TABLE IF EXISTS ADDRESSGROUP", false);
    if (!execSQL(kCreateAddressGroup, false)) return;
    execSQL("DELETE FROM ADDRESSGROUP", false);
    execSQL("INSERT OR REPLACE INTO ADDRESSGROUP (FIELD_UUID, FIELD_NAME, FILELD_ORDER, FILELD_MODIFYTIME, "
            "FIELD_DELETE) VALUES (?, ?, ?, ?, ?);",
            {kRootFolder, "Undefined", 0, stamp, 0}, false);
    static constexpr const char* kInsertChild =
        "INSERT OR REPLACE INTO ADDRESSGROUP (FIELD_UUID, FIELD_NAME, FIELD_GROUPID, FILELD_ORDER, FILELD_MODIFYTIME, "
        "FIELD_DELETE) VALUES (?, ?, ?, ?, ?, ?);";
    // The order numbers 65534 and 65535 leave those between the root's 0 and 65534 free for other
    // folders.
    execSQL(kInsertChild, {kCloudFolder, "Cloud", kRootFolder, 65534, stamp, 0}, false);
    execSQL(kInsertChild, {kBuddyFolder, "Buddy", kRootFolder, 65535, stamp, 0}, false);
}

// --- Channel titles

void VistamoorAppDelegate::readDeviceChannelTitle(const std::vector<std::shared_ptr<AddrItem>>& list) {
    // The title store is created during launch; before that, these three calls do nothing.
    if (jsonFile) jsonFile->readItemTitle(list);
}

void VistamoorAppDelegate::writeDeviceChannelTitle(const AddrItem& entry) {
    if (jsonFile) jsonFile->writeItemTitle(entry);
}

void VistamoorAppDelegate::removeDeviceChannelTitle(const AddrItem& entry) {
    if (jsonFile) jsonFile->removeItem(entry);
}
