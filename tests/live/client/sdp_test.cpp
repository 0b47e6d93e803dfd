/*
 * Feeds session descriptions to the SDP parser, checks the session and media lines it builds, and
 * then opens receiving sockets for such lines. Text goes through MediaSessionInitializeWithSDP
 * into a CMediaSession that holds its CMediaSubSession entries; choose_source maps a line's
 * protocol, medium and codec to a kind of source, and MediaSubsessionInitiate gives the line its
 * sockets, port and source. The socket tests bind real UDP ports on the host. The counter that
 * hands out client ports is shared by the process, and one test moves it to its end.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>

#include "live/client/live_internal.h"
#include "live/client/media_session.h"
#include "live/client/media_source.h"

using namespace live;

namespace {

// Lets the unique_ptr release a session through FreeMediaSession, so it is also freed when a
// failed ASSERT leaves a test early.
struct SessionDeleter {
    void operator()(CMediaSession* s) const { FreeMediaSession(s); }
};
using Session = std::unique_ptr<CMediaSession, SessionDeleter>;

// The session is returned even when the description is refused, so a test can look at what was
// stored before the failure; the verdict goes out through the optional pointer.
Session parse(const std::string& sdp, int* result = nullptr) {
    Session s(CreateMediaSession());
    int r = MediaSessionInitializeWithSDP(s.get(), sdp);
    if (result) *result = r;
    return s;
}

// Lines before the first m= describe the session and later ones belong to the media line above
// them. The video line offers two payload types and spells its codec in lower case; the audio line
// has no rtpmap.
const char* kCameraSdp =
    "v=0\r\n"
    "o=- 1 1 IN IP4 10.0.0.5\r\n"
    "s=Live\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=control:*\r\n"
    "a=range:npt=0-\r\n"
    "m=video 0 RTP/AVP 96 97\r\n"
    "a=rtpmap:96 h264/90000\r\n"
    "a=rtpmap:97 H265/90000\r\n"
    "a=fmtp:96 packetization-mode=1\r\n"
    "a=x-dimensions:1920,1080\r\n"
    "a=control:track1\r\n"
    "m=audio 0 RTP/AVP 0\r\n"
    "a=control:track2\r\n";

TEST(Sdp, CameraDescription) {
    int ok = 0;
    Session s = parse(kCameraSdp, &ok);
    ASSERT_EQ(ok, 1);
    EXPECT_EQ(s->m_ControlPath, "*");
    EXPECT_EQ(s->m_SessionName, "Live");
    EXPECT_EQ(s->m_ConnectionEndpointName, "0.0.0.0");
    ASSERT_EQ(s->m_SubSessionList.size(), 2u);
    // The references point into the session's own list, so they are valid only while s lives.
    const CMediaSubSession& v = *s->m_SubSessionList[0];
    EXPECT_EQ(v.m_MediumName, "video");
    EXPECT_EQ(v.m_ProtocolName, "RTP");
    EXPECT_EQ(v.m_PayloadFormat, 96);  // the first payload type only
    EXPECT_EQ(v.m_CodecName, "H264");  // upper case
    EXPECT_EQ(v.m_TimestampFrequency, 90000u);
    EXPECT_EQ(v.m_ControlPath, "track1");
    EXPECT_EQ(v.m_VideoWidth, 1920);
    EXPECT_EQ(v.m_VideoHeight, 1080);
    // Only the m= line itself is kept here, without its line ending or the attributes that follow
    // it.
    EXPECT_EQ(v.m_SavedSDPLines, "m=video 0 RTP/AVP 96 97");
    const CMediaSubSession& a = *s->m_SubSessionList[1];
    // With no rtpmap, the codec name, rate and channel count come from the fixed meaning of the
    // payload number.
    EXPECT_EQ(a.m_CodecName, "PCMU");  // static payload type 0
    EXPECT_EQ(a.m_TimestampFrequency, 8000u);
    EXPECT_EQ(a.m_NumChannels, 1u);
}

TEST(Sdp, LineEndingsAreAllTheSame) {
    std::string crlf = kCameraSdp, lf, cr;
    for (char c : crlf) {
        if (c == '\r') continue;
        lf += c;
        // Dropping each \r and turning each \n into \r leaves a text that ends its lines with a
        // lone \r.
        cr += c == '\n' ? '\r' : c;
    }
    for (const std::string& text : {lf, cr}) {
        int ok = 0;
        Session s = parse(text, &ok);
        ASSERT_EQ(ok, 1);
        ASSERT_EQ(s->m_SubSessionList.size(), 2u);
        EXPECT_EQ(s->m_SubSessionList[0]->m_ControlPath, "track1");
        EXPECT_EQ(s->m_SubSessionList[1]->m_ControlPath, "track2");
    }
}

TEST(Sdp, DescriptionTable) {
    struct Case {
        const char* name;
        std::string sdp;
        int result;
        size_t lines;
        const char* codec;  // of the first media line
        uint32_t rate;
        uint32_t channels;
    };
    const std::string head = "v=0\r\ns=x\r\n";
    // 31 characters is the longest codec name accepted, so these two names sit on either side of
    // the limit. okName has to outlive the table, which keeps a pointer to its characters.
    const std::string longName(32, 'X');
    const std::string okName(31, 'Y');
    // A media line that cannot be used, because of its protocol, port, payload number or medium
    // name, is skipped and the result stays 1. A line that ends up without a codec, or a malformed
    // line anywhere, makes the result 0, and media lines completed before a missing codec stay in
    // the list. Without a rate in the rtpmap, video and MPA get 90000, L16 gets 44100 and the
    // other audio codec, AMR, gets 8000.
    const Case cases[] = {
        {"capital M", head + "M=video 0 RTP/AVP 96\r\n", 0, 0, "", 0, 0},
        {"dynamic type without rtpmap", head + "m=video 0 RTP/AVP 96\r\n", 0, 0, "", 0, 0},
        {"rtpmap of another type ignored", head + "m=video 0 RTP/AVP 96\r\na=rtpmap:97 H264/90000\r\n", 0, 0, "", 0, 0},
        {"lines before a failure stay", head + "m=audio 0 RTP/AVP 8\r\nm=video 0 RTP/AVP 96\r\n", 0, 1, "", 0, 0},
        {"static JPEG", head + "m=video 0 RTP/AVP 26\r\n", 1, 1, "JPEG", 90000, 1},
        {"static L16 stereo", head + "m=audio 0 RTP/AVP 10\r\n", 1, 1, "L16", 44100, 2},
        {"rtpmap with channels", head + "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 mpeg4-generic/16000/2\r\n", 1, 1,
         "MPEG4-GENERIC", 16000, 2},
        {"rtpmap without rate, video", head + "m=video 0 RTP/AVP 98\r\na=rtpmap:98 vp8\r\n", 1, 1, "VP8", 90000, 1},
        {"rtpmap without rate, L16", head + "m=audio 0 RTP/AVP 98\r\na=rtpmap:98 L16\r\n", 1, 1, "L16", 44100, 1},
        {"rtpmap without rate, MPA", head + "m=audio 0 RTP/AVP 98\r\na=rtpmap:98 MPA\r\n", 1, 1, "MPA", 90000, 1},
        {"rtpmap without rate, audio", head + "m=audio 0 RTP/AVP 98\r\na=rtpmap:98 AMR\r\n", 1, 1, "AMR", 8000, 1},
        {"port count form", head + "m=video 5000/2 RTP/AVP 26\r\n", 1, 1, "JPEG", 90000, 1},
        {"raw UDP", head + "m=data 7000 RAW/RAW/UDP 33\r\n", 1, 1, "MP2T", 90000, 1},
        {"payload 128 skipped", head + "m=video 0 RTP/AVP 128\r\na=rtpmap:128 H264/90000\r\nm=audio 0 RTP/AVP 8\r\n", 1,
         1, "PCMA", 8000, 1},
        {"unknown protocol skipped", head + "m=video 0 RTP/SAVP 96\r\nm=audio 0 RTP/AVP 8\r\n", 1, 1, "PCMA", 8000, 1},
        {"no media", head, 1, 0, "", 0, 0},
        {"invalid later line", head + "m=audio 0 RTP/AVP 0\r\nb=AS:64\r\nxx\r\n", 0, 0, "", 0, 0},
        {"codec name of 32", head + "m=video 0 RTP/AVP 96\r\na=rtpmap:96 " + longName + "/90000\r\n", 0, 0, "", 0, 0},
        {"codec name of 31", head + "m=video 0 RTP/AVP 96\r\na=rtpmap:96 " + okName + "/90000\r\n", 1, 1,
         okName.c_str(), 90000, 1},
        {"medium name too long", head + "m=" + std::string(40, 'v') + " 0 RTP/AVP 0\r\n", 1, 0, "", 0, 0},
        {"port out of range", head + "m=video 70000 RTP/AVP 26\r\n", 1, 0, "", 0, 0},
        {"empty", "", 0, 0, "", 0, 0},
    };
    for (const Case& c : cases) {
        int ok = -1;
        Session s = parse(c.sdp, &ok);
        EXPECT_EQ(ok, c.result) << c.name;
        ASSERT_EQ(s->m_SubSessionList.size(), c.lines) << c.name;
        // Without a media line there is no element 0 to read, and refused rows leave their codec
        // columns unfilled.
        if (c.lines == 0 || c.result == 0) continue;
        EXPECT_EQ(s->m_SubSessionList[0]->m_CodecName, c.codec) << c.name;
        EXPECT_EQ(s->m_SubSessionList[0]->m_TimestampFrequency, c.rate) << c.name;
        EXPECT_EQ(s->m_SubSessionList[0]->m_NumChannels, c.channels) << c.name;
    }
}

TEST(Sdp, RangesKeepTheLargestAndLongFieldsStayWhole) {
    const std::string longControl(20000, 'c');
    // Start and end are raised separately, across session and media level: starts 1, 0.5 and 3
    // give 3, and ends 5, 9 and 4 give 9, a pair that no single line contains.
    Session s = parse("v=0\r\na=range:npt=1-5\r\na=range:npt=0.5-9\r\nm=video 0 RTP/AVP 26\r\na=range:npt=3-4\r\n"
                      "a=control:" + longControl + "\r\nc=IN IP4 " + std::string(5000, 'h') + "\r\n");
    ASSERT_EQ(s->m_SubSessionList.size(), 1u);
    EXPECT_DOUBLE_EQ(s->m_PlayStartTime, 3);
    EXPECT_DOUBLE_EQ(s->m_PlayEndTime, 9);
    EXPECT_EQ(s->m_SubSessionList[0]->m_ControlPath, longControl);
    EXPECT_EQ(s->m_SubSessionList[0]->m_ConnectionEndpointName.size(), 5000u);
}

TEST(Sdp, SourceChoiceTable) {
    struct Case {
        const char* protocol;
        const char* medium;
        const char* codec;
        SourceKind kind;
        uint8_t format;
        const char* mime;
    };
    // H265 shares the kind and the mime text of H264, so only the format number, 4 against 1,
    // tells them apart. Formats 2 and 3 are MP4V-ES and JPEG; audio and raw UDP have 0. VP8 is
    // Unsupported, which is why MediaSubsessionInitiate refuses such a line further down.
    const Case cases[] = {
        {"RTP", "video", "H264", SourceKind::H264Video, 1, "video/H264"},
        {"RTP", "video", "H265", SourceKind::H264Video, 4, "video/H264"},
        {"RTP", "video", "JPEG", SourceKind::JPEGVideo, 3, "video/JPEG"},
        {"RTP", "video", "MP4V-ES", SourceKind::MPEG4ESVideo, 2, "video/MP4V-ES"},
        {"RTP", "audio", "PCMU", SourceKind::SimpleRTP, 0, "audio/PCMU"},
        {"RTP", "audio", "MPEG4-GENERIC", SourceKind::SimpleRTP, 0, "audio/MPEG4-GENERIC"},
        {"RTP", "audio", "G726-40", SourceKind::SimpleRTP, 0, "audio/G726-40"},
        {"RTP", "video", "VP8", SourceKind::Unsupported, 0, ""},
        {"UDP", "data", "MP2T", SourceKind::BasicUDP, 0, ""},
    };
    for (const Case& c : cases) {
        SourceChoice s = choose_source(c.protocol, c.medium, c.codec);
        EXPECT_EQ(s.kind, c.kind) << c.codec;
        EXPECT_EQ(s.stream_format, c.format) << c.codec;
        EXPECT_EQ(s.mime, c.mime) << c.codec;
    }
}

// Ports are handed out in steps of two, leaving the odd neighbour of each RTP port for RTCP. The
// last pair is 65534 and 65535; after it the result stays 0 instead of wrapping round to low
// ports. The counter is process state, and this test leaves it used up.
TEST(MediaSession, ClientPortsStartAt2000AndStopWhenTheyRunOut) {
    // No other test of this program takes ports from the process's block.
    EXPECT_EQ(take_rtp_client_port(), 2000);
    EXPECT_EQ(take_rtp_client_port(), 2002);
    {
        // The inner braces release the lock before the next port is taken.
        std::lock_guard lock(state().rtp_port_lock);
        state().rtp_port_next = 65534;
    }
    EXPECT_EQ(take_rtp_client_port(), 65534);
    EXPECT_EQ(take_rtp_client_port(), 0);  // no port is assigned any more
    EXPECT_EQ(take_rtp_client_port(), 0);
}

// A UDP port pair that is free now: an even port whose neighbour is free too.
uint16_t freeEvenPort() {
    for (int tries = 0; tries < 50; ++tries) {
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        // sin_port stays 0, which asks the system to pick an unused port; getsockname then tells
        // which one it was.
        a.sin_family = AF_INET;
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        // The socket is closed before the number is returned, since the caller has to bind that
        // port itself.
        close(fd);
        // Clearing the lowest bit gives the even port of the pair: 40123 becomes 40122.
        uint16_t port = static_cast<uint16_t>(ntohs(a.sin_port) & ~1u);
        // The bounds keep out the privileged ports and leave room for port + 1.
        if (port > 1024 && port < 65000) return port;
    }
    return 40000;
}

TEST(MediaSession, InitiateMakesTheSocketPairAndRefusesWhatItCannotReceive) {
    live_client client;
    client.m_channel = 3;
    Session s = parse("v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
                      "m=video 0 RTP/AVP 98\r\na=rtpmap:98 VP8/90000\r\n"
                      "m=audio 0 RTP/AVP 0\r\na=source-filter: incl IN IP4 * 10.0.0.1\r\n"
                      "m=data 0 RAW/RAW/UDP 33\r\n");
    ASSERT_EQ(s->m_SubSessionList.size(), 4u);
    CMediaSubSession& video = *s->m_SubSessionList[0];
    uint16_t port = freeEvenPort();
    video.m_ClientPortNum = static_cast<uint16_t>(port + 1);  // rounded down to the even port
    ASSERT_EQ(MediaSubsessionInitiate(&video, -1, &client), 1);
    EXPECT_EQ(video.m_ClientPortNum, port);
    ASSERT_NE(video.m_RTPSocket, nullptr);
    ASSERT_NE(video.m_RTCPSocket, nullptr);
    uint16_t rtcp = 0;
    // The RTCP port is read back from the socket itself, so this proves what was bound and not
    // just what was recorded.
    ASSERT_EQ(getSourcePort(video.m_RTCPSocket->socketNum, rtcp), 1);
    EXPECT_EQ(rtcp, port + 1);
    ASSERT_NE(video.m_RTPSource, nullptr);
    EXPECT_EQ(video.m_RTPSource->choice().stream_format, 1);
    EXPECT_EQ(MediaSubsessionInitiate(&video, -1, &client), 1);  // already has its source

    CMediaSubSession& vp8 = *s->m_SubSessionList[1];
    // An unsupported codec is refused before anything is opened: the line has no socket and its
    // port is still 0.
    EXPECT_EQ(MediaSubsessionInitiate(&vp8, -1, &client), 0);
    EXPECT_EQ(vp8.m_RTPSocket, nullptr);
    EXPECT_EQ(vp8.m_ClientPortNum, 0);

    CMediaSubSession& filtered = *s->m_SubSessionList[2];
    // A line with a source-filter attribute is refused although its codec, PCMU, is a supported
    // one.
    EXPECT_EQ(MediaSubsessionInitiate(&filtered, -1, &client), 0);

    CMediaSubSession& raw = *s->m_SubSessionList[3];
    // Raw UDP gets a basic source in place of an RTP source, and a line whose description gave
    // port 0 still ends up with a port.
    ASSERT_EQ(MediaSubsessionInitiate(&raw, -1, &client), 1);
    EXPECT_NE(raw.m_BasicUDPSource, nullptr);
    EXPECT_EQ(raw.m_RTPSource, nullptr);
    EXPECT_NE(raw.m_ClientPortNum, 0);
}

TEST(MediaSession, ATakenPortPairIsLeftForAFreeOneAndNothingOfItStaysOpen) {
    live_client client;
    Session s = parse("v=0\r\nm=video 0 RTP/AVP 26\r\n");
    CMediaSubSession& video = *s->m_SubSessionList[0];
    uint16_t port = freeEvenPort();
    int blocker = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port + 1));
    // The blocker holds the odd port of the pair, so the line's even port can be bound but its
    // RTCP partner cannot.
    ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    video.m_ClientPortNum = port;
    // The RTP port binds, the RTCP port (port + 1) is another socket's: a free pair is used.
    ASSERT_EQ(MediaSubsessionInitiate(&video, -1, &client), 1);
    EXPECT_NE(video.m_ClientPortNum, port);
    EXPECT_EQ(video.m_ClientPortNum % 2, 0);
    // The socket bound on the line's own RTP port was closed.
    int probe = socket(AF_INET, SOCK_DGRAM, 0);
    a.sin_port = htons(port);
    // Binding the first port again succeeds only if the attempt that was given up closed its
    // socket; one left open would make this bind fail.
    EXPECT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    close(probe);
    close(blocker);
}

}  // namespace
