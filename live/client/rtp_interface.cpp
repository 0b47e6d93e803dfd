/*
 * Writes small packets as '$' frames onto a TCP connection shared with other traffic, and supplies
 * the socket setup and the build buffer around that. RTPInterfaceInit empties the record list, so
 * it has to run before records are added; the records then decide where RTPInterfaceSendPacket
 * writes. That function builds one frame and hands it to sendFrame for each record.
 * COutPacketBuffer works on memory alone and touches no socket. Records hold bare descriptors,
 * which nothing here closes.
 */
#include "live/client/rtp_interface.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "compat/Poll.h"
#include "live/client/live_internal.h"
#include "live/client/live_log.h"

namespace live {
namespace {

// How long a '$' frame whose first bytes went out may wait for room for the rest.
constexpr int kFrameCompletionMs = 200;

// Reads the flags first so that the others already set on the socket survive. On false, errno
// still tells which fcntl call failed, and the callers log it.
bool setNonBlocking(int socket) {
    int flags = fcntl(socket, F_GETFL, 0);
    return flags >= 0 && fcntl(socket, F_SETFL, flags | O_NONBLOCK) >= 0;
}

// A null client counts as not from the host, so its socket buffers do get raised.
bool fromHost(const live_client* client) { return client && client->m_input_from_host; }

// Answers the full size, 1 for a frame skipped whole, or 0 for a failure. The deadline is taken
// once, so repeated waits share the 200 ms: if 20 of 60 bytes go out and the socket fills, the
// other 40 have what is left of that time.
int sendFrame(int socket, const uint8_t* frame, size_t size) {
    size_t sent = 0;
    const compat::Nanos deadline = compat::now() + std::chrono::milliseconds(kFrameCompletionMs);
    while (sent < size) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that would end
        // the process; MSG_DONTWAIT keeps the loop thread from blocking even on a blocking socket.
        ssize_t n = send(socket, frame + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            // A full socket: skip this packet while nothing of it is out; otherwise finish it, for
            // half a frame would break the connection's framing.
            if (sent == 0) return 1;
            if (compat::waitFd(socket, POLLOUT, deadline) > 0) continue;
        } else {
            live_log(2, "sendRTPOverTCP: %s", std::strerror(errno));
        }
        live_log(2, "??? sendRTPOverTCP: send not enough, send len=%d, sendSize=%d, packetSize=%d. \n",
                 static_cast<int>(sent), static_cast<int>(size), static_cast<int>(size - 4));
        return 0;
    }
    return static_cast<int>(size);
}

}  // namespace

unsigned getBufferSize(int option, int socket) {
    int size = 0;
    socklen_t length = sizeof size;
    if (getsockopt(socket, SOL_SOCKET, option, &size, &length) < 0) {
        live_log(1, "getBufferSize() error: %s", std::strerror(errno));
        return 0;
    }
    return static_cast<unsigned>(size);
}

// The result of setsockopt is not checked; the size read back tells the caller what the system
// took.
unsigned setBufferTo(int option, int socket, unsigned size) {
    int value = static_cast<int>(size);
    setsockopt(socket, SOL_SOCKET, option, &value, sizeof value);
    return getBufferSize(option, socket);
}

// The integer mean rounds down, so the loop ends even if the system refuses each try: with 1000
// current and 5000 asked it tries 5000, 3000, 2000, 1500 and so on until the size meets 1000.
unsigned increaseBufferTo(int option, int socket, unsigned size) {
    unsigned current = getBufferSize(option, socket);
    while (size > current) {
        int value = static_cast<int>(size);
        if (setsockopt(socket, SOL_SOCKET, option, &value, sizeof value) >= 0) return getBufferSize(option, socket);
        size = (size + current) / 2;
    }
    return getBufferSize(option, socket);
}

CGroupSock* BasicUDPSourceCreate(const CGroupSock& sock, const live_client* client) {
    auto* copy = new (std::nothrow) CGroupSock(sock);
    if (!copy) return nullptr;
    if (!fromHost(client)) {
        live_log(0, "!!!!!!!!!!!! #%d BasicUDPSourceCreate: sockNum=%d, sock_buf_size=1024. \n",
                 client ? client->m_channel : 0, copy->socketNum);
        increaseBufferTo(SO_RCVBUF, copy->socketNum, 1024);
    }
    // A failure here is logged but not fatal; the caller still gets the copy and owns it.
    if (!setNonBlocking(copy->socketNum))
        live_log(1, "BasicUDPSourceCreate error setting O_NONBLOCK on socket: %s", std::strerror(errno));
    return copy;
}

void RTPInterfaceInit(RTPInterface& iface, CGroupSock* sock, const live_client* client) {
    iface.m_GS = sock;
    iface.m_TCPStreams.clear();
    if (!sock) return;
    if (!setNonBlocking(sock->socketNum))
        live_log(1, "RTPInterfaceInit::unable to set socket to nonblocking: %s", std::strerror(errno));
    if (!fromHost(client)) increaseBufferTo(SO_SNDBUF, sock->socketNum, 2048);
}

// The old records go first, so a negative socket leaves the list empty and later sends answer 0.
void RTPInterfaceSetStreamSocket(RTPInterface& iface, int socket, uint8_t channelId) {
    RTPInterfaceRemoveAllStreamSockets(iface);
    RTPInterfaceAddStreamSocket(iface, socket, channelId);
}

void RTPInterfaceAddStreamSocket(RTPInterface& iface, int socket, uint8_t channelId) {
    if (socket < 0) return;
    // A second identical record would put each packet on the same channel twice.
    for (const CtcpStreamRecord& r : iface.m_TCPStreams)
        if (r.socketNum == socket && r.channelId == channelId) return;
    iface.m_TCPStreams.push_back(CtcpStreamRecord{socket, channelId});
}

void RTPInterfaceRemoveStreamSocket(RTPInterface& iface, int socket, uint8_t channelId) {
    std::erase_if(iface.m_TCPStreams,
                  [&](const CtcpStreamRecord& r) { return r.socketNum == socket && r.channelId == channelId; });
}

void RTPInterfaceRemoveAllStreamSockets(RTPInterface& iface) { iface.m_TCPStreams.clear(); }

int RTPInterfaceSendPacket(RTPInterface& iface, const uint8_t* packet, size_t size) {
    if (iface.m_TCPStreams.empty()) return 0;
    // This check has to stay ahead of the memcpy below: 124 bytes plus the 4-byte header fill the
    // 128-byte frame exactly.
    if (size > kMaxInterleavedSendPacket) {
        live_log(2, "??? sendRTPOverTCP: packet of %d bytes does not fit a frame. \n", static_cast<int>(size));
        return 0;
    }
    uint8_t frame[128];
    frame[0] = '$';
    // The length is big-endian and leaves out the header: a packet of 60 bytes gives 00 3C and a
    // frame of 64.
    frame[2] = static_cast<uint8_t>(size >> 8);
    frame[3] = static_cast<uint8_t>(size);
    std::memcpy(frame + 4, packet, size);
    int result = 0;
    for (const CtcpStreamRecord& r : iface.m_TCPStreams) {
        // The channel is the one byte that differs between streams, so the frame is built once and
        // patched here.
        frame[1] = r.channelId;
        result = sendFrame(r.socketNum, frame, size + 4);
    }
    return result;
}

COutPacketBuffer::COutPacketBuffer(size_t preferred, size_t largest)
    : m_Buf(largest), m_Preferred(preferred), m_Limit(largest) {}

// Appends at the current offset. With 10 bytes of room and 16 offered, the first 10 are kept and
// the rest is dropped.
void COutPacketBuffer::enqueue(const uint8_t* from, size_t size) {
    size_t room = totalBytesAvailable();
    if (size > room) {
        live_log(2, "OutPacketBuffer::enqueue() warning: %d > %d", static_cast<int>(size), static_cast<int>(room));
        size = room;
    }
    std::memcpy(m_Buf.data() + m_PacketStart + m_CurOffset, from, size);
    m_CurOffset += size;
    m_MaxOffset = std::max(m_MaxOffset, m_CurOffset);
}

void COutPacketBuffer::enqueueWord(uint32_t word) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16),
                              static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
    enqueue(bytes, 4);
}

// Overwrites at a position counted from the packet start and leaves the append offset where it is,
// so a field can be filled in later. A position past the end is ignored and an overhang is cut.
void COutPacketBuffer::insert(const uint8_t* from, size_t size, size_t position) {
    size_t at = m_PacketStart + position;
    if (at >= m_Limit) return;
    size = std::min(size, m_Limit - at);
    std::memcpy(m_Buf.data() + at, from, size);
    m_MaxOffset = std::max(m_MaxOffset, position + size);
}

void COutPacketBuffer::insertWord(uint32_t word, size_t position) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16),
                              static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
    insert(bytes, 4, position);
}

// Bounded by the buffer's capacity, not by what was written; when cut, the tail of the target
// stays untouched.
void COutPacketBuffer::extract(uint8_t* to, size_t size, size_t position) const {
    size_t at = m_PacketStart + position;
    if (at >= m_Limit) return;
    size = std::min(size, m_Limit - at);
    std::memcpy(to, m_Buf.data() + at, size);
}

uint32_t COutPacketBuffer::extractWord(size_t position) const {
    // Zeroed first, so bytes beyond the buffer's end read as 0.
    uint8_t b[4] = {};
    extract(b, 4, position);
    return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 |
           b[3];
}

// Leaves a gap whose bytes keep their earlier content until insert fills them.
void COutPacketBuffer::skipBytes(size_t count) {
    count = std::min(count, totalBytesAvailable());
    m_CurOffset += count;
    m_MaxOffset = std::max(m_MaxOffset, m_CurOffset);
}

void COutPacketBuffer::resetPacketStart() {
    m_PacketStart = 0;
    m_CurOffset = 0;
    m_MaxOffset = 0;
}

COutPacketBuffer* OutPacketBufferCreate(size_t preferred, size_t largest) {
    // The constructor allocates the whole buffer, so bad_alloc can come from there as well as from
    // the object itself.
    try {
        return new COutPacketBuffer(preferred, largest);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void OutPacketBufferFree(COutPacketBuffer* buffer) { delete buffer; }

}  // namespace live
