// Channel and split switching through the dispatcher on a device that logs in per channel, on the
// phone (whose tiles scroll back, so groups are padded to whole pages and lists stop at the last
// channel): the lines that reach the live session, the display mask and page kept in the record,
// the tiles that show.
#include <gtest/gtest.h>

#include "compat/Log.h"
#include "frame_test_host.h"
#include "live/view/LivePager.h"
#include "live_view_support.h"
#include "tests/decode/DecodeTestSupport.h"

using frame_test::LiveScreen;
using liveviewtest::Line;
using liveviewtest::takeLines;

namespace {

struct Switcher {
    LiveScreen screen{std::filesystem::path(decode_test::tempDir())};
    std::shared_ptr<AddrItem> item = liveviewtest::makeDevice("nvr", 1);

    explicit Switcher(int channels) {
        LiveClientCalls calls;
        calls.setParameter = &liveviewtest::captureSetParameter;
        screen.view->setLiveClientCalls(calls);
        item->videoSupportCH = uint8_t(channels);
        item->isLoginMode = 2;
        item->webServerID = 98;
        screen.view->setCurAddrItem(item);
        screen.view->viewLiveInitCutMode(-1);
        kit::RunLoop::main().runUntilIdle();
        takeLines();
    }
    std::vector<Line> send(int params) {
        screen.view->sendDeviceCommand(2, params, 0, false, false, false);
        return takeLines();
    }
    int page() { return screen.view->pCurrentLiveInfo()->ch[0].sixCutPage; }
    int shownTiles() {
        int n = 0;
        for (int i = 0; i < decode::kVideoChannelCount; ++i) n += screen.records[i].status == 1;
        return n;
    }
};

}  // namespace

TEST(Switching, SixTilesOfSixteenChannelsStepThroughThePages) {
    compat::LogCapture quiet;
    Switcher s(16);
    ASSERT_EQ(s.screen.view->myView->groupCount(), 18);
    EXPECT_EQ(s.send(liveview::kLayout6), (std::vector<Line>{{1, "video_ch", "1 2 3 4 5 6"}}));
    EXPECT_EQ(s.screen.view->displayCHMask(), 0x3Fu);
    EXPECT_EQ(s.shownTiles(), 6);
    const struct {
        uint32_t mask;
        const char* list;
    } steps[] = {{0xFC0, "7 8 9 10 11 12"}, {0x3F000, "13 14 15 16"}, {0x3F, "1 2 3 4 5 6"}};
    for (const auto& step : steps) {
        EXPECT_EQ(s.send(liveview::kLayout6), (std::vector<Line>{{1, "video_ch", step.list}}));
        EXPECT_EQ(s.screen.view->displayCHMask(), step.mask);
    }
    // One channel, then the page that holds it when the layout comes back.
    EXPECT_EQ(s.send(12), (std::vector<Line>{{1, "video_ch", "13"}}));
    EXPECT_EQ(s.shownTiles(), 1);
    EXPECT_EQ(s.screen.records[12].status, 1);
    EXPECT_EQ(s.screen.view->displayCHMask(), 0x3F000u);
    EXPECT_EQ(s.page(), 2);
    EXPECT_EQ(s.send(liveview::kLayout6), (std::vector<Line>{{1, "video_ch", "13 14 15 16"}}));
    EXPECT_EQ(s.shownTiles(), 6);  // the padded tiles 17 and 18 of the page included
}

TEST(Switching, NineChannelsInFourTilesAndSingleViewWrap) {
    compat::LogCapture quiet;
    Switcher s(9);
    EXPECT_EQ(s.send(liveview::kLayout4), (std::vector<Line>{{1, "video_ch", "1 2 3 4"}}));
    EXPECT_EQ(s.screen.view->displayCHMask(), 0xFu);
    EXPECT_EQ(s.send(liveview::kLayout4), (std::vector<Line>{{1, "video_ch", "5 6 7 8"}}));
    EXPECT_EQ(s.send(liveview::kLayout4), (std::vector<Line>{{1, "video_ch", "9"}}));
    EXPECT_EQ(s.screen.view->displayCHMask(), 0xF00u);
    EXPECT_EQ(s.page(), 2);
    // Single view on channel 9: next wraps to channel 1, previous goes back to 9.
    s.send(8);
    EXPECT_EQ(s.screen.view->pCurrentLiveInfo()->ch[0].curChannel, 9);
    EXPECT_EQ(s.send(liveview::kStepNext), (std::vector<Line>{{1, "video_ch", "1"}}));
    EXPECT_EQ(s.send(liveview::kStepPrevious), (std::vector<Line>{{1, "video_ch", "9"}}));
    // The 9-tile layout of a 9-channel device has one page: choosing it again sends nothing.
    s.send(liveview::kLayout9);
    EXPECT_TRUE(s.send(liveview::kLayout9).empty());
}
