// The video sources of a live session and the composer that turns the bytes a device sends on
// one session ('$'-framed RTP and RTCP interleaved on the RTSP connection) into whole video and
// audio frames, fills the frame record with the device's status and hands each frame to the
// host's callbacks. Everything here runs on the event-loop thread; the callbacks too, and the
// records they get are valid only during the call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "compat/Clock.h"
#include "live/client/frame_record.h"
#include "live/client/live_log.h"
#include "live/client/media_source.h"
#include "live/client/rtp_payload.h"
#include "live/client/status_extension.h"

namespace live {

// One read takes what a wake-up offers, up to this much: the cost of receiving is per wake-up
// (poll and recv), not per byte, and a 1080p frame fills several 4 KiB reads.
constexpr size_t kRecvBufferSize = 65536;
// Reads of one read event while each fills the buffer (a key picture's burst), before the loop
// serves the other sessions again.
constexpr int kReadsPerWake = 4;
constexpr size_t kMaxInterleavedLength = 20480;     // longest packet behind a '$' header
constexpr size_t kMaxDatagram = 65536;              // one read of the line's own UDP socket
constexpr int kDatagramsPerRead = 64;               // datagrams taken per read event
constexpr unsigned kVideoDatagramBuffer = 2 * 1024 * 1024;  // receive buffer of a video line's UDP socket
constexpr size_t kPacketFrontRoom = kJpegHeaderRoom;
// The video frame buffer starts at 819200 bytes and grows when a frame needs more, up to
// kMaxVideoFrameBufferSize (frames up to 8 MiB - 1: 4K and 8-megapixel key pictures of a high
// quality stream reach 1-3 MB); it keeps its largest size, so a stream of large frames
// allocates only while it grows. Above the bound a frame is dropped and so are the frames that
// need it.
constexpr size_t kVideoFrameBufferSize = 819200;
constexpr size_t kMaxVideoFrameBufferSize = 8 * 1024 * 1024;
constexpr size_t kAudioFrameBufferSize = 8192;      // frames up to 8191 bytes
// An aggregation packet's units, each behind a start code, take at most twice its length.
constexpr size_t kStagingSize = 2 * kMaxInterleavedLength + 64;

// Media type of the packet being read.
constexpr uint8_t kMediaVideo = 1, kMediaAudio = 2, kMediaOther = 254, kMediaResync = 255;

// Composer results.
constexpr int kComposeOK = 1, kComposeFraming = -4, kComposeLength = -5;

struct tagMediaDataRec {
    uint8_t recvBuf[kRecvBufferSize];
    size_t nRecvLen = 0;                  // valid bytes
    size_t nRecvEachPacketLenOffset = 0;  // bytes already consumed
    bool bPrefilled = false;
    std::vector<uint8_t> packetStorage;   // front room, then '$' header and packet
    uint8_t* packet() { return packetStorage.data() + kPacketFrontRoom; }
    int eRecvPkStatus = 0;                // 0 reading a '$' header, 1 a packet body
    size_t nNeedSize = 0;
    size_t nGathered = 0;                 // bytes of the current header or packet gathered
    uint8_t bMediaTypeByFrame = 0;
    size_t nPacketSize = 0;               // '$' header included
    size_t nRTPHeaderLen = 0;             // '$' header included
    uint16_t wSeqNumber = 0;
    bool bIsCompletesFrame = false;       // marker (H.264/H.265: end of a unit)
    uint32_t dwPacketTime = 0;            // ms
    uint16_t preSeq = 0, currSeq = 0;
    int nFrameKind = 0;                   // 0 until a payload is classified (Motion JPEG never is)
    bool bNoDelivery = false;
    uint32_t dwFrameLen = 0, dwAudioFrameLen = 0;
    bool bVideoFrameReady = false, bAudioFrameReady = false;
    int nResult = kComposeOK;             // the result of the packets of this call
    StatusSnapshot snapshot;
    DeviceStatusRecord status;
};

struct tagVideoDataRec {
    // `capacity` bytes (kVideoFrameBufferSize at first), not cleared (a frame is written before
    // it is read): pages of a session that never sends large frames are never touched.
    std::unique_ptr<uint8_t[]> frame;
    size_t capacity = 0;
    std::vector<uint8_t> staging;         // aggregation packets' units
    size_t gathered = 0;
    bool collecting = false;
    uint8_t keyState = 0;                 // 0 start, 1 key picture seen, 255 drop until one
};

struct tagAudioDataRec {
    bool collecting = false;
    std::unique_ptr<uint8_t[]> frame;     // kAudioFrameBufferSize bytes, not cleared
    size_t gathered = 0;
};

class CVideoRTPSource : public CMediaSource {
public:
    CVideoRTPSource(const SourceChoice& choice, int channel, uint16_t tunnelPort);
    ~CVideoRTPSource() override;

    void prefill(const char* bytes, size_t length) override;
    int read(int fd) override;

    // Frames go to these callbacks instead of the channel's client (tests, fuzzing).
    void setDeliveryCallbacks(const live_callbacks* callbacks);
    uint8_t streamFormat() const { return m_StreamFormat; }

    std::unique_ptr<tagMediaDataRec> m_Media;
    std::unique_ptr<tagVideoDataRec> m_Video;
    std::unique_ptr<tagAudioDataRec> m_Audio;
    std::unique_ptr<H265ToolLive> m_H265;
    // RTP on the line's own UDP socket, one packet per datagram.
    struct Datagrams {
        std::vector<uint8_t> buffer;   // kMaxDatagram bytes from the first read on
        bool haveSSRC = false;
        uint32_t ssrc = 0;             // the sender's stream
        compat::Nanos ssrcTime{0};     // its last packet
        std::vector<uint8_t> held;     // the first packet of a source on probation
        uint32_t heldSSRC = 0;
        uint16_t heldSeq = 0;
        compat::Nanos lastUsable{0};   // zero until the first datagram
        LogLimiter logLimit;
    } m_Datagrams;
    JpegState m_Jpeg;
    uint8_t m_StreamFormat = 0;
    uint16_t m_Width = 0, m_Height = 0;  // a=x-dimensions
    bool m_HasDeliveryCallbacks = false;
    live_callbacks m_DeliveryCallbacks{};
};

// Reads what the socket holds behind the unconsumed bytes. 1 when bytes were read (or none were
// ready), 0 at end of stream or on a read error (the buffer is then emptied).
int GetPacketData(CVideoRTPSource& source, int socket);
struct CRtspStream {
    // Up to `count` bytes of the receive buffer; answers how many (0 when it is used up).
    static size_t GetNextPacket(CVideoRTPSource& source, const uint8_t** out, size_t count);
};
// Consumes the receive buffer packet by packet until a frame is complete or the buffer is used
// up: kComposeOK, kComposeFraming (a '$' header, RTP header or payload that cannot be read) or
// kComposeLength (a frame was too long and dropped).
int ComposeQTFrame(CVideoRTPSource& source);
// ComposeQTFrame, then the delivery of the frame it completed.
int GetNextFrame2(CVideoRTPSource& source);
void DeliverFrame(CVideoRTPSource& source, int kind);
// The read callback's work on bytes given directly instead of read from a socket: composes and
// delivers every complete frame. 1, or 0 after a framing error.
int VideoRTPSourceFeed(CVideoRTPSource& source, const uint8_t* bytes, size_t length);

// One datagram of the line's own UDP socket. The device dialect frames it like the interleaved
// stream ('$', a channel below 6 and the length of the rest of the datagram); a standard server
// sends a plain RTP packet (RFC 3550), which must carry the line's payload type and the SSRC of
// the line's stream, taken after two packets in sequence. Anything else is dropped (logged at
// most once a second per cause). A frame the packet completes is delivered. True when the
// datagram was composed (a first packet on probation is held and composed later).
bool VideoRTPSourceFeedDatagram(CVideoRTPSource& source, const uint8_t* bytes, size_t length);
// The read callback on the line's own UDP socket: up to kDatagramsPerRead datagrams. 0 on a read
// error, or when nothing usable arrived for the stream time-out although datagrams did.
int ReadDatagrams(CVideoRTPSource& source, int socket);

// Video sources; null when memory runs out. A null socket makes a source without a read event.
std::unique_ptr<CMediaSource> H264VideoRTPSourceCreate(CMediaSession* session, int kind, CGroupSock* sock,
                                                       uint8_t payloadType, uint32_t clockRate, bool isH265, int width,
                                                       int height, const live_client* client);
std::unique_ptr<CMediaSource> JPEGVideoRTPSourceCreate(CMediaSession* session, int kind, CGroupSock* sock,
                                                       uint8_t payloadType, uint32_t clockRate, int width, int height,
                                                       const live_client* client);
std::unique_ptr<CMediaSource> MPEG4ESVideoRTPSourceCreate(CMediaSession* session, int kind, CGroupSock* sock,
                                                          uint8_t payloadType, uint32_t clockRate, int width,
                                                          int height, const live_client* client);

// The time of the socket read whose bytes are being composed (loop thread; for measuring the
// way from a read to the callback).
compat::Nanos CurrentReadTime();

}  // namespace live
