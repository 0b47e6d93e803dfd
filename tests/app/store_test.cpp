// The device table: every packed column through a real database, the write modes, the loader
// and its version fix-ups, the renumbering and the old integer-keyed table.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "app/AddrItemLayouts.h"
#include "item_fields.h"
#include "store_fixture.h"

namespace {

using testsupport::StoreTest;

// The names are the table's own spelling, FILELD_ and FILED_ included; changing one here breaks
// the SELECT. row() uses this order twice, to build the query and to split its answer.
const std::vector<std::string> kColumns = {
    "FIELD_UUID",        "FIELD_GROUPID",    "FILELD_MODIFYTIME", "FILELD_SORTTIME",  "FIELD_DELETE",
    "FIELD_KIND",        "FIELD_NAME",       "FIELD_IP",          "FIELD_PORT",       "FIELD_USERNAME",
    "FIELD_PASSWORD",    "FIELD_AUDIO",      "FIELD_STATIC",      "FIELD_RESOLUTION", "FIELD_QUALITY",
    "FIELD_SERVERID",    "FIELD_FUNCEVENT",  "FIELD_MAC",         "FIELD_PUSHNOTIFY", "FIELD_PUSHMESSAGE",
    "FIELD_SORTINDEX",   "FILED_DEVNAME",    "FIELD_PARAM",       "FIELD_STATUS"};

class DeviceTableTest : public StoreTest {
protected:
    // Every column of the row, as the sqlite3 tool quotes it.
    std::map<std::string, std::string> row(const std::string& uuid) {
        std::string select;
        // Joins the columns into one line, as quote(A) || char(31) || quote(B). The unit separator
        // keeps commas or bars in a text from being taken for a column border, and quote() shows
        // NULL and '' as different values, which the mode test relies on.
        for (const std::string& column : kColumns) select += (select.empty() ? "" : " || char(31) || ") + ("quote(" + column + ")");
        const std::string line = sqlite("SELECT " + select + " FROM ADDRESSBOOK2 WHERE FIELD_UUID='" + uuid + "';");
        std::map<std::string, std::string> values;
        size_t start = 0;
        for (const std::string& column : kColumns) {
            // The last column has no separator after it, so find() answers npos and the end is
            // clamped to the line's length. The row must exist: with an empty line the second
            // column would start at 1, past the end, and substr() would throw.
            const size_t end = std::min(line.find('\x1f', start), line.size());
            values[column] = line.substr(start, end - start);
            start = end + 1;
        }
        return values;
    }
    // Loads the whole table into a new list, so the result comes from the database and not from
    // the entry the test wrote. When the row is missing the test is marked failed and a default
    // entry is returned, so callers can dereference the result without a null check.
    std::shared_ptr<AddrItem> loadOne(const std::string& uuid) {
        AddrItemList loaded;
        EXPECT_TRUE(store->loadAddressbook2Table(loaded));
        for (const auto& e : loaded)
            if (e->uuid() == uuid) return e;
        ADD_FAILURE() << "not loaded: " << uuid;
        return std::make_shared<AddrItem>();
    }
};

constexpr const char* kUUID = "0123abcd-0000-4000-8000-00000000000a";

// Entry -> ADDRESSBOOK2 row -> entry, for every packed column, as one table: the stored value is
// checked with the sqlite3 tool (what "%d" would have written: the 32 bits as a signed number).
TEST_F(DeviceTableTest, EveryPackedColumnRoundTripsThroughTheTable) {
    open();
    struct Case {
        const char* name;
        std::function<void(AddrItem&)> set;
        const char* column;
        std::string stored;
    };
    // Small values sit side by side in one 32-bit number, and the shifts on the right give the
    // place of each. In the first case 0x00041107 holds the active channel 7 in the low byte and
    // the supported channels 4 from bit 16 up. Values in the top bits make the stored number
    // negative: event channel 65535 with init event 2 is 0xFFFF0002, stored as -65534.
    const Case cases[] = {
        {"A", [](AddrItem& e) { e.audioActiveCH = 7; e.avOption = 3; e.supportAudioMute = 1; e.audioSupportCH = 4; },
         "FIELD_AUDIO", std::to_string(0x00041107)},
        {"R", [](AddrItem& e) { e.profileMode = 3; e.supportStreamPath = 2; e.streamPath = 1; e.supportProfile = 1;
                                // The resolution starts at bit 16, so 19 adds 19 * 65536 =
                                // 1245184. Arm support is left at 0, so bit 25 is absent from the
                                // expected sum between bits 24 and 26.
                                e.profileIndex = 6; e.dlResolution = 4; e.resolution = 19; e.resIndependent = 1;
                                e.supportArm = 0; e.hybridLikeNVRStreamPath = 1; e.supportRTSPPB = 1; e.bWiFiNVR = 1;
                                e.fwMark = 1; e.fwSkip = 1; },
         "FIELD_RESOLUTION",
         std::to_string((3u << 2) | (2u << 4) | (1u << 6) | (1u << 8) | (6u << 9) | (4u << 12) | (19u << 16) |
                        (1u << 24) | (1u << 26) | (1u << 27) | (1u << 28) | (1u << 29) | (1u << 30))},
        {"Q", [](AddrItem& e) { e.quality = 5; e.ivsSupport = 1; e.bSupportMultiLogin = 1; e.alarmOutDuration = 20;
                                e.videoSupportCH = 16; e.bFrameCtrlOff = 0; e.bRTSPPath = 2; e.pbOptionMask = 2; },
         "FIELD_QUALITY",
         std::to_string(5u | (1u << 4) | (1u << 6) | (20u << 8) | (16u << 16) | (2u << 26) | (1u << 29))},
        {"S", [](AddrItem& e) { e.webServerID = 0xFFFD; e.supportIndepLogin = 1; e.indepLogin = 1; e.bHybridDVR = 1;
                                // The server ID fills the low 16 bits, here 0xFFFD. Bit 16 says
                                // independent login is supported and bit 17 that it is on; the
                                // version fix-up test below depends on the same two bits.
                                e.serverSpecialType = 2; e.bShowTitle = 1; e.bCapValid = 1; },
         "FIELD_SERVERID",
         std::to_string(0xFFFDu | (1u << 16) | (1u << 17) | (1u << 20) | (2u << 21) | (1u << 28) | (1u << 30))},
        {"P", [](AddrItem& e) { e.pushNotify = 2; e.pushMethod = 1; e.videoMode = 3; e.wProductShortName = 0x81;
                                e.videoFMT = 2; e.layoutSyncDevice = 1; },
         "FIELD_PUSHNOTIFY", std::to_string(2u | (3u << 4) | (0x81u << 8) | (2u << 16) | (1u << 18))},
        {"T, share count in the top bits", [](AddrItem& e) { e.isOnline = 1; e.isShareOn = 1; e.userCloudLevel = 2;
                                                            // 40000 << 16 is 2621440000, more than a signed
                                                            // 32-bit number can hold. With the lower bits 1 + 2
                                                            // + 32 + 1024 the column therefore reads
                                                            // -1673526237.
                                                            e.cloudModel = 4; e.shareNumber = 40000; },
         "FIELD_STATUS", std::to_string(static_cast<int32_t>(1u | 2u | (2u << 4) | (4u << 8) | (40000u << 16)))},
        {"FUNCEVENT, event channel in the top bits", [](AddrItem& e) { e.isInitEvent = 2; e.eventCH = 65535; },
         "FIELD_FUNCEVENT", std::to_string(static_cast<int32_t>(2u | (65535u << 16)))},
        {"PUSHMESSAGE", [](AddrItem& e) { e.systemNotify = 1; e.isSupportSystemNotify = 1; },
         "FIELD_PUSHMESSAGE", std::to_string(1u | (1u << 8))},
        {"SORTINDEX", [](AddrItem& e) { e.sortIndex = 12; e.groupIndex = 3; },
         "FIELD_SORTINDEX", std::to_string(12u | (3u << 16))},
        {"STATIC", [](AddrItem& e) { e.staticCH = 0xFFFFFFF0u; }, "FIELD_STATIC", "-16"},
        {"PARAM", [](AddrItem& e) { e.setStaticType("INFLOW"); e.setServerIP("h=1"); e.shareTime = 60;
                                    // The values themselves hold equal signs, so a reader must
                                    // split each pair at its first one: useren=a== gives a==. Keys
                                    // without a value, such as mfmt, are still written, in a fixed
                                    // order and with no semicolon after the last.
                                    e.setUserEncrypt("a=="); e.setPasswordEncrypt("b=");
                                    e.setChVideoFormat("h264"); },
         "FIELD_PARAM", "'static_type=INFLOW;serverip=h=1;sharetime=60;useren=a==;pwden=b=;vfmt=h264;mfmt=;afmt=;mres='"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AddrItem original;
        original.setUuid(kUUID);
        original.setPort("554");  // a port is a number in the table: "" would read back as "0"
        c.set(original);
        // Mode 3 writes the complete row and replaces the one with the same UUID. The table thus
        // holds a single row in each round, which is why the SELECT below needs no WHERE.
        store->writeAddrItremDB(original, 3);
        EXPECT_EQ(sqlite(std::string(".mode quote\nSELECT ") + c.column + " FROM ADDRESSBOOK2;"), c.stored);
        EXPECT_EQ(testsupport::fieldDifferences(*loadOne(kUUID), original), "");
    }
}

// The cases above set one column's fields at a time. Filling them all at once also shows a field
// that spills into its neighbour's bits or a value written to the wrong column.
TEST_F(DeviceTableTest, AnEntryWithEveryFieldSetComesBackWhole) {
    open();
    AddrItem original;
    testsupport::fillEveryStoredField(original);
    store->writeAddrItremDB(original, 3);
    EXPECT_EQ(testsupport::fieldDifferences(*loadOne(original.uuid()), original), "");
}

TEST_F(DeviceTableTest, QuotesAndEqualSignsInTextsAreStoredIntact) {
    open();
    // The single quote in the name would end a text pasted straight into a statement, and what
    // follows it would run as SQL. Reading back the very same text shows that it was treated as a
    // value only.
    const std::string name = "Bob's \"cam\" = 1; '); DROP TABLE ADDRESSBOOK2; --";
    const std::string password = "p'w=d;x=='";
    // Mode 3 goes first because it puts the row in; mode 1 then finds a row to write to.
    for (int mode : {3, 1}) {
        SCOPED_TRACE(mode);
        AddrItem e;
        e.setUuid(kUUID);
        e.setName(name);
        e.setPassword(password);
        e.setUserName("o'neil");
        e.setMacAddress("aa'bb");
        e.setGroupID("g'1");
        store->writeAddrItremDB(e, mode);
        EXPECT_EQ(sqlite("SELECT FIELD_NAME FROM ADDRESSBOOK2;"), name);
        EXPECT_EQ(sqlite("SELECT FIELD_PASSWORD FROM ADDRESSBOOK2;"), password);
        EXPECT_EQ(sqlite("SELECT FIELD_USERNAME || '|' || FIELD_MAC || '|' || FIELD_GROUPID FROM ADDRESSBOOK2;"),
                  "o'neil|aa'bb|g'1");
        auto loaded = loadOne(kUUID);
        EXPECT_EQ(loaded->name(), name);
        EXPECT_EQ(loaded->password(), password);
    }
}

TEST_F(DeviceTableTest, EachModeWritesItsColumnsAndBacksUpAsItSays) {
    // One write mode and what it must do: the exact set of columns whose value differs afterwards,
    // and whether the second database file is there.
    struct Case {
        int mode;
        bool withFolder;
        std::set<std::string> changed;
        bool backup;
    };
    // These are 19 of the 24 columns. Mode 1 leaves the UUID, sort time, delete mark and kind
    // alone, and it writes the folder only when the entry has one, which is why the folder is
    // added in a second set.
    const std::set<std::string> full = {"FILELD_MODIFYTIME", "FIELD_NAME", "FIELD_IP", "FIELD_PORT",
                                        "FIELD_USERNAME", "FIELD_PASSWORD", "FIELD_AUDIO", "FIELD_STATIC",
                                        "FIELD_RESOLUTION", "FIELD_QUALITY", "FIELD_SERVERID", "FIELD_FUNCEVENT",
                                        "FIELD_MAC", "FIELD_PUSHNOTIFY", "FIELD_PUSHMESSAGE", "FIELD_SORTINDEX",
                                        "FILED_DEVNAME", "FIELD_PARAM", "FIELD_STATUS"};
    std::set<std::string> fullWithFolder = full;
    fullWithFolder.insert("FIELD_GROUPID");
    // Modes 5 to 10 each write one packed column and make no copy. Mode 11 writes the same column
    // as modes 5 and 9 but does make the copy. The numbers 12 and -1 stand for unknown modes,
    // which must change nothing. Mode 3 is missing because each round uses it to prepare the row.
    const Case cases[] = {
        {0, true, {"FIELD_SERVERID", "FIELD_AUDIO", "FIELD_RESOLUTION", "FIELD_QUALITY", "FIELD_MAC",
                   "FIELD_PUSHNOTIFY", "FIELD_PUSHMESSAGE", "FILED_DEVNAME", "FIELD_PARAM"}, true},
        {1, true, fullWithFolder, true},
        {1, false, full, true},
        {2, true, {"FIELD_GROUPID"}, true},
        {2, false, {"FIELD_GROUPID"}, true},  // '' in place of NULL
        {4, true, {"FILELD_MODIFYTIME", "FIELD_AUDIO", "FIELD_RESOLUTION", "FIELD_QUALITY", "FIELD_PARAM"}, true},
        {5, true, {"FIELD_QUALITY"}, false},
        {6, true, {"FIELD_RESOLUTION"}, false},
        {7, true, {"FIELD_RESOLUTION"}, false},
        {8, true, {"FIELD_RESOLUTION"}, false},
        {9, true, {"FIELD_QUALITY"}, false},
        {10, true, {"FIELD_AUDIO"}, false},
        {11, true, {"FIELD_QUALITY"}, true},
        {12, true, {}, false},
        {-1, true, {}, false},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + (c.withFolder ? " with folder" : " without folder"));
        AddrItem e;
        e.setUuid(kUUID);
        // Puts the row back to an entry with default values, so that a column changed by the
        // previous case cannot hide or fake a change in this one.
        store->writeAddrItremDB(e, 3);
        const auto before = row(kUUID);
        // Removed after the preparing write, so a copy found at the end of the round can only come
        // from the mode under test.
        std::filesystem::remove(backupFile());
        testsupport::fillEveryStoredField(e);
        // Filling the entry also replaces its UUID. Without setting it back, the write would
        // address another row and row() would see no change.
        e.setUuid(kUUID);
        if (!c.withFolder) e.setGroupID("");
        store->writeAddrItremDB(e, c.mode);
        const auto after = row(kUUID);
        std::set<std::string> changed;
        for (const auto& [column, value] : after)
            if (before.at(column) != value) changed.insert(column);
        // Compared as whole sets, so a column written without need fails the case just as a
        // forgotten one does.
        EXPECT_EQ(changed, c.changed);
        EXPECT_EQ(std::filesystem::exists(backupFile()), c.backup);
    }
}

// Replacing a row drops its old values, so the folder survives only because the entry carries it
// and it is written again.
TEST_F(DeviceTableTest, ReplacingARowKeepsTheEntrysFolder) {
    open();
    AddrItem e;
    e.setUuid(kUUID);
    e.setGroupID("f0000000-0000-0000-0000-000000000001");
    store->writeAddrItremDB(e, 3);
    e.setName("again");
    store->writeAddrItremDB(e, 3);
    EXPECT_EQ(sqlite("SELECT FIELD_GROUPID || '|' || FIELD_NAME FROM ADDRESSBOOK2;"),
              "f0000000-0000-0000-0000-000000000001|again");
    // With an empty folder, mode 3 stores NULL, whereas mode 2 in the table above stores an empty
    // text.
    e.setGroupID("");
    store->writeAddrItremDB(e, 3);
    EXPECT_EQ(sqlite(".mode quote\nSELECT FIELD_GROUPID FROM ADDRESSBOOK2;"), "NULL") << "a new entry has no folder";
}

TEST_F(DeviceTableTest, LoaderSkipsDeletedRowsAndBadKeysAndDropsKindThreeDuplicates) {
    sqliteFixture("addressbook2_rows.sql");
    // The fixture brings its own table, and opening must not load it: that first load would
    // already delete the duplicate this test wants to see removed.
    open(false);
    auto existing = std::make_shared<AddrItem>();  // entries already in the list are not scanned
    existing->deviceKind = 3;
    existing->setIpAddress("ABCDEF");
    existing->sortIndex = 100;
    AddrItemList loaded{existing};
    ASSERT_TRUE(store->loadAddressbook2Table(loaded));
    std::vector<std::string> names;
    for (const auto& e : loaded) names.push_back(e->name());
    // The entry passed in stays at the front, even with sort index 100, and the five loaded ones
    // follow it. Its empty name is the first text.
    EXPECT_EQ(names, (std::vector<std::string>{"", "first", "cloud id", "second", "third", "no delete value"}));
    EXPECT_EQ(sqlite("SELECT count(*) FROM ADDRESSBOOK2 WHERE FIELD_UUID='00000000-0000-0000-0000-000000000007';"), "0")
        << "the later kind-3 row with the same identifier is deleted";
    // Five rows were loaded and eight remain, so the three skipped for their delete mark or bad
    // key stay in the table. Only the duplicate is really deleted.
    EXPECT_EQ(sqlite("SELECT count(*) FROM ADDRESSBOOK2;"), "8");
    const AddrItem& first = *loaded[1];
    EXPECT_EQ(first.ipAddress(), "cam.example.test");
    EXPECT_EQ(first.loginIpAddress(), "cam.example.test");
    EXPECT_EQ(first.port(), "554");
    // The port is kept as text and the login port as a number; the loader fills both from the one
    // column.
    EXPECT_EQ(first.loginPort, 554);
    EXPECT_EQ(first.deviceName(), "");
    EXPECT_EQ(first.audioActiveCH, 1) << "FIELD_AUDIO NULL leaves the defaults";
}

TEST_F(DeviceTableTest, EntriesWithArmSupportStartTheirArmQuery) {
    // The load that open() makes runs on an empty table, so it adds neither an arm query nor a
    // refresh. The single query and single refresh below therefore belong to the load in this
    // test.
    open();
    AddrItem armed;
    armed.setUuid(kUUID);
    armed.supportArm = 1;
    store->writeAddrItremDB(armed, 3);
    AddrItemList loaded;
    ASSERT_TRUE(store->loadAddressbook2Table(loaded));
    EXPECT_EQ(host.armQueries, (std::vector<std::string>{kUUID}));
    EXPECT_EQ(host.pullRefreshes, 1);
}

TEST_F(DeviceTableTest, LoaderFailsWithoutAUsableDatabase) {
    open();
    // The store keeps using the same database object, now closed. The loader must answer false and
    // leave the caller's list as it was, not emptied.
    database->close();
    AddrItemList loaded{std::make_shared<AddrItem>()};
    EXPECT_FALSE(store->loadAddressbook2Table(loaded));
    EXPECT_EQ(loaded.size(), 1u);
}

TEST_F(DeviceTableTest, VersionFixUpsRewriteTheCorrectedRows) {
    struct Case {
        int storedVersion;
        int resolution;        // of entry a after loading
        int indepLogin;        // of entry b after loading
        std::string resolutionColumn, serverIDColumn;
    };
    // Each correction belongs to one stored version. From 3, entry a's resolution 5, stored as 5 *
    // 65536 = 327680, is reset to 0. From 4, entry b's independent login is turned on, which adds
    // 131072 and makes 65566 into 196638. From 5, both rows stay as they were.
    const Case cases[] = {
        {3, 0, 0, "0", std::to_string(65536 + 30)},
        {4, 5, 1, "327680", std::to_string(65536 + 131072 + 30)},
        {5, 5, 0, "327680", std::to_string(65536 + 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("version " + std::to_string(c.storedVersion));
        // Every case needs a new file, as the previous round has already stepped the version and
        // corrected the rows.
        std::filesystem::remove(dataFile());
        sqliteFixture("version_fixups.sql");
        sqlite("INSERT INTO VERSION VALUES (" + std::to_string(c.storedVersion) + ");");
        // No load while opening: it would apply the corrections early, and the updateRes mark
        // would be set on the scratch list's entries instead of those checked here.
        open(false);
        AddrItemList loaded;
        ASSERT_TRUE(store->loadAddressbook2Table(loaded));
        ASSERT_EQ(loaded.size(), 2u);
        EXPECT_EQ(loaded[0]->resolution, c.resolution);
        // The mark is set only on an entry whose resolution was just reset.
        EXPECT_EQ(loaded[0]->updateRes, c.resolution == 0 ? 1 : 0);
        EXPECT_EQ(loaded[1]->indepLogin, c.indepLogin);
        EXPECT_EQ(sqlite("SELECT FIELD_RESOLUTION FROM ADDRESSBOOK2 WHERE FIELD_NAME='old resolution';"),
                  c.resolutionColumn);
        EXPECT_EQ(sqlite("SELECT FIELD_SERVERID FROM ADDRESSBOOK2 WHERE FIELD_NAME='independent login off';"),
                  c.serverIDColumn);
        // The store was built on a reference to the database, so it has to go first. Both must be
        // gone before the next round deletes the file under them.
        store.reset();
        database.reset();
    }
}

TEST_F(DeviceTableTest, SortRenumbersTheListAndStoresOnlyChangedPositions) {
    open();
    store->updateSortDB();
    EXPECT_FALSE(std::filesystem::exists(backupFile())) << "an empty list does nothing, not even the copy";

    for (int i = 0; i < 3; ++i) {
        auto e = std::make_shared<AddrItem>();
        e->setUuid("00000000-0000-0000-0000-00000000000" + std::to_string(i));
        // The indexes start as 1, 7 and 7, and positions count from 1. The first entry already
        // fits and is skipped, so its sort time stays 5; the others become 2 and 3 and get a new
        // sort time.
        e->sortIndex = i == 0 ? 1 : 7;
        e->groupIndex = 2;
        e->sortTime = 5;
        store->writeAddrItremDB(*e, 3);
        store->list.push_back(e);
    }
    // Clears away a copy that the writes above may have left, so the check at the end speaks for
    // updateSortDB() alone.
    std::filesystem::remove(backupFile());
    store->updateSortDB();
    EXPECT_EQ(store->list[0]->sortTime, 5u) << "already in place";
    EXPECT_NE(store->list[1]->sortTime, 5u);
    // The position is in the low 16 bits and the group index above it. Renumbering must keep group
    // 2, which gives 131073, 131074 and 131075.
    EXPECT_EQ(sqlite("SELECT FIELD_SORTINDEX FROM ADDRESSBOOK2 ORDER BY FIELD_UUID;"),
              std::to_string(1 + (2 << 16)) + "\n" + std::to_string(2 + (2 << 16)) + "\n" +
                  std::to_string(3 + (2 << 16)));
    EXPECT_TRUE(std::filesystem::exists(backupFile()));
}

TEST_F(DeviceTableTest, StaticSelectionIsStoredWithTheOtherParamValues) {
    open();
    AddrItem e;
    e.setUuid(kUUID);
    e.setUserEncrypt("ue");
    e.setPasswordEncrypt("pe");
    store->writeAddrItremDB(e, 3);
    store->eventTypeArray = std::vector<std::string>{"INFLOW", "FACE", "OUTFLOW"};
    // Bit i of the mask chooses type i. 0b101 takes the types at 0 and 2 and skips FACE, and the
    // chosen names are joined with a comma. The two encrypted texts live in the same FIELD_PARAM
    // text, so they must be written along with the selection or they would be lost.
    store->eventTypeCheckMask = 0b101;
    e.isInitEvent = 2;
    store->updateStaticDB(e);
    EXPECT_EQ(e.staticType(), "INFLOW,OUTFLOW");
    auto loaded = loadOne(kUUID);
    EXPECT_EQ(loaded->staticType(), "INFLOW,OUTFLOW");
    EXPECT_EQ(loaded->userEncrypt(), "ue");
    EXPECT_EQ(loaded->passwordEncrypt(), "pe");
    EXPECT_EQ(loaded->isInitEvent, 2);

    store->eventTypeCheckMask = 0;
    store->updateStaticDB(e);
    EXPECT_EQ(e.staticType(), "") << "nothing chosen clears the selection";
    // An absent type list is not the same as an empty choice: here there is nothing to choose
    // from, so the stored selection must not be cleared.
    store->eventTypeArray.reset();
    e.setStaticType("kept");
    store->updateStaticDB(e);
    EXPECT_EQ(e.staticType(), "kept") << "without event types the text stays";
}

TEST_F(DeviceTableTest, NarrowUpdatesKeepTheOtherBitsOfTheirColumns) {
    open();
    AddrItem e;
    e.setUuid(kUUID);
    e.supportArm = 1;
    e.fwMark = 1;
    e.fwSkip = 1;
    e.pbOptionMask = 3;
    store->writeAddrItremDB(e, 3);
    e.resolution = 9;
    // Mode 7 is meant for the resolution, but the column also holds arm support and the two fw
    // flags, and it is written as one number. They survive because the number is packed anew from
    // the entry's current fields. Mode 9 does the same for the quality, next to the playback
    // options.
    store->writeAddrItremDB(e, 7);
    e.quality = 4;
    store->writeAddrItremDB(e, 9);
    e.isOnline = 1;
    // Also asks the host for one table reload, which the next line counts.
    store->updateItemStatusDB(e, true, false);
    EXPECT_EQ(host.reloads, 1);
    auto loaded = loadOne(kUUID);
    EXPECT_EQ(loaded->resolution, 9);
    EXPECT_EQ(loaded->supportArm, 1);
    EXPECT_EQ(loaded->fwMark, 1);
    EXPECT_EQ(loaded->fwSkip, 1);
    EXPECT_EQ(loaded->quality, 4);
    EXPECT_EQ(loaded->pbOptionMask, 3);
    EXPECT_EQ(loaded->isOnline, 1);
}

TEST_F(DeviceTableTest, OldTableStepUpdatesEveryRow) {
    sqliteFixture("old_addressbook.sql");
    // The stored version is 2, and opening steps it to 3, which is checked before the old table is
    // updated.
    sqlite("CREATE TABLE VERSION (FIELD_VERSION INTEGER); INSERT INTO VERSION VALUES (2);");
    open();
    ASSERT_EQ(database->dbVersion(), 3);
    store->updateDatabase();
    EXPECT_EQ(sqlite("SELECT count(*) FROM ADDRESSBOOK WHERE FIELD_FORMAT=1 AND FIELD_RESOLUTION=65535 AND "
                     "FIELD_VFMTSUPPORT=0 AND FIELD_PARAM='';"),
              "15");
    bool sortFlag = false;
    AddrItemList loaded;
    ASSERT_TRUE(store->loadAddressbookTable(loaded, &sortFlag));
    ASSERT_EQ(loaded.size(), 15u);
    EXPECT_FALSE(sortFlag);
    // The old resolution column packs two values: the event channel in the low 16 bits and the
    // resolution above it. The 65535 written by the update therefore reads as channel 0xFFFF with
    // resolution 0.
    EXPECT_EQ(loaded[0]->eventCH, 0xFFFFu);
    EXPECT_EQ(loaded[0]->resolution, 0);
    EXPECT_EQ(store->iNextID, 16);
}

TEST_F(DeviceTableTest, OldTableRowsBecomeEntries) {
    sqliteFixture("old_addressbook.sql");
    // The second byte of the tenth value is the list position: 2 for placed, 1 for first and 0 for
    // unplaced, which then gets 3. The ninth value is 2 in the channel row, which is not loaded as
    // an entry.
    sqlite("DELETE FROM ADDRESSBOOK;"
           "INSERT INTO ADDRESSBOOK VALUES (4, 'placed', '10.0.0.4', '8000', 'u', 'p', 0x30002, 0, 0, 3 + (2 << 8), "
           "(7 << 16) + 12, 2, 0x30005, 2, 'AA', 2 + (1 << 8) + (1 << 12), 'devicename=NVR=x;static_type=IN=OUT');"
           "INSERT INTO ADDRESSBOOK VALUES (7, 'unplaced', '', '', '', '', 0, 0, 0, 1, 0, 2, 0, 0, '', 0, '');"
           "INSERT INTO ADDRESSBOOK VALUES (9, 'a channel row', '', '', '', '', 0, 0, 2, 1, 0, 2, 0, 0, '', 0, '');"
           "INSERT INTO ADDRESSBOOK VALUES (2, 'first', '', '', '', '', 0, 0, 0, 1 + (1 << 8), 0, 2, 0, 0, '', 0, '');");
    open();
    bool sortFlag = false;
    AddrItemList loaded;
    ASSERT_TRUE(store->loadAddressbookTable(loaded, &sortFlag));
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_EQ(loaded[0]->name(), "first");
    EXPECT_EQ(loaded[1]->name(), "placed");
    EXPECT_EQ(loaded[2]->name(), "unplaced");
    EXPECT_EQ(loaded[2]->sortIndex, 3u) << "after the last entry's position";
    EXPECT_TRUE(sortFlag);
    // One more than the highest ID in the table, 9. The row with that ID is not loaded, but its
    // number counts all the same, so a new entry cannot collide with it.
    EXPECT_EQ(store->iNextID, 10);
    const AddrItem& p = *loaded[1];
    EXPECT_EQ(p.addrID, 4);
    EXPECT_EQ(p.loginIpAddress(), "10.0.0.4");
    EXPECT_EQ(p.loginPort, 8000);
    EXPECT_EQ(p.audioActiveCH, 2);
    // 0x30002 splits into 2 in the low part and 3 from bit 16 up.
    EXPECT_EQ(p.audioSupportCH, 3);
    EXPECT_EQ(p.avOption, 3);
    EXPECT_EQ(p.eventCH, 12u);
    EXPECT_EQ(p.resolution, 7);
    // 0x30005 holds the server ID 5 in its low half; the 3 above it sets bits 16 and 17, the two
    // login flags checked next.
    EXPECT_EQ(p.webServerID, 5);
    EXPECT_EQ(p.supportIndepLogin, 1);
    EXPECT_EQ(p.indepLogin, 1);
    EXPECT_EQ(p.isInitEvent, 2);
    EXPECT_EQ(p.pushNotify, 2);
    EXPECT_EQ(p.pushMethod, 1);
    EXPECT_EQ(p.systemNotify, 1);
    EXPECT_EQ(p.isSupportSystemNotify, 1);
    EXPECT_EQ(p.deviceName(), "NVR=x") << "a value keeps its own '='";
    EXPECT_EQ(p.staticType(), "IN=OUT");
}

// The delegate's one-time conversion writes the old table's entries through the store.
TEST_F(DeviceTableTest, ConversionWritesTheOldEntriesWithTheirFolderAndStaticType) {
    // Without the first load, creating the device table is left to the conversion itself.
    open(false);
    AddrItemList old;
    for (const char* type : {"INFLOW", ""}) {
        auto e = std::make_shared<AddrItem>();
        // The list is still empty on the first pass, so the old IDs are 3 and 4. That is why
        // oldId(1) must answer 4.
        e->addrID = static_cast<int32_t>(old.size() + 3);
        e->setName(std::string("old ") + type);
        e->setStaticType(type);
        e->setGroupID(old.empty() ? "f0000000-0000-0000-0000-000000000001" : "");
        e->setChVideoFormat("h264");  // not part of the conversion's FIELD_PARAM
        old.push_back(e);
    }
    AddrItemConversion conversion(*store, old);
    ASSERT_TRUE(conversion.createAddressbook2Table());
    ASSERT_EQ(conversion.count(), 2u);
    EXPECT_EQ(conversion.oldId(1), 4);
    conversion.setUUID(0, kUUID);
    conversion.setUUID(1, "0123abcd-0000-4000-8000-00000000000b");
    // Only entry 0 is given a time; entry 1 keeps 0, as the last column of the query shows.
    conversion.setTimes(0, 1700000000);
    EXPECT_EQ(old[0]->sortTime, 1700000000u);
    EXPECT_TRUE(conversion.insertEntry(0));
    EXPECT_TRUE(conversion.insertEntry(1));
    // The converted FIELD_PARAM holds the static type alone, and is an empty text when there is
    // none. An entry without a folder gets NULL.
    EXPECT_EQ(sqlite(".mode quote\nSELECT FIELD_GROUPID, FIELD_PARAM, FILELD_MODIFYTIME FROM ADDRESSBOOK2 ORDER BY FIELD_UUID;"),
              "'f0000000-0000-0000-0000-000000000001','static_type=INFLOW',1700000000\nNULL,'',0");
}

}  // namespace

// The live view's frame-rate-control change rewrites FIELD_QUALITY with the packed value
// quality + 16·ivs + 32·recorder + 64·multi-login + 256·alarm-out duration + 65536·channels +
// 2^24·frame-control flag + 2^25·frame control off, by a UUID that may hold a quote.
TEST_F(DeviceTableTest, FrameControlRewritesTheQualityColumnByABoundUuid) {
    open();
    // A quote inside the UUID would break a statement put together from text. In the checking
    // query it has to be doubled, as in 'it''s-a-uuid'.
    for (const char* uuid : {"plain-uuid", "it's-a-uuid"}) {
        SCOPED_TRACE(uuid);
        AddrItem e;
        e.setUuid(uuid);
        store->writeAddrItremDB(e, 3);
        e.quality = 2;
        e.ivsSupport = 1;
        e.isDVRServer = 1;
        e.bSupportMultiLogin = 0;
        e.alarmOutDuration = 3;
        e.videoSupportCH = 16;
        e.bFrameCtrlFlag = 1;
        e.bFrameCtrlOff = 0;
        store->writeAddrItremDB(e, 11);
        // Adds up to 17826610. Multi-login and frame control off are 0 and add nothing, so their
        // 64 and 2^25 do not appear.
        const int64_t expected = 2 + 16 + 32 + 256 * 3 + 65536 * 16 + (int64_t(1) << 24);
        const std::string quoted = std::string(uuid) == "plain-uuid" ? "'plain-uuid'" : "'it''s-a-uuid'";
        EXPECT_EQ(sqlite("SELECT FIELD_QUALITY FROM ADDRESSBOOK2 WHERE FIELD_UUID=" + quoted + ";"),
                  std::to_string(expected));
    }
    // Two rows for two UUIDs: mode 11 changed the rows already there and did not insert others.
    EXPECT_EQ(sqlite("SELECT COUNT(*) FROM ADDRESSBOOK2;"), "2");
}
