// The set-up page in front of the home screen hears what concerns it: a dropped tunnel of its
// own (and the home screen shows no alert for it), the address-book change notification and the
// synchronisation's new entry.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <utility>

#include "app/AppPushNotify.h"
#include "cloud/BrowserViewController.h"
#include "tests/support/Xvfb.h"
#include "tests/ui/home/HomeScreenFixture.h"

namespace hometest {
namespace {

using cloud::BrowserViewController;

class WebPageRoutesTest : public HomeScreenTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(testsupport::sharedXvfb().ok());
        loadFixture("new_schema.sql");
        launch();
        openScreen();
        page = home->makeBrowserPage(BrowserViewController::kWizard);
        navigation->pushViewController(page, false);
        home->setIViewState(home::kStateWizardPage);
        kit::RunLoop::main().runUntilIdle();
    }
    void TearDown() override {
        page.reset();
        closeScreen();
    }
    std::shared_ptr<BrowserViewController> page;
};

TEST_F(WebPageRoutesTest, DropsSyncResultsAndNewEntriesReachThePageInFront) {
    // A drop of another tunnel leaves the page's own; a drop of its own closes it. No alert.
    page->chNATTHost = "MAC00AA";
    page->nNATTInputSocketNum = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    home->session().setDroppedWebNATTID("MAC00BB");
    home->handleNATTLineDrop("Connection is dropped!");
    EXPECT_EQ(page->getValidNATTHost(), "MAC00AA");
    home->session().setDroppedWebNATTID("MAC00AA");
    home->handleNATTLineDrop("Connection is dropped!");
    EXPECT_FALSE(page->getValidNATTHost());
    EXPECT_FALSE(navigation->presentedViewController()) << "no alert of the home screen";

    // The tablet's route (asked on the library's thread): the page takes only its own tunnel.
    page->chNATTHost = "MAC00CC";
    page->nNATTInputSocketNum = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    for (const auto& [id, taken] : {std::pair<std::string, bool>{"MAC00DD", false}, {"MAC00CC", true}}) {
        std::atomic<int> answer{-1};
        std::thread library([&, id = id] { answer = home->tabletRouteLineDrop(id); });
        while (answer == -1) kit::RunLoop::main().runUntilIdle();
        library.join();
        EXPECT_EQ(answer == 1, taken) << id;
        EXPECT_EQ(page->getValidNATTHost().has_value(), !taken) << id;
    }

    // The synchronisation added the camera set up on this page.
    page->wifiMacAddress = "00:11:22:AA:BB:CC";
    delegate->wifiEndWithMac("00:11:22:aa:bb:cc");
    EXPECT_TRUE(page->bFinishWebPage);

    // The address book changed: the notification tells the page.
    page->bFinishWebPage = false;
    auto notice = std::make_unique<AppPushNotify>();
    notice->action = 6;
    notice->alertMsg = "Device Add: Porch";
    delegate->appNotification = std::move(notice);
    home->pushNotification();
    EXPECT_TRUE(page->bFinishWebPage);
}

}  // namespace
}  // namespace hometest
