/*
 * Compares the client's outgoing RTSP and HTTP tunnel requests, byte for byte, with complete
 * literals, so a change in header order, spelling or spacing fails here. Credentials become
 * finished header lines in build_authorization, and the request builders paste such lines in
 * unchanged, each already ending in its own CRLF. The address of a SETUP or PLAY is chosen
 * separately by setup_url and play_url. Base64 and MD5 are checked first on their own because the
 * authorization and tunnel texts are built from them.
 */
#include "live/client/rtsp_request.h"

#include <gtest/gtest.h>

using namespace live;

namespace {

TEST(RtspRequest, Base64) {
    EXPECT_EQ(base64Encode(""), "");
    EXPECT_EQ(base64Encode("f"), "Zg==");
    EXPECT_EQ(base64Encode("fo"), "Zm8=");
    EXPECT_EQ(base64Encode("foo"), "Zm9v");
    EXPECT_EQ(base64Encode("foobar"), "Zm9vYmFy");
    // Bytes above 0x7F must be taken as unsigned: FF FE splits into the six-bit groups 63, 63 and
    // 56, which are written as //4 plus one padding sign.
    EXPECT_EQ(base64Encode("\xff\xfe"), "//4=");
    EXPECT_EQ(base64EncodeAscii("admin:secret"), "YWUkaM59x0YpbvG0");
    // The ASCII variant gives no value for empty text or for a byte outside ASCII, whereas
    // base64Encode accepts both.
    EXPECT_FALSE(base64EncodeAscii(""));
    EXPECT_FALSE(base64EncodeAscii("caf\xc3\xa9"));
}

TEST(RtspRequest, DigestResponseFollowsRfc2617WithoutQop) {
    // HA1 = MD5("Mufasa:testrealm@host.com:Circle Of Life"), HA2 = MD5("GET:/dir/index.html").
    EXPECT_EQ(md5_hex("Mufasa:testrealm@host.com:Circle Of Life"), "939e7578ed9e3c518a452acee763bce9");
    // The method and the address are hashed into the response, so a value computed for one request
    // does not fit another with a different method or address.
    EXPECT_EQ(digest_response("Mufasa", "testrealm@host.com", "Circle Of Life", "GET", "/dir/index.html",
                              "dcd98b7102dd2f0e8b11d0f600bfb0c093"),
              "670fd8c2df070c60b045671b8b24ff02");
}

TEST(RtspRequest, AuthorizationLines) {
    // The kind is left at its default, which yields Basic. Basic ignores the method and address
    // arguments, as the same line for DESCRIBE and PLAY below shows.
    Credentials basic;
    basic.user = "admin";
    basic.password = "secret";
    EXPECT_EQ(build_authorization(basic, "DESCRIBE", "rtsp://h/live/h264"), "Authorization: Basic YWUkaM59x0YpbvG0\r\n");
    // A cloud account adds a second header line to the same returned text.
    basic.cloud_account = "me@example.com";
    EXPECT_EQ(build_authorization(basic, "DESCRIBE", "rtsp://h/live/h264"),
              "Authorization: Basic YWUkaM59x0YpbvG0\r\nCloudAccount: bWVAZXhhbXBsZS5jb20=\r\n");
    basic.cloud_account = "m\xc3\xa9";  // the account's Base64 refuses it: no CloudAccount line
    EXPECT_EQ(build_authorization(basic, "PLAY", "u"), "Authorization: Basic YWUkaM59x0YpbvG0\r\n");
    // The optional is emptied so that the next literal holds the Authorization line alone.
    basic.cloud_account.reset();
    basic.password = "p\xc3\xa4ss";  // Basic credentials travel as their UTF-8 bytes
    EXPECT_EQ(build_authorization(basic, "PLAY", "u"), "Authorization: Basic YWRtaW46cMOkc3M=\r\n");

    Credentials digest;
    digest.user = "Mufasa";
    digest.password = "Circle Of Life";
    digest.kind = kAuthDigest;
    // Realm and nonce are sent back in the line as well as hashed, because the server needs them
    // to repeat the calculation.
    digest.realm = "testrealm@host.com";
    digest.nonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093";
    EXPECT_EQ(build_authorization(digest, "GET", "/dir/index.html"),
              "Authorization: Digest username=\"Mufasa\", realm=\"testrealm@host.com\", "
              "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", uri=\"/dir/index.html\", "
              "response=\"670fd8c2df070c60b045671b8b24ff02\"\r\n");
}

TEST(RtspRequest, RequestTexts) {
    EXPECT_EQ(options_request("rtsp://h:554/live/h264", 1),
              "OPTIONS rtsp://h:554/live/h264 RTSP/1.0\r\nCSeq: 1\r\nUser-Agent: KORVEL Application\r\n\r\n");
    EXPECT_EQ(describe_request("rtsp://h:554/live/h264", 2, "A: b\r\n"),
              "DESCRIBE rtsp://h:554/live/h264 RTSP/1.0\r\nCSeq: 2\r\nAccept: application/sdp\r\nA: b\r\n"
              "User-Agent: KORVEL Application\r\n\r\n");
    // The address is held in three parts, base, separator and track; the separator is empty here
    // because the base already ends in a slash.
    SetupUrl target{"rtsp://h/live/h264/", "", "track1"};
    // The first flag selects TCP and the second raw UDP. The two numbers are interleaved channels
    // for TCP and client ports otherwise.
    SetupTransport tcp{true, false, 2, 3};
    // An empty session id leaves the Session line out, as in a first SETUP before the server has
    // assigned an id.
    EXPECT_EQ(setup_request(target, 3, tcp, "", "A: b\r\n"),
              "SETUP rtsp://h/live/h264/track1 RTSP/1.0\r\nCSeq: 3\r\nTransport: RTP/AVP/TCP;unicast;interleaved=2-3\r\n"
              "A: b\r\nUser-Agent: KORVEL Application\r\n\r\n");
    SetupTransport udp{false, false, 2000, 2001};
    EXPECT_EQ(setup_request(target, 4, udp, "77", ""),
              "SETUP rtsp://h/live/h264/track1 RTSP/1.0\r\nCSeq: 4\r\nTransport: RTP/AVP;unicast;client_port=2000-2001\r\n"
              "Session: 77\r\nUser-Agent: KORVEL Application\r\n\r\n");
    SetupTransport raw{false, true, 2002, 2003};
    // With raw transport the request line carries the base and separator only: the track "t" does
    // not appear in it.
    EXPECT_EQ(setup_request(SetupUrl{"rtsp://h/x", "/", "t"}, 5, raw, "", ""),
              "SETUP rtsp://h/x/ RTSP/1.0\r\nCSeq: 5\r\nTransport: RAW/RAW/UDP;unicast;client_port=2002-2003\r\n"
              "User-Agent: KORVEL Application\r\n\r\n");
    EXPECT_EQ(play_request("rtsp://h/x", 6, "77", "A: b\r\n"),
              "PLAY rtsp://h/x RTSP/1.0\r\nCSeq: 6\r\nSession: 77\r\nRange: npt=0.000-\r\nA: b\r\n"
              "User-Agent: KORVEL Application\r\n\r\n");
    EXPECT_EQ(teardown_request("rtsp://h/x", 7, "77", "A: b\r\n"),
              "TEARDOWN rtsp://h/x RTSP/1.0\r\nCSeq: 7\r\nSession: 77\r\nA: b\r\nUser-Agent: KORVEL Application\r\n\r\n");
    // Content-length counts the parameter lines with their CRLFs: "video_ch: 1 3" is 13
    // characters, plus 2 makes 15. The closing empty line is not counted.
    EXPECT_EQ(set_parameter_request("rtsp://h/x", 8, "77", "", {{"video_ch", "1 3"}}),
              "SET_PARAMETER rtsp://h/x RTSP/1.0\r\nCSeq: 8\r\nSession: 77\r\nUser-Agent: KORVEL Application\r\n"
              "Content-length: 15\r\n\r\nvideo_ch: 1 3\r\n\r\n");
    // Two parameters add up: 13 bytes for the first line and 19 for the second give 32.
    EXPECT_EQ(set_parameter_request("rtsp://h/x", 9, "77", "", {{"video_ch", "1"}, {"FrameRateCtrl", "ON"}}),
              "SET_PARAMETER rtsp://h/x RTSP/1.0\r\nCSeq: 9\r\nSession: 77\r\nUser-Agent: KORVEL Application\r\n"
              "Content-length: 32\r\n\r\nvideo_ch: 1\r\nFrameRateCtrl: ON\r\n\r\n");
}

TEST(RtspRequest, SetupUrlTable) {
    struct Case {
        const char* session;
        const char* url;
        const char* sub;
        const char* whole;
    };
    // An empty session address or "*" falls back to the description's address; any other session
    // address replaces it. Exactly one slash joins base and track, whichever side brings it. A
    // track with its own scheme replaces the whole address, but the colon in "a/b:c" comes after a
    // slash and so does not make a scheme. An empty track leaves the base as it is.
    const Case cases[] = {
        {"", "rtsp://h/live/h264/", "track1", "rtsp://h/live/h264/track1"},
        {"", "rtsp://h/live/h264", "track1", "rtsp://h/live/h264/track1"},
        {"", "rtsp://h/live/h264", "/track1", "rtsp://h/live/h264/track1"},
        {"*", "rtsp://h/live/h264", "track1", "rtsp://h/live/h264/track1"},
        {"rtsp://h/agg", "rtsp://h/live/h264", "track1", "rtsp://h/agg/track1"},
        {"", "rtsp://h/live/h264", "rtsp://other/x/track1", "rtsp://other/x/track1"},
        {"", "rtsp://h/live/h264", "a/b:c", "rtsp://h/live/h264/a/b:c"},
        {"", "rtsp://h/live/h264/", "", "rtsp://h/live/h264/"},
    };
    for (const Case& c : cases) EXPECT_EQ(setup_url(c.session, c.url, c.sub).whole(), c.whole) << c.sub;
    EXPECT_EQ(play_url("*", "rtsp://h/u"), "rtsp://h/u");
    EXPECT_EQ(play_url("rtsp://h/agg", "rtsp://h/u"), "rtsp://h/agg");
}

TEST(RtspRequest, VideoChValue) {
    // Bit n stands for channel n + 1, so 0b101 gives channels 1 and 3, and 0x8001 gives 1 and 16.
    // A non-empty second argument is used as it is and the mask is ignored.
    EXPECT_EQ(video_ch_value(0b101, ""), "1 3");
    EXPECT_EQ(video_ch_value(0x8001, ""), "1 16");
    EXPECT_EQ(video_ch_value(0, ""), "");
    EXPECT_EQ(video_ch_value(0xFFFF, "17,18"), "17,18");
}

TEST(RtspRequest, HttpTunnelRequestsAndCookie) {
    // The cookie depends on its four arguments alone: repeating them repeats the cookie, while
    // changing just the tunnel number or the nonce changes it.
    const std::string cookie = tunnel_cookie(1700000000, 123456, 1, 7);
    EXPECT_EQ(cookie.size(), 23u);
    EXPECT_EQ(cookie.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(tunnel_cookie(1700000000, 123456, 2, 7), cookie) << "the same microsecond, another tunnel";
    EXPECT_NE(tunnel_cookie(1700000000, 123456, 1, 8), cookie) << "another nonce";
    EXPECT_EQ(tunnel_cookie(1700000000, 123456, 1, 7), cookie);

    // The GET and the POST of one tunnel have to carry the same x-sessioncookie value, since that
    // is how the server pairs the two connections.
    EXPECT_EQ(tunnel_get_request("/live/h264", "Authorization: Basic YTpi\r\n", "c00k1e"),
              "GET /live/h264 HTTP/1.0\r\nAuthorization: Basic YTpi\r\nUser-Agent: KORVEL Application\r\n"
              "x-sessioncookie: c00k1e\r\nAccept: application/x-rtsp-tunnelled\r\nPragma: no-cache\r\n"
              "Cache-Control: no-cache\r\n\r\n");
    // An empty authorization text adds nothing, not even an empty line, which would end the header
    // early.
    EXPECT_EQ(tunnel_post_request("/live/h264", "", "c00k1e"),
              "POST /live/h264 HTTP/1.0\r\nUser-Agent: KORVEL Application\r\nx-sessioncookie: c00k1e\r\n"
              "Content-Type: application/x-rtsp-tunnelled\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n"
              "Connection: Keep-Alive\r\nContent-Length: 32767\r\nExpires: Sun, 9 Jan 1972 00:00:00 GMT\r\n\r\n");
    // The OPTIONS that follows the POST travels as Base64 with no line break.
    auto encoded = base64EncodeAscii(options_request("rtsp://h/live/h264", 2));
    ASSERT_TRUE(encoded);
    EXPECT_EQ(encoded->find_first_of("\r\n"), std::string::npos);
}

}  // namespace
