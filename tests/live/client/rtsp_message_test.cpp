/*
 * Runs literal RTSP header blocks and single header values through the client's text parsers and
 * compares the fields that come out. Whole blocks go through parse_message, and the resulting
 * message then feeds get_header, copy_headers and format_reply; Transport, Session, Range,
 * RTP-Info and challenge values go straight to their own parsers. The tables mix accepted and
 * refused input, and a refused row stops after its verdict, so its remaining columns are only
 * placeholders. The tests share no state and can run in any order.
 */
#include "live/client/rtsp_message.h"

#include <gtest/gtest.h>

using namespace live;

namespace {

TEST(RtspMessage, ParseTable) {
    struct Case {
        const char* name;
        std::string bytes;
        bool ok;  // the whole text is one header block
        int code;
        size_t headers;
    };
    // The two generated blocks sit on either side of the header limit: 32 fields parse, and a 33rd
    // makes the whole block fail instead of being dropped.
    std::string many = "RTSP/1.0 200 OK\r\n";
    for (int i = 0; i < 33; ++i) many += "X-" + std::to_string(i) + ": v\r\n";
    many += "\r\n";
    std::string thirtyTwo = "RTSP/1.0 200 OK\r\n";
    for (int i = 0; i < 32; ++i) thirtyTwo += "X-" + std::to_string(i) + ": v\r\n";
    thirtyTwo += "\r\n";
    // The status code must have three digits and be followed by a reason. A line that starts with
    // a space or tab is refused, not joined to the header before it. A request has no status code,
    // so its row expects 0. The row with a nul gives its length, 30, because a std::string built
    // from the bare literal would end at the nul and never carry it to the parser.
    const Case cases[] = {
        {"plain answer", "RTSP/1.0 200 OK\r\nCSeq: 2\r\n\r\n", true, 200, 1},
        {"reason with spaces", "RTSP/1.0 454 Session Not Found\r\nCSeq: 3\r\n\r\n", true, 454, 1},
        {"LF alone", "RTSP/1.0 200 OK\nCSeq: 2\n\n", true, 200, 1},
        {"http answer", "HTTP/1.0 200 OK\r\n\r\n", true, 200, 0},
        {"no reason", "RTSP/1.0 200\r\n\r\n", false, 0, 0},
        {"two digits", "RTSP/1.0 20 OK\r\n\r\n", false, 0, 0},
        {"four digits", "RTSP/1.0 2000 OK\r\n\r\n", false, 0, 0},
        {"folded header", "RTSP/1.0 200 OK\r\nCSeq: 2\r\n continued\r\n\r\n", false, 0, 0},
        {"tab folded", "RTSP/1.0 200 OK\r\nCSeq: 2\r\n\tcontinued\r\n\r\n", false, 0, 0},
        {"header without colon", "RTSP/1.0 200 OK\r\nCSeq 2\r\n\r\n", false, 0, 0},
        {"no empty line", "RTSP/1.0 200 OK\r\nCSeq: 2\r\n", false, 0, 0},
        {"too short", "RTS", false, 0, 0},
        {"32 headers", thirtyTwo, true, 200, 32},
        {"33 headers", many, false, 0, 0},
        {"nul in value", std::string("RTSP/1.0 200 OK\r\nCSeq: 2\0x\r\n\r\n", 30), false, 0, 0},
        {"request", "GET / IPCP/1.0\r\nCSeq: 9\r\n\r\n", true, 0, 1},
        {"request without protocol", "GET /\r\n\r\n", false, 0, 0},
    };
    for (const Case& c : cases) {
        message m;
        long end = parse_message(c.bytes, m);
        // On success the return value is the number of bytes used up, here the whole text; on
        // refusal it is -1.
        EXPECT_EQ(end, c.ok ? static_cast<long>(c.bytes.size()) : -1) << c.name;
        if (end < 0) continue;
        EXPECT_EQ(m.code, c.code) << c.name;
        EXPECT_EQ(m.headers.size(), c.headers) << c.name;
    }
}

TEST(RtspMessage, FieldsOfAnswerAndRequest) {
    message m;
    // Blanks after the reason and blanks or a tab after a colon are stripped from the stored
    // values, and body bytes behind the empty line do not make the block fail.
    ASSERT_GT(parse_message("RTSP/1.0 302 Moved  \r\nLocation:   rtsp://x/y\r\ncseq:\t5\r\n\r\nbody", m), 0);
    EXPECT_TRUE(m.is_response);
    EXPECT_EQ(m.protocol, "RTSP/1.0");
    EXPECT_EQ(m.reason, "Moved");
    // Lookup ignores case and returns a null pointer for a missing header, so the pointer is
    // checked before it is dereferenced.
    ASSERT_NE(get_header(m, "LOCATION"), nullptr);
    EXPECT_EQ(*get_header(m, "LOCATION"), "rtsp://x/y");
    EXPECT_EQ(*get_header(m, "CSeq"), "5");
    EXPECT_EQ(get_header(m, "Session"), nullptr);

    message r;
    ASSERT_GT(parse_message("GET / CCSP/1.0\r\nCSeq: 1\r\nCSeq: 2\r\n\r\n", r), 0);
    EXPECT_FALSE(r.is_response);
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.uri, "/");
    EXPECT_EQ(r.protocol, "CCSP/1.0");
    message reply;
    reply.is_response = true;
    reply.protocol = r.protocol;
    reply.code = 501;
    reply.reason = "Not Implemented";
    // Both CSeq fields are copied in their order, spelled as in the request and not as in the
    // argument, and the return value counts them.
    EXPECT_EQ(copy_headers(reply, r, "cseq"), 2);
    // A body length of 0 writes no Content-Length line, while 7 adds one after the copied headers.
    EXPECT_EQ(format_reply(reply, 0), "CCSP/1.0 501 Not Implemented\r\nCSeq: 1\r\nCSeq: 2\r\n\r\n");
    EXPECT_EQ(format_reply(reply, 7), "CCSP/1.0 501 Not Implemented\r\nCSeq: 1\r\nCSeq: 2\r\nContent-Length: 7\r\n\r\n");
}

TEST(RtspMessage, ContentLength) {
    EXPECT_EQ(parse_content_length("0"), 0u);
    EXPECT_EQ(parse_content_length(" 512 "), 512u);
    EXPECT_EQ(parse_content_length("16777217"), 16777217u);  // refused by the caller
    // The whole text has to be a decimal number that fits: a sign, trailing letters, a hex prefix
    // or eleven digits beyond 32 bits give no value, which differs from the valid length 0.
    for (const char* bad : {"", "-1", "12a", "0x10", "99999999999"}) EXPECT_FALSE(parse_content_length(bad)) << bad;
}

TEST(RtspMessage, TransportTable) {
    struct Case {
        const char* value;
        bool ok;
        const char* endpoint;
        uint16_t serverPort;
        uint8_t rtp, rtcp;
    };
    // Channel 255 stands for "not interleaved". Of a port pair only the first number is kept, so
    // 6970-6971 gives 6970. Multicast takes its endpoint and port from destination and port, but
    // the same two fields under unicast are not enough. Channel 300 does not fit in 8 bits and
    // port 70000 does not fit in 16, so those rows are refused, not truncated.
    const Case cases[] = {
        {"RTP/AVP/TCP;unicast;interleaved=0-1", true, "", 0, 0, 1},
        {"RTP/AVP/TCP;unicast;interleaved=2-3;ssrc=1234;mode=\"PLAY\"", true, "", 0, 2, 3},
        {"RTP/AVP;unicast;client_port=2000-2001;server_port=6970-6971;source=10.0.0.9", true, "10.0.0.9", 6970, 255, 255},
        {"RTP/AVP;multicast;destination=239.1.1.1;port=5000-5001;ttl=4", true, "239.1.1.1", 5000, 255, 255},
        {"RTP/AVP;unicast;destination=239.1.1.1;port=5000-5001", false, "", 0, 255, 255},
        {"RTP/AVP;unicast;client_port=2000-2001", false, "", 0, 255, 255},
        {"RTP/AVP/TCP;interleaved=300-301", false, "", 0, 255, 255},
        {"RTP/AVP;server_port=70000", false, "", 0, 255, 255},
        {";;;", false, "", 0, 255, 255},
    };
    for (const Case& c : cases) {
        auto t = parseTransportResponse(c.value);
        ASSERT_EQ(t.has_value(), c.ok) << c.value;
        if (!t) continue;
        EXPECT_EQ(t->endpoint, c.endpoint) << c.value;
        EXPECT_EQ(t->server_port, c.serverPort) << c.value;
        EXPECT_EQ(t->rtp_channel_id, c.rtp) << c.value;
        EXPECT_EQ(t->rtcp_channel_id, c.rtcp) << c.value;
    }
}

TEST(RtspMessage, SessionRangeAndRtpInfo) {
    SessionHeader s = parseSessionHeader("5bA7c2;timeout=60");
    EXPECT_EQ(s.id, "5bA7c2");
    EXPECT_TRUE(s.has_timeout);
    EXPECT_EQ(s.timeout, 60);
    // Blanks around the timeout name and its equals sign are tolerated, but the blank before the
    // semicolon stays part of the id.
    s = parseSessionHeader("abc ; timeout = 30");
    EXPECT_EQ(s.id, "abc ");
    EXPECT_EQ(s.timeout, 30);
    s = parseSessionHeader("abc");
    EXPECT_FALSE(s.has_timeout);

    double start = -1, end = -1;
    EXPECT_TRUE(read_npt_range("npt=1.5-20.25", start, end));
    EXPECT_DOUBLE_EQ(start, 1.5);
    EXPECT_DOUBLE_EQ(end, 20.25);
    // An open end is written as 0, replacing the 20.25 left by the previous call.
    EXPECT_TRUE(read_npt_range("npt = 0.000 -", start, end));
    EXPECT_DOUBLE_EQ(start, 0);
    EXPECT_DOUBLE_EQ(end, 0);
    EXPECT_FALSE(read_npt_range("npt=now-", start, end));
    EXPECT_FALSE(read_npt_range("clock=19961108T143720.25Z-", start, end));

    // With two streams listed, the values come from the first entry: sequence 17 and not 9.
    RtpInfo info = read_rtp_info("url=rtsp://h/x/stream=0;seq=17;rtptime=4000, url=rtsp://h/x/stream=1;seq=9;rtptime=1");
    EXPECT_TRUE(info.has_seq && info.has_rtptime);
    EXPECT_EQ(info.seq, 17);
    EXPECT_EQ(info.rtptime, 4000u);
    // 70000 exceeds a 16-bit sequence number, so it counts as absent instead of wrapping to 4464.
    info = read_rtp_info("url=x;seq=70000");
    EXPECT_FALSE(info.has_seq);
}

TEST(RtspMessage, AuthChallengeTable) {
    struct Case {
        const char* value;
        int kind;  // 0 refused
        const char* realm;
        const char* nonce;
    };
    // Kind 1 is Digest and kind 2 is Basic. The scheme name ignores case, parameters may come in
    // either order and quotes are optional. Digest needs a nonce as well as a realm; Basic has
    // none, so its row expects an empty one.
    const Case cases[] = {
        {"Digest realm=\"IP Camera\", nonce=\"0a4f113b\"", 1, "IP Camera", "0a4f113b"},
        {"Digest nonce=\"abc\", realm=\"r\", algorithm=MD5", 1, "r", "abc"},
        {"digest realm=r, nonce=n", 1, "r", "n"},
        {"Basic realm=\"GStreamer RTSP Server\"", 2, "GStreamer RTSP Server", ""},
        {"Digest realm=\"r\"", 0, "", ""},
        {"Digest realm=\"unterminated, nonce=\"x\"", 0, "", ""},
        {"Bearer realm=\"x\"", 0, "", ""},
        {"", 0, "", ""},
    };
    for (const Case& c : cases) {
        auto a = parseAuthChallenge(c.value);
        ASSERT_EQ(a.has_value(), c.kind != 0) << c.value;
        if (!a) continue;
        EXPECT_EQ(a->kind, c.kind) << c.value;
        EXPECT_EQ(a->realm, c.realm) << c.value;
        EXPECT_EQ(a->nonce, c.nonce) << c.value;
    }
}

}  // namespace
