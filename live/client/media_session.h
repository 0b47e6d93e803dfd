// The media session of one live session: the SDP description (RFC 4566) turned into one
// subsession per media line, each with its RTP and RTCP sockets and its receiver. Built and
// used on the event-loop thread; freed with the session's connection.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "live/client/groupsock.h"

struct live_client;

namespace live {

struct CGroupSock;
class CMediaSource;
struct CRTCPInstance;  // the RTCP layer's report sender of a media line
struct CMediaSession;

// Longest codec name: it travels in the 32-byte codec field of av_option_record.
constexpr size_t kMaxCodecName = 31;
// Longest medium name ("video", "audio", ...).
constexpr size_t kMaxMediumName = 31;

// Set-up states.
constexpr int kSetupNone = 0, kSetupSent = 1, kSetupDone = 2, kSetupFailed = 3;

struct CMediaSubSession {
    CMediaSession* m_Parent = nullptr;
    std::string m_MediumName;     // "video", "audio", ...
    std::string m_ProtocolName;   // "RTP" or "UDP"
    uint8_t m_PayloadFormat = 0;  // below 128
    uint16_t m_ClientPortNum = 0; // from the m= line, then assigned, then the bound port
    std::string m_SavedSDPLines;
    std::string m_CodecName;      // upper case
    uint32_t m_TimestampFrequency = 0;
    uint32_t m_NumChannels = 1;
    std::string m_ControlPath;
    std::string m_ConnectionEndpointName;
    std::string m_SourceFilterName;  // a media-level a=source-filter address; not supported
    bool m_HasSourceFilter = false;
    int m_VideoWidth = 0, m_VideoHeight = 0;  // a=x-dimensions
    double m_PlayStartTime = 0, m_PlayEndTime = 0;

    // Filled by the RTSP layer.
    std::string m_SessionId;
    uint16_t m_ServerPortNum = 0;
    std::string m_ServerEndpointName;
    uint8_t m_RTPChannelId = 255, m_RTCPChannelId = 255;
    int m_SetupState = kSetupNone;
    uint16_t m_RTPInfoSeq = 0;
    uint32_t m_RTPInfoTimestamp = 0;
    bool m_RTPInfoValid = false;

    // Made by MediaSubsessionInitiate.
    CGroupSock* m_RTPSocket = nullptr;
    CGroupSock* m_RTCPSocket = nullptr;
    std::unique_ptr<CMediaSource> m_RTPSource;   // the receiver; none for a raw UDP line
    std::unique_ptr<CGroupSock> m_BasicUDPSource;  // a raw UDP line's source: a copy of its socket
    CRTCPInstance* m_RTCPInstance = nullptr;

    ~CMediaSubSession();
};

struct CMediaSession {
    int m_Channel = 0;
    uint16_t m_TunnelPort = 0;
    uint8_t m_AvOption = 0;   // 1 video only, 2 audio only, 3 video and audio
    std::string m_CNAME;      // this host's name, at most 100 characters
    std::string m_SessionName, m_SessionDescription, m_MediaSessionType, m_SourceFilterName;
    std::string m_ControlPath;
    std::string m_ConnectionEndpointName;
    double m_PlayStartTime = 0, m_PlayEndTime = 0;
    float m_Scale = 1.0f;
    std::vector<std::unique_ptr<CMediaSubSession>> m_SubSessionList;  // in SDP order
};

// A new empty session (scale 1.0, CNAME set); null when memory is short.
CMediaSession* CreateMediaSession();
// Parses the description into the session; 1 on success, 0 on failure (logged). Media lines
// completed before a failure stay in the list.
int MediaSessionInitializeWithSDP(CMediaSession* session, std::string_view text);
// Creates the line's sockets and receiver; 1 on success (also when it has one already), 0 on
// failure, which leaves no socket open and the client port cleared.
int MediaSubsessionInitiate(CMediaSubSession* sub, int offset, live_client* client);
void FreeSubMediaSession(CMediaSubSession* sub);
void FreeMediaSession(CMediaSession* session);

// The RFC 3551 static payload types: name, clock rate and channels; false when unassigned.
bool static_payload_format(unsigned payload, std::string& name, uint32_t& rate, uint32_t& channels);

}  // namespace live
