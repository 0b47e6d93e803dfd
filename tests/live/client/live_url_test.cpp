/*
 * Checks how a stream URL is put together from the login fields, and how the port text and
 * fixed-size text fields are read. The URL test is a table: a lambda turns each row's arguments
 * into a LiveUrlInput, and one loop runs build_live_url and compares the full URL, its suffix and
 * the resulting video code. The two smaller tests probe the limits of parse_port_text and
 * field_text, which answer refused input with an empty optional. The tests share no state and open
 * no connection.
 */
#include "live/client/live_url.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace live;

namespace {

TEST(LiveUrl, PathAndUrlTable) {
    struct Case {
        const char* name;
        LiveUrlInput in;
        const char* url;
        const char* suffix;
        // The code expected back, which can differ from the one put in: the 0xFFFF row passes 3
        // and expects 1, and the built mpeg4 row passes 255 and expects 2.
        uint8_t videoCode;
    };
    // The port goes in twice, as text and as number, and a row has to keep the two in agreement. A
    // playback row must also spell out the dotted argument, because playback comes after it.
    auto in = [](const char* port, int portNumber, uint16_t id, const char* path, int channel, uint8_t perChannel,
                 uint8_t audio, uint8_t video, uint8_t dotted = 0, uint8_t playback = 0) {
        LiveUrlInput i;
        i.host = "10.0.0.5";
        i.port_text = port;
        i.port = portNumber;
        i.web_server_id = id;
        i.login_path = path;
        i.channel = channel;
        i.per_channel_path = perChannel;
        i.audio_code = audio;
        i.video_code = video;
        i.dotted_codec_name = dotted;
        i.playback = playback;
        return i;
    };
    // An empty path makes the builder choose the codec name: id 0 with channel 2, per-channel
    // paths, audio 3 and video 255 gives mpeg4_ulaw/ch2. The same audio code 3 gives _g723 with id
    // 40. A path that already has /ch5 gets no second suffix, and recorder channel 17 falls back
    // to ch1.
    const Case cases[] = {
        {"port 80 has no port", in("80", 80, 0, "h264", 1, 0, 1, 1), "rtsp://10.0.0.5/live/h264", "/live/h264", 1},
        {"port 80 playback", in("80", 80, 0, "x", 0, 0, 1, 1, 0, 1), "rtsp://10.0.0.5/playback/x", "/playback/x", 1},
        {"lite camera path as given", in("554", 554, 0xFFFD, "stream1", 2, 1, 1, 1), "rtsp://10.0.0.5:554/stream1",
         "/stream1", 1},
        {"built mpeg4 with audio and channel", in("554", 554, 0, "", 2, 1, 3, 255), "rtsp://10.0.0.5:554/live/mpeg4_ulaw/ch2",
         "/live/mpeg4_ulaw/ch2", 2},
        {"0xFFFF is h264", in("554", 554, 0xFFFF, "", 3, 1, 3, 3), "rtsp://10.0.0.5:554/live/h264", "/live/h264", 1},
        {"given /ch unchanged", in("554", 554, 0, "h264/ch5", 2, 1, 1, 1), "rtsp://10.0.0.5:554/live/h264/ch5",
         "/live/h264/ch5", 1},
        {"dotted names", in("554", 554, 0, "", 0, 0, 1, 1, 1), "rtsp://10.0.0.5:554/live/h.264", "/live/h.264", 1},
        {"dotted mpeg4", in("554", 554, 0, "", 0, 0, 1, 2, 1), "rtsp://10.0.0.5:554/live/m.peg4", "/live/m.peg4", 2},
        {"mjpeg", in("554", 554, 0, "", 0, 0, 1, 3), "rtsp://10.0.0.5:554/live/mjpeg", "/live/mjpeg", 3},
        {"mobile path with channel", in("554", 554, 0, "mobile", 4, 1, 1, 1), "rtsp://10.0.0.5:554/live/mobile/ch4",
         "/live/mobile/ch4", 1},
        {"mobile path without per-channel", in("554", 554, 39, "mobile", 4, 0, 1, 1), "rtsp://10.0.0.5:554/live/mobile",
         "/live/mobile", 1},
        // Family-4 recorders with per-channel live paths (id 39).
        {"recorder given path", in("554", 554, 39, "h264", 3, 0, 1, 1), "rtsp://10.0.0.5:554/live/h264/ch3",
         "/live/h264/ch3", 1},
        {"recorder channel out of range", in("554", 554, 39, "h264", 17, 0, 1, 1), "rtsp://10.0.0.5:554/live/h264/ch1",
         "/live/h264/ch1", 1},
        {"recorder built path with audio", in("554", 554, 40, "", 2, 0, 3, 1), "rtsp://10.0.0.5:554/live/mpeg4_g723/ch2",
         "/live/mpeg4_g723/ch2", 1},
        // Family 4 below 83 without per-channel paths (id 45) appends the suffix; id 93 does not.
        {"old family 4", in("554", 554, 45, "h264", 2, 0, 1, 1), "rtsp://10.0.0.5:554/live/h264/ch2", "/live/h264/ch2", 1},
        {"new family 4", in("554", 554, 93, "h264", 2, 0, 1, 1), "rtsp://10.0.0.5:554/live/h264", "/live/h264", 1},
        {"playback", in("554", 554, 0, "video_audio/record/ch1_ch1/x", 0, 0, 1, 1, 0, 1),
         "rtsp://10.0.0.5:554/playback/video_audio/record/ch1_ch1/x", "/playback/video_audio/record/ch1_ch1/x", 1},
    };
    for (const Case& c : cases) {
        LiveUrl u = build_live_url(c.in);
        EXPECT_EQ(u.url, c.url) << c.name;
        EXPECT_EQ(u.suffix, c.suffix) << c.name;
        EXPECT_EQ(u.video_code, c.videoCode) << c.name;
    }
}

TEST(LiveUrl, PortTextMustBeADecimalPort) {
    EXPECT_EQ(parse_port_text("554"), 554);
    EXPECT_EQ(parse_port_text("65535"), 65535);
    // These sit just outside the range 1 to 65535 or hold something other than digits. The leading
    // space and the sign matter because strtol and its relatives would accept them.
    for (const char* bad : {"", "0", "65536", "99999", "55a", "-1", " 80", "123456"})
        EXPECT_FALSE(parse_port_text(bad).has_value()) << bad;
}

TEST(LiveUrl, FieldTextNeedsItsNul) {
    char full[8];
    std::memset(full, 'x', sizeof full);
    EXPECT_FALSE(field_text(full, sizeof full).has_value());
    // A NUL in the very last byte still counts, so an 8-byte field holds at most 7 characters of
    // text.
    full[7] = '\0';
    EXPECT_EQ(field_text(full, sizeof full), "xxxxxxx");
}

}  // namespace
