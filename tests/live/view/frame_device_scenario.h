// A simulated device (tools/devsim) that streams an H.264 elementary stream as the devices do,
// with the device-status extension carrying the picture size, and the 1080p clip it streams.
#pragma once

#include <string>

#include "compat/Json.h"
#include "tests/decode/DecodeTestSupport.h"

namespace frame_test {

inline std::string jsonText(const std::string& text) { return compat::writeJson(compat::JsonValue(text)); }

// Answers DESCRIBE, SETUP and PLAY, then streams `frames` frames at 25 a second.
inline std::string deviceScenario(const std::string& clip, int width, int height, int frames) {
    const std::string ok = "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\n";
    const std::string session = "Session: 12345678;timeout=60\r\n";
    const std::string sdp = "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=Live\r\nt=0 0\r\na=control:*\r\n"
                            "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:track1\r\n";
    return std::string(R"({"listeners": [{"name": "rtsp", "protocol": "rtsp"}], "rtsp": {"steps": [)") +
           R"({"expect": "DESCRIBE", "body": )" + jsonText(sdp) + R"(, "reply": )" +
           jsonText(ok + "Content-Type: application/sdp\r\nContent-Length: {body_length}\r\n\r\n{body}") + "}," +
           R"({"expect": "SETUP", "reply": )" +
           jsonText(ok + session + "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n") + "}," +
           R"({"expect": "PLAY", "reply": )" + jsonText(ok + session + "Range: npt=0.000-\r\n\r\n") +
           R"(, "stream": {"file": )" + jsonText(clip) + R"(, "codec": "h264", "fps": 25, "frames": )" +
           std::to_string(frames) + R"(, "realtime": true, "extension": {"on": "all", "items": [)" +
           R"({"item": "stream_info", "width": )" + std::to_string(width) + R"(, "height": )" +
           std::to_string(height) + R"(, "format": 1}]}}}]}})";
}

// A recorder composing the picture itself whose pictures say which channels they show
// (`status`: an item of the device-status extension, or empty), then answers `answers`
// SET_PARAMETER requests.
inline std::string recorderScenario(const std::string& clip, const std::string& status, int answers = 4) {
    const std::string ok = "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\n";
    const std::string session = "Session: 12345678;timeout=60\r\n";
    const std::string sdp = "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=Live\r\nt=0 0\r\na=control:*\r\n"
                            "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:track1\r\n";
    std::string s = std::string(R"({"listeners": [{"name": "rtsp", "protocol": "rtsp"}], "rtsp": {"steps": [)") +
                    R"({"expect": "DESCRIBE", "body": )" + jsonText(sdp) + R"(, "reply": )" +
                    jsonText(ok + "Content-Type: application/sdp\r\nContent-Length: {body_length}\r\n\r\n{body}") +
                    "}," + R"({"expect": "SETUP", "reply": )" +
                    jsonText(ok + session + "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n") + "}," +
                    R"({"expect": "PLAY", "reply": )" + jsonText(ok + session + "Range: npt=0.000-\r\n\r\n") +
                    R"(, "stream": {"file": )" + jsonText(clip) +
                    R"(, "codec": "h264", "fps": 25, "frames": 500, "realtime": true, "extension": {"on": "all", "items": [)" +
                    R"({"item": "stream_info", "width": 176, "height": 144, "format": 1})" +
                    (status.empty() ? "" : ", " + status) + "]}}}";
    for (int i = 0; i < answers; ++i)
        s += R"(, {"expect": "SET_PARAMETER", "reply": )" + jsonText(ok + session + "\r\n") + "}";
    return s + "]}}";
}

// Two seconds of ffmpeg's test picture at 176x144 (the recorder scenario's size).
inline std::string clip176() {
    return decode_test::makeFile("push_176.h264", "-f lavfi -i testsrc=size=176x144:rate=25 -t 2 -c:v libx264 "
                                                  "-preset ultrafast -profile:v baseline -g 25 -bf 0 -pix_fmt yuv420p -f h264");
}

// Two seconds of ffmpeg's test picture at 1920x1080, a key frame every 25 frames, no B-frames;
// made once per build tree.
inline std::string clip1080p() {
    return decode_test::makeFile("live_1080p.h264",
                                 "-f lavfi -i testsrc=size=1920x1080:rate=25 -t 2 -c:v libx264 -preset ultrafast "
                                 "-profile:v baseline -g 25 -bf 0 -pix_fmt yuv420p -f h264");
}

}  // namespace frame_test
