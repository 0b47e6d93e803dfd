// Channel and split switching through the dispatcher on a device that logs in per channel, on the
// phone (whose tiles scroll back, so groups are padded to whole pages and lists stop at the last
// channel): the lines that reach the live session, the display mask and page kept in the record,
// the tiles that show.
#include <gtest/gtest.h>

#include <algorithm>

#include "compat/Log.h"
#include "frame_test_host.h"
#include "kit/TestClock.h"
#include "live/controls/InformationPanelView.h"
#include "live/controls/LivePanelView.h"
#include "live/controls/PanelState.h"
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

    // A recorder of family 98 (`loginMode` 0: one whose picture the device composes, of a family
    // that takes channel lists on its session), set up as the login leaves it.
    explicit Switcher(int channels, int loginMode = 2) {
        LiveClientCalls calls;
        calls.setParameter = &liveviewtest::captureSetParameter;
        screen.view->setLiveClientCalls(calls);
        item->videoSupportCH = uint8_t(channels);
        item->isLoginMode = uint8_t(loginMode);
        item->webServerID = loginMode == 2 ? 98 : 90;
        screen.view->setCurAddrItem(item);
        screen.view->viewLiveInitDisplay2(nullptr);
        kit::RunLoop::main().runUntilIdle();
        takeLines();
    }
    std::vector<Line> send(int params) {
        screen.view->sendDeviceCommand(2, params, 0, false, false, false);
        return takeLines();
    }
    int page() { return screen.view->pCurrentLiveInfo()->ch[0].sixCutPage; }
    app::LiveCHRef record() { return screen.view->liveInfoRecord(1); }
    // Runs what the change left for the main loop (animations of views outside a window end there).
    void settle() { kit::RunLoop::main().runUntilIdle(); }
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

// Single view to single view: the tile coming takes the area's middle from the tile leaving,
// whose stream is no longer decoded; zoom is on for the picture shown.
TEST(Switching, AChannelAloneReplacesTheChannelShownAlone) {
    compat::LogCapture quiet;
    Switcher s(4);
    decode::VideoView& area = *s.screen.view->myView;
    s.send(0);
    EXPECT_EQ(s.send(1), (std::vector<Line>{{1, "video_ch", "2"}}));
    s.settle();
    EXPECT_EQ(s.record()->curChannel, 2);
    EXPECT_EQ(s.screen.records[0].status, 0);
    EXPECT_EQ(s.screen.records[1].status, 1);
    auto covers = [&](const decode::VideoDisplayView& tile) {
        return !tile.isHidden() && tile.bounds().contains(tile.convertPointFrom(area.bounds().center(), &area));
    };
    EXPECT_FALSE(covers(*area.tileAt(0)));
    EXPECT_TRUE(covers(*area.tileAt(1)));
    EXPECT_TRUE(area.bScaleModeOpen);
    // The same channel again changes nothing.
    EXPECT_EQ(s.send(1), (std::vector<Line>{{1, "video_ch", "2"}}));
    EXPECT_EQ(s.screen.records[1].status, 1);
}

// The bottom bar's record button for the channel shown alone: a tile that records keeps it (and
// shows its recording state); a channel without a usable picture cannot be recorded.
TEST(Switching, TheRecordButtonFollowsTheChannelShownAlone) {
    compat::LogCapture quiet;
    const struct {
        const char* name;
        uint16_t vloss, blocked;
        uint8_t marks, recording, covertUnlock, streamFormat;
        uint16_t family;
        bool enabled;
    } cases[] = {
        {"a picture", 0, 0, 0, 0, 0, 1, 98, true},
        {"video loss", 0x2, 0, 0, 0, 0, 1, 98, false},
        {"denied", 0, 0x2, 0, 0, 0, 1, 98, false},
        {"too large for the decoder", 0, 0, 4, 0, 0, 1, 98, false},
        {"covert", 0, 0, 2, 0, 0, 1, 98, false},
        {"covert, shown to this user", 0, 0, 2, 0, 1, 1, 98, true},
        {"recording through a video loss", 0x2, 0, 0, 1, 0, 1, 98, true},
        {"MPEG-4, which is not recorded", 0, 0, 0, 0, 0, 2, 90, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Switcher s(4);
        s.item->webServerID = c.family;
        s.send(0);
        {
            auto record = s.record();
            record->vlossMask = c.vloss;
            record->blockedMask = c.blocked;
            record->bCovertUnlock = c.covertUnlock;
            record->streamFormat = c.streamFormat;
        }
        s.screen.records[1].osdStatus = c.marks;
        s.screen.records[1].record = c.recording;
        s.send(1);
        livecontrols::LivePanelView& bar = *s.screen.view->livePanel;
        EXPECT_EQ(bar.isButtonEnabled(livecontrols::kBarRecord), c.enabled);
        EXPECT_EQ(bar.recMode(), c.recording);
        s.screen.records[1].record = 0;
    }
}

// The information panel follows the channel: its channel row names the channel shown alone and
// the resolution row its picture; a split of channels has no one resolution. A hybrid recorder
// shows no stream facts for a split at all, its record's own forgotten.
TEST(Switching, TheInformationPanelFollowsTheChannelShown) {
    compat::LogCapture quiet;
    Switcher s(4);
    VideoViewController& view = *s.screen.view;
    s.item->webServerID = 90;
    s.item->setIpAddress("10.0.0.9");
    {
        auto record = s.record();
        record->videoWidth = 640;
        record->videoHeight = 360;
        record->quality = 1;
        record->vlossMask = 0x4;  // channel 3 has no picture
    }
    view.toggleInfoPanel(false);
    s.settle();
    ASSERT_TRUE(view.bInfoPanelShow() && view.infoPanel);
    livecontrols::InformationPanelView& panel = *view.infoPanel;
    s.send(0);
    EXPECT_EQ(panel.rowValue(1), "10.0.0.9(CH1)");
    EXPECT_EQ(panel.rowValue(2), "640*360");
    s.send(1);
    EXPECT_EQ(panel.rowValue(1), "10.0.0.9(CH2)");
    EXPECT_EQ(panel.rowValue(3), "HIGH");
    s.item->bHybridDVR = 1;
    view.bPTZFunctionPermit = true;
    s.send(liveview::kLayout4);
    EXPECT_EQ(panel.rowValue(1), "10.0.0.9");
    EXPECT_EQ(panel.rowValue(2), "--");
    EXPECT_EQ(panel.rowValue(3), "--");
    auto record = s.record();
    EXPECT_EQ(record->quality, 15);
    EXPECT_EQ(record->videoWidth, 0);
    EXPECT_EQ(record->liveTileCount, 3) << "the frame rate is counted over the tiles with pictures";
    EXPECT_FALSE(view.bPTZFunctionPermit);
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(view.myView->tileAt(k)->showLoading()) << "tile " << k << " waits";
}

// A guest of a recorder with stream paths gets the feature bar laid out for the channel shown
// alone (it carries the stream controls).
TEST(Switching, AGuestsBarIsLaidOutForTheChannelShownAlone) {
    compat::LogCapture log;
    Switcher s(4);
    s.item->userLevelID = 3;
    s.item->supportStreamPath = 1;
    auto layouts = [&] {
        const auto lines = log.lines();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("UpdateButtonPosition") != std::string::npos; });
    };
    const auto before = layouts();
    s.send(2);
    EXPECT_GT(layouts(), before);
}

// The door panel stays while its door's camera is shown and goes with any other channel.
TEST(Switching, TheDoorPanelGoesWithAnotherChannel) {
    compat::LogCapture quiet;
    Switcher s(4);
    VideoViewController& view = *s.screen.view;
    auto* door = new ZKV::_tagZKV_DoorItem{};
    door->doorIndex = 1;
    door->videoChannel = 1;
    s.record()->capability.pDoorItem = door;
    view.toggleSecondPanel(livecontrols::kPanelPTZ, false);
    view.toggleThirdPanel(livecontrols::kPanelDoor, 0);
    s.settle();
    ASSERT_EQ(view.getThirdPanel(), livecontrols::kPanelDoor);
    s.send(0);
    s.settle();
    EXPECT_EQ(view.getThirdPanel(), livecontrols::kPanelDoor) << "channel 1 is the door's camera";
    s.send(1);
    s.settle();
    EXPECT_EQ(view.getThirdPanel(), livecontrols::kPanelNone);
}

// A recorder of family 98 with live audio hears the channel chosen: "audio_ch" goes with it, the
// entry keeps it, and for 10 s the stream's own audio channel does not override it.
TEST(Switching, TheAudioChannelFollowsTheChannelChosen) {
    compat::LogCapture quiet;
    Switcher s(4);
    s.item->avOption = 3;
    kit::TestClock clock;
    EXPECT_EQ(s.send(2), (std::vector<Line>{{1, "video_ch", "3"}, {1, "audio_ch", "3"}}));
    EXPECT_EQ(s.item->audioActiveCH, 3);
    EXPECT_EQ(s.screen.host->dbWrites, std::vector<int>{10});
    EXPECT_TRUE(s.screen.view->bSkipAudioCHStatus);
    clock.advance(std::chrono::seconds(10));
    EXPECT_FALSE(s.screen.view->bSkipAudioCHStatus);
}

// Portrait, with a panel of the bottom bar open: the taller 2-tile split takes back the height
// the panel moved the video up by, and a shorter layout gives it again; so on the smallest
// phones between 6 tiles and the others.
TEST(Switching, TheVideoMovesForTheLayoutsHeight) {
    compat::LogCapture quiet;
    {
        Switcher s(2);
        VideoViewController& view = *s.screen.view;
        view.toggleSecondPanel(livecontrols::kPanelSplit, false);
        const double raised = view.backView->frame().y();
        ASSERT_TRUE(view.bViewOffset);
        s.send(liveview::kLayout2);
        EXPECT_FALSE(view.bViewOffset);
        EXPECT_EQ(view.backView->frame().y(), raised + 30);
        s.send(0);
        EXPECT_TRUE(view.bViewOffset);
        EXPECT_EQ(view.backView->frame().y(), raised);
    }
    {
        Switcher s(16);
        VideoViewController& view = *s.screen.view;
        s.send(liveview::kLayout6);
        view.toggleSecondPanel(livecontrols::kPanelSplit, false);
        ASSERT_FALSE(view.bViewOffset) << "6 tiles on a 480-point phone keep the video in place";
        s.send(liveview::kLayout4);
        EXPECT_TRUE(view.bViewOffset);
        s.send(liveview::kLayout6);
        EXPECT_FALSE(view.bViewOffset);
    }
}

// A swipe over a recorder's composed picture that takes channel lists on its session: the
// picture leaves with the swap view coming in from the swipe's side while the device changes
// channel, and the frames wait for the countdown of the old picture.
TEST(Switching, ASwipeOverAComposedPictureRunsTheSwap) {
    compat::LogCapture quiet;
    Switcher s(16, 0);
    VideoViewController& view = *s.screen.view;
    s.record()->curChannel = 5;
    view.myView->setContents(kit::Image::blank(4, 4));
    EXPECT_EQ(s.send(liveview::kStepNext), (std::vector<Line>{{1, "video_ch", "6"}}));
    EXPECT_EQ(s.record()->curChannel, 6);
    EXPECT_EQ(view.curAnimationView(), 13);
    EXPECT_TRUE(view.bAnimation()) << "panels and touches wait";
    EXPECT_FALSE(view.animationView->isHidden());
    EXPECT_EQ(s.record()->swipeCount, 150);
    EXPECT_TRUE(view.myView->contents().isNull()) << "the old picture is gone";
    s.settle();
    EXPECT_EQ(view.curAnimationView(), 0);
    EXPECT_FALSE(view.bAnimation());
    EXPECT_TRUE(view.animationView->isHidden());
    EXPECT_TRUE(view.bReadyShow());
    EXPECT_TRUE(view.myView->bShowLoading);
    const auto& subs = view.backView->subviews();
    EXPECT_EQ(subs.back().get(), view.myView.get()) << "the video is in front again";
}
