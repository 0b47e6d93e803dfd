// The first layout of a login: multi-device views of 1-17 sub items and devices whose session
// carries channels in tiles (2-64 channels) get their display mask, tile count and active
// tiles; a layout happens once per login; the live view's channel lists read the mask table; the
// bottom bar and drop menu follow the item shown.
#include <gtest/gtest.h>

#include "decode/view/VideoView.h"
#include "kit/RunLoop.h"
#include "live_view_support.h"

using namespace liveviewtest;

namespace {

class Layout : public ::testing::Test {
protected:
    void SetUp() override { view = std::make_shared<VideoViewController>(host, table.records.get()); }
    void TearDown() override { kit::RunLoop::main().runUntilIdle(); }
    int activeTiles() {
        int n = 0;
        for (int i = 0; i < decode::kVideoChannelCount; ++i) n += table[i].status == 1;
        return n;
    }
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    DecodeTable table;
    std::shared_ptr<VideoViewController> view;
};

TEST_F(Layout, MultiDeviceViewsBySubItemCount) {
    struct Case {
        int subItems;
        uint32_t mask;
        int tiles, active;
    } cases[] = {{1, 0x1, 1, 1},   {2, 0xF, 4, 2},   {4, 0xF, 4, 4},    {5, 0x3F, 6, 6},   {6, 0x3F, 6, 6},
                 {7, 0x3F, 9, 6},  {9, 0x3F, 9, 6},  {10, 0x3F, 12, 6}, {12, 0x3F, 12, 6}, {13, 0x3F, 16, 6},
                 {16, 0x3F, 16, 6}, {17, 0x3F, 16, 6}};
    auto device = makeDevice("cam");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subItems);
        SetUp();
        auto multi = std::make_shared<MultiItem>();
        for (int i = 0; i < c.subItems; ++i) multi->subItems.push_back(makeSub(device, i + 1, 1));
        view->setCurMultiItem(multi);
        view->viewLiveInitCutMode(-1);
        EXPECT_TRUE(view->bLayoutReady());
        EXPECT_TRUE(view->bReadyShow());
        EXPECT_EQ(view->displayCHMask(), c.mask);
        EXPECT_EQ(view->displayMode.load(), c.tiles);
        EXPECT_EQ(activeTiles(), c.active);
        EXPECT_TRUE(view->tileSpinnersShown);
        // A multi-device view has no device for the 16-tile page 3.
        EXPECT_EQ(view->cutModeToString(0x100003), "21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36");
    }
}

TEST_F(Layout, ChannelsInTilesByChannelCount) {
    struct Case {
        int channels;
        uint32_t mask;
        int tiles;
    } cases[] = {{2, 0x3, 2},   {3, 0xF, 4},   {4, 0xF, 4},    {5, 0xF, 4},     {6, 0x3F, 6},     {7, 0x3F, 6},
                 {8, 0x1FF, 9}, {9, 0x1FF, 9}, {12, 0x1FF, 9}, {16, 0xFFFF, 16}, {32, 0xFFFF, 16}, {64, 0xFFFF, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        SetUp();
        auto item = makeDevice("nvr", 1);
        item->videoSupportCH = uint8_t(c.channels);
        item->isLoginMode = 2;
        view->setCurAddrItem(item);
        view->viewLiveInitCutMode(-1);
        EXPECT_EQ(view->displayCHMask(), c.mask);
        EXPECT_EQ(view->displayMode.load(), c.tiles);
        EXPECT_EQ(activeTiles(), c.tiles);
    }
    // The login's own mode wins over the entry's when given.
    SetUp();
    auto item = makeDevice("nvr", 1);
    item->videoSupportCH = 8;
    view->setCurAddrItem(item);
    view->viewLiveInitCutMode(2);
    EXPECT_EQ(view->displayCHMask(), 0x1FFu);
}

TEST_F(Layout, OnceALoginUntilResetLayout) {
    auto item = makeDevice("nvr", 1);
    item->videoSupportCH = 16;
    item->isLoginMode = 2;
    view->setCurAddrItem(item);
    view->viewLiveInitCutMode(-1);
    EXPECT_EQ(view->displayCHMask(), 0xFFFFu);
    item->videoSupportCH = 4;
    view->viewLiveInitCutMode(-1);
    EXPECT_EQ(view->displayCHMask(), 0xFFFFu);  // laid out already
    view->resetLayout();
    EXPECT_FALSE(view->bLayoutReady());
    view->viewLiveInitCutMode(-1);
    EXPECT_EQ(view->displayCHMask(), 0xFu);
    // The tablet's root container lays out its tiles itself.
    struct ShellHost : RecordingHost {
        bool tabletShell() const override { return true; }
    };
    auto tablet = std::make_shared<VideoViewController>(std::make_shared<ShellHost>(), table.records.get());
    tablet->setCurAddrItem(item);
    tablet->viewLiveInitCutMode(-1);
    EXPECT_FALSE(tablet->bLayoutReady());
}

TEST_F(Layout, ChannelListsFollowTheDeviceShown) {
    auto item = makeDevice("nvr", 1);
    view->setCurAddrItem(item);
    item->videoSupportCH = 48;
    EXPECT_EQ(view->cutModeToString(0x100003), "33,34,35,36,37,38,39,40,41,42,43,44,45,46,47,48");
    item->videoSupportCH = 36;
    EXPECT_EQ(view->cutModeToString(0x100003), "21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36");
    EXPECT_EQ(view->cutModeToString(0x7), "");
    // The relogin's channel text of the split shown, with the recorded channels after it.
    item->videoSupportCH = 8;
    item->isLoginMode = 2;
    view->viewLiveInitCutMode(-1);
    table[11].record = 1;
    EXPECT_EQ(view->composeReloginCutModeCH(), "1 2 3 4 5 6 7 8 9 12");
}

TEST_F(Layout, BottomBarAndDropMenuOfTheItemShown) {
    // A camera: no split, zoom allowed, playback and information for a supervisor.
    auto camera = makeDevice("cam", 0);
    camera->avOption = 3;
    view->setCurAddrItem(camera);
    view->viewLiveInitDisplay2(nullptr);
    EXPECT_TRUE(view->bLayoutReady());
    EXPECT_FALSE(view->liveBar.split);
    EXPECT_TRUE(view->liveBar.record);
    EXPECT_TRUE(view->liveBar.audio);
    EXPECT_TRUE(view->bScaleModeEnable);
    EXPECT_EQ(view->liveBar.dropMask, 3);
    EXPECT_TRUE(view->bViewLiveCutInit2);

    // A recorder of family 31 has neither split nor channel button.
    SetUp();
    auto recorder = makeDevice("dvr", 1);
    recorder->webServerID = 31;
    view->setCurAddrItem(recorder);
    view->viewLiveInitDisplay2(nullptr);
    EXPECT_FALSE(view->liveBar.split);
    EXPECT_FALSE(view->liveBar.channel);
    EXPECT_FALSE(view->liveBar.audio);  // video only

    // Another recorder: split, channel button and the swipe layout of record 0.
    SetUp();
    recorder->webServerID = 40;
    view->setCurAddrItem(recorder);
    view->viewLiveInitDisplay2(nullptr);
    EXPECT_TRUE(view->liveBar.split);
    EXPECT_TRUE(view->liveBar.channel);
    EXPECT_TRUE(view->liveInfoRecord(1)->bDVRLayout);

    // A multi-device view of two tiles.
    SetUp();
    auto multi = std::make_shared<MultiItem>();
    multi->subItems = {makeSub(camera, 1, 1), makeSub(camera, 2, 1)};
    view->setCurMultiItem(multi);
    view->viewLiveInitDisplay2(nullptr);
    EXPECT_EQ(view->liveBar.recordMode, 2);
    EXPECT_TRUE(view->liveBar.split);
    EXPECT_EQ(view->liveBar.dropMask, 2);
    EXPECT_FALSE(view->liveBar.audio);
}

TEST(DropMenu, EntriesByRightsAndCapabilities) {
    struct Case {
        bool cgiAction;
        int level;
        bool recorder;
        int download;
        bool advance, ivs, scenario, oem;
        int mask;
    } cases[] = {
        {true, 0, false, 0, true, true, true, false, 2},
        {false, 0, false, 0, false, false, false, false, 3},
        {false, 0, true, 0, false, false, false, false, 2},
        {false, 0, true, 3, false, false, false, false, 3},
        {false, 2, false, 0, true, true, true, false, 2},
        {false, 0, false, 0, true, true, true, false, 31},
        {false, 0, false, 0, true, true, true, true, 7},
        {false, 1, false, 0, true, true, true, false, 11},
    };
    for (const Case& c : cases)
        EXPECT_EQ(liveview::dropMenuMask(c.cgiAction, c.level, c.recorder, c.download, c.advance, c.ivs, c.scenario,
                                         c.oem),
                  c.mask);
}

}  // namespace
