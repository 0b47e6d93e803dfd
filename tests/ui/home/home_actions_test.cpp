// The home screen's actions over a real database: the side bar and the settings page it opens,
// the name search, the export pick and its file (checked with xmllint), the import, and the
// tunnel-method memory per Wi-Fi network.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "HomeScreenFixture.h"
#include "app/DelegateServices.h"
#include "ui/home/AppSettingTableViewController.h"
#include "ui/home/HomeBars.h"
#include "ui/home/NameFilter.h"

namespace {

using hometest::findByName;
using hometest::HomeScreenTest;
using hometest::sqlite;

// A network whose Wi-Fi name the test sets; counts the name look-ups the polling asks for.
class WifiNetwork final : public NetworkStatusService {
public:
    void initNetworkDetect() override {}
    void updateSSIDWhenActive() override { ++lookups; }
    bool isCloudAvailable() override { return false; }
    void cancelCellularAlertIfShown() override {}
    void clearNetworkChanged() override {}
    std::optional<std::string> networkSSID() override { return ssid; }
    std::optional<std::string> ssid;
    int lookups = 0;
};

class HomeActionsTest : public HomeScreenTest {
protected:
    void openBook() {
        services.network = network;
        loadFixture("new_schema.sql");
        // An account device: never exported.
        ASSERT_EQ(sqlite(database(), "INSERT INTO ADDRESSBOOK2 (FIELD_UUID, FIELD_DELETE, FIELD_KIND, FIELD_NAME, FIELD_IP, "
                                     "FIELD_PORT, FIELD_SORTINDEX) VALUES ('c0000000-0000-0000-0000-000000000009', 0, 1, "
                                     "'Account cam', 'x', 80, 5);"),
                  "");
        launch([](AppSettingContent& s) { s.updatedDBV1027 = s.updatedDBV1035 = true; });
        openScreen();
    }
    void pass(double seconds) {
        clock.advance(std::chrono::milliseconds(int64_t(seconds * 1000)));
        kit::RunLoop::main().runUntilIdle();
    }
    std::vector<std::string> shownNames() {
        std::vector<std::string> out;
        for (const auto& row : home->currentRows()) {
            if (auto e = std::get_if<std::shared_ptr<AddrItem>>(&row)) out.push_back((*e)->name());
            if (auto g = std::get_if<std::shared_ptr<GroupItem>>(&row)) out.push_back((*g)->name);
        }
        return out;
    }
    std::shared_ptr<WifiNetwork> network = std::make_shared<WifiNetwork>();
};

TEST_F(HomeActionsTest, SideBarSlidesOnceAndAnyEntryClosesIt) {
    openBook();
    ASSERT_TRUE(home->mainToolBar) << "the bottom tool bar is drawn";
    ASSERT_TRUE(home->aboutButton);
    home->modalViewAction();
    ASSERT_TRUE(home->leftBarView);
    EXPECT_TRUE(home->bLeftbarAnimaiton);
    home->modalViewAction();  // a second touch during the slide
    pass(0.25);
    EXPECT_TRUE(home->bLeftBarShow) << "the second touch was ignored";
    EXPECT_EQ(home->leftBarView->frame().x(), 0);
    EXPECT_EQ(home->table->frame().x(), homebars::kSideBarWidth);
    EXPECT_TRUE(home->leftBarView->viewWithTag(homebars::kICloud)->isHidden());
    EXPECT_TRUE(dynamic_cast<kit::Control*>(home->leftBarView->viewWithTag(homebars::kExport))->isEnabled());

    // "Setting": the bar closes and the settings page is pushed.
    home->LeftBarButtonClicked(homebars::kSetting);
    pass(0.5);
    EXPECT_FALSE(home->bLeftBarShow);
    EXPECT_FALSE(home->leftBarView);
    EXPECT_EQ(home->table->frame().x(), 0);
    EXPECT_EQ(home->iViewState(), home::kStateSettings);
    auto* page = dynamic_cast<AppSettingTableViewController*>(navigation->topViewController());
    ASSERT_TRUE(page);

    // A change on the page is written when the page is left.
    page->values().cacheSize = 350;
    page->values().cacheSize2 = 512;
    navigation->popViewController(false);
    pass(0.5);
    EXPECT_EQ(home->iViewState(), home::kStateList);
    const std::string row = sqlite(database(), "SELECT FIELD_TEXT FROM APPSETTINGS;");
    EXPECT_NE(row.find("cache=350"), std::string::npos) << row;
    EXPECT_EQ(delegate->appSettings->cacheSize2, 512);

    // A side-bar entry ends a pick.
    home->exportButtonClicked();
    EXPECT_EQ(home->iViewState(), home::kStateExportPick);
    home->modalViewAction();
    pass(0.25);
    EXPECT_EQ(home->iViewState(), home::kStateList);
}

TEST_F(HomeActionsTest, SideBarLiftsItsButtonsOnShortWindows) {
    EXPECT_EQ(homebars::sideButtonLift(homebars::kICloud, 480), 70);
    EXPECT_EQ(homebars::sideButtonLift(homebars::kMedia, 568), 36);
    EXPECT_EQ(homebars::sideButtonLift(homebars::kInfo, 844), 0);
    EXPECT_EQ(homebars::infoTitle("資訊"), "操作說明");
    EXPECT_EQ(homebars::infoTitle("Information"), "Information");
}

TEST_F(HomeActionsTest, NamesMatchInAnyCaseAndPosition) {
    struct Case {
        const char* name;
        const char* typed;
        bool match;
    };
    const Case cases[] = {
        {"Back Door", "door", true},   {"Back Door", "K D", true},     {"Back Door", "doors", false},
        {"école Nord", "ÉCOLE", true}, {"Straße 5", "STRASSE", true}, {"北京 Camera", "京", true},
        {"北京 Camera", "上海", false}, {"ΣΊΣΥΦΟΣ", "σίσυφος", true}, {"Hall", "", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(home::nameContainsFolded(c.name, home::foldCase(c.typed)), c.match) << c.name << " / " << c.typed;
    // Invalid bytes neither crash nor match by accident.
    EXPECT_FALSE(home::nameContainsFolded("\xff\xfe", home::foldCase("a")));
}

TEST_F(HomeActionsTest, SearchFiltersTheShownListAndClearingRestoresIt) {
    openBook();
    home->switchSearchView();
    ASSERT_TRUE(home->bSearchBarShow);
    EXPECT_EQ(home->table->frame().y(), 44);
    home->searchTextDidChange("HALL");
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"Mid hall"}));
    home->searchTextDidChange("CAM");
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"Cloud camera", "Account cam"}));
    home->searchTextDidChange("");
    EXPECT_FALSE(home->bIsFiltered);
    EXPECT_TRUE(home->bSearchBarShow) << "the bar stays";
    EXPECT_EQ(shownNames().size(), 5u);

    // The add button resets a search.
    home->searchTextDidChange("yard");
    home->InsertButtonPressed(true);
    EXPECT_FALSE(home->bIsFiltered);
    EXPECT_EQ(home->searchBarView->text(), "");
}

TEST_F(HomeActionsTest, ExportPickWritesTheCheckedItemsAndKeepsTheRoot) {
    openBook();
    const auto root = home->rootFolder();
    ASSERT_TRUE(root);
    const size_t rootBefore = root->subItems.size();
    home->exportButtonClicked();
    ASSERT_TRUE(home->exportToolBar);
    std::vector<std::string> offered;
    for (const auto& item : home->exportList_)
        offered.push_back(std::get<std::shared_ptr<AddrItem>>(item)->name());
    EXPECT_EQ(offered.size(), 4u);
    EXPECT_EQ(std::count(offered.begin(), offered.end(), "Account cam"), 0) << "no cloud entry offered";
    EXPECT_TRUE(home->exportCheckAllItem());

    // Uncheck "Yard" by its row's check button: the toggle goes off.
    const auto rows = home->currentRows();
    for (size_t i = 0; i < rows.size(); ++i)
        if (auto e = std::get_if<std::shared_ptr<AddrItem>>(&rows[i]); e && (*e)->name() == "Yard")
            home->rightButtonClicked(int(i));
    EXPECT_FALSE(home->bExportCheckAll);

    ASSERT_TRUE(home->exportFile("book.xml", false));
    const std::string file = home->exportFilePath;
    EXPECT_EQ(std::system(("xmllint --noout '" + file + "'").c_str()), 0);
    std::ifstream in(file);
    const std::string xml((std::istreambuf_iterator<char>(in)), {});
    for (const char* name : {"Mid hall", "Alpha gate", "Cloud camera", "First"})
        EXPECT_NE(xml.find(name), std::string::npos) << name;
    for (const char* name : {"Yard", "Account cam", "Second"}) EXPECT_EQ(xml.find(name), std::string::npos) << name;
    EXPECT_EQ(xml.find("pw2"), std::string::npos) << "no passwords without the option";

    // The file handed to no one is removed; the root folder keeps exactly its own entries.
    home->handleDocActionResign();
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(home->iViewState(), home::kStateList);
    EXPECT_EQ(root->subItems.size(), rootBefore);
    EXPECT_FALSE(home->exportToolBar && home->exportToolBar->alpha() > 0);
}

TEST_F(HomeActionsTest, ExportedBookImportsIntoAnEmptyHome) {
    openBook();
    home->exportButtonClicked();
    ASSERT_TRUE(home->exportFile("all.xml", true));
    const std::string file = home->exportFilePath;
    const std::string saved = dir.path() + "/all.xml";
    std::filesystem::copy_file(file, saved);
    const std::string rowsBefore =
        sqlite(database(), "SELECT FIELD_NAME, FIELD_IP, FIELD_PORT, FIELD_PASSWORD FROM ADDRESSBOOK2 WHERE FIELD_KIND!=1 ORDER BY FIELD_NAME;");
    closeScreen();
    delegate.reset();
    app.reset();
    std::filesystem::remove_all(documents());
    std::filesystem::create_directories(documents());
    ASSERT_EQ(sqlite(database(), hometest::kDeviceTableSql), "");
    launch([](AppSettingContent& s) { s.updatedDBV1027 = s.updatedDBV1035 = true; });
    openScreen();
    ASSERT_TRUE(home->list().empty());
    home->documentPicked("file://" + saved);
    pass(0.6);
    ASSERT_TRUE(home->presentedAlert());
    EXPECT_EQ(home->presentedAlert()->message(), "all.xml");
    home->answerAlert(home->strOK());
    pass(0.1);
    EXPECT_EQ(sqlite(database(), "SELECT FIELD_NAME, FIELD_IP, FIELD_PORT, FIELD_PASSWORD FROM ADDRESSBOOK2 ORDER BY FIELD_NAME;"),
              rowsBefore);
}

TEST_F(HomeActionsTest, PickedFilesOtherThanXMLAreIgnored) {
    openBook();
    const std::string avz = dir.path() + "/clip.avz";
    std::ofstream(avz) << "x";
    home->documentPicked("file://" + avz);
    home->documentPicked("http://example.com/a.xml");
    home->documentPicked("file:///nonexistent/a.XML");
    pass(1);
    EXPECT_FALSE(home->bDocImportAction);
    EXPECT_FALSE(home->presentedAlert());
}

TEST_F(HomeActionsTest, TunnelMethodIsRememberedPerWifiNetwork) {
    openBook();
    network->ssid.reset();
    home->noteNetworkName();
    home->setNATTNetworkType("dev", 2);
    EXPECT_EQ(home->getNATTNetworkType("dev"), 3) << "no Wi-Fi name: nothing stored";
    network->ssid = "Home";
    home->noteNetworkName();
    home->setNATTNetworkType("dev", 1);
    home->setNATTNetworkType("other", 3);
    network->ssid = "Office";
    home->noteNetworkName();
    home->setNATTNetworkType("dev", 2);
    EXPECT_EQ(home->getNATTNetworkType("dev"), 2);
    EXPECT_EQ(home->getNATTNetworkType("other"), 3);
    network->ssid = "Home";
    home->noteNetworkName();
    EXPECT_EQ(home->getNATTNetworkType("dev"), 1);
    EXPECT_EQ(home->getNATTNetworkType(""), 3);
    home->setNATTNetworkType("dev", 3);
    EXPECT_EQ(home->getNATTNetworkType("dev"), 3);
    home->removeNATTFromDic("dev");
    network->ssid = "Office";
    home->noteNetworkName();
    EXPECT_EQ(home->getNATTNetworkType("dev"), 3);

    // The login's threads read and write it while the main thread changes the network.
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < 500; ++i) {
                const std::string id = "dev" + std::to_string((t + i) % 5);
                home->setNATTNetworkType(id, 1 + i % 3);
                (void)home->getNATTNetworkType(id);
            }
        });
    for (int i = 0; i < 50; ++i) {
        network->ssid = i % 2 ? "Home" : "Office";
        home->noteNetworkName();
    }
    for (auto& t : threads) t.join();
}

TEST_F(HomeActionsTest, PollingTimerRunsOnlyWhileInactive) {
    openBook();
    home->handleAppResginActive();
    home->handleAppResginActive();
    pass(3.9);
    EXPECT_EQ(network->lookups, 0);
    pass(0.2);
    EXPECT_EQ(network->lookups, 1) << "first after 4 s";
    pass(2);
    EXPECT_EQ(network->lookups, 2) << "then every 2 s";
    home->stopNetworkTimer();
    pass(10);
    EXPECT_EQ(network->lookups, 2);
    EXPECT_FALSE(home->bNetworkPoolingTimer);
}

}  // namespace
