// The home screen's actions over a real database: the side bar and the settings page it opens,
// the name search, the export pick and its file (checked with xmllint), the import, and the
// tunnel-method memory per Wi-Fi network.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <future>
#include <thread>

#include "HomeScreenFixture.h"
#include "app/DelegateServices.h"
#include "kit/DocumentPicker.h"
#include "kit/ImagePicker.h"
#include "kit/NavigationController.h"
#include "kit/TextField.h"
#include "kit/Window.h"
#include "ui/home/AppSettingTableViewController.h"
#include "ui/home/HomeBars.h"
#include "ui/home/NameFilter.h"
#include "ui/settings/CheckListController.h"
#include "ui/settings/DetailTableViewController.h"
#include "tablet_root_support.h"

namespace {

using hometest::findByName;
using hometest::HomeScreenTest;
using hometest::sqlite;

// A network whose Wi-Fi name the test sets; counts the name look-ups the polling asks for.
class WifiNetwork final : public NetworkStatusService {
public:
    // Empty on purpose for the fake: the test decides reachability and the Wi-Fi name through the
    // fields below, and no detection may change them in between.
    void initNetworkDetect() override {}
    // Counts the request and changes nothing else, so the polling test can compare the count with
    // the time passed on its clock.
    void updateSSIDWhenActive() override { ++lookups; }
    bool isCloudAvailable() override { return reachable; }
    void cancelCellularAlertIfShown() override {}
    void clearNetworkChanged() override {}
    // Hands the field out as it stands; an empty optional means that no Wi-Fi name is known.
    std::optional<std::string> networkSSID() override { return ssid; }
    // Counts the request but does not fill in ssid, so the name stays unknown until the test sets
    // it. The location test relies on this: its read does not make the next answer find a name.
    void updateNetworkSSID() override { ++reads; }
    // Has no lock. The thread part of the tunnel test writes it on the main thread, which holds
    // only while the worker threads' calls do not read it and noteNetworkName fetches it on the
    // main thread.
    std::optional<std::string> ssid;
    // Starts as not reachable; the tone tests set it to true before openBook, so that the launch
    // already finds the network there.
    bool reachable = false;
    int lookups = 0, reads = 0;
};

// Adds to the home screen fixture a settable network, one account device and a clock step. Tests
// call openBook themselves instead of having it done in SetUp, because some must change the
// services or the database first.
class HomeActionsTest : public HomeScreenTest {
protected:
    // The order matters: the network goes into the services and the rows into the database before
    // launch, and the screen opens last, on what the launch has read. A failed ASSERT in here
    // leaves this function, not the calling test.
    void openBook() {
        services.network = network;
        loadFixture("new_schema.sql");
        // An account device: never exported.
        ASSERT_EQ(sqlite(database(), "INSERT INTO ADDRESSBOOK2 (FIELD_UUID, FIELD_DELETE, FIELD_KIND, FIELD_NAME, FIELD_IP, "
                                     "FIELD_PORT, FIELD_SORTINDEX) VALUES ('c0000000-0000-0000-0000-000000000009', 0, 1, "
                                     "'Account cam', 'x', 80, 5);"),
                  "");
        // The callback adjusts the settings this first run starts with. The tests that start a
        // second run call launch without one, so that run works with the settings row the first
        // one stored.
        launch([](AppSettingContent& s) { s.updatedDBV1027 = s.updatedDBV1035 = true; });
        openScreen();
    }
    // Moves the test clock in one jump and then runs the main loop until nothing is due, so
    // animations and timers finish without real waiting. pass(0.25) is 250 ms; fractions of a
    // millisecond are cut off.
    void pass(double seconds) {
        clock.advance(std::chrono::milliseconds(int64_t(seconds * 1000)));
        kit::RunLoop::main().runUntilIdle();
    }
    // Names in row order, devices and folders mixed, as the table would show them now. During a
    // search these are the filtered rows, which makes the function the check for filter and order
    // alike.
    std::vector<std::string> shownNames() {
        std::vector<std::string> out;
        for (const auto& row : home->currentRows()) {
            if (auto e = std::get_if<std::shared_ptr<AddrItem>>(&row)) out.push_back((*e)->name());
            if (auto g = std::get_if<std::shared_ptr<GroupItem>>(&row)) out.push_back((*g)->name);
        }
        return out;
    }
    // Shared between the test and the services, so a field changed here is seen by the running
    // screen, and the object outlives a delegate that is reset for a second run.
    std::shared_ptr<WifiNetwork> network = std::make_shared<WifiNetwork>();
};

TEST_F(HomeActionsTest, CloudButtonFollowsTheRecordStoreAccount) {
    openBook();
    // Needs the launch in openBook first, since the value comes from the delegate's configuration.
    // The variable belongs to the whole process, hence the unset at the end.
    setenv("VISTAMOOR_MAIN_IDENTIFIER", delegate->config().bundleIdentifier.c_str(), 1);
    home->updateiCloudStatus();  // no side bar yet: nothing to change
    home->modalViewAction();
    // A quarter of a second is enough for the bar to slide in; the slide test below finds it fully
    // shown after the same time.
    pass(0.25);
    ASSERT_TRUE(home->leftBarView);
    kit::View* button = home->leftBarView->viewWithTag(homebars::kICloud);
    EXPECT_TRUE(button->isHidden()) << "no account at launch";
    // The account flag is switched on and off again, with an update after each change, so the
    // button is checked in both directions and not just for appearing.
    delegate->isICloudValid = true;
    home->updateiCloudStatus();
    EXPECT_FALSE(button->isHidden());
    delegate->isICloudValid = false;
    home->updateiCloudStatus();
    EXPECT_TRUE(button->isHidden());
    unsetenv("VISTAMOOR_MAIN_IDENTIFIER");
}

TEST_F(HomeActionsTest, UploadListOffersTheBookEntriesNotInTheCloud) {
    openBook();
    delegate->isICloudValid = true;
    auto yard = std::make_shared<AddrItem>();
    yard->setUuid("d0000000-0000-0000-0000-000000000001");
    yard->setName("Yard");
    // Makes "Yard" the one entry the cloud list knows, which is why it shows up in the first list
    // and has to be missing from the upload list.
    delegate->iCloudDevices = std::vector<std::shared_ptr<AddrItem>>{yard};

    auto cloud = std::dynamic_pointer_cast<CheckListController>(home->makeCloudList());
    ASSERT_TRUE(cloud);
    navigation->pushViewController(cloud, false);
    EXPECT_EQ(cloud->entries(), std::vector<std::string>{"Yard"});
    ASSERT_TRUE(cloud->addButton());
    cloud->addButtonClicked();
    auto* upload = dynamic_cast<CheckListController*>(navigation->topViewController());
    // The cloud list and the upload list are the same class, so the cast alone would also succeed
    // if the button had pushed nothing. The kind tells the two apart.
    ASSERT_TRUE(upload && upload->dataKind == 34);
    upload->view();
    std::vector<std::string> offered = upload->entries();
    // Sorted because the test is about which entries are offered, not about their order.
    std::sort(offered.begin(), offered.end());
    // Not the one stored already, nor the account's device.
    EXPECT_EQ(offered, (std::vector<std::string>{"Alpha gate", "Cloud camera", "Mid hall"}));
}

TEST_F(HomeActionsTest, SideBarSlidesOnceAndAnyEntryClosesIt) {
    openBook();
    ASSERT_TRUE(home->mainToolBar) << "the bottom tool bar is drawn";
    ASSERT_TRUE(home->aboutButton);
    home->modalViewAction();
    ASSERT_TRUE(home->leftBarView);
    // Set from the first call until the slide is over. While it is set a further call must do
    // nothing, otherwise the second touch below would send the bar out again.
    EXPECT_TRUE(home->bLeftbarAnimaiton);
    home->modalViewAction();  // a second touch during the slide
    pass(0.25);
    EXPECT_TRUE(home->bLeftBarShow) << "the second touch was ignored";
    // The bar ends at the left edge and the table is pushed right by exactly the bar's width, so
    // the two do not overlap.
    EXPECT_EQ(home->leftBarView->frame().x(), 0);
    EXPECT_EQ(home->table->frame().x(), homebars::kSideBarWidth);
    EXPECT_TRUE(home->leftBarView->viewWithTag(homebars::kICloud)->isHidden());
    EXPECT_TRUE(dynamic_cast<kit::Control*>(home->leftBarView->viewWithTag(homebars::kExport))->isEnabled());

    // "Setting": the bar closes and the settings page is pushed.
    home->LeftBarButtonClicked(homebars::kSetting);
    // Covers the closing of the bar and the push of the page, which both follow from the one
    // click.
    pass(0.5);
    EXPECT_FALSE(home->bLeftBarShow);
    EXPECT_FALSE(home->leftBarView);
    EXPECT_EQ(home->table->frame().x(), 0);
    EXPECT_EQ(home->iViewState(), home::kStateSettings);
    auto* page = dynamic_cast<AppSettingTableViewController*>(navigation->topViewController());
    ASSERT_TRUE(page);

    // A change on the page is written when the page is left.
    page->values().cacheSize = 350;
    // The two values are checked in different places: cacheSize in the stored row, cacheSize2 in
    // the delegate's live settings, so a change has to reach both the database and the running
    // program.
    page->values().cacheSize2 = 512;
    navigation->popViewController(false);
    pass(0.5);
    EXPECT_EQ(home->iViewState(), home::kStateList);
    // All settings sit in one text field as key=value pairs, so the check looks for the pair
    // inside the text instead of comparing a column.
    const std::string row = sqlite(database(), "SELECT FIELD_TEXT FROM APPSETTINGS;");
    EXPECT_NE(row.find("cache=350"), std::string::npos) << row;
    EXPECT_EQ(delegate->appSettings->cacheSize2, 512);

    // A side-bar entry ends a pick.
    home->exportButtonClicked();
    // The pick is opened only to be ended: opening the side bar has to bring the state back to the
    // plain list.
    EXPECT_EQ(home->iViewState(), home::kStateExportPick);
    home->modalViewAction();
    pass(0.25);
    EXPECT_EQ(home->iViewState(), home::kStateList);
}

// On a tablet the settings page is a panel of the root container: the zones dim under it, and
// its close button fades it out and then writes what was changed.
TEST_F(HomeActionsTest, OnATabletTheSettingsPageIsAPanelOfTheRoot) {
    // Stands before openBook in both tablet tests, so that launch and screen building already take
    // place as on a tablet.
    hometest::TabletScreen tablet;
    openBook();
    // Puts the existing screen and its navigation into a root container. It takes references to
    // the home screen, window and delegate, so openBook has to have made them before.
    hometest::TabletRoot shell(*home, navigation, *window, *delegate);
    const auto& root = shell.root;
    // Asserted rather than expected, because everything after this depends on the layout: the
    // address book in the left zone, the video view directly in the root.
    ASSERT_EQ(navigation->view()->superview(), root->leftZoneView().get());
    ASSERT_EQ(root->videoViewCtrl()->view()->superview(), root->view().get());

    home->LeftBarButtonClicked(homebars::kSetting);
    pass(0.5);
    auto page = std::dynamic_pointer_cast<AppSettingTableViewController>(root->panelSlot(liveview::padroot::kPanelAppSettings));
    ASSERT_TRUE(page);
    EXPECT_EQ(navigation->topViewController(), home.get()) << "not pushed";
    EXPECT_EQ(root->padDisplayStatus(), liveview::padroot::kPanelAppSettings);
    // The zone under the panel is dimmed and also takes no touches; the alpha alone would leave
    // the address book usable beneath the page.
    EXPECT_DOUBLE_EQ(root->leftZoneView()->alpha(), 0.3);
    EXPECT_FALSE(root->leftZoneView()->isUserInteractionEnabled());
    ASSERT_TRUE(page->navigationItem().rightBarButtonItem()) << "the close button";

    page->values().cacheSize = 350;
    // Runs the button's action with the button itself as the argument, which is the path a touch
    // on it takes.
    page->navigationItem().rightBarButtonItem()->action(*page->navigationItem().rightBarButtonItem());
    EXPECT_EQ(sqlite(database(), "SELECT FIELD_TEXT FROM APPSETTINGS;").find("cache=350"), std::string::npos)
        << "written once the page has faded out";
    // Runs the fade to its end. Only then is the row written, the panel slot status cleared and
    // the left zone given back its alpha and its touches.
    pass(0.5);
    EXPECT_NE(sqlite(database(), "SELECT FIELD_TEXT FROM APPSETTINGS;").find("cache=350"), std::string::npos);
    EXPECT_EQ(root->padDisplayStatus(), liveview::padroot::kPanelNone);
    EXPECT_EQ(root->padAnimation(), 0);
    EXPECT_EQ(home->iViewState(), home::kStateList);
    EXPECT_DOUBLE_EQ(root->leftZoneView()->alpha(), 1.0);
    EXPECT_TRUE(root->leftZoneView()->isUserInteractionEnabled());
}

// On a tablet the settings form of a new entry is a panel beside the address book; its Cancel
// takes it away and gives the zones back.
TEST_F(HomeActionsTest, OnATabletTheSettingsFormIsAPanelOfTheRoot) {
    hometest::TabletScreen tablet;
    openBook();
    hometest::TabletRoot shell(*home, navigation, *window, *delegate);
    const auto& root = shell.root;
    home->InsertButtonPressed(false);
    pass(0.5);
    auto editor = root->panelSlot(liveview::padroot::kPanelEntryEditor);
    ASSERT_TRUE(editor);
    // The container shows the same object that the home screen keeps as its editor, so both sides
    // act on one form and not on two copies.
    EXPECT_EQ(editor, home->editController);
    EXPECT_EQ(navigation->presentedViewController(), nullptr) << "no sheet";
    EXPECT_EQ(editor->view()->frame(), root->getSettingRect());
    EXPECT_DOUBLE_EQ(root->videoViewCtrl()->view()->alpha(), 0.3);
    // The panel is a navigation controller with the form on top. The cast to a reference throws
    // std::bad_cast if the panel is anything else; the cast to a pointer gives null, which the
    // next line catches.
    auto* form = dynamic_cast<DetailTableViewController*>(dynamic_cast<kit::NavigationController&>(*editor).topViewController());
    ASSERT_TRUE(form);

    form->cancelAction();
    // The local pointer keeps the editor alive during the fade-out, so its view can still be asked
    // for its superview after the container has let it go.
    pass(0.5);
    EXPECT_EQ(root->padDisplayStatus(), liveview::padroot::kPanelNone);
    EXPECT_EQ(editor->view()->superview(), nullptr);
    EXPECT_EQ(root->padAnimation(), 0);
    EXPECT_DOUBLE_EQ(root->videoViewCtrl()->view()->alpha(), 1.0);
    EXPECT_TRUE(root->leftZoneView()->isUserInteractionEnabled());
    EXPECT_EQ(home->iViewState(), home::kStateList);
}

// A changed push tone waits for its upload in a later run; nothing else on the page waits for it,
// and the next change is in the database as soon as the page is left.
TEST_F(HomeActionsTest, AChangedToneHoldsNoLaterChange) {
    // Set before the launch, so that the network cannot be the reason why an upload does not take
    // place.
    network->reachable = true;
    openBook();
    // One full visit to the page: open, change, leave, and let the leaving finish. The values are
    // written when the page goes, so the row may be read only after this returns.
    const auto changeOnPage = [&](const std::function<void(appsetting::PageValues&)>& change) {
        home->LeftBarButtonClicked(homebars::kSetting);
        pass(0.5);
        auto* page = dynamic_cast<AppSettingTableViewController*>(navigation->topViewController());
        ASSERT_TRUE(page);
        change(page->values());
        navigation->popViewController(false);
        pass(0.5);
    };
    // The file number is one above the index: index 3 gives pva4_ here, and index 5 gives pva6_ in
    // the second run.
    changeOnPage([](appsetting::PageValues& v) { v.sndIndex = 3; });
    EXPECT_NE(sqlite(database(), "SELECT FIELD_TEXT FROM APPSETTINGS;").find("pushaudio=pva4_"), std::string::npos);

    // The next run, with the tone still to be uploaded.
    closeScreen();
    // The old run is taken down from the outside in: first the screen, then the delegate, then the
    // application. What the next launch knows of the tone can then come only from the database.
    delegate.reset();
    app.reset();
    launch();
    openScreen();
    // The precondition of the test: the tone changed in the first run is still waiting after the
    // restart. Without it the second change would prove nothing about waiting.
    ASSERT_FALSE(delegate->appSettings->audioCommit);
    pass(0.1);
    EXPECT_FALSE(delegate->appSettings->audioCommitThreadRun) << "no upload runs";
    // Changes the waiting tone once more together with an unrelated value. Both have to be in the
    // row afterwards, so neither the old upload nor the new one may hold the write back.
    changeOnPage([](appsetting::PageValues& v) {
        v.sndIndex = 5;
        v.cacheSize = 350;
    });
    const std::string row = sqlite(database(), "SELECT FIELD_TEXT FROM APPSETTINGS;");
    EXPECT_NE(row.find("cache=350"), std::string::npos) << row;
    EXPECT_NE(row.find("pushaudio=pva6_"), std::string::npos) << row;
}

// Quitting with the settings page up writes what was changed on it.
TEST_F(HomeActionsTest, QuittingWritesTheOpenSettingsPage) {
    openBook();
    home->LeftBarButtonClicked(homebars::kSetting);
    pass(0.5);
    auto* page = dynamic_cast<AppSettingTableViewController*>(navigation->topViewController());
    ASSERT_TRUE(page);
    // The page is neither popped nor closed after this; terminate itself has to collect the value
    // from the open page and write it.
    page->values().seqTime = 15;
    app->terminate();
    const std::string row = sqlite(database(), "SELECT FIELD_TEXT FROM APPSETTINGS;");
    EXPECT_NE(row.find("seqtime=15"), std::string::npos) << row;
}

TEST_F(HomeActionsTest, SideBarLiftsItsButtonsOnShortWindows) {
    // The shorter the window, the more a button is raised: 70 points for this one at a height of
    // 480, 36 for the media button at 568, none for the info button at 844. No screen is needed,
    // since these functions work from their arguments alone.
    EXPECT_EQ(homebars::sideButtonLift(homebars::kICloud, 480), 70);
    EXPECT_EQ(homebars::sideButtonLift(homebars::kMedia, 568), 36);
    EXPECT_EQ(homebars::sideButtonLift(homebars::kInfo, 844), 0);
    // One title is replaced by a longer wording; another one, such as the English title, comes
    // back unchanged.
    EXPECT_EQ(homebars::infoTitle("資訊"), "操作說明");
    EXPECT_EQ(homebars::infoTitle("Information"), "Information");
}

TEST_F(HomeActionsTest, NamesMatchInAnyCaseAndPosition) {
    struct Case {
        const char* name;
        const char* typed;
        bool match;
    };
    // The cases need real case folding, not lower-casing. "Straße" and "STRASSE" meet only when ß
    // folds to ss, and the Greek name ends in a sigma whose final small form must equal the
    // ordinary one. "K D" spans the space in "Back Door", so the name is searched as a whole and
    // not word by word; an empty search matches any name.
    const Case cases[] = {
        {"Back Door", "door", true},   {"Back Door", "K D", true},     {"Back Door", "doors", false},
        {"école Nord", "ÉCOLE", true}, {"Straße 5", "STRASSE", true}, {"北京 Camera", "京", true},
        {"北京 Camera", "上海", false}, {"ΣΊΣΥΦΟΣ", "σίσυφος", true}, {"Hall", "", true},
    };
    // The typed text is folded by the caller and the name inside the function, so a search folds
    // its text once for all rows. Passing the text unfolded would miss matches: "K D" has to
    // arrive as "k d".
    for (const Case& c : cases)
        EXPECT_EQ(home::nameContainsFolded(c.name, home::foldCase(c.typed)), c.match) << c.name << " / " << c.typed;
    // Invalid bytes neither crash nor match by accident.
    EXPECT_FALSE(home::nameContainsFolded("\xff\xfe", home::foldCase("a")));
}

TEST_F(HomeActionsTest, SearchFiltersTheShownListAndClearingRestoresIt) {
    openBook();
    home->switchSearchView();
    ASSERT_TRUE(home->bSearchBarShow);
    // The table moves down by the 44 points the search bar takes, so the bar covers no row.
    EXPECT_EQ(home->table->frame().y(), 44);
    home->searchTextDidChange("HALL");
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"Mid hall"}));
    // Each change of the text searches the full list again and not the rows left by the previous
    // one: neither of these two names was among the results for "HALL".
    home->searchTextDidChange("CAM");
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"Cloud camera", "Account cam"}));
    // An empty text ends the filtering but does not close the bar; the state of the search and the
    // visibility of the bar are separate flags.
    home->searchTextDidChange("");
    EXPECT_FALSE(home->bIsFiltered);
    EXPECT_TRUE(home->bSearchBarShow) << "the bar stays";
    // Five rows are the four devices of the book that the export test counts, plus "Account cam"
    // added by openBook.
    EXPECT_EQ(shownNames().size(), 5u);

    // The add button resets a search.
    home->searchTextDidChange("yard");
    // Starting a new entry has to clear the flag and the text in the field together; otherwise the
    // list would be unfiltered under a field that still shows "yard".
    home->InsertButtonPressed(true);
    EXPECT_FALSE(home->bIsFiltered);
    EXPECT_EQ(home->searchBarView->text(), "");
}

// The search button opens the field with the keyboard in it: typing filters at once, Ctrl+A
// and typing replace the search; the button again takes field and keyboard away.
TEST_F(HomeActionsTest, TheSearchFieldTakesTheKeyboardWhenItOpens) {
    openBook();
    ASSERT_TRUE(home->searchButton);
    // Goes through the button instead of calling switchSearchView, because opening by touch must
    // also put the keyboard focus into the field.
    home->searchButton->press();
    ASSERT_TRUE(home->bSearchBarShow);
    ASSERT_TRUE(home->searchBarView);
    EXPECT_TRUE(home->searchBarView->isFirstResponder());
    // Sent to the window and not to the field, so it arrives only if the field really holds the
    // focus.
    kit::Window::sendText("hall");
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"Mid hall"}));
    // Marks the old text so that the next input replaces it. Without this step the field would
    // read "hallcam" and the list would be empty.
    kit::Window::sendKey(kit::Key::SelectAll);
    kit::Window::sendText("cam");
    EXPECT_EQ(home->searchBarView->text(), "cam");
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"Cloud camera", "Account cam"}));

    home->searchButton->press();
    EXPECT_FALSE(home->bSearchBarShow);
    // Closing the bar must give the focus back as well; a hidden field that kept it would go on
    // taking the keys.
    EXPECT_EQ(kit::Responder::firstResponder(), nullptr);
    EXPECT_EQ(shownNames().size(), 5u);
}

TEST_F(HomeActionsTest, ExportPickWritesTheCheckedItemsAndKeepsTheRoot) {
    openBook();
    const auto root = home->rootFolder();
    ASSERT_TRUE(root);
    // Taken before the pick starts, to show at the end that gathering the items for the export
    // leaves nothing behind in the root folder.
    const size_t rootBefore = root->subItems.size();
    home->exportButtonClicked();
    ASSERT_TRUE(home->exportToolBar);
    std::vector<std::string> offered;
    // std::get throws if an item holds something other than a device, so this loop also checks
    // that the export list consists of devices alone.
    for (const auto& item : home->exportList_)
        offered.push_back(std::get<std::shared_ptr<AddrItem>>(item)->name());
    EXPECT_EQ(offered.size(), 4u);
    EXPECT_EQ(std::count(offered.begin(), offered.end(), "Account cam"), 0) << "no cloud entry offered";
    // The pick starts with everything checked, and the "all" toggle agrees with that; unchecking a
    // single row below must switch the toggle off.
    EXPECT_TRUE(home->exportCheckAllItem());

    // Uncheck "Yard" by its row's check button: the toggle goes off.
    const auto rows = home->currentRows();
    // Works on a copy of the rows, so a redraw caused by the click cannot disturb the loop. The
    // click takes the index of the shown row and not an entry, which is why the name has to be
    // looked up first.
    for (size_t i = 0; i < rows.size(); ++i)
        if (auto e = std::get_if<std::shared_ptr<AddrItem>>(&rows[i]); e && (*e)->name() == "Yard")
            home->rightButtonClicked(int(i));
    EXPECT_FALSE(home->bExportCheckAll);

    // The second argument is the password option; false leaves the passwords out, which the search
    // for "pw2" below confirms.
    ASSERT_TRUE(home->exportFile("book.xml", false));
    // Copied now, because ending the export may clear the path while the test still has to ask
    // whether the file is gone.
    const std::string file = home->exportFilePath;
    // xmllint exits with 0 only if the file could be read and is well-formed XML, so this covers
    // the existence of the file too.
    EXPECT_EQ(std::system(("xmllint --noout '" + file + "'").c_str()), 0);
    std::ifstream in(file);
    const std::string xml((std::istreambuf_iterator<char>(in)), {});
    // "First" is the folder that holds "Alpha gate" and "Mid hall"; it has to go out with them so
    // that an import can place them again.
    for (const char* name : {"Mid hall", "Alpha gate", "Cloud camera", "First"})
        EXPECT_NE(xml.find(name), std::string::npos) << name;
    // "Yard" was unchecked and "Account cam" was never offered, so neither name may appear
    // anywhere in the text.
    for (const char* name : {"Yard", "Account cam", "Second"}) EXPECT_EQ(xml.find(name), std::string::npos) << name;
    EXPECT_EQ(xml.find("pw2"), std::string::npos) << "no passwords without the option";

    // The file handed to no one is removed; the root folder keeps exactly its own entries.
    home->handleDocActionResign();
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(home->iViewState(), home::kStateList);
    EXPECT_EQ(root->subItems.size(), rootBefore);
    // Accepts both ways of taking the tool bar away: the object is gone, or it is still there but
    // faded to an alpha of 0.
    EXPECT_FALSE(home->exportToolBar && home->exportToolBar->alpha() > 0);
}

TEST_F(HomeActionsTest, ExportedBookImportsIntoAnEmptyHome) {
    openBook();
    home->exportButtonClicked();
    // Exports with passwords, because the comparison at the end includes the password column;
    // without the option the rows could not be equal.
    ASSERT_TRUE(home->exportFile("all.xml", true));
    const std::string file = home->exportFilePath;
    const std::string saved = dir.path() + "/all.xml";
    // Kept outside the documents folder, which is wiped below to make the home empty.
    std::filesystem::copy_file(file, saved);
    // Leaves out the rows of kind 1, the account device that is never exported. The query after
    // the import has no such condition, so an account device that slipped into the file would show
    // up as a difference.
    const std::string rowsBefore =
        sqlite(database(), "SELECT FIELD_NAME, FIELD_IP, FIELD_PORT, FIELD_PASSWORD FROM ADDRESSBOOK2 WHERE FIELD_KIND!=1 ORDER BY FIELD_NAME;");
    closeScreen();
    delegate.reset();
    app.reset();
    std::filesystem::remove_all(documents());
    std::filesystem::create_directories(documents());
    // Creates an empty device table before the launch, so the second run starts with a database
    // but without a single entry.
    ASSERT_EQ(sqlite(database(), hometest::kDeviceTableSql), "");
    launch([](AppSettingContent& s) { s.updatedDBV1027 = s.updatedDBV1035 = true; });
    openScreen();
    ASSERT_TRUE(home->list().empty());
    home->documentPicked("file://" + saved);
    // The question comes a little after the pick, not within the same call; the tests that expect
    // it wait 0.6 s for it.
    pass(0.6);
    ASSERT_TRUE(home->presentedAlert());
    EXPECT_EQ(home->presentedAlert()->message(), "all.xml");
    // Nothing is imported until this answer; the alert is answered by the title of its button.
    home->answerAlert(home->strOK());
    pass(0.1);
    EXPECT_EQ(sqlite(database(), "SELECT FIELD_NAME, FIELD_IP, FIELD_PORT, FIELD_PASSWORD FROM ADDRESSBOOK2 ORDER BY FIELD_NAME;"),
              rowsBefore);
}

// The received copy of a picked file is the program's: it goes after either answer, and only OK
// imports it. The user's own file stays where it was.
TEST_F(HomeActionsTest, EitherImportAnswerRemovesTheReceivedCopy) {
    openBook();
    home->exportButtonClicked();
    ASSERT_TRUE(home->exportFile("mine.xml", false));
    const std::string saved = dir.path() + "/mine.xml";
    std::filesystem::copy_file(home->exportFilePath, saved);
    // Ends the pick, so that the import starts from the plain list. The test goes on with its own
    // copy of the file.
    home->cancelExport();
    const std::string rowsBefore = sqlite(database(), "SELECT COUNT(*) FROM ADDRESSBOOK2;");
    // Cancel comes first, while the row count is still the one taken above; after an OK the count
    // could no longer show that a Cancel imports nothing.
    for (const bool agree : {false, true}) {
        home->documentPicked("file://" + saved);
        pass(0.6);
        ASSERT_TRUE(home->presentedAlert());
        // Copied before the answer, because the test needs the path afterwards to see that the
        // received copy is gone.
        const std::string received = delegate->emailFilePath;
        ASSERT_TRUE(std::filesystem::exists(received)) << received;
        home->answerAlert(agree ? home->strOK() : home->strCancel());
        pass(0.1);
        EXPECT_FALSE(std::filesystem::exists(received)) << (agree ? "OK" : "Cancel");
        EXPECT_FALSE(home->bAlertShow);
        // The second round picks this same file again, so it also has to survive the first one for
        // the loop to work.
        EXPECT_TRUE(std::filesystem::exists(saved));
        if (!agree) {
            EXPECT_EQ(sqlite(database(), "SELECT COUNT(*) FROM ADDRESSBOOK2;"), rowsBefore) << "nothing imported";
        }
    }
}

TEST_F(HomeActionsTest, PickedFilesOtherThanXMLAreIgnored) {
    openBook();
    const std::string avz = dir.path() + "/clip.avz";
    std::ofstream(avz) << "x";
    // Three refusals for three different reasons: a file that exists but has another ending, an
    // address that is not a local file, and a local path with the right ending, in capitals, where
    // no file exists.
    home->documentPicked("file://" + avz);
    home->documentPicked("http://example.com/a.xml");
    home->documentPicked("file:///nonexistent/a.XML");
    // Longer than the 0.6 s in which an accepted file brings up its question, so a late alert
    // would be caught as well.
    pass(1);
    EXPECT_FALSE(home->bDocImportAction);
    EXPECT_FALSE(home->presentedAlert());
}

TEST_F(HomeActionsTest, TunnelMethodIsRememberedPerWifiNetwork) {
    openBook();
    // noteNetworkName takes over the current name, and the calls after it store and read under
    // that name. Changing the field alone is not enough, hence the pair of lines at each change of
    // network.
    network->ssid.reset();
    home->noteNetworkName();
    home->setNATTNetworkType("dev", 2);
    EXPECT_EQ(home->getNATTNetworkType("dev"), 3) << "no Wi-Fi name: nothing stored";
    network->ssid = "Home";
    home->noteNetworkName();
    // The same device gets 1 under "Home" and 2 under "Office". On coming back to "Home" it must
    // read 1 again; one value per device would give 2.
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
    // An empty device id gives 3, the same answer as for a device with nothing stored.
    EXPECT_EQ(home->getNATTNetworkType(""), 3);
    // Three is also the default, so this shows that storing it replaces the 1 from before instead
    // of being skipped.
    home->setNATTNetworkType("dev", 3);
    EXPECT_EQ(home->getNATTNetworkType("dev"), 3);
    // Removes the device under all networks: the call is made while "Home" is current, and the 2
    // stored for "Office" has to be gone too, leaving the default 3.
    home->removeNATTFromDic("dev");
    network->ssid = "Office";
    home->noteNetworkName();
    EXPECT_EQ(home->getNATTNetworkType("dev"), 3);

    // The login's threads read and write it while the main thread changes the network.
    std::vector<std::thread> threads;
    // Eight threads share the five ids dev0 to dev4, so they keep meeting on the same entries:
    // thread 0 stores 1 for dev0 in round 0, thread 1 stores 2 for it in round 4. No value is
    // checked, since the order is open; the test is that all calls come through intact.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < 500; ++i) {
                const std::string id = "dev" + std::to_string((t + i) % 5);
                home->setNATTNetworkType(id, 1 + i % 3);
                (void)home->getNATTNetworkType(id);
            }
        });
    // Switches between the two names 50 times from the main thread while the others work, so the
    // current network changes in the middle of their reads and writes.
    for (int i = 0; i < 50; ++i) {
        network->ssid = i % 2 ? "Home" : "Office";
        home->noteNetworkName();
    }
    // The threads use the fixture through this, and destroying a thread that was not joined ends
    // the program, so all are joined before the test returns.
    for (auto& t : threads) t.join();
}

TEST_F(HomeActionsTest, PollingTimerRunsOnlyWhileInactive) {
    openBook();
    home->handleAppResginActive();
    // Called a second time without a stop in between: a second timer would make the count below
    // rise by two at each step.
    home->handleAppResginActive();
    // The clock stands at 3.9 s, then at 4.1 s and then at 6.1 s, so the counts 0, 1 and 2 put the
    // first look-up at 4 s and the next one at 6 s.
    pass(3.9);
    EXPECT_EQ(network->lookups, 0);
    pass(0.2);
    EXPECT_EQ(network->lookups, 1) << "first after 4 s";
    pass(2);
    EXPECT_EQ(network->lookups, 2) << "then every 2 s";
    home->stopNetworkTimer();
    // Ten seconds would have brought five more look-ups at the two-second pace, so an unchanged
    // count shows that the timer has stopped.
    pass(10);
    EXPECT_EQ(network->lookups, 2);
    EXPECT_FALSE(home->bNetworkPoolingTimer);
}

}  // namespace

namespace {

// The export handed on from the file sheet: to the outbox through the open-in menu, watched once
// a second; by mail as a message file; refused by the menu or left with no one, it is removed.
class ExportShareTest : public HomeActionsTest {
protected:
    // The outbox folder is a setting of the whole class and not of one object. Each test therefore
    // gets a folder below its own directory, and TearDown takes it back for whatever runs next.
    void SetUp() override { kit::DocumentInteraction::setOutboxFolder(outbox()); }
    void TearDown() override { kit::DocumentInteraction::setOutboxFolder({}); }
    std::string outbox() const { return dir.path() + "/Outbox"; }
    // The pick, the file written, the sheet chosen from.
    std::string exportAndChoose(const char* choice) {
        // Takes one export from the pick to the chosen entry of the sheet. The state is set by
        // hand, because exportFile is called directly here and displayExportSheet has to find the
        // export finished.
        home->exportButtonClicked();
        EXPECT_TRUE(home->exportFile("book.xml", false));
        home->setIViewState(home::kStateExportDone);
        home->displayExportSheet();
        pass(1);
        // Uses EXPECT and a plain if instead of ASSERT, because gtest's ASSERT macros return
        // without a value and do not compile in a function that returns a string.
        auto* sheet = dynamic_cast<kit::AlertController*>(navigation->presentedViewController());
        EXPECT_NE(sheet, nullptr);
        if (sheet) {
            EXPECT_TRUE(sheet->chooseAction(choice)) << choice;
        }
        pass(0.5);
        // Read after the choice: the path is still there while the file waits for the menu or the
        // mail, and empty once the choice has already dropped the export, as Cancel does.
        return home->exportFilePath;
    }
    kit::AlertController* shownAlert() {
        // Gives null both when nothing is presented and when the presented controller is something
        // other than an alert, so callers check it before use.
        return dynamic_cast<kit::AlertController*>(navigation->presentedViewController());
    }
};

// The import's chooser opens in the outbox, which sits under a hidden folder as the data folder
// usually does: the book exported there is offered and imports, and the hidden way up and back
// down stays open.
TEST_F(ExportShareTest, ImportChooserOffersTheOwnExport) {
    const std::string hidden = dir.path() + "/.local/share/vistamoor/Outbox";
    // Replaces the folder that SetUp has set, and comes before the export so that the file lands
    // in the hidden place; TearDown clears this one as well.
    kit::DocumentInteraction::setOutboxFolder(hidden);
    openBook();
    exportAndChoose("Other App...");
    ASSERT_TRUE(home->docInteractionController && home->docInteractionController->menu());
    ASSERT_TRUE(home->docInteractionController->menu()->chooseAction("Outbox"));
    pass(1.5);
    ASSERT_TRUE(std::filesystem::exists(hidden + "/book.xml"));
    // Takes one exported device out of the book, so that its return at the end can come only from
    // the import.
    home->removeAddrItem(findByName(home->list(), "Mid hall"), false, true);
    ASSERT_FALSE(findByName(home->list(), "Mid hall"));

    home->LeftBarButtonClicked(homebars::kImport);
    pass(0.5);
    auto* shown = dynamic_cast<kit::NavigationController*>(navigation->presentedViewController());
    ASSERT_TRUE(shown);
    auto* picker = dynamic_cast<kit::DocumentPicker*>(shown->topViewController());
    ASSERT_TRUE(picker);
    // Both sides are compared with links resolved, because the temporary directory may be reached
    // through a symbolic link.
    EXPECT_EQ(picker->folder(), std::filesystem::weakly_canonical(hidden).string());
    // Gives the number of rows if the name is not listed, which is one past the last valid row.
    // The check before "book.xml" is picked relies on that.
    const auto row = [&](const std::string& name) {
        const auto& rows = picker->rows();
        return int(std::find(rows.begin(), rows.end(), name) - rows.begin());
    };
    // Four steps lead from Outbox through vistamoor, share and .local to the test's directory. The
    // loop below walks the same four back down, and folder rows carry a slash at the end.
    for (int up = 0; up < 4; ++up) picker->selectRow(row("../"));
    EXPECT_EQ(picker->folder(), std::filesystem::weakly_canonical(dir.path()).string());
    for (const char* folder : {".local/", "share/", "vistamoor/", "Outbox/"}) picker->selectRow(row(folder));
    ASSERT_LT(row("book.xml"), int(picker->rows().size()));
    picker->selectRow(row("book.xml"));
    pass(0.6);
    ASSERT_TRUE(home->presentedAlert());
    EXPECT_EQ(home->presentedAlert()->message(), "book.xml");
    home->answerAlert(home->strOK());
    pass(0.1);
    EXPECT_TRUE(findByName(home->list(), "Mid hall")) << "imported";
    EXPECT_FALSE(home->bDocImportAction);
    EXPECT_TRUE(std::filesystem::exists(hidden + "/book.xml")) << "the user's export stays";
}

TEST_F(ExportShareTest, OpenInHandsTheFileToTheOutboxOrRemovesIt) {
    openBook();
    const std::string file = exportAndChoose("Other App...");
    ASSERT_TRUE(home->bDocInterAction);
    ASSERT_TRUE(home->docInteractionController && home->docInteractionController->isMenuVisible());
    EXPECT_TRUE(home->bDocInterActionStatus());
    pass(3);  // the watch leaves an open menu alone
    EXPECT_EQ(home->iViewState(), home::kStateExportDone);
    ASSERT_TRUE(home->docInteractionController->menu()->chooseAction("Outbox"));
    // Leaves room for the watch, which looks once a second: at its next look it finds the menu
    // closed and ends the export.
    pass(1.5);
    EXPECT_TRUE(std::filesystem::exists(outbox() + "/book.xml"));
    EXPECT_EQ(std::system(("xmllint --noout '" + outbox() + "/book.xml'").c_str()), 0);
    EXPECT_FALSE(home->bDocInterAction);
    EXPECT_FALSE(home->docInteractionController);
    EXPECT_EQ(home->iViewState(), home::kStateList) << "the pick ended";

    // The menu closed without a choice: the watch removes the file handed to no one.
    const std::string second = exportAndChoose("Other App...");
    {
        std::ifstream again(second);
        const std::string xml((std::istreambuf_iterator<char>(again)), {});
        EXPECT_NE(xml.find("Mid hall"), std::string::npos) << "a second export writes the entries again:\n" << xml;
    }
    ASSERT_TRUE(home->docInteractionController);
    // The menu is closed without handing the file on. The watch cannot tell this from the menu's
    // own state alone, so the export must be both removed from its place and absent from the
    // outbox.
    ASSERT_TRUE(home->docInteractionController->menu()->chooseAction("Cancel"));
    pass(1.5);
    EXPECT_FALSE(std::filesystem::exists(second));
    // The outbox still holds "book.xml" from the first round, so a second delivery would have had
    // to take another name such as this one.
    EXPECT_FALSE(std::filesystem::exists(outbox() + "/book (2).xml"));
    EXPECT_EQ(home->iViewState(), home::kStateList);

    // Cancel on the sheet: removed at once.
    const std::string third = exportAndChoose("Cancel");
    // Nothing is left to wait for after a Cancel on the sheet, so the path is already cleared when
    // the helper returns.
    EXPECT_TRUE(third.empty());
    EXPECT_EQ(home->iViewState(), home::kStateList);
}

TEST_F(ExportShareTest, NoMenuWithoutAnOutbox) {
    openBook();
    // An ordinary file stands where the outbox folder should be, so no folder can be made or used
    // there and the menu has nothing to offer.
    std::ofstream(dir.path() + "/blocker") << "x";
    kit::DocumentInteraction::setOutboxFolder(dir.path() + "/blocker");
    home->exportButtonClicked();
    ASSERT_TRUE(home->exportFile("book.xml", false));
    const std::string file = home->exportFilePath;
    // The last argument is the entry of the sheet: 1 takes the open-in path, and 0, used for the
    // large file below, takes the mail path. Calling the handler directly skips the sheet itself.
    home->handleActionSheetClick(101, false, 1);
    pass(0.5);
    EXPECT_FALSE(std::filesystem::exists(file));
    ASSERT_NE(shownAlert(), nullptr);
    EXPECT_EQ(shownAlert()->message(), "There are no app that can open the item.");
    EXPECT_EQ(home->iViewState(), home::kStateList);
}

TEST_F(ExportShareTest, MailWritesAMessageWithTheFileAttached) {
    openBook();
    const std::string file = exportAndChoose("Email");
    ASSERT_TRUE(home->bOpenMail);
    ASSERT_TRUE(home->mailComposer);
    EXPECT_EQ(home->mailComposer->subject(), "Addressbook XML File");
    ASSERT_EQ(home->mailComposer->attachments().size(), 1u);
    EXPECT_EQ(home->mailComposer->attachments()[0].mimeType, "vistamoor/xml");
    EXPECT_EQ(home->mailComposer->attachments()[0].fileName, "book.xml");
    // Sending writes the message into the outbox folder as an .eml file, which is what the count
    // below looks for.
    home->mailComposer->send();
    pass(1);
    EXPECT_FALSE(home->bOpenMail);
    EXPECT_FALSE(std::filesystem::exists(file)) << "the export goes once mailed";
    EXPECT_EQ(home->iViewState(), home::kStateList);
    size_t messages = 0;
    // The comparison adds 1 for a message and 0 for any other file, so the total is the number of
    // messages.
    for (const auto& entry : std::filesystem::directory_iterator(outbox()))
        messages += entry.path().extension() == ".eml";
    EXPECT_EQ(messages, 1u);
    EXPECT_EQ(navigation->presentedViewController(), nullptr);
}

TEST_F(ExportShareTest, ALargeFileAsksBeforeMailing) {
    openBook();
    home->exportButtonClicked();
    ASSERT_TRUE(home->exportFile("book.xml", false));
    const std::string file = home->exportFilePath;
    // Grows the file to 3145738 bytes, ten more than 3 MB; the alert says 3MB, so the rest is
    // dropped. Only the size counts from here on, as the file is no longer read as XML.
    std::filesystem::resize_file(file, 3 * 1024 * 1024 + 10);
    home->handleActionSheetClick(101, false, 0);
    pass(0.5);
    ASSERT_NE(shownAlert(), nullptr);
    EXPECT_EQ(shownAlert()->message(), "Your mail size is 3MB, may exceed the recipient server's limits");
    EXPECT_FALSE(home->bOpenMail);
    ASSERT_TRUE(shownAlert()->chooseAction("Continue"));
    pass(0.5);
    ASSERT_TRUE(home->bOpenMail) << "Continue mails without asking again";
    // Giving up the mail ends the export just as sending does: the file goes in both cases.
    home->mailComposer->cancel();
    pass(1);
    EXPECT_FALSE(std::filesystem::exists(file));

    // Cancel at the question: the file goes and the pick ends.
    home->exportButtonClicked();
    ASSERT_TRUE(home->exportFile("book.xml", false));
    // Exactly 3 MB this time, without the ten extra bytes, and the question still has to come.
    std::filesystem::resize_file(home->exportFilePath, 3 * 1024 * 1024);
    const std::string again = home->exportFilePath;
    home->handleActionSheetClick(101, false, 0);
    pass(0.5);
    ASSERT_NE(shownAlert(), nullptr);
    ASSERT_TRUE(shownAlert()->chooseAction("Cancel"));
    pass(0.5);
    EXPECT_FALSE(home->bOpenMail);
    EXPECT_FALSE(std::filesystem::exists(again));
    EXPECT_EQ(home->iViewState(), home::kStateList);
}

}  // namespace

namespace {

// The scanner's album button: a QR code drawn by qrencode, picked from the photo library, makes
// the entry the editor opens on; a picture without a code is refused.
TEST_F(HomeActionsTest, AQRCodePictureFromTheAlbumMakesTheEntry) {
    openBook();
    // A library of its own below the test's directory. The permission is granted beforehand, so
    // the picker opens without asking for it.
    kit::PhotoLibrary library(dir.path() + "/Photos");
    library.setAuthorizationStatus(kit::PhotoAuthorizationStatus::Authorized);
    const std::string png = dir.path() + "/code.png";
    // The single quotes around the text keep the shell from reading each & as the end of a
    // command. The exit code 0 also shows that qrencode is installed.
    ASSERT_EQ(std::system(("qrencode -s 4 -o '" + png + "' 'uuid=ABCD1234&port=9000&mac=0012ab34cd56'").c_str()), 0);
    std::ifstream in(png, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::promise<bool> saved;
    library.saveImageData(std::vector<uint8_t>(bytes.begin(), bytes.end()), "Vistamoor",
                          [&](bool ok, const std::string&, const std::string&) { saved.set_value(ok); });
    // Waits for the callback without running the main loop, so the picture is certain to be stored
    // before the picker lists it.
    ASSERT_TRUE(saved.get_future().get());
    // The screen gets just the address of a local object, so the library has to stay alive for as
    // long as a picker may use it.
    home->pickerLibrary = &library;

    // Opens the picker, takes one row and lets the result be worked through. A failed ASSERT
    // leaves the lambda and not the test, so the checks after each call still run.
    auto pickIn = [&](int row) {
        home->onQRCodeShowImagePicker();
        pass(1);
        auto* nav = dynamic_cast<kit::NavigationController*>(navigation->presentedViewController());
        ASSERT_NE(nav, nullptr);
        auto* picker = dynamic_cast<kit::ImagePicker*>(nav->topViewController());
        ASSERT_NE(picker, nullptr);
        picker->selectRow(row);
        pass(1);
    };
    pickIn(0);
    ASSERT_TRUE(home->qrcodeProcessItem);
    // The uuid from the code becomes the entry's address, and the twelve digits of the mac come
    // back as six pairs with colons between them.
    EXPECT_EQ(home->qrcodeProcessItem->ipAddress(), "ABCD1234");
    EXPECT_EQ(home->qrcodeProcessItem->port(), "9000");
    EXPECT_EQ(home->qrcodeProcessItem->macAddress(), "00:12:ab:34:cd:56");
    EXPECT_EQ(navigation->presentedViewController(), nullptr);

    // A picture with no code: the alert, and no entry.
    home->qrcodeProcessItem.reset();
    const auto blank = kit::Image::blank(80, 80, 1, kit::Color::white()).encodePNG();
    std::promise<bool> savedBlank;
    library.saveImageData(blank, "Vistamoor", [&](bool ok, const std::string&, const std::string&) { savedBlank.set_value(ok); });
    ASSERT_TRUE(savedBlank.get_future().get());
    pickIn(0);  // newest first
    EXPECT_FALSE(home->qrcodeProcessItem);
    auto* alert = dynamic_cast<kit::AlertController*>(navigation->presentedViewController());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), "QR Code format does not match!");
}

}  // namespace

namespace {

// Folder mode: a folder row slides its content in; the bar then shows the folder's name and a
// back button titled with the parent's name (none for a first-level folder); back returns level
// by level to the root look.
TEST_F(HomeActionsTest, FoldersSlideInAndBackTitlesFollowTheLevel) {
    // Does the steps of openBook by hand, because the extra folder and the folder mode have to be
    // in place before the launch.
    services.network = network;
    loadFixture("new_schema.sql");
    // "Inner" names the first folder as its parent, which gives the test a second level; it holds
    // no devices, so its page is empty.
    ASSERT_EQ(sqlite(database(), "INSERT INTO ADDRESSGROUP VALUES ('f0000000-0000-0000-0000-000000000003', 'Inner', "
                                 "'f0000000-0000-0000-0000-000000000001', 3, 100, 0);"),
              "");
    launch([](AppSettingContent& s) {
        s.updatedDBV1027 = s.updatedDBV1035 = true;
        s.addrMode = home::kModeFolders;
    });
    openScreen();
    ASSERT_TRUE(home->bCurrentRoot);
    // Selects the folder's row by name. The rows are copied because the tap replaces the list, and
    // the function returns right after it. ADD_FAILURE marks the test as failed but lets it go on.
    auto tapFolder = [&](const std::string& name) {
        const auto rows = home->currentRows();
        for (size_t i = 0; i < rows.size(); ++i)
            if (auto g = std::get_if<std::shared_ptr<GroupItem>>(&rows[i]); g && (*g)->name == name) {
                home->didSelectRow(*home->table, int(i));
                return;
            }
        ADD_FAILURE() << "no folder row " << name;
    };
    auto backTitle = [&]() -> std::string {
        auto item = home->navigationItem().leftBarButtonItem();
        auto* button = item ? dynamic_cast<kit::Button*>(item->customView().get()) : nullptr;
        return button ? button->title() : "<none>";
    };
    auto back = [&] {
        auto item = home->navigationItem().leftBarButtonItem();
        auto* button = item ? dynamic_cast<kit::Button*>(item->customView().get()) : nullptr;
        ASSERT_NE(button, nullptr);
        // Sends the touch event through the control, so the action wired to the button is tested
        // and not just the method behind it.
        button->sendActions(kit::TouchUpInside);
        pass(0.5);
    };

    tapFolder("First");
    pass(0.5);
    EXPECT_FALSE(home->bCurrentRoot);
    EXPECT_EQ(home->title(), "First");
    EXPECT_EQ(backTitle(), "") << "a first-level folder's back button has no title";
    // Devices come first and the subfolder after them.
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"Alpha gate", "Mid hall", "Inner"}));

    tapFolder("Inner");
    pass(0.5);
    EXPECT_EQ(home->title(), "Inner");
    EXPECT_EQ(backTitle(), "First");
    EXPECT_TRUE(shownNames().empty());

    // Going back from the second level must show the first folder again with its untitled button,
    // and not jump straight to the root.
    back();
    EXPECT_EQ(home->title(), "First");
    EXPECT_EQ(backTitle(), "");
    back();
    EXPECT_TRUE(home->bCurrentRoot);
    EXPECT_EQ(home->title(), "");
    // Compares the objects and not their looks: the very button that stood there at the start has
    // to be back in the bar.
    EXPECT_EQ(home->navigationItem().leftBarButtonItem(), home->aboutButton) << "the root look is back";
    EXPECT_EQ(home->curShowGroupItem_->uuid, app::kRootGroupUUID);
}

}  // namespace

namespace {

// The wizard's record comes back as a new entry in the editor: the address or, with the
// host-name flag, the host name; full-width fields taken whole; the record consumed once.
TEST_F(HomeActionsTest, TheWizardRecordBecomesTheNewEntry) {
    openBook();
    struct Case {
        int32_t useHostName;
        std::string expectedAddress;
    } const cases[] = {{0, "192.168.1.77"}, {1, "cam.example.net"}};
    for (const Case& c : cases) {
        SearchDeviceRecord record;
        // Zeroes the whole record, so every field not set below reads as empty or 0 and the copied
        // strings end in a NUL.
        std::memset(&record, 0, sizeof record);
        std::strcpy(record.ip, "192.168.1.77");
        std::strcpy(record.ddns, "cam.example.net");
        std::memset(record.mac, 'A', sizeof record.mac);  // no NUL: the field is read to its end
        std::strcpy(record.user, "admin");
        std::strcpy(record.password, "pw");
        record.port = 8080;
        // The command field carries the host-name flag here: with 0 the entry takes the ip field,
        // with 1 the ddns field. Both are filled, so a mix-up shows.
        record.command = c.useHostName;
        home->setPSearchInfo(record);
        home->setIViewState(home::kStateWizardNewEntry);
        // Coming back to the screen is what starts the work: it finds the wizard state and the
        // waiting record and opens the editor on the new entry.
        returnToHome();
        ASSERT_EQ(home->iViewState(), home::kStateEditorNew) << c.useHostName;
        ASSERT_TRUE(home->curProcessItem);
        EXPECT_EQ(home->curProcessItem->name(), "New Item");
        EXPECT_EQ(home->curProcessItem->ipAddress(), c.expectedAddress);
        EXPECT_EQ(home->curProcessItem->port(), "8080");
        EXPECT_EQ(home->curProcessItem->userName(), "admin");
        EXPECT_EQ(home->curProcessItem->password(), "pw");
        // The field holds 32 bytes without a NUL, so 32 letters show that reading stops at the
        // field's end, neither running into the next field nor dropping the last byte.
        EXPECT_EQ(home->curProcessItem->macAddress(), std::string(32, 'A'));
        // One above the last entry's index, so the new entry sorts to the end of the list.
        EXPECT_EQ(home->curProcessItem->sortIndex, home->list().back()->sortIndex + 1);
        EXPECT_FALSE(home->pSearchInfo) << "consumed";
        // Closes the editor and drops its entry, so that the second case starts from a plain
        // screen and cannot pass on the first one's values.
        navigation->dismiss(false);
        pass(1);
        home->curProcessItem.reset();
    }
    // Without a record nothing opens.
    home->setIViewState(home::kStateWizardNewEntry);
    returnToHome();
    EXPECT_FALSE(home->curProcessItem);
}

}  // namespace

namespace {

// The location permission's answer clears the delegate's request flag and, when granted, reads
// the Wi-Fi name unless one is known; the push log's button clears the icon badge.
TEST_F(HomeActionsTest, LocationAnswerReadsTheNetworkNameAndThePushLogClearsTheBadge) {
    openBook();
    // Set by hand as if a request were under way; even a refusal has to clear it, since the
    // request has been answered.
    delegate->isRequestLocationAccess = true;
    home->locationManagerDidChangeAuthorization(kit::LocationAuthorization::Denied);
    EXPECT_FALSE(delegate->isRequestLocationAccess);
    EXPECT_EQ(network->reads, 0);
    home->locationManagerDidChangeAuthorization(kit::LocationAuthorization::AuthorizedWhenInUse);
    EXPECT_EQ(network->reads, 1);
    // The fake does not fill in the name when asked to read it, so the test does it here; the same
    // answer then finds a name and must not ask again.
    network->ssid = "Office";
    home->locationManagerDidChangeAuthorization(kit::LocationAuthorization::AuthorizedWhenInUse);
    EXPECT_EQ(network->reads, 1) << "a known name is kept";

    // Starts from a badge other than 0, so the button's effect is visible.
    app->setApplicationIconBadgeNumber(4);
    delegate->tokenLen = 32;
    home->pushLogButtonClicked();
    EXPECT_EQ(app->applicationIconBadgeNumber(), 0);
}

}  // namespace

// The first appearance with the tone not yet committed registers it with the push server; only a
// registration that succeeded commits it, in the database too.
TEST_F(HomeActionsTest, AnUncommittedToneIsRegisteredAndCommittedOnSuccess) {
    network->reachable = true;
    auto push = std::make_shared<hometest::RecordingPush>();
    // Put into the services before openBook, because the launch works with what it finds there.
    // The test keeps its own pointer, so the count carries on across the restarts.
    services.push = push;
    openBook();
    pass(0.1);
    EXPECT_EQ(push->toneRegistrations, 0) << "a committed tone is not registered again";
    delegate->appSettings->audioCommit = false;  // as a tone change leaves it
    // Written to the database, because the next runs are new delegates that know only what is
    // stored.
    ASSERT_TRUE(delegate->writeAppSettings(true));
    int registrations = 0;
    // The failing result comes first: it must leave the tone uncommitted, which is what makes the
    // next launch try again without further preparation. In the other order the second run would
    // have nothing to register.
    for (int result : {-23, 1}) {
        SCOPED_TRACE(result);
        push->toneResult = result;
        closeScreen();
        delegate.reset();
        app.reset();
        launch();
        openScreen();
        pass(0.1);
        // One registration per run, so the total is 1 after the refusal and 2 after the success.
        // Repeated tries within a run would show here.
        EXPECT_EQ(push->toneRegistrations, ++registrations);
        EXPECT_EQ(home->pushAudioFile(), delegate->appSettings->pushAudioFile) << "what the requests carry";
        // The running flag has to drop after a failure as well as after a success.
        EXPECT_FALSE(delegate->appSettings->audioCommitThreadRun);
        EXPECT_EQ(delegate->appSettings->audioCommit, result == 1);
        const std::string row = sqlite(database(), "SELECT FIELD_TEXT FROM APPSETTINGS;");
        // Checks the stored row besides the live settings, because the next launch decides from
        // the row whether to register again.
        EXPECT_NE(row.find(result == 1 ? "audiocommit=yes" : "audiocommit=no"), std::string::npos) << row;
    }
}
