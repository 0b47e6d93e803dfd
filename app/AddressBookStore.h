// The address book in memory and in its tables: the device list (ADDRESSBOOK2, and the old
// ADDRESSBOOK it replaced), the folder tree (ADDRESSGROUP), the multi-device views
// (ADDRESSMULTI) and the clip records (BACKUP2 and the current clip record).
//
// The home-screen controller owns one store and forwards to it under the same operation names;
// what the store needs back from the screen (a table reload, the pull-to-refresh header, the
// arm-state query, the search filter, the live view's current view) comes through
// AddressBookStoreHost.
//
// Threads: every operation runs on the main thread, as do reads and writes of the lists. Other
// threads reach entries only through the entries themselves (see AddrItem.h). Writes go through
// the database's one write path; every value is bound, never pasted into SQL.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AddrItem.h"
#include "app/AddressBookConversion.h"
#include "app/Database.h"
#include "app/FileItem.h"
#include "app/GroupItem.h"
#include "app/MultiItem.h"

namespace app {
class AppDatabase;
}
struct ExchangeItems;  // app/ExchangeFile.h

using AddrItemList = std::vector<std::shared_ptr<AddrItem>>;

// What the store asks of the home screen; every operation is optional.
class AddressBookStoreHost {
public:
    virtual ~AddressBookStoreHost() = default;
    // The settings flag set once entries carry their folder positions (folder-structure update).
    virtual bool updatedDBV1035() const { return true; }
    virtual void reloadTable() {}
    virtual void showPullRefresh(bool show) {}
    // Starts the query of the device's arm state (on a worker thread of the screen's choosing).
    virtual void getAarmValueThread(const std::shared_ptr<AddrItem>& entry) {}
    // The search filter's list of views while the filter is active, else null.
    virtual std::vector<std::shared_ptr<MultiItem>>* filteredMultiList() { return nullptr; }
    // The live view drops `view` when it is its current view.
    virtual void clearCurMultiItem(const MultiItem& view) {}
};

class AddressBookStore {
public:
    // `backupPath` and `backupTempPath` are the "Backup" and "TempBk" document folders.
    AddressBookStore(app::AppDatabase& database, AddressBookStoreHost& host, std::string backupPath,
                     std::string backupTempPath);

    // --- State of the home-screen controller that these operations keep.
    AddrItemList list;                                  // entries in display order
    std::vector<std::shared_ptr<GroupItem>> groupList;  // every loaded folder, in table order
    std::vector<std::shared_ptr<MultiItem>> multiList;  // views in their order
    std::shared_ptr<FileItem> playFileItem;             // the clip being fetched or played
    int32_t iNextID = 0;                                // next free id of the old table
    // Event types the device offers and the mask of those the user chose (updateStaticDB).
    std::optional<std::vector<std::string>> eventTypeArray;
    uint32_t eventTypeCheckMask = 0;

    // --- Device table
    // Reads ADDRESSBOOK2 into new entries placed into `into` (and into their folders). False
    // when the table cannot be created, queried or read to its end; the list and the folders
    // are then unchanged.
    bool loadAddressbook2Table(AddrItemList& into);
    // Writes the entry's row as `mode` says (0-11; any other mode writes nothing).
    void writeAddrItremDB(AddrItem& entry, int mode);
    void updateStaticDB(AddrItem& entry);
    void updateItemStatusDB(AddrItem& entry, bool refresh, bool backup);
    // Renumbers `list` from 1 and stores the changed positions.
    void updateSortDB();
    void updateItemResolution(const AddrItemList& entries);
    void updateItemIndepLogin(const AddrItemList& entries);
    // The version-3 step of the old table.
    void updateDatabase();
    // Reads the old table ADDRESSBOOK; `sortFlag` (when given) is set when an entry without a
    // position was appended.
    bool loadAddressbookTable(AddrItemList& into, bool* sortFlag);
    // "CREATE TABLE IF NOT EXISTS ADDRESSBOOK2 (...)" through the write path.
    bool createAddressbook2Table();
    // The full row insert of write mode 3, with `param` as FIELD_PARAM, with backup.
    bool insertRow(AddrItem& entry, const std::string& param);
    // That insert as a statement, for a batch.
    db::SqlStatement insertStatement(AddrItem& entry, const std::string& param) const;

    // --- Import of an exchange file (AddressBookImport.cpp): merges the items after the
    // existing ones and writes their rows in one transaction with one backup. Entries already
    // there (same key, or kind 3 with the same identifier) are skipped.
    struct ImportResult {
        bool added = false;                   // at least one entry was added
        std::vector<std::string> identifiers;  // of the kind-3 entries added
    };
    ImportResult importXMLItems(ExchangeItems& items);

    // --- Folders and views
    void loadAddressbookGroupTable();
    void addItemToParentGroup(const GroupChild& object, bool append);
    void updateGroupInfoDB();
    void removeAddrItemFromGroupArray(const std::shared_ptr<AddrItem>& entry);
    void removeGroupAndChildItem(const GroupChild& object);
    void loadAddressbookMultiTable();
    void updateMultiSortDB();
    void removeMultiItem(int index);
    void removeMultiChildItem(const std::shared_ptr<AddrItem>& entry);

    std::shared_ptr<GroupItem> getGroupItemFromUUID(const std::string& uuid) const;
    // Whether any entry in the folder or below it is upgrading firmware or fetching its logo.
    bool checkAddrItemsStatus(const GroupItem& folder) const;
    std::shared_ptr<AddrItem> getAddrItemFromUUID(const std::string& uuid) const;
    // Entries of `list` whose MAC address equals `mac` (letter case ignored): the first, or with
    // `cloudFirst` the first that is no address entry, else the last. `row` (when given)
    // receives the position of every match as the scan passes it.
    std::shared_ptr<AddrItem> lookForItemWithMac(const std::string& mac, bool cloudFirst, int* row) const;

    // --- Clip records
    void releasePlayFileItem();
    void freePlayFileItem();
    void removeBackupDB(int clipID, bool byDevice, const std::string& addrUUID, bool backupFlag);

private:
    void placeNewEntry(AddrItemList& into, size_t from, const std::shared_ptr<AddrItem>& entry,
                       std::vector<std::string>& duplicates);
    void removeGroupAndChildItem(const GroupChild& object, std::vector<const GroupItem*>& removing);

    app::AppDatabase& db_;
    AddressBookStoreHost& host_;
    std::string backupPath_;
    std::string backupTempPath_;
};

// The entries read from the old table, as the delegate's one-time conversion to UUID keys
// (changeAddrIDToUUID) takes them. The list and the store must outlive it.
class AddrItemConversion final : public AddressBookConversion {
public:
    AddrItemConversion(AddressBookStore& store, AddrItemList& entries);
    size_t count() const override;
    int32_t oldId(size_t index) const override;
    std::string uuid(size_t index) const override;
    void setUUID(size_t index, const std::string& uuid) override;
    void setTimes(size_t index, int64_t stamp) override;
    bool createAddressbook2Table() override;
    // FIELD_PARAM is "static_type=..." when the entry has a static type, else empty.
    bool insertEntry(size_t index) override;

private:
    AddressBookStore& store_;
    AddrItemList& entries_;
};

namespace app {

// The channel list text of a view: "uuid:channel:audio" per tile, joined by ";" (audio 0 off,
// 1 on, 2 on and playing). Tiles whose entry is gone are left out.
std::string multiChannelList(const MultiItem& view);

}  // namespace app
