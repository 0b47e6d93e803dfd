// The bottom bar's record button as the live view drives it: the recording's image while a tile
// records (and the PTZ bar's stream button off meanwhile), disabled and enabled by the view, by
// the stream's format and by channel switches that show or hide a recording channel; the
// multi-device view's button in single view; the "video_ch" lists that keep recording channels
// in the stream.
#include <gtest/gtest.h>

#include "app/MultiItem.h"
#include "compat/Log.h"
#include "frame_test_host.h"
#include "kit/Control.h"
#include "kit/TestClock.h"
#include "live/controls/PTZPanel.h"
#include "live/view/LivePager.h"
#include "live_view_support.h"

using namespace livecontrols;
using liveviewtest::Line;
using liveviewtest::takeLines;

namespace {

// The tiles' preview snapshots go to a folder of the test's own.
struct PreviewHost : frame_test::TestHost {
    decode::VideoEnvironment videoEnvironment() const override {
        decode::VideoEnvironment env;
        env.appPreviewTempPath = frame_test::testFolder("record-button");
        return env;
    }
};

struct RecordButton : ::testing::Test {
    kit::TestClock clock;
    compat::LogCapture quiet;
    std::shared_ptr<frame_test::TestHost> host = std::make_shared<PreviewHost>();
    liveviewtest::DecodeTable table;
    std::shared_ptr<VideoViewController> view;
    std::shared_ptr<AddrItem> item;

    // The live screen of `entry` loaded and laid out as a login lays it out.
    void open(std::shared_ptr<AddrItem> entry) {
        item = std::move(entry);
        view = liveviewtest::makeCapturingView(host, table);
        view->setCurAddrItem(item);
        view->externInit();
        view->view();
        view->viewLiveInitDisplay2(nullptr);
        view->liveCallbacks(false);  // registers the view's callback token
        kit::RunLoop::main().runUntilIdle();
        takeLines();
    }
    void TearDown() override {
        if (!view) return;
        view->stopRelogin();
        view->stopAllRecord(false);
        view->waitCommandsIdle(std::chrono::seconds(20));
        kit::RunLoop::main().runUntilIdle();
    }
    kit::Button& button() const { return *view->livePanel->button(kBarRecord); }
    std::string image() const { return button().image().name(); }
    // The PTZ bar's stream button, when the bar shows one.
    const PTZButton* streamButton() const {
        for (const PTZButton& b : view->featureBar()->buttons())
            if (b.tag == kTagStream) return &b;
        return nullptr;
    }
    // One frame of `format` for the stream callback (H.264 data whatever the format says).
    void feed(int format, uint8_t sub = 0) {
        const auto& clip = view_test::deviceClip(false, 176, 144);
        ZKV::_tagZKV_BITSTREAM_PROPERTIES f = frame_test::clipFrame(clip.units[0], 40, 176, 144);
        f.bStreamFormat = uint8_t(format);
        f.bMultiSubChannel = sub;
        GetBitstream(1, &f, view->callbackToken());
        kit::RunLoop::main().runUntilIdle();
    }
};

std::shared_ptr<AddrItem> camera(const std::string& name) {
    auto entry = liveviewtest::makeDevice(name);
    entry->webServerID = 40;
    entry->loginState = 5;
    entry->loginCH = 1;
    return entry;
}

// A recorder whose four channels come one by one and which records whatever it streams.
std::shared_ptr<AddrItem> perChannelRecorder() {
    auto entry = liveviewtest::makeDevice("nvr", 1);
    entry->webServerID = 98;
    entry->videoSupportCH = 4;
    entry->isLoginMode = 2;
    entry->loginState = 5;
    return entry;
}

}  // namespace

TEST_F(RecordButton, ShowsTheRecordingAndKeepsTheStreamButtonOffMeanwhile) {
    auto entry = camera("cam");
    entry->supportProfile = 1;  // the PTZ bar carries the stream button
    open(entry);
    view->updateLivePanelButtonEnable(kBarPTZ, true);
    view->featureBar()->UpdateButtonPosition();
    ASSERT_TRUE(streamButton());
    ASSERT_TRUE(button().isEnabled());
    ASSERT_EQ(image(), "live_record");

    view->startRecord(0);
    EXPECT_EQ(image(), "live_record_r");
    EXPECT_FALSE(view->myView->recordMark()->isHidden()) << "the REC mark of the one stream";
    EXPECT_FALSE(streamButton()->enabled);
    view->featureBar()->UpdateButtonPosition();  // a rebuild meanwhile keeps it off
    EXPECT_FALSE(streamButton()->enabled);

    view->stopRecord(0);
    EXPECT_EQ(image(), "live_record");
    EXPECT_TRUE(view->myView->recordMark()->isHidden());
    EXPECT_TRUE(streamButton()->enabled);
}

TEST_F(RecordButton, DeniedAlbumAccessStartsNothing) {
    open(camera("cam"));
    host->photoDenied = true;
    view->startRecord(0);
    EXPECT_EQ(table[0].record, 0);
    EXPECT_EQ(host->deniedAlerts, std::vector<int>{0});
    EXPECT_EQ(image(), "live_record");
}

TEST_F(RecordButton, DisableAndEnableRecordDriveTheButton) {
    open(perChannelRecorder());
    ASSERT_EQ(view->recordMode(), 2);
    view->livePanel->ButtonClicked(kBarRecord);  // four tiles: the record selection
    ASSERT_TRUE(view->livePanel->recSelectMode());
    ASSERT_EQ(image(), "live_record_g");

    view->disableRecord();
    EXPECT_FALSE(view->livePanel->recSelectMode());
    EXPECT_FALSE(view->recordPanel) << "the confirm bar went with the selection";
    EXPECT_EQ(image(), "live_record");
    EXPECT_FALSE(button().isEnabled());
    view->enableRecord();
    EXPECT_TRUE(button().isEnabled());
    view->disableKorvelLiteRecord();
    EXPECT_FALSE(button().isEnabled());
    view->updateSingleModeStatus();  // the bar laid out again keeps the button as last set
    EXPECT_FALSE(button().isEnabled());

    // A lightweight camera that may not record is never enabled.
    TearDown();
    auto lite = camera("lite");
    lite->webServerID = decode::kLightweightCameraServerId;
    lite->bPermitRecord = false;
    open(lite);
    EXPECT_FALSE(button().isEnabled());
    view->enableRecord();
    EXPECT_FALSE(button().isEnabled());
}

// Only H.264 (and H.265 decoded in hardware) can be recorded: a camera's frames of another
// format disable the button, H.264 enables it again; a recorder that records any stream keeps it.
TEST_F(RecordButton, TheStreamsFormatDecidesWhetherItCanRecord) {
    open(camera("cam"));
    ASSERT_TRUE(view->bReadyShow());
    feed(1);
    EXPECT_TRUE(button().isEnabled());
    feed(2);  // MPEG-4
    EXPECT_FALSE(button().isEnabled());
    feed(4);  // H.265 without hardware decoding
    EXPECT_FALSE(button().isEnabled());
    feed(1);
    EXPECT_TRUE(button().isEnabled());

    TearDown();
    open(perChannelRecorder());
    feed(2, 1);
    EXPECT_TRUE(button().isEnabled());
}

// Per-channel streams: each switch shows on the button whether what is now shown records, keeps
// the recording channel in the "video_ch" list, and a channel that cannot be recorded (video
// loss) disables the button.
TEST_F(RecordButton, SwitchesShowWhetherTheChannelsShownRecord) {
    open(perChannelRecorder());
    ASSERT_EQ(view->displayCHMask(), 0xFu);
    view->startRecord(1);
    ASSERT_EQ(image(), "live_record_r");
    auto send = [&](int params) {
        view->sendDeviceCommand(2, params, 0, false, false, false);
        kit::RunLoop::main().runUntilIdle();
        return takeLines();
    };
    EXPECT_EQ(send(0), (std::vector<Line>{{1, "video_ch", "1 2"}})) << "channel 2 records on";
    EXPECT_EQ(image(), "live_record");
    EXPECT_TRUE(button().isEnabled());
    send(1);
    EXPECT_EQ(image(), "live_record_r");
    send(liveview::kLayout4);
    EXPECT_EQ(image(), "live_record_r");
    view->liveInfoRecord(1)->vlossMask = 1u << 2;
    send(2);
    EXPECT_EQ(image(), "live_record");
    EXPECT_FALSE(button().isEnabled()) << "channel 3 has no picture";
    send(1);
    EXPECT_TRUE(button().isEnabled());
    view->stopRecord(1);
    EXPECT_EQ(image(), "live_record");
}

// A multi-device view in single view: the tile's stream decides the button (posted by the frame
// callback), as does its sub item's login.
TEST_F(RecordButton, TheMultiDeviceViewsTileDecidesInSingleView) {
    auto first = camera("cam1"), second = camera("cam2");
    auto multi = std::make_shared<MultiItem>();
    int n = 0;
    for (const auto& device : {first, second}) {
        auto sub = std::make_shared<MultiSubItem>();
        sub->childItem = device;
        sub->subCH = 1;
        sub->loginCH = uint8_t(++n);
        sub->refCH = uint8_t(n);
        sub->bLogined = true;
        multi->subItems.push_back(sub);
    }
    view = liveviewtest::makeCapturingView(host, table);
    view->setCurMultiItem(multi);
    view->externInit();
    view->view();
    view->viewLiveInitDisplay2(nullptr);
    view->liveCallbacks(false);
    kit::RunLoop::main().runUntilIdle();
    ASSERT_TRUE(button().isEnabled());
    // The second tile alone.
    view->curSingleIndex = 1;
    view->myView->displayMode = 1;
    table[0].status = 0;
    table[1].status = 1;

    auto feedTile = [&](int format) {
        const auto& clip = view_test::deviceClip(false, 176, 144);
        ZKV::_tagZKV_BITSTREAM_PROPERTIES f = frame_test::clipFrame(clip.units[0], 40, 176, 144);
        f.bStreamFormat = uint8_t(format);
        GetBitstream(2, &f, view->callbackToken());
        kit::RunLoop::main().runUntilIdle();
    };
    feedTile(3);  // Motion JPEG
    EXPECT_FALSE(button().isEnabled());
    feedTile(1);
    EXPECT_TRUE(button().isEnabled());
    multi->subItems[1]->bLogined = false;
    view->updateMultiSingleRecord();
    EXPECT_FALSE(button().isEnabled());
}

// The list of a channel change keeps the recording channels: rewritten in order with them when
// it does not name exactly those (record mask of a device up to 16 channels), appended to when
// no mask is kept.
TEST_F(RecordButton, ChannelListsKeepTheRecordingChannels) {
    open(perChannelRecorder());
    const struct {
        uint32_t mask;
        uint64_t recording;  // tiles recording, bit n - 1 for channel n
        const char* list;
        const char* kept;
    } cases[] = {
        {0x3, 0x3, "1", "1 2"},
        {0x1, 0x1, "2 1", "1 2"},
        {0x3, 0x3, "1 2", "1 2"},
        {0x0, 0x11, "2 5", "2 5 1"},
        {0x0, 0x0, "2 5", "2 5"},
    };
    for (const auto& c : cases) {
        for (int i = 0; i < decode::kVideoChannelCount; ++i) table[i].record = uint8_t(c.recording >> i & 1);
        view->recordCHMask_ = c.mask;
        std::string list = c.list;
        view->handleRecordCH(list);
        EXPECT_EQ(list, c.kept) << c.list << " with mask " << c.mask;
    }
    for (int i = 0; i < decode::kVideoChannelCount; ++i) table[i].record = 0;
    view->recordCHMask_ = 0;
}
