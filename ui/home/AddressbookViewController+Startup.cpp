// Creation, the one-time view set-up and the address-book load.
#include <algorithm>
#include <filesystem>
#include <set>

#include "app/AddrItemLayouts.h"
#include "app/FileUtilities.h"
#include "app/VistamoorAppDelegate.h"
#include "compat/Log.h"
#include "decode/view/VideoChannels.h"
#include "kit/Bars.h"
#include "kit/Localized.h"
#include "kit/RunLoop.h"
#include "ui/home/AddressbookViewController.h"

namespace fs = std::filesystem;

// Brings the stored address book into memory and sets the home screen up around it. initTable
// reads the rows into a local list, converts old ones, sorts them and moves the result into
// store_->list under listLock_. viewDidLoad works on that list: it asks for online marks, shows
// the table and notes through loadOldBackList which entries have backups. The entries' keys tie
// the steps together, so handleQRCodeDeviceUUID changes them before the list is published and
// before logo folders and backups are matched against them.
void AddressbookViewController::initTable() {
    setIViewState(home::kStateList);
    iViewNextState = home::kNextNone;
    iDelSelected = iHistorySelected = iShiftedCellRow = iShiftingCellRow = -1;
    store_->iNextID = 1;
    dbFileID = 1;
    iActionSheetForTopView = 0;
    iPlayType = 0;
    bCurrentRoot = true;

    AppSettingContent* settings = delegate_.appSettings.get();
    // A stored mode of -1 is replaced by kModeAll and written at once, so the next start reads a
    // real mode.
    if (settings && settings->addrMode == -1) {
        settings->addrMode = home::kModeAll;
        delegate_.writeAppSettings(false);
    }

    // The rows are gathered and sorted in this local list, so nobody reading store_->list sees a
    // half-loaded or unsorted one. It stays empty when the database is not open or there are no
    // settings.
    AddrItemList entries;
    if (delegate_.isDBOpened() && settings) {
        if (settings->updatedDBV1027) {
            // The group structure is brought up to date before the group table is read.
            if (!settings->updatedDBV1035) delegate_.updateGroupDBStructure();
            store_->loadAddressbookGroupTable();
            bool loaded = store_->loadAddressbook2Table(entries);
            // A table that cannot be read to its end is never backed up: the damaged file goes
            // aside and the backup (or an empty database) takes its place, read once more.
            if (!loaded && delegate_.recoverDatabase()) {
                store_->loadAddressbookGroupTable();
                loaded = store_->loadAddressbook2Table(entries);
            }
            // This also tests the second read after a recovery: if that fails too, nothing is
            // converted or backed up. The conversion comes first so that the backup already holds
            // the new keys.
            if (loaded) {
                handleQRCodeDeviceUUID(entries);
                delegate_.backupDB();
            }
        } else {
            bool sortFlag = false;
            store_->loadAddressbookTable(entries, &sortFlag);
            AddrItemConversion conversion(*store_, entries);
            delegate_.changeAddrIDToUUID(conversion);
        }
        // The flag is set and saved only after the group data is written. A start interrupted in
        // between finds it still false and repeats the step.
        if (!settings->updatedDBV1035) {
            store_->updateGroupInfoDB();
            settings->updatedDBV1035 = true;
            delegate_.writeAppSettings(false);
        }
        // The next backup number is one above the highest in use: with 2, 5 and 7 stored, the
        // descending order yields 7 first and the result is 8. An empty table or a failed prepare
        // leaves 1. Column 0 is read as the number, so FIELD_ID has to stay the table's first
        // column.
        dbFileID = 1;
        if (auto conn = delegate_.database().connection()) {
            db::Statement st = conn->prepare("SELECT * FROM BACKUP2 ORDER BY FIELD_ID DESC");
            if (st && st.step() == db::Statement::Step::Row) dbFileID = st.columnInt(0) + 1;
        }
    }

    // Sorting by name needs both settings; otherwise the stored sortIndex decides. The sort is
    // stable, so entries with equal keys keep the order in which they were loaded.
    if (settings && settings->deviceSortDisplay && settings->deviceSortByAsc) {
        std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a->name() < b->name(); });
    } else {
        std::stable_sort(entries.begin(), entries.end(),
                         [](const auto& a, const auto& b) { return a->sortIndex.load() < b->sortIndex.load(); });
    }
    {
        // The lock covers just the move. After it entries no longer holds the list, so the steps
        // below have to use store_->list.
        std::lock_guard guard(listLock_);
        store_->list = std::move(entries);
    }

    delegate_.readDeviceChannelTitle(store_->list);
    getLOGOFilePath();
    if (delegate_.isDBOpened()) {
        store_->updateSortDB();
        store_->updateGroupInfoDB();
        store_->loadAddressbookMultiTable();
    }
}

// Old QR entries kept the device's cloud identifier as their key: they get a new key and the
// identifier as their address. All of them change in one transaction, so an interrupted start
// leaves either the old rows or the new ones.
void AddressbookViewController::handleQRCodeDeviceUUID(AddrItemList& entries) {
    // An entry of kind 3 without an address is an unconverted one. The conversion fills the
    // address, so a converted entry no longer matches here at the next start.
    std::vector<std::shared_ptr<AddrItem>> old;
    for (const auto& e : entries)
        if (e->deviceKind == 3 && e->ipAddress().empty()) old.push_back(e);
    if (old.empty()) return;

    app::AppDatabase& database = delegate_.database();
    // Declared before the transaction, the lock is released after it, so it also covers the commit
    // or the rollback.
    std::lock_guard lock(database.lockSQL());
    auto conn = database.connection();
    if (!conn) return;
    std::string error;
    db::Transaction transaction(*conn, &error);
    if (!transaction.active()) {
        vm_log_error("???handleQRCodeDeviceUUID: cannot begin (%s)", error.c_str());
        return;
    }
    struct Undo {
        std::shared_ptr<AddrItem> entry;
        std::string uuid;
    };
    std::vector<Undo> changed;
    bool ok = true;
    for (const auto& e : old) {
        // The old key is copied first because setUuid below replaces it, while the DELETE and the
        // undo list still need it. An entry with key "ABC" loses its row "ABC", gets "ABC" as both
        // addresses and is inserted again under a fresh key.
        const std::string oldUUID = e->uuid();
        if (!conn->exec("DELETE FROM ADDRESSBOOK2 WHERE (FIELD_UUID=?) AND (FIELD_KIND=?)",
                        {oldUUID, int32_t(e->deviceKind.load())}, &error)) {
            ok = false;
            break;
        }
        e->setIpAddress(oldUUID);
        e->setLoginIpAddress(oldUUID);
        e->setUuid(GetUUID());
        // Noted before the insert, so an entry whose insert fails is undone as well. A failed
        // DELETE leaves the loop before its entry is touched.
        changed.push_back({e, oldUUID});
        if (!store_->insertRow(*e, app::packParam(*e))) {
            ok = false;
            break;
        }
    }
    // A failed write makes the write path reopen the database, which ends this transaction.
    if (database.connection() != conn) ok = false;
    // A failed commit falls through to the same undo as a failed write.
    if (ok && transaction.commit(&error)) return;
    vm_log_error("???handleQRCodeDeviceUUID: conversion rolled back (%s)", error.c_str());
    transaction.rollback();
    // The rollback restores just the rows; the entries in memory have to get their old keys back
    // too, or they would no longer match the database. ipAddress goes back to empty because that
    // is how the entries were chosen.
    for (const Undo& u : changed) {
        u.entry->setUuid(u.uuid);
        u.entry->setIpAddress({});
        u.entry->setLoginIpAddress({});
    }
}

void AddressbookViewController::showRecoveryNotice() {
    const auto notice = delegate_.database().takeRecoveryNotice();
    if (!notice) return;
    std::string kept;
    // Only the file names are shown, each on its own line, not the full paths.
    for (const std::string& path : notice->keptAside) kept += "\n" + fs::path(path).filename().string();
    const bool restored = notice->outcome == app::AppDatabase::Recovery::Restored;
    std::string message = kit::localized(restored ? "The address book could not be read and was restored from its backup."
                                                  : "The address book could not be read, nor restored from its "
                                                    "backup. A new, empty address book was started.");
    if (!kept.empty()) message += " " + kit::localized("The damaged files were kept in the data folder as:") + kept;
    showSimpleAlert(kit::localized("Address book"), message);
}

// Gives an entry the first regular file found in the folder whose name contains the entry's key: a
// folder "logo_ABC" serves the entry "ABC". Directory order is unspecified, so a folder should
// hold one file. Errors go into ec, and a folder that cannot be opened simply yields no files.
void AddressbookViewController::getLOGOFilePath() {
    std::error_code ec;
    const fs::path folder = delegate_.appLOGOPath;
    if (folder.empty() || !fs::is_directory(folder, ec)) return;
    for (const auto& sub : fs::directory_iterator(folder, ec)) {
        const std::string name = sub.path().filename().string();
        for (const auto& e : store_->list) {
            const std::string uuid = e->uuid();
            // An empty key has to be skipped, since find reports an empty string in every name.
            if (uuid.empty() || name.find(uuid) == std::string::npos) continue;
            if (fs::is_directory(sub.path(), ec)) {
                for (const auto& file : fs::directory_iterator(sub.path(), ec)) {
                    if (file.is_regular_file(ec)) {
                        e->setLogoFilePath(file.path().string());
                        break;
                    }
                }
            }
            break;
        }
    }
}

void AddressbookViewController::loadOldBackList() {
    auto conn = delegate_.database().connection();
    if (!conn) return;
    // One pass over the backups instead of a query per entry: this runs at start-up.
    std::set<std::string> withBackups;
    db::Statement st = conn->prepare("SELECT DISTINCT FIELD_ADDRID FROM BACKUP2");
    while (st && st.step() == db::Statement::Step::Row)
        if (!st.columnIsNull(0)) withBackups.insert(st.columnText(0));
    // Just the keys of listed entries are kept; backups of entries no longer in the list are
    // ignored.
    for (const auto& e : store_->list) {
        const std::string uuid = e->uuid();
        if (withBackups.count(uuid)) oldBackupEntries_.insert(uuid);
    }
}

bool AddressbookViewController::hasOldBackupData(const AddrItem& entry) const {
    return oldBackupEntries_.count(entry.uuid()) != 0;
}

void AddressbookViewController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    bInitLiveLib = false;
    // The connect race looks devices up in the LAN search's results: the first search starts now,
    // not at the first network change.
    kit::RunLoop::main().post([this, alive = alive_] {
        if (*alive) firstSearch();
    });
    iViewNextState = home::kNextNone;
    // shared_from_this needs an existing shared owner, so this cannot move into the constructor.
    delegate_.setAddrView(std::static_pointer_cast<AddressbookViewController>(shared_from_this()));
    setCGIServices(session_->makeCGIServices());
    cgiServicesInstalled_ = true;
    installNATTReports(reports_);

    livePushChannel = 0;
    isScrollingView = bIsFiltered = bNeedResetFilter = bManualResort = bViewFirstAppear = false;

    if (delegate_.isDBOpened()) store_->updateDatabase();
    // The stored online marks may be old: they are asked for as the list first shows.
    if (!store_->list.empty()) syncDeviceOnlineStatus(1);
    if (listMode() != home::kModeAll)
        updateTableView(true);
    else if (!store_->list.empty())
        reloadTable();
    loadOldBackList();
    if (listMode() == home::kModeMulti) playButtonsEnabled = false;
    updateExportButtonStatus();

    decode::initVideoChannels(decode::g_video_ctl, decode::kVideoChannelCount);
    bTimelineSearch = bCancelUpGradeFW = false;
    hddInfo.assign(1028, 0);
    iPBMode = 0;

    loadBars();
    noteNetworkName();
}
