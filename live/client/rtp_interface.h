// The transport under the RTP sources and RTCP: socket-buffer helpers, the raw UDP source, the
// RTP interface that sends RTCP interleaved on the RTSP connection ('$' framing, RFC 2326
// 10.12), and the output buffer in which RTCP packets are built. Loop thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "live/client/groupsock.h"

struct live_client;

namespace live {

// SO_RCVBUF or SO_SNDBUF of a socket; 0 on error (logged).
unsigned getBufferSize(int option, int socket);
// Sets it; answers the size the system then reports.
unsigned setBufferTo(int option, int socket, unsigned size);
// Raises it to at least `size` when it is smaller: tries the size, and while the system refuses
// it, the mean of the current and the asked size. Answers the size reached.
unsigned increaseBufferTo(int option, int socket, unsigned size);

// A raw UDP line's source: a copy of its socket, made non-blocking (receive buffer raised to
// 1024 bytes unless the client's sockets came from the host). Null when memory is short.
CGroupSock* BasicUDPSourceCreate(const CGroupSock& sock, const live_client* client);

struct CtcpStreamRecord {
    int socketNum;
    uint8_t channelId;
};

struct RTPInterface {
    CGroupSock* m_GS = nullptr;                 // the media line's socket; not owned
    std::vector<CtcpStreamRecord> m_TCPStreams;
};

// Makes the socket non-blocking and, unless the client's sockets came from the host, raises its
// send buffer to 2048 bytes.
void RTPInterfaceInit(RTPInterface& iface, CGroupSock* sock, const live_client* client);
// Replaces every stream record by this one.
void RTPInterfaceSetStreamSocket(RTPInterface& iface, int socket, uint8_t channelId);
// Adds a record; a negative socket or one listed already with that channel is ignored.
void RTPInterfaceAddStreamSocket(RTPInterface& iface, int socket, uint8_t channelId);
void RTPInterfaceRemoveStreamSocket(RTPInterface& iface, int socket, uint8_t channelId);
void RTPInterfaceRemoveAllStreamSockets(RTPInterface& iface);

// Largest packet that one '$' frame carries here (the frame is built in 128 bytes).
constexpr size_t kMaxInterleavedSendPacket = 124;

// Sends the packet behind a '$' header on every stream socket; nothing goes over UDP. Answers
// the last socket's result: the frame size when sent, 0 with no stream record, on a write
// error, or when a frame was only partly written (the connection's framing is then lost); 1
// when the socket's buffer was full and the packet was skipped (nothing of it written).
int RTPInterfaceSendPacket(RTPInterface& iface, const uint8_t* packet, size_t size);

// A packet being built: one largest packet long; appending beyond its room is cut (warning).
class COutPacketBuffer {
public:
    COutPacketBuffer(size_t preferred, size_t largest);

    void enqueue(const uint8_t* from, size_t size);
    void enqueueWord(uint32_t word);  // network byte order
    void insert(const uint8_t* from, size_t size, size_t position);
    void insertWord(uint32_t word, size_t position);
    void extract(uint8_t* to, size_t size, size_t position) const;
    uint32_t extractWord(size_t position) const;
    void skipBytes(size_t count);

    const uint8_t* packet() const { return m_Buf.data() + m_PacketStart; }
    size_t curPacketSize() const { return m_CurOffset; }
    size_t totalBytesAvailable() const { return m_Limit - (m_PacketStart + m_CurOffset); }
    void resetPacketStart();
    void resetOffset() { m_CurOffset = 0; }
    size_t preferredPacketSize() const { return m_Preferred; }
    size_t maxOffset() const { return m_MaxOffset; }

private:
    std::vector<uint8_t> m_Buf;
    size_t m_Preferred;
    size_t m_Limit;
    size_t m_PacketStart = 0;
    size_t m_CurOffset = 0;
    size_t m_MaxOffset = 0;
};

// Null when memory is short.
COutPacketBuffer* OutPacketBufferCreate(size_t preferred, size_t largest);
void OutPacketBufferFree(COutPacketBuffer* buffer);

}  // namespace live
