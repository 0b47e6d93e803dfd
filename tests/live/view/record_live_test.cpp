// A live recording end to end: GStreamer's RTSP server sends 1080p25 H.264 with PCMU sound,
// the real live client hands it to the live view, a recording is started with a recording
// length of 10 s and ended by the video area's own countdown; the finished MOV reaches the
// album (the host's saveMedia) and is checked with ffprobe.
//
// GStreamer's server is no device: its packets carry no device-status extension, which gives
// a device's frames their picture size, stream format and the device's time. The callbacks
// below fill in what that extension would say for this clip (1920x1080 H.264, 40 ms a frame,
// 8 bytes of sound a millisecond, both from the start of the session) and hand the frames on
// unchanged otherwise.
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>

#include "compat/Clock.h"
#include "compat/Log.h"
#include "frame_test_host.h"
#include "live/client/live_client.h"
#include "rtsp_server_peer.h"
#include "tests/decode/DecodeTestSupport.h"

using frame_test::LiveScreen;
using frame_test::runMainUntil;

namespace {

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

std::string probeEntry(const std::string& path, const std::string& select, const std::string& entry) {
    return trimmed(decode_test::run("ffprobe -v error " + select + " -show_entries " + entry + " -of csv=p=0 '" + path +
                                    "'"));
}

std::vector<double> packetTimes(const std::string& path, const char* stream) {
    std::vector<double> times;
    std::istringstream lines(probeEntry(path, std::string("-select_streams ") + stream, "packet=pts_time"));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) times.push_back(std::stod(line));
    return times;
}

// The device-status stand-in, between the live client and the view's callbacks.
struct StatusStandIn {
    live_callbacks view{};
    std::atomic<uint32_t> frames{0};
    std::atomic<uint64_t> soundBytes{0};
};
StatusStandIn* g_status = nullptr;

int videoWithStatus(int channel, ZKV::_tagZKV_BITSTREAM_PROPERTIES* frame, void* user) {
    frame->wWidth = 1920;
    frame->wHeight = 1080;
    frame->bStreamFormat = 1;  // H.264
    frame->bStreamFlag = 1;
    frame->dwTimeStamp = 1 + g_status->frames++ * 40;  // 0 is no time
    return g_status->view.video(channel, frame, user);
}

int audioWithStatus(int channel, live_audio_frame* frame, void* user) {
    frame->dwAudioTimeStamp = 1 + uint32_t(g_status->soundBytes.fetch_add(frame->dwAudioLen) / 8);
    return g_status->view.audio(channel, frame, user);
}

class LiveRecording : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Live_Init(nullptr); }
};

}  // namespace

TEST_F(LiveRecording, TenSecondsOf1080pH264WithPcmuFromGStreamer) {
    compat::LogCapture quiet;
    peers::RtspServerOptions options;
    options.mounts = {{"/live/h264", {"h264_1080p", "pcmu"}}};
    peers::RtspServerPeer server(options);
    ASSERT_NE(server.port(), 0) << server.error();

    const std::filesystem::path folder = frame_test::testFolder("record-live");
    LiveScreen screen(folder);
    // The video area of the screen, with the recording length set to 10 s.
    decode::VideoEnvironment env = screen.view->myView->environment();
    env.recordDuration = 10;
    screen.view->myView = std::make_shared<decode::VideoView>(kit::Rect{0, 0, 480, 270}, screen.records.get(), env);
    screen.view->myView->setLiveView(std::static_pointer_cast<decode::VideoViewControllerLink>(screen.view));

    auto item = frame_test::streamingEntry(*screen.view, "rec", server.port());
    auto info = item->pLoginStruct();
    info->audio_code = 3;  // with sound
    StatusStandIn status;
    status.view = screen.view->liveCallbacks(false);
    g_status = &status;
    live_callbacks callbacks = status.view;
    callbacks.video = &videoWithStatus;
    callbacks.audio = &audioWithStatus;
    ASSERT_EQ(Live_Login(info.get(), &callbacks), 1);
    ASSERT_TRUE(runMainUntil([&] { return item->loginState == 5 && screen.view->myView->bGetFirstImage; }, 30))
        << "login state " << int(item->loginState);

    // The system-information screen now covers the pictures: frames are still recorded, no
    // longer decoded and drawn. Decoding 1080p in a sanitizer build does not keep up with 25
    // frames a second on a shared machine, and a lagging stream thread would lose frames (key
    // frames among them) before they reach the recording.
    screen.view->setSubScreenFlag(4, true);

    // Start, then measure from the key frame that opens the file to the countdown's stop.
    auto seconds = [](compat::Nanos d) { return std::chrono::duration<double>(d).count(); };
    const compat::Nanos pressed = compat::now();
    screen.view->startRecord(0);
    ASSERT_TRUE(runMainUntil([&] { return screen.records[0].recSlot >= 0; }, 5)) << "no key frame opened the file";
    const compat::Nanos opened = compat::now();
    ASSERT_TRUE(runMainUntil([&] { return screen.records[0].record == 0; }, 30)) << "the countdown did not stop it";
    const double recorded = seconds(compat::now() - opened), countdown = seconds(compat::now() - pressed);
    std::vector<std::string> saved;
    ASSERT_TRUE(runMainUntil(
        [&] {
            std::lock_guard guard(screen.host->savedLock);
            saved = screen.host->saved;
            return !saved.empty() && screen.view->workersRunning() == 0;
        },
        20));
    EXPECT_EQ(Live_Logout(1, 0), 1);
    EXPECT_TRUE(runMainUntil([&] { return screen.records[0].logoutEnd == 1; }, 10));
    server.stop();
    g_status = nullptr;

    ASSERT_EQ(saved.size(), 1u);
    const std::string& file = saved[0];
    EXPECT_EQ(std::filesystem::path(file).extension(), ".mov");
    EXPECT_EQ(probeEntry(file, "-select_streams v:0", "stream=codec_name,width,height"), "h264,1920,1080");
    EXPECT_FALSE(probeEntry(file, "-select_streams a:0", "stream=codec_name").empty()) << "no sound in the file";
    const double duration = std::stod("0" + probeEntry(file, "", "format=duration"));
    // The countdown of 10 s (and its half second) from the press, less the wait for the key
    // frame (one a second) that opens the file: 9.5 to 10.5 s. The countdown's ticks are the main
    // loop's: a loop held up by a loaded machine skips ticks and stops later, so the upper bound
    // is what the countdown took; the file holds what arrived from its opening to the stop.
    std::printf("recording: %.3f s in the file, %.3f s from the opening, countdown %.3f s\n", duration, recorded,
                countdown);
    EXPECT_GE(countdown, 10.5);
    EXPECT_GE(duration, 9.5 - 0.1);
    EXPECT_LE(duration, countdown + 0.1);
    EXPECT_NEAR(duration, recorded, 0.5);
    const std::vector<double> video = packetTimes(file, "v:0");
    ASSERT_GT(video.size(), 100u);
    for (size_t i = 1; i < video.size(); ++i) ASSERT_GT(video[i], video[i - 1]) << "video packet " << i;
    const std::vector<double> audio = packetTimes(file, "a:0");
    ASSERT_FALSE(audio.empty());
    for (size_t i = 1; i < audio.size(); ++i) ASSERT_GE(audio[i], audio[i - 1]) << "audio packet " << i;
    EXPECT_NEAR(audio.back() - audio.front(), video.back() - video.front(), 0.5) << "sound beside the whole picture";
}
