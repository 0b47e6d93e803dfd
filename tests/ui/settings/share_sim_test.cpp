// The Share switch of a cloud entry against devsim's account service over TLS: the program's
// home screen opens the settings form, the switch sends the buddy action (7) through the account
// client, the entry's share state follows the service's answer and is stored, and the buddy page
// (web-page screen, type 9) opens for an entry without buddies; the page's word at its close
// turns the switch back.
#include <gtest/gtest.h>

#include "cloud/BrowserHost.h"
#include "cloud/BrowserViewController.h"
#include "cloud/CloudAccount.h"
#include "kit/AlertController.h"
#include "tests/support/DevSim.h"
#include "tests/support/TestPki.h"
#include "tests/ui/home/HomeScreenFixture.h"
#include "ui/settings/DetailTableViewController.h"

namespace {

using hometest::sqlite;
using testsupport::testPki;

constexpr const char* kShared = "U1000000-0000-4000-8000-000000000001";
constexpr const char* kUnknown = "U9000000-0000-4000-8000-000000000009";

std::string scenario() {
    return R"({"listeners": [{"name": "cloud", "protocol": "https", "cert": ")" + testPki() +
           R"(/server.pem", "key": ")" + testPki() + R"(/server.key"}],
  "cloud": {"account": {"time": 1800000000, "accounts": [{"account": "ann", "password": "pw", "nickname": "Ann",
      "items": {")" + std::string(kShared) +
           R"(": "c&Shared&admin&pw&10.0.0.9&80&00:AA&0&0&0&0&DVR&&0&0&0&0&USER&0&"}}]}}})";
}

// The web pages the home screen's screens make: the program's web-page screen over a host that
// asks nothing (the page itself is not under test here).
class PageScreens final : public hometest::RecordingScreens {
public:
    std::shared_ptr<kit::ViewController> makeWebPage(int viewType) override {
        auto page = kit::make<cloud::BrowserViewController>(std::make_shared<cloud::BrowserHost>());
        page->viewType = viewType;
        made.push_back(page);
        return page;
    }
    std::vector<std::shared_ptr<cloud::BrowserViewController>> made;
};

class ShareSim : public hometest::HomeScreenTest {
protected:
    // One cloud entry of the account (`uuid`), the account linked; the form open on the entry.
    void start(const std::string& uuid) {
        ASSERT_TRUE(sim.ok()) << sim.error();
        cloud::CloudAccount::Config c;
        c.accountHost = "127.0.0.1:" + std::to_string(sim.port("cloud"));
        c.caFile = testPki() + "/ca.pem";
        c.delegate = [this] { return delegate.get(); };
        engine = std::make_shared<cloud::CloudAccount>(c);
        services.cloudEngine = engine;
        services.network = std::make_shared<apptest::FixedNetwork>();
        screens = pages;
        launch(hometest::convertedBook);
        ASSERT_EQ(sqlite(database(), std::string(hometest::kDeviceTableSql) + R"(
INSERT INTO ADDRESSBOOK2 (FIELD_UUID, FILELD_MODIFYTIME, FIELD_DELETE, FIELD_KIND, FIELD_NAME, FIELD_IP, FIELD_PORT,
  FIELD_USERNAME, FIELD_PASSWORD, FIELD_MAC, FIELD_PUSHNOTIFY, FIELD_SORTINDEX, FIELD_STATUS) VALUES
 (')" + uuid + R"(', 0, 0, 1, 'Shared', '10.0.0.9', 80, 'admin', 'pw', '', 0, 1, 0);)"),
                  "");
        AppCloudInfo& cloud = *delegate->myCloud;
        cloud.account = "ann";
        cloud.setPchAccount("ann");
        cloud.password = "pw";
        cloud.linked = true;
        cloud.firstSync = false;
        openScreen();
        ASSERT_EQ(home->list().size(), 1u);
        entry = home->list().front();
        home->EditButtonPressed();
        home->didSelectRow(*home->table, 0);
        ASSERT_TRUE(apptest::pumpUntil([&] { return form() && form()->currentItem; }));
    }
    ~ShareSim() override {
        // The form's and the page's animations end before the screens go.
        const auto settled = compat::now() + std::chrono::seconds(1);
        apptest::pumpUntil([&] { return compat::now() > settled; });
        closeScreen();
        delegate.reset();
        engine.reset();
    }
    DetailTableViewController* form() {
        auto* nav = dynamic_cast<kit::NavigationController*>(home->editController.get());
        return nav ? dynamic_cast<DetailTableViewController*>(nav->viewControllers().front().get()) : nullptr;
    }
    cloud::BrowserViewController* topPage() {
        auto* nav = dynamic_cast<kit::NavigationController*>(home->editController.get());
        return nav ? dynamic_cast<cloud::BrowserViewController*>(nav->topViewController()) : nullptr;
    }
    bool settled() {
        return apptest::pumpUntil([&] { return !delegate->myCloud->syncProcess && delegate->myCloud->action == 0; });
    }
    std::vector<std::string> buddyRequests() {
        std::vector<std::string> out;
        for (const std::string& r : sim.captured("cloud"))
            if (r.find("/cgi-bin/buddy.cgi") != std::string::npos) out.push_back(r.substr(0, r.find("\r\n")));
        return out;
    }
    // The share bit of the stored status.
    std::string storedShare() {
        return sqlite(database(), "SELECT (FIELD_STATUS >> 1) & 1 FROM ADDRESSBOOK2 WHERE FIELD_UUID='" + entry->uuid() + "';");
    }

    hometest::RealTime realClock;
    compat::ScopedClock realTime{realClock};
    testsupport::DevSim sim{scenario()};
    std::shared_ptr<cloud::CloudAccount> engine;
    std::shared_ptr<PageScreens> pages = std::make_shared<PageScreens>();
    std::shared_ptr<AddrItem> entry;
};

// On: action 7 with the entry's UUID and 1; the entry shares, stored; without buddies the buddy
// page opens to add one. Closing the page with "ShareOff" turns the share off again.
TEST_F(ShareSim, OnSendsTheBuddyActionThenOpensTheBuddyPage) {
    start(kShared);
    form()->shareSwitched(true);
    ASSERT_TRUE(settled()) << sim.log();
    const auto requests = buddyRequests();
    ASSERT_EQ(requests.size(), 1u) << sim.log();
    EXPECT_NE(requests[0].find(std::string("&UUID=") + kShared + "&buddy_can_connect=1 "), std::string::npos)
        << requests[0];
    EXPECT_EQ(delegate->myCloud->cgiRetValue, 0);
    EXPECT_EQ(entry->isShareOn.load(), 1);
    EXPECT_EQ(storedShare(), "1");
    ASSERT_TRUE(apptest::pumpUntil([&] { return topPage() != nullptr; }));
    cloud::BrowserViewController* page = topPage();
    EXPECT_EQ(page->viewType, cloud::BrowserViewController::kShareDevice);
    EXPECT_EQ(page->myAddrItem, entry);
    EXPECT_TRUE(page->bCloudAddBuddy) << "the switch was turned on for an entry without buddies";
    EXPECT_EQ(form()->getViewStatus(), 4);

    // What the page's close does with "ShareOff": the form's switch follows, the status is stored.
    auto link = page->detailController.lock();
    ASSERT_TRUE(link);
    EXPECT_EQ(link.get(), static_cast<cloud::BrowserDetailLink*>(form()));
    link->refreshShareStatus(0);
    EXPECT_EQ(entry->isShareOn.load(), 0);
    EXPECT_EQ(storedShare(), "0");
}

// A refused action leaves the share as stored and opens no page.
TEST_F(ShareSim, ARefusedActionLeavesTheShareAsItWas) {
    start(kUnknown);
    form()->shareSwitched(true);
    ASSERT_TRUE(settled()) << sim.log();
    EXPECT_EQ(buddyRequests().size(), 1u);
    EXPECT_NE(delegate->myCloud->cgiRetValue, 0);
    EXPECT_EQ(entry->isShareOn.load(), 0);
    EXPECT_EQ(storedShare(), "0");
    EXPECT_TRUE(pages->made.empty());
}

// The buddy page from the Details button: no add-buddy flag; while an exchange with the account
// runs, the switch waits for its end and then sends the action.
TEST_F(ShareSim, DetailsOpensTheBuddyPageAndTheSwitchWaitsForTheSynchronisation) {
    start(kShared);
    form()->OpenBuddyView(false);
    ASSERT_TRUE(topPage());
    EXPECT_FALSE(topPage()->bCloudAddBuddy);
    EXPECT_TRUE(buddyRequests().empty());

    delegate->myCloud->syncProcess = true;  // an exchange runs
    form()->shareSwitched(false);
    EXPECT_TRUE(form()->bShareWaitCloudSync);
    kit::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(buddyRequests().empty()) << "nothing is sent while the exchange runs";
    delegate->myCloud->syncProcess = false;
    ASSERT_TRUE(apptest::pumpUntil([&] { return !buddyRequests().empty(); })) << sim.log();
    ASSERT_TRUE(settled());
    EXPECT_NE(buddyRequests()[0].find("&buddy_can_connect=0 "), std::string::npos) << buddyRequests()[0];
    EXPECT_FALSE(form()->bShareWaitCloudSync);
}

}  // namespace
