// Live sessions ending under the live view, against the simulated device through the real live
// client: what a drop ends and what the relogin brings back, how long the relogin worker waits
// for reports that never come (on the program clock), the relay time the frames count down, a
// drop while a downloaded recording plays, and the decode slots of a tile released.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "compat/Json.h"
#include "decode/view/HardwareDecode.h"
#include "frame_device_scenario.h"
#include "frame_test_host.h"
#include "kit/Label.h"
#include "kit/Timer.h"
#include "kit/Window.h"
#include "live/client/live_client.h"
#include "live/controls/BarRules.h"
#include "live/controls/InformationPanelView.h"
#include "live/controls/LivePanelView.h"
#include "live/controls/PanelState.h"
#include "live_test_support.h"
#include "tests/decode/DecodeTestSupport.h"
#include "tests/support/ClockSteps.h"
#include "tests/support/DevSim.h"

using frame_test::LiveScreen;
using frame_test::runMainUntil;
using namespace std::chrono_literals;

namespace {

// A device-like clip: no SEI or access-unit delimiters, as the devices send.
std::string smallClip() {
    return decode_test::makeFile("live_device_320.h264",
                                 "-f lavfi -i testsrc=size=320x240:rate=25 -t 2 -c:v libx264 -preset ultrafast "
                                 "-profile:v baseline -g 25 -bf 0 -pix_fmt yuv420p "
                                 "-bsf:v 'filter_units=remove_types=6|9' -f h264");
}

// The live view's area with the program's settings that matter here: recordings last 30 s, and
// with `hardware` the tiles decode in hardware.
void useArea(LiveScreen& screen, bool hardware) {
    decode::VideoEnvironment env;
    env.recordDuration = 30;
    env.hwDecode = hardware;
    env.appPreviewTempPath = screen.host->folder;
    screen.view->myView = std::make_shared<decode::VideoView>(kit::Rect{0, 0, 480, 270}, screen.records.get(), env);
    screen.view->myView->setLiveView(std::static_pointer_cast<decode::VideoViewControllerLink>(screen.view));
}

// The simulated device streaming the clip; with `dropAfter` it closes every connection that
// many seconds after its PLAY (the view relogs).
std::string deviceScenario(int dropAfter = 0) {
    auto scenario = compat::parseJson(frame_test::deviceScenario(smallClip(), 320, 240, 25 * 60));
    if (!scenario) return {};
    if (dropAfter > 0) {
        auto* steps = (*(*scenario->asObject())["rtsp"].asObject())["steps"].asArray();
        steps->push_back(compat::JsonObject{{"reply", ""}, {"delay", dropAfter}, {"close", true}});
    }
    return compat::writeJson(*scenario);
}

// The lines the view sends on its sessions, on their way to the live client.
std::mutex g_sentLock;
std::vector<std::string> g_sent;
int watchedSetParameter(int channel, const char (*keys)[32], const char (*values)[256], int count) {
    {
        std::lock_guard guard(g_sentLock);
        for (int i = 0; i < count; ++i) g_sent.push_back(std::string(keys[i]) + ": " + values[i]);
    }
    return Live_SetParameter(channel, keys, values, count);
}
std::vector<std::string> takeSent() {
    std::lock_guard guard(g_sentLock);
    return std::exchange(g_sent, {});
}

// The live view of one device, loaded in a window, its session logged in for real.
class SessionEnds : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Live_Init(nullptr); }

    void show(testsupport::DevSim& sim) {
        ASSERT_TRUE(sim.ok()) << sim.error();
        useArea(screen, false);
        item = frame_test::streamingEntry(*screen.view, "cam", sim.port("rtsp"));
        LiveClientCalls calls;
        calls.setParameter = &watchedSetParameter;
        screen.view->setLiveClientCalls(calls);
        screen.view->externInit();
        window->addSubview(screen.view->view());
        screen.view->viewLiveInitDisplay();
        item->loginState = 2;
        live_callbacks callbacks = screen.view->liveCallbacks(false);
        ASSERT_EQ(Live_Login(item->pLoginStruct().get(), &callbacks), 1);
        ASSERT_TRUE(runMainUntil([&] { return item->loginState == 5; }, 15)) << "no first picture";
    }
    void TearDown() override {
        if (screen.view->view()->superview()) screen.view->view()->removeFromSuperview();
        if (item && item->loginState != 0) Live_Logout(1, 0);
        kit::RunLoop::main().runUntilIdle();
    }
    std::shared_ptr<kit::Window> window = kit::make<kit::Window>(kit::Rect{0, 0, 390, 844});
    LiveScreen screen{frame_test::testFolder("session-ends")};
    std::shared_ptr<AddrItem> item;
};

}  // namespace

// A drop ends what belonged to the session: talk, the record selection, the recording (its file
// saved), the relay allowance shown, the PTZ bar and the info label. The relogin that follows
// mutes a video-only device that can mute, and its bar offers that mute.
TEST_F(SessionEnds, ADropEndsWhatTheSessionCarriedAndTheReloginMutesAgain) {
    testsupport::DevSim sim(deviceScenario(8));
    VideoViewController& view = *screen.view;
    show(sim);
    ASSERT_FALSE(HasFatalFailure());
    item->supportAudioMute = 1;
    item->avOption = 1;
    view.bAudioOn = false;

    view.startRecord(0);
    ASSERT_TRUE(runMainUntil([&] { return screen.records[0].recSlot >= 0; }, 5)) << "no file opened";
    view.bAudioOutMode = true;
    view.livePanel->toggleRecSelect();
    ASSERT_TRUE(view.livePanel->recSelectMode());
    view.toggleSecondPanel(livecontrols::kPanelPTZ, false);
    ASSERT_EQ(view.getSecondPanel(), livecontrols::kPanelPTZ);
    view.liveInfo->setHidden(false);
    view.hideTipTimer = kit::Timer::scheduled(5s, false, [](kit::Timer&) {});
    view.bHideTipTimerRun = true;
    takeSent();

    ASSERT_TRUE(runMainUntil([&] { return item->loginState == 4; }, 10)) << "the drop started no relogin";
    EXPECT_FALSE(view.bAudioOutMode);
    EXPECT_FALSE(view.livePanel->recSelectMode());
    EXPECT_EQ(screen.records[0].record, 0);
    EXPECT_EQ(view.recordCount(), 0);
    EXPECT_EQ(screen.host->quotaResets, 1);
    EXPECT_EQ(view.getSecondPanel(), livecontrols::kPanelNone);
    EXPECT_TRUE(view.liveInfo->isHidden());
    EXPECT_FALSE(view.bHideTipTimerRun);
    EXPECT_TRUE(runMainUntil(
        [&] {
            std::lock_guard guard(screen.host->savedLock);
            return screen.host->saved.size() == 1;
        },
        5))
        << "the recording was not handed to the album";

    ASSERT_TRUE(runMainUntil([&] { return item->loginState == 5; }, 15)) << "the relogin showed no picture";
    const auto sent = takeSent();
    EXPECT_NE(std::find(sent.begin(), sent.end(), "audio_ch: 0"), sent.end()) << "the relogged session was not muted";
    EXPECT_TRUE(view.livePanel->button(livecontrols::kBarAudio)->isEnabled()) << "the mute is offered";
}

// The relay or share time shown runs down with the pictures of a shared device, and an open
// information panel shows it.
TEST_F(SessionEnds, TheFramesCountTheShareTimeDown) {
    testsupport::DevSim sim(deviceScenario());
    show(sim);
    ASSERT_FALSE(HasFatalFailure());
    auto& cloud = screen.host->cloud;
    item->deviceKind = 2;
    item->shareTime = 600;
    ASSERT_TRUE(runMainUntil([&] { return cloud.lastUpdateTime != 0; }, 5));
    EXPECT_EQ(cloud.displayRemainingTime, 600u) << "the count starts at the share time";

    screen.view->toggleInfoPanel(false);
    ASSERT_TRUE(runMainUntil([&] { return screen.view->bInfoPanelShow(); }, 5));
    cloud.lastUpdateTime = cloud.lastUpdateTime - 10;  // ten seconds ago
    ASSERT_TRUE(runMainUntil([&] { return cloud.displayRemainingTime <= 590; }, 5));
    EXPECT_GE(cloud.displayRemainingTime, 589u);
    EXPECT_TRUE(runMainUntil(
        [&] {
            const std::string row = screen.view->infoPanel ? screen.view->infoPanel->rowValue(1) : "";
            return row == "09:50" || row == "09:49";
        },
        5))
        << "the panel shows " << (screen.view->infoPanel ? screen.view->infoPanel->rowValue(1) : "nothing");
}

// A drop while the home screen plays a downloaded recording closes that playback; the live view
// itself is not popped.
TEST_F(SessionEnds, ADropDuringADownloadedPlaybackClosesThePlayback) {
    screen.host->dlPlayback = true;
    screen.view->dropConnect(nullptr);
    EXPECT_EQ(screen.host->playbackCloses, 1);
    EXPECT_EQ(screen.host->liveViewPops, 0);
}

// A freed tile's decode slot: its buffers go, its next two drawings are skipped and its buffer
// indexes start over; a recorder of more than 16 channels streamed in one session also drops
// the tile's hardware decoder.
TEST_F(SessionEnds, FreeingATileSlotSkipsItsNextDrawingsAndResetsItsDecoder) {
    VideoViewController& view = *screen.view;
    auto recorder = std::make_shared<AddrItem>();
    recorder->setName("nvr");
    recorder->isDVRServer = 1;
    recorder->isLoginMode = 2;
    recorder->videoSupportCH = 32;
    view.setCurAddrItem(recorder);
    useArea(screen, true);
    view.displayMode = 4;
    view.myView->displayMode = 4;
    view.myView->UpdateSubLayer(nullptr);
    decode::VideoDisplayView* tile = view.myView->getDVRIndepView(1);
    ASSERT_TRUE(tile);

    const decode_tool::AccessUnit& key = view_test::deviceClip(false, 320, 240).units.front();
    tile->getHWDecoder()->receivedRawVideoFrame(key.data.data(), int(key.data.size()), 1, false);
    ASSERT_TRUE(tile->getHWDecoder()->hasSession());
    ASSERT_TRUE(decode::reallocRawBuffers(screen.records[1], 320, 240, false));
    screen.records[1].pushBufferIndex = 1;
    screen.records[1].popBufferIndex = 1;

    view.freeChannelResource(1);
    EXPECT_FALSE(screen.records[1].rawBuffer[0]);
    EXPECT_EQ(tile->skipCount, 2);
    EXPECT_EQ(screen.records[1].pushBufferIndex, 0);
    EXPECT_EQ(screen.records[1].popBufferIndex, 0);
    EXPECT_FALSE(tile->getHWDecoder()->hasSession());
}

namespace {

// Live_Login as it is, except that the session's reports never reach the view: the report of a
// handshake is lost.
int loginWithoutReports(live_login_info* info, live_callbacks* callbacks) {
    live_callbacks silent = *callbacks;
    silent.on_event = [](int, int, void*, void*) { return 0; };
    return Live_Login(info, &silent);
}
std::atomic<int> g_logins{0};
int countedLogin(live_login_info* info, live_callbacks* callbacks) {
    ++g_logins;
    return Live_Login(info, callbacks);
}

// Runs the main loop's work until `done`, for at most `seconds` of real time (the program's
// clock stands still meanwhile).
bool untilReal(const std::function<bool()>& done, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        kit::RunLoop::main().runUntilIdle();
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

}  // namespace

// The relogin worker waits for the handshake's report and for a lightweight camera's last
// logout, but not for ever: on the program clock the attempt fails (the session is ended) or
// goes on, and the view learns it.
TEST_F(SessionEnds, TheReloginWorkerWaitsForLostReportsOnlyUntilItsTimeOut) {
    testsupport::DevSim sim(deviceScenario());
    ASSERT_TRUE(sim.ok()) << sim.error();
    VideoViewController& view = *screen.view;
    item = frame_test::streamingEntry(view, "cam", sim.port("rtsp"));
    view.setBReadyShow(true);

    // The live client's event loop may still be asking the time as the test ends: the clock
    // outlives it.
    static compat::ManualClock& clock = *new compat::ManualClock;
    compat::ScopedClock scoped{clock};
    // Moves the program's clock on a second at a time until `done`, for at most `seconds`.
    auto advanceUntil = [&](const std::function<bool()>& done, int seconds) {
        for (int i = 0; i < seconds && !done(); ++i) {
            clock.advance(1s);
            untilReal(done, 0);
            std::this_thread::sleep_for(20ms);
        }
        return untilReal(done, 1);
    };
    {
        LiveClientCalls calls;
        calls.login = &loginWithoutReports;
        view.setLiveClientCalls(calls);
        item->loginState = 2;
        view.ReloginAction(nullptr, false);
        ASSERT_TRUE(untilReal([&] { return sim.captured("rtsp", "rtsp").size() >= 3; }, 10))
            << "the relogin reached no device";
        EXPECT_FALSE(advanceUntil([&] { return item->loginState == 0; }, 25)) << "given up before the time-out";
        ASSERT_TRUE(advanceUntil([&] { return item->loginState == 0 && view.bLoginFailed; }, 10))
            << "a lost handshake report kept the relogin waiting";
        EXPECT_TRUE(untilReal([&] { return !view.getReloginStatus(); }, 10));
    }
    {
        LiveClientCalls calls;
        calls.login = &countedLogin;
        view.setLiveClientCalls(calls);
        item->webServerID = liveview::kLiteServerId;
        screen.records[0].logoutEnd = 0;  // the camera's last logout never reported its end
        item->loginState = 2;
        g_logins = 0;
        view.ReloginAction(nullptr, false);
        EXPECT_TRUE(advanceUntil([&] { return g_logins == 1; }, 35)) << "the camera's relogin waited for ever for its logout";
        EXPECT_TRUE(advanceUntil([&] { return !view.getReloginStatus(); }, 35));
    }
}
