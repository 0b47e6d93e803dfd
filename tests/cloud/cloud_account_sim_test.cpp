// The cloud account client against devsim's account and password-reset services over TLS (the
// test certificates; a client trusting another CA is refused), with the delegate launched over a
// temporary data folder and the home screen in a window. Rows are read back with sqlite3.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "cloud/CloudAccount.h"
#include "kit/AlertController.h"
#include "kit/NavigationController.h"
#include "tests/kit/test_peers.h"
#include "tests/support/DevSim.h"
#include "tests/support/TestPki.h"
#include "tests/ui/home/HomeScreenFixture.h"
#include "ui/home/AppSettingTableViewController.h"

namespace {

using hometest::findByName;
using hometest::sqlite;
using testsupport::testPki;

constexpr const char* kPassword = "a&#+%";  // every character the query would otherwise split at
constexpr const char* kItem = "c&Cloud cam&admin&pw&10.0.0.9&80&00:AA&0&0&0&0&DVR&&0&0&0&0&USER&0&";
// A password-reset text as a recorder's screen shows it: 60 characters and more.
const std::string kResetText = "VMRESET" + std::string(60, 'q');

std::string scenario() {
    const std::string tls = R"(", "protocol": "https", "cert": ")" + testPki() + R"(/server.pem", "key": ")" + testPki() +
                            R"(/server.key"})";
    return R"({"listeners": [{"name": "cloud)" + tls + R"(, {"name": "reset)" + tls + R"(],
  "cloud": {"account": {"time": 1800000000, "accounts": [{"account": "ann", "password": "a&#+%", "nickname": "Ann",
      "items": {"U1000000-0000-4000-8000-000000000001": ")" + std::string(kItem) + R"("},
      "online": ["U1000000-0000-4000-8000-000000000001"],
      "device_accounts": {"C1000000-0000-4000-8000-000000000001": ["root", "s'3cret"],
                          "C2000000-0000-4000-8000-000000000002": ["only-a-name"]}}]}},
  "reset": {"password_reset": {"accounts": {"ann": "a&#+%"}, "code": "4711ABCD", "prefix": "VMRESET",
                                       "refuse_prefix": "VMDOWN"}}})";
}

class CountingActivity final : public ActivityIndicator {
public:
    void showActivityView(int style) override { shown.push_back(style); }
    void hideActivityView() override { ++hidden; }
    std::vector<int> shown;
    int hidden = 0;
};

class StubScanner final : public QRScannerLink {};

class CloudAccountSimTest : public hometest::HomeScreenTest {
protected:
    // Launches with the client pointed at the simulator (or at `accountHost` when given) and the
    // rows of `rows` in the device table; the account is `ann` in the state `linked`/`needLink`.
    // With `token`, the push token has come before the home screen appears; without, the
    // start-up timer waits for it beyond the test.
    void start(const std::string& rows, bool linked, bool needLink, const std::string& caFile = "",
               std::optional<std::string> accountHost = std::nullopt, bool token = false) {
        ASSERT_TRUE(sim.ok()) << sim.error();
        cloud::CloudAccount::Config c;
        c.accountHost = accountHost.value_or("127.0.0.1:" + std::to_string(sim.port("cloud")));
        c.passwordResetHost = "127.0.0.1:" + std::to_string(sim.port("reset"));
        c.caFile = caFile.empty() ? testPki() + "/ca.pem" : caFile;
        c.timeZone = "America/Port of Spain";
        c.phoneModel = "Test";
        c.delegate = [this] { return delegate.get(); };
        engine = std::make_shared<cloud::CloudAccount>(c);
        services.cloudEngine = engine;
        services.activity = activity;
        services.network = std::make_shared<apptest::FixedNetwork>();
        launch(hometest::convertedBook);
        ASSERT_EQ(sqlite(database(), hometest::kDeviceTableSql + rows), "");
        AppCloudInfo& cloud = *delegate->myCloud;
        cloud.account = "ann";
        cloud.setPchAccount("ann");
        cloud.password = kPassword;
        cloud.linked = linked;
        cloud.needLink = needLink;
        if (token) {
            delegate->tokenIDStr = "0a0b";
            delegate->tokenLen = 32;
        }
        openScreen();
    }
    ~CloudAccountSimTest() override {
        closeScreen();
        delegate.reset();
        engine.reset();
    }
    // Until the account's request (and its chain) has completed.
    bool settled() {
        return apptest::pumpUntil([&] { return !delegate->myCloud->syncProcess && delegate->myCloud->action == 0; });
    }
    // The captured requests' first lines ("GET /cgi-bin/... HTTP/1.1"), of the account service.
    std::vector<std::string> requestLines(const std::string& listener = "cloud") {
        std::vector<std::string> out;
        for (const std::string& r : sim.captured(listener)) out.push_back(r.substr(0, r.find("\r\n")));
        return out;
    }
    static std::string pathOf(const std::string& line) {
        const size_t start = line.find(' ') + 1;
        const size_t q = line.find_first_of("? ", start);
        std::string path = line.substr(start, q - start);
        const size_t action = line.find("action=");
        if (action != std::string::npos) path += ":" + line.substr(action + 7, line.find_first_of("& ", action) - action - 7);
        return path;
    }
    std::vector<std::string> requestPaths() {
        std::vector<std::string> out;
        for (const std::string& line : requestLines()) out.push_back(pathOf(line));
        return out;
    }
    bool backupEqualsDatabase() {
        return testpeers::shellOutput("cmp -s '" + database() + "' '" + delegate->dataFilePath2() + "' && echo same") ==
               "same\n";
    }

    // The services and their time-outs run in real time here.
    hometest::RealTime realClock;
    compat::ScopedClock realTime{realClock};
    testsupport::DevSim sim{scenario()};
    std::shared_ptr<cloud::CloudAccount> engine;
    std::shared_ptr<CountingActivity> activity = std::make_shared<CountingActivity>();
};

// The home screen's start-up opens the timer, which logs a waiting account in: captcha, login
// with that sid, then the synchronisation, whose reply reaches the address book; one completion
// ends the chain.
TEST_F(CloudAccountSimTest, StartupLoginChainsIntoOneSynchronisation) {
    start("", false, true, "", std::nullopt, true);
    const AppCloudInfo& state = *delegate->myCloud;
    ASSERT_TRUE(apptest::pumpUntil([&] { return state.logined && !state.syncProcess && state.action == 0; }))
        << sim.log();
    EXPECT_EQ(requestPaths(), (std::vector<std::string>{"/cgi-bin/captcha.php", "/cgi-bin/pay.cgi:login_account",
                                                        "/cgi-bin/addressbook.cgi:sync"}));
    const std::vector<std::string> lines = requestLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[1].find("&password=a%26%23%2B%25&sid="), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("&phone_token_id=0a0b&phone_name="), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("&timezone=America%2FPort%20of%20Spain&phone_brand_model=Apple%20Test "), std::string::npos)
        << lines[1];
    EXPECT_NE(lines[2].find("&last_sync_time=-10&"), std::string::npos) << lines[2];
    const AppCloudInfo& cloud = *delegate->myCloud;
    EXPECT_TRUE(cloud.logined);
    EXPECT_TRUE(cloud.linked);
    EXPECT_FALSE(cloud.needLink);
    EXPECT_EQ(cloud.nickName, std::optional<std::string>("Ann"));
    EXPECT_EQ(cloud.cgiRetValue, 0);
    EXPECT_FALSE(cloud.firstSync);
    EXPECT_EQ(cloud.lastSyncTime, 1800000000) << "the synchronisation reply was applied";
    auto cam = findByName(home->list(), "Cloud cam");
    ASSERT_TRUE(cam) << "the synchronisation reply reached the address book";
    EXPECT_EQ(cam->isOnline, 1);
    EXPECT_TRUE(backupEqualsDatabase());
    // Neither the password nor the sid nor the account reaches the log.
    EXPECT_TRUE(log.contains("doCloudLogin url=/cgi-bin/pay.cgi?action=login_account&account_id=***&password=***&sid=***"));
    for (const char* secret : {"a%26%23", "a&#+%", "account_id=ann"}) EXPECT_FALSE(log.contains(secret)) << secret;
}

// A linked account synchronises; a local change is sent (4) and the digest still differs, so the
// check (5) follows; one completion at the end, the database backed up after it.
TEST_F(CloudAccountSimTest, SynchronisationUpdateAndCheckEndOnce) {
    start(R"(
INSERT INTO ADDRESSBOOK2 (FIELD_UUID, FILELD_MODIFYTIME, FIELD_DELETE, FIELD_KIND, FIELD_NAME, FIELD_IP, FIELD_PORT,
  FIELD_USERNAME, FIELD_PASSWORD, FIELD_MAC, FIELD_PUSHNOTIFY, FIELD_SORTINDEX, FIELD_STATUS) VALUES
 ('C1000000-0000-4000-8000-000000000001', 1234, 0, 1, 'Changed here', '10.0.0.1', 80, 'admin', 'pw', '', 0, 1, 0),
 ('C9000000-0000-4000-8000-000000000009', 0, 0, 1, 'Gone there', '10.0.0.2', 80, 'admin', 'pw', '', 0, 2, 0),
 ('L1000000-0000-4000-8000-000000000001', 0, 0, 0, 'Local', '10.0.0.3', 80, 'admin', 'pw', '', 0, 3, 0);
)",
          true, false);
    engine->doCloudAction(cloud::kCloudSync, true);
    ASSERT_TRUE(settled()) << sim.log();
    EXPECT_EQ(requestPaths(), (std::vector<std::string>{"/cgi-bin/addressbook.cgi:sync", "/cgi-bin/addressbook.cgi:update",
                                                        "/cgi-bin/addressbook.cgi:check"}));
    const std::vector<std::string> requests = sim.captured("cloud");
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].rfind("POST ", 0), 0u);
    EXPECT_NE(requests[1].find("\r\n\r\n&data="), std::string::npos) << "the update body";
    EXPECT_EQ(activity->shown, std::vector<int>{2});
    EXPECT_EQ(activity->hidden, 1) << "one completion for the whole chain";
    const AddrItemList list = home->list();
    EXPECT_TRUE(findByName(list, "Cloud cam"));
    EXPECT_TRUE(findByName(list, "Changed here"));
    EXPECT_FALSE(findByName(list, "Gone there")) << "the check removed what the account does not hold";
    EXPECT_TRUE(findByName(list, "Local"));
    EXPECT_EQ(sqlite(database(), "SELECT FIELD_UUID, FILELD_MODIFYTIME FROM ADDRESSBOOK2 ORDER BY FIELD_UUID;"),
              "C1000000-0000-4000-8000-000000000001|0\nL1000000-0000-4000-8000-000000000001|0\n"
              "U1000000-0000-4000-8000-000000000001|0");
    EXPECT_EQ(delegate->myCloud->cgiRetValue, 0);
    EXPECT_TRUE(backupEqualsDatabase());

    // The service now holds the change: a new synchronisation hands it back unchanged.
    sim.clearCaptured();
    delegate->myCloud->lastSyncTime = 0;
    engine->doCloudAction(cloud::kCloudSync, false);
    ASSERT_TRUE(settled());
    EXPECT_EQ(requestPaths(), std::vector<std::string>{"/cgi-bin/addressbook.cgi:sync"}) << "digests agree: no check";
}

// The timer starts only for an account with a name and a password that is linked or waits for
// a link; without a name the account's entries go.
TEST_F(CloudAccountSimTest, TimerNeedsAnAccountToLinkOrSynchronise) {
    start(R"(
INSERT INTO ADDRESSBOOK2 (FIELD_UUID, FIELD_DELETE, FIELD_KIND, FIELD_NAME, FIELD_SORTINDEX) VALUES
 ('C1000000-0000-4000-8000-000000000001', 0, 1, 'Own', 1), ('L1000000-0000-4000-8000-000000000001', 0, 0, 'Local', 2);
)",
          true, false);
    ASSERT_TRUE(apptest::pumpUntil([&] { return delegate->myCloud->autoSyncTimerRun; })) << "opened at start-up";
    EXPECT_FALSE(engine->openCloudTimer()) << "already running";
    engine->closeCloudTimer();
    EXPECT_FALSE(delegate->myCloud->autoSyncTimerRun);
    AppCloudInfo& cloud = *delegate->myCloud;
    struct Case {
        const char* name;
        std::optional<std::string> account;
        bool linked;
        bool opens;
        const char* rows;
    };
    for (const Case& c : {Case{"neither linked nor waiting", "ann", false, false, "Local\nOwn"},
                          Case{"linked", "ann", true, true, "Local\nOwn"},
                          Case{"no name", std::nullopt, true, false, "Local"}}) {
        cloud.account = c.account;
        cloud.linked = c.linked;
        cloud.firstSync = true;
        cloud.enableRefresh = true;
        EXPECT_EQ(engine->openCloudTimer(), c.opens) << c.name;
        EXPECT_EQ(cloud.firstSync, c.opens) << c.name;
        EXPECT_EQ(cloud.enableRefresh, c.account.has_value()) << c.name;
        EXPECT_EQ(sqlite(database(), "SELECT FIELD_NAME FROM ADDRESSBOOK2 ORDER BY FIELD_NAME;"), c.rows) << c.name;
        engine->closeCloudTimer();
    }
    EXPECT_EQ(home->list().size(), 1u);
}

// After a failed tunnel to an account entry the session asks, from its worker, for a
// synchronisation; it runs on the main thread, only for a linked account.
TEST_F(CloudAccountSimTest, SessionAsksForASynchronisation) {
    start("", true, false);
    std::thread([this] { static_cast<SessionHost&>(*home).syncCloudAction(); }).join();
    ASSERT_TRUE(apptest::pumpUntil([&] { return delegate->myCloud->lastSyncTime != 0; })) << sim.log();
    ASSERT_TRUE(settled());
    EXPECT_EQ(requestPaths(), std::vector<std::string>{"/cgi-bin/addressbook.cgi:sync"});
    delegate->myCloud->linked = false;
    home->syncCloudAction();
    kit::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(delegate->myCloud->syncProcess) << "an unlinked account is not synchronised";
}

// Update and check started without a body complete as failures instead of holding the account.
TEST_F(CloudAccountSimTest, UpdateOrCheckWithoutBodyFails) {
    start("", true, false);
    for (int action : {cloud::kCloudUpdate, cloud::kCloudCheck}) {
        delegate->myCloud->postString.reset();
        engine->doCloudAction(action, false);
        EXPECT_TRUE(delegate->myCloud->syncProcess);
        ASSERT_TRUE(settled()) << action;
        EXPECT_EQ(delegate->myCloud->cgiRetValue, -1) << action;
    }
    EXPECT_TRUE(requestPaths().empty());
}

// The service's certificate must chain to the configured CA; an unset host fails at once.
TEST_F(CloudAccountSimTest, UntrustedServiceOrNoHostFails) {
    start("", true, false, testPki() + "/other-ca.pem");
    delegate->myCloud->firstSync = true;
    engine->doCloudAction(cloud::kCloudSync, false);
    ASSERT_TRUE(settled());
    EXPECT_EQ(delegate->myCloud->cgiRetValue, -1);
    EXPECT_TRUE(requestPaths().empty()) << "nothing was sent to an untrusted peer";
    EXPECT_FALSE(delegate->myCloud->bDisplayWarningTitle) << "only -2 and -3 warn";
    EXPECT_TRUE(log.contains("dataTaskWithRequest error:"));
}

TEST_F(CloudAccountSimTest, NoAccountHostFailsAtOnce) {
    start("", true, false, "", std::string());
    engine->doCloudAction(cloud::kCloudSync, false);
    ASSERT_TRUE(settled());
    EXPECT_EQ(delegate->myCloud->cgiRetValue, -1);
    EXPECT_TRUE(log.contains("no account service is set"));
}

// A wrong password on the first synchronisation shows the account warning; the same later not.
TEST_F(CloudAccountSimTest, WrongPasswordWarnsOnTheFirstSynchronisationOnly) {
    start("", true, false);
    delegate->myCloud->password = "wrong";
    for (bool first : {true, false}) {
        delegate->myCloud->firstSync = first;
        delegate->myCloud->bDisplayWarningTitle = false;
        engine->doCloudAction(cloud::kCloudSync, false);
        ASSERT_TRUE(settled());
        EXPECT_EQ(delegate->myCloud->cgiRetValue, -3);
        EXPECT_EQ(delegate->myCloud->bDisplayWarningTitle, first);
    }
}

// A device's account: both values replace the entry's (bound into the statement, so a quote is
// kept); a reply with the name alone changes nothing, in memory or in the database.
TEST_F(CloudAccountSimTest, DeviceAccountNeedsBothValues) {
    start(R"(
INSERT INTO ADDRESSBOOK2 (FIELD_UUID, FILELD_MODIFYTIME, FIELD_DELETE, FIELD_KIND, FIELD_NAME, FIELD_IP, FIELD_PORT,
  FIELD_USERNAME, FIELD_PASSWORD, FIELD_MAC, FIELD_PUSHNOTIFY, FIELD_SORTINDEX, FIELD_STATUS) VALUES
 ('C1000000-0000-4000-8000-000000000001', 0, 0, 1, 'Both', '10.0.0.1', 80, 'old', 'oldpw', '', 0, 1, 0),
 ('C2000000-0000-4000-8000-000000000002', 0, 0, 1, 'Half', '10.0.0.2', 80, 'old', 'oldpw', '', 0, 2, 0);
)",
          true, false);
    struct Case {
        const char* name;
        int result;
        const char* user;
        const char* password;
    };
    for (const Case& c : {Case{"Both", 0, "root", "s'3cret"}, Case{"Half", -1, "old", "oldpw"}}) {
        auto entry = findByName(home->list(), c.name);
        ASSERT_TRUE(entry);
        delegate->myCloud->actionItem = entry;
        engine->doCloudAction(cloud::kCloudDeviceAccount, false);
        ASSERT_TRUE(settled());
        EXPECT_EQ(delegate->myCloud->cgiRetValue, c.result) << c.name;
        EXPECT_EQ(entry->userName(), c.user) << c.name;
        EXPECT_EQ(entry->password(), c.password) << c.name;
        EXPECT_EQ(sqlite(database(), "SELECT FIELD_USERNAME, FIELD_PASSWORD FROM ADDRESSBOOK2 WHERE FIELD_UUID='" +
                                         entry->uuid() + "';"),
                  std::string(c.user) + "|" + c.password)
            << c.name;
    }
}

// The settings page's Logout unlinks the phone: the account's own and buddy entries go, the
// local ones stay, and the page shows the login row alone.
TEST_F(CloudAccountSimTest, LogoutDropsTheCloudEntries) {
    start(R"(
INSERT INTO ADDRESSBOOK2 (FIELD_UUID, FILELD_MODIFYTIME, FIELD_DELETE, FIELD_KIND, FIELD_NAME, FIELD_IP, FIELD_PORT,
  FIELD_USERNAME, FIELD_PASSWORD, FIELD_MAC, FIELD_PUSHNOTIFY, FIELD_SORTINDEX, FIELD_STATUS) VALUES
 ('C1000000-0000-4000-8000-000000000001', 0, 0, 1, 'Own', '10.0.0.1', 80, 'a', 'p', '', 0, 1, 0),
 ('B1000000-0000-4000-8000-000000000001', 0, 0, 2, 'Buddy', '10.0.0.2', 80, 'a', 'p', '', 0, 2, 0),
 ('L1000000-0000-4000-8000-000000000001', 0, 0, 0, 'Local', '10.0.0.3', 80, 'a', 'p', '', 0, 3, 0);
)",
          true, false);
    delegate->myCloud->lastSyncTime = 1234;
    auto page = kit::make<AppSettingTableViewController>(home->makeSettingHost(), false);
    page->settingType = 1;
    home->appSettingController = page;
    home->setIViewState(home::kStateSettings);
    navigation->pushViewController(page, false);
    kit::RunLoop::main().runUntilIdle();
    ASSERT_EQ(page->sections().size(), 3u) << "linked: login, DDNS and password-reset sections";
    page->cloudLogin();
    EXPECT_EQ(activity->shown, std::vector<int>{3});
    ASSERT_TRUE(settled());
    EXPECT_EQ(requestPaths(), std::vector<std::string>{"/cgi-bin/pay.cgi:unlink_phone"});
    const AppCloudInfo& cloud = *delegate->myCloud;
    EXPECT_FALSE(cloud.linked || cloud.logined || cloud.needLink || cloud.enableRefresh);
    EXPECT_EQ(cloud.lastSyncTime, 0);
    const AddrItemList list = home->list();
    EXPECT_FALSE(findByName(list, "Own"));
    EXPECT_FALSE(findByName(list, "Buddy"));
    EXPECT_TRUE(findByName(list, "Local"));
    EXPECT_EQ(sqlite(database(), "SELECT FIELD_NAME FROM ADDRESSBOOK2;"), "Local");
    EXPECT_EQ(page->sections().size(), 1u) << "the page now offers the login alone";
}

// The calendar's Option button opens the settings page of the played device's playback options;
// a changed switch is written to the entry when the page is left.
TEST_F(CloudAccountSimTest, PlaybackOptionsPageFromTheCalendar) {
    start(R"(
INSERT INTO ADDRESSBOOK2 (FIELD_UUID, FIELD_DELETE, FIELD_KIND, FIELD_NAME, FIELD_SORTINDEX) VALUES
 ('L1000000-0000-4000-8000-000000000001', 0, 0, 'Recorder', 1);
)",
          false, false);
    auto entry = findByName(home->list(), "Recorder");
    ASSERT_TRUE(entry);
    home->setCurLoginItem(entry);
    const std::string before = sqlite(database(), "SELECT FIELD_QUALITY FROM ADDRESSBOOK2;");
    ASSERT_TRUE(home->playbackHost().pbPushExternalOptionLayout(nullptr));
    ASSERT_TRUE(apptest::pumpUntil([&] { return !navigation->isTransitioning(); }));
    auto* page = dynamic_cast<AppSettingTableViewController*>(navigation->topViewController());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->settingType, 2);
    EXPECT_EQ(page->pCurItem, entry);
    ASSERT_EQ(page->sections().size(), 2u);
    page->setSwitch({1, 0}, true);  // Alarm
    navigation->popViewController(false);
    ASSERT_TRUE(apptest::pumpUntil([&] { return !navigation->isTransitioning(); }));
    EXPECT_EQ(entry->pbOptionMask.load(), 2);
    EXPECT_NE(sqlite(database(), "SELECT FIELD_QUALITY FROM ADDRESSBOOK2;"), before) << "written with the entry";
}

// The scanned password-reset text goes from the settings page to the password-reset service; the
// answer comes as the code alert or one of three failure alerts.
TEST_F(CloudAccountSimTest, PasswordResetAlerts) {
    start("", true, false);
    auto page = kit::make<AppSettingTableViewController>(home->makeSettingHost(), false);
    page->settingType = 1;
    home->appSettingController = page;
    home->setIViewState(home::kStateSettings);
    navigation->pushViewController(page, false);
    kit::RunLoop::main().runUntilIdle();
    auto scanner = std::make_shared<StubScanner>();  // on screen while the test holds it
    delegate->qrScannerFactory = [scanner](const kit::Rect&, std::weak_ptr<QRScannerDelegate>, const QRScannerOptions&) {
        return scanner;
    };
    struct Case {
        const char* name;
        std::string password, text;
        std::string title, message;
    };
    const std::string entered = "Please enter the verification code on your display screen to reset your password";
    const Case cases[] = {
        {"code", kPassword, kResetText, "4711AB", entered},
        {"no such key", kPassword, "XX" + kResetText, "", "QR Code format does not match!"},
        {"wrong account", "nope", kResetText, "", "ERROR: account or password"},
        {"service down", kPassword, "VMDOWN" + kResetText, "", "Request verify code failed!"},
    };
    for (const Case& c : cases) {
        delegate->myCloud->password = c.password;
        delegate->myCloud->verifyCode = "stale";
        delegate->displayQRCodeScanView(page, false, true);
        ASSERT_TRUE(delegate->scanViewCtrl()) << c.name;
        delegate->scanDecodeString(c.text);
        EXPECT_EQ(activity->shown.back(), 12) << c.name;
        ASSERT_TRUE(settled()) << c.name;
        kit::AlertController* alert = home->presentedAlert();
        ASSERT_TRUE(alert) << c.name;
        EXPECT_EQ(alert->message(), c.message) << c.name;
        if (!c.title.empty()) {
            ASSERT_TRUE(alert->attributedTitle()) << c.name;
            EXPECT_EQ(alert->attributedTitle()->plainText(), c.title) << c.name;
        }
        alert->dismiss(false);
        delegate->scanViewRemoved();
        kit::RunLoop::main().runUntilIdle();
    }
    // A short text is refused on the page itself; nothing is asked.
    sim.clearCaptured();
    delegate->displayQRCodeScanView(page, false, true);
    delegate->scanDecodeString("too short");
    kit::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(requestLines("reset").empty());
    kit::ViewController* shown = page->presentedViewController() ? page->presentedViewController()
                                                                  : navigation->presentedViewController();
    auto* refusal = dynamic_cast<kit::AlertController*>(shown);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->message(), "QR Code format does not match!");
}

}  // namespace
