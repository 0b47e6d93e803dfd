#include "live/client/media_source.h"

#include <sys/socket.h>

#include <cerrno>
#include <new>

#include "live/client/live_event.h"
#include "live/client/live_internal.h"
#include "live/client/live_log.h"
#include "live/client/media_session.h"

namespace live {
namespace {

int sourceRead(event_info* info, void* data) {
    auto* source = static_cast<CMediaSource*>(data);
    return source->read(info->e->ev.fd.fd);
}

}  // namespace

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
    if (m_ReadEvent) remove_event(m_ReadEvent);
}

bool CMediaSource::watch(int fd) {
    event_ex_init ex;
    ex.channel = m_Channel;
    ex.func_type = EVENT_EX_STREAMING;
    m_ReadEvent = add_fd_event(fd, 0, 0, sourceRead, this, ex);
    return m_ReadEvent != nullptr;
}

void CMediaSource::moveTo(int fd) {
    if (!m_ReadEvent) return;
    set_event_fd(m_ReadEvent, fd);
    m_ReadEvent->timer = compat::Nanos{0};
    set_event_enabled(m_ReadEvent, true);
}

void CMediaSource::prefill(const char* bytes, size_t length) { m_BytesReceived += length; }

void CMediaSource::setStreamSocket(int fd, uint8_t channelId) {}

int CMediaSource::read(int fd) {
    char buffer[4096];
    ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 1;
    if (n <= 0) {
        live_log(1, "#???%d GetPacketData: ReadFile, size=0, errno=%d. \n", m_Channel, n < 0 ? errno : 0);
        return 0;
    }
    m_BytesReceived += static_cast<uint64_t>(n);
    return 1;
}

std::unique_ptr<CMediaSource> CreateMediaSource(const SourceChoice& choice, CMediaSubSession& sub,
                                                live_client& client) {
    CMediaSession* session = sub.m_Parent;
    int channel = session ? session->m_Channel : client.m_channel;
    uint16_t tunnelPort = session ? session->m_TunnelPort : 0;
    std::unique_ptr<CMediaSource> source(new (std::nothrow) CMediaSource(choice, channel, tunnelPort));
    if (!source || !sub.m_RTPSocket) return nullptr;
    // An audio line's simple source is read only when audio does not come through the video
    // source's interleaved channel.
    bool registers = choice.is_video() || (session ? session->m_AvOption : client.m_av_option) != 3;
    if (registers && !source->watch(sub.m_RTPSocket->socketNum)) return nullptr;
    return source;
}

}  // namespace live
