// Setting up and freeing the media lines of a session.
#include <arpa/inet.h>

#include <cstring>
#include <new>

#include "live/client/live_internal.h"
#include "live/client/live_log.h"
#include "live/client/media_session.h"
#include "live/client/media_source.h"
#include "live/client/rtcp.h"
#include "live/client/rtp_interface.h"

namespace live {
namespace {

// The session bandwidth RTCP is told of, kbit/s.
constexpr unsigned kSessionBandwidth = 500;

// A dotted address is taken as it is; a name gives 255.255.255.255 and no name 0.0.0.0. A
// name is never looked up: this runs on the thread that serves every camera, where a slow
// resolver would stall them all, and the address is only recorded with the sockets (the
// client receives on any address of its own).
in_addr connectionAddress(const std::string& name) {
    in_addr a{};
    if (name.empty()) return a;
    if (inet_pton(AF_INET, name.c_str(), &a) == 1) return a;
    a.s_addr = INADDR_NONE;
    return a;
}

void releaseSockets(CMediaSubSession* sub) {
    GroupsockFree(sub->m_RTPSocket);
    sub->m_RTPSocket = nullptr;
    GroupsockFree(sub->m_RTCPSocket);
    sub->m_RTCPSocket = nullptr;
    sub->m_ClientPortNum = 0;
}

}  // namespace

CMediaSubSession::~CMediaSubSession() { FreeSubMediaSession(this); }

int MediaSubsessionInitiate(CMediaSubSession* sub, int offset, live_client* client) {
    if (!sub || !client) return 0;
    if (sub->m_RTPSource || sub->m_BasicUDPSource) return 1;
    if (sub->m_CodecName.empty()) {
        live_log(1, "Codec is unspecified");
        return 0;
    }
    CMediaSession* session = sub->m_Parent;
    const std::string& endpoint = !sub->m_ConnectionEndpointName.empty() || !session
                                      ? sub->m_ConnectionEndpointName
                                      : session->m_ConnectionEndpointName;
    in_addr address = connectionAddress(endpoint);
    if (sub->m_HasSourceFilter) {
        live_log(1, "Don't support SSM(Source filter) now.");
        return 0;
    }

    // RTP takes an even port and RTCP the odd one above it. The line's own port pair is tried
    // first; when another socket holds it, a free pair is looked for (the server is told the
    // pair in SETUP, so any pair serves).
    const uint16_t wanted = static_cast<uint16_t>(sub->m_ClientPortNum & ~1u);
    constexpr int kPortPairTries = 16;
    for (int attempt = 0;; ++attempt) {
        if (attempt == kPortPairTries) {
            live_log(2, "Failed to create RTP socket.");
            releaseSockets(sub);
            return 0;
        }
        const uint16_t port = attempt == 0 ? wanted : 0;
        sub->m_RTPSocket = GroupsockCreateSourceIndep(address, port, 255);
        uint16_t bound = 0;
        if (!sub->m_RTPSocket || !getSourcePort(sub->m_RTPSocket->socketNum, bound) || (bound & 1)) {
            releaseSockets(sub);
            continue;
        }
        sub->m_ClientPortNum = bound;
        const uint16_t rtcpPort = static_cast<uint16_t>(bound + 1);
        sub->m_RTCPSocket = GroupsockCreateSourceIndep(address, rtcpPort, 255);
        if (sub->m_RTCPSocket) break;
        live_log(1, "Failed to create RTCP socket (port %d).", rtcpPort);
        releaseSockets(sub);
    }

    SourceChoice choice = choose_source(sub->m_ProtocolName, sub->m_MediumName, sub->m_CodecName);
    if (choice.kind == SourceKind::BasicUDP) {
        sub->m_BasicUDPSource.reset(BasicUDPSourceCreate(*sub->m_RTPSocket, client));
        if (!sub->m_BasicUDPSource) {
            live_log(2, "Failed to create read source");
            releaseSockets(sub);
            return 0;
        }
        // A raw UDP line has no source whose SSRC a report could name, and its reports could
        // only go over UDP, which this client never does: it gets no RTCP instance.
        return 1;
    }
    if (choice.kind == SourceKind::Unsupported) {
        if (offset < 0) {
            live_log(2, "RTP payload format unknown or not supported");
            releaseSockets(sub);
            return 0;
        }
        choice.kind = SourceKind::SimpleRTP;
        choice.mime = sub->m_MediumName + "/" + sub->m_CodecName;
    }
    sub->m_RTPSource = CreateMediaSource(choice, *sub, *client);
    if (!sub->m_RTPSource) {
        live_log(2, "Failed to create read source");
        releaseSockets(sub);
        return 0;
    }
    sub->m_RTCPInstance = RTCPInstanceCreate(sub->m_RTCPSocket, kSessionBandwidth,
                                             session ? session->m_CNAME : std::string(), sub->m_RTPSource.get(), 0,
                                             client);
    if (!sub->m_RTCPInstance) {
        live_log(2, "Failed to create RTCP instance");
        sub->m_RTPSource.reset();
        releaseSockets(sub);
        return 0;
    }
    return 1;
}

void FreeSubMediaSession(CMediaSubSession* sub) {
    if (!sub) return;
    sub->m_RTPSource.reset();
    RTCPInstanceFree(sub->m_RTCPInstance);
    sub->m_RTCPInstance = nullptr;
    sub->m_BasicUDPSource.reset();
    GroupsockFree(sub->m_RTPSocket);
    sub->m_RTPSocket = nullptr;
    GroupsockFree(sub->m_RTCPSocket);
    sub->m_RTCPSocket = nullptr;
}

void FreeMediaSession(CMediaSession* session) {
    if (!session) return;
    for (auto& sub : session->m_SubSessionList) FreeSubMediaSession(sub.get());
    session->m_SubSessionList.clear();
    delete session;
}

}  // namespace live
