// The home screen over a real database: the start-up load of old and new address books, the
// editor's results written and read back with the sqlite3 tool, removal (also while a login
// runs), the password prompt, returns from other screens, row taps, and what the login's
// worker threads reach of the screen while the main thread is busy.
#include <gtest/gtest.h>

#include "HomeScreenFixture.h"
#include "app/LoginHost.h"
#include "app/SideTasksHost.h"
#include "compat/helpers.h"
#include "playback/engine/objects/PBTimelineSearch.h"

namespace {

using hometest::findByName;
using hometest::HomeScreenTest;
using hometest::sqlite;

std::vector<std::string> names(const AddrItemList& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e->name());
    return out;
}

TEST_F(HomeScreenTest, StartupLoadsConvertedAddressBookInOrder) {
    loadFixture("new_schema.sql");
    launch([](AppSettingContent& s) { s.updatedDBV1027 = s.updatedDBV1035 = true; });
    std::filesystem::remove(documents() + "/data2.sqlite3");
    openScreen();

    EXPECT_EQ(names(home->list()), (std::vector<std::string>{"Yard", "Mid hall", "Alpha gate", "Cloud camera"}))
        << "by sort index";
    std::vector<std::string> folders;
    for (const auto& g : home->groupList()) folders.push_back(g->name);
    ASSERT_FALSE(folders.empty());
    EXPECT_EQ(folders.front(), "Undefined");
    std::vector<std::string> views;
    for (const auto& v : home->multiList()) views.push_back(v->name);
    EXPECT_EQ(views, (std::vector<std::string>{"Day", "Night"}));
    ASSERT_EQ(home->multiList().front()->subItems.size(), 2u);
    EXPECT_EQ(home->dbFileID, 8) << "largest clip id 7, plus one";

    // The old QR entry: new key, its device id as address, stored in one piece.
    const auto qr = findByName(home->list(), "Cloud camera");
    ASSERT_TRUE(qr);
    EXPECT_EQ(qr->ipAddress(), "QRDEVICE-0000-0000-0000-000000000042");
    EXPECT_EQ(qr->loginIpAddress(), "QRDEVICE-0000-0000-0000-000000000042");
    EXPECT_NE(qr->uuid(), "QRDEVICE-0000-0000-0000-000000000042");
    EXPECT_EQ(sqlite(database(), "SELECT count(*) FROM ADDRESSBOOK2 WHERE FIELD_UUID LIKE 'QRDEVICE%';"), "0");
    EXPECT_EQ(sqlite(database(), "SELECT FIELD_IP, FIELD_KIND FROM ADDRESSBOOK2 WHERE FIELD_UUID='" + qr->uuid() + "';"),
              "QRDEVICE-0000-0000-0000-000000000042|3");
    EXPECT_TRUE(std::filesystem::exists(documents() + "/data2.sqlite3")) << "backed up after the read";

    // Folder membership from the stored keys; clips mark their device.
    EXPECT_TRUE(home->hasOldBackupData(*findByName(home->list(), "Mid hall")));
    EXPECT_FALSE(home->hasOldBackupData(*findByName(home->list(), "Yard")));
    EXPECT_EQ(home->iViewState(), 0);
}

TEST_F(HomeScreenTest, StartupSortsByNameWhenAsked) {
    loadFixture("new_schema.sql");
    launch([](AppSettingContent& s) {
        s.updatedDBV1027 = s.updatedDBV1035 = true;
        s.deviceSortDisplay = s.deviceSortByAsc = true;
    });
    openScreen();
    EXPECT_EQ(names(home->list()), (std::vector<std::string>{"Alpha gate", "Cloud camera", "Mid hall", "Yard"}));
    EXPECT_EQ(sqlite(database(), "SELECT FIELD_NAME FROM ADDRESSBOOK2 ORDER BY FIELD_SORTINDEX & 65535;"),
              "Alpha gate\nCloud camera\nMid hall\nYard")
        << "positions renumbered after the load";
}

TEST_F(HomeScreenTest, StartupConvertsTheOldIntegerKeyedTable) {
    loadFixture("old_schema.sql");
    launch([](AppSettingContent& s) { s.updatedDBV1027 = false; s.addrMode = -1; });
    openScreen();
    EXPECT_EQ(names(home->list()), (std::vector<std::string>{"Warehouse", "Entrance", "Office"}));
    EXPECT_EQ(sqlite(database(), "SELECT FIELD_NAME, FIELD_IP, FIELD_PORT FROM ADDRESSBOOK2 ORDER BY FIELD_SORTINDEX & 65535;"),
              "Warehouse|192.168.1.10|80\nEntrance|192.168.1.11|8080\nOffice|office.example.test|80");
    for (const auto& e : home->list()) EXPECT_EQ(e->uuid().size(), 36u) << e->name();
    EXPECT_TRUE(delegate->appSettings->updatedDBV1027);
    EXPECT_TRUE(delegate->appSettings->updatedDBV1035);
    EXPECT_EQ(delegate->appSettings->addrMode, 0) << "-1 is written back as 0";
    EXPECT_EQ(home->segmentedControl->selectedSegmentIndex(), 0);
}

TEST_F(HomeScreenTest, OldQREntryConversionIsOneTransaction) {
    loadFixture("new_schema.sql");
    // The database refuses the entry's new row: its old row must stay (the delete rolls back).
    ASSERT_EQ(sqlite(database(), "CREATE TRIGGER refuse BEFORE INSERT ON ADDRESSBOOK2 WHEN NEW.FIELD_NAME='Cloud camera' "
                                 "BEGIN SELECT RAISE(ABORT, 'refused'); END;"),
              "");
    launch([](AppSettingContent& s) { s.updatedDBV1027 = s.updatedDBV1035 = true; });
    openScreen();
    EXPECT_EQ(sqlite(database(), "SELECT FIELD_UUID, FIELD_IP FROM ADDRESSBOOK2 WHERE FIELD_KIND=3;"),
              "QRDEVICE-0000-0000-0000-000000000042|");
    const auto qr = findByName(home->list(), "Cloud camera");
    ASSERT_TRUE(qr);
    EXPECT_EQ(qr->uuid(), "QRDEVICE-0000-0000-0000-000000000042") << "memory follows the rolled-back rows";
    EXPECT_EQ(qr->ipAddress(), "");
    EXPECT_TRUE(log.contains("rolled back"));
    EXPECT_EQ(home->list().size(), 4u);
}

// Adds a device, a folder and a multi-device view through the editor's results, edits them
// (names and a password with single quotes), deletes one device, and compares the three tables.
TEST_F(HomeScreenTest, AddEditDeleteRoundTripThroughTheTables) {
    launch();  // a new installation
    openScreen();
    ASSERT_TRUE(home->list().empty());
    const int32_t now = int32_t(current_utc_time());

    auto addEntry = [&](const std::string& uuid, const std::string& name, const std::string& ip) {
        auto e = std::make_shared<AddrItem>();
        e->setUuid(uuid);
        e->setName(name);
        e->setIpAddress(ip);
        e->setPort("80");
        e->setUserName("admin");
        e->setPassword("secret");
        home->curProcessItem = e;
        home->setIViewState(home::kStateNewApplied);
        returnToHome();
        return e;
    };
    auto first = addEntry("11111111-1111-1111-1111-111111111111", "Front", "10.1.0.1");
    auto second = addEntry("22222222-2222-2222-2222-222222222222", "Back", "10.1.0.2");
    EXPECT_EQ(first->sortIndex, 1u) << "the first entry of an empty list";
    EXPECT_EQ(second->sortIndex, 2u);
    EXPECT_EQ(home->iViewState(), 0);

    auto folder = std::make_shared<GroupItem>();
    folder->uuid = "33333333-3333-3333-3333-333333333333";
    folder->name = "Shop's floor";
    home->curEditGroupItem = folder;
    home->bGroupEdit = true;
    home->setIViewState(home::kStateNewApplied);
    returnToHome();

    auto view = std::make_shared<MultiItem>();
    view->name = "Both";
    for (auto [e, ch, audio] : {std::tuple{first, 1, false}, std::tuple{second, 2, true}}) {
        auto sub = std::make_shared<MultiSubItem>();
        sub->childItem = e;
        sub->subCH = uint8_t(ch);
        sub->bAudioOn = audio;
        view->subItems.push_back(sub);
    }
    home->curEditMultiItem = view;
    home->bMultiEdit = true;
    home->setIViewState(home::kStateNewApplied);
    returnToHome();
    ASSERT_EQ(home->multiList().size(), 1u);
    EXPECT_TRUE(view->subItems[1]->bCurrentAudio) << "the first channel with audio becomes current";

    // Edits: the device's name and password carry quotes; the view's current channel loses its audio.
    first->setName("Bob's door");
    first->setPassword("it's'; DROP TABLE ADDRESSBOOK2; --");
    home->curProcessItem = first;
    home->setIViewState(home::kStateEditApplied);
    returnToHome();
    folder->name = "Shop's back";
    home->curEditGroupItem = folder;
    home->bGroupEdit = true;
    home->setIViewState(home::kStateEditApplied);
    returnToHome();
    view->subItems[1]->bAudioOn = false;
    view->subItems[0]->bAudioOn = true;
    home->curEditMultiItem = view;
    home->bMultiEdit = true;
    home->setIViewState(home::kStateEditApplied);
    returnToHome();

    // Delete "Back" through the list's confirmation.
    home->EditButtonPressed();
    ASSERT_EQ(home->iViewState(), home::kStateEditMode);
    home->iDelSelected = 1;
    home->handleAlertClick(0, false);
    EXPECT_EQ(names(home->list()), (std::vector<std::string>{"Bob's door"}));

    // The three tables as the sqlite3 tool dumps them; T is the time of the edits, V the view's
    // key. Quotes in names and the password are stored as typed (the dump doubles them).
    std::string expected = R"(PRAGMA foreign_keys=OFF;
BEGIN TRANSACTION;
CREATE TABLE ADDRESSGROUP (FIELD_UUID TEXT PRIMARY KEY, FIELD_NAME TEXT, FIELD_GROUPID TEXT, FILELD_ORDER INTEGER, FILELD_MODIFYTIME INTEGER, FIELD_DELETE INTEGER);
INSERT INTO ADDRESSGROUP VALUES('aaaaaaaa-aaaa-aaaa-aaaa-aaaaaaaaaaaa','Undefined',NULL,0,T,0);
INSERT INTO ADDRESSGROUP VALUES('33333333-3333-3333-3333-333333333333','Shop''s back','aaaaaaaa-aaaa-aaaa-aaaa-aaaaaaaaaaaa',0,T,0);
CREATE TABLE ADDRESSBOOK2 (FIELD_UUID TEXT PRIMARY KEY, FIELD_GROUPID TEXT, FILELD_MODIFYTIME INTEGER, FILELD_SORTTIME INTEGER, FIELD_DELETE INTEGER, FIELD_KIND INTEGER, FIELD_NAME TEXT, FIELD_IP TEXT, FIELD_PORT INTEGER, FIELD_USERNAME TEXT, FIELD_PASSWORD TEXT, FIELD_AUDIO INTEGER, FIELD_STATIC INTEGER, FIELD_RESOLUTION INTEGER, FIELD_QUALITY INTEGER, FIELD_SERVERID INTEGER, FIELD_FUNCEVENT INTEGER, FIELD_MAC TEXT, FIELD_PUSHNOTIFY INTEGER, FIELD_PUSHMESSAGE INTEGER, FIELD_SORTINDEX INTEGER, FILED_DEVNAME TEXT, FIELD_PARAM TEXT, FIELD_STATUS INTEGER);
INSERT INTO ADDRESSBOOK2 VALUES('11111111-1111-1111-1111-111111111111',NULL,T,T,0,0,'Bob''s door','10.1.0.1',80,'admin','it''s''; DROP TABLE ADDRESSBOOK2; --',1,1,1728,33620738,0,-65536,'',0,0,1,'',';sharetime=0;vfmt=;mfmt=;afmt=;mres=',0);
CREATE TABLE ADDRESSMULTI (FIELD_UUID TEXT PRIMARY KEY, FIELD_NAME TEXT, FIELD_ITEMID TEXT, FILELD_ORDER INTEGER);
INSERT INTO ADDRESSMULTI VALUES('V','Both','11111111-1111-1111-1111-111111111111:1:2',1);
COMMIT;)";
    for (size_t at; (at = expected.find(",T,")) != std::string::npos;) expected.replace(at, 3, "," + std::to_string(now) + ",");
    expected.replace(expected.find("'V'"), 3, "'" + view->uuid + "'");
    const std::string dump = sqlite(database(), ".dump ADDRESSBOOK2 ADDRESSGROUP ADDRESSMULTI");
    EXPECT_EQ(dump, expected);
    EXPECT_EQ(sqlite(database(), "SELECT FIELD_PASSWORD FROM ADDRESSBOOK2;"), "it's'; DROP TABLE ADDRESSBOOK2; --");
}

TEST_F(HomeScreenTest, PasswordPromptStoresTheTextIntactAndResumesTheLogin) {
    loadFixture("new_schema.sql");
    ASSERT_EQ(sqlite(database(), "UPDATE ADDRESSBOOK2 SET FIELD_PASSWORD='' WHERE FIELD_NAME='Yard';"), "");
    launch([](AppSettingContent& s) { s.updatedDBV1027 = s.updatedDBV1035 = true; });
    openScreen();
    const auto yard = findByName(home->list(), "Yard");
    ASSERT_TRUE(yard);
    ASSERT_TRUE(yard->password().empty());

    struct Case {
        const char* typed;
        bool accepted;
    };
    for (const Case& c : {Case{"", false}, Case{"0123456789012345678901234567890x", false},
                          Case{"o'brien\"; --", true}}) {
        home->didSelectRow(*home->table, 0);
        ASSERT_EQ(home->iViewNextState, home::kNextLive) << c.typed;
        auto* alert = home->presentedAlert();
        ASSERT_TRUE(alert) << c.typed;
        ASSERT_EQ(alert->textFields().size(), 1u);
        EXPECT_TRUE(alert->textFields().front()->secureTextEntry);
        alert->textFields().front()->setText(c.typed);
        home->answerAlert(home->strOK());
        kit::RunLoop::main().runUntilIdle();
        EXPECT_EQ(home->iViewNextState, home::kNextNone) << c.typed;
        if (!c.accepted) {
            ASSERT_TRUE(home->presentedAlert()) << c.typed;
            EXPECT_EQ(home->presentedAlert()->message(), "Invalid password!");
            home->answerAlert(home->strOK());
            kit::RunLoop::main().runUntilIdle();
            EXPECT_EQ(screens->logins, 0);
        }
    }
    EXPECT_EQ(yard->password(), "o'brien\"; --");
    EXPECT_EQ(sqlite(database(), "SELECT FIELD_PASSWORD FROM ADDRESSBOOK2 WHERE FIELD_NAME='Yard';"), "o'brien\"; --");
    EXPECT_EQ(screens->logins, 1) << "the login resumes after the prompt";
    EXPECT_EQ(home->curLoginItem(), yard);
    EXPECT_EQ(home->iViewState(), home::kStateLive) << "the live view is pushed";
    EXPECT_EQ(navigation->topViewController(), screens->lastLiveView.get());
    EXPECT_FALSE(log.contains("o'brien")) << "a password never reaches the log";
}

TEST_F(HomeScreenTest, RemovalWaitsForTheRunningLogin) {
    loadFixture("new_schema.sql");
    launch([](AppSettingContent& s) { s.updatedDBV1027 = s.updatedDBV1035 = true; });
    openScreen();
    const auto yard = findByName(home->list(), "Yard");
    ASSERT_TRUE(yard);
    yard->bLoginThreadRun = true;

    home->EditButtonPressed();
    home->iDelSelected = 0;
    home->handleAlertClick(0, false);
    EXPECT_EQ(sqlite(database(), "SELECT count(*) FROM ADDRESSBOOK2 WHERE FIELD_NAME='Yard';"), "0");
    EXPECT_TRUE(findByName(home->list(), "Yard")) << "still in the lists while its login runs";
    EXPECT_TRUE(yard->bCancelLogin);
    EXPECT_EQ(yard->deleteFlag, 1);

    clock.advance(std::chrono::seconds(2));
    EXPECT_TRUE(findByName(home->list(), "Yard"));
    yard->bLoginThreadRun = false;
    clock.advance(std::chrono::milliseconds(200));
    EXPECT_FALSE(findByName(home->list(), "Yard")) << "removed once the login ended";
    EXPECT_EQ(home->table->numberOfRows(0), int(home->list().size()));
    EXPECT_EQ(sqlite(database(), "SELECT FIELD_NAME FROM ADDRESSBOOK2 ORDER BY FIELD_SORTINDEX & 65535;"),
              "Mid hall\nAlpha gate\nCloud camera");
}

TEST_F(HomeScreenTest, DeleteConfirmationOutsideTheTableDoesNothing) {
    loadFixture("new_schema.sql");
    launch([](AppSettingContent& s) { s.updatedDBV1027 = s.updatedDBV1035 = true; });
    openScreen();
    home->EditButtonPressed();
    for (int row : {-1, 4, 99}) {
        home->iDelSelected = row;
        home->handleAlertClick(0, false);
        EXPECT_EQ(home->list().size(), 4u) << row;
    }
    home->iDelSelected = 0;
    home->handleAlertClick(0, true);
    EXPECT_EQ(home->list().size(), 4u) << "cancel deletes nothing";

    // A device upgrading its firmware keeps its row until the upgrade ends.
    const auto yard = findByName(home->list(), "Yard");
    yard->isUpgradeFW = 1;
    home->iDelSelected = 0;
    home->handleAlertClick(0, false);
    EXPECT_EQ(home->list().size(), 4u);
    EXPECT_EQ(yard->deleteFlag, 1);
    EXPECT_TRUE(home->isActivityShown()) << "the busy view waits for the upgrade";
    EXPECT_EQ(sqlite(database(), "SELECT count(*) FROM ADDRESSBOOK2 WHERE FIELD_NAME='Yard';"), "0");
}

// The factory reset of an account device whose playback opens its tunnel is sent only once the
// playback's searches have ended (looked at every second), so that it cannot take the tunnel
// from under them.
TEST_F(HomeScreenTest, CloudResetWaitsForRunningPlaybackSearches) {
    loadFixture("new_schema.sql");
    launch([](AppSettingContent& s) { s.updatedDBV1027 = s.updatedDBV1035 = true; });
    openScreen();
    const auto yard = findByName(home->list(), "Yard");
    ASSERT_TRUE(yard);
    yard->deviceKind = 1;
    yard->cloudModel = 0;
    yard->connectMethod = 3;
    yard->cloudPBTConnecting = 1;
    // A playback search runs (ended by the end of the test at the latest).
    PBTimelineSearchRefCnt::initTimelineSearchRefCnt();
    PBTimelineSearchRefCnt::addTimelineSearchRefCnt();
    auto search = std::shared_ptr<void>(nullptr, [](void*) { PBTimelineSearchRefCnt::subTimelineSearchRefCnt(); });

    home->EditButtonPressed();
    home->iDelSelected = 0;
    home->handleAlertClick(0, false);
    EXPECT_TRUE(home->isActivityShown());
    for (int i = 0; i < 5; ++i) {
        clock.advance(std::chrono::seconds(1));
        kit::RunLoop::main().runUntilIdle();
    }
    EXPECT_TRUE(home->isActivityShown()) << "the reset waits while a search runs";
    // The reset's worker is still there (the login's LAN search may be too, or may have ended).
    EXPECT_GE(home->session().runningWorkers(), 1u);
    EXPECT_TRUE(findByName(home->list(), "Yard"));

    search.reset();
    ASSERT_TRUE(apptest::pumpUntil([&] {
        clock.advance(std::chrono::milliseconds(500));
        return !home->isActivityShown();
    })) << "the reset went out once the search ended";
    // The session joins its workers when it goes; those waiting on the test's clock need it to move.
    EXPECT_TRUE(apptest::pumpUntil([&] {
        clock.advance(std::chrono::milliseconds(500));
        return home->session().runningWorkers() == 0;
    }));
}

TEST_F(HomeScreenTest, ReturnsFromOtherScreens) {
    loadFixture("new_schema.sql");
    launch([](AppSettingContent& s) { s.updatedDBV1027 = s.updatedDBV1035 = true; });
    openScreen();
    const auto yard = findByName(home->list(), "Yard");
    const auto hall = findByName(home->list(), "Mid hall");

    // Live view closed with playback pending: the same device plays.
    home->setCurLoginItem(yard);
    home->setIViewState(home::kStateLive);
    home->iViewNextState = home::kNextPlayback;
    returnToHome();
    EXPECT_EQ(home->iViewState(), 0);
    EXPECT_EQ(home->iViewNextState, 0);
    for (int i = 0; i < 200 && screens->playbacks == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(screens->playbacks, 1);
    EXPECT_TRUE(home->bLiveToPlayback);

    // Live view closed on a device deleted meanwhile: it leaves the list.
    hall->deleteFlag = 1;
    home->setCurLoginItem(hall);
    home->setIViewState(home::kStateLive);
    returnToHome();
    EXPECT_FALSE(findByName(home->list(), "Mid hall"));

    // Upgrade requested while the live view was up.
    home->setCurLoginItem(yard);
    home->setIViewState(home::kStateLive);
    home->iViewNextState = home::kNextUpgrade;
    returnToHome();
    for (int i = 0; i < 200 && screens->upgrades == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(screens->upgrades, 1);
    EXPECT_EQ(yard->isUpgradeFW, 1);

    // Export pick stays up; a produced export file ends in the export sheet's state.
    home->exportList_.push_back(yard);
    home->setIViewState(home::kStateExportPick);
    returnToHome();
    EXPECT_EQ(home->iViewState(), home::kStateExportPick);
    EXPECT_TRUE(home->exportList_.empty());
    home->setIViewState(home::kStateExportDone);
    returnToHome();
    EXPECT_EQ(home->iViewState(), home::kStateExportPick);
}

TEST_F(HomeScreenTest, FirstAppearanceRunsTheStartupPrompts) {
    launch([](AppSettingContent& s) {
        s.updatedDBV1027 = s.updatedDBV1035 = true;
        s.agreementShowed = s.privatepolicyShowed = true;
        s.startupAction = 3;
    });
    openScreen();
    EXPECT_EQ(delegate->addrView().get(), static_cast<HomeScreenLink*>(home.get())) << "registered at load";
    auto* alert = home->presentedAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "Do you want to continue WiFi setup?");
    home->answerAlert(home->strCancel());
    EXPECT_EQ(delegate->appSettings->startupAction, 0);
    EXPECT_FALSE(home->bWizardAlert);
    EXPECT_FALSE(home->bAlertShow);
}

TEST_F(HomeScreenTest, ModeButtonsAndListModes) {
    loadFixture("new_schema.sql");
    launch([](AppSettingContent& s) { s.updatedDBV1027 = s.updatedDBV1035 = true; });
    openScreen();
    home->EditButtonPressed();
    EXPECT_TRUE(home->table->isEditing());
    home->EditButtonPressed();
    EXPECT_EQ(home->iViewState(), 0);
    EXPECT_FALSE(home->editButtonSelected);
    EXPECT_FALSE(home->table->isEditing());

    home->PlayButtonPressed();
    EXPECT_EQ(home->iViewState(), home::kStatePlayPick);
    home->addrSegmentAction(2);
    EXPECT_EQ(home->iViewState(), 0) << "switching the mode ends any pick";
    EXPECT_FALSE(home->playButtonsEnabled);
    EXPECT_NE(sqlite(database(), "SELECT FIELD_TEXT FROM APPSETTINGS;").find("addrmode=2"), std::string::npos)
        << "the settings are written";
    EXPECT_EQ(home->table->numberOfRows(0), 2) << "the multi-device views";
    home->didSelectRow(*home->table, 0);
    ASSERT_EQ(screens->multiLogins.size(), 1u);
    EXPECT_EQ(screens->multiLogins.front()->name, "Day");

    home->addrSegmentAction(1);
    EXPECT_TRUE(home->playButtonsEnabled);
    ASSERT_TRUE(home->curShowGroupItem_);
    EXPECT_EQ(home->curShowGroupItem_->uuid, app::kRootGroupUUID) << "folder mode starts at the root";
}

TEST_F(HomeScreenTest, RowTapPushesTheLiveViewAndItsReturnTidiesUp) {
    loadFixture("new_schema.sql");
    launch([](AppSettingContent& s) { s.updatedDBV1027 = s.updatedDBV1035 = true; });
    openScreen();
    home->didSelectRow(*home->table, 1);
    clock.advance(std::chrono::seconds(1));  // the push's animation
    EXPECT_EQ(screens->liveFor, findByName(home->list(), "Mid hall"));
    EXPECT_EQ(home->iViewState(), home::kStateLive);
    EXPECT_EQ(navigation->topViewController(), screens->lastLiveView.get());
    navigation->popViewController(true);
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(home->iViewState(), 0) << "the navigation's return runs the dispatcher";
    // The live view is kept: it is made once and serves every later visit.
    EXPECT_EQ(home->liveViewController, screens->lastLiveView);

    // A device upgrading its firmware opens nothing.
    auto yard = findByName(home->list(), "Yard");
    yard->isUpgradeFW = 1;
    screens->liveFor.reset();
    home->didSelectRow(*home->table, 0);
    EXPECT_FALSE(screens->liveFor);
    ASSERT_TRUE(home->presentedAlert());
    EXPECT_EQ(home->presentedAlert()->message(), "Upgrading device firmware... Please try later.");
}

// The login's workers ask for the address book, save what they learned and remove an entry
// while the main thread is itself waiting for them (a shutdown, a removal): nothing they call
// may wait for the main thread. The test thread stands in for that blocked main thread and
// runs no loop work until the worker has finished or a bounded wait has passed.
TEST_F(HomeScreenTest, LoginWorkersDoNotWaitForABlockedMainThread) {
    loadFixture("new_schema.sql");
    launch([](AppSettingContent& s) { s.updatedDBV1027 = s.updatedDBV1035 = true; });
    openScreen();
    const AddrItemList before = home->list();
    const auto yard = findByName(before, "Yard");
    const auto mid = findByName(before, "Mid hall");
    ASSERT_TRUE(yard && mid);
    yard->setDeviceName("learned at login");
    const std::shared_ptr<LoginHost> login = home->makeLoginHost();
    const std::shared_ptr<SideTasksHost> side = home->makeSideTasksHost();

    std::atomic<bool> done{false};
    AddrItemList seenByLogin, seenBySideTasks;
    std::thread worker([&] {
        seenByLogin = login->list();
        seenBySideTasks = side->list();
        login->saveLoginCGIDB(yard);
        side->saveLoginCGIDB(yard);
        side->removeAddrItem(mid, true, true);
        done = true;
    });
    bool finished = false;
    for (int i = 0; i < 5000 && !finished; ++i) {
        finished = done.load();
        if (!finished) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!finished) apptest::pumpUntil([&] { return done.load(); });  // frees a worker stuck on the loop
    worker.join();
    ASSERT_TRUE(finished) << "a worker waited for the main thread";

    EXPECT_EQ(seenByLogin, before);
    EXPECT_EQ(seenBySideTasks, before);
    EXPECT_EQ(sqlite(database(), "SELECT FILED_DEVNAME FROM ADDRESSBOOK2 WHERE FIELD_NAME='Yard';"), "learned at login");
    EXPECT_TRUE(findByName(home->list(), "Mid hall")) << "the removal is posted to the main thread";
    kit::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(findByName(home->list(), "Mid hall"));
    EXPECT_EQ(home->table->numberOfRows(0), int(home->list().size()));
}

// Work a worker posts to the screen is dropped once the screen is gone (the sanitizer would
// report it reaching the freed screen).
TEST_F(HomeScreenTest, WorkPostedByALoginWorkerOutlivesNoScreen) {
    loadFixture("new_schema.sql");
    launch([](AppSettingContent& s) { s.updatedDBV1027 = s.updatedDBV1035 = true; });
    openScreen();
    const auto yard = findByName(home->list(), "Yard");
    const std::shared_ptr<SideTasksHost> side = home->makeSideTasksHost();
    std::thread([&] {
        side->reloadTable();
        side->setCurLoginItem(yard);
        side->presentAlert("", "posted", {});
    }).join();
    closeScreen();  // runs the main loop's queue after the screen is gone
}

// The screen's destruction waits for the login's workers; one of them waiting for the main
// thread is let go unrun instead of holding it up. A watchdog runs the loop's work when the
// destruction is stuck, so that the fault fails the test instead of hanging it.
TEST_F(HomeScreenTest, ClosingTheScreenFreesALoginWaitingForTheMainThread) {
    loadFixture("new_schema.sql");
    launch([](AppSettingContent& s) { s.updatedDBV1027 = s.updatedDBV1035 = true; });
    openScreen();
    const std::shared_ptr<LoginHost> login = home->makeLoginHost();
    std::atomic<bool> started{false}, ran{false}, closed{false}, rescued{false};
    home->session().startTask([&] {
        started = true;
        login->runOnMain([&] { ran = true; }, true);
    });
    for (int i = 0; i < 5000 && !started; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::thread watchdog([&] {
        for (int i = 0; i < 5000 && !closed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        while (!closed) {
            if (kit::RunLoop::main().runUntilIdle() > 0) rescued = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    closeScreen();
    closed = true;
    watchdog.join();
    EXPECT_FALSE(rescued) << "the destruction waited for work on the main thread";
    EXPECT_FALSE(ran) << "work for a closed screen ran";
}

}  // namespace
