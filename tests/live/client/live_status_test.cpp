// The device-status header extension end to end: tools/devsim streams RTP made from ffmpeg's
// elementary streams, with status items scripted per case, and the frame records the client
// hands over must carry them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>

#include "compat/Json.h"
#include "live/client/live_client.h"
#include "live_test_support.h"
#include "rtsp_server_peer.h"
#include "tests/support/DevSim.h"

using namespace livetest;

namespace {

// The first case uses this channel and later ones count up from it.
constexpr int kFirstChannel = 80;
// More than the 25 frames between key pictures, so the second key picture, frame 25, is checked as
// well.
constexpr int kFrames = 30;

// Turns a text into a quoted JSON string, so the line breaks and quotes of RTSP replies and SDP
// survive inside the scenario.
std::string json(const std::string& text) { return compat::writeJson(compat::JsonValue(text)); }

// Describes a single video track with dynamic payload type 96 and the 90 kHz clock of RTP video.
// The codec name is put in as given and must be an RTP encoding name such as H264.
std::string sdp(const std::string& codec) {
    return "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=Live\r\nt=0 0\r\na=control:*\r\nm=video 0 RTP/AVP 96\r\n"
           "a=rtpmap:96 " + codec + "/90000\r\na=control:track1\r\n";
}

// A device that answers DESCRIBE, SETUP and PLAY and then streams `kFrames` frames of the clip
// with the extension items given (a JSON list), on every packet or on none.
std::string scenario(const std::string& codec, const std::string& clip, const std::string& items, bool extension) {
    // The names in braces, here and in the DESCRIBE reply, stay in the text as placeholders for
    // the simulator.
    const std::string ok = "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\n";
    const std::string session = "Session: 12345678;timeout=60\r\n";
    std::ostringstream s;
    // Fixed JSON is written as raw strings and values go through json(). The items are inserted
    // unescaped, so they must already be a valid JSON list. The closing brackets at the end shut,
    // in order, extension, stream, the PLAY step, the step list, rtsp and the whole object.
    s << R"({"listeners": [{"name": "rtsp", "protocol": "rtsp"}], "rtsp": {"steps": [)"
      << R"({"expect": "DESCRIBE", "body": )" << json(sdp(codec == "mpeg4" ? "MP4V-ES" : "H264")) << R"(, "reply": )"
      << json(ok + "Content-Type: application/sdp\r\nContent-Length: {body_length}\r\n\r\n{body}") << "},"
      << R"({"expect": "SETUP", "reply": )"
      << json(ok + session + "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n") << "},"
      << R"({"expect": "PLAY", "reply": )" << json(ok + session + "Range: npt=0.000-\r\n\r\n")
      << R"(, "stream": {"file": )" << json(clip) << R"(, "codec": )" << json(codec) << R"(, "frames": )" << kFrames
      << R"(, "realtime": false, "extension": {"on": ")" << (extension ? "all" : "none") << R"(", "items": )" << items
      << "}}}]}}";
    return s.str();
}

struct Case {
    const char* name;
    const char* codec;  // "h264" or "mpeg4"
    std::string items;
    bool extension;
    // Called only with a non-empty list, so a check may use frames.front().
    std::function<void(const std::vector<VideoFrame>&)> check;
};

// Device time 2023-11-14 22:13:20 UTC, moving 40 ms a frame.
const std::string kTime = R"({"item": "time", "seconds": 1700000000, "micros": 0, "step_ms": 40})";

std::vector<Case> cases() {
    return {
        {"size time format key frames", "h264",
         "[" + std::string(R"({"item": "stream_info", "width": 704, "height": 576, "format": 1, "level": 20})") + "," +
             kTime + "]",
         true,
         [](const std::vector<VideoFrame>& frames) {
             for (size_t i = 0; i < frames.size(); ++i) {
                 SCOPED_TRACE(i);
                 const auto& r = frames[i].record;
                 EXPECT_EQ(r.wWidth, 704);
                 EXPECT_EQ(r.wHeight, 576);
                 EXPECT_EQ(r.bStreamFormat, 1);
                 // The scripted level of 20 arrives as 2 in the record.
                 EXPECT_EQ(r.bStreamLevel, 2);
                 // The source runs at 25 frames a second, so frame 3 has 120 and the last one,
                 // frame 29, has 1160.
                 EXPECT_EQ(r.dwTimeStamp, 40 * i) << "RTP time of the frame in ms";
                 EXPECT_EQ(r.bIFrame, i % 25 == 0 ? 1 : 0) << "a key picture every 25 frames";
                 EXPECT_EQ(r.bDeviceTime, 1);
                 EXPECT_EQ(r.stDeviceTime.wYear, 2023);
                 EXPECT_EQ(r.stDeviceTime.wMonth, 11);
                 EXPECT_EQ(r.stDeviceTime.wDay, 14);
                 EXPECT_EQ(r.stDeviceTime.wHour, 22);
                 EXPECT_EQ(r.stDeviceTime.wMinute, 13);
                 // Seconds and milliseconds are compared as one number. The start is 20 s into the
                 // minute, so frame 29 gives 20000 + 1160 = 21160, which is 21 s and 160 ms.
                 // Thirty frames never reach the next minute, so wMinute can be a constant above.
                 EXPECT_EQ(r.stDeviceTime.wSecond * 1000 + r.stDeviceTime.wMilliseconds, (20000 + 40 * i) % 60000);
             }
         }},
        {"MPEG-4 stream format", "mpeg4",
         R"([{"item": "stream_info", "width": 320, "height": 240, "format": 2}])", true,
         [](const std::vector<VideoFrame>& frames) {
             for (const VideoFrame& f : frames) {
                 EXPECT_EQ(f.record.bStreamFormat, 2);
                 EXPECT_EQ(f.record.wWidth, 320);
             }
             // Only the first frame must be a key picture here; the spacing of later ones is not
             // checked for this codec.
             EXPECT_EQ(frames.front().record.bIFrame, 1);
         }},
        {"status bits and channel list", "h264",
         R"([{"item": "status", "text": "VLOSS:0101;VCOVER:0010;RECORD:0001;CHANNEL:1,3,;ALARM_OUT:11;"}])", true,
         [](const std::vector<VideoFrame>& frames) {
             for (const VideoFrame& f : frames) {
                 const auto& r = f.record;
                 // The three status forms differ in this field: 1 for the bit form, 2 for the text
                 // form, and 0 when only channel bits are sent.
                 EXPECT_EQ(r.bTextMode, 1);
                 // The last digit is bit 0: 0101 gives 4 + 1 = 5, and 0010 below gives 2.
                 EXPECT_EQ(r.wVLossBits, 5);
                 EXPECT_EQ(r.wVCoverBits, 2);
                 EXPECT_EQ(r.bRecord, 1);
                 EXPECT_EQ(r.wRecordBits, 1);
                 // The list 1,3 sets bits 0 and 2, so 1 + 4 = 5, and the numbers themselves are
                 // kept in abChannelList. The trailing comma adds no entry.
                 EXPECT_EQ(r.wChannelBits, 5);
                 EXPECT_EQ(r.abChannelList[0], 1);
                 EXPECT_EQ(r.abChannelList[1], 3);
                 EXPECT_EQ(r.dwAlarmOutBits, 3u);
                 EXPECT_EQ(r.bStreamFormat, 1) << "the source's own format without item 0x0F00";
             }
         }},
        {"status as text", "h264", R"([{"item": "status_text", "text": "VLOSS:0101;VCOVER:0000;CHANNEL:Lobby;RECORD:1"}])",
         true,
         [](const std::vector<VideoFrame>& frames) {
             for (const VideoFrame& f : frames) {
                 const auto& r = f.record;
                 // In this form the values are kept as strings and the bit fields stay 0, even for
                 // a value such as 0101 that would parse as bits.
                 EXPECT_EQ(r.bTextMode, 2);
                 EXPECT_STREQ(r.szVLoss, "0101");
                 EXPECT_STREQ(r.szVCover, "0000");
                 EXPECT_STREQ(r.szChannel, "Lobby");
                 EXPECT_EQ(r.wVLossBits, 0);
                 EXPECT_EQ(r.bRecord, 0) << "RECORD is not a key of the text form";
             }
         }},
        {"sub-channel and channel bits", "h264",
         R"([{"item": "stream_info", "width": 352, "height": 288, "sub": 3, "field": 2, "attr": 7},)"
         R"( {"item": "status", "text": "CHANNEL:0000000000000101"}])",
         true,
         [](const std::vector<VideoFrame>& frames) {
             for (const VideoFrame& f : frames) {
                 const auto& r = f.record;
                 // Sub-channel, field and attribute have different values, so a mix-up between
                 // them would show.
                 EXPECT_EQ(r.bMultiSubChannel, 3);
                 EXPECT_EQ(r.bFieldKind, 2);
                 EXPECT_EQ(r.bStreamAttr, 7);
                 EXPECT_EQ(r.bTextMode, 0);
                 // Binary digits without commas are read as a mask, not as a list: the ones at the
                 // end, 101, give 5.
                 EXPECT_EQ(r.wChannelBits, 5);
             }
         }},
        {"camera controls", "h264", R"([{"item": "controls", "text": "DPTZ=ON;IRControl=AUTO;LEDLevel=3"}])", true,
         [](const std::vector<VideoFrame>& frames) {
             for (const VideoFrame& f : frames) {
                 // Three controls are sent and three bits are set in the changed mask, 0x80 + 0x02
                 // + 0x01. Only the lower two are also set in the state word; the LED level has
                 // its own field.
                 EXPECT_EQ(f.record.wControlChanged, 0x0083);
                 EXPECT_EQ(f.record.wControlState, 0x0003);
                 EXPECT_EQ(f.record.bLedLevel, 3);
             }
         }},
        {"no extension", "h264", "[]", false,
         [](const std::vector<VideoFrame>& frames) {
             for (const VideoFrame& f : frames) {
                 const auto& r = f.record;
                 // Without the extension the record stays zero, the format and the time stamp
                 // included, although the source is the same H.264 clip.
                 EXPECT_EQ(r.bStreamFormat, 0);
                 EXPECT_EQ(r.wWidth, 0);
                 EXPECT_EQ(r.wHeight, 0);
                 EXPECT_EQ(r.dwTimeStamp, 0u);
                 EXPECT_EQ(r.bDeviceTime, 0);
             }
         }},
    };
}

TEST(DeviceStatus, FrameRecordsCarryTheScriptedStatusFields) {
    Live_Init(nullptr);
    // Both clips are made once and shared, since the cases differ in their status items and not in
    // the pictures.
    const std::string h264 = peers::testClip("h264_es", 2);
    const std::string mpeg4 = peers::testClip("mpeg4_es", 2);
    ASSERT_FALSE(h264.empty());
    ASSERT_FALSE(mpeg4.empty());
    int channel = kFirstChannel;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // Each case gets its own simulator, which lives until the end of the loop body and so
        // outlasts the session.
        testsupport::DevSim sim(scenario(c.codec, std::string(c.codec) == "mpeg4" ? mpeg4 : h264, c.items, c.extension));
        ASSERT_TRUE(sim.ok()) << sim.error();
        // Both recorders need clearing, because FrameRecorder's callbacks send events to
        // EventRecorder.
        EventRecorder::instance().clear(channel);
        FrameRecorder::instance().clear(channel);
        LoginOptions o;
        o.port = sim.port("rtsp");
        o.path = c.codec;
        live_login_info info = makeLogin(channel, o);
        live_callbacks cb = FrameRecorder::callbacks();
        ASSERT_EQ(Live_Login(&info, &cb), 1);
        // The result is kept and checked after the logout, so a shortfall still closes the session
        // and the message can show the count and the simulator's log.
        const bool all = FrameRecorder::instance().waitForVideo(channel, kFrames, 10s);
        Live_Logout(channel, 0);
        EXPECT_TRUE(EventRecorder::instance().waitFor(channel, ZKV_CALLBACK_LOGOUT, 3s));
        std::vector<VideoFrame> frames = FrameRecorder::instance().video(channel);
        EXPECT_TRUE(all) << frames.size() << " frames\n" << sim.log();
        // The checks would read frames.front() of an empty list. The channel number is not
        // advanced on this path, so the next case clears and reuses it.
        if (frames.empty()) continue;
        // waitForVideo is content with more frames than asked for; this rejects any surplus.
        EXPECT_EQ(frames.size(), static_cast<size_t>(kFrames));
        c.check(frames);
        ++channel;
    }
}

}  // namespace
