/*
 * Sends small RTCP reports for a media line and drains what the device sends back.
 * RTCPInstanceCreate prepares the CNAME item and the output buffer, and watches the RTCP socket
 * when the session has no tunnel port. RTCPInstanceSetStreamSocket then adds the connection's
 * socket and the sending event, but nothing goes out until RTCPInstanceEnableFiring. From then on
 * each firing builds a fresh report with the source's current SSRC and sends it through the RTP
 * interface.
 */
#include "live/client/rtcp.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "live/client/live_event.h"
#include "live/client/live_internal.h"
#include "live/client/live_log.h"
#include "live/client/media_source.h"

namespace live {
namespace {

constexpr size_t kPreferredPacketSize = 1000;
constexpr size_t kMaxPacketSize = 1450;
constexpr size_t kMaxCNAME = 255;  // one length byte

// The item is a type byte of 1 for CNAME, a length byte and the text without a NUL. Text beyond
// 255 bytes is cut, since the length would not fit its byte.
std::vector<uint8_t> cnameItem(std::string_view cname) {
    if (cname.size() > kMaxCNAME) cname = cname.substr(0, kMaxCNAME);
    std::vector<uint8_t> item(2 + cname.size());
    item[0] = 1;
    item[1] = static_cast<uint8_t>(cname.size());
    if (!cname.empty()) std::memcpy(item.data() + 2, cname.data(), cname.size());
    return item;
}

void buildReport(COutPacketBuffer& out, uint32_t ssrc, const std::vector<uint8_t>& item) {
    out.enqueueWord(0x80C90001u);  // version 2, no report blocks, RR, length 1
    out.enqueueWord(ssrc);
    // RTCP counts length in 32-bit words less one. A 4-character name makes a 6-byte item and (6 +
    // 8) / 4 = 3: header, SSRC, item and 2 zero bytes are 16 bytes, or 4 words.
    const uint32_t words = static_cast<uint32_t>((item.size() + 8) / 4);
    out.enqueueWord(0x81CA0000u | words);  // version 2, one chunk, SDES
    out.enqueueWord(ssrc);
    out.enqueue(item.data(), item.size());
    // One to four zero bytes end the chunk on a word boundary.
    const uint8_t zeros[4] = {};
    // An item that already ends on a word boundary gets 4 zeros, not none, because the chunk needs
    // at least one zero byte to end its item list.
    const size_t pad = 4 - (item.size() % 4);
    out.enqueue(zeros, pad);
}

int RTCPInstanceFire(event_info* info, void* data) {
    auto* rtcp = static_cast<CRTCPInstance*>(data);
    // Answering 1 here lets the event stay in place quietly until firing is enabled.
    if (!rtcp->m_Firing) return 1;
    // The source is a bare pointer that the instance does not own, so no firing may happen after
    // the source has been freed.
    const uint32_t ssrc = rtcp->m_Source ? rtcp->m_Source->ssrc() : 0;
    COutPacketBuffer& out = *rtcp->m_OutBuf;
    out.resetPacketStart();
    buildReport(out, ssrc, rtcp->m_CNAME);
    const size_t size = out.curPacketSize();
    live_log(0, "RTCPInstanceSendBuiltPacket::sending RTCP packet, reportSize=%d. \n", static_cast<int>(size));
    const int result = RTPInterfaceSendPacket(rtcp->m_RTPInterface, out.packet(), size);
    out.resetPacketStart();
    return result;
}

int RTCPInstanceRead(event_info* info, void* data) {
    auto* rtcp = static_cast<CRTCPInstance*>(data);
    const int socket = info->e->ev.fd.fd;
    ssize_t n = recv(socket, rtcp->m_RecvBuf, kRTCPReceiveBufferSize - 1, MSG_DONTWAIT);
    if (n < 0) {
        // Nothing to read, or a call broken off by a signal, is no failure; other errors hand the
        // negative result back to the loop.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 1;
        live_log(1, "closing RTCP connection to client due to read error: %s", std::strerror(errno));
        return static_cast<int>(n);
    }
    // A datagram socket has no end of stream: an empty datagram is only an empty report.
    rtcp->m_ReqLen = 0;  // what the device reports is not used
    return 1;
}

}  // namespace

std::vector<uint8_t> RTCPBuildReport(uint32_t ssrc, std::string_view cname) {
    COutPacketBuffer out(kPreferredPacketSize, kMaxPacketSize);
    buildReport(out, ssrc, cnameItem(cname));
    return std::vector<uint8_t>(out.packet(), out.packet() + out.curPacketSize());
}

CRTCPInstance* RTCPInstanceCreate(CGroupSock* rtcpSock, unsigned totSessionBW, const std::string& cname,
                                  CMediaSource* source, int unused, const live_client* client) {
    auto* rtcp = new (std::nothrow) CRTCPInstance;
    if (!rtcp) return nullptr;
    if (totSessionBW == 0) {
        live_log(1, "RTCPInstance::RTCPInstance error: totSessionBW parameter should not be zero!");
        totSessionBW = 1;
    }
    rtcp->m_TotSessionBW = totSessionBW;
    rtcp->m_Source = source;
    rtcp->m_Channel = source ? source->channel() : client ? client->m_channel : 0;
    // The vector reports lack of memory by throwing, unlike the nothrow allocation above, so it is
    // caught here to keep the null-on-failure contract.
    try {
        rtcp->m_CNAME = cnameItem(cname);
    } catch (const std::bad_alloc&) {
        delete rtcp;
        return nullptr;
    }
    rtcp->m_OutBuf = OutPacketBufferCreate(kPreferredPacketSize, kMaxPacketSize);
    if (!rtcp->m_OutBuf) {
        live_log(1, "MALLOC lpRTCP->m_pOutBuf FAIL");
        delete rtcp;
        return nullptr;
    }
    RTPInterfaceInit(rtcp->m_RTPInterface, rtcpSock, client);
    const uint16_t tunnelPort = source ? source->tunnelPort() : 0;
    // With a tunnel port set, no read event is made for the UDP socket.
    if (tunnelPort == 0 && rtcpSock) {
        event_ex_init ex;
        ex.channel = rtcp->m_Channel;
        ex.func_type = EVENT_EX_RTCP;
        rtcp->m_ReadEvent = add_fd_event(rtcpSock->socketNum, 0, 0, RTCPInstanceRead, rtcp, ex);
        if (!rtcp->m_ReadEvent) {
            // From here on the output buffer and the RTP interface are set up, so a plain delete
            // is no longer enough.
            RTCPInstanceFree(rtcp);
            return nullptr;
        }
    }
    return rtcp;
}

void RTCPInstanceSetStreamSocket(CRTCPInstance* rtcp, int socket, uint8_t channelId, int bufferSize,
                                 const live_client* client) {
    if (!rtcp) return;
    RTPInterfaceSetStreamSocket(rtcp->m_RTPInterface, socket, channelId);
    // The event is made once; a repeated call keeps the existing one and its socket.
    if (!rtcp->m_TimerEvent) {
        event_ex_init ex;
        ex.channel = rtcp->m_Channel;
        ex.func_type = EVENT_EX_RTCP;
        rtcp->m_TimerEvent = add_fd_event(socket, 1, 0, RTCPInstanceFire, rtcp, ex);
    }
    // Each call switches firing off again, so RTCPInstanceEnableFiring has to come after it.
    rtcp->m_Firing = false;
    // A size of 0 leaves the connection's receive buffer unchanged.
    if (bufferSize != 0 && !(client && client->m_input_from_host))
        setBufferTo(SO_RCVBUF, socket, static_cast<unsigned>(bufferSize));
}

void RTCPInstanceEnableFiring(CRTCPInstance* rtcp) {
    if (rtcp) rtcp->m_Firing = true;
}

void RTCPInstanceFree(CRTCPInstance* rtcp) {
    if (!rtcp) return;
    // Both events carry this instance as their callback data, so they go before the memory does.
    if (rtcp->m_ReadEvent) remove_event(rtcp->m_ReadEvent);
    if (rtcp->m_TimerEvent) remove_event(rtcp->m_TimerEvent);
    RTPInterfaceRemoveAllStreamSockets(rtcp->m_RTPInterface);
    OutPacketBufferFree(rtcp->m_OutBuf);
    delete rtcp;
}

}  // namespace live
