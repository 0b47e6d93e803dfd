// The folder tree, the multi-device views, the lookups over the device list and the clip records.
#include <gtest/gtest.h>

#include <filesystem>

#include "store_fixture.h"

namespace {

using testsupport::StoreTest;

// Drives the store through its in-memory lists and its SQLite tables, comparing both after each
// kind of change. The folder tests build a tree from SQL rows or by hand, then check linking,
// ordering, renumbering and removal. The view tests parse tile text into tiles and write it back,
// and the lookup test searches the device list by MAC address. The clip tests put small files on
// disk and check which ones a removal deletes. Tests that read rows must open the store first, and
// those that insert views load the view table once beforehand so that it exists.
constexpr const char* kRoot = "aaaaaaaa-aaaa-aaaa-aaaa-aaaaaaaaaaaa";

// A GroupChild is a variant of folder or entry. get_if tests for a folder without throwing, and
// std::get would throw if the value were neither a folder nor an entry.
std::string nameOf(const GroupChild& child) {
    if (auto g = std::get_if<std::shared_ptr<GroupItem>>(&child)) return (*g)->name;
    return std::get<std::shared_ptr<AddrItem>>(child)->name();
}
std::vector<std::string> childNames(const GroupItem& folder) {
    std::vector<std::string> names;
    for (const auto& c : folder.subItems) names.push_back(nameOf(c));
    return names;
}

// Builds an entry that belongs to no list yet: the caller must write it, link it or push it into
// the store. groupID names the parent folder's uuid, and an empty one means the top level.
std::shared_ptr<AddrItem> entry(const std::string& name, const std::string& groupID, uint32_t groupIndex,
                                const std::string& uuid = "") {
    auto e = std::make_shared<AddrItem>();
    e->setName(name);
    // Pads the first five characters of the name with zeros to complete a twelve-character last
    // group: "one" gives 0000000 + 00 + one. Names that share their first five characters would
    // get the same uuid, so such entries need an explicit one.
    e->setUuid(uuid.empty() ? "e0000000-0000-0000-0000-0000000" + std::string(5 - std::min<size_t>(5, name.size()), '0') +
                                  name.substr(0, 5)
                            : uuid);
    e->setGroupID(groupID);
    e->groupIndex = groupIndex;
    return e;
}

// Makes a detached folder. The parent is given only as a uuid, so no link exists until the store
// or the test adds the folder to a parent's subItems.
std::shared_ptr<GroupItem> folder(const std::string& name, const std::string& uuid, const std::string& parent,
                                  int32_t index) {
    auto g = std::make_shared<GroupItem>();
    g->name = name;
    g->uuid = uuid;
    g->groupID = parent;
    g->groupIndex = index;
    return g;
}

TEST_F(StoreTest, FoldersLoadIntoATreeInTheirOrder) {
    sqliteFixture("folders.sql");
    open();
    store->loadAddressbookGroupTable();
    std::vector<std::string> names;
    for (const auto& g : store->groupList) names.push_back(g->name);
    // The list is flat: it holds nested folders, the orphan and the looped ones beside the root's
    // children, whether or not a parent could be linked.
    EXPECT_EQ(names, (std::vector<std::string>{"Undefined", "Cloud", "Third", "Buddy", "First", "Second",
                                               "Inside second", "Orphan", "Loop A", "Loop B", "Own parent"}))
        << "table order; the deleted folder is not loaded, the one stamped 1 is";
    auto root = store->getGroupItemFromUUID(kRoot);
    ASSERT_TRUE(root);
    // The rows come as Cloud, Third, Buddy, First, Second, so this different order shows that
    // children are placed by their folder number and not by table order.
    EXPECT_EQ(childNames(*root), (std::vector<std::string>{"First", "Second", "Third", "Cloud", "Buddy"}));
    EXPECT_EQ(childNames(*store->getGroupItemFromUUID("f0000000-0000-0000-0000-000000000002")),
              (std::vector<std::string>{"Inside second"}));
    EXPECT_FALSE(store->getGroupItemFromUUID("f0000000-0000-0000-0000-00000000000d"));
    EXPECT_FALSE(store->getGroupItemFromUUID("nothing"));
}

TEST_F(StoreTest, AFolderCycleNeitherHangsNorLeaks) {
    sqliteFixture("folders.sql");
    open();
    store->loadAddressbookGroupTable();  // A's parent is B and B's is A; C is its own parent
    auto a = store->getGroupItemFromUUID("c0000000-0000-0000-0000-00000000000a");
    auto b = store->getGroupItemFromUUID("c0000000-0000-0000-0000-00000000000b");
    auto c = store->getGroupItemFromUUID("c0000000-0000-0000-0000-00000000000c");
    ASSERT_TRUE(a && b && c);
    // Of the two links A under B and B under A, just the first is made. That leaves B as the top
    // of a finite chain, which the checks below rely on.
    EXPECT_EQ(childNames(*b), (std::vector<std::string>{"Loop A"}));
    EXPECT_TRUE(a->subItems.empty()) << "the link that would close the cycle is not made";
    EXPECT_TRUE(c->subItems.empty());
    EXPECT_TRUE(log.contains("???addItemToParentGroup"));

    // The busy entry sits two levels below B (B, then A, then the entry), so a true result for B
    // proves that the status check descends into subfolders. C has no children and stays false.
    auto busy = entry("busy", b->uuid, 0);
    busy->isUpgradeFW = 1;
    a->subItems.push_back(busy);
    EXPECT_TRUE(store->checkAddrItemsStatus(*b));
    EXPECT_FALSE(store->checkAddrItemsStatus(*c));

    store->removeGroupAndChildItem(GroupChild(b));
    EXPECT_FALSE(store->getGroupItemFromUUID(b->uuid));
    EXPECT_FALSE(store->getGroupItemFromUUID(a->uuid));
    // Removing B takes its subfolder A along, in memory and in the table. The one row left of the
    // three looped folders is C's.
    EXPECT_EQ(sqlite("SELECT count(*) FROM ADDRESSGROUP WHERE FIELD_UUID LIKE 'c0000000%';"), "1");
}

TEST_F(StoreTest, ADamagedTreeInMemoryIsWalkedOnce) {
    open();
    auto a = folder("A", "a", "b", 1), b = folder("B", "b", "a", 1);
    a->subItems.push_back(b);
    b->subItems.push_back(a);  // made by hand: the loader never links a cycle
    auto stray = entry("stray", "elsewhere", 1);
    b->subItems.push_back(stray);
    // Setting the list directly bypasses addItemToParentGroup, which would refuse the second link.
    // Both walks below must therefore remember visited folders themselves, or they would never
    // end.
    store->groupList = {a, b};
    EXPECT_FALSE(store->checkAddrItemsStatus(*a));
    stray->isLOGODownload = 1;
    // The walk starts at A and the flagged entry hangs under B, so it is found only if B is still
    // visited once before the cycle is cut.
    EXPECT_TRUE(store->checkAddrItemsStatus(*a));
    store->removeGroupAndChildItem(GroupChild(a));
    EXPECT_TRUE(store->groupList.empty());
    EXPECT_EQ(stray->groupID(), "") << "an entry of a deleted folder goes to the top level";
    a->subItems.clear();  // break the hand-made cycle so the test itself does not leak
    b->subItems.clear();
}

TEST_F(StoreTest, InsertionKeepsEqualNumbersInFrontAndAppendNumbersAfterTheLast) {
    open();
    auto parent = folder("P", "p", kRoot, 1);
    store->groupList = {parent};
    int n = 0;
    // With false as the last argument an entry keeps its own number and is sorted in by it. This
    // gives c1 to c4 the numbers 1, 2, 2, 3.
    for (uint32_t index : {1u, 2u, 2u, 3u}) store->addItemToParentGroup(GroupChild(entry("c" + std::to_string(++n), "p", index)), false);
    // A new 2 goes behind both existing 2s and before the 3, so it lands between c3 and c4.
    auto placed = entry("new", "p", 2);
    store->addItemToParentGroup(GroupChild(placed), false);
    EXPECT_EQ(childNames(*parent), (std::vector<std::string>{"c1", "c2", "c3", "new", "c4"}));
    auto appended = entry("end", "p", 0);
    // With true the number passed in is ignored: the last child has 3, so the entry gets 3 + 1 = 4
    // and goes to the end.
    store->addItemToParentGroup(GroupChild(appended), true);
    EXPECT_EQ(appended->groupIndex, 4u);
    EXPECT_EQ(childNames(*parent).back(), "end");
    // No folder has the uuid "unknown", so the entry is linked nowhere. The parent keeps its six
    // children: four from the loop, "new" and "end".
    store->addItemToParentGroup(GroupChild(entry("lost", "unknown", 1)), false);
    EXPECT_EQ(parent->subItems.size(), 6u);
}

TEST_F(StoreTest, BeforeTheFolderUpdateEntriesGoInFrontOfTheRootsFolders) {
    open();
    // Without the folder update, the number an entry brings is replaced by its place among the
    // root's entries. Both entries arrive with 9 and end up with 1 and 2.
    host.folderUpdate = false;
    auto root = folder("Undefined", kRoot, "", 0);
    store->groupList = {root};
    auto first = entry("e1", kRoot, 9);
    store->addItemToParentGroup(GroupChild(first), false);
    EXPECT_EQ(first->groupIndex, 1u);
    auto sub = folder("F", "f", kRoot, 5);
    store->addItemToParentGroup(GroupChild(sub), false);
    // Added after the folder F, yet it must land between e1 and F, because entries stay ahead of
    // folders in this mode.
    auto second = entry("e2", kRoot, 9);
    store->addItemToParentGroup(GroupChild(second), false);
    EXPECT_EQ(childNames(*root), (std::vector<std::string>{"e1", "e2", "F"}));
    EXPECT_EQ(second->groupIndex, 2u);
}

TEST_F(StoreTest, EntriesLoadIntoTheirFoldersAndRenumberingIsStored) {
    sqliteFixture("folders.sql");
    open();
    store->loadAddressbookGroupTable();
    // "two" is written before "one", so that the order checked after loading can come only from
    // the stored index and not from the order of writing.
    for (auto [name, index] : {std::pair{"two", 2u}, {"one", 1u}, {"top", 0u}}) {
        auto e = entry(name, std::string(name) == "top" ? kRoot : "f0000000-0000-0000-0000-000000000001", index);
        e->sortIndex = 1;
        store->writeAddrItremDB(*e, 3);
    }
    ASSERT_TRUE(store->loadAddressbook2Table(store->list));
    auto first = store->getGroupItemFromUUID("f0000000-0000-0000-0000-000000000001");
    EXPECT_EQ(childNames(*first), (std::vector<std::string>{"one", "two"}));
    auto root = store->getGroupItemFromUUID(kRoot);
    EXPECT_EQ(childNames(*root).size(), 5u) << "entries at the top level are not the root's children";

    // Renumbering gives the root's children 1 to 5 in tree order. The deleted row keeps its old 2
    // and so ties with Second, which is why the query also sorts by name to get a stable result.
    store->updateGroupInfoDB();
    EXPECT_EQ(sqlite("SELECT FIELD_NAME || ':' || FILELD_ORDER FROM ADDRESSGROUP WHERE FIELD_GROUPID='" +
                     std::string(kRoot) + "' ORDER BY FILELD_ORDER, FIELD_NAME;"),
              "First:1\nDeleted:2\nSecond:2\nThird:3\nCloud:4\nBuddy:5")
        << "renumbered children; the deleted row is not touched";
    store->removeAddrItemFromGroupArray(std::get<std::shared_ptr<AddrItem>>(first->subItems.front()));
    EXPECT_EQ(childNames(*first), (std::vector<std::string>{"two"}));
    // The folder position is stored above the low 16 bits of this column. Once "one" is gone,
    // "two" moves from 2 to 1, and the removal itself must write that, since no separate update
    // call follows.
    EXPECT_EQ(sqlite("SELECT FIELD_SORTINDEX >> 16 FROM ADDRESSBOOK2 WHERE FIELD_NAME='two';"), "1");
}

TEST_F(StoreTest, RemovingAFolderMovesItsEntriesToTheTopAndDeletesItsSubFolders) {
    sqliteFixture("folders.sql");
    open();
    store->loadAddressbookGroupTable();
    auto second = store->getGroupItemFromUUID("f0000000-0000-0000-0000-000000000002");
    // Each entry is put in all three places the removal has to keep in step: its table row, the
    // folder's children and the device list.
    for (const char* name : {"x", "y"}) {
        auto e = entry(name, second->uuid, 0);
        store->writeAddrItremDB(*e, 3);
        store->addItemToParentGroup(GroupChild(e), true);
        store->list.push_back(e);
    }
    store->removeGroupAndChildItem(GroupChild(second));
    EXPECT_FALSE(store->getGroupItemFromUUID(second->uuid));
    // This is "Inside second", the subfolder of the removed folder. Subfolders are deleted with
    // their rows, whereas entries survive and only lose their folder.
    EXPECT_FALSE(store->getGroupItemFromUUID("f0000000-0000-0000-0000-000000000021"));
    EXPECT_EQ(sqlite("SELECT count(*) FROM ADDRESSGROUP WHERE FIELD_UUID IN ('f0000000-0000-0000-0000-000000000002', "
                     "'f0000000-0000-0000-0000-000000000021');"),
              "0");
    // Quote mode prints an empty text as '' and would print a missing value as NULL, so this
    // proves that both entry rows still exist and hold an empty text.
    EXPECT_EQ(sqlite(".mode quote\nSELECT FIELD_GROUPID FROM ADDRESSBOOK2;"), "''\n''");
    for (const auto& e : store->list) EXPECT_EQ(e->groupID(), "");
    EXPECT_EQ(childNames(*store->getGroupItemFromUUID(kRoot)),
              (std::vector<std::string>{"First", "Third", "Cloud", "Buddy"}));
}

TEST_F(StoreTest, ViewsLoadTheirTilesAndDropUnknownOnes) {
    open();
    auto a = entry("a", "", 0, "e0000000-0000-0000-0000-00000000000a");
    auto b = entry("b", "", 0, "e0000000-0000-0000-0000-00000000000b");
    store->list = {a, b};
    store->loadAddressbookMultiTable();  // creates the table
    // Tiles are separated by semicolons, each as uuid:channel:mark. Of the six parts, "gone"
    // matches no entry, one lacks its mark and one is empty, which leaves three. The last column
    // packs two values: 2 + 65536 is order 2 in the low 16 bits with the title flag in the bit
    // above.
    sqlite("INSERT INTO ADDRESSMULTI VALUES ('v2', 'second', "
           "'e0000000-0000-0000-0000-00000000000a:3:2;gone:1:0;e0000000-0000-0000-0000-00000000000b:260:5;"
           "e0000000-0000-0000-0000-00000000000a:1;;e0000000-0000-0000-0000-00000000000b:2:0', 2 + 65536);"
           "INSERT INTO ADDRESSMULTI VALUES ('v1', 'first', '', 1);");
    store->loadAddressbookMultiTable();
    ASSERT_EQ(store->multiList.size(), 2u);
    // v1 was inserted after v2 but comes first, because the views are sorted by their order
    // number.
    const MultiItem& first = *store->multiList[0];
    EXPECT_EQ(first.name, "first");
    EXPECT_TRUE(first.subItems.empty());
    const MultiItem& view = *store->multiList[1];
    EXPECT_EQ(view.orderIndex, 2);
    EXPECT_EQ(view.bTitle, 1);
    ASSERT_EQ(view.subItems.size(), 3u) << "the unknown entry and the malformed parts are dropped";
    // A tile holds its device by weak pointer, so a view does not keep a removed device alive and
    // the pointer must be locked before use.
    EXPECT_EQ(view.subItems[0]->childItem.lock(), a);
    EXPECT_EQ(view.subItems[0]->subCH, 3);
    EXPECT_TRUE(view.subItems[0]->bAudioOn && view.subItems[0]->bCurrentAudio);
    // 260 is 256 + 4, so channel 4 remains.
    EXPECT_EQ(view.subItems[1]->subCH, 4) << "low 8 bits";
    EXPECT_TRUE(view.subItems[1]->bAudioOn);
    EXPECT_FALSE(view.subItems[1]->bCurrentAudio) << "mark 5: audio on, not current";
    EXPECT_FALSE(view.subItems[2]->bAudioOn);
    // Writing back gives the normalised values and not the original text: channel 260 comes out as
    // 4, and mark 5 as 1 for audio on but not current.
    EXPECT_EQ(app::multiChannelList(view),
              "e0000000-0000-0000-0000-00000000000a:3:2;e0000000-0000-0000-0000-00000000000b:4:1;"
              "e0000000-0000-0000-0000-00000000000b:2:0");

    // Both tiles of this device go, not just the first match, and the stored row is rewritten at
    // once.
    store->removeMultiChildItem(b);
    EXPECT_EQ(sqlite("SELECT FIELD_ITEMID FROM ADDRESSMULTI WHERE FIELD_UUID='v2';"),
              "e0000000-0000-0000-0000-00000000000a:3:2");
    // Removing the last tile empties the text but keeps the view's row.
    store->removeMultiChildItem(a);
    EXPECT_EQ(sqlite(".mode quote\nSELECT FIELD_ITEMID FROM ADDRESSMULTI WHERE FIELD_UUID='v2';"), "''");
}

TEST_F(StoreTest, RemovingAViewRenumbersTheRestAndHonoursTheFilter) {
    open();
    store->loadAddressbookMultiTable();
    sqlite("INSERT INTO ADDRESSMULTI VALUES ('v1', 'one', '', 1), ('v2', 'two', '', 2), ('v3', 'three', '', 3 + 65536);");
    store->loadAddressbookMultiTable();
    // The filter shows only v3, so index 0 means a different view in the filtered list than in the
    // full one.
    std::vector<std::shared_ptr<MultiItem>> filtered{store->multiList[2]};
    host.filtered = &filtered;
    store->removeMultiItem(5);  // out of range: nothing
    EXPECT_EQ(store->multiList.size(), 3u);
    // With the filter set, index 0 is v3: it leaves both the filtered list and the store. After
    // the filter is taken off, the same index means v1, so only v2 remains and is renumbered from
    // 2 to 1.
    store->removeMultiItem(0);
    EXPECT_TRUE(filtered.empty());
    ASSERT_EQ(host.clearedViews.size(), 1u);
    host.filtered = nullptr;
    store->removeMultiItem(0);
    ASSERT_EQ(store->multiList.size(), 1u);
    EXPECT_EQ(store->multiList[0]->name, "two");
    EXPECT_EQ(sqlite("SELECT FIELD_UUID || ':' || FILELD_ORDER FROM ADDRESSMULTI;"), "v2:1");
}

TEST_F(StoreTest, MacLookupPrefersAccountEntriesWhenAsked) {
    open();
    struct Spec {
        const char* mac;
        uint8_t kind;
    };
    for (Spec s : {Spec{"aa:bb", 0}, Spec{"AA:BB", 0}, Spec{"cc", 1}, Spec{"aa:BB", 2}}) {
        auto e = std::make_shared<AddrItem>();
        e->setMacAddress(s.mac);
        e->deviceKind = s.kind;
        store->list.push_back(e);
    }
    struct Case {
        const char* mac;
        bool cloudFirst;
        int expectedIndex;  // -1: none
        int expectedRow;
    };
    // Matching ignores case. For aa:bb the plain search takes the first match, row 0, while the
    // preferring one skips the two entries of kind 0 and takes the kind 2 entry in row 3. A miss
    // returns null.
    const Case cases[] = {{"AA:bb", false, 0, 0}, {"aa:bb", true, 3, 3}, {"cc", true, 2, 2}, {"dd", false, -1, -7}};
    for (const Case& c : cases) {
        // A value no search can return, so the "dd" case can show that a miss leaves the caller's
        // row untouched.
        int row = -7;
        auto found = store->lookForItemWithMac(c.mac, c.cloudFirst, &row);
        EXPECT_EQ(found, c.expectedIndex < 0 ? nullptr : store->list[static_cast<size_t>(c.expectedIndex)]) << c.mac;
        EXPECT_EQ(row, c.expectedRow) << c.mac;
    }
    store->list.pop_back();  // only address entries: the last match and its position
    int row = -1;
    // Rows 0 and 1 both match, and neither is an account entry. When the preference finds none,
    // the result is row 1, not row 0 as in the plain search.
    EXPECT_EQ(store->lookForItemWithMac("aa:bb", true, &row), store->list[1]);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(store->getAddrItemFromUUID("missing"), nullptr);
}

class ClipTest : public StoreTest {
protected:
    // The folders must exist before touch is called, because opening a file for writing does not
    // create its parent directories.
    ClipTest() {
        std::filesystem::create_directories(backup());
        std::filesystem::create_directories(temp());
    }
    std::string backup() const { return documents() + "/Backup"; }
    std::string temp() const { return documents() + "/TempBk"; }
    static void touch(const std::string& path) { testsupport::writeFile(path, "x"); }
    static bool exists(const std::string& path) { return std::filesystem::exists(path); }
};

TEST_F(ClipTest, ReleasingTheCurrentClipDeletesItsFileSet) {
    open();
    store->releasePlayFileItem();  // none: nothing happens
    // The clip, its .grp and its .idx share one base name, and releasing the clip must delete all
    // three.
    touch(temp() + "/c.zkv");
    touch(temp() + "/c.grp");
    touch(temp() + "/c.idx");
    touch(temp() + "/d.grp");
    store->playFileItem = std::make_shared<FileItem>();
    store->playFileItem->setFilename("c.zkv");
    store->releasePlayFileItem();
    EXPECT_FALSE(store->playFileItem);
    EXPECT_FALSE(exists(temp() + "/c.zkv") || exists(temp() + "/c.grp") || exists(temp() + "/c.idx"));

    // Here only the companion d.grp is on disk and d.zkv is not.
    store->playFileItem = std::make_shared<FileItem>();
    store->playFileItem->setFilename("d.zkv");
    store->releasePlayFileItem();
    EXPECT_TRUE(exists(temp() + "/d.grp")) << "without the clip its companions are not looked for";

    store->playFileItem = std::make_shared<FileItem>();
    store->freePlayFileItem();
    EXPECT_FALSE(store->playFileItem);
}

TEST_F(ClipTest, RemovingADevicesClipsDeletesTheirFilesAndRows) {
    open();
    // The device ID contains a quote, doubled here for SQL but passed plainly to the store below,
    // so a statement that failed to escape it would break or match nothing. Row 3 names a file one
    // level above the backup folder.
    sqlite("CREATE TABLE BACKUP2 (FIELD_ID INTEGER PRIMARY KEY, FIELD_ADDRID TEXT, FIELD_CH INTEGER, FIELD_TIME TEXT, "
           "FIELD_FILE TEXT, FIELD_EXTRA TEXT);"
           "INSERT INTO BACKUP2 (FIELD_ID, FIELD_ADDRID, FIELD_CH, FIELD_TIME, FIELD_FILE) VALUES "
           "(1, 'dev''1', 1, '2024/01/02 03:04:05', '1.zkv'), (2, 'dev''1', 2, 't', '2.zkv'), "
           "(3, 'dev''1', 3, 't', '../outside.zkv'), (4, 'other', 1, 't', '4.zkv');");
    for (const char* name : {"1.zkv", "1.idx", "1.grp", "2.zkv", "4.zkv"}) touch(backup() + "/" + name);
    touch(documents() + "/outside.zkv");
    // Selects by device ID, so three rows go at once. 2.zkv has no companion files, which must not
    // stop the removal.
    store->removeBackupDB(0, true, "dev'1", true);
    for (const char* name : {"1.zkv", "1.idx", "1.grp", "2.zkv"}) EXPECT_FALSE(exists(backup() + "/" + name)) << name;
    EXPECT_TRUE(exists(backup() + "/4.zkv"));
    EXPECT_TRUE(exists(documents() + "/outside.zkv")) << "a name leading out of the folder is refused";
    // Row 3 is deleted although its file is kept: refusing the path protects the file but does not
    // leave the record behind.
    EXPECT_EQ(sqlite("SELECT group_concat(FIELD_ID) FROM BACKUP2;"), "4");
    EXPECT_TRUE(exists(backupFile()));

    // Selects by row ID instead, taking row 4 and its file with no device ID given.
    store->removeBackupDB(4, false, "", false);
    EXPECT_FALSE(exists(backup() + "/4.zkv"));
    EXPECT_EQ(sqlite("SELECT count(*) FROM BACKUP2;"), "0");
}

}  // namespace
