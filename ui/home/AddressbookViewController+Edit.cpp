// The end of the editor (new or edited entry, folder or multi-device view) and the removal of
// entries: from memory, from memory and database, after a confirmed delete and after the
// factory reset of a cloud device. Every value reaches SQL bound, names and passwords included.
#include <algorithm>
#include <filesystem>

#include "app/FileUtilities.h"
#include "app/VistamoorAppDelegate.h"
#include "compat/Clock.h"
#include "compat/Log.h"
#include "compat/helpers.h"
#include "kit/Localized.h"
#include "kit/RunLoop.h"
#include "playback/engine/objects/PBTimelineSearch.h"
#include "ui/home/AddressbookViewController.h"

namespace fs = std::filesystem;

namespace {

// Wait between two checks of a deferred removal. removeAddrItem and removeDeletedWhenIdle call
// each other at this pace until the login of the entry has ended.
constexpr auto kDeferredRemovalPoll = std::chrono::milliseconds(100);
// Wait between two looks at the timeline search count in resetDeviceThread. It also bounds how
// late that thread notices that the screen has closed.
constexpr auto kResetSearchPoll = std::chrono::seconds(1);

// Packs the order and the title flag into one column: the flag sits above the low 16 bits, so
// orderIndex 3 is stored as 3 without a title and as 65539 with one. The two stay separable while
// orderIndex is below 65536.
int32_t multiOrder(const MultiItem& view) { return view.orderIndex + int32_t(view.bTitle) * 65536; }

// Copies the two audio flags of the channels into plain values for the home:: helpers. Position i
// in the result is subItems[i], which applyAudioChannels relies on to write back.
std::vector<home::AudioChannel> audioChannels(const MultiItem& view) {
    std::vector<home::AudioChannel> channels;
    for (const auto& sub : view.subItems) channels.push_back({sub->bAudioOn.load(), sub->bCurrentAudio.load()});
    return channels;
}

// Writes back the current flag alone; bAudioOn is an input to the helpers and stays as it was. The
// loop stops at the shorter of the two lists.
void applyAudioChannels(MultiItem& view, const std::vector<home::AudioChannel>& channels) {
    for (size_t i = 0; i < channels.size() && i < view.subItems.size(); ++i)
        view.subItems[i]->bCurrentAudio = channels[i].current;
}

// False for kinds 0 and 3, true for the rest. The answer picks the key of the NATT entry in
// removeAddrItemData, and in deleteEntryFromDatabase whether a row is marked for the cloud or
// deleted at once.
bool cloudKind(uint8_t kind) { return kind != 0 && kind != 3; }

}  // namespace

// Works from iViewState: the editor-new and edit-mode states write no new or changed values, the
// two applied states store the edited object, and other states return without touching anything.
// The result is null except when an edited entry goes on to its upgrade.
std::shared_ptr<AddrItem> AddressbookViewController::handleEditAddrItemFinish() {
    const int32_t state = iViewState();
    AppSettingContent* settings = delegate_.appSettings.get();
    const bool dbOpen = delegate_.isDBOpened();

    if (state == home::kStateEditorNew || state == home::kStateEditMode) {
        if (bGroupEdit || bMultiEdit) {
            if (state == home::kStateEditorNew) {
                // A new folder or view enters the store lists in the applied branch below, so
                // dropping these pointers is all the cleanup a discarded one needs.
                curEditGroupItem.reset();
                curEditMultiItem.reset();
            } else {
                ResetViewStatus(false);
                deselectSelectedRow();
            }
            bGroupEdit = bMultiEdit = false;
            return nullptr;
        }
        // Both keep the entry alive past the reset of curProcessItem. A delete wins over a
        // requested upgrade: with deleteFlag 1 the upgrade branch is not looked at.
        std::shared_ptr<AddrItem> result, removeAfter;
        if (state == home::kStateEditMode && curProcessItem) {
            if (curProcessItem->deleteFlag == 1) {
                removeAfter = curProcessItem;
            } else if (iViewNextState == home::kNextUpgrade) {
                // The request is consumed here, so that a later end of the editor does not start
                // the upgrade again. The entry is recorded in viewDidItem and also returned to the
                // caller.
                iViewNextState = home::kNextNone;
                iViewDidAction = home::kDidUpgrade;
                viewDidItem = curProcessItem;
                result = curProcessItem;
            }
        }
        curProcessItem.reset();
        if (state == home::kStateEditMode) {
            ResetViewStatus(false);
            deselectSelectedRow();
            if (table) table->setEditing(false, false);
            reloadTable();
            manageMultiItemAfterSort();
            bNeedReloadTable = false;
        } else if (bNeedReloadTable) {
            reloadTable();
            bNeedReloadTable = false;
        }
        // Comes last, when the editing state is already reset and curProcessItem is empty. The
        // removal reloads the table itself, at once or after a running login has ended.
        if (removeAfter) removeAddrItem(removeAfter, true, true);
        return result;
    }

    // Flag and object must both be there to count as a folder or a view. The cleanup at the end
    // tests the bare flags too, so a flag without an object is still cleared.
    const bool folder = bGroupEdit && curEditGroupItem;
    const bool multi = bMultiEdit && curEditMultiItem;
    const auto now = uint32_t(current_utc_time());
    const bool sortByName = settings && settings->deviceSortDisplay && settings->deviceSortByAsc;

    if (state == home::kStateNewApplied) {
        if (folder) {
            // Without an open database a new folder or view is not added to memory either, so the
            // two do not drift apart. A new entry is treated differently: it joins the list in any
            // case.
            if (dbOpen) {
                GroupItem& g = *curEditGroupItem;
                // The new folder goes under the folder on show, or under the root when none is
                // shown. groupID must be set before addItemToParentGroup and before the row is
                // written.
                g.groupID = curShowGroupItem_ ? curShowGroupItem_->uuid : app::kRootGroupUUID;
                g.modifyTime = now;
                store_->groupList.push_back(curEditGroupItem);
                store_->addItemToParentGroup(curEditGroupItem, true);
                if (bGroupMoving) groupMoveList.push_back(curEditGroupItem);
                // The FILELD_ columns are spelled this way in the other statements here as well.
                // The names must match the table, so the spelling cannot be changed in the SQL
                // alone.
                delegate_.execSQL(
                    "INSERT OR REPLACE INTO ADDRESSGROUP (FIELD_UUID, FIELD_NAME, FIELD_GROUPID, FILELD_ORDER, "
                    "FILELD_MODIFYTIME, FIELD_DELETE) VALUES (?, ?, ?, ?, ?, ?);",
                    {g.uuid, g.name, g.groupID, g.groupIndex, int32_t(g.modifyTime), 0}, true);
            }
        } else if (multi) {
            if (dbOpen) {
                MultiItem& v = *curEditMultiItem;
                // A view gets its uuid here, at the time it is applied, while a folder already got
                // one in InsertButtonPressed. The order is taken before the push: with two views
                // in the list the new one gets 3.
                v.uuid = GetUUID();
                v.orderIndex = int32_t(store_->multiList.size()) + 1;
                store_->multiList.push_back(curEditMultiItem);
                // Must run before the insert, since multiChannelList reads the view while the
                // values are being bound and the row should describe its final state.
                applyAudioChannels(v, home::markFirstAudioCurrent(audioChannels(v)));
                delegate_.execSQL(
                    "INSERT OR REPLACE INTO ADDRESSMULTI (FIELD_UUID, FIELD_NAME, FILELD_ORDER, FIELD_ITEMID) "
                    "VALUES (?, ?, ?, ?);",
                    {v.uuid, v.name, multiOrder(v), app::multiChannelList(v)}, false);
            }
        } else if (curProcessItem) {
            AddrItem& e = *curProcessItem;
            e.modifyTime = now;
            e.sortTime = now;
            // Replaces the provisional index from the creation of the entry. It follows the last
            // list element, not the list size: after a last index of 7 the new entry gets 8, and
            // in an empty list it gets 1.
            e.sortIndex = store_->list.empty() ? 1u : store_->list.back()->sortIndex.load() + 1;
            if (dbOpen) {
                store_->writeAddrItremDB(e, 3);
                if (e.deviceKind == 3) {
                    showPullRefresh(true);
                    syncDeviceOnlineWith(curProcessItem);
                }
            }
            {
                // The inner block releases listLock_ before the sort and the refresh below, so
                // that those calls do not run with the lock held.
                std::lock_guard guard(listLock_);
                store_->list.push_back(curProcessItem);
            }
            if (sortByName) resortDeviceListByName();
            updateExportButtonStatus();
            if (e.supportArm == 1) refreshPullManagerDisplay(nullptr);
        }
    } else if (state == home::kStateEditApplied) {
        if (folder) {
            if (dbOpen) {
                GroupItem& g = *curEditGroupItem;
                // Name and time are all that a folder edit stores; its parent and its order in the
                // row stay as they are.
                g.modifyTime = now;
                delegate_.execSQL("UPDATE ADDRESSGROUP SET FIELD_NAME=?, FILELD_MODIFYTIME=? WHERE FIELD_UUID=?",
                                  {g.name, int32_t(g.modifyTime), g.uuid}, true);
            }
        } else if (multi) {
            if (dbOpen) {
                MultiItem& v = *curEditMultiItem;
                // Without channels there is no current audio to repair, so the flags are left
                // alone and the channel list of the row is emptied.
                if (v.subItems.empty()) {
                    delegate_.execSQL(
                        "UPDATE ADDRESSMULTI SET FIELD_NAME=?, FILELD_ORDER=?, FIELD_ITEMID='' WHERE FIELD_UUID=?",
                        {v.name, multiOrder(v), v.uuid}, true);
                } else {
                    applyAudioChannels(v, home::repairCurrentAudio(audioChannels(v)));
                    delegate_.execSQL(
                        "UPDATE ADDRESSMULTI SET FIELD_NAME=?, FILELD_ORDER=?, FIELD_ITEMID=? WHERE FIELD_UUID=?",
                        {v.name, multiOrder(v), app::multiChannelList(v), v.uuid}, true);
                }
            }
        } else if (curProcessItem) {
            AddrItem& e = *curProcessItem;
            // An entry deleted from within the form is not written again; the end of this function
            // removes it.
            if (dbOpen && e.deleteFlag != 1) {
                store_->writeAddrItremDB(e, 1);
                if (e.deviceKind == 0 || e.deviceKind == 3) {
                    refreshPullManagerDisplay(nullptr);
                } else if (e.modifyTime != 0 && delegate_.myCloud) {
                    // The entry's own change goes to the cloud address book now.
                    delegate_.myCloud->bNeedSyncAddress = false;
                    syncAddressItemToServer(true);
                }
            }
        }
        // From here on the steps match those of an edit left without applying, which is in
        // kStateEditMode when it reaches ResetViewStatus.
        setIViewState(home::kStateEditMode);
        ResetViewStatus(false);
        deselectSelectedRow();
        // Set by the form through setBNeedResetFilter when the filtered rows no longer fit the
        // edited data. The full list is back in use before the reload below.
        if (bNeedResetFilter) {
            bIsFiltered = false;
            filterArray_.clear();
            if (sortByName) resortDeviceListByName();
        }
        if (table) table->setEditing(false, false);
        reloadTable();
        manageMultiItemAfterSort();
        // The table has just been reloaded; clearing the flag avoids a second reload in the common
        // part below.
        bNeedReloadTable = false;
    } else {
        return nullptr;
    }

    bNeedResetFilter = false;
    if (bNeedReloadTable) {
        reloadTable();
        bNeedReloadTable = false;
    }
    if (folder || multi || bGroupEdit || bMultiEdit) {
        bGroupEdit = bMultiEdit = false;
        curEditGroupItem.reset();
        curEditMultiItem.reset();
    } else if (curProcessItem) {
        // The entry is moved to a local first, so that curProcessItem is already empty while
        // removeAddrItem runs and the object still lives until the end of the call.
        auto entry = std::move(curProcessItem);
        curProcessItem.reset();
        if (entry->deleteFlag == 1) removeAddrItem(entry, true, true);
    }
    return nullptr;
}

// Takes the entry out of folders, views, filter and list, with its channel titles and preview
// file, but leaves its database row alone. No login may be running, because the login record is
// dropped here; removeAddrItem checks that first.
void AddressbookViewController::removeAddrItemData(const std::shared_ptr<AddrItem>& item) {
    store_->removeAddrItemFromGroupArray(item);
    store_->removeMultiChildItem(item);
    delegate_.removeDeviceChannelTitle(*item);
    removePreviewFile(delegate_.appPreviewTempPath, item->uuid());
    item->setPLoginStruct(nullptr);
    if (bIsFiltered) {
        // Filter rows can hold other kinds of items, so get_if skips those. Entries are compared
        // by pointer, which leaves another entry with equal values in place.
        std::erase_if(filterArray_, [&](const ListRow& row) {
            const auto* e = std::get_if<std::shared_ptr<AddrItem>>(&row);
            return e && *e == item;
        });
    }
    // The NATT dictionary is keyed by address for kind 3 and by uuid for cloud kinds; kind 0 has
    // nothing removed from it.
    if (item->deviceKind == 3)
        removeNATTFromDic(item->ipAddress());
    else if (cloudKind(item->deviceKind))
        removeNATTFromDic(item->uuid());
    std::lock_guard guard(listLock_);
    std::erase(store_->list, item);
}

// A login that still runs uses the entry (its login record, its connection): the entry is
// marked deleted, the login is asked to stop, and the entry leaves the lists once the login
// has ended.
void AddressbookViewController::removeAddrItem(const std::shared_ptr<AddrItem>& item, bool updateDB,
                                               bool reloadTable) {
    if (!item) return;
    // updateDB counts for the immediate path below. The deferred path ends in a call that passes
    // true, so the sort order is then written in any case.
    if (item->bLoginThreadRun) {
        item->deleteFlag = 1;
        item->bCancelLogin = true;
        removeDeletedWhenIdle(item, reloadTable);
        return;
    }
    removeAddrItemData(item);
    // Runs after the entry has left the list, so that the stored order is that of the remaining
    // entries.
    if (updateDB && delegate_.isDBOpened()) store_->updateSortDB();
    if (reloadTable) this->reloadTable();
    refreshPullManagerDisplay(item);
}

// Holds the entry weakly, so waiting does not keep it alive. Each round ends in removeAddrItem,
// which removes the entry or posts the next round.
void AddressbookViewController::removeDeletedWhenIdle(const std::shared_ptr<AddrItem>& item, bool reload) {
    std::weak_ptr<AddrItem> weak = item;
    kit::RunLoop::main().postDelayed(kDeferredRemovalPoll, [this, alive = alive_, weak, reload] {
        // The flag must be tested before any member is used: the timer can fire after the screen
        // is gone, and `this` is then invalid.
        if (!*alive) return;
        auto entry = weak.lock();
        // An entry that is no longer in the list was removed by another path, which ends the
        // polling.
        if (!entry || std::find(store_->list.begin(), store_->list.end(), entry) == store_->list.end()) return;
        removeAddrItem(entry, true, reload);
    });
}

namespace {

// The error_code overloads keep a missing or locked file from throwing, so a failed removal does
// not stop the rest of the delete.
void removeLogoAndFaceFiles(const AddrItem& item, const std::string& faceFolder) {
    std::error_code ec;
    const std::string logo = item.logoFilePath();
    if (!logo.empty()) fs::remove(logo, ec);
    const std::string uuid = item.uuid();
    // remove_all is recursive, and joining an absolute path would replace faceFolder altogether.
    // The name check therefore has to come before the join.
    if (!faceFolder.empty() && app::isPlainName(uuid)) fs::remove_all(fs::path(faceFolder) / uuid, ec);
}

}  // namespace

void AddressbookViewController::removeEntryFiles(const AddrItem& item) {
    removeAddrItemHAPath(delegate_.appHomeCtrlPath, item.uuid());
    removeLogoAndFaceFiles(item, delegate_.appFacePath);
}

// Serves the form through removeEntryData. It clears the files and titles kept for the entry,
// while the entry itself stays in the lists and in the database.
void AddressbookViewController::removeEntryFilesOfAddress(const std::shared_ptr<AddrItem>& item) {
    removeEntryFiles(*item);
    delegate_.removeDeviceChannelTitle(*item);
    removePreviewFile(delegate_.appPreviewTempPath, item->uuid());
}

// The database side of a delete: files of the entry, its row (marked deleted for cloud
// entries, which the cloud synchronisation removes), its downloaded clips.
void AddressbookViewController::deleteEntryFromDatabase(const std::shared_ptr<AddrItem>& item, bool dropPush) {
    // With the database closed nothing happens at all: files, push registration and backup stay
    // too, not just the row.
    if (!delegate_.isDBOpened()) return;
    const std::string uuid = item->uuid();
    removeEntryFiles(*item);
    // A deleted entry's device must stop pushing to this phone.
    const bool pushOn = item->pushNotify == 1 || item->pushNotify == 2 || item->systemNotify == 1;
    if (dropPush && pushOn)
        if (const auto& push = delegate_.services().push) push->unRegServerPush(item);
    if (cloudKind(item->deviceKind)) {
        // The marked row stays behind until a synchronisation runs, and this flag requests one.
        if (delegate_.myCloud) delegate_.myCloud->bNeedSyncAddress = true;
        delegate_.execSQL("UPDATE ADDRESSBOOK2 SET FIELD_DELETE=1 WHERE FIELD_UUID=?", {uuid}, false);
    } else {
        if (item->supportArm == 1) refreshPullManagerDisplay(nullptr);
        delegate_.execSQL("DELETE FROM ADDRESSBOOK2 WHERE FIELD_UUID=?", {uuid}, false);
    }
    store_->removeBackupDB(item->addrID, true, uuid, true);
}

// Ends in one of four ways: a device reset that deletes later, a mere delete mark while a transfer
// runs, a removal deferred by a login, or an immediate removal of the row.
void AddressbookViewController::confirmDeleteSelected() {
    const int row = iDelSelected;
    const int rows = table ? table->numberOfRows(0) : int(currentRows().size());
    // The row number was stored when the delete was asked for, so it is checked against the
    // present rows. entryAtRow can still give null, and then nothing is deleted.
    if (row < 0 || row >= rows) return;
    auto item = entryAtRow(row);
    if (!item) return;

    // These devices are reset first. Nothing is deleted here: finishResetDeviceThread does it once
    // the answer is in, and the captured pointer keeps the entry alive until then.
    if (item->deviceKind == 1 && (item->cloudModel == 0 || item->cloudModel == 4)) {
        showActivityView(9);
        session_->startTask([this, item] { resetDeviceThread(item); });
        return;
    }
    deleteEntryFromDatabase(item, true);
    // While firmware or a logo is being transferred the entry is still in use, so it is marked and
    // stays in the list, although its database side is already done.
    if (item->isUpgradeFW == 1 || item->isLOGODownload == 1) {
        item->deleteFlag = 1;
        showActivityView(13);
        return;
    }
    if (item->bLoginThreadRun) {
        removeAddrItem(item, true, true);  // waits for the login, then reloads
        updateExportButtonStatus();
        return;
    }
    // No reload here: the entry must have left the list before deleteRows takes out its one row,
    // or table and data would disagree on the number of rows.
    removeAddrItem(item, true, false);
    updateExportButtonStatus();
    if (table) table->deleteRows({kit::IndexPath{0, row}}, kit::TableView::RowAnimation::None);
}

void AddressbookViewController::handleRemoveItem(const std::shared_ptr<AddrItem>& item, bool loadTableFlag) {
    deleteEntryFromDatabase(item, item->deviceKind != 1);
    if (item->isUpgradeFW == 1 || item->isLOGODownload == 1) {
        item->deleteFlag = 1;
        showActivityView(13);
        bAlertShow = false;
    } else if (item->bLoginThreadRun) {
        removeAddrItem(item, true, true);
    } else {
        // Copied before the removal, so the calls in between cannot change which row is taken out.
        // Without a usable row the whole table is reloaded instead.
        const int row = iDelSelected;
        removeAddrItem(item, true, false);
        updateExportButtonStatus();
        if (loadTableFlag && row >= 0 && table && row < table->numberOfRows(0))
            table->deleteRows({kit::IndexPath{0, row}}, kit::TableView::RowAnimation::None);
        else
            reloadTable();
    }
    // Row -1 makes confirmDeleteSelected return at once, so a stale selection cannot delete the
    // entry that moved into this place.
    iDelSelected = -1;
}

// Runs as a session task because it sleeps and waits for the network. Everything that touches the
// screen is left to finishResetDeviceThread on the main thread.
void AddressbookViewController::resetDeviceThread(const std::shared_ptr<AddrItem>& item) {
    // A playback opening the device's tunnel keeps it until its searches end; the reset goes
    // out after them, so that it does not take the tunnel from under them.
    if (cloudKind(item->deviceKind) && item->connectMethod == 3 && item->cloudPBTConnecting == 1) {
        while (*alive_ && PBTimelineSearchRefCnt::timelineSearchRefCnt() > 0) compat::sleepFor(kResetSearchPoll);
        if (!*alive_) return;  // the screen closes: nothing is left to report to
    }
    const int ret = session_->normalCGIRequest(3, 33, item, nullptr, nullptr);
    // Stored before the main-thread call is posted, since finishResetDeviceThread reads the result
    // from this member.
    iNetworkRet = ret;
    onMain([this, item] { finishResetDeviceThread(item); });
}

void AddressbookViewController::finishResetDeviceThread(const std::shared_ptr<AddrItem>& item) {
    removeActivityView();
    bAlertShow = false;
    session_->closeNATTAlwaysThread(item);
    const int ret = iNetworkRet;
    // Results -1, 0 and 1 all lead to the removal of the entry. With another value the entry stays
    // and the user is told to connect to the device.
    if (ret == -1 || ret == 0 || ret == 1) {
        handleRemoveItem(item, true);
    } else {
        showSimpleAlert("", kit::localized("Command sending error! You must connect to the device to perform this action."));
    }
}
