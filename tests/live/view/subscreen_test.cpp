// The screens opened over the live view: one at a time, none while the view closes or without
// the screen, the phone's stream stopped while one is open and back when it closes (against the
// simulated device through the real live client), and the channels handed to playback.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/MultiItem.h"
#include "frame_device_scenario.h"
#include "frame_test_host.h"
#include "kit/ViewController.h"
#include "live/client/live_client.h"
#include "live/controls/InformationPanelView.h"
#include "tests/support/DevSim.h"

using frame_test::LiveScreen;
using frame_test::runMainUntil;

namespace {

// Test controllers for the screens the program lacks: each notes what it was handed.
struct ScreenHost : liveview::SubScreenHost {
    bool available = true;
    std::vector<liveview::SubScreenRequest> requests;
    int nextState = 0;
    std::shared_ptr<kit::ViewController> makeSubScreen(const liveview::SubScreenRequest& request,
                                                       std::weak_ptr<VideoViewController>) override {
        if (!available) return nullptr;
        requests.push_back(request);
        return std::make_shared<kit::ViewController>();
    }
    void setIViewNextState(int state) override { nextState = state; }
};

std::filesystem::path folder(const std::string& name) {
    auto f = std::filesystem::path(decode_test::tempDir()) / name;
    std::filesystem::create_directories(f);
    return f;
}

// Whatever happens, the session of live channel 1 ends before the screen's tables go.
struct LogoutAtEnd {
    LiveScreen& screen;
    ~LogoutAtEnd() {
        screen.view->stopRelogin();
        Live_Logout(1, 0);
        runMainUntil([&] { return screen.records[0].logoutEnd == 1; }, 10);
    }
};

class SubScreens : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Live_Init(nullptr); }
};

TEST_F(SubScreens, OneAtATimeAndNoneWhileClosingOrMissing) {
    LiveScreen screen(folder("subscreens"));
    auto host = std::make_shared<ScreenHost>();
    screen.view->setSubScreenHost(host);
    auto item = std::make_shared<AddrItem>();
    item->setName("cam");
    screen.view->setCurAddrItem(item);

    host->available = false;  // the screen is not built: the view stays as it was
    EXPECT_FALSE(screen.view->openScenario());
    EXPECT_FALSE(screen.view->anySubScreenOpen());
    host->available = true;

    screen.view->openSystemLog();
    EXPECT_TRUE(screen.view->bOpenSystemLog());
    EXPECT_FALSE(screen.view->openScenario());  // a second opener answers NO
    EXPECT_FALSE(screen.view->openFace(false));
    EXPECT_FALSE(screen.view->openAdvanceView());
    EXPECT_FALSE(screen.view->bOpenScenario());
    ASSERT_EQ(host->requests.size(), 1u);
    EXPECT_EQ(host->requests[0].kind, liveview::SubScreen::SystemLog);
    screen.view->handleSystemLogClose();
    EXPECT_FALSE(screen.view->anySubScreenOpen());

    // The entry tapped decides the list.
    EXPECT_TRUE(screen.view->openFace(true));
    EXPECT_TRUE(host->requests.back().lprMode);
    screen.view->handleFaceClose(true);
    EXPECT_TRUE(screen.view->openFace(false));
    EXPECT_FALSE(host->requests.back().lprMode);
    screen.view->handleFaceClose(false);

    // A Wi-Fi NVR's settings page takes the other flag.
    item->bWiFiNVR = 1;
    EXPECT_TRUE(screen.view->openAdvanceView());
    EXPECT_TRUE(screen.view->bOpenMoreInfo());
    EXPECT_FALSE(screen.view->bOpenAdvance());
    screen.view->handleAdvanceClose();
    EXPECT_FALSE(screen.view->anySubScreenOpen());

    screen.view->setBCloseView(true);
    EXPECT_FALSE(screen.view->openScenario());
    EXPECT_FALSE(screen.view->anySubScreenOpen());
}

TEST_F(SubScreens, SwitchToPlaybackHandsTheChannelsOver) {
    LiveScreen screen(folder("playback"));
    auto host = std::make_shared<ScreenHost>();
    screen.view->setSubScreenHost(host);
    auto item = std::make_shared<AddrItem>();
    item->isDVRServer = 1;
    item->videoSupportCH = 16;
    screen.view->setCurAddrItem(item);
    if (auto record = screen.view->liveInfoRecord(1)) record->curChannel = 7;
    screen.view->displayMode = 1;
    screen.view->switchToPlayback(false);
    EXPECT_EQ(item->cgiPlayCHStr(), "7");
    EXPECT_EQ(host->nextState, 24);

    item->supportRTSPPB = 1;  // over the live connection: every channel and the one shown
    screen.view->switchToPlayback(false);
    EXPECT_EQ(item->cgiPlayCHStr(), "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16");
    EXPECT_EQ(item->cgiPlayShowCHStr(), "7");
}

// On a phone the system log stops the device's stream (TEARDOWN at the device) and closing it
// logs in again (a new PLAY).
TEST_F(SubScreens, PhoneSystemLogLogsTheChannelOutAndBackIn) {
    testsupport::DevSim device(frame_test::deviceScenario(frame_test::clip1080p(), 1920, 1080, 2500));
    ASSERT_TRUE(device.ok()) << device.error();
    LiveScreen screen(folder("syslog"));
    auto host = std::make_shared<ScreenHost>();
    screen.view->setSubScreenHost(host);
    auto item = frame_test::streamingEntry(*screen.view, "cam", device.port("rtsp"));
    live_callbacks callbacks = screen.view->liveCallbacks(false);
    LogoutAtEnd logoutAtEnd{screen};
    ASSERT_EQ(Live_Login(item->pLoginStruct().get(), &callbacks), 1);
    ASSERT_TRUE(runMainUntil([&] { return item->loginState == 5 || item->loginState == 2; }, 20)) << device.log();

    auto requests = [&] { return device.captured("rtsp", "rtsp"); };
    auto count = [&](const char* method) {
        const auto all = requests();
        return std::count_if(all.begin(), all.end(), [&](const std::string& r) { return r.rfind(method, 0) == 0; });
    };
    ASSERT_EQ(count("PLAY"), 1);

    screen.view->openSystemLog();
    EXPECT_TRUE(screen.view->bOpenSystemLog());
    EXPECT_EQ(item->loginState, 0);
    ASSERT_TRUE(runMainUntil([&] { return count("TEARDOWN") == 1; }, 10)) << device.log();
    ASSERT_TRUE(runMainUntil([&] { return screen.records[0].logoutEnd == 1; }, 10));
    EXPECT_EQ(screen.records[0].skipPFrame, 1);

    screen.view->handleSystemLogClose();
    EXPECT_FALSE(screen.view->bOpenSystemLog());
    ASSERT_TRUE(runMainUntil([&] { return count("PLAY") == 2; }, 20)) << device.log();
    ASSERT_TRUE(runMainUntil([&] { return item->loginState == 2 || item->loginState == 5; }, 20));
    EXPECT_TRUE(runMainUntil([&] { return !screen.view->getReloginStatus(); }, 10));
}

// Playback inside the live session: control requests and, in playback mode, the transport bar's
// tags reach the device as "playback_ctrl" lines; outside it the tags stay channel changes.
struct StopHost : liveview::RTSPPlaybackHost {
    int stops = 0;
    std::vector<std::pair<int, int>> notices;
    void stopRTSPPlayback() override { ++stops; }
    void notifyPlayback(int event, int status) override { notices.emplace_back(event, status); }
};

// A device that answers the handshake without streaming, then the SET_PARAMETER requests.
std::string answeringScenario(int parameterRequests) {
    const std::string ok = "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\n";
    const std::string session = "Session: 12345678;timeout=60\r\n";
    const std::string sdp = "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=Live\r\nt=0 0\r\na=control:*\r\n"
                            "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:track1\r\n";
    using frame_test::jsonText;
    std::string scenario = std::string(R"({"listeners": [{"name": "rtsp", "protocol": "rtsp"}], "rtsp": {"steps": [)") +
                           R"({"expect": "DESCRIBE", "body": )" + jsonText(sdp) + R"(, "reply": )" +
                           jsonText(ok + "Content-Type: application/sdp\r\nContent-Length: {body_length}\r\n\r\n{body}") +
                           "}," + R"({"expect": "SETUP", "reply": )" +
                           jsonText(ok + session + "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n") + "}," +
                           R"({"expect": "PLAY", "reply": )" + jsonText(ok + session + "Range: npt=0.000-\r\n\r\n") + "}";
    for (int i = 0; i < parameterRequests; ++i)
        scenario += R"(, {"expect": "SET_PARAMETER", "reply": )" + jsonText(ok + session + "\r\n") + "}";
    return scenario + "]}}";
}

TEST_F(SubScreens, PlaybackLinesReachTheDevice) {
    testsupport::DevSim device(answeringScenario(12));
    ASSERT_TRUE(device.ok()) << device.error();
    LiveScreen screen(folder("rtsp_playback"));
    auto item = frame_test::streamingEntry(*screen.view, "cam", device.port("rtsp"));
    item->rtspHandShakeRet = 0;
    live_callbacks callbacks = screen.view->liveCallbacks(false);
    LogoutAtEnd logoutAtEnd{screen};
    ASSERT_EQ(Live_Login(item->pLoginStruct().get(), &callbacks), 1);
    ASSERT_TRUE(runMainUntil([&] { return item->rtspHandShakeRet == 1; }, 20)) << device.log();
    liveview::g_rtsp_pb_info.with([](liveview::RTSPPlaybackInfo& s) { s = {}; });
    auto stop = std::make_shared<StopHost>();
    screen.view->setRTSPPlaybackHost(stop);

    // The "playback_ctrl" values the device got, in order.
    auto controls = [&] {
        std::vector<std::string> out;
        for (const std::string& r : device.captured("rtsp", "rtsp")) {
            if (r.rfind("SET_PARAMETER", 0) != 0) continue;
            const size_t at = r.find("playback_ctrl: ");
            if (at == std::string::npos) continue;
            const size_t end = r.find("\r\n", at);
            out.push_back(r.substr(at + 15, end - at - 15));
        }
        return out;
    };
    RTSPPBInfo seek;
    seek.actionID = 2;
    seek.playtime = "2024/3/5 10:20:30";
    screen.view->sendRTSPPlaybackCommand(seek);
    ASSERT_TRUE(runMainUntil([&] { return controls().size() == 1; }, 5)) << device.log();
    EXPECT_EQ(controls()[0].substr(0, 5), "seek\n");
    ASSERT_TRUE(runMainUntil([&] { return controls().size() == 2; }, 5)) << "no play after the seek";
    EXPECT_EQ(controls()[1], "play");

    RTSPPBInfo channels;
    channels.actionID = 8;
    channels.videoCH = "1,2";
    screen.view->sendRTSPPlaybackCommand(channels);
    channels.videoCH = "2,1";
    screen.view->sendRTSPPlaybackCommand(channels);  // the same channels: nothing
    ASSERT_TRUE(runMainUntil([&] { return controls().size() == 3; }, 5));
    EXPECT_EQ(controls()[2], "channel_change&source");
    EXPECT_EQ(screen.records[0].status, 1);
    EXPECT_EQ(screen.records[1].status, 1);

    // Outside playback mode a tag stays the dispatcher's; in it the bar steers the playback.
    EXPECT_FALSE(screen.view->handleRTSPPlaybackTransport(2, 53));
    screen.view->setBRTSPPlaybackMode(true);
    for (int tag : {53, 51, 49, 50, 47}) screen.view->sendDeviceCommand(2, tag, 0, true, false, false);
    ASSERT_TRUE(runMainUntil([&] { return controls().size() == 7; }, 5)) << device.log();
    const std::vector<std::string> all = controls();
    EXPECT_EQ(std::vector<std::string>(all.begin() + 3, all.end()),
              (std::vector<std::string>{"play", "pause", "rew", "ff"}));
    EXPECT_EQ(stop->stops, 1);
    screen.view->setBRTSPPlaybackMode(false);
}

// A session that drops during playback is not logged in again: the playback hears event 201.
TEST_F(SubScreens, ADropDuringPlaybackReachesThePlaybackAsEvent201) {
    LiveScreen screen(folder("rtsp_drop"));
    auto item = frame_test::streamingEntry(*screen.view, "cam", 1);
    item->loginState = 2;
    item->rtspHandShakeRet = 1;  // the login finished long ago
    auto stop = std::make_shared<StopHost>();
    screen.view->setRTSPPlaybackHost(stop);
    screen.view->setBRTSPPlaybackMode(true);
    screen.view->handleEvent(1, ZKV_CALLBACK_RELOGIN, nullptr);
    EXPECT_EQ(item->loginState, 0);
    ASSERT_TRUE(runMainUntil([&] { return !stop->notices.empty(); }, 5));
    EXPECT_EQ(stop->notices, (std::vector<std::pair<int, int>>{{201, 16}}));
    EXPECT_FALSE(screen.view->getReloginStatus());

    // Outside playback a drop is the live view's own: the playback hears nothing of it.
    screen.view->setBRTSPPlaybackMode(false);
    stop->notices.clear();
    item->loginState = 2;
    screen.view->setBReadyShow(true);
    screen.view->handleEvent(1, ZKV_CALLBACK_RELOGIN, nullptr);
    kit::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(stop->notices.empty());
    screen.view->stopRelogin();
}

// The relay time the home's host forwards from the cloud account reaches row 1 of the panel.
struct RelayHost : LiveViewHost {
    uint64_t current = 0, display = 0;
    int nattRetCode() const override { return 0; }
    uint64_t currentRemainingTime() const override { return current; }
    uint64_t displayRemainingTime() const override { return display; }
};

TEST_F(SubScreens, RelayTimeReachesTheInformationPanel) {
    std::unique_ptr<decode::_tagVIDEOCHANNELS[]> records{new decode::_tagVIDEOCHANNELS[decode::kVideoChannelCount]};
    decode::initVideoChannels(records.get(), decode::kVideoChannelCount);
    auto host = std::make_shared<RelayHost>();
    auto view = std::make_shared<VideoViewController>(host, records.get());
    auto item = std::make_shared<AddrItem>();
    item->deviceKind = 1;
    item->connectMethod = 3;
    item->nattUsingMethod = 1;  // on the relay
    view->setCurAddrItem(item);
    view->infoPanel = kit::make<livecontrols::InformationPanelView>();
    view->infoPanel->initTitle();

    view->updateNATTInfo(nullptr);  // no relay time reported yet
    EXPECT_EQ(view->infoPanel->rowValue(1), "--");
    host->current = UINT64_MAX;  // -1 as the library writes it
    host->display = 100;
    view->updateNATTInfo(nullptr);
    EXPECT_EQ(view->infoPanel->rowValue(1), "--");
    host->current = 3600;
    host->display = 3600;
    view->updateNATTInfo(nullptr);
    EXPECT_EQ(view->infoPanel->rowValue(1), "01:00:00");
    host->display = 3599;
    view->updateNATTInfo(nullptr);
    EXPECT_EQ(view->infoPanel->rowValue(1), "59:59");

    item->nattUsingMethod = 0;  // P2P: the line is not the relay's
    view->updateNATTInfo(nullptr);
    EXPECT_EQ(view->nattInfoText, "59:59");

    // A multi-device view: the sub item of a relayed device holds its own time; only the one
    // shown alone reaches the panel.
    auto multi = std::make_shared<MultiItem>();
    for (int i = 0; i < 2; ++i) {
        auto sub = std::make_shared<MultiSubItem>();
        sub->childItem = item;
        sub->currentRemainingTime = 7200;
        sub->displayRemainingTime = 125 + 100 * i;
        multi->subItems.push_back(sub);
    }
    view->setCurAddrItem(nullptr);
    view->setCurMultiItem(multi);
    view->curSingleIndex = 0;
    item->nattUsingMethod = 1;
    view->updateNATTInfo(multi->subItems[1]);  // another tile's time
    EXPECT_EQ(view->infoPanel->rowValue(1), "59:59");
    auto sub = multi->subItems[0];
    view->updateNATTInfo(sub);
    EXPECT_EQ(view->infoPanel->rowValue(1), "02:05");
    sub->currentRemainingTime = 0;
    view->updateNATTInfo(sub);
    EXPECT_EQ(view->infoPanel->rowValue(1), "--");
}

}  // namespace
