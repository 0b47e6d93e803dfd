/*
 * Checks the warning about a factory account and the change of account that can follow it. The
 * rule tests call plain functions, while the flow tests drive DefaultAccountFlow against a
 * simulated recorder and a fake set of screens. A login thread blocks inside the flow until a
 * button's action or releaseWait() lets it go. Alerts reach the fake screens through the main run
 * loop, so a test has to pump that loop before it looks for them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>

#include "app/AddrItem.h"
#include "app/DefaultAccount.h"
#include "kit/RunLoop.h"
#include "session_support.h"
#include "tests/support/DevSim.h"

using namespace std::chrono_literals;
using testsupport::makeEntry;

namespace {

// Records what the flow asks of the user interface and the database instead of doing it. Buttons
// are kept with their actions, so a test presses one by calling it.
class TestScreens : public AccountWarningScreens {
public:
    struct Alert {
        std::string message;
        std::vector<Button> buttons;
    };
    void presentAlert(const std::string&, const std::string& message, std::vector<Button> buttons) override {
        std::lock_guard guard(lock);
        alerts.push_back({message, std::move(buttons)});
    }
    void handleAlertClick(int alertId, bool cancel) override {
        std::lock_guard guard(lock);
        clicks.push_back(std::to_string(alertId) + (cancel ? " cancel" : ""));
    }
    // Keeps only the bound values and reports success, so the flow carries on as if the row had
    // been stored.
    bool execSQL(const std::string& sql, const db::Params& params, bool) override {
        std::lock_guard guard(lock);
        writes.push_back(params);
        return true;
    }
    std::string strCancel() const override { return "Dismiss"; }
    // Takes the lock because tests poll it while a login thread is running in the flow.
    size_t alertCount() {
        std::lock_guard guard(lock);
        return alerts.size();
    }

    std::mutex lock;
    std::vector<Alert> alerts;
    std::vector<std::string> clicks;
    std::vector<db::Params> writes;
};

// The account CGI of a recorder with the users admin and boss (supervisors) and viewer (guest);
// adding "failme" fails.
constexpr const char* kAccountDevice = R"({"http": {"routes": [
  {"path": "/cgi-bin/supervisor/PwdGrp.cgi", "action": "list", "body_lines": [
    "0", "OK", "admin.Level=SUPERVISOR", "admin.Lifetime=INFINITE", "boss.Level=SUPERVISOR",
    "viewer.Level=GUEST"]},
  {"path": "/cgi-bin/supervisor/PwdGrp.cgi", "action": "add", "query_contains": "user=failme",
   "status": 500, "reason": "Internal Server Error", "body": "failed"},
  {"path": "/cgi-bin/supervisor/PwdGrp.cgi", "body_lines": ["0", "OK"]}]}})";

// The query's action and the Basic credentials of each captured request.
std::vector<std::string> requestsSeen(const testsupport::DevSim& sim) {
    std::vector<std::string> seen;
    for (const std::string& r : sim.captured()) {
        size_t a = r.find("action=");
        // Takes the text after "action=" up to the next parameter or the space that ends the
        // address: "?action=list HTTP/1.1" gives "list". Both searches expect a request that has
        // an action and Basic credentials.
        std::string action = r.substr(a + 7, r.find_first_of("& ", a) - a - 7);
        size_t auth = r.find("Authorization: Basic ");
        // 21 is the length of "Authorization: Basic ", so this is the encoded part up to the end
        // of the header line.
        seen.push_back(action + " " + r.substr(auth + 21, r.find("\r\n", auth) - auth - 21));
    }
    return seen;
}

class DefaultAccount : public ::testing::Test {
protected:
    // Runs whatever an earlier test left on the shared main loop, so that it does not fire in the
    // middle of this one.
    DefaultAccount() { kit::RunLoop::main().runUntilIdle(); }

    std::shared_ptr<testsupport::TestHost> host = std::make_shared<testsupport::TestHost>();
    DeviceSession session{host, nullptr};
    std::shared_ptr<TestScreens> screens = std::make_shared<TestScreens>();
    // Declared last and so destroyed first, while the session it was built on still exists.
    DefaultAccountFlow flow{session, screens};
};

}  // namespace

TEST(DefaultAccountRules, WhichAccountsAreWarnedAbout) {
    EXPECT_TRUE(app::isDefaultAccount("admin", "vovad", false));
    EXPECT_FALSE(app::isDefaultAccount("admin", "other", false));
    EXPECT_FALSE(app::isDefaultAccount("Admin", "vovad", false));
    // With the last argument true the password no longer counts, but the name still must match, as
    // the "root" line shows. Names are compared with regard to case.
    EXPECT_TRUE(app::isDefaultAccount("admin", "other", true));
    EXPECT_FALSE(app::isDefaultAccount("root", "vovad", true));
}

TEST(DefaultAccountRules, TheFactoryAccountIsASetting) {
    struct Case {
        const char* name;
        const char* user;      // VISTAMOOR_FACTORY_USER; null: unset
        const char* password;  // VISTAMOOR_FACTORY_PASSWORD; null: unset
        const char* wantUser;
        const char* wantPassword;
    } cases[] = {
        {"unset", nullptr, nullptr, "admin", "vovad"},
        {"empty reads as unset", "", "", "admin", "vovad"},
        {"both set", "root", "s3cret", "root", "s3cret"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A null leaves the variable unset, while "" sets it to an empty value; both must lead to
        // the built-in account.
        if (c.user) setenv("VISTAMOOR_FACTORY_USER", c.user, 1);
        if (c.password) setenv("VISTAMOOR_FACTORY_PASSWORD", c.password, 1);
        EXPECT_EQ(app::kDefaultUser(), c.wantUser);
        EXPECT_EQ(app::kDefaultPassword(), c.wantPassword);
        // The warning follows the setting.
        EXPECT_TRUE(app::isDefaultAccount(c.wantUser, c.wantPassword, false));
        // Once the setting names root, the built-in pair is an ordinary account and no longer
        // warned about.
        EXPECT_EQ(app::isDefaultAccount("admin", "vovad", false), std::string(c.wantUser) == "admin");
        // The environment belongs to the whole process, so a value left here would leak into the
        // next case and into later tests.
        unsetenv("VISTAMOOR_FACTORY_USER");
        unsetenv("VISTAMOOR_FACTORY_PASSWORD");
    }
}

TEST(DefaultAccountRules, DeniedAccessAlerts) {
    EXPECT_FALSE(app::deniedAlert(6, "en", "Dismiss"));
    EXPECT_FALSE(app::deniedAlert(-1, "en", "Dismiss"));
    auto photos = app::deniedAlert(0, "EN", "Dismiss");
    ASSERT_TRUE(photos);
    EXPECT_EQ(photos->title, "User denied access");
    EXPECT_EQ(photos->message,
              "The user has denied the application access to their Photos. Please open it in iPhone Settings.");
    EXPECT_EQ(photos->cancelTitle, "Dismiss");
    // For "fr" the text is English and the passed caption "Annuler" is replaced by "Cancel". "EN"
    // above and "zh-Hant" below keep the caption they are given.
    auto cellular = app::deniedAlert(4, "fr", "Annuler");
    ASSERT_TRUE(cellular);
    EXPECT_EQ(cellular->title, "Cellular Data is Turned Off for this mobile device");
    EXPECT_EQ(cellular->cancelTitle, "Cancel");
    EXPECT_EQ(app::deniedAlert(5, "zh-Hant", "X")->cancelTitle, "X");
}

TEST_F(DefaultAccount, ChangeBranchesAgainstTheDevice) {
    testsupport::DevSim sim(kAccountDevice);
    ASSERT_TRUE(sim.ok()) << sim.error();
    // Each row takes one branch. The same name needs a single update. A new name is looked up,
    // added, and followed by a del under the new credentials. An existing supervisor is tried with
    // its own password by a second list. A guest, a name already taken with encryption on, and a
    // failed add stop with an alert.
    struct Case {
        const char* user;
        const char* password;
        bool encrypted;
        int result;
        std::vector<std::string> requests;  // action and Basic credentials, in order
        const char* alert;                  // or null
    } cases[] = {
        // admin:vovad = YWRtaW46dm92YWQ=, admin:n3w = YWRtaW46bjN3, newboss:pw = bmV3Ym9zczpwdw==,
        // boss:pw = Ym9zczpwdw==
        {"admin", "n3w", false, -12, {"update YWRtaW46dm92YWQ="}, nullptr},
        {"newboss", "pw", false, -12,
         {"list YWRtaW46dm92YWQ=", "add YWRtaW46dm92YWQ=", "del bmV3Ym9zczpwdw=="}, nullptr},
        {"boss", "pw", false, -12, {"list YWRtaW46dm92YWQ=", "list Ym9zczpwdw==", "del Ym9zczpwdw=="}, nullptr},
        {"viewer", "pw", false, -2, {"list YWRtaW46dm92YWQ="},
         "The user is wrong or the authority is insufficient!"},
        {"boss", "pw", true, -96, {"list YWRtaW46dm92YWQ="}, "This username already exists on your device."},
        {"failme", "pw", false, 0, {"list YWRtaW46dm92YWQ=", "add YWRtaW46dm92YWQ="}, "Failed to modify account!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        sim.clearCaptured();
        auto entry = makeEntry(0, "127.0.0.1", sim.port());
        entry->connectMethod = 1;
        entry->setPassword("vovad");
        entry->bEncryptAuth = c.encrypted ? 1 : 0;
        flow.setCurLoginItem(entry);
        // The screens collect over all cases, so each one is measured against the counts at its
        // start.
        const size_t alertsBefore = screens->alertCount();
        const size_t writesBefore = screens->writes.size();

        app::PendingAccount pending;
        std::strcpy(pending.chActModifyUser, c.user);
        std::strcpy(pending.chActModifyPwd, c.password);
        session.setPendingAccount(pending);
        // Called directly on the test thread, so it has returned before the loop is run for
        // anything it posted there.
        flow.modifyAccountCGIRequestThread();
        kit::RunLoop::main().runUntilIdle();

        EXPECT_EQ(flow.iActModifyRet, c.result);
        EXPECT_EQ(requestsSeen(sim), c.requests);
        if (c.result == -12) {
            EXPECT_EQ(entry->userName(), c.user);
            EXPECT_EQ(entry->password(), c.password);
            ASSERT_EQ(screens->writes.size(), writesBefore + 1);
            EXPECT_EQ(screens->writes.back(), (db::Params{c.user, c.password, entry->uuid()}));
        } else {
            // When the change fails, the entry must keep its old name and nothing may be written,
            // or the next login would use an account the recorder does not have.
            EXPECT_EQ(entry->userName(), "admin");
            EXPECT_EQ(screens->writes.size(), writesBefore);
        }
        if (c.alert) {
            ASSERT_EQ(screens->alertCount(), alertsBefore + 1);
            EXPECT_EQ(screens->alerts.back().message, c.alert);
        } else {
            EXPECT_EQ(screens->alertCount(), alertsBefore);
        }
    }
}

TEST_F(DefaultAccount, LoginThreadWaitsForTheUsersAnswer) {
    auto entry = makeEntry(0, "127.0.0.1", 80);
    entry->setPassword("vovad");
    // Not the factory account: no warning, the login goes on.
    auto other = makeEntry(0, "127.0.0.1", 80);
    // Called on the test thread itself: if this account caused a wait, the test would hang here.
    flow.handleDefaultAccount(other);
    EXPECT_EQ(flow.iActModifyRet, 1);
    EXPECT_EQ(screens->alertCount(), 0u);

    // Needs its own thread, since the call blocks until the alert is answered and the main loop
    // has to keep running to show it.
    auto login = std::async(std::launch::async, [&] { flow.handleDefaultAccount(entry); });
    while (screens->alertCount() == 0) kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(screens->alerts[0].message,
              "Please be advised to modify the default account to ensure your information security.");
    ASSERT_EQ(screens->alerts[0].buttons.size(), 2u);
    EXPECT_EQ(screens->alerts[0].buttons[1].title, "Remind me later");
    EXPECT_EQ(login.wait_for(50ms), std::future_status::timeout) << "the login waits while the alert is up";
    // Pressing "Remind me later" is what ends the wait. It is reported as a cancel click on alert
    // 121, and the entry is marked as a cancelled login.
    screens->alerts[0].buttons[1].action();
    login.get();
    EXPECT_EQ(flow.iActModifyRet, 1);
    EXPECT_TRUE(entry->bCancelLogin);
    EXPECT_FALSE(flow.bAccountModifying);
    EXPECT_EQ(screens->clicks, std::vector<std::string>{"121 cancel"});
}

// The program ends while the warning (or the account form it opened) is up: the waiting login
// is let go, so the session can join it.
TEST_F(DefaultAccount, TeardownReleasesTheWaitingLogin) {
    auto entry = makeEntry(0, "127.0.0.1", 80);
    entry->setUserName("admin");
    entry->setPassword("vovad");
    std::thread login([&] { flow.handleDefaultAccount(entry); });
    // Bounded to 5000 rounds of at least a millisecond each, so an alert that never comes ends in
    // a failed check and not in an endless loop.
    for (int i = 0; i < 5000 && screens->alertCount() == 0; ++i) {
        kit::RunLoop::main().runUntilIdle();
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(screens->alertCount(), 1u);
    EXPECT_TRUE(flow.actionAlert);
    // No button is pressed, so this call alone must wake the login; otherwise the join below would
    // not return.
    flow.releaseWait();
    login.join();
    EXPECT_FALSE(flow.bAccountModifying);
}
