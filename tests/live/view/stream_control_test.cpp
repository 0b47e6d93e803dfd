// Stream control on the live session: the digital zoom of a channel, the live audio channel and
// the Lite camera's stream switch, as lines the live client receives.
#include <gtest/gtest.h>

#include "live/view/StreamControlRules.h"
#include "live_view_support.h"

using namespace liveviewtest;
using liveview::EptzInput;
using liveview::ParameterLines;

// The third input field tells whether the zoom is already on, which sets the direction. Going on,
// the current size picks the name: 1280x720 asks for ROI_VGA, 352x240 for ROI_QVGA. Going off, the
// last two numbers, the size before the zoom, pick it, so 500x300, which has no name, gives no
// lines at all.
TEST(StreamControlRules, DigitalZoomLines) {
    struct Case {
        const char* name;
        EptzInput in;
        std::optional<ParameterLines> lines;
    } cases[] = {
        {"on at 1280x720", {false, 0, false, 1280, 720, 0, 0}, ParameterLines{{"Resolution", "ROI_VGA"}}},
        {"off back to 720p", {false, 0, true, 640, 480, 1280, 720}, ParameterLines{{"Resolution", "hd720p"}}},
        {"on at 352x240", {false, 0, false, 352, 240, 0, 0}, ParameterLines{{"Resolution", "ROI_QVGA"}}},
        {"off without a name", {false, 0, true, 640, 480, 500, 300}, std::nullopt},
        {"recorder of family 98", {true, 5, false, 1920, 1080, 0, 0},
         ParameterLines{{"nvr_ch", "5"}, {"Resolution", "ROI_VGA"}, {"video_path", "direct"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(liveview::eptzLines(c.in), c.lines);
    }
}

// stream1 pairs with number 0 and stream0 with number 2, and a switch is planned from a matching
// pair to the other one. stream1 with 2 is a mismatch and an unknown path has no partner, so both
// give nothing.
TEST(StreamControlRules, LiteStreamSwitch) {
    auto sub = liveview::liteStreamSwitch("/live/stream1", 0);
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->path, "/live/stream0");
    EXPECT_EQ(sub->streamPath, 2);
    EXPECT_FALSE(liveview::liteStreamSwitch("/live/stream1", 2));
    auto main = liveview::liteStreamSwitch("/live/stream0", 2);
    ASSERT_TRUE(main);
    EXPECT_EQ(main->path, "/live/stream1");
    EXPECT_EQ(main->streamPath, 0);
    EXPECT_FALSE(liveview::liteStreamSwitch("/live/other", 2));
}

class StreamControl : public ::testing::Test {
protected:
    void SetUp() override {
        view = makeCapturingView(host, table);
        item = makeDevice("cam", 0);
        view->setCurAddrItem(item);
    }
    // The host and the table are declared before the view, so they are destroyed after the
    // fixture's own reference to it.
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    DecodeTable table;
    std::shared_ptr<VideoViewController> view;
    std::shared_ptr<AddrItem> item;
};

TEST_F(StreamControl, DigitalZoomOnAndOffFollowsTheChannelRecord) {
    {
        auto record = view->liveInfoRecord(1);
        record->imageInfo[0].imgWidth = 1280;
        record->imageInfo[0].imgHeight = 720;
    }
    view->handleEPTZCommand(0, false);
    EXPECT_EQ(takeLines(), (std::vector<Line>{{1, "Resolution", "ROI_VGA"}}));
    // The call itself carries no on or off: this flag in the channel's record decides, so the same
    // call made twice switches on and then off.
    EXPECT_EQ(view->liveInfoRecord(1)->capability.ch[0].bSpare37, 1);
    {
        auto record = view->liveInfoRecord(1);
        record->imageInfo[0].imgWidth = 640;  // the zoomed stream
        record->imageInfo[0].imgHeight = 480;
    }
    view->handleEPTZCommand(0, false);
    // The stream is 640x480 by now, so hd720p can only come from the 1280x720 kept when the zoom
    // went on.
    EXPECT_EQ(takeLines(), (std::vector<Line>{{1, "Resolution", "hd720p"}}));
    EXPECT_EQ(view->liveInfoRecord(1)->capability.ch[0].bSpare37, 0);

    // A recorder of family 98 names the channel the single view shows.
    item->webServerID = 98;
    view->liveInfoRecord(1)->cmdChannel = 3;
    view->handleEPTZCommand(0, false);
    EXPECT_EQ(takeLines(),
              (std::vector<Line>{{1, "nvr_ch", "3"}, {1, "Resolution", "ROI_VGA"}, {1, "video_path", "direct"}}));
    EXPECT_TRUE(view->bSkipEPTZStatus);
}

// A switch made on the main thread shows on the feature bar's EPTZ button; one made for a
// command worker leaves the button to that command's finishing.
TEST_F(StreamControl, DigitalZoomSwitchShowsOnTheBarButton) {
    {
        auto record = view->liveInfoRecord(1);
        record->capability.bValid = 1;
        auto& row = record->capability.ch[0];
        row.bEPTZ = 1;
        row.bMobileIcon = 1;
        row.pMobileIcon = new char[5]{'e', 'p', 't', 'z', 0};
        record->imageInfo[0].imgWidth = 1280;
        record->imageInfo[0].imgHeight = 720;
    }
    view->setBPTZFunctionPermit(true);
    auto bar = view->featureBar();
    ASSERT_TRUE(bar->UpdateButtonPosition());
    auto selected = [&] {
        for (const auto& b : bar->buttons())
            if (b.tag == livecontrols::kTagEPTZ) return b.selected;
        // Without this failure a missing button would pass the checks that expect false.
        ADD_FAILURE() << "no EPTZ button";
        return false;
    };
    EXPECT_FALSE(selected());
    view->handleEPTZCommand(0, false);
    EXPECT_TRUE(selected());
    view->handleEPTZCommand(0, false);
    EXPECT_FALSE(selected());
    // The flag is off before this call, so it switches the record on; the button staying
    // unselected shows that the worker path left it alone.
    view->handleEPTZCommand(0, true);
    EXPECT_EQ(view->liveInfoRecord(1)->capability.ch[0].bSpare37, 1);
    EXPECT_FALSE(selected());
    // takeLines takes no view, so the lines of these three switches could otherwise turn up in a
    // later test.
    takeLines();
}

TEST_F(StreamControl, AudioChannelOnlyWhenItChanges) {
    item->audioActiveCH = 2;
    // Channel 2 is already the active one, so no line goes out; 4 differs below, is sent and
    // becomes the new active channel.
    view->audioCHCommand(2, false);
    EXPECT_TRUE(takeLines().empty());
    item->webServerID = 98;
    view->audioCHCommand(4, false);
    EXPECT_EQ(takeLines(), (std::vector<Line>{{1, "audio_ch", "4"}}));
    EXPECT_EQ(item->audioActiveCH, 4);
    EXPECT_TRUE(view->bSkipAudioCHStatus);
}
