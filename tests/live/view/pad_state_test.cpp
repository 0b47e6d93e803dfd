// The tablet's live state and tile sessions through the live view's own wall (initPadView): the
// look-ups of the device shown follow the wall's tile shown alone; the channel commands of that
// tile go on its own session to a simulated recorder (tools/devsim), also when a notification
// opened it; a tile whose tunnel dropped closes itself or loses its covering screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "app/AddrItem.h"
#include "compat/Log.h"
#include "kit/AlertController.h"
#include "live/view/MyPadVideoView.h"
#include "live/view/PadLiveWall.h"
#include "live/view/PadSessionRules.h"
#include "tests/live/view/frame_device_scenario.h"
#include "tests/live/view/frame_test_host.h"
#include "tests/support/DevSim.h"

namespace {

using view_test::runMainUntil;
namespace pad = liveview::pad;

class StateHost : public frame_test::TestHost {
public:
    bool isPad() const override { return true; }
    decode::VideoEnvironment videoEnvironment() const override {
        decode::VideoEnvironment env;
        env.wWindow = 1024;
        env.hWindow = 1366;
        env.isPad = true;
        return env;
    }
    void presentAlert(const std::shared_ptr<kit::AlertController>& alert) override {
        std::lock_guard guard(savedLock);
        alerts.push_back(alert->message());
    }
    std::vector<std::string> alerts;  // under savedLock
};

// The live view on a tablet with the wall its appearance builds; tiles take devices through the
// wall's own login.
struct PadStateRig {
    PadStateRig() {
        decode::initVideoChannels(table.get(), decode::kVideoChannelCount);
        view = std::make_shared<VideoViewController>(host, table.get());
        view->view()->setFrame({0, 0, 1046, 1024});
        view->liveCallbacks(false);  // registers the view's callback token
        view->initPadView();
        wall = view->padLiveWall();
    }
    ~PadStateRig() {
        if (wall) wall->closeAllConnect();
        view->stopRelogin();
        kit::RunLoop::main().runUntilIdle();
        for (const auto& tile : wall ? wall->tiles() : std::vector<std::shared_ptr<MyPadVideoView>>{})
            if (tile) tile->freeLiveResource();
        kit::RunLoop::main().runUntilIdle();
    }
    // `item` logged in through the wall: the next free tile and login number.
    std::shared_ptr<MyPadVideoView> login(const std::shared_ptr<AddrItem>& item, int pushCH = 0) {
        auto tile = wall->getValidViewForLive();
        EXPECT_TRUE(wall->padLoginAction(item, pushCH));
        return tile;
    }

    std::shared_ptr<StateHost> host = std::make_shared<StateHost>();
    std::unique_ptr<decode::_tagVIDEOCHANNELS[]> table{new decode::_tagVIDEOCHANNELS[decode::kVideoChannelCount]};
    std::shared_ptr<VideoViewController> view;
    PadLiveWall* wall = nullptr;
};

std::shared_ptr<AddrItem> device(const std::string& name, bool recorder) {
    auto item = std::make_shared<AddrItem>();
    item->setName(name);
    item->setUuid("pad-" + name);
    item->isDVRServer = recorder ? 1 : 0;
    item->videoSupportCH = recorder ? 16 : 1;
    return item;
}

TEST(PadState, LookUpsFollowTheTileShownAlone) {
    compat::LogCapture quiet;
    PadStateRig rig;
    ASSERT_TRUE(rig.wall);
    auto camera = device("camera", false);
    auto recorder = device("recorder", true);
    auto cameraTile = rig.login(camera);
    auto recorderTile = rig.login(recorder);
    ASSERT_EQ(recorder->loginCH, 2);
    cameraTile->setIViewStatus(pad::kLive);
    recorderTile->setIViewStatus(pad::kLive);
    rig.view->liveInfoRecord(2)->cmdChannel = 5;
    rig.view->liveInfoRecord(2)->curChannel = 7;
    rig.view->liveInfoRecord(1)->curChannel = 1;

    // The wall: nothing is shown alone.
    int channel = -1;
    EXPECT_EQ(rig.view->getCurrentAddrItem(), nullptr);
    EXPECT_FALSE(rig.view->getCurrentCHInfo(&channel));
    EXPECT_EQ(rig.view->getGroupCurrentIndex(nullptr), -1);
    EXPECT_EQ(rig.view->getGroupCurrentIndex(camera), 0) << "a given tile's own record";

    // The recorder's tile alone, one channel: its record and command channel.
    ASSERT_TRUE(rig.wall->switchToLevel1(recorderTile));
    recorderTile->displayMode = 1;
    EXPECT_EQ(rig.view->getCurrentAddrItem(), recorder);
    auto record = rig.view->getCurrentCHInfo(&channel);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->cmdChannel, 5);
    EXPECT_EQ(channel, 4);
    record = {};
    EXPECT_EQ(rig.view->getGroupCurrentIndex(nullptr), 6);
    // Its split: channel 0 of the record.
    recorderTile->displayMode = 4;
    ASSERT_TRUE(rig.view->getCurrentCHInfo(&channel));
    EXPECT_EQ(channel, 0);

    // Another tile alone, then back to the wall.
    ASSERT_TRUE(rig.wall->switchToLevel1(cameraTile));
    EXPECT_EQ(rig.view->getCurrentAddrItem(), camera);
    EXPECT_EQ(rig.view->getGroupCurrentIndex(nullptr), 0);
    rig.wall->switchToCutView();
    EXPECT_EQ(rig.view->getCurrentAddrItem(), nullptr);

    // A reset keeps the tablet's device audio on.
    rig.view->bAudioOn = false;
    rig.view->resetLiveInfo(2);
    EXPECT_TRUE(rig.view->bAudioOn);
    EXPECT_EQ(rig.view->liveInfoRecord(2)->curChannel, 0);
    EXPECT_EQ(rig.view->liveInfoRecord(1)->curChannel, 1) << "only the record asked for";
}

// ------------------------------------------------------------------ against a simulated recorder

class PadStateLive : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Live_Init(nullptr); }
};

// A recorder on login number 2 (number 1 holds a device that never connects, so a line sent on
// the phone's channel 1 would go nowhere) streaming from the simulator into its tile.
// `loginMode` 2: the recorder streams each channel on its own and the tile composes the split.
struct RecorderTile {
    explicit RecorderTile(int answers, int loginMode = 0)
        : sim(frame_test::recorderScenario(frame_test::clip176(), "", answers)) {
        if (!sim.ok() || !rig.wall) return;
        rig.login(device("idle", false));
        item = device("recorder", true);
        item->isLoginMode = uint8_t(loginMode);
        item->webServerID = 98;  // takes its channels on the live session
        item->supportStreamPath = 1;
        item->streamPath = 1;
        tile = rig.login(item, 5);
        // As the tile's login thread does when its stream starts.
        rig.view->viewLiveInitDisplayForTile(tile);
        livetest::LoginOptions o;
        o.port = sim.port("rtsp");
        login = livetest::makeLogin(item->loginCH, o);
        callbacks = rig.view->liveCallbacks(false);
        loggedIn = Live_Login(&login, &callbacks) == 1;
    }
    ~RecorderTile() {
        if (!loggedIn) return;
        // The session's end is told to the live view's channel table: it ends before the table.
        rig.table[item->loginCH - 1].logoutEnd = 0;
        Live_Logout(item->loginCH, 0);
        runMainUntil([&] { return rig.table[item->loginCH - 1].logoutEnd == 1; }, 10);
    }
    // Live; `drawn`: its pictures are drawn too (a composed picture comes on channel 0, which a
    // tile of channel streams does not show).
    bool live(bool drawn = true) {
        return runMainUntil(
            [&] { return tile->iViewStatus() == pad::kLive && (!drawn || tile->padDrawsQueued > 0); }, 30);
    }
    // The SET_PARAMETER requests the recorder received.
    std::vector<std::string> setParameters() {
        std::vector<std::string> out;
        for (const std::string& r : sim.captured("rtsp", "rtsp"))
            if (r.rfind("SET_PARAMETER", 0) == 0) out.push_back(r);
        return out;
    }
    bool received(size_t count) {
        return runMainUntil([&] { return setParameters().size() >= count; }, 20);
    }
    static bool has(const std::string& request, const std::string& line) {
        return request.find(line + "\r\n") != std::string::npos;
    }

    testsupport::DevSim sim;
    PadStateRig rig;
    std::shared_ptr<AddrItem> item;
    std::shared_ptr<MyPadVideoView> tile;
    live_login_info login{};
    live_callbacks callbacks{};
    bool loggedIn = false;
};

TEST_F(PadStateLive, TheTileShownAloneSwitchesOnItsOwnSession) {
    compat::LogCapture quiet;
    RecorderTile r(4);
    ASSERT_TRUE(r.sim.ok()) << r.sim.error();
    ASSERT_TRUE(r.loggedIn);
    ASSERT_EQ(r.item->loginCH, 2);
    r.item->wProductShortName = 1 | 4;  // channels in its stream; its own split by remote key
    ASSERT_TRUE(r.live()) << r.sim.log();

    // On the wall a channel command goes nowhere.
    r.rig.view->sendDeviceCommand(2, 2, 0, false, false, false);
    ASSERT_TRUE(r.rig.wall->switchToLevel1(r.tile));
    ASSERT_EQ(r.tile->displayMode, 1);
    EXPECT_TRUE(r.setParameters().empty());

    // Channel 3 of the picture the recorder composes: its number and the entry's stream path,
    // on login channel 2; the tile's record follows.
    r.rig.view->sendDeviceCommand(2, 2, 0, false, false, false);
    ASSERT_TRUE(r.received(1)) << r.sim.log();
    const std::string channel = r.setParameters()[0];
    EXPECT_TRUE(RecorderTile::has(channel, "video_ch: 3")) << channel;
    EXPECT_TRUE(RecorderTile::has(channel, "video_source: PC")) << channel;
    EXPECT_EQ(r.rig.view->liveInfoRecord(2)->curChannel, 3);
    EXPECT_EQ(r.rig.view->getGroupCurrentIndex(nullptr), 2);

    // The 4-tile split by remote key: once the device took it, the tile's session leaves the
    // channel shown alone.
    std::atomic<int> keys{0};
    r.rig.view->setCommandSender([&](const ZKV::_tagZKV_CGIInfo& info, std::string&) {
        keys += info.iCGIActionID == 2;
        return 1;
    });
    r.rig.view->sendDeviceCommand(2, 1018, 0, false, false, false);
    ASSERT_TRUE(r.received(2)) << r.sim.log();
    EXPECT_EQ(keys, 1);
    const std::string back = r.setParameters()[1];
    EXPECT_TRUE(RecorderTile::has(back, "video_ch: 0")) << back;
    EXPECT_TRUE(RecorderTile::has(back, "video_source: PC")) << back;
    EXPECT_EQ(r.rig.view->liveInfoRecord(2)->curChannel, 0);
    r.rig.view->waitCommandsIdle(std::chrono::seconds(10));

    // A stream command goes on the tile's session too, its icon on the tile.
    r.tile->bDrawHotPtMark = false;
    r.rig.view->sendDeviceCommand(44, 15, 0, false, false, false);
    ASSERT_TRUE(r.received(3)) << r.sim.log();
    EXPECT_TRUE(RecorderTile::has(r.setParameters()[2], "resolution: hd1080p")) << r.setParameters()[2];
    EXPECT_TRUE(r.tile->bDrawHotPtMark);

    // A swipe to the next channel: the swap view passes over the tile while the device changes
    // its picture, and the pictures come back after it.
    r.rig.view->sendDeviceCommand(2, 201, 1, false, false, false);
    ASSERT_TRUE(r.received(4)) << r.sim.log();
    EXPECT_TRUE(RecorderTile::has(r.setParameters()[3], "video_ch: 1")) << r.setParameters()[3];
    EXPECT_EQ(r.rig.view->animationView->superview(), r.rig.view->view().get());
    EXPECT_TRUE(runMainUntil([&] { return r.rig.view->curAnimationView() == 0; }, 10));
    EXPECT_TRUE(r.rig.view->bReadyShow());
    EXPECT_TRUE(r.rig.view->animationView->isHidden());
}

// A recorder whose channels stream one by one into the tile's own cells: a layout starts the
// page's cells and stops the others; a channel then shows alone, its page remembered.
TEST_F(PadStateLive, ATileOfChannelStreamsFollowsLayoutAndChannel) {
    compat::LogCapture quiet;
    RecorderTile r(2, 2);
    ASSERT_TRUE(r.sim.ok()) << r.sim.error();
    ASSERT_TRUE(r.loggedIn);
    ASSERT_TRUE(r.live(false)) << r.sim.log();
    ASSERT_TRUE(r.rig.wall->switchToLevel1(r.tile));
    ASSERT_EQ(r.tile->groupCount(), 16);
    auto started = [&] {
        uint32_t mask = 0;
        for (int k = 0; k < 16; ++k) mask |= uint32_t(r.tile->getSubViewStatus(k) == 1) << k;
        return mask;
    };

    r.rig.view->sendDeviceCommand(2, 1018, 0, false, false, false);
    ASSERT_TRUE(r.received(1)) << r.sim.log();
    const std::string layout = r.setParameters()[0];
    EXPECT_TRUE(RecorderTile::has(layout, "video_ch: 1 2 3 4")) << layout;
    EXPECT_EQ(r.tile->getDisplayCHMask(), 0xFu);
    EXPECT_EQ(r.tile->displayMode, 4);
    EXPECT_EQ(started(), 0xFu);

    r.rig.view->sendDeviceCommand(2, 5, 0, false, false, false);
    ASSERT_TRUE(r.received(2)) << r.sim.log();
    const std::string single = r.setParameters()[1];
    EXPECT_TRUE(RecorderTile::has(single, "video_ch: 6")) << single;
    EXPECT_EQ(r.tile->displayMode, 1);
    EXPECT_EQ(started(), 1u << 5);
    EXPECT_EQ(r.rig.view->liveInfoRecord(2)->curChannel, 6);
    EXPECT_EQ(r.tile->getDisplayCHMask(), 0xF0u) << "the 4-tile page that holds channel 6";
    EXPECT_EQ(r.rig.view->liveInfoRecord(2)->sixCutPage, 1);
}

// A notification for the recorder shown in a tile on the wall: the tile comes full size, and
// its pushed channel is asked for on its session half a second later.
TEST_F(PadStateLive, ANotificationOpensTheTileThenItsChannel) {
    compat::LogCapture quiet;
    RecorderTile r(2);
    ASSERT_TRUE(r.sim.ok()) << r.sim.error();
    ASSERT_TRUE(r.loggedIn);
    ASSERT_TRUE(r.live()) << r.sim.log();

    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(r.rig.view->handlePushLive(r.item));
    EXPECT_EQ(r.rig.wall->getSingleView(), r.tile);
    EXPECT_TRUE(r.setParameters().empty()) << "not before the tile settled";
    ASSERT_TRUE(r.received(1)) << r.sim.log();
    EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(500));
    EXPECT_TRUE(RecorderTile::has(r.setParameters()[0], "video_ch: 5")) << r.setParameters()[0];
}

// ------------------------------------------------------------------ a tile's tunnel dropped

TEST(PadStateDrop, ATileOutOfRelayClosesItselfOthersLoseTheirCover) {
    compat::LogCapture quiet;
    struct Case {
        const char* name;
        int relay;
        uint64_t remaining;
        bool closes;
    };
    const Case cases[] = {
        {"relay time used up", 1, 0, true},
        {"data used up", 2, 600, true},
        {"ten seconds left", 0, 10, true},
        {"one second left", 0, 1, true},
        {"sixteen seconds left", 0, 16, false},
        {"no relay time reported", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PadStateRig rig;
        ASSERT_TRUE(rig.wall);
        auto item = device("tunnelled", false);
        auto tile = rig.login(item);
        tile->setIViewStatus(pad::kLive);
        ASSERT_TRUE(rig.wall->switchToLevel1(tile));
        rig.view->setSubScreenFlag(1, true);  // analytics covers the view
        rig.view->setSubScreenFlag(5, true);  // and the system log
        tile->nattRetCode = uint8_t(c.relay);
        tile->currentRemainingTime = c.remaining;

        rig.view->dropConnectTile(tile);
        kit::RunLoop::main().runUntilIdle();
        {
            std::lock_guard guard(rig.host->savedLock);
            EXPECT_EQ(rig.host->alerts, c.closes ? std::vector<std::string>{"Time is up!"} : std::vector<std::string>{});
        }
        if (c.closes) {
            // It logs out once its covering screens had their time to go.
            EXPECT_TRUE(runMainUntil([&] { return tile->iViewStatus() == pad::kLoggingOut; }, 10));
        } else {
            EXPECT_EQ(tile->iViewStatus(), pad::kLive);
            EXPECT_FALSE(rig.view->bOpenIVS());
            EXPECT_TRUE(rig.view->bOpenSystemLog()) << "the first open cover only";
        }
    }

    // A tile on the wall keeps its covers; a download playback is closed instead.
    PadStateRig rig;
    auto tile = rig.login(device("walled", false));
    tile->setIViewStatus(pad::kLive);
    rig.view->setSubScreenFlag(1, true);
    rig.view->dropConnectTile(tile);
    EXPECT_TRUE(rig.view->bOpenIVS());
    rig.host->dlPlayback = true;
    tile->nattRetCode = 1;
    rig.view->dropConnectTile(tile);
    EXPECT_EQ(rig.host->playbackCloses, 1);
    EXPECT_EQ(tile->iViewStatus(), pad::kLive);
}

}  // namespace
