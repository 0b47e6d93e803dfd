// The merge of an exchange file's folders and entries into the address book.
#include <algorithm>
#include <unordered_set>

#include "app/AddressBookStore.h"
#include "app/AddrItemLayouts.h"
#include "app/AppDatabase.h"
#include "app/ExchangeFile.h"
#include "compat/Log.h"

namespace {
// An empty parent and the root folder's UUID both mean the top level, so positions are shifted and
// entries attached the same way for either form.
bool isTopLevel(const std::string& parent) { return parent.empty() || parent == app::kRootGroupUUID; }
db::Value i32(uint32_t value) { return db::Value(static_cast<int>(static_cast<int32_t>(value))); }
}  // namespace

// Works in a fixed order: shift the imported positions, add the folders, add the entries, then
// write all rows as one batch. Folders go first so that an entry's parent is already in groupList
// when the entry is attached. The items are modified and both of their lists are emptied, since
// the store now shares the objects.
AddressBookStore::ImportResult AddressBookStore::importXMLItems(ExchangeItems& items) {
    ImportResult result;
    // Positions go after those of the existing items.
    if (!groupList.empty()) {
        const std::shared_ptr<GroupItem> root = getGroupItemFromUUID(app::kRootGroupUUID);
        if (root && !root->subItems.empty()) {
            // The root's last child may be a folder or an entry; its position is the offset for
            // imported top-level items. With a last position of 4, imported positions 1 and 2
            // become 5 and 6, while 0 stays 0 because it means no position.
            const GroupChild& last = root->subItems.back();
            const int64_t l = std::holds_alternative<std::shared_ptr<GroupItem>>(last)
                                  ? std::get<std::shared_ptr<GroupItem>>(last)->groupIndex
                                  : int64_t(std::get<std::shared_ptr<AddrItem>>(last)->groupIndex);
            if (l > 0) {
                for (const auto& folder : items.folders)
                    if (isTopLevel(folder->groupID) && folder->groupIndex >= 1) folder->groupIndex += int32_t(l);
                for (const auto& e : items.devices)
                    if (isTopLevel(e->groupID()) && e->groupIndex != 0) e->groupIndex += uint32_t(l);
            }
        }
    }
    if (!list.empty() && list.back()->sortIndex >= 1) {
        const uint32_t s = list.back()->sortIndex;
        for (const auto& e : items.devices)
            if (e->sortIndex != 0) e->sortIndex += s;
    }

    std::vector<db::SqlStatement> statements;
    for (const auto& folder : items.folders) {
        if (folder->groupID.empty()) folder->groupID = app::kRootGroupUUID;
        groupList.push_back(folder);
        addItemToParentGroup(GroupChild(folder), folder->groupIndex == 0);
        statements.push_back({"INSERT OR REPLACE INTO ADDRESSGROUP (FIELD_UUID, FIELD_NAME, FIELD_GROUPID, "
                              "FILELD_ORDER, FILELD_MODIFYTIME, FIELD_DELETE) VALUES (?, ?, ?, ?, ?, 0);",
                              {folder->uuid, folder->name, folder->groupID, folder->groupIndex, i32(folder->modifyTime)}});
    }
    items.folders.clear();

    // Keys and cloud identifiers already in the book, for a check per entry in constant time.
    std::unordered_set<std::string> keys, identifiers;
    for (const auto& existing : list) {
        keys.insert(existing->uuid());
        if (existing->deviceKind == 3) identifiers.insert(existing->ipAddress());
    }
    for (const auto& e : items.devices) {
        const std::string uuid = e->uuid(), address = e->ipAddress();
        if (keys.count(uuid) || (e->deviceKind == 3 && identifiers.count(address))) continue;
        // Recording each accepted key also skips a second copy of the same entry later in the
        // file.
        keys.insert(uuid);
        if (e->deviceKind == 3) identifiers.insert(address);
        if (e->sortIndex != 0) {
            // The entry goes before the first one with a larger position: 3 joins 1, 2, 5 just
            // ahead of 5. Equal positions keep the existing entry first.
            const uint32_t position = e->sortIndex;
            // Mostly past the end: imported positions follow the book's.
            auto at = !list.empty() && list.back()->sortIndex <= position
                          ? list.end()
                          : std::find_if(list.begin(), list.end(), [&](const auto& x) { return x->sortIndex > position; });
            list.insert(at, e);
        } else {
            // An entry without a position becomes the last one, or gets 1 in an empty book.
            e->sortIndex = list.empty() ? 1 : list.back()->sortIndex + 1;
            list.push_back(e);
        }
        if (const std::string parent = e->groupID(); !isTopLevel(parent))
            addItemToParentGroup(GroupChild(e), e->groupIndex == 0);
        // A file of the older layout carries no profile mode.
        if (items.version < 2) e->profileMode = 0;
        // The statement copies the entry's values now, so position, folder and profile mode must
        // be settled before this line.
        statements.push_back(insertStatement(*e, app::packParam(*e)));
        result.added = true;
        if (e->deviceKind == 3) result.identifiers.push_back(address);
    }
    items.devices.clear();
    if (!statements.empty() && !db_.execSQLBatch(statements, true))
        vm_log_error("???importXMLItems: the rows were not written");
    return result;
}
