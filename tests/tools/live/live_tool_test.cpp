#include "tools/live/live_tool.h"

#include <gtest/gtest.h>

using namespace livetool;

namespace {

TEST(LiveTool, UrlTable) {
    struct Case {
        const char* url;
        bool ok;
        const char* host;
        int port;
        const char* path;
        const char* user;
        const char* password;
    } cases[] = {
        {"rtsp://10.0.0.5/live/h264", true, "10.0.0.5", 554, "live/h264", "", ""},
        {"rtsp://cam.local:8554/stream1", true, "cam.local", 8554, "stream1", "", ""},
        {"rtsp://admin:p%40ss@10.0.0.5:554/a/b?x=1", true, "10.0.0.5", 554, "a/b?x=1", "admin", "p@ss"},
        {"rtsp://admin@10.0.0.5/x", true, "10.0.0.5", 554, "x", "admin", ""},
        {"http://10.0.0.5/x", false, "", 0, "", "", ""},
        {"rtsp://10.0.0.5", false, "", 0, "", "", ""},
        {"rtsp://10.0.0.5/", false, "", 0, "", "", ""},
        {"rtsp://:554/x", false, "", 0, "", "", ""},
        {"rtsp://[::1]:554/x", false, "", 0, "", "", ""},
        {"rtsp://h:0/x", false, "", 0, "", "", ""},
        {"rtsp://h:65536/x", false, "", 0, "", "", ""},
        {"rtsp://h:12a/x", false, "", 0, "", "", ""},
        {"rtsp://u:%zz@h/x", false, "", 0, "", "", ""},
    };
    for (const Case& c : cases) {
        auto u = parseRtspUrl(c.url);
        ASSERT_EQ(u.has_value(), c.ok) << c.url;
        if (!u) continue;
        EXPECT_EQ(u->host, c.host) << c.url;
        EXPECT_EQ(u->port, c.port) << c.url;
        EXPECT_EQ(u->path, c.path) << c.url;
        EXPECT_EQ(u->user, c.user) << c.url;
        EXPECT_EQ(u->password, c.password) << c.url;
    }
    // What does not fit the login record is refused.
    EXPECT_FALSE(parseRtspUrl("rtsp://" + std::string(64, 'h') + "/x"));
    EXPECT_TRUE(parseRtspUrl("rtsp://" + std::string(63, 'h') + "/x"));
    EXPECT_FALSE(parseRtspUrl("rtsp://h/" + std::string(128, 'p')));
    EXPECT_FALSE(parseRtspUrl("rtsp://" + std::string(32, 'u') + "@h/x"));
}

TEST(LiveTool, OptionsAndLoginPath) {
    std::string error;
    auto o = parseOptions({"-u", "viewer", "-t", "2.5", "--udp", "-o", "out.h264", "rtsp://a:b@h:8554/live/h264"}, error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->url.user, "viewer");
    EXPECT_EQ(o->url.password, "b");
    EXPECT_DOUBLE_EQ(o->seconds, 2.5);
    EXPECT_TRUE(o->udp);
    EXPECT_EQ(o->outputPath, "out.h264");
    EXPECT_EQ(loginPathFor(*o), "live/h264");  // a lightweight camera: the path as it is
    o->webServerId = 0;
    EXPECT_EQ(loginPathFor(*o), "h264");  // other devices serve below /live/

    for (std::vector<std::string> bad : {std::vector<std::string>{}, {"-t"}, {"-t", "x", "rtsp://h/x"},
                                         {"--channel", "33", "rtsp://h/x"}, {"--server-id", "70000", "rtsp://h/x"},
                                         {"--bogus", "rtsp://h/x"}, {"rtsp://h/x", "rtsp://h/y"}}) {
        error.clear();
        EXPECT_FALSE(parseOptions(bad, error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(LiveTool, StreamFormatsNameFfmpegCodecs) {
    EXPECT_EQ(codecName(1), "h264");
    EXPECT_EQ(codecName(2), "mpeg4");
    EXPECT_EQ(codecName(3), "mjpeg");
    EXPECT_EQ(codecName(4), "hevc");
    EXPECT_EQ(codecName(0), "unknown");
    EXPECT_EQ(codecName(5), "unknown");
    EXPECT_STREQ(eventName(-6), "LOGOUT");
}

}  // namespace
