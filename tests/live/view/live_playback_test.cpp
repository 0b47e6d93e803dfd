// Playback of a recording inside the live session, end to end: the simulated recorder streams
// channel 2's pictures and sound with the play position in each frame's status block, through
// the real live client into the live view in playback mode. The first frame starts the playback
// (the pending channel and its sound go out as "playback_ctrl" lines), pictures reach the
// playback screen's decoder of channel 2, the position reaches the playback screen, and only the
// playback's audio channel is heard.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "decode/view/HardwareDecode.h"
#include "frame_device_scenario.h"
#include "frame_test_host.h"
#include "kit/Canvas.h"
#include "live/client/live_client.h"
#include "live/view/LiveAudioOutput.h"
#include "tests/support/DevSim.h"

using frame_test::jsonText;
using frame_test::LiveScreen;
using frame_test::runMainUntil;

namespace {

// The playback screen: what its decoders draw and what the live view reports to it.
struct PlaybackScreen : decode::PlaybackScreenLink,
                        decode::PlaybackHostLink,
                        liveview::RTSPPlaybackHost,
                        std::enable_shared_from_this<PlaybackScreen> {
    decode::PBHWDecode decoders;
    std::mutex lock;
    std::vector<int> drawnChannels;
    int width = 0, height = 0;
    uint64_t lit = 0;  // bright pixels of the last picture
    std::vector<liveview::PlaybackStatusRecord> reports;

    std::shared_ptr<decode::PlaybackScreenLink> getPlaybackController() const override {
        return std::const_pointer_cast<PlaybackScreen>(shared_from_this());
    }
    void hardwareDecodeDrawWithContext(kit::BitmapContext& context, int channel) override {
        std::lock_guard guard(lock);
        drawnChannels.push_back(channel);
        width = context.width();
        height = context.height();
        lit = 0;
        for (int i = 0; i < width * height * 4; i += 4)
            lit += context.data()[i] + context.data()[i + 1] + context.data()[i + 2] > 60;
    }
    void reportPlayback(const liveview::PlaybackStatusRecord& record) override {
        std::lock_guard guard(lock);
        reports.push_back(record);
    }
    decode::PBHWDecode* playbackDecoders() override { return &decoders; }
    size_t drawn() {
        std::lock_guard guard(lock);
        return drawnChannels.size();
    }
};

// A recorder channel: H.264 and mu-law of channel 2, each packet carrying the channel and, for
// the pictures, the play position 2024-03-05 10:20:30 at normal speed; then it answers the
// SET_PARAMETER requests.
std::string recorderScenario(const std::string& video, const std::string& sound) {
    const std::string ok = "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\n";
    const std::string session = "Session: 12345678;timeout=60\r\n";
    const std::string sdp = "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=Live\r\nt=0 0\r\na=control:*\r\n"
                            "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:track1\r\n"
                            "m=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=control:track2\r\n";
    auto setup = [&](const char* channels) {
        return R"({"expect": "SETUP", "reply": )" +
               jsonText(ok + session + "Transport: RTP/AVP/TCP;unicast;interleaved=" + channels + "\r\n\r\n") + "},";
    };
    const std::string info = R"({"item": "stream_info", "width": 176, "height": 144, "sub": 2, "format": 1})";
    // speed 1, then the seconds of 2024-03-05 10:20:30 UTC
    const std::string position = R"({"item": "raw", "type": 3875, "hex": "0000000165e6f1ee"})";
    std::string s = std::string(R"({"listeners": [{"name": "rtsp", "protocol": "rtsp"}], "rtsp": {"steps": [)") +
                    R"({"expect": "DESCRIBE", "body": )" + jsonText(sdp) + R"(, "reply": )" +
                    jsonText(ok + "Content-Type: application/sdp\r\nContent-Length: {body_length}\r\n\r\n{body}") +
                    "}," + setup("0-1") + setup("2-3") + R"({"expect": "PLAY", "reply": )" +
                    jsonText(ok + session + "Range: npt=0.000-\r\n\r\n") + R"(, "stream": {"file": )" +
                    jsonText(video) +
                    R"(, "codec": "h264", "fps": 25, "frames": 150, "realtime": true, "extension": {"on": "all", "items": [)" +
                    info + "," + position + R"(]}}},)" + R"({"stream": {"file": )" + jsonText(sound) +
                    R"(, "codec": "pcmu", "payload_type": 0, "channel": 2, "realtime": true, "extension": {"on": "all", "items": [)" +
                    info + R"(]}}})";
    for (int i = 0; i < 8; ++i)
        s += R"(, {"expect": "SET_PARAMETER", "reply": )" + jsonText(ok + session + "\r\n") + "}";
    return s + "]}}";
}

class LivePlayback : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Live_Init(nullptr); }
    void SetUp() override { liveview::g_rtsp_pb_info.with([](liveview::RTSPPlaybackInfo& s) { s = {}; }); }
    void TearDown() override {
        liveview::g_rtsp_pb_info.with([](liveview::RTSPPlaybackInfo& s) { s = {}; });
        g_rtsp_pb_state.set({});
    }
};

TEST_F(LivePlayback, PlayedPicturesAndSoundReachThePlaybackScreen) {
    const std::string video = decode_test::makeFile(
        "live_pb_176.h264", "-f lavfi -i testsrc=size=176x144:rate=25 -t 2 -c:v libx264 -preset ultrafast "
                            "-profile:v baseline -g 25 -bf 0 -pix_fmt yuv420p -f h264");
    const std::string sound =
        decode_test::makeFile("live_pb_tone.ulaw", "-f lavfi -i sine=frequency=300:sample_rate=8000 -t 4 -ac 1 -f mulaw");
    testsupport::DevSim device(recorderScenario(video, sound));
    ASSERT_TRUE(device.ok()) << device.error();

    LiveScreen screen(frame_test::testFolder("live_playback"));
    auto sink = std::make_shared<NullAudioOutput>();
    screen.view->setAudioOutput(sink);
    auto playback = std::make_shared<PlaybackScreen>();
    playback->decoders.setPlaybackHost(std::static_pointer_cast<decode::PlaybackHostLink>(playback));
    screen.view->setRTSPPlaybackHost(playback);
    screen.view->setBRTSPPlaybackMode(true);

    // A recorder logged in per channel, whose login left channel 2 pending for the playback.
    auto item = std::make_shared<AddrItem>();
    item->setName("recorder");
    item->setUuid("sim-recorder");
    item->webServerID = 40;
    item->isDVRServer = 1;
    item->isLoginMode = 2;
    item->videoSupportCH = 4;
    item->loginState = 2;
    livetest::LoginOptions o;
    o.port = device.port("rtsp");
    o.audioCode = 3;
    item->setPLoginStruct(std::make_shared<live_login_info>(livetest::makeLogin(1, o)));
    screen.view->setCurAddrItem(item);
    RTSPPBState pending;
    pending.chList = "2";
    g_rtsp_pb_state.set(pending);

    live_callbacks callbacks = screen.view->liveCallbacks(false);
    ASSERT_EQ(Live_Login(item->pLoginStruct().get(), &callbacks), 1);
    struct Logout {
        LiveScreen& screen;
        ~Logout() {
            Live_Logout(1, 0);
            runMainUntil([&] { return screen.records[0].logoutEnd == 1; }, 10);
        }
    } logout{screen};

    // The first frame started the playback of the pending channel with its sound.
    ASSERT_TRUE(runMainUntil([&] { return device.captured("rtsp", "rtsp").size() >= 5; }, 20)) << device.log();
    ASSERT_TRUE(runMainUntil([&] { return playback->drawn() >= 5; }, 20)) << device.log();
    std::string start;
    for (const std::string& r : device.captured("rtsp", "rtsp"))
        if (r.rfind("SET_PARAMETER", 0) == 0 && r.find("playback_ctrl") != std::string::npos) start = r;
    EXPECT_NE(start.find("playback_ctrl: channel_change&source\r\n"), std::string::npos) << start;
    EXPECT_NE(start.find("video: 2\r\n"), std::string::npos) << start;
    EXPECT_NE(start.find("audio: 2\r\n"), std::string::npos) << start;
    EXPECT_EQ(item->loginState, 5);
    EXPECT_TRUE(g_rtsp_pb_state.get().chList.empty()) << "the pending channels were taken";
    EXPECT_EQ(screen.records[1].status, 1);

    // Channel 2's pictures, decoded at the stream's size, reach the playback screen's channel 2.
    {
        std::lock_guard guard(playback->lock);
        EXPECT_EQ(playback->drawnChannels.front(), 2);
        EXPECT_EQ(playback->width, 176);
        EXPECT_EQ(playback->height, 144);
        EXPECT_GT(playback->lit, uint64_t(176 * 144 / 2)) << "the test picture is colourful";
        ASSERT_FALSE(playback->reports.empty());
        const liveview::PlaybackStatusRecord& first = playback->reports.front();
        EXPECT_EQ(first.updates & (liveview::kReportPosition | liveview::kReportSpeed),
                  liveview::kReportPosition | liveview::kReportSpeed);
        EXPECT_EQ(first.speedCode, 1);
        EXPECT_EQ(first.subChannel, 2);
        EXPECT_EQ(first.position, (std::array<int16_t, 6>{2024, 3, 5, 10, 20, 30}));
    }
    const liveview::RTSPPlaybackInfo clock = liveview::g_rtsp_pb_info.get();
    EXPECT_EQ(std::tie(clock.year, clock.hour, clock.minute, clock.second),
              std::make_tuple(int16_t(2024), int16_t(10), int16_t(20), int16_t(30)));
    EXPECT_EQ(screen.view->myView->iVideoWidth, 0) << "the live tile drew none of it";

    // The playback's sound channel is heard, and nothing is recorded.
    ASSERT_TRUE(runMainUntil([&] { return sink->packets >= 10; }, 20)) << device.log();
    EXPECT_EQ(screen.records[1].recSlot, -1);

    // Another audio channel: the output closes and channel 2's sound is no longer heard.
    RTSPPBInfo other;
    other.actionID = RTSPPBInfo::kAudioChannel;
    other.audioCH = 3;
    screen.view->sendRTSPPlaybackCommand(other);
    EXPECT_FALSE(sink->isOpen());
    const uint64_t heard = sink->packets;
    const size_t drawn = playback->drawn();
    ASSERT_TRUE(runMainUntil([&] { return playback->drawn() >= drawn + 10; }, 20)) << "the pictures go on";
    EXPECT_EQ(sink->packets, heard);
    EXPECT_FALSE(sink->isOpen());
}

}  // namespace
