// The home screen's device list over the kit's table: row sources, header, heights, editing
// styles, reordering written to a real database file, deletes and their confirmations,
// pull-to-refresh and row taps.
#include <gtest/gtest.h>

#include "kit/RunLoop.h"
#include "kit/SyntheticTouches.h"
#include "kit/TestClock.h"
#include "kit/Window.h"
#include "list_test_support.h"
#include "tests/app/store_fixture.h"

namespace {

using namespace std::chrono_literals;
using listtest::entry;
using listtest::nameOf;
using Style = kit::TableViewCell::EditingStyle;

// The group id that marks a top-level place here: openWithEntries() gives it to its entries and
// the `site` folders carry it, while entries that belong to a folder carry that folder's uuid
// instead.
constexpr const char* kRoot = "aaaaaaaa-aaaa-aaaa-aaaa-aaaaaaaaaaaa";

// Both tables are asked about the same state and mode, but table2RowSource() takes no filter flag.
// In state 36, mode 1 with a search on, the first table therefore shows the search result while
// the second still shows the export list.
TEST(ListRules, RowSourcesByStateFilterAndMode) {
    struct Case {
        int32_t state;
        bool filtered;
        int32_t mode;
        bool hasFolder;
        RowSource table, table2;  // table2 shown
    };
    // The order of precedence is what the rows pin down. A filter beats state and mode (state 3 or
    // mode 2 with a filter gives FilterArray), then states 26 and 36 beat the mode, then the mode
    // picks the list. Mode 1 needs a current folder, and an unknown mode such as 7 gives no rows
    // instead of falling back to the device list. The second table has rows here in mode 1 alone.
    const Case cases[] = {
        {0, false, 0, true, RowSource::List, RowSource::None},
        {0, false, 1, true, RowSource::FolderSubItems, RowSource::FolderSubItems},
        {0, false, 1, false, RowSource::None, RowSource::None},
        {0, false, 2, true, RowSource::MultiList, RowSource::None},
        {0, false, 7, true, RowSource::None, RowSource::None},
        {3, true, 0, true, RowSource::FilterArray, RowSource::None},
        {0, true, 2, true, RowSource::FilterArray, RowSource::None},
        {26, false, 1, true, RowSource::ExportList, RowSource::ExportList},
        {36, true, 1, true, RowSource::FilterArray, RowSource::ExportList},
        {36, false, 0, false, RowSource::ExportList, RowSource::None},
        {28, false, 1, true, RowSource::FolderSubItems, RowSource::FolderSubItems},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << " filtered " << c.filtered << " mode " << c.mode);
        EXPECT_EQ(tableRowSource(c.state, c.filtered, c.mode, c.hasFolder), c.table);
        EXPECT_EQ(table2RowSource(false, c.state, c.mode, c.hasFolder), c.table2);
        EXPECT_EQ(table2RowSource(true, c.state, c.mode, c.hasFolder), RowSource::None) << "hidden";
    }
}

// Row heights depend on the device metrics and on whether the list is a pick (states 26 and 36);
// header heights depend on section, cloud state and view state. A change to either rule moves the
// rows that the rendered picture tests compare.
TEST(ListRules, RowAndHeaderHeights) {
    auto phone = [](double h, double status, bool notch, int32_t p) {
        ListMetrics m;
        m.hWindow = h, m.fStatusHeight = status, m.isIphoneX = notch, m.plusWidthIncrease = p;
        return m;
    };
    ListMetrics pad;
    pad.isPadModel = true;
    struct Case {
        const char* what;
        ListMetrics m;
        double normal, pick;
    };
    // The notched phone also has a tall status bar and a width increase, yet gets its own height,
    // so the notch has to be looked at before those two. A pick adds 2.5 points on these phones
    // (53.6 to 56.1), 3.7 on the small one (56.8 to 60.5) and nothing on the tablet.
    const Case rows[] = {
        {"tablet", pad, 52.3, 52.3},
        {"small phone", phone(480, 20, false, 0), 56.8, 60.5},
        {"notched phone", phone(844, 47, true, 55), 57.5, 60.0},
        {"tall status bar", phone(736, 40, false, 0), 58.2, 60.7},
        {"larger phone", phone(736, 20, false, 94), 54.2, 56.7},
        {"phone", phone(667, 20, false, 0), 53.6, 56.1},
    };
    for (const Case& c : rows) {
        EXPECT_DOUBLE_EQ(listRowHeight(c.m, 0), c.normal) << c.what;
        EXPECT_DOUBLE_EQ(listRowHeight(c.m, 26), c.pick) << c.what;
        EXPECT_DOUBLE_EQ(listRowHeight(c.m, 36), c.pick) << c.what;
        // State 37 picks a device too, but keeps the normal height: the taller rows belong to 26
        // and 36.
        EXPECT_DOUBLE_EQ(listRowHeight(c.m, 37), c.normal) << c.what;
    }

    struct Header {
        bool firstSync;
        int32_t action, state, section;
        double height;
    };
    // Section 0 gets 20 points, and other sections get none even during the first sync. A cloud
    // action or one of the picks 26 and 36 takes the header away, but the first sync outranks
    // both, as {true, 2, 26, 0} still gives 20: its banner needs the room.
    const Header headers[] = {
        {false, 0, 0, 0, 20}, {false, 0, 0, 1, 0},  {false, 0, 26, 0, 0}, {false, 0, 36, 0, 0},
        {false, 2, 0, 0, 0},  {true, 0, 0, 0, 20},  {true, 2, 26, 0, 20}, {true, 0, 0, 1, 0},
    };
    for (const Header& h : headers) {
        CloudListState cloud;
        cloud.firstSync = h.firstSync, cloud.action = h.action;
        EXPECT_DOUBLE_EQ(listHeaderHeight(h.section, cloud, h.state), h.height)
            << "firstSync " << h.firstSync << " action " << h.action << " state " << h.state << " section " << h.section;
    }
}

TEST(ListRules, HeaderBannerOrColumnCaptions) {
    ListMetrics larger;
    larger.wWindow = 414, larger.plusWidthIncrease = 94;
    // The tablet keeps the larger phone's width of 414, which lets the tablet case below show that
    // its captions do not follow that width.
    ListMetrics pad = larger;
    pad.isPadModel = true;
    struct Case {
        const char* what;
        HeaderFacts facts;
        // nullopt means no banner. A banner and captions exclude each other in the cases, and a
        // running cloud action gives neither.
        std::optional<std::string> banner;
        bool close;
        std::vector<HeaderCaption> captions;
    };
    // Builds the facts from their defaults, so a case names just what differs. The defaults stand
    // for the ordinary device list with its online sync finished, as the "devices" case shows.
    auto facts = [](auto change) {
        HeaderFacts f;
        change(f);
        return f;
    };
    // Title, left edge and width. The two captions that the normal views share; `with` appends the
    // ones a view adds at the right, and the order of the vector matters because it is compared as
    // a whole.
    const std::vector<HeaderCaption> plain{{"Type", 1, 66}, {"Name", 74, 135}};
    auto with = [&](std::vector<HeaderCaption> more) {
        auto all = plain;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    // The right-hand captions are placed from the right edge: Arm ends at 191 + 64 = 255 where
    // Guard starts, and Play on the larger phone ends at 334 + 80 = 414, the window's width. The
    // tablet's Status ends at 240 + 80 = 320 whatever the window. Editing shifts Type and Name
    // right by 37 and 36 points and drops Guard and Arm, even when an entry can be armed. The
    // warning keeps its close button while a sync runs, though the sync text takes the place of
    // the warning text.
    const Case cases[] = {
        {"first sync", facts([](HeaderFacts& f) { f.cloud.firstSync = true; }), "Sync Device...", false, {}},
        {"warning, sync answered", facts([](HeaderFacts& f) { f.cloud.bDisplayWarningTitle = true; }),
         "Nuzo authentication failed", true, {}},
        {"warning while syncing",
         facts([](HeaderFacts& f) { f.cloud.bDisplayWarningTitle = true, f.syncOnlineActionEnd = false; }),
         "Sync Device...", true, {}},
        {"online sync running", facts([](HeaderFacts& f) { f.syncOnlineActionEnd = false; }), "Sync Device...", false, {}},
        {"cloud action", facts([](HeaderFacts& f) { f.cloud.action = 3; }), std::nullopt, false, {}},
        {"devices", facts([](HeaderFacts&) {}), std::nullopt, false, with({{"Guard", 255, 64}})},
        {"with arming", facts([](HeaderFacts& f) { f.anyEntrySupportsArm = true; }), std::nullopt, false,
         with({{"Guard", 255, 64}, {"Arm", 191, 64}})},
        {"play pick, larger phone", facts([&](HeaderFacts& f) { f.viewState = 37, f.metrics = larger; }), std::nullopt,
         false, with({{"Play", 334, 80}})},
        {"status pick, tablet", facts([&](HeaderFacts& f) { f.viewState = 28, f.metrics = pad; }), std::nullopt, false,
         with({{"Status", 240, 80}})},
        {"editing", facts([](HeaderFacts& f) { f.editing = true, f.anyEntrySupportsArm = true; }), std::nullopt, false,
         {{"Type", 38, 66}, {"Name", 110, 135}}},
        {"multi-device views", facts([](HeaderFacts& f) { f.addrMode = 2; }), std::nullopt, false, plain},
    };
    for (const Case& c : cases) {
        HeaderContent h = listHeaderContent(c.facts);
        EXPECT_EQ(h.banner, c.banner) << c.what;
        EXPECT_EQ(h.closeButton, c.close) << c.what;
        EXPECT_EQ(h.captions, c.captions) << c.what;
    }
}

// On a tablet, a device or view that is in use can't be deleted from its own list; on a phone it
// can.
TEST(ListRules, EditingStylesByDeviceModeAndLogin) {
    auto idle = entry("idle");
    auto live = entry("live");
    // The rule reads the login from a different place for each kind of item: loginState for a
    // device, bLogined for a multi-device view.
    live->loginState = 2;
    auto view = std::make_shared<MultiItem>();
    auto shown = std::make_shared<MultiItem>();
    shown->bLogined = true;
    auto folder = std::make_shared<GroupItem>();
    struct Case {
        bool editing, pad;
        int32_t mode;
        ListItem item;
        Style style;
    };
    // Outside editing the style is None. While editing, the phone rows give Delete even for the
    // live entry and the shown view. The tablet refuses the live entry in mode 0 and the shown
    // view in mode 2, but lets the same live entry go in mode 1, where it is a folder's child.
    const Case cases[] = {
        {false, false, 0, idle, Style::None},   {false, true, 0, idle, Style::None},
        {true, false, 0, live, Style::Delete},  {true, false, 2, shown, Style::Delete},
        {true, true, 0, idle, Style::Delete},   {true, true, 0, live, Style::None},
        {true, true, 1, live, Style::Delete},   {true, true, 1, folder, Style::Delete},
        {true, true, 2, view, Style::Delete},   {true, true, 2, shown, Style::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(listEditingStyle(c.editing, c.pad, c.mode, c.item), c.style)
            << "editing " << c.editing << " pad " << c.pad << " mode " << c.mode << " " << nameOf(c.item);
}

TEST(ListRules, MovingAnItemTakesItOutAndPutsItAtTheDestination) {
    struct Case {
        size_t from, to;
        bool moved;
        std::string order;
    };
    // The destination counts positions after the item has been taken out. For {0, 2}, "abcd"
    // becomes "bcd" and 'a' goes in at index 2, giving "bcad". For {1, 3}, index 3 is the end of
    // "acd", so 'b' is appended, and a destination past the end (9) does the same. A move onto
    // itself or from a row that doesn't exist returns false and leaves the order alone.
    const Case cases[] = {
        {0, 2, true, "bcad"}, {3, 0, true, "dabc"}, {1, 3, true, "acdb"}, {1, 9, true, "acdb"},
        {2, 2, false, "abcd"}, {7, 0, false, "abcd"},
    };
    for (const Case& c : cases) {
        std::vector<char> items{'a', 'b', 'c', 'd'};
        EXPECT_EQ(moveListItem(items, c.from, c.to), c.moved);
        EXPECT_EQ(std::string(items.begin(), items.end()), c.order) << c.from << " -> " << c.to;
    }
}

// The list over a real table in a window, and over a store on a real database file.
class DeviceListTest : public testsupport::StoreTest {
protected:
    // The body may use the members declared further down, because they are all built before it
    // runs. The second table starts hidden and is not in the window, so a test that wants rows
    // from it has to unhide it first.
    DeviceListTest() {
        window->addSubview(table);
        window->makeKeyAndVisible();
        list->setTables(table, table2);
        table2->setHidden(true);
    }

    // Three entries written to the device table, in the list in order.
    void openWithEntries(std::initializer_list<const char*> names) {
        // Takes any number of names. The database must be open before the entries are written, and
        // the sort order is stored last, when the list is complete. Tests that call open()
        // themselves must set screen.store as well, or the list has no store to read.
        open();
        for (const char* name : names) {
            auto e = entry(name);
            e->setGroupID(kRoot);
            store->writeAddrItremDB(*e, 3);
            store->list.push_back(e);
        }
        store->updateSortDB();
        screen.store = store.get();
    }

    // Asks the list directly for a table's rows, without going through cells. This works for the
    // second table, which is in no window.
    std::vector<std::string> rowNames(kit::TableView& t) {
        std::vector<std::string> names;
        for (int r = 0; r < list->numberOfRows(t, 0); ++r) names.push_back(nameOf(list->itemAt(t, r)));
        return names;
    }
    std::vector<std::string> shownNames() {
        // The tests change the mode, state and filter on the host behind the table's back, so the
        // rows must be reloaded and laid out before the cells are read. A row that gives no
        // CustomCell is left out, and shows up as a shorter result.
        table->reloadData();
        table->layoutIfNeeded();
        std::vector<std::string> names;
        for (int r = 0; r < table->numberOfRows(0); ++r)
            if (auto* cell = dynamic_cast<CustomCell*>(table->cellForRow({0, r}))) names.push_back(cell->titleLabel().text());
        return names;
    }

    kit::TestClock clock;
    // The list's host, apart from the inherited `host`, which serves the store. It is declared
    // before `list`, which is built on it and must not outlive it; in the same way `fingers` comes
    // after the window and clock it uses.
    listtest::ListHost screen;
    std::shared_ptr<DeviceList> list = std::make_shared<DeviceList>(screen);
    std::shared_ptr<kit::Window> window = kit::make<kit::Window>(kit::Rect{0, 0, 390, 844});
    std::shared_ptr<kit::TableView> table = kit::make<kit::TableView>(kit::Rect{0, 0, 390, 844});
    std::shared_ptr<kit::TableView> table2 = kit::make<kit::TableView>(kit::Rect{0, 0, 390, 844});
    kit::SyntheticTouches fingers{*window, &clock};
};

// One fixture of data is viewed through changing modes and states. Comparing the names on the
// cells, not just the row counts, catches a list that counts rows from one source and fills cells
// from another.
TEST_F(DeviceListTest, RowsAndTheirCellsComeFromOneListPerModeAndState) {
    openWithEntries({"alpha", "bravo", "charlie"});
    auto folder = std::make_shared<GroupItem>();
    folder->name = "site";
    auto sub = std::make_shared<GroupItem>();
    sub->name = "sub";
    // A folder can hold both groups and devices, and the device is the store's own entry, not a
    // copy. Mode 1 must show "sub" and "charlie" in this order.
    folder->subItems = {sub, store->list[2]};
    auto view = std::make_shared<MultiItem>();
    view->name = "wall";
    store->multiList = {view};
    screen.folder = folder;

    EXPECT_EQ(shownNames(), (std::vector<std::string>{"alpha", "bravo", "charlie"}));
    screen.mode = 1;
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"sub", "charlie"}));
    EXPECT_TRUE(rowNames(*table2).empty()) << "hidden";
    table2->setHidden(false);
    EXPECT_EQ(rowNames(*table2), (std::vector<std::string>{"sub", "charlie"}));
    screen.mode = 2;
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"wall"}));
    EXPECT_TRUE(rowNames(*table2).empty());

    // The add-to-folder pick offers entries that are not the folder's content: each row shows
    // its own offer.
    screen.mode = 1, screen.state = 36;
    // "charlie" is left out because it is already in the folder. Were the cells filled from the
    // folder's content here, they would read "sub" and "charlie" although the row count of two is
    // the same.
    screen.offer = {store->list[0], store->list[1]};
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"alpha", "bravo"}));
    screen.filtered = true;
    screen.filter = {store->list[1]};
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"bravo"}));
    // The mode is still 1, so without a folder there is nothing to show; the list must cope with
    // the null folder.
    screen.folder = nullptr, screen.state = 0, screen.filtered = false;
    EXPECT_TRUE(shownNames().empty()) << "no current folder";
}

TEST_F(DeviceListTest, ReorderingWritesTheNewOrderOfEachList) {
    openWithEntries({"alpha", "bravo", "charlie", "delta"});
    // FIELD_SORTINDEX packs two positions: the low 16 bits hold the place in the device list, the
    // high 16 bits the place within a folder. The mask keeps a folder position from disturbing
    // this order.
    auto order = [&] {
        return sqlite("SELECT group_concat(FIELD_NAME, ',') FROM (SELECT FIELD_NAME FROM ADDRESSBOOK2 "
                      "ORDER BY FIELD_SORTINDEX & 65535);");
    };
    ASSERT_EQ(order(), "alpha,bravo,charlie,delta");
    table->reloadData();
    EXPECT_TRUE(list->canMoveRow(*table, {0, 0}));
    // Dragging is offered in the main table alone, even with the same row.
    EXPECT_FALSE(list->canMoveRow(*table2, {0, 0}));

    list->moveRow(*table, {0, 1}, {0, 1});
    EXPECT_FALSE(screen.manualResort) << "a move onto itself writes nothing";
    // "alpha" is taken out first, which leaves bravo, charlie, delta, and then goes in at index 2,
    // before "delta". The next move takes "charlie" from row 1 to row 3, by then the end of the
    // list.
    list->moveRow(*table, {0, 0}, {0, 2});
    EXPECT_EQ(order(), "bravo,charlie,alpha,delta");
    EXPECT_TRUE(screen.manualResort);
    list->moveRow(*table, {0, 1}, {0, 3});
    EXPECT_EQ(order(), "bravo,alpha,delta,charlie") << "onto the last row: appended";

    screen.filtered = true;
    EXPECT_FALSE(list->canMoveRow(*table, {0, 0})) << "no dragging while a search is shown";
    screen.filtered = false;

    // Multi-device views.
    screen.mode = 2;
    // The insert needs the ADDRESSMULTI table, so a load comes before it. The second load reads
    // the inserted rows into multiList, which the move works on.
    store->loadAddressbookMultiTable();
    sqlite("INSERT INTO ADDRESSMULTI VALUES ('v1', 'one', '', 1), ('v2', 'two', '', 2), ('v3', 'three', '', 3 + 65536);");
    store->loadAddressbookMultiTable();
    // "three" becomes first and the other two move down, to 2 and 3. Its stored value goes from 3
    // + 65536 to 1 + 65536 = 65537: the low half is renumbered and the flag above it must survive.
    // The query has no ORDER BY, so the numbers show the move, not the order of the names.
    list->moveRow(*table, {0, 2}, {0, 0});
    EXPECT_EQ(sqlite("SELECT group_concat(FIELD_NAME || ':' || FILELD_ORDER, ',') FROM ADDRESSMULTI;"),
              "one:2,two:3,three:65537") << "the title flag stays in the high half";

    // A folder's children.
    screen.mode = 1;
    auto site = std::make_shared<GroupItem>();
    site->uuid = "f0000000-0000-0000-0000-000000000001", site->name = "site", site->groupID = kRoot;
    store->groupList.push_back(site);
    // The children start in the order the device list has by now: bravo, alpha, delta, charlie.
    // Moving row 3 to the front puts "charlie" first.
    for (const auto& e : store->list) site->subItems.push_back(e);
    store->updateGroupInfoDB();
    screen.folder = site;
    list->moveRow(*table, {0, 3}, {0, 0});
    // The high half of the sort index is read here, as this move changes the order within the
    // folder.
    EXPECT_EQ(sqlite("SELECT group_concat(FIELD_NAME, ',') FROM (SELECT FIELD_NAME FROM ADDRESSBOOK2 "
                     "ORDER BY FIELD_SORTINDEX >> 16);"),
              "charlie,bravo,alpha,delta");
}

// A delete in the device list is only prepared by the list: it checks the cloud, asks, and passes
// the answer to the host. The entry must still be in the store when the alert is up.
TEST_F(DeviceListTest, DeletingADeviceAsksFirstAndSaysWhatItResets) {
    open();
    screen.store = store.get();
    struct Case {
        const char* name;
        uint8_t kind, cloudModel;
        bool cloudAvailable;
        std::string message;  // empty: refused with the connection alert
    };
    const std::string plain = "Delete this item?";
    const std::string reset =
        "Delete this item? Your device will reset to factory default, are you sure you want to continue?";
    // The reset warning needs both an account device (kind 1) and model 0 or 4: kind 3 with model
    // 4 and a shared device with model 0 get the plain question. Kinds 1 and 2 can't be removed
    // without the cloud, while kinds 0 and 3 are asked about even when it is unavailable.
    const Case cases[] = {
        {"by address", 0, 0, false, plain},   {"by identifier", 3, 4, false, plain},
        {"account, model 0", 1, 0, true, reset}, {"account, model 4", 1, 4, true, reset},
        {"account, model 2", 1, 2, true, plain}, {"shared", 2, 0, true, plain},
        {"account, offline", 1, 0, false, ""},  {"shared, offline", 2, 0, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = entry(c.name);
        e->deviceKind = c.kind, e->cloudModel = c.cloudModel;
        // The entry under test sits at row 1 behind another one, so that delSelected has to come
        // from the row and can't match by being zero.
        store->list = {entry("first"), e};
        screen.cloudAvailable = c.cloudAvailable;
        screen.alerts.clear(), screen.alertClicks.clear(), screen.delSelected = -1, screen.alertShown = false;
        table->reloadData();
        list->commitEditingStyle(*table, Style::Delete, {0, 1});
        ASSERT_EQ(screen.alerts.size(), 1u);
        const auto& alert = *screen.alerts[0];
        EXPECT_EQ(store->list.size(), 2u) << "nothing removed before the answer";
        if (c.message.empty()) {
            EXPECT_EQ(alert.message(),
                      "Please check your internet connection, you have to connect to cloud server to remove cloud device!");
            ASSERT_EQ(alert.actions().size(), 1u);
            EXPECT_EQ(alert.actions()[0]->title(), "OK");
            // A refusal must leave no selection and no shown flag behind, or a later answer could
            // act on this row.
            EXPECT_EQ(screen.delSelected, -1);
            EXPECT_FALSE(screen.alertShown);
            continue;
        }
        EXPECT_EQ(alert.message(), c.message);
        EXPECT_EQ(screen.delSelected, 1);
        EXPECT_TRUE(screen.alertShown);
        ASSERT_EQ(alert.actions().size(), 2u);
        EXPECT_EQ(alert.actions()[0]->title(), "Yes");
        EXPECT_EQ(alert.actions()[1]->style(), kit::AlertAction::Style::Cancel);
        // Runs both handlers in turn, "Yes" and then Cancel. The host tells them apart by the flag
        // in the second place, which is true for Cancel.
        for (const auto& action : alert.actions()) action->handler()(*action);
        EXPECT_EQ(screen.alertClicks, (std::vector<std::pair<int, bool>>{{0, false}, {0, true}}));
    }

    // The picks list their offer, which is not the list a delete would act on.
    for (int32_t pick : {26, 36}) {
        screen.state = pick, screen.alerts.clear(), screen.delSelected = -1;
        // Row 0 of the pick is the store's entry 1. A delete that used the row as an index into
        // the store would hit "first", a different device, so the style is None and a commit that
        // comes anyway must do nothing.
        screen.offer = {store->list[1]};
        table->reloadData();
        EXPECT_EQ(list->editingStyleForRow(*table, {0, 0}), Style::None) << pick;
        list->commitEditingStyle(*table, Style::Delete, {0, 0});
        EXPECT_TRUE(screen.alerts.empty()) << pick;
        EXPECT_EQ(screen.delSelected, -1) << pick;
    }
}

// Removing a child from a folder doesn't delete the device, so no question is asked. Three places
// must agree afterwards: the folder's children, the shown search result and the group id in the
// database.
TEST_F(DeviceListTest, SwipeDeleteOfAFolderChildLeavesFolderAndSearchWithoutAsking) {
    open();
    screen.store = store.get();
    auto site = std::make_shared<GroupItem>();
    site->uuid = "f0000000-0000-0000-0000-000000000001", site->name = "site", site->groupID = kRoot;
    store->groupList.push_back(site);
    for (const char* name : {"alpha", "bravo"}) {
        auto e = entry(name);
        e->setGroupID(site->uuid);
        store->writeAddrItremDB(*e, 3);
        store->list.push_back(e);
        site->subItems.push_back(e);
    }
    screen.mode = 1, screen.folder = site;
    screen.filtered = true;
    // The search result holds the same items as the folder. With a search on, the table counts its
    // rows from the filter, so an item left there would keep its row after the folder has let it
    // go.
    screen.filter = {listItemOf(site->subItems[0]), listItemOf(site->subItems[1])};
    table->reloadData();
    table->layoutIfNeeded();

    const double y = table->rectForRow({0, 1}).midY();
    fingers.drag({220, y}, {40, y}, 0.2, 6);
    ASSERT_EQ(table->rowShowingDeleteConfirmation(), (kit::IndexPath{0, 1})) << "the delete gesture works outside edit mode";
    kit::Button* del = table->cellForRow({0, 1})->deleteConfirmationButton();
    ASSERT_NE(del, nullptr);
    // Touches are given in window coordinates, so the point inside the button has to be converted
    // first.
    fingers.tap(del->convertPointTo({10, 10}, nullptr));

    EXPECT_TRUE(screen.alerts.empty());
    ASSERT_EQ(site->subItems.size(), 1u);
    EXPECT_EQ(nameOf(listItemOf(site->subItems[0])), "alpha");
    ASSERT_EQ(screen.filter.size(), 1u);
    EXPECT_EQ(nameOf(screen.filter[0]), "alpha");
    EXPECT_EQ(table->numberOfRows(0), 1);
    EXPECT_EQ(sqlite(".mode quote\nSELECT FIELD_NAME, FIELD_GROUPID FROM ADDRESSBOOK2 ORDER BY FIELD_NAME;"),
              "'alpha','f0000000-0000-0000-0000-000000000001'\n'bravo',''")
        << "the entry left its folder and stays in the address book";
    // The in-memory address book keeps both entries as well, in line with the database.
    EXPECT_EQ(store->list.size(), 2u);
}

TEST_F(DeviceListTest, DeletingAViewRemovesItsRowWithoutAsking) {
    open();
    screen.store = store.get();
    screen.mode = 2;
    store->loadAddressbookMultiTable();
    sqlite("INSERT INTO ADDRESSMULTI VALUES ('v1', 'one', '', 1), ('v2', 'two', '', 2);");
    store->loadAddressbookMultiTable();
    // The home screen keeps the search result for the store and for the list alike.
    std::vector<std::shared_ptr<MultiItem>> storeFilter{store->multiList[1]};
    StoreTest::host.filtered = &storeFilter;
    screen.filtered = true;
    // The search shows just the second view, so row 0 on screen is index 1 in the store. The
    // delete must find the view through the filter: taking the row as a store index would remove
    // "one", and the query at the end would not read v1:1.
    screen.filter = {store->multiList[1]};
    table->reloadData();
    list->commitEditingStyle(*table, Style::Delete, {0, 0});
    EXPECT_TRUE(screen.alerts.empty());
    EXPECT_TRUE(screen.filter.empty());
    EXPECT_EQ(table->numberOfRows(0), 0);
    EXPECT_EQ(sqlite("SELECT FIELD_UUID || ':' || FILELD_ORDER FROM ADDRESSMULTI;"), "v1:1");
}

TEST_F(DeviceListTest, HeaderViewCarriesTheCaptionsAndTheWarningCloses) {
    openWithEntries({"alpha"});
    store->list[0]->supportArm = 1;
    // Builds a new header on every call, so it reflects the host's state at that moment. Labels
    // come in the order they were added: "Guard" precedes "Arm" although it is drawn to its right.
    auto texts = [&] {
        std::vector<std::string> out;
        auto header = list->viewForHeader(*table, 0);
        for (const auto& v : header->subviews())
            if (auto* label = dynamic_cast<kit::Label*>(v.get())) out.push_back(label->text());
        return out;
    };
    EXPECT_EQ(texts(), (std::vector<std::string>{"Type", "Name", "Guard", "Arm"}));
    // With the sync finished, the warning replaces the captions, which leaves two subviews: the
    // text and, after it, the close button.
    screen.cloud.bDisplayWarningTitle = true;
    auto header = list->viewForHeader(*table, 0);
    ASSERT_EQ(header->subviews().size(), 2u);
    auto* close = dynamic_cast<kit::Button*>(header->subviews()[1].get());
    ASSERT_NE(close, nullptr);
    // The button ends at 260 + 60 = 320, not at the right edge of the 390-point table.
    EXPECT_EQ(close->frame(), (kit::Rect{260, 0, 60, 20}));
    close->sendActions(kit::TouchUpInside);
    EXPECT_EQ(screen.calls, (std::vector<std::string>{"closeWarningClicked"}));
}

// The spinner must end exactly when no other work is left to end it: with entries the online
// status sync is under way, and with the cloud a running sync or an arm query is. Otherwise the
// list ends it itself, after a short delay.
TEST_F(DeviceListTest, PullToRefreshSyncsAndEndsWhenNothingWillEndIt) {
    listtest::RecordingRefresh refresh;
    screen.refresh = &refresh;
    open();
    screen.store = store.get();
    struct Case {
        const char* what;
        bool entries, cloudRefresh, syncing;
        int32_t armThreads;
        std::vector<std::string> calls;
        bool finishedHere;
    };
    const Case cases[] = {
        {"entries, no cloud", true, false, false, 0, {"syncDeviceOnlineStatus 1", "resetFilterStatus"}, false},
        {"empty, no cloud", false, false, false, 0, {"resetFilterStatus"}, true},
        {"empty, cloud", false, true, false, 0, {"syncUpdateToServer 0 1", "resetFilterStatus"}, true},
        {"empty, cloud syncing", false, true, true, 0, {"syncUpdateToServer 0 1", "resetFilterStatus"}, false},
        {"empty, arm queries", false, true, false, 1, {"syncUpdateToServer 0 1", "resetFilterStatus"}, false},
        {"entries, cloud", true, true, false, 0,
         {"syncDeviceOnlineStatus 1", "syncUpdateToServer 0 1", "resetFilterStatus"}, false},
    };
    for (const Case& c : cases) {
        store->list.clear();
        if (c.entries) store->list.push_back(entry("alpha"));
        screen.cloud.enableRefresh = c.cloudRefresh, screen.cloud.syncProcess = c.syncing, screen.armThreads = c.armThreads;
        screen.calls.clear();
        // Ending applies to a control that is loading, so the flag is set again for every case.
        refresh.loading = true, refresh.finished = 0;
        list->pullToRefreshTriggered();
        EXPECT_EQ(screen.calls, c.calls) << c.what;
        EXPECT_EQ(refresh.finished, 0) << c.what << ": not at once";
        // Long enough for the delayed end to fire, which also keeps one case's pending end from
        // being counted in the next.
        clock.advance(150ms);
        EXPECT_EQ(refresh.finished, c.finishedHere ? 1 : 0) << c.what;
    }
    refresh.loading = false;
    list->finishPullToRefresh();
    EXPECT_EQ(refresh.finished, 0) << "a control that is not loading is left alone";
}

TEST_F(DeviceListTest, TapsGoToTheHostAndScrollingIsTracked) {
    openWithEntries({"alpha", "bravo"});
    listtest::RecordingRefresh refresh;
    screen.refresh = &refresh;
    table->reloadData();
    table->layoutIfNeeded();
    fingers.tap({100, table->rectForRow({0, 1}).midY()});
    EXPECT_EQ(screen.selectedRows, (std::vector<int>{1}));

    // The calls follow the order of a real fling. Passing true to scrollViewDidEndDragging says
    // the view will go on decelerating, so the list must still count as scrolling until
    // scrollViewDidEndDecelerating.
    list->scrollViewWillBeginDragging(*table);
    list->scrollViewDidScroll(*table);
    list->scrollViewDidEndDragging(*table, true);
    list->scrollViewWillBeginDecelerating(*table);
    EXPECT_TRUE(list->isScrollingView());
    list->scrollViewDidEndDecelerating(*table);
    EXPECT_FALSE(list->isScrollingView());
    EXPECT_EQ(screen.calls, (std::vector<std::string>{"resignSearchView"}));
    // The refresh control is driven by the list's scroll callbacks: one scroll and one release
    // must reach it, or pulling would never trigger a refresh.
    EXPECT_EQ(refresh.scrolled, 1);
    EXPECT_EQ(refresh.released, 1);
}

}  // namespace
