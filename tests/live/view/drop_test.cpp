// Dropping one tile of a multi-device view, or the whole view, after a line drop or when the
// relay allowance ran out.
#include <gtest/gtest.h>

#include <algorithm>

#include "kit/RunLoop.h"
#include "live_view_support.h"

using namespace liveviewtest;

namespace {

// The logout hook is a plain function pointer and cannot capture the fixture, so it finds the host
// here. The pointer is valid from SetUp to TearDown.
RecordingHost* g_host = nullptr;
int notedLogout(int channel, int) {
    g_host->note("Live_Logout " + std::to_string(channel));
    return 1;
}

// Logouts are noted in the same host list as the host's own calls, so one comparison checks both
// what was called and in which order.
class Drop : public ::testing::Test {
protected:
    void SetUp() override {
        g_host = host.get();
        view = std::make_shared<VideoViewController>(host, table.records.get());
        LiveClientCalls calls;
        calls.logout = &notedLogout;
        view->setLiveClientCalls(calls);
    }
    void TearDown() override { g_host = nullptr; }

    // A device shown in three tiles, each logged in on its own channel.
    std::shared_ptr<MultiItem> threeTiles(const std::shared_ptr<AddrItem>& device, uint8_t mode) {
        device->isLoginMode = mode;
        device->loginState = 2;
        // In mode 1 the count matches the three logged-in tiles; a shared login does not use it
        // and starts at 0.
        device->indepLoginRefCount = mode == 1 ? 3 : 0;
        auto multi = std::make_shared<MultiItem>();
        for (int i = 0; i < 3; ++i) {
            // Channels run from 1 while subItems is indexed from 0, so dropping subItems[1] logs
            // out channel 2.
            auto sub = makeSub(device, i + 1, i + 1, i + 1);
            sub->bLogined = true;
            multi->subItems.push_back(sub);
        }
        view->setCurMultiItem(multi);
        return multi;
    }

    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    // Declared before the view, which receives a raw pointer to these records; members are
    // destroyed in reverse order, so the view's reference goes first.
    DecodeTable table;
    std::shared_ptr<VideoViewController> view;
};

TEST_F(Drop, ADeviceLoggedInPerTileKeepsItsTunnelUntilItsThirdTileDrops) {
    auto device = makeDevice("cam");
    auto multi = threeTiles(device, 1);
    view->dropConnect(multi->subItems[1]);
    EXPECT_EQ(host->taken(), std::vector<std::string>{"Live_Logout 2"});
    // The count goes from 3 to 2, so the device stays logged in and its tunnel stays open.
    EXPECT_EQ(device->indepLoginRefCount, 2);
    EXPECT_EQ(device->loginState, 2);
    EXPECT_TRUE(multi->subItems[0]->bLogined);
    EXPECT_FALSE(multi->subItems[1]->bLogined);
    view->dropConnect(multi->subItems[0]);
    view->dropConnect(multi->subItems[2]);
    // The list is cumulative and still begins with the first logout. The tunnel closes after the
    // third one, when no tile is left.
    EXPECT_EQ(host->taken(), (std::vector<std::string>{"Live_Logout 2", "Live_Logout 1", "Live_Logout 3",
                                                        "closeNATT cam"}));
    EXPECT_EQ(device->loginState, 0);
}

TEST_F(Drop, DroppingOneTileOfASharedLoginEndsEveryTileOfTheDevice) {
    auto device = makeDevice("nvr", 1);
    auto multi = threeTiles(device, 2);
    for (auto& sub : multi->subItems) sub->loginCH = 1;  // one session carries all three
    // Buffers are allocated first so that the null checks below show they were freed by the drop.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(decode::reallocRawBuffers(table[i], 16, 16, true));
    view->dropConnect(multi->subItems[0]);
    // Three tiles on one session give a single logout, not one per tile.
    EXPECT_EQ(host->taken(), (std::vector<std::string>{"Live_Logout 1", "closeNATT nvr"}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(multi->subItems[i]->bLogined);
        EXPECT_EQ(multi->subItems[i]->loginCH, 0);
        EXPECT_FALSE(table[i].rawBuffer[0]) << "tile " << i << " keeps its picture buffers";
    }
}

TEST_F(Drop, TheWholeViewClosesAndTheRelayAlertShowsOnce) {
    auto device = makeDevice("Front door");
    view->setCurAddrItem(device);
    host->relayStatus = 1;
    view->dropConnect(nullptr);
    EXPECT_TRUE(view->bCloseView());
    EXPECT_TRUE(view->bBaseAlertShow);
    ASSERT_TRUE(view->baseAlert);
    // Holding the first alert keeps its address from being reused, so the comparison below cannot
    // match a new alert by chance.
    auto first = view->baseAlert;
    view->dropConnect(nullptr);
    EXPECT_EQ(view->baseAlert, first);  // not a second alert
    const auto steps = host->taken();
    // The second drop asks the host to close the view again; only the alert is limited to one.
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "popLiveView"), 2);
}

TEST_F(Drop, TheBackgroundCountdownQueuesTheClosingWithOrWithoutASubScreen) {
    view->setCurAddrItem(makeDevice("Front door"));
    // Empties the loop first, because the counts below must include nothing but the queued
    // closing.
    kit::RunLoop::main().runUntilIdle();
    // A covering screen goes with the whole live stack.
    view->setSubScreenFlag(0, true);
    view->handleAppInBackGround();
    // The view is marked closed at once, while the pop itself waits for the main loop.
    EXPECT_TRUE(view->bCloseView());
    EXPECT_EQ(kit::RunLoop::main().runUntilIdle(), 1u);
    EXPECT_EQ(host->taken().back(), "popLiveView");
    EXPECT_FALSE(view->anySubScreenOpen());
    // Clears the closed state for the second round; without it the call would queue nothing, as
    // the last step shows.
    view->externInit();
    view->setSubScreenFlag(0, false);
    view->handleAppInBackGround();
    EXPECT_EQ(kit::RunLoop::main().runUntilIdle(), 1u);
    EXPECT_EQ(host->taken().back(), "popLiveView");
    view->handleAppInBackGround();  // already closed
    EXPECT_EQ(kit::RunLoop::main().runUntilIdle(), 0u);
}

}  // namespace
