// The folder tree (ADDRESSGROUP), the multi-device views (ADDRESSMULTI), the lookups over the
// device list and the clip records (BACKUP2).
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

#include "app/AddrItemLayouts.h"
#include "app/AddressBookStore.h"
#include "app/AppDatabase.h"
#include "app/AppSettings.h"  // decimalValue
#include "app/AppPaths.h"
#include "app/Database.h"
#include "compat/Log.h"
#include "compat/helpers.h"

namespace {

// Keeps the bit pattern when an unsigned value goes into a signed column: 0xFFFFFFFF is stored as
// -1, and casting the column back to uint32_t on load gives 0xFFFFFFFF again.
db::Value i32(uint32_t value) { return db::Value(static_cast<int>(static_cast<int32_t>(value))); }
uint32_t now32() { return static_cast<uint32_t>(current_utc_time()); }

const std::shared_ptr<GroupItem>* asGroup(const GroupChild& child) {
    return std::get_if<std::shared_ptr<GroupItem>>(&child);
}
const std::shared_ptr<AddrItem>* asEntry(const GroupChild& child) {
    return std::get_if<std::shared_ptr<AddrItem>>(&child);
}

// The key is only text; callers resolve it with getGroupItemFromUUID, which may find no folder for
// it.
std::string parentOf(const GroupChild& child) {
    if (auto g = asGroup(child)) return (*g)->groupID;
    return (*asEntry(child))->groupID();
}

// Folders keep signed positions, entries unsigned ones; each is compared in its own kind.
int64_t positionOf(const GroupChild& child) {
    if (auto g = asGroup(child)) return (*g)->groupIndex;
    return (*asEntry(child))->groupIndex.load();
}
void setPosition(const GroupChild& child, int64_t position) {
    if (auto g = asGroup(child))
        (*g)->groupIndex = static_cast<int32_t>(position);
    else
        (*asEntry(child))->groupIndex = static_cast<uint32_t>(position);
}
// Whether `child`'s position is greater than `position`, compared as the child's kind does.
bool positionAbove(const GroupChild& child, int64_t position) {
    if (auto g = asGroup(child)) return (*g)->groupIndex > static_cast<int32_t>(position);
    return (*asEntry(child))->groupIndex > static_cast<uint32_t>(position);
}

// Compares identity, not content: two separate objects with the same uuid count as different.
bool sameObject(const GroupChild& a, const GroupChild& b) {
    if (a.index() != b.index()) return false;
    if (auto g = asGroup(a)) return *g == *asGroup(b);
    return *asEntry(a) == *asEntry(b);
}

// Whether `target` is `root` or lies below it. Each folder is visited once, so a damaged tree
// cannot make the walk go round for ever.
bool isAtOrBelow(const GroupItem* target, const GroupItem& root) {
    std::set<const GroupItem*> seen;
    std::vector<const GroupItem*> pending{&root};
    while (!pending.empty()) {
        const GroupItem* folder = pending.back();
        pending.pop_back();
        if (folder == target) return true;
        if (!seen.insert(folder).second) continue;
        for (const GroupChild& child : folder->subItems)
            if (auto g = asGroup(child)) pending.push_back(g->get());
    }
    return false;
}

// Deletes a file when it exists; the clip's companions are the same path ending in "grp" and "idx".
void removeClipFiles(const std::string& folder, const std::string& name) {
    // The name is joined to the folder as it stands, so one that isPlainName rejects deletes
    // nothing at all.
    if (!app::isPlainName(name)) {
        vm_log_warning("???removeClipFiles: refused file name %s", name.c_str());
        return;
    }
    const std::string path = folder + "/" + name;
    // Without the main file the companions are not looked for either.
    if (::access(path.c_str(), F_OK) != 0) return;
    ::unlink(path.c_str());
    if (path.size() < 3) return;
    // Dropping three characters keeps the dot, so "a.avi" gives the stem "a." and the companions
    // "a.grp" and "a.idx".
    const std::string stem = path.substr(0, path.size() - 3);
    for (const char* ending : {"grp", "idx"}) {
        const std::string companion = stem + ending;
        if (::access(companion.c_str(), F_OK) == 0) ::unlink(companion.c_str());
    }
}

}  // namespace

namespace app {

// Writes the text that loadAddressbookMultiTable parses back, for example "A:0:2;B:3:0" for two
// tiles. A tile whose device is gone is left out, so storing the result also drops it from the
// row.
std::string multiChannelList(const MultiItem& view) {
    std::string text;
    for (const auto& tile : view.subItems) {
        auto entry = tile->childItem.lock();
        if (!entry) continue;
        // 0 is audio off, 1 is on and 2 is on and current. bCurrentAudio counts only while
        // bAudioOn is set.
        const int audio = tile->bAudioOn ? (tile->bCurrentAudio ? 2 : 1) : 0;
        if (!text.empty()) text += ';';
        text += entry->uuid() + ":" + std::to_string(tile->subCH.load()) + ":" + std::to_string(audio);
    }
    return text;
}

}  // namespace app

// --- Folders

void AddressBookStore::loadAddressbookGroupTable() {
    // Works in two passes, because a row may come before the row of its parent: first every kept
    // folder goes into groupList, then each one is linked through its parent key. A failed
    // connection or query returns before the clear, so the earlier list survives.
    auto connection = db_.connection();
    if (!connection) return;
    db::Statement st = connection->prepare("SELECT * FROM ADDRESSGROUP");
    if (!st) return;
    groupList.clear();
    while (st.step() == db::Statement::Step::Row) {
        // The column count is checked first, so a table without this column still loads and none
        // of its rows counts as deleted.
        if (st.columnCount() > 5 && st.columnInt64(5) == 1) continue;  // FIELD_DELETE
        auto folder = std::make_shared<GroupItem>();
        folder->uuid = st.columnText(0);
        folder->name = st.columnText(1);
        folder->groupID = st.columnText(2);
        folder->groupIndex = static_cast<int32_t>(st.columnInt64(3));
        folder->modifyTime = static_cast<uint32_t>(st.columnInt64(4));
        groupList.push_back(std::move(folder));
    }
    const auto folders = groupList;  // linking does not change groupList, but keep the walk plain
    // Passing false keeps the stored position, so siblings end up in position order whatever order
    // the rows arrive in.
    for (const auto& folder : folders)
        if (!folder->groupID.empty()) addItemToParentGroup(GroupChild(folder), false);
}

std::shared_ptr<GroupItem> AddressBookStore::getGroupItemFromUUID(const std::string& uuid) const {
    for (const auto& folder : groupList)
        if (folder->uuid == uuid) return folder;
    return nullptr;
}

// The object's parent key must be set and the parent must already be in groupList, otherwise
// nothing happens. With `append` the object is numbered after the last child; without it, its own
// position decides the place. Only memory changes here; updateGroupInfoDB writes positions to the
// database.
void AddressBookStore::addItemToParentGroup(const GroupChild& object, bool append) {
    const std::shared_ptr<GroupItem> parent = getGroupItemFromUUID(parentOf(object));
    if (!parent) return;
    // A folder never goes into itself or below itself: a cycle in the table leaves the folder
    // that would close it without a parent, like a folder whose parent is unknown.
    if (auto folder = asGroup(object); folder && isAtOrBelow(parent.get(), **folder)) {
        vm_log_warning("???addItemToParentGroup: folder %s would lie inside itself; left without a parent",
                       (*folder)->uuid.c_str());
        return;
    }
    auto& children = parent->subItems;

    if (!host_.updatedDBV1035() && parent->uuid == app::kRootGroupUUID && asEntry(object)) {
        // The old layout: entries in front of the folders.
        if (children.empty()) {
            setPosition(object, 1);
            children.push_back(object);
            return;
        }
        // The new entry goes directly in front of the first folder, behind the entries already
        // there.
        auto firstFolder = std::find_if(children.begin(), children.end(), [](const auto& c) { return asGroup(c); });
        if (firstFolder == children.end()) {
            setPosition(object, positionOf(children.back()) + 1);
            children.push_back(object);
        } else {
            // With entries at 1 and 2 and a folder at 3, the new entry gets 3 and stands before
            // the folder. Both then hold 3 until updateGroupInfoDB renumbers the children by their
            // place.
            setPosition(object, firstFolder == children.begin() ? 1 : positionOf(*(firstFolder - 1)) + 1);
            children.insert(firstFolder, object);
        }
        return;
    }
    if (append) {
        setPosition(object, children.empty() ? 1 : positionOf(children.back()) + 1);
        children.push_back(object);
        return;
    }
    const int64_t position = positionOf(object);
    // Stops at the first child with a greater position, so equals keep their order of arrival:
    // inserting a 2 into 1, 2, 4 puts it after the existing 2.
    auto at = std::find_if(children.begin(), children.end(), [&](const auto& c) { return positionAbove(c, position); });
    children.insert(at, object);
}

// Makes each child's position equal its place in the folder, counted from 1, and stores just the
// ones that changed. After the middle of 1, 2, 3 is removed, the children hold 1 and 3; the second
// becomes 2 and one statement is written.
void AddressBookStore::updateGroupInfoDB() {
    if (groupList.empty()) return;
    std::vector<db::SqlStatement> statements;
    for (const auto& folder : groupList) {
        for (size_t i = 1; i <= folder->subItems.size(); ++i) {
            const GroupChild& child = folder->subItems[i - 1];
            // A child already in place also keeps its old time stamp.
            if (positionOf(child) == static_cast<int64_t>(i)) continue;
            // Has to come before the statements are built, since they take their values from the
            // child itself.
            setPosition(child, static_cast<int64_t>(i));
            if (auto g = asGroup(child)) {
                (*g)->modifyTime = now32();
                statements.push_back({"UPDATE ADDRESSGROUP SET FILELD_ORDER=?, FILELD_MODIFYTIME=? WHERE FIELD_UUID=?",
                                      {(*g)->groupIndex, i32((*g)->modifyTime), (*g)->uuid}});
            } else {
                AddrItem& e = **asEntry(child);
                e.sortTime = now32();
                statements.push_back({"UPDATE ADDRESSBOOK2 SET FILELD_SORTTIME=?, FIELD_SORTINDEX=? WHERE FIELD_UUID=?",
                                      {i32(e.sortTime), i32(app::packSortIndex(e)), e.uuid()}});
            }
        }
    }
    if (!statements.empty()) db_.execSQLBatch(statements, false);
    // Runs even when no position changed, but not when there are no folders, because of the early
    // return above.
    db_.backupDB();
}

// Takes the entry out of the first folder that holds it and closes the gap in the numbering. The
// entry's own parent key is left as it is, so a caller moving the entry has to set that itself.
void AddressBookStore::removeAddrItemFromGroupArray(const std::shared_ptr<AddrItem>& entry) {
    for (const auto& folder : groupList) {
        auto& children = folder->subItems;
        auto found = std::find_if(children.begin(), children.end(), [&](const auto& c) {
            auto e = asEntry(c);
            return e && *e == entry;
        });
        if (found == children.end()) continue;
        children.erase(found);
        updateGroupInfoDB();
        return;
    }
}

void AddressBookStore::removeGroupAndChildItem(const GroupChild& object) {
    std::vector<const GroupItem*> removing;
    // The outermost call starts with no folders above it; the recursion fills the list and empties
    // it again.
    removeGroupAndChildItem(object, removing);
}

// `removing` holds the folders being deleted further up, so that a folder reached twice (a
// damaged tree) is only taken out, never walked again.
void AddressBookStore::removeGroupAndChildItem(const GroupChild& object, std::vector<const GroupItem*>& removing) {
    if (auto folderPtr = asGroup(object)) {
        // An own reference is needed: `object` may refer to an element of a child list that is
        // erased below, and the folder is still used after that.
        const std::shared_ptr<GroupItem> folder = *folderPtr;
        removing.push_back(folder.get());
        // Takes the front child until none is left. Each round shortens the list, either through
        // the recursive call or through the erase that follows it, so the loop ends.
        while (!folder->subItems.empty()) {
            // Copied, not referenced, because the recursive call normally erases this very
            // element.
            const GroupChild child = folder->subItems.front();
            auto sub = asGroup(child);
            if (!sub || std::find(removing.begin(), removing.end(), sub->get()) == removing.end())
                removeGroupAndChildItem(child, removing);
            // A child whose own parent key names another folder (or none) is still here: take it
            // out of this folder all the same, and an entry goes to the top level.
            if (!folder->subItems.empty() && sameObject(folder->subItems.front(), child)) {
                folder->subItems.erase(folder->subItems.begin());
                if (auto e = asEntry(child)) {
                    (*e)->setGroupID("");
                    writeAddrItremDB(**e, 2);
                }
            }
        }
        // Runs after the children are gone. A top-level folder, or one whose parent is unknown,
        // has no list to leave.
        if (auto parent = getGroupItemFromUUID(folder->groupID)) {
            auto& siblings = parent->subItems;
            auto found = std::find_if(siblings.begin(), siblings.end(), [&](const auto& c) {
                auto g = asGroup(c);
                return g && *g == folder;
            });
            if (found != siblings.end()) siblings.erase(found);
        }
        db_.execSQL("DELETE FROM ADDRESSGROUP WHERE FIELD_UUID=?", {folder->uuid}, false);
        // The folder stays in groupList until its children are done, because their removal finds
        // this folder there through getGroupItemFromUUID. Dropped earlier, they would not find
        // their parent.
        groupList.erase(std::remove(groupList.begin(), groupList.end(), folder), groupList.end());
        removing.pop_back();
        return;
    }
    // An entry is not deleted, only moved to the top level: its parent key is emptied and stored,
    // and it leaves the folder's children. The device list is not touched.
    const std::shared_ptr<AddrItem> entry = *asEntry(object);
    // Must be looked up before the key is cleared below. When no folder matches, the entry is left
    // unchanged and nothing is written.
    auto parent = getGroupItemFromUUID(entry->groupID());
    if (!parent) return;
    entry->setGroupID("");
    writeAddrItremDB(*entry, 2);
    auto& siblings = parent->subItems;
    auto found = std::find_if(siblings.begin(), siblings.end(), [&](const auto& c) {
        auto e = asEntry(c);
        return e && *e == entry;
    });
    if (found != siblings.end()) siblings.erase(found);
}

// Searches the folder and its subfolders and stops at the first entry with either flag equal to 1;
// other flag values do not count. As in isAtOrBelow, the set of visited folders ends the walk on a
// cycle.
bool AddressBookStore::checkAddrItemsStatus(const GroupItem& folder) const {
    std::set<const GroupItem*> seen;
    std::vector<const GroupItem*> pending{&folder};
    while (!pending.empty()) {
        const GroupItem* current = pending.back();
        pending.pop_back();
        if (!seen.insert(current).second) continue;
        for (const GroupChild& child : current->subItems) {
            if (auto g = asGroup(child)) {
                pending.push_back(g->get());
            } else {
                const AddrItem& e = **asEntry(child);
                if (e.isUpgradeFW == 1 || e.isLOGODownload == 1) return true;
            }
        }
    }
    return false;
}

// --- Lookups over the device list

std::shared_ptr<AddrItem> AddressBookStore::getAddrItemFromUUID(const std::string& uuid) const {
    for (const auto& e : list)
        if (e->uuid() == uuid) return e;
    return nullptr;
}

// Compares without regard to case. Without `cloudFirst` the first match wins. With it, the first
// match whose deviceKind is not 0 wins, and failing that the last match. For matches at row 2
// (kind 0) and row 5 (kind 1), the results are row 2 and row 5.
std::shared_ptr<AddrItem> AddressBookStore::lookForItemWithMac(const std::string& mac, bool cloudFirst,
                                                               int* row) const {
    std::shared_ptr<AddrItem> last;
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string candidate = list[i]->macAddress();
        if (candidate.size() != mac.size() || strcasecmp(candidate.c_str(), mac.c_str()) != 0) continue;
        // Written at each match, so it ends up as the row of the entry returned; with no match the
        // caller's value is left alone.
        if (row) *row = static_cast<int>(i);
        if (!cloudFirst || list[i]->deviceKind != 0) return list[i];
        last = list[i];
    }
    return last;
}

// --- Multi-device views

void AddressBookStore::loadAddressbookMultiTable() {
    // Cleared before anything can fail, so an error leaves no views, unlike the folder loader,
    // which keeps its old list. The device list must be loaded beforehand, because tiles are
    // resolved against it.
    multiList.clear();
    if (!db_.execSQL("CREATE TABLE IF NOT EXISTS ADDRESSMULTI (FIELD_UUID TEXT PRIMARY KEY, FIELD_NAME TEXT, "
                     "FIELD_ITEMID TEXT, FILELD_ORDER INTEGER)",
                     false))
        return;
    auto connection = db_.connection();
    if (!connection) return;
    db::Statement st = connection->prepare("SELECT * FROM ADDRESSMULTI ORDER BY FILELD_ORDER");
    if (!st) return;
    std::map<std::string, std::shared_ptr<AddrItem>> byUUID;
    for (const auto& e : list) byUUID.emplace(e->uuid(), e);  // the first of a key wins
    while (st.step() == db::Statement::Step::Row) {
        auto view = std::make_shared<MultiItem>();
        view->uuid = st.columnText(0);
        view->name = st.columnText(1);
        const uint32_t order = static_cast<uint32_t>(st.columnInt64(3));
        // The order column packs two values: the low 16 bits are the position and bit 16 is the
        // title flag. 65539 is 0x10003, which gives position 3 with the title on.
        view->orderIndex = static_cast<int32_t>(order & 0xFFFF);
        view->bTitle = static_cast<uint8_t>(order >> 16 & 1);
        const std::string channels = st.columnText(2);
        for (size_t start = 0; start < channels.size();) {
            size_t end = channels.find(';', start);
            if (end == std::string::npos) end = channels.size();
            const std::string part = channels.substr(start, end - start);
            start = end + 1;
            // "uuid:channel:audio"; a part with fewer fields is not one the program writes.
            const size_t first = part.find(':');
            // For "A:2:1" the colons are at 1 and 3, so the channel text is the one character from
            // index 2 and the audio text starts at index 4.
            const size_t second = first == std::string::npos ? first : part.find(':', first + 1);
            if (second == std::string::npos) continue;
            auto entry = byUUID.find(part.substr(0, first));
            // A device that is no longer in the list gets no tile; the stored text is not
            // rewritten here.
            if (entry == byUUID.end()) continue;
            auto tile = std::make_shared<MultiSubItem>();
            tile->childItem = entry->second;
            tile->subCH = static_cast<uint8_t>(app::decimalValue(part.substr(first + 1, second - first - 1)));
            const std::string third = part.substr(second + 1);
            // Reads up to a further colon, if there is one, so extra fields are ignored.
            const int32_t audio = app::decimalValue(third.substr(0, third.find(':')));
            if (audio != 0) {
                tile->bAudioOn = true;
                if (audio == 2) tile->bCurrentAudio = true;
            }
            view->subItems.push_back(std::move(tile));
        }
        multiList.push_back(std::move(view));
    }
}

// Numbers the views from 1 by their place in multiList and stores the changed ones in one batch.
void AddressBookStore::updateMultiSortDB() {
    std::vector<db::SqlStatement> statements;
    for (size_t i = 1; i <= multiList.size(); ++i) {
        MultiItem& view = *multiList[i - 1];
        if (view.orderIndex == static_cast<int32_t>(i)) continue;
        view.orderIndex = static_cast<int32_t>(i);
        // The title flag shares the column, so it has to be packed in again or it would be lost:
        // position 2 with the title on is 2 + 65536 = 65538.
        statements.push_back({"UPDATE ADDRESSMULTI SET FILELD_ORDER=? WHERE FIELD_UUID=?",
                              {i32(static_cast<uint32_t>(view.orderIndex) + (static_cast<uint32_t>(view.bTitle) << 16)),
                               view.uuid}});
    }
    if (!statements.empty()) db_.execSQLBatch(statements, false);
}

// `index` counts in the filtered list when the host has one, otherwise in multiList. An index
// outside that list does nothing.
void AddressBookStore::removeMultiItem(int index) {
    if (multiList.empty() || index < 0) return;
    std::vector<std::shared_ptr<MultiItem>>* filtered = host_.filteredMultiList();
    const auto& source = filtered ? *filtered : multiList;
    if (static_cast<size_t>(index) >= source.size()) return;
    // A copy of the pointer keeps the view alive while both lists drop it; `source` refers to one
    // of those lists.
    const std::shared_ptr<MultiItem> view = source[static_cast<size_t>(index)];
    host_.clearCurMultiItem(*view);
    db_.execSQL("DELETE FROM ADDRESSMULTI WHERE FIELD_UUID=?", {view->uuid}, false);
    if (filtered) filtered->erase(filtered->begin() + index);
    // Found by pointer, since a row of the filtered list need not be the same row here.
    multiList.erase(std::remove(multiList.begin(), multiList.end(), view), multiList.end());
    updateMultiSortDB();
}

void AddressBookStore::removeMultiChildItem(const std::shared_ptr<AddrItem>& entry) {
    for (const auto& view : multiList) {
        if (view->subItems.empty()) continue;
        const size_t before = view->subItems.size();
        // A device shown on several channels has several tiles, and all of them go together.
        std::erase_if(view->subItems, [&](const auto& tile) { return tile->childItem.lock() == entry; });
        if (view->subItems.size() == before) continue;
        // A view that loses its last tile stays in the list and keeps its row, with an empty
        // channel text.
        if (!view->subItems.empty())
            db_.execSQL("UPDATE ADDRESSMULTI SET FIELD_ITEMID=? WHERE FIELD_UUID=?",
                        {app::multiChannelList(*view), view->uuid}, true);
        else
            db_.execSQL("UPDATE ADDRESSMULTI SET FIELD_ITEMID='' WHERE FIELD_UUID=?", {view->uuid}, true);
    }
}

// --- Clip records

void AddressBookStore::releasePlayFileItem() {
    if (!playFileItem) return;
    // The files go first because their name is held by the item that is reset next.
    removeClipFiles(backupTempPath_, playFileItem->filename());
    playFileItem.reset();
}

// Lets go of the item but leaves its files on disk, unlike releasePlayFileItem.
void AddressBookStore::freePlayFileItem() { playFileItem.reset(); }

// Removes one clip by its id, or all clips of a device, together with their files. The same
// condition and bound key serve both statements, so the files deleted belong to the rows deleted.
void AddressBookStore::removeBackupDB(int clipID, bool byDevice, const std::string& addrUUID, bool backupFlag) {
    const char* where = byDevice ? " WHERE FIELD_ADDRID=?" : " WHERE FIELD_ID=?";
    const db::Value key = byDevice ? db::Value(addrUUID) : db::Value(clipID);
    // The files must go before the rows, which are the only source of their names here. These
    // scopes also end the reading statement before the delete runs. If the rows cannot be read,
    // the delete is still tried.
    if (auto connection = db_.connection()) {
        if (db::Statement st = connection->prepare(std::string("SELECT * FROM BACKUP2") + where, {key})) {
            while (st.step() == db::Statement::Step::Row) removeClipFiles(backupPath_, st.columnText(4));
        }
    }
    db_.execSQL(std::string("DELETE FROM BACKUP2") + where, {key}, backupFlag);
}
