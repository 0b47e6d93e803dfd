// RTCP of a media line: every 5 s while playing, an empty receiver report and a source
// description with this host's CNAME (RFC 3550 section 6), interleaved on the RTSP connection.
// No reception statistics, no sender report, no BYE; what the device sends is read and dropped.
// Loop thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "live/client/rtp_interface.h"

struct live_client;

namespace live {

struct event;
class CMediaSource;

constexpr size_t kRTCPReceiveBufferSize = 4095;

struct CRTCPInstance {
    RTPInterface m_RTPInterface;       // on the line's RTCP socket
    unsigned m_TotSessionBW = 0;       // kbit/s
    CMediaSource* m_Source = nullptr;  // whose SSRC is reported; not owned (the line owns both)
    std::vector<uint8_t> m_CNAME;      // the CNAME item: type 1, length, text
    COutPacketBuffer* m_OutBuf = nullptr;
    int m_Channel = 0;
    event* m_ReadEvent = nullptr;      // on the RTCP socket
    event* m_TimerEvent = nullptr;     // write event on the stream socket, offered every 5 s
    bool m_Firing = false;
    uint8_t m_RecvBuf[kRTCPReceiveBufferSize];
    size_t m_ReqLen = 0;
};

// Null when memory is short. A session tunnelled over HTTP (the source's tunnel port not 0) does
// not read the RTCP socket.
CRTCPInstance* RTCPInstanceCreate(CGroupSock* rtcpSock, unsigned totSessionBW, const std::string& cname,
                                  CMediaSource* source, int unused, const live_client* client);
// After SETUP over TCP: the RTSP socket and the line's RTCP channel id; reports go there. A
// non-zero buffer size becomes the socket's receive buffer unless the socket came from the host.
void RTCPInstanceSetStreamSocket(CRTCPInstance* rtcp, int socket, uint8_t channelId, int bufferSize,
                                 const live_client* client);
// When PLAY succeeded.
void RTCPInstanceEnableFiring(CRTCPInstance* rtcp);
void RTCPInstanceFree(CRTCPInstance* rtcp);

// The compound packet of one report: receiver report without blocks, then SDES with the CNAME.
std::vector<uint8_t> RTCPBuildReport(uint32_t ssrc, std::string_view cname);

}  // namespace live
