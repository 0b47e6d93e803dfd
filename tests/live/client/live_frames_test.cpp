// Frames end to end against GStreamer's RTSP server on loopback: what the video callback gets,
// put one after another, decodes with FFmpeg, and as many frames arrive as the server sent;
// RTSP tunnelled over HTTP; receiver reports while playing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "compat/Clock.h"
#include "live/client/live_client.h"
#include "live_test_support.h"
#include "rtsp_server_peer.h"

using namespace livetest;
using peers::RtspServerOptions;
using peers::RtspServerPeer;

namespace {

// Channels of this file.
constexpr int kFirstChannel = 60;
// Seconds of every clip that plays to its end (in real time).
constexpr int kClipSeconds = 2;

struct Decoded {
    int status = -1;
    std::string errors;  // FFmpeg's error output
    int frames = -1;     // pictures FFmpeg decoded
};

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Decodes an elementary stream of `format` ("h264", "hevc", "mjpeg", "m4v") with ffmpeg, which
// also counts the pictures it decoded (its progress report).
Decoded decodeWithFfmpeg(const std::vector<uint8_t>& stream, const std::string& format) {
    Decoded d;
    char dir[] = "/tmp/vm_live_frames_XXXXXX";
    if (!mkdtemp(dir)) return d;
    const std::string file = std::string(dir) + "/stream", errors = std::string(dir) + "/errors",
                      progress = std::string(dir) + "/progress";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(stream.data()),
                                                static_cast<std::streamsize>(stream.size()));
    const std::string cmd = "ffmpeg -nostdin -v error -progress " + progress + " -f " + format + " -i " + file +
                            " -f null - 2>" + errors;
    d.status = std::system(cmd.c_str());
    d.errors = slurp(errors);
    // The last "frame=N" line is the final count.
    std::istringstream lines(slurp(progress));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("frame=", 0) == 0) d.frames = std::atoi(line.c_str() + 6);
    std::remove(file.c_str());
    std::remove(errors.c_str());
    std::remove(progress.c_str());
    rmdir(dir);
    return d;
}

// "EOS <path> <stream> <frames> <packets>" of the server's report.
bool sentCounts(RtspServerPeer& server, const std::string& path, const std::string& stream, int& frames,
                int& packets, std::chrono::milliseconds timeout) {
    const std::string prefix = "EOS " + path + " " + stream + " ";
    int at = server.log().waitForLine(prefix, timeout);
    if (at < 0) return false;
    std::istringstream in(server.log().lines()[static_cast<size_t>(at)].substr(prefix.size()));
    in >> frames >> packets;
    return !in.fail();
}

class GStreamerFrames : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Live_Init(nullptr); }

    // The server with clips that play to their end within a test.
    void startShortClips(RtspServerOptions options) {
        options.clipSeconds = kClipSeconds;
        start(std::move(options));
    }

    void start(RtspServerOptions options) {
        options.count = true;
        server_ = std::make_unique<RtspServerPeer>(options);
        ASSERT_NE(server_->port(), 0) << server_->error();
    }

    bool login(int channel, LoginOptions o) {
        EventRecorder::instance().clear(channel);
        FrameRecorder::instance().clear(channel);
        o.port = server_->port();
        live_login_info info = makeLogin(channel, o);
        live_callbacks cb = FrameRecorder::callbacks();
        return Live_Login(&info, &cb) == 1;
    }

    void logout(int channel) {
        Live_Logout(channel, 0);
        EXPECT_TRUE(EventRecorder::instance().waitFor(channel, ZKV_CALLBACK_LOGOUT, 3s));
    }

    std::unique_ptr<RtspServerPeer> server_;
};

TEST_F(GStreamerFrames, EveryCodecDeliversWhatTheServerSentAndItDecodes) {
    startShortClips(RtspServerPeer::standardMounts());
    struct Case {
        const char* path;
        const char* ffmpegFormat;
        bool audio;
    } cases[] = {
        {"h264", "h264", false}, {"h265", "hevc", false},     {"mjpeg", "mjpeg", false},
        {"mpeg4", "m4v", false}, {"h264_ulaw", "h264", true},
    };
    // All at once: each session plays its clip to the end.
    int channel = kFirstChannel;
    for (const Case& c : cases) {
        LoginOptions o;
        o.path = c.path;
        o.audioCode = c.audio ? 3 : 1;
        ASSERT_TRUE(login(channel++, o)) << c.path;
    }
    channel = kFirstChannel;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string path = std::string("/live/") + c.path;
        int frames = 0, packets = 0;
        ASSERT_TRUE(sentCounts(*server_, path, "pay0", frames, packets, 15s)) << "the clip did not end";
        ASSERT_GT(frames, 25);
        FrameRecorder& r = FrameRecorder::instance();
        EXPECT_TRUE(r.waitForVideo(channel, static_cast<size_t>(frames), 3s));
        if (c.audio) {
            int audioFrames = 0, audioPackets = 0;
            ASSERT_TRUE(sentCounts(*server_, path, "pay1", audioFrames, audioPackets, 5s));
            EXPECT_TRUE(eventually([&] { return r.audioCount(channel) >= static_cast<size_t>(audioPackets); }, 3s));
            // Each audio packet is one frame of the audio callback: the clip's 8 kHz mu-law in all.
            EXPECT_EQ(r.audioCount(channel), static_cast<size_t>(audioPackets));
            size_t bytes = 0;
            for (const AudioFrame& a : r.audio(channel)) bytes += a.bytes.size();
            EXPECT_NEAR(static_cast<double>(bytes), kClipSeconds * 8000, 8000 * 0.1);
        }
        logout(channel);

        std::vector<VideoFrame> video = r.video(channel);
        EXPECT_EQ(video.size(), static_cast<size_t>(frames));
        for (const VideoFrame& f : video) {
            EXPECT_EQ(f.record.dwFrameLen, f.bytes.size());
            EXPECT_EQ(f.record.bChannel, channel);
            // No status extension from this server.
            EXPECT_EQ(f.record.bStreamFormat, 0);
            EXPECT_EQ(f.record.dwTimeStamp, 0u);
        }
        // The first frame is a key picture; Motion JPEG frames are marked so only by the status
        // extension.
        EXPECT_EQ(video.empty() ? 0 : video.front().record.bIFrame, std::string(c.path) == "mjpeg" ? 0 : 1);
        Decoded d = decodeWithFfmpeg(concatenate(video), c.ffmpegFormat);
        EXPECT_EQ(d.status, 0);
        EXPECT_EQ(d.errors, "");
        // Every picture of the clip (the MPEG-4 payloader puts some into one packet).
        EXPECT_EQ(d.frames, kClipSeconds * 25);
        ++channel;
    }
}

// A 4K stream whose key pictures are larger than the first frame buffer: every frame arrives
// whole.
TEST_F(GStreamerFrames, FourKKeyPicturesOfOverAMegabyteArriveWhole) {
    RtspServerOptions options;
    options.mounts = {{"/live/h264_4k", {"h264_4k"}}};
    startShortClips(options);
    const int channel = kFirstChannel + 15;
    LoginOptions o;
    o.path = "h264_4k";
    ASSERT_TRUE(login(channel, o));
    int frames = 0, packets = 0;
    ASSERT_TRUE(sentCounts(*server_, "/live/h264_4k", "pay0", frames, packets, 20s)) << "the clip did not end";
    FrameRecorder& r = FrameRecorder::instance();
    EXPECT_TRUE(r.waitForVideo(channel, static_cast<size_t>(frames), 5s));
    logout(channel);
    std::vector<VideoFrame> video = r.video(channel);
    EXPECT_EQ(video.size(), static_cast<size_t>(frames));
    size_t largest = 0;
    for (const VideoFrame& f : video) largest = std::max(largest, f.bytes.size());
    EXPECT_GT(largest, 1000u * 1000u);
    Decoded d = decodeWithFfmpeg(concatenate(video), "h264");
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.errors, "");
    EXPECT_EQ(d.frames, kClipSeconds * 25);
}

// Over UDP a standard server sends plain RTP datagrams: nearly every frame arrives (loopback
// may lose a few) and the frames decode.
TEST_F(GStreamerFrames, OverUdpNearlyEveryFrameArrivesAndDecodes) {
    startShortClips(RtspServerPeer::standardMounts());
    struct Case {
        const char* path;
        const char* ffmpegFormat;
    } cases[] = {{"h264", "h264"}, {"h265", "hevc"}};
    int channel = kFirstChannel + 16;
    for (const Case& c : cases) {
        LoginOptions o;
        o.path = c.path;
        o.socketType = 2;
        ASSERT_TRUE(login(channel++, o)) << c.path;
    }
    channel = kFirstChannel + 16;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        int frames = 0, packets = 0;
        ASSERT_TRUE(sentCounts(*server_, std::string("/live/") + c.path, "pay0", frames, packets, 15s));
        ASSERT_GT(frames, 25);
        const size_t enough = static_cast<size_t>(std::ceil(frames * 0.99));
        FrameRecorder& r = FrameRecorder::instance();
        EXPECT_TRUE(r.waitForVideo(channel, static_cast<size_t>(frames), 3s));
        logout(channel);
        std::vector<VideoFrame> video = r.video(channel);
        EXPECT_GE(video.size(), enough);
        EXPECT_LE(video.size(), static_cast<size_t>(frames));
        EXPECT_EQ(video.empty() ? 0 : video.front().record.bIFrame, 1);
        Decoded d = decodeWithFfmpeg(concatenate(video), c.ffmpegFormat);
        EXPECT_EQ(d.status, 0);
        EXPECT_GE(d.frames, static_cast<int>(std::ceil(kClipSeconds * 25 * 0.99)));
        ++channel;
    }
}

TEST_F(GStreamerFrames, RtspOverHttpGivesTheTunnelEventsAndFrames) {
    start(RtspServerPeer::standardMounts());
    const int channel = kFirstChannel + 10;
    LoginOptions o;
    o.tunnelStage = 0;
    ASSERT_TRUE(login(channel, o));
    EventRecorder& events = EventRecorder::instance();
    ASSERT_TRUE(events.waitFor(channel, ZKV_CALLBACK_LOGIN_OK, 5s));
    EXPECT_EQ(events.codes(channel),
              (std::vector<int>{ZKV_CALLBACK_TUNNEL_GET_OK, ZKV_CALLBACK_TUNNEL_POST_OK, ZKV_CALLBACK_LOGIN_OK}));
    // The media come back on the GET connection.
    EXPECT_TRUE(FrameRecorder::instance().waitForVideo(channel, 25, 5s));
    size_t from = server_->log().lines().size();
    Live_Logout(channel, 0);
    EXPECT_GE(server_->log().waitForLine("TEARDOWN ", 3s, from), 0) << "no TEARDOWN through the tunnel";
    EXPECT_TRUE(events.waitFor(channel, ZKV_CALLBACK_LOGOUT, 3s));
    Decoded d = decodeWithFfmpeg(concatenate(FrameRecorder::instance().video(channel)), "h264");
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.errors, "");
}

// The reports are paced by the program clock: a manual clock shows the period exactly.
TEST_F(GStreamerFrames, ReceiverReportsGoOutEveryFiveSecondsWhilePlaying) {
    start(RtspServerPeer::standardMounts());
    compat::ManualClock clock;
    compat::ScopedClock scoped(clock);
    const int channel = kFirstChannel + 11, udpChannel = kFirstChannel + 12;
    ASSERT_TRUE(login(channel, LoginOptions{}));
    // A session over UDP sends no reports at all (they would only go over UDP).
    LoginOptions udp;
    udp.path = "h265";
    udp.socketType = 2;
    ASSERT_TRUE(login(udpChannel, udp));
    ASSERT_TRUE(EventRecorder::instance().waitFor(channel, ZKV_CALLBACK_LOGIN_OK, 5s));
    ASSERT_TRUE(EventRecorder::instance().waitFor(udpChannel, ZKV_CALLBACK_LOGIN_OK, 5s));
    auto reportsOf = [&](const std::string& path) {
        size_t n = 0;
        for (const std::string& line : server_->log().lines()) n += line.rfind("RTCP " + path + " ", 0) == 0;
        return n;
    };
    auto reports = [&] { return reportsOf("/live/h264"); };
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(reports(), 0u) << "a report before the first period";
    for (size_t period = 1; period <= 3; ++period) {
        clock.advance(4900ms);
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(reports(), period - 1) << "a report before the period ended";
        clock.advance(100ms);
        EXPECT_TRUE(eventually([&] { return reports() == period; }, 3s)) << "period " << period;
    }
    EXPECT_EQ(reportsOf("/live/h265"), 0u);
    for (int ch : {channel, udpChannel}) {
        Live_Logout(ch, 0);
        EXPECT_TRUE(EventRecorder::instance().waitFor(ch, ZKV_CALLBACK_LOGOUT, 3s));
    }
}

}  // namespace
