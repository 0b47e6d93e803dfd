// "Get Type" end to end: the program's home screen over a temporary address book, the settings
// form opened on an entry, and the read against the simulated device, asserted on what the
// device captured and on what the form, the entry and the database show afterwards.
#include <gtest/gtest.h>

#include "BuildPaths.h"
#include "app/AppServices.h"
#include "app/StandardServices.h"
#include "app/VistamoorAppDelegate.h"
#include "compat/Clock.h"
#include "compat/Log.h"
#include "kit/Application.h"
#include "kit/NavigationController.h"
#include "kit/Reachability.h"
#include "kit/RunLoop.h"
#include "kit/Window.h"
#include "tests/app/app_test_support.h"
#include "device/CGICommand.h"
#include "tests/support/DevSim.h"
#include "tests/support/Xvfb.h"
#include "ui/home/AddressbookViewController.h"
#include "ui/settings/AccountTableViewController.h"
#include "ui/settings/CheckListController.h"
#include "ui/settings/DetailTableViewController.h"

using namespace std::chrono_literals;

namespace {

std::string scenario(const std::string& name) {
    return testsupport::readFile(std::string(VM_DEVSIM_SCENARIOS "/") + name);
}

// A scenario whose login reply names no product, so the entry keeps the family it has.
std::string withoutProduct(std::string text) {
    for (const std::string line : {"\"Product-ID-Minor=hx4\",", "\"Product-ID=DVR4\","}) {
        const size_t at = text.find(line);
        if (at != std::string::npos) text.erase(at, line.size());
    }
    return text;
}

using apptest::pumpUntil;

bool anyContains(const std::vector<std::string>& requests, const std::string& text) {
    for (const auto& r : requests)
        if (r.find(text) != std::string::npos) return true;
    return false;
}

// The program's home screen over an address book of one entry at the simulated device.
class GetType : public ::testing::Test {
protected:
    void start(const std::string& deviceScenario, const std::string& password = "admin123") {
        // A lite read runs the web engine, which binds to the first display it meets.
        ASSERT_TRUE(testsupport::sharedXvfb().ok());
        device = std::make_unique<testsupport::DevSim>(deviceScenario);
        ASSERT_TRUE(device->ok()) << device->error();
        std::filesystem::create_directories(dir / "Documents");
        VistamoorAppDelegate::Config config;
        config.paths = app::AppPaths::under(dir.path());
        config.preferredLanguages = std::vector<std::string>{"en-US"};
        config.deviceName = "Test phone";
        config.toneFolder = dir / "sounds";
        delegate = std::make_unique<VistamoorAppDelegate>(config, services);
        app = std::make_unique<kit::Application>(*delegate);
        app->launch({});
        kit::RunLoop::main().runUntilIdle();
        ASSERT_TRUE(delegate->isDBOpened());
        // Past the first start's agreement and privacy pages.
        delegate->appSettings->agreementShowed = delegate->appSettings->privatepolicyShowed = true;
        home = kit::make<AddressbookViewController>(*delegate);
        navigation = std::make_shared<kit::NavigationController>(home);
        window = kit::make<kit::Window>();
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        kit::RunLoop::main().runUntilIdle();

        entry = std::make_shared<AddrItem>();
        entry->setUuid("5D3C0A10-0000-4000-8000-00000000DE30");
        entry->setName("Simulated");
        entry->setIpAddress("127.0.0.1");
        entry->setPort(std::to_string(device->port()));
        entry->setUserName("admin");
        entry->setPassword(password);
        home->curProcessItem = entry;
        home->setIViewState(home::kStateNewApplied);
        home->viewWillAppearManual();
        kit::RunLoop::main().runUntilIdle();
        ASSERT_EQ(home->list().size(), 1u);
    }
    ~GetType() override { stop(); }
    // Ends the program as the destructor does, so that a test can start it again.
    void stop() {
        if (home) pumpUntil([&] { return home->session().runningWorkers() == 0; });
        // The alerts' and the form's animations end before the screens go.
        const auto settled = compat::now() + std::chrono::seconds(1);
        pumpUntil([&] { return compat::now() > settled; });
        if (window) window->setRootViewController(nullptr);
        navigation.reset();
        window.reset();
        home.reset();
        kit::RunLoop::main().runUntilIdle();
        delegate.reset();
        app.reset();
    }

    DetailTableViewController* form() {
        auto* nav = dynamic_cast<kit::NavigationController*>(home->editController.get());
        return nav ? dynamic_cast<DetailTableViewController*>(nav->topViewController()) : nullptr;
    }
    // Opens the form on the entry, as a tap on its row in the edit state does.
    void edit() {
        home->EditButtonPressed();
        home->didSelectRow(*home->table, 0);
        ASSERT_TRUE(pumpUntil([&] { return form() && form()->currentItem; }));
    }
    // "Get Type", and its end.
    void getType() {
        device->clearCaptured();
        form()->getServerType(settings::kTagGetType);
        ASSERT_TRUE(pumpUntil([&] { return !form()->isReading() && form()->threadAction == 0; }));
    }

    // The services the program is launched with; a test replaces some before start().
    AppServices services = AppServices::nullServices();
    apptest::TempDir dir;
    compat::LogCapture log;
    std::unique_ptr<testsupport::DevSim> device;
    std::unique_ptr<VistamoorAppDelegate> delegate;
    std::unique_ptr<kit::Application> app;
    std::shared_ptr<AddressbookViewController> home;
    std::shared_ptr<kit::NavigationController> navigation;
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<AddrItem> entry;
};

TEST_F(GetType, ARecorderWithoutResolutionGetsLoginMachineAndTitlesButNoCapability) {
    start(withoutProduct(scenario("login-dvr-titles.json")));
    entry->webServerID = 40;
    entry->resolution = 0;
    entry->supportArm = 1;
    edit();
    getType();
    const auto requests = device->captured();
    EXPECT_TRUE(anyContains(requests, "/Login.cgi")) << device->log();
    EXPECT_TRUE(anyContains(requests, "Machine.cgi"));
    EXPECT_TRUE(anyContains(requests, "category=DVR.Camera"));
    EXPECT_TRUE(anyContains(requests, "operate=arm"));
    EXPECT_FALSE(anyContains(requests, "Capability.cgi"));
    AddrItem& w = *form()->currentItem;
    EXPECT_EQ(w.webServerID.load(), 40);
    ASSERT_TRUE(w.pDVRCamera());
    EXPECT_STREQ(w.pDVRCamera()->at(0).title, "Front door");
    EXPECT_EQ(w.armValue.load(), 1);
    EXPECT_TRUE(form()->isGetType);
    EXPECT_TRUE(form()->isConfirmed()) << "the MAC address of the reply confirms the address";
    EXPECT_EQ(w.macAddress(), "00:11:22:33:44:66");
    // The address is the stored one, so the stored entry learnt it too, and was written.
    EXPECT_EQ(entry->macAddress(), "00:11:22:33:44:66");
    EXPECT_EQ(apptest::sqlite(dir / "Documents/data.sqlite3", "SELECT FIELD_MAC FROM ADDRESSBOOK2;"),
              "00:11:22:33:44:66");
    EXPECT_FALSE(entry->pDVRCamera()) << "titles reach the stored entry only on Save or Cancel";
}

// The channel-title button reads the titles, then lists them; a row opens its title editor.
TEST_F(GetType, TheChannelTitleButtonOpensTheTitleListAndItsEditor) {
    start(withoutProduct(scenario("login-dvr-titles.json")));
    entry->webServerID = 40;
    entry->resolution = 0;
    edit();
    auto* nav = form()->navigationController();
    form()->getServerType(0);
    ASSERT_TRUE(pumpUntil([&] { return dynamic_cast<CheckListController*>(nav->topViewController()) != nullptr; }))
        << device->log();
    auto* list = dynamic_cast<CheckListController*>(nav->topViewController());
    EXPECT_EQ(list->dataKind, 20);
    const auto titles = list->entries();
    ASSERT_GE(titles.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(titles.begin(), titles.begin() + 4),
              (std::vector<std::string>{"Front door", "Yard", "Garage", "Hall"}));
    list->selectRow(2);
    ASSERT_TRUE(pumpUntil([&] { return dynamic_cast<AccountTableViewController*>(nav->topViewController()); }));
    auto* editor = dynamic_cast<AccountTableViewController*>(nav->topViewController());
    EXPECT_EQ(editor->iMode, 1);
    EXPECT_EQ(editor->navigationItem().title(), "CH3");
    EXPECT_EQ(editor->titleField()->text(), "Garage");
    ASSERT_TRUE(pumpUntil([&] { return !editor->bImageLoading; }));
    EXPECT_TRUE(delegate->isPreviewInUse);
    nav->popViewController(false);
    ASSERT_TRUE(pumpUntil([&] { return nav->topViewController() == list; }));
    EXPECT_FALSE(delegate->isPreviewInUse);
    nav->popViewController(false);
    ASSERT_TRUE(pumpUntil([&] { return form() != nullptr; }));
}

TEST_F(GetType, AFailedCapabilityReadReportsItsErrorAndTheStoredEntryForgetsItsCapabilities) {
    start(withoutProduct(scenario("login-dvr-nocap.json")));
    entry->webServerID = 66;
    entry->bCapValid = 1;
    entry->supportProfile = 1;
    entry->setDeviceName("Old model");
    edit();
    getType();
    EXPECT_TRUE(anyContains(device->captured(), "Capability.cgi")) << device->log();
    ASSERT_TRUE(form()->msgAlert) << "the capability's error is reported";
    EXPECT_EQ(entry->bCapValid.load(), 0);
    EXPECT_EQ(entry->supportProfile.load(), 0);
    EXPECT_EQ(entry->profileIndex.load(), 3);
    EXPECT_EQ(entry->deviceName(), "");
}

TEST_F(GetType, AWrongPasswordShowsTheDevicesRefusalAndConfirmsNothing) {
    start(scenario("login-dvr.json"), "wrong");
    edit();
    getType();
    EXPECT_TRUE(anyContains(device->captured(), "/Login.cgi"));
    ASSERT_TRUE(form()->msgAlert);
    EXPECT_EQ(form()->msgAlert->message(), "The user is wrong or the authority is insufficient!");
    EXPECT_FALSE(form()->isGetType);
    EXPECT_FALSE(form()->isConfirmed());
    EXPECT_EQ(form()->validMAC, "");
}

// The program's network status over a monitor whose facts the test sets: only a reachable
// network lets the read ask the device; otherwise the network's own message, nothing sent.
TEST_F(GetType, ALiteCameraAnswersTheIdentifierQueryOnlyWhenTheNetworkIsReachable) {
    struct Case {
        const char* what;
        kit::ReachabilityFlags facts;
        const char* alert;  // null: the read goes to the device
    } cases[] = {
        {"reachable", {true, false, false}, nullptr},
        {"not reachable", {false, false, false}, "The network isn't available!"},
        {"connection required", {true, true, false}, "Connecting to ISP Server. Try later!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stop();
        std::filesystem::remove_all(dir / "Documents");
        services.network = standardNetworkStatus(kit::Reachability::simulated(c.facts));
        start(scenario("litecam.json"));
        edit();
        getType();
        const auto requests = device->captured();
        if (c.alert) {
            EXPECT_TRUE(requests.empty()) << device->log();
            ASSERT_TRUE(form()->msgAlert);
            EXPECT_EQ(form()->msgAlert->message(), c.alert);
            EXPECT_FALSE(form()->isGetType);
            EXPECT_EQ(form()->currentItem->webServerID.load(), 0);
            continue;
        }
        ASSERT_EQ(requests.size(), 1u) << device->log();
        EXPECT_FALSE(anyContains(requests, "Login.cgi"));
        EXPECT_EQ(form()->currentItem->webServerID.load(), 0xFFFD);
        EXPECT_EQ(settings::deviceTypeLabel(form()->currentItem->deviceName(), form()->currentItem->webServerID),
                  form()->currentItem->deviceName().empty() ? "KORVEL-ITS" : form()->currentItem->deviceName());
        EXPECT_TRUE(form()->isGetType);
    }
}

// A lite camera that knows its account only in the enciphered form of the program's page: the
// page's values, computed under the program's key, log in; under another key they are refused.
std::string liteByCipherOnly() {
    return R"({"listeners": [{"name": "http", "protocol": "litecam", "port": 0}],
  "http": {"user": "admin", "password": "admin\\123", "lite_key": "vistamoor-lite",
           "rtsp_port": 554, "fs_version": "LC-T200_V1.4.2", "uid": "100042", "functions": "PTZ,Audio"}})";
}

std::string storedParam(const apptest::TempDir& dir) {
    return apptest::sqlite(dir / "Documents/data.sqlite3", "SELECT FIELD_PARAM FROM ADDRESSBOOK2;");
}

TEST_F(GetType, TheReadLogsInToALiteCameraWithTheAccountOfTheProgramsPage) {
    const struct {
        const char* what;
        const char* key;  // VISTAMOOR_LITE_KEY; null: the program's default
        bool accepted;
    } cases[] = {
        {"the program's key", nullptr, true},
        {"another key", "not-the-camera's", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        stop();
        std::filesystem::remove_all(dir / "Documents");
        if (c.key) setenv("VISTAMOOR_LITE_KEY", c.key, 1);
        start(liteByCipherOnly(), "admin\\123");
        edit();
        getType();
        unsetenv("VISTAMOOR_LITE_KEY");
        const auto requests = device->captured();
        ASSERT_EQ(requests.size(), 1u) << device->log();
        EXPECT_TRUE(anyContains(requests, "POST /ipcLogin")) << "the lite login, with the page's account";
        AddrItem& w = *form()->currentItem;
        EXPECT_FALSE(w.userEncrypt().empty());
        EXPECT_FALSE(w.passwordEncrypt().empty());
        if (!c.accepted) {
            ASSERT_TRUE(form()->msgAlert) << "the camera refused the account";
            EXPECT_NE(w.webServerID.load(), 0xFFFD);
            continue;
        }
        EXPECT_EQ(w.webServerID.load(), 0xFFFD);
        EXPECT_TRUE(form()->isGetType);
        // Save keeps the page's account (no second run) and the home screen stores it.
        form()->applyAction();
        ASSERT_TRUE(pumpUntil([&] { return !form(); }));
        EXPECT_EQ(entry->userEncrypt(), w.userEncrypt());
        EXPECT_NE(storedParam(dir).find("useren=" + entry->userEncrypt() + ";pwden=" + entry->passwordEncrypt()),
                  std::string::npos)
            << storedParam(dir);
    }
}

// Save of a lite entry without encrypted account runs the page, closes once it has answered and
// stores the account, which the camera then takes.
TEST_F(GetType, SaveStoresTheAccountOfTheProgramsPageWhichTheCameraTakes) {
    start(liteByCipherOnly(), "admin\\123");
    entry->webServerID = 0xFFFD;
    edit();
    form()->applyAction();
    EXPECT_TRUE(form()) << "the form waits for the page";
    ASSERT_TRUE(pumpUntil([&] { return !form(); }));
    ASSERT_FALSE(entry->userEncrypt().empty());
    EXPECT_NE(storedParam(dir).find("useren=" + entry->userEncrypt()), std::string::npos) << storedParam(dir);
    device->clearCaptured();
    auto cgi = home->session().cgiEntry(entry);
    EXPECT_EQ(CGICommand::httpRequestForKorvelLiteBlock(cgi.get(), 0, ""), 1) << device->log();
}

}  // namespace
