// The settings form reached from the home screen over a real database: Add opens it on a new
// entry, typed values are saved and stored; a row tapped in the edit state opens it on that
// entry, and a name-only edit keeps what the device told. The stored rows are read back with
// the sqlite3 tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "kit/Label.h"
#include "kit/NavigationController.h"
#include "kit/Render.h"
#include "kit/Screen.h"
#include "kit/TextField.h"
#include "kit/Window.h"
#include "tests/ui/home/HomeScreenFixture.h"
#include "ui/analytics/ScenarioViewController.h"
#include "ui/settings/DetailTableViewController.h"

namespace {

using hometest::findByName;
using hometest::sqlite;

class HomeSettingsForm : public hometest::HomeScreenTest {
protected:
    DetailTableViewController* form() {
        auto* nav = dynamic_cast<kit::NavigationController*>(home->editController.get());
        return nav ? dynamic_cast<DetailTableViewController*>(nav->topViewController()) : nullptr;
    }
    void settle() {
        for (int i = 0; i < 4; ++i) clock.advance(std::chrono::milliseconds(500));
        if (window) window->layoutIfNeeded();
        kit::RunLoop::main().runUntilIdle();
    }
    // Types `text` over the field's text, as a user selecting it all and typing does.
    void type(int tag, const std::string& text) {
        kit::TextField* field = form()->fieldWithTag(tag);
        ASSERT_TRUE(field) << tag;
        ASSERT_TRUE(field->becomeFirstResponder()) << tag;
        field->setSelectedRange({0, field->text().size()});
        field->insertText(text);
        field->resignFirstResponder();
        EXPECT_EQ(field->text(), text) << tag;
    }
    // A device's address, port and account: what a new entry needs besides its title.
    void typeDevice() {
        type(1001, "10.0.0.1");
        type(1002, "80");
        type(1003, "admin");
        type(1004, "pw");
    }
};

TEST_F(HomeSettingsForm, AddOpensTheFormAndSaveStoresTheTypedEntry) {
    launch();
    openScreen();
    home->InsertButtonPressed(false);  // the menu's "Manual"
    settle();
    ASSERT_TRUE(form());
    EXPECT_EQ(home->iViewState(), 2);
    EXPECT_EQ(form()->currentItem->name(), "New Item");
    EXPECT_TRUE(form()->isNewItem);
    ASSERT_TRUE(form()->buttonWithTitle("Local Network Search")) << "a new address entry can search the LAN";
    ASSERT_TRUE(form()->buttonWithTitle("Get Type"));

    type(1000, "Gate");
    type(1001, "http://10.0.0.1");
    type(1002, "8080");
    type(1003, "admin");
    type(1004, "pw");
    form()->applyAction();
    settle();

    EXPECT_FALSE(home->editController) << "the form closed and the home screen released it";
    EXPECT_EQ(home->iViewState(), 0);
    auto gate = findByName(home->list(), "Gate");
    ASSERT_TRUE(gate);
    EXPECT_EQ(gate->ipAddress(), "10.0.0.1");
    EXPECT_EQ(sqlite(database(), "SELECT FIELD_NAME, FIELD_IP, FIELD_PORT, FIELD_USERNAME FROM ADDRESSBOOK2;"),
              "Gate|10.0.0.1|8080|admin");
}

// A new entry's own name is only its Title's hint: typing gives the typed name alone, and
// Ctrl+A selects a Title to type over it.
TEST_F(HomeSettingsForm, TypingANewEntrysTitleGivesTheTypedNameAlone) {
    launch();
    openScreen();
    home->InsertButtonPressed(false);
    settle();
    ASSERT_TRUE(form());
    kit::TextField* title = form()->fieldWithTag(1000);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), "");
    EXPECT_EQ(title->placeholder(), "New Item");
    ASSERT_TRUE(title->becomeFirstResponder());
    kit::Window::sendText("Office NVR");
    EXPECT_EQ(title->text(), "Office NVR");
    kit::Window::sendKey(kit::Key::SelectAll);
    kit::Window::sendText("Gate");
    EXPECT_EQ(title->text(), "Gate");
    title->resignFirstResponder();
    typeDevice();
    form()->applyAction();
    settle();
    EXPECT_FALSE(home->editController);
    EXPECT_EQ(sqlite(database(), "SELECT FIELD_NAME FROM ADDRESSBOOK2;"), "Gate");
}

// A new entry, folder or multi-device view whose Title is left empty is saved under the name
// its hint showed.
TEST_F(HomeSettingsForm, ANewItemLeftUnnamedIsSavedUnderItsHint) {
    const struct {
        int32_t addrMode;
        bool withSender;  // the bar's Add (folders and views) rather than the menu's "Manual"
        const char* hint;
    } cases[] = {{0, false, "New Item"}, {1, true, "New Group"}, {2, true, "New Multiple"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hint);
        launch([&](AppSettingContent& s) {
            hometest::convertedBook(s);
            s.addrMode = c.addrMode;
        });
        openScreen();
        home->InsertButtonPressed(c.withSender);
        settle();
        ASSERT_TRUE(form());
        kit::TextField* title = form()->fieldWithTag(1000);
        ASSERT_TRUE(title);
        EXPECT_EQ(title->placeholder(), c.hint);
        // Focused and left empty.
        ASSERT_TRUE(title->becomeFirstResponder());
        title->resignFirstResponder();
        if (c.addrMode == 0) {
            typeDevice();
        }
        form()->applyAction();
        settle();
        EXPECT_FALSE(home->editController) << "saved and closed";
        std::vector<std::string> names;
        for (const auto& e : home->list()) names.push_back(e->name());
        for (const auto& g : home->groupList()) names.push_back(g->name);
        for (const auto& v : home->multiList()) names.push_back(v->name);
        EXPECT_NE(std::find(names.begin(), names.end(), c.hint), names.end()) << testing::PrintToString(names);
        if (c.addrMode == 0) {
            EXPECT_EQ(sqlite(database(), "SELECT FIELD_NAME FROM ADDRESSBOOK2;"), c.hint);
        }
        closeScreen();
        delegate.reset();
        app.reset();
        std::filesystem::remove_all(documents());
        std::filesystem::create_directories(documents());
    }
}

TEST_F(HomeSettingsForm, AnInvalidPortKeepsTheFormOpenAndStoresNothing) {
    launch();
    openScreen();
    home->InsertButtonPressed(false);
    settle();
    ASSERT_TRUE(form());
    type(1000, "Gate");
    type(1001, "10.0.0.1");
    type(1002, "12a");
    type(1003, "admin");
    type(1004, "pw");
    form()->applyAction();
    settle();
    ASSERT_TRUE(form()) << "still open";
    ASSERT_TRUE(form()->msgAlert);
    EXPECT_EQ(form()->msgAlert->message(), "The <Port> is invalid!");
    EXPECT_EQ(sqlite(database(), "SELECT COUNT(*) FROM ADDRESSBOOK2;"), "0");
}

TEST_F(HomeSettingsForm, NameOnlyEditOfARowKeepsItsDeviceDataInTheDatabase) {
    launch();
    openScreen();
    auto e = std::make_shared<AddrItem>();
    e->setUuid("11111111-1111-1111-1111-111111111111");
    e->setName("Front");
    e->setIpAddress("10.1.0.1");
    e->setPort("80");
    e->setUserName("admin");
    e->setPassword("secret");
    e->setUserEncrypt("dXNlcg==");
    e->setPasswordEncrypt("cGFzcw==");
    e->setMacAddress("00:11:22:33:44:55");
    e->webServerID = 66;
    e->videoSupportCH = 16;
    e->isDVRServer = 1;
    home->curProcessItem = e;
    home->setIViewState(home::kStateNewApplied);
    returnToHome();
    const std::string columns = "SELECT FIELD_NAME, FIELD_MAC, FIELD_SERVERID, FIELD_QUALITY FROM ADDRESSBOOK2;";
    const std::string before = sqlite(database(), columns);
    ASSERT_NE(before.find("Front|00:11:22:33:44:55|"), std::string::npos) << before;

    home->EditButtonPressed();
    home->didSelectRow(*home->table, 0);
    settle();
    ASSERT_TRUE(form());
    EXPECT_FALSE(form()->isNewItem);
    EXPECT_EQ(home->iViewState(), home::kStateEditMode);
    ASSERT_TRUE(form()->fieldWithTag(1000));
    EXPECT_EQ(form()->fieldWithTag(1000)->text(), "Front") << "an existing name is text to edit";
    type(1000, "Back");
    form()->applyAction();
    settle();

    std::string expected = before;
    expected.replace(0, 5, "Back");
    EXPECT_EQ(sqlite(database(), columns), expected);
    EXPECT_EQ(e->macAddress(), "00:11:22:33:44:55");
    EXPECT_EQ(e->webServerID.load(), 66);
}

// A rename of an account entry while an exchange with the account service runs: the form keeps
// its busy view until the exchange has ended (looked at every second), then saves; the row is
// stored and its change sent to the account (action 4).
TEST_F(HomeSettingsForm, RenamingAnAccountEntryDuringAnExchangeSavesAfterIt) {
    auto engine = std::make_shared<hometest::RecordingCloudEngine>();
    services.cloudEngine = engine;
    services.network = std::make_shared<apptest::FixedNetwork>();
    launch(hometest::convertedBook);
    ASSERT_EQ(sqlite(database(), hometest::kDeviceTableSql + std::string(R"(
INSERT INTO ADDRESSBOOK2 (FIELD_UUID, FILELD_MODIFYTIME, FIELD_DELETE, FIELD_KIND, FIELD_NAME, FIELD_IP, FIELD_PORT,
  FIELD_USERNAME, FIELD_PASSWORD, FIELD_MAC, FIELD_SORTINDEX) VALUES
 ('C1000000-0000-4000-8000-000000000001', 0, 0, 1, 'Shop', '10.0.0.1', 80, 'admin', 'pw', '00:AA', 1);
)")),
              "");
    openScreen();
    delegate->myCloud->linked = true;
    delegate->myCloud->syncProcess = true;
    delegate->myCloud->bSyncedCloud = true;  // an account synchronised before: leaving edit mode asks no sync

    home->EditButtonPressed();
    home->didSelectRow(*home->table, 0);
    settle();
    ASSERT_TRUE(form());
    type(1000, "Shop floor");
    form()->applyAction();
    settle();
    ASSERT_TRUE(form()) << "the form waits";
    EXPECT_TRUE(form()->bApplyWaitCloudSync);
    EXPECT_TRUE(home->isActivityShown());
    EXPECT_EQ(sqlite(database(), "SELECT FIELD_NAME, FILELD_MODIFYTIME FROM ADDRESSBOOK2;"), "Shop|0");
    EXPECT_TRUE(engine->actions.empty());

    delegate->myCloud->syncProcess = false;
    settle();
    EXPECT_FALSE(home->editController) << "the Save went on and the form closed";
    EXPECT_FALSE(home->isActivityShown());
    EXPECT_EQ(sqlite(database(), "SELECT FIELD_NAME, FILELD_MODIFYTIME <> 0 FROM ADDRESSBOOK2;"), "Shop floor|1");
    EXPECT_EQ(engine->actions, std::vector<int>{4});
}

// Pictures of the new-entry page, phone and tablet, for review (VM_FORM_SHOTS=DIR keeps them).
TEST_F(HomeSettingsForm, NewEntryPageIsDrawnOnPhoneAndTablet) {
    for (const char* idiom : {"phone", "tablet"}) {
        SCOPED_TRACE(idiom);
        const kit::ScreenFacts facts = std::string(idiom) == "phone" ? kit::phoneScreen() : kit::tabletScreen();
        kit::Screen::main().configure(facts);
        launch();
        openScreen();
        home->InsertButtonPressed(false);
        settle();
        ASSERT_TRUE(form());
        kit::Image drawn = kit::renderToImage(*window, 1);
        EXPECT_GT(drawn.pixelWidth(), 0);
        if (const char* shots = std::getenv("VM_FORM_SHOTS"); shots && *shots) {
            EXPECT_TRUE(drawn.savePNG(std::string(shots) + "/settings-new-entry-" + idiom + ".png"));
        }
        closeScreen();
        delegate.reset();
        app.reset();
    }
    kit::Screen::main().configure(kit::phoneScreen());
}

// The scenario screen's rule page is the home screen's settings form on its rule page: the
// home screen's folder and multi-view editing flags are cleared (they would pick another
// page), and the template's part labels take the application's top bar colour.
TEST_F(HomeSettingsForm, RulePageForTheScenarioScreen) {
    launch();
    openScreen();
    struct NoDevice final : analytics::ScenarioHost {
        int normalCGIRequest(int, int, const std::shared_ptr<AddrItem>&, void*, void*) override { return -1; }
        void startTask(std::function<void()>) override {}
    };
    auto scenario = kit::make<analytics::ScenarioViewController>(std::make_shared<NoDevice>(), 0);
    scenario->pTemplate.reset(new ZKV::_tagZKV_RuleTemplate{});
    scenario->pTemplate->index = 4;
    scenario->pTemplate->pName = analytics::dupText("Turn (Siren,#A1) on");
    analytics::splitTemplateParts(*scenario->pTemplate);
    delegate->appCustom->mainTopBarColor = {0.2, 0.4, 0.6, 1};
    home->bGroupEdit = home->bMultiEdit = true;

    auto page = std::dynamic_pointer_cast<DetailTableViewController>(
        home->makeRulePage(scenario, scenario->pTemplate.get(), nullptr, true));
    ASSERT_TRUE(page);
    EXPECT_FALSE(home->bGroupEdit || home->bMultiEdit);
    EXPECT_EQ(page->page(), DetailTableViewController::Page::Rule);
    EXPECT_EQ(page->scenarioController, scenario);
    navigation->pushViewController(page, false);
    settle();
    ASSERT_EQ(page->pScenarioRule->templateIdx, 4);
    EXPECT_EQ(page->table()->numberOfSections(), 2);
    kit::TableViewCell* description = page->table()->cellForRow({0, 1});
    ASSERT_TRUE(description);
    std::vector<kit::TextRun> runs;
    for (const auto& view : description->contentView().subviews())
        if (auto* label = dynamic_cast<kit::Label*>(view.get()); label && !label->attributedText().empty())
            runs = label->attributedText().runs();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].text + runs[1].text + runs[2].text, "Turn Siren on");
    EXPECT_EQ(runs[1].text, "Siren");
    EXPECT_EQ(runs[1].attributes.color, (kit::Color{0.2, 0.4, 0.6, 1}));
    EXPECT_EQ(runs[0].attributes.color, kit::Color::black());
}

}  // namespace
