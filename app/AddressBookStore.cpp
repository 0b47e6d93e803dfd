// The device table ADDRESSBOOK2 and the old table ADDRESSBOOK.
#include "app/AddressBookStore.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>

#include "app/AddrItemLayouts.h"
#include "app/AppDatabase.h"
#include "app/AppSettings.h"  // decimalValue
#include "app/Database.h"
#include "compat/Log.h"
#include "compat/helpers.h"

namespace {

// The primary key on FIELD_UUID is what lets INSERT OR REPLACE find the row to replace. The Column
// enum below follows this column order, so a change here must be made there as well.
constexpr const char* kCreateAddressbook2 =
    "CREATE TABLE IF NOT EXISTS ADDRESSBOOK2 (FIELD_UUID TEXT PRIMARY KEY, FIELD_GROUPID TEXT, "
    "FILELD_MODIFYTIME INTEGER, FILELD_SORTTIME INTEGER, FIELD_DELETE INTEGER, FIELD_KIND INTEGER, "
    "FIELD_NAME TEXT, FIELD_IP TEXT, FIELD_PORT INTEGER, FIELD_USERNAME TEXT, FIELD_PASSWORD TEXT, "
    "FIELD_AUDIO INTEGER, FIELD_STATIC INTEGER, FIELD_RESOLUTION INTEGER, FIELD_QUALITY INTEGER, "
    "FIELD_SERVERID INTEGER, FIELD_FUNCEVENT INTEGER, FIELD_MAC TEXT, FIELD_PUSHNOTIFY INTEGER, "
    "FIELD_PUSHMESSAGE INTEGER, FIELD_SORTINDEX INTEGER, FILED_DEVNAME TEXT, FIELD_PARAM TEXT, "
    "FIELD_STATUS INTEGER)";

// loadAddressbookTable reads these columns by bare number, from 0 for FIELD_ID to 16 for
// FIELD_PARAM, so their order must not change.
constexpr const char* kCreateAddressbook =
    "CREATE TABLE IF NOT EXISTS ADDRESSBOOK (FIELD_ID INTEGER PRIMARY KEY, FIELD_NAME TEXT, FIELD_IP TEXT, "
    "FIELD_PORT TEXT, FIELD_USERNAME TEXT, FIELD_PASSWORD TEXT, FIELD_PROTOCOL INTEGER, FIELD_FORMAT INTEGER, "
    "FIELD_CH INTEGER, FIELD_AV INTEGER, FIELD_RESOLUTION INTEGER, FIELD_QUALITY INTEGER, FIELD_SERVERID INTEGER, "
    "FIELD_VFMTSUPPORT INTEGER, FIELD_MAC TEXT, FIELD_PUSHNOTIFY INTEGER, FIELD_PARAM TEXT)";

// Column positions of ADDRESSBOOK2.
enum Column {
    // SELECT * delivers columns in the order of the table's definition, and these values index
    // straight into such a row.
    kUUID, kGroupID, kModifyTime, kSortTime, kDelete, kKind, kName, kIP, kPort, kUserName, kPassword, kAudio,
    kStatic, kResolution, kQuality, kServerID, kFuncEvent, kMAC, kPushNotify, kPushMessage, kSortIndex,
    kDevName, kParam, kStatus, kColumnCount
};

// Integer columns hold what "%d" wrote: the 32 bits as a signed number.
db::Value i32(uint32_t value) { return db::Value(static_cast<int>(static_cast<int32_t>(value))); }
// A column the table does not have reads as 0. CREATE TABLE IF NOT EXISTS adds no columns to a
// table that already exists, so a row can be shorter than the list above.
uint32_t u32(const db::Statement& st, int column) {
    return column < st.columnCount() ? static_cast<uint32_t>(st.columnInt64(column)) : 0;
}
// Like u32, with an empty string for a column that the row lacks.
std::string text(const db::Statement& st, int column) {
    return column < st.columnCount() ? st.columnText(column) : std::string();
}

uint32_t now32() { return static_cast<uint32_t>(current_utc_time()); }

// Tries each start at which the whole needle still fits, so the comparison stays inside the view,
// which need not end in a null character. "My_Static_Type" contains "static_type"; an empty needle
// is found in any text.
bool containsIgnoringCase(std::string_view haystack, std::string_view needle) {
    if (needle.size() > haystack.size()) return false;
    for (size_t i = 0; i + needle.size() <= haystack.size(); ++i)
        if (strncasecmp(haystack.data() + i, needle.data(), needle.size()) == 0) return true;
    return false;
}

}  // namespace

// The database and the host are kept as references, so both must outlive the store.
AddressBookStore::AddressBookStore(app::AppDatabase& database, AddressBookStoreHost& host, std::string backupPath,
                                   std::string backupTempPath)
    : db_(database), host_(host), backupPath_(std::move(backupPath)), backupTempPath_(std::move(backupTempPath)) {}

// --- Loading ADDRESSBOOK2

void AddressBookStore::placeNewEntry(AddrItemList& into, size_t from, const std::shared_ptr<AddrItem>& entry,
                                     std::vector<std::string>& duplicates) {
    // Keeps the list sorted by position: the entry goes before the first larger one and after
    // equal ones, so 2 lands between 1 and 3. At each step the identifier of a kind-3 entry is
    // compared first; on a match the entry is not placed and its key goes to the duplicates, which
    // is how the caller learns of it.
    const bool kind3 = entry->deviceKind == 3;
    const std::string address = kind3 ? entry->ipAddress() : std::string();
    const uint32_t sortIndex = entry->sortIndex;
    for (size_t i = from; i < into.size(); ++i) {
        const AddrItem& scanned = *into[i];
        if (kind3 && scanned.deviceKind == 3 && scanned.ipAddress() == address) {
            duplicates.push_back(entry->uuid());
            return;
        }
        if (scanned.sortIndex > sortIndex) {
            into.insert(into.begin() + static_cast<std::ptrdiff_t>(i), entry);
            return;
        }
    }
    into.push_back(entry);
}

// Works in two phases. All rows are first read into local lists, and only after the last row do
// they reach the caller's list, the folders and the host. That is why each early return leaves the
// address book as it was.
bool AddressBookStore::loadAddressbook2Table(AddrItemList& into) {
    db_.checkDBValid(false);
    AddrItemList loaded, placed;  // placed: in reading order
    std::vector<std::string> duplicates;

    // Creating the table first lets a new database load as an empty list instead of failing at the
    // query.
    if (!createAddressbook2Table()) return false;
    auto connection = db_.connection();
    if (!connection) return false;
    // The text form of a UUID is 36 characters, 32 hex digits and 4 hyphens; rows with a key of
    // another length are left out.
    db::Statement st = connection->prepare("SELECT * FROM ADDRESSBOOK2 where length(FIELD_UUID)=36;");
    if (!st) return false;

    const bool updatedDBV1035 = host_.updatedDBV1035();
    const int oldVersion = db_.dbOldVersion(), version = db_.dbVersion();
    bool resolutionsChanged = false, indepLoginsChanged = false;
    int rowNumber = 0;
    for (;;) {
        // Only "no more rows" ends the table: a damaged page or an I/O error is a failed load,
        // never a shorter address book (whose backup would then replace the good one).
        const db::Statement::Step step = st.step();
        if (step == db::Statement::Step::Done) break;
        if (step == db::Statement::Step::Error) {
            vm_log_error("???loadAddressbook2Table: the device table cannot be read (%s)", st.errorMessage().c_str());
            return false;
        }
        ++rowNumber;
        // Rows marked as deleted stay in the table but never become entries.
        if (u32(st, kDelete) == 1) continue;
        if (st.columnIsNull(kUUID)) {
            vm_log_warning("??? error item=%d", rowNumber);
            continue;
        }
        auto entry = std::make_shared<AddrItem>();
        AddrItem& e = *entry;
        e.updateRes = 0;
        e.updateIndepLogin = 0;
        e.setUuid(text(st, kUUID));
        e.setGroupID(text(st, kGroupID));
        e.modifyTime = u32(st, kModifyTime);
        e.sortTime = u32(st, kSortTime);
        e.deleteFlag = static_cast<uint8_t>(u32(st, kDelete));
        e.deviceKind = static_cast<uint8_t>(u32(st, kKind));
        e.setName(text(st, kName));
        e.setIpAddress(text(st, kIP));
        e.setLoginIpAddress(text(st, kIP));
        // The table holds the port as a number, while the entry keeps it both as text and as a
        // number; 8080 becomes "8080" and 8080.
        const int32_t port = static_cast<int32_t>(u32(st, kPort));
        e.setPort(std::to_string(port));
        e.loginPort = port;
        e.setUserName(text(st, kUserName));
        e.setPassword(text(st, kPassword));
        app::unpackAudio(u32(st, kAudio), e);
        e.staticCH = u32(st, kStatic);
        app::unpackResolution(u32(st, kResolution), e);
        app::unpackQuality(u32(st, kQuality), e);
        app::unpackServerID(u32(st, kServerID), e);
        app::unpackFuncEvent(u32(st, kFuncEvent), e);
        e.setMacAddress(text(st, kMAC));
        app::unpackPushNotify(u32(st, kPushNotify), e);
        app::unpackPushMessage(u32(st, kPushMessage), e);
        app::unpackSortIndex(u32(st, kSortIndex), e, updatedDBV1035);
        e.setDeviceName(text(st, kDevName));
        app::unpackParam(text(st, kParam), e);
        app::unpackStatus(u32(st, kStatus), e);

        // Adjusts entries once when the database version moves up. Coming from a version below 4,
        // an entry with neither stream-path nor profile support loses its stored resolution. Going
        // from 4 to 5 skips that branch, and an entry that supports the independent login has it
        // switched on. The per-entry flags mark which rows need writing after the load.
        if (oldVersion < 4 && version >= 4 && e.resolution != 0 && e.supportStreamPath == 0 &&
            e.supportProfile == 0) {
            e.resolution = 0;
            e.updateRes = 1;
            resolutionsChanged = true;
        } else if (oldVersion <= 4 && version >= 5 && e.supportIndepLogin == 1 && e.indepLogin == 0) {
            e.indepLogin = 1;
            e.updateIndepLogin = 1;
            indepLoginsChanged = true;
        }

        // placeNewEntry returns nothing, so a longer duplicates list is the sign that this entry
        // was dropped. It must then stay out of placed, or it would join a folder without being in
        // the list.
        const size_t before = duplicates.size();
        placeNewEntry(loaded, 0, entry, duplicates);
        if (duplicates.size() != before) continue;
        placed.push_back(entry);
    }

    // The table read to its end: only now do the entries join the list and their folders.
    into.insert(into.end(), loaded.begin(), loaded.end());
    // Goes through placed rather than loaded, so folders receive their entries in the order of the
    // table and not by list position. Entries at the top level are not attached to a folder here.
    for (const auto& entry : placed) {
        const std::string groupID = entry->groupID();
        if (!groupID.empty() && groupID != app::kRootGroupUUID) addItemToParentGroup(GroupChild(entry), false);
        // The arm-state query starts only now, so a load that fails halfway has started none.
        if (entry->supportArm == 1) {
            host_.showPullRefresh(true);
            host_.getAarmValueThread(entry);
        }
    }

    if (!duplicates.empty()) {
        // One statement per few hundred keys keeps within SQLite's limit of bound values.
        constexpr size_t kChunk = 500;
        std::vector<db::SqlStatement> statements;
        // 1200 duplicates give three statements, with 500, 500 and 200 keys.
        for (size_t i = 0; i < duplicates.size(); i += kChunk) {
            const size_t n = std::min(kChunk, duplicates.size() - i);
            db::SqlStatement s;
            s.sql = "DELETE FROM ADDRESSBOOK2 WHERE FIELD_UUID IN (";
            for (size_t k = 0; k < n; ++k) {
                // One placeholder per key, with a comma before each but the first; the keys are
                // bound in the same order.
                s.sql += k ? ", ?" : "?";
                s.params.emplace_back(duplicates[i + k]);
            }
            s.sql += ")";
            statements.push_back(std::move(s));
        }
        db_.execSQLBatch(statements, false);
    }
    // Passes only the entries of this load, so entries that were already in the caller's list are
    // not rewritten.
    if (resolutionsChanged)
        updateItemResolution(loaded);
    else if (indepLoginsChanged)
        updateItemIndepLogin(loaded);
    return true;
}

// --- Writers

void AddressBookStore::writeAddrItremDB(AddrItem& e, int mode) {
    // Each mode picks its SET columns and pushes their values in the same order. The key is pushed
    // last, after the switch, because WHERE FIELD_UUID=? is the last placeholder of every UPDATE
    // here. A new mode has to keep to that order, as the values are matched by position alone.
    const std::string uuid = e.uuid();
    const std::string groupID = e.groupID();
    std::string sql;
    db::Params params;
    bool backup = true;
    // The columns of mode 1, in the order of kFullSet.
    auto fullColumns = [&] {
        params.push_back(i32(e.modifyTime));
        params.emplace_back(e.name());
        params.emplace_back(e.ipAddress());
        // The entry holds the port as text, but FIELD_PORT is an integer column.
        params.push_back(db::Value(app::decimalValue(e.port())));
        params.emplace_back(e.userName());
        params.emplace_back(e.password());
        params.push_back(i32(app::packAudio(e)));
        params.push_back(i32(e.staticCH));
        params.push_back(i32(app::packResolution(e)));
        params.push_back(i32(app::packQuality(e)));
        params.push_back(i32(app::packServerID(e)));
        params.push_back(i32(app::packFuncEvent(e)));
        params.emplace_back(e.macAddress());
        params.push_back(i32(app::packPushNotify(e)));
        params.push_back(i32(app::packPushMessage(e)));
        params.push_back(i32(app::packSortIndex(e)));
        params.emplace_back(e.deviceName());
        params.emplace_back(app::packParam(e));
        params.push_back(i32(app::packStatus(e)));
    };
    // Holds 19 placeholders for the 19 values that fullColumns pushes. Adding, removing or moving
    // a column means changing both, or values end up in the wrong columns.
    constexpr const char* kFullSet =
        "FILELD_MODIFYTIME=?, FIELD_NAME=?, FIELD_IP=?, FIELD_PORT=?, FIELD_USERNAME=?, FIELD_PASSWORD=?, "
        "FIELD_AUDIO=?, FIELD_STATIC=?, FIELD_RESOLUTION=?, FIELD_QUALITY=?, FIELD_SERVERID=?, FIELD_FUNCEVENT=?, "
        "FIELD_MAC=?, FIELD_PUSHNOTIFY=?, FIELD_PUSHMESSAGE=?, FIELD_SORTINDEX=?, FILED_DEVNAME=?, FIELD_PARAM=?, "
        "FIELD_STATUS=?";

    switch (mode) {
    // Stores device properties and settings only; name, address, port, login, folder and modify
    // time stay as they are in the row.
    case 0:
        sql = "UPDATE ADDRESSBOOK2 SET FIELD_SERVERID=?, FIELD_AUDIO=?, FIELD_RESOLUTION=?, FIELD_QUALITY=?, "
              "FIELD_MAC=?, FIELD_PUSHNOTIFY=?, FIELD_PUSHMESSAGE=?, FILED_DEVNAME=?, FIELD_PARAM=? WHERE FIELD_UUID=?";
        params = {i32(app::packServerID(e)), i32(app::packAudio(e)), i32(app::packResolution(e)),
                  i32(app::packQuality(e)),  e.macAddress(),         i32(app::packPushNotify(e)),
                  i32(app::packPushMessage(e)), e.deviceName(),      app::packParam(e)};
        break;
    case 1:
        // An entry without a folder leaves the stored FIELD_GROUPID untouched. When there is one,
        // its value must be pushed before fullColumns, since its placeholder comes first.
        if (!groupID.empty()) {
            sql = std::string("UPDATE ADDRESSBOOK2 SET FIELD_GROUPID=?, ") + kFullSet + " WHERE FIELD_UUID=?";
            params.emplace_back(groupID);
        } else {
            sql = std::string("UPDATE ADDRESSBOOK2 SET ") + kFullSet + " WHERE FIELD_UUID=?";
        }
        fullColumns();
        break;
    // Writes the folder even when it is empty, so unlike mode 1 this can take an entry out of its
    // folder.
    case 2:
        sql = "UPDATE ADDRESSBOOK2 SET FIELD_GROUPID=? WHERE FIELD_UUID=?";
        params.emplace_back(groupID);
        break;
    // insertRow builds and runs its own statement, so this returns before the shared key and
    // execSQL below.
    case 3:
        insertRow(e, app::packParam(e));
        return;
    case 4:
        sql = "UPDATE ADDRESSBOOK2 SET FILELD_MODIFYTIME=?, FIELD_AUDIO=?, FIELD_RESOLUTION=?, FIELD_QUALITY=?, "
              "FIELD_PARAM=? WHERE FIELD_UUID=?";
        params = {i32(e.modifyTime), i32(app::packAudio(e)), i32(app::packResolution(e)), i32(app::packQuality(e)),
                  app::packParam(e)};
        break;
    // The three modes write the same column; only 11 also asks for a backup.
    case 5:
    case 9:
    case 11:
        sql = "UPDATE ADDRESSBOOK2 SET FIELD_QUALITY=? WHERE FIELD_UUID=?";
        params.push_back(i32(app::packQuality(e)));
        backup = mode == 11;
        break;
    // These modes write the packed resolution and ask for no backup.
    case 6:
    case 7:
    case 8:
        sql = "UPDATE ADDRESSBOOK2 SET FIELD_RESOLUTION=? WHERE FIELD_UUID=?";
        params.push_back(i32(app::packResolution(e)));
        backup = false;
        break;
    case 10:
        sql = "UPDATE ADDRESSBOOK2 SET FIELD_AUDIO=? WHERE FIELD_UUID=?";
        params.push_back(i32(app::packAudio(e)));
        backup = false;
        break;
    // An unknown mode must leave here, since sql is still empty.
    default:
        return;
    }
    params.emplace_back(uuid);
    db_.execSQL(sql, params, backup);
}

bool AddressBookStore::createAddressbook2Table() { return db_.execSQL(kCreateAddressbook2, false); }

// A new row, or a replaced one. The folder column carries the entry's folder, so that replacing
// the row of an entry that sits in a folder keeps it there (NULL for none).
db::SqlStatement AddressBookStore::insertStatement(AddrItem& e, const std::string& param) const {
    const std::string groupID = e.groupID();
    // INSERT OR REPLACE removes the old row and writes a new one, so a column missing here would
    // lose its stored value. All 24 columns are therefore named, with the values in the same
    // order. FIELD_PARAM comes from the caller, because the conversion stores a shorter text than
    // packParam gives.
    return {"INSERT OR REPLACE INTO ADDRESSBOOK2 (FIELD_UUID, FIELD_GROUPID, FILELD_MODIFYTIME, FILELD_SORTTIME, "
            "FIELD_DELETE, FIELD_KIND, FIELD_NAME, FIELD_IP, FIELD_PORT, FIELD_USERNAME, FIELD_PASSWORD, FIELD_AUDIO, "
            "FIELD_STATIC, FIELD_RESOLUTION, FIELD_QUALITY, FIELD_SERVERID, FIELD_FUNCEVENT, FIELD_MAC, "
            "FIELD_PUSHNOTIFY, FIELD_PUSHMESSAGE, FIELD_SORTINDEX, FILED_DEVNAME, FIELD_PARAM, FIELD_STATUS) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);",
            {e.uuid(), groupID.empty() ? db::Value(db::Null{}) : db::Value(groupID), i32(e.modifyTime),
             i32(e.sortTime), i32(e.deleteFlag), i32(e.deviceKind), e.name(), e.ipAddress(),
             app::decimalValue(e.port()), e.userName(), e.password(), i32(app::packAudio(e)), i32(e.staticCH),
             i32(app::packResolution(e)), i32(app::packQuality(e)), i32(app::packServerID(e)),
             i32(app::packFuncEvent(e)), e.macAddress(), i32(app::packPushNotify(e)), i32(app::packPushMessage(e)),
             i32(app::packSortIndex(e)), e.deviceName(), param, i32(app::packStatus(e))}};
}

bool AddressBookStore::insertRow(AddrItem& e, const std::string& param) {
    db::SqlStatement statement = insertStatement(e, param);
    return db_.execSQL(statement.sql, statement.params, true);
}

// --- The conversion of the old table's entries to UUID keys

AddrItemConversion::AddrItemConversion(AddressBookStore& store, AddrItemList& entries)
    : store_(store), entries_(entries) {}

// Indexes run from 0 to count() - 1; the accessors below use at(), which throws std::out_of_range
// beyond that.
size_t AddrItemConversion::count() const { return entries_.size(); }
int32_t AddrItemConversion::oldId(size_t index) const { return entries_.at(index)->addrID; }
std::string AddrItemConversion::uuid(size_t index) const { return entries_.at(index)->uuid(); }
void AddrItemConversion::setUUID(size_t index, const std::string& uuid) { entries_.at(index)->setUuid(uuid); }
void AddrItemConversion::setTimes(size_t index, int64_t stamp) {
    // Both times are kept as 32 bits, so only the low 32 bits of the stamp remain.
    entries_.at(index)->modifyTime = static_cast<uint32_t>(stamp);
    entries_.at(index)->sortTime = static_cast<uint32_t>(stamp);
}
bool AddrItemConversion::createAddressbook2Table() { return store_.createAddressbook2Table(); }
bool AddrItemConversion::insertEntry(size_t index) {
    AddrItem& e = *entries_.at(index);
    // The device name needs no part in this text, as insertStatement writes it to its own column,
    // FILED_DEVNAME.
    const std::string staticType = e.staticType();
    return store_.insertRow(e, staticType.empty() ? std::string() : "static_type=" + staticType);
}

// Turns the user's choice of event types into the entry's comma-separated static type, then stores
// it with the channel and event columns. With the types a, b, c and mask 5 (bits 0 and 2) the text
// is "a,c".
void AddressBookStore::updateStaticDB(AddrItem& e) {
    vm_log("updateStaticDB");
    // With no list of event types the entry keeps its static type, and the write below stores it
    // as it is.
    if (eventTypeArray) {
        std::string chosen;
        for (size_t i = 0; i < eventTypeArray->size(); ++i) {
            if (!(eventTypeCheckMask >> (i % 32) & 1u)) continue;
            if (!chosen.empty()) chosen += ',';
            chosen += (*eventTypeArray)[i];
        }
        constexpr size_t kChosenMax = 255;
        if (chosen.size() > kChosenMax) chosen.resize(kChosenMax);
        const std::string current = e.staticType();
        // An empty choice clears an existing static type, and the setter is called only when the
        // text really changes.
        if (!current.empty()) {
            if (chosen.empty())
                e.setStaticType("");
            else if (chosen != current)
                e.setStaticType(chosen);
        } else if (!chosen.empty()) {
            e.setStaticType(chosen);
        }
    }
    db_.execSQL("UPDATE ADDRESSBOOK2 SET FIELD_STATIC=?, FIELD_FUNCEVENT=?, FIELD_PARAM=? WHERE FIELD_UUID=?",
                {i32(e.staticCH), i32(app::packFuncEvent(e)), app::packParam(e), e.uuid()}, true);
}

void AddressBookStore::updateItemStatusDB(AddrItem& e, bool refresh, bool backup) {
    // Only the status column is written, so changes to other fields of the entry are not stored by
    // this call.
    db_.execSQL("UPDATE ADDRESSBOOK2 SET FIELD_STATUS=? WHERE FIELD_UUID=?", {i32(app::packStatus(e)), e.uuid()},
                backup);
    if (refresh) host_.reloadTable();
}

// The renumbering writes go as one transaction: one commit instead of one per entry.
void AddressBookStore::updateSortDB() {
    // An empty list ends here, without a write and without a backup.
    if (list.empty()) return;
    std::vector<db::SqlStatement> statements;
    for (size_t i = 1; i <= list.size(); ++i) {
        AddrItem& e = *list[i - 1];
        // Entries already in place are skipped, which keeps their sort time and saves a write.
        // Positions 1, 3, 4 become 1, 2, 3 with two statements.
        if (e.sortIndex == i) continue;
        e.sortIndex = static_cast<uint32_t>(i);
        e.sortTime = now32();
        statements.push_back({"UPDATE ADDRESSBOOK2 SET FILELD_SORTTIME=?, FIELD_SORTINDEX=? WHERE FIELD_UUID=?",
                              {i32(e.sortTime), i32(app::packSortIndex(e)), e.uuid()}});
    }
    // The batch asks for no backup because backupDB follows; that call runs even when no position
    // changed.
    if (!statements.empty()) db_.execSQLBatch(statements, false);
    db_.backupDB();
}

void AddressBookStore::updateItemResolution(const AddrItemList& entries) {
    // Writes only the entries whose updateRes was set by loadAddressbook2Table when it reset their
    // resolution.
    std::vector<db::SqlStatement> statements;
    for (const auto& e : entries)
        if (e->updateRes == 1)
            statements.push_back({"UPDATE ADDRESSBOOK2 SET FIELD_RESOLUTION=? WHERE FIELD_UUID=?",
                                  {i32(app::packResolution(*e)), e->uuid()}});
    if (!statements.empty()) db_.execSQLBatch(statements, true);
}

void AddressBookStore::updateItemIndepLogin(const AddrItemList& entries) {
    // The independent-login flag is stored as part of the packed FIELD_SERVERID, so that whole
    // column is rewritten for each marked entry.
    std::vector<db::SqlStatement> statements;
    for (const auto& e : entries)
        if (e->updateIndepLogin == 1)
            statements.push_back({"UPDATE ADDRESSBOOK2 SET FIELD_SERVERID=? WHERE FIELD_UUID=?",
                                  {i32(app::packServerID(*e)), e->uuid()}});
    if (!statements.empty()) db_.execSQLBatch(statements, true);
}

// --- The old table

void AddressBookStore::updateDatabase() {
    // Runs only while the database is being raised to exactly version 3: from 2 to 3 it goes on,
    // while an old version of 3 stops here.
    if (!(db_.dbOldVersion() < db_.dbVersion() && db_.dbVersion() == 3 && db_.isDBOpened())) return;
    db_.execSQL(kCreateAddressbook, false);
    auto connection = db_.connection();
    if (!connection) return;
    // The keys are collected first, and the inner block ends the query before the updates start,
    // so no open read of ADDRESSBOOK overlaps the batch that changes it.
    std::vector<int64_t> ids;
    {
        db::Statement st = connection->prepare("SELECT * FROM ADDRESSBOOK ORDER BY FIELD_ID");
        if (!st) return;
        while (st.step() == db::Statement::Step::Row) ids.push_back(st.columnInt64(0));
    }
    std::vector<db::SqlStatement> statements;
    // Rows with a key below 1 are left alone. The 65535 written to FIELD_RESOLUTION fills the low
    // 16 bits, which loadAddressbookTable reads as eventCH 65535 and resolution 0.
    for (int64_t id : ids)
        if (id >= 1)
            statements.push_back({"UPDATE ADDRESSBOOK SET FIELD_FORMAT=?, FIELD_RESOLUTION=?, FIELD_VFMTSUPPORT=?, "
                                  "FIELD_PARAM=? WHERE FIELD_ID=?",
                                  {1, 65535, 0, "", static_cast<long long>(id)}});
    if (!statements.empty()) db_.execSQLBatch(statements, false);
}

// Builds entries from the old layout, in which several settings share one integer column, and
// keeps the list sorted by position. Entries are not attached to folders here, and they carry the
// old integer key in addrID, which the conversion reads through oldId.
bool AddressBookStore::loadAddressbookTable(AddrItemList& into, bool* sortFlag) {
    db_.execSQL(kCreateAddressbook, false);
    auto connection = db_.connection();
    if (!connection) return false;
    db::Statement st = connection->prepare("SELECT * FROM ADDRESSBOOK ORDER BY FIELD_ID");
    if (!st) return false;
    while (st.step() == db::Statement::Step::Row) {
        const int32_t id = static_cast<int32_t>(u32(st, 0));
        // Done before the channel test, so keys of skipped rows count as used too. Key 7 raises
        // iNextID from 3 to 8; INT32_MAX is left out because adding 1 would overflow.
        if (id >= iNextID && id < INT32_MAX) iNextID = id + 1;
        if (u32(st, 8) != 0) continue;  // FIELD_CH: rows of single channels are not entries
        auto entry = std::make_shared<AddrItem>();
        AddrItem& e = *entry;
        e.addrID = id;
        e.setName(text(st, 1));
        // For address, port, user name and password an empty column leaves the new entry's own
        // default in place.
        if (const std::string ip = text(st, 2); !ip.empty()) {
            e.setIpAddress(ip);
            e.setLoginIpAddress(ip);
        }
        if (const std::string port = text(st, 3); !port.empty()) {
            e.setPort(port);
            e.loginPort = app::decimalValue(port);
        }
        if (const std::string user = text(st, 4); !user.empty()) e.setUserName(user);
        if (const std::string password = text(st, 5); !password.empty()) e.setPassword(password);
        // The low byte is the active audio channel and bits 16 to 23 the supported ones:
        // 0x00040001 gives 1 and 4. A value of 0 keeps the defaults.
        if (const uint32_t protocol = u32(st, 6)) {
            e.audioActiveCH = static_cast<uint8_t>(protocol & 0xFF);
            e.audioSupportCH = static_cast<uint8_t>(protocol >> 16 & 0xFF);
        }
        // The low byte is avOption and the next byte the position, so 0x0302 gives 2 and 3.
        // Positions from the old table therefore end at 255.
        const uint32_t av = u32(st, 9);
        e.avOption = static_cast<uint8_t>(av & 0xFF);
        e.sortIndex = av >> 8 & 0xFF;
        // The low 16 bits are eventCH and the next byte the resolution: 0x0002FFFF gives 65535 and
        // 2.
        if (const uint32_t resolution = u32(st, 10)) {
            e.eventCH = resolution & 0xFFFF;
            e.resolution = static_cast<uint8_t>(resolution >> 16 & 0xFF);
        }
        e.quality = static_cast<uint8_t>(u32(st, 11) & 0xFF);
        // The low 16 bits are the web server id, bit 16 the support for an independent login and
        // bit 17 its use. 0x30050 gives 80, 1 and 1.
        const uint32_t serverID = u32(st, 12);
        e.webServerID = static_cast<uint16_t>(serverID & 0xFFFF);
        e.supportIndepLogin = static_cast<uint8_t>(serverID >> 16 & 1);
        e.indepLogin = static_cast<uint8_t>(serverID >> 17 & 1);
        e.isInitEvent = static_cast<uint8_t>(u32(st, 13) & 0xFF);
        e.setMacAddress(text(st, 14));
        // 0x1102 gives pushNotify 2 from the low byte, then systemNotify 1 and
        // isSupportSystemNotify 1 from the next two groups of four bits. The value 2 also selects
        // pushMethod 1 below.
        const uint32_t push = u32(st, 15);
        e.pushNotify = static_cast<int32_t>(push & 0xFF);
        e.systemNotify = static_cast<uint8_t>(push >> 8 & 0xF);
        e.isSupportSystemNotify = static_cast<uint8_t>(push >> 12 & 0xF);
        if (e.pushNotify == 2) e.pushMethod = 1;
        // FIELD_PARAM: the first part naming each key gives its value, the text after its first
        // "=" (a value may hold "=" itself).
        std::string staticType, deviceName;
        bool staticSeen = false, nameSeen = false;
        const std::string param = text(st, 16);
        // The last part needs no closing semicolon: end becomes the text's size and start moves
        // one past it, which ends the loop. "static_type=a=b;devicename=Hall" gives "a=b" and
        // "Hall".
        for (size_t start = 0; start <= param.size();) {
            size_t end = param.find(';', start);
            if (end == std::string::npos) end = param.size();
            const std::string_view part(param.data() + start, end - start);
            const size_t equals = part.find('=');
            // A part without an equals sign counts as an empty value, and still uses up its key if
            // it names one.
            const std::string value = equals == std::string_view::npos ? "" : std::string(part.substr(equals + 1));
            if (!staticSeen && containsIgnoringCase(part, "static_type")) {
                staticType = value;
                staticSeen = true;
            } else if (!nameSeen && containsIgnoringCase(part, "devicename")) {
                deviceName = value;
                nameSeen = true;
            }
            start = end + 1;
        }
        e.setStaticType(staticType);
        e.setDeviceName(deviceName);

        // A stored position places the entry before the first larger one and after equal ones, so
        // rows with the same position stay in key order.
        if (e.sortIndex != 0) {
            auto at = std::find_if(into.begin(), into.end(),
                                   [&](const auto& other) { return other->sortIndex > e.sortIndex; });
            into.insert(at, entry);
        } else {
            // Position 0 means none was stored: the entry goes to the end with the last position
            // plus 1, so 5 after 4, or 1 in an empty list. The new position exists only in memory
            // so far, and sortFlag tells the caller that one was assigned.
            e.sortIndex = into.empty() ? 1 : into.back()->sortIndex + 1;
            into.push_back(entry);
            if (sortFlag) *sortFlag = true;
        }
    }
    return true;
}
