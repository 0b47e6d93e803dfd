// The status of live frames through the frame callback: tile marks on the decode slots, the
// layout the device reports, the frame-rate-control row write, and nothing more for frames that
// repeat the same status.
#include <gtest/gtest.h>

#include <cstring>

#include "compat/Log.h"
#include "frame_test_host.h"
#include "live/client/frame_record.h"
#include "live/view/StatusRules.h"
#include "tests/decode/DecodeTestSupport.h"
#include "tests/decode/view/ViewTestSupport.h"

using frame_test::LiveScreen;
using frame_test::runMainUntil;
using frame_test::testFolder;

TEST(StatusView, RecorderStatusMarksTilesSwitchesLayoutAndWritesFrameControlOnce) {
    compat::LogCapture quiet;
    LiveScreen screen(testFolder("status-view"));
    auto item = std::make_shared<AddrItem>();
    item->setUuid("rec'4");
    item->webServerID = 90;
    item->isDVRServer = 1;
    item->videoSupportCH = 4;
    item->isNeedDisplayOSD = 1;
    item->loginState = 2;
    item->bFrameCtrlOff = 1;
    screen.view->setCurAddrItem(item);
    screen.view->setBReadyShow(true);
    const auto& clip = view_test::deviceClip(false, 176, 144);
    uint32_t stamp = 0;
    auto feed = [&](size_t n) {
        for (size_t i = 0; i < n; ++i) {
            auto f = frame_test::clipFrame(clip.units[i % clip.units.size()], stamp += 40, 176, 144);
            f.bTextMode = 2;
            std::snprintf(f.szChannel, sizeof f.szChannel, "1,2,3,4");
            std::snprintf(f.szVLoss, sizeof f.szVLoss, "2");
            f.bFrameRateCtrl = 1;
            f.bFrameRateCtrlOn = 1;
            GetBitstream(1, &f, screen.view->callbackToken());
        }
        kit::RunLoop::main().runUntilIdle();
    };
    feed(8);
    EXPECT_EQ(screen.records[1].osdStatus & decode::kOsdVideoLoss, decode::kOsdVideoLoss);
    EXPECT_EQ(screen.records[0].osdStatus & decode::kOsdVideoLoss, 0);
    EXPECT_EQ(screen.view->myView->displayMode, 4);
    EXPECT_EQ(item->bFrameCtrlOff, 0);
    ASSERT_TRUE(runMainUntil([&] { return screen.view->statusRefreshes(liveview::kRefreshDVRCHStatus) >= 1; }, 5));
    EXPECT_EQ(screen.view->statusRefreshes(liveview::kRefreshLiveSubChannel), 1);
    {
        std::lock_guard guard(screen.host->savedLock);
        // The row with its backup, and the entry saved by the frame-control button's refresh.
        EXPECT_EQ(screen.host->dbWrites, (std::vector<int>{11, 9}));
    }
    {
        auto record = screen.view->pCurrentLiveInfo();
        EXPECT_STREQ(record->ch[0].vlossList, "2");
        EXPECT_STREQ(record->ch[0].channelList, "1,2,3,4");
    }
    // The same status again: nothing more.
    std::array<int, 32> before{};
    for (size_t i = 0; i < before.size(); ++i) before[i] = screen.view->statusRefreshCount[i];
    feed(8);
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(screen.view->statusRefreshCount[i], before[i]) << "bit " << i;
    std::lock_guard guard(screen.host->savedLock);
    EXPECT_EQ(screen.host->dbWrites.size(), 2u);
}
