// The search screen, headless, against simulated devices in a network namespace: its rows, the
// cloud account check by framed command 11, and the hand-over of a device to the entry form.
#include <filesystem>

#include "BuildPaths.h"
#include "app/AddrItem.h"
#include "compat/Clock.h"
#include "discovery/DeviceNetworkViewController.h"
#include "discovery/SearchDetailViewController.h"
#include "discovery/SearchViewController.h"
#include "kit/NavigationController.h"
#include "kit/Render.h"
#include "tests/discovery/search_screen_fixture.h"
#include "tests/support/ReviewedPicture.h"

using namespace discovery_test;

namespace {

// The MAC endings 01 to 04 tie a device here to its row below. Only the two framed devices carry a
// CloudLoginName, and only 00:03 has a canned reply to command 11, a refusal with its reason.
const char* kDevices = R"([
  {"form": "legacy", "mac": "00:11:22:00:00:01", "ip": "10.215.0.9", "port": 80, "type_id": 160,
   "network_type": "STATIC", "ddns": "nvr.example"},
  {"form": "framed", "mac": "00:11:22:00:00:02", "ip": "10.215.0.10", "port": 8080, "device_type": "DVR",
   "network_type": "DHCP", "extra_pairs": "CloudLoginName=owner"},
  {"form": "framed", "mac": "00:11:22:00:00:03", "ip": "10.215.0.11", "port": 80, "device_type": "NVR",
   "network_type": "DHCP", "extra_pairs": "CloudLoginName=other",
   "framed": {"11": [{"body": "ResultCode=1&Reason=Wrong cloud password"}]}},
  {"form": "xml", "mac": "00:11:22:00:00:04", "ip": "10.215.0.30", "web_port": "8080"}
])";

class SearchScreen : public SearchScreenTest {
protected:
    // Each test starts here, because the addresses it looks up exist only in kDevices.
    void open() { openOn(kDevices); }
};

TEST_F(SearchScreen, ListsEveryKindOfDevice) {
    open();
    ASSERT_EQ(screen->searchCount(), 4);
    struct Row {
        const char* address;
        const char* kind;
        bool cloudIcon;
    } rows[] = {
        {"10.215.0.10:8080", "DVR  00:11:22:00:00:02", true},
        {"10.215.0.11", "NVR  00:11:22:00:00:03", true},
        {"10.215.0.30:8080", "KORVEL-ITS  00:11:22:00:00:04", false},
        {"10.215.0.9", "NVR  00:11:22:00:00:01", false},
    };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(screen->addressLine(i), rows[i].address) << i;
        EXPECT_EQ(screen->kindLine(i), rows[i].kind) << i;
        kit::TableViewCell* cell = screen->table()->cellForRow(kit::IndexPath{0, i});
        // Ends the test on a missing cell, which the next line would otherwise dereference.
        ASSERT_TRUE(cell) << i;
        // Tag 3 is the cloud icon. It is found hidden or visible, so the expected flag is compared
        // with the negation.
        EXPECT_EQ(!cell->contentView().viewWithTag(3)->isHidden(), rows[i].cloudIcon) << i;
    }
    const auto check = testsupport::checkReviewedPicture(
        kit::renderToImage(*window, 1), std::filesystem::path(VM_SOURCE_DIR) / "tests/discovery/fixtures/search_list.png");
    EXPECT_TRUE(check.mismatch.empty()) << check.mismatch;

    // A reload while the list is dragged does nothing.
    screen->scrollViewWillBeginDragging(*screen->table());
    screen->reloadAction();
    EXPECT_FALSE(screen->isWorking());
    screen->scrollViewDidEndDragging(*screen->table(), false);
    // Counted after the ignored reload, so the one extra request at the end belongs to the second
    // reload alone.
    const size_t searches = sim->captured("discovery").size();
    screen->reloadAction();
    // Checked before settle(), since the search is in progress only until its replies are handled.
    EXPECT_TRUE(screen->isWorking());
    settle();
    EXPECT_EQ(sim->captured("discovery").size(), searches + 1);
}

TEST_F(SearchScreen, CloudAccountIsCheckedByCommand11) {
    open();
    tap(rowOf("10.215.0.11"));
    ASSERT_TRUE(screen->isCloudAccountShown());
    // Thirty-two characters are refused on the screen itself, before any request. The password is
    // acceptable, as it stays "pw" for the next attempt, which does reach the device.
    screen->cloudAccountField()->setText(std::string(32, 'a'));
    screen->cloudPasswordField()->setText("pw");
    const size_t sent = sim->captured("discovery").size();
    screen->applyAction(nullptr);
    EXPECT_FALSE(screen->isWorking());
    ASSERT_TRUE(screen->msgAlert);
    EXPECT_EQ(screen->msgAlert->message(), "Invalid data!");
    EXPECT_EQ(sim->captured("discovery").size(), sent) << "nothing sent";
    // Dismissed so that the alert examined next can only come from the device's refusal.
    screen->msgAlert->chooseAction("OK");

    // Refused: the device's reason.
    screen->cloudAccountField()->setText("me");
    screen->applyAction(nullptr);
    settle();
    ASSERT_TRUE(screen->msgAlert);
    EXPECT_EQ(screen->msgAlert->message(), "Wrong cloud password");
    screen->msgAlert->chooseAction("OK");
    // Puts the account panel away before another row is tapped.
    screen->cancelAction(nullptr);
    EXPECT_FALSE(screen->isCloudAccountShown());

    // Accepted: the account is kept, the device is queried, and its settings open.
    tap(rowOf("10.215.0.10"));
    screen->cloudAccountField()->setText("owner");
    screen->cloudPasswordField()->setText("secret");
    screen->applyAction(nullptr);
    settle();  // the check
    settle();  // the query that follows
    EXPECT_FALSE(screen->isCloudAccountShown());
    std::string account, pwd;
    screen->getCloudAccount(account, pwd);
    EXPECT_EQ(account, "owner");
    EXPECT_EQ(pwd, "secret");
    const auto requests = sim->captured("discovery");
    // The check is the last request but one, with the query after it. With fewer than two requests
    // the unsigned subtraction below would wrap to a huge index.
    ASSERT_GE(requests.size(), 2u);
    const std::string check = requests[requests.size() - 2];
    // The text starts after 36 bytes of framing, and the command number sits within those, at byte
    // 24.
    EXPECT_EQ(check.substr(36), "Username=owner&Password=secret");
    EXPECT_EQ(static_cast<uint8_t>(check[24]), 11);
    clock->advance(std::chrono::seconds(1));  // the push
    kit::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(dynamic_cast<SearchDetailViewController*>(nav->topViewController())) << "the network settings";
}

TEST_F(SearchScreen, AddToFillsTheEntryForm) {
    open();
    const int nvr = rowOf("10.215.0.9");
    tap(nvr);
    // The row opens its network settings; back on the list, "Add to" hands the row over.
    clock->advance(std::chrono::seconds(1));
    kit::RunLoop::main().runUntilIdle();
    ASSERT_TRUE(dynamic_cast<SearchDetailViewController*>(nav->topViewController()));
    // Popped without animation, so running the loop is enough and the clock need not move. The
    // tapped row stays selected, and addTo() works on that selection.
    nav->popViewController(false);
    kit::RunLoop::main().runUntilIdle();
    screen->addTo();
    // A static device asks for the kind of address; unanswered, the question goes after 3 s.
    ASSERT_TRUE(screen->msgAlert);
    EXPECT_EQ(screen->msgAlert->message(), "Select network");
    // The two steps bracket the 3 s limit: at 2.9 s the question is still up, at 3.1 s it is gone.
    clock->advance(std::chrono::milliseconds(2900));
    EXPECT_TRUE(screen->isAlertShow);
    clock->advance(std::chrono::milliseconds(200));
    kit::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(screen->isAlertShow);
    EXPECT_EQ(nav->topViewController(), screen.get()) << "the screen stays";
    clock->advance(std::chrono::seconds(1));  // its fade
    kit::RunLoop::main().runUntilIdle();

    screen->addTo();
    ASSERT_TRUE(screen->msgAlert);
    ASSERT_TRUE(screen->msgAlert->chooseAction("DDNS"));
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(form->currentItem->ipAddress(), "nvr.example");
    EXPECT_EQ(form->currentItem->port(), "80");
    EXPECT_EQ(form->currentItem->macAddress(), "00:11:22:00:00:01");
    EXPECT_EQ(nav->topViewController(), form.get()) << "back to the entry form";
}

TEST_F(SearchScreen, CameraRowHandsItsAddressOver) {
    open();
    tap(rowOf("10.215.0.30"));
    // The cast gives null if any other screen is on top, so it is asserted before use.
    auto* camera = dynamic_cast<DeviceNetworkViewController*>(nav->topViewController());
    ASSERT_TRUE(camera) << "the camera's settings open";
    clock->advance(std::chrono::seconds(1));  // the push
    kit::RunLoop::main().runUntilIdle();
    window->layoutIfNeeded();
    // The pointer is borrowed from the navigation stack, which this action returns to the form, so
    // nothing below uses it.
    camera->addToAction();
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(form->currentItem->ipAddress(), "10.215.0.30");
    EXPECT_EQ(form->currentItem->port(), "8080");
    EXPECT_EQ(form->currentItem->macAddress(), "00:11:22:00:00:04");
    EXPECT_EQ(form->currentItem->userName(), "");
    EXPECT_EQ(nav->topViewController(), form.get()) << "back to the entry form";
}

TEST_F(SearchScreen, PushAlertWaitsForTheScreensOwnAlert) {
    open();
    EXPECT_TRUE(screen->canHandlePushNotification());
    EXPECT_TRUE(form->canHandlePushNotification()) << "the form answers as its search screen";
    // Set directly instead of tapping, which would push the network settings over the list.
    screen->selectRow = rowOf("10.215.0.9");
    screen->addTo();  // a static device: "Select network"
    ASSERT_TRUE(screen->isAlertShow);
    EXPECT_FALSE(screen->canHandlePushNotification());
    EXPECT_FALSE(form->canHandlePushNotification());

    // "View": the question goes, and the form closes.
    form->handlePushNotification();
    kit::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(screen->isAlertShow);
    EXPECT_FALSE(screen->msgAlert);
    EXPECT_EQ(nav->topViewController(), form.get());
    EXPECT_EQ(host->closed, 1);
}

}  // namespace
