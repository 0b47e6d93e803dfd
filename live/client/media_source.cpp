/*
 * Picks a receiver type for a media line and supplies the state and event handling the receivers
 * share. choose_source maps the protocol and codec names to a kind, CreateMediaSource hands that
 * kind to its factory, and MultiFramedRTPSourceInit fills in the common fields. A source that is
 * watched gets its data through sourceRead, which calls the virtual read with the descriptor that
 * became ready. After PLAY the same event can be moved to the RTSP connection, so read may be
 * called with a descriptor other than the line's own socket.
 */
#include "live/client/media_source.h"

#include <sys/random.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <new>

#include "live/client/frame_composer.h"
#include "live/client/live_event.h"
#include "live/client/live_internal.h"
#include "live/client/live_log.h"
#include "live/client/media_session.h"

namespace live {
namespace {

// The event carries a bare pointer to the source, so it must be removed before the source is gone;
// the destructor does that.
int sourceRead(event_info* info, void* data) {
    auto* source = static_cast<CMediaSource*>(data);
    return source->read(info->e->ev.fd.fd);
}

// GRND_NONBLOCK keeps the loop from waiting for the system's random pool. When the call fails or
// comes back short, two rand() values are mixed, one of them shifted up 16 bits.
uint32_t randomSSRC() {
    uint32_t value = 0;
    if (getrandom(&value, sizeof value, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof value))
        value = static_cast<uint32_t>(std::rand()) << 16 ^ static_cast<uint32_t>(std::rand());
    return value;
}

}  // namespace

// The protocol is tested first, so a UDP line is raw whatever its codec. Names are compared
// exactly, so the codec must come in upper case. The medium does not affect the kind and only goes
// into the mime text of a simple source: "audio" with "PCMU" gives "audio/PCMU".
SourceChoice choose_source(std::string_view protocol, std::string_view medium, std::string_view codec) {
    SourceChoice c;
    if (protocol == "UDP") {
        c.kind = SourceKind::BasicUDP;
        return c;
    }
    struct VideoRow {
        const char* codec;
        SourceKind kind;
        uint8_t format;
        const char* mime;
    };
    // H265 shares its kind and mime text with H264; the stream format, 4 against 1, is what tells
    // them apart later.
    static const VideoRow kVideo[] = {
        {"MP4V-ES", SourceKind::MPEG4ESVideo, 2, "video/MP4V-ES"},
        {"H264", SourceKind::H264Video, 1, "video/H264"},
        {"H265", SourceKind::H264Video, 4, "video/H264"},
        {"JPEG", SourceKind::JPEGVideo, 3, "video/JPEG"},
    };
    for (const VideoRow& r : kVideo) {
        if (codec != r.codec) continue;
        c.kind = r.kind;
        c.stream_format = r.format;
        c.mime = r.mime;
        return c;
    }
    static const char* const kSimple[] = {"PCMU",    "GSM",     "PCMA",    "L16",     "MP1S",  "MP2P", "L8",
                                          "G726-16", "G726-24", "G726-32", "G726-40", "SPEEX", "AMR",  "MPEG4-GENERIC"};
    for (const char* name : kSimple) {
        if (codec != name) continue;
        c.kind = SourceKind::SimpleRTP;
        c.mime = std::string(medium) + "/" + std::string(codec);
        return c;
    }
    c.kind = SourceKind::Unsupported;
    return c;
}

CMediaSource::CMediaSource(const SourceChoice& choice, int channel, uint16_t tunnelPort)
    : m_Choice(choice), m_Channel(channel), m_TunnelPort(tunnelPort) {}

CMediaSource::~CMediaSource() {
    RTPInterfaceRemoveAllStreamSockets(m_RTPInterface);
    if (m_ReadEvent) remove_event(m_ReadEvent);
}

// Meant to be called once for a source: the event pointer is overwritten, and the destructor
// removes only the event held last.
bool CMediaSource::watch(int fd) {
    event_ex_init ex;
    ex.channel = m_Channel;
    ex.func_type = EVENT_EX_STREAMING;
    m_ReadEvent = add_fd_event(fd, 0, 0, sourceRead, this, ex);
    return m_ReadEvent != nullptr;
}

// A source that was never watched has no event to move, as with an audio line whose session
// carries both video and audio.
void CMediaSource::moveTo(int fd) {
    if (!m_ReadEvent) return;
    set_event_fd(m_ReadEvent, fd);
    m_ReadEvent->timer = compat::Nanos{0};
    set_event_enabled(m_ReadEvent, true);
}

// The base class only counts the bytes; their content is not looked at here.
void CMediaSource::prefill(const char* bytes, size_t length) { m_BytesReceived += length; }

void CMediaSource::setStreamSocket(int fd, uint8_t channelId) { RTPInterfaceSetStreamSocket(m_RTPInterface, fd, channelId); }

int CMediaSource::read(int fd) { return 1; }

// With a session the value is read afresh at each call, so a later change of the session's option
// takes effect at once. The copy made at set-up serves only a source without a session.
uint8_t CMediaSource::avOption() const { return m_Session ? m_Session->m_AvOption : m_AvOption; }

int MultiFramedRTPSourceInit(CMediaSession* session, CMediaSource& source, CGroupSock* sock, uint8_t payloadType,
                             uint32_t clockRate, int kind, const live_client* client) {
    RTPInterfaceInit(source.m_RTPInterface, sock, client);
    source.m_SSRC = randomSSRC();
    source.m_PayloadType = payloadType;
    source.m_ClockRate = clockRate;
    source.m_Kind = kind;
    // The receive buffer is left as it is when the client's input comes from the host; without a
    // client it is still raised.
    if (sock && !(client && client->m_input_from_host)) {
        live_log(0, "!!!!!!!!!!!! #%d MultiFramedRTPSourceInit: sockNum=%d, sock_buf_size=10*1024. \n",
                 source.m_Channel, sock->socketNum);
        increaseBufferTo(SO_RCVBUF, sock->socketNum, 10 * 1024);
    }
    source.m_Session = session;
    source.m_AvOption = session ? session->m_AvOption : client ? client->m_av_option : 0;
    source.m_LiteDevice = client && client->m_web_server_id == kWebServerIdLite;
    return 1;
}

CSimpleRTPSource::CSimpleRTPSource(const SourceChoice& choice, int channel, uint16_t tunnelPort, int ownSocket)
    : CMediaSource(choice, channel, tunnelPort), m_OwnSocket(ownSocket) {}

int CSimpleRTPSource::read(int fd) {
    // Once moveTo has put the event on the RTSP connection, reading here would take bytes that
    // belong to the video source's composer.
    if (fd != m_OwnSocket) return 1;  // another source's connection: not ours to read
    char buffer[4096];
    // The cap limits one call to 64 datagrams, at most 64 * 4096 = 262144 counted bytes, so a busy
    // line cannot hold up the other events of the loop.
    for (int i = 0; i < 64; ++i) {
        ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0) break;  // drained (a datagram socket has no end of stream)
        m_BytesReceived += static_cast<uint64_t>(n);
    }
    return 1;
}

std::unique_ptr<CMediaSource> SimpleRTPSourceCreate(CMediaSession* session, int kind, CGroupSock* sock,
                                                    uint8_t payloadType, uint32_t clockRate, const SourceChoice& choice,
                                                    const live_client* client) {
    const int channel = session ? session->m_Channel : client ? client->m_channel : 0;
    const uint16_t tunnelPort = session ? session->m_TunnelPort : 0;
    // Without a socket the source remembers -1, which no valid descriptor equals, so its read then
    // never touches a connection.
    std::unique_ptr<CSimpleRTPSource> source(
        new (std::nothrow) CSimpleRTPSource(choice, channel, tunnelPort, sock ? sock->socketNum : -1));
    if (!source) return nullptr;
    if (!MultiFramedRTPSourceInit(session, *source, sock, payloadType, clockRate, kind, client)) return nullptr;
    // Audio arrives through the video source's channel when the session has both.
    const uint8_t avOption = session ? session->m_AvOption : client ? client->m_av_option : 0;
    // A failed watch returns null, and the unique_ptr destroys the half-made source on the way
    // out.
    if (avOption != 3 && sock && !source->watch(sock->socketNum)) return nullptr;
    return source;
}

std::unique_ptr<CMediaSource> CreateMediaSource(const SourceChoice& choice, CMediaSubSession& sub,
                                                live_client& client) {
    CMediaSession* session = sub.m_Parent;
    if (!sub.m_RTPSocket) return nullptr;
    switch (choice.kind) {
        case SourceKind::H264Video:
            return H264VideoRTPSourceCreate(session, kSourceVideo, sub.m_RTPSocket, sub.m_PayloadFormat,
                                            sub.m_TimestampFrequency, choice.stream_format == kFormatH265,
                                            sub.m_VideoWidth, sub.m_VideoHeight, &client);
        case SourceKind::JPEGVideo:
            return JPEGVideoRTPSourceCreate(session, kSourceVideo, sub.m_RTPSocket, sub.m_PayloadFormat,
                                            sub.m_TimestampFrequency, sub.m_VideoWidth, sub.m_VideoHeight, &client);
        case SourceKind::MPEG4ESVideo:
            return MPEG4ESVideoRTPSourceCreate(session, kSourceVideo, sub.m_RTPSocket, sub.m_PayloadFormat,
                                               sub.m_TimestampFrequency, sub.m_VideoWidth, sub.m_VideoHeight, &client);
        case SourceKind::SimpleRTP:
            // The kind is kSourceAudio for every simple source, also when the payload is not
            // audio, such as MP2P.
            return SimpleRTPSourceCreate(session, kSourceAudio, sub.m_RTPSocket, sub.m_PayloadFormat,
                                         sub.m_TimestampFrequency, choice, &client);
        // BasicUDP and Unsupported end here. MediaSubsessionInitiate deals with both beforehand:
        // it makes the raw UDP source itself, and either fails an unsupported line or turns it
        // into SimpleRTP.
        default:
            return nullptr;
    }
}

}  // namespace live
